#pragma once

#include <QObject>
#include <QString>

class Dbfunc;

// Common loop of the long-lived workers: one pass, then a wait in ThreadHelper's
// one-second steps, until the application property AppDown is 1. A wake-up
// delivered during the wait ends it early, so the next pass starts at once.
class WorkerLoop : public QObject
{
    Q_OBJECT
public:
    // name: the worker's name in its database connection and its log lines;
    // waitSeconds: the pause between two passes; withDatabase: whether the passes
    // need a database connection of their own.
    WorkerLoop(const QString &name, int waitSeconds, bool withDatabase = true);
    ~WorkerLoop() override;

protected:
    // Runs the passes on the calling (worker) thread with a connection of its own.
    void runPasses();
    // One pass of the worker.
    virtual void runPass() {}
    // Called by the worker's wake-up slot, on the worker's thread.
    void wakeUp() { m_wake = true; }
    Dbfunc *db() const { return m_db; }
    const QString &name() const { return m_name; }

private:
    QString m_name;
    int m_waitSeconds;
    bool m_withDatabase;
    bool m_wake = false;
    bool m_stop = false;
    Dbfunc *m_db = nullptr;
};
