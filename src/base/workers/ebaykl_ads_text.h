#pragma once

#include "workers/ebaykl_ads.h"
#include "workers/ebaykl_lister_text.h"

#include <QString>

// Small helpers that the ad refresh worker's files share, beside the listing worker's.
namespace AdsText {
using ListerText::text;
using ListerText::ui;

// Text columns are NOT NULL: a null text is bound as an empty one.
inline QString filled(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

// The worker's clock in the stored time format.
inline QString stampNow()
{
    return EbayKl_Ads::currentTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
} // namespace AdsText
