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
    // kind 0 information, 1 warning, 2 error; returns when the box is closed.
    static void showMessage(QWidget *parent, QString text, int kind);
    // True exactly when the user answered Yes.
    static bool showQuestionDialog(QWidget *parent, QString title, QString text);

    // ---- desktop helpers (statics_desktop.cpp) ----
    static bool IsDarkColorScheme();
    static void FixLineStyle(class QFrame *line);
    static void FixLineStyleHori(class QFrame *line);
    // The user's own browser command; empty means the desktop's default handler.
    static QString getBrowserPath(Dbfunc *db);
    // Opens http, https and mailto links only; the link is one argument of the browser.
    static void openUrl(const QString &url, QString browser);
    static void SelectNextAfterRemove(class QTreeWidget *tree, int row);
    static void SelectNextAfterRemoveListView(class QListWidget *list, int row);
    static QString GetOSName();
    static QString GetComputerNameFromPC();
    static int randInt(int low, int high);
    static int GetRandomInt(int low, int high);

    // ---- pictures (statics_pictures.cpp) ----
    // Writes an upright preview fitting 160 x 100 into thumbDir; returns its file name,
    // or the picture path unchanged when no preview could be written.
    static QString CreateThumb(const QString &path, const QString &thumbDir);

    // ---- work log of an ad (statics_worklog.cpp) ----
};
