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

    // Application property "willhabenurl", default the marketplace's web site.
    static QString baseUrl();

private:
    QString m_partnerId;
    QString m_token;
};
