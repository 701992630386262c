// Measures the start until the main window shows, on a database with many ads and
// folders beside an empty one. Each start runs in a process of its own on a data folder
// that the process before left by a clean end, as a seller's last session would; the
// start after a run that did not end cleanly (the full damage check) is measured too.
// Run by hand: build/bench/benchstartup [ads] [folders]
#include "benchdata.h"
#include "benchoutput.h"
#include "app/appresources.h"
#include "app/mainwindow.h"
#include "storage/dbfunc.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

void fill(int ads, int folders)
{
    {
        Dbfunc db{QString()};
        db.setOption(QStringLiteral("acceptpriv"), QStringLiteral("1"));
        BenchData::insertAds(db.database(), ads, 0);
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

// The child's part: "fill" makes the data and ends one window cleanly; "start" (or "crashed",
// which first drops what the last clean end recorded) prints the milliseconds until the window
// showed. Every window here ends cleanly before the child ends.
int child(int argc, char **argv, const QString &mode, const QString &folder, int ads, int folders)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qInstallMessageHandler(BenchOutput::quiet);
    initAppResources();
    BenchDataDir dir(folder);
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
        window.show();
        QCoreApplication::processEvents();
        std::printf("%lld %.0f\n", static_cast<long long>(timer.elapsed()), BenchOutput::peakMemoryMiB());
        std::fflush(stdout); // the pipe to the parent is not flushed by line
    }
    // The window has ended cleanly and closed the data. The community's account request may still
    // wait on a pool thread for a service out of reach here; the process need not wait for it.
    std::_Exit(code);
}

// Runs one child; its printed milliseconds, or -1 when it hung, failed or printed nothing.
qint64 run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished();
        std::fprintf(stderr, "%s did not end\n", qPrintable(arguments.join(QLatin1Char(' '))));
        return -1;
    }
    if (process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(arguments.join(QLatin1Char(' '))));
        return -1;
    }
    bool ok = false;
    const qint64 ms = process.readAllStandardOutput().trimmed().split(' ').value(0).toLongLong(&ok);
    return ok ? ms : -1;
}

qint64 faster(qint64 best, qint64 ms)
{
    return ms < 0 ? best : best < 0 ? ms : qMin(best, ms);
}

struct Case
{
    int ads;
    int folders;
    QTemporaryDir dir;
    qint64 afterCleanEnd = -1;
    qint64 afterCrash = -1;
};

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
    for (const Case &c : cases)
        run(program, arguments("fill", c));
    // Seven rounds, alternating, and the faster of each kept: the machine may be busy.
    for (int round = 0; round < 7; ++round) {
        for (Case &c : cases)
            c.afterCleanEnd = faster(c.afterCleanEnd, run(program, arguments("start", c)));
        for (Case &c : cases)
            c.afterCrash = faster(c.afterCrash, run(program, arguments("crashed", c)));
    }
    const QString many = QStringLiteral("start until the window shows, %1 ads").arg(ads);
    const QString manyFolders = QStringLiteral("%1 and %2 folders").arg(many).arg(folders);
    BenchOutput::compare(qPrintable(many + QStringLiteral(", after a clean end")), cases[1].afterCleanEnd,
                         "empty database", cases[0].afterCleanEnd);
    BenchOutput::compare(qPrintable(manyFolders + QStringLiteral(", after a clean end")), cases[2].afterCleanEnd,
                         "empty database", cases[0].afterCleanEnd);
    BenchOutput::compare(qPrintable(many + QStringLiteral(", without a clean end (full check)")),
                         cases[1].afterCrash, "empty database", cases[0].afterCrash);
    BenchOutput::compare(qPrintable(manyFolders + QStringLiteral(", without a clean end (full check)")),
                         cases[2].afterCrash, "empty database", cases[0].afterCrash);
    return 0;
}
