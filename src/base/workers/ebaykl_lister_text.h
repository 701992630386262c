#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QVariant>

// Small text helpers that the listing worker's files share.
namespace ListerText {

// A text for the user through the program's translations.
inline QString ui(const char *text)
{
    return QCoreApplication::translate("QObject", text);
}

// Now, or whole days ahead, in the stored time format.
inline QString stamp(int daysAhead = 0)
{
    return QDateTime::currentDateTime().addDays(daysAhead).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A column of a row read as text.
inline QString text(const QMap<QString, QVariant> &row, const char *column)
{
    return row.value(QLatin1String(column)).toString();
}

// The duplicate guards' test for the same title, ignoring case as their LIKE
// without wildcards compares: the equality lets the title index find the few
// candidates, the LIKE keeps the comparison exact. Bound: the title, then the
// title as a LIKE literal.
inline QString sameTitle(const QString &column, bool mysql)
{
    return column + (mysql ? QStringLiteral(" = ?") : QStringLiteral(" = ? COLLATE NOCASE")) + QStringLiteral(" AND ")
        + column + QStringLiteral(" LIKE ? ESCAPE '!'");
}

} // namespace ListerText
