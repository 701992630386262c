#include "marketplaces/api_willhaben.h"

#include "common/persistentcookiejar.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

namespace {
const QString kAdminLogin = QStringLiteral("/iad/partner/login");
const QString kAdminPage = QStringLiteral("/iad/partner/admin/company");
const QString kUserData = QStringLiteral("/webapi/iad/user/current");
} // namespace

Api_Willhaben::Api_Willhaben(const QString &user, const QString &encipheredPassword, const QString &partnerId,
                             QString token, Dbfunc *db)
    : SimpleApiClient(user, encipheredPassword, db)
    , m_partnerId(partnerId.trimmed())
    , m_token(std::move(token))
    , m_encipheredPassword(encipheredPassword)
{
    manager->setCookieJar(new PersistentCookieJar(
        nullptr, PersistentCookieJar::sessionFileName(QStringLiteral("willhaben_nx_"), userName)));
}

QString Api_Willhaben::baseUrl()
{
    return BlockingHttp::baseUrl("willhabenurl", QStringLiteral("https://www.willhaben.at"));
}

bool Api_Willhaben::ValidateAccount(QString &answer, bool &isCommercial, bool fromSetup)
{
    Q_UNUSED(fromSetup)
    lastError.clear();
    isCommercial = !m_partnerId.isEmpty();
    if (isCommercial) {
        const QByteArray body = BlockingHttp::formBody({{QStringLiteral("partnerId"), m_partnerId},
                                                        {QStringLiteral("username"), userName},
                                                        {QStringLiteral("password"), password}});
        const BlockingHttp::Result result =
            post(baseUrl() + kAdminLogin, QByteArrayLiteral("application/x-www-form-urlencoded"), body);
        answer = QString::fromUtf8(result.body);
        if (answer.contains(QLatin1String("Firmenadresse")))
            return true;
        lastError = result.ok() ? tr("Die Anmeldung bei willhaben ist fehlgeschlagen") : result.errorText;
        return false;
    }

    const BlockingHttp::Result result = get(baseUrl() + kUserData);
    answer = QString::fromUtf8(result.body);
    const QString userId = QJsonDocument::fromJson(result.body).object().value(QStringLiteral("id")).toVariant().toString();
    if (userId.isEmpty()) {
        lastError = result.ok() ? tr("Die Anmeldung bei willhaben ist fehlgeschlagen") : result.errorText;
        return false;
    }
    m_token = userId;
    if (database)
        database->executeSQL(QStringLiteral("UPDATE accounts SET token=? WHERE platform=? AND username=?"),
                             {userId, PlatformId::willhaben(), userName});
    return true;
}

QString Api_Willhaben::GetUserData()
{
    lastError.clear();
    const BlockingHttp::Result result = get(baseUrl() + (m_partnerId.isEmpty() ? kUserData : kAdminPage));
    if (!result.ok())
        lastError = result.errorText;
    return QString::fromUtf8(result.body);
}
