#include "ebay/ebay.h"

Ebay::Ebay(QObject *mainWindow)
    : WorkerLoop(QStringLiteral("Ebay"), kWaitSeconds)
{
    Q_UNUSED(mainWindow)
}

void Ebay::ExecuteAll()
{
    runPasses();
}

void Ebay::DoEbayNow()
{
    wakeUp();
}
