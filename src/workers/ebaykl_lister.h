#pragma once

#include "storage/newsitem.h"
#include "workers/workerloop.h"

// The listing worker: posts and updates the outbox ads of this workstation.
// A plain object without parent, moved onto its own thread by the main window.
class EbayKl_Lister : public WorkerLoop
{
    Q_OBJECT
public:
    // The argument is not made the parent: the worker lives on another thread.
    explicit EbayKl_Lister(QObject *mainWindow = nullptr);

    // Pause between two passes.
    static constexpr int kWaitSeconds = 60;

public slots:
    // Runs the passes until the shut-down, then reports its end.
    void doWork();
    // Ends the current wait; the argument is not used.
    void DoListNow(bool);

signals:
    void sendaddNewsItem(NewsItem data);
    void SendError(QString errorMessage);
    void ChangeFolderCount(int folder, int changevalue, bool setcount);
    void finished();
};
