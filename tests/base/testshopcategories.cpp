// Shop categories as interface folders: the WooCommerce, shop bridge, plentymarkets
// and Afterbuy category imports against the stand-in server, the folder rule they
// share, and the plentymarkets login.
#include "shopimport/picturedownloads.h"
#include "shoptestkit.h"
#include "storage/cryptkeys.h"
#include "storage/simplecrypt.h"

#include <QFile>
#include <QSqlQuery>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

const QString kWooPath = QStringLiteral("/shop/wp-json/wc/v3/products/categories");

// The changes the connection has made so far (SQLite).
int totalChanges(Dbfunc &db)
{
    return db.selectOne(QStringLiteral("SELECT total_changes()")).value().toInt();
}

QByteArray catalogXml(const QString &catalogs, bool success = true)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><Afterbuy><CallStatus>%1</CallStatus><Result>"
                          "<Catalogs>%2</Catalogs></Result></Afterbuy>")
        .arg(success ? QStringLiteral("Success") : QStringLiteral("Error"), catalogs)
        .toUtf8();
}

QString catalog(const QString &id, const QString &name, const QString &parent)
{
    return QStringLiteral("<Catalog><CatalogID>%1</CatalogID><Name>%2</Name><Description/><ParentID>%3</ParentID>"
                          "</Catalog>")
        .arg(id, name, parent);
}

} // namespace

Q_DECLARE_METATYPE(StandInReply)

class TestShopCategories : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void wooCommerceStoresTheTreeFromTheTop();
    void wooCommercePaging_data();
    void wooCommercePaging();
    void wooCommerceBadPageStoresNothing_data();
    void wooCommerceBadPageStoresNothing();
    void oddListsEnd();
    void endlessWalksEnd_data();
    void endlessWalksEnd();
    void bridgeCorrectsAndRemoves();
    void bridgeConnectorForm();
    void bridgeBadReplyRemovesNothing();
    void bridgeResetTouchesThisInterfaceOnly();
    void plentyTokenRenewal_data();
    void plentyTokenRenewal();
    void plentyPassRenewsTokenFirst();
    void plentyCategoriesWithCallLimit();
    void plentyFailures_data();
    void plentyFailures();
    void afterbuyCatalogs();
    void afterbuyFailures_data();
    void afterbuyFailures();

private:
    int addWoo(const QString &uid = QStringLiteral("uidw"), const QString &secret = QStringLiteral("cs_1"));
    int addBridge(const QString &uid, const QString &url, const QVariantMap &extra = {});

    std::unique_ptr<TemplateDatabase> m_template;
    std::unique_ptr<ShopTestEnvironment> m_env;
};

void TestShopCategories::initTestCase()
{
    qRegisterMetaType<NewsItem>();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
}

void TestShopCategories::init()
{
    m_env = std::make_unique<ShopTestEnvironment>(*m_template);
    QVERIFY(m_env->ok);
}

void TestShopCategories::cleanup()
{
    m_env.reset();
}

int TestShopCategories::addWoo(const QString &uid, const QString &secret)
{
    return m_env->addInterface("woocommerce", "Laden", uid,
                               {{"extapis_field1", m_env->server.url("/shop")},
                                {"extapis_field2", "ck_1"},
                                {"extapis_field3", SimpleCrypt(CryptKeys::shopKey()).encryptToString(secret)},
                                {"extapis_field4", "v3"}});
}

int TestShopCategories::addBridge(const QString &uid, const QString &url, const QVariantMap &extra)
{
    QVariantMap values{{"extapis_field1", url},
                       {"extapis_field2", "anna"},
                       {"extapis_field3", SimpleCrypt(CryptKeys::shopKey()).encryptToString("p+%41&")}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        values.insert(it.key(), it.value());
    return m_env->addInterface("individual", "Brücke " + uid, uid, values);
}

void TestShopCategories::wooCommerceStoresTheTreeFromTheTop()
{
    m_env->server.enqueue("GET", kWooPath,
                          StandInReply::json(jsonList({shopCategory(1, 0, "Räder"), shopCategory(3, 2, "Kinder &amp; Jugend")}))
                              .withHeader("X-WP-TotalPages", "2"));
    m_env->server.enqueue("GET", kWooPath,
                          StandInReply::json(jsonList({shopCategory(2, 1, "Mountain"), shopCategory(4, 99, "Waise")})));
    Dbfunc &db = *m_env->db;
    Shopware worker;
    ShopSignalLog log(worker);
    m_env->load(worker, addWoo("uidw", "cs+&x"));

    QVERIFY(worker.GetCategoriesFromWooCommerce(db));
    QCOMPARE(worker.lastError, QString());
    QCOMPARE(m_env->folders("uidw"), (QStringList{"uidw_0|Laden|-33|woocommerce", "uidw_1|Räder|uidw_0|woocommerceFolder",
                                                  "uidw_2|Mountain|uidw_1|woocommerceFolder",
                                                  "uidw_3|Kinder & Jugend|uidw_2|woocommerceFolder"}));
    const QString root = db.selectOne("SELECT id FROM folders WHERE externalid='uidw_0'").value();
    QCOMPARE(log.starting("api:"), QStringList{"api:" + root + ":uidw_0:Laden:woocommerce"});
    QStringList items;
    for (const QString &line : log.starting("item:"))
        items << line.section(':', 2);
    QCOMPARE(items, (QStringList{"uidw_1:uidw_0:Räder", "uidw_2:uidw_1:Mountain", "uidw_3:uidw_2:Kinder & Jugend"}));
    // The reported page count ends the paging; key and secret travel as stored.
    const QList<RecordedRequest> requests = m_env->server.requestsTo(kWooPath);
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(1).query.queryItemValue("page"), QStringLiteral("2"));
    QCOMPARE(requests.at(1).query.queryItemValue("consumer_secret", QUrl::FullyDecoded), QStringLiteral("cs+&x"));
    QCOMPARE(log.starting("status:").value(1), QStringLiteral("status:Lese Kategorien (2/2)"));

    // Unchanged: no row is written and only the root node is sent.
    m_env->server.enqueue("GET", kWooPath, StandInReply::json(jsonList({shopCategory(1, 0, "Räder"),
                                                                         shopCategory(3, 2, "Kinder &amp; Jugend")}))
                                               .withHeader("X-WP-TotalPages", "2"));
    m_env->server.enqueue("GET", kWooPath,
                          StandInReply::json(jsonList({shopCategory(2, 1, "Mountain"), shopCategory(4, 99, "Waise")})));
    log.lines.clear();
    const int changes = totalChanges(db);
    QVERIFY(worker.GetCategoriesFromWooCommerce(db));
    QCOMPARE(totalChanges(db), changes);
    QCOMPARE(log.starting("item:"), QStringList());

    // A rename in the shop is corrected, and logged.
    m_env->server.enqueue("GET", kWooPath, StandInReply::json(jsonList({shopCategory(1, 0, "Räder"),
                                                                         shopCategory(2, 1, "MTB")}))
                                               .withHeader("X-WP-TotalPages", "1"));
    LogCapture capture;
    QVERIFY(worker.GetCategoriesFromWooCommerce(db));
    QCOMPARE(capture.count("korrigiere Ordner MTB"), 1);
    QCOMPARE(m_env->folders("uidw").value(2), QStringLiteral("uidw_2|MTB|uidw_1|woocommerceFolder"));
}

void TestShopCategories::wooCommercePaging_data()
{
    QTest::addColumn<QList<QByteArray>>("pages");
    QTest::addColumn<int>("requests");
    const QByteArray one = jsonList({shopCategory(1, 0, "A")});
    QTest::newRow("an empty list ends") << QList<QByteArray>{one, "[]"} << 2;
    QTest::newRow("the same page again ends") << QList<QByteArray>{one, one} << 2;
    QTest::newRow("an empty page ends") << QList<QByteArray>{one, "[ ]"} << 2;
}

void TestShopCategories::wooCommercePaging()
{
    QFETCH(QList<QByteArray>, pages);
    QFETCH(int, requests);
    for (const QByteArray &page : pages)
        m_env->server.enqueue("GET", kWooPath, StandInReply::json(page));
    Shopware worker;
    m_env->load(worker, addWoo());
    QVERIFY(worker.GetCategoriesFromWooCommerce(*m_env->db));
    QCOMPARE(m_env->server.requestsTo(kWooPath).size(), requests);
    QCOMPARE(m_env->folders("uidw").size(), 2);
}

void TestShopCategories::wooCommerceBadPageStoresNothing_data()
{
    QTest::addColumn<int>("badPage");
    QTest::addColumn<StandInReply>("reply");
    QTest::addColumn<QString>("told");
    // Past the first page the list is cut there, and says why.
    const QString cut = QStringLiteral("Die Liste von WooCommerce wurde nach 2 Seiten abgebrochen: Seite 2 konnte nicht "
                                       "gelesen werden. Grund: ");
    QTest::newRow("HTML error page") << 2 << StandInReply::text("<html><body>Bad Gateway</body></html>", 502)
                                     << cut + "127.0.0.1 antwortet mit HTTP-Status 502";
    QTest::newRow("stalled page 2") << 2 << StandInReply::stalled()
                                    << cut + "Zeitüberschreitung: 127.0.0.1 hat nicht rechtzeitig geantwortet";
    QTest::newRow("stalled page 1") << 1 << StandInReply::stalled()
                                    << "Zeitüberschreitung: 127.0.0.1 hat nicht rechtzeitig geantwortet";
    QTest::newRow("error object") << 1 << StandInReply::json(R"({"code":"woocommerce_rest_cannot_view"})", 401)
                                  << "127.0.0.1 lehnt die Zugangsdaten ab (HTTP-Status 401)";
    QTest::newRow("not JSON") << 1 << StandInReply::text("Wartung")
                              << "Die Antwort des Shops ist nicht lesbar (erhalten: „Wartung“)";
}

void TestShopCategories::wooCommerceBadPageStoresNothing()
{
    QFETCH(int, badPage);
    QFETCH(StandInReply, reply);
    QFETCH(QString, told);
    if (badPage == 2)
        m_env->server.enqueue("GET", kWooPath, StandInReply::json(jsonList({shopCategory(1, 0, "A")})));
    m_env->server.enqueue("GET", kWooPath, reply);
    addWoo();
    Shopware worker;
    ShopSignalLog log(worker);
    runOnePass(worker);

    const QStringList failures = log.starting("news:xfail:");
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures.first(), "news:xfail:Laden:" + told);
    QCOMPARE(m_env->folders("uidw"), QStringList{"uidw_0|Laden|-33|woocommerce"});
    QCOMPARE(log.starting("item:"), QStringList());
}

void TestShopCategories::oddListsEnd()
{
    // Listed twice, parents in a circle, an id 0 and a category that is its own parent.
    m_env->server.on("GET", kWooPath, StandInReply::json(jsonList({shopCategory(5, 0, "A"), shopCategory(1, 2, "x"),
                                                                   shopCategory(5, 0, "A"), shopCategory(2, 1, "y"),
                                                                   shopCategory(0, 0, "null"), shopCategory(6, 6, "self"),
                                                                   shopCategory(7, 5, "B")}))
                                          .withHeader("X-WP-TotalPages", "1"));
    Shopware worker;
    m_env->load(worker, addWoo());
    QVERIFY(worker.GetCategoriesFromWooCommerce(*m_env->db));
    QCOMPARE(m_env->folders("uidw"), (QStringList{"uidw_0|Laden|-33|woocommerce", "uidw_5|A|uidw_0|woocommerceFolder",
                                                  "uidw_7|B|uidw_5|woocommerceFolder"}));

    // The bridge stores in reply order: one folder for a category listed twice.
    m_env->server.on("GET", "/b/adverdo_api.php",
                     StandInReply::json(jsonList({shopCategory(5, 0, "A"), shopCategory(5, 0, "A")})));
    m_env->load(worker, addBridge("uidb", m_env->server.url("/b")));
    QVERIFY(worker.GetCategoriesFromIndividual(*m_env->db));
    QCOMPARE(m_env->folders("uidb").size(), 2);
}

void TestShopCategories::endlessWalksEnd_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("later"); // what every page after the first holds
    QTest::addColumn<int>("requests"); // the pages read; WooCommerce may ask for more ahead
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("told"); // the walk's text when it was cut short
    const auto cut = [](const char *kind, const QString &why) {
        return QStringLiteral("Die Liste von %1 wurde nach 2 Seiten abgebrochen: %2").arg(QLatin1String(kind), why);
    };
    const QString empty = QStringLiteral("Seite 2 war leer, obwohl die Liste weitere Einträge nennt.");
    const QString failing = QStringLiteral("Seite 2 konnte nicht gelesen werden. Grund: ");
    // Every page names nine million more; the first holds one category. A list cut short is
    // incomplete: nothing of it is stored.
    for (const char *kind : {"WooCommerce", "plentymarkets"}) {
        const QString name = QLatin1String(kind);
        QTest::addRow("%s: the same category, each time with another field", kind)
            << name << "same" << 2 << false << repeatCutText(name, 2);
        QTest::addRow("%s: an empty page", kind) << name << "empty" << 2 << false << cut(kind, empty);
    }
    QTest::newRow("WooCommerce: failing pages, each with another text")
        << "WooCommerce" << "failing" << 2 << false
        << cut("WooCommerce", failing + "127.0.0.1 antwortet mit HTTP-Status 500: Fehler 2");
    QTest::newRow("plentymarkets: failing pages, each with another text")
        << "plentymarkets" << "failing" << 2 << false << cut("plentymarkets", failing + "Fehler: E 2");
    // WooCommerce takes a page sent again as the end of its list; plentymarkets names its last page.
    QTest::newRow("WooCommerce: the same page again") << "WooCommerce" << "repeat" << 2 << true << "";
    QTest::newRow("plentymarkets: the same page again")
        << "plentymarkets" << "repeat" << 2 << false << repeatCutText("plentymarkets", 2);
    // No list at all for WooCommerce; for plentymarkets a page without categories.
    QTest::newRow("WooCommerce: a page without entries")
        << "WooCommerce" << "bare" << 2 << false
        << cut("WooCommerce", failing + "Die Antwort des Shops ist nicht lesbar (erhalten: „{\"isLastPage\":false,\"page\":2}“)");
    QTest::newRow("plentymarkets: a page without entries")
        << "plentymarkets" << "bare" << 2 << false
        << cut("plentymarkets", failing + "Die Antwort des Shops ist nicht lesbar (erhalten: „{\"isLastPage\":false,\"page\":2}“)");
    QTest::newRow("WooCommerce: a page count that is no number")
        << "WooCommerce" << "countless" << 2 << false
        << cut("WooCommerce", failing + "Der Shop nennt keine lesbare Seitenzahl (viele).");
    // Where the list says it ends, it is stored.
    QTest::newRow("WooCommerce: the page count reached") << "WooCommerce" << "last" << 1 << true << "";
    QTest::newRow("plentymarkets: the last page") << "plentymarkets" << "last" << 1 << true << "";
}

void TestShopCategories::endlessWalksEnd()
{
    QFETCH(QString, kind);
    QFETCH(QString, later);
    QFETCH(int, requests);
    QFETCH(bool, stored);
    QFETCH(QString, told);
    const bool woo = kind == QLatin1String("WooCommerce");
    const QString path = woo ? kWooPath : QStringLiteral("/p/rest/categories");
    QAtomicInt listed;
    m_env->server.setFallback([&listed, woo, later, path](const RecordedRequest &request) {
        if (request.path != path)
            return StandInReply::text("", 404);
        const int number = listRequest(listed);
        if (number == 0)
            return StandInReply::text("stop", 500);
        const bool repeat = later == QLatin1String("repeat");
        const bool last = later == QLatin1String("last");
        // WooCommerce pages are named by their page: pages asked for side by side answer in any order.
        const int page = woo ? request.query.queryItemValue("page").toInt() : number;
        const QString text = QString::number(repeat ? 1 : page);
        QByteArray body;
        if (page == 1 || later == QLatin1String("same") || repeat) {
            body = woo ? jsonList({QJsonObject{{"id", 1}, {"parent", 0}, {"name", "A"}, {"count", text.toInt()}}})
                       : QStringLiteral(R"({"isLastPage":%2,"entries":[{"id":1,"details":[{"lang":"de","name":"A"}],)"
                                        R"("updatedAt":"%1"}]})")
                             .arg(text, last ? "true" : "false")
                             .toUtf8();
        } else if (later == QLatin1String("empty")) {
            body = woo ? QByteArray("[]") : QByteArray(R"({"isLastPage":false,"entries":[]})");
        } else if (later == QLatin1String("failing")) {
            if (woo)
                return StandInReply::text("Fehler " + text.toUtf8(), 500);
            body = R"({"isException":true,"class":"E","message":")" + text.toUtf8() + "\"}";
        } else {
            body = R"({"isLastPage":false,"page":)" + text.toUtf8() + "}";
        }
        const QByteArray count = last ? "1" : later == QLatin1String("countless") && page > 1 ? "viele" : "9000000";
        return StandInReply::json(body).withHeader("X-WP-TotalPages", count);
    });
    const int id = woo ? addWoo()
                       : m_env->addInterface("plentymarkets", "Plenty", "uidp",
                                             {{"extapis_field1", m_env->server.url("/p")}, {"extapis_field4", "tok"}});
    Shopware worker;
    ShopSignalLog log(worker);
    runInterfaceSteps(worker, *m_env->db, id);
    // WooCommerce names the pages: those side by side may have been asked for ahead, and dropped.
    const int sent = m_env->server.requestsTo(path).size();
    QVERIFY2(woo ? sent >= requests && sent <= requests + PictureDownloads::kParallel : sent == requests,
             qPrintable(QString::number(sent)));
    // A list cut short is incomplete: nothing of it is stored, no article is read, and the user
    // learns how far it came and that the pass is incomplete.
    QCOMPARE(m_env->folders(woo ? "uidw" : "uidp").size(), stored ? 2 : 1);
    if (!told.isEmpty()) {
        QCOMPARE(cutShortUntold(log, woo ? "Laden" : "Plenty", told, "0 neu, 0 geändert, 0 beendet"), QString());
    } else {
        const QStringList news = log.starting("news:");
        QVERIFY2(news.filter("abgebrochen").isEmpty(), qPrintable(news.join(" | ")));
    }
}

void TestShopCategories::bridgeCorrectsAndRemoves()
{
    Dbfunc &db = *m_env->db;
    const QString path = QStringLiteral("/b/adverdo_api.php");
    Shopware worker;
    ShopSignalLog log(worker);
    m_env->load(worker, addBridge("uidb", m_env->server.url("/b")));

    // A child before its parent: no parent for it in the first pass.
    m_env->server.enqueue("GET", path, StandInReply::json(jsonList({shopCategory(2, 1, "Kind"), shopCategory(1, 0, "Top")})));
    QVERIFY(worker.GetCategoriesFromIndividual(db));
    const RecordedRequest request = m_env->server.lastRequest();
    QCOMPARE(request.query.queryItemValue("modul"), QStringLiteral("categories"));
    QCOMPARE(request.header("Authorization"), "Basic " + QByteArray("anna:p+%41&").toBase64());
    QCOMPARE(m_env->folders("uidb"), (QStringList{"uidb_0|Brücke uidb|-33|individual", "uidb_2|Kind||individualFolder",
                                                  "uidb_1|Top|uidb_0|individualFolder"}));

    // The next pass sets the parent right; a vanished category loses its folder, its ads stay.
    const int ad = db.insertSqlClean({{"title", "Rad"}, {"externalid", "uidb_9"},
                                      {"folder", db.selectOne("SELECT id FROM folders WHERE externalid='uidb_1'").value()}},
                                     QStringLiteral("items"));
    m_env->server.enqueue("GET", path, StandInReply::json(jsonList({shopCategory(2, 1, "Kind"), shopCategory(1, 0, "Top")})));
    LogCapture capture;
    QVERIFY(worker.GetCategoriesFromIndividual(db));
    QCOMPARE(capture.count("korrigiere Ordner Kind"), 1);
    QCOMPARE(m_env->folders("uidb").value(1), QStringLiteral("uidb_2|Kind|uidb_1|individualFolder"));
    log.lines.clear();
    m_env->server.enqueue("GET", path, StandInReply::json(jsonList({shopCategory(1, 0, "Top")})));
    QVERIFY(worker.GetCategoriesFromIndividual(db));
    QCOMPARE(log.starting("remove:"), QStringList{"remove:uidb_2"});
    QCOMPARE(m_env->folders("uidb").size(), 2);
    QCOMPARE(db.selectCount("SELECT id FROM items WHERE id=?", {ad}).value(), 1);

    // An empty list removes every category folder and keeps the root.
    m_env->server.enqueue("GET", path, StandInReply::json("[]"));
    QVERIFY(worker.GetCategoriesFromIndividual(db));
    QCOMPARE(m_env->folders("uidb"), QStringList{"uidb_0|Brücke uidb|-33|individual"});
}

void TestShopCategories::bridgeConnectorForm()
{
    m_env->server.on("POST", "/relay/api_shopify.php", StandInReply::json(jsonList({shopCategory(3, 0, "Kollektion")})));
    Shopware worker;
    m_env->load(worker, addBridge("uids", "https://myshop.de[shopify]", {{"extapis_fixtext", "X\nCOLLECTIONID[4711]"}}));
    QVERIFY(worker.GetCategoriesFromIndividual(*m_env->db));
    const RecordedRequest request = m_env->server.lastRequest();
    QCOMPARE(request.path, QStringLiteral("/relay/api_shopify.php"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QVERIFY(request.header("Authorization").isEmpty());
    QCOMPARE(request.body, QByteArray("modul=categories&username=anna&password=p%2B%2541%26&url=https%3A%2F%2Fmyshop.de"
                                      "&collection_id=4711"));
    QCOMPARE(m_env->folders("uids").value(1), QStringLiteral("uids_3|Kollektion|uids_0|individualFolder"));
}

void TestShopCategories::bridgeBadReplyRemovesNothing()
{
    Dbfunc &db = *m_env->db;
    addBridge("uidb", m_env->server.url("/b"));
    m_env->server.enqueue("GET", "/b/adverdo_api.php", StandInReply::json(jsonList({shopCategory(1, 0, "Top")})));
    // The article pages of the same pass: none.
    m_env->server.enqueue("GET", "/b/adverdo_api.php", StandInReply::json("[]"));
    Shopware worker;
    ShopSignalLog log(worker);
    runOnePass(worker);
    QCOMPARE(m_env->folders("uidb").size(), 2);

    QVERIFY(db.setOption(QStringLiteral("catreset"), QStringLiteral("1")));
    m_env->server.enqueue("GET", "/b/adverdo_api.php", StandInReply::text("<html>Wartung</html>", 503));
    LogCapture capture;
    runOnePass(worker);
    const QStringList failures = log.starting("news:xfail:");
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures.first(), QStringLiteral("news:xfail:Brücke uidb:127.0.0.1 antwortet mit HTTP-Status 503"));
    QCOMPARE(capture.count("Bridge categories unusable"), 1);
    QCOMPARE(m_env->folders("uidb").size(), 2);
    QCOMPARE(db.getOption(QStringLiteral("catreset")).valueOr(QStringLiteral("cleared")), QStringLiteral("cleared"));
}

void TestShopCategories::bridgeResetTouchesThisInterfaceOnly()
{
    Dbfunc &db = *m_env->db;
    addBridge("uida", m_env->server.url("/a"));
    addBridge("uidb", m_env->server.url("/b"));
    m_env->server.on("GET", "/a/adverdo_api.php", StandInReply::json(jsonList({shopCategory(1, 0, "A1"), shopCategory(2, 1, "A2")})));
    m_env->server.on("GET", "/b/adverdo_api.php", StandInReply::json(jsonList({shopCategory(1, 0, "B1")})));
    Shopware worker;
    runOnePass(worker);
    const QString oldA1 = db.selectOne("SELECT id FROM folders WHERE externalid='uida_1'").value();
    const QStringList before = m_env->folders("uidb");

    QVERIFY(db.setOption(QStringLiteral("catreset"), QStringLiteral("1")));
    ShopSignalLog log(worker);
    runOnePass(worker);
    // Removed (before the second interface runs the option is already cleared) and made anew.
    QCOMPARE(log.starting("remove:"), (QStringList{"remove:uida_1", "remove:uida_2"}));
    QVERIFY(db.selectOne("SELECT id FROM folders WHERE externalid='uida_1'").value() != oldA1);
    QCOMPARE(m_env->folders("uida").size(), 3);
    QCOMPARE(m_env->folders("uidb"), before);
}

void TestShopCategories::plentyTokenRenewal_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("error");
    QTest::newRow("no separator") << "anna" << QByteArray() << "Keine Zugangsdaten hinterlegt";
    QTest::newRow("no token") << "anna|||geheim" << QByteArray(R"({"error":"invalid"})")
                              << "Der Token wurde nicht zurückgegeben";
    QTest::newRow("null token") << "anna|||geheim" << QByteArray(R"({"accessToken":null})")
                                << "Der Token wurde nicht zurückgegeben";
    QTest::newRow("tokens") << "an\"na|||ge\\heim" << QByteArray(R"({"accessToken":"a'b","refreshToken":"r1","expiresIn":3600})")
                            << "";
}

void TestShopCategories::plentyTokenRenewal()
{
    QFETCH(QString, login);
    QFETCH(QByteArray, reply);
    QFETCH(QString, error);
    Dbfunc &db = *m_env->db;
    SimpleCrypt crypt(CryptKeys::shopKey());
    const int id = m_env->addInterface("plentymarkets", "Plenty", "uidp",
                                       {{"extapis_field1", m_env->server.url("/p")},
                                        {"extapis_field3", crypt.encryptToString(login)},
                                        {"extapis_field4", "old"},
                                        {"extapis_field6", "2020-01-01 00:00:00"}});
    if (!reply.isEmpty())
        m_env->server.on("POST", "/p/rest/login", StandInReply::json(reply));
    Shopware worker;
    m_env->load(worker, id);
    LogCapture capture;
    const QDateTime before = QDateTime::currentDateTime();

    QCOMPARE(worker.UpdateCurrentTokenFromPlenty(db), error.isEmpty());
    QCOMPARE(worker.lastError, error);
    const DbRow row = db.select("SELECT * FROM extapis WHERE id=?", {id}).value().first();
    if (!error.isEmpty()) {
        QCOMPARE(m_env->server.requestCount(), reply.isEmpty() ? 0 : 1);
        QCOMPARE(row.value("extapis_field4").toString(), QStringLiteral("old"));
        QCOMPARE(worker.apiToken, QStringLiteral("old"));
        return;
    }
    const QJsonObject body = QJsonDocument::fromJson(m_env->server.lastRequest().body).object();
    QCOMPARE(body, (QJsonObject{{"username", "an\"na"}, {"password", "ge\\heim"}}));
    QCOMPARE(crypt.decryptToString(row.value("extapis_field4").toString()), QStringLiteral("a'b"));
    QCOMPARE(crypt.decryptToString(row.value("extapis_field5").toString()), QStringLiteral("r1"));
    const QDateTime expiry = QDateTime::fromString(row.value("extapis_field6").toString(), "yyyy-MM-dd HH:mm:ss");
    QVERIFY(expiry >= before.addSecs(3599) && expiry <= QDateTime::currentDateTime().addSecs(3600));
    QCOMPARE(worker.apiToken, QStringLiteral("a'b"));
    QCOMPARE(worker.refreshToken, QStringLiteral("r1"));
    for (const QString &line : capture.lines())
        QVERIFY2(!line.contains("a'b") && !line.contains("heim"), qPrintable(line));
}

void TestShopCategories::plentyPassRenewsTokenFirst()
{
    m_env->addInterface("plentymarkets", "Plenty", "uidp",
                        {{"extapis_field1", m_env->server.url("/p")}, {"extapis_field3", "anna|||geheim"}});
    m_env->server.on("POST", "/p/rest/login", StandInReply::json(R"({"accessToken":"neu","expiresIn":60})"));
    m_env->server.on("GET", "/p/rest/categories", StandInReply::json(R"({"entries":[],"isLastPage":true})"));
    m_env->server.on("POST", "/p/rest/login/refresh", StandInReply::json(R"({"accessToken":"neu2","expiresIn":60})"));
    m_env->server.on("GET", "/p/rest/items", StandInReply::json(R"({"entries":[],"isLastPage":true})"));
    Shopware worker;
    ShopSignalLog log(worker);
    runOnePass(worker);
    // The login, the categories, then the article import with its own token renewal.
    const QList<RecordedRequest> requests = m_env->server.requests();
    QCOMPARE(requests.size(), 4);
    QCOMPARE(requests.at(0).path, QStringLiteral("/p/rest/login"));
    QCOMPARE(requests.at(1).header("Authorization"), QByteArray("Bearer neu"));
    QCOMPARE(requests.at(2).path, QStringLiteral("/p/rest/login/refresh"));
    QCOMPARE(requests.at(3).header("Authorization"), QByteArray("Bearer neu2"));
    QCOMPARE(log.starting("news:"), QStringList{"news:info:Plenty:Abgleich beendet: 0 neu, 0 geändert, 0 beendet"});
}

void TestShopCategories::plentyCategoriesWithCallLimit()
{
    Dbfunc &db = *m_env->db;
    m_env->server.enqueue(
        "GET", "/p/rest/categories",
        StandInReply::json(R"({"entries":[{"id":1,"parentCategoryId":null,"details":[{"lang":"en","name":"Bikes"},)"
                           R"({"lang":"de","name":"Räder"}]},{"id":2,"parentCategoryId":1,"details":[{"lang":"en",)"
                           R"("name":"Kids"}]},{"id":3,"details":[]},{"id":4,"parentCategoryId":2}]})")
            .withHeader("X-Plenty-Global-Short-Period-Calls-Left", "0")
            .withHeader("X-Plenty-Global-Short-Period-Decay", "12")
            .withHeader("X-Plenty-Global-Long-Period-Calls-Left", "500"));
    m_env->server.enqueue("GET", "/p/rest/categories",
                          StandInReply::json(R"({"entries":[{"id":5,"parentCategoryId":2,"details":[{"lang":"de",)"
                                             R"("name":"Klein"}]}],"isLastPage":null})"));
    const int id = m_env->addInterface("plentymarkets", "Plenty", "uidp",
                                       {{"extapis_field1", m_env->server.url("/p")}, {"extapis_field4", "tok"}});
    Shopware worker;
    m_env->load(worker, id);
    QStringList waits;
    Shopware::setWaitFunction([&waits](Shopware::Wait kind, int seconds, bool &, bool &) {
        waits << QStringLiteral("%1:%2").arg(int(kind)).arg(seconds);
    });
    // With the debug option every page is kept.
    QVERIFY(db.setOption("shopdumps", "1"));

    QVERIFY(worker.GetCategoriesFromPlenty(db));
    QCOMPARE(waits, QStringList{QStringLiteral("%1:12").arg(int(Shopware::Wait::CallLimit))});
    const QList<RecordedRequest> requests = m_env->server.requestsTo("/p/rest/categories");
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).header("Authorization"), QByteArray("Bearer tok"));
    QCOMPARE(requests.at(1).query.toString(), QStringLiteral("type=item&lang=de&itemsPerPage=50&page=2"));
    QCOMPARE(m_env->folders("uidp"), (QStringList{"uidp_0|Plenty|-33|plentymarkets", "uidp_1|Räder|uidp_0|PlentyFolder",
                                                  "uidp_2|Kids|uidp_1|PlentyFolder", "uidp_5|Klein|uidp_2|PlentyFolder"}));
    QFile dump(db.getCurrentLogDir() + "plenty_cats_2.log");
    QVERIFY(dump.open(QIODevice::ReadOnly));
    QVERIFY(dump.readAll().contains("Klein"));
}

void TestShopCategories::plentyFailures_data()
{
    QTest::addColumn<StandInReply>("reply");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty") << StandInReply::json("") << "Kategorien konnten nicht abgerufen werden, Token gültig?";
    QTest::newRow("error") << StandInReply::json(R"({"error":"Unauthenticated."})", 401)
                           << "Die Zugangsdaten sind falsch oder der Token ist abgelaufen";
    QTest::newRow("refused with an object") << StandInReply::json(R"({"message":"Wartung"})", 503)
                                            << "127.0.0.1 antwortet mit HTTP-Status 503: Wartung";
    QTest::newRow("exception") << StandInReply::json(R"({"isException":true,"class":"Bad","message":"kaputt"})")
                               << "Fehler: Bad kaputt";
    QTest::newRow("daily limit")
        << StandInReply::json(R"({"entries":[{"id":1,"details":[{"lang":"de","name":"A"}]}]})")
               .withHeader("X-Plenty-Global-Short-Period-Calls-Left", "0")
               .withHeader("X-Plenty-Global-Short-Period-Decay", "12")
               .withHeader("X-Plenty-Global-Long-Period-Calls-Left", "0")
        << "Du hast die max. Anzahl an plentymarkets-API-Aufrufen für heute überschritten";
}

void TestShopCategories::plentyFailures()
{
    QFETCH(StandInReply, reply);
    QFETCH(QString, error);
    m_env->server.on("GET", "/p/rest/categories", reply);
    const int id = m_env->addInterface("plentymarkets", "Plenty", "uidp",
                                       {{"extapis_field1", m_env->server.url("/p")}, {"extapis_field12", "7"}});
    Shopware worker;
    m_env->load(worker, id);
    QVERIFY(!worker.GetCategoriesFromPlenty(*m_env->db));
    QCOMPARE(worker.lastError, error);
    QCOMPARE(m_env->server.lastRequest().query.queryItemValue("plentyId"), QStringLiteral("7"));
    QCOMPARE(m_env->folders("uidp").size(), 1);
}

void TestShopCategories::afterbuyCatalogs()
{
    Dbfunc &db = *m_env->db;
    m_env->server.on("POST", "/ab/afterbuy/ABInterface.aspx",
                     StandInReply::text(catalogXml(catalog("10", "Schuhe", "") + catalog("11", "Stiefel", "10")
                                                   + catalog("12", "Vorab", "13") + catalog("13", "Später", "0"))));
    SimpleCrypt crypt(CryptKeys::settingsKey());
    const int id = m_env->addInterface("afterbuy", "AB", "uida",
                                       {{"extapis_field1", " 77 "},
                                        {"extapis_field2", crypt.encryptToString(" pp ")},
                                        {"extapis_field3", " user "},
                                        {"extapis_field4", crypt.encryptToString(" <&]]> ")}});
    Shopware worker;
    m_env->load(worker, id);
    QVERIFY(worker.GetCategoriesFromAfterbuy(db));
    QCOMPARE(m_env->folders("uida"),
             (QStringList{"uida_0|AB|-33|afterbuy", "uida_xxx|@Ohne Kategorie|uida_0|AfterbuyFolder",
                          "uida_10|Schuhe|uida_0|AfterbuyFolder", "uida_11|Stiefel|uida_10|AfterbuyFolder",
                          "uida_12|Vorab||AfterbuyFolder", "uida_13|Später|uida_0|AfterbuyFolder"}));

    const RecordedRequest request = m_env->server.lastRequest();
    QCOMPARE(request.header("Content-Type"), QByteArray("application/xml"));
    QCOMPARE(request.header("User-Agent"), QByteArray("Adverdo V2"));
    QVERIFY(request.body.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?><Request><AfterbuyGlobal>"));
    QMap<QString, QString> elements;
    QXmlStreamReader reader(request.body);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() != QLatin1String("Request")
            && reader.name() != QLatin1String("AfterbuyGlobal"))
            elements.insert(reader.name().toString(), reader.readElementText());
    }
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    QCOMPARE(elements, (QMap<QString, QString>{{"PartnerID", "77"}, {"PartnerPassword", "pp"}, {"UserID", "user"},
                                               {"UserPassword", " <&]]> "}, {"CallName", "GetShopCatalogs"},
                                               {"DetailLevel", "0"}, {"ErrorLanguage", "DE"},
                                               {"MaxCatalogs", "200"}}));
}

void TestShopCategories::afterbuyFailures_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("stored");
    QTest::newRow("no success")
        << catalogXml("<ErrorList><Error><ErrorLongDescription>Falsche Zugangsdaten</ErrorLongDescription></Error>"
                      "</ErrorList>" + catalog("10", "Schuhe", "0"), false)
        << false << "Falsche Zugangsdaten" << QStringList{"uida_0"};
    QByteArray broken = catalogXml(catalog("10", "Schuhe", "0"));
    broken.chop(int(qstrlen("</Catalogs></Result></Afterbuy>")));
    QTest::newRow("broken off") << broken + "<Catalog><CatalogID>11</CatalogID><Name>Hal" << true << "" << QStringList{"uida_0", "uida_xxx", "uida_10"};
    QTest::newRow("no answer") << QByteArray() << false << "" << QStringList{"uida_0"};
}

void TestShopCategories::afterbuyFailures()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, result);
    QFETCH(QString, error);
    QFETCH(QStringList, stored);
    m_env->server.on("POST", "/ab/afterbuy/ABInterface.aspx",
                     reply.isEmpty() ? StandInReply::stalled() : StandInReply::text(reply));
    Shopware worker;
    m_env->load(worker, m_env->addInterface("afterbuy", "AB", "uida"));
    QCOMPARE(worker.GetCategoriesFromAfterbuy(*m_env->db), result);
    QCOMPARE(worker.lastError, error);
    QStringList folders;
    for (const QString &folder : m_env->folders("uida"))
        folders << folder.section('|', 0, 0);
    QCOMPARE(folders, stored);
}

QTEST_GUILESS_MAIN(TestShopCategories)
#include "testshopcategories.moc"
