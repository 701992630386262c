#pragma once

#include <QAtomicInt>
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>

class QThread;
class StandInWorker;

// One canned answer of the stand-in server.
struct StandInReply
{
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;    // answer only after this many milliseconds
    bool gzip = false;  // send the body gzip-compressed with "Content-Encoding: gzip"
    bool hang = false;  // never answer (for time-out tests)
    bool drop = false;  // close the connection without an answer

    static StandInReply text(const QByteArray &body, int status = 200);
    static StandInReply json(const QByteArray &body, int status = 200);
    static StandInReply redirect(const QByteArray &location, int status = 302);
    static StandInReply stalled();
    static StandInReply dropped();
    StandInReply &withHeader(const QByteArray &name, const QByteArray &value);
};

// One request as the server received it.
struct RecordedRequest
{
    QByteArray method;
    QByteArray target; // as sent, still percent-encoded
    QString path;
    QUrlQuery query;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

// A small HTTP/1.1 server on 127.0.0.1 that plays the outside services in tests.
// It runs on a thread of its own, so blocking callers on the test thread work.
// Over TLS it shows a certificate for 127.0.0.1 that this process then trusts;
// the clients' certificate checks stay on. UntrustedTls shows a self-signed one
// that is never trusted.
// Routes are matched on method and path ("*" matches any method); queued
// replies of a route are used once each before its standing reply; unknown
// routes answer 404. Every request is recorded.
class StandInServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<StandInReply(const RecordedRequest &)>;

    enum class Transport { Plain, Tls, UntrustedTls };

    explicit StandInServer(Transport transport = Transport::Plain);
    ~StandInServer() override;

    quint16 port() const { return m_port; }
    QUrl baseUrl() const;
    QString url(const QString &path) const;

    void on(const QByteArray &method, const QString &path, const StandInReply &reply);
    void enqueue(const QByteArray &method, const QString &path, const StandInReply &reply);
    // A handler answers every request that no route matches.
    void setFallback(const Handler &handler);
    void reset();

    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requestsTo(const QString &path) const;
    RecordedRequest lastRequest() const;
    int requestCount() const;
    void clearRequests();
    // TCP connections accepted so far.
    int connectionCount() const { return m_connections.loadAcquire(); }

    static QByteArray fixture(const QString &name); // a file of tests/data

signals:
    void requestReceived();

private:
    friend class StandInWorker;
    StandInReply answer(const RecordedRequest &request);

    mutable QMutex m_mutex;
    QMap<QString, StandInReply> m_routes;
    QMap<QString, QList<StandInReply>> m_queued;
    Handler m_fallback;
    QList<RecordedRequest> m_requests;

    QThread *m_thread = nullptr;
    StandInWorker *m_worker = nullptr;
    quint16 m_port = 0;
    bool m_tls = false;
    QAtomicInt m_connections;
};
