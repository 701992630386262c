#include "common/mynetworkaccessmanager.h"

#include "common/replybody.h"
#include "common/requestwatch.h"

#include <QNetworkReply>

QNetworkReply *MyNetworkAccessManager::createRequest(Operation op, const QNetworkRequest &request,
                                                     QIODevice *outgoingData)
{
    // Asking for gzip ourselves keeps Qt from inflating without a bound; the body is
    // inflated within its limit when it is read.
    QNetworkRequest bounded(request);
    ReplyBody::prepare(bounded);
    QNetworkReply *reply = QNetworkAccessManager::createRequest(op, bounded, outgoingData);
    ReplyBody::watch(reply);
    RequestWatch::track(reply);
    return reply;
}
