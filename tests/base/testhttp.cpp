#include "common/jsonparse.h"
#include "common/mynetworkaccessmanager.h"
#include "common/persistentcookiejar.h"
#include "common/replybody.h"
#include "common/replytimeout.h"
#include "common/requestwatch.h"
#include "common/sendonce.h"
#include "common/statics.h"
#include "compressedbody.h"
#include "marketplaces/blockinghttp.h"
#include "marketplaces/multipartparts.h"
#include "standinserver.h"
#include "testdatadir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>
#include <QUrlQuery>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

const QByteArray BrowserAgent = "Mozilla/5.0 (Windows; U; Windows NT 6.1; en-US) AppleWebKit/534.20 "
                                "(KHTML, like Gecko) Chrome/11.0.672.2 Safari/534.20";

// A port on which nobody listens.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// TCP_NODELAY of each socket of this process connected to the port, read from the kernel.
QList<int> lowDelayOfSocketsTo(quint16 port)
{
    QList<int> values;
    const QStringList descriptors = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System);
    for (const QString &entry : descriptors) {
        const int fd = entry.toInt();
        int type = 0;
        socklen_t length = sizeof type;
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
            continue;
        sockaddr_storage peer{};
        length = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
            continue;
        const quint16 peerPort = peer.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in &>(peer).sin_port)
            : peer.ss_family == AF_INET6                   ? ntohs(reinterpret_cast<sockaddr_in6 &>(peer).sin6_port)
                                                           : 0;
        int value = -1;
        length = sizeof value;
        if (peerPort == port && getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &length) == 0)
            values << value;
    }
    return values;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestHttp : public QObject
{
    Q_OBJECT

private slots:
    void formPostAsSent();
    void getWithoutPostData();
    void refererRule_data();
    void refererRule();
    void errorsGiveEmptyText_data();
    void errorsGiveEmptyText();
    void timeoutEndsStalledRequest();
    void negativeTimeoutWaits();
    void gzipInflatedDeflateNot();
    void locationFollowedOnRequest();
    void locationLoopEnds();
    void jsonRequestAsSent();
    void jsonErrorBodyReturned();
    void jsonReplyHeaders();
    void jsonTimeoutAndRefused();
    void downloadWritesFile();
    void downloadKeepsExistingFile();
    void downloadFailuresSaveNothing_data();
    void downloadFailuresSaveNothing();
    void downloadFollowsRedirects();
    void uncompress_data();
    void uncompress();
    void uncompressStopsAtLimit();
    void answersPastLimitFail_data();
    void answersPastLimitFail();
    void throttling_data();
    void throttling();
    void replyTimeoutClosesHangingReply();
    void replyTimeoutLeavesFinishedReply();
    void cookiesSurviveReload();
    void cookieJarFileHandling();
    void sslSupport();
    void requestsLeaveWithoutDelay_data();
    void requestsLeaveWithoutDelay();
    void callsOfAThreadShareAConnection_data();
    void callsOfAThreadShareAConnection();
    void callsDoNotShareCookies();
    void onceRequestLeavesOnce_data();
    void onceRequestLeavesOnce();

private:
    QByteArray gzipped(const QByteArray &data);

    StandInServer m_server;
};

// The stand-in server's own gzip body, fetched without decoding.
QByteArray TestHttp::gzipped(const QByteArray &data)
{
    StandInReply packed = StandInReply::text(data);
    packed.gzip = true;
    m_server.on("GET", "/gzipped", packed);
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(m_server.url("/gzipped")));
    request.setRawHeader("Accept-Encoding", "gzip");
    QNetworkReply *reply = manager.get(request);
    QSignalSpy done(reply, &QNetworkReply::finished);
    done.wait(5000);
    return reply->readAll();
}

void TestHttp::formPostAsSent()
{
    m_server.reset();
    m_server.on("POST", "/form.php", StandInReply::text(QString::fromUtf8("gespeichert: ä").toUtf8()));
    QUrlQuery post;
    post.addQueryItem("user", "a&b");
    post.addQueryItem("text", QString::fromUtf8("Grüße zu 5€ +x"));

    QCOMPARE(Statics::HttpGet(m_server.url("/form.php"), &post, 5, false), QString::fromUtf8("gespeichert: ä"));
    const RecordedRequest request = m_server.lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.body, post.query(QUrl::FullyEncoded).toUtf8());
    QCOMPARE(QUrlQuery(QString::fromUtf8(request.body)).queryItemValue("user", QUrl::FullyDecoded), QString("a&b"));
    QCOMPARE(request.header("content-type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(request.header("accept-encoding"), QByteArray("gzip, deflate"));
    QCOMPARE(request.header("user-agent"), BrowserAgent);

    QUrlQuery empty;
    Statics::HttpGet(m_server.url("/form.php"), &empty, 5, false);
    QCOMPARE(m_server.lastRequest().method, QByteArray("POST"));
    QCOMPARE(m_server.lastRequest().body, QByteArray());
}

void TestHttp::getWithoutPostData()
{
    m_server.reset();
    m_server.on("GET", "/list", StandInReply::text("list"));
    m_server.on("GET", "/nul", StandInReply::text(QByteArray("before\0after", 12)));
    QCOMPARE(Statics::HttpGet(m_server.url("/list?q=1"), nullptr, 5, false), QString("list"));
    QCOMPARE(m_server.lastRequest().method, QByteArray("GET"));
    QCOMPARE(m_server.lastRequest().query.queryItemValue("q"), QString("1"));
    // A NUL costs nothing after it.
    QCOMPARE(Statics::HttpGet(m_server.url("/nul"), nullptr, 5, false), QString("before") + QChar(0xFFFD) + "after");
}

void TestHttp::refererRule_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("referer");

    const QByteArray home = "https://www.kleinanzeigen.de";
    QTest::newRow("shop") << "/shop/api" << home;
    QTest::newRow("willhaben") << "/willhaben/list" << QByteArray();
    QTest::newRow("shpock") << "/shpock/item" << QByteArray();
    QTest::newRow("kalaydo") << "/kalaydo.de/x" << QByteArray();
    QTest::newRow("markt.de") << "/markt.de/x" << QByteArray();
    QTest::newRow("quoka") << "/quoka.de/x" << QByteArray();
    QTest::newRow("gebraucht") << "/gebraucht.de/x" << QByteArray();
    QTest::newRow("case-sensitive") << "/Willhaben/x" << home;
}

void TestHttp::refererRule()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, referer);
    m_server.reset();
    m_server.setFallback([](const RecordedRequest &) { return StandInReply::text("ok"); });
    QCOMPARE(Statics::HttpGet(m_server.url(path), nullptr, 5, false), QString("ok"));
    QCOMPARE(m_server.lastRequest().header("referer"), referer);
}

void TestHttp::errorsGiveEmptyText_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("warning");

    QTest::newRow("404") << m_server.url("/missing?token=secret")
                         << QString("^ContentNotFoundError Fail to read \"%1\" with Status Code 404$")
                                .arg(QRegularExpression::escape(m_server.url("/missing")));
    QTest::newRow("500") << m_server.url("/broken")
                         << QString("^InternalServerError Fail to read \".*/broken\" with Status Code 500$");
    QTest::newRow("refused") << QString("http://user:pw@127.0.0.1:%1/x?key=1").arg(closedPort())
                             << QString("^StatusCode is not Valid for URL \"http://127.0.0.1:\\d+/x\"$");
}

void TestHttp::errorsGiveEmptyText()
{
    QFETCH(QString, url);
    QFETCH(QString, warning);
    m_server.reset();
    m_server.on("GET", "/broken", StandInReply::text("trace", 500));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    QCOMPARE(Statics::HttpGet(url, nullptr, 5, false), QString());
}

void TestHttp::timeoutEndsStalledRequest()
{
    m_server.reset();
    m_server.on("GET", "/slow", StandInReply::stalled());
    QTest::ignoreMessage(QtWarningMsg, QString("HTTP Timeout by \"%1\"").arg(m_server.url("/slow")).toUtf8().constData());
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(Statics::HttpGet(m_server.url("/slow?session=abc"), nullptr, 1, false), QString());
    QVERIFY(clock.elapsed() < 4000);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^HTTP Timeout by"));
    QCOMPARE(Statics::HttpGet(m_server.url("/slow"), nullptr, 0, false), QString());
}

void TestHttp::negativeTimeoutWaits()
{
    m_server.reset();
    StandInReply late = StandInReply::text("late");
    late.delayMs = 1500;
    m_server.on("GET", "/late", late);
    QCOMPARE(Statics::HttpGet(m_server.url("/late"), nullptr, -1, false), QString("late"));
}

void TestHttp::gzipInflatedDeflateNot()
{
    m_server.reset();
    StandInReply packed = StandInReply::text(QString::fromUtf8("entpackt: äöü").toUtf8());
    packed.gzip = true;
    m_server.on("*", "/packed", packed);
    const QByteArray raw = qCompress(QByteArray("deflated")).mid(4);
    m_server.on("*", "/deflate", StandInReply::text(raw).withHeader("Content-Encoding", "deflate"));

    QCOMPARE(Statics::HttpGet(m_server.url("/packed"), nullptr, 5, false), QString::fromUtf8("entpackt: äöü"));
    QCOMPARE(Statics::HttpGetJson(m_server.url("/packed"), "", {}, 5, nullptr), QString::fromUtf8("entpackt: äöü"));
    QCOMPARE(Statics::HttpGet(m_server.url("/deflate"), nullptr, 5, false), lenientUtf8(raw));
}

void TestHttp::locationFollowedOnRequest()
{
    m_server.reset();
    m_server.on("GET", "/old", StandInReply::redirect("/new?a=1"));
    m_server.on("GET", "/new", StandInReply::text("new place"));

    QTest::ignoreMessage(QtInfoMsg, "Location \"/new\"");
    QCOMPARE(Statics::HttpGet(m_server.url("/old"), nullptr, 5, false), QString());
    QCOMPARE(m_server.requestCount(), 1);

    QTest::ignoreMessage(QtInfoMsg, "Location \"/new\"");
    QCOMPARE(Statics::HttpGet(m_server.url("/old"), nullptr, 5, true), QString("new place"));
    QCOMPARE(m_server.lastRequest().path, QString("/new"));
    QCOMPARE(m_server.lastRequest().query.queryItemValue("a"), QString("1"));
}

void TestHttp::locationLoopEnds()
{
    m_server.reset();
    m_server.on("GET", "/ping", StandInReply::redirect("/pong"));
    m_server.on("GET", "/pong", StandInReply::redirect("/ping"));
    for (int i = 0; i < 6; ++i)
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Location"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Too many redirects"));
    QCOMPARE(Statics::HttpGet(m_server.url("/ping"), nullptr, 5, true), QString());
    QCOMPARE(m_server.requestCount(), 6);
}

void TestHttp::jsonRequestAsSent()
{
    m_server.reset();
    m_server.on("*", "/rest", StandInReply::json("{\"ok\":true}"));
    const QString body = QString::fromUtf8("{\"name\":\"Stühle\"}");
    const QMap<QString, QString> headers{{"Authorization", "Bearer t"}, {"User-Agent", "Custom"}};

    QCOMPARE(Statics::HttpGetJson(m_server.url("/rest"), body, headers, 5, nullptr), QString("{\"ok\":true}"));
    RecordedRequest request = m_server.lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.body, body.toUtf8());
    QCOMPARE(request.header("content-type"), QByteArray("application/json"));
    QCOMPARE(request.header("accept-encoding"), QByteArray("gzip, deflate"));
    QCOMPARE(request.header("authorization"), QByteArray("Bearer t"));
    QCOMPARE(request.header("user-agent"), QByteArray("Custom"));
    QCOMPARE(request.header("referer"), QByteArray());

    Statics::HttpGetJson(m_server.url("/rest"), "", {}, 5, nullptr);
    request = m_server.lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.header("user-agent"), QByteArray("Adverdo"));
}

void TestHttp::jsonErrorBodyReturned()
{
    m_server.reset();
    m_server.on("GET", "/rest", StandInReply::json("{\"error\":\"secret token\"}", 401));
    QMap<QString, QString> replyHeaders{{"stale", "x"}};
    // The answer may hold tokens: the log gets its size only.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^AuthenticationRequiredError Fail to read \".*/rest\" with "
                                                          "Status Code 401 Response: 24 characters$"));
    QCOMPARE(Statics::HttpGetJson(m_server.url("/rest"), "", {}, 5, &replyHeaders),
             QString("{\"error\":\"secret token\"}"));
    QVERIFY(replyHeaders.isEmpty());

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^ContentNotFoundError"));
    QCOMPARE(Statics::HttpGetJson(m_server.url("/nothing"), "", {}, 5, nullptr), QString("not found"));
}

void TestHttp::jsonReplyHeaders()
{
    m_server.reset();
    m_server.on("GET", "/items", StandInReply::json("[]", 201)
                                     .withHeader("X-Plenty-Global-Short-Period-Calls-Left", "  9 ")
                                     .withHeader("Location", "/items/7"));
    QMap<QString, QString> replyHeaders{{"stale", "x"}};
    QTest::ignoreMessage(QtInfoMsg, "Location \"/items/7\"");
    QCOMPARE(Statics::HttpGetJson(m_server.url("/items"), "", {}, 5, &replyHeaders), QString("[]"));
    QVERIFY(!replyHeaders.contains("stale"));
    QCOMPARE(replyHeaders.value("X-Plenty-Global-Short-Period-Calls-Left"), QString("9"));
    QCOMPARE(replyHeaders.value("Location"), QString("/items/7"));
    QCOMPARE(m_server.requestCount(), 1);
}

void TestHttp::jsonTimeoutAndRefused()
{
    m_server.reset();
    m_server.on("GET", "/slow", StandInReply::stalled());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^HTTP Timeout by \".*/slow\"$"));
    QString failure;
    QCOMPARE(Statics::HttpGetJson(m_server.url("/slow"), "", {}, 1, nullptr, &failure), QString());
    QCOMPARE(failure, QStringLiteral("Zeitüberschreitung: 127.0.0.1 hat nicht rechtzeitig geantwortet"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^No HTTP answer from"));
    QCOMPARE(Statics::HttpGetJson(QString("http://127.0.0.1:%1/").arg(closedPort()), "", {}, 5, nullptr, &failure),
             QString());
    QVERIFY2(failure.startsWith(QStringLiteral("Keine Verbindung zu 127.0.0.1: die Verbindung wurde abgelehnt")),
             qPrintable(failure));
}

void TestHttp::downloadWritesFile()
{
    TestDataDir dir;
    m_server.reset();
    StandInReply picture = StandInReply::text("JPEGDATA");
    picture.gzip = true;
    m_server.on("GET", "/pic.jpg", picture);
    const QString file = dir.filePath("pic.jpg");

    QVERIFY(Statics::DownloadURL(m_server.url("/pic.jpg"), file, false, "https://shop.example/"));
    QCOMPARE(readFile(file), QByteArray("JPEGDATA"));
    const RecordedRequest request = m_server.lastRequest();
    QCOMPARE(request.header("referer"), QByteArray("https://shop.example/"));
    QCOMPARE(request.header("user-agent"), BrowserAgent);

    Statics::DownloadURL(m_server.url("/pic.jpg"), dir.filePath("second.jpg"), false, "");
    QCOMPARE(m_server.lastRequest().header("referer"), QByteArray());
}

void TestHttp::downloadKeepsExistingFile()
{
    TestDataDir dir;
    m_server.reset();
    m_server.on("GET", "/pic.jpg", StandInReply::text("NEW"));
    const QString file = dir.filePath("pic.jpg");
    QFile existing(file);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("OLD");
    existing.close();

    QVERIFY(Statics::DownloadURL(m_server.url("/pic.jpg"), file, false, ""));
    QCOMPARE(m_server.requestCount(), 0);
    QCOMPARE(readFile(file), QByteArray("OLD"));

    QVERIFY(Statics::DownloadURL(m_server.url("/pic.jpg"), file, true, ""));
    QCOMPARE(readFile(file), QByteArray("NEW"));
}

void TestHttp::downloadFailuresSaveNothing_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");

    QTest::newRow("404") << "/missing" << "^Error while downloading \".*/missing\" , return: ContentNotFoundError$";
    QTest::newRow("stalled") << "/slow" << "^Error while downloading \".*/slow\" , return: TimeoutError$";
    QTest::newRow("no content") << "/empty" << "^http result 204$";
}

void TestHttp::downloadFailuresSaveNothing()
{
    QFETCH(QString, path);
    QFETCH(QString, message);
    TestDataDir dir;
    m_server.reset();
    m_server.on("GET", "/slow", StandInReply::stalled());
    m_server.on("GET", "/empty", StandInReply::text("", 204));
    const QString file = dir.filePath("out.bin");

    QTest::ignoreMessage(path == "/empty" ? QtInfoMsg : QtWarningMsg, QRegularExpression(message));
    QElapsedTimer clock;
    clock.start();
    const bool ok = Statics::DownloadURL(m_server.url(path), file, true, "", 1);
    QVERIFY(clock.elapsed() < 4000);
    // A 204 is a success without a body; everything else fails and leaves no file.
    QCOMPARE(ok, path == "/empty");
    QCOMPARE(QFile::exists(file), path == "/empty");
}

void TestHttp::downloadFollowsRedirects()
{
    TestDataDir dir;
    m_server.reset();
    m_server.on("GET", "/a", StandInReply::redirect("/b"));
    m_server.on("GET", "/b", StandInReply::text("BODY"));
    m_server.on("GET", "/created", StandInReply::text("", 201).withHeader("Location", "/b"));
    m_server.on("GET", "/loop", StandInReply::redirect("/loop"));

    QVERIFY(Statics::DownloadURL(m_server.url("/a"), dir.filePath("a"), true, ""));
    QCOMPARE(readFile(dir.filePath("a")), QByteArray("BODY"));

    QTest::ignoreMessage(QtInfoMsg, "http result 201");
    QVERIFY(Statics::DownloadURL(m_server.url("/created"), dir.filePath("c"), true, ""));
    QCOMPARE(readFile(dir.filePath("c")), QByteArray("BODY"));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Error while downloading .*TooManyRedirectsError$"));
    QVERIFY(!Statics::DownloadURL(m_server.url("/loop"), dir.filePath("l"), true, ""));
    QVERIFY(!QFile::exists(dir.filePath("l")));
}

void TestHttp::uncompress_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    QByteArray text;
    for (int i = 0; i < 400; ++i)
        text += "line " + QByteArray::number(i) + " of a longer reply\n";
    const QByteArray packed = gzipped(text);
    QTest::newRow("gzip over many blocks") << packed << text;
    QTest::newRow("zlib") << qCompress(text).mid(4) << text;
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("four bytes") << packed.left(4) << QByteArray();
    QTest::newRow("no stream") << QByteArray("plain text, not packed") << QByteArray();
    const QByteArray cut = Statics::uncompressBa(packed.left(packed.size() / 2));
    QTest::newRow("cut short") << packed.left(packed.size() / 2) << text.left(cut.size());
}

void TestHttp::uncompress()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QCOMPARE(Statics::uncompressBa(input), expected);
}

void TestHttp::uncompressStopsAtLimit()
{
    const QByteArray bomb = gzipOfZeros(64 * 1024 * 1024);
    QVERIFY(bomb.size() < 200 * 1024);
    bool tooLarge = false;
    QVERIFY(Statics::uncompressBa(bomb, 1024 * 1024, &tooLarge).isEmpty());
    QVERIFY(tooLarge);
    const QByteArray small = gzipOfZeros(1000);
    QCOMPARE(Statics::uncompressBa(small, 1000, &tooLarge), QByteArray(1000, '\0'));
    QVERIFY(!tooLarge);
}

// Each road that reads a reply fails on an answer past its limit, before or after
// inflating, with the German text naming the limit, and keeps nothing of it.
void TestHttp::answersPastLimitFail_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<bool>("packed");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("limitMb");

    const qint64 mb = 1024 * 1024;
    QTest::newRow("json, gzip inflating to 1 GB") << "json" << true << 1024 * mb << qint64(32);
    QTest::newRow("json, plain 33 MB") << "json" << false << 33 * mb << qint64(32);
    QTest::newRow("form, gzip inflating to 64 MB") << "form" << true << 64 * mb << qint64(32);
    QTest::newRow("download, gzip inflating to 64 MB") << "download" << true << 64 * mb << qint64(20);
    QTest::newRow("download, plain 21 MB") << "download" << false << 21 * mb << qint64(20);
    QTest::newRow("client, gzip inflating to 1 GB") << "client" << true << 1024 * mb << qint64(32);
    QTest::newRow("client, plain 33 MB") << "client" << false << 33 * mb << qint64(32);
}

void TestHttp::answersPastLimitFail()
{
    QFETCH(QString, road);
    QFETCH(bool, packed);
    QFETCH(qint64, size);
    QFETCH(qint64, limitMb);

    TestDataDir dir;
    m_server.reset();
    m_server.on("*", "/huge",
                packed ? StandInReply::json(gzipOfZeros(size)).withHeader("Content-Encoding", "gzip")
                       : StandInReply::json(QByteArray(int(size), ' ')));
    const QString url = m_server.url("/huge");
    const QString limitText = QStringLiteral("größer als %1 MB").arg(limitMb);

    if (road == QLatin1String("json")) {
        QString failure;
        QCOMPARE(Statics::HttpGetJson(url, QString(), {}, 30, nullptr, &failure), QString());
        QVERIFY2(failure.contains(limitText), qPrintable(failure));
    } else if (road == QLatin1String("form")) {
        QCOMPARE(Statics::HttpGet(url, nullptr, 30, false), QString());
    } else if (road == QLatin1String("download")) {
        QVERIFY(!Statics::DownloadURL(url, dir.filePath("pic.jpg"), true, QString()));
        QVERIFY(!QFile::exists(dir.filePath("pic.jpg")));
    } else {
        QNetworkAccessManager plain;
        const BlockingHttp::Result result = BlockingHttp::send(plain, QNetworkRequest(QUrl(url)), nullptr, 30000);
        QVERIFY(!result.ok());
        QVERIFY(result.tooLarge);
        QVERIFY(result.body.isEmpty());
        QVERIFY2(result.errorText.contains(limitText), qPrintable(result.errorText));
    }
}

void TestHttp::throttling_data()
{
    QTest::addColumn<QString>("shortLeft");
    QTest::addColumn<QString>("longLeft");
    QTest::addColumn<int>("expected");

    QTest::newRow("long quota used up") << "50" << "0" << -1;
    QTest::newRow("short quota nearly used up") << "10" << "5" << 60;
    QTest::newRow("plenty left") << "11" << "1" << 0;
    QTest::newRow("no short header") << QString() << "0" << 0;
    QTest::newRow("no long header") << "50" << QString() << -1;
    QTest::newRow("not a number") << "x" << "3" << 60;
}

void TestHttp::throttling()
{
    QFETCH(QString, shortLeft);
    QFETCH(QString, longLeft);
    QFETCH(int, expected);
    QMap<QString, QString> headers;
    if (!shortLeft.isNull())
        headers.insert("X-Plenty-Global-Short-Period-Calls-Left", shortLeft);
    if (!longLeft.isNull())
        headers.insert("X-Plenty-Global-Long-Period-Calls-Left", longLeft);
    QCOMPARE(Statics::CheckShopwareThrotteling(&headers), expected);

    headers.insert("X-Plenty-Global-Short-Period-Decay", "4");
    if (expected == 60) {
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Long left \\d+$"));
        QTest::ignoreMessage(QtInfoMsg, "Sleep 4 to wait for next free calls");
    }
    QCOMPARE(Statics::CheckShopwareThrotteling(&headers), expected);
}

void TestHttp::replyTimeoutClosesHangingReply()
{
    m_server.reset();
    m_server.on("GET", "/hang", StandInReply::stalled());
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(m_server.url("/hang?pw=1"))));
    ReplyTimeout::set(reply, 300);
    ReplyTimeout::set(nullptr, 300);
    QTest::ignoreMessage(QtWarningMsg, QString("Timeout! Reply hangs, kill call \"%1\"").arg(m_server.url("/hang")).toUtf8().constData());
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(5000));
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    delete reply;
}

void TestHttp::replyTimeoutLeavesFinishedReply()
{
    m_server.reset();
    m_server.on("GET", "/quick", StandInReply::text("quick"));
    QNetworkAccessManager manager;
    QNetworkReply *early = manager.get(QNetworkRequest(QUrl(m_server.url("/quick"))));
    ReplyTimeout::set(early, 200);
    QSignalSpy earlyDone(early, &QNetworkReply::finished);
    QVERIFY(earlyDone.wait(5000));

    QNetworkReply *finishedFirst = manager.get(QNetworkRequest(QUrl(m_server.url("/quick"))));
    QSignalSpy done(finishedFirst, &QNetworkReply::finished);
    QVERIFY(done.wait(5000));
    ReplyTimeout::set(finishedFirst, 10);

    // A watchdog that closed the replies would have dropped their bodies.
    QTest::qWait(400);
    QCOMPARE(early->error(), QNetworkReply::NoError);
    QCOMPARE(early->readAll(), QByteArray("quick"));
    QCOMPARE(finishedFirst->readAll(), QByteArray("quick"));
    delete early;
    delete finishedFirst;
}

void TestHttp::cookiesSurviveReload()
{
    TestDataDir dir;
    QVERIFY(QDir().mkpath(dir.dataPath()));
    QCoreApplication::instance()->setProperty("currentDataPath", dir.dataPath());
    const QUrl site("https://www.example.org/account");

    QNetworkCookie session("SESSION", "abc123");
    QNetworkCookie lasting("remember", "yes");
    lasting.setExpirationDate(QDateTime::currentDateTime().addDays(30));
    lasting.setHttpOnly(true);
    {
        PersistentCookieJar jar(nullptr, "login_cookie");
        QVERIFY(jar.setCookiesFromUrl({session, lasting}, site));
        jar.save();
    }
    PersistentCookieJar reloaded(nullptr, "login_cookie");
    const QList<QNetworkCookie> cookies = reloaded.cookiesForUrl(site);
    QCOMPARE(cookies.size(), 2);
    QStringList names;
    for (const QNetworkCookie &cookie : cookies)
        names << QString::fromUtf8(cookie.name() + '=' + cookie.value());
    names.sort();
    QCOMPARE(names, QStringList({"SESSION=abc123", "remember=yes"}));
    QVERIFY(reloaded.cookiesForUrl(QUrl("https://other.example/")).isEmpty());

    // Through a real request, the reloaded session goes out again.
    m_server.reset();
    m_server.on("GET", "/me", StandInReply::text("me").withHeader("Set-Cookie", "sid=42; Path=/"));
    QNetworkAccessManager manager;
    auto *jar = new PersistentCookieJar(nullptr, "server_cookie");
    manager.setCookieJar(jar);
    QSignalSpy first(manager.get(QNetworkRequest(QUrl(m_server.url("/me")))), &QNetworkReply::finished);
    QVERIFY(first.wait(5000));
    jar->save();
    QNetworkAccessManager later;
    later.setCookieJar(new PersistentCookieJar(nullptr, "server_cookie"));
    QSignalSpy second(later.get(QNetworkRequest(QUrl(m_server.url("/me")))), &QNetworkReply::finished);
    QVERIFY(second.wait(5000));
    QCOMPARE(m_server.lastRequest().header("cookie"), QByteArray("sid=42"));
}

void TestHttp::cookieJarFileHandling()
{
    TestDataDir dir;
    QVERIFY(QDir().mkpath(dir.dataPath()));
    QCoreApplication::instance()->setProperty("currentDataPath", dir.dataPath());
    const QString path = dir.dataPath() + "jar_cookie";
    const QUrl site("https://www.example.org/");

    auto *jar = new PersistentCookieJar(nullptr, "jar_cookie");
    QVERIFY(jar->cookiesForUrl(site).isEmpty());
    jar->save();
    QVERIFY(QFile::exists(path));
    QCOMPARE(readFile(path), QByteArray());
    QVERIFY(!(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)));

    jar->setCookiesFromUrl({QNetworkCookie("mine", "1")}, site);
    QFile::remove(path);
    jar->load();
    QCOMPARE(jar->cookiesForUrl(site).size(), 1);

    QFile other(path);
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("theirs=2; domain=www.example.org; path=/\n");
    other.close();
    jar->load();
    QList<QNetworkCookie> cookies = jar->cookiesForUrl(site);
    QCOMPARE(cookies.size(), 1);
    QCOMPARE(cookies.first().name(), QByteArray("theirs"));

    // Destroying writes the jar's cookies over what another jar saved meanwhile.
    jar->setCookiesFromUrl({QNetworkCookie("last", "3")}, site);
    PersistentCookieJar second(nullptr, "jar_cookie");
    second.setCookiesFromUrl({QNetworkCookie("second", "4")}, site);
    second.save();
    delete jar;
    QVERIFY(readFile(path).contains("last=3"));
    QVERIFY(!readFile(path).contains("second=4"));

    // Without a data directory nothing is read or written.
    QCoreApplication::instance()->setProperty("currentDataPath", QString());
    PersistentCookieJar homeless(nullptr, "jar_cookie");
    QVERIFY(homeless.cookiesForUrl(site).isEmpty());
}

void TestHttp::sslSupport()
{
    QTest::ignoreMessage(QtInfoMsg, "SSL Support is active");
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^sslLibraryBuildVersion:"));
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^sslLibraryVersionNumber:"));
    QVERIFY(Statics::ValidateSslSupport());
}

void TestHttp::requestsLeaveWithoutDelay_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("plain") << false;
    QTest::newRow("TLS") << true;
}

// Qt writes a request's header and body apart; on a kept-alive connection the
// body must not wait for the server's delayed acknowledgement of the header.
void TestHttp::requestsLeaveWithoutDelay()
{
    QFETCH(bool, tls);
    StandInServer server(tls ? StandInServer::Transport::Tls : StandInServer::Transport::Plain);
    server.on("POST", "/echo", StandInReply::text("OK"));
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(server.url("/echo")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    for (const QByteArray &body : {QByteArray("first=1"), QByteArray(70000, 'x')}) {
        QNetworkReply *reply = manager.post(request, body);
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(reply->isFinished() || done.wait(10000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(server.lastRequest().body, body);
        reply->deleteLater();
    }
    QCOMPARE(server.connectionCount(), 1);
    QCOMPARE(lowDelayOfSocketsTo(server.port()), QList<int>({1}));
}

void TestHttp::callsOfAThreadShareAConnection_data()
{
    QTest::addColumn<int>("call");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("onWorker");
    QTest::newRow("HttpGet") << 0 << false << false;
    QTest::newRow("HttpGet TLS") << 0 << true << false;
    QTest::newRow("HttpGetJson TLS") << 1 << true << false;
    QTest::newRow("DownloadURL") << 2 << false << false;
    QTest::newRow("HttpGetJson on a worker thread") << 1 << false << true;
}

// Each blocking call used to make its own manager and so a new connection (and TLS
// handshake); the calls of one thread now keep theirs open.
void TestHttp::callsOfAThreadShareAConnection()
{
    QFETCH(int, call);
    QFETCH(bool, tls);
    QFETCH(bool, onWorker);
    StandInServer server(tls ? StandInServer::Transport::Tls : StandInServer::Transport::Plain);
    server.on("*", "/ok", StandInReply::text("OK"));
    TestDataDir dir;
    const auto calls = [&] {
        int answered = 0;
        for (int i = 0; i < 3; ++i) {
            if (call == 0)
                answered += Statics::HttpGet(server.url("/ok"), nullptr, 10, false) == QLatin1String("OK");
            else if (call == 1)
                answered += Statics::HttpGetJson(server.url("/ok"), "{}", {}, 10, nullptr) == QLatin1String("OK");
            else
                answered += Statics::DownloadURL(server.url("/ok"), dir.filePath(QString::number(i)), true, QString());
        }
        return answered;
    };
    int answered = 0;
    if (onWorker) {
        // The worker's manager goes with the thread; its end must not hang or crash.
        QScopedPointer<QThread> worker(QThread::create([&] { answered = calls(); }));
        QSignalSpy ended(worker.data(), &QThread::finished);
        worker->start();
        QVERIFY(ended.wait(30000));
    } else {
        answered = calls();
    }
    QCOMPARE(answered, 3);
    QCOMPARE(server.requestCount(), 3);
    QCOMPARE(server.connectionCount(), 1);
}

// The calls share a manager, not cookies: what one service's answer sets never goes
// with the next call, as when each call had a jar of its own.
void TestHttp::callsDoNotShareCookies()
{
    m_server.reset();
    m_server.on("GET", "/login", StandInReply::text("in").withHeader("Set-Cookie", "sid=42; Path=/"));
    m_server.on("GET", "/me", StandInReply::text("me"));
    QCOMPARE(Statics::HttpGetJson(m_server.url("/login"), "", {}, 5, nullptr), QString("in"));
    QCOMPARE(Statics::HttpGet(m_server.url("/me"), nullptr, 5, false), QString("me"));
    QCOMPARE(m_server.lastRequest().header("cookie"), QByteArray());
    QCOMPARE(Statics::HttpGetJson(m_server.url("/me"), "", {}, 5, nullptr), QString("me"));
    QCOMPARE(m_server.lastRequest().header("cookie"), QByteArray());
}

void TestHttp::onceRequestLeavesOnce_data()
{
    QTest::addColumn<bool>("marked");
    QTest::addColumn<QString>("form");   // "form", "multipart" or "query" (a GET)
    QTest::addColumn<QString>("answer"); // dropped, stalled, refused or a status
    QTest::addColumn<int>("received");   // the requests the peer got, -1: not looked at
    QTest::addColumn<bool>("lost");      // the answer of a request that left was lost
    QTest::addColumn<bool>("offline");   // the probe found no connection
    QTest::addColumn<QString>("cause");  // the start of the failure's text

    const QString closed = QStringLiteral("Die Verbindung zu 127.0.0.1 wurde unterbrochen");
    const QString late = QStringLiteral("Zeitüberschreitung");
    const QString none = QStringLiteral("Keine Verbindung");
    QTest::newRow("closed after the request") << true << "form" << "dropped" << 1 << true << false << closed;
    QTest::newRow("multipart closed after the request") << true << "multipart" << "dropped" << 1 << true << false << closed;
    QTest::newRow("no answer in time") << true << "form" << "stalled" << 1 << true << false << late;
    QTest::newRow("refused, never left") << true << "form" << "refused" << 0 << false << true << none;
    // The reason of an XML error answer: its message and code.
    QTest::newRow("refusal answered") << true << "form" << "400" << 1 << false << false
                                      << "127.0.0.1 antwortet mit HTTP-Status 400: Titel & Text fehlen (E7)";
    // A GET whose query makes the change: Qt sends it again without asking anyone.
    QTest::newRow("query closed after the request") << true << "query" << "dropped" << 1 << true << false << closed;
    QTest::newRow("query without an answer in time") << true << "query" << "stalled" << 1 << true << false << late;
    QTest::newRow("query refused, never left") << true << "query" << "refused" << 0 << false << true << none;
    QTest::newRow("query answered") << true << "query" << "400" << 1 << false << false
                                    << "127.0.0.1 antwortet mit HTTP-Status 400";
    // Other requests may be sent again by Qt, and a closed connection still counts as none.
    QTest::newRow("not marked, closed") << false << "form" << "dropped" << -1 << false << true << closed;
}

// A request marked to go out once leaves once, whatever becomes of its connection, and the
// probe of its thread tells a lost answer apart from no connection.
void TestHttp::onceRequestLeavesOnce()
{
    QFETCH(bool, marked);
    QFETCH(QString, form);
    QFETCH(QString, answer);
    QFETCH(int, received);
    QFETCH(bool, lost);
    QFETCH(bool, offline);
    QFETCH(QString, cause);
    m_server.reset();
    if (answer == QLatin1String("dropped"))
        m_server.on("*", "/post", StandInReply::dropped());
    else if (answer == QLatin1String("stalled"))
        m_server.on("*", "/post", StandInReply::stalled());
    else
        m_server.on("*", "/post",
                    StandInReply::text(R"(<?xml version="1.0"?><api:error><api:message>Titel &amp; Text fehlen</api:message>)"
                                       "<api:code>E7</api:code></api:error>",
                                       answer.toInt()));
    const QString url = answer == QLatin1String("refused") ? QStringLiteral("http://127.0.0.1:%1/post").arg(closedPort())
                                                           : m_server.url("/post?titel=Rad");
    MyNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    if (form != QLatin1String("query"))
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    if (marked)
        SendOnce::mark(request);
    const RequestWatch::NoConnectionProbe probe;
    BlockingHttp::Result result;
    if (form == QLatin1String("multipart")) {
        auto *parts = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        parts->append(MultipartParts::text(QStringLiteral("titel"), QStringLiteral("Rad")));
        QNetworkReply *reply = manager.post(request, parts);
        parts->setParent(reply);
        result = BlockingHttp::await(reply, 1000);
    } else {
        const QByteArray body = "titel=Rad";
        result = BlockingHttp::send(manager, request, form == QLatin1String("query") ? nullptr : &body, 1000);
    }

    QVERIFY(!result.ok());
    if (received >= 0)
        QCOMPARE(m_server.requestsTo("/post").size(), received);
    if (received > 0 && form == QLatin1String("query")) {
        // Still a GET with its query and no body.
        QCOMPARE(m_server.lastRequest().method, QByteArray("GET"));
        QCOMPARE(m_server.lastRequest().query.queryItemValue("titel"), QStringLiteral("Rad"));
        QCOMPARE(m_server.lastRequest().body, QByteArray());
    }
    QCOMPARE(probe.answerLost(), lost);
    QCOMPARE(probe.met(), offline);
    QVERIFY2(result.cause.startsWith(cause), qPrintable(result.cause));
}

QTEST_GUILESS_MAIN(TestHttp)
#include "testhttp.moc"
