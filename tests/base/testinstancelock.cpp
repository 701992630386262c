#include "testdatadir.h"

#include "app/instancelock.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QtTest>

class TestInstanceLock : public QObject
{
    Q_OBJECT

private slots:
    void secondHolderIsRefusedUntilTheFirstEnds();
    void lockOfACrashedInstanceIsTakenOver();
};

void TestInstanceLock::secondHolderIsRefusedUntilTheFirstEnds()
{
    TestDataDir dir;
    QDir().mkpath(dir.dataPath());
    {
        InstanceLock first(dir.dataPath());
        QVERIFY(first.tryLock());
        InstanceLock second(dir.dataPath());
        QVERIFY(!second.tryLock());
        QVERIFY(second.heldElsewhere());
    }
    InstanceLock later(dir.dataPath());
    QVERIFY(later.tryLock());
}

void TestInstanceLock::lockOfACrashedInstanceIsTakenOver()
{
    TestDataDir dir;
    QDir().mkpath(dir.dataPath());
    QFile stale(dir.dataPath() + InstanceLock::fileName());
    QVERIFY(stale.open(QIODevice::WriteOnly));
    // Owner: a process id that is not running on this host.
    stale.write("2147483000\nadverdo\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    stale.close();

    InstanceLock lock(dir.dataPath());
    QVERIFY(lock.tryLock());
}

QTEST_GUILESS_MAIN(TestInstanceLock)
#include "testinstancelock.moc"
