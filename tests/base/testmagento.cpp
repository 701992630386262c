// The Magento REST client against the stand-in shop, and the Magento category and
// article imports of the shop worker.
#include "adactionstestkit.h"
#include "adlist/foldernode.h"
#include "shopimport/magento.h"
#include "shoptestkit.h"
#include "storage/aditem.h"
#include "storage/cryptkeys.h"
#include "storage/simplecrypt.h"

#include <QScopeGuard>
#include <QtTest>

namespace {

const QString kProducts = QStringLiteral("/m/rest/V1/products");

QJsonObject attribute(const QString &code, const QJsonValue &value)
{
    return QJsonObject{{"attribute_code", code}, {"value", value}};
}

QJsonObject magentoProduct(int id, double price, const QJsonArray &attributes = {}, int status = 1)
{
    return QJsonObject{{"id", id},
                       {"sku", QStringLiteral("S%1").arg(id)},
                       {"name", QStringLiteral("Produkt %1").arg(id)},
                       {"status", status},
                       {"price", price},
                       {"custom_attributes", attributes}};
}

QByteArray productPage(const QList<QJsonObject> &products, const QJsonValue &total)
{
    QJsonArray items;
    for (const QJsonObject &product : products)
        items << product;
    return QJsonDocument(QJsonObject{{"items", items}, {"total_count", total}}).toJson(QJsonDocument::Compact);
}

} // namespace

Q_DECLARE_METATYPE(StandInReply)

class TestMagento : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loginTestAndAddress();
    void priceText_data();
    void priceText();
    void productPageFields();
    void stockQuery_data();
    void stockQuery();
    void failures_data();
    void failures();
    void failedLoginKeepsTheTokenOutOfTheLog();
    void categoryTree();
    void categoryImportFailsWithoutTheShop();
    void newProductsByPriceLimits();
    void failedSecondPageKeepsTheStamp();
    void endlessPagesEnd_data();
    void endlessPagesEnd();
    void picturesDownloadWhileTheNextProductsAreRead();
    void shutDownLeavesProductsWithCutPicturesAndTheStamp();
    void knownProductFollowsStock();
    void endLeavesTheStockActionForTheNextRun_data();
    void endLeavesTheStockActionForTheNextRun();

private:
    int addInterface(const QVariantMap &extra = {});
    QString ad(const QString &externalId, const QString &column) const;

    std::unique_ptr<TemplateDatabase> m_template;
    std::unique_ptr<ShopTestEnvironment> m_env;
};

void TestMagento::initTestCase()
{
    qRegisterMetaType<NewsItem>();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
}

void TestMagento::init()
{
    m_env = std::make_unique<ShopTestEnvironment>(*m_template);
    QVERIFY(m_env->ok);
    // Pictures are fetched over https, which the stand-in does not speak: they fail at once.
    m_env->server.on("GET", "/m/rest/V1/store/storeConfigs",
                     StandInReply::json("[{\"base_media_url\":\"" + m_env->server.url("/media").toUtf8() + "\"}]"));
}

void TestMagento::cleanup()
{
    m_env.reset();
}

int TestMagento::addInterface(const QVariantMap &extra)
{
    QVariantMap values{{"extapis_field1", m_env->server.url("/m/")},
                       {"extapis_field3", SimpleCrypt(CryptKeys::shopKey()).encryptToString("tok")},
                       {"extapis_lastrefresh", "2024-05-01"}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        values.insert(it.key(), it.value());
    return m_env->addInterface("magento", "Magento", "uidm", values);
}

QString TestMagento::ad(const QString &externalId, const QString &column) const
{
    return m_env->adValue(externalId, column);
}

void TestMagento::loginTestAndAddress()
{
    Magento client(m_env->server.url("/m/"), "tok", 1);
    QVERIFY(client.doAuth());
    QCOMPARE(client.baseMediaUrl, m_env->server.url("/media"));
    const RecordedRequest request = m_env->server.lastRequest();
    QCOMPARE(request.path, QStringLiteral("/m/rest/V1/store/storeConfigs"));
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok"));
    QCOMPARE(request.header("Accept"), QByteArray("application/json"));
    // A SKU is one path segment, whatever it holds.
    m_env->server.setFallback([](const RecordedRequest &) {
        return StandInReply::json(R"({"is_in_stock":true,"qty":2,"manage_stock":true})");
    });
    int quantity = 0;
    QVERIFY(client.GetStock("A/B C", quantity));
    QCOMPARE(quantity, 2);
    QCOMPARE(m_env->server.lastRequest().target, QByteArray("/m/rest/V1/stockItems/A%2FB%20C"));
}

void TestMagento::priceText_data()
{
    QTest::addColumn<double>("price");
    QTest::addColumn<bool>("withVat");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("stored");
    QTest::newRow("10 with tax") << 10.0 << true << "11.9" << 12;
    QTest::newRow("10, NOVAT[]") << 10.0 << false << "10" << 10;
    QTest::newRow("5 with tax") << 5.0 << true << "5.95" << 6;
}

void TestMagento::priceText()
{
    QFETCH(double, price);
    QFETCH(bool, withVat);
    QFETCH(QString, text);
    QFETCH(int, stored);
    QCOMPARE(Magento::priceText(price, withVat), text);
    // The same rule for the page read's price and special price.
    m_env->server.on("GET", kProducts,
                     StandInReply::json(productPage({magentoProduct(1, price), magentoProduct(2, 99, {attribute("special_price", price)})}, 2)));
    Magento client(m_env->server.url("/m"), "tok", 1);
    std::vector<Magento::Product> items;
    bool more = true;
    int total = 0;
    int count = 0;
    QVERIFY(client.GetArticles(&items, more, 1, total, count, "2024-05-01", withVat ? "" : "NOVAT[]"));
    QCOMPARE(int(items.size()), 2);
    QCOMPARE(items.at(0).item->price, stored);
    QCOMPARE(items.at(1).item->price, stored);
}

void TestMagento::productPageFields()
{
    m_env->server.on("GET", "/m/rest/V1/products/attributes/color",
                     StandInReply::json(R"({"default_frontend_label":"Farbe","options":[{"value":"5","label":"Rot"}]})"));
    m_env->server.on("GET", "/m/rest/V1/products/attributes/size", StandInReply::text("", 500));
    const QJsonArray attributes{attribute("image", "/a/b.jpg"), attribute("description", "Lang"),
                                attribute("short_description", "Kurz"), attribute("url_key", "rad"),
                                attribute("category_ids", QJsonArray{"3", 5}), attribute("color", "5"),
                                attribute("size", 42), attribute("special_price", "7")};
    m_env->server.on("GET", kProducts, StandInReply::json(productPage({magentoProduct(9, 10, attributes, 2)}, 120)));
    Magento client(m_env->server.url("/m"), "tok", 1);
    QVERIFY(client.doAuth());
    std::vector<Magento::Product> items;
    bool more = false;
    int total = 0;
    int count = 50;
    QVERIFY(client.GetArticles(&items, more, 2, total, count, "2024-05-01", "SKUBEGIN[AB]"));
    QCOMPARE(int(items.size()), 1);
    const AdItem &item = *items.front().item;
    QVERIFY(!items.front().unread.any());
    QCOMPARE(item.id, QStringLiteral("9"));
    QCOMPARE(item.quantity, 0); // not enabled
    QCOMPARE(item.images, QStringList{m_env->server.url("/media") + "/catalog/product/a/b.jpg"});
    QCOMPARE(item.desc, QStringLiteral("Lang"));
    QCOMPARE(item.shortdesc, QStringLiteral("Kurz"));
    QCOMPARE(item.urlkey, QStringLiteral("rad"));
    QCOMPARE(item.catids, (QList<int>{3, 5}));
    QCOMPARE(item.price, 12);
    QCOMPARE(item.specifics.value("color"), QStringLiteral("Farbe: Rot"));
    QCOMPARE(item.specifics.value("size"), QStringLiteral(": 42"));
    QCOMPARE(item.specifics.value("special_price"), QStringLiteral(": 7"));
    QCOMPARE(count, 51);
    QCOMPARE(total, 120);
    QVERIFY(more);
    const QUrlQuery query = m_env->server.requestsTo(kProducts).last().query;
    QCOMPARE(query.queryItemValue("searchCriteria[currentPage]"), QStringLiteral("2"));
    QCOMPARE(query.queryItemValue("searchCriteria[filter_groups][0][filters][0][value]"), QStringLiteral("2024-05-01"));
    QCOMPARE(query.queryItemValue("searchCriteria[filter_groups][1][filters][0][value]", QUrl::FullyDecoded),
             QStringLiteral("AB%"));
}

void TestMagento::stockQuery_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("known");
    QTest::addColumn<int>("quantity");
    QTest::newRow("managed") << QByteArray(R"({"is_in_stock":true,"qty":4,"manage_stock":true})") << true << 4;
    QTest::newRow("out of stock") << QByteArray(R"({"is_in_stock":false,"qty":4,"manage_stock":true})") << true << 0;
    QTest::newRow("not managed") << QByteArray(R"({"is_in_stock":false,"qty":0,"manage_stock":false})") << true << 1;
    QTest::newRow("no stock state") << QByteArray(R"({"qty":4})") << false << -1;
}

void TestMagento::stockQuery()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, known);
    QFETCH(int, quantity);
    m_env->server.on("GET", "/m/rest/V1/stockItems/S1", StandInReply::json(reply));
    Magento client(m_env->server.url("/m"), "tok", 1);
    int read = -1;
    QCOMPARE(client.GetStock("S1", read), known);
    QCOMPARE(read, quantity);
}

void TestMagento::failures_data()
{
    QTest::addColumn<StandInReply>("reply");
    QTest::addColumn<QString>("error"); // start of lastError
    QTest::newRow("stalled") << StandInReply::stalled() << "Zeitüberschreitung: 127.0.0.1 hat nicht rechtzeitig geantwortet";
    QTest::newRow("unreadable") << StandInReply::json("{oops") << "Die Rückgabe konnte nicht gelesen werden: ";
    QTest::newRow("no data") << StandInReply::json(R"({"message":"x"})")
                             << "Die Rückgabe konnte nicht gelesen werden, kein Erfolgselement vorhanden";
    QTest::newRow("no media path") << StandInReply::json("[{}]") << "Der Standardbildpfad konnte nicht ermittelt werden";
}

void TestMagento::failures()
{
    QFETCH(StandInReply, reply);
    QFETCH(QString, error);
    m_env->server.on("GET", "/m/rest/V1/store/storeConfigs", reply);
    Magento client(m_env->server.url("/m"), "tok", 1);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!client.doAuth());
    QVERIFY2(client.lastError.startsWith(error), qPrintable(client.lastError));
    QVERIFY(clock.elapsed() < 5000);
}

void TestMagento::failedLoginKeepsTheTokenOutOfTheLog()
{
    m_env->server.on("GET", "/m/rest/V1/store/storeConfigs", StandInReply::json(R"({"message":"x"})", 401));
    Shopware worker;
    m_env->load(worker, addInterface({{"extapis_field3", SimpleCrypt(CryptKeys::shopKey()).encryptToString("geheim-42")}}));
    QCOMPARE(worker.apiToken, QStringLiteral("geheim-42"));
    LogCapture capture;
    QVERIFY(!worker.GetArticlesFromMagento(*m_env->db, 0, 0, 0, 0, 0, 0));
    QCOMPARE(capture.count("Can't auth magento"), 1);
    QCOMPARE(capture.count("geheim-42"), 0);
    QVERIFY(!worker.lastError.isEmpty());
    QCOMPARE(m_env->db->selectOne("SELECT extapis_lastrefresh FROM extapis WHERE extapis_uid='uidm'").value(),
             QStringLiteral("2024-05-01"));
}

void TestMagento::categoryTree()
{
    m_env->server.on("GET", "/m/rest/V1/categories",
                     StandInReply::json(R"({"id":1,"parent_id":0,"name":"Root","children_data":[)"
                                        R"({"id":2,"name":"Räder","children_data":[{"id":3,"name":null}]},)"
                                        R"({"id":4,"name":"Sofas"}]})"));
    Magento client(m_env->server.url("/m"), "tok", 1);
    QList<FolderNode *> nodes;
    QVERIFY(client.GetCategories(&nodes));
    QStringList tree;
    for (const FolderNode *node : qAsConst(nodes))
        tree << QStringLiteral("%1<%2:%3").arg(node->id).arg(node->modul).arg(node->name);
    qDeleteAll(nodes);
    QCOMPARE(tree, (QStringList{"1<0:Root", "2<1:Räder", "3<2:3", "4<1:Sofas"}));

    // As interface folders: below the root folder, each below its parent; a second pass inserts nothing.
    Shopware worker;
    m_env->load(worker, addInterface());
    QVERIFY(worker.GetCategoriesFromMagento(*m_env->db));
    QCOMPARE(m_env->folders("uidm"), (QStringList{"uidm_0|Magento|-33|magento", "uidm_1|Root|uidm_0|MagentoFolder",
                                                  "uidm_2|Räder|uidm_1|MagentoFolder", "uidm_3|3|uidm_2|MagentoFolder",
                                                  "uidm_4|Sofas|uidm_1|MagentoFolder"}));
    QVERIFY(worker.GetCategoriesFromMagento(*m_env->db));
    QCOMPARE(m_env->folders("uidm").size(), 5);
}

void TestMagento::categoryImportFailsWithoutTheShop()
{
    m_env->server.on("GET", "/m/rest/V1/categories", StandInReply::stalled());
    addInterface();
    Shopware worker;
    ShopSignalLog log(worker);
    runOnePass(worker);
    // The root folder stands; the article import is not run.
    QCOMPARE(m_env->folders("uidm").size(), 1);
    QCOMPARE(log.starting("news:xfail:Magento:").size(), 1);
    QCOMPARE(m_env->server.requestsTo("/m/rest/V1/store/storeConfigs").size(), 0);
}

void TestMagento::newProductsByPriceLimits()
{
    m_env->server.on("GET", "/m/rest/V1/products/S1", StandInReply::json(
        R"({"extension_attributes":{"stock_item":{"is_in_stock":true,"qty":7}},)"
        R"("media_gallery_entries":[{"file":"/p//1.JPG"}]})"));
    m_env->server.on("GET", "/m/rest/V1/products/S2", StandInReply::json("{}"));
    m_env->server.on("GET", "/media/catalog/product/p/1.JPG", StandInReply::text("bild"));
    m_env->server.on("GET", kProducts,
                     StandInReply::json(productPage({magentoProduct(1, 10 / 1.19), magentoProduct(2, 9 / 1.19),
                                                     magentoProduct(3, 50, {}, 2)},
                                                    3)));
    const int id = addInterface({{"extapis_fixtext", "MINPRICE[ 10 ]\nMAXPRICE[0]"}, {"extapis_account_quoka", 7},
                                 {"extapis_field9", -9}});
    Shopware worker;
    ShopSignalLog log(worker);
    m_env->load(worker, id);
    QVERIFY(worker.GetArticlesFromMagento(*m_env->db, 0, 0, 7, 0, 0, 0));
    QCOMPARE(ad("uidm_1", "price"), QStringLiteral("10"));
    QCOMPARE(ad("uidm_2", "id"), QString()); // below the limit
    QCOMPARE(ad("uidm_3", "id"), QString()); // not enabled
    QCOMPARE(ad("uidm_1", "quantity"), QStringLiteral("1"));
    QCOMPARE(ad("uidm_1", "account_quoka"), QStringLiteral("7"));
    QCOMPARE(ad("uidm_1", "seourl"), m_env->server.url("/m") + "/index.php/catalog/product/view/id/1");
    QCOMPARE(ad("uidm_1", "folder"), QStringLiteral("0"));
    QCOMPARE(log.starting("news:newmagento:"), QStringList{"news:newmagento:Produkt 1:Der Artikel wurde neu eingelesen"});
    QCOMPARE(m_env->db->selectOne("SELECT extapis_lastrefresh FROM extapis WHERE id=?", {id}).value(),
             QDate::currentDate().toString("yyyy-MM-dd"));
    // The picture is fetched over https: the stand-in speaks plain HTTP, so it is left out.
    QCOMPARE(ad("uidm_1", "image"), QString());
}

void TestMagento::picturesDownloadWhileTheNextProductsAreRead()
{
    // Product 1's picture answers late; product 2's details are asked for before that answer
    // is due, and the unit still waits for the picture before it writes product 1.
    StandInServer media(StandInServer::Transport::Tls);
    QElapsedTimer clock;
    clock.start();
    QAtomicInteger<qint64> pictureAt(-1);
    QAtomicInteger<qint64> detailsAt(-1);
    media.setFallback([&](const RecordedRequest &request) {
        if (request.path != QLatin1String("/media/catalog/product/p/1.jpg"))
            return StandInReply::text("", 404);
        pictureAt.storeRelease(clock.elapsed());
        StandInReply reply = StandInReply::text(shopPicture("JPEG"));
        reply.delayMs = 2000;
        return reply;
    });
    m_env->server.on("GET", "/m/rest/V1/store/storeConfigs",
                     StandInReply::json("[{\"base_media_url\":\"" + media.url("/media").toUtf8() + "\"}]"));
    m_env->server.on("GET", "/m/rest/V1/products/S1",
                     StandInReply::json(R"({"media_gallery_entries":[{"file":"/p/1.jpg"}]})"));
    m_env->server.setFallback([&](const RecordedRequest &request) {
        if (request.path == QLatin1String("/m/rest/V1/products/S2"))
            detailsAt.storeRelease(clock.elapsed());
        return StandInReply::json("{}");
    });
    m_env->server.on("GET", kProducts,
                     StandInReply::json(productPage({magentoProduct(1, 20), magentoProduct(2, 30)}, 2)));
    const int id = addInterface();
    Shopware worker;
    m_env->load(worker, id);
    Shopware::setTimeoutFunction([](int) { return 20; });
    QVERIFY(worker.GetArticlesFromMagento(*m_env->db, 0, 0, 0, 0, 0, 0));

    const QString file = ad("uidm_1", "image");
    QVERIFY(file.endsWith(".jpg"));
    QVERIFY(QFile::exists(m_env->db->getCurrentAdImageDir() + file));
    QCOMPARE(ad("uidm_1", "image_thumb"), "thumb_" + file);
    QCOMPARE(ad("uidm_2", "title"), QStringLiteral("Produkt 2"));
    QVERIFY(pictureAt.loadAcquire() >= 0 && detailsAt.loadAcquire() >= 0);
    QVERIFY2(detailsAt.loadAcquire() - pictureAt.loadAcquire() < 2000,
             qPrintable(QString::number(detailsAt.loadAcquire() - pictureAt.loadAcquire())));
}

void TestMagento::shutDownLeavesProductsWithCutPicturesAndTheStamp()
{
    // The shut-down comes while product 2's picture is on its way: product 1 stands, product 2
    // waits for the next run, and so the stamp stays where it was.
    StandInServer media(StandInServer::Transport::Tls);
    media.setFallback([](const RecordedRequest &) {
        QMetaObject::invokeMethod(QCoreApplication::instance(),
            [] { QCoreApplication::instance()->setProperty("AppDown", 1); }, Qt::QueuedConnection);
        return StandInReply::stalled();
    });
    m_env->server.on("GET", "/m/rest/V1/store/storeConfigs",
                     StandInReply::json("[{\"base_media_url\":\"" + media.url("/media").toUtf8() + "\"}]"));
    m_env->server.on("GET", "/m/rest/V1/products/S1", StandInReply::json("{}"));
    m_env->server.on("GET", "/m/rest/V1/products/S2",
                     StandInReply::json(R"({"media_gallery_entries":[{"file":"/p/2.jpg"}]})"));
    m_env->server.on("GET", kProducts,
                     StandInReply::json(productPage({magentoProduct(1, 20), magentoProduct(2, 30)}, 2)));
    const int id = addInterface();
    Shopware worker;
    m_env->load(worker, id);
    Shopware::setTimeoutFunction([](int) { return 20; });
    const bool imported = worker.GetArticlesFromMagento(*m_env->db, 0, 0, 0, 0, 0, 0);
    QCoreApplication::instance()->setProperty("AppDown", 0);
    QVERIFY(imported);

    QCOMPARE(ad("uidm_1", "title"), QStringLiteral("Produkt 1"));
    QCOMPARE(ad("uidm_2", "id"), QString());
    QCOMPARE(m_env->db->selectOne("SELECT extapis_lastrefresh FROM extapis WHERE id=?", {id}).value(), QStringLiteral("2024-05-01"));
}

void TestMagento::failedSecondPageKeepsTheStamp()
{
    m_env->server.enqueue("GET", kProducts, StandInReply::json(productPage({magentoProduct(1, 20)}, 2)));
    m_env->server.enqueue("GET", kProducts, StandInReply::text("<html>Fehler</html>", 500));
    const int id = addInterface();
    Shopware worker;
    m_env->load(worker, id);
    QVERIFY(!worker.GetArticlesFromMagento(*m_env->db, 0, 0, 0, 0, 0, 0));
    QVERIFY(!worker.lastError.isEmpty());
    QCOMPARE(ad("uidm_1", "title"), QStringLiteral("Produkt 1"));
    QCOMPARE(m_env->db->selectOne("SELECT extapis_lastrefresh FROM extapis WHERE id=?", {id}).value(),
             QStringLiteral("2024-05-01"));
    QCOMPARE(m_env->server.requestsTo(kProducts).at(1).query.queryItemValue("searchCriteria[currentPage]"),
             QStringLiteral("2"));
}

void TestMagento::endlessPagesEnd_data()
{
    QTest::addColumn<QString>("later"); // what the pages hold
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("added");
    QTest::addColumn<QString>("told");  // the walk's text when it was cut short, empty when it went through
    const QString cut = QStringLiteral("Die Liste von Magento wurde nach %1 Seiten abgebrochen: ");
    const QString empty = QStringLiteral("Seite %1 war leer, obwohl die Liste weitere Einträge nennt.");
    // Cut short, the list is incomplete: the stamp stays, so the next run reads its products again.
    QTest::newRow("the same product, each time with another price") << "same" << 2 << 1 << repeatCutText("Magento", 2);
    QTest::newRow("an empty page while two thousand million are counted") << "empty" << 2 << 1 << cut.arg(2) + empty.arg(2);
    // An answer without the products is no empty page: it could not be read.
    const QString unread = QStringLiteral("Seite 2 konnte nicht gelesen werden. Grund: ");
    QTest::newRow("a page without items")
        << "bare" << 2 << 1 << cut.arg(2) + unread + "Die Antwort enthält die Liste nicht.";
    QTest::newRow("a notice in place of a page")
        << "notice" << 2 << 1 << cut.arg(2) + unread + "Die Antwort enthält die Liste nicht: Wartung";
    QTest::newRow("a count that is no number")
        << "countless" << 2 << 1 << cut.arg(2) + unread + "Die Antwort nennt keine lesbare Anzahl (viele).";
    QTest::newRow("an empty page while three thousand million are counted")
        << "beyond" << 2 << 1 << cut.arg(2) + empty.arg(2);
    QTest::newRow("the first page empty while two thousand million are counted")
        << "first" << 1 << 0 << "Die Liste von Magento wurde nach 1 Seite abgebrochen: " + empty.arg(1);
    QTest::newRow("a failing page")
        << "failing" << 2 << 1 << cut.arg(2) + "Seite 2 konnte nicht gelesen werden. Grund: 127.0.0.1 antwortet mit HTTP-Status 503: Fehler";
    // Where the list says it ends, the stamp moves.
    QTest::newRow("the last page as counted") << "last" << 2 << 2 << "";
    QTest::newRow("an emptied shop, counting none") << "emptied" << 1 << 0 << "";
}

void TestMagento::endlessPagesEnd()
{
    QFETCH(QString, later);
    QFETCH(int, requests);
    QFETCH(int, added);
    QFETCH(QString, told);
    m_env->server.on("GET", "/m/rest/V1/categories", StandInReply::json(R"({"id":1,"parent_id":0,"name":"Root"})"));
    // Every page counts two thousand million products, unless it is a true end.
    QAtomicInt listed;
    m_env->server.setFallback([&listed, later](const RecordedRequest &request) {
        if (request.path != kProducts)
            return StandInReply::json("{}");
        const int number = listRequest(listed);
        if (number == 0)
            return StandInReply::text("stop", 500);
        if (later == QLatin1String("emptied"))
            return StandInReply::json(productPage({}, 0));
        if (later == QLatin1String("last"))
            return StandInReply::json(productPage({magentoProduct(number, 20)}, 2));
        if ((number > 1 && later == QLatin1String("empty")) || later == QLatin1String("first"))
            return StandInReply::json(productPage({}, 2000000000));
        if (number > 1 && later == QLatin1String("bare"))
            return StandInReply::json(R"({"total_count":2000000000})");
        if (number > 1 && later == QLatin1String("notice"))
            return StandInReply::json(R"({"message":"Wartung"})");
        if (number > 1 && later == QLatin1String("countless"))
            return StandInReply::json(productPage({magentoProduct(2, 20)}, QStringLiteral("viele")));
        if (number > 1 && later == QLatin1String("beyond"))
            return StandInReply::json(productPage({}, 3000000000.0));
        if (number > 1 && later == QLatin1String("failing"))
            return StandInReply::text("Fehler", 503);
        return StandInReply::json(productPage({magentoProduct(1, 20 + number)}, 2000000000));
    });
    const int id = addInterface();
    Shopware worker;
    ShopSignalLog log(worker);
    runInterfaceSteps(worker, *m_env->db, id);
    QCOMPARE(m_env->server.requestsTo(kProducts).size(), requests);
    QCOMPARE(ad("uidm_1", "title"), added > 0 ? QStringLiteral("Produkt 1") : QString());
    QCOMPARE(m_env->db->selectOne("SELECT extapis_lastrefresh FROM extapis WHERE id=?", {id}).value(),
             told.isEmpty() ? QDate::currentDate().toString("yyyy-MM-dd") : QStringLiteral("2024-05-01"));
    // The pass that was cut short says so; the others end as complete.
    const QString counts = QStringLiteral("%1 neu, 0 geändert, 0 beendet").arg(added);
    if (told.isEmpty()) {
        QCOMPARE(log.starting("news:xfail:"), QStringList());
        QCOMPARE(log.starting("news:info:"), QStringList{"news:info:Magento:Abgleich beendet: " + counts});
    } else {
        QCOMPARE(cutShortUntold(log, "Magento", told, counts), QString());
    }
}

void TestMagento::knownProductFollowsStock()
{
    Dbfunc &db = *m_env->db;
    const int account = db.insertSqlClean({{"accountname", "e"}, {"platform", "eBay Kleinanzeigen"}, {"username", "e"},
                                           {"password", ""}, {"active", 1}},
                                          "accounts");
    const int article = db.insertSqlClean({{"title", "Rad"}, {"externalid", "uidm_1"}, {"folder", -9}, {"price", 24},
                                           {"quantity", 3}, {"image", "a.jpg"}, {"account", account},
                                           {"ebay_active", 1}, {"itemid", "e1"}, {"state", "ACTIVE"}},
                                          "items");
    m_env->server.on("GET", "/m/rest/V1/stockItems/S1", StandInReply::json(R"({"is_in_stock":false,"qty":0,"manage_stock":true})"));
    m_env->server.on("GET", kProducts, StandInReply::json(productPage({magentoProduct(1, 20)}, 1)));
    const int id = addInterface({{"extapis_nostockaction", -9}});
    Shopware worker;
    auto clients = std::make_unique<FakeClients>();
    FakeClients *calls = clients.get();
    worker.setMarketplaceClients(std::move(clients));
    m_env->load(worker, id);
    QVERIFY(worker.GetArticlesFromMagento(db, 0, 0, 0, 0, 0, 0));
    QCOMPARE(calls->calls, QStringList{QStringLiteral("PauseAd:%1:e1").arg(account)});
    const auto column = [&db, article](const char *name) {
        return db.selectOne(QStringLiteral("SELECT %1 FROM items WHERE id=?").arg(QLatin1String(name)), {article}).value();
    };
    QCOMPARE(column("folder"), QStringLiteral("-7"));
    QCOMPARE(column("quantity"), QStringLiteral("0"));
    QCOMPARE(column("price"), QStringLiteral("24"));
    QCOMPARE(column("title"), QStringLiteral("Rad"));
}

void TestMagento::endLeavesTheStockActionForTheNextRun_data()
{
    QTest::addColumn<int>("stockRule");
    QTest::addColumn<int>("folder");      // before; the shop's quantity follows the action
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("folderAfter"); // once the action went through
    QTest::newRow("pause") << -9 << -9 << "PauseAd" << -7;
    QTest::newRow("resume") << -9 << -7 << "ResumeAd" << -9;
    QTest::newRow("end") << -8 << -9 << "DeleteAd" << -8;
}

// A stock action the program's end cut short is no refusal: no failure entry, the product
// is not written, and the next run, which finds the quantity changed still, carries it out.
void TestMagento::endLeavesTheStockActionForTheNextRun()
{
    QFETCH(int, stockRule);
    QFETCH(int, folder);
    QFETCH(QString, call);
    QFETCH(int, folderAfter);
    Dbfunc &db = *m_env->db;
    const int account = db.insertSqlClean({{"accountname", "e"}, {"platform", "eBay Kleinanzeigen"}, {"username", "e"},
                                           {"password", ""}, {"active", 1}},
                                          "accounts");
    const int article = db.insertSqlClean({{"title", "Rad"}, {"externalid", "uidm_1"}, {"folder", folder}, {"price", 20},
                                           {"quantity", 3}, {"image", "a.jpg"}, {"account", account},
                                           {"ebay_active", 1}, {"itemid", "e1"},
                                           {"state", folder == -7 ? "PAUSED" : "ACTIVE"}},
                                          "items");
    m_env->server.on("GET", "/m/rest/V1/stockItems/S1",
                     StandInReply::json(folder == -7 ? R"({"is_in_stock":true,"qty":5,"manage_stock":true})"
                                                     : R"({"is_in_stock":false,"qty":0,"manage_stock":true})"));
    m_env->server.on("GET", kProducts, StandInReply::json(productPage({magentoProduct(1, 20)}, 1)));
    const int id = addInterface({{"extapis_nostockaction", stockRule}});
    Shopware worker;
    auto clients = std::make_unique<FakeClients>();
    FakeClients *calls = clients.get();
    worker.setMarketplaceClients(std::move(clients));
    m_env->load(worker, id);
    ShopSignalLog log(worker);
    const auto restore = qScopeGuard([] { QCoreApplication::instance()->setProperty("AppDown", 0); });
    const QString expected = QStringLiteral("%1:%2:e1").arg(call).arg(account);
    // The end begins while the marketplace is asked; the call comes back cancelled.
    calls->answers.insert(call + ":e1", false);
    calls->duringCall = [] { QCoreApplication::instance()->setProperty("AppDown", 1); };
    worker.GetArticlesFromMagento(db, 0, 0, 0, 0, 0, 0);
    QCOMPARE(calls->calls, QStringList{expected});
    QCOMPARE(log.starting("news:"), QStringList());
    const auto column = [&db, article](const char *name) {
        return db.selectOne(QStringLiteral("SELECT %1 FROM items WHERE id=?").arg(QLatin1String(name)), {article}).value();
    };
    QCOMPARE(column("quantity") + "|" + column("folder"), "3|" + QString::number(folder));

    QCoreApplication::instance()->setProperty("AppDown", 0);
    calls->answers.clear();
    calls->duringCall = nullptr;
    calls->calls.clear();
    QVERIFY(worker.GetArticlesFromMagento(db, 0, 0, 0, 0, 0, 0));
    QCOMPARE(calls->calls, QStringList{expected});
    QCOMPARE(column("folder").toInt(), folderAfter);
    QCOMPARE(column("quantity"), folder == -7 ? QStringLiteral("5") : QStringLiteral("0"));
}

QTEST_GUILESS_MAIN(TestMagento)
#include "testmagento.moc"
