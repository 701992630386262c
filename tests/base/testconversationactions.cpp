// The work of the conversation actions on conversation ids: the marketplace calls
// against the stand-in, the rows, counters and notices they leave, and the one
// unit of work that lets a failed write change nothing.
#include "clienttestkit.h"
#include "standinserver.h"
#include "storagetesthelpers.h"
#include "templatedatabase.h"
#include "testdatadir.h"
#include "unreadabletable.h"
#include "support/mysqltestenv.h"

#include "common/statics.h"
#include "conversations/conversationactions.h"
#include "storage/dbfunc.h"

#include <QCryptographicHash>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

using Row = QMap<QString, QVariant>;

// Accounts of the fixture, by marketplace.
enum Account { Ek = 1, MarktDe = 2, Kalaydo = 3, Quoka = 4, Willhaben = 5, Shpock = 6, Gone = 99 };

QString md5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString counterText(const QMap<int, int> &counters)
{
    QStringList parts;
    for (auto it = counters.cbegin(); it != counters.cend(); ++it)
        if (it.value() != 0)
            parts << QStringLiteral("%1:%2").arg(it.key()).arg(it.value());
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TestConversationActions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void archiveCallsEachMarketplaceOnce();
    void counters_data();
    void counters();
    void failedWriteChangesNothing();
    void unreadableReadChangesNothing_data();
    void unreadableReadChangesNothing();
    void deletionLeavesTrashRecords();
    void deletionNoticesOtherWorkstations();
    void blocking_data();
    void blocking();
    void markersNotesAndTexts();
    void rating_data();
    void rating();
    void adAddresses_data();
    void adAddresses();

private:
    void openDatabase();
    void addAccounts();
    int addConversation(int account, const Row &extra = {});
    ConversationRef ref(int id, const QString &date = QString());
    QStringList calls() const;

    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<TemplateDatabase> m_template;
    std::unique_ptr<StandInServer> m_server;
    std::unique_ptr<Dbfunc> m_db;
    QString m_timeBase;
};

void TestConversationActions::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
}

void TestConversationActions::init()
{
    static int round = 0;
    m_dir = std::make_unique<TestDataDir>();
    QVERIFY(m_template->copyIntoDataFolder());
    m_server = std::make_unique<StandInServer>();
    QCoreApplication::instance()->setProperty("avapiurl", m_server->url(QStringLiteral("/relay")));
    QCoreApplication::instance()->setProperty("marktdeapiurl", m_server->url(QStringLiteral("/m")));
    QCoreApplication::instance()->setProperty("kalaydoapiurl", m_server->url(QStringLiteral("/k")));
    QCoreApplication::instance()->setProperty("quokaapiurl", m_server->url(QStringLiteral("/q")));
    QCoreApplication::instance()->setProperty("willhabenurl", m_server->url(QStringLiteral("/wh")));
    QCoreApplication::instance()->setProperty("willhabenmessagingurl", m_server->url(QStringLiteral("/msg")));
    m_timeBase = QStringLiteral("/maker%1").arg(++round);
    QCoreApplication::instance()->setProperty("timeserviceurl", m_server->url(m_timeBase));
    QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    settings.setValue(QStringLiteral("marktde/partnerSecret"), QStringLiteral("MarktSecret45"));
    settings.setValue(QStringLiteral("kalaydo/clientSecret"), QStringLiteral("KalaydoSecret39"));
    settings.setValue(QStringLiteral("quoka/apiUserId"), QStringLiteral("app-1"));
    // Every marketplace agrees unless the conversation's key says "refuse".
    const QString timePath = m_timeBase + QStringLiteral("/adverdo_v2/v2_gettime.php");
    m_server->setFallback([timePath](const RecordedRequest &request) {
        if (request.path == timePath)
            return StandInReply::text("1700000000");
        if (request.path == QLatin1String("/wh/webapi/iad/user/me"))
            return StandInReply::json(R"({"uuid":"uuid-7"})");
        const bool refuse = request.query.toString().contains(QLatin1String("refuse"))
            || request.body.contains("refuse") || request.path.contains(QLatin1String("refuse"));
        if (request.path.startsWith(QLatin1String("/relay/")))
            return StandInReply::text(refuse ? "Nicht erlaubt" : "OK");
        if (request.path.startsWith(QLatin1String("/m/")) || request.path.startsWith(QLatin1String("/k/")))
            return StandInReply::json(refuse ? R"({"fault":{"systemMessage":"Abgelehnt"}})" : R"({"result":{}})");
        if (request.path.startsWith(QLatin1String("/q/")))
            return StandInReply::json(refuse ? R"({"ServiceResult":{"ServiceInfo":{"ResultState":"ERROR","ResultMessage":"Nein"}}})"
                                             : R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK"}}})");
        return StandInReply::json(refuse ? "{}" : R"({"ok":true})", refuse ? 409 : 200);
    });
}

void TestConversationActions::cleanup()
{
    m_db.reset();
    m_server.reset();
    resetStorageState();
    m_dir.reset();
}

void TestConversationActions::openDatabase()
{
    m_db = std::make_unique<Dbfunc>(QString());
    addAccounts();
}

void TestConversationActions::addAccounts()
{
    const QList<QPair<int, QString>> accounts{{Ek, "eBay Kleinanzeigen"}, {MarktDe, "markt.de"}, {Kalaydo, "kalaydo"},
                                              {Quoka, "Quoka"},           {Willhaben, "willhaben.at"}, {Shpock, "shpock"}};
    for (const auto &account : accounts)
        QVERIFY(m_db->insertSqlClean({{"id", account.first},
                                      {"platform", account.second},
                                      {"accountname", account.second},
                                      {"username", "erna@example.de"},
                                      {"password", ClientTestKit::scrambled(QStringLiteral("geheim"))},
                                      {"extradata", ""},
                                      {"token", ""},
                                      {"active", 1}},
                                     QStringLiteral("accounts"))
                > 0);
}

int TestConversationActions::addConversation(int account, const Row &extra)
{
    Row row{{"account", account}, {"jsontextdata", "{}"}, {"adtitle", "Sofa"}, {"buyername", "Bea"},
            {"sellername", "Erna"}, {"role", "seller"}, {"useridbuyer", "b1"}, {"useridseller", "s1"},
            {"platform", "eBay Kleinanzeigen"}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        row.insert(it.key(), it.value());
    const int id = m_db->insertSqlClean(row, QStringLiteral("conversationsx"));
    [&] { QVERIFY2(id > 0, qPrintable(m_db->lastError)); }();
    return id;
}

ConversationRef TestConversationActions::ref(int id, const QString &date)
{
    ConversationRef ref = ConversationActions(m_db.get()).refFor(QString::number(id)).value();
    [&] { QCOMPARE(ref.id, QString::number(id)); }();
    ref.dateText = date;
    return ref;
}

// The marketplace requests, without the time service and the sign-in pages.
QStringList TestConversationActions::calls() const
{
    QStringList seen;
    for (const RecordedRequest &request : m_server->requests()) {
        if (request.path.startsWith(m_timeBase) || request.path.startsWith(QLatin1String("/wh/")))
            continue;
        QString call = QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path;
        if (request.path.endsWith(QLatin1String("executeMailboxThreadAction"))) {
            for (const auto &field : ClientTestKit::decodeForm(request.body))
                if (field.first == QLatin1String("threadId") || field.first == QLatin1String("action"))
                    call += QLatin1Char(' ') + field.second;
        } else if (!request.query.isEmpty()) {
            const QUrlQuery &query = request.query;
            call += QLatin1Char(' ')
                + (query.hasQueryItem(QStringLiteral("id")) ? query.queryItemValue(QStringLiteral("id"))
                                                             : query.queryItemValue(QStringLiteral("conversationid[]")));
        }
        seen << call;
    }
    return seen;
}

void TestConversationActions::archiveCallsEachMarketplaceOnce()
{
    openDatabase();
    const QList<int> ids{addConversation(Ek, {{"cid", "c1"}}),
                         addConversation(Ek, {{"cid", "c-refuse"}, {"buyername", "Udo"}, {"adtitle", "Tisch"}}),
                         addConversation(MarktDe, {{"cid", "m1"}}),
                         addConversation(Kalaydo, {{"cid", "k1"}}),
                         addConversation(Quoka, {{"cid", "q-short"}, {"cidlong", "q-long"}}),
                         addConversation(Willhaben, {{"cid", "w-short"}, {"cidlong", "w-long"}}),
                         addConversation(Shpock, {{"cid", "s1"}}),
                         addConversation(Gone, {{"cid", "g1"}})};
    QList<ConversationRef> refs;
    QStringList idTexts;
    for (int id : ids) {
        refs << ref(id);
        idTexts << QString::number(id);
    }

    const ConversationOutcome archived = ConversationActions(m_db.get()).archive(refs, false);
    QVERIFY(archived.stored);
    QCOMPARE(archived.finished, idTexts);
    QCOMPARE(calls(), QStringList({"GET /relay/conversation_delete.php c1", "GET /relay/conversation_delete.php c-refuse",
                                   "POST /m/webservice/rest/v3/json/executeMailboxThreadAction m1 TRASH",
                                   "POST /k/webservice/rest/v3/json/executeMailboxThreadAction k1 TRASH",
                                   "GET /q/InboxDeleteConversation q-long",
                                   "DELETE /msg/messaging-proxy/v1//api/hal/uuid-7/conversations/w-long"}));
    // The refusal is told, the conversation archived all the same.
    QCOMPARE(archived.refused.size(), 1);
    QCOMPARE(archived.refused.first().first, QStringLiteral("Udo (Tisch)"));
    QCOMPARE(archived.refused.first().second, QStringLiteral("Nicht erlaubt"));
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM conversationsx WHERE archiv=1")).value(), ids.size());

    m_server->clearRequests();
    const ConversationOutcome restored = ConversationActions(m_db.get()).archive(refs, true);
    QCOMPARE(restored.finished, idTexts);
    QCOMPARE(calls(), QStringList());
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM conversationsx WHERE archiv=0")).value(), ids.size());
}

// Counters count unread, not archived conversations of existing accounts; the
// messages root is stored as 0 and counted as -4.
void TestConversationActions::counters_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("folder");
    QTest::addColumn<int>("unread");
    QTest::addColumn<int>("account");
    QTest::addColumn<QString>("expected");

    QTest::newRow("archive unread inbox") << "archive" << 0 << 1 << int(Shpock) << "-4:-1";
    QTest::newRow("archive unread -4") << "archive" << -4 << 1 << int(Shpock) << "-4:-1";
    QTest::newRow("archive unread spam") << "archive" << -50 << 1 << int(Shpock) << "-50:-1";
    QTest::newRow("archive unread user folder") << "archive" << 7 << 1 << int(Shpock) << "7:-1";
    QTest::newRow("archive read") << "archive" << -50 << 0 << int(Shpock) << "";
    QTest::newRow("archive of a removed account") << "archive" << 0 << 1 << int(Gone) << "";
    QTest::newRow("restore unread spam") << "restore" << -50 << 1 << int(Shpock) << "-50:1";
    QTest::newRow("restore unread user folder") << "restore" << 7 << 1 << int(Shpock) << "7:1";
    QTest::newRow("delete unread inbox") << "delete" << 0 << 1 << int(Shpock) << "-4:-1";
    QTest::newRow("delete read") << "delete" << 7 << 0 << int(Shpock) << "";
    QTest::newRow("delete archived") << "delete archived" << 7 << 1 << int(Shpock) << "";
    QTest::newRow("block unread inbox") << "block" << 0 << 1 << int(Shpock) << "-50:1 -4:-1";
    QTest::newRow("block unread user folder") << "block" << 7 << 1 << int(Shpock) << "-50:1 7:-1";
    QTest::newRow("block read") << "block" << 7 << 0 << int(Shpock) << "";
    QTest::newRow("block unread spam") << "block" << -50 << 1 << int(Shpock) << "";
}

void TestConversationActions::counters()
{
    QFETCH(QString, action);
    QFETCH(int, folder);
    QFETCH(int, unread);
    QFETCH(int, account);
    QFETCH(QString, expected);
    openDatabase();
    const int id = addConversation(account, {{"folder", folder}, {"unread", unread}, {"platform", "shpock"},
                                             {"archiv", action == QLatin1String("restore") ? 1 : 0}});
    ConversationActions actions(m_db.get());
    ConversationOutcome outcome;
    if (action == QLatin1String("archive") || action == QLatin1String("restore"))
        outcome = actions.archive({ref(id)}, action == QLatin1String("restore"));
    else if (action.startsWith(QLatin1String("delete")))
        outcome = actions.deletePermanently({ref(id)}, action.endsWith(QLatin1String("archived")));
    else
        outcome = actions.block({ref(id)}, false, {});
    QCOMPARE(outcome.finished, QStringList{QString::number(id)});
    QCOMPARE(counterText(outcome.counters), expected);
}

void TestConversationActions::failedWriteChangesNothing()
{
    openDatabase();
    const int first = addConversation(Shpock, {{"unread", 1}});
    const int second = addConversation(Shpock, {{"unread", 1}});
    const int third = addConversation(Shpock, {{"unread", 1}});
    QVERIFY(m_db->executeSQL(QStringLiteral("CREATE TRIGGER refuse_third BEFORE UPDATE ON conversationsx WHEN NEW.id=%1 "
                                            "BEGIN SELECT RAISE(ABORT, 'gesperrt'); END")
                                 .arg(third)));
    ConversationActions actions(m_db.get());
    const ConversationOutcome outcome = actions.archive({ref(first), ref(second), ref(third)}, false);
    QVERIFY(!outcome.stored);
    QVERIFY(outcome.storeError.contains(QLatin1String("gesperrt")));
    QVERIFY(outcome.finished.isEmpty());
    QVERIFY(outcome.counters.isEmpty());
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM conversationsx WHERE archiv=1")).value(), 0);
    QVERIFY(!actions.setMarker({QString::number(first), QString::number(third)}, 3));
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM conversationsx WHERE marker=3")).value(), 0);
}

void TestConversationActions::unreadableReadChangesNothing_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("table");
    // Read as gone, the account's marketplace would keep the conversation archived here.
    QTest::newRow("archive, the account") << "archive" << "accounts";
    QTest::newRow("archive, the conversation") << "archive" << "conversationsx";
    QTest::newRow("delete, the account") << "delete" << "accounts";
    QTest::newRow("delete, the conversation") << "delete" << "conversationsx";
    QTest::newRow("block, the conversation") << "block" << "conversationsx";
    QTest::newRow("block, the account") << "block" << "accounts";
}

// What the action acts on can't be read: no marketplace is called, nothing is changed, and the
// outcome says why.
void TestConversationActions::unreadableReadChangesNothing()
{
    QFETCH(QString, action);
    QFETCH(QString, table);
    openDatabase();
    const int id = addConversation(Ek, {{"cid", "c1"}, {"unread", 1}});
    const ConversationRef row = ref(id);
    ConversationActions actions(m_db.get());
    ConversationOutcome outcome;
    {
        UnreadableTable unreadable(m_db->database(), table);
        if (action == QLatin1String("archive"))
            outcome = actions.archive({row}, false);
        else if (action == QLatin1String("delete"))
            outcome = actions.deletePermanently({row}, false);
        else
            outcome = actions.block({row}, false, {});
    }
    QVERIFY(!outcome.stored);
    QVERIFY(!outcome.storeError.isEmpty());
    QVERIFY(outcome.finished.isEmpty());
    QVERIFY(outcome.counters.isEmpty());
    QCOMPARE(calls(), QStringList());
    const DbRows rows = m_db->select(QStringLiteral("SELECT archiv, folder FROM conversationsx WHERE id=?"), {id}).value();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value("archiv").toInt(), 0);
    QCOMPARE(rows.first().value("folder").toInt(), 0);
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM blacklist_conversation")).value(), 0);
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM message_trash")).value(), 0);
}

void TestConversationActions::deletionLeavesTrashRecords()
{
    openDatabase();
    const int ek = addConversation(Ek, {{"cid", "abc"}});
    const int quoka = addConversation(Quoka, {{"cid", "short"}, {"cidlong", "q-long"}});
    const int shpock = addConversation(Shpock, {{"cid", "s1"}});
    const int orphan = addConversation(Gone, {{"cid", "g1"}});
    QVERIFY(m_db->executeSQL(QStringLiteral("INSERT INTO conversationsx_notes (parentid, note) VALUES (?, 'bleibt')"), {ek}));

    const ConversationOutcome outcome = ConversationActions(m_db.get()).deletePermanently(
        {ref(ek, "12.03.24"), ref(quoka, "11:05"), ref(shpock, "01.02.24"), ref(orphan, "03.03.24")}, false);
    QVERIFY(outcome.stored);
    QCOMPARE(outcome.finished.size(), 4);
    QCOMPARE(calls(), QStringList({"GET /relay/conversation_delete.php abc", "GET /q/InboxDeleteConversation q-long"}));
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM conversationsx")).value(), 0);
    QStringList trash;
    for (const DbRow &row : m_db->select(QStringLiteral("SELECT messageid FROM message_trash ORDER BY id")).value())
        trash << row.value(QStringLiteral("messageid")).toString();
    // The removed account's conversation leaves no record; Shpock's key is its date alone.
    QCOMPARE(trash, QStringList({md5("abc12.03.24"), md5("q-long11:05"), md5("01.02.24")}));
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM conversationsx_notes")).value(), 1);

    // Archived conversations were deleted on their marketplace already.
    m_server->clearRequests();
    const int archived = addConversation(Ek, {{"cid", "old"}, {"archiv", 1}});
    QVERIFY(ConversationActions(m_db.get()).deletePermanently({ref(archived, "x")}, true).stored);
    QCOMPARE(calls(), QStringList());
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM message_trash")).value(), 4);
}

void TestConversationActions::deletionNoticesOtherWorkstations()
{
    const MySqlTestEnv env = MySqlTestEnv::fromEnvironment();
    MYSQL_REQUIRE_OR_SKIP(env);
    const QString name = env.createScratchDatabase(QStringLiteral("adv_conv_actions"));
    QVERIFY(!name.isEmpty());
    // Where a database object without a data path looks for it.
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/');
    writeMysqlSetup(dataDir, env.host, env.port, env.user, env.password, name, true);
    openDatabase();
    QVERIFY(m_db->isMysql);
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY(m_db->executeSQL(QStringLiteral("INSERT INTO clients (pcname, lastupdate) VALUES ('zweiter', ?), "
                                            "('dritter', ?), ('alter', '2001-01-01 00:00:00'), (?, ?)"),
                             {now, now, Statics::GetComputerNameFromPC(), now}));
    const int id = addConversation(Shpock, {{"cid", "s1"}});
    QVERIFY(ConversationActions(m_db.get()).deletePermanently({ref(id, "01.02.24")}, false).stored);
    const QString notice = QStringLiteral("convremove:%1:0").arg(id);
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM clients_info WHERE action=? AND pcname IN "
                                              "('zweiter', 'dritter')"),
                               {notice}).value(),
             2);
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM clients_info")).value(), 2);
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM message_trash")).value(), 1);
}

void TestConversationActions::blocking_data()
{
    QTest::addColumn<int>("account");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("cid");
    QTest::addColumn<bool>("report");
    QTest::addColumn<bool>("anyway");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("listed"); // user id|name|platform, empty when not blocked

    QTest::newRow("seller blocks the buyer and reports")
        << int(Ek) << "eBay Kleinanzeigen" << "Seller" << "c1" << true << false
        << "POST /relay/conversation_block.php id=c1&spam=1" << "" << "b1|Bea|eBay Kleinanzeigen";
    QTest::newRow("buyer blocks the seller") << int(Ek) << "eBay Kleinanzeigen" << "buyer" << "c1" << false << false
                                             << "POST /relay/conversation_block.php id=c1" << ""
                                             << "s1|Erna|eBay Kleinanzeigen";
    QTest::newRow("refused, blocked here all the same")
        << int(Ek) << "eBay Kleinanzeigen" << "seller" << "c-refuse" << false << true
        << "POST /relay/conversation_block.php id=c-refuse" << "Nicht erlaubt" << "b1|Bea|eBay Kleinanzeigen";
    QTest::newRow("refused and kept") << int(Ek) << "eBay Kleinanzeigen" << "seller" << "c-refuse" << false << false
                                      << "POST /relay/conversation_block.php id=c-refuse" << "Nicht erlaubt" << "";
    QTest::newRow("markt.de") << int(MarktDe) << "markt.de" << "seller" << "m1" << true << false
                              << "POST /m/webservice/rest/v3/json/executeMailboxThreadAction m1 BLOCK" << ""
                              << "b1|Bea|markt.de";
    QTest::newRow("Quoka by its long key") << int(Quoka) << "Quoka" << "seller" << "q1" << false << false << ""
                                           << "" << "q-long|Bea|Quoka";
    QTest::newRow("willhaben without a call") << int(Willhaben) << "willhaben.at" << "buyer" << "w1" << false << false
                                              << "" << "" << "s1|Erna|willhaben.at";
    QTest::newRow("removed account") << int(Gone) << "shpock" << "seller" << "s1" << false << false << "" << ""
                                     << "b1|Bea|shpock";
}

void TestConversationActions::blocking()
{
    QFETCH(int, account);
    QFETCH(QString, platform);
    QFETCH(QString, role);
    QFETCH(QString, cid);
    QFETCH(bool, report);
    QFETCH(bool, anyway);
    QFETCH(QString, call);
    QFETCH(QString, question);
    QFETCH(QString, listed);
    openDatabase();
    const int id = addConversation(account, {{"cid", cid}, {"cidlong", "q-long"}, {"role", role}, {"platform", platform}});
    QStringList asked;
    const ConversationOutcome outcome =
        ConversationActions(m_db.get()).block({ref(id)}, report, [&asked, anyway](const QString &error) {
            asked << error;
            return anyway;
        });
    QVERIFY(outcome.stored);
    QStringList seen;
    for (const RecordedRequest &request : m_server->requests())
        if (!request.path.startsWith(m_timeBase))
            seen << QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path
                    + (request.path.startsWith(QLatin1String("/relay/")) ? QLatin1Char(' ') + QString::fromUtf8(request.body)
                                                                          : QString());
    if (call.contains(QLatin1String("executeMailboxThreadAction")))
        seen = calls();
    QCOMPARE(seen, call.isEmpty() ? QStringList() : QStringList{call});
    QCOMPARE(asked, question.isEmpty() ? QStringList() : QStringList{question});
    const DbRows blocked = m_db->select(QStringLiteral("SELECT * FROM blacklist_conversation")).value();
    const QString folder = m_db->selectOne(QStringLiteral("SELECT folder FROM conversationsx WHERE id=?"), {id}).value();
    if (listed.isEmpty()) {
        QVERIFY(blocked.isEmpty());
        QCOMPARE(folder, QStringLiteral("0"));
        QVERIFY(outcome.finished.isEmpty());
        return;
    }
    QCOMPARE(blocked.size(), 1);
    const DbRow &row = blocked.first();
    QCOMPARE(QStringList({row.value("blacklist_userid").toString(), row.value("blacklist_username").toString(),
                          row.value("blacklist_platform").toString()})
                 .join(QLatin1Char('|')),
             listed);
    QCOMPARE(folder, QStringLiteral("-50"));
    QCOMPARE(outcome.finished, QStringList{QString::number(id)});

    // Blocking the same partner again moves the conversation but lists no one twice.
    const int again = addConversation(account, {{"cid", cid}, {"cidlong", "q-long"}, {"role", role}, {"platform", platform}});
    ConversationActions(m_db.get()).block({ref(again)}, report, [](const QString &) { return true; });
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM blacklist_conversation")).value(), 1);
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT folder FROM conversationsx WHERE id=?"), {again}).value(), QStringLiteral("-50"));
}

void TestConversationActions::markersNotesAndTexts()
{
    openDatabase();
    const QString first = QString::number(addConversation(Shpock));
    const QString second = QString::number(addConversation(Shpock));
    ConversationActions actions(m_db.get());

    QVERIFY(actions.setMarker({first, second}, 107));
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM conversationsx WHERE marker=107")).value(), 2);

    const QList<int> notes = actions.addNote({first, second}, QStringLiteral("Kommt am Freitag"));
    QCOMPARE(notes.size(), 2);
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT parentid FROM conversationsx_notes WHERE id=?"), {notes.at(1)}).value(), second);
    QVERIFY(actions.changeNote(QString::number(notes.first()), QStringLiteral("O'Neill\nkommt")));
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT note FROM conversationsx_notes WHERE id=?"), {notes.first()}).value(),
             QStringLiteral("O'Neill\nkommt"));
    QVERIFY(actions.deleteNote(QString::number(notes.at(1))));
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM conversationsx_notes")).value(), 1);

    const QString longNote = QStringLiteral("Bea's ") + QString(300, QLatin1Char('x'));
    QVERIFY(actions.setFixedNote({first, second}, longNote));
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT fixednote FROM conversationsx WHERE id=?"), {second}).value(),
             longNote.left(255));

    QVERIFY(actions.rereadTexts({second}));
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT receiveddate FROM conversationsx WHERE id=?"), {second}).value(),
             QStringLiteral("2001-01-01 00:00:00"));
}

void TestConversationActions::rating_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<int>("grade");
    QTest::addColumn<int>("account");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("query"); // empty: nothing is sent
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("code");

    QTest::newRow("seller rates the buyer, middling")
        << "Seller" << int(ConversationActions::Grade::Middling) << int(Ek) << "OK"
        << "id=A%26B&other=b1&myuserid=s1&how=0.5" << "" << 200;
    QTest::newRow("buyer rates the seller, excellent")
        << "" << int(ConversationActions::Grade::Excellent) << int(Ek) << "OK" << "id=A%26B&other=s1&myuserid=b1&how=1.0"
        << "" << 200;
    QTest::newRow("refused") << "buyer" << int(ConversationActions::Grade::Bad) << int(Ek) << "schon bewertet"
                             << "id=A%26B&other=s1&myuserid=b1&how=0.0" << "schon bewertet" << 200;
    QTest::newRow("account gone") << "seller" << int(ConversationActions::Grade::Bad) << int(Gone) << "OK" << ""
                                  << "Das Konto dieser Konversation ist nicht mehr vorhanden" << 0;
}

void TestConversationActions::rating()
{
    QFETCH(QString, role);
    QFETCH(int, grade);
    QFETCH(int, account);
    QFETCH(QString, answer);
    QFETCH(QString, query);
    QFETCH(QString, error);
    QFETCH(int, code);
    openDatabase();
    m_server->on("GET", QStringLiteral("/relay/feedback.php"), StandInReply::text(answer.toUtf8()));
    // An ad id with "&" stays one value of the request.
    const int id = addConversation(account, {{"role", role}, {"adid", "A&B"}, {"ratingPossible", 1}});
    const ConversationActions::Rating rating =
        ConversationActions(m_db.get()).rate(QString::number(id), ConversationActions::Grade(grade));
    const QList<RecordedRequest> sent = m_server->requestsTo(QStringLiteral("/relay/feedback.php"));
    QCOMPARE(sent.size(), query.isEmpty() ? 0 : 1);
    if (!query.isEmpty())
        QCOMPARE(sent.first().query.toString(QUrl::FullyEncoded), query);
    QCOMPARE(rating.sent, error.isEmpty());
    QCOMPARE(rating.error, error);
    QCOMPARE(rating.httpCode, error.isEmpty() ? 0 : code);
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT ratingPossible FROM conversationsx WHERE id=?"), {id}).value(),
             error.isEmpty() ? QStringLiteral("0") : QStringLiteral("1"));

    QVERIFY(ConversationActions(m_db.get()).rate(QStringLiteral("999"), ConversationActions::Grade(grade))
                .missingConversation);
}

void TestConversationActions::adAddresses_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("adId");
    QTest::addColumn<QString>("address");

    QTest::newRow("eBay Kleinanzeigen") << "eBay Kleinanzeigen" << "77" << "https://www.kleinanzeigen.de/s-anzeige/x/77";
    QTest::newRow("eBay Kleinanzeigen in lower case") << "ebay kleinanzeigen" << "77" << "";
    QTest::newRow("markt.de") << "Markt.de" << "m9" << "https://www.markt.de/x/x/a/m9/";
    QTest::newRow("kalaydo") << "kalaydo" << "k9" << "https://www.kalaydo.de/kleinanzeigen/x/x/a/k9/";
    QTest::newRow("Quoka") << "Quoka" << "123" << "https://www.quoka.de/a/a/c0a123/seite.html";
    QTest::newRow("Shpock with a capital") << "Shpock" << "s9" << "https://www.shpock.com/i/s9/";
    QTest::newRow("willhaben") << "willhaben.at" << "x|456|7" << "https://www.willhaben.at/iad/object?adId=456";
    QTest::newRow("willhaben without a bar") << "willhaben.at" << "456" << "";
    QTest::newRow("unknown marketplace") << "Locanto.de" << "1" << "";
    QTest::newRow("id with a quote and a path") << "Quoka" << "1\"/../x?y" << "https://www.quoka.de/a/a/c0a1%22%2F..%2Fx%3Fy/seite.html";
}

void TestConversationActions::adAddresses()
{
    QFETCH(QString, platform);
    QFETCH(QString, adId);
    QFETCH(QString, address);
    // The web hosts as shipped, not the stand-in's.
    for (const char *name : {"ebayklweburl", "marktdeweburl", "kalaydourl", "quokaweburl", "shpockweburl", "willhabenurl"})
        QCoreApplication::instance()->setProperty(name, QVariant());
    QCOMPARE(ConversationActions::adAddress(platform, adId), address);
    QCoreApplication::instance()->setProperty("quokaweburl", QStringLiteral("file:///etc"));
    QCOMPARE(ConversationActions::adAddress(QStringLiteral("Quoka"), QStringLiteral("1")), QString());
    QCoreApplication::instance()->setProperty("quokaweburl", QVariant());
}

QTEST_GUILESS_MAIN(TestConversationActions)
#include "testconversationactions.moc"
