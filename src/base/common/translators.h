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

    Translators(const Translators &) = delete;
    Translators &operator=(const Translators &) = delete;

private:
    QTranslator *m_appTranslator;
    QTranslator *m_baseTranslator;
};
