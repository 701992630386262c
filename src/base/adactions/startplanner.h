#pragma once

#include "adactions/adactioncontext.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>

// Start-time planning: the ads lose their postings and wait in the scheduled folder (-3)
// until their planned time, the first at `start`, each further one `minutes` later.
// One unit of work; rows and counters change after it stood.
class StartPlanner
{
    Q_DECLARE_TR_FUNCTIONS(StartPlanner)

public:
    explicit StartPlanner(const AdActionContext &context);

    bool plan(const QStringList &ids, QDateTime start, int minutes);

    // The first full hour after `time`, or the one after that when it has passed already.
    static QDateTime nextFullHour(const QDateTime &time);

private:
    AdActionContext m_context;
    Dbfunc *m_db;
};
