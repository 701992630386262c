#pragma once

#include <QList>
#include <QPointer>
#include <QThread>

// The thread of a long-lived worker: once started it runs the worker's entry slot from its
// event loop and ends that loop itself when the slot has returned. Told to quit from outside
// while the slot runs, the thread would end every local wait of the run at once (a blocking
// request then never sees its answer and its wait turns into a busy loop).
class WorkerThread : public QThread
{
public:
    // Moves the worker onto the thread; entry is the name of a slot without arguments.
    WorkerThread(QObject *worker, const char *entry);

    // Worker threads still running, those of windows already gone included: a worker that
    // outlived the end's bound still uses its connection until its step is over.
    static int running();

protected:
    void run() override;
};

// Waits for the worker threads to end, all together at most boundMs. A WorkerThread ends by
// itself once its worker's run is over; any other thread is told to quit. A thread that deleted
// itself counts as ended. Events of the calling thread keep flowing meanwhile: a worker that
// makes a blocking call to it on its way out would otherwise never finish. True when every
// thread has ended.
bool waitForWorkerThreads(const QList<QPointer<QThread>> &threads, int boundMs);
