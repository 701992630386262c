// Measures a launch from outside: from starting the program's process until the start folder
// is fully listed (the window shown and painted, the folder's list read to its end, as many
// rows in the view as the folder holds ads, and the view painted after them), on a database
// with many ads (with pictures), with and without many folders, beside the sqlite3
// command-line tool listing the same rows of the same file, its own start included, the two
// alternating; then, inside the process, until the list's first screenful and whole list are
// there and the longest block of the window after it showed. Each start runs in a process of
// its own on a data folder that the process before left by a clean end, as a seller's last
// session would; the start after a run that did not end cleanly (the full damage check) is
// measured too, and the damage check itself: the check that guards the start's first write,
// beside the sqlite3 tool running the same check, and how soon it stops when cancelled.
// Run by hand: build/bench/benchstartup [ads] [folders] [check]; on a screen of its own with
// QT_QPA_PLATFORM=xcb xvfb-run -a build/bench/benchstartup
#include "benchdata.h"
#include "benchoutput.h"
#include "benchlistload.h"
#include "app/appresources.h"
#include "app/mainwindow.h"
#include "common/dialogrunner.h"
#include "storage/databasedamage.h"
#include "storage/dbfunc.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

void fill(int ads, int folders)
{
    {
        Dbfunc db{QString()};
        BenchData::stands(db.setOption(QStringLiteral("acceptpriv"), QStringLiteral("1")), db);
        BenchData::insertAds(db.database(), ads, 0);
        BenchData::addPictures(db, ads);
        QSqlDatabase &sql = db.database();
        sql.transaction();
        QSqlQuery query(sql);
        BenchData::addFolders(query, folders);
        sql.commit();
    }
    Dbfunc::Close();
}

// Prints "listed" once the start folder is fully listed: the window has painted, no read of
// the list runs, the view holds the folder's count of rows, and the view has painted after
// them. A load that ended with fewer rows (one a later load replaced) does not count.
class FolderListed : public QObject
{
public:
    FolderListed(MainWindow &window, int expected, const QElapsedTimer &clock)
        : m_window(window)
        , m_list(window.findChild<ItemListWidget *>(QStringLiteral("itemlist")))
        , m_expected(expected)
        , m_clock(clock)
    {
        window.installEventFilter(this);
        m_list->viewport()->installEventFilter(this);
        connect(&window, &MainWindow::listLoaded, this, &FolderListed::check);
    }
    qint64 listedMs() const { return m_listedMs; }
    int rows() const { return m_list->topLevelItemCount(); }
    // Quits `loop` once listed, at once where it is already.
    void wait(QEventLoop &loop)
    {
        m_done = &loop;
        if (m_listedMs < 0)
            loop.exec();
        m_done = nullptr;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        // Each reacts once the paint this event starts has ended.
        if (watched == &m_window && !m_windowPainted) {
            m_windowPainted = true;
            QTimer::singleShot(0, this, &FolderListed::check);
        } else if (watched == m_list->viewport() && m_armed && !m_viewPainted) {
            m_viewPainted = true;
            QTimer::singleShot(0, this, [this] {
                m_listedMs = m_clock.elapsed();
                std::printf("listed\n");
                std::fflush(stdout);
                if (m_done)
                    m_done->quit();
            });
        }
        return false;
    }

private:
    void check()
    {
        if (m_armed || !m_windowPainted || m_window.listLoading() || rows() != m_expected)
            return;
        m_armed = true;
        m_list->viewport()->update();
    }

    MainWindow &m_window;
    ItemListWidget *m_list;
    const int m_expected;
    const QElapsedTimer &m_clock;
    QEventLoop *m_done = nullptr;
    bool m_windowPainted = false;
    bool m_armed = false;
    bool m_viewPainted = false;
    qint64 m_listedMs = -1;
};

// The ads of the start folder in the file, counted by the sqlite3 tool on the list's statement; -1 without it.
int folderCount(const QString &file, const AdListStatement &statement)
{
    QProcess tool;
    const QString sql = QStringLiteral("SELECT count(*) FROM (%1)").arg(BenchListLoad::inlined(statement));
    tool.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), file, sql});
    if (!tool.waitForFinished(600000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return -1;
    bool ok = false;
    const int count = tool.readAllStandardOutput().trimmed().toInt(&ok);
    return ok ? count : -1;
}

// The damage check of the data folder's file: its milliseconds, the sqlite3 tool's running the
// same statement, and the milliseconds from cancelling a second check halfway until it returned.
void measureCheck()
{
    const QString file = Dbfunc::dataFolderFor(QString()) + Dbfunc::getDatabaseName();
    std::atomic_bool keep{false};
    QElapsedTimer clock;
    clock.start();
    const bool sound = DatabaseDamage::checkFile(file, keep).outcome == DatabaseDamage::FileCheck::Sound;
    const qint64 check = clock.elapsed();
    const qint64 reference = BenchListLoad::sqliteTool(file, QString::fromLatin1(DatabaseDamage::checkStatement));
    std::atomic_bool stop{false};
    std::atomic<qint64> stopped{-1};
    std::thread second([&] {
        DatabaseDamage::checkFile(file, stop);
        stopped = clock.elapsed();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(check / 2));
    const qint64 cancelled = clock.elapsed();
    stop = true;
    second.join();
    std::printf("%lld %lld %lld %d\n", static_cast<long long>(check), static_cast<long long>(reference),
                static_cast<long long>(stopped - cancelled), sound ? 1 : 0);
    std::fflush(stdout);
}

// The child's part: "fill" makes the data, then prints the start folder's count of ads, the
// database file and the folder's list statement with its values written in (one line each), and
// ends one window cleanly; "start" (or "crashed", which first drops what the last clean end
// recorded) prints "listed" once the start folder of `expected` ads is fully listed, then its
// figures; "check" measures the damage check alone. Every window here ends cleanly before the
// child ends.
int child(int argc, char **argv, const QString &mode, const QString &folder, int ads, int folders, int expected)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qInstallMessageHandler(BenchOutput::quiet);
    initAppResources();
    BenchDataDir dir(folder);
    if (mode == QLatin1String("check")) {
        measureCheck();
        std::_Exit(0);
    }
    // Without accounts the window offers the settings after a while; nobody answers here.
    DialogRunner::setHandler([](QDialog *) { return int(QDialog::Rejected); });
    int code = 0;
    if (mode == QLatin1String("fill")) {
        fill(ads, folders);
        MainWindow window;
        const QString file = window.database()->getCurrentDataDir() + Dbfunc::getDatabaseName();
        const AdListStatement statement = AdListQuery(window.database()).build(AdListState()).value();
        const int count = folderCount(file, statement);
        std::printf("%d\n%s\n%s\n", count, qPrintable(file),
                    qPrintable(BenchListLoad::inlined(statement).simplified()));
        std::fflush(stdout);
        code = window.startAborted() || count < 0 ? 1 : 0;
    } else {
        if (mode == QLatin1String("crashed"))
            QFile::remove(Dbfunc::dataFolderFor(QString()) + Dbfunc::getDatabaseName() + QStringLiteral(".clean"));
        QElapsedTimer timer;
        timer.start();
        MainWindow window;
        const qint64 built = timer.elapsed(); // the list's read has started while the window was made
        FolderListed listed(window, expected, timer); // the parent stops its clock at its line
        qint64 shown = -1;
        const BenchListLoad::Figures list = BenchListLoad::watch(
            window,
            [&] {
                window.show();
                QCoreApplication::processEvents();
                shown = timer.elapsed();
            },
            &timer, false);
        {
            // A later load may still be on its way; a start that never lists the folder fails.
            QEventLoop loop;
            QTimer::singleShot(300000, &loop, &QEventLoop::quit);
            listed.wait(loop);
        }
        if (listed.listedMs() < 0) {
            std::fprintf(stderr, "the start folder shows %d rows of its %d ads\n", listed.rows(), expected);
            code = 1;
        } else {
            std::printf("%lld %lld %lld %lld %lld %lld %.0f\n", static_cast<long long>(shown),
                        static_cast<long long>(list.firstScreenMs), static_cast<long long>(list.wholeMs),
                        static_cast<long long>(list.longestBlockMs), static_cast<long long>(built),
                        static_cast<long long>(listed.listedMs()), BenchOutput::peakMemoryMiB());
            std::fflush(stdout); // the pipe to the parent is not flushed by line
        }
    }
    // The window has ended cleanly and closed the data. The community's account request may still
    // wait on a pool thread for a service out of reach here; the process need not wait for it.
    std::_Exit(code);
}

// What a start child prints: until the window showed, the list's first screenful, the whole
// list, the longest block after the window showed, until the window was made (the list's read
// started before), until the start folder was fully listed; then, taken by the parent, from the
// process's start until the folder was fully listed.
struct Start
{
    static constexpr int kPrinted = 6;
    static constexpr int kCount = 7;
    qint64 values[kCount] = {-1, -1, -1, -1, -1, -1, -1};
    qint64 launch() const { return values[6]; }
};

// Runs one child; its figures, all -1 when it hung, failed or printed nothing.
Start run(const QString &program, const QStringList &arguments)
{
    Start start;
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    QByteArray output;
    qint64 listed = -1;
    while (listed < 0 && process.waitForReadyRead(300000)) {
        output += process.readAllStandardOutput();
        if (output.contains("listed\n"))
            listed = clock.elapsed();
    }
    // A child that printed nothing has ended already.
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished();
        std::fprintf(stderr, "%s did not end\n", qPrintable(arguments.join(QLatin1Char(' '))));
        return start;
    }
    if (process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(arguments.join(QLatin1Char(' '))));
        return start;
    }
    output += process.readAllStandardOutput();
    const QList<QByteArray> fields = output.trimmed().split('\n').last().split(' ');
    start.values[6] = listed;
    for (int i = 0; i < Start::kPrinted && i < fields.size(); ++i) {
        bool ok = false;
        const qint64 value = fields.at(i).toLongLong(&ok);
        start.values[i] = ok ? value : -1;
    }
    return start;
}

qint64 faster(qint64 best, qint64 ms)
{
    return ms < 0 ? best : best < 0 ? ms : qMin(best, ms);
}

// Each figure's best over the rounds: the machine may be busy.
void keepFaster(Start &best, const Start &start)
{
    for (int i = 0; i < Start::kCount; ++i)
        best.values[i] = faster(best.values[i], start.values[i]);
}

struct Case
{
    int ads;
    int folders;
    int expected = -1; // the start folder's ads
    QString file;      // the database
    QString listSql;   // the start folder's list statement, its values written in
    QTemporaryDir dir;
    Start afterCleanEnd;
    Start afterCrash;
    qint64 bestTool = -1;
};

// Makes the case's data in a child and takes what it printed; false when that failed.
bool makeData(const QString &program, const QStringList &arguments, Case &c)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(1800000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    const QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
    if (lines.size() < 3)
        return false;
    c.expected = lines.at(0).trimmed().toInt();
    c.file = QString::fromLocal8Bit(lines.at(1).trimmed());
    c.listSql = QString::fromUtf8(lines.at(2).trimmed());
    return c.expected >= 0 && !c.listSql.isEmpty();
}

// The damage check's own figures over a few children on the data of many ads and folders.
void reportCheck(const QString &program, const QStringList &arguments, int ads, int folders)
{
    std::vector<double> check, reference, stop;
    const double loadBefore = BenchOutput::loadAverage();
    for (int round = 0; round < 5; ++round) {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(600000) || process.exitCode() != 0)
            continue;
        const QList<QByteArray> fields = process.readAllStandardOutput().trimmed().split(' ');
        if (fields.size() < 4 || fields.at(3) != "1") {
            std::fprintf(stderr, "the damage check failed or found damage\n");
            continue;
        }
        check.push_back(fields.at(0).toDouble());
        reference.push_back(fields.at(1).toDouble());
        stop.push_back(fields.at(2).toDouble());
    }
    const BenchOutput::Figures own = BenchOutput::figuresOf(check);
    const BenchOutput::Figures tool = BenchOutput::figuresOf(reference);
    const BenchOutput::Figures stopped = BenchOutput::figuresOf(stop);
    std::printf("damage check guarding the first write, %d ads and %d folders: min %.0f ms, median %.0f ms | sqlite3 "
                "tool, same check: min %.0f ms, median %.0f ms | ratio min %.2f | stopped after "
                "cancel: min %.0f ms, median %.0f ms | load %.2f -> %.2f\n",
                ads, folders, own.min, own.median, tool.min, tool.median, tool.min > 0 ? own.min / tool.min : 0.0,
                stopped.min, stopped.median, loadBefore, BenchOutput::loadAverage());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 5 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                     QString::fromLocal8Bit(argv[4]).toInt(), QString::fromLocal8Bit(argv[5]).toInt(),
                     argc > 6 ? QString::fromLocal8Bit(argv[6]).toInt() : -1);
    QCoreApplication app(argc, argv);
    const int ads = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    const int folders = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 5000;
    const QString program = QCoreApplication::applicationFilePath();
    Case cases[2];
    cases[0].ads = ads;
    cases[0].folders = 0;
    cases[1].ads = ads;
    cases[1].folders = folders;
    const auto arguments = [](const char *mode, const Case &c) {
        return QStringList{QStringLiteral("--child"), QString::fromLatin1(mode), c.dir.path(), QString::number(c.ads),
                           QString::number(c.folders), QString::number(c.expected)};
    };
    for (Case &c : cases) {
        if (!makeData(program, arguments("fill", c), c)) {
            std::fprintf(stderr, "the data of %d ads and %d folders could not be made or counted\n", c.ads, c.folders);
            return 1;
        }
        std::printf("data of %d ads and %d folders: the start folder holds %d ads\n", c.ads, c.folders, c.expected);
        std::fflush(stdout);
    }
    // "check" as third argument: the damage check alone, on the data of many ads and folders.
    if (argc > 3 && qstrcmp(argv[3], "check") == 0) {
        reportCheck(program, arguments("check", cases[1]), ads, folders);
        return 0;
    }
    // Program and reference alternate; each start keeps its figures, the best of each is printed below.
    const auto launch = [&](Case &c, const char *mode, Start Case::*kept) {
        const Start start = run(program, arguments(mode, c));
        keepFaster(c.*kept, start);
        return double(start.launch());
    };
    // The reference lists the same rows from the same file, the tool's own start included.
    const auto tool = [](Case &c) {
        const qint64 ms = BenchListLoad::sqliteTool(c.file, c.listSql);
        c.bestTool = faster(c.bestTool, ms);
        return double(ms);
    };
    const QString many = QStringLiteral("launch until the start folder is fully listed, %1 ads").arg(ads);
    const QString manyFolders = QStringLiteral("%1 and %2 folders").arg(many).arg(folders);
    const struct
    {
        QString name;
        Case &c;
        const char *mode;
        Start Case::*kept;
    } comparisons[] = {
        {manyFolders + QStringLiteral(", after a clean end"), cases[1], "start", &Case::afterCleanEnd},
        {many + QStringLiteral(", after a clean end"), cases[0], "start", &Case::afterCleanEnd},
        {manyFolders + QStringLiteral(", without a clean end (full check)"), cases[1], "crashed", &Case::afterCrash},
        {many + QStringLiteral(", without a clean end (full check)"), cases[0], "crashed", &Case::afterCrash},
    };
    for (const auto &comparison : comparisons) {
        BenchOutput::alternate(
            qPrintable(comparison.name), [&] { return launch(comparison.c, comparison.mode, comparison.kept); },
            "sqlite3 tool listing the same rows, its start included", [&] { return tool(comparison.c); }, 9);
    }
    reportCheck(program, arguments("check", cases[1]), ads, folders);
    for (const Case &c : cases) {
        const qint64 *v = c.afterCleanEnd.values;
        std::printf("list at launch after a clean end, %d ads, %d folders (best of the rounds): window shown %lld ms, "
                    "first screenful %lld ms, whole list %lld ms after launch (%lld ms after the window was made), start "
                    "folder fully listed %lld ms | sqlite3 tool, same rows, its start included: %lld ms | longest "
                    "block after the window showed %lld ms\n",
                    c.ads, c.folders, static_cast<long long>(v[0]), static_cast<long long>(v[1]),
                    static_cast<long long>(v[2]), static_cast<long long>(v[2] - v[4]), static_cast<long long>(v[5]),
                    static_cast<long long>(c.bestTool), static_cast<long long>(v[3]));
    }
    return 0;
}
