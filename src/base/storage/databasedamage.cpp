#include "storage/databasedamage.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

namespace {
std::atomic_bool s_stopped{false};

bool isSqlite(const QSqlDriver *driver)
{
    return driver && driver->dbmsType() == QSqlDriver::SQLite;
}

// SQLite's result codes for a damaged file and for a file that is no database at all;
// extended codes carry the primary one in their low byte.
bool damageCode(int code)
{
    return (code & 0xFF) == SQLITE_CORRUPT || (code & 0xFF) == SQLITE_NOTADB;
}

int cancelled(void *flag)
{
    return static_cast<const std::atomic_bool *>(flag)->load() ? 1 : 0;
}
} // namespace

DatabaseDamage *DatabaseDamage::instance()
{
    static DatabaseDamage *alarm = [] {
        auto *made = new DatabaseDamage;
        // First asked for on any thread; it belongs to the program's main thread all the same.
        if (QCoreApplication::instance())
            made->moveToThread(QCoreApplication::instance()->thread());
        return made;
    }();
    return alarm;
}

bool DatabaseDamage::writesStopped()
{
    return s_stopped.load();
}

void DatabaseDamage::report(const QString &detail)
{
    if (s_stopped.exchange(true))
        return;
    qWarning().noquote() << "Database file damaged, writing stopped:" << detail;
    emit instance()->found(detail);
}

bool DatabaseDamage::meets(const QSqlError &error, const QSqlDriver *driver)
{
    if (!isSqlite(driver) || !error.isValid())
        return false;
    const int code = error.nativeErrorCode().toInt();
    if (damageCode(code) || error.text().contains(QLatin1String("malformed"))) {
        report(error.text());
        return true;
    }
    return s_stopped.load() && (code & 0xFF) == SQLITE_READONLY;
}

void DatabaseDamage::guard(QSqlDatabase &db)
{
    if (!s_stopped.load() || !isSqlite(db.driver()) || !db.isOpen())
        return;
    // Checked by SQLite at every statement, also by statements prepared before.
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA query_only=1")))
        qWarning() << "Cannot stop writing on" << db.connectionName() << ":" << query.lastError().text();
}

void DatabaseDamage::reset()
{
    s_stopped.store(false);
}

DatabaseDamage::FileCheck DatabaseDamage::checkFile(const QString &databaseFile, const std::atomic_bool &cancel)
{
    sqlite3 *db = nullptr;
    const QByteArray name = QFile::encodeName(databaseFile);
    int rc = sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    FileCheck check;
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_progress_handler(db, 1000, &cancelled, const_cast<std::atomic_bool *>(&cancel));
        sqlite3_stmt *statement = nullptr;
        rc = sqlite3_prepare_v2(db, checkStatement, -1, &statement, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(statement);
            if (rc == SQLITE_ROW) {
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
                const QString answer = QString::fromUtf8(text ? text : "");
                check.outcome = answer == QLatin1String("ok") ? FileCheck::Sound : FileCheck::Damaged;
                if (check.outcome == FileCheck::Damaged)
                    check.text = answer;
                rc = SQLITE_OK;
            }
        }
        if (rc != SQLITE_OK) {
            const int code = sqlite3_extended_errcode(db);
            const QString text = QString::fromUtf8(sqlite3_errmsg(db));
            if (damageCode(code)) {
                check = {FileCheck::Damaged, text};
            } else if (!cancel.load()) {
                check.text = text;
                qWarning().noquote() << "Database check could not run:" << text;
            }
        }
        sqlite3_finalize(statement);
    } else {
        check.text = QString::fromUtf8(sqlite3_errstr(rc));
        qWarning().noquote() << "Database check could not open the file:" << check.text;
    }
    sqlite3_close(db);
    return check;
}
