#pragma once

#include <QString>

// MarktDe's price rule per category: some categories (jobs, services, contacts)
// take no price. Needs no client and no request, so the ad editor can ask it
// while it opens.
class PriceCheck
{
public:
    PriceCheck() = delete;

    // False for the MarktDe categories that carry no price, true for every other id (the empty one too).
    static bool isPriceOK(const QString &categoryId);
};
