#pragma once

#include "marketplaces/formserviceclient.h"

class QUrlQuery;

// The kalaydo client: the web service it shares with MarktDe, and a few pages
// of the kalaydo web site. The client secret is the setting "kalaydo/clientSecret".
class Api_Kalaydo : public FormServiceClient
{
    Q_OBJECT
public:
    Api_Kalaydo(const QString &userEmail, const QString &encipheredPassword, Dbfunc *db);

    // A web-site page: POST of the query when one is given, else GET; the
    // answer text, empty after a failure.
    QString HttpGet(const QString &url, QUrlQuery *query, const QString &referer);
    // The profile-edit page of the web site.
    QString GetTokenData();
    // Uploads a picture file to the web site; on success path holds the answer's result.
    bool SendImage(QString &path, const QString &referer);

    // The web-service host (application property "kalaydoapiurl").
    static QString baseUrl();
    // The web site (application property "kalaydourl").
    static QString webUrl();
};
