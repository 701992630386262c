#pragma once

#include "storage/newsitem.h"
#include "workers/workerloop.h"

// The conversation worker: fetches the buyer conversations of every marketplace.
// A plain object without parent, moved onto its own thread by the main window.
class MarktDe_Conversations : public WorkerLoop
{
    Q_OBJECT
public:
    // The argument is not made the parent: the worker lives on another thread.
    explicit MarktDe_Conversations(QObject *mainWindow = nullptr);

    // Pause between two passes.
    static constexpr int kWaitSeconds = 120;

public slots:
    // Runs the passes until the shut-down, then reports its end.
    void doWork();
    // Ends the current wait; the argument is not used.
    void DoMessagesNow(bool);

signals:
    void sendaddNewsItem(NewsItem data);
    void sendNotification(QString what);
    void MessageRefresh(QString id);
    void SendAccountStatus(int account, int stat, QString message);
    void ChangeFolderCount(int folder, int changevalue, bool setcount);
    void finished();
};
