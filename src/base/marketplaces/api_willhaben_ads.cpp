#include "marketplaces/api_willhaben.h"

#include "common/listingpage.h"
#include "common/loggableurl.h"
#include "common/pageguard.h"
#include "common/statics.h"
#include "storage/aditem.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QUrl>

namespace {
constexpr int kPageSize = 50;
constexpr int kRunDays = 45;
constexpr int kFullAdTimeoutMs = 30000;

QJsonArray arrayAt(const QJsonObject &object, const char *outer, const char *inner)
{
    return object.value(QLatin1String(outer)).toObject().value(QLatin1String(inner)).toArray();
}

// Folder of an ad state: active, reserved or ended; 0 drops the ad.
int folderOf(int state)
{
    switch (state) {
    case 50:
    case 30:
    case 32: return -9;
    case 51: return -7;
    case 10: return 0;
    default: return -8;
    }
}

// The own ads come in verticals, each with its adverts; the total counts them all.
const ListingShape kListing{{}, QStringLiteral("verticalList"), {QStringLiteral("totalNumberOfAdvertDetails")}, {}};

QString listPage(int page)
{
    return Api_Willhaben::baseUrl() + QStringLiteral("/webapi/myatz/atverz/showpagedadsfromuser?page=")
        + QString::number(page) + QStringLiteral("&rows=50&vertical=estate&vertical=motor&vertical=bap");
}
} // namespace

void Api_Willhaben::readFullAd(AdItem *ad, const QString &referer, const QByteArray &csrf)
{
    QNetworkRequest request = webApiRequest(baseUrl() + QStringLiteral("/webapi/iad/atverz/")
                                                + QString::fromLatin1(QUrl::toPercentEncoding(ad->id)),
                                            referer);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Accept-Language", "de-DE,de;q=0.9,en-US;q=0.8,en;q=0.7");
    request.setRawHeader("Content-Type", "application/json;charset=UTF-8");
    request.setRawHeader("x-bbx-csrf-token", csrf);
    const BlockingHttp::Result result = BlockingHttp::send(*manager, request, nullptr, kFullAdTimeoutMs);
    const QJsonDocument document = QJsonDocument::fromJson(result.body);
    if (!document.isObject()) {
        qInfo() << "willhaben: can't read ad details for" << ad->title << ", ignore...";
        return;
    }
    const QJsonObject full = document.object();
    ad->title = Statics::FixHtml(full.value(QStringLiteral("description")).toString());
    ad->catid = QString::number(full.value(QStringLiteral("categoryTreeId")).toInt());
    for (const QJsonValue &value : arrayAt(full, "attributes", "attribute")) {
        const QJsonObject attribute = value.toObject();
        if (attribute.value(QStringLiteral("name")).toString() == QLatin1String("DESCRIPTION")) {
            ad->desc = attribute.value(QStringLiteral("values")).toArray().first().toString();
            break;
        }
    }
    for (const QJsonValue &value : arrayAt(full, "advertImageList", "advertImage")) {
        const QString url = value.toObject().value(QStringLiteral("referenceImageUrl")).toString();
        if (!ad->images.contains(url))
            ad->images << url;
    }
    for (const QJsonValue &widget : full.value(QStringLiteral("widgets")).toArray()) {
        if (widget.toObject().value(QStringLiteral("type")).toString() != QLatin1String("CATEGORIES"))
            continue;
        for (const QJsonValue &link : widget.toObject().value(QStringLiteral("contextLinkList")).toArray())
            ad->catid = Statics::getstr(link.toObject().value(QStringLiteral("uri")).toString(),
                                        QStringLiteral("ATTRIBUTE_TREE="), QString());
    }
    // Delivery options become the two check boxes of the attribute form, other choices "label=treeId".
    QStringList parts;
    for (const QJsonValue &value : full.value(QStringLiteral("attributeInformation")).toArray()) {
        const QJsonObject information = value.toObject();
        const QString label = information.value(QStringLiteral("treeAttributeElement"))
                                  .toObject()
                                  .value(QStringLiteral("label"))
                                  .toString();
        for (const QJsonValue &choice : information.value(QStringLiteral("values")).toArray()) {
            const QString choiceLabel = choice.toObject().value(QStringLiteral("label")).toString();
            if (choiceLabel.contains(QLatin1String("Versand")))
                parts << QStringLiteral("2536=1");
            if (choiceLabel.contains(QLatin1String("Selbstabholung")))
                parts << QStringLiteral("2537=1");
            if (!label.isEmpty() && !choiceLabel.isEmpty() && label != QStringLiteral("Übergabe"))
                parts << label + QLatin1Char('=')
                             + QString::number(choice.toObject().value(QStringLiteral("treeId")).toInt());
        }
    }
    ad->catattr = parts.join(QLatin1Char('|'));
}

QList<AdItem *> Api_Willhaben::GetMyAds(const QList<QString> &knownIds)
{
    QList<AdItem *> ads;
    // Incomplete until the listing says where it ends: a read that never began is no empty account.
    listCutShort = true;
    listCutText.clear();
    if (!loginIfNeeded(false))
        return ads;
    int page = 1;
    qint64 covered = kPageSize;
    qint64 seen = 0; // adverts on the pages read
    // The listing is read as far as its stated total reaches, up to the guard's bound.
    PageGuard guard("willhaben");
    const auto noteCut = qScopeGuard([this, &guard] {
        listCutShort = !guard.complete();
        listCutText = listCutShort ? guard.cutShortText() : QString();
    });
    for (;;) {
        const QByteArray csrf = csrfToken(QUrl(baseUrl()));
        const BlockingHttp::Result reply =
            sendJson(listPage(page), baseUrl() + QStringLiteral("/iad/myprofile/myadverts"), QString(), false,
                     SendOnce::Sending::Repeatable);
        ++page;
        const ListingRead read = reply.ok() ? ListingRead::parse(reply.body, kListing) : ListingRead::failed(reply.cause);
        if (!read.ok()) {
            lastError = tr("Die Rückgabe konnte nicht gelesen werden");
            qWarning().noquote() << "willhaben ad list unreadable, page" << page - 1 << read.cause()
                                 << loggableExcerpt(QString::fromUtf8(read.body()));
            guard.stopFailed(read.cause());
            return ads;
        }
        const ListingPage &list = read.page();
        const QJsonArray &verticals = list.entries();
        if (!guard.admit(list)) {
            lastError = guard.cutShortText();
            return ads;
        }
        // Only adverts listed already, each time with another field: the walk would never end.
        QStringList ids;
        for (const QJsonValue &vertical : verticals) {
            for (const QJsonValue &value : vertical.toObject().value(QStringLiteral("advertDetails")).toArray())
                ids << value.toObject().value(QStringLiteral("id")).toVariant().toString();
        }
        if (!ids.isEmpty() && !guard.bringsNew(ids)) {
            lastError = guard.cutShortText();
            return ads;
        }
        const qint64 total = list.statedTotal();
        int entries = 0;
        for (const QJsonValue &vertical : verticals) {
            for (const QJsonValue &value : vertical.toObject().value(QStringLiteral("advertDetails")).toArray()) {
                ++entries;
                const QJsonObject advert = value.toObject();
                const QString id = advert.value(QStringLiteral("id")).toVariant().toString();
                const int state = advert.value(QStringLiteral("advertStatus")).toObject().value(QStringLiteral("statusId")).toInt();
                const bool known = knownIds.contains(id);
                if (state == 10 || ((state == 60 || state == 80) && !known))
                    continue;
                auto *ad = new AdItem;
                ad->id = id;
                ad->folder = folderOf(state);
                for (const QJsonValue &attributeValue : arrayAt(advert, "attributes", "attribute")) {
                    const QJsonObject attribute = attributeValue.toObject();
                    const QString name = attribute.value(QStringLiteral("name")).toString();
                    for (const QJsonValue &entry : attribute.value(QStringLiteral("values")).toArray()) {
                        const int number = entry.toString().toInt();
                        if (name == QLatin1String("PAGEVIEWS"))
                            ad->viewcount += number;
                        else if (name == QLatin1String("PRICE"))
                            ad->price = number;
                        else if (name == QLatin1String("SEEN_BY_USER_FOLDER_MEMBERS"))
                            ad->watchcount += number;
                    }
                }
                const QDateTime start = parseTime(advert.value(QStringLiteral("startDate")).toString());
                if (start.isValid()) {
                    ad->starttime = start;
                    ad->enddate = start.addDays(kRunDays);
                }
                const QDateTime end = parseTime(advert.value(QStringLiteral("endDate")).toString());
                if (end.isValid())
                    ad->enddate = end;
                ad->title = advert.value(QStringLiteral("description")).toString();
                for (const QJsonValue &image : arrayAt(advert, "advertImageList", "advertImage"))
                    ad->images << image.toObject().value(QStringLiteral("referenceImageUrl")).toString();
                if (!known)
                    readFullAd(ad, listPage(page), csrf);
                ads << ad;
            }
        }
        seen += entries;
        // A page without adverts ends the walk; where the total promises more, it cuts it.
        if (!guard.more(entries, seen < total)) {
            if (guard.cutShort())
                lastError = guard.cutShortText();
            break;
        }
        // Without a stated total, an empty page is the listing's end.
        if (total >= 0 && total <= covered) {
            guard.reachedEnd();
            break;
        }
        covered += kPageSize;
    }
    return ads;
}
