#include "marketplaces/api_willhaben.h"

#include "common/listingpage.h"
#include "common/loggableurl.h"
#include "common/outsidefield.h"
#include "common/pageguard.h"
#include "common/statics.h"
#include "marketplaces/answerfields.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QUrl>

#include <optional>

namespace {
constexpr int kPageSize = 50;
constexpr int kRunDays = 45;
constexpr int kFullAdTimeoutMs = 30000;

// The text `key` of each element of the array at `path`, by position: "" where an element holds
// none.
QStringList textsAt(const QJsonObject &object, std::initializer_list<QString> path, const QString &key)
{
    QStringList texts;
    for (const QJsonObject &element : AnswerFields::objects(object, path))
        texts << AnswerFields::shownText(element, {key});
    return texts;
}

// A time of the marketplace, unread where it is no time.
FieldRead<QDateTime> timeOf(const QJsonObject &object, const QString &key)
{
    const FieldRead<QString> text = OutsideField::text(object, key);
    if (!text.ok())
        return text.state() == FieldState::Absent ? FieldRead<QDateTime>::absent() : FieldRead<QDateTime>::otherType();
    const QDateTime time = Api_Willhaben::parseTime(text.value());
    return time.isValid() ? FieldRead<QDateTime>::read(time) : FieldRead<QDateTime>::otherType();
}

// The state of an advert's status id: listed (active or reserved), ended, or nullopt for one
// the seller deactivated, which the listing does not count among the ads.
std::optional<ListedState> stateOf(qint64 statusId)
{
    switch (statusId) {
    case 50:
    case 30:
    case 32: return ListedState::Active;
    case 51: return ListedState::Paused;
    case 10: return std::nullopt;
    default: return ListedState::Ended;
    }
}

// A count or price of the advert's attribute list: the values of every attribute of that name,
// summed (counts) or the last one (a price). Unread where one of them is not a number, or where
// the list itself cannot be read; Absent where no attribute of the name stands in it.
FieldRead<qint64> attributeNumber(const QJsonObject &advert, const QString &name, bool price)
{
    const FieldRead<QJsonValue> attributes =
        OutsideField::at(advert, {QStringLiteral("attributes"), QStringLiteral("attribute")});
    const FieldRead<QJsonArray> list = OutsideField::array(attributes);
    if (!list.ok())
        return list.state() == FieldState::Absent ? FieldRead<qint64>::absent() : FieldRead<qint64>::otherType();
    bool named = false;
    qint64 number = 0;
    for (const QJsonValue &value : list.value()) {
        const FieldRead<QJsonObject> attribute = OutsideField::object(value);
        if (!attribute.ok())
            return FieldRead<qint64>::otherType();
        const FieldRead<QString> attributeName = OutsideField::text(attribute.value(), QStringLiteral("name"));
        if (!attributeName.ok() || attributeName.value() != name)
            continue;
        const FieldRead<QJsonArray> values = OutsideField::array(attribute.value(), QStringLiteral("values"));
        if (!values.ok())
            return FieldRead<qint64>::otherType();
        for (const QJsonValue &entry : values.value()) {
            const FieldRead<qint64> read = price ? OutsideField::cents(entry) : OutsideField::whole(entry);
            if (!read.ok())
                return FieldRead<qint64>::otherType();
            number = price ? read.value() : number + read.value();
            named = true;
        }
    }
    return named ? FieldRead<qint64>::read(number) : FieldRead<qint64>::absent();
}

// The own ads come in verticals, each with its adverts; the total counts them all. An error
// object beside them is a failed page, whatever it carries.
const ListingShape kListing{{}, QStringLiteral("verticalList"), {QStringLiteral("totalNumberOfAdvertDetails")}, {},
                            [](const QJsonObject &answer) {
                                const std::optional<QString> error =
                                    ListingFailures::member(answer, {QStringLiteral("error")});
                                return error ? error : ListingFailures::member(answer, {QStringLiteral("errors")});
                            }};

QString listPage(int page)
{
    return Api_Willhaben::baseUrl() + QStringLiteral("/webapi/myatz/atverz/showpagedadsfromuser?page=")
        + QString::number(page) + QStringLiteral("&rows=50&vertical=estate&vertical=motor&vertical=bap");
}
} // namespace

void Api_Willhaben::readFullAd(ListedAd &ad, const QString &referer, const QByteArray &csrf)
{
    QNetworkRequest request = webApiRequest(baseUrl() + QStringLiteral("/webapi/iad/atverz/")
                                                + QString::fromLatin1(QUrl::toPercentEncoding(ad.id)),
                                            referer);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Accept-Language", "de-DE,de;q=0.9,en-US;q=0.8,en;q=0.7");
    request.setRawHeader("Content-Type", "application/json;charset=UTF-8");
    request.setRawHeader("x-bbx-csrf-token", csrf);
    const BlockingHttp::Result result = BlockingHttp::send(*manager, request, nullptr, kFullAdTimeoutMs);
    const QJsonDocument document = QJsonDocument::fromJson(result.body);
    if (!document.isObject()) {
        qInfo() << "willhaben: can't read ad details for" << (ad.title.ok() ? ad.title.value() : ad.id) << ", ignore...";
        return;
    }
    const QJsonObject full = document.object();
    const FieldRead<QString> title = OutsideField::text(full, QStringLiteral("description"));
    if (title.ok())
        ad.title = FieldRead<QString>::read(Statics::FixHtml(title.value()));
    (void)OutsideField::id(full, QStringLiteral("categoryTreeId")).assignTo(ad.category);
    for (const QJsonObject &attribute :
         AnswerFields::objects(full, {QStringLiteral("attributes"), QStringLiteral("attribute")})) {
        if (AnswerFields::shownText(attribute, {QStringLiteral("name")}) == QLatin1String("DESCRIPTION")) {
            const FieldRead<QJsonArray> values = OutsideField::array(attribute, QStringLiteral("values"));
            if (values.ok() && !values.value().isEmpty())
                (void)OutsideField::text(values.value().first()).assignTo(ad.description);
            break;
        }
    }
    for (const QString &url : textsAt(full, {QStringLiteral("advertImageList"), QStringLiteral("advertImage")},
                                      QStringLiteral("referenceImageUrl"))) {
        if (!ad.pictures.contains(url))
            ad.pictures << url;
    }
    for (const QJsonObject &widget : AnswerFields::objects(full, {QStringLiteral("widgets")})) {
        if (AnswerFields::shownText(widget, {QStringLiteral("type")}) != QLatin1String("CATEGORIES"))
            continue;
        for (const QJsonObject &link : AnswerFields::objects(widget, {QStringLiteral("contextLinkList")}))
            ad.category = Statics::getstr(AnswerFields::shownText(link, {QStringLiteral("uri")}),
                                          QStringLiteral("ATTRIBUTE_TREE="), QString());
    }
    // Delivery options become the two check boxes of the attribute form, other choices "label=treeId".
    QStringList parts;
    for (const QJsonObject &information : AnswerFields::objects(full, {QStringLiteral("attributeInformation")})) {
        QString label;
        (void)OutsideField::text(
            OutsideField::at(information, {QStringLiteral("treeAttributeElement"), QStringLiteral("label")}))
            .assignTo(label);
        for (const QJsonObject &choice : AnswerFields::objects(information, {QStringLiteral("values")})) {
            const QString choiceLabel = AnswerFields::shownText(choice, {QStringLiteral("label")});
            if (choiceLabel.contains(QLatin1String("Versand")))
                parts << QStringLiteral("2536=1");
            if (choiceLabel.contains(QLatin1String("Selbstabholung")))
                parts << QStringLiteral("2537=1");
            const FieldRead<qint64> treeId = OutsideField::whole(choice, QStringLiteral("treeId"));
            if (!label.isEmpty() && !choiceLabel.isEmpty() && label != QStringLiteral("Übergabe") && treeId.ok())
                parts << label + QLatin1Char('=') + QString::number(treeId.value());
        }
    }
    ad.attributes = parts.join(QLatin1Char('|'));
}

QList<ListedAd> Api_Willhaben::GetMyAds(const QList<QString> &knownIds)
{
    QList<ListedAd> ads;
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
        ListingRead read = reply.ok() ? ListingRead::parse(reply.body, kListing) : ListingRead::failed(reply.cause);
        // The adverts of every vertical; a vertical that is no object, or whose adverts are no
        // list, leaves the page unread.
        QList<QJsonObject> adverts;
        if (read.ok()) {
            for (const QJsonValue &value : read.page().entries()) {
                const FieldRead<QJsonObject> vertical = OutsideField::object(value);
                const FieldRead<QJsonArray> details =
                    vertical.ok() ? OutsideField::array(vertical.value(), QStringLiteral("advertDetails"))
                                  : FieldRead<QJsonArray>::otherType();
                if (details.state() == FieldState::OtherType) {
                    read = ListingRead::failed(tr("Die Antwort enthält die Liste nicht."), reply.body);
                    break;
                }
                for (const QJsonValue &advert : details.ok() ? details.value() : QJsonArray()) {
                    const FieldRead<QJsonObject> object = OutsideField::object(advert);
                    adverts << (object.ok() ? object.value() : QJsonObject());
                }
            }
        }
        if (!read.ok()) {
            lastError = tr("Die Rückgabe konnte nicht gelesen werden");
            qWarning().noquote() << "willhaben ad list unreadable, page" << page - 1 << read.cause()
                                 << loggableExcerpt(QString::fromUtf8(read.body()));
            guard.stopFailed(read.cause());
            return ads;
        }
        const ListingPage &list = read.page();
        if (!guard.admit(list)) {
            lastError = guard.cutShortText();
            return ads;
        }
        // Only adverts listed already, each time with another field: the walk would never end.
        QJsonArray named;
        for (const QJsonObject &advert : qAsConst(adverts))
            named << advert;
        if (!named.isEmpty() && !guard.bringsNew(named, QStringLiteral("id"))) {
            lastError = guard.cutShortText();
            return ads;
        }
        const qint64 total = list.statedTotal();
        for (const QJsonObject &advert : qAsConst(adverts)) {
            const FieldRead<QString> id = OutsideField::id(advert, QStringLiteral("id"));
            // Without its number an advert is neither read in nor matched (the guard counted it).
            if (!id.ok())
                continue;
            const bool known = knownIds.contains(id.value());
            const FieldRead<qint64> statusId =
                OutsideField::whole(OutsideField::at(advert, {QStringLiteral("advertStatus"), QStringLiteral("statusId")}));
            ListedAd ad;
            ad.id = id.value();
            if (statusId.ok()) {
                const std::optional<ListedState> state = stateOf(statusId.value());
                // Deactivated ads are not the seller's listed ones; ended ones only where known here.
                if (!state || (!known && (statusId.value() == 60 || statusId.value() == 80)))
                    continue;
                ad.state = FieldRead<ListedState>::read(*state);
            } else {
                ad.state = statusId.state() == FieldState::Absent ? FieldRead<ListedState>::absent()
                                                                  : FieldRead<ListedState>::otherType();
            }
            ad.views = attributeNumber(advert, QStringLiteral("PAGEVIEWS"), false);
            ad.priceCents = attributeNumber(advert, QStringLiteral("PRICE"), true);
            ad.watchers = attributeNumber(advert, QStringLiteral("SEEN_BY_USER_FOLDER_MEMBERS"), false);
            ad.start = timeOf(advert, QStringLiteral("startDate"));
            ad.end = timeOf(advert, QStringLiteral("endDate"));
            // Without an end of its own the ad runs its days from the start.
            if (ad.end.state() == FieldState::Absent && ad.start.ok())
                ad.end = FieldRead<QDateTime>::read(ad.start.value().addDays(kRunDays));
            ad.title = OutsideField::text(advert, QStringLiteral("description"));
            // By position: a picture's file is named by its place in the list.
            ad.pictures = textsAt(advert, {QStringLiteral("advertImageList"), QStringLiteral("advertImage")},
                                  QStringLiteral("referenceImageUrl"));
            if (!known)
                readFullAd(ad, listPage(page), csrf);
            ads << ad;
        }
        seen += adverts.size();
        // A page without adverts ends the walk; where the total promises more, it cuts it.
        if (!guard.more(adverts.size(), seen < total)) {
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
