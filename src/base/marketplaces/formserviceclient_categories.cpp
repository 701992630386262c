// Category suggestions and attribute definitions of the MarktDe and kalaydo service.
#include "marketplaces/formserviceclient.h"

#include "common/numberrange.h"
#include "common/statics.h"
#include "marketplaces/categorymatchitem.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkReply>

namespace {
// A whole JSON number as decimal text; anything else gives "0".
QString wholeNumberText(const QJsonValue &value)
{
    qint64 number = 0;
    if (!value.isDouble() || !wholeNumberOf(value.toDouble(), number))
        return QStringLiteral("0");
    return QString::number(number);
}

QList<CategoryMatchItem *> marktDeSuggestions(const QJsonObject &answer)
{
    QList<CategoryMatchItem *> items;
    const QJsonArray categories =
        answer.value(QStringLiteral("result")).toObject().value(QStringLiteral("categories")).toArray();
    for (const QJsonValue &value : categories) {
        const QJsonObject category = value.toObject();
        if (category.value(QStringLiteral("isLeaf")) != QJsonValue(true))
            continue;
        QStringList names;
        for (const QJsonValue &name : category.value(QStringLiteral("fullName")).toArray())
            names << name.toString();
        auto *item = new CategoryMatchItem(wholeNumberText(category.value(QStringLiteral("categoryId"))),
                                           names.join(QStringLiteral(" > ")), QString());
        qInfo() << item->id;
        items << item;
    }
    return items;
}

QList<CategoryMatchItem *> kalaydoSuggestions(const QJsonObject &answer)
{
    QList<CategoryMatchItem *> items;
    const QJsonObject serviceResult = answer.value(QStringLiteral("ServiceResult")).toObject();
    for (const QJsonValue &value : serviceResult.value(QStringLiteral("Categories")).toArray()) {
        const QJsonObject category = value.toObject();
        items << new CategoryMatchItem(category.value(QStringLiteral("catpathno")).toString(),
                                       Statics::FixHtml(category.value(QStringLiteral("catpathname")).toString()),
                                       QString());
    }
    return items;
}
} // namespace

QList<CategoryMatchItem *> FormServiceClient::GetMatchCategories(const QString &text)
{
    lastError.clear();
    if (!ready())
        return {};
    Fields fields{{QStringLiteral("subject"), text}, {QStringLiteral("body"), text}};
    if (isKalaydo())
        fields << Fields{{QStringLiteral("limit"), QStringLiteral("10")},
                         {QStringLiteral("forAdvertCreation"), QStringLiteral("true")},
                         {QStringLiteral("onlyLeaf"), QStringLiteral("true")}};
    const BlockingHttp::Result reply = formCall(QStringLiteral("getSuggestedCategories"), fields);

    if (isKalaydo()) {
        if (!reply.ok()) {
            const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply.networkError);
            qDebug() << "GetCategoryMatches error:" << (name ? name : "UnknownNetworkError");
            return {};
        }
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(answerText(reply).toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            lastError = reply.errorText.isEmpty()
                ? tr("Die Kategorienvorschläge konnten nicht gelesen werden.")
                : tr("Die Kategorienvorschläge konnten nicht gelesen werden: %1").arg(reply.errorText);
            return {};
        }
        return kalaydoSuggestions(document.object());
    }

    // A failed request leaves no answer, which reads as an invalid one.
    const QByteArray answer = reply.ok() ? answerText(reply).toUtf8() : QByteArray();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(answer, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        lastError = tr("Aktion konnte nicht gesetzt werden, Antwort ungültig");
        return {};
    }
    if (!document.isObject()) {
        lastError = tr("Kategorien konnten nicht gelesen werden, Antwort ungültig");
        return {};
    }
    return marktDeSuggestions(document.object());
}

QString FormServiceClient::GetGenericAttributes(const QString &categoryId)
{
    return rawCall(QStringLiteral("getGenericAttributes"),
                   {{QStringLiteral("categoryId"), categoryId},
                    {QStringLiteral("forAdvertCreation"), QStringLiteral("true")}});
}
