#pragma once

#include "storage/dbread.h"

#include <QFile>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class Dbfunc;

// Copies every table of the local SQLite file between that file and the shared
// MySQL database the given database object works on. Each table is emptied and
// filled in one transaction on the target; what was left out is reported.
class DataTransfer : public QObject
{
    Q_OBJECT
public:
    enum Direction { MysqlToLocal, LocalToMysql };
    enum Result { Done, LocalOpenFailed, LogFileFailed, InsertFailed };

    DataTransfer(Dbfunc *db, Direction direction, QObject *parent = nullptr);

    Result run();
    // The refusing database's text when run() ended with InsertFailed.
    QString errorText() const { return m_error; }
    // Tables that could not be emptied (and stay as they were) and rows that were left out.
    QStringList skippedTables() const { return m_skippedTables; }
    QStringList skippedRows() const { return m_skippedRows; }

    // The pictures stay where they are: where they lie and where to copy them, for the
    // closing message; empty when the other side already sees them.
    QString picturesNote() const;

    static QString connectionName() { return QStringLiteral("convertConnection"); }
    static QString logFileName() { return QStringLiteral("mysql_transfer.log"); }

signals:
    // Before each table (row 0) and before every 31st row.
    void progress(const QString &table, int tableNumber, int tableCount, int row, int rowCount);

private:
    bool openLocal();
    DbRead<QStringList> targetColumns(const QString &table);
    bool emptyTarget(const QString &table);
    bool copyTable(const QString &table, int number, int count);
    void log(const QString &line);
    QSqlDatabase &target();

    Dbfunc *m_db;
    Direction m_direction;
    QSqlDatabase m_local;
    QFile m_log;
    QString m_error;
    QStringList m_skippedTables;
    QStringList m_skippedRows;
};
