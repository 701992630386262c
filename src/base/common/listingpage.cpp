#include "common/listingpage.h"

#include "common/jsonparse.h"
#include "common/numberrange.h"
#include "common/replyfailure.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {
QString tr(const char *text)
{
    return QCoreApplication::translate("ListingRead", text);
}

// The value at the members `path` from `object`; undefined where one is missing or no object.
QJsonValue valueAt(const QJsonObject &object, const QStringList &path)
{
    QJsonValue value(object);
    for (const QString &member : path) {
        if (!value.isObject())
            return QJsonValue(QJsonValue::Undefined);
        value = value.toObject().value(member);
    }
    return value;
}

bool stated(const QJsonValue &value)
{
    return !value.isUndefined() && !value.isNull();
}

// An answer without the listing, with the service's own word where it has one.
QString noListing(const QByteArray &body)
{
    const QString message = ReplyFailure::serviceMessage(body);
    return message.isEmpty() ? tr("Die Antwort enthält die Liste nicht.")
                             : tr("Die Antwort enthält die Liste nicht: %1").arg(message);
}

// A value from outside as the user reads it, short.
QString excerpt(const QJsonValue &value)
{
    QString text = value.isString()
        ? value.toString()
        : QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    text = text.simplified();
    return text.size() > 40 ? text.left(40) + QStringLiteral(" …") : text;
}
} // namespace

bool statedCount(const QString &digits, qint64 &count)
{
    const QString text = digits.trimmed();
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    if (!ok)
        return false;
    count = number;
    return true;
}

bool statedCount(const QJsonValue &value, qint64 &count)
{
    if (value.isString())
        return statedCount(value.toString(), count);
    qint64 number = 0;
    if (!value.isDouble() || !wholeNumberOf(value.toDouble(), number) || number < 0)
        return false;
    count = number;
    return true;
}

ListingRead ListingRead::failed(const QString &cause, const QByteArray &body)
{
    ListingRead read;
    // A failure without a word of its own still is one.
    read.m_cause = cause.trimmed().isEmpty() ? tr("Die Anfrage ist fehlgeschlagen.") : cause.trimmed();
    read.m_page.m_body = body;
    return read;
}

ListingRead ListingRead::parse(const QByteArray &body, const ListingShape &shape)
{
    if (body.trimmed().isEmpty())
        return failed(tr("Die Antwort ist leer."), body);
    QJsonParseError error;
    // A byte that is no UTF-8 in one entry's text costs that character, not the page.
    const QJsonDocument document = QJsonDocument::fromJson(lenientUtf8(body).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return failed(tr("Die Antwort ist kein JSON."), body);
    if (!document.isObject())
        return failed(noListing(body), body);
    ListingRead read = parse(document.object(), shape);
    read.m_page.m_body = body;
    return read;
}

ListingRead ListingRead::parse(const QJsonObject &answer, const ListingShape &shape)
{
    const QJsonValue container = valueAt(answer, shape.container);
    const auto body = [&answer] { return QJsonDocument(answer).toJson(QJsonDocument::Compact); };
    if (!container.isObject())
        return failed(noListing(body()));

    ListingRead read;
    read.m_page.m_container = container.toObject();
    for (const auto &count : {std::make_pair(&shape.total, &read.m_page.m_total),
                              std::make_pair(&shape.pages, &read.m_page.m_pages)}) {
        if (count.first->isEmpty())
            continue;
        const QJsonValue value = valueAt(read.m_page.m_container, *count.first);
        if (stated(value) && !statedCount(value, *count.second))
            return failed(tr("Die Antwort nennt keine lesbare Anzahl (%1).").arg(excerpt(value)));
    }
    const QJsonValue entries = read.m_page.m_container.value(shape.entries);
    if (entries.isArray()) {
        read.m_page.m_entries = entries.toArray();
    } else if (stated(entries) || (read.m_page.m_total != 0 && read.m_page.m_pages != 0)) {
        // Without its entries a page is empty only where it states that nothing is listed.
        return failed(noListing(body()));
    }
    read.m_ok = true;
    return read;
}

const ListingPage &ListingRead::page() const
{
    Q_ASSERT(m_ok);
    return m_page;
}
