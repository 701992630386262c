// Shopware 5 and 6 shops: the REST client and the access check.
#include "shopimport/shopware.h"

#include "common/jsonparse.h"
#include "common/loggableurl.h"
#include "common/mynetworkaccessmanager.h"
#include "common/outsidefield.h"
#include "marketplaces/blockinghttp.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

QString Shopware::shopwareUrl(const QString &path) const
{
    return shopUrl + QLatin1Char('/') + path;
}

QMap<QString, QString> Shopware::shopwareHeaders() const
{
    return {{QStringLiteral("Authorization"),
             QStringLiteral("Basic ") + QString::fromLatin1((apiUser + QLatin1Char(':') + apiToken).toLocal8Bit().toBase64())},
            {QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")},
            {QStringLiteral("Accept"), QStringLiteral("*/*")}};
}

QString Shopware::createRequest(const QString &path)
{
    if (!network)
        network = new MyNetworkAccessManager(this);
    const QString url = shopwareUrl(path);
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    const QMap<QString, QString> headers = shopwareHeaders();
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.setRawHeader(it.key().toLatin1(), it.value().toLatin1());
    const BlockingHttp::Result result =
        BlockingHttp::send(*network, request, nullptr, replyTimeout(kShopwareTimeoutSeconds) * 1000);
    if (!result.ok()) {
        lastError = result.cause;
        qWarning().noquote() << "Shopware request failed" << loggableUrl(url) << "status" << result.status;
        return QString();
    }
    return lenientUtf8(result.body);
}

bool Shopware::doAuth(const QString &url, const QString &user, const QString &key, const QString &version)
{
    if (!network)
        network = new MyNetworkAccessManager(this);
    lastError = QStringLiteral("");
    if (!version.isEmpty())
        shopwareVersion = version;
    // An address that already ends in the interface path keeps it.
    if (!url.isEmpty())
        shopUrl = normalisedShopwareUrl(url, shopwareVersion);
    if (!user.isEmpty())
        apiUser = user;
    if (!key.isEmpty())
        apiToken = key;
    const QString answer = createRequest(QStringLiteral("categories"));
    if (!lastError.isEmpty() || answer.isEmpty())
        return false;
    const QJsonObject object = GetJsonObjectFromString(answer);
    if (object.contains(QLatin1String("entity")))
        return true;
    const FieldRead<bool> succeeded = OutsideField::flag(object, QStringLiteral("success"));
    const bool success = succeeded.ok() && succeeded.value();
    if (!success) {
        lastError = tr("Die Rückgabe konnte nicht gelesen werden, kein Erfolgselement vorhanden");
        qWarning().noquote() << "Shopware check without success mark:" << loggableExcerpt(answer, 300);
    }
    return success;
}
