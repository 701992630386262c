#include "mysqltestenv.h"
#include "throwawaymariadb.h"
#include "storagetesthelpers.h"
#include "testdatadir.h"
#include "windowbudget.h"

#include "common/statics.h"
#include "storage/accountdatabase.h"
#include "storage/accountitem.h"
#include "storage/clientnotices.h"
#include "storage/cryptkeys.h"
#include "storage/busydatabase.h"
#include "storage/dbfunc.h"
#include "storage/lockwaits.h"
#include "storage/schemadefinition.h"
#include "storage/serverreachability.h"
#include "storage/newsitem.h"
#include "storage/simplecrypt.h"
#include "storage/usernotice.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

// The same storage behaviour on the private MariaDB server of the test run.
class TestStorageMysql : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void freshSchemaAndSecondStart();
    void setupFilePublishesServer();
    void rewritesOnTheServer();
    void triggersOnTheServer();
    void mapWritesInStrictMode();
    void postalCodeCacheKeepsCoordinates_data();
    void postalCodeCacheKeepsCoordinates();
    void accountRoundTrip();
    void passwordStepOnTheServer();
    void newsAndCleanUp();
    void noticesOfAMassChange();
    void reconnectsAfterLostConnection();
    void closeEndsTheSessionsOfLiveObjects();
    void idleConnectionReopensBeforeAStatement_data();
    void idleConnectionReopensBeforeAStatement();
    void tableLockToldAsALockWithinTheBound();
    void unitOfWorkOnALostConnection_data();
    void unitOfWorkOnALostConnection();
    void serverOutageAndBack();

private:
    std::unique_ptr<Dbfunc> openMain(const QString &database, bool syncWorkstation = true);
    std::unique_ptr<TestDataDir> m_dir;
    MySqlTestEnv m_env;
};

void TestStorageMysql::init()
{
    m_env = MySqlTestEnv::fromEnvironment();
    m_dir.reset(new TestDataDir);
    resetStorageState();
}

void TestStorageMysql::cleanup()
{
    resetStorageState();
    m_dir.reset();
}

std::unique_ptr<Dbfunc> TestStorageMysql::openMain(const QString &database, bool syncWorkstation)
{
    writeMysqlSetup(m_dir->dataPath(), m_env.host, m_env.port, m_env.user, m_env.password, database, syncWorkstation);
    return std::unique_ptr<Dbfunc>(new Dbfunc(m_dir->dataPath()));
}

void TestStorageMysql::freshSchemaAndSecondStart()
{
    MYSQL_REQUIRE_OR_SKIP(m_env);
    const QString name = m_env.createScratchDatabase(QStringLiteral("adv_storage_schema"));
    QVERIFY(!name.isEmpty());
    QStringList before;
    {
        LogCapture log;
        auto db = openMain(name);
        QVERIFY2(db->lastError.isEmpty(), qPrintable(db->lastError));
        QVERIFY(db->isMysql);
        QCOMPARE(db->select(QStringLiteral("SHOW TABLES")).value().size(), 34);
        QStringList triggers;
        for (const DbRow &row : db->select(QStringLiteral("SHOW TRIGGERS")).value())
            triggers.append(row.value(QStringLiteral("Trigger")).toString());
        triggers.sort();
        QCOMPARE(triggers, (QStringList{"ip_items_platforms_afi", "ip_items_platforms_afu", "items_bf_update_3", "items_remove"}));
        QCOMPARE(db->selectCount(QStringLiteral("SELECT DISTINCT INDEX_NAME FROM INFORMATION_SCHEMA.STATISTICS WHERE "
                                                "INDEX_SCHEMA = '%1' AND INDEX_NAME <> 'PRIMARY'").arg(name)).value(),
                 24);
        QCOMPARE(db->getOption(QStringLiteral("DatabaseVersion")).valueOr(QString()), QStringLiteral("26"));
        for (const SchemaDefinition::Table &table : SchemaDefinition::tables()) {
            const QStringList columns = columnsOf(db->database(), table.name);
            QCOMPARE(columns.size(), table.columns.size());
        }
        const QString nullable = QStringLiteral("SELECT IS_NULLABLE FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA='%1' "
                                                "AND TABLE_NAME='%2' AND COLUMN_NAME='%3'");
        QCOMPARE(db->selectOne(nullable.arg(name, QStringLiteral("items"), QStringLiteral("keywords"))).value(), QStringLiteral("YES"));
        QCOMPARE(db->selectOne(nullable.arg(name, QStringLiteral("items"), QStringLiteral("quokacatattr"))).value(), QStringLiteral("YES"));
        QCOMPARE(db->selectOne(nullable.arg(name, QStringLiteral("extapis"), QStringLiteral("extapis_field1"))).value(),
                 QStringLiteral("YES"));
        QCOMPARE(log.countExact(QStringLiteral("Upgrade database to version 16")), 1);
        QCOMPARE(log.countExact(QStringLiteral("Upgrade database to version 26")), 1);
        for (const DbRow &row : db->select(QStringLiteral("SHOW TABLES")).value())
            before.append(db->select(QStringLiteral("SHOW CREATE TABLE ") + row.first().toString()).value().first().value("Create Table").toString());
    }
    resetStorageState();
    LogCapture log;
    auto db = openMain(name);
    QStringList after;
    for (const DbRow &row : db->select(QStringLiteral("SHOW TABLES")).value())
        after.append(db->select(QStringLiteral("SHOW CREATE TABLE ") + row.first().toString()).value().first().value("Create Table").toString());
    QCOMPARE(after, before);
    QCOMPARE(log.count(QStringLiteral("Upgrade database to version")), 0);
}

void TestStorageMysql::setupFilePublishesServer()
{
    MYSQL_REQUIRE_OR_SKIP(m_env);
    const QString name = m_env.createScratchDatabase(QStringLiteral("adv_storage_setup"));
    {
        QSettings setup(m_dir->dataPath() + QStringLiteral("mysql.setup"), QSettings::IniFormat);
        setup.setValue(QStringLiteral("imagepath"), m_dir->path());
    }
    auto db = openMain(name, false);
    QVERIFY(db->lastError.isEmpty());
    QCOMPARE(QCoreApplication::instance()->property("mysqlpassword").toString(), m_env.password);
    QCOMPARE(QCoreApplication::instance()->property("mysqlport").toInt(), m_env.port);
    QCOMPARE(QCoreApplication::instance()->property("mysqlsyncworkstation").toBool(), false);
    QCOMPARE(db->getCurrentAdImageDir(), m_dir->path() + QStringLiteral("/adimages/"));

    Dbfunc worker(true, QStringLiteral("SQLQuery"));
    QVERIFY(worker.isMysql);
    QVERIFY(worker.lastError.isEmpty());
    QCOMPARE(worker.getOption(QStringLiteral("DatabaseVersion")).valueOr(QString()), QStringLiteral("26"));

    // The removal notice goes to the synchronising workstation from a workstation that does not synchronise.
    QVERIFY(worker.mysqlAddRemoveInfo(4, QStringLiteral("x")));
    QCOMPARE(worker.selectCount(QStringLiteral("SELECT newsid FROM clienttoserver")).value(), 1);
    QCOMPARE(worker.selectOne(QStringLiteral("SELECT infotype FROM itemshistory")).value(), QStringLiteral("removeitem"));
}

void TestStorageMysql::rewritesOnTheServer()
{
    MYSQL_REQUIRE_OR_SKIP(m_env);
    const QString name = m_env.createScratchDatabase(QStringLiteral("adv_storage_rewrite"));
    auto db = openMain(name);
    QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO items (id, title, starttime) VALUES (1, 'a', '2021-05-05 10:00:00')")));
    QVERIFY(db->executeSQL(QStringLiteral("UPDATE items SET title='C:\\temp\\x' WHERE id=1")));
    QCOMPARE(db->selectOne(QStringLiteral("SELECT title FROM items WHERE id=1")).value(), QStringLiteral("C:\\temp\\x"));
    // starttime compares with the time, indate with the date only.
    QCOMPARE(db->select(QStringLiteral("SELECT id FROM items WHERE datetime(starttime) > '2021-05-05 09:00:00'")).value().size(), 1);
    QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO itemshistory (indate, itemid) VALUES ('2021-05-05 23:00:00', '1')")));
    QCOMPARE(db->select(QStringLiteral("SELECT id FROM itemshistory WHERE datetime(indate) = '2021-05-05'")).value().size(), 1);
    // A backslash before an escaped quote cannot end the quoted value early.
    const QString hostile = db->escapeString(QStringLiteral("\\' OR 1=1 -- "));
    QCOMPARE(db->select(QStringLiteral("SELECT id FROM items WHERE title='") + hostile + QLatin1Char('\'')).value().size(), 0);
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM items WHERE title='") + hostile + QLatin1Char('\'')).value(), 0);
    QVERIFY(db->setOption(QStringLiteral("path"), QStringLiteral("it's C:\\dir")));
    QCOMPARE(db->getOption(QStringLiteral("path")).valueOr(QString()), QStringLiteral("it's C:\\dir"));
    QVERIFY(db->isBlackListed(QStringLiteral("nobody"), QStringLiteral("x")).value() == false);
    QVERIFY(db->addToBlackList(QStringLiteral("1234"), QStringLiteral("Quoka"), QStringLiteral("B")));
    QVERIFY(db->isBlackListed(QStringLiteral("1234"), QStringLiteral("quoka")).value());
    QVERIFY(!db->isBlackListed(QStringLiteral("12_4"), QStringLiteral("Quoka")).value());
}

void TestStorageMysql::triggersOnTheServer()
{
    MYSQL_REQUIRE_OR_SKIP(m_env);
    const QString name = m_env.createScratchDatabase(QStringLiteral("adv_storage_triggers"));
    auto db = openMain(name);
    QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO items (id, folder, title) VALUES (1, 5, 'Stored')")));
    QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO items (id, folder, parentad, starttime, viewcount) VALUES "
                                          "(2, -9, 1, '2021-03-04 05:06:07', 4), (3, -7, 1, '2021-02-01 08:00:00', 1)")));
    QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO ip_items_platforms (ip_parentid, ip_account, ip_platformtype, "
                                          "ip_active, ip_viewcount) VALUES (2, 4, 'shpock', 1, 10)")));
    QCOMPARE(db->selectOne(QStringLiteral("SELECT do_update FROM items WHERE id=2")).value(), QStringLiteral("1"));
    QVERIFY(db->executeSQL(QStringLiteral("UPDATE items SET title='s' WHERE id=1")));
    QCOMPARE(db->selectOne(QStringLiteral("SELECT hasonline FROM items WHERE id=1")).value(), QStringLiteral("2"));
    QCOMPARE(db->selectOne(QStringLiteral("SELECT hasonlinesince FROM items WHERE id=1")).value(), QStringLiteral("2021-02-01"));
    // On MySQL the totals follow every update, also of a planned ad.
    QVERIFY(db->executeSQL(QStringLiteral("UPDATE items SET folder=-3, viewcount=100 WHERE id=2")));
    QCOMPARE(db->selectOne(QStringLiteral("SELECT totalviewcount FROM items WHERE id=2")).value(), QStringLiteral("110"));
    QVERIFY(db->executeSQL(QStringLiteral("DELETE FROM items WHERE id=2")));
    QCOMPARE(db->selectCount(QStringLiteral("SELECT ip_id FROM ip_items_platforms")).value(), 0);
}

void TestStorageMysql::mapWritesInStrictMode()
{
    MYSQL_REQUIRE_OR_SKIP(m_env);
    const QString name = m_env.createScratchDatabase(QStringLiteral("adv_storage_maps"));
    auto db = openMain(name);
    QMap<QString, QVariant> row;
    row.insert(QStringLiteral("title"), QStringLiteral("Tisch \\ 'x'"));
    row.insert(QStringLiteral("price"), QString());
    row.insert(QStringLiteral("notes"), QVariant());
    row.insert(QStringLiteral("company"), true);
    const int id = db->insertSqlClean(row, QStringLiteral("items"));
    QVERIFY2(id > 0, qPrintable(db->lastError));
    const DbRow stored = db->select(QStringLiteral("SELECT * FROM items WHERE id=%1").arg(id)).value().first();
    QCOMPARE(stored.value("title").toString(), QStringLiteral("Tisch \\ 'x'"));
    QCOMPARE(stored.value("price").toInt(), 0);
    QCOMPARE(stored.value("company").toInt(), 1);
    QVERIFY(!stored.value("notes").isNull());
    QMap<QString, QVariant> change;
    change.insert(QStringLiteral("folder"), QStringLiteral("-9"));
    QVERIFY(db->updateSqlClean(change, QStringLiteral("items"), QStringLiteral("id=%1").arg(id)));
    QCOMPARE(db->selectOne(QStringLiteral("SELECT folder FROM items WHERE id=%1").arg(id)).value(), QStringLiteral("-9"));
    QCOMPARE(db->DuplicateRow(QStringLiteral("items"), QStringLiteral("id"), QString::number(id), QString(), QString()), id + 1);
    // A further row of the same columns reuses the statement: typed as the first, with its own values.
    row.insert(QStringLiteral("title"), QStringLiteral("Stuhl"));
    const int second = db->insertSqlClean(row, QStringLiteral("items"));
    QVERIFY2(second > id + 1, qPrintable(db->lastError));
    QCOMPARE(db->selectOne(QStringLiteral("SELECT CONCAT(title, '/', price) FROM items WHERE id=?"), {second}).value(),
             QStringLiteral("Stuhl/0"));
}

void TestStorageMysql::postalCodeCacheKeepsCoordinates_data()
{
    QTest::addColumn<bool>("earlierTable");
    QTest::newRow("fresh database") << false;
    QTest::newRow("table of an earlier build") << true;
}

void TestStorageMysql::postalCodeCacheKeepsCoordinates()
{
    QFETCH(bool, earlierTable);
    MYSQL_REQUIRE_OR_SKIP(m_env);
    const QString name = m_env.createScratchDatabase(QStringLiteral("adv_storage_zip"));
    QVERIFY(!name.isEmpty());
    if (earlierTable) {
        {
            QVERIFY(m_env.open(QStringLiteral("zip_admin")));
            QSqlQuery q(QSqlDatabase::database(QStringLiteral("zip_admin")));
            QVERIFY2(q.exec(QStringLiteral("CREATE TABLE `%1`.ziplist (zipid integer primary key AUTO_INCREMENT, zipcode "
                                           "integer NOT NULL DEFAULT 0, ziplat integer NOT NULL DEFAULT 0, ziplng integer "
                                           "NOT NULL DEFAULT 0, zipname varchar(200))")
                                .arg(name)),
                     qPrintable(q.lastError().text()));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("zip_admin"));
    }
    auto db = openMain(name);
    // The statement of the editor's and the account dialog's look-ups, with what they bind.
    QVERIFY2(db->executeSQL(QStringLiteral("INSERT INTO ziplist (zipname,zipid,zipcode,ziplat,ziplng) VALUES (?,?,?,?,?)"),
                            {QStringLiteral("Berlin"), 3331LL, QStringLiteral("10115"), QStringLiteral("52.5323"),
                             QStringLiteral("13.3846")}),
             qPrintable(db->lastError));
    const DbRow stored = db->select(QStringLiteral("SELECT zipcode, ziplat, ziplng FROM ziplist WHERE zipid=3331")).value().first();
    QCOMPARE(stored.value("zipcode").toInt(), 10115);
    QCOMPARE(stored.value("ziplat").toDouble(), 52.5323);
    QCOMPARE(stored.value("ziplng").toDouble(), 13.3846);
}

void TestStorageMysql::accountRoundTrip()
{
    MYSQL_REQUIRE_OR_SKIP(m_env);
    const QString name = m_env.createScratchDatabase(QStringLiteral("adv_storage_accounts"));
    auto db = openMain(name);
    AccountDatabase store(QStringLiteral("Test"));
    QVERIFY(store.isMysql);
    AccountItem item = sampleAccount();
    QVERIFY2(store.SaveOrUpdateAccount(&item), qPrintable(store.lastError));
    const std::optional<AccountItem> loaded = store.SelectAccount(QString::number(item.id)).value();
    QVERIFY(loaded);
    compareAccounts(*loaded, item);
    item.active = false;
    QVERIFY(store.SaveOrUpdateAccount(&item));
    QCOMPARE(store.SelectAccounts(QStringLiteral("active=0 AND platform = 'Quoka'")).value().size(), 1);
    QCOMPARE(store.SelectAccounts(QStringLiteral("ORDER BY id ASC")).value().size(), 1);
}

void TestStorageMysql::passwordStepOnTheServer()
{
    MYSQL_REQUIRE_OR_SKIP(m_env);
    const QString name = m_env.createScratchDatabase(QStringLiteral("adv_storage_upgrade"));
    {
        auto db = openMain(name);
        QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO accounts (id, accountname, platform, username, password) VALUES "
                                              "(1, 'a', 'Quoka', 'a@example.org', 'plain''pw'), "
                                              "(2, 'k', 'kalaydo', 'k@example.org', 'x')")));
        QVERIFY(db->setOption(QStringLiteral("DatabaseVersion"), QStringLiteral("23")));
    }
    resetStorageState();
    auto db = openMain(name);
    QCOMPARE(db->getOption(QStringLiteral("DatabaseVersion")).valueOr(QString()), QStringLiteral("26"));
    QCOMPARE(SimpleCrypt(CryptKeys::accountKey()).decryptToString(db->selectOne(QStringLiteral("SELECT password FROM accounts")).value()),
             QStringLiteral("plain'pw"));
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM accounts")).value(), 1);
    QCOMPARE(db->selectOne(QStringLiteral("SELECT currency FROM accounts")).value(), QStringLiteral("p"));
}

void TestStorageMysql::newsAndCleanUp()
{
    MYSQL_REQUIRE_OR_SKIP(m_env);
    const QString name = m_env.createScratchDatabase(QStringLiteral("adv_storage_news"));
    auto db = openMain(name);
    QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO itemshistory (indate, itemid, title, infotype) VALUES "
                                          "('2024-01-01 23:00:00', '1', 'late', 'newad'), ('2024-01-01 08:00:00', '2', 'early', 'newad')")));
    // Ordered by date and time, not by date alone.
    const QList<NewsItem> news = db->selectNews(QStringLiteral("ORDER BY datetime(indate) DESC LIMIT 100")).value();
    QCOMPARE(news.size(), 2);
    QCOMPARE(news.first().title, QStringLiteral("late"));
    QCOMPARE(news.first().indate, QDateTime(QDate(2024, 1, 1), QTime(23, 0)));

    QStringList shown;
    UserNotice::setHandler([&shown](int kind, const QString &text) {
        QCOMPARE(kind, 0);
        shown.append(text);
    });
    db->CleanDb();
    UserNotice::setHandler(UserNotice::Handler());
    QCOMPARE(shown, QStringList{QStringLiteral("Der Vorgang wurde erfolgreich abgeschlossen")});
}

// Every live workstation but this one gets every notice, in order, and a stale one none.
void TestStorageMysql::noticesOfAMassChange()
{
    MYSQL_REQUIRE_OR_SKIP(m_env);
    const QString name = m_env.createScratchDatabase(QStringLiteral("adv_storage_notices"));
    auto db = openMain(name);
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO clients (pcname, lastupdate) VALUES ('zweiter', ?), "
                                          "('dritter', ?), ('alter', '2001-01-01 00:00:00'), (?, ?)"),
                           {now, now, Statics::GetComputerNameFromPC(), now}));
    QStringList actions;
    for (int id = 1; id <= 1203; ++id)
        actions << QStringLiteral("mainmarker:%1:3").arg(id);
    QVERIFY(ClientNotices::add(db.get(), actions));
    for (const char *pc : {"zweiter", "dritter"}) {
        const DbRows rows = db->select(QStringLiteral("SELECT action FROM clients_info WHERE pcname=? ORDER BY id"),
                                       {QLatin1String(pc)}).value();
        QStringList stored;
        for (const DbRow &row : rows)
            stored << row.value(QStringLiteral("action")).toString();
        QCOMPARE(stored, actions);
    }
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM clients_info WHERE pcname IN ('alter', ?)"),
                             {Statics::GetComputerNameFromPC()}).value(),
             0);
    QVERIFY(db->addInfoToClients(QStringLiteral("convmove:4:2")));
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM clients_info WHERE action='convmove:4:2'")).value(), 2);
}

void TestStorageMysql::reconnectsAfterLostConnection()
{
    MYSQL_REQUIRE_OR_SKIP(m_env);
    const QString name = m_env.createScratchDatabase(QStringLiteral("adv_storage_reconnect"));
    auto db = openMain(name);
    const QString id = db->selectOne(QStringLiteral("SELECT CONNECTION_ID()")).value();
    QVERIFY(m_env.killConnection(id));
    LogCapture log;
    const bool ran = db->executeSQL(QStringLiteral("UPDATE options SET optionvalue='26' WHERE optionname='DatabaseVersion'"));
    QVERIFY2(ran, qPrintable(log.lines().join(QLatin1Char('|'))));
    QCOMPARE(log.count(QStringLiteral("try to reconnect")), 1);
    QVERIFY(db->selectOne(QStringLiteral("SELECT CONNECTION_ID()")).value() != id);
}

// Closing the connections while the objects that hold them still live (the window's end does,
// before its pages go) ends their server sessions; dropped unclosed they would stay on the server.
void TestStorageMysql::closeEndsTheSessionsOfLiveObjects()
{
    MYSQL_REQUIRE_OR_SKIP(m_env);
    const QString name = m_env.createScratchDatabase(QStringLiteral("adv_storage_close"));
    auto main = openMain(name);
    QVERIFY2(main->lastError.isEmpty(), qPrintable(main->lastError));
    Dbfunc page(true, QStringLiteral("Page"));
    QVERIFY2(page.lastError.isEmpty(), qPrintable(page.lastError));
    const QStringList ids{main->selectOne(QStringLiteral("SELECT CONNECTION_ID()")).value(),
                          page.selectOne(QStringLiteral("SELECT CONNECTION_ID()")).value()};
    QVERIFY(!ids.contains(QString()));

    Dbfunc::Close();

    const QString probe = QStringLiteral("close_probe");
    QVERIFY(m_env.open(probe));
    const auto sessions = [&probe, &ids] {
        QSqlQuery query(QSqlDatabase::database(probe));
        query.prepare(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID IN (?, ?)"));
        query.addBindValue(ids.at(0).toLongLong());
        query.addBindValue(ids.at(1).toLongLong());
        return query.exec() && query.next() ? query.value(0).toInt() : -1;
    };
    QTRY_COMPARE_WITH_TIMEOUT(sessions(), 0, 5000);
    QSqlDatabase::database(probe).close();
    QSqlDatabase::removeDatabase(probe);
}

// A connection that sat idle while the server dropped it is opened again once, before the
// statement is refused: reads and the option write's own read, not only plain writes.
void TestStorageMysql::idleConnectionReopensBeforeAStatement_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("option write") << "setOption";
    QTest::newRow("option read") << "getOption";
    QTest::newRow("count") << "selectCount";
    QTest::newRow("rows") << "select";
    QTest::newRow("row insert") << "insertSqlClean";
    QTest::newRow("row update") << "updateSqlClean";
}

void TestStorageMysql::idleConnectionReopensBeforeAStatement()
{
    MYSQL_REQUIRE_OR_SKIP(m_env);
    QFETCH(QString, kind);
    const QString name = m_env.createScratchDatabase(QStringLiteral("adv_storage_idle"));
    auto db = openMain(name);
    QVERIFY(db->setOption(QStringLiteral("spamfilter"), QStringLiteral("kaufe alles")));
    const QString id = db->selectOne(QStringLiteral("SELECT CONNECTION_ID()")).value();
    QVERIFY(m_env.killConnection(id));
    bool ok = false;
    if (kind == QLatin1String("setOption")) {
        ok = db->setOption(QStringLiteral("spamfilter"), QStringLiteral("nur bar"));
    } else if (kind == QLatin1String("getOption")) {
        const OptionRead read = db->getOption(QStringLiteral("spamfilter"));
        ok = read.ok() && read.valueOr(QString()) == QLatin1String("kaufe alles");
    } else if (kind == QLatin1String("insertSqlClean")) {
        ok = db->insertSqlClean({{QStringLiteral("markername"), QStringLiteral("Rückruf")}}, QStringLiteral("marker")) > 0;
    } else if (kind == QLatin1String("updateSqlClean")) {
        ok = db->updateSqlClean({{QStringLiteral("optionvalue"), QStringLiteral("nur bar")}}, QStringLiteral("options"),
                                QStringLiteral("optionname='spamfilter'"));
    } else if (kind == QLatin1String("selectCount")) {
        const DbRead<int> count = db->selectCount(QStringLiteral("SELECT id FROM options WHERE optionname='spamfilter'"));
        ok = count.ok() && *count == 1;
    } else {
        const DbRead<DbRows> rows = db->select(QStringLiteral("SELECT optionvalue FROM options WHERE optionname='spamfilter'"));
        ok = rows.ok() && rows->size() == 1;
    }
    QVERIFY2(ok, qPrintable(db->lastError));
    QVERIFY(db->selectOne(QStringLiteral("SELECT CONNECTION_ID()")).value() != id);
    // The new session has the program's settings again.
    QCOMPARE(db->selectOne(QStringLiteral("SELECT @@SESSION.lock_wait_timeout")).value(),
             QString::number(Dbfunc::kLockWaitMs / 1000));
}

// Another client's table lock: a worker's session waits the program's bound at most, never the
// server's day; the window's session waits for none and its thread only its turn, and the
// refusal is told as a busy database, not as a server out of reach.
void TestStorageMysql::tableLockToldAsALockWithinTheBound()
{
    MYSQL_REQUIRE_OR_SKIP(m_env);
    const WindowBudget::Real realBudget; // the window's own budget is what this test is about
    const QString name = m_env.createScratchDatabase(QStringLiteral("adv_storage_tablelock"));
    auto db = openMain(name);
    QVERIFY(db->setOption(QStringLiteral("globalignore"), QStringLiteral("defekt,bastler")));
    const QString bound = QString::number(Dbfunc::kLockWaitMs / 1000);
    QCOMPARE(db->selectOne(QStringLiteral("SELECT @@SESSION.lock_wait_timeout")).value(), bound);
    QCOMPARE(db->selectOne(QStringLiteral("SELECT @@SESSION.innodb_lock_wait_timeout")).value(), bound);

    MySqlTestEnv other = m_env;
    other.database = name;
    QVERIFY(other.open(QStringLiteral("locker")));
    {
        QSqlQuery lock(QSqlDatabase::database(QStringLiteral("locker")));
        QVERIFY2(lock.exec(QStringLiteral("LOCK TABLES options WRITE")), qPrintable(lock.lastError().text()));

        QStringList failures;
        QThread *window = QThread::create([&failures]() {
            LockWaits::budgetPerTurn(BusyDatabase::kWindowWaitMs);
            Dbfunc turnDb(true, QStringLiteral("turn"));
            const DbRead<QString> session = turnDb.selectOne(QStringLiteral("SELECT @@SESSION.lock_wait_timeout"));
            if (!session.ok() || *session != QLatin1String("0"))
                failures << QStringLiteral("window session waits ") + (session.ok() ? *session : session.error());
            QEventLoop loop;
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
            loop.exec();
            QElapsedTimer clock;
            clock.start();
            const OptionRead read = turnDb.getOption(QStringLiteral("globalignore"));
            if (read.ok() || clock.elapsed() > 500)
                failures << QStringLiteral("window read: ok %1 after %2 ms").arg(read.ok()).arg(clock.elapsed());
            if (Dbfunc::failureCause(read.error()) != QLatin1String("Datenbank belegt"))
                failures << QStringLiteral("told as ") + Dbfunc::failureCause(read.error());
        });
        window->start();
        QVERIFY(window->wait(20000));
        delete window;
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1String("; "))));

        // A worker's read waits the bound, then is told the same way.
        QElapsedTimer clock;
        clock.start();
        const OptionRead read = db->getOption(QStringLiteral("globalignore"));
        QVERIFY(!read.ok());
        QVERIFY2(clock.elapsed() < Dbfunc::kLockWaitMs + 3000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(Dbfunc::failureCause(read.error()), QStringLiteral("Datenbank belegt"));
        QVERIFY(BusyDatabase::is(read.error()));
        QVERIFY(BusyDatabase::notice(read.error(), true).startsWith(QStringLiteral("Die Datenbank wird gerade von einem anderen Arbeitsplatz benutzt")));
        QVERIFY(lock.exec(QStringLiteral("UNLOCK TABLES")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));
    QCOMPARE(db->getOption(QStringLiteral("globalignore")).valueOr(QString()), QStringLiteral("defekt,bastler"));
}

void TestStorageMysql::unitOfWorkOnALostConnection_data()
{
    QTest::addColumn<bool>("killedInside");
    QTest::newRow("lost inside the unit: nothing stands") << true;
    QTest::newRow("lost while idle: the unit reconnects first and stands") << false;
}

void TestStorageMysql::unitOfWorkOnALostConnection()
{
    QFETCH(bool, killedInside);
    MYSQL_REQUIRE_OR_SKIP(m_env);
    const QString name = m_env.createScratchDatabase(QStringLiteral("adv_storage_unit"));
    auto db = openMain(name);
    for (int id = 1; id <= 6; ++id)
        QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO items (id, title, marker) VALUES (?, 'x', 0)"), {id}));
    const QString marked = QStringLiteral("SELECT id FROM items WHERE marker = 3");
    const auto mark = [&db](int id) {
        return db->executeSQL(QStringLiteral("UPDATE items SET marker = 3 WHERE id = ?"), {id});
    };

    if (!killedInside)
        QVERIFY(m_env.killConnection(db->selectOne(QStringLiteral("SELECT CONNECTION_ID()")).value()));
    const bool started = db->beginWork();
    QVERIFY(started);
    bool ok = true;
    for (int id = 1; id <= 6 && ok; ++id) {
        if (killedInside && id == 4)
            QVERIFY(m_env.killConnection(db->selectOne(QStringLiteral("SELECT CONNECTION_ID()")).value()));
        ok = mark(id);
    }
    QCOMPARE(ok, !killedInside);
    // A caller that goes on regardless runs nothing more in the unit, and hears why in German.
    if (killedInside) {
        QVERIFY(!mark(6));
        QCOMPARE(db->lastError, QStringLiteral("Die Verbindung zum Datenbankserver ist während der Änderung "
                                               "abgebrochen, nichts wurde gespeichert"));
    }
    QCOMPARE(db->endWork(started, true), !killedInside);

    // Outside the unit the connection serves again, and the unit was all or nothing.
    QCOMPARE(db->selectCount(marked).value(), killedInside ? 0 : 6);
}

// The server goes away and comes back on its own: while it is gone every statement fails at
// once and a unit of work fails whole; afterwards the window's and a worker's connections serve
// again without a restart. The change is reported once each way.
void TestStorageMysql::serverOutageAndBack()
{
    if (!ThrowawayMariaDb::available())
        QSKIP("MariaDB server programs not installed");
    ThrowawayMariaDb server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    m_env = server.env();
    auto db = openMain(m_env.database);
    QVERIFY2(db->lastError.isEmpty(), qPrintable(db->lastError));
    QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO items (id, title, marker) VALUES (1, 'x', 0)")));
    Dbfunc worker(true, QStringLiteral("OutageWorker"));
    QCOMPARE(worker.selectOne(QStringLiteral("SELECT title FROM items WHERE id = 1")).value(), QStringLiteral("x"));
    QSignalSpy told(ServerReachability::instance(), &ServerReachability::reachabilityChanged);
    const QString mark = QStringLiteral("UPDATE items SET marker = ? WHERE id = 1");

    server.stop();
    QVERIFY(!db->executeSQL(mark, {3}));
    QCOMPARE(Dbfunc::failureCause(db->lastError), QStringLiteral("Datenbankserver nicht erreichbar"));
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first().first().toBool(), false);
    // Until the next try is due, statements fail without waiting for the server.
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 20; ++i)
        QVERIFY(!db->select(QStringLiteral("SELECT id FROM items")).ok());
    QVERIFY2(clock.elapsed() < Dbfunc::kReopenPauseMs, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!worker.selectOne(QStringLiteral("SELECT title FROM items WHERE id = 1")).ok());
    const bool started = db->beginWork();
    QVERIFY(!db->executeSQL(mark, {4}));
    QVERIFY(!db->endWork(started, true));
    QCOMPARE(told.size(), 1);

    QVERIFY2(server.start(), qPrintable(server.error()));
    QTRY_VERIFY_WITH_TIMEOUT(db->executeSQL(mark, {5}), 3 * Dbfunc::kReopenPauseMs);
    QTRY_COMPARE_WITH_TIMEOUT(polledText(worker.selectOne(QStringLiteral("SELECT marker FROM items WHERE id = 1"))),
                              QStringLiteral("5"), 3 * Dbfunc::kReopenPauseMs);
    QCOMPARE(told.size(), 2);
    QCOMPARE(told.last().first().toBool(), true);
    // A unit runs whole again.
    const bool again = db->beginWork();
    QVERIFY(again);
    QVERIFY(db->executeSQL(mark, {6}));
    QVERIFY(db->endWork(again, true));
    QCOMPARE(worker.selectOne(QStringLiteral("SELECT marker FROM items WHERE id = 1")).value(), QStringLiteral("6"));
}

QTEST_GUILESS_MAIN(TestStorageMysql)
#include "teststoragemysql.moc"
