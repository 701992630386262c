#include "marketplaces/api_shpock.h"

#include "common/listingpage.h"
#include "common/loggableurl.h"
#include "common/numberrange.h"
#include "common/pageguard.h"
#include "storage/aditem.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

namespace {
constexpr int kPageSize = 50;
// The total counts the sold items too.
const ListingShape kListing{{QStringLiteral("data"), QStringLiteral("watchList")}, QStringLiteral("items"),
                            {QStringLiteral("total")}, {}};

// A whole JSON number as int; anything else (a fraction, a text, nothing) is 0.
int wholeNumber(const QJsonValue &value)
{
    int number = 0;
    return value.isDouble() && wholeNumberOf(value.toDouble(), number) ? number : 0;
}

QJsonObject member(const QJsonObject &object, const char *name)
{
    return object.value(QLatin1String(name)).toObject();
}

// Fills a record from the item page of an item not yet stored; an unreadable page leaves it alone.
void readItemPage(AdItem *ad, const QString &page)
{
    const QJsonDocument document = QJsonDocument::fromJson(page.toUtf8());
    if (!document.isObject())
        return;
    const QJsonObject data = member(document.object(), "data");
    const QJsonObject result = member(member(data, "item"), "result");
    if (data.contains(QLatin1String("item")))
        ad->desc = result.value(QStringLiteral("description")).toString();
    if (result.contains(QLatin1String("media"))) {
        ad->images.clear();
        for (const QJsonValue &media : result.value(QStringLiteral("media")).toArray())
            ad->images << Api_Shpock::imageUrl() + QStringLiteral("/w-i-mgi/")
                              + media.toObject().value(QStringLiteral("id")).toVariant().toString();
    }
    for (const QJsonValue &category : result.value(QStringLiteral("category")).toArray())
        ad->catid = category.toVariant().toString();
    ad->watchcount = wholeNumber(result.value(QStringLiteral("numLikes")));
    const qint64 start = truncatedOr(result.value(QStringLiteral("startDate")).toDouble(), 0);
    ad->starttime = start != 0 ? QDateTime::fromSecsSinceEpoch(start / 1000) : QDateTime::currentDateTime();
}
} // namespace

QList<AdItem *> Api_Shpock::GetMyAds(const QList<QString> &knownIds)
{
    lastError.clear();
    // Incomplete until the listing says where it ends: a read that never began is no empty account.
    listCutShort = true;
    listCutText.clear();
    QList<AdItem *> ads;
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
            const QJsonObject item = value.toObject();
            if (item.value(QStringLiteral("isSold")).toBool())
                continue;
            auto *ad = new AdItem;
            ad->id = item.value(QStringLiteral("id")).toVariant().toString();
            ad->title = item.value(QStringLiteral("title")).toString();
            ad->desc = item.value(QStringLiteral("description")).toString();
            ad->currency = item.value(QStringLiteral("currency")).toString();
            ad->price = wholeNumber(item.value(QStringLiteral("price")));
            if (!knownIds.contains(ad->id)) {
                const QString page = callApi(
                    graphQlUrl(), fillTemplate(QCoreApplication::instance()->property("shpock_ItemPage").toString(),
                                               {{QStringLiteral("$ADID$"), JsonEncodeAString(ad->id)}}));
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
    if (!object.value(QStringLiteral("errors")).toArray().isEmpty()) {
        lastError = tr("Anzeige konnte auf shpock nicht beendet werden");
        qWarning() << "shpock delisting refused" << loggableExcerpt(answer);
        return false;
    }
    const QJsonValue success = member(member(object, "data"), "delistItem").value(QStringLiteral("success"));
    if (success.isBool() && success.toBool())
        return true;
    lastError = tr("Unbekannter Fehler beim Beenden auf shpock");
    qWarning() << "shpock delisting without success" << loggableExcerpt(answer);
    return false;
}
