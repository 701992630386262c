#include "common/loggableurl.h"
#include "common/mymessageoutput.h"
#include "common/secretvalues.h"
#include "common/statics.h"
#include "testdatadir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>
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
    void init();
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
    void valuesMasked_data();
    void valuesMasked();
    void longestUnusedValueDropped();
    void valuesFromManyThreads();
    void controlCharactersShown();
    void fileIsPrivate();
    void writeLogFile();
    void reopenedLogClosesTheOldOne();

private:
    QStringList lines() const;
    // Writes the message as a warning; what the log holds of it, on one line or several.
    QString logged(const QString &message) const;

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

QString TestLog::logged(const QString &message) const
{
    qWarning().noquote() << message;
    QFile file(m_logFile);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString all = QString::fromUtf8(file.readAll());
    const QString marker = QStringLiteral("[Warning] ");
    return all.mid(all.lastIndexOf(marker) + marker.size()).chopped(1);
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

void TestLog::init()
{
    // Values known by an earlier case would mask where the rules alone are meant.
    SecretValues::clear();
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
    QTest::newRow("quoted stars") << R"({"password":"***","token":'***'})" << R"({"password":"***","token":'***'})";

    // Forms a secret takes in requests and in the pages that repeat them.
    QTest::newRow("percent-encoded json")
        << "data=%7B%22password%22%3A%22S3cr%C3%A9t%22%2C%22page%22%3A2%7D&x=1"
        << "data=%7B%22password%22%3A***%2C%22page%22%3A2%7D&x=1";
    QTest::newRow("percent-encoded query") << "next=%2Flogin%3Ftoken%3DtK9z%26lang%3Dde&x=1"
                                           << "next=%2Flogin%3Ftoken%3D***%26lang%3Dde&x=1";
    QTest::newRow("hidden inputs")
        << R"(<input type="hidden" name="_csrf" value="c5rfV4l"/><input value='t0k' type=hidden name=auth_token>)"
           R"(<input type="hidden" name="execution" value="e3s1"/>)"
        << R"(<input type="hidden" name="_csrf" value="***"/><input value='***' type=hidden name=auth_token>)"
           R"(<input type="hidden" name="execution" value="e3s1"/>)";
    QTest::newRow("meta") << R"(<meta name="csrf-token" content="Zq1xY"><meta name="viewport" content="width=1">)"
                          << R"(<meta name="csrf-token" content="***"><meta name="viewport" content="width=1">)";
    QTest::newRow("name and value") << R"([{"name":"password","value":"S1"},{"value":"k3y","field":"consumer_secret"},)"
                                       R"({"name":"color","value":"rot"}])"
                                    << R"([{"name":"password","value":***},{"value":***,"field":"consumer_secret"},)"
                                       R"({"name":"color","value":"rot"}])";
    QTest::newRow("e-mail in json") << R"({"email":"anna@example.de","page":2} "{\"login\":\"a.b@c.de\"}")"
                                    << R"({"email":***,"page":2} "{\"login\":***}")";
    QTest::newRow("password of words") << "password=erste zweite dritte user=anna&x=1 Kennwort: ab cd"
                                       << "password=*** user=anna&x=1 Kennwort: ***";
    QTest::newRow("array") << R"({"refresh_tokens":["r1","r,2"],"page":1})" << R"({"refresh_tokens":***,"page":1})";
    QTest::newRow("short bearer") << "sent with Bearer ab12 to the shop, WWW: Bearer realm=\"shop\""
                                  << "sent with Bearer *** to the shop, WWW: Bearer realm=\"shop\"";
    QTest::newRow("german name") << "Kennwort=geheim1&Benutzer=anna" << "Kennwort=***&Benutzer=anna";
    QTest::newRow("html-escaped xml")
        << "&lt;Password&gt;S1&lt;/Password&gt;&lt;Title&gt;Tisch &amp; Stuhl&lt;/Title&gt;"
        << "&lt;Password&gt;***&lt;/Password&gt;&lt;Title&gt;Tisch &amp; Stuhl&lt;/Title&gt;";
    QTest::newRow("folded cookie") << "Cookie: a=1;\r\n b=2;\r\n\tc=3\r\nHost: shop.example"
                                   << "Cookie: ***\r\nHost: shop.example";
    QTest::newRow("print_r") << "<pre>Array\n(\n    [consumer_key] => ck_1a2b\n    [consumer_secret] => cs_3c<4d\n"
                                "    [per_page] => 100\n    [\"api_key\"]=>\n  string(4) \"k3y9\"\n)\n</pre>"
                             << "<pre>Array\n(\n    [consumer_key] => ***\n    [consumer_secret] => ***\n"
                                "    [per_page] => 100\n    [\"api_key\"]=>\n  string(4) ***\n)\n</pre>";
    QTest::newRow("html table")
        << "<table><tr><th>consumer_key</th><td>ck_1a2b</td></tr><tr><td><code>oauth_token</code>:</td>"
           "<td class=\"v\"><pre>\"t0k\"</pre></td></tr><tr><th>page</th><td>2</td></tr></table>"
        << "<table><tr><th>consumer_key</th><td>***</td></tr><tr><td><code>oauth_token</code>:</td>"
           "<td class=\"v\">***</td></tr><tr><th>page</th><td>2</td></tr></table>";
}

void TestLog::secretsMasked()
{
    QFETCH(QString, message);
    QFETCH(QString, written);
    QCOMPARE(logged(message), written);
    // The support ticket masks the masked log again: nothing changes.
    QCOMPARE(loggableText(written), written);
}

void TestLog::valuesMasked_data()
{
    QTest::addColumn<QStringList>("secrets");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("written");

    const QString secret = QStringLiteral("Pw4711~~~geheim");
    const auto base64 = [&secret](const char *before, QByteArray::Base64Options options = QByteArray::Base64Encoding) {
        return QString::fromLatin1((before + secret.toUtf8()).toBase64(options));
    };
    QTest::newRow("as it is, also inside a word")
        << QStringList{secret} << QString() << "wrong: " + secret + "; x" + secret + "y"
        << "wrong: ***; x***y";
    QTest::newRow("base64 at every offset")
        << QStringList{secret} << QString()
        << "a " + base64("") + " b " + base64("x") + ". c=" + base64("xy") + " d " + base64("xy", QByteArray::Base64UrlEncoding)
               + " Basic " + base64("api:")
        << "a *** b ***. c=*** d *** Basic ***";
    QTest::newRow("percent-encoded, either case")
        << QStringList{QStringLiteral("Pw!47 11/gé")} << QString()
        << "a=Pw%2147%2011%2Fg%C3%A9&b=Pw%2147+11%2fg%c3%a9 c" << "a=***&b=*** c";
    // Escapes undone before it, and broken ones, shift nothing: the value is replaced where it stands.
    QTest::newRow("after other escapes")
        << QStringList{secret} << QString()
        << "50% a%20b &amp; c\\/d %E2%82 &#xZZ; \\u12 " + QString::fromLatin1(QUrl::toPercentEncoding(secret)) + " &"
        << "50% a%20b &amp; c\\/d %E2%82 &#xZZ; \\u12 *** &";
    QTest::newRow("html-escaped") << QStringList{QStringLiteral(R"(a<b&"c'd9x)")} << QString()
                                  << "<td>a&lt;b&amp;&quot;c&#39;d9x</td><td>a&lt;b&amp;&quot;c&#x27;d9x</td>"
                                  << "<td>***</td><td>***</td>";
    QTest::newRow("json-escaped") << QStringList{QStringLiteral(R"(ab/cd"ef12)")} << QString()
                                  << R"({"v":"ab\/cd\"ef12"})" << R"({"v":"***"})";
    QTest::newRow("login in any case and form")
        << QStringList() << "anna.seller@example.de"
        << "from ANNA.Seller@Example.DE, to anna.seller%40example.de, as anna.seller\\u0040example.de, not "
           "xanna.seller@example.de"
        << "from ***, to ***, as ***, not xanna.seller@example.de";
    QTest::newRow("short value as a word of its own") << QStringList{"Ts7ch"} << QString()
                                                      << "Ts7ch ist Ts7chen (Ts7ch)" << "*** ist Ts7chen (***)";
    QTest::newRow("digits as a number of their own") << QStringList{"12345678"} << QString()
                                                     << "id 123456789, pin 12345678." << "id 123456789, pin ***.";
    QTest::newRow("too short, literals, stars") << QStringList{"abc", "true", "null", "****"} << "anna"
                                                << "abc true null **** anna" << "abc true null **** anna";
    // Forms a peer makes of a value when it repeats a request it could not serve.
    const QString password = QStringLiteral("Geh&im<Pw>2026+x");
    QTest::newRow("percent-encoded twice")
        << QStringList{password} << "berta@example.de"
        << "next=%252Flogin%253Fpw%253DGeh%2526im%253CPw%253E2026%252Bx&u=berta%2540example.de end"
        << "next=%252Flogin%253Fpw%253D***&u=*** end";
    QTest::newRow("another case, long values and logins")
        << QStringList{password, QStringLiteral("Ts7ch")} << "berta@example.de"
        << "GEH&IM<PW>2026+X geh&im<pw>2026+x BERTA@EXAMPLE.DE TS7CH Ts7ch"
        << "*** *** *** TS7CH ***";
    QTest::newRow("in hex, either case")
        << QStringList{password} << QString()
        << "raw=" + QString::fromLatin1(password.toUtf8().toHex()) + " RAW=0A"
               + QString::fromLatin1(password.toUtf8().toHex().toUpper()) + "FF x"
        << "raw=*** RAW=*** x";
    QTest::newRow("broken over two lines")
        << QStringList{password} << "berta@example.de"
        << "Anmeldung fehlgeschlagen: Geh&im<P\nw>2026+x | berta@exa\r\nmple.de\nnext\n{\"pw\":\"Geh&im<Pw>20\\n26+x\"}"
        << "Anmeldung fehlgeschlagen: *** | ***\nnext\n{\"pw\":\"***\"}";
    QTest::newRow("short values stay whole across lines") << QStringList{"Ts7ch"} << QString()
                                                          << "Ts7\nch Ts7ch" << "Ts7\nch ***";
}

void TestLog::valuesMasked()
{
    QFETCH(QStringList, secrets);
    QFETCH(QString, login);
    QFETCH(QString, message);
    QFETCH(QString, written);
    for (const QString &secret : qAsConst(secrets))
        SecretValues::addSecret(secret);
    SecretValues::addLogin(login);
    QCOMPARE(logged(message), written);
    QCOMPARE(loggableText(written), written);
}

void TestLog::longestUnusedValueDropped()
{
    // An account read every round stays known however many values come after it.
    SecretValues::addSecret(QStringLiteral("kept-secret-1"));
    SecretValues::addSecret(QStringLiteral("dropped-secret-2"));
    for (int n = 0; n < SecretValues::kMaxValues - 2; ++n) {
        SecretValues::addSecret(QStringLiteral("filler-%1").arg(n, 6, 10, QLatin1Char('0')));
        if (n == SecretValues::kMaxValues / 2)
            SecretValues::addSecret(QStringLiteral("kept-secret-1"));
    }
    QCOMPARE(loggableText("kept-secret-1 dropped-secret-2 filler-000000"), QString("*** *** ***"));
    SecretValues::addSecret(QStringLiteral("one-more-secret"));
    QCOMPARE(loggableText("kept-secret-1 dropped-secret-2 filler-000000"), QString("*** dropped-secret-2 ***"));
}

void TestLog::valuesFromManyThreads()
{
    // Workers register their accounts while others log.
    const int threads = 4;
    const int perThread = 200;
    std::vector<std::unique_ptr<QThread>> workers;
    QAtomicInt unmasked;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back(QThread::create([t, &unmasked] {
            for (int i = 0; i < perThread; ++i) {
                const QString value = QStringLiteral("thread%1-value%2").arg(t).arg(i);
                SecretValues::addSecret(value);
                if (SecretValues::mask("<" + value + ">") != QLatin1String("<***>"))
                    unmasked.ref();
            }
        }));
        workers.back()->start();
    }
    for (auto &worker : workers)
        QVERIFY(worker->wait(60000));
    QCOMPARE(unmasked.loadRelaxed(), 0);
    QString all;
    for (int t = 0; t < threads; ++t) {
        for (int i = 0; i < perThread; ++i)
            all += QStringLiteral(" thread%1-value%2").arg(t).arg(i);
    }
    QCOMPARE(SecretValues::mask(all), QString(" ***").repeated(threads * perThread));
}

void TestLog::controlCharactersShown()
{
    // A NUL from a peer would end the log for every reader that takes it for the end.
    static const char line[] = "Fehler A\0 danach B\x01\x7f\tTab";
    qWarning().noquote() << QString::fromUtf8(line, sizeof(line) - 1);
    qWarning().noquote() << "letzte Zeile";
    QFile file(m_logFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray log = file.readAll();
    QVERIFY(!log.contains('\0'));
    const QStringList all = lines();
    QVERIFY2(all.at(all.size() - 2).endsWith(QString::fromUtf8("Fehler A\uFFFD danach B\uFFFD\uFFFD\tTab")),
             qPrintable(all.at(all.size() - 2)));
    QVERIFY(all.last().endsWith("[Warning] letzte Zeile"));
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

void TestLog::reopenedLogClosesTheOldOne()
{
    const auto openFiles = [] { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size(); };
    const int before = openFiles();
    const QString other = m_dir.filePath("other.log");
    Statics::InitLogger(other);
    qInfo() << "to the other log";
    Statics::InitLogger(m_logFile);
    qInfo() << "back to the first log";
    QCOMPARE(openFiles(), before);

    QFile otherFile(other);
    QVERIFY(otherFile.open(QIODevice::ReadOnly));
    const QByteArray inOther = otherFile.readAll();
    QVERIFY(inOther.contains("to the other log"));
    QVERIFY(!inOther.contains("back to the first log"));
    QVERIFY(lines().constLast().endsWith("[Info] back to the first log"));
}

QTEST_GUILESS_MAIN(TestLog)
#include "testlog.moc"
