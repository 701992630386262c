#pragma once

#include "storage/newsitem.h"
#include "workers/workerloop.h"

// The eBay worker: turns the user's eBay listings into ads and keeps sold quantities.
// A plain object without parent, moved onto its own thread by the main window.
class Ebay : public WorkerLoop
{
    Q_OBJECT
public:
    // The argument is not made the parent: the worker lives on another thread.
    explicit Ebay(QObject *mainWindow = nullptr);

    // Pause between two passes.
    static constexpr int kWaitSeconds = 300;

public slots:
    // Runs the passes until the shut-down.
    void ExecuteAll();
    // Ends the current wait.
    void DoEbayNow();

signals:
    void sendaddNewsItem(NewsItem data);
    void getStatus(QString text, int totalStat, int detailStat);
    void ChangeFolderCount(int folder, int changevalue, bool setcount);
    void CheckAndAddInterfaceFolder();
    void CheckAndAddInterfaceApi(int id, QString externalId, QString name, QString type);
    void CheckAndAddInterfaceFolderItem(int id, QString externalId, QString parentExternalId, QString name);
};
