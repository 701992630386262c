#include "adlist/listrows.h"

#include "adlist/adlistitem.h"
#include "adlist/adlistmodel.h"
#include "adlist/itemlistwidget.h"

#include <QHash>
#include <QItemSelection>
#include <QPair>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>

namespace ListRows {

namespace {

constexpr int kFewRuns = 8;

int removeRowsAt(ItemListWidget *list, QVector<int> rows);

template<typename Leaves>
int removeMatching(ItemListWidget *list, Leaves leaves)
{
    AdListModel *model = list->adModel();
    QVector<int> rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (leaves(model->item(row)))
            rows << row;
    }
    return removeRowsAt(list, rows);
}

// Keys that are whole numbers (ad ids) are looked for as numbers: a pass over a million rows
// then makes no string per row, and ids are found without one.
int removeNumbers(ItemListWidget *list, int role, QVector<qint64> numbers)
{
    if (role == AdListModel::kIdRole)
        return removeRowsAt(list, list->adModel()->rowsWithIds(numbers));
    std::sort(numbers.begin(), numbers.end());
    return removeMatching(list, [&numbers, role](const AdListItem *item) {
        qint64 number = 0;
        return item->wholeNumber(role, &number) && std::binary_search(numbers.cbegin(), numbers.cend(), number);
    });
}

} // namespace

int removeWhere(ItemListWidget *list, int role, const QSet<QString> &keys)
{
    if (!list || keys.isEmpty())
        return 0;
    QVector<qint64> numbers;
    numbers.reserve(keys.size());
    for (const QString &key : keys) {
        bool plain = false;
        const qint64 number = key.toLongLong(&plain);
        // Only a key that reads back as itself: "007" or "+7" name no row "7".
        if (!plain || QString::number(number) != key)
            break;
        numbers << number;
    }
    if (numbers.size() == keys.size())
        return removeNumbers(list, role, numbers);
    return removeMatching(list,
                          [&keys, role](const AdListItem *item) { return keys.contains(item->data(0, role).toString()); });
}

int removeWhere(ItemListWidget *list, int role, QVector<int> numbers)
{
    if (!list || numbers.isEmpty())
        return 0;
    return removeNumbers(list, role, QVector<qint64>(numbers.cbegin(), numbers.cend()));
}

namespace {

// What the view shows before a reset of the model: the selected rows, the current row and
// the scroll position. Painting waits until the view is restored.
struct HeldView
{
    QVector<bool> selected;
    int currentRow = -1;
    int currentColumn = 0;
    bool hadSelection = false;
    int scroll = 0;
    bool updates = true;
};

HeldView holdView(ItemListWidget *list)
{
    HeldView view;
    QItemSelectionModel *selection = list->selectionModel();
    const int count = list->topLevelItemCount();
    const QModelIndex current = list->currentIndex();
    view.currentRow = current.isValid() && !current.parent().isValid() ? current.row() : -1;
    view.currentColumn = qMax(0, current.column());
    view.selected.fill(false, count);
    for (const QItemSelectionRange &range : selection->selection()) {
        if (range.parent().isValid())
            continue;
        for (int row = qMax(0, range.top()); row <= range.bottom() && row < count; ++row)
            view.selected[row] = true;
    }
    view.hadSelection = selection->hasSelection();
    view.scroll = list->verticalScrollBar()->value();
    view.updates = list->updatesEnabled();
    list->setUpdatesEnabled(false);
    return view;
}

// After the reset: each row's new number in `newRowOf` (-1 for a row that left). The rows
// that stay keep their selection, the current row stays or moves to the nearest row above
// that stays (at the top: below), and the scroll position stays.
void restoreView(ItemListWidget *list, const HeldView &view, const QVector<int> &newRowOf)
{
    AdListModel *model = list->adModel();
    QItemSelectionModel *selection = list->selectionModel();
    const int count = newRowOf.size();
    QItemSelection kept;
    const int lastColumn = qMax(0, model->columnCount() - 1);
    // Selected rows that stay, as runs of neighbours.
    int runStart = -1;
    int runEnd = -1;
    const auto closeRun = [&] {
        if (runStart >= 0)
            kept.select(model->index(runStart, 0), model->index(runEnd, lastColumn));
        runStart = -1;
    };
    for (int row = 0; row < count; ++row) {
        const int at = newRowOf.at(row);
        if (!view.selected.value(row) || at < 0) {
            if (at >= 0)
                closeRun();
            continue;
        }
        // A row may land elsewhere than after its neighbour above.
        if (runStart >= 0 && at != runEnd + 1)
            closeRun();
        if (runStart < 0)
            runStart = at;
        runEnd = at;
    }
    closeRun();
    // As when the list takes out rows itself: the nearest row above that stays, at the top the one below.
    int newCurrent = -1;
    if (view.currentRow >= 0 && view.currentRow < count) {
        for (int row = view.currentRow; row >= 0 && newCurrent < 0; --row)
            newCurrent = newRowOf.at(row);
        for (int row = view.currentRow; row < count && newCurrent < 0; ++row)
            newCurrent = newRowOf.at(row);
    }
    if (newCurrent >= 0)
        selection->setCurrentIndex(model->index(newCurrent, view.currentColumn), QItemSelectionModel::NoUpdate);
    selection->select(kept, QItemSelectionModel::ClearAndSelect);
    // The reset dropped the selection without a word; the select above told only of rows that stay.
    if (view.hadSelection && kept.isEmpty())
        emit list->itemSelectionChanged();
    list->verticalScrollBar()->setValue(view.scroll);
    list->setUpdatesEnabled(view.updates);
}

// The rows (numbers in any order, maybe twice) leave: a few runs of neighbours run by run, many
// in one change of the layout. The current row, when it leaves, moves to the nearest row above
// that stays (at the top: below); the window hears of the selection when a selected row left.
int removeRowsAt(ItemListWidget *list, QVector<int> rows)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.isEmpty())
        return 0;
    AdListModel *model = list->adModel();

    QVector<QPair<int, int>> runs; // first row, count
    for (int i = 0; i < rows.size() && runs.size() <= kFewRuns; ++i) {
        if (!runs.isEmpty() && runs.last().first + runs.last().second == rows.at(i))
            ++runs.last().second;
        else
            runs.append({rows.at(i), 1});
    }
    if (runs.size() <= kFewRuns) {
        for (int i = runs.size() - 1; i >= 0; --i)
            model->removeRows(runs.at(i).first, runs.at(i).second);
        return rows.size();
    }

    const auto leaves = [&rows](int row) { return std::binary_search(rows.cbegin(), rows.cend(), row); };
    QItemSelectionModel *selection = list->selectionModel();
    bool selectedLeaves = false;
    for (const QItemSelectionRange &range : selection->selection()) {
        const auto first = std::lower_bound(rows.cbegin(), rows.cend(), range.top());
        if (!range.parent().isValid() && first != rows.cend() && *first <= range.bottom()) {
            selectedLeaves = true;
            break;
        }
    }
    const QModelIndex current = list->currentIndex();
    int nextCurrent = -1; // a row that stays, numbered as before
    if (current.isValid() && !current.parent().isValid() && leaves(current.row())) {
        for (int row = current.row(); row >= 0 && nextCurrent < 0; --row)
            nextCurrent = leaves(row) ? -1 : row;
        for (int row = current.row(); row < model->rowCount() && nextCurrent < 0; ++row)
            nextCurrent = leaves(row) ? -1 : row;
    }
    model->dispose(model->takeRows(rows));
    if (nextCurrent >= 0) {
        const int at = nextCurrent - int(std::lower_bound(rows.cbegin(), rows.cend(), nextCurrent) - rows.cbegin());
        // Told to the view, it would scroll to the row and so lay out the whole list at once,
        // here, besides later: it paints the current row as the selection model holds it.
        const QSignalBlocker quiet(selection);
        selection->setCurrentIndex(model->index(at, qMax(0, current.column())), QItemSelectionModel::NoUpdate);
        list->viewport()->update();
    }
    if (selectedLeaves)
        emit list->itemSelectionChanged();
    return rows.size();
}

} // namespace

void replaceAll(ItemListWidget *list, int role, const QList<AdListItem *> &rows)
{
    if (!list)
        return;
    AdListModel *model = list->adModel();
    const int count = model->rowCount();
    const HeldView view = holdView(list);
    QHash<QString, int> listed; // key -> the first row that has it
    listed.reserve(count);
    for (int row = 0; row < count; ++row) {
        const QString key = model->item(row)->data(0, role).toString();
        if (!listed.contains(key))
            listed.insert(key, row);
    }
    QVector<AdListItem *> next;
    next.reserve(rows.size());
    QVector<AdListItem *> spare;
    QVector<int> newRowOf(count, -1);
    {
        // The reset below tells the view of every row at once.
        const QSignalBlocker quiet(model);
        for (AdListItem *row : rows) {
            const auto found = listed.find(row->data(0, role).toString());
            if (found == listed.end() || found.value() < 0) {
                next.append(row);
                continue;
            }
            AdListItem *kept = model->item(found.value());
            newRowOf[found.value()] = next.size();
            found.value() = -1;
            kept->takeValuesOf(*row);
            spare.append(row);
            next.append(kept);
        }
    }
    model->dispose(model->setRows(next) + spare);
    restoreView(list, view, newRowOf);
}

QSet<QString> keysOf(ItemListWidget *list, int role)
{
    QSet<QString> keys;
    keys.reserve(list ? list->topLevelItemCount() : 0);
    for (int row = 0; list && row < list->topLevelItemCount(); ++row)
        keys.insert(list->topLevelItem(row)->data(0, role).toString());
    return keys;
}

QSet<QString> listedIds(ItemListWidget *list, const QVector<qint64> &ids)
{
    QSet<QString> keys;
    if (!list)
        return keys;
    for (const int row : list->adModel()->rowsWithIds(ids))
        keys.insert(list->topLevelItem(row)->data(0, AdListModel::kIdRole).toString());
    return keys;
}

} // namespace ListRows
