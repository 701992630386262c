#pragma once

#include <QWidget>

// The content of the message view: pictures dropped on it are attached to the reply.
class ConWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ConWidget(QWidget *parent = nullptr);
    ~ConWidget() override;

signals:
    // A dropped file's path.
    void hasADrop(QString f);
};
