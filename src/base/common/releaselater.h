#pragma once

#include <QRunnable>
#include <QThreadPool>

#include <utility>

// Frees a large container on a pool thread. Tens of thousands of small blocks that have long
// left the processor's caches take milliseconds to free at the end of a pass, time nobody needs
// to wait for. The container is left empty; a small one is freed here as usual.
template <typename Container>
void releaseInBackground(Container &container)
{
    constexpr int kWorthAThread = 1000;
    QThreadPool *pool = QThreadPool::globalInstance();
    // No pool while the program ends.
    if (container.size() < kWorthAThread || !pool)
        return;
    pool->start(QRunnable::create([held = std::move(container)]() mutable { Container().swap(held); }));
    container = Container();
}
