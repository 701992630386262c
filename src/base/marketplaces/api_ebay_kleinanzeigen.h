#pragma once

#include "common/listingpage.h"
#include "common/outsidefield.h"
#include "common/picturestore.h"
#include "common/sendonce.h"
#include "marketplaces/iapi.h"
#include "marketplaces/listedad.h"
#include "storage/dbread.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

class CategoryMatchItem;
class Dbfunc;
class MyNetworkAccessManager;
class QNetworkReply;
class RefusedPictures;
struct ConversationAnswer;

// What one counter request (GetStats) gave, per ad asked for: its count where the answer named the
// ad with a whole number (for the extendable marks 1 where the ad can be extended, 0 where the
// answer says it can't). An ad of a batch that failed, one the answer left out, and one whose
// value is no count were not read: there is no count of 0 for them.
class StatsRead
{
public:
    FieldRead<qint64> of(const QString &adId) const;
    // How many of the ads asked for were not read.
    int unreadCount(const QStringList &adIds) const;

    void note(const QString &adId, const FieldRead<qint64> &value);

private:
    QHash<QString, qint64> m_read;
    QHash<QString, FieldState> m_unread;
};

// The eBay Kleinanzeigen client. Almost every operation is a request to the
// relay service (application property "avapiurl"), which performs it on the
// marketplace with the credentials carried in the request headers. Each
// request waits in a local event loop of the calling thread, so a client is
// made, used and deleted on one thread for one job.
class Api_Ebay_Kleinanzeigen : public QObject, public IApi
{
    Q_OBJECT
public:
    // storedPassword is the account row's scrambled password; database may be
    // null, then the client opens a connection of its own for this thread.
    Api_Ebay_Kleinanzeigen(const QString &user, const QString &storedPassword, const QString &loginToken,
                           Dbfunc *db);
    ~Api_Ebay_Kleinanzeigen() override;

    // ---- request frame (api_ebay_kleinanzeigen.cpp) ----
    QNetworkRequest createRequestForUs(const QUrl &url);
    Q_INVOKABLE QNetworkRequest createRequest(const QUrl &url);
    QString GetLastErrorMessage() override;

    // The built-in app credential of the marketplace interface, a setting with the old value as default.
    static QString appCredential();
    // Base addresses: the relay, the marketplace's own interface and its public web pages.
    static QString relayBaseUrl();
    static QString interfaceBaseUrl();
    static QString webBaseUrl();

    // ---- account and ad actions (api_ebay_kleinanzeigen_account.cpp) ----
    bool ValidateAccount(QString &answer, bool &isCommercial, bool fromSetup) override;
    bool PauseAd(const QString &adId) override;
    bool ResumeAd(const QString &adId) override;
    bool DeleteAd(const QString &adId) override;
    bool ExtendAd(const QString &adId, QString &newEnd) override;
    QString GetUserProfile(const QString &userId);
    static void GetUserInfos(const QString &adId, QString &activeSince, QString &userId, QString &sellerType,
                             QString &description, QString &rating, QString &replyBadge);
    static void GetUserDetailInfos(const QString &userId, QString &activeSince, QString &adCount,
                                   QString &sellerType, QString &rating, QString &replyBadge, QString &followers);
    static QString GetZipCitys(QString postalCode);

    // ---- categories (api_ebay_kleinanzeigen_categories.cpp) ----
    QString GetCategories();
    QString GetMetaData(QString categoryId);
    QList<CategoryMatchItem *> GetMatchCategories(const QString &title);

    // ---- conversations (api_ebay_kleinanzeigen_conversations.cpp) ----
    QString GetConversations(int size, int page);
    // The conversation's text; its picture attachments judged and stored, what else came noted in `notes`.
    QString GetConversationText(QString conversationId, ConversationAnswer *notes = nullptr);
    // An attachment's bytes through the relay, bounded as pictures are: Failed when the download
    // failed, TooLarge when the answer passed a picture's limit.
    PictureStore::Fetched FetchAttachment(const QString &url, QByteArray *body);
    bool ResponseToMessage(const QString &conversationId, const QString &longConversationId, const QString &text,
                           const ReplyPictures &pictures) override;
    bool DeleteConversation(QString conversationId);
    bool BlockUser(const QString &conversationId, bool reportToMarketplace);
    bool SendFeedback(const QString &rating, const QString &adId, const QString &otherUserId,
                      const QString &ownUserId);
    bool SendQuestion(QString text, QString contactName, QString contactPhone, QString adId, QString postalCode,
                      QString street);
    // The file name of an attachment in the conversation picture folder: the MD5
    // text of its address, "." and the title's last dot-separated part reduced to
    // a few letters and digits, so a title can never reach outside the folder.
    static QString AttachmentFileName(const QString &url, const QString &title);
    // What a posting of the ad row sends of its title (`title`, its shortcuts filled in) and price.
    static SentAd sentAd(const QMap<QString, QVariant> &row, const QString &title);

    // ---- ad document and listing (api_ebay_kleinanzeigen_listing.cpp) ----
    bool ListAd(const QMap<QString, QVariant> &row, QString &adId, QString locationId, QString imprint);
    // The last ListAd of a new ad got an answer of success that names no ad and gives no reason:
    // the marketplace may have taken it, so it is not a refusal.
    bool listingUnread() const { return m_listingUnread; }
    void FixDescription(QString &text);
    void FillAttributesToApi(const QStringList &entries, QString &xml);

    // ---- pictures (api_ebay_kleinanzeigen_pictures.cpp) ----
    bool SendImageToEbayApi(const QString &path, QString &thumbnail, QString &canonical);
    // The file that goes out for a picture: GIFs as they are, others upright,
    // flattened onto white, at most 1200 pixels wide, as JPEG in the temporary folder; empty,
    // with the German reason in error, for a file that is no picture an ad can carry.
    QString PreparePicture(const QString &path, QString *error = nullptr);

    // ---- read-back (api_ebay_kleinanzeigen_readback.cpp) ----
    // Counters of many ads in batches: kind 0 views, 1 watchers, 2 whether an ad can be extended.
    StatsRead GetStats(const QStringList &adIds, int kind);
    // One page (from 0) of the account's own ads.
    ListingRead GetMyAds(int page);
    QString GetAdDetails(QString adId);

    // Open to the callers: the conversation worker renews the token, the
    // feedback actions show the last error and status code.
    int lastStatusCode = 0;

protected:
    // Seams for tests: the reply time-out actually armed, and the pause between two picture attempts.
    virtual int replyTimeout(int milliseconds) const;
    virtual void pauseBeforeRetry();
    MyNetworkAccessManager *manager = nullptr;

private:
    struct Answer
    {
        QByteArray body;
        bool failed = false;
        bool tooLarge = false; // cut off past its limit
        QString errorText;
        QByteArray refusal; // the body of an answer with an error status, where the reason may stand
    };
    using Sending = SendOnce::Sending;

    // The request cycle: sends to the relay path, waits, reads the body. `bodyLimit`, when above
    // 0, bounds the answer in place of the page limit (a picture's). A request that creates
    // something goes out once (SendOnce).
    Answer relayRequest(const QString &pathAndQuery, const QByteArray *postBody, int timeoutMs,
                        bool clearError = true, qint64 bodyLimit = 0, Sending sending = Sending::Repeatable);
    // Sends and waits until the reply has finished; the caller deletes the reply.
    QNetworkReply *sendAndWait(const QNetworkRequest &request, const QByteArray *postBody, int timeoutMs);
    QString relayText(const QString &pathAndQuery, bool *repaired = nullptr);
    bool relayAction(const QString &pathAndQuery, const QByteArray *postBody = nullptr, int timeoutMs = 30000,
                     Sending sending = Sending::Repeatable);
    static QByteArray formBody(const QList<QPair<QString, QString>> &items);
    // The ad document; pictures are (thumbnail, canonical) pairs. descriptionLength
    // receives the length of the description as sent.
    // Unread when the shortcuts could not be read.
    DbRead<QString> buildAdDocument(const QMap<QString, QVariant> &row, const QString &locationId,
                                    const QString &imprint, const QList<QPair<QString, QString>> &pictures,
                                    int &descriptionLength);
    // Uploads the ad's pictures in key order; false when one failed twice.
    bool uploadPictures(const QMap<QString, QVariant> &row, QList<QPair<QString, QString>> &pictures);

    QString userName;

public:
    QString token;

private:
    QString passwordHash;

public:
    QString lastError;

private:
    bool m_listingUnread = false;
    bool ownsDatabase = false;
    Dbfunc *database = nullptr;
    QString password;
    QString appUserAgent;
    QString appAcceptLanguage;
    QString appAuthorization;
    QString ecgVersion;
    QString ecgUserAgent;
};
