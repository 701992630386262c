// The folder tree and the ad list as the user works them in the real main window.
#include "adlistfixture.h"
#include "storagetesthelpers.h"
#include "windowtesthelpers.h"
#include "support/standinserver.h"
#include "support/testdatadir.h"

#include "adlist/agentfolder.h"
#include "adlist/folderremoval.h"
#include "adlist/foldermodel.h"
#include "adlist/foldernode.h"
#include "adlist/foldertreebuilder.h"
#include "adactions/markeredit.h"
#include "adlist/adlistitem.h"
#include "adlist/itemlistwidget.h"
#include "adlist/listrows.h"
#include "common/counttext.h"
#include "editor/additem.h"
#include "app/appresources.h"
#include "app/mainwindow.h"
#include "categories/categories.h"
#include "categories/foldercategoryset.h"
#include "conversations/conversations.h"
#include "common/dialogrunner.h"
#include "shopimport/articlestore.h"
#include "shopimport/shopware.h"
#include "storage/cryptkeys.h"
#include "storage/simplecrypt.h"
#include "storage/cleanendrecord.h"
#include "storage/dbfunc.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>
#include <QStandardPaths>
#include <QTabWidget>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>

#include <sys/mount.h>
#include <unistd.h>

namespace {

// The fixture database plus options and further statements, written before the window starts.
void prepareDatabase(const QMap<QString, QString> &options, const QStringList &statements = {})
{
    {
        Dbfunc db{QString()};
        AdListFixture::fill(db);
        QVERIFY2(db.setOption(QStringLiteral("acceptpriv"), QStringLiteral("1")), qPrintable(db.lastError));
        for (auto it = options.cbegin(); it != options.cend(); ++it)
            QVERIFY2(db.setOption(it.key(), it.value()), qPrintable(db.lastError));
        for (const QString &sql : statements)
            QVERIFY2(db.executeSQL(sql), qPrintable(sql + QStringLiteral(": ") + db.lastError));
    }
    Dbfunc::Close();
}

ItemListWidget *listOf(MainWindow &window)
{
    return window.findChild<ItemListWidget *>(QStringLiteral("itemlist"));
}

QAction *actionOf(MainWindow &window, const char *name)
{
    return window.findChild<QAction *>(QLatin1String(name));
}

// The ad ids of the list, in list order.
QString shownIds(MainWindow &window)
{
    QStringList ids;
    ItemListWidget *list = listOf(window);
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        ids << list->topLevelItem(i)->data(0, Qt::UserRole + 13).toString();
    return ids.join(QLatin1Char(','));
}

QString sortedIds(MainWindow &window)
{
    QStringList ids = shownIds(window).split(QLatin1Char(','), Qt::SkipEmptyParts);
    std::sort(ids.begin(), ids.end(), [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
    return ids.join(QLatin1Char(','));
}

// The tooltip the view shows over its row, as the seller reads it: plain, without break places.
QString shownToolTip(QAbstractItemView *view, const QModelIndex &index)
{
    QToolTip::hideText();
    const QPoint at = view->visualRect(index).center();
    QHelpEvent event(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &event);
    if (!QToolTip::isVisible())
        return QString();
    QTextDocument document;
    document.setHtml(QToolTip::text());
    return document.toPlainText().remove(QChar(0x200B));
}

// Answers every dialog with OK and keeps the texts of its labels.
QStringList s_dialogTexts;
void answerDialogs(const std::function<void(QDialog *)> &fill = {})
{
    s_dialogTexts.clear();
    DialogRunner::setHandler([fill](QDialog *dialog) {
        QStringList texts;
        for (const QLabel *label : dialog->findChildren<QLabel *>())
            texts << label->text();
        s_dialogTexts << texts.join(QLatin1Char(' '));
        if (fill)
            fill(dialog);
        return int(QDialog::Accepted);
    });
}

// A small file system over a folder, filled up on request: writes then fail with "no space"
// as on a full disk. Only root may mount one.
class SmallDisk
{
public:
    explicit SmallDisk(const QString &folder)
        : m_folder(folder)
    {
        QDir().mkpath(folder);
        m_mounted = geteuid() == 0
            && ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=4m") == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isMounted() const { return m_mounted; }
    void fill()
    {
        QFile filler(m_folder + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly))
            return;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }

private:
    QString m_folder;
    bool m_mounted = false;
};

QString column(Dbfunc *db, const QString &sql)
{
    QStringList values;
    for (const auto &row : db->select(sql).value())
        values << row.first().toString();
    return values.join(QLatin1Char(','));
}

// Every folder of a tree with its counter ("id:count"), sorted. The message folders count
// conversations, which the conversations panel keeps.
QStringList nodesOf(const FolderModel &tree)
{
    QStringList nodes;
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int row = 0; row < tree.rowCount(parent); ++row) {
            const QModelIndex index = tree.index(row, 0, parent);
            const auto *node = static_cast<const FolderNode *>(index.internalPointer());
            if (node->modul != -4)
                nodes << QStringLiteral("%1:%2").arg(node->id).arg(node->count);
            walk(index);
        }
    };
    walk(QModelIndex());
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

// The tree a restart builds from the database as it is now.
std::unique_ptr<FolderModel> treeAfterRestart(Dbfunc *db)
{
    FolderTreeBuilder builder(db);
    auto tree = std::make_unique<FolderModel>(builder.folderLines(), db, nullptr, nullptr, nullptr);
    tree->ChangeFolderCount(-5, builder.searchAgentUnreadCount().value(), true, true);
    return tree;
}

// What the tree does not show: ads filed in no folder of it, folders and search agents missing from it.
QString unshown(Dbfunc *db, const FolderModel &tree)
{
    QStringList ads;
    for (const DbRow &row : db->select(QStringLiteral("SELECT id, folder, folderactive FROM items ORDER BY id")).value()) {
        const int folder = row.value(QStringLiteral("folder")).toInt();
        const int userFolder = row.value(QStringLiteral("folderactive")).toInt();
        if (!tree.findFolderWithId(folder == -9 && userFolder != 0 ? userFolder : folder))
            ads << row.value(QStringLiteral("id")).toString();
    }
    QStringList folders;
    for (const DbRow &row : db->select(QStringLiteral("SELECT id FROM folders ORDER BY id")).value()) {
        if (!tree.findFolderWithId(row.value(QStringLiteral("id")).toInt()))
            folders << row.value(QStringLiteral("id")).toString();
    }
    QStringList agents;
    for (const DbRow &row : db->select(QStringLiteral("SELECT id FROM searchquery ORDER BY id")).value()) {
        if (!tree.findFolderWithId(AgentFolder::folderIdOf(row.value(QStringLiteral("id")).toInt())))
            agents << row.value(QStringLiteral("id")).toString();
    }
    return QStringLiteral("ads:%1 folders:%2 agents:%3")
        .arg(ads.join(QLatin1Char(',')), folders.join(QLatin1Char(',')), agents.join(QLatin1Char(',')));
}

// The next start works on a fresh database of the private server.
bool useServerDatabase(const MySqlTestEnv &env, const QString &name)
{
    const QString database = env.createScratchDatabase(name);
    if (database.isEmpty())
        return false;
    AdListFixture::writeMysqlSetup(Dbfunc::dataFolderFor(QString()), env, database, true);
    return true;
}

// Makes the folder current without opening it, as a right click does.
void pointAtFolder(MainWindow &window, int id)
{
    FolderModel *model = window.folderModel();
    window.findChild<QTreeView *>(QStringLiteral("treeView"))
        ->setCurrentIndex(model->indexOfNode(model->findFolderWithId(id)));
}

// An activity entry as a worker sends it, written now.
NewsItem newsEntry(int id, const QString &type, const QString &title)
{
    NewsItem entry;
    entry.id = id;
    entry.infotype = type;
    entry.title = title;
    entry.indate = QDateTime::currentDateTime();
    return entry;
}

// A page of a shop pass written as the shop worker writes it, on a connection of its own:
// committed, then its entries and counters sent. The counters reach the tree queued.
void writeShopPage(Shopware &worker, FolderModel *tree, const std::function<void(ArticleStore &, Dbfunc &)> &articles)
{
    QObject::connect(
        &worker, &Shopware::ChangeFolderCount, tree,
        [tree](int folder, int change, bool set) { tree->ChangeFolderCount(folder, change, set); }, Qt::QueuedConnection);
    QString connection;
    {
        Dbfunc db(true, QStringLiteral("ImportPage"));
        connection = db.connectionName();
        ArticleStore store(worker, db, QStringLiteral("uid1"));
        store.prepare();
        store.beginPage();
        articles(store, db);
        QVERIFY2(store.endPage(), qPrintable(worker.lastError));
    }
    QSqlDatabase::removeDatabase(connection);
}

// Every folder of a tree by its parent, name and counter ("parent>id name:count"), sorted; the
// message folders without the counter the conversations panel keeps.
QStringList shapeOf(const FolderModel &tree)
{
    QStringList nodes;
    std::function<void(const QModelIndex &, int)> walk = [&](const QModelIndex &parent, int parentId) {
        for (int row = 0; row < tree.rowCount(parent); ++row) {
            const QModelIndex index = tree.index(row, 0, parent);
            const auto *node = static_cast<const FolderNode *>(index.internalPointer());
            QString text = QStringLiteral("%1>%2 %3").arg(parentId).arg(node->id).arg(node->name);
            if (!node->active)
                text += QStringLiteral(" (off)");
            if (node->modul != -4)
                text += QStringLiteral(":%1").arg(node->count);
            nodes << text;
            walk(index, node->id);
        }
    };
    walk(QModelIndex(), 0);
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

// Hands the activity entries written after `after` to the window, as the relay of a viewer (or
// the queue of the syncing workstation) passes on what another workstation wrote.
void relayEntries(MainWindow &window, Dbfunc *db, int after)
{
    for (const NewsItem &item : db->selectNews(QStringLiteral("id>%1 ORDER BY id").arg(after)).value())
        window.addNewsItem(item);
}

// The ads of shop category "10" (folder 11) by the database: its own and those linked to it.
QString categoryAds(Dbfunc *db)
{
    return column(db, QStringLiteral("SELECT id FROM items WHERE folder=11 OR (folder > 0 AND externalid IN "
                                     "(SELECT item_id FROM itemstofolders WHERE folder_id='uid1_10')) ORDER BY id"));
}

// The start of the status line under a list of `rows` ads.
QString listedText(int rows)
{
    return countText(rows, QStringLiteral("%1 Anzeige,"), QStringLiteral("%1 Anzeigen,"));
}

} // namespace

class TestAdListWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void clickingFoldersShowsTheirAds_data();
    void clickingFoldersShowsTheirAds();
    void sameFolderClickKeepsTheList();
    void unreadStatementKeepsTheShownList_data();
    void unreadStatementKeepsTheShownList();
    void statusLineTotalsWholeEuros_data();
    void statusLineTotalsWholeEuros();
    void newerClickWinsOverALoadingList();
    void filterMenuNarrowsTheList_data();
    void filterMenuNarrowsTheList();
    void sortMenuAndDirection();
    void searchBox_data();
    void searchBox();
    void searchTypingWaitsForReturn();
    void searchBannerFollowsTheList_data();
    void searchBannerFollowsTheList();
    void shopImportFillsTheShownFolder_data();
    void shopImportFillsTheShownFolder();
    void passEndListsWhatTheFolderHolds_data();
    void passEndListsWhatTheFolderHolds();
    void listFollowsAShopPassWhileItRuns_data();
    void listFollowsAShopPassWhileItRuns();
    void otherWorkstationsChangesFollow_data();
    void otherWorkstationsChangesFollow();
    void shownFolderClickedAgainReadsAnew_data();
    void shownFolderClickedAgainReadsAnew();
    void searchHitListedOnce_data();
    void searchHitListedOnce();
    void agentBoxesExcludeEachOther();
    void headerLabels_data();
    void headerLabels();
    void expandStateStored();
    void cleanSearchAgentKeepsRecentAndMarkedHits();

    void actionStatesFollowTheFolder_data();
    void actionStatesFollowTheFolder();
    void markersOnSeveralAdsInOneTransaction();
    void refusedMarkerChangesNothingOnScreen();
    void markerOnALostServerConnection();
    void failedChangeNamesItsCause_data();
    void failedChangeNamesItsCause();
    void hitsMarkedAsSeen();
    void folderDeleteByGroup_data();
    void folderDeleteByGroup();
    void folderDeletionLeavesNothingUnshown_data();
    void folderDeletionLeavesNothingUnshown();
    void failedFolderDeletionChangesNothing_data();
    void failedFolderDeletionChangesNothing();
    void folderDeletionInEitherView_data();
    void folderDeletionInEitherView();
    void lostActiveAdsShowInActiveAtStart_data();
    void lostActiveAdsShowInActiveAtStart();
    void newFolderAndRename();
    void agentsOnOffAndEmpty();
    void refusedAgentSwitchKeepsTheTree();
    void newAgentNeedsAnAccount();
    void sellerWatchAddsAnAgent();
    void questionChecks();
    void ownMarkersInTheMenus();
    void editorOpensFromTheActions();
    void cutTextsReadWholeAtFirstStart();
    void folderCategoriesFromTheMenu();

private:
    std::unique_ptr<TestDataDir> m_dir;
};

void TestAdListWindow::initTestCase()
{
    initAppResources();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
}

void TestAdListWindow::init()
{
    m_dir = std::make_unique<TestDataDir>();
    QVERIFY(m_dir->isValid());
    // Message boxes are answered at once.
    DialogRunner::setHandler([](QDialog *) { return int(QDialog::Accepted); });
}

void TestAdListWindow::cleanup()
{
    DialogRunner::clear();
    resetStorageState(); // also after a test on the server
    m_dir.reset();
}

void TestAdListWindow::clickingFoldersShowsTheirAds_data()
{
    QTest::addColumn<int>("folder");
    QTest::addColumn<QString>("ids");
    QTest::newRow("active: ads outside user folders") << -9 << "1,17";
    QTest::newRow("user folder inside active") << 1 << "2";
    QTest::newRow("reserved") << -7 << "4";
    QTest::newRow("paid sold stage") << -21 << "6,16";
    QTest::newRow("template folder with a linked ad") << 4 << "9,15";
    QTest::newRow("search agent root") << -5 << "10,11,12,13";
    QTest::newRow("one agent") << -998 << "10,11";
    QTest::newRow("agent folder") << 5 << "10,11,12";
    QTest::newRow("shop category with links") << 7 << "14,15";
}

void TestAdListWindow::clickingFoldersShowsTheirAds()
{
    QFETCH(int, folder);
    QFETCH(QString, ids);
    prepareDatabase({});
    MainWindow window;
    QVERIFY(!window.startAborted());
    clickFolder(window, folder);
    QCOMPARE(sortedIds(window), ids);
    // Every row knows the folder it was listed in.
    ItemListWidget *list = listOf(window);
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        QCOMPARE(list->topLevelItem(i)->data(0, Qt::UserRole + 22).toInt(), window.currentFolderId());
    if (folder == 1) {
        QCOMPARE(window.currentFolderId(), -9);
        QCOMPARE(window.currentActiveSubfolder(), 1);
    }
    // The agent view shows its check boxes, the other folders hide them.
    const bool agentView = folder == -5 || folder == -998 || folder == 5;
    QCOMPARE(window.findChild<QCheckBox *>(QStringLiteral("showUnread"))->isVisibleTo(&window), agentView);
}

void TestAdListWindow::sameFolderClickKeepsTheList()
{
    prepareDatabase({});
    MainWindow window;
    clickFolder(window, -7);
    QCOMPARE(shownIds(window), QStringLiteral("4"));
    ItemListWidget *list = listOf(window);
    AdListItem *row = list->topLevelItem(0);
    clickFolder(window, -7);
    QCOMPARE(list->topLevelItem(0), row);
    // Active, then a user folder inside it, then Active again: the list follows each click.
    clickFolder(window, -9);
    clickFolder(window, 1);
    QCOMPARE(shownIds(window), QStringLiteral("2"));
    clickFolder(window, -9);
    QCOMPARE(sortedIds(window), QStringLiteral("1,17"));
}

void TestAdListWindow::unreadStatementKeepsTheShownList_data()
{
    QTest::addColumn<bool>("click"); // another folder clicked, else the shown one read again
    QTest::newRow("another folder clicked") << true;
    QTest::newRow("shown folder read again") << false;
}

// A list whose options could not be read is not read: the rows shown stay (the same rows), their
// folder stays the current one in the window and the tree, and the status line says why. Once
// the options read again, the click opens the folder.
void TestAdListWindow::unreadStatementKeepsTheShownList()
{
    QFETCH(bool, click);
    prepareDatabase({});
    MainWindow window;
    clickFolder(window, -7);
    QCOMPARE(shownIds(window), QStringLiteral("4"));
    ItemListWidget *list = listOf(window);
    AdListItem *row = list->topLevelItem(0);
    // On a connection of its own that waits for the workers' writes, which the window's does not.
    const QString holderName = QStringLiteral("unreadable_options");
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), holderName);
        holder.setDatabaseName(window.database()->database().databaseName());
        holder.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=20000"));
        QVERIFY(holder.open());
        {
            UnreadableOptions unreadable(holder, {QStringLiteral("AllFolders")});
            if (click) {
                clickFolder(window, -9);
            } else {
                window.reloadData(QString());
                waitForList(window);
            }
        }
        holder.close();
    }
    QSqlDatabase::removeDatabase(holderName);
    QCOMPARE(shownIds(window), QStringLiteral("4"));
    QCOMPARE(list->topLevelItem(0), row);
    QCOMPARE(window.currentFolderId(), -7);
    const QModelIndex current = window.findChild<QTreeView *>(QStringLiteral("treeView"))->currentIndex();
    QCOMPARE(static_cast<const FolderNode *>(current.internalPointer())->id, -7);
    const QString status = window.findChild<QLabel *>(QStringLiteral("StatusInfoLabel"))->text();
    QVERIFY2(status.contains(click ? QStringLiteral("Der Ordner konnte nicht geöffnet werden")
                                   : QStringLiteral("Die Anzeigenliste konnte nicht neu gelesen werden"))
                 && status.contains(QStringLiteral("Bitte versuche es gleich noch einmal")),
             qPrintable(status));

    clickFolder(window, -9);
    QCOMPARE(sortedIds(window), QStringLiteral("1,17"));
}

// The list's total comes from the read, the selection's and a total after a change from the
// rows: both read the prices alike, whole euros only, and a change after the read counts.
void TestAdListWindow::statusLineTotalsWholeEuros_data()
{
    QTest::addColumn<int>("folder");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("total");
    QTest::newRow("whole euros") << -7 << "price" << "70" << 70;
    QTest::newRow("below zero") << -7 << "price" << "-3" << -3;
    QTest::newRow("cents count as no price") << -7 << "price" << "12.5" << 0;
    QTest::newRow("beyond a whole number") << -7 << "price" << "99999999999" << 0;
    QTest::newRow("no number") << -7 << "price" << "zwölf" << 0;
    QTest::newRow("sold stage: sale prices") << -21 << "sale_price" << "35" << 70;
}

void TestAdListWindow::statusLineTotalsWholeEuros()
{
    QFETCH(int, folder);
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(int, total);
    prepareDatabase({}, {QStringLiteral("UPDATE items SET %1='%2' WHERE id IN (4, 6, 16)").arg(column, value)});
    MainWindow window;
    clickFolder(window, folder);
    ItemListWidget *list = listOf(window);
    const int rows = list->topLevelItemCount();
    QStatusBar *bar = window.statusBar();
    list->clearSelection();
    const auto line = [](int shown, int marked, int sum, int markedSum) {
        return countText(shown, QStringLiteral("%1 Anzeige, %2 markiert  |  Gesamtwert: %3€, markiert: %4€"),
                         QStringLiteral("%1 Anzeigen, %2 markiert  |  Gesamtwert: %3€, markiert: %4€"))
            .arg(marked)
            .arg(sum)
            .arg(markedSum);
    };
    QTRY_COMPARE(bar->currentMessage(), line(rows, 0, total, 0));
    list->selectAll();
    QTRY_COMPARE(bar->currentMessage(), line(rows, rows, total, total));
    // The first row's price changes after the read: the list is counted again.
    const int first = total / rows;
    if (column == QLatin1String("price"))
        list->topLevelItem(0)->setData(0, Qt::UserRole + 4, QStringLiteral("7"));
    else
        list->topLevelItem(0)->setData(0, Qt::UserRole + 56, 7);
    QTRY_COMPARE(bar->currentMessage(), line(rows, rows, total - first + 7, total - first + 7));
    // A row that leaves takes its price along, one that joins brings its own.
    list->clearSelection();
    AdListItem *back = list->topLevelItem(0)->clone();
    const QString gone = back->data(0, Qt::UserRole + 13).toString();
    QCOMPARE(ListRows::removeWhere(list, Qt::UserRole + 13, QSet<QString>{gone}), 1);
    QTRY_COMPARE(bar->currentMessage(), line(rows - 1, 0, total - first, 0));
    list->addTopLevelItem(back);
    QTRY_COMPARE(bar->currentMessage(), line(rows, 0, total - first + 7, 0));
}

// Clicks faster than the list loads: the last folder's rows show, each once, with its first row current.
void TestAdListWindow::newerClickWinsOverALoadingList()
{
    prepareDatabase({{QStringLiteral("AllFoldersActive"), QStringLiteral("1")}});
    MainWindow window;
    FolderModel *model = window.folderModel();
    auto *tree = window.findChild<QTreeView *>(QStringLiteral("treeView"));
    for (int folder : {-9, -21, -9, -7}) {
        const QModelIndex index = model->indexOfNode(model->findFolderWithId(folder));
        tree->setCurrentIndex(index);
        window.on_treeView_clicked(index);
    }
    QVERIFY(window.listLoading());
    waitForList(window);
    QCOMPARE(shownIds(window), QStringLiteral("4"));
    QCOMPARE(listOf(window)->currentItem(), listOf(window)->topLevelItem(0));
    QVERIFY(listOf(window)->topLevelItem(0)->isSelected());
}

void TestAdListWindow::filterMenuNarrowsTheList_data()
{
    QTest::addColumn<int>("folder");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("ids");
    QTest::newRow("red in reserved") << -7 << "actionFilterRot" << "4";
    QTest::newRow("blue in active") << -9 << "actionFilterBlau" << "1";
    QTest::newRow("without marker in active") << -9 << "actionOhne_Markierung" << "17";
    QTest::newRow("online in a template folder") << 4 << "actionFilterBereits_online" << "9";
    QTest::newRow("not online in a template folder") << 4 << "actionFilterNoch_nicht_online" << "15";
    QTest::newRow("not online adds nothing in active") << -9 << "actionFilterNoch_nicht_online" << "1,17";
    QTest::newRow("filter has no effect on agents") << -998 << "actionFilterRot" << "10,11";
}

void TestAdListWindow::filterMenuNarrowsTheList()
{
    QFETCH(int, folder);
    QFETCH(QString, action);
    QFETCH(QString, ids);
    prepareDatabase({});
    MainWindow window;
    clickFolder(window, folder);
    actionOf(window, action.toLatin1().constData())->trigger();
    waitForList(window);
    QCOMPARE(sortedIds(window), ids);
    // The filter stays when the folder changes.
    if (action == QLatin1String("actionFilterRot")) {
        clickFolder(window, -9);
        QCOMPARE(shownIds(window), QString());
    }
}

void TestAdListWindow::sortMenuAndDirection()
{
    prepareDatabase({{QStringLiteral("AllFoldersActive"), QStringLiteral("1")}});
    MainWindow window;
    clickFolder(window, -9);
    actionOf(window, "actionAufsteigend")->trigger();
    waitForList(window);
    actionOf(window, "actionNach_Preis_aufsteigend")->trigger();
    waitForList(window);
    QCOMPARE(shownIds(window), QStringLiteral("2,3,1,17"));
    QCOMPARE(window.currentSortCode(), 8);
    QCOMPARE(window.database()->getOption(QStringLiteral("folderXsort")).valueOr(QString()), QStringLiteral("8"));
    QVERIFY(actionOf(window, "actionNach_Preis_aufsteigend")->isChecked());
    QVERIFY(!actionOf(window, "actionNach_Startzeit_aufsteigend")->isChecked());
    QCOMPARE(listOf(window)->headerText(0), QStringLiteral("Sortiert nach Preis aufsteigend ⌄"));

    actionOf(window, "actionAbsteigend")->trigger();
    waitForList(window);
    QCOMPARE(window.currentSortCode(), 7);
    QCOMPARE(shownIds(window), QStringLiteral("1,17,2,3"));
    QVERIFY(!actionOf(window, "actionAufsteigend")->isChecked());
    QCOMPARE(listOf(window)->headerText(0), QStringLiteral("Sortiert nach Preis absteigend ⌄"));

    // Templates keep their own sort; coming back to Active brings the price sort back.
    clickFolder(window, -10);
    QCOMPARE(window.currentSortCode(), 1);
    clickFolder(window, -9);
    QCOMPARE(window.currentSortCode(), 7);

    // The title key keeps the direction that is checked.
    actionOf(window, "actionNach_Titel_aufsteigend")->trigger();
    waitForList(window);
    QCOMPARE(window.currentSortCode(), 13);
    QCOMPARE(shownIds(window), QStringLiteral("2,17,1,3"));
}

void TestAdListWindow::searchBox_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("inText");
    QTest::addColumn<QString>("ids");
    QTest::newRow("apostrophe") << "Tisch 'rund'" << false << "2";
    QTest::newRow("apostrophe alone") << "'" << false << "2,17";
    QTest::newRow("ending in a backslash") << "C:\\" << false << "3,17";
    QTest::newRow("two words with OR") << "Lampe OR Stuhl" << false << "3";
    QTest::newRow("nothing found") << "Schrank" << true << "";
}

void TestAdListWindow::searchBox()
{
    QFETCH(QString, text);
    QFETCH(bool, inText);
    QFETCH(QString, ids);
    prepareDatabase({{QStringLiteral("AllFoldersActive"), QStringLiteral("1")}});
    MainWindow window;
    clickFolder(window, -9);
    window.findChild<QCheckBox *>(QStringLiteral("SearchBarWidgetDescBox"))->setChecked(inText);
    auto *edit = window.findChild<QLineEdit *>(QStringLiteral("SearchBarWidgetEdit"));
    edit->setText(text);
    emit edit->returnPressed();
    waitForList(window);
    QCOMPARE(sortedIds(window), ids);
    auto *filterText = window.findChild<QLabel *>(QStringLiteral("FilterWidgetText"));
    QCOMPARE(filterText->text(), QStringLiteral("Die Ansicht wurde nach „%1“ gefiltert und ergab %2 Treffer")
                                     .arg(text.trimmed())
                                     .arg(ids.isEmpty() ? 0 : ids.count(QLatin1Char(',')) + 1));
}

void TestAdListWindow::searchTypingWaitsForReturn()
{
    prepareDatabase({});
    MainWindow window;
    clickFolder(window, -9);
    auto *edit = window.findChild<QLineEdit *>(QStringLiteral("SearchBarWidgetEdit"));
    edit->setText(QStringLiteral("Sofa 'Luxus'"));
    QCOMPARE(sortedIds(window), QStringLiteral("1,17"));
    emit edit->returnPressed();
    waitForList(window);
    QCOMPARE(shownIds(window), QStringLiteral("17"));
    edit->clear();
    waitForList(window);
    QCOMPARE(sortedIds(window), QStringLiteral("1,17"));
    // Crossing into the agents clears the search field without an extra reload.
    edit->setText(QStringLiteral("Sofa"));
    emit edit->returnPressed();
    waitForList(window);
    clickFolder(window, -998);
    QCOMPARE(edit->text(), QString());
    QCOMPARE(sortedIds(window), QStringLiteral("10,11"));
}

void TestAdListWindow::searchBannerFollowsTheList_data()
{
    QTest::addColumn<int>("folder");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("hits"); // -1: no banner
    // "Winter" (20) holds "Wintermantel schwarz" (34) and "Schal" (36); "Muster" (4) holds
    // "Artikel 1" (35) and "Wintermantel grau" (37) to copy from; the ended and the active ads
    // hold two more coats each.
    QTest::newRow("paste of a copy outside the search") << 20 << "Wintermantel" << "copy 35" << 2 << 1;
    QTest::newRow("paste of a cut outside the search") << 20 << "Wintermantel" << "cut 35" << 2 << 1;
    QTest::newRow("paste of a copy inside the search") << 20 << "Wintermantel" << "copy 37" << 2 << 2;
    QTest::newRow("pasted row deleted again") << 20 << "Wintermantel" << "copy 35, delete it" << 1 << 1;
    QTest::newRow("pasted row edited into the search") << 20 << "Wintermantel" << "copy 35, edit it" << 2 << 2;
    QTest::newRow("new ad outside the search") << 20 << "Wintermantel" << "new ad" << 2 << 1;
    QTest::newRow("ad edited out of the search") << 20 << "Wintermantel" << "edit" << 1 << 0;
    QTest::newRow("ad replaced out of the search") << 20 << "Wintermantel" << "replace" << 1 << 0;
    QTest::newRow("ad deleted") << 20 << "Wintermantel" << "delete" << 0 << 0;
    QTest::newRow("ad moved into another folder") << 20 << "Wintermantel" << "move" << 0 << 0;
    QTest::newRow("active ads moved into a user folder") << -9 << "Wintermantel" << "move" << 0 << 0;
    QTest::newRow("ended ads deleted") << -8 << "Wintermantel" << "delete" << 0 << 0;
    QTest::newRow("ended ads cut and pasted into another folder") << -8 << "Wintermantel" << "all cut into 4" << 3 << 3;
    QTest::newRow("worker's new ad outside the search") << 20 << "Wintermantel" << "worker new ad" << 1 << 1;
    QTest::newRow("worker's change out of the search") << 20 << "Wintermantel" << "worker edit" << 0 << 0;
    QTest::newRow("agent's new hit outside the search") << -998 << "Treffer" << "agent hit" << 3 << 2;
    QTest::newRow("another search read") << 20 << "Wintermantel" << "search Schal" << 1 << 1;
    QTest::newRow("search cleared, the folder clicked with text not sent")
        << 20 << "Wintermantel" << "clear, type, click" << 2 << -1;
}

// The banner over a searched list counts the listed rows that match the search, whatever
// road rows came, went or changed by; the status line counts the rows listed.
void TestAdListWindow::searchBannerFollowsTheList()
{
    QFETCH(int, folder);
    QFETCH(QString, search);
    QFETCH(QString, change);
    QFETCH(int, rows);
    QFETCH(int, hits);
    prepareDatabase({}, {QStringLiteral("INSERT INTO folders (id, foldername, folderparentid, modul) "
                                        "VALUES (20, 'Winter', -10, -10)"),
                         QStringLiteral("INSERT INTO items (id, folder, title) VALUES (34, 20, 'Wintermantel schwarz'), "
                                        "(36, 20, 'Schal'), (35, 4, 'Artikel 1'), (37, 4, 'Wintermantel grau'), "
                                        "(30, -8, 'Wintermantel blau'), (31, -8, 'Wintermantel rot'), "
                                        "(32, -9, 'Wintermantel grün'), (33, -9, 'Wintermantel weiß')")});
    MainWindow window;
    ItemListWidget *list = listOf(window);
    Dbfunc *db = window.database();
    const auto select = [list](const QStringList &ids) {
        list->clearSelection();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            list->topLevelItem(i)->setSelected(ids.contains(list->topLevelItem(i)->data(0, Qt::UserRole + 13).toString()));
    };
    const auto banner = [&window] {
        if (!window.findChild<QWidget *>(QStringLiteral("FilterWidget"))->isVisibleTo(&window))
            return QString();
        return window.findChild<QLabel *>(QStringLiteral("FilterWidgetText"))->text();
    };
    const auto hitsText = [](const QString &text, int count) {
        return QStringLiteral("Die Ansicht wurde nach „%1“ gefiltert und ergab %2 Treffer").arg(text).arg(count);
    };
    const auto settled = [&window] { QTRY_VERIFY_WITH_TIMEOUT(!window.adListLocked(), 20000); };
    // Editing an ad: the editor saved `title`; message boxes are answered with OK.
    const auto editTo = [&](const QString &id, const QString &title) {
        DialogRunner::setHandler([db, id, title](QDialog *dialog) {
            if (qobject_cast<AddItem *>(dialog))
                requireWritten(db->executeSQL(QStringLiteral("UPDATE items SET title=? WHERE id=?"), {title, id.toInt()}),
                               *db);
            return int(QDialog::Accepted);
        });
        select({id});
        actionOf(window, "actionAnzeige_bearbeiten")->trigger();
        DialogRunner::setHandler([](QDialog *) { return int(QDialog::Accepted); });
    };
    const auto paste = [&](const char *action, const QString &id) {
        clickFolder(window, 4);
        select({id});
        actionOf(window, action)->trigger();
        clickFolder(window, folder);
    };

    if (change.startsWith(QLatin1String("copy ")))
        paste("actionKopieren", change.mid(5, 2));
    else if (change.startsWith(QLatin1String("cut ")))
        paste("actionAusschneiden", change.mid(4, 2));
    else
        clickFolder(window, folder);
    auto *edit = window.findChild<QLineEdit *>(QStringLiteral("SearchBarWidgetEdit"));
    edit->setText(search);
    emit edit->returnPressed();
    waitForList(window);
    const int before = list->topLevelItemCount();
    QCOMPARE(banner(), hitsText(search, before));

    if (change.startsWith(QLatin1String("copy ")) || change.startsWith(QLatin1String("cut "))) {
        actionOf(window, "actionEinf_gen")->trigger();
        settled();
        QTRY_COMPARE(list->topLevelItemCount(), before + 1);
        if (change.endsWith(QLatin1String("delete it"))) {
            select({list->selectedItems().value(0)->data(0, Qt::UserRole + 13).toString()});
            actionOf(window, "actionL_schen")->trigger();
        } else if (change.endsWith(QLatin1String("edit it"))) {
            editTo(list->selectedItems().value(0)->data(0, Qt::UserRole + 13).toString(),
                   QStringLiteral("Wintermantel weiß"));
        }
    } else if (change == QLatin1String("new ad")) {
        QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO items (id, folder, title) VALUES (38, 20, 'Artikel 2')")));
        window.neueanzeige(38, 20);
    } else if (change == QLatin1String("edit")) {
        editTo(QStringLiteral("34"), QStringLiteral("Sommerjacke"));
    } else if (change == QLatin1String("replace")) {
        DialogRunner::setHandler([](QDialog *dialog) {
            if (auto *fields = dialog->findChild<QListWidget *>(QStringLiteral("FieldSelectList"))) {
                fields->findItems(QStringLiteral("Titel"), Qt::MatchExactly).first()->setCheckState(Qt::Checked);
                dialog->findChild<QPlainTextEdit *>(QStringLiteral("SearchTextField"))->setPlainText(QStringLiteral("Winter"));
                dialog->findChild<QPlainTextEdit *>(QStringLiteral("ReplaceTextField"))->setPlainText(QStringLiteral("Regen"));
                dialog->accept();
                return dialog->result();
            }
            return int(QDialog::Accepted);
        });
        select({QStringLiteral("34")});
        QSignalSpy trays(&window, &MainWindow::trayMessage);
        actionOf(window, "actionSuchen_und_ersetzen")->trigger();
        QTRY_COMPARE(trays.size(), 1);
    } else if (change == QLatin1String("delete")) {
        list->selectAll();
        actionOf(window, "actionL_schen")->trigger();
    } else if (change == QLatin1String("move")) {
        list->selectAll();
        FolderModel *model = window.folderModel();
        const std::unique_ptr<QMimeData> mime(list->dragPayload());
        QVERIFY(mime);
        const int target = folder == -9 ? 1 : 4;
        QVERIFY(model->dropMimeData(mime.get(), Qt::MoveAction, -1, -1,
                                    model->indexOfNode(model->findFolderWithId(target))));
    } else if (change == QLatin1String("all cut into 4")) {
        list->selectAll();
        actionOf(window, "actionAusschneiden")->trigger();
        clickFolder(window, 4);
        QCOMPARE(banner(), hitsText(search, 1));
        actionOf(window, "actionEinf_gen")->trigger();
    } else if (change.startsWith(QLatin1String("worker "))) {
        const bool isNew = change.endsWith(QLatin1String("new ad"));
        QVERIFY(db->executeSQL(isNew ? QStringLiteral("INSERT INTO items (id, folder, title) VALUES (38, 20, 'Artikel 2')")
                                     : QStringLiteral("UPDATE items SET title='Sommerjacke' WHERE id=34")));
        NewsItem entry = newsEntry(9501, isNew ? QStringLiteral("newad") : QStringLiteral("editad"), QStringLiteral("Anzeige"));
        entry.itemid = isNew ? QStringLiteral("38") : QStringLiteral("34");
        window.addNewsItem(entry);
    } else if (change == QLatin1String("agent hit")) {
        QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO items (id, folder, folderold, title, messageunread) VALUES "
                                              "(40, -998, -5, 'Golf 3', 1)")));
        NewsItem entry = newsEntry(9502, QStringLiteral("newsearch"), QStringLiteral("Golf 3"));
        entry.itemid = QStringLiteral("40");
        entry.row = db->select(QStringLiteral("SELECT * FROM items WHERE id=40")).value().value(0);
        window.addNewsItem(entry, QStringLiteral("-998"));
    } else if (change == QLatin1String("search Schal")) {
        search = QStringLiteral("Schal");
        edit->setText(search);
        emit edit->returnPressed();
        // While the list is read anew, the banner names no search it no longer shows.
        QCOMPARE(banner(), hitsText(search, list->topLevelItemCount()));
        waitForList(window);
    } else if (change == QLatin1String("clear, type, click")) {
        edit->clear();
        waitForList(window);
        edit->setText(QStringLiteral("Schal"));
        clickFolder(window, folder);
    }
    settled();
    QTRY_COMPARE(list->topLevelItemCount(), rows);
    // The counters follow a change of rows once it is through.
    QTest::qWait(10);
    QCOMPARE(banner(), hits < 0 ? QString() : hitsText(search, hits));
    QVERIFY2(window.statusBar()->currentMessage().startsWith(listedText(rows)),
             qPrintable(window.statusBar()->currentMessage()));
}

void TestAdListWindow::shopImportFillsTheShownFolder_data()
{
    QTest::addColumn<bool>("loading");
    QTest::addColumn<bool>("mysql");
    QTest::newRow("folder shown before the page") << false << false;
    QTest::newRow("folder clicked while the page reports") << true << false;
    QTest::newRow("folder shown before the page, on the server") << false << true;
}

// A page of a shop import written and reported as the shop worker does it: committed, then
// one entry per new ad, then the counters. The shown category lists its own ads and those
// linked to it by a further category, each once, also when its list is read meanwhile.
void TestAdListWindow::shopImportFillsTheShownFolder()
{
    QFETCH(bool, loading);
    QFETCH(bool, mysql);
    if (mysql) {
        const MySqlTestEnv env = MySqlTestEnv::fromEnvironment();
        MYSQL_REQUIRE_OR_SKIP(env);
        QVERIFY(useServerDatabase(env, QStringLiteral("adv_import_list")));
    }
    prepareDatabase({}, {QStringLiteral("INSERT INTO folders (id, foldername, folderparentid, modul, platform, externalid) "
                                        "VALUES (11, 'Kategorie 10', 6, -33, 'woocommerceFolder', 'uid1_10'), "
                                        "(12, 'Kategorie 11', 6, -33, 'woocommerceFolder', 'uid1_11')")});
    MainWindow window;
    clickFolder(window, loading ? 12 : 11);
    FolderModel *tree = window.folderModel();
    const QModelIndex category = tree->indexOfNode(tree->findFolderWithId(11));

    Shopware worker;
    connect(
        &worker, &Shopware::sendaddNewsItem, &window,
        [&](const NewsItem &entry) {
            if (loading && window.currentFolderId() != 11) {
                // The user opens the category between two entries; its list is read while the rest come.
                window.findChild<QTreeView *>(QStringLiteral("treeView"))->setCurrentIndex(category);
                window.on_treeView_clicked(category);
                QVERIFY(window.listLoading());
            }
            window.addNewsItem(entry);
        },
        Qt::DirectConnection);
    struct Article
    {
        const char *main;
        QStringList further;
    };
    const Article articles[] = {{"10", {}}, {"10", {}}, {"11", {"10"}}, {"10", {"11"}}, {"11", {"10"}}, {"11", {}}};
    writeShopPage(worker, tree, [&](ArticleStore &store, Dbfunc &db) {
        int number = 0;
        for (const Article &article : articles) {
            const QString externalId = store.externalId(QString::number(++number));
            const QString title = QStringLiteral("Artikel %1").arg(number);
            store.beginArticle();
            ArticleStore::Placement placement;
            QVERIFY(store.placeFolders(externalId, QLatin1String(article.main), article.further, placement));
            const int id = store.insertAd({{QStringLiteral("title"), title},
                                           {QStringLiteral("externalid"), externalId},
                                           {QStringLiteral("folder"), placement.mainFolder},
                                           {QStringLiteral("pricetype"), 0},
                                           {QStringLiteral("price"), 10}});
            QVERIFY2(id > 0, qPrintable(db.lastError));
            store.count(placement.mainFolder, 1);
            for (int folder : qAsConst(placement.furtherFolders))
                store.count(folder, 1);
            QVERIFY(store.addNewAdEntry(0, title, QStringLiteral("newwoocommerce"), id));
            store.endArticle(true);
        }
    });
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(window.currentFolderId(), 11);
    waitForList(window);
    QTRY_COMPARE(tree->findFolderWithId(11)->count, 5);
    const QString stored = categoryAds(window.database());
    QCOMPARE(stored.split(QLatin1Char(',')).size(), 5);
    QCOMPARE(sortedIds(window), stored);
    QCOMPARE(listOf(window)->topLevelItemCount(), tree->findFolderWithId(11)->count);
}

void TestAdListWindow::passEndListsWhatTheFolderHolds_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("folder");
    QTest::addColumn<QString>("article"); // re-read by the shop pass: its number, where it lay, its categories
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("main");
    QTest::addColumn<QStringList>("further");
    QTest::addColumn<bool>("kept"); // nothing of the shown list changed: its rows stay as they are
    QTest::addColumn<bool>("mysql");

    const QStringList none;
    QTest::newRow("shop article re-read into the shown category")
        << "shop" << 11 << "2" << 12 << "10" << none << false << false;
    QTest::newRow("shop article re-read out of the shown category")
        << "shop" << 11 << "3" << 11 << "11" << none << false << false;
    QTest::newRow("shop article now linked to the shown category")
        << "shop" << 11 << "4" << 12 << "11" << QStringList{QStringLiteral("10")} << false << false;
    QTest::newRow("shop article moved between other categories")
        << "shop" << 11 << "2" << 12 << "13" << none << true << false;
    QTest::newRow("marketplace refresh pauses an active ad") << "paused" << -9 << "" << 0 << "" << none << false << false;
    QTest::newRow("viewer: ad resumed while Aktiv is read") << "resumed" << -9 << "" << 0 << "" << none << false << false;
    QTest::newRow("shop article re-read into the shown category, on the server")
        << "shop" << 11 << "2" << 12 << "10" << none << false << true;
}

// A worker's pass moves ads without an entry for each (a shop article read again and filed
// elsewhere, a marketplace's new state), or a viewer is told of a resumed ad while its list is
// read: at the end the shown folder lists what the database holds for it, each ad once, as many
// as its counter says, and the selected ad stays selected.
void TestAdListWindow::passEndListsWhatTheFolderHolds()
{
    QFETCH(QString, change);
    QFETCH(int, folder);
    QFETCH(QString, article);
    QFETCH(int, from);
    QFETCH(QString, main);
    QFETCH(QStringList, further);
    QFETCH(bool, kept);
    QFETCH(bool, mysql);
    if (mysql) {
        const MySqlTestEnv env = MySqlTestEnv::fromEnvironment();
        MYSQL_REQUIRE_OR_SKIP(env);
        QVERIFY(useServerDatabase(env, QStringLiteral("adv_pass_end_list")));
    }
    prepareDatabase({}, {QStringLiteral("INSERT INTO folders (id, foldername, folderparentid, modul, platform, externalid) "
                                        "VALUES (11, 'Kategorie 10', 6, -33, 'woocommerceFolder', 'uid1_10'), "
                                        "(12, 'Kategorie 11', 6, -33, 'woocommerceFolder', 'uid1_11'), "
                                        "(13, 'Kategorie 13', 6, -33, 'woocommerceFolder', 'uid1_13')"),
                         QStringLiteral("INSERT INTO items (id, folder, title, externalid) VALUES "
                                        "(40, 11, 'Artikel 1', 'uid1_1'), (41, 12, 'Artikel 2', 'uid1_2'), "
                                        "(42, 11, 'Artikel 3', 'uid1_3'), (43, 12, 'Artikel 4', 'uid1_4')")});
    MainWindow window;
    FolderModel *tree = window.folderModel();
    Dbfunc *db = window.database();
    ItemListWidget *list = listOf(window);
    const QString selectedAd = folder == 11 ? QStringLiteral("40") : QStringLiteral("17");

    QList<AdListItem *> before;
    if (change == QLatin1String("resumed")) {
        qApp->setProperty("mysqlsyncworkstation", false);
        clickFolder(window, -7);
        // The syncing workstation resumed the ad; its entry comes while Aktiv is read.
        QVERIFY(db->executeSQL(QStringLiteral("UPDATE items SET folder=-9 WHERE id=4")));
        tree->ChangeFolderCount(-7, -1, false);
        tree->ChangeFolderCount(-9, 1, false);
        const QModelIndex active = tree->indexOfNode(tree->findFolderWithId(-9));
        window.findChild<QTreeView *>(QStringLiteral("treeView"))->setCurrentIndex(active);
        window.on_treeView_clicked(active);
        QVERIFY(window.listLoading());
        NewsItem entry = newsEntry(9600, QStringLiteral("resume"), QStringLiteral("Stuhl"));
        entry.platform = QStringLiteral("4");
        window.addNewsItem(entry);
        waitForList(window);
    } else {
        clickFolder(window, folder);
        list->selectItems({window.IsItemWithIdHere(selectedAd)});
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            before << list->topLevelItem(i);
    }

    if (change == QLatin1String("shop")) {
        Shopware worker;
        connect(&worker, &Shopware::setIsInSyncState, &window, &MainWindow::setIsInSyncState, Qt::DirectConnection);
        emit worker.setIsInSyncState(true);
        // The article is read again as the pass writes a known one: its links and folder anew.
        writeShopPage(worker, tree, [&](ArticleStore &store, Dbfunc &shop) {
            store.beginArticle();
            const QString externalId = store.externalId(article);
            ArticleStore::Placement placement;
            QVERIFY(store.uncountLinks(externalId));
            QVERIFY(store.placeFolders(externalId, main, further, placement, true));
            QVERIFY(store.update({{QStringLiteral("title"), QStringLiteral("Artikel neu")}}, QStringLiteral("externalid=?"),
                                 {externalId}));
            if (placement.mainFolder != from) {
                QVERIFY(shop.executeSQL(QStringLiteral("UPDATE items SET folder = ? WHERE externalid=? AND folder > 0"),
                                        {placement.mainFolder, externalId}));
                store.count(from, -1);
                store.count(placement.mainFolder, 1);
            }
            store.endArticle(true);
        });
        if (QTest::currentTestFailed())
            return;
        emit worker.setIsInSyncState(false);
    } else if (change == QLatin1String("paused")) {
        // The refresh found the ad paused on its marketplace and moved it; the round ends with the totals.
        QVERIFY(db->executeSQL(QStringLiteral("UPDATE items SET folder=-7 WHERE id=1")));
        window.recAdsSyncStatus(true);
        window.SyncComplete(1, 2, 1, 1);
        window.recAdsSyncStatus(false);
    }

    if (kept) {
        QTRY_VERIFY_WITH_TIMEOUT(!window.listRefreshing(), 20000);
        QCOMPARE(list->topLevelItemCount(), before.size());
        for (int i = 0; i < before.size(); ++i)
            QCOMPARE(list->topLevelItem(i), before.at(i));
    }
    const QString stored = folder == 11 ? categoryAds(db)
                                        : column(db, QStringLiteral("SELECT id FROM items WHERE folder=-9 AND "
                                                                    "folderactive=0 ORDER BY id"));
    QTRY_COMPARE_WITH_TIMEOUT(sortedIds(window), stored, 20000);
    QTRY_COMPARE(list->topLevelItemCount(), tree->findFolderWithId(folder)->count);
    if (change != QLatin1String("resumed")) {
        QCOMPARE(list->selectedItems().size(), 1);
        QCOMPARE(list->selectedItems().first()->data(0, Qt::UserRole + 13).toString(), selectedAd);
    }
}

void TestAdListWindow::listFollowsAShopPassWhileItRuns_data()
{
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("atEnd"); // what the shown folder lists once the pass ended
    QTest::newRow("products leave the shown category") << 31 << 29;
    QTest::newRow("products come into the shown category") << 32 << 1200;
}

// The window's shop worker passes over a WooCommerce shop whose 1,200 products moved from
// "Kategorie 10" to "Kategorie 11", unit by unit. While the pass still runs (the shop holds back
// its later pages) the shown list follows the counters the written units changed, not only at
// the pass's end.
void TestAdListWindow::listFollowsAShopPassWhileItRuns()
{
    QFETCH(int, shown);
    QFETCH(int, atEnd);
    QSemaphore heldPage;
    QAtomicInt heldAsked;
    StandInServer server;
    QStringList rows;
    constexpr int kProducts = 1200;
    constexpr int kHeldPage = 23; // the first unit of articles is written before it is asked for
    for (int number = 1; number <= kProducts + 29; ++number) {
        rows << (number <= kProducts ? QStringLiteral("(%1, 31, 'Artikel %2', 'uid3_%2', '2024-05-01T10:00:00', 20)")
                                     .arg(1000 + number)
                                     .arg(number)
                               : QStringLiteral("(%1, 31, 'Eigenes %1', '', '', 20)").arg(1000 + number));
    }
    prepareDatabase(
        {},
        {QStringLiteral("INSERT INTO extapis (extapis_uid, extapis_name, extapis_type, extapis_active, extapis_field1, "
                        "extapis_field2, extapis_field3, extapis_field4, extapis_overwrite_all, extapis_nostockaction) "
                        "VALUES ('uid3', 'WooLaden', 'woocommerce', 1, '%1', 'ck', '%2', 'v3', 1, 1)")
             .arg(server.url(QStringLiteral("/shop")), SimpleCrypt(CryptKeys::shopKey()).encryptToString(QStringLiteral("cs"))),
         QStringLiteral("INSERT INTO folders (id, foldername, folderparentid, modul, platform, externalid) VALUES "
                        "(30, 'WooLaden', -33, -33, 'woocommerce', 'uid3_0'), "
                        "(31, 'Kategorie 10', 30, -33, 'woocommerceFolder', 'uid3_10'), "
                        "(32, 'Kategorie 11', 30, -33, 'woocommerceFolder', 'uid3_11')"),
         QStringLiteral("INSERT INTO items (id, folder, title, externalid, external_change, price) VALUES ")
             + rows.join(QLatin1Char(','))});
    server.on("GET", QStringLiteral("/shop/wp-json/wc/v3/products/categories"),
              StandInReply::json(R"([{"id":10,"name":"Kategorie 10","parent":0},{"id":11,"name":"Kategorie 11","parent":0}])")
                  .withHeader("X-WP-TotalPages", "1"));
    server.setFallback([&](const RecordedRequest &request) {
        if (request.path != QLatin1String("/shop/wp-json/wc/v3/products"))
            return StandInReply::text("", 404);
        const int page = request.query.queryItemValue(QStringLiteral("page")).toInt();
        if (page >= kHeldPage) {
            heldAsked.storeRelease(1);
            if (heldPage.tryAcquire(1, 120000))
                heldPage.release();
        }
        QJsonArray products;
        for (int id = (page - 1) * 50 + 1; id <= qMin(kProducts, page * 50); ++id)
            products.append(QJsonObject{{"id", id},
                                        {"name", QStringLiteral("Artikel %1").arg(id)},
                                        {"status", "publish"},
                                        {"price", "20"},
                                        {"date_modified", "2024-06-01T08:00:00"},
                                        {"manage_stock", false},
                                        {"categories", QJsonArray{QJsonObject{{"id", 11}}}}});
        // No stated page count: the walk then asks one page at a time, so the held page never
        // keeps an earlier one waiting behind it on the stand-in's single thread.
        return StandInReply::json(QJsonDocument(products).toJson(QJsonDocument::Compact));
    });
    // The shop worker's first wait lasts until the folder is shown; one pass, then it ends.
    QAtomicInt go;
    Shopware::setWaitFunction([&go](Shopware::Wait kind, int, bool &shutdown, bool &) {
        if (kind == Shopware::Wait::First) {
            for (int i = 0; i < 3000 && !go.loadAcquire(); ++i)
                QThread::msleep(10);
            return;
        }
        shutdown = true;
    });
    const auto restore = qScopeGuard([] { Shopware::setWaitFunction(nullptr); });

    MainWindow window;
    // A failed check lets the held pages go before the window and the server end.
    const auto release = qScopeGuard([&heldPage] { heldPage.release(); });
    QTRY_VERIFY(window.workersStarted);
    FolderModel *tree = window.folderModel();
    ItemListWidget *list = listOf(window);
    clickFolder(window, shown);
    QCOMPARE(list->topLevelItemCount(), shown == 31 ? kProducts + 29 : 0);
    const auto stored = [&] {
        return column(window.database(), QStringLiteral("SELECT id FROM items WHERE folder=%1 ORDER BY id").arg(shown));
    };
    go.storeRelease(1);

    // The first unit is written and counted while the later pages are held back. Bounds fit the
    // sanitizer build too, which reads and writes the 1,200 products about three times slower.
    QTRY_VERIFY_WITH_TIMEOUT(heldAsked.loadAcquire() && tree->findFolderWithId(31)->count < kProducts + 29, 90000);
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), tree->findFolderWithId(shown)->count, 10000);
    QCOMPARE(sortedIds(window), stored());
    QVERIFY(!heldPage.available());

    heldPage.release();
    QTRY_COMPARE_WITH_TIMEOUT(tree->findFolderWithId(shown)->count, atEnd, 90000);
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), atEnd, 10000);
    QCOMPARE(sortedIds(window), stored());
}

void TestAdListWindow::otherWorkstationsChangesFollow_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("syncing"); // this window is the syncing workstation, the other a viewer
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("after");   // the folder shown once the change came
    QTest::addColumn<QString>("ids"); // what it lists then

    QTest::newRow("viewer: a new shop interface with its ads") << "interface" << false << -10 << -10 << "8";
    QTest::newRow("viewer: the shown Aktiv folder and its sub-folder deleted")
        << "active folder" << false << 1 << -9 << "1,2,3,17";
    QTest::newRow("viewer: a CSV import into the shown templates") << "import" << false << -10 << -10 << "8,100-129";
    QTest::newRow("syncing: the folder of the shown agent deleted") << "agent folder" << true << -998 << -5 << "13";
    QTest::newRow("syncing: folders and an agent added, renamed and moved, seen at the check")
        << "renamed" << true << 4 << 4 << "9,15";
}

// Two workstations on one server: the other one changes folders and files ads, writing its
// entries as the program does. This window's tree turns into the tree a restart would build,
// and its list and status line show what the folder shown then holds, as soon as the entries
// came (or at the next check, where no entry tells of the change).
void TestAdListWindow::otherWorkstationsChangesFollow()
{
    QFETCH(QString, change);
    QFETCH(bool, syncing);
    QFETCH(int, shown);
    QFETCH(int, after);
    QFETCH(QString, ids);
    const MySqlTestEnv env = MySqlTestEnv::fromEnvironment();
    MYSQL_REQUIRE_OR_SKIP(env);
    QVERIFY(useServerDatabase(env, QStringLiteral("adv_other_workstation")));
    QStringList statements;
    if (change == QLatin1String("interface"))
        statements << QStringLiteral("DELETE FROM extapis") << QStringLiteral("DELETE FROM itemstofolders")
                   << QStringLiteral("DELETE FROM items WHERE folder IN (SELECT id FROM folders WHERE modul=-33)")
                   << QStringLiteral("DELETE FROM folders WHERE modul=-33");
    prepareDatabase({}, statements);
    if (QTest::currentTestFailed())
        return;

    MainWindow window;
    qApp->setProperty("mysqlsyncworkstation", syncing);
    FolderModel *tree = window.folderModel();
    Dbfunc *db = window.database();
    QCOMPARE(tree->findFolderWithId(-33) != nullptr, change != QLatin1String("interface"));
    clickFolder(window, shown);
    const int before = db->selectOne(QStringLiteral("SELECT MAX(id) FROM itemshistory")).value().toInt();

    {
        Dbfunc other(true, QStringLiteral("OtherWorkstation"));
        QVERIFY2(other.lastError.isEmpty(), qPrintable(other.lastError));
        const auto run = [&other](const QString &sql) {
            QVERIFY2(other.executeSQL(sql), qPrintable(sql + QStringLiteral(": ") + other.lastError));
        };
        // As the window deletes a folder: one unit of work, then the counter it changed.
        const auto remove = [&other](int id, int group) {
            const bool started = other.beginWork();
            FolderRemoval::Result result = FolderRemoval::remove(other, id, group);
            result.ok = other.endWork(started, result.ok);
            return result;
        };
        std::unique_ptr<FolderModel> otherTree = treeAfterRestart(&other);
        if (change == QLatin1String("interface")) {
            run(QStringLiteral("INSERT INTO extapis (extapis_uid, extapis_name, extapis_active) VALUES ('uid3', 'WooLaden', 1)"));
            run(QStringLiteral("INSERT INTO folders (id, foldername, folderparentid, modul, platform, externalid) VALUES "
                               "(20, 'WooLaden', -33, -33, 'woocommerce', 'uid3_0'), (21, 'Kategorie', 20, -33, '', 'uid3_5')"));
            for (int id = 200; id < 205; ++id)
                run(QStringLiteral("INSERT INTO items (id, folder, title) VALUES (%1, 21, 'Artikel')").arg(id));
            otherTree->CheckAndAddInterfaceFolder();
            otherTree->CheckAndAddInterfaceApi(20, QStringLiteral("uid3_0"), QStringLiteral("WooLaden"),
                                               QStringLiteral("woocommerce"));
            otherTree->CheckAndAddInterfaceFolderItem(21, QStringLiteral("uid3_5"), QStringLiteral("uid3_0"),
                                                      QStringLiteral("Kategorie"));
            otherTree->ChangeFolderCount(21, 5, false);
        } else if (change == QLatin1String("active folder")) {
            const FolderRemoval::Result result = remove(1, -9);
            QVERIFY2(result.ok, qPrintable(other.lastError));
            otherTree->ChangeFolderCount(-9, result.activeCount, true);
        } else if (change == QLatin1String("import")) {
            for (int id = 100; id < 130; ++id)
                run(QStringLiteral("INSERT INTO items (id, folder, title, price) VALUES (%1, -10, 'Vorlage %1', 1)").arg(id));
            otherTree->ChangeFolderCount(-10, 30, false);
        } else if (change == QLatin1String("agent folder")) {
            QVERIFY2(remove(5, -1).ok, qPrintable(other.lastError));
            otherTree->ChangeFolderCount(5, 0, true);
        } else {
            run(QStringLiteral("UPDATE folders SET foldername='Muster neu' WHERE id=4"));
            run(QStringLiteral("UPDATE folders SET folderparentid=4 WHERE id=9"));
            run(QStringLiteral("UPDATE searchquery SET active=0 WHERE id=1"));
            run(QStringLiteral("INSERT INTO folders (id, foldername, folderparentid, modul) VALUES (30, 'Neu', 4, -10), "
                               "(31, 'Archiv', -4, -4), (32, 'Stammkunden', -9, -9), (33, 'Motorräder', -5, -1)"));
            run(QStringLiteral("INSERT INTO searchquery (id, title, folder, active) VALUES (7, 'Vespa', 33, 1)"));
        }
        if (QTest::currentTestFailed())
            return;
        otherTree.reset();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("OtherWorkstation"));

    if (change == QLatin1String("renamed"))
        window.ReCheck();
    else
        relayEntries(window, db, before);

    QTRY_COMPARE_WITH_TIMEOUT(shapeOf(*tree), shapeOf(*treeAfterRestart(db)), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(window.currentFolderId(), after, 20000);
    QStringList expected;
    for (const QString &id : ids.split(QLatin1Char(','))) {
        const QStringList range = id.split(QLatin1Char('-'));
        for (int n = range.first().toInt(); n <= range.last().toInt(); ++n)
            expected << QString::number(n);
    }
    QTRY_COMPARE_WITH_TIMEOUT(sortedIds(window), expected.join(QLatin1Char(',')), 20000);
    const QModelIndex current = window.findChild<QTreeView *>(QStringLiteral("treeView"))->currentIndex();
    QCOMPARE(static_cast<const FolderNode *>(current.internalPointer()), tree->findFolderWithId(after));
    QTRY_VERIFY2_WITH_TIMEOUT(window.statusBar()->currentMessage().startsWith(
                                  listedText(expected.size())),
                              qPrintable(window.statusBar()->currentMessage()), 20000);
}

void TestAdListWindow::shownFolderClickedAgainReadsAnew_data()
{
    QTest::addColumn<int>("folder");
    QTest::addColumn<QString>("filed");  // an ad another connection files into the folder
    QTest::addColumn<QString>("ids");    // the folder's ads then
    QTest::newRow("templates") << -10 << "folder=-10" << "8,50";
    QTest::newRow("user folder inside Aktiv") << 1 << "folder=-9, folderactive=1" << "2,50";
    QTest::newRow("shop category") << 7 << "folder=7" << "14,15,50";
    QTest::newRow("one agent") << -998 << "folder=-998" << "10,11,50";
}

// Ads filed into the shown folder behind the window's back (another workstation, a pass that
// reports nothing): a click on the folder lists them, and the rows listed before stay.
void TestAdListWindow::shownFolderClickedAgainReadsAnew()
{
    QFETCH(int, folder);
    QFETCH(QString, filed);
    QFETCH(QString, ids);
    prepareDatabase({});
    MainWindow window;
    clickFolder(window, folder);
    ItemListWidget *list = listOf(window);
    AdListItem *first = list->topLevelItem(0);
    QVERIFY(first);
    const QString firstId = first->data(0, Qt::UserRole + 13).toString();
    {
        Dbfunc other(true, QStringLiteral("OtherConnection"));
        QVERIFY(other.executeSQL(QStringLiteral("INSERT INTO items (id, title) VALUES (50, 'Neu')")));
        QVERIFY(other.executeSQL(QStringLiteral("UPDATE items SET %1 WHERE id=50").arg(filed)));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("OtherConnection"));
    clickFolder(window, folder);
    QTRY_COMPARE_WITH_TIMEOUT(sortedIds(window), ids, 20000);
    QCOMPARE(window.IsItemWithIdHere(firstId), first);
}

void TestAdListWindow::searchHitListedOnce_data()
{
    QTest::addColumn<bool>("loading");
    QTest::newRow("reported while the list is read") << true;
    QTest::newRow("reported after the list read it") << false;
}

// The search agent writes a hit and then reports it: an agent's list read meanwhile holds it once.
void TestAdListWindow::searchHitListedOnce()
{
    QFETCH(bool, loading);
    prepareDatabase({});
    MainWindow window;
    clickFolder(window, -9);
    Dbfunc *db = window.database();
    QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO items (id, folder, folderold, title, messageunread) VALUES "
                                          "(40, -998, -5, 'Treffer 40', 1)")));
    NewsItem entry = newsEntry(9500, QStringLiteral("newsearch"), QStringLiteral("Treffer 40"));
    entry.itemid = QStringLiteral("40");
    entry.row = db->select(QStringLiteral("SELECT * FROM items WHERE id=40")).value().value(0);
    FolderModel *model = window.folderModel();
    const QModelIndex agent = model->indexOfNode(model->findFolderWithId(-998));
    window.findChild<QTreeView *>(QStringLiteral("treeView"))->setCurrentIndex(agent);
    window.on_treeView_clicked(agent);
    if (!loading)
        waitForList(window);
    QCOMPARE(window.listLoading(), loading);
    window.addNewsItem(entry, QStringLiteral("-998"));
    waitForList(window);
    QCOMPARE(sortedIds(window), QStringLiteral("10,11,40"));
}

void TestAdListWindow::agentBoxesExcludeEachOther()
{
    prepareDatabase({});
    MainWindow window;
    clickFolder(window, -998);
    auto *avail = window.findChild<QCheckBox *>(QStringLiteral("OnlyAvail"));
    auto *notAvail = window.findChild<QCheckBox *>(QStringLiteral("OnlyNotAvail"));
    notAvail->click();
    waitForList(window);
    QCOMPARE(shownIds(window), QStringLiteral("11"));
    avail->click();
    waitForList(window);
    QVERIFY(!notAvail->isChecked());
    QCOMPARE(shownIds(window), QStringLiteral("10"));
    avail->click();
    waitForList(window);
    window.findChild<QCheckBox *>(QStringLiteral("showUnread"))->click();
    waitForList(window);
    QCOMPARE(shownIds(window), QStringLiteral("10"));
}

void TestAdListWindow::headerLabels_data()
{
    QTest::addColumn<QString>("viewStyle");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("compact") << "0" << QStringList{QStringLiteral("Sortiert nach Startzeit absteigend ⌄")};
    QTest::newRow("detailed") << "1"
                              << QStringList{QStringLiteral("Titel"),      QStringLiteral("SKU"),
                                             QStringLiteral("Preis"),      QStringLiteral("Besucher"),
                                             QStringLiteral("Beobachter"), QStringLiteral("Plattformen"),
                                             QStringLiteral("Nummer"),     QStringLiteral("Start/Ende"),
                                             QStringLiteral("Farbe"),      QStringLiteral("Freifeld 2"),
                                             QStringLiteral("Freifeld 3"), QStringLiteral("Freifeld 4"),
                                             QStringLiteral("Freifeld 5"), QStringLiteral("Notizen"),
                                             QStringLiteral("Menge"),      QStringLiteral("Anfragen")};
}

void TestAdListWindow::headerLabels()
{
    QFETCH(QString, viewStyle);
    QFETCH(QStringList, labels);
    prepareDatabase({{QStringLiteral("viewstyle"), viewStyle}, {QStringLiteral("free01name"), QStringLiteral("Farbe")}});
    MainWindow window;
    const ItemListWidget *list = listOf(window);
    QStringList shown;
    for (int i = 0; i < list->columnCount(); ++i)
        shown << list->headerText(i);
    QCOMPARE(shown, labels);
    QCOMPARE(actionOf(window, "actionAnzeigen_detaillert_darstellen")->isChecked(), viewStyle == QLatin1String("1"));
    // In the detail view a header click sorts: first descending, then ascending.
    if (viewStyle == QLatin1String("1")) {
        clickFolder(window, -9);
        emit listOf(window)->header()->sectionClicked(0);
        waitForList(window);
        QCOMPARE(window.currentSortCode(), 13);
        emit listOf(window)->header()->sectionClicked(0);
        waitForList(window);
        QCOMPARE(window.currentSortCode(), 14);
        QCOMPARE(shownIds(window), QStringLiteral("1,17"));
        emit listOf(window)->header()->sectionClicked(5);
        waitForList(window);
        QCOMPARE(window.currentSortCode(), 14);
    }
}

void TestAdListWindow::expandStateStored()
{
    prepareDatabase({});
    MainWindow window;
    auto *tree = window.findChild<QTreeView *>(QStringLiteral("treeView"));
    FolderModel *model = window.folderModel();
    const QModelIndex customers = model->indexOfNode(model->findFolderWithId(1));
    QVERIFY(tree->isExpanded(customers)); // stored open
    tree->collapse(customers);
    QCOMPARE(storedValue(window.database(),
                         QStringLiteral("SELECT expand FROM folders WHERE id=1")), QStringLiteral("0"));
    tree->expand(customers);
    QCOMPARE(storedValue(window.database(),
                         QStringLiteral("SELECT expand FROM folders WHERE id=1")), QStringLiteral("1"));
}

void TestAdListWindow::cleanSearchAgentKeepsRecentAndMarkedHits()
{
    {
        Dbfunc db{QString()};
        const QString old = QDateTime::currentDateTime().addDays(-10).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const QString recent = QDateTime::currentDateTime().addDays(-6).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const auto hit = [&](int id, const QString &readIn, int marker, int asked) {
            QMap<QString, QVariant> values = AdListFixture::ad(id, -998, QStringLiteral("Hit %1").arg(id));
            values.insert(QStringLiteral("folderold"), -5);
            values.insert(QStringLiteral("readin"), readIn);
            values.insert(QStringLiteral("marker"), marker);
            values.insert(QStringLiteral("questionsend"), asked);
            values.insert(QStringLiteral("itemid"), QStringLiteral("S_%1").arg(id));
            AdListFixture::insert(db, QStringLiteral("items"), values);
        };
        hit(100, old, 0, 0);
        hit(101, recent, 0, 0);
        hit(102, old, 3, 0);
        hit(103, old, 0, 1);
        hit(104, old, 0, 0);
        QVERIFY2(db.setOption(QStringLiteral("acceptpriv"), QStringLiteral("1")), qPrintable(db.lastError));
        QVERIFY2(db.setOption(QStringLiteral("DelIfOlder7Days"), QStringLiteral("1")), qPrintable(db.lastError));
    }
    Dbfunc::Close();
    MainWindow window;
    Dbfunc *db = window.database();
    QCOMPARE(storedValue(db, QStringLiteral("SELECT group_concat(id) FROM (SELECT id FROM items WHERE id >= 100 "
                                            "ORDER BY id)")),
             QStringLiteral("101,102,103"));
    QCOMPARE(storedValue(db, QStringLiteral("SELECT group_concat(itemid) FROM (SELECT itemid FROM items_trash "
                                            "ORDER BY itemid)")),
             QStringLiteral("S_100,S_104"));
}

void TestAdListWindow::actionStatesFollowTheFolder_data()
{
    QTest::addColumn<int>("folder");
    QTest::addColumn<QString>("deleteText");
    QTest::addColumn<bool>("deleteShown");
    QTest::addColumn<QString>("pauseText");
    QTest::addColumn<bool>("pauseShown");
    QTest::addColumn<QString>("uploadText");
    QTest::newRow("active") << -9 << "Auswahl löschen" << false << "Reservieren" << true << "Aktualisieren";
    QTest::newRow("reserved") << -7 << "Auswahl löschen" << false << "Fortsetzen" << true << "Aktualisieren";
    QTest::newRow("outbox") << -2 << "Inserieren abbrechen" << true << "Fortsetzen" << false << "Erneut probieren";
    QTest::newRow("templates") << -10 << "Auswahl löschen" << true << "Fortsetzen" << false
                               << "In Anzeigenausgang legen";
}

void TestAdListWindow::actionStatesFollowTheFolder()
{
    QFETCH(int, folder);
    QFETCH(QString, deleteText);
    QFETCH(bool, deleteShown);
    QFETCH(QString, pauseText);
    QFETCH(bool, pauseShown);
    QFETCH(QString, uploadText);
    prepareDatabase({});
    MainWindow window;
    if (folder != -9)
        clickFolder(window, -7); // the pause caption stays from the last folder that set one
    clickFolder(window, folder);
    QAction *remove = actionOf(window, "actionL_schen");
    QCOMPARE(remove->text(), deleteText);
    QCOMPARE(remove->isVisible(), deleteShown);
    QCOMPARE(actionOf(window, "actionPausieren")->text(), pauseText);
    QCOMPARE(actionOf(window, "actionPausieren")->isVisible(), pauseShown);
    QCOMPARE(actionOf(window, "actionBeenden")->isVisible(), pauseShown);
    QCOMPARE(actionOf(window, "actionHochladen")->text(), uploadText);
    // Nothing selected: the row actions are off, merging is hidden.
    listOf(window)->clearSelection();
    QVERIFY(!actionOf(window, "actionRot")->isEnabled());
    QVERIFY(!actionOf(window, "actionZusammenf_hren")->isVisible());
    QVERIFY(!actionOf(window, "actionStartzeit_planen")->isVisible());
}

void TestAdListWindow::markersOnSeveralAdsInOneTransaction()
{
    prepareDatabase({{QStringLiteral("AllFoldersActive"), QStringLiteral("1")}});
    MainWindow window;
    clickFolder(window, -9);
    listOf(window)->selectAll();
    actionOf(window, "actionGelb")->trigger();
    ItemListWidget *list = listOf(window);
    // The change runs in the background: list, tree and ad actions are locked until it stood.
    QVERIFY(window.adListLocked());
    QVERIFY(!list->isEnabled());
    QVERIFY(!actionOf(window, "actionRot")->isEnabled());
    QTRY_VERIFY(!window.adListLocked());
    QVERIFY(list->isEnabled());
    QVERIFY(actionOf(window, "actionRot")->isEnabled());
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        QCOMPARE(list->topLevelItem(i)->data(0, Qt::UserRole + 15).toInt(), 5);
    QCOMPARE(column(window.database(), QStringLiteral("SELECT marker FROM items WHERE folder=-9 ORDER BY id")),
             QStringLiteral("5,5,5,5"));
    actionOf(window, "actionKeine_Markierung")->trigger();
    QTRY_VERIFY(!window.adListLocked());
    QCOMPARE(column(window.database(), QStringLiteral("SELECT marker FROM items WHERE folder=-9 ORDER BY id")),
             QStringLiteral("0,0,0,0"));
}

void TestAdListWindow::refusedMarkerChangesNothingOnScreen()
{
    prepareDatabase({{QStringLiteral("AllFoldersActive"), QStringLiteral("1")}});
    MainWindow window;
    Dbfunc *db = window.database();
    // The last ad of the selection refuses the change.
    QVERIFY(db->executeSQL(QStringLiteral("CREATE TRIGGER refuse_marker BEFORE UPDATE OF marker ON items WHEN "
                                          "NEW.id=17 BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    clickFolder(window, -9);
    answerDialogs();
    listOf(window)->selectAll();
    actionOf(window, "actionRot")->trigger();
    QTRY_VERIFY(!window.adListLocked());
    QCOMPARE(s_dialogTexts.size(), 1);
    QVERIFY2(s_dialogTexts.first().contains(QStringLiteral("Markierung")), qPrintable(s_dialogTexts.first()));
    QCOMPARE(column(db, QStringLiteral("SELECT marker FROM items WHERE folder=-9 ORDER BY id")),
             QStringLiteral("2,0,0,0"));
    QCOMPARE(listOf(window)->topLevelItem(0)->data(0, Qt::UserRole + 15).toInt(), 2);
}

// The server connection dies while the marker is written: no ad keeps half a change,
// the user is told, and the list stays as the database is.
void TestAdListWindow::markerOnALostServerConnection()
{
    const MySqlTestEnv env = MySqlTestEnv::fromEnvironment();
    MYSQL_REQUIRE_OR_SKIP(env);
    const QString name = env.createScratchDatabase(QStringLiteral("adv_marker_lost"));
    QVERIFY(!name.isEmpty());
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/');
    QVERIFY(QDir().mkpath(dataDir));
    AdListFixture::writeMysqlSetup(dataDir, env, name, true);
    prepareDatabase({{QStringLiteral("AllFoldersActive"), QStringLiteral("1")}});
    {
        MainWindow window;
        QVERIFY(!window.startAborted());
        Dbfunc *db = window.database();
        QVERIFY(db->isMysql);
        clickFolder(window, -9);
        const QString markers = QStringLiteral("SELECT marker FROM items WHERE folder=-9 ORDER BY id");
        const QString before = column(db, markers);
        QCOMPARE(before, QStringLiteral("2,0,0,0"));
        answerDialogs();
        listOf(window)->selectAll();
        ItemListWidget *list = listOf(window);
        // The third ad of the selection waits for another connection's lock; that is where the connection dies.
        const QString third = list->selectedItems().at(2)->data(0, Qt::UserRole + 13).toString();
        // The marker is written on a connection of its own in the background.
        KillWhileWaiting killer(env, QString(),
                                QStringLiteral("SELECT id FROM `%1`.items WHERE id = %2 FOR UPDATE").arg(name, third),
                                name);
        QVERIFY(killer.lockTaken());
        actionOf(window, "actionRot")->trigger();
        QVERIFY(killer.killed());
        QTRY_VERIFY_WITH_TIMEOUT(!window.adListLocked(), 20000);

        QCOMPARE(s_dialogTexts.size(), 1);
        QVERIFY2(s_dialogTexts.first().contains(QStringLiteral("Markierung")), qPrintable(s_dialogTexts.first()));
        QVERIFY2(s_dialogTexts.first().contains(QStringLiteral("Datenbankserver nicht erreichbar")),
                 qPrintable(s_dialogTexts.first()));
        QCOMPARE(column(db, markers), before);
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            QVERIFY(list->topLevelItem(i)->data(0, Qt::UserRole + 15).toInt() != 1);
    }
}

void TestAdListWindow::failedChangeNamesItsCause_data()
{
    QTest::addColumn<bool>("drop");
    QTest::addColumn<QString>("refusal"); // empty: a small file system that is full
    QTest::addColumn<QString>("cause");
    QTest::newRow("marker, full disk") << false << "" << "Datenträger voll";
    QTest::newRow("marker, the database's text") << false << "kein Platz für <b>Regeln</b>"
                                                  << "kein Platz für &lt;b&gt;Regeln&lt;/b&gt;";
    QTest::newRow("drop, full disk") << true << "" << "Datenträger voll";
    QTest::newRow("drop, the database's text") << true << "refused by a rule" << "refused by a rule";
}

// A change the database refuses is never silent: the user hears what failed and why.
void TestAdListWindow::failedChangeNamesItsCause()
{
    QFETCH(bool, drop);
    QFETCH(QString, refusal);
    QFETCH(QString, cause);
    std::unique_ptr<SmallDisk> disk;
    if (refusal.isEmpty()) {
        disk = std::make_unique<SmallDisk>(Dbfunc::dataFolderFor(QString()));
        if (!disk->isMounted())
            QSKIP("no small file system can be mounted here");
    }
    prepareDatabase({{QStringLiteral("AllFoldersActive"), QStringLiteral("1")}});
    MainWindow window;
    Dbfunc *db = window.database();
    if (!refusal.isEmpty())
        QVERIFY(db->executeSQL(
            QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON items BEGIN SELECT RAISE(ABORT, '%1'); END").arg(refusal)));
    clickFolder(window, -9);
    answerDialogs();
    if (disk)
        disk->fill();
    const QString before = column(db, QStringLiteral("SELECT marker || ':' || folderactive FROM items ORDER BY id"));
    if (drop) {
        auto mime = std::make_unique<QMimeData>();
        mime->setData(QStringLiteral("application/x-itemlist"), QByteArray("1|-9"));
        FolderModel *model = window.folderModel();
        QVERIFY(model->dropMimeData(mime.get(), Qt::MoveAction, -1, -1, model->indexOfNode(model->findFolderWithId(1))));
    } else {
        listOf(window)->selectAll();
        // The actions follow the selection once the window got its turn; a disabled one does nothing.
        QTRY_VERIFY_WITH_TIMEOUT(actionOf(window, "actionRot")->isEnabled(), 30000);
        actionOf(window, "actionRot")->trigger();
    }
    // The change runs on a background thread, which a loaded machine may keep waiting a while.
    QTRY_VERIFY_WITH_TIMEOUT(!window.adListLocked(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(s_dialogTexts.size(), 1, 30000);
    const QString text = s_dialogTexts.first();
    QVERIFY2(text.contains(drop ? QStringLiteral("Die Anzeigen konnten nicht verschoben werden.")
                                : QStringLiteral("Die Markierung konnte nicht gespeichert werden.")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Grund: ") + cause), qPrintable(text));
    QCOMPARE(column(db, QStringLiteral("SELECT marker || ':' || folderactive FROM items ORDER BY id")), before);
}

void TestAdListWindow::hitsMarkedAsSeen()
{
    prepareDatabase({});
    MainWindow window;
    QSignalSpy readed(&window, &MainWindow::doSetReaded);
    clickFolder(window, -5);
    // Showing the list selects its first hit, which the worker is told to mark as read.
    QCOMPARE(readed.size(), 1);
    QCOMPARE(readed.first().at(0).toString(), QStringLiteral("10"));
    listOf(window)->selectAll();
    const int agentCount = window.folderModel()->findFolderWithId(-997)->count;
    actionOf(window, "actionAls_gesehen_markieren")->trigger();
    // The unit waits for the write lock, which a worker at idle priority may hold for seconds under load.
    QTRY_VERIFY_WITH_TIMEOUT(!window.adListLocked(), 20000);
    QCOMPARE(column(window.database(), QStringLiteral("SELECT messageunread FROM items WHERE id IN (12,13) ORDER BY id")),
             QStringLiteral("0,0"));
    QCOMPARE(window.folderModel()->findFolderWithId(-997)->count, qMax(0, agentCount - 1));
    for (int i = 0; i < listOf(window)->topLevelItemCount(); ++i)
        QCOMPARE(listOf(window)->topLevelItem(i)->data(0, Qt::UserRole + 18).toInt(), 0);
}

void TestAdListWindow::folderDeleteByGroup_data()
{
    QTest::addColumn<int>("folder");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QString>("title"); // of the confirmation, where it matters
    QTest::newRow("agent and its hits") << -998 << "SELECT count(*) FROM items WHERE folder=-998 UNION ALL "
                                                    "SELECT count(*) FROM searchquery WHERE id=1"
                                        << "0,0" << true << "";
    QTest::newRow("agent folder with its agents") << 5 << "SELECT count(*) FROM items WHERE id IN (10,11,12) UNION ALL "
                                                          "SELECT count(*) FROM searchquery WHERE folder=5"
                                                  << "0,0" << true << "";
    QTest::newRow("user folder in active") << 1 << "SELECT folderactive FROM items WHERE id IN (2,3) ORDER BY id"
                                           << "0,0" << true << "";
    QTest::newRow("template folder with templates is kept") << 4 << "SELECT count(*) FROM folders WHERE id=4"
                                                            << "1" << false << "";
    QTest::newRow("empty template folder") << 9 << "SELECT count(*) FROM folders WHERE id=9" << "0" << true << "";
    // The confirmation counts the ads the deletion reaches, sub-folders included.
    QTest::newRow("shop category") << 7 << "SELECT count(*) FROM items WHERE id=14" << "0" << true
                                   << "Löschen bestätigen (1)";
    QTest::newRow("shop root, ads only in a sub-folder")
        << 6 << "SELECT count(*) FROM items WHERE id=14 UNION ALL SELECT count(*) FROM folders WHERE id IN (6,7)"
        << "0,0" << true << "Löschen bestätigen (1)";
}

void TestAdListWindow::folderDeleteByGroup()
{
    QFETCH(int, folder);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    QFETCH(bool, removed);
    QFETCH(QString, title);
    prepareDatabase({});
    MainWindow window;
    clickFolder(window, folder);
    answerDialogs();
    actionOf(window, "actionKategorieL_schen")->trigger();
    QTRY_VERIFY(!window.adListLocked());
    QCOMPARE(column(window.database(), check), expected);
    if (!title.isEmpty()) {
        QVERIFY(!s_dialogTexts.isEmpty());
        QVERIFY2(s_dialogTexts.first().contains("<h3>" + title + "</h3>"), qPrintable(s_dialogTexts.first()));
    }
    QCOMPARE(window.folderModel()->findFolderWithId(folder) == nullptr, removed);
    if (!removed) {
        QCOMPARE(s_dialogTexts.size(), 1);
        QVERIFY2(s_dialogTexts.first().contains(QStringLiteral("nicht leer")), qPrintable(s_dialogTexts.first()));
    }
    if (folder == 1) // the ads are back in Active, those of its sub-folder too, and its counter says so
        QCOMPARE(window.folderModel()->findFolderWithId(-9)->count, 4);
}

void TestAdListWindow::folderDeletionLeavesNothingUnshown_data()
{
    QTest::addColumn<int>("folder");
    QTest::addColumn<int>("shown"); // the folder whose list is open before
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("ids"); // the list afterwards
    QTest::addColumn<bool>("mysql");
    QTest::newRow("search agent") << -998 << -998 << QStringList() << "12" << false;
    QTest::newRow("folder of agents with a folder below")
        << 5 << 5
        << QStringList{QStringLiteral("INSERT INTO folders (id, foldername, folderparentid, modul) VALUES "
                                      "(11, 'Oldtimer', 5, -1)"),
                       QStringLiteral("INSERT INTO searchquery (id, title, folder, active) VALUES (4, 'Käfer', 11, 1)"),
                       QStringLiteral("INSERT INTO items (id, folder, folderold, title, messageunread) VALUES "
                                      "(18, -995, -5, 'Käfer 1', 1)")}
        << "13" << false;
    QTest::newRow("user folder of Aktiv with a folder below, open") << 1 << 1 << QStringList() << "1,2,3,17" << false;
    QTest::newRow("user folder of Aktiv with a folder below, network edition")
        << 1 << 1 << QStringList() << "1,2,3,17" << true;
    // Aktiv stays the folder shown, and its list gains the ads.
    QTest::newRow("user folder of Aktiv with a folder below, Aktiv open")
        << 1 << -9 << QStringList() << "1,2,3,17" << false;
    // The selection moves to "Schnittstellen", which lists nothing.
    QTest::newRow("the only shop folder") << 6 << 7 << QStringList{QStringLiteral("DELETE FROM folders WHERE id=8")}
                                          << "" << false;
    QTest::newRow("shop category") << 7 << 7 << QStringList() << "" << false;
    QTest::newRow("empty template folder") << 9 << 9 << QStringList() << "9,15" << false;
}

// After a deletion no ad, folder or agent is left that the tree does not show, now or after a
// restart; the tree's counters are those a restart counts, and the list shows what the folder
// now current holds.
void TestAdListWindow::folderDeletionLeavesNothingUnshown()
{
    QFETCH(int, folder);
    QFETCH(int, shown);
    QFETCH(QStringList, setup);
    QFETCH(QString, ids);
    QFETCH(bool, mysql);
    if (mysql) {
        const MySqlTestEnv env = MySqlTestEnv::fromEnvironment();
        MYSQL_REQUIRE_OR_SKIP(env);
        QVERIFY(useServerDatabase(env, QStringLiteral("adv_folder_delete")));
    }
    prepareDatabase({}, setup);
    MainWindow window;
    Dbfunc *db = window.database();
    QCOMPARE(db->isMysql, mysql);
    clickFolder(window, shown);
    listOf(window)->selectAll();
    pointAtFolder(window, folder);
    answerDialogs();
    actionOf(window, "actionKategorieL_schen")->trigger();
    QTRY_VERIFY(!window.adListLocked());
    waitForList(window);
    QCOMPARE(s_dialogTexts.size(), 1); // the question only
    QCOMPARE(storedValue(db, QStringLiteral("SELECT count(*) FROM folders WHERE id=?"), {folder}), QStringLiteral("0"));
    QCOMPARE(window.folderModel()->findFolderWithId(folder), nullptr);

    QCOMPARE(sortedIds(window), ids);
    const int rows = ids.isEmpty() ? 0 : ids.count(QLatin1Char(',')) + 1;
    QTRY_VERIFY2(window.statusBar()->currentMessage().startsWith(listedText(rows)),
                 qPrintable(window.statusBar()->currentMessage()));

    const std::unique_ptr<FolderModel> restarted = treeAfterRestart(db);
    QCOMPARE(unshown(db, *restarted), QStringLiteral("ads: folders:10 agents:")); // 10 hangs below itself
    QCOMPARE(nodesOf(*window.folderModel()), nodesOf(*restarted));
}

void TestAdListWindow::failedFolderDeletionChangesNothing_data()
{
    QTest::addColumn<int>("folder");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("shop folder, its ads") << 6 << "BEFORE DELETE ON items";
    QTest::newRow("shop folder, its category links") << 6 << "BEFORE DELETE ON itemstofolders";
    QTest::newRow("user folder of Aktiv, its ads") << 1 << "BEFORE UPDATE OF folderactive ON items";
    QTest::newRow("folder of agents, its agents") << 5 << "BEFORE DELETE ON searchquery";
    QTest::newRow("search agent, its hits") << -998 << "BEFORE DELETE ON items";
}

// A deletion the database refuses in part stands nowhere and is told as a failure.
void TestAdListWindow::failedFolderDeletionChangesNothing()
{
    QFETCH(int, folder);
    QFETCH(QString, refusal);
    prepareDatabase({});
    MainWindow window;
    Dbfunc *db = window.database();
    QVERIFY(db->executeSQL(
        QStringLiteral("CREATE TRIGGER refuse %1 BEGIN SELECT RAISE(ABORT, 'refused'); END").arg(refusal)));
    const QString state = QStringLiteral(
        "SELECT (SELECT count(*) FROM folders) || ':' || (SELECT count(*) FROM items) || ':' || "
        "(SELECT count(*) FROM searchquery) || ':' || (SELECT count(*) FROM itemstofolders) || ':' || "
        "(SELECT group_concat(folderactive) FROM items)");
    const QString before = storedValue(db, state);
    clickFolder(window, folder);
    const QStringList tree = nodesOf(*window.folderModel());
    answerDialogs();
    actionOf(window, "actionKategorieL_schen")->trigger();
    QTRY_VERIFY(!window.adListLocked());
    QCOMPARE(s_dialogTexts.size(), 2);
    QVERIFY2(s_dialogTexts.last().contains(QStringLiteral("Der Ordner konnte nicht gelöscht werden.")),
             qPrintable(s_dialogTexts.last()));
    QVERIFY2(s_dialogTexts.last().contains(QStringLiteral("Grund: refused")), qPrintable(s_dialogTexts.last()));
    QCOMPARE(storedValue(db, state), before);
    QCOMPARE(nodesOf(*window.folderModel()), tree);
}

void TestAdListWindow::folderDeletionInEitherView_data()
{
    QTest::addColumn<bool>("conversationsView");
    QTest::addColumn<int>("folder");
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<bool>("offered"); // shown and enabled in the folder menu
    QTest::addColumn<QString>("refusal"); // the message that tells why the folder stays; empty: it goes
    const QString empty = QStringLiteral("INSERT INTO folders (id, foldername, folderparentid, modul) VALUES "
                                         "(11, 'Kunden', -4, -4)");
    const QString below = QStringLiteral("INSERT INTO folders (id, foldername, folderparentid, modul) VALUES "
                                         "(12, 'Stamm', 11, -4)");
    for (const bool conversations : {false, true}) {
        const char *view = conversations ? ", conversations view" : ", ad view";
        const auto row = [view](const char *kind) -> QTestData & { return QTest::newRow(qPrintable(QLatin1String(kind) + view)); };
        row("empty message folder") << conversations << 11 << QStringList{empty} << true << "";
        row("message folder holding a conversation")
            << conversations << 3 << QStringList() << true << "Enthaltene Nachrichten: 1, davon archiviert: 0";
        row("message folder with a sub-folder")
            << conversations << 11 << QStringList{empty, below} << true << "enthaltenen Unterordner";
        row("spam") << conversations << -50 << QStringList() << false << "";
        row("messages root") << conversations << -4 << QStringList() << false << "";
        row("empty template folder") << conversations << 9 << QStringList() << true << "";
        row("user folder of Aktiv") << conversations << 1 << QStringList() << true << "";
        row("folder of agents") << conversations << 5 << QStringList() << true << "";
        row("search agent") << conversations << -998 << QStringList() << true << "";
        row("shop category") << conversations << 7 << QStringList() << true << "";
    }
}

// Every folder the menu offers "Löschen" for goes once the question is answered "Ja", in the ad
// view as in the conversations view, or a message says why it stays; a question is never asked
// for nothing.
void TestAdListWindow::folderDeletionInEitherView()
{
    QFETCH(bool, conversationsView);
    QFETCH(int, folder);
    QFETCH(QStringList, setup);
    QFETCH(bool, offered);
    QFETCH(QString, refusal);
    prepareDatabase({}, setup);
    MainWindow window;
    window.resize(1200, 900);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Dbfunc *db = window.database();
    clickFolder(window, conversationsView ? -4 : -9);
    QCOMPARE(!window.conversations()->isHidden(), conversationsView);

    // The right click on the folder, as the user makes it.
    auto *tree = window.findChild<QTreeView *>(QStringLiteral("treeView"));
    const QModelIndex index = window.folderModel()->indexOfNode(window.folderModel()->findFolderWithId(folder));
    tree->scrollTo(index);
    const QRect place = tree->visualRect(index);
    QVERIFY(place.isValid());
    emit tree->customContextMenuRequested(place.center());
    QAction *remove = actionOf(window, "actionKategorieL_schen");
    QCOMPARE(remove->isVisible() && remove->isEnabled(), offered);
    if (QWidget *menu = QApplication::activePopupWidget())
        menu->close();
    QCOMPARE(tree->currentIndex(), index);

    answerDialogs();
    remove->trigger();
    QTRY_VERIFY(!window.adListLocked());
    const bool gone = offered && refusal.isEmpty();
    if (folder > 0)
        QCOMPARE(storedValue(db, QStringLiteral("SELECT count(*) FROM folders WHERE id=?"), {folder}),
                 gone ? QStringLiteral("0") : QStringLiteral("1"));
    QCOMPARE(window.folderModel()->findFolderWithId(folder) == nullptr, gone);
    if (!offered) {
        QCOMPARE(s_dialogTexts, QStringList());
        return;
    }
    // Either the question alone, or the reason alone.
    QCOMPARE(s_dialogTexts.size(), 1);
    const QString expected = refusal.isEmpty() ? QStringLiteral("Löschen bestätigen") : refusal;
    QVERIFY2(s_dialogTexts.first().contains(expected), qPrintable(s_dialogTexts.first()));
}

void TestAdListWindow::lostActiveAdsShowInActiveAtStart_data()
{
    QTest::addColumn<bool>("afterCleanEnd"); // the start's writes wait for the check of the file
    QTest::addColumn<bool>("mysql");
    QTest::newRow("first start") << false << false;
    QTest::newRow("start after a clean end") << true << false;
    QTest::newRow("network edition") << false << true;
}

// A user folder of Aktiv deleted with sub-folders left those and their ads where no tree shows
// them: the next start shows the ads in Aktiv again, whatever their state, and leaves the ads of
// user folders still shown where they are.
void TestAdListWindow::lostActiveAdsShowInActiveAtStart()
{
    QFETCH(bool, afterCleanEnd);
    QFETCH(bool, mysql);
    if (mysql) {
        const MySqlTestEnv env = MySqlTestEnv::fromEnvironment();
        MYSQL_REQUIRE_OR_SKIP(env);
        QVERIFY(useServerDatabase(env, QStringLiteral("adv_lost_active")));
    }
    prepareDatabase({}, {QStringLiteral("DELETE FROM folders WHERE id=1"),
                         QStringLiteral("UPDATE items SET folderactive=0 WHERE folderactive=1"),
                         QStringLiteral("UPDATE items SET folderactive=2 WHERE id=4"),  // reserved, in the orphan
                         QStringLiteral("UPDATE items SET folderactive=10 WHERE id=5"), // ended, in a folder of its own
                         QStringLiteral("INSERT INTO folders (id, foldername, folderparentid, modul) VALUES "
                                        "(11, 'Neu', -9, -9), (12, 'Tief', 11, -9)"),
                         QStringLiteral("UPDATE items SET folderactive=12 WHERE id=17")});
    if (afterCleanEnd)
        CleanEndRecord::write(Dbfunc::dataFolderFor(QString()) + Dbfunc::getDatabaseName());
    MainWindow window;
    QVERIFY(!window.startAborted());
    Dbfunc *db = window.database();
    QCOMPARE(db->isMysql, mysql);
    QCOMPARE(db->damageCheckSkipped(), afterCleanEnd);
    QTRY_COMPARE_WITH_TIMEOUT(window.folderModel()->findFolderWithId(-9)->count, 3, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(sortedIds(window), QStringLiteral("1,2,3"), 20000);
    QCOMPARE(column(db, QStringLiteral("SELECT folderactive FROM items WHERE id IN (3,4,5,17) ORDER BY id")),
             QStringLiteral("0,0,0,12"));
    QCOMPARE(window.folderModel()->findFolderWithId(12)->count, 1);
}

void TestAdListWindow::newFolderAndRename()
{
    prepareDatabase({});
    MainWindow window;
    clickFolder(window, -10);
    answerDialogs([](QDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("CategoryName"))->setText(QStringLiteral("Kunde's Sachen"));
    });
    actionOf(window, "actionNeuer_Ordner")->trigger();
    const QString id = storedValue(window.database(), QStringLiteral("SELECT id FROM folders WHERE foldername=?"),
                                                      {QStringLiteral("Kunde's Sachen")});
    QVERIFY(!id.isEmpty());
    FolderNode *node = window.folderModel()->findFolderWithId(id.toInt());
    QVERIFY(node);
    QCOMPARE(node->modul, -10);
    QCOMPARE(node->parentItem()->id, -10);
    QCOMPARE(storedValue(window.database(), QStringLiteral("SELECT modul FROM folders WHERE id=?"), {id.toInt()}),
             QStringLiteral("-10"));

    clickFolder(window, id.toInt());
    answerDialogs([](QDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("CategoryName"))->setText(QStringLiteral("Neu"));
    });
    actionOf(window, "actionUmbenennen")->trigger();
    QCOMPARE(node->name, QStringLiteral("Neu"));
    QCOMPARE(storedValue(window.database(), QStringLiteral("SELECT foldername FROM folders WHERE id=?"), {id.toInt()}),
             QStringLiteral("Neu"));
}

void TestAdListWindow::agentsOnOffAndEmpty()
{
    prepareDatabase({});
    MainWindow window;
    Dbfunc *db = window.database();
    FolderModel *model = window.folderModel();
    clickFolder(window, -998);
    actionOf(window, "actionSuchagent_aktivieren")->trigger();
    QCOMPARE(storedValue(db, QStringLiteral("SELECT active FROM searchquery WHERE id=1")), QStringLiteral("0"));
    QVERIFY(!model->findFolderWithId(-998)->active);

    clickFolder(window, 5);
    actionOf(window, "actionAlle_Agenten_im_Ordner_aktivieren")->trigger();
    QCOMPARE(column(db, QStringLiteral("SELECT active FROM searchquery WHERE folder=5 ORDER BY id")),
             QStringLiteral("1,1"));
    QVERIFY(model->findFolderWithId(-998)->active && model->findFolderWithId(-997)->active);
    actionOf(window, "actionAlle_Agenten_im_Ordner_deaktivieren")->trigger();
    QCOMPARE(column(db, QStringLiteral("SELECT active FROM searchquery WHERE folder=5 ORDER BY id")),
             QStringLiteral("0,0"));
    QVERIFY(!model->findFolderWithId(-997)->active);

    actionOf(window, "actionAlle_Suchagenten_leeren")->trigger();
    QCOMPARE(storedValue(db, QStringLiteral("SELECT count(*) FROM items WHERE folderold=-5")), QStringLiteral("0"));
    QCOMPARE(storedValue(db, QStringLiteral("SELECT count(*) FROM items_trash")), QStringLiteral("4"));
    QCOMPARE(model->findFolderWithId(-998)->count, 0);
    QCOMPARE(model->findFolderWithId(-5)->count, 0);
}

void TestAdListWindow::refusedAgentSwitchKeepsTheTree()
{
    prepareDatabase({});
    MainWindow window;
    Dbfunc *db = window.database();
    QVERIFY(db->executeSQL(QStringLiteral("CREATE TRIGGER refuse_agent BEFORE UPDATE OF active ON searchquery WHEN "
                                          "NEW.id=2 BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    answerDialogs();
    clickFolder(window, 5);
    actionOf(window, "actionAlle_Agenten_im_Ordner_aktivieren")->trigger();
    QCOMPARE(column(db, QStringLiteral("SELECT active FROM searchquery WHERE folder=5 ORDER BY id")),
             QStringLiteral("1,0"));
    QVERIFY(!window.folderModel()->findFolderWithId(-997)->active);
    QCOMPARE(s_dialogTexts.size(), 1);
}

void TestAdListWindow::newAgentNeedsAnAccount()
{
    prepareDatabase({});
    MainWindow window;
    answerDialogs();
    // The account names come with the account bar; without accounts no dialog but the message.
    QVERIFY2(window.database()->executeSQL(QStringLiteral("DELETE FROM accounts")),
             qPrintable(window.database()->lastError));
    window.loadAccounts();
    clickFolder(window, -5);
    actionOf(window, "actionNeue_Suche")->trigger();
    QCOMPARE(s_dialogTexts.size(), 1);
    QVERIFY2(s_dialogTexts.first().contains(QStringLiteral("aktives Konto")), qPrintable(s_dialogTexts.first()));
    QCOMPARE(storedValue(window.database(), QStringLiteral("SELECT count(*) FROM searchquery")), QStringLiteral("4"));
}

void TestAdListWindow::sellerWatchAddsAnAgent()
{
    StandInServer server;
    server.on("GET", QStringLiteral("/s-anzeige/adId/77"),
              StandInReply::text("<a href=\"/s-bestandsliste.html?userId=4711\">Alle</a> Nachricht an Erika und mehr"));
    prepareDatabase({{QStringLiteral("ekwebhost"), server.url(QString())}});
    {
        Dbfunc db{QString()};
        QVERIFY(db.executeSQL(QStringLiteral("UPDATE items SET ebay_active=1, itemid='S_77' WHERE id=10")));
        QVERIFY(db.executeSQL(QStringLiteral("UPDATE items SET seourl='a||b' WHERE id=11")));
    }
    Dbfunc::Close();
    MainWindow window;
    answerDialogs();
    clickFolder(window, -998);
    listOf(window)->selectAll();
    actionOf(window, "actionDiesen_Anbieter_berwachen")->trigger();
    // The page comes in while the window keeps running.
    QTRY_COMPARE(storedValue(window.database(), QStringLiteral("SELECT count(*) FROM searchquery WHERE title=?"),
                                                {QStringLiteral("Anzeigen von Erika")}),
                 QStringLiteral("1"));
    QCOMPARE(storedValue(window.database(), QStringLiteral("SELECT ownurl FROM searchquery WHERE title=?"),
                                            {QStringLiteral("Anzeigen von Erika")}),
             server.url(QStringLiteral("/s-bestandsliste.html?userId=4711")));
    QVERIFY(s_dialogTexts.join(QLatin1Char('|')).contains(QStringLiteral("noch nicht unterstützt")));
    // Watching the same seller again adds nothing.
    listOf(window)->clearSelection();
    listOf(window)->topLevelItem(0)->setSelected(true);
    actionOf(window, "actionDiesen_Anbieter_berwachen")->trigger();
    QTRY_VERIFY(s_dialogTexts.join(QLatin1Char('|')).contains(QStringLiteral("Erika überwachen wir bereits")));
    QCOMPARE(storedValue(window.database(), QStringLiteral("SELECT count(*) FROM searchquery WHERE title=?"),
                                            {QStringLiteral("Anzeigen von Erika")}),
             QStringLiteral("1"));
}

void TestAdListWindow::questionChecks()
{
    prepareDatabase({});
    {
        Dbfunc db{QString()};
        QVERIFY(db.executeSQL(QStringLiteral("UPDATE items SET ebay_active=1, seourl='https://www.quoka.de/x' WHERE id=10")));
    }
    Dbfunc::Close();
    MainWindow window;
    clickFolder(window, -998);
    answerDialogs();
    listOf(window)->selectAll();
    actionOf(window, "actionAnfrage_stellen")->trigger();
    QVERIFY2(s_dialogTexts.last().contains(QStringLiteral("nur eine Anfrage")), qPrintable(s_dialogTexts.last()));
    listOf(window)->clearSelection();
    listOf(window)->topLevelItem(0)->setSelected(true);
    actionOf(window, "actionAnfrage_stellen")->trigger();
    // The only Quoka account of the fixture has the platform "Quoka": the dialog would open; remove it first.
    QVERIFY2(window.database()->executeSQL(QStringLiteral("DELETE FROM accounts WHERE platform='Quoka'")),
             qPrintable(window.database()->lastError));
    const int before = s_dialogTexts.size();
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("QuestionDialog"))
            widget->close();
    }
    actionOf(window, "actionAnfrage_stellen")->trigger();
    QCOMPARE(s_dialogTexts.size(), before + 1);
    QVERIFY2(s_dialogTexts.last().contains(QStringLiteral("Du benötigst ein Quoka Konto")),
             qPrintable(s_dialogTexts.last()));
    // From the activity list, about an ad that is gone.
    actionOf(window, "actionAnfrage_stellen_news")->setProperty("currentid", 999);
    actionOf(window, "actionAnfrage_stellen_news")->trigger();
    QVERIFY2(s_dialogTexts.last().contains(QStringLiteral("bereits gelöscht (ID: 999)")),
             qPrintable(s_dialogTexts.last()));
}

void TestAdListWindow::ownMarkersInTheMenus()
{
    prepareDatabase({});
    {
        Dbfunc db{QString()};
        QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO marker (id, markername, markercolor, markermodul, markersort) "
                                             "VALUES (7, 'Versand', '#ff8800', 0, 1)")));
        QVERIFY(db.executeSQL(QStringLiteral("UPDATE items SET marker=107 WHERE id=4")));
    }
    Dbfunc::Close();
    MainWindow window;
    QCOMPARE(qApp->property("markerColors_0").toString(), QStringLiteral("|107=#ff8800|"));
    window.setIndividualMarkersFilter();
    window.setIndividualMarkers();
    QList<QAction *> own;
    for (QAction *action : window.findChildren<QAction *>()) {
        if (action->property("own").isValid())
            own << action;
    }
    QCOMPARE(own.size(), 2); // one per menu, however often rebuilt
    // The filter entry shows the ads with that marker.
    clickFolder(window, -7);
    QAction *filterEntry = nullptr;
    for (QAction *action : own) {
        for (QWidget *menu : action->associatedWidgets()) {
            if (menu->actions().contains(actionOf(window, "actionFilterGelb")))
                filterEntry = action;
        }
    }
    QVERIFY(filterEntry);
    filterEntry->trigger();
    waitForList(window);
    QCOMPARE(shownIds(window), QStringLiteral("4"));

    // Deleting the marker in the editor takes it off the ad, in one go.
    answerDialogs();
    MarkerEdit editor(&window, window.database(), 0);
    auto *list = editor.findChild<QListWidget *>(QStringLiteral("listWidget"));
    list->setCurrentRow(0);
    editor.on_DelMarker_clicked();
    QCOMPARE(storedValue(window.database(),
                         QStringLiteral("SELECT marker FROM items WHERE id=4")), QStringLiteral("0"));
    QCOMPARE(list->count(), 0);
}

// "Plattformkategorien" opens the folder's category dialog; after OK the folder
// node carries the stored category ids.
void TestAdListWindow::folderCategoriesFromTheMenu()
{
    prepareDatabase({});
    MainWindow window;
    clickFolder(window, 4);
    QVERIFY(actionOf(window, "actionPlattformkategorien")->isEnabled());
    QStringList opened;
    DialogRunner::setHandler([&opened](QDialog *dialog) {
        opened << QString::fromLatin1(dialog->metaObject()->className());
        auto *tabs = dialog->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
        tabs->setCurrentWidget(dialog->findChild<QWidget *>(QStringLiteral("tabQuoka")));
        for (Categories *chooser : dialog->findChildren<Categories *>()) {
            if (chooser->getSelectedCategory().isEmpty())
                chooser->setSelectedCategory(QStringLiteral("q9"));
        }
        dialog->accept();
        return dialog->result();
    });
    actionOf(window, "actionPlattformkategorien")->trigger();
    QCOMPARE(opened, QStringList({QStringLiteral("FolderCategorySet")}));
    FolderNode *node = window.folderModel()->findFolderWithId(4);
    QCOMPARE(node->catQuoka, QStringLiteral("q9"));
    QCOMPARE(node->catEbay, QStringLiteral("161"));
    QCOMPARE(column(window.database(), QStringLiteral("SELECT quokacatid FROM items WHERE id IN (9, 15) ORDER BY id")),
             QStringLiteral("q9,q9"));
    QCOMPARE(column(window.database(), QStringLiteral("SELECT categoryid FROM items WHERE id IN (9, 15) ORDER BY id")),
             QStringLiteral("161,161"));
}

QTEST_MAIN(TestAdListWindow)
#include "testadlistwindow.moc"

// At the window's first size the feed, the outbox and the list cut their long texts; each is
// read whole on hover, and the editor of a held ad says why it waits.
void TestAdListWindow::cutTextsReadWholeAtFirstStart()
{
    const QString reason = QStringLiteral("eBay Kl: Das Inserieren wurde gesendet, die Antwort von "
                                          "www.kleinanzeigen.example blieb aus. Die Anzeige ist vielleicht online: "
                                          "bitte im Konto prüfen, bevor Du sie erneut einstellst. Sie wird "
                                          "nicht von selbst noch einmal gesendet.");
    const QString cut = QStringLiteral("Die Liste von Quoka wurde nach 2 Seiten abgebrochen: Seite 3 war leer, obwohl "
                                       "die Liste weitere Einträge nennt. Keine Anzeige des Kontos wurde beendet, "
                                       "bitte die Liste später erneut abgleichen.");
    const QString title = QStringLiteral("Gartenlounge <Teak> & Polyrattan mit Kissen, sechs Sitzplätze, wetterfest, "
                                         "Abholung in Kleinkleckersdorf an der Oberen Mühle");
    // The list holds a note's first 130 characters.
    const QString notes = QStringLiteral("Käuferin aus Bremen kommt Samstag und zahlt bar, vorher die Kissen waschen und "
                                         "die Schrauben am Sessel nachziehen");
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    prepareDatabase({}, {QStringLiteral("UPDATE items SET is_edit=2, lasterror='%1', account=1, ebay_active=1 WHERE id=7").arg(reason),
                         QStringLiteral("UPDATE items SET title='%1', notes='%2' WHERE id=1").arg(title, notes),
                         QStringLiteral("INSERT INTO itemshistory (price,pricetype,indate,textinfo,title,platform,"
                                        "infotype,itemid) VALUES (0,0,'%1','%2','Quoka: Carla Trödel','','info','')")
                             .arg(now, cut)});
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    waitForList(window);
    QCOMPARE(window.size(), QSize(1247, 730));
    ItemListWidget *list = listOf(window);
    const auto cutIn = [](QAbstractItemView *view, const QString &text) {
        return QFontMetrics(view->font()).horizontalAdvance(text) > view->viewport()->width();
    };

    auto *feed = window.findChild<QAbstractItemView *>(QStringLiteral("newslist"));
    QVERIFY(cutIn(feed, cut));
    const QString entry = shownToolTip(feed, feed->model()->index(0, 0));
    QVERIFY2(entry.contains(QStringLiteral("Quoka: Carla Trödel")) && entry.contains(cut), qPrintable(entry));

    clickFolder(window, -2);
    QTRY_COMPARE(list->topLevelItemCount(), 1);
    QVERIFY(cutIn(list, reason));
    const QString held = shownToolTip(list, list->indexFromItem(list->topLevelItem(0)));
    QVERIFY2(held.contains(QStringLiteral("Ausgang")) && held.contains(reason), qPrintable(held));

    // Markup in a title is text.
    clickFolder(window, -9);
    AdListItem *row = nullptr;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->data(0, Qt::UserRole + 13).toString() == QLatin1String("1"))
            row = list->topLevelItem(i);
    }
    QVERIFY(row);
    QVERIFY(cutIn(list, title + notes));
    const QString listed = shownToolTip(list, list->indexFromItem(row));
    QVERIFY2(listed.startsWith(title) && listed.contains(notes), qPrintable(listed));

    clickFolder(window, -2);
    list->topLevelItem(0)->setSelected(true);
    QString told;
    bool shown = false;
    DialogRunner::setHandler([&](QDialog *dialog) {
        if (auto *editor = qobject_cast<AddItem *>(dialog)) {
            const auto *label = editor->findChild<QLabel *>(QStringLiteral("statusLabel"));
            told = label ? label->text().remove(QChar(0x200B)) : QString();
            shown = label && label->isVisibleTo(editor);
        }
        return int(QDialog::Rejected);
    });
    actionOf(window, "actionAnzeige_bearbeiten")->trigger();
    QVERIFY(shown);
    QCOMPARE(told, QStringLiteral("Angehalten: ") + reason);
}

void TestAdListWindow::editorOpensFromTheActions()
{
    prepareDatabase({});
    MainWindow window;
    QStringList opened;
    DialogRunner::setHandler([&opened](QDialog *dialog) {
        opened << QString::fromLatin1(dialog->metaObject()->className());
        return int(QDialog::Rejected);
    });
    clickFolder(window, -9);
    ItemListWidget *list = listOf(window);
    QVERIFY(list->topLevelItemCount() > 0);
    list->topLevelItem(0)->setSelected(true);

    actionOf(window, "actionAnzeige_bearbeiten")->trigger();
    QCOMPARE(opened, QStringList{QStringLiteral("AddItem")});
    actionOf(window, "actionAls_Vorlage")->trigger();
    QCOMPARE(opened.size(), 2);
    QCOMPARE(opened.last(), QStringLiteral("AddItem"));

    // The new-ad editor is modeless and frees itself when closed.
    actionOf(window, "actionNeue_Anzeige")->trigger();
    QPointer<AddItem> editor;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *candidate = qobject_cast<AddItem *>(top); candidate && candidate->isVisible())
            editor = candidate;
    }
    QVERIFY(editor);
    QVERIFY(!editor->isModal());
    editor->close();
    QTRY_VERIFY(editor.isNull());
    DialogRunner::clear();
}
