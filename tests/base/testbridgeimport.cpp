// The shop bridge's article import against the stand-in bridge script and relay:
// requests and paging, bad answers, new ads with their directives, pictures,
// accounts and queueing, known articles with stock actions and rewrite, and the
// sweep of articles the shop no longer delivers.
#include "adactions/outboxqueue.h"
#include "adactionstestkit.h"
#include "common/statics.h"
#include "mysqltestenv.h"
#include "shoptestkit.h"
#include "storage/cryptkeys.h"
#include "storage/platformid.h"
#include "storage/simplecrypt.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QtTest>

namespace {

const QString kScript = QStringLiteral("/shop/adverdo_api.php");
const QString kPassword = QStringLiteral("p+%41&");

QJsonObject article(const QJsonValue &id, const QString &name, const QJsonObject &extra = {})
{
    QJsonObject value{{"id", id},
                      {"name", name},
                      {"status", "publish"},
                      {"sku", "SKU-" + name},
                      {"price", 19.9},
                      {"quantity", 3},
                      {"manage_stock", true},
                      {"short_description", "Kurz"},
                      {"date_modified", "2024-05-01 10:00:00"},
                      {"categories", QJsonArray{QJsonObject{{"id", 12}}}}};
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        value.insert(it.key(), it.value());
    return value;
}

QByteArray pngBytes()
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The files below a folder, relative to it.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace

class TestBridgeImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fixtureArticlesBecomeAds();
    void articlesOnTheServer();
    void connectorRequests_data();
    void connectorRequests();
    void shopifyCursorAndDumps();
    void pagingEnds_data();
    void pagingEnds();
    void badAnswers_data();
    void badAnswers();
    void prestashopRetriesEmptyAnswers();
    void repeatedArticleAndLooseTypes();
    void directives_data();
    void directives();
    void picturesCountTowardsTwenty();
    void articleIdStaysInPictureFolder();
    void filters_data();
    void filters();
    void newAdTargetsAndOutbox_data();
    void newAdTargetsAndOutbox();
    void knownArticleStock_data();
    void knownArticleStock();
    void overwriteRewritesAndQueues();
    void secondPassFindsAdsWithoutFolder_data();
    void secondPassFindsAdsWithoutFolder();
    void categoryResetRelinksOnly();
    void sweepTakesBackVanishedArticles();
    void sweepLeavesAnAdMovedMeanwhile();
    void shutDownEndsPagingWithoutSweep();

private:
    void prepareInterface(const QString &url = QString(), const QVariantMap &extra = {});
    bool runImport();
    QString ad(const QString &externalId, const QString &column) const;
    int addAd(const QVariantMap &values);
    int addAccount();
    QString pictureFile(const QString &id, const QString &url, const QString &suffix) const
    {
        return id + "_" + Statics::HashString("uidb" + url) + "." + suffix;
    }

    std::unique_ptr<TemplateDatabase> m_template;
    std::unique_ptr<ShopTestEnvironment> m_env;
    std::unique_ptr<Shopware> m_worker;
    std::unique_ptr<ShopSignalLog> m_log;
    FakeClients *m_clients = nullptr;
    int m_root = 0;
    int m_folder12 = 0;
    int m_folder13 = 0;
};

void TestBridgeImport::initTestCase()
{
    qRegisterMetaType<NewsItem>();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
}

void TestBridgeImport::init()
{
    m_env = std::make_unique<ShopTestEnvironment>(*m_template);
    QVERIFY(m_env->ok);
    m_worker = makeShopWorker(m_clients);
    m_log = std::make_unique<ShopSignalLog>(*m_worker);
}

void TestBridgeImport::cleanup()
{
    QCoreApplication::instance()->setProperty("AppDown", 0);
    m_log.reset();
    m_worker.reset();
    m_env.reset();
}

void TestBridgeImport::prepareInterface(const QString &url, const QVariantMap &extra)
{
    QVariantMap values{{"extapis_field1", url.isEmpty() ? m_env->server.url("/shop") : url},
                       {"extapis_field2", "anna"},
                       {"extapis_field3", SimpleCrypt(CryptKeys::shopKey()).encryptToString(kPassword)}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        values.insert(it.key(), it.value());
    const int id = m_env->addInterface("individual", "Brücke", "uidb", values);
    m_root = m_env->addFolder(QStringLiteral("Brücke"), QStringLiteral("uidb_0"), -33, QStringLiteral("individual"));
    m_folder12 = m_env->addFolder(QStringLiteral("Möbel"), QStringLiteral("uidb_12"),
                                  m_root, QStringLiteral("individualFolder"));
    m_folder13 = m_env->addFolder(QStringLiteral("Lampen"), QStringLiteral("uidb_13"),
                                  m_root, QStringLiteral("individualFolder"));
    m_env->load(*m_worker, id);
}

bool TestBridgeImport::runImport()
{
    m_log->lines.clear();
    m_log->news.clear();
    return m_worker->GetArticlesFromIndividual(*m_env->db);
}

QString TestBridgeImport::ad(const QString &externalId, const QString &column) const
{
    return m_env->adValue(externalId, column);
}

int TestBridgeImport::addAd(const QVariantMap &values)
{
    QMap<QString, QVariant> row{{"title", "Alt"}, {"price", 20}, {"quantity", 3},
                                {"external_change", "2024-05-01 10:00:00"}};
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        row.insert(it.key(), it.value());
    return m_env->db->insertSqlClean(row, "items");
}

int TestBridgeImport::addAccount()
{
    return m_env->db->insertSqlClean({{"accountname", "e"}, {"platform", "eBay Kleinanzeigen"}, {"username", "e"},
                                      {"password", ""}, {"active", 1}},
                                     "accounts");
}

void TestBridgeImport::fixtureArticlesBecomeAds()
{
    const QByteArray png = pngBytes();
    for (const char *path : {"/img/tisch.png", "/img/lampe.webp"})
        m_env->server.on("GET", QLatin1String(path), StandInReply::text(png));
    m_env->server.on("GET", "/img/stuhl.JPG", StandInReply::text(shopPicture("JPEG")));
    const QByteArray page = StandInServer::fixture("bridge/articles.json")
                                .replace("@BASE@", m_env->server.url(QString()).toUtf8());
    m_env->server.enqueue("GET", kScript, StandInReply::json(page));
    m_env->server.enqueue("GET", kScript, StandInReply::json("[]"));
    prepareInterface();

    QVERIFY(runImport());
    const QList<RecordedRequest> requests = m_env->server.requestsTo(kScript);
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).target, QByteArray("/shop/adverdo_api.php?modul=articles&page=1"));
    QCOMPARE(requests.at(1).target, QByteArray("/shop/adverdo_api.php?modul=articles&page=2"));
    QCOMPARE(requests.at(0).header("Authorization"), "Basic " + QByteArray("anna:p+%41&").toBase64());
    QCOMPARE(m_log->starting("status:"), (QStringList{"status:Schnittstellenabgleich Seite 1",
                                                      "status:Schnittstellenabgleich Seite 2",
                                                      "status:Schnittstellenabgleich"}));

    Dbfunc &db = *m_env->db;
    QCOMPARE(db.selectCount("SELECT id FROM items").value(), 3);
    QCOMPARE(ad("uidb_101", "title"), QStringLiteral("Tisch & Stuhl"));
    QCOMPARE(ad("uidb_101", "desc"), QStringLiteral("Massivholz"));
    QCOMPARE(ad("uidb_101", "price"), QStringLiteral("50"));
    QCOMPARE(ad("uidb_101", "pricetype"), QStringLiteral("0"));
    QCOMPARE(ad("uidb_101", "quantity"), QStringLiteral("4"));
    QCOMPARE(ad("uidb_101", "currency"), QStringLiteral("EUR"));
    QCOMPARE(ad("uidb_101", "sku"), QStringLiteral("T-101"));
    QCOMPARE(ad("uidb_101", "external_change"), QStringLiteral("2024-05-01 10:00:00"));
    QCOMPARE(ad("uidb_101", "folder").toInt(), m_folder12);
    QCOMPARE(db.select("SELECT folder_id FROM itemstofolders WHERE item_id='uidb_101'").value().value(0).value("folder_id"),
             QVariant("uidb_13"));
    // The missing picture leaves no gap; a suffix in capitals stays as it is.
    QCOMPARE(ad("uidb_101", "image"), pictureFile("101", m_env->server.url("/img/tisch.png"), "png"));
    QCOMPARE(ad("uidb_101", "image2"), pictureFile("101", m_env->server.url("/img/stuhl.JPG?v=3"), "JPG"));
    QCOMPARE(ad("uidb_101", "image3"), QString());
    QVERIFY(QFile::exists(db.getCurrentAdImageDir() + ad("uidb_101", "image2")));
    QVERIFY(QFile::exists(db.getCurrentAdImageDirThumbs() + ad("uidb_101", "image_thumb")));

    QCOMPARE(ad("uidb_B-7", "folder").toInt(), m_root);
    // The picture's own format names it where the address's suffix is refused.
    QCOMPARE(ad("uidb_B-7", "image"), pictureFile("B-7", m_env->server.url("/img/lampe.webp"), "png"));
    QCOMPARE(ad("uidb_B-7", "quantity"), QStringLiteral("1"));
    QCOMPARE(ad("uidb_B-7", "pricetype"), QStringLiteral("1"));
    QCOMPARE(ad("uidb_B-7", "categoryid"), QStringLiteral("161"));
    QCOMPARE(ad("uidb_B-7", "seourl"), QStringLiteral("lampe"));
    QCOMPARE(ad("uidb_B-7", "notes"), QStringLiteral("Lager 3"));
    QCOMPARE(ad("uidb_B-7", "marker"), QStringLiteral("2"));
    QCOMPARE(ad("uidb_B-7", "myname"), QStringLiteral("Anna"));
    QCOMPARE(ad("uidb_103", "price"), QStringLiteral("1000000"));
    QCOMPARE(ad("uidb_103", "pricetype"), QStringLiteral("1"));
    QCOMPARE(ad("uidb_103", "folder").toInt(), m_root);

    QCOMPARE(m_log->news.size(), 3);
    QCOMPARE(m_log->news.first().infotype, QStringLiteral("newindividual"));
    QCOMPARE(m_log->news.first().title, QStringLiteral("Tisch &amp; Stuhl"));
    QCOMPARE(m_log->news.first().textinfo, QStringLiteral("Der Artikel wurde neu eingelesen"));
    QCOMPARE(m_log->starting("count:"), (QStringList{QStringLiteral("count:%1:1").arg(m_folder12),
                                                     QStringLiteral("count:%1:1").arg(m_folder13),
                                                     QStringLiteral("count:%1:2").arg(m_root)}));

    // Again, unchanged: not a row changes and nothing is taken back.
    m_env->server.enqueue("GET", kScript, StandInReply::json(page));
    m_env->server.enqueue("GET", kScript, StandInReply::json("[]"));
    const int changes = db.selectOne("SELECT total_changes()").value().toInt();
    QVERIFY(runImport());
    QCOMPARE(db.selectOne("SELECT total_changes()").value().toInt(), changes);
    QVERIFY(m_log->news.isEmpty());
}

void TestBridgeImport::articlesOnTheServer()
{
    const MySqlTestEnv env = MySqlTestEnv::fromEnvironment();
    MYSQL_REQUIRE_OR_SKIP(env);
    m_env->db.reset();
    resetStorageState();
    const QString database = env.createScratchDatabase(QStringLiteral("adv_bridgeimport"));
    QVERIFY(!database.isEmpty());
    writeMysqlSetup(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/'), env.host,
                    env.port, env.user, env.password, database, true);
    m_env->db = std::make_unique<Dbfunc>(QString());
    QVERIFY(m_env->db->isMysql);
    const QByteArray page = StandInServer::fixture("bridge/articles.json")
                                .replace("@BASE@", m_env->server.url(QString()).toUtf8());
    m_env->server.enqueue("GET", kScript, StandInReply::json(page));
    m_env->server.enqueue("GET", kScript, StandInReply::json("[]"));
    prepareInterface({}, {{"extapis_overwrite_all", 1}});
    addAd({{"externalid", "uidb_99"}, {"folder", m_folder12}});
    QVERIFY(runImport());
    QCOMPARE(m_env->db->selectCount("SELECT id FROM items").value(), 3);
    QCOMPARE(ad("uidb_B-7", "categoryid"), QStringLiteral("161"));
    QCOMPARE(ad("uidb_103", "price"), QStringLiteral("1000000"));
    QCOMPARE(m_log->news.size(), 3);

    // A changed article is rewritten on the server too.
    m_env->server.enqueue("GET", kScript, StandInReply::json(QByteArray(page).replace("Regal", "Regal's")
                                                                 .replace("2024-05-03", "2024-06-03")));
    m_env->server.enqueue("GET", kScript, StandInReply::json("[]"));
    QVERIFY(runImport());
    QCOMPARE(ad("uidb_103", "title"), QStringLiteral("Regal's"));
    QCOMPARE(ad("uidb_103", "external_change"), QStringLiteral("2024-06-03 09:00:00"));
}

void TestBridgeImport::connectorRequests_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("fixText");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    const QByteArray login = "username=anna&password=p%2B%2541%26&url=https%3A%2F%2Fmyshop.de";
    QTest::newRow("Gambio") << "https://myshop.de[Gambio]" << "" << "/relay/api_gambio.php"
                            << "modul=articles&page=1&" + login;
    QTest::newRow("PrestaShop in lower case") << "https://myshop.de/[prestashop]" << "" << "/relay/api_prestashop.php"
                                              << "modul=articles&page=1&" + login + "%2F";
    QTest::newRow("Gambio before tricoma") << "https://myshop.de[TRICOMA][GAMBIO]" << "" << "/relay/api_gambio.php"
                                           << "modul=articles&page=1&" + login;
    QTest::newRow("EuroStocks before Shopware 6") << "https://myshop.de[Shopware6][EuroStocks]" << ""
                                                  << "/relay/api_eurostocks.php" << "modul=articles&page=1&" + login;
    QTest::newRow("shopify with collection") << "https://myshop.de[shopify]" << "X\nCOLLECTIONID[4711]"
                                             << "/relay/api_shopify.php"
                                             << "modul=articles&page=0&" + login + "&collection_id=4711";
}

void TestBridgeImport::connectorRequests()
{
    QFETCH(QString, url);
    QFETCH(QString, fixText);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    m_env->server.on("POST", path, StandInReply::json("[]"));
    prepareInterface(url, {{"extapis_fixtext", fixText}});
    QVERIFY(runImport());
    QCOMPARE(m_env->server.requestCount(), 1);
    const RecordedRequest request = m_env->server.lastRequest();
    QCOMPARE(request.path, path);
    QCOMPARE(request.body, body);
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QVERIFY(request.header("Authorization").isEmpty());
}

void TestBridgeImport::shopifyCursorAndDumps()
{
    const QString shopify = QStringLiteral("/relay/api_shopify.php");
    m_env->server.enqueue("POST", shopify, StandInReply::json(jsonList({article(1, "A", {{"org_id", "c1"}})})));
    m_env->server.enqueue("POST", shopify, StandInReply::json(jsonList({article(2, "B", {{"org_id", "c2"}})})));
    m_env->server.enqueue("POST", shopify, StandInReply::json(jsonList({article(2, "B", {{"org_id", "c2"}})})));
    prepareInterface("https://myshop.de[SHOPIFY]");
    QVERIFY(runImport());
    QStringList pages;
    for (const RecordedRequest &request : m_env->server.requestsTo(shopify))
        pages << QUrlQuery(QString::fromUtf8(request.body)).queryItemValue("page");
    // The third answer repeats the second: paging ends.
    QCOMPARE(pages, (QStringList{"0", "c1", "c2"}));
    QCOMPARE(m_env->db->selectCount("SELECT id FROM items").value(), 2);

    // With the debug option Shopware 6 answers are written to the log folder, the repeated last one too.
    QVERIFY(m_env->db->setOption("shopdumps", "1"));
    const QString shopware = QStringLiteral("/relay/api_shopware_6.php");
    m_env->server.on("POST", shopware, StandInReply::json(jsonList({article(1, "A")})));
    m_worker->shopUrl = QStringLiteral("https://myshop.de[shopware6]");
    QVERIFY(runImport());
    const QString logDir = m_env->db->getCurrentLogDir();
    QFile dump(logDir + "shopware6_2.log");
    QVERIFY(dump.open(QIODevice::ReadOnly));
    QCOMPARE(dump.readAll(), jsonList({article(1, "A")}));
    QVERIFY(!QFile::exists(logDir + "shopware6_3.log"));
}

void TestBridgeImport::pagingEnds_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("swept");
    QTest::addColumn<QString>("told"); // the walk's text when it was cut short
    QTest::newRow("same answer again") << jsonList({article(1, "A")}) << 2 << true << "";
    QTest::newRow("first answer a dash") << QByteArray("-") << 1 << false << "";
    QTest::newRow("empty first page") << QByteArray("[]") << 1 << false << "";
    // "N" stands for the request's number: the list never repeats and never ends, so it is
    // incomplete and takes nothing back.
    QTest::newRow("the same article, each time with another stamp")
        << jsonList({article(1, "A", {{"date_modified", "N"}})}) << 2 << false
        << "Die Liste der eigenen Schnittstelle wurde nach 2 Seiten abgebrochen: die Antwort wiederholt sich oder endet "
           "nicht.";
    // "fail": the pages after the first fail.
    QTest::newRow("failing pages") << QByteArray("fail") << 2 << false
                                   << "Die Liste der eigenen Schnittstelle wurde nach 2 Seiten abgebrochen: Seite 2 "
                                      "konnte nicht gelesen werden. Grund: 127.0.0.1 antwortet mit HTTP-Status 503: Fehler";
}

void TestBridgeImport::pagingEnds()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, requests);
    QFETCH(bool, swept);
    QFETCH(QString, told);
    QAtomicInt listed;
    m_env->server.setFallback([&listed, answer](const RecordedRequest &request) {
        if (request.path != kScript)
            return StandInReply::text("", 404);
        if (request.query.queryItemValue("modul") == QLatin1String("categories"))
            return StandInReply::json(jsonList({shopCategory(12, 0, "Möbel"), shopCategory(13, 0, "Lampen")}));
        const int number = listRequest(listed);
        if (number == 0)
            return StandInReply::json("[]");
        if (answer == "fail")
            return number == 1 ? StandInReply::json(jsonList({article(1, "A")})) : StandInReply::text("Fehler", 503);
        return StandInReply::json(QByteArray(answer).replace("\"N\"", "\"" + QByteArray::number(number) + "\""));
    });
    prepareInterface();
    addAd({{"externalid", "uidb_99"}, {"folder", m_folder12}});
    runInterfaceSteps(*m_worker, *m_env->db, m_env->db->selectOne("SELECT id FROM extapis").value().toInt());
    QCOMPARE(int(listed), requests);
    // Nothing delivered, nothing taken back; nor after a list cut short, which the pass tells.
    QCOMPARE(ad("uidb_99", "id").isEmpty(), swept);
    if (!told.isEmpty()) {
        QCOMPARE(cutShortUntold(*m_log, "Brücke", told, "1 neu, 0 geändert, 0 beendet"), QString());
    } else {
        QCOMPARE(m_log->starting("news:xfail:"), QStringList());
        QCOMPARE(m_log->starting("news:info:Brücke:Abgleich beendet").size(), 1);
    }
}

void TestBridgeImport::badAnswers_data()
{
    QTest::addColumn<int>("failingPage");
    QTest::addColumn<int>("kind"); // 0 error page, 1 stalled, 2 an object
    QTest::addColumn<QString>("message");
    // After a page read, the list is cut there: what was read stays, nothing is taken back.
    const QString cut = QStringLiteral("Die Liste der eigenen Schnittstelle wurde nach 2 Seiten abgebrochen: Seite 2 "
                                       "konnte nicht gelesen werden. Grund: ");
    QTest::newRow("error page on page 2") << 2 << 0 << cut + "127.0.0.1 antwortet mit HTTP-Status 500";
    QTest::newRow("stalled page 2") << 2 << 1 << cut + "Zeitüberschreitung: 127.0.0.1 hat nicht rechtzeitig geantwortet";
    QTest::newRow("object on page 1") << 1 << 2
                                      << QStringLiteral("Artikel können nicht eingelesen werden: Die Antwort des Shops "
                                                        "ist nicht lesbar (erhalten: \"{\"error\":\"x\"}\")");
}

void TestBridgeImport::badAnswers()
{
    QFETCH(int, failingPage);
    QFETCH(int, kind);
    QFETCH(QString, message);
    if (failingPage == 2)
        m_env->server.enqueue("GET", kScript, StandInReply::json(jsonList({article(1, "A")})));
    const StandInReply failing = kind == 0 ? StandInReply::text("<html>Interner Fehler</html>", 500)
        : kind == 1                        ? StandInReply::stalled()
                                           : StandInReply::json(R"({"error":"x"})");
    m_env->server.enqueue("GET", kScript, failing);
    m_env->server.enqueue("GET", kScript, StandInReply::json(jsonList({article(3, "C")})));
    prepareInterface();
    addAd({{"externalid", "uidb_99"}, {"folder", m_folder12}});

    QVERIFY(!runImport());
    QCOMPARE(m_worker->lastError, message);
    QCOMPARE(ad("uidb_1", "title").isEmpty(), failingPage == 1);
    // The page after a good one may go out while that is written, but nothing beyond the failed page.
    QCOMPARE(m_env->server.requestsTo(kScript).size(), failingPage);
    QVERIFY(ad("uidb_3", "id").isEmpty());
    // No sweep after a failed page.
    QVERIFY(!ad("uidb_99", "id").isEmpty());
    QCOMPARE(m_log->starting("status:").last(), QStringLiteral("status:Schnittstellenabgleich"));
}

void TestBridgeImport::prestashopRetriesEmptyAnswers()
{
    const QString path = QStringLiteral("/relay/api_prestashop.php");
    m_env->server.enqueue("POST", path, StandInReply::text(""));
    m_env->server.enqueue("POST", path, StandInReply::text(""));
    m_env->server.enqueue("POST", path, StandInReply::json(jsonList({article(1, "A")})));
    m_env->server.enqueue("POST", path, StandInReply::json("[]"));
    prepareInterface("https://myshop.de[PrestaShop]");
    QVERIFY(runImport());
    QCOMPARE(m_env->server.requestsTo(path).size(), 4);
    QCOMPARE(ad("uidb_1", "title"), QStringLiteral("A"));

    // The third empty answer is taken as it is.
    m_env->server.clearRequests();
    for (int i = 0; i < 3; ++i)
        m_env->server.enqueue("POST", path, StandInReply::text(""));
    QVERIFY(!runImport());
    QCOMPARE(m_env->server.requestsTo(path).size(), 3);
}

void TestBridgeImport::repeatedArticleAndLooseTypes()
{
    m_env->server.enqueue("GET", kScript,
                          StandInReply::json(jsonList({article(1, "A"), article(2, "Text", {{"quantity", "5"}}),
                                                       article(4, "Zahl", {{"manage_stock", 1}, {"quantity", 0}})})));
    m_env->server.enqueue("GET", kScript, StandInReply::json(jsonList({article(1, "A"), article(3, "C"), article(3, "C")})));
    m_env->server.enqueue("GET", kScript, StandInReply::json("[]"));
    prepareInterface();
    QVERIFY(runImport());
    QCOMPARE(m_env->db->selectCount("SELECT id FROM items").value(), 4);
    QCOMPARE(m_log->news.size(), 4);
    // A quantity sent as text is read as its number; a manage_stock of 1 as the flag it says.
    QCOMPARE(ad("uidb_2", "quantity"), QStringLiteral("5"));
    QCOMPARE(ad("uidb_4", "quantity"), QStringLiteral("0"));
}

void TestBridgeImport::directives_data()
{
    QTest::addColumn<QString>("fixText");
    QTest::addColumn<QJsonObject>("extra");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("expected"); // null: no ad

    QTest::newRow("MINPRICE keeps out cheaper") << "MINPRICE[10]" << QJsonObject{{"price", 9.99}} << "id" << QString();
    QTest::newRow("MINPRICE lets equal in") << "MINPRICE[10]" << QJsonObject{{"price", 10}} << "price" << "10";
    QTest::newRow("MINPRICE not whole filters nothing") << "MINPRICE[9.5]" << QJsonObject{{"price", 1}} << "price"
                                                        << "1";
    QTest::newRow("MAXPRICE keeps out equal") << "MAXPRICE[100]" << QJsonObject{{"price", 100}} << "id" << QString();
    QTest::newRow("MAXPRICE lets below in") << "MAXPRICE[100]" << QJsonObject{{"price", 99.99}} << "price" << "100";
    QTest::newRow("title additions") << "INSERTTOTITLE[NEU: ]\nADDTOTITLE[ top ]" << QJsonObject{{"name", "Tisch"}}
                                     << "title" << "NEU: Tisch top";
    QTest::newRow("SKIPDESCRIPTION") << "SKIPDESCRIPTION[]" << QJsonObject{} << "desc" << "";
    QTest::newRow("blank lines collapsed") << "" << QJsonObject{{"short_description", "a\n\n\n\nb"}} << "desc"
                                           << "a\n\nb";
    QTest::newRow("blank lines of a rule collapsed") << R"(ADD[\n\n\nEnde])" << QJsonObject{{"short_description", "a"}}
                                                     << "desc" << "a\r\n\nEnde";
    QTest::newRow("POSTALCODE wins over the key") << "POSTALCODE[12345]" << QJsonObject{{"postalcode", "999"}}
                                                  << "postalcode" << "12345";
    QTest::newRow("contact key") << "" << QJsonObject{{"contactphone", "0123"}} << "myphone" << "0123";
    QTest::newRow("a million") << "" << QJsonObject{{"price", 1000000}} << "price" << "1000000";
    QTest::newRow("price 0 negotiable") << "" << QJsonObject{{"price", 0}} << "pricetype" << "1";
    QTest::newRow("pricetype key wins") << "" << QJsonObject{{"price", 0}, {"pricetype", 3}} << "pricetype" << "3";
}

void TestBridgeImport::directives()
{
    QFETCH(QString, fixText);
    QFETCH(QJsonObject, extra);
    QFETCH(QString, column);
    QFETCH(QString, expected);
    m_env->server.enqueue("GET", kScript, StandInReply::json(jsonList({article(1, "Rad", extra)})));
    m_env->server.enqueue("GET", kScript, StandInReply::json("[]"));
    prepareInterface({}, {{"extapis_fixtext", fixText}});
    QVERIFY(runImport());
    const QString value = ad("uidb_1", column);
    QCOMPARE(value.isNull(), expected.isNull());
    if (!expected.isNull())
        QCOMPARE(value, expected);
}

void TestBridgeImport::picturesCountTowardsTwenty()
{
    const QByteArray png = pngBytes();
    QJsonArray images{QJsonObject{{"src", ""}}};
    for (int n = 1; n <= 18; ++n) {
        images << QJsonObject{{"src", m_env->server.url(QStringLiteral("/img/%1.png").arg(n))}};
        m_env->server.on("GET", QStringLiteral("/img/%1.png").arg(n), StandInReply::text(png));
    }
    images << QJsonObject{{"src", m_env->server.url("/img/fehlt.png")}};
    m_env->server.on("GET", "/img/x", StandInReply::text(shopPicture("JPEG")));
    m_env->server.on("GET", "/img/y", StandInReply::text(shopPicture("JPEG")));
    const QString x = m_env->server.url("/img/x");
    const QString y = m_env->server.url("/img/y");
    m_env->server.enqueue("GET", kScript, StandInReply::json(jsonList({article(5, "Rad", {{"images", images}})})));
    m_env->server.enqueue("GET", kScript, StandInReply::json("[]"));
    prepareInterface({}, {{"extapis_fixtext", "ADDIMAGE[" + x + "]\nADDIMAGE[" + y + "]"}});
    QVERIFY(runImport());
    // An empty address takes its slot, a failed download none; the second extra picture is one too many.
    QCOMPARE(ad("uidb_5", "image"), QString(""));
    QCOMPARE(ad("uidb_5", "image2"), pictureFile("5", m_env->server.url("/img/1.png"), "png"));
    QCOMPARE(ad("uidb_5", "image19"), pictureFile("5", m_env->server.url("/img/18.png"), "png"));
    QCOMPARE(ad("uidb_5", "image20"), Statics::HashString(x + "5") + ".jpg");
    QCOMPARE(m_env->server.requestsTo("/img/y").size(), 0);
    QCOMPARE(ad("uidb_5", "image_thumb"), "thumb_" + ad("uidb_5", "image2"));
}

void TestBridgeImport::articleIdStaysInPictureFolder()
{
    m_env->server.on("GET", "/img/a.png", StandInReply::text(pngBytes()));
    const QString url = m_env->server.url("/img/a.png");
    m_env->server.enqueue("GET", kScript,
                          StandInReply::json(jsonList({article("../../evil", "Böse",
                                                               {{"images", QJsonArray{QJsonObject{{"src", url}}}}})})));
    m_env->server.enqueue("GET", kScript, StandInReply::json("[]"));
    prepareInterface();
    const QString pictures = m_env->db->getCurrentAdImageDir();
    const QString thumbs = m_env->db->getCurrentAdImageDirThumbs();
    const QStringList before = filesBelow(m_env->dir.path());
    QVERIFY(runImport());
    const QString file = pictureFile("....evil", url, "png");
    QCOMPARE(ad("uidb_../../evil", "image"), file);
    QVERIFY(QFile::exists(pictures + file));
    QStringList added = filesBelow(m_env->dir.path());
    for (const QString &known : before)
        added.removeOne(known);
    // Besides the picture and its thumbnail only the database's and the log's own files changed.
    for (const QString &path : qAsConst(added)) {
        const QString absolute = QDir(m_env->dir.path()).absoluteFilePath(path);
        QVERIFY2(absolute == pictures + file || absolute == thumbs + "thumb_" + file || path.contains("/logs/")
                     || path.contains("adverdov2"),
                 qPrintable(path));
    }
}

void TestBridgeImport::filters_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("anyStatus");
    QTest::addColumn<int>("rule");
    QTest::addColumn<int>("quantity");
    QTest::addColumn<bool>("manageStock");
    QTest::addColumn<QString>("stored"); // quantity of the new ad; null: none
    QTest::newRow("draft kept out") << "draft" << 0 << 0 << 1 << true << QString();
    QTest::newRow("draft with all statuses") << "draft" << 1 << 0 << 1 << true << "1";
    QTest::newRow("private") << "private" << 0 << 0 << 2 << true << "2";
    QTest::newRow("no stock under rule 1") << "publish" << 0 << 1 << 0 << true << QString();
    QTest::newRow("no stock under rule 2") << "publish" << 0 << 2 << -1 << true << QString();
    QTest::newRow("no stock, unmanaged") << "publish" << 0 << 1 << 0 << false << "1";
    QTest::newRow("no stock, stock ignored") << "publish" << 0 << 0 << 0 << true << "0";
}

void TestBridgeImport::filters()
{
    QFETCH(QString, status);
    QFETCH(int, anyStatus);
    QFETCH(int, rule);
    QFETCH(int, quantity);
    QFETCH(bool, manageStock);
    QFETCH(QString, stored);
    m_env->server.enqueue("GET", kScript,
                          StandInReply::json(jsonList({article(1, "Rad", {{"status", status}, {"quantity", quantity},
                                                                          {"manage_stock", manageStock}})})));
    m_env->server.enqueue("GET", kScript, StandInReply::json("[]"));
    prepareInterface({}, {{"extapis_field6", anyStatus}, {"extapis_nostockaction", rule}});
    QVERIFY(runImport());
    QCOMPARE(ad("uidb_1", "quantity"), stored);
}

void TestBridgeImport::newAdTargetsAndOutbox_data()
{
    QTest::addColumn<QString>("preset"); // the folders column given a category
    QTest::addColumn<bool>("queued");
    QTest::newRow("eBay Kleinanzeigen category") << "cat_ebay" << true;
    QTest::newRow("Shpock category") << "cat_shpock" << true;
    QTest::newRow("no category") << "" << false;
}

void TestBridgeImport::newAdTargetsAndOutbox()
{
    QFETCH(QString, preset);
    QFETCH(bool, queued);
    m_env->server.enqueue("GET", kScript, StandInReply::json(jsonList({article(1, "Rad")})));
    m_env->server.enqueue("GET", kScript, StandInReply::json("[]"));
    prepareInterface({}, {{"extapis_add_new_auto", "1"}, {"extapis_account_ebay", 4}, {"extapis_account_quoka", 0},
                          {"extapis_account_shpock", 3}});
    if (!preset.isEmpty())
        QVERIFY(m_env->db->executeSQL(QStringLiteral("UPDATE folders SET %1='161' WHERE id=?").arg(preset), {m_folder12}));
    QVERIFY(runImport());
    QCOMPARE(ad("uidb_1", "account"), QStringLiteral("4"));
    QCOMPARE(ad("uidb_1", "ebay_active"), QStringLiteral("1"));
    QCOMPARE(ad("uidb_1", "quoka_active"), QStringLiteral("0"));
    const DbRows rows = m_env->db->select("SELECT * FROM ip_items_platforms WHERE ip_parentid=?", {ad("uidb_1", "id")}).value();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value("ip_platformtype").toString(), PlatformId::shpock());
    QCOMPARE(rows.first().value("ip_account").toInt(), 3);
    QCOMPARE(rows.first().value("ip_active").toInt(), 1);
    QCOMPARE(ad("uidb_1", "folder").toInt(), queued ? -2 : m_folder12);
    if (!queued) {
        QCOMPARE(m_log->starting("count:"), QStringList{QStringLiteral("count:%1:1").arg(m_folder12)});
        return;
    }
    QCOMPARE(ad("uidb_1", "lasterror"), QStringLiteral("WILLSENDWird demnächst aktualisiert..."));
    QCOMPARE(ad("uidb_1", "folderold").toInt(), m_folder12);
    QCOMPARE(ad("uidb_1", "pcname"), Statics::GetComputerNameFromPC());
    QCOMPARE(m_log->starting("count:"), QStringList{"count:-2:1"});
}

void TestBridgeImport::knownArticleStock_data()
{
    QTest::addColumn<int>("rule");
    QTest::addColumn<bool>("manageStock");
    QTest::addColumn<int>("quantity");
    QTest::addColumn<int>("folder");
    QTest::addColumn<QString>("call"); // empty: none
    QTest::addColumn<int>("folderAfter");
    QTest::newRow("rule 1 pauses at no stock") << 1 << true << 0 << -9 << "PauseAd" << -7;
    QTest::newRow("rule 1 resumes with stock") << 1 << true << 3 << -7 << "ResumeAd" << -9;
    QTest::newRow("rule 1 leaves an active ad with stock") << 1 << true << 3 << -9 << "" << -9;
    QTest::newRow("rule 2 ends an active ad") << 2 << true << 0 << -9 << "DeleteAd" << -8;
    QTest::newRow("rule 2 ends a paused ad") << 2 << true << 0 << -7 << "DeleteAd" << -8;
    QTest::newRow("unmanaged stock never acts") << 1 << false << 0 << -9 << "" << -9;
    QTest::newRow("stock ignored") << 0 << true << 0 << -9 << "" << -9;
}

void TestBridgeImport::knownArticleStock()
{
    QFETCH(int, rule);
    QFETCH(bool, manageStock);
    QFETCH(int, quantity);
    QFETCH(int, folder);
    QFETCH(QString, call);
    QFETCH(int, folderAfter);
    m_env->server.enqueue("GET", kScript,
                          StandInReply::json(jsonList({article(1, "Rad", {{"quantity", quantity},
                                                                          {"manage_stock", manageStock},
                                                                          {"name", "Neu"}})})));
    m_env->server.enqueue("GET", kScript, StandInReply::json("[]"));
    prepareInterface({}, {{"extapis_nostockaction", rule}});
    const int account = addAccount();
    const int local = addAd({{"externalid", "uidb_1"}, {"folder", m_folder12}, {"price", 20}});
    const int online = addAd({{"externalid", "uidb_1"}, {"folder", folder}, {"parentad", local}, {"account", account},
                              {"ebay_active", 1}, {"itemid", "e1"},
                              {"state", folder == -7 ? "PAUSED" : "ACTIVE"}});
    QVERIFY(runImport());
    QCOMPARE(m_clients->calls, call.isEmpty() ? QStringList() : QStringList{QStringLiteral("%1:%2:e1").arg(call).arg(account)});
    QCOMPARE(m_env->db->selectOne("SELECT folder FROM items WHERE id=?", {online}).value().toInt(), folderAfter);
    // Every ad takes the shop's stock, one for an article whose stock the shop does not keep;
    // without overwriting the texts stay.
    QCOMPARE(m_env->db->selectCount("SELECT id FROM items WHERE externalid='uidb_1' AND quantity=?",
                                    {manageStock ? quantity : 1}).value(),
             2);
    QCOMPARE(m_env->db->selectOne("SELECT title FROM items WHERE id=?", {local}).value(), QStringLiteral("Alt"));
}

void TestBridgeImport::overwriteRewritesAndQueues()
{
    Dbfunc &db = *m_env->db;
    prepareInterface({}, {{"extapis_overwrite_all", 1}});
    const int local = addAd({{"externalid", "uidb_1"}, {"folder", m_folder12}, {"image", "alt.jpg"},
                             {"image2", "alt2.jpg"}});
    const int online = addAd({{"externalid", "uidb_1"}, {"folder", -9}, {"parentad", local}, {"ebay_active", 1},
                              {"marktde_active", 0}});
    const int queued = addAd({{"externalid", "uidb_1"}, {"folder", -2}, {"folderold", -9}, {"quoka_active", 1},
                              {"lasterror", "Fehler"}, {"is_edit", 1}});
    // Its posting left without an answer: it may be online, and waits for the seller.
    const int unknown = addAd({{"externalid", "uidb_1"}, {"folder", -2}, {"folderold", -9}, {"quoka_active", 1},
                               {"lasterror", "Antwort blieb aus"}, {"is_edit", OutboxQueue::kResultUnknown}});
    QVERIFY(db.insertSqlClean({{"ip_platformtype", PlatformId::shpock()}, {"ip_parentid", online}, {"ip_active", 1}},
                              "ip_items_platforms")
            > 0);
    m_env->server.on("GET", "/img/neu.png", StandInReply::text(pngBytes()));
    const QString url = m_env->server.url("/img/neu.png");
    const auto shop = [this, &url](const QString &name, double price, const QString &changed) {
        m_env->server.enqueue("GET", kScript,
                              StandInReply::json(jsonList({article(1, name, {{"price", price}, {"date_modified", changed},
                                                                             {"categories", QJsonArray{QJsonObject{{"id", 13}}}},
                                                                             {"images", QJsonArray{QJsonObject{{"src", url}}}}})})));
        m_env->server.enqueue("GET", kScript, StandInReply::json("[]"));
    };
    const auto column = [&db](int id, const char *name) {
        return db.selectOne(QStringLiteral("SELECT %1 FROM items WHERE id=?").arg(QLatin1String(name)), {id}).value();
    };

    shop("Rad 2", 24.5, "2024-06-01 08:00:00");
    QVERIFY(runImport());
    for (const int row : {local, online, queued}) {
        QCOMPARE(column(row, "title"), QStringLiteral("Rad 2"));
        QCOMPARE(column(row, "price"), QStringLiteral("25"));
        QCOMPARE(column(row, "external_change"), QStringLiteral("2024-06-01 08:00:00"));
        QCOMPARE(column(row, "image"), pictureFile("1", url, "png"));
        // Slots the shop did not deliver keep their pictures.
        QCOMPARE(column(row, "image2"), row == local ? QStringLiteral("alt2.jpg") : QString(""));
    }
    QCOMPARE(column(local, "folder").toInt(), m_folder13);
    QCOMPARE(column(online, "folder"), QStringLiteral("-2"));
    QCOMPARE(column(online, "folderold"), QStringLiteral("-9"));
    QCOMPARE(column(online, "lasterror"), QStringLiteral("WILLSENDWird demnächst inseriert/aktualisiert..."));
    QCOMPARE(column(online, "do_update_ebay"), QStringLiteral("1"));
    QCOMPARE(column(online, "do_update_marktde"), QStringLiteral("0"));
    QCOMPARE(db.selectOne("SELECT ip_do_update FROM ip_items_platforms WHERE ip_parentid=?", {online}).value(),
             QStringLiteral("1"));
    QCOMPARE(column(queued, "folder"), QStringLiteral("-2"));
    QCOMPARE(column(queued, "folderold"), QStringLiteral("-9"));
    QCOMPARE(column(queued, "lasterror"), QStringLiteral("WILLSENDWird demnächst inseriert/aktualisiert..."));
    QCOMPARE(column(queued, "do_update_quoka"), QStringLiteral("1"));
    QCOMPARE(column(queued, "is_edit"), QStringLiteral("0"));
    QCOMPARE(column(unknown, "title"), QStringLiteral("Rad 2"));
    QCOMPARE(column(unknown, "lasterror"), QStringLiteral("Antwort blieb aus"));
    QCOMPARE(column(unknown, "is_edit"), QString::number(OutboxQueue::kResultUnknown));
    QCOMPARE(m_log->starting("count:"), (QStringList{QStringLiteral("count:%1:-1").arg(m_folder12),
                                                     QStringLiteral("count:%1:1").arg(m_folder13), "count:-2:1",
                                                     "count:-9:-1"}));

    // The same stamp and the same whole-number price: nothing is written.
    shop("Rad 3", 24.9, "2024-06-01 08:00:00");
    const int changes = db.selectOne("SELECT total_changes()").value().toInt();
    QVERIFY(runImport());
    QCOMPARE(db.selectOne("SELECT total_changes()").value().toInt(), changes);
    QCOMPARE(column(local, "title"), QStringLiteral("Rad 2"));

    // IGNORETITLE keeps the titles and still writes the rest.
    m_worker->fixText = QStringLiteral("IGNORETITLE[]");
    shop("Rad 4", 30, "2024-07-01 08:00:00");
    QVERIFY(runImport());
    QCOMPARE(column(local, "title"), QStringLiteral("Rad 2"));
    QCOMPARE(column(local, "price"), QStringLiteral("30"));
}

void TestBridgeImport::secondPassFindsAdsWithoutFolder_data()
{
    QTest::addColumn<bool>("changed");
    QTest::newRow("unchanged") << false;
    QTest::newRow("changed in the shop") << true;
}

void TestBridgeImport::secondPassFindsAdsWithoutFolder()
{
    QFETCH(bool, changed);
    Dbfunc &db = *m_env->db;
    prepareInterface({}, {{"extapis_overwrite_all", 1}});
    // Without the interface's own folder an article without category lands in no folder.
    QVERIFY(db.executeSQL("DELETE FROM folders WHERE externalid='uidb_0'"));
    const auto shop = [this](const QJsonObject &extra) {
        QJsonObject without = extra;
        without.insert("categories", QJsonArray());
        m_env->server.enqueue("GET", kScript,
                              StandInReply::json(jsonList({article(1, "Rad", extra), article(2, "Ohne", without)})));
        m_env->server.enqueue("GET", kScript, StandInReply::json("[]"));
    };
    const auto ads = [&db] {
        QStringList rows;
        for (const DbRow &row : db.select("SELECT id, externalid, folder FROM items ORDER BY id").value())
            rows << QStringLiteral("%1 %2 %3").arg(row.value("id").toString(), row.value("externalid").toString(),
                                                   row.value("folder").toString());
        return rows;
    };
    shop({});
    QVERIFY(runImport());
    const QStringList first = ads();
    QCOMPARE(first.size(), 2);
    QCOMPARE(ad("uidb_2", "folder"), QStringLiteral("0"));

    shop(changed ? QJsonObject{{"date_modified", "2024-06-01 08:00:00"}} : QJsonObject{});
    const int changes = db.selectOne("SELECT total_changes()").value().toInt();
    QVERIFY(runImport());
    QVERIFY(m_log->news.isEmpty());
    QCOMPARE(ads(), first);
    if (!changed) {
        QCOMPARE(db.selectOne("SELECT total_changes()").value().toInt(), changes);
        return;
    }
    for (const char *external : {"uidb_1", "uidb_2"})
        QCOMPARE(ad(QLatin1String(external), "external_change"), QStringLiteral("2024-06-01 08:00:00"));
}

void TestBridgeImport::categoryResetRelinksOnly()
{
    Dbfunc &db = *m_env->db;
    prepareInterface();
    QVERIFY(db.setOption("catreset", "1"));
    const int local = addAd({{"externalid", "uidb_1"}, {"folder", m_folder12}});
    QVERIFY(db.executeSQL("INSERT INTO itemstofolders (folder_id,item_id) VALUES ('uidb_13','uidb_1')"));
    const QJsonArray categories{QJsonObject{{"id", 13}}, QJsonObject{{"id", 12}}};
    m_env->server.enqueue("GET", kScript, StandInReply::json(jsonList({article(1, "Neu", {{"categories", categories}})})));
    m_env->server.enqueue("GET", kScript, StandInReply::json("[]"));
    QVERIFY(runImport());
    QCOMPARE(db.select("SELECT folder_id FROM itemstofolders WHERE item_id='uidb_1'").value().size(), 1);
    QCOMPARE(db.selectOne("SELECT folder_id FROM itemstofolders WHERE item_id='uidb_1'").value(), QStringLiteral("uidb_12"));
    QCOMPARE(db.selectOne("SELECT folder FROM items WHERE id=?", {local}).value().toInt(), m_folder12);
    QCOMPARE(db.selectOne("SELECT title FROM items WHERE id=?", {local}).value(), QStringLiteral("Alt"));
    QCOMPARE(m_log->starting("count:"), (QStringList{QStringLiteral("count:%1:-1").arg(m_folder13),
                                                     QStringLiteral("count:%1:1").arg(m_folder12)}));
}

void TestBridgeImport::sweepTakesBackVanishedArticles()
{
    Dbfunc &db = *m_env->db;
    prepareInterface();
    const int account = addAccount();
    const int kept = addAd({{"externalid", "uidb_1"}, {"folder", m_folder12}});
    const int queued = addAd({{"externalid", "uidb_7"}, {"folder", -2}, {"folderold", m_folder12}});
    const int local = addAd({{"externalid", "uidb_8"}, {"folder", -3}});
    const int ended = addAd({{"externalid", "uidb_9"}, {"folder", -9}, {"account", account}, {"ebay_active", 1},
                             {"itemid", "e9"}, {"state", "ACTIVE"}});
    const int refused = addAd({{"externalid", "uidb_10"}, {"folder", -7}, {"account", account}, {"ebay_active", 1},
                               {"itemid", "e10"}, {"state", "PAUSED"}});
    const int queuedOnline = addAd({{"externalid", "uidb_11"}, {"folder", -2}, {"folderold", -9}, {"account", account},
                                    {"ebay_active", 1}, {"itemid", "e11"}, {"state", "ACTIVE"}});
    const int other = addAd({{"externalid", "uidbx_8"}, {"folder", m_folder12}});
    m_clients->answers.insert("DeleteAd:e10", false);
    m_env->server.enqueue("GET", kScript, StandInReply::json(jsonList({article(1, "A", {{"quantity", 3}})})));
    m_env->server.enqueue("GET", kScript, StandInReply::json("[]"));
    QVERIFY(runImport());

    const auto exists = [&db](int id) { return db.selectCount("SELECT id FROM items WHERE id=?", {id}).value() == 1; };
    QVERIFY(exists(kept));
    QVERIFY(exists(other));
    // Back to its old folder first, then deleted from there.
    QVERIFY(!exists(queued));
    QVERIFY(!exists(local));
    QCOMPARE(m_clients->calls, (QStringList{QStringLiteral("DeleteAd:%1:e9").arg(account),
                                            QStringLiteral("DeleteAd:%1:e10").arg(account),
                                            QStringLiteral("DeleteAd:%1:e11").arg(account)}));
    QCOMPARE(db.selectOne("SELECT folder FROM items WHERE id=?", {ended}).value(), QStringLiteral("-8"));
    QCOMPARE(db.selectOne("SELECT externalid FROM items WHERE id=?", {ended}).value(), QString(""));
    QCOMPARE(db.selectOne("SELECT quantity FROM items WHERE id=?", {ended}).value(), QStringLiteral("0"));
    QCOMPARE(db.selectOne("SELECT folder FROM items WHERE id=?", {queuedOnline}).value(), QStringLiteral("-8"));
    // An end that did not go through keeps the link, for the next pass to try again.
    QCOMPARE(db.selectOne("SELECT folder FROM items WHERE id=?", {refused}).value(), QStringLiteral("-7"));
    QCOMPARE(db.selectOne("SELECT externalid FROM items WHERE id=?", {refused}).value(), QStringLiteral("uidb_10"));
    const QStringList counts = m_log->starting("count:");
    QVERIFY2(counts.contains("count:-3:-1"), qPrintable(counts.join(' ')));
    QVERIFY2(counts.contains("count:-2:-2"), qPrintable(counts.join(' ')));
}

// While the sweep ends a vanished article's online ad, the seller sends another vanished
// article's ad to the outbox: it is not deleted from the folder it left.
void TestBridgeImport::sweepLeavesAnAdMovedMeanwhile()
{
    Dbfunc &db = *m_env->db;
    prepareInterface();
    const int account = addAccount();
    addAd({{"externalid", "uidb_1"}, {"folder", m_folder12}});
    const int sent = addAd({{"externalid", "uidb_8"}, {"folder", m_folder12}});
    addAd({{"externalid", "uidb_9"}, {"folder", -9}, {"account", account}, {"ebay_active", 1}, {"itemid", "e9"},
           {"state", "ACTIVE"}});
    m_clients->duringCall = [&db, sent] {
        QVERIFY(db.executeSQL(QStringLiteral("UPDATE items SET folder = -2, folderold = folder WHERE id = ?"), {sent}));
    };
    m_env->server.enqueue("GET", kScript, StandInReply::json(jsonList({article(1, "A", {{"quantity", 3}})})));
    m_env->server.enqueue("GET", kScript, StandInReply::json("[]"));
    QVERIFY(runImport());

    QCOMPARE(db.selectOne("SELECT folder FROM items WHERE id=?", {sent}).value(), QStringLiteral("-2"));
    QVERIFY(!m_log->starting("count:").contains(QStringLiteral("count:%1:-1").arg(m_folder12)));
}

void TestBridgeImport::shutDownEndsPagingWithoutSweep()
{
    m_env->server.enqueue("GET", kScript, StandInReply::json(jsonList({article(1, "A")})));
    m_env->server.enqueue("GET", kScript, StandInReply::json(jsonList({article(2, "B")})));
    prepareInterface();
    addAd({{"externalid", "uidb_99"}, {"folder", m_folder12}});
    // The shut-down comes while page 1 is read.
    QObject::connect(m_worker.get(), &Shopware::getStatus, [](const QString &text, int, int) {
        if (text.endsWith(QLatin1String("Seite 1")))
            QCoreApplication::instance()->setProperty("AppDown", 1);
    });
    QVERIFY(runImport());
    QCOMPARE(m_env->server.requestsTo(kScript).size(), 1);
    QCOMPARE(ad("uidb_1", "title"), QStringLiteral("A"));
    QVERIFY(!ad("uidb_99", "id").isEmpty());
}

QTEST_GUILESS_MAIN(TestBridgeImport)
#include "testbridgeimport.moc"
