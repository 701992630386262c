#include "adlist/foldermodel.h"

#include "adlist/adlistquery.h"
#include "adlist/foldernode.h"
#include "storage/backgroundunit.h"
#include "storage/dbfunc.h"
#include "adlist/itemlistwidget.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QVariant>
#include <QtDebug>

namespace {

const QString kSmallImages = QStringLiteral(":/smallimages/images/");

int toInt(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

// Picture names may come without extension; try the ones the resources use.
QString resolvePicture(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (path.indexOf(QLatin1Char('.'), slash + 1) >= 0)
        return path;
    for (const char *ext : {".png", ".ico", ".svg", ".jpg"}) {
        const QString candidate = path + QLatin1String(ext);
        if (QFile::exists(candidate))
            return candidate;
    }
    return path + QStringLiteral(".png");
}

template <typename Match>
void searchBelow(FolderNode *node, FolderNode *&result, const Match &matches)
{
    if (!node)
        return;
    for (FolderNode *child : node->children()) {
        if (matches(child)) {
            result = child;
            return;
        }
        if (child->childCount() > 0)
            searchBelow(child, result, matches);
    }
}

} // namespace

FolderModel::FolderModel(QString folderText, Dbfunc *db, ItemListWidget *adList, QObject *parent, QTreeView *folderView)
    : QAbstractItemModel(parent), m_db(db), m_adList(adList), m_folderView(folderView)
    , m_work(new BackgroundUnit(QStringLiteral("FolderDrop"), this))
{
    createRoot();
    setupModelData(folderText.split(QLatin1Char('\n')), m_root);
}

FolderModel::FolderModel(const Lines &lines, Dbfunc *db, ItemListWidget *adList, QObject *parent,
                         QTreeView *folderView)
    : QAbstractItemModel(parent), m_db(db), m_adList(adList), m_folderView(folderView)
    , m_work(new BackgroundUnit(QStringLiteral("FolderDrop"), this))
{
    createRoot();
    setupModelData(lines, m_root);
}

void FolderModel::createRoot()
{
    connect(m_work, &BackgroundUnit::status, this, &FolderModel::getStatus);
    const auto reshaped = [this] { ++m_structureVersion; };
    connect(this, &QAbstractItemModel::rowsInserted, this, reshaped);
    connect(this, &QAbstractItemModel::rowsRemoved, this, reshaped);
    connect(this, &QAbstractItemModel::rowsMoved, this, reshaped);
    connect(this, &QAbstractItemModel::layoutChanged, this, reshaped);
    connect(this, &QAbstractItemModel::modelReset, this, reshaped);
    m_root = new FolderNode(0, 0, QStringLiteral("Adverdo"), QString(), QString(), QString(), QString(), QString(),
                            QString(), QString(), QString(), nullptr);
}

FolderModel::~FolderModel()
{
    delete m_root;
    qDeleteAll(m_detached);
}

QString FolderModel::inactiveMarker()
{
    return QCoreApplication::translate("FolderModel", "(Inaktiv)");
}

FolderNode *FolderModel::parentAt(Placing &placing, int depth)
{
    if (depth > placing.depths.last()) {
        FolderNode *top = placing.parents.last();
        if (top->childCount() > 0) {
            placing.parents.append(top->child(top->childCount() - 1));
            placing.depths.append(depth);
        }
    } else {
        while (depth < placing.depths.last() && placing.parents.size() > 1) {
            placing.parents.removeLast();
            placing.depths.removeLast();
        }
    }
    return placing.parents.last();
}

void FolderModel::place(const Placing &placing, FolderNode *top, FolderNode *node)
{
    const QString &marker = placing.marker;
    if (node->name.contains(marker)) {
        node->active = false;
        node->name.remove(marker);
    }
    if (node->id == -5)
        m_searchAgentRoot = node;
    top->appendChild(node, false);
    if (top->expanded && !m_expandList.contains(top))
        m_expandList.append(top);
    if (top->modul == -1)
        top->count = sumOfChildren(top);
}

void FolderModel::setupModelData(const QStringList &lines, FolderNode *parent)
{
    Placing placing;
    placing.parents.append(parent);
    for (const QString &line : lines) {
        int depth = 0;
        while (depth < line.size() && line.at(depth) == QLatin1Char(' '))
            ++depth;
        const QString rest = line.mid(depth).trimmed();
        if (rest.isEmpty())
            continue;
        QStringList columns = rest.split(QLatin1Char('\t'));
        QString icon = columns.takeFirst();
        if (icon == QStringLiteral("§"))
            icon.clear();
        FolderNode *top = parentAt(placing, depth);
        if (columns.size() < 3) {
            qWarning().noquote() << QStringLiteral("Can't load Folder ") + rest;
            continue;
        }
        auto *node = new FolderNode(toInt(columns.at(1)), toInt(columns.at(2)), columns.at(0), icon, QString(),
                                    QString(), QString(), QString(), QString(), QString(), QString(), top);
        const auto column = [&columns](int n) { return n < columns.size() ? columns.at(n) : QString(); };
        if (columns.size() > 3)
            node->count = toInt(columns.at(3));
        node->externalId = column(4);
        node->expanded = column(5) == QLatin1String("1");
        node->catEbay = column(6);
        node->catMarkt = column(7);
        node->catQuoka = column(8);
        node->catKalaydo = column(9);
        node->catGebraucht = column(10);
        node->catShpock = column(11);
        node->catWillhaben = column(12);
        place(placing, top, node);
    }
}

void FolderModel::setupModelData(const Lines &lines, FolderNode *parent)
{
    Placing placing;
    placing.parents.append(parent);
    for (const Line &line : lines)
        place(placing, parentAt(placing, line.depth), new FolderNode(line.folder));
}

QString FolderModel::textOf(const Lines &lines)
{
    QString text;
    for (const Line &line : lines) {
        const FolderNode &folder = line.folder;
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += QString(line.depth, QLatin1Char(' '));
        text += folder.icon.isEmpty() ? QStringLiteral("§") : folder.icon;
        for (const QString &column : {folder.name, QString::number(folder.id), QString::number(folder.modul),
                                      QString::number(folder.count)}) {
            text += QLatin1Char('\t');
            text += column;
        }
        if (!line.full)
            continue;
        for (const QString &column :
             {folder.externalId, QString::number(folder.expanded ? 1 : 0), folder.catEbay, folder.catMarkt,
              folder.catQuoka, folder.catKalaydo, folder.catGebraucht, folder.catShpock, folder.catWillhaben}) {
            text += QLatin1Char('\t');
            text += column;
        }
    }
    return text;
}

int FolderModel::sumOfChildren(const FolderNode *node)
{
    int sum = 0;
    for (const FolderNode *child : node->children())
        sum += child->count;
    return sum;
}

FolderNode *FolderModel::nodeOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<FolderNode *>(index.internalPointer()) : m_root;
}

QModelIndex FolderModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return QModelIndex();
    if (parent.isValid() && parent.column() != 0)
        return QModelIndex();
    FolderNode *child = nodeOf(parent)->child(row);
    return child ? createIndex(row, 0, child) : QModelIndex();
}

QModelIndex FolderModel::parent(const QModelIndex &index) const
{
    if (!index.isValid())
        return QModelIndex();
    FolderNode *up = nodeOf(index)->parentItem();
    if (!up || up == m_root)
        return QModelIndex();
    return createIndex(up->row(), 0, up);
}

QModelIndex FolderModel::indexOfNode(FolderNode *node) const
{
    if (!node || node == m_root)
        return QModelIndex();
    return createIndex(node->row(), 0, node);
}

int FolderModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    return nodeOf(parent)->childCount();
}

int FolderModel::columnCount(const QModelIndex &) const
{
    return 1;
}

Qt::DropActions FolderModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

QVariant FolderModel::headerData(int, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_root->name;
    return QVariant();
}

QString FolderModel::iconPath(const FolderNode *node)
{
    const bool hasCategory = !node->catEbay.isEmpty() || !node->catMarkt.isEmpty() || !node->catQuoka.isEmpty()
                             || !node->catKalaydo.isEmpty() || !node->catGebraucht.isEmpty()
                             || !node->catShpock.isEmpty() || !node->catWillhaben.isEmpty();
    if (node->icon.isEmpty())
        return QString();
    if (node->icon == QLatin1String("block"))
        return QStringLiteral(":/image32/images32/Prohibit.png");
    if (hasCategory)
        return kSmallImages + QStringLiteral("Open-folder-info.png");
    if (node->active || node->modul == -33) {
        if (node->icon.contains(QLatin1Char(':')))
            return node->icon;
        return resolvePicture(kSmallImages + node->icon);
    }
    return kSmallImages + QStringLiteral("delete-file.png");
}

QString FolderModel::iconForPlatform(const QString &platform, const QString &fallback)
{
    if (platform == QLatin1String("Shopware"))
        return QStringLiteral("sw-icon_blue32");
    if (platform == QLatin1String("eBay"))
        return QStringLiteral("ebaybag");
    if (platform == QLatin1String("JTL"))
        return QStringLiteral("jtl");
    if (platform == QLatin1String("plentymarkets"))
        return QStringLiteral("plentymarkets_logo_400x400");
    const QString lower = platform.toLower();
    if (lower == QLatin1String("afterbuy"))
        return QStringLiteral("AB_okay");
    if (lower == QLatin1String("magento"))
        return QStringLiteral("magento-logo-png");
    if (lower == QLatin1String("woocommerce"))
        return QStringLiteral("woocommerce.png");
    if (lower == QLatin1String("individual"))
        return QStringLiteral(":/image32/images32/box.png");
    return fallback;
}

QVariant FolderModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const FolderNode *node = nodeOf(index);
    switch (role) {
    case Qt::UserRole:
        return QString::number(node->id);
    case Qt::DisplayRole:
        if (node->count <= 0)
            return node->name;
        return node->name + QStringLiteral(" (") + QString::number(node->count) + QLatin1Char(')');
    case Qt::FontRole: {
        if (index.column() != 0)
            return QVariant();
        QFont font;
        const bool busy = node->id == -2 || node->id == -3 || node->modul == -5 || node->modul == -4
                          || node->modul == -1;
        if (node->count > 0 && busy)
            font.setWeight(75);
        if (!node->active) {
            font.setStrikeOut(true);
            font.setItalic(true);
        }
        return font;
    }
    case Qt::DecorationRole: {
        const QString path = iconPath(node);
        return path.isEmpty() ? QVariant() : QVariant(QIcon(path));
    }
    default:
        return QVariant();
    }
}

Qt::ItemFlags FolderModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const FolderNode *node = nodeOf(index);
    const int id = node->id;
    const int group = node->modul;
    const Qt::ItemFlags pick = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (id == -33 || id == -20 || id == 0)
        return Qt::ItemIsEnabled;
    if (id == -10 || id == -4 || group == -9 || id == -9)
        return pick | Qt::ItemIsDropEnabled;
    if (group == -5)
        return id != -5 ? pick | Qt::ItemIsDragEnabled : pick;
    if (group == -1)
        return pick | Qt::ItemIsDropEnabled;
    if (group == -10 || group == -20 || group == -4)
        return pick | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    return pick;
}

FolderNode *FolderModel::findFolderWithId(int id) const
{
    FolderNode *result = nullptr;
    findFolderWithIdFromParent(id, m_root, result);
    return result;
}

void FolderModel::findFolderWithIdFromParent(int id, FolderNode *node, FolderNode *&result)
{
    searchBelow(node, result, [id](const FolderNode *n) { return n->id == id; });
}

FolderNode *FolderModel::findFolderWithExternalId(const QString &externalId) const
{
    FolderNode *result = nullptr;
    findFolderWithExternalIdFromParent(externalId, m_root, result);
    return result;
}

void FolderModel::findFolderWithExternalIdFromParent(const QString &externalId, FolderNode *node,
                                                     FolderNode *&result)
{
    searchBelow(node, result, [&externalId](const FolderNode *n) { return n->externalId == externalId; });
}

bool FolderModel::isParentOfTarget(int id, FolderNode *node)
{
    if (!node)
        return false;
    for (FolderNode *child : node->children()) {
        if (child->id == id || isParentOfTarget(id, child))
            return true;
    }
    return false;
}

bool FolderModel::isFolderAsChildHere(int parentId, int childId) const
{
    FolderNode *parentNode = findFolderWithId(parentId);
    return parentNode && isParentOfTarget(childId, parentNode);
}

void FolderModel::getAllMyKids(FolderNode *node, QStringList &ids)
{
    if (!node)
        return;
    for (FolderNode *child : node->children()) {
        ids.append(QString::number(child->id));
        getAllMyKids(child, ids);
    }
}

QModelIndex FolderModel::matchId(int id) const
{
    const QModelIndex start = index(0, 0);
    if (!start.isValid())
        return QModelIndex();
    const QModelIndexList hits = match(start, Qt::UserRole, QString::number(id), 1,
                                       Qt::MatchExactly | Qt::MatchRecursive | Qt::MatchWrap);
    return hits.isEmpty() ? QModelIndex() : hits.first();
}

void FolderModel::setupExpandStates()
{
    if (!m_folderView)
        return;
    for (FolderNode *node : qAsConst(m_expandList)) {
        const QModelIndex found = matchId(node->id);
        if (found.isValid())
            m_folderView->expand(found);
    }
}

void FolderModel::selectFolderWithId(int id)
{
    if (!m_folderView || !findFolderWithId(id))
        return;
    const QModelIndex found = matchId(id);
    if (!found.isValid())
        return;
    if (m_folderView->selectionModel())
        m_folderView->selectionModel()->clearSelection();
    m_folderView->setCurrentIndex(found);
}

void FolderModel::updateNodes()
{
    emit layoutChanged();
}

void FolderModel::fillListState(AdListState &state) const
{
    state.subfolderIds.clear();
    state.childFolderIds.clear();
    FolderNode *node = findFolderWithId(state.folderId);
    if (!node)
        return;
    state.folderExternalId = node->externalId;
    getAllMyKids(node, state.subfolderIds);
    for (const FolderNode *child : node->children())
        state.childFolderIds << QString::number(child->id);
}
