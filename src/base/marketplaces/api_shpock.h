#pragma once

#include "common/sendonce.h"
#include "marketplaces/listedad.h"
#include "marketplaces/simpleapiclient.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QStringList>
#include <QVariant>

class QJsonObject;
class QNetworkCookieJar;

// The Shpock client, speaking the marketplace's GraphQL interface. The query
// texts come from the maker's service (application properties "shpock_<name>"
// and "shpockdata"); the client only fills their $name$ placeholders. Private
// accounts work with the browser session kept in their cookie file; shpock+
// accounts log in with the password on the plus host.
class Api_Shpock : public SimpleApiClient
{
    Q_OBJECT
public:
    // loginFlag 1: a shpock+ account, logged in at once unless a jar is given.
    // The client owns a given jar; without one it opens the account's session file.
    Api_Shpock(const QString &user, const QString &encipheredPassword, int loginFlag, Dbfunc *db,
               QNetworkCookieJar *jar = nullptr);
    ~Api_Shpock() override;

    // Shpock knows no pause, resume or extension: they succeed and do nothing.
    bool PauseAd(const QString &adId) override;
    bool ResumeAd(const QString &adId) override;
    bool DeleteAd(const QString &adId) override;
    bool ExtendAd(const QString &adId, QString &newEnd) override;
    // Answers in the conversation stored under conversationKey ("comment_…" or "offer_…").
    bool ResponseToMessage(const QString &conversationId, const QString &conversationKey, const QString &text,
                           const ReplyPictures &pictures) override;
    // Runs the login; a private account needs none and is valid at once.
    bool ValidateAccount(QString &answer, bool &isCommercial, bool fromSetup) override;

    // The account's items as its listing names them; items not in knownIds are read in detail.
    // A non-empty error text marks a failed read.
    QList<ListedAd> GetMyAds(const QList<QString> &knownIds);
    // What a posting of the ad row (with its platform row) sends of its title and price; no
    // price where the ad's is no whole number, which the posting refuses.
    static SentAd sentAd(const QMap<QString, QVariant> &item);
    // Whether the last GetMyAds read ended anywhere but where the listing says it ends (a page
    // that failed, an empty page while more is stated, a repeat, the bound); listCutText then
    // names the listing and the pages read. A read that never began (no session, a failed
    // sign-in) is incomplete as well, with no such text.
    bool listCutShort = false;
    QString listCutText;
    // Raw answers for the conversation worker; empty when nothing could be fetched, the reason
    // of a request that got no answer then in networkError().
    // `repaired` tells whether the answer held bytes that are no UTF-8 (each replaced).
    QString GetItem(const QString &itemId, bool *repaired = nullptr);
    QString GetActivity(const QString &groupId, const QString &itemId, bool *repaired = nullptr);
    QString GetMyNotifications();
    // The German reason of the last request that got no answer; empty after one that did.
    QString networkError() const { return m_networkError; }

    bool makeOffer(const QString &conversationKey, double amount, const QString &comment);
    bool acceptOffer(const QString &conversationKey);
    bool acceptDeal(const QString &conversationKey);

    // Lists a new ad, or edits the one named by "ip_itemid", from the listing
    // worker's joined row; itemId then holds the Shpock id. After true a
    // non-empty error text names further pictures that did not arrive.
    bool AddOrUpdateItem(const QMap<QString, QVariant> &item);

    // The picture uploads. GraphQL multipart requests answer their raw reply
    // ("" after a failure); SendImage puts the media id into picture.
    bool SendImage(QString &picture, const QString &itemId);
    // A new listing goes out once (SendOnce).
    QString callApiWithImages(const QString &url, const QString &body, const QStringList &pictures,
                              SendOnce::Sending sending = SendOnce::Sending::Repeatable);
    QString callApiWithImagesPlus(const QString &url, const QString &body, const QStringList &pictures,
                                  SendOnce::Sending sending = SendOnce::Sending::Repeatable);
    QString callApiMoreImages(const QString &url, const QString &body, QString file);

    // Address entries ("lat, lon|place name") for a search text, and the location
    // value of the first hit of a stored entry (searched by its coordinates).
    QStringList GetZipResults(const QString &search);
    QString GetZipResult(const QString &entry);

    bool doLogin();
    // A request that sends a message goes out once (SendOnce).
    QString callApi(const QString &url, const QString &body, bool *repaired = nullptr,
                    SendOnce::Sending sending = SendOnce::Sending::Repeatable);
    QString downloadUrl(const QString &url, const QString &referer);
    // A picture's bytes into `body` (when given), bounded as a picture; false when the download
    // failed, `tooLarge` (when given) then telling whether the answer was larger than a picture may be.
    bool fetchFile(const QString &url, const QString &referer, QByteArray *body, bool *tooLarge = nullptr);
    // The own user id from the start page.
    QString GetUserId();

    // The text as the inside of a JSON string, as a compact JSON writer puts it.
    static QString JsonEncodeAString(const QString &text);
    // Replaces each $name$ of the template in one pass, so an inserted value is never searched again.
    static QString fillTemplate(const QString &text, const QList<QPair<QString, QString>> &values);
    // An offer amount: at most two decimals, no trailing zeros.
    static QString offerAmount(double amount);

    // Hosts: application properties "shpockapiurl" (web host), "shpockplusurl" and "shpockimageurl".
    static QString baseUrl();
    static QString plusUrl();
    static QString imageUrl();
    static QString graphQlUrl() { return baseUrl() + QStringLiteral("/graphql"); }
    static QString plusGraphQlUrl() { return plusUrl() + QStringLiteral("/graphql"); }
    // The location search request, and its answer read into address entries
    // (empty list and error text when the answer has no hit list). The account
    // dialog's look-up uses them as well.
    static QByteArray locationSearchBody(const QString &search);
    static QStringList parseLocationSearch(const QByteArray &answer, QString &error);

    QString userId;
    QString itemId;
    bool plusAccount = false;
    int statusCode = 0;
    bool loggedIn = false;

private:
    struct ConversationIds
    {
        QString itemId;
        QString actId;
        QString groupId;
        bool dealChat = false;
    };

    bool loginIfNeeded();
    // A GraphQL answer as an object (the error text emptied), or false with the answer as the error text.
    bool readAnswer(const QString &answer, QJsonObject &object);
    // The same, and no GraphQL errors: "data" of the answer, or false with the errors' messages.
    bool checkAnswer(const QString &answer, QJsonObject &data);
    bool readConversation(const QString &key, ConversationIds &ids);
    bool offerAction(const QString &key, const char *templateProperty, const QString &successKey,
                     const QString &message, const QString &offer);
    QNetworkRequest jsonRequest(const QString &url) const;
    // The reply's whole text; "" after a failure, which is logged and leaves the reply's status.
    QString answerOf(const BlockingHttp::Result &result, const QString &url, bool *repaired = nullptr);
    // The text for a failure whose answer never came.
    QString networkFailure() const;
    // The prepared temporary JPEG of a picture, or "" with the reader's text in error.
    QString preparePicture(const QString &source, const QString &suffix, int readerQuality, int maxWidth,
                           int jpegQuality, bool whiteBackground, QString &error);
    // A GraphQL multipart request: "operations", "map", then the prepared files in order.
    BlockingHttp::Result postPictures(const QString &url, const QString &body, const QByteArray &map,
                                      const QStringList &files, int timeoutMs,
                                      SendOnce::Sending sending = SendOnce::Sending::Repeatable);
    QString downloadUrl(const QString &url, const QString &referer, int redirectsLeft);
    bool fetchFile(const QString &url, const QString &referer, QByteArray *body, bool *tooLarge, int redirectsLeft);

    QString m_networkError; // error text of the last failed request
    QByteArray m_refusal;   // the body of the last answer with an error status, where its reason may stand
};
