#include "adlist/itemlistwidget.h"

#include "adlist/adlistitem.h"
#include "adlist/adlistmodel.h"

#include <QDrag>
#include <QMimeData>
#include <QPixmap>
#include <QSet>

#include <private/qtreeview_p.h>

#include <algorithm>
#include <cstring>

ItemListWidget::ItemListWidget(QWidget *parent) : QTreeView(parent), m_model(new AdListModel(this))
{
    setModel(m_model);
    // The bar stays: shown only once the rows fill the view, its first showing after a window's
    // first paint laid the list out and painted it again, and asked the display where the
    // pointer is while it was still busy with that paint.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        const bool atEnd = last == m_model->rowCount() - 1;
        if (!atEnd)
            m_appendedFrom = kRowsChanged;
        else if (m_appendedFrom == -1)
            m_appendedFrom = first;
    });
    const auto changed = [this] { m_appendedFrom = kRowsChanged; };
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(m_model, &QAbstractItemModel::rowsMoved, this, changed);
    connect(m_model, &QAbstractItemModel::modelReset, this, changed);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, changed);
    connect(m_model, &QAbstractItemModel::columnsInserted, this, changed);
    connect(m_model, &QAbstractItemModel::columnsRemoved, this, changed);
}

ItemListWidget::~ItemListWidget() = default;

void ItemListWidget::setSelectionModel(QItemSelectionModel *selection)
{
    QItemSelectionModel *old = selectionModel();
    if (old && old != selection)
        disconnect(old, &QItemSelectionModel::selectionChanged, this, &ItemListWidget::itemSelectionChanged);
    if (selection != old)
        QTreeView::setSelectionModel(selection);
    if (selection) {
        connect(selection, &QItemSelectionModel::selectionChanged, this, &ItemListWidget::itemSelectionChanged,
                Qt::UniqueConnection);
    }
    m_model->setSelectionModel(selection);
}

QString ItemListWidget::mimeType()
{
    return QStringLiteral("application/x-itemlist");
}

namespace {
constexpr int kFewRows = 1000;
constexpr int kManyRows = 1 << 24;
constexpr int kFastGrowth = 1 << 16;
const char *g_runningQt = nullptr; // qVersion() unless a test set another
}

bool ItemListWidget::ownLayoutFits(const char *running)
{
    return running && std::strcmp(running, QT_VERSION_STR) == 0;
}

void ItemListWidget::setRunningQtVersion(const char *version)
{
    g_runningQt = version;
}

bool ItemListWidget::privateLayoutUsable()
{
    static const bool builtWithRunningQt = ownLayoutFits(qVersion());
    return g_runningQt ? ownLayoutFits(g_runningQt) : builtWithRunningQt;
}

// UBSan's vptr check of `d` needs the type information of Qt's private classes, which Qt does
// not export, so a sanitizer build would not link. The check is left out of this function only:
// a QTreeView's private part is always a QTreeViewPrivate.
__attribute__((no_sanitize("vptr"))) void ItemListWidget::doItemsLayout()
{
    // The stock layout asks the model about every row after any change: ~50 ms at a million
    // rows, after each piece of a load and each removal. In this flat list of rows of one
    // height a row's entry depends on nothing but its number, so the entries of rows still
    // there stay as they are and only those of new rows are written.
    auto *d = static_cast<QTreeViewPrivate *>(d_ptr.data());
    if (!privateLayoutUsable() || !d->uniformRowHeights || d->model != m_model || d->root.isValid() || !d->hiddenIndexes.isEmpty()
        || !d->spanningIndexes.isEmpty() || !d->expandedIndexes.isEmpty() || m_model->canFetchMore(QModelIndex())) {
        m_flatEntries = false;
        m_appendedFrom = -1;
        QTreeView::doItemsLayout();
        return;
    }
    if (!d->customIndent)
        d->updateIndentationFromStyle();
    d->hasRemovedItems = false;
    const int count = m_model->rowCount();
    const int heightBefore = d->defaultItemHeight;
    if (count > 0)
        d->defaultItemHeight = indexRowSizeHint(m_model->rowIndex(0));
    // Rows that only joined below what the view shows change nothing it shows but the scroll
    // bar: the view is not painted again for them (a list read in pieces would be painted, and
    // sent to the display, once a piece).
    const bool unseenJoin = m_flatEntries && m_appendedFrom >= 0 && m_appendedFrom == d->viewItems.size()
                            && heightBefore == d->defaultItemHeight
                            && qint64(m_appendedFrom) * d->defaultItemHeight - verticalOffset() >= viewport()->height();
    m_appendedFrom = -1;
    QVector<QTreeViewItem> &entries = d->viewItems;
    // The last row kept gains a row after it; entries the stock layout wrote are all rewritten.
    const int from = m_flatEntries ? qMax(0, qMin(entries.size(), count) - 1) : 0;
    m_flatEntries = true;
    // Growing copies every entry (40 bytes a row) into memory touched for the first time: a
    // loading list grows in few, early steps, a list of up to ~100,000 rows after its first
    // few thousand at most once more.
    if (count > entries.capacity())
        entries.reserve(count > kFewRows && count < kManyRows ? count * (count < kFastGrowth ? 16 : 4) : count);
    entries.resize(count);
    QTreeViewItem *entry = entries.data();
    for (int row = from; row < count; ++row) {
        QTreeViewItem &at = entry[row];
        at = QTreeViewItem();
        at.index = m_model->rowIndex(row);
        at.hasMoreSiblings = row + 1 < count;
    }
    if (unseenJoin) {
        updateGeometries();
    } else {
        QAbstractItemView::doItemsLayout();
    }
    d->header->doItemsLayout();
}

int ItemListWidget::topLevelItemCount() const
{
    return m_model->rowCount();
}

AdListItem *ItemListWidget::topLevelItem(int row) const
{
    return m_model->item(row);
}

int ItemListWidget::indexOfTopLevelItem(const AdListItem *item) const
{
    return m_model->rowOf(item);
}

void ItemListWidget::addTopLevelItem(AdListItem *item)
{
    m_model->insertItems(m_model->rowCount(), {item});
}

void ItemListWidget::addTopLevelItems(const QList<AdListItem *> &items)
{
    m_model->insertItems(m_model->rowCount(), items);
}

void ItemListWidget::insertTopLevelItem(int row, AdListItem *item)
{
    m_model->insertItems(row, {item});
}

void ItemListWidget::insertTopLevelItems(int row, const QList<AdListItem *> &items)
{
    m_model->insertItems(row, items);
}

AdListItem *ItemListWidget::takeTopLevelItem(int row)
{
    return m_model->takeItem(row);
}

void ItemListWidget::clear()
{
    m_model->clear();
}

__attribute__((no_sanitize("vptr"))) void ItemListWidget::expectRows(int count)
{
    if (count <= kFewRows || count >= kManyRows || count <= m_model->rowCount())
        return;
    m_model->reserveRows(count);
    if (privateLayoutUsable())
        static_cast<QTreeViewPrivate *>(d_ptr.data())->viewItems.reserve(count);
}

QList<AdListItem *> ItemListWidget::selectedItems() const
{
    QList<AdListItem *> items;
    const QItemSelection selection = selectionModel()->selection();
    QSet<int> seen;
    for (const QItemSelectionRange &range : selection) {
        if (range.parent().isValid())
            continue;
        for (int row = range.top(); row <= range.bottom(); ++row) {
            if (selection.size() > 1) {
                if (seen.contains(row))
                    continue;
                seen.insert(row);
            }
            if (AdListItem *item = m_model->item(row))
                items.append(item);
        }
    }
    return items;
}

int ItemListWidget::selectedCountUpTo(int limit) const
{
    QSet<int> seen;
    for (const QItemSelectionRange &range : selectionModel()->selection()) {
        if (range.parent().isValid())
            continue;
        for (int row = range.top(); row <= range.bottom() && seen.size() < limit; ++row) {
            if (m_model->item(row))
                seen.insert(row);
        }
        if (seen.size() >= limit)
            break;
    }
    return seen.size();
}

AdListItem *ItemListWidget::currentItem() const
{
    return itemFromIndex(currentIndex());
}

void ItemListWidget::setCurrentItem(AdListItem *item)
{
    setCurrentIndex(indexFromItem(item));
}

void ItemListWidget::setCurrentItem(AdListItem *item, int column, QItemSelectionModel::SelectionFlags command)
{
    selectionModel()->setCurrentIndex(indexFromItem(item, column), command);
}

void ItemListWidget::scrollToItem(const AdListItem *item, QAbstractItemView::ScrollHint hint)
{
    const QModelIndex index = indexFromItem(item);
    if (index.isValid())
        scrollTo(index, hint);
}

AdListItem *ItemListWidget::itemFromIndex(const QModelIndex &index) const
{
    return index.isValid() && index.model() == m_model ? m_model->item(index.row()) : nullptr;
}

QModelIndex ItemListWidget::indexFromItem(const AdListItem *item, int column) const
{
    return m_model->indexOf(item, column);
}

int ItemListWidget::columnCount() const
{
    return m_model->columnCount();
}

void ItemListWidget::setColumnCount(int columns)
{
    m_model->setColumnCount(columns);
}

void ItemListWidget::setHeaderLabels(const QStringList &labels)
{
    m_model->setHeaderLabels(labels);
}

QString ItemListWidget::headerText(int column) const
{
    return m_model->headerData(column, Qt::Horizontal).toString();
}

void ItemListWidget::selectItems(const QList<AdListItem *> &items)
{
    QVector<int> rows;
    rows.reserve(items.size());
    for (const AdListItem *item : items) {
        const int row = m_model->rowOf(item);
        if (row >= 0)
            rows << row;
    }
    if (rows.isEmpty() || !selectionModel())
        return;
    std::sort(rows.begin(), rows.end());
    QItemSelection selection;
    for (int first = 0; first < rows.size();) {
        int last = first;
        while (last + 1 < rows.size() && rows.at(last + 1) <= rows.at(last) + 1)
            ++last;
        selection.select(m_model->index(rows.at(first), 0), m_model->index(rows.at(last), 0));
        first = last + 1;
    }
    selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void ItemListWidget::selectNextAfterRemove(int row)
{
    row = qMin(row, topLevelItemCount() - 1);
    if (row < 0)
        return;
    setCurrentIndex(m_model->index(row, 0));
    selectionModel()->select(QItemSelection(m_model->index(row, 0), m_model->index(row, columnCount() - 1)),
                             QItemSelectionModel::Select);
}

void ItemListWidget::setMenuSortText(const QString &text)
{
    m_model->setHeaderData(0, Qt::Horizontal, text + QLatin1Char(' ') + QChar(0x2304));
}

QMimeData *ItemListWidget::dragPayload() const
{
    const AdListItem *current = currentItem();
    if (!current)
        return nullptr;
    if (current->data(0, Qt::UserRole + 21).toInt() == -5)
        return nullptr;
    const int shown = current->data(0, Qt::UserRole + 22).toInt();
    if (shown == -5 || shown == -2 || shown == -3)
        return nullptr;
    QStringList entries;
    for (const AdListItem *item : selectedItems())
        entries << item->data(0, Qt::UserRole + 13).toString() + QLatin1Char('|')
                       + item->data(0, Qt::UserRole + 9).toString();
    auto *mime = new QMimeData;
    mime->setData(mimeType(), entries.join(QLatin1Char(',')).toUtf8());
    return mime;
}

void ItemListWidget::startDrag(Qt::DropActions)
{
    QMimeData *mime = dragPayload();
    if (!mime)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    const QPixmap picture(QStringLiteral(":/smallimages/images/Unit.png"));
    drag->setPixmap(picture);
    drag->setHotSpot(QPoint(picture.width() / 2, picture.height() / 2));
    drag->exec(Qt::CopyAction | Qt::MoveAction);
}
