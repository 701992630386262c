#include "marketplaces/api_ebay_kleinanzeigen.h"

#include "common/jsonparse.h"
#include "common/loggableurl.h"
#include "common/numberrange.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// A batch goes out once it holds more than this many ids, so a full batch carries 31.
const int kStatsBatch = 30;
} // namespace

QMap<QString, int> Api_Ebay_Kleinanzeigen::GetStats(QStringList &adIds, int kind)
{
    lastError.clear();
    QMap<QString, int> result;
    const QString path = kind == 1   ? QStringLiteral("/ad_watchlist.php")
        : kind == 2                  ? QStringLiteral("/ad_extendlist.php")
                                     : QStringLiteral("/ad_vip.php");

    auto sendBatch = [&](QStringList &batch) {
        const QByteArray request = "ids=" + batch.join(QLatin1String("%2C")).toUtf8();
        batch.clear();
        const Answer answer = relayRequest(path, &request, 30000);
        const QString body = lenientUtf8(answer.body);
        if (kind == 2) {
            if (!lastError.isEmpty() || !body.contains(QLatin1Char('['))) {
                qWarning() << "GetStats has no extend Info" << lastError;
                qInfo() << loggableExcerpt(body);
                return;
            }
            const QJsonDocument document = QJsonDocument::fromJson(answer.body);
            for (const QJsonValue &value : document.array()) {
                const QJsonObject element = value.toObject();
                if (element.value(QStringLiteral("extendAdStatus")).toString() != QLatin1String("CAN_BE_EXTENDED"))
                    continue;
                const QJsonValue id = element.value(QStringLiteral("adId"));
                result.insert(id.isDouble() ? QString::number(truncatedOr(id.toDouble(), 0)) : id.toString(), 1);
            }
            return;
        }
        if (!lastError.isEmpty() || !body.contains(QLatin1String("counters"))) {
            qWarning() << "GetStats has no  Info" << lastError;
            qInfo() << loggableExcerpt(body);
            return;
        }
        const QJsonArray counters =
            QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("counters")).toArray();
        for (const QJsonValue &value : counters) {
            const QJsonObject element = value.toObject();
            result.insert(element.value(QStringLiteral("adId")).toString(),
                          element.value(QStringLiteral("value")).toInt());
        }
    };

    QStringList batch;
    for (const QString &id : adIds) {
        batch << id;
        if (batch.size() > kStatsBatch)
            sendBatch(batch);
    }
    if (!batch.isEmpty())
        sendBatch(batch);
    return result;
}

ListingRead Api_Ebay_Kleinanzeigen::GetMyAds(int page)
{
    // An error object beside the list is a failed page, whatever list it carries.
    static const ListingShape listing{{QStringLiteral("ads"), QStringLiteral("value")}, QStringLiteral("ad"),
                                      {QStringLiteral("paging"), QStringLiteral("numFound")}, {},
                                      [](const QJsonObject &answer) {
                                          const std::optional<QString> error =
                                              ListingFailures::member(answer, {QStringLiteral("error")});
                                          return error ? error : ListingFailures::member(answer, {QStringLiteral("errors")});
                                      }};
    const Answer answer = relayRequest(QStringLiteral("/ads.php?page=") + QString::number(page), nullptr, 30000);
    if (answer.failed)
        return ListingRead::failed(answer.errorText, answer.refusal);
    return ListingRead::parse(answer.body, listing);
}

QString Api_Ebay_Kleinanzeigen::GetAdDetails(QString adId)
{
    return relayText(QStringLiteral("/adsdetails.php?id=") + adId);
}
