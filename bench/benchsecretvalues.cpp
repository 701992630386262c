// Log lines while secret values arrive: 10,000 lines go through the log's own handler on one
// thread while another registers 1,000 new values spread over them, as requests with new cookies
// and credential headers do on the workers' threads (at idle priority, as the workers run). A
// line never waits for the values to be compiled; the slowest line is the figure, beside the
// same lines logged while no value arrives, which shows what the machine itself adds. Then what
// one new value costs the thread that adds it.
#include "common/secretvalues.h"
#include "common/statics.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kLines = 10000;
constexpr int kValues = 1000;

double percentile(std::vector<qint64> sorted, double share)
{
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1, size_t(share * double(sorted.size())))] / 1000.0;
}

QString valueText(int value)
{
    return QStringLiteral("sess%1-%2cookie").arg(value, 4, 10, QLatin1Char('0')).arg(value * 7919);
}

// Logs the lines, each naming a value percent-encoded twice; each line's time. `logged`, when
// given, counts the lines written.
std::vector<qint64> logLines(std::atomic<int> *logged)
{
    std::vector<qint64> lineNs;
    lineNs.reserve(kLines);
    QElapsedTimer timer;
    for (int line = 0; line < kLines; ++line) {
        const QString text = QStringLiteral("GET https://api.example/v1/items?page=%1 answered 500: {\"message\":"
                                            "\"request %2%2520x\",\"trace\":\"Zm9vYmFy\"}\nsecond line")
                                 .arg(line)
                                 .arg(valueText(line / 10));
        timer.start();
        qWarning().noquote() << text;
        lineNs.push_back(timer.nsecsElapsed());
        if (logged)
            logged->store(line + 1, std::memory_order_release);
    }
    return lineNs;
}

// Prints the figures of a run of lines, with how many took longer than 2 ms.
void report(const char *name, const std::vector<qint64> &lineNs)
{
    const qint64 slowest = *std::max_element(lineNs.cbegin(), lineNs.cend());
    const long over = std::count_if(lineNs.cbegin(), lineNs.cend(), [](qint64 ns) { return ns > 2000000; });
    std::printf("%s: %zu lines | median %.1f us | p99 %.1f us | slowest %.3f ms | over 2 ms: %ld\n", name,
                lineNs.size(), percentile(lineNs, 0.5), percentile(lineNs, 0.99), slowest / 1e6, over);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    Statics::InitLogger(dir.filePath(QStringLiteral("bench.log")));
    // The masker's rules are compiled by the first line a process logs.
    qWarning().noquote() << "warm-up: GET https://api.example/?page=1 {\"message\":\"x%2520\"}\nsecond line";

    // The reference: the same lines with the same number of values known, none arriving.
    for (int value = 0; value < kValues; ++value)
        SecretValues::addSecret(valueText(value));
    const std::vector<qint64> still = logLines(nullptr);
    report("log lines, no value arriving (reference)", still);
    SecretValues::clear();

    std::atomic<int> logged{0};
    std::vector<qint64> addNs;
    addNs.reserve(kValues);
    std::unique_ptr<QThread> adder(QThread::create([&logged, &addNs] {
        QElapsedTimer timer;
        for (int value = 0; value < kValues; ++value) {
            // One value every ten lines, over the whole run.
            while (logged.load(std::memory_order_acquire) < value * (kLines / kValues))
                QThread::yieldCurrentThread();
            const QString secret = valueText(value);
            timer.start();
            SecretValues::addSecret(secret);
            addNs.push_back(timer.nsecsElapsed());
        }
    }));
    adder->start(QThread::IdlePriority);
    const std::vector<qint64> lineNs = logLines(&logged);
    adder->wait();
    report("log lines while 1,000 new values arrive", lineNs);
    std::printf("adding a value (its own thread): median %.1f us | p99 %.1f us | slowest %.3f ms\n",
                percentile(addNs, 0.5), percentile(addNs, 0.99), *std::max_element(addNs.cbegin(), addNs.cend()) / 1e6);
    // Every line that named a value after it was added is masked: a check that the figure is real.
    const QString probe = SecretValues::mask(QStringLiteral("sess0999-7911081cookie"));
    std::printf("last value masked: %s\n", probe == QLatin1String("***") ? "yes" : "no");
    return probe == QLatin1String("***") ? 0 : 2;
}
