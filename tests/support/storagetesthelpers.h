#pragma once

#include "app/workershutdown.h"
#include "storage/accountitem.h"
#include "storage/cryptkeys.h"
#include "storage/dbfunc.h"
#include "storage/serverreachability.h"
#include "storage/simplecrypt.h"
#include "storage/writeunits.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>
#include <QtTest>

#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <optional>

// For polling a value that is not there yet: a read that could not run reads as a marker, never
// as the value looked for.
inline QString polledText(const DbRead<QString> &read)
{
    return read.ok() ? read.value() : QStringLiteral("<read did not run: %1>").arg(read.error());
}
inline int polledCount(const DbRead<int> &read)
{
    return read.ok() ? read.value() : -1;
}

// Rows read, or -1 where the read could not run; a read of rows reopens a connection the server
// dropped, a count does not.
inline int polledRows(const DbRead<DbRows> &read)
{
    return read.ok() ? read.value().size() : -1;
}

// The stored account, or none where there is no such account; a read that could not run stops
// the test.
template <typename Store>
std::unique_ptr<AccountItem> storedAccount(Store &&store, const QString &id)
{
    const std::optional<AccountItem> account = store.SelectAccount(id).value();
    return account ? std::make_unique<AccountItem>(*account) : nullptr;
}

// A test's own write where QVERIFY can't stand (in a helper or handler that gives a value): one
// that did not stand stops the run with the reason, as taking a value of an unread read does.
inline void requireWritten(bool stood, const Dbfunc &db)
{
    if (!stood)
        qFatal("A write of the test did not stand: %s", qPrintable(db.lastError));
}

// Collects log lines while it lives, so tests can check what was logged.
class LogCapture
{
public:
    LogCapture()
    {
        s_lines().clear();
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }

    QStringList lines() const
    {
        QMutexLocker lock(&s_mutex());
        return s_lines();
    }
    int count(const QString &part) const
    {
        int n = 0;
        for (const QString &line : lines())
            n += line.contains(part) ? 1 : 0;
        return n;
    }

    int countExact(const QString &line) const { return lines().count(line); }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        QMutexLocker lock(&s_mutex());
        s_lines().append(message);
    }
    static QStringList &s_lines()
    {
        static QStringList lines;
        return lines;
    }
    static QMutex &s_mutex()
    {
        static QMutex mutex;
        return mutex;
    }
    QtMessageHandler m_previous = nullptr;
};

// Forgets what a main database object published and every registered connection.
// Points the data folder's "mysql.setup" at a database of the private server.
inline void writeMysqlSetup(const QString &dataPath, const QString &host, int port, const QString &user,
                            const QString &password, const QString &database, bool syncWorkstation)
{
    QSettings setup(dataPath + QStringLiteral("mysql.setup"), QSettings::IniFormat);
    setup.setValue(QStringLiteral("hostname"), host);
    setup.setValue(QStringLiteral("port"), port);
    setup.setValue(QStringLiteral("username"), user);
    setup.setValue(QStringLiteral("password"), SimpleCrypt(CryptKeys::settingsKey()).encryptToString(password));
    setup.setValue(QStringLiteral("database"), database);
    setup.setValue(QStringLiteral("active"), true);
    setup.setValue(QStringLiteral("syncworkstation"), syncWorkstation);
    setup.sync();
}

// The value a one-column query reads first, read as select reads: while a worker of a
// running window holds the SQLite file, selectOne gives up after the busy time-out.
// A read that could not run reads as a marker rather than ending the test run.
inline QString storedValue(Dbfunc *db, const QString &sql, const QVariantList &values = {})
{
    const DbRead<DbRows> read = db->select(sql, values);
    if (!read.ok())
        return QStringLiteral("<read did not run: %1>").arg(read.error());
    const DbRows &rows = read.value();
    return rows.isEmpty() || rows.first().isEmpty() ? QString() : rows.first().first().toString();
}

inline void resetStorageState()
{
    // A worker of a window that ran out of its end's bound (a loaded machine starves threads of
    // idle priority) still steps on its connection: closing it under the worker would crash.
    QTRY_VERIFY_WITH_TIMEOUT(WorkerThread::running() == 0, 120000);
    Dbfunc::Close();
    for (const char *name : {"datadir", "mysqlhostname", "mysqlport", "mysqldatabase", "mysqlusername", "mysqlpassword",
                             "mysqlsyncworkstation", "mysqlimagepath"})
        QCoreApplication::instance()->setProperty(name, QVariant());
    ServerReachability::instance()->report(true); // an outage of one test is over for the next
}

inline QStringList columnsOf(QSqlDatabase db, const QString &table)
{
    QStringList names;
    QSqlQuery query(db);
    if (db.driverName() == QLatin1String("QMYSQL")) {
        query.exec(QStringLiteral("SHOW COLUMNS FROM ") + table);
        while (query.next())
            names.append(query.value(0).toString());
    } else {
        query.exec(QStringLiteral("PRAGMA table_info(") + table + QLatin1Char(')'));
        while (query.next())
            names.append(query.value(1).toString());
    }
    return names;
}

// An account with every stored field set, texts with quotes, a backslash and umlauts.
inline AccountItem sampleAccount()
{
    AccountItem item;
    item.active = true;
    item.accountname = QStringLiteral("Laden 'Süd' \\ 1");
    item.footer = QStringLiteral("Fuß\nzeile");
    item.platform = QStringLiteral("Quoka");
    item.myname = QStringLiteral("Anna");
    item.myphone = QStringLiteral("0123");
    item.street = QStringLiteral("Weg 1");
    item.postalcode = QStringLiteral("12345");
    item.impress = QStringLiteral("Impressum");
    item.signtext = QStringLiteral("Gruß");
    item.hasshop = 7;
    item.currency = QStringLiteral("p");
    item.token = QStringLiteral("{\"t\":1}");
    item.username = QStringLiteral("anna@example.org");
    item.password = SimpleCrypt(CryptKeys::accountKey()).encryptToString(QStringLiteral("geheim"));
    item.iscompany = true;
    item.extradata = QStringLiteral("org");
    item.autoresponder = QStringLiteral("Danke");
    item.country = QStringLiteral("DE");
    item.citylong = QStringLiteral("Köln");
    return item;
}

// Every field the store writes, and the expiry it never fills.
inline void compareAccounts(const AccountItem &loaded, const AccountItem &saved)
{
    QCOMPARE(loaded.id, saved.id);
    QCOMPARE(loaded.active, saved.active);
    QCOMPARE(loaded.accountname, saved.accountname);
    QCOMPARE(loaded.footer, saved.footer);
    QCOMPARE(loaded.platform, saved.platform);
    QCOMPARE(loaded.myname, saved.myname);
    QCOMPARE(loaded.myphone, saved.myphone);
    QCOMPARE(loaded.street, saved.street);
    QCOMPARE(loaded.postalcode, saved.postalcode);
    QCOMPARE(loaded.impress, saved.impress);
    QCOMPARE(loaded.signtext, saved.signtext);
    QCOMPARE(loaded.hasshop, saved.hasshop);
    QCOMPARE(loaded.currency, saved.currency);
    QCOMPARE(loaded.token, saved.token);
    QVERIFY(loaded.tokenexp.isNull());
    QCOMPARE(loaded.username, saved.username);
    QCOMPARE(loaded.password, saved.password);
    QCOMPARE(loaded.iscompany, saved.iscompany);
    QCOMPARE(loaded.extradata, saved.extradata);
    QCOMPARE(loaded.autoresponder, saved.autoresponder);
    QCOMPARE(loaded.country, saved.country);
    QCOMPARE(loaded.citylong, saved.citylong);
}

// While it lives, a read of one of the named options fails as a read that could not run does
// (the file busy past the bound): the options table turns into a view whose value of those
// rows raises an error. Every other option reads and writes as before.
class UnreadableOptions
{
public:
    UnreadableOptions(QSqlDatabase db, const QStringList &names)
        : m_db(db)
    {
        QStringList quoted;
        for (const QString &name : names)
            quoted << QLatin1Char('\'') + QString(name).replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
        run(QStringLiteral("ALTER TABLE options RENAME TO options_kept"));
        // A name not stored reads as a row of its own that fails the same way.
        run(QStringLiteral("CREATE VIEW options AS SELECT id, optionname, CASE WHEN optionname IN (%1) THEN "
                           "abs(-9223372036854775807 - 1) ELSE optionvalue END AS optionvalue FROM options_kept "
                           "UNION ALL SELECT NULL, column1, abs(-9223372036854775807 - 1) FROM (VALUES (%2)) "
                           "WHERE column1 NOT IN (SELECT optionname FROM options_kept)")
                .arg(quoted.join(QLatin1Char(',')), quoted.join(QStringLiteral("),("))));
        run(QStringLiteral("CREATE TRIGGER options_insert INSTEAD OF INSERT ON options BEGIN INSERT INTO options_kept "
                           "(optionname, optionvalue) VALUES (NEW.optionname, NEW.optionvalue); END"));
        run(QStringLiteral("CREATE TRIGGER options_update INSTEAD OF UPDATE ON options BEGIN UPDATE options_kept SET "
                           "optionvalue = NEW.optionvalue WHERE id = OLD.id; END"));
        run(QStringLiteral("CREATE TRIGGER options_delete INSTEAD OF DELETE ON options BEGIN DELETE FROM options_kept "
                           "WHERE id = OLD.id; END"));
    }
    ~UnreadableOptions()
    {
        run(QStringLiteral("DROP VIEW options"));
        run(QStringLiteral("ALTER TABLE options_kept RENAME TO options"));
    }
    UnreadableOptions(const UnreadableOptions &) = delete;
    UnreadableOptions &operator=(const UnreadableOptions &) = delete;

private:
    void run(const QString &sql)
    {
        QSqlQuery query(m_db);
        if (!query.exec(sql))
            qFatal("UnreadableOptions: %s", qPrintable(query.lastError().text()));
    }
    QSqlDatabase m_db;
};

// Once, the first row of items the connection updates in `column` (where `when` holds) waits
// longer than a unit of work may run, inside its statement: a long write then goes in several
// units, as it does with many rows on a busy machine, and WriteUnits' gap hook runs between them.
inline void slowFirstWrite(QSqlDatabase db, const QString &column, const QString &when)
{
    static std::atomic<bool> paused;
    paused = false;
    const QVariant handle = db.driver()->handle();
    sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.constData());
    sqlite3_create_function(
        connection, "pause_once", 0, SQLITE_UTF8, nullptr,
        [](sqlite3_context *context, int, sqlite3_value **) {
            if (!paused.exchange(true))
                QThread::msleep(WriteUnits::kUnitMs + 100);
            sqlite3_result_null(context);
        },
        nullptr, nullptr);
    QSqlQuery query(db);
    query.exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.slow_first_write"));
    if (!query.exec(QStringLiteral("CREATE TEMP TRIGGER slow_first_write AFTER UPDATE OF %1 ON items WHEN %2 "
                                   "BEGIN SELECT pause_once(); END")
                        .arg(column, when)))
        qFatal("slowFirstWrite: %s", qPrintable(query.lastError().text()));
}

// Runs one statement on a connection of its own to the SQLite file, as another part of the
// program or another program would; usable on any thread. False when it did not run.
inline bool writeThroughAnotherConnection(const QString &file, const QString &sql)
{
    const QString name = QStringLiteral("another_%1").arg(reinterpret_cast<quintptr>(QThread::currentThreadId()));
    bool ok = false;
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        other.setDatabaseName(file);
        other.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        ok = other.open() && QSqlQuery(other).exec(sql);
        other.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}
