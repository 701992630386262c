// A backup of a data folder of about 100 MB (a database of several thousand ads and
// some thousand JPEG pictures, made here) beside `tar -czf` of the same folder, and beside
// `tar -I pigz` on as many threads as the backup and at its compression level, in the same
// run, alternating, in wall and processor time, then a restore of the backup compared file
// by file with the folder.
// Run by hand: build/bench/benchbackup [pictures] [ads] [rounds]
#include "benchdata.h"
#include "benchoutput.h"
#include "app/foldercompressor.h"
#include "storage/dbfunc.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>
#include <vector>

#include <sys/resource.h>

namespace {
// A photo-like picture: soft shapes under fine noise, so the JPEG does not shrink further.
QByteArray picture(int seed)
{
    QRandomGenerator random(quint32(seed + 1));
    QImage image(480, 360, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(random.bounded(360), 90, 200));
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 40; ++i) {
            painter.setBrush(QColor::fromHsv(random.bounded(360), random.bounded(255), random.bounded(255)));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(random.bounded(480), random.bounded(360), 15 + random.bounded(150), 15 + random.bounded(150));
        }
    }
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int noise = int(random.bounded(24)) - 12;
            const QRgb c = line[x];
            line[x] = qRgb(qBound(0, qRed(c) + noise, 255), qBound(0, qGreen(c) + noise, 255), qBound(0, qBlue(c) + noise, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The data folder: the database with `ads` ads and `pictures` pictures in the ad picture folder.
qint64 makeDataFolder(const QString &data, int pictures, int ads)
{
    {
        Dbfunc db(data);
        QSqlDatabase &sql = db.database();
        sql.transaction();
        QSqlQuery insert(sql);
        insert.prepare(QStringLiteral("INSERT INTO items (title, `desc`, price, folder, folderold, account, categoryid, "
                                      "postalcode, image, image2) VALUES (?, ?, ?, -9, -9, 1, '161', '12345', ?, ?)"));
        const QString text = QStringLiteral("Gut erhaltenes Stück aus Nichtraucherhaushalt, Abholung oder Versand. ");
        for (int i = 0; i < ads; ++i) {
            insert.addBindValue(QStringLiteral("Anzeige %1").arg(i));
            insert.addBindValue(text.repeated(8 + i % 20) + QString::number(i));
            insert.addBindValue(i % 500);
            insert.addBindValue(QStringLiteral("adimages/p%1.jpg").arg(i % qMax(1, pictures)));
            insert.addBindValue(QStringLiteral("adimages/p%1.jpg").arg((i + 1) % qMax(1, pictures)));
            if (!insert.exec())
                qFatal("insert failed: %s", qPrintable(insert.lastError().text()));
        }
        sql.commit();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("mainconnection"));
    QDir(data).mkpath(QStringLiteral("adimages"));
    QList<QByteArray> distinct;
    for (int i = 0; i < qMin(pictures, 120); ++i)
        distinct << picture(i);
    for (int i = 0; i < pictures; ++i)
        writeFile(data + QStringLiteral("adimages/p%1.jpg").arg(i), distinct.at((i * 7) % distinct.size()));
    qint64 total = 0;
    QDirIterator it(data, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

QByteArray fileHash(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

QByteArray dump(const QString &databaseFile)
{
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {databaseFile, QStringLiteral(".dump")});
    sqlite.waitForFinished(-1);
    return sqlite.readAllStandardOutput();
}

// Every file of the folder is in the restored one with the same bytes; the database,
// archived from a snapshot, with the same content.
bool sameFiles(const QString &data, const QString &restored, int *files)
{
    bool same = true;
    *files = 0;
    QDirIterator it(data, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(data).relativeFilePath(path);
        const QString other = restored + QLatin1Char('/') + relative;
        ++*files;
        const bool equal = relative == QLatin1String("adverdov2.sqlite") ? dump(path) == dump(other)
                                                                         : fileHash(path) == fileHash(other);
        if (!equal) {
            std::printf("  differs: %s\n", qPrintable(relative));
            same = false;
        }
    }
    return same;
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qInstallMessageHandler(BenchOutput::quiet);
    const int pictures = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 2500;
    const int ads = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 5000;
    const int rounds = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 3;

    BenchDataDir dir;
    const QString data = dir.path() + QStringLiteral("/data/");
    QDir().mkpath(data);
    const qint64 bytes = makeDataFolder(data, pictures, ads);
    std::printf("data folder: %.1f MB (%d pictures, database of %d ads, %.1f MB)\n", bytes / 1e6, pictures, ads,
                QFileInfo(data + QStringLiteral("adverdov2.sqlite")).size() / 1e6);
    std::fflush(stdout);

    const QString archive = dir.path() + QStringLiteral("/Adverdo.backup");
    const QString tarball = dir.path() + QStringLiteral("/data.tar.gz");
    // Processor time of all threads of this process for the backup, of tar and its compressor for the reference.
    const auto cpuSeconds = [](int who) {
        rusage usage{};
        getrusage(who, &usage);
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    // The backup beside tar with one compressor, alternating, in wall and processor time.
    const auto compare = [&](const QString &reference, const QStringList &compressor) {
        std::vector<double> backupCpu;
        std::vector<double> tarCpu;
        const auto backupRound = [&] {
            QFile::remove(archive);
            const double cpuBefore = cpuSeconds(RUSAGE_SELF);
            QElapsedTimer timer;
            timer.start();
            FolderCompressor backup(data, archive);
            backup.setDatabaseFile(data + QStringLiteral("adverdov2.sqlite"));
            if (!backup.compressFolder(data, archive))
                qFatal("backup failed");
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            backupCpu.push_back(cpuSeconds(RUSAGE_SELF) - cpuBefore);
            return ms;
        };
        const auto tarRound = [&] {
            QFile::remove(tarball);
            const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
            QElapsedTimer timer;
            timer.start();
            QProcess tar;
            tar.start(QStringLiteral("tar"), compressor + QStringList{QStringLiteral("-cf"), tarball,
                                                                     QStringLiteral("-C"), data, QStringLiteral(".")});
            if (!tar.waitForFinished(-1) || tar.exitCode() != 0)
                qFatal("%s failed", qPrintable(reference));
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            tarCpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - cpuBefore);
            return ms;
        };
        const double loadBefore = BenchOutput::loadAverage();
        BenchOutput::alternate("backup wall", backupRound, qPrintable(reference + QStringLiteral(" wall")), tarRound,
                               rounds);
        const BenchOutput::Figures ownCpu = BenchOutput::figuresOf(backupCpu);
        const BenchOutput::Figures tarCpuFigures = BenchOutput::figuresOf(tarCpu);
        std::printf("backup processor: min %.2f s, median %.2f s | %s processor: min %.2f s, median %.2f s | ratio "
                    "min %.2f, median %.2f | load %.2f -> %.2f\n",
                    ownCpu.min, ownCpu.median, qPrintable(reference), tarCpuFigures.min, tarCpuFigures.median,
                    tarCpuFigures.min > 0 ? ownCpu.min / tarCpuFigures.min : 0.0,
                    tarCpuFigures.median > 0 ? ownCpu.median / tarCpuFigures.median : 0.0, loadBefore,
                    BenchOutput::loadAverage());
        std::printf("  archive %.1f MB, %s %.1f MB\n", QFileInfo(archive).size() / 1e6, qPrintable(reference),
                    QFileInfo(tarball).size() / 1e6);
        std::fflush(stdout);
        QFile::remove(tarball);
    };
    compare(QStringLiteral("tar -czf"), {QStringLiteral("-z")});
    // The backup deflates on the ideal thread count at zlib's default level (6).
    if (QStandardPaths::findExecutable(QStringLiteral("pigz")).isEmpty()) {
        std::printf("tar -I pigz: reference missing, install the package pigz\n");
        std::fflush(stdout);
    } else {
        compare(QStringLiteral("tar -I pigz"),
                {QStringLiteral("-I"), QStringLiteral("pigz -6 -p %1").arg(QThread::idealThreadCount())});
    }

    const QString restored = dir.path() + QStringLiteral("/restored");
    QElapsedTimer timer;
    timer.start();
    FolderCompressor restore(archive, restored);
    const bool unpacked = restore.decompressFolder(archive, restored);
    BenchOutput::report("restore", timer.elapsed());
    int files = 0;
    const bool same = unpacked && sameFiles(data, restored, &files);
    std::printf("restore of the backup: %s (%d files)\n", same ? "identical files" : "DIFFERS", files);
    return same ? 0 : 1;
}
