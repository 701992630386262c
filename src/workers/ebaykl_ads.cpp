#include "workers/ebaykl_ads.h"

EbayKl_Ads::EbayKl_Ads(QObject *mainWindow)
    : WorkerLoop(QStringLiteral("EbayKl_Ads"), kWaitSeconds)
{
    Q_UNUSED(mainWindow)
}

void EbayKl_Ads::doWork()
{
    runPasses();
    emit finished();
}

void EbayKl_Ads::DoAdsNow(bool)
{
    wakeUp();
}
