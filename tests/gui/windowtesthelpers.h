#pragma once

#include "adlist/foldermodel.h"
#include "adlist/foldernode.h"
#include "app/mainwindow.h"

#include <QTreeView>
#include <QtTest>

// Makes the folder current in the window's folder tree and clicks it, as the user does.
inline void clickFolder(MainWindow &window, int id)
{
    FolderModel *model = window.folderModel();
    FolderNode *node = model->findFolderWithId(id);
    QVERIFY2(node, qPrintable(QString::number(id)));
    const QModelIndex index = model->indexOfNode(node);
    window.findChild<QTreeView *>(QStringLiteral("treeView"))->setCurrentIndex(index);
    window.on_treeView_clicked(index);
}
