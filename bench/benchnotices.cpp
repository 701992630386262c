// Measures the notices a marker on many ads leaves for a second workstation of the
// network edition, against the private MariaDB server of scripts/test.sh (its
// ADVERDO_TEST_MYSQL_* settings). Prints the mass way beside one notice at a time.
// Run by hand: build/bench/benchnotices [ads] [ads for the one-at-a-time reference]
#include "benchdata.h"
#include "benchoutput.h"
#include "common/statics.h"
#include "storage/clientnotices.h"
#include "storage/dbfunc.h"
#include "storagetesthelpers.h"
#include "support/mysqltestenv.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(BenchOutput::quiet);
    const int ads = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20000;
    const int singles = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 2000;
    const MySqlTestEnv env = MySqlTestEnv::fromEnvironment();
    if (!env.isAvailable()) {
        std::printf("skipped: no MariaDB server (start it as scripts/test.sh does)\n");
        return 0;
    }
    BenchDataDir dir;
    const QString database = env.createScratchDatabase(QStringLiteral("adv_bench_notices"));
    const QString dataPath = dir.path() + QLatin1Char('/');
    writeMysqlSetup(dataPath, env.host, env.port, env.user, env.password, database, false);
    {
        Dbfunc db(dataPath);
        const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        BenchData::stands(db.executeSQL(QStringLiteral("INSERT INTO clients (pcname, lastupdate) VALUES ('zweiter', ?)"), {now}),
                          db);
        QStringList actions;
        for (int id = 1; id <= ads; ++id)
            actions << QStringLiteral("mainmarker:%1:3").arg(id);
        QElapsedTimer timer;
        timer.start();
        BenchData::stands(ClientNotices::add(&db, actions), db);
        const qint64 massMs = timer.elapsed();
        const int written = db.selectCount(QStringLiteral("SELECT id FROM clients_info")).value();
        timer.restart();
        for (int i = 0; i < singles; ++i)
            BenchData::stands(db.addInfoToClients(actions.at(i)), db);
        const qint64 singleMs = timer.elapsed();
        BenchOutput::compare(qPrintable(QStringLiteral("notices of %1 marked ads for a second workstation").arg(ads)),
                             massMs,
                             qPrintable(QStringLiteral("%1 notices one at a time (old way)").arg(singles)), singleMs);
        std::printf("notices written: %d; one at a time for %d would take about %lld ms\n", written, ads,
                    static_cast<long long>(singles > 0 ? singleMs * ads / singles : 0));
    }
    Dbfunc::Close();
    return 0;
}
