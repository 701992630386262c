// Times two maintenance jobs on a large store: the duplicate search over many running ads,
// and the picture clean-up over many ads and many files, half of them unused.
// Run by hand: build/bench/benchmaintenance [running ads] [ads] [files]
#include "benchdata.h"
#include "benchoutput.h"
#include "storage/dbfunc.h"
#include "tools/imagecleaner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>

#include <cstdio>

namespace {

qint64 timeJob(int mode, QStringList *notifications)
{
    ImageCleaner job(mode, QString());
    QObject::connect(&job, &ImageCleaner::sendNotification,
                     [notifications](const QString &text) { *notifications << text; });
    QElapsedTimer timer;
    timer.start();
    job.work();
    return timer.elapsed();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qInstallMessageHandler(BenchOutput::quiet);
    const int running = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    const int ads = qMax(running, argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 50000);
    const int files = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 100000;
    BenchDataDir dir;
    QDir().mkpath(QDir::homePath() + QStringLiteral("/Desktop"));

    QString pictures;
    {
        Dbfunc db{QString()};
        BenchData::insertAds(db.database(), running, 1);
        // One running ad in ten shares its title, in other letter case, with another one.
        BenchData::stands(db.executeSQL(QStringLiteral("UPDATE items SET title = upper('Anzeige ' || (id - 1)) WHERE id % 10 = 0")),
                          db);
        QSqlDatabase sql = db.database();
        sql.transaction();
        QSqlQuery query(sql);
        query.prepare(QStringLiteral("INSERT INTO items (id, title, folder) VALUES (?, ?, -8)"));
        for (int id = running + 1; id <= ads; ++id) {
            query.addBindValue(id);
            query.addBindValue(QStringLiteral("Beendet %1").arg(id));
            query.exec();
        }
        sql.commit();
        // Every ad names one picture; the other half of the files is named by nothing.
        BenchData::stands(db.executeSQL(QStringLiteral("UPDATE items SET image = 'p' || id || '.jpg', image_thumb = 't' || id || '.jpg'")),
                          db);
        pictures = db.getCurrentAdImageDir();
    }
    for (int i = 1; i <= files; ++i) {
        QFile file(pictures + (i % 2 ? QStringLiteral("p%1.jpg") : QStringLiteral("u%1.jpg")).arg((i + 1) / 2));
        file.open(QIODevice::WriteOnly);
    }

    QStringList notifications;
    BenchOutput::report(qPrintable(QStringLiteral("duplicate search over %1 running ads").arg(running)),
                        timeJob(ImageCleaner::CheckDuplicates, &notifications));
    BenchOutput::report(qPrintable(QStringLiteral("picture clean-up over %1 ads and %2 files").arg(ads).arg(files)),
                        timeJob(ImageCleaner::CleanFiles, &notifications));
    for (const QString &text : qAsConst(notifications))
        std::printf("%s\n", qPrintable(text));
    Dbfunc::Close();
    return 0;
}
