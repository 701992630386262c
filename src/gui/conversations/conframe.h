#pragma once

#include <QFrame>

class QMimeData;

// The reply area: pictures dropped on it are attached to the reply.
// It reports each dropped path; the receiver checks the files.
class ConFrame : public QFrame
{
    Q_OBJECT
public:
    explicit ConFrame(QWidget *parent = nullptr);
    ~ConFrame() override;

    void getImagesFromMimeData(const QMimeData *data);

signals:
    // A dropped file's path.
    void hasADrop(QString f);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};
