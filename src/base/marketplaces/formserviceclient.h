#pragma once

#include "common/listingpage.h"
#include "common/sendonce.h"
#include "marketplaces/listedad.h"
#include "marketplaces/simpleapiclient.h"
#include "storage/dbread.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QVariant>

class CategoryMatchItem;
class QJsonObject;
class RefusedPictures;
struct ConversationAnswer;

// The web service that MarktDe and kalaydo share: every operation is a
// form-encoded POST below "/webservice/rest/v3/json/" that starts with five
// authentication fields, and every answer is a JSON object holding "result"
// on success or "fault" with a "systemMessage" on failure. The token is the
// SHA-1 of the client secret and a time stamp from the maker's time service.
// Api_MarktDe and Api_Kalaydo differ in a few points, marked where they occur.
class FormServiceClient : public SimpleApiClient
{
    Q_OBJECT
public:
    using Fields = QList<QPair<QString, QString>>;
    using Row = QMap<QString, QVariant>;

    // ---- frame (formserviceclient.cpp) ----
    QNetworkRequest createRequest(const QUrl &url) const;
    // Unix seconds from the time service, 0 when it gave no number. A stamp
    // fetched in the last few minutes is carried forward instead of asking again.
    static int GetUnixTimeStampFromUtc();
    // SHA-1 of the text's UTF-8 bytes as 40 lower-case hexadecimal digits.
    static QString HashString(const QString &text);
    // The maker's time service host (application property "timeserviceurl").
    static QString timeServiceUrl();

    // ---- account and own ads (formserviceclient_ads.cpp) ----
    bool ValidateAccount(QString &answer, bool &isCommercial, bool fromSetup) override;
    // One page (from 1) of the active, paused and delayed adverts; a failure's text is also
    // the last error.
    ListingRead GetMyAds(int page);
    QString GetMyAdsDetail(const QString &advertId);
    // False only when the service answers that it knows no such advert.
    bool ValidateAdExists(const QString &advertId);

    // ---- status actions (formserviceclient_ads.cpp) ----
    bool PauseAd(const QString &advertId) override;
    bool ResumeAd(const QString &advertId) override;
    bool DeleteAd(const QString &advertId) override;
    // On success newEnd is now plus 60 days.
    bool ExtendAd(const QString &advertId, QString &newEnd) override;
    bool ActivateAd(const QString &advertId, SendOnce::Sending sending = SendOnce::Sending::Repeatable);

    // ---- posting (formserviceclient_posting.cpp) ----
    // Creates (or, with an advert id in the row, edits) the advert, uploads its
    // pictures and activates a new one. True: postedAdvertId holds the advert id.
    // A new advert that was created but failed later also leaves its id there,
    // so a second attempt edits it instead of posting it twice.
    bool AddOrUpdateItem(const Row &row);
    // Whether a category takes a price and a price type: exactly the 45 listed ids.
    static bool isPriceOK(const QString &categoryId);
    // Whether a category is one of the twelve hourly-rate categories.
    static bool isStundenSatzOK(const QString &categoryId);
    // Whether the ad row's category takes a price (flats and houses carry theirs as attributes).
    static bool takesPrice(const Row &row, bool kalaydo);
    // What a posting of the ad row sends of its subject (`subject`, its shortcuts filled in) and price.
    static SentAd sentAd(const Row &row, const QString &subject, bool kalaydo);

    // ---- advert pictures (formserviceclient_pictures.cpp) ----
    // Prepares the picture and uploads it as a temporary advert image; the image
    // id, or empty with the reason in lastError (not cleared beforehand).
    QString CreateTemporaryAdvertImage(const QString &path);
    bool SetAdvertImages(const QString &advertId, const QStringList &imageIds);

    // ---- categories (formserviceclient_categories.cpp) ----
    // Suggestions for an ad title; the caller owns the list and its records.
    QList<CategoryMatchItem *> GetMatchCategories(const QString &text);
    // The attribute definitions of a category, the answer unparsed.
    QString GetGenericAttributes(const QString &categoryId);

    // ---- mailbox (formserviceclient_mailbox.cpp) ----
    // The thread list exactly as received; empty with lastError after a failure.
    QString GetConversations();
    // The thread's messages exactly as received, once their pictures are in the
    // message picture folder (judged first; refusals noted in `refused`); empty when the
    // answer holds no message list.
    QString GetConversationText(const QString &threadId, ConversationAnswer *notes = nullptr);
    // action is "BLOCK" or "TRASH".
    bool ExecuteMailboxThreadAction(const QString &threadId, const QString &action);
    QString CreateTemporaryMailboxMessageImage(const QString &path);
    // longConversationId is not used by this service.
    bool ResponseToMessage(const QString &threadId, const QString &longConversationId, const QString &text,
                           const ReplyPictures &pictures) override;
    // The file name of a message picture: the MD5 of its address and the text after
    // the address's last full stop; empty when that text could leave the folder.
    static QString messagePictureName(const QString &url);
    // The picture addresses of a mailbox message (its "images"): the last format variant of each.
    static QStringList messagePictureUrls(const QJsonObject &message);

    // The advert of the last AddOrUpdateItem (see there).
    QString postedAdvertId;

protected:
    enum class Service { MarktDe, Kalaydo };

    // secretKey names the setting that holds the client secret.
    FormServiceClient(Service service, const QString &user, const QString &encipheredPassword, Dbfunc *db,
                      const QString &hostBase, const QString &secretKey);

    bool isKalaydo() const { return m_service == Service::Kalaydo; }
    QString serviceName() const;
    // False, with a German reason in lastError, when the client secret is not set up.
    bool ready();
    Fields authFields() const;
    BlockingHttp::Result formCall(const QString &method, const Fields &fields,
                                  SendOnce::Sending sending = SendOnce::Sending::Repeatable);
    // A form call whose answer goes back unread: empty, with the reason in lastError, after a failure.
    QString rawCall(const QString &method, const Fields &fields, bool *repaired = nullptr);
    // Reads a reply as the service's answer object. False on a failed request, an answer
    // that is no JSON ("Parserfehler") or a fault, each with its reason in lastError,
    // and on an answer that is no object, which leaves lastError as it was.
    bool readAnswer(const BlockingHttp::Result &reply, QJsonObject &answer);
    // Posts the picture, then the authentication and extra fields, as multipart parts,
    // and hands back the answer's "result"; false as readAnswer.
    bool pictureUpload(const QString &method, const QString &filePath, const QByteArray &contentType,
                       const Fields &extraFields, QJsonObject &result);
    // The whole answer as text; a NUL or a sequence that is no UTF-8 replaced, which `repaired` tells.
    static QString answerText(const BlockingHttp::Result &result, bool *repaired = nullptr);
    bool changeAdvert(const QString &advertId, const QString &action);
    // A "fault" member that is not null; its "systemMessage" is the reason.
    static bool hasFault(const QJsonObject &answer);
    static QString faultText(const QJsonObject &answer);
    // How a commercial account shows in the account check's answer (one blank
    // after the colon), which the postings read again from the stored token.
    static bool showsCommercial(const QString &validationAnswer);

    QString userEmail;    // lower case, without line breaks, trimmed
    QString timeStamp;    // decimal Unix seconds, "0" when unknown
    QString authHash;     // SHA-1 of the client secret and timeStamp
    QString serviceUrl;   // ends in "/webservice/rest/v3/json/"
    const QString clientName = QStringLiteral("adverdo");

private:
    DbRead<Fields> advertFields(const Row &row, const QString &advertId);
    bool uploadAdvertPictures(const Row &row, QStringList &imageIds);

    Service m_service;
    QString m_secret;
    QString m_secretKey;
};
