// Quoka: category suggestions and the postal-code zones of the web host.
#include "marketplaces/api_quoka.h"

#include "common/outsidefield.h"
#include "common/statics.h"
#include "marketplaces/answerfields.h"
#include "marketplaces/categorymatchitem.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkReply>

namespace {
// The geo values come as numbers or texts.
QString geoText(const QJsonObject &zone, const char *key)
{
    const FieldRead<QString> text = OutsideField::text(zone, QLatin1String(key));
    if (text.ok())
        return text.value();
    const FieldRead<double> number = OutsideField::decimal(zone, QLatin1String(key));
    return number.ok() ? QString::number(number.value(), 'g', QLocale::FloatingPointShortest) : QString();
}

QuokaZipCodeInfo zoneFrom(const QJsonObject &zone)
{
    // Numbers of places come as numbers or texts.
    auto text = [&zone](const char *key) { return AnswerFields::shownText(zone, {QLatin1String(key)}); };
    QuokaZipCodeInfo info;
    info.display_text = text("display_text");
    info.city_id = text("city_id");
    info.zip_code_id = text("zip_code_id");
    info.zip_code = text("zip_code");
    info.city_name = text("city_name");
    info.country_id = text("country_id");
    info.state_id = text("state_id");
    info.state_name = text("state_name");
    info.suburb_id = text("suburb_id");
    info.suburb_name = text("suburb_name");
    info.geo_klat = geoText(zone, "geo_klat");
    info.geo_klng = geoText(zone, "geo_klng");
    info.geo_glat = geoText(zone, "geo_glat");
    info.geo_glng = geoText(zone, "geo_glng");
    return info;
}
} // namespace

QList<CategoryMatchItem *> Api_Quoka::GetMatchCategories(const QString &text)
{
    QList<CategoryMatchItem *> items;
    if (!hasSetting(categoryUserId(), QStringLiteral("quoka/categoryUserId")))
        return items;
    // The search always ends with a blank.
    const BlockingHttp::Result reply = appGet(QStringLiteral("GetCategoryMatches"),
                                              {{QStringLiteral("application"), QStringLiteral("quoka")},
                                               {QStringLiteral("userid"), categoryUserId()},
                                               {QStringLiteral("search"), text + QLatin1Char(' ')},
                                               {QStringLiteral("output"), QStringLiteral("json")}});
    if (!reply.ok()) {
        const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply.networkError);
        qDebug() << "GetCategoryMatches error:" << (name ? name : "UnknownNetworkError");
        return items;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply.body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        lastError = reply.errorText.isEmpty()
            ? tr("Die Kategorienvorschläge konnten nicht gelesen werden.")
            : tr("Die Kategorienvorschläge konnten nicht gelesen werden: %1").arg(reply.errorText);
        return items;
    }
    for (const QJsonObject &category :
         AnswerFields::objects(document.object(), {QStringLiteral("ServiceResult"), QStringLiteral("Categories")})) {
        // A category without its key cannot be chosen.
        const FieldRead<QString> key = OutsideField::id(category, QStringLiteral("catpathno"));
        if (!key.ok())
            continue;
        items << new CategoryMatchItem(key.value(),
                                       Statics::FixHtml(AnswerFields::shownText(category, {QStringLiteral("catpathname")})),
                                       QString());
    }
    return items;
}

bool Api_Quoka::readZipZones(const QString &postalCode, QJsonObject &answer)
{
    const QString url = webUrl() + QStringLiteral("/services/qai/qac/get_city_info.php?country=D&type=insert&enc=utf8&act=")
        + QString::fromUtf8(QUrl::toPercentEncoding(postalCode));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(downloadUrl(url, QString()).toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        lastError = tr("Die Daten zur Postleitzahl konnten nicht abgerufen werden");
        return false;
    }
    answer = document.object();
    if (document.isObject() && !answer.contains(QLatin1String("result_set"))) {
        lastError = tr("Die Antwort enthält keine Ergebnisliste");
        return false;
    }
    return document.isObject();
}

QList<QuokaZipCodeInfo> Api_Quoka::getZipZones(const QString &postalCode)
{
    QList<QuokaZipCodeInfo> zones;
    QJsonObject answer;
    if (!readZipZones(postalCode, answer))
        return zones;
    for (const QJsonObject &zone : AnswerFields::objects(answer, {QStringLiteral("result_set")}))
        zones << zoneFrom(zone);
    return zones;
}

bool Api_Quoka::GetAxData(const QString &postalCode, QString &cityId, QString &cityName, QString &zipCodeId,
                          QString &suburbName, QString &flag, QString &suburbId, QString &displayText)
{
    QJsonObject answer;
    if (!readZipZones(postalCode, answer))
        return false;
    const QList<QJsonObject> zones = AnswerFields::objects(answer, {QStringLiteral("result_set")});
    if (zones.isEmpty())
        return false;
    const QJsonObject &zone = zones.first();
    const QList<QPair<const char *, QString *>> present{{"city_id", &cityId},
                                                        {"city_name", &cityName},
                                                        {"zip_code_id", &zipCodeId},
                                                        {"suburb_name", &suburbName},
                                                        {"suburb_id", &suburbId}};
    for (const auto &field : present)
        (void)OutsideField::text(zone, QLatin1String(field.first)).assignTo(*field.second);
    displayText = AnswerFields::shownText(zone, {QStringLiteral("display_text")});
    flag = QStringLiteral("1");
    return true;
}
