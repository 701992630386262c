#pragma once

#include "marketplaces/simpleapiclient.h"

// The willhaben client: web forms for marketplace shops (business accounts with
// a partner id) and the JSON web interface for private accounts, which work
// with the browser session kept in their cookie file.
class Api_Willhaben : public SimpleApiClient
{
    Q_OBJECT
public:
    // A non-empty partnerId marks a business account; token is the stored user id.
    Api_Willhaben(const QString &user, const QString &encipheredPassword, const QString &partnerId, QString token,
                  Dbfunc *db);

    // Business: the administration log-in, accepted when the page shows "Firmenadresse".
    // Private: reads the user id of the session, which becomes the account's token.
    bool ValidateAccount(QString &answer, bool &isCommercial, bool fromSetup) override;
    // Business: the administration page (HTML); private: the user interface's JSON.
    QString GetUserData();

    QString token() const { return m_token; }

    // Signs in by the account's road. Private accounts read their uuid from the
    // session (stored as the account's token) and count as logged in from then on.
    bool doLogin(QString &answer, bool &commercial, bool unused);
    // The uuid of the session's user; answer receives the whole reply.
    QString getUUId(QString &answer);
    // A page, following its redirects on the web host; decoded as Latin-1 or UTF-8.
    QString downloadUrl(const QString &url, const QString &referer, bool latin1);
    // The JSON web interface: DELETE when isDelete, POST of a non-empty body, GET otherwise.
    QString downloadJson(const QString &url, const QString &referer, const QString &body, bool isDelete);
    // Sends a question through the contact form of the ad page at adAddress.
    bool SendQuestion(const QString &text, const QString &adAddress);
    // The contact form's body: every hidden field of the page in page order, then the text.
    static QByteArray questionFormBody(const QString &page, const QString &text);

    // Application property "willhabenurl", default the marketplace's web site.
    static QString baseUrl();
    // The identity in the X-WH-Client header (setting "willhaben/clientIdentity").
    static QString clientIdentity();

    bool loggedIn = false;
    QString uuid;
    int statusCode = 0;

private:
    QString downloadUrl(const QString &url, const QString &referer, bool latin1, int redirectsLeft);
    QByteArray csrfToken(const QUrl &url) const;

    QString m_partnerId;
    QString m_token;
    QString m_encipheredPassword;
};
