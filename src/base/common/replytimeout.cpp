#include "common/replytimeout.h"

#include "common/loggableurl.h"

#include <QDebug>
#include <QNetworkReply>
#include <QTimerEvent>

ReplyTimeout::ReplyTimeout(QNetworkReply *reply, int milliseconds)
    : QObject(reply)
{
    if (reply->isRunning())
        m_timer.start(milliseconds, this);
}

void ReplyTimeout::set(QNetworkReply *reply, int milliseconds)
{
    // The reply owns the watchdog; without a reply there is nothing to watch.
    if (reply)
        new ReplyTimeout(reply, milliseconds);
}

void ReplyTimeout::timerEvent(QTimerEvent *event)
{
    if (!m_timer.isActive() || event->timerId() != m_timer.timerId())
        return;
    auto *reply = static_cast<QNetworkReply *>(parent());
    if (reply->isRunning()) {
        qWarning() << "Timeout! Reply hangs, kill call" << loggableUrl(reply->url());
        reply->close();
    }
    m_timer.stop();
}
