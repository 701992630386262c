#include "common/keptconnections.h"

#include "common/statics.h"

#include <QDeadlineTimer>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

// An answer's head, status line and header lines together; a chunk's size line.
constexpr int kMaxHead = 64 * 1024;
constexpr int kMaxChunkLine = 4096;

QNetworkReply::NetworkError networkError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::NetworkError:
        return QNetworkReply::NetworkSessionFailedError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

QString connectionKey(const QUrl &url)
{
    return url.scheme().toLower() + QLatin1String("://") + url.host(QUrl::FullyEncoded).toLower() + QLatin1Char(':')
        + QString::number(url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80));
}

} // namespace

struct KeptConnections::Request
{
    QUrl url;
    QList<QByteArray> headerLines;
    qint64 limit = 0;
    QDeadlineTimer deadline;
    Done done;
    Admit admit;
    bool retried = false; // sent again once after a kept connection had been closed under it
};

struct KeptConnections::Connection
{
    enum class Phase { Head, Length, Chunked, UntilClose };

    QString key;
    QAbstractSocket *socket = nullptr;
    QTimer *timer = nullptr;
    std::unique_ptr<Request> request; // none: idle
    bool ready = false;               // connected, and encrypted for https
    bool dropped = false;             // closed; deleted once control is back in the event loop
    int served = 0;                   // answers finished on it
    bool answering = false;           // the running request got bytes back

    // The answer being read.
    QByteArray buffer;
    Phase phase = Phase::Head;
    int status = 0;
    bool keepAlive = true;
    qint64 length = -1;
    qint64 chunkLeft = 0; // Chunked: the rest of the chunk; -1 a size line is due, -2 the line end after a chunk, -3 trailers
    QByteArray encoding;
    QByteArray location;
    QByteArray body;

    void reset()
    {
        buffer.clear();
        phase = Phase::Head;
        status = 0;
        keepAlive = true;
        length = -1;
        chunkLeft = -1;
        encoding.clear();
        location.clear();
        body.clear();
        answering = false;
    }
};

KeptConnections::KeptConnections(QObject *parent)
    : QObject(parent)
{
}

KeptConnections::~KeptConnections()
{
    // Nobody hears of what ends now.
    const QList<Connection *> all = m_connections;
    for (Connection *connection : all) {
        connection->request.reset();
        drop(connection);
    }
    qDeleteAll(m_dropped);
}

bool KeptConnections::suits(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // An address with a user name is left to the network manager, which answers its challenge.
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()
        || !url.userInfo().isEmpty())
        return false;
    // The proxy the network manager would take for the address: with one, the request goes there.
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    return proxies.isEmpty() || proxies.first().type() == QNetworkProxy::NoProxy;
}

void KeptConnections::get(const QUrl &url, const QList<QByteArray> &headerLines, qint64 limit, int timeoutMs,
                          const Done &done, const Admit &admit)
{
    auto request = std::make_unique<Request>();
    request->admit = admit;
    request->url = url;
    request->headerLines = headerLines;
    request->limit = limit;
    request->deadline = QDeadlineTimer(timeoutMs);
    request->done = done;
    Connection *connection = idleConnection(url);
    attach(connection ? connection : open(url), std::move(request));
}

void KeptConnections::attach(Connection *connection, std::unique_ptr<Request> request)
{
    connection->request = std::move(request);
    connection->reset();
    connection->timer->start(int(qMax<qint64>(0, connection->request->deadline.remainingTime())));
    // A new connection sends once it is connected.
    if (connection->ready)
        send(connection);
}

KeptConnections::Connection *KeptConnections::idleConnection(const QUrl &url)
{
    const QString key = connectionKey(url);
    for (Connection *connection : qAsConst(m_connections)) {
        if (!connection->request && connection->ready && connection->key == key
            && connection->socket->state() == QAbstractSocket::ConnectedState && connection->socket->bytesAvailable() == 0)
            return connection;
    }
    return nullptr;
}

KeptConnections::Connection *KeptConnections::open(const QUrl &url)
{
    auto *connection = new Connection;
    connection->key = connectionKey(url);
    const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    QAbstractSocket *socket = tls ? static_cast<QAbstractSocket *>(new QSslSocket(this)) : new QTcpSocket(this);
    connection->socket = socket;
    socket->setProxy(QNetworkProxy::NoProxy);
    connection->timer = new QTimer(this);
    connection->timer->setSingleShot(true);
    connect(connection->timer, &QTimer::timeout, this, [this, connection] {
        fail(connection, QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
    });
    const auto ready = [this, connection] {
        connection->ready = true;
        connection->socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (connection->request)
            send(connection);
    };
    if (tls)
        connect(static_cast<QSslSocket *>(socket), &QSslSocket::encrypted, this, ready);
    else
        connect(socket, &QAbstractSocket::connected, this, ready);
    connect(socket, &QIODevice::readyRead, this, [this, connection] { readAnswer(connection); });
    connect(socket, &QAbstractSocket::disconnected, this, [this, connection] { closed(connection); });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, connection] { socketError(connection); });
    m_connections << connection;
    const QString host = url.host();
    if (tls)
        static_cast<QSslSocket *>(socket)->connectToHostEncrypted(host, quint16(url.port(443)));
    else
        socket->connectToHost(host, quint16(url.port(80)));
    return connection;
}

void KeptConnections::send(Connection *connection)
{
    const Request &request = *connection->request;
    QByteArray target = request.url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    QByteArray host = request.url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (request.url.port() != -1)
        host += ':' + QByteArray::number(request.url.port());
    QByteArray out = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const QByteArray &line : request.headerLines)
        out += line + "\r\n";
    out += "Connection: keep-alive\r\n\r\n";
    connection->socket->write(out);
}

void KeptConnections::readAnswer(Connection *connection)
{
    const QByteArray bytes = connection->socket->readAll();
    if (!connection->request) {
        // Nothing was asked: a connection that talks on its own is not used again.
        if (!bytes.isEmpty())
            drop(connection);
        return;
    }
    if (bytes.isEmpty())
        return;
    connection->answering = true;
    connection->buffer += bytes;
    if (connection->phase == Connection::Phase::Head && !parseHead(connection))
        return;
    parseBody(connection);
}

bool KeptConnections::parseHead(Connection *connection)
{
    // Informational answers (100 Continue) come before the real one.
    for (;;) {
        int end = connection->buffer.indexOf("\r\n\r\n");
        int separator = 4;
        const int bare = connection->buffer.indexOf("\n\n");
        if (bare >= 0 && (end < 0 || bare < end)) {
            end = bare;
            separator = 2;
        }
        if (end < 0) {
            if (connection->buffer.size() > kMaxHead)
                fail(connection, QNetworkReply::ProtocolFailure, QStringLiteral("Answer head too long"));
            return false;
        }
        if (end > kMaxHead) {
            fail(connection, QNetworkReply::ProtocolFailure, QStringLiteral("Answer head too long"));
            return false;
        }
        const QList<QByteArray> lines = connection->buffer.left(end).split('\n');
        connection->buffer.remove(0, end + separator);
        const QByteArray statusLine = lines.first().trimmed();
        const QList<QByteArray> parts = statusLine.split(' ');
        bool numeric = false;
        const int status = parts.value(1).toInt(&numeric);
        if (!statusLine.startsWith("HTTP/1.") || !numeric || status < 100 || status > 999) {
            fail(connection, QNetworkReply::ProtocolFailure, QStringLiteral("Not an HTTP answer"));
            return false;
        }
        connection->status = status;
        const bool http10 = statusLine.startsWith("HTTP/1.0");
        bool closeAsked = false;
        bool keepAsked = false;
        bool chunked = false;
        qint64 length = -1;
        QByteArray location;
        QByteArray encoding;
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray &line = lines.at(i);
            const int colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                bool ok = false;
                const qint64 declared = value.toLongLong(&ok);
                if (!ok || declared < 0 || (length >= 0 && declared != length)) {
                    fail(connection, QNetworkReply::ProtocolFailure, QStringLiteral("Unusable Content-Length"));
                    return false;
                }
                length = declared;
            } else if (name == "transfer-encoding") {
                chunked = chunked || value.toLower().contains("chunked");
            } else if (name == "connection") {
                closeAsked = closeAsked || value.toLower().contains("close");
                keepAsked = keepAsked || value.toLower().contains("keep-alive");
            } else if (name == "location") {
                location = value;
            } else if (name == "content-encoding") {
                encoding = value.toLower();
            }
        }
        if (status < 200 && status != 101)
            continue;
        if (status == 101) {
            fail(connection, QNetworkReply::ProtocolFailure, QStringLiteral("Protocol switch not asked for"));
            return false;
        }
        connection->keepAlive = http10 ? keepAsked && !closeAsked : !closeAsked;
        connection->location = location;
        connection->encoding = encoding;
        if (status == 204 || status == 304) {
            connection->phase = Connection::Phase::Length;
            connection->length = 0;
        } else if (chunked) {
            connection->phase = Connection::Phase::Chunked;
            connection->chunkLeft = -1;
        } else if (length >= 0) {
            connection->phase = Connection::Phase::Length;
            connection->length = length;
            if (length > connection->request->limit) {
                finish(connection, tooLarge(status), false);
                return false;
            }
        } else {
            connection->phase = Connection::Phase::UntilClose;
            connection->keepAlive = false;
        }
        const bool body = status != 204 && status != 304;
        const bool plain = !chunked && length >= 0 && encoding.isEmpty();
        if (body && connection->request->admit && !connection->request->admit(plain ? length : -1)) {
            Answer refused;
            refused.error = QNetworkReply::OperationCanceledError;
            refused.unadmitted = true;
            refused.status = status;
            finish(connection, refused, false);
            return false;
        }
        return true;
    }
}

bool KeptConnections::parseBody(Connection *connection)
{
    const qint64 limit = connection->request->limit;
    const auto cutOff = [this, connection] {
        finish(connection, tooLarge(connection->status), false);
        return false;
    };
    QByteArray &buffer = connection->buffer;
    switch (connection->phase) {
    case Connection::Phase::Head:
        return false;
    case Connection::Phase::Length: {
        const qint64 take = qMin<qint64>(buffer.size(), connection->length - connection->body.size());
        connection->body += buffer.left(int(take));
        buffer.remove(0, int(take));
        if (connection->body.size() < connection->length)
            return false;
        break;
    }
    case Connection::Phase::UntilClose:
        connection->body += buffer;
        buffer.clear();
        if (connection->body.size() > limit)
            return cutOff();
        // Ends when the server closes.
        return false;
    case Connection::Phase::Chunked:
        for (;;) {
            if (connection->chunkLeft == -1 || connection->chunkLeft == -3) {
                const int end = buffer.indexOf('\n');
                if (end < 0) {
                    if (buffer.size() > kMaxChunkLine)
                        fail(connection, QNetworkReply::ProtocolFailure, QStringLiteral("Chunk line too long"));
                    return false;
                }
                const QByteArray line = buffer.left(end).trimmed();
                buffer.remove(0, end + 1);
                if (connection->chunkLeft == -3) {
                    // Trailer lines end at an empty one.
                    if (line.isEmpty())
                        break;
                    continue;
                }
                const int extension = line.indexOf(';');
                bool ok = false;
                const qint64 size = (extension < 0 ? line : line.left(extension)).trimmed().toLongLong(&ok, 16);
                if (!ok || size < 0) {
                    fail(connection, QNetworkReply::ProtocolFailure, QStringLiteral("Unusable chunk size"));
                    return false;
                }
                if (connection->body.size() + size > limit)
                    return cutOff();
                connection->chunkLeft = size == 0 ? -3 : size;
                continue;
            }
            if (connection->chunkLeft == -2) {
                if (buffer.startsWith("\r\n")) {
                    buffer.remove(0, 2);
                } else if (buffer.startsWith('\n')) {
                    buffer.remove(0, 1);
                } else if (buffer.size() < 2) {
                    return false;
                } else {
                    fail(connection, QNetworkReply::ProtocolFailure, QStringLiteral("Chunk without its line end"));
                    return false;
                }
                connection->chunkLeft = -1;
                continue;
            }
            if (buffer.isEmpty())
                return false;
            const qint64 take = qMin<qint64>(buffer.size(), connection->chunkLeft);
            connection->body += buffer.left(int(take));
            buffer.remove(0, int(take));
            connection->chunkLeft -= take;
            if (connection->chunkLeft == 0)
                connection->chunkLeft = -2;
        }
        break;
    }
    // Bytes past the answer: the connection is out of step and is not used again.
    const bool keep = connection->keepAlive && buffer.isEmpty();
    finish(connection, whole(connection), keep);
    return true;
}

KeptConnections::Answer KeptConnections::tooLarge(int status)
{
    Answer answer;
    answer.error = QNetworkReply::OperationCanceledError;
    answer.tooLarge = true;
    answer.status = status;
    return answer;
}

KeptConnections::Answer KeptConnections::whole(const Connection *connection)
{
    Answer answer;
    answer.status = connection->status;
    answer.location = connection->location;
    answer.body = connection->body;
    if (connection->encoding.contains("gzip") && !answer.body.isEmpty()) {
        bool overflow = false;
        answer.body = Statics::uncompressBa(answer.body, connection->request->limit, &overflow);
        if (overflow)
            return tooLarge(connection->status);
    }
    return answer;
}

void KeptConnections::closed(Connection *connection)
{
    if (!connection->request) {
        drop(connection);
        return;
    }
    if (connection->socket->bytesAvailable() > 0) {
        readAnswer(connection);
        if (connection->dropped || !connection->request)
            return;
    }
    if (connection->phase == Connection::Phase::UntilClose) {
        finish(connection, whole(connection), false);
        return;
    }
    // A kept connection the server closed while the request went out: sent once more on a new one.
    if (connection->served > 0 && !connection->answering && !connection->request->retried) {
        std::unique_ptr<Request> request = std::move(connection->request);
        drop(connection);
        request->retried = true;
        Connection *fresh = open(request->url);
        attach(fresh, std::move(request));
        return;
    }
    fail(connection, QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed before the answer ended"));
}

void KeptConnections::socketError(Connection *connection)
{
    const QAbstractSocket::SocketError error = connection->socket->error();
    if (error == QAbstractSocket::RemoteHostClosedError) {
        // disconnected() follows or came already.
        if (connection->socket->state() == QAbstractSocket::UnconnectedState)
            closed(connection);
        return;
    }
    if (!connection->request) {
        drop(connection);
        return;
    }
    fail(connection, networkError(error), connection->socket->errorString());
}

void KeptConnections::fail(Connection *connection, QNetworkReply::NetworkError error, const QString &text)
{
    if (!connection->request) {
        drop(connection);
        return;
    }
    Answer answer;
    answer.error = error;
    answer.errorText = text;
    answer.status = connection->status;
    finish(connection, answer, false);
}

void KeptConnections::finish(Connection *connection, Answer answer, bool keep)
{
    connection->timer->stop();
    std::unique_ptr<Request> request = std::move(connection->request);
    ++connection->served;
    connection->reset();
    if (!keep || connection->socket->state() != QAbstractSocket::ConnectedState)
        drop(connection);
    // Last: the callback may send the next request, on this connection too.
    if (request && request->done)
        request->done(answer);
}

void KeptConnections::drop(Connection *connection)
{
    if (connection->dropped)
        return;
    connection->dropped = true;
    m_connections.removeOne(connection);
    connection->socket->disconnect(this);
    connection->timer->disconnect(this);
    connection->timer->stop();
    connection->socket->abort();
    // A request still on it goes unanswered: only the destructor drops one.
    connection->request.reset();
    // Callers up the stack may still look at it.
    m_dropped << connection;
    if (m_dropped.size() == 1) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                for (Connection *dead : qAsConst(m_dropped)) {
                    delete dead->socket;
                    delete dead->timer;
                }
                qDeleteAll(m_dropped);
                m_dropped.clear();
            },
            Qt::QueuedConnection);
    }
}

void KeptConnections::abortAll()
{
    const QList<Connection *> all = m_connections;
    for (Connection *connection : all) {
        if (!connection->dropped && connection->request)
            fail(connection, QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
    }
}
