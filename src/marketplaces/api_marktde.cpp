#include "marketplaces/api_marktde.h"

#include <QJsonDocument>
#include <QJsonObject>

Api_MarktDe::Api_MarktDe(QString userEmail, QString encipheredPassword, Dbfunc *db)
    : SimpleApiClient(userEmail, encipheredPassword, db)
{
}

QString Api_MarktDe::baseUrl()
{
    return BlockingHttp::baseUrl("marktdeapiurl", QStringLiteral("https://api.markt.de"));
}

bool Api_MarktDe::ValidateAccount(QString &answer, bool &isCommercial, bool fromSetup)
{
    Q_UNUSED(fromSetup)
    lastError.clear();
    const QByteArray body =
        BlockingHttp::formBody({{QStringLiteral("email"), userName}, {QStringLiteral("password"), password}});
    const BlockingHttp::Result result =
        post(baseUrl() + QStringLiteral("/user/login"), QByteArrayLiteral("application/x-www-form-urlencoded"), body);
    const QJsonObject json = QJsonDocument::fromJson(result.body).object();
    const QString userId = json.value(QStringLiteral("userId")).toVariant().toString();
    if (!userId.isEmpty()) {
        answer = QString::fromUtf8(result.body);
        isCommercial = json.value(QStringLiteral("commercial")).toBool();
        return true;
    }
    lastError = json.value(QStringLiteral("message")).toString();
    if (lastError.isEmpty())
        lastError = tr("Die Zugangsdaten konnten nicht überprüft werden");
    return false;
}
