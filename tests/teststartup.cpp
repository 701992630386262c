#include "testdatadir.h"

#include <QProcess>
#include <QtTest>

#include <csignal>

// Starts the real program the way a user does and checks it comes up and closes cleanly.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void startsAndClosesCleanly();
};

void TestStartup::startsAndClosesCleanly()
{
    TestDataDir dir;
    const QString binary = qEnvironmentVariable("ADVERDO_BINARY");
    QVERIFY2(QFile::exists(binary), "ADVERDO_BINARY must name the built program");

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(binary, QStringList());
    QVERIFY(program.waitForStarted(10000));

    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += program.readAll()).contains("Main window shown"), 60000);

    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(30000));
    output += program.readAll();
    QVERIFY2(program.exitStatus() == QProcess::NormalExit, output.constData());
    QCOMPARE(program.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestStartup)
#include "teststartup.moc"
