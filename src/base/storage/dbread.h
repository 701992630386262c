#pragma once

#include <QString>
#include <QtGlobal>

#include <utility>

// What a read of the database gave: the value read, or why the read could not run (the file
// busy past the bound, the server gone, damage). A read that could not run is no value: taking
// one out of it stops the program, so every caller says what it does without one.
namespace DbReadDetail {
[[noreturn]] void usedUnread(const char *where);
}

template <typename T>
class [[nodiscard]] DbRead
{
public:
    static DbRead read(T value)
    {
        DbRead result;
        result.m_ok = true;
        result.m_value = std::move(value);
        return result;
    }
    static DbRead failed(QString error)
    {
        DbRead result;
        result.m_error = std::move(error);
        return result;
    }

    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }

    // Only for a read that ran. On a temporary the value is moved out, so a loop over
    // `db.select(…).value()` does not run over a destroyed result.
    const T &value() const &
    {
        if (!m_ok)
            DbReadDetail::usedUnread("DbRead::value");
        return m_value;
    }
    T value() &&
    {
        if (!m_ok)
            DbReadDetail::usedUnread("DbRead::value");
        return std::move(m_value);
    }
    const T &operator*() const & { return value(); }
    T operator*() && { return std::move(*this).value(); }
    const T *operator->() const { return &value(); }
    T take()
    {
        if (!m_ok)
            DbReadDetail::usedUnread("DbRead::take");
        return std::move(m_value);
    }

    // The database's own text, for the log (empty for a read that ran).
    const QString &error() const { return m_error; }

    // The same failure for a read of another kind.
    template <typename U>
    DbRead<U> failedAs() const
    {
        return DbRead<U>::failed(m_error);
    }

private:
    bool m_ok = false;
    T m_value{};
    QString m_error;
};

// What an option read gave: the stored text, nothing stored, or why it could not be read.
class [[nodiscard]] OptionRead
{
public:
    static OptionRead read(QString stored)
    {
        OptionRead result;
        result.m_ok = true;
        result.m_value = std::move(stored);
        return result;
    }
    static OptionRead failed(QString error)
    {
        OptionRead result;
        result.m_error = std::move(error);
        return result;
    }

    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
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
    bool m_ok = false;
    QString m_value;
    QString m_error;
};

// What a step on the database that yields no value gave (a write, the opening): done, or why not.
class [[nodiscard]] DbOutcome
{
public:
    static DbOutcome done() { return DbOutcome(QString(), true); }
    static DbOutcome failed(QString error) { return DbOutcome(std::move(error), false); }

    bool ok() const { return m_ok; }
    // The database's own text (empty for a step that was done).
    const QString &error() const { return m_error; }

private:
    DbOutcome(QString error, bool ok)
        : m_ok(ok)
        , m_error(std::move(error))
    {
    }
    bool m_ok;
    QString m_error;
};
