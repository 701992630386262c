#include "dbfunc.h"

#include "storage/busydatabase.h"
#include "storage/serverreachability.h"
#include "storage/databasedamage.h"
#include "storage/lockwaits.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>

namespace {
const QString kDatetime = QStringLiteral("datetime(");
std::atomic<int> s_lockWaits{0};

int errorNumber(const QSqlQuery &query)
{
    return query.lastError().nativeErrorCode().toInt();
}

bool containsAny(const QString &text, std::initializer_list<const char *> parts)
{
    for (const char *part : parts) {
        if (text.contains(QLatin1String(part), Qt::CaseInsensitive))
            return true;
    }
    return false;
}
} // namespace

int Dbfunc::lockWaitsSeen()
{
    return s_lockWaits.load(std::memory_order_relaxed);
}

void Dbfunc::noteLockWait()
{
    s_lockWaits.fetch_add(1, std::memory_order_relaxed);
}

QString Dbfunc::failureCause(const QString &error)
{
    // SQLite says "database or disk is full", MariaDB "Disk full" or errno 28 (ENOSPC).
    if (containsAny(error, {"disk is full", "disk full", "No space left", "errno: 28"}))
        return tr("Datenträger voll");
    if (containsAny(error, {"gone away", "Lost connection", "Can't connect", "Unable to connect", "database not open",
                            "Verbindung zum Datenbankserver"}))
        return tr("Datenbankserver nicht erreichbar");
    // SQLite's busy and locked answers, MariaDB's lock wait time-out.
    if (containsAny(error, {"database is locked", "database table is locked", "Lock wait timeout"}))
        return tr("Datenbank belegt");
    if (containsAny(error, {"readonly database", "read-only"}))
        return tr("Datenbank schreibgeschützt");
    if (containsAny(error, {"malformed", "file is not a database"}))
        return tr("Datenbankdatei beschädigt");
    return error.trimmed().isEmpty() || error == DbReadDetail::causeOf(QString()) ? tr("unbekannter Fehler") : error;
}

bool Dbfunc::reopen(QSqlDatabase &db)
{
    db.close();
    const bool ok = db.open();
    if (ok && db.connectionName() == m_connectionName)
        LockWaits::installOn(db, kSqliteBusyTimeoutMs);
    if (!isMysql || db.connectionName() != m_connectionName)
        return ok;
    if (ok)
        runSessionStatements(db); // a new session starts with the server's defaults
    m_lastReopen.start();
    m_reopenFailed = !ok;
    m_reopenError = ok ? QString() : db.lastError().text();
    ServerReachability::instance()->report(ok, m_reopenError);
    return ok;
}

bool Dbfunc::mayReopen(const QSqlDatabase &db) const
{
    return !m_reopenFailed || db.connectionName() != m_connectionName || m_lastReopen.hasExpired(kReopenPauseMs);
}

// A connection whose reconnect failed stays closed; the next statement outside a unit
// opens it again, so the program finds the server once it is back.
bool Dbfunc::reopenIfClosed(QSqlDatabase &db)
{
    if (!isMysql || db.isOpen() || db.connectionName() != m_connectionName)
        return true;
    if (mayReopen(db) && reopen(db))
        return true;
    lastError = m_reopenError.isEmpty() ? db.lastError().text() : m_reopenError;
    return false;
}

QString Dbfunc::doubleBackslashes(QString sql)
{
    return sql.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
}

// Turns SQLite's datetime(x) into MySQL's STR_TO_DATE. A "datetime(" without a
// closing parenthesis is left as it is, so the loop always ends.
QString Dbfunc::mysqlDateRewrite(QString sql, bool fullTimeForStartAndPlanning, bool fullTimeAlways)
{
    int from = 0;
    while (true) {
        const int start = sql.indexOf(kDatetime, from);
        if (start < 0)
            break;
        const int argStart = start + kDatetime.size();
        const int end = sql.indexOf(QLatin1Char(')'), argStart);
        if (end < 0) {
            from = argStart; // unclosed: skip it
            continue;
        }
        const QString argument = sql.mid(argStart, end - argStart);
        const bool full = fullTimeAlways
            || (fullTimeForStartAndPlanning
                && (argument == QLatin1String("starttime") || argument == QLatin1String("planning")));
        const QString format = full ? QStringLiteral("'%Y-%m-%d %H:%i:%s'") : QStringLiteral("'%Y-%m-%d'");
        sql.replace(kDatetime + argument + QLatin1Char(')'),
                    QStringLiteral("STR_TO_DATE(") + argument + QStringLiteral(", ") + format + QLatin1Char(')'));
    }
    return sql;
}

QString Dbfunc::rewritten(const QString &sql, Rewrite rewrite) const
{
    if (!isMysql)
        return sql;
    switch (rewrite) {
    case Rewrite::None:
        return sql;
    case Rewrite::Backslashes:
        return doubleBackslashes(sql);
    case Rewrite::Dates:
        // Backslashes are doubled in reads too, so a value escaped with
        // escapeString can never end its quote early on MySQL.
        return doubleBackslashes(mysqlDateRewrite(sql, false));
    case Rewrite::SelectDates:
        return doubleBackslashes(mysqlDateRewrite(sql, true));
    }
    return sql;
}

namespace {
// After a refusal the busy handler did not wait for (SQLite refuses at once where waiting
// could not help), the statement is tried again after this pause, within the bound.
constexpr int kLockRetryPauseMs = 50;
// MariaDB's answer to a lock not had within the session's wait (ER_LOCK_WAIT_TIMEOUT).
constexpr int kServerLockWaitTimeout = 1205;
constexpr int kServerLockRetryPauseMs = 10;
} // namespace

// Runs one statement with the recoveries the policy allows. Every recovery is bounded: a few
// reconnects per call, and the waits for a lock by kLockWaitMs, shared by a whole unit.
bool Dbfunc::run(QSqlQuery &query, QSqlDatabase &db, const QString &sql, const Binding &binding, const Policy &policy)
{
    const QString statement = rewritten(sql, policy.rewrite);
    const bool inUnit = m_workDepth > 0 && db.connectionName() == m_connectionName;
    if (inUnit && (m_workLost || m_workRefused)) {
        // The server dropped the unit with the connection, or the unit never had the write
        // lock: nothing after that may run.
        lastError = m_workRefused ? m_workRefusal
                                  : tr("Die Verbindung zum Datenbankserver ist während der Änderung abgebrochen, "
                                       "nichts wurde gespeichert");
        return false;
    }
    if (!inUnit && !reopenIfClosed(db))
        return false;
    DatabaseDamage::guard(db);
    // Within what the caller's allowance or the window's turn has left, which caps this one.
    LockWaits::Allowance allowance(inUnit ? m_unitWaitLeftMs : kLockWaitMs);
    const bool ok = runOnce(query, db, statement, binding, policy, inUnit);
    if (inUnit)
        m_unitWaitLeftMs = allowance.left();
    return ok;
}

bool Dbfunc::runOnce(QSqlQuery &query, QSqlDatabase &db, const QString &statement, const Binding &binding,
                     const Policy &policy, bool inUnit)
{
    int reconnects = 0;
    bool warned = false;
    while (true) {
        query = QSqlQuery(db);
        query.setForwardOnly(true); // rows are read once, in order
        bool ok;
        bool atPrepare = false; // failed before anything ran on the server
        if (binding.positional.isEmpty() && binding.named.isEmpty()) {
            ok = query.exec(statement);
        } else {
            ok = query.prepare(statement);
            atPrepare = !ok;
            if (ok) {
                for (const QVariant &value : binding.positional)
                    query.addBindValue(value);
                for (const auto &pair : binding.named)
                    query.bindValue(pair.first, pair.second);
                ok = query.exec();
            }
        }
        if (ok)
            return true;

        const int number = errorNumber(query);
        lastError = query.lastError().text();
        if (lastError.contains(QLatin1String("database is locked")))
            noteLockWait();
        if (DatabaseDamage::meets(query.lastError(), db.driver())) {
            // No wait or retry mends a damaged file, and nothing may be written into it any more.
            if (!lastError.contains(QLatin1String("malformed")))
                lastError = QStringLiteral("database disk image is malformed, writing stopped: ") + lastError;
            qWarning() << "SQL Error: " << lastError << " from query: " << statement;
            return false;
        }
        if (policy.warnAtFirstFailure && !warned) {
            qWarning() << "SQL Error: " << lastError << " from query: " << statement;
            warned = true;
        }
        // MariaDB's client library says "Lost connection to server" (2013) where
        // MySQL's says "Lost connection to MySQL".
        const bool lost = number == 2013 || lastError.contains(QLatin1String("Lost connection to MySQL"))
            || lastError.contains(QLatin1String("Lost connection to server"));
        if (inUnit && isMysql && (lost || number == 2006)) {
            // The server rolled the open transaction back; reconnecting here would commit
            // the rest of the unit statement by statement.
            m_workLost = true;
            qWarning() << "Database connection lost inside a unit of work:" << lastError;
            return false;
        }
        // A connection the server dropped while it sat idle shows it at the prepare, before the
        // statement ran: opening it again is safe for any statement of the object's own connection.
        const bool idleDrop = atPrepare && (lost || number == 2006) && db.connectionName() == m_connectionName;
        if (number == 2006 && (policy.reconnect2006 || idleDrop) && reconnects < kMaxReconnects && mayReopen(db)) {
            qWarning() << "Database error" << 2006 << lastError << ", try to reconnect...";
            ++reconnects;
            if (reopen(db))
                continue;
        }
        if (lastError.contains(QLatin1String("database is locked")) && policy.waitLocked
            && LockWaits::pause(kLockRetryPauseMs)) {
            if (policy.logLocked)
                qWarning() << "Database is locked, wait and try again";
            continue;
        }
        // The server refuses the window's connection a lock at once (its session waits for
        // none); the window waits here instead, within its turn, in short steps.
        if (isMysql && number == kServerLockWaitTimeout && policy.waitLocked && LockWaits::onTurnBudget()
            && LockWaits::pause(kServerLockRetryPauseMs))
            continue;
        if (lost && (policy.reconnectLost || idleDrop) && reconnects < kMaxReconnects && mayReopen(db)) {
            qWarning() << "Database error" << number << lastError << ", try to reconnect...";
            ++reconnects;
            if (reopen(db))
                continue;
        }

        const QString driverText = query.lastError().text();
        switch (policy.failLog) {
        case FailLog::ExecWarning:
            qWarning() << "SQL Error: " << lastError << " from query: " << statement;
            break;
        case FailLog::InsertDebug:
            qDebug() << "SQL Insert Error: " << driverText << " from query: " << statement;
            break;
        case FailLog::SelectOneDebug:
            qDebug() << "SQL Error: " << driverText << " from query: " << statement;
            break;
        case FailLog::CountWarning:
            qWarning() << "SQL Error: " << driverText << " from query: " << statement;
            break;
        case FailLog::SelectDebug:
            qDebug() << "SQL Error: " << lastError << "with code" << number << " from query: " << statement;
            break;
        case FailLog::FromDbDebug:
            if (lastError.contains(QLatin1String("Kommunikationsverbindungsfehler")))
                break; // the caller reconnects once and logs then
            qDebug() << "SQL Error: " << lastError << " from query: " << statement;
            break;
        }
        if (BusyDatabase::is(lastError)) {
            if (BusyDatabase::unitHeldBesides(this))
                lastError = BusyDatabase::markedAsOwnWork(lastError);
            else
                LockWaits::heldElsewhere();
        }
        BusyDatabase::noteIfBusy(lastError);
        return false;
    }
}

bool Dbfunc::executeSQL(QString sql)
{
    return executeSQL(sql, QVariantList());
}

bool Dbfunc::executeSQL(const QString &sql, const QVariantList &values)
{
    int changed = 0;
    return executeSQL(sql, values, &changed);
}

bool Dbfunc::executeSQL(const QString &sql, const QVariantList &values, int *changed)
{
    static const Policy policy{Rewrite::Backslashes, true, true, false, true, true, FailLog::ExecWarning};
    *changed = 0;
    QSqlQuery query(m_db);
    if (!run(query, m_db, sql, Binding{values, {}}, policy))
        return false;
    *changed = query.numRowsAffected();
    query.finish();
    return true;
}

bool Dbfunc::executeSQLOnDb(QString sql, QSqlDatabase &db)
{
    static const Policy policy{Rewrite::Backslashes, true, true, false, true, true, FailLog::ExecWarning};
    QSqlQuery query(db);
    if (!run(query, db, sql, Binding(), policy))
        return false;
    query.finish();
    return true;
}

int Dbfunc::insertSql(QString sql)
{
    return insertSql(sql, QVariantList());
}

int Dbfunc::insertSql(const QString &sql, const QVariantList &values)
{
    static const Policy policy{Rewrite::Backslashes, true, true, true, true, false, FailLog::InsertDebug};
    QSqlQuery query(m_db);
    if (!run(query, m_db, sql, Binding{values, {}}, policy))
        return 0;
    const QVariant id = query.lastInsertId();
    query.finish();
    return id.isNull() ? 0 : id.toInt();
}

DbRead<QString> Dbfunc::selectOne(const QString &sql, const QVariantList &values)
{
    static const Policy policy{Rewrite::Dates, true, true, false, true, false, FailLog::SelectOneDebug};
    QSqlQuery query(m_db);
    if (!run(query, m_db, sql, Binding{values, {}}, policy))
        return DbRead<QString>::failed(lastError);
    QString result;
    bool damaged = false;
    if (query.next())
        result = query.value(0).toString();
    else
        damaged = rowsEndedByDamage(query);
    query.finish();
    return damaged ? DbRead<QString>::failed(lastError) : DbRead<QString>::read(result);
}

DbRead<int> Dbfunc::selectCount(const QString &sql, const QVariantList &values)
{
    static const Policy policy{Rewrite::Dates, true, true, true, true, false, FailLog::CountWarning};
    QSqlQuery query(m_db);
    if (!run(query, m_db, sql, Binding{values, {}}, policy))
        return DbRead<int>::failed(lastError);
    int count = 0;
    while (query.next())
        ++count;
    const bool damaged = rowsEndedByDamage(query);
    query.finish();
    return damaged ? DbRead<int>::failed(lastError) : DbRead<int>::read(count);
}

QString Dbfunc::escapeString(QString text)
{
    return text.replace(QLatin1Char('\''), QLatin1String("''"));
}

DbRead<DbRows> Dbfunc::readRows(QSqlQuery &query)
{
    DbRows rows;
    const QSqlRecord record = query.record();
    QVector<QPair<int, QString>> columns;
    for (int i = 0; i < record.count(); ++i) {
        if (!record.fieldName(i).isNull())
            columns.append({i, record.fieldName(i)});
    }
    // Every row has the same keys: each row starts as a copy of one map of them and
    // takes its values in key order, which spares sorting the keys again per row.
    // Of two columns with one name the later one counts.
    DbRow pattern;
    for (const auto &column : columns)
        pattern.insert(column.second, QVariant());
    QVector<int> positions;
    positions.reserve(pattern.size());
    for (auto it = pattern.cbegin(); it != pattern.cend(); ++it) {
        int position = -1;
        for (const auto &column : columns) {
            if (column.second == it.key())
                position = column.first;
        }
        positions.append(position);
    }
    while (query.next()) {
        DbRow row = pattern;
        int i = 0;
        for (auto it = row.begin(); it != row.end(); ++it, ++i)
            it.value() = query.value(positions.at(i));
        rows.append(row);
    }
    const bool damaged = rowsEndedByDamage(query);
    query.finish();
    return damaged ? DbRead<DbRows>::failed(lastError) : DbRead<DbRows>::read(std::move(rows));
}

// A row that can't be read ends the rows early: damage must not pass for a short result.
bool Dbfunc::rowsEndedByDamage(const QSqlQuery &query)
{
    if (!DatabaseDamage::meets(query.lastError(), query.driver()))
        return false;
    lastError = query.lastError().text();
    return true;
}

DbRead<DbRows> Dbfunc::select(const QString &sql, const QVariantList &values)
{
    static const Policy policy{Rewrite::SelectDates, true, true, true, true, false, FailLog::SelectDebug};
    lastError = QString(QLatin1String(""));
    QSqlQuery query(m_db);
    if (!run(query, m_db, sql, Binding{values, {}}, policy))
        return DbRead<DbRows>::failed(lastError);
    return readRows(query);
}

bool Dbfunc::selectQuery(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    static const Policy policy{Rewrite::SelectDates, true, true, true, true, false, FailLog::SelectDebug};
    lastError = QString(QLatin1String(""));
    return run(query, m_db, sql, Binding{values, {}}, policy);
}

DbRead<DbRows> Dbfunc::selectFromDb(const QString &sql, QSqlDatabase &db)
{
    static const Policy policy{Rewrite::None, false, true, true, false, false, FailLog::FromDbDebug};
    lastError = QString(QLatin1String(""));
    QSqlQuery query(db);
    if (run(query, db, sql, Binding(), policy))
        return readRows(query);
    if (!lastError.contains(QLatin1String("Kommunikationsverbindungsfehler")))
        return DbRead<DbRows>::failed(lastError);
    // A broken ODBC link: open it again and try once more.
    const QString firstError = lastError;
    if (!reopen(db))
        return DbRead<DbRows>::failed(firstError);
    QSqlQuery again(db);
    if (again.exec(sql)) {
        lastError = QString(QLatin1String(""));
        return readRows(again);
    }
    lastError = again.lastError().text();
    qDebug() << "SQL Error: " << firstError << " from query: " << sql;
    return DbRead<DbRows>::failed(lastError);
}
