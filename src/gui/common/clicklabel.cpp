#include "common/clicklabel.h"

#include <QMouseEvent>
#include <QTimerEvent>

namespace {
const int kDoubleClickMs = 300;
}

ClickLabel::ClickLabel(QWidget *parent, Qt::WindowFlags flags)
    : QLabel(parent, flags)
{
}

ClickLabel::~ClickLabel()
{
    m_clickTimer.stop();
}

QString ClickLabel::myId() const
{
    return property("myid").toString();
}

void ClickLabel::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_clickTimer.timerId()) {
        QLabel::timerEvent(event);
        return;
    }
    m_clickTimer.stop();
    emit clicked(myId());
}

void ClickLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_clickTimer.isActive()) {
        m_clickTimer.stop();
        emit doubleClicked(myId());
    } else {
        m_clickTimer.start(kDoubleClickMs, this);
    }
    QLabel::mouseReleaseEvent(event);
}
