#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QString>

// Reading the JSON of shop answers.
namespace ShopJson {

// An id as text: a number in decimal, a text as it stands, anything else "0".
QString idText(const QJsonValue &value);

// Orders an array of objects in place, ascending by an integer member; a missing member
// or one that is no whole number counts as 0. Equal keys keep no defined order.
void sortByIntMember(QJsonArray &array, const QString &member);

} // namespace ShopJson
