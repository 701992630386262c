#pragma once

#include "marketplaces/simpleapiclient.h"

// The MarktDe client: a form-encoded web service answering in JSON.
class Api_MarktDe : public SimpleApiClient
{
    Q_OBJECT
public:
    Api_MarktDe(QString userEmail, QString encipheredPassword, Dbfunc *db);

    // True when the answer names the user id; answer then holds the raw answer.
    bool ValidateAccount(QString &answer, bool &isCommercial, bool fromSetup) override;

    // Application property "marktdeapiurl", default the marketplace's interface.
    static QString baseUrl();
};
