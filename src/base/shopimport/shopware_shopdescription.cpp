// The plain-text description of an ad made from a Shopware article.
#include "shopimport/shopware.h"

#include "common/statics.h"

#include <QJsonArray>
#include <QTextDocument>

namespace {

QString attributeText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', 6);
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return QStringLiteral("0");
    }
}

void cleanAttribute(QString &text)
{
    text.remove(QStringLiteral("<p>"));
    text.replace(QStringLiteral("</p>"), QStringLiteral("\n\n"));
    text.replace(QStringLiteral("<br />"), QStringLiteral("\n"));
    text.replace(QStringLiteral("<br/>"), QStringLiteral("\n"));
    text.replace(QStringLiteral("<br>"), QStringLiteral("\n"));
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
}

} // namespace

void Shopware::generateShopwareDescription(QString &description, const QJsonValue &articleEntry,
                                           const QJsonValue &articleDetails, const QJsonObject &propertyGroups) const
{
    const QJsonObject details = articleDetails.toObject();
    if (!description.isEmpty()) {
        QTextDocument document;
        document.setHtml(description);
        description = document.toPlainText();
        description.replace(QStringLiteral("\r \r "), QStringLiteral("\r\r"));
        description.replace(QStringLiteral("\n \n "), QStringLiteral("\n\n"));
        description.replace(QStringLiteral("\r\n \r\n "), QStringLiteral("\r\n\r\n"));
        while (description.contains(QLatin1String("\r\n\r\n\r\n")))
            description.replace(QStringLiteral("\r\n\r\n\r\n"), QStringLiteral("\r\n\r\n"));
    } else {
        description = details.value(QLatin1String("description")).toString();
        if (fixText.contains(QLatin1String("SKIPDESCRIPTION[]")))
            description = QStringLiteral("");
    }

    const QJsonValue properties = details.value(QLatin1String("propertyValues"));
    if (properties.isArray() && !fixText.contains(QLatin1String("SKIPPROPERTIES[]"))) {
        const QJsonObject group = details.value(QLatin1String("propertyGroup")).toObject();
        const QJsonArray values = properties.toArray();
        if (!values.isEmpty())
            description += QStringLiteral("\n\n") + group.value(QLatin1String("name")).toString() + QStringLiteral("\n\n");
        const int groupId = group.value(QLatin1String("id")).toInt();
        const QJsonArray groups = propertyGroups.value(QLatin1String("data")).toArray();
        for (const QJsonValue &entry : values) {
            const QJsonObject property = entry.toObject();
            const int optionId = property.value(QLatin1String("optionId")).toInt();
            QString optionName = QString::number(optionId);
            for (const QJsonValue &candidate : groups) {
                const QJsonObject known = candidate.toObject();
                if (known.value(QLatin1String("id")).toInt() != groupId || !known.value(QLatin1String("options")).isArray())
                    continue;
                for (const QJsonValue &option : known.value(QLatin1String("options")).toArray()) {
                    if (option.toObject().value(QLatin1String("id")).toInt() == optionId)
                        optionName = option.toObject().value(QLatin1String("name")).toString();
                }
            }
            description += optionName + QStringLiteral(": ") + property.value(QLatin1String("value")).toString()
                + QStringLiteral("\n");
        }
    }

    description.replace(QStringLiteral("Zizadov"), QStringLiteral("EIGENSCHAFTEN"));

    if (!headerText.isEmpty()) {
        description += QStringLiteral("\r\n") + headerText;
        const QJsonObject mainDetail = articleEntry.toObject().value(QLatin1String("mainDetail")).toObject();
        if (mainDetail.contains(QLatin1String("attribute"))) {
            const QJsonObject attributes = mainDetail.value(QLatin1String("attribute")).toObject();
            for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
                QString text = attributeText(it.value());
                cleanAttribute(text);
                description.replace(QLatin1Char('[') + it.key() + QLatin1Char(']'), text);
            }
            description.replace(QStringLiteral("[number]"), attributeText(mainDetail.value(QLatin1String("number"))));
        }
    }

    Statics::FixIt(description,
                   details.value(QLatin1String("mainDetail")).toObject().value(QLatin1String("number")).toString(),
                   fixText);
}
