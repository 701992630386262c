#include "conversations/conframe.h"

#include "conversations/picturedrop.h"

#include <QDragEnterEvent>
#include <QMimeData>

ConFrame::ConFrame(QWidget *parent) : QFrame(parent)
{
    setAcceptDrops(true);
}

ConFrame::~ConFrame() = default;

void ConFrame::dragEnterEvent(QDragEnterEvent *event)
{
    PictureDrop::enter(event, this);
}

void ConFrame::dragMoveEvent(QDragMoveEvent *event)
{
    PictureDrop::enter(event, this);
}

void ConFrame::dropEvent(QDropEvent *event)
{
    PictureDrop::drop(event, this);
}

void ConFrame::getImagesFromMimeData(const QMimeData *data)
{
    for (const QString &path : PictureDrop::paths(data))
        emit hasADrop(path);
}
