// Category suggestions and attribute definitions of the MarktDe and kalaydo service.
#include "marketplaces/formserviceclient.h"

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
QList<CategoryMatchItem *> marktDeSuggestions(const QJsonObject &answer)
{
    QList<CategoryMatchItem *> items;
    for (const QJsonObject &category :
         AnswerFields::objects(answer, {QStringLiteral("result"), QStringLiteral("categories")})) {
        if (category.value(QStringLiteral("isLeaf")) != QJsonValue(true))
            continue;
        // A category without its number cannot be chosen.
        const FieldRead<qint64> id = OutsideField::whole(category, QStringLiteral("categoryId"));
        if (!id.ok())
            continue;
        const QStringList names = AnswerFields::texts(category, {QStringLiteral("fullName")});
        auto *item = new CategoryMatchItem(QString::number(id.value()), names.join(QStringLiteral(" > ")), QString());
        qInfo() << item->id;
        items << item;
    }
    return items;
}

QList<CategoryMatchItem *> kalaydoSuggestions(const QJsonObject &answer)
{
    QList<CategoryMatchItem *> items;
    for (const QJsonObject &category :
         AnswerFields::objects(answer, {QStringLiteral("ServiceResult"), QStringLiteral("Categories")})) {
        const FieldRead<QString> id = OutsideField::id(category, QStringLiteral("catpathno"));
        if (!id.ok())
            continue;
        items << new CategoryMatchItem(id.value(),
                                       Statics::FixHtml(AnswerFields::shownText(category, {QStringLiteral("catpathname")})),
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
