#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

// Another program on the machine (the sqlite3 shell) holding an SQLite file with BEGIN
// EXCLUSIVE: nobody else reads or writes the file until release().
class OtherProgramHold
{
public:
    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty(); }

    ~OtherProgramHold() { release(); }

    // True once the shell holds the file.
    bool start(const QString &file)
    {
        m_shell.start(QStringLiteral("sqlite3"), {file});
        if (!m_shell.waitForStarted(5000))
            return false;
        m_shell.write("BEGIN EXCLUSIVE;\nSELECT 'held';\n");
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        while (!out.contains("held") && m_shell.state() == QProcess::Running && clock.elapsed() < 10000) {
            m_shell.waitForReadyRead(100);
            out += m_shell.readAllStandardOutput();
        }
        return out.contains("held");
    }

    void release()
    {
        if (m_shell.state() == QProcess::NotRunning)
            return;
        m_shell.write("ROLLBACK;\n.quit\n");
        m_shell.closeWriteChannel();
        if (!m_shell.waitForFinished(5000)) {
            m_shell.kill();
            m_shell.waitForFinished(5000);
        }
    }

private:
    QProcess m_shell;
};
