#include "common/newslistitemmodel.h"

#include "common/outsidetext.h"
#include "storage/newsitem.h"

NewsListItemModel::NewsListItemModel(QObject *parent)
    : QAbstractItemModel(parent)
{
}

NewsListItemModel::~NewsListItemModel()
{
    qDeleteAll(m_items);
}

QModelIndex NewsListItemModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex NewsListItemModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int NewsListItemModel::rowCount(const QModelIndex &parent) const
{
    // Flat list: only the root has rows.
    return parent.isValid() ? 0 : m_items.size();
}

int NewsListItemModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant NewsListItemModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::ToolTipRole || !index.isValid() || index.row() >= m_items.size())
        return QVariant();
    // The entry's title and text whole: its row has room for a few lines of them.
    const NewsItem *item = m_items.at(index.row());
    return item ? QVariant(plainToolTip(item->title, item->GetCleanTextInfo())) : QVariant();
}

Qt::ItemFlags NewsListItemModel::flags(const QModelIndex &index) const
{
    // The root is no row of its own; views expect no flags there.
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

NewsItem *NewsListItemModel::GetItem(const QModelIndex &index)
{
    if (!index.isValid() || index.row() >= m_items.size())
        return nullptr;
    return m_items.at(index.row());
}

void NewsListItemModel::ClearAll()
{
    if (m_items.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, m_items.size() - 1);
    const QList<NewsItem *> gone = m_items;
    m_items.clear();
    m_notices = 0;
    endRemoveRows();
    qDeleteAll(gone);
}

void NewsListItemModel::InsertNewItem(NewsItem *item)
{
    beginInsertRows(QModelIndex(), 0, 0);
    m_items.prepend(item);
    if (isNotice(0))
        ++m_notices;
    endInsertRows();
}

bool NewsListItemModel::RemoveItem(int id)
{
    for (int row = 0; row < m_items.size(); ++row) {
        if (!m_items.at(row) || m_items.at(row)->id != id)
            continue;
        removeRow(row);
        return true;
    }
    return false;
}

void NewsListItemModel::KeepNewest(int routineRows, int noticeRows)
{
    keepNewestOf(false, routineRows);
    keepNewestOf(true, noticeRows);
}

bool NewsListItemModel::isNotice(int row) const
{
    const NewsItem *item = m_items.at(row);
    return item && item->isNotice();
}

void NewsListItemModel::removeRow(int row)
{
    beginRemoveRows(QModelIndex(), row, row);
    if (isNotice(row))
        --m_notices;
    NewsItem *gone = m_items.takeAt(row);
    endRemoveRows();
    delete gone;
}

void NewsListItemModel::keepNewestOf(bool notices, int keep)
{
    if (keep < 0)
        return;
    int excess = (notices ? m_notices : m_items.size() - m_notices) - keep;
    // From the bottom up: a row of the other kind is passed, at most its bound of them.
    for (int row = m_items.size() - 1; row >= 0 && excess > 0; --row) {
        if (isNotice(row) != notices)
            continue;
        removeRow(row);
        --excess;
    }
}
