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

    // Reads the stored session answer into cusno, securitykey and elmid; a broken
    // or missing session leaves its reason in lastError.
    void SetSecurity();
    // Mails a question about someone else's ad to its seller; adId may carry "S_".
    bool SendQuestion(const QString &adId, const QString &senderName, const QString &question);

    // Application property "quokaapiurl", default the marketplace's web site.
    static QString baseUrl();
    // The id under which the app interface knows this program (setting "quoka/apiUserId").
    static QString apiUserId();
    // The secret that the mail interface expects in front of an ad number (setting "quoka/mailValidation").
    static QString mailValidationText();

    int statusCode = 0;
    const QString userAgent = QStringLiteral("Quoka Kleinanzeigen/7.5.1");
    QString sessionAnswer;
    QString cusno;
    QString securitykey;
    QString elmid;
};
