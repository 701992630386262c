#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

// Parses a reply as JSON. An object or array comes back as such, a lone value as that
// value; on a parse error the result is undefined and `parseError` holds the parser's text.
QJsonValue parseJson(const QString &json, QString &parseError);

// Outside bytes (a reply, a file) as text, every byte of them. A sequence that is no UTF-8, and a
// NUL, becomes U+FFFD rather than costing the whole answer (the JSON parser refuses a document
// with one) or all after it; `replaced`, when given, tells whether any did.
QString lenientUtf8(const QByteArray &bytes, bool *replaced = nullptr);
