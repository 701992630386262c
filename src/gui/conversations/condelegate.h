#pragma once

#include <QAbstractItemDelegate>
#include <QPixmap>

class QWidget;

// Draws every row of the conversation list from its item roles: picture, partner,
// date, ad title, latest message, platform badge, and the footer with the note or
// the counts, the account label and the price. All rows share one height.
class condelegate : public QAbstractItemDelegate
{
    Q_OBJECT
public:
    explicit condelegate(QObject *list);
    ~condelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    int rowHeight() const { return m_rowHeight; }
    // The gradient stops of a marker and whether it has a colour at all; own
    // markers (above 5) come from the application property "markerColors_1".
    static bool markerColors(int marker, QColor &top, QColor &bottom);
    // The pen colour on a marker background: white on dark colours, else black.
    static QColor textOn(const QColor &background);

private:
    QWidget *m_list;
    int m_rowHeight;
    QPixmap m_eye;
    QPixmap m_star;
};
