// Starts that end before the data is touched: a folder in use, a folder that can't be
// written, a damaged or read-only database. Each leaves the database file byte for byte.
// Also when the full damage check may be skipped: only for a file as the last clean end left it.
#include "messagerecorder.h"
#include "storagetesthelpers.h"
#include "common/dialogrunner.h"
#include "templatedatabase.h"
#include "testdatadir.h"

#include "app/appresources.h"
#include "app/foldercompressor.h"
#include "app/instancelock.h"
#include "app/mainwindow.h"
#include "storage/dbfunc.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QAbstractButton>
#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/fsuid.h>
#include <sys/resource.h>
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
        if (m_switched)
            setfsuid(0);
    }
    AsPlainUser(const AsPlainUser &) = delete;
    AsPlainUser &operator=(const AsPlainUser &) = delete;

private:
    bool m_switched;
};

// No file of this process may grow while the guard lives: every write fails as on a full disk.
class NoSpaceToWrite
{
public:
    NoSpaceToWrite()
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = m_old;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~NoSpaceToWrite()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    NoSpaceToWrite(const NoSpaceToWrite &) = delete;
    NoSpaceToWrite &operator=(const NoSpaceToWrite &) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

const QString kUnwritable = QStringLiteral("nicht schreiben");

// A database file damaged in the way named: a page of garbage in the middle, cut short, or no database at all.
QByteArray damaged(QByteArray bytes, const QString &damage)
{
    const int pageSize = 4096;
    if (damage == QLatin1String("middle")) {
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
    void readOnlyDatabaseNamesTheFolder_data();
    void readOnlyDatabaseNamesTheFolder();
    void restoreQuestionReadsGerman();

private:
    // The template with the consent given and an account the every-start repairs would change.
    void prepareData();
    // Starts the window and closes it again: the program's clean end records the file.
    void endCleanly();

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
        db.setOption(QStringLiteral("acceptpriv"), QStringLiteral("1"));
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
}

void TestStartChecks::damagedDatabaseStaysAsItIs()
{
    QFETCH(QString, damage);
    QFETCH(bool, afterCleanEnd);
    QFETCH(bool, timeKept);
    if (afterCleanEnd)
        endCleanly();
    if (QTest::currentTestFailed())
        return;
    const QByteArray bytes = damaged(bytesOf(databaseFile()), damage);
    QVERIFY(timeKept ? writeBytesKeepingTime(databaseFile(), bytes) : writeBytes(databaseFile(), bytes));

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
    const QString saved = m_dir->filePath(QStringLiteral("saved"));
    QVERIFY(QDir().mkpath(saved));
    QVERIFY(QFile::copy(databaseFile(), QDir(saved).filePath(Dbfunc::getDatabaseName())));
    {
        Dbfunc backup(saved);
        backup.setOption(QStringLiteral("fromBackup"), QStringLiteral("yes"));
    }
    Dbfunc::Close();
    const QString archive = m_dir->filePath(QStringLiteral("Adverdo.backup"));
    QVERIFY(FolderCompressor(saved, archive).compressFolder(saved, archive));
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
    QCOMPARE(window.database()->getOption(QStringLiteral("fromBackup"), QString()), QStringLiteral("yes"));
    QCOMPARE(window.database()->getCurrentDataDir(), dataFolder());
    // The damaged file waits beside it, as it was, for the support.
    QString oldFolder = dataFolder();
    oldFolder.chop(1);
    QVERIFY(bytesOf(oldFolder + QStringLiteral("_old/") + Dbfunc::getDatabaseName()) == bytes);
}

// The question of a pending restore comes before the language is read: its buttons read
// German all the same, whatever the system's locale (here "C").
void TestStartChecks::restoreQuestionReadsGerman()
{
    {
        Dbfunc db{QString()};
        db.setOption(QStringLiteral("RESTOREMODE"), m_dir->filePath(QStringLiteral("gone")));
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

QTEST_MAIN(TestStartChecks)
#include "teststartchecks.moc"
