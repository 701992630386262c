// The Shpock client against the stand-in: login, own ads, delisting, replies
// and offers with fixture query templates, listing on both roads with its
// picture uploads, and the location search.
#include "exiffixtures.h"
#include "multipartparts.h"
#include "standinserver.h"
#include "storagetesthelpers.h"
#include "templatedatabase.h"
#include "testdatadir.h"

#include "common/persistentcookiejar.h"
#include "marketplaces/api_shpock.h"
#include "storage/dbfunc.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

namespace {
QString scrambled(const QString &plain)
{
    SimpleCrypt crypt(CryptKeys::accountKey());
    return crypt.encryptToString(plain);
}

// Fixture query templates: each names itself in "query" and carries the placeholders.
const char *const kTemplates[][2] = {
    {"shpock_Login", R"({"query":"Login","variables":{"email":"$username$","password":"$password$"}})"},
    {"shpock_WatchList", R"({"query":"WatchList","variables":{"offset":$OFFSET$,"limit":$LIMIT$}})"},
    {"shpock_ItemPage", R"({"query":"ItemPage","variables":{"id":"$ADID$"}})"},
    {"shpock_ProfileMessages", R"({"query":"ProfileMessages"})"},
    {"shpock_ActivityGroup", R"({"query":"ActivityGroup","variables":{"itemId":"$itemid$","groupId":"$groupid$"}})"},
    {"shpock_AnswerQuestion",
     R"({"query":"AnswerQuestion","variables":{"text":"$message$","itemId":"$itemid$","questionId":"$questionid$","actId":"$actid$","groupId":"$groupid$"}})"},
    {"shpock_ActChat",
     R"({"query":"ActChat","variables":{"text":"$message$","itemId":"$itemid$","questionId":"$questionid$","actId":"$actid$","groupId":"$groupid$"}})"},
    {"shpock_ActMakeOffer",
     R"({"query":"ActMakeOffer","variables":{"itemId":"$itemid$","offer":$offer$,"actId":"$actid$","message":$message$,"groupId":"$groupid$"}})"},
    {"shpock_ActAcceptOffer",
     R"({"query":"ActAcceptOffer","variables":{"itemId":"$itemid$","actId":"$actid$","message":$message$,"groupId":"$groupid$"}})"},
    {"shpock_ActConfirmDC",
     R"({"query":"ActConfirmDC","variables":{"itemId":"$itemid$","actId":"$actid$","message":$message$,"groupId":"$groupid$"}})"},
};

const QByteArray kListingVariables =
    R"("title":"$title$","price":$price$,"description":"$desc$","category":"$category$","currency":"$currency$","files":[$files$],"count":$photocount$,"location":"$location$")";

QByteArray shpockData()
{
    return "<ListItemNEW>{\"query\":\"ListItemNEW\",\"variables\":{" + kListingVariables + ",\"upload\":null}}</ListItemNEW>\n"
           "<EditItemEDIT>{\"query\":\"EditItemEDIT\",\"variables\":{\"id\":\"$itemid$\"," + kListingVariables
        + "}}</EditItemEDIT>\n"
          "<ListItem_Plus>{\"query\":\"ListItem_Plus\",\"variables\":{" + kListingVariables
        + "}}</ListItem_Plus>\n"
          "<EditItem_Plus>{\"query\":\"EditItem_Plus\",\"variables\":{\"id\":\"$itemid$\",\"existingImages\":[$existingImages$],"
        + kListingVariables
        + "}}</EditItem_Plus>\n"
          "<AddItemImage>{\"query\":\"AddItemImage\",\"variables\":{\"imageInput\":{\"itemId\":\"$itemid$\",\"name\":\"$filename$\",\"file\":null}}}</AddItemImage>\n"
          "<GetItem>{\"query\":\"GetItem\",\"variables\":{\"id\":\"$itemid$\"}}</GetItem>\n";
}

// The GraphQL request of a stand-in request: the JSON body, or the "operations" part of an upload.
QJsonObject operation(const RecordedRequest &request)
{
    QByteArray body = request.body;
    if (request.header("Content-Type").startsWith("multipart/")) {
        for (const MultipartPart &part : multipartParts(request)) {
            if (part.name() == QLatin1String("operations"))
                body = part.body;
        }
    }
    return QJsonDocument::fromJson(body).object();
}

QString operationName(const RecordedRequest &request)
{
    const QJsonObject object = operation(request);
    return object.contains(QLatin1String("operationName")) ? object.value(QStringLiteral("operationName")).toString()
                                                            : object.value(QStringLiteral("query")).toString();
}

QJsonObject variables(const RecordedRequest &request)
{
    return operation(request).value(QStringLiteral("variables")).toObject();
}

const QByteArray kGeocode = R"({\"lat\":\"48.2\",\"lon\":\"16.37\",\"display_name\":\"Wien, Österreich\"})";
const QByteArray kLocationAnswer = R"({"data":{"locationSearch":[{"displayName":"Wien","geocodeResult":")" + kGeocode
                                   + R"(","__typename":"Location"}]}})";
} // namespace

Q_DECLARE_METATYPE(StandInReply)

class TestShpock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void jsonEncoding_data();
    void jsonEncoding();
    void templateFilledInOnePass();
    void offerAmounts_data();
    void offerAmounts();

    void privateAccountNeedsNoLogin();
    void plusLogin_data();
    void plusLogin();
    void refusedLoginIsTriedAgain();

    void ownAdsPaged();
    void ownAdsFailures();
    void rawAnswersForTheConversationWorker();
    void delisting_data();
    void delisting();

    void replyFindsIdsInStoredConversation();
    void offers_data();
    void offers();
    void conversationFailures();

    void privateNewListing();
    void plusListingAndEdit();
    void privateEdit();
    void listingFailures_data();
    void listingFailures();
    void pictureUploads();
    void pageDownloadsAndPictures();

    void locationSearch();

private:
    QString addPicture(const QString &name, int width, int height, const QByteArray &exif = QByteArray());
    QMap<QString, QVariant> listingRow(const QString &itemId, int pictures);
    void answer(const QString &operation, const QByteArray &body, int status = 200);

    std::unique_ptr<TemplateDatabase> m_template;
    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_db;
    std::unique_ptr<StandInServer> m_server;
    QMap<QString, StandInReply> m_answers; // by operation name; read by the server thread
    QMutex m_answerLock;
};

void TestShpock::initTestCase()
{
    m_template.reset(new TemplateDatabase);
    QVERIFY(m_template->isValid());
}

void TestShpock::init()
{
    m_dir.reset(new TestDataDir);
    QDir().mkpath(m_dir->dataPath());
    QVERIFY(QFile::copy(m_template->file(), m_dir->dataPath() + Dbfunc::getDatabaseName()));
    m_server.reset(new StandInServer);
    QCoreApplication::instance()->setProperty("shpockapiurl", m_server->url(QStringLiteral("/shp")));
    QCoreApplication::instance()->setProperty("shpockplusurl", m_server->url(QStringLiteral("/plus")));
    QCoreApplication::instance()->setProperty("shpockimageurl", QStringLiteral("https://img.example"));
    QCoreApplication::instance()->setProperty("browseragent", QStringLiteral("TestBrowser/1.0"));
    QCoreApplication::instance()->setProperty("currentDataPath", m_dir->dataPath());
    QCoreApplication::instance()->setProperty("mysqlhostname", QVariant());
    for (const auto &entry : kTemplates)
        QCoreApplication::instance()->setProperty(entry[0], QString::fromUtf8(entry[1]));
    QCoreApplication::instance()->setProperty("shpockdata", QString::fromUtf8(shpockData()));
    m_db.reset(new Dbfunc(m_dir->dataPath()));
    m_answers.clear();
    m_server->setFallback([this](const RecordedRequest &request) {
        QMutexLocker lock(&m_answerLock);
        return m_answers.value(operationName(request), StandInReply::json("{}", 404));
    });
}

void TestShpock::cleanup()
{
    m_server.reset();
    m_db.reset();
    Dbfunc::Close();
    m_dir.reset();
}

void TestShpock::answer(const QString &operation, const QByteArray &body, int status)
{
    QMutexLocker lock(&m_answerLock);
    m_answers.insert(operation, StandInReply::json(body, status));
}

QString TestShpock::addPicture(const QString &name, int width, int height, const QByteArray &exif)
{
    QByteArray bytes = encode(twoColourImage(width, height), "JPEG");
    if (!exif.isEmpty())
        bytes = withApp1(bytes, exif);
    QFile file(m_db->getCurrentAdImageDir() + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("picture not written");
    return name;
}

QMap<QString, QVariant> TestShpock::listingRow(const QString &itemId, int pictures)
{
    QMap<QString, QVariant> row{{"ip_itemid", itemId},
                                {"title", QStringLiteral("Sofa \"Lotta\" mit Hocker, grau, sehr gut erhalten, kaum benutzt")},
                                {"ip_title", QString()},
                                {"desc", QStringLiteral("Zwei Zeilen\nmit $farbe$")},
                                {"farbe", QStringLiteral("Grau")},
                                {"footer", QStringLiteral("Gruß $myname$")},
                                {"myname", QStringLiteral("Anna")},
                                {"price", 120},
                                {"ip_catid", QStringLiteral("cat\"1")},
                                {"accountcurrency", QStringLiteral("EUR")},
                                {"iscompany", 0},
                                {"citylong", QStringLiteral("48.2, 16.37|Wien, Österreich")}};
    for (int n = 1; n <= pictures; ++n)
        row.insert(n == 1 ? QStringLiteral("image") : QStringLiteral("image%1").arg(n),
                   addPicture(QStringLiteral("p%1.jpg").arg(n), 1200, 900));
    return row;
}

// ---- frame ----

void TestShpock::jsonEncoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("quote and backslash") << "a\"b\\c" << "a\\\"b\\\\c";
    QTest::newRow("line breaks and tab") << "a\nb\r\tc" << "a\\nb\\r\\tc";
    QTest::newRow("backspace and form feed") << "\b\f" << "\\b\\f";
    QTest::newRow("other control character") << QString(QChar(1)) << "\\u0001";
    QTest::newRow("umlauts, euro and slash unchanged") << "Grüße 5€ a/b" << "Grüße 5€ a/b";
}

void TestShpock::jsonEncoding()
{
    QFETCH(QString, text);
    QFETCH(QString, encoded);
    QCOMPARE(Api_Shpock::JsonEncodeAString(text), encoded);
    // what it writes reads back as the text
    const QJsonDocument back = QJsonDocument::fromJson(("[\"" + encoded + "\"]").toUtf8());
    QCOMPARE(back.array().first().toString(), text);
}

void TestShpock::templateFilledInOnePass()
{
    // every occurrence is replaced, and a value holding a placeholder stays as it is
    QCOMPARE(Api_Shpock::fillTemplate(QStringLiteral("$a$-$b$-$a$-$c$"),
                                      {{QStringLiteral("$a$"), QStringLiteral("$b$")}, {QStringLiteral("$b$"), "2"}}),
             QString("$b$-2-$b$-$c$"));
}

void TestShpock::offerAmounts_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 25.0 << "25";
    QTest::newRow("half") << 12.5 << "12.5";
    QTest::newRow("cents kept") << 99999.99 << "99999.99";
    QTest::newRow("below one") << 0.05 << "0.05";
    QTest::newRow("rounded to cents") << 10.005001 << "10.01";
    QTest::newRow("a million, no exponent") << 1000000.0 << "1000000";
}

void TestShpock::offerAmounts()
{
    QFETCH(double, amount);
    QFETCH(QString, text);
    QCOMPARE(Api_Shpock::offerAmount(amount), text);
}

// ---- login ----

void TestShpock::privateAccountNeedsNoLogin()
{
    // The browser session's cookies come from the account's session file.
    QFile session(m_dir->dataPath() + PersistentCookieJar::sessionFileName(QStringLiteral("shpock_"), "s@x.de"));
    QVERIFY(session.open(QIODevice::WriteOnly));
    session.write("sid=abc; Domain=127.0.0.1; Path=/; Expires=Wed, 01 Jan 2070 00:00:00 GMT\n");
    session.close();

    Api_Shpock client(QStringLiteral(" S@x.de "), scrambled("pw"), 0, m_db.get());
    QCOMPARE(m_server->requestCount(), 0);
    QString validation = QStringLiteral("x");
    bool commercial = true;
    QVERIFY(client.ValidateAccount(validation, commercial, true));
    QVERIFY(validation.isEmpty());
    QVERIFY(!commercial);
    QCOMPARE(m_server->requestCount(), 0);

    answer(QStringLiteral("ProfileMessages"), R"({"data":{"inbox":{"entries":[]}}})");
    QCOMPARE(client.GetMyNotifications(), QString(R"({"data":{"inbox":{"entries":[]}}})"));
    const RecordedRequest sent = m_server->lastRequest();
    QCOMPARE(sent.path, QString("/shp/graphql"));
    QCOMPARE(sent.header("Cookie"), QByteArray("sid=abc"));
    QCOMPARE(sent.header("User-Agent"), QByteArray("TestBrowser/1.0"));
    QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
}

void TestShpock::plusLogin_data()
{
    QTest::addColumn<StandInReply>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("status"); // as the client keeps it
    QTest::newRow("login null counts") << StandInReply::json(R"({"data":{"login":null}})") << true << true << "" << 200;
    QTest::newRow("refused credentials")
        << StandInReply::json(R"({"data":{"login":{"__typename":"InvalidCredentials"}}})") << false << false
        << "Die Zugangsdaten sind ungültig" << 200;
    QTest::newRow("errors come first")
        << StandInReply::json(R"({"errors":[{"message":"InvalidCredentials"},{"message":"b"}]})") << false << true
        << "InvalidCredentials\rb\r" << 200;
    QTest::newRow("no login key") << StandInReply::json(R"({"data":{}})") << false << true << R"({"data":{}})" << 200;
    QTest::newRow("not JSON") << StandInReply::text("<html>") << false << true << "<html>" << 200;
    // A failure names the status the host answered with, and none where no answer came.
    QTest::newRow("HTTP error 500") << StandInReply::json(R"({"error":1})", 500) << false << true
                                    << "Netzwerkfehler - 500: 127.0.0.1 antwortet mit HTTP-Status 500" << 500;
    QTest::newRow("HTTP error 404") << StandInReply::text("<html>weg</html>", 404) << false << true
                                    << "Netzwerkfehler - 404: 127.0.0.1 antwortet mit HTTP-Status 404" << 404;
    QTest::newRow("connection closed") << StandInReply::dropped() << false << true << "Netzwerkfehler: " << 0;
}


void TestShpock::plusLogin()
{
    QFETCH(StandInReply, reply);
    QFETCH(bool, ok);
    QFETCH(bool, loggedIn);
    QFETCH(QString, error);
    QFETCH(int, status);
    m_server->on("POST", "/plus/graphql", reply);
    Api_Shpock client(QStringLiteral("s@x.de"), scrambled(QStringLiteral("p\"w\nx")), 1, m_db.get());
    QCOMPARE(client.loggedIn, loggedIn);
    if (error.isEmpty())
        QVERIFY(client.GetLastErrorMessage().isEmpty());
    else
        QVERIFY2(client.GetLastErrorMessage().startsWith(error), qPrintable(client.GetLastErrorMessage()));
    // the login at construction sent the template with escaped credentials (Qt sends it once
    // more when the connection closed before any answer)
    QCOMPARE(m_server->requestCount(), reply.drop ? 2 : 1);
    QCOMPARE(variables(m_server->lastRequest()).value("password").toString(), QString("p\"w\nx"));
    QCOMPARE(variables(m_server->lastRequest()).value("email").toString(), QString("s@x.de"));

    QString validation;
    bool commercial = true;
    QCOMPARE(client.ValidateAccount(validation, commercial, false), ok);
    QVERIFY(!commercial);
    QCOMPARE(client.statusCode, status);
}

void TestShpock::refusedLoginIsTriedAgain()
{
    m_server->on("POST", "/plus/graphql", StandInReply::json(R"({"data":{"login":{"kind":"InvalidCredentials"}}})"));
    Api_Shpock client(QStringLiteral("s@x.de"), scrambled("pw"), 1, m_db.get());
    QVERIFY(!client.loggedIn);
    QVERIFY(client.GetMyNotifications().isEmpty());
    QVERIFY(!client.DeleteAd(QStringLiteral("i1")));
    QCOMPARE(client.GetLastErrorMessage(), QString("Die Zugangsdaten sind ungültig"));
    QCOMPARE(m_server->requestsTo(QStringLiteral("/plus/graphql")).size(), 3);
    QCOMPARE(m_server->requestsTo(QStringLiteral("/shp/graphql")).size(), 0);

    // accepted now: the call goes through after its login
    m_server->on("POST", "/plus/graphql", StandInReply::json(R"({"data":{"login":{"id":"u1"}}})"));
    answer(QStringLiteral("ProfileMessages"), R"({"data":{}})");
    QCOMPARE(client.GetMyNotifications(), QString(R"({"data":{}})"));
    QVERIFY(client.loggedIn);
}

// ---- own ads, raw answers, delisting ----

void TestShpock::ownAdsPaged()
{
    // 120 items in pages of 50; the page text names its offset.
    m_server->setFallback([](const RecordedRequest &request) {
        const QJsonObject vars = variables(request);
        if (operationName(request) == QLatin1String("ItemPage")) {
            return StandInReply::json(
                QString(R"({"data":{"item":{"result":{"description":"voll %1","media":[{"id":"m1"},{"id":"m2"}],
                "category":["a","b","c"],"numLikes":7,"startDate":1700000000999}}}})")
                    .arg(vars.value("id").toString())
                    .toUtf8());
        }
        const int offset = vars.value("offset").toInt();
        QJsonArray items;
        for (int i = offset; i < qMin(offset + 50, 120); ++i) {
            items.append(QJsonObject{{"id", QStringLiteral("i%1").arg(i)},
                                     {"title", QStringLiteral("T%1").arg(i)},
                                     {"description", "kurz"},
                                     {"currency", "EUR"},
                                     {"price", i == 1 ? QJsonValue(12.5) : QJsonValue(i)},
                                     {"isSold", i == 2}});
        }
        const QJsonObject page{{"data", QJsonObject{{"watchList", QJsonObject{{"total", 120}, {"items", items}}}}}};
        return StandInReply::json(QJsonDocument(page).toJson(QJsonDocument::Compact));
    });

    QStringList known;
    for (int i = 0; i < 120; ++i) {
        if (i != 0 && i != 3)
            known << QStringLiteral("i%1").arg(i);
    }
    Api_Shpock client(QStringLiteral("s@x.de"), scrambled("pw"), 0, m_db.get());
    const QList<ListedAd> ads = client.GetMyAds(known);
    QVERIFY(client.GetLastErrorMessage().isEmpty());
    QCOMPARE(ads.size(), 119); // the sold one is left out
    QList<int> offsets;
    int itemPages = 0;
    for (const RecordedRequest &request : m_server->requests()) {
        if (operationName(request) == QLatin1String("WatchList")) {
            offsets << variables(request).value("offset").toInt();
            QCOMPARE(variables(request).value("limit").toInt(), 50);
        } else {
            ++itemPages;
        }
    }
    QCOMPARE(offsets, (QList<int>{0, 50, 100}));
    QCOMPARE(itemPages, 2); // only for the two unknown items

    const ListedAd &fresh = ads.at(0);
    QCOMPARE(fresh.id, QString("i0"));
    QCOMPARE(fresh.description, QString("voll i0"));
    QCOMPARE(fresh.pictures, (QStringList{"https://img.example/w-i-mgi/m1", "https://img.example/w-i-mgi/m2"}));
    QCOMPARE(fresh.category, QString("c"));
    QCOMPARE(fresh.watchers.value(), 7);
    QCOMPARE(fresh.start.value(), QDateTime::fromSecsSinceEpoch(1700000000));
    QCOMPARE(fresh.state.value(), ListedState::Active);
    const ListedAd &knownAd = ads.at(1);
    QCOMPARE(knownAd.id, QString("i1"));
    QCOMPARE(knownAd.priceCents.value(), 1250);
    QCOMPARE(knownAd.title.value(), QString("T1"));
    QCOMPARE(knownAd.description, QString("kurz"));
    QVERIFY(knownAd.pictures.isEmpty());
    QCOMPARE(knownAd.start.state(), FieldState::Absent);
    QCOMPARE(ads.at(2).id, QString("i3"));
    QCOMPARE(ads.at(2).priceCents.value(), 300);
    QCOMPARE(ads.at(2).currency.value(), QString("EUR"));
}

void TestShpock::ownAdsFailures()
{
    Api_Shpock client(QStringLiteral("s@x.de"), scrambled("pw"), 0, m_db.get());
    answer(QStringLiteral("WatchList"), R"({"errors":[{"message":"x"}]})");
    QVERIFY(client.GetMyAds({}).isEmpty());
    QCOMPARE(client.GetLastErrorMessage(),
             QString(R"(Die Antwort beim Artikel abrufen scheint fehlerhaft zu sein, Antwort: {"errors":[{"message":"x"}]})"));

    // the same page for every offset of a million items: read once, then the repeat ends the walk
    answer(QStringLiteral("WatchList"), R"({"data":{"watchList":{"total":1000000,"items":[{"id":"i1","isSold":true}]}}})");
    m_server->clearRequests();
    QVERIFY(client.GetMyAds({}).isEmpty());
    QVERIFY(client.GetLastErrorMessage().contains(QLatin1String("abgebrochen")));
    QVERIFY(client.listCutShort);
    QCOMPARE(m_server->requestCount(), 2);

    // an empty page while the total names more cuts the walk; of a total of none, it ends it
    answer(QStringLiteral("WatchList"), R"({"data":{"watchList":{"total":900,"items":[]}}})");
    m_server->clearRequests();
    QVERIFY(client.GetMyAds({}).isEmpty());
    QVERIFY(client.GetLastErrorMessage().contains(QLatin1String("Seite 1 war leer")));
    QVERIFY(client.listCutShort);
    QCOMPARE(m_server->requestCount(), 1);
    answer(QStringLiteral("WatchList"), R"({"data":{"watchList":{"total":0,"items":[]}}})");
    QVERIFY(client.GetMyAds({}).isEmpty());
    QVERIFY(client.GetLastErrorMessage().isEmpty());
    QVERIFY(!client.listCutShort);

    // the same item in another guise on every page: the walk ends as incomplete on the second
    m_server->setFallback([](const RecordedRequest &request) {
        const int offset = variables(request).value("offset").toInt();
        QJsonArray items;
        if (offset < 2000)
            items << QJsonObject{{"id", "i1"}, {"isSold", true}, {"title", QStringLiteral("T%1").arg(offset)}};
        const QJsonObject page{{"data", QJsonObject{{"watchList", QJsonObject{{"total", 1000000}, {"items", items}}}}}};
        return StandInReply::json(QJsonDocument(page).toJson(QJsonDocument::Compact));
    });
    m_server->clearRequests();
    QVERIFY(client.GetMyAds({}).isEmpty());
    QVERIFY(client.GetLastErrorMessage().contains(QLatin1String("nach 2 Seiten abgebrochen")));
    QCOMPARE(m_server->requestCount(), 2);

    m_server->clearRequests();
    QCoreApplication::instance()->setProperty("shpock_WatchList", QVariant());
    QVERIFY(client.GetMyAds({}).isEmpty());
    QCOMPARE(client.GetLastErrorMessage(), QString("Die Abfragedefinitionen für shpock sind nicht vorhanden"));
    QCOMPARE(m_server->requestCount(), 0);
}

void TestShpock::rawAnswersForTheConversationWorker()
{
    Api_Shpock client(QStringLiteral("s@x.de"), scrambled("pw"), 0, m_db.get());
    answer(QStringLiteral("ItemPage"), R"({"data":{"item":{}}})");
    answer(QStringLiteral("ActivityGroup"), R"({"data":{"activityGroup":{}}})");
    QCOMPARE(client.GetItem(QStringLiteral("it\"1")), QString(R"({"data":{"item":{}}})"));
    QCOMPARE(variables(m_server->lastRequest()).value("id").toString(), QString("it\"1"));
    QCOMPARE(client.GetActivity(QStringLiteral("g1"), QStringLiteral("it1")), QString(R"({"data":{"activityGroup":{}}})"));
    QCOMPARE(variables(m_server->lastRequest()).value("groupId").toString(), QString("g1"));
    QCOMPARE(variables(m_server->lastRequest()).value("itemId").toString(), QString("it1"));

    // a template never loaded: nothing is sent
    m_server->clearRequests();
    for (const char *name : {"shpock_ItemPage", "shpock_ActivityGroup", "shpock_ProfileMessages"})
        QCoreApplication::instance()->setProperty(name, QVariant());
    QVERIFY(client.GetItem(QStringLiteral("it1")).isEmpty());
    QVERIFY(client.GetActivity(QStringLiteral("g1"), QStringLiteral("it1")).isEmpty());
    QVERIFY(client.GetMyNotifications().isEmpty());
    QCOMPARE(m_server->requestCount(), 0);
}

void TestShpock::delisting_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error");
    QTest::newRow("success") << QByteArray(R"({"data":{"delistItem":{"success":true}}})") << true << "";
    QTest::newRow("empty errors, success")
        << QByteArray(R"({"errors":[],"data":{"delistItem":{"success":true}}})") << true << "";
    QTest::newRow("errors beside success")
        << QByteArray(R"({"errors":[{"message":"x"}],"data":{"delistItem":{"success":true}}})") << false
        << "Anzeige konnte auf shpock nicht beendet werden";
    QTest::newRow("success as text") << QByteArray(R"({"data":{"delistItem":{"success":"true"}}})") << false
                                     << "Unbekannter Fehler beim Beenden auf shpock";
    QTest::newRow("success false") << QByteArray(R"({"data":{"delistItem":{"success":false}}})") << false
                                   << "Unbekannter Fehler beim Beenden auf shpock";
    QTest::newRow("not JSON") << QByteArray("Bad Gateway") << false << "Bad Gateway";
}

void TestShpock::delisting()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    answer(QStringLiteral("DelistItem"), reply);
    Api_Shpock client(QStringLiteral("s@x.de"), scrambled("pw"), 0, m_db.get());
    if (!ok && reply.contains("{"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^shpock delisting"));
    QCOMPARE(client.DeleteAd(QStringLiteral("item-7")), ok);
    QCOMPARE(client.GetLastErrorMessage(), error);
    QCOMPARE(m_server->lastRequest().body,
             QByteArray(R"({"operationName":"DelistItem","variables":{"itemId":"item-7","reason":"Other","message":null},)"
                        R"("query":"mutation DelistItem($itemId: ID!, $reason: DelistItemReason!, $message: String) {\n)"
                        R"(  delistItem(itemId: $itemId, reason: $reason, message: $message) {\n    success\n    __typename\n  }\n}\n"})"));
}

// ---- replies and offers ----

namespace {
QString conversation(const QList<QJsonObject> &messages)
{
    QJsonArray list;
    for (const QJsonObject &message : messages)
        list.append(message);
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"messages", list}}).toJson());
}

QJsonObject message(const char *boundness, const char *cid, const char *type = "MESSAGE")
{
    QJsonObject object{{"boundness", boundness}, {"type", type}, {"textShort", "t"}};
    if (cid)
        object.insert("cid", cid);
    return object;
}
} // namespace

void TestShpock::replyFindsIdsInStoredConversation()
{
    QVERIFY(m_db->insertSqlClean({{"cidlong", "comment_it9"},
                                  {"adid", "it9"},
                                  {"jsontextdata", conversation({message("INBOUND", "q1"), message("OUTBOUND", "a1"),
                                                                 message("INBOUND", "q2")})}},
                                 QStringLiteral("conversationsx")) > 0);
    QVERIFY(m_db->insertSqlClean({{"cidlong", "offer_g5_x"},
                                  {"adid", "it9"},
                                  {"jsontextdata", conversation({message("INBOUND", "o1", "mo"), message("OUTBOUND", "c1", "cdc")})}},
                                 QStringLiteral("conversationsx")) > 0);
    answer(QStringLiteral("AnswerQuestion"), R"({"data":{"answerQuestion":null}})");
    answer(QStringLiteral("ActChat"), R"({"data":{"actChat":{"id":1}}})");

    Api_Shpock client(QStringLiteral("s@x.de"), scrambled("pw"), 0, m_db.get());
    QVERIFY(client.ResponseToMessage(QString(), QStringLiteral("comment_it9"), QStringLiteral("Ja, \"gern\"\nAnna"), {}));
    QJsonObject vars = variables(m_server->lastRequest());
    QCOMPARE(operationName(m_server->lastRequest()), QString("AnswerQuestion"));
    QCOMPARE(vars.value("text").toString(), QString("Ja, \"gern\"\nAnna"));
    QCOMPARE(vars.value("questionId").toString(), QString("q2"));
    QCOMPARE(vars.value("actId").toString(), QString("q2"));
    QCOMPARE(vars.value("itemId").toString(), QString("it9"));
    QCOMPARE(vars.value("groupId").toString(), QString("it9"));

    // a confirmed deal turns the thread into a chat; only the piece before a further "_" is the group
    QVERIFY(client.ResponseToMessage(QString(), QStringLiteral("offer_g5_x"), QStringLiteral("Danke"), {}));
    vars = variables(m_server->lastRequest());
    QCOMPARE(operationName(m_server->lastRequest()), QString("ActChat"));
    QCOMPARE(vars.value("groupId").toString(), QString("g5"));
    QCOMPARE(vars.value("actId").toString(), QString("o1"));

    answer(QStringLiteral("AnswerQuestion"), R"({"data":{"other":1}})");
    QVERIFY(!client.ResponseToMessage(QString(), QStringLiteral("comment_it9"), QStringLiteral("x"), {}));
    QCOMPARE(client.GetLastErrorMessage(), QString("Unbekannter Fehler, bitte Adverdo Support benachrichtigen"));
}

void TestShpock::offers_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QJsonObject>("expected");
    QTest::newRow("counter-offer without comment")
        << "ActMakeOffer" << 25.0 << "" << QByteArray(R"({"data":{"actMakeOffer":{}}})") << true
        << QJsonObject{{"offer", 25}, {"message", QJsonValue::Null}, {"actId", "o2"}, {"groupId", "g7"}, {"itemId", "it3"}};
    QTest::newRow("counter-offer keeps its cents and quoted comment")
        << "ActMakeOffer" << 99999.99 << "Sag \"ja\"" << QByteArray(R"({"data":{"actMakeOffer":{}}})") << true
        << QJsonObject{{"offer", 99999.99}, {"message", "Sag \"ja\""}};
    QTest::newRow("accept the offer") << "ActAcceptOffer" << 0.0 << "" << QByteArray(R"({"data":{"actAcceptOffer":1}})")
                                      << true << QJsonObject{{"message", QJsonValue::Null}, {"actId", "o2"}};
    QTest::newRow("confirm the deal: Act twice")
        << "ActConfirmDC" << 0.0 << "" << QByteArray(R"({"data":{"actActConfirmDC":1}})") << true << QJsonObject();
    QTest::newRow("confirm without its key fails with the answer")
        << "ActConfirmDC" << 0.0 << "" << QByteArray(R"({"data":{"actConfirmDC":1}})") << false << QJsonObject();
    QTest::newRow("GraphQL errors") << "ActAcceptOffer" << 0.0 << ""
                                    << QByteArray(R"({"errors":[{"message":"zu spät"}]})") << false << QJsonObject();
}

void TestShpock::offers()
{
    QFETCH(QString, action);
    QFETCH(double, amount);
    QFETCH(QString, comment);
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    QFETCH(QJsonObject, expected);
    QVERIFY(m_db->insertSqlClean({{"cidlong", "offer_g7"},
                                  {"adid", "it3"},
                                  {"jsontextdata", conversation({message("INBOUND", "o1", "mo"), message("INBOUND", "o2", "mo"),
                                                                 message("OUTBOUND", "x", "mo")})}},
                                 QStringLiteral("conversationsx")) > 0);
    answer(action, reply);
    Api_Shpock client(QStringLiteral("s@x.de"), scrambled("pw"), 0, m_db.get());
    const QString key = QStringLiteral("offer_g7");
    if (action == QLatin1String("ActConfirmDC"))
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^shpock deal confirmation answer"));
    const bool result = action == QLatin1String("ActMakeOffer") ? client.makeOffer(key, amount, comment)
                        : action == QLatin1String("ActAcceptOffer") ? client.acceptOffer(key)
                                                                    : client.acceptDeal(key);
    QCOMPARE(result, ok);
    QCOMPARE(operationName(m_server->lastRequest()), action);
    const QJsonObject vars = variables(m_server->lastRequest());
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
        QCOMPARE(vars.value(it.key()), it.value());
    if (ok)
        QVERIFY(client.GetLastErrorMessage().isEmpty());
    else if (reply.contains("errors"))
        QCOMPARE(client.GetLastErrorMessage(), QString("zu spät\r"));
    else
        QCOMPARE(client.GetLastErrorMessage(), QString::fromUtf8(reply));
}

void TestShpock::conversationFailures()
{
    QVERIFY(m_db->insertSqlClean({{"cidlong", "offer_g1"}, {"adid", "it1"}, {"jsontextdata", conversation({message("OUTBOUND", "a")})}},
                                 QStringLiteral("conversationsx")) > 0);
    QVERIFY(m_db->insertSqlClean({{"cidlong", "offer_g2"}, {"adid", "it1"}, {"jsontextdata", "kaputt"}},
                                 QStringLiteral("conversationsx")) > 0);
    Api_Shpock client(QStringLiteral("s@x.de"), scrambled("pw"), 0, m_db.get());
    QVERIFY(!client.acceptOffer(QStringLiteral("offer_g1")));
    QCOMPARE(client.GetLastErrorMessage(), QString("Es fehlt die interne ID"));
    QVERIFY(!client.makeOffer(QStringLiteral("offer_g2"), 5, QString()));
    QCOMPARE(client.GetLastErrorMessage(), QString("kaputt"));
    QVERIFY(!client.makeOffer(QStringLiteral("offer_g1"), -1, QString()));
    QCOMPARE(client.GetLastErrorMessage(), QString("Der Betrag des Gegenangebots ist ungültig"));
    QVERIFY(!client.ResponseToMessage(QString(), QStringLiteral("nokey"), QStringLiteral("x"), {}));
    QCOMPARE(client.GetLastErrorMessage(), QString("Die Unterhaltung hat keine gültige Kennung"));
    // no stored conversation: the last error stays
    QVERIFY(!client.ResponseToMessage(QString(), QStringLiteral("comment_none"), QStringLiteral("x"), {}));
    QCOMPARE(client.GetLastErrorMessage(), QString("Die Unterhaltung hat keine gültige Kennung"));
    QCOMPARE(m_server->requestCount(), 0);
}

// ---- listing ----

void TestShpock::privateNewListing()
{
    answer(QStringLiteral("LocationSearch"), kLocationAnswer);
    answer(QStringLiteral("ListItemNEW"), R"({"data":{"listItem":{"success":true,"id":"new-1","errors":[]}}})");
    answer(QStringLiteral("AddItemImage"), R"({"data":{"addItemImage":{"id":"m"}}})");
    QMap<QString, QVariant> row = listingRow(QString(), 3);
    row.insert("image2", addPicture("wide.jpg", 4000, 3000));
    row.insert("desc", QString(1500, QLatin1Char('x')));

    Api_Shpock client(QStringLiteral("s@x.de"), scrambled("pw"), 0, m_db.get());
    QVERIFY2(client.AddOrUpdateItem(row), qPrintable(client.GetLastErrorMessage()));
    QCOMPARE(client.itemId, QString("new-1"));
    QVERIFY(client.GetLastErrorMessage().isEmpty());

    const QList<RecordedRequest> requests = m_server->requests();
    QCOMPARE(requests.size(), 4);
    // the location is searched by the stored coordinates
    QCOMPARE(operationName(requests.at(0)), QString("LocationSearch"));
    QCOMPARE(variables(requests.at(0)).value("search").toString(), QString("48.2, 16.37"));

    const RecordedRequest listing = requests.at(1);
    QCOMPARE(listing.header("Content-Type"), QByteArray("multipart/form-data; boundary=Boundary+4DA39D755048D91B"));
    const QList<MultipartPart> parts = multipartParts(listing);
    QCOMPARE(parts.size(), 3);
    QCOMPARE(parts.at(0).name(), QString("operations"));
    QCOMPARE(parts.at(1).name(), QString("map"));
    QCOMPARE(parts.at(1).body, QByteArray(R"({"1": ["variables.upload"]})"));
    QCOMPARE(parts.at(2).name(), QString("1"));
    QVERIFY(parts.at(2).fileName().endsWith(".jpg"));
    QCOMPARE(parts.at(2).header("Content-Type"), QByteArray("image/jpeg"));
    QCOMPARE(QImage::fromData(parts.at(2).body).size(), QSize(1000, 750)); // the first picture, narrowed

    const QJsonObject vars = variables(listing);
    QCOMPARE(vars.value("title").toString(), QString("Sofa \"Lotta\" mit Hocker, grau, sehr gut erhal"));
    QCOMPARE(vars.value("description").toString(), QString(1000, QLatin1Char('x'))); // the footer fell off
    QCOMPARE(vars.value("price").toInt(), 120);
    QCOMPARE(vars.value("category").toString(), QString("cat\"1"));
    QCOMPARE(vars.value("currency").toString(), QString("EUR"));
    QCOMPARE(vars.value("files").toArray().size(), 3);
    QCOMPARE(vars.value("count").toInt(), 3);
    QCOMPARE(vars.value("location").toString(), QString::fromUtf8(QByteArray(kGeocode).replace("\\\"", "\"")));

    // the further pictures follow one by one, their answers kept in numbered files
    for (int n = 1; n <= 2; ++n) {
        const RecordedRequest more = requests.at(1 + n);
        QCOMPARE(operationName(more), QString("AddItemImage"));
        const QJsonObject input = variables(more).value("imageInput").toObject();
        QCOMPARE(input.value("itemId").toString(), QString("new-1"));
        QCOMPARE(input.value("name").toString(), n == 1 ? QString("wide.jpg") : QString("p3.jpg"));
        const QList<MultipartPart> moreParts = multipartParts(more);
        QCOMPARE(moreParts.at(1).body, QByteArray(R"({"1": ["variables.imageInput.file"]})"));
        QCOMPARE(QImage::fromData(moreParts.at(2).body).width(), n == 1 ? 4000 : 1200); // not narrowed
        QFile log(m_db->getCurrentLogDir() + QStringLiteral("shpock_call_result_image_%1.log").arg(n));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), QByteArray(R"({"data":{"addItemImage":{"id":"m"}}})"));
    }

    // a further picture refused: the ad is online, the missing picture is named
    answer(QStringLiteral("AddItemImage"), R"({"errors":[{"message":"nope"}]})");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^shpock further pictures failed"));
    QVERIFY(client.AddOrUpdateItem(listingRow(QString(), 2)));
    QCOMPARE(client.GetLastErrorMessage(),
             QString("Die Anzeige ist online, diese Bilder konnten nicht hochgeladen werden: p2.jpg"));
}

void TestShpock::plusListingAndEdit()
{
    m_server->on("POST", "/plus/graphql", StandInReply::json(R"({"data":{"login":{"id":"u"}}})"));
    answer(QStringLiteral("LocationSearch"), kLocationAnswer);
    Api_Shpock client(QStringLiteral("s@x.de"), scrambled("pw"), 1, m_db.get());
    QVERIFY(client.loggedIn);

    // eleven pictures on a business account: ten travel, all in one request
    m_server->on("POST", "/plus/graphql", StandInReply::json(R"({"data":{"listItem":{"success":true,"id":"p-1"}}})"));
    m_server->clearRequests();
    QMap<QString, QVariant> row = listingRow(QString(), 11);
    row.insert("iscompany", 1);
    row.insert("ip_title", QStringLiteral("Kurz"));
    QVERIFY2(client.AddOrUpdateItem(row), qPrintable(client.GetLastErrorMessage()));
    QCOMPARE(client.itemId, QString("p-1"));
    QCOMPARE(m_server->requestCount(), 2); // location search, then the listing; no further picture requests
    const RecordedRequest listing = m_server->lastRequest();
    QCOMPARE(listing.path, QString("/plus/graphql"));
    QCOMPARE(operationName(listing), QString("ListItem_Plus"));
    QCOMPARE(variables(listing).value("title").toString(), QString("Kurz"));
    QCOMPARE(variables(listing).value("count").toInt(), 10);
    // the footer is added, and its placeholders filled by the second pass
    QCOMPARE(variables(listing).value("description").toString(), QString("Zwei Zeilen\nmit Grau\r\n\r\nGruß Anna"));
    const QList<MultipartPart> parts = multipartParts(listing);
    QCOMPARE(parts.size(), 12);
    QString map = QStringLiteral("{");
    for (int n = 1; n <= 10; ++n) {
        map += QStringLiteral("%1\"%2\": [\"variables.files.%3\"]").arg(n > 1 ? "," : "").arg(n).arg(n - 1);
        QCOMPARE(parts.at(n + 1).name(), QString::number(n));
    }
    QCOMPARE(QString::fromUtf8(parts.at(1).body), map + QLatin1Char('}'));

    // editing asks the plus host for the current pictures and repeats them
    m_server->on("POST", "/plus/graphql", StandInReply::json(R"({"data":{"editItem":{"id":"p-1"}}})"));
    m_server->enqueue("POST", "/plus/graphql",
                      StandInReply::json("{\"data\":{\"item\":{\"existingImages\":[{\"id\":\"a\"},\r\n{\"id\":\"b\"}],\"x\":1}}}"));
    m_server->clearRequests();
    row.insert("ip_itemid", QStringLiteral("p-1"));
    QVERIFY2(client.AddOrUpdateItem(row), qPrintable(client.GetLastErrorMessage()));
    QCOMPARE(client.itemId, QString("p-1"));
    const QList<RecordedRequest> requests = m_server->requests();
    QCOMPARE(requests.size(), 3);
    QCOMPARE(operationName(requests.at(0)), QString("GetItem"));
    QCOMPARE(variables(requests.at(0)).value("id").toString(), QString("p-1"));
    QCOMPARE(operationName(requests.at(2)), QString("EditItem_Plus"));
    QCOMPARE(variables(requests.at(2)).value("existingImages").toArray(),
             (QJsonArray{QJsonObject{{"id", "a"}}, QJsonObject{{"id", "b"}}}));
}

void TestShpock::privateEdit()
{
    answer(QStringLiteral("LocationSearch"), kLocationAnswer);
    answer(QStringLiteral("EditItemEDIT"), R"({"data":{"editItem":{"id":"e-1"}}})");
    QMap<QString, QVariant> row = listingRow(QStringLiteral("e-1"), 7);
    row.insert("desc", QStringLiteral("Text\nViele Grüße"));
    row.insert("footer", QStringLiteral("Viele Grüße"));
    Api_Shpock client(QStringLiteral("s@x.de"), scrambled("pw"), 0, m_db.get());
    QVERIFY2(client.AddOrUpdateItem(row), qPrintable(client.GetLastErrorMessage()));
    QCOMPARE(client.itemId, QString("e-1"));
    const RecordedRequest edit = m_server->lastRequest();
    QCOMPARE(edit.header("Content-Type"), QByteArray("application/json")); // no picture travels
    const QJsonObject vars = variables(edit);
    QCOMPARE(vars.value("id").toString(), QString("e-1"));
    QCOMPARE(vars.value("count").toInt(), 5); // a private account keeps five of seven
    QCOMPARE(vars.value("files").toArray().size(), 5);
    QCOMPARE(vars.value("description").toString(), QString("Text\nViele Grüße")); // footer already there
    QCOMPARE(m_server->requestCount(), 2);
}

void TestShpock::listingFailures_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("requests");
    QTest::newRow("no query section") << "nosection" << QByteArray() << "Die Inseratsinformationen konnten nicht geladen "
                                                                        "werden, versuche es später noch mal"
                                      << 0;
    QTest::newRow("no address") << "nocity" << QByteArray() << "Hinterlege Deine Adresse in den Kontoeinstellungen" << 0;
    QTest::newRow("address not found") << "noplace" << QByteArray()
                                       << "Adresse nicht gefunden, bitte Kontoeinstellungen prüfen" << 1;
    QTest::newRow("price no number") << "price" << QByteArray() << "Der Preis der Anzeige ist keine ganze Zahl" << 0;
    QTest::newRow("GraphQL errors") << "" << QByteArray(R"({"errors":[{"message":"Titel"},{"message":"Preis"}]})")
                                    << "Titel Preis" << 2;
    QTest::newRow("success false")
        << "" << QByteArray(R"({"data":{"listItem":{"success":false,"errors":[{"message":"zu kurz"}]}}})")
        << "zu kurz" << 2;
    QTest::newRow("success false without messages")
        << "" << QByteArray(R"({"data":{"listItem":{"success":false}}})") << "Unbekannter Fehler! Frag mal den Support :)"
        << 2;
    QTest::newRow("new listing answered as edit")
        << "" << QByteArray(R"({"data":{"editItem":{"id":"x"}}})") << "shpock hat für die neue Anzeige keine Nummer geliefert"
        << 2;
    QTest::newRow("id empty") << "" << QByteArray(R"({"data":{"listItem":{"success":true,"id":""}}})")
                              << "shpock hat für die neue Anzeige keine Nummer geliefert" << 2;
    QTest::newRow("neither") << "" << QByteArray(R"({"data":{}})") << "Unbekannter Fehler! Frag mal den Support :)" << 2;
    QTest::newRow("server fault") << "" << QByteArray("Unexpected server error")
                                  << "Ein uns unbekannter Fehler ist aufgetreten. Bitte den Support kontaktieren" << 2;
    QTest::newRow("not JSON") << "" << QByteArray("<html>") << "<html>" << 2;
}

void TestShpock::listingFailures()
{
    QFETCH(QString, change);
    QFETCH(QByteArray, reply);
    QFETCH(QString, error);
    QFETCH(int, requests);
    QMap<QString, QVariant> row = listingRow(QString(), 1);
    answer(QStringLiteral("LocationSearch"), kLocationAnswer);
    if (change == QLatin1String("nosection"))
        QCoreApplication::instance()->setProperty("shpockdata", QString::fromUtf8(shpockData()).remove(QStringLiteral("<AddItemImage>")));
    else if (change == QLatin1String("nocity"))
        row.insert("citylong", QString());
    else if (change == QLatin1String("noplace"))
        answer(QStringLiteral("LocationSearch"), R"({"data":{"locationSearch":[]}})");
    else if (change == QLatin1String("price"))
        row.insert("price", QStringLiteral("12,50"));
    answer(QStringLiteral("ListItemNEW"), reply);
    if (reply.startsWith("Unexpected"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^shpock listing failed"));
    Api_Shpock client(QStringLiteral("s@x.de"), scrambled("pw"), 0, m_db.get());
    QVERIFY(!client.AddOrUpdateItem(row));
    QCOMPARE(client.GetLastErrorMessage(), error);
    QCOMPARE(m_server->requestCount(), requests);
}

void TestShpock::pictureUploads()
{
    Api_Shpock client(QStringLiteral("s@x.de"), scrambled("pw"), 0, m_db.get());
    m_server->on("POST", "/up", StandInReply::json(R"({"ok":1})"));
    // a picture missing on the plus road stops everything before a byte is sent
    const QString first = addPicture(QStringLiteral("a.jpg"), 20, 10);
    QVERIFY(client.callApiWithImagesPlus(m_server->url("/up"), "{}", {first, QStringLiteral("gone.jpg")}).isEmpty());
    QCOMPARE(client.GetLastErrorMessage(),
             QString("Das Bild(2) %1 konnte nicht gelesen werden").arg(m_db->getCurrentAdImageDir() + "gone.jpg"));
    QCOMPARE(m_server->requestCount(), 0);
    // an empty list sends the empty map
    QCOMPARE(client.callApiWithImagesPlus(m_server->url("/up"), "{}", {}), QString(R"({"ok":1})"));
    QCOMPARE(multipartParts(m_server->lastRequest()).at(1).body, QByteArray("{}"));
    QCOMPARE(client.callApiWithImages(m_server->url("/up"), "{}", {}), QString(R"({"ok":1})"));
    QCOMPARE(multipartParts(m_server->lastRequest()).size(), 2);

    // a picture taken on its side arrives upright
    const QString turned = addPicture(QStringLiteral("turned.jpg"), 40, 20, orientationBlock(6));
    QCOMPARE(client.callApiWithImages(m_server->url("/up"), "{}", {turned}), QString(R"({"ok":1})"));
    const QImage sent = QImage::fromData(multipartParts(m_server->lastRequest()).at(2).body);
    QCOMPARE(sent.size(), QSize(20, 40));
    QVERIFY(qRed(sent.pixel(2, 20)) < 100 && qBlue(sent.pixel(2, 20)) > 150); // the blue half is on the left now

    // the upload page: the media id comes back in place of the path
    m_server->on("POST", "/shp/upload/item/it-1/", StandInReply::json(R"({"success":true,"media_id":"md-9"})"));
    QString picture = m_db->getCurrentAdImageDir() + first;
    QVERIFY(client.SendImage(picture, QStringLiteral("it-1")));
    QCOMPARE(picture, QString("md-9"));
    const RecordedRequest upload = m_server->lastRequest();
    QCOMPARE(upload.header("Referer"), m_server->url("/shp/my/sell/").toUtf8());
    const QList<MultipartPart> parts = multipartParts(upload);
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts.at(0).name(), QString("name"));
    QCOMPARE(parts.at(1).name(), QString("file"));
    QCOMPARE(parts.at(1).fileName(), QString::fromUtf8(parts.at(0).body));
    m_server->on("POST", "/shp/upload/item/it-1/",
                 StandInReply::json(R"({"success":false,"errors":[{"code":7,"message":"zu groß"}]})"));
    picture = m_db->getCurrentAdImageDir() + first;
    QVERIFY(!client.SendImage(picture, QStringLiteral("it-1")));
    QCOMPARE(client.GetLastErrorMessage(), QString("7: zu groß\r"));
}

void TestShpock::pageDownloadsAndPictures()
{
    Api_Shpock client(QStringLiteral("s@x.de"), scrambled("pw"), 0, m_db.get());
    m_server->on("GET", "/shp/de-de", StandInReply::redirect("/de-de/start"));
    m_server->on("GET", "/shp/de-de/start", StandInReply::text("<script>SessionUser:u-77\"</script>"));
    QCOMPARE(client.GetUserId(), QString("u-77"));
    QCOMPARE(m_server->lastRequest().header("Referer"), m_server->url("/shp/de-de").toUtf8());
    m_server->on("GET", "/shp/de-de/start", StandInReply::text("<html/>"));
    QVERIFY(client.GetUserId().isEmpty());
    QVERIFY(client.userId.isEmpty());

    // two pages sending the client to each other end after a bounded number of hops
    m_server->on("GET", "/shp/a", StandInReply::redirect("/b"));
    m_server->on("GET", "/shp/b", StandInReply::redirect("/a"));
    m_server->clearRequests();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^shpock redirects without end"));
    client.downloadUrl(m_server->url("/shp/a"), QString());
    QCOMPARE(m_server->requestCount(), 11);

    StandInReply picture = StandInReply::text("JPEGDATA");
    picture.gzip = true;
    m_server->on("GET", "/pic", picture);
    QByteArray bytes;
    QVERIFY(client.fetchFile(m_server->url("/pic"), QStringLiteral("https://ref.example"), &bytes));
    QCOMPARE(bytes, QByteArray("JPEGDATA"));
    QCOMPARE(m_server->lastRequest().header("Referer"), QByteArray("https://ref.example"));
    QVERIFY(client.fetchFile(m_server->url("/pic"), QString(), nullptr)); // nothing kept
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\"Error while downloading .*ContentNotFoundError"));
    QVERIFY(!client.fetchFile(m_server->url("/nothing"), QString(), &bytes));
}

// ---- location search ----

void TestShpock::locationSearch()
{
    Api_Shpock client(QStringLiteral("s@x.de"), scrambled("pw"), 0, m_db.get());
    answer(QStringLiteral("LocationSearch"),
           R"({"data":{"locationSearch":[{"geocodeResult":"{\"lat\":\"1.5\",\"lon\":\"2.5\",\"display_name\":\"Ort A\"}"},)"
           R"({"displayName":"no geocode"},)"
           R"({"geocodeResult":"{\"lat\":3,\"lon\":\"4\",\"display_name\":\"Ort B\"}"},)"
           R"({"geocodeResult":"kaputt"}]}})");
    QCOMPARE(client.GetZipResults(QStringLiteral("1010 Ring \"1\"")), (QStringList{"1.5, 2.5|Ort A", "3, 4|Ort B"}));
    QCOMPARE(m_server->lastRequest().body,
             QByteArray("{\"operationName\":\"LocationSearch\",\"variables\":{\"search\":\"1010 Ring \\\"1\\\"\"},"
                        "\"query\":\"mutation LocationSearch($search: String!) {\\n  locationSearch(search: $search) {\\n"
                        "    displayName\\n    geocodeResult\\n    __typename\\n  }\\n}\\n\"}"));
    QCOMPARE(client.GetZipResult(QStringLiteral("ohne Trenner")),
             QString(R"({"lat":"1.5","lon":"2.5","display_name":"Ort A"})"));
    QCOMPARE(variables(m_server->lastRequest()).value("search").toString(), QString("ohne Trenner"));

    answer(QStringLiteral("LocationSearch"), R"({"data":{}})");
    QVERIFY(client.GetZipResults(QStringLiteral("x")).isEmpty());
    QCOMPARE(client.GetLastErrorMessage(), QString("Keinen Ort zur angegebenen Adresse gefunden"));
    answer(QStringLiteral("LocationSearch"), "nope", 502);
    QVERIFY(client.GetZipResults(QStringLiteral("x")).isEmpty());
    QCOMPARE(client.GetLastErrorMessage(), QString("Die Postleitzahl bzw. die Adresse konnte nicht aufgelöst werden"));
    QVERIFY(client.GetZipResult(QStringLiteral("x")).isEmpty());
    QCOMPARE(client.GetLastErrorMessage(), QString("Adresse nicht gefunden, bitte Kontoeinstellungen prüfen"));
}

QTEST_GUILESS_MAIN(TestShpock)
#include "testshpock.moc"
