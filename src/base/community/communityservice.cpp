#include "community/communityservice.h"

#include "common/statics.h"

#include <QCoreApplication>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

QString CommunityService::baseUrl()
{
    return QCoreApplication::instance()->property("avapiurl").toString();
}

QString CommunityService::post(const QString &path, const Form &items, QString *failure)
{
    return postTo(baseUrl() + path, items, failure);
}

namespace {
QUrlQuery encodedForm(const CommunityService::Form &items)
{
    // Values are encoded here, so "+", "&" and "%" reach the service as typed.
    QUrlQuery form;
    for (const auto &item : items) {
        // An empty value still goes out as "name=".
        const QByteArray value = QUrl::toPercentEncoding(item.second);
        form.addQueryItem(item.first, value.isEmpty() ? QStringLiteral("") : QString::fromLatin1(value));
    }
    return form;
}
} // namespace

QString CommunityService::postTo(const QString &url, const Form &items, QString *failure)
{
    QUrlQuery form = encodedForm(items);
    return Statics::HttpGet(url, &form, kTimeoutSeconds, false, failure);
}

QNetworkReply *CommunityService::postLater(QNetworkAccessManager &manager, const QString &url, const Form &items)
{
    return Statics::PostForm(manager, url, encodedForm(items), kTimeoutSeconds);
}
