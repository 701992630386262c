#pragma once

#include <QAbstractItemDelegate>
#include <QColor>
#include <QList>
#include <QRect>
#include <QString>
#include <QUrl>

class QAbstractItemView;

// Paints the card view of the ad list: one wide row per ad with background, picture,
// feature banner, platform badges, texts, counters and price, all read from the row's
// data roles. Clicks on a badge open the ad on its marketplace or offer to post it again.
class ItemListDelegate : public QAbstractItemDelegate
{
    Q_OBJECT
public:
    // One platform badge of a row, where it is painted and what a click on it means.
    struct Badge
    {
        enum Platform { Ebay, MarktDe, Quoka, Shpock, Gebraucht, Willhaben, Other };
        Platform platform = Other;
        QRect rect;
        QString letter;
        QColor fill;
        QColor letterColor;
        QString count;  // written under the badge; empty for none
        QString adId;   // the live Shpock or willhaben ad id behind the badge
        bool clickable = false;
    };

    // `listWidget` gives the base font and the cursor; the delegate becomes its child.
    explicit ItemListDelegate(QAbstractItemView *listWidget);
    ~ItemListDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // The badges of the row `index` painted into `rowRect`, from the right edge leftwards;
    // `offset` takes the width they use.
    QList<Badge> badgesOf(const QModelIndex &index, const QRect &rowRect, int *offset = nullptr) const;
    // The address a click on `badge` of the row opens; invalid when it opens nothing.
    QUrl linkFor(const Badge &badge, const QModelIndex &index) const;
    int letterHeight() const { return m_letterHeight; }

signals:
    // The ad seems to be gone from the marketplace `platform` while listed as active.
    void askReinsert(QString id, QString platform);

private:
    void clickBadge(const Badge &badge, const QModelIndex &index);

    QAbstractItemView *m_listWidget;
    QColor m_ebayBadgeColor;
    QString m_ebayBadgeLetter;
    int m_letterHeight = 0;
};
