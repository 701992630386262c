// The widget-free side of the category chooser: the attribute string, the cached
// category documents, the cached attribute metadata and the suggestion requests.
#include "categories/attributemetadatacache.h"
#include "categories/attributestring.h"
#include "categories/categoryfilecache.h"
#include "categories/categoryrequests.h"
#include "marketplaces/categorymatchitem.h"
#include "standinserver.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"
#include "storagetesthelpers.h"
#include "testdatadir.h"

#include <QDate>
#include <QFile>
#include <QtTest>

#include <memory>

namespace {
const QByteArray kOtherDocument = R"({"category":{"value":{"category":[{"id":"1","localized-name":{"value":"Alt"}}]}}})";

QString today()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

void writeFile(const QString &path, const QByteArray &content, const QDateTime &modified)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Written out first, or closing the file would touch it again.
    QVERIFY(file.flush());
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
}

class TestCategoryFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void attributeEntries_data();
    void attributeEntries();
    void attributeFormatting();

    void categoryDocument_data();
    void categoryDocument();
    void fileFetchedOncePerDay();
    void brokenAnswerKeepsYesterdaysFile_data();
    void brokenAnswerKeepsYesterdaysFile();
    void noFileAndNoDownload();
    void ebayDocumentInOptions();

    void metadataCachedForTheDay();
    void metadataWithoutMarker();

    void ebaySuggestions();
    void suggestionsNeedAnAccount();

private:
    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_db;
    StandInServer m_server;
};

void TestCategoryFiles::initTestCase()
{
    m_dir.reset(new TestDataDir);
    resetStorageState();
    m_db.reset(new Dbfunc(m_dir->dataPath()));
    QCoreApplication::instance()->setProperty("avapiurl", m_server.url(QStringLiteral("/relay")));
}

void TestCategoryFiles::cleanupTestCase()
{
    m_db.reset();
    resetStorageState();
    m_dir.reset();
}

void TestCategoryFiles::init()
{
    for (const char *table : {"accounts", "options"})
        QVERIFY(m_db->executeSQL(QStringLiteral("DELETE FROM ") + table));
    for (const char *file : {"quokacats.json", "quokacats.json.download"})
        QFile::remove(m_db->getCurrentDataDir() + QLatin1String(file));
    m_server.reset();
    m_server.clearRequests();
}

// ---- attribute string ----

void TestCategoryFiles::attributeEntries_data()
{
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("firstFilled");
    QTest::addColumn<bool>("checked");
    QTest::newRow("first of a name wins") << "a=1|a=2" << "a" << "1" << "1" << true;
    QTest::newRow("value keeps its equals signs") << "a=x=y" << "a" << "x=y" << "x=y" << false;
    QTest::newRow("names are case-sensitive") << "A=1" << "a" << QString() << QString() << false;
    QTest::newRow("empty value, a later filled one") << "a=|a=5" << "a" << "" << "5" << false;
    QTest::newRow("check box passes other values over") << "a=yes|a=1" << "a" << "yes" << "yes" << true;
    QTest::newRow("a bar splits a value") << "a=rot|blau" << "a" << "rot" << "rot" << false;
    QTest::newRow("entry without equals has no name") << "a|a=2" << "a" << "2" << "2" << false;
    QTest::newRow("nothing saved") << "" << "a" << QString() << QString() << false;
}

void TestCategoryFiles::attributeEntries()
{
    QFETCH(QString, saved);
    QFETCH(QString, name);
    const QStringList entries = AttributeString::split(saved);
    QCOMPARE(AttributeString::join(entries), saved);
    QFETCH(QString, first);
    QCOMPARE(AttributeString::firstValue(entries, name), first);
    QCOMPARE(AttributeString::firstValue(entries, name).isNull(), first.isNull());
    QFETCH(QString, firstFilled);
    QCOMPARE(AttributeString::firstFilledValue(entries, name), firstFilled);
    QFETCH(bool, checked);
    QCOMPARE(AttributeString::contains(entries, name, QStringLiteral("1")), checked);
}

void TestCategoryFiles::attributeFormatting()
{
    QCOMPARE(AttributeString::number(65.5), QStringLiteral("65.5"));
    QCOMPARE(AttributeString::number(12345.67), QStringLiteral("12345.7"));
    QCOMPARE(AttributeString::number(1000000), QStringLiteral("1e+06"));
    const QDate march(2021, 3, 14);
    QCOMPARE(AttributeString::date(march, QStringLiteral("MM/yyyy")), QStringLiteral("2021-03"));
    QCOMPARE(AttributeString::date(march, QStringLiteral("yyyy")), QStringLiteral("2021"));
    QCOMPARE(AttributeString::date(march, QStringLiteral("dd.MM.yy")), QStringLiteral("2021-03-14"));
    QCOMPARE(AttributeString::readDate(QStringLiteral("2019"), QStringLiteral("yyyy")), QDate(2019, 1, 1));
    QCOMPARE(AttributeString::readDate(QStringLiteral("2021-03"), QStringLiteral("MM/yyyy")), QDate(2021, 3, 1));
    QVERIFY(!AttributeString::readDate(QStringLiteral("2021-13"), QStringLiteral("MM/yyyy")).isValid());
    QVERIFY(!AttributeString::readDate(QStringLiteral("2021-03-14"), QStringLiteral("dd.MM.yy")).isValid());
}

// ---- category documents ----

void TestCategoryFiles::categoryDocument_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("document");
    QTest::newRow("fixture") << StandInServer::fixture(QStringLiteral("categories/tree.json")) << true;
    QTest::newRow("empty tree") << QByteArray(R"({"category":{"value":{"category":[]}}})") << true;
    QTest::newRow("web page") << QByteArray("<html><body>Wartung</body></html>") << false;
    QTest::newRow("array") << QByteArray("[]") << false;
    QTest::newRow("wrapper without tree") << QByteArray(R"({"category":{"value":{}}})") << false;
    QTest::newRow("cut short") << StandInServer::fixture(QStringLiteral("categories/tree.json")).left(100) << false;
    QTest::newRow("nothing") << QByteArray() << false;
}

void TestCategoryFiles::categoryDocument()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, document);
    QCOMPARE(CategoryFileCache::isCategoryDocument(text), document);
}

void TestCategoryFiles::fileFetchedOncePerDay()
{
    const QByteArray tree = StandInServer::fixture(QStringLiteral("categories/tree.json"));
    m_server.on("GET", QStringLiteral("/relay/quokacats.json"), StandInReply::json(tree));
    CategoryFileCache cache(m_db->getCurrentDataDir(), QCoreApplication::instance()->property("avapiurl").toString());
    LogCapture log;
    QCOMPARE(cache.read(QStringLiteral("quokacats.json"), QStringLiteral("Download Quoka Categories")),
             QString::fromUtf8(tree));
    QVERIFY(cache.hasFile());
    QCOMPARE(log.countExact(QStringLiteral("Download Quoka Categories")), 1);
    // The same day: read from the file, no second request.
    QCOMPARE(cache.read(QStringLiteral("quokacats.json"), QStringLiteral("Download Quoka Categories")),
             QString::fromUtf8(tree));
    QCOMPARE(m_server.requestsTo(QStringLiteral("/relay/quokacats.json")).size(), 1);

    // Written yesterday: fetched again and replaced.
    const QString path = m_db->getCurrentDataDir() + QStringLiteral("quokacats.json");
    writeFile(path, kOtherDocument, QDateTime::currentDateTime().addDays(-1));
    QCOMPARE(cache.read(QStringLiteral("quokacats.json"), QStringLiteral("Download Quoka Categories")),
             QString::fromUtf8(tree));
    QCOMPARE(m_server.requestsTo(QStringLiteral("/relay/quokacats.json")).size(), 2);
    QCOMPARE(QFileInfo(path).lastModified().date(), QDate::currentDate());
    QVERIFY(!QFile::exists(path + QStringLiteral(".download")));
}

void TestCategoryFiles::brokenAnswerKeepsYesterdaysFile_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("server error") << 500 << QByteArray("oops");
    QTest::newRow("not found") << 404 << QByteArray();
    QTest::newRow("web page") << 200 << QByteArray("<html><body>Wartung</body></html>");
    QTest::newRow("cut short") << 200 << StandInServer::fixture(QStringLiteral("categories/tree.json")).left(120);
    QTest::newRow("other JSON") << 200 << QByteArray(R"({"error":"busy"})");
}

void TestCategoryFiles::brokenAnswerKeepsYesterdaysFile()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    m_server.on("GET", QStringLiteral("/relay/quokacats.json"), StandInReply::text(body, status));
    const QString path = m_db->getCurrentDataDir() + QStringLiteral("quokacats.json");
    writeFile(path, kOtherDocument, QDateTime::currentDateTime().addDays(-1));

    CategoryFileCache cache(m_db->getCurrentDataDir(), QCoreApplication::instance()->property("avapiurl").toString());
    QCOMPARE(cache.read(QStringLiteral("quokacats.json"), QStringLiteral("Download Quoka Categories")),
             QString::fromUtf8(kOtherDocument));
    QVERIFY(cache.hasFile());
    QCOMPARE(m_server.requestsTo(QStringLiteral("/relay/quokacats.json")).size(), 1);
    QCOMPARE(readFile(path), kOtherDocument);
    QVERIFY(!QFile::exists(path + QStringLiteral(".download")));
    // Still yesterday's: the next load tries again.
    cache.read(QStringLiteral("quokacats.json"), QString());
    QCOMPARE(m_server.requestsTo(QStringLiteral("/relay/quokacats.json")).size(), 2);
}

void TestCategoryFiles::noFileAndNoDownload()
{
    m_server.on("GET", QStringLiteral("/relay/quokacats.json"), StandInReply::text("<html>Fehler</html>"));
    CategoryFileCache cache(m_db->getCurrentDataDir(), QCoreApplication::instance()->property("avapiurl").toString());
    QCOMPARE(cache.read(QStringLiteral("quokacats.json"), QString()), QString());
    QVERIFY(!cache.hasFile());
    QVERIFY(!QFile::exists(m_db->getCurrentDataDir() + QStringLiteral("quokacats.json")));
}

void TestCategoryFiles::ebayDocumentInOptions()
{
    // Nothing stored: a missing day counts as today, the empty document as none.
    QCOMPARE(CategoryFileCache::storedEbayDocument(m_db.get()), QString());
    CategoryFileCache::storeEbayDocument(m_db.get(), QString::fromUtf8(kOtherDocument));
    QCOMPARE(m_db->getOption(QStringLiteral("catref")).valueOr(QString()), today());
    QCOMPARE(CategoryFileCache::storedEbayDocument(m_db.get()), QString::fromUtf8(kOtherDocument));
    QVERIFY2(m_db->setOption(QStringLiteral("catref"), QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy-MM-dd"))),
             qPrintable(m_db->lastError));
    QCOMPARE(CategoryFileCache::storedEbayDocument(m_db.get()), QString());
    QVERIFY2(m_db->setOption(QStringLiteral("catref"), today()), qPrintable(m_db->lastError));
    QVERIFY2(m_db->setOption(QStringLiteral("ebayklcats"), QStringLiteral("Fehler")), qPrintable(m_db->lastError));
    QCOMPARE(CategoryFileCache::storedEbayDocument(m_db.get()), QString());
}

// ---- attribute metadata ----

void TestCategoryFiles::metadataCachedForTheDay()
{
    AttributeMetadataCache cache(m_db.get(), QStringLiteral("attr_ref_"), QStringLiteral("declaredType"));
    int downloads = 0;
    QString answer = QStringLiteral("{\"declaredType\":1}");
    const auto download = [&] {
        ++downloads;
        return answer;
    };
    QList<bool> busy;
    const auto track = [&busy](bool on) { busy << on; };

    QCOMPARE(cache.fetch(QStringLiteral("161"), download, track), answer);
    QCOMPARE(downloads, 1);
    QCOMPARE(busy, QList<bool>({true, false}));
    QCOMPARE(m_db->getOption(QStringLiteral("attr_ref_161")).valueOr(QString()), today());
    QCOMPARE(m_db->getOption(QStringLiteral("attr_ref_161_data")).valueOr(QString()), answer);

    // Same day: the stored answer, no download, the trees untouched.
    QCOMPARE(cache.fetch(QStringLiteral("161"), download, track), answer);
    QCOMPARE(downloads, 1);
    QCOMPARE(busy.size(), 2);

    // Next day: downloaded again; an unusable answer is not stored over the good one.
    QVERIFY2(m_db->setOption(QStringLiteral("attr_ref_161"), QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy-MM-dd"))),
             qPrintable(m_db->lastError));
    answer = QString();
    QCOMPARE(cache.fetch(QStringLiteral("161"), download, track), QString());
    QCOMPARE(downloads, 2);
    QCOMPARE(busy.size(), 4);
    QCOMPARE(m_db->getOption(QStringLiteral("attr_ref_161_data")).valueOr(QString()), QStringLiteral("{\"declaredType\":1}"));
    QVERIFY(m_db->getOption(QStringLiteral("attr_ref_161")).valueOr(QString()) != today());
}

void TestCategoryFiles::metadataWithoutMarker()
{
    AttributeMetadataCache cache(m_db.get(), QStringLiteral("attr_ref_m_"), QStringLiteral("genericAttributes"));
    QVERIFY2(m_db->setOption(QStringLiteral("attr_ref_m_7"), today()), qPrintable(m_db->lastError));
    QVERIFY2(m_db->setOption(QStringLiteral("attr_ref_m_7_data"), QStringLiteral("[]")), qPrintable(m_db->lastError));
    int downloads = 0;
    bool busyCalled = false;
    // Today's stored answer lacks the marker: asked again, and kept whatever it is.
    const QString again = cache.fetch(
        QStringLiteral("7"),
        [&downloads] {
            ++downloads;
            return QStringLiteral("still nothing");
        },
        [&busyCalled](bool) { busyCalled = true; });
    QCOMPARE(again, QStringLiteral("still nothing"));
    QCOMPARE(downloads, 1);
    QVERIFY(!busyCalled);
    QCOMPARE(m_db->getOption(QStringLiteral("attr_ref_m_7_data")).valueOr(QString()), QStringLiteral("still nothing"));
}

// ---- suggestions ----

void TestCategoryFiles::ebaySuggestions()
{
    QVERIFY(m_db->insertSqlClean({{"platform", PlatformId::ebayKleinanzeigen()},
                                  {"username", "anna@example.org"},
                                  {"active", 1},
                                  {"token", "{\"userIdToken\" : \"tok-9\"}"}},
                                 "accounts") > 0);
    m_server.on("GET", QStringLiteral("/relay/ad_match_categories.php"),
                StandInReply::json(R"([{"categoryId":161,"subtitle":"Auto > Reifen","attributes":{"zustand":"neu","art":"winter"}},
                                       {"categoryId":173,"subtitle":"Auto > Felgen"}])"));
    bool hasAccount = false;
    QList<CategoryMatchItem *> found = CategoryRequests::suggestions(CategoryRequests::Market::EbayKleinanzeigen,
                                                                     QStringLiteral("Winterreifen"), m_db.get(), hasAccount);
    QVERIFY(hasAccount);
    QCOMPARE(found.size(), 2);
    QCOMPARE(found.at(0)->id, QStringLiteral("161"));
    QCOMPARE(found.at(0)->path, QStringLiteral("Auto > Reifen"));
    QCOMPARE(found.at(0)->attributes, QStringLiteral("art=winter|zustand=neu"));
    QCOMPARE(found.at(1)->attributes, QString());
    qDeleteAll(found);
    const RecordedRequest request = m_server.lastRequest();
    QCOMPARE(request.query.queryItemValue(QStringLiteral("q")), QStringLiteral("Winterreifen"));
}

void TestCategoryFiles::suggestionsNeedAnAccount()
{
    using Market = CategoryRequests::Market;
    bool hasAccount = true;
    QVERIFY(CategoryRequests::suggestions(Market::EbayKleinanzeigen, QStringLiteral("Rad"), m_db.get(), hasAccount)
                .isEmpty());
    QVERIFY(!hasAccount);
    // Inactive accounts do not count; Shpock makes no suggestions at all.
    QVERIFY(m_db->insertSqlClean({{"platform", PlatformId::quoka()}, {"username", "q"}, {"active", 0}}, "accounts") > 0);
    QVERIFY(m_db->insertSqlClean({{"platform", PlatformId::shpock()}, {"username", "s"}, {"active", 1}}, "accounts") > 0);
    CategoryRequests::suggestions(Market::Quoka, QStringLiteral("Rad"), m_db.get(), hasAccount);
    QVERIFY(!hasAccount);
    CategoryRequests::suggestions(Market::Shpock, QStringLiteral("Rad"), m_db.get(), hasAccount);
    QVERIFY(!hasAccount);
    QCOMPARE(m_server.requestCount(), 0);
}

QTEST_GUILESS_MAIN(TestCategoryFiles)
#include "testcategoryfiles.moc"
