#include "conversations/conversationlistwidget.h"

#include <QDrag>
#include <QMimeData>

ConversationListWidget::ConversationListWidget(QWidget *parent) : QListWidget(parent) {}

ConversationListWidget::~ConversationListWidget() = default;

QString ConversationListWidget::mimeType()
{
    return QStringLiteral("application/x-conversationlist");
}

QMimeData *ConversationListWidget::dragPayload() const
{
    QStringList entries;
    for (const QListWidgetItem *item : selectedItems())
        entries << item->data(Qt::UserRole + 6).toString() + QLatin1Char('|')
                       + item->data(Qt::UserRole + 15).toString();
    if (entries.isEmpty())
        return nullptr;
    auto *mime = new QMimeData;
    mime->setData(mimeType(), entries.join(QLatin1Char(',')).toUtf8());
    return mime;
}

void ConversationListWidget::startDrag(Qt::DropActions)
{
    QMimeData *mime = dragPayload();
    if (!mime)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction | Qt::MoveAction);
}
