#include "common/statics.h"
#include "common/translators.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

#include <memory>

// Qt's base translations are looked for beside the program first, then in Qt's
// own folder. The test puts the system's Italian copies beside the program and
// takes them away again; the other languages come from Qt's folder. Qt's texts
// follow the program's: a language the program has no translation for reads German.
class TestTranslators : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void programTexts_data();
    void programTexts();
    void baseTranslation_data();
    void baseTranslation();
    void automaticChoice_data();
    void automaticChoice();
    void networkErrorsReadGerman();

private:
    QString m_baseFolder;
    QString m_qtFolder;
    QStringList m_copied;
};

void TestTranslators::initTestCase()
{
    m_baseFolder = QCoreApplication::applicationDirPath() + "/translations/";
    m_qtFolder = QLibraryInfo::location(QLibraryInfo::TranslationsPath) + "/";
    QDir().mkpath(m_baseFolder);
    // qt_xx.qm only names the module catalogues; all of them must be there.
    for (const char *module : {"qt", "qtbase", "qtscript", "qtmultimedia", "qtxmlpatterns"}) {
        const QString name = QStringLiteral("%1_it.qm").arg(QLatin1String(module));
        const QString target = m_baseFolder + name;
        if (!QFile::exists(target) && QFile::copy(m_qtFolder + name, target))
            m_copied << target;
    }
}

void TestTranslators::cleanupTestCase()
{
    for (const QString &file : m_copied)
        QFile::remove(file);
    QDir().rmdir(m_baseFolder);
}

void TestTranslators::programTexts_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("giveAway");
    QTest::addColumn<QString>("cancel");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("besideProgram"); // where Qt's base translation comes from

    QTest::newRow("english") << "en_EN" << "Give away" << "Cancel" << true << false;
    QTest::newRow("italian beside the program") << "it_IT" << "In regalo" << "Annulla" << true << true;
    QTest::newRow("german") << "de_DE" << "Zu verschenken" << "Abbrechen" << true << false;
    QTest::newRow("dutch reads German") << "nl_NL" << "Zu verschenken" << "Abbrechen" << false << false;
    QTest::newRow("french system locale reads German") << "fr_FR" << "Zu verschenken" << "Abbrechen" << false << false;
    QTest::newRow("C locale reads German") << "C" << "Zu verschenken" << "Abbrechen" << false << false;
    QTest::newRow("code without region") << "en" << "Give away" << "Cancel" << true << false;
}

void TestTranslators::programTexts()
{
    QFETCH(QString, language);
    QFETCH(QString, giveAway);
    QFETCH(QString, cancel);
    QFETCH(bool, installed);
    QFETCH(bool, besideProgram);

    const QString code = installed ? language.left(2) : QStringLiteral("de");
    const QString folder = besideProgram ? m_baseFolder : m_qtFolder;
    if (!QFile::exists(folder + "qt_" + code + ".qm"))
        QSKIP("no base translation of this language on this system");
    if (installed)
        QTest::ignoreMessage(QtInfoMsg, QString("Translator for %1 installed").arg(language).toUtf8().constData());
    QTest::ignoreMessage(QtInfoMsg, QString("Try to load base translation from \"%1\"").arg(m_baseFolder).toUtf8().constData());
    if (!besideProgram)
        QTest::ignoreMessage(QtInfoMsg, QString("Try to load base translation from \"%1\"").arg(m_qtFolder).toUtf8().constData());
    // The program's folder comes first: a copy there is the one taken.
    QTest::ignoreMessage(QtInfoMsg, QString("Load base translation from \"%1\"").arg(folder).toUtf8().constData());

    auto translators = std::make_unique<Translators>(language);
    QCOMPARE(Statics::GetPriceText("2", "1"), giveAway);
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), cancel);
    translators.reset();
    QCOMPARE(Statics::GetPriceText("2", "1"), QString("Zu verschenken"));
}

void TestTranslators::baseTranslation_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expected");

    QTest::newRow("german") << "de_DE" << QString::fromUtf8("Zurück");
    QTest::newRow("italian") << "it_IT" << "Indietro";
    QTest::newRow("dutch, no program translation") << "nl_NL" << QString::fromUtf8("Zurück");
    QTest::newRow("unknown language") << "xx_XX" << QString::fromUtf8("Zurück");
}

void TestTranslators::baseTranslation()
{
    QFETCH(QString, language);
    QFETCH(QString, expected);
    const QString code = language.startsWith(QLatin1String("it")) ? QStringLiteral("it") : QStringLiteral("de");
    if (!QFile::exists(m_qtFolder + "qt_" + code + ".qm"))
        QSKIP("no base translation of this language on this system");
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("translation"));
    Translators translators(language);
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Back"), expected);
}

// Left on automatic, a system language the program is only partly translated into reads
// German throughout; a language picked in the settings applies as picked.
void TestTranslators::automaticChoice_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("giveAway");
    QTest::addColumn<QString>("back");

    const QString german = QString::fromUtf8("Zurück");
    QTest::newRow("automatic, english system") << "" << "en_US" << "de_DE" << "Zu verschenken" << german;
    QTest::newRow("automatic, italian system") << "" << "it_IT" << "de_DE" << "Zu verschenken" << german;
    QTest::newRow("automatic, austrian system") << "" << "de_AT" << "de_AT" << "Zu verschenken" << german;
    QTest::newRow("english picked") << "en_EN" << "de_DE" << "en_EN" << "Give away" << "Back";
    QTest::newRow("german picked on english system") << "de_DE" << "en_US" << "de_DE" << "Zu verschenken" << german;
}

void TestTranslators::automaticChoice()
{
    QFETCH(QString, chosen);
    QFETCH(QString, system);
    QFETCH(QString, language);
    QFETCH(QString, giveAway);
    QFETCH(QString, back);
    if (!QFile::exists(m_qtFolder + "qt_de.qm"))
        QSKIP("no German base translation on this system");

    const QLocale before;
    QLocale::setDefault(QLocale(system));
    QCOMPARE(Translators::languageFor(chosen, QLocale().name()), language);
    QLocale::setDefault(before);

    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("[Tt]ranslat"));
    const Translators translators(language);
    QCOMPARE(Statics::GetPriceText("2", "1"), giveAway);
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Back"), back);
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel") == QLatin1String("Abbrechen"), language.startsWith("de"));
}

// Qt's own error texts reach the user's messages: with German chosen they read German.
void TestTranslators::networkErrorsReadGerman()
{
    if (!QFile::exists(m_qtFolder + "qtbase_de.qm"))
        QSKIP("no German base translation on this system");
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("translation"));
    const Translators translators(QStringLiteral("de_DE"));
    // Longer than any name the DNS allows: unknown without asking a name server.
    const QString label(63, QLatin1Char('b'));
    const QString host = QStringList{label, label, label, label}.join(QLatin1Char('.'));
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl("http://" + host + "/"))));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(reply->error(), QNetworkReply::HostNotFoundError);
    QCOMPARE(reply->errorString(), QStringLiteral("Host %1 konnte nicht gefunden werden").arg(host));
}

QTEST_GUILESS_MAIN(TestTranslators)
#include "testtranslators.moc"
