#pragma once

#include "storage/dbfunc.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// A JTL-Wawi merchandise database in a SQLite file, read through the real QODBC road:
// the SQLite ODBC driver registered as "SQL Server" in a private ODBCSYSINI folder.
class JtlFixture
{
public:
    // Registers the system's SQLite3 ODBC driver under the name "SQL Server" in `folder`
    // and points ODBCSYSINI there; false, with the reason, when the driver is missing.
    static bool registerDriver(const QString &folder, QString *why);

    // Creates the file with the JTL-Wawi tables the program reads, standard language 1.
    explicit JtlFixture(const QString &file);
    ~JtlFixture();
    JtlFixture(const JtlFixture &) = delete;
    JtlFixture &operator=(const JtlFixture &) = delete;

    bool isValid() const { return m_valid; }
    QString file() const { return m_file; }
    QString lastError() const { return m_error; }
    bool exec(const QString &sql, const QVariantList &values = {});
    bool begin() { return m_db.transaction(); }
    bool commit() { return m_db.commit(); }

    void addCategory(int id, int parent, const QString &name, int language = 1, int shop = 0);
    // An article with net price 10, tax class 1 (19 %), active, changed on 2024-05-01;
    // `columns` replace or add tArtikel columns.
    void addArticle(int id, const QVariantMap &columns = {});
    void addText(int article, const QString &name, const QString &shortText, const QString &longText,
                 int platform = 1, int language = 1);
    void link(int article, int category);
    void setStock(int article, double available);
    void addPicture(int article, int picture, int number, const QByteArray &bytes, int platform = 1);

    // The T-SQL the program sends, turned into SQLite's dialect.
    static QString translated(QString sql);

private:
    QString m_file;
    QString m_connection;
    QSqlDatabase m_db;
    QString m_error;
    bool m_valid = false;
};

// Records every statement sent to the JTL connection and runs its translation on that
// connection, so the rows still come through the ODBC driver. `before` runs ahead of a
// statement, e.g. to drop a table mid-run.
class JtlQueryRecorder
{
public:
    JtlQueryRecorder();
    ~JtlQueryRecorder();
    JtlQueryRecorder(const JtlQueryRecorder &) = delete;
    JtlQueryRecorder &operator=(const JtlQueryRecorder &) = delete;

    QStringList statements;
    std::function<void(const QString &sql)> before;
    // The recorded statements that start with the prefix.
    QStringList starting(const QString &prefix) const;
};
