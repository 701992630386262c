#include "shopimport/shopware.h"

Shopware::Shopware(QObject *mainWindow)
    : WorkerLoop(QStringLiteral("Shopware"), kWaitSeconds)
{
    Q_UNUSED(mainWindow)
}

void Shopware::ExecuteAll()
{
    runPasses();
}

void Shopware::DoShopwareNow()
{
    wakeUp();
}
