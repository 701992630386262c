// The conversation worker: its loop with an injected wait and clock, its round (message
// counts, notification, messages counter) and its refreshers against the stand-in server.
#include "clienttestkit.h"
#include "craftedpictures.h"
#include "common/statics.h"
#include "conversations/marktde_conversations.h"
#include "standinserver.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"
#include "storagetesthelpers.h"
#include "templatedatabase.h"
#include "testdatadir.h"
#include "unreadabletable.h"
#include "workers/threadhelper.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <memory>
#include <stdexcept>

using namespace ClientTestKit;
using Row = QMap<QString, QVariant>;

namespace {
const QString kMarktDeBase = QStringLiteral("/m/webservice/rest/v3/json/");

// The wait seam: records each wait and ends the loop after `rounds` waits.
struct WaitRecorder
{
    QList<int> waits;
    int stopAfter = 3;

    MarktDe_Conversations::WaitFunction function()
    {
        return [this](int seconds, bool &stop, bool &) {
            waits << seconds;
            if (waits.size() >= stopAfter)
                stop = true;
        };
    }
};

// The worker's clock in every case that sets no other: midday of the day the run started, so
// that a message of some minutes ago is of today and Quoka is never in its nightly
// maintenance, whatever the hour the suite runs at.
QDateTime testNow()
{
    static const QDateTime now(QDate::currentDate(), QTime(12, 0));
    return now;
}

qint64 msAgo(int days)
{
    return testNow().addDays(-days).toMSecsSinceEpoch();
}

// One MarktDe thread of a list answer; the first participant is the partner unless own.
QJsonObject marktDeThread(const QString &threadId, const QString &advertId, const QString &text, qint64 sendDate,
                          qint64 senderMailbox, const QString &imageUrl = QString(), bool ownFirst = false)
{
    const QJsonObject partner{{"userId", 501}, {"displayName", "Bert"}, {"mailboxId", 5010}};
    const QJsonObject own{{"userId", 900}, {"displayName", "Erna"}, {"mailboxId", 9000}};
    QJsonObject advert{{"advertId", advertId}, {"subject", "Rad &amp; Helm"}};
    if (!imageUrl.isEmpty())
        advert.insert("image", QJsonObject{{"formats", QJsonArray{QJsonObject{{"url", imageUrl}}}}});
    return QJsonObject{
        {"threadInstance",
         QJsonObject{{"thread", QJsonObject{{"threadId", threadId.toLongLong()},
                                            {"participants", ownFirst ? QJsonArray{own, partner} : QJsonArray{partner, own}},
                                            {"advert", advert}}}}},
        {"lastMessageInstance",
         QJsonObject{{"message", QJsonObject{{"text", text}, {"sendDate", sendDate}, {"senderMailboxId", senderMailbox}}}}}};
}

QByteArray marktDeList(const QJsonArray &threads)
{
    return QJsonDocument(QJsonObject{{"result", QJsonObject{{"threads", threads}}}}).toJson(QJsonDocument::Compact);
}

QByteArray marktDeMessages(const QString &threadId, const QStringList &texts, qint64 senderMailbox)
{
    QJsonArray instances;
    for (const QString &text : texts)
        instances.append(QJsonObject{{"message", QJsonObject{{"text", text},
                                                             {"sendDate", msAgo(0)},
                                                             {"senderMailboxId", senderMailbox},
                                                             {"threadId", threadId}}}});
    return QJsonDocument(QJsonObject{{"result", QJsonObject{{"messageInstances", instances}}}})
        .toJson(QJsonDocument::Compact);
}
// eBay Kleinanzeigen: a stored validation answer, so no validation request is made.
const QString kEbayToken = QStringLiteral(R"({"accountType":"PRIVATE", "userIdToken" : "tok-9"})");

QString isoToday(int minutesAgo)
{
    return testNow().addSecs(-60 * minutesAgo).toOffsetFromUtc(7200).toString(Qt::ISODateWithMs);
}

QJsonObject ebayConversation(const QString &id, const QString &adId, const QString &received,
                             const QString &boundness = QStringLiteral("INBOUND"))
{
    return QJsonObject{{"id", id},
                       {"role", "seller"},
                       {"buyerName", "Bert"},
                       {"sellerName", "Erna"},
                       {"userIdBuyer", 501},
                       {"userIdSeller", 900},
                       {"receivedDate", received},
                       {"adId", adId},
                       {"adTitle", "Rad"},
                       {"adStatus", "ACTIVE"},
                       {"adImage", ""},
                       {"email", "b@example.org"},
                       {"textShortTrimmed", "Noch da?\r\n"},
                       {"boundness", boundness},
                       {"ratingPossible", false}};
}

QByteArray ebayPage(const QJsonArray &conversations, int pageNum, int numFound)
{
    return QJsonDocument(QJsonObject{{"conversations", conversations},
                                     {"_meta", QJsonObject{{"pageNum", pageNum}, {"pageSize", 30}, {"numFound", numFound}}}})
        .toJson(QJsonDocument::Compact);
}

QByteArray ebayText(const QString &boundness, const QString &text = QStringLiteral("Noch da?"))
{
    return QJsonDocument(QJsonObject{{"id", "c"},
                                     {"messages", QJsonArray{QJsonObject{{"boundness", boundness},
                                                                         {"textShort", text},
                                                                         {"attachments", QJsonArray()}}}}})
        .toJson(QJsonDocument::Compact);
}
} // namespace

Q_DECLARE_METATYPE(StandInReply)

class TestConvWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // loop
    void waitTable_data();
    void waitTable();
    void firstWait_data();
    void firstWait();
    void noRoundWhileNotAllowed_data();
    void noRoundWhileNotAllowed();
    void wakeAndShutdownOnItsThread();

    // round
    void counterIsSetEveryRound();
    void notification_data();
    void notification();
    void messageCounts();
    void refusedMessageCountsAreKeptAndTold();

    // MarktDe
    void marktDeNewThreadsStoredAndAnnounced();
    void marktDeUnchangedAndChangedThreads();
    void marktDeSpam_data();
    void marktDeSpam();
    void marktDeAutoResponseOnce();
    void autoResponseWithUnreadShortcutsIsNotSent();
    void unreadableReadStoresAndAnswersNothing_data();
    void unreadableReadStoresAndAnswersNothing();
    void marktDeUnsafeAdIdStaysInFolder();

    // eBay Kleinanzeigen
    void ebayProbeAndPages();
    void ebayNewConversationStoredAndAnswered();
    void ebaySpamLine();
    void unfitPicturesLeaveNoTrace_data();
    void unfitPicturesLeaveNoTrace();
    void ebayChangedConversationReturnsToInbox();
    void lastMessageDate_data();
    void lastMessageDate();

    // willhaben, Quoka, Shpock
    void willhabenBusinessSkippedAndOneRelogin();
    void willhabenNewAndChangedConversations();
    void quokaMaintenanceWindow();
    void quokaRefusedLoginIsNoToken();
    void quokaNewAndChangedConversations();
    void quokaFailingInboxKeepsItsSession_data();
    void quokaFailingInboxKeepsItsSession();
    void quokaKeysAsNumbersAreOneConversation_data();
    void quokaKeysAsNumbersAreOneConversation();
    void shpockErrorAnswerOneEntryPerAccount();
    void shpockGroupStoredAndAnnouncedOnce();
    void shpockQuestionThreads();
    void shpockWatcherCounts_data();
    void shpockWatcherCounts();
    void shpockNotificationsReadEachItemOnce_data();
    void shpockNotificationsReadEachItemOnce();

    // every road
    void listFailureToldOncePerSpell_data();
    void listFailureToldOncePerSpell();
    void failingConversationCostsOnlyItself_data();
    void failingConversationCostsOnlyItself();
    void failingPassCostsOnlyItsMarketplace();
    void badBytesKeepEveryMessage_data();
    void badBytesKeepEveryMessage();
    void adPictureFetchedOncePerRun_data();
    void adPictureFetchedOncePerRun();
    void failedPictureFetchedAgain_data();
    void failedPictureFetchedAgain();
    void refusedPictureNeitherFetchedNorToldAgain_data();
    void refusedPictureNeitherFetchedNorToldAgain();
    void signedAttachmentsSettledOnce_data();
    void signedAttachmentsSettledOnce();
    void lostAutoAnswerIsNotSentAgain_data();
    void lostAutoAnswerIsNotSentAgain();

private:
    // One road as the stand-in serves it: the account, a list of conversations (the partner's,
    // of today, `minutesAgo` old) whose messages `messages` gives, and the list's status.
    struct Road
    {
        QString platform;
        int account = 0;
        QStringList keys;
        int minutesAgo = 5;
        std::function<QStringList(const QString &key)> messages;
        QByteArray badBytes; // put in place of "BAD" in every messages answer
        int listStatus = 200;
        // Pictures: the ad's (when `adPicture`) and `attachments` on every conversation's first
        // message (Shpock has none), each answered by `picture` with its name. With `signedAddresses`
        // the address an attachment is fetched from carries a signature new at every ask.
        bool adPicture = false;
        QStringList attachments;
        bool signedAddresses = false;
        QAtomicInt signatures;
        std::function<StandInReply(const QString &name)> picture;
    };
    // A road of one conversation "101" with a picture: the ad's on Shpock, else an attachment
    // of its first message; `path` receives where the picture is fetched from.
    Road &servePictureRoad(const QString &platform, QString *path);
    // The stand-in paths the road's ad picture and attachments are fetched from.
    static QString adPicturePath(const QString &platform);
    static QString attachmentPath(const QString &platform, const QString &name);
    // Whether a file of the conversation picture folder holds these bytes.
    bool pictureStored(const QByteArray &bytes) const;
    Road &serveRoad(const QString &platform);
    Row roadConversation(const QString &platform, const QString &key) const;
    void roadsData();

    int addAccount(const QString &platform, const Row &extra = {});
    void serveMarktDe(const QJsonArray &threads);
    QString marktDe(const QString &method) const { return kMarktDeBase + method; }
    DbRows conversations() const;
    Row conversation(const QString &keyColumn, const QString &key) const;
    void serveShpockItem(const QJsonObject &item, qint64 entryDate,
                         const StandInReply &answer = StandInReply::json(R"({"data":{"answerQuestion":{"id":"x"}}})"));

    std::unique_ptr<TemplateDatabase> m_template;
    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_db;
    std::unique_ptr<StandInServer> m_server;
    std::unique_ptr<MarktDe_Conversations> m_worker;
    // Roads served through the fallback, each owned here and read by the server's thread.
    QList<std::shared_ptr<Road>> m_roads;
};

void TestConvWorker::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qRegisterMetaType<NewsItem>("NewsItem");
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
}

void TestConvWorker::init()
{
    static int round = 0;
    m_dir.reset(new TestDataDir);
    QVERIFY(m_template->copyIntoDataFolder());
    m_server.reset(new StandInServer);
    QCoreApplication::instance()->setProperty("marktdeapiurl", m_server->url(QStringLiteral("/m")));
    QCoreApplication::instance()->setProperty("avapiurl", m_server->url(QStringLiteral("/relay")));
    QCoreApplication::instance()->setProperty("ebayklapiurl", m_server->url(QString()));
    QCoreApplication::instance()->setProperty("ebayklweburl", m_server->url(QStringLiteral("/web")));
    QCoreApplication::instance()->setProperty("willhabenurl", m_server->url(QStringLiteral("/wh")));
    QCoreApplication::instance()->setProperty("willhabenmessagingurl", m_server->url(QStringLiteral("/msg")));
    QCoreApplication::instance()->setProperty("quokaapiurl", m_server->url(QStringLiteral("/q")));
    QCoreApplication::instance()->setProperty("shpockapiurl", m_server->url(QStringLiteral("/sp")));
    QCoreApplication::instance()->setProperty("shpock_ProfileMessages", QStringLiteral("{\"query\":\"inbox\"}"));
    QCoreApplication::instance()->setProperty("browseragent", QStringLiteral("TestBrowser/1.0"));
    const QString timeBase = QStringLiteral("/maker%1").arg(++round);
    QCoreApplication::instance()->setProperty("timeserviceurl", m_server->url(timeBase));
    m_server->on("GET", timeBase + QStringLiteral("/adverdo_v2/v2_gettime.php"), StandInReply::text("1700000000"));
    QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    settings.setValue(QStringLiteral("marktde/partnerSecret"), QStringLiteral("MarktSecret45"));
    m_db.reset(new Dbfunc(QString()));
    m_worker = std::make_unique<MarktDe_Conversations>();
    m_worker->setClock(&testNow);
}

void TestConvWorker::cleanup()
{
    m_worker.reset();
    m_server.reset();
    m_roads.clear();
    m_db.reset();
    QCoreApplication::instance()->setProperty("mysqlsyncworkstation", QVariant());
    QCoreApplication::instance()->setProperty("datatransfer", QVariant());
    QCoreApplication::instance()->setProperty("AppDown", QVariant());
    resetStorageState();
    m_dir.reset();
}

int TestConvWorker::addAccount(const QString &platform, const Row &extra)
{
    Row row{{"platform", platform},
            {"accountname", "Erna"},
            {"username", "erna@example.de"},
            {"password", scrambled(QStringLiteral("geheim"))},
            {"active", 1},
            {"token", ""},
            {"autoresponder", ""},
            {"signtext", ""}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        row.insert(it.key(), it.value());
    return m_db->insertSqlClean(row, QStringLiteral("accounts"));
}

DbRows TestConvWorker::conversations() const
{
    return m_db->select(QStringLiteral("SELECT * FROM conversationsx ORDER BY id")).value();
}

Row TestConvWorker::conversation(const QString &keyColumn, const QString &key) const
{
    const DbRows rows = m_db->select(QStringLiteral("SELECT * FROM conversationsx WHERE %1=?").arg(keyColumn), {key}).value();
    return rows.isEmpty() ? Row() : rows.first();
}

void TestConvWorker::serveMarktDe(const QJsonArray &threads)
{
    m_server->on("POST", marktDe("getMailboxThreads"), StandInReply::json(marktDeList(threads)));
    m_server->on("POST", marktDe("submitMailboxMessage"), StandInReply::json(R"({"result":{}})"));
    m_server->on("POST", marktDe("validateLogin"), StandInReply::json(R"({"result":{"userId":900}})"));
}

// ---- loop ----

void TestConvWorker::waitTable_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<int>("seconds");
    QTest::newRow("22:59") << "22:59" << 60;
    QTest::newRow("23:00") << "23:00" << 300;
    QTest::newRow("00:30") << "00:30" << 300;
    QTest::newRow("07:59") << "07:59" << 300;
    QTest::newRow("08:00") << "08:00" << 60;
}

void TestConvWorker::waitTable()
{
    QFETCH(QString, time);
    QFETCH(int, seconds);
    const QDateTime at(QDate(2024, 5, 1), QTime::fromString(time, QStringLiteral("HH:mm")));
    QCOMPARE(MarktDe_Conversations::waitSecondsAt(at), seconds);
    // The loop asks the injected clock.
    WaitRecorder recorder;
    recorder.stopAfter = 2;
    m_worker->setWaitFunction(recorder.function());
    m_worker->setClock([at] { return at; });
    QSignalSpy finished(m_worker.get(), &MarktDe_Conversations::finished);
    m_worker->doWork();
    QCOMPARE(recorder.waits, (QList<int>{20, seconds}));
    QCOMPARE(finished.count(), 1);
}

void TestConvWorker::firstWait_data()
{
    QTest::addColumn<QVariant>("syncWorkstation");
    QTest::addColumn<QList<int>>("waits");
    QTest::newRow("single user waits first") << QVariant() << QList<int>{20, 60, 60};
    QTest::newRow("syncing workstation starts at once") << QVariant(true) << QList<int>{60, 60, 60};
}

void TestConvWorker::firstWait()
{
    QFETCH(QVariant, syncWorkstation);
    QFETCH(QList<int>, waits);
    QCoreApplication::instance()->setProperty("mysqlsyncworkstation", syncWorkstation);
    WaitRecorder recorder;
    m_worker->setWaitFunction(recorder.function());
    m_worker->setClock([] { return QDateTime(QDate(2024, 5, 1), QTime(12, 0)); });
    QSignalSpy counter(m_worker.get(), &MarktDe_Conversations::ChangeFolderCount);
    m_worker->doWork();
    QCOMPARE(recorder.waits, waits);
    QCOMPARE(counter.count(), syncWorkstation.isValid() ? 3 : 2);
}

void TestConvWorker::noRoundWhileNotAllowed_data()
{
    QTest::addColumn<QVariant>("syncWorkstation");
    QTest::addColumn<QVariant>("transfer");
    QTest::newRow("viewer") << QVariant(false) << QVariant();
    QTest::newRow("data transfer") << QVariant(true) << QVariant(1);
}

void TestConvWorker::noRoundWhileNotAllowed()
{
    QFETCH(QVariant, syncWorkstation);
    QFETCH(QVariant, transfer);
    QCoreApplication::instance()->setProperty("mysqlsyncworkstation", syncWorkstation);
    QCoreApplication::instance()->setProperty("datatransfer", transfer);
    WaitRecorder recorder;
    m_worker->setWaitFunction(recorder.function());
    QSignalSpy counter(m_worker.get(), &MarktDe_Conversations::ChangeFolderCount);
    QSignalSpy finished(m_worker.get(), &MarktDe_Conversations::finished);
    m_worker->doWork();
    QCOMPARE(recorder.waits, (QList<int>{30, 30, 30}));
    QCOMPARE(counter.count(), 0);
    QCOMPARE(finished.count(), 1);
}

void TestConvWorker::wakeAndShutdownOnItsThread()
{
    // The real wait step on the worker's own thread: the first wait is 20 seconds,
    // a wake-up ends it within about a second, AppDown ends the loop.
    auto *worker = m_worker.release();
    QThread thread;
    worker->moveToThread(&thread);
    connect(&thread, &QThread::started, worker, &MarktDe_Conversations::doWork, Qt::QueuedConnection);
    connect(worker, &MarktDe_Conversations::finished, &thread, &QThread::quit);
    QSignalSpy counter(worker, &MarktDe_Conversations::ChangeFolderCount);
    QSignalSpy finished(worker, &MarktDe_Conversations::finished);
    thread.start();
    QTest::qWait(1200);
    QCOMPARE(counter.count(), 0);
    QElapsedTimer clock;
    clock.start();
    QMetaObject::invokeMethod(worker, "DoMessagesNow", Qt::QueuedConnection, Q_ARG(bool, false));
    QVERIFY(counter.wait(5000));
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    QCoreApplication::instance()->setProperty("AppDown", 1);
    QVERIFY(finished.count() == 1 || finished.wait(3000));
    QVERIFY(thread.wait(3000));
    delete worker;
}

// ---- round ----

void TestConvWorker::counterIsSetEveryRound()
{
    QSignalSpy counter(m_worker.get(), &MarktDe_Conversations::ChangeFolderCount);
    m_worker->runRound(m_db.get());
    QCOMPARE(counter.count(), 1);
    QCOMPARE(counter.first(), (QVariantList{-4, 0, true}));
    const int account = addAccount(PlatformId::quoka());
    for (int folder : {0, 0, -50}) {
        QVERIFY(m_db->insertSqlClean({{"account", account}, {"unread", 1}, {"folder", folder}, {"jsontextdata", "x"}},
                                     QStringLiteral("conversationsx")));
    }
    QVERIFY(m_db->insertSqlClean({{"account", account + 5}, {"unread", 1}, {"jsontextdata", "x"}},
                                 QStringLiteral("conversationsx")));
    QVERIFY(m_db->executeSQL(QStringLiteral("UPDATE accounts SET active=0")));
    m_worker->runRound(m_db.get());
    QCOMPARE(counter.last(), (QVariantList{-4, 2, true}));
}

void TestConvWorker::notification_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("sound");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << 0 << true << QString();
    QTest::newRow("one line as it is") << 1 << false << QStringLiteral("Neue Nachricht von Bert§§§Hallo 1");
    QTest::newRow("one line with sound") << 1 << true << QStringLiteral("Neue Nachricht von Bert§§§Hallo 1§§§DATA/ping.wav");
    QTest::newRow("two lines of one partner")
        << 2 << false << QStringLiteral("Neue Interessenten§§§Mehrere Interessenten haben Dir zu Anzeigen geschrieben!");
}

void TestConvWorker::notification()
{
    QFETCH(int, threads);
    QFETCH(bool, sound);
    QFETCH(QString, expected);
    addAccount(PlatformId::marktDe(), {{"token", R"({"result":{"userId":900}})"}});
    QJsonArray list;
    for (int i = 1; i <= threads; ++i) {
        const QString id = QString::number(100 + i);
        list.append(marktDeThread(id, QStringLiteral("A%1").arg(i), QStringLiteral("Hallo %1").arg(i), msAgo(0), 5010));
    }
    serveMarktDe(list);
    m_server->on("POST", marktDe("getMailboxThreadMessages"),
                 StandInReply::json(marktDeMessages(QStringLiteral("101"), {QStringLiteral("Hallo")}, 5010)));
    QVERIFY(m_db->setOption(QStringLiteral("MessageSound"), sound ? QStringLiteral("ping.wav") : QStringLiteral("fehlt.wav")));
    QVERIFY(writeFile(m_db->getCurrentDataDir() + QStringLiteral("ping.wav"), "RIFF"));
    QSignalSpy notifications(m_worker.get(), &MarktDe_Conversations::sendNotification);
    m_worker->runRound(m_db.get());
    if (expected.isEmpty()) {
        QCOMPARE(notifications.count(), 0);
        return;
    }
    QCOMPARE(notifications.count(), 1);
    expected.replace(QStringLiteral("DATA/"), m_db->getCurrentDataDir());
    QCOMPARE(notifications.first().first().toString(), expected);
    // The lists are cleared with the round.
    QVERIFY(m_worker->notificationLines().isEmpty());
    QVERIFY(m_worker->touchedAdNumbers().isEmpty());
}

void TestConvWorker::messageCounts()
{
    addAccount(PlatformId::marktDe(), {{"token", R"({"result":{"userId":900}})"}});
    // An active ad with the number, an ended ad whose platform row carries it, a template.
    const int active = m_db->insertSqlClean({{"title", "Rad"}, {"marktdeid", "A1"}, {"folder", -9}}, "items");
    const int ended = m_db->insertSqlClean({{"title", "Helm"}, {"itemid", "E7"}, {"folder", -8}}, "items");
    QVERIFY(m_db->insertSqlClean({{"ip_parentid", ended}, {"ip_platformtype", "markt.de"}, {"ip_itemid", "A2"}},
                                 "ip_items_platforms") > 0);
    const int templateAd = m_db->insertSqlClean({{"title", "Vorlage"}, {"marktdeid", "A3"}, {"folder", -10}}, "items");
    serveMarktDe({marktDeThread("101", "A1", "eins", msAgo(0), 5010), marktDeThread("102", "A1", "zwei", msAgo(0), 5010),
                  marktDeThread("103", "A2", "drei", msAgo(0), 5010), marktDeThread("104", "A3", "vier", msAgo(0), 5010)});
    m_server->on("POST", marktDe("getMailboxThreadMessages"),
                 StandInReply::json(marktDeMessages(QStringLiteral("1"), {QStringLiteral("x")}, 5010)));
    // A stored conversation about the ended ad's own id counts for it too.
    QVERIFY(m_db->insertSqlClean({{"adid", "E7"}, {"jsontextdata", "x"}, {"cid", "9"}}, "conversationsx") > 0);
    m_worker->runRound(m_db.get());
    const auto count = [this](int id) {
        return m_db->selectOne(QStringLiteral("SELECT messagecount FROM items WHERE id=?"), {id}).value().toInt();
    };
    QCOMPARE(count(active), 2);
    QCOMPARE(count(ended), 2);
    QCOMPARE(count(templateAd), 0);
}

// The counts' unit refused: told, and the ad's number is kept, so the next round (minutes
// later) stores the count although nothing about the ad changed since.
void TestConvWorker::refusedMessageCountsAreKeptAndTold()
{
    addAccount(PlatformId::marktDe(), {{"token", R"({"result":{"userId":900}})"}});
    const int ad = m_db->insertSqlClean({{"title", "Rad"}, {"marktdeid", "A1"}, {"folder", -9}}, "items");
    serveMarktDe({marktDeThread("101", "A1", "eins", msAgo(0), 5010), marktDeThread("102", "A1", "zwei", msAgo(0), 5010)});
    m_server->on("POST", marktDe("getMailboxThreadMessages"),
                 StandInReply::json(marktDeMessages(QStringLiteral("1"), {QStringLiteral("x")}, 5010)));
    QVERIFY(m_db->executeSQL(QStringLiteral("CREATE TRIGGER refuse_counts BEFORE UPDATE OF messagecount ON items "
                                            "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")));
    QSignalSpy status(m_worker.get(), &MarktDe_Conversations::getStatus);
    const auto count = [this, ad] {
        return m_db->selectOne(QStringLiteral("SELECT messagecount FROM items WHERE id=?"), {ad}).value().toInt();
    };

    m_worker->runRound(m_db.get());
    QCOMPARE(count(), 0);
    QCOMPARE(m_worker->touchedAdNumbers(), QStringList{QStringLiteral("A1")});
    QVERIFY(!status.isEmpty());
    QCOMPARE(status.last().first().toString(),
             QStringLiteral("Die Anzahl der Nachrichten zu den Anzeigen konnte nicht gespeichert werden (Datenträger "
                            "voll), sie folgt beim nächsten Abruf"));

    QVERIFY(m_db->executeSQL(QStringLiteral("DROP TRIGGER refuse_counts")));
    m_worker->runRound(m_db.get());
    QCOMPARE(count(), 2);
    QVERIFY(m_worker->touchedAdNumbers().isEmpty());
}

// ---- MarktDe ----

void TestConvWorker::marktDeNewThreadsStoredAndAnnounced()
{
    const int account = addAccount(PlatformId::marktDe(), {{"token", R"({"result":{"userId":900}})"}});
    m_server->on("GET", "/pics/a1.jpg", StandInReply::text(jpegWithOrientation(80, 60, 0)));
    serveMarktDe({marktDeThread("101", "A1", "Noch da?\r\nGruß", msAgo(0), 5010, m_server->url("/pics/a1.jpg")),
                  marktDeThread("102", "A2", "Gestern", msAgo(1), 5010),
                  marktDeThread("103", "A3", "Meine Antwort", msAgo(0), 9000, QString(), true)});
    m_server->setFallback([](const RecordedRequest &request) {
        const QString thread = decodeForm(request.body).isEmpty() ? QString()
                                                                   : fieldValue(decodeForm(request.body), "threadId");
        return StandInReply::json(marktDeMessages(thread, {QStringLiteral("Hallo"), QStringLiteral("Noch da?")}, 5010));
    });
    QSignalSpy status(m_worker.get(), &MarktDe_Conversations::SendAccountStatus);
    QSignalSpy news(m_worker.get(), &MarktDe_Conversations::sendaddNewsItem);
    QSignalSpy refresh(m_worker.get(), &MarktDe_Conversations::MessageRefresh);
    m_worker->RefreshConverations(m_db.get());

    QCOMPARE(status.first(), (QVariantList{account, 2, QStringLiteral("Erna - markt.de (wird geprüft …)")}));
    QVERIFY(status.last().at(2).toString().startsWith(QStringLiteral("Erna - markt.de (zuletzt geprüft ")));
    // No validation: the token was stored.
    QVERIFY(m_server->requestsTo(marktDe("validateLogin")).isEmpty());
    const DbRows rows = conversations();
    QCOMPARE(rows.size(), 3);
    const Row first = rows.first();
    QCOMPARE(first.value("cid").toString(), QStringLiteral("101"));
    QCOMPARE(first.value("platform").toString(), PlatformId::marktDe());
    QCOMPARE(first.value("adtitle").toString(), QStringLiteral("Rad & Helm"));
    QCOMPARE(first.value("textshort").toString(), QStringLiteral("Noch da? Gruß"));
    QCOMPARE(first.value("sellername").toString(), QStringLiteral("Bert"));
    QCOMPARE(first.value("useridbuyer").toString(), QStringLiteral("501"));
    QCOMPARE(first.value("useridseller").toString(), QStringLiteral("900"));
    QCOMPARE(first.value("role").toString(), QStringLiteral("buyer"));
    QCOMPARE(first.value("unread").toInt(), 1);
    QCOMPARE(first.value("adimage").toString(), QStringLiteral("thumb_M_A1.jpg"));
    QVERIFY(QFile::exists(m_db->getCurrentMessageImageDir() + QStringLiteral("thumb_M_A1.jpg")));
    QVERIFY(first.value("jsontextdata").toString().contains(QStringLiteral("Noch da?")));
    QCOMPARE(rows.at(2).value("role").toString(), QStringLiteral("seller"));
    QCOMPARE(rows.at(2).value("boundness").toString(), QStringLiteral("OUTBOUND"));
    QCOMPARE(m_db->getOption(QStringLiteral("mailboxId_%1").arg(account)).valueOr(QString()), QStringLiteral("9000"));

    // Only today's incoming message is announced.
    QCOMPARE(refresh.count(), 1);
    QCOMPARE(refresh.first().first().toString(), first.value("id").toString());
    QCOMPARE(news.count(), 1);
    QCOMPARE(m_worker->notificationLines(), QStringList{QStringLiteral("Neue Nachricht von Bert§§§Noch da? Gruß")});
    QCOMPARE(m_worker->touchedAdNumbers(), QStringList{QStringLiteral("A1")});
    const DbRows history = m_db->select(QStringLiteral("SELECT * FROM itemshistory WHERE infotype='newmessage'")).value();
    QCOMPARE(history.size(), 1);
    QCOMPARE(history.first().value("itemid").toString(), first.value("id").toString());
}

void TestConvWorker::marktDeUnchangedAndChangedThreads()
{
    addAccount(PlatformId::marktDe(), {{"token", R"({"result":{"userId":900}})"}});
    const qint64 morning = msAgo(0) - 3600 * 1000;
    serveMarktDe({marktDeThread("101", "A1", "eins", morning, 5010), marktDeThread("102", "A2", "zwei", morning, 5010)});
    m_server->on("POST", marktDe("getMailboxThreadMessages"),
                 StandInReply::json(marktDeMessages(QStringLiteral("1"), {QStringLiteral("x")}, 5010)));
    m_worker->RefreshConverations(m_db.get());
    QCOMPARE(m_server->requestsTo(marktDe("getMailboxThreadMessages")).size(), 2);
    QVERIFY(m_db->executeSQL(QStringLiteral("UPDATE conversationsx SET unread=0, archiv=1")));

    // The same list again: no thread text is fetched.
    m_server->clearRequests();
    m_worker->RefreshConverations(m_db.get());
    QCOMPARE(m_server->requestsTo(marktDe("getMailboxThreadMessages")).size(), 0);

    // One thread changed: only it is fetched and updated.
    serveMarktDe({marktDeThread("101", "A1", "eins", morning, 5010), marktDeThread("102", "A2", "neu", msAgo(0), 5010)});
    m_worker->RefreshConverations(m_db.get());
    QCOMPARE(m_server->requestsTo(marktDe("getMailboxThreadMessages")).size(), 1);
    const DbRows rows = conversations();
    QCOMPARE(rows.at(0).value("textshort").toString(), QStringLiteral("eins"));
    QCOMPARE(rows.at(0).value("unread").toInt(), 0);
    QCOMPARE(rows.at(1).value("textshort").toString(), QStringLiteral("neu"));
    QCOMPARE(rows.at(1).value("unread").toInt(), 1);
    QCOMPARE(rows.at(1).value("archiv").toInt(), 0);
    QCOMPARE(m_worker->touchedAdNumbers().last(), QStringLiteral("A2"));
}

void TestConvWorker::marktDeSpam_data()
{
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<QString>("filter");
    QTest::newRow("blocked partner") << true << QString();
    QTest::newRow("spam line") << false << QStringLiteral("\r\nGEWINN\n");
}

void TestConvWorker::marktDeSpam()
{
    QFETCH(bool, blocked);
    QFETCH(QString, filter);
    addAccount(PlatformId::marktDe(), {{"token", R"({"result":{"userId":900}})"}, {"autoresponder", "Danke"}});
    if (blocked)
        QVERIFY(m_db->addToBlackList(QStringLiteral("501"), PlatformId::marktDe(), QStringLiteral("Bert")));
    QVERIFY(m_db->setOption(QStringLiteral("spamfilter"), filter));
    serveMarktDe({marktDeThread("101", "A1", "Großer Gewinn wartet", msAgo(0), 5010)});
    m_server->on("POST", marktDe("getMailboxThreadMessages"),
                 StandInReply::json(marktDeMessages(QStringLiteral("101"), {QStringLiteral("x")}, 5010)));
    QSignalSpy counter(m_worker.get(), &MarktDe_Conversations::ChangeFolderCount);
    QSignalSpy refresh(m_worker.get(), &MarktDe_Conversations::MessageRefresh);
    m_worker->runRound(m_db.get());
    const DbRows rows = conversations();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value("folder").toInt(), -50);
    QCOMPARE(rows.first().value("unread").toInt(), 1);
    QCOMPARE(counter.first(), (QVariantList{-50, 1, false}));
    QCOMPARE(refresh.count(), 0);
    QVERIFY(m_server->requestsTo(marktDe("submitMailboxMessage")).isEmpty());
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM itemshistory WHERE infotype='newmessage'")).value(), 0);
}

void TestConvWorker::marktDeAutoResponseOnce()
{
    addAccount(PlatformId::marktDe(), {{"token", R"({"result":{"userId":900}})"},
                                       {"autoresponder", "Danke für Ihr Interesse an $adtitle$."},
                                       {"signtext", "\nGruß Erna"}});
    serveMarktDe({marktDeThread("101", "A1", "eins", msAgo(0), 5010),
                  marktDeThread("102", "A2", "zwei", msAgo(0), 5010)});
    m_server->setFallback([](const RecordedRequest &request) {
        const QString thread = fieldValue(decodeForm(request.body), "threadId");
        // Thread 102 already holds an answer of the user.
        return StandInReply::json(marktDeMessages(thread, {QStringLiteral("x")}, thread == "102" ? 9000 : 5010));
    });
    QVERIFY(m_db->setOption(QStringLiteral("mailboxId_1"), QStringLiteral("9000")));
    m_worker->RefreshConverations(m_db.get());
    QList<RecordedRequest> replies = m_server->requestsTo(marktDe("submitMailboxMessage"));
    QCOMPARE(replies.size(), 1);
    const Form form = decodeForm(replies.first().body);
    QCOMPARE(fieldValue(form, "threadId"), QStringLiteral("101"));
    QCOMPARE(fieldValue(form, "message"), QStringLiteral("Danke für Ihr Interesse an Rad & Helm.\nGruß Erna"));

    // A changed thread is updated without a second answer.
    serveMarktDe({marktDeThread("101", "A1", "nochmal", msAgo(0) + 1000, 5010),
                  marktDeThread("102", "A2", "zwei", msAgo(0), 5010)});
    m_worker->RefreshConverations(m_db.get());
    QCOMPARE(m_server->requestsTo(marktDe("submitMailboxMessage")).size(), 1);
}

// The automatic answer's shortcuts can't be read: it would reach the buyer with their codes. The
// thread is stored, no answer goes out, and the seller reads why in the activity list.
void TestConvWorker::autoResponseWithUnreadShortcutsIsNotSent()
{
    addAccount(PlatformId::marktDe(), {{"token", R"({"result":{"userId":900}})"},
                                       {"autoresponder", "Danke für Ihr Interesse an $adtitle$. $gruss$"}});
    QVERIFY(m_db->executeSQL(QStringLiteral("INSERT INTO textshortcuts (shortcut, mtext) VALUES ('gruss', 'Erna')")));
    serveMarktDe({marktDeThread("101", "A1", "eins", msAgo(0), 5010)});
    m_server->on("POST", marktDe("getMailboxThreadMessages"),
                 StandInReply::json(marktDeMessages(QStringLiteral("101"), {QStringLiteral("x")}, 5010)));
    QVERIFY(m_db->setOption(QStringLiteral("mailboxId_1"), QStringLiteral("9000")));
    {
        UnreadableTable unreadable(m_db->database(), QStringLiteral("textshortcuts"));
        m_worker->RefreshConverations(m_db.get());
    }
    QVERIFY(m_server->requestsTo(marktDe("submitMailboxMessage")).isEmpty());
    QCOMPARE(conversations().size(), 1);
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM itemshistory WHERE infotype='xfail' AND textinfo LIKE "
                                              "'Die automatische Antwort auf eine neue Nachricht wurde nicht gesendet%'"))
                 .value(),
             1);
}

void TestConvWorker::unreadableReadStoresAndAnswersNothing_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("table");
    QTest::newRow("the spam filter") << "spamfilter" << QString();
    QTest::newRow("the account's own mailbox") << "mailboxId_1" << QString();
    QTest::newRow("the block list") << QString() << "blacklist_conversation";
    QTest::newRow("the ads of the conversation") << QString() << "items";
}

// What the round judges or answers a new thread by can't be read: the thread waits for the next
// round; nothing is stored, answered or announced meanwhile, and the next round takes it.
void TestConvWorker::unreadableReadStoresAndAnswersNothing()
{
    QFETCH(QString, option);
    QFETCH(QString, table);
    addAccount(PlatformId::marktDe(), {{"token", R"({"result":{"userId":900}})"}, {"autoresponder", "Danke"}});
    QVERIFY(m_db->setOption(QStringLiteral("spamfilter"), QStringLiteral("GEWINN")));
    QVERIFY(m_db->setOption(QStringLiteral("mailboxId_1"), QStringLiteral("9000")));
    serveMarktDe({marktDeThread("101", "A1", "Großer Gewinn wartet", msAgo(0), 5010)});
    m_server->on("POST", marktDe("getMailboxThreadMessages"),
                 StandInReply::json(marktDeMessages(QStringLiteral("101"), {QStringLiteral("x")}, 5010)));
    QSignalSpy refresh(m_worker.get(), &MarktDe_Conversations::MessageRefresh);
    QSignalSpy notified(m_worker.get(), &MarktDe_Conversations::sendNotification);
    {
        UnreadableRead unreadable(m_db->database(), option, table);

        m_worker->runRound(m_db.get());

        QCOMPARE(conversations().size(), 0);
        QVERIFY(m_server->requestsTo(marktDe("submitMailboxMessage")).isEmpty());
        QCOMPARE(refresh.count(), 0);
        QCOMPARE(notified.count(), 0);
    }
    // The same list read again once the reads run: the thread is stored then.
    m_worker->runRound(m_db.get());
    QCOMPARE(conversations().size(), 1);
}

void TestConvWorker::marktDeUnsafeAdIdStaysInFolder()
{
    addAccount(PlatformId::marktDe(), {{"token", R"({"result":{"userId":900}})"}});
    m_server->on("GET", "/pics/x.jpg", StandInReply::text(jpegWithOrientation(80, 60, 0)));
    serveMarktDe({marktDeThread("101", "../x", "eins", msAgo(0), 5010, m_server->url("/pics/x.jpg"))});
    m_server->on("POST", marktDe("getMailboxThreadMessages"),
                 StandInReply::json(marktDeMessages(QStringLiteral("101"), {QStringLiteral("x")}, 5010)));
    const QString folder = m_db->getCurrentMessageImageDir();
    const QStringList outsideBefore = QDir(folder + QStringLiteral("..")).entryList(QDir::Files);
    m_worker->RefreshConverations(m_db.get());
    const QString name = QStringLiteral("M_") + Statics::HashString(QStringLiteral("../x")) + QStringLiteral(".jpg");
    QVERIFY(QFile::exists(folder + name));
    QCOMPARE(conversations().first().value("adimage").toString(), QStringLiteral("thumb_") + name);
    QCOMPARE(QDir(folder + QStringLiteral("..")).entryList(QDir::Files), outsideBefore);
}

// ---- eBay Kleinanzeigen ----

void TestConvWorker::ebayProbeAndPages()
{
    addAccount(PlatformId::ebayKleinanzeigen(), {{"token", kEbayToken}});
    QString newest = isoToday(5);
    m_server->setFallback([&newest](const RecordedRequest &request) {
        if (request.path == QLatin1String("/relay/conversations.php")) {
            const int size = request.query.queryItemValue("size").toInt();
            const int page = request.query.queryItemValue("page").toInt();
            if (size == 1)
                return StandInReply::json(ebayPage({ebayConversation("probe", "P", newest)}, 0, 1000));
            QJsonArray list;
            for (int i = 0; i < 2; ++i)
                list.append(ebayConversation(QStringLiteral("c%1_%2").arg(page).arg(i), "A1", isoToday(60 + page)));
            return StandInReply::json(ebayPage(list, page, 1000));
        }
        if (request.path == QLatin1String("/relay/conversation_text.php"))
            return StandInReply::json(ebayText("INBOUND"));
        return StandInReply::text("", 404);
    });
    const auto pages = [this] {
        int count = 0;
        for (const RecordedRequest &request : m_server->requestsTo("/relay/conversations.php"))
            count += request.query.queryItemValue("size") == QLatin1String("30") ? 1 : 0;
        return count;
    };
    // The first read after the start reads one page.
    m_worker->RefreshConverationsEbay(m_db.get());
    QVERIFY(m_server->requestsTo("/relay/validate_account.php").isEmpty());
    QCOMPARE(pages(), 1);
    QCOMPARE(conversations().size(), 2);
    // The probe shows nothing new: no page.
    m_server->clearRequests();
    m_worker->RefreshConverationsEbay(m_db.get());
    QCOMPARE(m_server->requestsTo("/relay/conversations.php").size(), 1);
    // A newer conversation: at most five pages.
    newest = isoToday(1);
    m_worker->RefreshConverationsEbay(m_db.get());
    QCOMPARE(pages(), 5);
    QCOMPARE(conversations().size(), 10);
}

void TestConvWorker::ebayNewConversationStoredAndAnswered()
{
    const int account = addAccount(PlatformId::ebayKleinanzeigen(),
                                   {{"token", kEbayToken}, {"autoresponder", "Hallo $buyername$!"}, {"signtext", " Gruß"}});
    const QString received = isoToday(3);
    QJsonObject element = ebayConversation("c1", "77", received);
    element.insert("adImage", m_server->url("/img/{imageId}.jpg"));
    m_server->on("GET", "/img/1.jpg", StandInReply::text(jpegWithOrientation(80, 60, 0)));
    m_server->on("GET", "/relay/conversations.php", StandInReply::json(ebayPage({element}, 0, 1)));
    m_server->on("GET", "/relay/conversation_text.php", StandInReply::json(ebayText("INBOUND")));
    m_server->on("GET", "/relay/adsdetails.php",
                 StandInReply::json(R"({"ad":{"value":{"description":"Sch&ouml;n<br />neu",
                     "price":{"amount":{"value":45},"price-type":{"value":"PLEASE_CONTACT"}}}}})"));
    m_server->on("POST", "/relay/respond.php", StandInReply::text("OK"));
    QSignalSpy refresh(m_worker.get(), &MarktDe_Conversations::MessageRefresh);
    m_worker->RefreshConverationsEbay(m_db.get());

    const DbRows rows = conversations();
    QCOMPARE(rows.size(), 1);
    const Row row = rows.first();
    QCOMPARE(row.value("account").toInt(), account);
    QCOMPARE(row.value("unread").toInt(), 1);
    QCOMPARE(row.value("textshort").toString(), QStringLiteral("Noch da?"));
    // The marketplace's offset is kept: the local time of that instant.
    QCOMPARE(row.value("receiveddate").toString(),
             QDateTime::fromString(received, Qt::ISODateWithMs).toLocalTime().toString("yyyy-MM-dd HH:mm:ss"));
    QCOMPARE(row.value("adimage").toString(), QStringLiteral("thumb_77.jpg"));
    QCOMPARE(row.value("addescription").toString(), QStringLiteral("Schön\r\nneu"));
    QCOMPARE(row.value("price").toInt(), 45);
    QCOMPARE(row.value("pricetype").toInt(), 1);
    QCOMPARE(refresh.count(), 1);
    QCOMPARE(m_worker->notificationLines(), QStringList{QStringLiteral("Neue Nachricht von Bert§§§Noch da?\r\n")});
    const QList<RecordedRequest> replies = m_server->requestsTo("/relay/respond.php");
    QCOMPARE(replies.size(), 1);
    const QJsonObject sent = QJsonDocument::fromJson(replies.first().body).object();
    QCOMPARE(sent.value("message").toString(), QStringLiteral("Hallo Bert! Gruß"));

    // The same probe next round: nothing is read again and nothing answered twice.
    m_server->clearRequests();
    m_worker->RefreshConverationsEbay(m_db.get());
    QVERIFY(m_server->requestsTo("/relay/respond.php").isEmpty());
    QVERIFY(m_server->requestsTo("/relay/conversation_text.php").isEmpty());
}

void TestConvWorker::ebaySpamLine()
{
    addAccount(PlatformId::ebayKleinanzeigen(), {{"token", kEbayToken}, {"autoresponder", "Danke"}});
    QVERIFY(m_db->setOption(QStringLiteral("spamfilter"), QStringLiteral("western union")));
    m_server->on("GET", "/relay/conversations.php", StandInReply::json(ebayPage({ebayConversation("c1", "77", isoToday(3))}, 0, 1)));
    m_server->on("GET", "/relay/conversation_text.php", StandInReply::json(ebayText("INBOUND", "Zahlung per Western Union")));
    m_server->on("POST", "/relay/respond.php", StandInReply::text("OK"));
    QSignalSpy refresh(m_worker.get(), &MarktDe_Conversations::MessageRefresh);
    m_worker->runRound(m_db.get());
    const Row row = conversations().first();
    QCOMPARE(row.value("folder").toInt(), -50);
    QCOMPARE(row.value("unread").toInt(), 1);
    QVERIFY(m_server->requestsTo("/relay/respond.php").isEmpty());
    QCOMPARE(refresh.count(), 0);
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM itemshistory")).value(), 0);
}

void TestConvWorker::ebayChangedConversationReturnsToInbox()
{
    addAccount(PlatformId::ebayKleinanzeigen(), {{"token", kEbayToken}});
    QVERIFY(m_db->insertSqlClean({{"cid", "c1"}, {"adid", "77"}, {"folder", 7}, {"archiv", 1}, {"jsontextdata", "{}"},
                                  {"receiveddate", "2020-01-01 10:00:00"}},
                                 "conversationsx") > 0);
    m_server->on("GET", "/relay/conversations.php", StandInReply::json(ebayPage({ebayConversation("c1", "77", isoToday(3))}, 0, 1)));
    m_server->on("GET", "/relay/conversation_text.php", StandInReply::json(ebayText("INBOUND")));
    QSignalSpy counter(m_worker.get(), &MarktDe_Conversations::ChangeFolderCount);
    m_worker->RefreshConverationsEbay(m_db.get());
    const Row row = conversations().first();
    QCOMPARE(row.value("folder").toInt(), 0);
    QCOMPARE(row.value("archiv").toInt(), 0);
    QCOMPARE(row.value("unread").toInt(), 1);
    QCOMPARE(counter.count(), 2);
    QCOMPARE(counter.at(0), (QVariantList{-4, 1, false}));
    QCOMPARE(counter.at(1), (QVariantList{7, -1, false}));
}

void TestConvWorker::lastMessageDate_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first element") << R"({"conversations":[{"receivedDate":"d1"},{"receivedDate":"d2"}]})" << "d1";
    QTest::newRow("no JSON") << "<html>" << "none";
    QTest::newRow("empty list") << R"({"conversations":[]})" << "none";
    QTest::newRow("no date") << R"({"conversations":[{"id":"1"}]})" << "none";
}

void TestConvWorker::lastMessageDate()
{
    QFETCH(QString, json);
    QFETCH(QString, expected);
    QCOMPARE(m_worker->getLastMessageModifiedDate(json), expected);
}

// ---- willhaben, Quoka, Shpock ----

void TestConvWorker::willhabenBusinessSkippedAndOneRelogin()
{
    addAccount(PlatformId::willhaben(), {{"extradata", "Firma GmbH"}, {"username", "firma@example.at"}});
    const int privateAccount = addAccount(PlatformId::willhaben());
    m_server->on("GET", "/wh/webapi/iad/user/me", StandInReply::json(R"({"uuid":"u-1"})"));
    const QString list = QStringLiteral("/wh/webapi/mcp/api/hal/u-1/conversations/");
    m_server->enqueue("GET", list, StandInReply::text("", 401));
    m_server->on("GET", list, StandInReply::json(R"({"userId":"900","_embedded":{"conversations":[]}})"));
    QSignalSpy status(m_worker.get(), &MarktDe_Conversations::SendAccountStatus);
    m_worker->RefreshConversationsWillhabenAt(m_db.get());
    // The business account gets no status and no request.
    for (const QList<QVariant> &signal : status)
        QCOMPARE(signal.first().toInt(), privateAccount);
    QCOMPARE(m_server->requestsTo("/wh/webapi/iad/user/me").size(), 2);
    QCOMPARE(m_server->requestsTo(list).size(), 2);
    QVERIFY(status.last().at(2).toString().startsWith(QStringLiteral("Erna - willhaben (zuletzt geprüft")));
}

namespace {
QJsonObject willhabenConversation(const QString &id, const QString &preview, const QString &date)
{
    return QJsonObject{{"conversationId", id},  {"partnerName", "Bert"}, {"partnerId", "501"}, {"itemId", "it9"},
                       {"subject", "Rad"},      {"lastMessagePreview", preview}, {"lastMessageDate", date}};
}

QByteArray willhabenList(const QJsonArray &conversations)
{
    return QJsonDocument(QJsonObject{{"userId", "900"}, {"_embedded", QJsonObject{{"conversations", conversations}}}})
        .toJson(QJsonDocument::Compact);
}

QByteArray willhabenMessages(const QJsonArray &messages)
{
    return QJsonDocument(QJsonObject{{"_embedded", QJsonObject{{"messages", messages}}}}).toJson(QJsonDocument::Compact);
}
} // namespace

// New conversations: attachments resolved to local files, the short ad record, the
// automatic answer, an announcement for today's and a quiet entry for an older one;
// then a changed conversation is updated and announced again, an unchanged one not read.
void TestConvWorker::willhabenNewAndChangedConversations()
{
    const int account = addAccount(PlatformId::willhaben(), {{"autoresponder", "Danke, $adtitle$"}, {"signtext", " - Erna"}});
    m_server->on("GET", "/wh/webapi/iad/user/me", StandInReply::json(R"({"uuid":"u-1"})"));
    const QString hal = QStringLiteral("/wh/webapi/mcp/api/hal/u-1/conversations/");
    const QString today = isoToday(3);
    const QString older = testNow().addDays(-3).toOffsetFromUtc(3600).toString(Qt::ISODate);
    m_server->on("GET", hal, StandInReply::json(willhabenList({willhabenConversation("wc1", "", today),
                                                               willhabenConversation("wc2", "Gestern", older)})));
    m_server->on("GET", hal + "wc1/messages",
                 StandInReply::json(willhabenMessages({QJsonObject{{"id", "m1"}, {"outgoing", false}, {"text", ""},
                                                                   {"date", today},
                                                                   {"attachments", QJsonArray{QJsonObject{{"path", "../att/1.jpg"}}}}}})));
    m_server->on("GET", hal + "wc2/messages",
                 StandInReply::json(willhabenMessages({QJsonObject{{"id", "m2"}, {"outgoing", false}, {"text", "Gestern"},
                                                                   {"date", older}, {"attachments", QJsonArray()}}})));
    m_server->on("POST", hal + "wc1/messages", StandInReply::json("{}", 201));
    m_server->on("POST", hal + "wc2/messages", StandInReply::json("{}", 201));
    const QString access = m_server->url(QStringLiteral("/files/a1.jpg"));
    m_server->on("GET", "/wh/webapi/mcp/api/hal/u-1/attachments/access/url",
                 StandInReply::json(R"({"url":")" + access.toUtf8() + R"("})"));
    m_server->on("GET", "/files/a1.jpg", StandInReply::text(jpegWithOrientation(40, 30, 0)));
    const QString picture = m_server->url(QStringLiteral("/pics/r.jpg"));
    m_server->on("GET", "/pics/r.jpg", StandInReply::text(jpegWithOrientation(80, 60, 0)));
    m_server->on("GET", "/wh/webapi/atdetail/v1/messaging/ad_list/u-1",
                 StandInReply::json(R"({"advertSummary":[{"image" : ")" + picture.toUtf8()
                                    + R"(", "url" : "/iad/kaufen-und-verkaufen/d/rad?adId=4711", "price" : "€ 1.120,-"}]})"));
    // The ad is one of the user's own: the conversation is a seller's.
    QVERIFY(m_db->insertSqlClean({{"ip_parentid", 1}, {"ip_platformtype", PlatformId::willhaben()}, {"ip_itemid", "4711"}},
                                 QStringLiteral("ip_items_platforms")) > 0);
    QSignalSpy refresh(m_worker.get(), &MarktDe_Conversations::MessageRefresh);
    QSignalSpy news(m_worker.get(), &MarktDe_Conversations::sendaddNewsItem);
    m_worker->RefreshConversationsWillhabenAt(m_db.get());

    const Row first = conversation("cidlong", "wc1");
    QCOMPARE(first.value("account").toInt(), account);
    QCOMPARE(first.value("adid").toString(), QStringLiteral("it9|4711"));
    QCOMPARE(first.value("role").toString(), QStringLiteral("seller"));
    QCOMPARE(first.value("price").toInt(), 1120);
    QCOMPARE(first.value("unread").toInt(), 1);
    const QString thumb = first.value("adimage").toString();
    QVERIFY2(thumb.startsWith(QStringLiteral("thumb_")), qPrintable(thumb));
    const QString folder = m_db->getCurrentMessageImageDir();
    QVERIFY(QFile::exists(folder + thumb));
    // The attachment marker became the local file, named by the MD5 of the attachment's path.
    const QString json = first.value("jsontextdata").toString();
    QVERIFY2(!json.contains(QStringLiteral("DOLOAD")), qPrintable(json));
    QVERIFY2(json.contains(Statics::HashString("../att/1.jpg")), qPrintable(json));
    QVERIFY(QFile::exists(folder + Statics::HashString("../att/1.jpg")));
    QCOMPARE(m_server->requestsTo("/wh/webapi/mcp/api/hal/u-1/attachments/access/url").first().query.queryItemValue(
                 "objectPath", QUrl::FullyDecoded),
             QStringLiteral("../att/1.jpg"));

    // Both new conversations were answered once, with the signature at the end.
    const QList<RecordedRequest> replies = m_server->requestsTo(hal + "wc1/messages");
    QCOMPARE(replies.size(), 2); // read, answered
    const QJsonObject reply = QJsonDocument::fromJson(replies.last().body).object();
    QCOMPARE(reply.value("text").toString(), QStringLiteral("Danke, Rad - Erna"));
    QCOMPARE(m_server->requestsTo(hal + "wc2/messages").size(), 2);

    // Today's attachment is announced with its stand-in text; the older one is only filed quietly.
    QCOMPARE(refresh.count(), 1);
    QCOMPARE(refresh.first().first().toString(), first.value("id").toString());
    QCOMPARE(m_worker->notificationLines(), QStringList{QStringLiteral("Neue Nachricht von Bert§§§hat einen Anhang gesendet")});
    const Row second = conversation("cidlong", "wc2");
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT textinfo FROM itemshistory WHERE infotype='newmessage' AND itemid=?"),
                             {second.value("id").toString()}).value(),
             QStringLiteral("Gestern"));
    QCOMPARE(news.count(), 2);

    // Next round: wc1 has a new message, wc2 is as it was.
    const QString later = isoToday(1);
    m_server->on("GET", hal, StandInReply::json(willhabenList({willhabenConversation("wc1", "Wann?", later),
                                                               willhabenConversation("wc2", "Gestern", older)})));
    m_server->on("GET", hal + "wc1/messages",
                 StandInReply::json(willhabenMessages({QJsonObject{{"id", "m1"}, {"outgoing", false}, {"text", "Hallo"}, {"date", today}},
                                                       QJsonObject{{"id", "m3"}, {"outgoing", false}, {"text", "Wann?"}, {"date", later}}})));
    QVERIFY(m_db->executeSQL(QStringLiteral("UPDATE conversationsx SET unread=0")));
    m_server->clearRequests();
    m_worker->RefreshConversationsWillhabenAt(m_db.get());
    const Row changed = conversation("cidlong", "wc1");
    QCOMPARE(changed.value("id"), first.value("id"));
    QCOMPARE(changed.value("textshort").toString(), QStringLiteral("Wann?"));
    QCOMPARE(changed.value("unread").toInt(), 1);
    QVERIFY(changed.value("jsontextdata").toString().contains(QStringLiteral("Wann?")));
    QCOMPARE(conversations().size(), 2);
    QCOMPARE(m_server->requestsTo(hal + "wc1/messages").size(), 1); // read, not answered again
    QVERIFY(m_server->requestsTo(hal + "wc2/messages").isEmpty());
    QCOMPARE(refresh.count(), 2);
}

void TestConvWorker::quokaMaintenanceWindow()
{
    const int account = addAccount(PlatformId::quoka(), {{"token", "{}"}, {"accountname", " "}});
    m_worker->setClock([] { return QDateTime(QDate(2024, 5, 1), QTime(0, 30)); });
    QSignalSpy status(m_worker.get(), &MarktDe_Conversations::SendAccountStatus);
    m_worker->RefreshConverationsQuoka(m_db.get());
    QCOMPARE(status.size(), 1);
    QCOMPARE(status.first(), (QVariantList{account, 3, QStringLiteral("erna@example.de - Quoka (Wartung von 0 bis 2 Uhr)")}));
    QCOMPARE(m_server->requestCount(), 0);
}

void TestConvWorker::quokaRefusedLoginIsNoToken()
{
    const int account = addAccount(PlatformId::quoka());
    QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2")).setValue("quoka/apiUserId", "app-1");
    m_server->setFallback([](const RecordedRequest &) {
        return StandInReply::json(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"ERROR","ResultMessageUser":"nein"}}})");
    });
    QSignalSpy status(m_worker.get(), &MarktDe_Conversations::SendAccountStatus);
    m_worker->RefreshConverationsQuoka(m_db.get());
    QCOMPARE(status.last(), (QVariantList{account, 0, QStringLiteral("Erna - Quoka (Abruf fehlgeschlagen)")}));
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT token FROM accounts WHERE id=?"), {account}).value(), QString());
}

namespace {
const QString kQuokaSession = QStringLiteral(
    R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK"},"AuthenticateResult":{"cusno":"C-77","elmid":12,"securitykey":"sk1"}}})");

QJsonObject quokaConversation(const QString &id, const QString &text, qint64 updated)
{
    return QJsonObject{{"conversationId", id},
                       {"adPic", ""},
                       {"adTitle", "Sofa"},
                       {"adState", "ACTIVE"},
                       {"adno", 555},
                       {"fromTitle", "Nachricht von Bert"},
                       {"updated", double(updated)},
                       {"latestMessage", QJsonObject{{"message", text}, {"isFromMe", false}}}};
}

QByteArray quokaInbox(const QJsonArray &conversations)
{
    return QJsonDocument(QJsonObject{{"ServiceResult", QJsonObject{{"ConversationListResult",
                                                                   QJsonObject{{"conversation", conversations}}}}}})
        .toJson(QJsonDocument::Compact);
}

QByteArray quokaMessages(const QString &text)
{
    const QJsonObject message{{"messageId", "m1"}, {"message", text}, {"isFromMe", false},
                              {"created", double(testNow().toSecsSinceEpoch())}};
    return QJsonDocument(QJsonObject{{"ServiceResult", QJsonObject{{"ConversationMessagesResult",
                                                                   QJsonObject{{"message", QJsonArray{message}}}}}}})
        .toJson(QJsonDocument::Compact);
}
} // namespace

// New conversations are stored, answered once and announced; a blocked conversation id
// lands in the spam folder unanswered; the same id under another account is another
// conversation; a changed conversation is updated and announced without a second answer.
void TestConvWorker::quokaNewAndChangedConversations()
{
    QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2")).setValue("quoka/apiUserId", "app-1");
    const int account = addAccount(PlatformId::quoka(), {{"token", kQuokaSession},
                                                         {"autoresponder", "Danke für Ihr Interesse an $adtitle$."},
                                                         {"signtext", "\nGruß Erna"}});
    const int other = addAccount(PlatformId::quoka(), {{"active", 0}});
    QVERIFY(m_db->insertSqlClean({{"cidlong", "q1"}, {"account", other}, {"platform", PlatformId::quoka()}, {"jsontextdata", "{}"},
                                  {"receiveddate", "2020-01-01 10:00:00"}},
                                 "conversationsx") > 0);
    QVERIFY(m_db->insertSqlClean({{"title", "Sofa"}, {"quokaid", "555"}, {"folder", -9}, {"price", 80}, {"pricetype", 1}}, "items") > 0);
    QVERIFY(m_db->addToBlackList(QStringLiteral("q2"), PlatformId::quoka(), QStringLiteral("Spammer")));
    const qint64 now = testNow().toSecsSinceEpoch();
    m_server->on("GET", "/q/InboxGetConversationList",
                 StandInReply::json(quokaInbox({quokaConversation("q1", "Noch da?", now - 120),
                                                quokaConversation("q2", "Gewinn!", now - 60)})));
    m_server->on("GET", "/q/InboxGetConversationMessages", StandInReply::json(quokaMessages("Noch da?")));
    m_server->on("GET", "/q/InboxReplyConversation", StandInReply::json(R"({"ServiceResult":{"ServiceInfo":{"ResultCode":1}}})"));
    QSignalSpy refresh(m_worker.get(), &MarktDe_Conversations::MessageRefresh);
    QSignalSpy counter(m_worker.get(), &MarktDe_Conversations::ChangeFolderCount);
    m_worker->RefreshConverationsQuoka(m_db.get());

    const DbRows own = m_db->select(QStringLiteral("SELECT * FROM conversationsx WHERE account=? ORDER BY id"), {account}).value();
    QCOMPARE(own.size(), 2);
    const Row first = own.first();
    QCOMPARE(first.value("cidlong").toString(), QStringLiteral("q1"));
    QCOMPARE(first.value("adid").toString(), QStringLiteral("555"));
    QCOMPARE(first.value("buyername").toString(), QStringLiteral("Bert"));
    QCOMPARE(first.value("role").toString(), QStringLiteral("seller"));
    QCOMPARE(first.value("price").toInt(), 80);
    QCOMPARE(first.value("pricetype").toInt(), 1);
    QCOMPARE(first.value("unread").toInt(), 1);
    QVERIFY(first.value("jsontextdata").toString().contains(QStringLiteral("Noch da?")));
    // The other account's row with the same id is untouched.
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT receiveddate FROM conversationsx WHERE account=?"), {other}).value(),
             QStringLiteral("2020-01-01 10:00:00"));

    const Row spam = own.at(1);
    QCOMPARE(spam.value("cidlong").toString(), QStringLiteral("q2"));
    QCOMPARE(spam.value("folder").toInt(), -50);
    QCOMPARE(spam.value("unread").toInt(), 1);
    QCOMPARE(counter.count(), 1);
    QCOMPARE(counter.first(), (QVariantList{-50, 1, false}));

    // One answer, to q1 only, ending with the signature.
    const QList<RecordedRequest> replies = m_server->requestsTo("/q/InboxReplyConversation");
    QCOMPARE(replies.size(), 1);
    QCOMPARE(replies.first().query.queryItemValue("conversationid"), QStringLiteral("q1"));
    QCOMPARE(replies.first().query.queryItemValue("message", QUrl::FullyDecoded),
             QStringLiteral("Danke für Ihr Interesse an Sofa.\nGruß Erna"));
    QCOMPARE(refresh.count(), 1);
    QCOMPARE(m_worker->notificationLines(), QStringList{QStringLiteral("Neue Nachricht von Bert§§§Noch da?")});
    QCOMPARE(m_worker->touchedAdNumbers(), QStringList{QStringLiteral("555")});

    // Both change: q1 is updated and announced again, q2 stays quiet in the spam folder.
    m_server->on("GET", "/q/InboxGetConversationList",
                 StandInReply::json(quokaInbox({quokaConversation("q1", "Wann?", now - 10),
                                                quokaConversation("q2", "Gewinn!!", now - 5)})));
    m_server->on("GET", "/q/InboxGetConversationMessages", StandInReply::json(quokaMessages("Wann?")));
    QVERIFY(m_db->executeSQL(QStringLiteral("UPDATE conversationsx SET unread=0")));
    m_server->clearRequests();
    m_worker->RefreshConverationsQuoka(m_db.get());
    const Row changed = conversation("id", first.value("id").toString());
    QCOMPARE(changed.value("textshort").toString(), QStringLiteral("Wann?"));
    QCOMPARE(changed.value("unread").toInt(), 1);
    QVERIFY(changed.value("jsontextdata").toString().contains(QStringLiteral("Wann?")));
    QCOMPARE(conversation("id", spam.value("id").toString()).value("folder").toInt(), -50);
    QVERIFY(m_server->requestsTo("/q/InboxReplyConversation").isEmpty());
    QCOMPARE(refresh.count(), 2);
    QCOMPARE(m_worker->notificationLines().size(), 2);
}

void TestConvWorker::quokaFailingInboxKeepsItsSession_data()
{
    QTest::addColumn<StandInReply>("inbox");
    QTest::addColumn<bool>("refused"); // Quoka turned the session away: a new one is fetched
    QTest::newRow("503") << StandInReply::json(R"({"message":"Wartung"})", 503) << false;
    QTest::newRow("connection closed") << StandInReply::dropped() << false;
    QTest::newRow("error page") << StandInReply::text("<html>Bad Gateway</html>") << false;
    QTest::newRow("in maintenance")
        << StandInReply::json(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"ERROR","ResultMessage":"Service in maintenance"}}})")
        << false;
    QTest::newRow("401") << StandInReply::json(R"({"message":"unauthorized"})", 401) << true;
    QTest::newRow("session refused")
        << StandInReply::json(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"ERROR","ResultMessage":"invalid securitykey"}}})")
        << true;
}

// An inbox that cannot be read in an outage leaves the session as it is: no round signs in
// again, and the account line stays offline rather than flipping to online and back. Only a
// session Quoka turns away is dropped, so that the next round fetches a new one.
void TestConvWorker::quokaFailingInboxKeepsItsSession()
{
    QFETCH(StandInReply, inbox);
    QFETCH(bool, refused);
    QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2")).setValue("quoka/apiUserId", "app-1");
    const int account = addAccount(PlatformId::quoka(), {{"token", kQuokaSession}});
    m_server->on("GET", "/q/InboxGetConversationList", inbox);
    m_server->on("GET", "/q/CustCenterAuthenticate", StandInReply::json(kQuokaSession.toUtf8()));
    QSignalSpy status(m_worker.get(), &MarktDe_Conversations::SendAccountStatus);
    for (int round = 0; round < 3; ++round)
        m_worker->RefreshConverationsQuoka(m_db.get());

    const int logins = m_server->requestsTo("/q/CustCenterAuthenticate").size();
    if (!refused) {
        QCOMPARE(logins, 0);
        QCOMPARE(m_db->selectOne(QStringLiteral("SELECT token FROM accounts WHERE id=?"), {account}).value(), kQuokaSession);
        for (const QList<QVariant> &signal : status)
            QVERIFY2(!signal.at(2).toString().contains(QLatin1String("(angemeldet)")), qPrintable(signal.at(2).toString()));
    } else {
        // Dropped, signed in anew the next round, read again the round after.
        QCOMPARE(logins, 1);
        QCOMPARE(m_server->requestsTo("/q/InboxGetConversationList").size(), 2);
    }
    QCOMPARE(status.last().at(2).toString(), QStringLiteral("Erna - Quoka (Abruf fehlgeschlagen)"));
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM itemshistory WHERE infotype='xfail'")).value(), 1);
}

void TestConvWorker::quokaKeysAsNumbersAreOneConversation_data()
{
    // The conversation's and the ad's number as the inbox gives them (JSON), and the key stored.
    QTest::addColumn<QString>("conversationId");
    QTest::addColumn<QString>("adno");
    QTest::addColumn<QString>("key");
    QTest::newRow("both numbers") << "4711" << "556" << "4711";
    QTest::newRow("key a number, ad number as text") << "4711" << "\"556\"" << "4711";
    QTest::newRow("both texts") << "\"q-7\"" << "\"556\"" << "q-7";
}

// A conversation whose key comes as a JSON number is asked for and stored under its digits, so the
// next round finds it again: one row after two rounds, its ad's price copied by the ad's number.
// Conversations without a readable key (blank, a fraction, none) are neither asked for nor stored.
// A later change whose fields can't be read leaves the stored ones.
void TestConvWorker::quokaKeysAsNumbersAreOneConversation()
{
    QFETCH(QString, conversationId);
    QFETCH(QString, adno);
    QFETCH(QString, key);
    QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2")).setValue("quoka/apiUserId", "app-1");
    const int account = addAccount(PlatformId::quoka(), {{"token", kQuokaSession}});
    QVERIFY(m_db->insertSqlClean({{"title", "Sofa"}, {"quokaid", "556"}, {"folder", -9}, {"price", 80}, {"pricetype", 1}}, "items") > 0);
    const qint64 now = testNow().toSecsSinceEpoch();
    const auto inbox = [&](qint64 updated, const QString &rest) {
        return QStringLiteral(R"({"ServiceResult":{"ConversationListResult":{"conversation":[
            {"conversationId":%1,"adno":%2,"updated":%3,%4},
            {"conversationId":"  ","adno":556,"updated":%3,"adTitle":"Leer"},
            {"conversationId":12.5,"adno":556,"updated":%3,"adTitle":"Bruch"},
            {"adno":556,"updated":%3,"adTitle":"Ohne"}]}}})")
            .arg(conversationId, adno, QString::number(updated), rest)
            .toUtf8();
    };
    m_server->on("GET", "/q/InboxGetConversationList",
                 StandInReply::json(inbox(now - 60, QStringLiteral(R"("adTitle":"Sofa","adState":"ACTIVE",
                     "fromTitle":"Nachricht von Bert","latestMessage":{"message":"Noch da?","isFromMe":false})"))));
    m_server->on("GET", "/q/InboxGetConversationMessages", StandInReply::json(quokaMessages("Noch da?")));
    for (int round = 0; round < 2; ++round)
        m_worker->RefreshConverationsQuoka(m_db.get());

    const DbRows rows = conversations();
    QCOMPARE(rows.size(), 1);
    const Row row = rows.first();
    QCOMPARE(row.value("account").toInt(), account);
    QCOMPARE(row.value("cidlong").toString(), key);
    QCOMPARE(row.value("adid").toString(), QStringLiteral("556"));
    QCOMPARE(row.value("price").toInt(), 80);
    QCOMPARE(row.value("buyername").toString(), QStringLiteral("Bert"));
    // Asked for once, by its key; the unchanged conversation is not read again.
    const QList<RecordedRequest> asked = m_server->requestsTo("/q/InboxGetConversationMessages");
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().query.queryItemValue("conversationid"), key);

    // Changed, with its title, state, partner and message unreadable: the stored ones stay.
    m_server->on("GET", "/q/InboxGetConversationList",
                 StandInReply::json(inbox(now - 10, QStringLiteral(R"("adTitle":["Sofa"],"adState":{"code":1},
                     "fromTitle":null,"latestMessage":"Wann?")"))));
    m_server->on("GET", "/q/InboxGetConversationMessages", StandInReply::json(quokaMessages("Wann?")));
    m_worker->RefreshConverationsQuoka(m_db.get());
    QCOMPARE(conversations().size(), 1);
    const Row changed = conversations().first();
    QCOMPARE(changed.value("id"), row.value("id"));
    QVERIFY(changed.value("jsontextdata").toString().contains(QStringLiteral("Wann?")));
    QCOMPARE(changed.value("receiveddate").toString(),
             QDateTime::fromSecsSinceEpoch(now - 10).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    for (const char *column : {"adtitle", "adstatus", "buyername", "textshort", "boundness", "adid"})
        QCOMPARE(changed.value(column).toString(), row.value(column).toString());
}

void TestConvWorker::shpockErrorAnswerOneEntryPerAccount()
{
    const int first = addAccount(PlatformId::shpock(), {{"tokenexp", "own-1"}});
    addAccount(PlatformId::shpock(), {{"tokenexp", "own-2"}, {"accountname", "Zweit"}});
    m_server->setFallback([](const RecordedRequest &) {
        return StandInReply::json(R"({"errors":[{"message":"Unexpected server error"},{"message":"Anders"}]})");
    });
    QSignalSpy status(m_worker.get(), &MarktDe_Conversations::SendAccountStatus);
    m_worker->RefreshShpockStream(m_db.get());
    m_worker->RefreshShpockStream(m_db.get());
    const DbRows entries = m_db->select(QStringLiteral("SELECT * FROM itemshistory WHERE infotype='xfail' ORDER BY id")).value();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.first().value("textinfo").toString(),
             QStringLiteral("shpock Login für Erna fehlgeschlagen, ungültige Antwort"));
    QCOMPARE(entries.first().value("title").toString(), QStringLiteral("shpock Fehler"));
    QCOMPARE(status.at(1), (QVariantList{first, 0, QStringLiteral("shpock: Erna (Abruf fehlgeschlagen)")}));
}

void TestConvWorker::shpockGroupStoredAndAnnouncedOnce()
{
    const int account = addAccount(PlatformId::shpock(), {{"tokenexp", "own-1"}});
    QCoreApplication::instance()->setProperty("shpock_ItemPage", QStringLiteral("{\"query\":\"ITEMPAGE $ADID$\"}"));
    QCoreApplication::instance()->setProperty("shpock_ActivityGroup", QStringLiteral("{\"query\":\"GROUP $groupid$\"}"));
    const double now = double(testNow().toMSecsSinceEpoch());
    const QJsonObject item{{"id", "it1"},
                           {"title", "Lampe"},
                           {"description", "hell"},
                           {"price", 12},
                           {"count_likes", 3},
                           {"user", QJsonObject{{"id", "own-1"}, {"name", "Erna"}, {"count_items_selling", 4}}},
                           {"latestActivities",
                            QJsonArray{QJsonObject{{"kind", "ChatActivity"}, {"activityGroupId", "g1"}, {"date", now}},
                                       QJsonObject{{"kind", "ChatActivity"}, {"activityGroupId", "g2"}, {"date", now}},
                                       QJsonObject{{"kind", "ListItemActivity"}, {"activityGroupId", "g3"}, {"date", now}}}}};
    const QJsonObject group{{"interestedParty", QJsonObject{{"id", "p1"}, {"name", "Paul"}}},
                            {"activities", QJsonArray{QJsonObject{{"id", "a1"},
                                                                  {"kind", "MakeOfferActivity"},
                                                                  {"actor", QJsonObject{{"id", "p1"}}},
                                                                  {"message", ""},
                                                                  {"subject", "Angebot"},
                                                                  {"offer", 45.5},
                                                                  {"date", now}}}}};
    const QByteArray inbox = QJsonDocument(QJsonObject{
        {"data", QJsonObject{{"inbox", QJsonObject{{"entries", QJsonArray{QJsonObject{
                                                                 {"id", "n1"},
                                                                 {"date", now},
                                                                 {"title", "T"},
                                                                 {"body", "Neue Nachricht"},
                                                                 {"action", QJsonObject{{"itemId", "it1"}}}}}}}}}}})
                                 .toJson(QJsonDocument::Compact);
    m_server->setFallback([&](const RecordedRequest &request) {
        if (request.body.contains("ITEMPAGE"))
            return StandInReply::json(QJsonDocument(QJsonObject{{"data", QJsonObject{{"item", QJsonObject{{"result", item}}}}}})
                                          .toJson(QJsonDocument::Compact));
        if (request.body.contains("GROUP g1"))
            return StandInReply::json(QJsonDocument(QJsonObject{{"data", QJsonObject{{"activityGroup", group}}}})
                                          .toJson(QJsonDocument::Compact));
        if (request.body.contains("GROUP"))
            return StandInReply::json(R"({"data":{"activityGroup":null}})");
        return StandInReply::json(inbox);
    });
    QSignalSpy refresh(m_worker.get(), &MarktDe_Conversations::MessageRefresh);
    QSignalSpy status(m_worker.get(), &MarktDe_Conversations::SendAccountStatus);
    m_worker->RefreshShpockStream(m_db.get());

    const DbRows rows = conversations();
    QCOMPARE(rows.size(), 1);
    const Row row = rows.first();
    QCOMPARE(row.value("cidlong").toString(), QStringLiteral("offer_g1"));
    QCOMPARE(row.value("cid").toString(), QStringLiteral("OFFER"));
    QCOMPARE(row.value("role").toString(), QStringLiteral("seller"));
    QCOMPARE(row.value("buyername").toString(), QStringLiteral("Paul"));
    QCOMPARE(row.value("unread").toInt(), 1);
    QCOMPARE(row.value("price").toInt(), 12);
    const QJsonObject message =
        QJsonDocument::fromJson(row.value("jsontextdata").toByteArray()).object().value("messages").toArray().first().toObject();
    QCOMPARE(message.value("type").toString(), QStringLiteral("mo"));
    QCOMPARE(message.value("textShort").toString(), QStringLiteral("Angebot"));
    QCOMPARE(message.value("offer").toDouble(), 45.5);
    QCOMPARE(refresh.count(), 1);
    QCOMPARE(m_worker->touchedAdNumbers(), QStringList{QStringLiteral("it1")});
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM itemshistory WHERE infotype='newmessage'")).value(), 1);
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM itemshistory WHERE infotype='shpock'")).value(), 1);
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT actionlink FROM external_push WHERE account=?"), {account}).value(),
             QStringLiteral("it1"));
    QVERIFY(status.last().at(2).toString().startsWith(QStringLiteral("Erna (zuletzt geprüft")));

    // The same inbox again: the notification is known, nothing is fetched or written.
    m_server->clearRequests();
    m_worker->RefreshShpockStream(m_db.get());
    QCOMPARE(conversations().size(), 1);
    QCOMPARE(refresh.count(), 1);
    for (const RecordedRequest &request : m_server->requests())
        QVERIFY(!request.body.contains("ITEMPAGE"));
}

// The stand-in's Shpock host: one inbox entry on `item`, the item page, and the answer to a question.
void TestConvWorker::serveShpockItem(const QJsonObject &item, qint64 entryDate, const StandInReply &answer)
{
    QCoreApplication::instance()->setProperty("shpock_ItemPage", QStringLiteral("{\"query\":\"ITEMPAGE $ADID$\"}"));
    QCoreApplication::instance()->setProperty("shpock_AnswerQuestion", QStringLiteral("{\"query\":\"ANSWER $questionid$\",\"text\":\"$message$\"}"));
    const QByteArray page =
        QJsonDocument(QJsonObject{{"data", QJsonObject{{"item", QJsonObject{{"result", item}}}}}}).toJson(QJsonDocument::Compact);
    // The body tells no notification entry apart: it gets none.
    const QByteArray inbox = QJsonDocument(QJsonObject{
        {"data", QJsonObject{{"inbox", QJsonObject{{"entries", QJsonArray{QJsonObject{
                                                                 {"id", "n1"},
                                                                 {"date", double(entryDate)},
                                                                 {"title", "T"},
                                                                 {"body", "Jemand hat eine Frage gestellt"},
                                                                 {"action", QJsonObject{{"itemId", item.value("id")}}}}}}}}}}})
                                 .toJson(QJsonDocument::Compact);
    m_server->setFallback([page, inbox, answer](const RecordedRequest &request) {
        if (request.body.contains("ITEMPAGE"))
            return StandInReply::json(page);
        if (request.body.contains("ANSWER"))
            return answer;
        return StandInReply::json(inbox);
    });
}

namespace {
QJsonObject shpockQuestion(const QString &id, const QString &text, const QString &userId, const QString &name,
                           const QJsonArray &answers = {})
{
    return QJsonObject{{"id", id},
                       {"message", text},
                       {"user", QJsonObject{{"id", userId}, {"name", name}}},
                       {"answers", answers}};
}

QJsonObject shpockOwnItem(const QJsonArray &questions)
{
    return QJsonObject{{"id", "it1"},
                       {"title", "Lampe"},
                       {"description", "hell"},
                       {"price", 12},
                       {"count_likes", 0},
                       {"user", QJsonObject{{"id", "own-1"}, {"name", "Erna"}, {"count_items_selling", 4}}},
                       {"questions", questions}};
}

QJsonArray shpockMessages(const Row &row)
{
    return QJsonDocument::fromJson(row.value("jsontextdata").toByteArray()).object().value("messages").toArray();
}
} // namespace

// One conversation per questioner under its hashed key: a question without an own
// answer gets the automatic answer appended, one already answered does not; a
// question of others on an item of others is never stored; a further question updates.
void TestConvWorker::shpockQuestionThreads()
{
    const int account = addAccount(PlatformId::shpock(), {{"tokenexp", "own-1"}, {"autoresponder", "Danke $buyername$"},
                                                          {"signtext", ", Erna"}});
    const qint64 asked = testNow().toSecsSinceEpoch() - 600;
    const QString askedId = QString::number(asked) + QStringLiteral("_q1");
    QJsonArray questions{shpockQuestion(askedId, "Noch da?", "p1", "Paul"),
                         shpockQuestion(QString::number(asked) + "_q2", "Maße?", "p2", "Petra",
                                        {shpockQuestion(QString::number(asked + 60) + "_a2", "40 cm", "own-1", "Erna")})};
    serveShpockItem(shpockOwnItem(questions), testNow().toMSecsSinceEpoch());
    QSignalSpy refresh(m_worker.get(), &MarktDe_Conversations::MessageRefresh);
    m_worker->RefreshShpockStream(m_db.get());

    const QString key = QStringLiteral("comment_") + Statics::HashString("p1it1" + QString::number(account));
    const Row paul = conversation("cidlong", key);
    QVERIFY2(!paul.isEmpty(), qPrintable(key));
    QCOMPARE(paul.value("role").toString(), QStringLiteral("seller"));
    QCOMPARE(paul.value("buyername").toString(), QStringLiteral("Paul"));
    QCOMPARE(paul.value("adid").toString(), QStringLiteral("it1"));
    QCOMPARE(paul.value("unread").toInt(), 1);
    // The answer is appended to the document; the row's own text and time stay the question's.
    QCOMPARE(paul.value("boundness").toString(), QStringLiteral("OUTBOUND"));
    QCOMPARE(paul.value("textshort").toString(), QStringLiteral("Noch da?"));
    QCOMPARE(paul.value("receiveddate").toString(),
             QDateTime::fromSecsSinceEpoch(asked).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    const QJsonArray paulMessages = shpockMessages(paul);
    QCOMPARE(paulMessages.size(), 2);
    QCOMPARE(paulMessages.at(1).toObject().value("cid").toString(), QStringLiteral("autoresponder"));
    QCOMPARE(paulMessages.at(1).toObject().value("textShort").toString(), QStringLiteral("Danke Paul, Erna"));
    const QList<RecordedRequest> answers = [this] {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : m_server->requests()) {
            if (request.body.contains("ANSWER"))
                found << request;
        }
        return found;
    }();
    QCOMPARE(answers.size(), 1);
    QVERIFY2(answers.first().body.contains("ANSWER " + askedId.toUtf8()), answers.first().body.constData());

    const Row petra = conversation("cidlong", QStringLiteral("comment_") + Statics::HashString("p2it1" + QString::number(account)));
    QCOMPARE(petra.value("boundness").toString(), QStringLiteral("OUTBOUND"));
    QCOMPARE(petra.value("textshort").toString(), QStringLiteral("40 cm"));
    QCOMPARE(shpockMessages(petra).size(), 2);
    QCOMPARE(conversations().size(), 2);
    // Announced by history entry; the pop-up only for what no automatic answer covered.
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM itemshistory WHERE infotype='newmessage'")).value(), 2);
    QCOMPARE(refresh.count(), 1);
    QCOMPARE(refresh.first().first().toString(), petra.value("id").toString());
    QCOMPARE(m_worker->touchedAdNumbers(), (QStringList{"it1", "it1"}));

    // Paul asks again (a newer notification): his row is updated, unread, without a second answer.
    questions[0] = shpockQuestion(askedId, "Noch da?", "p1", "Paul",
                                  {shpockQuestion(QString::number(asked + 120) + "_a1", "Ja", "own-1", "Erna")});
    questions.append(shpockQuestion(QString::number(asked + 180) + "_q3", "Abholung heute?", "p1", "Paul"));
    serveShpockItem(shpockOwnItem(questions), testNow().toMSecsSinceEpoch() + 1000);
    QVERIFY(m_db->executeSQL(QStringLiteral("UPDATE conversationsx SET unread=0")));
    m_server->clearRequests();
    m_worker->RefreshShpockStream(m_db.get());
    const Row again = conversation("cidlong", key);
    QCOMPARE(again.value("id"), paul.value("id"));
    QCOMPARE(again.value("boundness").toString(), QStringLiteral("INBOUND"));
    QCOMPARE(again.value("textshort").toString(), QStringLiteral("Abholung heute?"));
    QCOMPARE(again.value("unread").toInt(), 1);
    QCOMPARE(shpockMessages(again).size(), 3);
    for (const RecordedRequest &request : m_server->requests())
        QVERIFY(!request.body.contains("ANSWER"));
    QCOMPARE(conversations().size(), 2);

    // Questions of others on an item of others are none of this account's business.
    QJsonObject foreign = shpockOwnItem({shpockQuestion(askedId, "Hallo?", "p9", "Pia")});
    foreign.insert("id", "it2");
    foreign.insert("user", QJsonObject{{"id", "x-7"}, {"name", "Xaver"}});
    serveShpockItem(foreign, testNow().toMSecsSinceEpoch() + 2000);
    m_worker->RefreshShpockStream(m_db.get());
    QCOMPARE(conversations().size(), 2);
}

void TestConvWorker::shpockWatcherCounts_data()
{
    QTest::addColumn<int>("stored"); // -1: the item has no platform row
    QTest::addColumn<int>("countLikes");
    QTest::addColumn<int>("numLikes");
    QTest::addColumn<int>("kept");
    QTest::addColumn<QString>("entry");
    QTest::newRow("more watchers") << 3 << 5 << 5 << 5 << "Die Anzeige hat 2 neue Beobachter auf shpock";
    QTest::newRow("fewer watchers") << 3 << 1 << 1 << 1 << "Die Anzeige hat 2 Beobachter weniger auf shpockWATCHNEG";
    QTest::newRow("count unchanged") << 3 << 3 << 7 << 3 << "";
    QTest::newRow("item of another") << -1 << 4 << 4 << -1 << "";
}

// The watcher count of an own item follows the item page; a change gets an entry on the ad.
void TestConvWorker::shpockWatcherCounts()
{
    QFETCH(int, stored);
    QFETCH(int, countLikes);
    QFETCH(int, numLikes);
    QFETCH(int, kept);
    QFETCH(QString, entry);
    addAccount(PlatformId::shpock(), {{"tokenexp", "own-1"}});
    if (stored >= 0)
        QVERIFY(m_db->insertSqlClean({{"ip_parentid", 42}, {"ip_platformtype", "shpock"}, {"ip_itemid", "it1"}, {"ip_watchcount", stored}},
                                     QStringLiteral("ip_items_platforms")) > 0);
    QJsonObject item = shpockOwnItem({});
    item.remove("questions");
    item.insert("count_likes", countLikes);
    item.insert("numLikes", numLikes);
    serveShpockItem(item, testNow().toMSecsSinceEpoch());
    m_worker->RefreshShpockStream(m_db.get());

    if (kept >= 0)
        QCOMPARE(m_db->selectOne(QStringLiteral("SELECT ip_watchcount FROM ip_items_platforms WHERE ip_itemid='it1'")).value().toInt(),
                 kept);
    const DbRows entries = m_db->select(QStringLiteral("SELECT * FROM itemshistory WHERE infotype='watchers'")).value();
    QCOMPARE(entries.size(), entry.isEmpty() ? 0 : 1);
    if (!entry.isEmpty()) {
        QCOMPARE(entries.first().value("textinfo").toString(), entry);
        QCOMPARE(entries.first().value("itemid").toString(), QStringLiteral("42"));
        QCOMPARE(entries.first().value("title").toString(), QStringLiteral("Lampe"));
    }
}

void TestConvWorker::unfitPicturesLeaveNoTrace_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<int>("told"); // refusals told: an address refused once is neither fetched nor told again
    QTest::newRow("markt.de: ad picture and mailbox pictures, the bomb in both") << PlatformId::marktDe() << 4;
    QTest::newRow("eBay Kleinanzeigen: ad picture and attachments") << PlatformId::ebayKleinanzeigen() << 5;
}

// A conversation whose ad picture is a decompression bomb and whose message pictures are the
// unfit kinds beside two real ones: only the real ones are stored, under the names the window
// looks for; nothing names the ad picture, and the round tells the seller once what it refused.
void TestConvWorker::unfitPicturesLeaveNoTrace()
{
    QFETCH(QString, platform);
    QFETCH(int, told);
    QHash<QString, QByteArray> served;
    QStringList urls;
    for (const CraftedPictures::Served &picture : CraftedPictures::unfitAmongFit()) {
        served.insert(picture.name, picture.bytes);
        urls << m_server->url("/pics/" + picture.name);
    }
    const QString bomb = urls.first();
    QStringList kept;
    if (platform == PlatformId::marktDe()) {
        addAccount(platform, {{"token", R"({"result":{"userId":900}})"}});
        serveMarktDe({marktDeThread("101", "A1", "Noch da?", msAgo(0), 5010, bomb)});
        QJsonArray images;
        for (const QString &url : urls)
            images << QJsonObject{{"formats", QJsonArray{QJsonObject{{"url", url}}}}};
        const QJsonObject message{{"text", "Fotos"}, {"sendDate", msAgo(0)}, {"senderMailboxId", 5010},
                                  {"threadId", "101"}, {"images", images}};
        m_server->on("POST", marktDe("getMailboxThreadMessages"),
                     StandInReply::json(QJsonDocument(QJsonObject{{"result", QJsonObject{{"messageInstances",
                                                                                          QJsonArray{QJsonObject{{"message", message}}}}}}})
                                            .toJson()));
        kept << Statics::HashString(urls.at(1)) + ".jpg" << Statics::HashString(urls.at(5)) + ".jpg";
    } else {
        addAccount(platform, {{"token", kEbayToken}});
        QJsonObject element = ebayConversation("c1", "77", isoToday(3));
        element.insert("adImage", bomb);
        m_server->on("GET", "/relay/conversations.php", StandInReply::json(ebayPage({element}, 0, 1)));
        QJsonArray attachments;
        for (const CraftedPictures::Served &picture : CraftedPictures::unfitAmongFit()) {
            const QString url = "https://img.example/att?name=" + picture.name;
            attachments << QJsonObject{{"url", url}, {"title", picture.name}};
            if (picture.name == QLatin1String("real.jpg") || picture.name == QLatin1String("other.jpg"))
                kept << Statics::HashString(url) + ".jpg";
        }
        m_server->on("GET", "/relay/conversation_text.php",
                     StandInReply::json(QJsonDocument(QJsonObject{{"id", "c1"},
                                                                  {"messages", QJsonArray{QJsonObject{
                                                                                   {"boundness", "INBOUND"},
                                                                                   {"textShort", "Fotos"},
                                                                                   {"attachments", attachments}}}}})
                                            .toJson()));
        m_server->on("GET", "/relay/adsdetails.php", StandInReply::json(R"({"ad":{"value":{"description":"x"}}})"));
    }
    m_server->setFallback([served](const RecordedRequest &request) {
        const QString name = request.path == QLatin1String("/relay/attachment.php")
            ? request.query.queryItemValue("name")
            : request.path.section('/', -1);
        return served.contains(name) ? StandInReply::text(served.value(name)) : StandInReply::text("", 404);
    });
    QSignalSpy news(m_worker.get(), &MarktDe_Conversations::sendaddNewsItem);

    m_worker->runRound(m_db.get());

    const DbRows rows = conversations();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value("adimage").toString(), QString());
    kept.sort();
    QStringList files = QDir(m_db->getCurrentMessageImageDir()).entryList(QDir::Files | QDir::Hidden);
    files.sort();
    QCOMPARE(files, kept);
    QStringList warnings;
    for (const QList<QVariant> &signal : news) {
        const NewsItem item = signal.first().value<NewsItem>();
        if (item.infotype == QLatin1String("warning"))
            warnings << item.title + ": " + item.textinfo;
    }
    // Four unfit message pictures and the ad picture.
    QCOMPARE(warnings, QStringList{"Nachrichten: " + QString::number(told) + CraftedPictures::unfitAmongFitText().mid(1)});
}

// ---- Shpock notifications ----

void TestConvWorker::shpockNotificationsReadEachItemOnce_data()
{
    QTest::addColumn<int>("notifications");
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("pages"); // item pages the first round reads
    QTest::newRow("30 on one item") << 30 << 1 << 1;
    QTest::newRow("55 on as many items") << 55 << 55 << 50;
}

// Notifications naming the same item read its page once and write one entry; a round reads a
// bounded number of pages and leaves the other notifications to the next one.
void TestConvWorker::shpockNotificationsReadEachItemOnce()
{
    QFETCH(int, notifications);
    QFETCH(int, items);
    QFETCH(int, pages);
    addAccount(PlatformId::shpock(), {{"tokenexp", "own-1"}});
    QCoreApplication::instance()->setProperty("shpock_ItemPage", QStringLiteral("{\"query\":\"ITEMPAGE $ADID$\"}"));
    QJsonArray entries;
    for (int i = 0; i < notifications; ++i)
        entries << QJsonObject{{"id", QStringLiteral("n%1").arg(i)},
                               {"date", double(testNow().toMSecsSinceEpoch() - i * 1000)},
                               {"title", "T"},
                               {"body", "Jemand gefällt deine Anzeige"},
                               {"action", QJsonObject{{"itemId", QStringLiteral("it%1").arg(i % items)}}}};
    const QByteArray inbox =
        QJsonDocument(QJsonObject{{"data", QJsonObject{{"inbox", QJsonObject{{"entries", entries}}}}}}).toJson();
    m_server->setFallback([inbox](const RecordedRequest &request) {
        if (!request.body.contains("ITEMPAGE"))
            return StandInReply::json(inbox);
        const QString id = QString::fromUtf8(request.body).section(QStringLiteral("ITEMPAGE "), 1).section('"', 0, 0);
        const QJsonObject item{{"id", id}, {"title", "Lampe " + id}};
        return StandInReply::json(
            QJsonDocument(QJsonObject{{"data", QJsonObject{{"item", QJsonObject{{"result", item}}}}}}).toJson());
    });
    const auto itemPages = [this] {
        int count = 0;
        for (const RecordedRequest &request : m_server->requests())
            count += request.body.contains("ITEMPAGE") ? 1 : 0;
        return count;
    };
    const auto count = [this](const char *sql) { return m_db->selectCount(QLatin1String(sql)).value(); };

    m_worker->RefreshShpockStream(m_db.get());
    QCOMPARE(itemPages(), pages);
    QCOMPARE(count("SELECT id FROM itemshistory WHERE infotype='watchers'"), pages);
    QCOMPARE(count("SELECT id FROM external_push"), items == 1 ? notifications : pages);

    m_server->clearRequests();
    m_worker->RefreshShpockStream(m_db.get());
    QCOMPARE(itemPages(), items - pages);
    QCOMPARE(count("SELECT id FROM itemshistory WHERE infotype='watchers'"), items);
    QCOMPARE(count("SELECT id FROM external_push"), notifications);
}

// ---- every road ----

namespace {
QByteArray roadMessages(const QString &platform, const QString &key, const QStringList &texts, int minutesAgo,
                        const QStringList &attachments, const QString &base)
{
    const qint64 ms = testNow().addSecs(-60 * minutesAgo).toMSecsSinceEpoch();
    // The attachments of the first message, as each marketplace lists them.
    QJsonArray listed;
    for (const QString &attachment : attachments) {
        if (platform == PlatformId::ebayKleinanzeigen())
            listed << QJsonObject{{"url", "https://img.example/att?name=" + attachment}, {"title", attachment}};
        else if (platform == PlatformId::marktDe())
            listed << QJsonObject{{"formats", QJsonArray{QJsonObject{{"url", base + "/att/" + attachment}}}}};
        else if (platform == PlatformId::willhaben())
            listed << QJsonObject{{"path", "att/" + attachment}};
        else if (platform == PlatformId::quoka())
            listed << QJsonObject{{"thumbUrl", "t"}, {"name", attachment}};
    }
    QJsonArray list;
    for (int i = 0; i < texts.size(); ++i) {
        const QString id = key + QStringLiteral("_m%1").arg(i);
        const QJsonArray with = i == 0 ? listed : QJsonArray();
        if (platform == PlatformId::ebayKleinanzeigen()) {
            list << QJsonObject{{"boundness", "INBOUND"}, {"textShort", texts.at(i)}, {"attachments", with}};
        } else if (platform == PlatformId::marktDe()) {
            QJsonObject message{{"text", texts.at(i)}, {"sendDate", ms}, {"senderMailboxId", 5010}, {"threadId", key}};
            if (!with.isEmpty())
                message.insert("images", with);
            list << QJsonObject{{"message", message}};
        } else if (platform == PlatformId::willhaben()) {
            list << QJsonObject{{"id", id}, {"outgoing", false}, {"text", texts.at(i)}, {"date", isoToday(minutesAgo)},
                                {"attachments", with}};
        } else if (platform == PlatformId::quoka()) {
            list << QJsonObject{{"messageId", id}, {"message", texts.at(i)}, {"isFromMe", false}, {"created", double(ms / 1000)},
                                {"attachments", with}};
        } else {
            list << QJsonObject{{"id", id}, {"kind", "ChatActivity"}, {"actor", QJsonObject{{"id", "p1"}}},
                                {"message", texts.at(i)}, {"date", double(ms)}};
        }
    }
    QJsonObject answer;
    if (platform == PlatformId::ebayKleinanzeigen())
        answer = {{"id", key}, {"messages", list}};
    else if (platform == PlatformId::marktDe())
        answer = {{"result", QJsonObject{{"messageInstances", list}}}};
    else if (platform == PlatformId::willhaben())
        answer = {{"_embedded", QJsonObject{{"messages", list}}}};
    else if (platform == PlatformId::quoka())
        answer = {{"ServiceResult", QJsonObject{{"ConversationMessagesResult", QJsonObject{{"message", list}}}}}};
    else
        answer = {{"data", QJsonObject{{"activityGroup", QJsonObject{{"interestedParty", QJsonObject{{"id", "p1"}, {"name", "Paul"}}},
                                                                      {"activities", list}}}}}};
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

// The list answer of a road with its conversations, each the partner's, `minutesAgo` old.
// The conversations are about one ad, whose picture is `adPicture` (none when empty).
QByteArray roadList(const QString &platform, const QStringList &keys, int minutesAgo, const QString &adPicture)
{
    const qint64 ms = testNow().addSecs(-60 * minutesAgo).toMSecsSinceEpoch();
    QJsonArray list;
    for (const QString &key : keys) {
        if (platform == PlatformId::ebayKleinanzeigen()) {
            QJsonObject element = ebayConversation(key, "77", isoToday(minutesAgo));
            element.insert("adImage", adPicture);
            list << element;
        } else if (platform == PlatformId::willhaben()) {
            list << willhabenConversation(key, "Noch da?", isoToday(minutesAgo));
        } else if (platform == PlatformId::marktDe()) {
            list << marktDeThread(key, "A1", "Noch da?", ms, 5010, adPicture);
        } else if (platform == PlatformId::quoka()) {
            QJsonObject element = quokaConversation(key, "Noch da?", ms / 1000);
            element.insert("adPic", adPicture);
            list << element;
        }
    }
    if (platform == PlatformId::ebayKleinanzeigen())
        return ebayPage(list, 0, list.size());
    if (platform == PlatformId::willhaben())
        return willhabenList(list);
    if (platform == PlatformId::marktDe())
        return marktDeList(list);
    if (platform == PlatformId::quoka())
        return quokaInbox(list);
    // Shpock: one notification, its item naming the groups (shpockItemPage).
    const QJsonObject entry{{"id", "n1"}, {"date", double(ms)}, {"title", "T"}, {"body", "Neue Nachricht"},
                            {"action", QJsonObject{{"itemId", "it1"}}}};
    return QJsonDocument(QJsonObject{{"data", QJsonObject{{"inbox", QJsonObject{{"entries", QJsonArray{entry}}}}}}})
        .toJson(QJsonDocument::Compact);
}

QByteArray shpockItemPage(const QStringList &groups, int minutesAgo, bool picture)
{
    const qint64 ms = testNow().addSecs(-60 * minutesAgo).toMSecsSinceEpoch();
    QJsonArray activities;
    for (const QString &group : groups)
        activities << QJsonObject{{"kind", "ChatActivity"}, {"activityGroupId", group}, {"date", double(ms)}};
    QJsonObject item{{"id", "it1"},
                     {"title", "Lampe"},
                     {"user", QJsonObject{{"id", "own-1"}, {"name", "Erna"}}},
                     {"latestActivities", activities}};
    if (picture)
        item.insert("media", QJsonArray{QJsonObject{{"id", "ad.jpg"}}});
    return QJsonDocument(QJsonObject{{"data", QJsonObject{{"item", QJsonObject{{"result", item}}}}}})
        .toJson(QJsonDocument::Compact);
}
} // namespace

TestConvWorker::Road &TestConvWorker::serveRoad(const QString &platform)
{
    auto road = std::make_shared<Road>();
    road->platform = platform;
    road->messages = [](const QString &) { return QStringList{QStringLiteral("Noch da?")}; };
    road->picture = [](const QString &) { return StandInReply::text("", 404); };
    if (platform == PlatformId::ebayKleinanzeigen()) {
        road->account = addAccount(platform, {{"token", kEbayToken}});
    } else if (platform == PlatformId::marktDe()) {
        road->account = addAccount(platform, {{"token", R"({"result":{"userId":900}})"}});
    } else if (platform == PlatformId::quoka()) {
        QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2")).setValue("quoka/apiUserId", "app-1");
        road->account = addAccount(platform, {{"token", kQuokaSession}});
    } else if (platform == PlatformId::shpock()) {
        QCoreApplication::instance()->setProperty("shpock_ItemPage", QStringLiteral("{\"query\":\"ITEMPAGE $ADID$\"}"));
        QCoreApplication::instance()->setProperty("shpock_ActivityGroup", QStringLiteral("{\"query\":\"GROUP $groupid$\"}"));
        road->account = addAccount(platform, {{"tokenexp", "own-1"}});
    } else {
        road->account = addAccount(platform);
    }
    QCoreApplication::instance()->setProperty("shpockimageurl", m_server->url(QStringLiteral("/spimg")));
    m_roads << road;
    const QList<std::shared_ptr<Road>> roads = m_roads;
    const QString base = m_server->url(QString());
    m_server->setFallback([roads, base](const RecordedRequest &request) {
        for (const std::shared_ptr<Road> &road : roads) {
            const QString &platform = road->platform;
            const auto messages = [&road, &platform, &base](const QString &key) {
                QByteArray body = roadMessages(platform, key, road->messages(key), road->minutesAgo, road->attachments, base);
                if (!road->badBytes.isEmpty())
                    body.replace("BAD", road->badBytes);
                return StandInReply::json(body);
            };
            const QString adPicture = road->adPicture ? base + adPicturePath(platform) : QString();
            const auto list = [&road, &platform, &adPicture] {
                return road->listStatus != 200
                    ? StandInReply::json(R"({"message":"Wartung"})", road->listStatus)
                    : StandInReply::json(roadList(platform, road->keys, road->minutesAgo, adPicture));
            };
            const QString path = request.path;
            // A signed address, as a storage service hands out: never the same twice.
            const auto signature = [&road] {
                return road->signedAddresses ? QStringLiteral("?sig=%1").arg(road->signatures.fetchAndAddOrdered(1))
                                             : QString();
            };
            if (path == adPicturePath(platform))
                return road->picture(QStringLiteral("ad.jpg"));
            if (path.startsWith(QLatin1String("/att/")))
                return road->picture(path.mid(5));
            if (platform == PlatformId::ebayKleinanzeigen()) {
                if (path == QLatin1String("/relay/conversations.php"))
                    return list();
                if (path == QLatin1String("/relay/conversation_text.php"))
                    return messages(request.query.queryItemValue("id"));
                if (path == QLatin1String("/relay/adsdetails.php"))
                    return StandInReply::json(R"({"ad":{"value":{"description":"x"}}})");
                if (path == QLatin1String("/relay/attachment.php"))
                    return road->picture(request.query.queryItemValue("name"));
            } else if (platform == PlatformId::willhaben()) {
                const QString hal = QStringLiteral("/wh/webapi/mcp/api/hal/u-1/conversations/");
                if (path == QLatin1String("/wh/webapi/iad/user/me"))
                    return StandInReply::json(R"({"uuid":"u-1"})");
                if (path == hal)
                    return list();
                if (path.startsWith(hal) && path.endsWith(QLatin1String("/messages")))
                    return messages(path.mid(hal.size()).section('/', 0, 0));
                if (path.startsWith(QLatin1String("/wh/webapi/atdetail/")))
                    return StandInReply::json(adPicture.isEmpty()
                                                  ? QByteArray("{}")
                                                  : R"({"advertSummary":[{"image" : ")" + adPicture.toUtf8() + R"("}]})");
                if (path == QLatin1String("/wh/webapi/mcp/api/hal/u-1/attachments/access/url"))
                    return StandInReply::json(R"({"url":")" + base.toUtf8() + "/"
                                              + request.query.queryItemValue("objectPath", QUrl::FullyDecoded).toUtf8()
                                              + signature().toUtf8() + R"("})");
            } else if (platform == PlatformId::marktDe()) {
                if (path == kMarktDeBase + QLatin1String("getMailboxThreads"))
                    return list();
                if (path == kMarktDeBase + QLatin1String("getMailboxThreadMessages"))
                    return messages(fieldValue(decodeForm(request.body), "threadId"));
            } else if (platform == PlatformId::quoka()) {
                if (path == QLatin1String("/q/InboxGetConversationList"))
                    return list();
                if (path == QLatin1String("/q/InboxGetConversationMessages"))
                    return messages(request.query.queryItemValue("conversationid"));
                if (path == QLatin1String("/q/CustCenterAuthenticate"))
                    return StandInReply::json(kQuokaSession.toUtf8());
                if (path == QLatin1String("/q/InboxGetAttachmentUrl"))
                    return StandInReply::json(
                        QJsonDocument(QJsonObject{{"ServiceResult",
                                                   QJsonObject{{"AttachmentUrlResult",
                                                                QJsonObject{{"attachments", QJsonArray{QJsonObject{
                                                                                 {"url", base + "/att/"
                                                                                             + request.query.queryItemValue(
                                                                                                 "attachment[]", QUrl::FullyDecoded)
                                                                                             + signature()}}}}}}}}})
                            .toJson());
            } else if (path == QLatin1String("/sp/graphql")) {
                if (request.body.contains("ITEMPAGE"))
                    return StandInReply::json(shpockItemPage(road->keys, road->minutesAgo, road->adPicture));
                if (request.body.contains("GROUP "))
                    return messages(QString::fromUtf8(request.body).section(QStringLiteral("GROUP "), 1).section('"', 0, 0));
                return list();
            }
        }
        return StandInReply::text("", 404);
    });
    return *road;
}

QString TestConvWorker::adPicturePath(const QString &platform)
{
    return platform == PlatformId::shpock() ? QStringLiteral("/spimg/w-i-mgi/ad.jpg") : QStringLiteral("/pics/ad.jpg");
}

TestConvWorker::Road &TestConvWorker::servePictureRoad(const QString &platform, QString *path)
{
    const bool shpock = platform == PlatformId::shpock();
    Road &road = serveRoad(platform);
    road.keys = QStringList{"101"};
    road.adPicture = shpock;
    if (!shpock)
        road.attachments = QStringList{QStringLiteral("att1.jpg")};
    *path = shpock ? adPicturePath(platform) : attachmentPath(platform, road.attachments.value(0));
    return road;
}

QString TestConvWorker::attachmentPath(const QString &platform, const QString &name)
{
    return platform == PlatformId::ebayKleinanzeigen() ? QStringLiteral("/relay/attachment.php") : "/att/" + name;
}

bool TestConvWorker::pictureStored(const QByteArray &bytes) const
{
    const QDir folder(m_db->getCurrentMessageImageDir());
    for (const QString &name : folder.entryList(QDir::Files)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly) && file.readAll() == bytes)
            return true;
    }
    return false;
}

Row TestConvWorker::roadConversation(const QString &platform, const QString &key) const
{
    const bool cid = platform == PlatformId::ebayKleinanzeigen() || platform == PlatformId::marktDe();
    const DbRows rows =
        m_db->select(QStringLiteral("SELECT * FROM conversationsx WHERE platform=? AND %1=?").arg(cid ? "cid" : "cidlong"),
                     {platform, platform == PlatformId::shpock() ? QStringLiteral("offer_") + key : key}).value();
    return rows.isEmpty() ? Row() : rows.first();
}

void TestConvWorker::roadsData()
{
    QTest::addColumn<QString>("platform");
    for (const QString &platform : {PlatformId::ebayKleinanzeigen(), PlatformId::willhaben(), PlatformId::marktDe(),
                                    PlatformId::quoka(), PlatformId::shpock()})
        QTest::newRow(qPrintable(platform)) << platform;
}

void TestConvWorker::listFailureToldOncePerSpell_data()
{
    roadsData();
}

// A list that cannot be read: the account shows offline and the seller is told once, with the
// cause, however many rounds fail. It counts as checked only once a list was read again; the
// next failure begins a new spell.
void TestConvWorker::listFailureToldOncePerSpell()
{
    QFETCH(QString, platform);
    Road &road = serveRoad(platform);
    road.listStatus = 503;
    QSignalSpy status(m_worker.get(), &MarktDe_Conversations::SendAccountStatus);
    const auto told = [this] { return m_db->select(QStringLiteral("SELECT textinfo FROM itemshistory WHERE infotype='xfail'")).value(); };
    m_worker->runRound(m_db.get());
    QCOMPARE(status.last().at(1).toInt(), 0);
    QVERIFY2(status.last().at(2).toString().endsWith(QStringLiteral("(Abruf fehlgeschlagen)")), qPrintable(status.last().at(2).toString()));
    m_worker->runRound(m_db.get());
    const DbRows entries = told();
    QCOMPARE(entries.size(), 1);
    const QString text = entries.first().value("textinfo").toString();
    QVERIFY2(text.contains(QStringLiteral("HTTP-Status 503")), qPrintable(text));
    for (const QList<QVariant> &signal : status)
        QVERIFY2(signal.at(1).toInt() != 1, qPrintable(signal.at(2).toString()));

    road.listStatus = 200;
    m_worker->runRound(m_db.get());
    m_worker->runRound(m_db.get());
    QCOMPARE(status.last().at(1).toInt(), 1);
    QVERIFY(status.last().at(2).toString().contains(QStringLiteral("zuletzt geprüft")));
    road.listStatus = 503;
    m_worker->runRound(m_db.get());
    QCOMPARE(told().size(), 2);
}

void TestConvWorker::failingConversationCostsOnlyItself_data()
{
    roadsData();
}

// A conversation whose reading throws (as a picture that takes all memory did) is neither
// stored nor the end of the round: the next conversation and the next marketplace are read,
// the seller is told once, and the conversation is read when it can be. Thrown inside its unit
// of work, nothing of that unit stays and the rest of the round is committed, not left in an
// open transaction that holds the file.
void TestConvWorker::failingConversationCostsOnlyItself()
{
    QFETCH(QString, platform);
    const QStringList order{PlatformId::ebayKleinanzeigen(), PlatformId::willhaben(), PlatformId::marktDe(),
                            PlatformId::quoka(), PlatformId::shpock()};
    const QString next = order.at((order.indexOf(platform) + 1) % order.size());
    serveRoad(platform).keys = QStringList{"101", "102"};
    serveRoad(next).keys = QStringList{"301"};
    m_worker->setConversationHook([this](const QString &key) {
        if (!key.endsWith(QLatin1String("101")))
            return;
        [[maybe_unused]] const bool started = m_db->beginWork();
        if (!m_db->executeSQL(QStringLiteral("INSERT INTO options (optionname, optionvalue) VALUES ('halfway', '1')")))
            qFatal("halfway: %s", qPrintable(m_db->lastError));
        throw std::bad_alloc();
    });
    const auto told = [this] {
        return m_db->selectCount(QStringLiteral("SELECT id FROM itemshistory WHERE infotype='xfail' AND "
                                                "textinfo LIKE '%zu wenig Arbeitsspeicher%'")).value();
    };
    m_worker->runRound(m_db.get());
    QVERIFY(roadConversation(platform, "101").isEmpty());
    QVERIFY(!roadConversation(platform, "102").isEmpty());
    QVERIFY(!roadConversation(next, "301").isEmpty());
    QCOMPARE(told(), 1);
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM options WHERE optionname='halfway'")).value(), 0);
    QVERIFY(writeThroughAnotherConnection(m_db->getCurrentDataDir() + Dbfunc::getDatabaseName(),
                                          QStringLiteral("INSERT INTO options (optionname, optionvalue) "
                                                         "VALUES ('another', '1')")));

    m_worker->runRound(m_db.get());
    QCOMPARE(told(), 1);
    m_worker->setConversationHook(nullptr);
    m_worker->runRound(m_db.get());
    QVERIFY(!roadConversation(platform, "101").isEmpty());
}

// A marketplace's pass that throws outside any conversation costs that marketplace only: the
// round reads the next one, and the failure is told once while it lasts.
void TestConvWorker::failingPassCostsOnlyItsMarketplace()
{
    serveRoad(PlatformId::willhaben()).keys = QStringList{"101"};
    serveRoad(PlatformId::marktDe()).keys = QStringList{"301"};
    m_worker->setConversationHook([](const QString &key) {
        if (key == QLatin1String("pass:willhaben.at"))
            throw std::runtime_error("kaputt");
    });
    const auto told = [this] {
        return m_db->selectCount(QStringLiteral("SELECT id FROM itemshistory WHERE infotype='xfail' AND "
                                                "textinfo LIKE '%willhaben.at%Programmfehler: kaputt%'")).value();
    };
    m_worker->runRound(m_db.get());
    m_worker->runRound(m_db.get());
    QVERIFY(roadConversation(PlatformId::willhaben(), "101").isEmpty());
    QVERIFY(!roadConversation(PlatformId::marktDe(), "301").isEmpty());
    QCOMPARE(told(), 1);
    m_worker->setConversationHook(nullptr);
    m_worker->runRound(m_db.get());
    QVERIFY(!roadConversation(PlatformId::willhaben(), "101").isEmpty());
}

void TestConvWorker::badBytesKeepEveryMessage_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QByteArray>("bad");
    for (const QString &platform : {PlatformId::ebayKleinanzeigen(), PlatformId::willhaben(), PlatformId::marktDe(),
                                    PlatformId::quoka(), PlatformId::shpock()}) {
        QTest::newRow(qPrintable(platform + ": no UTF-8")) << platform << QByteArray("\xff\xfe");
        // Where text is read as a C string, all after a NUL is lost.
        QTest::newRow(qPrintable(platform + ": NUL")) << platform << QByteArray("\0", 1);
    }
}

// A messages answer with bytes that are no text keeps every message, the bytes replaced, and
// the seller is told once, also when the conversation changes later.
void TestConvWorker::badBytesKeepEveryMessage()
{
    QFETCH(QString, platform);
    QFETCH(QByteArray, bad);
    Road &road = serveRoad(platform);
    road.keys = QStringList{"101"};
    road.badBytes = bad;
    road.messages = [&road](const QString &) {
        QStringList texts{QStringLiteral("Hallo"), QStringLiteral("Preis BAD ok?")};
        if (road.minutesAgo < 5)
            texts << QStringLiteral("Neu");
        return texts;
    };
    const auto told = [this] {
        return m_db->selectCount(QStringLiteral("SELECT id FROM itemshistory WHERE textinfo LIKE '%unlesbare Zeichen%'")).value();
    };
    m_worker->runRound(m_db.get());
    const QString json = roadConversation(platform, "101").value("jsontextdata").toString();
    QVERIFY2(json.contains(QStringLiteral("Hallo")), qPrintable(json));
    QVERIFY2(json.contains(QStringLiteral("Preis ") + QChar(0xFFFD)) && json.contains(QStringLiteral(" ok?")), qPrintable(json));
    QCOMPARE(told(), 1);

    road.minutesAgo = 2;
    m_worker->runRound(m_db.get());
    QVERIFY(roadConversation(platform, "101").value("jsontextdata").toString().contains(QStringLiteral("Neu")));
    QCOMPARE(told(), 1);
}

void TestConvWorker::adPictureFetchedOncePerRun_data()
{
    roadsData();
}

// The conversations about one ad share its picture: fetched once in a run, not again for each
// new conversation.
void TestConvWorker::adPictureFetchedOncePerRun()
{
    QFETCH(QString, platform);
    Road &road = serveRoad(platform);
    road.keys = QStringList{"101", "102"};
    road.adPicture = true;
    const QByteArray jpeg = jpegWithOrientation(80, 60, 0);
    road.picture = [jpeg](const QString &) { return StandInReply::text(jpeg); };
    m_worker->runRound(m_db.get());
    QCOMPARE(m_server->requestsTo(adPicturePath(platform)).size(), 1);
    const QString thumb = roadConversation(platform, "101").value("adimage").toString();
    QVERIFY2(thumb.startsWith(QStringLiteral("thumb_")), qPrintable(thumb));
    QCOMPARE(roadConversation(platform, "102").value("adimage").toString(), thumb);

    road.keys << QStringLiteral("103");
    road.minutesAgo = 3;
    m_worker->runRound(m_db.get());
    QCOMPARE(roadConversation(platform, "103").value("adimage").toString(), thumb);
    QCOMPARE(m_server->requestsTo(adPicturePath(platform)).size(), 1);
}

void TestConvWorker::failedPictureFetchedAgain_data()
{
    roadsData();
}

// A picture whose download failed is no refusal: a later round fetches it again, for an
// attachment also when its conversation did not change, and once it is stored no round asks
// for it again. (Shpock: the ad picture of the item's next conversation.)
void TestConvWorker::failedPictureFetchedAgain()
{
    QFETCH(QString, platform);
    const bool shpock = platform == PlatformId::shpock();
    QString path;
    Road &road = servePictureRoad(platform, &path);
    const QByteArray jpeg = jpegWithOrientation(40, 30, 0);
    const auto up = std::make_shared<QAtomicInt>(0);
    road.picture = [jpeg, up](const QString &) {
        return up->loadAcquire() ? StandInReply::text(jpeg) : StandInReply::text("", 503);
    };
    m_worker->runRound(m_db.get());
    QCOMPARE(m_server->requestsTo(path).size(), 1);
    QVERIFY(!roadConversation(platform, "101").isEmpty());

    up->storeRelease(1);
    if (shpock) {
        road.keys << QStringLiteral("102");
        road.minutesAgo = 3;
    }
    m_worker->runRound(m_db.get());
    QCOMPARE(m_server->requestsTo(path).size(), 2);
    if (shpock)
        QVERIFY(roadConversation(platform, "102").value("adimage").toString().startsWith(QStringLiteral("thumb_")));
    else
        QVERIFY(pictureStored(jpeg));
    if (platform == PlatformId::quoka())
        QVERIFY(roadConversation(platform, "101").value("jsontextdata").toString().contains(QStringLiteral("att1.jpg")));

    m_worker->runRound(m_db.get());
    QCOMPARE(m_server->requestsTo(path).size(), 2);
}

void TestConvWorker::refusedPictureNeitherFetchedNorToldAgain_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("kind"); // "page", "large" (over the download limit) or "svgz"
    for (const QString &platform : {PlatformId::ebayKleinanzeigen(), PlatformId::willhaben(), PlatformId::marktDe(),
                                    PlatformId::quoka(), PlatformId::shpock()}) {
        QTest::newRow(qPrintable(platform + ": no picture")) << platform << "page";
        QTest::newRow(qPrintable(platform + ": over the limit")) << platform << "large";
        QTest::newRow(qPrintable(platform + ": SVGZ bomb")) << platform << "svgz";
    }
}

// A refused picture is told once and not fetched again in the program's run: not for the next
// message of its conversation, nor (Shpock) for the next conversation about its item.
void TestConvWorker::refusedPictureNeitherFetchedNorToldAgain()
{
    QFETCH(QString, platform);
    QFETCH(QString, kind);
    const bool shpock = platform == PlatformId::shpock();
    QString path;
    Road &road = servePictureRoad(platform, &path);
    road.messages = [&road](const QString &) {
        return road.minutesAgo < 5 ? QStringList{QStringLiteral("Foto"), QStringLiteral("Neu")} : QStringList{"Foto"};
    };
    // An error page, a JPEG's first bytes before 21 MiB of nothing, or an SVG inflating to 1.5 GB.
    const QByteArray body = kind == QLatin1String("page") ? QByteArray("<html><body>Nicht gefunden</body></html>")
        : kind == QLatin1String("large")                  ? QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(21 * 1024 * 1024, 'x')
                                                          : CraftedPictures::svgzBomb(1500LL * 1000 * 1000);
    road.picture = [body](const QString &) { return StandInReply::text(body); };
    const auto told = [this] {
        return m_db->selectCount(QStringLiteral("SELECT id FROM itemshistory WHERE infotype='warning' AND title='Nachrichten'")).value();
    };
    m_worker->runRound(m_db.get());
    QCOMPARE(m_server->requestsTo(path).size(), 1);
    QCOMPARE(told(), 1);
    QVERIFY(!pictureStored(body));

    road.minutesAgo = 3;
    if (shpock)
        road.keys << QStringLiteral("102");
    m_worker->runRound(m_db.get());
    const Row row = roadConversation(platform, shpock ? "102" : "101");
    QVERIFY2(shpock ? !row.isEmpty() : row.value("jsontextdata").toString().contains(QStringLiteral("Neu")),
             qPrintable(row.value("jsontextdata").toString()));
    QCOMPARE(m_server->requestsTo(path).size(), 1);
    QCOMPARE(told(), 1);
}

void TestConvWorker::signedAttachmentsSettledOnce_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("addressPath"); // where the address of an attachment is asked for
    QTest::newRow("willhaben") << PlatformId::willhaben() << "/wh/webapi/mcp/api/hal/u-1/attachments/access/url";
    QTest::newRow("Quoka") << PlatformId::quoka() << "/q/InboxGetAttachmentUrl";
}

// Attachments whose addresses are signed anew at every ask, one kept and one refused: when a
// new message changes the conversation, neither address is asked for again, no picture is
// fetched or stored again, the refusal is not told again and the thread names the same file.
void TestConvWorker::signedAttachmentsSettledOnce()
{
    QFETCH(QString, platform);
    QFETCH(QString, addressPath);
    Road &road = serveRoad(platform);
    road.keys = QStringList{"101"};
    road.attachments = QStringList{"kept.jpg", "page.jpg"};
    road.signedAddresses = true;
    road.messages = [&road](const QString &) {
        return road.minutesAgo < 5 ? QStringList{QStringLiteral("Fotos"), QStringLiteral("Neu")} : QStringList{"Fotos"};
    };
    const QByteArray jpeg = jpegWithOrientation(40, 30, 0);
    road.picture = [jpeg](const QString &name) {
        return StandInReply::text(name == QLatin1String("kept.jpg") ? jpeg : QByteArray("<html>Anmelden</html>"));
    };
    const auto told = [this] {
        return m_db->selectCount(QStringLiteral("SELECT id FROM itemshistory WHERE infotype='warning' AND title='Nachrichten'")).value();
    };
    const auto fetches = [this] {
        int count = 0;
        for (const RecordedRequest &request : m_server->requests())
            count += request.path.startsWith(QLatin1String("/att/"));
        return count;
    };
    const QDir folder(m_db->getCurrentMessageImageDir());

    m_worker->runRound(m_db.get());
    QCOMPARE(m_server->requestsTo(addressPath).size(), 2);
    QCOMPARE(fetches(), 2);
    QCOMPARE(told(), 1);
    const QStringList files = folder.entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    if (platform == PlatformId::willhaben())
        QCOMPARE(files.first(), Statics::HashString("att/kept.jpg"));
    QVERIFY(roadConversation(platform, "101").value("jsontextdata").toString().contains(files.first()));

    road.minutesAgo = 3;
    m_worker->runRound(m_db.get());
    const QString json = roadConversation(platform, "101").value("jsontextdata").toString();
    QVERIFY2(json.contains(QStringLiteral("Neu")), qPrintable(json));
    QVERIFY2(json.contains(files.first()), qPrintable(json));
    QCOMPARE(m_server->requestsTo(addressPath).size(), 2);
    QCOMPARE(fetches(), 2);
    QCOMPARE(told(), 1);
    QCOMPARE(folder.entryList(QDir::Files), files);
}

void TestConvWorker::lostAutoAnswerIsNotSentAgain_data()
{
    roadsData();
}

// The connection closes after the automatic answer of a new conversation arrived: it went out
// once, the seller is told once (and on the conversation) that it may have arrived, and a later
// round, the conversation changed, sends it not again.
void TestConvWorker::lostAutoAnswerIsNotSentAgain()
{
    QFETCH(QString, platform);
    const auto answers = [this] {
        int sent = 0;
        for (const RecordedRequest &request : m_server->requests()) {
            const QString &path = request.path;
            sent += path == QLatin1String("/relay/respond.php") || path == kMarktDeBase + "submitMailboxMessage"
                || path == QLatin1String("/q/InboxReplyConversation") || request.body.contains("ANSWER")
                || (request.method == "POST" && path.endsWith(QLatin1String("/101/messages")));
        }
        return sent;
    };
    const auto told = [this] {
        return m_db->selectCount(QStringLiteral("SELECT id FROM itemshistory WHERE infotype='xfail' AND "
                                                "textinfo LIKE '%automatische Antwort%nicht bestätigt%'")).value();
    };
    Row stored;
    if (platform == PlatformId::shpock()) {
        const int account = addAccount(platform, {{"tokenexp", "own-1"}, {"autoresponder", "Danke"}});
        const qint64 asked = testNow().toSecsSinceEpoch() - 600;
        QJsonArray questions{shpockQuestion(QString::number(asked) + "_q1", "Noch da?", "p1", "Paul")};
        serveShpockItem(shpockOwnItem(questions), testNow().toMSecsSinceEpoch(), StandInReply::dropped());
        m_worker->RefreshShpockStream(m_db.get());
        questions.append(shpockQuestion(QString::number(asked + 60) + "_q2", "Hallo?", "p1", "Paul"));
        serveShpockItem(shpockOwnItem(questions), testNow().toMSecsSinceEpoch() + 1000, StandInReply::dropped());
        m_worker->RefreshShpockStream(m_db.get());
        stored = conversation("cidlong", "comment_" + Statics::HashString("p1it1" + QString::number(account)));
        QVERIFY2(stored.value("textshort").toString() == QLatin1String("Hallo?"), "the later question is read");
    } else {
        Road &road = serveRoad(platform);
        road.keys = QStringList{"101"};
        QVERIFY(m_db->executeSQL(QStringLiteral("UPDATE accounts SET autoresponder='Danke' WHERE id=?"), {road.account}));
        m_server->on("*", "/relay/respond.php", StandInReply::dropped());
        m_server->on("*", kMarktDeBase + "submitMailboxMessage", StandInReply::dropped());
        m_server->on("*", "/q/InboxReplyConversation", StandInReply::dropped());
        m_server->on("POST", "/wh/webapi/mcp/api/hal/u-1/conversations/101/messages", StandInReply::dropped());
        m_worker->runRound(m_db.get());
        road.minutesAgo = 2;
        road.messages = [](const QString &) { return QStringList{QStringLiteral("Noch da?"), QStringLiteral("Hallo?")}; };
        m_worker->runRound(m_db.get());
        stored = roadConversation(platform, "101");
        QVERIFY2(stored.value("jsontextdata").toString().contains(QStringLiteral("Hallo?")), "the later message is read");
    }
    QCOMPARE(answers(), 1);
    QCOMPARE(told(), 1);
    QVERIFY2(stored.value("lasterror").toString().startsWith(QStringLiteral("Die automatische Antwort zu „")),
             qPrintable(stored.value("lasterror").toString()));
}

QTEST_GUILESS_MAIN(TestConvWorker)
#include "testconvworker.moc"
