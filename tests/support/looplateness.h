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
            if (now - m_last > m_longest) {
                m_longest = now - m_last;
                m_longestEnded = now;
            }
            m_last = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_longestEnded = 0;
        m_timer.start();
    }
    void stop()
    {
        if (m_clock.elapsed() - m_last > m_longest) {
            m_longest = m_clock.elapsed() - m_last;
            m_longestEnded = m_clock.elapsed();
        }
        m_timer.stop();
    }
    // The longest gap between two turns, in ms, and when it ended, in ms after start().
    qint64 longest() const { return m_longest; }
    qint64 longestEnded() const { return m_longestEnded; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_longestEnded = 0;
};
