#pragma once

#include "adactions/adactioncontext.h"
#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QStringList>

// What follows a saved edit of ads: running ads with changes for a marketplace go into
// the outbox, ads in the outbox are queued once more (but one held after its posting's answer
// was lost), all others only get their rows refreshed. Ads without a row in the list get the same database changes and counters.
class EditedAds
{
    Q_DECLARE_TR_FUNCTIONS(EditedAds)

public:
    explicit EditedAds(const AdActionContext &context);

    // `counterFolder` is the folder whose counter the list shows for the current folder.
    // Returns how many ads were moved or queued again.
    int settle(const QStringList &ids, int folder, int counterFolder);

    // True when any posting of the ad waits to send changes.
    static bool hasPendingChanges(const DbRows &rows);

private:
    AdActionContext m_context;
    Dbfunc *m_db;
};
