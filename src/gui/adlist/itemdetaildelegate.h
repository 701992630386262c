#pragma once

#include <QStyledItemDelegate>

// Paints every cell of the detail view of the ad list: row background, selection,
// the cell text, the status line under the title and the platform badges of the
// "Plattformen" column. All row values come from the data roles of column 0.
class ItemDetailDelegate : public QStyledItemDelegate
{
public:
    explicit ItemDetailDelegate(QObject *parent = nullptr);
    ~ItemDetailDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    static constexpr int kPlatformColumn = 5;
};
