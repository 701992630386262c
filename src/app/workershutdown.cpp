#include "app/workershutdown.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

bool waitForWorkerThreads(const QList<QThread *> &threads, int boundMs)
{
    QElapsedTimer clock;
    clock.start();
    for (QThread *thread : threads)
        thread->quit();
    for (QThread *thread : threads) {
        while (!thread->wait(20)) {
            if (clock.elapsed() >= boundMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    }
    return true;
}
