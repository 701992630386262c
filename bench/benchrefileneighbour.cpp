// Another process writing the same file while the program re-files: 100,000 ads in "Aktiv" of a
// deleted eBay Kleinanzeigen account move to "Beendet" in the program's units, while a second
// process (this program started again as the writer) writes one row every 100 ms with a busy
// time-out of one second, as another program on the file would. Each round starts from the same
// copy of the file; at least nine rounds. Printed: per round the writer's tries, refusals and
// longest wait and the re-filing's time, then min and median of each with the load.
// Run by hand: build/bench/benchrefileneighbour [ads] [rounds]
#include "benchdata.h"
#include "benchoutput.h"
#include "common/statics.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QThread>

#include <sqlite3.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int kGoneAccount = 999;
constexpr int kWriteEveryMs = 100;
constexpr int kWriterBusyTimeoutMs = 1000;

// The second process: a row every 100 ms until the stop file appears, then its figures on one
// line: tries, refusals, longest wait in ms.
int runWriter(const QString &database, const QString &stopFile)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(database).constData(), &db) != SQLITE_OK)
        return 1;
    sqlite3_busy_timeout(db, kWriterBusyTimeoutMs);
    int tries = 0;
    int refused = 0;
    qint64 longest = 0;
    QElapsedTimer since;
    std::printf("ready\n");
    std::fflush(stdout);
    while (!QFile::exists(stopFile)) {
        since.start();
        ++tries;
        bool ok = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        ok = ok && sqlite3_exec(db, "INSERT INTO neighbour (t) VALUES (datetime('now'))", nullptr, nullptr, nullptr) == SQLITE_OK;
        ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!ok) {
            ++refused;
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        const qint64 waited = since.elapsed();
        longest = qMax(longest, waited);
        if (waited < kWriteEveryMs)
            QThread::msleep(static_cast<unsigned long>(kWriteEveryMs - waited));
    }
    sqlite3_close(db);
    std::printf("%d %d %lld\n", tries, refused, static_cast<long long>(longest));
    return 0;
}

void fill(Dbfunc &db, int ads)
{
    BenchData::stands(db.executeSQL(QStringLiteral("CREATE TABLE neighbour (id INTEGER PRIMARY KEY, t TEXT)")), db);
    BenchData::stands(db.executeSQL(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                                                   "INSERT INTO items (id, title, folder, account, ebay_active, state, itemid) "
                                                   "SELECT i, 'Anzeige ' || i, -9, ?, 1, 'ACTIVE', 5000000 + i FROM n"),
                                    {ads, kGoneAccount}), db);
}

struct Round
{
    int tries = 0;
    int refused = 0;
    qint64 longestWait = 0;
    qint64 refileMs = 0;
};

Round runRound(const QString &start, const QString &database, const QString &folder)
{
    for (const char *suffix : {"", "-journal"})
        QFile::remove(database + QLatin1String(suffix));
    QFile::copy(start, database);
    const QString stopFile = folder + QStringLiteral("/stop");
    QFile::remove(stopFile);
    QProcess writer;
    writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--writer"), database, stopFile});
    writer.waitForReadyRead(10000);
    writer.readLine(); // "ready"
    Round round;
    {
        Dbfunc db(true, QStringLiteral("Refile"));
        QElapsedTimer timer;
        timer.start();
        Statics::MoveAdsToCorrectFolders(&db, true, true, {PlatformId::willhaben(), PlatformId::shpock()}, true);
        round.refileMs = timer.elapsed();
    }
    QFile(stopFile).open(QIODevice::WriteOnly);
    writer.waitForFinished(30000);
    const QList<QByteArray> figures = writer.readAllStandardOutput().trimmed().split(' ');
    round.tries = figures.value(0).toInt();
    round.refused = figures.value(1).toInt();
    round.longestWait = figures.value(2).toLongLong();
    return round;
}

void printFigures(const char *name, const std::vector<double> &values, const char *unit)
{
    const BenchOutput::Figures figures = BenchOutput::figuresOf(values);
    std::printf("%s: min %.0f%s, median %.0f%s\n", name, figures.min, unit, figures.median, unit);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--writer")
        return runWriter(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qInstallMessageHandler(BenchOutput::quiet);
    const int ads = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    const int rounds = qMax(9, argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 9);
    BenchDataDir dir;
    QString database;
    {
        Dbfunc main(dir.path() + QLatin1Char('/'));
        database = main.getCurrentDataDir() + Dbfunc::getDatabaseName();
        fill(main, ads);
    }
    Dbfunc::Close();
    const QString start = dir.path() + QStringLiteral("/start.sqlite");
    QFile::copy(database, start);
    std::printf("ads: %d in Aktiv of a deleted account; the writer: a row every %d ms, busy time-out %d ms; "
                "%d rounds\n",
                ads, kWriteEveryMs, kWriterBusyTimeoutMs, rounds);
    std::fflush(stdout);

    const double loadBefore = BenchOutput::loadAverage();
    std::vector<double> refused, longest, refile, tries;
    for (int i = 0; i < rounds; ++i) {
        const Round round = runRound(start, database, dir.path());
        std::printf("round %d: writer tries %d, refused %d, longest wait %lld ms | re-filing %lld ms\n", i + 1,
                    round.tries, round.refused, static_cast<long long>(round.longestWait),
                    static_cast<long long>(round.refileMs));
        std::fflush(stdout);
        refused.push_back(round.refused);
        longest.push_back(double(round.longestWait));
        refile.push_back(double(round.refileMs));
        tries.push_back(round.tries);
    }
    Dbfunc::Close();
    printFigures("writer refused", refused, "");
    printFigures("writer longest wait", longest, " ms");
    printFigures("writer tries", tries, "");
    printFigures("re-filing", refile, " ms");
    std::printf("load %.2f -> %.2f\n", loadBefore, BenchOutput::loadAverage());
    return 0;
}
