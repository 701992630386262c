#pragma once

#include "common/outsidefield.h"
#include "common/picturestore.h"
#include "common/refusedpictures.h"
#include "storage/dbread.h"
#include "marketplaces/listedad.h"
#include "storage/newsitem.h"
#include "workers/listedposting.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

class Dbfunc;
class Api_Ebay_Kleinanzeigen;
class Api_MarktDe;
class Api_Quoka;
class Api_Shpock;

// The ad refresh worker: reads the user's own ads, pictures and counters back from
// the marketplaces in rounds, keeps the local copies in step, extends due ads and,
// in the network edition, relays activity entries. A plain object without parent,
// moved onto its own thread by the main window; it reports by signals.
class EbayKl_Ads : public QObject
{
    Q_OBJECT
public:
    using Row = QMap<QString, QVariant>;

    // The argument is not made the parent: the worker lives on another thread.
    explicit EbayKl_Ads(QObject *mainWindow = nullptr);
    ~EbayKl_Ads() override;

    // The waits of the loop, by what they are for. RefileRetry: a step of the wait after a round
    // whose re-filing did not stand, tried again after it.
    enum class Wait { First, AfterRound, AfterRelay, RefileRetry };
    static constexpr int kFirstWaitSeconds = 60;
    static constexpr int kRefileRetrySeconds = 120;
    static constexpr int kRelayWaitSeconds = 10;
    static constexpr int kRelayTimerMs = 10000;
    // Columns image, image2 .. image40 hold the pictures of an ad.
    static constexpr int kMaxPictures = 40;

    // Seams for tests (set them before the worker's thread starts): every wait of the
    // loop goes through the wait function, and the schedule reads the time from the
    // clock; by default ThreadHelper::WaitSeconds and the local time.
    using WaitFunction = std::function<void(Wait kind, int seconds, bool &shutdown, bool &runNow)>;
    using Clock = std::function<QDateTime()>;
    static void setWaitFunction(WaitFunction wait);
    static void setClock(Clock clock);
    // Now, as the injected clock (or the local time) tells it.
    static QDateTime currentTime();

    // The wait after a round: longer at night and with many active ads.
    static int roundWaitSeconds(const QDateTime &now, int activeCount);
    // A marketplace id as a picture file stem that stays inside the picture folder.
    static QString fileStem(const QString &marketplaceId);

    // One eBay Kleinanzeigen ad as the page of own ads lists it. A field the entry did not hold
    // with its type was not read: the copy keeps that field as it is. A new ad is read in with
    // what was read, the rest empty.
    struct EbayAd
    {
        QString id;
        FieldRead<QString> title = FieldRead<QString>::absent();
        FieldRead<ListedState> state = FieldRead<ListedState>::absent();
        FieldRead<qint64> priceCents = FieldRead<qint64>::absent();
        FieldRead<int> priceType = FieldRead<int>::absent(); // 0 fixed, 1 on request, 2 free
        FieldRead<QString> categoryId = FieldRead<QString>::absent();
        FieldRead<QString> categoryName = FieldRead<QString>::absent();
        FieldRead<QStringList> features = FieldRead<QStringList>::absent();
        FieldRead<QStringList> pictures = FieldRead<QStringList>::absent();
        FieldRead<QString> start = FieldRead<QString>::absent(); // "yyyy-MM-dd HH:mm:ss"
        FieldRead<QString> end = FieldRead<QString>::absent();
        QString link, thumbnail, description, contactName, phone, postalCode, street;
        QStringList attributes;
        QStringList thumbnails; // the small size of each picture, at its position; may be empty
        int adType = 0;
        int company = 0;
    };
    // nullopt for an entry without a readable ad number.
    static std::optional<EbayAd> readEbayAd(const QJsonObject &ad);

    // One MarktDe advert as the list of own adverts gives it; unread fields as with EbayAd.
    struct MarktDeAd
    {
        QString id;
        FieldRead<QString> title = FieldRead<QString>::absent();
        FieldRead<ListedState> state = FieldRead<ListedState>::absent();
        FieldRead<qint64> priceCents = FieldRead<qint64>::absent();
        FieldRead<qint64> priceType = FieldRead<qint64>::absent();
        FieldRead<QString> end = FieldRead<QString>::absent();
        FieldRead<qint64> viewCount = FieldRead<qint64>::absent();
        bool canExtend = false;
    };
    // nullopt for an advert without a readable number.
    static std::optional<MarktDeAd> readMarktDeAd(const QJsonObject &advert);

    // The worker's own connection, as doWork opens it; tests that drive the steps
    // directly open it on their own thread.
    void openDatabase();
    Dbfunc *database() const { return m_db; }

    // What the steps of a round collected, read by tests and by the round.
    const QStringList &roundNotifications() const { return m_notifications; }
    int lastNewsId() const { return m_lastNewsId; }
    void setLastNewsId(int id) { m_lastNewsId = id; }

    // ---- the network-edition relays ----
    void doCheckNewsForNetworkClient(Dbfunc *db);

    // Counts of the system folders after a round.
    struct FolderCounts
    {
        int active = 0, paused = 0, ended = 0, outgoing = 0;
    };

public slots:
    // The thread entry: runs until shutdown and emits finished() at its end.
    void doWork();
    // Ends the current wait; the argument is not used.
    void DoAdsNow(bool doit);

    // ---- steps of a round, each with the worker's database object ----
    void RefreshAdsWillhaben(Dbfunc *_db);
    void RefreshAdsShpock(Dbfunc *_db);
    void RefreshAdsMarktDe(Dbfunc *_db);
    void RefreshAdsQuoka(Dbfunc *_db);
    void RefreshAds(Dbfunc *_db);
    void RefreshStats(Dbfunc *_db);
    void doCheckNewsForNetwerkServer();
    // Files the posted ads into the folders of their states, counting the states down only in
    // the round's first try (a retry must not count an ad twice) and only for marketplaces whose
    // listings were all read. False when it did not stand: it is owed then, and told.
    bool refile(bool countDown);

signals:
    void getStatus(QString text, int totalStat, int detailStat);
    void sendaddNewsItem(NewsItem data);
    void MessageRefresh(QString id);
    void sendNotification(QString what);
    void syncComplete(int active, int pause, int deleted, int outgoing);
    void SendFolderUpdate(int folder, int count);
    void SendAccountStatus(int account, int stat, QString message);
    void finished();
    void syncStatus(bool state);
    void showEbayLoginPopUp(const QString &username, const QString &password);

private:
    // CutShort: the listing ended anywhere but where it says it ends; told, nothing marked gone.
    enum class Read { Done, CutShort, Stop };

    void wait(Wait kind, int seconds, bool &shutdown);
    // The wait after a round. While the round's re-filing is owed, the wait goes in steps of
    // kRefileRetrySeconds with another try after each, so a refused re-filing is not left for the
    // next round, hours later; a wake still ends the wait at once.
    void waitAfterRound(int seconds, bool &shutdown);
    // One round; false when shutdown cut it short.
    bool runRound(FolderCounts &counts);
    // Takes a write's result: a refusal is noted for the round's end, which tells it. Gives `ok`.
    bool written(Dbfunc *db, bool ok);
    // The round's closing status: empty, or what could not be stored.
    QString refusalText() const;
    // The status a round ends with: what it could not store, else the listings it could not read
    // whole (roundCutText()); empty after a round that read and stored everything.
    QString roundEndText() const;
    QString roundCutText() const;
    FolderCounts countFolders();
    void extendDueAds();
    // Whether the seller wants ads extended; an option that could not be read extends none.
    static bool extendingWanted(Dbfunc *db);

    // Writes one activity entry and sends it as the database holds it; the new id, 0 on failure.
    int addNews(Dbfunc *db, const QString &type, const QString &title, const QString &text,
                const QString &itemId, bool send = true);
    static QString pictureColumn(int counter);
    // The pictures worth a file, with their positions in the marketplace's list, at most forty.
    static QList<QPair<int, QString>> usablePictures(const QStringList &urls);
    // Stores a newly read ad with its pictures, picture rows (when imagePlatform is given), statistics row
    // and entry as one unit, then announces it.
    struct NewAd
    {
        QString accountId;
        QString adId;
        QString title;
        QStringList pictures;
        QString thumbnail;
        QString imagePlatform;
        QStringList thumbnails; // the small size of each picture, at its position in `pictures`
    };
    // Downloads the usable pictures (at most forty) and the thumbnail of a new ad into the
    // ad picture folder; returns the picture columns and image_thumb naming the files. A
    // picture refused takes no column: the kept ones follow each other, and the thumbnail is
    // that of the first one kept. A failed download keeps its column naming the missing file,
    // which a later round fetches. `fetched` receives the files stored.
    Row fetchPictures(Dbfunc *db, const NewAd &ad, QStringList &fetched);
    // Whether a picture column of the copy names a file that is not in the picture folder.
    static bool missingPictures(Dbfunc *db, const Row &copy);
    // Fetches the pictures whose files a known copy names but misses (a download that failed when
    // the ad was read in) from the ad's picture addresses: `fileOf` gives the file name of the
    // picture at a position of `urls`. A picture refused meanwhile gives up its column, the ones
    // after it moving up.
    void fetchMissingPictures(Dbfunc *db, const Row &copy, const QStringList &urls,
                              const std::function<QString(int position)> &fileOf,
                              const PictureStore::SizedFetch &fetch = PictureStore::SizedFetch());
    // Files fetched for an ad that could not be stored go again, unless a row names them.
    static void removeUnnamedPictures(Dbfunc *db, const QStringList &files);
    // Downloads one picture into the folder, judged first. An address refused before in this
    // program's run is not fetched again: it comes back refused without a second note.
    PictureStore::Stored storePicture(const QString &url, const QString &folder, const QString &file,
                                      const PictureStore::SizedFetch &fetch = PictureStore::SizedFetch());
    // Tells the pictures a marketplace step refused in one entry at the step's end, however it ends.
    class RefusedEntry
    {
    public:
        RefusedEntry(EbayKl_Ads &worker, Dbfunc *db, const QString &title);
        ~RefusedEntry();
        RefusedEntry(const RefusedEntry &) = delete;
        RefusedEntry &operator=(const RefusedEntry &) = delete;

    private:
        EbayKl_Ads &m_worker;
        Dbfunc *m_db;
        QString m_title;
    };
    bool storeNewAd(Dbfunc *db, Row row, const NewAd &ad, int total, int processed);
    // An ad a listing names that no copy here knows may be a posting held in the outbox after its
    // answer was lost (ebaykl_ads_held.cpp): an ad of the same account, chosen for the marketplace
    // and still without its number there, whose title and price are what its posting sent, as the
    // marketplace may show them. Linked, it takes the number as the posting would have written it
    // and goes back to the listing worker, which files it and sends it there no more. None: no
    // such ad, the marketplace's ad is new. Unsure: the held ads could not be read, the link not
    // stored, or the listed title or price could not be read to tell; the ad is not read in this
    // round either, as it might be a second copy.
    enum class Held { None, Linked, Unsure };
    Held linkHeldPosting(Dbfunc *db, ListedPosting::Marketplace market, const QVariant &accountId,
                         const QString &number, const FieldRead<QString> &title, const FieldRead<qint64> &priceCents);
    // Sends the entry of that id as the database holds it.
    void sendNews(Dbfunc *db, int newsId);
    // A listing of an account that its guard cut short, incomplete: an entry under the account's
    // name and the status tell the guard's text with the pages read, and the step's closing
    // status tells it again. The caller marks nothing gone for not being listed.
    void tellCutShort(Dbfunc *db, const QString &account, const QString &text);
    // A listing of an account that could not be read at all (no session, a failed sign-in or
    // account check, an answer that is no listing): an entry under the account's name and the
    // status tell why, and the step's closing status tells it again rather than a success.
    // Nothing is marked gone.
    void tellUnread(Dbfunc *db, const QString &account, const QString &cause);
    // The active accounts of a refresh step; unread, the step is skipped with a log line and a
    // status (nullopt).
    std::optional<QList<QMap<QString, QVariant>>> refreshAccounts(Dbfunc *db, const QString &platform, const QString &sql,
                                                                   const QVariantList &values);
    // The numbers in `column` of the account's local ads (the query binds the account); unread,
    // the account is told unread and its listing is not matched (nullopt).
    std::optional<QStringList> knownNumbers(Dbfunc *db, const QString &account, const QString &sql,
                                            const QVariant &accountId, const QString &column);
    // The closing status of a step over a marketplace's accounts: that they were read, or the
    // step's last listing cut short. A step with a listing cut short or unread leaves
    // `countsDown` false: its new postings' grace rounds count only rounds that read every listing.
    void endStep(bool &countsDown);

    // eBay Kleinanzeigen (ebaykl_ads_ebaykl.cpp)
    Read readEbayPages(Dbfunc *db, Api_Ebay_Kleinanzeigen &client, const Row &account, QStringList &known);
    bool importEbayAd(Dbfunc *db, const QString &accountId, const EbayAd &ad, int total, int processed);
    bool reconcileEbayAd(Dbfunc *db, const Row &copy, const EbayAd &ad, int total, int processed);
    void exportJson(Dbfunc *db);

    // MarktDe (ebaykl_ads_marktde.cpp)
    Read readMarktDePages(Dbfunc *db, Api_MarktDe &client, const Row &account, QStringList &known);
    bool updateMarktDeCopy(Dbfunc *db, Api_MarktDe &client, const Row &copy, const MarktDeAd &ad, int total,
                           int processed, bool &extended);
    bool importMarktDeAd(Dbfunc *db, Api_MarktDe &client, const QString &accountId, const QJsonObject &advert,
                         const MarktDeAd &ad, int total, int processed);

    // willhaben and Shpock (ebaykl_ads_marketplaces.cpp): one pass over the platform rows.
    struct PlatformClient
    {
        QString platform;
        Api_Shpock *shpock; // fetches the pictures of a Shpock ad; none for willhaben
        std::function<QList<ListedAd>(const QStringList &known)> myAds;
        std::function<QString()> lastError;
        // Whether the listing was read under a session at all; an empty one without it tells nothing.
        std::function<bool()> signedIn;
        // Where the listing was cut short, the text naming it and the pages read; else empty.
        std::function<QString()> cutText;
        // Whether the listing was read to where it says it ends.
        std::function<bool()> complete;
    };
    // The Shpock pictures come with the ad's page as referrer; willhaben's by a plain download.
    static PictureStore::SizedFetch pictureFetch(const PlatformClient &market, const QString &adId);
    // The known ids the client is given: a copy that misses a picture file is left out, so that
    // its full ad is read again with every picture's address.
    static DbRead<QStringList> withoutMissingPictures(Dbfunc *db, const QVariant &accountId, const QStringList &known);
    // False when a database error ends the marketplace's step.
    bool refreshPlatformRows(Dbfunc *db, const PlatformClient &market, const Row &account, int accounts, int position);
    bool importPlatformAd(Dbfunc *db, const PlatformClient &market, qint64 accountId, const ListedAd &ad, int total,
                          int processed);
    void updatePlatformCopy(Dbfunc *db, const PlatformClient &market, qint64 accountId, const Row &copy,
                            const ListedAd &ad);

    // Quoka (ebaykl_ads_quoka.cpp)
    void importQuokaAd(Dbfunc *db, const QString &accountId, const ListedAd &ad, int total, int processed);
    void updateQuokaCopy(Dbfunc *db, Api_Quoka &client, const Row &copy, const ListedAd &ad, bool &extended);

    QStringList m_notifications;
    QString m_stepCut; // the text of the current step's last listing cut short
    // The round's listings cut short or not read: the account and the text told for it.
    QList<QPair<QString, QString>> m_roundCuts;
    QString m_writeRefusal; // why the round's first refused write was refused
    bool m_refileOwed = false;
    bool m_runNow = false;
    int m_wakes = 0; // DoAdsNow calls so far: tells a wait that ended early
    // The seller asked for a round (DoAdsNow) since the last one began: it runs whatever
    // "auto_sync" holds.
    bool m_askedNow = false;
    bool m_ebayRefreshed = false;
    bool m_willhabenRefreshed = false;
    bool m_shpockRefreshed = false;
    bool m_marktDeRefreshed = false;
    bool m_quokaRefreshed = false;
    int m_lastNewsId = 0;
    Dbfunc *m_db = nullptr;
    RefusedPictures m_refusedPictures;
};
