#include "common/statics.h"

#include <QCoreApplication>
#include <QLocale>
#include <QDateTime>
#include <QRegularExpression>

#include <cmath>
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

// The words of the price types a price column may hold in place of a number.
bool isPriceTypeWord(const QString &text)
{
    for (const char *word : {"VB", "Zu verschenken", "Tauschen", "Bester Preis"}) {
        if (text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The text without a currency in front of or behind the number, and without a trailing "VB":
// "12,50 €", "EUR 45", "50 VB".
QString withoutCurrency(QString text)
{
    static const QRegularExpression front(QStringLiteral("^(\\x{20ac}|EUR|Euro)\\s*"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression back(QStringLiteral("\\s*(\\x{20ac}|EUR|Euro)?\\s*(VB)?$"),
                                         QRegularExpression::CaseInsensitiveOption);
    text.remove(front);
    text.remove(back);
    return text.trimmed();
}

// The whole units of a price that was read as a number, as FixPrice rounds them.
FieldRead<int> unitsOf(double value, bool roundUp, bool roundHalf)
{
    // Rounding adds at most one unit.
    if (!std::isfinite(value) || value < 0 || value >= double(std::numeric_limits<int>::max()))
        return FieldRead<int>::otherType();
    return FieldRead<int>::read(Statics::FixPrice(QString::number(value, 'f', 6), roundUp, roundHalf).toInt());
}

} // namespace

int PriceRead::units() const
{
    if (m_fault != Fault::None)
        OutsideFieldDetail::usedUnread("PriceRead::units");
    return m_units;
}

QString PriceRead::reason(const QString &price) const
{
    const QString shown = QString::fromUtf8("\u201e") + price.trimmed().left(40) + QString::fromUtf8("\u201c");
    switch (m_fault) {
    case Fault::None:
        break;
    case Fault::NoNumber:
        return QObject::tr("Der Preis %1 ist keine Zahl").arg(shown);
    case Fault::Exponent:
        return QObject::tr("Der Preis %1 hat einen Exponenten").arg(shown);
    case Fault::Negative:
        return QObject::tr("Der Preis %1 ist negativ").arg(shown);
    case Fault::TooLarge:
        return QObject::tr("Der Preis %1 ist zu groß für das Preisfeld").arg(shown);
    case Fault::Ambiguous:
        return QObject::tr("Der Preis %1 ist mehrdeutig: das Trennzeichen kann Tausender oder Nachkommastellen "
                           "abtrennen")
            .arg(shown);
    }
    return QString();
}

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

PriceRead Statics::ReadPrice(const QString &price, bool roundUp, bool roundHalf)
{
    QString text = withoutCurrency(QString(price).remove(QLatin1Char('\'')).trimmed());
    if (text.startsWith(QLatin1Char('+')))
        text = text.mid(1).trimmed();
    if (text.isEmpty() || isPriceTypeWord(text))
        return PriceRead::read(FixPrice(price, roundUp, roundHalf).toInt());
    // "12,-" and "12,--": whole units.
    static const QRegularExpression wholeDash(QStringLiteral("^(\\d+)[.,]-{1,2}$"));
    const QRegularExpressionMatch dash = wholeDash.match(text);
    const FieldRead<double> number = OutsideField::decimalText(dash.hasMatch() ? dash.captured(1) : text);
    if (number.ok()) {
        if (number.value() < 0)
            return PriceRead::refused(PriceRead::Fault::Negative);
        const FieldRead<int> units = unitsOf(number.value(), roundUp, roundHalf);
        return units.ok() ? PriceRead::read(units.value()) : PriceRead::refused(PriceRead::Fault::TooLarge);
    }
    static const QRegularExpression exponent(QStringLiteral("^[-+]?[\\d.,]*\\d[eE][-+]?\\d+$"));
    if (exponent.match(text).hasMatch())
        return PriceRead::refused(PriceRead::Fault::Exponent);
    // One point or comma before exactly three digits.
    static const QRegularExpression ambiguous(QStringLiteral("^\\d{1,3}[.,]\\d{3}$"));
    if (ambiguous.match(text).hasMatch())
        return PriceRead::refused(PriceRead::Fault::Ambiguous);
    return PriceRead::refused(PriceRead::Fault::NoNumber);
}

FieldRead<int> Statics::WholePrice(double price, bool roundUp, bool roundHalf)
{
    return unitsOf(price, roundUp, roundHalf);
}

FieldRead<int> Statics::WholePrice(const FieldRead<double> &price, bool roundUp, bool roundHalf)
{
    if (!price.ok())
        return price.state() == FieldState::Absent ? FieldRead<int>::absent() : FieldRead<int>::otherType();
    return unitsOf(price.value(), roundUp, roundHalf);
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
