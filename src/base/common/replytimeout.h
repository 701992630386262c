#pragma once

#include <QBasicTimer>
#include <QObject>

class QNetworkReply;

// Watchdog for a reply whose caller waits for it on its own: after the given
// time a still-running reply is closed, so it finishes with the
// operation-cancelled error and the caller's wait ends.
class ReplyTimeout : public QObject
{
    Q_OBJECT
public:
    static void set(QNetworkReply *reply, int milliseconds);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    ReplyTimeout(QNetworkReply *reply, int milliseconds);

    QBasicTimer m_timer;
};
