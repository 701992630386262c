#pragma once

#include <QString>
#include <QStringList>

class QDate;

// The attribute string of a category: entries of "name=value" joined by "|".
// Nothing is escaped: a "|" inside a value splits it, and the name ends at the
// first "=". These helpers read and write it; the forms decide which entries
// they take.
class AttributeString
{
public:
    AttributeString() = delete;

    // Every entry, empty ones included.
    static QStringList split(const QString &attributes);
    static QString join(const QStringList &entries);
    static QString entry(const QString &name, const QString &value);
    // The text before the first "="; empty when there is no "=".
    static QString name(const QString &entry);
    // The text after the first "="; empty when there is no "=".
    static QString value(const QString &entry);

    // The value of the first entry of that name; a null text when there is none.
    static QString firstValue(const QStringList &entries, const QString &name);
    // The value of the first entry of that name whose value is not empty.
    static QString firstFilledValue(const QStringList &entries, const QString &name);
    // True when some entry is exactly name=value.
    static bool contains(const QStringList &entries, const QString &name, const QString &value);

    // Decimal numbers: general form with six significant digits (65.5, 12345.7, 1e+06).
    static QString number(double value);
    // "yyyy" and "MM/yyyy" inputs write "yyyy" and "yyyy-MM"; every other form "yyyy-MM-dd".
    static QString date(const QDate &date, const QString &displayFormat);
    // The saved value of a date input of that display format; invalid when it does not read.
    static QDate readDate(const QString &value, const QString &displayFormat);
};
