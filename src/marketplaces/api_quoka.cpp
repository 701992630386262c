#include "marketplaces/api_quoka.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

Api_Quoka::Api_Quoka(const QString &user, const QString &encipheredPassword, const QString &storedLoginAnswer,
                     Dbfunc *db)
    : SimpleApiClient(user, encipheredPassword, db)
    , sessionAnswer(storedLoginAnswer)
{
    userName = QString(user).remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).trimmed();
}

QString Api_Quoka::baseUrl()
{
    return BlockingHttp::baseUrl("quokaapiurl", QStringLiteral("https://www.quoka.de"));
}

namespace {
QString setting(const QString &key, const QString &defaultValue)
{
    const QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    const QString value = settings.value(key).toString().trimmed();
    return value.isEmpty() ? defaultValue : value;
}
} // namespace

QString Api_Quoka::apiUserId()
{
    return setting(QStringLiteral("quoka/apiUserId"), QStringLiteral("adv7q2k9m4x"));
}

QString Api_Quoka::mailValidationText()
{
    return setting(QStringLiteral("quoka/mailValidation"), QStringLiteral("Qk7mX2pR9vLw4TzN8bHc3JfY6sDa"));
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
        sessionAnswer = text;
        return true;
    }
    lastError = QJsonDocument::fromJson(result.body).object().value(QStringLiteral("ResultMessageUser")).toString();
    if (lastError.isEmpty())
        lastError = result.ok() ? tr("Die Zugangsdaten konnten nicht überprüft werden") : result.errorText;
    qWarning() << "Quoka login refused:" << lastError;
    return false;
}

void Api_Quoka::SetSecurity()
{
    lastError.clear();
    if (sessionAnswer.isEmpty()) {
        lastError = tr("Keine Informationen zum Token vorhanden");
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(sessionAnswer.toUtf8());
    if (!document.isObject()) {
        lastError = tr("Die Antwort auf SetSecurity scheint fehlerhaft zu sein");
        return;
    }
    const QJsonObject result = document.object().value(QStringLiteral("ServiceResult")).toObject();
    if (result.contains(QStringLiteral("AuthenticateResult"))) {
        const QJsonObject authenticate = result.value(QStringLiteral("AuthenticateResult")).toObject();
        cusno = authenticate.value(QStringLiteral("cusno")).toVariant().toString();
        elmid = QString::number(authenticate.value(QStringLiteral("elmid")).toVariant().toLongLong());
        securitykey = authenticate.value(QStringLiteral("securitykey")).toVariant().toString();
        return;
    }
    lastError = sessionAnswer.contains(QLatin1String("Service in maintenance")) ? QStringLiteral("Service in maintenance")
                                                                                 : QStringLiteral("AuthenticateResult not found");
}
