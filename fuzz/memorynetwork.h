#pragma once

// A network in memory for the targets: a manager of the program's kind whose replies are made
// from the current input's answers at once, without a socket. The replies finish through the
// event loop like real ones, so the program's blocking waits run as they do on the network,
// and their bodies go through the program's bound (ReplyBody) in the same way.
#include "common/mynetworkaccessmanager.h"
#include "common/replybody.h"
#include "compressedbody.h"
#include "standinserver.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <functional>
#include <utility>


namespace FuzzKit {

// One answer as a finished HTTP reply: status, headers and body are set at once; metaDataChanged,
// downloadProgress, readyRead and finished follow through the event loop.
class MemoryReply : public QNetworkReply
{
public:
    // `url` is where the request ended after redirects; `failure` an error of the redirects.
    MemoryReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request, const QUrl &url,
                const StandInReply &answer, NetworkError failure, QNetworkCookieJar *jar, QObject *parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(url);
        setOperation(operation);
        m_body = answer.gzip ? gzipped(answer.body) : answer.body;
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, answer.status);
        setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QByteArray("Status"));
        for (const auto &header : answer.headers) {
            // A repeated header joins the earlier ones as Qt joins them.
            const QByteArray earlier = rawHeader(header.first);
            const bool cookie = header.first.toLower() == "set-cookie";
            setRawHeader(header.first, earlier.isEmpty() ? header.second
                                                         : earlier + (cookie ? "\n" : ", ") + header.second);
        }
        if (answer.gzip)
            setRawHeader("Content-Encoding", "gzip");
        setRawHeader("Content-Length", QByteArray::number(m_body.size()));
        const QByteArray cookies = rawHeader("Set-Cookie");
        if (jar && !cookies.isEmpty())
            jar->setCookiesFromUrl(QNetworkCookie::parseCookies(cookies), url);
        if (answer.status >= 300 && answer.status < 400 && hasRawHeader("Location"))
            setAttribute(QNetworkRequest::RedirectionTargetAttribute,
                         QUrl::fromEncoded(rawHeader("Location")));
        if (failure == NoError)
            failure = errorOf(answer.status);
        if (failure != NoError)
            setError(failure, QStringLiteral("Server replied: Status %1").arg(answer.status));
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        QMetaObject::invokeMethod(this, [this] { finish(); }, Qt::QueuedConnection);
    }

    void abort() override
    {
        if (isFinished())
            return;
        m_body.clear();
        m_offset = 0;
        setError(OperationCanceledError, QStringLiteral("Operation canceled"));
        emit errorOccurred(OperationCanceledError);
        setFinished(true);
        emit finished();
    }

    // Closing a running reply ends it as cancelled, as a real reply does.
    void close() override
    {
        abort();
        QNetworkReply::close();
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_body.size() - m_offset + QNetworkReply::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = qMin(maxSize, qint64(m_body.size()) - m_offset);
        if (count <= 0)
            return isFinished() ? -1 : 0;
        memcpy(data, m_body.constData() + m_offset, size_t(count));
        m_offset += count;
        return count;
    }

private:
    // The errors Qt gives an HTTP status.
    static NetworkError errorOf(int status)
    {
        switch (status) {
        case 400: return ProtocolInvalidOperationError;
        case 401: return AuthenticationRequiredError;
        case 403: return ContentAccessDenied;
        case 404: return ContentNotFoundError;
        case 405: return ContentOperationNotPermittedError;
        case 407: return ProxyAuthenticationRequiredError;
        case 409: return ContentConflictError;
        case 410: return ContentGoneError;
        case 418: return ProtocolInvalidOperationError;
        case 500: return InternalServerError;
        case 501: return OperationNotImplementedError;
        case 503: return ServiceUnavailableError;
        default: break;
        }
        if (status >= 500)
            return UnknownServerError;
        if (status >= 400)
            return UnknownContentError;
        return NoError;
    }

    void finish()
    {
        // Each step may have ended the reply (the body bound aborts it, a caller may close it).
        if (isFinished())
            return;
        emit metaDataChanged();
        if (isFinished())
            return;
        emit downloadProgress(m_body.size(), m_body.size());
        if (isFinished())
            return;
        if (!m_body.isEmpty())
            emit readyRead();
        if (isFinished())
            return;
        if (error() != NoError)
            emit errorOccurred(error());
        setFinished(true);
        emit finished();
    }

    QByteArray m_body;
    qint64 m_offset = 0;
};

using Answer = std::function<StandInReply(const RecordedRequest &)>;

// What a manager of the program's kind does with a request, answered in memory by `answer`
// (any host): gzip asked for, the body bounded while it comes.
inline QNetworkReply *answerInMemory(QNetworkAccessManager &manager, QNetworkAccessManager::Operation operation,
                                     const QNetworkRequest &request, QIODevice *outgoingData, const Answer &answer)
{
    QNetworkRequest bounded(request);
    ReplyBody::prepare(bounded);
    RecordedRequest recorded;
    switch (operation) {
    case QNetworkAccessManager::HeadOperation: recorded.method = "HEAD"; break;
    case QNetworkAccessManager::GetOperation: recorded.method = "GET"; break;
    case QNetworkAccessManager::PutOperation: recorded.method = "PUT"; break;
    case QNetworkAccessManager::PostOperation: recorded.method = "POST"; break;
    case QNetworkAccessManager::DeleteOperation: recorded.method = "DELETE"; break;
    default: recorded.method = bounded.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray(); break;
    }
    for (const QByteArray &name : bounded.rawHeaderList())
        recorded.headers.insert(name.toLower(), bounded.rawHeader(name));
    if (outgoingData)
        recorded.body = outgoingData->readAll();
    const auto ask = [&recorded, &answer](const QUrl &url) {
        recorded.target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
        if (!recorded.target.startsWith('/'))
            recorded.target.prepend('/');
        recorded.path = url.path().isEmpty() ? QStringLiteral("/") : url.path();
        recorded.query = QUrlQuery(url);
        return answer(recorded);
    };
    QUrl url = bounded.url();
    StandInReply answered = ask(url);
    // Redirects are followed as Qt follows them for a request that asks for it (Statics'
    // downloads): a GET to the new address, never from https to http, a bounded number.
    const QVariant policy = bounded.attribute(QNetworkRequest::RedirectPolicyAttribute);
    const bool follow = policy.isValid() && policy.toInt() != QNetworkRequest::ManualRedirectPolicy;
    QNetworkReply::NetworkError failure = QNetworkReply::NoError;
    for (int redirects = 0; follow && answered.status >= 300 && answered.status < 400; ++redirects) {
        QByteArray location;
        for (const auto &header : answered.headers) {
            if (header.first.toLower() == "location")
                location = header.second;
        }
        if (location.isEmpty())
            break;
        const QUrl next = url.resolved(QUrl::fromEncoded(location));
        if (url.scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https")) {
            failure = QNetworkReply::InsecureRedirectError;
            break;
        }
        if (redirects >= bounded.maximumRedirectsAllowed()) {
            failure = QNetworkReply::TooManyRedirectsError;
            break;
        }
        url = next;
        recorded.method = "GET";
        recorded.body.clear();
        answered = ask(url);
    }
    auto *reply = new MemoryReply(operation, bounded, url, answered, failure, manager.cookieJar(), &manager);
    ReplyBody::watch(reply);
    return reply;
}

// The program's manager with every request answered in memory by `answer`.
class MemoryNetwork : public MyNetworkAccessManager
{
public:
    explicit MemoryNetwork(Answer answer, QObject *parent = nullptr)
        : MyNetworkAccessManager(parent), m_answer(std::move(answer))
    {
    }

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData = nullptr) override
    {
        return answerInMemory(*this, operation, request, outgoingData, m_answer);
    }

private:
    Answer m_answer;
};

} // namespace FuzzKit
