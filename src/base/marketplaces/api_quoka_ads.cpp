// Quoka: the account's own ads and the status actions on one ad.
#include "marketplaces/api_quoka.h"

#include "common/jsonparse.h"
#include "common/listingpage.h"
#include "common/numberrange.h"
#include "common/pageguard.h"
#include "common/statics.h"
#include "storage/aditem.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

namespace {
// The ad list and the status actions ask for this exact Accept text.
const QByteArray kListAccept = QByteArrayLiteral("*              *");
// The listing states its page count, as a number or as its text.
const ListingShape kListing{{QStringLiteral("ServiceResult"), QStringLiteral("AdResultSet")}, QStringLiteral("AdResult"),
                            {}, {QStringLiteral("pagecount")}};

int intValue(const QJsonValue &value)
{
    return value.isDouble() ? value.toInt() : 0;
}

AdItem *adFrom(const QJsonObject &ad, const QString &cusno)
{
    auto *item = new AdItem;
    const QString number = ad.value(QStringLiteral("adnumber")).toVariant().toString();
    item->id = number;
    item->quokaidmod = ad.value(QStringLiteral("adpassword")).toVariant().toString() + QLatin1Char('-') + number
        + QLatin1Char('-') + cusno;
    item->title = Statics::FixHtml(ad.value(QStringLiteral("headline")).toString());
    item->desc = Statics::FixHtml(ad.value(QStringLiteral("text")).toString());
    item->postalcode = ad.value(QStringLiteral("cityzip")).toVariant().toString() + QLatin1Char('[')
        + ad.value(QStringLiteral("suburbid")).toVariant().toString() + QLatin1Char(']');
    const QString timestamp = ad.value(QStringLiteral("timestamp")).toString();
    item->starttime =
        QDateTime::fromString(QString(timestamp).replace(QLatin1Char('T'), QLatin1Char(' ')), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    item->enddate = item->starttime.addDays(45);
    item->viewcount = intValue(ad.value(QStringLiteral("countOpenend")));
    item->watchcount = intValue(ad.value(QStringLiteral("countBookmarked")));
    item->price = intValue(ad.value(QStringLiteral("price")));
    const QString priceType = ad.value(QStringLiteral("pricetype")).toString();
    item->pricetype = priceType == QLatin1String("VHB") ? 1
        : priceType.contains(QLatin1String("verschenken")) || priceType.contains(QLatin1String("free")) ? 2
                                                                                                          : 0;
    const QString category = ad.value(QStringLiteral("catpathnos")).toVariant().toString();
    if (category == QLatin1String("03_0200"))
        item->pricetype = 2;
    item->commercial = ad.value(QStringLiteral("customertype")).toString() != QLatin1String("private");
    item->offer = ad.value(QStringLiteral("classtype")).toString() == QLatin1String("OF");
    for (const QJsonValue &image : ad.value(QStringLiteral("AdImage")).toArray())
        item->images << image.toObject().value(QStringLiteral("url")).toString();
    item->catid = category;
    QStringList actions;
    for (const QJsonValue &action : ad.value(QStringLiteral("Actions")).toArray())
        actions << action.toString();
    item->folder = actions.contains(QStringLiteral("activate")) ? -7 : -9;
    item->canextend = actions.contains(QStringLiteral("unchangedcontinue"))
        && item->starttime.addDays(30) < QDateTime::currentDateTime();
    if (item->canextend)
        qInfo() << item->title << "can continue! timestamp" << timestamp;
    return item;
}
} // namespace

QList<AdItem *> Api_Quoka::GetMyAds(const QStringList &knownAdNumbers)
{
    Q_UNUSED(knownAdNumbers)
    lastError.clear();
    // Incomplete until the listing says where it ends: a read that never began is no empty account.
    listCutShort = true;
    listCutText.clear();
    QList<AdItem *> ads;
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
        const int offset = page * 10;
        const BlockingHttp::Result reply = appGet(QStringLiteral("CustCenterGetAdList"),
                                                  {{QStringLiteral("application"), QStringLiteral("quoka")},
                                                   {QStringLiteral("userid"), apiUserId()},
                                                   {QStringLiteral("elmid"), elmid},
                                                   {QStringLiteral("securitykey"), securitykey},
                                                   {QStringLiteral("count"), QStringLiteral("10")},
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
        if (!guard.admit(list)) {
            lastError = guard.cutShortText();
            break;
        }
        // Only ads listed already, each time with another field: the walk would never end.
        if (!guard.bringsNew(entries, QStringLiteral("adnumber"))) {
            lastError = guard.cutShortText();
            break;
        }
        for (const QJsonValue &ad : entries)
            ads << adFrom(ad.toObject(), cusno);
        // Without a stated page count, an empty page is the listing's end.
        const qint64 pages = list.statedPages();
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
