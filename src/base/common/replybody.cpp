#include "common/replybody.h"

#include "common/loggableurl.h"
#include "common/statics.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QVariant>

namespace {

const QNetworkRequest::Attribute LimitAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 71);
const char TooLargeProperty[] = "adverdoReplyTooLarge";
const char WatchedProperty[] = "adverdoReplyBodyWatched";

void cutOff(QNetworkReply *reply, qint64 limit)
{
    if (reply->property(TooLargeProperty).toBool())
        return;
    reply->setProperty(TooLargeProperty, true);
    qWarning() << "Reply of" << loggableUrl(reply->url()) << "exceeds" << limit << "bytes, aborted";
    reply->abort();
}

// Only a request that asked for compression itself gets it raw: otherwise Qt inflated it.
bool compressed(const QNetworkReply *reply)
{
    if (!reply->request().hasRawHeader("Accept-Encoding"))
        return false;
    return reply->rawHeader("Content-Encoding").toLower().contains("gzip");
}

} // namespace

void ReplyBody::setLimit(QNetworkRequest &request, qint64 bytes)
{
    request.setAttribute(LimitAttribute, bytes);
}

qint64 ReplyBody::limit(const QNetworkRequest &request)
{
    const QVariant value = request.attribute(LimitAttribute);
    return value.isValid() ? value.toLongLong() : kPageLimit;
}

void ReplyBody::prepare(QNetworkRequest &request)
{
    if (!request.hasRawHeader("Accept-Encoding"))
        request.setRawHeader("Accept-Encoding", "gzip");
}

void ReplyBody::watch(QNetworkReply *reply)
{
    // The manager and the blocking wait both watch; one watch per reply is enough.
    if (reply->property(WatchedProperty).toBool())
        return;
    reply->setProperty(WatchedProperty, true);
    const qint64 max = limit(reply->request());
    // A declared length past the limit ends the reply before its body comes.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, max] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > max)
            cutOff(reply, max);
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, max](qint64 received, qint64) {
        if (received > max)
            cutOff(reply, max);
    });
}

bool ReplyBody::tooLarge(const QNetworkReply *reply)
{
    return reply->property(TooLargeProperty).toBool();
}

QString ReplyBody::tooLargeText(qint64 limit)
{
    return QCoreApplication::translate("ReplyBody", "Die Antwort des Servers ist größer als %1 MB und wurde verworfen.")
        .arg(limit / (1024 * 1024));
}

ReplyBody::Body ReplyBody::read(QNetworkReply *reply, bool inflate)
{
    Body body;
    const qint64 max = limit(reply->request());
    if (tooLarge(reply)) {
        body.error = tooLargeText(max);
        return body;
    }
    // The watch may have missed the last chunk: a body is never taken past the limit.
    if (reply->bytesAvailable() > max) {
        cutOff(reply, max);
        body.error = tooLargeText(max);
        return body;
    }
    body.bytes = reply->readAll();
    if (!inflate || !compressed(reply) || body.bytes.isEmpty())
        return body;
    bool overflow = false;
    body.bytes = Statics::uncompressBa(body.bytes, max, &overflow);
    if (overflow) {
        qWarning() << "Inflated reply of" << loggableUrl(reply->url()) << "exceeds" << max << "bytes, dropped";
        body.bytes.clear();
        body.error = tooLargeText(max);
    }
    return body;
}
