#pragma once

#include "common/decodebudget.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>

class PictureFetcher;
struct PictureFetcherResult;
class RefusedPictures;
class QMutexLocker;
class QRunnable;
class QThread;

// The shop pictures of a page, fetched side by side before the page's unit is written:
// at most kParallel requests at once on kept connections, each answer checked, written
// and, for an article's first picture, made into a thumbnail on a pool thread. Every
// picture keeps its place in its article's list, however the answers arrive.
//
// A picture is stored only when its answer decodes as a picture; the file is named with
// the extension of its real format and replaces a stored one only then.
//
// The fetchers and the pool threads take the next picture themselves: downloads go on while
// the thread that added the articles writes rows or reads pages. The public functions belong
// to that thread.
class PictureDownloads : public QObject
{
public:
    static constexpr int kParallel = 8;
    // Threads that fetch, each with kept connections of its own.
    static constexpr int kFetchers = 4;

    struct Picture
    {
        QString url;
        QString fileName;
    };

    // Files go into `folder`, thumbnails into `thumbFolder`; of each article's pictures at most
    // `maxPerArticle` are stored. Pictures refused are noted in `refused` (from any thread) when given.
    PictureDownloads(const QString &folder, const QString &thumbFolder, int maxPerArticle,
                     RefusedPictures *refused = nullptr);
    ~PictureDownloads() override;

    // One article's pictures, in their order; its number, which clear() does not reuse. Without
    // `overwrite` a picture file kept from an earlier run is taken as it is. With `thumbnail` the
    // first picture stored gets one. With `emptyTakesPlace` a picture without address counts as
    // stored, with an empty name.
    int add(const QList<Picture> &pictures, bool overwrite, bool thumbnail, bool emptyTakesPlace = false);
    // Starts fetching what was added, without waiting: the fetchers download meanwhile, whatever
    // this thread does. run() waits for the rest.
    void start(int timeoutSeconds);
    // Fetches everything added since the last clear(), and waits for it; with `upTo` waits only
    // for the articles numbered below it, the later ones going on meanwhile. False when `stop`
    // (asked while it waits) or the program's end cut it short: every download then ends, and
    // the articles not finished keep what arrived.
    bool run(const std::function<bool()> &stop, int timeoutSeconds, int upTo = -1);
    // The number the next add() gives.
    int nextNumber() const;
    // The file stored for each picture of the article, empty where none was.
    QStringList files(int article) const;
    // The files stored, in order (no empty names).
    QStringList stored(int article) const;
    // Whether every picture of the article was tried: not when a stop cut one short.
    bool finished(int article) const;
    // The thumbnail made of a stored file during run() (as Statics::CreateThumb names it), empty when none.
    QString thumbnailOf(const QString &file) const;
    // Drops the articles the last run() waited for: with its `upTo`, later ones keep downloading;
    // without, every article goes.
    void clear();
    // Starts putting the pictures written so far on the disk, on a thread of its own: the rows
    // that name them are written meanwhile, and the files that arrive meanwhile follow in
    // further rounds until syncWritten().
    void startSync();
    // Puts the pictures of the articles the last run() waited for on the disk, all at once
    // (waiting for what startSync() began): the rows that name them are committed after it.
    // False (logged) when the sync failed.
    bool syncWritten();

private:
    enum class State { Open, Busy, Stored, Failed };
    struct Entry
    {
        Picture picture;
        State state = State::Open;
        QString file;
    };
    struct Article
    {
        QList<Entry> entries;
        int next = 0;
        int busy = 0;
        int stored = 0;
        int firstCandidate = -1; // the picture that gets the thumbnail when it arrives
        bool overwrite = false;
        bool thumbnail = false;
        bool emptyTakesPlace = false;
        bool cut = false; // a stop ended one of its downloads
    };
    struct Processed
    {
        QString file;      // empty: not stored
        QString thumbnail; // empty: none made
        QString failure;   // the log line of a picture not stored
    };

    // All below run with m_mutex held.
    Article &at(int number) { return m_articles[number - m_base]; }
    bool exhausted(const Article &article) const;
    // `freed`: the fetcher whose download just ended, on whose thread this runs; -1 for none.
    void launch(int freed = -1);
    bool startNext(int freed);
    void advanceSettled();
    void request(int article, int index, int freed);
    void fetched(int fetcher, int article, int index, PictureFetcherResult result);
    void process(int article, int index, QByteArray bytes, DecodeBudget::Held held);
    static bool roomForAnswer();
    void processed(int article, int index, const Processed &result);
    void settle(int article, int index, const QString &file, int freed = -1);
    void makeMissingThumbnails(int upTo);
    void stopAll();
    // Starts sync rounds on m_syncPool's thread.
    void launchSync();
    // A job for the check threads, counted until it has returned.
    QRunnable *counted(std::function<void()> work);
    // Waits, unlocked, until every counted job has returned.
    void waitForJobs();
    // Hands out what the locked work queued (requests for the fetchers, checks for the pool),
    // the lock released first: nobody waits for the lock while a thread is woken. Returns unlocked.
    void dispatch(QMutexLocker &lock);
    bool idle() const { return m_requests == 0 && m_processing == 0 && m_thumbJobs == 0; }
    bool waitOver() const;
    void wakeIfOver();
    // On the owner's thread.
    void ensureFetchers();
    void logWarnings(); // without the lock

    mutable QMutex m_mutex;
    QString m_folder;
    QString m_thumbFolder;
    int m_max = 0;
    RefusedPictures *m_refused = nullptr;
    int m_timeoutMs = 0;
    QList<Article> m_articles;
    int m_base = 0;    // the number of m_articles' first
    int m_open = 0;    // articles numbered below it have nothing left to start
    int m_settled = 0; // articles numbered below it have nothing left to start or finish
    int m_requests = 0;
    int m_processing = 0;
    int m_thumbJobs = 0;
    int m_waitFor = -1;   // run() waits for the articles below it; -1: nobody waits
    bool m_wake = false;  // a wake-up for run() is wanted once its wait is over
    int m_covered = 0;    // the articles the last run() waited for end below it (max: every article)
    QStringList m_warnings; // logged on the owner's thread, so lines never interleave
    bool m_stopped = false;
    // Files are counted as they are written; a sync covers the files counted when it began.
    int m_written = 0;
    int m_needed = 0;      // m_written after the last file of the articles the rows will name
    int m_neededLater = 0; // the same for later articles, for the sync of their own unit
    int m_synced = 0;      // covered by the syncs that ended
    bool m_syncFailed = false; // since syncWritten() last reported
    bool m_syncRunning = false;
    bool m_rolling = false; // between startSync() and syncWritten(): a round that ends starts the next
    QWaitCondition m_syncEnded;
    QFuture<void> m_sync;
    struct Fetcher
    {
        QThread *thread = nullptr;
        PictureFetcher *fetcher = nullptr; // lives on `thread`
        int running = 0;
    };
    QList<Fetcher> m_fetchers;
    // Queued with the lock held, handed out by dispatch().
    struct Send
    {
        int fetcher = 0;
        int article = 0;
        int index = 0;
        QString url;
        QString fileName;
        int timeoutMs = 0;
        int stops = 0; // m_stops when it was queued
    };
    QList<Send> m_sends;
    // Requests whose answer found no room for its body: sent again first, still busy meanwhile.
    QList<QPair<int, int>> m_retries;
    QList<QRunnable *> m_jobs;
    // Counts stopAll(): a request queued before a stop but handed out after it is not sent.
    std::atomic<int> m_stops{0};
    QHash<QString, QString> m_thumbnails;
    // Shared with the jobs, which touch it after their last use of this object.
    struct JobCount
    {
        QMutex mutex;
        QWaitCondition none;
        int running = 0;
    };
    const std::shared_ptr<JobCount> m_jobCount = std::make_shared<JobCount>();
    // Of its own: the commit waits for it, and jobs of others in the global pool may run long.
    QThreadPool m_syncPool;
};
