#pragma once

#include <QString>

#include <atomic>
#include <future>
#include <thread>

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
    // Ends the server connection with this id (KILL CONNECTION), from a connection of its own.
    bool killConnection(const QString &connectionId) const;
};

// Holds a row lock from a connection on a thread of its own and kills the connection
// `victimId` once that waits for the lock: a unit of work loses its connection at a
// known statement while the test's thread is blocked in it.
class KillWhileWaiting
{
public:
    // `lockStatement` is a SELECT ... FOR UPDATE run in its own transaction. An empty
    // `victimId` kills whichever other connection to `database` waits for the lock
    // (a unit of work in the background, whose connection id the test can't know).
    KillWhileWaiting(const MySqlTestEnv &env, const QString &victimId, const QString &lockStatement,
                     const QString &database = QString());
    ~KillWhileWaiting();
    KillWhileWaiting(const KillWhileWaiting &) = delete;
    KillWhileWaiting &operator=(const KillWhileWaiting &) = delete;

    // True once the lock is held; false when it could not be taken.
    bool lockTaken();
    // After the victim's statement returned: true when the victim was killed.
    bool killed();

private:
    void run(MySqlTestEnv env, QString victimId, QString lockStatement, QString database);

    std::promise<bool> m_locked;
    std::promise<bool> m_killed;
    std::future<bool> m_lockedResult;
    std::future<bool> m_killedResult;
    std::thread m_thread;
};

#define MYSQL_REQUIRE_OR_SKIP(env)                                                                  \
    do {                                                                                           \
        if (!(env).isAvailable()) {                                                                \
            if (qEnvironmentVariable("CI") == QLatin1String("true"))                               \
                QFAIL("MariaDB test server missing (ADVERDO_TEST_MYSQL_* not set) under CI");       \
            QSKIP("MariaDB test server not running: run the tests through scripts/test.sh");        \
        }                                                                                          \
    } while (0)
