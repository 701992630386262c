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
    // A request that creates something on the peer is not sent a second time by Qt itself. Qt
    // asks nothing before it sends a GET again, so a marked one carries an empty body to guard.
    QIODevice *body = outgoingData;
    if (SendOnce::isMarked(bounded) && (outgoingData || op == GetOperation)) {
        body = SendOnce::guard(outgoingData);
        if (!outgoingData) {
            op = CustomOperation;
            bounded.setAttribute(QNetworkRequest::CustomVerbAttribute, QByteArrayLiteral("GET"));
        }
    }
    QNetworkReply *reply = QNetworkAccessManager::createRequest(op, bounded, body);
    if (body != outgoingData)
        SendOnce::adopt(reply, body);
    ReplyBody::watch(reply);
    RequestWatch::track(reply);
    return reply;
}
