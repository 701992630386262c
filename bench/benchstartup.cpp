// Measures a launch from outside: from starting the program's process until its main window
// is shown and painted, on a database with many ads (with pictures) and folders beside an
// empty one, alternating; then, inside the process, until the list's first screenful and
// whole list are there and the longest block of the window after it showed, the whole
// list beside the sqlite3 command-line tool reading the same rows. Each start runs in a
// process of its own on a data folder that the process before left by a clean end, as a
// seller's last session would; the start after a run that did not end cleanly (the full
// damage check) is measured too, and the damage check itself: the check that guards the start's
// first write, beside the sqlite3 tool running the same check, and how soon it stops when cancelled.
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
        db.setOption(QStringLiteral("acceptpriv"), QStringLiteral("1"));
        BenchData::insertAds(db.database(), ads, 0);
        BenchData::addPictures(db, ads);
        QSqlDatabase &sql = db.database();
        sql.transaction();
        QSqlQuery query(sql);
        query.prepare(QStringLiteral("INSERT INTO folders (id, foldername, folderparentid, modul) VALUES (?, ?, ?, ?)"));
        for (int i = 1; i <= folders; ++i) {
            const bool active = i % 2 == 0;
            query.addBindValue(i);
            query.addBindValue(QStringLiteral("Ordner %1").arg(i));
            query.addBindValue(active ? (i > 20 ? i - 20 : -9) : -10);
            query.addBindValue(active ? -9 : -10);
            query.exec();
        }
        sql.commit();
    }
    Dbfunc::Close();
}

// Prints "painted" once the window's first paint has ended.
class WindowPainted : public QObject
{
public:
    explicit WindowPainted(QWidget *window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, this, [] {
                std::printf("painted\n");
                std::fflush(stdout);
            });
        }
        return false;
    }

private:
    bool m_seen = false;
};

// The damage check of the data folder's file: its milliseconds, the sqlite3 tool's running the
// same statement, and the milliseconds from cancelling a second check halfway until it returned.
void measureCheck()
{
    const QString file = Dbfunc::dataFolderFor(QString()) + Dbfunc::getDatabaseName();
    std::atomic_bool keep{false};
    QElapsedTimer clock;
    clock.start();
    const bool sound = DatabaseDamage::checkFile(file, keep).isEmpty();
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

// The child's part: "fill" makes the data and ends one window cleanly; "start" (or "crashed",
// which first drops what the last clean end recorded) prints the milliseconds until the window
// showed; "check" measures the damage check alone. Every window here ends cleanly before the
// child ends.
int child(int argc, char **argv, const QString &mode, const QString &folder, int ads, int folders)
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
        code = window.startAborted() ? 1 : 0;
    } else {
        if (mode == QLatin1String("crashed"))
            QFile::remove(Dbfunc::dataFolderFor(QString()) + Dbfunc::getDatabaseName() + QStringLiteral(".clean"));
        QElapsedTimer timer;
        timer.start();
        MainWindow window;
        const qint64 built = timer.elapsed(); // the list's read starts at the end of the window's making
        // The parent stops its clock at this line.
        WindowPainted painted(&window);
        qint64 shown = -1;
        const BenchListLoad::Figures list = BenchListLoad::watch(
            window,
            [&] {
                window.show();
                QCoreApplication::processEvents();
                shown = timer.elapsed();
            },
            &timer, false);
        const qint64 tool = BenchListLoad::sqliteTool(window.database()->getCurrentDataDir() + Dbfunc::getDatabaseName(),
                                                      AdListQuery(window.database()).build(AdListState()));
        std::printf("%lld %lld %lld %lld %lld %lld %.0f\n", static_cast<long long>(shown),
                    static_cast<long long>(list.firstScreenMs), static_cast<long long>(list.wholeMs),
                    static_cast<long long>(list.longestBlockMs), static_cast<long long>(tool),
                    static_cast<long long>(built), BenchOutput::peakMemoryMiB());
        std::fflush(stdout); // the pipe to the parent is not flushed by line
    }
    // The window has ended cleanly and closed the data. The community's account request may still
    // wait on a pool thread for a service out of reach here; the process need not wait for it.
    std::_Exit(code);
}

// What a start child prints: until the window showed, the list's first screenful, the whole
// list, the longest block after the window showed, the sqlite3 tool on the same rows, until
// the window was made (where the list's read starts); then, taken by the parent, from the
// process's start until the window had been painted.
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
    qint64 painted = -1;
    while (painted < 0 && process.waitForReadyRead(300000)) {
        output += process.readAllStandardOutput();
        if (output.contains("painted\n"))
            painted = clock.elapsed();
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
    start.values[6] = painted;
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
    QTemporaryDir dir;
    Start afterCleanEnd;
    Start afterCrash;
};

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
                     QString::fromLocal8Bit(argv[4]).toInt(), QString::fromLocal8Bit(argv[5]).toInt());
    QCoreApplication app(argc, argv);
    const int ads = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    const int folders = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 5000;
    const QString program = QCoreApplication::applicationFilePath();
    Case cases[3];
    cases[0].ads = 0;
    cases[0].folders = 0;
    cases[1].ads = ads;
    cases[1].folders = 0;
    cases[2].ads = ads;
    cases[2].folders = folders;
    const auto arguments = [](const char *mode, const Case &c) {
        return QStringList{QStringLiteral("--child"), QString::fromLatin1(mode), c.dir.path(), QString::number(c.ads),
                           QString::number(c.folders)};
    };
    // "check" as third argument: the damage check alone, on the data of many ads and folders.
    if (argc > 3 && qstrcmp(argv[3], "check") == 0) {
        run(program, arguments("fill", cases[2]));
        reportCheck(program, arguments("check", cases[2]), ads, folders);
        return 0;
    }
    for (const Case &c : cases)
        run(program, arguments("fill", c));
    // Program and reference alternate; each start keeps its figures, the best of each is printed below.
    const auto launch = [&](Case &c, const char *mode, Start Case::*kept) {
        const Start start = run(program, arguments(mode, c));
        keepFaster(c.*kept, start);
        return double(start.launch());
    };
    const QString many = QStringLiteral("launch until the window is shown and painted, %1 ads").arg(ads);
    const QString manyFolders = QStringLiteral("%1 and %2 folders").arg(many).arg(folders);
    const struct
    {
        QString name;
        Case &c;
        const char *mode;
        Start Case::*kept;
    } comparisons[] = {
        {many + QStringLiteral(", after a clean end"), cases[1], "start", &Case::afterCleanEnd},
        {manyFolders + QStringLiteral(", after a clean end"), cases[2], "start", &Case::afterCleanEnd},
        {many + QStringLiteral(", without a clean end (full check)"), cases[1], "crashed", &Case::afterCrash},
        {manyFolders + QStringLiteral(", without a clean end (full check)"), cases[2], "crashed", &Case::afterCrash},
    };
    for (const auto &comparison : comparisons) {
        BenchOutput::alternate(
            qPrintable(comparison.name), [&] { return launch(comparison.c, comparison.mode, comparison.kept); },
            "empty database", [&] { return launch(cases[0], comparison.mode, comparison.kept); });
    }
    reportCheck(program, arguments("check", cases[2]), ads, folders);
    for (const Case &c : cases) {
        const qint64 *v = c.afterCleanEnd.values;
        std::printf("list at launch, %d ads, %d folders (best of the rounds): window shown %lld ms, first "
                    "screenful %lld ms, whole list %lld ms after launch (%lld ms after its read started) | sqlite3 "
                    "tool, same rows: %lld ms | ratio %.2f | longest block after the window showed %lld ms\n",
                    c.ads, c.folders, static_cast<long long>(v[0]), static_cast<long long>(v[1]),
                    static_cast<long long>(v[2]), static_cast<long long>(v[2] - v[5]), static_cast<long long>(v[4]),
                    v[4] > 0 ? double(v[2] - v[5]) / double(v[4]) : 0.0, static_cast<long long>(v[3]));
    }
    return 0;
}
