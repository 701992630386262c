#include "app/mainwindow.h"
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
    for (const QTreeWidgetItem *row : ui->itemlist->selectedItems())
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
    auto *editor = new AddItem(m_db, m_currentFolder, this, ids, false);
    editor->setWindowModality(Qt::WindowModal);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    // The ad vanished while loading: the editor told the user and closed itself.
    if (editor->isClosedWhileLoading()) {
        editor->deleteLater();
        return;
    }
    if (runWindowModal(editor) == QDialog::Accepted) {
        reloadData(QString());
        emit DoListNow(true);
    }
}

void MainWindow::on_actionAls_Vorlage_triggered()
{
    const QStringList ids = selectedAdIds();
    if (ids.isEmpty())
        return;
    auto *editor = new AddItem(m_db, m_currentFolder, this, {ids.first()}, true);
    if (editor->isClosedWhileLoading()) {
        editor->deleteLater();
        return;
    }
    editor->resetEditItems();
    editor->targetFolderId = m_currentFolder > 0 ? m_currentFolder : -10;
    editor->setWindowModality(Qt::WindowModal);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    runWindowModal(editor);
}

void MainWindow::neueanzeige(int newItemId, int folderId)
{
    const DbRows rows = m_db->select(QStringLiteral("SELECT *, ") + getSpecialFields() +
                                         QStringLiteral(" FROM items WHERE id = ?"),
                                     {newItemId});
    if (rows.isEmpty())
        return;
    const int adFolder = rows.first().value(QStringLiteral("folder")).toInt();
    if (folderId == m_currentFolder) {
        if (adFolder == m_currentFolder && !IsItemWithIdHere(QString::number(newItemId)))
            insertAdRowOnTop(newAdRow(rows), true);
        else if (adFolder == -10 && m_trayIcon)
            m_trayIcon->showMessage(tr("Neue Anzeige erstellt"),
                                    tr("Die Anzeige wurde in den Vorlagen gespeichert"),
                                    QSystemTrayIcon::Information, 5000);
    }
    m_folderModel->ChangeFolderCount(adFolder, 1, false, false);
    updateBar();
}
