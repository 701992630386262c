#include "storage/writeunits.h"

#include "storage/dbfunc.h"
#include "storage/idchunks.h"
#include "storage/lockwaits.h"
#include "workers/threadhelper.h"

#include <QDebug>
#include <QThread>

#include <exception>

namespace {
WriteUnits::GapHook &gapHook()
{
    static WriteUnits::GapHook hook;
    return hook;
}
} // namespace

void WriteUnits::setGapHook(GapHook hook)
{
    gapHook() = std::move(hook);
}

WriteUnits::WriteUnits(Dbfunc &db)
    : m_db(db)
    , m_exceptionsAtStart(std::uncaught_exceptions())
{
}

WriteUnits::~WriteUnits()
{
    // Left by an exception, the step of the open unit did not end: none of it is kept.
    if (m_open && std::uncaught_exceptions() > m_exceptionsAtStart)
        close(false);
    finish();
}

bool WriteUnits::begin()
{
    if (m_open)
        return true;
    if (m_failed || m_stopped)
        return false;
    if (m_hadUnit && m_started && !m_db.isMysql) {
        // SQLite hands a free lock to whoever asks first: without a gap the next unit would take
        // it again before a waiting connection looks. A connection of the program that waits, or
        // was refused meanwhile, gets a gap longer than its pauses between two looks.
        const bool contended = LockWaits::waiting() > 0 || Dbfunc::lockWaitsSeen() != m_lockWaits;
        QThread::msleep(contended ? kYieldMs : kPauseMs);
    }
    if (m_hadUnit && m_started && gapHook())
        gapHook()();
    if (ThreadHelper::isAppDown()) {
        m_stopped = true;
        return false;
    }
    m_lockWaits = Dbfunc::lockWaitsSeen();
    m_started = m_db.beginWork();
    m_open = true;
    m_hadUnit = true;
    m_clock.start();
    return true;
}

bool WriteUnits::end(bool ok)
{
    if (!m_open)
        return false;
    if (!ok)
        return close(false);
    if (m_clock.hasExpired(kUnitMs))
        return close(true);
    return true;
}

void WriteUnits::afterCommit(const std::function<void()> &call)
{
    m_afterCommit << call;
}

bool WriteUnits::execute(const QString &sql, const QVariantList &values)
{
    return begin() && end(m_db.executeSQL(sql, values));
}

bool WriteUnits::executeIds(const QString &sql, const QVariantList &leading, const QVariantList &ids, int *changed)
{
    for (int at = 0; at < ids.size(); at += IdChunks::kIdsPerStatement) {
        const QVariantList chunk = ids.mid(at, IdChunks::kIdsPerStatement);
        if (!begin())
            return false;
        int rows = 0;
        const bool ok = m_db.executeSQL(sql.arg(IdChunks::placeholders(chunk.size())), leading + chunk, &rows);
        if (ok && changed)
            afterCommit([changed, rows] { *changed += rows; });
        if (!end(ok))
            return false;
    }
    // No unit stays open past the batch: the caller's reads and work that follow would hold the
    // write lock with it, longer than another process waits.
    return !m_open || close(true);
}

bool WriteUnits::finish()
{
    if (m_open)
        close(true);
    return !m_failed && !m_stopped;
}

bool WriteUnits::close(bool ok)
{
    m_open = false;
    const QList<std::function<void()>> calls = m_afterCommit;
    m_afterCommit.clear();
    if (!m_db.endWork(m_started, ok)) {
        qWarning().noquote() << "A unit of work was not stored:" << m_db.lastError;
        m_failed = true;
        return false;
    }
    for (const auto &call : calls)
        call();
    return true;
}
