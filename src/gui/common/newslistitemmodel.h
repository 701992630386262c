#pragma once

#include <QAbstractItemModel>
#include <QList>

class NewsItem;

// The activity feed: a flat list of entries, newest at the top. The model owns
// the entries it is given and deletes them when they leave it.
class NewsListItemModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit NewsListItemModel(QObject *parent = nullptr);
    ~NewsListItemModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    NewsItem *GetItem(const QModelIndex &index);
    void ClearAll();
    // Takes ownership of the entry and shows it in row 0.
    void InsertNewItem(NewsItem *item);
    // Drops the oldest routine entries beyond the first number and the oldest notices
    // (NewsItem::isNotice) beyond the second: a flood of routine entries leaves every warning.
    void KeepNewest(int routineRows, int noticeRows);
    // Drops the entry with this id; false when none is listed.
    bool RemoveItem(int id);

private:
    bool isNotice(int row) const;
    void removeRow(int row);
    // Drops the oldest rows of one kind until `keep` of it are left.
    void keepNewestOf(bool notices, int keep);

    QList<NewsItem *> m_items;
    int m_notices = 0;
};
