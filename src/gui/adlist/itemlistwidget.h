#pragma once

#include <QItemSelectionModel>
#include <QList>
#include <QTreeView>

class AdListItem;
class AdListModel;
class QMimeData;

// The ad list: a view of its own flat model of AdListItems, with the few calls of a
// tree widget its users need, a sort caption in its header and a drag that carries
// the selected ads to the folder tree.
class ItemListWidget : public QTreeView
{
    Q_OBJECT
public:
    explicit ItemListWidget(QWidget *parent = nullptr);
    ~ItemListWidget() override;

    AdListModel *adModel() const { return m_model; }

    int topLevelItemCount() const;
    AdListItem *topLevelItem(int row) const;
    int indexOfTopLevelItem(const AdListItem *item) const;
    void addTopLevelItem(AdListItem *item);
    void addTopLevelItems(const QList<AdListItem *> &items);
    void insertTopLevelItem(int row, AdListItem *item);
    void insertTopLevelItems(int row, const QList<AdListItem *> &items);
    AdListItem *takeTopLevelItem(int row);
    // Deletes every row.
    void clear();
    // Room for a list of about this many rows, read next.
    void expectRows(int count);

    // The selected rows in the order of the selection's ranges.
    QList<AdListItem *> selectedItems() const;
    // How many rows are selected, counted only up to `limit`: the actions ask whether
    // there is one or several, which a large selection should not cost a walk for.
    int selectedCountUpTo(int limit) const;
    AdListItem *currentItem() const;
    void setCurrentItem(AdListItem *item);
    void setCurrentItem(AdListItem *item, int column, QItemSelectionModel::SelectionFlags command);
    void scrollToItem(const AdListItem *item, QAbstractItemView::ScrollHint hint = EnsureVisible);
    AdListItem *itemFromIndex(const QModelIndex &index) const;
    QModelIndex indexFromItem(const AdListItem *item, int column = 0) const;

    int columnCount() const;
    void setColumnCount(int columns);
    void setHeaderLabels(const QStringList &labels);
    QString headerText(int column) const;

    // Selects the rows in one change of the selection (a change per row costs a pass
    // over the selection each).
    void selectItems(const QList<AdListItem *> &items);
    // After rows left: makes `row` (or the last row, if fewer are left) current and selected.
    void selectNextAfterRemove(int row);

    void setMenuSortText(const QString &text);
    // The drag data of the selected rows; null when the shown folder takes no drag.
    QMimeData *dragPayload() const;
    static QString mimeType();

    void setSelectionModel(QItemSelectionModel *selectionModel) override;
    void doItemsLayout() override;
    // The own flat layout writes the tree view's private entries as the Qt the program was
    // built with lays them out: it is used only when that Qt is the one running. `running`
    // names the running Qt (qVersion()); tests pass another.
    static bool ownLayoutFits(const char *running);
    static void setRunningQtVersion(const char *version);

signals:
    void itemSelectionChanged();

protected:
    void startDrag(Qt::DropActions supportedActions) override;

private:
    // Whether Qt's private view state may be written here: the running Qt is the one built against.
    static bool privateLayoutUsable();
    AdListModel *m_model;
    // The view's row entries were written by doItemsLayout's own flat layout.
    bool m_flatEntries = false;
    // Since the last layout rows only joined at the end, the first of them at this row (-1: none
    // joined, kRowsChanged: the rows changed otherwise).
    static constexpr int kRowsChanged = -2;
    int m_appendedFrom = -1;
};
