// The JTL-Wawi road through the real QODBC driver: the connection, the catalogue
// look-ups, the category import, the prices, the article reader, the ad text and the
// article import with its stock pass. The merchandise database is a SQLite file behind
// the SQLite ODBC driver registered as "SQL Server"; T-SQL it cannot run is translated
// on the way, after the exact text was recorded.
#include "adactionstestkit.h"
#include "adlist/foldernode.h"
#include "common/refusedpictures.h"
#include "common/statics.h"
#include "craftedpictures.h"
#include "jtlfixture.h"
#include "shoptestkit.h"
#include "storage/aditem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kUid = QStringLiteral("uidj");

QString categoryList(const QList<FolderNode *> &nodes)
{
    QStringList parts;
    for (const FolderNode *node : nodes)
        parts << QStringLiteral("%1<%2:%3").arg(node->id).arg(node->modul).arg(node->name);
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TestJtlImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void connection();
    void unreachableSourceReportsAndNextInterfaceRuns();
    void catalogue();
    void categoryTree_data();
    void categoryTree();
    void categoryImportFollowsJtl();
    void failedOrEmptyCategoryReadDeletesNothing();
    void prices_data();
    void prices();
    void pageStatements_data();
    void pageStatements();
    void readerBatchesAndSkips();
    void readerTextsVariantsAndProperties();
    void picturesStopAtNineteen();
    void unfitPicturesAreRefused();
    void extraPicturesFillUpToNineteen();
    void endLeavesArticlesWithCutPictures();
    void adText_data();
    void adText();
    void importNewAndKnownArticles();
    void newArticleWithoutStock_data();
    void newArticleWithoutStock();
    void stockPassPausesAndResumes();
    void oneBadArticleIsReportedAndSkipped();
    void ignoreAndRepairOptions();
    void unreadableOptionImportsNothing_data();
    void unreadableOptionImportsNothing();
    void repairSetsCountersToTheirRows_data();
    void repairSetsCountersToTheirRows();
    void failingReadMidRunKeepsEverything();

private:
    bool connect();
    void prepareInterface(const QVariantMap &extra = {});
    // A small catalogue: 10 "Räder" with 12 "Kinder" below it, 20 "Zubehör".
    void addTree();
    // The tree, one article in stock in one of its categories, and the interface.
    void prepareOneArticle();
    // Articles 1 to `count` in "Kinder", each with stock.
    void addArticles(int count);
    AdItem readOne(int article, const QString &directives = QString(), int priceSource = -10, bool roundDown = false);

    QTemporaryDir m_odbc;
    QString m_skip;
    std::unique_ptr<TemplateDatabase> m_template;
    std::unique_ptr<ShopTestEnvironment> m_env;
    std::unique_ptr<JtlFixture> m_jtl;
    std::unique_ptr<JtlQueryRecorder> m_recorder;
    std::unique_ptr<Shopware> m_worker;
    std::unique_ptr<ShopSignalLog> m_log;
    FakeClients *m_clients = nullptr;
    int m_interface = 0;
};

void TestJtlImport::initTestCase()
{
    qRegisterMetaType<NewsItem>();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
    QVERIFY(m_odbc.isValid());
    if (!JtlFixture::registerDriver(m_odbc.path(), &m_skip) && qEnvironmentVariable("CI") == QLatin1String("true"))
        QFAIL(qPrintable(QStringLiteral("ODBC test driver missing under CI: ") + m_skip));
}

void TestJtlImport::init()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(QStringLiteral("ODBC test driver missing: run the tests through scripts/test.sh (") + m_skip
                         + QLatin1Char(')')));
    m_env = std::make_unique<ShopTestEnvironment>(*m_template);
    QVERIFY(m_env->ok);
    m_jtl = std::make_unique<JtlFixture>(m_env->dir.path() + QStringLiteral("/wawi.sqlite"));
    QVERIFY2(m_jtl->isValid(), qPrintable(m_jtl->lastError()));
    m_recorder = std::make_unique<JtlQueryRecorder>();
    m_worker = makeShopWorker(m_clients);
    m_log = std::make_unique<ShopSignalLog>(*m_worker);
}

void TestJtlImport::cleanup()
{
    m_log.reset();
    m_worker.reset();
    if (m_env)
        m_env->db->closeJtl();
    m_recorder.reset();
    m_jtl.reset();
    m_env.reset();
}

bool TestJtlImport::connect()
{
    return m_env->db->connectToJtl(
        QStringLiteral("DRIVER={SQL Server};SERVER=127.0.0.1;DATABASE=%1;Uid=sa;Pwd=geheim").arg(m_jtl->file()),
        QString());
}

void TestJtlImport::prepareInterface(const QVariantMap &extra)
{
    QVariantMap values{{"extapis_field1", "127.0.0.1"}, {"extapis_field3", m_jtl->file()},
                       {"extapis_field4", "sa"}, {"extapis_field6", "1"}, {"extapis_field2", "1433"}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        values.insert(it.key(), it.value());
    m_interface = m_env->addInterface("jtl", "Wawi", kUid, values);
    m_env->load(*m_worker, m_interface);
}

void TestJtlImport::addTree()
{
    m_jtl->addCategory(10, 0, "Räder");
    m_jtl->addCategory(12, 10, "Kinder");
    m_jtl->addCategory(20, 0, "Zubehör");
}

void TestJtlImport::addArticles(int count)
{
    for (int id = 1; id <= count; ++id) {
        m_jtl->addArticle(id);
        m_jtl->addText(id, QStringLiteral("T%1").arg(id), "Kurz", "Lang");
        m_jtl->link(id, 12);
        m_jtl->setStock(id, 2);
    }
}

AdItem TestJtlImport::readOne(int article, const QString &directives, int priceSource, bool roundDown)
{
    Dbfunc::JtlArticleQuery query;
    query.priceSource = priceSource;
    query.roundDown = roundDown;
    query.lastImportDay = QStringLiteral("1981-01-01");
    query.directives = directives;
    QMap<QString, int> cursors;
    bool more = false;
    QList<AdItem *> items = m_env->db->getJtlArticles(query, {12}, cursors, {}, more, {});
    AdItem result;
    for (const AdItem *item : qAsConst(items)) {
        if (item->id == QString::number(article))
            result = *item;
    }
    qDeleteAll(items);
    return result;
}

void TestJtlImport::connection()
{
    Dbfunc &db = *m_env->db;
    QVERIFY2(connect(), qPrintable(db.externalError));
    QCOMPARE(db.externalDb.connectionName(), QStringLiteral("DefaultConnection"));
    QCOMPARE(db.externalDb.driverName(), QStringLiteral("QODBC"));
    // A second connection under the same name replaces the first handle.
    QVERIFY(connect());
    QCOMPARE(db.getJtlLanguage(), 1);
    QCOMPARE(m_recorder->statements, QStringList{"SELECT kSprache FROM tSpracheUsed WHERE nStandard=1"});

    // A data source that does not open: the driver's text, without the password.
    QVERIFY(!db.connectToJtl(QStringLiteral("DRIVER={SQL Server};SERVER=x;DATABASE=/no/such/dir/w.db;Uid=sa;"
                                            "Pwd={geheim;1}"),
                             QStringLiteral("fromSetup")));
    QVERIFY(!db.externalError.isEmpty());
    QVERIFY(!db.externalError.contains(QLatin1String("geheim")));
    QCOMPARE(db.externalDb.connectionName(), QStringLiteral("fromSetup"));
}

void TestJtlImport::unreachableSourceReportsAndNextInterfaceRuns()
{
    addTree();
    m_env->addInterface("jtl", "Kaputt", "uidbad",
                        {{"extapis_field7", "DRIVER={SQL Server};DATABASE=/no/such/dir/w.db;Pwd=geheim"}});
    prepareInterface();
    Shopware worker;
    ShopSignalLog log(worker);
    runOnePass(worker);
    QStringList failures;
    for (const NewsItem &item : log.news) {
        if (item.infotype == QLatin1String("xfail"))
            failures << item.title + QStringLiteral(": ") + item.textinfo;
    }
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures.first().startsWith(QLatin1String("Kaputt: ")), qPrintable(failures.first()));
    QVERIFY(failures.first().size() > 8);
    QVERIFY(!failures.first().contains(QLatin1String("geheim")));
    // The next interface ran: its folders stand.
    QCOMPARE(m_env->folders(kUid).size(), 4);
}

void TestJtlImport::catalogue()
{
    QVERIFY(connect());
    m_jtl->exec("INSERT INTO tShop VALUES (7,'Alpha'),(3,'Zeta')");
    m_jtl->exec("INSERT INTO tPlattform VALUES (30,'eBay'),(2,'Shop'),(1,'Wawi')");
    m_jtl->exec("INSERT INTO tArtikelbildPlattform (kBild,kArtikel,kPlattform,nNr) VALUES (1,1,2,1),(2,1,30,1)");
    m_jtl->exec("INSERT INTO ebay_user VALUES (9,'zz'),(4,'aa')");
    m_jtl->exec("INSERT INTO tAttribut VALUES (5,0,'',10,'B',1,0,1),(6,1,'',10,'A',1,0,1),(7,0,'',12,'A',1,0,1),"
                "(8,0,'',10,'A',1,1,1)");
    m_jtl->exec("INSERT INTO tAttributSprache VALUES (6,1,'Preis Händler'),(7,0,'Farbe')");
    m_jtl->exec("INSERT INTO tKundenGruppe VALUES (1,'Endkunden',0),(2,'Händler',10)");
    Dbfunc &db = *m_env->db;
    QCOMPARE(db.getJTLShopAccounts(), (QMap<int, QString>{{3, "Zeta"}, {7, "Alpha"}}));
    QCOMPARE(db.getJTLPlattforms(), (QMap<int, QString>{{2, "Shop"}, {30, "eBay"}}));
    QCOMPARE(db.getJTLeBayAccounts(), (QMap<int, QString>{{4, "aa"}, {9, "zz"}}));
    QCOMPARE(db.getJtlIndividualFieldNames(1, true),
             (QStringList{"6!!!Preis Händler", "5!!!5 - Feldname nicht erkannt", "500002!!!Gruppe: Händler"}));
    QCOMPARE(db.getJtlIndividualFieldNames(1, false), QStringList{"7!!!Farbe"});
    QVERIFY(m_recorder->statements.contains(
        "SELECT kAttribut,nIstMehrsprachig,cBeschreibung,kFeldTyp,cGruppeName FROM tAttribut WHERE nIstFreifeld=1 AND "
        "nReadOnly=0 AND kFeldTyp=10  ORDER BY cGruppeName, nSortierung ASC"));
    QVERIFY(m_recorder->statements.contains("SELECT cName FROM tAttributSprache WHERE kAttribut=6 AND kSprache=1"));
    QVERIFY(m_recorder->statements.contains("SELECT cName FROM tAttributSprache WHERE kAttribut=5 AND kSprache=0"));
    QVERIFY(!db.jtlFailed);

    m_jtl->exec("INSERT INTO tkategorieartikel (kKategorie,kArtikel) VALUES (20,4),(12,4),(12,5)");
    QCOMPARE(db.getJtlArticleCat("4"), (QStringList{"20", "12"}));
    // Only numbers reach the statement.
    QCOMPARE(db.getJtlArticleCat("4 OR 1=1"), QStringList());
}

void TestJtlImport::categoryTree_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<int>("root");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("ids");
    const QStringList tree{"INSERT INTO tkategorie VALUES (10,0),(12,10),(14,12),(13,10),(20,0)",
                           "INSERT INTO tKategorieSprache VALUES (10,1,0,'Räder'),(12,1,0,'Kinder'),(14,1,0,'Laufrad'),"
                           "(13,1,0,'Damen'),(20,1,0,'Zubehör'),(12,1,3,'Shopname'),(13,2,0,'Ladies')"};
    QTest::newRow("whole tree, depth first, children by name")
        << tree << 0 << "10<0:Räder 13<10:Damen 12<10:Kinder 14<12:Laufrad 20<0:Zubehör" << 5;
    QTest::newRow("root 12 first, then its subtree") << tree << 12 << "12<0:Kinder 14<12:Laufrad" << 5;
    QTest::newRow("no shop-0 name hides the subtree")
        << QStringList{tree.first(), "INSERT INTO tKategorieSprache VALUES (10,1,0,'Räder'),(12,1,3,'Shop'),"
                                     "(14,1,0,'Laufrad'),(20,1,0,'Zubehör')"}
        << 0 << "10<0:Räder 20<0:Zubehör" << 5;
    QTest::newRow("empty table") << QStringList() << 0 << "" << 0;
    QTest::newRow("a loop ends")
        << QStringList{"INSERT INTO tkategorie VALUES (10,0),(11,10),(12,11),(11,12)",
                       "INSERT INTO tKategorieSprache VALUES (10,1,0,'a'),(11,1,0,'b'),(12,1,0,'c')"}
        << 0 << "10<0:a 11<10:b 12<11:c" << 4;
}

void TestJtlImport::categoryTree()
{
    QFETCH(QStringList, setup);
    QFETCH(int, root);
    QFETCH(QString, expected);
    QFETCH(int, ids);
    for (const QString &statement : setup)
        QVERIFY2(m_jtl->exec(statement), qPrintable(m_jtl->lastError()));
    QVERIFY(connect());
    QStringList categoryIds;
    const QList<FolderNode *> nodes = m_env->db->getJtlCategories(root, categoryIds);
    const QString result = categoryList(nodes);
    qDeleteAll(nodes);
    QCOMPARE(result, expected);
    QCOMPARE(categoryIds.size(), ids);
    QVERIFY(!m_env->db->jtlFailed);
}

void TestJtlImport::categoryImportFollowsJtl()
{
    addTree();
    QVERIFY(connect());
    prepareInterface();
    Dbfunc &db = *m_env->db;
    QVERIFY2(m_worker->GetCategoriesFromJtl(db), qPrintable(m_worker->lastError));
    QCOMPARE(m_env->folders(kUid), (QStringList{"uidj_0|Wawi|-33|JTL", "uidj_10|Räder|uidj_0|JTLFolder",
                                                 "uidj_12|Kinder|uidj_10|JTLFolder", "uidj_20|Zubehör|uidj_0|JTLFolder"}));
    const int kinder = db.selectOne("SELECT id FROM folders WHERE externalid='uidj_12'").value().toInt();
    const int ad = db.insertSqlClean({{"title", "Rad"}, {"externalid", "uidj_1"}, {"folder", kinder}}, "items");
    QVERIFY(db.insertSqlClean({{"folder_id", "uidj_12"}, {"item_id", "uidj_1"}}, "itemstofolders") > 0);
    QVERIFY(db.insertSqlClean({{"folder_id", "uidj_20"}, {"item_id", "uidj_1"}}, "itemstofolders") > 0);

    // 12 deleted in JTL-Wawi, 20 moved below 10 and renamed.
    m_jtl->exec("DELETE FROM tkategorie WHERE kKategorie=12");
    m_jtl->exec("UPDATE tkategorie SET kOberKategorie=10 WHERE kKategorie=20");
    m_jtl->exec("UPDATE tKategorieSprache SET cName='Teile' WHERE kKategorie=20");
    m_log->lines.clear();
    QVERIFY(m_worker->GetCategoriesFromJtl(db));
    QCOMPARE(m_env->folders(kUid), (QStringList{"uidj_0|Wawi|-33|JTL", "uidj_10|Räder|uidj_0|JTLFolder",
                                                 "uidj_20|Teile|uidj_10|JTLFolder"}));
    QCOMPARE(db.selectOne("SELECT folder FROM items WHERE id=?", {ad}).value(), QStringLiteral("0"));
    QCOMPARE(db.selectOne("SELECT group_concat(folder_id) FROM itemstofolders").value(), QStringLiteral("uidj_20"));
    QCOMPARE(m_log->starting("remove:"), (QStringList{"remove:uidj_12", "remove:uidj_20"}));
    // The moved folder is shown again below its new parent.
    QVERIFY(m_log->lines.indexOf(QRegularExpression("item:\\d+:uidj_20:uidj_10:Teile"))
            > m_log->lines.indexOf("remove:uidj_20"));
}

void TestJtlImport::failedOrEmptyCategoryReadDeletesNothing()
{
    addTree();
    QVERIFY(connect());
    prepareInterface();
    Dbfunc &db = *m_env->db;
    QVERIFY(m_worker->GetCategoriesFromJtl(db));
    const QStringList before = m_env->folders(kUid);

    m_jtl->exec("DELETE FROM tkategorie");
    QVERIFY(!m_worker->GetCategoriesFromJtl(db));
    QVERIFY(!m_worker->lastError.isEmpty());
    QCOMPARE(m_env->folders(kUid), before);

    m_jtl->exec("DROP TABLE tkategorie");
    QVERIFY(!m_worker->GetCategoriesFromJtl(db));
    QVERIFY2(m_worker->lastError.contains("tkategorie"), qPrintable(m_worker->lastError));
    QCOMPARE(m_env->folders(kUid), before);
}

void TestJtlImport::prices_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<int>("source");
    QTest::addColumn<bool>("roundDown");
    QTest::addColumn<int>("price");
    QTest::addColumn<QString>("gross");
    QTest::addColumn<QString>("net");
    QTest::addColumn<QString>("vat");
    QTest::addColumn<QString>("title");

    const QString rates = QStringLiteral("INSERT INTO tSteuersatz VALUES (2,%1)");
    const QString taxClass2 = QStringLiteral("UPDATE tArtikel SET kSteuerklasse=2");
    QTest::newRow("19 %") << QStringList() << -10 << false << 12 << "11,90" << "10" << "1,90" << "Rad";
    QTest::newRow("19 %, rounded down") << QStringList() << 0 << true << 11 << "11,90" << "10" << "1,90" << "Rad";
    QTest::newRow("20, 19 and 7 give 7") << QStringList{taxClass2, rates.arg(20), rates.arg(19), rates.arg(7)} << -10
                                         << false << 11 << "10,70" << "10" << "0,70" << "Rad";
    QTest::newRow("20 and 10 give 19") << QStringList{taxClass2, rates.arg(20), rates.arg(10)} << -10 << false << 12
                                       << "11,90" << "10" << "1,90" << "Rad";
    QTest::newRow("16 alone") << QStringList{taxClass2, rates.arg(16)} << -10 << false << 12 << "11,60" << "10"
                              << "1,60" << "Rad";
    QTest::newRow("no rates, no VAT") << QStringList{"UPDATE tArtikel SET kSteuerklasse=9"} << -10 << false << 10
                                      << "10" << "10" << "0" << "Rad";
    QTest::newRow("recommended price: net and VAT of that price")
        << QStringList{"UPDATE tArtikel SET fUVP=23.8"} << -9 << false << 24 << "23,80" << "20" << "3,80" << "Rad";
    QTest::newRow("group without price row: 10 % discount")
        << QStringList{"INSERT INTO tKundenGruppe VALUES (2,'Händler',10)"} << 500002 << false << 11 << "10,71" << "9"
        << "1,71" << "Rad";
    QTest::newRow("group price row")
        << QStringList{"INSERT INTO tPreis VALUES (5,2,1)", "INSERT INTO tPreisDetail VALUES (5,0,8)"} << 500002
        << false << 10 << "9,52" << "8" << "1,52" << "Rad";
    QTest::newRow("active special price wins")
        << QStringList{"UPDATE tArtikel SET fUVP=23.8",
                       "INSERT INTO tartikelsonderpreis VALUES (3,1,1,'2020-01-01 00:00:00',NULL,0)",
                       "INSERT INTO tSonderpreise VALUES (3,0,5)"}
        << -9 << false << 6 << "5,95" << "5" << "0,95" << "Rad";
    QTest::newRow("ended special price is ignored")
        << QStringList{"INSERT INTO tartikelsonderpreis VALUES (3,1,1,'2020-01-01 00:00:00','2021-01-01 00:00:00',0)",
                       "INSERT INTO tSonderpreise VALUES (3,0,5)"}
        << -10 << false << 12 << "11,90" << "10" << "1,90" << "Rad";
    QTest::newRow("base price before the title")
        << QStringList{"UPDATE tArtikel SET fGrundpreisMenge=1, fMassMenge=0.5, kGrundPreisEinheit=3",
                       "INSERT INTO tMassEinheit VALUES (3,'kg')"}
        << -10 << false << 12 << "11,90" << "10" << "1,90" << "(24.00€/1kg) Rad";
}

void TestJtlImport::prices()
{
    QFETCH(QStringList, setup);
    QFETCH(int, source);
    QFETCH(bool, roundDown);
    m_jtl->addArticle(1);
    m_jtl->addText(1, "Rad", "Kurz", "Lang");
    m_jtl->link(1, 12);
    for (const QString &statement : setup)
        QVERIFY2(m_jtl->exec(statement), qPrintable(m_jtl->lastError()));
    QVERIFY(connect());
    const AdItem item = readOne(1, QString(), source, roundDown);
    QVERIFY(!m_env->db->jtlFailed);
    QTEST(item.price, "price");
    QTEST(item.grossprice, "gross");
    QTEST(item.netprice, "net");
    QTEST(item.vat, "vat");
    QTEST(item.title, "title");
}

void TestJtlImport::pageStatements_data()
{
    QTest::addColumn<int>("noVariants");
    QTest::addColumn<QString>("directives");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << 0 << ""
                           << "SELECT TOP 50 tA.* FROM tArtikel tA,tkategorieartikel tK WHERE tA.kArtikel>0 AND "
                              "tK.kArtikel=tA.kArtikel AND tK.kKategorie IN (12,20) AND dMod >= CAST('2024-04-30 "
                              "00:00:00' AS DATE) AND tA.cAktiv = 'Y' ORDER BY tA.kArtikel ASC";
    QTest::newRow("no variants") << 1 << ""
                                 << "SELECT TOP 50 tA.* FROM tArtikel tA,tkategorieartikel tK WHERE tA.kVaterArtikel=0 "
                                    "AND tA.kArtikel>0 AND tK.kArtikel=tA.kArtikel AND tK.kKategorie IN (12,20) AND "
                                    "dMod >= CAST('2024-04-30' AS DATE) AND tA.cAktiv = 'Y' ORDER BY tA.kArtikel ASC";
    QTest::newRow("shop") << 0 << "JTLSHOP[3]"
                          << "SELECT TOP 50 tA.* FROM tArtikel tA,tkategorieartikel tK, tArtikelShop tS WHERE "
                             "tA.kArtikel>0 AND tK.kArtikel=tA.kArtikel AND ts.kArtikel=tA.kArtikel AND tK.kKategorie "
                             "IN (12,20) AND dMod >= CAST('2024-04-30 00:00:00' AS DATE) AND tA.cAktiv = 'Y'  AND "
                             "tS.kShop = 3 ORDER BY tA.kArtikel ASC";
    QTest::newRow("shop, no variants")
        << 1 << "JTLSHOP[3]"
        << "SELECT TOP 50 tA.* FROM tArtikel tA,tkategorieartikel tK, tArtikelShop tS WHERE tA.kVaterArtikel=0 AND "
           "tA.kArtikel>0 AND tK.kArtikel=tA.kArtikel AND ts.kArtikel=tA.kArtikel AND tK.kKategorie IN (12,20) AND "
           "dMod >= CAST('2024-04-30' AS DATE) AND tA.cAktiv = 'Y'  AND tS.kShop = 3 ORDER BY tA.kArtikel ASC";
}

void TestJtlImport::pageStatements()
{
    QFETCH(int, noVariants);
    QFETCH(QString, directives);
    QFETCH(QString, expected);
    m_jtl->addArticle(1);
    m_jtl->addText(1, "Rad", "Kurz", "Lang");
    m_jtl->link(1, 12);
    m_jtl->exec("INSERT INTO tArtikelShop VALUES (1,3)");
    QVERIFY(connect());
    Dbfunc::JtlArticleQuery query;
    query.noVariants = noVariants;
    query.lastImportDay = QStringLiteral("2024-04-30");
    query.directives = directives;
    QMap<QString, int> cursors;
    bool more = false;
    QList<AdItem *> items = m_env->db->getJtlArticles(query, {12, 20}, cursors, {}, more, {});
    QCOMPARE(items.size(), 1);
    qDeleteAll(items);
    QCOMPARE(m_recorder->starting("SELECT TOP 50 tA.*"), QStringList{expected});
    QVERIFY(more);
    QCOMPARE(cursors.value("12,20"), 1);
    // A number the shop directive does not hold never reaches the statement.
    m_recorder->statements.clear();
    query.directives = QStringLiteral("JTLSHOP[3 OR 1=1]");
    cursors.clear();
    items = m_env->db->getJtlArticles(query, {12, 20}, cursors, {}, more, {});
    QVERIFY(items.isEmpty());
    QVERIFY(m_env->db->jtlFailed);
    QVERIFY(m_recorder->starting("SELECT TOP 50").isEmpty());
}

void TestJtlImport::readerBatchesAndSkips()
{
    Dbfunc &db = *m_env->db;
    // Article 1 in two categories of the first batch, 2 ignored by its tag, 3 unchanged, 4 inactive.
    for (int id = 1; id <= 4; ++id) {
        m_jtl->addArticle(id, {{"cAktiv", id == 4 ? "N" : "Y"}});
        m_jtl->addText(id, QStringLiteral("T%1").arg(id), id == 2 ? "Nicht EbKl{# zeigen" : "Kurz", "Lang");
        m_jtl->setStock(id, 5);
    }
    m_jtl->link(1, 105);
    m_jtl->link(1, 101);
    for (int id = 2; id <= 4; ++id)
        m_jtl->link(id, 101);
    QVERIFY(connect());
    QList<int> categories;
    for (int id = 101; id <= 163; ++id)
        categories << id;
    Dbfunc::JtlArticleQuery query;
    query.lastImportDay = QStringLiteral("1981-01-01");
    QMap<QString, int> cursors;
    bool more = false;
    const QMap<QString, QString> known{{"3", "2024-05-01T10:00:00.0005,2024-05-01T10:00:00.0005"},
                                       {"1", "2024-05-01T10:00:00.0005,2024-05-01T10:00:00.0004"}};
    QList<AdItem *> items = db.getJtlArticles(query, categories, cursors, known, more, {});
    QStringList read;
    for (const AdItem *item : qAsConst(items))
        read << QStringLiteral("%1:%2:%3:%4").arg(item->id).arg(item->folder).arg(item->catids.size()).arg(item->quantity);
    qDeleteAll(items);
    // 1 is returned once, its first category by link order as folder.
    QCOMPARE(read, QStringList{"1:105:1:5"});
    QVERIFY(more);
    // 63 categories: batches of 31, 31 and 1.
    QCOMPARE(m_recorder->starting("SELECT TOP 50 tA.*").size(), 3);
    QCOMPARE(cursors.size(), 3);
    QCOMPARE(cursors.value(QStringLiteral("163")), -1);
    QVERIFY(!db.jtlFailed);

    // The next call asks only the batch that still had rows; it has none left now.
    m_recorder->statements.clear();
    items = db.getJtlArticles(query, categories, cursors, known, more, {});
    QVERIFY(items.isEmpty());
    QVERIFY(!more);
    QCOMPARE(m_recorder->starting("SELECT TOP 50 tA.*").size(), 1);
    QVERIFY(m_recorder->starting("SELECT TOP 50 tA.*").first().contains("tA.kArtikel>3 "));

    // 62 categories make two batches; the count adds them up.
    categories.removeLast();
    m_recorder->statements.clear();
    QCOMPARE(db.getJtlArticlesTotalCount(categories, QString()), 4);
    QCOMPARE(m_recorder->starting("SELECT count(tA.kArtikel)").size(), 2);

    // Stock pages.
    int cursor = 0;
    QMap<int, int> stock;
    QVERIFY(db.getJtlStock(cursor, stock));
    QCOMPARE(cursor, 3);
    QCOMPARE(stock, (QMap<int, int>{{1, 5}, {2, 5}, {3, 5}}));
    QVERIFY(!db.getJtlStock(cursor, stock));
    QCOMPARE(db.getJTLStockCount(), 3);
}

void TestJtlImport::readerTextsVariantsAndProperties()
{
    m_jtl->addArticle(1, {{"nIstVater", 1}, {"cArtNr", "RAD-1"}});
    m_jtl->addText(1, "Rad", "Nr. $cArtNr$<br />\n<p>x</p>\n", "Lang");
    m_jtl->link(1, 12);
    m_jtl->addArticle(2, {{"kVaterArtikel", 1}, {"cArtNr", "RAD-S"}, {"kVersandklasse", 4}});
    m_jtl->addText(2, "Rad S", "", "");
    m_jtl->setStock(2, 2);
    m_jtl->addArticle(3, {{"kVaterArtikel", 1}, {"cLagerAktiv", "N"}, {"cArtNr", "RAD-M"}, {"fVKNetto", 20}});
    m_jtl->addText(3, "Rad M", "", "");
    m_jtl->addArticle(4, {{"kVaterArtikel", 1}, {"cArtNr", "RAD-L"}});
    m_jtl->addText(4, "Rad L", "", "");
    m_jtl->setStock(4, 0);
    m_jtl->exec("INSERT INTO tVersandklasse VALUES (4,'Sperrgut')");
    m_jtl->exec("INSERT INTO tArtikelMerkmal VALUES (1,1,11),(1,2,12),(1,3,13)");
    m_jtl->exec("INSERT INTO tmerkmal VALUES (1),(2),(3)");
    m_jtl->exec("INSERT INTO tMerkmalSprache VALUES (1,'Farbe'),(2,'Größe'),(3,'Material')");
    m_jtl->exec("INSERT INTO tMerkmalWertSprache VALUES (11,'rot'),(12,'L'),(13,'Stahl')");
    QVERIFY(connect());

    const AdItem all = readOne(1);
    QCOMPARE(all.desc, QStringLiteral("Nr. RAD-1<br><p>x</p>"));
    QCOMPARE(all.childs, QStringLiteral("\nRAD-S / Rad S: 11.9 EUR inkl. MwSt. Frachtkosten: Sperrgut"
                                        "\nRAD-M / Rad M: 23.8 EUR inkl. MwSt."));
    QCOMPARE(all.properties, QStringLiteral("• Farbe: rot\n• Größe: L\n• Material: Stahl"));
    const AdItem some = readOne(1, QStringLiteral("PROPERTIESONLY[Farbe|Material]"));
    QCOMPARE(some.properties, QStringLiteral("• Farbe: rot\n• Material: Stahl"));
    const AdItem combined = readOne(1, QStringLiteral("COMBINEDESC[]"));
    QVERIFY2(combined.desc.endsWith(QLatin1String("</p>Lang")), qPrintable(combined.desc));
}

void TestJtlImport::picturesStopAtNineteen()
{
    const QByteArray jpeg = shopPicture("JPEG");
    for (int i = 1; i <= 25; ++i)
        m_jtl->addPicture(1, 100 + i, i, jpeg);
    m_jtl->addPicture(1, 300, 1, jpeg, 30);
    QVERIFY(connect());
    AdItem item;
    item.id = QStringLiteral("1");
    m_env->db->getJtlImages(1, item, kUid, 1, 0);
    QCOMPARE(item.images.size(), 19);
    const QString first = kUid + QStringLiteral("1_") + Statics::HashString("101") + QStringLiteral("..jpg");
    QCOMPARE(item.images.first(), first);
    QFile file(m_env->db->getCurrentAdImageDir() + first);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), jpeg);
    QCOMPARE(QDir(m_env->db->getCurrentAdImageDir()).entryList(QDir::Files).size(), 19);
    // Names already listed are not taken again.
    m_env->db->getJtlImages(1, item, kUid, 1, 0);
    QCOMPARE(item.images.size(), 19);
}

// The shop's database holds what its users uploaded: only fit pictures are stored, each named by
// its format, and the refused ones are noted for the pass's entry.
void TestJtlImport::unfitPicturesAreRefused()
{
    const QList<CraftedPictures::Served> pictures = CraftedPictures::unfitAmongFit();
    for (int number = 0; number < pictures.size(); ++number)
        m_jtl->addPicture(1, 100 + number, number + 1, pictures.at(number).bytes);
    QVERIFY(connect());
    AdItem item;
    item.id = QStringLiteral("1");
    RefusedPictures refused;
    m_env->db->getJtlImages(1, item, kUid, 1, 0, &refused);
    const auto name = [](int picture, const char *extension) {
        return kUid + QStringLiteral("1_") + Statics::HashString(QString::number(picture)) + QLatin1String(extension);
    };
    QCOMPARE(item.images, (QStringList{name(101, "..jpg"), name(105, "..png")}));
    QStringList stored = item.images;
    stored.sort();
    QCOMPARE(QDir(m_env->db->getCurrentAdImageDir()).entryList(QDir::Files | QDir::Hidden), stored);
    QCOMPARE(refused.count(), 4);
}

void TestJtlImport::extraPicturesFillUpToNineteen()
{
    addTree();
    m_jtl->addArticle(1);
    m_jtl->addText(1, "Rad", "Kurz", "Lang");
    m_jtl->link(1, 12);
    m_jtl->setStock(1, 1);
    const QByteArray jpeg = shopPicture("JPEG");
    for (int i = 1; i <= 17; ++i)
        m_jtl->addPicture(1, 100 + i, i, jpeg);
    m_env->server.setFallback([jpeg](const RecordedRequest &) { return StandInReply::text(jpeg); });
    QStringList urls;
    for (const char *name : {"/a.jpg", "/b.jpg", "/c.jpg"})
        urls << QStringLiteral("ADDIMAGE[%1]").arg(m_env->server.url(QLatin1String(name)));
    QVERIFY(connect());
    prepareInterface({{"extapis_fixtext", urls.join('\n')}});
    Dbfunc &db = *m_env->db;
    QVERIFY(m_worker->GetCategoriesFromJtl(db));
    QVERIFY(m_worker->GetArticlesFromJtl(db, 0, 0, 0, 0, 0, 0));
    QCOMPARE(m_env->server.requestCount(), 2);
    QCOMPARE(m_env->server.requests().last().path, QStringLiteral("/b.jpg"));
    const QString b = Statics::HashString(m_env->server.url("/b.jpg") + "1") + ".jpg";
    QCOMPARE(db.selectOne("SELECT image19 FROM items WHERE externalid='uidj_1'").value(), b);
    QCOMPARE(db.selectOne("SELECT image20 FROM items WHERE externalid='uidj_1'").value(), QString());
}

void TestJtlImport::endLeavesArticlesWithCutPictures()
{
    // The program's end comes during the second article's added picture: the first article
    // stands with it, the rest wait for the next run, as the stamp stays.
    addTree();
    addArticles(3);
    const QByteArray jpeg = shopPicture("JPEG");
    m_env->server.setFallback([jpeg, asked = std::make_shared<QAtomicInt>(0)](const RecordedRequest &) {
        const int number = asked->fetchAndAddOrdered(1) + 1;
        if (number < 2)
            return StandInReply::text(jpeg);
        if (number == 2)
            QMetaObject::invokeMethod(QCoreApplication::instance(),
                [] { QCoreApplication::instance()->setProperty("AppDown", 1); }, Qt::QueuedConnection);
        return StandInReply::stalled();
    });
    QVERIFY(connect());
    prepareInterface({{"extapis_fixtext", "ADDIMAGE[" + m_env->server.url("/extra.jpg") + "]"},
                      {"extapis_lastrefresh", "2024-01-01"}});
    Dbfunc &db = *m_env->db;
    QVERIFY(m_worker->GetCategoriesFromJtl(db));
    m_worker->GetArticlesFromJtl(db, 0, 0, 0, 0, 0, 0);
    QCoreApplication::instance()->setProperty("AppDown", 0);

    QCOMPARE(db.selectOne("SELECT group_concat(externalid) FROM items").value(), QStringLiteral("uidj_1"));
    QCOMPARE(db.selectOne("SELECT image FROM items WHERE externalid='uidj_1'").value(),
             Statics::HashString(m_env->server.url("/extra.jpg") + "1") + ".jpg");
    QCOMPARE(db.selectOne("SELECT extapis_lastrefresh FROM extapis WHERE id=?", {m_interface}).value(),
             QStringLiteral("2024-01-01"));
}

void TestJtlImport::adText_data()
{
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QString>("fix");
    QTest::addColumn<QString>("desc");
    QTest::addColumn<QString>("childs");
    QTest::addColumn<QString>("properties");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("title");
    QTest::newRow("no [desc]: appended") << "[title] für [price] €\n" << "" << "Schön [sku]" << "" << ""
                                         << "Rad für 11,90 €\nSchön A-1" << "Rad";
    QTest::newRow("empty template, variants appended") << "" << "" << "Text" << "\nA-2 / S: 5 EUR" << ""
                                                       << "Text\n\nVarianten:\n\nA-2 / S: 5 EUR" << "Rad";
    QTest::newRow("HIDEVARIANTS[] drops them") << "" << "HIDEVARIANTS[]" << "Text" << "\nA-2" << "" << "Text"
                                               << "Rad";
    QTest::newRow("[childs] where it stands") << "[childs]|[desc]" << "" << "Text" << "\nA-2" << ""
                                              << "\nA-2|Text" << "Rad";
    QTest::newRow("four <br/> make one blank line") << "[desc]" << "" << "a<br/><br/><br/><br/>b" << "" << ""
                                                    << "a\n\nb" << "Rad";
    QTest::newRow("property heading with lines") << "[desc][properties]Merkmale:[/properties]" << "" << "T" << ""
                                                 << "• Farbe: rot" << "TMerkmale:\n• Farbe: rot" << "Rad";
    QTest::newRow("property heading without lines") << "[desc][properties]Merkmale:[/properties]" << "" << "T" << ""
                                                    << "" << "T" << "Rad";
    QTest::newRow("IGNOREPROPERTIES") << "[desc]$properties$M:$/properties$" << "IGNOREPROPERTIES" << "T" << ""
                                      << "• Farbe: rot" << "T" << "Rad";
    QTest::newRow("ADDTOTITLE trimmed") << "[desc] [title]" << "ADDTOTITLE[  neu  ]" << "T" << "" << "" << "T Rad"
                                        << "Rad neu";
    QTest::newRow("prices and id") << "[id]:[netprice]+[vat]" << "" << "" << "" << "" << "7:10+1,90" << "Rad";
}

void TestJtlImport::adText()
{
    QFETCH(QString, templ);
    QFETCH(QString, fix);
    AdItem item;
    item.id = QStringLiteral("7");
    item.sku = QStringLiteral("A-1");
    item.title = QStringLiteral("Rad");
    item.grossprice = QStringLiteral("11,90");
    item.netprice = QStringLiteral("10");
    item.vat = QStringLiteral("1,90");
    QFETCH(QString, desc);
    QFETCH(QString, childs);
    QFETCH(QString, properties);
    item.desc = desc;
    item.childs = childs;
    item.properties = properties;
    QTEST(Shopware::jtlAdText(item, templ, fix), "expected");
    QTEST(item.title, "title");
}

void TestJtlImport::importNewAndKnownArticles()
{
    addTree();
    m_jtl->addArticle(1, {{"cArtNr", "RAD-1"}});
    m_jtl->addText(1, "Rad", "Kurz", "Lang");
    m_jtl->link(1, 12);
    m_jtl->link(1, 20);
    m_jtl->setStock(1, 4);
    m_jtl->addPicture(1, 101, 1, shopPicture("JPEG"));
    m_jtl->addArticle(2);
    m_jtl->addText(2, "Klingel", "Kling", "");
    m_jtl->link(2, 20);
    m_jtl->setStock(2, 1);
    QVERIFY(connect());
    prepareInterface({{"extapis_field12", "[title]: [desc]"}, {"extapis_overwrite_all", 1},
                      {"extapis_account_quoka", 7}, {"extapis_lastrefresh", "2024-01-01"}});
    Dbfunc &db = *m_env->db;
    QVERIFY(m_worker->GetCategoriesFromJtl(db));
    m_log->lines.clear();
    QVERIFY2(m_worker->GetArticlesFromJtl(db, 0, 0, 7, 0, 0, 0), qPrintable(m_worker->lastError));
    const QString kinder = db.selectOne("SELECT id FROM folders WHERE externalid='uidj_12'").value();
    const DbRows rows = db.select("SELECT externalid, title, `desc`, price, quantity, folder, sku, image, account_quoka, "
                                  "quoka_active, external_change FROM items ORDER BY externalid").value();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).value("title").toString(), QStringLiteral("Rad"));
    QCOMPARE(rows.at(0).value("desc").toString(), QStringLiteral("Rad: Kurz"));
    QCOMPARE(rows.at(0).value("price").toInt(), 12);
    QCOMPARE(rows.at(0).value("quantity").toInt(), 4);
    QCOMPARE(rows.at(0).value("folder").toString(), kinder);
    QCOMPARE(rows.at(0).value("sku").toString(), QStringLiteral("RAD-1"));
    QCOMPARE(rows.at(0).value("account_quoka").toInt(), 7);
    QVERIFY(rows.at(0).value("image").toString().endsWith("..jpg"));
    QCOMPARE(rows.at(0).value("external_change").toString(), QStringLiteral("2024-05-01T10:00:00.000"));
    QCOMPARE(db.selectOne("SELECT group_concat(folder_id) FROM itemstofolders WHERE item_id='uidj_1'").value(),
             QStringLiteral("uidj_20"));
    QCOMPARE(m_log->starting("news:newjtl").size(), 2);
    QCOMPARE(db.selectOne("SELECT extapis_lastrefresh FROM extapis WHERE id=?", {m_interface}).value(),
             QDate::currentDate().toString("yyyy-MM-dd"));

    // Unchanged: the reader leaves both out, nothing is written.
    const auto rewind = [&] {
        QVERIFY(db.executeSQL("UPDATE extapis SET extapis_lastrefresh='2024-01-01' WHERE id=?", {m_interface}));
        m_env->load(*m_worker, m_interface);
    };
    rewind();
    m_recorder->statements.clear();
    QVERIFY(m_worker->GetArticlesFromJtl(db, 0, 0, 7, 0, 0, 0));
    QVERIFY(m_recorder->starting("SELECT * FROM tArtikelBeschreibung").isEmpty());

    // Changed in JTL-Wawi: the ad and its online copy in -7 get the new texts, the copy is queued.
    const int copy = db.insertSqlClean({{"title", "Rad"}, {"externalid", "uidj_1"}, {"folder", -7}, {"price", 12},
                                        {"quantity", 4}, {"quoka_active", 1}, {"external_change", "2024-05-01T10:00:00.000"}},
                                       "items");
    m_jtl->exec("UPDATE tArtikel SET dMod='2024-06-01T08:00:00.000', fVKNetto=20 WHERE kArtikel=1");
    m_jtl->exec("UPDATE tArtikelBeschreibung SET cName='Rad neu' WHERE kArtikel=1");
    rewind();
    QVERIFY(m_worker->GetArticlesFromJtl(db, 0, 0, 7, 0, 0, 0));
    QCOMPARE(db.selectOne("SELECT group_concat(v) FROM (SELECT title || '/' || price || '/' || folder AS v FROM items "
                          "WHERE externalid='uidj_1' ORDER BY id)").value(),
             QStringLiteral("Rad neu/24/%1,Rad neu/24/-2").arg(kinder));
    QCOMPARE(db.selectOne("SELECT folderold FROM items WHERE id=?", {copy}).value(), QStringLiteral("-7"));
    QCOMPARE(db.selectOne("SELECT do_update_quoka FROM items WHERE id=?", {copy}).value(), QStringLiteral("1"));
}

void TestJtlImport::newArticleWithoutStock_data()
{
    QTest::addColumn<int>("stockAction");
    QTest::addColumn<int>("ads");
    QTest::newRow("-10 keeps quantities only: taken") << -10 << 1;
    QTest::newRow("-9 pauses: skipped") << -9 << 0;
    QTest::newRow("-8 ends: skipped") << -8 << 0;
}

void TestJtlImport::newArticleWithoutStock()
{
    QFETCH(int, stockAction);
    addTree();
    m_jtl->addArticle(1);
    m_jtl->addText(1, "Rad", "Kurz", "Lang");
    m_jtl->link(1, 12);
    m_jtl->setStock(1, 0);
    QVERIFY(connect());
    prepareInterface({{"extapis_nostockaction", stockAction}});
    QVERIFY(m_worker->GetCategoriesFromJtl(*m_env->db));
    QVERIFY(m_worker->GetArticlesFromJtl(*m_env->db, 0, 0, 0, 0, 0, 0));
    QTEST(m_env->db->selectCount("SELECT id FROM items").value(), "ads");
}

void TestJtlImport::stockPassPausesAndResumes()
{
    addTree();
    m_jtl->addArticle(1);
    m_jtl->addArticle(2);
    m_jtl->setStock(1, 0);
    m_jtl->setStock(2, 3);
    QVERIFY(connect());
    prepareInterface({{"extapis_nostockaction", -9}});
    Dbfunc &db = *m_env->db;
    QVERIFY(m_worker->GetCategoriesFromJtl(db));
    const int account = db.insertSqlClean({{"accountname", "e"}, {"platform", "eBay Kleinanzeigen"}, {"username", "e"},
                                           {"password", ""}, {"active", 1}},
                                          "accounts");
    const auto onlineCopy = [&](const char *externalId, int folder, const char *itemId, const char *state) {
        return db.insertSqlClean({{"title", "Rad"}, {"externalid", externalId}, {"folder", folder}, {"quantity", 1},
                                  {"account", account}, {"ebay_active", 1}, {"itemid", itemId}, {"state", state}},
                                 "items");
    };
    const int active = onlineCopy("uidj_1", -9, "e1", "ACTIVE");
    const int pausedOutOfStock = onlineCopy("uidj_1", -7, "e2", "PAUSED");
    const int paused = onlineCopy("uidj_2", -7, "e3", "PAUSED");
    QVERIFY(m_worker->GetArticlesFromJtl(db, 0, 0, 0, 0, 0, 0));
    QCOMPARE(m_clients->calls, (QStringList{QStringLiteral("PauseAd:%1:e1").arg(account),
                                            QStringLiteral("ResumeAd:%1:e3").arg(account)}));
    QCOMPARE(db.selectOne("SELECT group_concat(quantity) FROM items WHERE id IN (?,?,?) ORDER BY id",
                          {active, pausedOutOfStock, paused}).value(),
             QStringLiteral("0,0,3"));
    QVERIFY(!m_log->starting("status:Bestände JTL").isEmpty());
}

void TestJtlImport::oneBadArticleIsReportedAndSkipped()
{
    addTree();
    for (int id = 1; id <= 3; ++id) {
        m_jtl->addArticle(id);
        m_jtl->setStock(id, id * 2);
    }
    m_jtl->addText(1, "Kaputt", "Kurz", "Lang");
    m_jtl->addText(2, "Gut", "Kurz", "Lang");
    m_jtl->link(1, 12);
    m_jtl->link(2, 12);
    QVERIFY(connect());
    prepareInterface({{"extapis_lastrefresh", "2024-01-01"}});
    Dbfunc &db = *m_env->db;
    QVERIFY(m_worker->GetCategoriesFromJtl(db));
    // Article 2 waits scheduled, article 3 is not read but has an ad.
    const int scheduled = db.insertSqlClean({{"title", "Gut"}, {"externalid", "uidj_2"}, {"folder", -3},
                                             {"quantity", 1}, {"external_change", "2023-01-01T00:00:00.000"}},
                                            "items");
    const int unread = db.insertSqlClean({{"title", "X"}, {"externalid", "uidj_3"}, {"folder", -9}, {"quantity", 1}},
                                         "items");
    QVERIFY(db.executeSQL("CREATE TRIGGER kaputt BEFORE INSERT ON items WHEN NEW.title='Kaputt' "
                          "BEGIN SELECT RAISE(ABORT,'kaputt'); END"));
    m_log->lines.clear();
    QVERIFY(m_worker->GetArticlesFromJtl(db, 0, 0, 0, 0, 0, 0));
    QCOMPARE(m_log->starting("news:xfail").size(), 1);
    QVERIFY(m_log->starting("news:xfail").first().contains("kaputt"));
    QCOMPARE(db.selectCount("SELECT id FROM items WHERE externalid='uidj_1'").value(), 0);
    // The scheduled ad stays where it is; the stock pass still ran.
    QCOMPARE(db.selectOne("SELECT folder || '/' || quantity FROM items WHERE id=?", {scheduled}).value(), QStringLiteral("-3/4"));
    QCOMPARE(db.selectOne("SELECT quantity FROM items WHERE id=?", {unread}).value(), QStringLiteral("6"));
    // The stamp waits until every article went in.
    QCOMPARE(db.selectOne("SELECT extapis_lastrefresh FROM extapis WHERE id=?", {m_interface}).value(),
             QStringLiteral("2024-01-01"));
}

void TestJtlImport::prepareOneArticle()
{
    addTree();
    m_jtl->addArticle(1);
    m_jtl->addText(1, "Rad", "Kurz", "Lang");
    m_jtl->link(1, 12);
    m_jtl->setStock(1, 2);
    prepareInterface();
}

void TestJtlImport::unreadableOptionImportsNothing_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("skip once") << "ignorejtl";
    QTest::newRow("repair the folders") << "fixjtl";
}

// What the seller asked of the next pass can't be read: the pass imports nothing, and the
// request stays for the next one.
void TestJtlImport::unreadableOptionImportsNothing()
{
    QFETCH(QString, option);
    prepareOneArticle();
    Dbfunc &db = *m_env->db;
    QVERIFY(db.setOption(option, "1"));
    QVERIFY(connect());
    m_env->load(*m_worker, m_interface);
    QVERIFY(m_worker->GetCategoriesFromJtl(db));
    {
        UnreadableOptions unreadable(db.database(), {option});
        QVERIFY(!m_worker->GetArticlesFromJtl(db, 0, 0, 0, 0, 0, 0));
    }
    QCOMPARE(db.selectCount("SELECT id FROM items WHERE externalid='uidj_1'").value(), 0);
    QCOMPARE(db.getOption(option).valueOr("x"), QStringLiteral("1"));
}

void TestJtlImport::ignoreAndRepairOptions()
{
    prepareOneArticle();
    const QString connection = QStringLiteral("DRIVER={SQL Server};SERVER=127.0.0.1;DATABASE=%1").arg(m_jtl->file());
    m_env->addInterface("jtl", "Zweite", "uidk", {{"extapis_field7", connection}});
    Dbfunc &db = *m_env->db;
    QVERIFY(db.executeSQL("UPDATE extapis SET extapis_field7=? WHERE id=?", {connection, m_interface}));
    QVERIFY(db.setOption("ignorejtl", "1"));
    {
        Shopware worker;
        runOnePass(worker);
    }
    // Interfaces run by name: "Wawi" is the first.
    QCOMPARE(db.getOption("ignorejtl").valueOr("x"), QStringLiteral("x"));
    QCOMPARE(db.selectCount("SELECT id FROM items WHERE externalid='uidj_1'").value(), 0);
    QCOMPARE(db.selectCount("SELECT id FROM items WHERE externalid='uidk_1'").value(), 1);

    // The repair pass files the ad by its JTL-Wawi categories, without a stamp.
    QVERIFY(connect());
    m_env->load(*m_worker, m_interface);
    QVERIFY(m_worker->GetCategoriesFromJtl(db));
    const int ad = db.insertSqlClean({{"title", "Rad"}, {"externalid", "uidj_1"}, {"folder", 99999}}, "items");
    m_jtl->link(1, 20);
    QVERIFY(db.setOption("fixjtl", "1"));
    QVERIFY(db.executeSQL("UPDATE extapis SET extapis_lastrefresh='' WHERE id=?", {m_interface}));
    m_log->lines.clear();
    QVERIFY(m_worker->GetArticlesFromJtl(db, 0, 0, 0, 0, 0, 0));
    QCOMPARE(db.getOption("fixjtl").valueOr("x"), QStringLiteral("x"));
    QCOMPARE(db.selectOne("SELECT folder FROM items WHERE id=?", {ad}).value(),
             db.selectOne("SELECT id FROM folders WHERE externalid='uidj_12'").value());
    QCOMPARE(db.selectOne("SELECT group_concat(folder_id) FROM itemstofolders WHERE item_id='uidj_1'").value(),
             QStringLiteral("uidj_20"));
    QCOMPARE(db.selectOne("SELECT extapis_lastrefresh FROM extapis WHERE id=?", {m_interface}).value(), QString());
    QCOMPARE(m_log->lines.last(), QStringLiteral("status:Erledigt"));
    QVERIFY(!m_log->starting("count:").isEmpty());
}

void TestJtlImport::repairSetsCountersToTheirRows_data()
{
    QTest::addColumn<int>("ads");
    QTest::addColumn<int>("links"); // further links into the folder, of online copies the pass leaves alone

    QTest::newRow("empty") << 0 << 0;
    QTest::newRow("one ad") << 1 << 0;
    QTest::newRow("several ads and links") << 3 << 2;
}

void TestJtlImport::repairSetsCountersToTheirRows()
{
    QFETCH(int, ads);
    QFETCH(int, links);
    addTree();
    for (int id = 1; id <= ads; ++id) {
        m_jtl->addArticle(id);
        m_jtl->link(id, 12);
    }
    QVERIFY(connect());
    prepareInterface();
    Dbfunc &db = *m_env->db;
    QVERIFY(m_worker->GetCategoriesFromJtl(db));
    const int folder = db.selectOne("SELECT id FROM folders WHERE externalid='uidj_12'").value().toInt();
    const int other = db.selectOne("SELECT id FROM folders WHERE externalid='uidj_20'").value().toInt();
    QVERIFY(folder > 0 && other > 0);
    for (int id = 1; id <= ads; ++id)
        QVERIFY(db.insertSqlClean({{"title", "Rad"}, {"externalid", QStringLiteral("uidj_%1").arg(id)}, {"folder", folder}},
                                  "items")
                > 0);
    for (int n = 1; n <= links; ++n)
        QVERIFY(db.executeSQL("INSERT INTO itemstofolders (folder_id,item_id) VALUES ('uidj_12',?)",
                              {QStringLiteral("uidj_%1").arg(100 + n)}));
    QVERIFY(db.setOption("fixjtl", "1"));
    m_log->lines.clear();
    QVERIFY(m_worker->GetArticlesFromJtl(db, 0, 0, 0, 0, 0, 0));
    // The pass sets the counters: the change of a folder is its number of ads and links.
    const QStringList counts = m_log->starting("count:");
    QVERIFY2(counts.contains(QStringLiteral("count:%1:%2").arg(folder).arg(ads + links)), qPrintable(counts.join(' ')));
    QVERIFY2(counts.contains(QStringLiteral("count:%1:0").arg(other)), qPrintable(counts.join(' ')));
}

void TestJtlImport::failingReadMidRunKeepsEverything()
{
    addTree();
    addArticles(3);
    QVERIFY(connect());
    prepareInterface({{"extapis_lastrefresh", "2024-01-01"}});
    Dbfunc &db = *m_env->db;
    QVERIFY(m_worker->GetCategoriesFromJtl(db));
    const int kept = db.insertSqlClean({{"title", "Alt"}, {"externalid", "uidj_9"}, {"folder", -9}, {"quantity", 1}},
                                       "items");
    // The properties table vanishes while the page is read.
    m_recorder->before = [this](const QString &sql) {
        if (sql.contains("tMerkmalWertSprache"))
            m_jtl->exec("DROP TABLE IF EXISTS tMerkmalWertSprache");
    };
    QVERIFY(!m_worker->GetArticlesFromJtl(db, 0, 0, 0, 0, 0, 0));
    QVERIFY2(m_worker->lastError.contains("tMerkmalWertSprache"), qPrintable(m_worker->lastError));
    QCOMPARE(db.selectCount("SELECT id FROM items").value(), 1);
    QCOMPARE(db.selectOne("SELECT quantity FROM items WHERE id=?", {kept}).value(), QStringLiteral("1"));
    QCOMPARE(db.selectOne("SELECT extapis_lastrefresh FROM extapis WHERE id=?", {m_interface}).value(),
             QStringLiteral("2024-01-01"));
}

QTEST_GUILESS_MAIN(TestJtlImport)
#include "testjtlimport.moc"
