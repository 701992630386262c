#pragma once

#include "marketplaces/api_marktde.h"

// Older name of MarktDe's price rule; Api_MarktDe::isPriceOK is the one rule.
class PriceCheck
{
public:
    PriceCheck() = delete;

    // True exactly for the MarktDe categories that take a price.
    static bool isPriceOK(const QString &categoryId) { return Api_MarktDe::isPriceOK(categoryId); }
};
