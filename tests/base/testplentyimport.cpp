// The plentymarkets article import against the stand-in system: the token renewal,
// the call-limit rule, the stock and item listings with their bad answers, the values
// of each variation, and the ads made or kept in step from them.
#include "adactionstestkit.h"
#include "common/statics.h"
#include "mysqltestenv.h"
#include "shoptestkit.h"
#include "storage/cryptkeys.h"
#include "storage/simplecrypt.h"

#include <QBuffer>
#include <QDate>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QtTest>

namespace {

const QString kItems = QStringLiteral("/p/rest/items");
const QString kVariations = QStringLiteral("/p/rest/items/variations");
const QString kRefresh = QStringLiteral("/p/rest/login/refresh");
const QString kStock = QStringLiteral("/p/rest/stockmanagement/stock");

QByteArray pngBytes()
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QJsonObject merged(QJsonObject object, const QJsonObject &extra)
{
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

QJsonObject item(int id, const QJsonObject &extra = {})
{
    return merged({{"id", id},
                   {"flagOne", 0},
                   {"texts", QJsonArray{QJsonObject{{"name1", QStringLiteral("Rad %1").arg(id)},
                                                    {"shortDescription", "Kurz"},
                                                    {"description", "Lang"}}}},
                   {"variations", QJsonArray{QJsonObject{{"isActive", true}}}}},
                  extra);
}

QJsonArray prices(double price)
{
    return QJsonArray{QJsonObject{{"salesPriceId", 1}, {"price", price}}};
}

QJsonObject variation(int id, bool main, double price, int stock, const QJsonObject &extra = {})
{
    return merged({{"id", id},
                   {"isMain", main},
                   {"isActive", true},
                   {"number", QStringLiteral("SKU-%1").arg(id)},
                   {"stock", QJsonArray{QJsonObject{{"physicalStock", stock}}}},
                   {"variationCategories", QJsonArray{QJsonObject{{"categoryId", 7}}}},
                   {"variationSalesPrices", prices(price)}},
                  extra);
}

QByteArray page(const QList<QJsonObject> &items, const QJsonValue &last = true)
{
    QJsonArray entries;
    for (const QJsonObject &object : items)
        entries << object;
    QJsonObject answer{{"entries", entries}, {"totalsCount", entries.size()}};
    if (!last.isUndefined())
        answer.insert("isLastPage", last);
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

QByteArray variations(const QList<QJsonObject> &list)
{
    QJsonArray entries;
    for (const QJsonObject &object : list)
        entries << object;
    return QJsonDocument(QJsonObject{{"entries", entries}}).toJson(QJsonDocument::Compact);
}

StandInReply withLimit(StandInReply reply, const QByteArray &shortLeft, const QByteArray &longLeft)
{
    return reply.withHeader("X-Plenty-Global-Short-Period-Calls-Left", shortLeft)
        .withHeader("X-Plenty-Global-Long-Period-Calls-Left", longLeft);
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

Q_DECLARE_METATYPE(StandInReply)

class TestPlentyImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tokenRenewalAndNewAds();
    void callLimits_data();
    void callLimits();
    void callLimitHeadersAreReadAsNumbers_data();
    void callLimitHeadersAreReadAsNumbers();
    void badAnswers_data();
    void badAnswers();
    void stopLeavesTheStamp();
    void stockListingSumsWarehouses();
    void endlessListingsEnd_data();
    void endlessListingsEnd();
    void flagFilters_data();
    void flagFilters();
    void variationPrices_data();
    void variationPrices();
    void attributeNamesAskedOnce();
    void textDirectives_data();
    void textDirectives();
    void onlineAds_data();
    void onlineAds();
    void templateFollowsCategories();
    void picturesByPosition();
    void unreadablePictureChoiceImportsNothing();
    void endLeavesVariationsWithCutPictures_data();
    void endLeavesVariationsWithCutPictures();
    void onTheServer();

private:
    void prepareInterface(const QVariantMap &extra = {});
    // Answers the variation request of each item with the given reply.
    void answerVariations(const QMap<QString, QByteArray> &byItem);
    bool runImport();
    QString ad(const QString &externalId, const QString &column) const;
    int addOnlineAd(const QString &externalId, int folder, int price, int quantity, const QString &title,
                    const QString &description);

    std::unique_ptr<TemplateDatabase> m_template;
    std::unique_ptr<ShopTestEnvironment> m_env;
    std::unique_ptr<Shopware> m_worker;
    std::unique_ptr<ShopSignalLog> m_log;
    FakeClients *m_clients = nullptr;
    QStringList m_waits;
    std::function<void()> m_duringWait;
    bool m_shutdownInWait = false;
    int m_folder7 = 0;
    int m_folder9 = 0;
    int m_interface = 0;
};

void TestPlentyImport::initTestCase()
{
    qRegisterMetaType<NewsItem>();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
}

void TestPlentyImport::init()
{
    m_env = std::make_unique<ShopTestEnvironment>(*m_template);
    QVERIFY(m_env->ok);
    m_worker = makeShopWorker(m_clients);
    m_log = std::make_unique<ShopSignalLog>(*m_worker);
    m_waits.clear();
    m_duringWait = nullptr;
    m_shutdownInWait = false;
    Shopware::setWaitFunction([this](Shopware::Wait kind, int seconds, bool &shutdown, bool &) {
        m_waits << QStringLiteral("%1:%2").arg(int(kind)).arg(seconds);
        shutdown = m_shutdownInWait;
        if (m_duringWait)
            m_duringWait();
    });
    m_env->server.on("POST", kRefresh,
                     StandInReply::json(R"({"accessToken":"tok-neu","refreshToken":"rt2","expiresIn":3600})"));
}

void TestPlentyImport::cleanup()
{
    QCoreApplication::instance()->setProperty("AppDown", 0);
    m_log.reset();
    m_worker.reset();
    m_env.reset();
}

void TestPlentyImport::prepareInterface(const QVariantMap &extra)
{
    SimpleCrypt crypt(CryptKeys::shopKey());
    QVariantMap values{{"extapis_field1", m_env->server.url("/p")},
                       {"extapis_field4", crypt.encryptToString("tok-alt")},
                       {"extapis_field5", crypt.encryptToString("rt")},
                       {"extapis_lastrefresh", "1981-01-01"}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        values.insert(it.key(), it.value());
    m_interface = m_env->addInterface("plentymarkets", "Plenty", "uidp", values);
    const auto folder = [this](const QString &name, const QString &external, int parent) {
        return m_env->addFolder(name, external, parent, QStringLiteral("PlentyFolder"));
    };
    const int root = folder("Plenty", "uidp_0", -33);
    m_folder7 = folder("Räder", "uidp_7", root);
    m_folder9 = folder("Kinder", "uidp_9", root);
    m_env->load(*m_worker, m_interface);
}

void TestPlentyImport::answerVariations(const QMap<QString, QByteArray> &byItem)
{
    m_env->server.setFallback([byItem](const RecordedRequest &request) {
        if (request.path == kVariations && byItem.contains(request.query.queryItemValue("itemId")))
            return StandInReply::json(byItem.value(request.query.queryItemValue("itemId")));
        return StandInReply::text("not found", 404);
    });
}

bool TestPlentyImport::runImport()
{
    m_log->lines.clear();
    m_log->news.clear();
    return m_worker->GetArticlesFromPlenty(*m_env->db, 12, 0, 0, 4);
}

QString TestPlentyImport::ad(const QString &externalId, const QString &column) const
{
    return m_env->adValue(externalId, column);
}

int TestPlentyImport::addOnlineAd(const QString &externalId, int folder, int price, int quantity, const QString &title,
                                  const QString &description)
{
    Dbfunc &db = *m_env->db;
    const int ebay = db.insertSqlClean({{"accountname", "e"}, {"platform", "eBay Kleinanzeigen"}, {"username", "e"},
                                        {"password", SimpleCrypt(CryptKeys::accountKey()).encryptToString("g")},
                                        {"token", R"({"userIdToken" : "t"})"}, {"active", 1}},
                                       "accounts");
    return db.insertSqlClean({{"title", title}, {"desc", description}, {"externalid", externalId},
                              {"folder", folder}, {"price", price}, {"quantity", quantity}, {"account", ebay},
                              {"ebay_active", 1}, {"itemid", "e1"}, {"state", folder == -7 ? "PAUSED" : "ACTIVE"}},
                             "items");
}

void TestPlentyImport::tokenRenewalAndNewAds()
{
    m_env->server.on("GET", kItems, StandInReply::json(page({item(1), item(2)})));
    answerVariations({{"1", variations({variation(101, true, 10.5, 3)})},
                      {"2", variations({variation(201, true, 10, 2), variation(202, false, 8, 1)})}});
    prepareInterface();
    LogCapture capture;

    QVERIFY(runImport());
    QCOMPARE(m_worker->lastError, QString());
    const RecordedRequest refresh = m_env->server.requestsTo(kRefresh).value(0);
    QCOMPARE(refresh.body, QByteArray(R"({ "refresh_token": "rt"})"));
    QCOMPARE(refresh.header("Authorization"), QByteArray("Bearer tok-alt"));
    const RecordedRequest listing = m_env->server.requestsTo(kItems).value(0);
    QCOMPARE(listing.header("Authorization"), QByteArray("Bearer tok-neu"));
    QCOMPARE(listing.query.queryItemValue("updatedBetween"), QStringLiteral("1981-01-01"));
    QCOMPARE(m_env->server.requestsTo(kVariations).value(1).header("Authorization"), QByteArray("Bearer tok-neu"));
    QCOMPARE(m_env->server.requestsTo(kStock).size(), 0);
    Dbfunc &db = *m_env->db;
    const DbRow row = db.select("SELECT * FROM extapis WHERE id=?", {m_interface}).value().value(0);
    SimpleCrypt crypt(CryptKeys::shopKey());
    QCOMPARE(crypt.decryptToString(row.value("extapis_field4").toString()), QStringLiteral("tok-neu"));
    QCOMPARE(crypt.decryptToString(row.value("extapis_field5").toString()), QStringLiteral("rt2"));
    QCOMPARE(row.value("extapis_lastrefresh").toString(), QDate::currentDate().toString("yyyy-MM-dd"));
    for (const QString &line : capture.lines())
        QVERIFY2(!line.contains("tok-") && !line.contains("rt2"), qPrintable(line));

    QCOMPARE(ad("uidp_1", "title"), QStringLiteral("Rad 1"));
    QCOMPARE(ad("uidp_1", "price"), QStringLiteral("10"));
    QCOMPARE(ad("uidp_1", "quantity"), QStringLiteral("3"));
    QCOMPARE(ad("uidp_1", "sku"), QStringLiteral("SKU-101"));
    QCOMPARE(ad("uidp_1", "desc"), QStringLiteral("Kurz"));
    QCOMPARE(ad("uidp_1", "folder").toInt(), m_folder7);
    QStringList accounts;
    for (const char *column : {"account", "ebay_active", "marktde_active", "quoka_active", "account_kalaydo",
                               "kalaydo_active"})
        accounts << ad("uidp_1", column);
    QCOMPARE(accounts, (QStringList{"12", "1", "0", "0", "4", "1"}));
    // Two variations: both ads carry the lowest price in a from-price title.
    QCOMPARE(ad("uidp_2", "title"), QStringLiteral("Rad 2 ab 8€*"));
    QCOMPARE(ad("uidp_2_202", "title"), QStringLiteral("Rad 2 ab 8€*"));
    QCOMPARE(ad("uidp_2_202", "price"), QStringLiteral("8"));
    QCOMPARE(ad("uidp_2", "desc"), QStringLiteral("Kurz\n\nVerfügbare Variationen:\n\nRad 2: 8€\n\n"));
    QCOMPARE(m_log->news.size(), 3);
    QCOMPARE(m_log->news.first().infotype, QStringLiteral("newplentymarkets"));
    QCOMPARE(m_log->starting("count:"), QStringList{QStringLiteral("count:%1:3").arg(m_folder7)});

    // The same answers again change no ad.
    const auto snapshot = [&db] {
        QStringList rows;
        for (const DbRow &ad : db.select("SELECT * FROM items ORDER BY id").value())
            rows << QStringList(QVariant(ad.values()).toStringList()).join('|');
        return rows;
    };
    const QStringList before = snapshot();
    m_env->load(*m_worker, m_interface);
    QVERIFY(runImport());
    QCOMPARE(snapshot(), before);
    QVERIFY(m_log->news.isEmpty());
}

void TestPlentyImport::callLimits_data()
{
    QTest::addColumn<StandInReply>("itemPage");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("waits");
    QTest::addColumn<bool>("shutdown"); // the shut-down comes during a wait
    const QByteArray items = page({item(1)});
    QTest::newRow("ten calls left") << withLimit(StandInReply::json(items), "10", "500") << true << ""
                                    << QStringList{QStringLiteral("%1:62").arg(int(Shopware::Wait::CallLimit))} << false;
    QTest::newRow("shut-down while waiting")
        << withLimit(StandInReply::json(items), "10", "500") << false
        << "Die Synchronisation wurde beim Beenden abgebrochen"
        << QStringList{QStringLiteral("%1:62").arg(int(Shopware::Wait::CallLimit))} << true;
    QTest::newRow("eleven calls left") << withLimit(StandInReply::json(items), "11", "500") << true << ""
                                       << QStringList() << false;
    QTest::newRow("day used up") << withLimit(StandInReply::json(items), "50", "0") << false
                                 << "Keine freien API-Aufrufe in der plentymarkets-Anbindung" << QStringList() << false;
    QTest::newRow("error answer") << StandInReply::json(R"({"error":"Unauthenticated."})", 401) << false
                                  << "Die Zugangsdaten sind falsch oder der Token ist abgelaufen" << QStringList()
                                  << false;
}

void TestPlentyImport::callLimits()
{
    QFETCH(StandInReply, itemPage);
    QFETCH(bool, result);
    QFETCH(QString, error);
    QFETCH(QStringList, waits);
    QFETCH(bool, shutdown);
    m_shutdownInWait = shutdown;
    m_env->server.on("GET", kItems, itemPage);
    answerVariations({{"1", variations({variation(101, true, 10, 3)})}});
    prepareInterface();
    QCOMPARE(runImport(), result);
    QCOMPARE(m_worker->lastError, error);
    QCOMPARE(m_waits, waits);
    QCOMPARE(!ad("uidp_1", "id").isEmpty(), result);
}

void TestPlentyImport::callLimitHeadersAreReadAsNumbers_data()
{
    QTest::addColumn<QString>("shortLeft");
    QTest::addColumn<QString>("decay");
    QTest::addColumn<QString>("longLeft");
    QTest::addColumn<int>("seconds"); // -1: the pass stops

    QTest::newRow("calls left") << "5" << "7" << "500" << 0;
    QTest::newRow("short period used up") << "0" << "7" << "500" << 7;
    QTest::newRow("long period used up") << "0" << "7" << "0" << -1;
    QTest::newRow("headers missing") << QString() << QString() << QString() << 0;
    // What can't be read is never a number that lets the pass run on as if calls were left.
    QTest::newRow("short calls unreadable") << "viele" << "7" << "500" << 7;
    QTest::newRow("long calls unreadable") << "0" << "7" << "1e3" << -1;
    QTest::newRow("pause unreadable") << "0" << "bald" << "500" << 0;
}

void TestPlentyImport::callLimitHeadersAreReadAsNumbers()
{
    QFETCH(QString, shortLeft);
    QFETCH(QString, decay);
    QFETCH(QString, longLeft);
    QFETCH(int, seconds);
    QMap<QString, QString> headers;
    if (!shortLeft.isNull())
        headers = {{"X-Plenty-Global-Short-Period-Calls-Left", shortLeft},
                   {"X-Plenty-Global-Short-Period-Decay", decay},
                   {"X-Plenty-Global-Long-Period-Calls-Left", longLeft}};
    QCOMPARE(Shopware::plentyDecaySeconds(headers), seconds);
}

void TestPlentyImport::badAnswers_data()
{
    QTest::addColumn<QList<StandInReply>>("pages");
    QTest::addColumn<QByteArray>("variationReply");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("log");
    const StandInReply first = StandInReply::json(page({item(1)}, false));
    QTest::newRow("html page") << QList<StandInReply>{first, StandInReply::text("<html><body>502</body></html>", 502)}
                               << variations({variation(101, true, 10, 3)}) << false << "plentymarkets Fehler";
    QTest::newRow("page without isLastPage")
        << QList<StandInReply>{first, StandInReply::json(page({item(2)}, QJsonValue::Undefined))}
        << variations({variation(101, true, 10, 3)}) << false << "Page 2 is corrupt";
    QTest::newRow("unreadable variations") << QList<StandInReply>{StandInReply::json(page({item(1)}))}
                                           << QByteArray("<html>") << false << "";
}

void TestPlentyImport::badAnswers()
{
    QFETCH(QList<StandInReply>, pages);
    QFETCH(QByteArray, variationReply);
    QFETCH(bool, result);
    QFETCH(QString, log);
    for (const StandInReply &reply : pages)
        m_env->server.enqueue("GET", kItems, reply);
    answerVariations({{"1", variationReply}, {"2", variations({variation(201, true, 10, 3)})}});
    prepareInterface({{"extapis_nostockaction", -8}, {"extapis_lastrefresh", ""}});
    m_env->server.on("GET", kStock, StandInReply::json(R"({"isLastPage":true,"entries":[]})"));
    const int online = addOnlineAd("uidp_5", -9, 10, 0, "Weg", "");
    LogCapture capture;
    QCOMPARE(runImport(), result);
    if (!log.isEmpty())
        QCOMPARE(capture.count(log), 1);
    // What was read before stays; the stamp does not move and no stock action runs.
    QCOMPARE(ad("uidp_1", "id").isEmpty(), pages.size() == 1);
    QCOMPARE(ad("uidp_2", "id"), QString());
    QCOMPARE(m_env->db->selectOne("SELECT extapis_lastrefresh FROM extapis WHERE id=?", {m_interface}).value(), QString());
    QCOMPARE(m_clients->calls, QStringList());
    QCOMPARE(ad("uidp_5", "id").toInt(), online);
}

void TestPlentyImport::stopLeavesTheStamp()
{
    m_env->server.on("GET", kItems, withLimit(StandInReply::json(page({item(1)})), "5", "500"));
    answerVariations({{"1", variations({variation(101, true, 10, 0)})}});
    prepareInterface({{"extapis_nostockaction", -8}});
    addOnlineAd("uidp_1", -9, 10, 3, "Rad 1", "Lang");
    // The shut-down comes while the pass waits for free calls.
    m_duringWait = [] { QCoreApplication::instance()->setProperty("AppDown", 1); };
    QVERIFY(runImport());
    QCOMPARE(m_env->server.requestsTo(kVariations).size(), 0);
    QCOMPARE(m_env->db->selectOne("SELECT extapis_lastrefresh FROM extapis WHERE id=?", {m_interface}).value(),
             QStringLiteral("1981-01-01"));
    QCOMPARE(m_clients->calls, QStringList());
}

void TestPlentyImport::stockListingSumsWarehouses()
{
    m_env->server.enqueue("GET", kStock, StandInReply::json(R"({"isLastPage":false,"totalsCount":3,"entries":[
        {"itemId":1,"variationId":101,"stockPhysical":2},{"itemId":1,"variationId":102,"stockPhysical":9,"stockNet":4}]})"));
    m_env->server.enqueue("GET", kStock, StandInReply::json(R"({"isLastPage":true,"totalsCount":3,"entries":[
        {"itemId":1,"variationId":0,"stockPhysical":1}]})"));
    m_env->server.on("GET", kItems, StandInReply::json(page({})));
    prepareInterface({{"extapis_nostockaction", -9}, {"extapis_lastrefresh", "2024-03-01"}});
    addOnlineAd("uidp_1", -9, 10, 0, "Rad", "");
    addOnlineAd("uidp_1_102", -9, 10, 4, "Rad", "");
    QVERIFY(runImport());
    const QList<RecordedRequest> requests = m_env->server.requestsTo(kStock);
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).target.mid(requests.at(0).target.indexOf('?') + 1),
             QByteArray("lang=de&itemsPerPage=100&page=1&updatedAtFrom=2024-03-01T00:00:00%2B00:00"));
    QCOMPARE(ad("uidp_1", "quantity"), QStringLiteral("7"));
    QCOMPARE(ad("uidp_1_102", "quantity"), QStringLiteral("4"));
    QCOMPARE(m_log->starting("status:").first(), QStringLiteral("status:Plenty Mengen (2/3)"));
    // A pass without items keeps its stamp and acts on no ad.
    QCOMPARE(m_env->db->selectOne("SELECT extapis_lastrefresh FROM extapis WHERE id=?", {m_interface}).value(),
             QStringLiteral("2024-03-01"));
    QCOMPARE(m_clients->calls, QStringList());
}

void TestPlentyImport::endlessListingsEnd_data()
{
    // The listing walked, its first answer and every answer after it ("N": the request number);
    // none of them says it is the last page.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("later");
    QTest::addColumn<QString>("stamp"); // the last refresh after the pass, "today" for today's date
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("told"); // the walk's text when it was cut short, empty when it went through
    const QByteArray items = page({item(1), item(2)}, false);
    const QByteArray bare(R"({"isLastPage":false,"totalsCount":"N"})");
    const auto failures = [](const char *list) {
        return QStringLiteral("Die Liste von %1 wurde nach 4 Seiten abgebrochen: 3 Seiten in Folge konnten nicht "
                              "gelesen werden. Grund: Die Antwort enthält die Einträge der Liste nicht.")
            .arg(QLatin1String(list));
    };
    const auto cut = [](const char *list, const QString &why) {
        return QStringLiteral("Die Liste von %1 wurde nach 2 Seiten abgebrochen: %2").arg(QLatin1String(list), why);
    };
    const QString empty = QStringLiteral("Seite 2 war leer, obwohl die Liste weitere Einträge nennt.");
    const QString failing =
        QStringLiteral("Seite 2 konnte nicht gelesen werden. Grund: Die Rückgabe konnte nicht gelesen werden: illegal value");
    QTest::newRow("items: the same items, each time with another stamp")
        << kItems << items << page({item(1, {{"updatedAt", "N"}}), item(2)}, false) << "1981-01-01" << 2
        << repeatCutText("plentymarkets", 2);
    QTest::newRow("items: empty pages") << kItems << items << page({}, false) << "1981-01-01" << 2
                                        << cut("plentymarkets", empty);
    QTest::newRow("items: pages without entries, each with another count")
        << kItems << items << bare << "1981-01-01" << 4 << failures("plentymarkets");
    QTest::newRow("items: failing pages") << kItems << items << QByteArray("Fehler N") << "1981-01-01" << 2
                                          << cut("plentymarkets", failing);
    QTest::newRow("items: the last page") << kItems << items << page({item(3)}, true) << "today" << 2 << "";
    // A page passed over leaves the listing incomplete although it came to its last page.
    QTest::newRow("items: a page without entries, then the last page")
        << kItems << items << QByteArray("skip") << "1981-01-01" << 3
        << "Die Liste von plentymarkets ist unvollständig: von 3 Seiten konnte Seite 2 nicht gelesen werden. Grund: Die "
           "Antwort enthält die Einträge der Liste nicht.";
    const QByteArray stock(R"({"isLastPage":false,"totalsCount":2,"entries":[
        {"itemId":1,"variationId":101,"warehouseId":1,"stockPhysical":2},
        {"itemId":1,"variationId":101,"warehouseId":2,"stockPhysical":3}]})");
    QTest::newRow("stock: the same rows") << kStock << stock << stock << "2024-03-01" << 2
                                          << repeatCutText("plentymarkets-Bestand", 2);
    QTest::newRow("stock: empty pages") << kStock << stock << QByteArray(R"({"isLastPage":false,"entries":[]})")
                                        << "2024-03-01" << 2 << cut("plentymarkets-Bestand", empty);
    QTest::newRow("stock: pages without entries, each with another count")
        << kStock << stock << bare << "2024-03-01" << 4 << failures("plentymarkets-Bestand");
    QTest::newRow("stock: failing pages") << kStock << stock << QByteArray("Fehler N") << "2024-03-01" << 2
                                          << cut("plentymarkets-Bestand", failing);
    // A pass that reads no item keeps its stamp all the same.
    QTest::newRow("stock: the last page") << kStock << stock << QByteArray(R"({"isLastPage":true,"entries":[]})")
                                          << "2024-03-01" << 2 << "";
}

void TestPlentyImport::endlessListingsEnd()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, later);
    QFETCH(QString, stamp);
    QFETCH(int, requests);
    QFETCH(QString, told);
    const bool stock = path == kStock;
    QAtomicInt listed;
    const QByteArray variationsOf1 = variations({variation(101, true, 10, 3)});
    const QByteArray variationsOf2 = variations({variation(201, true, 10, 2)});
    m_env->server.setFallback([&](const RecordedRequest &request) {
        if (request.path == kVariations)
            return StandInReply::json(request.query.queryItemValue("itemId") == "1" ? variationsOf1 : variationsOf2);
        if (request.path == kItems && stock)
            return StandInReply::json(page({}));
        if (request.path == QLatin1String("/p/rest/categories"))
            return StandInReply::json(page({}));
        if (request.path != path)
            return StandInReply::text("not found", 404);
        const int number = listRequest(listed);
        if (number == 0)
            return StandInReply::text("stop", 500);
        if (later == "skip")
            return StandInReply::json(number == 1   ? first
                                      : number == 2 ? QByteArray(R"({"isLastPage":false,"totalsCount":3})")
                                                    : page({item(3)}, true));
        if (number > 1 && later.startsWith("Fehler"))
            return StandInReply::text(QByteArray(later).replace("N", QByteArray::number(number)), 500);
        return StandInReply::json(number == 1 ? first : QByteArray(later).replace("\"N\"", QByteArray::number(number)));
    });
    prepareInterface(stock ? QVariantMap{{"extapis_nostockaction", -9}, {"extapis_lastrefresh", "2024-03-01"}}
                           : QVariantMap{});
    addOnlineAd("uidp_1", -9, 10, 0, "Rad 1", "Kurz");

    runInterfaceSteps(*m_worker, *m_env->db, m_interface);
    // A walk cut short leaves the pass incomplete, and it says so.
    if (told.isEmpty()) {
        QCOMPARE(m_log->starting("news:xfail:"), QStringList());
        QCOMPARE(m_log->starting("news:info:Plenty:Abgleich beendet").size(), 1);
    } else {
        QCOMPARE(cutShortUntold(*m_log, "Plenty", told), QString());
    }
    QCOMPARE(m_env->server.requestsTo(path).size(), requests);
    if (stock) {
        // Summed once over the warehouses, not once more for every page repeated.
        QCOMPARE(ad("uidp_1", "quantity"), QStringLiteral("5"));
    } else {
        // The items read are stored.
        QVERIFY(!ad("uidp_2", "id").isEmpty());
        QCOMPARE(ad("uidp_1", "quantity"), QStringLiteral("3"));
    }
    // The stamp moves on only after a listing that came to its end.
    if (stamp == QLatin1String("today"))
        stamp = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    QCOMPARE(m_env->db->selectOne("SELECT extapis_lastrefresh FROM extapis WHERE id=?", {m_interface}).value(), stamp);
    QCOMPARE(m_clients->calls, QStringList());
}

void TestPlentyImport::flagFilters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("variationRequests");
    QTest::newRow("list with the flag") << "2,3" << "" << 1;
    QTest::newRow("list without it") << "2,4" << "" << 0;
    QTest::newRow("single value") << "=3" << "3" << 1;
    QTest::newRow("only commas") << ",," << "" << 0;
}

void TestPlentyImport::flagFilters()
{
    QFETCH(QString, filter);
    QFETCH(QString, query);
    QFETCH(int, variationRequests);
    m_env->server.on("GET", kItems, StandInReply::json(page({item(1, {{"flagOne", 3}}), item(2, {{"flagOne", QJsonValue::Null}})})));
    answerVariations({{"1", variations({variation(101, true, 10, 3)})}, {"2", variations({variation(201, true, 10, 3)})}});
    prepareInterface({{"extapis_field11", filter}});
    QVERIFY(runImport());
    QCOMPARE(m_env->server.requestsTo(kItems).value(0).query.queryItemValue("flagOne"), query);
    QCOMPARE(m_env->server.requestsTo(kVariations).size(), variationRequests);
}

void TestPlentyImport::variationPrices_data()
{
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("fixText");
    QTest::addColumn<QList<QJsonObject>>("list");
    QTest::addColumn<QStringList>("expected"); // external id=price
    const QJsonArray two{QJsonObject{{"salesPriceId", 1}, {"price", 10.5}}, QJsonObject{{"salesPriceId", 5}, {"price", 8.2}}};
    const QList<QJsonObject> one{variation(101, true, 0, 3, {{"variationSalesPrices", two}})};
    QTest::newRow("choice 5") << 5 << "" << one << QStringList{"uidp_1=8"};
    QTest::newRow("choice 5, rounded up") << 5 << "ROUNDUP[]" << one << QStringList{"uidp_1=9"};
    QTest::newRow("first price") << -10 << "" << one << QStringList{"uidp_1=10"};
    QTest::newRow("first price, rounded up") << -10 << "ROUNDUP[]" << one << QStringList{"uidp_1=11"};
    QTest::newRow("unknown choice") << 7 << "ROUNDUP[]" << one << QStringList{"uidp_1=10"};
    QTest::newRow("lowest over variations")
        << -10 << ""
        << QList<QJsonObject>{variation(101, true, 10, 3), variation(102, false, 8, 1), variation(103, false, 12, 0)}
        << QStringList{"uidp_1=8", "uidp_1_102=8", "uidp_1_103=8"};
    QTest::newRow("inactive variation left out")
        << -10 << "" << QList<QJsonObject>{variation(101, true, 10, 3), variation(102, false, 8, 1, {{"isActive", false}})}
        << QStringList{"uidp_1=8"};
    QTest::newRow("no main variation") << -10 << "" << QList<QJsonObject>{variation(101, false, 10, 3)} << QStringList();
}

void TestPlentyImport::variationPrices()
{
    QFETCH(int, choice);
    QFETCH(QString, fixText);
    QFETCH(QList<QJsonObject>, list);
    QFETCH(QStringList, expected);
    m_env->server.on("GET", kItems, StandInReply::json(page({item(1)})));
    answerVariations({{"1", variations(list)}});
    prepareInterface({{"extapis_field8", choice}, {"extapis_fixtext", fixText}});
    QVERIFY(runImport());
    QStringList prices;
    for (const DbRow &row : m_env->db->select("SELECT externalid, price FROM items ORDER BY externalid").value())
        prices << row.value("externalid").toString() + "=" + row.value("price").toString();
    QCOMPARE(prices, expected);
}

void TestPlentyImport::attributeNamesAskedOnce()
{
    const QJsonArray red{QJsonObject{{"valueId", 11}, {"attributeId", 3}}};
    const QJsonArray redAndBig{QJsonObject{{"valueId", 11}, {"attributeId", 3}}, QJsonObject{{"valueId", 12}, {"attributeId", 4}}};
    m_env->server.on("GET", kItems, StandInReply::json(page({item(1), item(2)})));
    answerVariations({{"1", variations({variation(101, true, 10, 3, {{"variationAttributeValues", red}}),
                                        variation(102, false, 12, 3, {{"variationAttributeValues", redAndBig}})})},
                      {"2", variations({variation(201, true, 10, 3, {{"variationAttributeValues", red}})})}});
    m_env->server.on("GET", "/p/rest/items/attribute_values/11/names",
                     StandInReply::json(R"([{"lang":"en","name":"red"},{"lang":"de","name":"Rot "}])"));
    m_env->server.on("GET", "/p/rest/items/attribute_values/12/names", StandInReply::json(R"([{"lang":"de","name":"Groß"}])"));
    m_env->server.on("GET", "/p/rest/items/attributes/3/names/de", StandInReply::json(R"({"name":"Farbe"})"));
    m_env->server.on("GET", "/p/rest/items/attributes/4/names/de", StandInReply::json(R"({"name":"Größe"})"));
    prepareInterface({{"extapis_field7", "Merkmale:"}, {"extapis_fixtext", "SKIPVARPRICE[]"}});
    QVERIFY(runImport());
    QCOMPARE(m_env->server.requestsTo("/p/rest/items/attribute_values/11/names").size(), 1);
    QCOMPARE(m_env->server.requestsTo("/p/rest/items/attributes/3/names/de").size(), 1);
    QCOMPARE(m_env->server.requestsTo("/p/rest/items/attribute_values/12/names").size(), 1);
    QCOMPARE(ad("uidp_1_102", "title"), QStringLiteral("Rad 1 Rot Groß"));
    QCOMPARE(ad("uidp_2", "title"), QStringLiteral("Rad 2 Rot"));
    QCOMPARE(ad("uidp_1_102", "desc"),
             QStringLiteral("Merkmale:\n\nFarbe: Rot\nGröße: Groß\n\n\nKurz\n\nVerfügbare Variationen:\n\nRad 1 Rot Groß: 12€\n\n"));

    // An unreadable name answer ends the import.
    m_env->server.on("GET", "/p/rest/items/attributes/3/names/de", StandInReply::text("<html>"));
    m_env->server.on("GET", kItems, StandInReply::json(page({item(3)})));
    answerVariations({{"3", variations({variation(301, true, 10, 3, {{"variationAttributeValues", red}})})}});
    m_env->load(*m_worker, m_interface);
    QVERIFY(!runImport());
    QVERIFY(!m_worker->lastError.isEmpty());
}

void TestPlentyImport::textDirectives_data()
{
    QTest::addColumn<QString>("fixText");
    QTest::addColumn<QString>("shortDescription");
    QTest::addColumn<bool>("twoVariations");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QTest::newRow("added to the title") << "ADDTOTITLE[ neu ]" << "Kurz" << false << "Rad 1 neu" << "Kurz";
    QTest::newRow("put before the title") << "INSERTTOTITLE[Top]" << "Kurz" << false << "Top Rad 1" << "Kurz";
    QTest::newRow("price and stock in the title")
        << "ADDTOTITLE[$price$ € / $quantity$ Stk]" << "Kurz" << false << "Rad 1 10 € / 3 Stk" << "Kurz";
    QTest::newRow("placeholders") << "" << "Nr. $externalid$ [number] [id] [isMain]" << false << "Rad 1"
                                  << "Nr. 1 SKU-101 1 [isMain]";
    QTest::newRow("title directives left out for variations")
        << "ADDTOTITLE[neu]" << "Kurz" << true << "Rad 1 ab 8€*"
        << "Kurz\n\nVerfügbare Variationen:\n\nRad 1: 8€\n\n";
    // The blocks' breaks become tags, which the removal of the markup turns back into breaks.
    QTest::newRow("markup removed") << "REMOVEHTML[]" << "<b>Kurz</b>" << true << "Rad 1 ab 8€*"
                                    << "Kurz\n\nVerfügbare Variationen:\n\nRad 1: 8€\n\n";
    QTest::newRow("no variations in the text") << "SKIPVARINDESC[]" << "Kurz" << true << "Rad 1 ab 8€*" << "Kurz";
}

void TestPlentyImport::textDirectives()
{
    QFETCH(QString, fixText);
    QFETCH(QString, shortDescription);
    QFETCH(bool, twoVariations);
    QFETCH(QString, title);
    QFETCH(QString, description);
    m_env->server.on("GET", kItems, StandInReply::json(page({item(1, {{"texts", QJsonArray{QJsonObject{
                                                                                {"name1", "Rad 1"},
                                                                                {"shortDescription", shortDescription}}}}})})));
    QList<QJsonObject> list{variation(101, true, 10, 3)};
    if (twoVariations)
        list << variation(102, false, 8, 1);
    answerVariations({{"1", variations(list)}});
    prepareInterface({{"extapis_fixtext", fixText}});
    QVERIFY(runImport());
    QCOMPARE(ad("uidp_1", "title"), title);
    QCOMPARE(ad("uidp_1", "desc"), description);
}

void TestPlentyImport::onlineAds_data()
{
    QTest::addColumn<int>("overwrite");
    QTest::addColumn<int>("stockRule");
    QTest::addColumn<int>("folder");
    QTest::addColumn<int>("adPrice");
    QTest::addColumn<QString>("adTitle");
    QTest::addColumn<int>("stock");
    QTest::addColumn<QString>("calls");
    QTest::addColumn<QString>("after"); // price|title|folder|folderold|quantity
    const QString title = QString("Rad 1 ") + QString(59, 'x');
    QTest::newRow("same first 65 characters") << 1 << -10 << -9 << 10 << title + "ALT" << 3 << ""
                                              << "10|" + title + "ALT|-9|0|3";
    QTest::newRow("price changed: rewritten and queued") << 1 << -10 << -9 << 12 << title << 3 << ""
                                                         << "10|" + title + "|-2|-9|3";
    QTest::newRow("no overwrite") << 0 << -10 << -9 << 12 << title << 3 << "" << "12|" + title + "|-9|0|3";
    QTest::newRow("end rule, no stock: ended at the end") << 0 << -8 << -9 << 10 << title << 0 << "DeleteAd:e1"
                                                          << "10|" + title + "|-8|0|0";
    QTest::newRow("pause rule, stock back: resumed") << 0 << -9 << -7 << 10 << title << 5 << "ResumeAd:e1"
                                                     << "10|" + title + "|-9|0|5";
}

void TestPlentyImport::onlineAds()
{
    QFETCH(int, overwrite);
    QFETCH(int, stockRule);
    QFETCH(int, folder);
    QFETCH(int, adPrice);
    QFETCH(QString, adTitle);
    QFETCH(int, stock);
    QFETCH(QString, calls);
    QFETCH(QString, after);
    const QString name = QString("Rad 1 ") + QString(59, 'x');
    m_env->server.on("GET", kItems, StandInReply::json(page({item(1, {{"texts", QJsonArray{QJsonObject{
                                                                                {"name1", name}, {"description", "Lang"}}}}})})));
    answerVariations({{"1", variations({variation(101, true, 10, stock)})}});
    prepareInterface({{"extapis_overwrite_all", overwrite}, {"extapis_nostockaction", stockRule}});
    const int id = addOnlineAd("uidp_1", folder, adPrice, stock == 0 ? 2 : stock, adTitle, "Lang");
    QVERIFY(runImport());
    QCOMPARE(actionCalls(m_clients->calls), calls);
    const DbRow row = m_env->db->select("SELECT * FROM items WHERE id=?", {id}).value().value(0);
    QStringList values;
    for (const char *column : {"price", "title", "folder", "folderold", "quantity"})
        values << row.value(column).toString();
    QCOMPARE(values.join('|'), after);
    if (row.value("folder").toInt() == -2) {
        QCOMPARE(row.value("lasterror").toString(), QStringLiteral("WILLSENDWird demnächst inseriert/aktualisiert..."));
        QCOMPARE(row.value("do_update_ebay").toInt(), 1);
        QCOMPARE(m_log->starting("count:"), (QStringList{"count:-2:1", "count:-9:-1"}));
    }
    // The variation has an ad already: no new one is made.
    QCOMPARE(m_env->db->selectCount("SELECT id FROM items WHERE externalid='uidp_1'").value(), 1);
}

void TestPlentyImport::templateFollowsCategories()
{
    const QJsonArray categories{QJsonObject{{"categoryId", 9}}, QJsonObject{{"categoryId", 7}}};
    m_env->server.on("GET", kItems, StandInReply::json(page({item(1)})));
    answerVariations({{"1", variations({variation(101, true, 10, 3, {{"variationCategories", categories}})})}});
    prepareInterface();
    Dbfunc &db = *m_env->db;
    const int id = db.insertSqlClean({{"title", "Rad 1"}, {"desc", "Lang"}, {"externalid", "uidp_1"},
                                      {"folder", m_folder7}, {"price", 10}, {"quantity", 3}},
                                     "items");
    for (const char *link : {"uidp_7", "uidp_9", "uidp_44"})
        QVERIFY(db.executeSQL("INSERT INTO itemstofolders (folder_id, item_id) VALUES (?, 'uidp_1')", {link}));
    QVERIFY(db.executeSQL("DELETE FROM itemstofolders WHERE folder_id='uidp_9'"));
    QVERIFY(runImport());
    QCOMPARE(db.selectOne("SELECT folder FROM items WHERE id=?", {id}).value().toInt(), m_folder9);
    QStringList links;
    for (const DbRow &row : db.select("SELECT folder_id FROM itemstofolders ORDER BY folder_id").value())
        links << row.value("folder_id").toString();
    QCOMPARE(links, (QStringList{"uidp_7"}));
    QCOMPARE(db.selectCount("SELECT id FROM items").value(), 1);
    QCOMPARE(m_log->starting("count:"), (QStringList{QStringLiteral("count:%1:-1").arg(m_folder7),
                                                     QStringLiteral("count:%1:1").arg(m_folder9)}));
}

void TestPlentyImport::picturesByPosition()
{
    const QByteArray png = pngBytes();
    QJsonArray images;
    for (int position : {3, 1, 2}) {
        const QString path = QStringLiteral("/img/%1.png").arg(position);
        m_env->server.on("GET", path, StandInReply::text(png));
        images << QJsonObject{{"position", position}, {"cleanImageName", QStringLiteral("../bild %1.png").arg(position)},
                              {"url", m_env->server.url(path)}};
    }
    m_env->server.on("GET", "/extra.jpg", StandInReply::text(shopPicture("JPEG")));
    m_env->server.on("GET", kItems, StandInReply::json(page({item(1, {{"itemImages", images}})})));
    answerVariations({{"1", variations({variation(101, true, 10, 3)})}});
    prepareInterface({{"extapis_fixtext", "ADDIMAGE[" + m_env->server.url("/extra.jpg") + "]"}});
    QVERIFY(m_env->db->setOption("plentypic1", "ignore"));
    QVERIFY(runImport());
    QCOMPARE(ad("uidp_1", "image"), QStringLiteral("uidp_1____bild_2.png"));
    QCOMPARE(ad("uidp_1", "image2"), QStringLiteral("uidp_1____bild_3.png"));
    QCOMPARE(ad("uidp_1", "image3"), Statics::HashString(m_env->server.url("/extra.jpg") + "1") + ".jpg");
    QCOMPARE(m_env->server.requestsTo("/img/1.png").size(), 0);
    QVERIFY(QFile::exists(m_env->db->getCurrentAdImageDirThumbs() + ad("uidp_1", "image_thumb")));
}

// Whether the first picture is left out can't be read: no article is imported with a guess.
void TestPlentyImport::unreadablePictureChoiceImportsNothing()
{
    m_env->server.on("GET", kItems, StandInReply::json(page({item(1)})));
    answerVariations({{"1", variations({variation(101, true, 10, 3)})}});
    prepareInterface();
    QVERIFY(m_env->db->setOption("plentypic1", "ignore"));
    {
        UnreadableOptions unreadable(m_env->db->database(), {QStringLiteral("plentypic1")});
        QVERIFY(!runImport());
    }
    QCOMPARE(m_env->db->selectCount("SELECT id FROM items WHERE externalid LIKE 'uidp!_%' ESCAPE '!'").value(), 0);
}

void TestPlentyImport::endLeavesVariationsWithCutPictures_data()
{
    QTest::addColumn<bool>("added");
    QTest::newRow("during the second item's picture") << false;
    QTest::newRow("during the added pictures") << true;
}

void TestPlentyImport::endLeavesVariationsWithCutPictures()
{
    // The program's end cuts downloads short: the variations from the first one cut wait for the
    // next pass, which reads them again as the stamp stays; those before stand with all pictures.
    QFETCH(bool, added);
    const QByteArray png = pngBytes();
    const QString endAt = added ? QStringLiteral("/extra.jpg") : QStringLiteral("/img/2.png");
    QMap<QString, QByteArray> variationsOf;
    QList<QJsonObject> items;
    for (int id = 1; id <= 3; ++id) {
        variationsOf.insert(QString::number(id), variations({variation(100 * id + 1, true, 10, 3)}));
        const QJsonArray images{QJsonObject{{"position", 1}, {"cleanImageName", QStringLiteral("bild%1.png").arg(id)},
                                            {"url", m_env->server.url(QStringLiteral("/img/%1.png").arg(id))}}};
        items << item(id, {{"itemImages", images}});
    }
    m_env->server.on("GET", kItems, StandInReply::json(page(items)));
    // Once: a request the pass gave up on may still come in after the test.
    const auto ended = std::make_shared<QAtomicInt>(0);
    m_env->server.setFallback([endAt, variationsOf, png, ended](const RecordedRequest &request) {
        if (request.path == endAt) {
            if (ended->testAndSetOrdered(0, 1))
                QMetaObject::invokeMethod(QCoreApplication::instance(),
                    [] { QCoreApplication::instance()->setProperty("AppDown", 1); }, Qt::QueuedConnection);
            return StandInReply::stalled();
        }
        if (request.path == kVariations && variationsOf.contains(request.query.queryItemValue("itemId")))
            return StandInReply::json(variationsOf.value(request.query.queryItemValue("itemId")));
        if (request.path.startsWith(QLatin1String("/img/")))
            return StandInReply::text(png);
        return StandInReply::text("not found", 404);
    });
    QVariantMap extra;
    if (added)
        extra.insert("extapis_fixtext", "ADDIMAGE[" + m_env->server.url("/extra.jpg") + "]");
    prepareInterface(extra);
    // The first item's picture is there from an earlier pass: the end cannot come before it.
    QFile kept(m_env->db->getCurrentAdImageDir() + QStringLiteral("uidp_1_bild1.png"));
    QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write(png) > 0);
    kept.close();
    runImport();
    QCoreApplication::instance()->setProperty("AppDown", 0);

    // The added picture is asked for each variation at once: the end cuts all of them.
    if (added) {
        QCOMPARE(m_env->db->selectCount("SELECT id FROM items").value(), 0);
    } else {
        QCOMPARE(ad("uidp_1", "image"), QStringLiteral("uidp_1_bild1.png"));
        QVERIFY(ad("uidp_2", "id").isEmpty());
        QVERIFY(ad("uidp_3", "id").isEmpty());
    }
    QCOMPARE(m_env->db->selectOne("SELECT extapis_lastrefresh FROM extapis WHERE id=?", {m_interface}).value(),
             QStringLiteral("1981-01-01"));
}

void TestPlentyImport::onTheServer()
{
    const MySqlTestEnv env = MySqlTestEnv::fromEnvironment();
    MYSQL_REQUIRE_OR_SKIP(env);
    m_env->db.reset();
    resetStorageState();
    const QString database = env.createScratchDatabase(QStringLiteral("adv_plentyimport"));
    QVERIFY(!database.isEmpty());
    writeMysqlSetup(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/'), env.host,
                    env.port, env.user, env.password, database, true);
    m_env->db = std::make_unique<Dbfunc>(QString());
    QVERIFY(m_env->db->isMysql);
    m_env->server.on("GET", kItems, StandInReply::json(page({item(1), item(2)})));
    answerVariations({{"1", variations({variation(101, true, 10.5, 3), variation(102, false, 8, 0)})},
                      {"2", variations({variation(201, true, 10, 0)})}});
    prepareInterface({{"extapis_overwrite_all", 1}, {"extapis_nostockaction", -8}});
    addOnlineAd("uidp_2", -9, 12, 4, "Rad 2", "Kurz");
    QVERIFY(runImport());
    QCOMPARE(ad("uidp_1", "title"), QStringLiteral("Rad 1 ab 8€*"));
    QCOMPARE(ad("uidp_1", "folder").toInt(), m_folder7);
    // No stock under the end rule: no new ad for the second variation.
    QCOMPARE(ad("uidp_1_102", "id"), QString());
    // The online ad took the new price and waits in the outbox, where no stock action reaches it.
    QCOMPARE(ad("uidp_2", "price"), QStringLiteral("10"));
    QCOMPARE(ad("uidp_2", "folder"), QStringLiteral("-2"));
    QCOMPARE(ad("uidp_2", "quantity"), QStringLiteral("0"));
    QCOMPARE(actionCalls(m_clients->calls), QStringLiteral(""));
    QCOMPARE(m_env->db->selectOne("SELECT extapis_lastrefresh FROM extapis WHERE id=?", {m_interface}).value(),
             QDate::currentDate().toString("yyyy-MM-dd"));
}

QTEST_GUILESS_MAIN(TestPlentyImport)
#include "testplentyimport.moc"
