// Quoka: the account's own ads and the status actions on one ad.
#include "marketplaces/api_quoka.h"

#include "common/jsonparse.h"
#include "common/listingpage.h"
#include "common/pageguard.h"
#include "common/statics.h"
#include "common/outsidefield.h"
#include "marketplaces/answerfields.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include <optional>

namespace {
// The ad list and the status actions ask for this exact Accept text.
const QByteArray kListAccept = QByteArrayLiteral("*              *");
constexpr int kPageSize = 10;

// What the service says of a request: nullopt where it accepted it; else its word, maybe empty.
// Without a ServiceInfo an answer says nothing either way.
std::optional<QString> serviceFailure(const QJsonObject &answer)
{
    const FieldRead<QJsonValue> info =
        OutsideField::at(answer, {QStringLiteral("ServiceResult"), QStringLiteral("ServiceInfo")});
    if (info.state() == FieldState::Absent)
        return std::nullopt;
    const FieldRead<QJsonObject> object = OutsideField::object(info);
    if (!object.ok())
        return QString();
    const FieldRead<QString> state = OutsideField::text(object.value(), QStringLiteral("ResultState"));
    if (state.ok() && state.value() == QLatin1String("OK"))
        return std::nullopt;
    QString message;
    for (const char *key : {"ResultMessageUser", "ResultMessage"}) {
        if (message.isEmpty())
            (void)OutsideField::text(object.value(), QLatin1String(key)).assignTo(message);
    }
    return message.trimmed();
}

// The listing states its page count, as a number or as its text. A ServiceInfo that is not "OK"
// makes the page a failed one, whatever list it carries.
const ListingShape kListing{{QStringLiteral("ServiceResult"), QStringLiteral("AdResultSet")}, QStringLiteral("AdResult"),
                            {}, {QStringLiteral("pagecount")}, serviceFailure};

// One ad of the list; nullopt for an entry without its number.
std::optional<ListedAd> adFrom(const QJsonValue &entry, const QString &cusno)
{
    const FieldRead<QJsonObject> object = OutsideField::object(entry);
    const QJsonObject ad = object.ok() ? object.value() : QJsonObject();
    const FieldRead<QString> number = OutsideField::id(ad, QStringLiteral("adnumber"));
    if (!number.ok())
        return std::nullopt;
    ListedAd item;
    item.id = number.value();
    const FieldRead<QString> password = OutsideField::text(ad, QStringLiteral("adpassword"));
    item.editKey = password.ok() ? FieldRead<QString>::read(password.value() + QLatin1Char('-') + item.id
                                                            + QLatin1Char('-') + cusno)
        : password.state() == FieldState::Absent ? FieldRead<QString>::absent()
                                                  : FieldRead<QString>::otherType();
    const FieldRead<QString> headline = OutsideField::text(ad, QStringLiteral("headline"));
    item.title = headline.ok() ? FieldRead<QString>::read(Statics::FixHtml(headline.value())) : headline;
    item.description = Statics::FixHtml(AnswerFields::shownText(ad, {QStringLiteral("text")}));
    item.postalCode = AnswerFields::shownText(ad, {QStringLiteral("cityzip")}) + QLatin1Char('[')
        + AnswerFields::shownText(ad, {QStringLiteral("suburbid")})
        + QLatin1Char(']');
    const FieldRead<QString> timestamp = OutsideField::text(ad, QStringLiteral("timestamp"));
    if (timestamp.ok()) {
        const QDateTime start = QDateTime::fromString(QString(timestamp.value()).replace(QLatin1Char('T'), QLatin1Char(' ')),
                                                      QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        item.start = start.isValid() ? FieldRead<QDateTime>::read(start) : FieldRead<QDateTime>::otherType();
        item.end = start.isValid() ? FieldRead<QDateTime>::read(start.addDays(45)) : FieldRead<QDateTime>::otherType();
    } else {
        item.start = timestamp.state() == FieldState::Absent ? FieldRead<QDateTime>::absent()
                                                             : FieldRead<QDateTime>::otherType();
        item.end = item.start;
    }
    item.views = OutsideField::whole(ad, QStringLiteral("countOpenend"));
    item.watchers = OutsideField::whole(ad, QStringLiteral("countBookmarked"));
    item.priceCents = OutsideField::cents(ad, QStringLiteral("price"));
    const QString priceType = AnswerFields::shownText(ad, {QStringLiteral("pricetype")});
    item.priceType = priceType == QLatin1String("VHB") ? 1
        : priceType.contains(QLatin1String("verschenken")) || priceType.contains(QLatin1String("free")) ? 2
                                                                                                          : 0;
    QString category;
    (void)OutsideField::id(ad, QStringLiteral("catpathnos")).assignTo(category);
    if (category == QLatin1String("03_0200"))
        item.priceType = 2;
    item.commercial = AnswerFields::shownText(ad, {QStringLiteral("customertype")}) != QLatin1String("private");
    item.offer = AnswerFields::shownText(ad, {QStringLiteral("classtype")}) == QLatin1String("OF");
    const FieldRead<QJsonArray> images = OutsideField::array(ad, QStringLiteral("AdImage"));
    for (const QJsonValue &image : images.ok() ? images.value() : QJsonArray()) {
        const FieldRead<QJsonObject> picture = OutsideField::object(image);
        item.pictures << (picture.ok() ? AnswerFields::shownText(picture.value(), {QStringLiteral("url")}) : QString());
    }
    item.category = category;
    // The actions the ad offers tell its state: one that may be activated is paused.
    const FieldRead<QJsonArray> actions = OutsideField::array(ad, QStringLiteral("Actions"));
    QStringList words;
    bool readable = actions.ok();
    for (const QJsonValue &action : actions.ok() ? actions.value() : QJsonArray()) {
        const FieldRead<QString> word = OutsideField::text(action);
        readable = readable && word.ok();
        if (word.ok())
            words << word.value();
    }
    if (readable)
        item.state = FieldRead<ListedState>::read(words.contains(QStringLiteral("activate")) ? ListedState::Paused
                                                                                              : ListedState::Active);
    else
        item.state = actions.state() == FieldState::Absent ? FieldRead<ListedState>::absent()
                                                           : FieldRead<ListedState>::otherType();
    item.canExtend = words.contains(QStringLiteral("unchangedcontinue")) && item.start.ok()
        && item.start.value().addDays(30) < QDateTime::currentDateTime();
    if (item.canExtend)
        qInfo() << (item.title.ok() ? item.title.value() : item.id) << "can continue! timestamp" << timestamp.value();
    return item;
}
} // namespace

QList<ListedAd> Api_Quoka::GetMyAds(const QStringList &knownAdNumbers)
{
    Q_UNUSED(knownAdNumbers)
    lastError.clear();
    // Incomplete until the listing says where it ends: a read that never began is no empty account.
    listCutShort = true;
    listCutText.clear();
    QList<ListedAd> ads;
    if (!hasSetting(apiUserId(), QStringLiteral("quoka/apiUserId")))
        return ads;
    SetSecurity();
    if (!lastError.isEmpty())
        return ads;
    PageGuard guard("Quoka");
    const auto noteCut = qScopeGuard([this, &guard] {
        listCutShort = !guard.complete();
        listCutText = listCutShort ? guard.cutShortText() : QString();
    });
    for (int page = 0;; ++page) {
        const int offset = page * kPageSize;
        const BlockingHttp::Result reply = appGet(QStringLiteral("CustCenterGetAdList"),
                                                  {{QStringLiteral("application"), QStringLiteral("quoka")},
                                                   {QStringLiteral("userid"), apiUserId()},
                                                   {QStringLiteral("elmid"), elmid},
                                                   {QStringLiteral("securitykey"), securitykey},
                                                   {QStringLiteral("count"), QString::number(kPageSize)},
                                                   {QStringLiteral("offset"), QString::number(offset)},
                                                   {QStringLiteral("output"), QStringLiteral("json")}},
                                                  kListAccept);
        if (reply.status != 0)
            statusCode = reply.status;
        // Whatever its body holds, a failed reply is no page of the listing.
        const ListingRead read = reply.ok() ? ListingRead::parse(reply.body, kListing) : ListingRead::failed(reply.cause);
        if (!read.ok()) {
            const bool object = QJsonDocument::fromJson(lenientUtf8(reply.body).toUtf8()).isObject();
            if (!reply.ok() || !object)
                lastError = reply.ok() || !object ? tr("Fehler beim Lesen der Anzeigen von Quoka") : reply.errorText;
            qInfo().noquote() << "Quoka ad list page" << page + 1 << "failed:" << read.cause();
            guard.stopFailed(read.cause());
            break;
        }
        const ListingPage &list = read.page();
        const QJsonArray &entries = list.entries();
        // Without a stated page count, an empty page is the listing's end.
        const qint64 pages = list.statedPages();
        // Pages of ten: all but the last one full.
        guard.statesPages(pages, kPageSize);
        if (!guard.admit(list)) {
            lastError = guard.cutShortText();
            break;
        }
        // Only ads listed already, each time with another field, or more ads than the pages
        // hold: the walk ends.
        if (!guard.bringsNew(entries, QStringLiteral("adnumber"))) {
            lastError = guard.cutShortText();
            break;
        }
        for (const QJsonValue &entry : entries) {
            // Without its number an ad is neither read in nor matched (the guard counted it).
            const std::optional<ListedAd> ad = adFrom(entry, cusno);
            if (ad)
                ads << *ad;
        }
        // Another page follows while this one is below the stated page count; an empty page
        // there cuts the walk.
        if (!guard.more(entries.size(), page < pages)) {
            if (guard.cutShort())
                lastError = guard.cutShortText();
            break;
        }
        if (pages >= 0 && page >= pages) {
            guard.reachedEnd();
            break;
        }
    }
    return ads;
}

bool Api_Quoka::ValidateAdExists(const QString &adNumber)
{
    statusCode = 0;
    lastError.clear();
    // Without the id nothing is known: a doubtful answer counts as "exists".
    if (!hasSetting(apiUserId(), QStringLiteral("quoka/apiUserId")))
        return true;
    const BlockingHttp::Result reply = appGet(QStringLiteral("ReadAd"),
                                              {{QStringLiteral("application"), QStringLiteral("quoka")},
                                               {QStringLiteral("userid"), apiUserId()},
                                               {QStringLiteral("adnumber"), adNumber},
                                               {QStringLiteral("output"), QStringLiteral("json")}});
    if (!reply.ok())
        lastError = reply.errorText;
    statusCode = reply.status;
    return !(statusCode == 200
             && lenientUtf8(reply.body).contains(QLatin1String("Du kannst diese Anzeige momentan leider nicht")));
}

bool Api_Quoka::doActionRequest(const QString &action, const QString &adKey)
{
    const QStringList parts = adKey.split(QStringLiteral("|||"));
    if (parts.size() < 2) {
        lastError = tr("So nicht!");
        return false;
    }
    if (parts.at(0) == parts.at(1) || parts.at(1).isEmpty()) {
        lastError = tr("Der Status dieser Anzeige kann noch nicht geändert werden: %1").arg(adKey);
        return false;
    }
    const QString adNumber = parts.at(0);
    const QString adPassword = parts.at(1).section(QLatin1Char('-'), 0, 0);
    // The action needs no session value; this only clears the last error.
    SetSecurity();
    lastError.clear();
    if (!hasSetting(apiUserId(), QStringLiteral("quoka/apiUserId")))
        return false;

    const QString word = action == QLatin1String("resume")    ? QStringLiteral("activate")
        : action == QLatin1String("delete")                    ? QStringLiteral("delete")
        : action == QLatin1String("unchangedcontinue")         ? QStringLiteral("unchangedcontinue")
                                                               : QStringLiteral("deactivate");
    const BlockingHttp::Result reply =
        appGet(action == QLatin1String("delete") ? QStringLiteral("DeleteAd") : QStringLiteral("ChangeAdStatus"),
               {{QStringLiteral("application"), QStringLiteral("quoka")},
                {QStringLiteral("userid"), apiUserId()},
                {QStringLiteral("adno"), adNumber},
                {QStringLiteral("password"), adPassword},
                {QStringLiteral("actn"), word},
                {QStringLiteral("output"), QStringLiteral("json")}},
               kListAccept);
    if (!reply.ok())
        lastError = reply.errorText;
    statusCode = reply.status;

    return resultStateOk(reply, tr("Status der Anzeige konnte nicht geändert werden: %1"), false);
}

bool Api_Quoka::PauseAd(const QString &adKey)
{
    return doActionRequest(QStringLiteral("pause"), adKey);
}

bool Api_Quoka::ResumeAd(const QString &adKey)
{
    return doActionRequest(QStringLiteral("resume"), adKey);
}

bool Api_Quoka::DeleteAd(const QString &adKey)
{
    return doActionRequest(QStringLiteral("delete"), adKey);
}

bool Api_Quoka::ExtendAd(const QString &adKey, QString &newEnd)
{
    newEnd = QDateTime::currentDateTime().addDays(45).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return doActionRequest(QStringLiteral("unchangedcontinue"), adKey);
}
