#pragma once

#include <QBasicTimer>
#include <QLabel>

// A label that tells single from double clicks; the id is its property "myid".
class ClickLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ClickLabel(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ClickLabel() override;

signals:
    void clicked(QString myId);
    void doubleClicked(QString myId);

protected:
    void timerEvent(QTimerEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString myId() const;

    QBasicTimer m_clickTimer;
};
