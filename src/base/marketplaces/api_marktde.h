#pragma once

#include "marketplaces/formserviceclient.h"

// The MarktDe client. The partner secret is the setting "marktde/partnerSecret";
// without it every operation fails with a reason for the user.
class Api_MarktDe : public FormServiceClient
{
    Q_OBJECT
public:
    // encipheredPassword is the account row's scrambled password; db may be null
    // for the operations that need no folder.
    Api_MarktDe(QString userEmail, QString encipheredPassword, Dbfunc *db);

    // The web-service host (application property "marktdeapiurl").
    static QString baseUrl();
};
