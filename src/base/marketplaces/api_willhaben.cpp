#include "marketplaces/api_willhaben.h"

#include "common/persistentcookiejar.h"
#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

Api_Willhaben::Api_Willhaben(const QString &user, const QString &encipheredPassword, const QString &organisation,
                             QString token, Dbfunc *db)
    : SimpleApiClient(user, encipheredPassword, db)
    , m_organisation(organisation.trimmed())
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

QString Api_Willhaben::messagingUrl()
{
    return BlockingHttp::baseUrl("willhabenmessagingurl", QStringLiteral("https://messaging.willhaben.at"));
}

bool Api_Willhaben::ExtendAd(const QString &, QString &)
{
    return true;
}

bool Api_Willhaben::ValidateAccount(QString &answer, bool &isCommercial, bool fromSetup)
{
    Q_UNUSED(fromSetup)
    answer.clear();
    const bool ok = doLogin(answer, isCommercial, false);
    isCommercial = !m_organisation.isEmpty();
    return ok;
}

bool Api_Willhaben::doLogin(QString &answer, bool &commercial, bool unused)
{
    Q_UNUSED(unused)
    const QString root = baseUrl();
    if (!m_organisation.isEmpty()) {
        httpget(root + QStringLiteral("/iad/admin?islogout=true"), QString()); // ends an old session
        commercial = true;
        const QByteArray form = BlockingHttp::formBody({{QStringLiteral("org_name"), m_organisation},
                                                        {QStringLiteral("username"), userName},
                                                        {QStringLiteral("password"), password},
                                                        {QStringLiteral("userAction"), QStringLiteral("logon")},
                                                        {QStringLiteral("myfinnboxlogon"), QStringLiteral("Einloggen")},
                                                        {QStringLiteral("forcedlogon"), QStringLiteral("yes")},
                                                        {QStringLiteral("core_jsverify"), QStringLiteral("yes")},
                                                        {QStringLiteral("core_jstoken"), QStringLiteral("yes")}});
        answer = httpget(root + QStringLiteral("/iad/admin"), QString::fromLatin1(form));
        if (answer.contains(QLatin1String("Firmenadresse")))
            return true;
        lastError = tr("Unbekannter Fehler");
        return false;
    }

    if (getUUId(answer).isEmpty()) {
        // A reply that came but named no user: the session is gone.
        if (statusCode != 404)
            lastError = tr("Die Anmeldung bei willhaben ist fehlgeschlagen");
        return false;
    }
    // Unstored, the next client logs in anew; this one goes on with the token it got.
    if (database
        && !database->executeSQL(QStringLiteral("UPDATE accounts SET token=? WHERE username=? AND password=?"),
                                 {uuid, userName, m_encipheredPassword}))
        qWarning() << "willhaben: the login token could not be stored:" << database->lastError;
    m_token = uuid;
    loggedIn = true;
    return true;
}

bool Api_Willhaben::loginIfNeeded(bool flag)
{
    if (loggedIn)
        return true;
    QString answer;
    bool commercial = false;
    return doLogin(answer, commercial, flag);
}

QString Api_Willhaben::GetUserData()
{
    const QString root = baseUrl();
    if (!m_organisation.isEmpty())
        return downloadUrl(root + QStringLiteral("/iad/admin"), QString(), true);
    return downloadUrl(root + QStringLiteral("/webapi/iad/user/me"), root, true);
}
