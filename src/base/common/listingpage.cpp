#include "common/listingpage.h"

#include "common/jsonparse.h"
#include "common/numberrange.h"
#include "common/outsidefield.h"
#include "common/replyfailure.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {
QString tr(const char *text)
{
    return QCoreApplication::translate("ListingRead", text);
}

// The value at the members `path` from `object`: Absent where one is missing or null, OtherType
// where a step on the way is no object.
FieldRead<QJsonValue> valueAt(const QJsonObject &object, const QStringList &path)
{
    FieldRead<QJsonValue> value = FieldRead<QJsonValue>::read(QJsonValue(object));
    for (const QString &member : path) {
        const FieldRead<QJsonObject> step = OutsideField::object(value);
        if (!step.ok())
            return step.state() == FieldState::Absent ? FieldRead<QJsonValue>::absent()
                                                      : FieldRead<QJsonValue>::otherType();
        const QJsonValue next = step.value().value(member);
        value = next.isUndefined() || next.isNull() ? FieldRead<QJsonValue>::absent() : FieldRead<QJsonValue>::read(next);
    }
    return value;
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
    const FieldRead<QString> read = OutsideField::text(value);
    QString text = read.ok()
        ? read.value()
        : QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    text = text.simplified();
    return text.size() > 40 ? text.left(40) + QStringLiteral(" …") : text;
}
} // namespace

namespace ListingFailures {
std::optional<QString> member(const QJsonObject &answer, std::initializer_list<QString> path)
{
    const FieldRead<QJsonValue> report = OutsideField::at(answer, path);
    if (report.state() == FieldState::Absent)
        return std::nullopt;
    // A step on the way that is no object holds no report.
    if (!report.ok())
        return std::nullopt;
    const QJsonValue &value = report.value();
    const FieldRead<bool> flag = OutsideField::flag(value);
    const FieldRead<QString> text = OutsideField::text(value);
    const FieldRead<qint64> number = OutsideField::whole(value);
    const FieldRead<QJsonArray> list = OutsideField::array(value);
    if ((flag.ok() && !flag.value()) || (text.ok() && text.value().trimmed().isEmpty())
        || (number.ok() && number.value() == 0 && !value.isString()) || (list.ok() && list.value().isEmpty()))
        return std::nullopt;
    return messageIn(value);
}

QString messageIn(const QJsonValue &report)
{
    const FieldRead<QString> text = OutsideField::text(report);
    if (text.ok())
        return text.value().trimmed().left(200);
    const FieldRead<QJsonArray> list = OutsideField::array(report);
    if (list.ok())
        return list.value().isEmpty() ? QString() : messageIn(list.value().first());
    const FieldRead<QJsonObject> object = OutsideField::object(report);
    if (!object.ok())
        return QString();
    for (const char *key : {"systemMessage", "message", "userMessage", "ResultMessage", "description"}) {
        const FieldRead<QString> message = OutsideField::text(object.value(), QLatin1String(key));
        if (message.ok() && !message.value().trimmed().isEmpty())
            return message.value().trimmed().left(200);
    }
    return QString();
}
} // namespace ListingFailures

bool statedCount(const QString &digits, qint64 &count)
{
    const FieldRead<qint64> number = OutsideField::wholeText(digits);
    // Digits alone: a sign is no count.
    if (!number.ok() || digits.trimmed().startsWith(QLatin1Char('-')))
        return false;
    count = number.value();
    return true;
}

bool statedCount(const QJsonValue &value, qint64 &count)
{
    const FieldRead<qint64> number = OutsideField::whole(value);
    if (!number.ok() || number.value() < 0)
        return false;
    count = number.value();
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
    const auto body = [&answer] { return QJsonDocument(answer).toJson(QJsonDocument::Compact); };
    // An answer that says it failed lists nothing, whatever it carries beside: an empty list
    // there is no emptied account.
    if (shape.failure) {
        const std::optional<QString> failure = shape.failure(answer);
        if (failure)
            return failed(failure->trimmed().isEmpty() ? tr("Die Antwort meldet einen Fehler.") : *failure, body());
    }
    const FieldRead<QJsonObject> container = OutsideField::object(valueAt(answer, shape.container));
    if (!container.ok())
        return failed(noListing(body()));

    ListingRead read;
    read.m_page.m_container = container.value();
    for (const auto &count : {std::make_pair(&shape.total, &read.m_page.m_total),
                              std::make_pair(&shape.pages, &read.m_page.m_pages)}) {
        if (count.first->isEmpty())
            continue;
        const FieldRead<QJsonValue> value = valueAt(read.m_page.m_container, *count.first);
        if (value.state() == FieldState::OtherType)
            return failed(tr("Die Antwort nennt keine lesbare Anzahl."));
        if (value.ok() && !statedCount(value.value(), *count.second))
            return failed(tr("Die Antwort nennt keine lesbare Anzahl (%1).").arg(excerpt(value.value())));
    }
    const FieldRead<QJsonArray> entries = OutsideField::array(read.m_page.m_container, shape.entries);
    if (entries.ok()) {
        read.m_page.m_entries = entries.value();
    } else if (entries.state() == FieldState::OtherType || (read.m_page.m_total != 0 && read.m_page.m_pages != 0)) {
        // Without its entries a page is empty only where it states that nothing is listed.
        return failed(noListing(body()));
    }
    read.m_ok = true;
    return read;
}

const ListingPage &ListingRead::page() const
{
    // A caller that takes a page out of a failed read has a fault of its own: going on, it would
    // read an empty page as an emptied account.
    if (!m_ok)
        qFatal("ListingRead::page: a listing page that could not be read was used as read");
    return m_page;
}
