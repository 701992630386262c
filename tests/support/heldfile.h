#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QtGlobal>

#include "windowbudget.h"

#include <optional>

// Another connection holding the SQLite file for itself (BEGIN EXCLUSIVE), as another program
// would: the program's reads and writes wait for it and fail once their bound is out.
class HeldFile
{
public:
    explicit HeldFile(const QString &file)
        : m_name(QStringLiteral("held_%1").arg(reinterpret_cast<quintptr>(this)))
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        holder.setDatabaseName(file);
        QSqlQuery hold(holder);
        if (!holder.open() || !hold.exec(QStringLiteral("BEGIN EXCLUSIVE")))
            qFatal("HeldFile: %s", qPrintable(hold.lastError().text()));
        m_held = true;
        m_budget.emplace();
    }
    ~HeldFile()
    {
        release();
        QSqlDatabase::removeDatabase(m_name);
    }
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;

    void release()
    {
        if (!m_held)
            return;
        m_held = false;
        QSqlDatabase holder = QSqlDatabase::database(m_name, false);
        QSqlQuery(holder).exec(QStringLiteral("ROLLBACK"));
        holder.close();
        m_budget.reset();
    }

private:
    QString m_name;
    bool m_held = false;
    std::optional<WindowBudget::Real> m_budget;
};
