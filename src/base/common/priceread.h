#pragma once

#include <QString>

// What Statics::ReadPrice made of a price text: the whole units, or the fault that keeps the text
// from being a price. There is no value to fall back on: a caller writes the units or refuses.
class [[nodiscard]] PriceRead
{
public:
    enum class Fault {
        None,
        NoNumber,  // neither a number nor a word of the price types
        Exponent,  // "1e3"
        Negative,  // "-5"
        TooLarge,  // beyond the price column
        Ambiguous, // "1.234": a thousand and more, or a little more than one
    };

    static PriceRead read(int units) { return PriceRead(Fault::None, units); }
    static PriceRead refused(Fault fault) { return PriceRead(fault, 0); }

    bool ok() const { return m_fault == Fault::None; }
    Fault fault() const { return m_fault; }
    // Only for a price that was read.
    int units() const;
    // Why the text `price` is no price, in German for the user; empty for a price that was read.
    QString reason(const QString &price) const;

private:
    PriceRead(Fault fault, int units) : m_fault(fault), m_units(units) {}

    Fault m_fault;
    int m_units;
};
