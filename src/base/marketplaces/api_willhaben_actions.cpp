#include "marketplaces/api_willhaben.h"

#include "common/jsonparse.h"
#include "common/loggableurl.h"
#include "common/outsidefield.h"
#include "common/statics.h"
#include "marketplaces/answerfields.h"
#include "marketplaces/categorymatchitem.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

namespace {
constexpr int kActionTimeoutMs = 30000;

QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

bool succeeded(int status)
{
    return status >= 200 && status < 300;
}
} // namespace

bool Api_Willhaben::adAction(const QByteArray &verb, const QString &path, const QByteArray &body, const QString &adId,
                             const QString &failure)
{
    if (!loginIfNeeded(true))
        return false;
    const QString root = baseUrl();
    QNetworkRequest request = webApiRequest(root + path, root + QStringLiteral("/iad/myprofile/myadverts"));
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Accept-Language", "de-DE,de;q=0.9,en-US;q=0.8,en;q=0.7");
    request.setRawHeader("Content-Type", "application/json;charset=UTF-8");
    // Sent also when the jar holds none, as the marketplace's pages do.
    const QByteArray csrf = csrfToken(QUrl(root));
    request.setRawHeader("x-bbx-csrf-token", csrf.isNull() ? QByteArray("") : csrf);
    const BlockingHttp::Result result = BlockingHttp::send(*manager, request, &body, kActionTimeoutMs, verb);
    statusCode = result.status > 0 ? result.status : 404;
    // Only a success status means the ad changed; a delete also must not name the ad among its failures.
    if (!result.ok() || !succeeded(result.status)
        || (verb == "DELETE" && lenientUtf8(result.body).contains(adId))) {
        lastError = failure + QStringLiteral(" (") + (result.ok() ? QString::number(result.status) : result.errorText)
                    + QLatin1Char(')');
        qWarning() << "willhaben ad action failed" << loggableUrl(root + path) << result.status;
        return false;
    }
    return true;
}

bool Api_Willhaben::PauseAd(const QString &adId)
{
    return adAction("PUT", QStringLiteral("/webapi/iad/bap/deactivate/") + encoded(adId), QByteArray(), adId,
                    tr("Die Anzeige konnte auf willhaben nicht deaktiviert werden"));
}

bool Api_Willhaben::ResumeAd(const QString &adId)
{
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("bulkChangeAdIds"), QJsonArray{adId}}})
                                .toJson(QJsonDocument::Compact);
    return adAction("PUT", QStringLiteral("/webapi/iad/bulkchange/activate"), body, adId,
                    tr("Die Anzeige konnte auf willhaben nicht aktiviert werden"));
}

bool Api_Willhaben::DeleteAd(const QString &adId)
{
    const QByteArray body = "{\"bulkChangeAdIds\": ["
                            + QJsonDocument(QJsonArray{adId}).toJson(QJsonDocument::Compact).mid(1).chopped(1) + "]}";
    return adAction("DELETE", QStringLiteral("/webapi/iad/bulkchange"), body, adId,
                    tr("Die Anzeige konnte auf willhaben nicht gelöscht werden"));
}

QList<CategoryMatchItem *> Api_Willhaben::GetMatchCategories(const QString &title)
{
    const QString root = baseUrl();
    const QString answer = downloadUrl(root + QStringLiteral("/iad/ajax/bapinput/category/suggestions?title=")
                                           + encoded(title) + QStringLiteral("&adTypeId=67&productId=67"),
                                       root, false);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8(), &error);
    QList<CategoryMatchItem *> items;
    if (!document.isObject()) {
        qWarning() << "willhaben category suggestions unreadable" << error.errorString();
        return items;
    }
    for (const QJsonObject &suggestion : AnswerFields::objects(document.object(), {QStringLiteral("suggestions")})) {
        if (suggestion.value(QStringLiteral("pathToLeafNode")) != QJsonValue(true))
            continue;
        QStringList names;
        FieldRead<QString> treeId = FieldRead<QString>::absent();
        for (const QJsonObject &element : AnswerFields::objects(suggestion, {QStringLiteral("categoryPath")})) {
            names << AnswerFields::shownText(element, {QStringLiteral("name")});
            treeId = OutsideField::id(element, QStringLiteral("treeId"));
        }
        // A suggestion without the number of its category cannot be chosen.
        if (!treeId.ok())
            continue;
        items << new CategoryMatchItem(treeId.value(), Statics::FixHtml(names.join(QStringLiteral(" - "))), QString());
    }
    return items;
}

QString Api_Willhaben::GetAdShort(const QString &adId)
{
    return downloadJson(baseUrl() + QStringLiteral("/webapi/atdetail/v1/messaging/ad_list/") + encoded(uuid)
                            + QStringLiteral("?ids=") + encoded(adId),
                        QString(), QString(), false);
}
