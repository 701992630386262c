#include "app/mainwindow.h"
#include "adlist/adlistitem.h"
#include "ui_mainwindow.h"

#include "adlist/foldermodel.h"
#include "editor/additem.h"
#include "storage/dbfunc.h"

#include <QSystemTrayIcon>

namespace {
constexpr int R = Qt::UserRole;
} // namespace

QStringList MainWindow::selectedAdIds() const
{
    QStringList ids;
    for (const AdListItem *row : ui->itemlist->selectedItems())
        ids << row->data(0, R + 13).toString();
    return ids;
}

void MainWindow::on_actionNeue_Anzeige_triggered()
{
    if (!HasAccountsWithMessage())
        return;
    // Modeless; the editor frees itself when it closes.
    auto *editor = new AddItem(m_db, m_currentFolder, nullptr, {}, false);
    connect(editor, &AddItem::neueanzeige, this, &MainWindow::neueanzeige, Qt::DirectConnection);
    connect(editor, &AddItem::RemoveMeFromList, this, &MainWindow::RemoveMeFromList, Qt::DirectConnection);
    m_openWindows << editor;
    editor->show();
}

void MainWindow::on_actionAnzeige_bearbeiten_triggered()
{
    const QStringList ids = selectedAdIds();
    if (ids.isEmpty())
        return;
    // Hits of the search agents are the marketplaces' ads: they open where they are.
    if (m_currentFolder == -5 || m_currentFolderGroup == -5 || m_currentFolderGroup == -1) {
        on_actionIm_Browser_anzeigen_triggered();
        return;
    }
    editAds(ids);
}

void MainWindow::editAds(const QStringList &ids)
{
    auto *editor = new AddItem(m_db, m_currentFolder, this, ids, false);
    editor->setWindowModality(Qt::WindowModal);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    // The ad vanished while loading: the editor told the user and closed itself.
    if (editor->isClosedWhileLoading()) {
        editor->deleteLater();
        return;
    }
    const int result = runWindowModal(editor);
    if (m_viewStyle == QLatin1String("1"))
        setHeaderLabels();
    if (result == QDialog::Accepted)
        settleEditedAds(ids);
}

void MainWindow::on_itemlist_doubleClicked(const QModelIndex &)
{
    on_actionAnzeige_bearbeiten_triggered();
}

void MainWindow::editInvisibleAd(QString id)
{
    editAds({id});
}

void MainWindow::on_actionAls_Vorlage_triggered()
{
    const QStringList ids = selectedAdIds();
    if (ids.isEmpty())
        return;
    const int target = m_currentFolder > 0 ? m_currentFolder : -10;
    // Only the templates and their user folders show the new ads.
    const bool shown = m_currentFolderGroup != -20 && m_currentFolder != -9 && m_currentFolder != -8
                       && m_currentFolder != -7 && m_currentFolder != -2;
    if (ids.size() > 1) {
        templatesOf(ids, target, shown);
        return;
    }
    const DbRead<QString> marker =
        m_db->selectOne(QStringLiteral("SELECT marker FROM items WHERE id=?"), {Dbfunc::idValue(ids.first())});
    if (!marker.ok()) {
        reportUnread(tr("Die Anzeige konnte nicht gelesen werden"), marker.error());
        return;
    }
    auto *editor = new AddItem(m_db, m_currentFolder, this, {ids.first()}, true);
    if (editor->isClosedWhileLoading()) {
        editor->deleteLater();
        return;
    }
    editor->resetEditItems();
    editor->targetFolderId = target;
    editor->setWindowModality(Qt::WindowModal);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    // The new ad is the one this editor saved, whatever others saved meanwhile.
    int saved = 0;
    connect(editor, &AddItem::neueanzeige, this, [&saved](int id, int) { saved = id; });
    if (runWindowModal(editor) != QDialog::Accepted || saved <= 0)
        return;
    // The template is saved either way; only its marker is told missing.
    if (!m_db->executeSQL(QStringLiteral("UPDATE items SET marker=? WHERE id=?"), {marker.value().toInt(), saved}))
        reportFailedChange(tr("Die Markierung der neuen Vorlage konnte nicht gespeichert werden."), m_db->lastError);
    if (shown) {
        ui->itemlist->clearSelection();
        appendAdRows({QString::number(saved)});
    } else {
        showTrayMessage(tr("Neue Anzeige erstellt"), tr("Die Anzeige wurde in den Vorlagen gespeichert"));
    }
    m_folderModel->ChangeFolderCount(target, 1, false, false);
}

void MainWindow::neueanzeige(int newItemId, int folderId)
{
    const DbRead<DbRows> read =
        m_db->select(QStringLiteral("SELECT *, ") + getSpecialFields() + QStringLiteral(" FROM items WHERE id = ?"), {newItemId});
    if (!read.ok()) {
        reportUnread(tr("Die neue Anzeige konnte nicht gelesen werden, sie erscheint nach dem nächsten Ordnerwechsel"),
                     read.error());
        return;
    }
    const DbRows &rows = read.value();
    if (rows.isEmpty())
        return;
    const int adFolder = rows.first().value(QStringLiteral("folder")).toInt();
    if (folderId == m_currentFolder) {
        if (adFolder == m_currentFolder && !IsItemWithIdHere(QString::number(newItemId))) {
            insertAdRowOnTop(newAdRow(rows), true);
            judgeSearchHits({QString::number(newItemId)});
        } else if (adFolder == -10) {
            showTrayMessage(tr("Neue Anzeige erstellt"), tr("Die Anzeige wurde in den Vorlagen gespeichert"));
        }
    }
    m_folderModel->ChangeFolderCount(adFolder, 1, false, false);
    updateBar();
}
