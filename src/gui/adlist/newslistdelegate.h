#pragma once

#include <QAbstractItemDelegate>

// Paints one activity entry of the activity list (a view on NewsListItemModel, or a list
// whose rows carry a NewsItem in Qt::UserRole) as a small card: type icon, bold title,
// text, price and time of day.
class NewsListDelegate : public QAbstractItemDelegate
{
public:
    // `view` gives the fonts; the delegate becomes its child.
    explicit NewsListDelegate(QObject *view);
    ~NewsListDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QFont viewFont() const;

    QObject *m_view;
    int m_lineHeight = 0;
};
