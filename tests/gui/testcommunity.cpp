// The community chat: the connection to the chat server, the user-list worker,
// the chat widget and the private chat window.
#include "chatserverstandin.h"
#include "standinserver.h"
#include "templatedatabase.h"
#include "testdatadir.h"

#include "app/mainwindow.h"
#include "common/dialogrunner.h"
#include "community/community.h"
#include "community/communitythread.h"
#include "community/communitywidget.h"
#include "conversations/conversationpopup.h"
#include "storage/dbfunc.h"

#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTreeView>
#include <QTextEdit>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {
const char *const kCheckPath = "/relay/community/v2_checkaccount.php";
const char *const kUsersPath = "/relay/community/v2_getuserlist.php";
const char *const kMessagesPath = "/relay/community/v2_getmessages.php";
const char *const kSendPath = "/relay/community/v2_send.php";
const char *const kImagePath = "/relay/community/v2_getimage.php";

QByteArray accepted(const QByteArray &token = "tok\"1")
{
    return "{\"Ack\": \"Success\", \"UserId\": \"u-own\", \"Token\": \"" + QByteArray(token).replace("\"", "\\\"")
           + "\", \"MainChannelId\": \"main\"}";
}

QStringList labelTexts(const QWidget *bubble)
{
    QStringList texts;
    for (const QLabel *label : bubble->findChildren<QLabel *>()) {
        if (label->property("isLabel").toBool())
            texts << label->text();
    }
    return texts;
}

// Records the worker's signals on the test thread.
class Recorder : public QObject
{
    Q_OBJECT
public:
    QStringList events;
public slots:
    void header(QString text) { events << QStringLiteral("header ") + text; }
    void alert(QString id, QString text) { events << QStringLiteral("alert ") + id + QLatin1Char(' ') + text; }
    void add(QString item, QString icon) { events << QStringLiteral("add ") + item + QLatin1Char(' ') + icon; }
    void remove(QString item) { events << QStringLiteral("remove ") + item; }
};
} // namespace

class TestCommunity : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void accountCheckOpensAndAuthenticates();
    void accountCheckFailures_data();
    void accountCheckFailures();
    void eventsBecomeSignals_data();
    void eventsBecomeSignals();
    void pingAndReconnectAfterDrop();

    void userListPolls();

    void reloadShowsMessagesEscapedAndOnce();
    void profilePictureFetchedOnce();
    void chatTextForLabels_data();
    void chatTextForLabels();
    void bubblesFitTheColumn();
    void liveMessagesDeleteAndEdit();
    void lookupFollowsReloadsAndClears();
    void clearAllRebuilds();
    void sending_data();
    void sending();
    void privateChatWindow();
    void mainWindowDockListAndTextSize();

private:
    // A connection that is authenticated at the chat stand-in.
    std::unique_ptr<Community> connectedCommunity();

    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<StandInServer> m_http;
    std::unique_ptr<ChatServerStandIn> m_chat;
    std::unique_ptr<Dbfunc> m_db;
    QStringList m_shownMessages;
};

void TestCommunity::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
}

void TestCommunity::init()
{
    m_dir = std::make_unique<TestDataDir>();
    QDir().mkpath(m_dir->dataPath());
    m_http = std::make_unique<StandInServer>();
    m_chat = std::make_unique<ChatServerStandIn>();
    qApp->setProperty("avapiurl", m_http->url(QStringLiteral("/relay")));
    qApp->setProperty("communitysocketurl", m_chat->socketUrl());
    qApp->setProperty("socketUserid", QVariant());
    qApp->setProperty("communityToken", QVariant());
    qApp->setProperty("AppDown", 0);
    qApp->setProperty("TextSizeSteps", 0);
    m_db = std::make_unique<Dbfunc>(m_dir->dataPath());
    m_shownMessages.clear();
    DialogRunner::setHandler([this](QDialog *dialog) {
        QStringList texts;
        for (const QLabel *label : dialog->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                texts << label->text();
        m_shownMessages << texts.join(QLatin1Char('|'));
        return int(QDialog::Accepted);
    });
}

void TestCommunity::cleanup()
{
    DialogRunner::clear();
    m_db.reset();
    Dbfunc::Close();
    m_chat.reset();
    m_http.reset();
    m_dir.reset();
}

std::unique_ptr<Community> TestCommunity::connectedCommunity()
{
    m_http->on("POST", QString::fromLatin1(kCheckPath), StandInReply::json(accepted("tok1")));
    auto community = std::make_unique<Community>();
    QSignalSpy online(community.get(), &Community::weAreOnlineNow);
    if (!community->CheckAccount(QStringLiteral("anna"), QStringLiteral("geheim"), QStringLiteral("linux")))
        return nullptr;
    if (!QTest::qWaitFor([&] { return !online.isEmpty() && m_chat->receivedFrames().size() == 1; }, 5000))
        return nullptr;
    return community;
}

void TestCommunity::accountCheckOpensAndAuthenticates()
{
    m_http->on("POST", QString::fromLatin1(kCheckPath), StandInReply::json(accepted()));
    Community community;
    QCOMPARE(community.socketUrl(), m_chat->socketUrl());
    QSignalSpy online(&community, &Community::weAreOnlineNow);
    QVERIFY(community.CheckAccount(QStringLiteral("anna+b"), QStringLiteral("p&ss"), QStringLiteral("linux")));
    QVERIFY(community.lastError().isEmpty());

    const RecordedRequest check = m_http->lastRequest();
    QCOMPARE(check.body, QByteArray("username=anna%2Bb&password=p%26ss&os=linux"));
    QCOMPARE(qApp->property("socketUserid").toString(), QString("u-own"));
    QCOMPARE(qApp->property("communityToken").toString(), QString("tok\"1"));
    QCOMPARE(community.mainChannelId(), QString("main"));

    QVERIFY(online.wait(5000));
    QTRY_COMPARE_WITH_TIMEOUT(m_chat->receivedFrames(),
                              QStringList{QStringLiteral("{ \"seq\": 1, \"action\": \"authentication_challenge\", "
                                                         "\"data\": { \"token\": \"tok\\\"1\" } }")},
                              5000);
    QCOMPARE(m_chat->requestPaths(), QStringList{QStringLiteral("/api/v4/websocket")});

    // A second check (another account) replaces the socket.
    QVERIFY(community.CheckAccount(QStringLiteral("bert"), QStringLiteral("x"), QStringLiteral("linux")));
    QTRY_COMPARE_WITH_TIMEOUT(m_chat->connectionCount(), 2, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_chat->clientCount(), 1, 5000);
}

void TestCommunity::accountCheckFailures_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("error");
    const QString failure = QStringLiteral("Account kann nicht geprüft werden, der Service scheint ein Problem zu haben");
    QTest::newRow("not json") << QByteArray("<html>oops") << failure + QStringLiteral(": ");
    QTest::newRow("empty after a time-out") << QByteArray() << failure + QStringLiteral(": ");
    QTest::newRow("refused with message") << QByteArray(R"({"Ack": "Failure", "Message": "Name vergeben"})")
                                          << QStringLiteral("Name vergeben");
    QTest::newRow("refused without message") << QByteArray(R"({"Ack": "success"})") << failure;
}

void TestCommunity::accountCheckFailures()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, error);
    m_http->on("POST", QString::fromLatin1(kCheckPath), StandInReply::json(answer));
    qApp->setProperty("communityToken", QStringLiteral("old"));
    Community community;
    QVERIFY(!community.CheckAccount(QStringLiteral("anna"), QStringLiteral("pw"), QStringLiteral("linux")));
    if (error.endsWith(QLatin1String(": ")))
        QVERIFY2(community.lastError().startsWith(error) && community.lastError().size() > error.size(),
                 qPrintable(community.lastError()));
    else
        QCOMPARE(community.lastError(), error);
    QCOMPARE(qApp->property("communityToken").toString(), QString("old"));
    QTest::qWait(100);
    QCOMPARE(m_chat->connectionCount(), 0);
}

void TestCommunity::eventsBecomeSignals_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QStringList>("expected");

    auto post = [](const QString &sender, const QString &channel, const QString &type, const QString &extra = {}) {
        const QString inner = QStringLiteral(R"({"id":"p1","channel_id":"%1","user_id":"u9","message":"Hallo <b>","type":"%2"})")
                                  .arg(channel, type);
        return QStringLiteral(R"({"sender_name": "%1", "post": %2%3})")
            .arg(sender, QString::fromUtf8(QJsonDocument(QJsonArray{inner}).toJson(QJsonDocument::Compact)).mid(1).chopped(1), extra);
    };
    QTest::newRow("public post") << "posted" << post("anna", "main", QString())
                                 << QStringList{"newMessage anna|Hallo <b>||p1|u9"};
    QTest::newRow("private post") << "posted" << post("anna", "c7", QString())
                                  << QStringList{"newMessage anna|Hallo <b>|c7|p1|u9", "showChatPopUp c7|Privatchat|true"};
    QTest::newRow("support") << "posted" << post("service", "main", QString())
                             << QStringList{"newMessage #Support|Hallo <b>||p1|u9"};
    QTest::newRow("system post") << "posted" << post("anna", "main", "system_join_channel") << QStringList();
    QTest::newRow("refusal marker") << "posted" << post("anna", "c7", QString(), ", \"x\": \"[DC-N] nein\"")
                                    << QStringList();
    QTest::newRow("deleted") << "post_deleted" << R"({"post": "{\"id\":\"p4\"}"})" << QStringList{"deleteMessage p4"};
    QTest::newRow("edited") << "post_edited" << R"({"post": "{\"id\":\"p4\",\"message\":\"neu\"}"})"
                            << QStringList{"editMessage p4|neu"};
    QTest::newRow("edited, broken post") << "post_edited" << R"({"post": "{kaputt"})" << QStringList();
    QTest::newRow("user updated") << "user_updated" << R"({"user": {"id": "u3"}})" << QStringList{"userEdited u3"};
    QTest::newRow("offline") << "status_change" << R"({"status": "offline", "user_id": "u3"})"
                             << QStringList{"userOffline u3"};
    QTest::newRow("away") << "status_change" << R"({"status": "away", "user_id": "u3"})" << QStringList();
    QTest::newRow("unknown event") << "typing" << R"({"post": "{}"})" << QStringList();
}

void TestCommunity::eventsBecomeSignals()
{
    QFETCH(QString, event);
    QFETCH(QString, data);
    QFETCH(QStringList, expected);
    std::unique_ptr<Community> community = connectedCommunity();
    QVERIFY(community);

    QStringList seen;
    connect(community.get(), &Community::newMessage, this,
            [&](QString from, QString message, QString, QString channel, QString id, QString user) {
                seen << QStringLiteral("newMessage ") + QStringList{from, message, channel, id, user}.join('|');
            });
    connect(community.get(), &Community::showChatPopUp, this, [&](QString id, QString title, bool force) {
        seen << QStringLiteral("showChatPopUp ") + QStringList{id, title, force ? "true" : "false"}.join('|');
    });
    connect(community.get(), &Community::deleteMessage, this, [&](QString id) { seen << "deleteMessage " + id; });
    connect(community.get(), &Community::editMessage, this,
            [&](QString id, QString text) { seen << "editMessage " + id + '|' + text; });
    connect(community.get(), &Community::userEdited, this, [&](QString id) { seen << "userEdited " + id; });
    connect(community.get(), &Community::userOffline, this, [&](QString id) { seen << "userOffline " + id; });

    m_chat->sendEvent(event, data);
    // A marker frame after the event: once it has been handled, so has the event.
    m_chat->sendEvent(QStringLiteral("user_updated"), QStringLiteral(R"({"user": {"id": "end"}})"));
    QTRY_VERIFY_WITH_TIMEOUT(seen.contains(QStringLiteral("userEdited end")), 5000);
    seen.removeAll(QStringLiteral("userEdited end"));
    QCOMPARE(seen, expected);
}

void TestCommunity::pingAndReconnectAfterDrop()
{
    std::unique_ptr<Community> community = connectedCommunity();
    QVERIFY(community);
    QSignalSpy pong(community->webSocket(), &QWebSocket::pong);
    QVERIFY(QMetaObject::invokeMethod(community.get(), "SendPing"));
    QVERIFY(pong.wait(5000));
    QCOMPARE(pong.first().at(1).toByteArray(), QByteArray("Beep"));
    QCOMPARE(m_http->requestsTo(QString::fromLatin1(kCheckPath)).size(), 1);

    m_chat->dropClients();
    QTRY_COMPARE_WITH_TIMEOUT(community->socketState(), QAbstractSocket::UnconnectedState, 5000);
    QSignalSpy online(community.get(), &Community::weAreOnlineNow);
    QVERIFY(QMetaObject::invokeMethod(community.get(), "SendPing"));
    QVERIFY(online.wait(5000));
    QCOMPARE(m_http->requestsTo(QString::fromLatin1(kCheckPath)).size(), 2);
    QCOMPARE(m_http->lastRequest().body, QByteArray("username=anna&password=geheim&os=linux"));
    QTRY_COMPARE_WITH_TIMEOUT(m_chat->receivedFrames().size(), 2, 5000);
    QCOMPARE(m_chat->connectionCount(), 2);

    // Without stored credentials the minute tick neither pings nor reconnects.
    Community idle;
    QVERIFY(QMetaObject::invokeMethod(&idle, "SendPing"));
    QTest::qWait(200);
    QCOMPARE(m_http->requestsTo(QString::fromLatin1(kCheckPath)).size(), 2);
}

void TestCommunity::userListPolls()
{
    const QByteArray first = R"({"userlist": [{"n": "Anna - windows", "id": "1"}, {"n": "Bert - osx", "id": "2"},
        {"n": "Bert - linux", "id": "3"}, {"n": "Cleo- windows", "id": 4}, {"n": "Dora - android", "id": "5"}],
        "systemmessageid": "7", "systemmessage": "Wartung heute"})";
    const QByteArray second = R"({"userlist": [{"n": "Bert - osx", "id": "2"}, {"n": "Cleo- windows", "id": 4}]})";
    const QString path = QString::fromLatin1(kUsersPath);
    m_http->enqueue("POST", path, StandInReply::json(first));
    m_http->enqueue("POST", path, StandInReply::json(first));
    m_http->on("POST", path, StandInReply::json(second));
    qApp->setProperty("communityToken", QStringLiteral("t+k"));

    auto *worker = new CommunityThread(QStringLiteral("Anna"), true);
    QThread thread;
    worker->moveToThread(&thread);
    Recorder recorder;
    connect(&thread, &QThread::started, worker, &CommunityThread::doWork);
    connect(worker, &CommunityThread::setNewHeader, &recorder, &Recorder::header);
    connect(worker, &CommunityThread::mainAlert, &recorder, &Recorder::alert);
    connect(worker, &CommunityThread::addCommunityItem, &recorder, &Recorder::add);
    connect(worker, &CommunityThread::removeCommunityItem, &recorder, &Recorder::remove);
    bool ended = false;
    connect(worker, &CommunityThread::finished, &recorder, [&ended] { ended = true; });
    thread.start(QThread::LowestPriority);

    const QString windows = QStringLiteral(":/smallimages/images/windows.png");
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 6, 5000);
    QCOMPARE(recorder.events,
             (QStringList{"add Anna|||1 " + windows, "add Bert|||2 :/smallimages/images/apple.png",
                          "add Cleo- windows|||4 " + windows, "add Dora|||5 :/smallimages/images/Mobile.png",
                          "alert 7 Wartung heute", "header 4 Nutzer gerade online"}));
    QCOMPARE(m_http->lastRequest().body, QByteArray("token=t%2Bk"));

    // The same answer again: nothing at all.
    QMetaObject::invokeMethod(worker, "updateUsername", Q_ARG(QString, QStringLiteral("Anna2")));
    QTRY_COMPARE_WITH_TIMEOUT(m_http->requestsTo(path).size(), 2, 5000);
    // A changed answer removes who is missing, the first listed user included.
    recorder.events.clear();
    QMetaObject::invokeMethod(worker, "updateUsername", Q_ARG(QString, QStringLiteral("Anna3")));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 3, 5000);
    QCOMPARE(recorder.events,
             (QStringList{"remove Dora", "remove Anna", "header 2 Nutzer gerade online"}));

    qApp->setProperty("AppDown", 1);
    QTRY_VERIFY_WITH_TIMEOUT(ended, 5000);
    thread.quit();
    QVERIFY(thread.wait(5000));
    delete worker;
}

void TestCommunity::reloadShowsMessagesEscapedAndOnce()
{
    QVERIFY2(m_db->setOption(QStringLiteral("CommunityPics"), QStringLiteral("1")), qPrintable(m_db->lastError));
    qApp->setProperty("socketUserid", QStringLiteral("u-own"));
    m_http->on("POST", QString::fromLatin1(kMessagesPath), StandInReply::json(R"({"Messages": [
        {"id": "m1", "user_id": "u2", "user": "<i>Bert</i>", "message": "<img src=x> siehe http://a.de/x?y=1&z=2 oder ftp://b.de", "time": "10:00"},
        {"id": "m2", "user_id": "u2", "user": "<i>Bert</i>", "message": "noch was", "time": "10:01"},
        {"id": "m3", "user_id": "u-own", "user": "Ich", "message": "1 &lt; 2", "time": "10:02"}]})"));
    Community community;
    CommunityWidget widget(m_db.get(), nullptr, QString(), &community);
    widget.refresh();
    QCOMPARE(widget.bubbles().size(), 3);
    const RecordedRequest request = m_http->lastRequest();
    QCOMPARE(request.body, QByteArray("token=&cid=&userId=u-own"));

    const QString first = labelTexts(widget.bubbles().at(0)).join(QString());
    QVERIFY2(first.contains(QLatin1String("&lt;img src=x&gt;")), qPrintable(first));
    QVERIFY2(!first.contains(QLatin1String("<img")), qPrintable(first));
    QVERIFY2(first.contains(QLatin1String("&lt;i&gt;Bert&lt;/i&gt;")), qPrintable(first));
    QVERIFY2(first.contains(QLatin1String("<a href=\"http://a.de/x?y=1&amp;z=2\">")), qPrintable(first));
    QVERIFY2(!first.contains(QLatin1String("href=\"ftp")), qPrintable(first));
    // A following message of the same sender: no name line, a picture placeholder.
    const QString second = labelTexts(widget.bubbles().at(1)).join(QString());
    QVERIFY(!second.contains(QLatin1String("Bert")));
    const QList<QLabel *> labels = widget.bubbles().at(1)->findChildren<QLabel *>();
    QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel *label) {
        return !label->property("isLabel").toBool() && label->size() == QSize(32, 32) && label->pixmap(Qt::ReturnByValue).isNull();
    }));
    // Own text sent with entities reads as typed.
    QVERIFY(labelTexts(widget.bubbles().at(2)).join(QString()).contains(QLatin1String("1 &lt; 2")));
    QVERIFY(!labelTexts(widget.bubbles().at(2)).join(QString()).contains(QLatin1String("&amp;lt;")));

    // The same answer again adds nothing.
    QWidget *kept = widget.bubbles().first();
    widget.refresh();
    QCOMPARE(widget.bubbles().size(), 3);
    QCOMPARE(widget.bubbles().first(), kept);
}

void TestCommunity::profilePictureFetchedOnce()
{
    QVERIFY2(m_db->setOption(QStringLiteral("CommunityPics"), QStringLiteral("1")), qPrintable(m_db->lastError));
    qApp->setProperty("communityToken", QStringLiteral("t&k"));
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    m_http->on("GET", QString::fromLatin1(kImagePath), StandInReply::text(png).withHeader("Content-Type", "image/png"));
    // Bert starts two runs, so two of his bubbles carry his picture.
    m_http->on("POST", QString::fromLatin1(kMessagesPath), StandInReply::json(R"({"Messages": [
        {"id": "m1", "user_id": "u2", "user": "Bert", "message": "a", "time": "1"},
        {"id": "m2", "user_id": "u3", "user": "Cleo", "message": "b", "time": "2"},
        {"id": "m3", "user_id": "u2", "user": "Bert", "message": "c", "time": "3"}]})"));
    Community community;
    CommunityWidget widget(m_db.get(), nullptr, QString(), &community);
    widget.refresh();
    QCOMPARE(widget.bubbles().size(), 3);

    const auto fetchesOf = [this](const QString &userId) {
        int count = 0;
        for (const RecordedRequest &request : m_http->requestsTo(QString::fromLatin1(kImagePath)))
            count += request.query.queryItemValue(QStringLiteral("id")) == userId ? 1 : 0;
        return count;
    };
    // Fetched and decoded on a picture thread: the bubbles fill in.
    for (int bubble : {0, 2}) {
        const QList<QLabel *> labels = widget.bubbles().at(bubble)->findChildren<QLabel *>();
        const auto picture = std::find_if(labels.begin(), labels.end(),
                                          [](QLabel *label) { return label->property("isImage").toBool(); });
        QVERIFY(picture != labels.end());
        // The served picture, not the fallback portrait, at the centre of the round mask.
        QTRY_COMPARE((*picture)->pixmap(Qt::ReturnByValue).toImage().pixelColor(16, 16), QColor(Qt::red));
    }
    QTRY_COMPARE(fetchesOf(QStringLiteral("u3")), 1);
    QCOMPARE(fetchesOf(QStringLiteral("u2")), 1);
    QCOMPARE(m_http->requestsTo(QString::fromLatin1(kImagePath)).first().query.queryItemValue(
                 QStringLiteral("token"), QUrl::FullyDecoded),
             QString("t&k"));
    QTRY_VERIFY(QFile::exists(m_db->getCurrentProfilImagesDir() + QStringLiteral("profileimg_u3")));
    QVERIFY(QFile::exists(m_db->getCurrentProfilImagesDir() + QStringLiteral("profileimg_u2")));

    // A new window and a live message of the same user read the cache as well.
    CommunityWidget other(m_db.get(), nullptr, QString(), &community);
    other.refresh();
    emit community.newMessage("Cleo", "d", "4", QString(), "m4", "u3");
    emit community.newMessage("Bert", "e", "5", QString(), "m5", "u2");
    QCOMPARE(other.bubbles().size(), 5);
    QCOMPARE(fetchesOf(QStringLiteral("u2")), 1);
    QCOMPARE(fetchesOf(QStringLiteral("u3")), 1);
}

void TestCommunity::chatTextForLabels_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const QString wrap(QChar(0x200B));
    const QString x19(19, QLatin1Char('x'));
    const QString x20(20, QLatin1Char('x'));
    const QString a20(20, QLatin1Char('a'));
    const QString smile = QString::fromUcs4(U"\U0001F600");
    QTest::newRow("short words") << "Hallo Welt" << "Hallo Welt";
    QTest::newRow("line breaks") << "eins\nzwei\r\ndrei" << "eins<br>zwei<br>drei";
    QTest::newRow("long word") << x20 + "xxx" << x20 + wrap + "xxx";
    QTest::newRow("entities stay whole") << x19 + "<<" << x19 + "&lt;" + wrap + "&lt;";
    QTest::newRow("emoji stays whole") << x19 + smile + smile << x19 + smile + wrap + smile;
    QTest::newRow("link target stays whole")
        << "siehe https://example.org/" + a20 + "aa"
        << "siehe <a href=\"https://example.org/" + a20 + "aa\"><span style=\"color: c\">https://example.org/" + wrap + a20
               + wrap + "aa</span></a>";
}

void TestCommunity::chatTextForLabels()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(CommunityWidget::prepareText(text, QStringLiteral("c"), true), expected);
    QCOMPARE(CommunityWidget::prepareText(text, QStringLiteral("c"), false), expected);
}

void TestCommunity::bubblesFitTheColumn()
{
    QVERIFY2(m_db->setOption(QStringLiteral("CommunityPics"), QStringLiteral("0")), qPrintable(m_db->lastError));
    m_http->on("POST", QString::fromLatin1(kMessagesPath), StandInReply::json(R"({"Messages": [
        {"id": "m1", "user_id": "u2", "user": "Bert", "message": "kurz", "time": "1"},
        {"id": "m2", "user_id": "u2", "user": "Bert", "message": "ein_sehr_langes_wort_ohne_jede_stelle_zum_umbrechen_im_ganzen_text", "time": "2"}]})"));
    Community community;
    CommunityWidget widget(m_db.get(), nullptr, QString(), &community);
    widget.resize(260, 600);
    widget.show();
    widget.refresh();
    auto *area = widget.findChild<QScrollArea *>(QStringLiteral("scrollArea"));
    QTRY_VERIFY(area->widget()->height() >= area->viewport()->height());
    for (QWidget *bubble : widget.bubbles()) {
        // A long word wraps inside the column instead of widening it.
        QVERIFY2(bubble->geometry().right() < area->viewport()->width(), qPrintable(bubble->accessibleName()));
        // Spare height stays above the bubbles.
        QCOMPARE(bubble->height(), bubble->heightForWidth(bubble->width()));
    }
}

void TestCommunity::liveMessagesDeleteAndEdit()
{
    QVERIFY2(m_db->setOption(QStringLiteral("CommunityPics"), QStringLiteral("0")), qPrintable(m_db->lastError));
    Community community;
    CommunityWidget widget(m_db.get(), nullptr, QString(), &community);
    emit community.newMessage("Bert", "<script>x</script> :)", "12:00", QString(), "m1", "u2");
    emit community.newMessage("Bert", "again", "12:00", QString(), "m1", "u2");
    emit community.newMessage("Bert", "privat", "12:00", "c7", "m2", "u2");
    QCOMPARE(widget.bubbles().size(), 1);
    const QString text = labelTexts(widget.bubbles().first()).join(QString());
    QVERIFY2(text.contains(QLatin1String("&lt;script&gt;")) && !text.contains(QLatin1String("<script")), qPrintable(text));
    QVERIFY(text.contains(QString::fromUcs4(U"\U0001F603")));

    emit community.newMessage("Bert", "zwei", "12:01", QString(), "m3", "u2");
    emit community.editMessage("m3", "<b>neu</b>");
    QCOMPARE(labelTexts(widget.bubbles().at(1)), QStringList{QStringLiteral("&lt;b&gt;neu&lt;/b&gt;")});
    emit community.deleteMessage("nope");
    QCOMPARE(widget.bubbles().size(), 2);
    emit community.deleteMessage("m1");
    QCOMPARE(widget.bubbles().size(), 1);
    QCOMPARE(widget.bubbles().first()->accessibleName(), QString("m3"));
}

void TestCommunity::lookupFollowsReloadsAndClears()
{
    QVERIFY2(m_db->setOption(QStringLiteral("CommunityPics"), QStringLiteral("0")), qPrintable(m_db->lastError));
    m_http->on("POST", QString::fromLatin1(kMessagesPath), StandInReply::json(R"({"Messages": [
        {"id": "m1", "user_id": "u2", "user": "Bert", "message": "a", "time": "1"},
        {"id": "m2", "user_id": "u3", "user": "Cleo", "message": "b", "time": "2"}]})"));
    Community community;
    CommunityWidget widget(m_db.get(), nullptr, QString(), &community);
    const auto ids = [&widget] {
        QStringList list;
        for (const QWidget *bubble : widget.bubbles())
            list << bubble->accessibleName() + QLatin1Char('=') + labelTexts(bubble).join(QString());
        return list;
    };
    const auto allShown = [&widget] {
        const QList<QWidget *> bubbles = widget.bubbles();
        return std::all_of(bubbles.begin(), bubbles.end(), [](QWidget *bubble) { return bubble->isVisible(); });
    };
    widget.show();
    widget.refresh();
    QVERIFY(allShown());
    // A live post that the reload showed already stays single.
    emit community.newMessage("Bert", "a", "1", QString(), "m1", "u2");
    emit community.newMessage("Dora", "c", "3", QString(), "m3", "u4");
    QCOMPARE(widget.bubbles().size(), 3);
    emit community.editMessage("m1", "eins");
    emit community.editMessage("m3", "drei");
    emit community.deleteMessage("m2");
    QCOMPARE(ids(), (QStringList{"m1=eins", "m3=drei"}));

    // After a rebuild the ids lead to the new bubbles, not to the deleted ones.
    widget.clearAll();
    QCOMPARE(widget.bubbles().size(), 2);
    QVERIFY(allShown());
    emit community.deleteMessage("m1");
    emit community.deleteMessage("m3");
    emit community.editMessage("m2", "zwei");
    QCOMPARE(ids(), QStringList{"m2=zwei"});
    emit community.userEdited("u3");
    QCOMPARE(widget.bubbles().size(), 2);
    emit community.editMessage("m2", "neu");
    emit community.deleteMessage("m1");
    QCOMPARE(ids(), QStringList{"m2=neu"});
}

void TestCommunity::clearAllRebuilds()
{
    QVERIFY2(m_db->setOption(QStringLiteral("CommunityPics"), QStringLiteral("0")), qPrintable(m_db->lastError));
    m_http->on("POST", QString::fromLatin1(kMessagesPath),
               StandInReply::json(R"({"Messages": [{"id": "m1", "user_id": "u2", "user": "Bert", "message": "a", "time": "1"}]})"));
    Community community;
    CommunityWidget widget(m_db.get(), nullptr, QString(), &community);
    widget.refresh();
    QCOMPARE(widget.bubbles().size(), 1);
    QPointer<QWidget> old = widget.bubbles().first();
    // An empty input is one line high, with the document and contents margins.
    auto *input = widget.findChild<QTextEdit *>(QStringLiteral("textEdit"));
    const QMargins margins = input->contentsMargins();
    QCOMPARE(input->height(), QFontMetrics(input->font()).lineSpacing() + 2 * qRound(input->document()->documentMargin())
                                  + margins.top() + margins.bottom());

    qApp->setProperty("TextSizeSteps", 3);
    widget.setFont();
    widget.clearAll();
    QVERIFY(old.isNull());
    QCOMPARE(widget.bubbles().size(), 1);
    QCOMPARE(m_http->requestsTo(QString::fromLatin1(kMessagesPath)).size(), 2);
    const QFont font = widget.findChild<QTextEdit *>(QStringLiteral("textEdit"))->font();
    QVERIFY(labelTexts(widget.bubbles().first()).join(QString()).contains(QStringLiteral("font-size: %1pt").arg(font.pointSize())));
}

void TestCommunity::sending_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("kept");

    const QString failed = QStringLiteral("Die Nachricht konnte nicht gesendet werden, probiere es später noch einmal");
    QTest::newRow("success") << "Anna" << "1+1? 100% <b>" << QByteArray(R"({"Ack": "Success"})")
                             << QByteArray("token=tok1&message=1%2B1%3F%20100%25%20%26lt%3Bb%26gt%3B&cid=") << QString()
                             << false;
    QTest::newRow("refused with message") << "Anna" << "hi" << QByteArray(R"({"Ack": "Failure", "Message": "Gesperrt"})")
                                          << QByteArray("token=tok1&message=hi&cid=") << "Gesperrt" << true;
    QTest::newRow("no ack") << "Anna" << "hi" << QByteArray("{}") << QByteArray("token=tok1&message=hi&cid=") << failed
                            << true;
    QTest::newRow("not json") << "Anna" << "a+b" << QByteArray("Fehler") << QByteArray("token=tok1&message=a%2Bb&cid=")
                              << failed << true;
    QTest::newRow("generated name") << "ZDEMO123" << "hi" << QByteArray() << QByteArray() << "Bevor Du" << true;
}

void TestCommunity::sending()
{
    QFETCH(QString, name);
    QFETCH(QString, typed);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, sent);
    QFETCH(QString, shown);
    QFETCH(bool, kept);
    QVERIFY2(m_db->setOption(QStringLiteral("CommunityName"), name), qPrintable(m_db->lastError));
    m_http->on("POST", QString::fromLatin1(kSendPath), StandInReply::json(answer));
    std::unique_ptr<Community> community = connectedCommunity();
    QVERIFY(community);
    CommunityWidget widget(m_db.get(), nullptr, QString(), community.get());
    auto *input = widget.findChild<QTextEdit *>(QStringLiteral("textEdit"));
    input->setPlainText(typed);
    QTest::keyClick(input, Qt::Key_Return);

    const QList<RecordedRequest> sends = m_http->requestsTo(QString::fromLatin1(kSendPath));
    QCOMPARE(sends.size(), sent.isEmpty() ? 0 : 1);
    if (!sent.isEmpty())
        QCOMPARE(sends.first().body, sent);
    if (shown.isEmpty()) {
        QVERIFY(m_shownMessages.isEmpty());
    } else {
        QCOMPARE(m_shownMessages.size(), 1);
        QVERIFY2(m_shownMessages.first().contains(shown), qPrintable(m_shownMessages.first()));
    }
    QCOMPARE(input->toPlainText(), kept ? typed : QString());
}

void TestCommunity::privateChatWindow()
{
    QVERIFY2(m_db->setOption(QStringLiteral("CommunityPics"), QStringLiteral("0")), qPrintable(m_db->lastError));
    m_http->on("POST", QString::fromLatin1(kMessagesPath), StandInReply::json(R"({"Messages": []})"));
    Community community;
    QWidget mainWindow;
    new CommunityWidget(m_db.get(), &mainWindow, QString(), &community);

    ConversationPopUp::ShowChatPopUp(m_db.get(), &mainWindow, QStringLiteral("c7"), QStringLiteral("Privater Chat"), true);
    ConversationPopUp::ShowChatPopUp(m_db.get(), &mainWindow, QStringLiteral("c7"), QStringLiteral("Privater Chat"), true);
    const QList<QDockWidget *> docks = mainWindow.findChildren<QDockWidget *>();
    QCOMPARE(docks.size(), 1);
    QDockWidget *dock = docks.first();
    QCOMPARE(dock->windowTitle(), QString("Chat"));
    QVERIFY(dock->isFloating());
    auto *chat = qobject_cast<CommunityWidget *>(dock->widget());
    QVERIFY(chat);
    QCOMPARE(chat->channelId(), QString("c7"));
    QCOMPARE(chat->chatWindow(), dock);
    QCOMPARE(chat->findChild<QLabel *>(QStringLiteral("PrivateWidgetLabel"))->text(), QString("Privater Chat"));
    QCOMPARE(m_http->requestsTo(QString::fromLatin1(kMessagesPath)).size(), 2);
    QCOMPARE(m_http->lastRequest().body, QByteArray("token=&cid=c7&userId="));

    // A live post of that channel lands in the private window only.
    dock->hide();
    emit community.newMessage("Bert", "psst", "12:00", "c7", "m9", "u2");
    QCOMPARE(chat->bubbles().size(), 1);
    QVERIFY(dock->isVisible());
    QCOMPARE(mainWindow.findChildren<CommunityWidget *>().first()->bubbles().size(), 0);

    // No pop-up over a modal window.
    qApp->setProperty("windowIsOpen", 1);
    ConversationPopUp::ShowChatPopUp(m_db.get(), &mainWindow, QStringLiteral("c8"), QStringLiteral("x"), true);
    qApp->setProperty("windowIsOpen", 0);
    QCOMPARE(mainWindow.findChildren<QDockWidget *>().size(), 1);
}

void TestCommunity::mainWindowDockListAndTextSize()
{
    m_db.reset();
    Dbfunc::Close();
    TemplateDatabase base;
    // The window's own folder, made after the template's.
    TestDataDir folder;
    QVERIFY(base.copyIntoDataFolder());
    {
        Dbfunc db{QString()};
        QVERIFY2(db.setOption(QStringLiteral("acceptpriv"), QStringLiteral("1")), qPrintable(db.lastError));
        QVERIFY2(db.setOption(QStringLiteral("ComIsVisibleY"), QStringLiteral("1")), qPrintable(db.lastError));
        QVERIFY2(db.setOption(QStringLiteral("CommunityPics"), QStringLiteral("0")), qPrintable(db.lastError));
        QVERIFY2(db.setOption(QStringLiteral("private_accepted"), QStringLiteral("1")), qPrintable(db.lastError));
        QVERIFY2(db.setOption(QStringLiteral("CommunityName"), QStringLiteral("Anna")), qPrintable(db.lastError));
        QVERIFY2(db.setOption(QStringLiteral("CommunityPassword"), Community::scramblePassword(QStringLiteral("pw"))),
                 qPrintable(db.lastError));
    }
    Dbfunc::Close();
    m_http->on("POST", QString::fromLatin1(kCheckPath), StandInReply::json(accepted("tok1")));
    m_http->on("POST", QString::fromLatin1(kMessagesPath),
               StandInReply::json(R"({"Messages": [{"id": "m1", "user_id": "u2", "user": "Bert", "message": "hallo", "time": "9"}]})"));
    m_http->on("POST", QString::fromLatin1(kUsersPath),
               StandInReply::json(R"({"userlist": [{"n": "Zora - linux", "id": "9"}, {"n": "Bert - windows", "id": "2"}],
                                      "systemmessageid": "7", "systemmessage": "Wartung <heute>"})"));

    MainWindow window;
    CommunityWidget *chat = window.communityWidget();
    QVERIFY(chat);
    QCOMPARE(chat->parentWidget(), window.findChild<QWidget *>(QStringLiteral("dockWidgetContents")));
    QVERIFY(chat->dockShown());
    QCOMPARE(chat->mainWindow(), &window);

    // Once the session stands the chat loads and the user list is asked with the token.
    QTRY_COMPARE_WITH_TIMEOUT(chat->bubbles().size(), 1, 10000);
    auto *view = window.findChild<QTreeView *>(QStringLiteral("CommunityView"));
    QTRY_COMPARE_WITH_TIMEOUT(view->model()->rowCount(), 2, 10000);
    QCOMPARE(view->model()->index(0, 0).data().toString(), QString("Bert"));
    QCOMPARE(view->model()->index(0, 0).data(Qt::UserRole + 100).toString(), QString("2"));
    QCOMPARE(view->model()->headerData(0, Qt::Horizontal).toString(), QString("2 Nutzer gerade online"));
    QTRY_COMPARE_WITH_TIMEOUT(m_http->requestsTo(QString::fromLatin1(kUsersPath)).last().body, QByteArray("token=tok1"),
                              5000);

    // The community's system message shows once per id, as plain text.
    auto *banner = window.findChild<QWidget *>(QStringLiteral("MainAlertWidget"));
    auto *alertText = window.findChild<QLabel *>(QStringLiteral("MainAlertLabel"));
    QTRY_VERIFY_WITH_TIMEOUT(!banner->isHidden(), 5000);
    QCOMPARE(alertText->text(), QString("Wartung <heute>"));
    QCOMPARE(alertText->textFormat(), Qt::PlainText);
    banner->hide();
    QMetaObject::invokeMethod(&window, "mainAlert", Q_ARG(QString, QStringLiteral("7")), Q_ARG(QString, QStringLiteral("x")));
    QVERIFY(banner->isHidden());

    // A larger text renders the channel anew in the larger size.
    const int before = chat->findChild<QTextEdit *>(QStringLiteral("textEdit"))->font().pointSize();
    const int loads = m_http->requestsTo(QString::fromLatin1(kMessagesPath)).size();
    QMetaObject::invokeMethod(&window, "on_actionSchriftgr_e_vergr_ern_triggered");
    QCOMPARE(chat->findChild<QTextEdit *>(QStringLiteral("textEdit"))->font().pointSize(), before + 1);
    QCOMPARE(m_http->requestsTo(QString::fromLatin1(kMessagesPath)).size(), loads + 1);
    QCOMPARE(chat->bubbles().size(), 1);

    // A post in a private channel opens its window.
    m_chat->sendPost(QStringLiteral("Bert"), QStringLiteral("p7"), QStringLiteral("c7"), QStringLiteral("u2"),
                     QStringLiteral("psst"));
    QTRY_VERIFY_WITH_TIMEOUT(window.findChild<QDockWidget *>(QStringLiteral("chat_c7")), 5000);
}

QTEST_MAIN(TestCommunity)
#include "testcommunity.moc"
