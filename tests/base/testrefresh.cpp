// The ad refresh worker: its loop and wait schedule, the counter statistics and the
// automatic extension, the read-back of own eBay Kleinanzeigen ads against the
// stand-in relay, and the news relays of the network edition.
#include "adactions/outboxqueue.h"
#include "clienttestkit.h"
#include "craftedpictures.h"
#include "mysqltestenv.h"
#include "standinserver.h"
#include "storage/dbfunc.h"
#include "storage/newsitem.h"
#include "storage/writeunits.h"
#include "storagetesthelpers.h"
#include "templatedatabase.h"
#include "testdatadir.h"
#include "workers/ebaykl_ads.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

using namespace ClientTestKit;

namespace {
const QString kQuokaSession = QStringLiteral(
    R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK"},"AuthenticateResult":{"cusno":"C-77","elmid":12,"securitykey":"sk"}}})");
const QString kToken = QStringLiteral(R"({"accountType":"PRIVATE","userIdToken" : "tok-7"})");

// One ad of the relay's page of own ads.
QJsonObject ebayAd(const QString &id, const QString &title, const QString &status, double price,
                   const QStringList &pictures = {})
{
    QJsonArray pictureList;
    for (const QString &url : pictures)
        pictureList << QJsonObject{{"link", QJsonArray{QJsonObject{{"rel", "XXL"}, {"href", url}},
                                                        QJsonObject{{"rel", "teaser"}, {"href", url + "?t"}}}}};
    return QJsonObject{{"id", id},
                       {"title", QJsonObject{{"value", title}}},
                       {"ad-status", QJsonObject{{"value", status}}},
                       {"price", QJsonObject{{"amount", QJsonObject{{"value", price}}},
                                             {"price-type", QJsonObject{{"value", "SPECIFIED_AMOUNT"}}}}},
                       {"start-date-time", QJsonObject{{"value", "2026-12-01T10:00:00.000+0100"}}},
                       {"description", QJsonObject{{"value", "Zeile<br />zwei"}}},
                       {"category", QJsonObject{{"id", "161"}, {"localized-name", QJsonObject{{"value", "Fahrräder"}}}}},
                       {"pictures", QJsonObject{{"picture", pictureList}}}};
}

QByteArray ebayPage(const QList<QJsonObject> &ads, const QJsonValue &total, int nextPage = -1)
{
    QJsonArray list;
    for (const QJsonObject &ad : ads)
        list << ad;
    QJsonObject value{{"ad", list}, {"paging", QJsonObject{{"numFound", total}}}};
    if (nextPage > 0)
        value.insert("link", QStringLiteral("https://relay/ads.json?page=%1").arg(nextPage));
    return QJsonDocument(QJsonObject{{"ads", QJsonObject{{"value", value}}}}).toJson(QJsonDocument::Compact);
}

// One page of a marketplace's own-ads listing: the ids on it (each with its title), the total
// the listing states (Quoka: its page count) and whether it names a next page (eBay
// Kleinanzeigen); a status other than 200 answers with an error and no page.
struct ListedPage
{
    QStringList ids;
    QString title;
    qint64 total = 0;
    bool next = false;
    int status = 200;
    QJsonValue stated = QJsonValue(QJsonValue::Undefined); // the total as the answer states it, in place of `total`
    int hidden = 0;     // entries the step passes over (willhaben's deactivated ads, Shpock's sold items)
    QByteArray raw;     // the answer in place of a page
    bool drop = false;  // the connection closes without an answer
    int unnamed = 0;    // entries without their ad's number
    // An error the answer reports beside its page, in the marketplace's form, with this text
    // (empty: without a word); null: none.
    QString failure;
};
} // namespace

class TestRefresh : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void waitSchedule_data();
    void waitSchedule();
    void roundCountsAndExtends();
    void unreadableExtendOptionExtendsNothing_data();
    void unreadableExtendOptionExtendsNothing();
    void viewerRelaysInsteadOfRounds();
    void automaticRoundsFollowTheOption_data();
    void automaticRoundsFollowTheOption();
    void readEbayAd_data();
    void readEbayAd();
    void ebayAdWithoutNumber();
    void ebayPagesImportReconcileAndMark();
    void ebayFailedReadChangesNothing_data();
    void ebayFailedReadChangesNothing();
    void ebayImportKeepsPicturesInTheFolder();
    void counterStatistics();
    void refusedCountersAreToldNotSent();
    void unreadCountersKeepTheStoredOnes_data();
    void unreadCountersKeepTheStoredOnes();
    void refilingLeavesAdsMovedMeanwhile_data();
    void refilingLeavesAdsMovedMeanwhile();
    void refusedRefilingIsRetriedWithinMinutes();
    void ebayChangesLeaveACopyQueuedMeanwhile();
    void marktDeImportUpdateAndMark();
    void cutListingsMarkNothing_data();
    void cutListingsMarkNothing();
    void listingEndSweeps_data();
    void listingEndSweeps();
    void unreadListingIsNoSuccess_data();
    void unreadListingIsNoSuccess();
    void listingFaultsAndEnds_data();
    void listingFaultsAndEnds();
    void listedFieldsAreTakenOnlyWhereRead_data();
    void listedFieldsAreTakenOnlyWhereRead();
    void entryWithoutNumberIsNeverReadIn_data();
    void entryWithoutNumberIsNeverReadIn();
    void roundEndsWithItsCut_data();
    void roundEndsWithItsCut();
    void platformRowsCountDownApart_data();
    void platformRowsCountDownApart();
    void marktDeFailedListingChangesNothing_data();
    void marktDeFailedListingChangesNothing();
    void quokaImportUpdateAndMark();
    void quokaFailedListingChangesNothing_data();
    void quokaFailedListingChangesNothing();
    void willhabenImportUpdateAndMark();
    void willhabenFailedListingChangesNothing_data();
    void willhabenFailedListingChangesNothing();
    void shpockImportActivateAndMark();
    void networkRelaysPassEachEntryOnce();
    void unfitPicturesTakeNoPlace_data();
    void unfitPicturesTakeNoPlace();
    void picturesOnEveryRoad_data();
    void picturesOnEveryRoad();
    void heldPostingIsLinkedNotReadIn_data();
    void heldPostingIsLinkedNotReadIn();

private:
    int addAccount(const QVariantMap &extra = {});
    int addAd(const QVariantMap &values);
    QString column(int ad, const QString &name) const;
    // The ad stored for an account that its marketplace's listing never names, and its state.
    struct Listed
    {
        int ad = 0;
        QString state; // its column in items; empty: ip_state of its platform row
        QString before;
    };
    Listed serveListing(const QString &market, const std::function<ListedPage(int number)> &pageOf,
                        QAtomicInt &listed);
    void refreshListing(const QString &market);
    QString knownState(const Listed &known) const;
    void setKnownState(const Listed &known, const QString &state);
    QStringList entries() const;
    // Runs the loop on this thread: the first wait, one pass, and its wait.
    void runOnePass(const QDateTime &now);
    // One marketplace road's refresh step.
    void refresh(const QString &road);
    // Lists one ad on the road whose pictures are the files `names` of m_pictures (eBay
    // Kleinanzeigen: the ad `ebayId`); a road that lists it once per round gets m_relist.
    // The ad is listed as "Lampe" at the road's price, or with `title` and `price` where given.
    void listOneAd(const QString &road, const QStringList &names, const QString &ebayId = QStringLiteral("500"),
                   const QString &title = QStringLiteral("Lampe"), const QJsonValue &price = QJsonValue::Undefined);
    int listedAd(const QString &road, const QString &ebayId = QStringLiteral("500")) const;
    // Where the road fetches the large size of the picture of that name.
    static QString largePicturePath(const QString &road, const QString &name);
    // Requests for exactly this path, without a query.
    int fetches(const QString &target) const;
    // The entries of refused pictures, "title: text".
    QStringList warnings() const;
    // Files of the ad picture folder that no ad names.
    QStringList unnamedPictureFiles() const;

    std::unique_ptr<TemplateDatabase> m_template;
    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_db;
    std::unique_ptr<StandInServer> m_server;
    std::unique_ptr<EbayKl_Ads> m_ads;
    std::unique_ptr<QSignalSpy> m_news;
    QList<QPair<EbayKl_Ads::Wait, int>> m_waits;
    QString m_marktDe; // the MarktDe web-service path, method names follow
    std::shared_ptr<QHash<QString, QByteArray>> m_pictures; // served by file name
    std::function<void()> m_relist;
};

void TestRefresh::initTestCase()
{
    qRegisterMetaType<NewsItem>();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
}

void TestRefresh::init()
{
    m_dir = std::make_unique<TestDataDir>();
    QVERIFY(m_template->copyIntoDataFolder());
    m_server = std::make_unique<StandInServer>();
    QCoreApplication::instance()->setProperty("avapiurl", m_server->url(QStringLiteral("/relay")));
    QCoreApplication::instance()->setProperty("ebayklapiurl", m_server->url(QString()));
    QCoreApplication::instance()->setProperty("ebayklweburl", m_server->url(QStringLiteral("/web")));
    QCoreApplication::instance()->setProperty("mysqlsyncworkstation", QVariant());
    QCoreApplication::instance()->setProperty("datatransfer", QVariant());
    QCoreApplication::instance()->setProperty("AppDown", 0);
    static int round = 0;
    // A time service address of its own per test, so no stamp is carried over.
    const QString timeBase = QStringLiteral("/maker%1").arg(++round);
    QCoreApplication::instance()->setProperty("timeserviceurl", m_server->url(timeBase));
    m_server->on("GET", timeBase + QStringLiteral("/adverdo_v2/v2_gettime.php"), StandInReply::text("1700000000"));
    QCoreApplication::instance()->setProperty("marktdeapiurl", m_server->url(QStringLiteral("/m")));
    m_marktDe = QStringLiteral("/m/webservice/rest/v3/json/");
    QCoreApplication::instance()->setProperty("quokaapiurl", m_server->url(QStringLiteral("/api")));
    QCoreApplication::instance()->setProperty("willhabenurl", m_server->url(QStringLiteral("/wh")));
    QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    settings.setValue(QStringLiteral("marktde/partnerSecret"), QStringLiteral("MarktSecret45"));
    settings.setValue(QStringLiteral("quoka/apiUserId"), QStringLiteral("adv7q2k9m4x"));
    m_db = std::make_unique<Dbfunc>(QString());
    m_ads = std::make_unique<EbayKl_Ads>();
    m_ads->openDatabase();
    m_news = std::make_unique<QSignalSpy>(m_ads.get(), &EbayKl_Ads::sendaddNewsItem);
    m_pictures = std::make_shared<QHash<QString, QByteArray>>();
}

void TestRefresh::cleanup()
{
    EbayKl_Ads::setWaitFunction(nullptr);
    EbayKl_Ads::setClock(nullptr);
    m_waits.clear();
    m_pictures.reset();
    m_relist = nullptr;
    m_news.reset();
    m_ads.reset();
    m_server.reset();
    m_db.reset();
    resetStorageState();
    m_dir.reset();
}

int TestRefresh::addAccount(const QVariantMap &extra)
{
    QMap<QString, QVariant> values{{"accountname", "Anna"},
                                   {"platform", "eBay Kleinanzeigen"},
                                   {"username", "anna@example.de"},
                                   {"password", scrambled(QStringLiteral("geheim"))},
                                   {"token", kToken},
                                   {"active", 1}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        values[it.key()] = it.value();
    return m_db->insertSqlClean(values, QStringLiteral("accounts"));
}

int TestRefresh::addAd(const QVariantMap &values)
{
    QMap<QString, QVariant> row{{"title", "Fahrrad"}, {"price", 25}, {"folder", -9}, {"ebay_active", 1},
                                {"state", "ACTIVE"}};
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        row[it.key()] = it.value();
    return m_db->insertSqlClean(row, QStringLiteral("items"));
}

QString TestRefresh::column(int ad, const QString &name) const
{
    return m_db->selectOne(QStringLiteral("SELECT %1 FROM items WHERE id=?").arg(name), {ad}).value();
}

QStringList TestRefresh::entries() const
{
    QStringList result;
    for (const QList<QVariant> &signal : *m_news) {
        const NewsItem item = signal.first().value<NewsItem>();
        result << item.infotype + QLatin1Char(':') + item.textinfo;
    }
    return result;
}

void TestRefresh::runOnePass(const QDateTime &now)
{
    EbayKl_Ads::setClock([now]() { return now; });
    EbayKl_Ads::setWaitFunction([this](EbayKl_Ads::Wait kind, int seconds, bool &shutdown, bool &) {
        m_waits << qMakePair(kind, seconds);
        if (kind != EbayKl_Ads::Wait::First)
            shutdown = true;
    });
    m_ads->doWork();
}

void TestRefresh::waitSchedule_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<int>("active");
    QTest::addColumn<int>("wait");

    QTest::newRow("day, few ads") << "12:00" << 3 << 900;
    QTest::newRow("day, 1500 ads") << "12:00" << 1500 << 900;
    QTest::newRow("day, 1501 ads") << "12:00" << 1501 << 3600;
    QTest::newRow("day, 5000 ads") << "08:00" << 5000 << 3600;
    QTest::newRow("day, 5001 ads") << "22:59" << 5001 << 7200;
    QTest::newRow("night ends at 07:59") << "07:59" << 3 << 3600;
    QTest::newRow("night from 23:00") << "23:00" << 3 << 3600;
    QTest::newRow("night, 5001 ads") << "03:00" << 5001 << 7200;
}

void TestRefresh::waitSchedule()
{
    QFETCH(QString, time);
    QFETCH(int, active);
    QFETCH(int, wait);
    // The ads of an account that is not refreshed; those shown in a sub-folder do not count.
    const int account = addAccount({{"active", 0}});
    QVERIFY(m_db->executeSQL(QStringLiteral("INSERT INTO items (title, folder, state, ebay_active, account) WITH "
                                            "RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM n WHERE x<?) "
                                            "SELECT 'A', -9, 'ACTIVE', 1, ? FROM n"),
                             {active, account}));
    addAd({{"folderactive", 4}, {"account", account}});

    runOnePass(QDateTime(QDate(2026, 12, 14), QTime::fromString(time, QStringLiteral("hh:mm"))));

    QCOMPARE(m_waits.size(), 2);
    QCOMPARE(m_waits.at(0), qMakePair(EbayKl_Ads::Wait::First, 60));
    QCOMPARE(m_waits.at(1), qMakePair(EbayKl_Ads::Wait::AfterRound, wait));
    QCOMPARE(EbayKl_Ads::roundWaitSeconds(QDateTime(QDate(2026, 12, 14), QTime::fromString(time, "hh:mm")), active),
             wait);
}

void TestRefresh::roundCountsAndExtends()
{
    const int account = addAccount();
    const int due = addAd({{"itemid", "501"}, {"account", account}, {"title", "Sofa"}, {"category", "Fahrräder"},
                           {"categoryid", "161"}});
    const int kept = addAd({{"itemid", "502"}, {"account", account}, {"disableextend", 1}, {"category", "Fahrräder"},
                            {"categoryid", "161"}});
    addAd({{"folder", -7}, {"state", "PAUSED"}, {"account", account}});
    addAd({{"folder", -2}, {"account", account}});
    addAd({{"folder", -9}, {"folderactive", 12}, {"account", account}});
    // Both ads are listed unchanged; the relay offers both for extension.
    const QJsonObject sofa = ebayAd("501", "Sofa", "ACTIVE", 25);
    const QJsonObject chair = ebayAd("502", "Fahrrad", "ACTIVE", 25);
    m_server->on("*", "/relay/ads.php", StandInReply::json(ebayPage({sofa, chair}, 2)));
    m_server->on("*", "/relay/ad_vip.php", StandInReply::json(R"({"counters":[]})"));
    m_server->on("*", "/relay/ad_watchlist.php", StandInReply::json(R"({"counters":[]})"));
    m_server->on("*", "/relay/ad_extendlist.php",
                 StandInReply::json(R"([{"adId":501,"extendAdStatus":"CAN_BE_EXTENDED"},)"
                                    R"({"adId":502,"extendAdStatus":"CAN_BE_EXTENDED"}])"));
    m_server->on("*", "/relay/ad_extend.php", StandInReply::text("OK"));
    QSignalSpy complete(m_ads.get(), &EbayKl_Ads::syncComplete);
    QSignalSpy sync(m_ads.get(), &EbayKl_Ads::syncStatus);
    QSignalSpy folders(m_ads.get(), &EbayKl_Ads::SendFolderUpdate);
    QSignalSpy status(m_ads.get(), &EbayKl_Ads::getStatus);

    runOnePass(QDateTime::currentDateTime());

    QCOMPARE(complete.count(), 1);
    QCOMPARE(complete.first(), (QList<QVariant>{2, 1, 0, 1}));
    QCOMPARE(sync.count(), 2);
    QCOMPARE(sync.at(0).first().toBool(), true);
    QCOMPARE(sync.at(1).first().toBool(), false);
    QCOMPARE(folders.count(), 1);
    QCOMPARE(folders.first(), (QList<QVariant>{12, 1}));
    QCOMPARE(status.last(), (QList<QVariant>{QString(), 100, 100}));
    // Only the ad without the block is extended, once.
    QCOMPARE(m_server->requestsTo("/relay/ad_extend.php").size(), 1);
    QCOMPARE(m_server->requestsTo("/relay/ad_extend.php").first().query.queryItemValue("id"), QString("501"));
    QCOMPARE(column(due, "canextend"), QString("0"));
    QVERIFY(column(due, "enddate") > QDateTime::currentDateTime().addDays(59).toString("yyyy-MM-dd HH:mm:ss"));
    QCOMPARE(column(kept, "canextend"), QString("1"));
    QCOMPARE(entries(), QStringList{"extend:Die Anzeige wurde auf eBay Kleinanzeigen verlängert"});

    // With the option off, the marked ad stays as it is.
    QVERIFY2(m_db->setOption(QStringLiteral("ExtendAds"), QStringLiteral("0")), qPrintable(m_db->lastError));
    m_server->clearRequests();
    m_waits.clear();
    runOnePass(QDateTime::currentDateTime());
    QCOMPARE(m_server->requestsTo("/relay/ad_extend.php").size(), 0);
    QCOMPARE(column(due, "canextend"), QString("1"));
}

void TestRefresh::unreadableExtendOptionExtendsNothing_data()
{
    QTest::addColumn<QString>("marketplace");
    QTest::newRow("eBay Kleinanzeigen") << "ebay";
    QTest::newRow("MarktDe") << "marktde";
    QTest::newRow("Quoka") << "quoka";
}

// The seller's "ExtendAds" can't be read: no ad is extended, as without the option set.
void TestRefresh::unreadableExtendOptionExtendsNothing()
{
    QFETCH(QString, marketplace);
    QVERIFY2(m_db->setOption(QStringLiteral("ExtendAds"), QStringLiteral("0")), qPrintable(m_db->lastError));
    QString extendPath;
    if (marketplace == QLatin1String("ebay")) {
        const int account = addAccount();
        addAd({{"itemid", "501"}, {"account", account}, {"title", "Sofa"}});
        m_server->on("*", "/relay/ads.php", StandInReply::json(ebayPage({ebayAd("501", "Sofa", "ACTIVE", 25)}, 1)));
        m_server->on("*", "/relay/ad_vip.php", StandInReply::json(R"({"counters":[]})"));
        m_server->on("*", "/relay/ad_watchlist.php", StandInReply::json(R"({"counters":[]})"));
        m_server->on("*", "/relay/ad_extendlist.php",
                     StandInReply::json(R"([{"adId":501,"extendAdStatus":"CAN_BE_EXTENDED"}])"));
        m_server->on("*", "/relay/ad_extend.php", StandInReply::text("OK"));
        extendPath = QStringLiteral("/relay/ad_extend.php");
    } else if (marketplace == QLatin1String("marktde")) {
        const int account = addAccount({{"platform", "markt.de"}});
        addAd({{"marktdeid", "M1"}, {"account_marktde", account}, {"marktdestate", "ACTIVE"}, {"marktde_active", 1},
               {"ebay_active", 0}, {"state", ""}});
        m_server->on("POST", m_marktDe + "validateLogin", StandInReply::json(R"({"result":{"userId":7}})"));
        m_server->on("POST", m_marktDe + "changeMyAdverts",
                     StandInReply::json(R"({"result":{"changeMyAdvertsResults":[{"status":"SUCCESS","message":""}]}})"));
        m_server->on("POST", m_marktDe + "getMyAdverts",
                     StandInReply::json(R"({"result":{"totalResultsCount":1,"myAdverts":[{"advertId":"M1","subject":)"
                                        R"("Lampe","status":"ACTIVE","availableActions":["EXTEND"],"viewCount":8}]}})"));
        extendPath = m_marktDe + QStringLiteral("changeMyAdverts");
    } else {
        const int account = addAccount({{"platform", "Quoka"}, {"token", kQuokaSession}});
        addAd({{"quokaid", "100"}, {"account_quoka", account}, {"quoka_active", 1}, {"quokastate", "ACTIVE"},
               {"ebay_active", 0}, {"state", ""}, {"title", "Rad"}});
        m_server->on("GET", "/api/ChangeAdStatus",
                     StandInReply::json(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK"}}})"));
        m_server->on("GET", "/api/CustCenterGetAdList",
                     StandInReply::json(R"({"ServiceResult":{"AdResultSet":{"pagecount":1,"AdResult":[]}}})"));
        m_server->enqueue("GET", "/api/CustCenterGetAdList",
                          StandInReply::json(R"({"ServiceResult":{"AdResultSet":{"pagecount":1,"AdResult":[)"
                                             R"({"adnumber":"100","adpassword":"pw1","headline":"Rad","countOpenend":8,)"
                                             R"("classtype":"OF","timestamp":")"
                                             + QDateTime::currentDateTime().addDays(-31).toString("yyyy-MM-dd'T'HH:mm:ss").toUtf8()
                                             + R"(","Actions":["deactivate","unchangedcontinue"]}]}}})"));
        extendPath = QStringLiteral("/api/ChangeAdStatus");
    }
    UnreadableOptions unreadable(m_db->database(), {QStringLiteral("ExtendAds")});
    LogCapture log;

    if (marketplace == QLatin1String("ebay"))
        runOnePass(QDateTime::currentDateTime());
    else if (marketplace == QLatin1String("marktde"))
        m_ads->RefreshAdsMarktDe(m_ads->database());
    else
        m_ads->RefreshAdsQuoka(m_ads->database());

    QCOMPARE(m_server->requestsTo(extendPath).size(), 0);
    QVERIFY(!entries().join(QLatin1Char('\n')).contains(QStringLiteral("extend:")));
    QVERIFY(log.count(QStringLiteral("No ad is extended now")) > 0);
}

void TestRefresh::viewerRelaysInsteadOfRounds()
{
    addAccount();
    QVERIFY2(m_db->insertSql(QStringLiteral("INSERT INTO itemshistory (price,pricetype,indate,textinfo,title,platform,infotype,"
                                            "itemid) VALUES (0,0,'2026-12-14 10:00:00','alt','A','','info','0')")) > 0,
             qPrintable(m_db->lastError));
    QCoreApplication::instance()->setProperty("mysqlsyncworkstation", false);
    QSignalSpy sync(m_ads.get(), &EbayKl_Ads::syncStatus);
    // An entry written once the worker has started is passed on.
    EbayKl_Ads::setWaitFunction([this](EbayKl_Ads::Wait kind, int seconds, bool &shutdown, bool &) {
        m_waits << qMakePair(kind, seconds);
        if (kind == EbayKl_Ads::Wait::First)
            QVERIFY2(m_db->insertSql(QStringLiteral("INSERT INTO itemshistory (price,pricetype,indate,textinfo,title,platform,"
                                                    "infotype,itemid) VALUES (0,0,'2026-12-14 10:01:00','neu','B','','info','0')")) > 0,
                     qPrintable(m_db->lastError));
        else
            shutdown = true;
    });
    m_ads->doWork();

    QCOMPARE(sync.count(), 0);
    QCOMPARE(m_server->requestCount(), 0);
    QCOMPARE(m_waits.value(1), qMakePair(EbayKl_Ads::Wait::AfterRelay, 10));
    QCOMPARE(entries(), QStringList{"info:neu"});
}

void TestRefresh::automaticRoundsFollowTheOption_data()
{
    QTest::addColumn<QString>("autoSync");
    QTest::addColumn<bool>("sellerAsks");
    QTest::addColumn<int>("rounds");
    QTest::newRow("on") << "1" << false << 2;
    QTest::newRow("off") << "0" << false << 0;
    QTest::newRow("off, the seller asks") << "0" << true << 1;
    QTest::newRow("on, the seller asks") << "1" << true << 2;
}

void TestRefresh::automaticRoundsFollowTheOption()
{
    QFETCH(QString, autoSync);
    QFETCH(bool, sellerAsks);
    QFETCH(int, rounds);
    addAccount();
    QVERIFY2(m_db->setOption(QStringLiteral("auto_sync"), autoSync), qPrintable(m_db->lastError));
    m_server->on("*", "/relay/ads.php", StandInReply::json(ebayPage({}, 0)));
    QSignalSpy sync(m_ads.get(), &EbayKl_Ads::syncStatus);
    // Three waits end by their time; the seller's "now" comes during the second.
    int waits = 0;
    EbayKl_Ads::setWaitFunction([&](EbayKl_Ads::Wait, int, bool &shutdown, bool &) {
        ++waits;
        if (waits == 2 && sellerAsks)
            m_ads->DoAdsNow(true);
        if (waits == 3)
            shutdown = true;
    });
    m_ads->doWork();

    // A round tells its start and its end.
    QCOMPARE(sync.count(), 2 * rounds);
}

namespace {
// A field of a listed ad as a test reads it: "-" where absent, "?" where of another type.
template <typename T, typename F>
QString fieldText(const FieldRead<T> &field, F shown)
{
    return field.ok() ? shown(field.value()) : field.state() == FieldState::Absent ? QStringLiteral("-") : QStringLiteral("?");
}
} // namespace

void TestRefresh::readEbayAd_data()
{
    QTest::addColumn<QByteArray>("json");
    // state|price in cents|pricetype|postal code|pictures|thumbnail|start; "-" absent, "?" another type
    QTest::addColumn<QString>("expected");

    // Nothing the entry does not hold is made up: no state, price or start of its own.
    QTest::newRow("no status") << QByteArray(R"({"id":"1"})") << "-|-|-||-||-";
    QTest::newRow("status as a text, not an object")
        << QByteArray(R"({"id":"1","ad-status":"ACTIVE"})") << "?|-|-||-||-";
    QTest::newRow("delayed counts as active")
        << QByteArray(R"({"id":"1","ad-status":{"value":"DELAYED"}})") << "ACTIVE|-|-||-||-";
    QTest::newRow("unknown status ends") << QByteArray(R"({"id":"1","ad-status":{"value":"BLOCKED"}})")
                                         << "DELETED|-|-||-||-";
    QTest::newRow("free with an amount")
        << QByteArray(R"({"id":1,"ad-status":{"value":"PAUSED"},"price":{"amount":{"value":5},"price-type":{"value":"FREE"}}})")
        << "PAUSED|500|2||-||-";
    QTest::newRow("price as a German text")
        << QByteArray(R"({"id":"1","price":{"amount":{"value":"30,50"}}})") << "-|3050|-||-||-";
    QTest::newRow("price as a word") << QByteArray(R"({"id":"1","price":{"amount":{"value":"dreißig"}}})")
                                     << "-|?|-||-||-";
    QTest::newRow("zip with location")
        << QByteArray(R"({"id":"1","ad-address":{"zip-code":{"value":"10115"}},"locations":{"location":[{"id":"3331"}]}})")
        << "-|-|-|10115[3331]|-||-";
    QTest::newRow("location without zip")
        << QByteArray(R"({"id":"1","locations":{"location":[{"id":"3331"}]}})") << "-|-|-||-||-";
    QTest::newRow("first teaser, every XXL")
        << QByteArray(R"({"id":"1","pictures":{"picture":[{"link":[{"rel":"teaser","href":"t1"},{"rel":"XXL","href":"a"}]},)"
                      R"({"x":1},{"link":[{"rel":"teaser","href":"t2"},{"rel":"XXL","href":"a"}]}]}})")
        << "-|-|-||a,a|t1|-";
    QTest::newRow("pictures that are no list") << QByteArray(R"({"id":"1","pictures":{"picture":"a"}})")
                                               << "-|-|-||?||-";
    QTest::newRow("a start") << QByteArray(R"({"id":"1","start-date-time":{"value":"2026-12-01T10:00:00.000+0100"}})")
                             << "-|-|-||-||2026-12-01 10:00:00";
}

void TestRefresh::readEbayAd()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    const std::optional<EbayKl_Ads::EbayAd> read = EbayKl_Ads::readEbayAd(QJsonDocument::fromJson(json).object());
    QVERIFY(read);
    const EbayKl_Ads::EbayAd &ad = *read;
    QCOMPARE(ad.id, QString("1"));
    const QString got =
        QStringList{fieldText(ad.state, [](ListedState state) { return ListedStates::text(state); }),
                    fieldText(ad.priceCents, [](qint64 cents) { return QString::number(cents); }),
                    fieldText(ad.priceType, [](int type) { return QString::number(type); }), ad.postalCode,
                    fieldText(ad.pictures, [](const QStringList &urls) { return urls.join(','); }), ad.thumbnail,
                    fieldText(ad.start, [](const QString &start) { return start; })}
            .join('|');
    QCOMPARE(got, expected);
}

void TestRefresh::ebayAdWithoutNumber()
{
    for (const QByteArray &json : {QByteArray(R"({"title":{"value":"Rad"}})"), QByteArray(R"({"id":""})"),
                                   QByteArray(R"({"id":{"value":"1"}})"), QByteArray(R"({"id":null})")})
        QVERIFY2(!EbayKl_Ads::readEbayAd(QJsonDocument::fromJson(json).object()), json.constData());
}

void TestRefresh::ebayPagesImportReconcileAndMark()
{
    const int account = addAccount();
    const int changed = addAd({{"itemid", "100"}, {"account", account}, {"price", 12}, {"title", "Alt"},
                               {"category", "Fahrräder"}, {"categoryid", "161"}});
    const int cents = addAd({{"itemid", "101"}, {"account", account}, {"price", 12.5}, {"title", "Rad"},
                             {"category", "Fahrräder"}, {"categoryid", "161"}});
    const int queued = addAd({{"itemid", "102"}, {"account", account}, {"folder", -2}, {"price", 1}, {"title", "Q"}});
    const int gone = addAd({{"itemid", "103"}, {"account", account}});
    const int fresh = addAd({{"itemid", "104"}, {"account", account}, {"state", "ACTIVE_3"}});
    const int otherAccount = addAd({{"itemid", "900"}, {"account", account + 1}});
    QVERIFY2(m_db->insertSqlClean({{"adid", "101"}, {"adstatus", "ACTIVE"}, {"platform", "eBay Kleinanzeigen"}},
                                  QStringLiteral("conversationsx")) > 0, qPrintable(m_db->lastError));
    m_server->on("GET", "/pics/a.jpg", StandInReply::text(jpegWithOrientation(8, 6, 0)));

    const QString pic = m_server->url("/pics/a.jpg");
    // Page 0 points to page 1; the new ad is on the second page.
    m_server->enqueue("*", "/relay/ads.php",
                      StandInReply::json(ebayPage({ebayAd("100", "Neu & gut", "ACTIVE", 13.10),
                                                   ebayAd("101", "Rad", "PAUSED", 12.5),
                                                   ebayAd("102", "Anders", "ACTIVE", 99)},
                                                  4, 1)));
    m_server->enqueue("*", "/relay/ads.php",
                      StandInReply::json(ebayPage({ebayAd("200", "Tisch's", "ACTIVE", 1234567.5, {pic, "", pic})}, 4)));

    m_ads->RefreshAds(m_ads->database());

    QCOMPARE(m_server->requestsTo("/relay/ads.php").size(), 2);
    // Reconciled: price and title with one entry; a copy in the outbox keeps its texts.
    QCOMPARE(column(changed, "price").toDouble(), 13.1);
    QCOMPARE(column(changed, "title"), QString("Neu & gut"));
    QCOMPARE(column(cents, "state"), QString("PAUSED"));
    QCOMPARE(column(cents, "folder"), QString("-9"));
    QCOMPARE(column(queued, "title"), QString("Q"));
    QCOMPARE(column(queued, "price").toDouble(), 1.0);
    QCOMPARE(m_db->selectOne("SELECT adstatus FROM conversationsx WHERE adid='101'").value(), QString("PAUSED"));
    // Vanished: marked deleted unless freshly posted; other accounts' ads stay.
    QCOMPARE(column(gone, "state"), QString("DELETED"));
    QCOMPARE(column(fresh, "state"), QString("ACTIVE_3"));
    QCOMPARE(column(otherAccount, "state"), QString("ACTIVE"));
    // Imported with its pictures: file positions count every entry, columns only usable ones.
    const QString newId = m_db->selectOne("SELECT id FROM items WHERE itemid='200'").value();
    QVERIFY(!newId.isEmpty());
    const int imported = newId.toInt();
    QCOMPARE(column(imported, "title"), QString("Tisch's"));
    QCOMPARE(column(imported, "folder"), QString("-9"));
    QCOMPARE(column(imported, "desc"), QString("Zeile\nzwei"));
    QCOMPARE(column(imported, "image"), QString("2000_.jpg"));
    QCOMPARE(column(imported, "image2"), QString("2002_.jpg"));
    QCOMPARE(column(imported, "image_thumb"), QString("200.jpg"));
    QCOMPARE(column(imported, "price").toDouble(), 1234567.5);
    const QString folder = m_ads->database()->getCurrentAdImageDir();
    QVERIFY(QFile::exists(folder + "2000_.jpg"));
    QVERIFY(QFile::exists(folder + "2002_.jpg"));
    QCOMPARE(m_db->selectCount("SELECT id FROM items_images WHERE itemid=?", {imported}).value(), 3);
    QCOMPARE(m_db->selectCount("SELECT id FROM items_work WHERE itemid='200'").value(), 1);
    QCOMPARE(entries(), (QStringList{"refreshad:Änderungen von eBay Kl. übernommen (Titel, Preis)",
                                     "newad:Die Anzeige wurde neu eingelesen"}));
    QCOMPARE(m_ads->roundNotifications(), QStringList{"Neue Anzeige eingelesen§§§Tisch's"});

    // A second run over the same pages changes nothing and writes no entry.
    m_news->clear();
    m_server->enqueue("*", "/relay/ads.php",
                      StandInReply::json(ebayPage({ebayAd("100", "Neu & gut", "ACTIVE", 13.10),
                                                   ebayAd("101", "Rad", "PAUSED", 12.5),
                                                   ebayAd("102", "Anders", "ACTIVE", 99),
                                                   ebayAd("200", "Tisch's", "ACTIVE", 1234567.5, {pic, "", pic})},
                                                  4)));
    m_ads->RefreshAds(m_ads->database());
    QCOMPARE(entries(), QStringList());
    QCOMPARE(m_db->selectCount("SELECT id FROM items WHERE itemid='200'").value(), 1);
}

void TestRefresh::ebayFailedReadChangesNothing_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("accountFlag");
    QTest::addColumn<QString>("cause");

    QTest::newRow("unknown user") << QByteArray("Unknown user") << 200 << true << "Die Antwort ist kein JSON.";
    QTest::newRow("server error") << QByteArray() << 500 << false << "127.0.0.1 antwortet mit HTTP-Status 500";
    QTest::newRow("not json") << QByteArray("<html>kaputt</html>") << 200 << false << "Die Antwort ist kein JSON.";
    QTest::newRow("json but no page") << QByteArray(R"([{"id":"1"}])") << 200 << false
                                      << "Die Antwort enthält die Liste nicht.";
    // An error object is a failed page in its own words, whatever list stands beside it.
    QTest::newRow("error object") << QByteArray(R"({"error":"Wartung"})") << 200 << false << "Wartung";
    QTest::newRow("error object beside an empty list")
        << QByteArray(R"({"error":{"message":"Wartung"},"ads":{"value":{"ad":[],"paging":{"numFound":0}}}})") << 200
        << false << "Wartung";
}

namespace {
QStringList cutEntry(const QString &listing, int page, const QString &cause)
{
    return {QStringLiteral("xfail:Die Liste von %1 wurde nach %2 %3 abgebrochen: Seite %2 konnte nicht gelesen "
                           "werden. Grund: %4")
                .arg(listing)
                .arg(page)
                .arg(page == 1 ? "Seite" : "Seiten")
                .arg(cause)};
}

QStringList unreadEntry(const QString &account, const QString &cause)
{
    return {QStringLiteral("xfail:Die Anzeigen von %1 konnten nicht gelesen werden%2").arg(account, cause)};
}
} // namespace

void TestRefresh::ebayFailedReadChangesNothing()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(bool, accountFlag);
    QFETCH(QString, cause);
    const int account = addAccount({{"accountname", " "}});
    const int known = addAd({{"itemid", "100"}, {"account", account}});
    // The first page is fine; the second one fails, so nothing is known about the rest.
    m_server->enqueue("*", "/relay/ads.php", StandInReply::json(ebayPage({}, 5, 1)));
    m_server->on("*", "/relay/ads.php", StandInReply::text(body, status));
    QSignalSpy accountStatus(m_ads.get(), &EbayKl_Ads::SendAccountStatus);
    const int itemsBefore = m_db->selectCount("SELECT id FROM items").value();

    m_ads->RefreshAds(m_ads->database());

    QCOMPARE(column(known, "state"), QString("ACTIVE"));
    QCOMPARE(m_db->selectCount("SELECT id FROM items").value(), itemsBefore);
    QCOMPARE(m_server->requestsTo("/relay/ads.php").size(), 2);
    // Every failed read cuts the listing, and the cut is told.
    QCOMPARE(entries().filter(QStringLiteral("xfail:")), cutEntry(QStringLiteral("eBay Kleinanzeigen"), 2, cause));
    QCOMPARE(accountStatus.count(), accountFlag ? 1 : 0);
    if (accountFlag)
        QCOMPARE(accountStatus.first(), (QList<QVariant>{account, 0,
                                                         QString("anna@example.de - eBay Kl. (Zugang ungültig)")}));
}

void TestRefresh::ebayImportKeepsPicturesInTheFolder()
{
    addAccount();
    m_server->on("GET", "/pics/a.jpg", StandInReply::text(jpegWithOrientation(8, 6, 0)));
    QStringList pictures;
    for (int i = 0; i < 45; ++i)
        pictures << m_server->url("/pics/a.jpg");
    m_server->on("*", "/relay/ads.php", StandInReply::json(ebayPage({ebayAd("../../77", "Viele", "ACTIVE", 5, pictures)}, 1)));

    m_ads->RefreshAds(m_ads->database());

    const int id = m_db->selectOne("SELECT id FROM items WHERE itemid='../../77'").value().toInt();
    QVERIFY(id > 0);
    QCOMPARE(column(id, "image"), QString("770_.jpg"));
    QCOMPARE(column(id, "image40"), QString("7739_.jpg"));
    QCOMPARE(m_server->requestsTo("/pics/a.jpg").size(), 41); // forty pictures and the thumbnail
    const QString folder = m_ads->database()->getCurrentAdImageDir();
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 41);
    QVERIFY(!QFile::exists(QDir(folder).absoluteFilePath("../../770_.jpg")));
}

void TestRefresh::counterStatistics()
{
    const int account = addAccount();
    addAccount({{"token", "{}"}, {"accountname", "Ohne"}});
    const int grew = addAd({{"itemid", "11"}, {"account", account}, {"viewcount", 5}, {"watchcount", 2}, {"title", "Lampe"}});
    const int fewer = addAd({{"itemid", "12"}, {"account", account}, {"viewcount", 9}, {"watchcount", 3}, {"title", "Tisch"}});
    QVERIFY2(m_db->insertSqlClean({{"adid", "11"}, {"viewcount", 0}, {"watchcount", 0}}, QStringLiteral("conversationsx")) > 0,
             qPrintable(m_db->lastError));
    m_server->on("*", "/relay/ad_vip.php", StandInReply::json(R"({"counters":[{"adId":"11","value":8},{"adId":"12","value":7}]})"));
    m_server->on("*", "/relay/ad_watchlist.php", StandInReply::json(R"({"counters":[{"adId":"11","value":2},{"adId":"12","value":1}]})"));
    m_server->on("*", "/relay/ad_extendlist.php", StandInReply::json(R"([{"adId":12,"extendAdStatus":"CAN_BE_EXTENDED"}])"));
    QSignalSpy notes(m_ads.get(), &EbayKl_Ads::sendNotification);

    m_ads->RefreshStats(m_ads->database());

    // Views that grow are reported; views that drop are neither reported nor stored.
    QCOMPARE(column(grew, "viewcount"), QString("8"));
    QCOMPARE(column(fewer, "viewcount"), QString("9"));
    QCOMPARE(column(fewer, "watchcount"), QString("1"));
    QCOMPARE(column(fewer, "canextend"), QString("1"));
    QCOMPARE(column(grew, "canextend"), QString("0"));
    QCOMPARE(m_db->selectCount("SELECT id FROM items_stats").value(), 2);
    QCOMPARE(m_db->selectOne("SELECT viewcount FROM conversationsx WHERE adid='11'").value(), QString("8"));
    QCOMPARE(entries(), (QStringList{"visitors:Die Anzeige hat 3 neue Besucher auf eBay Kleinanzeigen",
                                     "watchers:Die Anzeige hat 2 Beobachter weniger auf eBay KleinanzeigenWATCHNEG"}));
    QVERIFY(m_news->first().first().value<NewsItem>().id > 0);
    // One collected entry goes out as it is.
    QCOMPARE(notes.count(), 1);
    QCOMPARE(notes.first().first().toString(),
             QString("Tisch§§§Die Anzeige hat 2 Beobachter weniger auf eBay KleinanzeigenWATCHNEG"));
    QVERIFY(m_ads->roundNotifications().isEmpty());

    // Unchanged counters the next time: nothing is written or sent.
    m_news->clear();
    m_ads->RefreshStats(m_ads->database());
    QCOMPARE(m_db->selectCount("SELECT id FROM items_stats").value(), 2);
    QCOMPARE(m_news->count(), 0);
    QCOMPARE(notes.count(), 1);
}

// A unit of the counters refused: nothing of it is sent as if stored, and the round's closing
// status tells it; the next round finds the same change and reports it then.
void TestRefresh::refusedCountersAreToldNotSent()
{
    const int account = addAccount();
    const int lamp = addAd({{"itemid", "11"}, {"account", account}, {"viewcount", 5}, {"watchcount", 2}, {"title", "Lampe"}});
    m_server->on("*", "/relay/ads.php", StandInReply::json(ebayPage({ebayAd("11", "Lampe", "ACTIVE", 25)}, 1)));
    m_server->on("*", "/relay/ad_vip.php", StandInReply::json(R"({"counters":[{"adId":"11","value":8}]})"));
    m_server->on("*", "/relay/ad_watchlist.php", StandInReply::json(R"({"counters":[{"adId":"11","value":4}]})"));
    m_server->on("*", "/relay/ad_extendlist.php", StandInReply::json("[]"));
    QVERIFY(m_db->executeSQL(QStringLiteral("CREATE TRIGGER refuse_stats BEFORE INSERT ON items_stats "
                                            "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")));
    QSignalSpy notes(m_ads.get(), &EbayKl_Ads::sendNotification);
    QSignalSpy status(m_ads.get(), &EbayKl_Ads::getStatus);

    runOnePass(QDateTime::currentDateTime());

    QCOMPARE(column(lamp, "viewcount"), QString("5"));
    QCOMPARE(column(lamp, "watchcount"), QString("2"));
    QCOMPARE(m_db->selectCount("SELECT id FROM itemshistory WHERE infotype IN ('visitors','watchers')").value(), 0);
    QVERIFY(!entries().join(QLatin1Char('\n')).contains(QStringLiteral("Besucher")));
    QCOMPARE(notes.count(), 0);
    const QString told = QStringLiteral("Nicht alle Änderungen der Anzeigen konnten gespeichert werden (Datenträger voll), "
                                        "sie folgen beim nächsten Abgleich");
    QCOMPARE(status.last(), (QList<QVariant>{told, 100, 100}));
    QVERIFY(entries().contains(QStringLiteral("xfail:") + told));

    // Taken the next time: the change is reported then, once.
    QVERIFY(m_db->executeSQL(QStringLiteral("DROP TRIGGER refuse_stats")));
    m_news->clear();
    runOnePass(QDateTime::currentDateTime());
    QCOMPARE(column(lamp, "viewcount"), QString("8"));
    QCOMPARE(entries().filter(QStringLiteral("Besucher")).size(), 1);
    QCOMPARE(notes.count(), 1);
    QCOMPARE(status.last(), (QList<QVariant>{QString(), 100, 100}));
}

void TestRefresh::unreadCountersKeepTheStoredOnes_data()
{
    QTest::addColumn<QString>("path"); // the counter whose reading of ad 1032 fails
    QTest::addColumn<QString>("failure");
    for (const char *path : {"/relay/ad_vip.php", "/relay/ad_watchlist.php"}) {
        for (const char *failure : {"batch answers 503", "batch not an answer", "ad left out", "value as text",
                                    "value a fraction", "value below zero"})
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QString::fromLatin1(path).section('/', -1), failure)))
                << QString::fromLatin1(path) << QString::fromLatin1(failure);
    }
    QTest::newRow("all read") << QString() << QString();
}

// 32 ads go out in two batches (31 and 1). An ad whose views or watchers were not read keeps its
// stored counters: no history row, no entry, no notice of a loss. Its neighbours' truly read drop
// is still told, and nothing else.
void TestRefresh::unreadCountersKeepTheStoredOnes()
{
    QFETCH(QString, path);
    QFETCH(QString, failure);
    const int account = addAccount();
    QMap<QString, int> ads;
    for (int i = 1; i <= 32; ++i) {
        const QString id = QString::number(1000 + i);
        ads.insert(id, addAd({{"itemid", id}, {"account", account}, {"viewcount", 5}, {"watchcount", 3},
                               {"title", QStringLiteral("Anzeige %1").arg(i)}}));
    }
    QVERIFY(m_db->insertSqlClean({{"adid", "1032"}, {"viewcount", 5}, {"watchcount", 3}}, QStringLiteral("conversationsx")) > 0);
    // Ad 1001 truly lost a watcher; ad 1032 lost three, if its watchers are believed.
    m_server->setFallback([&](const RecordedRequest &request) {
        if (request.path == QLatin1String("/relay/ad_extendlist.php"))
            return StandInReply::json("[]");
        const QStringList ids = QString::fromUtf8(request.body).mid(4).split(QStringLiteral("%2C"));
        const bool failing = request.path == path && ids.contains(QStringLiteral("1032"));
        if (failing && failure == QLatin1String("batch answers 503"))
            return StandInReply::text("busy", 503);
        if (failing && failure == QLatin1String("batch not an answer"))
            return StandInReply::json(R"({"error":"later"})");
        const bool watchers = request.path == QLatin1String("/relay/ad_watchlist.php");
        QJsonArray list;
        for (const QString &id : ids) {
            QJsonValue value = !watchers ? 5 : id == QLatin1String("1001") ? 2 : id == QLatin1String("1032") ? 0 : 3;
            if (failing && id == QLatin1String("1032")) {
                if (failure == QLatin1String("ad left out"))
                    continue;
                value = failure == QLatin1String("value as text") ? QJsonValue("viele")
                    : failure == QLatin1String("value a fraction") ? QJsonValue(0.5)
                                                                    : QJsonValue(-3);
            }
            list.append(QJsonObject{{"adId", id}, {"value", value}});
        }
        return StandInReply::json(QJsonDocument(QJsonObject{{"counters", list}}).toJson(QJsonDocument::Compact));
    });
    QSignalSpy notes(m_ads.get(), &EbayKl_Ads::sendNotification);

    m_ads->RefreshStats(m_ads->database());

    QCOMPARE(m_server->requestsTo(QStringLiteral("/relay/ad_vip.php")).size(), 2);
    QCOMPARE(m_server->requestsTo(QStringLiteral("/relay/ad_watchlist.php")).size(), 2);
    const bool allRead = path.isEmpty();
    const int last = ads.value(QStringLiteral("1032"));
    QCOMPARE(column(last, "viewcount"), QString("5"));
    QCOMPARE(column(last, "watchcount"), QString(allRead ? "0" : "3"));
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT watchcount FROM conversationsx WHERE adid='1032'")).value(),
             QString(allRead ? "0" : "3"));
    QCOMPARE(column(ads.value(QStringLiteral("1001")), "watchcount"), QString("2"));
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM items_stats WHERE itemid='1032'")).value(), allRead ? 1 : 0);
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM items_stats")).value(), allRead ? 2 : 1);
    QStringList told{QStringLiteral("watchers:Die Anzeige hat 1 Beobachter weniger auf eBay KleinanzeigenWATCHNEG")};
    if (allRead)
        told << QStringLiteral("watchers:Die Anzeige hat 3 Beobachter weniger auf eBay KleinanzeigenWATCHNEG");
    QCOMPARE(entries(), told);
    QCOMPARE(notes.count(), 1);
    QCOMPARE(notes.first().first().toString(),
             allRead ? QStringLiteral("Neues in Adverdo§§§Es gibt mehrere Neuigkeiten zu Deinen Anzeigen!")
                     : QStringLiteral("Anzeige 1§§§Die Anzeige hat 1 Beobachter weniger auf eBay KleinanzeigenWATCHNEG"));
}

void TestRefresh::refilingLeavesAdsMovedMeanwhile_data()
{
    QTest::addColumn<QString>("mover");
    QTest::newRow("the window's own connection") << "window";
    QTest::newRow("a second connection") << "connection";
    QTest::newRow("another process") << "process";
}

// The round re-files 20,000 ads of a deleted account. Once its moves have begun, the seller
// sends one of the ads not moved yet to the outbox: after the round it is still there, and the
// re-filing counts only the ads it moved.
void TestRefresh::refilingLeavesAdsMovedMeanwhile()
{
    QFETCH(QString, mover);
    const int ads = 20000;
    const int gone = addAccount({{"active", 0}}) + 1000;
    QVERIFY(m_db->executeSQL(QStringLiteral("INSERT INTO items (title, folder, state, ebay_active, account) WITH "
                                            "RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM n WHERE x<?) "
                                            "SELECT 'Rad', -9, 'ACTIVE', 1, ? FROM n"),
                             {ads, gone}));
    slowFirstWrite(m_ads->database()->database(), QStringLiteral("folder"), QStringLiteral("NEW.folder = -8"));
    const QString file = m_db->getCurrentDataDir() + Dbfunc::getDatabaseName();
    int sent = 0;
    WriteUnits::setGapHook([&] {
        if (sent > 0 || storedValue(m_db.get(), QStringLiteral("SELECT count(*) FROM items WHERE folder = -8")).toInt() == 0)
            return;
        sent = storedValue(m_db.get(), QStringLiteral("SELECT max(id) FROM items WHERE folder = -9")).toInt();
        const QString sql = QStringLiteral("UPDATE items SET folder = -2, folderold = -9 WHERE id = %1").arg(sent);
        if (mover == QLatin1String("window")) {
            QVERIFY(m_db->executeSQL(sql));
        } else if (mover == QLatin1String("connection")) {
            QVERIFY(writeThroughAnotherConnection(file, sql));
        } else {
            QCOMPARE(QProcess::execute(QStringLiteral("sqlite3"), {QStringLiteral("-cmd"), QStringLiteral(".timeout 5000"),
                                                                   file, sql}),
                     0);
        }
    });
    LogCapture log;

    runOnePass(QDateTime::currentDateTime());
    WriteUnits::setGapHook(nullptr);

    QVERIFY(sent > 0);
    QCOMPARE(column(sent, "folder"), QString("-2"));
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM items WHERE folder = -8")).value(), ads - 1);
    QCOMPARE(log.count(QStringLiteral("Re-filing moved %1 ads").arg(ads - 1)), 1);
}

// A re-filing refused is told and tried again a few minutes later, inside the wait after the
// round, not at the next round; once it stood the window hears the new counts.
void TestRefresh::refusedRefilingIsRetriedWithinMinutes()
{
    const int account = addAccount({{"active", 0}});
    const int ended = addAd({{"account", account + 1000}});
    addAd({{"account", account}, {"folder", -9}});
    QVERIFY(m_db->executeSQL(QStringLiteral("CREATE TRIGGER refuse_refiling BEFORE UPDATE OF folder ON items "
                                            "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")));
    QSignalSpy status(m_ads.get(), &EbayKl_Ads::getStatus);
    QSignalSpy complete(m_ads.get(), &EbayKl_Ads::syncComplete);
    QStringList toldInWait;
    EbayKl_Ads::setClock([] { return QDateTime(QDate(2026, 12, 14), QTime(12, 0)); });
    EbayKl_Ads::setWaitFunction([&](EbayKl_Ads::Wait kind, int seconds, bool &shutdown, bool &) {
        m_waits << qMakePair(kind, seconds);
        if (kind == EbayKl_Ads::Wait::RefileRetry && m_waits.size() == 2) {
            // Still refused at the first try, taken at the second.
            toldInWait << status.last().first().toString();
        } else if (kind == EbayKl_Ads::Wait::RefileRetry) {
            QVERIFY(m_db->executeSQL(QStringLiteral("DROP TRIGGER refuse_refiling")));
        } else if (kind != EbayKl_Ads::Wait::First) {
            shutdown = true;
        }
    });

    m_ads->doWork();

    const QString told = QStringLiteral("Die Anzeigen konnten nicht in die Ordner ihres Status verschoben werden "
                                        "(Datenträger voll), neuer Versuch in 2 Minuten");
    QVERIFY(entries().contains(QStringLiteral("xfail:") + told));
    QCOMPARE(toldInWait, QStringList{told});
    QCOMPARE(m_waits, (QList<QPair<EbayKl_Ads::Wait, int>>{{EbayKl_Ads::Wait::First, 60},
                                                            {EbayKl_Ads::Wait::RefileRetry, 120},
                                                            {EbayKl_Ads::Wait::RefileRetry, 120},
                                                            {EbayKl_Ads::Wait::AfterRound, 900 - 240}}));
    QCOMPARE(column(ended, "folder"), QString("-8"));
    QCOMPARE(complete.count(), 2);
    QCOMPARE(complete.first(), (QList<QVariant>{2, 0, 0, 0}));
    QCOMPARE(complete.last(), (QList<QVariant>{1, 0, 1, 0}));
    QCOMPARE(status.last(), (QList<QVariant>{QString(), 100, 100}));
}

// While the ad's new picture is fetched, the seller sends the copy to the outbox (a connection
// of the window, on another thread): the marketplace's price does not overwrite the copy then.
void TestRefresh::ebayChangesLeaveACopyQueuedMeanwhile()
{
    const int account = addAccount();
    const int copy = addAd({{"itemid", "501"}, {"account", account}, {"title", "Sofa"}, {"category", "Fahrräder"},
                            {"categoryid", "161"}, {"starttime", "2026-12-01 10:00:00"}});
    m_server->on("*", "/relay/ads.php",
                 StandInReply::json(ebayPage({ebayAd("501", "Sofa", "ACTIVE", 30, {m_server->url("/pics/1.jpg")})}, 1)));
    const QString file = m_db->database().databaseName();
    m_server->setFallback([file, copy](const RecordedRequest &request) {
        if (request.path.startsWith(QLatin1String("/pics/"))
            && !writeThroughAnotherConnection(file, QStringLiteral("UPDATE items SET folder = -2 WHERE id = %1").arg(copy)))
            qFatal("the seller's move failed");
        return StandInReply::text("", 404);
    });

    m_ads->RefreshAds(m_ads->database());

    QCOMPARE(m_server->requestsTo("/pics/1.jpg").size(), 1);
    QCOMPARE(column(copy, "folder"), QString("-2"));
    QCOMPARE(column(copy, "price").toDouble(), 25.0);
    QVERIFY(!entries().join(QLatin1Char('\n')).contains(QStringLiteral("refreshad:")));
}

void TestRefresh::marktDeImportUpdateAndMark()
{
    const int account = addAccount({{"platform", "markt.de"}, {"token", ""}});
    auto marktAd = [&](const QVariantMap &values) {
        QVariantMap row{{"account_marktde", account}, {"marktde_active", 1}, {"marktdestate", "ACTIVE"},
                        {"ebay_active", 0}, {"state", ""}};
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            row[it.key()] = it.value();
        return addAd(row);
    };
    const int listed = marktAd({{"marktdeid", "M1"}, {"marktdeviewcount", 3}});
    const int listedCopy = marktAd({{"marktdeid", "M1"}, {"folder", 5}, {"marktdeviewcount", 3}});
    const int queued = marktAd({{"marktdeid", "M2"}, {"folder", -2}, {"marktdestate", "PAUSED"}});
    const int gone = marktAd({{"marktdeid", "M3"}});
    const int fresh = marktAd({{"marktdeid", "M4"}, {"marktdestate", "ACTIVE_2"}});
    QVERIFY2(m_db->insertSqlClean({{"adid", "M1"}, {"price", "1"}}, QStringLiteral("conversationsx")) > 0,
             qPrintable(m_db->lastError));
    const QString pic = m_server->url("/pics/m.jpg");
    m_server->on("GET", "/pics/m.jpg", StandInReply::text(jpegWithOrientation(8, 6, 0)));
    m_server->on("POST", m_marktDe + "validateLogin", StandInReply::json(R"({"result":{"userId":7}})"));
    m_server->on("POST", m_marktDe + "changeMyAdverts",
                 StandInReply::json(R"({"result":{"changeMyAdvertsResults":[{"status":"SUCCESS","message":""}]}})"));
    const QJsonArray adverts{
        QJsonObject{{"advertId", "M1"}, {"subject", "Lampe &amp; Schirm"}, {"status", "DELAYED"}, {"price", "1250"},
                    {"priceType", "VB"}, {"availableActions", QJsonArray{"EXTEND"}}, {"expiresOn", 1767225600000.0},
                    {"viewCount", 8}},
        QJsonObject{{"advertId", "M2"}, {"subject", "Wartet"}, {"status", "ACTIVE"}, {"viewCount", 99}},
        QJsonObject{{"advertId", "N1"}, {"subject", "Neu"}, {"status", "PAUSED"}, {"price", "1500"},
                    {"viewCount", 2}, {"contact-name", QJsonObject{{"value", "Erna"}}}}};
    m_server->on("POST", m_marktDe + "getMyAdverts",
                 StandInReply::json(QJsonDocument(QJsonObject{{"result", QJsonObject{{"totalResultsCount", 3},
                                                                                     {"myAdverts", adverts}}}})
                                        .toJson()));
    const QJsonObject detail{
        {"body", "Eins<br>zwei"},
        {"category", QJsonObject{{"categoryId", 42}, {"name", "Lampen"}}},
        {"attributes", QJsonArray{QJsonObject{{"id", "color"}, {"paramValue", "rot"}},
                                  QJsonObject{{"id", "size"}, {"paramValue", "M"}}}},
        {"advertType", "GW"},
        {"zipcode", "10115"},
        {"street", QJsonValue::Null},
        {"images", QJsonArray{QJsonObject{{"formats", QJsonObject{{"LARGE", QJsonObject{{"url", pic}}},
                                                                   {"THUMBNAIL", QJsonObject{{"url", pic}}}}}},
                              QJsonObject{{"formats", QJsonObject{}}},
                              QJsonObject{{"formats", QJsonObject{{"LARGE", QJsonObject{{"url", pic}}}}}}}}};
    m_server->on("POST", m_marktDe + "getAdvert",
                 StandInReply::json(QJsonDocument(QJsonObject{{"result", QJsonObject{{"myAdvert", detail}}}}).toJson()));

    m_ads->RefreshAdsMarktDe(m_ads->database());

    QCOMPARE(m_db->selectOne("SELECT token FROM accounts WHERE id=?", {account}).value(), QString(R"({"result":{"userId":7}})"));
    // Both copies follow the listing; the advert is extended once.
    for (int copy : {listed, listedCopy}) {
        QCOMPARE(column(copy, "marktdestate"), QString("ACTIVE"));
        QCOMPARE(column(copy, "marktdeviewcount"), QString("8"));
        QCOMPARE(column(copy, "marktdeenddate"),
                 QDateTime::fromSecsSinceEpoch(1767225600).toString("yyyy-MM-dd HH:mm:ss"));
    }
    QCOMPARE(m_server->requestsTo(m_marktDe + "changeMyAdverts").size(), 1);
    QCOMPARE(m_db->selectOne("SELECT price FROM conversationsx WHERE adid='M1'").value(), QString("12.5"));
    QCOMPARE(column(queued, "marktdestate"), QString("PAUSED"));
    QCOMPARE(column(gone, "marktdestate"), QString("DELETED"));
    QCOMPARE(column(fresh, "marktdestate"), QString("ACTIVE_2"));
    // The new advert: read in full, pictures by their positions, in the folder of its status.
    const int imported = m_db->selectOne("SELECT id FROM items WHERE marktdeid='N1'").value().toInt();
    QVERIFY(imported > 0);
    QCOMPARE(column(imported, "folder"), QString("-7"));
    QCOMPARE(column(imported, "price").toDouble(), 15.0);
    QCOMPARE(column(imported, "marktdecatattr"), QString("color=rot|size=M"));
    QCOMPARE(column(imported, "desc"), QString("Eins\nzwei"));
    QCOMPARE(column(imported, "company"), QString("1"));
    QCOMPARE(column(imported, "street"), QString(""));
    QCOMPARE(column(imported, "image"), QString("N10_.jpg"));
    QCOMPARE(column(imported, "image2"), QString("N12_.jpg"));
    QCOMPARE(column(imported, "image_thumb"), QString("N1.jpg"));
    QCOMPARE(column(imported, "myname"), QString("Erna"));
    QStringList kinds;
    for (const QString &entry : entries())
        kinds << entry.section(':', 0, 0);
    QCOMPARE(kinds, (QStringList{"extend", "visitors", "visitors", "newad"}));
    QCOMPARE(m_ads->roundNotifications(), QStringList{"Neue Anzeige eingelesen§§§Neu"});
}

void TestRefresh::marktDeFailedListingChangesNothing_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("cause");

    QTest::newRow("fault message") << QByteArray(R"({"fault":{"message":"Wartung"}})") << 200 << "Wartung";
    QTest::newRow("fault with its system message") << QByteArray(R"({"fault":{"systemMessage":"Wartung"}})") << 200
                                                   << "Wartung";
    QTest::newRow("not json") << QByteArray("<html/>") << 200 << "Die Antwort ist kein JSON.";
    QTest::newRow("server error") << QByteArray() << 503 << "127.0.0.1 antwortet mit HTTP-Status 503";
}

void TestRefresh::marktDeFailedListingChangesNothing()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, cause);
    const int account = addAccount({{"platform", "markt.de"}});
    const int known = addAd({{"marktdeid", "M1"}, {"account_marktde", account}, {"marktdestate", "ACTIVE"},
                             {"marktde_active", 1}});
    m_server->on("POST", m_marktDe + "validateLogin", StandInReply::json(R"({"result":{"userId":7}})"));
    m_server->on("POST", m_marktDe + "getMyAdverts", StandInReply::text(body, status));
    const int itemsBefore = m_db->selectCount("SELECT id FROM items").value();

    m_ads->RefreshAdsMarktDe(m_ads->database());

    QCOMPARE(m_server->requestsTo(m_marktDe + "getMyAdverts").size(), 1);
    QCOMPARE(column(known, "marktdestate"), QString("ACTIVE"));
    QCOMPARE(entries().filter(QStringLiteral("xfail:")), cutEntry(QStringLiteral("markt.de"), 1, cause));
    QCOMPARE(m_db->selectCount("SELECT id FROM items").value(), itemsBefore);
}

namespace {
// `page` is the page number the request asked for, `request` counts the list requests from 1.
QByteArray listingBody(const QString &market, const ListedPage &listed, int page, int request)
{
    QJsonArray ads;
    QList<QJsonObject> ebayAds;
    for (int n = 0; n < listed.hidden; ++n) {
        const QString id = QStringLiteral("H%1_%2").arg(request).arg(n);
        if (market == QLatin1String("willhaben"))
            ads << QJsonObject{{"id", id}, {"advertStatus", QJsonObject{{"statusId", 10}}}};
        else
            ads << QJsonObject{{"id", id}, {"isSold", true}};
    }
    for (int n = 0; n < listed.unnamed; ++n) {
        QJsonObject entry = market == QLatin1String("markt.de")
            ? QJsonObject{{"advertId", "U"}, {"status", "ACTIVE"}, {"subject", listed.title}}
            : market == QLatin1String("Quoka")
            ? QJsonObject{{"adnumber", "U"}, {"headline", listed.title}, {"classtype", "OF"}, {"Actions", QJsonArray()}}
            : market == QLatin1String("willhaben")
            ? QJsonObject{{"id", "U"}, {"advertStatus", QJsonObject{{"statusId", 50}}}, {"description", listed.title}}
            : market == QLatin1String("Shpock") ? QJsonObject{{"id", "U"}, {"title", listed.title}, {"isSold", false}}
                                                : ebayAd("U", listed.title, "ACTIVE", 1);
        entry.remove(market == QLatin1String("markt.de") ? "advertId" : market == QLatin1String("Quoka") ? "adnumber" : "id");
        if (market == QLatin1String("eBay Kleinanzeigen"))
            ebayAds << entry;
        else
            ads << entry;
    }
    for (const QString &id : listed.ids) {
        if (market == QLatin1String("markt.de"))
            ads << QJsonObject{{"advertId", id}, {"status", "ACTIVE"}, {"subject", listed.title}};
        else if (market == QLatin1String("Quoka"))
            ads << QJsonObject{{"adnumber", id}, {"headline", listed.title}, {"classtype", "OF"}, {"Actions", QJsonArray()}};
        else if (market == QLatin1String("willhaben"))
            ads << QJsonObject{{"id", id}, {"advertStatus", QJsonObject{{"statusId", 50}}}, {"description", listed.title}};
        else if (market == QLatin1String("Shpock"))
            ads << QJsonObject{{"id", id}, {"title", listed.title}, {"currency", "EUR"}, {"price", 5}, {"isSold", false}};
        else
            ebayAds << ebayAd(id, listed.title, "ACTIVE", 1);
    }
    const QJsonValue total = listed.stated.isUndefined() ? QJsonValue(double(listed.total)) : listed.stated;
    QJsonObject document;
    if (market == QLatin1String("markt.de"))
        document = {{"result", QJsonObject{{"totalResultsCount", total}, {"myAdverts", ads}}}};
    else if (market == QLatin1String("Quoka"))
        document = {{"ServiceResult", QJsonObject{{"AdResultSet", QJsonObject{{"pagecount", total}, {"AdResult", ads}}}}}};
    else if (market == QLatin1String("willhaben"))
        document = {{"totalNumberOfAdvertDetails", total},
                    {"verticalList", QJsonArray{QJsonObject{{"advertDetails", ads}}}}};
    else if (market == QLatin1String("Shpock"))
        document = {{"data", QJsonObject{{"watchList", QJsonObject{{"total", total}, {"items", ads}}}}}};
    else
        document = QJsonDocument::fromJson(ebayPage(ebayAds, total, listed.next ? page + 1 : -1)).object();
    if (!listed.failure.isNull()) {
        const QJsonObject error = listed.failure.isEmpty() ? QJsonObject{{"code", "E500"}}
                                                           : QJsonObject{{"code", "E500"}, {"message", listed.failure}};
        if (market == QLatin1String("markt.de")) {
            document.insert("fault", QJsonObject{{"code", "E500"}, {"systemMessage", listed.failure}});
        } else if (market == QLatin1String("Quoka")) {
            QJsonObject result = document.value("ServiceResult").toObject();
            QJsonObject info{{"ResultState", "ERROR"}};
            if (!listed.failure.isEmpty())
                info.insert("ResultMessage", listed.failure);
            result.insert("ServiceInfo", info);
            document.insert("ServiceResult", result);
        } else if (market == QLatin1String("Shpock")) {
            document.insert("errors", QJsonArray{error});
        } else {
            document.insert("error", error);
        }
    }
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}
} // namespace

// An account of the marketplace whose stand-in serves the listing page by page, counting the
// list requests in `listed`; returns the ad stored for the account that the listing never names.
TestRefresh::Listed TestRefresh::serveListing(const QString &market,
                                              const std::function<ListedPage(int number)> &pageOf, QAtomicInt &listed)
{
    Listed known;
    known.before = QStringLiteral("ACTIVE");
    std::function<bool(const RecordedRequest &)> isList;
    if (market == QLatin1String("markt.de")) {
        const int account = addAccount({{"platform", "markt.de"}, {"token", ""}});
        known.ad = addAd({{"marktdeid", "M9"}, {"account_marktde", account}, {"marktdestate", "PAUSED"},
                          {"marktde_active", 1}, {"ebay_active", 0}, {"state", ""}});
        known.state = QStringLiteral("marktdestate");
        known.before = QStringLiteral("PAUSED");
        m_server->on("POST", m_marktDe + "validateLogin", StandInReply::json(R"({"result":{"userId":7}})"));
        isList = [path = m_marktDe + "getMyAdverts"](const RecordedRequest &request) { return request.path == path; };
    } else if (market == QLatin1String("eBay Kleinanzeigen")) {
        const int account = addAccount();
        known.ad = addAd({{"itemid", "100"}, {"account", account}});
        known.state = QStringLiteral("state");
        isList = [](const RecordedRequest &request) { return request.path == QLatin1String("/relay/ads.php"); };
    } else if (market == QLatin1String("Quoka")) {
        const int account = addAccount({{"platform", "Quoka"}, {"token", kQuokaSession}});
        known.ad = addAd({{"quokaid", "300"}, {"account_quoka", account}, {"quokastate", "ACTIVE"}, {"quoka_active", 1},
                          {"ebay_active", 0}, {"state", ""}});
        known.state = QStringLiteral("quokastate");
        isList = [](const RecordedRequest &request) {
            return request.path == QLatin1String("/api/CustCenterGetAdList");
        };
    } else {
        // willhaben and Shpock keep their copies in platform rows.
        const bool willhaben = market == QLatin1String("willhaben");
        const int account = addAccount({{"platform", willhaben ? "willhaben.at" : "shpock"}, {"token", ""},
                                        {"iscompany", 0}});
        known.ad = addAd({{"ebay_active", 0}, {"state", ""}});
        requireWritten(m_db->insertSqlClean({{"ip_parentid", known.ad}, {"ip_platformtype", willhaben ? "willhaben.at" : "shpock"},
                                             {"ip_account", account}, {"ip_itemid", "X9"}, {"ip_state", "ACTIVE"}, {"ip_active", 1}},
                                            QStringLiteral("ip_items_platforms")) > 0, *m_db);
        const int read = addAd({{"ebay_active", 0}, {"state", ""}, {"title", "Gelesen"}});
        requireWritten(m_db->insertSqlClean({{"ip_parentid", read}, {"ip_platformtype", willhaben ? "willhaben.at" : "shpock"},
                                             {"ip_account", account}, {"ip_itemid", "X1"}, {"ip_state", "ACTIVE"}, {"ip_active", 1}},
                                            QStringLiteral("ip_items_platforms")) > 0, *m_db);
        m_server->on("GET", "/wh/webapi/iad/user/me", StandInReply::json(R"({"uuid":"u-1"})"));
        QCoreApplication::instance()->setProperty("shpockapiurl", m_server->url(QStringLiteral("/shp")));
        QCoreApplication::instance()->setProperty("shpock_WatchList", R"({"query":"WatchList","variables":{"offset":$OFFSET$,"limit":$LIMIT$}})");
        QCoreApplication::instance()->setProperty("shpock_ItemPage", R"({"query":"ItemPage","variables":{"id":"$ADID$"}})");
        isList = [willhaben](const RecordedRequest &request) {
            return willhaben ? request.path.endsWith("showpagedadsfromuser")
                             : QJsonDocument::fromJson(request.body).object().value("query").toString()
                    == QLatin1String("WatchList");
        };
    }
    m_server->setFallback([&listed, isList, pageOf, market](const RecordedRequest &request) {
        if (!isList(request))
            return StandInReply::text("", 404);
        const int number = ++listed;
        const ListedPage page = pageOf(number);
        if (page.drop)
            return StandInReply::dropped();
        if (!page.raw.isEmpty())
            return StandInReply::text(page.raw, page.status);
        if (page.status != 200)
            return StandInReply::text("<html>Fehler</html>", page.status);
        return StandInReply::json(listingBody(market, page, request.query.queryItemValue("page").toInt(), number));
    });
    return known;
}

void TestRefresh::refreshListing(const QString &market)
{
    if (market == QLatin1String("markt.de"))
        m_ads->RefreshAdsMarktDe(m_ads->database());
    else if (market == QLatin1String("eBay Kleinanzeigen"))
        m_ads->RefreshAds(m_ads->database());
    else if (market == QLatin1String("Quoka"))
        m_ads->RefreshAdsQuoka(m_ads->database());
    else if (market == QLatin1String("willhaben"))
        m_ads->RefreshAdsWillhaben(m_ads->database());
    else
        m_ads->RefreshAdsShpock(m_ads->database());
}

QString TestRefresh::knownState(const Listed &known) const
{
    if (known.state.isEmpty())
        return m_db->selectOne("SELECT ip_state FROM ip_items_platforms WHERE ip_parentid=?", {known.ad}).value();
    return column(known.ad, known.state);
}

void TestRefresh::setKnownState(const Listed &known, const QString &state)
{
    if (known.state.isEmpty())
        QVERIFY(m_db->executeSQL(QStringLiteral("UPDATE ip_items_platforms SET ip_state=? WHERE ip_parentid=?"),
                                 {state, known.ad}));
    else
        QVERIFY(m_db->executeSQL(QStringLiteral("UPDATE items SET %1=? WHERE id=?").arg(known.state), {state, known.ad}));
}

void TestRefresh::cutListingsMarkNothing_data()
{
    QTest::addColumn<QString>("market");
    // "same", "retitled" (the same ad, each time with another title), "empty" (empty pages
    // naming a next one), "empty while more" (an empty first page of a stated total), or the
    // status of a second page that fails
    QTest::addColumn<QString>("pages");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("told");
    const QString repeats = QStringLiteral("Die Liste von %1 wurde nach 2 Seiten abgebrochen: die Antwort wiederholt "
                                           "sich oder endet nicht.");
    const QString empty = QStringLiteral("Die Liste von %1 wurde nach 1 Seite abgebrochen: Seite 1 war leer, obwohl "
                                         "die Liste weitere Einträge nennt.");
    const QString failed = QStringLiteral("Die Liste von %1 wurde nach 2 Seiten abgebrochen: Seite 2 konnte nicht "
                                          "gelesen werden.");
    for (const char *name : {"eBay Kleinanzeigen", "markt.de", "willhaben", "Shpock", "Quoka"}) {
        const QString market = QString::fromLatin1(name);
        // The same page for every page number: read once, then the repeat ends the walk.
        QTest::addRow("%s: the same page forever", name) << market << "same" << qint64(1000000) << 2 << repeats.arg(market);
        QTest::addRow("%s: the same ad with another title forever", name)
            << market << "retitled" << qint64(1000000) << 2 << repeats.arg(market);
        QTest::addRow("%s: an empty first page of three", name)
            << market << "empty while more" << qint64(3) << 1 << empty.arg(market);
        for (const int status : {500, 503})
            QTest::addRow("%s: the second page answers %d", name, status)
                << market << QString::number(status) << qint64(1000000) << 2
                << failed.arg(market) + QStringLiteral(" Grund: 127.0.0.1 antwortet mit HTTP-Status %1").arg(status);
    }
    QTest::newRow("eBay Kleinanzeigen: empty pages forever")
        << "eBay Kleinanzeigen" << "empty" << qint64(1000000) << 2 << repeats.arg("eBay Kleinanzeigen");
    QTest::newRow("markt.de: an empty first page of a million")
        << "markt.de" << "empty while more" << qint64(1000000) << 1 << empty.arg("markt.de");
}

// A listing that ends anywhere but where it says it ends stops after a few requests and,
// being incomplete, marks nothing as gone; an entry and the step's last status name the
// listing and the pages read.
void TestRefresh::cutListingsMarkNothing()
{
    QFETCH(QString, market);
    QFETCH(QString, pages);
    QFETCH(qint64, total);
    QFETCH(int, requests);
    QFETCH(QString, told);
    QAtomicInt listed;
    const Listed known = serveListing(
        market,
        [pages, total, market](int number) {
            ListedPage page;
            page.total = total;
            // eBay Kleinanzeigen states more by its total alone where no next page is named.
            page.next = pages != QLatin1String("empty while more");
            page.title = pages == QLatin1String("retitled") ? QStringLiteral("Rad %1").arg(number) : QStringLiteral("Rad");
            // Beyond what the test allows, a walk that does not end on its own gets empty pages.
            if (pages == QLatin1String("empty") || pages == QLatin1String("empty while more") || number > 40)
                return page;
            if (number > 1 && pages.toInt() > 0)
                page.status = pages.toInt();
            page.ids << (market == QLatin1String("willhaben") || market == QLatin1String("Shpock") ? "X1" : "M1");
            return page;
        },
        listed);
    QSignalSpy status(m_ads.get(), &EbayKl_Ads::getStatus);

    refreshListing(market);

    QCOMPARE(int(listed), requests);
    QCOMPARE(knownState(known), known.before);
    QCOMPARE(entries().filter(QStringLiteral("xfail:")), QStringList{QStringLiteral("xfail:") + told});
    QVERIFY(!status.isEmpty());
    QCOMPARE(status.last().first().toString(), told);
    // Nor does the round count down the grace rounds of the marketplace's new postings.
    setKnownState(known, known.before + QStringLiteral("_2"));
    QVERIFY(m_ads->refile(true));
    QCOMPARE(knownState(known), known.before + QStringLiteral("_2"));
}

void TestRefresh::listingEndSweeps_data()
{
    QTest::addColumn<QString>("market");
    QTest::addColumn<bool>("emptied"); // an empty first page of a listing that states nothing more
    for (const char *name : {"eBay Kleinanzeigen", "markt.de", "willhaben", "Shpock", "Quoka"}) {
        QTest::addRow("%s: an account emptied", name) << QString::fromLatin1(name) << true;
        QTest::addRow("%s: the last page", name) << QString::fromLatin1(name) << false;
    }
}

// Where the listing says it ends, what it did not name is gone: also an account emptied.
void TestRefresh::listingEndSweeps()
{
    QFETCH(QString, market);
    QFETCH(bool, emptied);
    QAtomicInt listed;
    const Listed known = serveListing(
        market,
        [emptied, market](int number) {
            ListedPage page;
            page.title = QStringLiteral("Rad");
            // Quoka's page count: one page of ads, then an empty one beyond it.
            page.total = emptied ? 0 : 1;
            if (!emptied && number == 1)
                page.ids << (market == QLatin1String("willhaben") || market == QLatin1String("Shpock") ? "X1" : "M1");
            return page;
        },
        listed);
    QSignalSpy status(m_ads.get(), &EbayKl_Ads::getStatus);

    refreshListing(market);

    QCOMPARE(knownState(known), QString("DELETED"));
    QCOMPARE(entries().filter(QStringLiteral("xfail:")), QStringList());
    QVERIFY(!status.isEmpty());
    QVERIFY(!status.last().first().toString().contains(QLatin1String("abgebrochen")));
    // A round that read every listing counts the grace rounds of new postings down.
    setKnownState(known, QStringLiteral("ACTIVE_2"));
    QVERIFY(m_ads->refile(true));
    QCOMPARE(knownState(known), QString("ACTIVE_1"));
}

void TestRefresh::unreadListingIsNoSuccess_data()
{
    QTest::addColumn<QString>("market");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("cause");
    QTest::newRow("willhaben: session gone") << "willhaben" << "session" << "";
    QTest::newRow("Quoka: no session") << "Quoka" << "session" << ": Keine Informationen zum Token vorhanden";
    QTest::newRow("Quoka: partner key missing") << "Quoka" << "key" << ": ";
}

// A listing that could not be read at all marks nothing gone, and the step's last word is why,
// never a success.
void TestRefresh::unreadListingIsNoSuccess()
{
    QFETCH(QString, market);
    QFETCH(QString, fault);
    QFETCH(QString, cause);
    QAtomicInt listed;
    const Listed known = serveListing(
        market,
        [](int) {
            ListedPage page;
            page.total = 0;
            return page;
        },
        listed);
    if (market == QLatin1String("willhaben"))
        m_server->on("GET", "/wh/webapi/iad/user/me", StandInReply::json(R"({"uuid":"u-1"})", 404));
    else if (fault == QLatin1String("session"))
        QVERIFY2(m_db->executeSQL(QStringLiteral("UPDATE accounts SET token=''")), qPrintable(m_db->lastError));
    else
        QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2")).remove(QStringLiteral("quoka/apiUserId"));
    QSignalSpy status(m_ads.get(), &EbayKl_Ads::getStatus);

    refreshListing(market);

    QCOMPARE(int(listed), 0);
    QCOMPARE(knownState(known), known.before);
    QVERIFY(!status.isEmpty());
    const QString last = status.last().first().toString();
    QVERIFY2(last.startsWith(QStringLiteral("Die Anzeigen von Anna konnten nicht gelesen werden") + cause), qPrintable(last));
}

void TestRefresh::listingFaultsAndEnds_data()
{
    QTest::addColumn<QString>("market");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("requests"); // list requests
    QTest::addColumn<QString>("told"); // the entry and the step's last status; empty: the listing ended and swept
    const auto failed = [](const QString &market, int page, const QString &why) {
        return QStringLiteral("Die Liste von %1 wurde nach %2 %3 abgebrochen: Seite %2 konnte nicht gelesen werden. "
                              "Grund: %4")
            .arg(market)
            .arg(page)
            .arg(page == 1 ? "Seite" : "Seiten")
            .arg(why);
    };
    const QString noListing = QStringLiteral("Die Antwort enthält die Liste nicht.");
    const QString unreadText = QStringLiteral("Die Anzeigen von %1 konnten nicht gelesen werden");
    const QHash<QString, QString> unread{
        {"eBay Kleinanzeigen",
         unreadText.arg("Anna - eBay Kl.") + ": Das Konto ist nicht angemeldet; bitte das Konto neu anmelden"},
        {"markt.de", unreadText.arg("Anna") + ": Die Zugangsdaten zu MarktDe konnten nicht geprüft werden"},
        {"willhaben", unreadText.arg("Anna") + ": Die Anfrage an willhaben ist fehlgeschlagen: 127.0.0.1 antwortet mit HTTP-Status 404"},
        {"Shpock", unreadText.arg("Anna") + ": Die Zugangsdaten sind ungültig"},
        {"Quoka", unreadText.arg("Anna") + ": Keine Informationen zum Token vorhanden"}};
    for (const char *name : {"eBay Kleinanzeigen", "markt.de", "willhaben", "Shpock", "Quoka"}) {
        const QString market = QString::fromLatin1(name);
        QTest::addRow("%s: {} for the first page", name) << market << "{}" << 1 << failed(market, 1, noListing);
        QTest::addRow("%s: a maintenance notice for the first page", name)
            << market << "notice" << 1 << failed(market, 1, noListing.chopped(1) + ": Wartungsarbeiten");
        QTest::addRow("%s: an HTML page", name) << market << "html" << 1
                                                << failed(market, 1, "Die Antwort ist kein JSON.");
        QTest::addRow("%s: {} for the second page", name) << market << "{} second" << 2 << failed(market, 2, noListing);
        // Qt sends a request once more where the peer closed a kept connection.
        QTest::addRow("%s: the connection closes on the second page", name)
            << market << "closed second" << 3
            << failed(market, 2, "Die Verbindung zu 127.0.0.1 wurde unterbrochen, bevor die Antwort vollständig war");
        QTest::addRow("%s: an empty first page of 3000000000", name)
            << market << "beyond 32 bits" << 1
            << QStringLiteral("Die Liste von %1 wurde nach 1 Seite abgebrochen: Seite 1 war leer, obwohl die Liste "
                              "weitere Einträge nennt.")
                   .arg(market);
        QTest::addRow("%s: a count that is no number", name)
            << market << "no count" << 1 << failed(market, 1, "Die Antwort nennt keine lesbare Anzahl (viele).");
        // Quoka states its page count, not its ads.
        if (market != QLatin1String("Quoka"))
            QTest::addRow("%s: its end with fewer ads than it states", name)
                << market << "fewer" << 1
                << QStringLiteral("Die Liste von %1 ist unvollständig: sie nennt 3 Einträge, gelesen wurde 1.").arg(market);
        // An answer that reports an error is a failed page, whatever list it carries beside.
        QTest::addRow("%s: an error beside an empty list", name) << market << "error" << 1
                                                                 << failed(market, 1, "Wartung");
        QTest::addRow("%s: an error without a word beside an empty list", name)
            << market << "wordless error" << 1 << failed(market, 1, "Die Antwort meldet einen Fehler.");
        QTest::addRow("%s: an error beside an empty list without a total", name)
            << market << "error, no total" << 1 << failed(market, 1, "Wartung");
        // More ads than the listing states: it contradicts itself.
        if (market != QLatin1String("Quoka"))
            QTest::addRow("%s: a total below the ads of its first page", name)
                << market << "over" << 1
                << QStringLiteral("Die Liste von %1 ist widersprüchlich: sie nennt 2 Einträge, gelesen wurden 3.").arg(market);
        QTest::addRow("%s: an entry without its number", name)
            << market << "unnamed" << (market == QLatin1String("Quoka") ? 2 : 1)
            << QStringLiteral("Die Liste von %1 ist unvollständig: 1 Eintrag ohne lesbare Anzeigennummer.").arg(market);
        QTest::addRow("%s: the account's listing not read", name) << market << "unread" << 0 << unread.value(market);
        QTest::addRow("%s: an account emptied", name) << market << "emptied" << 1 << "";
        const bool large = market != QLatin1String("markt.de");
        const int manyPages = market == QLatin1String("Quoka") ? 31 : large ? 300 : 3;
        QTest::addRow("%s: a listing of many pages read to its end", name) << market << "many" << manyPages << "";
    }
    // Quoka states pages of ten: all but the last one full.
    QTest::newRow("Quoka: one page stated, twenty ads on two")
        << "Quoka" << "over" << 2
        << "Die Liste von Quoka ist widersprüchlich: sie nennt 1 Seite (höchstens 10 Einträge), gelesen wurden 20.";
    const QString shortOfPages = QStringLiteral("Die Liste von Quoka ist unvollständig: sie nennt 3 Seiten (mindestens 21 "
                                                "Einträge), gelesen wurden 20.");
    QTest::newRow("Quoka: three pages stated, the second one short") << "Quoka" << "short page" << 4 << shortOfPages;
    QTest::newRow("Quoka: three pages stated, ads repeated across them") << "Quoka" << "repeated" << 4 << shortOfPages;
    QTest::newRow("eBay Kleinanzeigen: an empty page between two that name a next one")
        << "eBay Kleinanzeigen" << "gap" << 3
        << "Die Liste von eBay Kleinanzeigen ist unvollständig: sie nennt 21 Einträge, gelesen wurden 11.";
}

// Only a listing that says where it ends, and holds every ad it states, tells which ads are gone.
// Any other answer, an account never read and a count that is none leave every ad as it is,
// are told with their cause under the account's name and count no grace round of a new
// posting down; a listing read to its end, however long, still sweeps.
void TestRefresh::listingFaultsAndEnds()
{
    QFETCH(QString, market);
    QFETCH(QString, fault);
    QFETCH(int, requests);
    QFETCH(QString, told);
    const bool platformRows = market == QLatin1String("willhaben") || market == QLatin1String("Shpock");
    const QString id = platformRows ? QStringLiteral("X1") : QStringLiteral("M1");
    QAtomicInt listed;
    const Listed known = serveListing(
        market,
        [market, fault, id, platformRows](int number) {
            ListedPage page;
            page.title = QStringLiteral("Rad");
            page.total = 1000000;
            page.next = true;
            if (fault == QLatin1String("{}") || (fault == QLatin1String("{} second") && number > 1))
                page.raw = "{}";
            else if (fault == QLatin1String("notice"))
                page.raw = R"({"message":"Wartungsarbeiten"})";
            else if (fault == QLatin1String("html"))
                page.raw = "<html><body>Wartung</body></html>";
            else if (fault == QLatin1String("closed second") && number > 1)
                page.drop = true;
            if (!page.raw.isEmpty() || page.drop)
                return page;
            if (fault == QLatin1String("beyond 32 bits") || fault == QLatin1String("emptied")) {
                page.total = fault == QLatin1String("emptied") ? 0 : 3000000000LL;
                page.next = false;
                return page;
            }
            if (fault.contains(QLatin1String("error"))) {
                page.total = 0;
                page.next = false;
                page.failure = fault == QLatin1String("wordless error") ? QStringLiteral("") : QStringLiteral("Wartung");
                if (fault == QLatin1String("error, no total"))
                    page.stated = QJsonValue(QJsonValue::Null);
                return page;
            }
            if (fault == QLatin1String("unnamed")) {
                page.next = false;
                page.total = market == QLatin1String("Quoka") ? 1 : 2;
                if (number == 1) {
                    page.ids << id;
                    page.unnamed = 1;
                }
                return page;
            }
            if (fault == QLatin1String("over")) {
                page.next = false;
                if (market == QLatin1String("Quoka")) {
                    page.total = 1;
                    for (int n = 0; n < 10 && number <= 2; ++n)
                        page.ids << QStringLiteral("N%1_%2").arg(number).arg(n);
                } else {
                    page.total = 2;
                    page.ids << id << QStringLiteral("N1") << QStringLiteral("N2");
                }
                return page;
            }
            if (fault == QLatin1String("short page") || fault == QLatin1String("repeated")) {
                // Pages of ten, ten, five: twenty distinct ads where three pages mean at least 21.
                page.total = 3;
                const bool repeated = fault == QLatin1String("repeated");
                const int first = number == 1 ? 0 : number == 2 ? (repeated ? 5 : 10) : 15;
                const int count = number == 1 ? 10 : number == 2 ? (repeated ? 10 : 5) : number == 3 ? 5 : 0;
                for (int n = first; n < first + count; ++n)
                    page.ids << QStringLiteral("Q%1").arg(n);
                return page;
            }
            if (fault == QLatin1String("gap")) {
                page.total = 21;
                page.next = number < 3;
                for (int n = 1; n <= 10 && number == 1; ++n)
                    page.ids << QStringLiteral("E%1").arg(n);
                if (number == 3)
                    page.ids << id;
                return page;
            }
            if (fault == QLatin1String("many")) {
                // willhaben and Shpock: 50 entries a page, only the last one's ad taken; markt.de:
                // 200 adverts a page; Quoka: 30 pages of ten, the last one with the ad alone, and
                // the empty page beyond them; eBay Kleinanzeigen one ad a page.
                const bool quoka = market == QLatin1String("Quoka");
                const int pages = market == QLatin1String("markt.de") ? 3 : quoka ? 31 : 300;
                page.next = number < pages;
                page.total = platformRows ? (pages - 1) * 50 + 1
                    : market == QLatin1String("markt.de") ? 401
                    : quoka                               ? pages - 1
                                                          : pages;
                if (platformRows && number < pages) {
                    page.hidden = 50;
                } else if (market == QLatin1String("markt.de") && number < pages) {
                    for (int n = 0; n < 200; ++n)
                        page.ids << QStringLiteral("N%1_%2").arg(number).arg(n);
                } else if (quoka) {
                    for (int n = 0; n < 10 && number < pages - 1; ++n)
                        page.ids << QStringLiteral("N%1_%2").arg(number).arg(n);
                    if (number == pages - 1)
                        page.ids << id;
                } else {
                    page.ids << (number == pages ? id : QStringLiteral("N%1").arg(number));
                }
                return page;
            }
            page.ids << id;
            if (fault == QLatin1String("no count"))
                page.stated = QStringLiteral("viele");
            if (fault == QLatin1String("fewer")) {
                page.total = 3;
                page.next = false;
            }
            return page;
        },
        listed);
    if (fault == QLatin1String("unread")) {
        if (market == QLatin1String("markt.de")) {
            m_server->on("POST", m_marktDe + "validateLogin", StandInReply::text("<html>Fehler</html>", 500));
        } else if (market == QLatin1String("willhaben")) {
            m_server->on("GET", "/wh/webapi/iad/user/me", StandInReply::json(R"({"uuid":"u-1"})", 404));
        } else if (market == QLatin1String("Shpock")) {
            QVERIFY(m_db->executeSQL(QStringLiteral("UPDATE accounts SET iscompany=1")));
            QCoreApplication::instance()->setProperty("shpockplusurl", m_server->url(QStringLiteral("/plus")));
            QCoreApplication::instance()->setProperty("shpock_Login", R"({"query":"Login","variables":{"email":"$username$"}})");
            m_server->on("POST", "/plus/graphql",
                         StandInReply::json(R"({"data":{"login":{"__typename":"InvalidCredentials"}}})"));
        } else {
            QVERIFY(m_db->executeSQL(QStringLiteral("UPDATE accounts SET token=''")));
        }
    }
    // Page after page of new ads: their details are not what this is about.
    m_server->on("POST", m_marktDe + "getAdvert", StandInReply::json("{}", 404));
    QSignalSpy status(m_ads.get(), &EbayKl_Ads::getStatus);

    refreshListing(market);

    QCOMPARE(int(listed), requests);
    QVERIFY(!status.isEmpty());
    const QString last = status.last().first().toString();
    if (!told.isEmpty()) {
        QCOMPARE(knownState(known), known.before);
        QCOMPARE(entries().filter(QStringLiteral("xfail:")), QStringList{QStringLiteral("xfail:") + told});
        QCOMPARE(last, told);
        setKnownState(known, known.before + QStringLiteral("_2"));
        QVERIFY(m_ads->refile(true));
        QCOMPARE(knownState(known), known.before + QStringLiteral("_2"));
        return;
    }
    QCOMPARE(knownState(known), QString("DELETED"));
    QCOMPARE(entries().filter(QStringLiteral("xfail:")), QStringList());
    QVERIFY2(!last.contains(QLatin1String("abgebrochen")) && !last.contains(QLatin1String("nicht")), qPrintable(last));
    setKnownState(known, QStringLiteral("ACTIVE_2"));
    QVERIFY(m_ads->refile(true));
    QCOMPARE(knownState(known), QString("ACTIVE_1"));
}

namespace {
StandInReply willhabenList(const QJsonArray &ads);

// The one ad the test's marketplace lists, with the field `field` absent ("absent"), of another
// type ("other") or readable with a value other than the seller's copy holds ("read"); every
// other field as the copy has it.
QJsonObject listedEntry(const QString &market, const QString &field, const QString &form)
{
    const bool absent = form == QLatin1String("absent");
    const bool other = form == QLatin1String("other");
    const auto pick = [&](const QJsonValue &otherValue, const QJsonValue &read) { return other ? otherValue : read; };
    QJsonObject entry;
    if (market == QLatin1String("eBay Kleinanzeigen")) {
        entry = ebayAd("200", "Rad", "ACTIVE", 30);
        entry.insert("category", QJsonObject{{"id", "161"}, {"localized-name", QJsonObject{{"value", "Fahrräder"}}}});
        if (field == QLatin1String("status"))
            entry.insert("ad-status", pick("PAUSED", QJsonObject{{"value", "PAUSED"}}));
        else if (field == QLatin1String("title"))
            entry.insert("title", QJsonObject{{"value", pick(QJsonArray{"Roller"}, "Roller")}});
        else if (field == QLatin1String("price"))
            entry.insert("price", QJsonObject{{"amount", QJsonObject{{"value", pick("dreißig", "30,50")}}},
                                              {"price-type", QJsonObject{{"value", "SPECIFIED_AMOUNT"}}}});
        else
            entry.insert("category", pick("162", QJsonObject{{"id", 162}, {"localized-name", QJsonObject{{"value", "Roller"}}}}));
        if (absent)
            entry.remove(field == QLatin1String("status") ? "ad-status" : field);
        if (absent && field == QLatin1String("price"))
            entry.insert("price", QJsonObject{{"price-type", QJsonObject{{"value", "SPECIFIED_AMOUNT"}}}});
    } else if (market == QLatin1String("markt.de")) {
        // New visitors: the copy is written this round.
        entry = {{"advertId", "M1"}, {"subject", "Rad"}, {"status", "ACTIVE"}, {"price", "3000"}, {"priceType", "EXT"},
                 {"viewCount", 8}};
        const QString key = field == QLatin1String("status") ? "status" : field == QLatin1String("title") ? "subject" : "price";
        entry.insert(key, field == QLatin1String("status") ? pick(QJsonArray{"PAUSED"}, "PAUSED")
                          : field == QLatin1String("title") ? pick(QJsonArray{"Roller"}, "Roller")
                                                            : pick("30,50", 1234567));
        if (absent)
            entry.remove(key);
    } else if (market == QLatin1String("willhaben")) {
        entry = {{"id", "W1"}, {"advertStatus", QJsonObject{{"statusId", 50}}}, {"description", "Tisch"}};
        QJsonValue price = "150";
        if (field == QLatin1String("status"))
            entry.insert("advertStatus", QJsonObject{{"statusId", pick("aktiv", 51)}});
        else if (field == QLatin1String("title"))
            entry.insert("description", pick(QJsonArray{"Stuhl"}, "Stuhl"));
        else
            price = pick("150 Euro", "150,50");
        if (absent)
            entry.remove(field == QLatin1String("status") ? "advertStatus" : "description");
        if (!(absent && field == QLatin1String("price")))
            entry.insert("attributes", QJsonObject{{"attribute", QJsonArray{QJsonObject{{"name", "PRICE"},
                                                                                       {"values", QJsonArray{price}}}}}});
    } else if (market == QLatin1String("Shpock")) {
        entry = {{"id", "S1"}, {"title", "Lampe"}, {"currency", "EUR"}, {"price", 5}, {"isSold", false}};
        const QString key = field == QLatin1String("status") ? "isSold" : field;
        entry.insert(key, field == QLatin1String("status") ? pick("nein", false)
                          : field == QLatin1String("title") ? pick(QJsonArray{"Vase"}, "Vase")
                                                            : pick("fünf", 7));
        if (absent)
            entry.remove(key);
    } else {
        entry = {{"adnumber", "100"}, {"headline", "Rad"}, {"price", 30}, {"catpathnos", "03_0100"},
                 {"Actions", QJsonArray()}, {"classtype", "OF"}};
        const QString key = field == QLatin1String("status") ? "Actions"
            : field == QLatin1String("title")                ? "headline"
            : field == QLatin1String("price")                ? "price"
                                                             : "catpathnos";
        entry.insert(key, field == QLatin1String("status")   ? pick("activate", QJsonArray{"activate"})
                          : field == QLatin1String("title")  ? pick(QJsonArray{"Roller"}, "Roller")
                          : field == QLatin1String("price")  ? pick("dreißig", 40)
                                                             : pick(QJsonArray{"03_0200"}, "03_0200"));
        if (absent)
            entry.remove(key);
    }
    return entry;
}
} // namespace

void TestRefresh::listedFieldsAreTakenOnlyWhereRead_data()
{
    QTest::addColumn<QString>("market");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("query");    // the seller's data the field would change
    QTest::addColumn<QString>("expected"); // after the round
    // What each marketplace's copy takes from its listing, where readable; the seller's data the
    // copy keeps whatever the listing says stands as it was.
    struct Field
    {
        const char *market, *field, *query, *before, *read;
    };
    const Field fields[] = {
        {"eBay Kleinanzeigen", "status", "SELECT state FROM items WHERE itemid='200'", "ACTIVE", "PAUSED"},
        {"eBay Kleinanzeigen", "title", "SELECT title FROM items WHERE itemid='200'", "Rad", "Roller"},
        {"eBay Kleinanzeigen", "price", "SELECT price FROM items WHERE itemid='200'", "30", "30.5"},
        {"eBay Kleinanzeigen", "category", "SELECT categoryid || '/' || category FROM items WHERE itemid='200'",
         "161/Fahrräder", "162/Roller"},
        {"markt.de", "status", "SELECT marktdestate FROM items WHERE marktdeid='M1'", "ACTIVE", "PAUSED"},
        {"markt.de", "title", "SELECT title FROM items WHERE marktdeid='M1'", "Rad", "Rad"},
        // Every cent, also of a price of five digits.
        {"markt.de", "price", "SELECT price FROM conversationsx WHERE adid='M1'", "30", "12345.67"},
        {"willhaben", "status", "SELECT ip_state FROM ip_items_platforms WHERE ip_itemid='W1'", "ACTIVE", "PAUSED"},
        {"willhaben", "title", "SELECT title FROM items WHERE title<>''", "Tisch", "Tisch"},
        {"willhaben", "price", "SELECT price FROM items WHERE title<>''", "150", "150.5"},
        {"Shpock", "status", "SELECT ip_state FROM ip_items_platforms WHERE ip_itemid='S1'", "PAUSED", "ACTIVE"},
        {"Shpock", "title", "SELECT title FROM items WHERE title<>''", "Lampe", "Lampe"},
        {"Shpock", "price", "SELECT price FROM items WHERE title<>''", "5", "5"},
        {"Quoka", "status", "SELECT quokastate FROM items WHERE quokaid='100'", "ACTIVE", "PAUSED"},
        {"Quoka", "title", "SELECT title FROM items WHERE quokaid='100'", "Rad", "Rad"},
        {"Quoka", "price", "SELECT price FROM items WHERE quokaid='100'", "30", "30"},
        {"Quoka", "category", "SELECT quokacatid FROM items WHERE quokaid='100'", "03_0100", "03_0100"},
    };
    for (const Field &field : fields) {
        for (const char *form : {"absent", "other", "read"})
            QTest::addRow("%s: %s %s", field.market, field.field, form)
                << field.market << field.field << form << field.query
                << (QLatin1String(form) == QLatin1String("read") ? field.read : field.before);
    }
}

// A listed entry whose status, title, price or category is missing or of another type leaves
// that field of the seller's ad as it is, tells no change of it and reads nothing in twice; a
// readable one is taken where the marketplace's copy takes it.
void TestRefresh::listedFieldsAreTakenOnlyWhereRead()
{
    QFETCH(QString, market);
    QFETCH(QString, field);
    QFETCH(QString, form);
    QFETCH(QString, query);
    QFETCH(QString, expected);
    const QJsonObject entry = listedEntry(market, field, form);
    const auto platformRow = [this](int ad, int account, const char *platform, const char *id, const char *state) {
        requireWritten(m_db->insertSqlClean({{"ip_parentid", ad}, {"ip_platformtype", platform}, {"ip_account", account},
                                             {"ip_itemid", id}, {"ip_state", state}, {"ip_active", 1}},
                                            QStringLiteral("ip_items_platforms")) > 0, *m_db);
    };
    if (market == QLatin1String("eBay Kleinanzeigen")) {
        const int account = addAccount();
        addAd({{"itemid", "200"}, {"account", account}, {"title", "Rad"}, {"price", 30}, {"category", "Fahrräder"},
               {"categoryid", "161"}});
        requireWritten(m_db->insertSqlClean({{"adid", "200"}, {"adstatus", "ACTIVE"}, {"platform", "eBay Kleinanzeigen"}},
                                            QStringLiteral("conversationsx")) > 0, *m_db);
        m_server->on("*", "/relay/ads.php", StandInReply::json(ebayPage({entry}, 1)));
    } else if (market == QLatin1String("markt.de")) {
        const int account = addAccount({{"platform", "markt.de"}, {"token", ""}});
        addAd({{"marktdeid", "M1"}, {"account_marktde", account}, {"marktdestate", "ACTIVE"}, {"marktde_active", 1},
               {"ebay_active", 0}, {"state", ""}, {"title", "Rad"}, {"price", 30}});
        requireWritten(m_db->insertSqlClean({{"adid", "M1"}, {"price", "30"}}, QStringLiteral("conversationsx")) > 0, *m_db);
        m_server->on("POST", m_marktDe + "validateLogin", StandInReply::json(R"({"result":{"userId":7}})"));
        m_server->on("POST", m_marktDe + "getMyAdverts",
                     StandInReply::json(QJsonDocument(QJsonObject{{"result", QJsonObject{{"totalResultsCount", 1},
                                                                                         {"myAdverts", QJsonArray{entry}}}}})
                                            .toJson()));
    } else if (market == QLatin1String("willhaben")) {
        const int account = addAccount({{"platform", "willhaben.at"}, {"token", ""}});
        platformRow(addAd({{"ebay_active", 0}, {"state", ""}, {"title", "Tisch"}, {"price", 150}}), account,
                    "willhaben.at", "W1", "ACTIVE");
        m_server->on("GET", "/wh/webapi/iad/user/me", StandInReply::json(R"({"uuid":"u-1"})"));
        m_server->setFallback([entry](const RecordedRequest &request) {
            return request.path.endsWith("showpagedadsfromuser") ? willhabenList({entry}) : StandInReply::text("", 404);
        });
    } else if (market == QLatin1String("Shpock")) {
        const int account = addAccount({{"platform", "shpock"}, {"token", ""}, {"iscompany", 0}});
        platformRow(addAd({{"ebay_active", 0}, {"state", ""}, {"title", "Lampe"}, {"price", 5}, {"currency", "EUR"}}),
                    account, "shpock", "S1", "PAUSED");
        QCoreApplication::instance()->setProperty("shpockapiurl", m_server->url(QStringLiteral("/shp")));
        QCoreApplication::instance()->setProperty("shpock_WatchList", R"({"query":"WatchList","variables":{"offset":$OFFSET$,"limit":$LIMIT$}})");
        const QByteArray list =
            QJsonDocument(QJsonObject{{"data", QJsonObject{{"watchList", QJsonObject{{"total", 1},
                                                                                     {"items", QJsonArray{entry}}}}}}})
                .toJson();
        m_server->on("POST", "/shp/graphql", StandInReply::json(list));
    } else {
        const int account = addAccount({{"platform", "Quoka"}, {"token", kQuokaSession}});
        addAd({{"quokaid", "100"}, {"account_quoka", account}, {"quoka_active", 1}, {"quokastate", "ACTIVE"},
               {"ebay_active", 0}, {"state", ""}, {"title", "Rad"}, {"price", 30}, {"quokacatid", "03_0100"}});
        m_server->on("GET", "/api/CustCenterGetAdList",
                     StandInReply::json(R"({"ServiceResult":{"AdResultSet":{"pagecount":1,"AdResult":[]}}})"));
        m_server->enqueue("GET", "/api/CustCenterGetAdList",
                          StandInReply::json(QJsonDocument(QJsonObject{{"ServiceResult", QJsonObject{{"AdResultSet",
                              QJsonObject{{"pagecount", 1}, {"AdResult", QJsonArray{entry}}}}}}}).toJson()));
    }
    const int ads = m_db->selectCount(QStringLiteral("SELECT id FROM items")).value();

    refreshListing(market);

    QCOMPARE(storedValue(m_db.get(), query), expected);
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM items")).value(), ads);
    QCOMPARE(entries().filter(QStringLiteral("newad:")), QStringList());
    // A field that was not read tells no change of the ad.
    if (form != QLatin1String("read")) {
        QCOMPARE(entries().filter(QStringLiteral("refreshad:")), QStringList());
        if (market == QLatin1String("eBay Kleinanzeigen") && field == QLatin1String("status"))
            QCOMPARE(storedValue(m_db.get(), QStringLiteral("SELECT adstatus FROM conversationsx WHERE adid='200'")),
                     QString("ACTIVE"));
    }
}

void TestRefresh::entryWithoutNumberIsNeverReadIn_data()
{
    QTest::addColumn<QString>("market");
    for (const char *name : {"eBay Kleinanzeigen", "markt.de", "willhaben", "Shpock", "Quoka"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// An entry without a readable number of its ad is neither read in nor matched, round after
// round; and since it may be any ad, the listing marks none gone.
void TestRefresh::entryWithoutNumberIsNeverReadIn()
{
    QFETCH(QString, market);
    QAtomicInt listed;
    const Listed known = serveListing(
        market,
        [market](int number) {
            ListedPage page;
            page.title = QStringLiteral("Fremde Anzeige");
            page.total = 1;
            // Quoka's page count: the page of the entry, then an empty one beyond it.
            if (market != QLatin1String("Quoka") || number % 2 == 1)
                page.unnamed = 1;
            return page;
        },
        listed);
    const int ads = m_db->selectCount(QStringLiteral("SELECT id FROM items")).value();

    for (int round = 0; round < 3; ++round)
        refreshListing(market);

    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM items")).value(), ads);
    QCOMPARE(entries().filter(QStringLiteral("newad:")), QStringList());
    QCOMPARE(knownState(known), known.before);
    QCOMPARE(entries().filter(QStringLiteral("xfail:")).size(), 3);
    QCOMPARE(entries().filter(QStringLiteral("xfail:")).first(),
             QStringLiteral("xfail:Die Liste von %1 ist unvollständig: 1 Eintrag ohne lesbare Anzeigennummer.").arg(market));
}

void TestRefresh::roundEndsWithItsCut_data()
{
    QTest::addColumn<QString>("market");
    QTest::addColumn<bool>("cut");    // the listing answers without its list
    QTest::addColumn<bool>("second"); // a second account, Bert, whose listing is cut as well
    QTest::addColumn<QString>("told"); // the round's last status
    for (const char *name : {"eBay Kleinanzeigen", "markt.de", "willhaben", "Shpock", "Quoka"}) {
        QTest::addRow("%s: the listing cut", name)
            << QString::fromLatin1(name) << true << false
            << QStringLiteral("Die Liste von %1 wurde nach 1 Seite abgebrochen: Seite 1 konnte nicht gelesen werden. "
                              "Grund: Die Antwort enthält die Liste nicht.")
                   .arg(QLatin1String(name));
    }
    QTest::newRow("two accounts cut") << "eBay Kleinanzeigen" << true << true
                                      << "Der Abgleich der Anzeigen ist unvollständig bei Anna - eBay Kl., Bert - eBay "
                                         "Kl., Einzelheiten in den Aktivitäten";
    QTest::newRow("read whole") << "eBay Kleinanzeigen" << false << false << "";
}

// A round that could not read a listing whole ends with a status that says so, not with an empty
// one that reads as a round gone well; each walk names the account it reads by its name.
void TestRefresh::roundEndsWithItsCut()
{
    QFETCH(QString, market);
    QFETCH(bool, cut);
    QFETCH(bool, second);
    QFETCH(QString, told);
    const bool platformRows = market == QLatin1String("willhaben") || market == QLatin1String("Shpock");
    QAtomicInt listed;
    serveListing(
        market,
        [cut, platformRows](int) {
            ListedPage page;
            if (cut) {
                page.raw = "{}";
                return page;
            }
            page.ids << (platformRows ? QStringLiteral("X1") : QStringLiteral("M1"));
            page.total = 1;
            return page;
        },
        listed);
    if (second)
        addAccount({{"accountname", "Bert"}, {"username", "bert@example.de"}});
    QSignalSpy status(m_ads.get(), &EbayKl_Ads::getStatus);

    runOnePass(QDateTime::currentDateTime());

    QVERIFY(!status.isEmpty());
    QCOMPARE(status.last().first().toString(), told);
    QStringList texts;
    for (const QList<QVariant> &signal : qAsConst(status))
        texts << signal.first().toString();
    QVERIFY2(texts.contains(QStringLiteral("Aktualisiere Anzeigen von Anna")), qPrintable(texts.join('\n')));
    QVERIFY2(!texts.join('\n').contains(QLatin1String("@example.de")), qPrintable(texts.join('\n')));
}

void TestRefresh::platformRowsCountDownApart_data()
{
    QTest::addColumn<QString>("cut"); // the marketplace whose listing fails; the other one's is read whole
    QTest::newRow("willhaben cut, Shpock read") << "willhaben.at";
    QTest::newRow("Shpock cut, willhaben read") << "shpock";
}

// willhaben and Shpock keep their postings in platform rows alike, yet each one's grace rounds
// count down in a round that read its own listing whole, whatever the other's did.
void TestRefresh::platformRowsCountDownApart()
{
    QFETCH(QString, cut);
    QMap<QString, int> postings;
    for (const QString &platform : {QStringLiteral("willhaben.at"), QStringLiteral("shpock")}) {
        const int account = addAccount({{"platform", platform}, {"token", ""}, {"iscompany", 0}});
        const int ad = addAd({{"ebay_active", 0}, {"state", ""}});
        QVERIFY2(m_db->insertSqlClean({{"ip_parentid", ad}, {"ip_platformtype", platform}, {"ip_account", account},
                                       {"ip_itemid", platform + QStringLiteral("-1")}, {"ip_state", "ACTIVE_2"}, {"ip_active", 1}},
                                      QStringLiteral("ip_items_platforms")) > 0, qPrintable(m_db->lastError));
        postings.insert(platform, ad);
    }
    m_server->on("GET", "/wh/webapi/iad/user/me", StandInReply::json(R"({"uuid":"u-1"})"));
    QCoreApplication::instance()->setProperty("shpockapiurl", m_server->url(QStringLiteral("/shp")));
    QCoreApplication::instance()->setProperty("shpock_WatchList", R"({"query":"WatchList","variables":{"offset":$OFFSET$,"limit":$LIMIT$}})");
    m_server->setFallback([cut](const RecordedRequest &request) {
        const bool willhaben = request.path.endsWith("showpagedadsfromuser");
        if (!willhaben && request.path != QLatin1String("/shp/graphql"))
            return StandInReply::text("", 404);
        if (cut == (willhaben ? QLatin1String("willhaben.at") : QLatin1String("shpock")))
            return StandInReply::text("<html>Fehler</html>", 503);
        return StandInReply::json(willhaben ? R"({"totalNumberOfAdvertDetails":0,"verticalList":[]})"
                                            : R"({"data":{"watchList":{"total":0,"items":[]}}})");
    });

    m_ads->RefreshAdsWillhaben(m_ads->database());
    m_ads->RefreshAdsShpock(m_ads->database());
    QVERIFY(m_ads->refile(true));

    for (auto it = postings.cbegin(); it != postings.cend(); ++it)
        QCOMPARE(m_db->selectOne("SELECT ip_state FROM ip_items_platforms WHERE ip_parentid=?", {it.value()}).value(),
                 QString(it.key() == cut ? "ACTIVE_2" : "ACTIVE_1"));
}

void TestRefresh::quokaImportUpdateAndMark()
{
    const int account = addAccount({{"platform", "Quoka"}, {"token", kQuokaSession}});
    auto quokaAd = [&](const QVariantMap &values) {
        QVariantMap row{{"account_quoka", account}, {"quoka_active", 1}, {"quokastate", "ACTIVE"}, {"ebay_active", 0},
                        {"state", ""}, {"title", "Rad"}};
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            row[it.key()] = it.value();
        return addAd(row);
    };
    const int listed = quokaAd({{"quokaid", "100"}, {"quokaviewcount", 5}, {"starttime", "0000-00-00 00:00:00"},
                                {"enddate", "2027-01-01 00:00:00"}});
    const int queued = quokaAd({{"quokaid", "100"}, {"folder", -2}, {"quokaviewcount", 5}});
    const int gone = quokaAd({{"quokaid", "300"}});
    const int fresh = quokaAd({{"quokaid", "400"}, {"quokastate", "ACTIVE_1"}});
    m_server->on("GET", "/pics/b/1.jpg", StandInReply::text(jpegWithOrientation(8, 6, 0)));
    m_server->on("GET", "/pics/t/1.jpg", StandInReply::text(jpegWithOrientation(4, 3, 0)));
    m_server->on("GET", "/pics/b/3.jpg", StandInReply::text(jpegWithOrientation(6, 8, 0)));
    m_server->on("GET", "/api/ChangeAdStatus", StandInReply::json(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK"}}})"));
    const QString started = QDateTime::currentDateTime().addDays(-31).toString("yyyy-MM-dd'T'HH:mm:ss");
    const QString pics = m_server->url("/pics/t/");
    m_server->on("GET", "/api/CustCenterGetAdList",
                 StandInReply::json(R"({"ServiceResult":{"AdResultSet":{"pagecount":1,"AdResult":[]}}})"));
    m_server->enqueue("GET", "/api/CustCenterGetAdList",
                 StandInReply::json(QString(R"({"ServiceResult":{"AdResultSet":{"pagecount":1,"AdResult":[
        {"adnumber":"100","adpassword":"pw1","headline":"Rad","timestamp":"%1","countOpenend":8,"classtype":"OF",
         "Actions":["deactivate","unchangedcontinue"]},
        {"adnumber":"200","adpassword":"pw2","headline":"Neu","timestamp":"%1","classtype":"WA","price":40,
         "cityzip":"10115","suburbid":"9","AdImage":[{"url":"%2"},{"url":"%3"},{"url":"%4"}],
         "Actions":["activate"]}]}}})")
                                        .arg(started, pics + "1.jpg", pics + "2.jpg", pics + "3.jpg")
                                        .toUtf8()));

    m_ads->RefreshAdsQuoka(m_ads->database());

    // Both copies follow the list, the outbox copy too; the ad is continued once.
    QCOMPARE(m_server->requestsTo("/api/ChangeAdStatus").size(), 1);
    for (int copy : {listed, queued}) {
        QCOMPARE(column(copy, "quokaviewcount"), QString("8"));
        QCOMPARE(column(copy, "quokaidmod"), QString("pw1-100-C-77"));
    }
    QCOMPARE(column(listed, "starttime"), column(listed, "quokastarttime"));
    QCOMPARE(column(listed, "enddate"), QString("2027-01-01 00:00:00"));
    QCOMPARE(column(gone, "quokastate"), QString("DELETED"));
    QCOMPARE(column(fresh, "quokastate"), QString("ACTIVE_1"));
    // The paused new ad: big pictures by position, the failed one keeping its place for a later
    // round, the small first one as thumbnail.
    const int imported = m_db->selectOne("SELECT id FROM items WHERE quokaid='200'").value().toInt();
    QVERIFY(imported > 0);
    QCOMPARE(column(imported, "folder"), QString("-7"));
    QCOMPARE(column(imported, "quokastate"), QString("PAUSED"));
    QCOMPARE(column(imported, "adtype"), QString("1"));
    QCOMPARE(column(imported, "postalcode"), QString("10115[9]"));
    QCOMPARE(column(imported, "image"), QString("200_0.jpg"));
    QCOMPARE(column(imported, "image2"), QString("200_1.jpg"));
    QCOMPARE(column(imported, "image3"), QString("200_2.jpg"));
    QCOMPARE(column(imported, "image_thumb"), QString("200_0_thumb.jpg"));
    QStringList kinds;
    for (const QString &entry : entries())
        kinds << entry.section(':', 0, 0);
    QCOMPARE(kinds, (QStringList{"extend", "visitors", "visitors", "newad"}));
}

void TestRefresh::quokaFailedListingChangesNothing_data()
{
    QTest::addColumn<QString>("session");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("walked"); // the listing was asked for, and its cut is told
    QTest::addColumn<QString>("cause");

    QTest::newRow("no session") << QString() << QByteArray() << 200 << false << ": Keine Informationen zum Token vorhanden";
    QTest::newRow("not json") << kQuokaSession << QByteArray("<html/>") << 200 << true << "Die Antwort ist kein JSON.";
    QTest::newRow("server error") << kQuokaSession << QByteArray(R"({"ServiceResult":{}})") << 500 << true
                                  << "127.0.0.1 antwortet mit HTTP-Status 500";
    QTest::newRow("no result set") << kQuokaSession << QByteArray(R"({"ServiceResult":{}})") << 200 << true
                                   << "Die Antwort enthält die Liste nicht.";
}

void TestRefresh::quokaFailedListingChangesNothing()
{
    QFETCH(QString, session);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(bool, walked);
    QFETCH(QString, cause);
    const int account = addAccount({{"platform", "Quoka"}, {"token", session}});
    const int known = addAd({{"quokaid", "100"}, {"account_quoka", account}, {"quokastate", "ACTIVE"}});
    m_server->on("GET", "/api/CustCenterGetAdList", StandInReply::text(body, status));
    const int itemsBefore = m_db->selectCount("SELECT id FROM items").value();

    m_ads->RefreshAdsQuoka(m_ads->database());

    QCOMPARE(column(known, "quokastate"), QString("ACTIVE"));
    QCOMPARE(m_db->selectCount("SELECT id FROM items").value(), itemsBefore);
    QCOMPARE(entries().filter(QStringLiteral("xfail:")),
             walked ? cutEntry(QStringLiteral("Quoka"), 1, cause) : unreadEntry(QStringLiteral("Anna"), cause));
}

namespace {
// One ad of willhaben's list of own ads: its status id, views and price.
QJsonObject willhabenAd(const QString &id, int status, int views, int price)
{
    return QJsonObject{{"id", id},
                       {"advertStatus", QJsonObject{{"statusId", status}}},
                       {"description", "Tisch"},
                       {"startDate", "2026-12-01T10:00:00+01:00"},
                       {"attributes", QJsonObject{{"attribute", QJsonArray{
                                          QJsonObject{{"name", "PAGEVIEWS"}, {"values", QJsonArray{QString::number(views)}}},
                                          QJsonObject{{"name", "PRICE"}, {"values", QJsonArray{QString::number(price)}}}}}}}};
}

StandInReply willhabenList(const QJsonArray &ads)
{
    const QJsonObject list{{"totalNumberOfAdvertDetails", ads.size()},
                           {"verticalList", QJsonArray{QJsonObject{{"advertDetails", ads}}}}};
    return StandInReply::json(QJsonDocument(list).toJson(QJsonDocument::Compact));
}
} // namespace

void TestRefresh::willhabenImportUpdateAndMark()
{
    const int account = addAccount({{"platform", "willhaben.at"}, {"token", ""}});
    auto platformAd = [&](const QString &id, const QString &state, const QVariantMap &values) {
        QVariantMap row{{"ebay_active", 0}, {"state", ""}, {"price", 50}, {"title", "Tisch"}};
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            row[it.key()] = it.value();
        const int ad = addAd(row);
        requireWritten(m_db->insertSqlClean({{"ip_parentid", ad}, {"ip_platformtype", "willhaben.at"}, {"ip_account", account},
                                             {"ip_itemid", id}, {"ip_state", state}, {"ip_active", 1}, {"ip_viewcount", 3}},
                                            QStringLiteral("ip_items_platforms")) > 0, *m_db);
        return ad;
    };
    const int listed = platformAd("W1", "ACTIVE", {});
    const int alsoOnEbay = platformAd("W2", "ACTIVE", {{"ebay_active", 1}});
    const int gone = platformAd("W3", "ACTIVE", {});
    const int fresh = platformAd("W4", "ACTIVE_3", {});
    const QString pic = m_server->url("/pics/w.jpg");
    m_server->on("GET", "/pics/w.jpg", StandInReply::text(jpegWithOrientation(8, 6, 0)));
    m_server->on("GET", "/wh/webapi/iad/user/me", StandInReply::json(R"({"uuid":"u-1"})"));
    m_server->on("GET", "/wh/webapi/iad/atverz/W9",
                 StandInReply::json(QString(R"({"description":"Neu","categoryTreeId":12,
        "attributes":{"attribute":[{"name":"DESCRIPTION","values":["Langer Text"]}]},
        "advertImageList":{"advertImage":[{"referenceImageUrl":"%1"},{"referenceImageUrl":"kaputt"},{"referenceImageUrl":"%1?b"}]}})")
                                        .arg(pic)
                                        .toUtf8()));
    m_server->setFallback([](const RecordedRequest &request) {
        if (request.path.endsWith("showpagedadsfromuser"))
            return willhabenList({willhabenAd("W1", 51, 7, 99), willhabenAd("W2", 50, 3, 70), willhabenAd("W9", 50, 4, 0)});
        return StandInReply::text("", 404);
    });

    m_ads->RefreshAdsWillhaben(m_ads->database());

    auto platformColumn = [this](int ad, const char *name) {
        return m_db->selectOne(QStringLiteral("SELECT %1 FROM ip_items_platforms WHERE ip_parentid=?").arg(name), {ad}).value();
    };
    QCOMPARE(m_db->selectOne("SELECT token FROM accounts WHERE id=?", {account}).value(), QString("u-1"));
    QCOMPARE(column(listed, "price").toDouble(), 99.0);
    QCOMPARE(platformColumn(listed, "ip_state"), QString("PAUSED"));
    QCOMPARE(platformColumn(listed, "ip_viewcount"), QString("7"));
    QCOMPARE(column(alsoOnEbay, "price").toDouble(), 50.0);
    QCOMPARE(platformColumn(gone, "ip_state"), QString("DELETED"));
    QCOMPARE(platformColumn(fresh, "ip_state"), QString("ACTIVE_3"));
    const int imported = m_db->selectOne("SELECT ip_parentid FROM ip_items_platforms WHERE ip_itemid='W9'").value().toInt();
    QVERIFY(imported > 0);
    QCOMPARE(column(imported, "folder"), QString("-9"));
    QCOMPARE(column(imported, "pricetype"), QString("2"));
    QCOMPARE(column(imported, "currency"), QString("EUR"));
    QCOMPARE(column(imported, "image"), QString("W90_.jpg"));
    QCOMPARE(column(imported, "image2"), QString("W92_.jpg"));
    QCOMPARE(platformColumn(imported, "ip_viewcount"), QString("4"));
    QCOMPARE(platformColumn(imported, "ip_catid"), QString("12"));
    QCOMPARE(entries(), (QStringList{"refreshad:Geänderter Preis von willhaben wurde übernommen",
                                     "visitors:Die Anzeige hat 4 neue Besucher auf willhaben",
                                     "newad:Die Anzeige wurde neu eingelesen"}));
}

void TestRefresh::willhabenFailedListingChangesNothing_data()
{
    QTest::addColumn<int>("sessionStatus");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<bool>("walked"); // the listing was asked for, and its cut is told
    QTest::addColumn<QString>("cause");

    QTest::newRow("session gone") << 404 << QByteArray(R"({"totalNumberOfAdvertDetails":0,"verticalList":[]})")
                                  << false << ": Die Anfrage an willhaben ist fehlgeschlagen: 127.0.0.1 antwortet mit HTTP-Status 404";
    QTest::newRow("list unreadable") << 200 << QByteArray("<html>Wartung</html>") << true
                                     << "Die Antwort ist kein JSON.";
}

void TestRefresh::willhabenFailedListingChangesNothing()
{
    QFETCH(int, sessionStatus);
    QFETCH(QByteArray, list);
    QFETCH(bool, walked);
    QFETCH(QString, cause);
    const int account = addAccount({{"platform", "willhaben.at"}, {"token", ""}});
    const int ad = addAd({{"ebay_active", 0}, {"state", ""}});
    QVERIFY2(m_db->insertSqlClean({{"ip_parentid", ad}, {"ip_platformtype", "willhaben.at"}, {"ip_account", account},
                                   {"ip_itemid", "W1"}, {"ip_state", "ACTIVE"}, {"ip_active", 1}},
                                  QStringLiteral("ip_items_platforms")) > 0, qPrintable(m_db->lastError));
    m_server->on("GET", "/wh/webapi/iad/user/me", StandInReply::json(R"({"uuid":"u-1"})", sessionStatus));
    m_server->setFallback([list](const RecordedRequest &request) {
        return request.path.endsWith("showpagedadsfromuser") ? StandInReply::json(list) : StandInReply::text("", 404);
    });

    m_ads->RefreshAdsWillhaben(m_ads->database());

    QCOMPARE(m_db->selectOne("SELECT ip_state FROM ip_items_platforms WHERE ip_parentid=?", {ad}).value(), QString("ACTIVE"));
    QCOMPARE(entries().filter(QStringLiteral("xfail:")),
             walked ? cutEntry(QStringLiteral("willhaben"), 1, cause) : unreadEntry(QStringLiteral("Anna"), cause));
}

void TestRefresh::shpockImportActivateAndMark()
{
    const int account = addAccount({{"platform", "shpock"}, {"token", ""}, {"iscompany", 0}});
    QCoreApplication::instance()->setProperty("shpockapiurl", m_server->url(QStringLiteral("/shp")));
    QCoreApplication::instance()->setProperty("shpockimageurl", m_server->url(QStringLiteral("/img")));
    QCoreApplication::instance()->setProperty("currentDataPath", m_dir->dataPath());
    QCoreApplication::instance()->setProperty("shpock_WatchList", R"({"query":"WatchList","variables":{"offset":$OFFSET$,"limit":$LIMIT$}})");
    QCoreApplication::instance()->setProperty("shpock_ItemPage", R"({"query":"ItemPage","variables":{"id":"$ADID$"}})");
    auto platformAd = [&](const QString &id, const QString &state, int folder) {
        const int ad = addAd({{"ebay_active", 0}, {"state", ""}, {"folder", folder}, {"currency", ""}});
        requireWritten(m_db->insertSqlClean({{"ip_parentid", ad}, {"ip_platformtype", "shpock"}, {"ip_account", account},
                                             {"ip_itemid", id}, {"ip_state", state}, {"ip_active", 1}},
                                            QStringLiteral("ip_items_platforms")) > 0, *m_db);
        return ad;
    };
    const int listed = platformAd("S1", "PAUSED", -9);
    const int gone = platformAd("S2", "ACTIVE", -9);
    const int queued = platformAd("S4", "PAUSED", -2);
    QByteArray watchList = R"({"data":{"watchList":{"total":3,"items":[
        {"id":"S1","title":"Lampe","currency":"EUR","price":5,"isSold":false},
        {"id":"S3","title":"Neu","currency":"EUR","price":0,"isSold":false},
        {"id":"S4","title":"Wartet","currency":"EUR","price":9,"isSold":false}]}}})";
    m_server->setFallback([&watchList](const RecordedRequest &request) {
        if (request.path.startsWith(QLatin1String("/img/")))
            return StandInReply::text(jpegWithOrientation(8, 6, 0));
        const QString query = QJsonDocument::fromJson(request.body).object().value("query").toString();
        if (query == QLatin1String("ItemPage"))
            return StandInReply::json(R"({"data":{"item":{"result":{"description":"voll","media":[{"id":"m1"}],)"
                                      R"("category":["c"],"numLikes":7,"startDate":1700000000000}}}})");
        if (query == QLatin1String("WatchList"))
            return StandInReply::json(watchList);
        return StandInReply::text("", 404);
    });

    m_ads->RefreshAdsShpock(m_ads->database());

    auto platformColumn = [this](int ad, const char *name) {
        return m_db->selectOne(QStringLiteral("SELECT %1 FROM ip_items_platforms WHERE ip_parentid=?").arg(name), {ad}).value();
    };
    QCOMPARE(platformColumn(listed, "ip_state"), QString("ACTIVE"));
    QCOMPARE(column(listed, "currency"), QString("EUR"));
    QCOMPARE(platformColumn(gone, "ip_state"), QString("DELETED"));
    QCOMPARE(platformColumn(queued, "ip_state"), QString("PAUSED"));
    const int imported = m_db->selectOne("SELECT ip_parentid FROM ip_items_platforms WHERE ip_itemid='S3'").value().toInt();
    QVERIFY(imported > 0);
    QCOMPARE(column(imported, "pricetype"), QString("2"));
    QCOMPARE(column(imported, "image"), QString("S30_.jpg"));
    QCOMPARE(platformColumn(imported, "ip_watchcount"), QString("7"));
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000);
    QCOMPARE(platformColumn(imported, "ip_enddate"), start.addDays(30).toString("yyyy-MM-dd HH:mm:ss"));
    QCOMPARE(entries(), QStringList{"newad:Die Anzeige wurde neu eingelesen"});

    // An unreadable listing marks nothing deleted.
    QVERIFY2(m_db->executeSQL("UPDATE ip_items_platforms SET ip_state='ACTIVE'"), qPrintable(m_db->lastError));
    watchList = R"({"errors":[{"message":"x"}]})";
    m_ads->RefreshAdsShpock(m_ads->database());
    QCOMPARE(m_db->selectCount("SELECT ip_id FROM ip_items_platforms WHERE ip_state='DELETED'").value(), 0);
}

void TestRefresh::networkRelaysPassEachEntryOnce()
{
    const MySqlTestEnv env = MySqlTestEnv::fromEnvironment();
    MYSQL_REQUIRE_OR_SKIP(env);
    m_news.reset();
    m_ads.reset();
    m_db.reset();
    resetStorageState();
    const QString name = env.createScratchDatabase(QStringLiteral("adv_refresh"));
    QVERIFY(!name.isEmpty());
    writeMysqlSetup(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/'), env.host,
                    env.port, env.user, env.password, name, false);
    m_db = std::make_unique<Dbfunc>(QString());
    QVERIFY(m_db->isMysql);
    m_ads = std::make_unique<EbayKl_Ads>();
    m_ads->openDatabase();
    m_news = std::make_unique<QSignalSpy>(m_ads.get(), &EbayKl_Ads::sendaddNewsItem);
    auto write = [this](const QString &text) {
        return m_db->insertSql(QStringLiteral("INSERT INTO itemshistory (price,pricetype,indate,textinfo,title,"
                                              "platform,infotype,itemid) VALUES (0,0,?,?,'T','','info','0')"),
                               {QStringLiteral("2026-12-14 10:00:00"), text});
    };

    // The viewer: what was there at start stays back; each later entry goes out once.
    write("vorher");
    m_ads->setLastNewsId(m_ads->database()->selectOne("SELECT MAX(id) FROM itemshistory").value().toInt());
    write("eins");
    write("zwei");
    m_ads->doCheckNewsForNetworkClient(m_ads->database());
    m_ads->doCheckNewsForNetworkClient(m_ads->database());
    write("drei");
    m_ads->doCheckNewsForNetworkClient(m_ads->database());
    QCOMPARE(entries(), (QStringList{"info:eins", "info:zwei", "info:drei"}));

    // The syncing workstation: queued entries go out once and leave the queue; a queue
    // entry without its row is dropped.
    m_news->clear();
    const int queued = write("von drüben");
    QVERIFY(m_db->executeSQL("INSERT INTO clienttoserver (newsid) VALUES (?)", {queued}));
    QVERIFY(m_db->executeSQL("INSERT INTO clienttoserver (newsid) VALUES (?)", {queued + 1000}));
    m_ads->doCheckNewsForNetwerkServer();
    m_ads->doCheckNewsForNetwerkServer();
    QCOMPARE(entries(), QStringList{"info:von drüben"});
    QCOMPARE(m_db->selectCount("SELECT newsid FROM clienttoserver").value(), 0);
}

void TestRefresh::refresh(const QString &road)
{
    if (road == QLatin1String("eBay Kleinanzeigen"))
        m_ads->RefreshAds(m_ads->database());
    else if (road == QLatin1String("markt.de"))
        m_ads->RefreshAdsMarktDe(m_ads->database());
    else if (road == QLatin1String("Quoka"))
        m_ads->RefreshAdsQuoka(m_ads->database());
    else if (road == QLatin1String("willhaben"))
        m_ads->RefreshAdsWillhaben(m_ads->database());
    else
        m_ads->RefreshAdsShpock(m_ads->database());
}

QString TestRefresh::largePicturePath(const QString &road, const QString &name)
{
    if (road == QLatin1String("Quoka"))
        return "/b/" + name;
    if (road == QLatin1String("Shpock"))
        return "/pics/w-i-mgi/" + name;
    return "/pics/" + name;
}

void TestRefresh::listOneAd(const QString &road, const QStringList &names, const QString &ebayId,
                            const QString &title, const QJsonValue &price)
{
    const auto priced = [&price](const QJsonValue &standard) { return price.isUndefined() ? standard : price; };
    // Pictures by file name under any of their folders; a reply queued for a path comes first.
    const auto pictures = m_pictures;
    const auto picture = [pictures](const RecordedRequest &request, StandInReply &reply) {
        const QString name = request.path.section('/', -1);
        if (!(request.path.startsWith("/pics/") || request.path.startsWith("/t/") || request.path.startsWith("/b/"))
            || !pictures->contains(name))
            return false;
        reply = StandInReply::text(pictures->value(name));
        return true;
    };
    m_server->setFallback([picture](const RecordedRequest &request) {
        StandInReply reply = StandInReply::text("", 404);
        picture(request, reply);
        return reply;
    });
    QStringList urls;
    for (const QString &name : names)
        urls << m_server->url("/pics/" + name);

    if (road == QLatin1String("eBay Kleinanzeigen")) {
        addAccount();
        QJsonObject listed = ebayAd(ebayId, title, "ACTIVE", 5, urls);
        listed.insert("price", QJsonObject{{"amount", QJsonObject{{"value", priced(5)}}},
                                           {"price-type", QJsonObject{{"value", "SPECIFIED_AMOUNT"}}}});
        m_server->on("*", "/relay/ads.php", StandInReply::json(ebayPage({listed}, 1)));
    } else if (road == QLatin1String("markt.de")) {
        addAccount({{"platform", "markt.de"}, {"token", ""}});
        m_server->on("POST", m_marktDe + "validateLogin", StandInReply::json(R"({"result":{"userId":7}})"));
        const QJsonArray adverts{QJsonObject{{"advertId", "N5"}, {"subject", title}, {"status", "ACTIVE"}, {"price", priced("0")}}};
        m_server->on("POST", m_marktDe + "getMyAdverts",
                     StandInReply::json(QJsonDocument(QJsonObject{{"result", QJsonObject{{"totalResultsCount", 1},
                                                                                         {"myAdverts", adverts}}}})
                                            .toJson()));
        QJsonArray images;
        for (const QString &url : urls)
            images << QJsonObject{{"formats", QJsonObject{{"LARGE", QJsonObject{{"url", url}}},
                                                          {"THUMBNAIL", QJsonObject{{"url", url + "?t"}}}}}};
        m_server->on("POST", m_marktDe + "getAdvert",
                     StandInReply::json(QJsonDocument(QJsonObject{{"result", QJsonObject{{"myAdvert",
                                                                                         QJsonObject{{"images", images}}}}}})
                                            .toJson()));
    } else if (road == QLatin1String("Quoka")) {
        addAccount({{"platform", "Quoka"}, {"token", kQuokaSession}});
        // The list names the small size of each picture.
        QJsonArray images;
        for (const QString &name : names)
            images << QJsonObject{{"url", m_server->url("/t/" + name)}};
        const QJsonObject listed{{"adnumber", "300"}, {"adpassword", "pw"}, {"headline", title}, {"classtype", "OF"},
                                 {"timestamp", QDateTime::currentDateTime().toString("yyyy-MM-dd'T'HH:mm:ss")},
                                 {"AdImage", images}, {"price", priced(0)}, {"Actions", QJsonArray()}};
        const QByteArray list = QJsonDocument(QJsonObject{
            {"ServiceResult", QJsonObject{{"AdResultSet", QJsonObject{{"pagecount", 1},
                                                                      {"AdResult", QJsonArray{listed}}}}}}}).toJson();
        // The listed page once per round, then the empty page that ends the walk.
        m_server->on("GET", "/api/CustCenterGetAdList",
                     StandInReply::json(R"({"ServiceResult":{"AdResultSet":{"pagecount":1,"AdResult":[]}}})"));
        m_server->enqueue("GET", "/api/CustCenterGetAdList", StandInReply::json(list));
        m_relist = [this, list] { m_server->enqueue("GET", "/api/CustCenterGetAdList", StandInReply::json(list)); };
    } else if (road == QLatin1String("willhaben")) {
        addAccount({{"platform", "willhaben.at"}, {"token", ""}});
        QJsonArray images;
        for (const QString &url : urls)
            images << QJsonObject{{"referenceImageUrl", url}};
        m_server->on("GET", "/wh/webapi/iad/user/me", StandInReply::json(R"({"uuid":"u-1"})"));
        m_server->on("GET", "/wh/webapi/iad/atverz/W5",
                     StandInReply::json(QJsonDocument(QJsonObject{{"description", "Lampe"},
                                                                  {"advertImageList", QJsonObject{{"advertImage", images}}}})
                                            .toJson()));
        QJsonObject listed = willhabenAd("W5", 50, 4, 10);
        listed.insert("description", title);
        listed.insert("attributes", QJsonObject{{"attribute", QJsonArray{QJsonObject{{"name", "PRICE"},
                                                                                    {"values", QJsonArray{priced("10")}}}}}});
        m_server->setFallback([picture, listed](const RecordedRequest &request) {
            StandInReply reply = StandInReply::text("", 404);
            if (picture(request, reply))
                return reply;
            if (request.path.endsWith("showpagedadsfromuser"))
                return willhabenList({listed});
            return reply;
        });
    } else {
        addAccount({{"platform", "shpock"}, {"token", ""}, {"iscompany", 0}});
        QCoreApplication::instance()->setProperty("shpockapiurl", m_server->url(QStringLiteral("/shp")));
        QCoreApplication::instance()->setProperty("shpockimageurl", m_server->url(QStringLiteral("/pics")));
        QCoreApplication::instance()->setProperty("currentDataPath", m_dir->dataPath());
        QCoreApplication::instance()->setProperty("shpock_WatchList", R"({"query":"WatchList","variables":{"offset":$OFFSET$,"limit":$LIMIT$}})");
        QCoreApplication::instance()->setProperty("shpock_ItemPage", R"({"query":"ItemPage","variables":{"id":"$ADID$"}})");
        QJsonArray media;
        for (const QString &name : names)
            media << QJsonObject{{"id", name}};
        const QByteArray item = QJsonDocument(QJsonObject{
            {"data", QJsonObject{{"item", QJsonObject{{"result", QJsonObject{{"description", "voll"}, {"media", media},
                                                                           {"category", QJsonArray{"c"}},
                                                                           {"startDate", 1700000000000.0}}}}}}}})
                                    .toJson();
        const QByteArray watchList = QJsonDocument(QJsonObject{
            {"data", QJsonObject{{"watchList", QJsonObject{{"total", 1},
                                                           {"items", QJsonArray{QJsonObject{
                                                                         {"id", "S5"}, {"title", title}, {"currency", "EUR"},
                                                                         {"price", priced(5)}, {"isSold", false}}}}}}}}})
                                         .toJson();
        m_server->setFallback([picture, item, watchList](const RecordedRequest &request) {
            StandInReply reply = StandInReply::text("", 404);
            if (picture(request, reply))
                return reply;
            const QString query = QJsonDocument::fromJson(request.body).object().value("query").toString();
            if (query == QLatin1String("ItemPage"))
                return StandInReply::json(item);
            if (query == QLatin1String("WatchList"))
                return StandInReply::json(watchList);
            return reply;
        });
    }
}

int TestRefresh::listedAd(const QString &road, const QString &ebayId) const
{
    const QString where = road == QLatin1String("eBay Kleinanzeigen") ? "itemid='" + ebayId + "'"
        : road == QLatin1String("markt.de")                          ? QStringLiteral("marktdeid='N5'")
        : road == QLatin1String("Quoka")                             ? QStringLiteral("quokaid='300'")
        : road == QLatin1String("willhaben") ? QStringLiteral("id=(SELECT ip_parentid FROM ip_items_platforms WHERE ip_itemid='W5')")
                                             : QStringLiteral("id=(SELECT ip_parentid FROM ip_items_platforms WHERE ip_itemid='S5')");
    return m_db->selectOne("SELECT id FROM items WHERE " + where).value().toInt();
}

int TestRefresh::fetches(const QString &target) const
{
    int count = 0;
    for (const RecordedRequest &request : m_server->requests())
        count += request.target == target.toUtf8() ? 1 : 0;
    return count;
}

QStringList TestRefresh::warnings() const
{
    QStringList result;
    for (const QList<QVariant> &signal : *m_news) {
        const NewsItem item = signal.first().value<NewsItem>();
        if (item.infotype == QLatin1String("warning"))
            result << item.title + QLatin1String(": ") + item.textinfo;
    }
    return result;
}

QStringList TestRefresh::unnamedPictureFiles() const
{
    QSet<QString> named;
    QStringList columns{"image_thumb", "image"};
    for (int n = 2; n <= 40; ++n)
        columns << QStringLiteral("image%1").arg(n);
    for (const DbRow &row : m_db->select("SELECT " + columns.join(", ") + " FROM items").value()) {
        for (const QString &column : columns)
            named.insert(row.value(column).toString());
    }
    QStringList unnamed;
    for (const QString &file : QDir(m_ads->database()->getCurrentAdImageDir()).entryList(QDir::Files | QDir::Hidden)) {
        if (!named.contains(file))
            unnamed << file;
    }
    return unnamed;
}

void TestRefresh::unfitPicturesTakeNoPlace_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("ebayId");       // the eBay Kleinanzeigen ad; 600 is known before
    QTest::addColumn<QStringList>("named");    // the known ad's picture columns before
    QTest::addColumn<QStringList>("pictures"); // image and image2
    QTest::addColumn<QStringList>("files");    // the ad picture folder afterwards
    QTest::addColumn<QString>("thumbnail");

    // The thumbnail is that of the first picture kept, where the road stores one.
    QTest::newRow("eBay Kleinanzeigen, new ad") << "eBay Kleinanzeigen" << "500" << QStringList()
                                                << QStringList{"5001_.jpg", "5005_.png"}
                                                << QStringList{"500.jpg", "5001_.jpg", "5005_.png"} << "500.jpg";
    QTest::newRow("eBay Kleinanzeigen, known ad") << "eBay Kleinanzeigen" << "600" << QStringList()
                                                  << QStringList{"6001_.jpg", "6005_.png"}
                                                  << QStringList{"6001_.jpg", "6005_.png"} << "";
    // Its columns name the first picture, whose download failed in an earlier round, and the
    // second: the refused one gives up its column.
    QTest::newRow("eBay Kleinanzeigen, known ad naming a refused picture")
        << "eBay Kleinanzeigen" << "600" << QStringList{"6000_.jpg", "6001_.jpg"} << QStringList{"6001_.jpg", "6005_.png"}
        << QStringList{"6001_.jpg", "6005_.png"} << "";
    QTest::newRow("markt.de, new ad") << "markt.de" << "" << QStringList() << QStringList{"N51_.jpg", "N55_.png"}
                                      << QStringList{"N5.jpg", "N51_.jpg", "N55_.png"} << "N5.jpg";
    QTest::newRow("Quoka, new ad") << "Quoka" << "" << QStringList() << QStringList{"300_1.jpg", "300_5.png"}
                                   << QStringList{"300_1.jpg", "300_1_thumb.jpg", "300_5.png"} << "300_1_thumb.jpg";
    QTest::newRow("willhaben, new ad") << "willhaben" << "" << QStringList() << QStringList{"W51_.jpg", "W55_.png"}
                                       << QStringList{"W51_.jpg", "W55_.png"} << "";
    QTest::newRow("Shpock, new ad") << "Shpock" << "" << QStringList() << QStringList{"S51_.jpg", "S55_.png"}
                                    << QStringList{"S51_.jpg", "S55_.png"} << "";
}

// An ad read back from a marketplace whose pictures are a decompression bomb, a JPEG cut in
// half, an HTML page and a GIF claiming a huge screen beside two real pictures keeps only the
// real ones, in their order, without gaps, each named by its real format; nothing of the others
// reaches the disk, and the step tells the seller once, in German, what it refused and why.
void TestRefresh::unfitPicturesTakeNoPlace()
{
    QFETCH(QString, road);
    QFETCH(QString, ebayId);
    QFETCH(QStringList, named);
    QFETCH(QStringList, pictures);
    QFETCH(QStringList, files);
    QFETCH(QString, thumbnail);
    QStringList names;
    for (const CraftedPictures::Served &picture : CraftedPictures::unfitAmongFit()) {
        m_pictures->insert(picture.name, picture.bytes);
        names << picture.name;
    }
    listOneAd(road, names, ebayId);
    if (ebayId == QLatin1String("600"))
        addAd({{"itemid", "600"}, {"account", m_db->selectOne("SELECT MAX(id) FROM accounts").value().toInt()},
               {"image", named.value(0, "")}, {"image2", named.value(1, "")}, {"title", "Lampe"}, {"price", 5},
               {"category", "Fahrräder"},
               {"categoryid", "161"}, {"starttime", "2026-12-01 10:00:00"}});
    const QString folder = m_ads->database()->getCurrentAdImageDir();

    refresh(road);

    const int id = listedAd(road, ebayId);
    QVERIFY(id > 0);
    QCOMPARE(column(id, "image"), pictures.first());
    QCOMPARE(column(id, "image2"), pictures.last());
    QCOMPARE(column(id, "image3"), QString());
    QCOMPARE(column(id, "image_thumb"), thumbnail);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), files);
    QCOMPARE(warnings(), QStringList{road + QLatin1String(": ") + CraftedPictures::unfitAmongFitText()});

    // The next round fetches none of them again and tells nothing new.
    m_news->clear();
    m_server->clearRequests();
    if (m_relist)
        m_relist();
    refresh(road);
    for (const QString &name : qAsConst(names)) {
        if (name != QLatin1String("real.jpg") && name != QLatin1String("other.jpg"))
            QCOMPARE(fetches(largePicturePath(road, name)), 0);
    }
    QCOMPARE(column(id, "image2"), pictures.last());
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), files);
    QCOMPARE(warnings(), QStringList());
}

void TestRefresh::picturesOnEveryRoad_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("trouble");   // of the first round
    QTest::addColumn<QStringList>("files"); // the picture columns after the first round
    QTest::addColumn<QStringList>("later"); // and after the second

    const QHash<QString, QStringList> stored{{"eBay Kleinanzeigen", {"5000_.jpg", "5001_.jpg", "5002_.jpg"}},
                                             {"markt.de", {"N50_.jpg", "N51_.jpg", "N52_.jpg"}},
                                             {"Quoka", {"300_0.jpg", "300_1.jpg", "300_2.jpg"}},
                                             {"willhaben", {"W50_.jpg", "W51_.jpg", "W52_.jpg"}},
                                             {"Shpock", {"S50_.jpg", "S51_.jpg", "S52_.jpg"}}};
    for (const char *road : {"eBay Kleinanzeigen", "markt.de", "Quoka", "willhaben", "Shpock"}) {
        const QStringList files = stored.value(QLatin1String(road));
        // A failed second picture keeps its place, naming the file a later round fetches.
        QTest::addRow("%s: a failed picture", road) << road << "failed" << files << files;
        // One larger than a picture may be is refused like any unfit one.
        QTest::addRow("%s: a picture over the download limit", road)
            << road << "too large" << QStringList{files.first(), files.last()} << QStringList{files.first(), files.last()};
        // The ad can't be stored: none of its pictures stays, the next round reads it in.
        QTest::addRow("%s: an ad the database refuses", road) << road << "unstorable" << QStringList() << files;
    }
}

// Three pictures of a new ad, with trouble in the first round: each one is fetched once; a
// failed one is fetched again in the next round and takes its place, one over the limit is
// refused, told once and not fetched again; no file stays that no ad names.
void TestRefresh::picturesOnEveryRoad()
{
    QFETCH(QString, road);
    QFETCH(QString, trouble);
    QFETCH(QStringList, files);
    QFETCH(QStringList, later);
    const QStringList names{"p0.jpg", "p1.jpg", "p2.jpg"};
    for (const QString &name : names)
        m_pictures->insert(name, CraftedPictures::noisyJpeg(64, 48));
    const QString folder = m_ads->database()->getCurrentAdImageDir();
    if (trouble == QLatin1String("failed")) {
        m_server->enqueue("GET", largePicturePath(road, "p1.jpg"), StandInReply::text("Wartung", 503));
    } else if (trouble == QLatin1String("too large")) {
        // Beyond the limit of a page too, which a picture fetched as a page would meet.
        QByteArray huge = CraftedPictures::noisyJpeg(64, 48);
        huge.insert(2, QByteArray(40 * 1024 * 1024, '\0'));
        m_pictures->insert("p1.jpg", huge);
    } else {
        QVERIFY(m_ads->database()->executeSQL(
            "CREATE TRIGGER refuse_ads BEFORE INSERT ON items BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    listOneAd(road, names);

    refresh(road);

    for (const QString &name : names)
        QCOMPARE(fetches(largePicturePath(road, name)), 1);
    QCOMPARE(unnamedPictureFiles(), QStringList());
    // The ad's picture columns, one beyond the expected ones.
    const auto pictureColumns = [this, &road](const QStringList &expected) {
        const int id = listedAd(road);
        QStringList columns;
        for (int n = 1; n <= expected.size() + 1; ++n)
            columns << column(id, n == 1 ? QStringLiteral("image") : QStringLiteral("image%1").arg(n));
        return columns;
    };
    if (trouble == QLatin1String("unstorable")) {
        QCOMPARE(listedAd(road), 0);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
        QVERIFY(m_ads->database()->executeSQL("DROP TRIGGER refuse_ads"));
    } else {
        QCOMPARE(pictureColumns(files), files + QStringList{QString()});
    }
    const QStringList told = warnings();
    if (trouble == QLatin1String("too large")) {
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().startsWith(road + ": 1 Bild nicht übernommen: p1.jpg: "), qPrintable(told.first()));
    } else {
        QCOMPARE(told, QStringList());
    }
    if (trouble == QLatin1String("failed"))
        QVERIFY(!QFile::exists(folder + files.at(1)));

    m_news->clear();
    m_server->clearRequests();
    if (m_relist)
        m_relist();
    refresh(road);

    const bool again = trouble != QLatin1String("too large");
    QCOMPARE(fetches(largePicturePath(road, "p0.jpg")), trouble == QLatin1String("unstorable") ? 1 : 0);
    QCOMPARE(fetches(largePicturePath(road, "p1.jpg")), again ? 1 : 0);
    QCOMPARE(fetches(largePicturePath(road, "p2.jpg")), trouble == QLatin1String("unstorable") ? 1 : 0);
    QCOMPARE(pictureColumns(later), later + QStringList{QString()});
    for (const QString &file : qAsConst(later))
        QVERIFY2(QFile::exists(folder + file), qPrintable(file));
    QCOMPARE(unnamedPictureFiles(), QStringList());
    QCOMPARE(warnings(), QStringList());
}

void TestRefresh::heldPostingIsLinkedNotReadIn_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QVariantMap>("held");       // the held ad's title, price and what else it was posted with
    QTest::addColumn<QString>("listedTitle");
    QTest::addColumn<QJsonValue>("listedPrice"); // undefined: the road's own
    QTest::addColumn<QString>("outcome");        // "linked", "another" ad read in, or "waits" unread
    // The price each road's stand-in lists "Lampe" at.
    const QHash<QString, int> listedPrice{{"eBay Kleinanzeigen", 5}, {"markt.de", 0}, {"Quoka", 0}, {"willhaben", 10},
                                          {"Shpock", 5}};
    const QJsonValue standard(QJsonValue::Undefined);
    for (const char *road : {"eBay Kleinanzeigen", "markt.de", "Quoka", "willhaben", "Shpock"}) {
        const int price = listedPrice.value(QLatin1String(road));
        QTest::addRow("%s: the held posting", road)
            << road << QVariantMap{{"title", "lampe "}, {"price", price}} << "Lampe" << standard << "linked";
        QTest::addRow("%s: another ad of that title", road)
            << road << QVariantMap{{"title", "lampe "}, {"price", price + 1}} << "Lampe" << standard << "another";
    }
    // The title as the posting cut it for the marketplace.
    const QString longTitle = QStringLiteral("Stehlampe aus Messing mit Stoffschirm, voll funktionsfähig, "
                                             "Kabel neu, Abholung in Berlin-Mitte oder Versand gegen Aufpreis, "
                                             "keine Garantie, keine Rücknahme");
    QTest::newRow("eBay Kleinanzeigen: the title cut to 65 characters")
        << "eBay Kleinanzeigen" << QVariantMap{{"title", longTitle}, {"price", 5}} << longTitle.left(65) << standard
        << "linked";
    QTest::newRow("Shpock: the title cut to 45 characters")
        << "Shpock" << QVariantMap{{"title", longTitle}, {"price", 5}} << longTitle.left(45) << standard << "linked";
    QTest::newRow("Quoka: the headline cut to 100 characters")
        << "Quoka" << QVariantMap{{"title", longTitle}, {"price", 0}} << longTitle.left(100) << standard << "linked";
    QTest::newRow("Shpock: its own listing title")
        << "Shpock" << QVariantMap{{"title", "Lampe"}, {"ip_title", "Messinglampe"}, {"price", 5}} << "Messinglampe"
        << standard << "linked";
    // The price as posted, its cents as the marketplace rounds them.
    QTest::newRow("eBay Kleinanzeigen: 12.50 listed as 12.5")
        << "eBay Kleinanzeigen" << QVariantMap{{"title", "Lampe"}, {"price", 12.5}} << "Lampe" << QJsonValue(12.5)
        << "linked";
    for (const double shown : {12.0, 13.0, 12.5})
        QTest::addRow("Quoka: 12.50 listed as %g", shown)
            << "Quoka" << QVariantMap{{"title", "Lampe"}, {"price", 12.5}} << "Lampe" << QJsonValue(shown) << "linked";
    QTest::newRow("Quoka: 12.50 listed as 14")
        << "Quoka" << QVariantMap{{"title", "Lampe"}, {"price", 12.5}} << "Lampe" << QJsonValue(14) << "another";
    QTest::newRow("willhaben: 12.50 listed as the text 12.5")
        << "willhaben" << QVariantMap{{"title", "Lampe"}, {"price", 12.5}} << "Lampe" << QJsonValue("12.5") << "linked";
    QTest::newRow("Quoka: a free ad, posted at 0")
        << "Quoka" << QVariantMap{{"title", "Lampe"}, {"price", 5}, {"pricetype", 2}} << "Lampe" << QJsonValue(0)
        << "linked";
    // A listed price that cannot be read cannot tell the held ad from another one: neither is taken.
    QTest::newRow("eBay Kleinanzeigen: the listed price unreadable")
        << "eBay Kleinanzeigen" << QVariantMap{{"title", "Lampe"}, {"price", 5}} << "Lampe" << QJsonValue("fünf")
        << "waits";
}

// The marketplace lists an ad that the seller's posting of it, held in the outbox since its
// answer was lost, must be: same account, and the title and price the posting sent, as the
// marketplace shows them. The two are linked: the held ad takes the marketplace's number and goes
// back to the listing worker, which files it without sending it again, and no second copy is read
// in, now or later. An ad at another price is another ad; one whose price cannot be read waits.
void TestRefresh::heldPostingIsLinkedNotReadIn()
{
    QFETCH(QString, road);
    QFETCH(QVariantMap, held);
    QFETCH(QString, listedTitle);
    QFETCH(QJsonValue, listedPrice);
    QFETCH(QString, outcome);
    listOneAd(road, {}, QStringLiteral("500"), listedTitle, listedPrice);
    const int account = m_db->selectOne(QStringLiteral("SELECT MAX(id) FROM accounts")).value().toInt();
    const QString unknown = QStringLiteral("Das Inserieren wurde gesendet, die Antwort blieb aus.");
    QVariantMap values{{"folder", -2}, {"folderold", -9}, {"is_edit", OutboxQueue::kResultUnknown},
                       {"lasterror", unknown}, {"ebay_active", 0}, {"state", ""}};
    const QString ownTitle = held.take(QStringLiteral("ip_title")).toString();
    for (auto it = held.cbegin(); it != held.cend(); ++it)
        values.insert(it.key(), it.value());
    // Chosen for the road's marketplace on its account, without a number there.
    const QHash<QString, QPair<QString, QString>> chosen{{"eBay Kleinanzeigen", {"account", "ebay_active"}},
                                                         {"markt.de", {"account_marktde", "marktde_active"}},
                                                         {"Quoka", {"account_quoka", "quoka_active"}}};
    if (chosen.contains(road)) {
        values.insert(chosen.value(road).first, account);
        values.insert(chosen.value(road).second, 1);
    }
    // A category that takes a price, so markt.de was sent one.
    if (road == QLatin1String("markt.de"))
        values.insert(QStringLiteral("marktdecatid"), QStringLiteral("1801000000"));
    const int heldAd = addAd(values);
    if (road == QLatin1String("willhaben") || road == QLatin1String("Shpock"))
        QVERIFY(m_db->insertSqlClean({{"ip_parentid", heldAd}, {"ip_account", account}, {"ip_active", 1},
                                      {"ip_title", ownTitle},
                                      {"ip_platformtype", road == QLatin1String("Shpock") ? "shpock" : "willhaben.at"}},
                                     QStringLiteral("ip_items_platforms"))
                > 0);

    refresh(road);

    const int ads = m_db->selectCount(QStringLiteral("SELECT id FROM items")).value();
    if (outcome != QLatin1String("linked")) {
        QCOMPARE(ads, outcome == QLatin1String("another") ? 2 : 1);
        if (outcome == QLatin1String("another"))
            QVERIFY(listedAd(road) > 0 && listedAd(road) != heldAd);
        QCOMPARE(column(heldAd, "is_edit") + "|" + column(heldAd, "lasterror"),
                 QString::number(OutboxQueue::kResultUnknown) + "|" + unknown);
        return;
    }
    QCOMPARE(listedAd(road), heldAd);
    QCOMPARE(ads, 1);
    QCOMPARE(column(heldAd, "folder") + "|" + column(heldAd, "is_edit") + "|" + column(heldAd, "lasterror"),
             "-2|0|" + OutboxQueue::newListingStatus());
    const QStringList told = entries().filter(QStringLiteral("newad:"));
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().contains(QStringLiteral("das Inserieren war angekommen")), qPrintable(told.first()));

    // The next round knows it as the copy in the outbox.
    if (m_relist)
        m_relist();
    refresh(road);
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM items")).value(), 1);
    QCOMPARE(entries().filter(QStringLiteral("newad:")).size(), 1);
}

QTEST_GUILESS_MAIN(TestRefresh)
#include "testrefresh.moc"
