#include "storage/sqliterows.h"

#include "storage/dbfunc.h"
#include "storage/lockwaits.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlite3.h>

sqlite3 *SqliteRows::connectionOf(const QSqlDatabase &db)
{
    // Debian's Qt driver links the system's SQLite library, the one this program links: its
    // connection handle is one of ours.
    if (!db.isOpen() || !db.driver() || db.driver()->dbmsType() != QSqlDriver::SQLite)
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

SqliteRows::SqliteRows(sqlite3 *connection) : m_connection(connection) {}

SqliteRows::~SqliteRows()
{
    finish();
}

void SqliteRows::finish()
{
    sqlite3_finalize(m_statement);
    m_statement = nullptr;
    m_sql.clear();
    m_firstPending = false;
    m_done = true;
}

void SqliteRows::fail(const QString &what, int code)
{
    // The form of Qt's driver: SQLite's text, the step that failed, the code as the native one.
    m_error = QSqlError(what, QString::fromUtf8(sqlite3_errmsg(m_connection)), QSqlError::StatementError,
                        QString::number(code));
}

bool SqliteRows::exec(const QString &sql, const QVariantList &values)
{
    m_error = QSqlError();
    int result = SQLITE_OK;
    if (m_statement && sql == m_sql) {
        // The same text again, as a read per row asks it: the statement is prepared already.
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
        m_firstPending = false;
        m_done = true;
    } else {
        finish();
        if (!m_connection) {
            m_error = QSqlError(QStringLiteral("No SQLite connection"), QString(), QSqlError::ConnectionError);
            return false;
        }
        const QByteArray text = sql.toUtf8();
        result = sqlite3_prepare_v2(m_connection, text.constData(), text.size(), &m_statement, nullptr);
        if (result != SQLITE_OK) {
            fail(QStringLiteral("Unable to execute statement"), result);
            finish();
            return false;
        }
        m_sql = sql;
    }
    if (sqlite3_bind_parameter_count(m_statement) != values.size()) {
        m_error = QSqlError(QStringLiteral("Parameter count mismatch"), QString(), QSqlError::StatementError);
        finish();
        return false;
    }
    // Bound as Qt's SQLite driver binds them, so both roads select the same rows.
    for (int i = 0; i < values.size() && result == SQLITE_OK; ++i) {
        const QVariant &value = values.at(i);
        const int at = i + 1;
        if (value.isNull()) {
            result = sqlite3_bind_null(m_statement, at);
            continue;
        }
        switch (value.userType()) {
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            result = sqlite3_bind_blob(m_statement, at, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::Int:
        case QMetaType::Bool:
            result = sqlite3_bind_int(m_statement, at, value.toInt());
            break;
        case QMetaType::Double:
            result = sqlite3_bind_double(m_statement, at, value.toDouble());
            break;
        case QMetaType::UInt:
        case QMetaType::LongLong:
            result = sqlite3_bind_int64(m_statement, at, value.toLongLong());
            break;
        default: {
            QString string;
            if (value.userType() == QMetaType::QDateTime)
                string = value.toDateTime().toString(Qt::ISODateWithMs);
            else if (value.userType() == QMetaType::QTime)
                string = value.toTime().toString(QStringLiteral("hh:mm:ss.zzz"));
            else
                string = value.toString();
            result = sqlite3_bind_text16(m_statement, at, string.utf16(), int(string.size() * sizeof(QChar)),
                                         SQLITE_TRANSIENT);
            break;
        }
        }
    }
    if (result != SQLITE_OK) {
        fail(QStringLiteral("Unable to bind parameters"), result);
        finish();
        return false;
    }
    m_done = false;
    // A writer's lock is waited for as the database object does, within the same bound.
    {
        LockWaits::Allowance allowance(Dbfunc::kLockWaitMs);
        while (true) {
            result = sqlite3_step(m_statement);
            if ((result & 0xFF) != SQLITE_BUSY || !LockWaits::pause(50))
                break;
            sqlite3_reset(m_statement);
        }
    }
    if (result == SQLITE_ROW) {
        m_firstPending = true;
        return true;
    }
    if (result == SQLITE_DONE) {
        m_done = true;
        sqlite3_reset(m_statement); // ends the read at once
        return true;
    }
    fail(QStringLiteral("Unable to fetch row"), result);
    finish();
    return false;
}

bool SqliteRows::next()
{
    if (m_firstPending) {
        m_firstPending = false;
        return true;
    }
    if (m_done)
        return false;
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result != SQLITE_DONE)
        fail(QStringLiteral("Unable to fetch row"), result);
    m_done = true;
    sqlite3_reset(m_statement);
    return false;
}

int SqliteRows::columnCount() const
{
    return m_statement ? sqlite3_column_count(m_statement) : 0;
}

QString SqliteRows::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_statement, column));
}

int SqliteRows::type(int column) const
{
    return sqlite3_column_type(m_statement, column);
}

qint64 SqliteRows::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

const char *SqliteRows::utf8(int column, int *size) const
{
    // The text first, then its size: asking for the size first could convert the value twice.
    const char *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    *size = sqlite3_column_bytes(m_statement, column);
    return bytes;
}

QString SqliteRows::text(int column) const
{
    int size = 0;
    const char *bytes = utf8(column, &size);
    // fromUtf8 allocates a block even for no text; most columns of a row are empty.
    return size > 0 ? QString::fromUtf8(bytes, size) : QString(QLatin1String(""));
}

QVariant SqliteRows::value(int column) const
{
    switch (type(column)) {
    case Integer:
        return QVariant(qlonglong(integer(column)));
    case Float:
        return QVariant(sqlite3_column_double(m_statement, column));
    case Null:
        return QVariant(QVariant::String);
    case Blob: {
        const char *blob = static_cast<const char *>(sqlite3_column_blob(m_statement, column));
        return QByteArray(blob, sqlite3_column_bytes(m_statement, column));
    }
    default:
        return text(column);
    }
}
