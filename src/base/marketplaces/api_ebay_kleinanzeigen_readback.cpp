#include "marketplaces/api_ebay_kleinanzeigen.h"

#include "common/jsonparse.h"
#include "common/loggableurl.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

namespace {
// A batch goes out once it holds more than this many ids, so a full batch carries 31.
const int kStatsBatch = 30;

// A counter as the items column holds it: a whole number from 0; anything else is no count.
FieldRead<qint64> countOf(const QJsonValue &value)
{
    const FieldRead<qint64> read = OutsideField::whole(value);
    if (read.ok() && (read.value() < 0 || read.value() > std::numeric_limits<int>::max()))
        return FieldRead<qint64>::otherType();
    return read;
}

// Whether an ad can be extended: 1 where its status says so, 0 for another status.
FieldRead<qint64> extendMark(const QJsonObject &element)
{
    return OutsideField::text(element, QStringLiteral("extendAdStatus")).then([](const QString &status) {
        return FieldRead<qint64>::read(status == QLatin1String("CAN_BE_EXTENDED") ? 1 : 0);
    });
}
} // namespace

FieldRead<qint64> StatsRead::of(const QString &adId) const
{
    const auto read = m_read.constFind(adId);
    if (read != m_read.cend())
        return FieldRead<qint64>::read(*read);
    return m_unread.value(adId, FieldState::Absent) == FieldState::OtherType ? FieldRead<qint64>::otherType()
                                                                             : FieldRead<qint64>::absent();
}

int StatsRead::unreadCount(const QStringList &adIds) const
{
    int unread = 0;
    for (const QString &id : adIds)
        unread += m_read.contains(id) ? 0 : 1;
    return unread;
}

void StatsRead::note(const QString &adId, const FieldRead<qint64> &value)
{
    if (value.ok()) {
        m_read.insert(adId, value.value());
        m_unread.remove(adId);
    } else {
        m_read.remove(adId);
        m_unread.insert(adId, value.state());
    }
}

StatsRead Api_Ebay_Kleinanzeigen::GetStats(const QStringList &adIds, int kind)
{
    lastError.clear();
    StatsRead result;
    const QString path = kind == 1   ? QStringLiteral("/ad_watchlist.php")
        : kind == 2                  ? QStringLiteral("/ad_extendlist.php")
                                     : QStringLiteral("/ad_vip.php");

    // A batch that fails leaves its ads unread: the caller keeps their stored counters.
    auto sendBatch = [&](QStringList &batch) {
        const QByteArray request = "ids=" + batch.join(QLatin1String("%2C")).toUtf8();
        const int asked = batch.size();
        batch.clear();
        const Answer answer = relayRequest(path, &request, 30000);
        const QString body = lenientUtf8(answer.body);
        const QJsonDocument document = QJsonDocument::fromJson(answer.body);
        // The extendable marks come as an array, the counters as the object's "counters".
        const FieldRead<QJsonArray> list = kind == 2 ? (document.isArray() ? FieldRead<QJsonArray>::read(document.array())
                                                                           : FieldRead<QJsonArray>::otherType())
            : document.isObject()                    ? OutsideField::array(document.object(), QStringLiteral("counters"))
                                                     : FieldRead<QJsonArray>::otherType();
        if (!lastError.isEmpty() || !list.ok()) {
            qWarning() << (kind == 2 ? "GetStats has no extend Info for" : "GetStats has no  Info for") << asked << "ads"
                       << lastError;
            qInfo() << loggableExcerpt(body);
            return;
        }
        for (const QJsonValue &value : list.value()) {
            const FieldRead<QJsonObject> element = OutsideField::object(value);
            const FieldRead<QString> id = element.then(
                [](const QJsonObject &object) { return OutsideField::text(object, QStringLiteral("adId")); });
            if (!id.ok() || id.value().isEmpty())
                continue;
            result.note(id.value(), kind == 2 ? extendMark(element.value())
                                              : countOf(element.value().value(QStringLiteral("value"))));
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
