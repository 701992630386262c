#include "shoptestkit.h"
#include "standinserver.h"
#include "storagetesthelpers.h"
#include "throwawaymariadb.h"
#include "templatedatabase.h"
#include "testdatadir.h"
#include "windowtesthelpers.h"

#include "adlist/foldermodel.h"
#include "adlist/foldernode.h"
#include "app/appresources.h"
#include "adlist/adlistitem.h"
#include "adlist/itemlistwidget.h"
#include "app/mainwindow.h"
#include "common/dialogrunner.h"
#include "common/newslistitemmodel.h"
#include "common/statics.h"
#include "shopimport/articlestore.h"
#include "shopimport/picturedownloads.h"
#include "shopimport/shopware.h"
#include "community/community.h"
#include "ebay/ebay.h"
#include "storage/cryptkeys.h"
#include "storage/dbfunc.h"
#include "storage/serverreachability.h"
#include "storage/simplecrypt.h"
#include "workers/ebaykl_ads.h"
#include "workers/ebaykl_lister.h"
#include "workers/threadhelper.h"
#include "programlog.h"

#include <QAction>
#include <QDialog>
#include <QElapsedTimer>
#include <QFrame>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMutex>
#include <QProgressBar>
#include <QScopeGuard>
#include <QStatusBar>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Options and rows as the user left them before this start.
void prepare(const std::function<void(Dbfunc &)> &fill)
{
    {
        Dbfunc db{QString()};
        fill(db);
    }
    Dbfunc::Close();
}

void addAccount(Dbfunc &db, const QString &name, const QString &platform = QStringLiteral("eBay Kleinanzeigen"))
{
    QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO accounts (accountname, platform, username, password) "
                                         "VALUES (?, ?, ?, '')"),
                          {name, platform, name + QStringLiteral("@example.org")}));
}

QString logOf(MainWindow &window)
{
    return programLog(window.database()->getCurrentLogDir());
}

const QStringList &workerNames()
{
    static const QStringList names{QStringLiteral("EbayKl_Ads"),    QStringLiteral("MarktDe_Conversations"),
                                   QStringLiteral("EbaySearchAgent"), QStringLiteral("EbayKl_Lister"),
                                   QStringLiteral("Shopware"),      QStringLiteral("Ebay")};
    return names;
}

int passesOf(MainWindow &window, const QString &worker)
{
    return logOf(window).count(QStringLiteral("[Debug] ") + worker + QStringLiteral(" pass"));
}

// The conversation worker of a single-user installation waits 20 seconds before its
// first round; a wake-up ends that wait, as it does every other.
void wakeConversationWorker(MainWindow &window)
{
    QMetaObject::invokeMethod(&window, "DoMessagesNow", Q_ARG(bool, true));
}

} // namespace

class TestThreads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void withoutAccountSettingsOpenAndNoWorkerRuns();
    void accountStartsSixIdleWorkersThatWake();
    void closingEndsEveryWorkerBeforeTheDatabase();
    void settingsHandOff_data();
    void settingsHandOff();
    void deferredOutboxUpdateMovesAdsAfterTheDatabase();
    void accountDeletedInSettingsRefreshesCountersAndList();
    void syncTotalsSetTheFolderCounters();
    void workerCountersCoverEmptiedFolders_data();
    void workerCountersCoverEmptiedFolders();
    void communityAccountGetsARandomSecret();
    void queuedAdIsPostedAndLandsInActive();
    void windowAndWorkersOutlastAServerOutage();
    void closeWithAFullOutboxOfflineIsQuickAndSaysSo();
    void endDuringAShopImportWithPicturesIsClean();

private:
    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<TemplateDatabase> m_template;
};

void TestThreads::initTestCase()
{
    initAppResources();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
    // The listing worker's first pass follows its 30 s start wait; here it starts at once. Its
    // 30 s wait over an empty outbox lasts an hour here: a pass then comes only from a wake-up,
    // however long a loaded machine takes for a test.
    EbayKl_Lister::setWaitFunction([](EbayKl_Lister::Wait kind, int seconds, bool &shutdown, bool &runNow) {
        if (kind == EbayKl_Lister::Wait::EmptyQueue)
            seconds = 3600;
        ThreadHelper::WaitSeconds(kind == EbayKl_Lister::Wait::First ? 0 : seconds, shutdown, runNow);
    });
    // Likewise the refresh worker's 60 s start wait.
    EbayKl_Ads::setWaitFunction([](EbayKl_Ads::Wait kind, int seconds, bool &shutdown, bool &runNow) {
        ThreadHelper::WaitSeconds(kind == EbayKl_Ads::Wait::First ? 0 : seconds, shutdown, runNow);
    });
    // And the shop worker's 180 s.
    Shopware::setWaitFunction([](Shopware::Wait kind, int seconds, bool &shutdown, bool &wake) {
        ThreadHelper::WaitSeconds(kind == Shopware::Wait::First ? 0 : seconds, shutdown, wake);
    });
    // And the eBay worker's 120 s.
    Ebay::setWaitFunction([](Ebay::Wait kind, int seconds, bool &shutdown, bool &wake) {
        ThreadHelper::WaitSeconds(kind == Ebay::Wait::First ? 0 : seconds, shutdown, wake);
    });
}

void TestThreads::init()
{
    m_dir = std::make_unique<TestDataDir>();
    QVERIFY(m_template->copyIntoDataFolder());
    prepare([](Dbfunc &db) { QVERIFY(db.setOption(QStringLiteral("acceptpriv"), QStringLiteral("1"))); });
    // Nothing listens there: the community check fails at once.
    qApp->setProperty("avapiurl", QStringLiteral("http://127.0.0.1:9"));
    DialogRunner::setHandler([](QDialog *) { return int(QDialog::Rejected); });
}

void TestThreads::cleanup()
{
    DialogRunner::clear();
    m_dir.reset();
}

void TestThreads::withoutAccountSettingsOpenAndNoWorkerRuns()
{
    QStringList asked;
    QElapsedTimer clock;
    qint64 askedAfter = -1;
    DialogRunner::setHandler([&](QDialog *dialog) {
        asked << dialog->objectName();
        askedAfter = clock.elapsed();
        return int(QDialog::Rejected);
    });
    MainWindow window;
    clock.start();
    QVERIFY(!window.startAborted());
    QVERIFY(asked.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(asked, QStringList{QStringLiteral("Setup")}, 3000);
    QVERIFY2(askedAfter >= 450, qPrintable(QString::number(askedAfter)));
    QVERIFY(!window.workersStarted);
    QVERIFY(window.workerThreads().isEmpty());
    QTest::qWait(300);
    for (const QString &worker : workerNames())
        QCOMPARE(passesOf(window, worker), 0);
    // The community worker runs in every case, below the others.
    QVERIFY(window.communityThread() && window.communityThread()->isRunning());
    QCOMPARE(window.communityThread()->priority(), QThread::LowestPriority);
}

void TestThreads::accountStartsSixIdleWorkersThatWake()
{
    prepare([](Dbfunc &db) { addAccount(db, QStringLiteral("Erna")); });
    MainWindow window;
    QVERIFY(window.workersStarted);
    const QList<QPointer<QThread>> threads = window.workerThreads();
    QCOMPARE(threads.size(), 6);
    QStringList names;
    for (const QPointer<QThread> &thread : threads) {
        QVERIFY(thread && thread->isRunning());
        QCOMPARE(thread->priority(), QThread::IdlePriority);
        names << thread->objectName();
    }
    QCOMPARE(names, workerNames());
    QVERIFY2(!logOf(window).contains(QStringLiteral("Worker wiring failed")), qPrintable(logOf(window)));

    QTest::qWait(1500);
    QCOMPARE(passesOf(window, QStringLiteral("MarktDe_Conversations")), 0);
    wakeConversationWorker(window);
    for (const QString &worker : workerNames()) {
        qInfo("first pass of %s", qPrintable(worker));
        // Generous: with many test programs at once a worker can wait long for the processor.
        QTRY_VERIFY_WITH_TIMEOUT(passesOf(window, worker) >= 1, 60000);
    }
    // The search agent's own wait is a minute: past that it may pass by itself.
    QElapsedTimer sinceFirstPasses;
    sinceFirstPasses.start();
    const QList<QPair<QString, const char *>> wakeUps{
        {QStringLiteral("EbayKl_Ads"), "DoAdsNow"},     {QStringLiteral("MarktDe_Conversations"), "DoMessagesNow"},
        {QStringLiteral("EbaySearchAgent"), "DoSearchNow"}, {QStringLiteral("EbayKl_Lister"), "DoListNow"},
        {QStringLiteral("Shopware"), "DoShopwareNow"},  {QStringLiteral("Ebay"), "DoEbayNow"}};
    for (const auto &wake : wakeUps) {
        QMap<QString, int> before;
        for (const QString &worker : workerNames())
            before[worker] = passesOf(window, worker);
        const bool withFlag = QByteArray(wake.second) != "DoShopwareNow" && QByteArray(wake.second) != "DoEbayNow";
        if (withFlag)
            QMetaObject::invokeMethod(&window, wake.second, Q_ARG(bool, true));
        else
            QMetaObject::invokeMethod(&window, wake.second);
        // Every other wait here lasts far longer: only the wake-up ends it this soon.
        QTRY_VERIFY_WITH_TIMEOUT(passesOf(window, wake.first) > before[wake.first], 30000);
        // A wake-up reaches only its own worker.
        for (const QString &worker : workerNames()) {
            if (worker == wake.first)
                continue;
            if (worker == QLatin1String("EbaySearchAgent") && sinceFirstPasses.elapsed() > 50000)
                continue;
            QVERIFY2(passesOf(window, worker) == before[worker], qPrintable(wake.first + QStringLiteral(" woke ") + worker));
        }
    }
}

void TestThreads::closingEndsEveryWorkerBeforeTheDatabase()
{
    prepare([](Dbfunc &db) { addAccount(db, QStringLiteral("Erna")); });
    QString log;
    QList<QPointer<QThread>> threads;
    // Counts what is still connected to the window's wake-up signals: a worker that is gone is not.
    struct Window : MainWindow
    {
        using QObject::receivers;
    };
    {
        Window window;
        threads = window.workerThreads();
        threads << window.communityThread();
        wakeConversationWorker(window);
        for (const QString &worker : workerNames()) {
            qInfo("first pass of %s", qPrintable(worker));
            QTRY_VERIFY_WITH_TIMEOUT(passesOf(window, worker) >= 1, 60000);
        }
        window.close();
        for (const QPointer<QThread> &thread : threads)
            QVERIFY(!thread || thread->isFinished());
        // Each worker, the community's too, went with its thread's end.
        for (const char *wakeUp : {SIGNAL(DoAdsNow(bool)), SIGNAL(DoMessagesNow(bool)), SIGNAL(DoSearchNow(bool)),
                                   SIGNAL(DoListNow(bool)), SIGNAL(DoShopwareNow()), SIGNAL(DoEbayNow()),
                                   SIGNAL(SendNewUsernameToComm(QString))})
            QVERIFY2(window.receivers(wakeUp) == 0, wakeUp);
        QCoreApplication::processEvents();
        // The destructor closes the database after this.
        log = programLog(window.database()->getCurrentLogDir());
        QVERIFY(!log.isEmpty());
    }
    // And so did the threads.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<QThread> &thread : threads)
        QVERIFY(!thread);
    const int bye = log.indexOf(QStringLiteral("[Info] Bye"));
    QVERIFY(bye > 0);
    for (const QString &worker : workerNames()) {
        const int ended = log.indexOf(QStringLiteral("[Debug] ") + worker + QStringLiteral(" ended"));
        QVERIFY2(ended > 0 && ended < bye, qPrintable(worker));
    }
}

void TestThreads::settingsHandOff_data()
{
    QTest::addColumn<bool>("deleteInterface");
    QTest::addColumn<bool>("deferredUpdate");
    QTest::addColumn<bool>("shopWoken");
    QTest::newRow("no changes") << false << false << false;
    QTest::newRow("a shop interface deleted") << true << false << true;
    QTest::newRow("deferred outbox update waiting") << true << true << false;
}

void TestThreads::settingsHandOff()
{
    QFETCH(bool, deleteInterface);
    QFETCH(bool, deferredUpdate);
    QFETCH(bool, shopWoken);
    prepare([](Dbfunc &db) {
        addAccount(db, QStringLiteral("Erna"));
        QVERIFY2(db.setOption(QStringLiteral("CommunityName"), QStringLiteral("Erna42")), qPrintable(db.lastError));
        QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO extapis (extapis_uid, extapis_name, extapis_type, "
                                             "extapis_field1) VALUES ('77', 'Laden', 'shopware', 'https://shop')")));
    });
    MainWindow window;
    QVERIFY(window.workersStarted);
    QSignalSpy ads(&window, &MainWindow::DoAdsNow);
    QSignalSpy messages(&window, &MainWindow::DoMessagesNow);
    QSignalSpy shop(&window, &MainWindow::DoShopwareNow);
    QSignalSpy ebay(&window, &MainWindow::DoEbayNow);
    QSignalSpy nickname(&window, &MainWindow::SendNewUsernameToComm);

    if (deferredUpdate) {
        qApp->setProperty("doupdateebay", QStringLiteral("UPDATE items SET folder=-2 WHERE 1=0"));
        qApp->setProperty("doupdateebayselect", QStringLiteral("SELECT folderactive FROM items WHERE 1=0"));
    }
    QStringList asked;
    DialogRunner::setHandler([&](QDialog *dialog) {
        asked << dialog->objectName();
        if (dialog->objectName() == QLatin1String("Setup") && deleteInterface) {
            auto *list = dialog->findChild<QTreeWidget *>(QStringLiteral("ApiExtList"));
            list->setCurrentItem(list->topLevelItem(0));
            QMetaObject::invokeMethod(dialog, "on_DeleteExtApiButton_clicked");
        }
        return int(dialog->objectName() == QLatin1String("Setup") ? QDialog::Rejected : QDialog::Accepted);
    });
    window.on_actionEinstellungen_triggered();

    QCOMPARE(asked.first(), QStringLiteral("Setup"));
    QCOMPARE(nickname.count(), 1);
    QCOMPARE(nickname.first().first().toString(), QStringLiteral("Erna42"));
    QCOMPARE(ads.count(), 0);
    QCOMPARE(messages.count(), 0);
    QCOMPARE(shop.count(), shopWoken ? 1 : 0);
    QCOMPARE(ebay.count(), shopWoken ? 1 : 0);
    QCOMPARE(window.workerThreads().size(), 6);
    QCOMPARE(qApp->property("doupdateebay").toString(), QString());
    QCOMPARE(window.database()->selectCount(QStringLiteral("SELECT id FROM extapis")).value(), deleteInterface ? 0 : 1);
}

void TestThreads::deferredOutboxUpdateMovesAdsAfterTheDatabase()
{
    // No account: no worker runs, and the waiting update keeps it that way.
    prepare([](Dbfunc &db) {
        QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO extapis (extapis_uid, extapis_name, extapis_type, "
                                             "extapis_field1) VALUES ('77', 'Laden', 'shopware', 'https://shop')")));
    });
    MainWindow window;
    QVERIFY(!window.workersStarted);
    Dbfunc *db = window.database();
    QList<int> ids;
    for (const char *active : {"0", "0", "12"}) {
        const int id = db->insertSqlClean({{QStringLiteral("title"), QStringLiteral("Rad")},
                                           {QStringLiteral("folder"), -9},
                                           {QStringLiteral("folderactive"), QString::fromLatin1(active)}},
                                          QStringLiteral("items"));
        QVERIFY(id > 0);
        ids << id;
    }
    FolderModel *model = window.folderModel();
    model->ChangeFolderCount(-9, 5, true, true);
    model->ChangeFolderCount(-2, 1, true, true);
    const QString which = QStringLiteral("id IN (%1,%2,%3)").arg(ids.at(0)).arg(ids.at(1)).arg(ids.at(2));
    // The account dialog leaves placeholders and their values.
    qApp->setProperty("doupdateebay", QStringLiteral("UPDATE items SET folder=?, pcname=? WHERE ") + which);
    qApp->setProperty("doupdateebayvalues", QVariantList{-2, QStringLiteral("here")});
    qApp->setProperty("doupdateebayselect", QStringLiteral("SELECT folderactive FROM items WHERE title=? AND ") + which);
    qApp->setProperty("doupdateebayselectvalues", QVariantList{QStringLiteral("Rad")});
    QSignalSpy shop(&window, &MainWindow::DoShopwareNow);
    DialogRunner::setHandler([&](QDialog *dialog) {
        if (dialog->objectName() == QLatin1String("Setup")) {
            auto *list = dialog->findChild<QTreeWidget *>(QStringLiteral("ApiExtList"));
            list->setCurrentItem(list->topLevelItem(0));
            QMetaObject::invokeMethod(dialog, "on_DeleteExtApiButton_clicked");
            return int(QDialog::Rejected);
        }
        return int(QDialog::Accepted);
    });
    window.on_actionEinstellungen_triggered();

    QCOMPARE(shop.count(), 0);
    QVERIFY(!window.workersStarted);
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM items WHERE folder=-2 AND pcname='here' AND ") + which).value(), 3);
    QVERIFY(!qApp->property("doupdateebayvalues").isValid());
    QCOMPARE(model->findFolderWithId(-9)->count, 3);
    QCOMPARE(model->findFolderWithId(-2)->count, 4);
}

// The settings dialog run from the window deletes an account: the window's folder
// counters and its list follow the database at once.
void TestThreads::accountDeletedInSettingsRefreshesCountersAndList()
{
    prepare([](Dbfunc &db) {
        QVERIFY2(db.setOption(QStringLiteral("acceptpriv"), QStringLiteral("1")), qPrintable(db.lastError));
        addAccount(db, QStringLiteral("Anna"));
        QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO items (title, folder, account, state, itemid, ebay_active) "
                                             "VALUES ('Rad', -9, 1, 'ACTIVE', '55', 1)")));
        // The account's only ad filed in a user folder of "Aktiv".
        QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO folders (id, foldername, folderparentid, modul) VALUES "
                                             "(20, 'Kleidung', -9, -9)")));
        QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO items (title, folder, folderactive, account, state, itemid, "
                                             "ebay_active) VALUES ('Jacke', -9, 20, 1, 'ACTIVE', '56', 1)")));
        // Another account's ad stays there: it counts for its folder, not for "Aktiv" itself.
        QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO items (title, folder, folderactive, account, state, itemid, "
                                             "ebay_active) VALUES ('Hose', -9, 20, 7, 'ACTIVE', '57', 1)")));
    });
    MainWindow window;
    QCOMPARE(window.folderModel()->findFolderWithId(20)->count, 2);
    clickFolder(window, -9);
    auto *list = window.findChild<ItemListWidget *>(QStringLiteral("itemlist"));
    QCOMPARE(list->topLevelItemCount(), 1);
    FolderModel *model = window.folderModel();
    QCOMPARE(model->findFolderWithId(-9)->count, 1);
    DialogRunner::setHandler([&](QDialog *dialog) {
        if (dialog->objectName() == QLatin1String("Setup")) {
            // The first account is selected when the page opens.
            QMetaObject::invokeMethod(dialog, "on_deleteButton_clicked");
            return int(QDialog::Rejected);
        }
        return int(QDialog::Accepted);
    });
    window.on_actionEinstellungen_triggered();

    QCOMPARE(window.database()->selectCount(QStringLiteral("SELECT id FROM accounts")).value(), 0);
    QCOMPARE(model->findFolderWithId(-9)->count, 0);
    QCOMPARE(model->findFolderWithId(-8)->count, 2);
    QCOMPARE(model->findFolderWithId(20)->count, 1);
    QCOMPARE(list->topLevelItemCount(), 0);
}

void TestThreads::syncTotalsSetTheFolderCounters()
{
    MainWindow window;
    window.folderModel()->ChangeFolderCount(-9, 40, true, true);
    window.SyncComplete(7, 2, 1, 3);
    QCOMPARE(window.folderModel()->findFolderWithId(-9)->count, 7);
    QCOMPARE(window.folderModel()->findFolderWithId(-7)->count, 2);
    QCOMPARE(window.folderModel()->findFolderWithId(-8)->count, 1);
    QCOMPARE(window.folderModel()->findFolderWithId(-2)->count, 3);
}

void TestThreads::workerCountersCoverEmptiedFolders_data()
{
    QTest::addColumn<bool>("refreshRound"); // else the listing worker's pass alone
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("stale"); // counters the tree holds at the start, beyond what it counted
    QTest::addColumn<QString>("expected");
    const QString userFolders = QStringLiteral("INSERT INTO folders (id, foldername, folderparentid, modul) VALUES "
                                               "(20, 'Kleidung', -9, -9), (25, 'Herren', -9, -9), (30, 'Damen', -9, -9)");
    // Ads whose every listing is gone: the round files them under "Beendet".
    const QString gone = QStringLiteral("INSERT INTO items (title, folder, folderactive, account, state, ebay_active) "
                                        "VALUES ('Jacke', -9, 20, 1, 'DELETED', 1), ('Hose', -9, 20, 1, 'DELETED', 1), "
                                        "('Hemd', -9, 25, 1, 'DELETED', 1), ('Rock', -9, 30, 1, 'DELETED', 1)");
    const QString running = QStringLiteral("INSERT INTO items (title, folder, folderactive, account, state, itemid, "
                                           "ebay_active) VALUES ('Kleid', -9, 30, 1, 'ACTIVE', '77', 1)");
    QTest::newRow("refresh round, user folders of Aktiv") << true << QStringList{userFolders, gone, running} << ""
                                                          << "20:0 25:0 30:1 -8:4";
    const QString queued =
        QStringLiteral("INSERT INTO items (title, `desc`, price, folder, folderold, pcname, is_edit, account, ebay_active, "
                       "categoryid, postalcode) VALUES ('Fahrrad', 'Gut erhalten', 25, -2, -9, '%1', 0, 1, 1, '161', "
                       "'10115 [3331]')")
            .arg(Statics::GetComputerNameFromPC());
    QTest::newRow("listing pass, outbox and reserved") << false << QStringList{queued} << "-2:3 -7:2"
                                                       << "-9:1 -7:0 -2:0";
}

// A worker that reads counters whole tells those of the folders that became empty too: no
// counter of the tree stays up once the folder's last ad has left it.
void TestThreads::workerCountersCoverEmptiedFolders()
{
    QFETCH(bool, refreshRound);
    QFETCH(QStringList, setup);
    QFETCH(QString, stale);
    QFETCH(QString, expected);
    StandInServer relay;
    relay.on("POST", "/relay/listad.php", StandInReply::json(R"({"ad":{"value":{"id":"2741"}}})"));
    qApp->setProperty("avapiurl", relay.url(QStringLiteral("/relay")));
    prepare([&setup](Dbfunc &db) {
        addAccount(db, QStringLiteral("Erna"));
        for (const QString &sql : setup)
            QVERIFY2(db.executeSQL(sql), qPrintable(db.lastError));
    });
    // Only the worker under test changes the counters: the other one's round would set them anew.
    if (!refreshRound)
        EbayKl_Ads::setWaitFunction([](EbayKl_Ads::Wait, int seconds, bool &shutdown, bool &runNow) {
            ThreadHelper::WaitSeconds(qMax(seconds, 3600), shutdown, runNow);
        });
    const auto restore = qScopeGuard([] {
        EbayKl_Ads::setWaitFunction([](EbayKl_Ads::Wait kind, int seconds, bool &shutdown, bool &runNow) {
            ThreadHelper::WaitSeconds(kind == EbayKl_Ads::Wait::First ? 0 : seconds, shutdown, runNow);
        });
    });
    MainWindow window;
    QVERIFY(window.workersStarted);
    FolderModel *tree = window.folderModel();
    // The workers' signals are queued: those sent meanwhile reach the tree after these.
    for (const QString &pair : stale.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        tree->ChangeFolderCount(pair.section(QLatin1Char(':'), 0, 0).toInt(), pair.section(QLatin1Char(':'), 1).toInt(),
                                true, true);
    const auto counters = [&expected, tree] {
        QStringList shown;
        for (const QString &pair : expected.split(QLatin1Char(' '))) {
            const int folder = pair.section(QLatin1Char(':'), 0, 0).toInt();
            shown << QStringLiteral("%1:%2").arg(folder).arg(tree->findFolderWithId(folder)->count);
        }
        return shown.join(QLatin1Char(' '));
    };
    QTRY_COMPARE_WITH_TIMEOUT(counters(), expected, 15000);
    window.close();
}

void TestThreads::communityAccountGetsARandomSecret()
{
    StandInServer server;
    server.on("POST", QStringLiteral("/community/v2_checkaccount.php"),
              StandInReply::json(R"({"Ack":"Success","UserId":"u1","Token":"t1"})"));
    qApp->setProperty("avapiurl", server.url(QString()));
    MainWindow window;
    QTRY_VERIFY_WITH_TIMEOUT(!window.database()->getOption(QStringLiteral("CommunityName")).valueOr(QString()).isEmpty(), 5000);
    const QString name = window.database()->getOption(QStringLiteral("CommunityName")).valueOr(QString());
    QVERIFY(name.startsWith(QStringLiteral("zDemo")));
    const QString stored = window.database()->getOption(QStringLiteral("CommunityPassword")).valueOr(QString());
    const QString secret = Community::unscramblePassword(stored);
    QVERIFY(stored != secret);
    QCOMPARE(secret.size(), 32);
    QVERIFY(secret != Statics::HashString(name));
    QCOMPARE(qApp->property("communityToken").toString(), QStringLiteral("t1"));
    // The request went out with the same secret, not in the log.
    QVERIFY(server.requestsTo(QStringLiteral("/community/v2_checkaccount.php")).last().body.contains(secret.toLatin1()));
    QVERIFY(!logOf(window).contains(secret));
}

void TestThreads::queuedAdIsPostedAndLandsInActive()
{
    StandInServer relay;
    relay.on("POST", "/relay/listad.php", StandInReply::json(R"({"ad":{"value":{"id":"2741"}}})"));
    qApp->setProperty("avapiurl", relay.url(QStringLiteral("/relay")));
    int ad = 0;
    prepare([&ad](Dbfunc &db) {
        addAccount(db, QStringLiteral("Erna"));
        // As "In Ausgang legen" leaves an active ad for a new listing.
        ad = db.insertSqlClean({{"title", "Fahrrad"}, {"desc", "Gut erhalten"}, {"price", 25}, {"folder", -2},
                                {"folderold", -9}, {"pcname", Statics::GetComputerNameFromPC()}, {"is_edit", 0},
                                {"account", 1}, {"ebay_active", 1}, {"categoryid", "161"}, {"postalcode", "10115 [3331]"}},
                               QStringLiteral("items"));
    });
    QVERIFY(ad > 0);
    MainWindow window;
    window.show();
    emit window.DoListNow(true);

    QTRY_COMPARE_WITH_TIMEOUT(polledText(window.database()->selectOne(QStringLiteral("SELECT folder FROM items WHERE id=?"), {ad})),
                              QString("-9"), 10000);
    QCOMPARE(window.database()->selectOne(QStringLiteral("SELECT itemid FROM items WHERE id=?"), {ad}).value(), QString("2741"));
    QCOMPARE(relay.requestsTo("/relay/listad.php").size(), 1);
    // The activity feed shows the new listing; the counters follow the filing.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            NewsListItemModel *feed = window.newsModel();
            for (int row = 0; row < feed->rowCount(); ++row) {
                const NewsItem *item = feed->GetItem(feed->index(row, 0));
                if (item && item->infotype == QLatin1String("newad") && item->itemid == QString::number(ad))
                    return item->textinfo == QLatin1String("Die Anzeige wurde erfolgreich auf eBay Kleinanzeigen inseriert");
            }
            return false;
        }(),
        5000);
    QTRY_COMPARE_WITH_TIMEOUT(window.folderModel()->findFolderWithId(-9)->count, 1, 5000);
    // The two counters change by signals of their own: the outbox's may follow a turn later.
    QTRY_COMPARE_WITH_TIMEOUT(window.folderModel()->findFolderWithId(-2)->count, 0, 5000);
    window.close();
}

// The database server goes away under a running window and its workers and comes back: the user
// hears it once each way, the list is read again, the workers go on, and all end at the close.
void TestThreads::windowAndWorkersOutlastAServerOutage()
{
    if (!ThrowawayMariaDb::available())
        QSKIP("MariaDB server programs not installed");
    ThrowawayMariaDb server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    const MySqlTestEnv env = server.env();
    writeMysqlSetup(Dbfunc::dataFolderFor(QString()), env.host, env.port, env.user, env.password, env.database, true);
    prepare([](Dbfunc &db) {
        QVERIFY2(db.isMysql && db.openOutcome().ok(), qPrintable(db.openOutcome().error()));
        QVERIFY2(db.setOption(QStringLiteral("acceptpriv"), QStringLiteral("1")), qPrintable(db.lastError));
        addAccount(db, QStringLiteral("Erna"));
        QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO items (title, folder, account, state, itemid, ebay_active) "
                                             "VALUES ('Rad', -9, 1, 'ACTIVE', '55', 1)")));
    });
    QStringList told;
    DialogRunner::setHandler([&told](QDialog *dialog) {
        for (const QLabel *label : dialog->findChildren<QLabel *>())
            told << label->text();
        return int(QDialog::Rejected);
    });
    QList<QPointer<QThread>> threads;
    {
        MainWindow window;
        QVERIFY(window.database()->isMysql);
        threads = window.workerThreads();
        QCOMPARE(threads.size(), 6);
        wakeConversationWorker(window);
        for (const QString &worker : workerNames())
            QTRY_VERIFY_WITH_TIMEOUT(passesOf(window, worker) >= 1, 15000);
        clickFolder(window, -9);
        auto *list = window.findChild<ItemListWidget *>(QStringLiteral("itemlist"));
        QCOMPARE(list->topLevelItemCount(), 1);
        const auto heard = [&told](const QString &text) { return told.filter(text).size(); };

        server.stop();
        QVERIFY(!window.database()->select(QStringLiteral("SELECT id FROM items")).ok());
        for (const char *wake : {"DoAdsNow", "DoSearchNow", "DoListNow"})
            QMetaObject::invokeMethod(&window, wake, Q_ARG(bool, true));
        QTRY_COMPARE_WITH_TIMEOUT(heard(ServerReachability::lostText()), 1, 5000);
        list->clear(); // as a read during the outage leaves it
        QTest::qWait(2 * Dbfunc::kReopenPauseMs);
        QCOMPARE(heard(ServerReachability::lostText()), 1);

        QVERIFY2(server.start(), qPrintable(server.error()));
        QTRY_VERIFY_WITH_TIMEOUT(polledRows(window.database()->select(QStringLiteral("SELECT id FROM items"))) > 0,
                                 3 * Dbfunc::kReopenPauseMs);
        QTRY_COMPARE_WITH_TIMEOUT(heard(ServerReachability::backText()), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 1, 10000);
        // The workers go on with a pass of their own after the outage.
        const int searches = passesOf(window, QStringLiteral("EbaySearchAgent"));
        QMetaObject::invokeMethod(&window, "DoSearchNow", Q_ARG(bool, true));
        QTRY_VERIFY_WITH_TIMEOUT(passesOf(window, QStringLiteral("EbaySearchAgent")) > searches, 10000);
        QCOMPARE(heard(ServerReachability::lostText()), 1);
        QCOMPARE(heard(ServerReachability::backText()), 1);

        QElapsedTimer clock;
        clock.start();
        window.close();
        for (const QPointer<QThread> &thread : threads)
            QVERIFY2(!thread || thread->isFinished(), qPrintable(thread ? thread->objectName() : QString()));
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    }
    resetStorageState();
}

// 2,000 ads wait in the outbox while the marketplaces cannot be reached and the listing worker
// waits for an answer: the close ends it at once, the status line says that the program ends
// meanwhile, and a second close does not run the end again.
void TestThreads::closeWithAFullOutboxOfflineIsQuickAndSaysSo()
{
    StandInServer relay;
    relay.on("POST", "/relay/sendimage.php", StandInReply::stalled());
    qApp->setProperty("avapiurl", relay.url(QStringLiteral("/relay")));
    prepare([](Dbfunc &db) {
        addAccount(db, QStringLiteral("Erna"));
        QVERIFY(QImage(40, 30, QImage::Format_RGB32).save(db.getCurrentAdImageDir() + QStringLiteral("rad.png"), "PNG"));
        const bool started = db.beginWork();
        bool ok = true;
        for (int i = 0; i < 2000 && ok; ++i)
            ok = db.insertSqlClean({{"title", QStringLiteral("Rad %1").arg(i)}, {"desc", "Gut erhalten"}, {"price", 25},
                                    {"folder", -2}, {"folderold", -9}, {"pcname", Statics::GetComputerNameFromPC()},
                                    {"is_edit", 0}, {"account", 1}, {"ebay_active", 1}, {"categoryid", "161"},
                                    {"postalcode", "10115 [3331]"}, {"image", "rad.png"}},
                                   QStringLiteral("items"))
                > 0;
        QVERIFY(db.endWork(started, ok));
    });
    QList<QPointer<QThread>> threads;
    {
        MainWindow window;
        window.show();
        threads = window.workerThreads();
        emit window.DoListNow(true);
        QTRY_COMPARE_WITH_TIMEOUT(relay.requestsTo("/relay/sendimage.php").size(), 1, 15000);

        QElapsedTimer clock;
        clock.start();
        window.close();
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        for (const QPointer<QThread> &thread : threads)
            QVERIFY2(!thread || thread->isFinished(), qPrintable(thread ? thread->objectName() : QString()));
        QCOMPARE(window.statusBar()->currentMessage(), QString("Adverdo wird beendet …"));
        window.close();
        QCOMPARE(logOf(window).count(QStringLiteral("[Info] Bye")), 1);
        // The ad the worker held waits in the outbox for the next start.
        QCOMPARE(window.database()->selectCount(QStringLiteral("SELECT id FROM items WHERE folder=-2 AND is_edit=0")).value(), 2000);
    }
}

// The end of the program (as a signal closes the windows) comes while the shop worker reports
// the first unit of a WooCommerce import with pictures and the next unit's pictures download:
// the downloads stop at once, the pass ends within the window's wait, every ad stored has all its
// pictures, and the clean end is recorded for the next start.
void TestThreads::endDuringAShopImportWithPicturesIsClean()
{
    const QByteArray png = shopPicture("PNG");
    // Two units and a page: the first is written once the second one is read.
    const int perPage = 50;
    const int total = 2 * ArticleStore::kUnitArticles + perPage;
    const QString products = QStringLiteral("/shop/wp-json/wc/v3/products");
    QElapsedTimer clock;
    clock.start();
    QMutex mutex;
    QList<qint64> picturesAsked;
    StandInServer shop;
    shop.setFallback([&](const RecordedRequest &request) {
        if (request.path.startsWith(QLatin1String("/pic/"))) {
            QMutexLocker lock(&mutex);
            picturesAsked << clock.elapsed();
            StandInReply reply = StandInReply::text(png);
            reply.delayMs = 20;
            return reply;
        }
        if (request.path == products + QStringLiteral("/categories"))
            return StandInReply::json("[]");
        if (request.path != products)
            return StandInReply::text("", 404);
        const int page = request.query.queryItemValue(QStringLiteral("page")).toInt();
        QJsonArray list;
        for (int id = (page - 1) * perPage + 1; id <= qMin(page * perPage, total); ++id) {
            QJsonArray images;
            for (int n = 1; n <= 2; ++n)
                images << QJsonObject{{"src", shop.url(QStringLiteral("/pic/%1/%2.png").arg(id).arg(n))}};
            list << QJsonObject{{"id", id}, {"name", QStringLiteral("P%1").arg(id)}, {"status", "publish"},
                                {"price", "19.90"}, {"images", images}};
        }
        return StandInReply::json(QJsonDocument(list).toJson(QJsonDocument::Compact));
    });
    prepare([&shop](Dbfunc &db) {
        addAccount(db, QStringLiteral("Erna"));
        QVERIFY2(db.insertSqlClean({{"extapis_type", "woocommerce"}, {"extapis_name", "Laden"}, {"extapis_uid", "uidw"},
                                    {"extapis_active", 1}, {"extapis_fixtext", ""}, {"extapis_lastrefresh", ""},
                                    {"extapis_field1", shop.url("/shop")}, {"extapis_field2", "ck"},
                                    {"extapis_field3", SimpleCrypt(CryptKeys::shopKey()).encryptToString("cs")},
                                    {"extapis_field4", "v3"}},
                                   QStringLiteral("extapis")) > 0, qPrintable(db.lastError));
    });
    QString dataDir;
    QString log;
    qint64 endAt = 0;
    {
        MainWindow window;
        dataDir = window.database()->getCurrentDataDir();
        QTRY_VERIFY_WITH_TIMEOUT(polledRows(window.database()->select(QStringLiteral("SELECT id FROM items"))) > 0, 60000);
        endAt = clock.elapsed();
        QApplication::closeAllWindows();
        QVERIFY2(clock.elapsed() - endAt < MainWindow::WorkerShutdownBoundMs,
                 qPrintable(QString::number(clock.elapsed() - endAt)));
        log = logOf(window);
        QVERIFY(!log.contains(QStringLiteral("Worker threads still running")));

        // Whole units: the products in their order, each with both its pictures.
        const DbRows rows = window.database()->select(
            QStringLiteral("SELECT externalid, image, image2, image_thumb FROM items ORDER BY id")).value();
        QVERIFY(rows.size() >= ArticleStore::kUnitArticles);
        const QString pictures = window.database()->getCurrentAdImageDir();
        for (int i = 0; i < rows.size(); ++i) {
            const DbRow &row = rows.at(i);
            QCOMPARE(row.value(QStringLiteral("externalid")).toString(), QStringLiteral("uidw_%1").arg(i + 1));
            for (const char *column : {"image", "image2"})
                QVERIFY2(QFile::exists(pictures + row.value(QLatin1String(column)).toString()),
                         qPrintable(row.value(QStringLiteral("externalid")).toString()));
            QVERIFY(!row.value(QStringLiteral("image_thumb")).toString().isEmpty());
        }
    }
    // Only those on their way when the end came.
    int askedAfter = 0;
    {
        QMutexLocker lock(&mutex);
        askedAfter = int(std::count_if(picturesAsked.cbegin(), picturesAsked.cend(), [endAt](qint64 at) { return at > endAt; }));
    }
    QVERIFY2(askedAfter <= 2 * PictureDownloads::kParallel, qPrintable(QString::number(askedAfter)));
    QVERIFY(QFile::exists(dataDir + Dbfunc::getDatabaseName() + QStringLiteral(".clean")));
    // The next start takes the file as it was left.
    {
        Dbfunc db{QString()};
        QVERIFY(db.damageCheckSkipped());
    }
    Dbfunc::Close();
}

QTEST_MAIN(TestThreads)
#include "testthreads.moc"
