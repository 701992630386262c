// Changes of many ads run their database part in the background (a drop onto the
// folder tree, markers, hits marked as seen). Meanwhile the list, the tree and the ad
// actions are locked, so nothing else writes the same rows or reloads the list.
#include "app/mainwindow.h"
#include "adlist/adlistitem.h"
#include "ui_mainwindow.h"

#include "adlist/foldermodel.h"
#include "storage/backgroundunit.h"

#include <QMenu>

BackgroundUnit *MainWindow::adWork()
{
    if (!m_adWork) {
        m_adWork = new BackgroundUnit(QStringLiteral("AdChanges"), this);
        connect(m_adWork, &BackgroundUnit::runningChanged, this, &MainWindow::lockAdList);
        connect(m_adWork, &BackgroundUnit::status, this, &MainWindow::updateStatusBar);
    }
    return m_adWork;
}

void MainWindow::lockAdList(bool locked)
{
    m_adListLocks = qMax(0, m_adListLocks + (locked ? 1 : -1));
    const bool free = m_adListLocks == 0;
    ui->itemlist->setEnabled(free);
    ui->treeView->setEnabled(free);
    if (free)
        UpdateButtons();
    else
        disableAdActions();
    // What another workstation changed meanwhile waited for this change.
    if (free && m_followPending)
        followOtherWorkstations();
}

void MainWindow::disableAdActions()
{
    if (!m_rowMenu)
        return;
    QList<QAction *> actions = m_rowMenu->actions();
    if (m_rowMarkerMenu)
        actions += m_rowMarkerMenu->actions();
    for (QAction *action : qAsConst(actions))
        action->setEnabled(false);
}

QList<AdListItem *> MainWindow::rowsWithIds(const QSet<QString> &ids) const
{
    QList<AdListItem *> rows;
    for (int i = 0; i < ui->itemlist->topLevelItemCount(); ++i) {
        AdListItem *row = ui->itemlist->topLevelItem(i);
        if (ids.contains(row->data(0, Qt::UserRole + 13).toString()))
            rows << row;
    }
    return rows;
}
