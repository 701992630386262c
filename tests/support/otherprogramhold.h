#pragma once

#include "mysqltestenv.h"
#include "windowbudget.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

#include <optional>

// Another program on the machine holding the database until release(): the sqlite3 shell with
// BEGIN EXCLUSIVE on an SQLite file, or, as another workstation would, the MariaDB client with
// a lock on the server. A process of its own: nothing the program closes ends the hold.
class OtherProgramHold
{
public:
    static bool available(const QString &program = QStringLiteral("sqlite3"))
    {
        return !QStandardPaths::findExecutable(program).isEmpty();
    }

    ~OtherProgramHold() { release(); }

    // True once the shell holds the file.
    bool start(const QString &file)
    {
        // The shell waits for a read of the program still running rather than failing the BEGIN.
        return run(QStringLiteral("sqlite3"), {file}, QProcessEnvironment::systemEnvironment(),
                   QByteArrayLiteral(".timeout 10000\nBEGIN EXCLUSIVE;"));
    }

    // True once the client's session holds `lockStatement` (e.g. "LOCK TABLES options WRITE").
    bool startOnServer(const MySqlTestEnv &env, const QString &lockStatement)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MYSQL_PWD"), env.password); // not on the command line
        return run(QStringLiteral("mariadb"),
                   {QStringLiteral("--no-defaults"), QStringLiteral("--unbuffered"), QStringLiteral("-h"), env.host,
                    QStringLiteral("-P"), QString::number(env.port), QStringLiteral("-u"), env.user, env.database},
                   environment, lockStatement.toUtf8() + ';');
    }

    // Ends the program: its transaction or session ends with it.
    void release()
    {
        m_budget.reset();
        if (m_shell.state() == QProcess::NotRunning)
            return;
        m_shell.closeWriteChannel();
        if (!m_shell.waitForFinished(5000)) {
            m_shell.kill();
            m_shell.waitForFinished(5000);
        }
    }

private:
    bool run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
             const QByteArray &hold)
    {
        m_shell.setProcessEnvironment(environment);
        m_shell.start(program, arguments);
        if (!m_shell.waitForStarted(5000))
            return false;
        m_shell.write(hold + "\nSELECT 'held';\n");
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        while (!out.contains("held") && m_shell.state() == QProcess::Running && clock.elapsed() < 10000) {
            m_shell.waitForReadyRead(100);
            out += m_shell.readAllStandardOutput();
        }
        // A hold that could not be taken (the shell says "Error: …") still answers the SELECT.
        if (!out.contains("held") || m_shell.readAllStandardError().contains("Error"))
            return false;
        m_budget.emplace();
        return true;
    }

    QProcess m_shell;
    std::optional<WindowBudget::Real> m_budget;
};
