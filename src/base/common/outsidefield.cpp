#include "common/outsidefield.h"

#include "common/numberrange.h"

#include <QLocale>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace OutsideFieldDetail {
void usedUnread(const char *where)
{
    // A caller that takes a value from a field that was not read has a fault of its own; going on
    // would write a made-up value over the seller's data.
    std::fprintf(stderr, "%s: a field that was not read was used as read\n", where);
    std::abort();
}
} // namespace OutsideFieldDetail

namespace {
// Doubles hold whole numbers exactly up to here; beyond, a peer's id would be read as another.
constexpr double kExactWhole = 9007199254740992.0; // 2^53
// No price a seller states comes near; beyond, cents would not be exact.
constexpr double kLargestPrice = 1e12;

bool isDigits(const QStringRef &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Groups of a thousands-grouped whole number: 1–3 digits, then groups of exactly 3.
bool isGrouped(const QString &text, QChar separator, QString &digits)
{
    const QStringList groups = text.split(separator);
    if (groups.size() < 2 || groups.first().size() > 3 || !isDigits(QStringRef(&groups.first())))
        return false;
    for (int i = 1; i < groups.size(); ++i) {
        if (groups.at(i).size() != 3 || !isDigits(QStringRef(&groups.at(i))))
            return false;
    }
    digits = groups.join(QString());
    return true;
}

// The decimal a text states, as "digits" or "digits.digits" for the C locale; false where the
// text is no decimal or its separators could be read two ways.
bool plainDecimal(QString text, QString &plain)
{
    text = text.trimmed();
    QString sign;
    if (text.startsWith(QLatin1Char('-'))) {
        sign = QStringLiteral("-");
        text.remove(0, 1);
    }
    if (text.isEmpty())
        return false;
    const int dots = text.count(QLatin1Char('.'));
    const int commas = text.count(QLatin1Char(','));
    QString whole;
    QString fraction;
    if (dots == 0 && commas == 0) {
        whole = text;
    } else if (dots > 0 && commas > 0) {
        // Both: the last one is the decimal separator, it stands once, the other groups thousands.
        const QChar decimal = text.lastIndexOf(QLatin1Char('.')) > text.lastIndexOf(QLatin1Char(','))
            ? QLatin1Char('.')
            : QLatin1Char(',');
        const QChar grouping = decimal == QLatin1Char('.') ? QLatin1Char(',') : QLatin1Char('.');
        if (text.count(decimal) != 1)
            return false;
        const int at = text.indexOf(decimal);
        fraction = text.mid(at + 1);
        if (!isGrouped(text.left(at), grouping, whole))
            return false;
    } else {
        const QChar separator = dots > 0 ? QLatin1Char('.') : QLatin1Char(',');
        if (dots + commas > 1) {
            // Only grouping stands more than once.
            if (!isGrouped(text, separator, whole))
                return false;
        } else {
            const int at = text.indexOf(separator);
            whole = text.left(at);
            fraction = text.mid(at + 1);
            // "1.234" may be a thousand and more or a little more than one.
            if (fraction.size() == 3 && whole != QLatin1String("0"))
                return false;
            if (fraction.isEmpty())
                return false;
        }
    }
    if (!isDigits(QStringRef(&whole)) || (!fraction.isEmpty() && !isDigits(QStringRef(&fraction))))
        return false;
    plain = sign + whole + (fraction.isEmpty() ? QString() : QLatin1Char('.') + fraction);
    return true;
}

template <typename T>
FieldRead<T> unreadAs(FieldState state)
{
    return state == FieldState::Absent ? FieldRead<T>::absent() : FieldRead<T>::otherType();
}

bool missing(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

FieldRead<qint64> inCents(const FieldRead<double> &price)
{
    if (!price.ok())
        return unreadAs<qint64>(price.state());
    if (std::fabs(price.value()) > kLargestPrice)
        return FieldRead<qint64>::otherType();
    return FieldRead<qint64>::read(std::llround(price.value() * 100.0));
}
} // namespace

namespace OutsideField {
FieldRead<QString> text(const QJsonValue &value)
{
    if (value.isString())
        return FieldRead<QString>::read(value.toString());
    if (missing(value))
        return FieldRead<QString>::absent();
    qint64 number = 0;
    if (value.isDouble() && std::fabs(value.toDouble()) <= kExactWhole && wholeNumberOf(value.toDouble(), number))
        return FieldRead<QString>::read(QString::number(number));
    return FieldRead<QString>::otherType();
}

FieldRead<qint64> whole(const QJsonValue &value)
{
    if (missing(value))
        return FieldRead<qint64>::absent();
    if (value.isString()) {
        const FieldRead<qint64> read = wholeText(value.toString());
        // An empty string is there, just not a number.
        return read.state() == FieldState::Absent ? FieldRead<qint64>::otherType() : read;
    }
    qint64 number = 0;
    if (value.isDouble() && std::fabs(value.toDouble()) <= kExactWhole && wholeNumberOf(value.toDouble(), number))
        return FieldRead<qint64>::read(number);
    return FieldRead<qint64>::otherType();
}

FieldRead<double> decimal(const QJsonValue &value)
{
    if (missing(value))
        return FieldRead<double>::absent();
    if (value.isString()) {
        const FieldRead<double> read = decimalText(value.toString());
        return read.state() == FieldState::Absent ? FieldRead<double>::otherType() : read;
    }
    if (value.isDouble() && std::isfinite(value.toDouble()))
        return FieldRead<double>::read(value.toDouble());
    return FieldRead<double>::otherType();
}

FieldRead<bool> flag(const QJsonValue &value)
{
    if (value.isBool())
        return FieldRead<bool>::read(value.toBool());
    if (missing(value))
        return FieldRead<bool>::absent();
    if (value.isString()) {
        const QString word = value.toString().trimmed();
        if (word == QLatin1String("true"))
            return FieldRead<bool>::read(true);
        if (word == QLatin1String("false"))
            return FieldRead<bool>::read(false);
    }
    return FieldRead<bool>::otherType();
}

FieldRead<QString> id(const QJsonValue &value)
{
    const FieldRead<QString> read = text(value);
    if (!read.ok())
        return read;
    const QString key = read.value().trimmed();
    return key.isEmpty() ? FieldRead<QString>::otherType() : FieldRead<QString>::read(key);
}

FieldRead<qint64> cents(const QJsonValue &value)
{
    return inCents(decimal(value));
}

FieldRead<QJsonObject> object(const QJsonValue &value)
{
    if (value.isObject())
        return FieldRead<QJsonObject>::read(value.toObject());
    return missing(value) ? FieldRead<QJsonObject>::absent() : FieldRead<QJsonObject>::otherType();
}

FieldRead<QJsonArray> array(const QJsonValue &value)
{
    if (value.isArray())
        return FieldRead<QJsonArray>::read(value.toArray());
    return missing(value) ? FieldRead<QJsonArray>::absent() : FieldRead<QJsonArray>::otherType();
}

FieldRead<QJsonValue> at(const QJsonObject &object, std::initializer_list<QString> path)
{
    QJsonValue value(object);
    for (const QString &member : path) {
        if (missing(value))
            return FieldRead<QJsonValue>::absent();
        if (!value.isObject())
            return FieldRead<QJsonValue>::otherType();
        value = value.toObject().value(member);
    }
    if (missing(value))
        return FieldRead<QJsonValue>::absent();
    return FieldRead<QJsonValue>::read(value);
}

FieldRead<QString> text(const FieldRead<QJsonValue> &value)
{
    return value.ok() ? text(value.value()) : unreadAs<QString>(value.state());
}

FieldRead<qint64> whole(const FieldRead<QJsonValue> &value)
{
    return value.ok() ? whole(value.value()) : unreadAs<qint64>(value.state());
}

FieldRead<double> decimal(const FieldRead<QJsonValue> &value)
{
    return value.ok() ? decimal(value.value()) : unreadAs<double>(value.state());
}

FieldRead<bool> flag(const FieldRead<QJsonValue> &value)
{
    return value.ok() ? flag(value.value()) : unreadAs<bool>(value.state());
}

FieldRead<QString> id(const FieldRead<QJsonValue> &value)
{
    return value.ok() ? id(value.value()) : unreadAs<QString>(value.state());
}

FieldRead<qint64> cents(const FieldRead<QJsonValue> &value)
{
    return value.ok() ? cents(value.value()) : unreadAs<qint64>(value.state());
}

FieldRead<QJsonObject> object(const FieldRead<QJsonValue> &value)
{
    return value.ok() ? object(value.value()) : unreadAs<QJsonObject>(value.state());
}

FieldRead<QJsonArray> array(const FieldRead<QJsonValue> &value)
{
    return value.ok() ? array(value.value()) : unreadAs<QJsonArray>(value.state());
}

FieldRead<qint64> wholeText(const QString &text)
{
    QString digits = text.trimmed();
    if (digits.isEmpty())
        return FieldRead<qint64>::absent();
    const bool negative = digits.startsWith(QLatin1Char('-'));
    if (negative)
        digits.remove(0, 1);
    if (!isDigits(QStringRef(&digits)))
        return FieldRead<qint64>::otherType();
    bool ok = false;
    const qint64 number = digits.toLongLong(&ok);
    if (!ok)
        return FieldRead<qint64>::otherType();
    return FieldRead<qint64>::read(negative ? -number : number);
}

FieldRead<double> decimalText(const QString &text)
{
    if (text.trimmed().isEmpty())
        return FieldRead<double>::absent();
    QString plain;
    if (!plainDecimal(text, plain))
        return FieldRead<double>::otherType();
    bool ok = false;
    const double number = QLocale::c().toDouble(plain, &ok);
    if (!ok || !std::isfinite(number))
        return FieldRead<double>::otherType();
    return FieldRead<double>::read(number);
}

FieldRead<qint64> centsText(const QString &text)
{
    return inCents(decimalText(text));
}
} // namespace OutsideField
