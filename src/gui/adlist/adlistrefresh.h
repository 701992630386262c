#pragma once

#include "adlist/adlistloader.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <QVector>

#include <atomic>
#include <memory>

class AdListItem;
class ItemListWidget;

// Brings a shown list in step with its statement after ads changed behind it, as a worker's
// pass does that moves ads without reporting each. On a thread and a connection of its own
// it reads the ids the statement holds now; only when they are not the ids listed are the
// rows read anew, and handed over whole, so the list changes in one go. A 100,000-ad list
// that nothing changed costs one read of its ids.
class AdListRefresh : public QObject
{
    Q_OBJECT
public:
    AdListRefresh(ItemListWidget *list, QObject *parent = nullptr);
    // Cancels a running refresh and waits for its threads.
    ~AdListRefresh() override;

    // The request the list was loaded with; a running refresh starts over.
    void start(const AdListLoader::Request &request);
    void cancel();
    bool isRunning() const { return m_running; }

signals:
    // The list's rows read anew, in list order; the receiver takes them. `changed` names
    // the ads whose rows came, went or changed in the list while they were read: their
    // rows here may be older than those.
    void reread(const QList<AdListItem *> &rows, const QStringList &changed);

private:
    struct Shared;
    void idsRead(quint64 load, bool ok, const QVector<qint64> &ids);
    // Collects the listed ids a slice per turn of the event loop; then compares them off the window's thread.
    void collectSome();
    // The listed ids compared with those read; `same` when they match.
    void compared(quint64 load, bool same);
    void rowsRead(const QList<AdListItem *> &rows);
    void rereadEnded(bool ok, const QString &error);
    void dropRows();

    ItemListWidget *m_list;
    std::shared_ptr<Shared> m_shared;
    quint64 m_load = 0;
    bool m_running = false;
    AdListLoader::Request m_request;
    AdListLoader *m_loader;
    QList<AdListItem *> m_rows;     // read anew so far
    QSet<QString> m_listedAtStart;  // the ids listed when the rows were asked for
    QSet<QString> m_changed;        // ads whose rows changed values since
    QVector<qint64> m_read;         // the ids the statement holds, sorted
    QVector<qint64> m_listed;       // the listed ids collected so far
    int m_nextRow = 0;
    int m_collectStarts = 0;
    quint64 m_listChanges = 0;      // rows came, went or moved in the list
    quint64 m_collectedSince = 0;
    QTimer m_collector;
    QThreadPool m_pool;
};
