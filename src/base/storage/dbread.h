#pragma once

#include <QString>
#include <QtGlobal>

#include <utility>

// What a read of the database gave: the value read, or why the read could not run (the file
// busy past the bound, the server gone, damage). A read that could not run is no value: taking
// one out of it stops the program, so every caller says what it does without one. A read is not
// tested as a bool (for a DbRead<bool> that would look like its value): a caller says ok() or
// reads the value.
namespace DbReadDetail {
[[noreturn]] void usedUnread(const char *where);
// The cause a failure carries where its caller had none to give.
QString causeOf(QString error);
} // namespace DbReadDetail

template <typename T>
class [[nodiscard]] DbRead
{
public:
    static DbRead read(T value) { return DbRead(State::Read, std::move(value), QString()); }
    // A read that could not run, with the database's text of why.
    static DbRead failed(QString error)
    {
        return DbRead(State::Failed, T{}, DbReadDetail::causeOf(std::move(error)));
    }

    bool ok() const { return m_state == State::Read; }

    // Only for a read that ran. On a temporary the value is moved out, so a loop over
    // `db.select(…).value()` does not run over a destroyed result.
    const T &value() const &
    {
        if (m_state != State::Read)
            DbReadDetail::usedUnread(m_state == State::Taken ? "DbRead::value after take" : "DbRead::value");
        return m_value;
    }
    T value() && { return moveOut("DbRead::value"); }
    const T &operator*() const & { return value(); }
    T operator*() && { return moveOut("DbRead::value"); }
    const T *operator->() const { return &value(); }
    // Moves the value out; the read hands out none afterwards (it no longer reads as a read).
    T take() { return moveOut("DbRead::take"); }

    // The database's own text, for the log (empty for a read that ran).
    const QString &error() const { return m_error; }

    // The same failure for a read of another kind.
    template <typename U>
    DbRead<U> failedAs() const
    {
        return DbRead<U>::failed(m_error);
    }

private:
    enum class State { Read, Failed, Taken };

    DbRead(State state, T value, QString error)
        : m_state(state), m_value(std::move(value)), m_error(std::move(error))
    {
    }

    T moveOut(const char *where)
    {
        if (m_state != State::Read)
            DbReadDetail::usedUnread(m_state == State::Taken ? "DbRead: value taken twice" : where);
        m_state = State::Taken;
        m_error = QStringLiteral("the value was taken out of this read");
        return std::move(m_value);
    }

    State m_state;
    T m_value;
    QString m_error;
};

// What an option read gave: the stored text, nothing stored, or why it could not be read.
class [[nodiscard]] OptionRead
{
public:
    static OptionRead read(QString stored) { return OptionRead(true, std::move(stored), QString()); }
    static OptionRead failed(QString error)
    {
        return OptionRead(false, QString(), DbReadDetail::causeOf(std::move(error)));
    }

    bool ok() const { return m_ok; }
    // A read that ran and found a non-empty value.
    bool stored() const { return m_ok && !m_value.isEmpty(); }
    // The stored value, or `fallback` where none (or an empty one) is stored. Only for a read
    // that ran: a value that could not be read is never the fallback.
    QString valueOr(const QString &fallback) const
    {
        if (!m_ok)
            DbReadDetail::usedUnread("OptionRead::valueOr");
        return m_value.isEmpty() ? fallback : m_value;
    }

    const QString &error() const { return m_error; }

private:
    OptionRead(bool ok, QString value, QString error)
        : m_ok(ok), m_value(std::move(value)), m_error(std::move(error))
    {
    }

    bool m_ok;
    QString m_value;
    QString m_error;
};
