#include "marketplaces/api_willhaben.h"

#include "common/jsonparse.h"
#include "common/loggableurl.h"
#include "common/picturecheck.h"
#include "common/replybody.h"
#include "common/statics.h"

#include <QCoreApplication>
#include <QDateTime>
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
constexpr int kRequestTimeoutMs = 30000;
constexpr int kFileTimeoutMs = 60000;

QByteArray browserAgent()
{
    return QCoreApplication::instance() ? QCoreApplication::instance()->property("browseragent").toString().toUtf8() : QByteArray();
}

QString errorName(int error)
{
    return QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
}
} // namespace

QString Api_Willhaben::clientIdentity()
{
    const QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    const QString value = settings.value(QStringLiteral("willhaben/clientIdentity")).toString().trimmed();
    return value.isEmpty() ? QStringLiteral("iad-web@willhaben.at") : value;
}

bool Api_Willhaben::diagnosticDumps()
{
    const QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    return settings.value(QStringLiteral("willhaben/diagnosticDumps"), false).toBool();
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

bool Api_Willhaben::onWebHost(const QString &url) const
{
    const QUrl root(baseUrl());
    const QUrl target(url);
    return target.scheme() == root.scheme() && target.host() == root.host()
        && target.port(root.scheme() == QLatin1String("https") ? 443 : 80)
        == root.port(root.scheme() == QLatin1String("https") ? 443 : 80);
}

QString Api_Willhaben::onWebRoot(const QString &location) const
{
    return QUrl(location).isRelative() ? baseUrl() + location : location;
}

QString Api_Willhaben::foreignHost(const QString &url) const
{
    return tr("willhaben hat auf eine fremde Adresse verwiesen: %1").arg(QUrl(url).host());
}

QString Api_Willhaben::getUUId(QString &answer)
{
    answer = downloadJson(baseUrl() + QStringLiteral("/webapi/iad/user/me"),
                          baseUrl() + QStringLiteral("/iad/myprofile/myadverts"), QString(), false);
    uuid = Statics::getstr(QString(answer).remove(QLatin1Char(' ')), QStringLiteral("uuid\":\""),
                           QStringLiteral("\""));
    return uuid;
}

QString Api_Willhaben::httpget(const QString &url, const QString &form)
{
    return httpget(url, form, kMaxRedirects);
}

QNetworkRequest Api_Willhaben::formRequest(const QString &url, const QString &referer, const QByteArray &accept,
                                           const QByteArray &contentType) const
{
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("User-Agent", browserAgent());
    request.setRawHeader("Referer", referer.toUtf8());
    request.setRawHeader("Accept", accept);
    request.setRawHeader("Accept-Language", "de-DE");
    request.setRawHeader("Accept-Charset", "ISO-8859-1,utf-8;q=0.7,*;q=0.7");
    request.setRawHeader("Content-Type", contentType);
    return request;
}

QString Api_Willhaben::httpget(const QString &url, const QString &form, int redirectsLeft)
{
    // Forms carry the password or the ad: they go to the marketplace only.
    if (!form.isEmpty() && !onWebHost(url)) {
        lastError = foreignHost(url);
        return QString();
    }
    const QNetworkRequest request = formRequest(url, url, "*/*", "application/x-www-form-urlencoded; charset=UTF-8");
    const QByteArray body = QString(form).replace(QLatin1Char('+'), QStringLiteral("%2B")).toUtf8();
    const BlockingHttp::Result result =
        BlockingHttp::send(*manager, request, form.isEmpty() ? nullptr : &body, kRequestTimeoutMs);
    if (!result.ok()) {
        lastError = tr("Login nicht möglich: %1").arg(result.errorText);
        return lenientUtf8(result.body);
    }
    for (const auto &header : result.headers) {
        if (header.first != "Location" || !header.second.contains("/iad/admin"))
            continue;
        const QString target = onWebRoot(QString::fromUtf8(header.second));
        if (!onWebHost(target)) {
            lastError = foreignHost(target);
            return QString();
        }
        if (redirectsLeft <= 0) {
            qWarning() << "willhaben redirects without end at" << loggableUrl(url);
            break;
        }
        return httpget(target, QString(), redirectsLeft - 1);
    }
    return lenientUtf8(result.body);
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

    const BlockingHttp::Result result = BlockingHttp::send(*manager, request, nullptr, kRequestTimeoutMs);
    if (!result.ok()) {
        qWarning() << "willhaben network fail" << result.errorText << loggableUrl(url);
        statusCode = 404;
        return QString();
    }
    const QString page = latin1 ? QString::fromLatin1(result.body) : lenientUtf8(result.body);
    for (const auto &header : result.headers) {
        if (header.first.toLower() != "location")
            continue;
        const QString location = onWebRoot(QString::fromUtf8(header.second));
        if (location == url)
            continue;
        if (!onWebHost(location)) {
            qWarning() << "willhaben redirect to a foreign host refused" << loggableUrl(location);
            statusCode = 404;
            return QString();
        }
        if (redirectsLeft <= 0) {
            qWarning() << "willhaben redirects without end at" << loggableUrl(url);
            break;
        }
        return downloadUrl(location, url, true, redirectsLeft - 1);
    }
    statusCode = result.status;
    return page;
}

QNetworkRequest Api_Willhaben::webApiRequest(const QString &url, const QString &referer) const
{
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("User-Agent", browserAgent());
    if (!referer.isEmpty())
        request.setRawHeader("Referer", referer.toUtf8());
    request.setRawHeader("X-WH-Client",
                         (clientIdentity() + QStringLiteral(";responsive_web;server;1.0.0;desktop")).toUtf8());
    return request;
}

QString Api_Willhaben::downloadJson(const QString &url, const QString &referer, const QString &body, bool isDelete,
                                   bool *repaired, SendOnce::Sending sending)
{
    if (repaired)
        *repaired = false;
    const BlockingHttp::Result result = sendJson(url, referer, body, isDelete, sending);
    if (!result.ok())
        return QString();
    return lenientUtf8(result.body, repaired);
}

BlockingHttp::Result Api_Willhaben::sendJson(const QString &url, const QString &referer, const QString &body,
                                             bool isDelete, SendOnce::Sending sending)
{
    const QUrl root(baseUrl());
    QNetworkRequest request = webApiRequest(url, referer);
    request.setRawHeader("Content-Type", "application/json;charset=utf-8");
    request.setRawHeader("Accept", "application/json, text/plain, */*");
    const QByteArray csrf = csrfToken(root);
    if (!csrf.isEmpty())
        request.setRawHeader("x-bbx-csrf-token", csrf);
    request.setRawHeader("x-wh-platform", "responsive");
    request.setRawHeader("X-MC-Web-Hostname", root.host().toUtf8());
    request.setRawHeader("X-MC-Version", "platform-type/PL001 app-version/8.3.4 sdk-version/8.3.4");
    if (url.contains(QLatin1String("fillpostalunitsJson"))) {
        request.setRawHeader("x-requested-with", "XMLHttpRequest");
        request.setRawHeader("Content-Type", "application/x-www-form-urlencoded; charset=UTF-8");
        request.setRawHeader("accept-language", "de-DE,de;q=0.9,en-US;q=0.8,en;q=0.7");
    }
    if (sending == SendOnce::Sending::Once)
        SendOnce::mark(request);

    const QByteArray data = body.toUtf8();
    const BlockingHttp::Result result =
        isDelete ? BlockingHttp::send(*manager, request, nullptr, kRequestTimeoutMs, QByteArrayLiteral("DELETE"))
                 : BlockingHttp::send(*manager, request, data.isEmpty() ? nullptr : &data, kRequestTimeoutMs);
    authenticationRequired = result.networkError == QNetworkReply::AuthenticationRequiredError;
    if (!result.ok()) {
        // The seller reads why in German; the error's name stays in the log.
        lastError = tr("Die Anfrage an willhaben ist fehlgeschlagen: %1").arg(result.errorText);
        qWarning() << "willhaben network fail" << result.errorText << errorName(result.networkError)
                   << loggableUrl(url) << result.status;
        statusCode = 404;
        return result;
    }
    statusCode = result.status;
    return result;
}

PictureStore::Fetched Api_Willhaben::fetchFile(const QString &url, QByteArray *body)
{
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("User-Agent",
                         "Mozilla/5.0 (Windows; U; Windows NT 6.1; en-US) AppleWebKit/534.20 (KHTML, like Gecko) "
                         "Chrome/11.0.672.2 Safari/534.20");
    request.setRawHeader("Accept", "image/webp,image/apng,image/*,*/*;q=0.8");
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
    ReplyBody::setLimit(request, PictureCheck::kMaxBytes);
    const BlockingHttp::Result result = BlockingHttp::send(*manager, request, nullptr, kFileTimeoutMs);
    if (result.tooLarge)
        return PictureStore::Fetched::TooLarge;
    if (!result.ok()) {
        qWarning() << "Error while downloading " + loggableUrl(url) + ", return: " + errorName(result.networkError);
        return PictureStore::Fetched::Failed;
    }
    if (result.status != 200)
        qInfo() << "http result" << result.status;
    *body = result.body;
    return PictureStore::Fetched::Ok;
}

QString Api_Willhaben::GetCredentForUpload(QString &xmcH, QString &accessKeyId, QString &jwt, const QString &referer)
{
    const QString answer = downloadJson(baseUrl() + QStringLiteral("/webapi/mcp/api/hal/")
                                            + QString::fromLatin1(QUrl::toPercentEncoding(uuid))
                                            + QStringLiteral("/attachments/credentials?contentType=image/jpeg&ts=")
                                            + QString::number(QDateTime::currentSecsSinceEpoch()),
                                        referer, QString(), false);
    auto value = [&answer](const char *key) {
        return Statics::getstr(answer, QLatin1Char('"') + QLatin1String(key) + QStringLiteral("\":\""),
                               QStringLiteral("\""));
    };
    xmcH = value("x-mc-h");
    accessKeyId = value("AccessKeyId");
    jwt = value("jwt");
    return value("upload_url");
}

QDateTime Api_Willhaben::parseTime(const QString &text)
{
    QString iso = text.trimmed();
    if (iso.size() > 10 && iso.at(10) == QLatin1Char(' '))
        iso[10] = QLatin1Char('T');
    // The offset names the instant; the program stores local time.
    const QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
    return time.isValid() ? time.toLocalTime() : QDateTime();
}
