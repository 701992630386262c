#pragma once

#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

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
inline void resetStorageState()
{
    Dbfunc::Close();
    for (const char *name : {"datadir", "mysqlhostname", "mysqlport", "mysqldatabase", "mysqlusername", "mysqlpassword",
                             "mysqlsyncworkstation", "mysqlimagepath"})
        qApp->setProperty(name, QVariant());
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
