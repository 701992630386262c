#pragma once

#include <QList>
#include <QPointer>

class QThread;

// Tells each worker thread to quit once its entry slot has returned and waits
// for all of them together, at most boundMs. A thread that deleted itself counts
// as ended. Events of the calling thread keep
// flowing meanwhile: a worker that makes a blocking call to it on its way out
// would otherwise never finish. True when every thread has ended.
bool waitForWorkerThreads(const QList<QPointer<QThread>> &threads, int boundMs);
