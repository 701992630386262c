#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

// The longest time the calling thread's event loop did not turn while the probe ran: a short
// timer notes how late each of its ticks came.
class LoopLateness : public QObject
{
public:
    static constexpr int kTickMs = 5;

    LoopLateness()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTickMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.elapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_timer.start();
    }
    void stop()
    {
        m_longest = std::max(m_longest, m_clock.elapsed() - m_last);
        m_timer.stop();
    }
    // The longest gap between two turns, in ms.
    qint64 longest() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};
