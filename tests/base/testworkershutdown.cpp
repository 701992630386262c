#include "app/workershutdown.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>

namespace {
std::atomic_bool s_down{false};
std::atomic_bool s_stuck{false};
std::atomic_int s_running{0};
std::atomic_bool s_answered{false};
std::atomic_int s_words{1};
} // namespace

// Stands in for a worker: loops until the shut-down flag, then reports through blocking calls
// to the GUI thread, as the real workers may (a shop pass one for each new ad of its last unit).
class FakeWorker : public QObject
{
    Q_OBJECT
public slots:
    void doWork()
    {
        ++s_running;
        while (!s_down || s_stuck)
            QThread::msleep(5);
        for (int i = s_words; i > 0; --i)
            emit lastWords();
    }
signals:
    void lastWords();
};

// Stands in for a worker that, on its way out, waits in a local loop as a blocking request
// waits for its answer (here a timer); it gives up after two seconds.
class WaitingWorker : public QObject
{
    Q_OBJECT
public slots:
    void doWork()
    {
        ++s_running;
        while (!s_down)
            QThread::msleep(5);
        bool answered = false;
        QTimer::singleShot(50, this, [&answered] { answered = true; });
        QElapsedTimer waited;
        waited.start();
        QEventLoop loop;
        while (!answered && waited.elapsed() < 2000) {
            QTimer::singleShot(10, &loop, &QEventLoop::quit);
            loop.exec();
        }
        s_answered = answered;
    }
};

class Listener : public QObject
{
    Q_OBJECT
public:
    int heard = 0;
public slots:
    void hear() { ++heard; }
};

class TestWorkerShutdown : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void waitsThroughABlockingCallOnTheWayOut_data();
    void waitsThroughABlockingCallOnTheWayOut();
    void givesUpAtTheBound();
    void threadsNeverStartedCountAsEnded();
    void threadsThatDeleteThemselvesCountAsEnded();
    void localWaitsOfTheLastStepStillGetTheirAnswer();

private:
    QThread *startWorker(Listener *listener);
};

void TestWorkerShutdown::init()
{
    s_down = false;
    s_stuck = false;
    s_running = 0;
    s_answered = false;
    s_words = 1;
}

QThread *TestWorkerShutdown::startWorker(Listener *listener)
{
    auto *thread = new QThread;
    auto *worker = new FakeWorker;
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &FakeWorker::doWork, Qt::QueuedConnection);
    connect(worker, &FakeWorker::lastWords, listener, &Listener::hear, Qt::BlockingQueuedConnection);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    thread->start(QThread::IdlePriority);
    return thread;
}

void TestWorkerShutdown::waitsThroughABlockingCallOnTheWayOut_data()
{
    QTest::addColumn<int>("calls");
    QTest::newRow("one") << 1;
    // Each is served as it comes, not one per slice of the wait.
    QTest::newRow("a unit's new ads") << 500;
}

void TestWorkerShutdown::waitsThroughABlockingCallOnTheWayOut()
{
    QFETCH(int, calls);
    s_words = calls;
    Listener listener;
    QList<QPointer<QThread>> threads{startWorker(&listener), startWorker(&listener), startWorker(&listener)};
    QTRY_COMPARE(s_running.load(), 3);

    s_down = true;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(waitForWorkerThreads(threads, 5000));
    if (calls == 1)
        QVERIFY(clock.elapsed() < 2000);
    QCOMPARE(listener.heard, 3 * calls);
    for (const QPointer<QThread> &thread : threads) {
        QVERIFY(thread->isFinished());
        delete thread.data();
    }
}

void TestWorkerShutdown::givesUpAtTheBound()
{
    Listener listener;
    s_stuck = true;
    QThread *thread = startWorker(&listener);
    QTRY_COMPARE(s_running.load(), 1);
    s_down = true;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!waitForWorkerThreads({thread}, 300));
    QVERIFY(clock.elapsed() >= 300);
    QVERIFY(clock.elapsed() < 2000);

    s_stuck = false;
    QVERIFY(waitForWorkerThreads({thread}, 5000));
    delete thread;
}

void TestWorkerShutdown::threadsNeverStartedCountAsEnded()
{
    QThread idle;
    QVERIFY(waitForWorkerThreads({&idle}, 100));
    QVERIFY(waitForWorkerThreads({}, 100));
}

void TestWorkerShutdown::threadsThatDeleteThemselvesCountAsEnded()
{
    // The window's threads delete themselves once finished, possibly while the wait delivers events.
    Listener listener;
    QList<QPointer<QThread>> threads;
    for (int i = 0; i < 3; ++i) {
        QThread *thread = startWorker(&listener);
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        threads << thread;
    }
    QTRY_COMPARE(s_running.load(), 3);
    s_down = true;
    QVERIFY(waitForWorkerThreads(threads, 5000));
    QTRY_VERIFY(std::all_of(threads.cbegin(), threads.cend(), [](const QPointer<QThread> &t) { return t.isNull(); }));
    QCOMPARE(listener.heard, 3);
}

void TestWorkerShutdown::localWaitsOfTheLastStepStillGetTheirAnswer()
{
    // Told to quit while the run goes on, the thread would end each local wait at once.
    auto *worker = new WaitingWorker;
    auto *thread = new WorkerThread(worker, "doWork");
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    thread->start(QThread::IdlePriority);
    QTRY_COMPARE(s_running.load(), 1);
    s_down = true;
    QVERIFY(waitForWorkerThreads({thread}, 5000));
    QVERIFY(s_answered);
    delete thread;
}

QTEST_GUILESS_MAIN(TestWorkerShutdown)
#include "testworkershutdown.moc"
