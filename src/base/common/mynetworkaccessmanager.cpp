#include "common/mynetworkaccessmanager.h"

#include "common/replybody.h"
#include "common/requestwatch.h"
#include "common/sendonce.h"

#include <QNetworkReply>

QNetworkReply *MyNetworkAccessManager::createRequest(Operation op, const QNetworkRequest &request,
                                                     QIODevice *outgoingData)
{
    // Asking for gzip ourselves keeps Qt from inflating without a bound; the body is
    // inflated within its limit when it is read.
    QNetworkRequest bounded(request);
    ReplyBody::prepare(bounded);
    // A request that creates something on the peer is not sent a second time by Qt itself.
    QIODevice *body = SendOnce::isMarked(bounded) ? SendOnce::guard(outgoingData) : outgoingData;
    QNetworkReply *reply = QNetworkAccessManager::createRequest(op, bounded, body);
    if (body != outgoingData)
        SendOnce::adopt(reply, body);
    ReplyBody::watch(reply);
    RequestWatch::track(reply);
    return reply;
}
