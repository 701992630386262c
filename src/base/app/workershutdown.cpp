#include "app/workershutdown.h"

#include <QCoreApplication>
#include <QElapsedTimer>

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

bool waitForWorkerThreads(const QList<QPointer<QThread>> &threads, int boundMs)
{
    QElapsedTimer clock;
    clock.start();
    for (const QPointer<QThread> &thread : threads) {
        if (thread && !dynamic_cast<WorkerThread *>(thread.data()))
            thread->quit();
    }
    for (const QPointer<QThread> &thread : threads) {
        // The event processing below may run a finished thread's deleteLater.
        while (thread && !thread->wait(20)) {
            if (clock.elapsed() >= boundMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    }
    return true;
}
