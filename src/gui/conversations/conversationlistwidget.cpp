#include "conversations/conversationlistwidget.h"

#include <QDrag>
#include <QMimeData>
#include <QPixmap>

ConversationListWidget::ConversationListWidget(QWidget *parent) : QListWidget(parent) {}

ConversationListWidget::~ConversationListWidget() = default;

QString ConversationListWidget::mimeType()
{
    return QStringLiteral("application/x-conversationlist");
}

QMimeData *ConversationListWidget::dragPayload() const
{
    QStringList entries;
    for (const QListWidgetItem *item : selectedItems()) {
        // Only numeric ids travel: the receiver puts them into its statements.
        bool numeric = false;
        const qlonglong id = item->data(Qt::UserRole + 6).toString().toLongLong(&numeric);
        if (numeric)
            entries << QString::number(id) + QLatin1Char('|') + QString::number(item->data(Qt::UserRole + 15).toInt());
    }
    if (entries.isEmpty())
        return nullptr;
    auto *mime = new QMimeData;
    mime->setData(mimeType(), entries.join(QLatin1Char(',')).toUtf8());
    return mime;
}

void ConversationListWidget::startDrag(Qt::DropActions)
{
    if (!currentItem())
        return;
    QMimeData *mime = dragPayload();
    if (!mime)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    const QPixmap picture(QStringLiteral(":/smallimages/images/Unit.png"));
    drag->setPixmap(picture);
    drag->setHotSpot(QPoint(picture.width() / 2, picture.height() / 2));
    drag->exec(Qt::MoveAction);
}
