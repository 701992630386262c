#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QMessageLogContext>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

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

// The system's load average over the last minute, so each figure says how busy the
// machine was while it was taken.
inline double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().split(' ').value(0).toDouble();
}

struct Figures
{
    double min = 0;
    double median = 0;
};

inline Figures figuresOf(std::vector<double> values)
{
    Figures figures;
    if (values.empty())
        return figures;
    std::sort(values.begin(), values.end());
    figures.min = values.front();
    const size_t middle = values.size() / 2;
    figures.median = values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    return figures;
}

// Runs the program's work and the reference's alternately (who goes first changes each
// round), then prints min and median of both, their ratios and the load before and
// after. Each function does one round and returns its figure (usually milliseconds),
// so it can leave its own set-up out of the figure.
inline void alternate(const char *name, const std::function<double()> &program, const char *referenceName,
                      const std::function<double()> &reference, int rounds = 3, const char *unit = "ms")
{
    const double loadBefore = loadAverage();
    std::vector<double> programValues;
    std::vector<double> referenceValues;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            programValues.push_back(program());
            referenceValues.push_back(reference());
        } else {
            referenceValues.push_back(reference());
            programValues.push_back(program());
        }
    }
    const Figures own = figuresOf(programValues);
    const Figures ref = figuresOf(referenceValues);
    std::printf("%s: min %.1f %s, median %.1f %s | %s: min %.1f %s, median %.1f %s | ratio min %.2f, median %.2f"
                " | load %.2f -> %.2f\n",
                name, own.min, unit, own.median, unit, referenceName, ref.min, unit, ref.median, unit,
                ref.min > 0 ? own.min / ref.min : 0.0, ref.median > 0 ? own.median / ref.median : 0.0, loadBefore,
                loadAverage());
    std::fflush(stdout);
}

// A reference of alternateWithReferences(): its name and one round of it.
struct Reference
{
    const char *name;
    std::function<double()> run;
};

// As alternate(), with several references that do the same work in different ways: each round
// runs the program and every reference (the order turned round every other round); each
// reference is printed with its own ratio.
inline void alternateWithReferences(const char *name, const std::function<double()> &program,
                                    const std::vector<Reference> &references, int rounds = 3, const char *unit = "ms")
{
    const double loadBefore = loadAverage();
    std::vector<double> programValues;
    std::vector<std::vector<double>> referenceValues(references.size());
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0)
            programValues.push_back(program());
        for (size_t i = 0; i < references.size(); ++i) {
            const size_t which = round % 2 == 0 ? i : references.size() - 1 - i;
            referenceValues[which].push_back(references[which].run());
        }
        if (round % 2 == 1)
            programValues.push_back(program());
    }
    const Figures own = figuresOf(programValues);
    std::printf("%s: min %.1f %s, median %.1f %s", name, own.min, unit, own.median, unit);
    for (size_t i = 0; i < references.size(); ++i) {
        const Figures ref = figuresOf(referenceValues[i]);
        std::printf(" | %s: min %.1f %s, median %.1f %s, ratio min %.2f, median %.2f", references[i].name, ref.min,
                    unit, ref.median, unit, ref.min > 0 ? own.min / ref.min : 0.0,
                    ref.median > 0 ? own.median / ref.median : 0.0);
    }
    std::printf(" | load %.2f -> %.2f\n", loadBefore, loadAverage());
    std::fflush(stdout);
}

} // namespace BenchOutput
