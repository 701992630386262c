#include "app/workershutdown.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace {

// How often the wait looks at the threads when no event comes.
constexpr int kLookMs = 10;

QAtomicInt runningWorkers;

} // namespace

WorkerThread::WorkerThread(QObject *worker, const char *entry)
{
    worker->moveToThread(this);
    const QByteArray slot(entry);
    // Queued: the run starts inside the thread's event loop, so the quit after it ends that loop.
    connect(
        this, &QThread::started, worker,
        [this, worker, slot] {
            QMetaObject::invokeMethod(worker, slot.constData(), Qt::DirectConnection);
            quit();
        },
        Qt::QueuedConnection);
}

int WorkerThread::running()
{
    return runningWorkers.loadAcquire();
}

void WorkerThread::run()
{
    runningWorkers.ref();
    QThread::run();
    runningWorkers.deref();
}

bool waitForWorkerThreads(const QList<QPointer<QThread>> &threads, int boundMs)
{
    QElapsedTimer clock;
    clock.start();
    for (const QPointer<QThread> &thread : threads) {
        if (thread && !dynamic_cast<WorkerThread *>(thread.data()))
            thread->quit();
    }
    // A thread never started counts as ended; the event processing below may run a finished
    // thread's deleteLater.
    const auto ended = [&threads] {
        return std::all_of(threads.cbegin(), threads.cend(),
                           [](const QPointer<QThread> &thread) { return !thread || !thread->isRunning(); });
    };
    // Waits for events, not for the threads in slices: a blocking call of a worker is served the
    // moment it comes. A worker that reports each article of its last unit that way would
    // otherwise get one answer per slice and spend the bound on them. The timer wakes the wait
    // to look at the threads and the clock.
    QTimer look;
    look.start(kLookMs);
    while (!ended()) {
        if (clock.elapsed() >= boundMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}
