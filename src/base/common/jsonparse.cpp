#include "common/jsonparse.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

QJsonValue parseJson(const QString &json, QString &parseError)
{
    parseError.clear();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError)
        return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    // The parser takes only objects and arrays; a lone value is valid JSON all the same.
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + json.toUtf8() + ']');
    if (wrapped.isArray() && wrapped.array().size() == 1)
        return wrapped.array().first();
    parseError = error.errorString();
    return QJsonValue(QJsonValue::Undefined);
}
