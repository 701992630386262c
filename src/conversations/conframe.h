#pragma once

#include <QFrame>

// The reply area: pictures dropped on it are attached to the reply.
class ConFrame : public QFrame
{
    Q_OBJECT
public:
    explicit ConFrame(QWidget *parent = nullptr);
    ~ConFrame() override;

signals:
    // A dropped file's path.
    void hasADrop(QString f);
};
