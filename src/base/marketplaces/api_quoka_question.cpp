#include "marketplaces/api_quoka.h"

#include "common/statics.h"

bool Api_Quoka::SendQuestion(const QString &adId, const QString &senderName, const QString &question)
{
    // A broken session is no reason to stop: the mail interface answers for itself.
    SetSecurity();
    if (!hasSetting(apiUserId(), QStringLiteral("quoka/apiUserId"))
        || !hasSetting(mailValidationText(), QStringLiteral("quoka/mailValidation")))
        return false;
    const QString adNumber = QString(adId).remove(QStringLiteral("S_"));
    const QString validate = Statics::HashString(mailValidationText() + adNumber);
    // Every value is escaped whole, "+" included, so a plus never turns into a blank.
    const BlockingHttp::Result result = appGet(QStringLiteral("SendMail"),
                                               {{QStringLiteral("adnumber"), adNumber},
                                                {QStringLiteral("application"), QStringLiteral("quoka")},
                                                {QStringLiteral("securitykey"), securitykey},
                                                {QStringLiteral("userid"), apiUserId()},
                                                {QStringLiteral("deviceid"), cusno},
                                                {QStringLiteral("mailtype"), QStringLiteral("answerad")},
                                                {QStringLiteral("mailfrom"), userName},
                                                {QStringLiteral("output"), QStringLiteral("json")},
                                                {QStringLiteral("inquiryname"), senderName},
                                                {QStringLiteral("message"), question},
                                                {QStringLiteral("validate"), validate}},
                                               QByteArrayLiteral("*/*"), SendOnce::Sending::Once);
    if (!result.ok())
        lastError = result.errorText;
    if (result.status != 0)
        statusCode = result.status;
    return resultStateOk(result, tr("Die Nachricht konnte nicht gesendet werden: %1"));
}
