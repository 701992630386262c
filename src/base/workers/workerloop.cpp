#include "workers/workerloop.h"

#include "storage/dbfunc.h"
#include "workers/threadhelper.h"

#include <QDebug>

WorkerLoop::WorkerLoop(const QString &name, int waitSeconds, bool withDatabase)
    : QObject(nullptr)
    , m_name(name)
    , m_waitSeconds(waitSeconds)
    , m_withDatabase(withDatabase)
{
}

WorkerLoop::~WorkerLoop()
{
    delete m_db;
}

void WorkerLoop::runPasses()
{
    if (m_withDatabase)
        m_db = new Dbfunc(true, m_name);
    while (!m_stop && !ThreadHelper::isAppDown()) {
        qDebug().noquote() << m_name << "pass";
        runPass();
        ThreadHelper::WaitSeconds(m_waitSeconds, m_stop, m_wake);
    }
    // The connection goes before the worker reports its end, so the main
    // database object may close every connection once the thread has ended.
    delete m_db;
    m_db = nullptr;
    qDebug().noquote() << m_name << "ended";
}
