#include "testdatadir.h"

#include "app/instancelock.h"
#include "common/statics.h"
#include "storage/dbfunc.h"
#include "programlog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// Starts the real program the way a user does and checks it comes up and closes cleanly.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startsAndClosesCleanly_data();
    void startsAndClosesCleanly();
    void dataAndCredentialsAreTheUsersAlone();
    void secondInstanceOnTheSameDataStops();
    void endWhileRefilingIsClean();
    void endWhileAnotherProcessHoldsTheLockIsClean();
    void underSudoRunsAsTheCallingUser();

private:
    void startProgram(QProcess &program);
    // Ads in "Aktiv" of an account that is gone, which the refresh's first round re-files.
    void fillRefiling(int ads);
    void waitForRefiling(QProcess &program, Dbfunc &probe);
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
        QVERIFY2(db.openOutcome().ok(), qPrintable(db.openOutcome().error()));
        QVERIFY2(db.setOption(QStringLiteral("acceptpriv"), QStringLiteral("1")), qPrintable(db.lastError));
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

// Once the database is open the program logs into its log folder.
QString TestStartup::logText() const
{
    return programLog(m_dataDir + QStringLiteral("logs"));
}

void TestStartup::fillRefiling(int ads)
{
    {
        Dbfunc db(m_dataDir);
        QVERIFY2(db.openOutcome().ok(), qPrintable(db.openOutcome().error()));
        // The account left keeps the workers running; without a token its listing is not read.
        QVERIFY(db.insertSqlClean({{"id", 1}, {"platform", "eBay Kleinanzeigen"}, {"username", "geblieben"},
                                   {"active", 1}},
                                  QStringLiteral("accounts"))
                > 0);
        QVERIFY2(db.setOption(QStringLiteral("refileprobe"), QStringLiteral("0")), qPrintable(db.lastError));
        QSqlDatabase &sql = db.database();
        QVERIFY(sql.transaction());
        QSqlQuery query(sql);
        QVERIFY(query.prepare(QStringLiteral("INSERT INTO items (id, title, folder, account, ebay_active, state, itemid) "
                                             "VALUES (?, ?, -9, 2, 1, 'ACTIVE', ?)")));
        for (int id = 1; id <= ads; ++id) {
            query.addBindValue(id);
            query.addBindValue(QStringLiteral("Anzeige %1").arg(id));
            query.addBindValue(QString::number(5000000 + id));
            QVERIFY(query.exec());
        }
        QVERIFY(sql.commit());
    }
    Dbfunc::Close();
}

void TestStartup::waitForRefiling(QProcess &program, Dbfunc &probe)
{
    // The round starts a minute after the workers: the accounts gone are marked first.
    QElapsedTimer waited;
    waited.start();
    // Looked for now and then: a reader scanning the table without a pause would itself keep
    // the program's writers from their commits.
    while (probe.selectOne(QStringLiteral("SELECT id FROM items WHERE state = 'DELETED' LIMIT 1")).value().isEmpty()
           && waited.elapsed() < 180000 && program.state() == QProcess::Running)
        QTest::qWait(100);
    QVERIFY2(program.state() == QProcess::Running, program.readAll().constData());
    QVERIFY(waited.elapsed() < 180000);
}

void TestStartup::startsAndClosesCleanly_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP: terminal closed") << int(SIGHUP);
}

void TestStartup::startsAndClosesCleanly()
{
    QFETCH(int, signal);
    QProcess program;
    startProgram(program);
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("Main window shown")), 60000);

    ::kill(pid_t(program.processId()), signal);
    QVERIFY(program.waitForFinished(30000));
    const QByteArray output = program.readAll();
    QVERIFY2(program.exitStatus() == QProcess::NormalExit, output.constData());
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(logText().contains(QStringLiteral("[Info] Bye")));
    // The clean end: the folder is free again and the next start may skip the file check.
    QVERIFY(!QFile::exists(m_dataDir + InstanceLock::fileName()));
    QVERIFY(QFile::exists(m_dataDir + Dbfunc::getDatabaseName() + QStringLiteral(".clean")));
}

namespace {
int modeOf(const QString &path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}
} // namespace

// The database, the server's credentials and the settings file are readable by their owner
// alone; rights left wider by an older version are taken back at start.
void TestStartup::dataAndCredentialsAreTheUsersAlone()
{
    const QString database = m_dataDir + Dbfunc::getDatabaseName();
    const QString setup = m_dataDir + QStringLiteral("mysql.setup");
    QString settingsFile;
    {
        QSettings setupFile(setup, QSettings::IniFormat);
        setupFile.setValue(QStringLiteral("active"), false); // keeps the local database
        setupFile.setValue(QStringLiteral("password"), QStringLiteral("scrambled"));
        QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
        settings.setValue(QStringLiteral("UseScale"), 1);
        settingsFile = settings.fileName();
    }
    QVERIFY(QFile::exists(settingsFile));
    for (const QString &file : {database, setup, settingsFile})
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
    QVERIFY(::chmod(QFile::encodeName(m_dataDir).constData(), 0755) == 0);

    QProcess program;
    startProgram(program);
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("Main window shown")), 60000);
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(30000));

    QCOMPARE(modeOf(m_dataDir), 0700);
    QCOMPARE(modeOf(database), 0600);
    QCOMPARE(modeOf(setup), 0600);
    QCOMPARE(modeOf(settingsFile), 0600);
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

// A seller's eBay Kleinanzeigen account was deleted: the refresh round moves its 20,000 ads
// from "Aktiv" to "Beendet". The end of the program comes while it does: the program ends
// within the window's wait for its workers, leaves no journal and records its clean end, and
// another connection writing meanwhile, with the program's busy time-out and waits, is never refused.
void TestStartup::endWhileRefilingIsClean()
{
    const int windowWaitMs = 10000; // the window's bound for its workers' end
    fillRefiling(20000);
    QProcess program;
    startProgram(program);
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("Main window shown")), 60000);
    {
        // Another writer on the same file, as the program's threads are: its busy time-out and waits.
        Dbfunc probe(true, QStringLiteral("Probe"));
        QVERIFY2(probe.lastError.isEmpty(), qPrintable(probe.lastError));
        waitForRefiling(program, probe);
        const int endedBefore = probe.selectCount(QStringLiteral("SELECT id FROM items WHERE folder = -8")).value();

        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(program.processId()), SIGTERM);
        int writes = 0;
        QStringList refused;
        bool workersEnded = false;
        while (program.state() != QProcess::NotRunning && clock.elapsed() < 3 * windowWaitMs) {
            // Once its workers ended the program records its clean end, which a journal of this
            // writer beside the file would rightly prevent: the writes stop there.
            workersEnded = workersEnded || logText().contains(QStringLiteral("[Info] Bye"));
            if (!workersEnded
                && !probe.executeSQL(QStringLiteral("UPDATE options SET optionvalue = ? WHERE optionname = 'refileprobe'"),
                                     {QString::number(++writes)}))
                refused << probe.lastError;
            program.waitForFinished(20);
        }
        const qint64 took = clock.elapsed();
        QVERIFY(program.state() == QProcess::NotRunning || program.waitForFinished(30000));
        QVERIFY2(refused.isEmpty(), qPrintable(refused.join(QLatin1Char('\n'))));
        QVERIFY(writes > 0);
        QVERIFY2(took < windowWaitMs, qPrintable(QString::number(took)));
        qInfo("ended ads: %d when the end came, %d after it",
              endedBefore, probe.selectCount(QStringLiteral("SELECT id FROM items WHERE folder = -8")).value());
    }
    Dbfunc::Close();
    QCOMPARE(program.exitCode(), 0);
    const QString log = logText();
    QVERIFY(log.contains(QStringLiteral("[Info] Bye")));
    QVERIFY(!log.contains(QStringLiteral("Worker threads still running")));
    for (const QString &line : log.split(QLatin1Char('\n')))
        QVERIFY2(!line.contains(QStringLiteral("database is locked")) || !line.contains(QStringLiteral("SQL Error")),
                 qPrintable(line));
    QVERIFY(!log.contains(QStringLiteral("A unit of work was not stored")));
    QVERIFY(!QFile::exists(m_dataDir + Dbfunc::getDatabaseName() + QStringLiteral("-journal")));
    QVERIFY(QFile::exists(m_dataDir + Dbfunc::getDatabaseName() + QStringLiteral(".clean")));
}

// Another process takes the write lock while the program re-files and holds it for 20 s; the end
// comes meanwhile. The program's waits look for it: it ends well before the hold does, within the
// window's wait for its workers, and records its clean end.
void TestStartup::endWhileAnotherProcessHoldsTheLockIsClean()
{
    fillRefiling(20000);
    QProcess program;
    startProgram(program);
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("Main window shown")), 60000);
    qint64 took = 0;
    {
        Dbfunc probe(true, QStringLiteral("Probe"));
        QVERIFY2(probe.lastError.isEmpty(), qPrintable(probe.lastError));
        waitForRefiling(program, probe);
        // Taken without a write, so no journal of this process stands in the way of the record.
        QSqlQuery hold(probe.database());
        QVERIFY2(hold.exec(QStringLiteral("BEGIN IMMEDIATE")), qPrintable(hold.lastError().text()));
        QElapsedTimer held;
        held.start();
        QTest::qWait(1000); // the re-filing's next unit waits now
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(program.processId()), SIGTERM);
        while (program.state() != QProcess::NotRunning && held.elapsed() < 20000)
            program.waitForFinished(50);
        took = clock.elapsed();
        QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
    }
    Dbfunc::Close();
    QVERIFY(program.state() == QProcess::NotRunning || program.waitForFinished(30000));
    QVERIFY2(took < 5000, qPrintable(QString::number(took)));
    QCOMPARE(program.exitCode(), 0);
    const QString log = logText();
    QVERIFY(log.contains(QStringLiteral("[Info] Bye")));
    QVERIFY(!log.contains(QStringLiteral("Worker threads still running")));
    QVERIFY(!QFile::exists(m_dataDir + Dbfunc::getDatabaseName() + QStringLiteral("-journal")));
    QVERIFY(QFile::exists(m_dataDir + Dbfunc::getDatabaseName() + QStringLiteral(".clean")));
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
