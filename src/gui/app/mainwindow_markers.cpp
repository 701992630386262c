#include "app/mainwindow.h"
#include "adlist/adlistitem.h"
#include "ui_mainwindow.h"

#include "common/statics.h"
#include "storage/backgroundunit.h"
#include "storage/clientnotices.h"
#include "storage/dbfunc.h"
#include "storage/idchunks.h"

#include "adactions/markeredit.h"
#include "adlist/foldermodel.h"
#include "adlist/listrows.h"

#include <QApplication>
#include <QMenu>
#include <QScrollBar>

void MainWindow::setIndividualMarkers()
{
    rebuildOwnMarkers(m_rowMarkerMenu, ui->actionGelb, &MainWindow::on_ownmarker_triggered);
}

void MainWindow::setIndividualMarkersFilter()
{
    // The filter menu's first entry is its "Markierung" sub-menu.
    QMenu *markers = m_filterMenu && !m_filterMenu->actions().isEmpty() ? m_filterMenu->actions().first()->menu()
                                                                         : nullptr;
    rebuildOwnMarkers(markers, ui->actionFilterGelb, &MainWindow::on_actionFilterOwn_triggered);
}

// The user's own markers as entries after `anchor`; publishes their colours for the painters.
void MainWindow::rebuildOwnMarkers(QMenu *menu, QAction *anchor, void (MainWindow::*slot)())
{
    if (!menu)
        return;
    // Unread, the menu keeps the markers it had.
    const DbRead<DbRows> read =
        m_db->select(QStringLiteral("SELECT * FROM marker WHERE markermodul = 0 ORDER BY markersort ASC"));
    if (!read.ok()) {
        reportUnread(tr("Die eigenen Markierungen konnten nicht gelesen werden"), read.error());
        return;
    }
    for (QAction *action : menu->actions()) {
        if (action->property("own").isValid()) {
            menu->removeAction(action);
            delete action;
        }
    }
    QList<QAction *> entries;
    QStringList colours;
    for (const DbRow &marker : read.value()) {
        const int value = marker.value(QStringLiteral("id")).toInt() + 100;
        auto *entry = new QAction(marker.value(QStringLiteral("markername")).toString(), menu);
        entry->setProperty("own", 1);
        entry->setProperty("id", value);
        connect(entry, &QAction::triggered, this, slot);
        entries << entry;
        colours << QStringLiteral("|%1=%2|").arg(value).arg(marker.value(QStringLiteral("markercolor")).toString());
    }
    if (!entries.isEmpty()) {
        const QList<QAction *> actions = menu->actions();
        const int at = actions.indexOf(anchor);
        menu->insertActions(at >= 0 && at + 1 < actions.size() ? actions.at(at + 1) : nullptr, entries);
    }
    qApp->setProperty("markerColors_0", colours.join(QLatin1Char(',')));
    emit ui->itemlist->model()->layoutChanged();
    for (QAction *action : menu->actions())
        action->setShortcutVisibleInContextMenu(true);
}

void MainWindow::on_ownmarker_triggered()
{
    if (sender() && sender()->metaObject() == &QAction::staticMetaObject)
        SetMarker(sender()->property("id").toInt());
}

void MainWindow::on_actionRot_triggered() { SetMarker(1); }
void MainWindow::on_actionBlau_triggered() { SetMarker(2); }
void MainWindow::on_actionGr_n_triggered() { SetMarker(3); }
void MainWindow::on_actionLila_triggered() { SetMarker(4); }
void MainWindow::on_actionGelb_triggered() { SetMarker(5); }
void MainWindow::on_actionKeine_Markierung_triggered() { SetMarker(0); }

namespace {

QVariantList idValues(const QSet<QString> &ids)
{
    QVariantList values;
    values.reserve(ids.size());
    for (const QString &id : ids)
        values << Dbfunc::idValue(id);
    return values;
}

} // namespace

// All selected ads get the marker in one unit of work in the background, their notices for
// other workstations with it; the rows change only when it stands.
bool MainWindow::SetMarker(int marker)
{
    const QList<AdListItem *> selected = ui->itemlist->selectedItems();
    if (selected.isEmpty())
        return true;
    QSet<QString> ids;
    QStringList notices;
    for (const AdListItem *row : selected) {
        const QString id = row->data(0, Qt::UserRole + 13).toString();
        ids.insert(id);
        notices << QStringLiteral("mainmarker:%1:%2").arg(id).arg(marker);
    }
    const QVariantList values = idValues(ids);
    const auto work = [marker, values, notices](Dbfunc &db) {
        // Other workstations left without the notice would show the old marker: it is part of the change.
        return IdChunks::execute(db, QStringLiteral("UPDATE items SET marker = ? WHERE id IN (%1)"), {marker}, values)
            && ClientNotices::add(&db, notices);
    };
    const auto done = [this, marker, ids](bool ok, const QString &error) {
        if (!ok) {
            reportFailedChange(tr("Die Markierung konnte nicht gespeichert werden."), error);
            return;
        }
        BlockItemList(true);
        for (AdListItem *row : rowsWithIds(ids))
            row->setData(0, Qt::UserRole + 15, marker);
        BlockItemList(false);
    };
    return adWork()->start(work, done);
}

// Marks the selected hits as seen; with "Ungelesene" checked they leave the list.
void MainWindow::on_actionAls_gesehen_markieren_triggered()
{
    if (!listState().isAgentView()) {
        UpdateButtons();
        return;
    }
    const QList<AdListItem *> rows = ui->itemlist->selectedItems();
    QSet<QString> selected;
    QSet<QString> unread;
    for (const AdListItem *row : rows) {
        const QString id = row->data(0, Qt::UserRole + 13).toString();
        selected.insert(id);
        if (row->data(0, Qt::UserRole + 18).toInt() > 0)
            unread.insert(id);
    }
    const int firstRow = rows.isEmpty() ? -1 : ui->itemlist->indexOfTopLevelItem(rows.first());
    const QVariantList values = idValues(unread);
    const auto work = [values](Dbfunc &db) {
        return IdChunks::execute(db, QStringLiteral("UPDATE items SET messageunread=0 WHERE id IN (%1)"), {}, values);
    };
    const auto done = [this, selected, unread, firstRow](bool ok, const QString &) {
        if (!ok) {
            Statics::showMessage(this, tr("Die Treffer konnten nicht als gesehen markiert werden."), 2);
            return;
        }
        QAbstractItemModel *model = ui->itemlist->model();
        emit model->layoutAboutToBeChanged();
        const int scroll = ui->itemlist->verticalScrollBar()->value();
        ui->itemlist->setAutoScroll(false);
        QHash<int, int> seenPerFolder;
        for (AdListItem *row : rowsWithIds(unread)) {
            if (row->data(0, Qt::UserRole + 18).toInt() <= 0)
                continue;
            row->setData(0, Qt::UserRole + 18, 0);
            seenPerFolder[row->data(0, Qt::UserRole + 9).toInt()] += 1;
        }
        emit model->layoutChanged();
        for (auto it = seenPerFolder.constBegin(); it != seenPerFolder.constEnd(); ++it)
            m_folderModel->ChangeFolderCount(it.key(), -it.value(), false, false);
        if (ui->showUnread->isChecked()) {
            ListRows::removeWhere(ui->itemlist, Qt::UserRole + 13, selected);
            ui->itemlist->verticalScrollBar()->setValue(scroll);
            if (firstRow >= 0)
                ui->itemlist->selectNextAfterRemove(firstRow);
        }
        ui->itemlist->setAutoScroll(true);
        UpdateButtons();
    };
    adWork()->start(work, done);
}

void MainWindow::on_actionMarker_bearbeiten_triggered()
{
    auto *dialog = new MarkerEdit(this, m_db, 0);
    runWindowModal(dialog);
    dialog->deleteLater();
    setIndividualMarkers();
    setIndividualMarkersFilter();
}
