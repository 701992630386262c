#include "storage/lockwaits.h"

#include "workers/threadhelper.h"

#include <QAbstractEventDispatcher>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QThread>
#include <QVariant>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace {

std::atomic<int> s_waiting{0};
std::atomic<qint64> s_downSince{0}; // when a wait first saw the end, 0 while it has not come
thread_local LockWaits::Allowance *s_allowance = nullptr;
thread_local int s_spent = 0; // slept by pause() and the busy handler, for the allowance in force
// The outermost scope of a thread with a budget per turn; a thread that ends with it in force frees it.
thread_local std::unique_ptr<LockWaits::Allowance> s_turn;
thread_local int s_turnMs = 0;
thread_local int s_turnUsers = 0; // windows on the thread that asked for the budget
thread_local QMetaObject::Connection s_refills[2];
thread_local int s_turnSlept = 0; // slept in the running turn of a thread with a budget per turn
thread_local int s_turnLongest = 0;
std::atomic<int> s_turnFloor{0}; // tests of other things than a held file: see setTurnBudgetFloor
thread_local qint64 s_heldElsewhereAt = 0; // when a statement of the thread last met another's hold

qint64 nowMs();

int turnMs()
{
    int ms = s_turnMs;
    if (s_heldElsewhereAt != 0 && nowMs() - s_heldElsewhereAt < LockWaits::kHeldElsewhereForMs)
        ms = qMin(ms, LockWaits::kHeldElsewhereTurnMs);
    return qMax(ms, s_turnFloor.load());
}

qint64 nowMs()
{
    using namespace std::chrono;
    // Never 0, which stands for "not seen".
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + 1;
}

// Sleeps and counts the time slept against the allowance in force.
void sleepCounted(int ms)
{
    const qint64 from = nowMs();
    s_waiting.fetch_add(1);
    QThread::msleep(static_cast<unsigned long>(ms));
    s_waiting.fetch_sub(1);
    const int slept = int(nowMs() - from);
    s_spent += slept;
    if (s_turn)
        s_turnSlept += slept;
}

// SQLite's own steps: short waits first, then 100 ms at a time until the time-out, which the
// allowance in force replaces.
int busyWait(void *timeout, int count)
{
    static const int delays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    static const int totals[] = {0, 1, 3, 8, 18, 33, 53, 78, 103, 128, 178, 228};
    constexpr int steps = int(sizeof(delays) / sizeof(delays[0]));
    if (LockWaits::endCame())
        return 0;
    int delay = count < steps ? delays[count] : delays[steps - 1];
    int left;
    if (s_allowance) {
        left = s_allowance->left();
    } else {
        const int limit = int(reinterpret_cast<std::intptr_t>(timeout));
        left = limit - (count < steps ? totals[count] : totals[steps - 1] + delays[steps - 1] * (count - (steps - 1)));
    }
    delay = qMin(delay, left);
    if (delay <= 0)
        return 0;
    sleepCounted(delay);
    return 1;
}

} // namespace

namespace LockWaits {

void installOn(const QSqlDatabase &db, int timeoutMs)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return;
    sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.constData());
    if (connection)
        sqlite3_busy_handler(connection, &busyWait, reinterpret_cast<void *>(std::intptr_t(timeoutMs)));
}

int waiting()
{
    return s_waiting.load();
}

bool endCame()
{
    if (!ThreadHelper::isAppDown()) {
        s_downSince.store(0);
        return false;
    }
    const qint64 now = nowMs();
    qint64 since = s_downSince.load();
    if (since == 0 && s_downSince.compare_exchange_strong(since, now))
        return false;
    return now - since >= kEndGraceMs;
}

Allowance::Allowance(int ms)
    : m_left(ms)
    , m_outer(s_allowance)
{
    if (m_outer) {
        m_outer->m_left -= s_spent;
        // A caller's allowance, the window's turn among them, bounds whatever runs inside it.
        m_left = qMax(0, qMin(ms, m_outer->m_left));
    }
    m_given = m_left;
    s_spent = 0;
    s_allowance = this;
}

Allowance::~Allowance()
{
    // What the scope slept, its own inner scopes' sleep included, counts for the outer one too.
    const int slept = m_given - left();
    s_allowance = m_outer;
    s_spent = m_outer ? slept : 0;
}

int Allowance::left() const
{
    return s_allowance == this ? m_left - s_spent : m_left;
}

void budgetPerTurn(int ms)
{
    s_turnMs = ms;
    ++s_turnUsers;
    if (s_turn)
        return;
    // Outermost and never ended: installed while no statement runs on the thread.
    Q_ASSERT(!s_allowance);
    s_turn = std::make_unique<Allowance>(turnMs());
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return;
    // A statement never turns the loop, so at a wake-up no scope of one is open. Both signals:
    // a loop that is never idle does not block, one whose dispatcher gets its events without
    // blocking does not always say it woke.
    const auto refill = [] {
        s_turnLongest = qMax(s_turnLongest, s_turnSlept);
        s_turnSlept = 0;
        refillTurn();
    };
    s_refills[0] = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, refill, Qt::DirectConnection);
    s_refills[1] =
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, refill, Qt::DirectConnection);
}

void endTurnBudget()
{
    if (!s_turn || --s_turnUsers > 0)
        return;
    s_turnUsers = 0;
    for (QMetaObject::Connection &refill : s_refills)
        QObject::disconnect(refill);
    // Ended where it was installed: outside any statement's scope.
    Q_ASSERT(s_allowance == s_turn.get());
    s_turn.reset();
}

void setTurnBudgetFloor(int ms)
{
    s_turnFloor.store(qMax(0, ms));
    refillTurn();
}

int turnBudgetFloor()
{
    return s_turnFloor.load();
}

void refillTurn()
{
    // Only between statements: one running keeps what its own scope was given.
    if (!s_turn || s_allowance != s_turn.get())
        return;
    s_turn->m_left = turnMs();
    s_spent = 0;
}

void heldElsewhere()
{
    if (s_turn)
        s_heldElsewhereAt = nowMs();
}

bool onTurnBudget()
{
    return s_turn != nullptr;
}

int bound(int ms)
{
    return s_allowance ? qMax(0, qMin(ms, s_allowance->left())) : ms;
}

int longestTurnWait()
{
    return s_turn ? qMax(s_turnLongest, s_turnSlept) : 0;
}

void resetLongestTurnWait()
{
    s_turnLongest = 0;
    s_turnSlept = 0;
}

bool pause(int ms)
{
    if (endCame())
        return false;
    const int left = s_allowance ? s_allowance->left() : ms;
    if (left <= 0)
        return false;
    sleepCounted(qMin(ms, left));
    return true;
}

} // namespace LockWaits
