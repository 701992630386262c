#include "searchagent/ebaysearchagent.h"

#include "storage/dbfunc.h"

EbaySearchAgent::EbaySearchAgent(QObject *mainWindow)
    : WorkerLoop(QStringLiteral("EbaySearchAgent"), kWaitSeconds)
{
    Q_UNUSED(mainWindow)
}

void EbaySearchAgent::doWork()
{
    runPasses();
    emit finished();
}

void EbaySearchAgent::DoSearchNow(bool)
{
    wakeUp();
}

void EbaySearchAgent::doSetReaded(QString id, int fromFolder)
{
    // Arrives while the worker waits, so its connection is open.
    if (!db())
        return;
    const int changed = db()->selectCount(QStringLiteral("SELECT id FROM items WHERE id = ? AND messageunread <> 0"),
                                          {Dbfunc::idValue(id)});
    if (changed == 0)
        return;
    if (db()->executeSQL(QStringLiteral("UPDATE items SET messageunread = 0 WHERE id = ?"), {Dbfunc::idValue(id)}))
        emit ChangeFolderCount(fromFolder, -1, false);
}
