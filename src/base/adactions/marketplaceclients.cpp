#include "adactions/marketplaceclients.h"

#include "common/statics.h"
#include "marketplaces/api_ebay_kleinanzeigen.h"
#include "marketplaces/api_marktde.h"
#include "marketplaces/api_quoka.h"
#include "marketplaces/api_shpock.h"
#include "marketplaces/api_willhaben.h"
#include "storage/platformid.h"

Marketplace MarketplaceClients::marketplaceOf(const QString &platform)
{
    if (platform == PlatformId::ebayKleinanzeigen())
        return Marketplace::EbayKleinanzeigen;
    const QString lower = platform.toLower();
    if (lower == PlatformId::marktDe())
        return Marketplace::MarktDe;
    if (lower == PlatformId::quoka().toLower())
        return Marketplace::Quoka;
    if (lower == PlatformId::shpock())
        return Marketplace::Shpock;
    if (lower == PlatformId::willhaben())
        return Marketplace::Willhaben;
    return Marketplace::None;
}

std::unique_ptr<IApi> MarketplaceClientFactory::create(Marketplace marketplace, const DbRow &account, Dbfunc *db)
{
    const auto text = [&account](const char *column) { return account.value(QLatin1String(column)).toString(); };
    const QString user = text("username");
    const QString password = text("password");
    switch (marketplace) {
    case Marketplace::EbayKleinanzeigen:
        return std::make_unique<Api_Ebay_Kleinanzeigen>(user, password, Statics::GetTokenFromString(text("token")),
                                                        db);
    case Marketplace::MarktDe:
        return std::make_unique<Api_MarktDe>(user, password, db);
    case Marketplace::Quoka:
        return std::make_unique<Api_Quoka>(user, password, text("token"), db);
    case Marketplace::Shpock:
        return std::make_unique<Api_Shpock>(user, password, text("iscompany").toInt(), db, nullptr);
    case Marketplace::Willhaben:
        return std::make_unique<Api_Willhaben>(user, password, text("extradata"), text("token"), db);
    case Marketplace::None:
        break;
    }
    return nullptr;
}
