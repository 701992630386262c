// The shop worker's stock actions on the shared ad action.
#include "shopimport/shopware.h"

#include "adactions/marketplaceclients.h"
#include "shopimport/stockaction.h"

#include <QDebug>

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
    const StockActionResult result = runStockAction(db, *m_clients, action, adId, reports);
    if (result.ran()) {
        if (ended)
            ++m_endedAds;
        return true;
    }
    if (result.kind == StockActionResult::Kind::Unread) {
        // Not "not found": the ad keeps its postings and its folder, and the next pass asks again.
        qWarning().noquote() << "Stock action" << action << "of ad" << adId << "not run, the ad could not be read:"
                             << result.error;
        sendErrorAsEmit(tr("Die Bestandsaktion der Anzeige %1 wurde nicht ausgeführt: die Anzeige konnte nicht gelesen "
                           "werden (%2). Der nächste Abgleich versucht es erneut.")
                            .arg(adId, Dbfunc::failureCause(result.error)),
                        &db);
        return false;
    }
    sendErrorAsEmit(tr("Die gesuchte Anzeige konnte nicht gefunden werden"), &db);
    return false;
}
