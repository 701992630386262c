#pragma once

#include <QJsonValue>
#include <QString>

// Parses a reply as JSON. An object or array comes back as such, a lone value as that
// value; on a parse error the result is undefined and `parseError` holds the parser's text.
QJsonValue parseJson(const QString &json, QString &parseError);
