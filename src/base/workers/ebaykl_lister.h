#pragma once

#include "common/offlinespells.h"
#include "storage/dbread.h"
#include "storage/newsitem.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class Dbfunc;
class Api_Ebay_Kleinanzeigen;

// The listing worker: moves due scheduled ads into the outbox, carries out the
// queued pause, resume and end actions, and posts the outbox ads of this
// workstation on every marketplace chosen for them. A plain object without
// parent, moved onto its own thread by the main window; it reports by signals.
class EbayKl_Lister : public QObject
{
    Q_OBJECT
public:
    using Row = QMap<QString, QVariant>;

    // The argument is not made the parent: the worker lives on another thread.
    explicit EbayKl_Lister(QObject *mainWindow = nullptr);
    ~EbayKl_Lister() override;

    // The waits of the loop, by what they are for.
    enum class Wait { First, EmptyQueue, Throttle, AfterException, NoConnection };
    static constexpr int kFirstWaitSeconds = 30;
    static constexpr int kEmptyQueueSeconds = 30;
    // A pass that found no connection tries again at the normal interval.
    static constexpr int kNoConnectionSeconds = kEmptyQueueSeconds;
    static constexpr int kAfterExceptionSeconds = 60;
    static constexpr int kLastInQueueSeconds = 15;
    static constexpr int kBeforeNewListingSeconds = 5;
    static constexpr int kBeforeUpdateSeconds = 1;
    static constexpr int kTempPicturesPerRound = 51;
    // The longest failure text kept on an ad and shown.
    static constexpr int kFailureTextLimit = 1000;

    // Seam for tests: every wait of the loop goes through this function when one is
    // set (set it before the worker's thread starts); by default ThreadHelper::WaitSeconds.
    using WaitFunction = std::function<void(Wait kind, int seconds, bool &shutdown, bool &runNow)>;
    static void setWaitFunction(WaitFunction wait);

    // The worker's own connection, as doWork opens it; tests that drive the steps
    // directly open it on their own thread.
    void openDatabase();
    Dbfunc *database() const { return m_db; }

    // ---- steps of a round (each runs on the worker's thread) ----
    // Posts one outbox ad on its marketplaces and files it (ebaykl_lister_posting.cpp). With
    // a title, the progress entry for it is written together with the ad's hold. False when
    // the ad was not taken (held by another worker, gone, or the hold could not be written).
    bool doList(const QString &adId, const QString *progressTitle = nullptr);
    // Carries out a queued action: 1 pause, 2 resume, 3 end (ebaykl_lister_actions.cpp). False,
    // with nothing done, when the action is no longer queued (another worker took it).
    bool doAction(Dbfunc *db, int code, const QString &adId);
    // Appends the eBay Kleinanzeigen location ids of a postal code to ziplist (ebaykl_lister_ebaykl.cpp).
    void refreshZipIds(const QString &postalCode);

    // ---- per-marketplace create or update (ebaykl_lister_marketplaces.cpp) ----
    // True when the ad is online and current there; adNumber then holds its number.
    bool doWillhaben(const Row &row, QString &adNumber);
    bool doShpock(const Row &row, QString &adNumber);
    bool doMarktde(const Row &row, QString &adNumber);
    bool doQuoka(const Row &row, QString &adNumber, QString &adPassword);

    // ---- activity entries (ebaykl_lister_news.cpp) ----
    void emitwhat(QString type, QString title, QString text, QString itemId);
    // Keeps the text in the ad and writes its entry; the user hears of all failures of a
    // pass in one notification (reportFailures).
    void SetAndEmitFail(const QString &error, const QString &adId, const QString &title);
    // The same for an ad held because its posting's answer was lost: it may be online, and the
    // report tells it apart from the refused ones.
    void SetAndEmitHeld(const QString &reason, const QString &adId, const QString &title);
    void addFullNews(Dbfunc *db, const QString &type, const QString &title, const QString &text,
                     const QString &platform);
    // One SendError for the failures and holds since the last report: the text itself for one ad,
    // counts (held ones apart) and the last failure's text for several. Called at the end of each pass through the outbox.
    void reportFailures();

    // The failure text of the last per-marketplace operation.
    QString lastError;

public slots:
    // The thread entry: opens the connection and runs the loop.
    void doWork();
    // The loop; returns at shutdown, after emitting finished().
    void realWork();
    // Ends the current wait; the argument is not used.
    void DoListNow(bool doit);

signals:
    void sendaddNewsItem(NewsItem data);
    // An entry sent before is gone from the database (the progress entry of a posting that ended).
    void sendremoveNewsItem(NewsItem data);
    void SendError(QString errorMessage);
    void ChangeFolderCount(int folder, int changevalue, bool setcount);
    void finished();

private:
    struct Outcome
    {
        bool listed = false;
        bool updated = false;
        bool unchanged = false;
    };
    // One posting of one ad: what the steps share.
    struct Posting
    {
        QString adId;
        QVariant id; // the ad id as a value to bind
        Row ad;
        QString shownTitle;
        bool allOk = true;
        bool ended = false; // a refusal or a captcha ended the posting before the write-back
        bool release = true; // the hold is given up when the posting ends, unless a failure parks the ad
        bool leftOutbox = false; // filed out of the outbox despite a failure
        bool released = false; // the hold went with the filing
        QString heldError; // the ad's status text before the hold, back when the posting is put off
        // Its progress entry, written with the hold and shown once a marketplace answered. It
        // goes when the posting ends, whatever the end.
        int progressEntry = 0; // 0 when none was written
        NewsItem progress;     // as the database holds it; id 0 when it could not be read
        bool progressShown = false;
        // What the eBay Kleinanzeigen step learned, written with the filing.
        QList<QPair<QString, QVariantList>> writeBack;
        QStringList workEntries;
        Outcome willhaben, shpock, marktde, quoka, ebay;
    };
    enum class Market { Willhaben, Shpock, MarktDe, Quoka };

    // One round and the wait that follows it.
    QPair<Wait, int> runRound();
    // The first outbox ads of this workstation, in the order they are posted.
    DbRead<QList<Row>> outbox(const QString &columns, int limit);
    // A pass through the outbox tries each queued ad once; at its end the folders are
    // counted whole and its failures told.
    void endPass();
    void wait(Wait kind, int seconds, bool &shutdown);
    void moveScheduledAds();
    void startQueuedActions();
    void recountFolders();
    void cleanTempPictures();

    // posting (ebaykl_lister_posting.cpp)
    void postOn(Market market, Posting &posting);
    // A marketplace met no connection, or the program ends: the posting stops, the ad waits
    // in the outbox as it was, and its progress entry goes.
    void putOff(Posting &posting);
    // The hold of a posting could not be released: logged, and told with the pass's failures.
    void tellStillHeld(const Posting &posting);
    // The request that lists the ad left, and its answer from the host was lost (or named no ad):
    // whether the ad is online is unknown. The posting stops and the ad stays parked for the
    // seller to check, with why (lostAnswerText for a lost one); nothing sends it again by itself.
    void leaveUnknown(Posting &posting, const QString &prefix, const QString &title, const QString &why);
    static QString lostAnswerText(const QString &host);
    // Holds the ad apart as one whose posting's answer was lost, with its text; false when refused.
    bool storeUnanswered(const QString &adId, const QString &reason);
    // The holds refused before, stored again at the start of a round.
    void storeUnansweredHolds();
    // The posting's progress entry: sent once, when a marketplace answered; taken back when the
    // posting ends (from the feed only when it was sent).
    void showProgress(Posting &posting);
    void dropProgress(Posting &posting);
    // The pass met no connection: said once per offline spell, in the feed and as a notice.
    void tellNoConnection(const QString &adId, const QString &host);
    // Whether the ad is online there already with the same title and price.
    DbRead<bool> isDuplicate(Market market, const Row &row);
    // Store what the marketplace answered at once; statements refused are kept in the posting's
    // write-back, which the filing (or storeWriteBack) tries again: a number lost would have
    // the ad posted a second time.
    void writeListed(Market market, const Row &row, Posting &posting, const QString &number,
                     const QString &password);
    void writeUpdated(Market market, const Row &row, Posting &posting);
    void writeAnswer(Posting &posting, const QList<QPair<QString, QVariantList>> &statements);
    void fileAd(Posting &posting);
    // Stores the write-back and the work entries alone (then empties them); false, with the ad
    // held and the seller told to look online first, when they did not stand.
    bool storeWriteBack(Posting &posting);
    void sendSuccessEntries(const Posting &posting, const QString &entryIds);

    // activity entries (ebaykl_lister_news.cpp); writeEntry returns the entry's id, 0 when none
    int writeEntry(Dbfunc *db, const QString &type, const QString &title, const QString &text,
                    const QString &platform, const QString &itemId);
    void sendHeldEntries(Dbfunc *db);

    // eBay Kleinanzeigen (ebaykl_lister_ebaykl.cpp)
    void postOnEbay(Posting &posting);
    DbRead<Row> ebayRow(const Posting &posting);
    DbRead<QString> locationId(const Row &row);
    // A failure that met no connection marks the posting's round (m_noConnection); one whose
    // listing request left without an answer, or got one naming no ad, says so in unknown.
    bool listOnEbay(Api_Ebay_Kleinanzeigen &client, const Row &row, const QString &location, QString &adNumber,
                    QString &unknown);
    // Keeps the bounded text in the ad and writes its entry; returns the text kept.
    QString keepAndEmit(const QString &error, const QString &adId, const QString &title);
    bool listWithLocation(Api_Ebay_Kleinanzeigen &client, const Row &row, const QString &location, QString &adNumber);
    QString reportEbayFailure(const QString &generic, const QString &prefix, const QString &clientError,
                              const Posting &posting);

    // per-marketplace helpers (ebaykl_lister_marketplaces.cpp)
    bool isUnchanged(const Row &row, const QString &numberColumn, const QString &activeColumn,
                     const QString &changedColumn, const char *logText);
    bool hasCategory(const Row &row, const QString &column, const QString &error);
    void recordPosting(const Row &row, const QString &existing, const QString &number, const QString &letter);

    bool m_runNow = false;
    Dbfunc *m_db = nullptr;
    // The ads of the pass that failed, and those held for a lost answer, with the last one's text.
    struct Told
    {
        QStringList ads;
        QString text;
        QString title;
        void note(const QString &adId, const QString &lastText, const QString &lastTitle);
        void clear();
    };
    Told m_failed;
    Told m_held;
    // Entries written inside a unit of work wait here until it stands.
    bool m_holdEntries = false;
    QList<int> m_heldEntries;
    // Postings since the counters were last read whole.
    bool m_recountDue = false;
    // The ads the current pass has tried.
    QSet<QString> m_passAds;
    // The last posting met no connection, and the host it could not reach.
    bool m_noConnection = false;
    QString m_unreachableHost;
    // Ads whose posting lost its answer and whose hold could not be stored, with their text:
    // this run never sends them again and stores their hold until it stands.
    QMap<QString, QString> m_unanswered;
    // The postings find no connection: told at the first, until a posting gets an answer again.
    OfflineSpells m_offline;
};
