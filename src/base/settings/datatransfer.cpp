#include "settings/datatransfer.h"

#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {
constexpr int kRowsPerProgress = 31;
}

DataTransfer::DataTransfer(Dbfunc *db, Direction direction, QObject *parent)
    : QObject(parent)
    , m_db(db)
    , m_direction(direction)
{
}

QString DataTransfer::picturesNote() const
{
    const QString local = QDir::toNativeSeparators(m_db->getCurrentDataDir());
    const QString shared = QCoreApplication::instance()->property("mysqlimagepath").toString().trimmed();
    const QString folders = QStringLiteral("adimages, agentimages, messagesimages");
    if (m_direction == MysqlToLocal) {
        if (shared.isEmpty())
            return QString();
        return tr("Die Bilder wurden nicht übertragen, sie liegen im zentralen Bildordner %1. Kopiere die Ordner %2 "
                  "von dort nach %3.")
            .arg(QDir::toNativeSeparators(shared), folders, local);
    }
    if (shared.isEmpty())
        return tr("Die Bilder wurden nicht übertragen, sie liegen weiter auf diesem Computer in %1. Damit alle "
                  "Arbeitsplätze sie zeigen, wähle unter „Netzlaufwerk“ einen zentralen Bildordner und kopiere die "
                  "Ordner %2 dorthin.")
            .arg(local, folders);
    return tr("Die Bilder wurden nicht übertragen, sie liegen weiter auf diesem Computer in %1. Kopiere die Ordner %2 "
              "von dort in den zentralen Bildordner %3, damit alle Arbeitsplätze sie zeigen.")
        .arg(local, folders, QDir::toNativeSeparators(shared));
}

QSqlDatabase &DataTransfer::target()
{
    return m_direction == MysqlToLocal ? m_local : m_db->database();
}

void DataTransfer::log(const QString &line)
{
    if (m_log.isOpen())
        m_log.write((line + QStringLiteral("\r\n")).toUtf8());
}

bool DataTransfer::openLocal()
{
    if (QSqlDatabase::contains(connectionName()))
        QSqlDatabase::removeDatabase(connectionName());
    m_local = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName());
    m_local.setDatabaseName(m_db->getCurrentDataDir() + Dbfunc::getDatabaseName());
    return m_local.open();
}

DbRead<QStringList> DataTransfer::targetColumns(const QString &table)
{
    const bool local = m_direction == MysqlToLocal;
    const DbRead<DbRows> rows = local
        ? m_db->selectFromDb(QStringLiteral("pragma table_info(`%1`)").arg(table), m_local)
        : m_db->select(QStringLiteral("SHOW COLUMNS FROM `%1`").arg(table));
    if (!rows.ok())
        return rows.failedAs<QStringList>();
    QStringList columns;
    for (const DbRow &row : rows.value())
        columns << row.value(local ? QStringLiteral("name") : QStringLiteral("Field")).toString();
    return DbRead<QStringList>::read(columns);
}

bool DataTransfer::emptyTarget(const QString &table)
{
    const QString sql = QStringLiteral("DELETE FROM `%1`").arg(table);
    log(sql);
    QSqlQuery query(target());
    if (query.exec(sql))
        return true;
    const QString error = query.lastError().text();
    qInfo() << "data transfer:" << error << "skipping...";
    log(error + QStringLiteral("skipping..."));
    return false;
}

bool DataTransfer::copyTable(const QString &table, int number, int count)
{
    const DbRead<QStringList> read = targetColumns(table);
    if (!read.ok()) {
        m_error = read.error();
        return false;
    }
    const QStringList &columns = read.value();
    emit progress(table, number, count, 0, 0);
    // Table by table: a table is either copied (less the reported rows) or left as it was.
    if (!target().transaction()) {
        m_error = target().lastError().text();
        return false;
    }
    if (columns.isEmpty() || !emptyTarget(table)) {
        target().rollback();
        m_skippedTables << table;
        return true;
    }
    const DbRead<DbRows> source = m_direction == MysqlToLocal
        ? m_db->select(QStringLiteral("SELECT * FROM `%1`").arg(table))
        : m_db->selectFromDb(QStringLiteral("SELECT * FROM `%1`").arg(table), m_local);
    // Unread, the emptied table would be committed without its rows: it stays as it was.
    if (!source.ok()) {
        m_error = source.error();
        target().rollback();
        return false;
    }
    const DbRows &rows = source.value();
    for (int r = 0; r < rows.size(); ++r) {
        if (r > 0 && r % kRowsPerProgress == 0)
            emit progress(table, number, count, r + 1, rows.size());
        DbRow kept;
        for (auto it = rows.at(r).constBegin(); it != rows.at(r).constEnd(); ++it) {
            if (columns.contains(it.key()))
                kept.insert(it.key(), it.value());
        }
        m_db->lastError.clear();
        const int id = m_direction == MysqlToLocal ? m_db->insertSqlCleanToDb(kept, table, m_local)
                                                   : m_db->insertSqlClean(kept, table);
        if (id != 0 || m_db->lastError.isEmpty())
            continue;
        const QString error = m_db->lastError;
        qInfo() << "data transfer: row refused in" << table << error;
        log(error);
        if (error.contains(QLatin1String("Incorrect string"))) {
            m_skippedRows << QStringLiteral("%1 #%2: %3").arg(table).arg(kept.value(QStringLiteral("id")).toString(), error);
            continue;
        }
        m_error = error;
        target().rollback();
        return false;
    }
    if (!target().commit()) {
        m_error = target().lastError().text();
        target().rollback();
        return false;
    }
    return true;
}

DataTransfer::Result DataTransfer::run()
{
    m_error.clear();
    m_skippedTables.clear();
    m_skippedRows.clear();
    if (!openLocal())
        return LocalOpenFailed;

    // SQLite's own bookkeeping tables have no counterpart on the server.
    QStringList tables;
    const DbRead<DbRows> rows = m_db->selectFromDb(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type ='table' AND name NOT LIKE 'sqlite_%'"), m_local);
    if (!rows.ok()) {
        m_error = rows.error();
        return InsertFailed;
    }
    for (const DbRow &row : rows.value())
        tables << row.value(QStringLiteral("name")).toString();

    if (m_direction == LocalToMysql) {
        const QString logPath = m_db->getCurrentLogDir() + logFileName();
        QFile::remove(logPath);
        m_log.setFileName(logPath);
        if (!m_log.open(QIODevice::WriteOnly | QIODevice::Text))
            return LogFileFailed;
    }

    Result result = Done;
    for (int n = 0; n < tables.size(); ++n) {
        if (tables.at(n) == QLatin1String("items_stats"))
            continue;
        if (!copyTable(tables.at(n), n + 1, tables.size())) {
            result = InsertFailed;
            break;
        }
    }
    if (result == Done)
        log(QStringLiteral("Completed"));
    m_log.close();
    return result;
}
