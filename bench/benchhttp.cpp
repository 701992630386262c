// POSTs through each request frame against the stand-in server, plain and over TLS:
// the time per request beside the stand-in's own work, which is the same request
// written by a bare socket in one piece on one kept-alive connection.
// Run by hand: build/bench/benchhttp [requests]
#include "benchdata.h"
#include "benchoutput.h"
#include "standinserver.h"
#include "common/statics.h"
#include "marketplaces/api_ebay_kleinanzeigen.h"
#include "marketplaces/blockinghttp.h"
#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QUrlQuery>

#include <cstdio>
#include <functional>
#include <vector>

namespace {
// About what a counter statistics batch of 31 ad numbers sends.
const QByteArray kBody = "ids=" + QByteArray("1234567890%2C").repeated(30) + "1234567890";

struct Figure
{
    double perRequestMs = 0;
    int connections = 0;
    bool ok = true;
};

Figure measure(StandInServer &server, int requests, const std::function<bool()> &round)
{
    const int before = server.connectionCount();
    server.clearRequests();
    QElapsedTimer timer;
    timer.start();
    Figure figure;
    figure.ok = round();
    figure.perRequestMs = double(timer.nsecsElapsed()) / 1e6 / requests;
    figure.connections = server.connectionCount() - before;
    figure.ok = figure.ok && server.requestCount() == requests;
    return figure;
}

// The stand-in's own work: each request leaves in one write on one connection, and the
// answer is read as it comes; nothing else is done.
bool bareSocketRound(const StandInServer &server, bool tls, int requests)
{
    QSslSocket socket;
    if (tls) {
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port());
        if (!socket.waitForEncrypted(10000))
            return false;
    } else {
        socket.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        if (!socket.waitForConnected(10000))
            return false;
    }
    const QByteArray request = "POST /frame HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.port())
        + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " + QByteArray::number(kBody.size())
        + "\r\n\r\n" + kBody;
    QByteArray buffer;
    for (int i = 0; i < requests; ++i) {
        socket.write(request);
        for (;;) {
            const int headerEnd = buffer.indexOf("\r\n\r\n");
            if (headerEnd >= 0) {
                const int at = buffer.indexOf("Content-Length: ");
                const int length = buffer.mid(at + 16, buffer.indexOf('\r', at) - at - 16).toInt();
                if (buffer.size() >= headerEnd + 4 + length) {
                    buffer.remove(0, headerEnd + 4 + length);
                    break;
                }
            }
            if (!socket.waitForReadyRead(10000))
                return false;
            buffer += socket.readAll();
        }
    }
    return true;
}

void line(const char *name, const Figure &figure, const Figure &reference)
{
    std::printf("  %-58s %7.3f ms per request, %4d connection(s), %+7.3f ms above the stand-in's own work%s\n", name,
                figure.perRequestMs, figure.connections, figure.perRequestMs - reference.perRequestMs,
                figure.ok ? "" : "  (FAILED)");
    std::fflush(stdout);
}

void run(const char *transport, StandInServer::Transport kind, int requests, Dbfunc &db)
{
    StandInServer server(kind);
    const bool tls = kind == StandInServer::Transport::Tls;
    server.on("*", "/frame", StandInReply::text("OK"));
    server.on("*", "/relay/ad_vip.php", StandInReply::json(R"({"counters":[]})"));
    QCoreApplication::instance()->setProperty("avapiurl", server.url(QStringLiteral("/relay")));
    std::printf("%s, %d requests each, body %d bytes:\n", transport, requests, int(kBody.size()));

    const Figure reference = measure(server, requests, [&] { return bareSocketRound(server, tls, requests); });
    line("stand-in's own work (one write per request)", reference, reference);

    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(server.url(QStringLiteral("/frame"))));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    BlockingHttp::send(manager, request, nullptr, 30000); // the connection stands before the clock starts
    line("BlockingHttp GET, one manager", measure(server, requests, [&] {
             bool ok = true;
             for (int i = 0; i < requests; ++i)
                 ok = BlockingHttp::send(manager, request, nullptr, 30000).ok() && ok;
             return ok;
         }),
         reference);
    line("BlockingHttp POST, one manager", measure(server, requests, [&] {
             bool ok = true;
             for (int i = 0; i < requests; ++i)
                 ok = BlockingHttp::send(manager, request, &kBody, 30000).ok() && ok;
             return ok;
         }),
         reference);

    {
        Api_Ebay_Kleinanzeigen client(QStringLiteral("bench@example.de"), QString(), QStringLiteral("token"), &db);
        QStringList warmUp{QStringLiteral("1")};
        client.GetStats(warmUp, 0);
        QStringList ids;
        for (int i = 0; i < requests * 31; ++i)
            ids << QString::number(100000000 + i);
        line("eBay Kleinanzeigen counter statistics (sendAndWait)", measure(server, requests, [&] {
                 client.GetStats(ids, 0);
                 return client.lastError.isEmpty();
             }),
             reference);
    }

    // The blocking helpers keep one manager per thread: after the first call, their
    // requests go on its kept connection, like the stand-in's own work.
    const auto besideStandIn = [&](const char *name, const std::function<bool()> &call) {
        call();
        int connections = 0;
        bool ok = true;
        std::vector<double> own;
        std::vector<double> standIn;
        BenchOutput::alternate(
            name,
            [&] {
                const Figure figure = measure(server, requests, [&] {
                    bool all = true;
                    for (int i = 0; i < requests; ++i)
                        all = call() && all;
                    return all;
                });
                connections += figure.connections;
                ok = ok && figure.ok;
                own.push_back(figure.perRequestMs);
                return own.back();
            },
            "stand-in's own work",
            [&] {
                standIn.push_back(
                    measure(server, requests, [&] { return bareSocketRound(server, tls, requests); }).perRequestMs);
                return standIn.back();
            },
            3, "ms/request");
        std::printf("  %s: %+.3f ms (min), %+.3f ms (median) per request over the stand-in; %d new connection(s) over "
                    "the rounds%s\n",
                    name, BenchOutput::figuresOf(own).min - BenchOutput::figuresOf(standIn).min,
                    BenchOutput::figuresOf(own).median - BenchOutput::figuresOf(standIn).median, connections,
                    ok ? "" : "  (FAILED)");
        std::fflush(stdout);
    };
    besideStandIn("Statics::HttpGetJson POST", [&] {
        return Statics::HttpGetJson(server.url(QStringLiteral("/frame")), QString::fromLatin1(kBody),
                                    QMap<QString, QString>(), 30, nullptr)
            == QLatin1String("OK");
    });
    QUrlQuery form(QString::fromLatin1(kBody));
    besideStandIn("Statics::HttpGet form POST", [&] {
        return Statics::HttpGet(server.url(QStringLiteral("/frame")), &form, 30, false) == QLatin1String("OK");
    });
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qInstallMessageHandler(BenchOutput::quiet);
    const int requests = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;
    BenchDataDir dir;
    Dbfunc db(dir.path() + QLatin1Char('/'));
    run("plain TCP", StandInServer::Transport::Plain, requests, db);
    run("TLS", StandInServer::Transport::Tls, requests, db);
    return 0;
}
