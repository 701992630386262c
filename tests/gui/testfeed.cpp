#include "mysqltestenv.h"
#include "clienttestkit.h"
#include "standinserver.h"
#include "willhabenflow.h"
#include "storagetesthelpers.h"
#include "templatedatabase.h"
#include "testdatadir.h"
#include "windowtesthelpers.h"

#include "adlist/adlistitem.h"
#include "adlist/foldermodel.h"
#include "adlist/itemlistwidget.h"
#include "adlist/foldernode.h"
#include "app/appresources.h"
#include "app/mainwindow.h"
#include "common/dialogrunner.h"
#include "common/newslistitemmodel.h"
#include "common/secretvalues.h"
#include "common/statics.h"
#include "conversations/conversationpopup.h"
#include "storage/dbfunc.h"
#include "storage/newsitem.h"
#include "storage/serverreachability.h"
#include "workers/ebaykl_lister.h"

#include <QDateTime>
#include <QDialog>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

void prepare(const std::function<void(Dbfunc &)> &fill)
{
    {
        Dbfunc db{QString()};
        fill(db);
    }
    Dbfunc::Close();
}

NewsItem entry(int id, const QString &type, const QString &text = QString())
{
    NewsItem item;
    item.id = id;
    item.infotype = type;
    item.textinfo = text;
    item.title = QStringLiteral("Eintrag %1").arg(id);
    item.indate = QDateTime::currentDateTime();
    return item;
}

ItemListWidget *adList(MainWindow &window)
{
    return window.findChild<ItemListWidget *>(QStringLiteral("itemlist"));
}

void addAdRow(MainWindow &window, const QString &id)
{
    auto *row = new AdListItem;
    row->setData(0, Qt::UserRole + 13, id);
    adList(window)->addTopLevelItem(row);
}


// The marketplaces as the listing worker meets them, each answering a new listing; willhaben
// refuses it, Shpock asks for a captcha.
void answerPostings(StandInServer &server)
{
    QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    settings.setValue(QStringLiteral("marktde/partnerSecret"), QStringLiteral("MarktSecret45"));
    settings.setValue(QStringLiteral("quoka/apiUserId"), QStringLiteral("adv7q2k9m4x"));
    settings.setValue(QStringLiteral("quoka/categoryUserId"), QStringLiteral("cat4u7x2z"));
    const QList<QPair<const char *, QString>> hosts{
        {"avapiurl", QStringLiteral("/relay")},        {"ebayklapiurl", QString()},
        {"ebayklweburl", QStringLiteral("/web")},      {"marktdeapiurl", QStringLiteral("/m")},
        {"quokaapiurl", QStringLiteral("/api")},       {"quokaweburl", QStringLiteral("/web")},
        {"shpockapiurl", QStringLiteral("/shp")},      {"willhabenurl", QStringLiteral("/wh")},
        {"timeserviceurl", QStringLiteral("/maker")}};
    for (const auto &host : hosts)
        qApp->setProperty(host.first, server.url(host.second));
    server.on("GET", "/maker/adverdo_v2/v2_gettime.php", StandInReply::text("1700000000"));
    server.on("GET", "/relay/peek.php", StandInReply::text("ok"));
    server.on("POST", "/relay/listad.php", StandInReply::json(R"({"ad":{"value":{"id":"E1"}}})"));
    server.on("POST", "/m/webservice/rest/v3/json/createAdvert",
              StandInReply::json(R"({"fault":null,"result":{"advertId":"N1"}})"));
    server.on("POST", "/m/webservice/rest/v3/json/activateAdvert", StandInReply::json(R"({"result":{}})"));
    server.on("GET", "/api/GetAdNumber",
              StandInReply::json(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK"},"AdInfoSet":{"adnumber":555}}})"));
    server.on("GET", "/api/GetCategory",
              StandInReply::json(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK"},"Categories":[{"catpathno":"03_0100_07","adplaceid":77}]}})"));
    server.on("GET", "/web/services/qai/qac/get_city_info.php",
              StandInReply::json(R"({"result_set":[{"display_text":"10115 Berlin","city_id":"1","zip_code_id":"2","suburb_id":"3"}]})"));
    server.on("POST", "/api/InsertAd",
              StandInReply::json(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"ERR","ResultCode":17,"ResultMessage":"Titel fehlt"}}})"));
    server.on("GET", "/wh/webapi/iad/user/me", StandInReply::json(R"({"id": 5, "uuid": "u-42"})"));
    qApp->setProperty("shpockdata", QStringLiteral(R"(<ListItemNEW>{"query":"ListItemNEW"}</ListItemNEW>)"
                                                   R"(<AddItemImage>{"query":"AddItemImage"}</AddItemImage>)"));
    WillhabenFlow::Flow willhaben;
    willhaben.publishLocation = "/iad/adinput/done?error=true";
    server.setFallback([willhaben](const RecordedRequest &request) {
        if (request.path.startsWith(QLatin1String("/wh/")))
            return willhaben.answer(request);
        if (!request.path.startsWith(QLatin1String("/shp/")))
            return StandInReply::json("{}", 404);
        if (request.body.contains("LocationSearch"))
            return StandInReply::json(R"({"data":{"locationSearch":[{"displayName":"Wien","geocodeResult":"{}"}]}})");
        return StandInReply::json(R"({"errors":[{"message":"recaptcha required"}]})");
    });
}

// An outbox ad to be posted on these marketplaces, each on an account of its own.
int outboxAd(Dbfunc &db, const QStringList &markets, bool ebayAccountActive)
{
    const auto account = [&db](const QString &platform, const QVariantMap &extra) {
        QVariantMap values{{"accountname", platform},
                           {"platform", platform},
                           {"username", QStringLiteral("anna@example.de")},
                           {"password", ClientTestKit::scrambled(QStringLiteral("geheim"))},
                           {"active", 1},
                           {"postalcode", QStringLiteral("10115")},
                           {"citylong", QStringLiteral("48.2, 16.37|Wien")}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            values[it.key()] = it.value();
        return db.insertSqlClean(values, QStringLiteral("accounts"));
    };
    QVariantMap ad{{"title", QStringLiteral("Fahrrad")}, {"desc", QStringLiteral("Gut erhalten")},
                   {"price", 25},                        {"folder", -2},
                   {"folderold", -9},                    {"pcname", Statics::GetComputerNameFromPC()},
                   {"ebay_active", 0},                   {"postalcode", QStringLiteral("10115 [3331]")}};
    QList<QPair<QString, int>> platformRows;
    for (const QString &market : markets) {
        if (market == QLatin1String("marktde"))
            ad.insert({{"account_marktde", account(QStringLiteral("markt.de"), {})},
                       {"marktde_active", 1},
                       {"marktdecatid", "1801000000"}});
        else if (market == QLatin1String("quoka"))
            ad.insert({{"account_quoka",
                        account(QStringLiteral("Quoka"),
                                {{"token", R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK"},"AuthenticateResult":)"
                                           R"({"cusno":"C-77","elmid":12,"securitykey":"sk 1"}}})"}})},
                       {"quoka_active", 1},
                       {"quokacatid", "03_0100_07"}});
        else if (market == QLatin1String("ebay"))
            ad.insert({{"account", account(QStringLiteral("eBay Kleinanzeigen"), {{"active", ebayAccountActive ? 1 : 0}})},
                       {"ebay_active", 1},
                       {"categoryid", "161"}});
        else
            platformRows << qMakePair(market, account(market, {}));
    }
    const int id = db.insertSqlClean(ad, QStringLiteral("items"));
    for (const auto &row : platformRows)
        requireWritten(db.insertSqlClean({{"ip_parentid", id}, {"ip_platformtype", row.first}, {"ip_account", row.second},
                                          {"ip_active", 1}, {"ip_catid", "77"}},
                                         QStringLiteral("ip_items_platforms")) > 0, db);
    return id;
}
} // namespace

class TestFeed : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void duplicateEntryIsHandledOnce();
    void syncEntrySetsItsFolderCounter();
    void removalOnlyWhileItsFolderIsShown_data();
    void removalOnlyWhileItsFolderIsShown();
    void onlyTodaysHistoryAfterAStart();
    void warningsOutlastAnImportAfterAStart();
    void editedAdJoinsItsActiveSubfolder_data();
    void editedAdJoinsItsActiveSubfolder();
    void listKeepsABoundedNumberOfRows();
    void statusLineFollowsTheListedAd();
    void notificationParts_data();
    void notificationParts();
    void noticeRepeatingAnEntryIsListedOnce_data();
    void noticeRepeatingAnEntryIsListedOnce();
    void progressTakenBackLeavesFeedAndRow();
    void progressEntryLastsAsLongAsThePosting_data();
    void progressEntryLastsAsLongAsThePosting();
    void popUpWaitsForAnOpenWindow();
    void staleServerBoxCloses();
    void workstationSyncOnTheServer();
    void accountBarKeepsChecksAcrossARebuild();
    void accountStatusRows_data();
    void accountStatusRows();
    void shpockDefinitionsFetchedOnceAndAgainAfterAFailure();
    void outsideTextShownMasked();

private:
    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<TemplateDatabase> m_template;
};

void TestFeed::initTestCase()
{
    initAppResources();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
}

void TestFeed::init()
{
    m_dir = std::make_unique<TestDataDir>();
    QVERIFY(m_template->copyIntoDataFolder());
    prepare([](Dbfunc &db) { QVERIFY(db.setOption(QStringLiteral("acceptpriv"), QStringLiteral("1"))); });
    qApp->setProperty("avapiurl", QStringLiteral("http://127.0.0.1:9"));
    qApp->setProperty("windowIsOpen", 0);
    DialogRunner::setHandler([](QDialog *) { return int(QDialog::Rejected); });
}

void TestFeed::cleanup()
{
    DialogRunner::clear();
    resetStorageState();
    m_dir.reset();
}

void TestFeed::duplicateEntryIsHandledOnce()
{
    MainWindow window;
    const int before = window.newsModel()->rowCount();
    window.addNewsItem(entry(9001, QStringLiteral("info")));
    window.addNewsItem(entry(9001, QStringLiteral("info")));
    QCOMPARE(window.newsModel()->rowCount(), before + 1);
    // An edit that says "NO" is handled but not listed.
    window.addNewsItem(entry(9002, QStringLiteral("editad"), QStringLiteral("NO")));
    QCOMPARE(window.newsModel()->rowCount(), before + 1);
}

void TestFeed::syncEntrySetsItsFolderCounter()
{
    MainWindow window;
    const int before = window.newsModel()->rowCount();
    window.addNewsItem(entry(9010, QStringLiteral("sync"), QStringLiteral("Alle Konten wurden synchronisiert (-9,12)")));
    QCOMPARE(window.folderModel()->findFolderWithId(-9)->count, 12);
    QCOMPARE(window.newsModel()->rowCount(), before);
}

void TestFeed::removalOnlyWhileItsFolderIsShown_data()
{
    QTest::addColumn<int>("shown");
    QTest::addColumn<bool>("removed");
    QTest::newRow("its folder shown") << -9 << true;
    QTest::newRow("another folder shown") << -7 << false;
}

void TestFeed::removalOnlyWhileItsFolderIsShown()
{
    QFETCH(int, shown);
    QFETCH(bool, removed);
    MainWindow window;
    clickFolder(window, shown);
    adList(window)->clear();
    addAdRow(window, QStringLiteral("122"));
    addAdRow(window, QStringLiteral("123"));
    window.addNewsItem(entry(9020, QStringLiteral("removeitem"), QStringLiteral("Anzeige wurde gelöscht (-9,123)")));
    QCOMPARE(adList(window)->topLevelItemCount(), removed ? 1 : 2);
    QCOMPARE(adList(window)->topLevelItem(0)->data(0, Qt::UserRole + 13).toString(), QStringLiteral("122"));
}

void TestFeed::onlyTodaysHistoryAfterAStart()
{
    prepare([](Dbfunc &db) {
        const QString insert = QStringLiteral("INSERT INTO itemshistory (price,pricetype,indate,textinfo,title,platform,"
                                              "infotype,itemid) VALUES (0,0,?,'',?,'','info','')");
        const QDateTime now = QDateTime::currentDateTime();
        QVERIFY(db.executeSQL(insert, {now.addDays(-1).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                       QStringLiteral("gestern")}));
        QVERIFY(db.executeSQL(insert, {now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), QStringLiteral("heute")}));
        // Left by a run that ended during a posting: no posting goes on now.
        QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO itemshistory (price,pricetype,indate,textinfo,title,platform,"
                                             "infotype,itemid) VALUES (0,0,?,'Anzeige wird gerade bearbeitet','Rad',"
                                             "'7','progress','')"),
                              {now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))}));
        QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO itemshistory (price,pricetype,indate,textinfo,title,platform,"
                                             "infotype,itemid) VALUES (0,0,?,'x (-9,3)','Sync','','sync','')"),
                              {now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))}));
    });
    MainWindow window;
    QCOMPARE(window.database()->selectCount(QStringLiteral("SELECT id FROM itemshistory")).value(), 3);
    QCOMPARE(window.newsModel()->rowCount(), 1);
    QCOMPARE(window.newsModel()->GetItem(window.newsModel()->index(0, 0))->title, QStringLiteral("heute"));
    // Loading lists only: the stored sync entry sets no counter.
    QCOMPARE(window.folderModel()->findFolderWithId(-9)->count, 0);
}

// A start lists the day's warnings even behind the entries of a large import.
void TestFeed::warningsOutlastAnImportAfterAStart()
{
    prepare([](Dbfunc &db) {
        const QString insert = QStringLiteral("INSERT INTO itemshistory (price,pricetype,indate,textinfo,title,platform,"
                                              "infotype,itemid) VALUES (0,0,?,?,?,'',?,'')");
        const QDateTime now = QDateTime::currentDateTime();
        QVERIFY(db.executeSQL(insert, {now.addSecs(-60).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                       QStringLiteral("Quoka: Bitte gib einen Preis an. (17)"), QStringLiteral("Rad"),
                                       QStringLiteral("newaderror")}));
        QVERIFY(db.beginWork());
        for (int i = 1; i <= 1000; ++i)
            QVERIFY(db.executeSQL(insert, {now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                           QStringLiteral("Die Anzeige wurde neu eingelesen"),
                                           QStringLiteral("Bestandsanzeige Nr. %1").arg(i), QStringLiteral("newad")}));
        QVERIFY(db.endWork(true, true));
    });
    MainWindow window;
    NewsListItemModel *model = window.newsModel();
    QVERIFY(model->rowCount() > 1);
    QCOMPARE(model->GetItem(model->index(0, 0))->title, QStringLiteral("Bestandsanzeige Nr. 1000"));
    QCOMPARE(model->GetItem(model->index(model->rowCount() - 1, 0))->title, QStringLiteral("Rad"));
}

// The status line's totals wait for the load's end, saying it loads meanwhile, and follow a
// worker's change of a listed, selected ad.
void TestFeed::statusLineFollowsTheListedAd()
{
    prepare([](Dbfunc &db) {
        QVERIFY(db.insertSqlClean({{QStringLiteral("id"), 700}, {QStringLiteral("title"), QStringLiteral("Rad")},
                                   {QStringLiteral("folder"), -9}, {QStringLiteral("price"), 100}},
                                  QStringLiteral("items")) > 0);
    });
    MainWindow window;
    QStatusBar *bar = window.statusBar();
    clickFolder(window, -9);
    window.reloadData(QString());
    QVERIFY(window.listLoading());
    window.updateBar();
    QVERIFY2(bar->currentMessage().startsWith(QStringLiteral("Anzeigen werden geladen")), qPrintable(bar->currentMessage()));
    // Rows that arrive during the load are counted as they come.
    const int before = adList(window)->topLevelItemCount();
    auto *arrived = new AdListItem;
    arrived->setText(0, QStringLiteral("angekommen"));
    adList(window)->addTopLevelItem(arrived);
    // The line is updated from the event loop, where a fast load may end first: the count is
    // checked whenever the load still runs then.
    const QString loading = QStringLiteral("Anzeigen werden geladen … (%1 bisher)").arg(before + 1);
    QTRY_VERIFY2(bar->currentMessage() == loading || !window.listLoading(), qPrintable(bar->currentMessage()));
    if (window.listLoading())
        QCOMPARE(bar->currentMessage(), loading);
    delete adList(window)->takeTopLevelItem(adList(window)->indexOfTopLevelItem(arrived));
    waitForList(window);

    AdListItem *row = window.IsItemWithIdHere(QStringLiteral("700"));
    QVERIFY(row);
    adList(window)->clearSelection();
    row->setSelected(true);
    QTRY_COMPARE(bar->currentMessage(), QStringLiteral("1 Anzeige, 1 markiert  |  Gesamtwert: 100€, markiert: 100€"));
    // The listing worker changed the price and tells so.
    QVERIFY(window.database()->executeSQL(QStringLiteral("UPDATE items SET price=250 WHERE id=700")));
    NewsItem edited = entry(9031, QStringLiteral("editad"), QStringLiteral("bearbeitet"));
    edited.itemid = QStringLiteral("700");
    window.addNewsItem(edited);
    QCOMPARE(window.IsItemWithIdHere(QStringLiteral("700")), row);
    QTRY_COMPARE(bar->currentMessage(), QStringLiteral("1 Anzeige, 1 markiert  |  Gesamtwert: 250€, markiert: 250€"));
}

// The feed is bounded, and a large import's routine entries never push a warning out of it.
void TestFeed::listKeepsABoundedNumberOfRows()
{
    MainWindow window;
    NewsListItemModel *model = window.newsModel();
    const auto title = [model](int row) { return model->GetItem(model->index(row, 0))->title; };
    window.addNewsItem(entry(9001, QStringLiteral("newaderror"), QStringLiteral("Quoka: Der Preis fehlt")));
    window.addNewsItem(entry(9002, QStringLiteral("warning"), QStringLiteral("Der Abgleich ist unvollständig")));
    for (int id = 1; id <= 1000; ++id) {
        NewsItem imported = entry(10000 + id, QStringLiteral("newad"), QStringLiteral("Die Anzeige wurde neu eingelesen"));
        imported.itemid = QString::number(id);
        window.addNewsItem(imported);
    }
    QCOMPARE(model->rowCount(), MainWindow::kMaxNewsRows + 2);
    QCOMPARE(title(0), QStringLiteral("Eintrag 11000"));
    QCOMPARE(title(MainWindow::kMaxNewsRows - 1), QStringLiteral("Eintrag 10501"));
    QCOMPARE(title(MainWindow::kMaxNewsRows), QStringLiteral("Eintrag 9002"));
    QCOMPARE(title(MainWindow::kMaxNewsRows + 1), QStringLiteral("Eintrag 9001"));

    // Notices have a bound of their own; the routine rows stay.
    for (int id = 1; id <= MainWindow::kMaxNoticeRows + 5; ++id)
        window.addNewsItem(entry(20000 + id, QStringLiteral("info")));
    QCOMPARE(model->rowCount(), MainWindow::kMaxNewsRows + MainWindow::kMaxNoticeRows);
    QCOMPARE(title(0), QStringLiteral("Eintrag %1").arg(20000 + MainWindow::kMaxNoticeRows + 5));
    QCOMPARE(title(model->rowCount() - 1), QStringLiteral("Eintrag 10501"));
}

void TestFeed::notificationParts_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::newRow("title and text") << "1" << "T§§§X" << "T" << "X";
    QTest::newRow("text alone") << "1" << "Nur Text" << "Adverdo" << "Nur Text";
    QTest::newRow("watcher marker removed") << "1" << "T§§§3 WATCHNEGBeobachter" << "T" << "3 Beobachter";
    QTest::newRow("entity decoded") << "1" << "T&amp;C§§§X" << "T&C" << "X";
    QTest::newRow("notifications off") << "0" << "T§§§X" << QString() << QString();
    // A buyer's name and message cannot name a sound file through the separator.
    QTest::newRow("outside texts joined") << "1"
                                          << Statics::NotificationText(QStringLiteral("Erna§§§/etc"),
                                                                       QStringLiteral("Hallo§§§/tmp/x.wav"))
                                          << "Erna/etc" << "Hallo/tmp/x.wav";
}

void TestFeed::notificationParts()
{
    QFETCH(QString, shown);
    QFETCH(QString, text);
    QFETCH(QString, title);
    QFETCH(QString, message);
    prepare([&](Dbfunc &db) { QVERIFY(db.setOption(QStringLiteral("ShowDesktopNoti"), shown)); });
    MainWindow window;
    QSignalSpy tray(&window, &MainWindow::trayMessage);
    const int entries = window.newsModel()->rowCount();
    window.sendNotification(text);
    if (title.isEmpty()) {
        QCOMPARE(tray.count(), 0);
        QCOMPARE(window.newsModel()->rowCount(), entries);
        return;
    }
    QCOMPARE(tray.count(), 1);
    QCOMPARE(tray.first().at(0).toString(), title);
    QCOMPARE(tray.first().at(1).toString(), message);
    // Offscreen there is no tray: the notice shows in the feed instead.
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    QCOMPARE(window.newsModel()->rowCount(), entries + 1);
    QCOMPARE(newestFeedEntry(window), title + "|" + message);
}

void TestFeed::noticeRepeatingAnEntryIsListedOnce_data()
{
    QTest::addColumn<QString>("entryType"); // of the worker's entry before the notice, empty for none
    QTest::addColumn<QString>("entryText");
    QTest::addColumn<int>("notices");
    QTest::addColumn<int>("listed");
    QTest::newRow("the worker's entry, then its notice") << "newaderror" << "Keine Verbindung" << 1 << 1;
    QTest::newRow("an entry of another text") << "newaderror" << "Anders" << 1 << 2;
    // The feed's own notice entries are no worker entries: a notice may come again.
    QTest::newRow("the same notice twice") << "" << "" << 2 << 2;
}

// Without a tray a notice goes to the feed, but not when the feed lists the worker's entry it repeats.
void TestFeed::noticeRepeatingAnEntryIsListedOnce()
{
    QFETCH(QString, entryType);
    QFETCH(QString, entryText);
    QFETCH(int, notices);
    QFETCH(int, listed);
    MainWindow window;
    const int before = window.newsModel()->rowCount();
    if (!entryType.isEmpty()) {
        NewsItem told = entry(9040, entryType, entryText);
        told.title = QStringLiteral("Anzeigen im Ausgang");
        window.addNewsItem(told);
    }
    QSignalSpy tray(&window, &MainWindow::trayMessage);
    for (int i = 0; i < notices; ++i)
        window.sendNotification(Statics::NotificationText(QStringLiteral("Anzeigen im Ausgang"),
                                                          QStringLiteral("Keine Verbindung")));
    QCOMPARE(tray.count(), notices);
    QCOMPARE(window.newsModel()->rowCount(), before + listed);
    QCOMPARE(newestFeedEntry(window), QStringLiteral("Anzeigen im Ausgang|Keine Verbindung"));
}

// A posting put off takes its progress entry back: it leaves the feed, and the ad's outbox row
// shows its own state again.
void TestFeed::progressTakenBackLeavesFeedAndRow()
{
    prepare([](Dbfunc &db) {
        QVERIFY(db.insertSqlClean({{QStringLiteral("id"), 710}, {QStringLiteral("title"), QStringLiteral("Rad")},
                                   {QStringLiteral("folder"), -2}, {QStringLiteral("lasterror"), QString("")}},
                                  QStringLiteral("items")) > 0);
    });
    MainWindow window;
    clickFolder(window, -2);
    waitForList(window);
    AdListItem *row = window.IsItemWithIdHere(QStringLiteral("710"));
    QVERIFY(row);
    const int before = window.newsModel()->rowCount();
    NewsItem progress = entry(9050, QStringLiteral("progress"), QStringLiteral("Anzeige wird gerade bearbeitet"));
    progress.platform = QStringLiteral("710");
    window.addNewsItem(progress);
    QCOMPARE(window.newsModel()->rowCount(), before + 1);
    QVERIFY(row->data(0, Qt::UserRole + 20).toString().startsWith(QStringLiteral("PROGRESS")));

    window.addNewsItem(entry(9051, QStringLiteral("info"), QStringLiteral("danach")));
    window.removeNewsItem(progress);
    QCOMPARE(window.newsModel()->rowCount(), before + 1);
    QCOMPARE(newestFeedEntry(window), QStringLiteral("Eintrag 9051|danach"));
    QCOMPARE(window.IsItemWithIdHere(QStringLiteral("710")), row);
    QCOMPARE(row->data(0, Qt::UserRole + 20).toString(), QString());
}

// A change of the server's reachability closes the box of the change before, whether the
// user closed it yet or not: outages leave no pile of boxes.
void TestFeed::staleServerBoxCloses()
{
    MainWindow window;
    const auto change = [&window](bool reachable) {
        QVERIFY(QMetaObject::invokeMethod(&window, "serverReachabilityChanged", Qt::DirectConnection,
                                          Q_ARG(bool, reachable)));
    };
    // Each box, while still open, meets the next change: lost, back, lost again.
    QStringList shown;
    QList<bool> closedByNext;
    DialogRunner::setHandler([&](QDialog *dialog) {
        shown << dialog->findChild<QLabel *>(QStringLiteral("ContentLabel"))->text();
        bool closed = false;
        connect(dialog, &QDialog::finished, [&closed] { closed = true; });
        if (shown.size() < 3)
            change(shown.size() == 2 ? false : true);
        closedByNext << closed;
        return int(QDialog::Accepted);
    });
    change(false);
    QCOMPARE(shown, QStringList({ServerReachability::lostText(), ServerReachability::backText(),
                                 ServerReachability::lostText()}));
    // Each box but the last was closed by the next change, which opened once it was gone.
    QCOMPARE(closedByNext, QList<bool>({true, true, false}));
}

void TestFeed::progressEntryLastsAsLongAsThePosting_data()
{
    QTest::addColumn<QStringList>("markets"); // where the ad goes, in the order the worker posts
    QTest::addColumn<QString>("road");        // how the posting ends
    QTest::addColumn<bool>("shown");          // a marketplace answered: the entry stood in the feed meanwhile
    QTest::newRow("MarktDe listed") << QStringList{"marktde"} << "listed" << true;
    QTest::newRow("eBay Kleinanzeigen listed") << QStringList{"ebay"} << "listed" << true;
    QTest::newRow("Quoka refuses") << QStringList{"quoka"} << "refused" << true;
    QTest::newRow("willhaben refuses") << QStringList{"willhaben.at"} << "refused" << true;
    QTest::newRow("Shpock asks for a captcha") << QStringList{"shpock"} << "put back" << true;
    QTest::newRow("MarktDe offline") << QStringList{"marktde"} << "offline" << false;
    QTest::newRow("eBay Kleinanzeigen offline") << QStringList{"ebay"} << "offline" << false;
    QTest::newRow("MarktDe listed, then offline") << QStringList{"marktde", "ebay"} << "offline" << true;
    QTest::newRow("eBay Kleinanzeigen account off") << QStringList{"ebay"} << "account off" << false;
    QTest::newRow("program ends after MarktDe") << QStringList{"marktde", "ebay"} << "program end" << true;
}

// "Anzeige wird gerade bearbeitet" goes from the feed and the outbox row when the posting ends,
// whatever its end, and never shows for a posting put off before a marketplace answered.
void TestFeed::progressEntryLastsAsLongAsThePosting()
{
    QFETCH(QStringList, markets);
    QFETCH(QString, road);
    QFETCH(bool, shown);
    StandInServer server;
    answerPostings(server);
    const auto closed = [](const QString &path) {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(ClientTestKit::closedPort()).arg(path);
    };
    if (road == QLatin1String("offline"))
        qApp->setProperty(markets.last() == QLatin1String("ebay") ? "avapiurl" : "marktdeapiurl",
                          closed(markets.last() == QLatin1String("ebay") ? QStringLiteral("/relay") : QStringLiteral("/m")));
    const auto resetProperties = qScopeGuard([] {
        qApp->setProperty("AppDown", 0);
        qApp->setProperty("shpockdata", QVariant());
    });

    MainWindow window;
    const int ad = outboxAd(*window.database(), markets, road != QLatin1String("account off"));
    clickFolder(window, -2);
    AdListItem *row = window.IsItemWithIdHere(QString::number(ad));
    QVERIFY(row);
    bool listed = false;
    connect(window.newsModel(), &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &, int first) {
        const NewsItem *item = window.newsModel()->GetItem(window.newsModel()->index(first, 0));
        if (!item || item->infotype != QLatin1String("progress"))
            return;
        listed = true;
        if (road == QLatin1String("program end"))
            qApp->setProperty("AppDown", 1);
    });
    EbayKl_Lister lister;
    lister.openDatabase();
    connect(&lister, &EbayKl_Lister::sendaddNewsItem, &window, [&window](const NewsItem &item) { window.addNewsItem(item); });
    connect(&lister, &EbayKl_Lister::sendremoveNewsItem, &window, &MainWindow::removeNewsItem);
    const QString title = QStringLiteral("Fahrrad");
    QVERIFY(lister.doList(QString::number(ad), &title));

    QCOMPARE(listed, shown);
    QStringList progress;
    for (int i = 0; i < window.newsModel()->rowCount(); ++i) {
        const NewsItem *item = window.newsModel()->GetItem(window.newsModel()->index(i, 0));
        if (item && item->infotype == QLatin1String("progress"))
            progress << item->textinfo;
    }
    QCOMPARE(progress, QStringList());
    QCOMPARE(window.database()->selectCount(QStringLiteral("SELECT id FROM itemshistory WHERE infotype='progress'")).value(), 0);
    if ((row = window.IsItemWithIdHere(QString::number(ad))))
        QVERIFY2(!row->data(0, Qt::UserRole + 20).toString().startsWith(QStringLiteral("PROGRESS")),
                 qPrintable(row->data(0, Qt::UserRole + 20).toString()));
    // The posting took the road named: what the worker left in the ad says so.
    const QString status = window.database()->selectOne(QStringLiteral("SELECT lasterror FROM items WHERE id=?"), {ad}).value();
    if (road == QLatin1String("refused"))
        QVERIFY2(!status.isEmpty() && !status.startsWith(QStringLiteral("WILLSEND")), qPrintable(status));
    else if (road == QLatin1String("put back"))
        QVERIFY2(status.startsWith(QStringLiteral("WILLSEND")), qPrintable(status));
    else if (road == QLatin1String("listed"))
        QCOMPARE(window.database()->selectOne(QStringLiteral("SELECT folder FROM items WHERE id=?"), {ad}).value(), QString("-9"));
    else
        QCOMPARE(window.database()->selectOne(QStringLiteral("SELECT folder FROM items WHERE id=?"), {ad}).value(), QString("-2"));
}

void TestFeed::popUpWaitsForAnOpenWindow()
{
    prepare([](Dbfunc &db) {
        QVERIFY2(db.setOption(QStringLiteral("PopUpConversations"), QStringLiteral("1")), qPrintable(db.lastError));
        QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO conversationsx (id, adtitle) VALUES (7, 'Fahrrad')")));
        QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO accounts (accountname, platform, username, password) "
                                             "VALUES ('Erna', 'eBay Kleinanzeigen', 'erna', '')")));
    });
    MainWindow window;
    qApp->setProperty("windowIsOpen", 1);
    window.messageRefresh(QStringLiteral("7"));
    QCOMPARE(window.waitingPopups(), QStringList{QStringLiteral("7")});
    QTest::qWait(2500);
    QVERIFY(!ConversationPopUp::find(QStringLiteral("7")));

    qApp->setProperty("windowIsOpen", 0);
    QTRY_VERIFY_WITH_TIMEOUT(ConversationPopUp::find(QStringLiteral("7")), 5000);
    QVERIFY(window.waitingPopups().isEmpty());
    ConversationPopUp *popUp = ConversationPopUp::find(QStringLiteral("7"));
    QCOMPARE(popUp->windowTitle(), QStringLiteral("Fahrrad"));
    delete popUp;
}

void TestFeed::editedAdJoinsItsActiveSubfolder_data()
{
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("folderActive");
    QTest::addColumn<bool>("listed");
    QTest::newRow("root shown, ad in root") << -9 << 0 << true;
    QTest::newRow("root shown, ad in sub-folder") << -9 << 55 << false;
    QTest::newRow("sub-folder shown, ad in it") << 55 << 55 << true;
    QTest::newRow("sub-folder shown, ad in root") << 55 << 0 << false;
}

void TestFeed::editedAdJoinsItsActiveSubfolder()
{
    QFETCH(int, shown);
    QFETCH(int, folderActive);
    QFETCH(bool, listed);
    prepare([folderActive](Dbfunc &db) {
        QVERIFY(db.insertSqlClean({{QStringLiteral("id"), 55}, {QStringLiteral("foldername"), QStringLiteral("Sommer")},
                                   {QStringLiteral("folderparentid"), -9}, {QStringLiteral("modul"), -9}},
                                  QStringLiteral("folders")) > 0);
        QVERIFY(db.insertSqlClean({{QStringLiteral("id"), 700}, {QStringLiteral("title"), QStringLiteral("Rad")},
                                   {QStringLiteral("folder"), -9}, {QStringLiteral("folderactive"), folderActive}},
                                  QStringLiteral("items")) > 0);
    });
    MainWindow window;
    clickFolder(window, shown);
    // The listing worker edited the ad after the list was read.
    delete window.IsItemWithIdHere(QStringLiteral("700"));
    NewsItem edited = entry(9030, QStringLiteral("editad"), QStringLiteral("bearbeitet"));
    edited.itemid = QStringLiteral("700");
    window.addNewsItem(edited);
    QCOMPARE(window.IsItemWithIdHere(QStringLiteral("700")) != nullptr, listed);
}

void TestFeed::workstationSyncOnTheServer()
{
    const MySqlTestEnv env = MySqlTestEnv::fromEnvironment();
    MYSQL_REQUIRE_OR_SKIP(env);
    const QString name = env.createScratchDatabase(QStringLiteral("adv_shell_sync"));
    QVERIFY(!name.isEmpty());
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/');
    writeMysqlSetup(dataDir, env.host, env.port, env.user, env.password, name, true);
    prepare([](Dbfunc &db) {
        QVERIFY(db.isMysql);
        QVERIFY2(db.setOption(QStringLiteral("acceptpriv"), QStringLiteral("1")), qPrintable(db.lastError));
    });

    const QString me = Statics::GetComputerNameFromPC();
    MainWindow window;
    QVERIFY(!window.startAborted());
    QVERIFY(window.windowTitle().contains(QStringLiteral("MySQL - Version")));
    Dbfunc *db = window.database();
    // Presence carries the server's time, whatever the clock of this workstation says.
    const DbRows presence = db->select(
        QStringLiteral("SELECT ABS(TIMESTAMPDIFF(SECOND, STR_TO_DATE(lastupdate, '%Y-%m-%d %H:%i:%s'), NOW())) AS off "
                       "FROM clients WHERE pcname = ?"),
        {me}).value();
    QCOMPARE(presence.size(), 1);
    QVERIFY(presence.first().value(QStringLiteral("off")).toInt() <= 5);

    addAdRow(window, QStringLiteral("41"));
    for (const QString &action : {QStringLiteral("mainmarker:41:3"), QStringLiteral("unknown:1"),
                                  QStringLiteral("convremove:5")})
        QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO clients_info (pcname, action) VALUES (?, ?)"), {me, action}));
    QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO clients_info (pcname, action) VALUES ('anderer', 'mainmarker:41:5')")));
    window.ReCheck();
    QCOMPARE(adList(window)->topLevelItem(0)->data(0, Qt::UserRole + 15).toInt(), 3);
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM clients_info WHERE pcname = ?"), {me}).value(), 0);
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM clients_info WHERE pcname = 'anderer'")).value(), 1);
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM clients")).value(), 1);
}

namespace {
void addAccounts(Dbfunc &db, const QStringList &names, const QString &platform = QStringLiteral("eBay Kleinanzeigen"))
{
    for (const QString &name : names)
        QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO accounts (accountname, platform, username, password) "
                                             "VALUES (?, ?, ?, '')"),
                              {name, platform, QStringLiteral("user_") + name}));
}

QToolButton *accountButton(MainWindow &window, int id)
{
    for (QToolButton *button : window.filterButtons()) {
        if (button->property("accountid").toInt() == id && !button->property("filterbutton").isValid())
            return button;
    }
    return nullptr;
}
} // namespace

void TestFeed::accountBarKeepsChecksAcrossARebuild()
{
    prepare([](Dbfunc &db) {
        addAccounts(db, {QStringLiteral("Anna"), QStringLiteral("Bert"), QString()});
        QVERIFY2(db.setOption(QStringLiteral("acceptpriv"), QStringLiteral("1")), qPrintable(db.lastError));
    });
    MainWindow window;
    window.loadAccounts();
    // "Filtern", the reset button, then one button per account.
    QCOMPARE(window.filterButtons().size(), 5);
    QCOMPARE(window.filterButtons().at(0)->text(), QStringLiteral("Filtern"));
    QVERIFY(!window.filterButtons().at(1)->isEnabled());
    // An account without a name shows its user name.
    QCOMPARE(accountButton(window, 3)->text(), QStringLiteral("user_"));
    accountButton(window, 1)->setChecked(true);
    accountButton(window, 3)->setChecked(true);
    QVERIFY(window.database()->executeSQL(QStringLiteral("DELETE FROM accounts WHERE id=3")));

    window.loadAccounts();
    QCOMPARE(window.filterButtons().size(), 4);
    QVERIFY(accountButton(window, 1)->isChecked());
    QVERIFY(!accountButton(window, 2)->isChecked());
    QVERIFY(!accountButton(window, 3));
    QVERIFY(window.filterButtons().at(1)->isEnabled());

    window.doResetAllAccounts();
    QVERIFY(!accountButton(window, 1)->isChecked());
    QVERIFY(!window.filterButtons().at(1)->isEnabled());
    QCOMPARE(window.currentFilterCode, -1);
}

void TestFeed::accountStatusRows_data()
{
    QTest::addColumn<QString>("showList");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("shown");
    QTest::newRow("in order") << "1" << 1 << false;
    QTest::newRow("offline") << "1" << 0 << true;
    QTest::newRow("checking") << "1" << 2 << true;
    QTest::newRow("maintenance") << "1" << 3 << true;
    QTest::newRow("unknown status") << "1" << 7 << true;
    QTest::newRow("list switched off") << "0" << 0 << false;
}

void TestFeed::accountStatusRows()
{
    QFETCH(QString, showList);
    QFETCH(int, status);
    QFETCH(bool, shown);
    prepare([&](Dbfunc &db) {
        addAccounts(db, {QStringLiteral("Anna")});
        QVERIFY2(db.setOption(QStringLiteral("ShowAccountList"), showList), qPrintable(db.lastError));
    });
    MainWindow window;
    window.show();
    window.loadAccounts();
    QCOMPARE(window.statusButtons().size(), showList == QLatin1String("1") ? 1 : 0);
    if (showList == QLatin1String("1")) {
        QCOMPARE(window.statusButtons().first()->text(), QStringLiteral("Anna (kleinanzeigen)"));
        QVERIFY(window.statusButtons().first()->isHidden());
    }
    window.SendAccountStatus(1, status, QStringLiteral("Anna (Abruf fehlgeschlagen)"));
    const bool visible = !window.statusButtons().isEmpty() && !window.statusButtons().first()->isHidden();
    QCOMPARE(visible, shown);
}

void TestFeed::shpockDefinitionsFetchedOnceAndAgainAfterAFailure()
{
    StandInServer server;
    server.enqueue("GET", QStringLiteral("/shpock_tags.txt"), StandInReply::text("", 500));
    server.on("GET", QStringLiteral("/shpock_tags.txt"),
              StandInReply::text("<Login>login $username$</Login><WatchList>list $OFFSET$</WatchList>"));
    qApp->setProperty("avapiurl", server.url(QString()));
    qApp->setProperty("shpockdata", QVariant());
    prepare([](Dbfunc &db) { addAccounts(db, {QStringLiteral("A"), QStringLiteral("B")}, QStringLiteral("shpock")); });
    // The start builds the account bar once, which fetches the definitions.
    MainWindow window;
    QTRY_COMPARE_WITH_TIMEOUT(server.requestsTo(QStringLiteral("/shpock_tags.txt")).size(), 1, 5000);
    QTest::qWait(200);
    QVERIFY(!qApp->property("shpockdata").isValid());
    // The failed fetch is tried again at the next rebuild; one success is kept for the run.
    window.loadAccounts();
    QTRY_VERIFY_WITH_TIMEOUT(qApp->property("shpockdata").isValid(), 5000);
    QCOMPARE(qApp->property("shpock_Login").toString(), QStringLiteral("login $username$"));
    QCOMPARE(qApp->property("shpock_WatchList").toString(), QStringLiteral("list $OFFSET$"));
    QCOMPARE(qApp->property("shpock_ItemPage").toString(), QString());
    window.loadAccounts();
    QTest::qWait(300);
    QCOMPARE(server.requestsTo(QStringLiteral("/shpock_tags.txt")).size(), 2);
    qApp->setProperty("shpockdata", QVariant());
}

// A worker's failure may quote a peer's echo of the request: the status line, an account's status
// row, a notice (in the feed, offscreen) and a message box show no secret the program knows.
void TestFeed::outsideTextShownMasked()
{
    const QString password = QStringLiteral("Geh&im<Pw>2026+x");
    SecretValues::addSecret(password);
    SecretValues::addLogin(QStringLiteral("berta@example.de"));
    const QString echo = QStringLiteral("Anmeldung fehlgeschlagen: %1 | BERTA@example.de").arg(password);
    const QString masked = QStringLiteral("Anmeldung fehlgeschlagen: *** | ***");
    prepare([](Dbfunc &db) {
        addAccounts(db, {QStringLiteral("Anna")});
        QVERIFY2(db.setOption(QStringLiteral("ShowAccountList"), QStringLiteral("1")), qPrintable(db.lastError));
        QVERIFY2(db.setOption(QStringLiteral("ShowDesktopNoti"), QStringLiteral("1")), qPrintable(db.lastError));
    });
    MainWindow window;
    window.show();
    window.loadAccounts();

    window.updateStatusBar(QStringLiteral("Grund: ") + echo, 0, 0);
    const QString status = window.findChild<QLabel *>(QStringLiteral("StatusInfoLabel"))->text();
    QVERIFY2(status.endsWith(QStringLiteral("Grund: ") + masked), qPrintable(status));
    window.SendAccountStatus(1, 0, QStringLiteral("Anna ") + echo);
    QCOMPARE(window.statusButtons().first()->text(), QStringLiteral("Anna ") + masked);

    QSignalSpy tray(&window, &MainWindow::trayMessage);
    window.sendNotification(QStringLiteral("Abruf§§§") + echo);
    QCOMPARE(tray.count(), 1);
    QCOMPARE(tray.first().at(1).toString(), masked);
    QCOMPARE(newestFeedEntry(window), QStringLiteral("Abruf|") + masked);

    QString shown;
    DialogRunner::setHandler([&shown](QDialog *dialog) {
        if (const auto *content = dialog->findChild<QLabel *>(QStringLiteral("ContentLabel")))
            shown = content->text();
        return int(QDialog::Accepted);
    });
    Statics::showMessage(&window, echo, 2);
    QVERIFY2(shown.contains(QStringLiteral("***")) && !shown.contains(QStringLiteral("2026")), qPrintable(shown));
    SecretValues::clear();
}

QTEST_MAIN(TestFeed)
#include "testfeed.moc"
