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

// What a stock action came to: run (on whatever postings the ad has), no ad with that id, or
// the ad could not be read (`error`): then nothing was called and nothing changed, and the
// pass that asks for the action again runs it.
struct StockActionResult
{
    enum class Kind { Ran, NoSuchAd, Unread };
    Kind kind = Kind::Ran;
    QString error;

    bool ran() const { return kind == Kind::Ran; }
};

// Pauses (1), resumes (2) or ends (3) the ad on every marketplace where it is online and
// moves it to the action's folder once any placement changed. Nothing is reported for an ad
// that is not there or could not be read: the caller says it. Once the program ends no call
// starts, and a call the end cancels is no failure. Shared by the shop worker and the eBay worker.
[[nodiscard]] StockActionResult runStockAction(Dbfunc &db, MarketplaceClients &clients, int action,
                                               const QString &adId, const StockActionReports &reports);
