// The ad refresh worker: its loop and wait schedule, the counter statistics and the
// automatic extension, the read-back of own eBay Kleinanzeigen ads against the
// stand-in relay, and the news relays of the network edition.
#include "clienttestkit.h"
#include "craftedpictures.h"
#include "mysqltestenv.h"
#include "standinserver.h"
#include "storage/dbfunc.h"
#include "storage/newsitem.h"
#include "storagetesthelpers.h"
#include "templatedatabase.h"
#include "testdatadir.h"
#include "workers/ebaykl_ads.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

using namespace ClientTestKit;

namespace {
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

QByteArray ebayPage(const QList<QJsonObject> &ads, int total, int nextPage = -1)
{
    QJsonArray list;
    for (const QJsonObject &ad : ads)
        list << ad;
    QJsonObject value{{"ad", list}, {"paging", QJsonObject{{"numFound", total}}}};
    if (nextPage > 0)
        value.insert("link", QStringLiteral("https://relay/ads.json?page=%1").arg(nextPage));
    return QJsonDocument(QJsonObject{{"ads", QJsonObject{{"value", value}}}}).toJson(QJsonDocument::Compact);
}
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
    void viewerRelaysInsteadOfRounds();
    void automaticRoundsFollowTheOption_data();
    void automaticRoundsFollowTheOption();
    void readEbayAd_data();
    void readEbayAd();
    void ebayPagesImportReconcileAndMark();
    void ebayFailedReadChangesNothing_data();
    void ebayFailedReadChangesNothing();
    void ebayImportKeepsPicturesInTheFolder();
    void counterStatistics();
    void marktDeImportUpdateAndMark();
    void endlessListingsEnd_data();
    void endlessListingsEnd();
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

private:
    int addAccount(const QVariantMap &extra = {});
    int addAd(const QVariantMap &values);
    QString column(int ad, const QString &name) const;
    QStringList entries() const;
    // Runs the loop on this thread: the first wait, one pass, and its wait.
    void runOnePass(const QDateTime &now);

    std::unique_ptr<TemplateDatabase> m_template;
    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_db;
    std::unique_ptr<StandInServer> m_server;
    std::unique_ptr<EbayKl_Ads> m_ads;
    std::unique_ptr<QSignalSpy> m_news;
    QList<QPair<EbayKl_Ads::Wait, int>> m_waits;
    QString m_marktDe; // the MarktDe web-service path, method names follow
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
    qApp->setProperty("avapiurl", m_server->url(QStringLiteral("/relay")));
    qApp->setProperty("ebayklapiurl", m_server->url(QString()));
    qApp->setProperty("ebayklweburl", m_server->url(QStringLiteral("/web")));
    qApp->setProperty("mysqlsyncworkstation", QVariant());
    qApp->setProperty("datatransfer", QVariant());
    qApp->setProperty("AppDown", 0);
    static int round = 0;
    // A time service address of its own per test, so no stamp is carried over.
    const QString timeBase = QStringLiteral("/maker%1").arg(++round);
    qApp->setProperty("timeserviceurl", m_server->url(timeBase));
    m_server->on("GET", timeBase + QStringLiteral("/adverdo_v2/v2_gettime.php"), StandInReply::text("1700000000"));
    qApp->setProperty("marktdeapiurl", m_server->url(QStringLiteral("/m")));
    m_marktDe = QStringLiteral("/m/webservice/rest/v3/json/");
    qApp->setProperty("quokaapiurl", m_server->url(QStringLiteral("/api")));
    qApp->setProperty("willhabenurl", m_server->url(QStringLiteral("/wh")));
    QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    settings.setValue(QStringLiteral("marktde/partnerSecret"), QStringLiteral("MarktSecret45"));
    settings.setValue(QStringLiteral("quoka/apiUserId"), QStringLiteral("adv7q2k9m4x"));
    m_db = std::make_unique<Dbfunc>(QString());
    m_ads = std::make_unique<EbayKl_Ads>();
    m_ads->openDatabase();
    m_news = std::make_unique<QSignalSpy>(m_ads.get(), &EbayKl_Ads::sendaddNewsItem);
}

void TestRefresh::cleanup()
{
    EbayKl_Ads::setWaitFunction(nullptr);
    EbayKl_Ads::setClock(nullptr);
    m_waits.clear();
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
    return m_db->selectOne(QStringLiteral("SELECT %1 FROM items WHERE id=?").arg(name), {ad});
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
    m_db->setOption(QStringLiteral("ExtendAds"), QStringLiteral("0"));
    m_server->clearRequests();
    m_waits.clear();
    runOnePass(QDateTime::currentDateTime());
    QCOMPARE(m_server->requestsTo("/relay/ad_extend.php").size(), 0);
    QCOMPARE(column(due, "canextend"), QString("1"));
}

void TestRefresh::viewerRelaysInsteadOfRounds()
{
    addAccount();
    m_db->insertSql(QStringLiteral("INSERT INTO itemshistory (price,pricetype,indate,textinfo,title,platform,infotype,"
                                   "itemid) VALUES (0,0,'2026-12-14 10:00:00','alt','A','','info','0')"));
    qApp->setProperty("mysqlsyncworkstation", false);
    QSignalSpy sync(m_ads.get(), &EbayKl_Ads::syncStatus);
    // An entry written once the worker has started is passed on.
    EbayKl_Ads::setWaitFunction([this](EbayKl_Ads::Wait kind, int seconds, bool &shutdown, bool &) {
        m_waits << qMakePair(kind, seconds);
        if (kind == EbayKl_Ads::Wait::First)
            m_db->insertSql(QStringLiteral("INSERT INTO itemshistory (price,pricetype,indate,textinfo,title,platform,"
                                           "infotype,itemid) VALUES (0,0,'2026-12-14 10:01:00','neu','B','','info','0')"));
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
    m_db->setOption(QStringLiteral("auto_sync"), autoSync);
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

void TestRefresh::readEbayAd_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected"); // folder|state|price|pricetype|postal code|pictures|thumbnail

    QTest::newRow("no status") << QByteArray(R"({"id":"1"})") << "-8|DELETED|0|0|||";
    QTest::newRow("delayed counts as active")
        << QByteArray(R"({"id":"1","ad-status":{"value":"DELAYED"}})") << "-9|ACTIVE|0|0|||";
    QTest::newRow("unknown status ends") << QByteArray(R"({"id":"1","ad-status":{"value":"BLOCKED"}})")
                                         << "-8|DELETED|0|0|||";
    QTest::newRow("free with an amount")
        << QByteArray(R"({"ad-status":{"value":"PAUSED"},"price":{"amount":{"value":5},"price-type":{"value":"FREE"}}})")
        << "-7|PAUSED|5|2|||";
    QTest::newRow("zip with location")
        << QByteArray(R"({"ad-address":{"zip-code":{"value":"10115"}},"locations":{"location":[{"id":"3331"}]}})")
        << "-8|DELETED|0|0|10115[3331]||";
    QTest::newRow("location without zip")
        << QByteArray(R"({"locations":{"location":[{"id":"3331"}]}})") << "-8|DELETED|0|0|||";
    QTest::newRow("first teaser, every XXL")
        << QByteArray(R"({"pictures":{"picture":[{"link":[{"rel":"teaser","href":"t1"},{"rel":"XXL","href":"a"}]},)"
                      R"({"x":1},{"link":[{"rel":"teaser","href":"t2"},{"rel":"XXL","href":"a"}]}]}})")
        << "-8|DELETED|0|0||a,a|t1";
}

void TestRefresh::readEbayAd()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    const EbayKl_Ads::EbayAd ad = EbayKl_Ads::readEbayAd(QJsonDocument::fromJson(json).object());
    const QString got = QStringList{QString::number(ad.folder), ad.state, QString::number(ad.price), ad.priceType,
                                    ad.postalCode, ad.pictures.join(','), ad.thumbnail}
                            .join('|');
    QCOMPARE(got, expected);
    // Without a start the ad runs from now for 60 days.
    QCOMPARE(ad.start.left(10), QDate::currentDate().toString("yyyy-MM-dd"));
    QCOMPARE(ad.end.left(10), QDate::currentDate().addDays(60).toString("yyyy-MM-dd"));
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
    m_db->insertSqlClean({{"adid", "101"}, {"adstatus", "ACTIVE"}, {"platform", "eBay Kleinanzeigen"}},
                         QStringLiteral("conversationsx"));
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
    QCOMPARE(m_db->selectOne("SELECT adstatus FROM conversationsx WHERE adid='101'"), QString("PAUSED"));
    // Vanished: marked deleted unless freshly posted; other accounts' ads stay.
    QCOMPARE(column(gone, "state"), QString("DELETED"));
    QCOMPARE(column(fresh, "state"), QString("ACTIVE_3"));
    QCOMPARE(column(otherAccount, "state"), QString("ACTIVE"));
    // Imported with its pictures: file positions count every entry, columns only usable ones.
    const QString newId = m_db->selectOne("SELECT id FROM items WHERE itemid='200'");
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
    QCOMPARE(m_db->selectCount("SELECT id FROM items_images WHERE itemid=?", {imported}), 3);
    QCOMPARE(m_db->selectCount("SELECT id FROM items_work WHERE itemid='200'"), 1);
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
    QCOMPARE(m_db->selectCount("SELECT id FROM items WHERE itemid='200'"), 1);
}

void TestRefresh::ebayFailedReadChangesNothing_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("accountFlag");

    QTest::newRow("unknown user") << QByteArray("Unknown user") << 200 << true;
    QTest::newRow("server error") << QByteArray() << 500 << false;
    QTest::newRow("not json") << QByteArray("<html>kaputt</html>") << 200 << false;
    QTest::newRow("json but no page") << QByteArray(R"([{"id":"1"}])") << 200 << false;
    QTest::newRow("error object") << QByteArray(R"({"error":"Wartung"})") << 200 << false;
}

void TestRefresh::ebayFailedReadChangesNothing()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(bool, accountFlag);
    const int account = addAccount({{"accountname", " "}});
    const int known = addAd({{"itemid", "100"}, {"account", account}});
    // The first page is fine; the second one fails, so nothing is known about the rest.
    m_server->enqueue("*", "/relay/ads.php", StandInReply::json(ebayPage({}, 5, 1)));
    m_server->on("*", "/relay/ads.php", StandInReply::text(body, status));
    QSignalSpy accountStatus(m_ads.get(), &EbayKl_Ads::SendAccountStatus);
    const int itemsBefore = m_db->selectCount("SELECT id FROM items");

    m_ads->RefreshAds(m_ads->database());

    QCOMPARE(column(known, "state"), QString("ACTIVE"));
    QCOMPARE(m_db->selectCount("SELECT id FROM items"), itemsBefore);
    QCOMPARE(m_server->requestsTo("/relay/ads.php").size(), 2);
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

    const int id = m_db->selectOne("SELECT id FROM items WHERE itemid='../../77'").toInt();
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
    m_db->insertSqlClean({{"adid", "11"}, {"viewcount", 0}, {"watchcount", 0}}, QStringLiteral("conversationsx"));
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
    QCOMPARE(m_db->selectCount("SELECT id FROM items_stats"), 2);
    QCOMPARE(m_db->selectOne("SELECT viewcount FROM conversationsx WHERE adid='11'"), QString("8"));
    QCOMPARE(entries(), (QStringList{"visitors:Die Anzeige hat 3 neue(n) Besucher auf eBay Kleinanzeigen",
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
    QCOMPARE(m_db->selectCount("SELECT id FROM items_stats"), 2);
    QCOMPARE(m_news->count(), 0);
    QCOMPARE(notes.count(), 1);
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
    m_db->insertSqlClean({{"adid", "M1"}, {"price", "1"}}, QStringLiteral("conversationsx"));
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

    QCOMPARE(m_db->selectOne("SELECT token FROM accounts WHERE id=?", {account}), QString(R"({"result":{"userId":7}})"));
    // Both copies follow the listing; the advert is extended once.
    for (int copy : {listed, listedCopy}) {
        QCOMPARE(column(copy, "marktdestate"), QString("ACTIVE"));
        QCOMPARE(column(copy, "marktdeviewcount"), QString("8"));
        QCOMPARE(column(copy, "marktdeenddate"),
                 QDateTime::fromSecsSinceEpoch(1767225600).toString("yyyy-MM-dd HH:mm:ss"));
    }
    QCOMPARE(m_server->requestsTo(m_marktDe + "changeMyAdverts").size(), 1);
    QCOMPARE(m_db->selectOne("SELECT price FROM conversationsx WHERE adid='M1'"), QString("12.5"));
    QCOMPARE(column(queued, "marktdestate"), QString("PAUSED"));
    QCOMPARE(column(gone, "marktdestate"), QString("DELETED"));
    QCOMPARE(column(fresh, "marktdestate"), QString("ACTIVE_2"));
    // The new advert: read in full, pictures by their positions, in the folder of its status.
    const int imported = m_db->selectOne("SELECT id FROM items WHERE marktdeid='N1'").toInt();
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

    QTest::newRow("fault message") << QByteArray(R"({"fault":{"message":"Wartung"}})") << 200;
    QTest::newRow("not json") << QByteArray("<html/>") << 200;
    QTest::newRow("server error") << QByteArray() << 503;
}

void TestRefresh::marktDeFailedListingChangesNothing()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    const int account = addAccount({{"platform", "markt.de"}});
    const int known = addAd({{"marktdeid", "M1"}, {"account_marktde", account}, {"marktdestate", "ACTIVE"},
                             {"marktde_active", 1}});
    m_server->on("POST", m_marktDe + "validateLogin", StandInReply::json(R"({"result":{"userId":7}})"));
    m_server->on("POST", m_marktDe + "getMyAdverts", StandInReply::text(body, status));
    const int itemsBefore = m_db->selectCount("SELECT id FROM items");

    m_ads->RefreshAdsMarktDe(m_ads->database());

    QCOMPARE(m_server->requestsTo(m_marktDe + "getMyAdverts").size(), 1);
    QCOMPARE(column(known, "marktdestate"), QString("ACTIVE"));
    QCOMPARE(m_db->selectCount("SELECT id FROM items"), itemsBefore);
}

void TestRefresh::endlessListingsEnd_data()
{
    QTest::addColumn<QString>("market");
    QTest::addColumn<QString>("pages"); // "same", "retitled" (the same ad, each time with another title), "empty"
    QTest::addColumn<int>("requests");
    // The same page for every page number: read once, then the repeat ends the walk.
    for (const char *market : {"eBay Kleinanzeigen", "markt.de", "willhaben", "Shpock", "Quoka"}) {
        QTest::addRow("%s: the same page forever", market) << market << "same" << 2;
        QTest::addRow("%s: the same ad with another title forever", market) << market << "retitled" << 2;
    }
    QTest::newRow("eBay Kleinanzeigen: empty pages forever") << "eBay Kleinanzeigen" << "empty" << 2;
    QTest::newRow("markt.de: a million results, an empty page") << "markt.de" << "empty" << 1;
}

namespace {
const QString kQuokaSession = QStringLiteral(
    R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK"},"AuthenticateResult":{"cusno":"C-77","elmid":12,"securitykey":"sk"}}})");
} // namespace

// A listing that never ends stops after a few requests and, being incomplete, marks nothing
// as gone; an entry and the step's last status name the pages read.
void TestRefresh::endlessListingsEnd()
{
    QFETCH(QString, market);
    QFETCH(QString, pages);
    QFETCH(int, requests);
    const bool empty = pages == QLatin1String("empty");
    const bool retitled = pages == QLatin1String("retitled");
    const auto title = [retitled](const QString &base, int number) {
        return retitled ? QStringLiteral("%1 %2").arg(base).arg(number) : base;
    };
    // Counts the list requests: beyond what the test allows, a walk that does not end on its own
    // gets empty pages.
    QAtomicInt listed;
    // The ad stored for the account that the listing never names, and its state column.
    int known = 0;
    QString state;
    QString stateBefore = QStringLiteral("ACTIVE");
    if (market == QLatin1String("markt.de")) {
        const int account = addAccount({{"platform", "markt.de"}, {"token", ""}});
        known = addAd({{"marktdeid", "M9"}, {"account_marktde", account}, {"marktdestate", "PAUSED"},
                       {"marktde_active", 1}, {"ebay_active", 0}, {"state", ""}});
        state = QStringLiteral("marktdestate");
        stateBefore = QStringLiteral("PAUSED");
        const QString path = m_marktDe + "getMyAdverts";
        m_server->on("POST", m_marktDe + "validateLogin", StandInReply::json(R"({"result":{"userId":7}})"));
        m_server->setFallback([&listed, empty, title, path](const RecordedRequest &request) {
            if (request.path != path)
                return StandInReply::text("", 404);
            const int number = ++listed;
            QJsonArray adverts;
            if (!empty && number <= 40)
                adverts << QJsonObject{{"advertId", "M1"}, {"status", "ACTIVE"}, {"subject", title("Rad", number)}};
            return StandInReply::json(QJsonDocument(QJsonObject{{"result", QJsonObject{{"totalResultsCount", 1000000},
                                                                                        {"myAdverts", adverts}}}})
                                          .toJson());
        });
    } else if (market == QLatin1String("eBay Kleinanzeigen")) {
        const int account = addAccount();
        known = addAd({{"itemid", "100"}, {"account", account}});
        state = QStringLiteral("state");
        // Every page names the next one.
        m_server->setFallback([&listed, empty, title](const RecordedRequest &request) {
            const int page = request.query.queryItemValue(QStringLiteral("page")).toInt();
            const int number = ++listed;
            const QList<QJsonObject> ads = empty || number > 40
                ? QList<QJsonObject>()
                : QList<QJsonObject>{ebayAd("200", title("Immer", number), "ACTIVE", 1)};
            return StandInReply::json(ebayPage(ads, 1000000, page + 1));
        });
    } else if (market == QLatin1String("Quoka")) {
        const int account = addAccount({{"platform", "Quoka"}, {"token", kQuokaSession}});
        known = addAd({{"quokaid", "300"}, {"account_quoka", account}, {"quokastate", "ACTIVE"}, {"quoka_active", 1},
                       {"ebay_active", 0}, {"state", ""}});
        state = QStringLiteral("quokastate");
        m_server->setFallback([&listed, title](const RecordedRequest &request) {
            if (request.path != QLatin1String("/api/CustCenterGetAdList"))
                return StandInReply::text("", 404);
            const int number = ++listed;
            QJsonArray ads;
            if (number <= 40)
                ads << QJsonObject{{"adnumber", "100"}, {"headline", title("Rad", number)}, {"classtype", "OF"}};
            return StandInReply::json(QJsonDocument(QJsonObject{{"ServiceResult",
                                                                 QJsonObject{{"AdResultSet",
                                                                              QJsonObject{{"pagecount", 1000000},
                                                                                          {"AdResult", ads}}}}}})
                                          .toJson());
        });
    } else {
        // willhaben and Shpock keep their copies in platform rows.
        const bool willhaben = market == QLatin1String("willhaben");
        const int account = addAccount({{"platform", willhaben ? "willhaben.at" : "shpock"}, {"token", ""},
                                        {"iscompany", 0}});
        known = addAd({{"ebay_active", 0}, {"state", ""}});
        m_db->insertSqlClean({{"ip_parentid", known}, {"ip_platformtype", willhaben ? "willhaben.at" : "shpock"},
                              {"ip_account", account}, {"ip_itemid", "X9"}, {"ip_state", "ACTIVE"}, {"ip_active", 1}},
                             QStringLiteral("ip_items_platforms"));
        const int read = addAd({{"ebay_active", 0}, {"state", ""}, {"title", "Gelesen"}});
        m_db->insertSqlClean({{"ip_parentid", read}, {"ip_platformtype", willhaben ? "willhaben.at" : "shpock"},
                              {"ip_account", account}, {"ip_itemid", "X1"}, {"ip_state", "ACTIVE"}, {"ip_active", 1}},
                             QStringLiteral("ip_items_platforms"));
        m_server->on("GET", "/wh/webapi/iad/user/me", StandInReply::json(R"({"uuid":"u-1"})"));
        qApp->setProperty("shpockapiurl", m_server->url(QStringLiteral("/shp")));
        qApp->setProperty("shpock_WatchList", R"({"query":"WatchList","variables":{"offset":$OFFSET$,"limit":$LIMIT$}})");
        qApp->setProperty("shpock_ItemPage", R"({"query":"ItemPage","variables":{"id":"$ADID$"}})");
        m_server->setFallback([&listed, title, willhaben](const RecordedRequest &request) {
            const bool list = willhaben
                ? request.path.endsWith("showpagedadsfromuser")
                : QJsonDocument::fromJson(request.body).object().value("query").toString() == QLatin1String("WatchList");
            if (!list)
                return StandInReply::text("", 404);
            const int number = ++listed;
            if (willhaben) {
                QJsonArray ads;
                if (number <= 40)
                    ads << QJsonObject{{"id", "X1"},
                                       {"advertStatus", QJsonObject{{"statusId", 50}}},
                                       {"description", title("Tisch", number)}};
                const QJsonObject page{{"totalNumberOfAdvertDetails", 1000000},
                                       {"verticalList", QJsonArray{QJsonObject{{"advertDetails", ads}}}}};
                return StandInReply::json(QJsonDocument(page).toJson(QJsonDocument::Compact));
            }
            QJsonArray items;
            if (number <= 40)
                items << QJsonObject{{"id", "X1"}, {"title", title("Lampe", number)}, {"currency", "EUR"}, {"price", 5}};
            return StandInReply::json(QJsonDocument(QJsonObject{{"data", QJsonObject{{"watchList",
                                                                                      QJsonObject{{"total", 1000000},
                                                                                                  {"items", items}}}}}})
                                          .toJson(QJsonDocument::Compact));
        });
    }
    QSignalSpy status(m_ads.get(), &EbayKl_Ads::getStatus);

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

    QCOMPARE(int(listed), requests);
    if (state.isEmpty())
        QCOMPARE(m_db->selectOne("SELECT ip_state FROM ip_items_platforms WHERE ip_parentid=?", {known}), stateBefore);
    else
        QCOMPARE(column(known, state), stateBefore);
    const QString told = QStringLiteral("Die Liste von %1 wurde nach %2 Seiten abgebrochen: die Antwort wiederholt "
                                        "sich oder endet nicht.")
                             .arg(market)
                             .arg(requests);
    QCOMPARE(entries().filter(QStringLiteral("xfail:")), QStringList{QStringLiteral("xfail:") + told});
    QVERIFY(!status.isEmpty());
    QCOMPARE(status.last().first().toString(), told);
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
    // The paused new ad: big pictures by position, the failed one left out, the small first one as thumbnail.
    const int imported = m_db->selectOne("SELECT id FROM items WHERE quokaid='200'").toInt();
    QVERIFY(imported > 0);
    QCOMPARE(column(imported, "folder"), QString("-7"));
    QCOMPARE(column(imported, "quokastate"), QString("PAUSED"));
    QCOMPARE(column(imported, "adtype"), QString("1"));
    QCOMPARE(column(imported, "postalcode"), QString("10115[9]"));
    QCOMPARE(column(imported, "image"), QString("200_0.jpg"));
    QCOMPARE(column(imported, "image2"), QString(""));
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

    QTest::newRow("no session") << QString() << QByteArray() << 200;
    QTest::newRow("not json") << kQuokaSession << QByteArray("<html/>") << 200;
    QTest::newRow("server error") << kQuokaSession << QByteArray(R"({"ServiceResult":{}})") << 500;
}

void TestRefresh::quokaFailedListingChangesNothing()
{
    QFETCH(QString, session);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    const int account = addAccount({{"platform", "Quoka"}, {"token", session}});
    const int known = addAd({{"quokaid", "100"}, {"account_quoka", account}, {"quokastate", "ACTIVE"}});
    m_server->on("GET", "/api/CustCenterGetAdList", StandInReply::text(body, status));
    const int itemsBefore = m_db->selectCount("SELECT id FROM items");

    m_ads->RefreshAdsQuoka(m_ads->database());

    QCOMPARE(column(known, "quokastate"), QString("ACTIVE"));
    QCOMPARE(m_db->selectCount("SELECT id FROM items"), itemsBefore);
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
        m_db->insertSqlClean({{"ip_parentid", ad}, {"ip_platformtype", "willhaben.at"}, {"ip_account", account},
                              {"ip_itemid", id}, {"ip_state", state}, {"ip_active", 1}, {"ip_viewcount", 3}},
                             QStringLiteral("ip_items_platforms"));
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
        return m_db->selectOne(QStringLiteral("SELECT %1 FROM ip_items_platforms WHERE ip_parentid=?").arg(name), {ad});
    };
    QCOMPARE(m_db->selectOne("SELECT token FROM accounts WHERE id=?", {account}), QString("u-1"));
    QCOMPARE(column(listed, "price").toDouble(), 99.0);
    QCOMPARE(platformColumn(listed, "ip_state"), QString("PAUSED"));
    QCOMPARE(platformColumn(listed, "ip_viewcount"), QString("7"));
    QCOMPARE(column(alsoOnEbay, "price").toDouble(), 50.0);
    QCOMPARE(platformColumn(gone, "ip_state"), QString("DELETED"));
    QCOMPARE(platformColumn(fresh, "ip_state"), QString("ACTIVE_3"));
    const int imported = m_db->selectOne("SELECT ip_parentid FROM ip_items_platforms WHERE ip_itemid='W9'").toInt();
    QVERIFY(imported > 0);
    QCOMPARE(column(imported, "folder"), QString("-9"));
    QCOMPARE(column(imported, "pricetype"), QString("2"));
    QCOMPARE(column(imported, "currency"), QString("EUR"));
    QCOMPARE(column(imported, "image"), QString("W90_.jpg"));
    QCOMPARE(column(imported, "image2"), QString("W92_.jpg"));
    QCOMPARE(platformColumn(imported, "ip_viewcount"), QString("4"));
    QCOMPARE(platformColumn(imported, "ip_catid"), QString("12"));
    QCOMPARE(entries(), (QStringList{"refreshad:Geänderter Preis von willhaben wurde übernommen",
                                     "visitors:Die Anzeige hat 4 neue(n) Besucher auf willhaben",
                                     "newad:Die Anzeige wurde neu eingelesen"}));
}

void TestRefresh::willhabenFailedListingChangesNothing_data()
{
    QTest::addColumn<int>("sessionStatus");
    QTest::addColumn<QByteArray>("list");

    QTest::newRow("session gone") << 404 << QByteArray(R"({"totalNumberOfAdvertDetails":0,"verticalList":[]})");
    QTest::newRow("list unreadable") << 200 << QByteArray("<html>Wartung</html>");
}

void TestRefresh::willhabenFailedListingChangesNothing()
{
    QFETCH(int, sessionStatus);
    QFETCH(QByteArray, list);
    const int account = addAccount({{"platform", "willhaben.at"}, {"token", ""}});
    const int ad = addAd({{"ebay_active", 0}, {"state", ""}});
    m_db->insertSqlClean({{"ip_parentid", ad}, {"ip_platformtype", "willhaben.at"}, {"ip_account", account},
                          {"ip_itemid", "W1"}, {"ip_state", "ACTIVE"}, {"ip_active", 1}},
                         QStringLiteral("ip_items_platforms"));
    m_server->on("GET", "/wh/webapi/iad/user/me", StandInReply::json(R"({"uuid":"u-1"})", sessionStatus));
    m_server->setFallback([list](const RecordedRequest &request) {
        return request.path.endsWith("showpagedadsfromuser") ? StandInReply::json(list) : StandInReply::text("", 404);
    });

    m_ads->RefreshAdsWillhaben(m_ads->database());

    QCOMPARE(m_db->selectOne("SELECT ip_state FROM ip_items_platforms WHERE ip_parentid=?", {ad}), QString("ACTIVE"));
}

void TestRefresh::shpockImportActivateAndMark()
{
    const int account = addAccount({{"platform", "shpock"}, {"token", ""}, {"iscompany", 0}});
    qApp->setProperty("shpockapiurl", m_server->url(QStringLiteral("/shp")));
    qApp->setProperty("shpockimageurl", m_server->url(QStringLiteral("/img")));
    qApp->setProperty("currentDataPath", m_dir->dataPath());
    qApp->setProperty("shpock_WatchList", R"({"query":"WatchList","variables":{"offset":$OFFSET$,"limit":$LIMIT$}})");
    qApp->setProperty("shpock_ItemPage", R"({"query":"ItemPage","variables":{"id":"$ADID$"}})");
    auto platformAd = [&](const QString &id, const QString &state, int folder) {
        const int ad = addAd({{"ebay_active", 0}, {"state", ""}, {"folder", folder}, {"currency", ""}});
        m_db->insertSqlClean({{"ip_parentid", ad}, {"ip_platformtype", "shpock"}, {"ip_account", account},
                              {"ip_itemid", id}, {"ip_state", state}, {"ip_active", 1}},
                             QStringLiteral("ip_items_platforms"));
        return ad;
    };
    const int listed = platformAd("S1", "PAUSED", -9);
    const int gone = platformAd("S2", "ACTIVE", -9);
    const int queued = platformAd("S4", "PAUSED", -2);
    QByteArray watchList = R"({"data":{"watchList":{"total":3,"items":[
        {"id":"S1","title":"Lampe","currency":"EUR","price":5},{"id":"S3","title":"Neu","currency":"EUR","price":0},
        {"id":"S4","title":"Wartet","currency":"EUR","price":9}]}}})";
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
        return m_db->selectOne(QStringLiteral("SELECT %1 FROM ip_items_platforms WHERE ip_parentid=?").arg(name), {ad});
    };
    QCOMPARE(platformColumn(listed, "ip_state"), QString("ACTIVE"));
    QCOMPARE(column(listed, "currency"), QString("EUR"));
    QCOMPARE(platformColumn(gone, "ip_state"), QString("DELETED"));
    QCOMPARE(platformColumn(queued, "ip_state"), QString("PAUSED"));
    const int imported = m_db->selectOne("SELECT ip_parentid FROM ip_items_platforms WHERE ip_itemid='S3'").toInt();
    QVERIFY(imported > 0);
    QCOMPARE(column(imported, "pricetype"), QString("2"));
    QCOMPARE(column(imported, "image"), QString("S30_.jpg"));
    QCOMPARE(platformColumn(imported, "ip_watchcount"), QString("7"));
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000);
    QCOMPARE(platformColumn(imported, "ip_enddate"), start.addDays(30).toString("yyyy-MM-dd HH:mm:ss"));
    QCOMPARE(entries(), QStringList{"newad:Die Anzeige wurde neu eingelesen"});

    // An unreadable listing marks nothing deleted.
    m_db->executeSQL("UPDATE ip_items_platforms SET ip_state='ACTIVE'");
    watchList = R"({"errors":[{"message":"x"}]})";
    m_ads->RefreshAdsShpock(m_ads->database());
    QCOMPARE(m_db->selectCount("SELECT ip_id FROM ip_items_platforms WHERE ip_state='DELETED'"), 0);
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
    m_ads->setLastNewsId(m_ads->database()->selectOne("SELECT MAX(id) FROM itemshistory").toInt());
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
    QCOMPARE(m_db->selectCount("SELECT newsid FROM clienttoserver"), 0);
}

void TestRefresh::unfitPicturesTakeNoPlace_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("ad");       // how the imported ad is found
    QTest::addColumn<QStringList>("files"); // the ad picture folder afterwards
    QTest::addColumn<QString>("thumbnail");

    QTest::newRow("eBay Kleinanzeigen, new ad")
        << "eBay Kleinanzeigen" << "itemid='500'" << QStringList{"5001_.jpg", "5005_.png"} << "";
    QTest::newRow("eBay Kleinanzeigen, known ad") << "eBay Kleinanzeigen" << "itemid='600'"
                                                  << QStringList{"6001_.jpg", "6005_.png"} << "";
    QTest::newRow("markt.de, new ad") << "markt.de" << "marktdeid='N5'" << QStringList{"N51_.jpg", "N55_.png"} << "";
    QTest::newRow("Quoka, new ad") << "Quoka" << "quokaid='300'"
                                   << QStringList{"300_1.jpg", "300_1_thumb.jpg", "300_5.png"} << "300_1_thumb.jpg";
    QTest::newRow("willhaben, new ad") << "willhaben" << "id=(SELECT ip_parentid FROM ip_items_platforms WHERE "
                                                         "ip_itemid='W5')"
                                       << QStringList{"W51_.jpg", "W55_.png"} << "";
    QTest::newRow("Shpock, new ad") << "Shpock" << "id=(SELECT ip_parentid FROM ip_items_platforms WHERE ip_itemid='S5')"
                                    << QStringList{"S51_.jpg", "S55_.png"} << "";
}

// An ad read back from a marketplace whose pictures are a decompression bomb, a JPEG cut in
// half, an HTML page and a GIF claiming a huge screen beside two real pictures keeps only the
// real ones, in their order, without gaps, each named by its real format; nothing of the others
// reaches the disk, and the step tells the seller once, in German, what it refused and why.
void TestRefresh::unfitPicturesTakeNoPlace()
{
    QFETCH(QString, road);
    QFETCH(QString, ad);
    QFETCH(QStringList, files);
    QFETCH(QString, thumbnail);
    QStringList urls;
    for (const CraftedPictures::Served &picture : CraftedPictures::unfitAmongFit()) {
        m_server->on("GET", "/pics/" + picture.name, StandInReply::text(picture.bytes));
        urls << m_server->url("/pics/" + picture.name);
    }
    const auto run = [&] {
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
    };

    if (road == QLatin1String("eBay Kleinanzeigen")) {
        const int account = addAccount();
        if (ad.contains("600"))
            addAd({{"itemid", "600"}, {"account", account}, {"title", "Lampe"}, {"price", 5}, {"category", "Fahrräder"},
                   {"categoryid", "161"}, {"starttime", "2026-12-01 10:00:00"}});
        m_server->on("*", "/relay/ads.php",
                     StandInReply::json(ebayPage({ebayAd(ad.contains("600") ? "600" : "500", "Lampe", "ACTIVE", 5, urls)}, 1)));
    } else if (road == QLatin1String("markt.de")) {
        addAccount({{"platform", "markt.de"}, {"token", ""}});
        m_server->on("POST", m_marktDe + "validateLogin", StandInReply::json(R"({"result":{"userId":7}})"));
        const QJsonArray adverts{QJsonObject{{"advertId", "N5"}, {"subject", "Lampe"}, {"status", "ACTIVE"}}};
        m_server->on("POST", m_marktDe + "getMyAdverts",
                     StandInReply::json(QJsonDocument(QJsonObject{{"result", QJsonObject{{"totalResultsCount", 1},
                                                                                         {"myAdverts", adverts}}}})
                                            .toJson()));
        QJsonArray images;
        for (const QString &url : urls)
            images << QJsonObject{{"formats", QJsonObject{{"LARGE", QJsonObject{{"url", url}}},
                                                          {"THUMBNAIL", QJsonObject{{"url", url}}}}}};
        m_server->on("POST", m_marktDe + "getAdvert",
                     StandInReply::json(QJsonDocument(QJsonObject{{"result", QJsonObject{{"myAdvert",
                                                                                         QJsonObject{{"images", images}}}}}})
                                            .toJson()));
    } else if (road == QLatin1String("Quoka")) {
        addAccount({{"platform", "Quoka"}, {"token", kQuokaSession}});
        QJsonArray images;
        for (const QString &url : urls)
            images << QJsonObject{{"url", url}};
        const QJsonObject listed{{"adnumber", "300"}, {"adpassword", "pw"}, {"headline", "Lampe"}, {"classtype", "OF"},
                                 {"timestamp", QDateTime::currentDateTime().toString("yyyy-MM-dd'T'HH:mm:ss")},
                                 {"AdImage", images}};
        m_server->on("GET", "/api/CustCenterGetAdList",
                     StandInReply::json(R"({"ServiceResult":{"AdResultSet":{"pagecount":1,"AdResult":[]}}})"));
        m_server->enqueue("GET", "/api/CustCenterGetAdList",
                          StandInReply::json(QJsonDocument(QJsonObject{
                                                 {"ServiceResult", QJsonObject{{"AdResultSet",
                                                                                QJsonObject{{"pagecount", 1},
                                                                                            {"AdResult", QJsonArray{listed}}}}}}})
                                                 .toJson()));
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
        m_server->setFallback([](const RecordedRequest &request) {
            if (request.path.endsWith("showpagedadsfromuser"))
                return willhabenList({willhabenAd("W5", 50, 4, 10)});
            return StandInReply::text("", 404);
        });
    } else {
        addAccount({{"platform", "shpock"}, {"token", ""}, {"iscompany", 0}});
        qApp->setProperty("shpockapiurl", m_server->url(QStringLiteral("/shp")));
        qApp->setProperty("shpockimageurl", m_server->url(QStringLiteral("/pics")));
        qApp->setProperty("currentDataPath", m_dir->dataPath());
        qApp->setProperty("shpock_WatchList", R"({"query":"WatchList","variables":{"offset":$OFFSET$,"limit":$LIMIT$}})");
        qApp->setProperty("shpock_ItemPage", R"({"query":"ItemPage","variables":{"id":"$ADID$"}})");
        QJsonArray media;
        QHash<QString, QByteArray> served;
        for (const CraftedPictures::Served &picture : CraftedPictures::unfitAmongFit()) {
            media << QJsonObject{{"id", picture.name}};
            served.insert("/pics/w-i-mgi/" + picture.name, picture.bytes);
        }
        const QByteArray item = QJsonDocument(QJsonObject{
            {"data", QJsonObject{{"item", QJsonObject{{"result", QJsonObject{{"description", "voll"}, {"media", media},
                                                                           {"category", QJsonArray{"c"}},
                                                                           {"startDate", 1700000000000.0}}}}}}}})
                                    .toJson();
        m_server->setFallback([served, item](const RecordedRequest &request) {
            if (served.contains(request.path))
                return StandInReply::text(served.value(request.path));
            const QString query = QJsonDocument::fromJson(request.body).object().value("query").toString();
            if (query == QLatin1String("ItemPage"))
                return StandInReply::json(item);
            if (query == QLatin1String("WatchList"))
                return StandInReply::json(R"({"data":{"watchList":{"total":1,"items":[)"
                                          R"({"id":"S5","title":"Lampe","currency":"EUR","price":5}]}}})");
            return StandInReply::text("", 404);
        });
    }
    const QString folder = m_ads->database()->getCurrentAdImageDir();

    run();

    const int id = m_db->selectOne("SELECT id FROM items WHERE " + ad).toInt();
    QVERIFY(id > 0);
    QCOMPARE(column(id, "image"), files.first());
    QCOMPARE(column(id, "image2"), files.last());
    QCOMPARE(column(id, "image3"), QString());
    QCOMPARE(column(id, "image_thumb"), thumbnail);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), files);
    QStringList warnings;
    for (const QList<QVariant> &signal : *m_news) {
        const NewsItem item = signal.first().value<NewsItem>();
        if (item.infotype == QLatin1String("warning"))
            warnings << item.title + QLatin1String(": ") + item.textinfo;
    }
    QCOMPARE(warnings, QStringList{road + QLatin1String(": ") + CraftedPictures::unfitAmongFitText()});

    // The next round fetches none of them again and tells nothing new.
    m_news->clear();
    m_server->clearRequests();
    run();
    for (const CraftedPictures::Served &picture : CraftedPictures::unfitAmongFit())
        QCOMPARE(m_server->requestsTo("/pics/" + picture.name).size(), 0);
    QCOMPARE(column(id, "image2"), files.last());
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), files);
    for (const QList<QVariant> &signal : *m_news)
        QVERIFY(signal.first().value<NewsItem>().infotype != QLatin1String("warning"));
}

QTEST_GUILESS_MAIN(TestRefresh)
#include "testrefresh.moc"
