#include "common/keptconnections.h"
#include "compressedbody.h"
#include "standinserver.h"

#include <QDeadlineTimer>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

namespace {

// Answers each request with the next canned bytes exactly as they stand: framings the stand-in
// server never sends, split heads, servers that close.
class RawServer : public QObject
{
public:
    struct Step
    {
        QByteArray bytes;
        bool closeAfter = false; // closes the connection once the bytes are out
        int split = 0;           // sends the first bytes, the rest a moment later
    };

    RawServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++connections;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QUrl url(const QString &path = QStringLiteral("/p")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

    QList<Step> steps;
    int connections = 0;
    int requests = 0;
    QByteArray lastRequest;

private:
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        int end;
        while ((end = buffer.indexOf("\r\n\r\n")) >= 0) {
            lastRequest = buffer.left(end + 4);
            buffer.remove(0, end + 4);
            const Step step = steps.value(requests++);
            if (step.bytes.isEmpty() && step.closeAfter) {
                socket->disconnectFromHost();
                return;
            }
            const int split = step.split > 0 ? step.split : step.bytes.size();
            socket->write(step.bytes.left(split));
            socket->flush();
            QPointer<QTcpSocket> guard(socket);
            const auto rest = [guard, step, split] {
                if (!guard)
                    return;
                guard->write(step.bytes.mid(split));
                if (step.closeAfter)
                    guard->disconnectFromHost();
            };
            if (step.split > 0)
                QTimer::singleShot(30, this, rest);
            else
                rest();
        }
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

struct Fetched
{
    KeptConnections::Answer answer;
    int calls = 0;
};

// One GET, waited for; the answer and how often it was reported.
Fetched fetch(KeptConnections &kept, const QUrl &url, qint64 limit = 1024 * 1024, int timeoutMs = 10000)
{
    auto fetched = std::make_shared<Fetched>();
    kept.get(url, {QByteArray("User-Agent: test")}, limit, timeoutMs, [fetched](const KeptConnections::Answer &answer) {
        fetched->answer = answer;
        ++fetched->calls;
    });
    for (QDeadlineTimer deadline(15000); fetched->calls == 0 && !deadline.hasExpired();)
        QTest::qWait(5);
    // A second report would come right after the first.
    QTest::qWait(20);
    return *fetched;
}

} // namespace

class TestKeptConnections : public QObject
{
    Q_OBJECT

private slots:
    void answersAreFramed_data();
    void answersAreFramed();
    void connectionsAreKept();
    void closedKeptConnectionIsTriedOnceMore();
    void timeoutAndAbortEndTheRequest();
    void encryptedConnectionsCheckTheCertificate();
    void otherAddressesGoElsewhere();
};

void TestKeptConnections::answersAreFramed_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("split");
    QTest::addColumn<bool>("closeAfter");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("tooLarge");
    QTest::addColumn<bool>("kept"); // the connection is left for the next request

    const qint64 mb = 1024 * 1024;
    const int ok = QNetworkReply::NoError;
    const int protocol = QNetworkReply::ProtocolFailure;
    const int cancelled = QNetworkReply::OperationCanceledError;
    const QByteArray picture(3000, 'p');
    const QByteArray packed = gzipped(picture);
    QTest::newRow("length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << 0 << false << mb << ok
                            << 200 << QByteArray("hello") << false << true;
    QTest::newRow("head split in the middle")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 5\r\n\r\nhello") << 20 << false << mb
        << ok << 200 << QByteArray("hello") << false << true;
    QTest::newRow("split between head and body")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << 37 << false << mb << ok << 200
        << QByteArray("hello") << false << true;
    QTest::newRow("bare line ends") << QByteArray("HTTP/1.1 200 OK\nContent-Length: 2\n\nhi") << 0 << false << mb << ok
                                    << 200 << QByteArray("hi") << false << true;
    QTest::newRow("chunked with extension and trailer")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n6\r\n world\r\n0\r\n"
                      "X-Trailer: 1\r\n\r\n")
        << 60 << false << mb << ok << 200 << QByteArray("hello world") << false << true;
    QTest::newRow("until the server closes") << QByteArray("HTTP/1.0 200 OK\r\n\r\nall of it") << 0 << true << mb << ok
                                             << 200 << QByteArray("all of it") << false << false;
    QTest::newRow("gzip inflated") << QByteArray("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: "
                                                 + QByteArray::number(packed.size()) + "\r\n\r\n" + packed)
                                   << 0 << false << mb << ok << 200 << picture << false << true;
    QTest::newRow("continue before the answer")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok") << 0 << false << mb
        << ok << 200 << QByteArray("ok") << false << true;
    QTest::newRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << 0 << false << mb << ok << 204
                                << QByteArray() << false << true;
    QTest::newRow("error status with its page")
        << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found") << 0 << false << mb << ok << 404
        << QByteArray("not found") << false << true;
    QTest::newRow("declared length past the limit")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n") + QByteArray(5000, 'x') << 0 << false
        << qint64(4000) << cancelled << 200 << QByteArray() << true << false;
    QTest::newRow("chunks past the limit")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfa0\r\n") + QByteArray(4000, 'x')
               + "\r\nfa0\r\n" + QByteArray(4000, 'x') + "\r\n0\r\n\r\n"
        << 0 << false << qint64(6000) << cancelled << 200 << QByteArray() << true << false;
    QTest::newRow("until close past the limit") << QByteArray("HTTP/1.1 200 OK\r\n\r\n") + QByteArray(5000, 'x') << 0
                                                << true << qint64(4000) << cancelled << 200 << QByteArray() << true << false;
    const QByteArray bomb = gzipOfZeros(64 * mb);
    QTest::newRow("gzip inflating past the limit")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + QByteArray::number(bomb.size())
                      + "\r\n\r\n" + bomb)
        << 0 << false << mb << cancelled << 200 << QByteArray() << true << true;
    QTest::newRow("not http") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << 0 << false << mb << protocol << 0
                              << QByteArray() << false << false;
    QTest::newRow("endless head") << QByteArray("HTTP/1.1 200 OK\r\nX: ") + QByteArray(70000, 'h') << 0 << false << mb
                                  << protocol << 0 << QByteArray() << false << false;
    QTest::newRow("two lengths") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc")
                                 << 0 << false << mb << protocol << 200 << QByteArray() << false << false;
    QTest::newRow("bad chunk size") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n") << 0
                                    << false << mb << protocol << 200 << QByteArray() << false << false;
    QTest::newRow("closed inside the body") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort") << 0
                                            << true << mb << int(QNetworkReply::RemoteHostClosedError) << 200
                                            << QByteArray() << false << false;
}

void TestKeptConnections::answersAreFramed()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, split);
    QFETCH(bool, closeAfter);
    QFETCH(qint64, limit);
    QFETCH(int, error);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, tooLarge);
    QFETCH(bool, kept);
    RawServer server;
    server.steps << RawServer::Step{answer, closeAfter, split};
    KeptConnections connections;

    const Fetched fetched = fetch(connections, server.url(QStringLiteral("/a/b?c=d%20e")), limit);
    QCOMPARE(fetched.calls, 1);
    QCOMPARE(int(fetched.answer.error), error);
    QCOMPARE(fetched.answer.status, status);
    QCOMPARE(fetched.answer.body, body);
    QCOMPARE(fetched.answer.tooLarge, tooLarge);
    QVERIFY(server.lastRequest.startsWith("GET /a/b?c=d%20e HTTP/1.1\r\nHost: 127.0.0.1:"));
    QVERIFY(server.lastRequest.contains("\r\nUser-Agent: test\r\n"));
    // Only a whole answer, its end known, leaves its connection for the next request.
    QCOMPARE(connections.connectionCount(), kept ? 1 : 0);
}

void TestKeptConnections::connectionsAreKept()
{
    StandInServer server;
    server.on("GET", "/a", StandInReply::text("first"));
    server.on("GET", "/b", StandInReply::redirect("/a"));
    KeptConnections kept;
    QCOMPARE(fetch(kept, server.url("/a")).answer.body, QByteArray("first"));
    const Fetched redirect = fetch(kept, server.url("/b"));
    // Redirects are the caller's to follow.
    QCOMPARE(redirect.answer.status, 302);
    QCOMPARE(redirect.answer.location, QByteArray("/a"));
    QCOMPARE(fetch(kept, server.url("/a")).answer.body, QByteArray("first"));
    QCOMPARE(server.connectionCount(), 1);
    QCOMPARE(kept.connectionCount(), 1);

    // Requests running side by side each get a connection of their own; all are kept.
    auto answers = std::make_shared<QList<QByteArray>>();
    server.on("GET", "/slow", StandInReply::text("slow"));
    for (int i = 0; i < 3; ++i)
        kept.get(server.url("/slow"), {}, 1024, 10000,
                 [answers](const KeptConnections::Answer &answer) { *answers << answer.body; });
    QTRY_COMPARE(answers->size(), 3);
    QCOMPARE(*answers, QList<QByteArray>({"slow", "slow", "slow"}));
    QCOMPARE(kept.connectionCount(), 3);
}

void TestKeptConnections::closedKeptConnectionIsTriedOnceMore()
{
    const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    RawServer server;
    // The second request finds its kept connection closed by the server: it goes again on a
    // new one. The fourth finds the same, and its second try is closed too: that ends it.
    server.steps << RawServer::Step{answer} << RawServer::Step{QByteArray(), true} << RawServer::Step{answer}
                 << RawServer::Step{QByteArray(), true} << RawServer::Step{QByteArray(), true};
    KeptConnections kept;
    QCOMPARE(fetch(kept, server.url(QStringLiteral("?x=1"))).answer.body, QByteArray("ok"));
    QVERIFY(server.lastRequest.startsWith("GET /?x=1 HTTP/1.1\r\n"));
    const Fetched second = fetch(kept, server.url());
    QCOMPARE(second.calls, 1);
    QCOMPARE(second.answer.error, QNetworkReply::NoError);
    QCOMPARE(second.answer.body, QByteArray("ok"));
    QCOMPARE(server.connections, 2);

    const Fetched third = fetch(kept, server.url());
    QCOMPARE(third.calls, 1);
    QCOMPARE(third.answer.error, QNetworkReply::RemoteHostClosedError);
    QCOMPARE(server.requests, 5);
    QCOMPARE(server.connections, 3);
    QCOMPARE(kept.connectionCount(), 0);
}

void TestKeptConnections::timeoutAndAbortEndTheRequest()
{
    StandInServer server;
    server.on("GET", "/hang", StandInReply::stalled());
    KeptConnections kept;
    const Fetched late = fetch(kept, server.url("/hang"), 1024, 200);
    QCOMPARE(late.calls, 1);
    QCOMPARE(late.answer.error, QNetworkReply::OperationCanceledError);
    QCOMPARE(kept.connectionCount(), 0);

    auto errors = std::make_shared<QList<QNetworkReply::NetworkError>>();
    for (int i = 0; i < 2; ++i)
        kept.get(server.url("/hang"), {}, 1024, 60000,
                 [errors](const KeptConnections::Answer &answer) { *errors << answer.error; });
    QTRY_COMPARE(server.requestsTo("/hang").size(), 3);
    kept.abortAll();
    QCOMPARE(*errors, QList<QNetworkReply::NetworkError>({QNetworkReply::OperationCanceledError, QNetworkReply::OperationCanceledError}));
    QCOMPARE(kept.connectionCount(), 0);

    // Nothing answers: no connection at all.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    const Fetched refused = fetch(kept, QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port)));
    QCOMPARE(refused.calls, 1);
    QCOMPARE(refused.answer.error, QNetworkReply::ConnectionRefusedError);
}

void TestKeptConnections::encryptedConnectionsCheckTheCertificate()
{
    StandInServer trusted(StandInServer::Transport::Tls);
    trusted.on("GET", "/a", StandInReply::text("secret"));
    KeptConnections kept;
    QCOMPARE(fetch(kept, trusted.url("/a")).answer.body, QByteArray("secret"));
    QCOMPARE(fetch(kept, trusted.url("/a")).answer.body, QByteArray("secret"));
    QCOMPARE(trusted.connectionCount(), 1);

    StandInServer untrusted(StandInServer::Transport::UntrustedTls);
    untrusted.on("GET", "/a", StandInReply::text("secret"));
    const Fetched refused = fetch(kept, untrusted.url("/a"));
    QCOMPARE(refused.calls, 1);
    QCOMPARE(refused.answer.error, QNetworkReply::SslHandshakeFailedError);
    QVERIFY(refused.answer.body.isEmpty());
    QCOMPARE(untrusted.requestCount(), 0);
}

void TestKeptConnections::otherAddressesGoElsewhere()
{
    QVERIFY(KeptConnections::suits(QUrl("http://shop.example/a.jpg")));
    QVERIFY(KeptConnections::suits(QUrl("https://shop.example:8443/a.jpg")));
    QVERIFY(!KeptConnections::suits(QUrl("ftp://shop.example/a.jpg")));
    QVERIFY(!KeptConnections::suits(QUrl("file:///tmp/a.jpg")));
    QVERIFY(!KeptConnections::suits(QUrl("http://user:secret@shop.example/a.jpg")));
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 3128));
    const bool proxied = KeptConnections::suits(QUrl("http://shop.example/a.jpg"));
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    QVERIFY(!proxied);
}

QTEST_GUILESS_MAIN(TestKeptConnections)
#include "testkeptconnections.moc"
