// The WooCommerce article import against the stand-in shop, and with it the
// article-to-ad store: new ads with folders, pictures, accounts, platform rows and
// queueing; known ads with quantity, stock actions and rewrite; bad answers.
#include "adactionstestkit.h"
#include "common/pagedumps.h"
#include "common/pageguard.h"
#include "common/statics.h"
#include "craftedpictures.h"
#include "mysqltestenv.h"
#include "sanitizedtime.h"
#include "shopimport/articlestore.h"
#include "shopimport/picturedownloads.h"
#include "shopimport/secondstamp.h"
#include "shopimport/storedarticles.h"
#include "shoptestkit.h"
#include "storage/cryptkeys.h"
#include "storage/simplecrypt.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMutex>
#include <QRegularExpression>
#include <QSemaphore>
#include <QStandardPaths>
#include <QtTest>

namespace {

const QString kProducts = QStringLiteral("/shop/wp-json/wc/v3/products");

QJsonObject product(const QJsonValue &id, const QString &name, const QJsonObject &extra = {})
{
    QJsonObject value{{"id", id},
                      {"name", name},
                      {"status", "publish"},
                      {"sku", "SKU-" + name},
                      {"price", "19.90"},
                      {"short_description", "Kurz §title§"},
                      {"description", "Lang"},
                      {"permalink", "https://shop.de/p/" + name},
                      {"date_modified", "2024-05-01T10:00:00"},
                      {"manage_stock", false},
                      {"categories", QJsonArray{QJsonObject{{"id", 12}}}}};
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        value.insert(it.key(), it.value());
    return value;
}

QByteArray pngBytes()
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestWooImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void newProductsPageByPage();
    void newProductsOnTheServer();
    void categoriesAccountsAndPlatformRows();
    void picturesFillTwentyColumns();
    void picturesFetchedSideBySideStayWithTheirArticle();
    void picturesDownloadWhileTheNextPageIsRequested();
    void shutDownLeavesProductsWithCutPictures();
    void shutDownInTheFirstUnitLeavesTheNextUnit();
    void unitsKeepTheirOrderWhileTheNextUnitsPicturesDownload();
    void picturesGoOnWhileTheirOwnerIsBusy();
    void programEndStopsThePicturesAtOnce_data();
    void programEndStopsThePicturesAtOnce();
    void laterArticlesDownloadPastTheWaitForEarlierOnes();
    void productIdThatIsNoNumberWritesNoFile();
    void onlyPicturesAreStored_data();
    void onlyPicturesAreStored();
    void pictureNamesFollowTheirFormat();
    void unfitPicturesAreRefused();
    void pictureAddressesAreFollowed_data();
    void pictureAddressesAreFollowed();
    void encryptedPictureNeverRedirectsToPlain();
    void shopTextsLoseControlCharacters_data();
    void shopTextsLoseControlCharacters();
    void stampTextChangesWithTheSecond_data();
    void stampTextChangesWithTheSecond();
    void draftsOnlyWithAnyStatus();
    void variationsAreSummed();
    void variationRequestsGoSideBySide();
    void endDuringVariationReadsLeavesThePageWhole();
    void newAdQueueing_data();
    void newAdQueueing();
    void knownProductsFollowTheShop();
    void rewriteKeepsVariationSumAndDropsGonePictures();
    void failedArticleIsRolledBackAlone();
    void unreadableFoldersEndThePass();
    void badPageKeepsEarlierPages();
    void badPageAfterGoodOnesEndsThePass_data();
    void badPageAfterGoodOnesEndsThePass();
    void pageAskedForAheadIsDroppedWhenTheWalkEnds_data();
    void pageAskedForAheadIsDroppedWhenTheWalkEnds();
    void productOnTwoPagesGivesOneAd();
    void storedStateLookedUpAsReadWhole();
    void secondPassKeepsTheAds_data();
    void secondPassKeepsTheAds();
    void endlessListEnds_data();
    void endlessListEnds();
    void walkRulesHoldWithPagesAhead_data();
    void walkRulesHoldWithPagesAhead();
    void dumpsOnlyOnFailureAndBounded();

private:
    void prepareInterface(const QVariantMap &extra = {});
    bool runImport();
    // A pass whose shut-down the stand-in asks for, with short waits; the program runs on after it.
    bool runImportUntilShutDown();
    QString ad(const QString &externalId, const QString &column) const;

    std::unique_ptr<TemplateDatabase> m_template;
    std::unique_ptr<ShopTestEnvironment> m_env;
    std::unique_ptr<Shopware> m_worker;
    std::unique_ptr<ShopSignalLog> m_log;
    FakeClients *m_clients = nullptr;
    int m_interface = 0;
    int m_folder = 0; // the interface folder of category 12
};

void TestWooImport::initTestCase()
{
    qRegisterMetaType<NewsItem>();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
}

void TestWooImport::init()
{
    m_env = std::make_unique<ShopTestEnvironment>(*m_template);
    QVERIFY(m_env->ok);
    m_worker = makeShopWorker(m_clients);
    m_log = std::make_unique<ShopSignalLog>(*m_worker);
}

void TestWooImport::cleanup()
{
    m_log.reset();
    m_worker.reset();
    m_env.reset();
}

void TestWooImport::prepareInterface(const QVariantMap &extra)
{
    QVariantMap values{{"extapis_field1", m_env->server.url("/shop")},
                       {"extapis_field2", "ck"},
                       {"extapis_field3", SimpleCrypt(CryptKeys::shopKey()).encryptToString("cs")},
                       {"extapis_field4", "v3"}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        values.insert(it.key(), it.value());
    m_interface = m_env->addInterface("woocommerce", "Laden", "uidw", values);
    const int root = m_env->addFolder(QStringLiteral("Laden"), QStringLiteral("uidw_0"),
                                      -33, QStringLiteral("woocommerce"));
    m_folder = m_env->addFolder(QStringLiteral("Räder"), QStringLiteral("uidw_12"),
                                root, QStringLiteral("woocommerceFolder"));
    m_env->load(*m_worker, m_interface);
}

bool TestWooImport::runImport()
{
    m_log->lines.clear();
    m_log->news.clear();
    return m_worker->GetArticlesFromWooCommerce(*m_env->db);
}

bool TestWooImport::runImportUntilShutDown()
{
    prepareInterface();
    Shopware::setTimeoutFunction([](int) { return 20; });
    const bool imported = runImport();
    QCoreApplication::instance()->setProperty("AppDown", 0);
    return imported;
}

QString TestWooImport::ad(const QString &externalId, const QString &column) const
{
    return m_env->adValue(externalId, column);
}

void TestWooImport::newProductsPageByPage()
{
    QList<QJsonObject> all;
    for (int id = 1; id <= 120; ++id)
        all << product(id, QStringLiteral("P%1").arg(id));
    // Answered by page number: the pages after the first travel side by side, and may reach the
    // shop in any order.
    m_env->server.setFallback([&all](const RecordedRequest &request) {
        const int page = request.query.queryItemValue("page").toInt();
        return StandInReply::json(page >= 1 && page <= 3 ? jsonList(all.mid((page - 1) * 50, 50)) : QByteArray("[]"))
            .withHeader("X-WP-TotalPages", "3");
    });
    prepareInterface();
    // With the debug option every page is kept.
    QVERIFY(m_env->db->setOption("shopdumps", "1"));

    QVERIFY(runImport());
    QStringList asked;
    for (const RecordedRequest &request : m_env->server.requestsTo(kProducts))
        asked << request.query.toString();
    asked.sort();
    QCOMPARE(asked.size(), 4);
    QCOMPARE(asked.at(3), QStringLiteral("status=any&lang=de&per_page=50&page=4&consumer_key=ck&consumer_secret=cs"));
    QCOMPARE(m_log->starting("status:"), (QStringList{"status:Lese Artikel (1/3)", "status:Lese Artikel (2/3)",
                                                      "status:Lese Artikel (3/3)", "status:Lese Artikel (4/4)"}));
    Dbfunc &db = *m_env->db;
    QCOMPARE(db.selectCount("SELECT id FROM items WHERE externalid LIKE 'uidw!_%' ESCAPE '!'").value(), 120);
    QCOMPARE(ad("uidw_120", "title"), QStringLiteral("P120"));
    QCOMPARE(ad("uidw_120", "desc"), QStringLiteral("Kurz P120"));
    QCOMPARE(ad("uidw_120", "price"), QStringLiteral("20"));
    QCOMPARE(ad("uidw_120", "currency"), QStringLiteral("EUR"));
    QCOMPARE(ad("uidw_120", "folder").toInt(), m_folder);
    QCOMPARE(ad("uidw_120", "quantity"), QStringLiteral("1"));
    QCOMPARE(ad("uidw_120", "external_change"), QStringLiteral("2024-05-01T10:00:00"));
    QCOMPARE(ad("uidw_120", "free_01"), QStringLiteral("https://shop.de/p/P120"));
    QCOMPARE(m_log->news.size(), 120);
    QCOMPARE(m_log->news.first().infotype, QStringLiteral("newwoocommerce"));
    QCOMPARE(m_log->news.first().textinfo, QStringLiteral("Der Artikel wurde neu eingelesen"));
    // One change per folder for the pages written together.
    QCOMPARE(m_log->starting("count:"), QStringList{QStringLiteral("count:%1:120").arg(m_folder)});
    for (int dump = 1; dump <= 4; ++dump)
        QVERIFY(QFile::exists(db.getCurrentLogDir() + QStringLiteral("woocommerce_products_%1.log").arg(dump)));

    // Again, unchanged: not a row changes.
    const int changes = db.selectOne("SELECT total_changes()").value().toInt();
    QVERIFY(runImport());
    QCOMPARE(db.selectOne("SELECT total_changes()").value().toInt(), changes);
    QVERIFY(m_log->news.isEmpty());
}

void TestWooImport::newProductsOnTheServer()
{
    const MySqlTestEnv env = MySqlTestEnv::fromEnvironment();
    MYSQL_REQUIRE_OR_SKIP(env);
    QVERIFY(m_env->useServer(env, QStringLiteral("adv_wooimport")));
    m_env->server.enqueue("GET", kProducts,
                          StandInReply::json(jsonList({product(1, "Rad", {{"categories", QJsonArray{QJsonObject{{"id", 12}},
                                                                                                   QJsonObject{{"id", 13}}}}}),
                                                       product(2, "Sofa's")})));
    m_env->server.enqueue("GET", kProducts, StandInReply::json("[]"));
    prepareInterface({{"extapis_account_shpock", 3}});
    QVERIFY(runImport());
    QCOMPARE(ad("uidw_2", "title"), QStringLiteral("Sofa's"));
    QCOMPARE(ad("uidw_1", "folder").toInt(), m_folder);
    QCOMPARE(m_env->db->selectCount("SELECT item_id FROM itemstofolders WHERE item_id='uidw_1'").value(), 1);
    QCOMPARE(m_env->db->selectCount("SELECT ip_id FROM ip_items_platforms WHERE ip_account=3").value(), 2);
    QCOMPARE(m_log->news.size(), 2);
}

void TestWooImport::categoriesAccountsAndPlatformRows()
{
    // Main category 77 has no folder; 12 does.
    m_env->server.enqueue("GET", kProducts,
                          StandInReply::json(jsonList({product(1, "Rad", {{"categories", QJsonArray{QJsonObject{{"id", 77}},
                                                                                                   QJsonObject{{"id", 12}}}}}),
                                                       product(2, "Ohne", {{"categories", QJsonArray()}})})));
    m_env->server.enqueue("GET", kProducts, StandInReply::json("[]"));
    prepareInterface({{"extapis_account_ebay", 0}, {"extapis_account_quoka", 7}, {"extapis_account_kalaydo", 5},
                      {"extapis_account_shpock", 3}});
    QVERIFY(runImport());
    QCOMPARE(ad("uidw_1", "folder"), QStringLiteral("0"));
    QCOMPARE(m_env->db->select("SELECT folder_id FROM itemstofolders WHERE item_id='uidw_1'").value().value(0).value("folder_id"),
             QVariant("uidw_12"));
    QCOMPARE(ad("uidw_2", "folder"), QStringLiteral("0"));
    QCOMPARE(m_log->starting("count:"), QStringList{QStringLiteral("count:%1:1").arg(m_folder)});
    QStringList accounts;
    for (const char *column : {"ebay_active", "account", "account_quoka", "quoka_active", "account_kalaydo",
                               "kalaydo_active", "marktde_active"})
        accounts << ad("uidw_1", column);
    QCOMPARE(accounts, (QStringList{"0", "0", "7", "1", "5", "1", "0"}));
    const DbRows rows = m_env->db->select("SELECT * FROM ip_items_platforms WHERE ip_parentid=?", {ad("uidw_1", "id")}).value();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value("ip_platformtype").toString(), QStringLiteral("shpock"));
    QCOMPARE(rows.first().value("ip_account").toInt(), 3);
    QCOMPARE(rows.first().value("ip_active").toInt(), 1);
}

void TestWooImport::picturesFillTwentyColumns()
{
    const QByteArray png = pngBytes();
    QJsonArray images;
    for (int n = 1; n <= 25; ++n) {
        images << QJsonObject{{"src", m_env->server.url(QStringLiteral("/img/%1.png?v=2").arg(n))}};
        if (n != 2)
            m_env->server.on("GET", QStringLiteral("/img/%1.png").arg(n), StandInReply::text(png));
    }
    m_env->server.on("GET", "/shop/wp/rel.jpg", StandInReply::text(shopPicture("JPEG")));
    m_env->server.enqueue("GET", kProducts,
                          StandInReply::json(jsonList({product(5, "Rad", {{"images", images}}),
                                                       product(6, "Pfad", {{"images", QJsonArray{QJsonObject{{"src", "/wp/rel.jpg"}}}}})})));
    m_env->server.enqueue("GET", kProducts, StandInReply::json("[]"));
    prepareInterface();
    QVERIFY(runImport());

    const auto file = [this](int id, const QString &url, const QString &suffix) {
        return QStringLiteral("%1_").arg(id) + Statics::HashString("uidw" + url) + suffix;
    };
    QCOMPARE(ad("uidw_5", "image"), file(5, m_env->server.url("/img/1.png?v=2"), ".png"));
    QCOMPARE(ad("uidw_5", "image2"), file(5, m_env->server.url("/img/3.png?v=2"), ".png"));
    QCOMPARE(ad("uidw_5", "image20"), file(5, m_env->server.url("/img/21.png?v=2"), ".png"));
    QCOMPARE(m_env->server.requestsTo("/img/22.png").size(), 0);
    const QString thumb = ad("uidw_5", "image_thumb");
    QVERIFY(thumb.startsWith("thumb_"));
    QVERIFY(QFile::exists(m_env->db->getCurrentAdImageDirThumbs() + thumb));
    QVERIFY(QFile::exists(m_env->db->getCurrentAdImageDir() + ad("uidw_5", "image")));
    // A path on the shop is fetched from the shop's address.
    QCOMPARE(ad("uidw_6", "image"), file(6, m_env->server.url("/shop/wp/rel.jpg"), ".jpg"));
}

void TestWooImport::picturesFetchedSideBySideStayWithTheirArticle()
{
    // Five products of three pictures each; the earlier a picture stands, the later its answer
    // comes, so answers arrive in another order than asked. Product 3 loses its second picture
    // (404), product 4 its first (an error page): the others move up, the thumbnail follows.
    const QByteArray png = pngBytes();
    QElapsedTimer clock;
    clock.start();
    QMutex mutex;
    QList<qint64> arrivals;
    m_env->server.setFallback([&](const RecordedRequest &request) {
        const QStringList parts = request.path.split(QLatin1Char('/')); // "", "pic", product, "<n>.png"
        if (parts.value(1) != QLatin1String("pic"))
            return StandInReply::text("", 404);
        {
            QMutexLocker lock(&mutex);
            arrivals << clock.elapsed();
        }
        const int product = parts.value(2).toInt();
        const int n = parts.value(3).section(QLatin1Char('.'), 0, 0).toInt();
        StandInReply reply = StandInReply::text(png);
        if (product == 3 && n == 2)
            reply = StandInReply::text("", 404);
        if (product == 4 && n == 1)
            reply = StandInReply::text("<html><body>Fehler</body></html>");
        reply.delayMs = (3 - n) * 1000;
        return reply;
    });
    QList<QJsonObject> products;
    for (int id = 1; id <= 5; ++id) {
        QJsonArray images;
        for (int n = 1; n <= 3; ++n)
            images << QJsonObject{{"src", m_env->server.url(QStringLiteral("/pic/%1/%2.png").arg(id).arg(n))}};
        products << product(id, QStringLiteral("P%1").arg(id), {{"images", images}});
    }
    m_env->server.enqueue("GET", kProducts, StandInReply::json(jsonList(products)));
    m_env->server.enqueue("GET", kProducts, StandInReply::json("[]"));
    prepareInterface();
    // Room for the slow answers: the environment cuts every time-out to a second.
    Shopware::setTimeoutFunction([](int) { return 20; });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Not a picture, skipped: .*/pic/4/1\\.png"));
    QVERIFY(runImport());

    const auto file = [this](int id, int n) {
        return QStringLiteral("%1_").arg(id)
            + Statics::HashString("uidw" + m_env->server.url(QStringLiteral("/pic/%1/%2.png").arg(id).arg(n)))
            + QStringLiteral(".png");
    };
    for (int id = 1; id <= 5; ++id) {
        QList<int> expected{1, 2, 3};
        if (id == 3)
            expected.removeOne(2);
        if (id == 4)
            expected.removeOne(1);
        const QString external = QStringLiteral("uidw_%1").arg(id);
        for (int column = 1; column <= 3; ++column)
            QCOMPARE(ad(external, ArticleStore::pictureColumn(column)),
                     column <= expected.size() ? file(id, expected.at(column - 1)) : QString());
        QCOMPARE(ad(external, "image_thumb"), QStringLiteral("thumb_") + file(id, expected.first()));
        QVERIFY(QFile::exists(m_env->db->getCurrentAdImageDirThumbs() + ad(external, "image_thumb")));
    }
    // Side by side: the second request came before the first one's answer was due.
    QCOMPARE(arrivals.size(), 15);
    QVERIFY2(arrivals.at(1) - arrivals.at(0) < 2000, qPrintable(QString::number(arrivals.at(1) - arrivals.at(0))));
}

void TestWooImport::picturesDownloadWhileTheNextPageIsRequested()
{
    // The picture of page 1 answers late; page 2 is asked for before that answer is due, and
    // the unit still waits for the picture before it writes the product.
    const QByteArray png = pngBytes();
    QElapsedTimer clock;
    clock.start();
    QMutex mutex;
    qint64 pictureAt = -1;
    QList<qint64> pagesAt;
    m_env->server.setFallback([&](const RecordedRequest &request) {
        QMutexLocker lock(&mutex);
        if (request.path == QLatin1String("/pic/1.png")) {
            pictureAt = clock.elapsed();
            StandInReply reply = StandInReply::text(png);
            reply.delayMs = 2000;
            return reply;
        }
        if (request.path != kProducts)
            return StandInReply::text("", 404);
        pagesAt << clock.elapsed();
        const int page = request.query.queryItemValue(QStringLiteral("page")).toInt();
        if (page == 1)
            return StandInReply::json(jsonList({product(1, "P1", {{"images", QJsonArray{QJsonObject{
                                                                      {"src", m_env->server.url("/pic/1.png")}}}}})}));
        if (page == 2)
            return StandInReply::json(jsonList({product(2, "P2")}));
        return StandInReply::json("[]");
    });
    prepareInterface();
    Shopware::setTimeoutFunction([](int) { return 20; });
    QVERIFY(runImport());

    const QString file = QStringLiteral("1_") + Statics::HashString("uidw" + m_env->server.url("/pic/1.png"))
        + QStringLiteral(".png");
    QCOMPARE(ad("uidw_1", "image"), file);
    QCOMPARE(ad("uidw_1", "image_thumb"), QStringLiteral("thumb_") + file);
    QCOMPARE(ad("uidw_2", "title"), QStringLiteral("P2"));
    QMutexLocker lock(&mutex);
    QCOMPARE(pagesAt.size(), 3);
    QVERIFY(pictureAt >= 0);
    QVERIFY2(pagesAt.at(1) - pictureAt < 2000, qPrintable(QString::number(pagesAt.at(1) - pictureAt)));
}

void TestWooImport::shutDownLeavesProductsWithCutPictures()
{
    // The shut-down comes while the picture of product 2 is on its way: product 1 stands,
    // product 2 and everything after it wait for the next start.
    m_env->server.setFallback([](const RecordedRequest &request) {
        if (request.path != QLatin1String("/pic/2.png"))
            return StandInReply::text("", 404);
        QMetaObject::invokeMethod(QCoreApplication::instance(),
            [] { QCoreApplication::instance()->setProperty("AppDown", 1); }, Qt::QueuedConnection);
        return StandInReply::stalled();
    });
    const QJsonArray images{QJsonObject{{"src", m_env->server.url("/pic/2.png")}}};
    m_env->server.enqueue("GET", kProducts,
                          StandInReply::json(jsonList({product(1, "P1"), product(2, "P2", {{"images", images}})})));
    m_env->server.enqueue("GET", kProducts, StandInReply::json(jsonList({product(3, "P3")})));
    m_env->server.enqueue("GET", kProducts, StandInReply::json("[]"));
    const bool imported = runImportUntilShutDown();
    QVERIFY(imported);

    QCOMPARE(ad("uidw_1", "title"), QStringLiteral("P1"));
    QVERIFY(ad("uidw_2", "id").isEmpty());
    QVERIFY(ad("uidw_3", "id").isEmpty());
}

void TestWooImport::shutDownInTheFirstUnitLeavesTheNextUnit()
{
    // A whole unit on page 1, another on page 2: the shut-down comes during product 2's picture,
    // so product 1 stands and nothing after it, the next unit's products included.
    m_env->server.setFallback([this](const RecordedRequest &request) {
        if (request.path == QLatin1String("/pic/2.png")) {
            QMetaObject::invokeMethod(QCoreApplication::instance(),
                [] { QCoreApplication::instance()->setProperty("AppDown", 1); }, Qt::QueuedConnection);
            return StandInReply::stalled();
        }
        if (request.path != kProducts)
            return StandInReply::text("", 404);
        const int page = request.query.queryItemValue(QStringLiteral("page")).toInt();
        QList<QJsonObject> products;
        for (int id = (page - 1) * ArticleStore::kUnitArticles + 1; page <= 2 && id <= page * ArticleStore::kUnitArticles; ++id)
            products << product(id, QStringLiteral("P%1").arg(id),
                                id == 2 ? QJsonObject{{"images", QJsonArray{QJsonObject{{"src", m_env->server.url("/pic/2.png")}}}}}
                                        : QJsonObject{});
        return StandInReply::json(jsonList(products));
    });
    const bool imported = runImportUntilShutDown();
    QVERIFY(imported);

    QCOMPARE(ad("uidw_1", "title"), QStringLiteral("P1"));
    QCOMPARE(m_env->db->selectCount(QStringLiteral("SELECT id FROM items")).value(), 1);
}

void TestWooImport::unitsKeepTheirOrderWhileTheNextUnitsPicturesDownload()
{
    // Two whole units and a rest: the first unit is written while the second one's pictures,
    // slow to come, are still on their way. Every ad keeps its product's place and its pictures.
    const QByteArray png = pngBytes();
    const int total = 2 * ArticleStore::kUnitArticles + 1;
    const int perPage = ArticleStore::kUnitArticles / 2;
    const QList<int> withPicture{1, ArticleStore::kUnitArticles, ArticleStore::kUnitArticles + 1, total};
    m_env->server.setFallback([&](const RecordedRequest &request) {
        if (request.path.startsWith(QLatin1String("/pic/"))) {
            StandInReply reply = StandInReply::text(png);
            if (request.path != QLatin1String("/pic/1.png"))
                reply.delayMs = 500;
            return reply;
        }
        if (request.path != kProducts)
            return StandInReply::text("", 404);
        const int page = request.query.queryItemValue(QStringLiteral("page")).toInt();
        QList<QJsonObject> products;
        for (int id = (page - 1) * perPage + 1; id <= qMin(page * perPage, total); ++id) {
            QJsonObject extra;
            if (withPicture.contains(id))
                extra.insert("images", QJsonArray{QJsonObject{{"src", m_env->server.url(QStringLiteral("/pic/%1.png").arg(id))}}});
            products << product(id, QStringLiteral("P%1").arg(id), extra);
        }
        return StandInReply::json(jsonList(products));
    });
    prepareInterface();
    Shopware::setTimeoutFunction([](int) { return 20; });
    QVERIFY(runImport());

    QStringList expected;
    for (int id = 1; id <= total; ++id)
        expected << QStringLiteral("uidw_%1").arg(id);
    QStringList inOrder;
    for (const DbRow &row : m_env->db->select(QStringLiteral("SELECT externalid FROM items ORDER BY id")).value())
        inOrder << row.value("externalid").toString();
    QCOMPARE(inOrder, expected);
    for (const int id : withPicture) {
        const QString external = QStringLiteral("uidw_%1").arg(id);
        const QString file = QStringLiteral("%1_").arg(id)
            + Statics::HashString("uidw" + m_env->server.url(QStringLiteral("/pic/%1.png").arg(id))) + QStringLiteral(".png");
        QCOMPARE(ad(external, "image"), file);
        QCOMPARE(ad(external, "image_thumb"), QStringLiteral("thumb_") + file);
        QVERIFY(QFile::exists(m_env->db->getCurrentAdImageDirThumbs() + ad(external, "image_thumb")));
    }
    QCOMPARE(ad("uidw_2", "image"), QString());
}

void TestWooImport::picturesGoOnWhileTheirOwnerIsBusy()
{
    // More pictures than go at once: the later ones are asked for while the thread that added
    // them does not come back to its events, as while it writes a unit's rows.
    const QByteArray png = pngBytes();
    const int count = 3 * PictureDownloads::kParallel;
    QSemaphore allAsked;
    QAtomicInt asked = 0;
    m_env->server.setFallback([&](const RecordedRequest &) {
        if (asked.fetchAndAddOrdered(1) + 1 == count)
            allAsked.release();
        return StandInReply::text(png);
    });
    const QString folder = m_env->db->getCurrentAdImageDir();
    PictureDownloads downloads(folder, m_env->db->getCurrentAdImageDirThumbs(), ArticleStore::kMaxPictures);
    for (int i = 0; i < count; ++i)
        downloads.add({{m_env->server.url(QStringLiteral("/busy/%1.png").arg(i)), QStringLiteral("busy%1.png").arg(i)}},
                      true, true);
    downloads.start(20);
    QVERIFY2(allAsked.tryAcquire(1, 10000), qPrintable(QString::number(asked.loadAcquire())));

    QVERIFY(downloads.run(nullptr, 20));
    for (int i = 0; i < count; ++i) {
        const QString file = QStringLiteral("busy%1.png").arg(i);
        QCOMPARE(downloads.stored(i), QStringList{file});
        QCOMPARE(downloads.thumbnailOf(file), QStringLiteral("thumb_") + file);
        QVERIFY(QFile::exists(folder + file));
    }
}

void TestWooImport::programEndStopsThePicturesAtOnce_data()
{
    QTest::addColumn<bool>("withStop");
    QTest::newRow("a wait without a stop of its own") << false;
    QTest::newRow("a stop that does not look at the end") << true;
}

void TestWooImport::programEndStopsThePicturesAtOnce()
{
    // The end comes while the owner does not wait for the pictures, as while it writes a unit's
    // rows: no further picture is asked for, and the owner's wait then ends with the rest cut.
    QFETCH(bool, withStop);
    const QByteArray png = pngBytes();
    const int count = 20 * PictureDownloads::kParallel;
    // Shared with the server: a request the downloads gave up on may still come in after the test.
    struct Asked
    {
        QSemaphore started;
        QAtomicInt count = 0;
    };
    const auto asked = std::make_shared<Asked>();
    m_env->server.setFallback([asked, png](const RecordedRequest &) {
        if (asked->count.fetchAndAddOrdered(1) + 1 == 2 * PictureDownloads::kParallel)
            asked->started.release();
        StandInReply reply = StandInReply::text(png);
        reply.delayMs = 20;
        return reply;
    });
    const QString folder = m_env->db->getCurrentAdImageDir();
    PictureDownloads downloads(folder, m_env->db->getCurrentAdImageDirThumbs(), ArticleStore::kMaxPictures);
    for (int i = 0; i < count; ++i)
        downloads.add({{m_env->server.url(QStringLiteral("/end/%1.png").arg(i)), QStringLiteral("end%1.png").arg(i)}},
                      true, true);
    downloads.start(20);
    QVERIFY(asked->started.tryAcquire(1, 10000));

    QCoreApplication::instance()->setProperty("AppDown", 1);
    const int askedAtTheEnd = asked->count.loadAcquire();
    const std::function<bool()> stop = [] { return false; };
    const bool ran = downloads.run(withStop ? stop : nullptr, 20);
    QCoreApplication::instance()->setProperty("AppDown", 0);
    QVERIFY(!ran);
    // Those on their way when the end came, no more.
    const int askedInAll = asked->count.loadAcquire();
    QVERIFY2(askedInAll <= askedAtTheEnd + 2 * PictureDownloads::kParallel,
             qPrintable(QStringLiteral("%1 after %2").arg(askedInAll).arg(askedAtTheEnd)));
    QVERIFY(!downloads.finished(count - 1));
}

void TestWooImport::laterArticlesDownloadPastTheWaitForEarlierOnes()
{
    // The wait for the first article ends while the second one's picture is still due; clearing
    // the first keeps the second with its number, and its picture and thumbnail arrive later.
    const QByteArray png = pngBytes();
    m_env->server.on("GET", "/pic/early.png", StandInReply::text(png));
    StandInReply late = StandInReply::text(png);
    late.delayMs = 3000;
    m_env->server.on("GET", "/pic/late.png", late);
    PictureDownloads downloads(m_env->db->getCurrentAdImageDir(), m_env->db->getCurrentAdImageDirThumbs(),
                               ArticleStore::kMaxPictures);
    const int early = downloads.add({{m_env->server.url("/pic/early.png"), QStringLiteral("early.png")}}, true, true);
    const int later = downloads.add({{m_env->server.url("/pic/late.png"), QStringLiteral("late.png")}}, true, true);
    QCOMPARE(downloads.nextNumber(), later + 1);

    QVERIFY(downloads.run(nullptr, 20, later));
    QCOMPARE(downloads.stored(early), QStringList{QStringLiteral("early.png")});
    QCOMPARE(downloads.thumbnailOf(QStringLiteral("early.png")), QStringLiteral("thumb_early.png"));
    QVERIFY(!downloads.finished(later));
    downloads.clear();
    QCOMPARE(downloads.stored(early), QStringList());
    QCOMPARE(downloads.thumbnailOf(QStringLiteral("early.png")), QString());
    QCOMPARE(downloads.nextNumber(), later + 1);

    QVERIFY(downloads.run(nullptr, 20));
    QVERIFY(downloads.finished(later));
    QCOMPARE(downloads.stored(later), QStringList{QStringLiteral("late.png")});
    QCOMPARE(downloads.thumbnailOf(QStringLiteral("late.png")), QStringLiteral("thumb_late.png"));
    downloads.clear();
    QCOMPARE(downloads.stored(later), QStringList());
}

void TestWooImport::productIdThatIsNoNumberWritesNoFile()
{
    m_env->server.on("GET", "/img/a.png", StandInReply::text(pngBytes()));
    m_env->server.enqueue("GET", kProducts,
                          StandInReply::json(jsonList({product("../x", "Rad", {{"images", QJsonArray{QJsonObject{
                                                                                  {"src", m_env->server.url("/img/a.png")}}}}})})));
    m_env->server.enqueue("GET", kProducts, StandInReply::json("[]"));
    prepareInterface();
    const QStringList before = QDir(m_env->dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QVERIFY(runImport());
    QCOMPARE(ad("uidw_../x", "title"), QStringLiteral("Rad"));
    QCOMPARE(ad("uidw_../x", "image"), QString());
    QCOMPARE(m_env->server.requestsTo("/img/a.png").size(), 0);
    QCOMPARE(QDir(m_env->dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

void TestWooImport::onlyPicturesAreStored_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<QByteArray>("kept"); // a file of that name from an earlier run
    QTest::addColumn<QString>("stored");  // empty: skipped
    QTest::addColumn<bool>("fetched");

    const QByteArray page("<!DOCTYPE html><html><body>404 Not Found</body></html>");
    const QByteArray png = shopPicture("PNG");
    const QByteArray jpeg = shopPicture("JPEG");
    QTest::newRow("error page under .jpg") << page << "a.jpg" << true << QByteArray() << "" << true;
    QTest::newRow("empty answer") << QByteArray() << "a.jpg" << true << QByteArray() << "" << true;
    QTest::newRow("png under .php") << png << "a.php" << true << QByteArray() << "a.png" << true;
    QTest::newRow("png without extension") << png << "a" << true << QByteArray() << "a.png" << true;
    QTest::newRow("jpeg under .jpg") << jpeg << "a.jpg" << true << QByteArray() << "a.jpg" << true;
    QTest::newRow("jpeg under .JPEG") << jpeg << "a.JPEG" << true << QByteArray() << "a.JPEG" << true;
    QTest::newRow("jpeg under .png") << jpeg << "a.png" << true << QByteArray() << "a.jpg" << true;
    QTest::newRow("error page leaves the stored picture") << page << "a.jpg" << true << jpeg << "" << true;
    QTest::newRow("stored picture kept") << page << "a.jpg" << false << jpeg << "a.jpg" << false;
    QTest::newRow("stored error page fetched again") << jpeg << "a.jpg" << false << page << "a.jpg" << true;
    QTest::newRow("stored cut picture fetched again") << jpeg << "a.jpg" << false << jpeg.left(jpeg.size() - 2) << "a.jpg"
                                                      << true;
    QTest::newRow("stored png under .php fetched again") << png << "a.php" << false << png << "a.png" << true;
}

void TestWooImport::onlyPicturesAreStored()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, fileName);
    QFETCH(bool, overwrite);
    QFETCH(QByteArray, kept);
    QFETCH(QString, stored);
    QFETCH(bool, fetched);
    m_env->server.on("GET", "/pic/x", StandInReply::text(body));
    const QDir folder(m_env->db->getCurrentAdImageDir());
    if (!kept.isEmpty()) {
        QFile file(folder.filePath(fileName));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kept);
    }
    if (stored.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Not a picture, skipped: .*/pic/x"));
    ArticleStore store(*m_worker, *m_env->db, QStringLiteral("uidw"));
    const QStringList files = store.downloadPictures({ArticleStore::Picture{m_env->server.url("/pic/x"), fileName}}, overwrite);

    QCOMPARE(files, stored.isEmpty() ? QStringList() : QStringList{stored});
    QCOMPARE(m_env->server.requestsTo("/pic/x").size(), fetched ? 1 : 0);
    // Only the picture is left in the folder: no download file, no file under the asked-for name.
    QStringList expected;
    if (!stored.isEmpty())
        expected << stored;
    if (!kept.isEmpty() && fileName != stored)
        expected << fileName;
    expected.sort();
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), expected);
    const auto content = [&folder](const QString &name) {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
    };
    if (!stored.isEmpty())
        QCOMPARE(content(stored), fetched ? body : kept);
    if (!kept.isEmpty() && fileName != stored)
        QCOMPARE(content(fileName), kept);
    // Created as any new file is: others sharing the folder can read the pictures as before.
    if (fetched && !stored.isEmpty()) {
        QFile probe(folder.filePath(QStringLiteral("probe")));
        QVERIFY(probe.open(QIODevice::WriteOnly));
        probe.close();
        QCOMPARE(QFileInfo(folder.filePath(stored)).permissions(), probe.permissions());
        QVERIFY(probe.remove());
    }
}

void TestWooImport::pictureNamesFollowTheirFormat()
{
    m_env->server.on("GET", "/img/fehlt.jpg", StandInReply::text("<html><body>Fehler</body></html>"));
    m_env->server.on("GET", "/img/bild.php", StandInReply::text(shopPicture("PNG")));
    m_env->server.on("GET", "/img/foto.jpg", StandInReply::text(shopPicture("JPEG")));
    QJsonArray images;
    for (const char *path : {"/img/fehlt.jpg", "/img/bild.php?id=4", "/img/foto.jpg"})
        images << QJsonObject{{"src", m_env->server.url(QLatin1String(path))}};
    m_env->server.enqueue("GET", kProducts, StandInReply::json(jsonList({product(5, "Rad", {{"images", images}})})));
    m_env->server.enqueue("GET", kProducts, StandInReply::json("[]"));
    prepareInterface();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Not a picture, skipped: .*/img/fehlt\\.jpg"));
    QVERIFY(runImport());

    const auto file = [this](const char *path, const QString &suffix) {
        return QStringLiteral("5_") + Statics::HashString("uidw" + m_env->server.url(QLatin1String(path))) + suffix;
    };
    QCOMPARE(ad("uidw_5", "image"), file("/img/bild.php?id=4", ".png"));
    QCOMPARE(ad("uidw_5", "image2"), file("/img/foto.jpg", ".jpg"));
    QCOMPARE(ad("uidw_5", "image3"), QString());
    QCOMPARE(ad("uidw_5", "image_thumb"), QStringLiteral("thumb_") + file("/img/bild.php?id=4", ".png"));
    QStringList expected{file("/img/bild.php?id=4", ".png"), file("/img/foto.jpg", ".jpg")};
    expected.sort();
    QCOMPARE(QDir(m_env->db->getCurrentAdImageDir()).entryList(QDir::Files | QDir::Hidden), expected);
}

void TestWooImport::unfitPicturesAreRefused()
{
    // A PNG of under a megabyte whose header claims 30,000 x 30,000 pixels, a JPEG cut in half
    // and a PNG cut in its end chunk are refused as no picture is, as the first picture (made
    // into the thumbnail) or a later one, and never decoded. The real pictures around them
    // are kept as they came.
    const QByteArray jpeg = shopPicture("JPEG");
    const QByteArray png = shopPicture("PNG");
    const QByteArray noisy = CraftedPictures::noisyJpeg(640, 480);
    const QMap<QString, QByteArray> served{{"/img/bomb.png", CraftedPictures::pngBomb(30000, 30000)},
                                         {"/img/cut.jpg", noisy.left(noisy.size() / 2)},
                                         {"/img/cut.png", png.left(png.size() - 4)},
                                         {"/img/real.jpg", jpeg},
                                         {"/img/real.png", png}};
    for (auto it = served.cbegin(); it != served.cend(); ++it)
        m_env->server.on("GET", it.key(), StandInReply::text(it.value()));
    const auto images = [this](const QStringList &paths) {
        QJsonArray list;
        for (const QString &path : paths)
            list << QJsonObject{{"src", m_env->server.url(path)}};
        return list;
    };
    const QStringList unfit{"/img/cut.jpg", "/img/bomb.png", "/img/cut.png"};
    m_env->server.enqueue(
        "GET", kProducts,
        StandInReply::json(jsonList(
            {product(5, "Rad", {{"images", images({"/img/bomb.png", "/img/real.jpg", "/img/cut.jpg", "/img/cut.png", "/img/real.png"})}}),
             // Other addresses of the same files: an address refused once is not fetched again.
             product(6, "Pfad", {{"images", images({"/img/cut.jpg?6", "/img/bomb.png?6", "/img/cut.png?6"})}})})));
    m_env->server.enqueue("GET", kProducts, StandInReply::json("[]"));
    prepareInterface();
    for (const QString &path : unfit) {
        for (int product = 0; product < 2; ++product)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Not a picture, skipped: .*" + QRegularExpression::escape(path)));
    }
    const PeakMemoryGrowth memory;
    QVERIFY(runImport());
    QVERIFY2(memory.mebibytes() < 100, qPrintable(QString::number(memory.mebibytes())));

    const auto file = [this](const QString &path, const QString &suffix) {
        return QStringLiteral("5_") + Statics::HashString("uidw" + m_env->server.url(path)) + suffix;
    };
    QCOMPARE(ad("uidw_5", "image"), file("/img/real.jpg", ".jpg"));
    QCOMPARE(ad("uidw_5", "image2"), file("/img/real.png", ".png"));
    QCOMPARE(ad("uidw_5", "image3"), QString());
    QCOMPARE(ad("uidw_5", "image_thumb"), "thumb_" + file("/img/real.jpg", ".jpg"));
    QCOMPARE(ad("uidw_6", "image"), QString());
    QCOMPARE(ad("uidw_6", "image_thumb"), QString());
    const QDir folder(m_env->db->getCurrentAdImageDir());
    QStringList kept{file("/img/real.jpg", ".jpg"), file("/img/real.png", ".png")};
    kept.sort();
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), kept);
    for (const QString &name : kept) {
        QFile stored(folder.filePath(name));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), name.endsWith(".jpg") ? jpeg : png);
    }
    QCOMPARE(QDir(m_env->db->getCurrentAdImageDirThumbs()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"thumb_" + file("/img/real.jpg", ".jpg")});
}

void TestWooImport::pictureAddressesAreFollowed_data()
{
    QTest::addColumn<QString>("route");   // what /pic/r answers: a redirect target, "404", "gzip" or "loop"
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("warning"); // empty: none

    QTest::newRow("relative redirect") << "/pic/x" << true << "";
    QTest::newRow("absolute redirect") << "absolute" << true << "";
    QTest::newRow("two redirects") << "/pic/r2" << true << "";
    QTest::newRow("error status") << "404" << false << "^Can't download .*/pic/r , status 404";
    QTest::newRow("compressed picture") << "gzip" << true << "";
    QTest::newRow("redirect loop") << "loop" << false << "(Too many redirects from|TooManyRedirects).*/pic/r";
}

void TestWooImport::pictureAddressesAreFollowed()
{
    QFETCH(QString, route);
    QFETCH(bool, stored);
    QFETCH(QString, warning);
    const QByteArray jpeg = shopPicture("JPEG");
    m_env->server.on("GET", "/pic/x", StandInReply::text(jpeg));
    m_env->server.on("GET", "/pic/r2", StandInReply::redirect("x", 301));
    if (route == QLatin1String("404")) {
        m_env->server.on("GET", "/pic/r", StandInReply::text("<html>gone</html>", 404));
    } else if (route == QLatin1String("gzip")) {
        StandInReply packed = StandInReply::text(jpeg);
        packed.gzip = true;
        m_env->server.on("GET", "/pic/r", packed);
    } else if (route == QLatin1String("loop")) {
        m_env->server.on("GET", "/pic/r", StandInReply::redirect("/pic/r"));
    } else {
        m_env->server.on("GET", "/pic/r",
                         StandInReply::redirect(route == QLatin1String("absolute") ? m_env->server.url("/pic/x").toUtf8()
                                                                                   : route.toUtf8()));
    }
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    ArticleStore store(*m_worker, *m_env->db, QStringLiteral("uidw"));
    const QStringList files = store.downloadPictures({ArticleStore::Picture{m_env->server.url("/pic/r"), "a.jpg"}}, true);

    QCOMPARE(files, stored ? QStringList{"a.jpg"} : QStringList());
    if (stored) {
        QFile file(QDir(m_env->db->getCurrentAdImageDir()).filePath("a.jpg"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), jpeg);
    }
}

// A picture asked for over TLS is never fetched from a plain address it redirects to.
void TestWooImport::encryptedPictureNeverRedirectsToPlain()
{
    StandInServer secure(StandInServer::Transport::Tls);
    m_env->server.on("GET", "/pic/x", StandInReply::text(shopPicture("JPEG")));
    secure.on("GET", "/pic/s", StandInReply::redirect(m_env->server.url("/pic/x").toUtf8()));
    secure.on("GET", "/pic/t", StandInReply::redirect("/pic/s"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Can't download .*/pic/s to a.jpg , return: .*InsecureRedirectError"));
    ArticleStore store(*m_worker, *m_env->db, QStringLiteral("uidw"));
    QCOMPARE(store.downloadPictures({ArticleStore::Picture{secure.url("/pic/t"), "a.jpg"}}, true), QStringList());
    QCOMPARE(secure.requestsTo("/pic/s").size(), 1);
    QCOMPARE(m_env->server.requestsTo("/pic/x").size(), 0);
}

void TestWooImport::shopTextsLoseControlCharacters_data()
{
    QTest::addColumn<QString>("shop");
    QTest::addColumn<QString>("stored");

    QTest::newRow("NUL") << QStringLiteral("Rad") + QChar(0) + QStringLiteral(" rot") << "Rad rot";
    QTest::newRow("bell and escape") << QStringLiteral("A\u0007B\u001b[1mC") << "AB[1mC";
    QTest::newRow("delete and C1 controls") << QStringLiteral("\u007fX\u0085Y\u009f") << "XY";
    QTest::newRow("line breaks and tabs stay") << "Zeile 1\r\nZeile 2\n\tEnde\r" << "Zeile 1\r\nZeile 2\n\tEnde\r";
    QTest::newRow("plain text as it is") << "Sofa's für 5 €" << "Sofa's für 5 €";
}

void TestWooImport::shopTextsLoseControlCharacters()
{
    QFETCH(QString, shop);
    QFETCH(QString, stored);
    // Product 1 is new; product 2 is known and rewritten.
    const QJsonObject texts{{"name", shop}, {"short_description", shop}, {"date_modified", "2024-06-01T08:00:00"}};
    m_env->server.enqueue("GET", kProducts, StandInReply::json(jsonList({product(1, shop, texts), product(2, shop, texts)})));
    m_env->server.enqueue("GET", kProducts, StandInReply::json("[]"));
    prepareInterface();
    m_worker->overwriteAll = 1;
    QVERIFY(m_env->db->insertSqlClean({{"title", "Alt"}, {"desc", "Alt"}, {"externalid", "uidw_2"}, {"folder", m_folder},
                                       {"price", 20}, {"external_change", "2024-05-01T10:00:00"}},
                                      "items")
            > 0);
    QVERIFY(runImport());
    for (const char *externalId : {"uidw_1", "uidw_2"}) {
        QCOMPARE(ad(QLatin1String(externalId), "title"), stored);
        QCOMPARE(ad(QLatin1String(externalId), "desc"), stored);
    }
    QCOMPARE(m_log->news.size(), 1);
    QCOMPARE(m_log->news.first().title, stored);
}

void TestWooImport::stampTextChangesWithTheSecond_data()
{
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("then");
    const qint64 second = Q_INT64_C(1718000000000);
    QTest::newRow("same second") << second << second + 999;
    QTest::newRow("next second") << second + 999 << second + 1000;
    QTest::newRow("clock set back") << second + 1000 << second + 999;
    QTest::newRow("before 1970") << qint64(0) << qint64(-1);
}

void TestWooImport::stampTextChangesWithTheSecond()
{
    QFETCH(qint64, first);
    QFETCH(qint64, then);
    const auto expected = [](qint64 msecs) {
        return QDateTime::fromMSecsSinceEpoch(msecs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    SecondStamp stamp;
    QCOMPARE(stamp.at(first), expected(first));
    QCOMPARE(stamp.at(then), expected(then));
    const QString now = expected(QDateTime::currentMSecsSinceEpoch());
    const QString stamped = stamp.now();
    QVERIFY2(stamped >= now && stamped <= expected(QDateTime::currentMSecsSinceEpoch()), qPrintable(stamped));
}

void TestWooImport::draftsOnlyWithAnyStatus()
{
    for (int round = 0; round < 2; ++round) {
        m_env->server.enqueue("GET", kProducts, StandInReply::json(jsonList({product(1, "Entwurf", {{"status", "draft"}})})));
        m_env->server.enqueue("GET", kProducts, StandInReply::json("[]"));
    }
    prepareInterface();
    QVERIFY(runImport());
    QCOMPARE(ad("uidw_1", "id"), QString());
    m_worker->anyStatus = true;
    QVERIFY(runImport());
    QCOMPARE(ad("uidw_1", "title"), QStringLiteral("Entwurf"));
}

void TestWooImport::variationsAreSummed()
{
    const QString variations = QStringLiteral("/shop/wp-json/wc/v3/products/7/variations/");
    m_env->server.on("GET", variations + "101", StandInReply::json(R"({"manage_stock":true,"stock_quantity":3})"));
    m_env->server.on("GET", variations + "102", StandInReply::json(R"({"manage_stock":true,"stock_quantity":0})"));
    m_env->server.on("GET", variations + "103", StandInReply::json(R"({"manage_stock":false,"stock_quantity":9})"));
    m_env->server.on("GET", variations + "104", StandInReply::text("<html>500</html>", 500));
    m_env->server.on("GET", "/shop/wp-json/wc/v3/products/8/variations/201", StandInReply::json(R"({"manage_stock":false})"));
    m_env->server.enqueue("GET", kProducts,
                          StandInReply::json(jsonList({product(7, "Variabel", {{"variations", QJsonArray{101, 102, 103, 104}}}),
                                                       product(8, "Ohne Bestand", {{"variations", QJsonArray{201}},
                                                                                   {"manage_stock", true},
                                                                                   {"stock_quantity", 4}})})));
    m_env->server.enqueue("GET", kProducts, StandInReply::json("[]"));
    prepareInterface();
    LogCapture capture;
    QVERIFY(runImport());
    QCOMPARE(ad("uidw_7", "quantity"), QStringLiteral("3"));
    QCOMPARE(ad("uidw_8", "quantity"), QStringLiteral("4"));
    QCOMPARE(capture.count("Artikelvarianten können nicht eingelesen werden: "), 1);
    QCOMPARE(m_env->server.requestsTo(variations + "101").first().query.queryItemValue("consumer_key"),
             QStringLiteral("ck"));
}

void TestWooImport::variationRequestsGoSideBySide()
{
    // Five variable products of three variations each on two pages, every answer slow: the
    // requests go side by side, never more at once than the pictures, and each product's
    // quantity, failures included, comes out as when they are read one after another.
    constexpr int kDelayMs = 400;
    const QMap<QString, StandInReply> answers{
        {"1/11", StandInReply::json(R"({"manage_stock":true,"stock_quantity":1})")},
        {"1/12", StandInReply::json(R"({"manage_stock":true,"stock_quantity":2})")},
        {"1/13", StandInReply::json(R"({"manage_stock":true,"stock_quantity":3})")},
        {"2/21", StandInReply::text("<html>500</html>", 500)},
        {"2/22", StandInReply::json(R"({"manage_stock":true,"stock_quantity":4})")},
        {"2/23", StandInReply::json(R"({"manage_stock":false,"stock_quantity":9})")},
        {"3/31", StandInReply::json(R"({"manage_stock":false})")},
        {"3/32", StandInReply::json(R"({"manage_stock":false})")},
        {"3/33", StandInReply::json(R"({"manage_stock":false})")},
        {"4/41", StandInReply::json(R"({"manage_stock":true,"stock_quantity":7})")},
        {"4/42", StandInReply::text("", 404)},
        {"4/43", StandInReply::json(R"({"manage_stock":true,"stock_quantity":1})")},
        {"5/51", StandInReply::json(R"({"manage_stock":true,"stock_quantity":2})")},
        {"5/52", StandInReply::json(R"({"manage_stock":true,"stock_quantity":2})")},
        {"5/53", StandInReply::json(R"({"manage_stock":true,"stock_quantity":2})")}};
    OpenRequests open(kDelayMs);
    const QRegularExpression variation(QStringLiteral("^/shop/wp-json/wc/v3/products/(\\d+)/variations/(\\d+)$"));
    m_env->server.setFallback([&](const RecordedRequest &request) {
        const QRegularExpressionMatch match = variation.match(request.path);
        if (!match.hasMatch())
            return StandInReply::text("", 404);
        StandInReply reply = answers.value(match.captured(1) + QLatin1Char('/') + match.captured(2));
        // The first failure comes last: the answers arrive in another order than asked.
        reply.delayMs = match.captured(2) == QLatin1String("21") ? 3 * kDelayMs : kDelayMs;
        open.arrived();
        return reply;
    });
    // A request's time-out counts from its sending: the slow answers stay within it.
    Shopware::setTimeoutFunction([](int) { return 5; });
    QList<QJsonObject> products;
    for (int id = 1; id <= 5; ++id)
        products << product(id, QStringLiteral("V%1").arg(id),
                            {{"variations", QJsonArray{id * 10 + 1, id * 10 + 2, id * 10 + 3}},
                             {"manage_stock", true},
                             {"stock_quantity", 5}});
    m_env->server.enqueue("GET", kProducts, StandInReply::json(jsonList(products.mid(0, 3))));
    m_env->server.enqueue("GET", kProducts, StandInReply::json(jsonList(products.mid(3))));
    m_env->server.enqueue("GET", kProducts, StandInReply::json("[]"));
    prepareInterface();
    // A known product with a variation that cannot be read keeps the quantity it has.
    QVERIFY(m_env->db->insertSqlClean({{"title", "V4"}, {"externalid", "uidw_4"}, {"folder", m_folder}, {"price", 20},
                                       {"quantity", 9}, {"external_change", "2024-05-01T10:00:00"}},
                                      "items")
            > 0);
    LogCapture capture;
    QVERIFY(runImport());

    QVERIFY2(open.most() >= 2, qPrintable(QString::number(open.most())));
    QVERIFY2(open.most() <= PictureDownloads::kParallel, qPrintable(QString::number(open.most())));
    for (auto it = answers.cbegin(); it != answers.cend(); ++it)
        QCOMPARE(m_env->server.requestsTo(QStringLiteral("/shop/wp-json/wc/v3/products/%1/variations/%2")
                                              .arg(it.key().section('/', 0, 0), it.key().section('/', 1, 1)))
                     .size(),
                 1);
    QCOMPARE(ad("uidw_1", "quantity"), QStringLiteral("6"));
    QCOMPARE(ad("uidw_2", "quantity"), QStringLiteral("4"));
    QCOMPARE(ad("uidw_3", "quantity"), QStringLiteral("5"));
    QCOMPARE(ad("uidw_4", "quantity"), QStringLiteral("9"));
    QCOMPARE(ad("uidw_5", "quantity"), QStringLiteral("6"));
    QStringList inOrder;
    for (const DbRow &row : m_env->db->select(QStringLiteral("SELECT externalid FROM items ORDER BY id")).value())
        inOrder << row.value("externalid").toString();
    QCOMPARE(inOrder, (QStringList{"uidw_4", "uidw_1", "uidw_2", "uidw_3", "uidw_5"}));
    // Each failure reported once, in the order of the products, with its own cause.
    QStringList failures;
    for (const QString &line : capture.lines()) {
        if (line.contains(QStringLiteral("Artikelvarianten können nicht eingelesen werden: ")))
            failures << line;
    }
    QCOMPARE(failures.size(), 2);
    QVERIFY2(failures.at(0).contains(QLatin1String("500")), qPrintable(failures.at(0)));
    QVERIFY2(failures.at(1).contains(QLatin1String("404")), qPrintable(failures.at(1)));
}

void TestWooImport::endDuringVariationReadsLeavesThePageWhole()
{
    // The end comes while the variations of page 2 are asked for: the requests are cancelled at
    // once, no failure is reported for them, the products read before stand and nothing of page 2
    // is stored before its next start.
    const auto ended = std::make_shared<QAtomicInt>(0);
    m_env->server.setFallback([ended](const RecordedRequest &request) {
        if (!request.path.contains(QLatin1String("/variations/")))
            return StandInReply::text("", 404);
        // Asked for once: a later request must not end the tests that follow.
        if (ended->testAndSetOrdered(0, 1))
            QMetaObject::invokeMethod(QCoreApplication::instance(),
                [] { QCoreApplication::instance()->setProperty("AppDown", 1); }, Qt::QueuedConnection);
        return StandInReply::stalled();
    });
    m_env->server.enqueue("GET", kProducts,
                          StandInReply::json(jsonList({product(1, "P1"), product(2, "P2"), product(3, "P3")})));
    m_env->server.enqueue("GET", kProducts,
                          StandInReply::json(jsonList({product(4, "P4"), product(5, "P5", {{"variations", QJsonArray{51, 52}}})})));
    m_env->server.enqueue("GET", kProducts, StandInReply::json("[]"));
    LogCapture capture;
    QElapsedTimer clock;
    clock.start();
    const bool imported = runImportUntilShutDown();
    QVERIFY(imported);
    // Far below the answers' time-out (20 s each).
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));

    QStringList stored;
    for (const DbRow &row : m_env->db->select(QStringLiteral("SELECT externalid FROM items ORDER BY id")).value())
        stored << row.value("externalid").toString();
    QCOMPARE(stored, (QStringList{"uidw_1", "uidw_2", "uidw_3"}));
    QCOMPARE(capture.count("Artikelvarianten können nicht eingelesen werden"), 0);
}

void TestWooImport::newAdQueueing_data()
{
    QTest::addColumn<int>("noStockAction");
    QTest::addColumn<bool>("preset");
    QTest::addColumn<bool>("queued");
    QTest::newRow("queued without stock rule") << 0 << true << true;
    QTest::newRow("held back without stock") << 1 << true << false;
    QTest::newRow("no preset, stays") << 0 << false << false;
}

void TestWooImport::newAdQueueing()
{
    QFETCH(int, noStockAction);
    QFETCH(bool, preset);
    QFETCH(bool, queued);
    m_env->server.enqueue("GET", kProducts, StandInReply::json(jsonList({product(1, "Rad", {{"manage_stock", true},
                                                                                           {"stock_quantity", 0}})})));
    m_env->server.enqueue("GET", kProducts, StandInReply::json("[]"));
    prepareInterface({{"extapis_add_new_auto", 1}, {"extapis_nostockaction", noStockAction}});
    if (preset)
        QVERIFY(m_env->db->executeSQL("UPDATE folders SET cat_ebay='161', attr_ebay='a' WHERE id=?", {m_folder}));
    QVERIFY(runImport());
    QCOMPARE(ad("uidw_1", "folder").toInt(), queued ? -2 : m_folder);
    QCOMPARE(ad("uidw_1", "categoryid"), preset ? QStringLiteral("161") : QString());
    if (!queued)
        return;
    QCOMPARE(ad("uidw_1", "lasterror"), QStringLiteral("WILLSEND") + QStringLiteral("Wird demnächst aktualisiert..."));
    QCOMPARE(ad("uidw_1", "folderold").toInt(), m_folder);
    QCOMPARE(ad("uidw_1", "pcname"), Statics::GetComputerNameFromPC());
    QCOMPARE(ad("uidw_1", "is_edit"), QStringLiteral("0"));
    QCOMPARE(m_log->starting("count:"), QStringList{"count:-2:1"});
}

void TestWooImport::knownProductsFollowTheShop()
{
    Dbfunc &db = *m_env->db;
    prepareInterface({{"extapis_nostockaction", 1}});
    const int account = db.insertSqlClean({{"accountname", "e"}, {"platform", "eBay Kleinanzeigen"}, {"username", "e"},
                                           {"password", ""}, {"active", 1}},
                                          "accounts");
    const int article = db.insertSqlClean({{"title", "Rad"}, {"externalid", "uidw_1"}, {"folder", m_folder},
                                           {"price", 20}, {"quantity", 3}, {"external_change", "2024-05-01T10:00:00"}},
                                          "items");
    const int copy = db.insertSqlClean({{"title", "Rad"}, {"externalid", "uidw_1"}, {"folder", -9}, {"parentad", article},
                                        {"price", 20}, {"quantity", 3}, {"account", account}, {"ebay_active", 1},
                                        {"quoka_active", 1}, {"itemid", "e1"}, {"state", "ACTIVE"}},
                                       "items");
    const auto column = [&db](int id, const char *name) {
        return db.selectOne(QStringLiteral("SELECT %1 FROM items WHERE id=?").arg(QLatin1String(name)), {id}).value();
    };
    const auto shop = [this](const QJsonObject &extra) {
        m_env->server.enqueue("GET", kProducts, StandInReply::json(jsonList({product(1, "Rad", extra)})));
        m_env->server.enqueue("GET", kProducts, StandInReply::json("[]"));
    };

    // Out of stock: the copy is paused, every row gets the quantity.
    shop({{"manage_stock", true}, {"stock_quantity", 0}, {"name", "Neuer Name"}});
    QVERIFY(runImport());
    QCOMPARE(m_clients->calls, QStringList{QStringLiteral("PauseAd:%1:e1").arg(account)});
    QCOMPARE(column(copy, "folder"), QStringLiteral("-7"));
    QCOMPARE(column(article, "quantity"), QStringLiteral("0"));
    QCOMPARE(column(copy, "quantity"), QStringLiteral("0"));
    // Without overwriteAll the texts stay.
    QCOMPARE(column(article, "title"), QStringLiteral("Rad"));

    // Back in stock: resumed.
    m_clients->calls.clear();
    shop({{"manage_stock", true}, {"stock_quantity", 5}});
    QVERIFY(runImport());
    QCOMPARE(m_clients->calls, QStringList{QStringLiteral("ResumeAd:%1:e1").arg(account)});
    QCOMPARE(column(copy, "folder"), QStringLiteral("-9"));
    QCOMPARE(column(copy, "quantity"), QStringLiteral("5"));

    // Changed in the shop with overwriteAll: both rows rewritten, the copy queued for an update.
    m_worker->overwriteAll = 1;
    m_clients->calls.clear();
    shop({{"manage_stock", true}, {"stock_quantity", 5}, {"date_modified", "2024-06-01T08:00:00"},
          {"name", "Rad 2"}, {"price", "24.50"}});
    QVERIFY(runImport());
    QVERIFY(m_clients->calls.isEmpty());
    for (const int row : {article, copy}) {
        QCOMPARE(column(row, "title"), QStringLiteral("Rad 2"));
        QCOMPARE(column(row, "price"), QStringLiteral("25"));
        QCOMPARE(column(row, "external_change"), QStringLiteral("2024-06-01T08:00:00"));
    }
    QCOMPARE(column(article, "folder").toInt(), m_folder);
    QCOMPARE(column(copy, "folder"), QStringLiteral("-2"));
    QCOMPARE(column(copy, "folderold"), QStringLiteral("-9"));
    QCOMPARE(column(copy, "do_update_ebay"), QStringLiteral("1"));
    QCOMPARE(column(copy, "do_update_quoka"), QStringLiteral("1"));
    QCOMPARE(column(copy, "do_update_marktde"), QStringLiteral("0"));
    QCOMPARE(column(copy, "lasterror"), QStringLiteral("WILLSEND") + QStringLiteral("Wird demnächst inseriert/aktualisiert..."));
    QCOMPARE(m_log->starting("count:"), (QStringList{"count:-2:1", "count:-9:-1"}));
    QVERIFY(m_log->news.isEmpty());

    // The same stamp and the same whole-number price: nothing is written.
    shop({{"manage_stock", true}, {"stock_quantity", 5}, {"date_modified", "2024-06-01T08:00:00"},
          {"name", "Rad 3"}, {"price", "24.90"}});
    const int changes = db.selectOne("SELECT total_changes()").value().toInt();
    QVERIFY(runImport());
    QCOMPARE(db.selectOne("SELECT total_changes()").value().toInt(), changes);
    QCOMPARE(column(article, "title"), QStringLiteral("Rad 2"));
}

void TestWooImport::rewriteKeepsVariationSumAndDropsGonePictures()
{
    const QString variations = QStringLiteral("/shop/wp-json/wc/v3/products/1/variations/");
    m_env->server.on("GET", variations + "11", StandInReply::json(R"({"manage_stock":true,"stock_quantity":2})"));
    m_env->server.on("GET", variations + "12", StandInReply::json(R"({"manage_stock":true,"stock_quantity":3})"));
    m_env->server.on("GET", "/img/new.png", StandInReply::text(pngBytes()));
    m_env->server.enqueue("GET", kProducts,
                          StandInReply::json(jsonList({product(1, "Rad", {{"date_modified", "2024-06-01T08:00:00"},
                                                                          {"variations", QJsonArray{11, 12}},
                                                                          {"images", QJsonArray{QJsonObject{
                                                                              {"src", m_env->server.url("/img/new.png")}}}}})})));
    m_env->server.enqueue("GET", kProducts, StandInReply::json("[]"));
    prepareInterface({{"extapis_overwrite_all", 1}});
    m_worker->overwriteAll = 1;
    QVERIFY(m_env->db->insertSqlClean({{"title", "Rad"}, {"externalid", "uidw_1"}, {"folder", m_folder}, {"price", 20},
                                       {"quantity", 1}, {"external_change", "2024-05-01T10:00:00"},
                                       {"image", "old1.jpg"}, {"image2", "old2.jpg"}, {"image3", "old3.jpg"}},
                                      "items")
            > 0);
    QVERIFY(runImport());
    // The product itself keeps no stock: the rewrite still writes the sum of its variations.
    QCOMPARE(ad("uidw_1", "quantity"), QStringLiteral("5"));
    QCOMPARE(ad("uidw_1", "image"), QStringLiteral("1_") + Statics::HashString("uidw" + m_env->server.url("/img/new.png"))
                                        + QStringLiteral(".png"));
    // Pictures that left the shop leave their columns.
    QCOMPARE(ad("uidw_1", "image2"), QString());
    QCOMPARE(ad("uidw_1", "image3"), QString());
}

void TestWooImport::failedArticleIsRolledBackAlone()
{
    Dbfunc &db = *m_env->db;
    QVERIFY(db.executeSQL("CREATE TRIGGER refuse_bad BEFORE INSERT ON items WHEN NEW.sku='SKU-Schlecht' "
                          "BEGIN SELECT RAISE(ABORT, 'abgelehnt'); END"));
    m_env->server.enqueue("GET", kProducts,
                          StandInReply::json(jsonList({product(1, "Gut"),
                                                       product(2, "Schlecht", {{"categories", QJsonArray{QJsonObject{{"id", 12}},
                                                                                                         QJsonObject{{"id", 13}}}}}),
                                                       product(3, "Auch gut")})));
    m_env->server.enqueue("GET", kProducts, StandInReply::json("[]"));
    prepareInterface();
    QVERIFY(runImport());
    QCOMPARE(db.selectCount("SELECT id FROM items WHERE externalid IN ('uidw_1','uidw_3')").value(), 2);
    QCOMPARE(ad("uidw_2", "id"), QString());
    QCOMPARE(db.selectCount("SELECT item_id FROM itemstofolders WHERE item_id='uidw_2'").value(), 0);
    QCOMPARE(m_log->news.size(), 3);
    QCOMPARE(m_log->news.at(2).infotype, QStringLiteral("xfail"));
    QVERIFY2(m_log->news.at(2).textinfo.startsWith("Der Artikel Schlecht konnte nicht gespeichert werden: "),
             qPrintable(m_log->news.at(2).textinfo));
    QCOMPARE(m_log->starting("count:"), QStringList{QStringLiteral("count:%1:2").arg(m_folder)});
}

void TestWooImport::unreadableFoldersEndThePass()
{
    m_env->server.enqueue("GET", kProducts, StandInReply::json(jsonList({product(1, "Rad"), product(2, "Roller")})));
    m_env->server.enqueue("GET", kProducts, StandInReply::json("[]"));
    prepareInterface();
    // The folders are read only once an article is to be filed.
    QVERIFY(m_env->db->executeSQL("ALTER TABLE folders RENAME TO folders_away"));
    const bool ok = runImport();
    QVERIFY(m_env->db->executeSQL("ALTER TABLE folders_away RENAME TO folders"));

    QVERIFY(!ok);
    QVERIFY2(m_worker->lastError.startsWith("Die Artikel konnten nicht gespeichert werden: "),
             qPrintable(m_worker->lastError));
    QCOMPARE(m_env->db->selectCount("SELECT id FROM items WHERE externalid LIKE 'uidw!_%' ESCAPE '!'").value(), 0);
    for (const NewsItem &item : qAsConst(m_log->news))
        QVERIFY(item.infotype != QLatin1String("newwoocommerce"));
}

void TestWooImport::badPageKeepsEarlierPages()
{
    m_env->server.enqueue("GET", kProducts, StandInReply::json(jsonList({product(1, "Rad")})));
    m_env->server.enqueue("GET", kProducts, StandInReply::text("<html>Bad Gateway</html>", 502));
    prepareInterface();
    QVERIFY(!runImport());
    // The walk is cut after the page read, and says why.
    QCOMPARE(m_worker->lastError, QStringLiteral("Die Liste von WooCommerce wurde nach 2 Seiten abgebrochen: Seite 2 "
                                                 "konnte nicht gelesen werden. Grund: 127.0.0.1 antwortet mit "
                                                 "HTTP-Status 502"));
    QCOMPARE(ad("uidw_1", "title"), QStringLiteral("Rad"));
    QCOMPARE(m_log->news.size(), 1);
}

void TestWooImport::pageAskedForAheadIsDroppedWhenTheWalkEnds_data()
{
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("ok");
    // Empty while the shop names five pages: the products past it are unread.
    QTest::newRow("empty page") << QByteArray("[]") << false;
    QTest::newRow("unreadable page") << QByteArray("[{\"id\": 3,") << false;
    // A page that brings no product new to the walk cuts it short.
    QTest::newRow("nothing new") << jsonList({product(1, "A")}) << false;
}

void TestWooImport::pageAskedForAheadIsDroppedWhenTheWalkEnds()
{
    QFETCH(QByteArray, second);
    QFETCH(bool, ok);
    // The shop names more pages than it has: the pages after the second are asked for before
    // the second is read, and their products must not count once the second ended the walk.
    const QList<QByteArray> pages{jsonList({product(1, "A"), product(2, "B")}), second,
                                  jsonList({product(3, "C"), product(4, "D")})};
    m_env->server.setFallback([pages](const RecordedRequest &request) {
        if (request.path != kProducts)
            return StandInReply::text("", 404);
        const int page = request.query.queryItemValue("page").toInt();
        return StandInReply::json(pages.value(page - 1, "[]")).withHeader("X-WP-TotalPages", "5");
    });
    prepareInterface();

    QCOMPARE(runImport(), ok);
    QCOMPARE(m_env->db->selectCount("SELECT id FROM items WHERE externalid LIKE 'uidw!_%' ESCAPE '!'").value(), 2);
    QCOMPARE(m_log->news.size(), 2);
    QCOMPARE(m_log->starting("status:"), (QStringList{"status:Lese Artikel (1/5)", "status:Lese Artikel (2/5)"}));
    // Never past the page after the last one named.
    QVERIFY(m_env->server.requestsTo(kProducts).size() <= 6);
}

void TestWooImport::badPageAfterGoodOnesEndsThePass_data()
{
    QTest::addColumn<int>("kind"); // 0 error status, 1 stalled, 2 cut off in the middle
    QTest::newRow("error status") << 0;
    QTest::newRow("stalled") << 1;
    QTest::newRow("list cut off") << 2;
}

void TestWooImport::badPageAfterGoodOnesEndsThePass()
{
    QFETCH(int, kind);
    // The third page may already travel while the second is written: its failure still ends
    // the pass with its cause, after the pages before and before any request beyond it.
    m_env->server.enqueue("GET", kProducts, StandInReply::json(jsonList({product(1, "A"), product(2, "B")})));
    m_env->server.enqueue("GET", kProducts, StandInReply::json(jsonList({product(3, "C")})));
    const QByteArray third = jsonList({product(4, "D"), product(5, "E")});
    m_env->server.enqueue("GET", kProducts,
                          kind == 0   ? StandInReply::text("<html>Bad Gateway</html>", 502)
                          : kind == 1 ? StandInReply::stalled()
                                      : StandInReply::json(third.left(third.size() - 20)));
    m_env->server.enqueue("GET", kProducts, StandInReply::json(jsonList({product(6, "F")})));
    prepareInterface();

    QVERIFY(!runImport());
    const QString cut = QStringLiteral("Die Liste von WooCommerce wurde nach 3 Seiten abgebrochen: Seite 3 konnte nicht "
                                       "gelesen werden. Grund: ");
    QVERIFY2(m_worker->lastError.startsWith(cut) && m_worker->lastError.size() > cut.size(),
             qPrintable(m_worker->lastError));
    QStringList stored;
    for (const DbRow &row : m_env->db->select("SELECT externalid FROM items ORDER BY id").value())
        stored << row.value("externalid").toString();
    QCOMPARE(stored, (QStringList{"uidw_1", "uidw_2", "uidw_3"}));
    QStringList pages;
    for (const RecordedRequest &request : m_env->server.requestsTo(kProducts))
        pages << request.query.queryItemValue("page");
    QCOMPARE(pages, (QStringList{"1", "2", "3"}));
}

// A page that comes while all stored rows are still read looks its own up: each article must
// come out as the whole read gives it, or a known product would be taken for a new one.
void TestWooImport::storedStateLookedUpAsReadWhole()
{
    Dbfunc &db = *m_env->db;
    const QList<QMap<QString, QVariant>> rows{
        {{"externalid", "uidw_1"}, {"folder", -9}, {"quantity", 5}},
        {{"externalid", "uidw_1"}, {"folder", m_folder}, {"price", 20}, {"quantity", 3}, {"external_change", "a"}},
        {{"externalid", "uidw_1"}, {"folder", -3}, {"price", 21}, {"quantity", 3}, {"external_change", "b"}},
        {{"externalid", "uidw_2"}, {"folder", -2}, {"folderold", -9}, {"quantity", 1}},
        {{"externalid", "uidw_2"}, {"folder", -2}, {"folderold", -10}, {"price", 7}, {"quantity", 2}},
        {{"externalid", "uidw_3"}, {"folder", -7}, {"quantity", 4}},
        {{"externalid", "UIDW_4"}, {"folder", m_folder}, {"quantity", 1}},
        {{"externalid", "uidx_1"}, {"folder", m_folder}, {"quantity", 1}},
    };
    for (QMap<QString, QVariant> row : rows) {
        row.insert(QStringLiteral("title"), QStringLiteral("Rad"));
        QVERIFY(db.insertSqlClean(row, QStringLiteral("items")) > 0);
    }
    const auto text = [](const StoredArticles::Article &article) {
        QStringList online;
        for (const StoredArticles::OnlineAd &ad : article.online)
            online << QStringLiteral("%1:%2").arg(ad.id).arg(ad.folder);
        return QStringLiteral("%1 %2 %3 %4 %5 %6-%7 [%8]")
            .arg(article.hasAd)
            .arg(article.folder)
            .arg(article.price)
            .arg(article.change)
            .arg(article.anyRow)
            .arg(article.minQuantity)
            .arg(article.maxQuantity)
            .arg(online.join(QLatin1Char(',')));
    };
    const QStringList ids{"uidw_1", "uidw_2", "uidw_3", "uidw_4", "uidw_5"};
    StoredArticles whole;
    whole.startRead(db, QStringLiteral("uidw_"), true);
    QVERIFY(whole.wait());
    StoredArticles lookedUp;
    lookedUp.startRead(db, QStringLiteral("uidw_"), true);
    QVERIFY(lookedUp.lookUp(ids));
    QStringList expected;
    QStringList actual;
    for (const QString &id : ids) {
        expected << id + QLatin1Char(' ') + text(whole.take(id));
        actual << id + QLatin1Char(' ') + text(lookedUp.take(id));
    }
    QCOMPARE(actual, expected);
    QVERIFY(expected.at(0).startsWith(QStringLiteral("uidw_1 1 %1 20 a 1 3-5 [").arg(m_folder)));
    QVERIFY(expected.at(1).startsWith(QStringLiteral("uidw_2 1 -2 7  1 1-2 [")));
    QCOMPARE(expected.at(3), QStringLiteral("uidw_4 0 0 0  0 0-0 []"));
    QVERIFY(lookedUp.wait());
}

void TestWooImport::productOnTwoPagesGivesOneAd()
{
    m_env->server.enqueue("GET", kProducts, StandInReply::json(jsonList({product(1, "A"), product(2, "B")})));
    m_env->server.enqueue("GET", kProducts, StandInReply::json(jsonList({product(2, "B"), product(3, "C"), product(3, "C")})));
    m_env->server.enqueue("GET", kProducts, StandInReply::json("[]"));
    prepareInterface();
    QVERIFY(runImport());
    QCOMPARE(m_env->db->selectCount("SELECT id FROM items WHERE externalid LIKE 'uidw!_%' ESCAPE '!'").value(), 3);
    QCOMPARE(m_log->news.size(), 3);
}

void TestWooImport::secondPassKeepsTheAds_data()
{
    QTest::addColumn<bool>("changed");
    QTest::newRow("unchanged") << false;
    QTest::newRow("changed in the shop") << true;
}

void TestWooImport::secondPassKeepsTheAds()
{
    QFETCH(bool, changed);
    // Product 2 has no category: its ad lies in no folder.
    const auto shop = [this](const QJsonObject &extra) {
        QJsonObject without = extra;
        without.insert("categories", QJsonArray());
        m_env->server.enqueue("GET", kProducts,
                              StandInReply::json(jsonList({product(1, "Rad", extra), product(2, "Ohne", without)})));
        m_env->server.enqueue("GET", kProducts, StandInReply::json("[]"));
    };
    Dbfunc &db = *m_env->db;
    const auto ads = [&db] {
        QStringList rows;
        for (const DbRow &row : db.select("SELECT id, externalid, folder FROM items WHERE externalid LIKE "
                                          "'uidw!_%' ESCAPE '!' ORDER BY id").value())
            rows << QStringLiteral("%1 %2 %3").arg(row.value("id").toString(), row.value("externalid").toString(),
                                                   row.value("folder").toString());
        return rows;
    };
    shop({});
    prepareInterface();
    m_worker->overwriteAll = 1;
    QVERIFY(runImport());
    const QStringList first = ads();
    QCOMPARE(first.size(), 2);
    QCOMPARE(ad("uidw_2", "folder"), QStringLiteral("0"));

    shop(changed ? QJsonObject{{"date_modified", "2024-06-01T08:00:00"}} : QJsonObject{});
    const int changes = db.selectOne("SELECT total_changes()").value().toInt();
    QVERIFY(runImport());
    QVERIFY(m_log->news.isEmpty());
    QCOMPARE(ads(), first);
    if (!changed) {
        QCOMPARE(db.selectOne("SELECT total_changes()").value().toInt(), changes);
        return;
    }
    // Rewritten in place.
    for (const char *external : {"uidw_1", "uidw_2"})
        QCOMPARE(ad(QLatin1String(external), "external_change"), QStringLiteral("2024-06-01T08:00:00"));
}

void TestWooImport::endlessListEnds_data()
{
    QTest::addColumn<bool>("changed");
    QTest::newRow("the same page again") << false;
    QTest::newRow("the same products, each time with another stamp") << true;
}

void TestWooImport::endlessListEnds()
{
    QFETCH(bool, changed);
    // A shop that ignores the page number: every page holds the same 50 products, new here.
    QAtomicInt requests;
    m_env->server.setFallback([&requests, changed](const RecordedRequest &request) {
        if (request.path == kProducts + QStringLiteral("/categories"))
            return StandInReply::json(jsonList({shopCategory(12, 0, "Räder")}));
        if (request.path != kProducts)
            return StandInReply::text("", 404);
        const int number = listRequest(requests);
        if (number == 0)
            return StandInReply::text("stop", 500);
        QList<QJsonObject> products;
        for (int id = 1; id <= 50; ++id)
            products << product(id, QStringLiteral("P%1").arg(id),
                                changed ? QJsonObject{{"date_modified", QStringLiteral("2024-05-01T10:00:%1").arg(number)}}
                                        : QJsonObject{});
        return StandInReply::json(jsonList(products)).withHeader("X-WP-TotalPages", "1000000");
    });
    // An article past the cut, online, whose product the walk never reaches.
    prepareInterface({{"extapis_nostockaction", 2}});
    Dbfunc &db = *m_env->db;
    const int account = db.insertSqlClean({{"accountname", "e"}, {"platform", "eBay Kleinanzeigen"}, {"username", "e"},
                                           {"password", ""}, {"active", 1}},
                                          "accounts");
    const int beyond = db.insertSqlClean({{"title", "Weit hinten"}, {"externalid", "uidw_900"}, {"folder", -9},
                                          {"quantity", 1}, {"account", account}, {"ebay_active", 1}, {"itemid", "e9"},
                                          {"state", "ACTIVE"}},
                                         "items");

    runInterfaceSteps(*m_worker, db, m_interface);
    // Two pages read; the shop names more, so the pages side by side may have been asked for
    // ahead and dropped.
    QCOMPARE(m_log->starting("status:Lese Artikel").size(), 2);
    QVERIFY(m_env->server.requestsTo(kProducts).size() <= 2 + PictureDownloads::kParallel);
    // What was read is stored, not held back for a larger unit; the pass says it is incomplete.
    QCOMPARE(db.selectCount("SELECT id FROM items WHERE externalid LIKE 'uidw!_%' ESCAPE '!'").value(), 51);
    QCOMPARE(m_log->starting("news:newwoocommerce:").size(), 50);
    QCOMPARE(cutShortUntold(*m_log, "Laden", repeatCutText("WooCommerce", 2), "50 neu, 0 geändert, 0 beendet"), QString());
    // Nothing is taken back for not being seen.
    QCOMPARE(db.selectOne("SELECT folder FROM items WHERE id=?", {beyond}).value(), QStringLiteral("-9"));
    QCOMPARE(m_clients->calls, QStringList());
}

void TestWooImport::walkRulesHoldWithPagesAhead_data()
{
    // Pages of two products; "502" stands for a page the shop fails on, "[]" for an empty one.
    // Pages past the list are empty. The ads the walk stores and what it tells are those of a
    // walk that fetches one page at a time.
    // With `variable`, the first of the two has a variation: its page waits for it while the
    // pages after it are read, and must still be stored before them.
    const auto two = [](int first, bool variable = false) {
        const QJsonObject variation{{"variations", QJsonArray{first * 10 + 1}}};
        return jsonList({product(first, QStringLiteral("P%1").arg(first), variable ? variation : QJsonObject()),
                         product(first + 1, QStringLiteral("P%1").arg(first + 1))});
    };
    const auto ids = [](int count) {
        QStringList list;
        for (int id = 1; id <= count; ++id)
            list << QStringLiteral("uidw_%1").arg(id);
        return list;
    };
    QTest::addColumn<QList<QByteArray>>("pages");
    QTest::addColumn<int>("stated"); // 0: no page count; below 0: one that is no number
    QTest::addColumn<QStringList>("ads");
    QTest::addColumn<int>("read"); // the pages the walk shows as read
    QTest::addColumn<QString>("told"); // empty: the walk ends well
    QTest::addColumn<bool>("ahead"); // the third page travels while the second is awaited
    const QList<QByteArray> three{two(1), two(3, true), two(5)};
    const QString cut = QStringLiteral("Die Liste von WooCommerce wurde nach %1 Seiten abgebrochen: ");
    const QString empty = QStringLiteral("Seite %1 war leer, obwohl die Liste weitere Einträge nennt.");
    const QString failed = cut.arg(2) + QStringLiteral("Seite 2 konnte nicht gelesen werden. Grund: ");
    QTest::newRow("stated size") << three << 3 << ids(6) << 4 << QString() << true;
    QTest::newRow("no stated size") << three << 0 << ids(6) << 4 << QString() << false;
    // An empty page before the stated count: the walk is cut there.
    QTest::newRow("stated size larger than the list") << three << 40 << ids(6) << 4 << cut.arg(4) + empty.arg(4) << true;
    QTest::newRow("stated size smaller than the list") << three << 1 << ids(6) << 4 << QString() << false;
    QTest::newRow("empty page in the middle") << QList<QByteArray>{two(1), "[]", two(3), two(5)} << 4 << ids(2) << 2
                                              << cut.arg(2) + empty.arg(2) << true;
    QTest::newRow("page repeating ids") << QList<QByteArray>{two(1), two(3), two(1), two(5)} << 4 << ids(4) << 3
                                        << repeatCutText("WooCommerce", 3) << true;
    QTest::newRow("failed page") << QList<QByteArray>{two(1), "502", two(3)} << 3 << ids(2) << 2 << failed << true;
    // A page count that is none tells nothing of where the list ends: nothing is read.
    QTest::newRow("a page count that is no number")
        << three << -1 << QStringList() << 0
        << "Artikel können nicht eingelesen werden: Der Shop nennt keine lesbare Seitenzahl (viele)." << false;
    // More than a million unpublished products, in pages of 50,000: none is stored, the walk is cut.
    QList<QByteArray> drafts;
    for (int page = 0; page * 50000 <= PageGuard::kMaxShopItems; ++page) {
        QByteArray body = "[";
        for (int id = page * 50000 + 1; id <= (page + 1) * 50000; ++id)
            body += (body.size() > 1 ? ",{\"id\":" : "{\"id\":") + QByteArray::number(id) + ",\"status\":\"draft\"}";
        drafts << body + "]";
    }
    QTest::newRow("the bound") << drafts << int(drafts.size()) << QStringList() << int(drafts.size())
                               << repeatCutText("WooCommerce", drafts.size()) << true;
}

void TestWooImport::walkRulesHoldWithPagesAhead()
{
    QFETCH(QList<QByteArray>, pages);
    QFETCH(int, stated);
    QFETCH(QStringList, ads);
    QFETCH(int, read);
    QFETCH(QString, told);
    QFETCH(bool, ahead);
    // Earlier pages answer later, the second last of all: pages side by side arrive out of order.
    QMutex mutex;
    QElapsedTimer clock;
    clock.start();
    QHash<int, qint64> arrived;
    const auto delayOf = [](int page) { return page == 1 ? 0 : qMax(0, 10 - page) * 60; };
    m_env->server.setFallback([&](const RecordedRequest &request) {
        if (request.path.contains(QLatin1String("/variations/")))
        {
            StandInReply variation = StandInReply::json("{\"manage_stock\":true,\"stock_quantity\":4}");
            variation.delayMs = 300;
            return variation;
        }
        if (request.path != kProducts)
            return StandInReply::text("", 404);
        const int page = request.query.queryItemValue("page").toInt();
        {
            QMutexLocker lock(&mutex);
            arrived.insert(page, clock.elapsed());
        }
        const QByteArray body = pages.value(page - 1, "[]");
        StandInReply reply = body == "502" ? StandInReply::text("<html>Bad Gateway</html>", 502) : StandInReply::json(body);
        if (stated != 0)
            reply = reply.withHeader("X-WP-TotalPages", stated > 0 ? QByteArray::number(stated) : QByteArray("viele"));
        reply.delayMs = delayOf(page);
        return reply;
    });
    prepareInterface();
    // Pages of 50,000 products take their second under the sanitizers.
    Shopware::setTimeoutFunction([](int) { return sanitizedTimeBound(1); });

    const bool ok = runImport();
    QCOMPARE(ok, told.isEmpty());
    if (!told.isEmpty())
        QVERIFY2(m_worker->lastError == told || (told.endsWith(QLatin1String(": ")) && m_worker->lastError.startsWith(told)),
                 qPrintable(m_worker->lastError));
    QStringList stored;
    for (const DbRow &row : m_env->db->select("SELECT externalid FROM items ORDER BY id").value())
        stored << row.value("externalid").toString();
    QCOMPARE(stored, ads);
    QCOMPARE(m_log->starting("status:Lese Artikel").size(), read);
    QMutexLocker lock(&mutex);
    // Nothing past the stated page count and the pages side by side, nor past the end the walk met.
    for (auto it = arrived.cbegin(); it != arrived.cend(); ++it)
        QVERIFY2(it.key() <= qMax(read + 1, qMin(stated + 1, read + PictureDownloads::kParallel)), qPrintable(QString::number(it.key())));
    if (ahead)
        QVERIFY2(arrived.value(3, -1) >= 0 && arrived.value(3) - arrived.value(2) < delayOf(2),
                 qPrintable(QStringLiteral("%1 %2").arg(arrived.value(2)).arg(arrived.value(3, -1))));
}

void TestWooImport::dumpsOnlyOnFailureAndBounded()
{
    const QString logDir = m_env->db->getCurrentLogDir();
    const auto dumps = [&logDir] {
        return QDir(logDir).entryList({"woocommerce_products_*.log"}, QDir::Files);
    };
    // Left from earlier runs: more than the bound.
    for (int n = 1; n <= PageDumps::kMaxFiles + 15; ++n) {
        QFile file(logDir + QStringLiteral("woocommerce_products_%1.log").arg(n));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("alt");
        // Written before dumps were the owner's alone.
        file.setPermissions(file.permissions() | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }
    QList<QJsonObject> all;
    for (int id = 1; id <= 150; ++id)
        all << product(id, QStringLiteral("P%1").arg(id));
    for (int page = 0; page < 3; ++page)
        m_env->server.enqueue("GET", kProducts, StandInReply::json(jsonList(all.mid(page * 50, 50))));
    m_env->server.enqueue("GET", kProducts, StandInReply::json("[]"));
    prepareInterface();

    // A run that succeeds leaves no dump, and the old ones are cut down to the bound.
    QVERIFY(runImport());
    QCOMPARE(dumps().size(), PageDumps::kMaxFiles);
    for (const QString &name : dumps()) {
        QCOMPARE(QFile(logDir + name).size(), qint64(3));
        QVERIFY2(!(QFile(logDir + name).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)),
                 qPrintable(name));
    }

    // A failed run leaves the answer it failed on, and still no more files than the bound.
    m_env->server.enqueue("GET", kProducts, StandInReply::json(jsonList(all.mid(0, 50))));
    m_env->server.enqueue("GET", kProducts, StandInReply::text("<html>Bad Gateway</html>", 502));
    QVERIFY(!runImport());
    QCOMPARE(dumps().size(), PageDumps::kMaxFiles);
    QFile failed(logDir + "woocommerce_products_2.log");
    QVERIFY(failed.open(QIODevice::ReadOnly));
    QCOMPARE(failed.readAll(), QByteArray("<html>Bad Gateway</html>"));

    // With the debug option every page is written, within the same bound.
    QVERIFY(m_env->db->setOption("shopdumps", "1"));
    QAtomicInt requests;
    m_env->server.setFallback([&requests](const RecordedRequest &) {
        const int number = listRequest(requests, 100);
        if (number == 0)
            return StandInReply::text("stop", 500);
        QList<QJsonObject> page;
        for (int id = 1; id <= 2; ++id)
            page << product(number * 10 + id, QStringLiteral("P%1").arg(number * 10 + id));
        return StandInReply::json(number <= PageDumps::kMaxFiles + 10 ? jsonList(page) : QByteArray("[]"));
    });
    QVERIFY(runImport());
    QCOMPARE(m_env->server.requestsTo(kProducts).size(), 2 + 4 + PageDumps::kMaxFiles + 11);
    QCOMPARE(dumps().size(), PageDumps::kMaxFiles);
    // The newest pages stay.
    QVERIFY(QFile::exists(logDir + QStringLiteral("woocommerce_products_%1.log").arg(PageDumps::kMaxFiles + 11)));
    QVERIFY(!QFile::exists(logDir + "woocommerce_products_1.log"));
}

QTEST_GUILESS_MAIN(TestWooImport)
#include "testwooimport.moc"
