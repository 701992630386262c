#pragma once

#include "common/outsidefield.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>

// Reads over OutsideField that the marketplace clients' answers need again and again.
namespace AnswerFields {
// The elements of the array at `path` from `object`, each as an object: an element that is no
// object stands as an empty one, so positions hold. None where no array stands there.
QList<QJsonObject> objects(const QJsonObject &object, std::initializer_list<QString> path);
QList<QJsonObject> objects(const QJsonValue &array);
// The texts of the array at `path`, in order: an element that is no text is left out.
QStringList texts(const QJsonObject &object, std::initializer_list<QString> path);
// A text only shown to the seller or stored with a row made new (a message, a label, an
// imported ad's description): the text read, or empty (never null). Never for a field of the
// seller's data.
QString shownText(const QJsonObject &object, std::initializer_list<QString> path);
} // namespace AnswerFields
