#include "heldfile.h"
#include "storagetesthelpers.h"
#include "testdatadir.h"
#include "windowbudget.h"

#include "storage/cleanendrecord.h"
#include "storage/cryptkeys.h"
#include "storage/databasedamage.h"
#include "storage/newsitem.h"
#include "storage/busydatabase.h"
#include "storage/dbfunc.h"
#include "storage/keptoptions.h"
#include "storage/lockwaits.h"
#include "storage/schemadefinition.h"
#include "storage/simplecrypt.h"
#include "storage/sqlitemapping.h"
#include "storage/sqliterows.h"
#include "storage/unitunwind.h"
#include "storage/usernotice.h"
#include "storage/writeunits.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSettings>
#include <QThread>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <stdexcept>

#include <sys/stat.h>

namespace {
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Resident kilobytes of this process's mappings of `file`.
qint64 mappedResidentKb(const QString &file)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return -1;
    qint64 kb = 0;
    bool ofFile = false;
    const QByteArray path = QFileInfo(file).canonicalFilePath().toUtf8();
    const QRegularExpression mapping(QStringLiteral("^[0-9a-f]+-[0-9a-f]+ "));
    // A file of /proc tells no size: read to its end, not while atEnd() says otherwise.
    const QList<QByteArray> lines = smaps.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (mapping.match(QString::fromLatin1(line)).hasMatch())
            ofFile = line.endsWith(path);
        else if (ofFile && line.startsWith("Rss:"))
            kb += line.mid(4).trimmed().split(' ').value(0).toLongLong();
    }
    return kb;
}

QString dumpSchema(QSqlDatabase db)
{
    QStringList parts;
    QSqlQuery query(db);
    query.exec(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY type, name"));
    while (query.next())
        parts.append(query.value(0).toString() + QLatin1Char(' ') + query.value(1).toString() + QLatin1Char(' ')
                     + query.value(2).toString());
    return parts.join(QLatin1Char('\n'));
}

QStringList tableTexts(QSqlDatabase db)
{
    QStringList texts;
    QSqlQuery query(db);
    query.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name"));
    while (query.next())
        texts.append(query.value(0).toString());
    return texts;
}

QStringList namesOf(QSqlDatabase db, const QString &type)
{
    QStringList names;
    QSqlQuery query(db);
    query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='%1' AND name NOT LIKE 'sqlite_%' ORDER BY name")
                   .arg(type));
    while (query.next())
        names.append(query.value(0).toString());
    return names;
}

// Writes rows into "steps" in units for `ms`; each step holds the lock a while, as a statement
// over many rows does.
void writeInUnitsFor(Dbfunc &db, int ms)
{
    WriteUnits units(db);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QVERIFY(units.begin());
        QThread::msleep(2);
        QVERIFY(units.end(db.executeSQL(QStringLiteral("INSERT INTO steps (unit) VALUES (1)"))));
    }
    QVERIFY(units.finish());
}

enum class Layout { Early, Middle, Late };

// Builds a database as an older release left it: early releases lack every
// column that the upgrade adds and three later tables; middle ones lack only the
// columns that exist through the upgrade alone; late ones have the full layout.
void buildOldDatabase(const QString &file, Layout layout, int version)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery query(db);
        for (const SchemaDefinition::Table &table : SchemaDefinition::tables()) {
            if (layout == Layout::Early
                && (table.name == QLatin1String("external_push") || table.name == QLatin1String("conversationsx_notes")
                    || table.name == QLatin1String("ip_items_platforms")))
                continue;
            QStringList columns;
            for (const SchemaDefinition::Column &column : table.columns) {
                const bool checked = !column.checkDefinition.isEmpty();
                if ((layout == Layout::Early && checked) || (layout == Layout::Middle && column.onlyByCheck))
                    continue;
                columns.append(column.name + QLatin1Char(' ')
                               + (column.onlyByCheck ? column.checkDefinition : column.definition));
            }
            QVERIFY2(query.exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(table.name, columns.join(QStringLiteral(", ")))),
                     qPrintable(query.lastError().text()));
        }
        if (version > 1)
            QVERIFY(query.exec(QStringLiteral("INSERT INTO options (optionname, optionvalue) VALUES ('DatabaseVersion', '%1')")
                                   .arg(version)));
        const QStringList rows = {
            "INSERT INTO accounts (id, accountname, platform, username, password, hasshop) VALUES "
            "(1, NULL, '', 'anna@example.org', 'geheim''1', 0)",
            "INSERT INTO accounts (id, accountname, platform, username, password, hasshop) VALUES "
            "(2, 'Quoka Laden', 'Quoka', 'q@example.org', 'pässwort', 50)",
            "INSERT INTO accounts (id, accountname, platform, username, password, hasshop) VALUES "
            "(3, 'Alt', 'kalaydo', 'k@example.org', 'k', 50)",
            "INSERT INTO items (id, title, folder, parentad, viewcount, watchcount, starttime) VALUES "
            "(1, 'Gespeichert', 5, 0, 0, 0, NULL)",
            "INSERT INTO items (id, title, folder, parentad, viewcount, watchcount, starttime) VALUES "
            "(2, 'Läuft', -9, 1, 7, 3, '2020-01-02 10:00:00')",
            "INSERT INTO items (id, title, folder, parentad, viewcount, watchcount, starttime) VALUES "
            "(3, 'Pausiert', -7, 1, 2, 1, '2020-01-01 09:00:00')",
            "INSERT INTO marker (id, markername, markercolor) VALUES (1, 'Rot', 'red')",
            "INSERT INTO extapis (id, extapis_uid, extapis_name) VALUES (1, 'u1', 'Shop')",
            "INSERT INTO searchquery (id, title, lastexecute, ownurl) VALUES "
            "(1, 'Suche', NULL, 'https://www.ebay-kleinanzeigen.de/s-fahrrad')",
            "INSERT INTO folders (id, foldername, folderparentid) VALUES (5, 'Räder', 0)",
        };
        for (const QString &sql : rows)
            QVERIFY2(query.exec(sql), qPrintable(query.lastError().text() + sql));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
}
} // namespace

class TestStorage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void dataPathIsNormalised_data();
    void dataPathIsNormalised();
    void folderGettersCreateFolders();
    void foldersAskedForAtOnce();
    void newDataFolderIsTheUsersAlone();
    void inactiveSetupUsesSqlite();
    void perThreadObjectReplacesSameName();
    void freshSchemaHasEverything();
    void secondStartChangesNothing();
    void triggersKeepValues();

    void helpersReportAndRead();
    void failedStatementLogsTwice();
    void waitsForAPassingLock();
    void keptOptionsReadOnlyWhatIsThere_data();
    void keptOptionsReadOnlyWhatIsThere();
    void windowThreadWaitsItsTurnOnly_data();
    void windowThreadWaitsItsTurnOnly();
    void callerAllowanceBoundsTheStatementsInside_data();
    void callerAllowanceBoundsTheStatementsInside();
    void refusalNamesWhoHoldsTheFile_data();
    void refusalNamesWhoHoldsTheFile();
    void failedCommitKeepsItsReason();
    void damageMetWhileRunningStopsAllWriting();
    void busyFileIsNotCheckedSound();
    void unitReadingFirstWaitsForAnotherWriter();
    void writeUnitsEndAtTheProgramsEndOrAFailure_data();
    void writeUnitsEndAtTheProgramsEndOrAFailure();
    void longWriteLeavesTheLockToOthers();
    void outsideWriterGetsThroughLongWork();
    void batchLeavesNoUnitOpen();
    void unitLeftByAnExceptionIsRolledBack_data();
    void unitLeftByAnExceptionIsRolledBack();
    void readWhileAWriterWaitsGetsTheStoredValue();
    void unitWaitsAreBoundedAndEndWithTheProgram_data();
    void unitWaitsAreBoundedAndEndWithTheProgram();
    void readsThatCouldNotRunAreToldApart();
    void mappedPagesGoWithoutTouchingTheFile_data();
    void mappedPagesGoWithoutTouchingTheFile();
    void unreadableVersionRunsNoUpgradeStep();
    void mysqlDateRewrite_data();
    void mysqlDateRewrite();
    void optionsRoundTrip();
    void refusedOptionWritesAreTold_data();
    void refusedOptionWritesAreTold();
    void fixDateTime_data();
    void fixDateTime();
    void calcEbayEndTime();
    void blackListMatchesLiterally();
    void deleteFolderWithChildsAndCycle();
    void duplicateRowCopiesPlatformRows();

    void mapInsertAndUpdate();
    void mapWriteRejectsUnknownColumns();
    void mapInsertsOfManyShapes();
    void newsTimesFollowEachEntry();

    void upgradeKeepsRows_data();
    void upgradeKeepsRows();
    void upgradeResumesAfterFailedStep();
    void passwordStepNeverScramblesTwice();
    void quokaNoticeOnce();
    void middleVersionRunsItsChain();
    void missingReadinIsFilled();

private:
    std::unique_ptr<Dbfunc> openMain();
    std::unique_ptr<TestDataDir> m_dir;
};

void TestStorage::init()
{
    m_dir.reset(new TestDataDir);
    resetStorageState();
}

void TestStorage::cleanup()
{
    resetStorageState();
    UserNotice::setHandler(UserNotice::Handler());
    m_dir.reset();
}

std::unique_ptr<Dbfunc> TestStorage::openMain()
{
    std::unique_ptr<Dbfunc> db(new Dbfunc(m_dir->dataPath()));
    return db;
}

void TestStorage::dataPathIsNormalised_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("expected");
    QTest::newRow("windows notation") << QStringLiteral("D:\\data\\ads") << QStringLiteral("D:/data/ads/");
    QTest::newRow("double slash") << QStringLiteral("/tmp//nowhere/x") << QStringLiteral("/tmp/nowhere/x/");
}

void TestStorage::dataPathIsNormalised()
{
    QFETCH(QString, given);
    QFETCH(QString, expected);
    Dbfunc db(given);
    QCOMPARE(db.getCurrentDataDir(), expected);
    QCOMPARE(QCoreApplication::instance()->property("datadir").toString(), expected);
    QVERIFY(db.openOutcome().error().startsWith(QLatin1String("Dabase open error, ")));
}

void TestStorage::folderGettersCreateFolders()
{
    auto db = openMain();
    QCOMPARE(db->getCurrentLogDir(), m_dir->dataPath() + QStringLiteral("logs/"));
    QVERIFY(QDir(m_dir->dataPath() + QStringLiteral("logs")).exists());
    QCOMPARE(db->getCurrentAdImageDirThumbs(), m_dir->dataPath() + QStringLiteral("thumbnails/"));
    // A shared picture folder that does not exist falls back to the data folder.
    QCoreApplication::instance()->setProperty("mysqlimagepath", m_dir->filePath(QStringLiteral("missing")));
    QCOMPARE(db->getCurrentAdImageDir(), m_dir->dataPath() + QStringLiteral("adimages/"));
    QDir().mkpath(m_dir->filePath(QStringLiteral("shared")));
    QCoreApplication::instance()->setProperty("mysqlimagepath", m_dir->filePath(QStringLiteral("shared")));
    QCOMPARE(db->getCurrentAgentImageDir(), m_dir->filePath(QStringLiteral("shared/agentimages/")));
    QCoreApplication::instance()->setProperty("mysqlimagepath", QVariant());

    // Without a data folder the application-data location is used and created.
    Dbfunc perThread(true, QStringLiteral("NoDir"));
    QCoreApplication::instance()->setProperty("datadir", QVariant());
    Dbfunc empty(true, QStringLiteral("Empty"));
    const QString location = empty.getCurrentDataDir();
    QVERIFY(location.endsWith(QLatin1Char('/')));
    QVERIFY(QDir(location).exists());
    QVERIFY(location.startsWith(m_dir->path()));
    QCOMPARE(empty.database().databaseName(), location + QStringLiteral("adverdov2.sqlite"));
}

// A job's thread and the window may ask for a folder that is not there yet at the same moment:
// the one that loses the race to make it still gets the folder.
void TestStorage::foldersAskedForAtOnce()
{
    auto main = openMain();
    constexpr int kThreads = 6;
    for (int round = 0; round < 20; ++round) {
        for (const char *name : {"logs", "thumbnails", "adimages", "agentimages"})
            QVERIFY(QDir(m_dir->dataPath() + QLatin1String(name)).removeRecursively());
        QSemaphore ready;
        QSemaphore go;
        QList<QThread *> threads;
        QStringList empty;
        QMutex guard;
        for (int i = 0; i < kThreads; ++i) {
            threads << QThread::create([&, i] {
                Dbfunc db(true, QStringLiteral("Folders%1").arg(i));
                ready.release();
                go.acquire();
                const QStringList folders{db.getCurrentLogDir(), db.getCurrentAdImageDirThumbs(),
                                          db.getCurrentAdImageDir(), db.getCurrentAgentImageDir()};
                QMutexLocker lock(&guard);
                if (folders.contains(QString()))
                    empty << folders.join(QLatin1Char('|'));
            });
            threads.last()->start();
        }
        ready.acquire(kThreads);
        go.release(kThreads);
        for (QThread *thread : threads) {
            QVERIFY(thread->wait(10000));
            delete thread;
        }
        QVERIFY2(empty.isEmpty(), qPrintable(empty.join(QLatin1Char('\n'))));
    }
}

// The data folder and the database file are made for their owner alone, whatever the umask.
void TestStorage::newDataFolderIsTheUsersAlone()
{
    const mode_t previous = ::umask(022);
    const QString folder = Dbfunc::dataFolderFor(QString());
    {
        Dbfunc db{QString()};
        QVERIFY2(db.openOutcome().ok(), qPrintable(db.openOutcome().error()));
    }
    ::umask(previous);
    QVERIFY(folder.startsWith(m_dir->path()));
    const auto modeOf = [](const QString &path) {
        struct stat info = {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
    };
    QCOMPARE(modeOf(folder), 0700);
    QCOMPARE(modeOf(folder + Dbfunc::getDatabaseName()), 0600);
}

void TestStorage::inactiveSetupUsesSqlite()
{
    QSettings setup(m_dir->dataPath() + QStringLiteral("mysql.setup"), QSettings::IniFormat);
    setup.setValue(QStringLiteral("active"), false);
    setup.setValue(QStringLiteral("hostname"), QStringLiteral("db.example.org"));
    setup.sync();
    auto db = openMain();
    QVERIFY(db->openOutcome().ok());
    QVERIFY(!db->isMysql);
    QVERIFY(!QCoreApplication::instance()->property("mysqlhostname").isValid());
    QVERIFY(!QCoreApplication::instance()->property("mysqlsyncworkstation").isValid());
    QVERIFY(QFile::exists(m_dir->dataPath() + QStringLiteral("adverdov2.sqlite")));
}

void TestStorage::perThreadObjectReplacesSameName()
{
    auto main = openMain();
    Dbfunc first(true, QStringLiteral("Setup"));
    QVERIFY(first.lastError.isEmpty());
    QVERIFY(first.connectionName().startsWith(QLatin1String("Setup_")));
    Dbfunc second(true, QStringLiteral("Setup"));
    QCOMPARE(second.connectionName(), first.connectionName());
    QCOMPARE(second.selectOne(QStringLiteral("SELECT optionvalue FROM options WHERE optionname='DatabaseVersion'")).value(),
             QStringLiteral("26"));
    QVERIFY(!first.selectOne(QStringLiteral("SELECT 1")).ok());
}

void TestStorage::freshSchemaHasEverything()
{
    LogCapture log;
    auto db = openMain();
    QVERIFY2(db->openOutcome().ok(), qPrintable(db->openOutcome().error()));
    QSqlDatabase &sql = db->database();

    const QStringList tables = namesOf(sql, QStringLiteral("table"));
    QCOMPARE(tables.size(), 34);
    for (const SchemaDefinition::Table &table : SchemaDefinition::tables()) {
        QVERIFY2(tables.contains(table.name), qPrintable(table.name));
        QStringList expected;
        for (const SchemaDefinition::Column &column : table.columns) {
            if (!column.onlyByCheck)
                expected.append(column.name);
        }
        for (const SchemaDefinition::Column &column : table.columns) {
            if (column.onlyByCheck)
                expected.append(column.name);
        }
        QCOMPARE(columnsOf(sql, table.name), expected);
    }
    QCOMPARE(namesOf(sql, QStringLiteral("index")).size(), 25);
    QVERIFY(namesOf(sql, QStringLiteral("index")).contains(QStringLiteral("items_foldercount_idx")));
    QVERIFY(namesOf(sql, QStringLiteral("index")).contains(QStringLiteral("conversationsx_listidx")));
    for (const char *index : {"conversationsx_cidlongidx", "conversationsx_adidx", "ip_items_platforms_itemidx",
                              "items_title_idx", "items_queuedaction_idx", "items_liststart_idx"})
        QVERIFY2(namesOf(sql, QStringLiteral("index")).contains(QLatin1String(index)), index);
    QCOMPARE(namesOf(sql, QStringLiteral("trigger")),
             (QStringList{"ip_items_platforms_afix", "ip_items_platforms_afu", "items_af_update_1", "items_af_update_2",
                          "items_remove"}));
    QCOMPARE(db->getOption(QStringLiteral("DatabaseVersion")).valueOr(QString()), QStringLiteral("26"));
    // A new file stores the same table texts as a file whose columns the upgrade added.
    {
        QSqlDatabase upgraded = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("upgraded"));
        upgraded.setDatabaseName(m_dir->dataPath() + QStringLiteral("upgraded.sqlite"));
        QVERIFY(upgraded.open());
        QSqlQuery query(upgraded);
        for (const SchemaDefinition::Table &table : SchemaDefinition::tables()) {
            QVERIFY(query.exec(SchemaDefinition::createStatement(table.name, false)));
            for (const QString &column : table.checkOrder) {
                if (SchemaDefinition::column(table.name, column)->onlyByCheck)
                    QVERIFY(query.exec(SchemaDefinition::addColumnStatement(table.name, column, false)));
            }
        }
        QCOMPARE(tableTexts(sql), tableTexts(upgraded));
        upgraded.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("upgraded"));
    for (int version : {2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 16, 17, 19, 21, 22, 25, 26})
        QVERIFY2(log.countExact(QStringLiteral("Upgrade database to version %1").arg(version)) == 1, qPrintable(QString::number(version)));
    QCOMPARE(log.count(QStringLiteral("Upgrade database to version 24")), 0);
}

void TestStorage::secondStartChangesNothing()
{
    QString before;
    {
        auto db = openMain();
        before = dumpSchema(db->database());
    }
    resetStorageState();
    LogCapture log;
    auto db = openMain();
    QCOMPARE(dumpSchema(db->database()), before);
    QCOMPARE(log.count(QStringLiteral("Upgrade database to version")), 0);
    QCOMPARE(db->getOption(QStringLiteral("DatabaseVersion")).valueOr(QString()), QStringLiteral("26"));
}

void TestStorage::triggersKeepValues()
{
    auto db = openMain();
    QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO items (id, folder, title) VALUES (1, 5, 'Stored')")));
    QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO items (id, folder, parentad, starttime, viewcount) VALUES "
                                          "(2, -9, 1, '2021-03-04 05:06:07', 4), (3, -7, 1, '2021-02-01 08:00:00', 1)")));
    // An inactive platform row or one without an account leaves the flag alone.
    QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO ip_items_platforms (ip_parentid, ip_account, ip_platformtype, "
                                          "ip_active, ip_viewcount) VALUES (2, 0, 'shpock', 1, 10)")));
    QCOMPARE(db->selectOne(QStringLiteral("SELECT do_update FROM items WHERE id=2")).value(), QStringLiteral("0"));
    QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO ip_items_platforms (ip_parentid, ip_account, ip_platformtype, "
                                          "ip_active) VALUES (2, 3, 'willhaben.at', 1)")));
    QCOMPARE(db->selectOne(QStringLiteral("SELECT do_update FROM items WHERE id=2")).value(), QStringLiteral("1"));
    QVERIFY(!db->executeSQL(QStringLiteral("INSERT INTO ip_items_platforms (ip_parentid, ip_platformtype) VALUES (2, 'shpock')")));

    QVERIFY(db->executeSQL(QStringLiteral("UPDATE items SET title='Stored!' WHERE id=1")));
    QCOMPARE(db->selectOne(QStringLiteral("SELECT hasonline FROM items WHERE id=1")).value(), QStringLiteral("2"));
    QCOMPARE(db->selectOne(QStringLiteral("SELECT hasonlinesince FROM items WHERE id=1")).value(), QStringLiteral("2021-02-01 08:00:00"));

    QVERIFY(db->executeSQL(QStringLiteral("UPDATE items SET title='x' WHERE id=2")));
    QCOMPARE(db->selectOne(QStringLiteral("SELECT totalviewcount FROM items WHERE id=2")).value(), QStringLiteral("14"));
    // Planned ads (-3) keep their totals on SQLite.
    QVERIFY(db->executeSQL(QStringLiteral("UPDATE items SET folder=-3, viewcount=100 WHERE id=2")));
    QCOMPARE(db->selectOne(QStringLiteral("SELECT totalviewcount FROM items WHERE id=2")).value(), QStringLiteral("14"));

    QVERIFY(db->executeSQL(QStringLiteral("DELETE FROM items WHERE id IN (2, 3)")));
    QCOMPARE(db->selectCount(QStringLiteral("SELECT ip_id FROM ip_items_platforms")).value(), 0);
    QVERIFY(db->executeSQL(QStringLiteral("UPDATE items SET title='y' WHERE id=1")));
    QCOMPARE(db->selectOne(QStringLiteral("SELECT hasonline FROM items WHERE id=1")).value(), QStringLiteral("0"));
    QVERIFY(db->select(QStringLiteral("SELECT hasonlinesince FROM items WHERE id=1")).value().first().value("hasonlinesince").isNull());
}

void TestStorage::helpersReportAndRead()
{
    auto db = openMain();
    QVERIFY(db->selectOne(QStringLiteral("SELECT optionvalue FROM options WHERE optionname='nothing'")).value().isNull());
    for (int i = 0; i < 3; ++i)
        QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO options (optionname, optionvalue) VALUES ('dup', '%1')").arg(i)));
    QCOMPARE(db->selectCount(QStringLiteral("SELECT * FROM options WHERE optionname='dup'")).value(), 3);
    QVERIFY(db->insertSql(QStringLiteral("INSERT INTO folders (foldername) VALUES ('a')")) > 0);
    QVERIFY(db->insertSql(QStringLiteral("INSERT INTO items (folder, title) VALUES (1, 'b')")) > 0);
    const DbRows rows = db->select(QStringLiteral("SELECT folders.id, items.id FROM folders, items")).value();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().size(), 1);
    QCOMPARE(db->escapeString(QStringLiteral("O'Neil")), QStringLiteral("O''Neil"));
    QCOMPARE(db->insertSql(QStringLiteral("INSERT INTO nowhere VALUES (1)")), 0);
    QVERIFY(!db->lastError.isEmpty());
    QVERIFY(db->select(QStringLiteral("SELECT 1")).value().size() == 1);
    QVERIFY(db->lastError.isEmpty());
}

void TestStorage::failedStatementLogsTwice()
{
    auto db = openMain();
    LogCapture log;
    QVERIFY(!db->executeSQL(QStringLiteral("UPDATE nosuchtable SET x=1")));
    QCOMPARE(log.count(QStringLiteral("SQL Error: ")), 2);
    QVERIFY(db->lastError.contains(QLatin1String("nosuchtable")));
}

void TestStorage::waitsForAPassingLock()
{
    auto db = openMain();
    const QString file = m_dir->dataPath() + QStringLiteral("adverdov2.sqlite");
    QSemaphore locked;
    QThread *holder = QThread::create([file, &locked]() {
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
            other.setDatabaseName(file);
            other.open();
            QSqlQuery query(other);
            query.exec(QStringLiteral("BEGIN EXCLUSIVE"));
            locked.release();
            QThread::msleep(1800);
            query.exec(QStringLiteral("COMMIT"));
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    });
    holder->start();
    locked.acquire();
    QElapsedTimer timer;
    timer.start();
    QVERIFY(db->executeSQL(QStringLiteral("UPDATE options SET optionvalue='26' WHERE optionname='DatabaseVersion'")));
    QVERIFY(timer.elapsed() >= 1000);
    holder->wait();
    delete holder;
}

// On a thread with a budget per turn of its event loop (the window's), a statement under another
// connection's hold fails as busy after the budget, the next one of the same turn at once; the
// next turn waits again, and once the hold ends the same statement reads.
// A change refused while a unit of work of the program's own (a worker's) holds the file is
// told as the program's background work, one refused while another program holds it as that
// program's; units that ended or never had the lock count for neither.
void TestStorage::refusalNamesWhoHoldsTheFile_data()
{
    QTest::addColumn<bool>("ownWorker");
    QTest::newRow("the program's own worker") << true;
    QTest::newRow("another program") << false;
}

void TestStorage::refusalNamesWhoHoldsTheFile()
{
    QFETCH(bool, ownWorker);
    auto db = openMain();
    QVERIFY(db->setOption(QStringLiteral("probe"), QStringLiteral("1")));
    {
        Dbfunc earlier(true, QStringLiteral("earlier"));
        const bool started = earlier.beginWork();
        QVERIFY(earlier.endWork(started, earlier.setOption(QStringLiteral("probe"), QStringLiteral("2"))));
    }
    QSemaphore holding;
    QSemaphore release;
    QThread *worker = QThread::create([&holding, &release] {
        Dbfunc work(true, QStringLiteral("worker"));
        const bool started = work.beginWork();
        const bool wrote = work.setOption(QStringLiteral("probe"), QStringLiteral("3"));
        holding.release();
        release.acquire();
        if (!work.endWork(started, wrote))
            qWarning() << "The worker's unit failed:" << work.lastError;
    });
    QSqlDatabase holder;
    if (ownWorker) {
        worker->start();
        QVERIFY(holding.tryAcquire(1, 10000));
    } else {
        holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        holder.setDatabaseName(m_dir->dataPath() + Dbfunc::getDatabaseName());
        QVERIFY(holder.open());
        QVERIFY(QSqlQuery(holder).exec(QStringLiteral("BEGIN IMMEDIATE")));
    }
    bool stored = true;
    {
        const LockWaits::Allowance brief(100);
        const bool started = db->beginWork();
        stored = db->endWork(started, db->setOption(QStringLiteral("probe"), QStringLiteral("4")));
    }
    const QString error = db->lastError;
    if (ownWorker) {
        release.release();
        QVERIFY(worker->wait(10000));
    } else {
        QVERIFY(QSqlQuery(holder).exec(QStringLiteral("ROLLBACK")));
        holder.close();
        holder = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    }
    delete worker;
    QVERIFY(!stored);
    QVERIFY2(BusyDatabase::is(error), qPrintable(error));
    QCOMPARE(BusyDatabase::byOwnWork(error), ownWorker);
    const QString notice = BusyDatabase::notice(error, false);
    QVERIFY2(notice.startsWith(ownWorker ? QStringLiteral("Adverdo schreibt gerade im Hintergrund.")
                                         : QStringLiteral("Die Datenbank wird gerade von einem anderen Programm benutzt.")),
             qPrintable(notice));
    QCOMPARE(db->getOption(QStringLiteral("probe")).valueOr(QString()), QLatin1String(ownWorker ? "3" : "2"));
}

void TestStorage::keptOptionsReadOnlyWhatIsThere_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("toolbarstyle");
    QTest::newRow("no file") << QByteArray() << true << QString();
    QTest::newRow("kept") << QByteArray(R"({"toolbarstyle":"2"})") << true << QStringLiteral("2");
    QTest::newRow("not JSON") << QByteArray("{\"toolbarst") << false << QString();
    QTest::newRow("no object") << QByteArray(R"(["toolbarstyle","2"])") << false << QString();
    QTest::newRow("too large") << QByteArray(R"({"toolbarstyle":"2","x":")") + QByteArray(2 * 1024 * 1024, 'x') + "\"}"
                               << false << QString();
}

// A kept file that could not be read is told apart from none: its caller would remove it as stored.
void TestStorage::keptOptionsReadOnlyWhatIsThere()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, read);
    QFETCH(QString, toolbarstyle);
    const QString dir = m_dir->dataPath();
    QFile file(dir + QLatin1String(KeptOptions::kFileName));
    if (!content.isEmpty()) {
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
        file.close();
    }
    const auto kept = KeptOptions::read(dir);
    QCOMPARE(kept.has_value(), read);
    if (kept)
        QCOMPARE(kept->value(QStringLiteral("toolbarstyle")), toolbarstyle);
    QVERIFY(KeptOptions::write(dir, {}));
    QVERIFY(!file.exists());
}

void TestStorage::windowThreadWaitsItsTurnOnly_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("read") << "read";
    QTest::newRow("write") << "write";
    QTest::newRow("unit") << "unit";
    QTest::newRow("outside the helpers") << "raw";
}

void TestStorage::windowThreadWaitsItsTurnOnly()
{
    QFETCH(QString, kind);
    const WindowBudget::Real realBudget; // the window's own budget is what this test is about
    {
        auto db = openMain();
        QVERIFY(db->setOption(QStringLiteral("probe"), QStringLiteral("1")));
    }
    const QString file = m_dir->dataPath() + Dbfunc::getDatabaseName();
    QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    holder.setDatabaseName(file);
    QVERIFY(holder.open());
    QSqlQuery hold(holder);
    QVERIFY(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")));

    QStringList failures;
    std::atomic<bool> release{false};
    QThread *window = QThread::create([&failures, &release, kind]() {
        LockWaits::budgetPerTurn(BusyDatabase::kWindowWaitMs);
        Dbfunc db(true, QStringLiteral("turn"));
        QString error;
        const auto attempt = [&db, &error, kind]() {
            if (kind == QLatin1String("read")) {
                const OptionRead read = db.getOption(QStringLiteral("probe"));
                error = read.error();
                return read.ok() && read.valueOr(QString()) == QLatin1String("1");
            }
            if (kind == QLatin1String("write")) {
                const bool ok = db.executeSQL(QStringLiteral("UPDATE options SET optionvalue='2' WHERE optionname='probe'"));
                error = db.lastError;
                return ok;
            }
            if (kind == QLatin1String("unit")) {
                const bool started = db.beginWork();
                const bool written = db.executeSQL(QStringLiteral("UPDATE options SET optionvalue='3' WHERE optionname='probe'"));
                const bool ok = db.endWork(started, written);
                error = db.lastError;
                return ok;
            }
            QSqlQuery query(db.database());
            const bool ok = query.exec(QStringLiteral("SELECT count(*) FROM options"));
            error = query.lastError().text();
            return ok;
        };
        const auto turn = [] {
            QEventLoop loop;
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
            loop.exec();
        };
        const auto check = [&failures](bool ok, const QString &what) {
            if (!ok)
                failures << what;
        };
        turn();
        QElapsedTimer clock;
        clock.start();
        check(!attempt() && BusyDatabase::is(error), QStringLiteral("first refused as busy: ") + error);
        const qint64 first = clock.elapsed();
        check(first >= BusyDatabase::kWindowWaitMs - 10 && first < 200, QStringLiteral("first waited %1 ms").arg(first));
        clock.restart();
        check(!attempt(), QStringLiteral("second refused"));
        check(clock.elapsed() < 20, QStringLiteral("second of the turn waited %1 ms").arg(clock.elapsed()));
        turn();
        clock.restart();
        check(!attempt(), QStringLiteral("next turn refused"));
        // A hold the helpers met shortens the next turns' wait while it lasts; a statement outside
        // them tells nobody and waits the whole turn again.
        const bool shortened = kind != QLatin1String("raw");
        if (shortened)
            check(clock.elapsed() < LockWaits::kHeldElsewhereTurnMs + 20,
                  QStringLiteral("next turn waited %1 ms during the known hold").arg(clock.elapsed()));
        else
            check(clock.elapsed() >= BusyDatabase::kWindowWaitMs - 10, QStringLiteral("next turn waited %1 ms").arg(clock.elapsed()));
        if (shortened) {
            QThread::msleep(LockWaits::kHeldElsewhereForMs + 50);
            turn();
            clock.restart();
            check(!attempt(), QStringLiteral("refused after a while without refusals"));
            check(clock.elapsed() >= BusyDatabase::kWindowWaitMs - 10,
                  QStringLiteral("after a while without refusals waited %1 ms, not the whole turn").arg(clock.elapsed()));
        }
        // What the thread slept for locks in one turn, as the window's record keeps it.
        const int longest = LockWaits::longestTurnWait();
        check(longest >= BusyDatabase::kWindowWaitMs - 10 && longest < 200,
              QStringLiteral("longest wait of a turn recorded as %1 ms").arg(longest));
        release = true;
        while (release)
            QThread::msleep(5);
        turn();
        check(attempt(), QStringLiteral("free again: ") + error);
    });
    window->start();
    while (!release && !window->isFinished())
        QTest::qWait(5);
    QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
    release = false;
    QVERIFY(window->wait(10000));
    delete window;
    hold = QSqlQuery();
    holder.close();
    holder = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1String("; "))));
}

void TestStorage::callerAllowanceBoundsTheStatementsInside_data()
{
    QTest::addColumn<QString>("nesting");
    QTest::addColumn<int>("boundMs"); // what all the statements together may wait
    QTest::newRow("caller's allowance below the statements' own") << "caller" << 300;
    QTest::newRow("inner allowance below the caller's, then more under the caller") << "inner" << 600;
    QTest::newRow("units of work inside a caller's allowance") << "unit" << 300;
    QTest::newRow("rows read straight from SQLite") << "rows" << 300;
    QTest::newRow("window's turn around a caller's larger allowance") << "turn" << BusyDatabase::kWindowWaitMs;
    QTest::newRow("window's turn raised by the tests' floor") << "floor" << 400;
}

// Statements that would each wait up to the program's bound, run while another connection holds
// the file inside an allowance of N ms: together they are refused after about N ms. What an
// inner allowance waited counts against the outer one; on the window's thread the turn's budget
// is the outermost allowance and the tests' floor raises it.
void TestStorage::callerAllowanceBoundsTheStatementsInside()
{
    QFETCH(QString, nesting);
    QFETCH(int, boundMs);
    auto db = openMain();
    QVERIFY(db->setOption(QStringLiteral("probe"), QStringLiteral("1")));
    HeldFile held(m_dir->dataPath() + Dbfunc::getDatabaseName());
    QStringList failures;
    const auto refused = [&failures](bool ok, const QString &error, const QString &what) {
        if (ok || !BusyDatabase::is(error))
            failures << QStringLiteral("%1: ok %2, %3").arg(what).arg(ok).arg(error);
    };
    // Three of a kind, each of which asks for the program's whole bound.
    const auto statements = [&](Dbfunc &db) {
        for (int i = 0; i < 3; ++i) {
            if (nesting == QLatin1String("unit")) {
                const bool started = db.beginWork();
                const bool ok = db.endWork(started, db.setOption(QStringLiteral("probe"), QStringLiteral("2")));
                refused(ok, db.lastError, QStringLiteral("unit"));
            } else if (nesting == QLatin1String("rows")) {
                SqliteRows rows(SqliteRows::connectionOf(db.database()));
                const bool ok = rows.exec(QStringLiteral("SELECT optionvalue FROM options WHERE optionname = ?"),
                                          {QStringLiteral("probe")});
                refused(ok, rows.lastError().databaseText(), QStringLiteral("rows"));
            } else {
                const OptionRead read = db.getOption(QStringLiteral("probe"));
                refused(read.ok(), read.error(), QStringLiteral("read"));
                refused(db.executeSQL(QStringLiteral("UPDATE options SET optionvalue='2' WHERE optionname='probe'")),
                        db.lastError, QStringLiteral("write"));
            }
        }
    };
    QElapsedTimer clock;
    qint64 waited = -1;
    if (nesting == QLatin1String("turn") || nesting == QLatin1String("floor")) {
        const int floorMs = nesting == QLatin1String("floor") ? boundMs : 0;
        QThread *window = QThread::create([&] {
            LockWaits::setTurnBudgetFloor(floorMs);
            LockWaits::budgetPerTurn(BusyDatabase::kWindowWaitMs);
            {
                Dbfunc db(true, QStringLiteral("turn"));
                // A fresh turn: opening the connection may have waited already.
                QEventLoop loop;
                QTimer::singleShot(0, &loop, &QEventLoop::quit);
                loop.exec();
                clock.start();
                {
                    const LockWaits::Allowance caller(5000);
                    statements(db);
                }
                waited = clock.elapsed();
            }
            LockWaits::endTurnBudget();
            LockWaits::setTurnBudgetFloor(0);
        });
        window->start();
        QVERIFY(window->wait(60000));
        delete window;
    } else {
        clock.start();
        const LockWaits::Allowance caller(boundMs);
        if (nesting == QLatin1String("inner")) {
            {
                const LockWaits::Allowance inner(boundMs / 3);
                statements(*db);
            }
            const qint64 inside = clock.elapsed();
            if (inside < boundMs / 3 - 20 || inside > boundMs)
                failures << QStringLiteral("the inner allowance of %1 ms ended after %2 ms").arg(boundMs / 3).arg(inside);
            if (caller.left() > boundMs - boundMs / 3 + 20)
                failures << QStringLiteral("the caller has %1 ms left after the inner waits").arg(caller.left());
        }
        statements(*db);
        waited = clock.elapsed();
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1String("; "))));
    // Waited up to the bound, then refused; a wait per statement would take seconds each.
    QVERIFY2(waited >= boundMs - 20 && waited < boundMs + 1500,
             qPrintable(QStringLiteral("waited %1 ms for a bound of %2 ms").arg(waited).arg(boundMs)));
}

// A unit whose commit is refused reports the commit's reason, not the empty text of the rollback.
void TestStorage::failedCommitKeepsItsReason()
{
    auto db = openMain();
    QVERIFY(db->executeSQL(QStringLiteral("PRAGMA foreign_keys = ON")));
    QVERIFY(db->executeSQL(QStringLiteral("CREATE TABLE parent (id INTEGER PRIMARY KEY)")));
    QVERIFY(db->executeSQL(QStringLiteral("CREATE TABLE child (id INTEGER PRIMARY KEY, parent INTEGER "
                                          "REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)")));
    const bool started = db->beginWork();
    QVERIFY(started);
    QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO child (id, parent) VALUES (1, 7)")));
    db->lastError.clear();
    QVERIFY(!db->endWork(started, true));
    QVERIFY2(db->lastError.contains(QStringLiteral("FOREIGN KEY")), qPrintable(db->lastError));
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM child")).value(), 0);
}

// Bit rot in a table after the start skipped its check: the first read that meets it stops
// every write of every connection, also the commit of a unit begun before.
void TestStorage::damageMetWhileRunningStopsAllWriting()
{
    const QString file = m_dir->dataPath() + Dbfunc::getDatabaseName();
    {
        auto db = openMain();
        const bool started = db->beginWork();
        bool ok = db->executeSQL(QStringLiteral("CREATE TABLE rot (id INTEGER PRIMARY KEY, t TEXT)"));
        for (int i = 0; ok && i < 2000; ++i)
            ok = db->executeSQL(QStringLiteral("INSERT INTO rot (t) VALUES (?)"), {QString(200, QLatin1Char('r'))});
        QVERIFY(db->endWork(started, ok));
    }
    resetStorageState();
    {
        // The table's last page, overwritten in place.
        QFile rotten(file);
        QVERIFY(rotten.open(QIODevice::ReadWrite));
        QVERIFY(rotten.seek(rotten.size() - 4096));
        QCOMPARE(rotten.write(QByteArray(4096, '\xA5')), qint64(4096));
    }
    CleanEndRecord::write(file);

    auto db = openMain();
    QVERIFY(db->damageCheckSkipped());
    QVERIFY(!DatabaseDamage::writesStopped());
    const QByteArray bytes = bytesOf(file);
    QSignalSpy found(DatabaseDamage::instance(), &DatabaseDamage::found);
    {
        Dbfunc other(true, QStringLiteral("Other")); // opened before the damage is met

        const bool started = db->beginWork();
        QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO options (optionname, optionvalue) VALUES ('inunit', '1')")));
        QVERIFY(!db->select(QStringLiteral("SELECT t FROM rot")).ok());
        QVERIFY2(db->lastError.contains(QStringLiteral("malformed")), qPrintable(db->lastError));
        QVERIFY(DatabaseDamage::writesStopped());
        QVERIFY(!db->endWork(started, true));

        QVERIFY(!db->executeSQL(QStringLiteral("INSERT INTO options (optionname, optionvalue) VALUES ('after', '1')")));
        QVERIFY2(db->lastError.contains(QStringLiteral("malformed")), qPrintable(db->lastError));
        QCOMPARE(db->insertSql(QStringLiteral("INSERT INTO marker (markername) VALUES ('x')")), 0);
        QVERIFY(!db->setOption(QStringLiteral("DatabaseVersion"), QStringLiteral("99")));
        QMap<QString, QVariant> row{{QStringLiteral("markername"), QStringLiteral("y")}};
        QCOMPARE(db->insertSqlClean(row, QStringLiteral("marker")), 0);
        QVERIFY(!db->updateSqlClean(row, QStringLiteral("marker"), QStringLiteral("id=1")));
        QVERIFY(!other.executeSQL(QStringLiteral("DELETE FROM options")));
        Dbfunc later(true, QStringLiteral("Later"));
        QVERIFY(!later.executeSQL(QStringLiteral("DELETE FROM options")));

        // Reading goes on; damage met again is not told again.
        QCOMPARE(db->selectOne(QStringLiteral("SELECT optionvalue FROM options WHERE optionname='DatabaseVersion'")).value(),
                 QStringLiteral("26"));
        QCOMPARE(db->selectCount(QStringLiteral("SELECT * FROM options WHERE optionname IN ('inunit', 'after')")).value(), 0);
        QVERIFY(!other.select(QStringLiteral("SELECT t FROM rot")).ok());
        QVERIFY(other.lastError.contains(QStringLiteral("malformed")));
        QCOMPARE(found.size(), 1);
    }

    db.reset();
    resetStorageState();
    QVERIFY(bytesOf(file) == bytes);
    QVERIFY(!QFile::exists(file + QStringLiteral("-journal")));
}

// A unit that reads before it writes, while another connection writes and then commits:
// both go through, one after the other, instead of each waiting for the other's lock.
// The check beside the window can't read a file another connection holds for writing: that is
// no answer, and the file is not taken as sound. Once the hold ends the check runs.
void TestStorage::busyFileIsNotCheckedSound()
{
    const QString file = m_dir->dataPath() + Dbfunc::getDatabaseName();
    openMain().reset();
    resetStorageState();
    const std::atomic_bool cancel{false};
    const QString name = QStringLiteral("holder");
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        holder.setDatabaseName(file);
        QVERIFY(holder.open());
        QSqlQuery hold(holder);
        QVERIFY2(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")), qPrintable(hold.lastError().text()));

        const DatabaseDamage::FileCheck busy = DatabaseDamage::checkFile(file, cancel);
        QCOMPARE(busy.outcome, DatabaseDamage::FileCheck::NotRun);
        QVERIFY2(busy.text.contains(QStringLiteral("locked")), qPrintable(busy.text));

        QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
    }
    QSqlDatabase::removeDatabase(name);
    QCOMPARE(DatabaseDamage::checkFile(file, cancel).outcome, DatabaseDamage::FileCheck::Sound);
    QVERIFY(!DatabaseDamage::writesStopped());
}

void TestStorage::unitReadingFirstWaitsForAnotherWriter()
{
    auto db = openMain();
    QVERIFY(db->setOption(QStringLiteral("first"), QStringLiteral("0")));
    QVERIFY(db->setOption(QStringLiteral("second"), QStringLiteral("0")));
    const QString file = m_dir->dataPath() + QStringLiteral("adverdov2.sqlite");
    QSemaphore writing;
    bool otherCommitted = false;
    QThread *other = QThread::create([file, &writing, &otherCommitted]() {
        {
            QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
            connection.setDatabaseName(file);
            connection.open();
            QSqlQuery query(connection);
            query.exec(QStringLiteral("BEGIN"));
            query.exec(QStringLiteral("UPDATE options SET optionvalue='1' WHERE optionname='first'"));
            writing.release();
            QThread::msleep(300);
            otherCommitted = query.exec(QStringLiteral("COMMIT"));
            connection.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("writer"));
    });
    other->start();
    writing.acquire();
    const bool started = db->beginWork();
    QCOMPARE(db->selectOne(QStringLiteral("SELECT optionvalue FROM options WHERE optionname='second'")).value(),
             QStringLiteral("0"));
    const bool ok = db->executeSQL(QStringLiteral("UPDATE options SET optionvalue='2' WHERE optionname='second'"));
    QVERIFY(db->endWork(started, ok));
    other->wait();
    delete other;
    QVERIFY(otherCommitted);
    QCOMPARE(db->getOption(QStringLiteral("first")).valueOr(QString()), QStringLiteral("1"));
    QCOMPARE(db->getOption(QStringLiteral("second")).valueOr(QString()), QStringLiteral("2"));
}

void TestStorage::writeUnitsEndAtTheProgramsEndOrAFailure_data()
{
    QTest::addColumn<QString>("cut");
    QTest::newRow("the program ends") << "end";
    QTest::newRow("a step fails") << "failure";
    QTest::newRow("neither") << "";
}

// Steps of one row each over a few units; the end or a failure comes at the first step of the
// second unit. A unit runs to its end, committed units stand, a failed one is rolled back, and
// no unit starts after either.
void TestStorage::writeUnitsEndAtTheProgramsEndOrAFailure()
{
    QFETCH(QString, cut);
    auto db = openMain();
    QVERIFY(db->executeSQL(QStringLiteral("CREATE TABLE steps (id INTEGER PRIMARY KEY)")));
    const QString step = QStringLiteral("INSERT INTO steps (id) VALUES (NULL)");
    int tried = 0;
    int committed = 0; // steps in committed units
    int commits = 0;
    int inUnit = 0;
    int firstUnit = 0;
    {
        WriteUnits units(*db);
        while (commits < 3 && units.begin()) {
            ++tried;
            if (commits == 1 && inUnit == 0 && !cut.isEmpty()) {
                if (cut == QLatin1String("failure")) {
                    QVERIFY(db->executeSQL(step));
                    QVERIFY(!units.end(db->executeSQL(QStringLiteral("INSERT INTO nowhere VALUES (1)"))));
                    QVERIFY(!units.begin());
                    break;
                }
                // Looked for between units only.
                QCoreApplication::instance()->setProperty("AppDown", 1);
            }
            QThread::msleep(1);
            QVERIFY(db->executeSQL(step));
            units.afterCommit([&committed] { ++committed; });
            ++inUnit;
            const int before = committed;
            QVERIFY(units.end());
            if (committed != before) {
                if (commits++ == 0)
                    firstUnit = inUnit;
                inUnit = 0;
            }
        }
        const bool finished = units.finish();
        QCoreApplication::instance()->setProperty("AppDown", QVariant());
        QCOMPARE(finished, cut.isEmpty());
        QCOMPARE(units.stopped(), cut == QLatin1String("end"));
        QCOMPARE(units.failed(), cut == QLatin1String("failure"));
    }
    QVERIFY(firstUnit > 1);
    const int rows = db->selectCount(QStringLiteral("SELECT id FROM steps")).value();
    if (cut == QLatin1String("failure")) {
        QCOMPARE(rows, firstUnit);
    } else {
        QCOMPARE(rows, committed);
        QCOMPARE(rows, tried);
        QCOMPARE(commits, cut.isEmpty() ? 3 : 2);
    }
}

// One thread writes for seconds in units; another connection of the program writes meanwhile,
// as the search agent does, and gets the lock well inside its busy time-out every time.
void TestStorage::longWriteLeavesTheLockToOthers()
{
    auto db = openMain();
    QVERIFY(db->executeSQL(QStringLiteral("CREATE TABLE steps (id INTEGER PRIMARY KEY, unit INTEGER)")));
    QVERIFY(db->setOption(QStringLiteral("other"), QStringLiteral("0")));
    std::atomic_bool writing{true};
    QStringList refused;
    int otherWrites = 0;
    qint64 longestWait = 0;
    QThread *other = QThread::create([&]() {
        {
            Dbfunc connection(true, QStringLiteral("Other"));
            while (writing) {
                QElapsedTimer waited;
                waited.start();
                if (!connection.executeSQL(QStringLiteral("UPDATE options SET optionvalue = ? WHERE optionname = 'other'"),
                                           {QString::number(++otherWrites)}))
                    refused << connection.lastError;
                longestWait = qMax(longestWait, waited.elapsed());
                QThread::msleep(20);
            }
        }
    });
    other->start();
    writeInUnitsFor(*db, 3000);
    writing = false;
    other->wait();
    delete other;
    QVERIFY2(refused.isEmpty(), qPrintable(refused.join(QLatin1Char('\n'))));
    // It got the lock inside its busy time-out every time, within about a unit.
    QVERIFY2(longestWait < Dbfunc::kSqliteBusyTimeoutMs, qPrintable(QString::number(longestWait)));
    QVERIFY(otherWrites > 10);
    QCOMPARE(db->getOption(QStringLiteral("other")).valueOr(QString()), QString::number(otherWrites));
}

// Another process writes the file meanwhile with SQLite's own busy wait of a second, which the
// program can't see: the units leave the lock free long enough, often enough, for it to get in.
void TestStorage::outsideWriterGetsThroughLongWork()
{
    auto db = openMain();
    QVERIFY(db->executeSQL(QStringLiteral("CREATE TABLE steps (id INTEGER PRIMARY KEY, unit INTEGER)")));
    QVERIFY(db->setOption(QStringLiteral("outside"), QStringLiteral("0")));
    const QString file = m_dir->dataPath() + Dbfunc::getDatabaseName();
    std::atomic_bool writing{true};
    int tries = 0;
    int refused = 0;
    QThread *outside = QThread::create([&]() {
        {
            QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("outside"));
            connection.setDatabaseName(file);
            connection.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=1000"));
            connection.open();
            QSqlQuery query(connection);
            while (writing) {
                ++tries;
                if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))
                    || !query.exec(QStringLiteral("UPDATE options SET optionvalue = '1' WHERE optionname = 'outside'"))
                    || !query.exec(QStringLiteral("COMMIT"))) {
                    ++refused;
                    query.exec(QStringLiteral("ROLLBACK"));
                }
                QThread::msleep(100);
            }
            query.finish();
            connection.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("outside"));
    });
    outside->start();
    writeInUnitsFor(*db, 4000);
    writing = false;
    outside->wait();
    delete outside;
    // Waiting a second in 100 ms steps, it met a lock left free for a few ms at most one try in
    // several; the gaps it can land in let (nearly) every try through.
    QVERIFY(tries >= 4);
    QVERIFY2(refused * 5 <= tries, qPrintable(QStringLiteral("%1 of %2 refused").arg(refused).arg(tries)));
}

// A batch of id chunks commits what it wrote before it returns: the caller's reads and work
// that follow hold no write lock.
void TestStorage::batchLeavesNoUnitOpen()
{
    auto db = openMain();
    QVERIFY(db->executeSQL(QStringLiteral("CREATE TABLE steps (id INTEGER PRIMARY KEY, unit INTEGER)")));
    QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO steps (id, unit) VALUES (1, 0), (2, 0)")));
    WriteUnits units(*db);
    int changed = 0;
    QVERIFY(units.executeIds(QStringLiteral("UPDATE steps SET unit = ? WHERE id IN (%1)"), {7}, {1, 2}, &changed));
    QCOMPARE(changed, 2);
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
    other.setDatabaseName(m_dir->dataPath() + Dbfunc::getDatabaseName());
    QVERIFY(other.open());
    {
        QSqlQuery query(other);
        QVERIFY2(query.exec(QStringLiteral("BEGIN IMMEDIATE")), qPrintable(query.lastError().text()));
        QVERIFY(query.exec(QStringLiteral("SELECT unit FROM steps WHERE id = 2")));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toInt(), 7);
        QVERIFY(query.exec(QStringLiteral("ROLLBACK")));
    }
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    QVERIFY(units.finish());
}

void TestStorage::unitLeftByAnExceptionIsRolledBack_data()
{
    QTest::addColumn<QString>("opened");
    QTest::newRow("a unit of its own") << QStringLiteral("unit");
    QTest::newRow("a unit inside the caller's") << QStringLiteral("nested");
    QTest::newRow("write units") << QStringLiteral("writeunits");
}

// A step throws between beginWork and endWork, and the worker goes on after the catch with the
// same object. Nothing the step wrote stays; what the worker writes next is committed, not
// added to a transaction left open. Inside a unit of the caller, that unit fails as a whole.
void TestStorage::unitLeftByAnExceptionIsRolledBack()
{
    QFETCH(QString, opened);
    auto db = openMain();
    QVERIFY(db->executeSQL(QStringLiteral("CREATE TABLE steps (id INTEGER PRIMARY KEY, name TEXT)")));
    const QString insert = QStringLiteral("INSERT INTO steps (name) VALUES (?)");
    const bool nested = opened == QLatin1String("nested");
    const bool outerStarted = nested && db->beginWork();
    if (nested)
        QVERIFY(db->executeSQL(insert, {QStringLiteral("before")}));
    bool caught = false;
    try {
        const UnitUnwind unwind(*db);
        std::unique_ptr<WriteUnits> units;
        if (opened == QLatin1String("writeunits")) {
            units.reset(new WriteUnits(*db));
            if (!units->begin())
                QFAIL("no unit");
        } else {
            [[maybe_unused]] const bool started = db->beginWork();
        }
        if (!db->executeSQL(insert, {QStringLiteral("thrown")}))
            QFAIL(qPrintable(db->lastError));
        throw std::runtime_error("step failed");
    } catch (const std::runtime_error &) {
        caught = true;
    }
    QVERIFY(caught);
    if (nested) {
        QVERIFY(!db->executeSQL(insert, {QStringLiteral("after")}));
        QVERIFY(!db->endWork(outerStarted, true));
        QVERIFY2(db->lastError.contains(QStringLiteral("Programmfehler")), qPrintable(db->lastError));
    }
    QCOMPARE(db->workDepth(), 0);
    QVERIFY(db->executeSQL(insert, {QStringLiteral("later")}));

    QStringList committed;
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("observer"));
        other.setDatabaseName(m_dir->dataPath() + Dbfunc::getDatabaseName());
        QVERIFY(other.open());
        QSqlQuery query(other);
        QVERIFY(query.exec(QStringLiteral("SELECT name FROM steps ORDER BY id")));
        while (query.next())
            committed << query.value(0).toString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("observer"));
    QCOMPARE(committed, QStringList{QStringLiteral("later")});
}

// One connection reads many rows slowly, as the list's load does; a worker's commit waits for
// it, holding the lock that keeps new readers out; a third connection reads a stored option
// meanwhile. It waits as a write would and reads what is stored, never the default.
void TestStorage::readWhileAWriterWaitsGetsTheStoredValue()
{
    auto db = openMain();
    QVERIFY(db->setOption(QStringLiteral("ExtendAds"), QStringLiteral("0")));
    QVERIFY(db->setOption(QStringLiteral("counter"), QStringLiteral("0")));
    QVERIFY(db->executeSQL(QStringLiteral("CREATE TABLE bulk (id INTEGER PRIMARY KEY, t TEXT)")));
    QVERIFY(db->executeSQL(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                                          "INSERT INTO bulk (t) SELECT 'Anzeige ' || i FROM n")));
    const QString file = m_dir->dataPath() + Dbfunc::getDatabaseName();
    std::atomic_bool reading{false};
    std::atomic_int rowsRead{0};
    QThread *reader = QThread::create([&]() {
        {
            QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("slowreader"));
            connection.setDatabaseName(file);
            connection.open();
            QSqlQuery query(connection);
            query.setForwardOnly(true);
            query.exec(QStringLiteral("SELECT t FROM bulk"));
            reading = true;
            // About three seconds in all: longer than a busy time-out, well inside the bound.
            while (query.next()) {
                if (++rowsRead % 1000 == 0)
                    QThread::msleep(150);
            }
            query.finish();
            connection.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("slowreader"));
    });
    bool written = false;
    QThread *writer = QThread::create([&]() {
        Dbfunc worker(true, QStringLiteral("Worker"));
        const bool started = worker.beginWork();
        written = worker.endWork(
            started, worker.executeSQL(QStringLiteral("UPDATE options SET optionvalue = '1' WHERE optionname = 'counter'")));
    });
    reader->start();
    QTRY_VERIFY(reading);
    writer->start();
    // The writer's commit waits for the reader now.
    QTRY_VERIFY(LockWaits::waiting() > 0);
    const int readBefore = rowsRead;
    QStringList reads;
    for (int i = 0; i < 3; ++i)
        reads << db->getOption(QStringLiteral("ExtendAds")).valueOr(QStringLiteral("1"));
    QVERIFY2(readBefore < 20000, "the reads came after the slow read had ended");
    reader->wait();
    writer->wait();
    delete reader;
    delete writer;
    QCOMPARE(reads, QStringList({"0", "0", "0"}));
    QVERIFY(written);
}

void TestStorage::unitWaitsAreBoundedAndEndWithTheProgram_data()
{
    QTest::addColumn<bool>("end");
    QTest::newRow("the lock is held past the bound") << false;
    QTest::newRow("the program ends meanwhile") << true;
}

// Another process holds the write lock longer than the bound. A unit of work waits for it once,
// within the one bound for all its waits, or till a short grace after the program's end began:
// then the unit fails as a whole, its statements run no more and the caller is told.
void TestStorage::unitWaitsAreBoundedAndEndWithTheProgram()
{
    QFETCH(bool, end);
    openMain().reset();
    const QString file = m_dir->dataPath() + Dbfunc::getDatabaseName();
    QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    holder.setDatabaseName(file);
    QVERIFY(holder.open());
    QSqlQuery hold(holder);
    QVERIFY(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));

    std::atomic_bool waiting{false};
    bool stood = true;
    bool statementRan = true;
    QString error;
    qint64 took = 0;
    QThread *unit = QThread::create([&]() {
        Dbfunc db(true, QStringLiteral("Unit"));
        QElapsedTimer clock;
        clock.start();
        waiting = true;
        const bool started = db.beginWork();
        statementRan = db.executeSQL(QStringLiteral("INSERT INTO options (optionname, optionvalue) VALUES ('u', '1')"));
        stood = db.endWork(started, statementRan);
        took = clock.elapsed();
        error = db.lastError;
    });
    QElapsedTimer sinceEnd;
    unit->start();
    QTRY_VERIFY(waiting && LockWaits::waiting() > 0);
    if (end) {
        QCoreApplication::instance()->setProperty("AppDown", 1);
        sinceEnd.start();
    }
    QVERIFY(unit->wait(3 * Dbfunc::kLockWaitMs));
    const qint64 afterEnd = end ? sinceEnd.elapsed() : 0;
    QCoreApplication::instance()->setProperty("AppDown", QVariant());
    delete unit;
    hold.exec(QStringLiteral("ROLLBACK"));
    hold = QSqlQuery();
    holder.close();
    holder = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));

    QVERIFY(!stood);
    QVERIFY(!statementRan);
    QVERIFY2(error.contains(QStringLiteral("locked")), qPrintable(error));
    if (end) {
        QVERIFY2(afterEnd < LockWaits::kEndGraceMs + 2000, qPrintable(QString::number(afterEnd)));
    } else {
        QVERIFY2(took >= Dbfunc::kLockWaitMs - 500, qPrintable(QString::number(took)));
        QVERIFY2(took < Dbfunc::kLockWaitMs + 3000, qPrintable(QString::number(took)));
    }
    auto db = openMain();
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM options WHERE optionname = 'u'")).value(), 0);
}

// A read that could not run is no empty result: the caller can tell them apart.
void TestStorage::readsThatCouldNotRunAreToldApart()
{
    auto db = openMain();
    QVERIFY(db->setOption(QStringLiteral("kept"), QStringLiteral("ja")));
    QVERIFY(db->setOption(QStringLiteral("hidden"), QStringLiteral("0")));
    const OptionRead missing = db->getOption(QStringLiteral("missing"));
    QVERIFY(missing.ok() && !missing.stored());
    QCOMPARE(missing.valueOr(QStringLiteral("d")), QStringLiteral("d"));
    const DbRead<QString> noRow = db->selectOne(QStringLiteral("SELECT id FROM items WHERE id = ?"), {1});
    QVERIFY(noRow.ok());
    QCOMPARE(noRow.value(), QString());
    const DbRead<int> none = db->selectCount(QStringLiteral("SELECT id FROM items"));
    QVERIFY(none.ok());
    QCOMPARE(none.value(), 0);
    QVERIFY(!db->selectCount(QStringLiteral("SELECT id FROM nowhere")).ok());
    QVERIFY(!db->selectOne(QStringLiteral("SELECT id FROM nowhere")).ok());
    QVERIFY(!db->select(QStringLiteral("SELECT id FROM nowhere")).ok());
    // A value taken out leaves no read behind; a failure always names a cause.
    DbRead<QString> taken =
        db->selectOne(QStringLiteral("SELECT optionvalue FROM options WHERE optionname = ?"), {QStringLiteral("kept")});
    QCOMPARE(taken.take(), QStringLiteral("ja"));
    QVERIFY(!taken.ok());
    QVERIFY(!taken.error().isEmpty());
    const DbRead<int> causeless = DbRead<int>::failed(QString());
    QVERIFY(!causeless.ok());
    QCOMPARE(Dbfunc::failureCause(causeless.error()), QStringLiteral("unbekannter Fehler"));
    QCOMPARE(Dbfunc::failureCause(OptionRead::failed(QStringLiteral(" ")).error()), QStringLiteral("unbekannter Fehler"));

    UnreadableOptions unreadable(db->database(), {QStringLiteral("hidden")});
    LogCapture log;
    QCOMPARE(db->getOption(QStringLiteral("kept")).valueOr(QString()), QStringLiteral("ja"));
    const OptionRead hidden = db->getOption(QStringLiteral("hidden"));
    QVERIFY(!hidden.ok());
    QVERIFY(!hidden.error().isEmpty());
    QCOMPARE(log.count(QStringLiteral("Option hidden could not be read")), 1);
}

// The version steps rewrite rows of older versions: a version that could not be read is no
// old version, and no step runs.
void TestStorage::mappedPagesGoWithoutTouchingTheFile_data()
{
    QTest::addColumn<qint64>("mapBytes");
    QTest::addColumn<bool>("mapped");
    QTest::newRow("read through a mapping") << (qint64(1) << 30) << true;
    QTest::newRow("read without one") << qint64(0) << false;
}

// A list read ends its connection with a mapping whose pages were all read: they go first, in
// small steps, and the file and what the connection reads afterwards stay as they were.
void TestStorage::mappedPagesGoWithoutTouchingTheFile()
{
    QFETCH(qint64, mapBytes);
    QFETCH(bool, mapped);
    const QString file = m_dir->dataPath() + QStringLiteral("mapped.sqlite");
    const QString name = QStringLiteral("mapped");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("CREATE TABLE rows (id INTEGER PRIMARY KEY, body TEXT)")));
        QVERIFY(db.transaction());
        QVERIFY(query.prepare(QStringLiteral("INSERT INTO rows (body) VALUES (?)")));
        for (int i = 0; i < 20000; ++i) {
            query.addBindValue(QString(300, QChar(u'a' + i % 26)));
            QVERIFY(query.exec());
        }
        QVERIFY(db.commit());
        sqlite3 *connection = SqliteRows::connectionOf(db);
        QVERIFY(connection);
        const QByteArray pragma = "PRAGMA mmap_size=" + QByteArray::number(mapBytes);
        QCOMPARE(sqlite3_exec(connection, pragma.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        const auto sum = [connection] {
            SqliteRows rows(connection);
            qint64 total = -1;
            if (rows.exec(QStringLiteral("SELECT sum(length(body) + id) FROM rows"), {}) && rows.next())
                total = rows.integer(0);
            return total;
        };
        const qint64 before = sum();
        QCOMPARE(before, qint64(20000) * 300 + qint64(20000) * 20001 / 2);
        const QByteArray bytes = bytesOf(file);
        QVERIFY(mapped ? mappedResidentKb(file) > 4000 : mappedResidentKb(file) == 0);

        SqliteMapping::dropPages(connection);
        QCOMPARE(mappedResidentKb(file), qint64(0));
        QCOMPARE(bytesOf(file), bytes);
        QCOMPARE(sum(), before);
        QCOMPARE(mappedResidentKb(file) > 0, mapped);
        SqliteMapping::dropPages(nullptr);
    }
    QSqlDatabase::removeDatabase(name);
}

void TestStorage::unreadableVersionRunsNoUpgradeStep()
{
    const QString file = m_dir->dataPath() + Dbfunc::getDatabaseName();
    buildOldDatabase(file, Layout::Late, 26);
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        raw.setDatabaseName(file);
        QVERIFY(raw.open());
        // Step 3 would clear the marketplace ids of the ended ad.
        QSqlQuery query(raw);
        QVERIFY(query.exec(QStringLiteral("INSERT INTO items (id, title, folder, itemid) VALUES (9, 'Beendet', -8, '777')")));
        {
            UnreadableOptions unreadable(raw, {QStringLiteral("DatabaseVersion")});
            auto db = openMain();
            QCOMPARE(db->selectOne(QStringLiteral("SELECT itemid FROM items WHERE id = 9")).value(), QStringLiteral("777"));
        }
        QVERIFY(query.exec(QStringLiteral("SELECT optionvalue FROM options WHERE optionname = 'DatabaseVersion'")));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("26"));
        query.finish();
        raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
}

void TestStorage::mysqlDateRewrite_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("forSelect");
    QTest::addColumn<QString>("expected");
    QTest::newRow("start and date")
        << "WHERE datetime(starttime) < datetime(indate)" << true
        << "WHERE STR_TO_DATE(starttime, '%Y-%m-%d %H:%i:%s') < STR_TO_DATE(indate, '%Y-%m-%d')";
    QTest::newRow("other helpers use the date form")
        << "WHERE datetime(planning) > 0" << false << "WHERE STR_TO_DATE(planning, '%Y-%m-%d') > 0";
    QTest::newRow("qualified name is not starttime")
        << "datetime(i.starttime)" << true << "STR_TO_DATE(i.starttime, '%Y-%m-%d')";
    QTest::newRow("cut at the first parenthesis")
        << "datetime(substr(a,1,10))" << true << "STR_TO_DATE(substr(a,1,10, '%Y-%m-%d'))";
    QTest::newRow("unclosed ends") << "SELECT datetime(indate" << true << "SELECT datetime(indate";
}

void TestStorage::mysqlDateRewrite()
{
    QFETCH(QString, sql);
    QFETCH(bool, forSelect);
    QFETCH(QString, expected);
    QCOMPARE(Dbfunc::mysqlDateRewrite(sql, forSelect), expected);
}

void TestStorage::optionsRoundTrip()
{
    auto db = openMain();
    QVERIFY(db->setOption(QStringLiteral("greeting"), QStringLiteral("it's")));
    QCOMPARE(db->getOption(QStringLiteral("greeting")).valueOr(QStringLiteral("x")), QStringLiteral("it's"));
    QVERIFY(db->setOption(QStringLiteral("greeting"), QString()));
    QCOMPARE(db->getOption(QStringLiteral("greeting")).valueOr(QStringLiteral("fallback")), QStringLiteral("fallback"));
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM options WHERE optionname='greeting'")).value(), 1);
    QVERIFY(db->addStat(QStringLiteral("4"), QStringLiteral("it'em"), QStringLiteral("pause"), QStringLiteral("2020-01-01 10:00:00")));
    QCOMPARE(db->selectOne(QStringLiteral("SELECT itemid FROM items_work WHERE account=4")).value(), QStringLiteral("it'em"));
}

void TestStorage::refusedOptionWritesAreTold_data()
{
    QTest::addColumn<QString>("refusal"); // the write refused, or the stored rows unreadable
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kept");    // the value stored afterwards, empty: none
    QTest::newRow("a new option's insert") << "INSERT" << "fresh" << "";
    QTest::newRow("a stored option's update") << "UPDATE" << "stored" << "alt";
    QTest::newRow("stored rows unreadable") << "read" << "stored" << "alt";
}

// A refused write is no stored value, and a count that could not be read adds no second row.
void TestStorage::refusedOptionWritesAreTold()
{
    QFETCH(QString, refusal);
    QFETCH(QString, name);
    QFETCH(QString, kept);
    auto db = openMain();
    QVERIFY(db->setOption(QStringLiteral("stored"), QStringLiteral("alt")));
    {
        std::unique_ptr<UnreadableOptions> unreadable;
        if (refusal == QLatin1String("read"))
            unreadable = std::make_unique<UnreadableOptions>(db->database(), QStringList{name});
        else
            QVERIFY(db->executeSQL(QStringLiteral("CREATE TRIGGER refuse BEFORE %1 ON options BEGIN SELECT "
                                                  "RAISE(ABORT, 'database or disk is full'); END")
                                       .arg(refusal)));
        QVERIFY(!db->setOption(name, QStringLiteral("neu")));
    }
    QVERIFY(db->executeSQL(QStringLiteral("DROP TRIGGER IF EXISTS refuse")));
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM options WHERE optionname = ?"), {name}).value(), kept.isEmpty() ? 0 : 1);
    QCOMPARE(db->getOption(name).valueOr(QString()), kept);
}

void TestStorage::fixDateTime_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("marketplace form") << "2020-05-06T14:03:27.000+0200" << "2020-05-06 14:03:27";
    QTest::newRow("no zone conversion") << "2021-01-31T23:59:59.999-0500" << "2021-01-31 23:59:59";
    QTest::newRow("without milliseconds") << "2020-05-06T14:03:27+0200" << "2020-05-06 14:03:27";
    QTest::newRow("plain text unchanged") << "2021-01-31 10:00:00" << "2021-01-31 10:00:00";
}

void TestStorage::fixDateTime()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(Dbfunc::fixDateTime(input), expected);
}

void TestStorage::calcEbayEndTime()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString start = now.addDays(-100).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QCOMPARE(Dbfunc::calcEbayEndTime(start), now.addDays(20).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    const QString future = now.addDays(3).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QCOMPARE(Dbfunc::calcEbayEndTime(future), future);
    const QDateTime unreadable =
        QDateTime::fromString(Dbfunc::calcEbayEndTime(QStringLiteral("T-garbage")), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY(unreadable.isValid());
    QVERIFY(qAbs(unreadable.secsTo(now)) < 5 || qAbs(unreadable.secsTo(now.addDays(60))) < 5);
}

void TestStorage::blackListMatchesLiterally()
{
    auto db = openMain();
    QVERIFY(db->addToBlackList(QStringLiteral("1234"), QStringLiteral("Quoka"), QStringLiteral("Bob")));
    QVERIFY(db->addToBlackList(QStringLiteral("1234"), QStringLiteral("Quoka"), QStringLiteral("Bob")));
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM blacklist_conversation")).value(), 1);
    const QDateTime stored = QDateTime::fromString(
        db->selectOne(QStringLiteral("SELECT blacklist_datetime FROM blacklist_conversation")).value(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY(qAbs(stored.secsTo(QDateTime::currentDateTime())) < 5);
    QVERIFY(db->isBlackListed(QStringLiteral("1234"), QStringLiteral("quoka")).value());
    QVERIFY(!db->isBlackListed(QStringLiteral("12_4"), QStringLiteral("Quoka")).value());
    QVERIFY(!db->isBlackListed(QStringLiteral("%"), QStringLiteral("Quoka")).value());
    QVERIFY(!db->isBlackListed(QStringLiteral("1234' OR '1'='1"), QStringLiteral("Quoka")).value());
}

void TestStorage::deleteFolderWithChildsAndCycle()
{
    auto db = openMain();
    QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO folders (id, foldername, folderparentid, externalid) VALUES "
                                          "(1, 'top', 0, 'shop_1'), (2, 'mid', 1, ''), (3, 'deep', 2, ''), (9, 'other', 0, '')")));
    QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO items (folder, title) VALUES (1, 'a'), (2, 'b'), (3, 'c'), (9, 'd')")));
    QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO itemstofolders (item_id, folder_id) VALUES ('x', 'shop_1'), ('y', 'shop_2')")));
    QVERIFY(db->deleteFolderWithChilds(QStringLiteral("1")));
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM folders")).value(), 1);
    QCOMPARE(db->selectOne(QStringLiteral("SELECT title FROM items")).value(), QStringLiteral("d"));
    QCOMPARE(db->selectOne(QStringLiteral("SELECT folder_id FROM itemstofolders")).value(), QStringLiteral("shop_2"));

    // Parent links that form a cycle end as well.
    QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO folders (id, foldername, folderparentid) VALUES (20, 'a', 21), (21, 'b', 20)")));
    QVERIFY(db->deleteFolderWithChilds(QStringLiteral("20")));
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM folders WHERE id IN (20, 21)")).value(), 0);
}

void TestStorage::duplicateRowCopiesPlatformRows()
{
    auto db = openMain();
    QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO items (id, folder, title, state) VALUES (5, 3, 'Rad', 'active')")));
    QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO ip_items_platforms (ip_parentid, ip_platformtype, ip_catid) VALUES "
                                          "(5, 'shpock', 'c1'), (5, 'willhaben.at', 'c2')")));
    const int copy = db->DuplicateRow(QStringLiteral("items"), QStringLiteral("id"), QStringLiteral("5"), QString(), QString());
    QVERIFY(copy > 5);
    QCOMPARE(db->selectOne(QStringLiteral("SELECT title FROM items WHERE id=%1").arg(copy)).value(), QStringLiteral("Rad"));
    QCOMPARE(db->selectCount(QStringLiteral("SELECT ip_id FROM ip_items_platforms WHERE ip_parentid=%1").arg(copy)).value(), 2);
    QCOMPARE(db->selectCount(QStringLiteral("SELECT ip_id FROM ip_items_platforms WHERE ip_parentid=5")).value(), 2);

    const int template_ = db->DuplicateRow(QStringLiteral("items"), QStringLiteral("id"), QStringLiteral("5"),
                                           QStringLiteral("title"), QStringLiteral("Kopie's"));
    QCOMPARE(db->selectOne(QStringLiteral("SELECT title FROM items WHERE id=%1").arg(template_)).value(), QStringLiteral("Kopie's"));
    QCOMPARE(db->DuplicateRow(QStringLiteral("items"), QStringLiteral("id; DROP TABLE items"), QStringLiteral("5"), QString(),
                              QString()),
             0);
    // No copy, no orphaned platform rows.
    QCOMPARE(db->DuplicateRow(QStringLiteral("items"), QStringLiteral("id"), QStringLiteral("999"), QString(), QString()), 0);
    QCOMPARE(db->selectCount(QStringLiteral("SELECT ip_id FROM ip_items_platforms")).value(), 6);

    // The columns are kept from the copies above; a copy naming a column added since reads them again.
    QVERIFY(db->executeSQL(QStringLiteral("ALTER TABLE items ADD COLUMN copymark TEXT")));
    const int marked = db->DuplicateRow(QStringLiteral("items"), QStringLiteral("id"), QStringLiteral("5"),
                                        QStringLiteral("copymark"), QStringLiteral("neu"));
    QVERIFY(marked > template_);
    QCOMPARE(db->selectOne(QStringLiteral("SELECT copymark FROM items WHERE id=%1").arg(marked)).value(), QStringLiteral("neu"));
    QCOMPARE(db->selectOne(QStringLiteral("SELECT title FROM items WHERE id=%1").arg(marked)).value(), QStringLiteral("Rad"));
}

void TestStorage::mapInsertAndUpdate()
{
    auto db = openMain();
    QMap<QString, QVariant> row;
    row.insert(QStringLiteral("title"), QStringLiteral("Tisch"));
    row.insert(QStringLiteral("price"), 25);
    row.insert(QStringLiteral("notes"), QVariant());
    row.insert(QStringLiteral("desc"), QString());
    row.insert(QStringLiteral("sku"), QStringLiteral("a'b\\c"));
    const int id = db->insertSqlClean(row, QStringLiteral("items"));
    QVERIFY(id > 0);
    const DbRow stored = db->select(QStringLiteral("SELECT * FROM items WHERE id=%1").arg(id)).value().first();
    QCOMPARE(stored.value("price").toInt(), 25);
    QCOMPARE(stored.value("notes").toString(), QString());
    QVERIFY(!stored.value("notes").isNull());
    QVERIFY(!stored.value("desc").isNull());
    QCOMPARE(stored.value("sku").toString(), QStringLiteral("a'b\\c"));

    QMap<QString, QVariant> change;
    change.insert(QStringLiteral("folder"), -9);
    change.insert(QStringLiteral("title"), QStringLiteral("Stuhl"));
    QVERIFY(db->updateSqlClean(change, QStringLiteral("items"), QStringLiteral("id=%1").arg(id)));
    QCOMPARE(db->selectOne(QStringLiteral("SELECT title FROM items WHERE id=%1").arg(id)).value(), QStringLiteral("Stuhl"));
    QVERIFY(db->updateSqlClean(change, QStringLiteral("items"), QStringLiteral("id=99999")));

    QCOMPARE(db->insertSqlClean(QMap<QString, QVariant>(), QStringLiteral("items")), 0);
    QVERIFY(!db->updateSqlClean(change, QStringLiteral("items"), QString()));

    // The same update of many rows, with the row's number bound, reaches each row once.
    const int second = db->insertSqlClean(row, QStringLiteral("items"));
    for (int round = 1; round <= 3; ++round) {
        for (int target : {id, second}) {
            change.insert(QStringLiteral("title"), QStringLiteral("Runde %1 %2").arg(round).arg(target));
            QVERIFY(db->updateSqlClean(change, QStringLiteral("items"), QStringLiteral(" id = %1").arg(target)));
        }
    }
    for (int target : {id, second})
        QCOMPARE(db->selectOne(QStringLiteral("SELECT title FROM items WHERE id=?"), {target}).value(),
                 QStringLiteral("Runde 3 %1").arg(target));
    // Other conditions stay as written.
    change.insert(QStringLiteral("title"), QStringLiteral("Bank"));
    QVERIFY(db->updateSqlClean(change, QStringLiteral("items"), QStringLiteral("title='Runde 3 %1'").arg(second)));
    QCOMPARE(db->selectOne(QStringLiteral("SELECT title FROM items WHERE id=?"), {second}).value(), QStringLiteral("Bank"));
    // A refused update still fails and leaves the row, also after the statement was prepared before.
    QVERIFY(db->executeSQL(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON items WHEN NEW.title='Nein' "
                                          "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    change.insert(QStringLiteral("title"), QStringLiteral("Nein"));
    QVERIFY(!db->updateSqlClean(change, QStringLiteral("items"), QStringLiteral("id=%1").arg(id)));
    QCOMPARE(db->selectOne(QStringLiteral("SELECT title FROM items WHERE id=?"), {id}).value(), QStringLiteral("Runde 3 %1").arg(id));
    change.insert(QStringLiteral("title"), QStringLiteral("Ja"));
    QVERIFY(db->updateSqlClean(change, QStringLiteral("items"), QStringLiteral("id=%1").arg(id)));
    QCOMPARE(db->selectOne(QStringLiteral("SELECT title FROM items WHERE id=?"), {id}).value(), QStringLiteral("Ja"));
}

void TestStorage::mapWriteRejectsUnknownColumns()
{
    auto db = openMain();
    QMap<QString, QVariant> row;
    row.insert(QStringLiteral("title`) VALUES (1); DROP TABLE items; --"), 1);
    QCOMPARE(db->insertSqlClean(row, QStringLiteral("items")), 0);
    QVERIFY(db->lastError.contains(QLatin1String("Unknown column")));
    QMap<QString, QVariant> good;
    good.insert(QStringLiteral("title"), QStringLiteral("x"));
    QVERIFY(!db->updateSqlClean(good, QStringLiteral("items; DROP TABLE items"), QStringLiteral("1=1")));
    QCOMPARE(db->selectCount(QStringLiteral("SELECT name FROM sqlite_master WHERE name='items'")).value(), 1);
}

void TestStorage::mapInsertsOfManyShapes()
{
    auto db = openMain();
    QVERIFY(db->executeSQL(QStringLiteral("CREATE TABLE shapes (id INTEGER PRIMARY KEY, a TEXT, b TEXT)")));
    QVERIFY(db->executeSQL(QStringLiteral("CREATE TABLE othershapes (id INTEGER PRIMARY KEY, a TEXT, b TEXT)")));
    const auto contents = [&db](const QString &table) {
        return db->selectOne(QStringLiteral("SELECT group_concat(coalesce(a, '-') || '/' || coalesce(b, '-'), ' ') "
                                            "FROM (SELECT a, b FROM ")
                             + table + QStringLiteral(" ORDER BY id)")).value();
    };
    // Lists of columns in turn, each row with its own values in its own table.
    const QList<DbRow> rows{DbRow{{"a", "eins"}, {"b", "zwei"}}, DbRow{{"a", "drei"}}, DbRow{{"b", "vier"}}};
    for (int round = 0; round < 2; ++round) {
        for (const auto &row : rows)
            QVERIFY(db->insertSqlClean(row, QStringLiteral("shapes")) > 0);
    }
    QVERIFY(db->insertSqlClean(DbRow{{"a", "fünf"}, {"b", "sechs"}}, QStringLiteral("othershapes")) > 0);
    QCOMPARE(contents(QStringLiteral("shapes")), QStringLiteral("eins/zwei drei/- -/vier eins/zwei drei/- -/vier"));
    QCOMPARE(contents(QStringLiteral("othershapes")), QStringLiteral("fünf/sechs"));

    // Made again with an integer column: once its columns were read again (a new column asks
    // for that), an empty text goes into it as 0, as a strict server needs.
    QVERIFY(db->executeSQL(QStringLiteral("DROP TABLE shapes")));
    QVERIFY(db->executeSQL(QStringLiteral("CREATE TABLE shapes (id INTEGER PRIMARY KEY, a TEXT, b INTEGER, c TEXT)")));
    QVERIFY(db->insertSqlClean(DbRow{{"a", "x"}, {"c", "y"}}, QStringLiteral("shapes")) > 0);
    const int id = db->insertSqlClean(DbRow{{"a", "sieben"}, {"b", QString()}}, QStringLiteral("shapes"));
    QVERIFY(id > 0);
    QCOMPARE(db->selectOne(QStringLiteral("SELECT typeof(b) || ' ' || b FROM shapes WHERE id=?"), {id}).value(),
             QStringLiteral("integer 0"));
}

void TestStorage::newsTimesFollowEachEntry()
{
    auto db = openMain();
    const QStringList times{QStringLiteral("2024-06-10 12:00:00"), QStringLiteral("2024-06-10 12:00:00"),
                            QStringLiteral("2024-06-10 12:00:01"), QString(QLatin1String("")),
                            QStringLiteral("2024-06-10 12:00:01"), QStringLiteral("2023-12-31 23:59:59")};
    for (const QString &time : times)
        QVERIFY(db->insertSqlClean(DbRow{{"indate", time}, {"title", "t"}, {"infotype", "new"}}, QStringLiteral("itemshistory")) > 0);
    const QList<NewsItem> news = db->selectNews(QStringLiteral("ORDER BY id")).value();
    QCOMPARE(news.size(), times.size());
    for (int i = 0; i < times.size(); ++i)
        QVERIFY2(news.at(i).indate == QVariant(times.at(i)).toDateTime(), qPrintable(times.at(i)));
    QVERIFY(news.at(2).indate > news.at(1).indate);
    QVERIFY(!news.at(3).indate.isValid());
}

void TestStorage::upgradeKeepsRows_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("version");
    QTest::newRow("early, no version") << int(Layout::Early) << 1;
    QTest::newRow("middle, version 10") << int(Layout::Middle) << 10;
    QTest::newRow("late, version 23") << int(Layout::Late) << 23;
}

void TestStorage::upgradeKeepsRows()
{
    QFETCH(int, layout);
    QFETCH(int, version);
    buildOldDatabase(m_dir->dataPath() + QStringLiteral("adverdov2.sqlite"), Layout(layout), version);
    LogCapture log;
    auto db = openMain();
    QVERIFY(db->openOutcome().ok());
    QSqlDatabase &sql = db->database();

    QCOMPARE(db->getOption(QStringLiteral("DatabaseVersion")).valueOr(QString()), QStringLiteral("26"));
    QCOMPARE(namesOf(sql, QStringLiteral("table")).size(), 34);
    for (const SchemaDefinition::Table &table : SchemaDefinition::tables()) {
        const QStringList columns = columnsOf(sql, table.name);
        for (const SchemaDefinition::Column &column : table.columns)
            QVERIFY2(columns.contains(column.name), qPrintable(table.name + QLatin1Char('.') + column.name));
    }
    QCOMPARE(namesOf(sql, QStringLiteral("index")).size(), 25);
    QVERIFY(namesOf(sql, QStringLiteral("index")).contains(QStringLiteral("items_foldercount_idx")));
    QVERIFY(namesOf(sql, QStringLiteral("index")).contains(QStringLiteral("conversationsx_listidx")));
    for (const char *index : {"conversationsx_cidlongidx", "conversationsx_adidx", "ip_items_platforms_itemidx"})
        QVERIFY2(namesOf(sql, QStringLiteral("index")).contains(QLatin1String(index)), index);

    // Every ad and the other rows are kept; the kalaydo account goes at the step to 26.
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM items")).value(), 3);
    QCOMPARE(db->selectOne(QStringLiteral("SELECT title FROM items WHERE id=2")).value(), QStringLiteral("Läuft"));
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM accounts")).value(), 2);
    QCOMPARE(db->selectOne(QStringLiteral("SELECT accountname FROM accounts WHERE id=1")).value(), QStringLiteral("anna@example.org"));
    QCOMPARE(db->selectOne(QStringLiteral("SELECT platform FROM accounts WHERE id=1")).value(), QStringLiteral("eBay Kleinanzeigen"));
    QCOMPARE(db->selectOne(QStringLiteral("SELECT hasshop FROM accounts WHERE id=1")).value(), QStringLiteral("50"));
    QCOMPARE(db->selectOne(QStringLiteral("SELECT lastexecute FROM searchquery")).value(), QStringLiteral("2001-01-01 00:00:00"));
    QCOMPARE(db->selectOne(QStringLiteral("SELECT ownurl FROM searchquery")).value(),
             QStringLiteral("https://www.kleinanzeigen.de/s-fahrrad"));

    SimpleCrypt crypt(CryptKeys::accountKey());
    QCOMPARE(crypt.decryptToString(db->selectOne(QStringLiteral("SELECT password FROM accounts WHERE id=1")).value()),
             QStringLiteral("geheim'1"));
    QCOMPARE(crypt.decryptToString(db->selectOne(QStringLiteral("SELECT password FROM accounts WHERE id=2")).value()),
             QStringLiteral("pässwort"));

    if (Layout(layout) == Layout::Early) {
        QCOMPARE(db->selectOne(QStringLiteral("SELECT currency FROM accounts WHERE id=1")).value(), QStringLiteral("eur"));
        QCOMPARE(db->selectOne(QStringLiteral("SELECT markermodul FROM marker")).value(), QStringLiteral("0"));
        QCOMPARE(db->selectOne(QStringLiteral("SELECT extapis_active FROM extapis")).value(), QStringLiteral("1"));
    }
    if (Layout(layout) != Layout::Late) {
        // The step to 12 marks running ads, and the trigger sums their counts.
        QCOMPARE(db->selectOne(QStringLiteral("SELECT totalviewcount FROM items WHERE id=2")).value(), QStringLiteral("7"));
        QCOMPARE(log.countExact(QStringLiteral("Upgrade database to version 12")), 1);
    } else {
        QCOMPARE(log.countExact(QStringLiteral("Upgrade database to version 12")), 0);
        QCOMPARE(log.count(QStringLiteral("enferne kalaydo Konto")), 1);
    }
    QCOMPARE(db->selectOne(QStringLiteral("SELECT currency FROM accounts WHERE id=2")).value(), QStringLiteral("p"));
}

void TestStorage::upgradeResumesAfterFailedStep()
{
    const QString file = m_dir->dataPath() + QStringLiteral("adverdov2.sqlite");
    buildOldDatabase(file, Layout::Middle, 6);
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        raw.setDatabaseName(file);
        QVERIFY(raw.open());
        QSqlQuery query(raw);
        QVERIFY(query.exec(QStringLiteral("INSERT INTO accounts (id, accountname, platform, username, password, hasshop) "
                                          "VALUES (7, 's', 'shpock', 's@example.org', 'pw', 50)")));
        // Makes the step to 7 fail once.
        QVERIFY(query.exec(QStringLiteral("CREATE TRIGGER failonce BEFORE UPDATE ON accounts WHEN new.platform='shpock' "
                                          "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END;")));
        raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    {
        auto db = openMain();
        QCOMPARE(db->getOption(QStringLiteral("DatabaseVersion")).valueOr(QString()), QStringLiteral("6"));
        QVERIFY(db->executeSQL(QStringLiteral("DROP TRIGGER failonce")));
    }
    resetStorageState();
    auto db = openMain();
    QCOMPARE(db->getOption(QStringLiteral("DatabaseVersion")).valueOr(QString()), QStringLiteral("26"));
    SimpleCrypt crypt(CryptKeys::accountKey());
    QCOMPARE(crypt.decryptToString(db->selectOne(QStringLiteral("SELECT password FROM accounts WHERE id=7")).value()),
             QStringLiteral("pw"));
}

void TestStorage::passwordStepNeverScramblesTwice()
{
    const QString file = m_dir->dataPath() + QStringLiteral("adverdov2.sqlite");
    buildOldDatabase(file, Layout::Late, 23);
    {
        auto db = openMain();
        // As if the version had been lost after the passwords were scrambled.
        QVERIFY(db->setOption(QStringLiteral("DatabaseVersion"), QStringLiteral("23")));
        QVERIFY(db->executeSQL(QStringLiteral("UPDATE accounts SET password='' WHERE id=2")));
    }
    resetStorageState();
    auto db = openMain();
    SimpleCrypt crypt(CryptKeys::accountKey());
    QCOMPARE(crypt.decryptToString(db->selectOne(QStringLiteral("SELECT password FROM accounts WHERE id=1")).value()),
             QStringLiteral("geheim'1"));
    const QString empty = db->selectOne(QStringLiteral("SELECT password FROM accounts WHERE id=2")).value();
    QCOMPARE(empty.size(), 8);
    QCOMPARE(crypt.decryptToString(empty), QString());
}

void TestStorage::quokaNoticeOnce()
{
    buildOldDatabase(m_dir->dataPath() + QStringLiteral("adverdov2.sqlite"), Layout::Early, 1);
    QStringList shown;
    UserNotice::setHandler([&shown](int kind, const QString &text) {
        QCOMPARE(kind, 0);
        shown.append(text);
    });
    {
        auto db = openMain();
        db->GetUserInfosAsMessage();
    }
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown.first().contains(QLatin1String("Quoka Konten")));
    resetStorageState();
    auto db = openMain();
    db->GetUserInfosAsMessage();
    QCOMPARE(shown.size(), 1);
}

void TestStorage::middleVersionRunsItsChain()
{
    buildOldDatabase(m_dir->dataPath() + QStringLiteral("adverdov2.sqlite"), Layout::Middle, 10);
    LogCapture log;
    auto db = openMain();
    QStringList steps;
    for (const QString &line : log.lines()) {
        if (line.startsWith(QLatin1String("Upgrade database to version ")))
            steps.append(line.mid(28));
    }
    QCOMPARE(steps, (QStringList{"16", "12", "13", "14", "15", "17", "19", "21", "22", "25", "26"}));
}

void TestStorage::missingReadinIsFilled()
{
    const QString file = m_dir->dataPath() + QStringLiteral("adverdov2.sqlite");
    buildOldDatabase(file, Layout::Late, 26);
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        raw.setDatabaseName(file);
        QVERIFY(raw.open());
        QSqlQuery query(raw);
        QVERIFY(query.exec(QStringLiteral("ALTER TABLE items DROP COLUMN readin")));
        QVERIFY(query.exec(QStringLiteral("UPDATE items SET folderold=-5 WHERE id=1")));
        raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    LogCapture log;
    auto db = openMain();
    const QDateTime readIn = QDateTime::fromString(db->selectOne(QStringLiteral("SELECT readin FROM items WHERE id=1")).value(),
                                                   QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY(qAbs(readIn.secsTo(QDateTime::currentDateTime())) < 10);
    QVERIFY(db->selectOne(QStringLiteral("SELECT readin FROM items WHERE id=2")).value().isEmpty());
    QCOMPARE(log.count(QStringLiteral("Suchagent aktualisiert")), 1);
}

QTEST_GUILESS_MAIN(TestStorage)
#include "teststorage.moc"
