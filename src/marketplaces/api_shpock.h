#pragma once

#include "marketplaces/simpleapiclient.h"

#include <QStringList>

class QNetworkCookieJar;

// The Shpock client, speaking the marketplace's GraphQL interface. Private
// accounts work with the browser session kept in their cookie file; shpock+
// accounts log in with the password.
class Api_Shpock : public SimpleApiClient
{
    Q_OBJECT
public:
    // loginMode 1: password login (at once when no jar is given); 0: the browser
    // session of the account's cookie file. The client owns the jar.
    Api_Shpock(const QString &user, const QString &encipheredPassword, int loginMode, Dbfunc *db,
               QNetworkCookieJar *jar);
    ~Api_Shpock() override;

    bool ValidateAccount(QString &answer, bool &isCommercial, bool fromSetup) override;

    // Places for a postal code or address: "lat, lng|display name" per hit.
    QStringList GetZipResults(const QString &search);

    // Application property "shpockapiurl", default the marketplace's web site.
    static QString baseUrl();
    static QString graphQlUrl() { return baseUrl() + QStringLiteral("/graphql"); }
    // The request body of a place search, and its answer read back (empty list and
    // error text when nothing usable came). Used by the location look-up as well.
    static QByteArray placeSearchBody(const QString &search);
    static QStringList parsePlaceSearch(const QByteArray &answer, QString &error);

private:
    bool passwordLogin();

    int loginMode = 0;
    bool loggedIn = false;
};
