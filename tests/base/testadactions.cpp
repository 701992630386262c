// Actions on selected ads without the window: outbox queueing and re-posting, the
// postings of an ad, pausing and resuming, ending with sales, and extending.
#include "adactionstestkit.h"
#include "standinserver.h"
#include "storagetesthelpers.h"
#include "testdatadir.h"
#include "unreadabletable.h"

#include "adactions/adender.h"
#include "adactions/adextender.h"
#include "adactions/adpauser.h"
#include "adactions/adpostings.h"
#include "adactions/outboxqueue.h"
#include "common/statics.h"
#include "storage/cryptkeys.h"
#include "storage/dbfunc.h"
#include "storage/simplecrypt.h"

#include <QScopeGuard>
#include <QSettings>
#include <QtTest>

#include <memory>

using Row = QMap<QString, QVariant>;
using Counts = QMap<int, int>;

namespace {

const QString kHost = Statics::GetComputerNameFromPC();

// "12:-1,-2:1" in ascending folder order, as QMap keeps them.
QString countsText(const Counts &counts)
{
    QStringList parts;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        parts << QStringLiteral("%1:%2").arg(it.key()).arg(it.value());
    return parts.join(QLatin1Char(','));
}

SelectedAd selected(int id, int folder, const QString &title = QStringLiteral("Anzeige"))
{
    SelectedAd ad;
    ad.id = QString::number(id);
    ad.folder = folder;
    ad.title = title;
    return ad;
}

} // namespace

class TestAdActions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void queueing_data();
    void queueing();
    void stockRule_data();
    void stockRule();
    void queueingOneAdIsOneUnit();
    void repostClearsOnePosting_data();
    void repostClearsOnePosting();

    void postingsInHandlingOrder();

    void pauseWhereTheMarketplaceTakesIt();
    void pauseSkipsShpockAndMissingAccounts();
    void resumeRowPosting();

    void specialOptions_data();
    void specialOptions();
    void surveyForTheDialog();
    void endOneAd();
    void endOutcomes_data();
    void endOutcomes();
    void twoAdsSoldOneNotEnded();
    void endQuokaAndRowPostings();
    void cancelStopsBetweenAds();

    void extendByDaysLeft_data();
    void extendByDaysLeft();
    void extendEachMarketplaceOnce();
    void extendFailuresAreNotNothingToDo();
    void unreadAdIsToldAndLeft_data();
    void unreadAdIsToldAndLeft();

    void ebayClientOnTheStandIn();
    void clientsOnTheirStandIns_data();
    void clientsOnTheirStandIns();

private:
    int addAd(const Row &values);
    void addAccount(int id, const QString &platform);
    void addRow(int parent, int account, const QString &platform, const QString &itemId, int active = 1);
    QString value(int id, const QString &column);
    QString values(int id, const QString &columns);

    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_db;
    std::unique_ptr<RecordingHost> m_host;
    std::unique_ptr<FakeClients> m_clients;
};

void TestAdActions::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.1.046"));
    m_dir = std::make_unique<TestDataDir>();
    resetStorageState();
    m_db = std::make_unique<Dbfunc>(m_dir->dataPath());
}

void TestAdActions::cleanupTestCase()
{
    m_db.reset();
    resetStorageState();
    m_dir.reset();
}

void TestAdActions::init()
{
    for (const char *table : {"items", "ip_items_platforms", "accounts", "extapis", "itemshistory", "items_work",
                              "whatwedo"})
        QVERIFY(m_db->executeSQL(QStringLiteral("DELETE FROM ") + table));
    QVERIFY(m_db->executeSQL(QStringLiteral("DROP TRIGGER IF EXISTS refuse_queue")));
    m_host = std::make_unique<RecordingHost>();
    m_clients = std::make_unique<FakeClients>();
    addAccount(1, QStringLiteral("eBay Kleinanzeigen"));
    addAccount(2, QStringLiteral("markt.de"));
    addAccount(3, QStringLiteral("quoka"));
    addAccount(4, QStringLiteral("willhaben.at"));
    addAccount(9, QStringLiteral("shpock"));
}

int TestAdActions::addAd(const Row &values)
{
    const int id = m_db->insertSqlClean(values, QStringLiteral("items"));
    if (id <= 0)
        qFatal("insert failed: %s", qPrintable(m_db->lastError));
    return id;
}

void TestAdActions::addAccount(int id, const QString &platform)
{
    QVERIFY(m_db->insertSqlClean({{QStringLiteral("id"), id}, {QStringLiteral("platform"), platform},
                                  {QStringLiteral("username"), QStringLiteral("user%1").arg(id)},
                                  {QStringLiteral("accountname"), platform}},
                                 QStringLiteral("accounts"))
            > 0);
}

void TestAdActions::addRow(int parent, int account, const QString &platform, const QString &itemId, int active)
{
    QVERIFY(m_db->insertSqlClean({{QStringLiteral("ip_parentid"), parent}, {QStringLiteral("ip_account"), account},
                                  {QStringLiteral("ip_platformtype"), platform}, {QStringLiteral("ip_active"), active},
                                  {QStringLiteral("ip_itemid"), itemId}, {QStringLiteral("ip_state"), QStringLiteral("ACTIVE")},
                                  {QStringLiteral("ip_viewcount"), 7}},
                                 QStringLiteral("ip_items_platforms"))
            > 0);
}

QString TestAdActions::value(int id, const QString &column)
{
    return m_db->selectOne(QStringLiteral("SELECT ") + column + QStringLiteral(" FROM items WHERE id=?"), {id}).value();
}

// Several columns of one ad joined by "/".
QString TestAdActions::values(int id, const QString &columns)
{
    QStringList parts;
    for (const QString &column : columns.split(QLatin1Char(',')))
        parts << value(id, column.trimmed());
    return parts.join(QLatin1Char('/'));
}

// ---- outbox ----

void TestAdActions::queueing_data()
{
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("kind");
    QTest::addColumn<Row>("ad");
    QTest::addColumn<bool>("rowPosting");
    QTest::addColumn<QString>("expected"); // folder/folderold/itemid/lasterror/viewcount/planning/do_update_ebay
    QTest::addColumn<QString>("counts");
    QTest::addColumn<QString>("tray");
    QTest::addColumn<QString>("message");

    const QString fresh = OutboxQueue::newListingStatus();
    const QString update = OutboxQueue::updateStatus();
    const QString moved = QStringLiteral("Anzeigen im Ausgang|Die ausgewählte Anzeige wurde in den Anzeigenausgang "
                                         "verschoben und wird demnächst inseriert");
    const Row running{{"folder", -9}, {"account", 1}, {"ebay_active", 1}, {"itemid", "S_1"}, {"viewcount", 5}};

    QTest::newRow("ended ad posted anew") << -8 << -100 << Row{{"folder", -8}, {"account", 1}, {"itemid", "S_1"},
                                                                {"viewcount", 5}}
                                          << true << "-2/-8//" + fresh + "/0//0" << "-8:-1,-2:1" << moved << "";
    QTest::newRow("scheduled ad keeps the folder it was planned from")
        << -3 << -100
        << Row{{"folder", -3}, {"folderold", 4}, {"planning", "2030-01-01 10:00:00"}, {"itemid", "S_1"}} << false
        << "-2/4//" + fresh + "/0//0" << "-3:-1,-2:1" << moved << "";
    QTest::newRow("template of a user folder") << 4 << -10 << Row{{"folder", 4}} << false
                                               << "-2/4//" + fresh + "/0//0" << "-2:1,4:-1" << moved << "";
    QTest::newRow("shop ad of an interface folder") << 7 << -33 << Row{{"folder", 7}} << false
                                                    << "-2/7//" + fresh + "/0//0" << "-2:1,7:-1" << moved << "";
    QTest::newRow("running ad updated") << -9 << -100 << running << false << "-2/-9/S_1/" + update + "/5//1"
                                        << "-9:-1,-2:1"
                                        << "Anzeigen im Ausgang|Die ausgewählte Anzeige wird demnächst aktualisiert"
                                        << "";
    Row filed = running;
    filed.insert("folderactive", 12);
    QTest::newRow("running ad of a sub-folder") << -9 << -9 << filed << false << "-2/-9/S_1/" + update + "/5//1"
                                                << "-2:1,12:-1"
                                                << "Anzeigen im Ausgang|Die ausgewählte Anzeige wird demnächst "
                                                   "aktualisiert"
                                                << "";
    Row paused = running;
    paused.insert("folder", -7);
    QTest::newRow("paused ad updated") << -7 << -100 << paused << false << "-2/-7/S_1/" + update + "/5//1"
                                       << "-7:-1,-2:1"
                                       << "Anzeigen im Ausgang|Die ausgewählte Anzeige wird demnächst aktualisiert"
                                       << "";
    QTest::newRow("outbox ad queued again")
        << -2 << -100 << Row{{"folder", -2}, {"folderold", -10}, {"pcname", "anderer"}, {"is_edit", 1}} << false
        << "-2/-10//" + fresh + "/0//0" << ""
        << "Anzeigen im Ausgang|Die ausgewählte Anzeige wird demnächst inseriert" << "";
    QTest::newRow("sold ad: nothing") << -6 << -20 << Row{{"folder", -6}, {"itemid", "S_1"}} << false
                                      << "-6/0/S_1//0//0" << "" << "" << "";
    QTest::newRow("only a row marketplace") << -8 << -100 << Row{{"folder", -8}, {"ebay_active", 0}} << true
                                            << "-2/-8//" + fresh + "/0//0" << "-8:-1,-2:1" << moved << "";
    QTest::newRow("no marketplace at all") << -8 << -100 << Row{{"folder", -8}, {"ebay_active", 0}} << false
                                           << "-8/0///0//0" << "" << ""
                                           << "Die ausgewählte Anzeige hat keine aktive Plattform, bitte füge diese hinzu";
}

void TestAdActions::queueing()
{
    QFETCH(int, shown);
    QFETCH(int, kind);
    QFETCH(Row, ad);
    QFETCH(bool, rowPosting);
    QFETCH(QString, expected);
    QFETCH(QString, counts);
    QFETCH(QString, tray);
    QFETCH(QString, message);
    const int id = addAd(ad);
    if (rowPosting)
        addRow(id, 9, QStringLiteral("shpock"), QStringLiteral("55"));

    const int queued = OutboxQueue(m_host->context(m_db.get(), m_clients.get())).queue({QString::number(id)}, shown, kind);

    QCOMPARE(values(id, "folder,folderold,itemid,lasterror,viewcount,planning,do_update_ebay"), expected);
    const bool inOutbox = value(id, "folder") == QLatin1String("-2");
    QCOMPARE(queued, inOutbox ? 1 : 0);
    if (inOutbox)
        QCOMPARE(values(id, "pcname,is_edit"), kHost + "/0");
    QCOMPARE(countsText(m_host->counts), counts);
    // Rows leave the list when they move; in the outbox they stay with their new status.
    QCOMPARE(m_host->removed, QStringList(inOutbox && shown != -2 ? QStringList{QString::number(id)} : QStringList()));
    QCOMPARE(m_host->statuses.value(QString::number(id)), shown == -2 ? OutboxQueue::newListingStatus() : QString());
    QCOMPARE(m_host->trays.join(QString()), tray);
    QCOMPARE(m_host->messages.isEmpty() ? QString() : m_host->messages.first().first, message);
    if (rowPosting) {
        const bool reset = shown == -8;
        QCOMPARE(m_db->selectOne(QStringLiteral("SELECT ip_itemid||'/'||ip_viewcount FROM ip_items_platforms")).value(),
                 reset ? QStringLiteral("/0") : QStringLiteral("55/7"));
    }
}

void TestAdActions::stockRule_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QList<int>>("quantities");
    QTest::addColumn<int>("queued");
    QTest::addColumn<QString>("message");

    const QString one = QStringLiteral("Eine Anzeige hat keinen Bestand und wurde ignoriert");
    QTest::newRow("jtl ends without stock") << "jtl" << "-8" << QList<int>{0} << 0 << one;
    QTest::newRow("jtl pauses without stock") << "jtl" << "-9" << QList<int>{0} << 0 << one;
    QTest::newRow("jtl with stock") << "jtl" << "-8" << QList<int>{1} << 1 << "";
    QTest::newRow("jtl ignores stock") << "jtl" << "-10" << QList<int>{0} << 1 << "";
    QTest::newRow("shopware pauses without stock") << "shopware" << "1" << QList<int>{0} << 0 << one;
    QTest::newRow("shopware ends without stock") << "shopware" << "3" << QList<int>{0, 2} << 1 << one;
    QTest::newRow("shopware ignores stock") << "shopware" << "4" << QList<int>{0} << 1 << "";
    QTest::newRow("three without stock") << "jtl" << "-8" << QList<int>{0, 0, 0} << 0
                                         << "3 Anzeigen haben keinen Bestand und wurden ignoriert";
}

void TestAdActions::stockRule()
{
    QFETCH(QString, type);
    QFETCH(QString, code);
    QFETCH(QList<int>, quantities);
    QFETCH(int, queued);
    QFETCH(QString, message);
    // The first interface the external id names decides; the second one would refuse.
    QVERIFY(m_db->insertSqlClean({{"extapis_uid", "shopA"}, {"extapis_type", type}, {"extapis_nostockaction", code}},
                                 "extapis")
            > 0);
    QVERIFY(m_db->insertSqlClean({{"extapis_uid", "shopB"}, {"extapis_type", "jtl"}, {"extapis_nostockaction", "-8"}},
                                 "extapis")
            > 0);
    QStringList ids;
    for (int quantity : quantities)
        ids << QString::number(addAd({{"folder", 7}, {"externalid", "shopA_17|shopB_3"}, {"quantity", quantity}}));

    QCOMPARE(OutboxQueue(m_host->context(m_db.get(), m_clients.get())).queue(ids, 7, -33), queued);
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM items WHERE folder=-2")).value(), queued);
    QCOMPARE(m_host->messages.isEmpty() ? QString() : m_host->messages.last().first, message);
    // The move is told only when something moved.
    QCOMPARE(m_host->trays.size(), queued > 0 ? 1 : 0);
}

void TestAdActions::queueingOneAdIsOneUnit()
{
    const int refused = addAd({{"folder", -8}, {"itemid", "S_1"}});
    const int taken = addAd({{"folder", -8}, {"itemid", "S_2"}});
    addRow(refused, 9, "shpock", "55");
    QVERIFY(m_db->executeSQL(QStringLiteral("CREATE TRIGGER refuse_queue BEFORE UPDATE OF folder ON items WHEN "
                                            "NEW.id=%1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                                 .arg(refused)));

    QCOMPARE(OutboxQueue(m_host->context(m_db.get(), m_clients.get()))
                 .queue({QString::number(refused), QString::number(taken)}, -8, -100),
             1);
    // The refused ad keeps its folder and its platform row its ad number.
    QCOMPARE(values(refused, "folder,itemid"), QStringLiteral("-8/S_1"));
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT ip_itemid FROM ip_items_platforms")).value(), QStringLiteral("55"));
    QCOMPARE(value(taken, "folder"), QStringLiteral("-2"));
    QCOMPARE(m_host->removed, QStringList{QString::number(taken)});
    QCOMPARE(countsText(m_host->counts), QStringLiteral("-8:-1,-2:1"));
    QCOMPARE(m_host->messages.size(), 1);
    QCOMPARE(m_host->messages.first().second, 2);
    QVERIFY2(m_host->messages.first().first.startsWith(QStringLiteral("1 Anzeige konnte nicht")),
             qPrintable(m_host->messages.first().first));
}

void TestAdActions::repostClearsOnePosting_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("marketplaceId");
    QTest::addColumn<int>("folderActive");
    QTest::addColumn<QString>("expected"); // itemid/features/state/viewcount/marktdeid/marktdestate/quokaid/quokaidmod
    QTest::addColumn<QString>("counts");

    QTest::newRow("eBay Kleinanzeigen") << "eBay Kleinanzeigen" << "S_1" << 0 << "///0/m1/DELETED/q1/pw" << "-9:-1,-2:1";
    QTest::newRow("eBay Kleinanzeigen, ad of a sub-folder")
        << "eBay Kleinanzeigen" << "S_1" << 12 << "///0/m1/DELETED/q1/pw" << "-2:1,12:-1";
    QTest::newRow("MarktDe") << "markt.de" << "m1" << 0 << "S_1/TOPAD/DELETED/4///q1/pw" << "-9:-1,-2:1";
    QTest::newRow("Quoka") << "Quoka" << "q1" << 0 << "S_1/TOPAD/DELETED/4/m1/DELETED//" << "-9:-1,-2:1";
    QTest::newRow("other marketplace") << "shpock" << "S_1" << 0 << "S_1/TOPAD/DELETED/4/m1/DELETED/q1/pw" << "";
}

void TestAdActions::repostClearsOnePosting()
{
    QFETCH(QString, platform);
    QFETCH(QString, marketplaceId);
    QFETCH(int, folderActive);
    QFETCH(QString, expected);
    QFETCH(QString, counts);
    const int id = addAd({{"folder", -9}, {"folderactive", folderActive}, {"itemid", "S_1"}, {"features", "TOPAD"},
                          {"state", "DELETED"}, {"viewcount", 4}, {"marktdeid", "m1"}, {"marktdestate", "DELETED"},
                          {"quokaid", "q1"}, {"quokaidmod", "pw"}});

    const bool queued = OutboxQueue(m_host->context(m_db.get(), m_clients.get())).repost(marketplaceId, platform);

    QCOMPARE(values(id, "itemid,features,state,viewcount,marktdeid,marktdestate,quokaid,quokaidmod"), expected);
    QCOMPARE(queued, !counts.isEmpty());
    QCOMPARE(values(id, "folder,folderold,pcname"),
             queued ? QStringLiteral("-2/-9/") + kHost : QStringLiteral("-9/0/"));
    QCOMPARE(countsText(m_host->counts), counts);
    QCOMPARE(m_host->removed, queued ? QStringList{QString::number(id)} : QStringList());
}

// ---- postings ----

void TestAdActions::postingsInHandlingOrder()
{
    const int id = addAd({{"account", 7}, {"ebay_active", 1}, {"itemid", "S_1"}, {"account_marktde", 2},
                          {"marktde_active", 1}, {"marktdeid", "m1"}, {"account_quoka", 5}, {"quoka_active", 1},
                          {"quokaid", "q1"}, {"quokaidmod", "pw"}});
    addRow(id, 9, "shpock", "55");
    addRow(id, 4, "willhaben.at", "66");
    // Active without a number, or without an account: no posting.
    addRow(id, 0, "gebraucht.de", "77");
    const int other = addAd({{"account", 1}, {"ebay_active", 1}, {"itemid", ""}});

    const AdPostings postings = AdPostings::read(m_db.get(), QString::number(id)).value();
    QCOMPARE(postings.rows.size(), 3);
    QStringList seen;
    for (const Posting &posting : postings.postings)
        seen << QStringLiteral("%1:%2:%3:%4").arg(posting.resultRow).arg(posting.accountId).arg(posting.clientId,
                                                                                                 posting.adNumber);
    // The column postings once, with the first row; in a row by ascending account.
    QCOMPARE(seen, QStringList({"0:2:m1:m1", "0:5:q1|||pw:q1", "0:7:S_1:S_1", "0:9:55:55", "1:4:66:66"}));
    QVERIFY(postings.postings.at(3).inRow());
    QCOMPARE(postings.postings.at(3).stateColumn(), QStringLiteral("ip_state"));
    QCOMPARE(postings.postings.at(1).endDateColumn(), QStringLiteral("quokaenddate"));
    QVERIFY(AdPostings::read(m_db.get(), QString::number(other))->postings.isEmpty());
    QVERIFY(!AdPostings::read(m_db.get(), QStringLiteral("999"))->found());

    QVERIFY(MarketplaceClients::marketplaceOf("eBay Kleinanzeigen") == Marketplace::EbayKleinanzeigen);
    QVERIFY(MarketplaceClients::marketplaceOf("ebay kleinanzeigen") == Marketplace::None);
    QVERIFY(MarketplaceClients::marketplaceOf("QUOKA") == Marketplace::Quoka);
    QVERIFY(MarketplaceClients::marketplaceOf("Markt.de") == Marketplace::MarktDe);
    QVERIFY(MarketplaceClients::marketplaceOf("kalaydo") == Marketplace::None);
}

// ---- pausing and resuming ----

void TestAdActions::pauseWhereTheMarketplaceTakesIt()
{
    QList<SelectedAd> ads;
    for (int n = 1; n <= 2; ++n) {
        const int id = addAd({{"folder", -9}, {"account", 1}, {"ebay_active", 1}, {"itemid", QStringLiteral("S_%1").arg(n)},
                              {"state", "ACTIVE"}, {"account_marktde", 2}, {"marktde_active", 1},
                              {"marktdeid", QStringLiteral("m%1").arg(n)}, {"marktdestate", "ACTIVE"}});
        ads << selected(id, -9, QStringLiteral("Ad %1").arg(n));
        m_clients->answers.insert(QStringLiteral("PauseAd:m%1").arg(n), false);
    }

    QCOMPARE(AdPauser(m_host->context(m_db.get(), m_clients.get())).run(ads), 2);

    for (const SelectedAd &ad : ads) {
        QCOMPARE(values(ad.id.toInt(), "folder,state,marktdestate"), QStringLiteral("-7/PAUSED/ACTIVE"));
        QCOMPARE(m_db->selectOne(QStringLiteral("SELECT infotext FROM whatwedo WHERE dbid=?"), {ad.id}).value(),
                 QStringLiteral("wurde auf eBay Kleinanzeigen manuell reserviert"));
    }
    QCOMPARE(m_clients->calls, QStringList({"PauseAd:1:S_1", "PauseAd:2:m1", "PauseAd:1:S_2", "PauseAd:2:m2"}));
    QCOMPARE(m_host->activities,
             QStringList({"pause|Ad 1|Die Anzeige wurde auf eBay Kleinanzeigen reserviert|" + ads.at(0).id,
                          "pausefail|Ad 1|Reservieren auf markt.de fehlgeschlagen: abgelehnt m1|" + ads.at(0).id,
                          "pause|Ad 2|Die Anzeige wurde auf eBay Kleinanzeigen reserviert|" + ads.at(1).id,
                          "pausefail|Ad 2|Reservieren auf markt.de fehlgeschlagen: abgelehnt m2|" + ads.at(1).id}));
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT group_concat(account||':'||itemid||':'||theaction) FROM items_work")).value(),
             QStringLiteral("1:S_1:pause,1:S_2:pause"));
    QCOMPARE(countsText(m_host->counts), QStringLiteral("-9:-2,-7:2"));
    QCOMPARE(m_host->removed, QStringList({ads.at(0).id, ads.at(1).id}));
}

void TestAdActions::pauseSkipsShpockAndMissingAccounts()
{
    const int shpock = addAd({{"folder", -9}, {"ebay_active", 0}});
    addRow(shpock, 9, "shpock", "55");
    // Quoka's account is gone: the entry names the ad number, never the ad's password.
    const int orphan = addAd({{"folder", -9}, {"ebay_active", 0}, {"account_quoka", 33}, {"quoka_active", 1},
                              {"quokaid", "q1"}, {"quokaidmod", "geheim"}});

    QCOMPARE(AdPauser(m_host->context(m_db.get(), m_clients.get()))
                 .run({selected(shpock, -9, "Shpock"), selected(orphan, -9, "Waise")}),
             0);
    QVERIFY(m_clients->calls.isEmpty());
    QCOMPARE(m_host->activities, QStringList{"xfail|Waise|Das Konto zur Anzeige ist nicht mehr vorhanden|q1"});
    QCOMPARE(values(shpock, "folder"), QStringLiteral("-9"));
    QVERIFY(m_host->removed.isEmpty());
    QVERIFY(m_host->counts.isEmpty());
}

void TestAdActions::resumeRowPosting()
{
    const int id = addAd({{"folder", -7}, {"folderactive", 12}, {"ebay_active", 0}});
    addRow(id, 4, "willhaben.at", "66");
    QVERIFY(m_db->executeSQL(QStringLiteral("UPDATE ip_items_platforms SET ip_state='PAUSED'")));

    QCOMPARE(AdPauser(m_host->context(m_db.get(), m_clients.get())).run({selected(id, -7, "Regal")}), 1);

    QCOMPARE(m_clients->calls, QStringList{"ResumeAd:4:66"});
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT ip_state FROM ip_items_platforms")).value(), QStringLiteral("ACTIVE"));
    QCOMPARE(value(id, "folder"), QStringLiteral("-9"));
    // Back in the sub-folder of "Aktiv" it was filed in.
    QCOMPARE(countsText(m_host->counts), QStringLiteral("-7:-1,12:1"));
    QCOMPARE(m_host->activities, QStringList{"resume|Regal|Die Anzeige wurde auf willhaben.at fortgesetzt|"
                                             + QString::number(id)});
}

// ---- ending and sales ----

void TestAdActions::specialOptions_data()
{
    QTest::addColumn<QString>("features");
    QTest::addColumn<bool>("special");
    QTest::newRow("top ad") << "TOPAD" << true;
    QTest::newRow("bump up") << "bumpup" << true;
    QTest::newRow("highlight") << "x,HIGHLIGHT" << true;
    QTest::newRow("gallery") << "Gallery" << true;
    QTest::newRow("none") << "" << false;
    QTest::newRow("other") << "urgent" << false;
}

void TestAdActions::specialOptions()
{
    QFETCH(QString, features);
    QFETCH(bool, special);
    SelectedAd plain = selected(1, -9);
    SelectedAd booked = selected(2, -9);
    booked.features = features;
    QCOMPARE(AdEnder::hasSpecialOptions({plain, booked}), special);
}

void TestAdActions::surveyForTheDialog()
{
    const int first = addAd({{"folder", -9}, {"ebay_active", 1}, {"itemid", "S_1"}, {"quoka_active", 1},
                             {"quokaid", "q1"}});
    addRow(first, 9, "shpock", "55");
    addRow(first, 4, "willhaben.at", "66", 0);
    const int second = addAd({{"folder", -9}, {"ebay_active", 0}, {"marktde_active", 1}, {"marktdeid", "m1"}});

    const AdEnder::Survey survey =
        AdEnder(m_host->context(m_db.get(), m_clients.get())).survey({selected(first, -9), selected(second, -9)});
    QVERIFY(survey.ebay && survey.marktDe && survey.quoka && survey.shpock);
    QVERIFY(!survey.willhaben);
    // Column numbers come once per joined row.
    QCOMPARE(survey.adNumbers, QStringList({"S_1", "q1", "55", "S_1", "q1", "m1"}));
}

void TestAdActions::endOneAd()
{
    const int parent = addAd({{"folder", -10}, {"hasonline", 1}, {"title", "Vorlage"}});
    const int id = addAd({{"folder", -9}, {"folderactive", 12}, {"account", 1}, {"ebay_active", 1}, {"itemid", "S_1"},
                          {"state", "ACTIVE"}, {"parentad", parent}, {"starttime", "2024-01-01 10:00:00"}});
    QCOMPARE(value(parent, "hasonline"), QStringLiteral("1"));
    AdEnder::Choices choices;
    choices.ebay = true;

    QCOMPARE(AdEnder(m_host->context(m_db.get(), m_clients.get())).run({selected(id, -9, "Sofa")}, choices), 1);

    QCOMPARE(values(id, "folder,itemid,state"), QStringLiteral("-8//DELETED"));
    const QDateTime ended = QDateTime::fromString(value(id, "enddate"), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY(qAbs(ended.secsTo(QDateTime::currentDateTime())) < 60);
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT infotext FROM whatwedo")).value(),
             QStringLiteral("wurde auf eBay Kleinanzeigen manuell beendet"));
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT account||':'||itemid||':'||theaction FROM items_work")).value(),
             QStringLiteral("1:S_1:stop"));
    QCOMPARE(m_host->activities, QStringList{"end|Sofa|Die Anzeige wurde auf eBay Kleinanzeigen beendet|S_1"});
    QCOMPARE(countsText(m_host->counts), QStringLiteral("-8:1,12:-1"));
    QCOMPARE(m_host->removed, QStringList{QString::number(id)});
    // The template counts its online copies anew.
    QCOMPARE(value(parent, "hasonline"), QStringLiteral("0"));
    QCOMPARE(m_host->progressTexts.last(), QStringLiteral("Beenden abgeschlossen"));
}

void TestAdActions::endOutcomes_data()
{
    QTest::addColumn<bool>("endMarktDe");
    QTest::addColumn<bool>("marktDeRefuses");
    QTest::addColumn<bool>("endEbay");
    QTest::addColumn<int>("salePrice"); // -1: no sale
    QTest::addColumn<bool>("collected");
    QTest::addColumn<QString>("expected"); // folder/itemid/marktdeid/myname/sale_price
    QTest::addColumn<QString>("counts");
    QTest::addColumn<bool>("copied");

    QTest::newRow("ended everywhere") << true << false << true << -1 << false << "-8///Eigen/0" << "-9:-1,-8:1" << false;
    QTest::newRow("MarktDe passed over") << false << false << true << -1 << false << "-9//m1/Eigen/0" << "" << false;
    QTest::newRow("MarktDe refuses") << true << true << true << -1 << false << "-9//m1/Eigen/0" << "" << false;
    QTest::newRow("sold and shipped") << true << false << true << 100 << false << "-6///Max/100" << "-9:-1,-6:1"
                                      << false;
    QTest::newRow("sold and collected") << true << false << true << 100 << true << "-24///Max/100"
                                        << "-24:1,-9:-1" << false;
    QTest::newRow("sold for nothing") << true << false << true << 0 << false << "-8///Max/0" << "-9:-1,-8:1" << false;
    QTest::newRow("sold, more in stock") << false << false << false << 80 << false << "-9/S_1/m1/Eigen/0" << "-6:1"
                                         << true;
    QTest::newRow("sold, partly ended") << false << false << true << 80 << true << "-9//m1/Eigen/0" << "-24:1" << true;
}

void TestAdActions::endOutcomes()
{
    QFETCH(bool, endMarktDe);
    QFETCH(bool, marktDeRefuses);
    QFETCH(bool, endEbay);
    QFETCH(int, salePrice);
    QFETCH(bool, collected);
    QFETCH(QString, expected);
    QFETCH(QString, counts);
    QFETCH(bool, copied);
    const int id = addAd({{"folder", -9}, {"account", 1}, {"ebay_active", 1}, {"itemid", "S_1"}, {"state", "ACTIVE"},
                          {"account_marktde", 2}, {"marktde_active", 1}, {"marktdeid", "m1"}, {"myname", "Eigen"},
                          {"viewcount", 9}, {"title", "Sofa"}});
    if (marktDeRefuses)
        m_clients->answers.insert("DeleteAd:m1", false);
    AdEnder::Choices choices;
    choices.ebay = endEbay;
    choices.marktDe = endMarktDe;
    choices.sale = salePrice >= 0;
    choices.record.salePrice = qMax(0, salePrice);
    choices.record.recipient = QStringLiteral("Max");
    choices.record.saleOn = QStringLiteral("eBay Kleinanzeigen");
    choices.soldFolder = collected ? -24 : -6;

    AdEnder(m_host->context(m_db.get(), m_clients.get())).run({selected(id, -9, "Sofa")}, choices);

    QCOMPARE(values(id, "folder,itemid,marktdeid,myname,sale_price"), expected);
    QCOMPARE(countsText(m_host->counts), counts);
    const bool filed = value(id, "folder") != QLatin1String("-9");
    QCOMPARE(m_host->removed, filed ? QStringList{QString::number(id)} : QStringList());
    QCOMPARE(m_host->refreshed, filed ? QStringList() : QStringList{QString::number(id)});
    QCOMPARE(m_host->activitiesOfType("endfail").size(), marktDeRefuses ? 1 : 0);
    const DbRows copies = m_db->select(QStringLiteral("SELECT * FROM items WHERE id<>?"), {id}).value();
    QCOMPARE(copies.size(), copied ? 1 : 0);
    if (copied) {
        const DbRow &copy = copies.first();
        QCOMPARE(copy.value("folder").toInt(), choices.soldFolder);
        QCOMPARE(copy.value("myname").toString(), QStringLiteral("Max"));
        QCOMPARE(copy.value("sale_price").toString(), QString::number(salePrice));
        QCOMPARE(copy.value("title").toString(), QStringLiteral("Sofa"));
        for (const char *cleared : {"itemid", "marktdeid", "state"})
            QVERIFY2(copy.value(cleared).toString().isEmpty(), cleared);
        QCOMPARE(copy.value("viewcount").toInt(), 0);
        QVERIFY(!copy.value("readin").toString().isEmpty());
        QCOMPARE(m_db->selectOne(QStringLiteral("SELECT infotext FROM whatwedo WHERE dbid=?"), {copy.value("id")}).value(),
                 QStringLiteral("wurde auf eBay Kleinanzeigen für %1 verkauft").arg(salePrice));
    }
}

void TestAdActions::twoAdsSoldOneNotEnded()
{
    const int running = addAd({{"folder", -9}, {"account", 1}, {"ebay_active", 1}, {"itemid", "S_1"},
                               {"myname", "Eigen A"}, {"price", 50}});
    const int offline = addAd({{"folder", -9}, {"ebay_active", 0}, {"myname", "Eigen B"}, {"street", "Hofweg 2"},
                               {"price", 50}});
    AdEnder::Choices choices;
    choices.ebay = true;
    choices.sale = true;
    choices.record.salePrice = 50;
    choices.record.recipient = QStringLiteral("Max");
    choices.record.street = QStringLiteral("Weg 1");
    choices.soldFolder = -6;

    QCOMPARE(AdEnder(m_host->context(m_db.get(), m_clients.get()))
                 .run({selected(running, -9), selected(offline, -9)}, choices),
             1);

    QCOMPARE(values(running, "folder,myname,street,sale_price"), QStringLiteral("-6/Max/Weg 1/50"));
    // The ad that ran nowhere keeps its own contact data; a copy carries the sale.
    QCOMPARE(values(offline, "folder,myname,street,sale_price"), QStringLiteral("-9/Eigen B/Hofweg 2/0"));
    const DbRows copies = m_db->select(QStringLiteral("SELECT * FROM items WHERE id NOT IN (?, ?)"), {running, offline}).value();
    QCOMPARE(copies.size(), 1);
    QCOMPARE(copies.first().value("folder").toInt(), -6);
    QCOMPARE(copies.first().value("myname").toString(), QStringLiteral("Max"));
    QCOMPARE(countsText(m_host->counts), QStringLiteral("-9:-1,-6:2"));
    QCOMPARE(m_host->removed, QStringList{QString::number(running)});
    QCOMPARE(m_host->refreshed, QStringList{QString::number(offline)});
}

void TestAdActions::endQuokaAndRowPostings()
{
    const int id = addAd({{"folder", -7}, {"ebay_active", 0}, {"account_quoka", 3}, {"quoka_active", 1},
                          {"quokaid", "q1"}, {"quokaidmod", "geheim"}});
    addRow(id, 9, "shpock", "55");
    AdEnder::Choices choices;
    choices.quoka = true;
    choices.shpock = true;

    QCOMPARE(AdEnder(m_host->context(m_db.get(), m_clients.get())).run({selected(id, -7, "Lampe")}, choices), 1);

    // Account 3 before 9; only the client sees the ad's password.
    QCOMPARE(m_clients->calls, QStringList({"DeleteAd:3:q1|||geheim", "DeleteAd:9:55"}));
    QCOMPARE(m_host->activities, QStringList({"end|Lampe|Die Anzeige wurde auf quoka beendet|q1",
                                              "end|Lampe|Die Anzeige wurde auf shpock beendet|55"}));
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT group_concat(itemid) FROM items_work")).value(), QStringLiteral("q1,55"));
    QCOMPARE(values(id, "folder,quokaid,quokaidmod,quokastate"), QStringLiteral("-8//geheim/DELETED"));
    const DbRow row = m_db->select(QStringLiteral("SELECT * FROM ip_items_platforms")).value().first();
    QCOMPARE(row.value("ip_state").toString() + row.value("ip_itemid").toString(), QStringLiteral("DELETED"));
    QVERIFY(!row.value("ip_enddate").toString().isEmpty());
    QCOMPARE(countsText(m_host->counts), QStringLiteral("-8:1,-7:-1"));
}

void TestAdActions::cancelStopsBetweenAds()
{
    const int first = addAd({{"folder", -9}, {"account", 1}, {"ebay_active", 1}, {"itemid", "S_1"}});
    const int second = addAd({{"folder", -9}, {"account", 1}, {"ebay_active", 1}, {"itemid", "S_2"}});
    m_host->cancelAfter = 1;
    AdEnder::Choices choices;
    choices.ebay = true;

    QCOMPARE(AdEnder(m_host->context(m_db.get(), m_clients.get()))
                 .run({selected(first, -9), selected(second, -9)}, choices),
             1);
    QCOMPARE(m_clients->calls, QStringList{"DeleteAd:1:S_1"});
    QCOMPARE(value(second, "folder"), QStringLiteral("-9"));
    QCOMPARE(m_host->removed, QStringList{QString::number(first)});
    QCOMPARE(m_host->progressTexts.last(), QStringLiteral("Abgebrochen"));
}

// ---- extending ----

void TestAdActions::extendByDaysLeft_data()
{
    QTest::addColumn<QString>("endDate");
    QTest::addColumn<bool>("extended");
    QTest::newRow("eight days left") << "2024-03-09 12:00:00" << true;
    QTest::newRow("nine days left") << "2024-03-10 12:00:00" << false;
    QTest::newRow("already past") << "2024-02-20 08:00:00" << true;
    QTest::newRow("written as ISO time") << "2024-03-05T10:00:00.000Z" << true;
    QTest::newRow("no end date") << "" << false;
    QTest::newRow("unreadable") << "bald" << false;
}

void TestAdActions::extendByDaysLeft()
{
    QFETCH(QString, endDate);
    QFETCH(bool, extended);
    const int id = addAd({{"folder", -9}, {"account", 1}, {"ebay_active", 1}, {"itemid", "S_1"}, {"enddate", endDate},
                          {"canextend", 1}, {"lasterror", "alt"}, {"title", "Sofa"}});
    AdExtender extender(m_host->context(m_db.get(), m_clients.get()));
    extender.setClock([] { return QDateTime(QDate(2024, 3, 1), QTime(12, 0)); });
    LogCapture log;

    QCOMPARE(extender.run({selected(id, -9, "Sofa")}), extended ? 1 : 0);

    QCOMPARE(m_clients->calls, extended ? QStringList{"ExtendAd:1:S_1"} : QStringList());
    QCOMPARE(values(id, "enddate,canextend,lasterror"),
             extended ? QStringLiteral("2030-01-01 12:00:00/0/") : endDate + QStringLiteral("/1/alt"));
    if (extended) {
        QCOMPARE(m_host->activities, QStringList{"extend|Sofa|Die Anzeige wurde auf eBay Kleinanzeigen verlängert|"
                                                 + QString::number(id)});
        QCOMPARE(m_host->refreshed, QStringList{QString::number(id)});
        QCOMPARE(m_db->selectOne(QStringLiteral("SELECT account||':'||itemid||':'||theaction FROM items_work")).value(),
                 QStringLiteral("1:S_1:extend"));
        QCOMPARE(m_db->selectOne(QStringLiteral("SELECT infotext FROM whatwedo")).value(),
                 QStringLiteral("wurde auf eBay Kleinanzeigen manuell verlängert"));
    } else {
        QCOMPARE(m_host->activities, QStringList{"info|Anzeige verlängern|Derzeit muss keine der ausgewählten "
                                                 "Anzeigen verlängert werden|"});
        QVERIFY(log.count(QStringLiteral("eBay Kleinanzeigen")) >= 1);
    }
}

void TestAdActions::extendEachMarketplaceOnce()
{
    const QString due = QStringLiteral("2024-03-03 12:00:00");
    const int id = addAd({{"folder", -9}, {"account", 1}, {"ebay_active", 1}, {"itemid", "S_1"}, {"enddate", due},
                          {"account_marktde", 2}, {"marktde_active", 1}, {"marktdeid", "m1"}, {"marktdeenddate", due},
                          {"account_quoka", 3}, {"quoka_active", 1}, {"quokaid", "q1"}, {"quokaidmod", "geheim"},
                          {"quokaenddate", due}});
    addRow(id, 9, "shpock", "55");
    addRow(id, 4, "willhaben.at", "66");
    // The eBay Kleinanzeigen account has the larger id here: MarktDe goes first.
    QVERIFY(m_db->executeSQL(QStringLiteral("UPDATE items SET account=5")));
    addAccount(5, QStringLiteral("eBay Kleinanzeigen"));
    AdExtender extender(m_host->context(m_db.get(), m_clients.get()));
    extender.setClock([] { return QDateTime(QDate(2024, 3, 1), QTime(12, 0)); });

    QCOMPARE(extender.run({selected(id, -9)}), 3);

    QCOMPARE(m_clients->calls, QStringList({"ExtendAd:2:m1", "ExtendAd:3:q1|||geheim", "ExtendAd:5:S_1"}));
    QCOMPARE(values(id, "enddate,marktdeenddate,quokaenddate"),
             QStringLiteral("2030-01-01 12:00:00/2030-01-01 12:00:00/2030-01-01 12:00:00"));
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT group_concat(itemid) FROM items_work")).value(), QStringLiteral("m1,q1,S_1"));
    QVERIFY(m_host->activitiesOfType("info").isEmpty());
}

void TestAdActions::extendFailuresAreNotNothingToDo()
{
    const int id = addAd({{"folder", -9}, {"account", 1}, {"ebay_active", 1}, {"itemid", "S_1"},
                          {"enddate", "2024-03-02 12:00:00"}, {"title", "Sofa"}});
    const int orphan = addAd({{"folder", -9}, {"account", 77}, {"ebay_active", 1}, {"itemid", "S_9"}});
    m_clients->answers.insert("ExtendAd:S_1", false);
    AdExtender extender(m_host->context(m_db.get(), m_clients.get()));
    extender.setClock([] { return QDateTime(QDate(2024, 3, 1), QTime(12, 0)); });

    QCOMPARE(extender.run({selected(id, -9, "Sofa"), selected(orphan, -9, "Waise")}), 0);

    QCOMPARE(m_host->activities,
             QStringList({"extendfail|Sofa|Die Anzeige konnte auf eBay Kleinanzeigen nicht verlängert werden|"
                              + QString::number(id),
                          "xfail|Waise|Das Konto zur Anzeige ist nicht mehr vorhanden|S_9"}));
    QCOMPARE(value(id, "enddate"), QStringLiteral("2024-03-02 12:00:00"));
    QVERIFY(m_host->refreshed.isEmpty());
}

void TestAdActions::unreadAdIsToldAndLeft_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("failType");
    QTest::newRow("pause") << "pause" << "pausefail";
    QTest::newRow("end") << "end" << "endfail";
    QTest::newRow("extend") << "extend" << "extendfail";
}

// An ad whose postings could not be read is no ad without postings: no marketplace is called,
// nothing moves, and the seller reads why in the action's failure entry (the extender does not
// say that nothing was due). The end dialog's survey reports the ad unread.
void TestAdActions::unreadAdIsToldAndLeft()
{
    QFETCH(QString, action);
    QFETCH(QString, failType);
    const int id = addAd({{"folder", -9}, {"account", 1}, {"ebay_active", 1}, {"itemid", "S_1"}, {"state", "ACTIVE"},
                          {"enddate", "2024-03-02 12:00:00"}, {"title", "Sofa"}});
    const AdActionContext context = m_host->context(m_db.get(), m_clients.get());
    int done = -1;
    {
        UnreadableTable unreadable(m_db->database(), QStringLiteral("items"));
        if (action == QLatin1String("pause")) {
            done = AdPauser(context).run({selected(id, -9, "Sofa")});
        } else if (action == QLatin1String("end")) {
            QVERIFY(!AdEnder(context).survey({selected(id, -9, "Sofa")}).unread.isEmpty());
            AdEnder::Choices choices;
            choices.ebay = true;
            done = AdEnder(context).run({selected(id, -9, "Sofa")}, choices);
        } else {
            AdExtender extender(context);
            extender.setClock([] { return QDateTime(QDate(2024, 3, 1), QTime(12, 0)); });
            done = extender.run({selected(id, -9, "Sofa")});
        }
    }
    QCOMPARE(done, 0);
    QVERIFY(m_clients->calls.isEmpty());
    QCOMPARE(m_host->activities.size(), 1);
    const QString expected = failType + QStringLiteral("|Sofa|Die Anzeige konnte nicht gelesen werden (");
    QVERIFY2(m_host->activities.first().startsWith(expected)
                 && m_host->activities.first().endsWith(QStringLiteral(") und blieb unverändert, bitte erneut versuchen|")
                                                        + QString::number(id)),
             qPrintable(m_host->activities.first()));
    QCOMPARE(values(id, "folder,state,enddate"), QStringLiteral("-9/ACTIVE/2024-03-02 12:00:00"));
    QVERIFY(m_host->removed.isEmpty());
    QVERIFY(m_host->counts.isEmpty());
}

// ---- the eBay Kleinanzeigen client through the program's own client factory ----

void TestAdActions::ebayClientOnTheStandIn()
{
    StandInServer server;
    QCoreApplication::instance()->setProperty("avapiurl", server.url(QStringLiteral("/relay")));
    QVERIFY(m_db->executeSQL(QStringLiteral("UPDATE accounts SET password=?, token=? WHERE id=1"),
                             {SimpleCrypt(CryptKeys::accountKey()).encryptToString(QStringLiteral("geheim")),
                              QStringLiteral("{\"userIdToken\" : \"tok-9\"}")}));
    server.on("GET", "/relay/ad_pause.php", StandInReply::text("OK"));
    server.on("GET", "/relay/ad_end.php", StandInReply::text("Anzeige gesperrt"));
    server.on("GET", "/relay/ad_extend.php", StandInReply::text("OK"));
    MarketplaceClientFactory factory;
    const AdActionContext context = m_host->context(m_db.get(), &factory);
    const auto adOnEbay = [this](int folder) {
        return addAd({{"folder", folder}, {"account", 1}, {"ebay_active", 1}, {"itemid", "2001"},
                      {"enddate", QDateTime::currentDateTime().addDays(2).toString("yyyy-MM-dd HH:mm:ss")}});
    };

    const int paused = adOnEbay(-9);
    QCOMPARE(AdPauser(context).run({selected(paused, -9)}), 1);
    QCOMPARE(values(paused, "folder,state"), QStringLiteral("-7/PAUSED"));
    const RecordedRequest pause = server.lastRequest();
    QCOMPARE(pause.query.queryItemValue("id"), QStringLiteral("2001"));
    QCOMPARE(pause.header("TOKEN"), QByteArray("tok-9"));
    QCOMPARE(pause.header("USERNAME"), QByteArray("user1"));

    const int ending = adOnEbay(-9);
    AdEnder::Choices choices;
    choices.ebay = true;
    QCOMPARE(AdEnder(context).run({selected(ending, -9, "Sofa")}, choices), 0);
    QCOMPARE(values(ending, "folder,itemid"), QStringLiteral("-9/2001"));
    QCOMPARE(m_host->activitiesOfType("endfail"),
             QStringList{"endfail|Sofa|Beenden auf eBay Kleinanzeigen fehlgeschlagen: Anzeige gesperrt|2001"});

    const int extended = adOnEbay(-9);
    QCOMPARE(AdExtender(context).run({selected(extended, -9)}), 1);
    const QDateTime end = QDateTime::fromString(value(extended, "enddate"), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY(qAbs(QDateTime::currentDateTime().addDays(60).secsTo(end)) < 60);
    QCOMPARE(server.requestsTo(QStringLiteral("/relay/ad_extend.php")).size(), 1);
    QCoreApplication::instance()->setProperty("avapiurl", QVariant());
}

// ---- the clients of the other marketplaces, each against its stand-in ----

void TestAdActions::clientsOnTheirStandIns_data()
{
    QTest::addColumn<QString>("marketplace");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("expected"); // folder/state of the posting afterwards
    QTest::addColumn<QString>("entry");

    QTest::newRow("MarktDe pause") << "marktde" << "pause" << true << "-7/PAUSED" << "pause";
    QTest::newRow("MarktDe pause refused") << "marktde" << "pause" << false << "-9/ACTIVE" << "pausefail";
    QTest::newRow("MarktDe end") << "marktde" << "end" << true << "-8/DELETED" << "end";
    QTest::newRow("MarktDe extend") << "marktde" << "extend" << true << "-9/ACTIVE" << "extend";
    QTest::newRow("MarktDe extend refused") << "marktde" << "extend" << false << "-9/ACTIVE" << "extendfail";
    QTest::newRow("Quoka resume") << "quoka" << "resume" << true << "-9/ACTIVE" << "resume";
    QTest::newRow("Quoka end") << "quoka" << "end" << true << "-8/DELETED" << "end";
    QTest::newRow("Quoka end refused") << "quoka" << "end" << false << "-9/ACTIVE" << "endfail";
    QTest::newRow("Quoka pause refused") << "quoka" << "pause" << false << "-9/ACTIVE" << "pausefail";
    QTest::newRow("Quoka extend") << "quoka" << "extend" << true << "-9/ACTIVE" << "extend";
    QTest::newRow("Shpock end") << "shpock" << "end" << true << "-8/DELETED" << "end";
    QTest::newRow("Shpock end refused") << "shpock" << "end" << false << "-9/ACTIVE" << "endfail";
    QTest::newRow("willhaben pause") << "willhaben" << "pause" << true << "-7/PAUSED" << "pause";
    QTest::newRow("willhaben resume refused") << "willhaben" << "resume" << false << "-7/PAUSED" << "resumefail";
    QTest::newRow("willhaben end") << "willhaben" << "end" << true << "-8/DELETED" << "end";
    QTest::newRow("willhaben end refused") << "willhaben" << "end" << false << "-9/ACTIVE" << "endfail";
}

void TestAdActions::clientsOnTheirStandIns()
{
    QFETCH(QString, marketplace);
    QFETCH(QString, action);
    QFETCH(bool, accepted);
    QFETCH(QString, expected);
    QFETCH(QString, entry);

    StandInServer server;
    QCoreApplication::instance()->setProperty("marktdeapiurl", server.url(QStringLiteral("/m")));
    QCoreApplication::instance()->setProperty("timeserviceurl", server.url(QStringLiteral("/maker")));
    QCoreApplication::instance()->setProperty("quokaapiurl", server.url(QStringLiteral("/api")));
    QCoreApplication::instance()->setProperty("shpockapiurl", server.url(QStringLiteral("/shp")));
    QCoreApplication::instance()->setProperty("willhabenurl", server.url(QStringLiteral("/wh")));
    QCoreApplication::instance()->setProperty("currentDataPath", m_dir->dataPath());
    const auto forget = qScopeGuard([] {
        for (const char *name : {"marktdeapiurl", "timeserviceurl", "quokaapiurl", "shpockapiurl", "willhabenurl",
                                 "currentDataPath"})
            QCoreApplication::instance()->setProperty(name, QVariant());
    });
    QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    settings.setValue(QStringLiteral("marktde/partnerSecret"), QStringLiteral("MarktSecret45"));
    settings.setValue(QStringLiteral("quoka/apiUserId"), QStringLiteral("adv7q2k9m4x"));
    QVERIFY(m_db->executeSQL(QStringLiteral("UPDATE accounts SET password=?"),
                             {SimpleCrypt(CryptKeys::accountKey()).encryptToString(QStringLiteral("pw"))}));
    // A business account signs in with one form.
    QVERIFY(m_db->executeSQL(QStringLiteral("UPDATE accounts SET extradata='Laden' WHERE id=4")));

    const bool resume = action == QLatin1String("resume");
    const int folder = resume ? -7 : -9;
    const QString state = resume ? QStringLiteral("PAUSED") : QStringLiteral("ACTIVE");
    const QString oldEnd = QDateTime::currentDateTime().addDays(2).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    int id = 0;
    QString stateColumn;
    QString endColumn;
    if (marketplace == QLatin1String("marktde")) {
        id = addAd({{"folder", folder}, {"ebay_active", 0}, {"account_marktde", 2}, {"marktde_active", 1},
                    {"marktdeid", "m1"}, {"marktdestate", state}, {"marktdeenddate", oldEnd}});
        stateColumn = QStringLiteral("marktdestate");
        endColumn = QStringLiteral("marktdeenddate");
        server.on("GET", "/maker/adverdo_v2/v2_gettime.php", StandInReply::text("1700000000"));
        server.on("POST", "/m/webservice/rest/v3/json/changeMyAdverts",
                  StandInReply::json(accepted ? R"({"result":{"changeMyAdvertsResults":[{"status":"SUCCESS"}]}})"
                                              : R"({"result":{"changeMyAdvertsResults":[{"status":"ERROR",)"
                                                R"("message":"abgelehnt"}]}})"));
    } else if (marketplace == QLatin1String("quoka")) {
        id = addAd({{"folder", folder}, {"ebay_active", 0}, {"account_quoka", 3}, {"quoka_active", 1},
                    {"quokaid", "q1"}, {"quokaidmod", "geheim"}, {"quokastate", state}, {"quokaenddate", oldEnd}});
        stateColumn = QStringLiteral("quokastate");
        endColumn = QStringLiteral("quokaenddate");
        // A refusal by status: the transfer error quotes the address, which carries the ad's password.
        const StandInReply reply = accepted ? StandInReply::json(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK"}}})")
                                            : StandInReply::json("{}", 500);
        server.on("GET", "/api/ChangeAdStatus", reply);
        server.on("GET", "/api/DeleteAd", reply);
    } else {
        const bool shpock = marketplace == QLatin1String("shpock");
        id = addAd({{"folder", folder}, {"ebay_active", 0}});
        addRow(id, shpock ? 9 : 4, shpock ? "shpock" : "willhaben.at", "66");
        QVERIFY(m_db->executeSQL(QStringLiteral("UPDATE ip_items_platforms SET ip_state=?"), {state}));
        const StandInReply reply =
            shpock ? StandInReply::json(accepted ? R"({"data":{"delistItem":{"success":true}}})"
                                                 : R"({"data":{"delistItem":{"success":false}}})")
                   : StandInReply::json(accepted ? R"({"failed":[]})" : "{}", accepted ? 200 : 409);
        const StandInReply signedIn = StandInReply::text("Firmenadresse");
        server.setFallback([reply, signedIn](const RecordedRequest &request) {
            return request.path.startsWith(QLatin1String("/wh/iad/admin")) ? signedIn : reply;
        });
    }

    MarketplaceClientFactory factory;
    const AdActionContext real = m_host->context(m_db.get(), &factory);
    const QList<SelectedAd> ads{selected(id, folder, QStringLiteral("Tisch"))};
    if (action == QLatin1String("end")) {
        AdEnder::Choices choices;
        choices.marktDe = choices.quoka = choices.shpock = choices.willhaben = true;
        AdEnder(real).run(ads, choices);
    } else if (action == QLatin1String("extend")) {
        AdExtender(real).run(ads);
    } else {
        AdPauser(real).run(ads);
    }

    const QString postingState =
        stateColumn.isEmpty() ? m_db->selectOne(QStringLiteral("SELECT ip_state FROM ip_items_platforms")).value()
                              : value(id, stateColumn);
    QCOMPARE(value(id, "folder") + QLatin1Char('/') + postingState, expected);
    QCOMPARE(m_host->activitiesOfType(entry).size(), 1);
    QVERIFY2(server.requestCount() > 0, "the client never reached its stand-in");
    if (!endColumn.isEmpty() && action == QLatin1String("extend"))
        QCOMPARE(value(id, endColumn) != oldEnd, accepted);
    // Neither the activity list, the work log nor the statistics learn the ad's password.
    QVERIFY2(!m_host->activities.join(QLatin1Char('\n')).contains(QLatin1String("geheim")),
             qPrintable(m_host->activities.join(QLatin1Char('\n'))));
    QVERIFY(!m_db->selectOne(QStringLiteral("SELECT group_concat(itemid) FROM items_work")).value().contains("geheim"));
    QVERIFY(!m_db->selectOne(QStringLiteral("SELECT group_concat(infotext) FROM whatwedo")).value().contains("geheim"));
}

QTEST_GUILESS_MAIN(TestAdActions)
#include "testadactions.moc"
