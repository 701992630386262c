#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QAbstractSocket;
class QTimer;

// Plain GET requests on kept connections, for many small downloads from a few hosts (shop
// pictures). Qt's HTTP stack reads the head of every answer on a plain connection one byte
// per system call, on a thread of its own; here the head is parsed from the socket's buffer
// on the caller's thread. No cookies, no proxy (suits() says when one would be used), no
// redirects followed: the answer's Location is handed back.
//
// Lives on one thread; every answer is reported there, once.
class KeptConnections : public QObject
{
public:
    struct Answer
    {
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorText; // English, for the log
        int status = 0;
        QByteArray location; // the Location header, as sent
        QByteArray body;     // inflated when it came gzip-compressed
        bool tooLarge = false; // past the limit: error set and no body
        bool unadmitted = false; // its admission refused the body: error set and no body
    };
    using Done = std::function<void(const Answer &)>;
    // Asked once an answer's head is read, before anything of its body is: with the length it
    // announces, -1 when it names none or is compressed. False ends the request unread.
    using Admit = std::function<bool(qint64 announced)>;

    explicit KeptConnections(QObject *parent = nullptr);
    ~KeptConnections() override;

    // Whether the address can go this way: http or https, and no proxy for it.
    static bool suits(const QUrl &url);

    // Sends a GET with the given extra header lines ("Name: value", without line end). The body
    // is bounded by `limit` before and after inflating; after `timeoutMs` the request ends with
    // OperationCanceledError, as a stop does.
    void get(const QUrl &url, const QList<QByteArray> &headerLines, qint64 limit, int timeoutMs, const Done &done,
             const Admit &admit = Admit());
    // Ends every running request with OperationCanceledError.
    void abortAll();

    // Connections open now, idle or busy (for tests).
    int connectionCount() const { return m_connections.size(); }

private:
    struct Request;
    struct Connection;

    // Puts the request on the connection and sends it once the connection is ready.
    void attach(Connection *connection, std::unique_ptr<Request> request);
    void send(Connection *connection);
    void readAnswer(Connection *connection);
    bool parseHead(Connection *connection);
    bool parseBody(Connection *connection);
    void closed(Connection *connection);
    static Answer tooLarge(int status);
    // The answer read whole, inflated within the request's limit.
    static Answer whole(const Connection *connection);
    void socketError(Connection *connection);
    void finish(Connection *connection, Answer answer, bool keep);
    void fail(Connection *connection, QNetworkReply::NetworkError error, const QString &text);
    void drop(Connection *connection);
    Connection *idleConnection(const QUrl &url);
    Connection *open(const QUrl &url);

    QList<Connection *> m_connections;
    QList<Connection *> m_dropped;
};
