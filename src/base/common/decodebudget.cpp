#include "common/decodebudget.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

namespace {

struct Budget
{
    QMutex mutex;
    QWaitCondition changed;
    qint64 reserved = 0;
    // Tickets in the order decodes asked: a large one is not passed by small ones for ever.
    quint64 nextTicket = 0;
    quint64 serving = 0;
    int waiting = 0;
};

// Never destroyed: a pool thread may still end a decode while the program's statics go.
Budget &budget()
{
    static Budget *shared = new Budget;
    return *shared;
}

thread_local int t_held = 0;

bool mayWait()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return t_held == 0 && !(application && QThread::currentThread() == application->thread());
}

} // namespace

DecodeBudget::Reservation::Reservation(qint64 bytes)
    : m_bytes(qBound<qint64>(0, bytes, kBytes))
{
    Budget &shared = budget();
    QMutexLocker lock(&shared.mutex);
    if (mayWait()) {
        const quint64 ticket = shared.nextTicket++;
        ++shared.waiting;
        while (ticket != shared.serving || shared.reserved + m_bytes > kBytes)
            shared.changed.wait(&shared.mutex);
        --shared.waiting;
        ++shared.serving;
        // The next in line may fit beside this one.
        shared.changed.wakeAll();
    }
    shared.reserved += m_bytes;
    ++t_held;
}

DecodeBudget::Reservation::~Reservation()
{
    Budget &shared = budget();
    QMutexLocker lock(&shared.mutex);
    shared.reserved -= m_bytes;
    --t_held;
    shared.changed.wakeAll();
}

void DecodeBudget::Reservation::shrink(qint64 bytes)
{
    Budget &shared = budget();
    QMutexLocker lock(&shared.mutex);
    if (bytes >= m_bytes)
        return;
    shared.reserved -= m_bytes - qMax<qint64>(0, bytes);
    m_bytes = qMax<qint64>(0, bytes);
    shared.changed.wakeAll();
}

qint64 DecodeBudget::reserved()
{
    Budget &shared = budget();
    QMutexLocker lock(&shared.mutex);
    return shared.reserved;
}

int DecodeBudget::waiting()
{
    Budget &shared = budget();
    QMutexLocker lock(&shared.mutex);
    return shared.waiting;
}
