#pragma once

#include "mysqltestenv.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A MariaDB server of one test's own on 127.0.0.1, which the test may stop and start again
// on the same port: the shared test server stays up for the tests that run beside it.
class ThrowawayMariaDb
{
public:
    ThrowawayMariaDb();
    ~ThrowawayMariaDb();
    ThrowawayMariaDb(const ThrowawayMariaDb &) = delete;
    ThrowawayMariaDb &operator=(const ThrowawayMariaDb &) = delete;

    // True when the server programs are installed.
    static bool available();
    // The first call makes the data folder, a user and a database; false with error() set.
    bool start();
    // Ends the server as an outage would: its connections are gone.
    void stop();
    // Stops the server's process without ending it, as a machine that hangs: its connections stay
    // open and nothing answers on them; resume() lets it go on where it was.
    bool pause();
    bool resume();
    bool isRunning() const { return m_server.state() != QProcess::NotRunning; }
    // Connection data for the program's user on this server.
    MySqlTestEnv env() const { return m_env; }
    QString error() const { return m_error; }

private:
    bool install();
    bool launch();
    bool waitUntilReady();
    bool runClient(const QString &sql);
    QStringList userArguments() const;

    QTemporaryDir m_dir;
    QProcess m_server;
    MySqlTestEnv m_env;
    QString m_error;
    bool m_installed = false;
};
