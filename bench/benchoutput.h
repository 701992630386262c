#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QMessageLogContext>
#include <QString>
#include <QTimer>

#include <cstdio>

#include <sys/resource.h>

// Shared by the benchmark programs: only real errors reach the terminal, and
// each figure is printed on its own line at once.
namespace BenchOutput {

inline void quiet(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

inline void report(const char *name, qint64 ms)
{
    std::printf("%s: %lld ms\n", name, static_cast<long long>(ms));
    std::fflush(stdout);
}

// A figure beside its reference from the same run, with their ratio.
inline void compare(const char *name, qint64 ms, const char *referenceName, qint64 referenceMs)
{
    std::printf("%s: %lld ms | %s: %lld ms | ratio %.2f\n", name, static_cast<long long>(ms), referenceName,
                static_cast<long long>(referenceMs), referenceMs > 0 ? double(ms) / double(referenceMs) : 0.0);
    std::fflush(stdout);
}

// The process's peak resident memory so far in MiB ("VmHWM" of /proc/self/status).
inline double peakMemoryMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Pages the process has touched for the first time so far ("minor faults"): on this
// kind of virtual machine each costs several microseconds.
inline long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

inline void reportPeakMemory(const char *when)
{
    std::printf("peak memory (VmHWM) %s: %.0f MiB\n", when, peakMemoryMiB());
    std::fflush(stdout);
}

// The longest time the event loop of this thread did not turn while the watch lived:
// how long the window would have been blocked at most.
class LoopWatch
{
public:
    explicit LoopWatch(int intervalMs = 1)
    {
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_clock.start();
        m_timer.start();
    }
    qint64 longestBlockMs()
    {
        tick();
        return m_longest;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        m_longest = qMax(m_longest, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

} // namespace BenchOutput
