// The XML ad feeds against a stand-in feed service: picture check and upload, the
// willhaben feed (compared with a golden file) and the generic feed.
#include "common/statics.h"
#include "shoptestkit.h"
#include "unreadabletable.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(StandInReply)

namespace {

// Bytes whose Base64 form holds "+" and "/".
const QByteArray kPictureBytes = QByteArray("\xfb\xef\xbe\xff\xff\xff", 6) + QByteArray("bild");

// The feed service: answers the check by the picture name and takes uploads.
class FeedService
{
public:
    explicit FeedService(StandInServer &server)
    {
        server.setFallback([this](const RecordedRequest &request) {
            QMutexLocker lock(&mutex);
            if (!request.path.endsWith(QLatin1String("/kovanta/check.php")))
                return StandInReply::text("", 404);
            if (request.method == "GET")
                return check;
            return request.body.startsWith("content=") ? content : upload;
        });
    }

    QMutex mutex;
    StandInReply check = StandInReply::text("FALSE");
    StandInReply upload = StandInReply::text("done");
    StandInReply content = StandInReply::text("ok");
};

// The form fields of a request body, decoded.
QMap<QString, QString> form(const QByteArray &body)
{
    QMap<QString, QString> fields;
    for (const QByteArray &pair : body.split('&')) {
        const int equals = pair.indexOf('=');
        fields.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(equals))),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(equals + 1))));
    }
    return fields;
}

// Reads a feed through an XML reader; the texts of the elements of that name, in order.
QStringList readBack(const QString &path, const QString &element, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("no file");
        return {};
    }
    QXmlStreamReader reader(&file);
    QStringList texts;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == element)
            texts << reader.readElementText();
    }
    *error = reader.hasError() ? reader.errorString() : QString();
    return texts;
}

} // namespace

class TestShopFeeds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pictureUpload_data();
    void pictureUpload();
    void pictureOutsideTheFolderMakesNoRequest();
    void silentServiceIsAskedOncePerFeed();
    void willhabenFeedMatchesGolden();
    void failedDocumentUploadLeavesNoEntry();
    void refusedStampsPublishNothingAndTell();
    void genericFeeds();
    void unreadableReadPublishesNothing_data();
    void unreadableReadPublishesNothing();
    void noGenericFeedWithoutInstallationCode();

private:
    void writePicture(const QString &name);
    int willhabenFixture();
    QList<RecordedRequest> posts(const QByteArray &firstField) const;

    std::unique_ptr<TemplateDatabase> m_template;
    std::unique_ptr<ShopTestEnvironment> m_env;
    std::unique_ptr<Shopware> m_worker;
    std::unique_ptr<ShopSignalLog> m_log;
    std::unique_ptr<FeedService> m_service;
};

void TestShopFeeds::initTestCase()
{
    qRegisterMetaType<NewsItem>();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
}

void TestShopFeeds::init()
{
    m_env = std::make_unique<ShopTestEnvironment>(*m_template);
    QVERIFY(m_env->ok);
    QCoreApplication::instance()->setProperty("feedurl", m_env->server.url("/feed"));
    QCoreApplication::instance()->setProperty("willhabenurl", m_env->server.url("/wh"));
    m_worker = std::make_unique<Shopware>();
    m_log = std::make_unique<ShopSignalLog>(*m_worker);
    m_service = std::make_unique<FeedService>(m_env->server);
}

void TestShopFeeds::cleanup()
{
    m_log.reset();
    m_worker.reset();
    m_service.reset();
    m_env.reset();
    QCoreApplication::instance()->setProperty("feedurl", QVariant());
    QCoreApplication::instance()->setProperty("willhabenurl", QVariant());
}

void TestShopFeeds::writePicture(const QString &name)
{
    QFile file(m_env->db->getCurrentAdImageDir() + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(kPictureBytes);
}

QList<RecordedRequest> TestShopFeeds::posts(const QByteArray &firstField) const
{
    QList<RecordedRequest> result;
    for (const RecordedRequest &request : m_env->server.requests()) {
        if (request.method == "POST" && request.body.startsWith(firstField + '='))
            result << request;
    }
    return result;
}

void TestShopFeeds::pictureUpload_data()
{
    QTest::addColumn<StandInReply>("check");
    QTest::addColumn<StandInReply>("upload");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<int>("uploads");

    QTest::newRow("missing, stored") << StandInReply::text("FALSE") << StandInReply::text("done") << true << 1;
    QTest::newRow("present") << StandInReply::text("TRUE") << StandInReply::text("done") << true << 0;
    QTest::newRow("other letter case") << StandInReply::text("false") << StandInReply::text("done") << true << 0;
    QTest::newRow("empty check") << StandInReply::text("") << StandInReply::text("done") << true << 1;
    QTest::newRow("failed check") << StandInReply::text("FALSE", 500) << StandInReply::text("done") << true << 1;
    QTest::newRow("silent check") << StandInReply::stalled() << StandInReply::text("done") << true << 1;
    QTest::newRow("upload refused") << StandInReply::text("FALSE") << StandInReply::text("error") << false << 1;
    QTest::newRow("upload silent") << StandInReply::text("FALSE") << StandInReply::stalled() << false << 1;
}

void TestShopFeeds::pictureUpload()
{
    QFETCH(StandInReply, check);
    QFETCH(StandInReply, upload);
    QFETCH(bool, listed);
    QFETCH(int, uploads);
    m_service->check = check;
    m_service->upload = upload;
    writePicture("rad 1.jpg");
    QCOMPARE(m_worker->feed_picture_upload("abc", "rad 1.jpg", *m_env->db), listed);

    const QList<RecordedRequest> checks = m_env->server.requestsTo("/feed/kovanta/check.php");
    QVERIFY(!checks.isEmpty());
    QCOMPARE(checks.first().method, QByteArray("GET"));
    QCOMPARE(checks.first().query.queryItemValue("filename", QUrl::FullyDecoded), QStringLiteral("abc_rad 1.jpg"));
    const QList<RecordedRequest> sent = posts("image");
    QCOMPARE(sent.size(), uploads);
    if (uploads > 0) {
        QCOMPARE(sent.first().header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        // "+" of the Base64 text is sent encoded, so the service reads the very bytes.
        QVERIFY(sent.first().body.contains("%2B"));
        QVERIFY(!sent.first().body.contains('+'));
        const QMap<QString, QString> fields = form(sent.first().body);
        QCOMPARE(QByteArray::fromBase64(fields.value("image").toLatin1()), kPictureBytes);
        QCOMPARE(fields.value("filename"), QStringLiteral("abc_rad 1.jpg"));
    }
    QCOMPARE(Shopware::feedPictureUrl("abc", "rad 1.jpg"), m_env->server.url("/feed") + "/kovanta/images/abc_rad 1.jpg");
}

void TestShopFeeds::pictureOutsideTheFolderMakesNoRequest()
{
    writePicture("da.jpg");
    QVERIFY(!m_worker->feed_picture_upload("abc", "fehlt.jpg", *m_env->db));
    QVERIFY(!m_worker->feed_picture_upload("abc", "../images/da.jpg", *m_env->db));
    QVERIFY(!m_worker->feed_picture_upload("abc", "..", *m_env->db));
    QCOMPARE(m_env->server.requestCount(), 0);
}

void TestShopFeeds::silentServiceIsAskedOncePerFeed()
{
    Dbfunc &db = *m_env->db;
    QVERIFY(db.setOption("appuid", "INST"));
    m_service->check = StandInReply::stalled();
    m_service->upload = StandInReply::stalled();
    for (int n = 1; n <= 3; ++n)
        QVERIFY(db.insertSqlClean({{"title", QStringLiteral("Rad %1").arg(n)}, {"folder", -9}, {"image", "a.png"}, {"image2", "b.png"}},
                                  "items") > 0);
    writePicture("a.png");
    writePicture("b.png");
    m_worker->global_feed(db);
    // The first picture's check and upload, then only the document.
    QCOMPARE(m_env->server.requestsTo("/feed/kovanta/check.php").size(), 3);
    QCOMPARE(posts("content").size(), 1);
    QString error;
    QCOMPARE(readBack(db.getCurrentDataDir() + "INST.xml", "TITLE", &error).size(), 3);
    QVERIFY(readBack(db.getCurrentDataDir() + "INST.xml", "PICTUREURL", &error).isEmpty());
    // The next feed asks again.
    m_service->check = StandInReply::text("TRUE");
    m_worker->global_feed(db);
    QCOMPARE(readBack(db.getCurrentDataDir() + "INST.xml", "PICTUREURL", &error).size(), 6);
}

int TestShopFeeds::willhabenFixture()
{
    Dbfunc &db = *m_env->db;
    QFile categories(db.getCurrentDataDir() + "willhaben.json");
    if (!categories.open(QIODevice::WriteOnly))
        return 0;
    categories.write(R"({"categories": [{"id": "9", "value": "Sport", "categories": [{"id": "10", "value": "Fahrräder", "categories": []}]}]})");
    categories.close();
    const QByteArray path = R"([{"treeId":9,"treeAttributes":[{"code":"EXTRAS","name":"Extras","possibleValues":[{"treeId":555,"code":"licht","label":"Licht"}]}]},
        {"treeId":10,"treeAttributes":[{"code":"COLOR","name":"Farbe","possibleValues":[{"treeId":123,"code":"red","label":"rot"}]},
        {"code":"COND","name":"Zustand","possibleValues":[{"treeId":7,"code":"used","label":"Gebraucht"}]}]}])";
    m_env->server.on("GET", "/wh/ajax/categorytree/pathfromroot/69/10", StandInReply::json(path));

    const auto account = [&db](const QString &extra, int active) {
        return db.insertSqlClean({{"accountname", "wh"}, {"platform", "willhaben.at"}, {"active", active},
                                  {"extradata", extra}, {"footer", "Ihr Team"}, {"myname", "Max"},
                                  {"username", "max@example.org"}, {"myphone", "0664 1"}, {"street", "Gasse 1"},
                                  {"postalcode", "1010 [Wien]"}, {"country", "-141"}},
                                 "accounts");
    };
    const int business = account("Firma GmbH", 1);
    const int inactive = account("Andere", 0);
    const int plain = account("", 1);
    const int folder = db.insertSqlClean({{"foldername", "Räder"}, {"modul", 0}, {"folderparentid", 0},
                                          {"cat_willhaben", "10"}, {"cat_text_willhaben", "Räder (Ordner)"},
                                          {"attr_willhaben", "2537=1"}},
                                         "folders");
    const auto ad = [&db](const QVariantMap &columns, int account, const QString &category, const QString &attributes) {
        QMap<QString, QVariant> row{{"title", "Rad"}, {"price", 100}, {"quantity", 1}, {"externalid", ""},
                                    {"external_change", "2024-01-31T09:05:00Z"}, {"desc", "Text"}};
        for (auto it = columns.cbegin(); it != columns.cend(); ++it)
            row.insert(it.key(), it.value());
        const int id = db.insertSqlClean(row, "items");
        const int link = db.insertSqlClean({{"ip_platformtype", "willhaben.at"}, {"ip_parentid", id}, {"ip_account", account},
                                            {"ip_active", 1}, {"ip_catid", category}, {"ip_catattr", attributes}},
                                           "ip_items_platforms");
        [&] { QVERIFY(link > 0); }();
        return id;
    };
    ad({{"title", "Rad ]]> neu"}, {"sku", "<&1"}, {"folder", -9}, {"quantity", 0}, {"image", "a.png"},
        {"image2", "fehlt.png"}, {"shopurl", "https://shop.example/1"},
        {"desc", "Zeile1\r\nZeile2 <span style=\"color:red\">x</span><i class=\"k\">y</i>"}},
       business, "10", "Farbe=123|Zustand=7|2536=1|Größe=XL|1abc=2|Marke=Foo Bar|555=1");
    const int stamped = ad({{"title", "Zweites"}, {"externalid", "uid_5"}, {"quantity", 2}, {"folder", folder},
                            {"external_change", ""}, {"notes", "Notiz"}},
                           business, "", "");
    ad({{"title", "Doppelt"}, {"externalid", "uid_5"}, {"quantity", 2}, {"folder", -9}}, business, "10", "");
    ad({{"title", "Beendet"}, {"folder", -8}}, business, "10", "");
    ad({{"title", "Ohne Bestand"}, {"externalid", "uid_6"}, {"quantity", 0}, {"folder", -9}}, business, "10", "");
    ad({{"title", "Ohne Kategorie"}, {"folder", -9}}, business, "", "");
    ad({{"title", "Inaktiv"}, {"folder", -9}}, inactive, "10", "");
    ad({{"title", "Privat"}, {"folder", -9}}, plain, "10", "");
    writePicture("a.png");
    return stamped;
}

void TestShopFeeds::willhabenFeedMatchesGolden()
{
    const int stamped = willhabenFixture();
    QVERIFY(stamped > 0);
    Dbfunc &db = *m_env->db;
    m_worker->willhaben_feed(db);

    const QString key = Statics::HashString("Firma GmbH");
    const QString path = db.getCurrentDataDir() + key + ".xml";
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    const QString stamp = db.selectOne("SELECT external_change FROM items WHERE id=?", {stamped}).value();
    QVERIFY(QDateTime::fromString(stamp, Qt::ISODate).isValid());
    QByteArray expected = StandInServer::fixture("shopfeeds/willhaben_feed.xml");
    expected.replace("{FEED}", m_env->server.url("/feed").toUtf8());
    expected.replace("{KEY}", key.toUtf8());
    expected.replace("{STAMP}", stamp.toUtf8());
    QCOMPARE(written, expected);

    QString error;
    const QStringList titles = readBack(path, "TITLE", &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(titles, (QStringList{"Zweites", "Rad ]]> neu"}));
    QCOMPARE(readBack(path, "ID", &error).last(), QStringLiteral("<&1"));

    // One category path request, one document, for the business account only.
    QCOMPARE(m_env->server.requestsTo("/wh/ajax/categorytree/pathfromroot/69/10").size(), 1);
    const QList<RecordedRequest> documents = posts("content");
    QCOMPARE(documents.size(), 1);
    const QMap<QString, QString> fields = form(documents.first().body);
    QCOMPARE(fields.value("targetContentFile"), key);
    QCOMPARE(QByteArray::fromBase64(fields.value("content").toLatin1()), written.mid(3));
    QCOMPARE(m_log->starting("news:"), QStringList{"news:info:Datenfeed willhaben:Ein neuer Datenfeed wurde erstellt und "
                                                   "steht online zum Abruf bereit"});
    QCOMPARE(m_log->starting("status:").last(), QStringLiteral("status:Erledigt"));
}

void TestShopFeeds::failedDocumentUploadLeavesNoEntry()
{
    willhabenFixture();
    m_service->content = StandInReply::text("Fehler", 500);
    m_worker->willhaben_feed(*m_env->db);
    QCOMPARE(posts("content").size(), 1);
    QVERIFY(m_log->starting("news:").isEmpty());
    QCOMPARE(m_env->db->selectCount("SELECT id FROM itemshistory WHERE title='Datenfeed willhaben'").value(), 0);
}

// The stamps of the feed's ads could not be stored: published, the next feed would show those
// ads as changed again. The feed waits for the next pass, and the seller is told.
void TestShopFeeds::refusedStampsPublishNothingAndTell()
{
    const int stamped = willhabenFixture();
    Dbfunc &db = *m_env->db;
    QVERIFY(db.executeSQL(QStringLiteral("CREATE TRIGGER refuse_stamps BEFORE UPDATE OF external_change ON items "
                                         "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")));

    m_worker->willhaben_feed(db);

    QVERIFY(posts("content").isEmpty());
    QCOMPARE(db.selectOne("SELECT external_change FROM items WHERE id=?", {stamped}).value(), QString(""));
    QCOMPARE(m_log->starting("news:"),
             QStringList{"news:xfail::Der Feed Datenfeed willhaben wurde nicht veröffentlicht, die Zeitstempel seiner "
                         "Anzeigen konnten nicht gespeichert werden (Datenträger voll)"});
}

void TestShopFeeds::unreadableReadPublishesNothing_data()
{
    QTest::addColumn<bool>("willhaben");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("table");
    // Read as its default, the choice would publish "Aktiv".
    QTest::newRow("the folders chosen") << false << "createfeed_folder" << QString();
    // A feed is the whole list: one made of a failed read takes the missing ads off.
    QTest::newRow("the ads of the folder") << false << QString() << "items";
    QTest::newRow("the folder links of an ad") << true << QString() << "itemstofolders";
    QTest::newRow("the categories of the folders") << true << QString() << "folders";
    // Unread, the descriptions would go out with the shortcut codes in them.
    QTest::newRow("the text shortcuts") << true << QString() << "textshortcuts";
}

// What the feed is made of can't be read: nothing is published and no entry says it was.
void TestShopFeeds::unreadableReadPublishesNothing()
{
    QFETCH(bool, willhaben);
    QFETCH(QString, option);
    QFETCH(QString, table);
    Dbfunc &db = *m_env->db;
    if (willhaben) {
        QVERIFY(willhabenFixture() > 0);
    } else {
        QVERIFY(db.setOption("appuid", "INST"));
        QVERIFY(db.setOption("createfeed_folder", "-7"));
        QVERIFY(db.insertSqlClean({{"title", "Rad"}, {"folder", -9}, {"image", "a.png"}}, "items") > 0);
        QVERIFY(db.insertSqlClean({{"title", "Pausiert"}, {"folder", -7}, {"image", "a.png"}}, "items") > 0);
        writePicture("a.png");
    }
    {
        UnreadableRead unreadable(db.database(), option, table);
        if (willhaben)
            m_worker->willhaben_feed(db);
        else
            m_worker->global_feed(db);
    }
    QVERIFY(posts("content").isEmpty());
    QVERIFY(m_log->starting("news:").isEmpty());
    if (!willhaben)
        QVERIFY(QDir(db.getCurrentDataDir()).entryList({"INST*.xml"}).isEmpty());
}

void TestShopFeeds::genericFeeds()
{
    Dbfunc &db = *m_env->db;
    QVERIFY(db.setOption("appuid", "INST"));
    QVERIFY(db.setOption("createfeed_folder", "-9,x,-7"));
    const int first = db.insertSqlClean({{"title", "Rad ]]> neu"}, {"sku", "<&1"}, {"folder", -9}, {"externalid", "u_1"},
                                         {"external_change", ""}, {"image", "a.png"}, {"postalcode", "50667 [Köln]"},
                                         {"desc", "a\r\nb"}},
                                        "items");
    QVERIFY(db.insertSqlClean({{"title", "Doppelt"}, {"folder", -9}, {"externalid", "u_1"}}, "items") > 0);
    const int second = db.insertSqlClean({{"title", "Pausiert"}, {"sku", ""}, {"folder", -7}}, "items");
    writePicture("a.png");
    m_worker->global_feed(db);

    QString error;
    const QString active = db.getCurrentDataDir() + "INST_-9.xml";
    QCOMPARE(readBack(active, "TITLE", &error), QStringList{"Rad ]]> neu"});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(readBack(active, "ID", &error), QStringList{"<&1"});
    QCOMPARE(readBack(active, "CONTACTZIP", &error), QStringList{"50667 "});
    QCOMPARE(readBack(active, "DESCRIPTION", &error), QStringList{"a<br/>b"});
    QCOMPARE(readBack(active, "PICTUREURL", &error),
             QStringList{m_env->server.url("/feed") + "/kovanta/images/" + Statics::HashString("INST_-9") + "_a.png"});
    const QString paused = db.getCurrentDataDir() + "INST_-7.xml";
    QCOMPARE(readBack(paused, "ID", &error), QStringList{QString::number(second)});
    QCOMPARE(readBack(paused, "REFERENCE", &error), QStringList{""});

    QStringList keys;
    for (const RecordedRequest &request : posts("content"))
        keys << form(request.body).value("targetContentFile");
    QCOMPARE(keys, (QStringList{Statics::HashString("INST_-9"), Statics::HashString("INST_-7")}));
    QCOMPARE(m_log->starting("news:info:Datenfeed:").size(), 2);
    QVERIFY(!db.selectOne("SELECT external_change FROM items WHERE id=?", {first}).value().isEmpty());
}

void TestShopFeeds::noGenericFeedWithoutInstallationCode()
{
    Dbfunc &db = *m_env->db;
    QVERIFY(db.setOption("appuid", ""));
    QVERIFY(db.insertSqlClean({{"title", "Rad"}, {"folder", -9}}, "items") > 0);
    m_worker->global_feed(db);
    QCOMPARE(m_env->server.requestCount(), 0);
    QVERIFY(!QFile::exists(db.getCurrentDataDir() + ".xml"));
    QVERIFY(m_log->starting("news:").isEmpty());
}

QTEST_GUILESS_MAIN(TestShopFeeds)
#include "testshopfeeds.moc"
