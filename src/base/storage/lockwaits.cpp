#include "storage/lockwaits.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QThread>
#include <QVariant>

#include <sqlite3.h>

#include <atomic>
#include <cstdint>

namespace {

std::atomic<int> s_waiting{0};

// SQLite's own steps: short waits first, then 100 ms at a time until the time-out.
int busyWait(void *timeout, int count)
{
    static const int delays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    static const int totals[] = {0, 1, 3, 8, 18, 33, 53, 78, 103, 128, 178, 228};
    constexpr int steps = int(sizeof(delays) / sizeof(delays[0]));
    const int limit = int(reinterpret_cast<std::intptr_t>(timeout));
    int delay = count < steps ? delays[count] : delays[steps - 1];
    const int prior = count < steps ? totals[count] : totals[steps - 1] + delays[steps - 1] * (count - (steps - 1));
    if (prior + delay > limit) {
        delay = limit - prior;
        if (delay <= 0)
            return 0;
    }
    s_waiting.fetch_add(1);
    QThread::msleep(static_cast<unsigned long>(delay));
    s_waiting.fetch_sub(1);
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

} // namespace LockWaits
