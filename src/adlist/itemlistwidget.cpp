#include "adlist/itemlistwidget.h"

#include <QDrag>
#include <QMimeData>
#include <QPixmap>

ItemListWidget::ItemListWidget(QWidget *parent) : QTreeWidget(parent) {}

ItemListWidget::~ItemListWidget() = default;

QString ItemListWidget::mimeType()
{
    return QStringLiteral("application/x-itemlist");
}

void ItemListWidget::setMenuSortText(const QString &text)
{
    headerItem()->setText(0, text + QLatin1Char(' ') + QChar(0x2304));
}

QMimeData *ItemListWidget::dragPayload() const
{
    const QTreeWidgetItem *current = currentItem();
    if (!current)
        return nullptr;
    if (current->data(0, Qt::UserRole + 21).toInt() == -5)
        return nullptr;
    const int shown = current->data(0, Qt::UserRole + 22).toInt();
    if (shown == -5 || shown == -2 || shown == -3)
        return nullptr;
    QStringList entries;
    for (const QTreeWidgetItem *item : selectedItems())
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
