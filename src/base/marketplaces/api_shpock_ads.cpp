#include "marketplaces/api_shpock.h"

#include "common/listingpage.h"
#include "common/loggableurl.h"
#include "common/pageguard.h"
#include "common/outsidefield.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

namespace {
constexpr int kPageSize = 50;
// The total counts the sold items too. GraphQL's errors beside the list make the page a failed
// one, whatever list it carries.
const ListingShape kListing{{QStringLiteral("data"), QStringLiteral("watchList")}, QStringLiteral("items"),
                            {QStringLiteral("total")}, {},
                            [](const QJsonObject &answer) {
                                return ListingFailures::member(answer, {QStringLiteral("errors")});
                            }};

// Fills what a new item is read in with from its item page; an unreadable page leaves it alone.
void readItemPage(ListedAd &ad, const QString &page)
{
    const QJsonDocument document = QJsonDocument::fromJson(page.toUtf8());
    if (!document.isObject())
        return;
    const FieldRead<QJsonObject> item =
        OutsideField::object(OutsideField::at(document.object(), {QStringLiteral("data"), QStringLiteral("item")}));
    const FieldRead<QJsonObject> read = item.ok() ? OutsideField::object(item.value(), QStringLiteral("result"))
                                                  : FieldRead<QJsonObject>::absent();
    const QJsonObject result = read.ok() ? read.value() : QJsonObject();
    if (item.ok())
        (void)OutsideField::text(result, QStringLiteral("description")).assignTo(ad.description);
    const FieldRead<QJsonArray> media = OutsideField::array(result, QStringLiteral("media"));
    if (media.ok()) {
        ad.pictures.clear();
        for (const QJsonValue &value : media.value()) {
            const FieldRead<QJsonObject> picture = OutsideField::object(value);
            QString id;
            if (picture.ok())
                (void)OutsideField::id(picture.value(), QStringLiteral("id")).assignTo(id);
            ad.pictures << Api_Shpock::imageUrl() + QStringLiteral("/w-i-mgi/") + id;
        }
    }
    const FieldRead<QJsonArray> categories = OutsideField::array(result, QStringLiteral("category"));
    for (const QJsonValue &category : categories.ok() ? categories.value() : QJsonArray())
        (void)OutsideField::id(category).assignTo(ad.category);
    ad.watchers = OutsideField::whole(result, QStringLiteral("numLikes"));
    const FieldRead<qint64> start = OutsideField::whole(result, QStringLiteral("startDate"));
    ad.start = FieldRead<QDateTime>::read(start.ok() && start.value() != 0
                                              ? QDateTime::fromSecsSinceEpoch(start.value() / 1000)
                                              : QDateTime::currentDateTime());
}
} // namespace

QList<ListedAd> Api_Shpock::GetMyAds(const QList<QString> &knownIds)
{
    lastError.clear();
    // Incomplete until the listing says where it ends: a read that never began is no empty account.
    listCutShort = true;
    listCutText.clear();
    QList<ListedAd> ads;
    if (!loginIfNeeded())
        return ads;
    const QVariant watchList = QCoreApplication::instance()->property("shpock_WatchList");
    if (!watchList.isValid() || watchList.isNull()) {
        lastError = tr("Die Abfragedefinitionen für shpock sind nicht vorhanden");
        return ads;
    }

    qint64 offset = 0;
    qint64 total = 0;
    qint64 seen = 0; // items on the pages read, sold ones too
    PageGuard guard("Shpock");
    const auto noteCut = qScopeGuard([this, &guard] {
        listCutShort = !guard.complete();
        listCutText = listCutShort ? guard.cutShortText() : QString();
    });
    do {
        const QString body = fillTemplate(watchList.toString(), {{QStringLiteral("$OFFSET$"), QString::number(offset)},
                                                                 {QStringLiteral("$LIMIT$"), QString::number(kPageSize)}});
        const QString answer = callApi(graphQlUrl(), body);
        offset += kPageSize;
        const ListingRead read = answer.isEmpty() && !m_networkError.isEmpty()
            ? ListingRead::failed(m_networkError, m_refusal)
            : ListingRead::parse(answer.toUtf8(), kListing);
        if (!read.ok()) {
            lastError = tr("Die Antwort beim Artikel abrufen scheint fehlerhaft zu sein, Antwort: %1").arg(answer);
            guard.stopFailed(read.cause());
            return ads;
        }
        const ListingPage &list = read.page();
        // Without a stated total, an empty page is the listing's end.
        total = list.statedTotal() >= 0 ? list.statedTotal() : offset + 1;
        const QJsonArray &items = list.entries();
        if (!guard.admit(list)) {
            lastError = guard.cutShortText();
            return ads;
        }
        // Only items listed already, each time with another field: the walk would never end.
        if (!guard.bringsNew(items, QStringLiteral("id"))) {
            lastError = guard.cutShortText();
            return ads;
        }
        for (const QJsonValue &value : items) {
            const FieldRead<QJsonObject> entry = OutsideField::object(value);
            const QJsonObject item = entry.ok() ? entry.value() : QJsonObject();
            const FieldRead<QString> id = OutsideField::id(item, QStringLiteral("id"));
            // Without its number an item is neither read in nor matched (the guard counted it).
            if (!id.ok())
                continue;
            const FieldRead<bool> sold = OutsideField::flag(item, QStringLiteral("isSold"));
            if (sold.ok() && sold.value())
                continue;
            ListedAd ad;
            ad.id = id.value();
            ad.state = sold.ok() ? FieldRead<ListedState>::read(ListedState::Active)
                : sold.state() == FieldState::Absent ? FieldRead<ListedState>::absent()
                                                     : FieldRead<ListedState>::otherType();
            ad.title = OutsideField::text(item, QStringLiteral("title"));
            (void)OutsideField::text(item, QStringLiteral("description")).assignTo(ad.description);
            ad.currency = OutsideField::text(item, QStringLiteral("currency"));
            ad.priceCents = OutsideField::cents(item, QStringLiteral("price"));
            if (!knownIds.contains(ad.id)) {
                const QString page = callApi(
                    graphQlUrl(), fillTemplate(QCoreApplication::instance()->property("shpock_ItemPage").toString(),
                                               {{QStringLiteral("$ADID$"), JsonEncodeAString(ad.id)}}));
                readItemPage(ad, page);
            }
            ads << ad;
        }
        seen += items.size();
        // A page without items ends the walk; where the total promises more, it cuts it.
        if (!guard.more(items.size(), seen < list.statedTotal())) {
            if (guard.cutShort())
                lastError = guard.cutShortText();
            return ads;
        }
    } while (offset < total);
    guard.reachedEnd();
    return ads;
}

QString Api_Shpock::GetItem(const QString &itemId, bool *repaired)
{
    if (repaired)
        *repaired = false;
    const QVariant query = QCoreApplication::instance()->property("shpock_ItemPage");
    if (!query.isValid() || query.isNull())
        return QString();
    return callApi(graphQlUrl(),
                   fillTemplate(query.toString(), {{QStringLiteral("$ADID$"), JsonEncodeAString(itemId)}}), repaired);
}

QString Api_Shpock::GetActivity(const QString &groupId, const QString &itemId, bool *repaired)
{
    if (repaired)
        *repaired = false;
    const QVariant query = QCoreApplication::instance()->property("shpock_ActivityGroup");
    if (!query.isValid() || query.isNull())
        return QString();
    return callApi(graphQlUrl(),
                   fillTemplate(query.toString(), {{QStringLiteral("$itemid$"), JsonEncodeAString(itemId)},
                                                   {QStringLiteral("$groupid$"), JsonEncodeAString(groupId)}}),
                   repaired);
}

QString Api_Shpock::GetMyNotifications()
{
    if (!loginIfNeeded())
        return QString();
    const QVariant query = QCoreApplication::instance()->property("shpock_ProfileMessages");
    if (!query.isValid() || query.isNull())
        return QString();
    return callApi(graphQlUrl(), query.toString());
}

bool Api_Shpock::DeleteAd(const QString &adId)
{
    if (!loginIfNeeded())
        return false;
    const QString body =
        QStringLiteral("{\"operationName\":\"DelistItem\",\"variables\":{\"itemId\":\"") + JsonEncodeAString(adId)
        + QStringLiteral("\",\"reason\":\"Other\",\"message\":null},\"query\":\"mutation DelistItem($itemId: ID!, "
                         "$reason: DelistItemReason!, $message: String) {\\n  delistItem(itemId: $itemId, reason: "
                         "$reason, message: $message) {\\n    success\\n    __typename\\n  }\\n}\\n\"}");
    const QString answer = callApi(graphQlUrl(), body);
    QJsonObject object;
    if (!readAnswer(answer, object))
        return false;
    if (ListingFailures::member(object, {QStringLiteral("errors")})) {
        lastError = tr("Anzeige konnte auf shpock nicht beendet werden");
        qWarning() << "shpock delisting refused" << loggableExcerpt(answer);
        return false;
    }
    // Only a JSON true ends the item here: the item is ended for good on that word.
    const FieldRead<QJsonValue> success =
        OutsideField::at(object, {QStringLiteral("data"), QStringLiteral("delistItem"), QStringLiteral("success")});
    if (success.ok() && success.value().isBool() && OutsideField::flag(success).value())
        return true;
    lastError = tr("Unbekannter Fehler beim Beenden auf shpock");
    qWarning() << "shpock delisting without success" << loggableExcerpt(answer);
    return false;
}
