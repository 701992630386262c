#include "ekclienttestkit.h"
#include "exiffixtures.h"
#include "common/statics.h"
#include "marketplaces/categorymatchitem.h"
#include "storage/platformid.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSqlDatabase>
#include <QTcpServer>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {
const QString kUser = QStringLiteral("seller@example.de");
const QString kPlain = QStringLiteral("geheim+1");

QByteArray sha1Base64(const QString &text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toBase64();
}

void writeImage(const QString &path, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::green);
    QVERIFY(image.save(path, "PNG"));
}
} // namespace

class TestEkClient : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void relayRequestCarriesCredentials();
    void plainPasswordOnlyOverHttpsOrLoopback_data();
    void plainPasswordOnlyOverHttpsOrLoopback();
    void actionAnswers_data();
    void actionAnswers();
    void actionPaths_data();
    void actionPaths();
    void hangingRelayEndsWithFailure_data();
    void hangingRelayEndsWithFailure();
    void ownDatabaseOnlyWhenNoneGiven();

    void validateAccount_data();
    void validateAccount();
    void extendAdGivesNewEnd();
    void userProfileThroughAppInterface();
    void userProfileWithoutAnswer();
    void appCredentialIsASetting();
    void userInfosFromAdPage();
    void userDetailInfosFromInventoryPage();
    void zipCitys();

    void categoriesNeedLocalizedName();
    void metaDataPassedThrough();
    void matchCategories();

    void conversationsPageCountsFromZero();
    void conversationTextDownloadsAttachments();
    void conversationTextWithoutId();
    void attachmentFileNames_data();
    void attachmentFileNames();
    void fetchAttachmentBytes();
    void responseWithoutPictures();
    void responseScalesPictures();
    void responseWithMissingPictureSendsNothing();
    void blockUserForm_data();
    void blockUserForm();
    void sendQuestionForm();

    void statsBatches_data();
    void statsBatches();
    void statsAnswers();
    void statsFailedBatchSkipped();
    void myAdsAndDetails();

private:
    std::unique_ptr<EkTestClient> makeClient(const QString &user = kUser, const QString &plain = kPlain);

    StandInServer m_server;
    std::unique_ptr<EkTestEnvironment> m_env;
    Dbfunc *m_db = nullptr;
    TestDataDir *m_dir = nullptr;
};

void TestEkClient::init()
{
    m_env = std::make_unique<EkTestEnvironment>(m_server);
    m_db = m_env->db.get();
    m_dir = &m_env->dir;
}

void TestEkClient::cleanup()
{
    m_env.reset();
}

std::unique_ptr<EkTestClient> TestEkClient::makeClient(const QString &user, const QString &plain)
{
    return m_env->client(user, plain);
}

void TestEkClient::relayRequestCarriesCredentials()
{
    m_server.on("GET", "/relay/ad_pause.php", StandInReply::text("OK"));
    // Line breaks and blanks around stored credentials are not part of them.
    auto client = makeClient(QStringLiteral(" ") + kUser + QStringLiteral("\r\n"), kPlain + QStringLiteral(" \r\n"));
    QVERIFY(client->PauseAd(QStringLiteral("2001")));
    QVERIFY(client->GetLastErrorMessage().isEmpty());
    QCOMPARE(client->lastStatusCode, 200);

    const RecordedRequest request = m_server.lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, QString("/relay/ad_pause.php"));
    QCOMPARE(request.query.queryItemValue("id"), QString("2001"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(request.header("User-Agent"), QByteArray("Adverdo 2.1.046"));
    QCOMPARE(request.header("Accept-Language"), QByteArray("de-DE;q=1, en-GB;q=0.9"));
    QCOMPARE(request.header("Accept-Encoding"), QByteArray("gzip, deflate"));
    QCOMPARE(request.header("Accept"), QByteArray("*/*"));
    QCOMPARE(request.header("TOKEN"), QByteArray("tok-1"));
    QCOMPARE(request.header("USERNAME"), kUser.toLatin1());
    QCOMPARE(request.header("PASSWORD"), sha1Base64(kPlain));
    QCOMPARE(request.header("PASSWORD2"), kPlain.toLatin1());
}

void TestEkClient::plainPasswordOnlyOverHttpsOrLoopback_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("carried");
    QTest::newRow("https relay") << "https://relay.example.org/x.php" << true;
    QTest::newRow("plain http elsewhere") << "http://relay.example.org/x.php" << false;
    QTest::newRow("loopback") << "http://127.0.0.1:8080/x.php" << true;
    QTest::newRow("localhost") << "http://localhost/x.php" << true;
}

void TestEkClient::plainPasswordOnlyOverHttpsOrLoopback()
{
    QFETCH(QString, url);
    QFETCH(bool, carried);
    auto client = makeClient();
    const QNetworkRequest request = client->createRequestForUs(QUrl(url));
    QCOMPARE(request.hasRawHeader("PASSWORD2"), carried);
    QCOMPARE(request.rawHeader("PASSWORD"), sha1Base64(kPlain));
}

void TestEkClient::actionAnswers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("gzip");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error");
    QTest::newRow("OK") << 200 << QByteArray("OK") << false << true << QString();
    QTest::newRow("OK with line break") << 200 << QByteArray("OK\n") << false << false << QString("OK\n");
    QTest::newRow("lower case ok") << 200 << QByteArray("ok") << false << false << QString("ok");
    QTest::newRow("refusal") << 200 << QByteArray("Anzeige nicht gefunden") << false << false
                             << QString("Anzeige nicht gefunden");
    QTest::newRow("gzip OK") << 200 << QByteArray("OK") << true << true << QString();
    QTest::newRow("HTTP 500 saying OK") << 500 << QByteArray("OK") << false << false << QString("*");
}

void TestEkClient::actionAnswers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, gzip);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    StandInReply reply = StandInReply::text(body, status);
    reply.gzip = gzip;
    m_server.on("GET", "/relay/ad_resume.php", reply);
    auto client = makeClient();
    QCOMPARE(client->ResumeAd(QStringLiteral("9")), ok);
    QCOMPARE(client->lastStatusCode, status);
    if (error == QLatin1String("*")) {
        // The reply's own error text, never the body.
        QVERIFY(!client->GetLastErrorMessage().isEmpty());
        QVERIFY(client->GetLastErrorMessage() != QLatin1String("OK"));
    } else {
        QCOMPARE(client->GetLastErrorMessage(), error);
    }
}

void TestEkClient::actionPaths_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::newRow("pause") << "pause" << "/relay/ad_pause.php" << "id=77";
    QTest::newRow("resume") << "resume" << "/relay/ad_resume.php" << "id=77";
    QTest::newRow("delete ends the ad") << "delete" << "/relay/ad_end.php" << "id=77";
    QTest::newRow("extend") << "extend" << "/relay/ad_extend.php" << "id=77";
    QTest::newRow("delete conversation") << "deleteConversation" << "/relay/conversation_delete.php" << "id=c:77";
    QTest::newRow("feedback") << "feedback" << "/relay/feedback.php" << "id=77&other=u2&myuserid=u1&how=0.5";
}

void TestEkClient::actionPaths()
{
    QFETCH(QString, operation);
    QFETCH(QString, path);
    QFETCH(QString, query);
    m_server.setFallback([](const RecordedRequest &) { return StandInReply::text("OK"); });
    auto client = makeClient();
    QString end;
    bool ok = false;
    if (operation == QLatin1String("pause"))
        ok = client->PauseAd("77");
    else if (operation == QLatin1String("resume"))
        ok = client->ResumeAd("77");
    else if (operation == QLatin1String("delete"))
        ok = client->DeleteAd("77");
    else if (operation == QLatin1String("extend"))
        ok = client->ExtendAd("77", end);
    else if (operation == QLatin1String("deleteConversation"))
        ok = client->DeleteConversation("c:77");
    else
        ok = client->SendFeedback("0.5", "77", "u2", "u1");
    QVERIFY(ok);
    const RecordedRequest request = m_server.lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, path);
    QCOMPARE(request.query.toString(), query);
    QCOMPARE(client->timeouts, QList<int>{30000});
}

void TestEkClient::hangingRelayEndsWithFailure_data()
{
    QTest::addColumn<bool>("withPictures");
    QTest::addColumn<int>("timeout");
    QTest::newRow("ad action") << false << 30000;
    QTest::newRow("reply to a buyer") << true << 60000;
}

void TestEkClient::hangingRelayEndsWithFailure()
{
    QFETCH(bool, withPictures);
    QFETCH(int, timeout);
    m_server.setFallback([](const RecordedRequest &) { return StandInReply::stalled(); });
    auto client = makeClient();
    client->timeoutDivisor = 100;
    QElapsedTimer timer;
    timer.start();
    const bool ok = withPictures ? client->ResponseToMessage("c1", QString(), "Hallo", {})
                                 : client->PauseAd(QStringLiteral("5"));
    QVERIFY(!ok);
    QVERIFY(!client->GetLastErrorMessage().isEmpty());
    QCOMPARE(client->timeouts, QList<int>{timeout});
    QVERIFY(timer.elapsed() < 10000);
}

void TestEkClient::ownDatabaseOnlyWhenNoneGiven()
{
    {
        EkTestClient own(kUser, EkTestEnvironment::scrambled(kPlain), QString(), nullptr);
        const QStringList names = QSqlDatabase::connectionNames();
        QVERIFY(std::any_of(names.begin(), names.end(),
                            [](const QString &n) { return n.startsWith(QLatin1String("Api_Ebay_Kleinanzeigen_")); }));
    }
    {
        EkTestClient shared(kUser, EkTestEnvironment::scrambled(kPlain), QString(), m_db);
    }
    // The caller's database object outlives its client.
    QVERIFY(m_db->database().isOpen());
}

void TestEkClient::validateAccount_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("commercial");
    QTest::addColumn<QString>("error");
    QTest::newRow("private account") << 200 << QByteArray(R"({"accountType" : "PRIVATE", "userIdToken" : "t"})")
                                     << true << false << QString();
    QTest::newRow("commercial account") << 200 << QByteArray(R"({"accountType" : "COMMERCIAL"})") << true << true
                                        << QString();
    QTest::newRow("terminated in capitals")
        << 200 << QByteArray(R"({"accountType" : "COMMERCIAL", "state" : "TERMINATED"})") << false << true
        << QString("Die Zugangsdaten können gerade nicht geprüft werden, bitte versuche es später noch einmal.");
    QTest::newRow("message element") << 200 << QByteArray("accountType <message>Unknown user</message>") << false
                                     << false << QString("Unknown user");
    QTest::newRow("no accountType") << 200 << QByteArray("{}") << false << false << QString();
    QTest::newRow("server error") << 503 << QByteArray("accountType") << false << false << QString("*");
}

void TestEkClient::validateAccount()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, valid);
    QFETCH(bool, commercial);
    QFETCH(QString, error);
    m_server.on("GET", "/relay/validate_account.php", StandInReply::json(body, status));
    auto client = makeClient();
    QString answer = QStringLiteral("old");
    bool isCommercial = !commercial;
    QCOMPARE(client->ValidateAccount(answer, isCommercial, false), valid);
    QCOMPARE(isCommercial, commercial);
    QCOMPARE(answer, status < 400 ? QString::fromUtf8(body) : QString());
    if (error == QLatin1String("*"))
        QVERIFY(!client->GetLastErrorMessage().isEmpty());
    else
        QCOMPARE(client->GetLastErrorMessage(), error);
    QVERIFY(m_server.lastRequest().query.isEmpty());

    client->ValidateAccount(answer, isCommercial, true);
    QCOMPARE(m_server.lastRequest().query.toString(), QString("fromSetup=1"));
}

void TestEkClient::extendAdGivesNewEnd()
{
    m_server.enqueue("GET", "/relay/ad_extend.php", StandInReply::text("Nicht verlängerbar"));
    m_server.enqueue("GET", "/relay/ad_extend.php", StandInReply::text("OK"));
    auto client = makeClient();
    QString end = QStringLiteral("unchanged");
    QVERIFY(!client->ExtendAd("1", end));
    QCOMPARE(end, QString("unchanged"));
    QCOMPARE(client->GetLastErrorMessage(), QString("Nicht verlängerbar"));

    const QDateTime before = QDateTime::currentDateTime().addDays(60).addSecs(-1);
    QVERIFY(client->ExtendAd("1", end));
    const QDateTime after = QDateTime::currentDateTime().addDays(60).addSecs(1);
    const QDateTime given = QDateTime::fromString(end, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY2(given >= before && given <= after, qPrintable(end));
}

void TestEkClient::userProfileThroughAppInterface()
{
    m_server.setFallback([](const RecordedRequest &) { return StandInReply::json(R"({"error":"nope"})", 404); });
    auto client = makeClient(QStringLiteral("käufer@example.de"));
    QCOMPARE(client->GetUserProfile(QStringLiteral("a b/c")), QString(R"({"error":"nope"})"));
    QCOMPARE(client->lastStatusCode, 404);
    QVERIFY(client->GetLastErrorMessage().isEmpty());

    const RecordedRequest request = m_server.lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, QString("/api/users/public/a b/c/profile")); // the stand-in records it decoded
    QCOMPARE(request.header("Content-Type"), QByteArray("application/xml"));
    QCOMPARE(request.header("User-Agent"), QByteArray("Kleinanzeigen/11.5.1 (iPhone; iOS 13.3.1; Scale/2.00)"));
    QCOMPARE(request.header("Authorization"), QByteArray("Basic Vm5SZXhQcUx0OWJXa2NG"));
    QCOMPARE(request.header("x-ecg-ver"), QByteArray("1.16"));
    QCOMPARE(request.header("x-ecg-user-agent"), QByteArray("ebayk-iphone-app-116243"));
    QCOMPARE(request.header("x-ecg-authorization-user"),
             "email=\"" + QString("käufer@example.de").toUtf8() + "\", password=\"" + sha1Base64(kPlain) + "\"");
    QCOMPARE(request.header("X-EBAYK-APP"), QByteArray("install-42"));
    QVERIFY(!request.headers.contains("password2"));
}

void TestEkClient::userProfileWithoutAnswer()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    QCoreApplication::instance()->setProperty("ebayklapiurl", QStringLiteral("http://127.0.0.1:%1").arg(port));
    auto client = makeClient();
    client->lastStatusCode = 7;
    QVERIFY(client->GetUserProfile(QStringLiteral("u1")).isEmpty());
    QCOMPARE(client->lastStatusCode, 7);
}

void TestEkClient::appCredentialIsASetting()
{
    QCOMPARE(Api_Ebay_Kleinanzeigen::appCredential(), QString("Vm5SZXhQcUx0OWJXa2NG"));
    QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    settings.setValue(QStringLiteral("ebaykl/appCredential"), QStringLiteral("bmV1"));
    auto client = makeClient();
    settings.remove(QStringLiteral("ebaykl/appCredential"));
    QCOMPARE(client->createRequest(QUrl("https://x.example/")).rawHeader("Authorization"), QByteArray("Basic bmV1"));
}

void TestEkClient::userInfosFromAdPage()
{
    const QByteArray page = "<span>Aktiv seit 03.04.2019 </span>"
                            "<a id=\"ShowUserInventoryList\" href=\"#\">  4711 </a>"
                            "{\"Verkaeufer\": \"gewerblich\"}"
                            "<p itemprop=\"description\" class=\"d\"> Gut erhalten</div>"
                            "<li data-rating=\"2\"><b>TOP</b></li>"
                            "<li class=\"icon-reply-gray\">Antwortet <b>schnell</b></li>";
    m_server.on("GET", "/web/s-anzeige/x/123", StandInReply::text(page));
    QString since, userId, type, description, rating, badge;
    Api_Ebay_Kleinanzeigen::GetUserInfos("123", since, userId, type, description, rating, badge);
    QCOMPARE(since, QString("03.04.2019"));
    QCOMPARE(userId, QString("4711"));
    QCOMPARE(type, QString("Gewerblicher Anbieter"));
    QCOMPARE(description, QString(" Gut erhalten"));
    QCOMPARE(rating, QString("TOP"));
    QCOMPARE(badge, QString("schnell"));

    m_server.on("GET", "/web/s-anzeige/x/124", StandInReply::text("{\"Verkaeufer\": \"privat\"}"));
    Api_Ebay_Kleinanzeigen::GetUserInfos("124", since, userId, type, description, rating, badge);
    QCOMPARE(type, QString("Privater Anbieter"));
    QVERIFY(userId.isEmpty());
    QVERIFY(since.isEmpty());

    Api_Ebay_Kleinanzeigen::GetUserInfos("missing", since, userId, type, description, rating, badge);
    QCOMPARE(type, QString("Anbietertyp unbekannt"));
}

void TestEkClient::userDetailInfosFromInventoryPage()
{
    const QByteArray page = "<li class=\"icon-calendar-gray\"> Aktiv seit <b>2018</b> </li>"
                            "<li class=\"icon-tag-gray\"><b> 12 </b></li>"
                            "Gewerblicher Nutzer"
                            "<li data-rating=\"1\"><b>OK</b></li>"
                            "<li class=\"icon-follower-gray\"><span data-value=\"33\">33 Follower</span></li>"
                            "<li class=\"icon-reply-gray\"><b>innerhalb 1h</b></li>";
    m_server.on("GET", "/web/s-bestandsliste.html", StandInReply::text(page));
    QString since, count, type, rating, badge, followers;
    Api_Ebay_Kleinanzeigen::GetUserDetailInfos("99", since, count, type, rating, badge, followers);
    QCOMPARE(m_server.lastRequest().query.queryItemValue("userId"), QString("99"));
    QCOMPARE(since, QString("2018"));
    QCOMPARE(count, QString("12"));
    QCOMPARE(type, QString("Gewerblich"));
    QCOMPARE(rating, QString("OK"));
    QCOMPARE(followers, QString("33"));
    QCOMPARE(badge, QString("innerhalb 1h"));

    m_server.on("GET", "/web/s-bestandsliste.html", StandInReply::text("nichts", 500));
    Api_Ebay_Kleinanzeigen::GetUserDetailInfos("99", since, count, type, rating, badge, followers);
    QCOMPARE(type, QString("Privat"));
    QVERIFY(since.isEmpty() && count.isEmpty() && followers.isEmpty());
}

void TestEkClient::zipCitys()
{
    const QByteArray places = R"([{"id":3331,"name":"Köln","lat":50.9,"lng":6.9}])";
    m_server.on("GET", "/relay/ebay_zip.php", StandInReply::json(places));
    QCOMPARE(Api_Ebay_Kleinanzeigen::GetZipCitys("50667"), QString::fromUtf8(places));
    QCOMPARE(m_server.lastRequest().query.queryItemValue("zipCode"), QString("50667"));
    // The look-up needs no account.
    QVERIFY(m_server.lastRequest().header("USERNAME").isEmpty());
    // Typed text reaches the relay as one value.
    Api_Ebay_Kleinanzeigen::GetZipCitys("506&x=1");
    QCOMPARE(m_server.lastRequest().query.queryItemValue("zipCode", QUrl::FullyDecoded), QString("506&x=1"));
    QVERIFY(!m_server.lastRequest().query.hasQueryItem("x"));

    m_server.on("GET", "/relay/ebay_zip.php", StandInReply::text("kaputt", 500));
    QVERIFY(Api_Ebay_Kleinanzeigen::GetZipCitys("50667").isEmpty());
}

void TestEkClient::categoriesNeedLocalizedName()
{
    const QByteArray tree = R"({"categories":[{"id":"161","localized-name":"Elektronik"}]})";
    m_server.enqueue("GET", "/relay/categories.php", StandInReply::json(tree));
    m_server.enqueue("GET", "/relay/categories.php", StandInReply::text("<html>Wartung</html>"));
    m_server.enqueue("GET", "/relay/categories.php", StandInReply::json(tree, 502));
    auto client = makeClient();
    QCOMPARE(client->GetCategories(), QString::fromUtf8(tree));
    QVERIFY(client->GetCategories().isEmpty());
    QVERIFY(client->GetLastErrorMessage().isEmpty());
    QVERIFY(client->GetCategories().isEmpty());
    QVERIFY(!client->GetLastErrorMessage().isEmpty());
}

void TestEkClient::metaDataPassedThrough()
{
    m_server.on("GET", "/relay/metadata.php", StandInReply::json(R"({"attributes":{}})"));
    auto client = makeClient();
    QCOMPARE(client->GetMetaData("216"), QString(R"({"attributes":{}})"));
    QCOMPARE(m_server.lastRequest().query.queryItemValue("id"), QString("216"));
}

void TestEkClient::matchCategories()
{
    const QByteArray answer = R"([
        {"categoryId":161,"subtitle":"Elektronik &amp; Handy","attributes":{"zustand":"neu","art":"smartphone"}},
        {"categoryId":"162","subtitle":"Text-Id"},
        {"categoryId":5,"subtitle":"Ohne","attributes":{"n":3}},
        "kein Objekt"
    ])";
    m_server.on("GET", "/relay/ad_match_categories.php", StandInReply::json(answer));
    auto client = makeClient();
    const QList<CategoryMatchItem *> items = client->GetMatchCategories(QStringLiteral("iPhone & Hülle #2"));
    QCOMPARE(m_server.lastRequest().query.queryItemValue("q", QUrl::FullyDecoded), QString("iPhone & Hülle #2"));
    // A number given as digits is read; an entry without a readable number cannot be chosen.
    QCOMPARE(items.size(), 3);
    QCOMPARE(items[0]->id, QString("161"));
    QCOMPARE(items[0]->path, QString("Elektronik & Handy"));
    QCOMPARE(items[0]->attributes, QString("art=smartphone|zustand=neu"));
    QCOMPARE(items[1]->id, QString("162"));
    QVERIFY(items[1]->attributes.isEmpty());
    QCOMPARE(items[2]->attributes, QString("n=3"));
    qDeleteAll(items);

    m_server.on("GET", "/relay/ad_match_categories.php", StandInReply::json(R"({"categoryId":1})"));
    QVERIFY(client->GetMatchCategories("x").isEmpty());
    m_server.on("GET", "/relay/ad_match_categories.php", StandInReply::json(answer, 500));
    QVERIFY(client->GetMatchCategories("x").isEmpty());
    QVERIFY(!client->GetLastErrorMessage().isEmpty());
}

void TestEkClient::conversationsPageCountsFromZero()
{
    m_server.on("GET", "/relay/conversations.php", StandInReply::json(R"({"conversations":[]})"));
    auto client = makeClient();
    QCOMPARE(client->GetConversations(30, 1), QString(R"({"conversations":[]})"));
    QCOMPARE(m_server.lastRequest().query.toString(), QString("page=0&size=30"));
    client->GetConversations(30, 3);
    QCOMPARE(m_server.lastRequest().query.toString(), QString("page=2&size=30"));
}

void TestEkClient::conversationTextDownloadsAttachments()
{
    const QString urlA = QStringLiteral("https://img.example/att?id=1&s=x");
    const QString urlB = QStringLiteral("https://img.example/att?id=2");
    const QString urlC = QStringLiteral("https://img.example/att?id=3");
    QJsonArray attachments{QJsonObject{{"url", urlA}, {"title", "foto.urlaub.JPG"}},
                           QJsonObject{{"url", urlB}, {"title", "vertrag"}},
                           QJsonObject{{"url", urlC}, {"title", "schon-da.png"}}};
    const QJsonObject conversation{{"id", "c1"},
                                   {"messages", QJsonArray{QJsonObject{{"text", "Hallo"}},
                                                           QJsonObject{{"attachments", attachments}}}}};
    const QByteArray body = QJsonDocument(conversation).toJson();
    m_server.on("GET", "/relay/conversation_text.php", StandInReply::json(body));
    const QByteArray jpeg = encode(twoColourImage(8, 6), "JPEG");
    m_server.enqueue("GET", "/relay/attachment.php", StandInReply::text(jpeg));
    m_server.enqueue("GET", "/relay/attachment.php", StandInReply::text("kaputt", 500));

    const QString folder = m_db->getCurrentMessageImageDir();
    QFile existing(folder + Api_Ebay_Kleinanzeigen::AttachmentFileName(urlC, "schon-da.png"));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("alt");
    existing.close();

    auto client = makeClient();
    QCOMPARE(client->GetConversationText("c1"), QString::fromUtf8(body));
    QCOMPARE(m_server.requestsTo("/relay/conversation_text.php").last().query.queryItemValue("id"), QString("c1"));

    const QList<RecordedRequest> downloads = m_server.requestsTo("/relay/attachment.php");
    QCOMPARE(downloads.size(), 2);
    QCOMPARE(downloads[0].query.toString(), QString("id=1&s=x"));
    QCOMPARE(downloads[1].query.toString(), QString("id=2"));

    QFile first(folder + Statics::HashString(urlA) + ".JPG");
    QVERIFY(first.open(QIODevice::ReadOnly));
    QCOMPARE(first.readAll(), jpeg);
    QVERIFY(!QFile::exists(folder + Statics::HashString(urlB) + ".vertrag"));
}

void TestEkClient::conversationTextWithoutId()
{
    m_server.on("GET", "/relay/conversation_text.php", StandInReply::json("[]"));
    auto client = makeClient();
    QVERIFY(client->GetConversationText("c1").isEmpty());
    QVERIFY(client->GetLastErrorMessage().isEmpty());
}

void TestEkClient::attachmentFileNames_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("extension");
    QTest::newRow("two dots") << "a.b.jpeg" << "jpeg";
    QTest::newRow("no dot") << "vertrag" << "vertrag";
    QTest::newRow("path in the title") << "x./../../etc/passwd" << "etcpassw";
    QTest::newRow("ends with a dot") << "bild." << "";
}

void TestEkClient::attachmentFileNames()
{
    QFETCH(QString, title);
    QFETCH(QString, extension);
    const QString url = QStringLiteral("https://img.example/a?id=9");
    QCOMPARE(Api_Ebay_Kleinanzeigen::AttachmentFileName(url, title), Statics::HashString(url) + "." + extension);
}

void TestEkClient::fetchAttachmentBytes()
{
    m_server.on("GET", "/relay/attachment.php", StandInReply::text("DATA"));
    auto client = makeClient();
    QByteArray bytes;
    QCOMPARE(client->FetchAttachment("https://x/a?id=1", &bytes), PictureStore::Fetched::Ok);
    QCOMPARE(bytes, QByteArray("DATA"));
    QVERIFY(client->GetLastErrorMessage().isEmpty());
    m_server.on("GET", "/relay/attachment.php", StandInReply::text("", 500));
    QCOMPARE(client->FetchAttachment("https://x/a?id=1", &bytes), PictureStore::Fetched::Failed);
}

void TestEkClient::responseWithoutPictures()
{
    m_server.on("POST", "/relay/respond.php", StandInReply::text("OK"));
    auto client = makeClient();
    QVERIFY(client->ResponseToMessage("c:1", "long", "Noch da?", {}));
    const RecordedRequest request = m_server.lastRequest();
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    QCOMPARE(body.value("cid").toString(), QString("c:1"));
    QCOMPARE(body.value("message").toString(), QString("Noch da?"));
    QVERIFY(body.value("images").isArray());
    QVERIFY(body.value("images").toArray().isEmpty());
    QVERIFY(request.body.contains("\n    \"cid\""));
    QCOMPARE(client->timeouts, QList<int>{60000});
}

void TestEkClient::responseScalesPictures()
{
    writeImage(m_dir->filePath("wide.jpg"), 1600, 900); // PNG data behind a JPEG name
    writeImage(m_dir->filePath("tall.png"), 1000, 3000);
    m_server.on("POST", "/relay/respond.php", StandInReply::text("OK"));
    auto client = makeClient();
    QVERIFY(client->ResponseToMessage(
        "c:1", QString(), "Bilder",
        ReplyPictures::check({m_dir->filePath("wide.jpg"), m_dir->filePath("tall.png")}, PlatformId::ebayKleinanzeigen())));
    const QJsonArray images = QJsonDocument::fromJson(m_server.lastRequest().body).object().value("images").toArray();
    QCOMPARE(images.size(), 2);
    const QByteArray first = QByteArray::fromBase64(images[0].toString().toLatin1());
    const QByteArray second = QByteArray::fromBase64(images[1].toString().toLatin1());
    QVERIFY(first.startsWith("\xFF\xD8"));
    QCOMPARE(QImage::fromData(first).size(), QSize(1200, 675));
    QCOMPARE(QImage::fromData(second).size(), QSize(1000, 3000));
    // Each reply picture got a file of its own.
    QCOMPARE(QDir(m_db->getImageTempPath()).entryList(QDir::Files).size(), 2);
}

void TestEkClient::responseWithMissingPictureSendsNothing()
{
    writeImage(m_dir->filePath("one.png"), 10, 10);
    auto client = makeClient();
    const QString missing = m_dir->filePath("zwei.png");
    QVERIFY(!client->ResponseToMessage(
        "c1", QString(), "x", ReplyPictures::check({m_dir->filePath("one.png"), missing}, PlatformId::ebayKleinanzeigen())));
    QCOMPARE(client->GetLastErrorMessage(), QString("Das Bild %1 existiert nicht").arg(missing));
    QCOMPARE(m_server.requestCount(), 0);
}

void TestEkClient::blockUserForm_data()
{
    QTest::addColumn<bool>("report");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("block only") << false << QByteArray("id=c:1%26x");
    QTest::newRow("block and report") << true << QByteArray("id=c:1%26x&spam=1");
}

void TestEkClient::blockUserForm()
{
    QFETCH(bool, report);
    QFETCH(QByteArray, body);
    m_server.on("POST", "/relay/conversation_block.php", StandInReply::text("OK"));
    auto client = makeClient();
    QVERIFY(client->BlockUser("c:1&x", report));
    QCOMPARE(m_server.lastRequest().body, body);
    QCOMPARE(m_server.lastRequest().header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
}

void TestEkClient::sendQuestionForm()
{
    m_server.on("POST", "/relay/sendquestion.php", StandInReply::text("Nicht erlaubt"));
    auto client = makeClient();
    QVERIFY(!client->SendQuestion("1+1 = 2?", "Eva", "0171", "555", "50667", "Domweg 1"));
    QCOMPARE(client->GetLastErrorMessage(), QString("Nicht erlaubt"));
    const QByteArray body = m_server.lastRequest().body;
    QVERIFY2(body.startsWith("message=1%2B1") && !body.contains('+'), body.constData());
    QUrlQuery form(QString::fromUtf8(body));
    QStringList keys;
    for (const auto &item : form.queryItems())
        keys << item.first;
    QCOMPARE(keys, (QStringList{"message", "adid", "contactname", "contactphone", "postalcode", "street"}));
    QCOMPARE(form.queryItemValue("street", QUrl::FullyDecoded), QString("Domweg 1"));
    QCOMPARE(form.queryItemValue("postalcode"), QString("50667"));
    QCOMPARE(form.queryItemValue("message", QUrl::FullyDecoded), QString("1+1 = 2?"));
}

void TestEkClient::statsBatches_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("batches");
    QTest::newRow("none") << 0 << QList<int>{};
    QTest::newRow("31 in one") << 31 << QList<int>{31};
    QTest::newRow("32 in two") << 32 << QList<int>{31, 1};
    QTest::newRow("62 in two") << 62 << QList<int>{31, 31};
}

void TestEkClient::statsBatches()
{
    QFETCH(int, count);
    QFETCH(QList<int>, batches);
    m_server.on("POST", "/relay/ad_vip.php", StandInReply::json(R"({"counters":[]})"));
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids << QString::number(1000 + i);
    auto client = makeClient();
    // An answer that names no ad reads none: not a count of 0 for any.
    QCOMPARE(client->GetStats(ids, 0).unreadCount(ids), count);
    const QList<RecordedRequest> requests = m_server.requests();
    QCOMPARE(requests.size(), batches.size());
    int next = 0;
    for (int i = 0; i < requests.size(); ++i) {
        QCOMPARE(requests[i].method, QByteArray("POST"));
        QCOMPARE(requests[i].body, "ids=" + ids.mid(next, batches[i]).join("%2C").toUtf8());
        next += batches[i];
    }
}

void TestEkClient::statsAnswers()
{
    m_server.on("POST", "/relay/ad_vip.php",
                StandInReply::json(R"({"counters":[{"adId":"1","value":12},{"adId":2,"value":5},)"
                                   R"({"adId":"3","value":"x"},{"adId":"1","value":13}]})"));
    m_server.on("POST", "/relay/ad_watchlist.php", StandInReply::json(R"({"counters":[{"adId":"1","value":4}]})"));
    m_server.on("POST", "/relay/ad_extendlist.php",
                StandInReply::json(R"([{"adId":"1","extendAdStatus":"CAN_BE_EXTENDED"},)"
                                   R"({"adId":2,"extendAdStatus":"CAN_BE_EXTENDED"},)"
                                   R"({"adId":"3","extendAdStatus":"NOT_YET"}])"));
    QStringList ids{"1", "2", "3"};
    auto client = makeClient();
    // A number given as an id is read as its digits; a value that is no count is not read.
    const StatsRead views = client->GetStats(ids, 0);
    QCOMPARE(views.of("1").value(), qint64(13));
    QCOMPARE(views.of("2").value(), qint64(5));
    QCOMPARE(views.of("3").state(), FieldState::OtherType);
    QCOMPARE(views.unreadCount(ids), 1);
    const StatsRead watchers = client->GetStats(ids, 1);
    QCOMPARE(watchers.of("1").value(), qint64(4));
    QCOMPARE(watchers.of("2").state(), FieldState::Absent);
    QCOMPARE(watchers.unreadCount(ids), 2);
    const StatsRead extendable = client->GetStats(ids, 2);
    QCOMPARE(extendable.of("1").value(), qint64(1));
    QCOMPARE(extendable.of("2").value(), qint64(1));
    QCOMPARE(extendable.of("3").value(), qint64(0));
    QCOMPARE(m_server.lastRequest().body, QByteArray("ids=1%2C2%2C3"));

    m_server.on("POST", "/relay/ad_extendlist.php", StandInReply::json(R"({"no":"array"})"));
    QCOMPARE(client->GetStats(ids, 2).unreadCount(ids), 3);
}

void TestEkClient::statsFailedBatchSkipped()
{
    QStringList ids;
    for (int i = 0; i < 70; ++i)
        ids << QString::number(i);
    m_server.enqueue("POST", "/relay/ad_watchlist.php", StandInReply::json(R"({"counters":[{"adId":"0","value":1}]})"));
    m_server.enqueue("POST", "/relay/ad_watchlist.php", StandInReply::stalled());
    m_server.enqueue("POST", "/relay/ad_watchlist.php", StandInReply::json(R"({"counters":[{"adId":"69","value":2}]})"));
    auto client = makeClient();
    client->timeoutDivisor = 10;
    const StatsRead watchers = client->GetStats(ids, 1);
    QCOMPARE(m_server.requestCount(), 3);
    // The failed batch's ads are unread, never a count of 0; the batches beside it stand.
    QCOMPARE(watchers.of("0").value(), qint64(1));
    QCOMPARE(watchers.of("69").value(), qint64(2));
    QCOMPARE(watchers.of("40").state(), FieldState::Absent);
    QCOMPARE(watchers.unreadCount(ids), 68);
    // Each batch starts with a cleared error.
    QVERIFY(client->GetLastErrorMessage().isEmpty());
}

void TestEkClient::myAdsAndDetails()
{
    m_server.on("GET", "/relay/ads.php", StandInReply::json(R"({"ads":{"value":{"ad":[{"id":"7"}],"paging":{"numFound":"1"}}}})"));
    m_server.on("GET", "/relay/adsdetails.php", StandInReply::json(R"({"ad":1})", 404));
    auto client = makeClient();
    const ListingRead page = client->GetMyAds(3);
    QVERIFY(page.ok());
    QCOMPARE(page.page().entries().size(), 1);
    QCOMPARE(page.page().statedTotal(), 1);
    QCOMPARE(m_server.lastRequest().query.toString(), QString("page=3"));
    QVERIFY(client->GetAdDetails("42").isEmpty());
    QCOMPARE(m_server.lastRequest().query.toString(), QString("id=42"));
    QCOMPARE(client->lastStatusCode, 404);
    QVERIFY(!client->GetLastErrorMessage().isEmpty());
}

QTEST_GUILESS_MAIN(TestEkClient)
#include "testekclient.moc"
