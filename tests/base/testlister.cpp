// The listing worker against stand-in marketplaces: activity entries, posting on
// every marketplace (new, update, unchanged, failure, duplicate), the eBay
// Kleinanzeigen road, filing, queued actions, postal-code ids and the loop.
#include "adactions/outboxqueue.h"
#include "adlist/adlistquery.h"
#include "adlist/foldertotals.h"
#include "clienttestkit.h"
#include "mysqltestenv.h"
#include "common/statics.h"
#include "standinserver.h"
#include "storage/dbfunc.h"
#include "storage/lockwaits.h"
#include "storage/newsitem.h"
#include "storagetesthelpers.h"
#include "templatedatabase.h"
#include "testdatadir.h"
#include "unreadabletable.h"
#include "willhabenflow.h"
#include "app/workershutdown.h"
#include "workers/ebaykl_ads.h"
#include "workers/ebaykl_lister.h"
#include "workers/threadhelper.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <atomic>
#include <memory>

using namespace ClientTestKit;

namespace {
const QByteArray kQuokaSession =
    R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK"},"AuthenticateResult":{"cusno":"C-77","elmid":12,"securitykey":"sk 1"}}})";
const QByteArray kQuokaPosted =
    R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK"},"AdResultSet":{"Ad":{"adnumber":"555","password":"geheim"}}}})";

QString host()
{
    return Statics::GetComputerNameFromPC();
}
} // namespace

class TestLister : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void failureReport();
    void marketplaces_data();
    void marketplaces();
    void shpockAnswers_data();
    void shpockAnswers();
    void filing_data();
    void filing();
    void ebayRefusals_data();
    void ebayRefusals();
    void ebayLocation_data();
    void ebayLocation();
    void ebayListingLimit();
    void failedFilingKeepsTheMarketplaceNumber();
    void refusedAnswerKeepsTheAdHeld();
    void adMovedMeanwhileStaysWhereItWasMoved_data();
    void adMovedMeanwhileStaysWhereItWasMoved();
    void zipIds_data();
    void zipIds();
    void actions_data();
    void actions();
    void actionEdges();
    void endKeepsTheQueuedAction_data();
    void endKeepsTheQueuedAction();
    void endAfterOneMarketplaceKeepsTheRest();
    void round_data();
    void round();
    void postingAnswers_data();
    void postingAnswers();
    void offlinePassStopsAndKeepsTheOutbox_data();
    void offlinePassStopsAndKeepsTheOutbox();
    void endWhileTheListingWaitsLeavesItUnknown();
    void postingTakenDespiteItsLostAnswerIsLinked();
    void lostAnswerWhileTheFileIsHeld_data();
    void lostAnswerWhileTheFileIsHeld();
    void endCancelsTheRunningPosting_data();
    void endCancelsTheRunningPosting();
    void passEndsWithItsReport_data();
    void passEndsWithItsReport();
    void passReportTellsHeldApart_data();
    void passReportTellsHeldApart();
    void countersReadWholeOnceTheOutboxIsEmpty();
    void tempPictures();
    void threadWaitsWakesAndStops();
    void networkEditionTakesOnlyItsOwnOutbox();
    void twoListersPostAnAdOnce_data();
    void twoListersPostAnAdOnce();
    void queuedActionTakenElsewhereIsLeft_data();
    void queuedActionTakenElsewhereIsLeft();
    void stepWithTheFileHeldActsOnNoDefault_data();
    void stepWithTheFileHeldActsOnNoDefault();
    void unreadShortcutsPostNothing_data();
    void unreadShortcutsPostNothing();

private:
    // The fixture's database, worker and spies anew on a scratch database of the MariaDB test server.
    void useMariaDb(const QString &database);
    // On MariaDB, the fixture moved there; false when the test cannot go on (skipped or failed).
    bool useEdition(bool mariaDb, const QString &database);
    int addAccount(const QString &platform, const QVariantMap &extra = {});
    int addAd(const QVariantMap &values);
    // A full outbox: count ads with these columns, queued in one go.
    void queueAds(int count, const QVariantMap &values);
    // The columns of an eBay Kleinanzeigen ad with one picture, on an account of its own.
    QVariantMap ebayAdWithPicture();
    int addPlatformRow(int ad, const QString &type, int account, const QVariantMap &extra = {});
    QString column(int ad, const QString &name);
    QStringList entries() const;
    QString counters() const;
    // The ads each counter of the folder tree shows: "Aktiv" without its user folders, the outbox, the scheduled ads.
    QMap<int, int> shownCounts() const;
    // Runs the loop on this thread for one round after the first wait.
    void runOneRound();
    QList<QPair<EbayKl_Lister::Wait, int>> m_waits;
    int marktDeAd(const QVariantMap &values);
    void answerMarketplaces();
    void answerShpock();
    void answerWillhaben(bool refusePublishing);
    void refuseShpock(const QString &clientError);
    void checkPlatformRequests(const QString &market, const QString &kind);
    // The route an action on one marketplace takes, and the answer that grants it.
    struct ActionRoute
    {
        QByteArray method;
        QString path;
        StandInReply granted;
    };
    ActionRoute actionRoute(const QString &market, int code);
    // An ad online on the marketplace ("ebay", "marktde", "quoka") with the action queued.
    QVariantMap queuedOn(const QString &market, int code);
    // Runs the worker on its own thread until the request of the route arrives, then ends
    // the program as the shell does.
    void endWhileTheRequestRuns(const QString &path);
    int entriesOf(const QString &type);

    std::unique_ptr<TemplateDatabase> m_template;
    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_db;
    std::unique_ptr<StandInServer> m_server;
    std::unique_ptr<EbayKl_Lister> m_lister;
    std::unique_ptr<QSignalSpy> m_news;
    std::unique_ptr<QSignalSpy> m_errors;
    std::unique_ptr<QSignalSpy> m_counts;
};

void TestLister::initTestCase()
{
    qRegisterMetaType<NewsItem>();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
}

void TestLister::init()
{
    static int round = 0;
    m_dir = std::make_unique<TestDataDir>();
    QVERIFY(m_template->copyIntoDataFolder());
    m_server = std::make_unique<StandInServer>();
    QCoreApplication::instance()->setProperty("avapiurl", m_server->url(QStringLiteral("/relay")));
    QCoreApplication::instance()->setProperty("ebayklapiurl", m_server->url(QString()));
    QCoreApplication::instance()->setProperty("ebayklweburl", m_server->url(QStringLiteral("/web")));
    QCoreApplication::instance()->setProperty("marktdeapiurl", m_server->url(QStringLiteral("/m")));
    QCoreApplication::instance()->setProperty("quokaapiurl", m_server->url(QStringLiteral("/api")));
    QCoreApplication::instance()->setProperty("quokaweburl", m_server->url(QStringLiteral("/web")));
    QCoreApplication::instance()->setProperty("shpockapiurl", m_server->url(QStringLiteral("/shp")));
    QCoreApplication::instance()->setProperty("willhabenurl", m_server->url(QStringLiteral("/wh")));
    QCoreApplication::instance()->setProperty("mysqlsyncworkstation", QVariant());
    QCoreApplication::instance()->setProperty("AppDown", 0);
    // A time service address of its own per test, so no stamp is carried over.
    const QString timeBase = QStringLiteral("/maker%1").arg(++round);
    QCoreApplication::instance()->setProperty("timeserviceurl", m_server->url(timeBase));
    m_server->on("GET", timeBase + QStringLiteral("/adverdo_v2/v2_gettime.php"), StandInReply::text("1700000000"));
    QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    settings.setValue(QStringLiteral("marktde/partnerSecret"), QStringLiteral("MarktSecret45"));
    settings.setValue(QStringLiteral("quoka/apiUserId"), QStringLiteral("adv7q2k9m4x"));
    settings.setValue(QStringLiteral("quoka/categoryUserId"), QStringLiteral("cat4u7x2z"));
    m_db = std::make_unique<Dbfunc>(QString());
    m_lister = std::make_unique<EbayKl_Lister>();
    m_lister->openDatabase();
    m_news = std::make_unique<QSignalSpy>(m_lister.get(), &EbayKl_Lister::sendaddNewsItem);
    m_errors = std::make_unique<QSignalSpy>(m_lister.get(), &EbayKl_Lister::SendError);
    m_counts = std::make_unique<QSignalSpy>(m_lister.get(), &EbayKl_Lister::ChangeFolderCount);
}

void TestLister::cleanup()
{
    EbayKl_Lister::setWaitFunction(nullptr);
    QCoreApplication::instance()->setProperty("shpockdata", QVariant());
    m_waits.clear();
    m_news.reset();
    m_errors.reset();
    m_counts.reset();
    m_lister.reset();
    m_server.reset();
    m_db.reset();
    resetStorageState();
    m_dir.reset();
}

int TestLister::addAccount(const QString &platform, const QVariantMap &extra)
{
    QMap<QString, QVariant> values{{"accountname", platform},
                                   {"platform", platform},
                                   {"username", QStringLiteral("anna@example.de")},
                                   {"password", scrambled(QStringLiteral("geheim"))},
                                   {"active", 1},
                                   {"postalcode", QStringLiteral("10115")},
                                   {"myphone", QStringLiteral("030 123")}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        values[it.key()] = it.value();
    const int id = m_db->insertSqlClean(values, QStringLiteral("accounts"));
    return id;
}

int TestLister::addAd(const QVariantMap &values)
{
    QMap<QString, QVariant> row{{"title", QStringLiteral("Fahrrad")},
                                {"desc", QStringLiteral("Gut erhalten")},
                                {"price", 25},
                                {"folder", -2},
                                {"folderold", -9},
                                {"pcname", host()},
                                {"ebay_active", 0},
                                {"postalcode", QStringLiteral("10115 [3331]")}};
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        row[it.key()] = it.value();
    return m_db->insertSqlClean(row, QStringLiteral("items"));
}

void TestLister::queueAds(int count, const QVariantMap &values)
{
    const bool started = m_db->beginWork();
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        QVariantMap ad = values;
        ad.insert(QStringLiteral("title"), QStringLiteral("Rad %1").arg(i));
        ok = addAd(ad) > 0;
    }
    QVERIFY(m_db->endWork(started, ok));
}

QVariantMap TestLister::ebayAdWithPicture()
{
    QFile picture(m_db->getCurrentAdImageDir() + QStringLiteral("rad.png"));
    if (picture.open(QIODevice::WriteOnly))
        picture.write(encoded(QImage(40, 30, QImage::Format_RGB32), "PNG"));
    return {{"account", addAccount(QStringLiteral("eBay Kleinanzeigen"))},
            {"ebay_active", 1},
            {"categoryid", "161"},
            {"image", "rad.png"}};
}

int TestLister::addPlatformRow(int ad, const QString &type, int account, const QVariantMap &extra)
{
    QMap<QString, QVariant> row{{"ip_parentid", ad}, {"ip_platformtype", type}, {"ip_account", account},
                                {"ip_active", 1},    {"ip_catid", "77"}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        row[it.key()] = it.value();
    return m_db->insertSqlClean(row, QStringLiteral("ip_items_platforms"));
}

QString TestLister::column(int ad, const QString &name)
{
    return m_db->selectOne(QStringLiteral("SELECT %1 FROM items WHERE id=?").arg(name), {ad}).value();
}

// The entries sent so far, as type and text.
QStringList TestLister::entries() const
{
    QStringList result;
    for (const QList<QVariant> &signal : *m_news) {
        const NewsItem item = signal.first().value<NewsItem>();
        result << item.infotype + QLatin1Char(':') + item.textinfo;
    }
    return result;
}

// The folder counter changes sent so far, as folder:change.
QString TestLister::counters() const
{
    QStringList result;
    for (const QList<QVariant> &signal : *m_counts)
        result << QStringLiteral("%1:%2").arg(signal.at(0).toInt()).arg(signal.at(1).toInt());
    return result.join(QLatin1Char(' '));
}

QMap<int, int> TestLister::shownCounts() const
{
    return {{-9, m_db->selectCount(QStringLiteral("SELECT id FROM items WHERE folder=-9 AND folderactive=0")).value()},
            {-8, m_db->selectCount(QStringLiteral("SELECT id FROM items WHERE folder=-8")).value()},
            {-7, m_db->selectCount(QStringLiteral("SELECT id FROM items WHERE folder=-7")).value()},
            {-2, m_db->selectCount(QStringLiteral("SELECT id FROM items WHERE folder=-2")).value()},
            {-3, m_db->selectCount(QStringLiteral("SELECT id FROM items WHERE folder=-3")).value()}};
}

// An ad queued for MarktDe, on an account of its own.
int TestLister::marktDeAd(const QVariantMap &values)
{
    QVariantMap all{{"account_marktde", addAccount(QStringLiteral("markt.de"))},
                    {"marktde_active", 1},
                    {"marktdecatid", "1801000000"}};
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        all[it.key()] = it.value();
    return addAd(all);
}

void TestLister::answerMarketplaces()
{
    const QString marktDe = QStringLiteral("/m/webservice/rest/v3/json/");
    m_server->on("POST", marktDe + "createAdvert", StandInReply::json(R"({"fault":null,"result":{"advertId":"N1"}})"));
    m_server->on("POST", marktDe + "activateAdvert", StandInReply::json(R"({"result":{}})"));
    m_server->on("POST", marktDe + "editAdvert", StandInReply::json(R"({"result":{}})"));
    m_server->on("GET", "/api/GetAdNumber",
                 StandInReply::json(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK"},"AdInfoSet":{"adnumber":555}}})"));
    m_server->on("GET", "/api/GetCategory",
                 StandInReply::json(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK"},"Categories":[{"catpathno":"03_0100_07","adplaceid":77}]}})"));
    m_server->on("GET", "/web/services/qai/qac/get_city_info.php",
                 StandInReply::json(R"({"result_set":[{"display_text":"10115 Berlin","city_id":"1","zip_code_id":"2","suburb_id":"3"}]})"));
    m_server->on("POST", "/api/InsertAd", StandInReply::json(kQuokaPosted));
    m_server->on("POST", "/api/UpdateAd", StandInReply::json(kQuokaPosted));
    m_server->on("POST", "/relay/listad.php", StandInReply::json(R"({"ad":{"value":{"id":"E1"}}})"));
    m_server->on("GET", "/relay/peek.php", StandInReply::text("ok"));
}

// Shpock's GraphQL host: the account's place is searched, then the ad listed or edited.
void TestLister::answerShpock()
{
    QCoreApplication::instance()->setProperty("shpockdata", QStringLiteral(R"(<ListItemNEW>{"query":"ListItemNEW","variables":{"title":"$title$","price":$price$,"category":"$category$","location":"$location$"}}</ListItemNEW>)"
                                                   R"(<EditItemEDIT>{"query":"EditItemEDIT","variables":{"id":"$itemid$","title":"$title$"}}</EditItemEDIT>)"
                                                   R"(<AddItemImage>{"query":"AddItemImage"}</AddItemImage>)"));
    m_server->setFallback([](const RecordedRequest &request) {
        if (request.body.contains("LocationSearch"))
            return StandInReply::json(R"({"data":{"locationSearch":[{"displayName":"Wien","geocodeResult":"{\"lat\":\"48.2\"}"}]}})");
        if (request.body.contains("ListItemNEW"))
            return StandInReply::json(R"({"data":{"listItem":{"success":true,"id":"S1","errors":[]}}})");
        if (request.body.contains("EditItemEDIT"))
            return StandInReply::json(R"({"data":{"editItem":{"id":"X7"}}})");
        return StandInReply::json("{}", 404);
    });
}

// willhaben's web host: the private sign-in, the ad-input form and the edit form.
void TestLister::answerWillhaben(bool refusePublishing)
{
    m_server->on("GET", "/wh/webapi/iad/user/me", StandInReply::json(R"({"id": 5, "uuid": "u-42"})"));
    m_server->on("POST", "/wh/iad/adinput/bap/editText", StandInReply::redirect("/iad/adinput/edit?execution=u1s1"));
    m_server->on("GET", "/wh/iad/adinput/edit", WillhabenFlow::page("<form>"));
    m_server->on("POST", "/wh/iad/adinput/edit", StandInReply::redirect("/iad/myprofile/myadverts?saved=1"));
    m_server->on("GET", "/wh/iad/myprofile/myadverts", WillhabenFlow::page("<h1>Meine Anzeigen</h1>"));
    WillhabenFlow::Flow flow;
    if (refusePublishing)
        flow.publishLocation = "/iad/adinput/done?error=true";
    m_server->setFallback([flow](const RecordedRequest &request) { return flow.answer(request); });
}

// Shpock's GraphQL host answers every listing with the marketplace's error message.
void TestLister::refuseShpock(const QString &clientError)
{
    QCoreApplication::instance()->setProperty("shpockdata", QStringLiteral(R"(<ListItemNEW>{"query":"ListItemNEW"}</ListItemNEW>)"
                                                   R"(<AddItemImage>{"query":"AddItemImage"}</AddItemImage>)"));
    const QByteArray refusal = R"({"errors":[{"message":")" + clientError.toUtf8() + R"("}]})";
    m_server->setFallback([refusal](const RecordedRequest &request) {
        if (request.body.contains("LocationSearch"))
            return StandInReply::json(R"({"data":{"locationSearch":[{"displayName":"Wien","geocodeResult":"{}"}]}})");
        return StandInReply::json(refusal);
    });
}

// What the worker handed the Shpock and willhaben clients: the ad of the outbox row.
void TestLister::checkPlatformRequests(const QString &market, const QString &kind)
{
    if (market == QLatin1String("shpock")) {
        const QList<RecordedRequest> calls = m_server->requestsTo("/shp/graphql");
        QCOMPARE(calls.size(), 2);
        QVERIFY2(calls.first().body.contains(R"("search":"48.2, 16.37")"), calls.first().body.constData());
        const QByteArray listing = calls.last().body;
        QVERIFY2(listing.contains(kind == QLatin1String("new") ? R"("title":"Fahrrad","price":25,"category":"77")"
                                                               : R"("id":"X7","title":"Fahrrad")"),
                 listing.constData());
        return;
    }
    QCOMPARE(m_server->requestsTo("/wh/webapi/iad/user/me").size(), 1);
    const QString form = kind == QLatin1String("new") ? QStringLiteral("/wh/iad/adinput/bap") : QStringLiteral("/wh/iad/adinput/edit");
    QByteArray baseData;
    for (const RecordedRequest &request : m_server->requestsTo(form)) {
        if (request.body.startsWith("price="))
            baseData = request.body;
    }
    const ClientTestKit::Form fields = decodeForm(baseData);
    QCOMPARE(fieldValue(fields, "heading"), QString("Fahrrad"));
    QCOMPARE(fieldValue(fields, "price"), QString("25"));
    QCOMPARE(fieldValue(fields, "categoryTreeId"), QString("77"));
    if (kind == QLatin1String("update"))
        QCOMPARE(m_server->requestsTo("/wh/iad/adinput/bap/editText").first().body, QByteArray("adId=X7"));
}

// ---- activity entries ----

void TestLister::failureReport()
{
    const int ad = addAd({{"title", "Omas 'Rad'"}});
    m_lister->SetAndEmitFail(QStringLiteral("Konto 'weg'"), QString::number(ad), QStringLiteral("Omas 'Rad'"));
    QCOMPARE(column(ad, "lasterror"), QString("Konto 'weg'"));
    QCOMPARE(m_news->size(), 1);
    const NewsItem item = m_news->first().first().value<NewsItem>();
    QCOMPARE(item.infotype, QString("newaderror"));
    QCOMPARE(item.textinfo, QString("Konto 'weg'"));
    QCOMPARE(item.title, QString("Omas 'Rad'"));
    QCOMPARE(item.itemid, QString::number(ad));
    QCOMPARE(item.platform, QString());
    // The notification waits for the end of the pass; a single failed ad is told as its entry,
    // under the entry's title, so a feed showing notices lists it once.
    QCOMPARE(m_errors->size(), 0);
    m_lister->reportFailures();
    QCOMPARE(m_errors->size(), 1);
    QCOMPARE(m_errors->first().first().toString(), Statics::NotificationText("Omas 'Rad'", "Konto 'weg'"));
    m_lister->reportFailures();
    QCOMPARE(m_errors->size(), 1);

    // The progress entry carries the ad id in its platform field and no item id.
    m_lister->addFullNews(m_lister->database(), QStringLiteral("progress"), QStringLiteral("T"), QStringLiteral("läuft"),
                          QString::number(ad));
    const NewsItem progress = m_news->last().first().value<NewsItem>();
    QCOMPARE(progress.platform, QString::number(ad));
    QCOMPARE(progress.itemid, QString());
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM itemshistory")).value(), 2);
}

// ---- posting on every marketplace ----

void TestLister::marketplaces_data()
{
    QTest::addColumn<QString>("market");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("number");   // the marketplace number afterwards
    QTest::addColumn<QString>("state");    // its state afterwards
    QTest::addColumn<int>("folder");       // the ad's folder afterwards
    QTest::addColumn<QStringList>("sent"); // the activity entries
    QTest::addColumn<QString>("error");    // the ad's lasterror afterwards

    const QString dup = QStringLiteral("Die Anzeige ist bereits mit identischem Titel und Preis online");
    struct Market
    {
        const char *name;
        const char *label;
        const char *prefix;
        const char *newNumber;
        const char *newState;
        const char *failure;
    };
    const Market markets[] = {
        {"ebay", "eBay Kleinanzeigen", "eBay Kl: ", "E1", "ACTIVE", "Titel fehlt (7)"},
        {"marktde", "MarktDe", "MarktDe: ", "N1", "ACTIVE", "Fehler"},
        {"quoka", "Quoka", "Quoka: ", "555", "ACTIVE", "Titel fehlt (17)"},
        // Without its query definitions the Shpock client cannot list at all.
        {"shpock", "shpock", "shpock: ", "S1", "ACTIVE_3", "Die Inseratsinformationen konnten nicht geladen werden, versuche es später noch mal"},
        {"willhaben", "willhaben", "willhaben: ", "777", "ACTIVE_3", "Unbekannter Fehler beim Inserieren"}};
    for (const Market &m : markets) {
        const QString label = QString::fromUtf8(m.label);
        const QString name = QString::fromUtf8(m.name);
        QTest::addRow("%s new", m.name) << name << "new" << m.newNumber << m.newState << -9
                                        << QStringList{"newad:Die Anzeige wurde erfolgreich auf " + label + " inseriert"}
                                        << "";
        QTest::addRow("%s update", m.name) << name << "update" << "X7" << "ACTIVE" << -9
                                           << QStringList{"editad:Die Anzeige wurde erfolgreich auf " + label + " aktualisiert"}
                                           << "";
        QTest::addRow("%s unchanged", m.name) << name << "unchanged" << "X7" << "ACTIVE" << -9
                                              << QStringList{"editad:NO", "isokfolder:Keine Änderungen notwendig"} << "";
        QTest::addRow("%s failure", m.name) << name << "failure" << "" << "" << -2
                                            << QStringList{"newaderror:" + QString::fromUtf8(m.prefix) + QString::fromUtf8(m.failure)}
                                            << QString::fromUtf8(m.prefix) + QString::fromUtf8(m.failure);
        QTest::addRow("%s duplicate", m.name) << name << "duplicate" << "" << "" << -2
                                              << QStringList{"newaderror:" + QString::fromUtf8(m.prefix) + dup}
                                              << QString::fromUtf8(m.prefix) + dup;
    }
}

void TestLister::marketplaces()
{
    QFETCH(QString, market);
    QFETCH(QString, kind);
    QFETCH(QString, number);
    QFETCH(QString, state);
    QFETCH(int, folder);
    QFETCH(QStringList, sent);
    QFETCH(QString, error);

    answerMarketplaces();
    const bool platformRow = market == QLatin1String("shpock") || market == QLatin1String("willhaben");
    const QString platform = market == QLatin1String("ebay")      ? QStringLiteral("eBay Kleinanzeigen")
        : market == QLatin1String("marktde")                        ? QStringLiteral("markt.de")
        : market == QLatin1String("quoka")                          ? QStringLiteral("Quoka")
        : market == QLatin1String("shpock")                         ? QStringLiteral("shpock")
                                                                    : QStringLiteral("willhaben.at");
    const int account = addAccount(platform, {{"token", market == QLatin1String("quoka") ? QString::fromUtf8(kQuokaSession) : QString()},
                                              {"citylong", QStringLiteral("48.2, 16.37|Wien")}});
    const QString numberColumn = market == QLatin1String("ebay") ? QStringLiteral("itemid")
        : market == QLatin1String("marktde")                     ? QStringLiteral("marktdeid")
        : market == QLatin1String("quoka")                       ? QStringLiteral("quokaid")
                                                                 : QStringLiteral("ip_itemid");
    const QString stateColumn = market == QLatin1String("ebay") ? QStringLiteral("state")
        : market == QLatin1String("marktde")                    ? QStringLiteral("marktdestate")
        : market == QLatin1String("quoka")                      ? QStringLiteral("quokastate")
                                                                : QStringLiteral("ip_state");
    const QString changedColumn = market == QLatin1String("ebay") ? QStringLiteral("do_update_ebay")
        : market == QLatin1String("marktde")                      ? QStringLiteral("do_update_marktde")
        : market == QLatin1String("quoka")                        ? QStringLiteral("do_update_quoka")
                                                                  : QStringLiteral("ip_do_update");

    // The ad's own columns for this marketplace, and the marketplace's posting state.
    auto adFor = [&](const QVariantMap &posted, int adFolder) {
        QVariantMap values{{"folder", adFolder}};
        if (market == QLatin1String("ebay"))
            values.insert({{"account", account}, {"ebay_active", 1}, {"categoryid", "161"}});
        else if (market == QLatin1String("marktde"))
            values.insert({{"account_marktde", account}, {"marktde_active", 1}, {"marktdecatid", "1801000000"}});
        else if (market == QLatin1String("quoka"))
            values.insert({{"account_quoka", account}, {"quoka_active", 1}, {"quokacatid", "03_0100_07"}});
        if (!platformRow)
            values.insert(posted);
        const int ad = addAd(values);
        if (platformRow)
            addPlatformRow(ad, platform, account, posted);
        return ad;
    };
    QVariantMap posted;
    if (kind == QLatin1String("update") || kind == QLatin1String("unchanged"))
        posted = {{numberColumn, "X7"}, {stateColumn, "ACTIVE"}, {changedColumn, kind == QLatin1String("update") ? 1 : 0}};
    if (kind == QLatin1String("duplicate")) {
        QVariantMap online{{numberColumn, "X1"}, {stateColumn, "ACTIVE"}};
        adFor(online, -9);
    }
    if (kind == QLatin1String("failure")) {
        m_server->on("POST", "/relay/listad.php", StandInReply::text("<message>Titel fehlt</message><code>7</code>"));
        m_server->on("POST", "/m/webservice/rest/v3/json/createAdvert", StandInReply::json(R"({"fault":{"systemMessage":"x"}})"));
        m_server->on("POST", "/api/InsertAd",
                     StandInReply::json(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"ERR","ResultCode":17,"ResultMessage":"Titel fehlt"}}})"));
    }
    if (kind == QLatin1String("update"))
        m_server->on("POST", "/relay/listad.php", StandInReply::text("OK"));
    if (market == QLatin1String("shpock") && kind != QLatin1String("failure"))
        answerShpock();
    if (market == QLatin1String("willhaben"))
        answerWillhaben(kind == QLatin1String("failure"));
    const int ad = adFor(posted, -2);
    m_server->clearRequests();

    m_lister->doList(QString::number(ad));

    const QString ownNumber = platformRow
        ? m_db->selectOne(QStringLiteral("SELECT ip_itemid FROM ip_items_platforms WHERE ip_parentid=?"), {ad}).value()
        : column(ad, numberColumn);
    const QString ownState = platformRow
        ? m_db->selectOne(QStringLiteral("SELECT ip_state FROM ip_items_platforms WHERE ip_parentid=?"), {ad}).value()
        : column(ad, stateColumn);
    QCOMPARE(ownNumber, number);
    QCOMPARE(ownState, state);
    QCOMPARE(column(ad, "folder").toInt(), folder);
    if (error.isEmpty() || !error.contains(QLatin1String("Titel fehlt")))
        QCOMPARE(entries(), sent);
    else
        QVERIFY2(entries().size() == 1 && entries().first().startsWith(sent.first()), qPrintable(entries().join('|')));
    QVERIFY2(column(ad, "lasterror").startsWith(error), qPrintable(column(ad, "lasterror")));
    m_lister->reportFailures();
    QCOMPARE(m_errors->size(), error.isEmpty() ? 0 : 1);
    // A filed ad is free again; a failed one stays parked in the outbox.
    QCOMPARE(column(ad, "is_edit"), error.isEmpty() ? QString("0") : QString("1"));
    if (kind == QLatin1String("unchanged") || kind == QLatin1String("duplicate"))
        QCOMPARE(m_server->requestCount(), 0);
    // The maker hears of new listings only.
    QCOMPARE(m_server->requestsTo("/relay/peek.php").size(),
             kind == QLatin1String("new") && market != QLatin1String("ebay") ? 1 : 0);
    if (platformRow && (kind == QLatin1String("new") || kind == QLatin1String("update")))
        checkPlatformRequests(market, kind);
    if (kind == QLatin1String("new") || kind == QLatin1String("update")) {
        const QString work = m_db->selectOne(QStringLiteral("SELECT infotext FROM whatwedo WHERE dbid=?"), {ad}).value();
        QVERIFY2(work.contains(kind == QLatin1String("new") ? "inseriert (Anzeigennummer: " + number + ")"
                                                            : "aktualisiert (Anzeigennummer: X7)"),
                 qPrintable(work));
    }
}

void TestLister::shpockAnswers_data()
{
    QTest::addColumn<QString>("clientError");
    QTest::addColumn<QString>("lastError");
    QTest::addColumn<QString>("isEdit");
    QTest::newRow("captcha") << "recaptcha required"
                             << "WILLSENDWird demnächst inseriert/aktualisiert..." << "0";
    QTest::newRow("session expired") << "A Session Is expired"
                                     << "shpock: Login abgelaufen, Konto in den Einstellungen bearbeiten und speichern"
                                     << "1";
}

void TestLister::shpockAnswers()
{
    QFETCH(QString, clientError);
    QFETCH(QString, lastError);
    QFETCH(QString, isEdit);
    refuseShpock(clientError);
    answerMarketplaces();
    const int shpock = addAccount(QStringLiteral("shpock"), {{"citylong", QStringLiteral("48.2, 16.37|Wien")}});
    const int marktDe = addAccount(QStringLiteral("markt.de"));
    const int ad = addAd({{"account_marktde", marktDe}, {"marktde_active", 1}, {"marktdecatid", "1801000000"}});
    addPlatformRow(ad, QStringLiteral("shpock"), shpock);

    m_lister->doList(QString::number(ad));
    QCoreApplication::instance()->setProperty("shpockdata", QVariant());

    QCOMPARE(column(ad, "lasterror"), lastError);
    QCOMPARE(column(ad, "is_edit"), isEdit);
    QCOMPARE(column(ad, "folder"), QString("-2"));
    const bool captcha = isEdit == QLatin1String("0");
    QCOMPARE(entries().first(), captcha ? QString("newaderror:CAPTCHA! Ich warte 2 Minuten und inseriere dann...")
                                        : "newaderror:" + lastError);
    // A captcha ends the posting: MarktDe is not tried; an expired session does not.
    QCOMPARE(m_server->requestsTo("/m/webservice/rest/v3/json/createAdvert").size(), captcha ? 0 : 1);
}

// ---- filing ----

void TestLister::filing_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("folderActive");
    QTest::addColumn<QString>("kill");
    QTest::addColumn<QString>("externalId");
    QTest::addColumn<bool>("update");     // the MarktDe posting is already online
    QTest::addColumn<bool>("quokaFails"); // a Quoka posting fails beside it
    QTest::addColumn<int>("adFolder");    // where the ad is afterwards, 0: deleted
    QTest::addColumn<int>("copyFolder");  // where its online copy is, 0: none
    QTest::addColumn<QString>("counts");

    QTest::newRow("user folder keeps its template") << 5 << 0 << "0" << "" << false << false << 5 << -9 << "-2:-1 5:1 -9:1";
    QTest::newRow("template dropped") << 5 << 0 << "1" << "" << false << false << 0 << -9 << "-2:-1 -9:1";
    QTest::newRow("shop article keeps its template") << -10 << 0 << "1" << "SKU-1" << false << false << -10 << -9
                                                     << "-2:-1 -10:1 -9:1";
    QTest::newRow("copy shown under a user folder") << -10 << 12 << "0" << "" << false << false << -10 << -9
                                                    << "-2:-1 -10:1 12:1";
    QTest::newRow("update back to paused") << -7 << 0 << "0" << "" << true << false << -7 << 0 << "-2:-1 -7:1";
    QTest::newRow("update shown under a user folder") << -9 << 12 << "0" << "" << true << false << -9 << 0 << "-2:-1 12:1";
    QTest::newRow("ended ad listed again") << -8 << 0 << "0" << "" << false << false << -9 << 0 << "-2:-1 -9:1";
    QTest::newRow("partial: online part split off") << -10 << 0 << "0" << "" << false << true << -10 << -2 << "-10:1";
    QTest::newRow("partial: active ad stays") << -9 << 0 << "0" << "" << false << true << -2 << 0 << "";
}

void TestLister::filing()
{
    QFETCH(int, from);
    QFETCH(int, folderActive);
    QFETCH(QString, kill);
    QFETCH(QString, externalId);
    QFETCH(bool, update);
    QFETCH(bool, quokaFails);
    QFETCH(int, adFolder);
    QFETCH(int, copyFolder);
    QFETCH(QString, counts);

    answerMarketplaces();
    QVERIFY2(m_db->setOption(QStringLiteral("KillTemplate"), kill), qPrintable(m_db->lastError));
    QVariantMap values{{"folderold", from}, {"folderactive", folderActive}, {"externalid", externalId}};
    if (update)
        values.insert({{"marktdeid", "X7"}, {"marktdestate", "ACTIVE"}, {"do_update_marktde", 1}});
    if (quokaFails)
        values.insert({{"account_quoka", addAccount(QStringLiteral("Quoka"))}, {"quoka_active", 1}, {"quokacatid", ""}});
    const int ad = marktDeAd(values);

    m_lister->doList(QString::number(ad));

    QCOMPARE(counters(), counts);
    const QString copy = m_db->selectOne(QStringLiteral("SELECT id FROM items WHERE parentad=?"), {ad}).value();
    if (adFolder == 0) {
        QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM items WHERE id=?"), {ad}).value(), 0);
        QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM items WHERE folder=-9 AND marktdeid='N1'")).value(), 1);
    } else {
        QCOMPARE(column(ad, "folder").toInt(), adFolder);
    }
    QCOMPARE(copy.isEmpty(), copyFolder == 0 || adFolder == 0);
    if (!copy.isEmpty()) {
        const int copyId = copy.toInt();
        QCOMPARE(column(copyId, "folder").toInt(), copyFolder);
        QCOMPARE(column(copyId, "marktdeid"), QString("N1"));
        QCOMPARE(column(copyId, "marktdestate"), QString("ACTIVE"));
        // The template forgets its marketplace numbers and counts its online copies.
        QCOMPARE(column(ad, "marktdeid"), QString());
        QCOMPARE(column(ad, "starttime"), QString());
        // Recounted from the copies online: one that still waits in the outbox does not count.
        QCOMPARE(column(ad, "hasonline"), copyFolder == -9 ? QString("1") : QString("0"));
        QCOMPARE(column(ad, "is_edit"), QString("0"));
    }
    QStringList types;
    for (const QList<QVariant> &signal : *m_news) {
        const NewsItem item = signal.first().value<NewsItem>();
        types << item.infotype + QLatin1Char('@') + item.itemid;
    }
    const QString online = m_db->selectOne(QStringLiteral("SELECT id FROM items WHERE marktdeid='N1' AND id<>?"), {ad}).value();
    if (quokaFails) {
        QCOMPARE(types, (QStringList{"newaderror@" + QString::number(ad), "newad@" + QString::number(ad)}));
        if (!copy.isEmpty()) {
            // The copy waits, held, in the outbox as an ad of the active folder.
            QCOMPARE(column(copy.toInt(), "folderold"), QString("-9"));
            QCOMPARE(column(copy.toInt(), "is_edit"), QString("1"));
            QCOMPARE(column(copy.toInt(), "lasterror"), QString("Quoka: Für Quoka wurde keine Kategorie hinterlegt"));
        }
    } else {
        // Success entries name the ad and its online copy.
        const QString ids = online.isEmpty() ? QString::number(ad) : QString::number(ad) + QLatin1Char(',') + online;
        QCOMPARE(types, QStringList{(update ? "editad@" : "newad@") + ids});
    }
}

// ---- eBay Kleinanzeigen ----

void TestLister::ebayRefusals_data()
{
    QTest::addColumn<QVariantMap>("account");
    QTest::addColumn<QVariantMap>("ad");
    QTest::addColumn<QString>("error");
    QTest::newRow("account off") << QVariantMap{{"active", 0}} << QVariantMap{}
                                 << "Das eBay Kl. Konto ist deaktiviert. Prüfe in den Einstellungen den Status des Kontos.";
    QTest::newRow("commercial without imprint")
        << QVariantMap{{"token", R"({"userIdToken" : "t", "type":"COMMERCIAL"})"}} << QVariantMap{}
        << "Du besitzt ein gewerbliches Konto und hast kein Impressum hinterlegt. Gehe bitte in die Einstellungen, "
           "bearbeite Dein Konto und füge ein Impressum hinzu.";
    QTest::newRow("no category") << QVariantMap{} << QVariantMap{{"categoryid", "0"}}
                                 << "Du hast keine Kategorie ausgewählt. Bitte korrigiere Deine Eingabe";
}

void TestLister::ebayRefusals()
{
    QFETCH(QVariantMap, account);
    QFETCH(QVariantMap, ad);
    answerMarketplaces();
    QVariantMap values{{"account", addAccount(QStringLiteral("eBay Kleinanzeigen"), account)},
                       {"ebay_active", 1},
                       {"categoryid", "161"}};
    for (auto it = ad.cbegin(); it != ad.cend(); ++it)
        values[it.key()] = it.value();
    const int id = marktDeAd(values);

    m_lister->doList(QString::number(id));

    QFETCH(QString, error);
    // MarktDe went through before the refusal; the posting still ends without filing or success entries.
    QCOMPARE(column(id, "marktdeid"), QString("N1"));
    QCOMPARE(column(id, "folder"), QString("-2"));
    QCOMPARE(column(id, "is_edit"), QString("1"));
    QCOMPARE(column(id, "lasterror"), error);
    QCOMPARE(entries(), QStringList{"newaderror:" + error});
    QCOMPARE(m_server->requestsTo("/relay/listad.php").size(), 0);
}

void TestLister::ebayLocation_data()
{
    QTest::addColumn<QString>("postalCode");
    QTest::addColumn<QByteArrayList>("answers"); // of the listing, in order
    QTest::addColumn<QByteArray>("zipAnswer");
    QTest::addColumn<QStringList>("locations"); // sent with each listing
    QTest::addColumn<QString>("error");

    const QByteArray unknown = "<debug-message>UNKNOWN_ID location</debug-message>";
    const QByteArray listed = R"({"ad":{"value":{"id":"E1"}}})";
    QTest::newRow("id in brackets") << "10115 [ 3331 ]" << QByteArrayList{listed} << QByteArray() << QStringList{"3331"} << "";
    QTest::newRow("id from the table") << "20095" << QByteArrayList{listed} << QByteArray() << QStringList{"2009"} << "";
    QTest::newRow("account's postal code") << "  " << QByteArrayList{listed} << QByteArray() << QStringList{"1011"} << "";
    QTest::newRow("unknown id, refreshed") << "10115 [3331]" << QByteArrayList{unknown, listed}
                                           << QByteArray(R"([{"id":4444,"name":"Berlin","lat":52.5,"lng":13.4}])")
                                           << QStringList{"3331", "4444"} << "";
    QTest::newRow("unknown id, still unknown") << "10115 [3331]" << QByteArrayList{unknown, listed} << QByteArray("[]")
                                               << QStringList{"3331"} << "eBay Kl: UNKNOWN_ID location";
}

void TestLister::ebayLocation()
{
    QFETCH(QString, postalCode);
    QFETCH(QByteArrayList, answers);
    QFETCH(QByteArray, zipAnswer);
    QFETCH(QStringList, locations);
    QFETCH(QString, error);
    QVERIFY2(m_db->executeSQL(QStringLiteral("INSERT INTO ziplist (zipname,zipid,zipcode,ziplat,ziplng) VALUES "
                                             "('Hamburg',2009,'20095',0,0),('Mitte',1011,'10117',0,0)")),
             qPrintable(m_db->lastError));
    for (const QByteArray &answer : answers)
        m_server->enqueue("POST", "/relay/listad.php", StandInReply::text(answer));
    m_server->on("GET", "/relay/ebay_zip.php", StandInReply::json(zipAnswer));
    const int ad = addAd({{"account", addAccount(QStringLiteral("eBay Kleinanzeigen"), {{"postalcode", "10117"}})},
                          {"ebay_active", 1},
                          {"categoryid", "161"},
                          {"postalcode", postalCode}});

    m_lister->doList(QString::number(ad));

    const QList<RecordedRequest> sent = m_server->requestsTo("/relay/listad.php");
    QCOMPARE(sent.size(), locations.size());
    for (int i = 0; i < sent.size(); ++i)
        QVERIFY2(sent.at(i).body.contains("loc:location id=\"" + locations.at(i).toUtf8() + "\""), sent.at(i).body.constData());
    QCOMPARE(column(ad, "lasterror"), error);
    QCOMPARE(column(ad, "itemid"), error.isEmpty() ? QString("E1") : QString());
    if (!zipAnswer.isEmpty())
        QCOMPARE(m_server->requestsTo("/relay/ebay_zip.php").first().query.queryItemValue("zipCode"), QString("10115 ")); // the text before the bracket
    if (error.isEmpty()) {
        QCOMPARE(column(ad, "state"), QString("ACTIVE"));
        QCOMPARE(column(ad, "seourl"), QString("https://www.kleinanzeigen.de/s-anzeige/x/E1"));
        QCOMPARE(QDateTime::fromString(column(ad, "enddate"), "yyyy-MM-dd HH:mm:ss").date(),
                 QDate::currentDate().addDays(30));
    }
}

void TestLister::ebayListingLimit()
{
    m_server->on("POST", "/relay/listad.php", StandInReply::text("<debug-message>Limit erreicht (ab jetzt ())</debug-message>"));
    const int account = addAccount(QStringLiteral("eBay Kleinanzeigen"));
    const QVariantMap ebay{{"account", account}, {"ebay_active", 1}, {"categoryid", "161"}};
    const int ad = addAd(ebay);
    QVariantMap elsewhere = ebay;
    elsewhere.insert("pcname", "anderer-pc");
    const int queuedElsewhere = addAd(elsewhere);
    // Taken by the worker of the other workstation, which is posting it right now.
    elsewhere.insert("is_edit", 1);
    elsewhere.insert("lasterror", "");
    const int postedElsewhere = addAd(elsewhere);
    elsewhere.insert("is_edit", 0);
    elsewhere.insert("itemid", "E9");
    const int update = addAd(elsewhere);

    m_lister->doList(QString::number(ad));

    const QString held = QStringLiteral("Limit erreicht (ab jetzt )");
    // The ad itself is one of the account's queued new listings.
    QCOMPARE(column(ad, "lasterror"), held);
    QCOMPARE(entries(), QStringList{"newaderror:eBay Kl: Limit erreicht (ab jetzt ())"});
    QCOMPARE(column(queuedElsewhere, "lasterror"), held);
    QCOMPARE(column(queuedElsewhere, "is_edit"), QString("1"));
    QCOMPARE(column(postedElsewhere, "lasterror"), QString());
    QCOMPARE(column(update, "is_edit"), QString("0"));
}

// The ad is online when its filing fails: it keeps its number and state and waits in the
// outbox with the failure, so no later round posts it a second time.
void TestLister::failedFilingKeepsTheMarketplaceNumber()
{
    m_server->on("POST", "/relay/listad.php", StandInReply::json(R"({"ad":{"value":{"id":"4711"}}})"));
    const int account = addAccount(QStringLiteral("eBay Kleinanzeigen"));
    const int ad = addAd({{"account", account}, {"ebay_active", 1}, {"categoryid", "161"}});
    QVERIFY(m_db->executeSQL(QStringLiteral("CREATE TRIGGER refuse_filing BEFORE UPDATE OF folder ON items WHEN "
                                            "NEW.folder = -9 BEGIN SELECT RAISE(ABORT, 'Platte voll'); END")));

    m_lister->doList(QString::number(ad));

    QCOMPARE(column(ad, "itemid"), QString("4711"));
    QCOMPARE(column(ad, "state"), QString("ACTIVE"));
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM whatwedo WHERE dbid=?"), {ad}).value(), 1);
    QCOMPARE(column(ad, "folder"), QString("-2"));
    QCOMPARE(column(ad, "is_edit"), QString("1"));
    QVERIFY2(column(ad, "lasterror").startsWith(QLatin1String("Die Anzeige konnte nicht abgelegt werden: ")),
             qPrintable(column(ad, "lasterror")));
    QCOMPARE(entries().size(), 1);
    QVERIFY(entries().first().startsWith(QLatin1String("newaderror:Die Anzeige konnte nicht abgelegt werden")));
    QCOMPARE(counters(), QString());
}

// The MarktDe number of a new listing can be stored neither at once nor with the filing: the
// ad stays held in the outbox, so no later round posts it a second time, and the seller hears
// to look online first.
void TestLister::refusedAnswerKeepsTheAdHeld()
{
    answerMarketplaces();
    const int ad = marktDeAd({});
    QVERIFY(m_db->executeSQL(QStringLiteral("CREATE TRIGGER refuse_number BEFORE UPDATE OF marktdeid ON items WHEN "
                                            "NEW.marktdeid <> '' BEGIN SELECT RAISE(ABORT, 'database or disk is full'); "
                                            "END")));

    m_lister->doList(QString::number(ad));

    QCOMPARE(column(ad, "folder"), QString("-2"));
    QCOMPARE(column(ad, "is_edit"), QString("1"));
    QCOMPARE(column(ad, "marktdeid"), QString());
    m_lister->reportFailures();
    QCOMPARE(m_errors->size(), 1);
    // The notice is the ad's title and the cause.
    QVERIFY2(m_errors->first().first().toString().section(QStringLiteral("§§§"), -1).startsWith(
                 QStringLiteral("Die Antwort des Marktplatzes konnte nicht gespeichert werden (Datenträger voll)")),
             qPrintable(m_errors->first().first().toString()));
    QCOMPARE(counters(), QString());
}

void TestLister::adMovedMeanwhileStaysWhereItWasMoved_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("path"); // the request during which the seller moves the ad
    QTest::newRow("a queued pause") << "pause" << "/relay/ad_pause.php";
    QTest::newRow("the filing of a posting") << "posting" << "/m/webservice/rest/v3/json/createAdvert";
}

// While the worker waits for the marketplace, the seller moves the ad (another connection of
// the program, on another thread). What the marketplace did is stored; the ad stays where the
// seller put it, and no counter moves for a move that was not made.
void TestLister::adMovedMeanwhileStaysWhereItWasMoved()
{
    QFETCH(QString, step);
    QFETCH(QString, path);
    int ad = 0;
    const QString file = m_db->database().databaseName();
    const auto moveMeanwhile = [file, &ad](const StandInReply &reply) {
        return [file, &ad, reply](const RecordedRequest &) {
            if (!writeThroughAnotherConnection(file, QStringLiteral("UPDATE items SET folder = 5 WHERE id = %1").arg(ad)))
                qFatal("the seller's move failed");
            return reply;
        };
    };
    if (step == QLatin1String("pause")) {
        m_server->setFallback(moveMeanwhile(StandInReply::text("OK")));
        ad = addAd({{"folder", -9}, {"canextend", 10}, {"account", addAccount(QStringLiteral("eBay Kleinanzeigen"))},
                    {"ebay_active", 1}, {"itemid", "E5"}, {"state", "ACTIVE"}});
        QVERIFY(m_lister->doAction(m_lister->database(), 1, QString::number(ad)));
        QCOMPARE(column(ad, "state"), QString("PAUSED"));
    } else {
        m_server->setFallback(moveMeanwhile(StandInReply::json(R"({"fault":null,"result":{"advertId":"N1"}})")));
        m_server->on("POST", QStringLiteral("/m/webservice/rest/v3/json/activateAdvert"), StandInReply::json(R"({"result":{}})"));
        m_server->on("GET", "/relay/peek.php", StandInReply::text("ok"));
        ad = marktDeAd({{"folderold", -9}});
        m_lister->doList(QString::number(ad));
        QCOMPARE(column(ad, "marktdeid"), QString("N1"));
        QCOMPARE(column(ad, "is_edit"), QString("0"));
    }
    QVERIFY(m_server->requestsTo(path).size() == 1);
    QCOMPARE(column(ad, "folder"), QString("5"));
    QCOMPARE(counters(), QString());
}

void TestLister::zipIds_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("three places") << QByteArray(R"([{"id":1,"name":"A","lat":48.123456,"lng":9.5},{"id":2,"name":"B","lat":3,"lng":4},{"id":3,"name":"C","lat":1,"lng":2}])")
                                  << QStringList{"A|1|48.1235|9.5", "B|2|3|4", "C|3|1|2"};
    // Numbers given as digits are read; a place whose number or position cannot be read is none
    // to send, never place 0 at 0,0.
    QTest::newRow("numbers as text, unreadable places left out")
        << QByteArray(R"([{"id":"4","name":"D","lat":"47,5","lng":"8.25"},{"name":"E","lat":1,"lng":2},)"
                      R"({"id":"x","name":"F","lat":1,"lng":2},{"id":6,"name":"G"},{"id":7,"name":"H","lat":true,"lng":2}])")
        << QStringList{"D|4|47.5|8.25"};
    QTest::newRow("empty array") << QByteArray("[]") << QStringList{};
    QTest::newRow("quote in a name") << QByteArray(R"([{"id":7,"name":"Auf'm Berg","lat":0,"lng":0}])")
                                     << QStringList{"Auf'm Berg|7|0|0"};
    QTest::newRow("not JSON") << QByteArray("<html>") << QStringList{};
}

void TestLister::zipIds()
{
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, rows);
    m_server->on("GET", "/relay/ebay_zip.php", StandInReply::json(answer));
    m_lister->refreshZipIds(QStringLiteral("79100"));
    QStringList stored;
    for (const DbRow &row : m_db->select(QStringLiteral("SELECT * FROM ziplist WHERE zipcode='79100' ORDER BY zipid")).value())
        stored << QStringList{row.value("zipname").toString(), row.value("zipid").toString(),
                              row.value("ziplat").toString(), row.value("ziplng").toString()}
                      .join(QLatin1Char('|'));
    QCOMPARE(stored, rows);
}

// ---- queued actions ----

void TestLister::actions_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("states"); // Quoka, MarktDe, eBay Kleinanzeigen
    QTest::addColumn<bool>("marktDeRefuses");
    QTest::addColumn<QStringList>("calls");  // in order of the account ids
    QTest::addColumn<int>("folder");
    QTest::addColumn<QString>("counts");
    QTest::addColumn<QStringList>("types");

    QTest::newRow("pause skips a paused posting")
        << 1 << QStringList{"ACTIVE_3", "ACTIVE", "PAUSED"} << false
        << QStringList{"/api/ChangeAdStatus", "/m/webservice/rest/v3/json/changeMyAdverts"} << -7 << "-9:-1 -7:1"
        << QStringList{"pause", "pause"};
    QTest::newRow("pause with one refusal") << 1 << QStringList{"ACTIVE", "ACTIVE", "ACTIVE"} << true
                                            << QStringList{"/api/ChangeAdStatus", "/m/webservice/rest/v3/json/changeMyAdverts",
                                                           "/relay/ad_pause.php"}
                                            << -7 << "-9:-1 -7:1" << QStringList{"pause", "pausefail", "pause"};
    QTest::newRow("resume only the paused") << 2 << QStringList{"ACTIVE", "ACTIVE", "PAUSED"} << false
                                            << QStringList{"/relay/ad_resume.php"} << -9 << "-7:-1 -9:1"
                                            << QStringList{"resume"};
    QTest::newRow("resume with nothing paused") << 2 << QStringList{"ACTIVE", "ACTIVE", "ACTIVE"} << false << QStringList{}
                                                << -7 << "" << QStringList{};
    QTest::newRow("end keeps the folder") << 3 << QStringList{"ACTIVE", "DELETED", "ACTIVE"} << false
                                          << QStringList{"/api/DeleteAd", "/relay/ad_end.php"} << -9 << "-9:-1 -8:1"
                                          << QStringList{"end", "end"};
    QTest::newRow("end when all ended") << 3 << QStringList{"DELETED", "DELETED", "DELETED"} << false << QStringList{} << -9
                                        << "" << QStringList{};
}

void TestLister::actions()
{
    QFETCH(int, code);
    QFETCH(QStringList, states);
    QFETCH(bool, marktDeRefuses);
    QFETCH(QStringList, calls);
    QFETCH(int, folder);
    QFETCH(QString, counts);
    QFETCH(QStringList, types);

    const QByteArray ok = R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK"}}})";
    m_server->on("GET", "/api/ChangeAdStatus", StandInReply::json(ok));
    m_server->on("GET", "/api/DeleteAd", StandInReply::json(ok));
    m_server->on("POST", "/m/webservice/rest/v3/json/changeMyAdverts",
                 StandInReply::json(marktDeRefuses ? R"({"result":{"changeMyAdvertsResults":[{"status":"FAIL","message":"nein"}]}})"
                                                   : R"({"result":{"changeMyAdvertsResults":[{"status":"SUCCESS","message":""}]}})"));
    for (const char *path : {"/relay/ad_pause.php", "/relay/ad_resume.php", "/relay/ad_end.php"})
        m_server->on("GET", path, StandInReply::text("OK"));
    // Account ids ascend Quoka, MarktDe, eBay Kleinanzeigen: the order of the calls.
    const int quoka = addAccount(QStringLiteral("quoka"), {{"token", QString::fromUtf8(kQuokaSession)}});
    const int marktDe = addAccount(QStringLiteral("Markt.de"));
    const int ebay = addAccount(QStringLiteral("eBay Kleinanzeigen"));
    const int shpock = addAccount(QStringLiteral("shpock"));
    const int ad = addAd({{"folder", code == 2 ? -7 : -9},
                          {"canextend", code == 1 ? 10 : code == 2 ? 11 : 55},
                          {"account_quoka", quoka}, {"quoka_active", 1}, {"quokaid", "Q5"}, {"quokaidmod", "pw5-Q5-C-77"},
                          {"quokastate", states.at(0)},
                          {"account_marktde", marktDe}, {"marktde_active", 1}, {"marktdeid", "M5"}, {"marktdestate", states.at(1)},
                          {"account", ebay}, {"ebay_active", 1}, {"itemid", "E5"}, {"state", states.at(2)}});
    // Two further rows repeat the ad's columns; each posting is still acted on once.
    addPlatformRow(ad, QStringLiteral("shpock"), shpock, {{"ip_itemid", "S5"}});
    addPlatformRow(ad, QStringLiteral("willhaben.at"), shpock, {{"ip_itemid", "W5"}});
    m_server->clearRequests();

    QVERIFY(m_lister->doAction(m_lister->database(), code, QString::number(ad)));

    QStringList made;
    for (const RecordedRequest &request : m_server->requests())
        if (!request.path.contains(QLatin1String("gettime")))
            made << request.path;
    QCOMPARE(made, calls);
    QCOMPARE(column(ad, "canextend"), QString("0"));
    QCOMPARE(column(ad, "folder").toInt(), folder);
    QCOMPARE(counters(), counts);
    QStringList sentTypes;
    for (const QList<QVariant> &signal : *m_news) {
        const NewsItem item = signal.first().value<NewsItem>();
        sentTypes << item.infotype;
        QCOMPARE(item.platform, QString::number(ad));
    }
    QCOMPARE(sentTypes, types);
    const int successes = int(std::count_if(types.cbegin(), types.cend(), [](const QString &type) {
        return !type.endsWith(QLatin1String("fail"));
    }));
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT account FROM items_work")).value(), successes);
    // Quoka is addressed by its number and the ad password.
    for (const RecordedRequest &request : m_server->requests()) {
        if (request.path.startsWith(QLatin1String("/api/")))
            QCOMPARE(request.query.queryItemValue("adno") + "/" + request.query.queryItemValue("password"), QString("Q5/pw5"));
    }
    if (code == 1 && !marktDeRefuses)
        QCOMPARE(column(ad, "marktdestate"), QString("PAUSED"));
}

void TestLister::actionEdges()
{
    QVERIFY(!m_lister->doAction(m_lister->database(), 1, QStringLiteral("999")));
    QCOMPARE(m_errors->size(), 1);
    QCOMPARE(m_errors->first().first().toString(), QString("Die gesuchte Anzeige konnte nicht gefunden werden"));

    // A deleted account gets an entry with the ad number; an eBay account written in
    // another case gets no client.
    const int odd = addAccount(QStringLiteral("ebay kleinanzeigen"));
    const int ad = addAd({{"folder", -9}, {"canextend", 10}, {"account", odd}, {"ebay_active", 1}, {"itemid", "E5"},
                          {"state", "ACTIVE"}, {"account_marktde", 4711}, {"marktde_active", 1}, {"marktdeid", "M5"}});
    QVERIFY(m_lister->doAction(m_lister->database(), 1, QString::number(ad)));
    QCOMPARE(m_server->requestCount(), 0);
    QCOMPARE(m_news->size(), 1);
    const NewsItem item = m_news->first().first().value<NewsItem>();
    QCOMPARE(item.infotype + ":" + item.textinfo + ":" + item.platform,
             QString("xfail:Das Konto zur Anzeige ist nicht mehr vorhanden:M5"));
    QCOMPARE(column(ad, "folder"), QString("-9"));
}

TestLister::ActionRoute TestLister::actionRoute(const QString &market, int code)
{
    if (market == QLatin1String("ebay"))
        return {"GET", code == 1 ? "/relay/ad_pause.php" : code == 2 ? "/relay/ad_resume.php" : "/relay/ad_end.php",
                StandInReply::text("OK")};
    if (market == QLatin1String("marktde"))
        return {"POST", "/m/webservice/rest/v3/json/changeMyAdverts",
                StandInReply::json(R"({"result":{"changeMyAdvertsResults":[{"status":"SUCCESS","message":""}]}})")};
    return {"GET", code == 3 ? "/api/DeleteAd" : "/api/ChangeAdStatus",
            StandInReply::json(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK"}}})")};
}

QVariantMap TestLister::queuedOn(const QString &market, int code)
{
    const QString state = code == 2 ? QStringLiteral("PAUSED") : QStringLiteral("ACTIVE");
    QVariantMap ad{{"folder", code == 2 ? -7 : -9}, {"canextend", code == 1 ? 10 : code == 2 ? 11 : 55}};
    if (market == QLatin1String("ebay")) {
        ad.insert({{"account", addAccount(QStringLiteral("eBay Kleinanzeigen"))}, {"ebay_active", 1}, {"itemid", "E5"},
                   {"state", state}});
    } else if (market == QLatin1String("marktde")) {
        ad.insert({{"account_marktde", addAccount(QStringLiteral("Markt.de"))}, {"marktde_active", 1}, {"marktdeid", "M5"},
                   {"marktdestate", state}});
    } else {
        ad.insert({{"account_quoka", addAccount(QStringLiteral("quoka"), {{"token", QString::fromUtf8(kQuokaSession)}})},
                   {"quoka_active", 1}, {"quokaid", "Q5"}, {"quokaidmod", "pw5-Q5-C-77"}, {"quokastate", state}});
    }
    return ad;
}

void TestLister::endWhileTheRequestRuns(const QString &path)
{
    EbayKl_Lister::setWaitFunction([](EbayKl_Lister::Wait kind, int seconds, bool &shutdown, bool &runNow) {
        ThreadHelper::WaitSeconds(kind == EbayKl_Lister::Wait::First ? 0 : seconds, shutdown, runNow);
    });
    auto *worker = new EbayKl_Lister;
    auto *thread = new WorkerThread(worker, "doWork");
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    // Not at idle priority as in the program: a busy machine would starve the thread.
    thread->start();
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestsTo(path).size(), 1, 60000);
    QCoreApplication::instance()->setProperty("AppDown", 1);
    QVERIFY(waitForWorkerThreads({thread}, 60000));
    delete thread;
}

int TestLister::entriesOf(const QString &type)
{
    return m_db->selectCount(QStringLiteral("SELECT id FROM itemshistory WHERE infotype=?"), {type}).value();
}

void TestLister::endKeepsTheQueuedAction_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("market");
    QTest::addColumn<bool>("running"); // the end comes while the request runs, else during the first wait

    const QPair<int, const char *> actions[] = {{1, "pause"}, {2, "resume"}, {3, "end"}};
    for (const auto &action : actions) {
        for (const char *market : {"ebay", "marktde", "quoka"})
            QTest::addRow("%s on %s, request running", action.second, market) << action.first << market << true;
        QTest::addRow("%s, first wait cut short", action.second) << action.first << "ebay" << false;
    }
}

// A request the program's end cancels is no refusal: the action stays queued without a
// failure entry and runs at the next start, once.
void TestLister::endKeepsTheQueuedAction()
{
    QFETCH(int, code);
    QFETCH(QString, market);
    QFETCH(bool, running);
    const ActionRoute route = actionRoute(market, code);
    const QString stateColumn = market == QLatin1String("ebay") ? QStringLiteral("state") : market + QStringLiteral("state");
    const QVariantMap queued = queuedOn(market, code);
    const int ad = addAd(queued);
    m_server->clearRequests();

    if (running) {
        m_server->on(route.method, route.path, StandInReply::stalled());
        endWhileTheRequestRuns(route.path);
        if (QTest::currentTestFailed())
            return;
    } else {
        m_server->on(route.method, route.path, route.granted);
        QCoreApplication::instance()->setProperty("AppDown", 1);
        m_lister->realWork();
        QVERIFY(m_server->requestsTo(route.path).isEmpty());
    }
    QCOMPARE(column(ad, "canextend"), queued.value("canextend").toString());
    QCOMPARE(column(ad, stateColumn), queued.value(stateColumn).toString());
    QCOMPARE(column(ad, "folder"), queued.value("folder").toString());
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM itemshistory")).value(), 0);

    // The next start carries it out.
    QCoreApplication::instance()->setProperty("AppDown", 0);
    m_server->on(route.method, route.path, route.granted);
    m_server->clearRequests();
    runOneRound();
    QCOMPARE(m_server->requestsTo(route.path).size(), 1);
    QCOMPARE(column(ad, "canextend"), QString("0"));
    const char *types[] = {"pause", "resume", "end"};
    const char *states[] = {"PAUSED", "ACTIVE", "DELETED"};
    QCOMPARE(column(ad, stateColumn), QString(states[code - 1]));
    QCOMPARE(entriesOf(types[code - 1]), 1);
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM itemshistory")).value(), 1);
}

// Cut short after one marketplace: the done posting stands and is not asked again, the
// rest follows at the next start, and the ad is filed and counted once.
void TestLister::endAfterOneMarketplaceKeepsTheRest()
{
    const ActionRoute quoka = actionRoute(QStringLiteral("quoka"), 1);
    const ActionRoute ebay = actionRoute(QStringLiteral("ebay"), 1);
    m_server->on(quoka.method, quoka.path, quoka.granted);
    m_server->on(ebay.method, ebay.path, StandInReply::stalled());
    // The Quoka account comes first.
    QVariantMap values = queuedOn(QStringLiteral("quoka"), 1);
    const QVariantMap onEbay = queuedOn(QStringLiteral("ebay"), 1);
    for (auto it = onEbay.cbegin(); it != onEbay.cend(); ++it)
        values.insert(it.key(), it.value());
    const int ad = addAd(values);
    m_server->clearRequests();

    endWhileTheRequestRuns(ebay.path);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(column(ad, "canextend"), QString("10"));
    QCOMPARE(column(ad, "quokastate"), QString("PAUSED"));
    QCOMPARE(column(ad, "state"), QString("ACTIVE"));
    QCOMPARE(column(ad, "folder"), QString("-7"));
    QCOMPARE(entriesOf(QStringLiteral("pause")), 1);
    QCOMPARE(entriesOf(QStringLiteral("pausefail")), 0);

    QCoreApplication::instance()->setProperty("AppDown", 0);
    m_server->on(ebay.method, ebay.path, ebay.granted);
    m_server->clearRequests();
    runOneRound();
    QCOMPARE(m_server->requestsTo(quoka.path).size(), 0);
    QCOMPARE(m_server->requestsTo(ebay.path).size(), 1);
    QCOMPARE(column(ad, "canextend"), QString("0"));
    QCOMPARE(column(ad, "state"), QString("PAUSED"));
    QCOMPARE(entriesOf(QStringLiteral("pause")), 2);
    // Already filed: no counter moves a second time.
    QCOMPARE(counters(), QString());
}

// ---- the loop ----

void TestLister::runOneRound()
{
    EbayKl_Lister::setWaitFunction([this](EbayKl_Lister::Wait kind, int seconds, bool &shutdown, bool &) {
        m_waits << qMakePair(kind, seconds);
        // After the round: an empty queue runs one more round that ends the loop.
        if (kind != EbayKl_Lister::Wait::First)
            shutdown = true;
    });
    m_lister->openDatabase();
    m_lister->realWork();
}

void TestLister::round_data()
{
    QTest::addColumn<QVariant>("role"); // mysqlsyncworkstation
    QTest::addColumn<QString>("second"); // the ad behind the first in the queue
    QTest::addColumn<int>("throttle");
    QTest::addColumn<bool>("scheduledWork");

    // The due scheduled ads join the outbox before the queue is read.
    QTest::newRow("moved scheduled ad next") << QVariant() << "" << 5 << true;
    QTest::newRow("update of an online ad next") << QVariant() << "online" << 1 << true;
    QTest::newRow("online ad of a user folder next") << QVariant() << "template" << 5 << true;
    QTest::newRow("new listing next") << QVariant() << "new" << 5 << true;
    QTest::newRow("syncing workstation") << QVariant(true) << "" << 5 << true;
    QTest::newRow("viewer posts only, last in the queue") << QVariant(false) << "" << 15 << false;
}

void TestLister::round()
{
    QFETCH(QVariant, role);
    QFETCH(QString, second);
    QFETCH(int, throttle);
    QFETCH(bool, scheduledWork);
    QCoreApplication::instance()->setProperty("mysqlsyncworkstation", role);

    // Two scheduled ads are due, one is not; another workstation's ad waits in the outbox.
    const int due1 = addAd({{"folder", -3}, {"planning", "2020-01-01 10:00:00"}, {"pcname", ""}, {"is_edit", 1}, {"marker", 5}});
    const int due2 = addAd({{"folder", -3}, {"planning", "2020-01-02 10:00:00"}, {"pcname", ""}, {"marker", 5}});
    const int later = addAd({{"folder", -3}, {"planning", "2999-01-01 10:00:00"}});
    const int foreign = addAd({{"pcname", "anderer-pc"}, {"marker", -5}});
    const int paused = addAd({{"folder", -9}, {"canextend", 10}});
    // Posted on MarktDe: a posting shows its progress entry once a marketplace answered.
    answerMarketplaces();
    const int first = marktDeAd({{"marker", 1}, {"title", "Erstes"}});
    if (second == QLatin1String("online"))
        addAd({{"marker", 2}, {"marktdeid", "M1"}, {"folderold", -7}});
    else if (second == QLatin1String("template"))
        addAd({{"marker", 2}, {"quokaid", "Q1"}, {"folderold", 3}});
    else if (second == QLatin1String("new"))
        addAd({{"marker", 2}});

    const QMap<int, int> before = shownCounts();
    runOneRound();

    QCOMPARE(m_waits.size(), 2);
    QCOMPARE(m_waits.at(0), qMakePair(EbayKl_Lister::Wait::First, 30));
    QCOMPARE(m_waits.at(1), qMakePair(EbayKl_Lister::Wait::Throttle, throttle));
    QVERIFY(m_lister->database() == nullptr);
    QCOMPARE(column(first, "folder"), QString("-9"));
    QCOMPARE(column(foreign, "folder"), QString("-2"));
    QCOMPARE(column(later, "folder"), QString("-3"));
    QCOMPARE(column(paused, "canextend"), scheduledWork ? QString("0") : QString("10"));
    for (int due : {due1, due2}) {
        QCOMPARE(column(due, "folder"), scheduledWork ? QString("-2") : QString("-3"));
        if (scheduledWork) {
            QCOMPARE(column(due, "pcname"), host());
            QCOMPARE(column(due, "is_edit"), QString("0"));
            QCOMPARE(column(due, "planning"), QString());
        }
    }
    // The progress entry comes first; the counters follow the moves and the posting by their changes.
    QCOMPARE(entries().value(0), QString("progress:Anzeige wird gerade bearbeitet"));
    QCOMPARE(m_news->first().first().value<NewsItem>().platform, QString::number(first));
    // The end of the pass (or the stop) reads them whole after that.
    QMap<int, int> changed = before;
    QStringList changes;
    for (const QList<QVariant> &signal : *m_counts) {
        if (signal.at(2).toBool()) {
            changed[signal.at(0).toInt()] = signal.at(1).toInt();
            continue;
        }
        changed[signal.at(0).toInt()] += signal.at(1).toInt();
        changes << QStringLiteral("%1:%2").arg(signal.at(0).toInt()).arg(signal.at(1).toInt());
    }
    QCOMPARE(changed, shownCounts());
    QVERIFY2(changes.join(' ').endsWith(QLatin1String("-2:-1 -9:1")), qPrintable(counters()));
    QCOMPARE(changes.join(' ').startsWith(QLatin1String("-2:2 -3:-2 ")), scheduledWork);
}

void TestLister::postingAnswers_data()
{
    QTest::addColumn<QString>("market");
    QTest::addColumn<QString>("answer"); // to the request that lists the ad: closed, refused or a status
    QTest::addColumn<QString>("prefix"); // of the ad's failure text
    QTest::addColumn<QString>("reason"); // in the failure text; empty: put off

    const QString unknown = QStringLiteral("Das Inserieren wurde gesendet, die Antwort von 127.0.0.1 blieb aus. Die "
                                           "Anzeige ist vielleicht online: bitte im Konto prüfen, bevor Du sie "
                                           "erneut einstellst. Sie wird nicht von selbst noch einmal gesendet.");
    const QString status500 = QStringLiteral("127.0.0.1 antwortet mit HTTP-Status 500");
    const QPair<const char *, const char *> markets[] = {{"ebay", "eBay Kl: "},
                                                         {"marktde", "MarktDe: "},
                                                         {"quoka", "Quoka: "},
                                                         {"shpock", "shpock: "},
                                                         {"willhaben", "willhaben: "}};
    for (const auto &market : markets) {
        QTest::addRow("%s, closed after the request", market.first) << market.first << "closed" << market.second << unknown;
        QTest::addRow("%s, 500", market.first) << market.first << "500" << market.second << status500;
        QTest::addRow("%s, refused", market.first) << market.first << "refused" << QString() << QString();
    }
    // The web form of willhaben gives no reason of its own.
    const QString reason = QStringLiteral("Der Titel ist zu kurz.");
    QTest::newRow("ebay, 400 with a reason") << "ebay" << "400" << "eBay Kl: " << reason + " (ERR_TITLE)";
    QTest::newRow("marktde, 400 with a reason") << "marktde" << "400" << "MarktDe: " << reason;
    QTest::newRow("quoka, 400 with a reason") << "quoka" << "400" << "Quoka: " << reason + " (ERR_TITLE)";
    QTest::newRow("shpock, 400 with a reason") << "shpock" << "400" << "shpock: " << reason;
    // An answer of success that names no ad: the marketplace may have taken it, held as a lost one.
    QTest::newRow("ebay, 200 naming no ad")
        << "ebay" << "no ad" << "eBay Kl: "
        << "Die Antwort von eBay Kleinanzeigen auf das Inserieren nennt keine Anzeige. Die Anzeige ist vielleicht "
           "trotzdem online: bitte im Konto prüfen, bevor Du sie erneut einstellst. Sie wird nicht von selbst noch "
           "einmal gesendet.";
    // Taken, but its number cannot be read: held as if the answer was lost, never sent again.
    for (const auto &market : markets) {
        if (QLatin1String(market.first) != QLatin1String("willhaben"))
            QTest::addRow("%s, a number that cannot be read", market.first)
                << market.first << "unreadable" << market.second << unknown;
    }
}

// What becomes of a new listing by the answer to the request that lists it. A refusal names the
// marketplace's reason whatever its status; a request that left and lost its answer (or got one
// naming no ad) goes out once and is not sent again by itself, since the marketplace may have
// taken it; a request that never left is put off and tried again. Each failure is one entry, and
// its notice repeats the entry, so a feed showing notices lists it once.
void TestLister::postingAnswers()
{
    QFETCH(QString, market);
    QFETCH(QString, answer);
    QFETCH(QString, prefix);
    QFETCH(QString, reason);
    StandInReply reply;
    if (answer == QLatin1String("closed")) {
        reply = StandInReply::dropped();
    } else if (answer == QLatin1String("500")) {
        reply = StandInReply::text("<html><body>Internal Server Error</body></html>", 500);
    } else if (answer == QLatin1String("no ad")) {
        reply = StandInReply::json(R"({"x":1})");
    } else if (answer == QLatin1String("unreadable")) {
        const QByteArray number = R"({"no":"number"})";
        reply = StandInReply::json(
            market == QLatin1String("ebay")      ? R"({"ad":{"value":{"id":)" + number + "}}}"
                : market == QLatin1String("marktde") ? R"({"result":{"advertId":)" + number + "}}"
                : market == QLatin1String("quoka")
                ? R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK"},"AdResultSet":{"Ad":{"adnumber":)" + number
                    + R"(,"password":"pw"}}}})"
                : R"({"data":{"listItem":{"id":)" + number + "}}}");
    } else if (market == QLatin1String("ebay")) {
        reply = StandInReply::text("<message>Der Titel ist zu kurz.</message><code>ERR_TITLE</code>", 400);
    } else if (market == QLatin1String("marktde")) {
        reply = StandInReply::json(R"({"fault":{"systemMessage":"x","errors":[{"userMessage":"Der Titel ist zu kurz."}]}})", 400);
    } else if (market == QLatin1String("quoka")) {
        reply = StandInReply::json(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"ERR","ResultCode":"ERR_TITLE","ResultMessage":"Der Titel ist zu kurz."}}})",
                                   400);
    } else {
        reply = StandInReply::json(R"({"errors":[{"message":"Der Titel ist zu kurz."}]})", 400);
    }

    answerMarketplaces();
    const QString queued = QStringLiteral("WILLSENDWird demnächst inseriert/aktualisiert...");
    int ad = 0;
    QString property; // the address of the marketplace's host
    std::function<bool(const RecordedRequest &)> listing;
    if (market == QLatin1String("ebay")) {
        ad = addAd({{"account", addAccount(QStringLiteral("eBay Kleinanzeigen"))}, {"ebay_active", 1}, {"categoryid", "161"},
                    {"lasterror", queued}});
        m_server->on("POST", "/relay/listad.php", reply);
        property = QStringLiteral("avapiurl");
        listing = [](const RecordedRequest &request) { return request.path == QLatin1String("/relay/listad.php"); };
    } else if (market == QLatin1String("marktde")) {
        ad = marktDeAd({{"lasterror", queued}});
        m_server->on("POST", "/m/webservice/rest/v3/json/createAdvert", reply);
        property = QStringLiteral("marktdeapiurl");
        listing = [](const RecordedRequest &request) { return request.path.endsWith(QLatin1String("/createAdvert")); };
    } else if (market == QLatin1String("quoka")) {
        ad = addAd({{"account_quoka", addAccount(QStringLiteral("Quoka"), {{"token", QString::fromUtf8(kQuokaSession)}})},
                    {"quoka_active", 1}, {"quokacatid", "03_0100_07"}, {"lasterror", queued}});
        m_server->on("POST", "/api/InsertAd", reply);
        property = QStringLiteral("quokaapiurl");
        listing = [](const RecordedRequest &request) { return request.path == QLatin1String("/api/InsertAd"); };
    } else {
        const bool shpock = market == QLatin1String("shpock");
        const QString platform = shpock ? QStringLiteral("shpock") : QStringLiteral("willhaben.at");
        ad = addAd({{"lasterror", queued}});
        addPlatformRow(ad, platform, addAccount(platform, {{"citylong", QStringLiteral("48.2, 16.37|Wien")}}));
        if (shpock) {
            answerShpock();
            property = QStringLiteral("shpockapiurl");
            listing = [](const RecordedRequest &request) { return request.body.contains("ListItemNEW"); };
        } else {
            answerWillhaben(false);
            property = QStringLiteral("willhabenurl");
            listing = [](const RecordedRequest &request) { return request.body.contains("_eventId_payAndPublish"); };
        }
        const WillhabenFlow::Flow flow;
        m_server->setFallback([shpock, flow, listing, reply](const RecordedRequest &request) {
            if (listing(request))
                return reply;
            if (!shpock)
                return flow.answer(request);
            if (request.body.contains("LocationSearch"))
                return StandInReply::json(R"({"data":{"locationSearch":[{"displayName":"Wien","geocodeResult":"{}"}]}})");
            return StandInReply::json("{}", 404);
        });
    }
    if (answer == QLatin1String("refused"))
        QCoreApplication::instance()->setProperty(qPrintable(property), QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort()));
    const auto sent = [this, &listing] {
        const QList<RecordedRequest> requests = m_server->requests();
        return int(std::count_if(requests.cbegin(), requests.cend(), listing));
    };

    runOneRound();
    // A later round: nothing sends the ad again by itself, unless it never left.
    m_waits.clear();
    runOneRound();

    const QList<DbRow> kept = m_db->select(QStringLiteral("SELECT infotype, title, textinfo, itemid FROM itemshistory")).value();
    QCOMPARE(kept.size(), 1);
    const DbRow &entry = kept.first();
    QCOMPARE(entry.value("infotype").toString(), QString("newaderror"));
    QCOMPARE(entry.value("itemid").toString(), QString::number(ad));
    QCOMPARE(m_errors->size(), 1);
    QCOMPARE(m_errors->first().first().toString(),
             Statics::NotificationText(entry.value("title").toString(), entry.value("textinfo").toString()));
    QCOMPARE(column(ad, "folder"), QString("-2"));
    const QString text = entry.value("textinfo").toString();
    if (reason.isEmpty()) {
        QCOMPARE(sent(), 0);
        QVERIFY2(text.startsWith("Keine Verbindung zu 127.0.0.1: Der Dienst oder die Internetverbindung ist gestört."),
                 qPrintable(text));
        // Back in the queue as it was, to be tried again.
        QCOMPARE(column(ad, "is_edit"), QString("0"));
        QCOMPARE(column(ad, "lasterror"), queued);
        return;
    }
    QCOMPARE(sent(), 1);
    QCOMPARE(entry.value("title").toString(), QString("Fahrrad"));
    QVERIFY2(text.startsWith(prefix) && text.endsWith(reason), qPrintable(text));
    // Parked with its text until the seller queues it again; one whose answer was lost is held
    // apart, as it may be online.
    QCOMPARE(column(ad, "lasterror"), text);
    const bool held = answer == QLatin1String("closed") || answer == QLatin1String("no ad")
        || answer == QLatin1String("unreadable");
    QCOMPARE(column(ad, "is_edit"), held ? QString("2") : QString("1"));
}

void TestLister::offlinePassStopsAndKeepsTheOutbox_data()
{
    QTest::addColumn<QString>("market");
    QTest::newRow("MarktDe") << "marktde";
    QTest::newRow("eBay Kleinanzeigen picture upload") << "ebay";
}

// Without a connection the first ad of a pass fails as every other would: the pass stops
// there, leaves every ad queued as it was, and tries again at the next interval. The spell
// is told once, with no progress entry left of the postings put off; once a host answered,
// the next spell is told again.
void TestLister::offlinePassStopsAndKeepsTheOutbox()
{
    QFETCH(QString, market);
    const bool ebay = market == QLatin1String("ebay");
    const char *property = ebay ? "avapiurl" : "marktdeapiurl";
    const QString there = QCoreApplication::instance()->property(property).toString();
    const QString away = QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort());
    QCoreApplication::instance()->setProperty(property, away);
    const QString queued = QStringLiteral("WILLSENDWird demnächst inseriert/aktualisiert...");
    QVariantMap values = ebay ? ebayAdWithPicture()
                              : QVariantMap{{"account_marktde", addAccount(QStringLiteral("markt.de"))},
                                            {"marktde_active", 1},
                                            {"marktdecatid", "1801000000"}};
    values.insert(QStringLiteral("lasterror"), queued);
    queueAds(2000, values);
    QSignalSpy withdrawn(m_lister.get(), &EbayKl_Lister::sendremoveNewsItem);
    // Rounds 1 to 3 find no host, round 4 an answer (a refusal), round 5 no host again.
    int rounds = 0;
    EbayKl_Lister::setWaitFunction([&](EbayKl_Lister::Wait kind, int seconds, bool &shutdown, bool &) {
        m_waits << qMakePair(kind, seconds);
        if (kind == EbayKl_Lister::Wait::First)
            return;
        ++rounds;
        QCoreApplication::instance()->setProperty(property, rounds == 3 ? there : away);
        shutdown = rounds == 5;
    });
    m_lister->realWork();

    using Wait = EbayKl_Lister::Wait;
    QCOMPARE(m_waits, (QList<QPair<Wait, int>>{{Wait::First, 30},
                                               {Wait::NoConnection, 30},
                                               {Wait::NoConnection, 30},
                                               {Wait::NoConnection, 30},
                                               {Wait::Throttle, 5},
                                               {Wait::NoConnection, 30}}));
    const QString told = QStringLiteral("newaderror:Keine Verbindung zu 127.0.0.1: Der Dienst oder die Internetverbindung "
                                        "ist gestört. Die Anzeigen bleiben im Ausgang, nächster Versuch in 30 Sekunden.");
    // What the feed keeps: the entries sent less those taken back, as the database holds them.
    QList<int> gone;
    for (const QList<QVariant> &signal : withdrawn)
        gone << signal.first().value<NewsItem>().id;
    QStringList kept;
    QList<int> sentProgress;
    for (const QList<QVariant> &signal : *m_news) {
        const NewsItem item = signal.first().value<NewsItem>();
        if (item.infotype == QLatin1String("progress"))
            sentProgress << item.id;
        if (!gone.contains(item.id))
            kept << item.infotype + QLatin1Char(':') + item.textinfo;
    }
    QStringList stored;
    for (const DbRow &row : m_db->select(QStringLiteral("SELECT infotype, textinfo FROM itemshistory ORDER BY id")).value())
        stored << row.value(QStringLiteral("infotype")).toString() + QLatin1Char(':')
                + row.value(QStringLiteral("textinfo")).toString();
    QCOMPARE(stored, kept);
    QCOMPARE(stored.size(), 3);
    QCOMPARE(stored.filter(told).size(), 2);
    QCOMPARE(stored.first(), told);
    QVERIFY2(stored.at(1).startsWith(QStringLiteral("newaderror:")) && !stored.at(1).contains(QLatin1String("Internet")),
             qPrintable(stored.at(1)));
    QCOMPARE(stored.last(), told);
    // Only the posting that got its answer showed its progress entry, and took it back at its end.
    QCOMPARE(sentProgress.size(), 1);
    QCOMPARE(gone, sentProgress);
    // The notice comes once per spell, under the entry's title.
    const QString notice = QStringLiteral("Anzeigen im Ausgang§§§") + told.mid(told.indexOf(QLatin1Char(':')) + 1);
    QStringList notices;
    for (const QList<QVariant> &signal : *m_errors)
        notices << signal.first().toString();
    QCOMPARE(notices.filter(QStringLiteral("Internetverbindung")), (QStringList{notice, notice}));
    // Only the ad that got its answer left the queue, parked with its failure.
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM items WHERE folder=-2 AND is_edit=0 AND lasterror=?"),
                               {queued}).value(),
             1999);
}

// The end comes while the request that lists the ad waits for its answer: it left, so the ad is
// not posted again at the next start but held for the seller, as after a time-out.
void TestLister::endWhileTheListingWaitsLeavesItUnknown()
{
    m_server->on("POST", "/relay/listad.php", StandInReply::stalled());
    const int ad = addAd({{"account", addAccount(QStringLiteral("eBay Kleinanzeigen"))}, {"ebay_active", 1},
                          {"categoryid", "161"}});
    endWhileTheRequestRuns(QStringLiteral("/relay/listad.php"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(column(ad, "is_edit"), QString::number(OutboxQueue::kResultUnknown));
    QVERIFY2(column(ad, "lasterror").startsWith("eBay Kl: Das Inserieren wurde gesendet, die Antwort von 127.0.0.1 blieb aus."),
             qPrintable(column(ad, "lasterror")));

    // The next start leaves it where it is.
    QCoreApplication::instance()->setProperty("AppDown", 0);
    m_server->on("POST", "/relay/listad.php", StandInReply::json(R"({"ad":{"value":{"id":"E1"}}})"));
    runOneRound();
    QCOMPARE(m_server->requestsTo("/relay/listad.php").size(), 1);
    QCOMPARE(column(ad, "folder"), QString("-2"));
    QCOMPARE(column(ad, "itemid"), QString());
}

void TestLister::lostAnswerWhileTheFileIsHeld_data()
{
    // How long another connection holds the file once the request arrived; -1: until the
    // lister gave up the hold's write, so the write after it goes through.
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<bool>("heldAtOnce"); // the ad's hold stood after the posting

    QTest::newRow("held for a moment") << 1500 << true;
    QTest::newRow("held past the bound") << -1 << false;
}

namespace {
// Released once the lister says it keeps a hold in memory.
QSemaphore *s_holdRefused = nullptr;
QtMessageHandler s_passOn = nullptr;

void watchForRefusedHold(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (s_holdRefused && message.contains(QLatin1String("its hold is kept in memory")))
        s_holdRefused->release();
    s_passOn(type, context, message);
}
} // namespace

// The listing request left and its answer was lost while another program held the file. The ad
// is held apart for the seller even when that hold could not be stored at once: the run keeps it,
// says so, stores it in a later round, and a shop's re-queueing in between sends nothing again.
void TestLister::lostAnswerWhileTheFileIsHeld()
{
    QFETCH(int, holdMs);
    QFETCH(bool, heldAtOnce);
    const QString file = m_db->database().databaseName();
    std::unique_ptr<QThread> holder;
    QSemaphore refused;
    s_holdRefused = &refused;
    s_passOn = qInstallMessageHandler(watchForRefusedHold);
    const auto restore = qScopeGuard([]() {
        qInstallMessageHandler(s_passOn);
        s_holdRefused = nullptr;
    });
    const int bound = 3 * Dbfunc::kLockWaitMs;
    m_server->setFallback([&](const RecordedRequest &request) {
        if (request.path != QLatin1String("/relay/listad.php"))
            return StandInReply::text("", 404);
        QSemaphore held;
        holder.reset(QThread::create([file, holdMs, bound, &held, &refused]() {
            {
                QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
                other.setDatabaseName(file);
                QSqlQuery query(other);
                const bool holding = other.open() && query.exec(QStringLiteral("BEGIN EXCLUSIVE"));
                held.release();
                if (holding) {
                    if (holdMs < 0)
                        refused.tryAcquire(1, bound);
                    else
                        QThread::msleep(holdMs);
                    query.exec(QStringLiteral("ROLLBACK"));
                }
                query = QSqlQuery();
                other.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        }));
        holder->start();
        held.acquire();
        return StandInReply::dropped();
    });
    const int ad = addAd({{"account", addAccount(QStringLiteral("eBay Kleinanzeigen"))}, {"ebay_active", 1},
                          {"categoryid", "161"}});
    QElapsedTimer round;
    round.start();
    runOneRound();
    QVERIFY(holder);
    QVERIFY(holder->wait(5000));
    // The round waited out the hold's write once, not the whole hold.
    if (holdMs < 0)
        QVERIFY2(round.elapsed() < 2 * Dbfunc::kLockWaitMs, qPrintable(QString::number(round.elapsed())));

    const QString unknown = QStringLiteral("eBay Kl: Das Inserieren wurde gesendet, die Antwort von 127.0.0.1 blieb aus.");
    QVERIFY2(column(ad, "lasterror").startsWith(unknown), qPrintable(column(ad, "lasterror")));
    QCOMPARE(column(ad, "is_edit"), heldAtOnce ? QString::number(OutboxQueue::kResultUnknown) : QString("1"));
    QCOMPARE(column(ad, "lasterror").contains(QStringLiteral("Der Vermerk konnte nicht gespeichert werden (Datenbank "
                                                             "belegt)")),
             !heldAtOnce);
    QStringList notices;
    for (const QList<QVariant> &signal : *m_errors)
        notices << signal.first().toString();
    QVERIFY2(notices.join('\n').contains(QStringLiteral("blieb aus")), qPrintable(notices.join('\n')));

    // A shop pass queues every ad of the article again but one held as unanswered.
    QVERIFY(m_db->executeSQL(QStringLiteral("UPDATE items SET is_edit=0, lasterror='WILLSEND' WHERE id=? AND is_edit<>?"),
                             {ad, OutboxQueue::kResultUnknown}));
    m_server->on("POST", "/relay/listad.php", StandInReply::json(R"({"ad":{"value":{"id":"E1"}}})"));
    runOneRound();
    QCOMPARE(m_server->requestsTo("/relay/listad.php").size(), 1);
    QCOMPARE(column(ad, "is_edit"), QString::number(OutboxQueue::kResultUnknown));
    QVERIFY2(column(ad, "lasterror").startsWith(unknown), qPrintable(column(ad, "lasterror")));
    QCOMPARE(column(ad, "folder"), QString("-2"));
}

// The marketplace took the posting, but its answer was lost on the way. The refresh finds the ad
// online and links it to the held one: no copy is read in, and the next round files the ad into
// "Aktiv" with its number without sending it a second time.
void TestLister::postingTakenDespiteItsLostAnswerIsLinked()
{
    m_server->on("POST", "/relay/listad.php", StandInReply::dropped());
    const int account = addAccount(QStringLiteral("eBay Kleinanzeigen"),
                                   {{"token", QStringLiteral(R"({"accountType":"PRIVATE","userIdToken" : "tok-7"})")}});
    const int ad = addAd({{"account", account}, {"ebay_active", 1}, {"categoryid", "161"}});
    runOneRound();
    QCOMPARE(column(ad, "is_edit"), QString::number(OutboxQueue::kResultUnknown));

    // The marketplace lists the ad it took.
    const QJsonObject listed{{"id", "E1"},
                             {"title", QJsonObject{{"value", "Fahrrad"}}},
                             {"ad-status", QJsonObject{{"value", "ACTIVE"}}},
                             {"price", QJsonObject{{"amount", QJsonObject{{"value", 25}}}}}};
    const QJsonObject page{{"ads", QJsonObject{{"value", QJsonObject{{"ad", QJsonArray{listed}},
                                                                    {"paging", QJsonObject{{"numFound", 1}}}}}}}};
    m_server->on("*", "/relay/ads.php", StandInReply::json(QJsonDocument(page).toJson(QJsonDocument::Compact)));
    EbayKl_Ads refresh;
    refresh.openDatabase();
    refresh.RefreshAds(refresh.database());
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM items")).value(), 1);
    QCOMPARE(column(ad, "itemid"), QString("E1"));

    m_waits.clear();
    runOneRound();
    QCOMPARE(m_server->requestsTo("/relay/listad.php").size(), 1);
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM items")).value(), 1);
    QCOMPARE(column(ad, "folder") + "|" + column(ad, "itemid") + "|" + column(ad, "state"), QString("-9|E1|ACTIVE"));
}

void TestLister::endCancelsTheRunningPosting_data()
{
    QTest::addColumn<bool>("hang");
    QTest::newRow("hosts refuse") << false;
    QTest::newRow("relay never answers") << true;
}

// The end comes between two ads or in the middle of a request: the worker stops at once and
// the ad it held waits in the outbox for the next start.
void TestLister::endCancelsTheRunningPosting()
{
    QFETCH(bool, hang);
    if (hang)
        m_server->on("POST", "/relay/sendimage.php", StandInReply::stalled());
    else
        QCoreApplication::instance()->setProperty("avapiurl", QStringLiteral("http://127.0.0.1:%1/relay").arg(closedPort()));
    queueAds(2000, ebayAdWithPicture());
    EbayKl_Lister::setWaitFunction([](EbayKl_Lister::Wait kind, int seconds, bool &shutdown, bool &runNow) {
        ThreadHelper::WaitSeconds(kind == EbayKl_Lister::Wait::First ? 0 : seconds, shutdown, runNow);
    });
    auto *worker = new EbayKl_Lister;
    auto *thread = new WorkerThread(worker, "doWork");
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    thread->start(QThread::IdlePriority);
    if (hang)
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requestsTo("/relay/sendimage.php").size(), 1, 10000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(polledCount(m_db->selectCount(QStringLiteral("SELECT id FROM itemshistory"))) > 0, 10000);

    QElapsedTimer clock;
    clock.start();
    QCoreApplication::instance()->setProperty("AppDown", 1);
    QVERIFY(waitForWorkerThreads({thread}, 10000));
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    delete thread;
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM items WHERE folder=-2 AND is_edit=0")).value(), 2000);
}

void TestLister::passEndsWithItsReport_data()
{
    QTest::addColumn<bool>("captcha"); // the ad comes back after each try; else the failed ads stay held
    QTest::addColumn<int>("ads");
    QTest::addColumn<int>("stopAtThrottle"); // the throttle wait in which the stop comes
    QTest::addColumn<bool>("toldAtFirstThrottle"); // the notice and the recount came before the first throttle
    QTest::addColumn<QStringList>("told"); // the start of each notice

    QTest::newRow("ad that comes back every pass") << true << 1 << 3 << true
                                                   << QStringList{"CAPTCHA!", "CAPTCHA!", "CAPTCHA!"};
    QTest::newRow("stop after a pass with a failure") << false << 1 << 1 << true << QStringList{"MarktDe: "};
    QTest::newRow("stop inside a pass") << false << 2 << 1 << false << QStringList{"MarktDe: "};
}

// Each pass through the outbox ends with its notice and the counters read whole: neither
// waits for an outbox that never empties, and a stop still delivers them.
void TestLister::passEndsWithItsReport()
{
    QFETCH(bool, captcha);
    QFETCH(int, ads);
    QFETCH(int, stopAtThrottle);
    QFETCH(bool, toldAtFirstThrottle);
    QFETCH(QStringList, told);
    if (captcha) {
        refuseShpock(QStringLiteral("recaptcha required"));
        const int ad = addAd({});
        const int account = addAccount(QStringLiteral("shpock"), {{"citylong", QStringLiteral("48.2, 16.37|Wien")}});
        addPlatformRow(ad, QStringLiteral("shpock"), account);
    } else {
        m_server->on("POST", "/m/webservice/rest/v3/json/createAdvert", StandInReply::json(R"({"fault":{"systemMessage":"x"}})"));
        for (int i = 0; i < ads; ++i)
            marktDeAd({{"title", QStringLiteral("Rad %1").arg(i)}});
    }
    const auto recounts = [this] {
        return std::count_if(m_counts->cbegin(), m_counts->cend(),
                             [](const QList<QVariant> &signal) { return signal.at(2).toBool(); });
    };
    int throttles = 0;
    int toldFirst = -1;
    long recountedFirst = -1;
    EbayKl_Lister::setWaitFunction([&](EbayKl_Lister::Wait kind, int, bool &shutdown, bool &) {
        if (kind == EbayKl_Lister::Wait::First)
            return;
        if (kind == EbayKl_Lister::Wait::Throttle && ++throttles == 1) {
            toldFirst = m_errors->size();
            recountedFirst = recounts();
        }
        shutdown = kind != EbayKl_Lister::Wait::Throttle || throttles == stopAtThrottle;
    });
    m_lister->realWork();
    QCoreApplication::instance()->setProperty("shpockdata", QVariant());

    QCOMPARE(throttles, stopAtThrottle);
    QCOMPARE(toldFirst, toldAtFirstThrottle ? 1 : 0);
    QCOMPARE(recountedFirst > 0, toldAtFirstThrottle);
    QVERIFY(recounts() > 0);
    QCOMPARE(m_errors->size(), told.size());
    for (int i = 0; i < told.size(); ++i) {
        const QString text = m_errors->at(i).first().toString().section(QStringLiteral("§§§"), -1);
        QVERIFY2(text.startsWith(told.at(i)), qPrintable(text));
    }
    // The outbox counter is read whole with the ads still in it.
    if (captcha)
        QVERIFY2(counters().endsWith(QLatin1String("-2:1")), qPrintable(counters()));
}

void TestLister::passReportTellsHeldApart_data()
{
    QTest::addColumn<int>("held"); // ads whose posting lost its answer
    QTest::addColumn<int>("refused");
    QTest::addColumn<QString>("told");

    const QString reason = QStringLiteral("MarktDe: Der Titel ist zu kurz.");
    QTest::newRow("held only") << 2 << 0
                               << "2 Anzeigen sind vielleicht online: Auf das Inserieren kam keine lesbare Antwort, "
                                  "bitte prüfe sie im Konto, bevor Du sie erneut einstellst.";
    QTest::newRow("held and refused") << 1 << 1
                                      << "1 Anzeige ist vielleicht online: Auf das Inserieren kam keine lesbare "
                                         "Antwort, bitte prüfe sie im Konto, bevor Du sie erneut einstellst. 1 Anzeige konnte "
                                         "nicht hochgeladen werden: "
            + reason;
    QTest::newRow("refused only") << 0 << 2 << "2 Anzeigen konnten nicht hochgeladen werden, zuletzt: " + reason;
}

// The pass's one notice counts the ads whose answer was lost apart from the refused ones: they
// may be online, and are never told as not uploaded.
void TestLister::passReportTellsHeldApart()
{
    QFETCH(int, held);
    QFETCH(int, refused);
    QFETCH(QString, told);
    m_server->setFallback([](const RecordedRequest &request) {
        if (!request.path.endsWith(QLatin1String("/createAdvert")))
            return StandInReply::json("{}", 404);
        if (request.body.contains("Gehalten"))
            return StandInReply::dropped();
        return StandInReply::json(R"({"fault":{"systemMessage":"x","errors":[{"userMessage":"Der Titel ist zu kurz."}]}})",
                                  400);
    });
    for (int i = 0; i < held; ++i)
        marktDeAd({{"title", QStringLiteral("Gehalten%1").arg(i)}});
    for (int i = 0; i < refused; ++i)
        marktDeAd({{"title", QStringLiteral("Abgelehnt%1").arg(i)}});
    int waits = 0;
    EbayKl_Lister::setWaitFunction([&waits](EbayKl_Lister::Wait kind, int, bool &shutdown, bool &) {
        shutdown = kind == EbayKl_Lister::Wait::EmptyQueue || ++waits > 10;
    });
    m_lister->realWork();

    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM items WHERE is_edit=?"), {OutboxQueue::kResultUnknown}).value(),
             held);
    QCOMPARE(m_errors->size(), 1);
    QCOMPARE(m_errors->first().first().toString(), told);
}

void TestLister::countersReadWholeOnceTheOutboxIsEmpty()
{
    addAd({{"title", "Einzige"}});
    addAd({{"folder", -9}, {"title", "Schon online"}});
    // Rounds run until the outbox stays empty: the posting, then one that finds nothing.
    EbayKl_Lister::setWaitFunction([this](EbayKl_Lister::Wait kind, int seconds, bool &shutdown, bool &) {
        m_waits << qMakePair(kind, seconds);
        if (kind == EbayKl_Lister::Wait::EmptyQueue)
            shutdown = true;
    });
    m_lister->openDatabase();
    m_lister->realWork();

    QCOMPARE(m_waits.value(2), qMakePair(EbayKl_Lister::Wait::EmptyQueue, 30));
    QStringList whole;
    for (const QList<QVariant> &signal : *m_counts) {
        if (signal.at(2).toBool())
            whole << QStringLiteral("%1:%2").arg(signal.at(0).toInt()).arg(signal.at(1).toInt());
    }
    // Once, after the posting, with what the folders hold: the emptied outbox too.
    QCOMPARE(whole, QStringList({"-9:2", "-8:0", "-7:0", "-2:0"}));
    QCOMPARE(shownCounts().value(-9), 2);
}

void TestLister::tempPictures()
{
    m_lister->openDatabase();
    const QString folder = m_lister->database()->getImageTempPath();
    QVERIFY(!folder.isEmpty());
    QDir().mkpath(folder + QStringLiteral("sub"));
    for (int i = 0; i < 60; ++i) {
        QFile file(folder + QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    runOneRound();
    QCOMPARE(m_waits.at(1), qMakePair(EbayKl_Lister::Wait::EmptyQueue, 30));
    QStringList left = QDir(folder).entryList(QDir::Files);
    QCOMPARE(left.size(), 9);
    QCOMPARE(left.first(), QString("p51.jpg"));
    m_waits.clear();
    runOneRound();
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 0);
    QVERIFY(QDir(folder + QStringLiteral("sub")).exists());
}

void TestLister::threadWaitsWakesAndStops()
{
    QMutex lock;
    QList<QPair<EbayKl_Lister::Wait, int>> waits;
    EbayKl_Lister::setWaitFunction([&](EbayKl_Lister::Wait kind, int seconds, bool &shutdown, bool &runNow) {
        {
            QMutexLocker locker(&lock);
            waits << qMakePair(kind, seconds);
        }
        // Throttles pass at once; the first and the idle waits are real.
        ThreadHelper::WaitSeconds(kind == EbayKl_Lister::Wait::Throttle ? 0 : seconds, shutdown, runNow);
    });
    auto recorded = [&] {
        QMutexLocker locker(&lock);
        return waits;
    };
    auto *worker = new EbayKl_Lister;
    auto *thread = new QThread;
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &EbayKl_Lister::doWork);
    connect(worker, &EbayKl_Lister::finished, thread, &QThread::quit);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    QSignalSpy ended(thread, &QThread::finished);
    const int ad = addAd({});
    thread->start(QThread::IdlePriority);

    // The first wait holds the queued ad back until the wake-up.
    QTest::qWait(1500);
    QCOMPARE(column(ad, "folder"), QString("-2"));
    QCOMPARE(recorded(), (QList<QPair<EbayKl_Lister::Wait, int>>{{EbayKl_Lister::Wait::First, 30}}));
    QMetaObject::invokeMethod(worker, "DoListNow", Qt::QueuedConnection, Q_ARG(bool, false));
    QTRY_COMPARE_WITH_TIMEOUT(column(ad, "folder"), QString("-9"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(recorded().size(), 3, 5000);
    QCOMPARE(recorded().at(1), qMakePair(EbayKl_Lister::Wait::Throttle, 15));
    QCOMPARE(recorded().at(2), qMakePair(EbayKl_Lister::Wait::EmptyQueue, 30));

    // Shutdown during the idle wait: one more round, then the end.
    QCoreApplication::instance()->setProperty("AppDown", 1);
    QVERIFY(ended.wait(5000));
    QCOMPARE(recorded().size(), 3);
    delete thread;
}

void TestLister::useMariaDb(const QString &database)
{
    const MySqlTestEnv env = MySqlTestEnv::fromEnvironment();
    MYSQL_REQUIRE_OR_SKIP(env);
    m_news.reset();
    m_errors.reset();
    m_counts.reset();
    m_lister.reset();
    m_db.reset();
    resetStorageState();
    const QString name = env.createScratchDatabase(database);
    QVERIFY(!name.isEmpty());
    writeMysqlSetup(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/'), env.host,
                    env.port, env.user, env.password, name, true);
    m_db = std::make_unique<Dbfunc>(QString());
    QVERIFY(m_db->isMysql);
    m_lister = std::make_unique<EbayKl_Lister>();
    m_news = std::make_unique<QSignalSpy>(m_lister.get(), &EbayKl_Lister::sendaddNewsItem);
    m_errors = std::make_unique<QSignalSpy>(m_lister.get(), &EbayKl_Lister::SendError);
    m_counts = std::make_unique<QSignalSpy>(m_lister.get(), &EbayKl_Lister::ChangeFolderCount);
}

bool TestLister::useEdition(bool mariaDb, const QString &database)
{
    if (!mariaDb)
        return true;
    useMariaDb(database);
    return !QTest::currentTestFailed() && m_db->isMysql;
}

void TestLister::networkEditionTakesOnlyItsOwnOutbox()
{
    if (!useEdition(true, QStringLiteral("adv_lister")))
        return;
    QCoreApplication::instance()->setProperty("mysqlsyncworkstation", true);

    const int foreign = addAd({{"pcname", "anderer-pc"}, {"marker", -5}, {"title", "Fremd"}});
    answerMarketplaces();
    const int own = marktDeAd({{"marker", 1}, {"title", "Eigen"}});
    const int due = addAd({{"folder", -3}, {"planning", "2020-01-01 10:00:00"}, {"pcname", ""}, {"marker", 5}});
    runOneRound();

    QCOMPARE(entries().value(0), QString("progress:Anzeige wird gerade bearbeitet"));
    QCOMPARE(m_news->first().first().value<NewsItem>().title, QString("Eigen"));
    QCOMPARE(column(own, "folder"), QString("-9"));
    QCOMPARE(column(foreign, "folder"), QString("-2"));
    QCOMPARE(column(due, "folder"), QString("-2"));
    QCOMPARE(column(due, "pcname"), host());
    QVERIFY2(counters().startsWith(QLatin1String("-2:1 -3:-1 ")), qPrintable(counters()));
}

void TestLister::twoListersPostAnAdOnce_data()
{
    QTest::addColumn<bool>("mariaDb");
    QTest::newRow("sqlite") << false;
    QTest::newRow("mariadb") << true;
}

// Two workstations read the same outbox ad: the second one tries to take it while the first
// one posts it. The ad is posted once and filed as after one posting; the second worker
// leaves it without a trace.
void TestLister::twoListersPostAnAdOnce()
{
    QFETCH(bool, mariaDb);
    if (!useEdition(mariaDb, QStringLiteral("adv_lister_race")))
        return;
    m_lister->openDatabase();
    const int ad = marktDeAd({});
    const QString id = QString::number(ad);
    const QString title = QStringLiteral("Fahrrad");

    // The second worker on a thread of its own, with its own connection, as on another workstation.
    QThread thread;
    QObject context;
    context.moveToThread(&thread);
    thread.start();
    auto *second = new EbayKl_Lister;
    second->moveToThread(&thread);
    QVERIFY(QMetaObject::invokeMethod(&context, [second] { second->openDatabase(); }, Qt::BlockingQueuedConnection));
    QSignalSpy secondNews(second, &EbayKl_Lister::sendaddNewsItem);
    QSignalSpy secondErrors(second, &EbayKl_Lister::SendError);
    QSignalSpy secondCounts(second, &EbayKl_Lister::ChangeFolderCount);
    // Taken (its progress entry follows the hold) or left: the first posting may go on.
    QSemaphore secondTried;
    connect(second, &EbayKl_Lister::sendaddNewsItem, second, [&secondTried] { secondTried.release(); },
            Qt::DirectConnection);
    std::atomic<bool> secondDone{false};
    std::atomic<bool> secondTook{false};

    const QString create = QStringLiteral("/m/webservice/rest/v3/json/createAdvert");
    m_server->on("POST", "/m/webservice/rest/v3/json/activateAdvert", StandInReply::json(R"({"result":{}})"));
    std::atomic<bool> firstRequest{true};
    m_server->setFallback([&](const RecordedRequest &request) {
        if (request.path != create)
            return StandInReply::json("{}", 404);
        if (firstRequest.exchange(false)) {
            QMetaObject::invokeMethod(&context, [&, second] {
                secondTook = second->doList(id, &title);
                secondDone = true;
                secondTried.release();
            });
            secondTried.tryAcquire(1, 60000);
        }
        return StandInReply::json(R"({"fault":null,"result":{"advertId":"N1"}})");
    });

    QVERIFY(m_lister->doList(id, &title));
    QTRY_VERIFY_WITH_TIMEOUT(secondDone, 60000);
    QVERIFY(QMetaObject::invokeMethod(&context, [second] { delete second; }, Qt::BlockingQueuedConnection));
    thread.quit();
    QVERIFY(thread.wait(60000));

    QCOMPARE(m_server->requestsTo(create).size(), 1);
    QVERIFY(!secondTook);
    QCOMPARE(secondNews.size(), 0);
    QCOMPARE(secondErrors.size(), 0);
    QCOMPARE(secondCounts.size(), 0);
    QCOMPARE(column(ad, "folder"), QString("-9"));
    QCOMPARE(column(ad, "marktdeid"), QString("N1"));
    QCOMPARE(column(ad, "marktdestate"), QString("ACTIVE"));
    QCOMPARE(column(ad, "is_edit"), QString("0"));
    QCOMPARE(column(ad, "lasterror"), QString());
    QCOMPARE(entries(), QStringList({"progress:Anzeige wird gerade bearbeitet",
                                     "newad:Die Anzeige wurde erfolgreich auf MarktDe inseriert"}));
    // The posting's progress entry went with its end; the worker that left the ad wrote none.
    QCOMPARE(entriesOf(QStringLiteral("progress")), 0);
    QCOMPARE(counters(), QString("-2:-1 -9:1"));
}

void TestLister::queuedActionTakenElsewhereIsLeft_data()
{
    twoListersPostAnAdOnce_data();
}

// The round read two queued ends; while it ends the first, another worker takes the second.
// The round leaves that one to it.
void TestLister::queuedActionTakenElsewhereIsLeft()
{
    QFETCH(bool, mariaDb);
    if (!useEdition(mariaDb, QStringLiteral("adv_lister_actions")))
        return;
    const int first = addAd(queuedOn(QStringLiteral("ebay"), 3));
    const int second = addAd(queuedOn(QStringLiteral("ebay"), 3));
    const QString end = QStringLiteral("/relay/ad_end.php");
    std::atomic<bool> firstRequest{true};
    m_server->setFallback([&](const RecordedRequest &request) {
        if (request.path != end)
            return StandInReply::json("{}", 404);
        if (firstRequest.exchange(false)) {
            // The other worker takes the end still queued, on a connection of its own.
            Dbfunc other(true, QStringLiteral("OtherWorker"));
            requireWritten(other.executeSQL(QStringLiteral("UPDATE items SET canextend = 0 WHERE canextend = 55")),
                           other);
        }
        return StandInReply::text("OK");
    });

    runOneRound();

    QCOMPARE(m_server->requestsTo(end).size(), 1);
    QStringList states{column(first, "state"), column(second, "state")};
    states.sort();
    QCOMPARE(states, QStringList({"ACTIVE", "DELETED"}));
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM items WHERE canextend <> 0")).value(), 0);
    QCOMPARE(entriesOf(QStringLiteral("end")), 1);
}

void TestLister::unreadShortcutsPostNothing_data()
{
    QTest::addColumn<QString>("market");
    QTest::addColumn<QString>("path"); // where the posting goes
    QTest::newRow("eBay Kleinanzeigen") << "ebay" << "/relay/listad.php";
    QTest::newRow("Quoka") << "quoka" << "/api/InsertAd";
}

// Shortcuts that could not be read would reach the marketplace as their codes: the ad is not
// posted, nothing counts it as failed, and it waits in the outbox for the next round, which
// posts it with the shortcut filled in.
void TestLister::unreadShortcutsPostNothing()
{
    QFETCH(QString, market);
    QFETCH(QString, path);
    answerMarketplaces();
    QVERIFY(m_db->executeSQL(QStringLiteral("INSERT INTO textshortcuts (shortcut, mtext) VALUES ('gruss', 'Bis bald')")));
    const bool ebay = market == QLatin1String("ebay");
    const int account = addAccount(ebay ? QStringLiteral("eBay Kleinanzeigen") : QStringLiteral("Quoka"),
                                   {{"token", ebay ? QString() : QString::fromUtf8(kQuokaSession)}});
    const QVariantMap postedOn = ebay ? QVariantMap{{"account", account}, {"ebay_active", 1}, {"categoryid", "161"}}
                                      : QVariantMap{{"account_quoka", account}, {"quoka_active", 1},
                                                    {"quokacatid", "03_0100_07"}};
    QVariantMap values = postedOn;
    values.insert(QStringLiteral("desc"), QStringLiteral("Gut erhalten. $gruss$"));
    const int ad = addAd(values);
    m_server->clearRequests();
    {
        UnreadableTable unreadable(m_db->database(), QStringLiteral("textshortcuts"));
        m_lister->doList(QString::number(ad));
    }
    QVERIFY(m_server->requestsTo(path).isEmpty());
    QCOMPARE(column(ad, "folder"), QStringLiteral("-2"));
    QCOMPARE(column(ad, "is_edit"), QStringLiteral("0"));
    QVERIFY2(entries().isEmpty(), qPrintable(entries().join(QLatin1Char('|'))));

    m_lister->doList(QString::number(ad));
    QCOMPARE(m_server->requestsTo(path).size(), 1);
    const QByteArray sent = m_server->requestsTo(path).first().body;
    QVERIFY2(!sent.contains("gruss") && sent.contains("Bis") && sent.contains("bald"), sent.constData());
    QCOMPARE(column(ad, "folder"), QStringLiteral("-9"));
}

QTEST_GUILESS_MAIN(TestLister)
#include "testlister.moc"

void TestLister::stepWithTheFileHeldActsOnNoDefault_data()
{
    QTest::addColumn<QString>("step");
    for (const char *step : {"folder totals", "ad list", "category preset", "text shortcuts", "export"})
        QTest::newRow(step) << QString::fromLatin1(step);
}

// Steps that read before they act, run while another connection holds the file: each says it
// could not read, and nothing is written or handed on from a default. Run again after the
// release, the same step reads and goes through.
void TestLister::stepWithTheFileHeldActsOnNoDefault()
{
    QFETCH(QString, step);
    const int ad = addAd({{"title", "Sofa"}});
    QVERIFY(m_db->executeSQL(QStringLiteral("INSERT INTO textshortcuts (shortcut, mtext) VALUES (?, ?)"),
                             {QStringLiteral("gruss"), QStringLiteral("Viele Grüße")}));
    const QString exported = m_dir->dataPath() + QStringLiteral("export.json");
    QString wrong; // what a step did that it should not have
    // True when the step read what it needed and acted on it.
    const auto run = [&]() -> bool {
        if (step == QLatin1String("folder totals"))
            return !FolderTotals::systemFolders(*m_db).isEmpty();
        if (step == QLatin1String("ad list")) {
            const DbRead<AdListStatement> statement = AdListQuery(m_db.get()).build(AdListState());
            if (statement.ok() && statement->sql.isEmpty())
                wrong = QStringLiteral("a list statement read without its text");
            return statement.ok();
        }
        if (step == QLatin1String("category preset"))
            return Statics::getFixedCategory(QStringLiteral("cat_ebay"), QStringLiteral("attr_ebay"), QStringLiteral("-9"),
                                             m_db.get(), QString::number(ad));
        if (step == QLatin1String("text shortcuts")) {
            QString text = QStringLiteral("$gruss$");
            const bool read = Statics::ReplaceShortCuts({}, text, m_db.get());
            // Unread, the text keeps the shortcut: nothing half-replaced is sent.
            if (text != (read ? QStringLiteral("Viele Grüße") : QStringLiteral("$gruss$")))
                wrong = text;
            return read;
        }
        QString told;
        const bool done = Statics::exportData(m_db.get(), 0, exported, {ad}, told, false);
        if (done != (QFile(exported).size() > 0) || (!done && !told.contains(QStringLiteral("Datenbank belegt"))))
            wrong = told;
        return done;
    };

    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("stepholder"));
        other.setDatabaseName(m_db->database().databaseName());
        QVERIFY(other.open());
        QSqlQuery hold(other);
        QVERIFY(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        bool read = true;
        QElapsedTimer clock;
        clock.start();
        {
            // The step's own statements keep within what its caller allows.
            const LockWaits::Allowance brief(200);
            read = run();
        }
        const qint64 waited = clock.elapsed();
        QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
        hold = QSqlQuery();
        other.close();
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QVERIFY2(!read, "the step acted while the file was held");
        QVERIFY2(waited < 3000, qPrintable(QStringLiteral("the held step took %1 ms").arg(waited)));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("stepholder"));
    QVERIFY(run());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}
