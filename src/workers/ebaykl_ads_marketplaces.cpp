// The refresh steps of the marketplaces besides eBay Kleinanzeigen.
#include "workers/ebaykl_ads.h"

#include "storage/dbfunc.h"

void EbayKl_Ads::RefreshAdsWillhaben(Dbfunc *_db)
{
    Q_UNUSED(_db)
}

void EbayKl_Ads::RefreshAdsShpock(Dbfunc *_db)
{
    Q_UNUSED(_db)
}
