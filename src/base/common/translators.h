#pragma once

#include <QString>

class QTranslator;

// Installs the program's own translation (compiled into the resources) and Qt's
// base translation (from the "translations" folder beside the program, else from
// Qt's own translations folder) for one language value such as "de_DE"; both
// stay installed while the object lives.
class Translators
{
public:
    explicit Translators(const QString &language);
    ~Translators();

    // The language to install: the one picked in the settings, else (left empty, "automatic")
    // the system's language where the program is translated into it completely, else German.
    // A partial translation would leave half the window, and Qt's buttons, in another language.
    static QString languageFor(const QString &chosen, const QString &system);

    Translators(const Translators &) = delete;
    Translators &operator=(const Translators &) = delete;

private:
    QTranslator *m_appTranslator;
    QTranslator *m_baseTranslator;
};
