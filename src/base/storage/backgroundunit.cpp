#include "storage/backgroundunit.h"

#include "storage/dbfunc.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QtConcurrent>

BackgroundUnit::BackgroundUnit(const QString &name, QObject *parent)
    : QObject(parent)
    , m_name(name)
{
    connect(&m_watcher, &QFutureWatcherBase::finished, this, &BackgroundUnit::unitEnded);
}

BackgroundUnit::~BackgroundUnit()
{
    m_watcher.disconnect(this);
    m_watcher.waitForFinished();
}

bool BackgroundUnit::start(const Work &work, const Done &done)
{
    if (m_running)
        return false;
    m_running = true;
    m_done = done;
    emit runningChanged(true);
    m_watcher.setFuture(QtConcurrent::run(&BackgroundUnit::run, m_name, work));
    return true;
}

void BackgroundUnit::waitForFinished()
{
    m_watcher.waitForFinished();
}

void BackgroundUnit::reportStatus(const QString &text, int total, int done)
{
    emit status(text, total, done);
}

BackgroundUnit::Result BackgroundUnit::run(const QString &name, const Work &work)
{
    Result result;
    QString connection;
    {
        Dbfunc db(true, name);
        connection = db.connectionName();
        if (!db.lastError.isEmpty()) {
            result.error = db.lastError;
        } else if (!db.beginWork()) {
            // Without a transaction the work would run statement by statement: not at all then.
            result.error = db.lastError.isEmpty() ? db.database().lastError().text() : db.lastError;
            result.ok = db.endWork(false, false); // closes the unit's depth; false, as nothing ran
        } else {
            const bool ok = work(db);
            result.ok = db.endWork(true, ok);
            if (!result.ok)
                result.error = db.lastError.isEmpty() ? db.database().lastError().text() : db.lastError;
        }
        if (!result.ok)
            qWarning().noquote() << name << "unit of work rolled back:" << result.error;
    }
    QSqlDatabase::removeDatabase(connection);
    return result;
}

void BackgroundUnit::unitEnded()
{
    const Result result = m_watcher.result();
    const Done done = m_done;
    m_done = nullptr;
    if (done)
        done(result.ok, result.error);
    m_running = false;
    emit finished(result.ok, result.error);
    emit runningChanged(false);
}
