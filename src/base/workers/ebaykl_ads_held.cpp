// A posting whose answer was lost waits held in the outbox, as it may be online already. When a
// refresh finds the marketplace listing an ad that only such a posting can be, the two are
// linked instead of the ad being read in a second time.
#include "workers/ebaykl_ads.h"
#include "workers/ebaykl_ads_text.h"

#include "adactions/outboxqueue.h"
#include "common/statics.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"

#include <QDebug>

#include <cmath>

using namespace AdsText;
using Marketplace = ListedPosting::Marketplace;

namespace {

// The held ads of the account that are chosen for the marketplace and still lack its number.
// Bound: the held state, the platform type (willhaben and Shpock only), the account.
QString heldQuery(Marketplace market)
{
    const QString held = QStringLiteral("i.folder=-2 AND i.is_edit=? AND ");
    switch (market) {
    case Marketplace::Willhaben:
    case Marketplace::Shpock:
        return QStringLiteral("SELECT i.*, ip.ip_id FROM items i, ip_items_platforms ip WHERE ip.ip_parentid=i.id AND ")
            + held
            + QStringLiteral("ip.ip_platformtype=? AND ip.ip_account=? AND ip.ip_active=1 AND (ip.ip_itemid IS NULL OR "
                             "ip.ip_itemid='') ORDER BY i.id");
    case Marketplace::MarktDe:
        return QStringLiteral("SELECT i.* FROM items i WHERE ") + held
            + QStringLiteral("i.account_marktde=? AND i.marktde_active=1 AND (i.marktdeid IS NULL OR i.marktdeid='') "
                             "ORDER BY i.id");
    case Marketplace::Quoka:
        return QStringLiteral("SELECT i.* FROM items i WHERE ") + held
            + QStringLiteral("i.account_quoka=? AND i.quoka_active=1 AND (i.quokaid IS NULL OR i.quokaid='') "
                             "ORDER BY i.id");
    case Marketplace::EbayKleinanzeigen:
        return QStringLiteral("SELECT i.* FROM items i WHERE ") + held
            + QStringLiteral("i.account=? AND i.ebay_active=1 AND (i.itemid IS NULL OR i.itemid='') ORDER BY i.id");
    }
    return QString();
}

qint64 inCents(double price)
{
    return qint64(std::llround(price * 100.0));
}

bool sameTitle(const QString &held, const QString &listed)
{
    return QString::compare(held.simplified(), listed.simplified(), Qt::CaseInsensitive) == 0;
}

} // namespace

EbayKl_Ads::Held EbayKl_Ads::linkHeldPosting(Dbfunc *db, Marketplace market, const QVariant &accountId,
                                             const QString &number, const QString &title, double price)
{
    QVariantList values{OutboxQueue::kResultUnknown};
    if (market == Marketplace::Willhaben || market == Marketplace::Shpock)
        values << (market == Marketplace::Willhaben ? PlatformId::willhaben() : PlatformId::shpock());
    values << accountId;
    const DbRead<DbRows> held = db->select(heldQuery(market), values);
    if (!held.ok()) {
        qWarning().noquote() << "Refresh: the held postings could not be read, ad" << number
                             << "waits:" << held.error();
        return Held::Unsure;
    }
    for (const DbRow &ad : held.value()) {
        if (inCents(ad.value(QStringLiteral("price")).toDouble()) != inCents(price))
            continue;
        // The marketplace was sent the title with its short cuts filled in.
        QString sent = text(ad, "title");
        QString unread;
        if (sent.contains(QLatin1Char('$')) && !Statics::ReplaceShortCuts(ad, sent, db, &unread)) {
            qWarning().noquote() << "Refresh: the text shortcuts could not be read, ad" << number << "waits:" << unread;
            return Held::Unsure;
        }
        if (!sameTitle(text(ad, "title"), title) && !sameTitle(sent, title))
            continue;

        const QVariant id = ad.value(QStringLiteral("id"));
        const QString shown = ListedPosting::name(market);
        const bool started = db->beginWork();
        // Back to the listing worker, unless the seller queued it again meanwhile: then it is theirs.
        int released = 0;
        bool ok = db->executeSQL(QStringLiteral("UPDATE items SET is_edit=0, lasterror=? WHERE id=? AND folder=-2 AND "
                                                "is_edit=?"),
                                 {OutboxQueue::newListingStatus(), id, OutboxQueue::kResultUnknown}, &released);
        if (ok && released == 0) {
            db->rollbackWork(started);
            return Held::None;
        }
        const QVariant platformRow = ad.value(QStringLiteral("ip_id"));
        for (const auto &statement : ListedPosting::statements(market, id, platformRow, number))
            ok = ok && db->executeSQL(statement.first, statement.second);
        ok = ok
            && Statics::addWorkEntry(db, id.toString(), ui("wurde auf %1 inseriert (Anzeigennummer: %2)").arg(shown, number));
        const int newsId = ok ? addNews(db, QStringLiteral("newad"), text(ad, "title"),
                                        ui("Die Anzeige ist auf %1 online: das Inserieren war angekommen, obwohl seine "
                                           "Antwort ausblieb. Sie wird dort nicht noch einmal eingestellt.")
                                            .arg(shown),
                                        id.toString(), false)
                              : 0;
        if (!written(db, db->endWork(started, ok && newsId > 0))) {
            qWarning().noquote() << "Refresh: held ad" << id.toString() << "could not be linked to" << number << ":"
                                 << db->lastError;
            return Held::Unsure;
        }
        qInfo().noquote() << "Refresh: held ad" << id.toString() << "is" << shown << "ad" << number;
        sendNews(db, newsId);
        return Held::Linked;
    }
    return Held::None;
}
