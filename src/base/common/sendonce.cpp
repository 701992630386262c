#include "common/sendonce.h"

#include <QIODevice>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QVariant>

namespace {

const QNetworkRequest::Attribute OnceAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 72);
const char GuardProperty[] = "adverdoSendOnceBody";

// Reads through to the body it guards; once a byte went to the connection it cannot be wound
// back, which is what Qt asks before it sends the request again.
class OnceBody : public QIODevice
{
public:
    explicit OnceBody(QIODevice *body)
        : m_body(body)
    {
        open(QIODevice::ReadOnly);
    }

    bool left() const { return m_left; }

    bool isSequential() const override { return m_body->isSequential(); }
    qint64 size() const override { return m_body->size(); }

    bool seek(qint64 position) override
    {
        if (m_left && position < pos())
            return false;
        return m_body->seek(position) && QIODevice::seek(position);
    }

    bool reset() override
    {
        if (m_left)
            return false;
        return m_body->reset() && QIODevice::reset();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 read = m_body->read(data, maxSize);
        if (read > 0)
            m_left = true;
        return read;
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QPointer<QIODevice> m_body;
    bool m_left = false;
};

const OnceBody *guardOf(const QNetworkReply *reply)
{
    return dynamic_cast<const OnceBody *>(reply->property(GuardProperty).value<QObject *>());
}

// The peer answered: an HTTP status came and the reply did not end in a transport failure.
bool answered(const QNetworkReply *reply)
{
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return false;
    const int error = reply->error();
    return error == QNetworkReply::NoError
        || (error >= QNetworkReply::ContentAccessDenied && error != QNetworkReply::ContentReSendError);
}

} // namespace

namespace SendOnce {

void mark(QNetworkRequest &request)
{
    request.setAttribute(OnceAttribute, true);
}

bool isMarked(const QNetworkRequest &request)
{
    return request.attribute(OnceAttribute).toBool();
}

QIODevice *guard(QIODevice *body)
{
    // A body Qt would read whole before it connects tells nothing: it is sent as it is.
    if (!body || body->isSequential())
        return body;
    return new OnceBody(body);
}

void adopt(QNetworkReply *reply, QIODevice *guarded)
{
    if (!reply || !dynamic_cast<OnceBody *>(guarded))
        return;
    guarded->setParent(reply);
    reply->setProperty(GuardProperty, QVariant::fromValue<QObject *>(guarded));
}

bool left(const QNetworkReply *reply)
{
    const OnceBody *body = guardOf(reply);
    return body && body->left();
}

bool answerLost(const QNetworkReply *reply)
{
    return reply->isFinished() && reply->error() != QNetworkReply::NoError && left(reply) && !answered(reply);
}

} // namespace SendOnce
