#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <functional>

class Dbfunc;

// One unit of work (beginWork/endWork) on a thread of its own with a database
// connection of its own, so that a change of many rows never blocks the window.
// The caller changes its view in the `done` callback, which runs on the caller's
// thread after the commit or the rollback. One unit runs at a time per object.
class BackgroundUnit : public QObject
{
    Q_OBJECT
public:
    // Runs on the unit's thread inside the unit of work; false rolls everything back.
    using Work = std::function<bool(Dbfunc &db)>;
    // ok: the unit was committed; error: why not, otherwise.
    using Done = std::function<void(bool ok, const QString &error)>;

    // `name` names the connection (with the thread's id appended) and the log lines.
    explicit BackgroundUnit(const QString &name, QObject *parent = nullptr);
    // Waits for a unit that still runs; its `done` is not called any more.
    ~BackgroundUnit() override;

    // False (and nothing runs) while another unit of this object runs.
    bool start(const Work &work, const Done &done);
    bool isRunning() const { return m_running; }
    // Blocks until a running unit ended; its `done` follows from the event loop.
    void waitForFinished();

    // Called from the work: a status line for the window, delivered queued.
    void reportStatus(const QString &text, int total, int done);

signals:
    // True when a unit starts; false once its `done` has run.
    void runningChanged(bool running);
    void status(QString text, int total, int done);
    void finished(bool ok, QString error);

private:
    struct Result
    {
        bool ok = false;
        QString error;
    };
    static Result run(const QString &name, const Work &work);
    void unitEnded();

    QString m_name;
    bool m_running = false;
    Done m_done;
    QFutureWatcher<Result> m_watcher;
};
