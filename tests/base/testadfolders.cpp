#include "testdatadir.h"

#include "adlist/folderremoval.h"
#include "common/statics.h"
#include "storagetesthelpers.h"
#include "storage/dbfunc.h"
#include "storage/writeunits.h"
#include "workers/ebaykl_ads_text.h"

#include <QSqlQuery>
#include <QtTest>

#include <memory>

using Row = QMap<QString, QVariant>;

// Ads, folders and their presets in a fresh SQLite database per test.
class TestAdFolders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void refileDecisions_data();
    void refileDecisions();
    void refileClearsStaleCopyCounts();
    void refileWritesOnlyPostedFolders();
    void refileLeavesRowsChangedMeanwhile();
    void writesOfManyRowsStopAtTheEnd_data();
    void writesOfManyRowsStopAtTheEnd();

    void fixedCategory_data();
    void fixedCategory();
    void fixedCategoryPlatformRows();
    void fixedCategoryStopsOnCycle();

    void workEntries();

    void usedUserFoldersAsTheirRows_data();
    void usedUserFoldersAsTheirRows();

private:
    int addAd(const Row &values);
    int addFolder(const Row &values);
    QString adValue(int id, const QString &column);

    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_db;
};

// One database for the whole run (making the schema takes a while); every test
// starts from empty tables.
void TestAdFolders::initTestCase()
{
    m_dir.reset(new TestDataDir);
    resetStorageState();
    m_db.reset(new Dbfunc(m_dir->dataPath()));
}

void TestAdFolders::cleanupTestCase()
{
    m_db.reset();
    resetStorageState();
    m_dir.reset();
}

void TestAdFolders::init()
{
    for (const char *table : {"items", "ip_items_platforms", "accounts", "folders", "itemstofolders", "whatwedo"})
        QVERIFY(m_db->executeSQL(QStringLiteral("DELETE FROM ") + table));
}

int TestAdFolders::addAd(const Row &values)
{
    const int id = m_db->insertSqlClean(values, "items");
    if (id <= 0)
        qFatal("insert failed: %s", qPrintable(m_db->lastError));
    return id;
}

int TestAdFolders::addFolder(const Row &values)
{
    const int id = m_db->insertSqlClean(values, "folders");
    if (id <= 0)
        qFatal("insert failed: %s", qPrintable(m_db->lastError));
    return id;
}

QString TestAdFolders::adValue(int id, const QString &column)
{
    return m_db->selectOne(QString("SELECT %1 FROM items WHERE id=%2").arg(column).arg(id)).value();
}

void TestAdFolders::refileDecisions_data()
{
    // One ad per row. ip: platform rows as "state:active" separated by "|".
    // switches: e eBay Kleinanzeigen, m MarktDe, i platform rows, w willhaben's platform rows, q Quoka.
    QTest::addColumn<int>("folder");
    QTest::addColumn<QString>("ebay");   // "state:active"
    QTest::addColumn<QString>("marktde");
    QTest::addColumn<QString>("quoka");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<bool>("accountGone");
    QTest::addColumn<QString>("switches");
    QTest::addColumn<int>("expectedFolder");
    QTest::addColumn<QString>("expectedEbayState");
    QTest::addColumn<QString>("expectedIpStates");

    QTest::newRow("never posted anywhere: ended") << -9 << ":1" << ":0" << ":0" << "" << false << "" << -8 << "" << "";
    QTest::newRow("paused folder, all deleted: ended") << -7 << "DELETED:1" << ":0" << ":0" << "" << false << "" << -8 << "DELETED" << "";
    QTest::newRow("ended, active again on MarktDe") << -8 << "DELETED:1" << "ACTIVE:1" << ":0" << "" << false << "" << -9 << "DELETED" << "";
    QTest::newRow("ended, all deleted: stays") << -8 << "DELETED:1" << "DELETED:1" << ":0" << "" << false << "" << -8 << "DELETED" << "";
    QTest::newRow("paused wins over active") << -9 << "PAUSED:1" << "ACTIVE:1" << ":0" << "" << false << "" << -7 << "PAUSED" << "";
    QTest::newRow("paused on a platform row") << -9 << ":0" << ":0" << ":0" << "PAUSED:1" << false << "" << -7 << "" << "PAUSED";
    QTest::newRow("active but switched off: stays") << -9 << "ACTIVE:0" << ":0" << ":0" << "" << false << "" << -9 << "ACTIVE" << "";
    QTest::newRow("paused, active again") << -7 << "ACTIVE:1" << ":0" << ":0" << "" << false << "" << -9 << "ACTIVE" << "";
    QTest::newRow("one platform row deleted, one active: stays") << -9 << ":0" << ":0" << ":0" << "DELETED:1|ACTIVE:1" << false << "" << -9 << "" << "DELETED|ACTIVE";
    QTest::newRow("account gone: deleted and ended") << -9 << "ACTIVE:1" << ":0" << ":0" << "" << true << "" << -8 << "DELETED" << "";
    QTest::newRow("account gone, still active elsewhere") << -9 << "ACTIVE:1" << ":0" << "ACTIVE:1" << "" << true << "" << -9 << "DELETED" << "";
    QTest::newRow("delayed: stays") << -9 << "DELAYED:1" << ":0" << ":0" << "" << false << "" << -9 << "DELAYED" << "";
    QTest::newRow("deleted-agent is no deleted: stays") << -9 << "DELETEDAGENT:1" << ":0" << ":0" << "" << false << "" << -9 << "DELETEDAGENT" << "";
    QTest::newRow("template folder never moved") << -10 << "ACTIVE:1" << ":0" << ":0" << "" << false << "" << -10 << "ACTIVE" << "";
    QTest::newRow("outbox never moved") << -2 << ":1" << ":0" << ":0" << "" << false << "" << -2 << "" << "";
    QTest::newRow("user folder never moved") << 5 << "PAUSED:1" << ":0" << ":0" << "" << false << "" << 5 << "PAUSED" << "";
    QTest::newRow("count-down on, active in the same call") << -8 << "ACTIVE_3:1" << ":0" << ":0" << "" << false << "e" << -9 << "ACTIVE_2" << "";
    QTest::newRow("count-down off") << -9 << "ACTIVE_3:1" << ":0" << ":0" << "" << false << "" << -9 << "ACTIVE_3" << "";
    QTest::newRow("count-down of other marketplaces only") << -9 << "ACTIVE_3:1" << ":0" << ":0" << "" << false << "mqi" << -9 << "ACTIVE_3" << "";
    QTest::newRow("count-down to the word") << -9 << "ACTIVE_1:1" << ":0" << ":0" << "" << false << "e" << -9 << "ACTIVE" << "";
    QTest::newRow("count-down of a zero") << -9 << "ACTIVE_0:1" << ":0" << ":0" << "" << false << "e" << -9 << "ACTIVE" << "";
    QTest::newRow("count-down of no number") << -9 << "ACTIVE_x:1" << ":0" << ":0" << "" << false << "e" << -9 << "ACTIVE" << "";
    QTest::newRow("two underscores: unchanged") << -9 << "CAN_BE_EXTENDED:1" << ":0" << ":0" << "" << false << "e" << -9 << "CAN_BE_EXTENDED" << "";
    QTest::newRow("quote in a state is stored intact") << -9 << "ACT'IVE_2:1" << ":0" << ":0" << "" << false << "e" << -9 << "ACT'IVE_1" << "";
    QTest::newRow("count-down of platform rows") << -9 << ":0" << ":0" << ":0" << "ACTIVE_2:1|ACTIVE_1:1" << false << "i" << -9 << "" << "ACTIVE_1|ACTIVE";
    // The Shpock row waits for a round that read Shpock's listing whole.
    QTest::newRow("count-down of one platform's rows") << -9 << ":0" << ":0" << ":0" << "ACTIVE_2:1|ACTIVE_2:1" << false << "w" << -9 << "" << "ACTIVE_2|ACTIVE_1";
}

void TestAdFolders::refileDecisions()
{
    QFETCH(int, folder);
    QFETCH(QString, ebay);
    QFETCH(QString, marktde);
    QFETCH(QString, quoka);
    QFETCH(QString, ip);
    QFETCH(bool, accountGone);
    QFETCH(QString, switches);
    QFETCH(int, expectedFolder);
    QFETCH(QString, expectedEbayState);
    QFETCH(QString, expectedIpStates);

    const int account = m_db->insertSqlClean({{"username", "verkaeufer"}, {"platform", "eBay Kleinanzeigen"}}, "accounts");
    QVERIFY(account > 0);
    const int owner = accountGone ? account + 100 : account;
    const int ad = addAd({{"title", "Fahrrad"}, {"folder", folder},
                          {"state", ebay.section(':', 0, 0)}, {"ebay_active", ebay.section(':', 1)},
                          {"marktdestate", marktde.section(':', 0, 0)}, {"marktde_active", marktde.section(':', 1)},
                          {"quokastate", quoka.section(':', 0, 0)}, {"quoka_active", quoka.section(':', 1)},
                          {"account", owner}, {"account_marktde", account}, {"account_quoka", account}});
    const QStringList platforms{"shpock", "willhaben.at", "gebraucht.de"};
    const QStringList ipRows = ip.split('|', Qt::SkipEmptyParts);
    for (int i = 0; i < ipRows.size(); ++i)
        QVERIFY(m_db->insertSqlClean({{"ip_parentid", ad}, {"ip_platformtype", platforms.at(i)},
                                      {"ip_state", ipRows.at(i).section(':', 0, 0)},
                                      {"ip_active", ipRows.at(i).section(':', 1)}},
                                     "ip_items_platforms") > 0);

    Statics::MoveAdsToCorrectFolders(m_db.get(), switches.contains('e'), switches.contains('m'),
                                     switches.contains('i')   ? platforms
                                     : switches.contains('w') ? QStringList{"willhaben.at"}
                                                              : QStringList(),
                                     switches.contains('q'));

    QCOMPARE(adValue(ad, "folder").toInt(), expectedFolder);
    QCOMPARE(adValue(ad, "state"), expectedEbayState);
    QStringList ipStates;
    for (const Row &row : m_db->select(QString("SELECT ip_state FROM ip_items_platforms WHERE ip_parentid=%1 ORDER BY ip_id").arg(ad)).value())
        ipStates << row.value("ip_state").toString();
    QCOMPARE(ipStates.join('|'), expectedIpStates);
}

void TestAdFolders::refileClearsStaleCopyCounts()
{
    // Counts as the copies left them: moving a copy does not recount its stored ad.
    const int gone = addAd({{"title", "alle Kopien beendet"}, {"folder", 3}, {"hasonline", 1}});
    const int twice = addAd({{"title", "zwei gezählt"}, {"folder", 3}, {"hasonline", 2}});
    const int listed = addAd({{"title", "noch online"}, {"folder", 3}, {"hasonline", 1}});
    addAd({{"title", "Kopie"}, {"folder", -8}, {"parentad", gone}, {"state", "DELETED"}});
    addAd({{"title", "Kopie"}, {"folder", -8}, {"parentad", twice}, {"state", "DELETED"}});
    const int account = m_db->insertSqlClean({{"username", "v"}, {"platform", "eBay Kleinanzeigen"}}, "accounts");
    addAd({{"title", "Kopie"}, {"folder", -9}, {"parentad", listed}, {"state", "ACTIVE"}, {"account", account}});

    Statics::MoveAdsToCorrectFolders(m_db.get(), false, false, {}, false);

    QCOMPARE(adValue(gone, "hasonline"), QString("0"));
    QCOMPARE(adValue(twice, "hasonline"), QString("2"));
    QCOMPARE(adValue(listed, "hasonline").toInt(), 1);
}

void TestAdFolders::refileWritesOnlyPostedFolders()
{
    // Ids 9 and 10 compare as text in the other order; both are moved either way.
    for (int i = 8; i <= 10; ++i)
        addAd({{"id", i}, {"title", QString::number(i)}, {"folder", i >= 9 ? -9 : 4}});
    Statics::MoveAdsToCorrectFolders(m_db.get(), true, true, {"shpock", "willhaben.at"}, true);
    QCOMPARE(adValue(9, "folder"), QString("-8"));
    QCOMPARE(adValue(10, "folder"), QString("-8"));
    QCOMPARE(adValue(8, "folder"), QString("4"));
}

// Between the read and the writes of the re-filing another connection changes rows it read: an
// ad goes to the outbox, a posting gets a fresh count-down (posted anew). Each is left as it was
// changed; only the ad not touched meanwhile is moved and counted.
void TestAdFolders::refileLeavesRowsChangedMeanwhile()
{
    const int gone = addAd({{"title", "Konto gelöscht"}, {"folder", -9}, {"ebay_active", 1}, {"state", "ACTIVE"},
                            {"account", 999}});
    const int sent = addAd({{"title", "in den Ausgang"}, {"folder", -9}});
    const int account = m_db->insertSqlClean({{"username", "v"}, {"platform", "eBay Kleinanzeigen"}}, "accounts");
    const int posted = addAd({{"title", "neu inseriert"}, {"folder", -9}, {"ebay_active", 1}, {"state", "ACTIVE_2"},
                              {"account", account}});
    const int row = addAd({{"title", "Plattformzeile"}, {"folder", -9}});
    QVERIFY(m_db->insertSqlClean({{"ip_parentid", row}, {"ip_platformtype", "shpock"}, {"ip_state", "ACTIVE_2"},
                                  {"ip_active", 1}},
                                 "ip_items_platforms") > 0);
    // The account's postings marked gone take a unit of their own, before the read.
    slowFirstWrite(m_db->database(), QStringLiteral("state"), QStringLiteral("NEW.state = 'DELETED'"));
    bool changed = false;
    WriteUnits::setGapHook([&] {
        if (std::exchange(changed, true))
            return;
        const QString file = m_db->database().databaseName();
        QVERIFY(writeThroughAnotherConnection(file, QStringLiteral("UPDATE items SET folder = -2 WHERE id = %1").arg(sent)));
        QVERIFY(writeThroughAnotherConnection(
            file, QStringLiteral("UPDATE items SET state = 'ACTIVE_3' WHERE id = %1").arg(posted)));
        QVERIFY(writeThroughAnotherConnection(
            file, QStringLiteral("UPDATE ip_items_platforms SET ip_state = 'ACTIVE_3' WHERE ip_parentid = %1").arg(row)));
    });

    int moved = -1;
    const bool stood = Statics::MoveAdsToCorrectFolders(m_db.get(), true, false, {"shpock"}, false, &moved);
    WriteUnits::setGapHook(nullptr);
    QVERIFY(m_db->executeSQL(QStringLiteral("DROP TRIGGER temp.slow_first_write")));

    QVERIFY(changed);
    QVERIFY(stood);
    QCOMPARE(adValue(gone, "folder"), QString("-8"));
    QCOMPARE(moved, 1);
    QCOMPARE(adValue(sent, "folder"), QString("-2"));
    QCOMPARE(adValue(posted, "state"), QString("ACTIVE_3"));
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT ip_state FROM ip_items_platforms WHERE ip_parentid = ?"), {row}).value(),
             QString("ACTIVE_3"));
}

void TestAdFolders::writesOfManyRowsStopAtTheEnd_data()
{
    // Each writes the same change into 1,201 rows, more than two statements' worth.
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("changed"); // counts the rows changed
    QTest::newRow("re-filing of a deleted account's ads") << "refile" << "SELECT id FROM items WHERE folder = -8";
    QTest::newRow("count-downs") << "countdown" << "SELECT id FROM items WHERE state = 'ACTIVE_1'";
    QTest::newRow("online marks of stored ads") << "stored" << "SELECT id FROM items WHERE hasonline = 0";
    QTest::newRow("listings gone from the marketplace") << "gone" << "SELECT id FROM items WHERE state = 'DELETED'";
}

// Once the program ends they write nothing more; otherwise every row, in the same way over
// the statements' borders.
void TestAdFolders::writesOfManyRowsStopAtTheEnd()
{
    QFETCH(QString, site);
    QFETCH(QString, changed);
    const int rows = 2 * 600 + 1;
    const int account = m_db->insertSqlClean({{"username", "v"}, {"platform", "eBay Kleinanzeigen"}}, "accounts");
    QSqlDatabase &sql = m_db->database();
    QVERIFY(sql.transaction());
    QSqlQuery query(sql);
    QVERIFY(query.prepare("INSERT INTO items (title, folder, hasonline, account, ebay_active, state, itemid) "
                          "VALUES ('Rad', ?, ?, ?, 1, ?, ?)"));
    QStringList itemIds;
    for (int i = 0; i < rows; ++i) {
        itemIds << QString::number(700000 + i);
        query.addBindValue(site == "stored" ? 3 : -9);
        query.addBindValue(site == "stored" ? 1 : 0);
        query.addBindValue(site == "refile" ? account + 1 : account);
        query.addBindValue(site == "countdown" ? "ACTIVE_2" : "ACTIVE");
        query.addBindValue(itemIds.last());
        QVERIFY(query.exec());
    }
    QVERIFY(sql.commit());
    const auto run = [&] {
        if (site == "gone")
            AdsText::markGone(m_db.get(), "UPDATE items SET state='DELETED' WHERE state NOT LIKE 'ACTIVE_%' AND itemid IN (%1)",
                              {}, itemIds);
        else
            Statics::MoveAdsToCorrectFolders(m_db.get(), site == "countdown", false, {}, false);
    };

    QCoreApplication::instance()->setProperty("AppDown", 1);
    run();
    QCoreApplication::instance()->setProperty("AppDown", QVariant());
    QCOMPARE(m_db->selectCount(changed).value(), 0);
    run();
    QCOMPARE(m_db->selectCount(changed).value(), rows);
}

void TestAdFolders::fixedCategory_data()
{
    QTest::addColumn<QString>("column");     // the marketplace word: ebay, quoka, ...
    QTest::addColumn<QString>("setup");      // which folders carry a preset
    QTest::addColumn<QString>("expectedCategory");
    QTest::addColumn<QString>("expectedAttribute");

    QTest::newRow("own folder wins over shop categories") << "ebay" << "own,shop2" << "own-cat" << "own-attr";
    QTest::newRow("parent's preset") << "quoka" << "parent" << "parent-cat" << "parent-attr";
    QTest::newRow("grandparent's preset, empty attribute kept") << "markt" << "grandparent" << "grand-cat" << "";
    QTest::newRow("no preset up to the top") << "kalaydo" << "" << "alt" << "alt-attr";
    QTest::newRow("second shop category") << "ebay" << "shop2,parent" << "shop2-cat" << "shop2-attr";
    QTest::newRow("unknown column pair") << "text_ebay" << "own" << "alt" << "alt-attr";
    QTest::newRow("quote in the attribute") << "ebay" << "quote" << "q-cat" << "Farbe='rot'";
}

void TestAdFolders::fixedCategory()
{
    QFETCH(QString, column);
    QFETCH(QString, setup);
    QFETCH(QString, expectedCategory);
    QFETCH(QString, expectedAttribute);

    // cat_text_ebay is a real column of folders, but names no marketplace preset.
    const bool unknown = column == "text_ebay";
    const QString cat = "cat_" + column, attr = unknown ? "attr_ebay" : "attr_" + column;
    auto preset = [&](const QString &name, const QString &category, const QString &attribute) -> Row {
        if (!setup.split(',').contains(name))
            return Row();
        return Row{{cat, category}, {attr, attribute}};
    };
    auto withPreset = [](Row values, const Row &extra) {
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
            values.insert(it.key(), it.value());
        return values;
    };
    const int grandparent = addFolder(withPreset({{"foldername", "Oben"}, {"folderparentid", 0}},
                                                 preset("grandparent", "grand-cat", "")));
    const int parent = addFolder(withPreset({{"foldername", "Mitte"}, {"folderparentid", grandparent}},
                                            preset("parent", "parent-cat", "parent-attr")));
    Row own = withPreset({{"foldername", "Unten"}, {"folderparentid", parent}},
                         preset("own", "own-cat", "own-attr"));
    if (setup == "quote")
        own = withPreset(own, {{cat, "q-cat"}, {attr, "Farbe='rot'"}});
    const int folder = addFolder(own);
    addFolder({{"foldername", "Shop 1"}, {"externalid", "s_1"}, {"folderparentid", 0}});
    addFolder(withPreset({{"foldername", "Shop 2"}, {"externalid", "s_2"}, {"folderparentid", 0}},
                         preset("shop2", "shop2-cat", "shop2-attr")));
    QVERIFY(m_db->executeSQL("INSERT INTO itemstofolders (item_id, folder_id) VALUES ('art-1', 's_1')"));
    QVERIFY(m_db->executeSQL("INSERT INTO itemstofolders (item_id, folder_id) VALUES ('art-1', 's_2')"));

    const QMap<QString, QPair<QString, QString>> fields{
        {"ebay", {"categoryid", "attribute"}}, {"quoka", {"quokacatid", "quokacatattr"}},
        {"markt", {"marktdecatid", "marktdecatattr"}}, {"kalaydo", {"kalaydocatid", "kalaydocatattr"}},
        {"text_ebay", {"categoryid", "attribute"}}};
    const auto field = fields.value(column);
    const int ad = addAd({{"title", "Artikel"}, {"folder", folder}, {"externalid", "art-1"},
                          {field.first, "alt"}, {field.second, "alt-attr"}});

    QVERIFY(Statics::getFixedCategory(cat, attr, QString::number(folder), m_db.get(), QString::number(ad)));

    QCOMPARE(adValue(ad, field.first), expectedCategory);
    QCOMPARE(adValue(ad, field.second), expectedAttribute);
}

void TestAdFolders::fixedCategoryPlatformRows()
{
    const int presetFolder = addFolder({{"foldername", "Vorlagen"}, {"folderparentid", 0},
                                        {"cat_shpock", "sh-1"}, {"attr_shpock", "a=1"},
                                        {"cat_willhaben", "wh-1"}, {"attr_willhaben", "w=1"}});
    const int stored = addAd({{"title", "Vorlage"}, {"folder", presetFolder}});
    const int online = addAd({{"title", "Online"}, {"folder", -9}, {"parentad", stored}});
    QVERIFY(m_db->insertSqlClean({{"ip_parentid", online}, {"ip_platformtype", "willhaben.at"},
                                  {"ip_active", 1}, {"ip_catid", "old"}}, "ip_items_platforms") > 0);

    // The online copy in -9 takes the preset of its template's folder.
    QVERIFY(Statics::getFixedCategory("cat_shpock", "attr_shpock", "-9", m_db.get(), QString::number(online)));
    QVERIFY(Statics::getFixedCategory("cat_willhaben", "attr_willhaben", "-9", m_db.get(), QString::number(online)));

    const QList<Row> shpock = m_db->select(QString("SELECT * FROM ip_items_platforms WHERE ip_platformtype='shpock' AND ip_parentid=%1").arg(online)).value();
    QCOMPARE(shpock.size(), 1);
    QCOMPARE(shpock.first().value("ip_catid").toString(), QString("sh-1"));
    QCOMPARE(shpock.first().value("ip_catattr").toString(), QString("a=1"));
    QCOMPARE(shpock.first().value("ip_active").toInt(), 0);
    const QList<Row> willhaben = m_db->select(QString("SELECT * FROM ip_items_platforms WHERE ip_platformtype='willhaben.at' AND ip_parentid=%1").arg(online)).value();
    QCOMPARE(willhaben.size(), 1);
    QCOMPARE(willhaben.first().value("ip_catid").toString(), QString("wh-1"));
    QCOMPARE(willhaben.first().value("ip_active").toInt(), 1);

    // With parentad "0" folder -9 itself is looked up, which has no row: nothing is written.
    const int orphan = addAd({{"title", "Ohne Vorlage"}, {"folder", -9}, {"parentad", 0}});
    QVERIFY(Statics::getFixedCategory("cat_shpock", "attr_shpock", "-9", m_db.get(), QString::number(orphan)));
    QCOMPARE(m_db->selectCount(QString("SELECT * FROM ip_items_platforms WHERE ip_parentid=%1").arg(orphan)).value(), 0);
}

void TestAdFolders::fixedCategoryStopsOnCycle()
{
    const int a = addFolder({{"foldername", "A"}, {"folderparentid", 0}});
    const int b = addFolder({{"foldername", "B"}, {"folderparentid", a}});
    QVERIFY(m_db->executeSQL(QString("UPDATE folders SET folderparentid=%1 WHERE id=%2").arg(b).arg(a)));
    const int ad = addAd({{"title", "Kreis"}, {"folder", b}, {"categoryid", "alt"}});
    QVERIFY(Statics::getFixedCategory("cat_ebay", "attr_ebay", QString::number(b), m_db.get(), QString::number(ad)));
    QCOMPARE(adValue(ad, "categoryid"), QString("alt"));
}

void TestAdFolders::workEntries()
{
    const QString text = "Titel wurde geändert: \"neu\" statt 'alt'; DROP TABLE items; --";
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    Statics::addWorkEntry(m_db.get(), "42", text);
    Statics::addWorkEntry(m_db.get(), "42", "wurde neu erstellt");
    Statics::addWorkEntry(m_db.get(), "999999", "ohne Anzeige");

    const QList<Row> rows = m_db->select("SELECT * FROM whatwedo ORDER BY id").value();
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0).value("dbid").toString(), QString("42"));
    QCOMPARE(rows.at(0).value("infotext").toString(), text);
    QCOMPARE(rows.at(1).value("infotext").toString(), QString("wurde neu erstellt"));
    QCOMPARE(rows.at(2).value("dbid").toString(), QString("999999"));
    const QDateTime when = QDateTime::fromString(rows.at(0).value("indate").toString(), "yyyy-MM-dd HH:mm:ss");
    QVERIFY(when.isValid());
    QVERIFY(when >= before.addSecs(-1) && when <= QDateTime::currentDateTime().addSecs(1));
}

void TestAdFolders::usedUserFoldersAsTheirRows_data()
{
    // Each ad as "folder:folderactive".
    QTest::addColumn<QStringList>("ads");
    QTest::newRow("no ads") << QStringList();
    QTest::newRow("only folder roots") << QStringList{"-9:0", "-9:0", "-7:0", "-10:0", "5:0"};
    QTest::newRow("one user folder") << QStringList{"-9:0", "-9:12", "-9:12", "-9:0"};
    QTest::newRow("the smallest folder and pair first") << QStringList{"-10:-3", "-10:0", "-9:4"};
    QTest::newRow("below and above zero in one folder") << QStringList{"-9:-2", "-9:0", "-9:0", "-9:3", "-9:40"};
    QTest::newRow("last folder without a zero") << QStringList{"-9:0", "-7:1", "300:7", "300:8"};
    QTest::newRow("gaps between folders and pairs")
        << QStringList{"-9:0", "-9:11", "-7:0", "-2:5", "-2:5", "-1:0", "17:0", "17:9", "2000:-1", "2000:1"};
    QStringList many;
    for (int i = 0; i < 300; ++i)
        many << QStringLiteral("%1:%2").arg(-9 + i % 4).arg(i % 23 - 3);
    QTest::newRow("many pairs, many ads each") << many;
}

// The start's look for ads in lost user folders walks the index from pair to pair; it finds
// exactly the pairs the plain distinct read finds.
void TestAdFolders::usedUserFoldersAsTheirRows()
{
    QFETCH(QStringList, ads);
    for (const QString &ad : ads)
        addAd({{"title", "Anzeige"}, {"folder", ad.section(':', 0, 0).toInt()}, {"folderactive", ad.section(':', 1).toInt()}});
    const auto pairsOf = [](const QList<Row> &rows) {
        QStringList pairs;
        for (const Row &row : rows)
            pairs << row.value("folder").toString() + ':' + row.value("folderactive").toString();
        pairs.sort();
        return pairs;
    };
    const QStringList expected =
        pairsOf(m_db->select("SELECT DISTINCT folder, folderactive FROM items WHERE folderactive<>0").value());
    QCOMPARE(pairsOf(FolderRemoval::usedUserFolders(*m_db).value()), expected);
}

QTEST_GUILESS_MAIN(TestAdFolders)
#include "testadfolders.moc"
