#pragma once

#include "common/picturestore.h"
#include "common/sendonce.h"
#include "marketplaces/listedad.h"
#include "marketplaces/quokazipcodeinfo.h"
#include "marketplaces/simpleapiclient.h"
#include "storage/dbread.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QPair>
#include <QStringList>
#include <QVariant>

class CategoryMatchItem;
class ConversationItem;
class QJsonDocument;
class QJsonObject;
class RefusedPictures;
struct ConversationAnswer;

// The Quoka client: the marketplace's app interface (GET requests with query
// values, JSON answers) and its web host's postal-code look-up. The session
// is the answer of the sign-in, which the account keeps as its token. The ids
// under which the interface knows this program are settings without default
// ("quoka/apiUserId", "quoka/categoryUserId", "quoka/mailValidation").
class Api_Quoka : public SimpleApiClient
{
    Q_OBJECT
public:
    using Query = QList<QPair<QString, QString>>;
    using Row = QMap<QString, QVariant>;

    // storedLoginAnswer is the account's saved token and may be empty.
    Api_Quoka(const QString &user, const QString &encipheredPassword, const QString &storedLoginAnswer, Dbfunc *db);

    // ---- session and account (api_quoka.cpp) ----
    // What a refusal's ServiceInfo says to the seller: Quoka's text for the user, else its own
    // message; empty when it gives neither.
    static QString refusalMessage(const QJsonObject &info);
    // That text with the answer's code, read whether Quoka sends it as a number or as text:
    // "Bitte gib einen Preis an. (17)"; a refusal without any text says so in German.
    static QString refusalText(const QJsonObject &info);
    // Reads the stored session answer into cusno, securitykey and elmid; a broken
    // or missing session leaves its reason in lastError.
    void SetSecurity();
    // Signs in; the answer becomes the session, empty after a failed request.
    QString GetTokenData();
    // True when the sign-in's result state is "OK"; answer then holds the session answer.
    bool ValidateAccount(QString &answer, bool &isCommercial, bool fromSetup) override;
    // A page of the web host, following its redirects a bounded number of times.
    QString downloadUrl(const QString &url, const QString &referer);
    // A picture the address delivers, into body, bounded as pictures are: Failed when the download
    // failed, TooLarge when the answer passed a picture's limit.
    PictureStore::Fetched fetchFromApi(const QString &url, QByteArray *body);
    static QString getFieldValue(const QString &html, const QString &name);
    static QStringList getFailMessages(const QString &html);

    // ---- own ads and status actions (api_quoka_ads.cpp) ----
    // Every ad of the account as its listing names it. knownAdNumbers is not consulted.
    QList<ListedAd> GetMyAds(const QStringList &knownAdNumbers);
    // Whether the last GetMyAds read ended anywhere but where the listing says it ends (a page
    // that failed, an empty page while more is stated, a repeat, the bound); listCutText then
    // names the listing and the pages read. A read that never began (no session, a failed
    // sign-in) is incomplete as well, with no such text.
    bool listCutShort = false;
    QString listCutText;
    // False only when the marketplace says it cannot show the ad.
    bool ValidateAdExists(const QString &adNumber);
    // adKey is the ad number, "|||" and the stored second key (ad password, "-", ...).
    bool doActionRequest(const QString &action, const QString &adKey);
    bool PauseAd(const QString &adKey) override;
    bool ResumeAd(const QString &adKey) override;
    bool DeleteAd(const QString &adKey) override;
    // newEnd is now plus 45 days, written before the request.
    bool ExtendAd(const QString &adKey, QString &newEnd) override;

    // ---- posting and pictures (api_quoka_posting.cpp) ----
    // Inserts or updates the ad; true: postedAdNumber and postedAdPassword hold what Quoka returned.
    bool AddOrUpdateItem(const Row &row);
    // What a posting of the ad row sends of its headline and price.
    static SentAd sentAd(const Row &row);
    // Prepares and uploads one picture; true: path holds its checksum, mediaId its media id.
    bool SendImage(QString &path, QString &mediaId);
    // A phone number as Quoka takes it: no dashes, slashes or brackets, "+49" as "0".
    static QString normalisedPhone(QString phone);
    // The picture Quoka shows best: upright or square ones get white margins to
    // twice their width, very wide ones (more than three times) to half their width in height.
    static QImage widenedPicture(const QImage &picture, bool &widened);
    // The bytes widenedPicture() makes for a picture of that size.
    static qint64 widenedBytes(const QSize &size);

    // ---- look-ups (api_quoka_lookups.cpp) ----
    QList<CategoryMatchItem *> GetMatchCategories(const QString &text);
    QList<QuokaZipCodeInfo> getZipZones(const QString &postalCode);
    bool GetAxData(const QString &postalCode, QString &cityId, QString &cityName, QString &zipCodeId,
                   QString &suburbName, QString &flag, QString &suburbId, QString &displayText);

    // ---- inbox (api_quoka_inbox.cpp) ----
    // The first page (30) of conversations; the caller owns the records. A failure leaves its
    // reason in lastError, and sessionRefused where the session is of no further use: the stored
    // answer holds none, or Quoka answered but turned it away. An outage keeps it.
    QList<ConversationItem *> GetMyConversations();
    // The conversation's messages in the stored conversation form; their picture attachments judged
    // and stored (a message names only those stored), what else came noted in `notes`.
    QString GetMyConversationsText(const QString &conversationId, ConversationAnswer *notes = nullptr);
    QString getBigImageUrlFromAttachment(const QString &messageId, const QString &attachmentName);
    // The first text is not used; conversationKey is the Quoka conversation id.
    bool ResponseToMessage(const QString &conversationId, const QString &conversationKey, const QString &message,
                           const ReplyPictures &pictures) override;
    // Uploads a reply picture; true: path holds the picture's path on the marketplace.
    bool SendMessageAttachment(QString &path);
    bool DeleteConversation(const QString &conversationId);
    // The stored name of an attachment's picture; empty when the name could lead out of the folder.
    static QString attachmentFileName(const QString &url, const QString &name);

    // ---- question (api_quoka_question.cpp) ----
    // Mails a question about someone else's ad to its seller; adId may carry "S_".
    bool SendQuestion(const QString &adId, const QString &senderName, const QString &question);

    // Application property "quokaapiurl": the app interface's host.
    static QString baseUrl();
    // Application property "quokaweburl": the web host of the postal-code look-up.
    static QString webUrl();
    // The id under which the app interface knows this program (setting "quoka/apiUserId").
    static QString apiUserId();
    // The id of the category suggestions (setting "quoka/categoryUserId").
    static QString categoryUserId();
    // The secret that the mail interface expects in front of an ad number (setting "quoka/mailValidation").
    static QString mailValidationText();

    int statusCode = 0;
    bool sessionRefused = false;
    QString postedAdNumber;
    QString postedAdPassword;
    const QString userAgent = QStringLiteral("Quoka Kleinanzeigen/7.5.1");
    QString sessionAnswer;
    QString cusno;
    QString securitykey;
    QString elmid;

private:
    // Values are percent-encoded whole; keys go as they are.
    static QByteArray encodedQuery(const Query &query);
    QNetworkRequest appRequest(const QString &operation, const Query &query,
                               const QByteArray &accept = QByteArrayLiteral("*/*")) const;
    // A GET that sends a message goes out once (SendOnce).
    BlockingHttp::Result appGet(const QString &operation, const Query &query,
                                const QByteArray &accept = QByteArrayLiteral("*/*"),
                                SendOnce::Sending sending = SendOnce::Sending::Repeatable);
    // False, with a German reason in lastError, when the setting is not set up.
    bool hasSetting(const QString &value, const QString &key);
    // Reads ServiceResult.ServiceInfo.ResultState: false with "Die Rückgabe konnte nicht
    // gelesen werden" (or, withCode, the answer's refusalText) when it is not "OK",
    // and with parseFailure (its %1 the parser's reason) when the answer is no JSON object.
    bool resultStateOk(const BlockingHttp::Result &reply, const QString &parseFailure, bool withCode = true);
    // The answer of a request: false with the transport error, or parseFailure when it is no JSON.
    // A byte sequence that is no UTF-8 is replaced, not taken for a broken answer; `repaired` tells.
    bool readJson(const BlockingHttp::Result &reply, const QString &parseFailure, QJsonDocument &document,
                  bool *repaired = nullptr);
    QString downloadUrl(const QString &url, const QString &referer, int redirectsLeft);
    bool readZipZones(const QString &postalCode, QJsonObject &answer);
    // Unread when the shortcuts could not be read.
    DbRead<QString> postingText(const Row &row) const;

    QString m_transportError; // of the last sign-in that got no answer
};
