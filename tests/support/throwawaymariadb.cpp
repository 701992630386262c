#include "throwawaymariadb.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <unistd.h>

namespace {
QString program(const char *name)
{
    return QStandardPaths::findExecutable(QLatin1String(name), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
}
} // namespace

ThrowawayMariaDb::ThrowawayMariaDb() = default;

ThrowawayMariaDb::~ThrowawayMariaDb()
{
    stop();
}

bool ThrowawayMariaDb::available()
{
    return !program("mariadbd").isEmpty() && !program("mariadb-install-db").isEmpty() && !program("mariadb").isEmpty()
        && !program("mariadb-admin").isEmpty();
}

QStringList ThrowawayMariaDb::userArguments() const
{
    // The server refuses to run as root unless told to.
    return geteuid() == 0 ? QStringList{QStringLiteral("--user=root")} : QStringList();
}

bool ThrowawayMariaDb::start()
{
    if (isRunning())
        return true;
    if (!m_installed && !install())
        return false;
    if (m_env.port > 0)
        return launch(); // again on the same port, as a restarted server comes back
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_env.port = 20000 + int(QRandomGenerator::global()->bounded(20000));
        if (launch())
            break;
        m_env.port = 0;
    }
    if (m_env.port == 0)
        return false;
    m_env.host = QStringLiteral("127.0.0.1");
    m_env.user = QStringLiteral("adverdo");
    m_env.password = QStringLiteral("outage%1").arg(QRandomGenerator::global()->bounded(1000000));
    m_env.database = QStringLiteral("adverdo_outage");
    return runClient(QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4; "
                                    "CREATE USER 'adverdo'@'127.0.0.1' IDENTIFIED BY '%2'; "
                                    "GRANT ALL PRIVILEGES ON *.* TO 'adverdo'@'127.0.0.1';")
                         .arg(m_env.database, m_env.password));
}

bool ThrowawayMariaDb::install()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // A temporary folder of its own: servers installed side by side in /tmp remove each other's
    // temporary tables (the tests that run at once each start one).
    if (!QDir(m_dir.path()).mkpath(QStringLiteral("tmp"))) {
        m_error = QStringLiteral("no folder for temporary tables");
        return false;
    }
    QProcess installer;
    installer.setProcessChannelMode(QProcess::MergedChannels);
    installer.start(program("mariadb-install-db"),
                    QStringList{QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + m_dir.filePath("data"),
                                QStringLiteral("--tmpdir=") + m_dir.filePath("tmp"),
                                QStringLiteral("--auth-root-authentication-method=socket"),
                                QStringLiteral("--skip-test-db")}
                        + userArguments());
    if (!installer.waitForFinished(120000) || installer.exitCode() != 0) {
        m_error = QString::fromLocal8Bit(installer.readAll());
        return false;
    }
    m_installed = true;
    return true;
}

bool ThrowawayMariaDb::launch()
{
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.setStandardOutputFile(m_dir.filePath("server.log"), QIODevice::Append);
    m_server.start(program("mariadbd"),
                   QStringList{QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + m_dir.filePath("data"),
                               QStringLiteral("--tmpdir=") + m_dir.filePath("tmp"),
                               QStringLiteral("--socket=") + m_dir.filePath("mysqld.sock"),
                               QStringLiteral("--pid-file=") + m_dir.filePath("mysqld.pid"),
                               QStringLiteral("--bind-address=127.0.0.1"), QStringLiteral("--port=%1").arg(m_env.port),
                               QStringLiteral("--skip-name-resolve"), QStringLiteral("--character-set-server=utf8mb4"),
                               QStringLiteral("--collation-server=utf8mb4_unicode_ci"),
                               QStringLiteral("--innodb-buffer-pool-size=16M"),
                               QStringLiteral("--innodb-flush-log-at-trx-commit=2")}
                       + userArguments());
    if (!m_server.waitForStarted(10000) || !waitUntilReady()) {
        QFile log(m_dir.filePath("server.log"));
        m_error = log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll().right(2000)) : QString();
        stop();
        return false;
    }
    return true;
}

bool ThrowawayMariaDb::waitUntilReady()
{
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && isRunning()) {
        QProcess ping;
        ping.start(program("mariadb-admin"), {QStringLiteral("--no-defaults"),
                                              QStringLiteral("--socket=") + m_dir.filePath("mysqld.sock"),
                                              QStringLiteral("-uroot"), QStringLiteral("ping")});
        if (ping.waitForFinished(10000) && ping.exitCode() == 0)
            return true;
        QThread::msleep(200);
    }
    return false;
}

bool ThrowawayMariaDb::runClient(const QString &sql)
{
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(program("mariadb"), {QStringLiteral("--no-defaults"),
                                      QStringLiteral("--socket=") + m_dir.filePath("mysqld.sock"), QStringLiteral("-uroot"),
                                      QStringLiteral("-e"), sql});
    if (client.waitForFinished(30000) && client.exitCode() == 0)
        return true;
    m_error = QString::fromLocal8Bit(client.readAll());
    return false;
}

void ThrowawayMariaDb::stop()
{
    if (!isRunning())
        return;
    resume(); // a stopped process would not end
    m_server.terminate();
    if (!m_server.waitForFinished(30000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}

bool ThrowawayMariaDb::pause()
{
    return isRunning() && ::kill(pid_t(m_server.processId()), SIGSTOP) == 0;
}

bool ThrowawayMariaDb::resume()
{
    return isRunning() && ::kill(pid_t(m_server.processId()), SIGCONT) == 0;
}
