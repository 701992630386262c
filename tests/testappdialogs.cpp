#include "app/betadialog.h"
#include "app/support.h"
#include "app/supportact.h"

#include "capturedmessages.h"
#include "standinserver.h"
#include "testdatadir.h"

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

namespace {

using CapturedSupport = CapturedMessages<Support>;

const char *const kTicketPath = "/adverdo_v2/createticket.php";

} // namespace

class TestAppDialogs : public QObject
{
    Q_OBJECT

private slots:
    void supportPrefill_data();
    void supportPrefill();
    void supportSendsTicketWithLog();
    void supportStaysOpenOnFailure();
    void supportActWritesTypedName_data();
    void supportActWritesTypedName();
    void supportActAsksAccess();
    void betaDialogShowsFeed_data();
    void betaDialogShowsFeed();
};

void TestAppDialogs::supportPrefill_data()
{
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("ebayUser");
    QTest::addColumn<QString>("expected");
    QTest::newRow("last ticket") << "last@x.de" << "user@y.de" << "last@x.de";
    QTest::newRow("ebay login") << "" << "user@y.de" << "user@y.de";
    QTest::newRow("ebay name without @") << "" << "username" << "";
}

void TestAppDialogs::supportPrefill()
{
    QFETCH(QString, last);
    QFETCH(QString, ebayUser);
    QFETCH(QString, expected);
    QCOMPARE(Support::prefillEmail(last, ebayUser), expected);
}

void TestAppDialogs::supportSendsTicketWithLog()
{
    TestDataDir dir;
    QDir().mkpath(dir.filePath("logs"));
    QFile log(dir.filePath("logs/Adverdo_" + QDate::currentDate().addDays(-1).toString("yyyy_MM_dd") + ".log"));
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write("10:00 [Info] login password=topsecret\n10:01 [Warning] fail\n");
    log.close();

    StandInServer server;
    server.on("POST", kTicketPath, StandInReply::text("status: 201 Created"));
    CapturedSupport dialog(nullptr, server.url(""), "me@example.org", true, dir.filePath("logs"));
    QSignalSpy sent(&dialog, &Support::ticketSent);
    auto *editor = dialog.findChild<QPlainTextEdit *>("plainTextEdit");
    const QString prefilled = editor->toPlainText();
    QVERIFY(prefilled.startsWith("\n\n\nInformationen für den Support:\nMein Betriebssystem: Linux "));
    QVERIFY(prefilled.contains("\nIch nutze MySQL als Datenbank\n\nBeta: 2.1.046.20"));
    QCOMPARE(editor->textCursor().position(), 0);
    QCOMPARE(dialog.findChild<QLineEdit *>("lineEdit")->text(), QString("me@example.org"));

    editor->setPlainText("Hilfe\nbitte");
    dialog.findChild<QCheckBox *>("checkBox")->setChecked(true);
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().first().toString(), QString("me@example.org"));
    QCOMPARE(dialog.kinds, QList<int>({0}));
    const QJsonObject ticket = QJsonDocument::fromJson(server.lastRequest().body).object();
    QCOMPARE(ticket.value("email").toString(), QString("me@example.org"));
    const QString description = ticket.value("description").toString();
    QVERIFY2(description.startsWith("Hilfe<br/>bitte<br/><br/><br/>10:00 [Info] login password=***<br/>"),
             qPrintable(description));
    QVERIFY(!description.contains("topsecret"));
}

void TestAppDialogs::supportStaysOpenOnFailure()
{
    TestDataDir dir;
    StandInServer server;
    server.on("POST", kTicketPath, StandInReply::text("nope", 500));
    CapturedSupport dialog(nullptr, server.url(""), "", false, dir.filePath("logs"));
    QVERIFY(!dialog.findChild<QPlainTextEdit *>("plainTextEdit")->toPlainText().contains("MySQL"));
    dialog.findChild<QPlainTextEdit *>("plainTextEdit")->setPlainText("Zeile\nzwei");
    QSignalSpy sent(&dialog, &Support::ticketSent);
    dialog.setResult(-1);
    dialog.accept();
    QCOMPARE(dialog.result(), -1);
    QCOMPARE(sent.size(), 0);
    QCOMPARE(dialog.kinds, QList<int>({1}));
    QVERIFY(dialog.messages.first().startsWith("Es tut mir leid, die Nachricht konnte nicht gesendet werden."));
    QVERIFY(dialog.findChild<QDialogButtonBox *>("buttonBox")->isEnabled());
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
    QSignalSpy entered(&dialog, &SupportAct::optionEntered);
    dialog.findChild<QLineEdit *>("KeyField")->setText(key);
    dialog.findChild<QLineEdit *>("ValField")->setText("/srv/x");
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(entered.size(), written ? 1 : 0);
    if (written)
        QCOMPARE(entered.first(), QVariantList({key, "/srv/x"}));
}

void TestAppDialogs::supportActAsksAccess()
{
    SupportAct dialog(nullptr);
    dialog.setAccessCheck([] { return false; });
    QSignalSpy entered(&dialog, &SupportAct::optionEntered);
    dialog.findChild<QLineEdit *>("KeyField")->setText("x");
    dialog.setResult(-1);
    dialog.accept();
    QCOMPARE(dialog.result(), -1);
    QCOMPARE(entered.size(), 0);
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
    QTest::newRow("no feed") << QByteArray() << "Dein Adverdo ist bereits die aktuelle Beta" << "Erneut installieren";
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
    BetaDialog dialog(nullptr, server.url("/downloads/linux/monday-feed.php"), "2.1.046.20");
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

    QSignalSpy changed(&dialog, &BetaDialog::betaNoticeChanged);
    box->setChecked(false);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().first().toString(), QString("0"));
    QCOMPARE(qApp->property("getmebeta").toString(), QString("0"));
    dialog.accept();
    QCOMPARE(dialog.result(), 1);
}

QTEST_MAIN(TestAppDialogs)
#include "testappdialogs.moc"
