#pragma once

#include "marketplaces/simpleapiclient.h"

// The Quoka client: the customer-centre interface of the marketplace.
class Api_Quoka : public SimpleApiClient
{
    Q_OBJECT
public:
    // storedLoginAnswer is the account's saved token and may be empty.
    Api_Quoka(const QString &user, const QString &encipheredPassword, const QString &storedLoginAnswer, Dbfunc *db);

    // True when the answer holds "OK" in double quotes; answer then holds the raw answer.
    bool ValidateAccount(QString &answer, bool &isCommercial, bool fromSetup) override;

    // Application property "quokaapiurl", default the marketplace's web site.
    static QString baseUrl();

private:
    QString loginAnswer;
};
