#include "conversations/conwidget.h"

#include "conversations/picturedrop.h"

#include <QDragEnterEvent>
#include <QMimeData>

ConWidget::ConWidget(QWidget *parent) : QWidget(parent)
{
    setAcceptDrops(true);
}

ConWidget::~ConWidget() = default;

void ConWidget::dragEnterEvent(QDragEnterEvent *event)
{
    PictureDrop::enter(event, this);
}

void ConWidget::dragMoveEvent(QDragMoveEvent *event)
{
    PictureDrop::enter(event, this);
}

void ConWidget::dropEvent(QDropEvent *event)
{
    PictureDrop::drop(event, this);
}

void ConWidget::getImagesFromMimeData(const QMimeData *data)
{
    for (const QString &path : PictureDrop::paths(data))
        emit hasADrop(path);
}
