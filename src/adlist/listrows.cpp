#include "adlist/listrows.h"

#include "adlist/adlistitem.h"
#include "adlist/adlistmodel.h"
#include "adlist/itemlistwidget.h"

#include <QItemSelection>
#include <QPair>
#include <QScrollBar>

namespace ListRows {

namespace {
constexpr int kFewRuns = 8;
} // namespace

int removeWhere(ItemListWidget *list, int role, const QSet<QString> &keys)
{
    if (!list || keys.isEmpty())
        return 0;
    AdListModel *model = list->adModel();
    const int count = model->rowCount();
    QVector<bool> leaving(count, false);
    int removed = 0;
    for (int row = 0; row < count; ++row) {
        if (keys.contains(model->item(row)->data(0, role).toString())) {
            leaving[row] = true;
            ++removed;
        }
    }
    if (removed == 0)
        return 0;

    // A few runs of neighbouring rows go out run by run, each with one change of the model.
    QVector<QPair<int, int>> runs; // first row, count
    for (int row = 0; row < count && runs.size() <= kFewRuns; ++row) {
        if (!leaving.at(row))
            continue;
        if (!runs.isEmpty() && runs.last().first + runs.last().second == row)
            ++runs.last().second;
        else
            runs.append({row, 1});
    }
    if (runs.size() <= kFewRuns) {
        for (int i = runs.size() - 1; i >= 0; --i)
            model->removeRows(runs.at(i).first, runs.at(i).second);
        return removed;
    }

    QItemSelectionModel *selection = list->selectionModel();
    const QModelIndex current = list->currentIndex();
    const int currentRow = current.isValid() && !current.parent().isValid() ? current.row() : -1;
    QVector<bool> selected(count, false);
    for (const QItemSelectionRange &range : selection->selection()) {
        if (range.parent().isValid())
            continue;
        for (int row = qMax(0, range.top()); row <= range.bottom() && row < count; ++row)
            selected[row] = true;
    }
    const int scroll = list->verticalScrollBar()->value();
    const bool updates = list->updatesEnabled();
    list->setUpdatesEnabled(false);

    // Many runs: the staying rows in one reset of the model, where taking the rows one
    // by one would lay the list out again for each of them.
    const bool hadSelection = selection->hasSelection();
    model->dispose(model->takeFlagged(leaving));
    QVector<int> newRowOf(count, -1);
    for (int row = 0, at = 0; row < count; ++row) {
        if (!leaving.at(row))
            newRowOf[row] = at++;
    }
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
        if (!selected.at(row) || at < 0) {
            if (at >= 0)
                closeRun();
            continue;
        }
        if (runStart < 0)
            runStart = at;
        runEnd = at;
    }
    closeRun();
    // As when the list takes out rows itself: the nearest row above that stays, at the top the one below.
    int newCurrent = -1;
    if (currentRow >= 0) {
        for (int row = currentRow; row >= 0 && newCurrent < 0; --row)
            newCurrent = newRowOf.at(row);
        for (int row = currentRow; row < count && newCurrent < 0; ++row)
            newCurrent = newRowOf.at(row);
    }
    if (newCurrent >= 0)
        selection->setCurrentIndex(model->index(newCurrent, qMax(0, current.column())), QItemSelectionModel::NoUpdate);
    selection->select(kept, QItemSelectionModel::ClearAndSelect);
    // The reset dropped the selection without a word; the select above told only of rows that stay.
    if (hadSelection && kept.isEmpty())
        emit list->itemSelectionChanged();
    list->verticalScrollBar()->setValue(scroll);
    list->setUpdatesEnabled(updates);
    return removed;
}

} // namespace ListRows
