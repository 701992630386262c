// No secret in the log, a dump or a support ticket: every road to a shop or a marketplace
// is given a failing answer by the stand-in, then the day's log, the answers kept in the
// log folder and the ticket made from the log are searched for the configured secrets.
#include "willhabenflow.h"

#include "app/supportticket.h"
#include "clienttestkit.h"
#include "common/loggableurl.h"
#include "common/statics.h"
#include "ebay/api_ebay.h"
#include "ekclienttestkit.h"
#include "marketplaces/api_marktde.h"
#include "marketplaces/api_quoka.h"
#include "marketplaces/api_shpock.h"
#include "marketplaces/api_willhaben.h"
#include "shoptestkit.h"
#include "storage/cryptkeys.h"
#include "storage/simplecrypt.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSettings>
#include <QtTest>

#include <functional>

namespace {

// The secrets every road is configured with: each distinct, so a find is never chance.
const QString kMail = QStringLiteral("anna.seller@example.de");
const QString kPassword = QStringLiteral("Pw4711geheim");
const QString kWooKey = QStringLiteral("ck_woo4711key");
const QString kWooSecret = QStringLiteral("cs_woo0815secret");
const QString kShopwareKey = QStringLiteral("swKey2468sw");
const QString kPlentyToken = QStringLiteral("plentyAccess9753");
const QString kPlentyRefresh = QStringLiteral("plentyRefresh8642");
const QString kMagentoToken = QStringLiteral("magentoToken1357");
const QString kAfterbuyPartnerPassword = QStringLiteral("abPartner7531");
const QString kAfterbuyUserPassword = QStringLiteral("abUser9517");
const QString kEbayToken = QStringLiteral("ebayAuth3579");
const QString kEbayCert = QStringLiteral("ebayCert1593");
const QString kRelayToken = QStringLiteral("relayTok4862");
const QString kAttachmentToken = QStringLiteral("attTok2684");
const QString kMarktDeSecret = QStringLiteral("mdPartner6428");
const QString kQuokaApiUser = QStringLiteral("qkApiUser8246");
const QString kQuokaSessionKey = QStringLiteral("qkSession7319");
const QString kQuokaCustomer = QStringLiteral("qkCustomer3197");
const QString kSessionCookie = QStringLiteral("sessCookie5173");
const QString kWillhabenSession = QStringLiteral("whSession1739");

const QString kQuokaSession =
    QStringLiteral(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK"},"AuthenticateResult":{"cusno":"%1","elmid":12,"securitykey":"%2"}}})")
        .arg(kQuokaCustomer, kQuokaSessionKey);

// A peer in a debug mode: its error answer repeats the request it could not serve, address,
// body and credential headers first, as its message (which failure texts quote).
StandInReply echo(const RecordedRequest &request, int status)
{
    QStringList lines{QString::fromUtf8(request.method + ' ' + request.target), QString::fromUtf8(request.body)};
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it) {
        if (it.key() != "host" && it.key() != "user-agent" && !it.key().startsWith("accept")
            && !it.key().startsWith("content"))
            lines << QString::fromUtf8(it.key() + ": " + it.value());
    }
    const QJsonObject answer{{"message", lines.join(QLatin1Char('\n'))}};
    StandInReply reply = StandInReply::json(QJsonDocument(answer).toJson(QJsonDocument::Compact), status);
    // A session cookie, which the next request carries.
    return reply.withHeader("Set-Cookie", "PHPSESSID=" + kSessionCookie.toUtf8() + "; Path=/");
}

QByteArray sha1Base64(const QString &text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toBase64();
}

QString picturePath(Dbfunc &db, const QString &name)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = db.getCurrentAdImageDir() + name;
    image.save(path, "JPEG");
    return path;
}

} // namespace

class TestLogSecrets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void noSecretOnAnyRoad_data();
    void noSecretOnAnyRoad();

private:
    using Road = std::function<void(TestLogSecrets &)>;
    static QMap<QString, Road> roads();

    // The stand-in answers every request so, apart from the routes a road sets.
    void failWith(const QString &kind);
    int addShop(const QString &kind, const QVariantMap &values);
    void runShop(int interfaceId);

    std::unique_ptr<TemplateDatabase> m_template;
    std::unique_ptr<ShopTestEnvironment> m_env;
    QString m_logFile;
};

void TestLogSecrets::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.1.046"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
}

void TestLogSecrets::init()
{
    m_env = std::make_unique<ShopTestEnvironment>(*m_template);
    QVERIFY(m_env->ok);
    const QString base = m_env->server.url(QString());
    qApp->setProperty("datadir", m_env->dir.dataPath());
    qApp->setProperty("currentDataPath", m_env->dir.dataPath());
    qApp->setProperty("mysqlhostname", QVariant());
    qApp->setProperty("browseragent", QStringLiteral("TestBrowser/1.0"));
    qApp->setProperty("appUID", QStringLiteral("install-42"));
    qApp->setProperty("ebayklapiurl", base);
    qApp->setProperty("ebayklweburl", base + QStringLiteral("/web"));
    qApp->setProperty("ebayapiurl", base);
    qApp->setProperty("ebaysigninurl", base);
    qApp->setProperty("marktdeapiurl", base + QStringLiteral("/m"));
    qApp->setProperty("timeserviceurl", base + QStringLiteral("/maker"));
    qApp->setProperty("quokaapiurl", base + QStringLiteral("/api"));
    qApp->setProperty("quokaweburl", base + QStringLiteral("/web"));
    qApp->setProperty("shpockapiurl", base + QStringLiteral("/shp"));
    qApp->setProperty("shpockplusurl", base + QStringLiteral("/plus"));
    qApp->setProperty("shpock_Login", QStringLiteral(R"({"query":"Login","variables":{"email":"$username$","password":"$password$"}})"));
    qApp->setProperty("shpock_ProfileMessages", QStringLiteral(R"({"query":"ProfileMessages"})"));
    qApp->setProperty("willhabenurl", base + QStringLiteral("/wh"));
    qApp->setProperty("willhabenmessagingurl", base + QStringLiteral("/msg"));
    QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    settings.setValue(QStringLiteral("ebay/devId"), QStringLiteral("dev-id"));
    settings.setValue(QStringLiteral("ebay/appId"), QStringLiteral("app-id"));
    settings.setValue(QStringLiteral("ebay/certId"), kEbayCert);
    settings.setValue(QStringLiteral("ebay/ruName"), QStringLiteral("Adverdo-RuName"));
    settings.setValue(QStringLiteral("marktde/partnerSecret"), kMarktDeSecret);
    settings.setValue(QStringLiteral("quoka/apiUserId"), kQuokaApiUser);
    settings.setValue(QStringLiteral("willhaben/diagnosticDumps"), true);
    m_env->server.on("GET", QStringLiteral("/maker/adverdo_v2/v2_gettime.php"), StandInReply::text("1700000000"));
    // Every page of a shop is kept, as the support asks for it.
    m_env->db->setOption(QStringLiteral("shopdumps"), QStringLiteral("1"));
    // The day's log of this data folder.
    m_logFile = Statics::LogFilePath(m_env->db->getCurrentLogDir());
    Statics::InitLogger(m_logFile);
}

void TestLogSecrets::cleanup()
{
    m_env.reset();
}

void TestLogSecrets::failWith(const QString &kind)
{
    m_env->server.setFallback([kind](const RecordedRequest &request) {
        if (kind == QLatin1String("dropped"))
            return StandInReply::dropped();
        return echo(request, kind.toInt());
    });
}

int TestLogSecrets::addShop(const QString &kind, const QVariantMap &values)
{
    QVariantMap row = values;
    row.insert(QStringLiteral("extapis_lastrefresh"), QStringLiteral("2024-05-01"));
    return m_env->addInterface(kind, QStringLiteral("Laden"), QStringLiteral("uid") + kind.left(3), row);
}

void TestLogSecrets::runShop(int interfaceId)
{
    Shopware worker;
    runInterfaceSteps(worker, *m_env->db, interfaceId);
}

QMap<QString, TestLogSecrets::Road> TestLogSecrets::roads()
{
    const auto shopSecret = [](const QString &plain) { return SimpleCrypt(CryptKeys::shopKey()).encryptToString(plain); };
    const auto settingsSecret = [](const QString &plain) {
        return SimpleCrypt(CryptKeys::settingsKey()).encryptToString(plain);
    };
    QMap<QString, Road> roads;
    roads["woocommerce"] = [shopSecret](TestLogSecrets &t) {
        t.runShop(t.addShop("woocommerce", {{"extapis_field1", t.m_env->server.url("/shop")},
                                            {"extapis_field2", kWooKey},
                                            {"extapis_field3", shopSecret(kWooSecret)},
                                            {"extapis_field4", "v3"}}));
    };
    roads["shopware"] = [shopSecret](TestLogSecrets &t) {
        t.runShop(t.addShop("shopware", {{"extapis_field1", t.m_env->server.url("/sw")},
                                         {"extapis_field2", "api"},
                                         {"extapis_field3", shopSecret(kShopwareKey)},
                                         {"extapis_field4", "0"},
                                         {"extapis_field6", "5"}}));
    };
    roads["plentymarkets"] = [shopSecret](TestLogSecrets &t) {
        t.runShop(t.addShop("plentymarkets", {{"extapis_field1", t.m_env->server.url("/p")},
                                              {"extapis_field4", shopSecret(kPlentyToken)},
                                              {"extapis_field5", shopSecret(kPlentyRefresh)}}));
    };
    roads["magento"] = [shopSecret](TestLogSecrets &t) {
        // The categories come; the sign-in before the articles fails.
        t.m_env->server.on("GET", "/mg/rest/V1/categories",
                           StandInReply::json(R"({"id":1,"parent_id":0,"name":"Root","children_data":[]})"));
        t.runShop(t.addShop("magento", {{"extapis_field1", t.m_env->server.url("/mg/")},
                                        {"extapis_field3", shopSecret(kMagentoToken)}}));
    };
    roads["afterbuy"] = [settingsSecret](TestLogSecrets &t) {
        t.runShop(t.addShop("afterbuy", {{"extapis_field1", "77"},
                                         {"extapis_field2", settingsSecret(kAfterbuyPartnerPassword)},
                                         {"extapis_field3", "user"},
                                         {"extapis_field4", settingsSecret(kAfterbuyUserPassword)}}));
    };
    roads["bridge"] = [shopSecret](TestLogSecrets &t) {
        t.runShop(t.addShop("individual", {{"extapis_field1", t.m_env->server.url("/shop") + "[SHOPWARE6]"},
                                           {"extapis_field2", "anna"},
                                           {"extapis_field3", shopSecret(kPassword)}}));
    };
    roads["ebay"] = [](TestLogSecrets &) {
        Api_Ebay ebay(kEbayToken, true);
        ebay.getUsersSiteId();
        ebay.getSoldList(30);
    };
    roads["ebay kleinanzeigen login"] = [](TestLogSecrets &t) {
        EkTestClient client(kMail, EkTestEnvironment::scrambled(kPassword), kRelayToken, t.m_env->db.get());
        QString answer;
        bool commercial = false;
        client.ValidateAccount(answer, commercial, true);
    };
    roads["ebay kleinanzeigen inbox"] = [](TestLogSecrets &t) {
        EkTestClient client(kMail, EkTestEnvironment::scrambled(kPassword), kRelayToken, t.m_env->db.get());
        client.GetConversations(25, 1);
        client.GetConversationText(QStringLiteral("c1"));
    };
    roads["ebay kleinanzeigen upload"] = [](TestLogSecrets &t) {
        EkTestClient client(kMail, EkTestEnvironment::scrambled(kPassword), kRelayToken, t.m_env->db.get());
        QString thumbnail;
        QString canonical;
        client.SendImageToEbayApi(picturePath(*t.m_env->db, "ek.jpg"), thumbnail, canonical);
    };
    roads["relay"] = [](TestLogSecrets &t) {
        EkTestClient client(kMail, EkTestEnvironment::scrambled(kPassword), kRelayToken, t.m_env->db.get());
        QByteArray bytes;
        client.FetchAttachment("https://img.example/a.jpg?id=7&token=" + kAttachmentToken, &bytes);
    };
    roads["markt.de login"] = [](TestLogSecrets &t) {
        Api_MarktDe client(kMail, ClientTestKit::scrambled(kPassword), t.m_env->db.get());
        QString answer;
        bool commercial = false;
        client.ValidateAccount(answer, commercial, true);
    };
    roads["markt.de inbox"] = [](TestLogSecrets &t) {
        Api_MarktDe client(kMail, ClientTestKit::scrambled(kPassword), t.m_env->db.get());
        client.GetConversations();
        client.GetConversationText(QStringLiteral("t1"), nullptr);
    };
    roads["markt.de upload"] = [](TestLogSecrets &t) {
        Api_MarktDe client(kMail, ClientTestKit::scrambled(kPassword), t.m_env->db.get());
        client.CreateTemporaryAdvertImage(picturePath(*t.m_env->db, "md.jpg"));
    };
    roads["quoka login"] = [](TestLogSecrets &t) {
        // Each new login during an outage, too.
        for (int attempt = 0; attempt < 2; ++attempt) {
            Api_Quoka client(kMail, ClientTestKit::scrambled(kPassword), QString(), t.m_env->db.get());
            QString answer;
            bool commercial = false;
            client.ValidateAccount(answer, commercial, true);
        }
    };
    roads["quoka inbox"] = [](TestLogSecrets &t) {
        Api_Quoka client(kMail, ClientTestKit::scrambled(kPassword), kQuokaSession, t.m_env->db.get());
        client.GetMyConversations();
        client.GetMyConversationsText(QStringLiteral("c1"), nullptr);
    };
    roads["quoka upload"] = [](TestLogSecrets &t) {
        Api_Quoka client(kMail, ClientTestKit::scrambled(kPassword), kQuokaSession, t.m_env->db.get());
        QString message = picturePath(*t.m_env->db, "qm.jpg");
        client.SendMessageAttachment(message);
        QString picture = picturePath(*t.m_env->db, "qa.jpg");
        QString mediaId;
        client.SendImage(picture, mediaId);
    };
    roads["shpock login"] = [](TestLogSecrets &t) {
        Api_Shpock client(kMail, ClientTestKit::scrambled(kPassword), 1, t.m_env->db.get());
    };
    roads["shpock inbox"] = [](TestLogSecrets &t) {
        Api_Shpock client(kMail, ClientTestKit::scrambled(kPassword), 0, t.m_env->db.get());
        client.GetMyNotifications();
    };
    roads["shpock upload"] = [](TestLogSecrets &t) {
        Api_Shpock client(kMail, ClientTestKit::scrambled(kPassword), 0, t.m_env->db.get());
        QString picture = picturePath(*t.m_env->db, "sp.jpg");
        client.SendImage(picture, QStringLiteral("it-1"));
        client.callApiWithImages(t.m_env->server.url("/shp/graphql"), "{}", {picturePath(*t.m_env->db, "sp2.jpg")});
    };
    roads["willhaben login"] = [](TestLogSecrets &t) {
        Api_Willhaben client(kMail, ClientTestKit::scrambled(kPassword), QStringLiteral("Laden GmbH"), QString(),
                             t.m_env->db.get());
        QString answer;
        bool commercial = false;
        client.ValidateAccount(answer, commercial, true);
    };
    roads["willhaben inbox"] = [](TestLogSecrets &t) {
        Api_Willhaben client(kMail, ClientTestKit::scrambled(kPassword), QString(), QString(), t.m_env->db.get());
        client.GetConversations();
        client.GetConversationText(QStringLiteral("c1"));
    };
    roads["willhaben upload"] = [](TestLogSecrets &t) {
        // The ad-input flow sends its session along in the addresses it redirects to; the
        // picture upload fails.
        WillhabenFlow::Flow flow;
        flow.baseDataLocation = "/iad/adinput/bap?execution=e3s2&jsessionid=" + kWillhabenSession.toUtf8();
        t.m_env->server.setFallback([flow](const RecordedRequest &request) {
            return request.path.endsWith(QLatin1String("uploadimage")) ? echo(request, 500) : flow.answer(request);
        });
        Api_Willhaben client(kMail, ClientTestKit::scrambled(kPassword), QString(), QString(), t.m_env->db.get());
        client.loggedIn = true;
        client.uuid = QStringLiteral("u-1");
        picturePath(*t.m_env->db, "wh.jpg");
        client.AddOrUpdateItem({{"ip_itemid", QString()},
                                {"title", QStringLiteral("Tisch")},
                                {"desc", QStringLiteral("Gut")},
                                {"footer", QString()},
                                {"price", 120},
                                {"ip_catid", QStringLiteral("4711")},
                                {"ip_catattr", QString()},
                                {"myname", QString()},
                                {"accountmyname", QStringLiteral("Anna")},
                                {"myphone", QStringLiteral("0664 12")},
                                {"username", kMail},
                                {"street", QString()},
                                {"accountstreet", QStringLiteral("Ring 1")},
                                {"postalcode", QStringLiteral("1010 Wien [12345]")},
                                {"accountcountry", QStringLiteral("-141")},
                                {"image", QStringLiteral("wh.jpg")}});
    };
    return roads;
}

void TestLogSecrets::noSecretOnAnyRoad_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("failure"); // an HTTP status answered with the request repeated, or "dropped"
    QTest::addColumn<QStringList>("secrets");
    QTest::addColumn<QString>("named");   // what the log still names of the address

    const QString basic = QString::fromLatin1(("api:" + kShopwareKey).toLatin1().toBase64());
    const QString relayPassword = QString::fromLatin1(sha1Base64(kPassword));
    const QStringList ek{kPassword, relayPassword, kRelayToken};
    QTest::newRow("WooCommerce") << "woocommerce" << "500" << QStringList{kWooKey, kWooSecret} << "/wp-json/wc/";
    QTest::newRow("Shopware") << "shopware" << "503" << QStringList{kShopwareKey, basic} << "/sw/";
    QTest::newRow("plentymarkets") << "plentymarkets" << "500" << QStringList{kPlentyToken, kPlentyRefresh} << "/p/";
    QTest::newRow("Magento") << "magento" << "500" << QStringList{kMagentoToken} << "/mg/rest/V1/store/storeConfigs";
    QTest::newRow("Afterbuy") << "afterbuy" << "503" << QStringList{kAfterbuyPartnerPassword, kAfterbuyUserPassword}
                              << "/ab/";
    QTest::newRow("bridge") << "bridge" << "500" << QStringList{kPassword} << "/relay/";
    QTest::newRow("eBay") << "ebay" << "500" << QStringList{kEbayToken, kEbayCert} << "/ws/api.dll";
    QTest::newRow("eBay Kleinanzeigen login") << "ebay kleinanzeigen login" << "503" << ek << "/relay/validate_account";
    QTest::newRow("eBay Kleinanzeigen inbox") << "ebay kleinanzeigen inbox" << "500" << ek << "/relay/conversation";
    QTest::newRow("eBay Kleinanzeigen upload") << "ebay kleinanzeigen upload" << "dropped" << ek << "/relay/sendimage";
    QTest::newRow("relay") << "relay" << "500" << (ek + QStringList{kAttachmentToken}) << "/relay/attachment.php";
    const QStringList marktDe{kPassword, kMarktDeSecret};
    QTest::newRow("markt.de login") << "markt.de login" << "500" << marktDe << "/m/";
    QTest::newRow("markt.de inbox") << "markt.de inbox" << "503" << marktDe << "/m/";
    QTest::newRow("markt.de upload") << "markt.de upload" << "dropped" << marktDe << "/m/";
    const QStringList quoka{kPassword, kMail, QString::fromLatin1(QUrl::toPercentEncoding(kMail)), kQuokaApiUser,
                            kQuokaSessionKey, kQuokaCustomer};
    QTest::newRow("Quoka login") << "quoka login" << "503" << quoka << "/api/CustCenterAuthenticate";
    QTest::newRow("Quoka inbox") << "quoka inbox" << "500" << quoka << "/api/InboxGetConversation";
    QTest::newRow("Quoka upload") << "quoka upload" << "500" << quoka << "/api/";
    const QStringList shpock{kPassword, kSessionCookie};
    QTest::newRow("Shpock login") << "shpock login" << "500" << shpock << "/plus/graphql";
    QTest::newRow("Shpock inbox") << "shpock inbox" << "503" << shpock << "/shp/";
    QTest::newRow("Shpock upload") << "shpock upload" << "500" << shpock << "/shp/";
    const QStringList willhaben{kPassword, kWillhabenSession, kSessionCookie, QStringLiteral("sid=geheim")};
    QTest::newRow("willhaben login") << "willhaben login" << "503" << willhaben << "/wh/iad/admin";
    QTest::newRow("willhaben inbox") << "willhaben inbox" << "500" << willhaben << "/wh/webapi/mcp/";
    QTest::newRow("willhaben upload") << "willhaben upload" << "500" << willhaben << "/wh/iad/";
}

void TestLogSecrets::noSecretOnAnyRoad()
{
    QFETCH(QString, road);
    QFETCH(QString, failure);
    QFETCH(QStringList, secrets);
    QFETCH(QString, named);

    failWith(failure);
    const Road run = roads().value(road);
    QVERIFY(run);
    run(*this);
    QVERIFY2(m_env->server.requestCount() > 0, "the road sent nothing");

    QFile logFile(m_logFile);
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    const QByteArray log = logFile.readAll();
    const QString ticket = SupportTicket::description(QStringLiteral("Hilfe"), &log);
    QStringList leaks;
    for (const QString &secret : qAsConst(secrets)) {
        if (log.contains(secret.toUtf8()))
            leaks << QStringLiteral("log: ") + secret;
        if (ticket.contains(secret))
            leaks << QStringLiteral("ticket: ") + secret;
    }
    // Every answer kept in the log folder: masked, and for its owner alone.
    QDirIterator files(m_env->db->getCurrentLogDir(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path == QFileInfo(m_logFile).filePath())
            continue;
        QFile dump(path);
        QVERIFY(dump.open(QIODevice::ReadOnly));
        const QByteArray content = dump.readAll();
        for (const QString &secret : qAsConst(secrets)) {
            if (content.contains(secret.toUtf8()))
                leaks << QFileInfo(path).fileName() + QStringLiteral(": ") + secret;
        }
        if (dump.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
            leaks << QFileInfo(path).fileName() + QStringLiteral(": readable by others");
    }
    QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(QStringLiteral(", "))));
    // The failure is still told with its address.
    QVERIFY2(log.contains(named.toUtf8()), log.right(3000).constData());
}

QTEST_GUILESS_MAIN(TestLogSecrets)
#include "testlogsecrets.moc"
