#pragma once

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QStringList>

class QMimeData;
class QObject;

// What the two drop targets of the conversation views share: which drags they take,
// and the paths a drop names.
namespace PictureDrop {

// Image data, a URL list, or a picture slot of the ad editor ("internal").
bool acceptable(const QMimeData *data);

// The paths a drop reports, in the drag's order: one URL gives its decoded path
// when that names a web address, else its local file path; several URLs give
// their local file paths. Image data and drags without URLs give none.
QStringList paths(const QMimeData *data);

// Drag enter and drag move: a drag from the target itself is a move.
template<typename Event>
void enter(Event *event, const QObject *target)
{
    if (!acceptable(event->mimeData())) {
        event->ignore();
        return;
    }
    if (event->source() == target) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
}

// Drop: a drop from the target itself is a move and reports nothing; any other
// drop hands its data to the target's getImagesFromMimeData.
template<typename Target>
void drop(QDropEvent *event, Target *target)
{
    if (!acceptable(event->mimeData())) {
        event->ignore();
        return;
    }
    if (event->source() == target) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    target->getImagesFromMimeData(event->mimeData());
    event->acceptProposedAction();
}

} // namespace PictureDrop
