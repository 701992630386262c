#include "common/decodebudget.h"

#include <QCoreApplication>
#include <QHash>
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
    // The reservations each thread made and still holds, wherever they are given back.
    QHash<Qt::HANDLE, int> held;
};

// Never destroyed: a pool thread may still end a decode while the program's statics go.
Budget &budget()
{
    static Budget *shared = new Budget;
    return *shared;
}

bool mayWait(const Budget &shared)
{
    const QCoreApplication *application = QCoreApplication::instance();
    return !shared.held.contains(QThread::currentThreadId())
        && !(application && QThread::currentThread() == application->thread());
}

} // namespace

DecodeBudget::Reservation::Reservation(qint64 bytes)
    : m_bytes(qBound<qint64>(0, bytes, kBytes))
    , m_holder(QThread::currentThreadId())
{
    Budget &shared = budget();
    QMutexLocker lock(&shared.mutex);
    if (mayWait(shared)) {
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
    ++shared.held[m_holder];
}

DecodeBudget::Reservation::~Reservation()
{
    Budget &shared = budget();
    QMutexLocker lock(&shared.mutex);
    shared.reserved -= m_bytes;
    if (--shared.held[m_holder] == 0)
        shared.held.remove(m_holder);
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
