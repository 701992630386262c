#include "workers/ebaykl_lister.h"

EbayKl_Lister::EbayKl_Lister(QObject *mainWindow)
    : WorkerLoop(QStringLiteral("EbayKl_Lister"), kWaitSeconds)
{
    Q_UNUSED(mainWindow)
}

void EbayKl_Lister::doWork()
{
    runPasses();
    emit finished();
}

void EbayKl_Lister::DoListNow(bool)
{
    wakeUp();
}
