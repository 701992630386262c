// A posting whose answer was lost waits held in the outbox, as it may be online already. When a
// refresh finds the marketplace listing an ad that only such a posting can be, the two are
// linked instead of the ad being read in a second time.
#include "workers/ebaykl_ads.h"
#include "workers/ebaykl_ads_text.h"

#include "adactions/outboxqueue.h"
#include "common/statics.h"
#include "marketplaces/api_ebay_kleinanzeigen.h"
#include "marketplaces/api_quoka.h"
#include "marketplaces/api_shpock.h"
#include "marketplaces/api_willhaben.h"
#include "marketplaces/formserviceclient.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"

#include <QDebug>

#include <optional>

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
        return QStringLiteral("SELECT i.*, ip.ip_id, ip.ip_title FROM items i, ip_items_platforms ip WHERE "
                              "ip.ip_parentid=i.id AND ")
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

bool sameTitle(const QString &sent, const QString &listed)
{
    return QString::compare(sent.simplified(), listed.simplified(), Qt::CaseInsensitive) == 0;
}

// What the posting of the held ad sent the marketplace, its title's shortcuts filled in as given.
SentAd sentAd(Marketplace market, const QMap<QString, QVariant> &ad, const QString &title)
{
    switch (market) {
    case Marketplace::EbayKleinanzeigen:
        return Api_Ebay_Kleinanzeigen::sentAd(ad, title);
    case Marketplace::MarktDe:
        return FormServiceClient::sentAd(ad, title, false);
    case Marketplace::Quoka: {
        QMap<QString, QVariant> row = ad;
        row.insert(QStringLiteral("title"), title);
        return Api_Quoka::sentAd(row);
    }
    case Marketplace::Willhaben: {
        QMap<QString, QVariant> row = ad;
        row.insert(QStringLiteral("title"), title);
        return Api_Willhaben::sentAd(row);
    }
    case Marketplace::Shpock: {
        QMap<QString, QVariant> row = ad;
        row.insert(QStringLiteral("title"), title);
        return Api_Shpock::sentAd(row);
    }
    }
    return SentAd();
}

// Whether the listed ad is what was sent: yes, no, or nullopt where the listed field could not be
// read to tell.
std::optional<bool> sameTitleAsSent(const QStringList &sent, const FieldRead<QString> &listed)
{
    if (!listed.ok())
        return std::nullopt;
    for (const QString &title : sent) {
        if (sameTitle(title, listed.value()))
            return true;
    }
    return false;
}

std::optional<bool> samePriceAsSent(const SentAd &sent, const FieldRead<qint64> &listed)
{
    // Where no amount went out, the listing's price tells nothing of the posting.
    if (!sent.priceCents)
        return true;
    if (!listed.ok())
        return std::nullopt;
    const qint64 apart = qAbs(listed.value() - *sent.priceCents);
    // A marketplace of whole euros shows 12.50 as 12, 13 or 12.5.
    return sent.wholeEuros ? apart < 100 : apart == 0;
}
} // namespace

EbayKl_Ads::Held EbayKl_Ads::linkHeldPosting(Dbfunc *db, Marketplace market, const QVariant &accountId,
                                             const QString &number, const FieldRead<QString> &title,
                                             const FieldRead<qint64> &priceCents)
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
    bool undecided = false;
    for (const DbRow &ad : held.value()) {
        // The marketplace was sent the title with its short cuts filled in, cut to its length.
        QString filled = text(ad, "title");
        QString unread;
        if (filled.contains(QLatin1Char('$')) && !Statics::ReplaceShortCuts(ad, filled, db, &unread)) {
            qWarning().noquote() << "Refresh: the text shortcuts could not be read, ad" << number << "waits:" << unread;
            return Held::Unsure;
        }
        const SentAd sent = sentAd(market, ad, filled);
        const std::optional<bool> titleMatches =
            sameTitleAsSent({sent.title, sentAd(market, ad, text(ad, "title")).title}, title);
        const std::optional<bool> priceMatches = samePriceAsSent(sent, priceCents);
        if (titleMatches == false || priceMatches == false)
            continue;
        // A listed field that could not be read cannot tell the held ad from another one.
        if (!titleMatches || !priceMatches) {
            undecided = true;
            continue;
        }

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
    if (undecided)
        qInfo().noquote() << "Refresh: ad" << number << "may be a held posting, its title or price unread: it waits";
    return undecided ? Held::Unsure : Held::None;
}
