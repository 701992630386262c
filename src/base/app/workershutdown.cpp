#include "app/workershutdown.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

bool waitForWorkerThreads(const QList<QPointer<QThread>> &threads, int boundMs)
{
    QElapsedTimer clock;
    clock.start();
    for (const QPointer<QThread> &thread : threads) {
        if (thread)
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
