#pragma once

#include <QWidget>

class QMimeData;

// The content of the message view: pictures dropped on it are attached to the reply.
// It reports each dropped path; the receiver checks the files.
class ConWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ConWidget(QWidget *parent = nullptr);
    ~ConWidget() override;

    void getImagesFromMimeData(const QMimeData *data);

signals:
    // A dropped file's path.
    void hasADrop(QString f);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};
