// The Afterbuy article import against the stand-in interface: paging and its retry,
// the streamed reading of products, new ads with folders, pictures and accounts, and
// known ads following the shop's change stamp, price, quantity and stock rule.
#include "adactionstestkit.h"
#include "app/workershutdown.h"
#include "common/statics.h"
#include "mysqltestenv.h"
#include "shoptestkit.h"
#include "storage/cryptkeys.h"
#include "storage/simplecrypt.h"
#include "workers/threadhelper.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

namespace {

const QString kPath = QStringLiteral("/ab/afterbuy/ABInterface.aspx");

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

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// One Product element; `fields` replace or add elements (an empty value drops one).
QString productXml(const QString &id, const QMap<QString, QString> &fields = {}, const QString &inner = {})
{
    QMap<QString, QString> values{{"Anr", "A-" + id},
                                  {"Name", "Produkt " + id},
                                  {"ShortDescription", "Kurz " + id},
                                  {"Description", "Lang " + id},
                                  {"Quantity", "5"},
                                  {"AuctionQuantity", "2"},
                                  {"SellingPrice", "19,90"},
                                  {"DealerPrice", "0"},
                                  {"BuyerPrice", "12,10"},
                                  {"ModDate", "01.05.2024 10:00:00"}};
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        values[it.key()] = it.value();
    QString xml = "<Product><ProductID>" + escaped(id) + "</ProductID>";
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!it.value().isEmpty())
            xml += "<" + it.key() + ">" + escaped(it.value()) + "</" + it.key() + ">";
    }
    return xml + inner + "</Product>";
}

QString catalogs(const QStringList &ids)
{
    QString xml = "<Catalogs>";
    for (const QString &id : ids)
        xml += "<CatalogID>" + id + "</CatalogID>";
    return xml + "</Catalogs>";
}

QString pictures(const QStringList &urls)
{
    QString xml = "<ProductPictures>";
    for (const QString &url : urls)
        xml += "<ProductPicture><Nr>1</Nr><Url>" + escaped(url) + "</Url></ProductPicture>";
    return xml + "</ProductPictures>";
}

QByteArray answer(const QString &products, int totalPages = -1, bool success = true)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><Afterbuy><CallStatus>%1</CallStatus>"
                                 "<CallName>GetShopProducts</CallName><Result>")
                      .arg(success ? "Success" : "Error");
    if (totalPages >= 0)
        xml += QStringLiteral("<PaginationResult><TotalNumberOfPages>%1</TotalNumberOfPages></PaginationResult>")
                   .arg(totalPages);
    return (xml + "<Products>" + products + "</Products></Result></Afterbuy>").toUtf8();
}

// The marketplace calls as "Operation:ad id", without the account.
QString actionCalls(const QStringList &calls)
{
    QStringList result;
    for (const QString &call : calls)
        result << call.section(':', 0, 0) + ':' + call.section(':', 2);
    return result.join(',');
}

} // namespace

class TestAfterbuyImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pagesRequestsAndNewAds();
    void catalogsToFolders();
    void picturesTextsAndIds();
    void creationRule_data();
    void creationRule();
    void pricesBySource_data();
    void pricesBySource();
    void knownAdsFollowTheShop_data();
    void knownAdsFollowTheShop();
    void endLeavesTheStockActionForTheNextPass_data();
    void endLeavesTheStockActionForTheNextPass();
    void badAnswers_data();
    void badAnswers();
    void brokenPageKeepsItsProducts();
    void failedInsertIsReported();
    void onTheServer();
    void endlessPagesEnd_data();
    void endlessPagesEnd();
    void shutDownEndsThePassWithinTheWindowsWait();

private:
    void prepareInterface(const QVariantMap &extra = {}, bool withNoCatalogFolder = true);
    bool runImport();
    // The ad of product 1 in the folder, online on eBay Kleinanzeigen as "e1" (paused there in -7).
    int addOnlineAd(int folder, int price, int quantity, const QString &stamp);
    QString ad(const QString &externalId, const QString &column) const;
    QString picture() const { return m_env->server.url("/pic/a.png"); }

    std::unique_ptr<TemplateDatabase> m_template;
    std::unique_ptr<ShopTestEnvironment> m_env;
    std::unique_ptr<Shopware> m_worker;
    std::unique_ptr<ShopSignalLog> m_log;
    FakeClients *m_clients = nullptr;
    QStringList m_waits;
    int m_noCatalog = 0;
    int m_folder12 = 0;
    int m_folder15 = 0;
};

void TestAfterbuyImport::initTestCase()
{
    qRegisterMetaType<NewsItem>();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
}

void TestAfterbuyImport::init()
{
    m_env = std::make_unique<ShopTestEnvironment>(*m_template);
    QVERIFY(m_env->ok);
    m_worker = makeShopWorker(m_clients);
    m_log = std::make_unique<ShopSignalLog>(*m_worker);
    m_waits.clear();
    Shopware::setWaitFunction([this](Shopware::Wait kind, int seconds, bool &, bool &) {
        m_waits << QStringLiteral("%1:%2").arg(int(kind)).arg(seconds);
    });
    m_env->server.on("GET", "/pic/a.png", StandInReply::text(pngBytes()));
}

void TestAfterbuyImport::cleanup()
{
    m_log.reset();
    m_worker.reset();
    m_env.reset();
}

void TestAfterbuyImport::prepareInterface(const QVariantMap &extra, bool withNoCatalogFolder)
{
    SimpleCrypt crypt(CryptKeys::settingsKey());
    QVariantMap values{{"extapis_field1", "77"},
                       {"extapis_field2", crypt.encryptToString("pp")},
                       {"extapis_field3", "user"},
                       {"extapis_field4", crypt.encryptToString("up")}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        values.insert(it.key(), it.value());
    const int id = m_env->addInterface("afterbuy", "AB", "uida", values);
    const auto folder = [this](const QString &name, const QString &external, int parent) {
        return m_env->addFolder(name, external, parent, QStringLiteral("AfterbuyFolder"));
    };
    const int root = folder("AB", "uida_0", -33);
    m_noCatalog = withNoCatalogFolder ? folder("@Ohne Kategorie", "uida_xxx", root) : 0;
    m_folder12 = folder("Schuhe", "uida_12", root);
    m_folder15 = folder("Stiefel", "uida_15", root);
    m_env->load(*m_worker, id);
}

bool TestAfterbuyImport::runImport()
{
    m_log->lines.clear();
    m_log->news.clear();
    Dbfunc &db = *m_env->db;
    const DbRow row = db.select("SELECT * FROM extapis WHERE extapis_uid='uida'").value().value(0);
    const auto account = [&row](const char *column) { return row.value(column).toInt(); };
    return m_worker->GetArticlesFromAfterbuy(QString(), db, account("extapis_account_ebay"),
                                             account("extapis_account_marktde"), account("extapis_account_quoka"),
                                             account("extapis_account_kalaydo"), account("extapis_account_shpock"));
}

int TestAfterbuyImport::addOnlineAd(int folder, int price, int quantity, const QString &stamp)
{
    Dbfunc &db = *m_env->db;
    const int ebay = db.insertSqlClean({{"accountname", "e"}, {"platform", "eBay Kleinanzeigen"}, {"username", "e"},
                                        {"password", SimpleCrypt(CryptKeys::accountKey()).encryptToString("g")},
                                        {"token", R"({"userIdToken" : "t"})"}, {"active", 1}},
                                       "accounts");
    return db.insertSqlClean({{"title", "Rad"}, {"externalid", "uida_1"}, {"folder", folder}, {"price", price},
                              {"quantity", quantity}, {"external_change", stamp}, {"account", ebay},
                              {"ebay_active", 1}, {"itemid", "e1"}, {"state", folder == -7 ? "PAUSED" : "ACTIVE"}},
                             "items");
}

QString TestAfterbuyImport::ad(const QString &externalId, const QString &column) const
{
    return m_env->adValue(externalId, column);
}

void TestAfterbuyImport::pagesRequestsAndNewAds()
{
    const QString pics = pictures({picture()});
    m_env->server.enqueue("POST", kPath, StandInReply::text(answer(productXml("1", {}, catalogs({"12"}) + pics), 3)));
    m_env->server.enqueue("POST", kPath, StandInReply::text(answer(productXml("2", {}, pics), 3)));
    // Product 2 again on the last page: still one ad.
    m_env->server.enqueue("POST", kPath,
                          StandInReply::text(answer(productXml("2", {}, pics) + productXml("3", {}, pics), 3)));
    prepareInterface({{"extapis_account_ebay", 12}, {"extapis_account_kalaydo", 4}, {"extapis_account_shpock", 3}});

    QVERIFY(runImport());
    QCOMPARE(m_worker->lastError, QString());
    const QList<RecordedRequest> requests = m_env->server.requestsTo(kPath);
    QCOMPARE(requests.size(), 3);
    for (int page = 0; page < 3; ++page) {
        const RecordedRequest &request = requests.at(page);
        QVERIFY(request.body.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?><Request><AfterbuyGlobal>"));
        QVERIFY(request.body.contains("<CallName>GetShopProducts</CallName>"));
        QVERIFY(request.body.contains(QStringLiteral("<PageNumber>%1</PageNumber>").arg(page + 1).toUtf8()));
        QVERIFY(request.body.contains("<MaxShopItems>100</MaxShopItems>"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/xml"));
        QCOMPARE(request.header("User-Agent"), QByteArray("Adverdo V2"));
    }
    QCOMPARE(m_log->starting("status:"), (QStringList{"status:Abgleich Afterbuy (1/1)", "status:Abgleich Afterbuy (2/3)",
                                                      "status:Abgleich Afterbuy (3/3)", "status:Afterbuy abgeschlossen"}));

    Dbfunc &db = *m_env->db;
    QCOMPARE(db.selectCount("SELECT id FROM items WHERE externalid LIKE 'uida!_%' ESCAPE '!'").value(), 3);
    QCOMPARE(ad("uida_1", "folder").toInt(), m_folder12);
    QCOMPARE(ad("uida_2", "folder").toInt(), m_noCatalog);
    QCOMPARE(ad("uida_1", "title"), QStringLiteral("Produkt 1"));
    QCOMPARE(ad("uida_1", "desc"), QStringLiteral("Kurz 1"));
    QCOMPARE(ad("uida_1", "sku"), QStringLiteral("A-1"));
    QCOMPARE(ad("uida_1", "price"), QStringLiteral("20"));
    QCOMPARE(ad("uida_1", "quantity"), QStringLiteral("5"));
    QCOMPARE(ad("uida_1", "external_change"), QStringLiteral("2024-05-01 10:00:00"));
    QVERIFY(QFile::exists(db.getCurrentAdImageDir() + ad("uida_1", "image")));
    QVERIFY(QFile::exists(db.getCurrentAdImageDirThumbs() + ad("uida_1", "image_thumb")));
    QStringList accounts;
    for (const char *column : {"account", "ebay_active", "marktde_active", "quoka_active", "account_kalaydo",
                               "kalaydo_active"})
        accounts << ad("uida_3", column);
    QCOMPARE(accounts, (QStringList{"12", "1", "0", "0", "4", "1"}));
    QCOMPARE(db.selectCount("SELECT ip_id FROM ip_items_platforms WHERE ip_platformtype='shpock' AND ip_account=3").value(), 3);
    QCOMPARE(m_log->news.size(), 3);
    QCOMPARE(m_log->news.first().infotype, QStringLiteral("newafterbuy"));
    QCOMPARE(m_log->news.first().textinfo, QStringLiteral("Der Artikel wurde neu eingelesen"));
    // Without the debug option a run that succeeds leaves no dump.
    QVERIFY(!QFile::exists(db.getCurrentLogDir() + "afterbuy_page_2.xml"));

    // The same answers again: not a row changes.
    m_env->server.on("POST", kPath, StandInReply::text(answer(productXml("1", {}, catalogs({"12"}) + pics)
                                                              + productXml("2", {}, pics) + productXml("3", {}, pics))));
    const int changes = db.selectOne("SELECT total_changes()").value().toInt();
    QVERIFY(runImport());
    QCOMPARE(db.selectOne("SELECT total_changes()").value().toInt(), changes);
    QVERIFY(m_log->news.isEmpty());
}

void TestAfterbuyImport::catalogsToFolders()
{
    const QString pics = pictures({picture()});
    m_env->server.on("POST", kPath,
                     StandInReply::text(answer(
                         productXml("1", {}, catalogs({"12", "0", "12"}) + "<CrossCatalogID>15</CrossCatalogID>" + pics)
                         + productXml("2", {}, catalogs({"99"}) + pics))));
    prepareInterface();
    QVERIFY(runImport());
    QCOMPARE(ad("uida_1", "folder").toInt(), m_folder12);
    const DbRows links = m_env->db->select("SELECT folder_id, item_id FROM itemstofolders ORDER BY folder_id").value();
    QCOMPARE(links.size(), 1);
    QCOMPARE(links.at(0).value("folder_id").toString(), QStringLiteral("uida_15"));
    QCOMPARE(links.at(0).value("item_id").toString(), QStringLiteral("uida_1"));
    // A main catalog without a folder files the ad under "@Ohne Kategorie".
    QCOMPARE(ad("uida_2", "folder").toInt(), m_noCatalog);
    QCOMPARE(m_log->starting("count:"), (QStringList{QStringLiteral("count:%1:1").arg(m_folder12),
                                                     QStringLiteral("count:%1:1").arg(m_folder15),
                                                     QStringLiteral("count:%1:1").arg(m_noCatalog)}));
}

void TestAfterbuyImport::picturesTextsAndIds()
{
    const QByteArray png = pngBytes();
    m_env->server.on("GET", "/pic/b.png", StandInReply::text(png));
    m_env->server.on("GET", "/PIC/C.PNG", StandInReply::text(png));
    const QString missing = m_env->server.url("/pic/missing.jpg");
    const QString query = m_env->server.url("/pic/b.png?size=large");
    const QString capitals = m_env->server.url("/PIC/C.PNG").replace("http://", "HTTP://");
    const QString id = "7'8\"/..";
    const QString inner = "<ProductPictures><ProductPicture><Url>" + missing + "</Url><Childs><ProductPicture><Url>"
        + escaped(query) + "</Url></ProductPicture></Childs></ProductPicture></ProductPictures>"
        + "<ImageLargeURL>https://i.ebayimg.com/x.jpg</ImageLargeURL><FreeValue1>" + capitals + "</FreeValue1>"
        + "<FreeValue2>keine Adresse.jpg</FreeValue2>";
    m_env->server.on("POST", kPath,
                     StandInReply::text(answer(productXml(id, {{"Description", "Zeile<BR>zwei"}}, inner)
                                               + productXml("9", {{"Description", "<b>fett</b>"}},
                                                            pictures({picture()})))));
    prepareInterface({{"extapis_field9", -9}});
    QVERIFY(runImport());

    const QString external = "uida_" + id;
    QCOMPARE(ad(external, "title"), QStringLiteral("Produkt 7'8\"/.."));
    const QString stem = "uida_7_8____";
    QCOMPARE(ad(external, "image"), stem + "_" + Statics::HashString(query) + ".png");
    QCOMPARE(ad(external, "image2"), stem + "_" + Statics::HashString(capitals) + ".PNG");
    QCOMPARE(ad(external, "image3"), QString());
    QCOMPARE(m_env->server.requestsTo("/pic/missing.jpg").size(), 1);
    Dbfunc &db = *m_env->db;
    QVERIFY(QFile::exists(db.getCurrentAdImageDir() + ad(external, "image2")));
    QVERIFY(!ad(external, "image_thumb").isEmpty());
    QCOMPARE(ad(external, "desc"), QStringLiteral("Zeile\nzwei"));
    QCOMPARE(ad("uida_9", "desc"), QStringLiteral("<b>fett</b>"));
}

void TestAfterbuyImport::creationRule_data()
{
    QTest::addColumn<int>("stockRule");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<bool>("withPicture");
    QTest::addColumn<bool>("created");
    QTest::newRow("no picture") << -10 << "5" << false << false;
    QTest::newRow("no stock, stock ignored") << 0 << "0" << true << true;
    QTest::newRow("no stock, pause rule") << -9 << "0" << true << false;
    QTest::newRow("no stock, end rule") << -8 << "0" << true << false;
    QTest::newRow("stock, end rule") << -8 << "3" << true << true;
}

void TestAfterbuyImport::creationRule()
{
    QFETCH(int, stockRule);
    QFETCH(QString, quantity);
    QFETCH(bool, withPicture);
    QFETCH(bool, created);
    m_env->server.on("POST", kPath,
                     StandInReply::text(answer(productXml("1", {{"Quantity", quantity}},
                                                          withPicture ? pictures({picture()}) : QString()))));
    prepareInterface({{"extapis_nostockaction", stockRule}});
    QVERIFY(runImport());
    QCOMPARE(!ad("uida_1", "id").isEmpty(), created);
}

void TestAfterbuyImport::pricesBySource_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("dealer");
    QTest::addColumn<QString>("price");
    QTest::newRow("selling") << 0 << "15,50" << "20";
    QTest::newRow("dealer") << 1 << "15,50" << "16";
    QTest::newRow("dealer missing") << 1 << "" << "20";
    QTest::newRow("buyer") << 2 << "15,50" << "13";
}

void TestAfterbuyImport::pricesBySource()
{
    QFETCH(int, source);
    QFETCH(QString, dealer);
    QFETCH(QString, price);
    m_env->server.on("POST", kPath,
                     StandInReply::text(answer(productXml("1", {{"DealerPrice", dealer}}, pictures({picture()})))));
    prepareInterface({{"extapis_field8", source}});
    QVERIFY(runImport());
    QCOMPARE(ad("uida_1", "price"), price);
    // The entry tells the selling price, whatever the ad's price came from.
    QCOMPARE(m_log->news.value(0).price, 20);
}

void TestAfterbuyImport::knownAdsFollowTheShop_data()
{
    QTest::addColumn<int>("stockRule");
    QTest::addColumn<int>("folder");
    QTest::addColumn<int>("price");        // the ad's
    QTest::addColumn<QString>("stamp");    // the ad's external_change
    QTest::addColumn<QString>("modDate");  // the product's ModDate
    QTest::addColumn<QString>("quantity"); // the product's
    QTest::addColumn<QString>("calls");
    // price|quantity|external_change|folder|folderold|do_update_ebay|lasterror starts WILLSEND
    QTest::addColumn<QString>("after");
    const QString now = "01.05.2024 10:00:00";
    const QString stored = "2024-05-01 10:00:00";
    const QString old = "2020-01-01 00:00:00";
    QTest::newRow("same stamp") << -10 << -9 << 18 << stored << now << "0" << "" << "18|5|" + stored + "|-9|0|0|0";
    QTest::newRow("price changed, active: queued")
        << -10 << -9 << 18 << old << now << "5" << "" << "20|5|" + stored + "|-2|-9|1|1";
    QTest::newRow("same price: not queued") << -10 << -9 << 20 << old << now << "5" << "" << "20|5|" + stored + "|-9|0|0|0";
    QTest::newRow("pause rule, no stock: paused and queued")
        << -9 << -9 << 18 << old << now << "0" << "PauseAd:e1" << "20|0|" + stored + "|-2|-9|1|1";
    QTest::newRow("pause rule, stock: resumed")
        << -9 << -7 << 18 << old << now << "5" << "ResumeAd:e1" << "20|5|" + stored + "|-2|-7|1|1";
    QTest::newRow("end rule, no stock: ended, not queued")
        << -8 << -9 << 18 << old << now << "0" << "DeleteAd:e1" << "20|0|" + stored + "|-8|0|0|0";
    QTest::newRow("no stamp, same price and quantity") << -10 << -9 << 20 << "" << "kaputt" << "5" << "" << "20|5||-9|0|0|0";
    // A stamp that is no date is not written over the ad's.
    QTest::newRow("no stamp, other quantity") << -10 << -9 << 18 << "x" << "kaputt" << "3" << "" << "20|3|x|-2|-9|1|1";
}

void TestAfterbuyImport::knownAdsFollowTheShop()
{
    QFETCH(int, stockRule);
    QFETCH(int, folder);
    QFETCH(int, price);
    QFETCH(QString, stamp);
    QFETCH(QString, modDate);
    QFETCH(QString, quantity);
    QFETCH(QString, calls);
    QFETCH(QString, after);
    prepareInterface({{"extapis_nostockaction", stockRule}});
    Dbfunc &db = *m_env->db;
    const int id = addOnlineAd(folder, price, 5, stamp);
    QVERIFY(id > 0);
    // Without pictures the product makes no new ad; its ads are still brought in step.
    m_env->server.on("POST", kPath, StandInReply::text(answer(productXml("1", {{"ModDate", modDate},
                                                                              {"Quantity", quantity}}))));
    QVERIFY(runImport());
    QCOMPARE(actionCalls(m_clients->calls), calls);
    const DbRow row = db.select("SELECT * FROM items WHERE id=?", {id}).value().value(0);
    QStringList values;
    for (const char *column : {"price", "quantity", "external_change", "folder", "folderold", "do_update_ebay"})
        values << row.value(column).toString();
    values << QString::number(row.value("lasterror").toString().startsWith("WILLSEND") ? 1 : 0);
    QCOMPARE(values.join('|'), after);
    QCOMPARE(db.selectCount("SELECT id FROM items").value(), 1);
    // The folder counters follow the ad to where it is now.
    QMap<int, int> counts;
    for (const QString &line : m_log->starting("count:"))
        counts[line.section(':', 1, 1).toInt()] += line.section(':', 2, 2).toInt();
    for (auto it = counts.begin(); it != counts.end();) {
        if (it.value() == 0)
            it = counts.erase(it);
        else
            ++it;
    }
    const int now = after.section('|', 3, 3).toInt();
    const QMap<int, int> expected = now == folder ? QMap<int, int>() : QMap<int, int>{{folder, -1}, {now, 1}};
    QCOMPARE(counts, expected);
    if (now == -2)
        QCOMPARE(row.value("lasterror").toString(), QStringLiteral("WILLSENDWird demnächst inseriert/aktualisiert..."));
}

void TestAfterbuyImport::endLeavesTheStockActionForTheNextPass_data()
{
    QTest::addColumn<int>("stockRule");
    QTest::addColumn<int>("folder");      // before; the product's quantity follows the action
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("folderAfter"); // once the action went through
    QTest::newRow("pause") << -9 << -9 << "PauseAd:e1" << -7;
    QTest::newRow("resume") << -9 << -7 << "ResumeAd:e1" << -9;
    QTest::newRow("end") << -8 << -9 << "DeleteAd:e1" << -8;
}

// A stock action the program's end cut short is no refusal: no failure entry, the product
// is not written, and the next pass, which finds it changed still, carries the action out.
void TestAfterbuyImport::endLeavesTheStockActionForTheNextPass()
{
    QFETCH(int, stockRule);
    QFETCH(int, folder);
    QFETCH(QString, call);
    QFETCH(int, folderAfter);
    prepareInterface({{"extapis_nostockaction", stockRule}});
    Dbfunc &db = *m_env->db;
    const QString old = "2020-01-01 00:00:00";
    const int id = addOnlineAd(folder, 20, 3, old);
    m_env->server.on("POST", kPath, StandInReply::text(answer(productXml("1", {{"Quantity", folder == -7 ? "5" : "0"}}))));
    const auto restore = qScopeGuard([] { QCoreApplication::instance()->setProperty("AppDown", 0); });
    // The end begins while the marketplace is asked; the call comes back cancelled.
    m_clients->answers.insert(call, false);
    m_clients->duringCall = [] { QCoreApplication::instance()->setProperty("AppDown", 1); };
    runImport();
    QCOMPARE(actionCalls(m_clients->calls), call);
    QCOMPARE(m_log->starting("news:"), QStringList());
    const auto stored = [&db, id](const char *column) {
        return db.selectOne(QStringLiteral("SELECT %1 FROM items WHERE id=?").arg(column), {id}).value();
    };
    QCOMPARE(stored("external_change") + "|" + stored("quantity") + "|" + stored("folder"),
             old + "|3|" + QString::number(folder));

    QCoreApplication::instance()->setProperty("AppDown", 0);
    m_clients->answers.clear();
    m_clients->duringCall = nullptr;
    m_clients->calls.clear();
    QVERIFY(runImport());
    QCOMPARE(actionCalls(m_clients->calls), call);
    QCOMPARE(stored("folder").toInt(), folderAfter);
    QCOMPARE(stored("external_change"), QStringLiteral("2024-05-01 10:00:00"));
}

void TestAfterbuyImport::badAnswers_data()
{
    QTest::addColumn<QList<QByteArray>>("answers");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("requests");
    const QByteArray good = answer(productXml("1", {}, pictures({"PICTURE"})));
    QTest::newRow("empty, then an answer") << QList<QByteArray>{"", good} << true << "" << 2;
    QTest::newRow("empty twice") << QList<QByteArray>{"", ""} << false << "" << 2;
    QTest::newRow("error")
        << QList<QByteArray>{answer("<ErrorList><Error><ErrorLongDescription>Falsche Zugangsdaten</ErrorLongDescription>"
                                    "</Error></ErrorList>",
                                    -1, false)}
        << false << "Falsche Zugangsdaten" << 1;
}

void TestAfterbuyImport::badAnswers()
{
    QFETCH(QList<QByteArray>, answers);
    QFETCH(bool, result);
    QFETCH(QString, error);
    QFETCH(int, requests);
    for (QByteArray body : answers)
        m_env->server.enqueue("POST", kPath, StandInReply::text(body.replace("PICTURE", picture().toUtf8())));
    prepareInterface();
    QCOMPARE(runImport(), result);
    QCOMPARE(m_worker->lastError, error);
    QCOMPARE(m_env->server.requestsTo(kPath).size(), requests);
    QCOMPARE(m_env->server.requestsTo(kPath).last().body, m_env->server.requestsTo(kPath).first().body);
    QCOMPARE(!ad("uida_1", "id").isEmpty(), result);
    QCOMPARE(m_log->starting("status:").last(), QStringLiteral("status:Afterbuy abgeschlossen"));
    if (requests == 2)
        QCOMPARE(m_waits, QStringList{QStringLiteral("%1:5").arg(int(Shopware::Wait::CallLimit))});
}

void TestAfterbuyImport::brokenPageKeepsItsProducts()
{
    const QString pics = pictures({picture()});
    QByteArray broken = answer(productXml("1", {}, pics) + productXml("2", {}, pics), 2);
    broken.truncate(broken.indexOf("<Product><ProductID>2") + 30);
    m_env->server.enqueue("POST", kPath, StandInReply::text(broken));
    m_env->server.enqueue("POST", kPath, StandInReply::text(answer(productXml("3", {}, pics), 2)));
    prepareInterface();
    QVERIFY(runImport());
    QCOMPARE(m_env->server.requestsTo(kPath).size(), 2);
    QVERIFY(!ad("uida_1", "id").isEmpty());
    QVERIFY(ad("uida_2", "id").isEmpty());
    QVERIFY(!ad("uida_3", "id").isEmpty());
}

void TestAfterbuyImport::failedInsertIsReported()
{
    // Without the "@Ohne Kategorie" folder a product without catalog has nowhere to go.
    const QString pics = pictures({picture()});
    m_env->server.on("POST", kPath,
                     StandInReply::text(answer(productXml("1", {}, pics) + productXml("2", {}, catalogs({"12"}) + pics))));
    prepareInterface({}, false);
    QVERIFY(!runImport());
    QCOMPARE(m_worker->lastError,
             QStringLiteral("Afterbuy-Abgleich - Datenbankfehler: Kein Ordner für den Artikel"));
    QVERIFY(ad("uida_1", "id").isEmpty());
    QCOMPARE(ad("uida_2", "folder").toInt(), m_folder12);
    QCOMPARE(m_log->starting("news:newafterbuy").size(), 1);
    QCOMPARE(m_log->starting("news:xfail").size(), 1);
}

void TestAfterbuyImport::onTheServer()
{
    const MySqlTestEnv env = MySqlTestEnv::fromEnvironment();
    MYSQL_REQUIRE_OR_SKIP(env);
    m_env->db.reset();
    resetStorageState();
    const QString database = env.createScratchDatabase(QStringLiteral("adv_afterbuyimport"));
    QVERIFY(!database.isEmpty());
    writeMysqlSetup(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/'), env.host,
                    env.port, env.user, env.password, database, true);
    m_env->db = std::make_unique<Dbfunc>(QString());
    QVERIFY(m_env->db->isMysql);
    const QString pics = pictures({picture()});
    m_env->server.on("POST", kPath,
                     StandInReply::text(answer(productXml("7'8", {}, catalogs({"12", "15"}) + pics)
                                               + productXml("2", {{"Quantity", "kein"}}))));
    prepareInterface();
    QVERIFY(m_env->db->insertSqlClean({{"title", "Alt"}, {"externalid", "uida_2"}, {"folder", -9}, {"price", 18},
                                       {"quantity", 5}, {"external_change", "2020-01-01 00:00:00"}},
                                      "items") > 0);
    QVERIFY(runImport());
    QCOMPARE(ad("uida_7'8", "folder").toInt(), m_folder12);
    QCOMPARE(m_env->db->selectOne("SELECT folder_id FROM itemstofolders WHERE item_id=?", {"uida_7'8"}).value(),
             QStringLiteral("uida_15"));
    // A quantity that is no number leaves the ad's and is told; the price queues the online ad.
    QCOMPARE(ad("uida_2", "quantity"), QStringLiteral("5"));
    QCOMPARE(ad("uida_2", "price"), QStringLiteral("20"));
    QCOMPARE(ad("uida_2", "folder"), QStringLiteral("-2"));
    QCOMPARE(m_log->news.size(), 2);
    QCOMPARE(m_log->starting("news:xfail").size(), 1);
    QVERIFY2(m_log->starting("news:xfail").first().contains("Produkt 2 wurde nicht vollständig gelesen (Bestand"),
             qPrintable(m_log->starting("news:xfail").first()));
}

void TestAfterbuyImport::endlessPagesEnd_data()
{
    QTest::addColumn<QString>("later"); // what the pages after the first hold
    QTest::addColumn<QString>("told");  // the walk's text when it was cut short, empty when it went through
    const QString cut = QStringLiteral("Die Liste von Afterbuy wurde nach 2 Seiten abgebrochen: ");
    QTest::newRow("pages without products") << "empty" << cut + "Seite 2 war leer, obwohl die Liste weitere Einträge nennt.";
    QTest::newRow("the same products, each time with another stamp") << "same" << repeatCutText("Afterbuy", 2);
    QTest::newRow("failing pages")
        << "failing" << cut + "Seite 2 konnte nicht gelesen werden. Grund: Zu viele Anfragen";
    QTest::newRow("a page count that is no number")
        << "countless" << cut + "Seite 2 konnte nicht gelesen werden. Grund: Afterbuy nennt keine lesbare Seitenzahl (viele).";
    // A page without products past the count it names is the list's end.
    QTest::newRow("the page count reached") << "last" << "";
}

void TestAfterbuyImport::endlessPagesEnd()
{
    QFETCH(QString, later);
    QFETCH(QString, told);
    // The interface names a million pages, unless the list ends.
    QAtomicInt requests;
    const QString pics = pictures({picture()});
    m_env->server.setFallback([&requests, later, pics](const RecordedRequest &request) {
        if (request.path != kPath)
            return StandInReply::text("", 404);
        if (request.body.contains("<CallName>GetShopCatalogs</CallName>"))
            return StandInReply::text(answer(""));
        const int number = listRequest(requests);
        if (number == 0 || (number > 1 && later == QLatin1String("failing")))
            return StandInReply::text(answer("<ErrorList><Error><ErrorLongDescription>Zu viele Anfragen"
                                             "</ErrorLongDescription></Error></ErrorList>",
                                             -1, false));
        QString products;
        if (number == 1 || later == QLatin1String("same"))
            products = productXml("1", {{"ModDate", QStringLiteral("01.05.2024 10:00:%1").arg(number, 2, 10, QLatin1Char('0'))}},
                                  pics)
                + productXml("2", {}, pics);
        if (number > 1 && later == QLatin1String("countless"))
            return StandInReply::text(answer(products, 1000000).replace("1000000", "viele"));
        return StandInReply::text(answer(products, later == QLatin1String("last") ? 1 : 1000000));
    });
    prepareInterface();

    runInterfaceSteps(*m_worker, *m_env->db, m_env->db->selectOne("SELECT id FROM extapis").value().toInt());
    QCOMPARE(int(requests), later == QLatin1String("last") ? 1 : 2);
    // What was read is stored, not held back for a larger unit.
    QVERIFY(!ad("uida_1", "id").isEmpty());
    QVERIFY(!ad("uida_2", "id").isEmpty());
    QCOMPARE(m_log->starting("news:newafterbuy:").size(), 2);
    // A walk that ended anywhere but where the list says is cut short, and the pass says so.
    if (told.isEmpty()) {
        QCOMPARE(m_log->starting("news:xfail:"), QStringList());
        QCOMPARE(m_log->starting("news:info:"), QStringList{"news:info:AB:Abgleich beendet: 2 neu, 0 geändert, 0 beendet"});
    } else {
        QCOMPARE(cutShortUntold(*m_log, "AB", told, "2 neu, 0 geändert, 0 beendet"), QString());
    }
}

void TestAfterbuyImport::shutDownEndsThePassWithinTheWindowsWait()
{
    // Pages of 40 new products whose pictures take 0.4 s each: one page alone takes longer than
    // the window waits for its workers (10 s). Picture downloads go on after the thread was told
    // to quit, unlike the page requests.
    Shopware::setTimeoutFunction(nullptr);
    StandInReply slowPicture = StandInReply::text(pngBytes());
    slowPicture.delayMs = 400;
    m_env->server.on("GET", "/pic/slow.png", slowPicture);
    const QString pics = pictures({m_env->server.url("/pic/slow.png")});
    m_env->server.setFallback([pics](const RecordedRequest &request) {
        if (request.path != kPath)
            return StandInReply::text("", 404);
        if (request.body.contains("<CallName>GetShopCatalogs</CallName>"))
            return StandInReply::text(answer(""));
        static const QRegularExpression pageNumber(QStringLiteral("<PageNumber>(\\d+)</PageNumber>"));
        const int page = pageNumber.match(QString::fromUtf8(request.body)).captured(1).toInt();
        QString products;
        for (int n = 1; n <= 40; ++n)
            products += productXml(QString::number(page * 100 + n), {}, pics);
        return StandInReply::text(answer(products, 20));
    });
    prepareInterface();
    // The worker's own loop on its own thread, as the window runs it; its waits end on the shut-down.
    Shopware::setWaitFunction([](Shopware::Wait kind, int seconds, bool &shutdown, bool &wake) {
        if (kind != Shopware::Wait::First)
            ThreadHelper::WaitSeconds(seconds, shutdown, wake);
    });
    auto *thread = new QThread;
    auto *worker = new Shopware;
    worker->setMarketplaceClients(std::make_unique<FakeClients>());
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &Shopware::ExecuteAll);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    thread->start();
    QTRY_VERIFY_WITH_TIMEOUT(!m_env->server.requestsTo("/pic/slow.png").isEmpty(), 20000);

    QCoreApplication::instance()->setProperty("AppDown", 1);
    const bool ended = waitForWorkerThreads({thread}, 10000);
    if (!ended)
        thread->wait(60000); // the test's data must outlive the worker
    delete thread;
    QCoreApplication::instance()->setProperty("AppDown", 0);
    QVERIFY(ended);
    QVERIFY(m_env->server.requestsTo("/pic/slow.png").size() < 40);
}

QTEST_GUILESS_MAIN(TestAfterbuyImport)
#include "testafterbuyimport.moc"
