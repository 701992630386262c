#pragma once

#include "common/picturestore.h"
#include "common/sendonce.h"
#include "marketplaces/listedad.h"
#include "marketplaces/simpleapiclient.h"
#include "storage/dbread.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QDateTime>
#include <QVariant>

class CategoryMatchItem;

// The willhaben client, speaking to the marketplace as a browser would: web
// forms and the JSON web interface behind its pages, with the account's
// session in its cookie file. Business accounts (an organisation name) sign in
// through the administration form; private accounts work with the browser
// session and read their user uuid from it.
class Api_Willhaben : public SimpleApiClient
{
    Q_OBJECT
public:
    using FormFields = QList<QPair<QString, QString>>;

    // A non-empty organisation marks a business account; token is the stored uuid (not read).
    Api_Willhaben(const QString &user, const QString &encipheredPassword, const QString &organisation, QString token,
                  Dbfunc *db);

    bool PauseAd(const QString &adId) override;
    bool ResumeAd(const QString &adId) override;
    bool DeleteAd(const QString &adId) override;
    bool ExtendAd(const QString &adId, QString &newEnd) override;
    // A text reply in a conversation; pictures are refused.
    bool ResponseToMessage(const QString &clientMessageId, const QString &conversationId, const QString &text,
                           const ReplyPictures &pictures) override;
    // Signs in by the account's road; business accounts report as commercial.
    bool ValidateAccount(QString &answer, bool &isCommercial, bool fromSetup) override;

    // Business: the administration page (HTML); private: the user record (JSON).
    QString GetUserData();
    QString token() const { return m_token; }

    bool doLogin(QString &answer, bool &commercial, bool unused);
    // The uuid of the session's user; answer receives the whole reply.
    QString getUUId(QString &answer);
    // A page or form post (POST when form is not empty), following a redirect into the administration area.
    QString httpget(const QString &url, const QString &form);
    // A page, following its redirects on the web host; decoded as Latin-1 or UTF-8.
    QString downloadUrl(const QString &url, const QString &referer, bool latin1);
    // The JSON web interface: DELETE when isDelete, POST of a non-empty body, GET otherwise.
    // `repaired` tells whether the answer held bytes that are no UTF-8 (each replaced).
    // A request that sends a message goes out once (SendOnce).
    QString downloadJson(const QString &url, const QString &referer, const QString &body, bool isDelete,
                         bool *repaired = nullptr, SendOnce::Sending sending = SendOnce::Sending::Repeatable);
    // A message attachment's bytes, bounded as pictures are: Failed when the download failed,
    // TooLarge when the answer passed a picture's limit.
    PictureStore::Fetched fetchFile(const QString &url, QByteArray *body);
    // Upload credentials of the messaging service; returns the upload address.
    QString GetCredentForUpload(QString &xmcH, QString &accessKeyId, QString &jwt, const QString &referer);

    QList<CategoryMatchItem *> GetMatchCategories(const QString &title);
    QString GetAdShort(const QString &adId);

    // The messaging interface; readers answer the marketplace's JSON unchanged.
    QString GetConversations();
    QString GetConversationText(const QString &conversationId, bool *repaired = nullptr);
    QString GetAttachment(const QString &objectPath, const QString &conversationId);
    bool DeleteConversation(const QString &conversationId);

    // Publishes a new ad through the ad-input form, or updates the one named by
    // "ip_itemid"; postedAdId then holds its id.
    bool AddOrUpdateItem(const QMap<QString, QVariant> &row);
    bool UpdateItem(const QMap<QString, QVariant> &row);
    // Pictures of the ad picture folder onto an ad, one request each; stops at the first failure.
    bool UploadImages(const QString &adId, const QStringList &pictures);
    bool UploadAttachment(const QString &uploadUrl, const QString &xmcH, const QString &accessKeyId,
                          const QString &jwt, const QString &picture, const QString &referer);
    // The account's ads as its listing names them; ads not in knownIds are read in full. A
    // non-empty error text marks a failed read.
    QList<ListedAd> GetMyAds(const QList<QString> &knownIds);
    // Whether the last GetMyAds read ended anywhere but where the listing says it ends (a page
    // that failed, an empty page while more is stated, a repeat, the bound); listCutText then
    // names the listing and the pages read. A read that never began (no session, a failed
    // sign-in) is incomplete as well, with no such text.
    bool listCutShort = false;
    QString listCutText;

    // Sends a question through the contact form of the ad page at adAddress.
    bool SendQuestion(const QString &text, const QString &adAddress);
    // The contact form's body: every hidden field of the page in page order, then the text.
    static QByteArray questionFormBody(const QString &page, const QString &text);
    // A form body as the marketplace's ISO 8859-1 forms take it: delimiters
    // percent-encoded, Latin-1 letters as single bytes, everything beyond
    // Latin-1 as a numeric character reference.
    static QByteArray latin1FormBody(const FormFields &fields);
    // The base-data fields of the ad-input and edit forms, in their order.
    // Unread when the shortcuts could not be read.
    DbRead<FormFields> baseDataFields(const QMap<QString, QVariant> &row, bool publishing);
    // What a posting of the ad row sends of its heading and price.
    static SentAd sentAd(const QMap<QString, QVariant> &row);
    // A time of the marketplace ("2024-05-01T10:00:00+02:00", fractions allowed) in local time.
    static QDateTime parseTime(const QString &text);

    // Application properties "willhabenurl" (web host) and "willhabenmessagingurl" (messaging proxy).
    static QString baseUrl();
    static QString messagingUrl();
    // The identity in the X-WH-Client header (setting "willhaben/clientIdentity").
    static QString clientIdentity();
    // Step dumps of the publishing go to the log folder only with the setting "willhaben/diagnosticDumps".
    static bool diagnosticDumps();

    QString postedAdId;
    QString uuid;
    int statusCode = 0;
    bool loggedIn = false;
    // The last request was refused for want of a login (HTTP 401).
    bool authenticationRequired = false;

private:
    // The request of downloadJson, its answer as it came: a failure's cause stays with it.
    BlockingHttp::Result sendJson(const QString &url, const QString &referer, const QString &body, bool isDelete,
                                  SendOnce::Sending sending);
    QString downloadUrl(const QString &url, const QString &referer, bool latin1, int redirectsLeft);
    QString httpget(const QString &url, const QString &form, int redirectsLeft);
    QByteArray csrfToken(const QUrl &url) const;
    bool onWebHost(const QString &url) const;
    // A Location as an address: a path goes below the web root.
    QString onWebRoot(const QString &location) const;
    QString foreignHost(const QString &url) const;
    bool loginIfNeeded(bool flag);
    bool adAction(const QByteArray &verb, const QString &path, const QByteArray &body, const QString &adId,
                  const QString &failure);
    // A form post of the ad-input or edit flow; redirects are read, not followed.
    // The step that publishes a new ad goes out once (SendOnce); it is a later step otherwise.
    enum FormKind { BaseData, EditForm, LaterStep, PublishStep };
    BlockingHttp::Result postForm(const QString &url, const QByteArray &body, FormKind kind);
    // A request of the marketplace's web forms, as its pages send them.
    QNetworkRequest formRequest(const QString &url, const QString &referer, const QByteArray &accept,
                                const QByteArray &contentType) const;
    // Posts an upload; false with the failure text (and statusCode 404) when it did not arrive.
    bool postUpload(QNetworkRequest request, const class MultipartBody &multipart, const QString &failure,
                    QByteArray &answer);
    // The headers every JSON web interface request carries: agent, Referer, client identity.
    QNetworkRequest webApiRequest(const QString &url, const QString &referer) const;
    QString lookUpLocationId(const QString &country, const QString &postalCode);
    void dump(const QString &name, const QString &text) const;
    void readFullAd(ListedAd &ad, const QString &referer, const QByteArray &csrf);

    QString m_organisation;
    QString m_token;
    QString m_encipheredPassword;
};
