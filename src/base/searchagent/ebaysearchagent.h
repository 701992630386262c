#pragma once

#include "storage/newsitem.h"
#include "workers/workerloop.h"

#include <QDateTime>

#include <functional>
#include <memory>

class Dbfunc;
class SearchHitSource;
struct SearchResult;

// The search-agent worker: runs the saved marketplace searches and stores their new hits
// in the agents' folders. A plain object without parent, moved onto its own thread by the
// main window.
class EbaySearchAgent : public WorkerLoop
{
    Q_OBJECT
public:
    // The argument is not made the parent: the worker lives on another thread.
    explicit EbaySearchAgent(QObject *mainWindow = nullptr);
    ~EbaySearchAgent() override;

    // Pause between two passes.
    static constexpr int kWaitSeconds = 60;

    using Clock = std::function<QDateTime()>;
    // Seams: where the hits come from, and the clock the due rule reads.
    void setHitSource(std::shared_ptr<SearchHitSource> source) { m_source = std::move(source); }
    void setClock(const Clock &clock) { m_clock = clock; }

    // An agent is due once the minutes since its last run reach its interval; one that
    // never ran (or whose stamp is unreadable) is due at once.
    static bool isDue(const QString &lastExecute, int syncSteps, const QDateTime &now);
    // One round on the given connection: every active, due agent. Returns the new hits.
    int runRound(Dbfunc *db);
    // Marks a hit read on the given connection and lowers its folder's counter.
    void markRead(Dbfunc *db, const QString &id, int fromFolder);

public slots:
    // Runs the passes until the shut-down, then reports its end.
    void doWork();
    // Ends the current wait; the argument is not used.
    void DoSearchNow(bool);
    // Marks a hit as read and lowers its folder counter.
    void doSetReaded(QString id, int fromFolder);

signals:
    void sendaddNewsItem(NewsItem data, QString fid);
    void sendNotification(QString what);
    void ChangeFolderCount(int folder, int changevalue, bool setcount);
    void SetSearchAgentBlockMode(int folder, int blocked);
    void finished();

protected:
    void runPass() override;

private:
    struct NewHit
    {
        int id = 0;
        QString url;
    };
    // The new hits of one agent, stored and announced.
    QList<NewHit> runAgent(Dbfunc *db, const QMap<QString, QVariant> &agent, const QStringList &globalIgnore,
                           bool noDuplicates);
    // Stores one hit; 0 when it is not new, skipped or not stored.
    int storeHit(Dbfunc *db, const SearchResult &hit, int folder, const QStringList &ignore, bool noDuplicates);
    void announce(Dbfunc *db, int hitId, const QString &agentName, int folder);

    std::shared_ptr<SearchHitSource> m_source;
    Clock m_clock;
};
