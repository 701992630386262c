#include "mysqltestenv.h"
#include "standinserver.h"
#include "testdatadir.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

class TestHarness : public QObject
{
    Q_OBJECT

private slots:
    void dataDirIsPrivate();
    void standInAnswersAndRecords_data();
    void standInAnswersAndRecords();
    void standInStalls();
    void mariaDbCreatesAndReads();

private:
    QNetworkReply *send(const QByteArray &method, const QString &url, const QByteArray &body = QByteArray());
    QNetworkAccessManager m_nam;
};

QNetworkReply *TestHarness::send(const QByteArray &method, const QString &url, const QByteArray &body)
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    request.setRawHeader("X-Test", "yes");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_nam.sendCustomRequest(request, method, body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(5000);
    return reply;
}

void TestHarness::dataDirIsPrivate()
{
    TestDataDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).startsWith(dir.path()));
    QVERIFY(QDir::homePath().startsWith(dir.path()));
}

void TestHarness::standInAnswersAndRecords_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("expectedBody");

    QTest::newRow("plain get") << QByteArray("GET") << "/hello.php?a=1&b=x%20y" << 200 << QByteArray("hi");
    QTest::newRow("form post") << QByteArray("POST") << "/form.php" << 200 << QByteArray("posted");
    QTest::newRow("gzip body") << QByteArray("GET") << "/packed" << 200 << QByteArray("inflated text");
    QTest::newRow("redirect followed") << QByteArray("GET") << "/old" << 200 << QByteArray("hi");
    QTest::newRow("unknown route") << QByteArray("GET") << "/nothing" << 404 << QByteArray("not found");
}

void TestHarness::standInAnswersAndRecords()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, expectedBody);

    StandInServer server;
    server.on("GET", "/hello.php", StandInReply::text("hi"));
    server.on("POST", "/form.php", StandInReply::text("posted"));
    StandInReply packed = StandInReply::text("inflated text");
    packed.gzip = true;
    server.on("GET", "/packed", packed);
    server.on("GET", "/old", StandInReply::redirect("/hello.php"));

    const QByteArray body = method == "POST" ? QByteArray("user=a%26b&pw=x") : QByteArray();
    QNetworkReply *reply = send(method, server.url(path), body);
    QVERIFY(reply->isFinished());
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    QCOMPARE(reply->readAll(), expectedBody);
    reply->deleteLater();

    const RecordedRequest first = server.requests().value(0);
    QCOMPARE(first.method, method);
    QCOMPARE(first.path, QUrl(path).path());
    QCOMPARE(first.header("x-test"), QByteArray("yes"));
    QCOMPARE(first.body, body);
    if (path.startsWith("/hello.php")) {
        QCOMPARE(first.query.queryItemValue("a"), QString("1"));
        QCOMPARE(first.query.queryItemValue("b", QUrl::FullyDecoded), QString("x y"));
    }
}

void TestHarness::standInStalls()
{
    StandInServer server;
    server.on("GET", "/slow", StandInReply::stalled());
    QNetworkRequest request{QUrl(server.url("/slow"))};
    request.setTransferTimeout(300);
    QNetworkReply *reply = m_nam.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(5000));
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    QCOMPARE(server.requestCount(), 1);
    reply->deleteLater();
}

void TestHarness::mariaDbCreatesAndReads()
{
    const MySqlTestEnv env = MySqlTestEnv::fromEnvironment();
    MYSQL_REQUIRE_OR_SKIP(env);
    QString error;
    QVERIFY2(env.open(QStringLiteral("harness"), &error), qPrintable(error));
    {
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("harness"));
        QSqlQuery q(db);
        QVERIFY(q.exec("DROP TABLE IF EXISTS harness_check"));
        QVERIFY(q.exec("CREATE TABLE harness_check (id INT PRIMARY KEY, name VARCHAR(50)) DEFAULT CHARSET=utf8mb4"));
        q.prepare("INSERT INTO harness_check VALUES (?, ?)");
        q.addBindValue(1);
        q.addBindValue(QStringLiteral("Größe €"));
        QVERIFY(q.exec());
        QVERIFY(q.exec("SELECT name FROM harness_check WHERE id = 1"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("Größe €"));
        QVERIFY(q.exec("DROP TABLE harness_check"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("harness"));
}

QTEST_GUILESS_MAIN(TestHarness)
#include "testharness.moc"
