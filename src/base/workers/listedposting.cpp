#include "workers/listedposting.h"

#include "common/marketplacehosts.h"
#include "workers/ebaykl_lister_text.h"

using ListerText::stamp;

ListedPosting::Statements ListedPosting::statements(Marketplace market, const QVariant &adId,
                                                    const QVariant &platformRow, const QString &number,
                                                    const QString &password)
{
    const QString now = stamp();
    switch (market) {
    case Marketplace::Willhaben:
    case Marketplace::Shpock: {
        const QString end = stamp(30);
        return {qMakePair(QStringLiteral("UPDATE ip_items_platforms SET ip_state='ACTIVE_3',ip_do_update=0,"
                                         "ip_enddate=?,ip_starttime=?,ip_itemid = ? WHERE ip_id=?"),
                          QVariantList{end, now, number, platformRow}),
                qMakePair(QStringLiteral("UPDATE items SET starttime=?,enddate=? WHERE id=?"),
                          QVariantList{now, end, adId})};
    }
    case Marketplace::MarktDe:
        return {qMakePair(QStringLiteral("UPDATE items SET marktdestate='ACTIVE',do_update_marktde=0,enddate=?,"
                                         "starttime=?,marktdeid = ? WHERE id=?"),
                          QVariantList{stamp(42), now, number, adId})};
    case Marketplace::Quoka:
        return {qMakePair(QStringLiteral("UPDATE items SET quokastate='ACTIVE',do_update_quoka=0,enddate=?,"
                                         "starttime=?,quokaid = ?, quokaidmod = ? WHERE id=?"),
                          QVariantList{stamp(45), now, number,
                                       password.isNull() ? QStringLiteral("") : password, adId})};
    case Marketplace::EbayKleinanzeigen:
        return {qMakePair(QStringLiteral("UPDATE items SET do_update_ebay=0, seourl=?, enddate=?,starttime=?, "
                                         "itemid = ?, state='ACTIVE' WHERE id=?"),
                          QVariantList{QLatin1String(MarketplaceHosts::EbayKlHome)
                                           + QStringLiteral("/s-anzeige/x/") + number,
                                       stamp(30), now, number, adId})};
    }
    return {};
}

QString ListedPosting::name(Marketplace market)
{
    switch (market) {
    case Marketplace::Willhaben:
        return QStringLiteral("willhaben");
    case Marketplace::Shpock:
        return QStringLiteral("shpock");
    case Marketplace::MarktDe:
        return QStringLiteral("MarktDe");
    case Marketplace::Quoka:
        return QStringLiteral("Quoka");
    case Marketplace::EbayKleinanzeigen:
        return QStringLiteral("eBay Kleinanzeigen");
    }
    return QString();
}
