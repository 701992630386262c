#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QtGlobal>

#include <initializer_list>
#include <utility>

// What a field of an outside answer (a marketplace, a shop, a file) gave: its value read with
// the type the program expects, or that it was not there, or that it held something else. A field
// that was not read is no value: there is no default to fall back on, so a caller either writes
// the value or leaves what it has as it was.
enum class FieldState {
    Read,
    Absent, // missing or null
    OtherType, // present, but not readable as the expected type
};

namespace OutsideFieldDetail {
[[noreturn]] void usedUnread(const char *where);
}

template <typename T>
class [[nodiscard]] FieldRead
{
public:
    static FieldRead read(T value) { return FieldRead(FieldState::Read, std::move(value)); }
    static FieldRead absent() { return FieldRead(FieldState::Absent, T{}); }
    static FieldRead otherType() { return FieldRead(FieldState::OtherType, T{}); }

    bool ok() const { return m_state == FieldState::Read; }
    FieldState state() const { return m_state; }

    // Only for a field that was read.
    const T &value() const
    {
        if (m_state != FieldState::Read)
            OutsideFieldDetail::usedUnread("FieldRead::value");
        return m_value;
    }

    // Writes the value into `target` where the field was read and leaves `target` as it was
    // otherwise; tells whether it wrote.
    bool assignTo(T &target) const
    {
        if (m_state != FieldState::Read)
            return false;
        target = m_value;
        return true;
    }

    // Where the field was read, what `next` makes of its value (a FieldRead of any type); where it
    // was not, the same state for that type. Reads a field in steps: a member, then its meaning.
    template <typename Next>
    auto then(Next next) const -> decltype(next(std::declval<const T &>()))
    {
        using Result = decltype(next(std::declval<const T &>()));
        if (m_state == FieldState::Read)
            return next(m_value);
        return m_state == FieldState::Absent ? Result::absent() : Result::otherType();
    }

private:
    FieldRead(FieldState state, T value) : m_state(state), m_value(std::move(value)) {}

    FieldState m_state;
    T m_value;
};

// Typed reads of outside fields. A number given as text and text given as a number are read
// where their meaning is plain ("150" as a whole number, 150 as a text "150", "150,50" or "12.5"
// as a decimal); anything else is OtherType, never 0 or "".
namespace OutsideField {
// A string; a whole JSON number as its digits (ids that a peer sends either way).
FieldRead<QString> text(const QJsonValue &value);
// A whole JSON number, or its digits as text (an optional sign, spaces around).
FieldRead<qint64> whole(const QJsonValue &value);
// A JSON number, or a decimal as text: "150", "150,50", "12.5", "-3", "1.234,56", "1,234.56".
// A lone separator before exactly three digits ("1.234") is OtherType: it may group thousands.
FieldRead<double> decimal(const QJsonValue &value);
// A JSON bool, or "true"/"false" as text.
FieldRead<bool> flag(const QJsonValue &value);
// The key that names an item (an ad's number): a text as text() reads it, trimmed; a blank one
// names nothing and is OtherType.
FieldRead<QString> id(const QJsonValue &value);
// A price in whole cents: a decimal as decimal() reads it, rounded to the cent; one beyond the
// prices a seller may state (a trillion) is OtherType.
FieldRead<qint64> cents(const QJsonValue &value);
FieldRead<QJsonObject> object(const QJsonValue &value);
FieldRead<QJsonArray> array(const QJsonValue &value);

// The same for a member of an object.
inline FieldRead<QString> text(const QJsonObject &object, const QString &key) { return text(object.value(key)); }
inline FieldRead<qint64> whole(const QJsonObject &object, const QString &key) { return whole(object.value(key)); }
inline FieldRead<double> decimal(const QJsonObject &object, const QString &key) { return decimal(object.value(key)); }
inline FieldRead<bool> flag(const QJsonObject &object, const QString &key) { return flag(object.value(key)); }
inline FieldRead<QString> id(const QJsonObject &object, const QString &key) { return id(object.value(key)); }
inline FieldRead<qint64> cents(const QJsonObject &object, const QString &key) { return cents(object.value(key)); }
inline FieldRead<QJsonObject> object(const QJsonObject &object, const QString &key)
{
    return OutsideField::object(object.value(key));
}
inline FieldRead<QJsonArray> array(const QJsonObject &object, const QString &key) { return array(object.value(key)); }

// The value at the members `path` from `object`: Absent where a member on the way is missing or
// null, OtherType where a step is no object. The readers above take it as they take a value.
FieldRead<QJsonValue> at(const QJsonObject &object, std::initializer_list<QString> path);
FieldRead<QString> text(const FieldRead<QJsonValue> &value);
FieldRead<qint64> whole(const FieldRead<QJsonValue> &value);
FieldRead<double> decimal(const FieldRead<QJsonValue> &value);
FieldRead<bool> flag(const FieldRead<QJsonValue> &value);
FieldRead<QString> id(const FieldRead<QJsonValue> &value);
FieldRead<qint64> cents(const FieldRead<QJsonValue> &value);
FieldRead<QJsonObject> object(const FieldRead<QJsonValue> &value);
FieldRead<QJsonArray> array(const FieldRead<QJsonValue> &value);

// Texts from outside that carry a number (an XML element, an attribute, a header): the same rules
// as for a JSON string. An empty text (after trimming) is Absent.
FieldRead<qint64> wholeText(const QString &text);
FieldRead<double> decimalText(const QString &text);
FieldRead<qint64> centsText(const QString &text);
} // namespace OutsideField
