#include "marketplaces/blockinghttp.h"

#include "common/networkerrortext.h"
#include "common/replytimeout.h"
#include "common/statics.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>
#include <QVariant>

BlockingHttp::Result BlockingHttp::send(QNetworkAccessManager &manager, const QNetworkRequest &request,
                                        const QByteArray *body, int timeoutMs, const QByteArray &verb)
{
    QNetworkReply *reply = !verb.isEmpty() ? manager.sendCustomRequest(request, verb, body ? *body : QByteArray())
                           : body          ? manager.post(request, *body)
                                           : manager.get(request);
    return await(reply, timeoutMs);
}

BlockingHttp::Result BlockingHttp::await(QNetworkReply *reply, int timeoutMs)
{
    ReplyTimeout::set(reply, timeoutMs);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();

    Result result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    result.status = status.isValid() ? status.toInt() : 0;
    result.body = reply->readAll();
    // Qt inflates by itself unless the request asked for gzip on its own.
    if (reply->request().hasRawHeader("Accept-Encoding") && reply->rawHeader("Content-Encoding").contains("gzip"))
        result.body = Statics::uncompressBa(result.body);
    result.headers = reply->rawHeaderPairs();
    if (reply->error() != QNetworkReply::NoError) {
        result.errorText = networkErrorText(reply);
        result.networkError = reply->error();
    }
    reply->deleteLater();
    return result;
}

QByteArray BlockingHttp::formBody(const QList<QPair<QString, QString>> &fields)
{
    QByteArray body;
    for (const auto &field : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(field.first) + '=' + QUrl::toPercentEncoding(field.second);
    }
    return body;
}

bool BlockingHttp::saveBody(const QString &filePath, const QByteArray &body)
{
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning() << "Can't write response to file" << filePath;
        return false;
    }
    file.write(body);
    return true;
}

QString BlockingHttp::baseUrl(const char *property, const QString &defaultBase)
{
    const QString value = qApp ? qApp->property(property).toString() : QString();
    return value.isEmpty() ? defaultBase : value;
}
