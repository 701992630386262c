#pragma once

#include "storage/newsitem.h"
#include "workers/workerloop.h"

// The shop worker: runs the active shop interfaces one after the other.
// A plain object without parent, moved onto its own thread by the main window.
class Shopware : public WorkerLoop
{
    Q_OBJECT
public:
    // The argument is not made the parent: the worker lives on another thread.
    explicit Shopware(QObject *mainWindow = nullptr);

    // Pause between two passes.
    static constexpr int kWaitSeconds = 300;

public slots:
    // Runs the passes until the shut-down.
    void ExecuteAll();
    // Ends the current wait.
    void DoShopwareNow();

signals:
    void sendaddNewsItem(NewsItem data);
    void getStatus(QString text, int totalStat, int detailStat);
    void ChangeFolderCount(int folder, int changevalue, bool setcount);
    void CheckAndAddInterfaceFolder();
    void CheckAndAddInterfaceApi(int id, QString externalId, QString name, QString type);
    void CheckAndAddInterfaceFolderItem(int id, QString externalId, QString parentExternalId, QString name);
    void removeFolderWithExternalId(QString extid);
    void setIsInSyncState(bool running);
};
