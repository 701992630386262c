#include "adlist/adlistmodel.h"

#include "adlist/adlistitem.h"

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent>

#ifdef __GLIBC__
#include <malloc.h>
#endif

AdListModel::AdListModel(QObject *parent) : QAbstractTableModel(parent)
{
    m_disposer.setInterval(0);
    connect(&m_disposer, &QTimer::timeout, this, &AdListModel::disposeSome);
}

AdListModel::~AdListModel()
{
    for (AdListItem *item : qAsConst(m_disposed)) {
        release(item);
        delete item;
    }
    for (AdListItem *item : qAsConst(m_rows)) {
        item->m_model = nullptr;
        delete item;
    }
}

QModelIndex AdListModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= m_rows.size() || column >= m_columns)
        return QModelIndex();
    return createIndex(row, column);
}

int AdListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int AdListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant AdListModel::data(const QModelIndex &index, int role) const
{
    const AdListItem *row = index.isValid() ? item(index.row()) : nullptr;
    return row ? row->data(index.column(), role) : QVariant();
}

bool AdListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    AdListItem *row = index.isValid() ? item(index.row()) : nullptr;
    if (!row)
        return false;
    row->setData(index.column(), role, value);
    return true;
}

QVariant AdListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    return section >= 0 && section < m_labels.size() ? QVariant(m_labels.at(section)) : QVariant();
}

bool AdListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole) || section < 0
        || section >= m_columns)
        return false;
    while (m_labels.size() <= section)
        m_labels.append(QString());
    m_labels[section] = value.toString();
    emit headerDataChanged(Qt::Horizontal, section, section);
    return true;
}

Qt::ItemFlags AdListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // A flat list: the view then asks no row whether it is expanded when it lays the list out.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

bool AdListModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || count <= 0 || row + count > m_rows.size())
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    const QVector<AdListItem *> leaving = m_rows.mid(row, count);
    m_rows.remove(row, count);
    renumber(row);
    endRemoveRows();
    for (AdListItem *item : leaving) {
        release(item);
        delete item;
    }
    return true;
}

void AdListModel::setHeaderLabels(const QStringList &labels)
{
    if (m_columns < labels.size())
        setColumnCount(labels.size());
    for (int i = 0; i < labels.size() && i < m_columns; ++i) {
        while (m_labels.size() <= i)
            m_labels.append(QString());
        m_labels[i] = labels.at(i);
    }
    emit headerDataChanged(Qt::Horizontal, 0, qMax(0, m_columns - 1));
}

void AdListModel::setColumnCount(int columns)
{
    columns = qMax(0, columns);
    if (columns > m_columns) {
        beginInsertColumns(QModelIndex(), m_columns, columns - 1);
        m_columns = columns;
        endInsertColumns();
    } else if (columns < m_columns) {
        beginRemoveColumns(QModelIndex(), columns, m_columns - 1);
        m_columns = columns;
        if (m_labels.size() > columns)
            m_labels.erase(m_labels.begin() + columns, m_labels.end());
        endRemoveColumns();
    }
}

int AdListModel::rowOf(const AdListItem *item) const
{
    return item && item->m_model == this ? item->m_row : -1;
}

QModelIndex AdListModel::indexOf(const AdListItem *item, int column) const
{
    const int row = rowOf(item);
    return row >= 0 ? index(row, column) : QModelIndex();
}

void AdListModel::insertItems(int row, const QList<AdListItem *> &items)
{
    QVector<AdListItem *> joining;
    joining.reserve(items.size());
    for (AdListItem *item : items) {
        if (!item || item->m_model == this)
            continue;
        if (item->m_model)
            item->m_model->takeItem(item->m_row);
        joining.append(item);
    }
    if (joining.isEmpty())
        return;
    row = qBound(0, row, m_rows.size());
    beginInsertRows(QModelIndex(), row, row + joining.size() - 1);
    m_rows.insert(row, joining.size(), nullptr);
    std::copy(joining.cbegin(), joining.cend(), m_rows.begin() + row);
    // One pass over the rows from the first that joined: a large piece of a list being read
    // costs a visit to each of its rows, not two.
    for (int at = row; at < m_rows.size(); ++at) {
        m_rows.at(at)->m_model = this;
        m_rows.at(at)->m_row = at;
    }
    endInsertRows();
}

AdListItem *AdListModel::takeItem(int row)
{
    AdListItem *taken = item(row);
    if (!taken)
        return nullptr;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.remove(row);
    renumber(row);
    endRemoveRows();
    release(taken);
    return taken;
}

void AdListModel::clear()
{
    beginResetModel();
    QVector<AdListItem *> all = std::exchange(m_rows, {});
    endResetModel();
    // A hundred thousand rows take a while to free: they go while the next list loads. They
    // are not written to here: after the process started another (a browser, say) the first
    // write to each of their pages costs a page fault, a second at a hundred thousand rows.
    dispose(std::move(all));
}

QVector<AdListItem *> AdListModel::takeFlagged(const QVector<bool> &leaving)
{
    QVector<AdListItem *> taken;
    QVector<AdListItem *> staying;
    staying.reserve(m_rows.size());
    int first = -1;
    for (int row = 0; row < m_rows.size(); ++row) {
        if (row < leaving.size() && leaving.at(row)) {
            if (first < 0)
                first = row;
            taken.append(m_rows.at(row));
        } else {
            staying.append(m_rows.at(row));
        }
    }
    if (taken.isEmpty())
        return taken;
    beginResetModel();
    m_rows = std::move(staying);
    // The rows above the first that left keep their numbers.
    renumber(first);
    endResetModel();
    for (AdListItem *item : qAsConst(taken))
        release(item);
    return taken;
}

QVector<AdListItem *> AdListModel::setRows(QVector<AdListItem *> rows)
{
    beginResetModel();
    QVector<AdListItem *> before = std::exchange(m_rows, std::move(rows));
    for (AdListItem *item : qAsConst(before))
        item->m_row = -1;
    for (AdListItem *item : qAsConst(m_rows))
        item->m_model = this;
    renumber(0);
    endResetModel();
    // A row of the list that got no new number is not among the rows.
    QVector<AdListItem *> left;
    for (AdListItem *item : qAsConst(before)) {
        if (item->m_row < 0) {
            release(item);
            left.append(item);
        }
    }
    return left;
}

void AdListModel::dispose(QVector<AdListItem *> items)
{
    if (items.isEmpty())
        return;
    // Rows of plain texts and numbers are freed on a pool thread, so a list that left does not
    // wait on the event loop's pace while the next one loads; rows with other values kept
    // beside their record (pictures, say) come back and go here, a few thousand per turn. The
    // pool thread also tells them apart: a million rows cost a while only to be looked at.
    QPointer<AdListModel> self(this);
    QtConcurrent::run([self, items] {
        QVector<AdListItem *> other;
        for (AdListItem *item : items) {
            // Rows from clear() still name this model; out of it, nobody else reaches them.
            if (!item->holdsPlainValuesOnly()) {
                other.append(item);
                continue;
            }
            release(item);
            delete item;
        }
#ifdef __GLIBC__
        // The next list is made on another thread, from another heap arena: without this
        // the freed rows would stay in the process's memory beside it.
        malloc_trim(0);
#endif
        if (other.isEmpty())
            return;
        // Queued to the model's thread; a model gone by then took its rows with it.
        QMetaObject::invokeMethod(
            qApp, [self, other] {
                if (!self) {
                    for (AdListItem *item : other) {
                        release(item);
                        delete item;
                    }
                    return;
                }
                self->m_disposed += other;
                if (!self->m_disposer.isActive())
                    self->m_disposer.start();
            },
            Qt::QueuedConnection);
    });
}

void AdListModel::disposeSome()
{
    // A few thousand per turn of the event loop, so the window answers in between.
    constexpr int kPerTurn = 2000;
    const int count = qMin(kPerTurn, m_disposed.size());
    const int from = m_disposed.size() - count;
    for (int i = from; i < m_disposed.size(); ++i) {
        release(m_disposed.at(i));
        delete m_disposed.at(i);
    }
    m_disposed.resize(from);
    if (m_disposed.isEmpty())
        m_disposer.stop();
}

void AdListModel::rowChanged(int row)
{
    emit dataChanged(index(row, 0), index(row, qMax(0, m_columns - 1)));
}

bool AdListModel::isRowSelected(int row) const
{
    return m_selection && m_selection->isSelected(index(row, 0));
}

void AdListModel::setRowSelected(int row, bool selected)
{
    if (!m_selection)
        return;
    m_selection->select(index(row, 0), (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect)
                                           | QItemSelectionModel::Rows);
}

void AdListModel::renumber(int from)
{
    for (int row = qMax(0, from); row < m_rows.size(); ++row)
        m_rows.at(row)->m_row = row;
}

void AdListModel::release(AdListItem *item)
{
    item->m_model = nullptr;
    item->m_row = -1;
}
