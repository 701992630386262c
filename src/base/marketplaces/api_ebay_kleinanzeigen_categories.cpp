#include "marketplaces/api_ebay_kleinanzeigen.h"

#include "common/loggableurl.h"
#include "common/outsidefield.h"
#include "common/statics.h"
#include "marketplaces/answerfields.h"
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
    for (const QJsonObject &element : AnswerFields::objects(QJsonValue(document.array()))) {
        // A category without its number cannot be chosen.
        const FieldRead<QString> id = OutsideField::id(element, QStringLiteral("categoryId"));
        if (!id.ok())
            continue;
        QStringList attributes;
        const FieldRead<QJsonObject> attributeObject = OutsideField::object(element, QStringLiteral("attributes"));
        if (attributeObject.ok()) {
            // QJsonObject keeps its members sorted by name.
            for (auto it = attributeObject.value().constBegin(); it != attributeObject.value().constEnd(); ++it) {
                QString value;
                (void)OutsideField::text(it.value()).assignTo(value);
                attributes << it.key() + QLatin1Char('=') + value;
            }
        }
        const QString path = Statics::FixHtml(AnswerFields::shownText(element, {QStringLiteral("subtitle")}));
        result << new CategoryMatchItem(id.value(), path, attributes.join(QLatin1Char('|')));
    }
    return result;
}
