#include "common/decodebudget.h"

#include "workers/threadhelper.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

namespace {

// A wait looks at the program's end this often: the end is told by a flag, not by a wake-up.
constexpr unsigned long kEndLookMs = 50;

struct Line
{
    qint64 limit = 0;
    qint64 reserved = 0;
    // Tickets in the order reservations asked: a large one is not passed by small ones for ever.
    quint64 nextTicket = 0;
    quint64 serving = 0;
    // Tickets whose holder stopped waiting (the program's end) before its turn came.
    QSet<quint64> abandoned;
    // The reservations each thread made and still holds, wherever they are given back.
    QHash<Qt::HANDLE, int> held;

    void passOn()
    {
        ++serving;
        while (abandoned.remove(serving))
            ++serving;
    }
};

struct Budget
{
    QMutex mutex;
    QWaitCondition changed;
    Line lines[2];
    int waiting = 0;
    Budget()
    {
        lines[0].limit = DecodeBudget::kBytes;
        lines[1].limit = DecodeBudget::kFileBytes;
    }
};

// Never destroyed: a pool thread may still end a decode while the program's statics go.
Budget &budget()
{
    static Budget *shared = new Budget;
    return *shared;
}

Line &lineOf(Budget &shared, DecodeBudget::Share share)
{
    return shared.lines[share == DecodeBudget::Share::Decode ? 0 : 1];
}

std::atomic<bool> &ended()
{
    static std::atomic<bool> flag{false};
    return flag;
}

// A thread waits for neither share while it holds a reservation of the decoders': a file
// waits for its decode, never a decode for a file, so that no two threads wait for each other.
bool mayWait(const Budget &shared, const Line &line)
{
    const QCoreApplication *application = QCoreApplication::instance();
    const Qt::HANDLE self = QThread::currentThreadId();
    return !line.held.contains(self) && !shared.lines[0].held.contains(self)
        && !(application && QThread::currentThread() == application->thread());
}

} // namespace

DecodeBudget::Reservation::Reservation(qint64 bytes, Share share)
    : Reservation(bytes, share, Taking::Wait)
{
}

DecodeBudget::Reservation::Reservation(qint64 bytes, Share share, Taking taking)
    : m_share(share)
    , m_holder(QThread::currentThreadId())
{
    Budget &shared = budget();
    Line &line = lineOf(shared, share);
    m_bytes = qBound<qint64>(0, bytes, line.limit);
    QMutexLocker lock(&shared.mutex);
    if (taking == Taking::IfFree) {
        if (line.serving != line.nextTicket || line.reserved + m_bytes > line.limit) {
            m_bytes = 0;
            m_taken = false;
            return;
        }
    } else if (taking == Taking::Wait && mayWait(shared, line)) {
        const quint64 ticket = line.nextTicket++;
        ++shared.waiting;
        while (ticket != line.serving || line.reserved + m_bytes > line.limit) {
            if (ending()) {
                --shared.waiting;
                if (ticket == line.serving)
                    line.passOn();
                else
                    line.abandoned.insert(ticket);
                shared.changed.wakeAll();
                m_bytes = 0;
                m_ended = true;
                m_taken = false;
                return;
            }
            shared.changed.wait(&shared.mutex, kEndLookMs);
        }
        --shared.waiting;
        line.passOn();
        // The next in line may fit beside this one.
        shared.changed.wakeAll();
    }
    line.reserved += m_bytes;
    ++line.held[m_holder];
}

DecodeBudget::Reservation::~Reservation()
{
    if (!m_taken)
        return;
    Budget &shared = budget();
    Line &line = lineOf(shared, m_share);
    QMutexLocker lock(&shared.mutex);
    line.reserved -= m_bytes;
    if (--line.held[m_holder] == 0)
        line.held.remove(m_holder);
    shared.changed.wakeAll();
}

std::unique_ptr<DecodeBudget::Reservation> DecodeBudget::Reservation::counted(qint64 bytes, Share share)
{
    return std::unique_ptr<Reservation>(new Reservation(bytes, share, Taking::Count));
}

std::unique_ptr<DecodeBudget::Reservation> DecodeBudget::Reservation::ifFree(qint64 bytes, Share share)
{
    std::unique_ptr<Reservation> taken(new Reservation(bytes, share, Taking::IfFree));
    if (!taken->m_taken)
        taken.reset();
    return taken;
}

void DecodeBudget::Reservation::shrink(qint64 bytes)
{
    if (!m_taken)
        return;
    Budget &shared = budget();
    Line &line = lineOf(shared, m_share);
    QMutexLocker lock(&shared.mutex);
    if (bytes >= m_bytes)
        return;
    line.reserved -= m_bytes - qMax<qint64>(0, bytes);
    m_bytes = qMax<qint64>(0, bytes);
    shared.changed.wakeAll();
}

qint64 DecodeBudget::reserved(Share share)
{
    Budget &shared = budget();
    QMutexLocker lock(&shared.mutex);
    return lineOf(shared, share).reserved;
}

int DecodeBudget::waiting()
{
    Budget &shared = budget();
    QMutexLocker lock(&shared.mutex);
    return shared.waiting;
}

bool DecodeBudget::ending()
{
    return ended().load() || ThreadHelper::isAppDown();
}

void DecodeBudget::end()
{
    ended().store(true);
}
