// The shop worker's stock actions on the shared ad action.
#include "shopimport/shopware.h"

#include "adactions/marketplaceclients.h"
#include "shopimport/stockaction.h"

void Shopware::setMarketplaceClients(std::unique_ptr<MarketplaceClients> clients)
{
    m_clients = std::move(clients);
}

bool Shopware::doAction(Dbfunc &db, int action, const QString &adId)
{
    if (!m_clients)
        m_clients = std::make_unique<MarketplaceClientFactory>();
    StockActionReports reports;
    // An ad counts as ended once a marketplace ended it, not when it was ended before.
    bool ended = false;
    reports.news = [this, &db, &ended](const QString &type, const QString &title, const QString &text,
                                       const QString &platform) {
        ended = ended || type == QLatin1String("end");
        addFullNews(&db, type, title, text, platform);
    };
    reports.count = [this](int folder, int change) { emit ChangeFolderCount(folder, change, false); };
    if (runStockAction(db, *m_clients, action, adId, reports)) {
        if (ended)
            ++m_endedAds;
        return true;
    }
    sendErrorAsEmit(tr("Die gesuchte Anzeige konnte nicht gefunden werden"), &db);
    return false;
}
