// Starts that end before the data is touched: a folder in use, a folder that can't be
// written, a damaged or read-only database. Each leaves the database file byte for byte.
// Also when the full damage check may be skipped: only for a file as the last clean end left it.
#include "messagerecorder.h"
#include "mysqltestenv.h"
#include "nospacetowrite.h"
#include "storagetesthelpers.h"
#include "common/dialogrunner.h"
#include "otherprogramhold.h"
#include "templatedatabase.h"
#include "throwawaymariadb.h"
#include "testdatadir.h"

#include "app/appresources.h"
#include "app/foldercompressor.h"
#include "app/instancelock.h"
#include "app/mainwindow.h"
#include "common/statics.h"
#include "storage/cleanendrecord.h"
#include "storage/dbfunc.h"
#include "programlog.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QAbstractButton>
#include <QLabel>
#include <QSplashScreen>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QtTest>

#include <memory>
#include <sys/fsuid.h>
#include <unistd.h>

namespace {

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/');
}

QString databaseFile()
{
    return dataFolder() + Dbfunc::getDatabaseName();
}

QString cleanEndRecord()
{
    return databaseFile() + QStringLiteral(".clean");
}

const QString kCheckSkipped = QStringLiteral("Database check skipped");

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Writes the bytes and puts the modification time back as it was.
bool writeBytesKeepingTime(const QString &path, const QByteArray &bytes)
{
    const QDateTime modified = QFileInfo(path).lastModified();
    QFile file(path);
    return writeBytes(path, bytes) && file.open(QIODevice::ReadWrite)
        && file.setFileTime(modified, QFileDevice::FileModificationTime);
}

// File times move in coarse steps of the kernel's clock: a change made within the step of the
// last write would carry the same times. Waits until a fresh file shows a later time than `path`.
bool fileClockPassed(const QString &path)
{
    const QDateTime last = QFileInfo(path).metadataChangeTime();
    QTemporaryFile probe(dataFolder() + QStringLiteral("probe_XXXXXX"));
    return probe.open() && probe.write("x") == 1 && probe.flush() && QFileInfo(probe.fileName()).lastModified() > last;
}

bool setMode(const QString &path, QFile::Permissions mode)
{
    return QFile::setPermissions(path, mode);
}

const QFile::Permissions kReadOnlyFolder = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
    | QFile::ReadOther | QFile::ExeOther;
const QFile::Permissions kOpenFolder = kReadOnlyFolder | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
const QFile::Permissions kReadOnlyFile = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
const QFile::Permissions kOpenFile = kReadOnlyFile | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;

// File permissions bind root only under another file-system user id; this thread takes
// one for as long as the guard lives (a plain user needs none).
class AsPlainUser
{
public:
    AsPlainUser()
        : m_switched(geteuid() == 0)
    {
        if (m_switched)
            setfsuid(65534);
    }
    ~AsPlainUser()
    {
        if (!m_switched)
            return;
        setfsuid(0);
        // A thread started meanwhile took the id along: the pool's threads end here, later
        // tasks get fresh ones.
        QThreadPool::globalInstance()->waitForDone();
    }
    AsPlainUser(const AsPlainUser &) = delete;
    AsPlainUser &operator=(const AsPlainUser &) = delete;

private:
    bool m_switched;
};

// The global pool's one thread reads files as the plain user while the guard lives, the
// window's thread stays root: a check beside the window can't open the data folder until heal().
class PoolAsPlainUser
{
public:
    PoolAsPlainUser()
        : m_maxThreads(pool()->maxThreadCount())
        , m_expiry(pool()->expiryTimeout())
    {
        pool()->waitForDone(); // ends the pool's threads: the task below starts the only one
        pool()->setMaxThreadCount(1);
        pool()->setExpiryTimeout(-1);
        pool()->start([] { setfsuid(65534); });
    }
    ~PoolAsPlainUser()
    {
        pool()->waitForDone();
        pool()->setExpiryTimeout(m_expiry);
        pool()->setMaxThreadCount(m_maxThreads);
    }
    PoolAsPlainUser(const PoolAsPlainUser &) = delete;
    PoolAsPlainUser &operator=(const PoolAsPlainUser &) = delete;

    // Runs after every task queued before it.
    void heal() { pool()->start([] { setfsuid(0); }); }

private:
    static QThreadPool *pool() { return QThreadPool::globalInstance(); }
    int m_maxThreads;
    int m_expiry;
};

const QString kUnwritable = QStringLiteral("nicht schreiben");

// A table no start reads, at the end of the file; filled on its own connection.
bool addTableTheStartNeverReads()
{
    bool ok = false;
    {
        Dbfunc db{QString()};
        const bool started = db.beginWork();
        ok = db.executeSQL(QStringLiteral("CREATE TABLE rot (id INTEGER PRIMARY KEY, t TEXT)"));
        for (int i = 0; ok && i < 2000; ++i)
            ok = db.executeSQL(QStringLiteral("INSERT INTO rot (t) VALUES (?)"), {QString(200, QLatin1Char('r'))});
        ok = db.endWork(started, ok);
    }
    Dbfunc::Close();
    return ok;
}

// Overwrites the file's last page in place, as bit rot below the file system would: size and
// modification time stay. Only the status-change time moves, which rot would not move.
bool rotLastPage(const QString &path)
{
    const QDateTime modified = QFileInfo(path).lastModified();
    QFile file(path);
    const int page = 4096;
    return file.open(QIODevice::ReadWrite) && file.seek(file.size() - page)
        && file.write(QByteArray(page, '\xA5')) == page && file.flush()
        && file.setFileTime(modified, QFileDevice::FileModificationTime);
}


// Ads enough for the title index to fill several leaf pages; on its own connection.
bool addAds()
{
    bool ok = false;
    {
        Dbfunc db{QString()};
        const bool started = db.beginWork();
        ok = true;
        for (int id = 1; ok && id <= 600; ++id)
            ok = db.executeSQL(QStringLiteral("INSERT INTO items (id, folder, title) VALUES (?, -9, ?)"),
                               {id, QStringLiteral("Stuhl %1").arg(id, 5, 10, QLatin1Char('0'))});
        ok = db.endWork(started, ok);
    }
    Dbfunc::Close();
    return ok;
}

// Runs a one-answer statement on a read-only connection of its own, which leaves the file as it is.
QString readOnlyAnswer(const QString &path, const QString &sql)
{
    const QString name = QStringLiteral("damageprobe");
    QString answer;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QSqlQuery query(db);
        if (db.open() && query.exec(sql) && query.next())
            answer = query.value(0).toString();
        else
            answer = db.lastError().text() + query.lastError().text();
    }
    QSqlDatabase::removeDatabase(name);
    return answer;
}

// Where a title starts inside a cell of a leaf page of the title index, or -1.
qint64 titleInTheIndex(const QString &path)
{
    const int pageSize = readOnlyAnswer(path, QStringLiteral("PRAGMA page_size")).toInt();
    const int page = readOnlyAnswer(path, QStringLiteral("SELECT min(pageno) FROM dbstat WHERE "
                                                         "name = 'items_title_idx' AND pagetype = 'leaf'"))
                         .toInt();
    QFile file(path);
    if (pageSize <= 0 || page <= 1 || !file.open(QIODevice::ReadOnly) || !file.seek(qint64(page - 1) * pageSize))
        return -1;
    const QByteArray bytes = file.read(pageSize);
    // An index leaf: its cell count at 3, the pointers to the cells from 8 on. The title follows
    // a few bytes of lengths and types at the start of the cell.
    const auto twoBytes = [&bytes](int at) { return quint8(bytes.at(at)) << 8 | quint8(bytes.at(at + 1)); };
    if (bytes.size() != pageSize || quint8(bytes.at(0)) != 0x0A || twoBytes(3) == 0)
        return -1;
    const int cell = twoBytes(8);
    const int title = bytes.indexOf("Stuhl ", cell);
    return title < 0 || title > cell + 8 ? -1 : qint64(page - 1) * pageSize + title;
}

// Only the check of the indexes against their tables finds it: the page check says "ok".
bool damageOnlyTheIndexCheckFinds(const QString &path)
{
    return readOnlyAnswer(path, QStringLiteral("PRAGMA quick_check(1)")) == QLatin1String("ok")
        && readOnlyAnswer(path, QStringLiteral("PRAGMA integrity_check(1)")).contains(QLatin1String("items_title_idx"));
}

// A database file damaged in the way named: a page of garbage in the middle, four bytes of an
// entry of the title index, cut short, or no database at all.
QByteArray damaged(QByteArray bytes, const QString &damage)
{
    const int pageSize = 4096;
    if (damage == QLatin1String("index")) {
        const qint64 at = titleInTheIndex(databaseFile());
        if (at > 0)
            bytes.replace(int(at), 4, "Tisc", 4);
    } else if (damage == QLatin1String("middle")) {
        const int page = bytes.size() / pageSize / 2;
        bytes.replace(page * pageSize, pageSize, QByteArray(pageSize, '\xA5'));
    } else if (damage == QLatin1String("cut")) {
        bytes.truncate(bytes.size() / 2);
    } else {
        bytes = QByteArray("Name;Preis\nTisch;20\n").repeated(500);
    }
    return bytes;
}

} // namespace

// The texts the splash screen showed while it lives, each once.
class SplashWatch
{
public:
    SplashWatch()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *screen = qobject_cast<QSplashScreen *>(widget);
                if (screen && screen->isVisible() && !messages.contains(screen->message()))
                    messages << screen->message();
            }
        });
        m_timer.start(100);
    }
    void stop() { m_timer.stop(); }

    QStringList messages;

private:
    QTimer m_timer;
};

// Collects the addresses the window hands to the desktop.
class FolderRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

class TestStartChecks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void refusedSecondStartWritesNothing();
    void unwritableFolderIsNoRunningInstance_data();
    void unwritableFolderIsNoRunningInstance();
    void damagedDatabaseStaysAsItIs_data();
    void damagedDatabaseStaysAsItIs();
    void fileUnchangedSinceACleanEndSkipsTheCheck_data();
    void fileUnchangedSinceACleanEndSkipsTheCheck();
    void backupTakesThePlaceOfADamagedDatabase();
    void damageBelowTheFileSystemIsFoundAfterTheWindowShows_data();
    void damageBelowTheFileSystemIsFoundAfterTheWindowShows();
    void startWritesWaitForTheCheck_data();
    void startWritesWaitForTheCheck();
    void startWritesWaitForTheListRead();
    void checkThatCouldNotRunIsNoPassedCheck_data();
    void checkThatCouldNotRunIsNoPassedCheck();
    void readOnlyDatabaseNamesTheFolder_data();
    void readOnlyDatabaseNamesTheFolder();
    void restoreQuestionReadsGerman();
    void startWaitsOutAHeldDatabase_data();
    void startWaitsOutAHeldDatabase();
    void networkStartWaitsOutAServerOutage();

private:
    // The template with the consent given and an account the every-start repairs would change.
    void prepareData();
    // Starts the window and closes it again: the program's clean end records the file.
    void endCleanly();
    // An archive of the data as it is now, with the option "fromBackup" set in it.
    QString makeBackup();

    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<TemplateDatabase> m_template;
    FolderRecorder m_folders;
};

void TestStartChecks::initTestCase()
{
    initAppResources();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
}

void TestStartChecks::init()
{
    m_dir = std::make_unique<TestDataDir>();
    QVERIFY(m_template->copyIntoDataFolder());
    prepareData();
    m_folders.urls.clear();
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_folders, "open");
}

void TestStartChecks::cleanup()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // Folders made read-only must be removable again.
    if (m_dir) {
        setMode(dataFolder(), kOpenFolder);
        setMode(databaseFile(), kOpenFile);
    }
    m_dir.reset();
}

void TestStartChecks::prepareData()
{
    {
        Dbfunc db{QString()};
        QVERIFY2(db.lastError.isEmpty(), qPrintable(db.lastError));
        QVERIFY2(db.setOption(QStringLiteral("acceptpriv"), QStringLiteral("1")), qPrintable(db.lastError));
        QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO accounts (id, accountname, platform, username, hasshop) "
                                             "VALUES (1, '', 'Quoka', 'anna@example.org', 0)")));
    }
    Dbfunc::Close();
}

void TestStartChecks::endCleanly()
{
    {
        MainWindow window;
        QVERIFY(!window.startAborted());
        QVERIFY(!QFile::exists(cleanEndRecord()));
    }
    QVERIFY(QFile::exists(cleanEndRecord()));
    QTRY_VERIFY(fileClockPassed(databaseFile()));
}

QString TestStartChecks::makeBackup()
{
    const QString saved = m_dir->filePath(QStringLiteral("saved"));
    const QString archive = m_dir->filePath(QStringLiteral("Adverdo.backup"));
    if (!QDir().mkpath(saved) || !QFile::copy(databaseFile(), QDir(saved).filePath(Dbfunc::getDatabaseName())))
        return QString();
    {
        Dbfunc backup(saved);
        requireWritten(backup.setOption(QStringLiteral("fromBackup"), QStringLiteral("yes")), backup);
    }
    Dbfunc::Close();
    return FolderCompressor(saved, archive).compressFolder(saved, archive) ? archive : QString();
}

void TestStartChecks::refusedSecondStartWritesNothing()
{
    InstanceLock running(dataFolder());
    QVERIFY(running.tryLock());
    const QByteArray before = bytesOf(databaseFile());

    MessageRecorder recorder;
    {
        MainWindow window;
        QVERIFY(window.startAborted());
    }
    QCOMPARE(recorder.messages.size(), 1);
    QVERIFY2(recorder.messages.first().contains(QStringLiteral("läuft bereits")), qPrintable(recorder.messages.first()));
    QVERIFY(bytesOf(databaseFile()) == before);
    QVERIFY(!QFile::exists(databaseFile() + QStringLiteral("-journal")));
}

void TestStartChecks::unwritableFolderIsNoRunningInstance_data()
{
    QTest::addColumn<bool>("diskFull");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no space to write") << true << "File too large";
    QTest::newRow("folder without write permission") << false << "Permission denied";
}

void TestStartChecks::unwritableFolderIsNoRunningInstance()
{
    QFETCH(bool, diskFull);
    QFETCH(QString, reason);
    const QByteArray before = bytesOf(databaseFile());
    if (!diskFull)
        QVERIFY(setMode(dataFolder(), kReadOnlyFolder));

    MessageRecorder recorder;
    {
        std::unique_ptr<NoSpaceToWrite> full(diskFull ? new NoSpaceToWrite : nullptr);
        std::unique_ptr<AsPlainUser> plain(diskFull ? nullptr : new AsPlainUser);
        MainWindow window;
        QVERIFY(window.startAborted());
    }
    QCOMPARE(recorder.messages.size(), 1);
    const QString text = recorder.messages.first();
    QVERIFY2(!text.contains(QStringLiteral("läuft bereits")), qPrintable(text));
    QVERIFY2(text.contains(kUnwritable), qPrintable(text));
    QVERIFY2(text.contains(QDir::toNativeSeparators(dataFolder())), qPrintable(text));
    QVERIFY2(text.contains(reason), qPrintable(text));
    QCOMPARE(recorder.kinds.first(), 2);
    QVERIFY(bytesOf(databaseFile()) == before);
    QVERIFY(!QFile::exists(dataFolder() + InstanceLock::fileName()));
}

void TestStartChecks::damagedDatabaseStaysAsItIs_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("afterCleanEnd");
    QTest::addColumn<bool>("timeKept");
    QTest::newRow("garbage in the middle") << "middle" << false << false;
    QTest::newRow("cut short") << "cut" << false << false;
    QTest::newRow("not a database") << "foreign" << false << false;
    // The damage came after the last clean end, so the file is no longer as it left it.
    QTest::newRow("garbage in the middle after a clean end") << "middle" << true << false;
    QTest::newRow("cut short after a clean end") << "cut" << true << false;
    QTest::newRow("garbage in the middle after a clean end, time put back") << "middle" << true << true;
    QTest::newRow("index entry changed after a clean end, time put back") << "index" << true << true;
}

void TestStartChecks::damagedDatabaseStaysAsItIs()
{
    QFETCH(QString, damage);
    QFETCH(bool, afterCleanEnd);
    QFETCH(bool, timeKept);
    const bool index = damage == QLatin1String("index");
    if (index)
        QVERIFY(addAds());
    if (afterCleanEnd)
        endCleanly();
    if (QTest::currentTestFailed())
        return;
    const QByteArray bytes = damaged(bytesOf(databaseFile()), damage);
    QVERIFY(timeKept ? writeBytesKeepingTime(databaseFile(), bytes) : writeBytes(databaseFile(), bytes));
    if (index)
        QVERIFY(damageOnlyTheIndexCheckFinds(databaseFile()));

    // Every dialog is answered with No: no backup is restored.
    QStringList shown;
    DialogRunner::setHandler([&shown](QDialog *dialog) {
        const auto *content = dialog->findChild<QLabel *>(QStringLiteral("ContentLabel"));
        shown << (content ? content->text() : dialog->windowTitle());
        return int(QDialog::Rejected);
    });
    {
        MainWindow window;
        QVERIFY(window.startAborted());
    }
    DialogRunner::clear();
    QCOMPARE(shown.size(), 2);
    QVERIFY2(shown.at(0).startsWith(QStringLiteral("Die Datenbank ist defekt.")), qPrintable(shown.at(0)));
    // The folder and the way to pack the file on this system, not on another one.
    QVERIFY2(shown.at(0).contains(QDir::toNativeSeparators(dataFolder())), qPrintable(shown.at(0)));
    QVERIFY2(shown.at(0).contains(QStringLiteral("\"Komprimieren\"")), qPrintable(shown.at(0)));
    QVERIFY2(!shown.at(0).contains(QStringLiteral("Explorer")) && !shown.at(0).contains(QStringLiteral("Senden an")),
             qPrintable(shown.at(0)));
    QVERIFY2(shown.at(1).startsWith(QStringLiteral("Möchtest Du jetzt eine Datensicherung")), qPrintable(shown.at(1)));
    QCOMPARE(m_folders.urls, QList<QUrl>{QUrl::fromLocalFile(dataFolder())});
    QVERIFY(bytesOf(databaseFile()) == bytes);
    QVERIFY(!QFile::exists(cleanEndRecord()));
}

void TestStartChecks::fileUnchangedSinceACleanEndSkipsTheCheck_data()
{
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("skipped");
    QTest::newRow("nothing") << "" << true;
    QTest::newRow("a journal left beside it") << "journal" << false;
    QTest::newRow("a start without a clean end") << "crash" << false;
}

void TestStartChecks::fileUnchangedSinceACleanEndSkipsTheCheck()
{
    QFETCH(QString, after);
    QFETCH(bool, skipped);
    endCleanly();
    if (QTest::currentTestFailed())
        return;
    if (after == QLatin1String("journal")) {
        QVERIFY(writeBytes(databaseFile() + QStringLiteral("-journal"), QByteArray()));
    } else if (after == QLatin1String("crash")) {
        // Opening the file at start forgets the record; a run that ends without closing writes none.
        { Dbfunc db{QString()}; }
        Dbfunc::Close();
    }

    LogCapture log;
    {
        MainWindow window;
        QVERIFY(!window.startAborted());
        QCOMPARE(log.count(kCheckSkipped), skipped ? 1 : 0);
        QVERIFY(!QFile::exists(cleanEndRecord()));
    }
    QVERIFY(QFile::exists(cleanEndRecord()));
}

void TestStartChecks::backupTakesThePlaceOfADamagedDatabase()
{
    // A backup made while the data was sound.
    const QString archive = makeBackup();
    QVERIFY(!archive.isEmpty());
    const QByteArray bytes = damaged(bytesOf(databaseFile()), QStringLiteral("middle"));
    QVERIFY(writeBytes(databaseFile(), bytes));

    QStringList shown;
    DialogRunner::setHandler([&shown, &archive](QDialog *dialog) {
        if (auto *files = qobject_cast<QFileDialog *>(dialog)) {
            shown << files->windowTitle();
            files->selectFile(archive);
        } else if (const auto *content = dialog->findChild<QLabel *>(QStringLiteral("ContentLabel"))) {
            shown << content->text();
        }
        return int(QDialog::Accepted);
    });
    MainWindow window;
    DialogRunner::clear();
    QVERIFY2(!window.startAborted(), qPrintable(shown.join(QLatin1Char('|'))));
    QCOMPARE(shown.size(), 4);
    QVERIFY(shown.at(0).startsWith(QStringLiteral("Die Datenbank ist defekt.")));
    QVERIFY(shown.at(1).startsWith(QStringLiteral("Möchtest Du jetzt eine Datensicherung wiederherstellen?")));
    QCOMPARE(shown.at(2), QStringLiteral("Datensicherung laden"));
    QVERIFY(shown.at(3).startsWith(QStringLiteral("Die Wiederherstellung war erfolgreich.")));
    QCOMPARE(window.database()->getOption(QStringLiteral("fromBackup")).valueOr(QString()), QStringLiteral("yes"));
    QCOMPARE(window.database()->getCurrentDataDir(), dataFolder());
    // The damaged file waits beside it, as it was, for the support.
    QString oldFolder = dataFolder();
    oldFolder.chop(1);
    QVERIFY(bytesOf(oldFolder + QStringLiteral("_old/") + Dbfunc::getDatabaseName()) == bytes);
}

void TestStartChecks::damageBelowTheFileSystemIsFoundAfterTheWindowShows_data()
{
    QTest::addColumn<bool>("restore");
    QTest::newRow("no backup restored") << false;
    QTest::newRow("a backup takes its place at the end") << true;
}

// The start skips its check of a file unchanged since a clean end; damage the check would find
// is still told once the window stands, and from then on nothing is written into the file.
void TestStartChecks::damageBelowTheFileSystemIsFoundAfterTheWindowShows()
{
    QFETCH(bool, restore);
    QVERIFY(addTableTheStartNeverReads());
    const QString archive = restore ? makeBackup() : QString();
    endCleanly();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(rotLastPage(databaseFile()));
    // Below the file system not even the status-change time would have moved.
    CleanEndRecord::write(databaseFile());

    QStringList shown;
    DialogRunner::setHandler([&shown, &archive, restore](QDialog *dialog) {
        if (auto *files = qobject_cast<QFileDialog *>(dialog)) {
            shown << files->windowTitle();
            files->selectFile(archive);
        } else if (const auto *content = dialog->findChild<QLabel *>(QStringLiteral("ContentLabel"))) {
            shown << content->text();
        }
        return int(restore ? QDialog::Accepted : QDialog::Rejected);
    });
    QByteArray bytes;
    {
        LogCapture log;
        MainWindow window;
        QVERIFY(!window.startAborted());
        QCOMPARE(log.count(kCheckSkipped), 1);
        QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= (restore ? 4 : 2), 20000);
        bytes = bytesOf(databaseFile());
        QVERIFY2(shown.at(0).startsWith(QStringLiteral("Die Datenbank ist defekt.")), qPrintable(shown.at(0)));
        QVERIFY2(shown.at(1).startsWith(QStringLiteral("Möchtest Du jetzt eine Datensicherung")), qPrintable(shown.at(1)));
        if (restore) {
            QCOMPARE(shown.at(2), QStringLiteral("Datensicherung laden"));
            QVERIFY2(shown.at(3).startsWith(QStringLiteral("Die Daten wurden temporär wieder hergestellt")),
                     qPrintable(shown.at(3)));
        }
        QVERIFY(!window.database()->executeSQL(
            QStringLiteral("INSERT INTO options (optionname, optionvalue) VALUES ('late', 'write')")));
        QVERIFY(window.database()->lastError.contains(QStringLiteral("malformed")));
        QTest::qWait(200);
    }
    DialogRunner::clear();
    QCOMPARE(shown.size(), restore ? 4 : 2);
    QVERIFY(!QFile::exists(cleanEndRecord()));
    if (!restore) {
        QVERIFY(bytesOf(databaseFile()) == bytes);
        return;
    }
    // The damaged folder waits beside the restored one, as it was when the damage was found.
    QString oldFolder = dataFolder();
    oldFolder.chop(1);
    QVERIFY(bytesOf(oldFolder + QStringLiteral("_old/") + Dbfunc::getDatabaseName()) == bytes);
    {
        Dbfunc db{QString()};
        QCOMPARE(db.getOption(QStringLiteral("fromBackup")).valueOr(QString()), QStringLiteral("yes"));
    }
    Dbfunc::Close();
}

void TestStartChecks::startWritesWaitForTheCheck_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("withAccount");
    QTest::newRow("damaged table, workers would start") << "table" << true;
    QTest::newRow("damaged table, settings would open") << "table" << false;
    QTest::newRow("damaged index, workers would start") << "index" << true;
    QTest::newRow("sound, settings open after the check") << "" << false;
}

// A file unchanged since a clean end is checked beside the window: the start writes nothing into
// it before the check has passed, and a damaged file is told before anything else opens.
void TestStartChecks::startWritesWaitForTheCheck()
{
    QFETCH(QString, damage);
    QFETCH(bool, withAccount);
    const bool index = damage == QLatin1String("index");
    if (!damage.isEmpty())
        QVERIFY(index ? addAds() : addTableTheStartNeverReads());
    if (!withAccount) {
        {
            Dbfunc db{QString()};
            QVERIFY(db.executeSQL(QStringLiteral("DELETE FROM accounts")));
        }
        Dbfunc::Close();
    }
    const QString stale = QStringLiteral("left by the last run");
    {
        MainWindow window;
        QVERIFY(!window.startAborted());
        // Every start writes the workstation's name again.
        QVERIFY2(window.database()->setOption(QStringLiteral("localName"), stale),
                 qPrintable(window.database()->lastError));
    }
    QVERIFY(QFile::exists(cleanEndRecord()));
    QTRY_VERIFY(fileClockPassed(databaseFile()));
    if (!damage.isEmpty()) {
        // Size and modification time stay, as with bit rot below the file system.
        QVERIFY(index ? writeBytesKeepingTime(databaseFile(), damaged(bytesOf(databaseFile()), damage))
                      : rotLastPage(databaseFile()));
        if (index)
            QVERIFY(damageOnlyTheIndexCheckFinds(databaseFile()));
        CleanEndRecord::write(databaseFile());
    }
    const QByteArray before = bytesOf(databaseFile());

    QStringList shown;
    QList<bool> untouched;
    DialogRunner::setHandler([&shown, &untouched, &before](QDialog *dialog) {
        const auto *content = dialog->findChild<QLabel *>(QStringLiteral("ContentLabel"));
        shown << (content ? content->text() : QString::fromLatin1(dialog->metaObject()->className()));
        untouched << (bytesOf(databaseFile()) == before);
        return int(QDialog::Rejected);
    });
    {
        LogCapture log;
        MainWindow window;
        QVERIFY(!window.startAborted());
        QCOMPARE(log.count(kCheckSkipped), 1);
        QVERIFY(bytesOf(databaseFile()) == before);
        QCOMPARE(window.database()->getOption(QStringLiteral("localName")).valueOr(QString()), stale);
        if (!damage.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= 2, 20000);
            // Longer than the settings wait after a sound check: neither they nor the workers come.
            QTest::qWait(1500);
            QCOMPARE(shown.size(), 2);
            QVERIFY2(shown.at(0).startsWith(QStringLiteral("Die Datenbank ist defekt.")), qPrintable(shown.at(0)));
            QVERIFY2(shown.at(1).startsWith(QStringLiteral("Möchtest Du jetzt eine Datensicherung")),
                     qPrintable(shown.at(1)));
            QCOMPARE(untouched, (QList<bool>{true, true}));
            QVERIFY(bytesOf(databaseFile()) == before);
            QVERIFY(window.workerThreads().isEmpty());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 20000);
            QCOMPARE(shown.first(), QStringLiteral("Setup"));
            QCOMPARE(window.database()->getOption(QStringLiteral("localName")).valueOr(QString()),
                     qApp->property("localName").toString());
            QVERIFY(bytesOf(databaseFile()) != before);
        }
    }
    DialogRunner::clear();
}

// The writes held for the check also wait until the list's read has ended: on the local file a
// write waits while a read holds it, and the window would stand still with it.
void TestStartChecks::startWritesWaitForTheListRead()
{
    {
        Dbfunc db{QString()};
        QVERIFY(db.executeSQL(QStringLiteral("DELETE FROM accounts"))); // no workers; the settings are refused
    }
    Dbfunc::Close();
    const QString localName = QStringLiteral("localName");
    const QString stale = QStringLiteral("left by the last run");
    QString logFolder;
    {
        MainWindow window;
        QVERIFY(!window.startAborted());
        QVERIFY2(window.database()->setOption(localName, stale), qPrintable(window.database()->lastError));
        logFolder = window.database()->getCurrentLogDir();
    }
    QVERIFY(QFile::exists(cleanEndRecord()));
    QTRY_VERIFY(fileClockPassed(databaseFile()));
    // The background check tells its end in the program's log only.
    const auto checksDone = [&logFolder] {
        return programLog(logFolder).count(QLatin1String("Database check done"));
    };
    const int checksBefore = checksDone();
    DialogRunner::setHandler([](QDialog *) { return int(QDialog::Rejected); });
    // The list is read again whenever a read ends, until a few reads have ended after the check.
    int readsAfterCheck = 0;
    QStringList namesAtEachEnd;
    {
        MainWindow window;
        QVERIFY(!window.startAborted());
        const QMetaObject::Connection again = connect(&window, &MainWindow::listLoaded, &window, [&] {
            namesAtEachEnd << window.database()->getOption(localName).valueOr(QString());
            if (checksDone() > checksBefore)
                ++readsAfterCheck;
            if (readsAfterCheck < 3)
                window.reloadData(QString());
        });
        QTRY_COMPARE_WITH_TIMEOUT(readsAfterCheck, 3, 20000);
        disconnect(again);
        QVERIFY2(namesAtEachEnd.count(stale) == namesAtEachEnd.size(),
                 qPrintable(namesAtEachEnd.join(QLatin1Char('|'))));
        QTRY_COMPARE(window.database()->getOption(localName).valueOr(QString()), qApp->property("localName").toString());
    }
    DialogRunner::clear();
}

void TestStartChecks::checkThatCouldNotRunIsNoPassedCheck_data()
{
    QTest::addColumn<bool>("damage");
    QTest::addColumn<bool>("runsLater");
    QTest::newRow("damaged, a later try runs") << true << true;
    QTest::newRow("sound, a later try runs") << false << true;
    QTest::newRow("no try runs") << false << false;
}

// A check beside the window that could not open the file has not passed: it is tried again,
// and the start writes nothing into the file before a try has run.
void TestStartChecks::checkThatCouldNotRunIsNoPassedCheck()
{
    QFETCH(bool, damage);
    QFETCH(bool, runsLater);
    if (geteuid() != 0)
        QSKIP("Another file-system user for the pool's thread needs root");
    if (damage)
        QVERIFY(addTableTheStartNeverReads());
    const QString localName = QStringLiteral("localName");
    const QString stale = QStringLiteral("left by the last run");
    {
        MainWindow window;
        QVERIFY(!window.startAborted());
        QVERIFY2(window.database()->setOption(localName, stale), qPrintable(window.database()->lastError));
    }
    QVERIFY(QFile::exists(cleanEndRecord()));
    QTRY_VERIFY(fileClockPassed(databaseFile()));
    if (damage) {
        QVERIFY(rotLastPage(databaseFile()));
        CleanEndRecord::write(databaseFile());
    }
    const QByteArray before = bytesOf(databaseFile());

    QStringList shown;
    DialogRunner::setHandler([&shown](QDialog *dialog) {
        const auto *content = dialog->findChild<QLabel *>(QStringLiteral("ContentLabel"));
        shown << (content ? content->text() : QString::fromLatin1(dialog->metaObject()->className()));
        return int(QDialog::Rejected);
    });
    {
        PoolAsPlainUser pool;
        LogCapture log;
        MainWindow window;
        QVERIFY(!window.startAborted());
        QCOMPARE(log.count(kCheckSkipped), 1);
        // The first try was queued before: it could not open the file.
        if (runsLater)
            pool.heal();
        if (damage) {
            QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= 2, 30000);
            QVERIFY2(shown.at(0).startsWith(QStringLiteral("Die Datenbank ist defekt.")), qPrintable(shown.at(0)));
            QVERIFY2(shown.at(1).startsWith(QStringLiteral("Möchtest Du jetzt eine Datensicherung")),
                     qPrintable(shown.at(1)));
            QVERIFY(bytesOf(databaseFile()) == before);
            QVERIFY(window.workerThreads().isEmpty());
        } else if (runsLater) {
            QTRY_COMPARE_WITH_TIMEOUT(window.database()->getOption(localName).valueOr(QString()),
                                      qApp->property("localName").toString(), 30000);
            QVERIFY2(shown.isEmpty(), qPrintable(shown.join(QLatin1Char('|'))));
        } else {
            // Told once the tries are used up; still nothing written, no worker started.
            QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 60000);
            QCOMPARE(shown.size(), 1);
            QVERIFY2(shown.first().contains(QStringLiteral("nicht prüfen")), qPrintable(shown.first()));
            QVERIFY2(shown.first().contains(QDir::toNativeSeparators(dataFolder())), qPrintable(shown.first()));
            QCOMPARE(window.database()->getOption(localName).valueOr(QString()), stale);
            QVERIFY(bytesOf(databaseFile()) == before);
            QVERIFY(window.workerThreads().isEmpty());
        }
    }
    DialogRunner::clear();
}

// The question of a pending restore comes before the language is read: its buttons read
// German all the same, whatever the system's locale (here "C").
void TestStartChecks::restoreQuestionReadsGerman()
{
    {
        Dbfunc db{QString()};
        QVERIFY2(db.setOption(QStringLiteral("RESTOREMODE"), m_dir->filePath(QStringLiteral("gone"))),
                 qPrintable(db.lastError));
    }
    Dbfunc::Close();
    QStringList buttons;
    DialogRunner::setHandler([&buttons](QDialog *dialog) {
        for (const QAbstractButton *button : dialog->findChildren<QAbstractButton *>())
            buttons << button->text();
        return int(QDialog::Rejected);
    });
    MainWindow window;
    DialogRunner::clear();
    QVERIFY(!window.startAborted());
    QVERIFY2(buttons.contains(QStringLiteral("&Ja")) && buttons.contains(QStringLiteral("&Nein")),
             qPrintable(buttons.join(QLatin1Char('|'))));
}

void TestStartChecks::readOnlyDatabaseNamesTheFolder_data()
{
    QTest::addColumn<bool>("fileOnly");
    QTest::newRow("read-only file") << true;
    QTest::newRow("read-only folder") << false;
}

void TestStartChecks::readOnlyDatabaseNamesTheFolder()
{
    QFETCH(bool, fileOnly);
    const QByteArray before = bytesOf(databaseFile());
    // The plain user reaches the data folder; the row decides what it may write there.
    for (QDir up(dataFolder()); up.cdUp() && up.path().startsWith(m_dir->path());)
        QVERIFY(setMode(up.path(), kOpenFolder));
    QVERIFY(setMode(dataFolder(), fileOnly ? kOpenFolder : kReadOnlyFolder));
    QVERIFY(setMode(databaseFile(), fileOnly ? kReadOnlyFile : kOpenFile));

    MessageRecorder recorder;
    {
        AsPlainUser plain;
        MainWindow window;
        QVERIFY(window.startAborted());
    }
    QCOMPARE(recorder.messages.size(), 1);
    const QString text = recorder.messages.first();
    QVERIFY2(text.contains(kUnwritable), qPrintable(text));
    QVERIFY2(text.contains(QDir::toNativeSeparators(dataFolder())), qPrintable(text));
    QCOMPARE(recorder.kinds.first(), 2);
    QVERIFY(bytesOf(databaseFile()) == before);
}

void TestStartChecks::startWaitsOutAHeldDatabase_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<QString>("told");
    QTest::newRow("file held by another program")
        << false << 20000 << "Die Datenbank wird gerade von einem anderen Programm benutzt – Adverdo wartet …";
    QTest::newRow("options locked by another workstation")
        << true << 8000 << "Die Datenbank wird gerade von einem anderen Arbeitsplatz benutzt – Adverdo wartet …";
}

// A start while another holds the database waits with the splash saying so, in German, and goes
// on by itself once the hold ends: no box, no aborted start, the stored options read.
void TestStartChecks::startWaitsOutAHeldDatabase()
{
    QFETCH(bool, server);
    QFETCH(int, holdMs);
    QFETCH(QString, told);
    OtherProgramHold hold;
    if (server) {
        const MySqlTestEnv env = MySqlTestEnv::fromEnvironment();
        MYSQL_REQUIRE_OR_SKIP(env);
        if (!OtherProgramHold::available(QStringLiteral("mariadb")))
            QSKIP("MariaDB client not installed");
        MySqlTestEnv other = env;
        other.database = env.createScratchDatabase(QStringLiteral("adv_start_locked"));
        QVERIFY(!other.database.isEmpty());
        writeMysqlSetup(dataFolder(), env.host, env.port, env.user, env.password, other.database, true);
        {
            Dbfunc db{QString()};
            QVERIFY2(db.isMysql && db.lastError.isEmpty(), qPrintable(db.lastError));
            QVERIFY(db.setOption(QStringLiteral("acceptpriv"), QStringLiteral("1")));
        }
        Dbfunc::Close();
        QVERIFY(hold.startOnServer(other, QStringLiteral("LOCK TABLES options WRITE")));
    } else {
        if (!OtherProgramHold::available())
            QSKIP("sqlite3 shell not installed");
        QVERIFY(hold.start(databaseFile()));
    }
    QTimer::singleShot(holdMs, [&hold] { hold.release(); });
    SplashWatch splash;
    MessageRecorder recorder;
    QElapsedTimer clock;
    clock.start();
    {
        MainWindow window;
        const qint64 took = clock.elapsed();
        splash.stop();
        QVERIFY(!window.startAborted());
        QVERIFY2(took >= holdMs - 1000, qPrintable(QString::number(took)));
        QVERIFY2(splash.messages.contains(told), qPrintable(splash.messages.join(QLatin1Char('|'))));
        QVERIFY2(recorder.messages.isEmpty(), qPrintable(recorder.messages.join(QLatin1Char('|'))));
        QCOMPARE(window.database()->getOption(QStringLiteral("acceptpriv")).valueOr(QString()), QStringLiteral("1"));
    }
    if (server)
        resetStorageState();
}

// A start of the network edition while its server is down tells the outage on the splash and
// waits: no box, no first-run settings, no ended start. Once the server answers again the
// window comes up on the stored data.
void TestStartChecks::networkStartWaitsOutAServerOutage()
{
    if (!ThrowawayMariaDb::available())
        QSKIP("MariaDB server programs not installed");
    ThrowawayMariaDb server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    const MySqlTestEnv env = server.env();
    writeMysqlSetup(dataFolder(), env.host, env.port, env.user, env.password, env.database, true);
    {
        Dbfunc db{QString()};
        QVERIFY2(db.isMysql && db.lastError.isEmpty(), qPrintable(db.lastError));
        QVERIFY(db.setOption(QStringLiteral("acceptpriv"), QStringLiteral("1")));
        QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO accounts (id, accountname, platform, username, hasshop) "
                                             "VALUES (1, '', 'Quoka', 'anna@example.org', 0)")));
    }
    Dbfunc::Close();
    server.stop();

    const int outageMs = 6000;
    bool restarted = false;
    QTimer::singleShot(outageMs, [&server, &restarted] { restarted = server.start(); });
    SplashWatch splash;
    MessageRecorder recorder;
    QElapsedTimer clock;
    clock.start();
    {
        MainWindow window;
        const qint64 took = clock.elapsed();
        splash.stop();
        QVERIFY(restarted);
        QVERIFY(!window.startAborted());
        QVERIFY2(took >= outageMs - 1000, qPrintable(QString::number(took)));
        QVERIFY2(splash.messages.contains(QStringLiteral("Datenbankserver nicht erreichbar – Adverdo wartet …")),
                 qPrintable(splash.messages.join(QLatin1Char('|'))));
        QVERIFY2(recorder.messages.isEmpty(), qPrintable(recorder.messages.join(QLatin1Char('|'))));
        QVERIFY(window.database()->isMysql);
        // Read as the window's workers start beside it: a read that meets one of their writes is tried again.
        OptionRead consent = window.database()->getOption(QStringLiteral("acceptpriv"));
        for (int i = 0; !consent.ok() && i < 50; ++i) {
            QTest::qWait(100);
            consent = window.database()->getOption(QStringLiteral("acceptpriv"));
        }
        QVERIFY2(consent.ok(), qPrintable(consent.error()));
        QCOMPARE(consent.valueOr(QString()), QStringLiteral("1"));
    }
    resetStorageState();
}

QTEST_MAIN(TestStartChecks)
#include "teststartchecks.moc"
