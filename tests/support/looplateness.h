#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <ctime>

// The longest time the calling thread's event loop did not turn while the probe ran: a short
// timer notes how late each of its ticks came. Beside the wall time, the processor time the
// thread itself spent between two ticks: a gap the machine caused (the thread not run while
// other programs had the cores) has little of it, one the thread's own work caused has it all.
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
            const qint64 cpu = threadCpuMs();
            m_longestWork = std::max(m_longestWork, cpu - m_lastCpu);
            m_lastCpu = cpu;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_longestEnded = 0;
        m_lastCpu = threadCpuMs();
        m_longestWork = 0;
        m_timer.start();
    }
    void stop()
    {
        if (m_clock.elapsed() - m_last > m_longest) {
            m_longest = m_clock.elapsed() - m_last;
            m_longestEnded = m_clock.elapsed();
        }
        m_longestWork = std::max(m_longestWork, threadCpuMs() - m_lastCpu);
        m_timer.stop();
    }
    // The longest gap between two turns, in ms, and when it ended, in ms after start().
    qint64 longest() const { return m_longest; }
    qint64 longestEnded() const { return m_longestEnded; }
    // The most processor time the thread spent between two turns, in ms.
    qint64 longestWork() const { return m_longestWork; }

private:
    static qint64 threadCpuMs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_longestEnded = 0;
    qint64 m_lastCpu = 0;
    qint64 m_longestWork = 0;
};
