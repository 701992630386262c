// The reply worker: completing the text, sending through the account's client, and
// recording the reply; every failure reports once. Clients are fakes, but for one
// run of the real eBay Kleinanzeigen client against the stand-in relay.
#include "clienttestkit.h"
#include "fakereplyclient.h"
#include "storagetesthelpers.h"
#include "unreadabletable.h"
#include "support/mysqltestenv.h"
#include "support/standinserver.h"
#include "support/templatedatabase.h"
#include "craftedpictures.h"
#include "support/testdatadir.h"

#include "common/statics.h"
#include "conversations/messageth.h"
#include "storage/dbfunc.h"
#include "storage/newsitem.h"
#include "storage/platformid.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// Takes the activity entries the worker hands over, as the main window does.
class NewsReceiver : public QObject
{
    Q_OBJECT
public slots:
    void addNewsItem(NewsItem item) { items << item; }

public:
    QList<NewsItem> items;
};

using Row = QMap<QString, QVariant>;

const QString kConversation = QStringLiteral("SELECT * FROM conversationsx WHERE id=1");

} // namespace

class TestMessageTh : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void replyIsRecorded();
    void textIsCompleted_data();
    void textIsCompleted();
    void emptyAdIdLooksUpNoAd();
    void failuresReportOnce_data();
    void failuresReportOnce();
    void unreadableReadSendsNothing_data();
    void unreadableReadSendsNothing();
    void willhabenAnswersTheLastClientMessage();
    void attachmentsAreCopied();
    void clientOfThePlatform_data();
    void clientOfThePlatform();
    void runsOnItsOwnThread();
    void realClientAgainstTheRelay();
    void lostAnswerIsNotSentAgainUnasked_data();
    void lostAnswerIsNotSentAgainUnasked();
    void replyGoesWithAllItsPicturesOrNotAtAll_data();
    void replyGoesWithAllItsPicturesOrNotAtAll();
    void viewerQueuesTheEntryOnTheServer();

private:
    void fill(Dbfunc &db, const Row &account, const Row &conversation);
    // Points every marketplace client at `base` and stores an account of `platform` with the
    // session its client needs, and its conversation.
    void marketplaceAt(const QString &base, const QString &timeService, const QString &platform,
                       const QString &messages);
    struct Run
    {
        QList<QVariantList> done;
        int finished = 0;
        QList<NewsItem> news;
        // Order of the signals: "news", "done", "finished".
        QStringList order;
    };
    Run work(const QString &id, const QString &text, const QStringList &files = {}, bool viewer = false);
    QString value(const QString &sql, const QVariantList &values = {})
    {
        return m_db->selectOne(sql, values).value();
    }
    QJsonArray storedMessages()
    {
        return QJsonDocument::fromJson(value("SELECT jsontextdata FROM conversationsx WHERE id=1").toUtf8())
            .object()
            .value("messages")
            .toArray();
    }

    std::unique_ptr<TemplateDatabase> m_template;
    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_db;
    std::unique_ptr<FakeMarketplace> m_market;
};

void TestMessageTh::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qRegisterMetaType<NewsItem>("NewsItem");
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
}

void TestMessageTh::init()
{
    m_dir = std::make_unique<TestDataDir>();
    QVERIFY(m_template->copyIntoDataFolder());
    m_db = std::make_unique<Dbfunc>(QString());
    m_market = std::make_unique<FakeMarketplace>();
    MessageTh::setClientFactory([this](const Row &account, Dbfunc *) -> IApi * {
        m_market->platforms << account.value("platform").toString();
        return new FakeReplyClient(*m_market);
    });
}

void TestMessageTh::cleanup()
{
    for (const char *property : {"avapiurl", "marktdeapiurl", "quokaapiurl", "shpockapiurl", "willhabenurl",
                                 "timeserviceurl", "shpock_AnswerQuestion"})
        QCoreApplication::instance()->setProperty(property, QVariant());
    MessageTh::setClientFactory({});
    m_db.reset();
    resetStorageState();
    m_dir.reset();
}

void TestMessageTh::fill(Dbfunc &db, const Row &account, const Row &conversation)
{
    Row a{{"id", 4}, {"platform", "eBay Kleinanzeigen"}, {"username", "u@x"}, {"accountname", "Shop"},
          {"signtext", ""}};
    for (auto it = account.cbegin(); it != account.cend(); ++it)
        a.insert(it.key(), it.value());
    QVERIFY2(db.insertSqlClean(a, "accounts") > 0, qPrintable(db.lastError));
    Row c{{"id", 1},        {"account", 4},          {"adtitle", "Sofa"},     {"adid", "A-77"},
          {"cid", "c:1"},   {"cidlong", "long-1"},   {"buyername", "Paul"},   {"sellername", "Anna"},
          {"role", "seller"}, {"boundness", "INBOUND"}, {"textshort", "Noch da?"},
          {"receiveddate", "2020-01-01 10:00:00"},
          {"jsontextdata", "{\"messages\":[],\"paymentAnalyticsData\":{\"itemPriceInEuroCent\":100}}"}};
    for (auto it = conversation.cbegin(); it != conversation.cend(); ++it)
        c.insert(it.key(), it.value());
    QVERIFY2(db.insertSqlClean(c, "conversationsx") > 0, qPrintable(db.lastError));
}

TestMessageTh::Run TestMessageTh::work(const QString &id, const QString &text, const QStringList &files, bool viewer)
{
    Run run;
    MessageTh worker(id, text, files, viewer);
    connect(&worker, &MessageTh::sendaddNewsItem, this, [&run](const NewsItem &item) {
        run.news << item;
        run.order << "news";
    });
    connect(&worker, &MessageTh::done, this, [&run](bool ok, const QString &error, const QString &cid) {
        run.done << QVariantList{ok, error, cid};
        run.order << "done";
    });
    connect(&worker, &MessageTh::finished, this, [&run] {
        ++run.finished;
        run.order << "finished";
    });
    worker.doWork();
    return run;
}

void TestMessageTh::replyIsRecorded()
{
    fill(*m_db, {}, {});
    const QString typed = QStringLiteral("Gern, O'Brien! ") + QString(300, QLatin1Char('x'));
    const Run run = work("1", typed);
    QCOMPARE(run.order, QStringList({"news", "done", "finished"}));
    QCOMPARE(run.done.first(), QVariantList({true, QString(), QStringLiteral("1")}));
    QCOMPARE(m_market->texts, QStringList{typed});
    QCOMPARE(m_market->keys, QStringList{"c:1"});
    QCOMPARE(m_market->longKeys, QStringList{"long-1"});
    QCOMPARE(m_market->deleted, m_market->created);

    const DbRow row = m_db->select(kConversation).value().first();
    const QJsonObject document = QJsonDocument::fromJson(row.value("jsontextdata").toString().toUtf8()).object();
    QCOMPARE(document.value("paymentAnalyticsData").toObject().value("itemPriceInEuroCent").toInt(), 100);
    const QJsonArray messages = document.value("messages").toArray();
    QCOMPARE(messages.size(), 1);
    const QJsonObject message = messages.first().toObject();
    QCOMPARE(message.value("boundness").toString(), QStringLiteral("OUTBOUND"));
    QCOMPARE(message.value("type").toString(), QStringLiteral("MESSAGE"));
    QCOMPARE(message.value("textShort").toString(), typed);
    QVERIFY(!message.contains("attachments"));
    QCOMPARE(row.value("textshort").toString(), typed);
    QCOMPARE(row.value("boundness").toString(), QStringLiteral("OUTBOUND"));
    QCOMPARE(row.value("receiveddate").toString(), message.value("receivedDate").toString());
    QVERIFY(QDateTime::fromString(row.value("receiveddate").toString(), "yyyy-MM-dd HH:mm:ss").isValid());

    QCOMPARE(value("SELECT count(*) FROM items_work WHERE theaction='answer' AND itemid='A-77' AND account=4"),
             QStringLiteral("1"));
    const DbRow history = m_db->select("SELECT * FROM itemshistory WHERE infotype='answer'").value().first();
    const QString activity = history.value("textinfo").toString();
    QCOMPARE(activity.size(), 254);
    QVERIFY(activity.startsWith("Geantwortet: Gern, O'Brien! xxx"));
    QCOMPARE(history.value("itemid").toString(), QStringLiteral("1"));
    QCOMPARE(history.value("title").toString(), QStringLiteral("Sofa"));
    QCOMPARE(run.news.size(), 1);
    QCOMPARE(run.news.first().id, history.value("id").toInt());
    QCOMPARE(run.news.first().infotype, QStringLiteral("answer"));
    // Nothing is queued for other workstations on a local database.
    QCOMPARE(value("SELECT count(*) FROM clienttoserver"), QStringLiteral("0"));

    // A second reply is appended behind the first, and clears an earlier error.
    QVERIFY(m_db->executeSQL("UPDATE conversationsx SET lasterror='alt' WHERE id=1"));
    work("1", "Noch eins");
    const QJsonArray both = storedMessages();
    QCOMPARE(both.size(), 2);
    QCOMPARE(both.at(1).toObject().value("textShort").toString(), QStringLiteral("Noch eins"));
    QCOMPARE(value("SELECT lasterror FROM conversationsx WHERE id=1"), QString());
}

void TestMessageTh::textIsCompleted_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QString>("sent");
    QTest::newRow("plain, signature of blanks") << "Hallo" << "  \n " << "Hallo";
    QTest::newRow("signature") << "Hallo" << "Gruß Anna" << "Hallo\r\nGruß Anna";
    // The ad's values come first; what the ad lacks comes from the conversation.
    QTest::newRow("placeholders") << "$title$ für $buyername$ zu $price$ €" << "" << "Sofa groß für Paul zu 120 €";
    QTest::newRow("conversation over a missing ad column") << "$adtitle$" << "" << "Sofa";
    QTest::newRow("text short-cut") << "$mfg$" << "" << "Mit freundlichen Grüßen";
}

void TestMessageTh::textIsCompleted()
{
    QFETCH(QString, typed);
    QFETCH(QString, signature);
    QFETCH(QString, sent);
    fill(*m_db, {{"signtext", signature}}, {});
    QVERIFY(m_db->insertSqlClean({{"itemid", "A-77"}, {"title", "Sofa groß"}, {"price", 120}}, "items") > 0);
    QVERIFY(m_db->executeSQL("INSERT INTO textshortcuts (shortcut, mtext) VALUES ('mfg', 'Mit freundlichen Grüßen')"));
    const Run run = work("1", typed);
    QCOMPARE(run.done.first().first().toBool(), true);
    QCOMPARE(m_market->texts, QStringList{sent});
    QCOMPARE(value("SELECT textshort FROM conversationsx WHERE id=1"), sent);
    // The activity entry carries the text as typed.
    QCOMPARE(value("SELECT textinfo FROM itemshistory WHERE infotype='answer'"), "Geantwortet: " + typed);
}

void TestMessageTh::emptyAdIdLooksUpNoAd()
{
    fill(*m_db, {}, {{"adid", ""}});
    // An unlisted ad has no marketplace id either; its values must not reach the reply.
    QVERIFY(m_db->insertSqlClean({{"itemid", ""}, {"title", "Fremde Anzeige"}}, "items") > 0);
    work("1", "$title$ von $sellername$");
    QCOMPARE(m_market->texts, QStringList{"$title$ von Anna"});
}

void TestMessageTh::failuresReportOnce_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("document");
    QTest::addColumn<int>("account");
    QTest::addColumn<bool>("clientFails");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("errorKept");
    const QString readable = QStringLiteral("{\"messages\":[]}");
    QTest::newRow("no conversation") << "2" << "eBay Kleinanzeigen" << readable << 4 << false
                                     << "Die Nachricht mit der ID 2 wurde nicht gefunden" << false;
    QTest::newRow("no id at all") << "x' OR '1'='1" << "eBay Kleinanzeigen" << readable << 4 << false
                                  << "Die Nachricht mit der ID x' OR '1'='1 wurde nicht gefunden" << false;
    QTest::newRow("document no JSON") << "1" << "eBay Kleinanzeigen" << "Hallo" << 4 << false
                                      << "Unbekannter Fehler beim Senden der Nachricht" << false;
    QTest::newRow("document without messages") << "1" << "eBay Kleinanzeigen" << "{\"m\":[]}" << 4 << false
                                               << "Unbekannter Fehler beim Senden der Nachricht" << false;
    QTest::newRow("empty document") << "1" << "eBay Kleinanzeigen" << "" << 4 << false
                                    << "Unbekannter Fehler beim Senden der Nachricht" << false;
    QTest::newRow("account removed") << "1" << "eBay Kleinanzeigen" << readable << 9 << false
                                     << "Das Konto mit der ID 9 wurde nicht gefunden" << true;
    QTest::newRow("eBay Kleinanzeigen in capitals") << "1" << "EBAY KLEINANZEIGEN" << readable << 4 << false
        << "Es wurde keine Nachrichtenfunktion für die Plattform EBAY KLEINANZEIGEN gefunden" << true;
    QTest::newRow("unknown platform") << "1" << "Locanto.de" << readable << 4 << false
                                      << "Es wurde keine Nachrichtenfunktion für die Plattform Locanto.de gefunden"
                                      << true;
    QTest::newRow("client fails") << "1" << "eBay Kleinanzeigen" << readable << 4 << true << "Gesperrt" << true;
    QTest::newRow("client fails without a text") << "1" << "Quoka" << readable << 4 << true << "" << true;
    QTest::newRow("long client error") << "1" << "shpock" << readable << 4 << true << QString(400, QLatin1Char('e'))
                                       << true;
}

void TestMessageTh::failuresReportOnce()
{
    QFETCH(QString, id);
    QFETCH(QString, platform);
    QFETCH(QString, document);
    QFETCH(int, account);
    QFETCH(bool, clientFails);
    QFETCH(QString, error);
    QFETCH(bool, errorKept);
    fill(*m_db, {{"platform", platform}}, {{"jsontextdata", document}, {"account", account}});
    const DbRow before = m_db->select(kConversation).value().first();
    // The real table: only the platforms with a reply operation get a client.
    MessageTh::setClientFactory([this](const Row &row, Dbfunc *db) -> IApi * {
        std::unique_ptr<IApi> real(MessageTh::createClient(row, db));
        return real ? new FakeReplyClient(*m_market) : nullptr;
    });
    m_market->succeed = !clientFails;
    m_market->error = error;

    const Run run = work(id, "Hallo");
    QCOMPARE(run.order, QStringList({"done", "finished"}));
    QCOMPARE(run.done.first(), QVariantList({false, error, id}));
    QCOMPARE(m_market->deleted, m_market->created);
    const DbRow after = m_db->select(kConversation).value().first();
    QCOMPARE(after.value("lasterror").toString(), errorKept ? error.left(255) : QString());
    for (const char *column : {"jsontextdata", "textshort", "boundness", "receiveddate"})
        QCOMPARE(after.value(column), before.value(column));
    QCOMPARE(value("SELECT count(*) FROM itemshistory WHERE infotype='answer'"), QStringLiteral("0"));
    QCOMPARE(value("SELECT count(*) FROM items_work"), QStringLiteral("0"));
}

void TestMessageTh::unreadableReadSendsNothing_data()
{
    QTest::addColumn<QString>("table");
    QTest::newRow("the conversation") << "conversationsx";
    QTest::newRow("its account") << "accounts";
    // Unread, the ad's placeholders would reach the partner unfilled.
    QTest::newRow("its ad") << "items";
    QTest::newRow("the text shortcuts") << "textshortcuts";
}

// What the reply is made of can't be read: nothing goes to the marketplace, and the sender is
// told why in German.
void TestMessageTh::unreadableReadSendsNothing()
{
    QFETCH(QString, table);
    fill(*m_db, {}, {});
    QVERIFY(m_db->executeSQL("INSERT INTO items (title, itemid) VALUES ('Sofa', 'A-77')"));
    Run run;
    {
        UnreadableTable unreadable(m_db->database(), table);
        run = work("1", "Hallo [Titel]");
    }
    QCOMPARE(run.order, QStringList({"done", "finished"}));
    QCOMPARE(run.done.first().at(0).toBool(), false);
    const QString error = run.done.first().at(1).toString();
    QVERIFY2(error.startsWith(QLatin1String("Die Nachricht wurde nicht gesendet: die Datenbank konnte nicht gelesen "
                                            "werden")),
             qPrintable(error));
    QCOMPARE(m_market->texts, QStringList());
    QCOMPARE(value("SELECT lasterror FROM conversationsx WHERE id=1"), QString());
}

void TestMessageTh::willhabenAnswersTheLastClientMessage()
{
    const QString withIds = QStringLiteral(
        R"({"messages":[{"clientMessageId":"first"},{"textShort":"a"},{"clientMessageId":"last"},{"textShort":"b"}]})");
    fill(*m_db, {{"platform", "WillHaben.at"}}, {{"jsontextdata", withIds}, {"cid", ""}, {"cidlong", "conv-9"}});
    work("1", "Hallo");
    QCOMPARE(m_market->keys, QStringList{"last"});
    QCOMPARE(m_market->longKeys, QStringList{"conv-9"});

    // Without one the row's key is sent; other platforms never look for one.
    QVERIFY(m_db->executeSQL("UPDATE conversationsx SET cid='c-w', jsontextdata='{\"messages\":[]}' WHERE id=1"));
    work("1", "Hallo");
    QVERIFY(m_db->executeSQL("UPDATE accounts SET platform='Quoka' WHERE id=4"));
    QVERIFY(m_db->executeSQL("UPDATE conversationsx SET jsontextdata=? WHERE id=1", {withIds}));
    work("1", "Hallo");
    QCOMPARE(m_market->keys, QStringList({"last", "c-w", "c-w"}));
}

void TestMessageTh::attachmentsAreCopied()
{
    fill(*m_db, {}, {});
    const QString first = m_dir->filePath("bild.eins.JPG");
    const QString second = m_dir->filePath("zwei.png");
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(first, "PNG"));
    QVERIFY(picture.save(second, "PNG"));
    const Run run = work("1", "Bilder", {first, second});
    QCOMPARE(run.done.first().first().toBool(), true);
    QCOMPARE(m_market->files.first(), QStringList({first, second}));

    const QJsonObject message = storedMessages().first().toObject();
    const QString now = message.value("receivedDate").toString();
    const QJsonArray attachments = message.value("attachments").toArray();
    QCOMPARE(attachments.size(), 2);
    const QStringList suffixes{"JPG", "png"};
    const QString folder = m_db->getCurrentMessageImageDir();
    for (int i = 0; i < 2; ++i) {
        const QString name = Statics::HashString("c:1long-1" + now + QString::number(i)) + "." + suffixes.at(i);
        QCOMPARE(attachments.at(i).toObject().value("url").toString(), name);
        QCOMPARE(attachments.at(i).toObject().value("title").toString(), name);
        QVERIFY(QFile::exists(folder + name));
    }

    // A reply that does not go keeps no copy.
    m_market->succeed = false;
    const QStringList kept = QDir(folder).entryList(QDir::Files);
    QCOMPARE(work("1", "Bilder", {first, second}).done.first().first().toBool(), false);
    QCOMPARE(QDir(folder).entryList(QDir::Files), kept);
}

void TestMessageTh::clientOfThePlatform_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("client");
    QTest::newRow("eBay Kleinanzeigen") << "eBay Kleinanzeigen" << true;
    QTest::newRow("eBay Kleinanzeigen, other case") << "ebay kleinanzeigen" << false;
    QTest::newRow("MarktDe") << "markt.de" << true;
    QTest::newRow("MarktDe, former spelling") << "Markt.de" << true;
    QTest::newRow("Quoka in capitals") << "QUOKA" << true;
    QTest::newRow("Shpock") << "Shpock" << true;
    QTest::newRow("willhaben") << "willhaben.at" << true;
    // kalaydo accounts are removed by the schema upgrade; they answer nothing.
    QTest::newRow("kalaydo") << "kalaydo" << false;
    QTest::newRow("gebraucht") << "gebraucht.de" << false;
}

void TestMessageTh::clientOfThePlatform()
{
    QFETCH(QString, platform);
    QFETCH(bool, client);
    MessageTh::setClientFactory({});
    const Row account{{"platform", platform}, {"username", "u"}, {"password", ""}, {"token", ""}, {"iscompany", 0}};
    std::unique_ptr<IApi> made(MessageTh::createClient(account, m_db.get()));
    QCOMPARE(bool(made), client);
}

void TestMessageTh::runsOnItsOwnThread()
{
    fill(*m_db, {}, {});
    NewsReceiver receiver;
    auto *worker = new MessageTh("1", "Hallo", {}, false);
    QPointer<MessageTh> alive(worker);
    QSignalSpy done(worker, &MessageTh::done);
    MessageTh::start(worker, &receiver);
    QVERIFY(done.wait(10000));
    QCOMPARE(done.first().at(0).toBool(), true);
    // The worker waited until the entry was taken, so it is there before the result.
    QCOMPARE(receiver.items.size(), 1);
    QTRY_VERIFY(alive.isNull());
    QCOMPARE(done.size(), 1);
}

void TestMessageTh::realClientAgainstTheRelay()
{
    StandInServer server;
    server.on("POST", "/relay/respond.php", StandInReply::text("OK"));
    QCoreApplication::instance()->setProperty("avapiurl", server.url("/relay"));
    MessageTh::setClientFactory({});
    const QString token = QStringLiteral("{ \"userIdToken\" : \"tok-9\" }");
    fill(*m_db, {{"token", token}, {"signtext", "Anna"}}, {});
    const Run run = work("1", "Noch zu haben");
    QCoreApplication::instance()->setProperty("avapiurl", QVariant());
    QCOMPARE(run.done.first(), QVariantList({true, QString(), QStringLiteral("1")}));
    QCOMPARE(server.requestsTo("/relay/respond.php").size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(server.lastRequest().body).object();
    QCOMPARE(body.value("cid").toString(), QStringLiteral("c:1"));
    QCOMPARE(body.value("message").toString(), QStringLiteral("Noch zu haben\r\nAnna"));
    QVERIFY(body.value("images").toArray().isEmpty());

    // The relay's refusal is the error kept with the conversation.
    server.on("POST", "/relay/respond.php", StandInReply::text("Nutzer gesperrt"));
    QCoreApplication::instance()->setProperty("avapiurl", server.url("/relay"));
    const Run refused = work("1", "Hallo?");
    QCoreApplication::instance()->setProperty("avapiurl", QVariant());
    QCOMPARE(refused.done.first(), QVariantList({false, QStringLiteral("Nutzer gesperrt"), QStringLiteral("1")}));
    QCOMPARE(value("SELECT lasterror FROM conversationsx WHERE id=1"), QStringLiteral("Nutzer gesperrt"));
}

void TestMessageTh::lostAnswerIsNotSentAgainUnasked_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path"); // of the reply's request
    QTest::addColumn<bool>("reached"); // the stand-in is there and closes the connection after the request
    QTest::newRow("eBay Kleinanzeigen") << PlatformId::ebayKleinanzeigen() << QByteArray("POST") << "/relay/respond.php"
                                        << true;
    QTest::newRow("markt.de") << PlatformId::marktDe() << QByteArray("POST")
                              << "/m/webservice/rest/v3/json/submitMailboxMessage" << true;
    QTest::newRow("Quoka") << PlatformId::quoka() << QByteArray("GET") << "/q/InboxReplyConversation" << true;
    QTest::newRow("Shpock") << PlatformId::shpock() << QByteArray("POST") << "/sp/graphql" << true;
    QTest::newRow("willhaben") << PlatformId::willhaben() << QByteArray("POST")
                               << "/wh/webapi/mcp/api/hal/u-1/conversations/long-1/messages" << true;
    // A reply that never left is an ordinary failure, to be sent again.
    QTest::newRow("refused") << PlatformId::ebayKleinanzeigen() << QByteArray("POST") << "/relay/respond.php" << false;
}

// The connection closes after the reply arrived: it went out once, nothing is recorded as sent,
// and the seller is told that it may have arrived, to look before sending it again.
void TestMessageTh::lostAnswerIsNotSentAgainUnasked()
{
    QFETCH(QString, platform);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(bool, reached);
    StandInServer server;
    server.on(method, path, StandInReply::dropped());
    server.on("GET", "/time/adverdo_v2/v2_gettime.php", StandInReply::text("1700000000"));
    server.on("GET", "/wh/webapi/iad/user/me", StandInReply::json(R"({"uuid":"u-1"})"));
    const QString base = reached ? server.url(QString())
                                 : QStringLiteral("http://127.0.0.1:%1").arg(ClientTestKit::closedPort());
    const QString messages = R"({"messages":[{"boundness":"INBOUND","cid":"act-1","textShort":"Noch da?"}]})";
    marketplaceAt(base, server.url("/time"), platform, messages);

    const Run run = work("1", "Noch zu haben");
    QCOMPARE(server.requestsTo(path).size(), reached ? 1 : 0);
    QCOMPARE(run.done.size(), 1);
    QCOMPARE(run.done.first().at(0).toBool(), false);
    const QString error = run.done.first().at(1).toString();
    const QString unknown = QStringLiteral("Die Nachricht wurde gesendet, aber nicht bestätigt: ob sie ankam, ist "
                                           "unbekannt. Bitte in der Unterhaltung nachsehen, bevor Du sie erneut sendest.");
    if (reached)
        QCOMPARE(error, unknown);
    else
        QVERIFY2(!error.isEmpty() && error != unknown, qPrintable(error));
    QCOMPARE(value("SELECT lasterror FROM conversationsx WHERE id=1"), error);
    QCOMPARE(value("SELECT jsontextdata FROM conversationsx WHERE id=1"), messages);
    QCOMPARE(value("SELECT count(*) FROM itemshistory WHERE infotype='answer'"), QStringLiteral("0"));
}

void TestMessageTh::marketplaceAt(const QString &base, const QString &timeService, const QString &platform,
                                  const QString &messages)
{
    QCoreApplication::instance()->setProperty("avapiurl", base + "/relay");
    QCoreApplication::instance()->setProperty("marktdeapiurl", base + "/m");
    QCoreApplication::instance()->setProperty("quokaapiurl", base + "/q");
    QCoreApplication::instance()->setProperty("shpockapiurl", base + "/sp");
    QCoreApplication::instance()->setProperty("willhabenurl", base + "/wh");
    QCoreApplication::instance()->setProperty("timeserviceurl", timeService);
    QCoreApplication::instance()->setProperty("shpock_AnswerQuestion", R"({"query":"ANSWER $questionid$","text":"$message$"})");
    QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    settings.setValue(QStringLiteral("marktde/partnerSecret"), QStringLiteral("MarktSecret45"));
    settings.setValue(QStringLiteral("quoka/apiUserId"), QStringLiteral("app-1"));
    const QString token = platform == PlatformId::quoka()
        ? R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK"},"AuthenticateResult":{"cusno":"C-77","elmid":12,"securitykey":"sk1"}}})"
        : R"({ "userIdToken" : "tok-9" })";
    fill(*m_db, {{"platform", platform}, {"token", token}, {"password", ClientTestKit::scrambled("geheim")}},
         {{"jsontextdata", messages}, {"cidlong", platform == PlatformId::shpock() ? "offer_g1" : "long-1"}});
    MessageTh::setClientFactory({});
}

void TestMessageTh::replyGoesWithAllItsPicturesOrNotAtAll_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("picture"); // "gut.jpg", "halb.jpg" (cut short), "fehlt.jpg" (missing), "foto.heic"
    QTest::addColumn<QString>("error");   // empty: the reply goes with the picture
    const QString cannot = QStringLiteral("Das Bild %1 kann nicht gesendet werden: %2");
    const QString cut = cannot.arg("halb.jpg", "Das Bild ist unvollständig");
    const QString heif = cannot.arg("foto.heic", "Bilder im Format HEIF (.heic) können nicht gesendet werden, bitte als "
                                                 "JPEG speichern");
    for (const QString &platform : {PlatformId::ebayKleinanzeigen(), PlatformId::marktDe(), PlatformId::quoka(),
                                    PlatformId::shpock(), PlatformId::willhaben()}) {
        // Shpock and willhaben answers carry no pictures at all.
        const QString none = platform == PlatformId::shpock() ? QStringLiteral("shpock nimmt in Antworten keine Bilder an")
            : platform == PlatformId::willhaben()             ? QStringLiteral("willhaben nimmt in Antworten keine Bilder an")
                                                              : QString();
        const auto row = [&platform](const char *picture) -> QTestData & {
            return QTest::newRow(qPrintable(platform + QLatin1Char(' ') + QLatin1String(picture)))
                   << platform << QString::fromLatin1(picture);
        };
        row("gut.jpg") << (none.isEmpty() ? QString() : cannot.arg("gut.jpg", none));
        row("halb.jpg") << (none.isEmpty() ? cut : cannot.arg("halb.jpg", none));
        row("fehlt.jpg") << QStringLiteral("Das Bild %1 existiert nicht");
        row("foto.heic") << (none.isEmpty() ? heif : cannot.arg("foto.heic", none));
    }
}

// A picture that cannot go stops the reply before anything is sent, and the seller reads which
// and why; a reply that goes carries every picture, and the seller's copy holds exactly those.
void TestMessageTh::replyGoesWithAllItsPicturesOrNotAtAll()
{
    QFETCH(QString, platform);
    QFETCH(QString, picture);
    QFETCH(QString, error);
    StandInServer server;
    server.on("GET", "/time/adverdo_v2/v2_gettime.php", StandInReply::text("1700000000"));
    server.on("POST", "/relay/respond.php", StandInReply::text("OK"));
    server.on("POST", "/m/webservice/rest/v3/json/createTemporaryMailboxMessageImage",
              StandInReply::json(R"({"result":{"imageId":"M1"}})"));
    server.on("POST", "/m/webservice/rest/v3/json/submitMailboxMessage", StandInReply::json("{}"));
    server.on("POST", "/q/InboxUploadMedia",
              StandInReply::json(R"({"ServiceResult":{"InboxUploadMediaResultSet":{"InboxMedia":[{"path":"/up/1.jpg"}]}}})"));
    server.on("GET", "/q/InboxReplyConversation", StandInReply::json(R"({"ServiceResult":{"ServiceInfo":{"ResultCode":1}}})"));
    const QString messages = R"({"messages":[{"boundness":"INBOUND","cid":"act-1","textShort":"Noch da?"}]})";
    marketplaceAt(server.url(QString()), server.url("/time"), platform, messages);

    // A good photo, the same cut short (its end marker in place), none, and a phone's HEIF photo.
    const QString path = m_dir->filePath(picture);
    const QByteArray good = CraftedPictures::noisyJpeg(240, 180);
    QFile file(path);
    if (picture != QLatin1String("fehlt.jpg")) {
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (picture == QLatin1String("gut.jpg"))
            file.write(good);
        else if (picture == QLatin1String("halb.jpg"))
            file.write(CraftedPictures::jpegCutWithItsEnd(good));
        else
            file.write(QByteArray("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24) + QByteArray(5000, '\x5a'));
        file.close();
    }
    if (error.contains(QLatin1String("%1")))
        error = error.arg(path);
    const QString folder = m_db->getCurrentMessageImageDir();
    const QStringList keptBefore = QDir(folder).entryList(QDir::Files);

    const Run run = work("1", "Hier die Bilder", {path});
    QCOMPARE(run.done.size(), 1);
    const QJsonArray stored = storedMessages();
    if (!error.isEmpty()) {
        QCOMPARE(run.done.first(), QVariantList({false, error, QStringLiteral("1")}));
        QCOMPARE(value("SELECT lasterror FROM conversationsx WHERE id=1"), error);
        // Nothing went to the marketplace, nothing was recorded, no copy stayed.
        for (const RecordedRequest &request : server.requests())
            QVERIFY2(request.path.startsWith(QLatin1String("/time/")), qPrintable(request.path));
        QCOMPARE(stored.size(), 1);
        QCOMPARE(value("SELECT count(*) FROM itemshistory WHERE infotype='answer'"), QStringLiteral("0"));
        QCOMPARE(QDir(folder).entryList(QDir::Files), keptBefore);
        return;
    }
    QCOMPARE(run.done.first(), QVariantList({true, QString(), QStringLiteral("1")}));
    // The picture went with the reply.
    if (platform == PlatformId::ebayKleinanzeigen()) {
        const QJsonArray images =
            QJsonDocument::fromJson(server.requestsTo("/relay/respond.php").first().body).object().value("images").toArray();
        QCOMPARE(images.size(), 1);
        QCOMPARE(QImage::fromData(QByteArray::fromBase64(images.first().toString().toLatin1())).size(), QSize(240, 180));
    } else if (platform == PlatformId::marktDe()) {
        QCOMPARE(server.requestsTo("/m/webservice/rest/v3/json/createTemporaryMailboxMessageImage").size(), 1);
        QVERIFY(server.requestsTo("/m/webservice/rest/v3/json/submitMailboxMessage").first().body.contains("imageUUID=M1"));
    } else {
        QCOMPARE(server.requestsTo("/q/InboxUploadMedia").size(), 1);
        QCOMPARE(server.requestsTo("/q/InboxReplyConversation").first().query.queryItemValue("attachment[]", QUrl::FullyDecoded),
                 QStringLiteral("/up/1.jpg"));
    }
    // The seller's copy holds that picture, and only that.
    const QJsonArray attachments = stored.last().toObject().value("attachments").toArray();
    QCOMPARE(attachments.size(), 1);
    QFile copy(folder + attachments.first().toObject().value("url").toString());
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), good);
}

void TestMessageTh::viewerQueuesTheEntryOnTheServer()
{
    const MySqlTestEnv env = MySqlTestEnv::fromEnvironment();
    MYSQL_REQUIRE_OR_SKIP(env);
    m_db.reset();
    resetStorageState();
    const QString name = env.createScratchDatabase(QStringLiteral("adv_reply_viewer"));
    QVERIFY(!name.isEmpty());
    writeMysqlSetup(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/'), env.host,
                    env.port, env.user, env.password, name, false);
    m_db = std::make_unique<Dbfunc>(QString());
    QVERIFY(m_db->isMysql);
    fill(*m_db, {}, {{"jsontextdata", "{\"messages\":[{\"textShort\":\"a \\\\ b\"}]}"}});

    // The syncing workstation queues nothing; a viewer queues its entry once.
    const Run syncing = work("1", "Hallo", {}, false);
    QCOMPARE(syncing.done.first().first().toBool(), true);
    QCOMPARE(value("SELECT count(*) FROM clienttoserver"), QStringLiteral("0"));
    const Run viewer = work("1", "Hallo 'Welt' \\ da", {}, true);
    QCOMPARE(viewer.done.first().first().toBool(), true);
    QCOMPARE(value("SELECT newsid FROM clienttoserver"), QString::number(viewer.news.first().id));
    QCOMPARE(value("SELECT count(*) FROM clienttoserver"), QStringLiteral("1"));
    const QJsonArray messages = storedMessages();
    QCOMPARE(messages.size(), 3);
    QCOMPARE(messages.at(0).toObject().value("textShort").toString(), QStringLiteral("a \\ b"));
    QCOMPARE(messages.at(2).toObject().value("textShort").toString(), QStringLiteral("Hallo 'Welt' \\ da"));
}

QTEST_GUILESS_MAIN(TestMessageTh)
#include "testmessageth.moc"
