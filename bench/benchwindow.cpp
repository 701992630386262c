// Measures the real program from outside, as a seller meets it: build/adverdo started on a data
// folder of its own on the display this runs on, watched by a second X client (`xprobe.h`) that
// pings the window every 2 ms (the longest answer is the longest block of the window's event
// loop; at a start from the window's creation, so that what holds the window when it appears,
// its first paint among it, counts whole) and reads the status line from the screen every 2 ms
// until it shows the final count.
// Beside it, the sqlite3 command-line tool started with -readonly runs the list's own statement
// on the same file, output discarded. 9 alternating rounds; min and median and the load.
//   click: the program runs on ads in "Aktiv" (every tenth also on a marketplace) and 5,000
//          folders; each round clicks "Reserviert" (empty), then "Aktiv", from the click until
//          the status line shows the final count;
//   start: each round starts the program after a clean end, until the start folder's final count.
// Run by hand, on a screen of its own:
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/benchwindow [click|thumbs|start|all] [ads] [folders]
// ("click" 1,000,000 ads, "thumbs" 100,000 ads with thumbnails, "start" 100,000 ads with 5,000 folders;
// ADVERDO_BENCH_ROUNDS=N: N rounds; ADVERDO_BENCH_KEEP=folder: the data kept there for the next run.)
#include "benchdata.h"
#include "benchlistload.h"
#include "benchoutput.h"
#include "xprobe.h"
#include "adlist/adlistquery.h"
#include "adlist/foldermodel.h"
#include "app/appresources.h"
#include "app/mainwindow.h"
#include "storage/dbfunc.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <chrono>
#include <functional>
#include <memory>
#include <cstdio>
#include <thread>

#include <signal.h>

namespace {

// Rounds of each figure: 9, or ADVERDO_BENCH_ROUNDS.
int rounds()
{
    const int asked = qEnvironmentVariableIntValue("ADVERDO_BENCH_ROUNDS");
    return asked > 0 ? asked : 9;
}
// The program's rounds and the tool's, who goes first changing each round; stops at a failed round.
bool alternate(const std::function<bool()> &round, const std::function<void()> &tool)
{
    for (int i = 0; i < rounds(); ++i) {
        if (i % 2 == 1)
            tool();
        if (!round())
            return false;
        if (i % 2 == 0)
            tool();
    }
    return true;
}
// The status line counts as final once unchanged this long.
constexpr auto kSettled = std::chrono::milliseconds(3000);
const char *const kTitle = "Adverdo V2";

double msBetween(XProbe::Clock::time_point from, XProbe::Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The program's folders in `root`, as its own start finds them (not the test mode's).
QProcessEnvironment environmentFor(const QString &root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *sub : {"home", "config", "cache", "home/.local/share"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/home/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    return env;
}

// Where the calibrating window had what the probe needs, in window coordinates.
struct Layout
{
    int count = -1; // the ads of "Aktiv"
    QString file;
    QString sql; // the list's statement of "Aktiv", its values written in
    QSize window;
    QPoint active, away; // the rows of "Aktiv" and "Reserviert" in the folder tree
    QRect status;        // the status line's message
};

QPoint rowCentre(MainWindow &window, int folder)
{
    auto *tree = window.findChild<QTreeView *>(QStringLiteral("treeView"));
    FolderModel *model = window.folderModel();
    const QModelIndex index = model->indexOfNode(model->findFolderWithId(folder));
    tree->scrollTo(index);
    return tree->viewport()->mapTo(&window, tree->visualRect(index).center());
}

// The child's part: makes the data in the program's own data folder, opens the window once on
// this display as the program would, and prints where its rows and status line are, then ends
// the window cleanly (which keeps its size for the program's starts).
int fillChild(int argc, char **argv, int ads, int folders, bool pictures)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qInstallMessageHandler(BenchOutput::quiet);
    initAppResources();
    {
        Dbfunc db{QString()};
        BenchData::stands(db.setOption(QStringLiteral("acceptpriv"), QStringLiteral("1")), db);
        // No automatic rounds: a round re-files the ads no marketplace lists ("Aktiv" -> "Beendet")
        // a minute into a run, and the rounds after it would measure another list.
        BenchData::stands(db.setOption(QStringLiteral("auto_sync"), QStringLiteral("0")), db);
        BenchData::insertAds(db.database(), ads, 1);
        if (pictures)
            BenchData::addPictures(db, ads);
        QSqlDatabase &sql = db.database();
        sql.transaction();
        QSqlQuery query(sql);
        // An account: without one the window offers the settings over the list. Every tenth ad is
        // on its marketplace too, as in benchadlist.
        query.exec(QStringLiteral("INSERT INTO accounts (id, accountname, platform, active) VALUES (1, 'Konto', 'shpock', 1)"));
        BenchData::addMarketplaceRows(query, ads);
        BenchData::addFolders(query, folders);
        sql.commit();
    }
    Dbfunc::Close();
    int code = 1;
    {
        MainWindow window;
        window.setGeometry(0, 0, 1400, 900);
        window.show();
        QEventLoop loaded;
        QObject::connect(&window, &MainWindow::listLoaded, &loaded, &QEventLoop::quit);
        if (window.listLoading())
            loaded.exec();
        QEventLoop settle;
        QTimer::singleShot(500, &settle, &QEventLoop::quit);
        settle.exec();
        const QString file = window.database()->getCurrentDataDir() + Dbfunc::getDatabaseName();
        const AdListStatement statement = AdListQuery(window.database()).build(AdListState()).value();
        const QPoint active = rowCentre(window, -9);
        const QPoint away = rowCentre(window, -7);
        QStatusBar *bar = window.statusBar();
        const QRect status(bar->mapTo(&window, QPoint(0, 0)), QSize(qMin(bar->width(), 600), bar->height()));
        std::printf("0\n%s\n%s\n%d %d\n%d %d\n%d %d\n%d %d %d %d\n", qPrintable(file),
                    qPrintable(BenchListLoad::inlined(statement).simplified()), window.width(), window.height(),
                    active.x(), active.y(), away.x(), away.y(), status.x(), status.y(), status.width(), status.height());
        std::fflush(stdout);
        code = window.startAborted() ? 1 : 0;
        window.close();
    }
    std::_Exit(code);
}

bool makeData(const QString &root, int ads, int folders, bool pictures, Layout &layout)
{
    // A folder kept from an earlier run (ADVERDO_BENCH_KEEP) is taken up again as it was left.
    QFile kept(root + QStringLiteral("/layout.txt"));
    QByteArray printed;
    if (kept.open(QIODevice::ReadOnly)) {
        printed = kept.readAll();
        kept.close();
    }
    if (printed.isEmpty()) {
        QProcess child;
        child.setProcessEnvironment(environmentFor(root));
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--fill"), QString::number(ads), QString::number(folders),
                     pictures ? QStringLiteral("1") : QStringLiteral("0")});
        if (!child.waitForFinished(3600000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            return false;
        printed = child.readAllStandardOutput();
        if (kept.open(QIODevice::WriteOnly))
            kept.write(printed);
    }
    const QList<QByteArray> lines = printed.trimmed().split('\n');
    if (lines.size() < 7)
        return false;
    const auto pair = [&](int line) {
        const QList<QByteArray> f = lines.at(line).split(' ');
        return QPoint(f.value(0).toInt(), f.value(1).toInt());
    };
    layout.file = QString::fromLocal8Bit(lines.at(1));
    layout.sql = QString::fromUtf8(lines.at(2));
    layout.window = QSize(pair(3).x(), pair(3).y());
    layout.active = pair(4);
    layout.away = pair(5);
    const QList<QByteArray> s = lines.at(6).split(' ');
    layout.status = QRect(s.value(0).toInt(), s.value(1).toInt(), s.value(2).toInt(), s.value(3).toInt());
    // The rows of "Aktiv", as the tool reads them.
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), layout.file,
                                           QStringLiteral("SELECT count(*) FROM (%1)").arg(layout.sql)});
    tool.waitForFinished(600000);
    layout.count = tool.readAllStandardOutput().trimmed().toInt();
    return layout.count > 0;
}

// The data of a case: in a temporary folder, or kept below ADVERDO_BENCH_KEEP for the next run.
class DataFolder
{
public:
    explicit DataFolder(const QString &name)
    {
        const QString keep = qEnvironmentVariable("ADVERDO_BENCH_KEEP");
        if (keep.isEmpty()) {
            m_temporary = std::make_unique<QTemporaryDir>();
            m_path = m_temporary->path();
        } else {
            m_path = QDir(keep).absoluteFilePath(name);
            QDir().mkpath(m_path);
        }
    }
    QString path() const { return m_path; }

private:
    std::unique_ptr<QTemporaryDir> m_temporary;
    QString m_path;
};

QString programPath()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../adverdo"));
}

// The program started on `root`'s data; its window once it is up.
struct Program
{
    QProcess process;
    xcb_window_t window = 0;
    QPoint origin;
    QSize size;

    bool start(const QString &root, XProbe &probe, XProbe::Clock::time_point *startedAt = nullptr,
               XProbe::Clock::time_point *shownAt = nullptr)
    {
        process.setProcessEnvironment(environmentFor(root));
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        const XProbe::Clock::time_point started = XProbe::Clock::now();
        process.start(programPath(), QStringList());
        if (!process.waitForStarted(60000))
            return false;
        if (startedAt)
            *startedAt = started;
        const XProbe::Clock::time_point giveUp = started + std::chrono::seconds(300);
        if (shownAt) {
            // Watched from its creation: pinged before it appears, so the first paint and
            // whatever holds the window's thread when it appears count whole.
            probe.watchFor(int(process.processId()), kTitle);
            while (XProbe::Clock::now() < giveUp && process.state() == QProcess::Running
                   && (!probe.found() || probe.mappedAt() == XProbe::Clock::time_point()))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            window = probe.found();
            *shownAt = probe.mappedAt();
        }
        while (!window && XProbe::Clock::now() < giveUp && process.state() == QProcess::Running) {
            window = probe.findWindow(int(process.processId()), kTitle);
            if (!window)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        int w = 0, h = 0, x = 0, y = 0;
        if (!window || !probe.geometry(window, x, y, w, h))
            return false;
        origin = QPoint(x, y);
        size = QSize(w, h);
        return true;
    }
    // Ends the program the way a session's end does: the window closes and ends cleanly.
    void end()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process.processId()), SIGTERM);
        if (!process.waitForFinished(120000)) {
            std::fprintf(stderr, "the program did not end within two minutes of SIGTERM\n");
            process.kill();
            process.waitForFinished();
        }
    }
};

// Waits until the status line has not changed for kSettled (and, with `wanted`, shows it);
// the time its final pixels appeared, or none after `limit`.
bool waitSettled(XProbe &probe, XProbe::Clock::time_point since, std::chrono::seconds limit, uint64_t wanted,
                 XProbe::Change &final)
{
    const XProbe::Clock::time_point giveUp = XProbe::Clock::now() + limit;
    while (XProbe::Clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::vector<XProbe::Change> changes = probe.changes();
        if (changes.empty())
            continue;
        const XProbe::Change &last = changes.back();
        if (XProbe::Clock::now() - last.at < kSettled || (wanted && last.hash != wanted))
            continue;
        if (last.at < since) // nothing changed since: the change before `since` is no answer
            continue;
        final = last;
        return true;
    }
    return false;
}

// The program's workers write now and then; a read that met their lock ("database is locked")
// is run again, not counted.
qint64 runTool(const Layout &layout)
{
    qint64 ms = -1;
    for (int attempt = 0; attempt < 5 && ms < 0; ++attempt)
        ms = BenchListLoad::sqliteTool(layout.file, layout.sql);
    return ms;
}

void printFigures(const char *name, const std::vector<double> &own, const std::vector<double> &tool,
                  const std::vector<double> &blocks, double loadBefore)
{
    const BenchOutput::Figures o = BenchOutput::figuresOf(own);
    const BenchOutput::Figures t = BenchOutput::figuresOf(tool);
    const BenchOutput::Figures b = BenchOutput::figuresOf(blocks);
    const double most = blocks.empty() ? 0 : *std::max_element(blocks.begin(), blocks.end());
    std::printf("%s (%d rounds): min %.0f ms, median %.0f ms | sqlite3 -readonly, same statement: min %.0f ms, "
                "median %.0f ms | ratio min %.2f, median %.2f | longest block of the window (each round's longest): "
                "min %.0f ms, median %.0f ms, max %.0f ms | load %.2f -> %.2f\n",
                name, int(own.size()), o.min, o.median, t.min, t.median, t.min > 0 ? o.min / t.min : 0,
                t.median > 0 ? o.median / t.median : 0, b.min, b.median, most, loadBefore, BenchOutput::loadAverage());
    const auto each = [](const char *what, const std::vector<double> &values) {
        std::printf("  %s:", what);
        for (const double v : values)
            std::printf(" %.0f", v);
        std::printf("\n");
    };
    each("program, ms per round", own);
    each("sqlite3, ms per round", tool);
    each("longest block, ms per round", blocks);
    std::fflush(stdout);
}

// A folder click in the running program, 9 rounds beside the tool.
bool measureClick(const char *name, int ads, int folders, bool pictures)
{
    const DataFolder root(QStringLiteral("click-%1-%2-%3").arg(ads).arg(folders).arg(pictures ? 1 : 0));
    Layout layout;
    if (!makeData(root.path(), ads, folders, pictures, layout)) {
        std::fprintf(stderr, "%s: the data could not be made\n", name);
        return false;
    }
    XProbe probe;
    Program program;
    if (!probe.ok() || !program.start(root.path(), probe)) {
        std::fprintf(stderr, "%s: the program's window did not come up\n", name);
        return false;
    }
    if (program.size != layout.window)
        std::fprintf(stderr, "%s: the window is %dx%d, not %dx%d as when its rows were found\n", name,
                     program.size.width(), program.size.height(), layout.window.width(), layout.window.height());
    const QPoint status = program.origin + layout.status.topLeft();
    probe.start(program.window, status.x(), status.y(), layout.status.width(), layout.status.height());
    XProbe::Change atStart;
    if (!waitSettled(probe, XProbe::Clock::time_point(), std::chrono::seconds(600), 0, atStart)) {
        std::fprintf(stderr, "%s: the start folder never settled\n", name);
        program.end();
        return false;
    }
    const uint64_t finalCount = atStart.hash;
    runTool(layout); // the page cache holds the file for both sides
    std::printf("%s: %d ads listed in \"Aktiv\"\n", name, layout.count);
    std::fflush(stdout);
    std::vector<double> own, tool, blocks;
    const double loadBefore = BenchOutput::loadAverage();
    const auto round = [&]() -> bool {
        const QPoint away = program.origin + layout.away;
        const QPoint active = program.origin + layout.active;
        probe.click(away.x(), away.y());
        XProbe::Change left;
        if (!waitSettled(probe, XProbe::Clock::now(), std::chrono::seconds(120), 0, left) || left.hash == finalCount) {
            std::fprintf(stderr, "%s: the click on \"Reserviert\" did not change the status line\n", name);
            return false;
        }
        probe.clear();
        const XProbe::Clock::time_point clicked = probe.click(active.x(), active.y());
        XProbe::Change final;
        if (!waitSettled(probe, clicked, std::chrono::seconds(600), finalCount, final)) {
            std::fprintf(stderr, "%s: the final count did not come\n", name);
            return false;
        }
        // The final count's first appearance: the run of changes ends in it.
        own.push_back(msBetween(clicked, final.at));
        blocks.push_back(probe.longestAnswer(clicked, final.at));
        return true;
    };
    const bool ok = alternate(round, [&] { tool.push_back(double(runTool(layout))); });
    probe.stop();
    program.end();
    if (ok)
        printFigures(name, own, tool, blocks, loadBefore);
    return ok;
}

// The program started after a clean end until the start folder's final count, 9 rounds beside
// the tool started and reading the same rows.
bool measureStart(const char *name, int ads, int folders)
{
    const DataFolder root(QStringLiteral("start-%1-%2").arg(ads).arg(folders));
    Layout layout;
    if (!makeData(root.path(), ads, folders, true, layout)) {
        std::fprintf(stderr, "%s: the data could not be made\n", name);
        return false;
    }
    std::printf("%s: %d ads listed in \"Aktiv\", %d folders\n", name, layout.count, folders);
    std::fflush(stdout);
    runTool(layout);
    XProbe probe;
    if (!probe.ok())
        return false;
    std::vector<double> own, tool, blocks, appeared;
    uint64_t finalCount = 0;
    const double loadBefore = BenchOutput::loadAverage();
    std::vector<double> blockAt; // where each round's longest block began, ms after the window appeared
    const auto round = [&]() -> bool {
        Program program;
        XProbe::Clock::time_point started, shown;
        if (!program.start(root.path(), probe, &started, &shown)) {
            std::fprintf(stderr, "%s: the program's window did not come up\n", name);
            probe.stop();
            program.end();
            return false;
        }
        const QPoint status = program.origin + layout.status.topLeft();
        probe.setRegion(status.x(), status.y(), layout.status.width(), layout.status.height());
        XProbe::Change final;
        const bool settled = waitSettled(probe, shown, std::chrono::seconds(300), 0, final);
        probe.stop();
        program.end();
        if (!settled || (finalCount && final.hash != finalCount)) {
            std::fprintf(stderr, "%s: the start folder's final count did not come\n", name);
            return false;
        }
        finalCount = final.hash;
        appeared.push_back(msBetween(started, shown));
        own.push_back(msBetween(started, final.at));
        XProbe::Clock::time_point at;
        blocks.push_back(probe.longestAnswer(shown, final.at, &at));
        blockAt.push_back(msBetween(shown, at));
        probe.clear();
        return true;
    };
    const bool ok = alternate(round, [&] { tool.push_back(double(runTool(layout))); });
    if (ok) {
        printFigures(name, own, tool, blocks, loadBefore);
        const BenchOutput::Figures window = BenchOutput::figuresOf(appeared);
        std::printf("  the window appeared after: min %.0f ms, median %.0f ms\n", window.min, window.median);
        std::printf("  longest block began, ms after the window appeared:");
        for (const double ms : blockAt)
            std::printf(" %.0f", ms);
        std::printf("\n");
        std::fflush(stdout);
    }
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 4 && qstrcmp(argv[1], "--fill") == 0)
        return fillChild(argc, argv, atoi(argv[2]), atoi(argv[3]), qstrcmp(argv[4], "1") == 0);
    QCoreApplication app(argc, argv);
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("all");
    const int ads = argc > 2 ? atoi(argv[2]) : 0;
    const int folders = argc > 3 ? atoi(argv[3]) : 5000;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return 1;
    }
    if (!QFile::exists(programPath())) {
        std::fprintf(stderr, "%s is not built\n", qPrintable(programPath()));
        return 1;
    }
    bool ok = true;
    const bool all = what == QLatin1String("all");
    if (all || what == QLatin1String("click")) {
        const int n = ads > 0 ? ads : 1000000;
        ok = measureClick(qPrintable(QStringLiteral("%1 ads, %2 folders: click on \"Aktiv\" -> final count").arg(n).arg(folders)),
                          n, folders, false)
             && ok;
    }
    if (all || what == QLatin1String("thumbs")) {
        const int n = ads > 0 ? ads : 100000;
        ok = measureClick(qPrintable(QStringLiteral("%1 ads with thumbnails, %2 folders: click on \"Aktiv\" -> final count")
                                         .arg(n)
                                         .arg(folders)),
                          n, folders, true)
             && ok;
    }
    if (all || what == QLatin1String("start")) {
        const int n = ads > 0 ? ads : 100000;
        ok = measureStart(qPrintable(QStringLiteral("%1 ads, %2 folders: start after a clean end -> first folder's final "
                                                    "count")
                                         .arg(n)
                                         .arg(folders)),
                          n, folders)
             && ok;
    }
    return ok ? 0 : 1;
}
