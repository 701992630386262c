#include "common/statics.h"
#include "common/translators.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

// Qt's base translations are looked for beside the program; the test puts the
// system's copies there for the languages it checks and takes them away again.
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

private:
    QString m_baseFolder;
    QStringList m_copied;
};

void TestTranslators::initTestCase()
{
    m_baseFolder = QCoreApplication::applicationDirPath() + "/translations/";
    QDir().mkpath(m_baseFolder);
    // qt_xx.qm only names the module catalogues; all of them must be there.
    for (const char *code : {"de", "nl"}) {
        for (const char *module : {"qt", "qtbase", "qtscript", "qtmultimedia", "qtxmlpatterns"}) {
            const QString name = QStringLiteral("%1_%2.qm").arg(QLatin1String(module), QLatin1String(code));
            const QString target = m_baseFolder + name;
            if (!QFile::exists(target) && QFile::copy("/usr/share/qt5/translations/" + name, target))
                m_copied << target;
        }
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

    QTest::newRow("english") << "en_EN" << "Give away" << "Cancel" << true;
    QTest::newRow("italian system locale") << "it_IT" << "In regalo" << "Annulla" << true;
    QTest::newRow("german") << "de_DE" << "Zu verschenken" << "Abbrechen" << true;
    QTest::newRow("dutch has none") << "nl_NL" << "Zu verschenken" << "Annuleren" << false;
    QTest::newRow("code without region") << "en" << "Give away" << "Cancel" << true;
}

void TestTranslators::programTexts()
{
    QFETCH(QString, language);
    QFETCH(QString, giveAway);
    QFETCH(QString, cancel);
    QFETCH(bool, installed);

    const bool hasBase = QFile::exists(m_baseFolder + "qt_" + language.left(2) + ".qm");
    if (language.startsWith("nl") && !hasBase)
        QSKIP("no Dutch base translation on this system");
    if (installed)
        QTest::ignoreMessage(QtInfoMsg, QString("Translator for %1 installed").arg(language).toUtf8().constData());
    QTest::ignoreMessage(QtInfoMsg, QString("Try to load base translation from \"%1\"").arg(m_baseFolder).toUtf8().constData());
    if (hasBase)
        QTest::ignoreMessage(QtInfoMsg, QString("Load base translation from \"%1\"").arg(m_baseFolder).toUtf8().constData());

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
    QTest::newRow("english has no base file here") << "en_EN" << "Back";
}

void TestTranslators::baseTranslation()
{
    QFETCH(QString, language);
    QFETCH(QString, expected);
    if (language.startsWith("de") && !QFile::exists(m_baseFolder + "qt_de.qm"))
        QSKIP("no German base translation on this system");
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("translation"));
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Translator for"));
    if (language.startsWith("de"))
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Load base translation"));
    Translators translators(language);
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Back"), expected);
}

QTEST_GUILESS_MAIN(TestTranslators)
#include "testtranslators.moc"
