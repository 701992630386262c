#include "marketplaces/blockinghttp.h"

#include "common/loggableurl.h"
#include "common/replyfailure.h"
#include "common/replybody.h"
#include "common/replytimeout.h"
#include "common/statics.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QVariant>

BlockingHttp::Result BlockingHttp::send(QNetworkAccessManager &manager, const QNetworkRequest &request,
                                        const QByteArray *body, int timeoutMs, const QByteArray &verb)
{
    QNetworkRequest bounded(request);
    ReplyBody::prepare(bounded);
    QNetworkReply *reply = !verb.isEmpty() ? manager.sendCustomRequest(bounded, verb, body ? *body : QByteArray())
                           : body          ? manager.post(bounded, *body)
                                           : manager.get(bounded);
    return await(reply, timeoutMs);
}

BlockingHttp::Result BlockingHttp::await(QNetworkReply *reply, int timeoutMs)
{
    ReplyTimeout::set(reply, timeoutMs);
    // Also for replies of managers that do not watch their answers themselves.
    ReplyBody::watch(reply);
    ReplyFailure::watch(reply);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();

    Result result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    result.status = status.isValid() ? status.toInt() : 0;
    ReplyBody::Body body = ReplyBody::read(reply);
    result.body = body.bytes;
    result.headers = reply->rawHeaderPairs();
    if (!body.ok()) {
        // Cut off for its size: a failure of its own, not a lost connection.
        result.errorText = body.error;
        result.networkError = QNetworkReply::UnknownContentError;
        result.tooLarge = true;
        result.cause = body.error;
    } else if (reply->error() != QNetworkReply::NoError) {
        result.cause = ReplyFailure::text(reply, body.bytes);
        result.errorText = result.cause;
        result.networkError = reply->error();
        qWarning().noquote() << "Request to" << loggableUrl(reply->url())
                             << "failed:" << loggableText(reply->errorString());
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

QString BlockingHttp::baseUrl(const char *property, const QString &defaultBase)
{
    const QString value = QCoreApplication::instance() ? QCoreApplication::instance()->property(property).toString() : QString();
    return value.isEmpty() ? defaultBase : value;
}
