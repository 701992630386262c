#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

// What a new listing on one marketplace leaves on its ad: the marketplace's number, its state and
// dates. The listing worker writes it from the marketplace's answer; the refresh writes the same
// on an ad held after its answer was lost, once the marketplace lists the ad.
class ListedPosting
{
public:
    enum class Marketplace { Willhaben, Shpock, MarktDe, Quoka, EbayKleinanzeigen };
    using Statements = QList<QPair<QString, QVariantList>>;

    // `platformRow` is the ip_id of the ad's willhaben or Shpock row; `password` Quoka's key to
    // edit the ad.
    static Statements statements(Marketplace market, const QVariant &adId, const QVariant &platformRow,
                                 const QString &number, const QString &password = QString());
    // The marketplace's name in the seller's texts.
    static QString name(Marketplace market);
};
