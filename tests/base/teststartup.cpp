#include "testdatadir.h"

#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <pwd.h>
#include <unistd.h>

// Starts the real program the way a user does and checks it comes up and closes cleanly.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startsAndClosesCleanly();
    void secondInstanceOnTheSameDataStops();
    void underSudoRunsAsTheCallingUser();

private:
    void startProgram(QProcess &program);
    QString logText() const;

    std::unique_ptr<TestDataDir> m_dir;
    QString m_dataDir;
};

void TestStartup::init()
{
    m_dir = std::make_unique<TestDataDir>();
    // Where the program settles its data folder under this test's environment.
    m_dataDir = m_dir->path() + QStringLiteral("/home/.local/share/Adverdo/");
    QDir().mkpath(m_dataDir);
    {
        Dbfunc db(m_dataDir);
        QVERIFY2(db.lastError.isEmpty(), qPrintable(db.lastError));
        db.setOption(QStringLiteral("acceptpriv"), QStringLiteral("1"));
    }
    Dbfunc::Close();
}

void TestStartup::cleanup()
{
    m_dir.reset();
}

void TestStartup::startProgram(QProcess &program)
{
    const QString binary = qEnvironmentVariable("ADVERDO_BINARY");
    QVERIFY2(QFile::exists(binary), "ADVERDO_BINARY must name the built program");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(binary, QStringList());
    QVERIFY(program.waitForStarted(10000));
}

// Once the database is open the program logs into the day's file.
QString TestStartup::logText() const
{
    QFile log(Statics::LogFilePath(m_dataDir + QStringLiteral("logs")));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

void TestStartup::startsAndClosesCleanly()
{
    QProcess program;
    startProgram(program);
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("Main window shown")), 60000);

    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(30000));
    const QByteArray output = program.readAll();
    QVERIFY2(program.exitStatus() == QProcess::NormalExit, output.constData());
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(logText().contains(QStringLiteral("[Info] Bye")));
}

void TestStartup::secondInstanceOnTheSameDataStops()
{
    QProcess first;
    startProgram(first);
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("Main window shown")), 60000);

    QProcess second;
    startProgram(second);
    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += second.readAll()).contains("already running"), 60000);
    // The second start waits on its message; a close request ends it like a click on OK.
    ::kill(pid_t(second.processId()), SIGTERM);
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(logText().count(QStringLiteral("Main window shown")), 1);

    QVERIFY(first.state() == QProcess::Running);
    ::kill(pid_t(first.processId()), SIGTERM);
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitCode(), 0);
}

// Started through sudo, the run script starts the program as the user who called sudo, in
// that user's home: the built-in browser refuses to run as root.
void TestStartup::underSudoRunsAsTheCallingUser()
{
    if (geteuid() != 0)
        QSKIP("only root can start a program as another user");
    const passwd *nobody = getpwnam("nobody");
    if (!nobody)
        QSKIP("no user 'nobody' on this system");
    QTemporaryDir out;
    QVERIFY(QFile::setPermissions(out.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                                  | QFile::WriteOther | QFile::ExeOther));
    const QString fake = out.filePath(QStringLiteral("program"));
    {
        QFile script(fake);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nid -un > \"$1/who\"\necho \"$HOME\" >> \"$1/who\"\n");
    }
    QVERIFY(QFile::setPermissions(fake, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    const QString scripts = qEnvironmentVariable("ADVERDO_TESTS_DATA") + QStringLiteral("/../../scripts");
    QVERIFY(QFile::exists(scripts + QStringLiteral("/common.sh")));

    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SUDO_USER"), QStringLiteral("nobody"));
    shell.setProcessEnvironment(env);
    shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("source \"$0/common.sh\"; start_program \"$1\" \"$2\""),
                                         scripts, fake, out.path()});
    QVERIFY(shell.waitForFinished(20000));
    QCOMPARE(shell.exitCode(), 0);
    QFile who(out.filePath(QStringLiteral("who")));
    QVERIFY(who.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(who.readAll()),
             QStringLiteral("nobody\n%1\n").arg(QString::fromLocal8Bit(nobody->pw_dir)));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "teststartup.moc"
