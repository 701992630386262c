// Measures a folder switch in the main window as the seller feels it (first screenful,
// whole list, longest block of the window) beside the sqlite3 command-line tool reading
// the same rows, every ad with a picture and its thumbnail, many rows leaving the list, a drop of many ads, the map path and
// building a large folder tree. Prints one line per figure, each beside its reference
// from the same run, and the peak memory.
// Run by hand: build/bench/benchadlist [ads] [folders]; on a screen of its own with
// QT_QPA_PLATFORM=xcb xvfb-run -a build/bench/benchadlist
// (ADVERDO_BENCH_LOAD_ONLY=N: only the folder switch's figures, N rounds;
// ADVERDO_BENCH_REMOVAL_ONLY=1: only the rows leaving the list and the drop)
#include "benchdata.h"
#include "benchoutput.h"
#include "benchlistload.h"
#include "app/appresources.h"
#include "app/mainwindow.h"
#include "common/dialogrunner.h"
#include "adlist/foldernode.h"
#include "adlist/adlistfiller.h"
#include "adlist/adlistquery.h"
#include "adlist/foldermodel.h"
#include "adlist/foldertreebuilder.h"
#include "adlist/itemlistdelegate.h"
#include "adlist/adlistitem.h"
#include "adlist/itemlistwidget.h"
#include "adlist/listrows.h"
#include "storage/backgroundunit.h"
#include "storage/dbfunc.h"

#include <QApplication>
#include <QDialog>
#include <QTreeView>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMimeData>
#include <QSet>
#include <QSqlQuery>
#include <QTimer>

#include <cstdio>
#include <vector>

using BenchOutput::compare;
using BenchOutput::quiet;
using BenchOutput::report;
using BenchOutput::reportPeakMemory;

namespace {

// Rounds of every repeated figure.
constexpr int kRounds = 9;

void fill(Dbfunc &db, int ads, int folders)
{
    BenchData::insertAds(db.database(), ads, 1);
    BenchData::addPictures(db, ads);
    QSqlDatabase &sql = db.database();
    sql.transaction();
    QSqlQuery query(sql);
    BenchData::addMarketplaceRows(query, ads);
    BenchData::addFolders(query, folders);
    sql.commit();
}

// The same statement run directly: the reference of every list figure.
qint64 directQuery(Dbfunc &db, const AdListStatement &statement, int *rows)
{
    QElapsedTimer timer;
    timer.start();
    QSqlQuery direct(db.database());
    direct.setForwardOnly(true);
    direct.prepare(statement.sql);
    for (const QVariant &value : statement.values)
        direct.addBindValue(value);
    direct.exec();
    int count = 0;
    while (direct.next())
        ++count;
    if (rows)
        *rows = count;
    return timer.elapsed();
}

// What the main window does on a folder click: the list query read by column index into rows.
qint64 showFolder(Dbfunc &db, ItemListWidget &list)
{
    QElapsedTimer timer;
    timer.start();
    const AdListStatement statement = AdListQuery(&db).build(AdListState()).value();
    QSqlQuery rows(db.database());
    rows.setForwardOnly(true);
    BenchData::stands(db.selectQuery(rows, statement.sql, statement.values), db);
    const AdListFiller filler(&db, QStringLiteral("1"), {}, -9, -100);
    int total = 0;
    list.addTopLevelItems(filler.makeRows(rows, false, total));
    return timer.elapsed();
}

// A click on a folder of the window's tree, as the user makes it.
void clickFolder(MainWindow &window, int id)
{
    FolderModel *model = window.folderModel();
    const QModelIndex index = model->indexOfNode(model->findFolderWithId(id));
    window.findChild<QTreeView *>(QStringLiteral("treeView"))->setCurrentIndex(index);
    window.on_treeView_clicked(index);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qInstallMessageHandler(quiet);
    initAppResources();
    const int ads = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    const int folders = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 5000;
    const int leaving = qMin(20000, ads / 5);
    const int loadOnly = qEnvironmentVariableIntValue("ADVERDO_BENCH_LOAD_ONLY");
    BenchDataDir dir;
    QString file;
    {
        Dbfunc filled{QString()};
        BenchData::stands(filled.setOption(QStringLiteral("acceptpriv"), QStringLiteral("1")), filled);
        fill(filled, ads, folders);
        file = filled.getCurrentDataDir() + Dbfunc::getDatabaseName();
    }
    Dbfunc::Close();
    // Without accounts the window offers the settings; nobody answers here.
    DialogRunner::setHandler([](QDialog *) { return int(QDialog::Rejected); });

    // "Aktiv" as the window shows it after a click: compact view, no filter.
    AdListStatement shown;
    const bool removalOnly = qEnvironmentVariableIntValue("ADVERDO_BENCH_REMOVAL_ONLY") > 0;
    if (!removalOnly) {
        MainWindow window;
        window.resize(1200, 800);
        window.show();
        if (window.listLoading()) {
            QEventLoop started;
            QObject::connect(&window, &MainWindow::listLoaded, &started, &QEventLoop::quit);
            started.exec();
        }
        shown = AdListQuery(window.database()).build(AdListState()).value();
        BenchListLoad::sqliteTool(file, shown); // warms the page cache for both sides
        std::printf("ads: %d, folders: %d\n", ads, folders);
        std::vector<double> firstScreens;
        std::vector<double> longestBlocks;
        std::vector<double> awayBlocks;
        int rows = 0;
        const double loadBefore = BenchOutput::loadAverage();
        BenchOutput::alternate(
            "folder switch to \"Aktiv\", whole list",
            [&] {
                // Away from the full list (after the first round): its rows leave while the next folder loads.
                const BenchListLoad::Figures away = BenchListLoad::watch(window, [&] { clickFolder(window, -7); });
                if (rows > 0)
                    awayBlocks.push_back(double(away.longestBlockMs));
                const BenchListLoad::Figures figures = BenchListLoad::watch(window, [&] { clickFolder(window, -9); });
                firstScreens.push_back(double(figures.firstScreenMs));
                longestBlocks.push_back(double(figures.longestBlockMs));
                rows = figures.rows;
                return double(figures.wholeMs);
            },
            "sqlite3 tool, same statement and rows", [&] { return double(BenchListLoad::sqliteTool(file, shown)); },
            loadOnly > 0 ? loadOnly : kRounds);
        const BenchOutput::Figures first = BenchOutput::figuresOf(firstScreens);
        const BenchOutput::Figures blocks = BenchOutput::figuresOf(longestBlocks);
        std::printf("  rows listed: %d; first screenful: min %.0f ms, median %.0f ms; longest block of the window: "
                    "min %.0f ms, median %.0f ms\n",
                    rows, first.min, first.median, blocks.min, blocks.median);
        const BenchOutput::Figures away = BenchOutput::figuresOf(awayBlocks);
        std::printf("switch from the full list to an empty folder, longest block of the window (%d rounds): min %.0f ms, "
                    "median %.0f ms | load %.2f -> %.2f\n",
                    int(awayBlocks.size()), away.min, away.median, loadBefore, BenchOutput::loadAverage());
        std::fflush(stdout);
        QEventLoop loaded;
        QObject::connect(&window, &MainWindow::listLoaded, &loaded, &QEventLoop::quit);
        if (window.listLoading())
            loaded.exec();
        reportPeakMemory("with the full list shown in the window");
    }
    if (loadOnly > 0)
        return 0;
    Dbfunc::Close();

    Dbfunc db{QString()};
    const AdListStatement statement = AdListQuery(&db).build(AdListState()).value();
    // As the window's compact view: its painter, rows of one height.
    ItemListWidget list(nullptr);
    list.setItemDelegate(new ItemListDelegate(&list));
    list.setUniformRowHeights(true);
    list.setHeaderLabels({QStringLiteral("Anzeigen")});
    list.resize(800, 600);
    showFolder(db, list);

    // Rows leaving the shown list at once, scattered over it: each round other ones. The removal
    // itself, and the longest block of the window with what the view does after it (painting included).
    list.show();
    list.setCurrentItem(list.topLevelItem(0));
    QCoreApplication::processEvents();
    {
        const double loadBefore = BenchOutput::loadAverage();
        std::vector<double> removals;
        std::vector<double> removalBlocks;
        const int listedBefore = list.topLevelItemCount();
        // Each round other rows, spread over the whole list; once every id left, all are listed again.
        const int step = qMax(1, ads / qMax(1, leaving));
        for (int round = 0; round < kRounds; ++round) {
            if (round > 0 && round % step == 0) {
                list.clear();
                showFolder(db, list);
                list.setCurrentItem(list.topLevelItem(0));
                QCoreApplication::processEvents();
            }
            QSet<QString> gone;
            for (int id = 1 + round % step; id <= ads && gone.size() < leaving; id += step)
                gone.insert(QString::number(id));
            BenchOutput::LoopWatch watch;
            QElapsedTimer timer;
            timer.start();
            ListRows::removeWhere(&list, Qt::UserRole + 13, gone);
            removals.push_back(double(timer.elapsed()));
            QEventLoop after;
            QTimer::singleShot(300, &after, &QEventLoop::quit);
            after.exec();
            removalBlocks.push_back(double(watch.longestBlockMs()));
        }
        const BenchOutput::Figures removal = BenchOutput::figuresOf(removals);
        const BenchOutput::Figures blocks = BenchOutput::figuresOf(removalBlocks);
        std::printf("%d rows leaving the list at once (%d rounds, %d rows listed before, %d after): min %.0f ms, median "
                    "%.0f ms; longest block of the window with the view's work after it: min %.0f ms, median %.0f ms "
                    "| load %.2f -> %.2f\n",
                    leaving, kRounds, listedBefore, list.topLevelItemCount(), removal.min, removal.median, blocks.min,
                    blocks.median, loadBefore, BenchOutput::loadAverage());
        std::fflush(stdout);
    }
    list.hide();
    QElapsedTimer timer;

    // A drop of many ads onto a user folder of "Aktiv" with the list shown and painted
    // as the window's compact view does: the database change, the counters, the rows
    // leaving the list, and what the view and the list do after it.
    list.clear();
    list.show();
    showFolder(db, list);
    QCoreApplication::processEvents();
    {
        FolderTreeBuilder builder(&db);
        FolderModel model(builder.folderText(), &db, &list, nullptr, nullptr);
        const QModelIndex target = model.indexOfNode(model.findFolderWithId(2));
        const double loadBefore = BenchOutput::loadAverage();
        std::vector<double> drops;
        std::vector<double> dropBlocks;
        const int listedBefore = list.topLevelItemCount();
        // Each round other ads, spread over the whole list.
        const int step = qMax(1, ads / qMax(1, leaving));
        int dropped = 0;
        bool allDone = true;
        for (int round = 0; round < kRounds; ++round) {
            QStringList entries;
            for (int id = 1 + round % step; id <= ads && entries.size() < leaving; id += step)
                entries << QStringLiteral("%1|-9").arg(id);
            if (round > 0 && round % step == 0) {
                // Every id was dropped once: back into "Aktiv" and listed again.
                BenchData::stands(db.executeSQL(QStringLiteral("UPDATE items SET folderactive=0")), db);
                list.clear();
                showFolder(db, list);
                QCoreApplication::processEvents();
            }
            QMimeData mime;
            mime.setData(ItemListWidget::mimeType(), entries.join(QLatin1Char(',')).toUtf8());
            bool ok = false;
            QEventLoop loop;
            QObject::connect(&model, &FolderModel::adsDropped, &loop, [&](bool done) {
                ok = done;
                loop.quit();
            });
            BenchOutput::LoopWatch watch;
            timer.restart();
            if (model.dropMimeData(&mime, Qt::MoveAction, -1, -1, target) && model.backgroundWork()->isRunning())
                loop.exec();
            drops.push_back(double(timer.elapsed()));
            // Work left queued by the drop's end (layout, paint, deferred deletes) still blocks the window.
            QEventLoop after;
            QTimer::singleShot(500, &after, &QEventLoop::quit);
            after.exec();
            dropBlocks.push_back(double(watch.longestBlockMs()));
            allDone = allDone && ok;
            dropped = entries.size();
        }
        const BenchOutput::Figures drop = BenchOutput::figuresOf(drops);
        const BenchOutput::Figures blocks = BenchOutput::figuresOf(dropBlocks);
        std::printf("drop of %d ads onto a user folder of \"Aktiv\" (database, counters, rows; %d rounds, %d rows "
                    "listed before, %d after): min %.0f ms, median %.0f ms; longest block of the window (half a "
                    "second after its end included): min %.0f ms, median %.0f ms | load %.2f -> %.2f; %s\n",
                    dropped, kRounds, listedBefore, list.topLevelItemCount(), drop.min, drop.median, blocks.min,
                    blocks.median, loadBefore, BenchOutput::loadAverage(), allDone ? "done" : "FAILED");
        std::fflush(stdout);
        BenchData::stands(db.executeSQL(QStringLiteral("UPDATE items SET folderactive=0")), db);
    }
    if (removalOnly)
        return 0;

    // The map path: one map per row from the database object, then the rows. The
    // first pass takes most of its memory fresh from the system (the maps are the
    // peak of this program); the second reuses what the first freed, which shows
    // how much of the first is the system handing out pages.
    const char *const mapPasses[] = {"show folder, map path (a map per row, then the rows)",
                                     "  the same again on reused memory"};
    for (const char *pass : mapPasses) {
        list.clear();
        const long faults = BenchOutput::minorFaults();
        timer.restart();
        const AdListStatement again = AdListQuery(&db).build(AdListState()).value();
        qint64 mapsMs = 0;
        {
            const auto rows = db.select(again.sql, again.values).value();
            mapsMs = timer.elapsed();
            const AdListFiller filler(&db, QStringLiteral("1"), {}, -9, -100);
            int total = 0;
            list.addTopLevelItems(filler.makeRows(rows, false, total));
        }
        const qint64 mapPathMs = timer.elapsed();
        const long pathFaults = BenchOutput::minorFaults() - faults;
        compare(pass, mapPathMs, "direct query", directQuery(db, statement, nullptr));
        report("    of it the row maps", mapsMs);
        std::printf("    pages touched for the first time: %ld\n", pathFaults);
    }
    list.clear();

    timer.restart();
    FolderTreeBuilder builder(&db);
    const QString text = builder.folderText();
    const qint64 textMs = timer.elapsed();
    FolderModel model(text, &db, nullptr, nullptr, nullptr);
    report("folder text", textMs);
    report("folder tree (text plus model)", timer.elapsed());
    QStringList ids;
    FolderModel::getAllMyKids(model.rootNode(), ids);
    std::printf("folders in tree: %d\n", int(ids.size()));
    reportPeakMemory("at the end (the map path included)");
    return 0;
}
