#include "common/statics.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>

#include <limits>

namespace {

// Points are thousands separators when a comma is present too. In prices
// written for people (German style) also when they group the digits in threes
// ("1.234 €", "12.345.678"); a lone point before other digits stays the
// decimal separator ("12.99", "0.500").
QString withoutThousandsPoints(QString price, bool germanStyle)
{
    static const QRegularExpression grouped(QStringLiteral("^\\D*[1-9]\\d{0,2}(\\.\\d{3})+\\D*$"));
    if ((price.contains(QLatin1Char('.')) && price.contains(QLatin1Char(',')))
        || (germanStyle && grouped.match(price).hasMatch()))
        price.remove(QLatin1Char('.'));
    return price;
}

// The ASCII digits of the text as a whole number; 0 without digits or beyond int.
int wholeNumber(const QString &text)
{
    QString digits;
    for (QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    return digits.toInt();
}

// Cuts the text before its decimal separator: the first comma, else the first point.
QString wholePart(const QString &price)
{
    const QChar separator = price.contains(QLatin1Char(',')) ? QLatin1Char(',') : QLatin1Char('.');
    return price.section(separator, 0, 0);
}

// A plain machine number ("12", "-3.5", "19.900000"), as shop interfaces send them: its
// whole units (as wholeNumber() reads them) and the first two decimals, '0' where missing.
// False for any other text, which takes the general road.
bool plainNumber(const QString &text, int &units, QChar &first, QChar &second)
{
    const int size = text.size();
    int at = size > 0 && text.at(0) == QLatin1Char('-') ? 1 : 0;
    const int digitsStart = at;
    qint64 value = 0;
    for (; at < size && text.at(at) >= QLatin1Char('0') && text.at(at) <= QLatin1Char('9'); ++at) {
        if (value <= std::numeric_limits<int>::max())
            value = value * 10 + (text.at(at).unicode() - '0');
    }
    if (at == digitsStart)
        return false;
    first = second = QLatin1Char('0');
    if (at < size) {
        if (text.at(at) != QLatin1Char('.'))
            return false;
        for (int decimal = at + 1; decimal < size; ++decimal) {
            const QChar c = text.at(decimal);
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            if (decimal == at + 1)
                first = c;
            else if (decimal == at + 2)
                second = c;
        }
    }
    // Beyond int the whole part reads as 0.
    units = value > std::numeric_limits<int>::max() ? 0 : int(value);
    return true;
}

} // namespace

QString Statics::GetPriceText(QString priceType, QString price)
{
    if (priceType == QLatin1String("2"))
        return QObject::tr("Zu verschenken");
    if (priceType == QLatin1String("3"))
        return QObject::tr("Tauschen");
    if (priceType == QLatin1String("4"))
        return QObject::tr("Bester Preis");
    QString text = (price.isNull() ? QStringLiteral("") : price) + QString::fromUtf8(" \u20ac");
    if (priceType == QLatin1String("1"))
        text += QObject::tr(" VB");
    return text;
}

QString Statics::FixPrice(const QString &price, bool roundUp, bool roundHalf)
{
    // Cutting is used on prices read from web pages, rounding on the machine
    // decimals of shop interfaces, where "12.999" has three decimals.
    const bool cutting = !roundUp && !roundHalf;
    int plainUnits = 0;
    QChar first;
    QChar second;
    if (!cutting && plainNumber(price, plainUnits, first, second)) {
        const int value = (first.unicode() - '0') * 10 + (second.unicode() - '0');
        if (first != QLatin1Char('0') && (roundHalf ? value >= 50 : value > 0))
            ++plainUnits;
        return QString::number(plainUnits);
    }
    QString text = withoutThousandsPoints(QString(price).remove(QLatin1Char('\'')), cutting);
    if (cutting)
        return QString::number(wholeNumber(wholePart(text)));

    text.replace(QLatin1Char(','), QLatin1Char('.'));
    int units = wholeNumber(text.section(QLatin1Char('.'), 0, 0));
    if (text.contains(QLatin1Char('.'))) {
        const QString cents = (text.section(QLatin1Char('.'), 1) + QStringLiteral("00")).left(2);
        if (cents.at(0) != QLatin1Char('0')) {
            const int value = cents.toInt();
            if (roundHalf ? value >= 50 : value > 0)
                ++units;
        }
    }
    return QString::number(units);
}

QString Statics::FormatPriceToGerman(const QString &price)
{
    QString text = price;
    if (text.contains(QLatin1Char('.')) && text.contains(QLatin1Char(',')))
        text.remove(QLatin1Char('.'));
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    // Only empty cents go, not the zeros of "12,005".
    static const QRegularExpression emptyCents(QStringLiteral(",00(?!\\d)"));
    text.remove(emptyCents);
    return text;
}

double Statics::FixPriceToDouble(QString price)
{
    return wholePart(withoutThousandsPoints(price, false)).toDouble();
}

QDateTime Statics::FixDateTimeOrDefault(const QString &text, QDateTime defaultValue)
{
    if (text.isEmpty())
        return defaultValue;
    QString cleaned = text;
    cleaned.replace(QLatin1Char('T'), QLatin1Char(' '));
    cleaned.remove(QStringLiteral(".000Z"));
    const QDateTime parsed = QDateTime::fromString(cleaned, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return parsed.isValid() ? parsed : defaultValue;
}
