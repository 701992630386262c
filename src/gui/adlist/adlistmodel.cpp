#include "adlist/adlistmodel.h"

#include "adlist/adlistitem.h"
#include "adlist/adrowstyle.h"
#include "adlist/itemdetaildelegate.h"
#include "common/outsidetext.h"

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <limits>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Room between neighbouring rows' order keys, so rows inserted between them rarely cost new keys below.
constexpr qint64 kOrderGap = 1 << 16;

constexpr int R = Qt::UserRole;
// The description is the ad's whole text: its row shows a line of it, the tooltip a paragraph.
constexpr int kDescriptionTip = 600;

// What the row shows and may cut, whole, from what the row holds: a tooltip reads nothing else.
// The detail view's other columns show one text each.
QString toolTipOf(const AdListItem &row, int column)
{
    if (column != 0) {
        if (column == ItemDetailDelegate::kPlatformColumn)
            return QString();
        return plainToolTip(QString(), row.text(column));
    }
    const auto text = [&row](int role) { return row.data(0, role).toString().trimmed(); };
    QStringList lines;
    QString description = text(R + 1).simplified();
    if (description.size() > kDescriptionTip)
        description = description.left(kDescriptionTip) + QStringLiteral(" …");
    const QString sku = text(R + 43);
    if (!sku.isEmpty() && sku != QLatin1String("0"))
        description = sku + QStringLiteral(": ") + description;
    lines << description << AdRowStyle::withoutStatusWords(text(R + 20)).trimmed() << text(R + 23) << text(R + 12)
          << text(R + 46) << text(R + 6);
    lines.removeAll(QString());
    return plainToolTip(row.text(0), lines.join(QLatin1Char('\n')));
}

} // namespace

int AdListModel::IdIndex::home(qint64 id, size_t size)
{
    // Fibonacci hashing: ids counting up spread over the whole block.
    const quint64 mixed = quint64(id) * 0x9E3779B97F4A7C15ull;
    return int(mixed >> 32) & int(size - 1);
}

AdListItem *AdListModel::IdIndex::gone()
{
    return reinterpret_cast<AdListItem *>(quintptr(1));
}

void AdListModel::IdIndex::reserve(int count)
{
    // At most half the slots taken, so a look-up passes few of them.
    if (qint64(count) * 2 <= qint64(m_slots.size()))
        return;
    moveSome(m_old.size());
    size_t size = 64;
    while (size < size_t(count) * 2)
        size *= 2;
    // The slots move to the larger block a part at a time with the next rows joining: all at
    // once, half a million would hold the window a tenth of a second.
    m_old = std::exchange(m_slots, freeBlock(size));
    m_moved = 0;
}

AdListModel::IdIndex::Block AdListModel::IdIndex::freeBlock(size_t size)
{
    const bool ready = m_nextSize == size && m_next.isFinished();
    const std::shared_ptr<Block> made = ready ? m_next.result() : nullptr;
    m_next = QFuture<std::shared_ptr<Block>>();
    m_nextSize = 0;
    if (made && made->size() == size)
        return std::move(*made);
    return Block(size, Slot{0, nullptr});
}

void AdListModel::IdIndex::prepareNext()
{
    const size_t size = m_slots.size() * 2;
    if (m_slots.size() < 4096 || size_t(m_count) * 4 < m_slots.size() || m_nextSize == size)
        return;
    m_nextSize = size;
    m_next = QtConcurrent::run([size] { return std::make_shared<Block>(size, Slot{0, nullptr}); });
}

void AdListModel::IdIndex::moveSome(size_t count)
{
    constexpr size_t kAhead = 16;
    const size_t end = std::min(m_old.size(), m_moved + count);
    for (; m_moved < end; ++m_moved) {
        if (m_moved + kAhead < end && m_old[m_moved + kAhead].item)
            __builtin_prefetch(&m_slots[size_t(home(m_old[m_moved + kAhead].id, m_slots.size()))], 1);
        const Slot &slot = m_old[m_moved];
        if (slot.item && slot.item != gone())
            place(slot.id, slot.item);
    }
    if (m_moved >= m_old.size()) {
        m_old = {};
        m_moved = 0;
    }
}

void AdListModel::IdIndex::insert(qint64 id, AdListItem *item)
{
    insertMany({{id, item}});
}

void AdListModel::IdIndex::insertMany(const QVector<QPair<qint64, AdListItem *>> &entries)
{
    reserve(m_count + entries.size());
    // Each slot is far from the last: the slots a few ahead are asked for while this one is written.
    constexpr int kAhead = 16;
    for (int i = 0; i < entries.size(); ++i) {
        if (i + kAhead < entries.size())
            __builtin_prefetch(&m_slots[size_t(home(entries.at(i + kAhead).first, m_slots.size()))], 1);
        place(entries.at(i).first, entries.at(i).second);
        ++m_count;
    }
    // Done long before the block is half full again.
    moveSome(std::max<size_t>(8192, size_t(entries.size()) * 4));
    prepareNext();
}

void AdListModel::IdIndex::place(qint64 id, AdListItem *item)
{
    const int mask = int(m_slots.size() - 1);
    int at = home(id, m_slots.size());
    while (m_slots[size_t(at)].item)
        at = (at + 1) & mask;
    m_slots[size_t(at)] = {id, item};
}

void AdListModel::IdIndex::remove(qint64 id, const AdListItem *item)
{
    if (m_slots.empty())
        return;
    const int mask = int(m_slots.size() - 1);
    int at = home(id, m_slots.size());
    while (m_slots[size_t(at)].item && m_slots[size_t(at)].item != item)
        at = (at + 1) & mask;
    if (!m_slots[size_t(at)].item) {
        // Not moved yet: marked, so the searches through the smaller block still pass it.
        const int oldMask = int(m_old.size() - 1);
        for (int old = m_old.empty() ? 0 : home(id, m_old.size()); !m_old.empty() && m_old[size_t(old)].item;
             old = (old + 1) & oldMask) {
            if (m_old[size_t(old)].item == item && size_t(old) >= m_moved) {
                m_old[size_t(old)].item = gone();
                --m_count;
                return;
            }
        }
        return;
    }
    // Later slots of the same run move up where their search would pass the freed one.
    for (int next = (at + 1) & mask; m_slots[size_t(next)].item; next = (next + 1) & mask) {
        const int wanted = home(m_slots[size_t(next)].id, m_slots.size());
        const bool passes = at <= next ? (wanted <= at || wanted > next) : (wanted <= at && wanted > next);
        if (passes) {
            m_slots[size_t(at)] = m_slots[size_t(next)];
            at = next;
        }
    }
    m_slots[size_t(at)] = {0, nullptr};
    --m_count;
}

template<typename Found>
void AdListModel::IdIndex::forEach(qint64 id, Found found) const
{
    if (m_slots.empty())
        return;
    const int mask = int(m_slots.size() - 1);
    for (int at = home(id, m_slots.size()); m_slots[size_t(at)].item; at = (at + 1) & mask) {
        if (m_slots[size_t(at)].id == id)
            found(m_slots[size_t(at)].item);
    }
    if (m_old.empty())
        return;
    // Slots below m_moved are in the larger block already.
    const int oldMask = int(m_old.size() - 1);
    for (int at = home(id, m_old.size()); m_old[size_t(at)].item; at = (at + 1) & oldMask) {
        const Slot &slot = m_old[size_t(at)];
        if (size_t(at) >= m_moved && slot.item != gone() && slot.id == id)
            found(slot.item);
    }
}

void AdListModel::IdIndex::prefetch(qint64 id) const
{
    if (!m_slots.empty())
        __builtin_prefetch(&m_slots[size_t(home(id, m_slots.size()))]);
}

void AdListModel::IdIndex::clear()
{
    m_slots = {};
    m_old = {};
    m_next = QFuture<std::shared_ptr<Block>>();
    m_nextSize = 0;
    m_moved = 0;
    m_count = 0;
}

AdListModel::AdListModel(QObject *parent) : QAbstractTableModel(parent)
{
    m_disposer.setInterval(0);
    connect(&m_disposer, &QTimer::timeout, this, &AdListModel::disposeSome);
    m_indexer.setInterval(0);
    m_indexer.setSingleShot(true);
    connect(&m_indexer, &QTimer::timeout, this, [this] {
        // A few milliseconds' worth per turn.
        constexpr int kRowsPerTurn = 8192;
        indexPending(kRowsPerTurn);
    });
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
    if (!row)
        return QVariant();
    const QVariant value = row->data(index.column(), role);
    if (role == Qt::ToolTipRole && !value.isValid())
        return toolTipOf(*row, index.column());
    return value;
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
    m_orders.remove(row, count);
    rowsLeft(row);
    endRemoveRows();
    for (AdListItem *item : leaving) {
        unindexId(item);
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
    if (!item || item->m_model != this)
        return -1;
    const int seen = item->m_row;
    if (seen >= 0 && seen < m_rows.size() && m_rows.at(seen) == item)
        return seen;
    // Rows left above it since: its key tells where it is now.
    const auto at = std::lower_bound(m_orders.cbegin(), m_orders.cend(), item->m_order);
    const int row = int(at - m_orders.cbegin());
    if (row >= m_rows.size() || m_rows.at(row) != item)
        return -1;
    item->m_row = row;
    return row;
}

QVector<int> AdListModel::rowsWithIds(const QVector<qint64> &ids)
{
    indexPending();
    // Each id and each row found costs a wait for the memory: a few ahead are asked for first.
    constexpr int kAhead = 16;
    QVector<const AdListItem *> found;
    found.reserve(ids.size());
    for (int i = 0; i < ids.size(); ++i) {
        if (i + kAhead < ids.size())
            m_ids.prefetch(ids.at(i + kAhead));
        m_ids.forEach(ids.at(i), [&found](const AdListItem *item) { found << item; });
    }
    QVector<int> rows;
    QVector<qint64> moved; // keys of rows whose number went stale
    for (int i = 0; i < found.size(); ++i) {
        if (i + kAhead < found.size())
            __builtin_prefetch(&found.at(i + kAhead)->m_model);
        const AdListItem *item = found.at(i);
        if (item->m_model != this)
            continue;
        const int seen = item->m_row;
        if (seen >= 0 && seen < m_rows.size() && m_rows.at(seen) == item)
            rows << seen;
        else
            moved << item->m_order;
    }
    if (moved.size() < 64) {
        for (const qint64 order : qAsConst(moved)) {
            const auto at = std::lower_bound(m_orders.cbegin(), m_orders.cend(), order);
            if (at != m_orders.cend() && *at == order)
                rows << int(at - m_orders.cbegin());
        }
    } else {
        // One pass down the keys, which lie side by side, beats as many searches through them.
        std::sort(moved.begin(), moved.end());
        int row = 0;
        for (const qint64 order : qAsConst(moved)) {
            while (row < m_orders.size() && m_orders.at(row) < order)
                ++row;
            if (row < m_orders.size() && m_orders.at(row) == order)
                rows << row;
        }
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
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
            item->m_model->takeItem(item->m_model->rowOf(item));
        joining.append(item);
    }
    if (joining.isEmpty())
        return;
    row = qBound(0, row, m_rows.size());
    beginInsertRows(QModelIndex(), row, row + joining.size() - 1);
    m_rows.insert(row, joining.size(), nullptr);
    std::copy(joining.cbegin(), joining.cend(), m_rows.begin() + row);
    for (AdListItem *item : qAsConst(joining))
        item->m_model = this;
    rowsJoin(joining, row);
    // The joining rows take keys between their neighbours'; where there is no room, all below
    // take new ones.
    const int count = joining.size();
    const bool rowsBelow = row + count < m_rows.size();
    const qint64 below = rowsBelow ? m_orders.at(row) : 0;
    const qint64 above = row > 0 ? m_orders.at(row - 1) : (rowsBelow ? below - (count + 1) * kOrderGap : 0);
    const qint64 room = rowsBelow ? below - above : (count + 1) * kOrderGap;
    m_orders.insert(row, count, 0);
    if (room > count) {
        const qint64 step = room / (count + 1);
        for (int i = 0; i < count; ++i) {
            m_orders[row + i] = above + step * (i + 1);
            m_rows.at(row + i)->m_order = m_orders.at(row + i);
            m_rows.at(row + i)->m_row = row + i;
        }
        // The rows below keep their keys and find their new numbers by them when asked: a row
        // joining at the top of a long list does not visit every row under it.
    } else {
        reorder(row);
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
    m_orders.remove(row);
    rowsLeft(row);
    endRemoveRows();
    unindexId(taken);
    release(taken);
    return taken;
}

void AdListModel::clear()
{
    beginResetModel();
    QVector<AdListItem *> all = std::exchange(m_rows, {});
    m_orders = {};
    m_ids.clear();
    m_unindexed = 0;
    m_indexFrom = 0;
    m_priceSum = 0;
    endResetModel();
    // A hundred thousand rows take a while to free: they go while the next list loads. They
    // are not written to here: after the process started another (a browser, say) the first
    // write to each of their pages costs a page fault, a second at a hundred thousand rows.
    dispose(std::move(all));
}

void AdListModel::reserveRows(int count)
{
    // Memory reserved is not touched until rows are written into it.
    m_rows.reserve(count);
    m_orders.reserve(count);
}

QVector<AdListItem *> AdListModel::takeRows(const QVector<int> &rows)
{
    QVector<AdListItem *> taken;
    if (rows.isEmpty())
        return taken;
    taken.reserve(rows.size());
    // A change of layout, not a reset: the view keeps its scroll position, the selection
    // model the selection, and neither walks the whole list to keep them. Rows only leave,
    // so every column of a row that stays moves alike.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList held = persistentIndexList();
    QModelIndexList moved;
    moved.reserve(held.size());
    for (const QModelIndex &index : held) {
        const auto at = std::lower_bound(rows.cbegin(), rows.cend(), index.row());
        const bool leaves = at != rows.cend() && *at == index.row();
        moved << (leaves ? QModelIndex() : createIndex(index.row() - int(at - rows.cbegin()), index.column()));
    }
    // The rows between two that leave move up as one block.
    AdListItem **items = m_rows.data();
    qint64 *orders = m_orders.data();
    int to = rows.first();
    for (int i = 0; i < rows.size(); ++i) {
        taken.append(items[rows.at(i)]);
        const int from = rows.at(i) + 1;
        const int end = i + 1 < rows.size() ? rows.at(i + 1) : m_rows.size();
        std::move(items + from, items + end, items + to);
        std::move(orders + from, orders + end, orders + to);
        to += end - from;
    }
    m_rows.resize(to);
    m_orders.resize(to);
    rowsLeft(rows.first());
    changePersistentIndexList(held, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    // As in rowsWithIds(): the rows a few ahead, and the slots of their ids, are asked for first.
    constexpr int kAhead = 16;
    for (int i = 0; i < taken.size(); ++i) {
        if (i + 2 * kAhead < taken.size())
            __builtin_prefetch(&taken.at(i + 2 * kAhead)->m_model, 1);
        if (i + kAhead < taken.size() && taken.at(i + kAhead)->m_hasId)
            m_ids.prefetch(taken.at(i + kAhead)->m_id);
        unindexId(taken.at(i));
        release(taken.at(i));
    }
    return taken;
}

QVector<AdListItem *> AdListModel::setRows(QVector<AdListItem *> rows)
{
    beginResetModel();
    QVector<AdListItem *> before = std::exchange(m_rows, std::move(rows));
    for (AdListItem *item : qAsConst(before))
        item->m_row = -1;
    QVector<AdListItem *> joining;
    for (AdListItem *item : qAsConst(m_rows)) {
        if (item->m_model != this) {
            item->m_model = this;
            joining.append(item);
        }
    }
    rowsJoin(joining, 0);
    m_orders.resize(m_rows.size());
    reorder(0);
    endResetModel();
    // A row of the list that got no new number is not among the rows.
    QVector<AdListItem *> left;
    for (AdListItem *item : qAsConst(before)) {
        if (item->m_row < 0) {
            unindexId(item);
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

int AdListModel::priceOf(const AdListItem *item, int role)
{
    // A plain whole number is read from the row's bytes: a million rows are counted in a few
    // milliseconds. Anything else as the text reads.
    qint64 whole = 0;
    if (item->wholeNumber(role, &whole))
        return whole >= std::numeric_limits<int>::min() && whole <= std::numeric_limits<int>::max() ? int(whole) : 0;
    return item->data(0, role).toString().trimmed().toInt();
}

void AdListModel::setPriceRole(int role)
{
    if (role == m_priceRole)
        return;
    m_priceRole = role;
    m_priceSum = 0;
    for (AdListItem *item : qAsConst(m_rows)) {
        if (item->m_indexed) {
            item->m_price = role ? priceOf(item, role) : 0;
            m_priceSum += item->m_price;
        }
    }
}

qint64 AdListModel::priceSum()
{
    indexPending();
    return m_priceSum;
}

void AdListModel::rowChanged(AdListItem *item)
{
    if (item->m_indexed && m_priceRole) {
        const int price = priceOf(item, m_priceRole);
        m_priceSum += price - item->m_price;
        item->m_price = price;
    }
    // A new id: the row is found by it from now on (a row not indexed yet is, with its id then).
    qint64 id = 0;
    const bool hasId = item->m_indexed && item->wholeNumber(kIdRole, &id);
    if (item->m_indexed && (hasId != item->m_hasId || (hasId && id != item->m_id))) {
        if (item->m_hasId)
            m_ids.remove(item->m_id, item);
        item->m_hasId = hasId;
        item->m_id = id;
        if (hasId)
            m_ids.insert(id, item);
    }
    // Blocked while many rows take new values, to be told of in one reset: their numbers
    // need not be looked for.
    if (signalsBlocked())
        return;
    const int row = rowOf(item);
    emit dataChanged(index(row, 0), index(row, qMax(0, m_columns - 1)));
}

void AdListModel::rowsJoin(const QVector<AdListItem *> &items, int from)
{
    for (AdListItem *item : items) {
        item->m_indexed = false;
        item->m_hasId = false;
    }
    m_unindexed += items.size();
    m_indexFrom = qMin(m_indexFrom, from);
    if (!items.isEmpty() && !m_indexer.isActive())
        m_indexer.start();
}

void AdListModel::rowsLeft(int from)
{
    // Rows not indexed yet may now stand above the mark.
    m_indexFrom = qMin(m_indexFrom, from);
}

void AdListModel::indexPending(int rows)
{
    QVector<QPair<qint64, AdListItem *>> entries;
    for (int pass = 0; pass < 2 && m_unindexed > 0 && rows != 0; ++pass) {
        int row = m_indexFrom;
        for (; row < m_rows.size() && m_unindexed > 0 && rows != 0; ++row, --rows) {
            AdListItem *item = m_rows.at(row);
            if (item->m_indexed)
                continue;
            item->m_indexed = true;
            --m_unindexed;
            item->m_hasId = item->wholeNumber(kIdRole, &item->m_id);
            item->m_price = m_priceRole ? priceOf(item, m_priceRole) : 0;
            m_priceSum += item->m_price;
            if (item->m_hasId)
                entries.append({item->m_id, item});
        }
        m_indexFrom = row;
        if (row < m_rows.size() || m_unindexed == 0)
            break;
        m_indexFrom = 0; // not expected: the mark was passed; once more from the top
    }
    if (m_indexFrom >= m_rows.size() && m_unindexed > 0) {
        qWarning("Ad list: %d rows counted as not indexed were not found", m_unindexed);
        m_unindexed = 0;
    }
    m_ids.insertMany(entries);
    if (m_unindexed > 0)
        m_indexer.start();
}

void AdListModel::unindexId(AdListItem *item)
{
    if (!item->m_indexed) {
        --m_unindexed;
    } else {
        m_priceSum -= item->m_price;
        if (item->m_hasId)
            m_ids.remove(item->m_id, item);
    }
    item->m_hasId = false;
    item->m_indexed = false;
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

void AdListModel::reorder(int from)
{
    qint64 order = from > 0 ? m_orders.at(from - 1) : 0;
    for (int row = qMax(0, from); row < m_rows.size(); ++row) {
        order += kOrderGap;
        m_orders[row] = order;
        m_rows.at(row)->m_order = order;
        m_rows.at(row)->m_row = row;
    }
}

void AdListModel::release(AdListItem *item)
{
    item->m_model = nullptr;
    item->m_row = -1;
}
