#pragma once

#include "storage/dbfunc.h"

#include <QString>

#include <functional>

class MarketplaceClients;

// Where a stock action reports: activity entries (the ad id as platform, or the
// marketplace's ad number when the account is gone) and folder counter changes.
struct StockActionReports
{
    std::function<void(const QString &type, const QString &title, const QString &text, const QString &platform)> news;
    std::function<void(int folder, int change)> count;
};

// Pauses (1), resumes (2) or ends (3) the ad on every marketplace where it is online and
// moves it to the action's folder once any placement changed. False only when no ad has
// that id; nothing is reported then. Once the program ends no call starts, and a call the
// end cancels is no failure. Shared by the shop worker and the eBay worker.
bool runStockAction(Dbfunc &db, MarketplaceClients &clients, int action, const QString &adId,
                    const StockActionReports &reports);
