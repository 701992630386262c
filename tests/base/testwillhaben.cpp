// The willhaben client against the stand-in: sign-in roads, host checks and
// form bodies, ad actions and suggestions, messaging, the publishing flow, the
// update form, picture uploads and the own-ads reader.
#include "exiffixtures.h"
#include "multipartparts.h"
#include "standinserver.h"
#include "storagetesthelpers.h"
#include "templatedatabase.h"
#include "testdatadir.h"
#include "willhabenflow.h"

#include "marketplaces/api_willhaben.h"
#include "marketplaces/categorymatchitem.h"
#include "storage/dbfunc.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSettings>
#include <QtTest>

#include <memory>

namespace {
QString scrambled(const QString &plain)
{
    SimpleCrypt crypt(CryptKeys::accountKey());
    return crypt.encryptToString(plain);
}

// A form body read back: names and values as the marketplace decodes ISO 8859-1 forms.
QList<QPair<QString, QString>> formFields(const QByteArray &body)
{
    QList<QPair<QString, QString>> fields;
    for (const QByteArray &pair : body.split('&')) {
        const int equals = pair.indexOf('=');
        fields.append({QString::fromLatin1(QByteArray::fromPercentEncoding(pair.left(equals))),
                       QString::fromLatin1(QByteArray::fromPercentEncoding(pair.mid(equals + 1)))});
    }
    return fields;
}

QString field(const QByteArray &body, const QString &name)
{
    for (const auto &pair : formFields(body)) {
        if (pair.first == name)
            return pair.second;
    }
    return QStringLiteral("<missing>");
}
} // namespace

using WillhabenFlow::Flow;
using WillhabenFlow::page;

Q_DECLARE_METATYPE(StandInReply)

class TestWillhaben : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formBodyCharacters_data();
    void formBodyCharacters();
    void times_data();
    void times();

    void privateSignIn();
    void businessSignIn_data();
    void businessSignIn();
    void foreignHostsRefused();

    void adActions_data();
    void adActions();
    void businessSignsInBeforeEveryAction();
    void categorySuggestions();

    void messagingReaders();
    void replies_data();
    void replies();
    void conversationDeletion();

    void publishingWalksTheFlow_data();
    void publishingWalksTheFlow();
    void publishingFailures_data();
    void publishingFailures();
    void updateForm();
    void updateVerdict_data();
    void updateVerdict();

    void pictureUploads();
    void attachmentUpload();

    void ownAdsInPages();
    void ownAdsUnreadablePage();
    void ownAdsEndlessListEnds_data();
    void ownAdsEndlessListEnds();

private:
    QString addPicture(const QString &name, const QImage &image, const char *format = "JPEG");
    QMap<QString, QVariant> row(const QString &itemId = QString());
    Api_Willhaben *privateClient();

    std::unique_ptr<TemplateDatabase> m_template;
    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_db;
    std::unique_ptr<StandInServer> m_server;
    std::unique_ptr<Api_Willhaben> m_client;
};

void TestWillhaben::initTestCase()
{
    m_template.reset(new TemplateDatabase);
    QVERIFY(m_template->isValid());
}

void TestWillhaben::init()
{
    m_dir.reset(new TestDataDir);
    QDir().mkpath(m_dir->dataPath());
    QVERIFY(QFile::copy(m_template->file(), m_dir->dataPath() + Dbfunc::getDatabaseName()));
    m_server.reset(new StandInServer);
    QCoreApplication::instance()->setProperty("willhabenurl", m_server->url(QStringLiteral("/wh")));
    QCoreApplication::instance()->setProperty("willhabenmessagingurl", m_server->url(QStringLiteral("/msg")));
    QCoreApplication::instance()->setProperty("zipserviceurl", m_server->url(QStringLiteral("/maker")));
    QCoreApplication::instance()->setProperty("browseragent", QStringLiteral("TestBrowser/1.0"));
    QCoreApplication::instance()->setProperty("currentDataPath", m_dir->dataPath());
    QCoreApplication::instance()->setProperty("mysqlhostname", QVariant());
    m_db.reset(new Dbfunc(m_dir->dataPath()));
}

void TestWillhaben::cleanup()
{
    m_client.reset();
    m_server.reset();
    m_db.reset();
    Dbfunc::Close();
    QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2")).remove(QStringLiteral("willhaben"));
    m_dir.reset();
}

QString TestWillhaben::addPicture(const QString &name, const QImage &image, const char *format)
{
    if (!image.save(m_db->getCurrentAdImageDir() + name, format))
        qFatal("picture not written");
    return name;
}

// A private client that is signed in already.
Api_Willhaben *TestWillhaben::privateClient()
{
    m_client.reset(new Api_Willhaben(QStringLiteral("anna@x.at"), scrambled("pw"), QString(), QString(), m_db.get()));
    m_client->loggedIn = true;
    m_client->uuid = QStringLiteral("u-1");
    return m_client.get();
}

QMap<QString, QVariant> TestWillhaben::row(const QString &itemId)
{
    return {{"ip_itemid", itemId},
            {"title", QStringLiteral("Tisch\nmit\tStühlen")},
            {"desc", QStringLiteral("Zeile 1\nfür $farbe$ 5€ aus Łódź")},
            {"farbe", QStringLiteral("Rot")},
            {"footer", QStringLiteral("Gruß")},
            {"price", 120},
            {"ip_catid", QStringLiteral("4711")},
            {"ip_catattr", QStringLiteral("12=1|34=567|89|=1|")},
            {"myname", QString()},
            {"accountmyname", QStringLiteral(" Anna ")},
            {"myphone", QStringLiteral("0664 1+2")},
            {"username", QStringLiteral("anna@x.at")},
            {"street", QString()},
            {"accountstreet", QStringLiteral("Ring 1")},
            {"postalcode", QStringLiteral("1010 Wien [12345]")},
            {"accountcountry", QStringLiteral("-141")}};
}

// ---- frame ----

void TestWillhaben::formBodyCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("delimiters") << "a+b c&d=e" << QByteArray("a%2Bb%20c%26d%3De");
    QTest::newRow("Latin-1 letters as bytes") << "Grüße" << QByteArray("Gr\xfc\xdf" "e");
    QTest::newRow("euro as reference") << "5€" << QByteArray("5%26%238364%3B");
    QTest::newRow("l with stroke as reference") << "ł" << QByteArray("%26%23322%3B");
    QTest::newRow("one reference per emoji") << QString::fromUtf8("\xF0\x9F\x98\x80") << QByteArray("%26%23128512%3B");
}

void TestWillhaben::formBodyCharacters()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, encoded);
    QCOMPARE(Api_Willhaben::latin1FormBody({{QStringLiteral("t"), text}}), "t=" + encoded);
}

void TestWillhaben::times_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("time");
    const QDateTime instant(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC);
    QTest::newRow("offset kept") << "2024-05-01T10:00:00+02:00" << instant.toLocalTime();
    QTest::newRow("fractions and zone letter") << "2024-05-01T08:00:00.250Z" << instant.addMSecs(250).toLocalTime();
    QTest::newRow("blank instead of T, no offset")
        << "2024-05-01 10:00:00" << QDateTime(QDate(2024, 5, 1), QTime(10, 0));
    QTest::newRow("missing") << "" << QDateTime();
    QTest::newRow("garbage") << "gestern" << QDateTime();
}

void TestWillhaben::times()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, time);
    const QDateTime parsed = Api_Willhaben::parseTime(text);
    QCOMPARE(parsed.isValid(), time.isValid());
    if (time.isValid()) {
        QCOMPARE(parsed, time);
        QCOMPARE(parsed.timeSpec(), Qt::LocalTime);
    }
}

void TestWillhaben::privateSignIn()
{
    const int account = m_db->insertSqlClean({{"platform", "willhaben.at"},
                                              {"username", "anna@x.at"},
                                              {"password", scrambled("pw")}},
                                             QStringLiteral("accounts"));
    const QString stored = m_db->selectOne(QStringLiteral("SELECT password FROM accounts WHERE id=?"), {account}).value();
    m_server->on("GET", "/wh/webapi/iad/user/me", StandInReply::json(R"({"id": 5, "uuid": "u-42"})"));
    Api_Willhaben client(QStringLiteral("anna@x.at"), stored, QString(), QString(), m_db.get());
    QString answer = QStringLiteral("old");
    bool commercial = true;
    QVERIFY(client.ValidateAccount(answer, commercial, true));
    QVERIFY(!commercial);
    QCOMPARE(answer, QString(R"({"id": 5, "uuid": "u-42"})"));
    QVERIFY(client.loggedIn);
    QCOMPARE(client.uuid, QString("u-42"));
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT token FROM accounts WHERE id=?"), {account}).value(), QString("u-42"));
    const RecordedRequest me = m_server->lastRequest();
    QCOMPARE(me.header("Referer"), m_server->url("/wh/iad/myprofile/myadverts").toUtf8());
    QCOMPARE(me.header("X-WH-Client"), QByteArray("iad-web@willhaben.at;responsive_web;server;1.0.0;desktop"));

    // a reply without uuid is a failed sign-in with a reason, and the token stays
    m_server->on("GET", "/wh/webapi/iad/user/me", StandInReply::json(R"({"id": 5})"));
    Api_Willhaben gone(QStringLiteral("anna@x.at"), stored, QString(), QString(), m_db.get());
    QVERIFY(!gone.ValidateAccount(answer, commercial, true));
    QCOMPARE(gone.GetLastErrorMessage(), QString("Die Anmeldung bei willhaben ist fehlgeschlagen"));
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT token FROM accounts WHERE id=?"), {account}).value(), QString("u-42"));
}

void TestWillhaben::businessSignIn_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("ok");
    QTest::newRow("administration page") << QByteArray("<td>Firmenadresse</td>") << true;
    QTest::newRow("other page") << QByteArray("<form>Login</form>") << false;
}

void TestWillhaben::businessSignIn()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, ok);
    m_server->on("GET", "/wh/iad/admin", page("abgemeldet"));
    m_server->on("POST", "/wh/iad/admin", page(answer));
    Api_Willhaben client(QStringLiteral("shop+1@x.at"), scrambled("p+w"), QStringLiteral("Laden GmbH"), QString(),
                         m_db.get());
    QString text;
    bool commercial = false;
    QCOMPARE(client.ValidateAccount(text, commercial, true), ok);
    QVERIFY(commercial); // also when the sign-in fails
    QVERIFY(!client.loggedIn);
    QCOMPARE(client.GetLastErrorMessage(), ok ? QString() : QString("Unbekannter Fehler"));

    const QList<RecordedRequest> requests = m_server->requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).query.queryItemValue("islogout"), QString("true"));
    const RecordedRequest form = requests.at(1);
    QCOMPARE(form.header("Content-Type"), QByteArray("application/x-www-form-urlencoded; charset=UTF-8"));
    QCOMPARE(form.header("Referer"), m_server->url("/wh/iad/admin").toUtf8());
    QCOMPARE(form.body, QByteArray("org_name=Laden%20GmbH&username=shop%2B1%40x.at&password=p%2Bw&userAction=logon&"
                                   "myfinnboxlogon=Einloggen&forcedlogon=yes&core_jsverify=yes&core_jstoken=yes"));
}

void TestWillhaben::foreignHostsRefused()
{
    Api_Willhaben *client = privateClient();
    // a page that sends the client elsewhere ends there
    m_server->on("GET", "/wh/moved", StandInReply::redirect("https://evil.example/steal"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("foreign host refused"));
    QVERIFY(client->downloadUrl(m_server->url("/wh/moved"), QString(), true).isEmpty());
    QCOMPARE(client->statusCode, 404);
    QCOMPARE(m_server->requestCount(), 1);

    // forms go to the marketplace only
    m_server->clearRequests();
    QVERIFY(client->httpget(QStringLiteral("https://evil.example/iad/admin"), QStringLiteral("password=x")).isEmpty());
    QCOMPARE(client->GetLastErrorMessage(), QString("willhaben hat auf eine fremde Adresse verwiesen: evil.example"));
    m_server->on("POST", "/wh/iad/admin", StandInReply::redirect("https://evil.example/iad/admin"));
    QVERIFY(client->httpget(m_server->url("/wh/iad/admin"), QStringLiteral("a=1")).isEmpty());
    QCOMPARE(m_server->requestCount(), 1);

    // a contact form whose target lies elsewhere is not posted
    m_server->on("GET", "/wh/ad", page(R"(<div class="contact-form-box"><form action="https://evil.example/send">
        <input type="hidden" name="a" value="1"/></form>)"));
    m_server->clearRequests();
    QVERIFY(!client->SendQuestion(QStringLiteral("Hallo"), m_server->url("/wh/ad")));
    QCOMPARE(client->GetLastErrorMessage(), QString("willhaben hat auf eine fremde Adresse verwiesen: evil.example"));
    QCOMPARE(m_server->requestCount(), 1);
}

// ---- ad actions and suggestions ----

void TestWillhaben::adActions_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<StandInReply>("reply");
    QTest::addColumn<bool>("ok");
    QTest::newRow("pause") << "pause" << StandInReply::json("{}") << true;
    QTest::newRow("pause refused") << "pause" << StandInReply::json("{}", 409) << false;
    QTest::newRow("resume") << "resume" << StandInReply::json("", 204) << true;
    QTest::newRow("resume fails on the server") << "resume" << StandInReply::json("{}", 500) << false;
    QTest::newRow("delete") << "delete" << StandInReply::json(R"({"failed":[]})") << true;
    QTest::newRow("delete names the ad among failures") << "delete" << StandInReply::json(R"({"failed":["a 1"]})")
                                                        << false;
}

void TestWillhaben::adActions()
{
    QFETCH(QString, action);
    QFETCH(StandInReply, reply);
    QFETCH(bool, ok);
    Api_Willhaben *client = privateClient();
    m_server->setFallback([reply](const RecordedRequest &) { return reply; });
    const QString id = QStringLiteral("a 1");
    if (!ok)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^willhaben ad action failed"));
    const bool result = action == QLatin1String("pause")    ? client->PauseAd(id)
                        : action == QLatin1String("resume") ? client->ResumeAd(id)
                                                            : client->DeleteAd(id);
    QCOMPARE(result, ok);
    QCOMPARE(client->GetLastErrorMessage().isEmpty(), ok);
    const RecordedRequest sent = m_server->lastRequest();
    QCOMPARE(sent.header("Referer"), m_server->url("/wh/iad/myprofile/myadverts").toUtf8());
    QVERIFY(sent.headers.contains("x-bbx-csrf-token"));
    QCOMPARE(sent.header("Content-Type"), QByteArray("application/json;charset=UTF-8"));
    if (action == QLatin1String("pause")) {
        QCOMPARE(sent.method, QByteArray("PUT"));
        QCOMPARE(sent.path, QString("/wh/webapi/iad/bap/deactivate/a 1"));
    } else if (action == QLatin1String("resume")) {
        QCOMPARE(sent.method, QByteArray("PUT"));
        QCOMPARE(sent.body, QByteArray(R"({"bulkChangeAdIds":["a 1"]})"));
    } else {
        QCOMPARE(sent.method, QByteArray("DELETE"));
        QCOMPARE(sent.path, QString("/wh/webapi/iad/bulkchange"));
        QCOMPARE(sent.body, QByteArray(R"({"bulkChangeAdIds": ["a 1"]})"));
    }
}

void TestWillhaben::businessSignsInBeforeEveryAction()
{
    m_server->on("POST", "/wh/iad/admin", page("Firmenadresse"));
    m_server->on("GET", "/wh/iad/admin", page(""));
    m_server->on("PUT", "/wh/webapi/iad/bulkchange/activate", StandInReply::json("{}"));
    Api_Willhaben client(QStringLiteral("shop@x.at"), scrambled("pw"), QStringLiteral("Laden"), QString(), m_db.get());
    QVERIFY(client.ResumeAd(QStringLiteral("1")));
    QVERIFY(client.ResumeAd(QStringLiteral("2")));
    QCOMPARE(m_server->requestsTo(QStringLiteral("/wh/iad/admin")).size(), 4);

    m_server->on("POST", "/wh/iad/admin", page("Login"));
    m_server->clearRequests();
    QVERIFY(!client.ResumeAd(QStringLiteral("3")));
    QCOMPARE(client.GetLastErrorMessage(), QString("Unbekannter Fehler"));
    QVERIFY(m_server->requestsTo(QStringLiteral("/wh/webapi/iad/bulkchange/activate")).isEmpty());
}

void TestWillhaben::categorySuggestions()
{
    m_server->on("GET", "/wh/iad/ajax/bapinput/category/suggestions", StandInReply::json(R"({"suggestions":[
        {"pathToLeafNode":false,"categoryPath":[{"name":"Haushalt","treeId":1}]},
        {"pathToLeafNode":true,"categoryPath":[{"name":"Haushalt","treeId":1},{"name":"M&ouml;bel","treeId":2},
                                               {"name":"Tische","treeId":3}]}]})"));
    Api_Willhaben *client = privateClient();
    const QList<CategoryMatchItem *> items = client->GetMatchCategories(QStringLiteral("Tisch & Stühle 50%"));
    const auto release = qScopeGuard([&items] { qDeleteAll(items); });
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first()->id, QString("3"));
    QCOMPARE(items.first()->path, QString("Haushalt - Möbel - Tische"));
    QVERIFY(items.first()->attributes.isEmpty());
    const RecordedRequest sent = m_server->lastRequest();
    QCOMPARE(sent.query.queryItemValue("title", QUrl::FullyDecoded), QString("Tisch & Stühle 50%"));
    QCOMPARE(sent.query.queryItemValue("productId"), QString("67"));

    m_server->on("GET", "/wh/iad/ajax/bapinput/category/suggestions", page("<html>"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^willhaben category suggestions unreadable"));
    QVERIFY(client->GetMatchCategories(QStringLiteral("x")).isEmpty());
}

// ---- messaging ----

void TestWillhaben::messagingReaders()
{
    const QByteArray conversations =
        R"({"userId":"u-1","_embedded":{"conversations":[{"conversationId":"c1","partnerName":"Bea"}]}})";
    const QByteArray messages = R"({"_embedded":{"messages":[{"text":"Hallo","outgoing":false}]}})";
    m_server->on("GET", "/wh/webapi/mcp/api/hal/u-1/conversations/", StandInReply::json(conversations));
    m_server->on("GET", "/wh/webapi/mcp/api/hal/u-1/conversations/c1/messages", StandInReply::json(messages));
    m_server->on("GET", "/wh/webapi/mcp/api/hal/u-1/attachments/access/url", StandInReply::json(R"({"url":"https://x/p"})"));
    m_server->on("GET", "/wh/webapi/atdetail/v1/messaging/ad_list/u-1", StandInReply::json(R"({"image" : "i"})"));
    m_server->on("GET", "/wh/webapi/mcp/api/hal/u-1/attachments/credentials",
                 StandInReply::json(R"({"x-mc-h":"h1","AccessKeyId":"k1","jwt":"j1","upload_url":"https://up/x"})"));
    Api_Willhaben *client = privateClient();

    QCOMPARE(client->GetConversations(), QString::fromUtf8(conversations));
    RecordedRequest sent = m_server->lastRequest();
    QCOMPARE(sent.query.queryItemValue("size"), QString("12"));
    QCOMPARE(sent.query.queryItemValue("presenceStatus"), QString("true"));
    QVERIFY(qAbs(sent.query.queryItemValue("ts").toLongLong() - QDateTime::currentSecsSinceEpoch()) < 5);
    QCOMPARE(sent.header("Referer"), m_server->url("/wh/iad/myprofile/chat").toUtf8());

    QCOMPARE(client->GetConversationText(QStringLiteral("c1")), QString::fromUtf8(messages));
    sent = m_server->lastRequest();
    QCOMPARE(sent.query.queryItemValue("order"), QString("asc"));
    QCOMPARE(sent.header("Referer"), m_server->url("/wh/iad/myprofile/chat/id/c1").toUtf8());

    QCOMPARE(client->GetAttachment(QStringLiteral("a/b c&d.jpg"), QStringLiteral("c1")), QString(R"({"url":"https://x/p"})"));
    QCOMPARE(m_server->lastRequest().query.queryItemValue("objectPath", QUrl::FullyDecoded), QString("a/b c&d.jpg"));
    QCOMPARE(client->GetAdShort(QStringLiteral("99")), QString(R"({"image" : "i"})"));
    QCOMPARE(m_server->lastRequest().query.queryItemValue("ids"), QString("99"));

    QString xmcH, key, jwt;
    QCOMPARE(client->GetCredentForUpload(xmcH, key, jwt, QStringLiteral("https://ref")), QString("https://up/x"));
    QCOMPARE(QStringList({xmcH, key, jwt}), QStringList({"h1", "k1", "j1"}));

    // a failed read answers nothing and says why
    m_server->on("GET", "/wh/webapi/mcp/api/hal/u-1/conversations/", StandInReply::json("{}", 503));
    QVERIFY(client->GetConversations().isEmpty());
    QVERIFY(client->GetLastErrorMessage().startsWith("Die Anfrage an willhaben ist fehlgeschlagen: "));
}

void TestWillhaben::replies_data()
{
    QTest::addColumn<QString>("clientMessageId");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("ok");
    QTest::newRow("created") << "" << 201 << true;
    QTest::newRow("ok with an error text in the body") << "m-1" << 200 << true;
    QTest::newRow("no content") << "" << 204 << true;
    QTest::newRow("refused") << "" << 400 << false;
}

void TestWillhaben::replies()
{
    QFETCH(QString, clientMessageId);
    QFETCH(int, status);
    QFETCH(bool, ok);
    m_server->on("POST", "/wh/webapi/mcp/api/hal/u-1/conversations/c1/messages",
                 StandInReply::json(status == 204 ? QByteArray() : QByteArray(R"({"error":"later"})"), status));
    Api_Willhaben *client = privateClient();
    if (!ok) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^willhaben network fail"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^willhaben message could not be sent"));
    }
    QCOMPARE(client->ResponseToMessage(clientMessageId, QStringLiteral("c1"), QStringLiteral("Ja, \"gern\""), {}), ok);
    QCOMPARE(client->GetLastErrorMessage(), ok ? QString() : QString("Die Nachricht kann im Moment nicht gesendet werden"));
    const RecordedRequest sent = m_server->lastRequest();
    QCOMPARE(sent.header("Referer"), m_server->url("/wh/iad/myprofile/chat/id/c1").toUtf8());
    QJsonObject expected{{"attachments", QJsonArray()}, {"text", "Ja, \"gern\""}, {"type", "ApiTextMessage"}};
    if (!clientMessageId.isEmpty())
        expected.insert("clientMessageId", clientMessageId);
    QCOMPARE(sent.body, QJsonDocument(expected).toJson(QJsonDocument::Indented));
}

void TestWillhaben::conversationDeletion()
{
    // pictures are refused before anything is sent, also those judged fit for another marketplace
    Api_Willhaben *client = privateClient();
    const QString picture = m_dir->dataPath() + QStringLiteral("p.png");
    QVERIFY(QImage(4, 4, QImage::Format_RGB32).save(picture));
    QVERIFY(!client->ResponseToMessage(QString(), QStringLiteral("c1"), QStringLiteral("x"),
                                       ReplyPictures::check({picture}, QStringLiteral("eBay Kleinanzeigen"))));
    QCOMPARE(client->GetLastErrorMessage(),
             QString("willhaben nimmt in Antworten keine Bilder an, die Nachricht wurde nicht gesendet"));
    QCOMPARE(m_server->requestCount(), 0);

    m_server->on("DELETE", "/msg/messaging-proxy/v1//api/hal/u-1/conversations/c1", StandInReply::json("", 204));
    QVERIFY(client->DeleteConversation(QStringLiteral("c1")));
    QCOMPARE(m_server->lastRequest().header("Referer"), m_server->url("/wh/iad/myprofile/chat/id/c1").toUtf8());

    // already gone on the marketplace: a failure that still says why
    m_server->on("DELETE", "/msg/messaging-proxy/v1//api/hal/u-1/conversations/c1", StandInReply::json("", 404));
    QVERIFY(!client->DeleteConversation(QStringLiteral("c1")));
    QVERIFY(client->GetLastErrorMessage().startsWith("Die Anfrage an willhaben ist fehlgeschlagen: "));
}

// ---- publishing ----

void TestWillhaben::publishingWalksTheFlow_data()
{
    QTest::addColumn<bool>("delivery");
    QTest::newRow("with delivery page") << true;
    QTest::newRow("without delivery page") << false;
}

void TestWillhaben::publishingWalksTheFlow()
{
    QFETCH(bool, delivery);
    QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2")).setValue("willhaben/diagnosticDumps", true);
    Flow flow;
    flow.delivery = delivery;
    m_server->setFallback([flow](const RecordedRequest &request) { return flow.answer(request); });
    QMap<QString, QVariant> ad = row();
    ad.insert("image", addPicture("wide.jpg", twoColourImage(2000, 1000)));
    ad.insert("image3", QStringLiteral("gone.jpg"));
    Api_Willhaben *client = privateClient();
    QVERIFY2(client->AddOrUpdateItem(ad), qPrintable(client->GetLastErrorMessage()));
    QCOMPARE(client->postedAdId, QString("777"));
    QVERIFY(client->GetLastErrorMessage().isEmpty());

    QStringList steps;
    for (const RecordedRequest &request : m_server->requests()) {
        const QString execution = request.query.queryItemValue("execution");
        steps << QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path.section('/', -1)
                     + (execution.isEmpty() ? QString() : QLatin1Char(' ') + execution);
    }
    QStringList expected{"GET marktplatz", "POST bap e3s1", "GET bap e3s2", "POST uploadimage", "POST bap e3s2",
                         "GET bap e3s3"};
    if (delivery)
        expected << "POST bap e3s3" << "GET bap e3s4" << "POST bap e3s4" << "GET bap e3s5" << "POST bap e3s5";
    else
        expected << "POST bap e3s3" << "GET bap e3s4" << "POST bap e3s4";
    QCOMPARE(steps, expected);

    const QList<RecordedRequest> requests = m_server->requests();
    const RecordedRequest baseData = requests.at(1);
    QCOMPARE(baseData.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(baseData.header("Accept"), QByteArray("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"));
    const QList<QPair<QString, QString>> fields = formFields(baseData.body);
    QStringList names;
    for (const auto &pair : fields)
        names << pair.first;
    QCOMPARE(names, (QStringList{"price", "heading", "description", "categoryTreeId", "treeAttributeIds",
                                 "contactFullName", "contactPhone", "contactPhone2", "showPhoneNumberInAd",
                                 "contactEmail", "adAddressBean.address1", "adAddressBean.countryId",
                                 "adAddressBean.addressPostcode", "adAddressBean.locationId", "address2",
                                 "showPointOfSale", "_showPointOfSale", "suggestionsCount", "suggestionTreeId",
                                 "position", "_eventId_proceed"}));
    QCOMPARE(field(baseData.body, "heading"), QString("TischmitStühlen"));
    QCOMPARE(field(baseData.body, "description"),
             QString("Zeile 1<br>f&uuml;r Rot 5&euro; aus &#321;ód&#378;\r<br>\r<br>Gru&szlig;"));
    QCOMPARE(field(baseData.body, "treeAttributeIds"), QString("12,567,1"));
    QCOMPARE(field(baseData.body, "contactFullName"), QString("Anna"));
    QCOMPARE(field(baseData.body, "contactPhone"), QString("0664 1+2"));
    QCOMPARE(field(baseData.body, "adAddressBean.address1"), QString("Ring 1"));
    QCOMPARE(field(baseData.body, "adAddressBean.addressPostcode"), QString("1010 Wien"));
    QCOMPARE(field(baseData.body, "adAddressBean.locationId"), QString("12345"));
    QVERIFY(m_server->requestsTo("/maker/adverdo_v2/v2_getwillhaben_zip.php").isEmpty());

    // the picture travels at the width limit, laid on white, in the marketplace's form
    const QList<MultipartPart> parts = multipartParts(requests.at(3));
    QCOMPARE(requests.at(3).query.queryItemValue("adId"), QString("777"));
    QCOMPARE(requests.at(3).query.queryItemValue("verticalId"), QString("5"));
    QCOMPARE(requests.at(3).header("Content-Type"), QByteArray("multipart/form-data; boundary=Boundary+4DA39D755048D91B"));
    QCOMPARE(parts.size(), 5);
    QCOMPARE(parts.at(0).body, QByteArray("true"));
    QCOMPARE(parts.at(1).body, QByteArray("uploadImage"));
    QCOMPARE(parts.at(4).fileName(), QString::fromUtf8(parts.at(2).body));
    QCOMPARE(QImage::fromData(parts.at(4).body).size(), QSize(1024, 512));

    const RecordedRequest extras = requests.at(delivery ? 8 : 6);
    QCOMPARE(extras.body, QByteArray("_upsellingProductGroups%5B0%5D.selected=on&productId=3&_eventId_proceed="));
    QCOMPARE(extras.header("Content-Type"), QByteArray("application/x-www-form-urlencoded; charset=UTF-8"));
    if (delivery)
        QCOMPARE(requests.at(6).body, QByteArray("currentDeliveryOption=unselected&currentDeliveryCarrier=unselected&"
                                                 "deliveryOption=optout&deliveryOptionOptout=on&deliveryCarrier="
                                                 "unselected&_eventId_proceed="));
    QCOMPARE(requests.last().body, QByteArray("_eventId_payAndPublish="));

    // the step dumps hold no session cookie
    QFile dump(m_db->getCurrentLogDir() + "willhaben_step_1_after_post.html");
    QVERIFY(dump.open(QIODevice::ReadOnly));
    const QByteArray dumped = dump.readAll();
    QVERIFY(dumped.contains("Location: /iad/adinput/bap?execution=e3s2"));
    QVERIFY(!dumped.contains("geheim"));
    QVERIFY(QFile::exists(m_db->getCurrentLogDir() + "willhaben_step_4_after.html"));
}

void TestWillhaben::publishingFailures_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("error");
    QTest::newRow("no execution key") << "nokey"
                                      << "willhaben scheint Änderungen vorgenommen zu haben, bitte Adverdo Support "
                                         "kontaktieren und prüfen lassen";
    QTest::newRow("refused base data with error list") << "refused" << "Titel fehlt Preis";
    QTest::newRow("refused base data without list") << "refusedbare"
                                                    << "Beim Übermitteln der Grunddaten ist ein Fehler aufgetreten";
    QTest::newRow("accepted elsewhere") << "foreign" << "willhaben hat auf eine fremde Adresse verwiesen: evil.example";
    QTest::newRow("no thumbnail address") << "nothumb" << "Das Bild wide.jpg konnte nicht hochgeladen werden";
    QTest::newRow("publish without error=false") << "unpublished" << "Unbekannter Fehler beim Inserieren";
}

void TestWillhaben::publishingFailures()
{
    QFETCH(QString, change);
    QFETCH(QString, error);
    Flow flow;
    if (change == QLatin1String("refused") || change == QLatin1String("refusedbare")) {
        flow.baseDataLocation = "/iad/adinput/refused";
        flow.refusalPage = change == QLatin1String("refused")
            ? "<div class=\"error-message\"><ul><li><b>Titel</b> fehlt</li><li>Preis</li></ul></div>"
            : "<p>Fehler</p>";
    } else if (change == QLatin1String("foreign")) {
        flow.baseDataLocation = "https://evil.example/iad/adinput/bap?execution=e3s2";
    } else if (change == QLatin1String("unpublished")) {
        flow.publishLocation = "/iad/adinput/done?error=true";
    }
    m_server->setFallback([flow, change](const RecordedRequest &request) {
        if (change == QLatin1String("nokey") && request.path.endsWith("marktplatz"))
            return page("<html>neu</html>");
        if (change == QLatin1String("nothumb") && request.path.endsWith("uploadimage"))
            return StandInReply::json(R"({"ok":true})");
        return flow.answer(request);
    });
    QMap<QString, QVariant> ad = row();
    ad.insert("image", addPicture("wide.jpg", twoColourImage(300, 200)));
    Api_Willhaben *client = privateClient();
    QVERIFY(!client->AddOrUpdateItem(ad));
    QCOMPARE(client->GetLastErrorMessage(), error);
    QVERIFY(client->postedAdId.isEmpty());
    // no dumps without the diagnostics setting
    QVERIFY(!QFile::exists(m_db->getCurrentLogDir() + "willhaben_step_1_after_post.html"));
}

// ---- update ----

void TestWillhaben::updateForm()
{
    m_server->on("POST", "/wh/iad/adinput/bap/editText", StandInReply::redirect("/iad/adinput/edit?execution=u1s1"));
    m_server->on("GET", "/wh/iad/adinput/edit", page("<form>"));
    m_server->on("POST", "/wh/iad/adinput/edit", StandInReply::redirect("/iad/myprofile/myadverts?saved=1"));
    m_server->on("GET", "/wh/iad/myprofile/myadverts", page("<h1>Meine Anzeigen</h1>"));
    m_server->on("GET", "/maker/adverdo_v2/v2_getwillhaben_zip.php", StandInReply::text("900=Wien||901=Wien 2"));
    QMap<QString, QVariant> ad = row(QStringLiteral("55"));
    ad.insert("postalcode", QStringLiteral("   "));
    ad.insert("accountpostalcode", QStringLiteral("1010"));
    ad.insert("desc", QStringLiteral("<P>Absatz\nzwei</P>"));
    Api_Willhaben *client = privateClient();
    QVERIFY2(client->AddOrUpdateItem(ad), qPrintable(client->GetLastErrorMessage()));
    QCOMPARE(client->postedAdId, QString("55"));

    const RecordedRequest opening = m_server->requestsTo("/wh/iad/adinput/bap/editText").first();
    QCOMPARE(opening.body, QByteArray("adId=55"));
    QCOMPARE(opening.header("Referer"), m_server->url("/wh/iad/myprofile/editad?adId=55&page=1").toUtf8());
    const RecordedRequest lookup = m_server->requestsTo("/maker/adverdo_v2/v2_getwillhaben_zip.php").first();
    QCOMPARE(lookup.query.queryItemValue("country"), QString("-141"));
    QCOMPARE(lookup.query.queryItemValue("zip"), QString("1010"));
    const RecordedRequest form = m_server->requestsTo("/wh/iad/adinput/edit").at(1);
    QCOMPARE(form.method, QByteArray("POST"));
    QCOMPARE(form.header("Referer"), m_server->url("/wh/iad/adinput/edit?execution=u1s1").toUtf8());
    QCOMPARE(field(form.body, "adAddressBean.locationId"), QString("900"));
    QCOMPARE(field(form.body, "adAddressBean.addressPostcode"), QString("1010"));
    QCOMPARE(field(form.body, "description"), QString("<P>Absatz\nzwei</P>\r\n\r\nGru&szlig;")); // no <br> added
    QCOMPARE(field(form.body, "price"), QString("120"));
    QCOMPARE(field(form.body, "suggestionTreeId"), QString("4711"));
}

void TestWillhaben::updateVerdict_data()
{
    QTest::addColumn<StandInReply>("opening");
    QTest::addColumn<StandInReply>("posted");
    QTest::addColumn<QByteArray>("landing");
    QTest::addColumn<QString>("error");
    const StandInReply open = StandInReply::redirect("/iad/adinput/edit?execution=u1s1");
    const StandInReply saved = StandInReply::redirect("/iad/landing");
    QTest::newRow("opening fails") << StandInReply::text("", 500) << saved << QByteArray()
                                   << "Login nicht möglich: ";
    QTest::newRow("opening without form address") << StandInReply::text("") << saved << QByteArray()
                                                  << "Unbekannter Fehler";
    QTest::newRow("form address elsewhere") << StandInReply::redirect("https://evil.example/edit") << saved
                                            << QByteArray() << "willhaben hat auf eine fremde Adresse verwiesen: evil.example";
    QTest::newRow("form shown again") << open << page("<form>") << QByteArray() << "Unbekannter Fehler";
    QTest::newRow("error status beside a location") << open << StandInReply::redirect("/iad/landing", 500)
                                                    << QByteArray("ok") << "Unbekannter Fehler";
    QTest::newRow("landing page lists errors")
        << open << saved << QByteArray("<ul class=\"error-message\"><li>Titel fehlt</li></ul>") << "Titel fehlt";
    QTest::newRow("saved") << open << saved << QByteArray("<h1>Gespeichert</h1>") << "";
}

void TestWillhaben::updateVerdict()
{
    QFETCH(StandInReply, opening);
    QFETCH(StandInReply, posted);
    QFETCH(QByteArray, landing);
    QFETCH(QString, error);
    m_server->on("POST", "/wh/iad/adinput/bap/editText", opening);
    m_server->on("GET", "/wh/iad/adinput/edit", page("<form>"));
    m_server->on("POST", "/wh/iad/adinput/edit", posted);
    m_server->on("GET", "/wh/iad/landing", page(landing));
    Api_Willhaben *client = privateClient();
    QCOMPARE(client->AddOrUpdateItem(row(QStringLiteral("55"))), error.isEmpty());
    if (error.isEmpty())
        QVERIFY(client->GetLastErrorMessage().isEmpty());
    else
        QVERIFY2(client->GetLastErrorMessage().startsWith(error), qPrintable(client->GetLastErrorMessage()));
}

// ---- uploads ----

void TestWillhaben::pictureUploads()
{
    QImage clear(60, 40, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    const QString wide = addPicture("wide.jpg", twoColourImage(1025, 600));
    const QString exact = addPicture("exact.jpg", twoColourImage(1024, 3000));
    const QString seeThrough = addPicture("clear.png", clear, "PNG");
    const QString turned = QStringLiteral("turned.jpg");
    QFile turnedFile(m_db->getCurrentAdImageDir() + turned);
    QVERIFY(turnedFile.open(QIODevice::WriteOnly));
    turnedFile.write(withApp1(encode(twoColourImage(40, 20), "JPEG"), orientationBlock(6)));
    turnedFile.close();
    m_server->on("POST", "/wh/iad/uploadimage", StandInReply::json(R"({"thumbnailUrl":"t"})"));
    Api_Willhaben *client = privateClient();

    QVERIFY(client->UploadImages(QStringLiteral("9"), {}));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Image .*gone.jpg.* not found"));
    QVERIFY(client->UploadImages(QStringLiteral("9"), {QStringLiteral("gone.jpg")}));
    QCOMPARE(m_server->requestCount(), 0);

    QVERIFY(client->UploadImages(QStringLiteral("9"), {QStringLiteral("C:\\Bilder\\") + wide, exact, seeThrough, turned}));
    QList<QImage> sent;
    for (const RecordedRequest &request : m_server->requests())
        sent << QImage::fromData(multipartParts(request).at(4).body);
    QCOMPARE(sent.size(), 4);
    QCOMPARE(sent.at(0).width(), 1024); // one pixel too wide, sent at the limit
    QCOMPARE(sent.at(1).size(), QSize(1024, 3000));
    QVERIFY(qRed(sent.at(2).pixel(30, 20)) > 250 && qBlue(sent.at(2).pixel(30, 20)) > 250); // white, not black
    QCOMPARE(sent.at(3).size(), QSize(20, 40));

    // the second of three fails: named as listed, the third is not tried
    m_server->clearRequests();
    m_server->on("POST", "/wh/iad/uploadimage", StandInReply::json(R"({"thumbnailUrl":"t"})"));
    m_server->enqueue("POST", "/wh/iad/uploadimage", StandInReply::json(R"({"thumbnailUrl":"t"})"));
    m_server->enqueue("POST", "/wh/iad/uploadimage", StandInReply::json(R"({"error":"x"})"));
    QVERIFY(!client->UploadImages(QStringLiteral("9"), {wide, QStringLiteral("C:\\x\\") + exact, seeThrough}));
    QCOMPARE(client->GetLastErrorMessage(), QString("Das Bild C:\\x\\exact.jpg konnte nicht hochgeladen werden"));
    QCOMPARE(m_server->requestCount(), 2);
}

void TestWillhaben::attachmentUpload()
{
    const QString path = m_db->getCurrentAdImageDir() + addPicture("att.jpg", twoColourImage(50, 50));
    m_server->on("OPTIONS", "/upload", StandInReply::text("", 403));
    m_server->on("POST", "/upload", StandInReply::json("{}", 201));
    Api_Willhaben *client = privateClient();
    QVERIFY(client->UploadAttachment(m_server->url("/upload"), "h", "k", "j", path, QStringLiteral("https://ref")));
    const QList<RecordedRequest> requests = m_server->requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).method, QByteArray("OPTIONS"));
    QCOMPARE(requests.at(0).header("Access-Control-Request-Method"), QByteArray("POST"));
    QCOMPARE(requests.at(1).header("Origin"), m_server->baseUrl().toEncoded());
    QStringList names;
    for (const MultipartPart &part : multipartParts(requests.at(1)))
        names << part.name();
    QCOMPARE(names, (QStringList{"x-mc-h", "AccessKeyId", "jwt", "Content-Type", "file"}));
    QCOMPARE(multipartParts(requests.at(1)).last().fileName(), QString("blob"));

    m_server->on("POST", "/upload", StandInReply::json("", 204));
    QVERIFY(!client->UploadAttachment(m_server->url("/upload"), "h", "k", "j", path, QString()));
    QVERIFY(client->GetLastErrorMessage().startsWith("Das Bild "));
}

// ---- own ads ----

namespace {
// An ad of the list: state, views and price by its number.
QJsonObject listAd(int n)
{
    const int state = n == 0 ? 50 : n == 1 ? 51 : n == 2 ? 10 : n == 3 ? 60 : n == 4 ? 80 : n == 5 ? 40 : 50;
    QJsonObject ad{{"id", QString::number(n)},
                   {"advertStatus", QJsonObject{{"statusId", state}}},
                   {"description", QStringLiteral("Ad &amp; %1").arg(n)},
                   {"startDate", "2024-05-01T10:00:00.5+02:00"},
                   {"attributes",
                    QJsonObject{{"attribute", QJsonArray{QJsonObject{{"name", "PAGEVIEWS"}, {"values", QJsonArray{"3", "4"}}},
                                                         QJsonObject{{"name", "PRICE"},
                                                                     {"values", QJsonArray{n == 5 ? "12,5" : "99"}}},
                                                         QJsonObject{{"name", "SEEN_BY_USER_FOLDER_MEMBERS"},
                                                                     {"values", QJsonArray{"2"}}}}}}},
                   {"advertImageList",
                    QJsonObject{{"advertImage", QJsonArray{QJsonObject{{"referenceImageUrl", "https://img/1.jpg"}}}}}}};
    if (n != 0)
        ad.insert("endDate", "2024-06-01T10:00:00+02:00");
    return ad;
}

StandInReply adListPage(const RecordedRequest &request)
{
    const int pageNumber = request.query.queryItemValue("page").toInt();
    QJsonArray estate;
    QJsonArray bap;
    for (int n = (pageNumber - 1) * 50; n < qMin(pageNumber * 50, 120); ++n)
        (n % 2 ? estate : bap).append(listAd(n));
    const QJsonObject list{{"totalNumberOfAdvertDetails", 120},
                           {"verticalList", QJsonArray{QJsonObject{{"advertDetails", estate}},
                                                       QJsonObject{{"advertDetails", bap}}}}};
    return StandInReply::json(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

const QByteArray kFullAd = R"({"description":"Tisch &amp; Stuhl","categoryTreeId":123,
  "attributes":{"attribute":[{"name":"DESCRIPTION","values":["Langer Text"]}]},
  "advertImageList":{"advertImage":[{"referenceImageUrl":"https://img/1.jpg"},{"referenceImageUrl":"https://img/2.jpg"}]},
  "widgets":[{"type":"CATEGORIES","contextLinkList":[{"uri":"https://x/?ATTRIBUTE_TREE=455"},{"uri":"https://x/?ATTRIBUTE_TREE=456"}]}],
  "attributeInformation":[{"treeAttributeElement":{"label":"Zustand"},"values":[{"label":"Neu","treeId":7}]},
                          {"treeAttributeElement":{"label":"Übergabe"},"values":[{"label":"Versand","treeId":1},{"label":"Selbstabholung","treeId":2}]}]})";
} // namespace

void TestWillhaben::ownAdsInPages()
{
    m_server->setFallback([](const RecordedRequest &request) {
        if (request.path.endsWith("showpagedadsfromuser"))
            return adListPage(request);
        if (request.path == QLatin1String("/wh/webapi/iad/atverz/0"))
            return StandInReply::json(kFullAd);
        return StandInReply::text("", 404); // the full ad of 5 cannot be read
    });
    QStringList known;
    for (int n = 4; n < 120; ++n) {
        if (n != 5)
            known << QString::number(n);
    }
    Api_Willhaben *client = privateClient();
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("can't read ad details for"));
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("can't read ad details for"));
    const QList<ListedAd> ads = client->GetMyAds(known);
    QVERIFY(client->GetLastErrorMessage().isEmpty());

    QList<int> pages;
    for (const RecordedRequest &request : m_server->requests()) {
        if (request.path.endsWith("showpagedadsfromuser"))
            pages << request.query.queryItemValue("page").toInt();
    }
    QCOMPARE(pages, (QList<int>{1, 2, 3}));
    QCOMPARE(ads.size(), 118); // state 10 never, state 60 only when known
    QMap<QString, ListedAd> byId;
    for (const ListedAd &ad : ads)
        byId.insert(ad.id, ad);
    QVERIFY(!byId.contains("2") && !byId.contains("3"));
    QCOMPARE(byId.value("0").state.value(), ListedState::Active);
    QCOMPARE(byId.value("1").state.value(), ListedState::Paused);
    QCOMPARE(byId.value("4").state.value(), ListedState::Ended);
    QCOMPARE(byId.value("5").state.value(), ListedState::Ended);

    // a known ad keeps the list's data
    const ListedAd known7 = byId.value("7");
    QCOMPARE(known7.title.value(), QString("Ad &amp; 7"));
    QCOMPARE(known7.views.value(), 7);
    QCOMPARE(known7.watchers.value(), 2);
    QCOMPARE(known7.priceCents.value(), 9900);
    const QDateTime start(QDate(2024, 5, 1), QTime(8, 0, 0, 500), Qt::UTC);
    QCOMPARE(known7.start.value(), start.toLocalTime());
    QCOMPARE(known7.end.value(), QDateTime(QDate(2024, 6, 1), QTime(8, 0), Qt::UTC).toLocalTime());
    QVERIFY(known7.description.isEmpty() && known7.category.isEmpty());

    // an unknown ad is read in full; without an end it runs 45 days
    const ListedAd fresh = byId.value("0");
    QCOMPARE(fresh.title.value(), QString("Tisch & Stuhl"));
    QCOMPARE(fresh.description, QString("Langer Text"));
    QCOMPARE(fresh.category, QString("456"));
    QCOMPARE(fresh.attributes, QString("Zustand=7|2536=1|2537=1"));
    QCOMPARE(fresh.pictures, (QStringList{"https://img/1.jpg", "https://img/2.jpg"}));
    QCOMPARE(fresh.end.value(), fresh.start.value().addDays(45));
    const RecordedRequest fullAd = m_server->requestsTo("/wh/webapi/iad/atverz/0").first();
    QCOMPARE(fullAd.header("Referer"), m_server->url("/wh/webapi/myatz/atverz/showpagedadsfromuser?page=2&rows=50"
                                                     "&vertical=estate&vertical=motor&vertical=bap")
                                           .toUtf8());
    // a full ad that cannot be read leaves the list's data; a price with cents is read as it says
    QCOMPARE(byId.value("5").title.value(), QString("Ad &amp; 5"));
    QCOMPARE(byId.value("5").priceCents.value(), 1250);
}

void TestWillhaben::ownAdsUnreadablePage()
{
    m_server->setFallback([](const RecordedRequest &request) {
        if (request.query.queryItemValue("page") == QLatin1String("2"))
            return StandInReply::text("<html>Wartung</html>");
        return adListPage(request);
    });
    QStringList known;
    for (int n = 0; n < 120; ++n)
        known << QString::number(n);
    Api_Willhaben *client = privateClient();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^willhaben ad list unreadable"));
    const QList<ListedAd> ads = client->GetMyAds(known);
    QCOMPARE(client->GetLastErrorMessage(), QString("Die Rückgabe konnte nicht gelesen werden"));
    QCOMPARE(ads.size(), 49); // page 1 without its state-10 ad
}

void TestWillhaben::ownAdsEndlessListEnds_data()
{
    QTest::addColumn<QString>("later"); // what every page holds
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("cutShort");
    // A million adverts promised: the same page again, the same advert in another guise, or an
    // empty page ends the walk as incomplete.
    QTest::newRow("the same page for every number") << "same" << 2 << true;
    QTest::newRow("the same advert, each time with another title") << "retitled" << 2 << true;
    QTest::newRow("empty pages") << "empty" << 1 << true;
}

void TestWillhaben::ownAdsEndlessListEnds()
{
    QFETCH(QString, later);
    QFETCH(int, requests);
    QFETCH(bool, cutShort);
    m_server->setFallback([later](const RecordedRequest &request) {
        QJsonObject advert = listAd(1);
        if (later == QLatin1String("retitled"))
            advert.insert("description", "Ad " + request.query.queryItemValue("page"));
        const QJsonArray adverts = later == QLatin1String("empty") ? QJsonArray() : QJsonArray{advert};
        const QJsonObject list{{"totalNumberOfAdvertDetails", 1000000},
                               {"verticalList", QJsonArray{QJsonObject{{"advertDetails", adverts}}}}};
        return StandInReply::json(QJsonDocument(list).toJson(QJsonDocument::Compact));
    });
    Api_Willhaben *client = privateClient();
    const QList<ListedAd> ads = client->GetMyAds({QStringLiteral("1")});
    int listRequests = 0;
    for (const RecordedRequest &request : m_server->requests())
        listRequests += request.path.endsWith("showpagedadsfromuser") ? 1 : 0;
    QCOMPARE(listRequests, requests);
    QCOMPARE(client->GetLastErrorMessage().contains(QLatin1String("abgebrochen")), cutShort);
    QCOMPARE(client->listCutShort, cutShort);
}

QTEST_GUILESS_MAIN(TestWillhaben)
#include "testwillhaben.moc"
