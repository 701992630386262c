// The plain-text description of an ad made from a Shopware article.
#include "shopimport/shopware.h"

#include "common/outsidefield.h"
#include "common/statics.h"

#include <QJsonArray>
#include <QTextDocument>

namespace {

// An attribute as the description shows it: a text as it stands, a number in general notation,
// a flag as 1 or 0; an attribute without a value (null, a list, an object) shows 0.
QString attributeText(const QJsonValue &value)
{
    if (value.isString())
        return OutsideField::text(value).value();
    const FieldRead<double> number = OutsideField::decimal(value);
    if (number.ok())
        return QString::number(number.value(), 'g', 6);
    const FieldRead<bool> flag = OutsideField::flag(value);
    return flag.ok() && flag.value() ? QStringLiteral("1") : QStringLiteral("0");
}

// An optional text of the description; a part that can't be read shows nothing.
QString shownText(const FieldRead<QString> &read)
{
    return read.ok() ? read.value() : QStringLiteral("");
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

bool Shopware::generateShopwareDescription(QString &description, const QJsonValue &articleEntry,
                                           const QJsonValue &articleDetails, const QJsonObject &propertyGroups) const
{
    bool namesRead = true;
    const FieldRead<QJsonObject> detailsRead = OutsideField::object(articleDetails);
    const QJsonObject details = detailsRead.ok() ? detailsRead.value() : QJsonObject();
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
        description = shownText(OutsideField::text(details, QStringLiteral("description")));
        if (fixText.contains(QLatin1String("SKIPDESCRIPTION[]")))
            description = QStringLiteral("");
    }

    // A property whose option can't be read is left out; an option's name that can't be found or
    // read shows as its id.
    const FieldRead<QJsonArray> properties = OutsideField::array(details, QStringLiteral("propertyValues"));
    if (properties.ok() && !fixText.contains(QLatin1String("SKIPPROPERTIES[]"))) {
        const FieldRead<QJsonObject> groupRead = OutsideField::object(details, QStringLiteral("propertyGroup"));
        const QJsonObject group = groupRead.ok() ? groupRead.value() : QJsonObject();
        const QJsonArray &values = properties.value();
        if (!values.isEmpty())
            description += QStringLiteral("\n\n") + shownText(OutsideField::text(group, QStringLiteral("name")))
                + QStringLiteral("\n\n");
        const FieldRead<qint64> groupId = OutsideField::whole(group, QStringLiteral("id"));
        const FieldRead<QJsonArray> groups = OutsideField::array(propertyGroups, QStringLiteral("data"));
        if (!values.isEmpty() && !groups.ok())
            namesRead = false;
        for (const QJsonValue &entry : values) {
            const FieldRead<QJsonObject> property = OutsideField::object(entry);
            const FieldRead<qint64> optionId =
                property.ok() ? OutsideField::whole(property.value(), QStringLiteral("optionId")) : FieldRead<qint64>::otherType();
            if (!optionId.ok())
                continue;
            QString optionName = QString::number(optionId.value());
            for (const QJsonValue &candidate : groups.ok() ? groups.value() : QJsonArray()) {
                const FieldRead<QJsonObject> known = OutsideField::object(candidate);
                const FieldRead<qint64> knownId =
                    known.ok() ? OutsideField::whole(known.value(), QStringLiteral("id")) : FieldRead<qint64>::otherType();
                const FieldRead<QJsonArray> options =
                    known.ok() ? OutsideField::array(known.value(), QStringLiteral("options")) : FieldRead<QJsonArray>::otherType();
                if (!knownId.ok() || !groupId.ok() || knownId.value() != groupId.value() || !options.ok())
                    continue;
                for (const QJsonValue &option : options.value()) {
                    const FieldRead<QJsonObject> optionObject = OutsideField::object(option);
                    if (!optionObject.ok())
                        continue;
                    const FieldRead<qint64> id = OutsideField::whole(optionObject.value(), QStringLiteral("id"));
                    if (id.ok() && id.value() == optionId.value())
                        OutsideField::text(optionObject.value(), QStringLiteral("name")).assignTo(optionName);
                }
            }
            description += optionName + QStringLiteral(": ")
                + shownText(OutsideField::text(property.value(), QStringLiteral("value"))) + QStringLiteral("\n");
        }
    }

    description.replace(QStringLiteral("Zizadov"), QStringLiteral("EIGENSCHAFTEN"));

    if (!headerText.isEmpty()) {
        description += QStringLiteral("\r\n") + headerText;
        const FieldRead<QJsonObject> entry = OutsideField::object(articleEntry);
        const FieldRead<QJsonObject> mainRead =
            entry.ok() ? OutsideField::object(entry.value(), QStringLiteral("mainDetail")) : FieldRead<QJsonObject>::absent();
        const QJsonObject mainDetail = mainRead.ok() ? mainRead.value() : QJsonObject();
        if (mainDetail.contains(QLatin1String("attribute"))) {
            const FieldRead<QJsonObject> attributesRead = OutsideField::object(mainDetail, QStringLiteral("attribute"));
            const QJsonObject attributes = attributesRead.ok() ? attributesRead.value() : QJsonObject();
            for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
                QString text = attributeText(it.value());
                cleanAttribute(text);
                description.replace(QLatin1Char('[') + it.key() + QLatin1Char(']'), text);
            }
            description.replace(QStringLiteral("[number]"), attributeText(mainDetail.value(QLatin1String("number"))));
        }
    }

    Statics::FixIt(description,
                   shownText(OutsideField::text(
                       OutsideField::at(details, {QStringLiteral("mainDetail"), QStringLiteral("number")}))),
                   fixText);
    return namesRead;
}
