#pragma once

#include "common/offlinespells.h"
#include "common/refusedpictures.h"
#include "shopimport/interfacefolders.h"
#include "storage/dbfunc.h"
#include "storage/newsitem.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class AdItem;
class FeedDocument;
class InterfaceFolders;
class MarketplaceClients;
class PageGuard;
class QNetworkAccessManager;
class QNetworkReply;
class QXmlStreamWriter;

// The shop worker: walks the active shop interfaces (table extapis) kind by kind,
// mirrors their categories as interface folders and turns their articles into ads.
// A plain object without parent, moved onto its own thread by the main window; it
// talks to the window only through its signals.
//
// Every import is a member that reads the current interface from the members the
// loop loads, writes through the worker's own connection and leaves the reason of
// a failure in lastError. The imports of each shop kind live in source files of
// their own (shopware_<kind>.cpp); their declarations are grouped the same way.
class Shopware : public QObject
{
    Q_OBJECT
public:
    // The argument is not made the parent: the worker lives on another thread.
    explicit Shopware(QObject *mainWindow = nullptr);
    ~Shopware() override;

    // ---- the loop (shopware.cpp) ----
    // The waits of the loop, by what they are for.
    enum class Wait { First, Viewer, DataTransfer, AfterPass, CallLimit };
    static constexpr int kFirstWaitSeconds = 180;
    static constexpr int kViewerWaitSeconds = 64;
    static constexpr int kTransferWaitSeconds = 10;
    static constexpr int kMinimumIntervalMinutes = 15;

    // Seams for tests, set before the worker runs: every wait goes through the wait
    // function (by default ThreadHelper::WaitSeconds), every shop request's time-out
    // in seconds through the time-out function (by default unchanged).
    using WaitFunction = std::function<void(Wait kind, int seconds, bool &shutdown, bool &wake)>;
    using TimeoutFunction = std::function<int(int seconds)>;
    static void setWaitFunction(WaitFunction wait);
    static void setTimeoutFunction(TimeoutFunction timeout);
    static int replyTimeout(int seconds);

    // The pause between two passes for the stored option text (empty when the option has no row).
    static int intervalMinutes(const QString &storedOption, bool optionExists);
    // The Shopware shop address with the interface path of its version.
    static QString normalisedShopwareUrl(QString url, const QString &version);
    // The ODBC connection string of a JTL-Wawi interface row.
    static QString jtlConnectionString(const DbRow &row);
    // The same from its parts: a manual string (trimmed, line breaks dropped) wins; access 1
    // signs in with user and password, any other with the Windows account.
    static QString jtlConnectionString(const QString &manual, int access, const QString &host, int port,
                                       const QString &database, const QString &user, const QString &password);
    // A value of an ODBC connection string, in braces when it needs them.
    static QString odbcValue(QString value);
    // A credential the set-up dialogs store scrambled with the shop-interface key; a value
    // stored before that is taken as it stands.
    static QString shopSecret(const QString &stored);
    static QString scrambledShopSecret(const QString &plain);

    // A GET (empty body) or POST to a shop on the worker's network manager, with the time-out
    // through the seam. The body of an answer, also of an error status; empty on a time-out
    // or when no answer came. The reply headers are given for a successful answer only.
    QString shopRequest(const QString &url, const QString &body, const QMap<QString, QString> &headers,
                        int timeoutSeconds, QMap<QString, QString> *replyHeaders = nullptr);
    // A shop request sent ahead of its use, as the next page while the current one is
    // processed; its answer is taken by shopAnswer(). Dropped unanswered, it is aborted.
    class SentRequest
    {
    public:
        SentRequest() = default;
        SentRequest(SentRequest &&other) noexcept;
        SentRequest &operator=(SentRequest &&other) noexcept;
        SentRequest(const SentRequest &) = delete;
        SentRequest &operator=(const SentRequest &) = delete;
        ~SentRequest();
        bool isSent() const { return m_reply != nullptr; }

    private:
        friend class Shopware;
        void drop();
        QNetworkReply *m_reply = nullptr;
        QString m_url;
        int m_timeoutSeconds = 0;
    };
    SentRequest sendShopRequest(const QString &url, const QString &body, const QMap<QString, QString> &headers,
                                int timeoutSeconds);
    // Waits for the answer of a sent request, as shopRequest() gives it; the time-out counts from here.
    QString shopAnswer(SentRequest &sent, QMap<QString, QString> *replyHeaders = nullptr);
    // GET requests sent side by side, as many at once as the picture downloads run. Requests are
    // added in batches, numbered from 0 in the order added, and sent as the bound allows; their
    // answers are taken in that order, each as shopRequest() gives it (requestFailure naming its
    // failure), while the next ones travel. They are sent and awaited on threads of the worker's
    // own, which keep their connections for the next requests: the thread that takes the answers
    // only reads them; a request's time-out counts from its sending. An answer taken tells the
    // connection probes of the taking thread (see RequestWatch) as its own request would. The
    // program's end cancels the requests on their way and drops those not sent: no answer is
    // taken after it.
    class SideBySide
    {
    public:
        // What a request brings back.
        struct Answer
        {
            QString text;    // as shopRequest() gives it
            QString failure; // as requestFailure names it
            QMap<QString, QString> headers; // of a successful answer, with WithHeaders
            QJsonValue json;                // the text as parseJson() reads it, with ParsedJson
            QUrl url;                       // where it was sent
            bool noConnection = false;      // it found no connection
        };
        // What the threads that await the answers read of them besides their text (the worker's
        // thread then only takes them), and whether the requests go before those of sets
        // without First (as pages that bring the next requests do).
        enum Reading { TextOnly = 0, WithHeaders = 1, ParsedJson = 2, First = 4 };
        SideBySide(Shopware &worker, const QMap<QString, QString> &headers, int timeoutSeconds, int reading = TextOnly);
        ~SideBySide();
        SideBySide(const SideBySide &) = delete;
        SideBySide &operator=(const SideBySide &) = delete;
        // The number of the first request added.
        int add(const QStringList &urls);
        // Hands the answers numbered below `end` to `hand`, in their order; false when the
        // program's end cut them short.
        bool take(int end, const std::function<void(int index, const QString &answer)> &hand);
        bool take(int end, const std::function<void(int index, const Answer &answer)> &hand);
        // Whether take() would hand the answers numbered below `end` without waiting.
        bool answered(int end) const;

        // The threads that send and await them, shared by the worker's side-by-side requests.
        class Senders;

    private:
        // Drops the requests not answered yet; false.
        bool cut();

        Shopware &w;
        QMap<QString, QString> m_headers;
        int m_timeoutSeconds = 0;
        int m_reading = TextOnly;
        quint64 m_probes = 0; // the connection probes its answers tell, as RequestWatch has them
        std::shared_ptr<Senders> m_senders;
        int m_batch = 0; // this one's requests at the senders
        QObject m_wake;  // woken on this thread when an answer came
        int m_added = 0;
        int m_taken = 0;
        bool m_cut = false;
    };
    // The pages of a listing fetched ahead of its walk, their answers taken in page order: one
    // page ahead, and once the listing states its page count, as many as the picture downloads
    // run at once, up to the stated last page and `beyondStated` pages after it (the empty page
    // that ends some walks). Past that, a page is only sent by sendNext() or when it is taken.
    // The pages travel side by side (see SideBySide): sent, awaited and parsed as JSON on the
    // worker's request threads. The walk's rules stay with the walk: when it ends, the pages
    // still on their way are aborted, and after the program's end no page is sent.
    class PagesAhead
    {
    public:
        // The address of a page.
        using Address = std::function<QString(int page)>;
        // Sends the first page.
        PagesAhead(Shopware &worker, Address address, int timeoutSeconds, int firstPage = 1, int beyondStated = 0,
                   const QMap<QString, QString> &headers = {});
        PagesAhead(const PagesAhead &) = delete;
        PagesAhead &operator=(const PagesAhead &) = delete;
        // The number of the page take() gives next.
        int page() const { return m_page; }
        // The answer of that page, as shopAnswer() gives it, and in `json` the answer as
        // parseJson() reads it.
        QString take(QMap<QString, QString> *replyHeaders = nullptr, QJsonValue *json = nullptr);
        // The page count the listing states (again): the pages up to it are sent ahead.
        void stated(int pages);
        // The next page, one ahead, when none is on its way.
        void sendNext();

    private:
        void send();
        void add(int page);

        Shopware &w;
        Address m_address;
        SideBySide m_requests;
        int m_first = 1;
        int m_beyondStated = 0;
        int m_page = 1; // the next page taken
        int m_sent = 1; // the next page sent; those from m_page on are on their way
        int m_last = 0; // the last page sent ahead of the walk; 0: the count is not known
    };
    // The requests side by side, their answers handed over at once.
    bool shopRequests(const QStringList &urls, const QMap<QString, QString> &headers, int timeoutSeconds,
                      const std::function<void(int index, const QString &answer)> &hand);
    // Why the last request's answer cannot be used: the request's failure, or that the
    // answer is not the JSON expected.
    QString unusableReply(const QString &reply) const;

    // The interface's stored articles could not be read: false, with lastError saying so; the
    // pass acts on none of them and follows next time.
    bool articlesUnread(const QString &dbError);
    // An option a step acts on; false, with lastError saying so, when it could not be read: the
    // step then fails and does nothing the option steers.
    bool readRunOption(Dbfunc &db, const QString &name, QString &value);
    // Loads the settings of one interface row of the given kind into the members.
    void loadInterface(const QString &kind, const DbRow &row);
    // The kind's steps for one loaded interface row: its category import, then its article import.
    void runInterface(Dbfunc &db, const QString &kind, const DbRow &row);

    // The change stamps of the interface's articles by external id, and what a pass did
    // (new and changed articles, ended ads) from two of them.
    static DbRead<QHash<QString, QString>> interfaceStamps(Dbfunc &db, const QString &interfaceUid);
    // Clears the progress bar of the current interface, whose pass failed.
    void endFailedBar();
    // The pictures the current interface's pass refused, told in one entry at its end.
    RefusedPictures &refusedPictures() { return m_refusedPictures; }
    // `cutShort`: a walk of the pass was cut short, so the pass is no complete one.
    static QString passSummary(const QHash<QString, QString> &before, const QHash<QString, QString> &after, int ended,
                               bool cutShort = false);
    // Ends a walk the guard cut short, once what it read is kept: the guard's text, naming the
    // pages read, becomes the failure told, the pass's summary names the cut, and nothing is
    // taken back for not being seen. False, for the walk to return.
    // `reason`: why the page that cut it could not be read, when one did.
    bool walkCutShort(const PageGuard &guard, const QString &reason = QString());
    // A page of a walk that could not be read, for `reason`: on the first page the shop's
    // failure (`failure`, or else the reason, becomes lastError), on a later one a cut after the
    // pages read. False.
    bool walkPageFailed(PageGuard &guard, bool firstPage, const QString &reason,
                        const QString &failure = QString());

    // ---- reports and readers (shopware_reports.cpp) ----
    // Writes an 'xfail' entry for the current interface and sends it to the window.
    void sendErrorAsEmit(const QString &message, Dbfunc *db);
    // Writes an entry of any type and sends it; stock actions pass the ad id as platform.
    void addFullNews(Dbfunc *db, const QString &type, const QString &title, const QString &text,
                     const QString &platform);
    // The object or array of a reply; an empty one, with lastError saying why, otherwise.
    QJsonObject GetJsonObjectFromString(const QString &text);
    QJsonArray GetJsonArrayFromString(const QString &text);
    // The ErrorLongDescription texts of an XML reply, joined by a carriage return.
    static QString getXmlErrors(const QString &xml);

    // ---- stock actions (shopware_stock.cpp) ----
    // Pauses (1), resumes (2) or ends (3) the ad on every marketplace where it is online and
    // moves it to the action's folder once any placement changed. False only for an unknown ad.
    bool doAction(Dbfunc &db, int action, const QString &adId);
    // Tests hand in clients of their own; by default the program's clients are made.
    void setMarketplaceClients(std::unique_ptr<MarketplaceClients> clients);

    // ---- interface folders (shopware_folders.cpp) ----
    // Reads the current interface's folder rows, stores or renames its root folder and
    // shows it. False, with lastError set, when the rows cannot be read.
    bool openInterfaceFolders(Dbfunc &db, InterfaceFolders &folders);
    // Ends the unit of work of a category pass; only when it stands are its folders
    // shown in the tree. False, with lastError set, when the rows did not stand.
    bool commitFolders(Dbfunc &db, InterfaceFolders &folders, bool started);
    // Sends the tree requests collected so far.
    void sendFolderRequests(InterfaceFolders &folders);
    void sendFolderRequests(const QList<InterfaceFolders::Request> &requests);

    // ---- WooCommerce categories (shopware_woocommerce.cpp) ----
    bool GetCategoriesFromWooCommerce(Dbfunc &db);
    // Stores the collected categories below the given parent, each before its children.
    void FillFromParentWooCommerce(InterfaceFolders &folders, const QJsonArray &list, int parent);
    // A request to the shop's REST interface; path with its own query, starting with "/".
    QString wooCommerceUrl(const QString &pathAndQuery) const;

    // ---- shop bridge categories and requests (shopware_bridge.cpp) ----
    bool GetCategoriesFromIndividual(Dbfunc &db);
    // A relay connector: the shop-kind tag in the shop address that selects it, its path below
    // the relay address and its time-out in seconds.
    struct BridgeConnector
    {
        const char *tag;
        const char *path;
        int timeoutSeconds;
    };
    // The connector the shop address names for a request of that modul; null for the shop's own script.
    static const BridgeConnector *bridgeConnector(const QString &shopUrl, const QString &modul);
    // One request to the bridge: the shop's own script, or the relay connector that the
    // shop-kind tag of the shop address names. A `page` follows "modul" in the query or the
    // form; the Shopify connector gets the `cursor` in its place.
    QString bridgeRequest(const QString &modul, const QString &page = QString(), const QString &cursor = QString());
    SentRequest sendBridgeRequest(const QString &modul, const QString &page = QString(),
                                  const QString &cursor = QString());

    // ---- plentymarkets token and categories (shopware_plenty.cpp) ----
    // One collected plentymarkets category.
    struct PlentyCat
    {
        qint64 id = 0;
        QString name;
        qint64 parentId = 0;
    };
    // The tokens of a sign-in or renewal answer; expiry as "yyyy-MM-dd HH:mm:ss".
    struct PlentyTokens
    {
        QString access;
        QString refresh;
        QString expiry;
    };
    // The sign-in rules the set-up dialog shares: the body posted to "/rest/login", and the
    // tokens of an answer (false when it holds no access token).
    static QString plentyLoginBody(const QString &user, const QString &password);
    static bool readPlentyTokens(const QJsonObject &answer, PlentyTokens &tokens);
    bool UpdateCurrentTokenFromPlenty(Dbfunc &db);
    bool GetCategoriesFromPlenty(Dbfunc &db);
    void GenerateCats(const QList<PlentyCat> &list, int parent, InterfaceFolders &folders);
    // The first call-limit rule after a reply, shared with the set-up dialog: the seconds to
    // wait once the short period's calls are used up, 0 for no wait, -1 when the day's calls
    // are used up.
    static int plentyDecaySeconds(const QMap<QString, QString> &replyHeaders);
    // Keeps plentymarkets' call limits after a reply: false (lastError set) when the
    // day's calls are used up or the wait was cut short by the shut-down.
    bool keepPlentyCallLimits(const QMap<QString, QString> &replyHeaders);

    // ---- Afterbuy categories and calls (shopware_afterbuy.cpp) ----
    bool GetCategoriesFromAfterbuy(Dbfunc &db);
    // One call of the Afterbuy XML interface; `request` writes the elements after AfterbuyGlobal.
    QString afterbuyCall(const QString &callName, int detailLevel,
                         const std::function<void(QXmlStreamWriter &)> &request);

    // ---- JTL-Wawi (shopware_jtl.cpp) ----
    bool connectJtl(Dbfunc &db, const QString &connection);
    void closeJtl(Dbfunc &db);
    bool GetCategoriesFromJtl(Dbfunc &db);
    bool GetArticlesFromJtl(Dbfunc &db, int ebay, int marktde, int quoka, int kalaydo, int shpock, int willhaben);
    // Rebuilds the folder filing of the interface's ads from their JTL-Wawi categories and
    // recounts the interface folders.
    bool repairJtlFolders(Dbfunc &db);
    // The ad description of one article from the template and the correction text; it may
    // empty the item's properties and add to its title.
    static QString jtlAdText(AdItem &item, const QString &descriptionTemplate, const QString &fixText);

    // ---- shop bridge articles (shopware_bridgearticles.cpp) ----
    bool GetArticlesFromIndividual(Dbfunc &db);

    // ---- plentymarkets articles (shopware_plentyarticles.cpp) ----
    bool GetArticlesFromPlenty(Dbfunc &db, int ebay, int marktde, int quoka, int kalaydo);
    // Renews the access token with the refresh token; false with lastError set.
    bool renewPlentyToken(Dbfunc &db);
    // The call-limit rule after a request: 1 after a wait, 0 without one, -1 (lastError set)
    // when the day's calls are used up or the shut-down cut the wait short.
    int plentyCallRule(const QMap<QString, QString> &replyHeaders);

    // ---- Afterbuy articles (shopware_afterbuyarticles.cpp) ----
    bool GetArticlesFromAfterbuy(const QString &text, Dbfunc &db, int ebay, int marktde, int quoka, int kalaydo,
                                 int shpock);

    // ---- WooCommerce articles (shopware_wooarticles.cpp) ----
    bool GetArticlesFromWooCommerce(Dbfunc &db);

    // ---- Magento (shopware_magento.cpp) ----
    bool GetCategoriesFromMagento(Dbfunc &db);
    bool GetArticlesFromMagento(Dbfunc &db, int ebay, int marktde, int quoka, int kalaydo, int shpock,
                                int willhaben);

    // ---- Shopware shops (shopware_shop.cpp) ----
    static constexpr int kShopwareTimeoutSeconds = 60;
    // An authenticated GET of the shop's REST interface, path relative to it; the body, or an
    // empty text with lastError set. A success leaves lastError as it was.
    QString createRequest(const QString &path);
    // The address of a path of the REST interface, and the headers each of its requests carries.
    QString shopwareUrl(const QString &path) const;
    QMap<QString, QString> shopwareHeaders() const;
    // Non-empty arguments replace the stored settings; true when the shop answers the
    // category request with a success mark.
    bool doAuth(const QString &url, const QString &user, const QString &key, const QString &version);
    bool GetCategories(Dbfunc &db);
    // Rewrites the article's description as plain text with its properties and the interface text;
    // false where the article names properties and the shop's property groups could not be read
    // (their names would be written as ids).
    [[nodiscard]] bool generateShopwareDescription(QString &description, const QJsonValue &articleEntry,
                                     const QJsonValue &articleDetails, const QJsonObject &propertyGroups) const;
    bool GetArticles(const QString &text, Dbfunc &db, int ebay, int marktde, int quoka, int kalaydo, int shpock,
                     int willhaben);

    // ---- ad feeds (shopware_feeds.cpp) ----
    void willhaben_feed(Dbfunc &db);
    void global_feed(Dbfunc &db);
    void global_feed_create(const QString &folder, const QString &feedName, Dbfunc &db);
    // Makes sure the feed service has the picture of the ad picture folder; false when the
    // feed must leave it out (no file, or the upload was not confirmed).
    bool feed_picture_upload(const QString &feedKey, const QString &fileName, Dbfunc &db);
    // Set when the feed service answered neither a picture check nor its upload: the feed's
    // further pictures are left out without a request. Each feed starts with it cleared.
    bool feedServiceDown = false;
    // Sends the whole feed document; true when the service took it.
    bool feed_content_upload(const QString &feedKey, const QString &content);
    // The address under which the service shows a picture of the feed.
    static QString feedPictureUrl(const QString &feedKey, const QString &fileName);

    // ---- the current interface, as the loop loads it ----
    QString lastError;
    // The user's text for why the last shop request failed (no connection, time-out,
    // certificate, error status with the shop's message, an answer past its size limit);
    // cleared by each request. A failed pass names it before lastError.
    QString requestFailure;
    bool doNow = false;
    int plentyId = 0;
    int noStockAction = 0;
    int noVariants = 0;
    int overwriteAll = 0;
    bool roundDown = false;
    bool addNewAuto = false;
    bool withProperties = false;
    QString partnerId;
    QString apiVersion;
    QString apiSecret;
    QString shopUrl;
    QString fixText;
    bool doVb = false;
    QString plentyRowId;
    QString plentyLogin;
    QString apiUser;
    QString apiToken;
    QString refreshToken;
    QString uid;
    QString name;
    QString descriptionTemplate;
    QString lastRefresh;
    bool anyStatus = false;
    QString shopwareVersion = QStringLiteral("");
    QString shopwareOverwrite = QStringLiteral(""); // "1": price, title and description follow the shop
    int stockSource = 0;
    int descriptionSource = 0;
    int titleSource = 0;
    QString headerText = QStringLiteral("");
    int priceSource = 0;
    int nameSource = 0;
    int pictureSource = 1;
    int pictureAccount = 0;
    QString markerList1;
    QString markerList2;
    int rootCategory = 0;
    QString plentyAttribute = QStringLiteral("");
    QNetworkAccessManager *network = nullptr;

public slots:
    // Runs the passes until the shut-down.
    void ExecuteAll();
    // Ends the current wait.
    void DoShopwareNow();

signals:
    void getStatus(QString text, int totalStat, int detailStat);
    void ChangeFolderCount(int folder, int changevalue, bool setcount);
    void sendaddNewsItem(NewsItem data);
    void CheckAndAddInterfaceFolder();
    void CheckAndAddInterfaceApi(int id, QString externalId, QString name, QString type);
    void CheckAndAddInterfaceFolderItem(int id, QString externalId, QString parentExternalId, QString name);
    void removeFolderWithExternalId(QString extid);
    void setIsInSyncState(bool running);

private:
    // The addresses of the ad's pictures that the feed may list.
    QStringList feedPictures(const QString &feedKey, const DbRow &ad, Dbfunc &db);
    // Stores the new stamps, uploads the document and, once it is online, adds the entry.
    void publishFeed(Dbfunc &db, FeedDocument &document, const QString &feedKey, const QString &title,
                     const QList<QPair<int, QString>> &stamps);
    void wait(Wait kind, int seconds, bool &shutdown);
    void wait(Wait kind, int seconds, bool &shutdown, bool &wake);
    // The reply as an array or an object; an undefined value, with lastError saying why, otherwise.
    QJsonValue readReply(const QString &text, bool array);
    void runPass(Dbfunc &db);
    // The pause of this pass, with its option re-read; unread, the pause read last stays.
    int currentInterval(Dbfunc &db);
    int m_interval = 60;

    // Failure reports the database could not take (it went away during the pass) are held
    // and written, with the time they happened, once it answers again (shopware_reports.cpp).
    struct HeldReport
    {
        QString time;
        QString message;
        QString title;
    };
    static constexpr int kMaxHeldReports = 20;
    void sendHeldReports(Dbfunc &db);
    // While the loop runs on `db`, a server that is back has the held reports written.
    void watchServer(Dbfunc *db);
    QList<HeldReport> m_heldReports;
    Dbfunc *m_loopDb = nullptr;
    bool m_passRunning = false;
    bool m_optionsUnread = false; // an interface of the pass was skipped: its full re-read stays asked for
    bool m_syncFullOwed = false; // the full sync asked for could not be prepared in this pass
    int m_endedAds = 0; // ads the current interface's stock actions ended
    RefusedPictures m_refusedPictures;
    bool m_walkCut = false; // the walk that failed last was cut short by its guard
    // The interfaces (by uid) whose shop found no connection, told once per spell.
    OfflineSpells m_offline;
    QMetaObject::Connection m_serverWatch;

    std::unique_ptr<MarketplaceClients> m_clients;

    // sendShopRequest() on the given manager.
    SentRequest sendOn(QNetworkAccessManager &manager, const QString &url, const QString &body,
                       const QMap<QString, QString> &headers, int timeoutSeconds);
    // The threads that carry requests side by side, kept with their connections for the next pass.
    std::shared_ptr<SideBySide::Senders> m_senders;
};
