// The stored form of a conversation: the MarktDe and willhaben converters, appending
// own messages, and the rebuild from the older message rows.
#include "storagetesthelpers.h"
#include "support/templatedatabase.h"
#include "support/testdatadir.h"

#include "conversations/conversationdocument.h"
#include "storage/dbfunc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <QtTest>

#include <ctime>
#include <memory>

namespace {

QJsonArray messagesOf(const QString &document)
{
    return QJsonDocument::fromJson(document.toUtf8()).object().value(QLatin1String("messages")).toArray();
}

QJsonObject marktDeMessage(const QJsonObject &fields)
{
    return QJsonObject{{QStringLiteral("message"), fields}};
}

QString marktDeAnswer(const QJsonArray &instances)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{
        {QStringLiteral("result"), QJsonObject{{QStringLiteral("messageInstances"), instances}}}}).toJson());
}

QString field(const QJsonArray &messages, int index, const char *name)
{
    return messages.at(index).toObject().value(QLatin1String(name)).toVariant().toString();
}

} // namespace

class TestConversationDocument : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void marktDeMessages();
    void marktDeDirection_data();
    void marktDeDirection();
    void marktDeDates_data();
    void marktDeDates();
    void marktDeTextsAndPictures();
    void willhabenMessages();
    void willhabenDates_data();
    void willhabenDates();
    void unreadableAnswersComeBackUnchanged_data();
    void unreadableAnswersComeBackUnchanged();

    void appendKeepsTheDocument();
    void appendRefusesUnreadableDocuments_data();
    void appendRefusesUnreadableDocuments();
    void concurrentAppendsAreAllKept();
    void legacyRebuild();

private:
    qint64 insertConversation(const QString &cid, const QString &document);

    std::unique_ptr<TemplateDatabase> m_template;
    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_db;
};

void TestConversationDocument::initTestCase()
{
    // Local times below are Berlin's.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
}

void TestConversationDocument::init()
{
    m_dir = std::make_unique<TestDataDir>();
    QVERIFY(m_template->copyIntoDataFolder());
    m_db = std::make_unique<Dbfunc>(QString());
}

void TestConversationDocument::cleanup()
{
    m_db.reset();
    resetStorageState();
    m_dir.reset();
}

qint64 TestConversationDocument::insertConversation(const QString &cid, const QString &document)
{
    return m_db->insertSql(QStringLiteral("INSERT INTO conversationsx (account, cid, jsontextdata) VALUES (1, ?, ?)"),
                           {cid, document});
}

void TestConversationDocument::marktDeMessages()
{
    QVERIFY(m_db->setOption(QStringLiteral("mailboxId_7"), QStringLiteral("555")));
    const QString answer = marktDeAnswer(
        {marktDeMessage({{"text", "neueste"}, {"senderMailboxId", 555}, {"threadId", "t-1"}}),
         QJsonObject{{"other", 1}},
         marktDeMessage({{"senderMailboxId", 9}}),
         marktDeMessage({{"text", "mittlere"}, {"senderMailboxId", 9}, {"threadId", 42}}),
         marktDeMessage({{"text", "älteste"}, {"threadId", "t-1"}})});
    const QString converted = ConversationDocument::ConvertToEbay(answer, QStringLiteral("7"), m_db.get());
    // Indented, as every writer stores it.
    QVERIFY(converted.contains(QLatin1String("\n    \"messages\"")));
    const QJsonArray messages = messagesOf(converted);
    QCOMPARE(messages.size(), 3);
    QCOMPARE(field(messages, 0, "textShort"), QStringLiteral("älteste"));
    QCOMPARE(field(messages, 2, "textShort"), QStringLiteral("neueste"));
    QCOMPARE(field(messages, 2, "boundness"), QStringLiteral("OUTBOUND"));
    QCOMPARE(field(messages, 1, "boundness"), QStringLiteral("INBOUND"));
    QCOMPARE(field(messages, 2, "cid"), QStringLiteral("t-1"));
    // A numeric thread id is read as its digits.
    QCOMPARE(field(messages, 1, "cid"), QStringLiteral("42"));
    for (const QJsonValue &message : messages) {
        QCOMPARE(message.toObject().value("type").toString(), QStringLiteral("MESSAGE"));
        QCOMPARE(message.toObject().value("unread").toInt(-1), 0);
        QVERIFY(message.toObject().value("attachments").isArray());
    }
    // Without result or its messages the document is empty.
    QCOMPARE(messagesOf(ConversationDocument::ConvertToEbay("{\"result\":{}}", "7", m_db.get())).size(), 0);
    QVERIFY(QJsonDocument::fromJson(ConversationDocument::ConvertToEbay("{}", "7", m_db.get()).toUtf8())
                .object()
                .value("messages")
                .isArray());
}

void TestConversationDocument::marktDeDirection_data()
{
    QTest::addColumn<QString>("ownMailbox"); // empty: no option
    QTest::addColumn<QJsonValue>("sender");  // undefined: no member
    QTest::addColumn<QString>("boundness");
    QTest::newRow("own id") << "555" << QJsonValue(555) << "OUTBOUND";
    QTest::newRow("partner") << "555" << QJsonValue(556) << "INBOUND";
    QTest::newRow("sender unknown") << "555" << QJsonValue(QJsonValue::Undefined) << "INBOUND";
    QTest::newRow("sender as digits") << "555" << QJsonValue("555") << "OUTBOUND";
    QTest::newRow("sender as a word") << "555" << QJsonValue("ich") << "INBOUND";
    QTest::newRow("sender not whole") << "555" << QJsonValue(555.5) << "INBOUND";
    // Without the account's own id nothing can be told as ours.
    QTest::newRow("no option, no sender") << "" << QJsonValue(QJsonValue::Undefined) << "INBOUND";
    QTest::newRow("no option, sender 0") << "" << QJsonValue(0) << "INBOUND";
    QTest::newRow("no option, sender") << "" << QJsonValue(12) << "INBOUND";
    QTest::newRow("option no number") << "abc" << QJsonValue(0) << "INBOUND";
}

void TestConversationDocument::marktDeDirection()
{
    QFETCH(QString, ownMailbox);
    QFETCH(QJsonValue, sender);
    QFETCH(QString, boundness);
    if (!ownMailbox.isEmpty())
        QVERIFY(m_db->setOption(QStringLiteral("mailboxId_3"), ownMailbox));
    QJsonObject message{{"text", "x"}};
    if (!sender.isUndefined())
        message.insert("senderMailboxId", sender);
    const QJsonArray messages =
        messagesOf(ConversationDocument::ConvertToEbay(marktDeAnswer({marktDeMessage(message)}), "3", m_db.get()));
    QCOMPARE(field(messages, 0, "boundness"), boundness);
}

void TestConversationDocument::marktDeDates_data()
{
    QTest::addColumn<QJsonValue>("sendDate");
    QTest::addColumn<QString>("received"); // empty: none (never the conversion time)
    // 2024-01-15 09:00:00 UTC is 10:00 in Berlin.
    QTest::newRow("winter") << QJsonValue(1705309200000.0) << "2024-01-15 10:00:00";
    QTest::newRow("milliseconds are cut, not rounded") << QJsonValue(1705309200999.0) << "2024-01-15 10:00:00";
    QTest::newRow("summer") << QJsonValue(1719824400000.0) << "2024-07-01 11:00:00";
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "";
    QTest::newRow("digits as text") << QJsonValue("1705309200000") << "2024-01-15 10:00:00";
    QTest::newRow("a word") << QJsonValue("gestern") << "";
    // Beyond any clock: not read rather than an undefined conversion.
    QTest::newRow("far future") << QJsonValue(1e300) << "";
    QTest::newRow("far past") << QJsonValue(-1e300) << "";
}

void TestConversationDocument::marktDeDates()
{
    QFETCH(QJsonValue, sendDate);
    QFETCH(QString, received);
    QJsonObject message{{"text", "x"}};
    if (!sendDate.isUndefined())
        message.insert("sendDate", sendDate);
    const QJsonArray messages =
        messagesOf(ConversationDocument::ConvertToEbay(marktDeAnswer({marktDeMessage(message)}), "3", m_db.get()));
    QCOMPARE(messages.size(), 1);
    // A time that was not read is none: the message is kept without one.
    QCOMPARE(messages.at(0).toObject().contains("receivedDate"), !received.isEmpty());
    QCOMPARE(field(messages, 0, "receivedDate"), received);
}

void TestConversationDocument::marktDeTextsAndPictures()
{
    const auto picture = [](std::initializer_list<const char *> urls) {
        QJsonArray formats;
        for (const char *url : urls)
            formats.append(QJsonObject{{"url", url}});
        return QJsonObject{{"formats", formats}};
    };
    const QString answer = marktDeAnswer({marktDeMessage(
        {{"text", "a\r\n\r\n\r\nb\r\n\r\n\r\n\r\nc\r\n\r\nd"},
         {"images", QJsonArray{picture({"https://p/small.jpg", "https://p/big.jpg"}), QJsonObject{{"formats", QJsonArray()}},
                               QJsonObject(), picture({"https://p/one.png"})}}})});
    const QJsonArray messages = messagesOf(ConversationDocument::ConvertToEbay(answer, "3", m_db.get()));
    // Three breaks keep two, four keep two, two keep one.
    QCOMPARE(field(messages, 0, "textShort"), QStringLiteral("a\r\n\r\nb\r\n\r\nc\r\nd"));
    QCOMPARE(field(messages, 0, "textShortTrimmed"), field(messages, 0, "textShort"));
    const QJsonArray attachments = messages.at(0).toObject().value("attachments").toArray();
    QCOMPARE(attachments.size(), 2);
    QCOMPARE(attachments.at(0).toObject().value("url").toString(), QStringLiteral("https://p/big.jpg"));
    QCOMPARE(attachments.at(0).toObject().value("title").toString(), QStringLiteral("https://p/big.jpg"));
    QCOMPARE(attachments.at(1).toObject().value("url").toString(), QStringLiteral("https://p/one.png"));
}

void TestConversationDocument::willhabenMessages()
{
    const QString answer = QStringLiteral(R"({"_embedded":{"messages":[
        {"outgoing":false,"text":"Hallo\r\n\r\nnoch da?","id":"m1","date":"2024-01-15T10:00:00+01:00",
         "attachments":[{"path":"/a/1"},{"path":"/a/2"},{}]},
        {"outgoing":true,"text":"Ja","id":7,"clientMessageId":"c-9","date":"2024-01-15T11:00:00+01:00"},
        {"text":"Und?","clientMessageId":12}]}})");
    QString last = QStringLiteral("unchanged");
    const QJsonArray messages = messagesOf(ConversationDocument::ConvertWillhabenAtToEbay(answer, last));
    QCOMPARE(messages.size(), 3);
    QCOMPARE(last, QStringLiteral("INBOUND"));
    QCOMPARE(field(messages, 0, "boundness"), QStringLiteral("INBOUND"));
    QCOMPARE(field(messages, 1, "boundness"), QStringLiteral("OUTBOUND"));
    QCOMPARE(field(messages, 0, "textShort"), QStringLiteral("Hallo\r\nnoch da?"));
    QCOMPARE(field(messages, 0, "cid"), QStringLiteral("m1"));
    // A numeric id is read as its digits; a message without its direction is the partner's.
    QCOMPARE(field(messages, 1, "cid"), QStringLiteral("7"));
    QCOMPARE(field(messages, 2, "boundness"), QStringLiteral("INBOUND"));
    QCOMPARE(field(messages, 0, "receivedDate"), QStringLiteral("2024-01-15 10:00:00"));
    QVERIFY(!messages.at(0).toObject().contains("clientMessageId"));
    QCOMPARE(field(messages, 1, "clientMessageId"), QStringLiteral("c-9"));
    QCOMPARE(field(messages, 2, "clientMessageId"), QStringLiteral("12"));
    const QJsonArray attachments = messages.at(0).toObject().value("attachments").toArray();
    // An attachment without its path is none to fetch.
    QCOMPARE(attachments.size(), 2);
    QCOMPARE(attachments.at(0).toObject().value("url").toString(), QStringLiteral("DOLOAD[/a/1]"));
    QCOMPARE(attachments.at(1).toObject().value("title").toString(), QStringLiteral("DOLOAD[/a/2]"));
    QVERIFY(messages.at(1).toObject().value("attachments").toArray().isEmpty());

    // No messages: an empty document, and the last direction stays.
    last = QStringLiteral("OUTBOUND");
    QCOMPARE(messagesOf(ConversationDocument::ConvertWillhabenAtToEbay("{\"_embedded\":{}}", last)).size(), 0);
    QCOMPARE(last, QStringLiteral("OUTBOUND"));
}

void TestConversationDocument::willhabenDates_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("received");
    QTest::newRow("winter offset") << "2024-01-15T10:00:00+01:00" << "2024-01-15 10:00:00";
    QTest::newRow("summer offset") << "2024-05-01T10:00:00+02:00" << "2024-05-01 10:00:00";
    QTest::newRow("other offset") << "2024-01-15T10:00:00+03:00" << "2024-01-15 08:00:00";
    QTest::newRow("fraction of seconds") << "2024-01-15T10:00:00.123+01:00" << "2024-01-15 10:00:00";
    QTest::newRow("UTC") << "2024-01-15T09:00:00Z" << "2024-01-15 10:00:00";
    QTest::newRow("negative offset") << "2024-01-15T04:00:00-05:00" << "2024-01-15 10:00:00";
    QTest::newRow("unreadable keeps the cut text") << "15.01.2024T10:00+01:00" << "15.01.2024 10:00";
    QTest::newRow("unreadable without plus") << "gestern" << "";
    QTest::newRow("empty") << "" << "";
}

void TestConversationDocument::willhabenDates()
{
    QFETCH(QString, date);
    QFETCH(QString, received);
    QCOMPARE(ConversationDocument::isoToLocal(date), received);
}

void TestConversationDocument::unreadableAnswersComeBackUnchanged_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("no JSON") << "<html>Wartung</html>";
    QTest::newRow("an array") << "[1,2]";
    QTest::newRow("empty") << "";
}

void TestConversationDocument::unreadableAnswersComeBackUnchanged()
{
    QFETCH(QString, answer);
    QCOMPARE(ConversationDocument::ConvertToEbay(answer, "1", m_db.get()), answer);
    QString last = QStringLiteral("x");
    QCOMPARE(ConversationDocument::ConvertWillhabenAtToEbay(answer, last), answer);
    QCOMPARE(last, QStringLiteral("x"));
}

void TestConversationDocument::appendKeepsTheDocument()
{
    const qint64 empty = insertConversation("a", "{\"messages\":[]}");
    const QJsonObject message = ConversationDocument::ownMessage("Hallo 'du'", "MESSAGE", "2024-01-01 10:00:00");
    QCOMPARE(ConversationDocument::appendOwnMessage(*m_db, QString::number(empty), message,
                                                    {{"boundness", "OUTBOUND"}, {"textshort", "Hallo 'du'"}}),
             ConversationDocument::AppendResult::Appended);
    const QString stored = m_db->selectOne("SELECT jsontextdata FROM conversationsx WHERE id=?", {empty}).value();
    QVERIFY(stored.endsWith(QLatin1Char('\n')));
    const QJsonArray messages = messagesOf(stored);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(field(messages, 0, "boundness"), QStringLiteral("OUTBOUND"));
    QCOMPARE(field(messages, 0, "type"), QStringLiteral("MESSAGE"));
    QCOMPARE(field(messages, 0, "textShort"), QStringLiteral("Hallo 'du'"));
    QCOMPARE(m_db->selectOne("SELECT textshort FROM conversationsx WHERE id=?", {empty}).value(), QStringLiteral("Hallo 'du'"));

    // Other members and the earlier messages, "li" and unknown kinds among them, stay as they were.
    const QString relay = QStringLiteral(R"({"paymentAnalyticsData":{"itemPriceInEuroCent":1500},"x":"y",
        "messages":[{"type":"li","textShort":"1"},{"type":"sonstwas","textShort":"2"}]})");
    const qint64 full = insertConversation("b", relay);
    QCOMPARE(ConversationDocument::appendOwnMessage(*m_db, QString::number(full), message, {}),
             ConversationDocument::AppendResult::Appended);
    const QJsonObject document =
        QJsonDocument::fromJson(m_db->selectOne("SELECT jsontextdata FROM conversationsx WHERE id=?", {full}).value().toUtf8())
            .object();
    QCOMPARE(document.value("paymentAnalyticsData").toObject().value("itemPriceInEuroCent").toInt(), 1500);
    QCOMPARE(document.value("x").toString(), QStringLiteral("y"));
    const QJsonArray kept = document.value("messages").toArray();
    QCOMPARE(kept.size(), 3);
    QCOMPARE(field(kept, 0, "type"), QStringLiteral("li"));
    QCOMPARE(field(kept, 1, "type"), QStringLiteral("sonstwas"));
    QCOMPARE(field(kept, 2, "boundness"), QStringLiteral("OUTBOUND"));

    // Further writes of the same unit that fail take the append back.
    QCOMPARE(ConversationDocument::appendOwnMessage(*m_db, QString::number(full), message, {}, [] { return false; }),
             ConversationDocument::AppendResult::Failed);
    QCOMPARE(messagesOf(m_db->selectOne("SELECT jsontextdata FROM conversationsx WHERE id=?", {full}).value()).size(), 3);
}

void TestConversationDocument::appendRefusesUnreadableDocuments_data()
{
    QTest::addColumn<QString>("document");
    QTest::newRow("empty") << "";
    QTest::newRow("no JSON") << "Hallo";
    QTest::newRow("no messages") << "{\"x\":[]}";
    QTest::newRow("an array") << "[]";
}

void TestConversationDocument::appendRefusesUnreadableDocuments()
{
    QFETCH(QString, document);
    const qint64 id = insertConversation("a", document);
    const QJsonObject message = ConversationDocument::ownMessage("x", "MESSAGE", "2024-01-01 10:00:00");
    QCOMPARE(ConversationDocument::appendOwnMessage(*m_db, QString::number(id), message, {{"textshort", "x"}}),
             ConversationDocument::AppendResult::Unreadable);
    QCOMPARE(m_db->selectOne("SELECT jsontextdata FROM conversationsx WHERE id=?", {id}).value(), document);
    QCOMPARE(m_db->selectOne("SELECT textshort FROM conversationsx WHERE id=?", {id}).value(), QString());
    QCOMPARE(ConversationDocument::appendOwnMessage(*m_db, "999", message, {}),
             ConversationDocument::AppendResult::Missing);
}

void TestConversationDocument::concurrentAppendsAreAllKept()
{
    const QString id = QString::number(insertConversation("a", "{\"messages\":[]}"));
    constexpr int kWriters = 6;
    QList<QThread *> writers;
    for (int i = 0; i < kWriters; ++i) {
        writers << QThread::create([id, i] {
            Dbfunc db(true, QStringLiteral("appender"));
            ConversationDocument::appendOwnMessage(
                db, id, ConversationDocument::ownMessage(QString::number(i), "MESSAGE", "2024-01-01 10:00:00"), {});
        });
    }
    for (QThread *writer : writers)
        writer->start();
    for (QThread *writer : writers) {
        QVERIFY(writer->wait(30000));
        delete writer;
    }
    QStringList texts;
    for (const QJsonValue &message : messagesOf(m_db->selectOne("SELECT jsontextdata FROM conversationsx WHERE id=?",
                                                                 {id.toLongLong()}).value()))
        texts << message.toObject().value("textShort").toString();
    texts.sort();
    QCOMPARE(texts, QStringList({"0", "1", "2", "3", "4", "5"}));
}

void TestConversationDocument::legacyRebuild()
{
    const QString insert = QStringLiteral("INSERT INTO conversationsx_text (cid, textshort, textshorttrimmed, boundness, "
                                          "type, receiveddate, unread) VALUES (?, ?, ?, ?, 'MESSAGE', ?, ?)");
    QVERIFY(m_db->executeSQL(insert, {"alt", "Frage", "Frage", "INBOUND", "24.12.2019 18:30:00", 1}));
    QVERIFY(m_db->executeSQL(insert, {"alt", "Antwort", "Antwort", "OUTBOUND", "gestern", 0}));
    const qint64 blank = insertConversation("alt", "  \n ");
    // Another account's conversation with the same key keeps its own document.
    const qint64 other = insertConversation("alt", "");
    const qint64 filled = insertConversation("alt", "{\"messages\":[{\"textShort\":\"neu\"}]}");
    const qint64 noRows = insertConversation("ohne", "");

    const QString rebuilt = ConversationDocument::rebuildFromLegacy(*m_db, QString::number(blank));
    const QJsonArray messages = messagesOf(rebuilt);
    QCOMPARE(messages.size(), 2);
    QCOMPARE(field(messages, 0, "receivedDate"), QStringLiteral("2019-12-24 18:30:00"));
    QCOMPARE(field(messages, 1, "receivedDate"), QString());
    QCOMPARE(field(messages, 0, "textShort"), QStringLiteral("Frage"));
    QCOMPARE(field(messages, 0, "textShortTrimmed"), QStringLiteral("Frage"));
    QCOMPARE(field(messages, 1, "boundness"), QStringLiteral("OUTBOUND"));
    QCOMPARE(field(messages, 0, "cid"), QStringLiteral("alt"));
    QCOMPARE(messages.at(0).toObject().value("unread").toInt(), 1);
    QCOMPARE(m_db->selectOne("SELECT jsontextdata FROM conversationsx WHERE id=?", {blank}).value(), rebuilt);
    QCOMPARE(m_db->selectOne("SELECT jsontextdata FROM conversationsx WHERE id=?", {other}).value(), QString());
    // A filled document is never replaced; without legacy rows nothing is written.
    QCOMPARE(messagesOf(ConversationDocument::rebuildFromLegacy(*m_db, QString::number(filled))).size(), 1);
    QCOMPARE(ConversationDocument::rebuildFromLegacy(*m_db, QString::number(noRows)), QString());
    QCOMPARE(m_db->selectOne("SELECT jsontextdata FROM conversationsx WHERE id=?", {noRows}).value(), QString());
}

QTEST_GUILESS_MAIN(TestConversationDocument)
#include "testconversationdocument.moc"
