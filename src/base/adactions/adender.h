#pragma once

#include "adactions/postingaction.h"
#include "adactions/salerecord.h"

#include <QList>
#include <QStringList>

// Ends the selected ads on the marketplaces the user chose and records a sale. An ad
// that was ended everywhere it ran is filed under "Beendet", or with a sale price in the
// sold stage; it carries the sale itself. Any other sold ad stays as it is and a copy
// in the sold stage carries the sale, so its own data are kept.
class AdEnder : public PostingAction
{
    Q_DECLARE_TR_FUNCTIONS(AdEnder)

public:
    using PostingAction::PostingAction;

    // Where the selected ads run, for the end dialog.
    struct Survey
    {
        bool ebay = false;
        bool marktDe = false;
        bool quoka = false;
        bool shpock = false;
        bool willhaben = false;
        // Their ad numbers, to find the buyers' conversations.
        QStringList adNumbers;
        // Set when an ad could not be read (the database's text): the marketplaces above
        // are then not all there are.
        QString unread;
    };
    // The answers of the end dialog.
    struct Choices
    {
        bool ebay = false;
        bool marktDe = false;
        bool quoka = false;
        bool shpock = false;
        bool willhaben = false;
        bool sale = false;
        SaleRecord record;
        // -24 when the buyer collects the goods, else -6.
        int soldFolder = -6;
    };

    // True when an ad has booked special options, which ending loses.
    static bool hasSpecialOptions(const QList<SelectedAd> &ads);
    Survey survey(const QList<SelectedAd> &ads);
    // Returns the number of ads filed as ended.
    int run(const QList<SelectedAd> &ads, const Choices &choices);

private:
    struct Outcome
    {
        bool ended = false;
        bool passedOver = false;
        bool failed = false;
        bool fullyEnded() const { return ended && !passedOver && !failed; }
    };
    Outcome endPostings(const SelectedAd &ad, const AdPostings &postings, const Choices &choices);
    bool fileAsEnded(const SelectedAd &ad, const AdPostings &postings, const Choices &choices);
    bool recordOnCopy(const SelectedAd &ad, const Choices &choices);
};
