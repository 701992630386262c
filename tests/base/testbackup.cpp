#include "app/foldercompressor.h"

#include "mysqltestenv.h"
#include "nospacetowrite.h"
#include "testdatadir.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <sys/stat.h>

namespace {

struct Record
{
    QString path;
    QByteArray data;
    bool decompressed = false;
};

// Reads an archive byte by byte, without QDataStream, so the test does not
// share the writer's assumptions: u32 BE length + UTF-16BE path, u32 BE length + qCompress bytes.
QList<Record> readArchive(const QString &file, bool *ok)
{
    QFile f(file);
    *ok = f.open(QIODevice::ReadOnly);
    const QByteArray all = f.readAll();
    QList<Record> records;
    int pos = 0;
    auto u32 = [&](quint32 *value) {
        if (pos + 4 > all.size())
            return false;
        *value = qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(all.constData() + pos));
        pos += 4;
        return true;
    };
    while (*ok && pos < all.size()) {
        quint32 len = 0;
        if (!u32(&len) || len % 2 != 0 || pos + int(len) > all.size()) {
            *ok = false;
            break;
        }
        Record r;
        for (quint32 i = 0; i < len; i += 2)
            r.path += QChar(ushort((uchar(all[pos + int(i)]) << 8) | uchar(all[pos + int(i) + 1])));
        pos += int(len);
        if (!u32(&len) || pos + int(len) > all.size()) {
            *ok = false;
            break;
        }
        const QByteArray content = all.mid(pos, int(len));
        pos += int(len);
        r.data = qUncompress(content);
        r.decompressed = !r.data.isEmpty() || content == QByteArray(4, '\0');
        records << r;
    }
    return records;
}

QStringList paths(const QList<Record> &records)
{
    QStringList result;
    for (const Record &r : records)
        result << r.path;
    return result;
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes a hand-made archive, for records the program would never write.
void writeArchive(const QString &file, const QList<QPair<QString, QByteArray>> &records)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QDataStream s(&f);
    for (const auto &r : records)
        s << r.first << r.second;
}

} // namespace

class TestBackup : public QObject
{
    Q_OBJECT

private slots:
    void archiveHoldsFoldersFirstAndSkipsFolders();
    void manyFilesGiveTheBytesOfAFileByFileArchive();
    void databaseIsArchivedFromSnapshot();
    void largeDatabaseRestoresWhole();
    void networkEditionDumpsTables();
    void archiveNamesCountUp();
    void backupLocation();
    void safeRelativePath_data();
    void safeRelativePath();
    void craftedArchiveWritesNothingOutside();
    void damagedOrCutArchiveIsNotOffered_data();
    void damagedOrCutArchiveIsNotOffered();
    void emptyRecordsRestoreAsEmptyFiles_data();
    void emptyRecordsRestoreAsEmptyFiles();
    void failedRestoreLeavesNothingBehind_data();
    void failedRestoreLeavesNothingBehind();
    void goodArchiveRestoresAndSwaps();
    void archiveAndRestoreAreOwnerOnly();
    void jobsOnThreadNotify();
};

void TestBackup::archiveHoldsFoldersFirstAndSkipsFolders()
{
    TestDataDir dir;
    const QString data = dir.dataPath();
    writeFile(data + "a.txt", "alpha");
    writeFile(data + "empty.txt", "");
    writeFile(data + "b/c.txt", "charlie");
    writeFile(data + "sub/d.txt", "delta");
    writeFile(data + "sub/logs/deep.log", "skip");
    writeFile(data + "sub/Backup/x", "skip");
    writeFile(data + "Logs/today.log", "skip");
    writeFile(data + "TMPIMAGES/t.jpg", "skip");
    writeFile(data + "backup/old", "skip");
    writeFile(data + "x.zip/q", "skip");
    writeFile(data + "x.ZIP/r.txt", "kept");
    writeFile(data + ".hidden", "skip");
    writeFile(data + "mysqldump/stale.xml", "left over");

    const QString archive = dir.filePath("out.backup");
    FolderCompressor fc(data, archive);
    QVERIFY(fc.compressFolder(data, archive));

    bool ok = false;
    const QList<Record> records = readArchive(archive, &ok);
    QVERIFY(ok);
    QCOMPARE(paths(records), QStringList({"/b/c.txt", "/mysqldump/stale.xml", "/sub/d.txt", "/x.ZIP/r.txt",
                                          "/a.txt", "/empty.txt"}));
    for (const Record &r : records)
        QVERIFY2(r.decompressed, qPrintable(r.path));
    QCOMPARE(records.at(0).data, QByteArray("charlie"));
    QCOMPARE(records.at(5).data, QByteArray());
    // The dump folder goes once it is archived.
    QVERIFY(!QFileInfo::exists(data + "mysqldump"));
}

// Files are compressed side by side; the archive must still hold, byte for byte, what
// writing them one after the other in the walk's order gives (backups made before
// restore as before, and the other way round).
void TestBackup::manyFilesGiveTheBytesOfAFileByFileArchive()
{
    TestDataDir dir;
    const QString data = dir.dataPath();
    QList<QPair<QString, QByteArray>> expected;
    QRandomGenerator random(7);
    auto add = [&](const QString &relative, int size, bool noise) {
        QByteArray content(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            content[i] = noise ? char(random.bounded(256)) : char('a' + i % 7);
        writeFile(data + relative, content);
        expected << qMakePair(QLatin1Char('/') + relative, content);
    };
    // In the walk's order: folders first, names without regard to case.
    for (int f = 0; f < 3; ++f) {
        for (int i = 0; i < 40; ++i)
            add(QString("adimages%1/Bild%2.jpg").arg(f).arg(i, 3, 10, QLatin1Char('0')), i == 5 ? 0 : 200 + 997 * i, i % 2);
    }
    add("big.bin", 3 << 20, true);
    add("zettel.txt", 5000, false);

    const QString archive = dir.filePath("many.backup");
    FolderCompressor fc(data, archive);
    QVERIFY(fc.compressFolder(data, archive));

    QByteArray reference;
    {
        QDataStream stream(&reference, QIODevice::WriteOnly);
        for (const auto &file : qAsConst(expected))
            stream << file.first << qCompress(file.second, -1);
    }
    const QByteArray written = readFile(archive);
    QCOMPARE(written.size(), reference.size());
    QVERIFY(written == reference);
}

void TestBackup::databaseIsArchivedFromSnapshot()
{
    TestDataDir dir;
    const QString data = dir.dataPath();
    QDir().mkpath(data);
    const QString dbFile = data + "adverdov2.sqlite";
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "live");
        db.setDatabaseName(dbFile);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("PRAGMA journal_mode=WAL"));
        QVERIFY(q.exec("PRAGMA wal_autocheckpoint=0"));
        QVERIFY(q.exec("CREATE TABLE options (optionname TEXT, optionvalue TEXT)"));
        QVERIFY(q.exec("INSERT INTO options VALUES ('a', 'b')"));
        // The row sits in the WAL file; a plain copy of the main file would miss it.
        QVERIFY(QFileInfo::exists(dbFile + "-wal"));

        const QString archive = dir.filePath("it's.backup"); // a quote in the path must not break the snapshot
        FolderCompressor fc(data, archive);
        fc.setDatabaseFile(dbFile);
        QVERIFY(fc.compressFolder(data, archive));
        db.close();

        bool ok = false;
        const QList<Record> records = readArchive(archive, &ok);
        QVERIFY(ok);
        QCOMPARE(paths(records), QStringList({"/adverdov2.sqlite"}));
        writeFile(dir.filePath("restored.sqlite"), records.first().data);
        QVERIFY(QDir(dir.path()).entryList({".adverdo-snapshot*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
    }
    QSqlDatabase::removeDatabase("live");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "restored");
        db.setDatabaseName(dir.filePath("restored.sqlite"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("SELECT optionvalue FROM options WHERE optionname='a'"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QString("b"));
        db.close();
    }
    QSqlDatabase::removeDatabase("restored");
}

// A database of several megabytes is compressed in pieces side by side; its record must
// still be one stream that the restore and plain qUncompress (older versions) both read.
void TestBackup::largeDatabaseRestoresWhole()
{
    TestDataDir dir;
    const QString data = dir.dataPath();
    QDir().mkpath(data);
    const QString dbFile = data + "adverdov2.sqlite";
    QRandomGenerator random(11);
    QList<QByteArray> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "large");
        db.setDatabaseName(dbFile);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("CREATE TABLE pictures (id INTEGER PRIMARY KEY, content BLOB)"));
        QVERIFY(db.transaction());
        QVERIFY(q.prepare("INSERT INTO pictures (content) VALUES (?)"));
        // Noise and repeated text alternate, so back-references reach across the pieces.
        for (int i = 0; i < 700; ++i) {
            QByteArray content(4000 + i, Qt::Uninitialized);
            for (int b = 0; b < content.size(); ++b)
                content[b] = i % 3 ? char('a' + (b * 7 + i) % 23) : char(random.bounded(256));
            rows << content;
            q.addBindValue(content);
            QVERIFY(q.exec());
        }
        QVERIFY(db.commit());
        db.close();
    }
    QSqlDatabase::removeDatabase("large");
    QVERIFY(QFileInfo(dbFile).size() > 2 << 20);

    const QString archive = dir.filePath("large.backup");
    FolderCompressor backup(data, archive);
    backup.setDatabaseFile(dbFile);
    QVERIFY(backup.compressFolder(data, archive));
    bool ok = false;
    const QList<Record> records = readArchive(archive, &ok);
    QVERIFY(ok);
    QCOMPARE(records.size(), 1);
    QVERIFY(records.first().decompressed);

    const QString restored = dir.filePath("restored");
    FolderCompressor restore(archive, restored);
    QVERIFY(restore.decompressFolder(archive, restored));
    QVERIFY(restore.damagedRecords().isEmpty());
    QVERIFY(readFile(restored + "/adverdov2.sqlite") == records.first().data);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "restoredlarge");
        db.setDatabaseName(restored + "/adverdov2.sqlite");
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("SELECT content FROM pictures ORDER BY id"));
        int row = 0;
        while (q.next()) {
            QVERIFY2(row < rows.size() && q.value(0).toByteArray() == rows.at(row), qPrintable(QString::number(row)));
            ++row;
        }
        QCOMPARE(row, rows.size());
        db.close();
    }
    QSqlDatabase::removeDatabase("restoredlarge");
}

void TestBackup::networkEditionDumpsTables()
{
    const MySqlTestEnv env = MySqlTestEnv::fromEnvironment();
    MYSQL_REQUIRE_OR_SKIP(env);
    MySqlTestEnv scratch = env;
    scratch.database = env.createScratchDatabase("backupdump");
    QVERIFY(!scratch.database.isEmpty());
    QVERIFY(scratch.open("dumpsource"));
    {
        QSqlDatabase db = QSqlDatabase::database("dumpsource");
        QSqlQuery q(db);
        QVERIFY(q.exec("CREATE TABLE items_stats (id INT)"));
        QVERIFY(q.exec("INSERT INTO items_stats VALUES (1)"));
        QVERIFY(q.exec("CREATE TABLE options (optionname VARCHAR(50), optionvalue TEXT)"));
        QVERIFY(q.exec("INSERT INTO options VALUES ('b', 'x]]>y'), ('a', NULL)"));
        QVERIFY(q.exec("CREATE TABLE folders (id INT, name TEXT)"));
        for (int i = 0; i < 230; ++i)
            QVERIFY(q.exec(QString("INSERT INTO folders VALUES (%1, 'f%1')").arg(i)));

        TestDataDir dir;
        const QString data = dir.dataPath();
        writeFile(data + "adverdov2.sqlite", "local file, not archived in the network edition");
        writeFile(data + "note.txt", "n");
        const QString archive = dir.filePath("net.backup");
        FolderCompressor fc(data, archive);
        fc.setDumpConnection("dumpsource");
        QVERIFY(fc.compressFolder(data, archive));

        bool ok = false;
        const QList<Record> records = readArchive(archive, &ok);
        QVERIFY(ok);
        QStringList got = paths(records);
        QCOMPARE(got, QStringList({"/mysqldump/folders.xml", "/mysqldump/options.xml", "/note.txt"}));
        const QByteArray options = records.at(1).data;
        QVERIFY(options.startsWith("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<datasets>\n"));
        QVERIFY(options.endsWith("</datasets>"));
        QVERIFY(options.contains("\t<dataset>\n\t\t<optionname><![CDATA[b]]></optionname>\n"
                                 "\t\t<optionvalue><![CDATA[x]]]]><![CDATA[>y]]></optionvalue>\n\t</dataset>\n"));
        QVERIFY(options.contains("<optionvalue><![CDATA[]]></optionvalue>"));
        QCOMPARE(records.at(0).data.count("<dataset>"), 230);
        QVERIFY(!QFileInfo::exists(data + "mysqldump"));
        db.close();
    }
    QSqlDatabase::removeDatabase("dumpsource");
}

void TestBackup::archiveNamesCountUp()
{
    TestDataDir dir;
    const QString folder = FolderCompressor::datedBackupFolder(dir.path() + "/Adverdo_Backups", QDate(2026, 3, 4));
    QCOMPARE(folder, dir.path() + "/Adverdo_Backups/2026-03-04/");
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(FolderCompressor::nextArchiveName(folder), QString("Adverdo.backup"));
    writeFile(folder + "Adverdo.backup", "x");
    QCOMPARE(FolderCompressor::nextArchiveName(folder), QString("Adverdo_1.backup"));
    writeFile(folder + "Adverdo_1.backup", "x");
    QCOMPARE(FolderCompressor::nextArchiveName(folder), QString("Adverdo_2.backup"));
}

void TestBackup::backupLocation()
{
    TestDataDir dir;
    QVERIFY(FolderCompressor::backupFolder("", "").endsWith("/Adverdo_Backups/"));
    QCOMPARE(FolderCompressor::backupFolder("C:\\Users\\me\\bk", ""), QString("C:/Users/me/bk/"));
    QCOMPARE(FolderCompressor::backupFolder("C:\\Users\\me\\bk", "/srv/bk/"), QString("/srv/bk/"));
    writeFile(dir.filePath("d_old/x"), "");
    QCOMPARE(FolderCompressor::nextFreeFolder(dir.filePath("d/"), "_old"), dir.filePath("d_old_old"));
}

void TestBackup::safeRelativePath_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "/adverdov2.sqlite" << "adverdov2.sqlite";
    QTest::newRow("nested") << "/adimages/a/b.jpg" << "adimages/a/b.jpg";
    QTest::newRow("backslash") << "/adimages\\b.jpg" << "adimages/b.jpg";
    QTest::newRow("no leading slash") << "x.txt" << "x.txt";
    QTest::newRow("parent") << "/../evil" << "";
    QTest::newRow("parent inside") << "/a/../../evil" << "";
    QTest::newRow("parent backslash") << "\\..\\evil" << "";
    QTest::newRow("absolute") << "//etc/passwd" << "";
    QTest::newRow("drive") << "/C:/Windows/x" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("only slash") << "/" << "";
    QTest::newRow("dot") << "/./" << "";
}

void TestBackup::safeRelativePath()
{
    QFETCH(QString, record);
    QFETCH(QString, expected);
    QCOMPARE(FolderCompressor::safeRelativePath(record), expected);
}

void TestBackup::craftedArchiveWritesNothingOutside()
{
    TestDataDir dir;
    const QString archive = dir.filePath("evil.backup");
    writeArchive(archive, {{"/ok.txt", qCompress(QByteArray("fine"))},
                           {"/../evil", qCompress(QByteArray("bad"))},
                           {"/sub/../../evil2", qCompress(QByteArray("bad"))},
                           {"\\..\\evil3", qCompress(QByteArray("bad"))},
                           {"//" + dir.filePath("evil4"), qCompress(QByteArray("bad"))}});
    const QString target = dir.filePath("data_bk");
    FolderCompressor fc(archive, target);
    QVERIFY(!fc.decompressFolder(archive, target));
    QCOMPARE(fc.refusedRecords().size(), 4);
    for (const char *name : {"evil", "evil2", "evil3", "evil4"})
        QVERIFY2(!QFileInfo::exists(dir.filePath(QString::fromLatin1(name))), name);
    // Every path is checked before anything is written: not even the good record is.
    QVERIFY(!QFileInfo::exists(target));
    writeFile(dir.filePath("data/keep.txt"), "current");
    QCOMPARE(performPendingRestore(dir.filePath("data/"), target).outcome, PendingRestoreResult::RestoreMissing);
    QCOMPARE(readFile(dir.filePath("data/keep.txt")), QByteArray("current"));
}

void TestBackup::damagedOrCutArchiveIsNotOffered_data()
{
    QTest::addColumn<QByteArray>("tail");
    QByteArray damaged;
    {
        QDataStream s(&damaged, QIODevice::WriteOnly);
        s << QString("/bad.txt") << QByteArray("\x00\x00\x00\x10garbage-garbage", 19);
    }
    QByteArray cut;
    {
        QDataStream s(&cut, QIODevice::WriteOnly);
        s << QString("/cut.txt") << qCompress(QByteArray(5000, 'x'));
    }
    cut.chop(10);
    QTest::newRow("content does not uncompress") << damaged;
    QTest::newRow("archive cut inside a record") << cut;
    QTest::newRow("archive cut inside a path") << QByteArray("\x00\x00\x00\x20\x00/", 6);
}

void TestBackup::damagedOrCutArchiveIsNotOffered()
{
    QFETCH(QByteArray, tail);
    TestDataDir dir;
    const QString archive = dir.filePath("damaged.backup");
    writeArchive(archive, {{"/good.txt", qCompress(QByteArray("good"))}});
    {
        QFile f(archive);
        QVERIFY(f.open(QIODevice::Append));
        f.write(tail);
    }
    const QString target = dir.filePath("data_bk");
    FolderCompressor fc(archive, target);
    QVERIFY(!fc.decompressFolder(archive, target));
    QCOMPARE(fc.damagedRecords().size(), 1);
    QVERIFY(!QFileInfo::exists(target + "/" + FolderCompressor::completeMarkerName()));
}

void TestBackup::emptyRecordsRestoreAsEmptyFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("qCompress of nothing") << qCompress(QByteArray());
    // zlib's own compress() of nothing, behind the stated length 0.
    QTest::newRow("empty deflate stream") << QByteArray("\x00\x00\x00\x00\x78\x9c\x03\x00\x00\x00\x00\x01", 12);
    QTest::newRow("any stream behind length 0") << QByteArray("\x00\x00\x00\x00\x78\x9c\x4b\x4c\x4a\x06\x00", 11);
}

void TestBackup::emptyRecordsRestoreAsEmptyFiles()
{
    QFETCH(QByteArray, content);
    TestDataDir dir;
    const QString archive = dir.filePath("other.backup");
    writeArchive(archive, {{"/empty.txt", content}, {"/after.txt", qCompress(QByteArray("after"))}});
    const QString target = dir.filePath("data_bk");
    FolderCompressor fc(archive, target);
    QVERIFY(fc.decompressFolder(archive, target));
    QVERIFY(fc.damagedRecords().isEmpty());
    QVERIFY(QFileInfo::exists(target + "/empty.txt"));
    QCOMPARE(readFile(target + "/empty.txt"), QByteArray());
    QCOMPARE(readFile(target + "/after.txt"), QByteArray("after"));
}

using Records = QList<QPair<QString, QByteArray>>;

namespace {
// A record whose content states `statedLength` in front of the zlib stream of `data`.
QPair<QString, QByteArray> statingRecord(const QString &path, quint32 statedLength, const QByteArray &data)
{
    QByteArray content = qCompress(data);
    qToBigEndian(statedLength, reinterpret_cast<uchar *>(content.data()));
    return qMakePair(path, content);
}
} // namespace

void TestBackup::failedRestoreLeavesNothingBehind_data()
{
    QTest::addColumn<Records>("records");
    QTest::addColumn<bool>("diskFull");
    QTest::addColumn<QString>("told");

    const QPair<QString, QByteArray> good{"/adimages/a.jpg", qCompress(QByteArray(50000, 'a'))};
    // A small archive stating files of 4 GB each, more of them than the disk has room for.
    Records huge{good};
    const qint64 free = QStorageInfo(QDir::tempPath()).bytesAvailable();
    for (qint64 i = 0; i < free / 0xFFFFFFFFLL + 2; ++i)
        huge << statingRecord(QString("/big%1.bin").arg(i), 0xFFFFFFFFu, "x");
    QTest::newRow("more stated than the disk holds") << huge << false << "zu wenig Speicherplatz";
    QTest::newRow("a record inflating beyond its stated length")
        << Records{good, statingRecord("/bomb.bin", 100, QByteArray(1 << 20, 'b'))} << false
        << "beschädigt: /bomb.bin";
    QTest::newRow("a record inflating short of its stated length")
        << Records{good, statingRecord("/short.bin", 1 << 20, "four")} << false << "beschädigt: /short.bin";
    // Where the disk holds less than 4 GB, the free space already refuses it.
    QTest::newRow("a record stating 4 GB of 4 bytes")
        << Records{statingRecord("/tiny.bin", 0xFFFFFFFFu, "four")} << false
        << (free > 0xFFFFFFFFLL ? "beschädigt: /tiny.bin" : "zu wenig Speicherplatz");
    // A record without a usable path is named by its place in the archive.
    const QPair<QString, QByteArray> second{"/b.txt", qCompress(QByteArray("b"))};
    QTest::newRow("a null path") << Records{good, {QString(), qCompress(QByteArray("x"))}} << false
                                 << "abgelehnte Pfade: Eintrag 2";
    QTest::newRow("an empty path") << Records{good, second, {QString(""), qCompress(QByteArray("x"))}} << false
                                   << "abgelehnte Pfade: Eintrag 3";
    QTest::newRow("a path of separators") << Records{{"/", qCompress(QByteArray("x"))}, good} << false
                                          << "abgelehnte Pfade: Eintrag 1";
    QTest::newRow("a damaged record after good ones")
        << Records{good, {"/bad.txt", QByteArray("\x00\x00\x00\x10garbage-garbage", 19)}}
        << false << "beschädigt: /bad.txt";
    QTest::newRow("the disk runs full") << Records{good} << true
                                        << "nicht beschreibbar: /adimages/a.jpg";
}

// What a failed restore wrote is gone again, the current data stays, and the notification names the cause.
void TestBackup::failedRestoreLeavesNothingBehind()
{
    QFETCH(Records, records);
    QFETCH(bool, diskFull);
    QFETCH(QString, told);
    TestDataDir dir;
    const QString archive = dir.filePath("crafted.backup");
    writeArchive(archive, records);
    const QString target = dir.filePath("data_bk");

    FolderCompressor job(archive, target);
    QSignalSpy notes(&job, &FolderCompressor::sendNotification);
    QSignalSpy done(&job, &FolderCompressor::jobDone);
    {
        std::unique_ptr<NoSpaceToWrite> full(diskFull ? new NoSpaceToWrite : nullptr);
        job.workdecomp();
    }
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.at(0).at(0).toBool(), false);
    const QString note = notes.value(0).value(0).toString();
    QVERIFY2(note.startsWith("Wiederherstellung fehlgeschlagen§§§") && note.contains(told), qPrintable(note));
    QVERIFY(!QFileInfo::exists(target));
    writeFile(dir.filePath("data/keep.txt"), "current");
    QCOMPARE(performPendingRestore(dir.filePath("data/"), target).outcome, PendingRestoreResult::RestoreMissing);
    QCOMPARE(readFile(dir.filePath("data/keep.txt")), QByteArray("current"));
}

void TestBackup::goodArchiveRestoresAndSwaps()
{
    TestDataDir dir;
    const QString data = dir.dataPath();
    writeFile(data + "adverdov2.sqlite", "db bytes");
    writeFile(data + "empty.txt", "");
    writeFile(data + "adimages/p.jpg", QByteArray(100000, 'p'));
    writeFile(dir.filePath("data_old/keep"), "an older one");

    const QString archive = dir.filePath("Adverdo.backup");
    FolderCompressor backup(data, archive);
    QVERIFY(backup.compressFolder(data, archive));

    writeFile(data + "adverdov2.sqlite", "changed since");
    writeFile(data + "new.txt", "after the backup");

    const QString unpack = FolderCompressor::nextFreeFolder(data, "_bk");
    QCOMPARE(unpack, dir.filePath("data_bk"));
    FolderCompressor restore(archive, unpack);
    QVERIFY(restore.decompressFolder(archive, unpack));
    QVERIFY(restore.refusedRecords().isEmpty());

    const PendingRestoreResult result = performPendingRestore(data, unpack);
    QCOMPARE(result.outcome, PendingRestoreResult::Swapped);
    QCOMPARE(result.oldDataDir, dir.filePath("data_old_old"));
    QCOMPARE(readFile(data + "adverdov2.sqlite"), QByteArray("db bytes"));
    QCOMPARE(readFile(data + "adimages/p.jpg"), QByteArray(100000, 'p'));
    QVERIFY(QFileInfo::exists(data + "empty.txt"));
    QVERIFY(!QFileInfo::exists(data + "new.txt"));
    QVERIFY(!QFileInfo::exists(data + FolderCompressor::completeMarkerName()));
    QCOMPARE(readFile(result.oldDataDir + "/new.txt"), QByteArray("after the backup"));
    QCOMPARE(readFile(dir.filePath("data_old/keep")), QByteArray("an older one"));

    QCOMPARE(performPendingRestore(data, dir.filePath("gone")).outcome, PendingRestoreResult::RestoreMissing);
}

void TestBackup::archiveAndRestoreAreOwnerOnly()
{
    // The usual umask, under which a file made without care is readable by everyone.
    const mode_t oldMask = ::umask(022);
    TestDataDir dir;
    const QString data = dir.dataPath();
    writeFile(data + "adverdov2.sqlite", "db bytes");
    writeFile(data + "mysql.setup", "host=db\npassword=secret");
    writeFile(data + "adimages/2024/p.jpg", "picture");

    const QString archive = dir.filePath("Adverdo.backup");
    FolderCompressor backup(data, archive);
    const bool packed = backup.compressFolder(data, archive);
    const QString unpack = FolderCompressor::nextFreeFolder(data, "_bk");
    FolderCompressor restore(archive, unpack);
    const bool unpacked = packed && restore.decompressFolder(archive, unpack);
    ::umask(oldMask);
    QVERIFY(packed);
    QVERIFY(unpacked);

    const auto mode = [](const QString &path) {
        struct stat info = {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
    };
    QCOMPARE(mode(archive), 0600);
    QCOMPARE(mode(unpack), 0700);
    QCOMPARE(mode(unpack + "/adimages"), 0700);
    QCOMPARE(mode(unpack + "/adimages/2024"), 0700);
    for (const char *file : {"/adverdov2.sqlite", "/mysql.setup", "/adimages/2024/p.jpg"})
        QCOMPARE(mode(unpack + file), 0600);
    QCOMPARE(mode(unpack + "/" + FolderCompressor::completeMarkerName()), 0600);
    QCOMPARE(readFile(unpack + "/mysql.setup"), QByteArray("host=db\npassword=secret"));
}

void TestBackup::jobsOnThreadNotify()
{
    TestDataDir dir;
    const QString data = dir.dataPath();
    writeFile(data + "a.txt", "alpha");
    const QString archive = dir.filePath("Adverdo.backup");

    QStringList notes;
    QList<bool> results;
    auto run = [&](FolderCompressor *job, bool restore) {
        connect(job, &FolderCompressor::sendNotification, this, [&](const QString &n) { notes << n; });
        connect(job, &FolderCompressor::jobDone, this, [&](bool ok) { results << ok; });
        QPointer<QThread> thread = job->startOnThread(restore);
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 10000);
    };
    run(new FolderCompressor(data, archive), false);
    QCOMPARE(notes.value(0), "Backup wurde erstellt§§§Das Backup wurde hier erstellt: " + archive);
    run(new FolderCompressor(data + "missing/", dir.filePath("x.backup")), false);
    QCOMPARE(notes.value(1), QString("Backup fehlgeschlagen§§§Das Backup konnte nicht erstellt werden"));
    run(new FolderCompressor(archive, dir.filePath("data_bk")), true);
    QCOMPARE(notes.value(2), QString("Wiederherstellung§§§Die Wiederherstellung wurde temporär durchgeführt"));
    QCOMPARE(results, QList<bool>({true, false, true}));
    QCOMPARE(readFile(dir.filePath("data_bk/a.txt")), QByteArray("alpha"));
}

QTEST_GUILESS_MAIN(TestBackup)
#include "testbackup.moc"
