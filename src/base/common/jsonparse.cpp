#include "common/jsonparse.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QTextCodec>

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

QString lenientUtf8(const QByteArray &bytes, bool *replaced)
{
    // Sized, since the overload of a byte array stops at the first NUL and drops all after it.
    QString text = QString::fromUtf8(bytes.constData(), bytes.size());
    // A NUL counts as a bad byte as well: kept, the JSON parser would refuse the answer for it.
    const bool nul = bytes.contains('\0');
    if (nul)
        text.replace(QChar(0), QChar::ReplacementCharacter);
    if (replaced) {
        // The codec counts what it could not read; a sequence cut off at the end counts as well.
        QTextCodec::ConverterState state;
        QTextCodec::codecForMib(106)->toUnicode(bytes.constData(), bytes.size(), &state);
        *replaced = nul || state.invalidChars > 0 || state.remainingChars > 0;
    }
    return text;
}
