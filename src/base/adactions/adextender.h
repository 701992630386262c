#pragma once

#include "adactions/postingaction.h"

#include <QList>

// Extends the run time of the selected ads on eBay Kleinanzeigen, MarktDe and Quoka
// where a posting ends within the next days.
class AdExtender : public PostingAction
{
    Q_DECLARE_TR_FUNCTIONS(AdExtender)

public:
    using PostingAction::PostingAction;

    // A posting ending within this many days (or already past its end) is extended.
    static constexpr int kDueDays = 8;

    // Returns the number of postings extended.
    int run(const QList<SelectedAd> &ads);
};
