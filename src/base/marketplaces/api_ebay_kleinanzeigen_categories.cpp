#include "marketplaces/api_ebay_kleinanzeigen.h"

#include "common/loggableurl.h"
#include "common/statics.h"
#include "marketplaces/categorymatchitem.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

QString Api_Ebay_Kleinanzeigen::GetCategories()
{
    const QString body = relayText(QStringLiteral("/categories.php"));
    if (lastError.isEmpty() && body.contains(QLatin1String("localized-name")))
        return body;
    qWarning() << "GetCategories has no categories" << loggableExcerpt(body) << lastError;
    return QString();
}

QString Api_Ebay_Kleinanzeigen::GetMetaData(QString categoryId)
{
    return relayText(QStringLiteral("/metadata.php?id=") + categoryId);
}

QList<CategoryMatchItem *> Api_Ebay_Kleinanzeigen::GetMatchCategories(const QString &title)
{
    QList<CategoryMatchItem *> result;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("q"), title);
    // A "#" would start the URL's fragment and cut the title short.
    const QString body = relayText(QStringLiteral("/ad_match_categories.php?")
                                   + query.toString(QUrl::PrettyDecoded).replace(QLatin1Char('#'), QLatin1String("%23")));
    if (!lastError.isEmpty())
        return result;

    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8());
    if (!document.isArray())
        return result;
    for (const QJsonValue &value : document.array()) {
        const QJsonObject element = value.toObject();
        QStringList attributes;
        const QJsonValue attributeValue = element.value(QStringLiteral("attributes"));
        if (attributeValue.isObject()) {
            const QJsonObject attributeObject = attributeValue.toObject();
            // QJsonObject keeps its members sorted by name.
            for (auto it = attributeObject.constBegin(); it != attributeObject.constEnd(); ++it)
                attributes << it.key() + QLatin1Char('=') + it.value().toString();
        }
        const QString id = QString::number(element.value(QStringLiteral("categoryId")).toInt());
        const QString path = Statics::FixHtml(element.value(QStringLiteral("subtitle")).toString());
        result << new CategoryMatchItem(id, path, attributes.join(QLatin1Char('|')));
    }
    return result;
}
