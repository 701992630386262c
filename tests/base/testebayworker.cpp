// The eBay worker: its loop and waits, at most eight readers, the sold list and its
// day option, new listings as ads, sold quantities, and the end and removal of listings
// that sold out or vanished.
#include "adactionstestkit.h"
#include "craftedpictures.h"
#include "ebay/ebay.h"
#include "ebaytestkit.h"
#include "shoptestkit.h"
#include "storage/cryptkeys.h"
#include "storage/simplecrypt.h"
#include "unreadabletable.h"

#include <QSqlQuery>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {

using Listing = EbayStandIn::Listing;

const QString kUid = QStringLiteral("ebayuid");

// A GetSellerList page request of a reader (the page count asks without a detail level).
int readerPage(const RecordedRequest &request)
{
    const QString body = QString::fromUtf8(request.body);
    if (!body.contains(QLatin1String("<DetailLevel>")))
        return 0;
    const int from = body.indexOf(QLatin1String("<PageNumber>")) + 12;
    return body.mid(from, body.indexOf(QLatin1String("</PageNumber>")) - from).toInt();
}

StandInReply soldList(const QStringList &ids)
{
    QString items;
    for (const QString &id : ids)
        items += QStringLiteral("<Item><ItemID>%1</ItemID><Quantity>1</Quantity><SellingStatus><QuantitySold>1"
                                "</QuantitySold></SellingStatus></Item>")
                     .arg(id);
    return EbayStandIn::xml(QStringLiteral("GetMyeBaySelling"), QStringLiteral("Success"), items);
}

// Changes made so far through the worker's own connection.
int workerChanges()
{
    for (const QString &name : QSqlDatabase::connectionNames()) {
        if (!name.startsWith(QLatin1String("ebayDB_")))
            continue;
        QSqlQuery query(QSqlDatabase::database(name));
        return query.exec(QStringLiteral("SELECT total_changes()")) && query.next() ? query.value(0).toInt() : -1;
    }
    return -1;
}

// What the worker told the window, one line per signal: "news:<type>:<title>:<text>", "count:<folder>:<change>".
QStringList *recordSignals(Ebay &worker)
{
    auto *lines = new QStringList;
    QObject::connect(&worker, &QObject::destroyed, [lines] { delete lines; });
    QObject::connect(&worker, &Ebay::sendaddNewsItem, [lines](const NewsItem &item) {
        *lines << QStringLiteral("news:%1:%2:%3").arg(item.infotype, item.title, item.textinfo);
    });
    QObject::connect(&worker, &Ebay::ChangeFolderCount, [lines](int folder, int change, bool) {
        *lines << QStringLiteral("count:%1:%2").arg(folder).arg(change);
    });
    return lines;
}

} // namespace

class TestEbayWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void noInterfaceNoRequest();
    void viewerMakesNoRequest();
    void twentyPagesStartEightReadersFirst();
    void newListingsBecomeAds();
    void soldListDecidesTheWindow();
    void unreachableEbayIsToldOncePerSpell();
    void unreadableRoundAsksAndWritesNothing_data();
    void unreadableRoundAsksAndWritesNothing();
    void vanishedListings_data();
    void vanishedListings();
    void cutListsRemoveNothing_data();
    void cutListsRemoveNothing();
    void repeatedPagesAskNoDetails();
    void emptiedAccountIsSwept_data();
    void emptiedAccountIsSwept();
    void soldOrVanishedAdIsEnded_data();
    void soldOrVanishedAdIsEnded();
    void quantities_data();
    void quantities();
    void roundKeepsQuantities();
    void description_data();
    void description();
    void unfitPicturesTakeNoPlace();

private:
    // One round of the worker on the test thread; the waits as "<kind>:<seconds>".
    QStringList runRound(Ebay &worker);
    void addInterface(const QVariantMap &values = {});
    void pages(const QList<QList<Listing>> &pages);
    int addItem(const QString &externalId, int folder, const QString &title = QStringLiteral("Rad"));
    int addAccount(const QString &platform);
    QString item(int id, const char *column) const;

    std::unique_ptr<TemplateDatabase> m_template;
    std::unique_ptr<ShopTestEnvironment> m_env;
    std::unique_ptr<EbayStandIn> m_ebay;
    QList<int> m_runningAtWait;
    int m_highestPageAtFirstWait = 0;
};

void TestEbayWorker::initTestCase()
{
    qRegisterMetaType<NewsItem>();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
}

void TestEbayWorker::init()
{
    m_env = std::make_unique<ShopTestEnvironment>(*m_template);
    QVERIFY(m_env->ok);
    m_ebay = std::make_unique<EbayStandIn>(m_env->server);
    EbayStandIn::setRegistration();
    Api_Ebay::setTimeoutFunction([](int) { return 2000; });
    m_ebay->standing(QStringLiteral("GetMyeBaySelling"), soldList({}));
    m_ebay->standing(QStringLiteral("GetUser"), EbayStandIn::xml(QStringLiteral("GetUser"), QStringLiteral("Success"),
                                                                 QStringLiteral("<User><Site>Germany</Site></User>")));
    m_ebay->detailsById();
    m_runningAtWait.clear();
    m_highestPageAtFirstWait = 0;
}

void TestEbayWorker::cleanup()
{
    Ebay::setWaitFunction(nullptr);
    Api_Ebay::setTimeoutFunction(nullptr);
    m_ebay.reset();
    m_env.reset();
}

QStringList TestEbayWorker::runRound(Ebay &worker)
{
    QStringList waits;
    Ebay::setWaitFunction([this, &waits, &worker](Ebay::Wait kind, int seconds, bool &shutdown, bool &) {
        if (kind == Ebay::Wait::Readers) {
            if (m_runningAtWait.isEmpty()) {
                for (const RecordedRequest &request : m_ebay->calls(QStringLiteral("GetSellerList")))
                    m_highestPageAtFirstWait = qMax(m_highestPageAtFirstWait, readerPage(request));
            }
            m_runningAtWait << worker.runningReaders();
            QTest::qWait(10);
            return;
        }
        waits << QStringLiteral("%1:%2").arg(int(kind)).arg(seconds);
        if (kind == Ebay::Wait::AfterRound || kind == Ebay::Wait::Viewer)
            shutdown = true;
    });
    worker.ExecuteAll();
    return waits;
}

void TestEbayWorker::addInterface(const QVariantMap &values)
{
    QVariantMap row{{"extapis_field1", Shopware::scrambledShopSecret(QStringLiteral("TOKEN"))},
                    {"extapis_field3", "false"}};
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        row[it.key()] = it.value();
    QVERIFY(m_env->addInterface(QStringLiteral("eBay"), QStringLiteral("Mein eBay"), kUid, row) > 0);
}

void TestEbayWorker::pages(const QList<QList<Listing>> &listingPages)
{
    m_ebay->handler(QStringLiteral("GetSellerList"), [listingPages](const RecordedRequest &request) {
        const int page = readerPage(request);
        if (page == 0)
            return EbayStandIn::sellerPage({}, listingPages.size());
        return EbayStandIn::sellerPage(listingPages.value(page - 1), listingPages.size());
    });
}

int TestEbayWorker::addItem(const QString &externalId, int folder, const QString &title)
{
    return m_env->db->insertSqlClean({{"title", title}, {"externalid", externalId}, {"folder", folder}, {"quantity", 2}},
                                     QStringLiteral("items"));
}

int TestEbayWorker::addAccount(const QString &platform)
{
    return m_env->db->insertSqlClean({{"accountname", "konto"},
                                      {"platform", platform},
                                      {"username", "konto"},
                                      {"password", SimpleCrypt(CryptKeys::accountKey()).encryptToString("geheim")},
                                      {"token", R"({"userIdToken" : "t"})"},
                                      {"active", 1}},
                                     QStringLiteral("accounts"));
}

QString TestEbayWorker::item(int id, const char *column) const
{
    return m_env->db->selectOne(QStringLiteral("SELECT %1 FROM items WHERE id=?").arg(QLatin1String(column)), {id}).value();
}

void TestEbayWorker::noInterfaceNoRequest()
{
    Ebay worker;
    QSignalSpy folder(&worker, &Ebay::CheckAndAddInterfaceFolder);
    QCOMPARE(runRound(worker), (QStringList{QStringLiteral("0:120"), QStringLiteral("2:10800")}));
    QCOMPARE(folder.size(), 0);
    QCOMPARE(m_env->server.requestCount(), 0);
}

void TestEbayWorker::viewerMakesNoRequest()
{
    addInterface();
    QCoreApplication::instance()->setProperty("mysqlsyncworkstation", false);
    Ebay worker;
    QCOMPARE(runRound(worker), (QStringList{QStringLiteral("0:120"), QStringLiteral("1:64")}));
    QCOMPARE(m_env->server.requestCount(), 0);
}

void TestEbayWorker::twentyPagesStartEightReadersFirst()
{
    addInterface();
    QList<QList<Listing>> listings;
    for (int page = 1; page <= 20; ++page)
        listings << QList<Listing>{Listing{QString::number(page)}};
    pages(listings);
    Ebay worker;
    QSignalSpy status(&worker, &Ebay::getStatus);
    runRound(worker);
    QVERIFY(!m_runningAtWait.isEmpty());
    QCOMPARE(m_runningAtWait.first(), 8);
    QVERIFY(m_highestPageAtFirstWait <= 8);
    QVERIFY(*std::max_element(m_runningAtWait.cbegin(), m_runningAtWait.cend()) <= 8);
    QCOMPARE(worker.runningReaders(), 0);
    QList<int> read;
    for (const RecordedRequest &request : m_ebay->calls(QStringLiteral("GetSellerList")))
        read << readerPage(request);
    std::sort(read.begin(), read.end());
    QList<int> expected{0};
    for (int page = 1; page <= 20; ++page)
        expected << page;
    QCOMPARE(read, expected);
    bool last = false;
    for (const QList<QVariant> &signal : status)
        last = last || signal.at(0).toString() == QLatin1String("eBay: 20 von 20 Seiten");
    QVERIFY(last);
}

void TestEbayWorker::newListingsBecomeAds()
{
    addInterface({{"extapis_account_ebay", 3}, {"extapis_account_shpock", 5}, {"extapis_field4", "<b>[Description]</b>"}});
    Listing twice{QStringLiteral("42"), 2};
    Listing soldOut{QStringLiteral("43"), 1, 1};
    Listing alsoSoldOut{QStringLiteral("44"), 1, 1};
    // Each page brings a listing of its own, whichever reader answers first: a page of repeats
    // alone would cut the listing short.
    pages({{twice, soldOut}, {twice, alsoSoldOut}});
    Ebay worker;
    QStringList shown;
    connect(&worker, &Ebay::CheckAndAddInterfaceFolderItem,
            [&shown](int, const QString &external, const QString &parent, const QString &name) {
                shown << external + QLatin1Char('|') + parent + QLatin1Char('|') + name;
            });
    QSignalSpy counts(&worker, &Ebay::ChangeFolderCount);
    QSignalSpy news(&worker, &Ebay::sendaddNewsItem);
    runRound(worker);

    Dbfunc &db = *m_env->db;
    const DbRows ads = db.select(QStringLiteral("SELECT * FROM items WHERE externalid LIKE 'ebayuid%'")).value();
    QCOMPARE(ads.size(), 1);
    const DbRow &ad = ads.first();
    QCOMPARE(ad.value("externalid").toString(), QStringLiteral("ebayuid_42"));
    QCOMPARE(ad.value("title").toString(), QStringLiteral("Titel 42"));
    QCOMPARE(ad.value("desc").toString(), QStringLiteral("<b>Beschreibung \"42\"</b>"));
    QCOMPARE(ad.value("quantity").toInt(), 2);
    QCOMPARE(ad.value("price").toInt(), 13);
    QCOMPARE(ad.value("account").toInt(), 3);
    QCOMPARE(ad.value("ebay_active").toInt(), 1);
    QCOMPARE(ad.value("marktde_active").toInt(), 0);
    QCOMPARE(ad.value("starttime").toString(), QStringLiteral("2026-12-01 10:00:00"));
    QCOMPARE(db.selectOne(QStringLiteral("SELECT ip_account FROM ip_items_platforms WHERE ip_parentid=? AND "
                                         "ip_platformtype='shpock'"),
                          {ad.value("id")}).value(),
             QStringLiteral("5"));

    // Not split into categories: one folder below the interface's own.
    const QString interfaceFolder = db.selectOne(QStringLiteral("SELECT id FROM folders WHERE externalid=?"), {kUid}).value();
    const DbRows folders = db.select(QStringLiteral("SELECT * FROM folders WHERE externalid='ebayuid_0'")).value();
    QCOMPARE(folders.size(), 1);
    QCOMPARE(folders.first().value("foldername").toString(), QStringLiteral("Alle Artikel"));
    QCOMPARE(folders.first().value("folderparentid").toString(), interfaceFolder);
    QCOMPARE(ad.value("folder").toString(), folders.first().value("id").toString());
    QCOMPARE(shown, QStringList{QStringLiteral("ebayuid_0|ebayuid|Alle Artikel")});
    QCOMPARE(counts.size(), 1);
    QCOMPARE(counts.first().at(1).toInt(), 1);
    QCOMPARE(news.size(), 1);
    const NewsItem entry = news.first().first().value<NewsItem>();
    QCOMPARE(entry.infotype, QStringLiteral("newebay"));
    QCOMPARE(entry.textinfo, QStringLiteral("Der Artikel wurde neu eingelesen"));

    // The next round finds it known: no second ad, no details asked again. The sold-out
    // listings have no ad, so they count as new once more.
    m_env->server.clearRequests();
    Ebay again;
    runRound(again);
    QCOMPARE(db.selectOne(QStringLiteral("SELECT COUNT(*) FROM items WHERE externalid LIKE 'ebayuid%'")).value(), QStringLiteral("1"));
    const QList<RecordedRequest> details = m_ebay->calls(QStringLiteral("GetItem"));
    QCOMPARE(details.size(), 2);
    for (const RecordedRequest &request : details)
        QVERIFY(!request.body.contains("<ItemID>42</ItemID>"));
}

void TestEbayWorker::soldListDecidesTheWindow()
{
    addInterface();
    pages({});
    m_ebay->enqueue(QStringLiteral("GetMyeBaySelling"),
                    EbayStandIn::failure(QStringLiteral("GetMyeBaySelling"), QStringLiteral("Token abgelaufen")));
    Ebay first;
    QSignalSpy news(&first, &Ebay::sendaddNewsItem);
    runRound(first);
    Dbfunc &db = *m_env->db;
    QCOMPARE(db.getOption(QStringLiteral("ebaydaysx")).valueOr(QString()), QString());
    QCOMPARE(news.size(), 1);
    const NewsItem entry = news.first().first().value<NewsItem>();
    QCOMPARE(entry.infotype, QStringLiteral("newaderror"));
    QCOMPARE(entry.title, QStringLiteral("eBay Schnittstelle"));
    QCOMPARE(entry.textinfo, QStringLiteral("Token abgelaufen"));
    QVERIFY(m_ebay->calls(QStringLiteral("GetSellerList")).isEmpty());

    Ebay second;
    runRound(second);
    Ebay third;
    runRound(third);
    QCOMPARE(db.getOption(QStringLiteral("ebaydaysx")).valueOr(QString()),
             QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    const QList<RecordedRequest> sold = m_ebay->calls(QStringLiteral("GetMyeBaySelling"));
    QCOMPARE(sold.size(), 3);
    QVERIFY(sold.at(1).body.contains("<DurationInDays>30</DurationInDays>"));
    QVERIFY(sold.at(2).body.contains("<DurationInDays>2</DurationInDays>"));
    // The token went out as stored, deciphered.
    QVERIFY(sold.at(2).body.contains("<eBayAuthToken>TOKEN</eBayAuthToken>"));
}

// eBay cannot be reached for several rounds: told at the first round only; once eBay answered,
// the next spell is told again.
void TestEbayWorker::unreadableRoundAsksAndWritesNothing_data()
{
    QTest::addColumn<QString>("table");
    // Unread, a second folder of the interface would be made.
    QTest::newRow("the interface's folder") << "folders";
    // Unread, no vanished listing could be told and every listing would pass for new.
    QTest::newRow("the stored listings") << "items";
}

// The round can't read what it acts on: it asks eBay nothing and writes no ad; the next round,
// with the reads running, takes the listings.
void TestEbayWorker::unreadableRoundAsksAndWritesNothing()
{
    QFETCH(QString, table);
    addInterface();
    pages({{Listing{QStringLiteral("42")}}});
    {
        UnreadableTable unreadable(m_env->db->database(), table);
        Ebay worker;
        runRound(worker);
        QCOMPARE(m_env->server.requestCount(), 0);
    }
    Dbfunc &db = *m_env->db;
    QCOMPARE(db.selectCount(QStringLiteral("SELECT id FROM folders WHERE externalid=?"), {kUid}).value(),
             table == QLatin1String("folders") ? 0 : 1);
    QCOMPARE(db.selectCount(QStringLiteral("SELECT id FROM items WHERE externalid LIKE 'ebayuid%'")).value(), 0);

    Ebay again;
    runRound(again);
    QCOMPARE(db.selectCount(QStringLiteral("SELECT id FROM folders WHERE externalid=?"), {kUid}).value(), 1);
    QCOMPARE(db.selectCount(QStringLiteral("SELECT id FROM items WHERE externalid='ebayuid_42'")).value(), 1);
}

void TestEbayWorker::unreachableEbayIsToldOncePerSpell()
{
    addInterface();
    pages({});
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString away = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    const QString there = m_env->server.url(QString());
    QCoreApplication::instance()->setProperty("ebayapiurl", away);
    Ebay worker;
    QStringList *told = recordSignals(worker);
    // Rounds 1 to 3 find no eBay, round 4 an answer, rounds 5 and 6 no eBay again.
    int rounds = 0;
    QList<int> toldAfterRound;
    Ebay::setWaitFunction([&](Ebay::Wait kind, int, bool &shutdown, bool &) {
        if (kind != Ebay::Wait::AfterRound)
            return;
        toldAfterRound << told->filter(QStringLiteral("news:newaderror:eBay Schnittstelle:Keine Verbindung")).size();
        ++rounds;
        QCoreApplication::instance()->setProperty("ebayapiurl", rounds == 3 ? there : away);
        shutdown = rounds == 6;
    });
    worker.ExecuteAll();

    QCOMPARE(toldAfterRound, (QList<int>{1, 1, 1, 1, 2, 2}));
    QCOMPARE(m_ebay->calls(QStringLiteral("GetMyeBaySelling")).size(), 1);
}

void TestEbayWorker::vanishedListings_data()
{
    QTest::addColumn<bool>("readerError");
    QTest::addColumn<int>("stockAction");
    QTest::newRow("removed") << false << -8;
    QTest::newRow("a reader error keeps everything") << true << -8;
    QTest::newRow("only quantities") << false << 0;
}

void TestEbayWorker::vanishedListings()
{
    QFETCH(bool, readerError);
    QFETCH(int, stockAction);
    addInterface({{"extapis_nostockaction", stockAction}});
    Dbfunc &db = *m_env->db;
    const int kept = addItem(QStringLiteral("ebayuid_1"), 12, QStringLiteral("Bleibt"));
    const int gone = addItem(QStringLiteral("ebayuid_2"), 12, QStringLiteral("Weg"));
    const int ended = addItem(QStringLiteral("ebayuid_2"), -8, QStringLiteral("Beendet"));
    const int other = addItem(QStringLiteral("ebayuid2_2"), 12, QStringLiteral("Andere Schnittstelle"));
    m_ebay->handler(QStringLiteral("GetSellerList"), [readerError](const RecordedRequest &request) {
        const int page = readerPage(request);
        if (page == 2 && readerError)
            return EbayStandIn::failure(QStringLiteral("GetSellerList"), QStringLiteral("Zeitüberschreitung"));
        // The last page empty: a listing ended while the pages were read, and the page counts one less.
        if (page == 2)
            return EbayStandIn::sellerPage({}, 1);
        return EbayStandIn::sellerPage({Listing{QStringLiteral("1")}}, 2);
    });
    Ebay worker;
    QSignalSpy counts(&worker, &Ebay::ChangeFolderCount);
    const QStringList *lines = recordSignals(worker);
    runRound(worker);
    const QStringList news = lines->filter(QStringLiteral("news:removeitem:"));

    auto exists = [&db](int id) {
        return !db.selectOne(QStringLiteral("SELECT id FROM items WHERE id=?"), {id}).value().isEmpty();
    };
    QVERIFY(exists(kept));
    QVERIFY(exists(other));
    QVERIFY(exists(ended));
    const bool removed = !readerError && stockAction == -8;
    QCOMPARE(exists(gone), !removed);
    QCOMPARE(db.selectOne(QStringLiteral("SELECT externalid FROM items WHERE id=?"), {ended}).value(),
             removed ? QString() : QStringLiteral("ebayuid_2"));
    QCOMPARE(news.size(), removed ? 1 : 0);
    QCOMPARE(counts.size(), removed ? 1 : 0);
    if (removed) {
        QCOMPARE(news.first(), QStringLiteral("news:removeitem:Weg:ist nicht mehr bei eBay aktiv und wurde gelöscht"));
        QCOMPARE(counts.first().at(0).toInt(), 12);
        QCOMPARE(counts.first().at(1).toInt(), -1);
        QCOMPARE(db.selectOne(QStringLiteral("SELECT quantity FROM items WHERE id=?"), {ended}).value(), QStringLiteral("0"));
    }
}

void TestEbayWorker::cutListsRemoveNothing_data()
{
    QTest::addColumn<QString>("cut");  // which list ends how
    QTest::addColumn<QString>("told"); // the error entry's text, and the pass's last status
    const QString sold = QStringLiteral("Die Liste von eBay (verkaufte Artikel) wurde nach %1 Seiten abgebrochen: ");
    const QString listings = QStringLiteral("Die Liste von eBay wurde nach %1 Seiten abgebrochen: ");
    const QString repeats = QStringLiteral("die Antwort wiederholt sich oder endet nicht.");
    const QString empty = QStringLiteral("Seite %1 war leer, obwohl die Liste weitere Einträge nennt.");
    QTest::newRow("sold list: the same page for a million pages") << "sold:same" << sold.arg(2) + repeats;
    QTest::newRow("sold list: the same sale, each page with another stamp") << "sold:stamped" << sold.arg(2) + repeats;
    QTest::newRow("sold list: an empty page while more are stated") << "sold:empty" << sold.arg(2) + empty.arg(2);
    QTest::newRow("sold list: a failing page")
        << "sold:failing" << sold.arg(2) + "Seite 2 konnte nicht gelesen werden. Grund: Zu viele Aufrufe";
    QTest::newRow("listings: every page repeats the first") << "listings:same" << listings.arg(2) + repeats;
    const QString listingsOne = QStringLiteral("Die Liste von eBay wurde nach 1 Seite abgebrochen: ");
    QTest::newRow("listings: empty pages while the count says 20") << "listings:empty" << listingsOne + empty.arg(1);
    QTest::newRow("listings: every page fails")
        << "listings:failing" << listingsOne + "Seite 1 konnte nicht gelesen werden. Grund: Zeitüberschreitung";
    QTest::newRow("listings: a new listing's details fail")
        << "listings:details" << "Nicht alle Anzeigen von eBay konnten gelesen werden: Zeitüberschreitung";
    QTest::newRow("listings: a page count beyond any account")
        << "listings:count" << "Die Antwort von eBay nennt 1000000 Seiten; so viele Anzeigen hat kein Konto.";
    // Pages read side by side: the text names the page that failed, not how many were done.
    QTest::newRow("listings: the second page fails")
        << "listings:second" << listings.arg(2) + "Seite 2 konnte nicht gelesen werden. Grund: Zeitüberschreitung";
    QTest::newRow("listings: the second page without its pagination")
        << "listings:unpaginated"
        << listings.arg(2) + "Seite 2 konnte nicht gelesen werden. Grund: Die Antwort von eBay enthält die Liste nicht.";
    QTest::newRow("listings: fewer listings than stated")
        << "listings:fewer" << "Die Liste von eBay ist unvollständig: sie nennt 3 Einträge, gelesen wurde 1.";
    QTest::newRow("listings: a page count that is no number")
        << "listings:countless" << "Die Antwort von eBay nennt keine lesbare Seitenzahl (viele).";
}

// A list of the pass that was cut short is incomplete: the pass says so in an error entry and
// in the status, removes no listing for having vanished, ends nothing it sold, and a sold list
// cut short does not count as the day's first.
void TestEbayWorker::cutListsRemoveNothing()
{
    QFETCH(QString, cut);
    QFETCH(QString, told);
    addInterface({{"extapis_nostockaction", -8}});
    const int listed = addItem(QStringLiteral("ebayuid_1"), 12, QStringLiteral("Gelesen"));
    const int beyond = addItem(QStringLiteral("ebayuid_2"), 12, QStringLiteral("Hinter dem Abbruch"));
    const QString how = cut.section(QLatin1Char(':'), 1);
    if (cut.startsWith(QLatin1String("sold:"))) {
        // Listing 2 sold out on the first page: a list cut short ends it all the same.
        m_ebay->handler(QStringLiteral("GetMyeBaySelling"), [how](const RecordedRequest &request) {
            const QString body = QString::fromUtf8(request.body);
            const int from = body.indexOf(QLatin1String("<PageNumber>")) + 12;
            const QString page = body.mid(from, body.indexOf(QLatin1String("</PageNumber>")) - from);
            const bool first = page == QLatin1String("1");
            if (how == QLatin1String("failing") && !first)
                return EbayStandIn::failure(QStringLiteral("GetMyeBaySelling"), QStringLiteral("Zu viele Aufrufe"));
            const QString stamp = how == QLatin1String("stamped") ? page : QString();
            const QString item = how == QLatin1String("empty") && !first
                ? QString()
                : QStringLiteral("<Item><ItemID>2</ItemID><Quantity>1</Quantity><SellingStatus><QuantitySold>1"
                                 "</QuantitySold></SellingStatus></Item>");
            return EbayStandIn::xml(QStringLiteral("GetMyeBaySelling"), QStringLiteral("Success"),
                                    QStringLiteral("<Timestamp>%1</Timestamp>%2<TotalNumberOfPages>1000000"
                                                   "</TotalNumberOfPages>")
                                        .arg(stamp, item));
        });
    }
    if (how == QLatin1String("count")) {
        m_ebay->standing(QStringLiteral("GetSellerList"), EbayStandIn::sellerPage({}, 1000000));
    } else if (how == QLatin1String("empty") && cut.startsWith(QLatin1String("listings"))) {
        m_ebay->standing(QStringLiteral("GetSellerList"), EbayStandIn::sellerPage({}, 20));
    } else if (how == QLatin1String("failing") && cut.startsWith(QLatin1String("listings"))) {
        m_ebay->handler(QStringLiteral("GetSellerList"), [](const RecordedRequest &request) {
            if (readerPage(request) == 0)
                return EbayStandIn::sellerPage({}, 3);
            return EbayStandIn::failure(QStringLiteral("GetSellerList"), QStringLiteral("Zeitüberschreitung"));
        });
    } else if (how == QLatin1String("second") || how == QLatin1String("unpaginated")
               || how == QLatin1String("fewer") || how == QLatin1String("countless")) {
        m_ebay->handler(QStringLiteral("GetSellerList"), [how](const RecordedRequest &request) {
            const int page = readerPage(request);
            const QString count = how == QLatin1String("countless") ? QStringLiteral("viele")
                : how == QLatin1String("fewer")                     ? QStringLiteral("1")
                                                                    : QStringLiteral("2");
            if (page == 0)
                return EbayStandIn::xml(QStringLiteral("GetSellerList"), QStringLiteral("Success"),
                                        QStringLiteral("<PaginationResult><TotalNumberOfPages>%1</TotalNumberOfPages>"
                                                       "</PaginationResult>")
                                            .arg(count));
            if (page == 2 && how == QLatin1String("second"))
                return EbayStandIn::failure(QStringLiteral("GetSellerList"), QStringLiteral("Zeitüberschreitung"));
            if (page == 2)
                return EbayStandIn::xml(QStringLiteral("GetSellerList"), QStringLiteral("Success"),
                                        QStringLiteral("<ItemArray></ItemArray>"));
            const QByteArray one = EbayStandIn::sellerPage({Listing{QStringLiteral("1")}}, count.toInt()).body;
            if (how != QLatin1String("fewer"))
                return StandInReply::text(one).withHeader("Content-Type", "text/xml");
            return StandInReply::text(QByteArray(one).replace("<PaginationResult>",
                                                              "<PaginationResult><TotalNumberOfEntries>3"
                                                              "</TotalNumberOfEntries>"))
                .withHeader("Content-Type", "text/xml");
        });
    } else if (how == QLatin1String("details")) {
        pages({{Listing{QStringLiteral("1")}, Listing{QStringLiteral("3")}}});
        m_ebay->handler(QStringLiteral("GetItem"), [](const RecordedRequest &) {
            return EbayStandIn::failure(QStringLiteral("GetItem"), QStringLiteral("Zeitüberschreitung"));
        });
    } else {
        pages({{Listing{QStringLiteral("1")}}, {Listing{QStringLiteral("1")}}, {Listing{QStringLiteral("1")}}});
    }
    Ebay worker;
    const QStringList *lines = recordSignals(worker);
    QSignalSpy status(&worker, &Ebay::getStatus);
    runRound(worker);

    QCOMPARE(lines->filter(QStringLiteral("news:newaderror:")),
             QStringList{QStringLiteral("news:newaderror:eBay Schnittstelle:") + told});
    QVERIFY(!status.isEmpty());
    QCOMPARE(status.last().first().toString(), told);
    QCOMPARE(lines->filter(QStringLiteral("news:removeitem:")), QStringList());
    QCOMPARE(item(listed, "title"), QStringLiteral("Gelesen"));
    QCOMPARE(item(beyond, "title"), QStringLiteral("Hinter dem Abbruch"));
    QCOMPARE(item(beyond, "externalid"), QStringLiteral("ebayuid_2"));
    QCOMPARE(m_env->db->getOption(QStringLiteral("ebaydaysx")).valueOr(QString()),
             cut.startsWith(QLatin1String("sold")) ? QString() : QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
}

// Readers of pages that repeat each other read a new listing's details once, for the page that
// named it first; the repeat cuts the pass.
void TestEbayWorker::repeatedPagesAskNoDetails()
{
    addInterface({{"extapis_nostockaction", -8}});
    QList<QList<Listing>> same;
    for (int page = 0; page < 20; ++page)
        same << QList<Listing>{Listing{QStringLiteral("5")}, Listing{QStringLiteral("6")}};
    pages(same);
    m_ebay->detailsById();
    Ebay worker;
    const QStringList *lines = recordSignals(worker);
    runRound(worker);

    QCOMPARE(m_ebay->calls(QStringLiteral("GetItem")).size(), 2);
    QVERIFY(m_ebay->calls(QStringLiteral("GetSellerList")).size() <= 1 + Ebay::kMaxReaders + 1);
    QCOMPARE(lines->filter(QStringLiteral("news:newaderror:")).size(), 1);
    QVERIFY(lines->filter(QStringLiteral("news:newaderror:")).first().contains(QLatin1String("wiederholt")));
}

// An account emptied on eBay ends its listings: no page at all, or its only page empty and
// counting none, is the listing's end.
void TestEbayWorker::emptiedAccountIsSwept_data()
{
    QTest::addColumn<int>("count"); // the page count asked first
    QTest::newRow("no page") << 0;
    QTest::newRow("the only page empty, counting none") << 1;
}

void TestEbayWorker::emptiedAccountIsSwept()
{
    QFETCH(int, count);
    addInterface({{"extapis_nostockaction", -8}});
    addItem(QStringLiteral("ebayuid_1"), 12, QStringLiteral("Eins"));
    addItem(QStringLiteral("ebayuid_2"), 12, QStringLiteral("Zwei"));
    m_ebay->handler(QStringLiteral("GetSellerList"), [count](const RecordedRequest &request) {
        return EbayStandIn::sellerPage({}, readerPage(request) == 0 ? count : 0);
    });
    Ebay worker;
    const QStringList *lines = recordSignals(worker);
    runRound(worker);
    QCOMPARE(lines->filter(QStringLiteral("news:newaderror:")), QStringList());
    QStringList removed = lines->filter(QStringLiteral("news:removeitem:"));
    std::sort(removed.begin(), removed.end());
    QCOMPARE(removed, (QStringList{"news:removeitem:Eins:ist nicht mehr bei eBay aktiv und wurde gelöscht",
                                   "news:removeitem:Zwei:ist nicht mehr bei eBay aktiv und wurde gelöscht"}));
    QCOMPARE(m_env->db->selectOne(QStringLiteral("SELECT COUNT(*) FROM items")).value(), QStringLiteral("0"));
}

void TestEbayWorker::soldOrVanishedAdIsEnded_data()
{
    QTest::addColumn<bool>("soldOut");
    QTest::addColumn<bool>("refused");
    QTest::newRow("vanished") << false << false;
    QTest::newRow("vanished, end refused and tried again") << false << true;
    QTest::newRow("sold out") << true << false;
}

// A listing with a template in folder 12 and an ad online in -9: the ad is ended through
// its marketplace client, the template goes.
void TestEbayWorker::soldOrVanishedAdIsEnded()
{
    QFETCH(bool, soldOut);
    QFETCH(bool, refused);
    addInterface({{"extapis_nostockaction", -8}});
    Dbfunc &db = *m_env->db;
    const int account = addAccount(QStringLiteral("eBay Kleinanzeigen"));
    addItem(QStringLiteral("ebayuid_1"), 12, QStringLiteral("Bleibt"));
    const int templ = addItem(QStringLiteral("ebayuid_2"), 12, QStringLiteral("Vorlage"));
    QVERIFY(db.executeSQL(QStringLiteral("UPDATE items SET hasonline=1 WHERE id=?"), {templ}));
    const int ad = db.insertSqlClean({{"title", "Rad"}, {"externalid", "ebayuid_2"}, {"folder", -9}, {"quantity", 2},
                                      {"parentad", templ}, {"account", account}, {"ebay_active", 1},
                                      {"itemid", "e1"}, {"state", "ACTIVE"}},
                                     QStringLiteral("items"));
    if (soldOut)
        m_ebay->standing(QStringLiteral("GetMyeBaySelling"), soldList({QStringLiteral("2")}));
    pages({{Listing{QStringLiteral("1")}}});

    auto run = [this](bool refuse, QStringList &calls) {
        Ebay worker;
        auto clients = std::make_unique<FakeClients>();
        FakeClients *fake = clients.get();
        if (refuse)
            fake->answers.insert(QStringLiteral("DeleteAd:e1"), false);
        worker.setMarketplaceClients(std::move(clients));
        const QStringList *lines = recordSignals(worker);
        runRound(worker);
        calls = fake->calls;
        return *lines;
    };
    QStringList calls;
    QStringList lines = run(refused, calls);
    const QString deleteCall = QStringLiteral("DeleteAd:%1:e1").arg(account);
    QCOMPARE(calls, QStringList{deleteCall});
    const QString removed = QStringLiteral("news:removeitem:Vorlage:ist nicht mehr bei eBay aktiv und wurde gelöscht");
    const QString ended = QStringLiteral("news:end:Rad:Die Anzeige wurde auf eBay Kleinanzeigen beendet");
    const QStringList end = refused
        ? QStringList{QStringLiteral("news:endfail:Rad:Die Anzeige konnte auf eBay Kleinanzeigen nicht beendet werden")}
        : QStringList{ended, QStringLiteral("count:-9:-1"), QStringLiteral("count:-8:1")};
    // The template's and the ad's lines, each in order; which row comes first is the database's choice.
    QStringList expected = end + QStringList{QStringLiteral("count:12:-1")};
    if (!soldOut)
        expected.insert(expected.size() - 1, removed);
    QCOMPARE(lines.mid(lines.indexOf(end.first()), end.size()), end);
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(lines, expected);
    QVERIFY(item(templ, "id").isEmpty());

    if (refused) {
        // Still online and linked; the next round tries again.
        QCOMPARE(item(ad, "folder"), QStringLiteral("-9"));
        QCOMPARE(item(ad, "externalid"), QStringLiteral("ebayuid_2"));
        QCOMPARE(item(ad, "itemid"), QStringLiteral("e1"));
        lines = run(false, calls);
        QCOMPARE(calls, QStringList{deleteCall});
        QCOMPARE(lines, (QStringList{ended, QStringLiteral("count:-9:-1"), QStringLiteral("count:-8:1")}));
    }
    QCOMPARE(item(ad, "folder"), QStringLiteral("-8"));
    QCOMPARE(item(ad, "state"), QStringLiteral("DELETED"));
    QCOMPARE(item(ad, "itemid"), QString());
    QCOMPARE(item(ad, "enddate").left(10), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    QCOMPARE(item(ad, "quantity"), QStringLiteral("0"));
    // A vanished listing's ad is unlinked once ended; a sold-out one stays linked until it vanishes.
    QCOMPARE(item(ad, "externalid"), soldOut ? QStringLiteral("ebayuid_2") : QString());
}

void TestEbayWorker::quantities_data()
{
    QTest::addColumn<QList<int>>("stored");   // quantities of the rows of listing 7
    QTest::addColumn<QList<int>>("sent");     // records of listing 7, in order
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<bool>("writes");
    QTest::newRow("the differing row only") << QList<int>{3, 5} << QList<int>{5} << QList<int>{5, 5} << true;
    QTest::newRow("equal writes nothing") << QList<int>{2, 2} << QList<int>{2} << QList<int>{2, 2} << false;
    QTest::newRow("sold out") << QList<int>{2} << QList<int>{0} << QList<int>{0} << true;
    QTest::newRow("sent twice, the last counts") << QList<int>{2} << QList<int>{4, 1} << QList<int>{1} << true;
    QTest::newRow("no row") << QList<int>{} << QList<int>{4} << QList<int>{} << false;
}

void TestEbayWorker::quantities()
{
    QFETCH(QList<int>, stored);
    QFETCH(QList<int>, sent);
    QFETCH(QList<int>, expected);
    QFETCH(bool, writes);
    Dbfunc &db = *m_env->db;
    const QString oldStamp = QStringLiteral("2020-01-01 00:00:00");
    QList<int> ids;
    for (const int quantity : stored)
        ids << db.insertSqlClean({{"title", "Rad"}, {"externalid", "ebayuid_7"}, {"folder", 12},
                                  {"quantity", quantity}, {"external_change", oldStamp}},
                                 QStringLiteral("items"));
    const int other = addItem(QStringLiteral("ebayuid_8"), 12);
    QList<AdItem> records;
    for (const int quantity : sent) {
        AdItem record;
        record.id = QStringLiteral("7");
        record.quantity = quantity;
        records << record;
    }
    AdItem unknown;
    unknown.id = QStringLiteral("9");
    records << unknown;

    // Called as the readers' queued signals reach it: on the worker's thread, with its connection open.
    Ebay worker;
    int changed = -1;
    Ebay::setWaitFunction([&](Ebay::Wait kind, int, bool &shutdown, bool &) {
        if (kind != Ebay::Wait::AfterRound)
            return;
        const int before = workerChanges();
        QVERIFY(QMetaObject::invokeMethod(&worker, "getQuantityOnly", Qt::DirectConnection,
                                          Q_ARG(QList<AdItem>, records), Q_ARG(QString, kUid)));
        changed = workerChanges() - before;
        shutdown = true;
    });
    worker.ExecuteAll();

    // Not one row touched when nothing differs (the triggers on items count along otherwise).
    QVERIFY(changed >= 0);
    QCOMPARE(changed > 0, writes);
    for (int n = 0; n < ids.size(); ++n) {
        QCOMPARE(item(ids.at(n), "quantity").toInt(), expected.at(n));
        const bool written = stored.at(n) != expected.at(n);
        QCOMPARE(item(ids.at(n), "external_change") != oldStamp, written);
    }
    QCOMPARE(item(other, "quantity"), QStringLiteral("2"));
}

// Without the stock action the readers' and the sold list's quantities reach the ads,
// and nothing is ended or removed.
void TestEbayWorker::roundKeepsQuantities()
{
    addInterface();
    const int kept = addItem(QStringLiteral("ebayuid_1"), 12);
    const int sold = addItem(QStringLiteral("ebayuid_3"), -9);
    const int vanished = addItem(QStringLiteral("ebayuid_4"), 12);
    m_ebay->standing(QStringLiteral("GetMyeBaySelling"), soldList({QStringLiteral("3")}));
    pages({{Listing{QStringLiteral("1"), 5, 1}}});
    Ebay worker;
    auto clients = std::make_unique<FakeClients>();
    FakeClients *fake = clients.get();
    worker.setMarketplaceClients(std::move(clients));
    runRound(worker);
    QCOMPARE(item(kept, "quantity"), QStringLiteral("4"));
    QCOMPARE(item(sold, "quantity"), QStringLiteral("0"));
    QCOMPARE(item(sold, "folder"), QStringLiteral("-9"));
    QCOMPARE(item(vanished, "quantity"), QStringLiteral("2"));
    QVERIFY(fake->calls.isEmpty());
}

void TestEbayWorker::description_data()
{
    QTest::addColumn<QString>("templateText");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("expected");

    const QString fixtureTemplate = QString::fromUtf8(StandInServer::fixture(QStringLiteral("ebay/markertemplate.txt")));
    const QString fixtureDescription =
        QString::fromUtf8(StandInServer::fixture(QStringLiteral("ebay/markerdescription.txt")));
    QTest::newRow("marker template")
        << fixtureTemplate << fixtureDescription
        << QString::fromUtf8(StandInServer::fixture(QStringLiteral("ebay/markerexpected.txt")));
    QTest::newRow("missing key keeps the listing's text")
        << QStringLiteral("Kopf\r\n%%%%Gibt es nicht\r\nFuß [Marke]") << QStringLiteral("Text von [MARKE]")
        << QStringLiteral("Text von Acme");
    QTest::newRow("no template") << QString() << QStringLiteral("Nur Text") << QStringLiteral("Nur Text");
    QTest::newRow("plain template") << QStringLiteral("Kein Platzhalter") << QStringLiteral("Text")
                                    << QStringLiteral("Kein Platzhalter");
    QTest::newRow("blank template") << QStringLiteral("   ") << QStringLiteral("Text") << QStringLiteral("Text");
    QTest::newRow("tags") << QStringLiteral("[Description] / [Condition] / [EAN] / [condition]")
                          << QStringLiteral("Text") << QStringLiteral("Text / Neu / 123 / [condition]");
}

void TestEbayWorker::description()
{
    QFETCH(QString, templateText);
    QFETCH(QString, description);
    QFETCH(QString, expected);
    AdItem item;
    item.desc = description;
    item.condition = QStringLiteral("Neu");
    item.ean = QStringLiteral("123");
    item.specifics.insert(QStringLiteral("Marke"), QStringLiteral("Acme"));
    QCOMPARE(Ebay::buildDescription(item, templateText, QString()), expected);
}

// A listing whose pictures are a decompression bomb, a JPEG cut in half, an HTML page and a GIF
// claiming a huge screen beside two real pictures: the ad keeps the real ones in order, named by
// their format, the first one gives the thumbnail, nothing else reaches the disk, and the pass
// tells the seller once, in German, what it refused and why.
void TestEbayWorker::unfitPicturesTakeNoPlace()
{
    addInterface();
    QString pictures;
    for (const CraftedPictures::Served &picture : CraftedPictures::unfitAmongFit()) {
        m_env->server.on("GET", "/pics/" + picture.name, StandInReply::text(picture.bytes));
        pictures += "<PictureURL>" + m_env->server.url("/pics/" + picture.name) + "</PictureURL>";
    }
    m_ebay->handler(QStringLiteral("GetItem"), [pictures](const RecordedRequest &) {
        return EbayStandIn::itemDetails(QStringLiteral("44"), "<PictureDetails>" + pictures + "</PictureDetails>");
    });
    pages({{Listing{QStringLiteral("44")}}});
    Ebay worker;
    const QStringList *lines = recordSignals(worker);
    runRound(worker);

    Dbfunc &db = *m_env->db;
    const int id = db.selectOne(QStringLiteral("SELECT id FROM items WHERE externalid='ebayuid_44'")).value().toInt();
    QVERIFY(id > 0);
    QCOMPARE(item(id, "image"), QStringLiteral("ebayuid_44_1.jpg"));
    QCOMPARE(item(id, "image2"), QStringLiteral("ebayuid_44_5.png"));
    QCOMPARE(item(id, "image3"), QString());
    QCOMPARE(item(id, "image_thumb"), QStringLiteral("thumb_ebayuid_44_1.jpg"));
    QCOMPARE(QDir(db.getCurrentAdImageDir()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"ebayuid_44_1.jpg", "ebayuid_44_5.png"}));
    QStringList warnings;
    for (const QString &line : *lines) {
        if (line.startsWith(QLatin1String("news:warning:")))
            warnings << line;
    }
    QCOMPARE(warnings, QStringList{"news:warning:eBay Schnittstelle:" + CraftedPictures::unfitAmongFitText()});
}

QTEST_GUILESS_MAIN(TestEbayWorker)
#include "testebayworker.moc"
