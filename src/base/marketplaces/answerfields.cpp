#include "marketplaces/answerfields.h"

namespace AnswerFields {
QList<QJsonObject> objects(const QJsonValue &array)
{
    QList<QJsonObject> elements;
    const FieldRead<QJsonArray> list = OutsideField::array(array);
    if (!list.ok())
        return elements;
    for (const QJsonValue &value : list.value()) {
        const FieldRead<QJsonObject> element = OutsideField::object(value);
        elements << (element.ok() ? element.value() : QJsonObject());
    }
    return elements;
}

QList<QJsonObject> objects(const QJsonObject &object, std::initializer_list<QString> path)
{
    const FieldRead<QJsonValue> array = OutsideField::at(object, path);
    return array.ok() ? objects(array.value()) : QList<QJsonObject>();
}

QStringList texts(const QJsonObject &object, std::initializer_list<QString> path)
{
    QStringList result;
    const FieldRead<QJsonArray> list = OutsideField::array(OutsideField::at(object, path));
    for (const QJsonValue &value : list.ok() ? list.value() : QJsonArray()) {
        const FieldRead<QString> text = OutsideField::text(value);
        if (text.ok())
            result << text.value();
    }
    return result;
}

QString shownText(const QJsonObject &object, std::initializer_list<QString> path)
{
    QString text;
    (void)OutsideField::text(OutsideField::at(object, path)).assignTo(text);
    // Bound into a text column that takes no null.
    return text.isNull() ? QStringLiteral("") : text;
}
} // namespace AnswerFields
