#include "marketplaces/api_willhaben.h"

#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QSettings>

namespace {
// A redirect chain longer than this is a loop of the web host, not a page.
constexpr int kMaxRedirects = 10;

QByteArray browserAgent()
{
    return qApp ? qApp->property("browseragent").toString().toUtf8() : QByteArray();
}
} // namespace

QString Api_Willhaben::clientIdentity()
{
    const QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    const QString value = settings.value(QStringLiteral("willhaben/clientIdentity")).toString().trimmed();
    return value.isEmpty() ? QStringLiteral("iad-web@willhaben.at") : value;
}

QByteArray Api_Willhaben::csrfToken(const QUrl &url) const
{
    const QList<QNetworkCookie> cookies = manager->cookieJar()->cookiesForUrl(url);
    for (const QNetworkCookie &cookie : cookies) {
        if (cookie.name() == "x-bbx-csrf-token")
            return cookie.value();
    }
    return QByteArray();
}

bool Api_Willhaben::doLogin(QString &answer, bool &commercial, bool unused)
{
    Q_UNUSED(unused)
    if (!m_partnerId.isEmpty())
        return ValidateAccount(answer, commercial, false);
    if (getUUId(answer).isEmpty())
        return false;
    if (database)
        database->executeSQL(QStringLiteral("UPDATE accounts SET token=? WHERE username=? AND password=?"),
                             {uuid, userName, m_encipheredPassword});
    m_token = uuid;
    loggedIn = true;
    return true;
}

QString Api_Willhaben::getUUId(QString &answer)
{
    answer = downloadJson(baseUrl() + QStringLiteral("/webapi/iad/user/me"),
                          baseUrl() + QStringLiteral("/iad/myprofile/myadverts"), QString(), false);
    uuid = Statics::getstr(QString(answer).remove(QLatin1Char(' ')), QStringLiteral("uuid\":\""),
                           QStringLiteral("\""));
    return uuid;
}

QString Api_Willhaben::downloadUrl(const QString &url, const QString &referer, bool latin1)
{
    return downloadUrl(url, referer, latin1, kMaxRedirects);
}

QString Api_Willhaben::downloadUrl(const QString &url, const QString &referer, bool latin1, int redirectsLeft)
{
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("User-Agent", browserAgent());
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    if (!referer.isEmpty())
        request.setRawHeader("Referer", referer.toUtf8());
    const QByteArray csrf = csrfToken(request.url());
    if (!csrf.isEmpty())
        request.setRawHeader("x-bbx-csrf-token", csrf);

    const BlockingHttp::Result result = BlockingHttp::send(*manager, request, nullptr, 30000);
    if (!result.ok()) {
        qWarning() << "willhaben network fail" << result.errorText << url;
        statusCode = 404;
        return QString();
    }
    const QString page = latin1 ? QString::fromLatin1(result.body) : QString::fromUtf8(result.body);
    for (const auto &header : result.headers) {
        if (header.first.toLower() != "location")
            continue;
        QString location = QString::fromUtf8(header.second);
        if (!location.contains(QLatin1String("https")))
            location.prepend(baseUrl());
        if (location == url)
            continue;
        if (redirectsLeft <= 0) {
            qWarning() << "willhaben redirects without end at" << url;
            break;
        }
        return downloadUrl(location, url, true, redirectsLeft - 1);
    }
    statusCode = result.status;
    return page;
}

QString Api_Willhaben::downloadJson(const QString &url, const QString &referer, const QString &body, bool isDelete)
{
    const QUrl root(baseUrl());
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("User-Agent", browserAgent());
    request.setRawHeader("Content-Type", "application/json;charset=utf-8");
    request.setRawHeader("Accept", "application/json, text/plain, */*");
    if (!referer.isEmpty())
        request.setRawHeader("Referer", referer.toUtf8());
    const QByteArray csrf = csrfToken(root);
    if (!csrf.isEmpty())
        request.setRawHeader("x-bbx-csrf-token", csrf);
    request.setRawHeader("X-WH-Client", (clientIdentity() + QStringLiteral(";responsive_web;server;1.0.0;desktop")).toUtf8());
    request.setRawHeader("x-wh-platform", "responsive");
    request.setRawHeader("X-MC-Web-Hostname", root.host().toUtf8());
    request.setRawHeader("X-MC-Version", "platform-type/PL001 app-version/8.3.4 sdk-version/8.3.4");
    if (url.contains(QLatin1String("fillpostalunitsJson"))) {
        request.setRawHeader("x-requested-with", "XMLHttpRequest");
        request.setRawHeader("Content-Type", "application/x-www-form-urlencoded; charset=UTF-8");
        request.setRawHeader("accept-language", "de-DE,de;q=0.9,en-US;q=0.8,en;q=0.7");
    }

    const QByteArray data = body.toUtf8();
    const BlockingHttp::Result result =
        isDelete ? BlockingHttp::send(*manager, request, nullptr, 30000, QByteArrayLiteral("DELETE"))
                 : BlockingHttp::send(*manager, request, data.isEmpty() ? nullptr : &data, 30000);
    if (!result.ok()) {
        lastError = QStringLiteral("willhaben network fail ") + result.errorText;
        const char *errorName =
            QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(result.networkError);
        qWarning() << "willhaben network fail" << result.errorText << errorName << url << result.status;
        statusCode = 404;
        return QString();
    }
    statusCode = result.status;
    return QString::fromUtf8(result.body);
}
