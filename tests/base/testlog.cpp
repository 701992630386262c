#include "common/mymessageoutput.h"
#include "common/statics.h"
#include "testdatadir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

// The log handler replaces the test's own message handler for the whole
// process, so everything after initTestCase is checked in the log file.
class TestLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void earlierLinesStay();
    void lineFormat_data();
    void lineFormat();
    void fatalLine_data();
    void fatalLine();
    void droppedMessages_data();
    void droppedMessages();
    void threadsWriteWholeLines();
    void secretsMasked_data();
    void secretsMasked();
    void fileIsPrivate();
    void writeLogFile();

private:
    QStringList lines() const;

    TestDataDir m_dir;
    QString m_logFile;
};

QStringList TestLog::lines() const
{
    QFile file(m_logFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

void TestLog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString folder = m_dir.dataPath() + "logs";
    QVERIFY(QDir().mkpath(folder));
    m_logFile = Statics::LogFilePath(folder);
    QCOMPARE(QFileInfo(m_logFile).fileName(),
             "Adverdo_" + QDate::currentDate().toString("yyyy_MM_dd") + ".log");

    // A log that cannot be opened leaves the console as it was.
    const QString missing = m_dir.path() + "/no/such/folder/x.log";
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Error opening log file ' \".*x\\.log\" '\\. All debug"));
    Statics::InitLogger(missing);
    QTest::ignoreMessage(QtWarningMsg, "still on the console");
    qWarning("still on the console");

    // An earlier start of the same day wrote this file already.
    QFile earlier(m_logFile);
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier start\n");
    earlier.close();
    Statics::InitLogger(m_logFile);
    qInfo() << "first line";
}

void TestLog::earlierLinesStay()
{
    const QStringList all = lines();
    QVERIFY(all.size() >= 2);
    QCOMPARE(all.at(0), QString("earlier start"));
    QVERIFY(all.at(1).endsWith("[Info] first line"));
    QVERIFY(!all.join('\n').contains("still on the console"));
}

void TestLog::lineFormat_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("level");

    QTest::newRow("debug") << int(QtDebugMsg) << "[Debug]";
    QTest::newRow("info") << int(QtInfoMsg) << "[Info]";
    QTest::newRow("warning") << int(QtWarningMsg) << "[Warning]";
    QTest::newRow("critical") << int(QtCriticalMsg) << "[Critical]";
}

void TestLog::lineFormat()
{
    QFETCH(int, type);
    QFETCH(QString, level);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    switch (type) {
    case QtDebugMsg: qDebug() << "format" << QString("text") << 7; break;
    case QtInfoMsg: qInfo() << "format" << QString("text") << 7; break;
    case QtWarningMsg: qWarning() << "format" << QString("text") << 7; break;
    default: qCritical() << "format" << QString("text") << 7; break;
    }
    const QString line = lines().last();
    const QRegularExpression shape("^(\\d{4}\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d)(\\[\\w+\\]) (.*)$");
    const QRegularExpressionMatch match = shape.match(line);
    QVERIFY2(match.hasMatch(), qPrintable(line));
    const QDateTime stamp = QDateTime::fromString(match.captured(1), "yyyy.MM.dd hh:mm:ss");
    QVERIFY(stamp >= before.addSecs(-1) && stamp <= QDateTime::currentDateTime());
    QCOMPARE(match.captured(2), level);
    QCOMPARE(match.captured(3), QString("format \"text\" 7"));
}

void TestLog::fatalLine_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("ending");

    QTest::newRow("with file") << QByteArray("worker.cpp") << "[Fatal] gave up - worker.cpp";
    QTest::newRow("without file") << QByteArray() << "[Fatal] gave up - ";
}

void TestLog::fatalLine()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, ending);
    // Called directly: through qFatal the process would end.
    const QMessageLogContext context(file.isNull() ? nullptr : file.constData(), 12, "run", "default");
    MyMessageOutput(QtFatalMsg, context, "gave up");
    QVERIFY2(lines().last().endsWith(ending), qPrintable(lines().last()));
}

void TestLog::droppedMessages_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("logged");

    QTest::newRow("thread priority") << "QThread: Failed to set thread priority (1)" << false;
    QTest::newRow("start operation") << "QNetworkReplyHttpImpl::_q_startOperation was called more than once" << false;
    QTest::newRow("other case") << "failed to set thread priority" << true;
    QTest::newRow("plain") << "a plain message" << true;
}

void TestLog::droppedMessages()
{
    QFETCH(QString, message);
    QFETCH(bool, logged);
    const int before = lines().size();
    qWarning().noquote() << message;
    QCOMPARE(lines().size(), before + (logged ? 1 : 0));
    if (logged)
        QVERIFY(lines().last().endsWith("[Warning] " + message));
}

void TestLog::threadsWriteWholeLines()
{
    const int threads = 8;
    const int perThread = 1000;
    const int before = lines().size();
    std::vector<std::unique_ptr<QThread>> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back(QThread::create([t] {
            for (int i = 0; i < perThread; ++i)
                qInfo().noquote() << QString("worker %1 line %2 ").arg(t).arg(i) + QString(40, QChar('a' + t));
        }));
        workers.back()->start();
    }
    for (auto &worker : workers)
        QVERIFY(worker->wait(60000));

    const QStringList written = lines().mid(before);
    QCOMPARE(written.size(), threads * perThread);
    const QRegularExpression whole("^\\d{4}\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d\\[Info\\] worker (\\d) line (\\d+) ([a-h])\\3{39}$");
    QSet<QString> seen;
    for (const QString &line : written) {
        const QRegularExpressionMatch match = whole.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        QCOMPARE(match.captured(3).at(0), QChar('a' + match.captured(1).toInt()));
        seen.insert(match.captured(1) + '/' + match.captured(2));
    }
    QCOMPARE(seen.size(), threads * perThread);
}

void TestLog::secretsMasked_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("written");

    QTest::newRow("error text repeating the address")
        << "Error transferring http://127.0.0.1:5/shop/wp-json/wc/v3/products?page=2&consumer_key=ck_1&consumer_secret=cs_2"
           " - server replied: Internal Server Error"
        << "Error transferring http://127.0.0.1:5/shop/wp-json/wc/v3/products?*** - server replied: Internal Server Error";
    QTest::newRow("address with user info") << "Can't reach https://anna:pw@shop.example/api/v1."
                                            << "Can't reach https://shop.example/api/v1.";
    QTest::newRow("login query") << "GET /q/CustCenterAuthenticate?application=quoka&userid=adv7&output=json"
                                    "&identifier=anna%2Bshop%40example.de&password=ge+heim&deviceid="
                                 << "GET /q/CustCenterAuthenticate?application=quoka&userid=***&output=json"
                                    "&identifier=***&password=***&deviceid=";
    QTest::newRow("session and customer") << "cusno=C-77&elmid=12&securitykey=sk1&limit=30"
                                          << "cusno=***&elmid=***&securitykey=***&limit=30";
    QTest::newRow("basic") << "Authorization: Basic YXBpOnNjaGx1ZXNzZWw=" << "Authorization: ***";
    QTest::newRow("login header") << "x-ecg-authorization-user: email=\"a@b.de\", password=\"x\""
                                  << "x-ecg-authorization-user: ***";
    QTest::newRow("cookie") << "cookie: sid=1; b=2" << "cookie: ***";
    QTest::newRow("application secret header") << "x-ebay-api-cert-name: c3rt-1 x-ebay-api-call-name: GetUser"
                                               << "x-ebay-api-cert-name: *** x-ebay-api-call-name: GetUser";
    QTest::newRow("json") << R"({"access_token":"a\"b","expires_in":3600,"sessionId":42})"
                          << R"({"access_token":***,"expires_in":3600,"sessionId":***})";
    QTest::newRow("json as a line quotes it") << R"("{\"token\":\"abc\",\"page\":1}")"
                                              << R"("{\"token\":***,\"page\":1}")";
    QTest::newRow("json with escapes as a line quotes it") << R"("{\"token\":\"a\\b\ncd\\\"e\",\"page\":1}")"
                                                           << R"("{\"token\":***,\"page\":1}")";
    QTest::newRow("xml") << "<RequesterCredentials><eBayAuthToken>t0k</eBayAuthToken></RequesterCredentials>"
                            "<UserPassword><![CDATA[a<b]]></UserPassword><Title>Tisch</Title>"
                         << "<RequesterCredentials><eBayAuthToken>***</eBayAuthToken></RequesterCredentials>"
                            "<UserPassword>***</UserPassword><Title>Tisch</Title>";
    QTest::newRow("connection string") << "DRIVER={SQL Server};Uid=sa;Pwd={ge;he}}im};Port=1433"
                                       << "DRIVER={SQL Server};Uid=sa;Pwd=***;Port=1433";
    QTest::newRow("bearer") << "sent with Bearer eyJhbGciOi.xyz to the shop" << "sent with Bearer *** to the shop";
    // What names no secret stays as it is.
    for (const char *plain : {"Request to http://127.0.0.1:8080/relay/ads.php failed: Connection refused",
                              "Fail to read https://shop.example/api/v1/articles with Status Code 500",
                              "Quoka did not accept the request: Keine Anzeige gefunden", "page=3&limit=30&sort=asc",
                              "Worker pass 12 took 3 s", "Location \"/iad/adinput/bap\"",
                              "Rights restricted to the owner: /data/logs/shopware"})
        QTest::newRow(plain) << QString(plain) << QString(plain);
    // A masked line masked again, by this rule or by another's stars, stays as it is.
    QTest::newRow("masked again") << "Pwd=*****;x=1 password=*** https://h/p?*** Cookie: ***"
                                  << "Pwd=*****;x=1 password=*** https://h/p?*** Cookie: ***";
}

void TestLog::secretsMasked()
{
    QFETCH(QString, message);
    QFETCH(QString, written);
    qWarning().noquote() << message;
    const QString line = lines().last();
    QCOMPARE(line.mid(line.indexOf("[Warning] ") + 10), written);
}

void TestLog::fileIsPrivate()
{
    const QFileDevice::Permissions permissions = QFileInfo(m_logFile).permissions();
    QVERIFY(permissions & QFileDevice::ReadOwner);
    QVERIFY(!(permissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther)));
}

void TestLog::writeLogFile()
{
    const QString path = m_dir.filePath("answer.log");
    auto content = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    Statics::WriteLogFile(path, QString::fromUtf8("erste Antwort, länger"));
    QCOMPARE(content(), QByteArray("erste Antwort, l\xc3\xa4nger"));
    Statics::WriteLogFile(path, "kurz");
    QCOMPARE(content(), QByteArray("kurz"));
    Statics::WriteLogFile(path, "");
    QCOMPARE(content(), QByteArray());
    QVERIFY(QFile::exists(path));

    const QString nowhere = m_dir.filePath("missing/answer.log");
    Statics::WriteLogFile(nowhere, "x");
    QVERIFY(!QFile::exists(nowhere));
}

QTEST_GUILESS_MAIN(TestLog)
#include "testlog.moc"
