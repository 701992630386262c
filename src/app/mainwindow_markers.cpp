#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "common/statics.h"
#include "storage/clientnotices.h"
#include "storage/dbfunc.h"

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
    for (QAction *action : menu->actions()) {
        if (action->property("own").isValid()) {
            menu->removeAction(action);
            delete action;
        }
    }
    QList<QAction *> entries;
    QStringList colours;
    const DbRows markers =
        m_db->select(QStringLiteral("SELECT * FROM marker WHERE markermodul = 0 ORDER BY markersort ASC"));
    for (const DbRow &marker : markers) {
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

// All selected ads get the marker in one transaction; the rows change only when it stands.
bool MainWindow::SetMarker(int marker)
{
    const QList<QTreeWidgetItem *> rows = ui->itemlist->selectedItems();
    if (rows.isEmpty())
        return true;
    const bool started = m_db->beginWork();
    bool ok = true;
    for (const QTreeWidgetItem *row : rows) {
        ok = m_db->executeSQL(QStringLiteral("UPDATE items SET marker = ? WHERE id=?"),
                              {marker, Dbfunc::idValue(row->data(0, Qt::UserRole + 13).toString())});
        if (!ok)
            break;
    }
    if (!m_db->endWork(started, ok)) {
        Statics::showMessage(this, tr("Die Markierung konnte nicht gespeichert werden."), 2);
        return false;
    }
    BlockItemList(true);
    QStringList notices;
    for (QTreeWidgetItem *row : rows) {
        row->setData(0, Qt::UserRole + 15, marker);
        notices << QStringLiteral("mainmarker:%1:%2").arg(row->data(0, Qt::UserRole + 13).toString()).arg(marker);
    }
    BlockItemList(false);
    ClientNotices::add(m_db, notices);
    return true;
}

// Marks the selected hits as seen; with "Ungelesene" checked they leave the list.
void MainWindow::on_actionAls_gesehen_markieren_triggered()
{
    if (!listState().isAgentView()) {
        UpdateButtons();
        return;
    }
    const QList<QTreeWidgetItem *> rows = ui->itemlist->selectedItems();
    QList<QTreeWidgetItem *> unread;
    for (QTreeWidgetItem *row : rows) {
        if (row->data(0, Qt::UserRole + 18).toInt() > 0)
            unread << row;
    }
    const bool started = m_db->beginWork();
    bool ok = true;
    for (const QTreeWidgetItem *row : qAsConst(unread)) {
        ok = m_db->executeSQL(QStringLiteral("UPDATE items SET messageunread=0 WHERE id=?"),
                              {Dbfunc::idValue(row->data(0, Qt::UserRole + 13).toString())});
        if (!ok)
            break;
    }
    if (!m_db->endWork(started, ok)) {
        Statics::showMessage(this, tr("Die Treffer konnten nicht als gesehen markiert werden."), 2);
        return;
    }

    QAbstractItemModel *model = ui->itemlist->model();
    emit model->layoutAboutToBeChanged();
    const int scroll = ui->itemlist->verticalScrollBar()->value();
    const int firstRow = rows.isEmpty() ? -1 : ui->itemlist->indexOfTopLevelItem(rows.first());
    ui->itemlist->setAutoScroll(false);
    for (QTreeWidgetItem *row : qAsConst(unread)) {
        row->setData(0, Qt::UserRole + 18, 0);
        m_folderModel->ChangeFolderCount(row->data(0, Qt::UserRole + 9).toInt(), -1, false, false);
    }
    emit model->layoutChanged();
    if (ui->showUnread->isChecked()) {
        QSet<QString> ids;
        for (const QTreeWidgetItem *row : rows)
            ids.insert(row->data(0, Qt::UserRole + 13).toString());
        ListRows::removeWhere(ui->itemlist, Qt::UserRole + 13, ids);
        ui->itemlist->verticalScrollBar()->setValue(scroll);
        if (firstRow >= 0)
            Statics::SelectNextAfterRemove(ui->itemlist, firstRow);
    }
    ui->itemlist->setAutoScroll(true);
    UpdateButtons();
}

void MainWindow::on_actionMarker_bearbeiten_triggered()
{
    MarkerEdit dialog(this, m_db, 0);
    runWindowModal(&dialog);
    setIndividualMarkers();
    setIndividualMarkersFilter();
}
