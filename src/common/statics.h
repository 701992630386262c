#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

class Dbfunc;
class QWidget;

// The helper collection every subsystem uses: static operations only, never
// instantiated. Its families live in separate .cpp files (statics_<family>.cpp),
// so the widget-free families stay widget-free.
class Statics
{
public:
    Statics() = delete;

    // ---- HTTP requests (statics_http.cpp) ----

    // ---- log (statics_log.cpp) ----

    // ---- text and HTML (statics_text.cpp) ----

    // ---- rule language (statics_rules.cpp) ----

    // ---- prices and dates (statics_price.cpp) ----

    // ---- category presets of folders (statics_category.cpp) ----

    // ---- re-filing of posted ads (statics_refile.cpp) ----

    // ---- export (statics_export.cpp) ----

    // ---- message boxes (statics_dialogs.cpp) ----

    // ---- desktop helpers (statics_desktop.cpp) ----

    // ---- pictures (statics_pictures.cpp) ----

    // ---- work log of an ad (statics_worklog.cpp) ----
};
