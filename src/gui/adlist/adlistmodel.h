#pragma once

#include <QAbstractTableModel>
#include <QFuture>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <memory>
#include <vector>

class AdListItem;
class QItemSelectionModel;

// The ad list's rows: a flat vector of AdListItems it owns, each knowing its place in
// the list's order, and an index of their ids, so looking a row up, adding or taking
// many rows, and filtering the list cost one pass at most and one change of the model;
// rows leaving by id cost in the rows that leave. The roles are made by the rows on
// request, only for what the view asks.
class AdListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit AdListModel(QObject *parent = nullptr);
    ~AdListModel() override;

    // Without the base's checks through the virtual counts: the view asks for every row's index
    // whenever it lays the list out.
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Deletes the rows.
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    // Like a tree widget's header: the count grows to the labels, never shrinks by them.
    void setHeaderLabels(const QStringList &labels);
    void setColumnCount(int columns);

    AdListItem *item(int row) const { return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr; }
    // The role of a row's ad id: the rows whose id reads as a whole number are found by it
    // without a pass over the list.
    static constexpr int kIdRole = Qt::UserRole + 13;
    // The numbers of the rows whose id is one of `ids`, ascending, each once.
    QVector<int> rowsWithIds(const QVector<qint64> &ids);
    // -1 for a row of no or another list.
    int rowOf(const AdListItem *item) const;
    QModelIndex indexOf(const AdListItem *item, int column = 0) const;
    // The first column's index of a row known to exist, without index()'s checks.
    QModelIndex rowIndex(int row) const { return createIndex(row, 0); }
    // The model takes the rows; a row of another list leaves that list first.
    void insertItems(int row, const QList<AdListItem *> &items);
    // The row leaves the model, which no longer owns it.
    AdListItem *takeItem(int row);
    // Every row leaves at once; they are freed a few thousand per turn of the event loop.
    void clear();
    // Room for this many rows before they join: the arrays then grow without copying what they
    // hold, which at hundreds of thousands of rows held the window for tens of milliseconds.
    void reserveRows(int count);
    // Takes the rows at `rows` (ascending, each once) in one change of the list's layout: the
    // rows that stay keep their selection and indexes held on them, the view its scroll
    // position; an index held on a taken row goes. The taken rows are handed back, no longer
    // listed. Costs in the rows taken, not the list's length (but for moving pointers).
    QVector<AdListItem *> takeRows(const QVector<int> &rows);
    // The list becomes `rows`, in that order, with one reset of the model: its own rows among
    // them stay listed, the others join; its rows left out are handed back, no longer listed.
    QVector<AdListItem *> setRows(QVector<AdListItem *> rows);
    // Deletes rows no longer listed (taken, or out of this model's rows but still naming it)
    // once the event loop turns again, or on a pool thread when they hold only texts and
    // numbers: many rows cost a while to free, and the window should be drawn first.
    void dispose(QVector<AdListItem *> items);

    // A row's price as whole euros in `role`: a plain whole number, else as the text reads
    // (cents, or a number too large, count 0).
    static int priceOf(const AdListItem *item, int role);
    // The sum of every row's price in `role`, kept as rows come, go and change: a million rows
    // are not walked for it after each change. Setting another role counts all rows again.
    void setPriceRole(int role);
    qint64 priceSum();

    // Where the rows' own selection calls go.
    void setSelectionModel(QItemSelectionModel *selection) { m_selection = selection; }

private:
    friend class AdListItem;
    // Listed rows by whole-number id, a slot per row in one block (open addressing): a
    // million rows cost no allocation each, and leave with the block.
    class IdIndex
    {
    public:
        void insert(qint64 id, AdListItem *item);
        // Many at once, without waiting for the memory slot by slot.
        void insertMany(const QVector<QPair<qint64, AdListItem *>> &entries);
        void remove(qint64 id, const AdListItem *item);
        template<typename Found>
        void forEach(qint64 id, Found found) const;
        void reserve(int count);
        void clear();
        // Asks the memory for the slot the id's look-up starts at: many look-ups in a row then
        // wait for the memory side by side, not one after the other.
        void prefetch(qint64 id) const;

    private:
        struct Slot
        {
            qint64 id;
            AdListItem *item; // null: free
        };
        using Block = std::vector<Slot>;
        static int home(qint64 id, size_t size);
        // A free block of `size` slots: the one made ahead on a pool thread when it is ready.
        Block freeBlock(size_t size);
        // Once a quarter of the slots are taken, the next larger block is made on a pool thread:
        // made here, its memory alone held the window a score of milliseconds at 100,000 rows.
        void prepareNext();
        // Marks a slot of the smaller block whose row left before the slot moved.
        static AdListItem *gone();
        void place(qint64 id, AdListItem *item);
        void moveSome(size_t count);
        Block m_slots;
        Block m_old; // the smaller block, while its slots move; those below m_moved did
        QFuture<std::shared_ptr<Block>> m_next;
        size_t m_nextSize = 0;
        size_t m_moved = 0;
        int m_count = 0; // rows in both blocks
    };
    void rowChanged(AdListItem *item);
    // Rows joining are indexed by id a part per turn of the event loop, not while they join:
    // a long list loads without waiting for its index. `rows` visited at most, -1: all.
    void indexPending(int rows = -1);
    void rowsJoin(const QVector<AdListItem *> &items, int from);
    void rowsLeft(int from);
    void unindexId(AdListItem *item);
    // Gives the rows from `row` on their numbers and keys of the list's order afresh.
    void reorder(int from);
    bool isRowSelected(int row) const;
    void setRowSelected(int row, bool selected);
    static void release(AdListItem *item);
    void disposeSome();

    QVector<AdListItem *> m_rows;
    // Each row's key of the list's order, ascending: a row whose number went stale is found
    // by its key without touching other rows.
    QVector<qint64> m_orders;
    IdIndex m_ids;
    int m_unindexed = 0; // listed rows not indexed yet, none above row m_indexFrom
    int m_indexFrom = 0;
    QTimer m_indexer;
    int m_priceRole = 0; // 0: no sum kept
    qint64 m_priceSum = 0; // of the indexed rows
    QStringList m_labels;
    int m_columns = 1;
    QItemSelectionModel *m_selection = nullptr;
    QVector<AdListItem *> m_disposed;
    QTimer m_disposer;
};
