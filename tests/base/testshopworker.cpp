// The shop worker: its loop and waits, the order of a pass, loading an interface,
// the full re-read, the reports and the readers of shop answers.
#include "compressedbody.h"
#include "craftedpictures.h"
#include "mysqltestenv.h"
#include "shopimport/shopjson.h"
#include "shoptestkit.h"
#include "storage/cryptkeys.h"
#include "storage/simplecrypt.h"
#include "throwawaymariadb.h"
#include "unreadabletable.h"

#include <QStandardPaths>
#include <QTcpServer>
#include <QtTest>

#include <memory>
#include <stdexcept>

class TestShopWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void passRunsKindsInOrderOfNames();
    void fullReReadStampsOnlyThatInterface();
    void fullReReadOnTheServer();
    void unreadableOptionLeavesTheInterfaceAlone_data();
    void unreadableOptionLeavesTheInterfaceAlone();
    void intervalFromOption_data();
    void intervalFromOption();
    void noPassWhere_data();
    void noPassWhere();
    void exceptionEndsThePassWithAReport();
    void oversizedAnswerEndsThePassWithItsLimit();
    void failureEntryFollowsTheServerBack();
    void failedPassNamesItsCause_data();
    void failedPassNamesItsCause();
    void unreachableShopIsToldOncePerSpell_data();
    void unreachableShopIsToldOncePerSpell();
    void finishedPassSaysWhatItDid();
    void passTellsTheRefusedPictures();
    void shopPictureOverTheLimitIsRefused();
    void shopwareAddress_data();
    void shopwareAddress();
    void loadingDeciphersWhatIsStoredScrambled();
    void jtlConnectionString_data();
    void jtlConnectionString();
    void reportsKeepQuotes();
    void jsonReaders_data();
    void jsonReaders();
    void xmlErrors_data();
    void xmlErrors();
    void orderByIntegerMember_data();
    void orderByIntegerMember();

private:
    void checkFullReRead();

    void serveLampWithPictures(const QList<CraftedPictures::Served> &pictures);

    std::unique_ptr<TemplateDatabase> m_template;
    std::unique_ptr<ShopTestEnvironment> m_env;
};

void TestShopWorker::initTestCase()
{
    qRegisterMetaType<NewsItem>();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
}

void TestShopWorker::init()
{
    m_env = std::make_unique<ShopTestEnvironment>(*m_template);
    QVERIFY(m_env->ok);
    // Every shop answers with an empty list.
    m_env->server.setFallback([](const RecordedRequest &) { return StandInReply::json("[]"); });
}

void TestShopWorker::cleanup()
{
    m_env.reset();
}

void TestShopWorker::passRunsKindsInOrderOfNames()
{
    Dbfunc &db = *m_env->db;
    m_env->addInterface("woocommerce", "b", "uidb", {{"extapis_field1", m_env->server.url("/b")}});
    m_env->addInterface("woocommerce", "A", "uida", {{"extapis_field1", m_env->server.url("/a")}});
    m_env->addInterface("woocommerce", "C", "uidc", {{"extapis_field1", m_env->server.url("/c")}, {"extapis_active", 0}});
    QVERIFY(db.setOption(QStringLiteral("syncfull"), QStringLiteral("1")));

    Shopware worker;
    ShopSignalLog log(worker);
    runOnePass(worker);

    const QStringList shown = log.lines.filter(QRegularExpression("^(sync|folder|api)"));
    QCOMPARE(shown.size(), 5);
    QCOMPARE(shown.at(0), QStringLiteral("sync:1"));
    QCOMPARE(shown.at(1), QStringLiteral("folder"));
    QVERIFY2(shown.at(2).contains(":uida_0:A:woocommerce"), qPrintable(shown.at(2)));
    QVERIFY2(shown.at(3).contains(":uidb_0:b:woocommerce"), qPrintable(shown.at(3)));
    QCOMPARE(shown.at(4), QStringLiteral("sync:0"));
    QStringList shops;
    for (const RecordedRequest &request : m_env->server.requests())
        shops << request.path.section(QLatin1Char('/'), 1, 1);
    // Categories, then articles, of one interface before the next.
    QCOMPARE(shops, (QStringList{"a", "a", "b", "b"}));
    QCOMPARE(log.starting("news:"), (QStringList{"news:info:A:Abgleich beendet: 0 neu, 0 geändert, 0 beendet",
                                                 "news:info:b:Abgleich beendet: 0 neu, 0 geändert, 0 beendet"}));
    QCOMPARE(db.getOption(QStringLiteral("syncfull")).valueOr(QStringLiteral("empty")), QStringLiteral("empty"));
}

void TestShopWorker::checkFullReRead()
{
    Dbfunc &db = *m_env->db;
    m_env->addInterface("woocommerce", "A", "uida", {{"extapis_field1", m_env->server.url("/a")}});
    QList<int> ads;
    for (const char *external : {"uida_1", "uida_2", "uidab_1", "uidb_1"})
        ads << db.insertSqlClean({{"title", "Rad"}, {"externalid", external}, {"external_change", "2024-05-01 10:00:00"}},
                                 QStringLiteral("items"));
    QVERIFY(db.setOption(QStringLiteral("syncfull"), QStringLiteral("1")));

    Shopware worker;
    runOnePass(worker);

    QStringList stamps;
    for (const int ad : ads)
        stamps << db.selectOne(QStringLiteral("SELECT external_change FROM items WHERE id=?"), {ad}).value();
    QCOMPARE(stamps, (QStringList{"2001-01-01 00:00:00", "2001-01-01 00:00:00", "2024-05-01 10:00:00",
                                  "2024-05-01 10:00:00"}));
    QCOMPARE(db.select(QStringLiteral("SELECT optionvalue FROM options WHERE optionname='syncfull'")).value()
                 .value(0)
                 .value(QStringLiteral("optionvalue"))
                 .toString(),
             QString());

    // Any other value has no effect.
    QVERIFY(db.executeSQL(QStringLiteral("UPDATE items SET external_change='2024-05-01 10:00:00'")));
    QVERIFY(db.setOption(QStringLiteral("syncfull"), QStringLiteral("2")));
    runOnePass(worker);
    QCOMPARE(db.selectCount(QStringLiteral("SELECT id FROM items WHERE external_change LIKE '2001%'")).value(), 0);
}

void TestShopWorker::unreadableOptionLeavesTheInterfaceAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("told");
    QTest::newRow("full re-read, WooCommerce") << "woocommerce" << "syncfull" << QString() << 1;
    QTest::newRow("full re-read, bridge") << "individual" << "syncfull" << QString() << 1;
    QTest::newRow("category reset, bridge") << "individual" << "catreset" << QString() << 1;
    // Read as none, the interfaces would count as done and the full re-read asked for as made.
    QTest::newRow("the interfaces") << "individual" << QString() << "extapis" << 0;
}

// What the pass acts on can't be read: the interface is left as it is for this pass, and what
// the seller asked for waits for the next one.
void TestShopWorker::unreadableOptionLeavesTheInterfaceAlone()
{
    QFETCH(QString, kind);
    QFETCH(QString, option);
    QFETCH(QString, table);
    QFETCH(int, told);
    Dbfunc &db = *m_env->db;
    m_env->addInterface(kind, "A", "uida",
                        {{"extapis_field1", m_env->server.url("/a")},
                         {"extapis_field2", "anna"},
                         {"extapis_field3", SimpleCrypt(CryptKeys::shopKey()).encryptToString("geheim")}});
    m_env->addFolder(QStringLiteral("Räder"), QStringLiteral("uida_1"), -33, QStringLiteral("individual"));
    const int ad = db.insertSqlClean({{"title", "Rad"}, {"externalid", "uida_1"}, {"external_change", "2024-05-01 10:00:00"}},
                                     QStringLiteral("items"));
    QVERIFY(db.setOption(QStringLiteral("syncfull"), QStringLiteral("1")));
    QVERIFY(db.setOption(QStringLiteral("catreset"), QStringLiteral("1")));
    {
        UnreadableRead unreadable(db.database(), option, table);
        Shopware worker;
        ShopSignalLog log(worker);
        runOnePass(worker);
        QCOMPARE(m_env->server.requests().size(), 0);
        QCOMPARE(log.starting("news:xfail:").size(), told);
        QCOMPARE(log.starting("remove:").size(), 0);
    }
    QCOMPARE(db.selectOne(QStringLiteral("SELECT external_change FROM items WHERE id=?"), {ad}).value(),
             QStringLiteral("2024-05-01 10:00:00"));
    QCOMPARE(m_env->folders(QStringLiteral("uida")).size(), 1);
    QCOMPARE(db.getOption(QStringLiteral("syncfull")).valueOr(QString()), QStringLiteral("1"));
    QCOMPARE(db.getOption(QStringLiteral("catreset")).valueOr(QString()), QStringLiteral("1"));
}

void TestShopWorker::fullReReadStampsOnlyThatInterface()
{
    checkFullReRead();
}

void TestShopWorker::fullReReadOnTheServer()
{
    const MySqlTestEnv env = MySqlTestEnv::fromEnvironment();
    MYSQL_REQUIRE_OR_SKIP(env);
    QVERIFY(m_env->useServer(env, QStringLiteral("adv_shopworker")));
    checkFullReRead();
}

void TestShopWorker::intervalFromOption_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("seconds");
    QTest::newRow("below the least") << QVariant("5") << 15 * 60;
    QTest::newRow("empty") << QVariant("") << 15 * 60;
    QTest::newRow("no number") << QVariant("x") << 15 * 60;
    QTest::newRow("30") << QVariant("30") << 30 * 60;
    QTest::newRow("120") << QVariant("120") << 120 * 60;
    QTest::newRow("missing") << QVariant() << 60 * 60;
}

void TestShopWorker::intervalFromOption()
{
    QFETCH(QVariant, stored);
    QFETCH(int, seconds);
    if (stored.isValid())
        QVERIFY(m_env->db->executeSQL(QStringLiteral("INSERT INTO options (optionname, optionvalue) VALUES "
                                                     "('ExtSyncMin', ?)"),
                                      {stored.toString()}));
    Shopware worker;
    const QStringList waits = runOnePass(worker);
    QCOMPARE(waits, (QStringList{QStringLiteral("%1:180").arg(int(Shopware::Wait::First)),
                                 QStringLiteral("%1:%2").arg(int(Shopware::Wait::AfterPass)).arg(seconds)}));
}

void TestShopWorker::noPassWhere_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("wait");
    QTest::newRow("viewer workstation") << QByteArray("mysqlsyncworkstation") << QVariant(false)
                                        << int(Shopware::Wait::Viewer);
    QTest::newRow("data transfer") << QByteArray("datatransfer") << QVariant(1) << int(Shopware::Wait::DataTransfer);
}

void TestShopWorker::noPassWhere()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    QFETCH(int, wait);
    m_env->addInterface("woocommerce", "A", "uida", {{"extapis_field1", m_env->server.url("/a")}});
    QCoreApplication::instance()->setProperty(property.constData(), value);
    Shopware worker;
    ShopSignalLog log(worker);
    const QStringList waits = runOnePass(worker);
    QCoreApplication::instance()->setProperty(property.constData(), QVariant());
    QCOMPARE(waits.value(1), QStringLiteral("%1:%2").arg(wait).arg(wait == int(Shopware::Wait::Viewer) ? 64 : 10));
    QVERIFY(log.lines.isEmpty());
    QCOMPARE(m_env->server.requestCount(), 0);
}

void TestShopWorker::exceptionEndsThePassWithAReport()
{
    Shopware worker;
    ShopSignalLog log(worker);
    int afterPass = 0;
    Shopware::setWaitFunction([&afterPass](Shopware::Wait kind, int, bool &shutdown, bool &) {
        if (kind != Shopware::Wait::AfterPass)
            return;
        if (++afterPass == 1)
            throw std::runtime_error("broken");
        shutdown = true;
    });
    worker.ExecuteAll();
    QCOMPARE(afterPass, 2);
    QCOMPARE(log.lines, (QStringList{"sync:1", "sync:0", "sync:0",
                                     "news:xfail::Unbekannter Fehler beim synchronisieren"}));
}

// A small gzip answer that would inflate to a gigabyte: the pass fails and says why.
void TestShopWorker::oversizedAnswerEndsThePassWithItsLimit()
{
    m_env->addInterface("woocommerce", "Laden", "uida", {{"extapis_field1", m_env->server.url("/a")}});
    const StandInReply bomb =
        StandInReply::json(gzipOfZeros(qint64(1024) * 1024 * 1024)).withHeader("Content-Encoding", "gzip");
    m_env->server.setFallback([bomb](const RecordedRequest &) { return bomb; });
    Shopware worker;
    ShopSignalLog log(worker);
    runOnePass(worker);
    const QStringList failures = log.starting("news:xfail:");
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures.first().contains(QStringLiteral("größer als 32 MB")), qPrintable(failures.first()));
}

// The database server goes away in the middle of a WooCommerce pass: the interface's failure
// entry can't be written then, and is written once the server is back, while the worker waits.
void TestShopWorker::failureEntryFollowsTheServerBack()
{
    if (!ThrowawayMariaDb::available())
        QSKIP("MariaDB server programs not installed");
    ThrowawayMariaDb server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    QVERIFY(m_env->useServer(server.env(), QStringLiteral("adv_shop_outage")));
    m_env->addInterface("woocommerce", "A", "uida",
                        {{"extapis_field1", m_env->server.url("/a")}, {"extapis_field4", "v3"}});
    // The same page twice ends the list.
    m_env->server.on("GET", "/a/wp-json/wc/v3/products",
                     StandInReply::json(jsonList({QJsonObject{{"id", 1}, {"name", "Rad"}, {"status", "publish"},
                                                              {"price", "19.90"}, {"manage_stock", false}}})));

    Shopware worker;
    ShopSignalLog log(worker);
    // The server stops once the articles are read, before any of them is written.
    QObject::connect(&worker, &Shopware::getStatus, [&server](const QString &text) {
        if (text.startsWith(QStringLiteral("Lese Artikel")) && server.isRunning())
            server.stop();
    });
    int toldDuringOutage = -1;
    Shopware::setWaitFunction([&](Shopware::Wait kind, int, bool &shutdown, bool &) {
        if (kind != Shopware::Wait::AfterPass)
            return;
        shutdown = true;
        toldDuringOutage = log.starting(QStringLiteral("news:xfail")).size();
        QVERIFY2(server.start(), qPrintable(server.error()));
        // Another connection finds the server back; the worker writes its entry in its wait.
        QTRY_VERIFY_WITH_TIMEOUT(polledRows(m_env->db->select(QStringLiteral("SELECT id FROM extapis"))) > 0,
                                 3 * Dbfunc::kReopenPauseMs);
        QTRY_COMPARE_WITH_TIMEOUT(log.starting(QStringLiteral("news:xfail")).size(), 1, 3 * Dbfunc::kReopenPauseMs);
    });
    worker.ExecuteAll();

    QCOMPARE(toldDuringOutage, 0);
    const QStringList told = log.starting(QStringLiteral("news:xfail"));
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().startsWith(QStringLiteral("news:xfail:A:")), qPrintable(told.first()));
    QCOMPARE(m_env->db->selectCount(QStringLiteral("SELECT id FROM itemshistory WHERE infotype='xfail' AND "
                                                   "title='A'")).value(),
             1);
    QCOMPARE(m_env->db->selectCount(QStringLiteral("SELECT id FROM items WHERE externalid='uida_1'")).value(), 0);
}

void TestShopWorker::failedPassNamesItsCause_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("shop"); // revoked, closed, stalled or untrusted
    QTest::addColumn<QStringList>("told"); // parts of the failure entry

    const QStringList revoked{"HTTP-Status 401", "Consumer secret is invalid."};
    for (const char *kind : {"woocommerce", "individual", "plentymarkets", "magento", "shopware", "afterbuy"})
        QTest::addRow("%s, key revoked", kind) << kind << "revoked" << revoked;
    // Magento and Shopware ask the shop their own way.
    for (const char *kind : {"woocommerce", "magento", "shopware"}) {
        QTest::addRow("%s, port closed", kind) << kind << "closed" << QStringList{"Verbindung wurde abgelehnt"};
        QTest::addRow("%s, no answer", kind) << kind << "stalled" << QStringList{"Zeitüberschreitung"};
        QTest::addRow("%s, certificate not trusted", kind)
            << kind << "untrusted" << QStringList{"Zertifikat", "selbst ausgestellt", "vertrauenswürdig"};
    }
}

// A pass that fails says why in German, names the shop's own message, and ends its bar.
void TestShopWorker::failedPassNamesItsCause()
{
    QFETCH(QString, kind);
    QFETCH(QString, shop);
    QFETCH(QStringList, told);

    std::unique_ptr<StandInServer> untrusted;
    QString address = m_env->server.url("/a");
    if (shop == QLatin1String("revoked")) {
        m_env->server.setFallback([](const RecordedRequest &) {
            return StandInReply::json(R"({"code":"woocommerce_rest_authentication_error",)"
                                      R"("message":"Consumer secret is invalid.","data":{"status":401}})",
                                      401);
        });
    } else if (shop == QLatin1String("stalled")) {
        m_env->server.setFallback([](const RecordedRequest &) { return StandInReply::stalled(); });
    } else if (shop == QLatin1String("closed")) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        address = QStringLiteral("http://127.0.0.1:%1/a").arg(closed.serverPort());
    } else {
        untrusted = std::make_unique<StandInServer>(StandInServer::Transport::UntrustedTls);
        untrusted->setFallback([](const RecordedRequest &) { return StandInReply::json("[]"); });
        address = untrusted->url("/a");
    }
    m_env->addInterface(kind, "Laden", "uida",
                        {{"extapis_field1", address},
                         {"extapis_field2", "api"},
                         {"extapis_field3", SimpleCrypt(CryptKeys::shopKey()).encryptToString("cs")},
                         {"extapis_field4", "v3"},
                         {"extapis_field6", "5"}});

    Shopware worker;
    ShopSignalLog log(worker);
    runOnePass(worker);

    const QStringList failures = log.starting("news:xfail:");
    QCOMPARE(failures.size(), 1);
    for (const QString &part : told)
        QVERIFY2(failures.first().contains(part), qPrintable(failures.first()));
    QVERIFY2(!failures.first().contains(QStringLiteral("JSON")), qPrintable(failures.first()));
    QVERIFY(log.starting("news:info:").isEmpty());
    if (untrusted)
        QCOMPARE(untrusted->requestCount(), 0);
    // The bar ends with the pass.
    QVERIFY(!log.bars.isEmpty());
    QCOMPARE(log.bars.last().first, 0);
    QCOMPARE(log.starting("status:").last(), QStringLiteral("status:Laden: Abgleich fehlgeschlagen"));
}

void TestShopWorker::unreachableShopIsToldOncePerSpell_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind : {"woocommerce", "magento", "shopware"})
        QTest::newRow(kind) << kind;
}

// A shop nobody answers for a while: its failure is told at the first pass, not at every
// pass of the spell; once the shop answered, the next spell is told again.
void TestShopWorker::unreachableShopIsToldOncePerSpell()
{
    QFETCH(QString, kind);
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString away = QStringLiteral("http://127.0.0.1:%1/a").arg(closed.serverPort());
    closed.close();
    const int id = m_env->addInterface(kind, "Laden", "uida",
                                       {{"extapis_field1", away},
                                        {"extapis_field2", "api"},
                                        {"extapis_field3", SimpleCrypt(CryptKeys::shopKey()).encryptToString("cs")},
                                        {"extapis_field4", "v3"},
                                        {"extapis_field6", "5"}});
    // Passes 1 to 3 find no shop, pass 4 an answer, passes 5 and 6 no shop again.
    const auto placeShop = [&](const QString &address) {
        QVERIFY(m_env->db->executeSQL(QStringLiteral("UPDATE extapis SET extapis_field1=? WHERE id=?"), {address, id}));
    };
    Shopware worker;
    ShopSignalLog log(worker);
    int passes = 0;
    QList<int> toldAfterPass;
    Shopware::setWaitFunction([&](Shopware::Wait kind, int, bool &shutdown, bool &) {
        if (kind != Shopware::Wait::AfterPass)
            return;
        toldAfterPass << log.starting(QStringLiteral("news:xfail:Laden:")).filter(QStringLiteral("abgelehnt")).size();
        ++passes;
        placeShop(passes == 3 ? m_env->server.url("/a") : away);
        shutdown = passes == 6;
    });
    worker.ExecuteAll();

    QCOMPARE(toldAfterPass, (QList<int>{1, 1, 1, 1, 2, 2}));
    QVERIFY(m_env->server.requestCount() > 0);
}

// A finished pass says what it did, its counts stay within their totals, and the bar ends.
void TestShopWorker::finishedPassSaysWhatItDid()
{
    Dbfunc &db = *m_env->db;
    // Out of stock ends the ads.
    m_env->addInterface("woocommerce", "Laden", "uida",
                        {{"extapis_field1", m_env->server.url("/a")}, {"extapis_field4", "v3"},
                         {"extapis_nostockaction", 2}});
    const auto product = [](int id, const char *changed, int stock = 1) {
        return QJsonObject{{"id", id},           {"name", QStringLiteral("Rad %1").arg(id)},
                           {"status", "publish"}, {"price", "19.90"},
                           {"manage_stock", true}, {"stock_quantity", stock}, {"date_modified", changed},
                           {"categories", QJsonArray{QJsonObject{{"id", 12}}}}};
    };
    m_env->server.on("GET", "/a/wp-json/wc/v3/products/categories",
                     StandInReply::json(jsonList({QJsonObject{{"id", 12}, {"name", "Räder"}, {"parent", 0}}})));
    const QString products = QStringLiteral("/a/wp-json/wc/v3/products");
    // The shop says one page, then sends a second: the count goes past what it said.
    m_env->server.enqueue("GET", products,
                          StandInReply::json(jsonList({product(1, "2024-05-01T10:00:00")})).withHeader("X-WP-TotalPages", "1"));
    m_env->server.enqueue("GET", products,
                          StandInReply::json(jsonList({product(2, "2024-05-01T10:00:00")})).withHeader("X-WP-TotalPages", "1"));
    m_env->server.enqueue("GET", products, StandInReply::json("[]"));

    FakeClients *clients = nullptr;
    const std::unique_ptr<Shopware> worker = makeShopWorker(clients);
    ShopSignalLog log(*worker);
    runOnePass(*worker);
    QCOMPARE(log.starting("news:xfail"), QStringList());
    QCOMPARE(log.starting("news:info:"), QStringList{"news:info:Laden:Abgleich beendet: 2 neu, 0 geändert, 0 beendet"});
    QCOMPARE(log.starting("status:").last(), QStringLiteral("status:Laden: Abgleich beendet: 2 neu, 0 geändert, 0 beendet"));
    for (const auto &bar : qAsConst(log.bars))
        QVERIFY2(bar.first <= bar.second, qPrintable(QStringLiteral("%1/%2").arg(bar.first).arg(bar.second)));
    QCOMPARE(log.bars.last().first, 0);

    // Again: one changed and sold out, its online ad ended; one as it was; one new.
    const int account = db.insertSqlClean({{"accountname", "e"}, {"platform", "eBay Kleinanzeigen"}, {"username", "e"},
                                           {"password", ""}, {"active", 1}},
                                          "accounts");
    QVERIFY(db.insertSqlClean({{"title", "Rad 1"}, {"externalid", "uida_1"}, {"folder", -9},
                               {"parentad", m_env->adValue("uida_1", "id").toInt()}, {"price", 20}, {"quantity", 1},
                               {"account", account}, {"ebay_active", 1}, {"itemid", "e1"}, {"state", "ACTIVE"},
                               {"external_change", "2024-05-01T10:00:00"}},
                              "items") > 0);
    m_env->server.enqueue("GET", products,
                          StandInReply::json(jsonList({product(1, "2024-06-01T10:00:00", 0), product(2, "2024-05-01T10:00:00"),
                                                       product(3, "2024-05-01T10:00:00")})));
    m_env->server.enqueue("GET", products, StandInReply::json("[]"));
    log.lines.clear();
    runOnePass(*worker);
    QCOMPARE(clients->calls, QStringList{QStringLiteral("DeleteAd:%1:e1").arg(account)});
    QCOMPARE(log.starting("news:info:Laden"), QStringList{"news:info:Laden:Abgleich beendet: 1 neu, 1 geändert, 1 beendet"});
}

// A picture larger than 20 MB is refused with its reason like an unfit one rather than failing
// without a word.
// A WooCommerce interface whose one article, "Lampe", has these pictures in this order.
void TestShopWorker::serveLampWithPictures(const QList<CraftedPictures::Served> &pictures)
{
    m_env->addInterface("woocommerce", "Laden", "uidp", {{"extapis_field1", m_env->server.url("/p")}, {"extapis_field4", "v3"}});
    m_env->server.on("GET", "/p/wp-json/wc/v3/products/categories", StandInReply::json("[]"));
    QJsonArray images;
    for (const CraftedPictures::Served &picture : pictures) {
        m_env->server.on("GET", "/pics/" + picture.name, StandInReply::text(picture.bytes));
        images << QJsonObject{{"src", m_env->server.url("/pics/" + picture.name)}};
    }
    const QJsonObject product{{"id", 7}, {"name", "Lampe"}, {"status", "publish"}, {"price", "9.90"},
                              {"date_modified", "2024-05-01T10:00:00"}, {"images", images}};
    m_env->server.enqueue("GET", "/p/wp-json/wc/v3/products", StandInReply::json(jsonList({product})));
    m_env->server.enqueue("GET", "/p/wp-json/wc/v3/products", StandInReply::json("[]"));
}

void TestShopWorker::shopPictureOverTheLimitIsRefused()
{
    serveLampWithPictures({{"large.jpg", QByteArray(21 * 1024 * 1024, '\xFF')},
                           {"vector.jpg", CraftedPictures::svgNaming("/etc/hostname")},
                           {"photo.jpg", CraftedPictures::noisyJpeg(64, 48)}});
    FakeClients *clients = nullptr;
    const std::unique_ptr<Shopware> worker = makeShopWorker(clients);
    ShopSignalLog log(*worker);
    runOnePass(*worker);
    QCOMPARE(m_env->adValue("uidp_7", "image2"), QString());
    QVERIFY(!m_env->adValue("uidp_7", "image").isEmpty());
    const QStringList warnings = log.starting("news:warning:");
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains("2 Bilder nicht übernommen: ")
                 && warnings.first().contains("large.jpg: Das Bild ist größer als 20 MB")
                 && warnings.first().contains("vector.jpg: Die Datei ist kein Bild"),
             qPrintable(warnings.first()));
}

void TestShopWorker::passTellsTheRefusedPictures()
{
    // The pictures an interface's pass refused are told once at its end, in German, with the
    // reasons of the first ones; the articles keep the real pictures.
    serveLampWithPictures(CraftedPictures::unfitAmongFit());
    FakeClients *clients = nullptr;
    const std::unique_ptr<Shopware> worker = makeShopWorker(clients);
    ShopSignalLog log(*worker);
    runOnePass(*worker);

    QCOMPARE(m_env->adValue("uidp_7", "image3"), QString());
    QVERIFY(m_env->adValue("uidp_7", "image2").endsWith(".png"));
    const QStringList warnings = log.starting("news:warning:");
    QCOMPARE(warnings.size(), 1);
    // The downloads run side by side: which three are named depends on which answer came first.
    const QString text = warnings.first().section(':', 3);
    const QString told = QStringLiteral("4 Bilder nicht übernommen: ");
    QVERIFY2(text.startsWith(told) && text.endsWith("; …"), qPrintable(text));
    for (const QString &named : text.mid(told.size()).chopped(3).split("; ")) {
        QVERIFY2(CraftedPictures::unfitAmongFitText().contains(named)
                     || named == QString("screen.gif: Das Bild ist mit 16000 × 16000 Pixeln zu groß"),
                 qPrintable(named));
    }
    QCOMPARE(warnings.first().section(':', 0, 2), QStringLiteral("news:warning:Laden"));
    QCOMPARE(log.starting("news:info:Laden"), QStringList{"news:info:Laden:Abgleich beendet: 1 neu, 0 geändert, 0 beendet"});

    // A pass that refuses nothing tells nothing.
    log.lines.clear();
    m_env->server.enqueue("GET", "/p/wp-json/wc/v3/products", StandInReply::json("[]"));
    runOnePass(*worker);
    QCOMPARE(log.starting("news:warning:"), QStringList());
}

void TestShopWorker::shopwareAddress_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("expected");
    QTest::newRow("5, trailing slash") << "https://shop.de/" << "5" << "https://shop.de/api";
    QTest::newRow("5, ends in API") << "https://shop.de/API" << "5" << "https://shop.de/API";
    QTest::newRow("5, ends in store-api") << "https://shop.de/store-api" << "5" << "https://shop.de/store-api/api";
    QTest::newRow("6") << "https://shop.de" << "6" << "https://shop.de/store-api";
    QTest::newRow("6, ends in api") << "https://shop.de/api" << "6" << "https://shop.de/api/store-api";
    QTest::newRow("6, ends in Store-API") << "https://shop.de/Store-API/" << "6" << "https://shop.de/Store-API";
    QTest::newRow("6, nine characters") << "https://s" << "6" << "https://s";
    QTest::newRow("5, nine characters") << "https://s" << "5" << "https://s/api";
    QTest::newRow("three characters after the slash") << "abc/" << "5" << "abc";
    QTest::newRow("empty") << "" << "5" << "";
}

void TestShopWorker::shopwareAddress()
{
    QFETCH(QString, url);
    QFETCH(QString, version);
    QFETCH(QString, expected);
    QCOMPARE(Shopware::normalisedShopwareUrl(url, version), expected);
    // As the loop loads it.
    const int id = m_env->addInterface("shopware", "S", "uids", {{"extapis_field1", url}, {"extapis_field6", version}});
    Shopware worker;
    m_env->load(worker, id);
    QCOMPARE(worker.shopUrl, expected);
}

void TestShopWorker::loadingDeciphersWhatIsStoredScrambled()
{
    SimpleCrypt shop(CryptKeys::shopKey());
    SimpleCrypt settings(CryptKeys::settingsKey());
    Shopware worker;

    // Stored scrambled by the set-up dialogs, or plain by an earlier version.
    m_env->load(worker, m_env->addInterface("woocommerce", "W", "uidw", {{"extapis_field3", shop.encryptToString("cs_1+")}}));
    QCOMPARE(worker.apiSecret, QStringLiteral("cs_1+"));
    m_env->load(worker, m_env->addInterface("woocommerce", "W2", "uidw2", {{"extapis_field3", "cs_plain"}}));
    QCOMPARE(worker.apiSecret, QStringLiteral("cs_plain"));

    m_env->load(worker, m_env->addInterface("plentymarkets", "P", "uidp",
                                            {{"extapis_field3", shop.encryptToString("anna|||geheim")},
                                             {"extapis_field4", "token-plain"},
                                             {"extapis_field11", "a=1,b"},
                                             {"extapis_field12", ""}}));
    QCOMPARE(worker.plentyLogin, QStringLiteral("anna|||geheim"));
    QCOMPARE(worker.apiToken, QStringLiteral("token-plain"));
    QCOMPARE(worker.markerList1, QStringLiteral("a1,b"));
    QCOMPARE(worker.plentyId, 0);
    QCOMPARE(worker.noStockAction, -10);
    QCOMPARE(worker.priceSource, -10);

    // Magento and Afterbuy keep the rule of their keys: what does not decipher is empty.
    m_env->load(worker, m_env->addInterface("magento", "M", "uidm", {{"extapis_field3", shop.encryptToString("mt")},
                                                                     {"extapis_nostockaction", -9}}));
    QCOMPARE(worker.apiToken, QStringLiteral("mt"));
    QCOMPARE(worker.lastRefresh, QStringLiteral("1990-01-01"));
    QCOMPARE(worker.noStockAction, -9);
    m_env->load(worker, m_env->addInterface("afterbuy", "AB", "uidab",
                                            {{"extapis_field2", settings.encryptToString(" pp ")},
                                             {"extapis_field4", "plain"}}));
    QCOMPARE(worker.apiVersion, QStringLiteral(" pp "));
    QCOMPARE(worker.apiSecret, QString());
    // A kind that does not name a member leaves it as it was.
    QCOMPARE(worker.lastRefresh, QStringLiteral("1990-01-01"));
}

void TestShopWorker::jtlConnectionString_data()
{
    QTest::addColumn<QVariantMap>("row");
    QTest::addColumn<QString>("expected");
    QTest::newRow("manual, blanks around") << QVariantMap{{"extapis_field7", "  DSN=Wawi  "}, {"extapis_field6", "1"}}
                                           << "DSN=Wawi";
    QTest::newRow("login, empty port")
        << QVariantMap{{"extapis_field1", "srv\\JTL"}, {"extapis_field3", "eazy"}, {"extapis_field4", "sa"},
                       {"extapis_field5", SimpleCrypt(CryptKeys::shopKey()).encryptToString("p;w")},
                       {"extapis_field6", "1"}, {"extapis_field2", ""}}
        << "DRIVER={SQL Server};SERVER=srv\\JTL;DATABASE=eazy;Uid=sa;Pwd={p;w};Port=0";
    QTest::newRow("trusted") << QVariantMap{{"extapis_field1", "srv"}, {"extapis_field3", "eazy"},
                                            {"extapis_field2", "1433"}}
                             << "DRIVER={SQL Server};SERVER=srv;DATABASE=eazy;Trusted_Connection=True;Port=1433";
}

void TestShopWorker::jtlConnectionString()
{
    QFETCH(QVariantMap, row);
    QFETCH(QString, expected);
    DbRow values;
    for (auto it = row.cbegin(); it != row.cend(); ++it)
        values.insert(it.key(), it.value());
    QCOMPARE(Shopware::jtlConnectionString(values), expected);
}

void TestShopWorker::reportsKeepQuotes()
{
    Dbfunc &db = *m_env->db;
    Shopware worker;
    ShopSignalLog log(worker);
    worker.name = QStringLiteral("Peter's Laden");
    worker.sendErrorAsEmit(QStringLiteral("Can't read"), &db);
    worker.addFullNews(&db, QStringLiteral("pause"), QStringLiteral("O'Neil"), QStringLiteral("Text 'x'"),
                       QStringLiteral("42"));

    const DbRows rows = db.select(QStringLiteral("SELECT * FROM itemshistory ORDER BY id")).value();
    QCOMPARE(rows.size(), 2);
    const auto entry = [](const DbRow &row) {
        QStringList values;
        for (const char *column : {"price", "pricetype", "textinfo", "title", "platform", "infotype", "itemid"})
            values << row.value(QLatin1String(column)).toString();
        return values.join(QLatin1Char('|'));
    };
    QCOMPARE(entry(rows.at(0)), QStringLiteral("0|0|Can't read|Peter's Laden||xfail|0"));
    QCOMPARE(entry(rows.at(1)), QStringLiteral("0|0|Text 'x'|O'Neil|42|pause|"));
    QVERIFY(QDateTime::fromString(rows.at(0).value("indate").toString(), "yyyy-MM-dd HH:mm:ss").isValid());
    QCOMPARE(log.lines, (QStringList{"news:xfail:Peter's Laden:Can't read", "news:pause:O'Neil:Text 'x'"}));
    QCOMPARE(log.news.at(1).id, rows.at(1).value("id").toInt());
}

void TestShopWorker::jsonReaders_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("asObject");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("error"); // a start of lastError; "" for none

    QTest::newRow("object") << R"({"a":1,"b":2})" << true << 2 << "";
    QTest::newRow("array read as object") << "[1,2]" << true << 0 << "Die Rückgabe ist kein gültiges Objekt";
    QTest::newRow("lone value as object") << "\"x\"" << true << 0 << "Die Rückgabe ist kein gültiges Objekt";
    QTest::newRow("empty text") << "" << true << 0 << "Die Rückgabe konnte nicht gelesen werden: ";
    QTest::newRow("html page") << "<html>502</html>" << false << 0 << "Die Rückgabe konnte nicht gelesen werden: ";
    QTest::newRow("array") << "[1,2,3]" << false << 3 << "";
    QTest::newRow("empty array") << "[]" << false << 0 << "";
    QTest::newRow("empty object read as array") << "{}" << false << 0 << "Die Rückgabe ist kein gültiges Array";
}

void TestShopWorker::jsonReaders()
{
    QFETCH(QString, text);
    QFETCH(bool, asObject);
    QFETCH(int, size);
    QFETCH(QString, error);
    Shopware worker;
    worker.lastError = QStringLiteral("earlier");
    const int read = asObject ? worker.GetJsonObjectFromString(text).size() : worker.GetJsonArrayFromString(text).size();
    QCOMPARE(read, size);
    if (error.isEmpty())
        QCOMPARE(worker.lastError, QString());
    else
        QVERIFY2(worker.lastError.startsWith(error), qPrintable(worker.lastError));
    if (error.endsWith(QLatin1String(": ")))
        QVERIFY(worker.lastError.size() > error.size()); // the parser's text follows
}

void TestShopWorker::xmlErrors_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("expected");
    QTest::newRow("two at different depths")
        << "<Afterbuy><Result><ErrorList><Error><ErrorLongDescription>Falsches Passwort</ErrorLongDescription>"
           "</Error></ErrorList></Result><ErrorLongDescription>Zweiter</ErrorLongDescription></Afterbuy>"
        << "Falsches Passwort\rZweiter";
    QTest::newRow("none") << "<Afterbuy><CallStatus>Error</CallStatus></Afterbuy>" << "";
    QTest::newRow("broken after the first")
        << "<A><ErrorLongDescription>Eins</ErrorLongDescription><B></C><ErrorLongDescription>Zwei</ErrorLongDescription></A>"
        << "Eins";
    QTest::newRow("empty reply") << "" << "";
}

void TestShopWorker::xmlErrors()
{
    QFETCH(QString, xml);
    QFETCH(QString, expected);
    QCOMPARE(Shopware::getXmlErrors(xml), expected);
}

void TestShopWorker::orderByIntegerMember_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected"); // the "n" members in the order walked

    QTest::newRow("positions 3, 1, 2") << QByteArray(R"([{"position":3,"n":"c"},{"position":1,"n":"a"},)"
                                                     R"({"position":2,"n":"b"}])")
                                       << "abc";
    QTest::newRow("empty") << QByteArray("[]") << "";
    QTest::newRow("one") << QByteArray(R"([{"position":7,"n":"a"}])") << "a";
    QTest::newRow("missing or no whole number counts as 0, digits as text as their number")
        << QByteArray(R"([{"position":2,"n":"p"},{"n":"m"},{"position":-1,"n":"n"},{"position":"5","n":"t"},)"
                      R"({"position":1.5,"n":"d"}])")
        << "n??pt";
}

void TestShopWorker::orderByIntegerMember()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    QJsonArray array = QJsonDocument::fromJson(json).array();
    ShopJson::sortByIntMember(array, QStringLiteral("position"));
    QString walked;
    for (const QJsonValue &value : array)
        walked += value.toObject().value("n").toString();
    QCOMPARE(walked.size(), expected.size());
    // Equal keys keep no defined order: only the places of distinct keys are fixed.
    for (int i = 0; i < expected.size(); ++i) {
        if (expected.at(i) != QLatin1Char('?'))
            QCOMPARE(walked.at(i), expected.at(i));
    }
}

QTEST_GUILESS_MAIN(TestShopWorker)
#include "testshopworker.moc"
