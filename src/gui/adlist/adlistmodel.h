#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <QTimer>
#include <QVector>

class AdListItem;
class QItemSelectionModel;

// The ad list's rows: a flat vector of AdListItems it owns, each knowing its row
// number, so looking a row up, adding or taking many rows, and filtering the list
// cost one pass and one change of the model. The roles are made by the rows on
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
    // -1 for a row of no or another list.
    int rowOf(const AdListItem *item) const;
    QModelIndex indexOf(const AdListItem *item, int column = 0) const;
    // The model takes the rows; a row of another list leaves that list first.
    void insertItems(int row, const QList<AdListItem *> &items);
    // The row leaves the model, which no longer owns it.
    AdListItem *takeItem(int row);
    // Every row leaves at once; they are freed a few thousand per turn of the event loop.
    void clear();
    // Keeps the rows whose flag in `leaving` is false, in order, with one reset of
    // the model; the leaving rows are handed back, no longer listed.
    QVector<AdListItem *> takeFlagged(const QVector<bool> &leaving);
    // The list becomes `rows`, in that order, with one reset of the model: its own rows among
    // them stay listed, the others join; its rows left out are handed back, no longer listed.
    QVector<AdListItem *> setRows(QVector<AdListItem *> rows);
    // Deletes rows no longer listed (taken, or out of this model's rows but still naming it)
    // once the event loop turns again, or on a pool thread when they hold only texts and
    // numbers: many rows cost a while to free, and the window should be drawn first.
    void dispose(QVector<AdListItem *> items);

    // Where the rows' own selection calls go.
    void setSelectionModel(QItemSelectionModel *selection) { m_selection = selection; }

private:
    friend class AdListItem;
    void rowChanged(int row);
    bool isRowSelected(int row) const;
    void setRowSelected(int row, bool selected);
    void renumber(int from);
    static void release(AdListItem *item);
    void disposeSome();

    QVector<AdListItem *> m_rows;
    QStringList m_labels;
    int m_columns = 1;
    QItemSelectionModel *m_selection = nullptr;
    QVector<AdListItem *> m_disposed;
    QTimer m_disposer;
};
