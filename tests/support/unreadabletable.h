#pragma once

#include "storagetesthelpers.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <memory>

// While it lives, every read of the table fails as a read that could not run does (the file
// busy past the bound): the table turns into a view whose rows raise an error. Writes to it
// fail too; the rows stay as they were and come back with the table.
class UnreadableTable
{
public:
    UnreadableTable(QSqlDatabase db, const QString &table)
        : m_db(db)
        , m_table(table)
    {
        run(QStringLiteral("ALTER TABLE %1 RENAME TO %1_kept").arg(m_table));
        run(QStringLiteral("CREATE VIEW %1 AS SELECT * FROM %1_kept WHERE abs(-9223372036854775807 - 1) > 0").arg(m_table));
    }
    ~UnreadableTable()
    {
        run(QStringLiteral("DROP VIEW %1").arg(m_table));
        run(QStringLiteral("ALTER TABLE %1_kept RENAME TO %1").arg(m_table));
    }
    UnreadableTable(const UnreadableTable &) = delete;
    UnreadableTable &operator=(const UnreadableTable &) = delete;

private:
    void run(const QString &sql)
    {
        QSqlQuery query(m_db);
        if (!query.exec(sql))
            qFatal("UnreadableTable: %s", qPrintable(query.lastError().text()));
    }
    QSqlDatabase m_db;
    QString m_table;
};

// While it lives, the named option or table can't be read (an empty name stands for none).
class UnreadableRead
{
public:
    UnreadableRead(QSqlDatabase db, const QString &option, const QString &table)
    {
        if (!option.isEmpty())
            m_options = std::make_unique<UnreadableOptions>(db, QStringList{option});
        if (!table.isEmpty())
            m_table = std::make_unique<UnreadableTable>(db, table);
    }

private:
    std::unique_ptr<UnreadableOptions> m_options;
    std::unique_ptr<UnreadableTable> m_table;
};
