#include "marketplaces/api_quoka.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

Api_Quoka::Api_Quoka(const QString &user, const QString &encipheredPassword, const QString &storedLoginAnswer,
                     Dbfunc *db)
    : SimpleApiClient(user, encipheredPassword, db)
    , loginAnswer(storedLoginAnswer)
{
}

QString Api_Quoka::baseUrl()
{
    return BlockingHttp::baseUrl("quokaapiurl", QStringLiteral("https://www.quoka.de"));
}

bool Api_Quoka::ValidateAccount(QString &answer, bool &isCommercial, bool fromSetup)
{
    Q_UNUSED(isCommercial)
    Q_UNUSED(fromSetup)
    lastError.clear();
    const QByteArray body =
        BlockingHttp::formBody({{QStringLiteral("username"), userName}, {QStringLiteral("password"), password}});
    const BlockingHttp::Result result = post(baseUrl() + QStringLiteral("/api/customercenter/authenticate"),
                                             QByteArrayLiteral("application/x-www-form-urlencoded"), body);
    const QString text = QString::fromUtf8(result.body);
    if (text.contains(QLatin1String("\"OK\""))) {
        answer = text;
        loginAnswer = text;
        return true;
    }
    lastError = QJsonDocument::fromJson(result.body).object().value(QStringLiteral("ResultMessageUser")).toString();
    if (lastError.isEmpty())
        lastError = result.ok() ? tr("Die Zugangsdaten konnten nicht überprüft werden") : result.errorText;
    qWarning() << "Quoka login refused:" << lastError;
    return false;
}
