#pragma once

#include "storage/dbfunc.h"

#include <QString>

#include <memory>

class IApi;

// The marketplaces whose clients the ad actions build.
enum class Marketplace { None, EbayKleinanzeigen, MarktDe, Quoka, Shpock, Willhaben };

// Builds the client of one posting from its account row. The actions go through this
// seam so that tests can hand in clients of their own.
class MarketplaceClients
{
public:
    virtual ~MarketplaceClients() = default;

    // The marketplace of an account's platform identifier, as the accounts table stores it.
    // eBay Kleinanzeigen is recognised only in its exact spelling, the others in any letter case.
    static Marketplace marketplaceOf(const QString &platform);

    // A client for one call; null when the marketplace has none. The client borrows db.
    virtual std::unique_ptr<IApi> create(Marketplace marketplace, const DbRow &account, Dbfunc *db) = 0;
};

// The program's own clients.
class MarketplaceClientFactory : public MarketplaceClients
{
public:
    std::unique_ptr<IApi> create(Marketplace marketplace, const DbRow &account, Dbfunc *db) override;
};
