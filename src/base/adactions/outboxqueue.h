#pragma once

#include "adactions/adactioncontext.h"

#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QMap>
#include <QStringList>

#include <optional>

// Hands ads over to the listing worker: moves them into the outbox (-2) under this
// workstation's name, as new listings, as updates of running ads, or once more.
class OutboxQueue
{
    Q_DECLARE_TR_FUNCTIONS(OutboxQueue)

public:
    explicit OutboxQueue(const AdActionContext &context);

    enum class Branch { None, NewListing, Update, Again };
    // What the action does with the ads of the shown folder and its kind.
    static Branch branchFor(int folder, int folderKind);

    // The status texts the list painters recognise by their "WILLSEND" start.
    static QString newListingStatus();
    static QString updateStatus();

    // The is_edit of an outbox ad whose posting left and got no answer: held like a failed
    // one, and let go only by the seller queueing it again, since it may be online already.
    static constexpr int kResultUnknown = 2;

    // Queues the ads as the shown folder asks; returns how many were queued.
    int queue(const QStringList &adIds, int folder, int folderKind);

    // Those of the ads that are held after their posting's answer was lost (kResultUnknown):
    // sent again, they may stand online twice. Nothing when the outbox could not be read.
    std::optional<QStringList> heldUnknown(const QStringList &adIds) const;

    // Posts an ad anew on one marketplace where it vanished: its posting there is cleared
    // and the ad waits in the outbox. False when nothing was queued.
    bool repost(const QString &marketplaceId, const QString &platform);

private:
    struct Tally
    {
        int withoutMarketplace = 0;
        int withoutStock = 0;
        int failed = 0;
    };
    int queueNew(const QStringList &adIds, int folder, int folderKind);
    int queueUpdates(const QStringList &adIds);
    int queueAgain(const QStringList &adIds);
    bool withoutStock(const DbRow &ad, const DbRows &interfaces) const;
    DbRead<bool> withoutMarketplace(const DbRow &ad);
    // Applies the counter changes and takes the queued ads' rows out, after the database took them.
    void moved(const QStringList &ids, const QMap<int, int> &counts);
    void reportFailures(int failed);

    AdActionContext m_context;
    Dbfunc *m_db = nullptr;
};
