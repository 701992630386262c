#include "common/counttext.h"

#include <QCoreApplication>

QString countText(qint64 count, const QString &one, const QString &many)
{
    return (count == 1 ? one : many).arg(count);
}

namespace CounterText {

namespace {
QString tr(const char *text)
{
    return QCoreApplication::translate("CounterText", text);
}
} // namespace

QString newVisitors(qint64 count, const QString &where)
{
    return countText(count, tr("Die Anzeige hat %1 neuen Besucher auf %2"), tr("Die Anzeige hat %1 neue Besucher auf %2"))
        .arg(where);
}

QString newWatchers(qint64 count, const QString &where)
{
    return countText(count, tr("Die Anzeige hat %1 neuen Beobachter auf %2"),
                     tr("Die Anzeige hat %1 neue Beobachter auf %2"))
        .arg(where);
}

QString fewerWatchers(qint64 count, const QString &where)
{
    // "Beobachter weniger" reads right for any count.
    return tr("Die Anzeige hat %1 Beobachter weniger auf %2").arg(count).arg(where) + QStringLiteral("WATCHNEG");
}

} // namespace CounterText
