#include "app/supportticket.h"

#include "standinserver.h"
#include "testdatadir.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

class TestSupportTicket : public QObject
{
    Q_OBJECT

private slots:
    void ticketReachesService();
    void ticketRefused_data();
    void ticketRefused();
    void logFileOfLatestDay();
    void descriptionWithLog();
    void logCarriesNoSecrets_data();
    void logCarriesNoSecrets();
};

void TestSupportTicket::ticketReachesService()
{
    StandInServer server;
    server.on("POST", "/adverdo_v2/createticket.php", StandInReply::text("HTTP/1.1 status: 201 Created\n{\"id\":7}"));
    const QByteArray body = SupportTicket::body("kunde@example.org", "Hilfe\r\nbitte");
    QVERIFY(body.startsWith("{\n    \"description\": \"Hilfe\\r\\nbitte\",\n    \"email\""));

    QString answer;
    QVERIFY(SupportTicket(server.url("")).send(body, &answer));
    QVERIFY(answer.contains("201 Created"));
    const RecordedRequest request = server.lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QString("/adverdo_v2/createticket.php"));
    QCOMPARE(request.header("content-type"), QByteArray("application/json"));
    QCOMPARE(request.body, body);
    const QJsonObject ticket = QJsonDocument::fromJson(request.body).object();
    QCOMPARE(ticket.keys(), QStringList({"description", "email", "priority", "source", "status", "subject", "type"}));
    QCOMPARE(ticket.value("description").toString(), QString("Hilfe\r\nbitte"));
    QCOMPARE(ticket.value("email").toString(), QString("kunde@example.org"));
    QCOMPARE(ticket.value("priority").toInt(), 1);
    QCOMPARE(ticket.value("source").toInt(), 1);
    QCOMPARE(ticket.value("status").toInt(), 2);
    QCOMPARE(ticket.value("subject").toString(), QString("Supportanfrage über Adverdo"));
    QCOMPARE(ticket.value("type").toString(), QString("Support"));
}

void TestSupportTicket::ticketRefused_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("other answer") << 200 << QByteArray("status: 400 Bad Request");
    QTest::newRow("server error") << 500 << QByteArray("internal");
    QTest::newRow("lower case") << 200 << QByteArray("Status: 201 created");
}

void TestSupportTicket::ticketRefused()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    StandInServer server;
    server.on("POST", "/adverdo_v2/createticket.php", StandInReply::text(answer, status));
    QVERIFY(!SupportTicket(server.url("")).send(SupportTicket::body("a@b.de", "x")));
    QCOMPARE(server.requestCount(), 1);
}

void TestSupportTicket::logFileOfLatestDay()
{
    TestDataDir dir;
    const QString logs = dir.filePath("logs");
    QDir().mkpath(logs);
    const QDate today(2026, 12, 13);
    QCOMPARE(SupportTicket::logFileFor(logs, today), logs + "/Adverdo_2026_12_10.log");
    QFile yesterday(logs + "/Adverdo_2026_12_12.log");
    QVERIFY(yesterday.open(QIODevice::WriteOnly));
    QCOMPARE(SupportTicket::logFileFor(logs, today), yesterday.fileName());
    QFile todays(logs + "/Adverdo_2026_12_13.log");
    QVERIFY(todays.open(QIODevice::WriteOnly));
    QCOMPARE(SupportTicket::logFileFor(logs, today), todays.fileName());
}

void TestSupportTicket::descriptionWithLog()
{
    const QString message = "Zeile 1\nZeile 2";
    QCOMPARE(SupportTicket::description(message, nullptr), message);
    QByteArray log = QString("2026.12.13 10:00:00[Info] start\r\n2026.12.13 10:00:01[Info] änd\n").toUtf8();
    // A NUL or another control byte from outside is shown, never taken for the log's end.
    log.append('\0').append("tail after a zero byte\x01\x1b\x7f\tend");
    QCOMPARE(SupportTicket::description(message, &log),
             QString("Zeile 1<br/>Zeile 2<br/><br/><br/>2026.12.13 10:00:00[Info] start<br/><br/>"
                     "2026.12.13 10:00:01[Info] änd<br/>\uFFFDtail after a zero byte\uFFFD\uFFFD\uFFFD\tend"));
}

void TestSupportTicket::logCarriesNoSecrets_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("secret");
    QTest::newRow("form password") << "POST login user=me&password=Hunter2&x=1" << "Hunter2";
    QTest::newRow("german") << "Passwort: geheim123" << "geheim123";
    QTest::newRow("json token") << "{\"userIdToken\" : \"abc.def.ghi\"}" << "abc.def.ghi";
    QTest::newRow("bearer") << "Authorization: Bearer eyJhbGciOi.xyz" << "eyJhbGciOi.xyz";
    QTest::newRow("cookie header") << "Cookie: sid=s3cr3t; other=zzz" << "s3cr3t";
    QTest::newRow("set-cookie") << "Set-Cookie: x_session=qq99; Path=/" << "qq99";
    QTest::newRow("query token") << "GET https://h/api?access_token=tok777&page=2" << "tok777";
    QTest::newRow("api key") << "api_key='k-42-k'" << "k-42-k";
    // Lines an earlier version wrote: the login and the session in a query.
    QTest::newRow("login e-mail") << "GET /q/CustCenterAuthenticate?identifier=anna%40x.de&deviceid=" << "anna";
    QTest::newRow("session key") << "InboxGetConversationList?cusno=C-77&securitykey=sk9z&limit=30" << "sk9z";
    QTest::newRow("customer number") << "InboxGetConversationList?cusno=C-77&securitykey=sk9z&limit=30" << "C-77";
}

void TestSupportTicket::logCarriesNoSecrets()
{
    QFETCH(QString, line);
    QFETCH(QString, secret);
    const QByteArray log = ("2026.12.13 10:00:00[Info] " + line + "\nnext line stays").toUtf8();
    const QString description = SupportTicket::description("msg", &log);
    QVERIFY2(!description.contains(secret), qPrintable(description));
    QVERIFY(description.contains("***"));
    QVERIFY(description.endsWith("<br/>next line stays"));
}

QTEST_GUILESS_MAIN(TestSupportTicket)
#include "testsupportticket.moc"
