#include "categories/attributestring.h"

#include <QDate>

namespace {
const QChar kSeparator = QLatin1Char('|');
const QChar kAssign = QLatin1Char('=');
const QString kYearFormat = QStringLiteral("yyyy");
const QString kMonthFormat = QStringLiteral("MM/yyyy");
}

QStringList AttributeString::split(const QString &attributes)
{
    return attributes.split(kSeparator);
}

QString AttributeString::join(const QStringList &entries)
{
    return entries.join(kSeparator);
}

QString AttributeString::entry(const QString &name, const QString &value)
{
    return name + kAssign + value;
}

QString AttributeString::name(const QString &entry)
{
    const int at = entry.indexOf(kAssign);
    return at < 0 ? QString() : entry.left(at);
}

QString AttributeString::value(const QString &entry)
{
    const int at = entry.indexOf(kAssign);
    return at < 0 ? QString() : entry.mid(at + 1);
}

QString AttributeString::firstValue(const QStringList &entries, const QString &name)
{
    for (const QString &entry : entries) {
        if (AttributeString::name(entry) == name)
            return value(entry);
    }
    return QString();
}

QString AttributeString::firstFilledValue(const QStringList &entries, const QString &name)
{
    for (const QString &entry : entries) {
        if (AttributeString::name(entry) != name)
            continue;
        const QString found = value(entry);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

bool AttributeString::contains(const QStringList &entries, const QString &name, const QString &value)
{
    return entries.contains(entry(name, value));
}

QString AttributeString::number(double value)
{
    return QString::number(value, 'g', 6);
}

QString AttributeString::date(const QDate &date, const QString &displayFormat)
{
    if (displayFormat == kYearFormat)
        return date.toString(QStringLiteral("yyyy"));
    if (displayFormat == kMonthFormat)
        return date.toString(QStringLiteral("yyyy-MM"));
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QDate AttributeString::readDate(const QString &value, const QString &displayFormat)
{
    if (displayFormat == kMonthFormat)
        return QDate::fromString(value, QStringLiteral("yyyy-MM"));
    if (displayFormat == kYearFormat)
        return QDate::fromString(value + QStringLiteral(".01.01"), QStringLiteral("yyyy.MM.dd"));
    return QDate();
}
