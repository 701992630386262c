#pragma once

#include <QSet>
#include <QString>

class QTreeWidget;

namespace ListRows {

// Deletes every top-level row of `list` whose data `role` of column 0 is one of
// `keys`, with one change of the list for all of them however many there are. The
// rows that stay keep their selection, the current row stays or moves to the row
// behind the removed one, and the scroll position stays. Returns the number removed.
int removeWhere(QTreeWidget *list, int role, const QSet<QString> &keys);

} // namespace ListRows
