#pragma once

#include <QString>

// A count in a text, with the words around it in the number the count asks for: the count
// takes the place of "%1" in the chosen form; other placeholders stay for the caller's arg().
// `one` serves a count of 1, `many` every other count (0 too).
//   countText(n, tr("nach %1 Seite"), tr("nach %1 Seiten"))  ->  "nach 1 Seite", "nach 2 Seiten"
QString countText(qint64 count, const QString &one, const QString &many);

// The feed's texts about an ad's counters on a marketplace (`where`, as the feed names it).
namespace CounterText {
QString newVisitors(qint64 count, const QString &where);
QString newWatchers(qint64 count, const QString &where);
// Ends with the mark the feed shows as a loss.
QString fewerWatchers(qint64 count, const QString &where);
} // namespace CounterText
