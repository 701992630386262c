#include "mysqltestenv.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QRegularExpression>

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
