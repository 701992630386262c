#pragma once

#include "common/offlinespells.h"
#include "common/refusedpictures.h"
#include "storage/aditem.h"
#include "storage/dbfunc.h"
#include "storage/newsitem.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ListingClaims;
class MarketplaceClients;
class PageGuard;
class QEventLoop;

// The eBay worker: every three hours, or when woken, reads each active eBay interface's
// sold list and running listings (one reader thread per page, at most eight at once),
// turns new listings into ads, keeps quantities and removes what vanished from eBay.
// A plain object without parent, moved onto its own thread by the main window.
class Ebay : public QObject
{
    Q_OBJECT
public:
    // The argument is not made the parent: the worker lives on another thread.
    explicit Ebay(QObject *mainWindow = nullptr);
    ~Ebay() override;

    // The waits of the loop, by what they are for. Readers: the poll while readers run,
    // which delivers their results.
    enum class Wait { First, Viewer, AfterRound, Readers };
    static constexpr int kFirstWaitSeconds = 120;
    static constexpr int kViewerWaitSeconds = 64;
    static constexpr int kRoundWaitSeconds = 10800;
    static constexpr int kReaderPollSeconds = 5;
    static constexpr int kMaxReaders = 8;
    // Listings whose stored quantities are read with one query.
    static constexpr int kQuantityChunk = 500;
    // Unlinks and deletions of vanished listings written in one unit of work.
    static constexpr int kRemovalUnit = 500;

    // Seam for tests, set before the worker runs; by default ThreadHelper::WaitSeconds,
    // and for the reader poll an event wait of at most that long.
    using WaitFunction = std::function<void(Wait kind, int seconds, bool &shutdown, bool &wake)>;
    static void setWaitFunction(WaitFunction wait);

    // One interface's pass; false when the sold list or the page count failed, or when the
    // listing pages were cut short (then nothing is removed for having vanished).
    bool GetArticles(const QString &token, const QString &uid, bool splitIntoCategoryFolders, bool onlyGermany,
                     bool endSoldOut, QStringList skippedCategories, const QString &correctionText);
    // Ends (3) an ad on every marketplace where it is online and moves it among the ended
    // ads once an end went through. False only for an unknown ad.
    bool doAction(Dbfunc *db, int action, const QString &id);
    // Tests hand in clients of their own; by default the program's clients are made.
    void setMarketplaceClients(std::unique_ptr<MarketplaceClients> clients);
    // Writes one activity entry and sends it; stock actions pass the ad id as platform.
    void addFullNews(Dbfunc *db, const QString &infotype, const QString &title, const QString &text,
                     const QString &platform);
    // The description of a new ad from the interface's template.
    static QString buildDescription(const AdItem &item, const QString &descriptionTemplate, const QString &fixText);
    // The skipped category ids of a correction text's SKIPCATS[...] directive.
    static QStringList skippedCategories(const QString &fixText);

    int runningReaders() const { return m_running; }

public slots:
    // Runs the rounds until the shut-down.
    void ExecuteAll();
    // Ends the current wait.
    void DoEbayNow();

signals:
    void getStatus(QString text, int totalStat, int detailStat);
    void ChangeFolderCount(int folder, int changevalue, bool setcount);
    void sendaddNewsItem(NewsItem data);
    void CheckAndAddInterfaceFolder();
    void CheckAndAddInterfaceApi(int id, QString externalId, QString name, QString type);
    void CheckAndAddInterfaceFolderItem(int id, QString externalId, QString parentExternalId, QString name);
    // A pass over the interfaces ended: ads may have been moved, ended or deleted without an entry each.
    void passEnded();

private slots:
    void getStatusFromApi(QString status, int totalStat, int detailStat);
    void getAdItems(QList<AdItem> articles, QString externalid);
    void getQuantityOnly(QList<AdItem> articles, QString externalid);
    // A reader's page, as the ids of its listings: pages come in any order, and one that
    // brings no listing the pass has not read already cuts the listing short, as does an
    // empty one while the listing states more.
    void getPageListed(QStringList listingIds, bool statesMore, qint64 statedEntries);
    // A reader's page that could not be read cuts the listing short, told by its number.
    void getPageFailed(int page, QString reason);
    void RedThCount();
    void sendAnError(QString info);

private:
    void wait(Wait kind, int seconds, bool &shutdown);
    void runRound();
    void runInterface(const DbRow &row);
    void recordError(const QString &logLine, const QString &error);
    // The entry naming the pictures the pass refused, when it refused any.
    void tellRefusedPictures();
    // An activity entry written but not yet sent (for entries inside a unit of work); its row id, 0 on failure.
    int writeNews(Dbfunc *db, const QString &infotype, const QString &title, const QString &text,
                  const QString &platform);
    void sendNews(Dbfunc *db, int historyId);
    void startReader(int page, const QString &token, const QString &uid, bool onlyGermany, const QString &siteId,
                     const QString &from, const QString &to, const QStringList &skipped, const QString &fixText);
    void endSoldOutListings(const QString &uid, const QStringList &soldIds);
    void removeVanished();
    // Ends the ad and tells whether it now lies among the ended ads.
    bool endAd(const QString &id);
    // Category folder of a new listing, created when missing; folder requests for the tree collect in `shown`.
    // Empty when it could not be read or made (logged).
    QString categoryFolder(const AdItem &item, const QString &uid, const QString &interfaceFolder,
                           QList<std::function<void()>> &shown);

    bool m_readerError = false;
    QString m_readerErrorText;
    std::unique_ptr<PageGuard> m_listingGuard; // the current pass's listing pages
    std::shared_ptr<ListingClaims> m_claims;   // the listings its readers took on
    QSet<QString> m_known;
    QSet<QString> m_seen;
    QStringList m_knownInOrder;
    int m_running = 0;
    bool m_split = true;
    Dbfunc *m_db = nullptr;
    bool m_wake = false;
    QEventLoop *m_readerLoop = nullptr;
    std::unique_ptr<MarketplaceClients> m_clients;
    // The interfaces (by uid) for which eBay found no connection, told once per spell.
    OfflineSpells m_offline;
    // The pictures of new listings refused during an interface's pass, told once at its end.
    RefusedPictures m_refusedPictures;
};
