// Questions to sellers: the Quoka mail request, the willhaben contact form and
// the question dialog that sends through the chosen account.
#include "unreadabletable.h"
#include "conversations/questiondialog.h"

#include "common/dialogrunner.h"
#include "common/statics.h"
#include "marketplaces/api_quoka.h"
#include "marketplaces/api_willhaben.h"
#include "standinserver.h"
#include "storagetesthelpers.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"
#include "testdatadir.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {
QString scrambled(const QString &plain)
{
    SimpleCrypt crypt(CryptKeys::accountKey());
    return crypt.encryptToString(plain);
}

const QByteArray kSession =
    R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK"},"AuthenticateResult":{"cusno":"C-77","elmid":12,"securitykey":"sk-1"}}})";

// An ad page with its contact form and hidden fields in both quote styles.
const QByteArray kAdPage = R"(<html><input type="hidden" name="adId" value="4711"/>
<div class="contact-form-box"><form action="/iad/contact/send" method="post">
<input type="hidden" name='token' value='a b+c'/>
<input type="hidden" name="userAction" value="email.show"/>
<input name="before" value="x" type="hidden"/>
</form></div></html>)";

const QByteArray kSentPage = "Deine Nachricht wurde erfolgreich versendet";
} // namespace

Q_DECLARE_METATYPE(StandInReply)

class TestQuestions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void quokaSession_data();
    void quokaSession();
    void quokaRequest();
    void quokaAnswers_data();
    void quokaAnswers();

    void willhabenForm();
    void willhabenAnswers_data();
    void willhabenAnswers();
    void willhabenLogin();
    void willhabenRedirectCycle();

    void dialogSendsThroughChosenAccount();
    void dialogShowsClientError();
    void dialogSendsNothingWithUnreadShortcuts();
    void dialogQuestionWhoseAnswerIsLost_data();
    void dialogQuestionWhoseAnswerIsLost();
    void dialogLockedWhileSending_data();
    void dialogLockedWhileSending();

private:
    int addAccount(const QString &platform, const QString &name);
    int addAd();

    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_db;
    std::unique_ptr<StandInServer> m_server;
    QStringList m_messages;
};

void TestQuestions::init()
{
    m_dir.reset(new TestDataDir);
    QDir().mkpath(m_dir->dataPath());
    m_server.reset(new StandInServer);
    qApp->setProperty("mysqlhostname", QVariant());
    qApp->setProperty("quokaapiurl", m_server->url(QStringLiteral("/quoka")));
    qApp->setProperty("willhabenurl", m_server->url(QStringLiteral("/wh")));
    qApp->setProperty("relayurl", m_server->url(QStringLiteral("/relay")));
    qApp->setProperty("avapiurl", m_server->url(QStringLiteral("/relay")));
    qApp->setProperty("browseragent", QStringLiteral("TestBrowser/1.0"));
    qApp->setProperty("currentDataPath", m_dir->dataPath());
    QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    settings.setValue(QStringLiteral("quoka/apiUserId"), QStringLiteral("adv7q2k9m4x"));
    settings.setValue(QStringLiteral("quoka/mailValidation"), QStringLiteral("Qk7mX2pR9vLw4TzN8bHc3JfY6sDa"));
    m_db.reset(new Dbfunc(m_dir->dataPath()));
    m_messages.clear();
    DialogRunner::setHandler([this](QDialog *dialog) {
        const QLabel *content = dialog->findChild<QLabel *>(QStringLiteral("ContentLabel"));
        m_messages << (content ? content->text() : QString());
        return int(QDialog::Accepted);
    });
}

void TestQuestions::cleanup()
{
    DialogRunner::clear();
    m_server.reset();
    m_db.reset();
    Dbfunc::Close();
    m_dir.reset();
}

int TestQuestions::addAccount(const QString &platform, const QString &name)
{
    const int id = m_db->insertSqlClean({{"platform", platform},
                                         {"accountname", name},
                                         {"username", name + QStringLiteral("@x.de")},
                                         {"password", scrambled(QStringLiteral("pw"))},
                                         {"token", QString::fromUtf8(kSession)},
                                         {"myname", QStringLiteral("Anna")}},
                                        QStringLiteral("accounts"));
    if (id <= 0)
        qFatal("account not stored: %s", qPrintable(m_db->lastError));
    return id;
}

int TestQuestions::addAd()
{
    const int id = m_db->insertSqlClean({{"title", QStringLiteral("Fahrrad")}, {"itemid", QStringLiteral("S_9876")}},
                                        QStringLiteral("items"));
    if (id <= 0)
        qFatal("ad not stored: %s", qPrintable(m_db->lastError));
    return id;
}

// ---- Quoka ----

void TestQuestions::quokaSession_data()
{
    QTest::addColumn<QString>("session");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("elmid");
    QTest::newRow("session") << QString::fromUtf8(kSession) << "" << "12";
    QTest::newRow("no elmid") << R"({"ServiceResult":{"AuthenticateResult":{"cusno":"C"}}})" << "" << "0";
    QTest::newRow("empty") << "" << "Keine Informationen zum Token vorhanden" << "";
    QTest::newRow("no object") << "[1]" << "Die Antwort auf die Sicherheitsabfrage scheint fehlerhaft zu sein" << "";
    QTest::newRow("refused") << R"({"ServiceResult":{}})" << "Die Anmeldung bei Quoka nennt keine Sitzung" << "";
    QTest::newRow("maintenance") << R"({"x":"Service in maintenance"})" << "Quoka wird gerade gewartet" << "";
}

void TestQuestions::quokaSession()
{
    QFETCH(QString, session);
    QFETCH(QString, error);
    QFETCH(QString, elmid);
    Api_Quoka client(QStringLiteral("a"), scrambled("pw"), session, nullptr);
    client.SetSecurity();
    QCOMPARE(client.GetLastErrorMessage(), error);
    QCOMPARE(client.elmid, elmid);
}

void TestQuestions::quokaRequest()
{
    m_server->on("GET", "/quoka/SendMail",
                 StandInReply::json(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK"}}})"));
    Api_Quoka client(QStringLiteral(" anna@x.de\r\n"), scrambled("pw"), QString::fromUtf8(kSession), nullptr);
    QVERIFY(client.SendQuestion(QStringLiteral("S_12345"), QStringLiteral("Tom & Jerry"),
                                QStringLiteral("Preis 5+5 ok? Grüße")));
    QCOMPARE(client.statusCode, 200);

    const RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.header("User-Agent"), QByteArray("Quoka Kleinanzeigen/7.5.1"));
    QCOMPARE(request.header("Accept-Language"), QByteArray("de-de"));
    QStringList keys;
    for (const auto &item : request.query.queryItems())
        keys << item.first;
    QCOMPARE(keys, QStringList({"adnumber", "application", "securitykey", "userid", "deviceid", "mailtype", "mailfrom",
                                "output", "inquiryname", "message", "validate"}));
    const QUrlQuery &query = request.query;
    QCOMPARE(query.queryItemValue("adnumber"), QString("12345"));
    QCOMPARE(query.queryItemValue("securitykey"), QString("sk-1"));
    QCOMPARE(query.queryItemValue("deviceid"), QString("C-77"));
    QCOMPARE(query.queryItemValue("userid"), Api_Quoka::apiUserId());
    QCOMPARE(query.queryItemValue("mailfrom", QUrl::FullyDecoded), QString("anna@x.de"));
    QCOMPARE(query.queryItemValue("inquiryname", QUrl::FullyDecoded), QString("Tom & Jerry"));
    QCOMPARE(query.queryItemValue("message", QUrl::FullyDecoded), QString("Preis 5+5 ok? Grüße"));
    QVERIFY(query.queryItemValue("message", QUrl::FullyEncoded).startsWith("Preis%205%2B5%20ok%3F"));
    QCOMPARE(query.queryItemValue("validate"), Statics::HashString(Api_Quoka::mailValidationText() + "12345"));

    // Without a session the mail still goes out, with empty session values.
    Api_Quoka noSession(QStringLiteral("anna@x.de"), scrambled("pw"), QString(), nullptr);
    QVERIFY(noSession.SendQuestion(QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("B")));
    QCOMPARE(m_server->lastRequest().query.queryItemValue("securitykey"), QString());
    QCOMPARE(m_server->lastRequest().query.queryItemValue("deviceid"), QString());

    // The mail interface's secret is a setting without default: without it nothing goes out.
    QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2")).remove(QStringLiteral("quoka/mailValidation"));
    m_server->clearRequests();
    QVERIFY(!client.SendQuestion(QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("B")));
    QCOMPARE(client.GetLastErrorMessage(),
             QString("Für Quoka ist keine Kennung eingerichtet (Einstellung \"quoka/mailValidation\")."));
    QCOMPARE(m_server->requestCount(), 0);
}

void TestQuestions::quokaAnswers_data()
{
    QTest::addColumn<StandInReply>("reply");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("error");
    QTest::newRow("OK whatever the code says")
        << StandInReply::json(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK","ResultCode":9}}})") << true
        << "";
    QTest::newRow("code and message run together")
        << StandInReply::json(
               R"({"ServiceResult":{"ServiceInfo":{"ResultState":"ERROR","ResultCode":17,"ResultMessage":"Sperre"}}})")
        << false << "17Sperre";
    QTest::newRow("refused without code")
        << StandInReply::json(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"ERROR"}}})") << false
        << "Die Rückgabe konnte nicht gelesen werden";
    QTest::newRow("no service info") << StandInReply::json(R"({"other":1})") << false
                                     << "Die Rückgabe konnte nicht gelesen werden";
    QTest::newRow("empty body after a server error")
        << StandInReply::text("", 500) << false << "Die Nachricht konnte nicht gesendet werden: ";
}

void TestQuestions::quokaAnswers()
{
    QFETCH(StandInReply, reply);
    QFETCH(bool, sent);
    QFETCH(QString, error);
    m_server->on("GET", "/quoka/SendMail", reply);
    Api_Quoka client(QStringLiteral("anna@x.de"), scrambled("pw"), QString::fromUtf8(kSession), nullptr);
    QCOMPARE(client.SendQuestion(QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("B")), sent);
    if (error.endsWith(QLatin1String(": ")))
        QVERIFY2(client.GetLastErrorMessage().startsWith(error), qPrintable(client.GetLastErrorMessage()));
    else
        QCOMPARE(client.GetLastErrorMessage(), error);
}

// ---- willhaben ----

void TestQuestions::willhabenForm()
{
    m_server->on("GET", "/wh/iad/kaufen/ad-1", StandInReply::text(kAdPage));
    m_server->on("POST", "/wh/iad/contact/send", StandInReply::text(kSentPage));
    Api_Willhaben client(QStringLiteral("anna"), scrambled("pw"), QString(), QString(), nullptr);
    client.loggedIn = true;
    const QString address = m_server->url(QStringLiteral("/wh/iad/kaufen/ad-1"));
    QVERIFY(client.SendQuestion(QStringLiteral("Gilt 5+5? Grüße & danke"), address));

    QCOMPARE(m_server->requests().size(), 2); // already logged in: no login
    const RecordedRequest page = m_server->requests().first();
    QCOMPARE(page.header("Referer"), m_server->url(QStringLiteral("/wh")).toUtf8());
    const RecordedRequest form = m_server->lastRequest();
    QCOMPARE(form.header("Referer"), address.toUtf8());
    QCOMPARE(form.header("User-Agent"), QByteArray("TestBrowser/1.0"));
    QCOMPARE(form.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(form.body, QByteArray("adId=4711&token=a%20b%2Bc&userAction=email.send&=&text=Gilt%205%2B5%3F%20Gr")
                            + QByteArray("\xfc\xdf", 2) + QByteArray("e%20%26%20danke"));

    // beyond ISO 8859-1 a letter goes as a character reference, never as "?"
    QVERIFY(client.SendQuestion(QStringLiteral("5€ ł"), address));
    QVERIFY(m_server->lastRequest().body.endsWith("&text=5%26%238364%3B%20%26%23322%3B"));
}

void TestQuestions::willhabenAnswers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("error");
    QTest::newRow("sent") << kSentPage << 200 << true << "";
    QTest::newRow("refusal and success text: success")
        << QByteArray("Deine Anfrage konnte nicht ... wurde erfolgreich versendet") << 200 << true << "";
    QTest::newRow("manual sending")
        << QByteArray("Deine Anfrage konnte nicht gesendet werden") << 200 << false
        << "Du musst eine Nachricht manuell über willhaben senden und die Bedingungen akzeptieren";
    QTest::newRow("server error body still read")
        << QByteArray("Deine Anfrage konnte nicht") << 500 << false
        << "Du musst eine Nachricht manuell über willhaben senden und die Bedingungen akzeptieren";
    QTest::newRow("other page") << QByteArray("<html/>") << 200 << false << "Nachricht konnte nicht gesendet werden";
}

void TestQuestions::willhabenAnswers()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, status);
    QFETCH(bool, sent);
    QFETCH(QString, error);
    m_server->on("GET", "/wh/ad", StandInReply::text(kAdPage));
    m_server->on("POST", "/wh/iad/contact/send", StandInReply::text(answer, status));
    Api_Willhaben client(QStringLiteral("anna"), scrambled("pw"), QString(), QString(), nullptr);
    client.loggedIn = true;
    QCOMPARE(client.SendQuestion(QStringLiteral("Hallo"), m_server->url(QStringLiteral("/wh/ad"))), sent);
    QCOMPARE(client.GetLastErrorMessage(), error);
}

void TestQuestions::willhabenLogin()
{
    // Not logged in: the private sign-in reads the uuid and stores it as the token.
    const int account = addAccount(PlatformId::willhaben(), QStringLiteral("wh"));
    m_server->on("GET", "/wh/webapi/iad/user/me", StandInReply::json(R"({"id": 1, "uuid": "u-42"})"));
    m_server->on("GET", "/wh/ad", StandInReply::redirect("/ad-moved"));
    m_server->on("GET", "/wh/ad-moved", StandInReply::text(kAdPage));
    m_server->on("POST", "/wh/iad/contact/send", StandInReply::text(kSentPage));
    const QString stored = m_db->selectOne(QStringLiteral("SELECT password FROM accounts WHERE id=?"), {account}).value();
    Api_Willhaben client(QStringLiteral("wh@x.de"), stored, QString(), QString(), m_db.get());
    QVERIFY(client.SendQuestion(QStringLiteral("Hallo"), m_server->url(QStringLiteral("/wh/ad"))));
    QVERIFY(client.loggedIn);
    QCOMPARE(m_server->requests().first().path, QString("/wh/webapi/iad/user/me"));
    QCOMPARE(m_server->requests().first().header("x-wh-platform"), QByteArray("responsive"));
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT token FROM accounts WHERE id=?"), {account}).value(), QString("u-42"));
    QCOMPARE(m_server->requestsTo(QStringLiteral("/wh/ad-moved")).size(), 1); // relative redirect on the web root

    // A refused sign-in sends nothing.
    m_server->on("GET", "/wh/webapi/iad/user/me", StandInReply::json("{}", 403));
    m_server->clearRequests();
    Api_Willhaben refused(QStringLiteral("wh@x.de"), scrambled("pw"), QString(), QString(), m_db.get());
    QVERIFY(!refused.SendQuestion(QStringLiteral("Hallo"), m_server->url(QStringLiteral("/wh/ad"))));
    QVERIFY(refused.GetLastErrorMessage().startsWith("Die Anfrage an willhaben ist fehlgeschlagen: "));
    QCOMPARE(m_server->requestCount(), 1);
}

void TestQuestions::willhabenRedirectCycle()
{
    // Two pages that send the client to each other end after a bounded number of hops.
    m_server->on("GET", "/wh/a", StandInReply::redirect("/b"));
    m_server->on("GET", "/wh/b", StandInReply::redirect("/a"));
    Api_Willhaben client(QStringLiteral("anna"), scrambled("pw"), QString(), QString(), nullptr);
    client.downloadUrl(m_server->url(QStringLiteral("/wh/a")), QString(), true);
    QCOMPARE(m_server->requestCount(), 11);
    QCOMPARE(client.statusCode, 302);
}

// ---- dialog ----

void TestQuestions::dialogSendsThroughChosenAccount()
{
    addAccount(PlatformId::quoka(), QStringLiteral("erstes"));
    const int chosen = addAccount(PlatformId::quoka(), QStringLiteral("zweites"));
    addAccount(PlatformId::willhaben(), QStringLiteral("fremd"));
    const int ad = addAd();
    m_server->on("GET", "/quoka/SendMail",
                 StandInReply::json(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK"}}})"));

    QPointer<QuestionDialog> dialog =
        new QuestionDialog(QStringLiteral("S_9876"), PlatformId::quoka(), QString::number(ad), "Fahrrad", nullptr);
    auto *accounts = dialog->findChild<QComboBox *>(QStringLiteral("Accounts"));
    QCOMPARE(accounts->count(), 2);
    QCOMPARE(accounts->itemText(0), QString("erstes"));
    QCOMPARE(accounts->itemText(1), QString("zweites"));
    accounts->setCurrentIndex(1);
    dialog->findChild<QPlainTextEdit *>(QStringLiteral("QuestionText"))->setPlainText(QStringLiteral("Noch da? $title$"));
    QSignalSpy asked(dialog.data(), &QuestionDialog::neueanfrage);
    QSignalSpy removed(dialog.data(), &QuestionDialog::RemoveMeFromList);
    dialog->accept();

    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().at(0).toInt(), ad);
    QCOMPARE(asked.first().at(2).toString(), QString("S_9876"));
    QCOMPARE(removed.size(), 1);
    QCOMPARE(m_server->lastRequest().query.queryItemValue("mailfrom", QUrl::FullyDecoded), QString("zweites@x.de"));
    QCOMPARE(m_server->lastRequest().query.queryItemValue("message", QUrl::FullyDecoded), QString("Noch da? Fahrrad"));
    const DbRow row = m_db->select(QStringLiteral("SELECT * FROM items WHERE id=?"), {ad}).value().value(0);
    QCOMPARE(row.value("questionsend").toInt(), 1);
    QCOMPARE(row.value("questionsfromac").toString(), QString("zweites"));
    QVERIFY(QDateTime::fromString(row.value("questionsenddate").toString(), "yyyy-MM-dd HH:mm:ss").isValid());
    QVERIFY(m_messages.isEmpty());
    QTRY_VERIFY(!dialog);

    // The next dialog of that platform starts with the account used last.
    auto next = std::make_unique<QuestionDialog>("S_1", PlatformId::quoka(), QString::number(ad), "x", nullptr);
    QCOMPARE(next->findChild<QComboBox *>(QStringLiteral("Accounts"))->currentData().toInt(), chosen);
}

void TestQuestions::dialogShowsClientError()
{
    addAccount(PlatformId::willhaben(), QStringLiteral("wh"));
    const int ad = addAd();
    m_server->on("GET", "/wh/webapi/iad/user/me", StandInReply::json(R"({"uuid":"u-1"})"));
    m_server->on("GET", "/wh/ad", StandInReply::text(kAdPage));
    m_server->on("POST", "/wh/iad/contact/send", StandInReply::text("Deine Anfrage konnte nicht gesendet werden"));

    auto dialog = std::make_unique<QuestionDialog>("7", PlatformId::willhaben(), QString::number(ad), "Rad", nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->url = m_server->url(QStringLiteral("/wh/ad"));
    dialog->findChild<QPlainTextEdit *>(QStringLiteral("QuestionText"))->setPlainText(QStringLiteral("Hallo"));
    QSignalSpy asked(dialog.get(), &QuestionDialog::neueanfrage);
    dialog->accept();

    QCOMPARE(asked.size(), 0);
    QCOMPARE(m_messages,
             QStringList{"Du musst eine Nachricht manuell über willhaben senden und die Bedingungen akzeptieren"});
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT questionsend FROM items WHERE id=?"), {ad}).value(), QString("0"));
    QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("SendButton"))->isEnabled());
}

// Shortcuts that could not be read would reach the seller as their codes: the question is not
// sent, the user reads why, and the text stays in the dialog for another try.
void TestQuestions::dialogSendsNothingWithUnreadShortcuts()
{
    addAccount(PlatformId::quoka(), QStringLiteral("erstes"));
    const int ad = addAd();
    m_server->on("GET", "/quoka/SendMail",
                 StandInReply::json(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK"}}})"));
    auto dialog = std::make_unique<QuestionDialog>(QStringLiteral("S_9876"), PlatformId::quoka(), QString::number(ad),
                                                   "Fahrrad", nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    auto *text = dialog->findChild<QPlainTextEdit *>(QStringLiteral("QuestionText"));
    text->setPlainText(QStringLiteral("Noch da? $gruss$"));
    QSignalSpy asked(dialog.get(), &QuestionDialog::neueanfrage);
    {
        UnreadableTable unreadable(m_db->database(), QStringLiteral("textshortcuts"));
        dialog->accept();
    }
    QCOMPARE(asked.size(), 0);
    QCOMPARE(m_server->requestCount(), 0);
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().startsWith(QStringLiteral("Die Anfrage wurde nicht gesendet, die Daten können gerade "
                                                          "nicht gelesen werden")),
             qPrintable(m_messages.first()));
    QCOMPARE(text->toPlainText(), QStringLiteral("Noch da? $gruss$"));
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT questionsend FROM items WHERE id=?"), {ad}).value(), QString("0"));
}

void TestQuestions::dialogQuestionWhoseAnswerIsLost_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::newRow("Quoka") << PlatformId::quoka() << QByteArray("GET") << "/quoka/SendMail";
    QTest::newRow("willhaben") << PlatformId::willhaben() << QByteArray("POST") << "/wh/iad/contact/send";
    QTest::newRow("eBay Kleinanzeigen") << PlatformId::ebayKleinanzeigen() << QByteArray("POST")
                                        << "/relay/sendquestion.php";
}

// The connection closes after the question arrived: it went out once, and the user is told that
// it may have reached the seller; nothing counts it as asked.
void TestQuestions::dialogQuestionWhoseAnswerIsLost()
{
    QFETCH(QString, platform);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    addAccount(platform, QStringLiteral("konto"));
    const int ad = addAd();
    m_server->on("GET", "/wh/webapi/iad/user/me", StandInReply::json(R"({"uuid":"u-1"})"));
    m_server->on("GET", "/wh/ad", StandInReply::text(kAdPage));
    m_server->on(method, path, StandInReply::dropped());

    auto dialog = std::make_unique<QuestionDialog>("S_9876", platform, QString::number(ad), "Rad", nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->url = m_server->url(QStringLiteral("/wh/ad"));
    dialog->findChild<QPlainTextEdit *>(QStringLiteral("QuestionText"))->setPlainText(QStringLiteral("Noch da?"));
    QSignalSpy asked(dialog.get(), &QuestionDialog::neueanfrage);
    dialog->accept();

    QCOMPARE(m_server->requestsTo(path).size(), 1);
    QCOMPARE(asked.size(), 0);
    QCOMPARE(m_messages, QStringList{"Die Nachricht wurde gesendet, aber nicht bestätigt: ob sie ankam, ist "
                                     "unbekannt. Bitte in der Unterhaltung nachsehen, bevor Du sie erneut sendest."});
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT questionsend FROM items WHERE id=?"), {ad}).value(), QString("0"));
}

void TestQuestions::dialogLockedWhileSending_data()
{
    QTest::addColumn<QByteArray>("state");
    QTest::addColumn<int>("asked");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("sent") << QByteArray("OK") << 1 << QStringList();
    QTest::newRow("refused") << QByteArray("ERROR") << 0 << QStringList{"Die Rückgabe konnte nicht gelesen werden"};
}

void TestQuestions::dialogLockedWhileSending()
{
    QFETCH(QByteArray, state);
    QFETCH(int, asked);
    QFETCH(QStringList, messages);
    addAccount(PlatformId::quoka(), QStringLiteral("q"));
    const int ad = addAd();
    StandInReply slow = StandInReply::json(R"({"ServiceResult":{"ServiceInfo":{"ResultState":")" + state + R"("}}})");
    slow.delayMs = 1000;
    m_server->on("GET", "/quoka/SendMail", slow);

    QPointer<QuestionDialog> dialog =
        new QuestionDialog("S_5", PlatformId::quoka(), QString::number(ad), "Rad", nullptr);
    dialog->show();
    dialog->findChild<QPlainTextEdit *>(QStringLiteral("QuestionText"))->setPlainText(QStringLiteral("Hallo"));
    auto *send = dialog->findChild<QPushButton *>(QStringLiteral("SendButton"));
    QSignalSpy askedSpy(dialog.data(), &QuestionDialog::neueanfrage);
    QSignalSpy removed(dialog.data(), &QuestionDialog::RemoveMeFromList);
    bool lockedWhileSending = false;
    QTimer::singleShot(100, dialog.data(), [&] {
        lockedWhileSending = dialog->isSending() && !send->isEnabled();
        dialog->accept(); // a second press while the first send runs does nothing
        dialog->close();  // neither does closing tear the dialog down under the send
    });
    send->click();

    QVERIFY(lockedWhileSending);
    QCOMPARE(m_server->requestsTo(QStringLiteral("/quoka/SendMail")).size(), 1);
    // The outcome is still recorded or reported, then the closed dialog goes away.
    QCOMPARE(askedSpy.size(), asked);
    QCOMPARE(m_messages, messages);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT questionsend FROM items WHERE id=?"), {ad}).value(), QString::number(asked));
    QTRY_VERIFY(!dialog);
}

QTEST_MAIN(TestQuestions)
#include "testquestions.moc"
