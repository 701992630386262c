#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QVector>

class AdListItem;
class ItemListWidget;

namespace ListRows {

// Deletes every row of `list` whose data `role` of column 0 is one of `keys`: a few
// runs of neighbouring rows with one change of the model each, many scattered rows
// with one change for all of them. The rows that stay keep their selection, the
// current row stays or moves to the nearest row above that stays (at the top:
// below), and the scroll position stays. Returns the number removed.
int removeWhere(ItemListWidget *list, int role, const QSet<QString> &keys);
// The same for rows whose data `role` reads as one of `numbers` (ad ids, say).
int removeWhere(ItemListWidget *list, int role, QVector<int> numbers);
// The list becomes `rows` (which it takes), in their order, with one change of the model: a
// listed row whose data `role` is that of one of them stays the same row and takes its values,
// so a caller holding it still holds the ad; the other listed rows are deleted. Selection,
// current row and scroll position stay as removeWhere() keeps them.
void replaceAll(ItemListWidget *list, int role, const QList<AdListItem *> &rows);
// The data `role` of every listed row, as text.
QSet<QString> keysOf(ItemListWidget *list, int role);
// The ids, as text, of the listed rows whose ad id is one of `ids`: found without a pass over the list.
QSet<QString> listedIds(ItemListWidget *list, const QVector<qint64> &ids);

} // namespace ListRows
