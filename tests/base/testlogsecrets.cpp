// No secret in the log, a dump, a support ticket or the database: every road to a shop or a
// marketplace is given a failing answer by the stand-in, then the day's log, the answers kept in
// the log folder, the ticket made from the log and every row of the database but the seller's
// own credentials are searched for the configured secrets in each form a peer may repeat them.
#include "willhabenflow.h"

#include "app/supportticket.h"
#include "clienttestkit.h"
#include "common/persistentcookiejar.h"
#include "common/secretvalues.h"
#include "common/statics.h"
#include "conversations/marktde_conversations.h"
#include "ebay/ebay.h"
#include "ekclienttestkit.h"
#include "marketplaces/api_marktde.h"
#include "marketplaces/api_quoka.h"
#include "marketplaces/api_shpock.h"
#include "marketplaces/api_willhaben.h"
#include "multipartparts.h"
#include "shoptestkit.h"
#include "storage/cryptkeys.h"
#include "storage/platformid.h"
#include "storage/simplecrypt.h"
#include "workers/ebaykl_ads.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QNetworkCookie>
#include <QSettings>
#include <QtTest>

#include <functional>

namespace {

// The secrets every road is configured with: each distinct, so a find is never chance.
const QString kMail = QStringLiteral("anna.seller@example.de");
const QString kPassword = QStringLiteral("Pw4711geheim");
const QString kWooKey = QStringLiteral("ck_woo4711key");
// With the characters that percent-encoding, JSON and HTML write otherwise.
const QString kWooSecret = QStringLiteral("cs_woo0815&<\"secret");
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
const QString kBrowserSession = QStringLiteral("browserSession9371");

const QString kQuokaSession =
    QStringLiteral(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK"},"AuthenticateResult":{"cusno":"%1","elmid":12,"securitykey":"%2"}}})")
        .arg(kQuokaCustomer, kQuokaSessionKey);

// A peer in a debug mode: its error answer repeats the request it could not serve as its
// message (which failure texts quote): the address, the credential headers, the fields.
StandInReply echo(const RecordedRequest &request, int status)
{
    QStringList lines{QString::fromUtf8(request.method + ' ' + request.target)};
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it) {
        if (it.key() != "host" && it.key() != "user-agent" && it.key() != "connection" && !it.key().startsWith("accept")
            && !it.key().startsWith("content") && it.key() != "mime-version")
            lines << QString::fromUtf8(it.key() + ": " + it.value());
    }
    if (request.header("Content-Type").startsWith("multipart/")) {
        for (const MultipartPart &part : multipartParts(request)) {
            if (part.fileName().isEmpty())
                lines << part.name() + QLatin1Char('=') + QString::fromUtf8(part.body);
        }
    } else if (request.body.size() < 2000) {
        lines << QString::fromUtf8(request.body);
    }
    const QString said = lines.join(QLatin1Char('\n'));
    // Once more as debug answers carry it: percent-encoded once and twice, in base64, in hex, in
    // capitals, and wrapped into short lines, which splits every longer value.
    const QByteArray encoded = QUrl::toPercentEncoding(said);
    QString wrapped;
    for (int at = 0; at < said.size(); at += 7)
        wrapped += said.mid(at, 7) + QLatin1Char('\n');
    const QJsonObject answer{{"message", said},
                             {"request", QString::fromLatin1(encoded)},
                             {"again", QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(encoded)))},
                             {"trace", QString::fromLatin1(said.toUtf8().toBase64())},
                             {"hex", QString::fromLatin1(said.toUtf8().toHex())},
                             {"upper", said.toUpper()},
                             {"wrapped", wrapped}};
    StandInReply reply = StandInReply::json(QJsonDocument(answer).toJson(QJsonDocument::Compact), status);
    // A session cookie, which the next request carries.
    return reply.withHeader("Set-Cookie", "PHPSESSID=" + kSessionCookie.toUtf8() + "; Path=/");
}

// A PHP shop in a debug mode: its error page lists the fields of the request it could not serve
// (query, credential headers, form) as print_r gives them or as an HTML table.
StandInReply debugPage(const RecordedRequest &request, bool table)
{
    QList<QPair<QString, QString>> fields = request.query.queryItems(QUrl::FullyDecoded);
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it) {
        if (it.key() == "authorization" || it.key() == "cookie")
            fields << qMakePair(QString::fromUtf8(it.key()), QString::fromUtf8(it.value()));
    }
    fields << QUrlQuery(QString::fromUtf8(request.body)).queryItems(QUrl::FullyDecoded);
    QString page = table ? QStringLiteral("<html><body><h1>Fatal error</h1><table>")
                         : QStringLiteral("<html><body><b>Fatal error</b><pre>Array\n(\n");
    for (const auto &field : qAsConst(fields)) {
        page += table ? QStringLiteral("<tr><td>%1</td><td>%2</td></tr>").arg(field.first.toHtmlEscaped(),
                                                                             field.second.toHtmlEscaped())
                      : QStringLiteral("    [%1] => %2\n").arg(field.first, field.second);
    }
    page += table ? QStringLiteral("</table></body></html>") : QStringLiteral(")\n</pre></body></html>");
    return StandInReply::text(page.toUtf8(), 500).withHeader("Content-Type", "text/html; charset=UTF-8");
}

// The forms a secret takes where a peer repeats it: as it is, percent-encoded once and twice,
// HTML-escaped, and inside base64 at each of the three places a value can start within its
// groups of three bytes; a value known by itself (not a name=value pair) also in hex and in
// capitals. Split by line breaks: leaksIn() looks through the text with its breaks left out.
QStringList encodings(const QString &secret)
{
    const QByteArray percent = QUrl::toPercentEncoding(secret);
    QStringList forms{secret, QString::fromLatin1(percent), QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(percent))),
                      secret.toHtmlEscaped()};
    if (!secret.contains(QLatin1Char('='))) {
        forms << QString::fromLatin1(secret.toUtf8().toHex()) << QString::fromLatin1(secret.toUtf8().toHex().toUpper())
              << secret.toUpper();
    }
    const QByteArray bytes = secret.toUtf8();
    for (int offset = 0; offset < 3; ++offset) {
        const QByteArray encoded = (QByteArray(offset, 'x') + bytes).toBase64();
        // The characters that carry bits of the secret alone.
        const int first = (8 * offset + 5) / 6;
        const int last = (8 * (offset + bytes.size()) - 6) / 6;
        forms << QString::fromLatin1(encoded.mid(first, last - first + 1));
    }
    forms.removeDuplicates();
    return forms;
}

// Each secret found in `text`, in any of its forms, also split by line breaks (as they stand, as
// JSON writes them, or as the ticket does), named with the place.
QStringList leaksIn(const QString &place, const QString &text, const QStringList &secrets)
{
    QString joined = text;
    for (const char *lineBreak : {"<br/>", "\\r", "\\n", "\r", "\n"})
        joined.remove(QLatin1String(lineBreak));
    QStringList leaks;
    for (const QString &secret : secrets) {
        for (const QString &form : encodings(secret)) {
            if (text.contains(form))
                leaks << place + QStringLiteral(": ") + form;
            else if (joined.contains(form))
                leaks << place + QStringLiteral(", split by a line break: ") + form;
        }
    }
    return leaks;
}

// Each secret in any row of the database but where the seller's own credentials are kept by
// design (accounts, shop interfaces): the activity feed, the errors kept with ads and
// conversations, and everything else a road may have stored.
QStringList leaksInDatabase(Dbfunc &db, const QStringList &secrets)
{
    QStringList leaks;
    const DbRead<DbRows> tables = db.select(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"));
    if (!tables.ok())
        return {QStringLiteral("database: tables unread: ") + tables.error()};
    for (const DbRow &table : tables.value()) {
        const QString name = table.value(QStringLiteral("name")).toString();
        if (name == QLatin1String("accounts") || name == QLatin1String("extapis"))
            continue;
        const DbRead<DbRows> rows = db.select(QStringLiteral("SELECT * FROM ") + name);
        if (!rows.ok())
            return {QStringLiteral("database: %1 unread: %2").arg(name, rows.error())};
        for (const DbRow &row : rows.value()) {
            for (auto it = row.cbegin(); it != row.cend(); ++it)
                leaks << leaksIn(name + QLatin1Char('.') + it.key(), it.value().toString(), secrets);
        }
    }
    return leaks;
}

// An account of the marketplace as the account dialog stores it.
bool addAccount(Dbfunc &db, const QString &platform, const QVariantMap &extra = {})
{
    QMap<QString, QVariant> row{{"accountname", "Anna"},
                                {"platform", platform},
                                {"username", kMail},
                                {"password", ClientTestKit::scrambled(kPassword)},
                                {"token", ""},
                                {"active", 1}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        row.insert(it.key(), it.value());
    return db.insertSqlClean(row, QStringLiteral("accounts")) > 0;
}

// The session a browser sign-in left in the client's cookie file.
void storeSession(const QString &prefix, const QString &url)
{
    PersistentCookieJar jar(nullptr, PersistentCookieJar::sessionFileName(prefix, kMail));
    jar.setCookiesFromUrl({QNetworkCookie("JSESSIONID", kBrowserSession.toUtf8())}, QUrl(url));
    jar.save();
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
    void nulKeepsTheTicketWhole_data();
    void nulKeepsTheTicketWhole();

private:
    // Runs a road against the stand-in; gives the failure text that the road's caller logs.
    using Road = std::function<QString(TestLogSecrets &)>;
    static QMap<QString, Road> roads();

    // The stand-in answers every request so, apart from the routes a road sets.
    void failWith(const QString &kind);
    int addShop(const QString &kind, const QVariantMap &values);
    QString runShop(int interfaceId);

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
    // Each road makes its own secrets known, where it reads or uses them.
    SecretValues::clear();
    m_env = std::make_unique<ShopTestEnvironment>(*m_template);
    QVERIFY(m_env->ok);
    const QString base = m_env->server.url(QString());
    QCoreApplication::instance()->setProperty("currentDataPath", m_env->db->getCurrentDataDir());
    QCoreApplication::instance()->setProperty("mysqlhostname", QVariant());
    QCoreApplication::instance()->setProperty("browseragent", QStringLiteral("TestBrowser/1.0"));
    QCoreApplication::instance()->setProperty("appUID", QStringLiteral("install-42"));
    QCoreApplication::instance()->setProperty("ebayklapiurl", base);
    QCoreApplication::instance()->setProperty("ebayklweburl", base + QStringLiteral("/web"));
    QCoreApplication::instance()->setProperty("ebayapiurl", base);
    QCoreApplication::instance()->setProperty("ebaysigninurl", base);
    QCoreApplication::instance()->setProperty("marktdeapiurl", base + QStringLiteral("/m"));
    QCoreApplication::instance()->setProperty("timeserviceurl", base + QStringLiteral("/maker"));
    QCoreApplication::instance()->setProperty("quokaapiurl", base + QStringLiteral("/api"));
    QCoreApplication::instance()->setProperty("quokaweburl", base + QStringLiteral("/web"));
    QCoreApplication::instance()->setProperty("shpockapiurl", base + QStringLiteral("/shp"));
    QCoreApplication::instance()->setProperty("shpockplusurl", base + QStringLiteral("/plus"));
    QCoreApplication::instance()->setProperty("shpock_Login", QStringLiteral(R"({"query":"Login","variables":{"email":"$username$","password":"$password$"}})"));
    QCoreApplication::instance()->setProperty("shpock_ProfileMessages", QStringLiteral(R"({"query":"ProfileMessages"})"));
    QCoreApplication::instance()->setProperty("willhabenurl", base + QStringLiteral("/wh"));
    QCoreApplication::instance()->setProperty("willhabenmessagingurl", base + QStringLiteral("/msg"));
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
    QVERIFY2(m_env->db->setOption(QStringLiteral("shopdumps"), QStringLiteral("1")), qPrintable(m_env->db->lastError));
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
        if (kind == QLatin1String("print_r") || kind == QLatin1String("table"))
            return debugPage(request, kind == QLatin1String("table"));
        return echo(request, kind.toInt());
    });
}

int TestLogSecrets::addShop(const QString &kind, const QVariantMap &values)
{
    QVariantMap row = values;
    row.insert(QStringLiteral("extapis_lastrefresh"), QStringLiteral("2024-05-01"));
    return m_env->addInterface(kind, QStringLiteral("Laden"), QStringLiteral("uid") + kind.left(3), row);
}

QString TestLogSecrets::runShop(int interfaceId)
{
    // The shop worker is the caller itself: it logs what it logs.
    Shopware worker;
    runInterfaceSteps(worker, *m_env->db, interfaceId);
    return QString();
}

QMap<QString, TestLogSecrets::Road> TestLogSecrets::roads()
{
    const auto shopSecret = [](const QString &plain) { return SimpleCrypt(CryptKeys::shopKey()).encryptToString(plain); };
    const auto settingsSecret = [](const QString &plain) {
        return SimpleCrypt(CryptKeys::settingsKey()).encryptToString(plain);
    };
    const auto scrambled = [] { return ClientTestKit::scrambled(kPassword); };
    QMap<QString, Road> roads;

    // Shops: the listing answers until the articles, which fail.
    roads["woocommerce"] = [shopSecret](TestLogSecrets &t) {
        t.m_env->server.on("GET", "/shop/wp-json/wc/v3/products/categories",
                           StandInReply::json(R"([{"id":1,"parent":0,"name":"Räder"}])").withHeader("X-WP-TotalPages", "1"));
        return t.runShop(t.addShop("woocommerce", {{"extapis_field1", t.m_env->server.url("/shop")},
                                                   {"extapis_field2", kWooKey},
                                                   {"extapis_field3", shopSecret(kWooSecret)},
                                                   {"extapis_field4", "v3"}}));
    };
    roads["shopware"] = [shopSecret](TestLogSecrets &t) {
        t.m_env->server.on("GET", "/sw/api/categories",
                           StandInReply::json(R"({"success":true,"total":1,"data":[{"id":1,"parentId":null,"name":"Laden"}]})"));
        return t.runShop(t.addShop("shopware", {{"extapis_field1", t.m_env->server.url("/sw")},
                                                {"extapis_field2", "api"},
                                                {"extapis_field3", shopSecret(kShopwareKey)},
                                                {"extapis_field4", "0"},
                                                {"extapis_field6", "5"}}));
    };
    roads["plentymarkets"] = [shopSecret](TestLogSecrets &t) {
        return t.runShop(t.addShop("plentymarkets", {{"extapis_field1", t.m_env->server.url("/p")},
                                                     {"extapis_field4", shopSecret(kPlentyToken)},
                                                     {"extapis_field5", shopSecret(kPlentyRefresh)}}));
    };
    roads["magento"] = [shopSecret](TestLogSecrets &t) {
        t.m_env->server.on("GET", "/mg/rest/V1/categories",
                           StandInReply::json(R"({"id":1,"parent_id":0,"name":"Root","children_data":[]})"));
        return t.runShop(t.addShop("magento", {{"extapis_field1", t.m_env->server.url("/mg/")},
                                               {"extapis_field3", shopSecret(kMagentoToken)}}));
    };
    roads["afterbuy"] = [settingsSecret](TestLogSecrets &t) {
        t.m_env->server.setFallback([](const RecordedRequest &request) {
            if (!request.body.contains("GetShopCatalogs"))
                return echo(request, 503);
            return StandInReply::text("<?xml version=\"1.0\" encoding=\"utf-8\"?><Afterbuy><CallStatus>Success</CallStatus>"
                                      "<Result><Catalogs><Catalog><CatalogID>10</CatalogID><Name>Schuhe</Name>"
                                      "<ParentID>0</ParentID></Catalog></Catalogs></Result></Afterbuy>");
        });
        return t.runShop(t.addShop("afterbuy", {{"extapis_field1", "77"},
                                                {"extapis_field2", settingsSecret(kAfterbuyPartnerPassword)},
                                                {"extapis_field3", "user"},
                                                {"extapis_field4", settingsSecret(kAfterbuyUserPassword)}}));
    };
    roads["bridge"] = [shopSecret](TestLogSecrets &t) {
        t.m_env->server.setFallback([](const RecordedRequest &request) {
            if (!request.body.contains("categories"))
                return echo(request, 500);
            return StandInReply::json(R"([{"id":12,"parent":0,"name":"Möbel"}])");
        });
        return t.runShop(t.addShop("individual", {{"extapis_field1", t.m_env->server.url("/shop") + "[SHOPWARE6]"},
                                                  {"extapis_field2", "anna"},
                                                  {"extapis_field3", shopSecret(kPassword)}}));
    };
    roads["ebay"] = [](TestLogSecrets &t) {
        t.addShop("eBay", {{"extapis_field1", Shopware::scrambledShopSecret(kEbayToken)}, {"extapis_field3", "false"}});
        // One round of the worker, on this thread.
        Ebay::setWaitFunction([](Ebay::Wait kind, int, bool &shutdown, bool &) {
            if (kind == Ebay::Wait::AfterRound || kind == Ebay::Wait::Viewer)
                shutdown = true;
        });
        Ebay worker;
        worker.ExecuteAll();
        Ebay::setWaitFunction(nullptr);
        return QString();
    };

    // Marketplaces: their workers log the failure text of the client.
    roads["ebay kleinanzeigen login"] = [scrambled](TestLogSecrets &t) {
        EkTestClient client(kMail, scrambled(), kRelayToken, t.m_env->db.get());
        QString answer;
        bool commercial = false;
        client.ValidateAccount(answer, commercial, false);
        return client.GetLastErrorMessage();
    };
    roads["ebay kleinanzeigen inbox"] = [scrambled](TestLogSecrets &t) {
        EkTestClient client(kMail, scrambled(), kRelayToken, t.m_env->db.get());
        client.GetConversations(25, 1);
        client.GetConversationText(QStringLiteral("c1"));
        return client.GetLastErrorMessage();
    };
    roads["ebay kleinanzeigen upload"] = [scrambled](TestLogSecrets &t) {
        EkTestClient client(kMail, scrambled(), kRelayToken, t.m_env->db.get());
        QString thumbnail;
        QString canonical;
        client.SendImageToEbayApi(picturePath(*t.m_env->db, "ek.jpg"), thumbnail, canonical);
        return client.GetLastErrorMessage();
    };
    roads["relay"] = [scrambled](TestLogSecrets &t) {
        // An attachment's address carries the marketplace's token for it.
        EkTestClient client(kMail, scrambled(), kRelayToken, t.m_env->db.get());
        QByteArray bytes;
        client.FetchAttachment("https://img.example/a.jpg?id=7&token=" + kAttachmentToken, &bytes);
        return client.GetLastErrorMessage();
    };
    roads["markt.de login"] = [scrambled](TestLogSecrets &t) {
        Api_MarktDe client(kMail, scrambled(), t.m_env->db.get());
        QString answer;
        bool commercial = false;
        client.ValidateAccount(answer, commercial, false);
        return client.GetLastErrorMessage();
    };
    // The refresh worker tells the listing it could not read, with the cause, in the feed and the
    // status line as well as in the log.
    const auto refresh = [](const QString &platform, const QVariantMap &account, void (EbayKl_Ads::*step)(Dbfunc *)) {
        return [platform, account, step](TestLogSecrets &t) {
            if (!addAccount(*t.m_env->db, platform, account))
                return QStringLiteral("account not stored");
            EbayKl_Ads worker;
            worker.openDatabase();
            (worker.*step)(worker.database());
            return QString();
        };
    };
    roads["ebay kleinanzeigen refresh"] =
        refresh(PlatformId::ebayKleinanzeigen(),
                {{"token", QStringLiteral(R"({"accountType":"PRIVATE","userIdToken" : "%1"})").arg(kRelayToken)}},
                &EbayKl_Ads::RefreshAds);
    roads["markt.de refresh"] = refresh(PlatformId::marktDe(), {}, &EbayKl_Ads::RefreshAdsMarktDe);
    roads["quoka refresh"] = refresh(PlatformId::quoka(), {{"token", kQuokaSession}}, &EbayKl_Ads::RefreshAdsQuoka);
    roads["shpock refresh"] = refresh(PlatformId::shpock(), {{"iscompany", 1}}, &EbayKl_Ads::RefreshAdsShpock);
    roads["willhaben refresh"] = refresh(PlatformId::willhaben(), {}, &EbayKl_Ads::RefreshAdsWillhaben);
    roads["ebay kleinanzeigen conversations"] = [](TestLogSecrets &t) {
        if (!addAccount(*t.m_env->db, PlatformId::ebayKleinanzeigen()))
            return QStringLiteral("account not stored");
        MarktDe_Conversations worker;
        worker.RefreshConverationsEbay(t.m_env->db.get());
        return QString();
    };
    roads["markt.de inbox"] = [scrambled](TestLogSecrets &t) {
        Api_MarktDe client(kMail, scrambled(), t.m_env->db.get());
        client.GetConversations();
        client.GetConversationText(QStringLiteral("t1"), nullptr);
        return client.GetLastErrorMessage();
    };
    roads["markt.de upload"] = [scrambled](TestLogSecrets &t) {
        Api_MarktDe client(kMail, scrambled(), t.m_env->db.get());
        client.CreateTemporaryAdvertImage(picturePath(*t.m_env->db, "md.jpg"));
        return client.GetLastErrorMessage();
    };
    roads["quoka login"] = [scrambled](TestLogSecrets &t) {
        // Each new login during an outage, too.
        QString told;
        for (int attempt = 0; attempt < 2; ++attempt) {
            Api_Quoka client(kMail, scrambled(), QString(), t.m_env->db.get());
            QString answer;
            bool commercial = false;
            client.ValidateAccount(answer, commercial, false);
            told = client.GetLastErrorMessage();
        }
        return told;
    };
    roads["quoka inbox"] = [scrambled](TestLogSecrets &t) {
        Api_Quoka client(kMail, scrambled(), kQuokaSession, t.m_env->db.get());
        client.GetMyConversations();
        client.GetMyConversationsText(QStringLiteral("c1"), nullptr);
        return client.GetLastErrorMessage();
    };
    roads["quoka upload"] = [scrambled](TestLogSecrets &t) {
        // The message picture's answer comes without its result, as the service's own error page.
        t.m_env->server.setFallback([](const RecordedRequest &request) {
            return request.path.endsWith(QLatin1String("InboxUploadMedia")) ? echo(request, 200) : echo(request, 500);
        });
        Api_Quoka client(kMail, scrambled(), kQuokaSession, t.m_env->db.get());
        QString message = picturePath(*t.m_env->db, "qm.jpg");
        client.SendMessageAttachment(message);
        QString picture = picturePath(*t.m_env->db, "qa.jpg");
        QString mediaId;
        client.SendImage(picture, mediaId);
        return client.GetLastErrorMessage();
    };
    roads["shpock login"] = [scrambled](TestLogSecrets &t) {
        Api_Shpock client(kMail, scrambled(), 1, t.m_env->db.get());
        return client.GetLastErrorMessage();
    };
    roads["shpock inbox"] = [scrambled](TestLogSecrets &t) {
        // A private account works with the session of its browser sign-in.
        storeSession(QStringLiteral("shpock_"), t.m_env->server.url("/shp"));
        Api_Shpock client(kMail, scrambled(), 0, t.m_env->db.get());
        client.GetMyNotifications();
        return client.GetLastErrorMessage();
    };
    roads["shpock upload"] = [scrambled](TestLogSecrets &t) {
        Api_Shpock client(kMail, scrambled(), 0, t.m_env->db.get());
        QString picture = picturePath(*t.m_env->db, "sp.jpg");
        client.SendImage(picture, QStringLiteral("it-1"));
        picturePath(*t.m_env->db, "sp2.jpg");
        client.callApiWithImages(t.m_env->server.url("/shp/graphql"), "{}", {QStringLiteral("sp2.jpg")});
        return client.GetLastErrorMessage();
    };
    roads["willhaben login"] = [scrambled](TestLogSecrets &t) {
        storeSession(QStringLiteral("willhaben_nx_"), t.m_env->server.url("/wh"));
        Api_Willhaben client(kMail, scrambled(), QString(), QString(), t.m_env->db.get());
        QString answer;
        bool commercial = false;
        client.ValidateAccount(answer, commercial, false);
        return client.GetLastErrorMessage();
    };
    roads["willhaben inbox"] = [scrambled](TestLogSecrets &t) {
        Api_Willhaben client(kMail, scrambled(), QString(), QString(), t.m_env->db.get());
        client.GetConversations();
        client.GetConversationText(QStringLiteral("c1"));
        return client.GetLastErrorMessage();
    };
    roads["willhaben upload"] = [scrambled](TestLogSecrets &t) {
        // The ad-input flow sends its session along in the addresses it redirects to; the
        // picture upload fails.
        WillhabenFlow::Flow flow;
        flow.baseDataLocation = "/iad/adinput/bap?execution=e3s2&jsessionid=" + kWillhabenSession.toUtf8();
        t.m_env->server.setFallback([flow](const RecordedRequest &request) {
            return request.path.endsWith(QLatin1String("uploadimage")) ? echo(request, 500) : flow.answer(request);
        });
        Api_Willhaben client(kMail, scrambled(), QString(), QString(), t.m_env->db.get());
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
        return client.GetLastErrorMessage();
    };
    return roads;
}

void TestLogSecrets::noSecretOnAnyRoad_data()
{
    QTest::addColumn<QString>("road");
    // An HTTP status answered with the request repeated, "dropped", or a shop's debug page: "print_r", "table".
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QStringList>("secrets");
    QTest::addColumn<QString>("named");   // what the log still names of the address
    QTest::addColumn<QString>("kept");    // the answer kept in the log folder, if the road keeps one

    const QString basic = QString::fromLatin1(("api:" + kShopwareKey).toLatin1().toBase64());
    const QString relayPassword = QString::fromLatin1(sha1Base64(kPassword));
    const QStringList ek{kPassword, kMail, relayPassword, kRelayToken};
    QTest::newRow("WooCommerce") << "woocommerce" << "500" << QStringList{kWooKey, kWooSecret} << "/wp-json/wc/"
                                 << "woocommerce_products_";
    QTest::newRow("WooCommerce print_r") << "woocommerce" << "print_r" << QStringList{kWooKey, kWooSecret}
                                         << "/wp-json/wc/" << "woocommerce_products_";
    QTest::newRow("WooCommerce table") << "woocommerce" << "table" << QStringList{kWooKey, kWooSecret} << "/wp-json/wc/"
                                       << "woocommerce_products_";
    QTest::newRow("Shopware") << "shopware" << "dropped" << QStringList{kShopwareKey, basic} << "/sw/"
                              << "categories_";
    QTest::newRow("plentymarkets") << "plentymarkets" << "500" << QStringList{kPlentyToken, kPlentyRefresh} << "/p/"
                                   << "plenty_cats_";
    QTest::newRow("Magento") << "magento" << "500" << QStringList{kMagentoToken} << "/mg/rest/V1/store/storeConfigs"
                             << "";
    QTest::newRow("Afterbuy") << "afterbuy" << "503" << QStringList{kAfterbuyPartnerPassword, kAfterbuyUserPassword}
                              << "/ab/" << "afterbuy_page_";
    QTest::newRow("bridge") << "bridge" << "500" << QStringList{kPassword} << "/relay/" << "shopware6_";
    QTest::newRow("eBay") << "ebay" << "500" << QStringList{kEbayToken, kEbayCert} << "/ws/api.dll" << "";
    QTest::newRow("eBay Kleinanzeigen login") << "ebay kleinanzeigen login" << "503" << ek << "/relay/validate_account"
                                              << "";
    QTest::newRow("eBay Kleinanzeigen inbox") << "ebay kleinanzeigen inbox" << "500" << ek << "/relay/conversation"
                                              << "";
    QTest::newRow("eBay Kleinanzeigen upload") << "ebay kleinanzeigen upload" << "500" << ek << "/relay/sendimage"
                                               << "";
    QTest::newRow("relay") << "relay" << "500" << (ek + QStringList{kAttachmentToken}) << "/relay/attachment.php" << "";
    QTest::newRow("eBay Kleinanzeigen conversations")
        << "ebay kleinanzeigen conversations" << "500" << QStringList{kPassword, kMail, relayPassword}
        << "Account can't check! Anna (id" << "";
    const QStringList marktDe{kPassword, kMail, kMarktDeSecret};
    QTest::newRow("markt.de login") << "markt.de login" << "500" << marktDe << "/m/" << "";
    QTest::newRow("markt.de refresh") << "markt.de refresh" << "500" << marktDe << "Account can't check! Anna (id"
                                      << "";
    QTest::newRow("eBay Kleinanzeigen refresh") << "ebay kleinanzeigen refresh" << "500" << ek << "Ad listing of" << "";
    QTest::newRow("markt.de inbox") << "markt.de inbox" << "503" << marktDe << "/m/" << "";
    QTest::newRow("markt.de upload") << "markt.de upload" << "500" << marktDe << "/m/" << "";
    const QStringList quoka{kPassword, kMail, kQuokaApiUser, kQuokaSessionKey, kQuokaCustomer};
    QTest::newRow("Quoka login") << "quoka login" << "503" << quoka << "/api/CustCenterAuthenticate" << "";
    QTest::newRow("Quoka inbox") << "quoka inbox" << "500" << quoka << "/api/InboxGetConversation" << "";
    QTest::newRow("Quoka upload") << "quoka upload" << "500" << quoka << "/api/" << "last_message_image_upload_quoka";
    QTest::newRow("Quoka refresh") << "quoka refresh" << "500" << quoka << "Ad listing of" << "";
    const QStringList shpock{kPassword, kMail, kBrowserSession, kSessionCookie};
    QTest::newRow("Shpock login") << "shpock login" << "500" << shpock << "/plus/graphql" << "";
    QTest::newRow("Shpock inbox") << "shpock inbox" << "503" << shpock << "/shp/" << "";
    QTest::newRow("Shpock upload") << "shpock upload" << "500" << shpock << "/shp/" << "";
    QTest::newRow("Shpock refresh") << "shpock refresh" << "500" << shpock << "Ad listing of" << "";
    const QStringList willhaben{kPassword, kMail, kWillhabenSession, kBrowserSession, kSessionCookie,
                                QStringLiteral("sid=geheim")};
    QTest::newRow("willhaben login") << "willhaben login" << "503" << willhaben << "/wh/webapi/iad/user/me" << "";
    QTest::newRow("willhaben inbox") << "willhaben inbox" << "500" << willhaben << "/wh/webapi/mcp/" << "";
    QTest::newRow("willhaben upload") << "willhaben upload" << "500" << willhaben << "/wh/iad/" << "willhaben_step_";
    QTest::newRow("willhaben refresh") << "willhaben refresh" << "500" << willhaben << "Ad listing of" << "";
}

void TestLogSecrets::noSecretOnAnyRoad()
{
    QFETCH(QString, road);
    QFETCH(QString, failure);
    QFETCH(QStringList, secrets);
    QFETCH(QString, named);
    QFETCH(QString, kept);

    failWith(failure);
    const Road run = roads().value(road);
    QVERIFY(run);
    const QString told = run(*this);
    QVERIFY2(m_env->server.requestCount() > 0, "the road sent nothing");
    if (!told.isEmpty())
        qWarning().noquote() << "Request failed:" << told;

    QFile logFile(m_logFile);
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    const QByteArray log = logFile.readAll();
    const QString ticket = SupportTicket::description(QStringLiteral("Hilfe"), &log);
    QStringList leaks = leaksIn(QStringLiteral("log"), QString::fromUtf8(log), secrets)
                        + leaksIn(QStringLiteral("ticket"), ticket, secrets);
    // Every answer kept in the log folder: masked, and for its owner alone.
    bool keptOne = false;
    QDirIterator files(m_env->db->getCurrentLogDir(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path == QFileInfo(m_logFile).filePath())
            continue;
        keptOne = keptOne || QFileInfo(path).fileName().startsWith(kept);
        QFile dump(path);
        QVERIFY(dump.open(QIODevice::ReadOnly));
        leaks << leaksIn(QFileInfo(path).fileName(), QString::fromUtf8(dump.readAll()), secrets);
        if (dump.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
            leaks << QFileInfo(path).fileName() + QStringLiteral(": readable by others");
    }
    leaks << leaksInDatabase(*m_env->db, secrets);
    QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(QStringLiteral(", "))));
    QVERIFY2(kept.isEmpty() || keptOne, qPrintable(kept));
    // The failure is still told with its address.
    QVERIFY2(log.contains(named.toUtf8()), log.right(3000).constData());
    // The refresh worker and the shop worker tell it in the feed too: it was searched there.
    if (road.endsWith(QLatin1String(" refresh")) || road == QLatin1String("woocommerce"))
        QVERIFY(m_env->db->selectOne(QStringLiteral("SELECT count(*) FROM itemshistory WHERE infotype='xfail'")).value()
                != QLatin1String("0"));
}

void TestLogSecrets::nulKeepsTheTicketWhole_data()
{
    QTest::addColumn<QString>("road");
    QTest::newRow("eBay Kleinanzeigen") << "ebay kleinanzeigen inbox";
    QTest::newRow("markt.de") << "markt.de inbox";
    QTest::newRow("Quoka") << "quoka inbox";
    QTest::newRow("willhaben") << "willhaben inbox";
}

// A NUL in a peer's answer reaches the log as U+FFFD: the ticket made from the log holds every
// line after it.
void TestLogSecrets::nulKeepsTheTicketWhole()
{
    QFETCH(QString, road);
    m_env->server.setFallback([](const RecordedRequest &) {
        static const char body[] = "{\"message\":\"Fehler A\0 danach B\"}";
        return StandInReply::json(QByteArray(body, sizeof(body) - 1), 500);
    });
    const QString told = roads().value(road)(*this);
    QVERIFY2(told.contains(QStringLiteral("Fehler A")), qPrintable(told));
    qWarning().noquote() << "Request failed:" << told;
    qInfo().noquote() << "letzte Zeile";

    QFile logFile(m_logFile);
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    const QByteArray log = logFile.readAll();
    QVERIFY(!log.contains('\0'));
    QVERIFY(log.contains(QString::fromUtf8("Fehler A\uFFFD danach B").toUtf8()));
    const QString ticket = SupportTicket::description(QStringLiteral("Hilfe"), &log);
    QVERIFY2(ticket.endsWith(QStringLiteral("letzte Zeile<br/>")), qPrintable(ticket.right(300)));
}

QTEST_GUILESS_MAIN(TestLogSecrets)
#include "testlogsecrets.moc"
