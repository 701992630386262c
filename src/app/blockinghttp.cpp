#include "app/blockinghttp.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

QString blockingHttpRequest(const QString &url, const QByteArray &body, const QByteArray &contentType, int timeoutMs)
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = nullptr;
    if (body.isEmpty()) {
        reply = manager.get(request);
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        reply = manager.post(request, body);
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (timeoutMs >= 0)
        timer.start(timeoutMs);
    loop.exec();

    QString result;
    if (!reply->isFinished()) {
        qWarning().noquote() << "Timeout! Reply hangs, kill call" << reply->url().toString(QUrl::RemoveQuery);
        reply->abort();
    } else if (reply->error() == QNetworkReply::NoError
               || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        result = QString::fromUtf8(reply->readAll());
    } else {
        qWarning().noquote() << "HTTP request failed:" << reply->errorString();
    }
    delete reply;
    return result;
}
