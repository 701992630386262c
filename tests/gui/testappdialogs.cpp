#include "app/betadialog.h"
#include "app/support.h"
#include "app/supportact.h"

#include "messagerecorder.h"
#include "storagetesthelpers.h"
#include "standinserver.h"
#include "testdatadir.h"

#include "storage/dbfunc.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

const char *const kTicketPath = "/adverdo_v2/createticket.php";

} // namespace

class TestAppDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void supportPrefill_data();
    void supportPrefill();
    void supportSendsTicketWithLog();
    void supportStaysOpenOnFailure();
    void supportActWritesTypedName_data();
    void supportActWritesTypedName();
    void supportActAsksAccess();
    void betaDialogShowsFeed_data();
    void betaDialogShowsFeed();
    void betaDialogClosedDuringItsRead();

private:
    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_main;
};

void TestAppDialogs::initTestCase()
{
    resetStorageState();
    m_dir.reset(new TestDataDir);
    m_main.reset(new Dbfunc(m_dir->dataPath()));
    QVERIFY(m_main->openOutcome().ok());
}

void TestAppDialogs::cleanupTestCase()
{
    m_main.reset();
    resetStorageState();
    m_dir.reset();
}

void TestAppDialogs::init()
{
    // Every case starts without accounts and without the options the dialogs write.
    QVERIFY(m_main->executeSQL("DELETE FROM accounts"));
    QVERIFY(m_main->executeSQL("DELETE FROM options WHERE optionname IN "
                               "('lastSupportMail', 'getmebeta', 'backuppath', ' backuppath ', 'x')"));
    QDir(m_main->getCurrentLogDir()).removeRecursively();
}

void TestAppDialogs::supportPrefill_data()
{
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("ebayUser");
    QTest::addColumn<QString>("expected");
    QTest::newRow("last ticket") << "last@x.de" << "user@y.de" << "last@x.de";
    QTest::newRow("ebay login") << "" << "user@y.de" << "user@y.de";
    QTest::newRow("ebay name without @") << "" << "username" << "";
    QTest::newRow("no account") << "" << "" << "";
}

void TestAppDialogs::supportPrefill()
{
    QFETCH(QString, last);
    QFETCH(QString, ebayUser);
    QFETCH(QString, expected);
    if (!last.isEmpty())
        QVERIFY2(m_main->setOption("lastSupportMail", last), qPrintable(m_main->lastError));
    if (!ebayUser.isEmpty()) {
        QVERIFY(m_main->executeSQL("INSERT INTO accounts (accountname, platform, username, password) VALUES "
                                   "('shop', 'Quoka', 'other@z.de', '')"));
        QVERIFY(m_main->executeSQL("INSERT INTO accounts (accountname, platform, username, password) VALUES "
                                   "('kl', 'eBay Kleinanzeigen', ?, '')",
                                   {ebayUser}));
    }
    Support dialog(nullptr);
    QCOMPARE(dialog.findChild<QLineEdit *>("lineEdit")->text(), expected);
    QCOMPARE(dialog.windowTitle(), QString("Supportanfrage stellen"));
}

void TestAppDialogs::supportSendsTicketWithLog()
{
    const QString logDir = m_main->getCurrentLogDir();
    QFile log(QDir(logDir).filePath("Adverdo_" + QDate::currentDate().addDays(-1).toString("yyyy_MM_dd") + ".log"));
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write("10:00 [Info] login password=topsecret\n10:01 [Warning] fail\n");
    log.close();

    MessageRecorder shown;
    StandInServer server;
    server.on("POST", kTicketPath, StandInReply::text("status: 201 Created"));
    Support dialog(nullptr, server.url(""));
    auto *editor = dialog.findChild<QPlainTextEdit *>("plainTextEdit");
    const QString prefilled = editor->toPlainText();
    QVERIFY(prefilled.startsWith("\n\n\nInformationen für den Support:\nMein Betriebssystem: Linux "));
    QVERIFY(prefilled.endsWith("\n\nBeta: 2.1.046.20"));
    QVERIFY(!prefilled.contains("MySQL"));
    QVERIFY(Support::prefillMessage(true).contains("\r\nIch nutze MySQL als Datenbank\r\n\r\nBeta: 2.1.046.20"));
    QCOMPARE(editor->textCursor().position(), 0);

    dialog.findChild<QLineEdit *>("lineEdit")->setText("me@example.org");
    editor->setPlainText("Hilfe\nbitte");
    dialog.findChild<QCheckBox *>("checkBox")->setChecked(true);
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(shown.kinds, QList<int>({0}));
    QCOMPARE(m_main->getOption("lastSupportMail").valueOr(""), QString("me@example.org"));
    QCOMPARE(server.lastRequest().header("Content-Type"), QByteArray("application/json"));
    const QJsonObject ticket = QJsonDocument::fromJson(server.lastRequest().body).object();
    QCOMPARE(ticket.value("email").toString(), QString("me@example.org"));
    const QString description = ticket.value("description").toString();
    QVERIFY2(description.startsWith("Hilfe<br/>bitte<br/><br/><br/>10:00 [Info] login password=***<br/>"),
             qPrintable(description));
    QVERIFY(!description.contains("topsecret"));
}

void TestAppDialogs::supportStaysOpenOnFailure()
{
    QVERIFY2(m_main->setOption("lastSupportMail", "old@x.de"), qPrintable(m_main->lastError));
    MessageRecorder shown;
    StandInServer server;
    server.on("POST", kTicketPath, StandInReply::text("nope", 500));
    Support dialog(nullptr, server.url(""));
    dialog.findChild<QLineEdit *>("lineEdit")->setText("new@x.de");
    dialog.findChild<QPlainTextEdit *>("plainTextEdit")->setPlainText("Zeile\nzwei");
    dialog.setResult(-1);
    dialog.accept();
    QCOMPARE(dialog.result(), -1);
    QCOMPARE(shown.kinds, QList<int>({1}));
    QCOMPARE(shown.messages.first(), QString("Es tut mir leid, die Nachricht konnte nicht gesendet werden. Bitte nutze "
                                             "unsere Support-E-Mail-Adresse: support@adverdo.de"));
    QVERIFY(dialog.findChild<QDialogButtonBox *>("buttonBox")->isEnabled());
    QCOMPARE(dialog.findChild<QLineEdit *>("lineEdit")->text(), QString("new@x.de"));
    QCOMPARE(m_main->getOption("lastSupportMail").valueOr(""), QString("old@x.de"));
    // Without the log the message keeps its line breaks.
    QCOMPARE(QJsonDocument::fromJson(server.lastRequest().body).object().value("description").toString(),
             QString("Zeile\nzwei"));
}

void TestAppDialogs::supportActWritesTypedName_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("written");
    QTest::newRow("name") << "backuppath" << true;
    QTest::newRow("blanks around kept") << " backuppath " << true;
    QTest::newRow("only blanks") << "   " << false;
}

void TestAppDialogs::supportActWritesTypedName()
{
    QFETCH(QString, key);
    QFETCH(bool, written);
    SupportAct dialog(nullptr);
    QCOMPARE(dialog.windowTitle(), QString("Support"));
    dialog.findChild<QLineEdit *>("KeyField")->setText(key);
    dialog.findChild<QLineEdit *>("ValField")->setText("/srv/x");
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(m_main->selectCount("SELECT optionname FROM options WHERE optionvalue = '/srv/x'").value(), written ? 1 : 0);
    if (written)
        QCOMPARE(m_main->getOption(key).valueOr(""), QString("/srv/x"));
}

void TestAppDialogs::supportActAsksAccess()
{
    SupportAct dialog(nullptr);
    dialog.setAccessCheck([] { return false; });
    dialog.findChild<QLineEdit *>("KeyField")->setText("x");
    dialog.findChild<QLineEdit *>("ValField")->setText("1");
    dialog.setResult(-1);
    dialog.accept();
    QCOMPARE(dialog.result(), -1);
    QCOMPARE(m_main->getOption("x").valueOr("unset"), QString("unset"));
}

void TestAppDialogs::betaDialogShowsFeed_data()
{
    QTest::addColumn<QByteArray>("feed");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("okText");
    QTest::newRow("newer beta") << QByteArray("<currentbeta>2.1.046.21</currentbeta><item><pubDateF>01.01.2020 10:00"
                                              "</pubDateF><title><![CDATA[T]]></title><description><![CDATA[<b>D</b>]]>"
                                              "</description></item>")
                                << "Adverdo Beta 2.1.046.21 (Installiert: 2.1.046.20)" << "Installieren";
    QTest::newRow("same beta") << QByteArray("<currentbeta>2.1.046.20</currentbeta>")
                               << "Dein Adverdo ist bereits die aktuelle Beta" << "Erneut installieren";
    QTest::newRow("no feed") << QByteArray()
                             << "Die Beta-Versionen konnten nicht abgerufen werden: 127.0.0.1 antwortet mit HTTP-Status 404: "
                                "not found"
                             << "Erneut installieren";
}

void TestAppDialogs::betaDialogShowsFeed()
{
    QFETCH(QByteArray, feed);
    QFETCH(QString, label);
    QFETCH(QString, okText);
    QCoreApplication::setApplicationName("Adverdo");
    qApp->setProperty("getmebeta", "1");
    qApp->setProperty("betashown", QVariant());
    StandInServer server;
    if (!feed.isEmpty())
        server.on("GET", "/downloads/linux/monday-feed.php", StandInReply::text(feed));
    BetaDialog dialog(nullptr, m_main.get(), server.url(""));
    QCOMPARE(qApp->property("betashown").toInt(), 1);
    auto *box = dialog.findChild<QCheckBox *>("checkBox");
    QVERIFY(box->isChecked());
    QVERIFY(!box->isEnabled());
    QCOMPARE(dialog.findChild<QLabel *>("infoLabel")->text(), QString("Suche nach Informationen zur Beta..."));

    dialog.loadUpdates();
    QCOMPARE(dialog.findChild<QLabel *>("infoLabel")->text(), label);
    QCOMPARE(dialog.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->text(), okText);
    QVERIFY(box->isEnabled());
    if (!feed.contains("<item>"))
        QVERIFY(dialog.findChild<QTextEdit *>("textEdit")->toPlainText().isEmpty());
    else
        QVERIFY(dialog.findChild<QTextEdit *>("textEdit")->toHtml().contains("<span style=\" font-weight:"));

    box->setChecked(false);
    QCOMPARE(qApp->property("getmebeta").toString(), QString("0"));
    QCOMPARE(m_main->getOption("getmebeta").valueOr(""), QString("0"));
    box->setChecked(true);
    QCOMPARE(m_main->getOption("getmebeta").valueOr(""), QString("1"));
    dialog.accept();
    QCOMPARE(dialog.result(), 1);
}

void TestAppDialogs::betaDialogClosedDuringItsRead()
{
    StandInServer server;
    StandInReply slow = StandInReply::text("<currentbeta>2.1.046.21</currentbeta>");
    slow.delayMs = 400;
    server.on("GET", "/downloads/linux/monday-feed.php", slow);
    QPointer<BetaDialog> dialog = new BetaDialog(nullptr, m_main.get(), server.url(""));
    // Deleted by the events the read runs while it waits for the feed.
    QTimer::singleShot(100, [&dialog] { delete dialog.data(); });
    dialog->loadUpdates();
    QVERIFY(dialog.isNull());
    QCOMPARE(server.requests().size(), 1);
}

QTEST_MAIN(TestAppDialogs)
#include "testappdialogs.moc"
