#include "mysqltestenv.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QThread>

MySqlTestEnv MySqlTestEnv::fromEnvironment()
{
    MySqlTestEnv env;
    env.host = qEnvironmentVariable("ADVERDO_TEST_MYSQL_HOST");
    env.port = qEnvironmentVariableIntValue("ADVERDO_TEST_MYSQL_PORT");
    env.user = qEnvironmentVariable("ADVERDO_TEST_MYSQL_USER");
    env.password = qEnvironmentVariable("ADVERDO_TEST_MYSQL_PASSWORD");
    env.database = qEnvironmentVariable("ADVERDO_TEST_MYSQL_DATABASE");
    return env;
}

bool MySqlTestEnv::open(const QString &connectionName, QString *error) const
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connectionName);
    db.setHostName(host);
    db.setPort(port);
    db.setUserName(user);
    db.setPassword(password);
    db.setDatabaseName(database);
    if (db.open())
        return true;
    if (error)
        *error = db.lastError().text();
    return false;
}

QString MySqlTestEnv::createScratchDatabase(const QString &name, QString *error) const
{
    const QString conn = QStringLiteral("scratch_admin_") + name;
    QString result;
    {
        if (!open(conn, error))
            return QString();
        QSqlDatabase db = QSqlDatabase::database(conn);
        QSqlQuery q(db);
        // The name comes from the test itself; keep it to plain identifier characters anyway.
        QString clean = name;
        clean.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")));
        if (q.exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(clean))
            && q.exec(QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4").arg(clean)))
            result = clean;
        else if (error)
            *error = q.lastError().text();
        db.close();
    }
    QSqlDatabase::removeDatabase(conn);
    return result;
}

bool MySqlTestEnv::killConnection(const QString &connectionId) const
{
    const QString conn = QStringLiteral("killer_") + connectionId;
    bool done = false;
    {
        if (!open(conn))
            return false;
        QSqlDatabase db = QSqlDatabase::database(conn);
        QSqlQuery kill(db);
        done = kill.exec(QStringLiteral("KILL CONNECTION ") + QString::number(connectionId.toLongLong()));
        db.close();
    }
    QSqlDatabase::removeDatabase(conn);
    return done;
}

KillWhileWaiting::KillWhileWaiting(const MySqlTestEnv &env, const QString &victimId, const QString &lockStatement,
                                   const QString &database)
    : m_lockedResult(m_locked.get_future())
    , m_killedResult(m_killed.get_future())
    , m_thread(&KillWhileWaiting::run, this, env, victimId, lockStatement, database)
{
}

KillWhileWaiting::~KillWhileWaiting()
{
    m_thread.join();
}

bool KillWhileWaiting::lockTaken()
{
    return m_lockedResult.get();
}

bool KillWhileWaiting::killed()
{
    return m_killedResult.get();
}

void KillWhileWaiting::run(MySqlTestEnv env, QString victimId, QString lockStatement, QString database)
{
    const QString conn = QStringLiteral("locker_") + (victimId.isEmpty() ? database : victimId);
    bool killed = false;
    {
        if (!env.open(conn)) {
            m_locked.set_value(false);
            m_killed.set_value(false);
            return;
        }
        QSqlDatabase db = QSqlDatabase::database(conn);
        QSqlQuery query(db);
        const bool locked = query.exec(QStringLiteral("START TRANSACTION")) && query.exec(lockStatement) && query.next();
        m_locked.set_value(locked);
        if (locked) {
            // Bounded: the victim reaches the lock within moments of the test's next step.
            QElapsedTimer clock;
            clock.start();
            // A statement of the victim that has run for a while is the one waiting for the lock.
            const QString waiting =
                victimId.isEmpty()
                    ? QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '%1' AND "
                                     "ID <> CONNECTION_ID() AND COMMAND <> 'Sleep' AND TIME_MS > 300 "
                                     "ORDER BY TIME_MS DESC LIMIT 1")
                          .arg(database)
                    : QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST "
                                     "WHERE ID = %1 AND COMMAND <> 'Sleep' AND TIME_MS > 300")
                          .arg(victimId.toLongLong());
            while (!killed && clock.elapsed() < 30000) {
                if (query.exec(waiting) && query.next())
                    killed = query.exec(QStringLiteral("KILL CONNECTION %1").arg(query.value(0).toLongLong()));
                else
                    QThread::msleep(5);
            }
        }
        query.exec(QStringLiteral("ROLLBACK"));
        db.close();
    }
    QSqlDatabase::removeDatabase(conn);
    m_killed.set_value(killed);
}
