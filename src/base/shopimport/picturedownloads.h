#pragma once

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>

class PictureFetcher;
class QThread;

// The shop pictures of a page, fetched side by side before the page's unit is written:
// at most kParallel requests at once on kept connections, each answer checked, written
// and, for an article's first picture, made into a thumbnail on a pool thread. Every
// picture keeps its place in its article's list, however the answers arrive.
//
// A picture is stored only when its answer decodes as a picture; the file is named with
// the extension of its real format and replaces a stored one only then.
class PictureDownloads : public QObject
{
public:
    static constexpr int kParallel = 8;
    // Threads that fetch, each with a network manager of its own.
    static constexpr int kFetchers = 4;

    struct Picture
    {
        QString url;
        QString fileName;
    };

    // Files go into `folder`, thumbnails into `thumbFolder`; of each article's pictures at most
    // `maxPerArticle` are stored.
    PictureDownloads(const QString &folder, const QString &thumbFolder, int maxPerArticle);
    ~PictureDownloads() override;

    // One article's pictures, in their order; its number. Without `overwrite` a picture file kept
    // from an earlier run is taken as it is. With `thumbnail` the first picture stored gets one.
    // With `emptyTakesPlace` a picture without address counts as stored, with an empty name.
    int add(const QList<Picture> &pictures, bool overwrite, bool thumbnail, bool emptyTakesPlace = false);
    // Starts fetching what was added, without waiting: the fetchers download meanwhile, and their
    // answers are taken whenever this thread's event loop runs, as during the next page's
    // request. run() waits for the rest.
    void start(int timeoutSeconds);
    // Fetches everything added since the last clear(). False when `stop` (asked while it waits)
    // or the program's end cut it short: the articles not finished then keep what arrived.
    bool run(const std::function<bool()> &stop, int timeoutSeconds);
    // The file stored for each picture of the article, empty where none was.
    QStringList files(int article) const;
    // The files stored, in order (no empty names).
    QStringList stored(int article) const;
    // Whether every picture of the article was tried: not when a stop cut one short.
    bool finished(int article) const;
    // The thumbnail made of a stored file during run() (as Statics::CreateThumb names it), empty when none.
    QString thumbnailOf(const QString &file) const { return m_thumbnails.value(file); }
    void clear();
    // Starts putting the pictures written so far on the disk, on a thread of its own: the rows
    // that name them are written meanwhile.
    void startSync();
    // Puts the pictures written since the last call on the disk, all at once (waiting for what
    // startSync() began): the rows that name them are committed after it. False (logged) when
    // the sync failed.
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

    bool exhausted(const Article &article) const;
    void launch();
    bool startNext();
    void request(int article, int index);
    void fetched(int fetcher, int article, int index, bool ok, const QByteArray &bytes, const QString &warning);
    void process(int article, int index, const QByteArray &bytes);
    void processed(int article, int index, const Processed &result);
    void settle(int article, int index, const QString &file);
    void makeMissingThumbnails();
    void stopAll();
    bool idle() const { return m_requests == 0 && m_processing == 0; }

    QString m_folder;
    QString m_thumbFolder;
    int m_max = 0;
    int m_timeoutMs = 0;
    QList<Article> m_articles;
    int m_open = 0; // articles before it have nothing left to start
    int m_requests = 0;
    int m_processing = 0;
    bool m_stopped = false;
    bool m_unsynced = false; // pictures written since the last sync began
    bool m_syncing = false;  // m_sync runs or has a result not yet taken
    QFuture<bool> m_sync;
    struct Fetcher
    {
        QThread *thread = nullptr;
        PictureFetcher *fetcher = nullptr; // lives on `thread`
        int running = 0;
    };
    QList<Fetcher> m_fetchers;
    QHash<QString, QString> m_thumbnails;
    QThreadPool m_pool;
};
