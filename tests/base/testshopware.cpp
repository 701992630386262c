// The Shopware interface against the stand-in shop: the REST client and shop check,
// the categories, the article description, the article import and the ads that
// articles already have.
#include "adactionstestkit.h"
#include "mysqltestenv.h"
#include "shopimport/articlestore.h"
#include "shopimport/picturedownloads.h"
#include "shoptestkit.h"
#include "storage/cryptkeys.h"
#include "storage/simplecrypt.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

namespace {

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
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

QJsonObject price(double amount, const QString &group, double discount = 0)
{
    QJsonObject entry{{"price", amount}, {"customerGroupKey", group}};
    if (discount > 0)
        entry.insert("customerGroup", QJsonObject{{"discount", discount}});
    return entry;
}

// The stand-in shop: article list, count, details and media answered from these members.
// Set them before a run: the server thread reads them.
class ShopwareShop
{
public:
    explicit ShopwareShop(StandInServer &server)
        : m_server(server)
    {
        server.setFallback([this](const RecordedRequest &request) { return answer(request); });
        server.on("GET", "/pics/p.png", StandInReply{200, {{"Content-Type", "image/png"}}, pngBytes()});
    }

    // An article entry of the list with its details.
    void add(int id, const QJsonObject &details = {}, const QJsonObject &entryExtra = {})
    {
        QJsonObject entry{{"id", id},
                          {"active", true},
                          {"changed", "2024-06-01T10:00:00+0200"},
                          {"mainDetail", QJsonObject{{"inStock", 3}, {"number", QStringLiteral("SW%1").arg(id)}}}};
        for (auto it = entryExtra.constBegin(); it != entryExtra.constEnd(); ++it)
            entry.insert(it.key(), it.value());
        QJsonObject data{{"id", id},
                         {"name", QStringLiteral("Artikel %1").arg(id)},
                         {"descriptionLong", "<p>Beschreibung</p>"},
                         {"supplierId", 1},
                         {"tax", QJsonObject{{"tax", "19.00"}}},
                         {"categories", QJsonArray{QJsonObject{{"id", 5}}}},
                         {"mainDetail", QJsonObject{{"number", QStringLiteral("SW%1").arg(id)},
                                                    {"inStock", 3},
                                                    {"prices", QJsonArray{price(10.0, "EK")}}}}};
        for (auto it = details.constBegin(); it != details.constEnd(); ++it)
            data.insert(it.key(), it.value());
        entries << entry;
        this->details.insert(id, data);
    }

    QList<QJsonObject> entries;
    QMap<int, QJsonObject> details;
    int total = -1;                 // -1: the number of entries
    QMap<int, QByteArray> pageBody; // by offset: an answer of its own
    QByteArray countBody;           // when set, the count answer
    QList<int> extraOnPage;         // entries listed again on the second page (by index)
    bool endless = false;           // list pages are counted and cut off by listRequest()
    // What every list page after the first holds: "same" the first page, "stamped" its articles
    // with another stamp, "failing" a failure with another message, "bare" no data; empty: its own.
    QString later;
    QAtomicInt listRequests;
    QMap<int, QString> mediaPaths;  // by media id: the picture's path, else /pics/p.png
    bool sideListsFail = false;     // the manufacturers and property groups answer 503
    QString endAt;                  // a path whose request asks for the program's end; it is never answered
    OpenRequests *media = nullptr;  // when set, the media answers come its delay late and are counted
    QList<int> refusedMedia;        // media ids answered with 404

private:
    StandInReply answer(const RecordedRequest &request)
    {
        if (!endAt.isEmpty() && request.path == endAt) {
            if (m_ended.testAndSetOrdered(0, 1))
                QMetaObject::invokeMethod(QCoreApplication::instance(),
                    [] { QCoreApplication::instance()->setProperty("AppDown", 1); }, Qt::QueuedConnection);
            return StandInReply::stalled();
        }
        const QString prefix = QStringLiteral("/sw/api/");
        if (!request.path.startsWith(prefix))
            return StandInReply::text("", 404);
        const QString path = request.path.mid(prefix.size());
        if (sideListsFail && (path == QLatin1String("manufacturers/") || path == QLatin1String("propertyGroups/")))
            return StandInReply::text("Wartung", 503);
        if (path == QLatin1String("manufacturers/"))
            return StandInReply::json(json({{"success", true},
                                            {"data", QJsonArray{QJsonObject{{"id", 1}, {"name", "Acme"}}}}}));
        if (path == QLatin1String("propertyGroups/"))
            return StandInReply::json(json({{"success", true}, {"data", QJsonArray()}}));
        if (path == QLatin1String("articles")) {
            const int limit = request.query.queryItemValue("limit").toInt();
            if (limit == 1)
                return StandInReply::json(countBody.isEmpty()
                                              ? json({{"success", true},
                                                      {"total", total < 0 ? int(entries.size()) : total}})
                                              : countBody);
            const int number = endless ? listRequest(listRequests) : 0;
            if (endless && number == 0)
                return StandInReply::text("stop", 500);
            if (number > 1 && later == QLatin1String("failing"))
                return StandInReply::json(json({{"success", false}, {"message", QStringLiteral("Fehler %1").arg(number)}}));
            if (number > 1 && later == QLatin1String("bare"))
                return StandInReply::json(json({{"success", true}, {"page", number}}));
            const bool again = number > 1 && !later.isEmpty();
            const int start = again ? 0 : request.query.queryItemValue("start").toInt();
            if (pageBody.contains(start))
                return StandInReply::json(pageBody.value(start));
            QJsonArray data;
            for (int i = start; i < start + limit && i < entries.size(); ++i) {
                QJsonObject entry = entries.at(i);
                if (again && later == QLatin1String("stamped"))
                    entry.insert("changed", QStringLiteral("2024-06-01T10:00:%1+0200").arg(number, 2, 10, QLatin1Char('0')));
                data << entry;
            }
            if (start == 50) {
                for (const int index : extraOnPage)
                    data << entries.at(index);
            }
            return StandInReply::json(json({{"success", true}, {"data", data}}));
        }
        if (path.startsWith(QLatin1String("articles/"))) {
            const int id = path.mid(9).toInt();
            if (!details.contains(id))
                return StandInReply::json(json({{"success", false}}), 404);
            return StandInReply::json(json({{"success", true}, {"data", details.value(id)}}));
        }
        if (path.startsWith(QLatin1String("media/"))) {
            const int id = path.mid(6).toInt();
            StandInReply reply = StandInReply::text("", 404);
            if (!refusedMedia.contains(id))
                reply = StandInReply::json(json(
                    {{"success", true}, {"data", QJsonObject{{"path", m_server.url(mediaPaths.value(id, "/pics/p.png"))}}}}));
            if (media) {
                media->arrived();
                reply.delayMs = media->delayMs();
            }
            return reply;
        }
        return StandInReply::text("", 404);
    }

    StandInServer &m_server;
    QAtomicInt m_ended; // the end is asked for once
};

} // namespace

class TestShopware : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // the client and the shop check
    void shopCheck_data();
    void shopCheck();
    void addressGetsItsInterfacePath_data();
    void addressGetsItsInterfacePath();
    void silentShopTimesOut();

    // categories
    void categoriesBecomeFolders();
    void categoriesBadAnswers_data();
    void categoriesBadAnswers();
    void childBeforeRootIsReported();

    // description
    void description_data();
    void description();

    // article import
    void pagesAskEveryOffset_data();
    void pagesAskEveryOffset();
    void newAdsAndSecondRunUnchanged();
    void unreadableLinkStampImportsNothing();
    void priceRule_data();
    void priceRule();
    void newAdColumns();
    void pictureAddressesAskedSideBySide();
    void noNewAd_data();
    void noNewAd();
    void badCountAnswerWritesNothing_data();
    void badCountAnswerWritesNothing();
    void unreadablePageIsSkipped();
    void articleOnTwoPagesMakesOneAd();
    void endlessCountEnds_data();
    void endlessCountEnds();
    void endLeavesArticlesWithCutPictures_data();
    void endLeavesArticlesWithCutPictures();

    // existing ads
    void changedStampQueuesOnlineAd();
    void changedStampUpdatesOfflineAd_data();
    void changedStampUpdatesOfflineAd();
    void unreadSideListsKeepTitleAndDescription_data();
    void unreadSideListsKeepTitleAndDescription();
    void stockRules_data();
    void stockRules();
    void endLeavesTheStockActionForTheNextPass_data();
    void endLeavesTheStockActionForTheNextPass();
    void ruleFourEndsEveryOnlineAd();
    void categoryLinksOfExistingAds();
    void importOnTheServer();

private:
    void prepareInterface(const QVariantMap &extra = {});
    bool runImport();
    QString ad(const QString &externalId, const QString &column) const;
    int addAccount(const QString &platform);
    int addAd(const QVariantMap &columns);

    std::unique_ptr<TemplateDatabase> m_template;
    std::unique_ptr<ShopTestEnvironment> m_env;
    std::unique_ptr<Shopware> m_worker;
    std::unique_ptr<ShopSignalLog> m_log;
    std::unique_ptr<ShopwareShop> m_shop;
    FakeClients *m_clients = nullptr;
    int m_interface = 0;
    int m_folder5 = 0;
    int m_folder7 = 0;
};

void TestShopware::initTestCase()
{
    qRegisterMetaType<NewsItem>();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
}

void TestShopware::init()
{
    m_env = std::make_unique<ShopTestEnvironment>(*m_template);
    QVERIFY(m_env->ok);
    m_worker = makeShopWorker(m_clients);
    m_log = std::make_unique<ShopSignalLog>(*m_worker);
    m_shop = std::make_unique<ShopwareShop>(m_env->server);
}

void TestShopware::cleanup()
{
    m_log.reset();
    m_worker.reset();
    m_shop.reset();
    m_env.reset();
}

void TestShopware::prepareInterface(const QVariantMap &extra)
{
    QVariantMap values{{"extapis_field1", m_env->server.url("/sw")},
                       {"extapis_field2", "api"},
                       {"extapis_field3", SimpleCrypt(CryptKeys::shopKey()).encryptToString("schluessel")},
                       {"extapis_field4", "0"},
                       {"extapis_field6", "5"}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        values.insert(it.key(), it.value());
    m_interface = m_env->addInterface("shopware", "Laden", "uids", values);
    const int root = m_env->addFolder(QStringLiteral("Laden"), QStringLiteral("uids_1"),
                                      -33, QStringLiteral("Shopware"));
    m_folder5 = m_env->addFolder(QStringLiteral("Räder"), QStringLiteral("uids_5"),
                                 root, QStringLiteral("ShopwareFolder"));
    m_folder7 = m_env->addFolder(QStringLiteral("Teile"), QStringLiteral("uids_7"),
                                 root, QStringLiteral("ShopwareFolder"));
    m_env->load(*m_worker, m_interface);
}

bool TestShopware::runImport()
{
    m_log->lines.clear();
    m_log->news.clear();
    return m_worker->GetArticles(QString(), *m_env->db, 0, 0, 0, 0, 0, 0);
}

QString TestShopware::ad(const QString &externalId, const QString &column) const
{
    return m_env->adValue(externalId, column);
}

int TestShopware::addAccount(const QString &platform)
{
    return m_env->db->insertSqlClean({{"accountname", platform},
                                      {"platform", platform},
                                      {"username", "u"},
                                      {"password", SimpleCrypt(CryptKeys::accountKey()).encryptToString("geheim")},
                                      {"token", R"({"userIdToken" : "t"})"},
                                      {"active", 1}},
                                     QStringLiteral("accounts"));
}

int TestShopware::addAd(const QVariantMap &columns)
{
    QMap<QString, QVariant> row{{"title", "Alt"}, {"externalid", "uids_1"}, {"price", 11}, {"quantity", 3},
                                {"external_change", "2024-06-01T10:00:00+0200"}};
    for (auto it = columns.cbegin(); it != columns.cend(); ++it)
        row.insert(it.key(), it.value());
    return m_env->db->insertSqlClean(row, QStringLiteral("items"));
}

// ---- the client and the shop check ----

void TestShopware::shopCheck_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("error"); // the start of lastError

    const QString noMark = QStringLiteral("Die Rückgabe konnte nicht gelesen werden, kein Erfolgselement vorhanden");
    QTest::newRow("entity") << 200 << QByteArray(R"({"entity":"category","success":false})") << true << "";
    QTest::newRow("success true") << 200 << QByteArray(R"({"success":true,"data":[]})") << true << "";
    QTest::newRow("success false") << 200 << QByteArray(R"({"success":false})") << false << noMark;
    QTest::newRow("success null") << 200 << QByteArray(R"({"success":null})") << false << noMark;
    QTest::newRow("no mark") << 200 << QByteArray(R"({"data":[]})") << false << noMark;
    QTest::newRow("not json") << 200 << QByteArray("<html>Wartung</html>") << false << noMark;
    QTest::newRow("empty") << 200 << QByteArray() << false << "";
    QTest::newRow("401") << 401 << QByteArray(R"({"message":"Invalid or missing auth"})") << false
                         << "127.0.0.1 lehnt die Zugangsdaten ab (HTTP-Status 401): Invalid or missing auth";
}

void TestShopware::shopCheck()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, result);
    QFETCH(QString, error);
    m_env->server.on("GET", "/shop/api/categories", StandInReply::json(body, status));

    Shopware dialogWorker; // as the set-up dialog makes it: no network manager yet
    QCOMPARE(dialogWorker.doAuth(m_env->server.url("/shop/"), "nutzer", "k:ey", "5"), result);
    QVERIFY2(dialogWorker.lastError.startsWith(error), qPrintable(dialogWorker.lastError));
    const RecordedRequest request = m_env->server.lastRequest();
    QCOMPARE(request.path, QStringLiteral("/shop/api/categories"));
    QCOMPARE(request.header("Authorization"), "Basic " + QByteArray("nutzer:k:ey").toBase64());
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(request.header("Accept"), QByteArray("*/*"));
}

void TestShopware::addressGetsItsInterfacePath_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("path");
    QTest::newRow("5 with slash") << "/shop/" << "5" << "/shop/api/categories";
    QTest::newRow("6") << "/shop" << "6" << "/shop/store-api/categories";
    QTest::newRow("ends in api") << "/shop/api" << "5" << "/shop/api/categories";
    QTest::newRow("ends in API") << "/shop/API/" << "5" << "/shop/API/categories";
    QTest::newRow("ends in store-api") << "/shop/store-api" << "6" << "/shop/store-api/categories";
    QTest::newRow("stored version") << "/shop" << "" << "/shop/store-api/categories";
}

void TestShopware::addressGetsItsInterfacePath()
{
    QFETCH(QString, address);
    QFETCH(QString, version);
    QFETCH(QString, path);
    m_env->server.setFallback([](const RecordedRequest &) { return StandInReply::json(R"({"success":true})"); });
    m_worker->shopwareVersion = QStringLiteral("6");
    QVERIFY(m_worker->doAuth(m_env->server.url(address), "u", "k", version));
    QCOMPARE(m_env->server.lastRequest().path, path);
    // Empty arguments check the stored interface again.
    QVERIFY(m_worker->doAuth(QString(), QString(), QString(), QString()));
    QCOMPARE(m_env->server.lastRequest().path, path);
    QCOMPARE(m_env->server.lastRequest().header("Authorization"), "Basic " + QByteArray("u:k").toBase64());
}

void TestShopware::silentShopTimesOut()
{
    m_env->server.on("GET", "/shop/api/categories", StandInReply::stalled());
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!m_worker->doAuth(m_env->server.url("/shop"), "u", "k", "5"));
    QVERIFY(timer.elapsed() < 10000);
    QVERIFY(!m_worker->lastError.isEmpty());
    // A later success leaves the earlier error in place.
    m_env->server.on("GET", "/shop/api/articles", StandInReply::json(R"({"success":true})"));
    QCOMPARE(m_worker->createRequest("articles"), QStringLiteral(R"({"success":true})"));
    QVERIFY(!m_worker->lastError.isEmpty());
}

// ---- categories ----

void TestShopware::categoriesBecomeFolders()
{
    m_interface = m_env->addInterface("shopware", "Laden", "uidc", {{"extapis_field1", m_env->server.url("/c")}});
    m_env->load(*m_worker, m_interface);
    const auto answer = [](const QString &childName) {
        // The total falls one short of the list.
        return json({{"success", true},
                     {"total", 2},
                     {"data", QJsonArray{QJsonObject{{"id", 3}, {"parentId", 1}, {"name", childName}},
                                         QJsonObject{{"id", 1}, {"parentId", QJsonValue::Null}, {"name", "Root"}},
                                         QJsonObject{{"id", 2}, {"parentId", 1}, {"name", "Räder"}}}}});
    };
    m_env->server.on("GET", "/c/api/categories", StandInReply::json(answer("Teile")));
    QVERIFY(m_worker->GetCategories(*m_env->db));
    QCOMPARE(m_env->server.lastRequest().query.toString(), QStringLiteral("limit=10000"));
    QStringList folders = m_env->folders("uidc");
    std::sort(folders.begin(), folders.end());
    QCOMPARE(folders, (QStringList{"uidc_1|Laden|-33|Shopware", "uidc_2|Räder|uidc_1|ShopwareFolder",
                                   "uidc_3|Teile|uidc_1|ShopwareFolder"}));
    QCOMPARE(m_log->starting("api:").size(), 1);
    QVERIFY(m_log->starting("api:").first().endsWith(":uidc_1:Laden:Shopware"));
    QCOMPARE(m_log->starting("item:").size(), 2);
    QCOMPARE(m_log->starting("status:"), (QStringList{"status:Lese shopware Kategorien (1/2)",
                                                      "status:Lese shopware Kategorien (2/2)",
                                                      "status:Lese shopware Kategorien (3/3)"}));
    // A tree that could be read leaves no dump.
    QVERIFY(!QFile::exists(m_env->db->getCurrentLogDir() + "shopware/categories_1.json"));

    // Unchanged: no row written, the interface folder announced again; a renamed category is renamed.
    m_log->lines.clear();
    m_env->server.on("GET", "/c/api/categories", StandInReply::json(answer("Ersatzteile")));
    const int changes = m_env->db->selectOne("SELECT total_changes()").value().toInt();
    QVERIFY(m_worker->GetCategories(*m_env->db));
    QCOMPARE(m_env->db->selectOne("SELECT total_changes()").value().toInt(), changes + 1);
    QCOMPARE(m_log->starting("api:").size(), 1);
    QCOMPARE(m_log->starting("item:").size(), 1);
    QVERIFY(m_log->starting("item:").first().endsWith(":uidc_3:uidc_1:Ersatzteile"));
    QCOMPARE(m_env->folders("uidc").size(), 3);
}

void TestShopware::categoriesBadAnswers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    QTest::newRow("success false") << QByteArray(R"({"success":false})") << "";
    QTest::newRow("not json") << QByteArray("<html/>") << "Die Rückgabe konnte nicht gelesen werden";
    QTest::newRow("array") << QByteArray("[]") << "Die Rückgabe ist kein gültiges Objekt";
    QTest::newRow("no success")
        << QByteArray(R"({"data":[]})") << "Die Rückgabe konnte nicht gelesen werden, kein Erfolgselement vorhanden";
}

void TestShopware::categoriesBadAnswers()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    m_interface = m_env->addInterface("shopware", "Laden", "uidc", {{"extapis_field1", m_env->server.url("/c")}});
    m_env->load(*m_worker, m_interface);
    m_env->server.on("GET", "/c/api/categories", StandInReply::json(body));
    QVERIFY(!m_worker->GetCategories(*m_env->db));
    QCOMPARE(m_worker->lastError, error);
    QVERIFY(m_env->folders("uidc").isEmpty());
    QFile dump(m_env->db->getCurrentLogDir() + "shopware/categories_1.json");
    QVERIFY(dump.open(QIODevice::ReadOnly));
    QCOMPARE(dump.readAll(), body);
}

void TestShopware::childBeforeRootIsReported()
{
    m_env->addInterface("shopware", "Laden", "uidc",
                        {{"extapis_field1", m_env->server.url("/c")},
                         {"extapis_field3", SimpleCrypt(CryptKeys::shopKey()).encryptToString("k")}});
    m_env->server.on("GET", "/c/api/categories",
                     StandInReply::json(json({{"success", true},
                                              {"total", 1},
                                              {"data", QJsonArray{QJsonObject{{"id", 3}, {"parentId", 1}, {"name", "A"}}}}})));
    runOnePass(*m_worker);
    QVERIFY(m_log->starting("news:xfail:Laden:Die Hauptkategorie konnte weder gefunden noch angelegt werden").size() == 1);
    QCOMPARE(m_log->starting("status:").last(), QStringLiteral("status:Laden: Abgleich fehlgeschlagen"));
    QCOMPARE(m_log->bars.last().first, 0);
    // The article import of that interface does not run.
    QVERIFY(m_env->server.requestsTo("/c/api/articles").isEmpty());
    QVERIFY(m_env->folders("uidc").isEmpty());
}

// ---- description ----

void TestShopware::description_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("details");
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("fixText");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("expected");

    const QByteArray properties = R"({"propertyGroup":{"id":3,"name":"Zizadov"},
        "propertyValues":[{"value":"rot","optionId":5},{"value":"XL","optionId":9}],"mainDetail":{"number":"A-1"}})";
    const QByteArray attributes =
        R"({"mainDetail":{"number":"A-1","attribute":{"attr1":2.5,"flag":true,"none":null,"html":"<p>a &amp; b</p>"}}})";
    QTest::newRow("html") << "<p>Eins</p><p>Zwei</p>" << QByteArray("{}") << QByteArray("{}") << "" << "" << "Eins\nZwei";
    QTest::newRow("short description as it is")
        << "" << QByteArray(R"({"description":"<b>kurz</b>"})") << QByteArray("{}") << "" << "" << "<b>kurz</b>";
    QTest::newRow("skip description") << "" << QByteArray(R"({"description":"kurz"})") << QByteArray("{}")
                                      << "SKIPDESCRIPTION[]" << "" << "";
    QTest::newRow("properties") << "" << properties << QByteArray("{}") << "" << ""
                                << "\n\nEIGENSCHAFTEN\n\nFarbe: rot\n9: XL\n";
    QTest::newRow("skip properties") << "" << properties << QByteArray("{}") << "SKIPPROPERTIES[]" << "" << "";
    QTest::newRow("empty properties") << "" << QByteArray(R"({"propertyValues":[],"propertyGroup":{"name":"G"}})")
                                      << QByteArray("{}") << "" << "" << "";
    QTest::newRow("interface text") << "" << QByteArray("{}") << attributes << "" << "Nr [number]: [attr1] [flag] [none] [html]"
                                    << "\r\nNr A-1: 2.5 1 0 a & b\n\n";
    QTest::newRow("interface text without attributes")
        << "" << QByteArray("{}") << QByteArray(R"({"mainDetail":{"number":"A-1"}})") << "" << "Nr [number]"
        << "\r\nNr [number]";
    QTest::newRow("placeholders without interface text")
        << "[number] [attr1]" << QByteArray("{}") << attributes << "" << "" << "[number] [attr1]";
}

void TestShopware::description()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, details);
    QFETCH(QByteArray, entry);
    QFETCH(QString, fixText);
    QFETCH(QString, header);
    QFETCH(QString, expected);
    m_worker->fixText = fixText;
    m_worker->headerText = header;
    const QJsonObject groups{{"data", QJsonArray{QJsonObject{{"id", 4}, {"options", QJsonArray{QJsonObject{{"id", 5}, {"name", "Falsch"}}}}},
                                                QJsonObject{{"id", 3}, {"options", QJsonArray{QJsonObject{{"id", 5}, {"name", "Farbe"}}}}}}}};
    QVERIFY(m_worker->generateShopwareDescription(text, QJsonDocument::fromJson(entry).object(),
                                                  QJsonDocument::fromJson(details).object(), groups));
    QCOMPARE(text, expected);
}

// ---- article import ----

void TestShopware::pagesAskEveryOffset_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<QStringList>("starts");
    QTest::newRow("120") << 120 << QStringList{"0", "50", "100"};
    QTest::newRow("100") << 100 << QStringList{"0", "50", "100"};
    QTest::newRow("0") << 0 << QStringList{"0"};
}

void TestShopware::pagesAskEveryOffset()
{
    QFETCH(int, total);
    QFETCH(QStringList, starts);
    prepareInterface();
    QVERIFY(m_env->db->setOption("shopdumps", "1"));
    for (int id = 1; id <= total; ++id)
        m_shop->add(id);
    QVERIFY(runImport());
    QStringList asked;
    for (const RecordedRequest &request : m_env->server.requestsTo("/sw/api/articles")) {
        if (request.query.hasQueryItem("start"))
            asked << request.query.queryItemValue("start");
    }
    QCOMPARE(asked, starts);
    for (int page = 1; page <= starts.size(); ++page)
        QVERIFY(QFile::exists(m_env->db->getCurrentLogDir() + QStringLiteral("shopware/articles_page_%1.json").arg(page)));
}

// Whether the category links were recorded can't be read: the run imports nothing and sets
// no stamp, so the next run decides afresh.
void TestShopware::unreadableLinkStampImportsNothing()
{
    prepareInterface();
    m_shop->add(1);
    {
        UnreadableOptions unreadable(m_env->db->database(), {QStringLiteral("uids_catref")});
        QVERIFY(!runImport());
    }
    Dbfunc &db = *m_env->db;
    QCOMPARE(db.selectCount("SELECT id FROM items WHERE externalid LIKE 'uids!_%' ESCAPE '!'").value(), 0);
    QCOMPARE(db.getOption("uids_catref").valueOr(QString()), QString());
}

void TestShopware::newAdsAndSecondRunUnchanged()
{
    prepareInterface();
    for (int id = 1; id <= 120; ++id)
        m_shop->add(id);
    QVERIFY(runImport());
    Dbfunc &db = *m_env->db;
    QCOMPARE(db.selectCount("SELECT id FROM items WHERE externalid LIKE 'uids!_%' ESCAPE '!'").value(), 120);
    QCOMPARE(m_log->news.size(), 120);
    QCOMPARE(m_log->news.first().infotype, QStringLiteral("newshopware"));
    QCOMPARE(m_log->starting("status:").last(), QStringLiteral("status:Laden Artikel (120/120)"));
    QCOMPARE(db.getOption("uids_catref").valueOr(QString()), QStringLiteral("true"));

    const int requests = m_env->server.requestCount();
    const int changes = db.selectOne("SELECT total_changes()").value().toInt();
    QVERIFY(runImport());
    QCOMPARE(db.selectOne("SELECT total_changes()").value().toInt(), changes);
    QVERIFY(m_log->news.isEmpty());
    // Manufacturers, property groups, the count and three pages: no article is asked for.
    QCOMPARE(m_env->server.requestCount() - requests, 6);
}

void TestShopware::priceRule_data()
{
    QTest::addColumn<QJsonArray>("prices");
    QTest::addColumn<QString>("tax");
    QTest::addColumn<QString>("fixText");
    QTest::addColumn<int>("expected"); // -1: no ad

    QTest::newRow("EK 19 %") << QJsonArray{price(10.0, "EK")} << "19.00" << "" << 12;
    QTest::newRow("EK 21 % capped") << QJsonArray{price(10.0, "EK")} << "21.00" << "" << 12;
    QTest::newRow("price group with discount")
        << QJsonArray{price(10.0, "EK"), price(8.0, "H", 10)} << "19.00" << "PRICEGROUP[H]" << 9;
    QTest::newRow("without the directive") << QJsonArray{price(8.0, "H", 10), price(10.0, "EK")} << "19.00" << "" << 12;
    QTest::newRow("first entry") << QJsonArray{price(8.0, "H")} << "19.00" << "" << 10;
    QTest::newRow("no price") << QJsonArray() << "19.00" << "" << -1;
}

void TestShopware::priceRule()
{
    QFETCH(QJsonArray, prices);
    QFETCH(QString, tax);
    QFETCH(QString, fixText);
    QFETCH(int, expected);
    prepareInterface({{"extapis_fixtext", fixText}});
    m_shop->add(1, {{"tax", QJsonObject{{"tax", tax}}},
                    {"mainDetail", QJsonObject{{"number", "SW1"}, {"inStock", 3}, {"prices", prices}}}});
    runImport();
    if (expected < 0) {
        QVERIFY(ad("uids_1", "id").isEmpty());
        QCOMPARE(m_log->starting("news:xfail:Laden:Der Artikel Artikel 1 hat keinen Preis").size(), 1);
    } else {
        QCOMPARE(ad("uids_1", "price").toInt(), expected);
    }
}

void TestShopware::newAdColumns()
{
    const int willhaben = addAccount("willhaben.at");
    const int ebay = addAccount("eBay Kleinanzeigen");
    prepareInterface({{"extapis_fixtext", "ADDMANUTOFRONT[]MAINIMAGE[2]"}});
    QJsonArray images;
    images << QJsonObject{{"mediaId", 11}, {"path", "../x"}, {"extension", "png"}, {"main", 0}}
           << QJsonObject{{"mediaId", 12}, {"path", "haupt"}, {"extension", "png"}, {"main", 1}}
           << QJsonObject{{"mediaId", 13}, {"path", "drei"}, {"extension", "p/ng"}, {"main", 0}};
    m_shop->add(1, {{"name", "Drill"},
                    {"descriptionLong", "<p>[title] [sku]</p>"},
                    {"categories", QJsonArray{QJsonObject{{"id", 5}}, QJsonObject{{"id", 7}}, QJsonObject{{"id", 9}}}},
                    {"images", images}});
    m_log->lines.clear();
    QVERIFY(m_worker->GetArticles(QString(), *m_env->db, ebay, 0, 0, 0, 0, willhaben));
    Dbfunc &db = *m_env->db;
    QCOMPARE(ad("uids_1", "title"), QStringLiteral("Acme Drill"));
    QCOMPARE(ad("uids_1", "desc"), QStringLiteral("Acme Drill SW1"));
    QCOMPARE(ad("uids_1", "sku"), QStringLiteral("SW1"));
    QCOMPARE(ad("uids_1", "folder").toInt(), m_folder5);
    QCOMPARE(ad("uids_1", "quantity"), QStringLiteral("3"));
    QCOMPARE(ad("uids_1", "external_change"), QStringLiteral("2024-06-01T10:00:00+0200"));
    QCOMPARE(ad("uids_1", "shopurl"), m_env->server.url("/sw/index.php?sViewport=detail&sArticle=1"));
    QCOMPARE(ad("uids_1", "account").toInt(), ebay);
    QCOMPARE(ad("uids_1", "ebay_active"), QStringLiteral("1"));
    QCOMPARE(ad("uids_1", "marktde_active"), QStringLiteral("0"));
    // The main picture first, then the second stored one moved to the front by MAINIMAGE.
    QCOMPARE(ad("uids_1", "image"), QStringLiteral("uids_1_.._x.png"));
    QCOMPARE(ad("uids_1", "image2"), QStringLiteral("uids_1_haupt.png"));
    // An extension that names no format takes the picture's own.
    QCOMPARE(ad("uids_1", "image3"), QStringLiteral("uids_1_drei.png"));
    QVERIFY(!ad("uids_1", "image_thumb").isEmpty());
    const QStringList files = QDir(db.getCurrentAdImageDir()).entryList(QDir::Files);
    QVERIFY(files.contains("uids_1_.._x.png"));
    QVERIFY(!QFile::exists(QDir(db.getCurrentAdImageDir()).absoluteFilePath("../x.png")));

    const QString id = ad("uids_1", "id");
    QCOMPARE(db.select("SELECT folder_id FROM itemstofolders WHERE item_id='uids_1' ORDER BY folder_id").value().size(), 2);
    QCOMPARE(db.selectOne("SELECT ip_account FROM ip_items_platforms WHERE ip_parentid=? AND ip_platformtype=?",
                          {id, "willhaben.at"}).value().toInt(),
             willhaben);
    QCOMPARE(db.selectCount("SELECT * FROM ip_items_platforms WHERE ip_parentid=? AND ip_platformtype='shpock'", {id}).value(), 0);
    QCOMPARE(m_log->starting("count:"),
             (QStringList{QStringLiteral("count:%1:1").arg(m_folder5), QStringLiteral("count:%1:1").arg(m_folder7)}));
    QCOMPARE(m_log->starting("news:"), QStringList{"news:newshopware:Drill:Der Artikel wurde neu eingelesen"});
}

void TestShopware::pictureAddressesAskedSideBySide()
{
    // The addresses of an article's pictures are asked for side by side, never more at once than
    // the pictures download; each picture keeps its place, and one whose address is refused is
    // left out as before.
    OpenRequests open(400);
    m_shop->media = &open;
    m_shop->refusedMedia << 13;
    QJsonArray images;
    for (int id = 11; id <= 20; ++id)
        images << QJsonObject{{"mediaId", id}, {"path", QStringLiteral("m%1").arg(id)}, {"extension", "png"}, {"main", 0}};
    m_shop->add(1, {{"images", images}});
    prepareInterface();
    QVERIFY(runImport());
    m_shop->media = nullptr;

    QVERIFY2(open.most() >= 2, qPrintable(QString::number(open.most())));
    QVERIFY2(open.most() <= PictureDownloads::kParallel, qPrintable(QString::number(open.most())));
    QStringList stored;
    for (int column = 1; column <= 10; ++column)
        stored << ad("uids_1", ArticleStore::pictureColumn(column));
    QStringList expected;
    for (int id = 11; id <= 20; ++id) {
        if (id != 13)
            expected << QStringLiteral("uids_1_m%1.png").arg(id);
    }
    expected << QString();
    QCOMPARE(stored, expected);
}

void TestShopware::noNewAd_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("stock");
    QTest::addColumn<int>("rule");
    QTest::addColumn<bool>("made");
    QTest::newRow("inactive") << false << 3 << 2 << false;
    QTest::newRow("rule 1 without stock") << true << 0 << 1 << false;
    QTest::newRow("rule 3 without stock") << true << 0 << 3 << false;
    QTest::newRow("rule 2 without stock") << true << 0 << 2 << true;
    QTest::newRow("rule 4 without stock") << true << 0 << 4 << true;
}

void TestShopware::noNewAd()
{
    QFETCH(bool, active);
    QFETCH(int, stock);
    QFETCH(int, rule);
    QFETCH(bool, made);
    prepareInterface({{"extapis_nostockaction", rule}});
    m_shop->add(1, {{"mainDetail", QJsonObject{{"number", "SW1"}, {"inStock", stock}, {"prices", QJsonArray{price(10, "EK")}}}}},
                {{"active", active}, {"mainDetail", QJsonObject{{"inStock", stock}}}});
    QVERIFY(runImport());
    QCOMPARE(!ad("uids_1", "id").isEmpty(), made);
    if (made)
        QCOMPARE(ad("uids_1", "quantity"), QStringLiteral("0"));
}

void TestShopware::badCountAnswerWritesNothing_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("html error page") << 500 << QByteArray("<html><body>Fatal error</body></html>");
    QTest::newRow("html page") << 200 << QByteArray("<html><body>Wartung</body></html>");
    QTest::newRow("no success") << 200 << QByteArray(R"({"success":false,"total":5})");
    // A count that is none tells nothing of the articles, least of all that there are none.
    QTest::newRow("no count") << 200 << QByteArray(R"({"success":true})");
    QTest::newRow("a count that is no number") << 200 << QByteArray(R"({"success":true,"total":"viele"})");
}

void TestShopware::badCountAnswerWritesNothing()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    prepareInterface();
    m_shop->add(1);
    m_env->server.on("GET", "/sw/api/articles", StandInReply::text(body, status));
    const int changes = m_env->db->selectOne("SELECT total_changes()").value().toInt();
    QVERIFY(!runImport());
    QVERIFY(!m_worker->lastError.isEmpty());
    QCOMPARE(m_env->db->selectOne("SELECT total_changes()").value().toInt(), changes);
    QCOMPARE(m_env->db->getOption("uids_catref").valueOr(QString()), QString());
}

void TestShopware::unreadablePageIsSkipped()
{
    prepareInterface();
    for (int id = 1; id <= 120; ++id)
        m_shop->add(id);
    m_shop->pageBody.insert(50, "<html>kaputt");
    runImport();
    Dbfunc &db = *m_env->db;
    QCOMPARE(db.selectCount("SELECT id FROM items WHERE externalid LIKE 'uids!_%' ESCAPE '!'").value(), 70);
    QVERIFY(!ad("uids_50", "id").isEmpty());
    QVERIFY(ad("uids_51", "id").isEmpty());
    QVERIFY(!ad("uids_101", "id").isEmpty());
    // The links of the skipped page's ads are still to be recorded.
    QCOMPARE(db.getOption("uids_catref").valueOr(QString()), QString());
}

void TestShopware::articleOnTwoPagesMakesOneAd()
{
    prepareInterface();
    for (int id = 1; id <= 60; ++id)
        m_shop->add(id);
    m_shop->extraOnPage << 0 << 1;
    QVERIFY(runImport());
    QCOMPARE(m_env->db->selectCount("SELECT id FROM items WHERE externalid='uids_1'").value(), 1);
    QCOMPARE(m_env->db->selectCount("SELECT id FROM items WHERE externalid LIKE 'uids!_%' ESCAPE '!'").value(), 60);
}

void TestShopware::endlessCountEnds_data()
{
    QTest::addColumn<QString>("later");
    QTest::addColumn<int>("pages");
    QTest::addColumn<QString>("told"); // the walk's text when it was cut short, empty when it went through
    const QString empty = QStringLiteral("Die Liste von Shopware wurde nach 2 Seiten abgebrochen: Seite 2 war leer, "
                                         "obwohl die Liste weitere Einträge nennt.");
    // Empty while the count names two thousand million: the articles past it are unread.
    QTest::newRow("empty pages after the articles") << "" << 2 << empty;
    QTest::newRow("the same page again") << "same" << 2 << repeatCutText("Shopware", 2);
    QTest::newRow("the same articles, each time with another stamp") << "stamped" << 2 << repeatCutText("Shopware", 2);
    QTest::newRow("the count reached") << "counted" << 1 << "";
    // Skipped one by one, but a few in a row end the walk as cut short; a page without its data
    // is no empty page, it could not be read.
    const QString failing =
        QStringLiteral("Die Liste von Shopware wurde nach 4 Seiten abgebrochen: 3 Seiten in Folge konnten nicht gelesen werden.");
    QTest::newRow("failing pages, each with another message") << "failing" << 4 << failing;
    QTest::newRow("a page without data") << "bare" << 4 << failing;
}

void TestShopware::endlessCountEnds()
{
    QFETCH(QString, later);
    QFETCH(int, pages);
    QFETCH(QString, told);
    prepareInterface();
    m_env->server.on("GET", "/sw/api/categories",
                     StandInReply::json(json({{"success", true},
                                              {"total", 3},
                                              {"data", QJsonArray{QJsonObject{{"id", 1}, {"parentId", QJsonValue::Null},
                                                                              {"name", "Laden"}},
                                                                  QJsonObject{{"id", 5}, {"parentId", 1}, {"name", "Räder"}},
                                                                  QJsonObject{{"id", 7}, {"parentId", 1}, {"name", "Teile"}}}}})));
    m_shop->add(1);
    m_shop->add(2);
    // The shop counts two thousand million articles and sends two.
    m_shop->total = later == QLatin1String("counted") ? 2 : 2000000000;
    m_shop->endless = true;
    m_shop->later = later == QLatin1String("counted") ? QString() : later;
    runInterfaceSteps(*m_worker, *m_env->db, m_interface);
    // A walk cut short leaves the pass incomplete, and it says so.
    if (told.isEmpty()) {
        QCOMPARE(m_log->starting("news:xfail:"), QStringList());
        QCOMPARE(m_log->starting("news:info:"), QStringList{"news:info:Laden:Abgleich beendet: 2 neu, 0 geändert, 0 beendet"});
    } else {
        QCOMPARE(cutShortUntold(*m_log, "Laden", told, "2 neu, 0 geändert, 0 beendet"), QString());
    }
    QStringList asked;
    for (const RecordedRequest &request : m_env->server.requestsTo("/sw/api/articles")) {
        if (request.query.hasQueryItem("start"))
            asked << request.query.queryItemValue("start");
    }
    QStringList starts;
    for (int page = 0; page < pages; ++page)
        starts << QString::number(page * 50);
    QCOMPARE(asked, starts);
    QCOMPARE(m_env->db->selectCount("SELECT id FROM items WHERE externalid LIKE 'uids!_%' ESCAPE '!'").value(), 2);
    QCOMPARE(m_log->starting("news:newshopware:").size(), 2);
}

// ---- existing ads ----

void TestShopware::changedStampQueuesOnlineAd()
{
    prepareInterface();
    QVERIFY(m_env->db->setOption("uids_catref", "true"));
    m_shop->add(1, {}, {{"changed", "2024-07-01T00:00:00+0200"}});
    const int online = addAd({{"folder", -9}, {"folderactive", 12}, {"ebay_active", 1}, {"marktde_active", 0},
                              {"starttime", "2024-06-02 08:00:00"}});
    const int offline = addAd({{"folder", m_folder5}});
    QVERIFY(m_env->db->insertSqlClean({{"ip_platformtype", "shpock"}, {"ip_parentid", online}, {"ip_account", 1}, {"ip_active", 1}},
                                      "ip_items_platforms") > 0);
    QVERIFY(runImport());
    Dbfunc &db = *m_env->db;
    const auto column = [&db](int id, const QString &name) {
        return db.selectOne(QStringLiteral("SELECT %1 FROM items WHERE id=?").arg(name), {id}).value();
    };
    QCOMPARE(column(online, "folder"), QStringLiteral("-2"));
    QCOMPARE(column(online, "folderold"), QStringLiteral("-9"));
    QVERIFY(column(online, "lasterror").startsWith("WILLSEND"));
    QCOMPARE(column(online, "do_update_ebay"), QStringLiteral("1"));
    QCOMPARE(column(online, "do_update_marktde"), QStringLiteral("0"));
    QCOMPARE(column(online, "price"), QStringLiteral("12"));
    QCOMPARE(column(online, "title"), QStringLiteral("Alt"));
    QCOMPARE(column(online, "external_change"), QStringLiteral("2024-07-01T00:00:00+0200"));
    QCOMPARE(column(online, "shopurl"), m_env->server.url("/sw/search?sSearch=SW1"));
    QCOMPARE(db.selectOne("SELECT ip_do_update FROM ip_items_platforms WHERE ip_parentid=?", {online}).value(),
             QStringLiteral("1"));
    // The offline ad is updated but stays in its folder and keeps its price without the overwrite flag.
    QCOMPARE(column(offline, "folder").toInt(), m_folder5);
    QCOMPARE(column(offline, "price"), QStringLiteral("11"));
    QCOMPARE(m_log->starting("count:"), (QStringList{"count:-2:1", "count:12:-1"}));
    // One details request for both ads.
    QCOMPARE(m_env->server.requestsTo("/sw/api/articles/1").size(), 1);
}

void TestShopware::changedStampUpdatesOfflineAd_data()
{
    QTest::addColumn<QString>("overwrite");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("price");
    QTest::newRow("keeps texts and price") << "0" << "Alt" << 11;
    QTest::newRow("overwrite") << "1" << "Artikel 1" << 12;
}

void TestShopware::changedStampUpdatesOfflineAd()
{
    QFETCH(QString, overwrite);
    QFETCH(QString, title);
    QFETCH(int, price);
    prepareInterface({{"extapis_field4", overwrite}});
    QVERIFY(m_env->db->setOption("uids_catref", "true"));
    m_shop->add(1, {}, {{"changed", "2024-07-01T00:00:00+0200"}});
    const int offline = addAd({{"folder", m_folder5}, {"quantity", 7}});
    QVERIFY(runImport());
    Dbfunc &db = *m_env->db;
    QCOMPARE(db.selectOne("SELECT title FROM items WHERE id=?", {offline}).value(), title);
    QCOMPARE(db.selectOne("SELECT price FROM items WHERE id=?", {offline}).value().toInt(), price);
    QCOMPARE(db.selectOne("SELECT quantity FROM items WHERE id=?", {offline}).value(), QStringLiteral("3"));
    QCOMPARE(db.selectOne("SELECT folder FROM items WHERE id=?", {offline}).value().toInt(), m_folder5);
    QCOMPARE(db.selectCount("SELECT id FROM items").value(), 1);
}

void TestShopware::unreadSideListsKeepTitleAndDescription_data()
{
    QTest::addColumn<bool>("fail");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("desc");
    QTest::newRow("lists read") << false << "Acme Artikel 1" << "Beschreibung\n\nMerkmale\n\n5: rot\n";
    // The title would lose its manufacturer and the description name its properties by ids.
    QTest::newRow("lists failed") << true << "Alt" << "Alte Beschreibung";
}

void TestShopware::unreadSideListsKeepTitleAndDescription()
{
    QFETCH(bool, fail);
    QFETCH(QString, title);
    QFETCH(QString, desc);
    prepareInterface({{"extapis_field4", "1"}, {"extapis_fixtext", "ADDMANUTOFRONT[]"}});
    QVERIFY(m_env->db->setOption("uids_catref", "true"));
    m_shop->sideListsFail = fail;
    m_shop->add(1,
                {{"propertyValues", QJsonArray{QJsonObject{{"optionId", 5}, {"value", "rot"}}}},
                 {"propertyGroup", QJsonObject{{"id", 3}, {"name", "Merkmale"}}}},
                {{"changed", "2024-07-01T00:00:00+0200"}});
    const int offline = addAd({{"folder", m_folder5}, {"desc", "Alte Beschreibung"}});
    QVERIFY(runImport());
    Dbfunc &db = *m_env->db;
    QCOMPARE(db.selectOne("SELECT title FROM items WHERE id=?", {offline}).value(), title);
    QCOMPARE(db.selectOne("SELECT `desc` FROM items WHERE id=?", {offline}).value(), desc);
    // the fields that were read are written all the same
    QCOMPARE(db.selectOne("SELECT price FROM items WHERE id=?", {offline}).value().toInt(), 12);
}

void TestShopware::stockRules_data()
{
    QTest::addColumn<int>("rule");
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("stock");
    QTest::addColumn<int>("folder");
    QTest::addColumn<int>("storedQuantity");
    QTest::addColumn<QString>("call");   // the marketplace call, empty for none
    QTest::addColumn<QString>("endFolder");

    QTest::newRow("rule 1 pauses") << 1 << true << 0 << -9 << 2 << "PauseAd:%1:e1" << "-2";
    QTest::newRow("rule 1 resumes") << 1 << true << 4 << -7 << 0 << "ResumeAd:%1:e1" << "-2";
    QTest::newRow("rule 1 unchanged ad") << 1 << true << 0 << -9 << 0 << "" << "-9";
    QTest::newRow("rule 3 ends, not queued") << 3 << true << 0 << -9 << 0 << "DeleteAd:%1:e1" << "-8";
    QTest::newRow("rule 4 ends an inactive article") << 4 << false << 3 << -7 << 3 << "DeleteAd:%1:e1" << "-8";
    QTest::newRow("rule 4 active article") << 4 << true << 3 << -9 << 3 << "" << "-9";
}

void TestShopware::stockRules()
{
    QFETCH(int, rule);
    QFETCH(bool, active);
    QFETCH(int, stock);
    QFETCH(int, folder);
    QFETCH(int, storedQuantity);
    QFETCH(QString, call);
    QFETCH(QString, endFolder);
    prepareInterface({{"extapis_nostockaction", rule}});
    QVERIFY(m_env->db->setOption("uids_catref", "true"));
    const int ebay = addAccount("eBay Kleinanzeigen");
    // The stamp changes with the pause and the resume rows only.
    const QString stamp = call.startsWith("PauseAd") || call.startsWith("ResumeAd") ? "2024-07-01" : "2024-06-01T10:00:00+0200";
    m_shop->add(1, {{"mainDetail", QJsonObject{{"number", "SW1"}, {"inStock", stock}, {"prices", QJsonArray{price(10, "EK")}}}}},
                {{"active", active}, {"changed", stamp}, {"mainDetail", QJsonObject{{"inStock", stock}}}});
    const int online = addAd({{"folder", folder}, {"quantity", storedQuantity}, {"account", ebay}, {"ebay_active", 1},
                              {"itemid", "e1"}, {"state", folder == -7 ? "PAUSED" : "ACTIVE"}});
    QVERIFY(runImport());
    QCOMPARE(m_clients->calls, call.isEmpty() ? QStringList() : QStringList{call.arg(ebay)});
    QCOMPARE(m_env->db->selectOne("SELECT folder FROM items WHERE id=?", {online}).value(), endFolder);
}

void TestShopware::endLeavesTheStockActionForTheNextPass_data()
{
    QTest::addColumn<int>("rule");
    QTest::addColumn<int>("stock");
    QTest::addColumn<int>("folder");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("endFolder"); // once the action went through

    QTest::newRow("pause") << 1 << 0 << -9 << "PauseAd:%1:e1" << "-2";
    QTest::newRow("resume") << 1 << 4 << -7 << "ResumeAd:%1:e1" << "-2";
    QTest::newRow("end") << 3 << 0 << -9 << "DeleteAd:%1:e1" << "-8";
}

// A stock action the program's end cut short is no refusal: no failure entry, the article
// is not written, and the next pass, which finds its stamp changed still, carries it out.
void TestShopware::endLeavesTheStockActionForTheNextPass()
{
    QFETCH(int, rule);
    QFETCH(int, stock);
    QFETCH(int, folder);
    QFETCH(QString, call);
    QFETCH(QString, endFolder);
    prepareInterface({{"extapis_nostockaction", rule}});
    QVERIFY(m_env->db->setOption("uids_catref", "true"));
    const int ebay = addAccount("eBay Kleinanzeigen");
    m_shop->add(1, {{"mainDetail", QJsonObject{{"number", "SW1"}, {"inStock", stock}, {"prices", QJsonArray{price(10, "EK")}}}}},
                {{"active", true}, {"changed", "2024-07-01"}, {"mainDetail", QJsonObject{{"inStock", stock}}}});
    const int online = addAd({{"folder", folder}, {"account", ebay}, {"ebay_active", 1}, {"itemid", "e1"},
                              {"state", folder == -7 ? "PAUSED" : "ACTIVE"}});
    const auto restore = qScopeGuard([] { QCoreApplication::instance()->setProperty("AppDown", 0); });
    // The end begins while the marketplace is asked; the call comes back cancelled.
    m_clients->answers.insert(call.section(':', 0, 0) + ":e1", false);
    m_clients->duringCall = [] { QCoreApplication::instance()->setProperty("AppDown", 1); };
    runImport();
    QCOMPARE(m_clients->calls, QStringList{call.arg(ebay)});
    QCOMPARE(m_log->starting("news:"), QStringList());
    Dbfunc &db = *m_env->db;
    const auto stored = [&db, online](const char *column) {
        return db.selectOne(QStringLiteral("SELECT %1 FROM items WHERE id=?").arg(column), {online}).value();
    };
    QCOMPARE(stored("external_change") + "|" + stored("quantity") + "|" + stored("folder"),
             "2024-06-01T10:00:00+0200|3|" + QString::number(folder));

    QCoreApplication::instance()->setProperty("AppDown", 0);
    m_clients->answers.clear();
    m_clients->duringCall = nullptr;
    m_clients->calls.clear();
    QVERIFY(runImport());
    QCOMPARE(m_clients->calls, QStringList{call.arg(ebay)});
    QCOMPARE(stored("folder"), endFolder);
}

void TestShopware::ruleFourEndsEveryOnlineAd()
{
    prepareInterface({{"extapis_nostockaction", 4}});
    QVERIFY(m_env->db->setOption("uids_catref", "true"));
    const int ebay = addAccount("eBay Kleinanzeigen");
    m_shop->add(1, {}, {{"active", false}, {"changed", "2024-07-01"}});
    const auto online = [&](int folder, const QString &placement) {
        return addAd({{"folder", folder}, {"account", ebay}, {"ebay_active", 1}, {"itemid", placement},
                      {"state", folder == -7 ? "PAUSED" : "ACTIVE"}});
    };
    const int active = online(-9, "e1");
    const int paused = online(-7, "e2");
    const int offline = addAd({{"folder", m_folder5}});
    QVERIFY(runImport());
    QCOMPARE(m_clients->calls, (QStringList{QStringLiteral("DeleteAd:%1:e1").arg(ebay), QStringLiteral("DeleteAd:%1:e2").arg(ebay)}));
    Dbfunc &db = *m_env->db;
    QCOMPARE(db.selectOne("SELECT folder FROM items WHERE id=?", {active}).value(), QStringLiteral("-8"));
    QCOMPARE(db.selectOne("SELECT folder FROM items WHERE id=?", {paused}).value(), QStringLiteral("-8"));
    // No other ad of the article is updated in that run.
    QCOMPARE(db.selectOne("SELECT external_change FROM items WHERE id=?", {offline}).value(),
             QStringLiteral("2024-06-01T10:00:00+0200"));
}

void TestShopware::categoryLinksOfExistingAds()
{
    prepareInterface();
    m_shop->add(1, {{"categories", QJsonArray{QJsonObject{{"id", 5}}, QJsonObject{{"id", 7}}, QJsonObject{{"id", 9}}}}});
    addAd({{"folder", m_folder5}});
    QVERIFY(runImport());
    Dbfunc &db = *m_env->db;
    QStringList links;
    for (const DbRow &row : db.select("SELECT folder_id FROM itemstofolders WHERE item_id='uids_1' ORDER BY folder_id").value())
        links << row.value("folder_id").toString();
    QCOMPARE(links, (QStringList{"uids_7", "uids_9"}));
    QCOMPARE(m_log->starting("count:"), QStringList{QStringLiteral("count:%1:1").arg(m_folder7)});
    QCOMPARE(db.getOption("uids_catref").valueOr(QString()), QStringLiteral("true"));
    // The second run records no links again.
    QVERIFY(runImport());
    QVERIFY(m_log->starting("count:").isEmpty());
    QCOMPARE(m_env->server.requestsTo("/sw/api/articles/1").size(), 1);
}

void TestShopware::endLeavesArticlesWithCutPictures_data()
{
    QTest::addColumn<QString>("endAt");
    QTest::addColumn<QList<int>>("firstPictures"); // the first article's media
    QTest::newRow("during a download") << "/pics/end.png" << QList<int>{11, 12};
    QTest::newRow("while the pictures are listed") << "/sw/api/media/21" << QList<int>{};
}

void TestShopware::endLeavesArticlesWithCutPictures()
{
    // The program's end comes during the second article's pictures: the first article stands
    // with all its pictures, the second and the third wait for the next pass.
    QFETCH(QString, endAt);
    QFETCH(QList<int>, firstPictures);
    const auto images = [](const QList<int> &media) {
        QJsonArray list;
        for (const int id : media)
            list << QJsonObject{{"mediaId", id}, {"path", QStringLiteral("m%1").arg(id)}, {"extension", "png"},
                                {"main", list.isEmpty() ? 1 : 0}};
        return list;
    };
    m_shop->add(1, {{"images", images(firstPictures)}});
    m_shop->add(2, {{"images", images({21, 22})}});
    m_shop->add(3, {{"images", images({31})}});
    m_shop->mediaPaths.insert(22, "/pics/end.png");
    m_shop->endAt = endAt;
    prepareInterface();
    // The first article's pictures are there from an earlier pass: the end cannot come before them.
    for (const int id : firstPictures) {
        QFile file(m_env->db->getCurrentAdImageDir() + QStringLiteral("uids_1_m%1.png").arg(id));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(pngBytes()) > 0);
    }
    runImport();
    QCoreApplication::instance()->setProperty("AppDown", 0);

    QStringList stored;
    for (int column = 1; column <= 3; ++column)
        stored << ad("uids_1", ArticleStore::pictureColumn(column));
    QStringList expected;
    for (const int id : firstPictures)
        expected << QStringLiteral("uids_1_m%1.png").arg(id);
    while (expected.size() < 3)
        expected << QString();
    QVERIFY(!ad("uids_1", "id").isEmpty());
    QCOMPARE(stored, expected);
    QVERIFY(ad("uids_2", "id").isEmpty());
    QVERIFY(ad("uids_3", "id").isEmpty());
}

void TestShopware::importOnTheServer()
{
    const MySqlTestEnv env = MySqlTestEnv::fromEnvironment();
    MYSQL_REQUIRE_OR_SKIP(env);
    QVERIFY(m_env->useServer(env, QStringLiteral("adv_shopware")));
    Dbfunc &db = *m_env->db;

    const int categories = m_env->addInterface("shopware", "Kategorien", "uidc", {{"extapis_field1", m_env->server.url("/c")}});
    m_env->load(*m_worker, categories);
    m_env->server.on("GET", "/c/api/categories",
                     StandInReply::json(json({{"success", true},
                                              {"total", 2},
                                              {"data", QJsonArray{QJsonObject{{"id", 2}, {"parentId", 1}, {"name", "Sofa's"}},
                                                                  QJsonObject{{"id", 1}, {"parentId", QJsonValue::Null}, {"name", "R"}}}}})));
    QVERIFY(m_worker->GetCategories(db));
    QCOMPARE(m_env->folders("uidc").size(), 2);

    prepareInterface();
    m_shop->add(1, {{"name", "Sofa's"}, {"categories", QJsonArray{QJsonObject{{"id", 5}}, QJsonObject{{"id", 7}}}}});
    m_shop->add(2, {}, {{"changed", "2024-07-01T00:00:00+0200"}});
    const int online = addAd({{"externalid", "uids_2"}, {"folder", -9}, {"ebay_active", 1}});
    QVERIFY(runImport());
    QCOMPARE(ad("uids_1", "title"), QStringLiteral("Sofa's"));
    QCOMPARE(ad("uids_1", "folder").toInt(), m_folder5);
    QCOMPARE(db.selectCount("SELECT item_id FROM itemstofolders WHERE item_id='uids_1'").value(), 1);
    QCOMPARE(db.selectOne("SELECT folder FROM items WHERE id=?", {online}).value(), QStringLiteral("-2"));
    QCOMPARE(db.selectOne("SELECT price FROM items WHERE id=?", {online}).value(), QStringLiteral("12"));
    // Article 2 has only an online ad: it gets a new one beside it.
    QCOMPARE(m_log->news.size(), 2);
}

QTEST_GUILESS_MAIN(TestShopware)
#include "testshopware.moc"
