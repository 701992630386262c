#pragma once

#include "common/outsidefield.h"

#include "ebay/ebaytokenitem.h"
#include "storage/aditem.h"

#include <QList>
#include <QMutex>
#include <QNetworkRequest>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class MyNetworkAccessManager;
class QXmlStreamWriter;

// The listings the readers of one pass took on, shared between their threads: a listing's
// details are read by the first page that names it, so a page that repeats another costs no
// detail request.
class ListingClaims
{
public:
    // The ids among `ids` that no page took on before; they are this page's from now on.
    QSet<QString> claim(const QStringList &ids);

private:
    QMutex m_mutex;
    QSet<QString> m_claimed;
};

// The client of eBay's Trading API: every call is one XML document posted to one
// address and answered by one. Used synchronously with a manager of its own, or,
// made without one and given its settings by setReader, as the reader of one page
// of listings on a thread of its own.
class Api_Ebay : public QObject
{
    Q_OBJECT
public:
    Api_Ebay(const QString &token, bool ownManager, QObject *parent = nullptr);
    ~Api_Ebay() override;

    // Hosts (application properties "ebayapiurl" and "ebaysigninurl") and the values of
    // the program's eBay registration (settings "ebay/devId", "ebay/appId", "ebay/certId",
    // "ebay/ruName"), empty by default.
    static QString apiUrl();
    static QString signInUrl();
    struct Registration
    {
        QString devId;
        QString appId;
        QString certId;
        QString ruName;
    };
    static Registration registration();

    // Seam for tests: every call's time-out in milliseconds goes through it.
    using TimeoutFunction = std::function<int(int milliseconds)>;
    static void setTimeoutFunction(TimeoutFunction timeout);
    static constexpr int kReplyTimeoutMs = 120000;
    // Sales asked for on a page of the sold list, listings on a page of the running ones.
    static constexpr int kSoldPerPage = 200;
    static constexpr int kListingsPerPage = 50;

    QNetworkRequest createRequest(const QUrl &url, const QString &callName, const QString &compatibilityLevel,
                                  QString siteId);
    QString getLastFail() const { return lastError; }

    static QString getUidForSession();
    QString getAuthUrl(const QString &sessionId);
    EbayTokenItem fetchToken(const QString &secretId, QString userName);
    QString getUsersSiteId();
    // The ids of the listings sold out within the last days, one per such transaction.
    QStringList getSoldList(int days);

    void setReader(int page, const QString &uid, const QSet<QString> &knownExternalIds, bool onlyGermany,
                   const QString &siteId, const QString &endTimeFrom, const QString &endTimeTo,
                   const QStringList &skippedCategories, const QString &correctionText,
                   const std::shared_ptr<ListingClaims> &claims);
    bool getItem(AdItem *item, MyNetworkAccessManager *manager);

    // The price of a new listing after the DISCOUNT[amount|lowest|highest] directives.
    static int discountedPrice(int price, double startPrice, const QString &correctionText);
    // Days of a listing duration text ("Days_7", "GTC"); unread where the text names no days.
    static FieldRead<int> durationDays(QString text);
    // The site id of a GetUser site name.
    static QString siteIdOf(const QString &siteName);

public slots:
    void getMyeBaySelling();
    int getMyeBaySellingPageCount(QString siteId, QString time1, QString time2);

signals:
    void getStatus(QString text, int totalStat, int detailStat);
    void sendAdItems(QList<AdItem> articles, QString externalid);
    void sendQuantityOnly(QList<AdItem> articles, QString externalid);
    // The ids of every listing on a reader's page, taken or not, before its rdone(); whether
    // the listing states more than the pages up to this one (only an empty page asks), and the
    // number of listings it states (-1: none).
    void sendPageListed(QStringList listingIds, bool statesMore, qint64 statedEntries);
    // A reader's page that could not be read, with the reason.
    void sendPageFailed(int page, QString reason);
    void finished();
    void rdone();
    void sendAnError(QString errorMessage);

private:
    // Writes the envelope around the call's own elements and sends it; the reply text,
    // empty with lastError set when no answer came.
    QString call(MyNetworkAccessManager *manager, const QString &callName, const QString &level,
                 const QString &siteId, const std::function<void(QXmlStreamWriter &)> &elements,
                 const QString &userName = QString());
    bool registrationMissing();
    // The first LongMessage of an answer, empty when there is none.
    static QString longMessage(const QString &reply);
    // Reads the listings of a page; false, with lastError, when its XML broke off (what was read
    // before stays) or it is no page of the listing (without the counts of its pagination, or
    // with counts that are none).
    bool readPage(const QString &reply, QList<AdItem> &full, QList<AdItem> &quantities, QStringList &listed,
                  bool &statesMore, qint64 &statedEntries, MyNetworkAccessManager *manager, bool &stopped);

    QString fixText;
    QStringList skipCats;
    QString endTimeFrom;
    QString endTimeTo;
    QString siteId;
    int pageNumber = 0;
    QString uid;
    QSet<QString> knownIds; // shared read-only with the other readers
    std::shared_ptr<ListingClaims> claims = std::make_shared<ListingClaims>();
    bool onlyGermany = false;
    QString lastError;
    MyNetworkAccessManager *manager = nullptr;
    QString authToken;
};
