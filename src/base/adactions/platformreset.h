#pragma once

#include "adactions/adactioncontext.h"
#include "storage/dbread.h"

#include <QCoreApplication>
#include <QStringList>

// Cuts the link of ads to their listing on one marketplace, so that they can be posted
// there anew; the other marketplaces keep theirs. One unit of work.
class PlatformReset
{
    Q_DECLARE_TR_FUNCTIONS(PlatformReset)

public:
    enum class Target { EbayKl, MarktDe, Quoka, Shpock, Willhaben };

    explicit PlatformReset(const AdActionContext &context);

    // True when one of the ads still runs there (its state holds ACTIVE, PAUSE or PENDING);
    // unread when a state could not be read: the caller resets nothing then and says why.
    DbRead<bool> anyStillListed(const QStringList &ids, Target target) const;
    // `relist` switches the marketplace on again for a new listing.
    bool reset(const QStringList &ids, Target target, bool relist);

private:
    AdActionContext m_context;
    Dbfunc *m_db;
};
