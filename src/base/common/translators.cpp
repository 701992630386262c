#include "common/translators.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QTranslator>

// The translations are compiled into the static library; their resource has to
// be registered by hand, from outside any namespace.
static void registerTranslationResource()
{
    Q_INIT_RESOURCE(translations);
}

namespace {

// Texts of Qt's own contexts that the program's translation files carry too;
// naming them here keeps them in the translation sources.
void nameQtTexts()
{
    QCoreApplication::translate("MAC_APPLICATION_MENU", "Services");
    QCoreApplication::translate("MAC_APPLICATION_MENU", "Hide %1");
    QCoreApplication::translate("MAC_APPLICATION_MENU", "Hide Others");
    QCoreApplication::translate("MAC_APPLICATION_MENU", "Show All");
    QCoreApplication::translate("MAC_APPLICATION_MENU", "Preferences...");
    QCoreApplication::translate("MAC_APPLICATION_MENU", "Quit %1");
    QCoreApplication::translate("MAC_APPLICATION_MENU", "About %1");
    QCoreApplication::translate("QPlatformTheme", "Cancel");
    QCoreApplication::translate("QPlatformTheme", "Retry");
    QCoreApplication::translate("QPlatformTheme", "Abort");
    QCoreApplication::translate("QPlatformTheme", "Reset");
    QCoreApplication::translate("QPlatformTheme", "Close");
    QCoreApplication::translate("QPlatformTheme", "Apply");
    QCoreApplication::translate("QPlatformTheme", "&Yes");
    QCoreApplication::translate("QPlatformTheme", "&No");
    QCoreApplication::translate("QPlatformTheme", "OK");
    QCoreApplication::translate("QPlatformTheme", "Help");
}

// Languages the program's texts are translated into completely; the others are examples.
const QStringList completeLanguages{QStringLiteral("de")};

} // namespace

QString Translators::languageFor(const QString &chosen, const QString &system)
{
    if (!chosen.isEmpty())
        return chosen;
    if (completeLanguages.contains(system.section(QLatin1Char('_'), 0, 0)))
        return system;
    return QStringLiteral("de_DE");
}

Translators::Translators(const QString &language)
    : m_appTranslator(new QTranslator)
    , m_baseTranslator(new QTranslator)
{
    registerTranslationResource();
    nameQtTexts();

    const QString code = language.section(QLatin1Char('_'), 0, 0);
    const bool own = m_appTranslator->load(QStringLiteral(":/translations/TranslationExample_") + code)
                     && QCoreApplication::installTranslator(m_appTranslator);
    if (own)
        qInfo().noquote() << QStringLiteral("Translator for %1 installed").arg(language);
    // Qt's own texts (buttons, network errors) follow the program's: without a translation of
    // its own the program speaks German, so they do too.
    const QString baseCode = own ? code : QStringLiteral("de");

    // A copy beside the program wins; an installed Qt keeps its own in Qt's folder.
    const QStringList folders{QCoreApplication::applicationDirPath() + QStringLiteral("/translations/"),
                              QLibraryInfo::location(QLibraryInfo::TranslationsPath) + QLatin1Char('/')};
    for (const QString &folder : folders) {
        qInfo() << "Try to load base translation from" << folder;
        if (m_baseTranslator->load(QStringLiteral("qt_") + baseCode, folder)) {
            qInfo() << "Load base translation from" << folder;
            QCoreApplication::installTranslator(m_baseTranslator);
            break;
        }
    }
}

Translators::~Translators()
{
    QCoreApplication::removeTranslator(m_baseTranslator);
    QCoreApplication::removeTranslator(m_appTranslator);
    delete m_baseTranslator;
    delete m_appTranslator;
}
