#pragma once

#include <QSqlError>
#include <QString>
#include <QVariant>
#include <QVariantList>

class QSqlDatabase;
struct sqlite3;
struct sqlite3_stmt;

// A read statement run straight through SQLite's own interface on the connection of an open
// QSqlDatabase. Qt's SQL layer makes a QVariant of every column of every row, and SQLite a
// UTF-16 copy of every text for it; here a column costs only what its reader asks of it.
// Meant for reads of many rows; the values come out as Qt's SQLite driver would give them.
class SqliteRows
{
public:
    // SQLite's own type codes.
    enum Type { Integer = 1, Float = 2, Text = 3, Blob = 4, Null = 5 };

    // The SQLite connection under `db`; null for any other driver or a closed connection.
    static sqlite3 *connectionOf(const QSqlDatabase &db);

    explicit SqliteRows(sqlite3 *connection);
    ~SqliteRows();
    SqliteRows(const SqliteRows &) = delete;
    SqliteRows &operator=(const SqliteRows &) = delete;

    // Prepares `sql`, binds `values` in order the way Qt's driver does and steps to the first
    // row, waiting for a locked file as the database object does. A statement run before ends;
    // the same text as the one before runs again without a second prepare.
    bool exec(const QString &sql, const QVariantList &values);
    // Moves to the next row (the first one after exec); false at the end or on an error.
    bool next();
    bool failed() const { return m_error.isValid(); }
    QSqlError lastError() const { return m_error; }

    int columnCount() const;
    QString columnName(int column) const;

    // The current row's values.
    int type(int column) const;
    qint64 integer(int column) const;
    // A text column's stored UTF-8 bytes, valid until the row changes.
    const char *utf8(int column, int *size) const;
    QString text(int column) const;
    // The value as Qt's SQLite driver hands it out.
    QVariant value(int column) const;

private:
    bool step();
    void fail(const QString &what, int code);
    void finish();

    sqlite3 *m_connection;
    sqlite3_stmt *m_statement = nullptr;
    QString m_sql; // the text m_statement was prepared from
    bool m_firstPending = false; // exec stepped onto the first row, next() has not handed it out
    bool m_done = true;
    QSqlError m_error;
};
