#include "common/statics.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>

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
