// The eBay interface dialog: the two token steps against the Trading API stand-in,
// the checks before saving, and what a save writes and keeps.
#include "ebaytestkit.h"
#include "messagerecorder.h"
#include "shopimport/setupebay.h"
#include "standinserver.h"
#include "storage/cryptkeys.h"
#include "storage/dbfunc.h"
#include "storage/simplecrypt.h"
#include "support/widgetlookup.h"
#include "testdatadir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(StandInReply)

namespace {
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

QStringList s_log;
void recordLog(QtMsgType, const QMessageLogContext &, const QString &text)
{
    s_log << text;
}

StandInReply tokenReply(const QString &token)
{
    return EbayStandIn::xml(QStringLiteral("FetchToken"), QStringLiteral("Success"),
                            QStringLiteral("<eBayAuthToken>%1</eBayAuthToken>"
                                           "<HardExpirationTime>2028-06-01T10:20:30.000Z</HardExpirationTime>")
                                .arg(token));
}
} // namespace

class TestSetupEbay : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void newInterfaceTokenFlowAndSave();
    void failedStepTwoCanBeRepeated_data();
    void failedStepTwoCanBeRepeated();
    void signInOnlyOverHttps();
    void editKeepsRowAndCodesOptions();

private:
    Dbfunc &db() { return *m_main; }
    QLineEdit *edit(QObject *dialog, const char *name) { return requireChild<QLineEdit>(dialog, QLatin1String(name)); }
    QPushButton *button(QObject *dialog, const char *name)
    {
        return requireChild<QPushButton>(dialog, QLatin1String(name));
    }
    QCheckBox *check(QObject *dialog, const char *name) { return requireChild<QCheckBox>(dialog, QLatin1String(name)); }
    QPushButton *ok(QObject *dialog)
    {
        return requireChild<QDialogButtonBox>(dialog, QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok);
    }

    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_main;
    std::unique_ptr<StandInServer> m_server;
    std::unique_ptr<EbayStandIn> m_ebay;
    UrlRecorder m_urls;
    int m_account = 0;
};

void TestSetupEbay::init()
{
    m_dir.reset(new TestDataDir);
    QDir().mkpath(m_dir->dataPath());
    m_main.reset(new Dbfunc(m_dir->dataPath()));
    m_server.reset(new StandInServer);
    m_ebay.reset(new EbayStandIn(*m_server));
    EbayStandIn::setRegistration();
    // the sign-in page is only opened, never requested
    qApp->setProperty("ebaysigninurl", QStringLiteral("https://signin.example"));
    Api_Ebay::setTimeoutFunction([](int) { return 1000; });
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_urls, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_urls, "open");
    m_urls.opened.clear();
    m_account = m_main->insertSql(
        QStringLiteral("INSERT INTO accounts (accountname, platform, active) VALUES (?, ?, 1)"),
        {QStringLiteral("Laden"), QStringLiteral("eBay Kleinanzeigen")});
}

void TestSetupEbay::cleanup()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    Api_Ebay::setTimeoutFunction(nullptr);
    m_ebay.reset();
    m_server.reset();
    m_main.reset();
    Dbfunc::Close();
    m_dir.reset();
}

void TestSetupEbay::newInterfaceTokenFlowAndSave()
{
    MessageRecorder recorder;
    s_log.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordLog);
    m_ebay->enqueue(QStringLiteral("FetchToken"), tokenReply(QStringLiteral("TOKEN-abc")));

    SetupEbay dialog(0, nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("eBay Schnittstelle"));
    QVERIFY(check(&dialog, "IgnoreHtml")->isChecked());
    QVERIFY(check(&dialog, "NurDE")->isChecked());
    QVERIFY(!check(&dialog, "inFolder")->isChecked());
    QVERIFY(!check(&dialog, "StopSoldAds")->isChecked());
    QCOMPARE(requireChild<QPlainTextEdit>(&dialog, QStringLiteral("HtmlReplacer"))->toPlainText(),
             QStringLiteral("$title$\n\n[ItemSpecifics]\n\nBei Interesse können Sie Kontakt mit mir aufnehmen."));
    QVERIFY(!ok(&dialog)->isEnabled());
    QVERIFY(button(&dialog, "GenerateNewToken")->isEnabled());
    QVERIFY(!button(&dialog, "GetNewToken")->isEnabled());
    QCOMPARE(dialog.sessionId().size(), 36);

    // the checks, in their order
    requireChild<QComboBox>(&dialog, QStringLiteral("accountEbayBox"))->setCurrentIndex(1);
    dialog.accept();
    edit(&dialog, "Ebayname")->setText(QStringLiteral("haendler"));
    dialog.accept();
    QCOMPARE(recorder.messages,
             (QStringList{QStringLiteral("Du musst einen eBay-Namen angeben"),
                          QStringLiteral("Du hast noch keinen Token angefordert")}));
    QCOMPARE(recorder.kinds, (QList<int>{1, 1}));

    // step 1 opens the sign-in page for the dialog's session and asks nothing
    dialog.on_GenerateNewToken_clicked();
    QCOMPARE(m_urls.opened.size(), 1);
    const QString address = m_urls.opened.first().toString();
    QVERIFY2(address.contains(QLatin1String("/ws/eBayISAPI.dll?SignIn&runame=")), qPrintable(address));
    QVERIFY(address.contains(QStringLiteral("&sid=") + dialog.sessionId()));
    QCOMPARE(m_server->requestCount(), 0);
    QVERIFY(!button(&dialog, "GenerateNewToken")->isEnabled());
    QVERIFY(button(&dialog, "GetNewToken")->isEnabled());

    // step 2 fetches with the name as it stands now
    edit(&dialog, "Ebayname")->setText(QStringLiteral("haendler2"));
    dialog.on_GetNewToken_clicked();
    const QList<RecordedRequest> calls = m_ebay->calls(QStringLiteral("FetchToken"));
    QCOMPARE(calls.size(), 1);
    QVERIFY(calls.first().body.contains("<SecretID>" + dialog.sessionId().toUtf8() + "</SecretID>"));
    QVERIFY(calls.first().body.contains("<Username>haendler2</Username>"));
    QCOMPARE(edit(&dialog, "TokenData")->text(), QStringLiteral("TOKEN-abc"));
    QVERIFY(edit(&dialog, "TokenExpire")->text().startsWith(QLatin1String("2028-06-01 ")));
    QVERIFY(ok(&dialog)->isEnabled());
    QVERIFY(!button(&dialog, "GenerateNewToken")->isEnabled());
    QVERIFY(!button(&dialog, "GetNewToken")->isEnabled());

    dialog.accept();
    qInstallMessageHandler(previous);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const DbRows rows = db().select(QStringLiteral("SELECT * FROM extapis")).value();
    QCOMPARE(rows.size(), 1);
    const DbRow &row = rows.first();
    QCOMPARE(row.value("extapis_type").toString(), QStringLiteral("eBay"));
    QCOMPARE(row.value("extapis_name").toString(), QStringLiteral("haendler2"));
    QVERIFY(row.value("extapis_field1").toString() != QLatin1String("TOKEN-abc"));
    QCOMPARE(SimpleCrypt(CryptKeys::shopKey()).decryptToString(row.value("extapis_field1").toString()),
             QStringLiteral("TOKEN-abc"));
    QCOMPARE(row.value("extapis_field2").toString(), edit(&dialog, "TokenExpire")->text());
    QCOMPARE(row.value("extapis_field3").toString(), QStringLiteral("false"));
    QCOMPARE(row.value("extapis_field5").toString(), QStringLiteral("1"));
    QCOMPARE(row.value("extapis_nostockaction").toInt(), 0);
    QCOMPARE(row.value("extapis_account_ebay").toInt(), m_account);
    QCOMPARE(row.value("extapis_active").toInt(), 1);
    QVERIFY(!row.value("extapis_uid").toString().isEmpty());
    // neither the session id nor the token reach the log
    for (const QString &line : qAsConst(s_log)) {
        QVERIFY2(!line.contains(dialog.sessionId()), qPrintable(line));
        QVERIFY2(!line.contains(QLatin1String("TOKEN-abc")), qPrintable(line));
    }

    // a second interface of the same name gets a uid of its own
    m_ebay->enqueue(QStringLiteral("FetchToken"), tokenReply(QStringLiteral("TOKEN-2")));
    SetupEbay second(0, nullptr);
    edit(&second, "Ebayname")->setText(QStringLiteral("haendler2"));
    requireChild<QComboBox>(&second, QStringLiteral("accountEbayBox"))->setCurrentIndex(1);
    second.on_GenerateNewToken_clicked();
    second.on_GetNewToken_clicked();
    second.accept();
    QCOMPARE(second.result(), int(QDialog::Accepted));
    QCOMPARE(db().selectCount(QStringLiteral("SELECT DISTINCT extapis_uid FROM extapis")).value(), 2);
}

void TestSetupEbay::failedStepTwoCanBeRepeated_data()
{
    QTest::addColumn<StandInReply>("reply");
    QTest::addColumn<QString>("message");
    QTest::newRow("failure") << EbayStandIn::failure(QStringLiteral("FetchToken"), QStringLiteral("Sitzung unbekannt"))
                             << "Sitzung unbekannt";
    QTest::newRow("stalled") << StandInReply::stalled() << QString();
}

void TestSetupEbay::failedStepTwoCanBeRepeated()
{
    QFETCH(StandInReply, reply);
    QFETCH(QString, message);
    MessageRecorder recorder;
    const int id = db().insertSqlClean({{QStringLiteral("extapis_name"), QStringLiteral("haendler")},
                                        {QStringLiteral("extapis_type"), QStringLiteral("eBay")},
                                        {QStringLiteral("extapis_uid"), QStringLiteral("uid-1")},
                                        {QStringLiteral("extapis_field1"), QStringLiteral("alter-token")},
                                        {QStringLiteral("extapis_field2"), QStringLiteral("2027-01-01 00:00:00")}},
                                       QStringLiteral("extapis"));
    SetupEbay dialog(id, nullptr);
    QVERIFY(ok(&dialog)->isEnabled());
    QCOMPARE(edit(&dialog, "TokenData")->text(), QStringLiteral("alter-token"));
    dialog.on_GenerateNewToken_clicked();
    m_ebay->enqueue(QStringLiteral("FetchToken"), reply);
    dialog.on_GetNewToken_clicked();
    QCOMPARE(recorder.messages.size(), 2);
    QCOMPARE(recorder.kinds.last(), 1);
    QVERIFY(!recorder.messages.last().isEmpty());
    if (!message.isEmpty())
        QCOMPARE(recorder.messages.last(), message);
    QCOMPARE(edit(&dialog, "TokenData")->text(), QStringLiteral("alter-token"));
    QCOMPARE(edit(&dialog, "TokenExpire")->text(), QStringLiteral("2027-01-01 00:00:00"));
    QVERIFY(button(&dialog, "GetNewToken")->isEnabled());

    // the repeat asks for the same session
    m_ebay->enqueue(QStringLiteral("FetchToken"), tokenReply(QStringLiteral("neu")));
    dialog.on_GetNewToken_clicked();
    QCOMPARE(edit(&dialog, "TokenData")->text(), QStringLiteral("neu"));
    const QList<RecordedRequest> calls = m_ebay->calls(QStringLiteral("FetchToken"));
    QCOMPARE(calls.size(), 2);
    const QByteArray secret = "<SecretID>" + dialog.sessionId().toUtf8() + "</SecretID>";
    QVERIFY(calls.at(0).body.contains(secret) && calls.at(1).body.contains(secret));

    // Cancel keeps the stored token
    dialog.reject();
    QCOMPARE(db().select(QStringLiteral("SELECT extapis_field1 FROM extapis")).value().first().value("extapis_field1").toString(),
             QStringLiteral("alter-token"));
}

void TestSetupEbay::signInOnlyOverHttps()
{
    MessageRecorder recorder;
    qApp->setProperty("ebaysigninurl", m_server->url(QString()));
    SetupEbay dialog(0, nullptr);
    dialog.on_GenerateNewToken_clicked();
    QCOMPARE(m_urls.opened, QList<QUrl>());
    QCOMPARE(recorder.messages.size(), 2);
    QVERIFY(button(&dialog, "GenerateNewToken")->isEnabled());
    QVERIFY(!button(&dialog, "GetNewToken")->isEnabled());
}

void TestSetupEbay::editKeepsRowAndCodesOptions()
{
    MessageRecorder recorder;
    const int id = db().insertSqlClean({{QStringLiteral("extapis_name"), QStringLiteral("haendler")},
                                        {QStringLiteral("extapis_type"), QStringLiteral("ebay")},
                                        {QStringLiteral("extapis_uid"), QStringLiteral("uid-1")},
                                        {QStringLiteral("extapis_field1"),
                                         SimpleCrypt(CryptKeys::shopKey()).encryptToString(QStringLiteral("tok"))},
                                        {QStringLiteral("extapis_field3"), QString("")},
                                        {QStringLiteral("extapis_field4"), QStringLiteral("  \n ")},
                                        {QStringLiteral("extapis_field5"), QStringLiteral("0")},
                                        {QStringLiteral("extapis_nostockaction"), -5},
                                        {QStringLiteral("extapis_active"), 0},
                                        {QStringLiteral("extapis_account_ebay"), m_account},
                                        {QStringLiteral("extapis_lastrefresh"), QStringLiteral("2024-02-02")}},
                                       QStringLiteral("extapis"));
    SetupEbay dialog(id, nullptr);
    QCOMPARE(edit(&dialog, "TokenData")->text(), QStringLiteral("tok"));
    QVERIFY(!check(&dialog, "IgnoreHtml")->isChecked());
    QVERIFY(!requireChild<QPlainTextEdit>(&dialog, QStringLiteral("HtmlReplacer"))->isEnabled());
    QVERIFY(check(&dialog, "inFolder")->isChecked());
    QVERIFY(!check(&dialog, "NurDE")->isChecked());
    QVERIFY(!check(&dialog, "StopSoldAds")->isChecked());
    QCOMPARE(requireChild<QComboBox>(&dialog, QStringLiteral("accountEbayBox"))->currentData().toInt(), m_account);

    edit(&dialog, "Ebayname")->setText(QStringLiteral("neuer name"));
    dialog.accept();
    QCOMPARE(recorder.messages, QStringList());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const DbRow row = db().select(QStringLiteral("SELECT * FROM extapis")).value().first();
    QCOMPARE(row.value("extapis_name").toString(), QStringLiteral("neuer name"));
    QCOMPARE(row.value("extapis_type").toString(), QStringLiteral("eBay"));
    QCOMPARE(row.value("extapis_uid").toString(), QStringLiteral("uid-1"));
    QCOMPARE(row.value("extapis_active").toInt(), 0);
    QCOMPARE(row.value("extapis_lastrefresh").toString(), QStringLiteral("2024-02-02"));
    QCOMPARE(row.value("extapis_field3").toString(), QString());
    QCOMPARE(row.value("extapis_field4").toString(), QString());
    QCOMPARE(row.value("extapis_field5").toString(), QStringLiteral("0"));
    QCOMPARE(row.value("extapis_nostockaction").toInt(), 0);

    // a failed save keeps the dialog open and its buttons usable
    QVERIFY(db().executeSQL(QStringLiteral("CREATE TRIGGER refuseinterface BEFORE UPDATE ON extapis "
                                           "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    SetupEbay failing(id, nullptr);
    edit(&failing, "Ebayname")->setText(QStringLiteral("x"));
    edit(&failing, "TokenData")->setText(QStringLiteral("t"));
    requireChild<QComboBox>(&failing, QStringLiteral("accountEbayBox"))->setCurrentIndex(1);
    failing.accept();
    QVERIFY(failing.result() != QDialog::Accepted);
    QVERIFY(recorder.messages.last().startsWith(QLatin1String("Schnittstelle konnte nicht aktualisiert werden: ")));
    QVERIFY(requireChild<QDialogButtonBox>(&failing, QStringLiteral("buttonBox"))->isEnabled());
}

QTEST_MAIN(TestSetupEbay)
#include "testsetupebay.moc"
