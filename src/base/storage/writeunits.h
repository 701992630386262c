#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>

class Dbfunc;

// Writes of many rows in short units of work (beginWork/endWork). A unit commits once it
// has run kUnitMs, so another connection waits for the write lock well inside its busy
// time-out; between two units the lock stays free for a moment, long enough for a waiting
// connection of the program to take it, and the program's end is looked for. A failed step
// rolls its unit back and ends the writes; the units committed before it stand.
//
//     WriteUnits units(*db);
//     for (const Row &row : rows) {
//         if (!units.begin())
//             break;
//         units.end(db->executeSQL(...));
//     }
//     units.finish();
//
// Inside a unit the caller opened itself, the steps join it and nothing is committed here.
class WriteUnits
{
public:
    static constexpr int kUnitMs = 200;
    // The lock left free between two units; while a connection of the program waits for it,
    // or was refused it, longer than that connection pauses between two tries.
    static constexpr int kPauseMs = 5;
    static constexpr int kYieldMs = 250;

    explicit WriteUnits(Dbfunc &db);
    // Commits the open unit; an exception that ends the writes rolls it back.
    ~WriteUnits();
    WriteUnits(const WriteUnits &) = delete;
    WriteUnits &operator=(const WriteUnits &) = delete;

    // Before a step: opens a unit unless one is open. False, with nothing open, once the
    // program ends (looked for between units only) or a unit failed.
    bool begin();
    // After a step: false rolls the open unit back and ends the writes; a unit that has run
    // its time is committed. Tells whether the writes go on.
    bool end(bool ok = true);
    // Runs once the open unit is committed (entries for the window); dropped on a rollback.
    void afterCommit(const std::function<void()> &call);

    // One statement as one step.
    bool execute(const QString &sql, const QVariantList &values = QVariantList());
    // `sql`, whose "%1" stands for the id list, a chunk of ids a step, `leading` bound before them.
    // `changed` adds up the rows changed in the units that were committed.
    bool executeIds(const QString &sql, const QVariantList &leading, const QVariantList &ids, int *changed = nullptr);

    // Commits the open unit; true when every step stood and the end cut nothing short.
    bool finish();
    bool stopped() const { return m_stopped; }
    bool failed() const { return m_failed; }

    // For tests: runs on the writing thread before every unit but the first of a WriteUnits,
    // while none is open, where another connection may write. Empty: nothing runs.
    using GapHook = std::function<void()>;
    static void setGapHook(GapHook hook);

private:
    bool close(bool ok);

    Dbfunc &m_db;
    bool m_open = false;
    bool m_started = false; // the open unit is a transaction of its own
    bool m_failed = false;
    bool m_stopped = false;
    bool m_hadUnit = false;
    int m_lockWaits = 0;
    int m_exceptionsAtStart;
    QElapsedTimer m_clock;
    QList<std::function<void()>> m_afterCommit;
};
