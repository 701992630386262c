// Measures the start until the main window shows, on a database with many ads and
// folders beside an empty one. Each start runs in a process of its own, so both
// begin alike. Run by hand: build/bench/benchstartup [ads] [folders]
#include "benchdata.h"
#include "benchoutput.h"
#include "app/appresources.h"
#include "app/mainwindow.h"
#include "storage/dbfunc.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>

#include <cstdio>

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

// One start in this process: prints the milliseconds until the window showed.
int child(int argc, char **argv, int ads, int folders)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qInstallMessageHandler(BenchOutput::quiet);
    initAppResources();
    BenchDataDir dir;
    fill(ads, folders);
    QElapsedTimer timer;
    timer.start();
    MainWindow window;
    window.show();
    QCoreApplication::processEvents();
    std::printf("%lld %.0f\n", static_cast<long long>(timer.elapsed()), BenchOutput::peakMemoryMiB());
    std::fflush(stdout); // the pipe to the parent is not flushed by line
    return 0;
}

qint64 start(const QString &program, int ads, int folders)
{
    QProcess process;
    process.start(program, {QStringLiteral("--child"), QString::number(ads), QString::number(folders)});
    // A start that hangs or prints nothing counts as missing, not as 0 ms.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        std::fprintf(stderr, "a start with %d ads and %d folders did not end\n", ads, folders);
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

} // namespace

int main(int argc, char **argv)
{
    if (argc > 3 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv, QString::fromLocal8Bit(argv[2]).toInt(), QString::fromLocal8Bit(argv[3]).toInt());
    QCoreApplication app(argc, argv);
    const int ads = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    const int folders = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 5000;
    const QString program = QCoreApplication::applicationFilePath();
    // Twice each, alternating, and the faster of each kept: the machine may be busy.
    qint64 empty = -1;
    qint64 full = -1;
    qint64 fullFolders = -1;
    for (int round = 0; round < 2; ++round) {
        const qint64 e = start(program, 0, 0);
        const qint64 f = start(program, ads, 0);
        const qint64 ff = start(program, ads, folders);
        empty = faster(empty, e);
        full = faster(full, f);
        fullFolders = faster(fullFolders, ff);
    }
    BenchOutput::compare(qPrintable(QStringLiteral("start until the window shows, %1 ads").arg(ads)), full,
                         "empty database", empty);
    BenchOutput::compare(
        qPrintable(QStringLiteral("start until the window shows, %1 ads and %2 folders").arg(ads).arg(folders)),
        fullFolders, "empty database", empty);
    return 0;
}
