#pragma once

#include "common/outsidefield.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// Where a marketplace's listing of the seller's own ads files one of them.
enum class ListedState { Active, Paused, Ended };

namespace ListedStates {
// The folder and the state text the local copy takes for it.
inline int folder(ListedState state)
{
    return state == ListedState::Active ? -9 : state == ListedState::Paused ? -7 : -8;
}
inline QString text(ListedState state)
{
    return state == ListedState::Active ? QStringLiteral("ACTIVE")
        : state == ListedState::Paused  ? QStringLiteral("PAUSED")
                                        : QStringLiteral("DELETED");
}
} // namespace ListedStates

// One ad of the seller's as willhaben's, Shpock's or Quoka's listing of own ads names it. A field
// the entry did not hold with its type was not read: the refresh leaves that field of the
// seller's copy as it is. An entry without a readable number is no ListedAd at all.
struct ListedAd
{
    QString id;
    FieldRead<ListedState> state = FieldRead<ListedState>::absent();
    FieldRead<QString> title = FieldRead<QString>::absent();
    FieldRead<qint64> priceCents = FieldRead<qint64>::absent();
    FieldRead<qint64> views = FieldRead<qint64>::absent();
    FieldRead<qint64> watchers = FieldRead<qint64>::absent();
    FieldRead<QDateTime> start = FieldRead<QDateTime>::absent();
    FieldRead<QDateTime> end = FieldRead<QDateTime>::absent();
    FieldRead<QString> editKey = FieldRead<QString>::absent(); // Quoka's key to change the ad
    FieldRead<QString> currency = FieldRead<QString>::absent(); // Shpock's
    // What a new ad is read in with; left empty where the marketplace gave none.
    QString category;
    QString description;
    QString postalCode;
    QString attributes;
    QStringList pictures;
    int priceType = 0;
    bool offer = true;
    bool commercial = false;
    bool canExtend = false;
};

// What a posting sends a marketplace of an ad's title and price, as the marketplace's listing may
// show them again: a posting held after its answer was lost is known by it. Each client's posting
// builds its title and price from this, so the two cannot part.
struct SentAd
{
    QString title; // the title as sent: its shortcuts filled in by the caller, cut as the marketplace takes it
    std::optional<qint64> priceCents; // nullopt: no amount is sent (a free ad, a price on request)
    bool wholeEuros = false; // the marketplace takes whole euros: it may show the amount cut or rounded
};
