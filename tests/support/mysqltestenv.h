#pragma once

#include <QString>

// Connection data of the private MariaDB server that scripts/test.sh starts.
// Tests call MySqlTestEnv::requireOrSkip() first: without the server the test
// skips, except under CI, where a missing server is a failure.
struct MySqlTestEnv
{
    QString host;
    int port = 0;
    QString user;
    QString password;
    QString database;

    bool isAvailable() const { return port > 0 && !host.isEmpty(); }
    static MySqlTestEnv fromEnvironment();
    // Opens a QSqlDatabase connection named `connectionName`; false on failure.
    bool open(const QString &connectionName, QString *error = nullptr) const;
    // Creates (or empties) a database of its own for one test and returns its name.
    QString createScratchDatabase(const QString &name, QString *error = nullptr) const;
};

#define MYSQL_REQUIRE_OR_SKIP(env)                                                                  \
    do {                                                                                           \
        if (!(env).isAvailable()) {                                                                \
            if (qEnvironmentVariable("CI") == QLatin1String("true"))                               \
                QFAIL("MariaDB test server missing (ADVERDO_TEST_MYSQL_* not set) under CI");       \
            QSKIP("MariaDB test server not running: run the tests through scripts/test.sh");        \
        }                                                                                          \
    } while (0)
