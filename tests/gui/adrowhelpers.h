#pragma once

#include "adlist/adlistitem.h"
#include "adlist/foldermodel.h"
#include "adlist/foldernode.h"
#include "adlist/itemlistwidget.h"
#include "app/mainwindow.h"
#include "support/widgetlookup.h"

#include <QStringList>

// The main window's ad list, its rows by ad id, and the folder counters, as the window tests read them.
inline ItemListWidget *adList(MainWindow &window)
{
    return requireChild<ItemListWidget>(&window, QStringLiteral("itemlist"));
}

inline QStringList shownIds(MainWindow &window)
{
    QStringList ids;
    for (int i = 0; i < adList(window)->topLevelItemCount(); ++i)
        ids << adList(window)->topLevelItem(i)->data(0, Qt::UserRole + 13).toString();
    return ids;
}

inline void selectAds(MainWindow &window, const QStringList &ids)
{
    ItemListWidget *list = adList(window);
    list->clearSelection();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (ids.contains(list->topLevelItem(i)->data(0, Qt::UserRole + 13).toString()))
            list->topLevelItem(i)->setSelected(true);
    }
}

inline int count(MainWindow &window, int folder)
{
    return window.folderModel()->findFolderWithId(folder)->count;
}
