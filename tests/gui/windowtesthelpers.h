#pragma once

#include "adlist/foldermodel.h"
#include "adlist/foldernode.h"
#include "app/mainwindow.h"
#include "common/newslistitemmodel.h"
#include "storage/newsitem.h"

#include <QSignalSpy>
#include <QTreeView>
#include <QtTest>

// Waits until the ad list's rows have all arrived: the list reads them in the background.
inline void waitForList(MainWindow &window)
{
    if (!window.listLoading())
        return;
    QSignalSpy loaded(&window, &MainWindow::listLoaded);
    QVERIFY(loaded.wait(20000));
}

// Makes the folder current in the window's folder tree and clicks it, as the user does.
inline void clickFolder(MainWindow &window, int id)
{
    FolderModel *model = window.folderModel();
    FolderNode *node = model->findFolderWithId(id);
    QVERIFY2(node, qPrintable(QString::number(id)));
    const QModelIndex index = model->indexOfNode(node);
    window.findChild<QTreeView *>(QStringLiteral("treeView"))->setCurrentIndex(index);
    window.on_treeView_clicked(index);
    waitForList(window);
}

// Title and text of the activity feed's newest entry, "title|text".
inline QString newestFeedEntry(MainWindow &window)
{
    NewsListItemModel *model = window.newsModel();
    const NewsItem *item = model->rowCount() > 0 ? model->GetItem(model->index(0, 0)) : nullptr;
    return item ? item->title + QLatin1Char('|') + item->textinfo : QString();
}
