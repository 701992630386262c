#pragma once

#include "adlist/adlistquery.h"
#include "adlist/itemlistwidget.h"
#include "app/mainwindow.h"
#include "benchoutput.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <memory>

// What a seller feels of a list load in the main window: from the click (or launch) to
// the first rows painted, to the whole list, and the longest the window could not answer
// (the largest gap of a 5 ms timer), beside the sqlite3 command-line tool reading the
// same rows of the same file.
namespace BenchListLoad {

struct Figures
{
    qint64 firstScreenMs = -1; // the first paint of the list with rows in it has ended
    qint64 wholeMs = -1;       // the last rows arrived and the list has painted after them
    qint64 longestBlockMs = 0; // the click itself, the pieces, the paints, the freeing after
    int rows = 0;
};

// Notes when the list's viewport has painted rows for the first time (with `anyPaint` its next
// paint, rows or not); `done` quits once it has.
class FirstPaint : public QObject
{
public:
    FirstPaint(ItemListWidget *list, const QElapsedTimer &clock, qint64 *at, QEventLoop *done = nullptr,
               bool anyPaint = false)
        : m_list(list), m_clock(clock), m_at(at), m_done(done), m_anyPaint(anyPaint)
    {
        list->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && *m_at < 0 && !m_armed
            && (m_anyPaint || m_list->topLevelItemCount() > 0)) {
            m_armed = true;
            // Runs once the paint this event starts has ended.
            QTimer::singleShot(0, this, [this] {
                *m_at = m_clock.elapsed();
                if (m_done)
                    m_done->quit();
            });
        }
        return false;
    }

private:
    ItemListWidget *m_list;
    const QElapsedTimer &m_clock;
    qint64 *m_at;
    QEventLoop *m_done;
    bool m_anyPaint;
    bool m_armed = false;
};

// Runs `start` and waits for the window's list to be complete and settled. Times count
// from `since` when given (a launch), else from the call; the longest block counts
// from before `start` unless `start` only shows the window.
inline Figures watch(MainWindow &window, const std::function<void()> &start, const QElapsedTimer *since = nullptr,
                     bool blocksFromStart = true)
{
    auto *list = window.findChild<ItemListWidget *>(QStringLiteral("itemlist"));
    Figures figures;
    QElapsedTimer own;
    own.start();
    const QElapsedTimer &clock = since ? *since : own;
    FirstPaint paint(list, clock, &figures.firstScreenMs);
    std::unique_ptr<BenchOutput::LoopWatch> blocks;
    if (blocksFromStart)
        blocks = std::make_unique<BenchOutput::LoopWatch>(5);
    QEventLoop loaded;
    QObject::connect(&window, &MainWindow::listLoaded, &loaded, &QEventLoop::quit);
    start();
    if (!blocks)
        blocks = std::make_unique<BenchOutput::LoopWatch>(5);
    if (window.listLoading())
        loaded.exec();
    // The whole list is shown once the view has laid out the last rows and painted after
    // them, as the reference has written out its last row.
    {
        QEventLoop shown;
        FirstPaint painted(list, clock, &figures.wholeMs, &shown, true);
        list->viewport()->update();
        QTimer::singleShot(10000, &shown, &QEventLoop::quit);
        shown.exec();
        if (figures.wholeMs < 0) // no paint: a hidden window
            figures.wholeMs = clock.elapsed();
    }
    // The last paints and the freeing of the rows shown before still fall to the window.
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    figures.longestBlockMs = blocks->longestBlockMs();
    figures.rows = list->topLevelItemCount();
    return figures;
}

// The statement with its values written in, for the command-line tool.
inline QString inlined(const AdListStatement &statement)
{
    QString sql;
    int next = 0;
    for (const QChar c : statement.sql) {
        if (c != QLatin1Char('?') || next >= statement.values.size()) {
            sql += c;
            continue;
        }
        const QVariant value = statement.values.at(next++);
        if (value.type() == QVariant::String)
            sql += QLatin1Char('\'') + value.toString().replace(QLatin1Char('\''), QStringLiteral("''"))
                   + QLatin1Char('\'');
        else
            sql += value.toString();
    }
    return sql;
}

// The sqlite3 command-line tool reading every row of the statement into nothing; -1 without the tool.
inline qint64 sqliteTool(const QString &file, const QString &sql)
{
    QProcess tool;
    tool.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    tool.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), file, sql});
    if (!tool.waitForFinished(600000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return -1;
    return clock.elapsed();
}

inline qint64 sqliteTool(const QString &file, const AdListStatement &statement)
{
    return sqliteTool(file, inlined(statement));
}

inline void print(const char *name, const Figures &figures, qint64 toolMs)
{
    std::printf("%s (%d rows): first screenful %lld ms, whole list %lld ms | sqlite3 tool, same rows: %lld ms | "
                "ratio %.2f | longest block of the window %lld ms\n",
                name, figures.rows, static_cast<long long>(figures.firstScreenMs),
                static_cast<long long>(figures.wholeMs), static_cast<long long>(toolMs),
                toolMs > 0 ? double(figures.wholeMs) / double(toolMs) : 0.0,
                static_cast<long long>(figures.longestBlockMs));
    std::fflush(stdout);
}

} // namespace BenchListLoad
