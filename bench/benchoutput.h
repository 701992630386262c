#pragma once

#include <QMessageLogContext>
#include <QString>

#include <cstdio>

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

} // namespace BenchOutput
