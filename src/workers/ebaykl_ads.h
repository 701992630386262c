#pragma once

#include "storage/newsitem.h"
#include "workers/workerloop.h"

// The ad refresh worker: reads the user's ads, pictures and counters back from the marketplaces.
// A plain object without parent, moved onto its own thread by the main window.
class EbayKl_Ads : public WorkerLoop
{
    Q_OBJECT
public:
    // The argument is not made the parent: the worker lives on another thread.
    explicit EbayKl_Ads(QObject *mainWindow = nullptr);

    // Pause between two passes.
    static constexpr int kWaitSeconds = 300;

public slots:
    // Runs the passes until the shut-down, then reports its end.
    void doWork();
    // Ends the current wait; the argument is not used.
    void DoAdsNow(bool);

signals:
    void sendaddNewsItem(NewsItem data);
    void sendNotification(QString what);
    void SendAccountStatus(int account, int stat, QString message);
    void getStatus(QString text, int totalStat, int detailStat);
    void syncComplete(int active, int pause, int deleted, int outgoing);
    void syncStatus(bool state);
    void finished();
};
