#pragma once

#include "storage/newsitem.h"
#include "workers/workerloop.h"

// The search-agent worker: runs the saved marketplace searches.
// A plain object without parent, moved onto its own thread by the main window.
class EbaySearchAgent : public WorkerLoop
{
    Q_OBJECT
public:
    // The argument is not made the parent: the worker lives on another thread.
    explicit EbaySearchAgent(QObject *mainWindow = nullptr);

    // Pause between two passes.
    static constexpr int kWaitSeconds = 60;

public slots:
    // Runs the passes until the shut-down, then reports its end.
    void doWork();
    // Ends the current wait; the argument is not used.
    void DoSearchNow(bool);
    // Marks a hit as read and lowers its folder counter.
    void doSetReaded(QString id, int fromFolder);

signals:
    void sendaddNewsItem(NewsItem data, QString fid);
    void sendNotification(QString what);
    void ChangeFolderCount(int folder, int changevalue, bool setcount);
    void SetSearchAgentBlockMode(int folder, int blocked);
    void finished();
};
