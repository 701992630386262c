// Stock-driven ad actions of the shop worker: placements from the five column groups,
// the client per account, the records, the state columns and the final folder.
#include "adactionstestkit.h"
#include "shoptestkit.h"
#include "unreadabletable.h"
#include "storage/cryptkeys.h"
#include "storage/simplecrypt.h"

#include <QScopeGuard>
#include <QtTest>

class TestShopStock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void unknownAdFails();
    void unreadAdIsNoUnknownAd_data();
    void unreadAdIsNoUnknownAd();
    void eachPlacementOnce_data();
    void eachPlacementOnce();
    void failedPlacementStillMovesTheAd();
    void adMovedOrStateRefusedMeanwhile_data();
    void adMovedOrStateRefusedMeanwhile();
    void nothingToDoLeavesTheAd_data();
    void nothingToDoLeavesTheAd();
    void goneAccountIsReported();
    void pauseThroughTheRelay();
    void endLeavesTheActionForTheNextPass_data();
    void endLeavesTheActionForTheNextPass();

private:
    int addAccount(const QString &platform, const QString &user);
    QString item(int ad, const QString &column) const;

    std::unique_ptr<TemplateDatabase> m_template;
    std::unique_ptr<ShopTestEnvironment> m_env;
    std::unique_ptr<Shopware> m_worker;
    FakeClients *m_clients = nullptr;
};

void TestShopStock::initTestCase()
{
    qRegisterMetaType<NewsItem>();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
}

void TestShopStock::init()
{
    m_env = std::make_unique<ShopTestEnvironment>(*m_template);
    QVERIFY(m_env->ok);
    m_worker = makeShopWorker(m_clients);
}

void TestShopStock::cleanup()
{
    m_worker.reset();
    m_env.reset();
}

int TestShopStock::addAccount(const QString &platform, const QString &user)
{
    return m_env->db->insertSqlClean({{"accountname", user},
                                      {"platform", platform},
                                      {"username", user},
                                      {"password", SimpleCrypt(CryptKeys::accountKey()).encryptToString("geheim")},
                                      {"token", R"({"userIdToken" : "t"})"},
                                      {"active", 1}},
                                     QStringLiteral("accounts"));
}

QString TestShopStock::item(int ad, const QString &column) const
{
    return m_env->db->selectOne(QStringLiteral("SELECT %1 FROM items WHERE id=?").arg(column), {ad}).value();
}

void TestShopStock::unknownAdFails()
{
    ShopSignalLog log(*m_worker);
    m_worker->name = QStringLiteral("Laden");
    QVERIFY(!m_worker->doAction(*m_env->db, 1, QStringLiteral("4711")));
    QVERIFY(!m_worker->doAction(*m_env->db, 1, QStringLiteral("x'1")));
    QCOMPARE(log.lines, (QStringList{"news:xfail:Laden:Die gesuchte Anzeige konnte nicht gefunden werden",
                                     "news:xfail:Laden:Die gesuchte Anzeige konnte nicht gefunden werden"}));
    QVERIFY(m_clients->calls.isEmpty());
}

void TestShopStock::unreadAdIsNoUnknownAd_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("folder"); // of the ad once the action ran
    QTest::newRow("pause") << 1 << -7;
    QTest::newRow("end") << 3 << -8;
}

// A stock action on an ad that could not be read calls no marketplace and moves nothing; the
// seller reads that it could not be read, not that the ad is gone. The pass that asks again
// finds the ad with its postings and runs the action.
void TestShopStock::unreadAdIsNoUnknownAd()
{
    QFETCH(int, action);
    QFETCH(int, folder);
    Dbfunc &db = *m_env->db;
    const int ebay = addAccount("eBay Kleinanzeigen", "e");
    const int ad = db.insertSqlClean({{"title", "Rad"}, {"folder", -9}, {"account", ebay}, {"ebay_active", 1},
                                      {"itemid", "e1"}, {"state", "ACTIVE"}},
                                     "items");
    ShopSignalLog log(*m_worker);
    m_worker->name = QStringLiteral("Laden");
    {
        UnreadableTable unreadable(db.database(), QStringLiteral("items"));
        QVERIFY(!m_worker->doAction(db, action, QString::number(ad)));
    }
    QVERIFY(m_clients->calls.isEmpty());
    QCOMPARE(item(ad, "folder"), QStringLiteral("-9"));
    QCOMPARE(item(ad, "state"), QStringLiteral("ACTIVE"));
    QCOMPARE(log.lines.size(), 1);
    QVERIFY2(log.lines.first().startsWith(QStringLiteral("news:xfail:Laden:Die Bestandsaktion der Anzeige %1 wurde "
                                                         "nicht ausgeführt: die Anzeige konnte nicht gelesen werden")
                                              .arg(ad)),
             qPrintable(log.lines.first()));

    QVERIFY(m_worker->doAction(db, action, QString::number(ad)));
    QCOMPARE(m_clients->calls.size(), 1);
    QCOMPARE(item(ad, "folder"), QString::number(folder));
}

void TestShopStock::eachPlacementOnce_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("state");        // of every placement before
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("newState");
    QTest::addColumn<int>("folder");           // of the ad afterwards
    QTest::addColumn<QStringList>("counts");
    QTest::newRow("pause") << 1 << "ACTIVE" << "PauseAd" << "PAUSED" << -7 << QStringList{"count:12:-1", "count:-7:1"};
    QTest::newRow("pause, state with a countdown") << 1 << "PAUSED_3" << "PauseAd" << "PAUSED" << -7
                                                   << QStringList{"count:12:-1", "count:-7:1"};
    QTest::newRow("resume") << 2 << "PAUSED" << "ResumeAd" << "ACTIVE" << -9
                            << QStringList{"count:-7:-1", "count:12:1"};
    QTest::newRow("end") << 3 << "ACTIVE" << "DeleteAd" << "DELETED" << -8 << QStringList{"count:12:-1", "count:-8:1"};
}

void TestShopStock::eachPlacementOnce()
{
    QFETCH(int, action);
    QFETCH(QString, state);
    QFETCH(QString, operation);
    QFETCH(QString, newState);
    QFETCH(int, folder);
    QFETCH(QStringList, counts);
    Dbfunc &db = *m_env->db;
    // Account ids out of source order: within a row the placements go by account id.
    const int willhaben = addAccount("willhaben.at", "w");
    const int quoka = addAccount("Quoka", "q");
    const int ebay = addAccount("eBay Kleinanzeigen", "e");
    const int shpock = addAccount("shpock", "s");
    const int parent = db.insertSqlClean({{"title", "Vorlage"}, {"hasonline", 1}}, "items");
    const int ad = db.insertSqlClean({{"title", "Rad"}, {"folder", action == 2 ? -7 : -9}, {"folderactive", 12},
                                      {"parentad", parent}, {"account", ebay}, {"ebay_active", 1}, {"itemid", "e1"},
                                      {"state", state}, {"account_quoka", quoka}, {"quoka_active", 1},
                                      {"quokaid", "q1"}, {"quokaidmod", "m1"}, {"quokastate", state}},
                                     "items");
    for (const auto &row : {qMakePair(QStringLiteral("shpock"), shpock), qMakePair(QStringLiteral("willhaben.at"), willhaben)})
        QVERIFY(db.insertSqlClean({{"ip_platformtype", row.first}, {"ip_parentid", ad}, {"ip_account", row.second},
                                   {"ip_active", 1}, {"ip_itemid", row.first.left(1) + "1"}, {"ip_state", state}},
                                  "ip_items_platforms") > 0);
    ShopSignalLog log(*m_worker);

    QVERIFY(m_worker->doAction(db, action, QString::number(ad)));

    // Row 1 (Shpock): Quoka, eBay Kleinanzeigen, Shpock by account id; row 2: willhaben only.
    const auto call = [&operation](int account, const char *id) {
        return QStringLiteral("%1:%2:%3").arg(operation).arg(account).arg(QLatin1String(id));
    };
    QCOMPARE(m_clients->calls, (QStringList{call(quoka, "q1|||m1"), call(ebay, "e1"), call(shpock, "s1"),
                                            call(willhaben, "w1")}));
    QCOMPARE(item(ad, "state"), newState);
    QCOMPARE(item(ad, "quokastate"), newState);
    QCOMPARE(db.selectOne("SELECT group_concat(ip_state) FROM ip_items_platforms WHERE ip_parentid=?", {ad}).value(),
             newState + "," + newState);
    QCOMPARE(item(ad, "folder").toInt(), folder);
    QCOMPARE(log.starting("count:"), counts);
    QCOMPARE(log.starting("news:").size(), 4);
    QCOMPARE(db.selectCount("SELECT dbid FROM whatwedo WHERE dbid=?", {QString::number(ad)}).value(), 4);
    QCOMPARE(db.selectOne("SELECT group_concat(itemid) FROM items_work").value(), QStringLiteral("q1|||m1,e1,s1,w1"));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(log.news.at(i).platform, QString::number(ad));
    if (action == 1)
        QCOMPARE(log.news.first().textinfo, QStringLiteral("Die Anzeige wurde auf Quoka pausiert"));
    if (action == 3) {
        QCOMPARE(item(ad, "itemid"), QString());
        QCOMPARE(item(ad, "quokaid"), QString());
        QVERIFY(!item(ad, "enddate").isEmpty());
        QCOMPARE(db.selectOne("SELECT group_concat(ip_itemid) FROM ip_items_platforms WHERE ip_parentid=?", {ad}).value(),
                 QStringLiteral(","));
        QCOMPARE(item(parent, "hasonline"), QStringLiteral("0"));
    }
}

void TestShopStock::failedPlacementStillMovesTheAd()
{
    Dbfunc &db = *m_env->db;
    const int ebay = addAccount("eBay Kleinanzeigen", "e");
    const int marktde = addAccount("markt.de", "m");
    const int ad = db.insertSqlClean({{"title", "Rad"}, {"folder", -9}, {"account", ebay}, {"ebay_active", 1},
                                      {"itemid", "e1"}, {"state", "ACTIVE"}, {"account_marktde", marktde},
                                      {"marktde_active", 1}, {"marktdeid", "m1"}, {"marktdestate", "ACTIVE"}},
                                     "items");
    m_clients->answers.insert("PauseAd:e1", false);
    ShopSignalLog log(*m_worker);
    QVERIFY(m_worker->doAction(db, 1, QString::number(ad)));
    QCOMPARE(log.starting("news:"), (QStringList{"news:pausefail:Rad:Die Anzeige konnte auf eBay Kleinanzeigen nicht "
                                                 "pausiert werden",
                                                 "news:pause:Rad:Die Anzeige wurde auf markt.de pausiert"}));
    QCOMPARE(item(ad, "state"), QStringLiteral("ACTIVE"));
    QCOMPARE(item(ad, "marktdestate"), QStringLiteral("PAUSED"));
    QCOMPARE(item(ad, "folder"), QStringLiteral("-7"));
    QCOMPARE(log.starting("count:"), (QStringList{"count:-9:-1", "count:-7:1"}));
}

void TestShopStock::adMovedOrStateRefusedMeanwhile_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QString>("state");   // of the posting afterwards
    QTest::addColumn<QString>("folder");  // of the ad afterwards
    QTest::addColumn<QStringList>("news");
    QTest::newRow("the seller sends the ad to the outbox") << "moved" << "PAUSED" << "-2"
                                                           << QStringList{"news:pause:Rad:Die Anzeige wurde auf eBay "
                                                                          "Kleinanzeigen pausiert"};
    QTest::newRow("the new state is refused") << "refused" << "ACTIVE" << "-9"
                                              << QStringList{"news:pausefail:Rad:Die Anzeige wurde auf eBay Kleinanzeigen "
                                                             "pausiert, der neue Status konnte aber nicht gespeichert "
                                                             "werden (Datenträger voll)"};
}

// While the marketplace is asked, the seller moves the ad, or the database refuses the new
// state: the ad stays where it is, no counter moves, and a refused state is told.
void TestShopStock::adMovedOrStateRefusedMeanwhile()
{
    QFETCH(QString, meanwhile);
    QFETCH(QString, state);
    QFETCH(QString, folder);
    QFETCH(QStringList, news);
    Dbfunc &db = *m_env->db;
    const int ebay = addAccount("eBay Kleinanzeigen", "e");
    const int ad = db.insertSqlClean({{"title", "Rad"}, {"folder", -9}, {"account", ebay}, {"ebay_active", 1},
                                      {"itemid", "e1"}, {"state", "ACTIVE"}},
                                     "items");
    m_clients->duringCall = [&db, ad, meanwhile] {
        QVERIFY(db.executeSQL(meanwhile == QLatin1String("moved")
                                  ? QStringLiteral("UPDATE items SET folder = -2 WHERE id = %1").arg(ad)
                                  : QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF state ON items BEGIN "
                                                   "SELECT RAISE(ABORT, 'database or disk is full'); END")));
    };
    ShopSignalLog log(*m_worker);

    QVERIFY(m_worker->doAction(db, 1, QString::number(ad)));

    QCOMPARE(item(ad, "state"), state);
    QCOMPARE(item(ad, "folder"), folder);
    QCOMPARE(log.starting("news:"), news);
    QCOMPARE(log.starting("count:"), QStringList());
}

void TestShopStock::nothingToDoLeavesTheAd_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("active");
    QTest::newRow("already paused") << 1 << "PAUSED" << 1;
    QTest::newRow("resume an active one") << 2 << "ACTIVE" << 1;
    QTest::newRow("resume with a countdown") << 2 << "PAUSED_2" << 1;
    QTest::newRow("already ended") << 3 << "DELETED" << 1;
    QTest::newRow("not online") << 1 << "ACTIVE" << 0;
    QTest::newRow("no action") << 7 << "ACTIVE" << 1;
}

void TestShopStock::nothingToDoLeavesTheAd()
{
    QFETCH(int, action);
    QFETCH(QString, state);
    QFETCH(int, active);
    const int ebay = addAccount("eBay Kleinanzeigen", "e");
    const int ad = m_env->db->insertSqlClean({{"title", "Rad"}, {"folder", -9}, {"account", ebay},
                                              {"ebay_active", active}, {"itemid", "e1"}, {"state", state}},
                                             "items");
    ShopSignalLog log(*m_worker);
    QVERIFY(m_worker->doAction(*m_env->db, action, QString::number(ad)));
    QVERIFY(m_clients->calls.isEmpty());
    QVERIFY(log.lines.isEmpty());
    QCOMPARE(item(ad, "folder"), QStringLiteral("-9"));
    QCOMPARE(item(ad, "state"), state);
}

void TestShopStock::goneAccountIsReported()
{
    Dbfunc &db = *m_env->db;
    const int quoka = addAccount("Quoka", "q");
    // kalaydo's accounts went with the schema upgrade; its client is none at all.
    const int kalaydo = addAccount("kalaydo", "k");
    const int ad = db.insertSqlClean({{"title", "Rad"}, {"folder", -9}, {"account", 999}, {"ebay_active", 1},
                                      {"itemid", "e1"}, {"state", "ACTIVE"}, {"account_quoka", quoka},
                                      {"quoka_active", 1}, {"quokaid", "q1"}, {"quokaidmod", "m1"},
                                      {"account_kalaydo", kalaydo}, {"kalaydo_active", 1}, {"kalaydoid", "k1"}},
                                     "items");
    ShopSignalLog log(*m_worker);
    QVERIFY(m_worker->doAction(db, 1, QString::number(ad)));
    QCOMPARE(log.starting("news:"), (QStringList{"news:pause:Rad:Die Anzeige wurde auf Quoka pausiert",
                                                 "news:xfail:Rad:Das Konto zur Anzeige ist nicht mehr vorhanden"}));
    QCOMPARE(log.news.last().platform, QStringLiteral("e1"));
    QCOMPARE(m_clients->calls, QStringList{QStringLiteral("PauseAd:%1:q1|||m1").arg(quoka)});
}

void TestShopStock::pauseThroughTheRelay()
{
    m_worker->setMarketplaceClients(std::make_unique<MarketplaceClientFactory>());
    m_env->server.on("GET", "/relay/ad_pause.php", StandInReply::text("OK"));
    const int ebay = addAccount("eBay Kleinanzeigen", "e");
    const int ad = m_env->db->insertSqlClean({{"title", "Rad"}, {"folder", -9}, {"account", ebay}, {"ebay_active", 1},
                                              {"itemid", "e1"}, {"state", "ACTIVE"}},
                                             "items");
    QVERIFY(m_worker->doAction(*m_env->db, 1, QString::number(ad)));
    const QList<RecordedRequest> requests = m_env->server.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().method, QByteArray("GET"));
    QCOMPARE(requests.first().path, QStringLiteral("/relay/ad_pause.php"));
    QCOMPARE(requests.first().query.queryItemValue("id"), QStringLiteral("e1"));
    QCOMPARE(item(ad, "state"), QStringLiteral("PAUSED"));
}

void TestShopStock::endLeavesTheActionForTheNextPass_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("running"); // the end comes while the call runs, else before the action

    const QPair<int, const char *> actions[] = {{1, "pause"}, {2, "resume"}, {3, "end"}};
    for (const auto &action : actions) {
        QTest::addRow("%s, call running", action.second) << action.first << true;
        QTest::addRow("%s, end begun before", action.second) << action.first << false;
    }
}

// A call the program's end cancels is no refusal: no failure entry, the ad stays as it was,
// and the next pass acts on it once.
void TestShopStock::endLeavesTheActionForTheNextPass()
{
    QFETCH(int, action);
    QFETCH(bool, running);
    const QString path = action == 1 ? "/relay/ad_pause.php" : action == 2 ? "/relay/ad_resume.php" : "/relay/ad_end.php";
    const QString state = action == 2 ? "PAUSED" : "ACTIVE";
    const int folder = action == 2 ? -7 : -9;
    m_worker->setMarketplaceClients(std::make_unique<MarketplaceClientFactory>());
    m_env->server.on("GET", path, StandInReply::stalled());
    const auto restore = qScopeGuard([] { QCoreApplication::instance()->setProperty("AppDown", 0); });
    const int ebay = addAccount("eBay Kleinanzeigen", "e");
    const int ad = m_env->db->insertSqlClean({{"title", "Rad"}, {"folder", folder}, {"account", ebay}, {"ebay_active", 1},
                                              {"itemid", "e1"}, {"state", state}},
                                             "items");
    ShopSignalLog log(*m_worker);

    // The end begins as the shell begins it: once the call reached the relay, or before.
    if (running)
        connect(&m_env->server, &StandInServer::requestReceived, this, [] { QCoreApplication::instance()->setProperty("AppDown", 1); },
                Qt::QueuedConnection);
    else
        QCoreApplication::instance()->setProperty("AppDown", 1);
    QVERIFY(m_worker->doAction(*m_env->db, action, QString::number(ad)));
    QCOMPARE(m_env->server.requestsTo(path).size(), running ? 1 : 0);
    QCOMPARE(item(ad, "state") + "/" + item(ad, "folder"), state + "/" + QString::number(folder));
    QCOMPARE(item(ad, "itemid"), QStringLiteral("e1"));
    QCOMPARE(log.lines, QStringList());

    m_env->server.disconnect(this);
    QCoreApplication::instance()->setProperty("AppDown", 0);
    m_env->server.on("GET", path, StandInReply::text("OK"));
    m_env->server.clearRequests();
    QVERIFY(m_worker->doAction(*m_env->db, action, QString::number(ad)));
    QCOMPARE(m_env->server.requestsTo(path).size(), 1);
    QCOMPARE(item(ad, "state"), action == 1 ? QStringLiteral("PAUSED") : action == 2 ? QStringLiteral("ACTIVE")
                                                                                      : QStringLiteral("DELETED"));
    QCOMPARE(item(ad, "folder"), action == 1 ? QStringLiteral("-7") : action == 2 ? QStringLiteral("-9")
                                                                                   : QStringLiteral("-8"));
    QCOMPARE(log.news.size(), 1);
    QCOMPARE(log.news.first().infotype, action == 1 ? QStringLiteral("pause") : action == 2 ? QStringLiteral("resume")
                                                                                          : QStringLiteral("end"));
}

QTEST_GUILESS_MAIN(TestShopStock)
#include "testshopstock.moc"
