#include "adlist/adlistfiller.h"
#include "adlist/adlistitem.h"
#include "adlist/adlistmodel.h"
#include "adlist/adlistloader.h"
#include "adlist/adlistquery.h"
#include "adlist/editcategory.h"
#include "adlist/foldermodel.h"
#include "adlist/foldertreebuilder.h"
#include "adlist/itemlistwidget.h"
#include "adlist/listrows.h"
#include "adlistfixture.h"
#include "storage/databasedamage.h"
#include "storage/sqliterows.h"
#include "storagetesthelpers.h"
#include "support/mysqltestenv.h"
#include "support/testdatadir.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QAbstractItemModelTester>
#include <QSqlError>
#include <QSqlQuery>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QTreeWidgetItem>
#include <QtTest>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <limits>
#include <memory>

namespace {

struct ListCase
{
    const char *name;
    int folderId;
    int group;
    int activeSubfolder;
    const char *options;   // "key=value;..." stored before the query
    QList<int> accounts;
    int filter;
    const char *search;
    const char *agentBoxes; // "u" unread, "m" marked, "a" available, "n" not available
    const char *expected;
};

const QList<ListCase> &listCases()
{
    static const QList<ListCase> cases = {
        {"active without subfolder ads", -9, -100, -9, "", {}, -1, "", "", "1,17"},
        {"active with all subfolders", -9, -100, -9, "AllFoldersActive=1;folderXsort=18", {}, -1, "", "", "1,2,3,17"},
        {"user folder inside active", 1, -9, 1, "", {}, -1, "", "", "2"},
        {"quoka account button", 1, -9, 1, "", {2}, -1, "", "", "2"},
        {"ebay account button", -9, -100, -9, "", {1}, -1, "", "", "1"},
        {"shpock account button", -9, -100, -9, "", {3}, -1, "", "", "1"},
        {"two account buttons", -9, -100, -9, "AllFoldersActive=1;folderXsort=18", {1, 2}, -1, "", "", "1,2"},
        {"red marker in reserved", -7, -100, -9, "", {}, 1, "", "", "4"},
        {"without marker", -9, -100, -9, "", {}, -8, "", "", "17"},
        {"not online in active adds nothing", -9, -100, -9, "", {}, -4, "", "", "1,17"},
        {"not online in templates", -10, -10, -9, "", {}, -4, "", "", "8"},
        {"online in template folder", 4, -10, -9, "", {}, -5, "", "", "9"},
        {"not online in template folder", 4, -10, -9, "", {}, -4, "", "", "15"},
        {"search with quotes", -9, -100, -9, "AllFoldersActive=1", {}, -1, "Tisch 'rund'", "", "2"},
        {"search ending in backslash", -9, -100, -9, "AllFoldersActive=1;folderXsort=18", {}, -1, "C:\\", "", "3,17"},
        {"search with OR", -9, -100, -9, "AllFoldersActive=1;folderXsort=18", {}, -1, "Lampe OR Sofa", "", "1,3,17"},
        {"search by ad number is exact", -9, -100, -9, "", {}, -1, "7", "", ""},
        {"search: Ü finds ü", 7, -33, -9, "folderXsort=18", {}, -1, "VERKNÜPFT", "", "15"},
        {"search: ä finds Ä", 7, -33, -9, "folderXsort=18", {}, -1, "ärmel", "", "14"},
        {"search: Ö finds ö", 7, -33, -9, "folderXsort=18", {}, -1, "ÖKO", "", "14"},
        {"search: ß", 7, -33, -9, "folderXsort=18", {}, -1, "STRAßE", "", "14"},
        {"search: percent sign matches itself", 7, -33, -9, "folderXsort=18", {}, -1, "%", "", ""},
        {"sold stage sorts by sale time", -21, -20, -9, "", {}, -1, "", "", "16,6"},
        {"sold stage ascending", -21, -20, -9, "folderVsort=42", {}, -1, "", "", "6,16"},
        {"sold with all folders", -20, -100, -9, "AllFolders=1;folderXsort=18", {}, -1, "", "", "6,16"},
        {"sold alone", -20, -100, -9, "", {}, -1, "", "", ""},
        {"search agent root", -5, -1, -9, "folderSsort=18", {}, -1, "", "", "10,11,12,13"},
        {"agent", -998, -5, -9, "folderSsort=18", {}, -1, "", "", "10,11"},
        {"agent ignores filter and accounts", -998, -5, -9, "folderSsort=18", {2}, 1, "", "", "10,11"},
        {"agent available", -998, -5, -9, "", {}, -1, "", "a", "10"},
        {"agent not available", -998, -5, -9, "", {}, -1, "", "n", "11"},
        {"agent unread", -998, -5, -9, "", {}, -1, "", "u", "10"},
        {"agent folder lists its agents", 5, -1, -9, "folderSsort=18", {}, -1, "", "", "10,11,12"},
        {"agent folder without agents", 99, -1, -9, "", {}, -1, "", "", ""},
        {"high agent id", -1950, -5, -9, "", {}, -1, "", "", "13"},
        {"interface category with links", 7, -33, -9, "folderXsort=18", {}, -1, "", "", "14,15"},
        {"interface with all folders", 6, -33, -9, "AllFolders=1;folderXsort=18", {}, -1, "", "", "14"},
        {"sort by price then id", -9, -100, -9, "AllFoldersActive=1;folderXsort=8", {}, -1, "", "", "2,3,1,17"},
    };
    return cases;
}

// Ad ids of the list in order; fails when an ad's rows are not together.
QString listedIds(Dbfunc &db, const AdListStatement &statement)
{
    QStringList ids;
    const auto rows = db.select(statement.sql, statement.values).value();
    for (const auto &row : rows) {
        const QString id = row.value(QStringLiteral("id")).toString();
        if (!ids.isEmpty() && ids.last() == id)
            continue;
        if (ids.contains(id))
            return QStringLiteral("ad %1 listed twice").arg(id);
        ids << id;
    }
    if (!db.lastError.isEmpty())
        return db.lastError;
    return ids.join(QLatin1Char(','));
}

// The same through SQLite's own interface, which binds the values itself; empty on MySQL.
QString sqliteListedIds(Dbfunc &db, const AdListStatement &statement)
{
    SqliteRows rows(SqliteRows::connectionOf(db.database()));
    if (!rows.exec(statement.sql, statement.values))
        return rows.lastError().text();
    QStringList ids;
    const int id = [&rows] {
        for (int i = 0; i < rows.columnCount(); ++i) {
            if (rows.columnName(i) == QLatin1String("id"))
                return i;
        }
        return -1;
    }();
    while (rows.next()) {
        const QString value = rows.text(id);
        if (ids.isEmpty() || ids.last() != value)
            ids << value;
    }
    return rows.failed() ? rows.lastError().text() : ids.join(QLatin1Char(','));
}

void runListCases(Dbfunc &db)
{
    FolderTreeBuilder builder(&db);
    const FolderModel model(builder.folderText(), &db, nullptr, nullptr, nullptr);
    for (const ListCase &c : listCases()) {
        QVERIFY2(db.executeSQL(QStringLiteral("DELETE FROM options")), qPrintable(db.lastError));
        for (const QString &pair : QString::fromUtf8(c.options).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            QVERIFY2(db.setOption(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1)),
                     qPrintable(db.lastError));
        AdListState state;
        state.folderId = c.folderId;
        state.folderGroup = c.group;
        state.activeSubfolder = c.activeSubfolder;
        model.fillListState(state);
        state.checkedAccountIds = c.accounts;
        state.filterCode = c.filter;
        state.searchText = QString::fromUtf8(c.search);
        const QString boxes = QString::fromUtf8(c.agentBoxes);
        state.showUnread = boxes.contains(QLatin1Char('u'));
        state.showMarkOrQuestion = boxes.contains(QLatin1Char('m'));
        state.onlyAvail = boxes.contains(QLatin1Char('a'));
        state.onlyNotAvail = boxes.contains(QLatin1Char('n'));
        AdListQuery query(&db);
        const AdListStatement statement = query.build(state).value();
        QVERIFY2(listedIds(db, statement) == QLatin1String(c.expected),
                 qPrintable(QStringLiteral("%1: got %2\n%3").arg(QLatin1String(c.name), listedIds(db, statement),
                                                                 statement.sql)));
        if (!db.isMysql)
            QVERIFY2(sqliteListedIds(db, statement) == QLatin1String(c.expected),
                     qPrintable(QStringLiteral("%1 through SQLite's interface: got %2")
                                    .arg(QLatin1String(c.name), sqliteListedIds(db, statement))));
    }
}

} // namespace

class TestAdList : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void listStatesOnSqlite();
    void listStatesOnMysql();
    void statementDetails();
    void shownFolderIsTheUserFolderOfActive_data();
    void shownFolderIsTheUserFolderOfActive();
    void searchKeepsTheFolderIndex();
    void defaultOrderReadsInIndexOrder_data();
    void defaultOrderReadsInIndexOrder();
    void orderByAlwaysEndsWithTheAdId();
    void rowsAndRoles();
    void recordRowsMatchPlainRows();
    void rowsLeaveInOneGo();
    void rowsAreFoundByIdAfterEveryChange_data();
    void rowsAreFoundByIdAfterEveryChange();
    void viewShowsEveryRowAfterEveryChange_data();
    void viewShowsEveryRowAfterEveryChange();
    void joinedRowsArePaintedWhereSeen_data();
    void joinedRowsArePaintedWhereSeen();
    void ownLayoutOnlyUnderTheQtItWasBuiltWith_data();
    void ownLayoutOnlyUnderTheQtItWasBuiltWith();
    void listTakesRowsReadAnew();
    void rowsTellTheirList();
    void clearingWritesNothingIntoTheRows();
    void queryRowsMatchMapRows();
    void rowsMadeTogetherKeepTheirOwnTexts();
    void loaderHandsRowsOverInPieces_data();
    void loaderHandsRowsOverInPieces();
    void newerLoadVoidsTheOlder();
    void skipPassesOverShownAds_data();
    void skipPassesOverShownAds();
    void sqliteRowsMatchQtRows_data();
    void sqliteRowsMatchQtRows();
    void thumbnailsOfALongList();
    void loaderFailsOnDamageMetWhileReading();
    void platformRowsAndLabels();
    void oneRowPerAdAndPriceTotal();
    void dragPayload();
    void sortCaption();
    void folderNameDialog();

private:
    std::unique_ptr<TestDataDir> m_dir;
};

void TestAdList::init()
{
    m_dir.reset(new TestDataDir);
    resetStorageState();
}

void TestAdList::cleanup()
{
    resetStorageState();
    m_dir.reset();
}

void TestAdList::listStatesOnSqlite()
{
    Dbfunc db(m_dir->dataPath());
    AdListFixture::fill(db);
    runListCases(db);
}

void TestAdList::listStatesOnMysql()
{
    const MySqlTestEnv env = MySqlTestEnv::fromEnvironment();
    MYSQL_REQUIRE_OR_SKIP(env);
    const QString name = env.createScratchDatabase(QStringLiteral("adv_adlist"));
    AdListFixture::writeMysqlSetup(m_dir->dataPath(), env, name, true);
    Dbfunc db(m_dir->dataPath());
    QVERIFY(db.isMysql);
    AdListFixture::fill(db);
    runListCases(db);

    AdListState agent;
    agent.folderId = -5;
    agent.folderGroup = -1;
    agent.limit = 2;
    AdListQuery query(&db);
    const AdListStatement limited = query.build(agent).value();
    QVERIFY(limited.sql.endsWith(QStringLiteral(" LIMIT ?")));
    QCOMPARE(db.select(limited.sql, limited.values).value().size(), 2);
}

// The folder whose count tells the list's length: a user folder of "Aktiv" is listed by its own
// ads, under the folder id of "Aktiv" (-9), whose count leaves them out.
void TestAdList::shownFolderIsTheUserFolderOfActive_data()
{
    QTest::addColumn<int>("folderId");
    QTest::addColumn<int>("folderGroup");
    QTest::addColumn<int>("activeSubfolder");
    QTest::addColumn<int>("shown");
    QTest::newRow("Aktiv itself") << -9 << -9 << -9 << -9;
    QTest::newRow("user folder of Aktiv") << -9 << -9 << 5001 << 5001;
    QTest::newRow("Aktiv's own ads, back from a conversation") << -9 << -9 << 0 << -9;
    QTest::newRow("template folder, subfolder left over") << 12 << -10 << 5001 << 12;
    QTest::newRow("Beendet") << -4 << -100 << -9 << -4;
}

void TestAdList::shownFolderIsTheUserFolderOfActive()
{
    QFETCH(int, folderId);
    QFETCH(int, folderGroup);
    QFETCH(int, activeSubfolder);
    QFETCH(int, shown);
    AdListState state;
    state.folderId = folderId;
    state.folderGroup = folderGroup;
    state.activeSubfolder = activeSubfolder;
    QCOMPARE(state.shownFolderId(), shown);
}

void TestAdList::statementDetails()
{
    Dbfunc db(m_dir->dataPath());
    AdListQuery query(&db);
    AdListState state;
    state.folderId = 3;
    state.folderGroup = -9;
    state.activeSubfolder = 3;
    state.searchText = QStringLiteral("  Rad  ");
    state.searchInText = true;
    state.parentAds = QStringList{QStringLiteral("4"), QStringLiteral("5")};
    state.limit = 200;
    state.detailView = true;
    AdListStatement statement = query.build(state).value();
    QCOMPARE(statement.folderId, -9);
    QVERIFY(statement.sql.contains(QStringLiteral("(foldcontains(`desc`, ?) OR foldcontains(title, ?)")));
    QVERIFY(statement.sql.contains(QStringLiteral("(parentad IN (?,?))")));
    // Only the platform columns the rows show are read.
    QVERIFY(statement.sql.contains(QStringLiteral("image_thumb, readin, free_01, free_02, free_03, free_04, free_05, "
                                                  "ip_platformtype, ip_active, ip_state, ip_itemid, ip_viewcount, "
                                                  "ip_account FROM")));
    QVERIFY(!statement.sql.contains(QStringLiteral("LIMIT"))); // SQLite has none
    QVERIFY(statement.values.contains(QStringLiteral("Rad")));
    QCOMPARE(statement.sortCode, 1);

    // The parent-ad list widens the active folder to its subfolders.
    state = AdListState();
    state.parentAds = QStringList{QStringLiteral("4")};
    statement = query.build(state).value();
    QVERIFY(statement.sql.contains(QStringLiteral("WHERE folder=-9 AND (parentad IN (?))")));

    // "In Text suchen" is not used with OR terms.
    state = AdListState();
    state.searchText = QStringLiteral("a OR b");
    state.searchInText = true;
    statement = query.build(state).value();
    QVERIFY(!statement.sql.contains(QStringLiteral("`desc`, ?")));
    QCOMPARE(statement.sql.count(QStringLiteral("foldcontains(title, ?)")), 2);
}

// The folded search is checked on the folder's rows only: the query plan stays the one
// without a search, index included.
void TestAdList::searchKeepsTheFolderIndex()
{
    Dbfunc db(m_dir->dataPath());
    AdListFixture::fill(db);
    const auto plan = [&db](const QString &search) {
        AdListState state;
        state.folderId = -8;
        state.folderGroup = -8;
        state.searchText = search;
        state.searchInText = true;
        const AdListStatement statement = AdListQuery(&db).build(state).value();
        QStringList steps;
        for (const DbRow &row : db.select(QStringLiteral("EXPLAIN QUERY PLAN ") + statement.sql, statement.values).value())
            steps << row.value(QStringLiteral("detail")).toString();
        return steps.join(QLatin1Char('\n'));
    };
    const QString plain = plan(QString());
    QVERIFY2(plain.contains(QStringLiteral("items USING INDEX")), qPrintable(plain));
    QCOMPARE(plan(QStringLiteral("KÜHLSCHRANK")), plain);
}

// "Aktiv" in its default order is read along an index: the first screenful does not wait for a
// sort of the whole folder. The index must not lure the update trigger's look-up of an ad's
// online copies away from their parentad index (a walk of the whole folder per updated ad).
void TestAdList::defaultOrderReadsInIndexOrder_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("index");
    QTest::newRow("Aktiv") << QString() << "items_liststart_idx";
    QTest::newRow("paused in Aktiv") << "folderactive" << "items_liststart_idx";
    QTest::newRow("trigger: online copies of an ad")
        << "SELECT MIN(datetime(starttime)) FROM items WHERE parentad=5 AND (folder = -9 OR folder = -7)"
        << "items_parentad_idx";
}

void TestAdList::defaultOrderReadsInIndexOrder()
{
    QFETCH(QString, sql);
    QFETCH(QString, index);
    Dbfunc db(m_dir->dataPath());
    AdListFixture::fill(db);
    AdListState state;
    if (sql == QLatin1String("folderactive")) {
        state.folderGroup = -9;
        state.activeSubfolder = 1;
    }
    AdListStatement statement = AdListQuery(&db).build(state).value();
    if (sql.isEmpty() || sql == QLatin1String("folderactive")) {
        QVERIFY(statement.sql.contains(QStringLiteral("ORDER BY datetime(starttime) DESC")));
    } else {
        statement.sql = sql;
        statement.values.clear();
    }
    QStringList steps;
    for (const DbRow &row : db.select(QStringLiteral("EXPLAIN QUERY PLAN ") + statement.sql, statement.values).value())
        steps << row.value(QStringLiteral("detail")).toString();
    const QString plan = steps.join(QLatin1Char('\n'));
    QVERIFY2(plan.contains(QStringLiteral("items USING INDEX ") + index), qPrintable(plan));
    QVERIFY2(!plan.contains(QStringLiteral("TEMP B-TREE")), qPrintable(plan));
}

void TestAdList::orderByAlwaysEndsWithTheAdId()
{
    for (int code = 0; code <= 43; ++code) {
        const QString clause = AdListQuery::orderByClause(code, -9, -100);
        QVERIFY2(clause.endsWith(QStringLiteral("items.id ASC")) || clause.endsWith(QStringLiteral("BY id DESC"))
                     || clause.endsWith(QStringLiteral("BY id ASC")),
                 qPrintable(clause));
    }
    QCOMPARE(AdListQuery::orderByClause(4, -9, -100), QStringLiteral(" ORDER BY datetime(enddate) ASC, items.id ASC"));
    QCOMPARE(AdListQuery::orderByClause(1, -9, -100),
             QStringLiteral(" ORDER BY datetime(starttime) DESC, items.id ASC"));
    QCOMPARE(AdListQuery::orderByClause(2, 4, -10),
             QStringLiteral(" ORDER BY datetime(hasonlinesince) ASC, items.id ASC"));
    QCOMPARE(AdListQuery::orderByClause(1, 5, -1), QStringLiteral(" ORDER BY datetime(starttime) DESC, items.id ASC"));
    QCOMPARE(AdListQuery::orderByClause(17, -9, -100), QStringLiteral(" ORDER BY id DESC"));
    QCOMPARE(AdListQuery::orderByClause(32, -9, -100), QStringLiteral(" ORDER BY free_05 ASC, items.id ASC"));
    QCOMPARE(AdListQuery::sortOptionName(-20, -100), QStringLiteral("folderXsort"));
    QCOMPARE(AdListQuery::sortOptionName(-24, -20), QStringLiteral("folderVsort"));
    QCOMPARE(AdListQuery::sortOptionName(7, -10), QStringLiteral("folder10sort"));
    QCOMPARE(AdListQuery::sortOptionName(-998, -5), QStringLiteral("folderSsort"));
    QCOMPARE(AdListQuery::sortOptionDefault(-21, -20), QStringLiteral("41"));

    // Header clicks: first descending, then ascending, then descending again.
    QCOMPARE(AdListQuery::headerClickCode(1, 0), 13);
    QCOMPARE(AdListQuery::headerClickCode(13, 0), 14);
    QCOMPARE(AdListQuery::headerClickCode(14, 0), 13);
    QCOMPARE(AdListQuery::headerClickCode(13, 5), 0);
    QCOMPARE(AdListQuery::headerClickCode(13, 12), 31);
    QCOMPARE(AdListQuery::ascendingCode(3), 4);
    QCOMPARE(AdListQuery::ascendingCode(41), 42);
    QCOMPARE(AdListQuery::ascendingCode(23), 23);
    QCOMPARE(AdListQuery::descendingCode(4), 3);
    QCOMPARE(AdListQuery::descendingCode(32), 32);
}

// Large folders are filled straight from the query; the rows must be the same as from row maps.
// Clearing a list writes nothing into its rows on the window's thread: once the process has
// started another one (a browser, say), the first write to each page of them faults, which
// costs a second at a hundred thousand rows.
void TestAdList::clearingWritesNothingIntoTheRows()
{
#ifndef __linux__
    QSKIP("counts the page faults of one thread");
#else
    const auto threadFaults = [] {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return long(usage.ru_minflt);
    };
    constexpr int kRows = 20000;
    QList<AdListItem *> rows;
    for (int id = 1; id <= kRows; ++id) {
        auto *item = new AdListItem;
        item->setData(0, Qt::UserRole + 13, QString::number(id));
        if (id % 10 == 0)
            item->setData(0, Qt::UserRole + 150, QStringLiteral("sh=#45b862=ACTIVE=%1=0").arg(id));
        rows << item;
    }
    // A picture kept beside the record: this row is freed on this thread, later.
    rows.first()->setData(0, Qt::DecorationRole, QPixmap(2, 2));
    ItemListWidget list;
    list.addTopLevelItems(rows);
    // From here on the pages are shared with the child until written again.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    QVERIFY(child > 0);
    waitpid(child, nullptr, 0);
    const long before = threadFaults();
    list.clear();
    const long faults = threadFaults() - before;
    QVERIFY2(faults < kRows / 50, qPrintable(QStringLiteral("%1 page faults").arg(faults)));

    // The rows of the next list stay while the old ones are freed.
    auto *next = new AdListItem;
    next->setData(0, Qt::UserRole + 13, QStringLiteral("7"));
    list.addTopLevelItems({next, new AdListItem});
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    QCOMPARE(list.topLevelItemCount(), 2);
    QCOMPARE(list.topLevelItem(0), next);
#endif
}

void TestAdList::queryRowsMatchMapRows()
{
    Dbfunc db(m_dir->dataPath());
    AdListFixture::fill(db);
    QVERIFY2(db.setOption(QStringLiteral("AllFolders"), QStringLiteral("1")), qPrintable(db.lastError));
    QVERIFY2(db.setOption(QStringLiteral("AllFoldersActive"), QStringLiteral("1")), qPrintable(db.lastError));
    const QMap<QString, QString> names{{QStringLiteral("1"), QStringLiteral("Anna")},
                                       {QStringLiteral("2"), QStringLiteral("Bert")},
                                       {QStringLiteral("3"), QStringLiteral("Cora")}};
    const QList<QPair<int, int>> folders{{-9, -100}, {-5, -1}, {-21, -20}, {7, -33}, {-10, -10}};
    for (const auto &folder : folders) {
        for (const char *style : {"0", "1"}) {
            AdListState state;
            state.folderId = folder.first;
            state.folderGroup = folder.second;
            state.detailView = QLatin1String(style) == QLatin1String("1");
            const AdListStatement statement = AdListQuery(&db).build(state).value();
            const AdListFiller filler(&db, QLatin1String(style), names, folder.first, folder.second);
            int mapTotal = 0;
            int queryTotal = 0;
            const QList<AdListItem *> fromMaps =
                filler.makeRows(db.select(statement.sql, statement.values).value(), state.isSoldStage(), mapTotal);
            QSqlQuery query(db.database());
            QVERIFY(db.selectQuery(query, statement.sql, statement.values));
            const QList<AdListItem *> fromQuery = filler.makeRows(query, state.isSoldStage(), queryTotal);
            QVERIFY(!fromMaps.isEmpty());
            QCOMPARE(fromQuery.size(), fromMaps.size());
            QCOMPARE(queryTotal, mapTotal);
            for (int i = 0; i < fromMaps.size(); ++i) {
                for (int column = 0; column < 16; ++column)
                    QCOMPARE(fromQuery.at(i)->text(column), fromMaps.at(i)->text(column));
                for (int role = Qt::DecorationRole; role <= Qt::UserRole + 150; ++role)
                    QCOMPARE(fromQuery.at(i)->data(0, role), fromMaps.at(i)->data(0, role));
            }
            qDeleteAll(fromMaps);
            qDeleteAll(fromQuery);
        }
    }
}

namespace {

// Ads 1..count in "Aktiv"; every seventh runs on two further platforms, so the join gives it three rows.
void insertManyAds(Dbfunc &db, int count)
{
    QSqlDatabase &sql = db.database();
    QVERIFY(sql.transaction());
    QSqlQuery ad(sql);
    QVERIFY(ad.prepare(QStringLiteral("INSERT INTO items (id, title, folder, folderactive, price, starttime) VALUES "
                                      "(?, ?, -9, 0, ?, ?)")));
    QSqlQuery platform(sql);
    QVERIFY(platform.prepare(QStringLiteral("INSERT INTO ip_items_platforms (ip_parentid, ip_account, ip_platformtype, "
                                            "ip_active, ip_state, ip_itemid) VALUES (?, 3, ?, 1, 'ACTIVE', ?)")));
    for (int id = 1; id <= count; ++id) {
        ad.addBindValue(id);
        ad.addBindValue(QStringLiteral("Anzeige %1").arg(id));
        ad.addBindValue(id % 90);
        // Few start times: the sort by start time leaves the ad id to order most rows.
        ad.addBindValue(QStringLiteral("2021-0%1-01 10:00:00").arg(1 + id % 9));
        QVERIFY2(ad.exec(), qPrintable(ad.lastError().text()));
        if (id % 7 != 0)
            continue;
        for (const char *type : {"shpock", "willhaben.at"}) {
            platform.addBindValue(id);
            platform.addBindValue(QLatin1String(type));
            platform.addBindValue(QStringLiteral("%1%2").arg(QLatin1String(type)).arg(id));
            QVERIFY2(platform.exec(), qPrintable(platform.lastError().text()));
        }
    }
    QVERIFY(sql.commit());
}

AdListLoader::Request activeRequest(Dbfunc &db, int folderId = -9)
{
    AdListState state;
    state.folderId = folderId;
    AdListLoader::Request request;
    request.statement = AdListQuery(&db).build(state).value();
    request.viewStyle = QStringLiteral("1");
    request.accountNames = {{QStringLiteral("1"), QStringLiteral("Anna")}, {QStringLiteral("3"), QStringLiteral("Cora")}};
    request.folderId = folderId;
    request.folderGroup = -100;
    return request;
}

// The rows a direct read of the request's statement makes, as the loader's pieces should add up to.
QList<AdListItem *> directRows(Dbfunc &db, const AdListLoader::Request &request, int &priceTotal)
{
    QSqlQuery query(db.database());
    if (!db.selectQuery(query, request.statement.sql, request.statement.values))
        return {};
    return AdListFiller(&db, request.viewStyle, request.accountNames, request.folderId, request.folderGroup)
        .makeRows(query, false, priceTotal);
}

} // namespace

// Rows read together share blocks for their texts: each reads back what a row made on its
// own reads, across the blocks' borders, beside a title too long for any block, and after
// its neighbours were freed.
void TestAdList::rowsMadeTogetherKeepTheirOwnTexts()
{
    Dbfunc db(m_dir->dataPath());
    constexpr int kAds = 300;
    for (int id = 1; id <= kAds; ++id) {
        QMap<QString, QVariant> ad = AdListFixture::ad(id, -9, QStringLiteral("Anzeige %1 ").arg(id)
                                                               + QString(id == 40 ? 40000 : id * 7 % 250, QChar(0xe4)));
        ad.insert(QStringLiteral("folderactive"), 0);
        ad.insert(QStringLiteral("desc"), QStringLiteral("Größe %1").arg(id));
        ad.insert(QStringLiteral("starttime"), QStringLiteral("2021-03-%1 10:00:00").arg(1 + id % 28, 2, 10, QLatin1Char('0')));
        AdListFixture::insert(db, QStringLiteral("items"), ad);
    }
    const AdListLoader::Request request = activeRequest(db);
    const AdListFiller filler(&db, request.viewStyle, request.accountNames, request.folderId, request.folderGroup);
    QSqlQuery query(db.database());
    QVERIFY(db.selectQuery(query, request.statement.sql, request.statement.values));
    int total = 0;
    QList<AdListItem *> together = filler.makeRows(query, false, total);
    const AdListFiller::Rows maps = db.select(request.statement.sql, request.statement.values).value();
    QCOMPARE(together.size(), kAds);
    QCOMPARE(maps.size(), kAds);
    const auto compareFrom = [&](int first, int step) {
        for (int i = first; i < kAds; i += step) {
            AdListItem alone;
            filler.UpdateListItem(&alone, maps.at(i));
            for (int column = 0; column < AdListItem::kColumns; ++column)
                QCOMPARE(together.at(i)->text(column), alone.text(column));
            for (int role = Qt::DecorationRole; role <= Qt::UserRole + AdListRecord::kRoles; ++role)
                QCOMPARE(together.at(i)->data(0, role), alone.data(0, role));
        }
    };
    compareFrom(0, 1);
    const auto longest = std::max_element(together.cbegin(), together.cend(), [](AdListItem *a, AdListItem *b) {
        return a->text(0).size() < b->text(0).size();
    });
    QCOMPARE((*longest)->text(0).size(), QStringLiteral("Anzeige 40 ").size() + 40000);
    for (int i = 1; i < kAds; i += 2) {
        delete together.at(i);
        together[i] = nullptr;
    }
    compareFrom(0, 2);
    qDeleteAll(together);
}

void TestAdList::loaderHandsRowsOverInPieces_data()
{
    QTest::addColumn<qint64>("nsPerRow");
    QTest::newRow("a quick receiver") << qint64(0);
    // Ten microseconds a row: a slice fits a turn's time with some 800 rows.
    QTest::newRow("a slow receiver") << qint64(10000);
}

// The rows come in pieces, first a screenful; together they are the list a direct read
// makes, in its order, each ad once with all its platforms, however the pieces cut the join.
// A receiver that takes its rows slowly gets the pieces in slices sized to its pace: each
// slice after the first timed one stays within a turn's time.
void TestAdList::loaderHandsRowsOverInPieces()
{
    QFETCH(qint64, nsPerRow);
    Dbfunc db(m_dir->dataPath());
    const int ads = AdListLoader::kFirstPiece + 2 * AdListLoader::kPiece + 53;
    insertManyAds(db, ads);
    const AdListLoader::Request request = activeRequest(db);
    int expectedTotal = 0;
    const QList<AdListItem *> expected = directRows(db, request, expectedTotal);
    QCOMPARE(expected.size(), ads);

    AdListLoader loader;
    QList<AdListItem *> received;
    QList<int> sizes;
    connect(&loader, &AdListLoader::rowsRead, this, [&](const QList<AdListItem *> &rows) {
        sizes << rows.size();
        received += rows;
        QElapsedTimer spent;
        spent.start();
        while (spent.nsecsElapsed() < rows.size() * nsPerRow) {
        }
    });
    QSignalSpy finished(&loader, &AdListLoader::finished);
    loader.start(request);
    QVERIFY(loader.isRunning());
    QVERIFY(finished.wait(20000));
    QVERIFY(!loader.isRunning());
    QCOMPARE(finished.first().at(0).toBool(), true);
    QCOMPARE(finished.first().at(2).toInt(), expectedTotal);
    QVERIFY2(sizes.size() >= 3, qPrintable(QString::number(sizes.size())));
    // The first piece is the statement cut short: whole ads only, however the cut fell in the join.
    QVERIFY2(sizes.first() > 0 && sizes.first() <= AdListLoader::kFirstPiece, qPrintable(QString::number(sizes.first())));
    if (nsPerRow > 0) {
        const int timed = int(std::find_if(sizes.cbegin(), sizes.cend(),
                                           [](int size) { return size >= AdListLoader::kLeastSlice; })
                              - sizes.cbegin());
        QVERIFY2(timed + 2 < sizes.size(), qPrintable(QString::number(sizes.size())));
        for (int i = timed + 1; i < sizes.size(); ++i) {
            QVERIFY2(sizes.at(i) < AdListLoader::kSliceNs / nsPerRow + AdListLoader::kLeastSlice,
                     qPrintable(QStringLiteral("slice %1 of %2 rows").arg(i).arg(sizes.at(i))));
        }
    }
    QCOMPARE(received.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(received.at(i)->data(0, Qt::UserRole + 13), expected.at(i)->data(0, Qt::UserRole + 13));
        QCOMPARE(received.at(i)->data(0, Qt::UserRole + 150), expected.at(i)->data(0, Qt::UserRole + 150));
        QCOMPARE(received.at(i)->data(0, Qt::UserRole + 46), expected.at(i)->data(0, Qt::UserRole + 46));
    }
    qDeleteAll(expected);
    qDeleteAll(received);
}

// A load started while another runs (a second folder click) makes every piece of the
// first void: only the newer rows arrive, and one end.
void TestAdList::newerLoadVoidsTheOlder()
{
    Dbfunc db(m_dir->dataPath());
    insertManyAds(db, AdListLoader::kFirstPiece * 3);
    AdListFixture::insert(db, QStringLiteral("items"), AdListFixture::ad(9001, -7, QStringLiteral("Stuhl")));
    AdListLoader loader;
    QList<AdListItem *> received;
    connect(&loader, &AdListLoader::rowsRead, this, [&](const QList<AdListItem *> &rows) { received += rows; });
    QSignalSpy finished(&loader, &AdListLoader::finished);
    loader.start(activeRequest(db));
    loader.start(activeRequest(db, -7));
    QVERIFY(finished.wait(20000));
    // Whatever of the first load was still under way has reached the window and stayed away.
    loader.waitForIdle();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.first()->data(0, Qt::UserRole + 13).toString(), QStringLiteral("9001"));
    qDeleteAll(received);
    received.clear();
    // A cancelled load ends without a word.
    loader.start(activeRequest(db));
    loader.cancel();
    QVERIFY(!loader.isRunning());
    loader.waitForIdle();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(finished.size(), 1);
    QVERIFY(received.isEmpty());
}

// The whole read passes over the ads the cut-short read showed first, platform rows and
// all, and counts their prices; rows that begin with other ads are refused.
void TestAdList::skipPassesOverShownAds_data()
{
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("spoilt"); // index of the shown id made wrong, -1 for none
    QTest::addColumn<bool>("extra"); // one id beyond the last ad
    QTest::addColumn<bool>("ok");
    QTest::newRow("none shown") << 0 << -1 << false << true;
    QTest::newRow("a screenful") << 12 << -1 << false << true;
    QTest::newRow("every ad") << 30 << -1 << false << true;
    QTest::newRow("another ad among them") << 12 << 5 << false << false;
    QTest::newRow("another first ad") << 12 << 0 << false << false;
    QTest::newRow("more than the read has") << 30 << -1 << true << false;
}

void TestAdList::skipPassesOverShownAds()
{
    QFETCH(int, shown);
    QFETCH(int, spoilt);
    QFETCH(bool, extra);
    QFETCH(bool, ok);
    Dbfunc db(m_dir->dataPath());
    insertManyAds(db, 30);
    const AdListLoader::Request request = activeRequest(db);
    const AdListFiller filler(&db, request.viewStyle, request.accountNames, request.folderId, request.folderGroup);
    QSqlQuery query(db.database());
    QVERIFY(db.selectQuery(query, request.statement.sql, request.statement.values));
    int total = 0;
    const QList<AdListItem *> all = filler.makeRows(query, false, total);
    QCOMPARE(all.size(), 30);
    QVector<int> ids;
    for (int i = 0; i < shown; ++i)
        ids << all.at(i)->data(0, Qt::UserRole + 13).toInt();
    if (spoilt >= 0)
        ids[spoilt] = ids.at(spoilt) + 1000;
    if (extra)
        ids << 5000;

    QVERIFY(db.selectQuery(query, request.statement.sql, request.statement.values));
    AdListFiller::QueryRows rows(filler, query, false);
    QCOMPARE(rows.skip(ids), ok);
    if (ok) {
        const QList<AdListItem *> rest = rows.read(std::numeric_limits<int>::max());
        QCOMPARE(rest.size(), all.size() - shown);
        for (int i = 0; i < rest.size(); ++i) {
            QCOMPARE(rest.at(i)->data(0, Qt::UserRole + 13), all.at(shown + i)->data(0, Qt::UserRole + 13));
            QCOMPARE(rest.at(i)->data(0, Qt::UserRole + 150), all.at(shown + i)->data(0, Qt::UserRole + 150));
        }
        QCOMPARE(rows.priceTotal(), total);
        qDeleteAll(rest);
    }
    qDeleteAll(all);
}

// The local file's list is read through SQLite's own interface, everything else through Qt's
// SQL layer; stored values of every kind must make the same rows on both roads.
void TestAdList::sqliteRowsMatchQtRows_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value"); // an SQL expression
    QTest::addColumn<QString>("type");  // how SQLite stores it
    const QString umlauts = QLatin1Char('\'') + QString(200, QChar(0xE4)) + QLatin1Char('\'');
    QTest::newRow("umlauts") << "items" << "title" << "'Größe Ä Ö Ü ß €'" << "text";
    QTest::newRow("outside the basic plane") << "items" << "title" << "'🙂 Tasse ☕'" << "text";
    QTest::newRow("empty text") << "items" << "title" << "''" << "text";
    QTest::newRow("bytes in a text column") << "items" << "title" << "x'48616C6C6F'" << "blob";
    QTest::newRow("NULL text") << "items" << "notes" << "NULL" << "null";
    QTest::newRow("NULL start time") << "items" << "starttime" << "NULL" << "null";
    QTest::newRow("invalid date") << "items" << "hasonlinesince" << "'2021-13-45 10:00:00'" << "text";
    QTest::newRow("long text cut in the query") << "items" << "desc" << umlauts << "text";
    QTest::newRow("text in a number column") << "items" << "marker" << "'7x'" << "text";
    QTest::newRow("text in a flag column") << "items" << "ebay_active" << "'ja'" << "text";
    QTest::newRow("fraction in a number column") << "items" << "price" << "3.5" << "real";
    QTest::newRow("number beyond int") << "items" << "price" << "3000000000" << "integer";
    QTest::newRow("negative number") << "items" << "totalviewcount" << "-3" << "integer";
    QTest::newRow("free field") << "items" << "free_01" << "'Ünïcödé'" << "text";
    QTest::newRow("platform item id") << "ip_items_platforms" << "ip_itemid" << "'Ü-1'" << "text";
    QTest::newRow("platform views as text") << "ip_items_platforms" << "ip_viewcount" << "'12 Besucher'" << "text";
}

void TestAdList::sqliteRowsMatchQtRows()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(QString, type);
    Dbfunc db(m_dir->dataPath());
    insertManyAds(db, 8); // ad 7 runs on two further platforms
    const QString key = table == QLatin1String("items") ? QStringLiteral("id") : QStringLiteral("ip_parentid");
    QVERIFY2(db.executeSQL(QStringLiteral("UPDATE %1 SET `%2` = %3 WHERE %4 = 7").arg(table, column, value, key)),
             qPrintable(db.lastError));
    QCOMPARE(db.selectOne(QStringLiteral("SELECT typeof(`%1`) FROM %2 WHERE %3 = 7").arg(column, table, key)).value(), type);
    AdListState state;
    state.detailView = true;
    const AdListStatement statement = AdListQuery(&db).build(state).value();
    const QMap<QString, QString> names{{QStringLiteral("1"), QStringLiteral("Anna")},
                                       {QStringLiteral("3"), QStringLiteral("Cora")}};
    for (const char *style : {"0", "1"}) {
        const AdListFiller filler(&db, QLatin1String(style), names, -9, -100);
        QSqlQuery query(db.database());
        QVERIFY(db.selectQuery(query, statement.sql, statement.values));
        int qtTotal = 0;
        const QList<AdListItem *> fromQt = filler.makeRows(query, false, qtTotal);
        query.finish();
        SqliteRows sqlite(SqliteRows::connectionOf(db.database()));
        QVERIFY2(sqlite.exec(statement.sql, statement.values), qPrintable(sqlite.lastError().text()));
        AdListFiller::QueryRows rows(filler, sqlite, false);
        const QList<AdListItem *> fromSqlite = rows.read(std::numeric_limits<int>::max());
        QVERIFY(!sqlite.failed());
        QCOMPARE(fromSqlite.size(), 8);
        QCOMPARE(fromSqlite.size(), fromQt.size());
        QCOMPARE(rows.priceTotal(), qtTotal);
        for (int i = 0; i < fromQt.size(); ++i) {
            for (int c = 0; c < AdListItem::kColumns; ++c)
                QCOMPARE(fromSqlite.at(i)->text(c), fromQt.at(i)->text(c));
            for (int role = Qt::DecorationRole; role <= Qt::UserRole + 150; ++role)
                QCOMPARE(fromSqlite.at(i)->data(0, role), fromQt.at(i)->data(0, role));
        }
        qDeleteAll(fromQt);
        qDeleteAll(fromSqlite);
    }
}

// A long list learns the thumbnail folder in one read; every row still gets the picture
// a row of a short list gets, and a thumbnail missing from the folder is made.
void TestAdList::thumbnailsOfALongList()
{
    const int ads = 600;
    Dbfunc db(m_dir->dataPath());
    insertManyAds(db, ads);
    const QString thumbs = db.getCurrentAdImageDirThumbs();
    QVERIFY(QDir().mkpath(thumbs));
    // By id: a picture with its thumbnail, a stored thumbnail name alone, a picture without a
    // thumbnail, and the last twenty a picture in the ad folder whose thumbnail is still to be made.
    QVERIFY(db.executeSQL(QStringLiteral("UPDATE items SET image = CASE id % 3 WHEN 0 THEN 'p' || id || '.jpg' "
                                         "WHEN 2 THEN 'q' || id || '.jpg' ELSE '' END, image_thumb = CASE id % 3 "
                                         "WHEN 1 THEN 't' || id || '.jpg' ELSE '' END")));
    // Among the pictures with a thumbnail: names beyond ASCII, thumbnails that are links to a
    // file, and links that lead nowhere, which count as missing.
    QVERIFY(db.executeSQL(QStringLiteral("UPDATE items SET image = 'p\u00fc' || id || '.jpg' WHERE id % 30 = 0")));
    QVERIFY(QFile(thumbs + QStringLiteral("elsewhere.jpg")).open(QIODevice::WriteOnly));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QString expected[ads + 1];
    for (int id = 1; id <= ads; ++id) {
        if (id % 3 == 0) {
            const QString thumb = thumbs + (id % 30 == 0 ? QStringLiteral("thumb_p\u00fc%1.jpg")
                                                         : QStringLiteral("thumb_p%1.jpg")).arg(id);
            if (id % 30 == 3)
                QVERIFY(QFile::link(thumbs + QStringLiteral("elsewhere.jpg"), thumb));
            else if (id % 30 == 6)
                QVERIFY(QFile::link(thumbs + QStringLiteral("gone.jpg"), thumb));
            else
                QVERIFY(QFile(thumb).open(QIODevice::WriteOnly));
            if (id % 30 != 6)
                expected[id] = thumb;
        } else if (id % 3 == 1) {
            const QString thumb = thumbs + QStringLiteral("thumb_t%1.jpg").arg(id);
            QVERIFY(QFile(thumb).open(QIODevice::WriteOnly));
            expected[id] = thumb;
        } else if (id >= ads - 20) {
            QVERIFY(picture.save(db.getCurrentAdImageDir() + QStringLiteral("q%1.jpg").arg(id)));
            expected[id] = thumbs + QStringLiteral("thumb_q%1.jpg").arg(id);
        }
    }
    const AdListStatement statement = AdListQuery(&db).build(AdListState()).value();
    const AdListFiller filler(&db, QStringLiteral("0"), {}, -9, -100);
    SqliteRows sqlite(SqliteRows::connectionOf(db.database()));
    QVERIFY2(sqlite.exec(statement.sql, statement.values), qPrintable(sqlite.lastError().text()));
    AdListFiller::QueryRows rows(filler, sqlite, false);
    const QList<AdListItem *> items = rows.read(std::numeric_limits<int>::max());
    QCOMPARE(items.size(), ads);
    for (const AdListItem *item : items) {
        const int id = item->data(0, Qt::UserRole + 13).toInt();
        QCOMPARE(item->data(0, Qt::DecorationRole).toString(), expected[id]);
    }
    // Read on the window's thread, as here, the missing thumbnails are made on a picture thread.
    for (int id = ads - 20; id <= ads; ++id) {
        if (id % 3 == 2)
            QTRY_VERIFY(QFile::exists(expected[id]));
    }
    qDeleteAll(items);
}

// Damage met partway through the rows ends the load as a failure the window reports, not as
// a short list.
void TestAdList::loaderFailsOnDamageMetWhileReading()
{
    const int ads = 3000;
    Dbfunc db(m_dir->dataPath());
    insertManyAds(db, ads);
    const AdListLoader::Request request = activeRequest(db);
    const int pages = db.selectOne(QStringLiteral("PRAGMA page_count")).value().toInt();
    const int pageSize = db.selectOne(QStringLiteral("PRAGMA page_size")).value().toInt();
    QVERIFY(pages > 20);
    // Garbage over the last pages of the file, which hold ads far past the first screenful.
    QFile file(db.getCurrentDataDir() + Dbfunc::getDatabaseName());
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(qint64(pages - 8) * pageSize));
    QCOMPARE(file.write(QByteArray(8 * pageSize, '\x5a')), qint64(8 * pageSize));
    file.close();
    AdListLoader loader;
    int received = 0;
    connect(&loader, &AdListLoader::rowsRead, this, [&](const QList<AdListItem *> &rows) {
        received += rows.size();
        qDeleteAll(rows);
    });
    QSignalSpy finished(&loader, &AdListLoader::finished);
    loader.start(request);
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.first().at(0).toBool(), false);
    QVERIFY2(finished.first().at(1).toString().contains(QStringLiteral("malformed")),
             qPrintable(finished.first().at(1).toString()));
    QVERIFY(received < ads);
    QVERIFY(DatabaseDamage::writesStopped());
    DatabaseDamage::reset();
}

void TestAdList::rowsAndRoles()
{
    Dbfunc db(m_dir->dataPath());
    const QMap<QString, QString> names{{QStringLiteral("1"), QStringLiteral("Anna")},
                                       {QStringLiteral("2"), QStringLiteral("Bert")}};
    const AdListFiller filler(&db, QStringLiteral("1"), names, -8, -100);
    QMap<QString, QVariant> row{
        {QStringLiteral("id"), 12},
        {QStringLiteral("title"), QStringLiteral("Rad\r\nneu")},
        {QStringLiteral("starttime"), QStringLiteral("2021-02-01 10:00:00")},
        {QStringLiteral("enddate"), QStringLiteral("2021-04-03 10:00:00")},
        {QStringLiteral("ebay_active"), 1},
        {QStringLiteral("marktdeenddate"), QStringLiteral("2021-05-03 10:00:00")},
        {QStringLiteral("marktde_active"), 1},
        {QStringLiteral("account"), 1},
        {QStringLiteral("itemid"), QStringLiteral("987")},
        {QStringLiteral("account_marktde"), 7},
        {QStringLiteral("postalcode"), QStringLiteral("12345 Musterstadt [Mitte]")},
        {QStringLiteral("desc"), QString(QStringLiteral("ab\r\n  c")) + QString(200, QLatin1Char('x'))},
        {QStringLiteral("notes"), QStringLiteral("a\nb  c")},
        {QStringLiteral("lasterror"), QStringLiteral("Fehler")},
        {QStringLiteral("price"), QStringLiteral("30")},
        {QStringLiteral("pricetype"), QStringLiteral("1")},
        {QStringLiteral("questionsenddate"), QStringLiteral("2021-06-07 08:09:00")},
        {QStringLiteral("questionsfromac"), QStringLiteral("Anna")},
        {QStringLiteral("planning"), QStringLiteral("2020-01-01 10:00:00")},
        {QStringLiteral("folder"), -8},
        {QStringLiteral("sale_price"), QStringLiteral("75")},
    };
    AdListItem item;
    filler.UpdateListItem(&item, row);
    const auto role = [&item](int n) { return item.data(0, Qt::UserRole + n); };
    QCOMPARE(item.text(0), QStringLiteral("Radneu"));
    QCOMPARE(item.text(7), QStringLiteral("01.02.2021 - 03.04.2021"));
    QCOMPARE(role(6).toString(), QStringLiteral("12345 Musterstadt (01.02.2021 - 03.04.2021)"));
    QCOMPARE(role(45).toString(), QStringLiteral("12345 Musterstadt"));
    QCOMPARE(role(1).toString().size(), 130);
    // Double blanks shrink in one pass.
    QVERIFY(role(1).toString().startsWith(QStringLiteral("ab  cxx")));
    QCOMPARE(role(12).toString(), QStringLiteral("a b c"));
    QCOMPARE(role(13).toString(), QStringLiteral("12"));
    QCOMPARE(role(20).toString(), QStringLiteral("Fehler"));
    QCOMPARE(role(21).toInt(), -100);
    QCOMPARE(role(22).toInt(), -8);
    QCOMPARE(role(16).toString(), QStringLiteral("2020-01-01 10:00:00"));
    QCOMPARE(role(23).toString(), QStringLiteral("Angefragt am 07.06 08:09 vom Konto Anna"));
    QCOMPARE(role(46).toString(), QStringLiteral("eK: Anna (987)"));
    QCOMPARE(role(51).toInt(), 1);
    QCOMPARE(role(56).toInt(), 75);
    QCOMPARE(item.text(5), QStringLiteral("OOOOOOOOOOO"));
    QCOMPARE(item.text(13), QStringLiteral("a b c"));

    // Only a start-less MarktDe end, and a search-agent hit with its read-in time.
    row.remove(QStringLiteral("starttime"));
    row.insert(QStringLiteral("ebay_active"), 0);
    filler.UpdateListItem(&item, row);
    QCOMPARE(item.text(7), QStringLiteral("endet am 03.05.2021"));
    row = {{QStringLiteral("folderold"), -5}, {QStringLiteral("readin"), QStringLiteral("2021-05-06 07:08:09")},
           {QStringLiteral("starttime"), QStringLiteral("2021-05-06 01:00:00")}};
    const AdListFiller active(&db, QStringLiteral("1"), {}, -9, -100);
    active.UpdateListItem(&item, row);
    QCOMPARE(item.text(7), QStringLiteral("06.05.2021 - eingelesen: 06.05 07:08"));
    QCOMPARE(role(20).toString(), QString());
    QCOMPARE(role(46).toString(), QString());

    QString unread;
    const QStringList labels = filler.headerLabels(&unread);
    QVERIFY2(unread.isEmpty(), qPrintable(unread));
    QCOMPARE(labels.size(), 16);
    QCOMPARE(labels.at(8), QStringLiteral("Freifeld 1"));
}

// The list's rows keep their values in one record; a plain item filled the same way
// must read the same, and later changes through setData() must read back as set.
void TestAdList::recordRowsMatchPlainRows()
{
    Dbfunc db(m_dir->dataPath());
    const QMap<QString, QString> names{{QStringLiteral("1"), QStringLiteral("Anna")},
                                       {QStringLiteral("2"), QStringLiteral("Bert")}};
    const AdListFiller filler(&db, QStringLiteral("1"), names, -7, -100);
    const QMap<QString, QVariant> row{
        {QStringLiteral("id"), 12},
        {QStringLiteral("title"), QStringLiteral("Rad")},
        {QStringLiteral("starttime"), QStringLiteral("2021-02-01 10:00:00")},
        {QStringLiteral("quokaenddate"), QStringLiteral("2021-04-03 10:00:00")},
        {QStringLiteral("quoka_active"), QStringLiteral("1")},
        {QStringLiteral("ebay_active"), 1},
        {QStringLiteral("account"), 1},
        {QStringLiteral("planning"), QStringLiteral("2099-01-02 03:04:05")},
        {QStringLiteral("hasonlinesince"), QStringLiteral("2021-03-04 05:06:07")},
        {QStringLiteral("totalviewcount"), QStringLiteral(" 7 ")},
        {QStringLiteral("marker"), 123456789012LL}, // beyond int: reads as 0, like its text
        {QStringLiteral("price"), 2500},
        {QStringLiteral("pricetype"), 1},
        {QStringLiteral("free_03"), QStringLiteral("frei")},
        {QStringLiteral("lasterror"), QStringLiteral("Fehler")},
        {QStringLiteral("postalcode"), QStringLiteral("12345 Ort")},
        {QStringLiteral("image"), QStringLiteral("a.jpg")},
        {QStringLiteral("ip_platformtype"), QStringLiteral("shpock")},
        {QStringLiteral("ip_active"), 1},
        {QStringLiteral("ip_account"), 2},
    };
    QTreeWidgetItem plain;
    filler.UpdateListItem(&plain, row);
    filler.UpdateItemWithOtherData(&plain, {row}, 0);
    AdListItem item;
    filler.UpdateListItem(&item, row);
    filler.UpdateItemWithOtherData(&item, {row}, 0);
    for (int column = 0; column < 16; ++column)
        QCOMPARE(item.text(column), plain.text(column));
    for (int role = Qt::DisplayRole; role <= Qt::UserRole + 150; ++role)
        QCOMPARE(item.data(0, role), plain.data(0, role));
    QCOMPARE(item.data(0, Qt::UserRole + 16).toString(), QStringLiteral("02.01.2099 03:04"));
    QCOMPARE(item.data(0, Qt::UserRole + 40).toString(), QStringLiteral("04.03.2021"));
    QCOMPARE(item.data(0, Qt::UserRole + 2), QVariant(7));
    QCOMPARE(item.data(0, Qt::UserRole + 15), QVariant(0));
    QCOMPARE(item.text(2), QStringLiteral("2500 \u20ac VB"));
    QCOMPARE(item.text(7), QStringLiteral("01.02.2021 - 03.04.2021"));
    QCOMPARE(item.text(10), QStringLiteral("frei"));
    QCOMPARE(item.data(0, Qt::UserRole + 46).toString(), QStringLiteral("eK: Anna, sh: Bert"));

    // Later changes read back as set, of whatever type; a refresh brings the record's values back.
    item.setData(0, Qt::UserRole + 15, 3);
    item.setData(0, Qt::UserRole + 18, QStringLiteral("x"));
    item.setData(0, Qt::UserRole + 6, QStringLiteral("anders"));
    item.setData(0, Qt::UserRole + 150, QStringLiteral("|b"));
    item.setText(3, QStringLiteral("99"));
    item.setText(0, QStringLiteral("Neu"));
    item.setData(0, Qt::ToolTipRole, QStringLiteral("Tipp"));
    QCOMPARE(item.data(0, Qt::UserRole + 15), QVariant(3));
    QCOMPARE(item.data(0, Qt::UserRole + 18), QVariant(QStringLiteral("x")));
    QCOMPARE(item.data(0, Qt::UserRole + 6).toString(), QStringLiteral("anders"));
    QCOMPARE(item.text(3), QStringLiteral("99"));
    QCOMPARE(item.text(0), QStringLiteral("Neu"));
    const std::unique_ptr<AdListItem> copy(item.clone());
    QCOMPARE(copy->data(0, Qt::UserRole + 18), QVariant(QStringLiteral("x")));
    QCOMPARE(copy->text(3), QStringLiteral("99"));
    QCOMPARE(copy->data(0, Qt::UserRole + 13).toString(), QStringLiteral("12"));
    filler.UpdateListItem(&item, row);
    QCOMPARE(item.data(0, Qt::UserRole + 15), QVariant(0));
    QCOMPARE(item.data(0, Qt::UserRole + 18), QVariant(0));
    QCOMPARE(item.data(0, Qt::UserRole + 6).toString(), QStringLiteral("12345 Ort (01.02.2021 - 03.04.2021)"));
    QCOMPARE(item.text(3), QStringLiteral("7"));
    QCOMPARE(item.text(0), QStringLiteral("Rad"));
    QCOMPARE(item.data(0, Qt::UserRole + 150).toString(), QStringLiteral("|b")); // badges stay
    QCOMPARE(item.data(0, Qt::ToolTipRole).toString(), QStringLiteral("Tipp"));
}

// Rows leave the list with one change of the model per run of neighbours, or with one
// for all when they are many and scattered; the rows that stay keep their selection,
// and the current row moves up to the nearest one that stays, in both ways.
void TestAdList::rowsLeaveInOneGo()
{
    ItemListWidget list;
    QAbstractItemModelTester tester(list.model());
    list.setColumnCount(2);
    list.setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (int id = 1; id <= 30; ++id) {
        auto *row = new AdListItem;
        row->setData(0, Qt::UserRole + 13, QString::number(id));
        list.addTopLevelItem(row);
    }
    const auto idOf = [](const AdListItem *row) { return row->data(0, Qt::UserRole + 13).toString(); };
    const auto ids = [&list, &idOf] {
        QStringList all;
        for (int i = 0; i < list.topLevelItemCount(); ++i)
            all << idOf(list.topLevelItem(i));
        return all.join(QLatin1Char(','));
    };
    const auto selected = [&list, &idOf] {
        QStringList all;
        for (const AdListItem *row : list.selectedItems())
            all << idOf(row);
        std::sort(all.begin(), all.end(), [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
        return all.join(QLatin1Char(','));
    };
    const auto makeCurrent = [&list, &idOf](const QString &id) {
        for (int i = 0; i < list.topLevelItemCount(); ++i) {
            if (idOf(list.topLevelItem(i)) == id)
                list.setCurrentItem(list.topLevelItem(i), 0, QItemSelectionModel::NoUpdate);
        }
    };
    for (int id : {2, 3, 4, 7, 12, 13, 14})
        list.topLevelItem(id - 1)->setSelected(true);
    makeCurrent(QStringLiteral("3"));
    QSignalSpy removed(list.model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(list.model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(list.model(), &QAbstractItemModel::modelReset);
    QSignalSpy relaid(list.model(), &QAbstractItemModel::layoutChanged);
    QSignalSpy selectionChanged(&list, &ItemListWidget::itemSelectionChanged);

    // Two runs.
    QCOMPARE(ListRows::removeWhere(&list, Qt::UserRole + 13,
                                   {QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("9"), QStringLiteral("42")}),
             3);
    QVERIFY(ids().startsWith(QStringLiteral("1,2,5,6,7,8,10,11,12,13,")));
    QCOMPARE(selected(), QStringLiteral("2,7,12,13,14"));
    QCOMPARE(idOf(list.currentItem()), QStringLiteral("2"));
    QCOMPARE(removed.count(), 2);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(reset.count(), 0);

    // Ten runs.
    makeCurrent(QStringLiteral("13"));
    QSet<QString> odd;
    for (int id = 11; id <= 29; id += 2)
        odd.insert(QString::number(id));
    QCOMPARE(ListRows::removeWhere(&list, Qt::UserRole + 13, odd), 10);
    QCOMPARE(ids(), QStringLiteral("1,2,5,6,7,8,10,12,14,16,18,20,22,24,26,28,30"));
    QCOMPARE(selected(), QStringLiteral("2,7,12,14"));
    QCOMPARE(idOf(list.currentItem()), QStringLiteral("12"));
    QCOMPARE(removed.count(), 2);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(reset.count(), 0);
    QCOMPARE(relaid.count(), 1);
    for (int row = 0; row < list.topLevelItemCount(); ++row)
        QCOMPARE(list.indexOfTopLevelItem(list.topLevelItem(row)), row);

    // The last row: the current one moves up; nothing matching changes nothing.
    makeCurrent(QStringLiteral("30"));
    QCOMPARE(ListRows::removeWhere(&list, Qt::UserRole + 13, {QStringLiteral("30")}), 1);
    QCOMPARE(idOf(list.currentItem()), QStringLiteral("28"));
    QCOMPARE(ListRows::removeWhere(&list, Qt::UserRole + 13, {QStringLiteral("77")}), 0);
    QCOMPARE(removed.count(), 3);

    // Every selected row leaving at once still tells the window the selection changed.
    // Rows found by number: a text that is not just the number stays.
    list.clear();
    QVector<int> even;
    for (int id = 1; id <= 30; ++id) {
        auto *row = new AdListItem;
        row->setData(0, Qt::UserRole + 13, QString::number(id));
        list.addTopLevelItem(row);
        if (id % 2 == 0) {
            even.prepend(id);
            row->setSelected(true);
        }
    }
    for (const QString &id : {QStringLiteral("2x"), QStringLiteral(" 4"), QStringLiteral("-6"), QString()}) {
        auto *row = new AdListItem;
        row->setData(0, Qt::UserRole + 13, id);
        list.addTopLevelItem(row);
    }
    auto *numbered = new AdListItem;
    numbered->setData(0, Qt::UserRole + 13, -6);
    list.addTopLevelItem(numbered);
    selectionChanged.clear();
    QCOMPARE(ListRows::removeWhere(&list, Qt::UserRole + 13, even + QVector<int>{-6}), 17);
    QCOMPARE(ids(), QStringLiteral("1,3,5,7,9,11,13,15,17,19,21,23,25,27,29,2x, 4,"));
    QCOMPARE(selected(), QString());
    QCOMPARE(selectionChanged.count(), 1);
    for (int row = 0; row < list.topLevelItemCount(); ++row)
        QCOMPARE(list.indexOfTopLevelItem(list.topLevelItem(row)), row);

    // The scroll position stays, also once the view has laid the rows out again.
    list.clear();
    for (int id = 1; id <= 400; ++id) {
        auto *row = new AdListItem;
        row->setData(0, Qt::UserRole + 13, QString::number(id));
        list.addTopLevelItem(row);
    }
    list.resize(200, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QScrollBar *bar = list.verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum() / 2);
    const int scroll = bar->value();
    QCOMPARE(ListRows::removeWhere(&list, Qt::UserRole + 13, odd), 10);
    QCOMPARE(bar->value(), scroll);
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), scroll);
}

// Rows leaving by id are found through the model's index of ids and their order: after any
// change to the list (rows joining anywhere, leaving one by one or scattered, new ids, values
// read anew, the list swapped or sorted, a row moving to another list) the ids find exactly
// the rows that hold them, and every row knows its number. Each case starts with scattered
// rows gone, so the rows below hold numbers gone stale.
// Fills `list` with rows of ids (some twice, one a text, some gone) and makes one change of
// the table's to it; the ids listed at any time are added to `everListed`.
void makeListChange(const QString &change, ItemListWidget &list, ItemListWidget &other, QSet<qint64> &everListed)
{
    AdListModel *model = list.adModel();
    const auto row = [](const QVariant &id) {
        auto *item = new AdListItem;
        item->setData(0, AdListModel::kIdRole, id);
        return item;
    };
    const auto rows = [&row](int from, int to) {
        QList<AdListItem *> made;
        for (int id = from; id <= to; ++id)
            made << row(QString::number(id));
        return made;
    };
    list.addTopLevelItems(rows(1, 40));
    list.addTopLevelItems({row(QStringLiteral("7")), row(QStringLiteral("x7")), row(-3)}); // 7 twice
    everListed << -3 << 1000;
    for (qint64 id = 1; id <= 40; ++id)
        everListed << id;
    QVector<int> scattered;
    for (int id = 2; id <= 38; id += 4)
        scattered << id;
    QCOMPARE(ListRows::removeWhere(&list, AdListModel::kIdRole, scattered), 10);

    if (change == QLatin1String("rows join on top")) {
        list.insertTopLevelItems(0, rows(41, 43));
    } else if (change == QLatin1String("rows join in the middle")) {
        list.insertTopLevelItems(5, rows(41, 43));
    } else if (change == QLatin1String("rows join at the end")) {
        list.addTopLevelItems(rows(41, 43));
    } else if (change == QLatin1String("rows join at one place until no key fits")) {
        for (int id = 41; id <= 100; ++id)
            list.insertTopLevelItem(3, row(id));
    } else if (change == QLatin1String("a row is taken")) {
        delete list.takeTopLevelItem(20);
    } else if (change == QLatin1String("a row is deleted")) {
        delete list.topLevelItem(25);
    } else if (change == QLatin1String("a run leaves")) {
        QCOMPARE(ListRows::removeWhere(&list, AdListModel::kIdRole, QVector<int>{11, 12, 13}), 3);
    } else if (change == QLatin1String("scattered rows leave")) {
        QCOMPARE(ListRows::removeWhere(&list, AdListModel::kIdRole, QVector<int>{1, 5, 7, 9, 13, 17, 21, 25, 29, 33}),
                 11);
    } else if (change == QLatin1String("rows leave by texts")) {
        QCOMPARE(ListRows::removeWhere(&list, AdListModel::kIdRole,
                                       {QStringLiteral("x7"), QStringLiteral("3"), QStringLiteral("8"),
                                        QStringLiteral("12"), QStringLiteral("16"), QStringLiteral("20"),
                                        QStringLiteral("24"), QStringLiteral("28"), QStringLiteral("32"),
                                        QStringLiteral("36")}),
                 10);
    } else if (change == QLatin1String("a row takes a new id")) {
        list.topLevelItem(30)->setData(0, AdListModel::kIdRole, QStringLiteral("500"));
        list.topLevelItem(31)->setData(0, AdListModel::kIdRole, 501);
        everListed << 500 << 501;
    } else if (change == QLatin1String("a row's id becomes a text")) {
        list.topLevelItem(30)->setData(0, AdListModel::kIdRole, QStringLiteral("ohne"));
    } else if (change == QLatin1String("rows take values read anew")) {
        // As a refresh does it: many rows at once, the model's signals held back.
        const QSignalBlocker quiet(model);
        for (int i = 0; i < 5; ++i) {
            const std::unique_ptr<AdListItem> made(row(600 + i));
            list.topLevelItem(i * 6)->takeValuesOf(*made);
            everListed << 600 + i;
        }
    } else if (change == QLatin1String("the list is swapped")) {
        QList<AdListItem *> next = rows(30, 50);
        next << row(-3);
        ListRows::replaceAll(&list, AdListModel::kIdRole, next);
        for (qint64 id = 41; id <= 50; ++id)
            everListed << id;
    } else if (change == QLatin1String("the list is sorted")) {
        QList<AdListItem *> next;
        for (int i = list.topLevelItemCount() - 1; i >= 0; --i)
            next << list.topLevelItem(i)->clone();
        ListRows::replaceAll(&list, AdListModel::kIdRole, next);
    } else if (change == QLatin1String("a row moves to another list")) {
        other.addTopLevelItem(list.topLevelItem(15));
        other.adModel()->rowsWithIds({1}); // the other list's index knows nothing of this one
    } else if (change == QLatin1String("the list is cleared and refilled")) {
        list.clear();
        list.addTopLevelItems(rows(5, 15));
    } else if (change == QLatin1String("thousands of rows, most leave")) {
        list.addTopLevelItems(rows(1001, 4000));
        QVector<int> most;
        for (int id = 1001; id <= 4000; ++id) {
            if (id % 3 != 0)
                most << id;
        }
        QCOMPARE(ListRows::removeWhere(&list, AdListModel::kIdRole, most), 2000);
        for (qint64 id = 1001; id <= 4000; ++id)
            everListed << id;
    } else if (change == QLatin1String("rows join one by one while the index grows")) {
        // The index grows into a larger block a part at a time: rows are found, and leave,
        // whichever block holds them.
        list.addTopLevelItems(rows(1001, 9000));
        QVector<qint64> ids;
        for (int id = 1001; id <= 9000; ++id)
            ids << id;
        for (int id = 9001; id <= 9300; ++id) {
            list.addTopLevelItem(row(QString::number(id)));
            ids << id;
            if (id % 7 == 0)
                QCOMPARE(ListRows::removeWhere(&list, AdListModel::kIdRole, QVector<int>{id - 8000, id - 4000, id - 1}),
                         3);
            QVector<qint64> all = ids;
            for (qint64 low = -3; low <= 40; ++low)
                all << low;
            QCOMPARE(model->rowsWithIds(all).size(), list.topLevelItemCount() - 1); // but "x7"
        }
        for (const qint64 id : qAsConst(ids))
            everListed << id;
    }

}

void TestAdList::rowsAreFoundByIdAfterEveryChange_data()
{
    QTest::addColumn<QString>("change");
    for (const char *change : {"nothing", "rows join on top", "rows join in the middle", "rows join at the end",
                               "rows join at one place until no key fits", "a row is taken", "a row is deleted",
                               "a run leaves", "scattered rows leave", "rows leave by texts", "a row takes a new id",
                               "a row's id becomes a text", "rows take values read anew", "the list is swapped",
                               "the list is sorted", "a row moves to another list", "the list is cleared and refilled",
                               "thousands of rows, most leave", "rows join one by one while the index grows"})
        QTest::newRow(change) << QString::fromLatin1(change);
}

void TestAdList::rowsAreFoundByIdAfterEveryChange()
{
    QFETCH(QString, change);
    ItemListWidget list;
    QAbstractItemModelTester tester(list.model());
    AdListModel *model = list.adModel();
    ItemListWidget other;
    QSet<qint64> everListed;
    makeListChange(change, list, other, everListed);
    if (QTest::currentTestFailed())
        return;

    QHash<qint64, QVector<int>> expected;
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        QCOMPARE(list.indexOfTopLevelItem(list.topLevelItem(i)), i);
        qint64 id = 0;
        if (list.topLevelItem(i)->wholeNumber(AdListModel::kIdRole, &id)) {
            expected[id] << i;
            everListed << id;
        }
    }
    for (const qint64 id : qAsConst(everListed))
        QCOMPARE(model->rowsWithIds({id}), expected.value(id));
    // All at once, as a removal asks.
    QVector<qint64> all(everListed.cbegin(), everListed.cend());
    QVector<int> allRows;
    for (const QVector<int> &at : qAsConst(expected))
        allRows += at;
    std::sort(allRows.begin(), allRows.end());
    QCOMPARE(model->rowsWithIds(all), allRows);
    for (int i = 0; i < other.topLevelItemCount(); ++i)
        QCOMPARE(other.indexOfTopLevelItem(other.topLevelItem(i)), i);
}

void TestAdList::viewShowsEveryRowAfterEveryChange_data()
{
    rowsAreFoundByIdAfterEveryChange_data();
}

// The list lays its rows out itself; after each change it places, finds and scrolls to every
// row as the stock tree view on the same rows does.
void TestAdList::viewShowsEveryRowAfterEveryChange()
{
    QFETCH(QString, change);
    ItemListWidget list;
    QTreeView stock;
    stock.setModel(list.model());
    stock.setVerticalScrollBarPolicy(list.verticalScrollBarPolicy());
    for (QTreeView *view : {static_cast<QTreeView *>(&list), &stock}) {
        view->setUniformRowHeights(true);
        view->setRootIsDecorated(false);
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view->resize(300, 200);
        view->show();
    }
    // Laid out after every step, as a list shown during a load or a pass is.
    const auto layOut = [&list] { list.doItemsLayout(); };
    QAbstractItemModel *model = list.model();
    connect(model, &QAbstractItemModel::rowsInserted, &list, layOut);
    connect(model, &QAbstractItemModel::rowsRemoved, &list, layOut);
    connect(model, &QAbstractItemModel::layoutChanged, &list, layOut);
    connect(model, &QAbstractItemModel::modelReset, &list, layOut);
    ItemListWidget other;
    QSet<qint64> everListed;
    makeListChange(change, list, other, everListed);
    if (QTest::currentTestFailed())
        return;
    // The scroll bars settle a turn after the layout.
    for (int turn = 0; turn < 2; ++turn)
        QCoreApplication::processEvents();

    const int count = list.topLevelItemCount();
    QVERIFY(count > 0);
    QCOMPARE(list.verticalScrollBar()->maximum(), stock.verticalScrollBar()->maximum());
    for (int row = 0; row < count; ++row) {
        const QModelIndex index = list.model()->index(row, 0);
        const QRect place = list.visualRect(index);
        QCOMPARE(place, stock.visualRect(index));
        QCOMPARE(list.indexAt(place.center()), index);
    }
    QCOMPARE(list.indexAt(QPoint(5, list.visualRect(list.model()->index(count - 1, 0)).bottom() + 3)), QModelIndex());
    for (QTreeView *view : {static_cast<QTreeView *>(&list), &stock}) {
        view->setFocus();
        view->setCurrentIndex(view->model()->index(0, 0));
        QTest::keyClick(view, Qt::Key_End);
        QCOMPARE(view->currentIndex().row(), count - 1);
        QCOMPARE(view->indexBelow(view->currentIndex()), QModelIndex());
    }
    list.scrollToItem(list.topLevelItem(count - 1), QAbstractItemView::PositionAtBottom);
    QCOMPARE(list.indexAt(QPoint(5, list.viewport()->height() - 2)).row(), count - 1);
}

namespace {
// Notes the rows it paints.
class PaintLog : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        rows.insert(index.row());
        QStyledItemDelegate::paint(painter, option, index);
    }
    mutable QSet<int> rows;
};
} // namespace

void TestAdList::joinedRowsArePaintedWhereSeen_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<bool>("firstLeaves");
    QTest::addColumn<bool>("painted");
    // The view shows about ten rows.
    QTest::newRow("rows join in view") << 2 << false << true;
    QTest::newRow("rows join below the view") << 50 << false << false;
    QTest::newRow("the first row leaves, rows join below") << 50 << true << true;
}

// Rows joining where the view shows them are painted; rows joining only below it paint nothing
// (a list read in pieces is not painted once a piece) and show once scrolled to.
void TestAdList::joinedRowsArePaintedWhereSeen()
{
    QFETCH(int, before);
    QFETCH(bool, firstLeaves);
    QFETCH(bool, painted);
    const auto rows = [](int from, int to) {
        QList<AdListItem *> made;
        for (int id = from; id <= to; ++id) {
            auto *item = new AdListItem;
            item->setData(0, Qt::DisplayRole, QStringLiteral("Anzeige %1").arg(id));
            item->setData(0, AdListModel::kIdRole, QString::number(id));
            made << item;
        }
        return made;
    };
    ItemListWidget list;
    list.setUniformRowHeights(true);
    list.setRootIsDecorated(false);
    auto *log = new PaintLog(&list);
    list.setItemDelegate(log);
    list.addTopLevelItems(rows(1, before));
    list.resize(300, 10 * list.sizeHintForRow(0) + list.header()->sizeHint().height() + 4);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QTest::qWait(50);
    QVERIFY(log->rows.contains(0));
    const int shownBefore = list.verticalScrollBar()->maximum();
    log->rows.clear();

    if (firstLeaves)
        delete list.takeTopLevelItem(0);
    list.addTopLevelItems(rows(before + 1, before + 3));
    QTest::qWait(50);
    const int count = list.topLevelItemCount();
    QSet<int> seen;
    for (int row = 0; row < count; ++row) {
        if (list.visualRect(list.model()->index(row, 0)).intersects(list.viewport()->rect()))
            seen << row;
    }
    if (painted)
        QVERIFY2(seen.subtract(log->rows).isEmpty(), "a row shown was not painted");
    else
        QVERIFY(log->rows.isEmpty());
    QVERIFY(list.verticalScrollBar()->maximum() >= shownBefore);

    if (list.verticalScrollBar()->maximum() == 0)
        return; // every row in view: nothing to scroll to
    log->rows.clear();
    list.scrollToBottom();
    QTest::qWait(50);
    QVERIFY(log->rows.contains(count - 1));
    QVERIFY(list.visualRect(list.model()->index(count - 1, 0)).intersects(list.viewport()->rect()));
}

void TestAdList::ownLayoutOnlyUnderTheQtItWasBuiltWith_data()
{
    QTest::addColumn<QByteArray>("running");
    QTest::addColumn<bool>("own");
    const QByteArray built = QT_VERSION_STR;
    QTest::newRow("the same") << built << true;
    QTest::newRow("a later patch release") << QByteArray(built + "1") << false;
    QTest::newRow("the release before") << QByteArray("5.14.2") << false;
    QTest::newRow("a shorter name") << built.left(built.lastIndexOf('.')) << false;
    QTest::newRow("none") << QByteArray() << false;
}

// The own layout writes the tree view's private entries at the places of the Qt it was built
// with; under any other Qt the stock layout runs, and the list still shows every row.
void TestAdList::ownLayoutOnlyUnderTheQtItWasBuiltWith()
{
    QFETCH(QByteArray, running);
    QFETCH(bool, own);
    QCOMPARE(ItemListWidget::ownLayoutFits(running.isNull() ? nullptr : running.constData()), own);

    ItemListWidget::setRunningQtVersion(running.isNull() ? "" : running.constData());
    const auto restore = qScopeGuard([] { ItemListWidget::setRunningQtVersion(nullptr); });
    ItemListWidget list;
    list.setUniformRowHeights(true);
    list.setRootIsDecorated(false);
    list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list.resize(300, 200);
    list.show();
    QList<AdListItem *> rows;
    for (int i = 0; i < 2000; ++i) {
        auto *item = new AdListItem;
        item->setText(0, QString::number(i));
        rows << item;
    }
    list.addTopLevelItems(rows);
    list.doItemsLayout();
    for (int turn = 0; turn < 2; ++turn)
        QCoreApplication::processEvents();
    list.scrollToItem(list.topLevelItem(1999), QAbstractItemView::PositionAtBottom);
    QCOMPARE(list.indexAt(QPoint(5, list.viewport()->height() - 2)).row(), 1999);
}

// The rows of a list read anew replace the listed ones in one reset: an ad listed before keeps
// its row object with the new values (a caller holding it still holds the ad), a second row of
// an ad goes, and the selection and current row stay with their ads.
void TestAdList::listTakesRowsReadAnew()
{
    ItemListWidget list;
    QAbstractItemModelTester tester(list.model());
    list.setSelectionMode(QAbstractItemView::ExtendedSelection);
    const auto row = [](const QString &id, const QString &title) {
        auto *item = new AdListItem;
        item->setData(0, Qt::UserRole + 13, id);
        item->setText(0, title);
        return item;
    };
    const auto listed = [&list] {
        QStringList all;
        for (int i = 0; i < list.topLevelItemCount(); ++i)
            all << list.topLevelItem(i)->data(0, Qt::UserRole + 13).toString() + QLatin1Char(':')
                       + list.topLevelItem(i)->text(0);
        return all.join(QLatin1Char(','));
    };
    for (const char *id : {"1", "2", "3", "2", "4"})
        list.addTopLevelItem(row(QLatin1String(id), QStringLiteral("alt")));
    AdListItem *three = list.topLevelItem(2);
    AdListItem *four = list.topLevelItem(4);
    three->setSelected(true);
    four->setSelected(true);
    list.setCurrentItem(four, 0, QItemSelectionModel::NoUpdate);
    QSignalSpy reset(list.model(), &QAbstractItemModel::modelReset);

    ListRows::replaceAll(&list, Qt::UserRole + 13,
                         {row(QStringLiteral("5"), QStringLiteral("neu")), row(QStringLiteral("4"), QStringLiteral("neu")),
                          row(QStringLiteral("2"), QStringLiteral("neu")), row(QStringLiteral("3"), QStringLiteral("neu"))});
    QCOMPARE(listed(), QStringLiteral("5:neu,4:neu,2:neu,3:neu"));
    QCOMPARE(reset.count(), 1);
    QCOMPARE(list.topLevelItem(1), four);
    QCOMPARE(list.topLevelItem(3), three);
    QCOMPARE(list.selectedItems().size(), 2);
    QVERIFY(three->isSelected() && four->isSelected());
    QCOMPARE(list.currentItem(), four);
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        QCOMPARE(list.indexOfTopLevelItem(list.topLevelItem(i)), i);
}

// A row tells its list of a change; the list keeps every row's number through inserts,
// takes and deletes, and the rows' own selection calls reach the view.
void TestAdList::rowsTellTheirList()
{
    ItemListWidget list;
    QAbstractItemModelTester tester(list.model());
    list.setSelectionMode(QAbstractItemView::ExtendedSelection);
    list.setHeaderLabels({QStringLiteral("a"), QStringLiteral("b")});
    list.setHeaderLabels({QStringLiteral("c")}); // as in a tree widget, fewer labels keep the columns
    QCOMPARE(list.columnCount(), 2);
    QCOMPARE(list.headerText(0), QStringLiteral("c"));
    QCOMPARE(list.headerText(1), QStringLiteral("b"));
    const auto row = [](int id) {
        auto *item = new AdListItem;
        item->setData(0, Qt::UserRole + 13, QString::number(id));
        return item;
    };
    const auto ids = [&list] {
        QStringList all;
        for (int i = 0; i < list.topLevelItemCount(); ++i) {
            all << list.topLevelItem(i)->data(0, Qt::UserRole + 13).toString();
            if (list.indexOfTopLevelItem(list.topLevelItem(i)) != i)
                all << QStringLiteral("(row number wrong)");
        }
        return all.join(QLatin1Char(','));
    };
    list.addTopLevelItems({row(1), row(2), row(3)});
    list.insertTopLevelItems(1, {row(4), row(5)});
    QCOMPARE(ids(), QStringLiteral("1,4,5,2,3"));
    AdListItem *five = list.topLevelItem(2);

    QSignalSpy changed(list.model(), &QAbstractItemModel::dataChanged);
    five->setText(1, QStringLiteral("x"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 2);
    QCOMPARE(list.model()->index(2, 1).data().toString(), QStringLiteral("x"));
    QCOMPARE(list.itemFromIndex(list.model()->index(2, 1)), five);

    const std::unique_ptr<AdListItem> taken(list.takeTopLevelItem(1));
    QCOMPARE(list.indexOfTopLevelItem(taken.get()), -1);
    taken->setText(0, QStringLiteral("nicht gelistet"));
    QCOMPARE(changed.count(), 1);
    delete list.topLevelItem(0); // a deleted row leaves its list
    QCOMPARE(ids(), QStringLiteral("5,2,3"));
    // A row added to a second list leaves the first.
    ItemListWidget other;
    other.addTopLevelItem(list.topLevelItem(1));
    QCOMPARE(ids(), QStringLiteral("5,3"));
    QCOMPARE(other.topLevelItemCount(), 1);

    list.topLevelItem(1)->setSelected(true);
    five->setSelected(true);
    QVERIFY(five->isSelected());
    QCOMPARE(list.selectedItems().size(), 2);
    five->setSelected(false);
    QCOMPARE(list.selectedItems(), QList<AdListItem *>{list.topLevelItem(1)});
    list.setCurrentItem(five);
    QCOMPARE(list.currentItem(), five);
    QCOMPARE(list.selectedItems(), QList<AdListItem *>{five});

    // Many rows selected at once, in any order, in one change: whole rows, nothing else.
    list.addTopLevelItems({row(6), row(7), row(8), row(9)});
    QCOMPARE(ids(), QStringLiteral("5,3,6,7,8,9"));
    list.clearSelection();
    QSignalSpy selection(&list, &ItemListWidget::itemSelectionChanged);
    list.selectItems({list.topLevelItem(5), list.topLevelItem(2), taken.get(), list.topLevelItem(3)});
    QCOMPARE(selection.count(), 1);
    QStringList chosen;
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        if (list.selectionModel()->isRowSelected(i, QModelIndex()))
            chosen << list.topLevelItem(i)->data(0, Qt::UserRole + 13).toString();
    }
    QCOMPARE(chosen.join(QLatin1Char(',')), QStringLiteral("6,7,9"));
    QCOMPARE(list.selectedItems().size(), 3);
    list.clear();
    QCOMPARE(list.topLevelItemCount(), 0);
    QVERIFY(list.selectedItems().isEmpty());
}

void TestAdList::platformRowsAndLabels()
{
    Dbfunc db(m_dir->dataPath());
    const QMap<QString, QString> names{{QStringLiteral("1"), QStringLiteral("Anna")},
                                       {QStringLiteral("3"), QStringLiteral("Cora")}};
    const AdListFiller filler(&db, QStringLiteral("1"), names, -9, -100);
    const auto platformRow = [](int id, const QString &type, int active, const QString &listing) {
        return QMap<QString, QVariant>{{QStringLiteral("id"), id},
                                       {QStringLiteral("ip_platformtype"), type},
                                       {QStringLiteral("ip_active"), active},
                                       {QStringLiteral("ip_state"), QStringLiteral("ACTIVE")},
                                       {QStringLiteral("ip_itemid"), listing},
                                       {QStringLiteral("ip_viewcount"), 17},
                                       {QStringLiteral("ip_account"), 3}};
    };
    QList<QMap<QString, QVariant>> rows{platformRow(1, QStringLiteral("shpock"), 1, QStringLiteral("123456")),
                                        platformRow(1, QStringLiteral("willhaben.at"), 1, QStringLiteral("9")),
                                        platformRow(2, QStringLiteral("shpock"), 1, QStringLiteral("x"))};
    AdListItem item;
    filler.UpdateListItem(&item, rows.first());
    filler.UpdateItemWithOtherData(&item, rows, 0);
    QCOMPARE(item.data(0, Qt::UserRole + 150).toString(),
             QStringLiteral("|sh=#45b862=ACTIVE=123456=17|w=#00a4e8=ACTIVE=9=17"));
    QCOMPARE(item.data(0, Qt::UserRole + 46).toString(), QStringLiteral("sh: Cora, w: Cora"));
    QCOMPARE(item.data(0, Qt::UserRole + 51).toInt(), 2);

    // A refresh replaces the Shpock badge; an inactive Shpock row drops it.
    rows = {platformRow(1, QStringLiteral("shpock"), 0, QStringLiteral("123456"))};
    filler.UpdateListItem(&item, rows.first());
    filler.UpdateItemWithOtherData(&item, rows, 0);
    QCOMPARE(item.data(0, Qt::UserRole + 150).toString(), QStringLiteral("|w=#00a4e8=ACTIVE=9=17"));
    QCOMPARE(item.data(0, Qt::UserRole + 51).toInt(), 0);
}

void TestAdList::oneRowPerAdAndPriceTotal()
{
    Dbfunc db(m_dir->dataPath());
    AdListFixture::fill(db);
    QVERIFY2(db.setOption(QStringLiteral("AllFoldersActive"), QStringLiteral("1")), qPrintable(db.lastError));
    AdListQuery query(&db);
    const AdListStatement statement = query.build(AdListState()).value();
    const auto rows = db.select(statement.sql, statement.values).value();
    QCOMPARE(rows.size(), 5); // ad 1 comes with two platform rows
    const AdListFiller filler(&db, QStringLiteral("0"), {}, -9, -100);
    int total = -1;
    const QList<AdListItem *> items = filler.makeRows(rows, false, total);
    QCOMPARE(items.size(), 4);
    QCOMPARE(total, 100 + 40 + 40 + 100);
    QCOMPARE(items.first()->data(0, Qt::UserRole + 150).toString(), QStringLiteral("|sh=#45b862=ACTIVE=55=0"));

    // Maps of another make among the rows are read by their keys: one rebuilt with keys of its
    // own reads as before; one of the same size with a key renamed lacks that column.
    auto mixed = rows;
    DbRow rebuilt;
    for (auto it = rows.at(3).cbegin(); it != rows.at(3).cend(); ++it)
        rebuilt.insert(QString(it.key().constData(), it.key().size()), it.value());
    mixed[3] = rebuilt;
    mixed[4].insert(QStringLiteral("title_other"), mixed[4].take(QStringLiteral("title")));
    QCOMPARE(mixed.at(4).size(), rows.at(4).size());
    int mixedTotal = -1;
    const QList<AdListItem *> mixedItems = filler.makeRows(mixed, false, mixedTotal);
    QCOMPARE(mixedItems.size(), 4);
    QCOMPARE(mixedTotal, total);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(mixedItems.at(i)->data(0, Qt::UserRole + 13), items.at(i)->data(0, Qt::UserRole + 13));
        QCOMPARE(mixedItems.at(i)->text(0).isEmpty(), i == 3);
        if (i < 3)
            QCOMPARE(mixedItems.at(i)->text(0), items.at(i)->text(0));
    }
    qDeleteAll(mixedItems);
    qDeleteAll(items);
}

void TestAdList::dragPayload()
{
    ItemListWidget list(nullptr);
    list.setSelectionMode(QAbstractItemView::ExtendedSelection);
    const auto add = [&list](const QString &id, const QString &folder, int group, int shown) {
        auto *item = new AdListItem;
        list.addTopLevelItem(item);
        item->setData(0, Qt::UserRole + 13, id);
        item->setData(0, Qt::UserRole + 9, folder);
        item->setData(0, Qt::UserRole + 21, group);
        item->setData(0, Qt::UserRole + 22, shown);
        return item;
    };
    QVERIFY(!std::unique_ptr<QMimeData>(list.dragPayload()));
    AdListItem *first = add(QStringLiteral("12"), QStringLiteral("-9"), -100, -9);
    add(QStringLiteral("7"), QStringLiteral("-9"), -100, -9);
    AdListItem *third = add(QStringLiteral("40"), QStringLiteral("-9"), -100, -9);
    list.setCurrentItem(first);
    third->setSelected(true);
    std::unique_ptr<QMimeData> mime(list.dragPayload());
    QVERIFY(mime);
    QCOMPARE(mime->formats(), QStringList{QStringLiteral("application/x-itemlist")});
    QCOMPARE(QString::fromUtf8(mime->data(QStringLiteral("application/x-itemlist"))), QStringLiteral("12|-9,40|-9"));

    for (const auto &refused : {QPair<int, int>(-5, -998), QPair<int, int>(-1, -5), QPair<int, int>(-100, -2),
                                QPair<int, int>(-100, -3)}) {
        first->setData(0, Qt::UserRole + 21, refused.first);
        first->setData(0, Qt::UserRole + 22, refused.second);
        QVERIFY(!std::unique_ptr<QMimeData>(list.dragPayload()));
    }
}

void TestAdList::sortCaption()
{
    ItemListWidget list(nullptr);
    list.setMenuSortText(QStringLiteral("Sortiert nach Endzeit aufsteigend"));
    QCOMPARE(list.headerText(0), QString::fromUtf8("Sortiert nach Endzeit aufsteigend ⌄"));
    list.setMenuSortText(QString());
    QCOMPARE(list.headerText(0), QString::fromUtf8(" ⌄"));
}

void TestAdList::folderNameDialog()
{
    {
        EditCategory dialog(nullptr, QString());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Kategorie bearbeiten"));
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("label_2"))->text(), QStringLiteral("Kategorienname:"));
        auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("CategoryName"));
        field->setText(QStringLiteral("  neu "));
        dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.GetFolderName(), QStringLiteral("  neu "));
    }
    EditCategory dialog(nullptr, QStringLiteral("Kunden"));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("label_2"))->text(), QStringLiteral("Kategorie umbenennen"));
    QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("CategoryName"))->selectedText(), QStringLiteral("Kunden"));
    dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

QTEST_MAIN(TestAdList)
#include "testadlist.moc"
