#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "adlist/foldermodel.h"
#include "adlist/foldertreebuilder.h"

void MainWindow::initFolderTree()
{
    FolderTreeBuilder builder(m_db);
    m_folderModel = new FolderModel(builder.folderText(), m_db, ui->itemlist, this, ui->treeView);
    ui->treeView->setModel(m_folderModel);
}
