// Actions on many ads without the window: deleting and moving back, pasting and
// templates, search and replace (SQLite and the MariaDB server), and saved edits.
#include "adactionstestkit.h"
#include "mysqltestenv.h"
#include "storagetesthelpers.h"
#include "testdatadir.h"

#include "adactions/adcopier.h"
#include "adactions/addeleter.h"
#include "adactions/admerger.h"
#include "adactions/adpages.h"
#include "adactions/editedads.h"
#include "adactions/outboxqueue.h"
#include "adactions/platformreset.h"
#include "adactions/searchreplacer.h"
#include "adactions/startplanner.h"
#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

using Row = QMap<QString, QVariant>;
using Counts = QMap<int, int>;

namespace {

QString countsText(const Counts &counts)
{
    QStringList parts;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        parts << QStringLiteral("%1:%2").arg(it.key()).arg(it.value());
    return parts.join(QLatin1Char(','));
}

bool touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

// One search-and-replace case: field values before, the call, field values after.
struct ReplaceCase
{
    const char *name;
    QString search;
    QString replacement;
    SearchReplacer::Insert where;
    bool ignoreCase;
    QString titleAfter; // of the ad titled "Rotes Sofa, rot"
    QString descAfter;  // of the ad with an empty description
    int logEntries;     // one per field that changed
};

QList<ReplaceCase> replaceCases()
{
    using I = SearchReplacer::Insert;
    return {
        {"replace", "rot", "blau", I::Front, false, "Rotes Sofa, blau", "", 2},
        {"replace ignoring case", "rot", "blau", I::Front, true, "blaues Sofa, blau", "", 2},
        {"replace by nothing", "ot", "", I::Front, false, "Res Sofa, r", "", 2},
        {"quote in the text", "Sofa", "O'Neill", I::Front, false, "Rotes O'Neill, rot", "", 2},
        {"found nowhere", "Stuhl", "Bank", I::Front, false, "Rotes Sofa, rot", "", 0},
        {"other case not found", "ROT", "blau", I::Front, false, "Rotes Sofa, rot", "", 0},
        {"up to the anchor", "%%%%Sofa", "Neues", I::Front, false, "Neues, rot", "", 2},
        {"up to the anchor ignoring case", "%%%%SOFA", "Neues", I::Front, true, "Neues, rot", "", 2},
        {"from the anchor", "Sofa%%%%", "Bett", I::Front, false, "Rotes Bett", "", 2},
        {"marker alone puts the text first", "%%%%", "X ", I::Front, false, "X Rotes Sofa, rot", "X ", 4},
        {"marker inside changes nothing", "a%%%%b", "X", I::Front, false, "Rotes Sofa, rot", "", 0},
        {"insert before", "", "Neu: ", I::Front, false, "Neu: Rotes Sofa, rot", "Neu: ", 4},
        {"insert after", "", " (neu)", I::Back, false, "Rotes Sofa, rot (neu)", " (neu)", 4},
    };
}

SearchReplacer::Request replaceRequest(const QStringList &columns, const QString &search, const QString &replacement,
                                       bool ignoreCase, SearchReplacer::Insert where = SearchReplacer::Insert::Front)
{
    SearchReplacer::Request request;
    request.columns = columns;
    request.search = search;
    request.replacement = replacement;
    request.ignoreCase = ignoreCase;
    request.where = where;
    return request;
}

AdPages::Hosts testHosts()
{
    AdPages::Hosts hosts;
    hosts.ebayKl = QStringLiteral("https://ek.test");
    hosts.marktDe = QStringLiteral("https://md.test");
    hosts.quoka = QStringLiteral("https://qu.test");
    hosts.shpock = QStringLiteral("https://sp.test");
    hosts.willhaben = QStringLiteral("https://wh.test");
    hosts.ebay = QStringLiteral("https://eb.test");
    return hosts;
}

} // namespace

class TestAdActionsBulk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void deleteByFolder_data();
    void deleteByFolder();
    void deletePicturesOnlyOwnAndUnshared();
    void deleteIsOneUnit();
    void removeFromDatabaseOnly();

    void pasteCopiesAndCuts();
    void pasteResetsAndPresets();
    void templatesOfSeveralAds();
    void hitLinks_data();
    void hitLinks();
    void browserPages_data();
    void browserPages();

    void searchReplace_data();
    void searchReplace();
    void searchReplaceOnTheServer();
    void searchReplaceFoldsCase_data();
    void searchReplaceFoldsCase();
    void searchReplaceTouchesOnlyChangedAds_data();
    void searchReplaceTouchesOnlyChangedAds();
    void searchReplaceIsOneUnit_data();
    void searchReplaceIsOneUnit();

    void savedEdit_data();
    void savedEdit();

    void planning_data();
    void planning();
    void nextFullHour();

    void mergeConflicts_data();
    void mergeConflicts();
    void mergeMovesPostings();
    void mergeIsOneUnit();

    void platformReset_data();
    void platformReset();

private:
    int addAd(const Row &values);
    QString value(int id, const QString &column);
    int workEntries(const QString &text);
    void runReplaceCase(const ReplaceCase &c);
    // The rows of a test on both stores: false for the local file, true for the MariaDB server.
    void addStoreRows();
    // Points the test's store at a scratch database on the server; false when it can't.
    bool openServer(const QString &name);

    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_db;
    std::unique_ptr<RecordingHost> m_host;
    // The server's database object while a test runs there; addAd and value use it then.
    std::unique_ptr<TestDataDir> m_serverDir;
    std::unique_ptr<Dbfunc> m_server;
    Dbfunc *m_store = nullptr;
};

void TestAdActionsBulk::initTestCase()
{
    m_dir = std::make_unique<TestDataDir>();
    resetStorageState();
    m_db = std::make_unique<Dbfunc>(m_dir->dataPath());
}

void TestAdActionsBulk::cleanupTestCase()
{
    m_db.reset();
    resetStorageState();
    m_dir.reset();
}

void TestAdActionsBulk::init()
{
    QVERIFY(m_db->executeSQL(QStringLiteral("DROP TRIGGER IF EXISTS refuse_delete")));
    for (const char *table : {"items", "ip_items_platforms", "folders", "itemstofolders", "items_trash", "extapis",
                              "whatwedo", "items_images"})
        QVERIFY(m_db->executeSQL(QStringLiteral("DELETE FROM ") + table));
    m_host = std::make_unique<RecordingHost>();
    m_store = m_db.get();
}

void TestAdActionsBulk::cleanup()
{
    if (!m_server)
        return;
    m_store = nullptr;
    m_server.reset();
    m_serverDir.reset();
    resetStorageState();
    m_db = std::make_unique<Dbfunc>(m_dir->dataPath());
}

void TestAdActionsBulk::addStoreRows()
{
    QTest::addColumn<bool>("server");
    QTest::newRow("SQLite") << false;
    QTest::newRow("MariaDB") << true;
}

bool TestAdActionsBulk::openServer(const QString &name)
{
    const MySqlTestEnv env = MySqlTestEnv::fromEnvironment();
    const QString database = env.createScratchDatabase(name);
    if (database.isEmpty())
        return false;
    m_db.reset();
    resetStorageState();
    m_serverDir = std::make_unique<TestDataDir>();
    writeMysqlSetup(m_serverDir->dataPath(), env.host, env.port, env.user, env.password, database, false);
    m_server = std::make_unique<Dbfunc>(m_serverDir->dataPath());
    m_store = m_server.get();
    return m_server->isMysql && m_server->openOutcome().ok();
}

int TestAdActionsBulk::addAd(const Row &values)
{
    const int id = m_store->insertSqlClean(values, QStringLiteral("items"));
    if (id <= 0)
        qFatal("insert failed: %s", qPrintable(m_store->lastError));
    return id;
}

QString TestAdActionsBulk::value(int id, const QString &column)
{
    return m_store->selectOne(QStringLiteral("SELECT ") + column + QStringLiteral(" FROM items WHERE id=?"), {id}).value();
}

int TestAdActionsBulk::workEntries(const QString &text)
{
    return m_store->selectCount(QStringLiteral("SELECT id FROM whatwedo WHERE infotext=?"), {text}).value();
}

// ---- deleting ----

void TestAdActionsBulk::deleteByFolder_data()
{
    QTest::addColumn<int>("folder");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("folderOld");
    QTest::addColumn<int>("folderActive");
    QTest::addColumn<bool>("unread");
    QTest::addColumn<QString>("folderAfter"); // empty: the ad is gone
    QTest::addColumn<QString>("counts");
    QTest::addColumn<int>("warnings");

    // Folder 12 is a user folder that exists; folder 99 does not.
    QTest::newRow("user folder") << 12 << -10 << 0 << 0 << false << "" << "12:-1" << 0;
    QTest::newRow("ended") << -8 << -8 << 0 << 0 << false << "" << "-8:-1" << 0;
    QTest::newRow("outbox back") << -2 << -2 << 12 << 0 << false << "12" << "-2:-1,12:1" << 0;
    QTest::newRow("outbox into active sub-folder") << -2 << -2 << -9 << 12 << false << "-9" << "-2:-1,12:1" << 0;
    QTest::newRow("outbox from itself") << -2 << -2 << -2 << 0 << false << "-10" << "-10:1,-2:-1" << 0;
    QTest::newRow("scheduled back") << -3 << -3 << 12 << 0 << false << "12" << "-3:-1,12:1" << 0;
    QTest::newRow("scheduled, old folder gone") << -3 << -3 << 99 << 0 << false << "-10" << "-10:1,-3:-1" << 1;
    QTest::newRow("scheduled, old folder a system folder") << -3 << -3 << -9 << 0 << false << "-10" << "-10:1,-3:-1" << 1;
    QTest::newRow("agent hit, unread") << 40 << -5 << 0 << 0 << true << "" << "40:-1" << 0;
    QTest::newRow("agent hit, read") << 40 << -5 << 0 << 0 << false << "" << "" << 0;
}

void TestAdActionsBulk::deleteByFolder()
{
    QFETCH(int, folder);
    QFETCH(int, kind);
    QFETCH(int, folderOld);
    QFETCH(int, folderActive);
    QFETCH(bool, unread);
    QFETCH(QString, folderAfter);
    QFETCH(QString, counts);
    QFETCH(int, warnings);

    QVERIFY(m_db->executeSQL(QStringLiteral("INSERT INTO folders (id, foldername, folderparentid) VALUES (12, 'Sofas', -10)")));
    const int id = addAd({{"folder", folder}, {"folderold", folderOld}, {"folderactive", folderActive},
                          {"itemid", "S_77"}, {"planning", "2030-01-01 10:00"}, {"lasterror", "WILLSENDx"}});
    const int other = addAd({{"folder", folder}, {"title", "bleibt"}});
    DeletedRow row;
    row.id = QString::number(id);
    row.folder = folder;
    row.folderOld = folderOld;
    row.folderActive = folderActive;
    row.unread = unread;
    row.itemId = QStringLiteral("S_77");

    const AdDeleter::Result result =
        AdDeleter(m_host->context(m_db.get(), nullptr)).remove({row}, folder, kind);
    QVERIFY(result.ok);
    QCOMPARE(result.handled, QStringList{row.id});
    QCOMPARE(m_host->removed, QStringList{row.id});
    QCOMPARE(value(id, "folder"), folderAfter);
    if (!folderAfter.isEmpty())
        QCOMPARE(value(id, "planning"), QString());
    if (folder == -2)
        QCOMPARE(value(id, "lasterror"), QString());
    QCOMPARE(countsText(m_host->counts), counts);
    QCOMPARE(m_host->messages.size(), warnings);
    QCOMPARE(value(other, "title"), QStringLiteral("bleibt"));
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM items_trash WHERE itemid='S_77' AND folder=40")).value(),
             kind == -5 ? 1 : 0);
}

// The shop interface is reset once per run of its ads; the ad's shop categories lose it.
void TestAdActionsBulk::deletePicturesOnlyOwnAndUnshared()
{
    const QString thumbs = m_db->getCurrentAdImageDirThumbs();
    const QString own = thumbs + QStringLiteral("own.jpg");
    const QString shared = thumbs + QStringLiteral("shared.jpg");
    const QString outside = m_dir->filePath(QStringLiteral("elsewhere/pic.jpg"));
    // The thumbnail of picture p1.jpg, which an ad in another folder shows as well.
    const QString madeFrom = thumbs + QStringLiteral("thumb_p1.jpg");
    // A picture another ad holds in one of its places beyond the twentieth.
    const QString late = m_db->getCurrentAdImageDir() + QStringLiteral("p25.jpg");
    for (const QString &path : {own, shared, outside, madeFrom, late})
        QVERIFY(touch(path));
    QVERIFY(m_db->executeSQL(QStringLiteral("INSERT INTO folders (id, foldername, folderparentid, externalid) VALUES "
                                            "(31, 'Shopkat', -33, 'cat9')")));
    QVERIFY(m_db->executeSQL(QStringLiteral("INSERT INTO itemstofolders (item_id, folder_id) VALUES ('uid1_5', 'cat9')")));
    QVERIFY(m_db->executeSQL(QStringLiteral("INSERT INTO extapis (extapis_uid, extapis_lastrefresh) VALUES "
                                            "('uid1', '2026-01-01')")));
    const int a = addAd({{"folder", 30}, {"image_thumb", own}, {"externalid", "uid1_5"}});
    const int b = addAd({{"folder", 30}, {"image_thumb", shared}, {"externalid", "uid1_6"}});
    const int c = addAd({{"folder", 30}, {"image_thumb", outside}});
    const int d = addAd({{"folder", 30}, {"image", QStringLiteral("p1.jpg")}});
    const int e = addAd({{"folder", 30}, {"image", QStringLiteral("p25.jpg")}});
    addAd({{"folder", 12}, {"image_thumb", QStringLiteral("shared.jpg")}});
    addAd({{"folder", -8}, {"image", QStringLiteral("p1.jpg")}});
    addAd({{"folder", -9}, {"image25", QStringLiteral("p25.jpg")}});
    QList<DeletedRow> rows;
    for (const auto &[id, path, external] : {std::tuple<int, QString, QString>{a, own, "uid1_5"},
                                             {b, shared, "uid1_6"},
                                             {c, outside, ""},
                                             {d, madeFrom, ""},
                                             {e, late, ""}}) {
        DeletedRow row;
        row.id = QString::number(id);
        row.folder = 30;
        row.picture = path;
        row.externalId = external;
        rows << row;
    }
    LogCapture log;
    QVERIFY(AdDeleter(m_host->context(m_db.get(), nullptr)).remove(rows, 30, -33).ok);
    QVERIFY(!QFile::exists(own));
    QVERIFY(QFile::exists(shared));
    QVERIFY(QFile::exists(outside));
    QVERIFY(QFile::exists(madeFrom));
    QVERIFY(QFile::exists(late));
    QCOMPARE(countsText(m_host->counts), QStringLiteral("30:-5,31:-1"));
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT item_id FROM itemstofolders")).value(), 0);
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT extapis_lastrefresh FROM extapis")).value(), QString());
    QCOMPARE(log.count(QStringLiteral("delete thumb")), 1);
}

// A deletion the database refuses half-way leaves every ad, row and counter as it was.
void TestAdActionsBulk::deleteIsOneUnit()
{
    const int a = addAd({{"folder", -8}, {"title", "eins"}});
    const int b = addAd({{"folder", -8}, {"title", "zwei"}});
    QVERIFY(m_db->executeSQL(QStringLiteral("CREATE TRIGGER refuse_delete BEFORE DELETE ON items WHEN old.title='zwei' "
                                            "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    QList<DeletedRow> rows;
    for (int id : {a, b}) {
        DeletedRow row;
        row.id = QString::number(id);
        row.folder = -8;
        rows << row;
    }
    const AdDeleter::Result result = AdDeleter(m_host->context(m_db.get(), nullptr)).remove(rows, -8, -8);
    QVERIFY(!result.ok);
    QVERIFY(result.handled.isEmpty());
    QCOMPARE(value(a, "title"), QStringLiteral("eins"));
    QVERIFY(m_host->removed.isEmpty());
    QVERIFY(m_host->counts.isEmpty());
    QCOMPARE(m_host->messages.size(), 1);
    QCOMPARE(m_host->messages.first().second, 2);
}

void TestAdActionsBulk::removeFromDatabaseOnly()
{
    const int a = addAd({{"folder", -9}, {"folderactive", 12}});
    const int b = addAd({{"folder", -9}});
    QVERIFY(m_db->executeSQL(QStringLiteral("INSERT INTO items_images (itemid) VALUES (?)"), {a}));
    QList<DeletedRow> rows;
    for (int id : {a, b}) {
        DeletedRow row;
        row.id = QString::number(id);
        rows << row;
    }
    QVERIFY(AdDeleter(m_host->context(m_db.get(), nullptr)).removeFromDatabase(rows, -9, 12).ok);
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM items")).value(), 0);
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT itemid FROM items_images")).value(), 0);
    QCOMPARE(countsText(m_host->counts), QStringLiteral("12:-2"));
    QCOMPARE(m_host->removed.size(), 2);
}

// ---- pasting and templates ----

void TestAdActionsBulk::pasteCopiesAndCuts()
{
    const int a = addAd({{"folder", -8}, {"title", "A"}});
    const int b = addAd({{"folder", -8}, {"title", "B"}});
    const QStringList ids{QString::number(a), QString::number(b)};
    AdCopier copier(m_host->context(m_db.get(), nullptr));

    const AdCopier::Result first = copier.paste(ids, false, 12);
    const AdCopier::Result second = copier.paste(ids, false, 12);
    QCOMPARE(first.newIds.size() + second.newIds.size(), 4);
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM items WHERE folder=12 AND title='A'")).value(), 2);
    QCOMPARE(countsText(m_host->counts), QStringLiteral("12:4"));
    QCOMPARE(workEntries(QStringLiteral("wurde aus Datensatz ID %1 dupliziert").arg(a)), 2);

    m_host = std::make_unique<RecordingHost>();
    const AdCopier::Result cut = AdCopier(m_host->context(m_db.get(), nullptr)).paste(ids, true, 13);
    QCOMPARE(cut.newIds.size(), 2);
    QCOMPARE(value(a, "id"), QString());
    QCOMPARE(value(b, "id"), QString());
    QCOMPARE(countsText(m_host->counts), QStringLiteral("-8:-2,13:2"));
    // A source that vanished meanwhile gives no copy and no count.
    m_host = std::make_unique<RecordingHost>();
    QVERIFY(AdCopier(m_host->context(m_db.get(), nullptr)).paste(ids, false, 13).newIds.isEmpty());
    QVERIFY(m_host->counts.isEmpty());
}

void TestAdActionsBulk::pasteResetsAndPresets()
{
    QVERIFY(m_db->executeSQL(QStringLiteral("INSERT INTO folders (id, foldername, folderparentid, cat_ebay, cat_markt, cat_quoka) "
                                            "VALUES (12, 'Sofas', -10, '161', '', '')")));
    const int sold = addAd({{"folder", -6}, {"title", "Sofa"}, {"itemid", "123"}, {"state", "DELETED"},
                            {"viewcount", 9}, {"myname", "Käufer"}, {"street", "Weg 1"}, {"postalcode", "12345 Ort"},
                            {"sale_on", "ebay"}, {"sale_price", 40}, {"externalid", "uid_1"}, {"quantity", 3},
                            {"categoryid", "80"}, {"marktdecatid", "m7"}});
    QVERIFY(m_db->executeSQL(QStringLiteral("INSERT INTO ip_items_platforms (ip_parentid, ip_platformtype, ip_itemid, "
                                            "ip_state, ip_commentcount) VALUES (?, 'shpock', 'sp1', 'SOLD', 4)"),
                             {sold}));
    const AdCopier::Result result =
        AdCopier(m_host->context(m_db.get(), nullptr)).paste({QString::number(sold)}, false, 12);
    QCOMPARE(result.newIds.size(), 1);
    const int copy = result.newIds.first().toInt();
    QCOMPARE(value(copy, "title"), QStringLiteral("Sofa"));
    QCOMPARE(value(copy, "folder"), QStringLiteral("12"));
    QCOMPARE(value(copy, "categoryid") + "/" + value(copy, "marktdecatid"), QStringLiteral("161/m7"));
    for (const char *column : {"itemid", "state", "myname", "street", "postalcode", "sale_on", "externalid"})
        QCOMPARE(value(copy, column), QString());
    for (const char *column : {"viewcount", "sale_price", "quantity"})
        QCOMPARE(value(copy, column), QStringLiteral("0"));
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT ip_itemid || ip_state || ip_commentcount FROM ip_items_platforms "
                                            "WHERE ip_parentid=?"),
                             {copy}).value(),
             QStringLiteral("0"));
    QCOMPARE(value(sold, "myname"), QStringLiteral("Käufer"));
}

// Templates of sold ads carry no buyer; in the templates they start unposted.
void TestAdActionsBulk::templatesOfSeveralAds()
{
    const int sold = addAd({{"folder", -6}, {"title", "A"}, {"myname", "Käufer"}, {"street", "Weg 1"},
                            {"sale_on", "ebay"}, {"itemid", "1"}, {"planning", "2030-01-01"}});
    const int running = addAd({{"folder", -9}, {"title", "B"}, {"myname", "Ich"}, {"itemid", "2"}});
    const AdCopier::Result result = AdCopier(m_host->context(m_db.get(), nullptr))
                                        .templates({QString::number(sold), QString::number(running), "999"}, -10);
    QCOMPARE(result.newIds.size(), 2);
    const int a = result.newIds.at(0).toInt();
    const int b = result.newIds.at(1).toInt();
    QCOMPARE(value(a, "folder") + value(b, "folder"), QStringLiteral("-10-10"));
    QCOMPARE(value(a, "myname") + value(a, "street") + value(a, "sale_on") + value(a, "itemid") + value(a, "planning"),
             QString());
    QCOMPARE(value(b, "myname"), QStringLiteral("Ich"));
    QCOMPARE(value(b, "itemid"), QString());
    QCOMPARE(countsText(m_host->counts), QStringLiteral("-10:2"));
}

void TestAdActionsBulk::hitLinks_data()
{
    QTest::addColumn<Row>("hit");
    QTest::addColumn<QStringList>("links");
    const QString ek = QStringLiteral("https://ek.test");
    QTest::newRow("two addresses") << Row{{"seourl", "https://a.test/1||https://b.test/2"}}
                                   << QStringList{"https://a.test/1"};
    QTest::newRow("other marketplace") << Row{{"seourl", "https://a.test/1"}} << QStringList{"https://a.test/1"};
    QTest::newRow("ek without address") << Row{{"ebay_active", 1}, {"itemid", "S_123"}}
                                        << QStringList{ek + "/s-anzeige/adId/123"};
    QTest::newRow("ek path") << Row{{"ebay_active", 1}, {"seourl", "/s-anzeige/sofa/9"}}
                             << QStringList{ek + "/s-anzeige/sofa/9"};
    QTest::newRow("ek full address") << Row{{"ebay_active", 1}, {"seourl", "https://x.test/9"}}
                                     << QStringList{"https://x.test/9"};
    QTest::newRow("markt and quoka") << Row{{"marktde_active", 1}, {"marktdeid", "S_55"}, {"quoka_active", 1},
                                            {"quokaid", "66"}}
                                     << QStringList{"https://md.test/x/x/a/55/", "https://qu.test/a/a/c0a66/seite.html"};
    QTest::newRow("nothing usable") << Row{{"marktde_active", 1}} << QStringList{};
}

void TestAdActionsBulk::hitLinks()
{
    QFETCH(Row, hit);
    QFETCH(QStringList, links);
    Row values = hit;
    values.insert(QStringLiteral("folder"), 40);
    if (!values.contains(QStringLiteral("ebay_active")))
        values.insert(QStringLiteral("ebay_active"), 0);
    const int id = addAd(values);
    QCOMPARE(AdPages(m_db.get(), testHosts()).hitLinks({QString::number(id), "999"}), links);
}

void TestAdActionsBulk::browserPages_data()
{
    QTest::addColumn<int>("folder");
    QTest::addColumn<int>("kind");
    QTest::addColumn<Row>("ad");
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<bool>("refused");

    const Row own{{"ebay_active", 1}, {"itemid", "S_123"}, {"marktde_active", 1}, {"marktdeid", "77"}};
    QTest::newRow("own ad on three marketplaces")
        << -9 << -9 << own
        << QStringList{"https://ek.test/s-anzeige/adId/123", "https://md.test/x/x/a/77/", "https://sp.test/i/sp9/"}
        << false;
    QTest::newRow("agent hit with its own page") << 40 << -5 << Row{{"ebay_active", 0}, {"seourl", "https://a.test/1"}}
                                                 << QStringList{"https://a.test/1"} << false;
    QTest::newRow("agent hit without page falls back") << 40 << -5 << own
                                                       << QStringList{"https://ek.test/s-anzeige/adId/123"} << false;
    QTest::newRow("shop article with address") << 31 << -33 << Row{{"ebay_active", 0}, {"seourl", "https://shop.test/a"}}
                                               << QStringList{"https://shop.test/a"} << false;
    QTest::newRow("ebay shop article") << 31 << -33 << Row{{"ebay_active", 0}, {"externalid", "ebayuid_4711"}}
                                       << QStringList{"https://eb.test/itm/4711"} << false;
    QTest::newRow("other shop article") << 31 << -33 << Row{{"ebay_active", 0}, {"externalid", "jtluid_4711"}}
                                        << QStringList{} << true;
}

void TestAdActionsBulk::browserPages()
{
    QFETCH(int, folder);
    QFETCH(int, kind);
    QFETCH(Row, ad);
    QFETCH(QStringList, pages);
    QFETCH(bool, refused);
    QVERIFY(m_db->executeSQL(QStringLiteral("INSERT INTO extapis (extapis_uid, extapis_type) VALUES ('ebayuid', 'eBay'), "
                                            "('jtluid', 'jtl')")));
    Row values = ad;
    values.insert(QStringLiteral("folder"), folder);
    const int id = addAd(values);
    for (const auto &[type, itemId, active] : {std::tuple<QString, QString, int>{"shpock", "sp9", 1},
                                               {"willhaben.at.old", "wh1", 1},
                                               {"willhaben.at", "wh2", 0}})
        QVERIFY(m_db->executeSQL(QStringLiteral("INSERT INTO ip_items_platforms (ip_parentid, ip_platformtype, "
                                                "ip_itemid, ip_active) VALUES (?,?,?,?)"),
                                 {id, type, itemId, active}));
    bool stopped = false;
    QCOMPARE(AdPages(m_db.get(), testHosts()).pages({QString::number(id), "999"}, folder, kind, &stopped), pages);
    QCOMPARE(stopped, refused);
}

// ---- search and replace ----

void TestAdActionsBulk::searchReplace_data()
{
    QTest::addColumn<int>("index");
    const QList<ReplaceCase> cases = replaceCases();
    for (int i = 0; i < cases.size(); ++i)
        QTest::newRow(cases.at(i).name) << i;
}

void TestAdActionsBulk::searchReplace()
{
    QFETCH(int, index);
    runReplaceCase(replaceCases().at(index));
}

// The same cases on the network edition's server.
void TestAdActionsBulk::searchReplaceOnTheServer()
{
    MYSQL_REQUIRE_OR_SKIP(MySqlTestEnv::fromEnvironment());
    QVERIFY(openServer(QStringLiteral("adv_searchreplace")));
    for (const ReplaceCase &c : replaceCases()) {
        QVERIFY(m_store->executeSQL(QStringLiteral("DELETE FROM items")));
        QVERIFY(m_store->executeSQL(QStringLiteral("DELETE FROM whatwedo")));
        runReplaceCase(c);
        if (QTest::currentTestFailed())
            QFAIL(c.name);
    }
}

void TestAdActionsBulk::runReplaceCase(const ReplaceCase &c)
{
    const int sofa = addAd({{"folder", -10}, {"title", "Rotes Sofa, rot"}, {"desc", "Sofa rot"}});
    const int empty = addAd({{"folder", -10}, {"title", "Tisch"}});
    QVERIFY(m_store->executeSQL(QStringLiteral("UPDATE items SET `desc`=NULL WHERE id=?"), {empty}));
    const int untouched = addAd({{"folder", -10}, {"title", "Rotes Sofa, rot"}});
    SearchReplacer::Outcome outcome;
    QList<int> progress;
    QVERIFY(SearchReplacer(m_store).run({QString::number(sofa), QString::number(empty)},
                                        replaceRequest({"title", "desc"}, c.search, c.replacement, c.ignoreCase,
                                                       c.where),
                                        -10, &outcome, [&](int done, int) { progress << done; }));
    QCOMPARE(value(sofa, "title"), c.titleAfter);
    QCOMPARE(value(empty, "`desc`"), c.descAfter);
    QCOMPARE(value(untouched, "title"), QStringLiteral("Rotes Sofa, rot"));
    QCOMPARE(workEntries(QStringLiteral("wurde per Suchen und Ersetzen geändert, Feld Titel"))
                 + workEntries(QStringLiteral("wurde per Suchen und Ersetzen geändert, Feld Beschreibung")),
             c.logEntries);
    QCOMPARE(outcome.changed.isEmpty(), c.logEntries == 0);
    QVERIFY(outcome.moved.isEmpty());
    QCOMPARE(progress.value(progress.size() - 1), 2);
}

// Case folding the way Qt does it: umlauts and the capital sharp s included, nothing more.
void TestAdActionsBulk::searchReplaceFoldsCase_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<QString>("after");

    QTest::newRow("Ä finds ä") << "ÄRMEL, ärmellos" << "ärmel" << true << "X, Xlos";
    QTest::newRow("ö finds Ö") << "Ölofen, öltank" << "ÖL" << true << "Xofen, Xtank";
    QTest::newRow("Ü and ü") << "KÜHLSCHRANK und Kühlschrank" << "kühlschrank" << true << "X und X";
    QTest::newRow("ß and ẞ") << "Straße, STRAẞE" << "STRAßE" << true << "X, X";
    QTest::newRow("ß is no ss") << "Straße" << "strasse" << true << "Straße";
    QTest::newRow("unticked keeps case") << "KÜHLSCHRANK und Kühlschrank" << "Kühlschrank" << false
                                         << "KÜHLSCHRANK und X";
    QTest::newRow("unticked Ü is no ü") << "KÜHLSCHRANK" << "kühlschrank" << false << "KÜHLSCHRANK";
    QTest::newRow("anchor ignoring case") << "Größe: XL" << "%%%%GRÖßE:" << true << "X XL";
}

void TestAdActionsBulk::searchReplaceFoldsCase()
{
    QFETCH(QString, text);
    QFETCH(QString, search);
    QFETCH(bool, ignoreCase);
    QFETCH(QString, after);
    QCOMPARE(SearchReplacer::applied(text, replaceRequest({"title"}, search, "X", ignoreCase)), after);
}

// Of the selected ads only those whose text changed get the work-log entry, the update
// marks and the move into the outbox; a changed field the marketplaces don't show moves nothing.
void TestAdActionsBulk::searchReplaceTouchesOnlyChangedAds_data()
{
    addStoreRows();
}

void TestAdActionsBulk::searchReplaceTouchesOnlyChangedAds()
{
    QFETCH(bool, server);
    if (server) {
        MYSQL_REQUIRE_OR_SKIP(MySqlTestEnv::fromEnvironment());
        QVERIFY(openServer(QStringLiteral("adv_searchreplace_changed")));
    }
    const int a = addAd({{"folder", -9}, {"folderactive", 12}, {"title", "Winterreifen 16 Zoll"}});
    const int b = addAd({{"folder", -7}, {"title", "WINTERREIFEN Satz"}});
    const int c = addAd({{"folder", -9}, {"title", "Sommerreifen"}});
    const int d = addAd({{"folder", -9}, {"title", "Felgen"}, {"notes", "winterreifen dazu"}});
    for (int id : {a, c})
        QVERIFY(m_store->executeSQL(QStringLiteral("INSERT INTO ip_items_platforms (ip_parentid, ip_platformtype, "
                                                   "ip_do_update) VALUES (?, 'shpock', 0)"),
                                    {id}));
    const QStringList ids{QString::number(a), QString::number(b), QString::number(c), QString::number(d)};
    SearchReplacer::Outcome outcome;
    QVERIFY(SearchReplacer(m_store).run(ids, replaceRequest({"title", "notes"}, "winterreifen", "Allwetterreifen", true),
                                        -9, &outcome));

    QCOMPARE(outcome.changed, QStringList({ids[0], ids[1], ids[3]}));
    QCOMPARE(outcome.moved, QStringList({ids[0], ids[1]}));
    QCOMPARE(countsText(outcome.counts), QStringLiteral("-7:-1,-2:2,12:-1"));
    QCOMPARE(value(a, "title") + "|" + value(b, "title") + "|" + value(d, "notes"),
             QStringLiteral("Allwetterreifen 16 Zoll|Allwetterreifen Satz|Allwetterreifen dazu"));
    QCOMPARE(value(a, "folder") + value(a, "folderold") + value(a, "is_edit") + value(a, "do_update_ebay"),
             QStringLiteral("-2-901"));
    QCOMPARE(value(b, "folderold") + value(b, "do_update_quoka"), QStringLiteral("-71"));
    QCOMPARE(value(a, "pcname"), Statics::GetComputerNameFromPC());
    for (int untouched : {c, d})
        QCOMPARE(value(untouched, "folder") + value(untouched, "do_update_ebay"), QStringLiteral("-90"));
    QCOMPARE(m_store->selectOne(QStringLiteral("SELECT ip_do_update FROM ip_items_platforms WHERE ip_parentid=?"), {a}).value(),
             QStringLiteral("1"));
    QCOMPARE(m_store->selectOne(QStringLiteral("SELECT ip_do_update FROM ip_items_platforms WHERE ip_parentid=?"), {c}).value(),
             QStringLiteral("0"));
    QCOMPARE(workEntries(QStringLiteral("wurde per Suchen und Ersetzen geändert, Feld Titel")), 2);
    QCOMPARE(workEntries(QStringLiteral("wurde per Suchen und Ersetzen geändert, Feld Notizen")), 1);
    QCOMPARE(m_store->selectCount(QStringLiteral("SELECT id FROM whatwedo WHERE dbid=?"), {c}).value(), 0);

    // Unticked, the other case is not found: nothing changes, nothing moves.
    QVERIFY(SearchReplacer(m_store).run({ids[2]}, replaceRequest({"title"}, "SOMMERREIFEN", "x", false), -9, &outcome));
    QVERIFY(outcome.changed.isEmpty() && outcome.moved.isEmpty());
    QCOMPARE(value(c, "title"), QStringLiteral("Sommerreifen"));
    // Only columns of the field list reach a statement.
    QVERIFY(!SearchReplacer(m_store).run(ids, replaceRequest({"folder"}, "a", "b", false), -9, &outcome));
}

// A failure after the texts were replaced (here the update marks) leaves every ad as it was:
// no text, no entry, no mark, no move.
void TestAdActionsBulk::searchReplaceIsOneUnit_data()
{
    addStoreRows();
}

void TestAdActionsBulk::searchReplaceIsOneUnit()
{
    QFETCH(bool, server);
    if (server) {
        MYSQL_REQUIRE_OR_SKIP(MySqlTestEnv::fromEnvironment());
        QVERIFY(openServer(QStringLiteral("adv_searchreplace_unit")));
    }
    const int a = addAd({{"folder", -9}, {"title", "Winterreifen"}});
    QVERIFY(m_store->executeSQL(QStringLiteral("ALTER TABLE ip_items_platforms RENAME TO ip_items_platforms_away")));
    SearchReplacer::Outcome outcome;
    const bool ok =
        SearchReplacer(m_store).run({QString::number(a)}, replaceRequest({"title"}, "winter", "Sommer", true), -9, &outcome);
    QVERIFY(m_store->executeSQL(QStringLiteral("ALTER TABLE ip_items_platforms_away RENAME TO ip_items_platforms")));
    QVERIFY(!ok);
    QVERIFY(outcome.changed.isEmpty() && outcome.moved.isEmpty() && outcome.counts.isEmpty());
    QCOMPARE(value(a, "title") + "|" + value(a, "folder") + "|" + value(a, "do_update_ebay"),
             QStringLiteral("Winterreifen|-9|0"));
    QCOMPARE(m_store->selectCount(QStringLiteral("SELECT id FROM whatwedo")).value(), 0);
}

// ---- a saved edit ----

void TestAdActionsBulk::savedEdit_data()
{
    QTest::addColumn<int>("folder");
    QTest::addColumn<int>("counterFolder");
    QTest::addColumn<QString>("removed");
    QTest::addColumn<QString>("refreshed");
    QTest::addColumn<QString>("counts");
    QTest::addColumn<QString>("tray");
    QTest::addColumn<bool>("held"); // "a" is held after its posting's answer was lost

    // Ad "a" waits to send a change, ad "b" does not.
    QTest::newRow("active") << -9 << -9 << "a" << "b" << "-9:-1,-2:1" << "Anzeigen jetzt im Ausgang" << false;
    QTest::newRow("active sub-folder") << -9 << 12 << "a" << "b" << "-2:1,12:-1" << "Anzeigen jetzt im Ausgang" << false;
    QTest::newRow("paused") << -7 << -7 << "a" << "b" << "-7:-1,-2:1" << "Anzeigen jetzt im Ausgang" << false;
    QTest::newRow("outbox") << -2 << -2 << "" << "a,b" << "" << "Anzeigen werden aktualisiert" << false;
    // It may be online already: an edit does not send it again.
    QTest::newRow("outbox, one held after a lost answer")
        << -2 << -2 << "" << "a,b" << "" << "Anzeigen werden aktualisiert" << true;
    QTest::newRow("templates") << -10 << -10 << "" << "a,b" << "" << "" << false;
}

void TestAdActionsBulk::savedEdit()
{
    QFETCH(int, folder);
    QFETCH(int, counterFolder);
    QFETCH(QString, removed);
    QFETCH(QString, refreshed);
    QFETCH(QString, counts);
    QFETCH(QString, tray);
    QFETCH(bool, held);

    const QString unknown = QStringLiteral("Die Antwort blieb aus");
    const int a = held ? addAd({{"folder", folder}, {"is_edit", OutboxQueue::kResultUnknown}, {"lasterror", unknown}})
                       : addAd({{"folder", folder}, {"do_update_marktde", 0}});
    const int b = addAd({{"folder", folder}});
    QVERIFY(m_db->executeSQL(QStringLiteral("INSERT INTO ip_items_platforms (ip_parentid, ip_platformtype, "
                                            "ip_do_update) VALUES (?, 'willhaben', 1)"),
                             {a}));
    const QMap<QString, QString> names{{QString::number(a), "a"}, {QString::number(b), "b"}};
    const auto named = [&](const QStringList &ids) {
        QStringList list;
        for (const QString &id : ids)
            list << names.value(id);
        return list.join(QLatin1Char(','));
    };
    EditedAds(m_host->context(m_db.get(), nullptr)).settle({QString::number(a), QString::number(b), "999"}, folder,
                                                            counterFolder);
    QCOMPARE(named(m_host->removed), removed);
    QCOMPARE(named(m_host->refreshed), refreshed);
    QCOMPARE(countsText(m_host->counts), counts);
    QCOMPARE(m_host->trays.value(0).section(QLatin1Char('|'), 0, 0), tray);
    if (!removed.isEmpty()) {
        QCOMPARE(value(a, "folder") + "|" + value(a, "folderold") + "|" + value(a, "pcname"),
                 QStringLiteral("-2|%1|%2").arg(folder).arg(Statics::GetComputerNameFromPC()));
        QCOMPARE(value(a, "lasterror"), OutboxQueue::newListingStatus());
        QCOMPARE(value(b, "folder"), QString::number(folder));
    }
    if (folder == -2) {
        QCOMPARE(value(b, "lasterror"), OutboxQueue::newListingStatus());
        QCOMPARE(m_host->statuses.size(), held ? 1 : 2);
    }
    if (held)
        QCOMPARE(value(a, "is_edit") + "|" + value(a, "lasterror"),
                 QString::number(OutboxQueue::kResultUnknown) + "|" + unknown);
}

// ---- start-time planning ----

void TestAdActionsBulk::planning_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QStringList>("times");
    // The second id names no ad: it takes its turn all the same.
    QTest::newRow("every 15 minutes") << 15 << QStringList{"2030-05-01 15:00:00", "2030-05-01 15:30:00",
                                                           "2030-05-01 15:45:00"};
    QTest::newRow("all at once") << 0 << QStringList{"2030-05-01 15:00:00", "2030-05-01 15:00:00",
                                                     "2030-05-01 15:00:00"};
}

void TestAdActionsBulk::planning()
{
    QFETCH(int, minutes);
    QFETCH(QStringList, times);
    const int ended = addAd({{"folder", -8}, {"itemid", "11"}, {"state", "DELETED"}, {"viewcount", 5},
                             {"account", 1}, {"categoryid", "161"}});
    const int scheduled = addAd({{"folder", -3}, {"folderold", 4}, {"planning", "2029-01-01 10:00:00"}});
    const int sub = addAd({{"folder", -9}, {"folderactive", 12}, {"marktdeid", "m1"}});
    QVERIFY(m_db->executeSQL(QStringLiteral("INSERT INTO ip_items_platforms (ip_parentid, ip_platformtype, ip_itemid, "
                                            "ip_state, ip_viewcount) VALUES (?, 'shpock', 'sp', 'SOLD', 3)"),
                             {ended}));
    const QStringList ids{QString::number(ended), "999", QString::number(scheduled), QString::number(sub)};
    QVERIFY(StartPlanner(m_host->context(m_db.get(), nullptr))
                .plan(ids, QDateTime::fromString("2030-05-01 15:00:00", "yyyy-MM-dd HH:mm:ss"), minutes));
    QCOMPARE(value(ended, "planning"), times.at(0));
    QCOMPARE(value(scheduled, "planning"), times.at(1));
    QCOMPARE(value(sub, "planning"), times.at(2));
    QCOMPARE(value(ended, "folder") + "|" + value(ended, "folderold"), QStringLiteral("-3|-8"));
    QCOMPARE(value(scheduled, "folder") + "|" + value(scheduled, "folderold"), QStringLiteral("-3|4"));
    QCOMPARE(value(ended, "itemid") + value(ended, "state") + value(sub, "marktdeid"), QString());
    QCOMPARE(value(ended, "viewcount"), QStringLiteral("0"));
    QCOMPARE(value(ended, "account") + "/" + value(ended, "categoryid"), QStringLiteral("1/161"));
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT ip_itemid || ip_state || ip_viewcount FROM ip_items_platforms")).value(),
             QStringLiteral("0"));
    QCOMPARE(m_host->removed, QStringList({QString::number(ended), QString::number(sub)}));
    QCOMPARE(m_host->refreshed, QStringList{QString::number(scheduled)});
    QCOMPARE(countsText(m_host->counts), QStringLiteral("-8:-1,-3:2,12:-1"));
}

void TestAdActionsBulk::nextFullHour()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime next = StartPlanner::nextFullHour(now);
    QVERIFY(next > now);
    QVERIFY(now.secsTo(next) <= 3600);
    QCOMPARE(next.toSecsSinceEpoch() % 3600, 0);
    const QDateTime hour = QDateTime::fromSecsSinceEpoch(next.toSecsSinceEpoch() + 7200);
    QCOMPARE(StartPlanner::nextFullHour(hour.addSecs(1200)), hour.addSecs(3600));
}

// ---- merging ----

void TestAdActionsBulk::mergeConflicts_data()
{
    QTest::addColumn<Row>("first");
    QTest::addColumn<Row>("second");
    QTest::addColumn<QString>("secondRowType");
    QTest::addColumn<QString>("conflict");
    const Row ek{{"ebay_active", 1}};
    const Row none{{"ebay_active", 0}};
    QTest::newRow("both on kleinanzeigen") << ek << ek << "" << "kleinanzeigen";
    QTest::newRow("both on quoka") << Row{{"ebay_active", 0}, {"quoka_active", 1}}
                                   << Row{{"ebay_active", 0}, {"quoka_active", 1}} << "" << "Quoka";
    QTest::newRow("both on shpock, capitals") << none << none << "SHPOCK" << "SHPOCK";
    QTest::newRow("other marketplaces") << ek << none << "willhaben.at" << "";
    QTest::newRow("unknown row type") << none << none << "ebay.de" << "";
}

void TestAdActionsBulk::mergeConflicts()
{
    QFETCH(Row, first);
    QFETCH(Row, second);
    QFETCH(QString, secondRowType);
    QFETCH(QString, conflict);
    const int a = addAd(first);
    const int b = addAd(second);
    QVERIFY(m_db->executeSQL(QStringLiteral("INSERT INTO ip_items_platforms (ip_parentid, ip_platformtype, ip_active) "
                                            "VALUES (?, 'shpock', 1), (?, 'ebay.de', 1)"),
                             {a, a}));
    if (!secondRowType.isEmpty())
        QVERIFY(m_db->executeSQL(QStringLiteral("INSERT INTO ip_items_platforms (ip_parentid, ip_platformtype, "
                                                "ip_active) VALUES (?, ?, 1)"),
                                 {b, secondRowType}));
    bool missing = true;
    QCOMPARE(AdMerger(m_db.get()).conflict({QString::number(a), QString::number(b)}, &missing).value(), conflict);
    QVERIFY(!missing);
    QVERIFY(AdMerger(m_db.get()).conflict({QString::number(a), "999"}, &missing).ok());
    QVERIFY(missing);
}

void TestAdActionsBulk::mergeMovesPostings()
{
    QVERIFY(m_db->executeSQL(QStringLiteral("INSERT INTO accounts (id, accountname, platform) VALUES (1, 'Anna', "
                                            "'eBay Kleinanzeigen'), (3, 'Cora', 'shpock'), (4, 'Max', 'willhaben.at')")));
    const int main = addAd({{"title", "Haupt"}, {"ebay_active", 0}, {"folder", -9}});
    const int ek = addAd({{"title", "EK"}, {"ebay_active", 1}, {"account", 1}, {"itemid", "123"}, {"state", "ACTIVE"},
                          {"category", "Möbel 'alt'"}, {"viewcount", 7}, {"folder", -9}});
    const int rows = addAd({{"title", "Zeilen"}, {"ebay_active", 0}, {"folder", -9}});
    const int nowhere = addAd({{"title", "Nirgends"}, {"ebay_active", 0}, {"folder", -9}});
    QVERIFY(m_db->executeSQL(QStringLiteral("INSERT INTO ip_items_platforms (ip_parentid, ip_platformtype, ip_active, "
                                            "ip_itemid, ip_account) VALUES (?, 'ebay.de', 0, 'old', 0), "
                                            "(?, 'shpock', 1, 'sp1', 3), (?, 'ebay.de', 1, 'new', 0), "
                                            "(?, 'willhaben.at', 0, 'wh', 4)"),
                             {main, rows, rows, rows}));
    const QStringList ids{QString::number(main), QString::number(ek), QString::number(rows), QString::number(nowhere)};
    bool missing = false;
    const auto candidates = AdMerger(m_db.get()).candidates(ids, &missing).value();
    QCOMPARE(candidates.value(1).first, QStringLiteral("(eK: Anna) EK"));
    QCOMPARE(candidates.value(2).first, QStringLiteral("(sh: Cora) Zeilen"));
    QCOMPARE(candidates.value(3).first, QStringLiteral("() Nirgends"));

    bool ok = false;
    const QStringList merged = AdMerger(m_db.get()).merge(QString::number(main), ids, &ok);
    QVERIFY(ok);
    QCOMPARE(merged, QStringList({QString::number(ek), QString::number(rows)}));
    QCOMPARE(value(main, "itemid") + "|" + value(main, "state") + "|" + value(main, "category") + "|"
                 + value(main, "viewcount") + "|" + value(main, "ebay_active"),
             QStringLiteral("123|ACTIVE|Möbel 'alt'|7|1"));
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT ip_id FROM ip_items_platforms WHERE ip_parentid=?"), {main}).value(), 2);
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT ip_itemid FROM ip_items_platforms WHERE ip_parentid=? AND "
                                            "ip_platformtype='ebay.de'"),
                             {main}).value(),
             QStringLiteral("new"));
    QCOMPARE(value(ek, "id") + value(rows, "id"), QString());
    // The inactive row went with its ad; the ad posted nowhere stays.
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT ip_id FROM ip_items_platforms WHERE ip_itemid='wh'")).value(), 0);
    QCOMPARE(value(nowhere, "title"), QStringLiteral("Nirgends"));
}

// A posting that cannot move keeps every ad as it was.
void TestAdActionsBulk::mergeIsOneUnit()
{
    const int main = addAd({{"ebay_active", 0}});
    const int ek = addAd({{"ebay_active", 1}, {"itemid", "1"}});
    const int refused = addAd({{"ebay_active", 0}, {"title", "zwei"}});
    QVERIFY(m_db->executeSQL(QStringLiteral("INSERT INTO ip_items_platforms (ip_parentid, ip_platformtype, ip_active) "
                                            "VALUES (?, 'shpock', 1)"),
                             {refused}));
    QVERIFY(m_db->executeSQL(QStringLiteral("CREATE TRIGGER refuse_delete BEFORE DELETE ON items WHEN old.title='zwei' "
                                            "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    bool ok = true;
    const QStringList merged =
        AdMerger(m_db.get()).merge(QString::number(main), {QString::number(ek), QString::number(refused)}, &ok);
    QVERIFY(!ok);
    QVERIFY(merged.isEmpty());
    QCOMPARE(value(ek, "itemid"), QStringLiteral("1"));
    QCOMPARE(value(main, "itemid"), QString());
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT ip_parentid FROM ip_items_platforms")).value(), QString::number(refused));
}

// ---- platform resets ----

void TestAdActionsBulk::platformReset_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("relist");
    QTest::addColumn<QString>("after"); // the reset ad's marketplace columns
    QTest::addColumn<QString>("untouched");
    using T = PlatformReset::Target;
    QTest::newRow("kleinanzeigen") << int(T::EbayKl) << false << "0|||" << "m1|1";
    QTest::newRow("kleinanzeigen, relisted") << int(T::EbayKl) << true << "1|||" << "m1|1";
    QTest::newRow("markt.de") << int(T::MarktDe) << false << "1|ACTIVE|123|" << "|1";
    QTest::newRow("shpock") << int(T::Shpock) << false << "1|ACTIVE|123|" << "m1|0";
    QTest::newRow("shpock, relisted") << int(T::Shpock) << true << "1|ACTIVE|123|" << "m1|1";
}

void TestAdActionsBulk::platformReset()
{
    QFETCH(int, target);
    QFETCH(bool, relist);
    QFETCH(QString, after);
    QFETCH(QString, untouched);
    const int id = addAd({{"ebay_active", 1}, {"state", "ACTIVE"}, {"itemid", "123"}, {"marktde_active", 1},
                          {"marktdeid", "m1"}, {"marktdestate", "DELETED"}});
    QVERIFY(m_db->executeSQL(QStringLiteral("INSERT INTO ip_items_platforms (ip_parentid, ip_platformtype, ip_active, "
                                            "ip_state, ip_itemid) VALUES (?, 'shpock', 1, 'PAUSED', 'sp')"),
                             {id}));
    AdActionContext context = m_host->context(m_db.get(), nullptr);
    const auto which = PlatformReset::Target(target);
    const QStringList ids{QString::number(id)};
    QCOMPARE(PlatformReset(context).anyStillListed(ids, which).value(), which != PlatformReset::Target::MarktDe);
    QVERIFY(PlatformReset(context).reset(ids, which, relist));
    QCOMPARE(value(id, "ebay_active") + "|" + value(id, "state") + "|" + value(id, "itemid") + "|" + value(id, "features"),
             after);
    const QString row = m_db->selectOne(QStringLiteral("SELECT ip_itemid || '|' || ip_active FROM ip_items_platforms")).value();
    QCOMPARE(value(id, "marktdeid") + "|" + row.section(QLatin1Char('|'), 1), untouched);
    QCOMPARE(m_host->refreshed, ids);
}

QTEST_GUILESS_MAIN(TestAdActionsBulk)
#include "testadactionsbulk.moc"
