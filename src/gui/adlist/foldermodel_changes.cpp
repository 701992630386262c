// The in-place changes of the folder tree: counters and the folders that workers
// and the user's actions add, rename and remove.
#include "adlist/foldermodel.h"

#include "adlist/foldernode.h"
#include "storage/dbfunc.h"

#include <algorithm>
#include <functional>

#include <QCoreApplication>
#include <QHash>
#include <QTreeView>
#include <QVector>
#include <QDateTime>
#include <QVariant>
#include <QtDebug>

namespace {

FolderNode *newNode(int id, int modul, const QString &name, const QString &icon)
{
    return new FolderNode(id, modul, name, icon, QString(), QString(), QString(), QString(), QString(), QString(),
                          QString(), nullptr);
}

QString iconForGroup(int modul)
{
    if (modul == -4)
        return QStringLiteral("Open-folder-full_blue");
    if (modul == -9)
        return QStringLiteral("folder_green");
    return QStringLiteral("Open-folder-full");
}

} // namespace

void FolderModel::ChangeFolderCount(int folder, int changevalue, bool setcount, bool fromSyncOnly)
{
    if (changevalue == 0 && !setcount)
        return;
    FolderNode *node = findFolderWithId(folder);
    if (!node)
        return;
    const int old = node->count;
    node->count = qMax(0, setcount ? changevalue : old + changevalue);

    QList<FolderNode *> touched{node};
    FolderNode *up = node->parentItem();
    if (up && up->modul == -1) {
        up->count = sumOfChildren(up);
        touched.append(up);
        FolderNode *upper = up->parentItem();
        if (upper && upper->id == -5) {
            upper->count = sumOfChildren(upper);
            touched.append(upper);
        }
    }
    if (up && up->id == -5 && !touched.contains(up)) {
        up->count = sumOfChildren(up);
        touched.append(up);
    }
    // Only the changed rows are redrawn; the tree's layout stays as it is.
    for (FolderNode *changed : qAsConst(touched)) {
        const QModelIndex at = indexOfNode(changed);
        if (at.isValid())
            emit dataChanged(at, at, {Qt::DisplayRole, Qt::FontRole});
    }

    if (!fromSyncOnly && node->count != old && m_db && m_db->isMysql)
        writeSyncEntry(folder, node->count);
}

void FolderModel::writeSyncEntry(int folder, int counter)
{
    const QString text =
        QCoreApplication::translate("FolderModel", "Alle Konten wurden synchronisiert (%1,%2)").arg(folder).arg(counter);
    const QString title = QCoreApplication::translate("FolderModel", "Synchronisierung");
    FeedEntry entry;
    entry.type = QStringLiteral("sync");
    entry.title = title;
    entry.text = text;
    entry.itemId = QStringLiteral("0");
    const int newsId = m_db->addFeedEntry(entry);
    const QVariant sync = qApp->property("mysqlsyncworkstation");
    // Only the other workstations' activity list misses the entry when one is refused.
    if (newsId <= 0)
        qWarning().noquote() << "Sync entry not stored:" << m_db->lastError;
    else if (sync.isValid() && !sync.toBool()
             && !m_db->executeSQL(QStringLiteral("INSERT INTO clienttoserver (newsid) VALUES (?)"), {newsId}))
        qWarning().noquote() << "Sync entry not queued for the server:" << m_db->lastError;
}

void FolderModel::SetSearchAgentBlockMode(int folder, int blocked)
{
    FolderNode *node = findFolderWithId(folder);
    if (!node)
        return;
    if (blocked == 1)
        node->icon = QStringLiteral("block");
    else if (blocked == 2)
        node->icon = QStringLiteral(":/image32/images32/Order.png");
    else
        node->icon = QStringLiteral(":/smallimages/images/Analysis.png");
}

void FolderModel::CheckAndAddInterfaceFolder()
{
    if (findFolderWithId(-33))
        return;
    addChildFolder(m_root, newNode(-33, -33, QCoreApplication::translate("FolderModel", "Schnittstellen"),
                                   QStringLiteral("Inventory-maintenance")));
}

void FolderModel::CheckAndAddInterfaceApi(int id, QString externalId, QString name, QString type)
{
    FolderNode *interfaces = findFolderWithId(-33);
    if (FolderNode *existing = findFolderWithExternalId(externalId)) {
        existing->name = name;
        return;
    }
    // The workers create the interfaces root first; should that not have happened, do it here.
    if (!interfaces) {
        CheckAndAddInterfaceFolder();
        interfaces = findFolderWithId(-33);
    }
    FolderNode *node = newNode(id, -33, name, iconForPlatform(type, QStringLiteral("Inventory-maintenance")));
    node->externalId = externalId;
    addChildFolderByName(interfaces, node);
    if (!m_expandList.contains(interfaces))
        m_expandList.append(interfaces);
    setupExpandStates();
}

void FolderModel::CheckAndAddInterfaceFolderItem(int id, QString externalId, QString parentExternalId, QString name)
{
    FolderNode *parentNode = findFolderWithExternalId(parentExternalId);
    if (!parentNode) {
        qWarning().noquote() << QStringLiteral("Parentfolder ") + parentExternalId + QStringLiteral(" for ") + name
                                    + QStringLiteral(" not found");
        return;
    }
    if (FolderNode *existing = findFolderWithId(id)) {
        existing->name = name;
        return;
    }
    FolderNode *node = newNode(id, -33, name, QStringLiteral("Open-folder-full"));
    node->externalId = externalId;
    addChildFolderByName(parentNode, node);
}

void FolderModel::removeNode(FolderNode *node)
{
    FolderNode *up = node->parentItem();
    if (!up)
        return;
    const int row = node->row();
    beginRemoveRows(indexOfNode(up), row, row);
    up->deleteChild(node);
    m_expandList.removeAll(node);
    if (m_searchAgentRoot && node->isSelfOrAncestorOf(m_searchAgentRoot))
        m_searchAgentRoot = nullptr;
    endRemoveRows();
    m_detached.append(node);
}

void FolderModel::removeFolderWithExternalId(QString extId)
{
    for (const QString &key : {extId + QStringLiteral("_0"), extId}) {
        qInfo().noquote() << "try to remove external folder" << key;
        FolderNode *node = findFolderWithExternalId(key);
        if (!node)
            continue;
        qInfo() << "external folder found";
        qInfo() << "remove";
        removeNode(node);
    }
}

void FolderModel::renameFolderWithExternalId(QString extId, QString newName)
{
    FolderNode *node = findFolderWithExternalId(extId);
    if (!node)
        return;
    const QString marker = inactiveMarker();
    if (newName.contains(marker)) {
        node->name = QString(newName).remove(marker).trimmed();
        node->active = false;
    } else {
        node->name = newName;
        node->active = true;
    }
}

void FolderModel::addToSearchAgent(const QString &name, int id, int folderId)
{
    FolderNode *target = folderId > 0 ? findFolderWithId(folderId) : nullptr;
    if (!target)
        target = m_searchAgentRoot ? m_searchAgentRoot : findFolderWithId(-5);
    if (!target)
        return;
    emit layoutAboutToBeChanged();
    target->appendChild(newNode(id, -5, name, QStringLiteral("Analysis")), true);
    emit layoutChanged();
}

void FolderModel::addFolder(const QString &name, int id, const QModelIndex &parent, int modul, bool sort)
{
    if (!parent.isValid() || parent.model() != this)
        return;
    emit layoutAboutToBeChanged();
    nodeOf(parent)->appendChild(newNode(id, modul, name, iconForGroup(modul)), sort);
    emit layoutChanged();
}

// By name, as the tree read at the next start has them, not in the order a shop sends them.
void FolderModel::addChildFolderByName(FolderNode *parent, FolderNode *child)
{
    const QList<FolderNode *> &children = parent->children();
    const int row =
        int(std::upper_bound(children.cbegin(), children.cend(), child, &FolderNode::namefileLessThan) - children.cbegin());
    beginInsertRows(indexOfNode(parent), row, row);
    parent->insertChild(row, child);
    endInsertRows();
}

void FolderModel::addChildFolder(FolderNode *parent, FolderNode *child)
{
    if (!parent || !child)
        return;
    emit layoutAboutToBeChanged();
    parent->appendChild(child, false);
    emit layoutChanged();
}

void FolderModel::addChilds(FolderNode *target, FolderNode *source)
{
    if (!target || !source || source->isSelfOrAncestorOf(target))
        return; // copying a folder into its own subtree would never end
    for (FolderNode *child : source->children()) {
        auto *copy = new FolderNode(child->id, child->modul, child->name, child->icon, child->catEbay,
                                    child->catMarkt, child->catQuoka, child->catKalaydo, child->catGebraucht,
                                    child->catShpock, child->catWillhaben, target);
        target->appendChild(copy, false);
        addChilds(copy, child);
    }
}

bool FolderModel::killRow(const QModelIndex &index)
{
    if (!index.isValid() || index.model() != this)
        return false;
    if (!index.parent().isValid())
        return false;
    removeNode(nodeOf(index));
    emit layoutChanged();
    return true;
}

bool FolderModel::isFollowed(const FolderNode &node)
{
    return node.id > 0 || node.id == -33 || (node.modul == -5 && node.id != -5);
}

QSet<int> FolderModel::followedIds() const
{
    QSet<int> ids;
    std::function<void(const FolderNode *)> walk = [&](const FolderNode *node) {
        for (const FolderNode *child : node->children()) {
            if (isFollowed(*child))
                ids.insert(child->id);
            walk(child);
        }
    };
    walk(m_root);
    return ids;
}

bool FolderModel::followLines(const Lines &lines)
{
    // Every node by id, the first in tree order as findFolderWithId finds it; the top line
    // "Kleinanzeigen" shares id 0 with the invisible root and stands for it as a parent.
    QHash<int, FolderNode *> nodes;
    std::function<void(FolderNode *)> index = [&](FolderNode *node) {
        for (FolderNode *child : node->children()) {
            if (!nodes.contains(child->id))
                nodes.insert(child->id, child);
            index(child);
        }
    };
    index(m_root);
    const QString marker = inactiveMarker();
    const auto sameParent = [this](const FolderNode *node, const FolderNode *parent) {
        return node->parentItem() == parent || (parent->id == 0 && node->parentItem() == m_root);
    };

    bool reshaped = false;
    QSet<int> wanted;
    QVector<int> parentAtDepth;
    QHash<int, FolderNode *> lastPlaced; // parent id -> its child of the line before, where in the tree
    QList<FolderNode *> opened;
    for (const Line &line : lines) {
        const FolderNode &target = line.folder;
        parentAtDepth.resize(line.depth + 1);
        parentAtDepth[line.depth] = target.id;
        if (line.depth == 0)
            continue;
        const int parentId = parentAtDepth.at(line.depth - 1);
        FolderNode *parent = nodes.value(parentId);
        if (!parent)
            continue;
        FolderNode *node = nodes.value(target.id);
        if (isFollowed(target)) {
            wanted.insert(target.id);
            // An interface's folder added at run time before its row had an id.
            if (!node && !target.externalId.isEmpty()) {
                FolderNode *unnumbered = findFolderWithExternalId(target.externalId);
                if (unnumbered && unnumbered->id == 0 && unnumbered->modul == -33) {
                    node = unnumbered;
                    node->id = target.id;
                    nodes.insert(target.id, node);
                }
            }
            FolderNode *before = lastPlaced.value(parentId);
            const int row = before && before->parentItem() == parent ? before->row() + 1 : 0;
            if (!node) {
                node = new FolderNode(target);
                if (node->name.contains(marker)) {
                    node->active = false;
                    node->name.remove(marker);
                }
                beginInsertRows(indexOfNode(parent), row, row);
                parent->insertChild(row, node);
                endInsertRows();
                nodes.insert(node->id, node);
                if (node->expanded || node->id == -33)
                    opened << node;
                reshaped = true;
            } else if (!sameParent(node, parent) && !node->isSelfOrAncestorOf(parent)) {
                FolderNode *from = node->parentItem();
                const int fromRow = node->row();
                if (beginMoveRows(indexOfNode(from), fromRow, fromRow, indexOfNode(parent), row)) {
                    from->m_children.removeAt(fromRow);
                    parent->insertChild(row, node);
                    endMoveRows();
                    reshaped = true;
                }
            } else {
                QString name = target.name;
                const bool active = !name.contains(marker);
                name.remove(marker);
                const bool changed = node->name != name || node->active != active
                                     || node->externalId != target.externalId || node->catEbay != target.catEbay
                                     || node->catMarkt != target.catMarkt || node->catQuoka != target.catQuoka
                                     || node->catKalaydo != target.catKalaydo
                                     || node->catGebraucht != target.catGebraucht
                                     || node->catShpock != target.catShpock
                                     || node->catWillhaben != target.catWillhaben;
                if (changed) {
                    node->name = name;
                    node->active = active;
                    node->externalId = target.externalId;
                    node->catEbay = target.catEbay;
                    node->catMarkt = target.catMarkt;
                    node->catQuoka = target.catQuoka;
                    node->catKalaydo = target.catKalaydo;
                    node->catGebraucht = target.catGebraucht;
                    node->catShpock = target.catShpock;
                    node->catWillhaben = target.catWillhaben;
                    const QModelIndex at = indexOfNode(node);
                    emit dataChanged(at, at, {Qt::DisplayRole, Qt::FontRole, Qt::DecorationRole});
                }
            }
        }
        if (node && sameParent(node, parent))
            lastPlaced.insert(parentId, node);
    }

    // What the database no longer holds leaves with everything below it.
    QList<FolderNode *> gone;
    std::function<void(FolderNode *)> collect = [&](FolderNode *node) {
        for (FolderNode *child : node->children()) {
            if (isFollowed(*child) && !wanted.contains(child->id))
                gone << child;
            else
                collect(child);
        }
    };
    collect(m_root);
    for (FolderNode *node : qAsConst(gone))
        removeNode(node);
    reshaped = reshaped || !gone.isEmpty();
    if (!reshaped)
        return false;

    // Folders of agents count the hits of what they hold now, "Suchagent" all of them.
    std::function<void(FolderNode *)> resum = [&](FolderNode *node) {
        for (FolderNode *child : node->children())
            resum(child);
        if (node->modul == -1 || node->id == -5) {
            const int sum = sumOfChildren(node);
            if (sum != node->count) {
                node->count = sum;
                const QModelIndex at = indexOfNode(node);
                emit dataChanged(at, at, {Qt::DisplayRole, Qt::FontRole});
            }
        }
    };
    resum(m_root);
    // New folders open as the start opens them; what the user closed here stays closed.
    if (m_folderView) {
        for (FolderNode *node : qAsConst(opened))
            m_folderView->expand(indexOfNode(node));
    }
    return true;
}
