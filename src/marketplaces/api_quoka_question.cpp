#include "marketplaces/api_quoka.h"

#include "common/statics.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QUrl>

bool Api_Quoka::SendQuestion(const QString &adId, const QString &senderName, const QString &question)
{
    // A broken session is no reason to stop: the mail interface answers for itself.
    SetSecurity();
    const QString adNumber = QString(adId).remove(QStringLiteral("S_"));
    const QString validate = Statics::HashString(mailValidationText() + adNumber);
    const QList<QPair<QString, QString>> items = {
        {QStringLiteral("adnumber"), adNumber},
        {QStringLiteral("application"), QStringLiteral("quoka")},
        {QStringLiteral("securitykey"), securitykey},
        {QStringLiteral("userid"), apiUserId()},
        {QStringLiteral("deviceid"), cusno},
        {QStringLiteral("mailtype"), QStringLiteral("answerad")},
        {QStringLiteral("mailfrom"), userName},
        {QStringLiteral("output"), QStringLiteral("json")},
        {QStringLiteral("inquiryname"), senderName},
        {QStringLiteral("message"), question},
        {QStringLiteral("validate"), validate},
    };
    // Every value is escaped whole, "+" included, so a plus never turns into a blank.
    const QByteArray query = BlockingHttp::formBody(items);
    QNetworkRequest request(QUrl::fromEncoded(baseUrl().toUtf8() + "/SendMail?" + query, QUrl::TolerantMode));
    request.setRawHeader("User-Agent", userAgent.toUtf8());
    request.setRawHeader("Accept", "*/*");
    request.setRawHeader("Accept-Language", "de-de");
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
    const BlockingHttp::Result result = BlockingHttp::send(*manager, request, nullptr, 30000);
    if (!result.ok())
        lastError = result.errorText;
    if (result.status != 0)
        statusCode = result.status;

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(result.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        const QString reason = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                             : tr("Die Rückgabe ist kein Objekt");
        lastError = tr("Die Nachricht konnte nicht gesendet werden: %1").arg(reason);
        return false;
    }
    const QJsonObject info = document.object()
                                 .value(QStringLiteral("ServiceResult"))
                                 .toObject()
                                 .value(QStringLiteral("ServiceInfo"))
                                 .toObject();
    if (info.value(QStringLiteral("ResultState")).toString() == QLatin1String("OK"))
        return true;
    qWarning() << "Quoka SendMail not accepted:" << result.body;
    lastError = tr("Die Rückgabe konnte nicht gelesen werden");
    if (info.contains(QStringLiteral("ResultCode")) && info.contains(QStringLiteral("ResultMessage"))) {
        const QJsonValue code = info.value(QStringLiteral("ResultCode"));
        const double number = code.toDouble();
        const qint64 whole = code.isDouble() && number == qint64(number) ? qint64(number) : 0;
        lastError = QString::number(whole) + info.value(QStringLiteral("ResultMessage")).toString();
    }
    return false;
}
