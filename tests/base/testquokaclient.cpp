// The Quoka client against the stand-in app interface and web host: session and
// sign-in, own ads and status actions, postings with their pictures, look-ups,
// the inbox, messages with attachments, replies and deletion.
#include "clienttestkit.h"
#include "common/statics.h"
#include "marketplaces/api_quoka.h"
#include "marketplaces/categorymatchitem.h"
#include "standinserver.h"
#include "storage/conversationitem.h"
#include "storage/dbfunc.h"
#include "storagetesthelpers.h"
#include "templatedatabase.h"
#include "testdatadir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QtTest>

#include <memory>

using namespace ClientTestKit;
using Row = QMap<QString, QVariant>;

namespace {
const QByteArray kSession =
    R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK"},"AuthenticateResult":{"cusno":"C-77","elmid":12,"securitykey":"sk 1"}}})";
const QByteArray kOk = R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK"}}})";
const QByteArray kAdNumber = R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK"},"AdInfoSet":{"adnumber":555}}})";
const QByteArray kCategories = R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK"},"Categories":[
    {"catpathno":"03_0100_01","adplaceid":11},{"catpathno":"03_0100_07","adplaceid":77}]}})";
const QByteArray kZones = R"({"result_set":[
    {"display_text":"10115 Berlin Mitte","city_id":"1","zip_code_id":"2","suburb_id":"3","geo_klat":52.53},
    {"display_text":"10115 Berlin Wedding","city_id":"1","zip_code_id":"2","suburb_id":"4","geo_klat":"52.54"}]})";
const QByteArray kPosted =
    R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK"},"AdResultSet":{"Ad":{"adnumber":"555","password":"geheim"}}}})";

QByteArray media(const QByteArray &md5, const QByteArray &sid)
{
    return R"({"ServiceResult":{"QwsMediaUploadResultSet":{"QwsMedia":[{"md5":")" + md5 + R"(","sid":")" + sid
        + R"("}]}}})";
}

QStringList queryKeys(const RecordedRequest &request)
{
    QStringList keys;
    for (const auto &item : request.query.queryItems())
        keys << item.first;
    return keys;
}

QString queryValue(const RecordedRequest &request, const QString &key)
{
    return request.query.queryItemValue(key, QUrl::FullyDecoded);
}

// The XML document of a picture upload, and the picture in it.
QString uploadDocument(const RecordedRequest &request)
{
    const Form form = decodeForm(request.body);
    return fieldValue(form, QStringLiteral("qwsxmlrequest"));
}

QImage uploadedPicture(const RecordedRequest &request, QString *name = nullptr, QString *checksum = nullptr)
{
    const QString document = uploadDocument(request);
    if (name)
        *name = Statics::getstr(document, QStringLiteral("name=\""), QStringLiteral("\""));
    if (checksum)
        *checksum = Statics::getstr(document, QStringLiteral("checksum=\""), QStringLiteral("\""));
    const QByteArray bytes =
        QByteArray::fromBase64(Statics::getstr(document, QStringLiteral("<![CDATA["), QStringLiteral("]]>")).toLatin1());
    return QImage::fromData(bytes);
}
} // namespace

class TestQuokaClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void signIn();
    void validation_data();
    void validation();
    void missingSettings();
    void pageDownloads();
    void pageTexts();

    void ownAds();
    void ownAdsPagingEnds_data();
    void ownAdsPagingEnds();
    void statusActions_data();
    void statusActions();
    void extendAndExists();

    void phone_data();
    void phone();
    void postingPrice_data();
    void postingPrice();
    void postingTexts_data();
    void postingTexts();
    void posting();
    void postingFailures_data();
    void postingFailures();
    void pictures_data();
    void pictures();
    void pictureAnswers_data();
    void pictureAnswers();

    void categories();
    void zipZones();

    void inbox();
    void badBytesCostOnlyTheirCharacters();
    void messages();
    void replies();
    void deletion();

private:
    std::unique_ptr<Api_Quoka> client(const QByteArray &session = kSession,
                                      const QString &user = QStringLiteral("anna+shop@example.de"));
    RecordedRequest lastTo(const QString &operation) const;
    Row postingRow() const;
    QString picture(const QString &name, const QByteArray &bytes) const;
    void answerPosting(const QByteArray &posting = kPosted);

    std::unique_ptr<TemplateDatabase> m_template;
    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_db;
    std::unique_ptr<StandInServer> m_server;
};

void TestQuokaClient::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
}

void TestQuokaClient::init()
{
    m_dir.reset(new TestDataDir);
    QVERIFY(m_template->copyIntoDataFolder());
    m_server.reset(new StandInServer);
    QCoreApplication::instance()->setProperty("quokaapiurl", m_server->url(QStringLiteral("/api")));
    QCoreApplication::instance()->setProperty("quokaweburl", m_server->url(QStringLiteral("/web")));
    QCoreApplication::instance()->setProperty("browseragent", QStringLiteral("TestBrowser/1.0"));
    QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    settings.setValue(QStringLiteral("quoka/apiUserId"), QStringLiteral("adv7q2k9m4x"));
    settings.setValue(QStringLiteral("quoka/categoryUserId"), QStringLiteral("cat4u7x2z"));
    settings.setValue(QStringLiteral("quoka/mailValidation"), QStringLiteral("Qk7mX2pR9vLw4TzN8bHc3JfY6sDa"));
    m_db.reset(new Dbfunc(QString()));
}

void TestQuokaClient::cleanup()
{
    m_server.reset();
    m_db.reset();
    resetStorageState();
    m_dir.reset();
}

std::unique_ptr<Api_Quoka> TestQuokaClient::client(const QByteArray &session, const QString &user)
{
    return std::make_unique<Api_Quoka>(user, scrambled(QStringLiteral("pa+ss &=%41")), QString::fromUtf8(session),
                                       m_db.get());
}

RecordedRequest TestQuokaClient::lastTo(const QString &operation) const
{
    const QList<RecordedRequest> requests = m_server->requestsTo(QStringLiteral("/api/") + operation);
    return requests.isEmpty() ? RecordedRequest() : requests.last();
}

Row TestQuokaClient::postingRow() const
{
    return Row{{"iscompany", 0},
               {"impress", ""},
               {"quokaid", ""},
               {"quokaidmod", ""},
               {"quokacatid", "03_0100_07"},
               {"adtype", 0},
               {"myphone", ""},
               {"accountmyphone", " 030 / 12-3 "},
               {"title", "Fahrrad"},
               {"desc", "Gut erhalten"},
               {"footer", ""},
               {"price", 25},
               {"pricetype", 0},
               {"postalcode", ""},
               {"accountpostalcode", "10115"},
               {"shippingprovided", "pick"}};
}

QString TestQuokaClient::picture(const QString &name, const QByteArray &bytes) const
{
    const QString path = m_db->getCurrentAdImageDir() + name;
    if (!writeFile(path, bytes))
        qWarning() << "picture not written" << path;
    return path;
}

void TestQuokaClient::answerPosting(const QByteArray &posting)
{
    m_server->on("GET", "/api/GetAdNumber", StandInReply::json(kAdNumber));
    m_server->on("GET", "/api/GetCategory", StandInReply::json(kCategories));
    m_server->on("GET", "/web/services/qai/qac/get_city_info.php", StandInReply::json(kZones));
    m_server->on("POST", "/api/UploadMedia", StandInReply::json(media("m5", "S1")));
    m_server->on("POST", "/api/InsertAd", StandInReply::json(posting));
    m_server->on("POST", "/api/UpdateAd", StandInReply::json(posting));
}

// ---- session and account ----

void TestQuokaClient::signIn()
{
    m_server->on("GET", "/api/CustCenterAuthenticate", StandInReply::json(kSession));
    auto quoka = client(QByteArray(), QStringLiteral(" anna+shop@example.de\r\n"));
    QCOMPARE(quoka->GetTokenData(), QString::fromUtf8(kSession));
    QCOMPARE(quoka->sessionAnswer, QString::fromUtf8(kSession));
    const RecordedRequest request = lastTo("CustCenterAuthenticate");
    QCOMPARE(queryKeys(request),
             (QStringList{"application", "userid", "output", "identifier", "password", "deviceid", "output"}));
    QCOMPARE(queryValue(request, "identifier"), QString("anna+shop@example.de"));
    QCOMPARE(queryValue(request, "password"), QString("pa+ss &=%41"));
    QCOMPARE(queryValue(request, "userid"), QString("adv7q2k9m4x"));
    QCOMPARE(request.header("User-Agent"), QByteArray("Quoka Kleinanzeigen/7.5.1"));

    // A refusal becomes the session all the same; it holds no session values.
    m_server->on("GET", "/api/CustCenterAuthenticate",
                 StandInReply::json(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"ERROR"}}})"));
    quoka->GetTokenData();
    quoka->SetSecurity();
    QCOMPARE(quoka->GetLastErrorMessage(),
             QString("Die Anmeldung bei Quoka ist ungültig, bitte das Konto in den Einstellungen bearbeiten und speichern"));
    m_server->on("GET", "/api/CustCenterAuthenticate",
                 StandInReply::json(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"ERROR","ResultMessage":)"
                                    R"("Service in maintenance"}}})"));
    quoka->GetTokenData();
    quoka->SetSecurity();
    QCOMPARE(quoka->GetLastErrorMessage(), QString("Quoka wird gerade gewartet, bitte versuche es später noch einmal"));

    // A failed request keeps the session.
    m_server->on("GET", "/api/CustCenterAuthenticate", StandInReply::json("{}", 503));
    const QString before = quoka->sessionAnswer;
    QVERIFY(quoka->GetTokenData().isEmpty());
    QCOMPARE(quoka->sessionAnswer, before);
}

void TestQuokaClient::validation_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("error");
    QTest::newRow("accepted") << 200 << kSession << true << "";
    QTest::newRow("refused with a message")
        << 200 << QByteArray(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"ERROR","ResultMessageUser":"Falsches Passwort"}}})")
        << false << "Falsches Passwort";
    QTest::newRow("OK only inside a message")
        << 200
        << QByteArray(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"ERROR","ResultMessageUser":"Bitte \"OK\" klicken"}}})")
        << false << "Bitte \"OK\" klicken";
    QTest::newRow("refused without a message") << 200 << QByteArray(R"({"ResultState":"OK"})") << false << "";
    QTest::newRow("server error") << 500 << QByteArray("") << false << "127.0.0.1 antwortet mit HTTP-Status 500";
}

void TestQuokaClient::validation()
{
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(bool, valid);
    QFETCH(QString, error);
    m_server->on("GET", "/api/CustCenterAuthenticate", StandInReply::json(reply, status));
    auto quoka = client(QByteArray());
    QString answer = QStringLiteral("vorher");
    bool commercial = false;
    QCOMPARE(quoka->ValidateAccount(answer, commercial, false), valid);
    QCOMPARE(answer, valid ? QString::fromUtf8(reply) : QString("vorher"));
    QVERIFY2(error.isEmpty() ? quoka->GetLastErrorMessage().isEmpty() : quoka->GetLastErrorMessage().startsWith(error),
             qPrintable(quoka->GetLastErrorMessage()));
}

void TestQuokaClient::missingSettings()
{
    QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    settings.remove(QStringLiteral("quoka/apiUserId"));
    settings.remove(QStringLiteral("quoka/categoryUserId"));
    auto quoka = client();
    QString answer;
    bool commercial = false;
    QVERIFY(!quoka->ValidateAccount(answer, commercial, false));
    QCOMPARE(quoka->GetLastErrorMessage(), QString("Für Quoka ist keine Kennung eingerichtet (Einstellung „quoka/apiUserId“)."));
    QVERIFY(!quoka->PauseAd("1|||pw"));
    QVERIFY(quoka->GetMyConversations().isEmpty());
    QVERIFY(quoka->GetMatchCategories(QStringLiteral("Rad")).isEmpty());
    QCOMPARE(quoka->GetLastErrorMessage(),
             QString("Für Quoka ist keine Kennung eingerichtet (Einstellung „quoka/categoryUserId“)."));
    QCOMPARE(m_server->requestCount(), 0);
}

void TestQuokaClient::pageDownloads()
{
    auto quoka = client();
    m_server->on("GET", "/web/a", StandInReply::redirect("/web/b"));
    m_server->on("GET", "/web/b", StandInReply::text("Seite B").withHeader("Location", m_server->url("/web/b").toUtf8()));
    QCOMPARE(quoka->downloadUrl(m_server->url("/web/a"), QString()), QString("Seite B"));
    QCOMPARE(m_server->lastRequest().header("Referer"), m_server->url("/web/a").toUtf8());
    QCOMPARE(m_server->lastRequest().header("User-Agent"), QByteArray("TestBrowser/1.0"));
    QCOMPARE(quoka->statusCode, 200);

    // A redirect cycle ends after a bounded number of requests.
    m_server->clearRequests();
    m_server->on("GET", "/web/x", StandInReply::redirect("/web/y"));
    m_server->on("GET", "/web/y", StandInReply::redirect("/web/x"));
    QVERIFY(quoka->downloadUrl(m_server->url("/web/x"), QString()).isEmpty());
    QCOMPARE(m_server->requestCount(), 11);
    QCOMPARE(quoka->statusCode, 404);

    m_server->on("GET", "/img/1.jpg", StandInReply::text("BILD"));
    QByteArray bytes;
    QCOMPARE(quoka->fetchFromApi(m_server->url("/img/1.jpg"), &bytes), PictureStore::Fetched::Ok);
    QCOMPARE(bytes, QByteArray("BILD"));
    QCOMPARE(m_server->lastRequest().header("Accept"), QByteArray("image/*;q=0.8"));
    QCOMPARE(quoka->fetchFromApi(m_server->url("/img/fehlt.jpg"), &bytes), PictureStore::Fetched::Failed);
}

void TestQuokaClient::pageTexts()
{
    const QString page = QStringLiteral(R"(<input name="token" type="hidden" value="abc"/><input name="other" value="x">)"
                                        R"(<p class="t-err">Falsche PLZ</p><p class="t-err"></p>)"
                                        R"(<span class="t-err" id="2">Name fehlt</span>)");
    QCOMPARE(Api_Quoka::getFieldValue(page, QStringLiteral("token")), QString("abc"));
    QCOMPARE(Api_Quoka::getFieldValue(page, QStringLiteral("missing")), QString());
    QCOMPARE(Api_Quoka::getFailMessages(page), (QStringList{"Falsche PLZ", "Name fehlt"}));
}

// ---- own ads and status actions ----

void TestQuokaClient::ownAds()
{
    const QString started31 = QDateTime::currentDateTime().addDays(-31).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    const QString started29 = QDateTime::currentDateTime().addDays(-29).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    // Two pages of ten: the first one full, so eight more ads stand on it.
    QString fillers;
    for (int n = 1; n <= 8; ++n)
        fillers += QStringLiteral(R"(,{"adnumber":"20%1","Actions":[]})").arg(n);
    const QByteArray first = QString(R"({"ServiceResult":{"AdResultSet":{"pagecount":2,"AdResult":[
        {"adnumber":"100","adpassword":"pw1","headline":"Rad &amp; Helm","text":"Gut &quot;erhalten&quot;",
         "timestamp":"2020-05-01T10:00:00","countOpenend":7,"countBookmarked":2,"customertype":"private",
         "classtype":"OF","pricetype":"VHB","price":120,"cityzip":"10115","suburbid":"9","catpathnos":"03_0100",
         "AdImage":[{"url":"https://img/1.jpg"},{"url":"https://img/2.jpg"}],"Actions":["activate"]},
        {"adnumber":"200","adpassword":"pw2","timestamp":"%1","pricetype":"FP","catpathnos":"03_0200",
         "customertype":"commercial","classtype":"WA","Actions":["deactivate","unchangedcontinue"]}%2]}}})")
                                 .arg(started31, fillers)
                                 .toUtf8();
    const QByteArray second = QString(R"({"ServiceResult":{"AdResultSet":{"pagecount":2,"AdResult":[
        {"adnumber":"300","timestamp":"%1","pricetype":"zu verschenken","price":"5","Actions":["deactivate","unchangedcontinue"]}]}}})")
                                  .arg(started29)
                                  .toUtf8();
    m_server->enqueue("GET", "/api/CustCenterGetAdList", StandInReply::json(first));
    m_server->enqueue("GET", "/api/CustCenterGetAdList", StandInReply::json(second));
    m_server->enqueue("GET", "/api/CustCenterGetAdList",
                      StandInReply::json(R"({"ServiceResult":{"AdResultSet":{"pagecount":2,"AdResult":[]}}})"));
    auto quoka = client();
    const QList<ListedAd> ads = quoka->GetMyAds({QStringLiteral("100")});
    QVERIFY(quoka->GetLastErrorMessage().isEmpty());
    QCOMPARE(quoka->statusCode, 200);

    const QList<RecordedRequest> pages = m_server->requestsTo(QStringLiteral("/api/CustCenterGetAdList"));
    QCOMPARE(pages.size(), 3);
    QCOMPARE(queryValue(pages.at(0), "offset") + queryValue(pages.at(1), "offset") + queryValue(pages.at(2), "offset"),
             QString("01020"));
    QCOMPARE(queryKeys(pages.first()),
             (QStringList{"application", "userid", "elmid", "securitykey", "count", "offset", "output"}));
    QCOMPARE(queryValue(pages.first(), "securitykey"), QString("sk 1"));
    QCOMPARE(queryValue(pages.first(), "elmid"), QString("12"));
    QCOMPARE(pages.first().header("Accept"), QByteArray("*              *"));

    QCOMPARE(ads.size(), 11);
    const ListedAd &paused = ads.at(0);
    QCOMPARE(paused.id, QString("100"));
    QCOMPARE(paused.editKey.value(), QString("pw1-100-C-77"));
    QCOMPARE(paused.title.value(), QString("Rad & Helm"));
    QCOMPARE(paused.description, QString("Gut \"erhalten\""));
    QCOMPARE(paused.postalCode, QString("10115[9]"));
    QCOMPARE(paused.start.value(), QDateTime(QDate(2020, 5, 1), QTime(10, 0)));
    QCOMPARE(paused.end.value(), QDateTime(QDate(2020, 6, 15), QTime(10, 0)));
    QCOMPARE(paused.views.value(), 7);
    QCOMPARE(paused.watchers.value(), 2);
    QCOMPARE(paused.priceCents.value(), 12000);
    QCOMPARE(paused.priceType, 1);
    QVERIFY(!paused.commercial);
    QVERIFY(paused.offer);
    QCOMPARE(paused.pictures, (QStringList{"https://img/1.jpg", "https://img/2.jpg"}));
    QCOMPARE(paused.category, QString("03_0100"));
    QCOMPARE(paused.state.value(), ListedState::Paused);
    QVERIFY(!paused.canExtend);

    const ListedAd &extendable = ads.at(1);
    QCOMPARE(extendable.state.value(), ListedState::Active);
    QVERIFY(extendable.canExtend);
    QCOMPARE(extendable.priceType, 2); // category 03_0200 gives away
    QVERIFY(extendable.commercial);
    QVERIFY(!extendable.offer);
    // Nothing stated is nothing made up: no price, no counters.
    QCOMPARE(extendable.priceCents.state(), FieldState::Absent);
    QCOMPARE(extendable.views.state(), FieldState::Absent);

    const ListedAd &young = ads.at(10);
    QCOMPARE(young.id, QString("300"));
    QVERIFY(!young.canExtend);
    QCOMPARE(young.priceType, 2);
    QCOMPARE(young.priceCents.value(), 500); // the digits of a price text are its price

    // Without a session nothing is asked.
    m_server->clearRequests();
    auto noSession = client(QByteArray());
    QVERIFY(noSession->GetMyAds({}).isEmpty());
    QCOMPARE(noSession->GetLastErrorMessage(), QString("Keine Informationen zum Token vorhanden"));
    QCOMPARE(m_server->requestCount(), 0);
}

void TestQuokaClient::ownAdsPagingEnds_data()
{
    QTest::addColumn<QByteArray>("pageCount");
    QTest::addColumn<int>("adsOnPage");
    QTest::addColumn<int>("taken"); // the ads read
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("cutShort");
    QTest::addColumn<bool>("renamed"); // each page's ads carry its offset in their headline
    // The same page again and again: read once, the repeat ends the walk as incomplete.
    QTest::newRow("a million pages, the same page each time") << QByteArray("1000000") << 2 << 2 << 2 << true << false;
    // The same ads in another guise end the walk as well.
    QTest::newRow("a million pages, the same ads with another headline each time")
        << QByteArray("1000000") << 2 << 2 << 2 << true << true;
    QTest::newRow("page count beyond int as a number") << QByteArray("3000000000") << 1 << 1 << 2 << true << false;
    QTest::newRow("page count beyond int as text") << QByteArray("\"3000000000\"") << 1 << 1 << 2 << true << false;
    // A page count that is none makes the answer no page of the listing: its ads are not taken.
    QTest::newRow("page count beyond any number") << QByteArray("1e300") << 1 << 0 << 1 << true << false;
    // An empty page below the stated page count cuts the walk; past it, or without a count, it ends it.
    QTest::newRow("a million pages, the first empty") << QByteArray("1000000") << 0 << 0 << 1 << true << false;
    QTest::newRow("no pages, the first empty") << QByteArray("0") << 0 << 0 << 1 << false << false;
    QTest::newRow("negative page count") << QByteArray("-5") << 1 << 0 << 1 << true << false;
}

void TestQuokaClient::ownAdsPagingEnds()
{
    QFETCH(QByteArray, pageCount);
    QFETCH(int, adsOnPage);
    QFETCH(int, taken);
    QFETCH(int, requests);
    QFETCH(bool, cutShort);
    QFETCH(bool, renamed);
    QByteArray ads;
    for (int i = 0; i < adsOnPage; ++i)
        ads += (i ? "," : "") + QByteArray(R"({"adnumber":")") + QByteArray::number(100 + i)
            + (renamed ? R"(","headline":"N)" : "") + R"(","Actions":[]})";
    const QByteArray page = R"({"ServiceResult":{"AdResultSet":{"pagecount":)" + pageCount + R"(,"AdResult":[)" + ads
        + "]}}}";
    m_server->setFallback([page](const RecordedRequest &request) {
        if (request.path != QLatin1String("/api/CustCenterGetAdList"))
            return StandInReply::text("", 404);
        const QByteArray offset = request.query.queryItemValue("offset").toUtf8();
        // beyond what the test allows an empty page ends a walk that does not end on its own
        return StandInReply::json(offset.toInt() > 400 ? QByteArray(R"({"ServiceResult":{"AdResultSet":{}}})")
                                                       : QByteArray(page).replace("\"N\"", "\"" + offset + "\""));
    });
    auto quoka = client();
    const QList<ListedAd> read = quoka->GetMyAds({});
    QCOMPARE(m_server->requestsTo(QStringLiteral("/api/CustCenterGetAdList")).size(), requests);
    QCOMPARE(read.size(), taken);
    // A page that could not be read is told by the cut text alone.
    if (taken == adsOnPage)
        QCOMPARE(quoka->GetLastErrorMessage().contains(QLatin1String("abgebrochen")), cutShort);
    QCOMPARE(quoka->listCutShort, cutShort);
    QCOMPARE(quoka->listCutText.startsWith(QLatin1String("Die Liste von Quoka wurde nach")), cutShort);
}

void TestQuokaClient::statusActions_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("done");
    QTest::addColumn<QString>("error");

    QTest::newRow("pause") << "pause" << "123|||pw-123-C1" << kOk << "ChangeAdStatus" << "deactivate" << "pw" << true
                           << "";
    QTest::newRow("resume") << "resume" << "123|||pw" << kOk << "ChangeAdStatus" << "activate" << "pw" << true << "";
    QTest::newRow("delete") << "delete" << "123|||pw" << kOk << "DeleteAd" << "delete" << "pw" << true << "";
    QTest::newRow("password with & and space") << "pause" << "123|||a&b c" << kOk << "ChangeAdStatus" << "deactivate"
                                               << "a&b c" << true << "";
    QTest::newRow("no separator") << "pause" << "123" << kOk << "" << "" << "" << false << "So nicht!";
    QTest::newRow("number twice") << "pause" << "123|||123" << kOk << "" << "" << "" << false
                                  << "Der Status dieser Anzeige kann noch nicht geändert werden: 123|||123";
    QTest::newRow("no password") << "pause" << "123|||" << kOk << "" << "" << "" << false
                                 << "Der Status dieser Anzeige kann noch nicht geändert werden: 123|||";
    QTest::newRow("refused") << "pause" << "123|||pw"
                             << QByteArray(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"ERROR","ResultMessage":"OK?"}}})")
                             << "ChangeAdStatus" << "deactivate" << "pw" << false
                             << "Die Rückgabe konnte nicht gelesen werden";
    QTest::newRow("not JSON") << "resume" << "123|||pw" << QByteArray("<html>") << "ChangeAdStatus" << "activate"
                              << "pw" << false << "Status der Anzeige konnte nicht geändert werden: ";
}

void TestQuokaClient::statusActions()
{
    QFETCH(QString, action);
    QFETCH(QString, key);
    QFETCH(QByteArray, reply);
    QFETCH(QString, operation);
    QFETCH(QString, word);
    QFETCH(QString, password);
    QFETCH(bool, done);
    QFETCH(QString, error);

    m_server->on("GET", "/api/ChangeAdStatus", StandInReply::json(reply));
    m_server->on("GET", "/api/DeleteAd", StandInReply::json(reply));
    auto quoka = client(QByteArray());
    const bool result = action == QLatin1String("pause") ? quoka->PauseAd(key)
        : action == QLatin1String("resume")              ? quoka->ResumeAd(key)
                                                         : quoka->DeleteAd(key);
    QCOMPARE(result, done);
    QVERIFY2(error.isEmpty() ? quoka->GetLastErrorMessage().isEmpty() : quoka->GetLastErrorMessage().startsWith(error),
             qPrintable(quoka->GetLastErrorMessage()));
    if (operation.isEmpty()) {
        QCOMPARE(m_server->requestCount(), 0);
        return;
    }
    const RecordedRequest request = lastTo(operation);
    QCOMPARE(queryKeys(request), (QStringList{"application", "userid", "adno", "password", "actn", "output"}));
    QCOMPARE(queryValue(request, "adno"), QString("123"));
    QCOMPARE(queryValue(request, "password"), password);
    QCOMPARE(queryValue(request, "actn"), word);
    QCOMPARE(request.header("Accept"), QByteArray("*              *"));
}

void TestQuokaClient::extendAndExists()
{
    auto quoka = client();
    m_server->on("GET", "/api/ChangeAdStatus", StandInReply::json("{}", 500));
    QString end;
    QVERIFY(!quoka->ExtendAd(QStringLiteral("1|||pw"), end));
    const QDateTime newEnd = QDateTime::fromString(end, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY2(qAbs(newEnd.secsTo(QDateTime::currentDateTime().addDays(45))) < 5, qPrintable(end));
    QCOMPARE(queryValue(lastTo("ChangeAdStatus"), "actn"), QString("unchangedcontinue"));

    m_server->on("GET", "/api/ReadAd", StandInReply::text("Du kannst diese Anzeige momentan leider nicht sehen"));
    QVERIFY(!quoka->ValidateAdExists(QStringLiteral("7")));
    m_server->on("GET", "/api/ReadAd", StandInReply::text("Du kannst diese Anzeige momentan leider nicht sehen", 404));
    QVERIFY(quoka->ValidateAdExists(QStringLiteral("7")));
    QCOMPARE(quoka->statusCode, 404);
    QCoreApplication::instance()->setProperty("quokaapiurl", QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
    QVERIFY(quoka->ValidateAdExists(QStringLiteral("7")));
    QVERIFY(!quoka->GetLastErrorMessage().isEmpty());
}

// ---- posting ----

void TestQuokaClient::phone_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    QTest::newRow("country code and (0)") << "+49 (0) 30 12-3" << "0 30 123";
    QTest::newRow("area code in brackets") << "(030) 12/3" << "030 123";
    QTest::newRow("plain") << "0301234" << "0301234";
    QTest::newRow("0 0 collapses") << "+49 0 30" << "0 30";
}

void TestQuokaClient::phone()
{
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    QCOMPARE(Api_Quoka::normalisedPhone(typed), sent);
}

void TestQuokaClient::postingPrice_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<int>("priceType");
    QTest::addColumn<QString>("sentType");
    QTest::addColumn<QString>("sentPrice");
    QTest::newRow("fixed") << "03_0100_07" << 0 << "fp" << "25";
    QTest::newRow("negotiable") << "03_0100_07" << 1 << "vhb" << "25";
    QTest::newRow("give away") << "03_0100_07" << 2 << "free" << "0";
    QTest::newRow("swap is fixed") << "03_0100_07" << 3 << "fp" << "25";
    QTest::newRow("best price is fixed") << "03_0100_07" << 4 << "fp" << "25";
    QTest::newRow("03_0200 negotiable") << "03_0200" << 1 << "fp" << "25";
    QTest::newRow("03_0200 give away") << "03_0200" << 2 << "fp" << "25";
}

void TestQuokaClient::postingPrice()
{
    QFETCH(QString, category);
    QFETCH(int, priceType);
    QFETCH(QString, sentType);
    QFETCH(QString, sentPrice);
    answerPosting();
    Row row = postingRow();
    row["quokacatid"] = category;
    row["pricetype"] = priceType;
    QVERIFY(client()->AddOrUpdateItem(row));
    const Form form = decodeForm(lastTo("InsertAd").body);
    QCOMPARE(fieldValue(form, "pricetype"), sentType);
    QCOMPARE(fieldValue(form, "price"), sentPrice);
}

void TestQuokaClient::postingTexts_data()
{
    QTest::addColumn<QVariantMap>("changes");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("sent");

    QTest::newRow("HTML list") << QVariantMap{{"desc", "<ul><li>A</li><li>B</li></ul>"}} << "text"
                               << "\n\n\nA\n\nB\n\n\n";
    QTest::newRow("<br> alone is no HTML") << QVariantMap{{"desc", "eins<br>zwei"}} << "text" << "eins<br>zwei";
    QTest::newRow("link") << QVariantMap{{"desc", R"(<p>Mehr: <a href="https://x.de">hier</a></p>)"}} << "text"
                          << "Mehr: https://x.de";
    QTest::newRow("footer once") << QVariantMap{{"desc", "Text Gruß"}, {"footer", "Gruß"}} << "text" << "Text Gruß";
    QTest::newRow("footer appended") << QVariantMap{{"desc", "Text"}, {"footer", "Gruß"}} << "text"
                                     << "Text\r\n\r\nGruß";
    QTest::newRow("imprint even when present")
        << QVariantMap{{"desc", "Text Impressum"}, {"iscompany", 1}, {"impress", "Impressum"}} << "text"
        << "Text Impressum\r\n\r\nImpressum";
    QTest::newRow("bullets") << QVariantMap{{"desc", QStringLiteral("\u25CF eins \u25BA zwei")}} << "text"
                             << "- eins - zwei";
    QTest::newRow("placeholders") << QVariantMap{{"desc", "Rad in $farbe$"}, {"farbe", "Rot"}} << "text"
                                  << "Rad in Rot";
    QTest::newRow("title of 101") << QVariantMap{{"title", QString(101, QLatin1Char('t'))}} << "headline"
                                  << QString(100, QLatin1Char('t'));
    QTest::newRow("postal code with suburb") << QVariantMap{{"postalcode", "10115 [Mitte]"}} << "zipcode" << "10115";
    QTest::newRow("account's phone") << QVariantMap{} << "phone" << "030  123";
    QTest::newRow("ad's phone") << QVariantMap{{"myphone", "+49 170 1"}} << "phone1" << "0 170 1";
    QTest::newRow("pick and ship") << QVariantMap{{"shippingprovided", "pickship"}} << "structdata"
                                   << R"([{"value" : "Abholung & Versand", "type":158}])";
    QTest::newRow("ship") << QVariantMap{{"shippingprovided", "ship"}} << "structdata"
                          << R"([{"value" : "Versand", "type":158}])";
    QTest::newRow("pick") << QVariantMap{} << "structdata" << R"([{"value" : "Abholung", "type":158}])";
    QTest::newRow("commercial") << QVariantMap{{"iscompany", 1}, {"impress", "I"}} << "customertype" << "comm";
    QTest::newRow("wanted") << QVariantMap{{"adtype", 1}} << "adtype" << "wanted";
    QTest::newRow("mail keeps its plus") << QVariantMap{} << "mail" << "anna+shop@example.de";
}

void TestQuokaClient::postingTexts()
{
    QFETCH(QVariantMap, changes);
    QFETCH(QString, field);
    QFETCH(QString, sent);
    answerPosting();
    Row row = postingRow();
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        row[it.key()] = it.value();
    auto quoka = client();
    QVERIFY2(quoka->AddOrUpdateItem(row), qPrintable(quoka->GetLastErrorMessage()));
    QCOMPARE(fieldValue(decodeForm(lastTo("InsertAd").body), field), sent);
}

void TestQuokaClient::posting()
{
    answerPosting();
    picture("eins.jpg", jpegWithOrientation(40, 20, 0));
    picture("zwei.jpg", jpegWithOrientation(40, 20, 0));
    m_server->enqueue("POST", "/api/UploadMedia", StandInReply::json(media("m1", "S1")));
    m_server->enqueue("POST", "/api/UploadMedia", StandInReply::json(media("m2", "S2")));
    Row row = postingRow();
    row["image"] = QStringLiteral("eins.jpg");
    row["image3"] = QStringLiteral("zwei.jpg");
    row["desc"] = QStringLiteral("Preis 5+5 & mehr 100%");
    auto quoka = client();
    quoka->SetSecurity();
    QVERIFY2(quoka->AddOrUpdateItem(row), qPrintable(quoka->GetLastErrorMessage()));
    QCOMPARE(quoka->postedAdNumber, QString("555"));
    QCOMPARE(quoka->postedAdPassword, QString("geheim"));

    QCOMPARE(queryValue(lastTo("GetCategory"), "catid"), QString("03_0100"));
    QCOMPARE(queryValue(lastTo("GetAdNumber"), "userid"), QString("adv7q2k9m4x"));
    QCOMPARE(queryValue(m_server->requestsTo("/web/services/qai/qac/get_city_info.php").last(), "act"), QString("10115"));
    const RecordedRequest insert = lastTo("InsertAd");
    QCOMPARE(insert.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    const Form form = decodeForm(insert.body);
    QCOMPARE(fieldNames(form),
             (QStringList{"deviceid", "adnumber", "placeid", "pic", "application", "userid", "sessionid", "customertype",
                          "adtype", "phone", "phone1", "mail", "headline", "text", "pricetype", "price", "zipcode",
                          "newsletter", "output", "structdata", "cityid", "zipcodeid", "suburbid"}));
    QCOMPARE(fieldValue(form, "deviceid"), QString("C-77"));
    QCOMPARE(fieldValue(form, "adnumber"), QString("555"));
    QCOMPARE(fieldValue(form, "placeid"), QString("77"));
    QCOMPARE(fieldValue(form, "pic"), QString("S1;S2"));
    QVERIFY(QRegularExpression("^[0-9A-F-]{36}_C-77$").match(fieldValue(form, "sessionid")).hasMatch());
    QCOMPARE(fieldValue(form, "text"), QString("Preis 5+5 & mehr 100%"));
    QCOMPARE(fieldValue(form, "cityid") + fieldValue(form, "zipcodeid") + fieldValue(form, "suburbid"), QString("123"));

    // An ad already on Quoka is updated with its password and asks no new number.
    m_server->clearRequests();
    row = postingRow();
    row["quokaid"] = QStringLiteral("444");
    row["quokaidmod"] = QStringLiteral("pw4-444-C-77");
    row["quokacatid"] = QStringLiteral("01_02");
    auto update = client();
    QVERIFY(update->AddOrUpdateItem(row));
    QCOMPARE(m_server->requestsTo("/api/GetAdNumber").size(), 0);
    QCOMPARE(queryValue(lastTo("GetCategory"), "catid"), QString("01"));
    const Form updated = decodeForm(lastTo("UpdateAd").body);
    QCOMPARE(fieldNames(updated).mid(0, 4), (QStringList{"deviceid", "adnumber", "adpassword", "pic"}));
    QCOMPARE(fieldValue(updated, "adnumber") + fieldValue(updated, "adpassword"), QString("444pw4"));
    QCOMPARE(fieldValue(updated, "pic"), QString(""));
    QVERIFY(fieldValue(updated, "sessionid").endsWith(QLatin1Char('_'))); // no session read on this client
}

void TestQuokaClient::postingFailures_data()
{
    QTest::addColumn<QVariantMap>("changes");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("posted");
    QTest::addColumn<QString>("error");

    QTest::newRow("commercial without imprint") << QVariantMap{{"iscompany", 1}} << "" << QByteArray() << false
                                                << "Du hast kein Impressum beim Konto hinterlegt";
    QTest::newRow("ad number refused") << QVariantMap{} << "/api/GetAdNumber"
                                       << QByteArray(R"({"x":"\"OK\"","ServiceResult":{"ServiceInfo":{"ResultState":"ERR"}}})")
                                       << false << "Die Rückgabe war fehlerhaft";
    QTest::newRow("no ad number") << QVariantMap{} << "/api/GetAdNumber" << kOk << false
                                  << "Es konnte keine Anzeigennummer bezogen werden";
    QTest::newRow("category refused") << QVariantMap{} << "/api/GetCategory"
                                      << QByteArray(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"ERR"}}})") << false
                                      << "Kategorie konnte nicht ausgewählt werden";
    QTest::newRow("no category list") << QVariantMap{} << "/api/GetCategory" << kOk << false
                                      << "Das Kategorienelement ist nicht vorhanden";
    QTest::newRow("category without match") << QVariantMap{{"quokacatid", "03_0100_99"}} << "" << QByteArray() << true
                                            << "";
    QTest::newRow("no zone") << QVariantMap{} << "/web/services/qai/qac/get_city_info.php"
                             << QByteArray(R"({"other":[]})") << false << "Die Antwort enthält keine Ergebnisliste";
    // Quoka's text for the user before its own message, the code whatever its type.
    QTest::newRow("refused with a numeric code")
        << QVariantMap{} << "/api/InsertAd"
        << QByteArray(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"ERR","ResultCode":17,"ResultMessage":"Titel fehlt"}}})")
        << false << "Titel fehlt (17)";
    QTest::newRow("refused with a text for the user")
        << QVariantMap{} << "/api/InsertAd"
        << QByteArray(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"ERR","ResultCode":"E17","ResultMessage":)"
                      R"("Der Preis fehlt","ResultMessageUser":"Bitte gib einen Preis an."}}})")
        << false << "Bitte gib einen Preis an. (E17)";
    QTest::newRow("refused with an empty text for the user")
        << QVariantMap{} << "/api/InsertAd"
        << QByteArray(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"ERR","ResultCode":17.5,"ResultMessage":)"
                      R"("Der Preis fehlt","ResultMessageUser":""}}})")
        << false << "Der Preis fehlt";
    QTest::newRow("refused without a reason")
        << QVariantMap{} << "/api/InsertAd"
        << QByteArray(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"ERR","ResultCode":17,"ResultMessage":null}}})")
        << false << "Quoka hat abgelehnt, ohne einen Grund zu nennen (Code 17)";
    QTest::newRow("posting not JSON") << QVariantMap{} << "/api/InsertAd" << QByteArray("<html>") << false
                                      << "Die Antwort von Quoka auf das Inserieren ist unlesbar";
    // A new ad without number and password could never be changed from here.
    QTest::newRow("new ad without number") << QVariantMap{} << "/api/InsertAd" << kOk << false
                                           << "Quoka hat keine Anzeigennummer und kein Anzeigenpasswort zurückgegeben";
    QTest::newRow("update without number") << QVariantMap{{"quokaid", "444"}, {"quokaidmod", "pw"}} << "/api/UpdateAd"
                                           << kOk << true << "";
}

void TestQuokaClient::postingFailures()
{
    QFETCH(QVariantMap, changes);
    QFETCH(QString, route);
    QFETCH(QByteArray, reply);
    QFETCH(bool, posted);
    QFETCH(QString, error);
    answerPosting();
    if (!route.isEmpty())
        m_server->on(route.startsWith(QLatin1String("/api/I")) || route.startsWith(QLatin1String("/api/U")) ? "POST" : "GET",
                     route, StandInReply::json(reply));
    Row row = postingRow();
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        row[it.key()] = it.value();
    auto quoka = client();
    QCOMPARE(quoka->AddOrUpdateItem(row), posted);
    QVERIFY2(error.isEmpty() ? quoka->GetLastErrorMessage().isEmpty() : quoka->GetLastErrorMessage().startsWith(error),
             qPrintable(quoka->GetLastErrorMessage()));
    if (!posted && !route.contains(QLatin1String("Ad")))
        QCOMPARE(m_server->requestsTo("/api/InsertAd").size(), 0);
    if (changes.contains(QStringLiteral("iscompany")))
        QCOMPARE(m_server->requestCount(), 0);
    if (route.isEmpty() && posted)
        QVERIFY(!fieldNames(decodeForm(lastTo("InsertAd").body)).contains(QStringLiteral("placeid")));
}

void TestQuokaClient::pictures_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("sent");
    QTest::addColumn<bool>("widened");

    QTest::newRow("square gets side margins") << QSize(100, 100) << 0 << QSize(200, 100) << true;
    QTest::newRow("four times as wide gets bands") << QSize(400, 100) << 0 << QSize(400, 200) << true;
    QTest::newRow("three times as wide stays") << QSize(300, 100) << 0 << QSize(300, 100) << false;
    QTest::newRow("wide landscape is reduced") << QSize(3000, 1500) << 0 << QSize(1500, 750) << false;
    QTest::newRow("exactly 1500 wide") << QSize(1500, 1000) << 0 << QSize(1500, 1000) << false;
    QTest::newRow("one pixel wider") << QSize(1501, 1000) << 0 << QSize(1500, 999) << false;
    QTest::newRow("upright and wide: full size") << QSize(1600, 2000) << 0 << QSize(3200, 2000) << true;
    QTest::newRow("turned upright first") << QSize(300, 200) << 6 << QSize(400, 300) << true;
}

void TestQuokaClient::pictures()
{
    QFETCH(QSize, size);
    QFETCH(int, orientation);
    QFETCH(QSize, sent);
    QFETCH(bool, widened);
    m_server->on("POST", "/api/UploadMedia", StandInReply::json(media("abc", "S9")));
    QString path = picture("p.jpg", jpegWithOrientation(size.width(), size.height(), orientation));
    QString mediaId;
    auto quoka = client();
    QVERIFY(quoka->SendImage(path, mediaId));
    QCOMPARE(path, QString("abc"));
    QCOMPARE(mediaId, QString("S9"));

    const RecordedRequest upload = lastTo("UploadMedia");
    QCOMPARE(queryValue(upload, "showhash") + queryValue(upload, "output"), QString("truejson"));
    QCOMPARE(upload.header("User-Agent"), QByteArray("Quoka Kleinanzeigen/7.5.0"));
    QVERIFY(upload.body.startsWith("qwsxmlrequest=%3CQwsMediaUpload%3E%0A%09%3CQwsMediaList%3E%0A%09%09"));
    QString name;
    QString checksum;
    const QImage image = uploadedPicture(upload, &name, &checksum);
    QCOMPARE(image.size(), sent);
    QCOMPARE(name.endsWith(QLatin1String("_quoka_.jpg")), widened);
    QVERIFY(QRegularExpression(R"(^\d{14}\.jpg)").match(name).hasMatch());
    const QString document = uploadDocument(upload);
    const QByteArray bytes =
        QByteArray::fromBase64(Statics::getstr(document, QStringLiteral("<![CDATA["), QStringLiteral("]]>")).toLatin1());
    QCOMPARE(checksum, QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
    if (widened && sent.width() == 2 * size.width()) // white margins left and right
        QVERIFY(qGray(image.pixel(2, sent.height() / 2)) > 240 && qGray(image.pixel(sent.width() - 3, 2)) > 240);
    if (widened && sent.height() == 2 * size.height()) // white bands above and below
        QVERIFY(qGray(image.pixel(sent.width() / 2, 2)) > 240 && qGray(image.pixel(2, sent.height() - 3)) > 240);
}

void TestQuokaClient::pictureAnswers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("error");
    QTest::newRow("no answer") << 500 << QByteArray() << "Das Bild ";
    QTest::newRow("not JSON") << 200 << QByteArray("<html>")
                              << "Die Antwort beim Bildupload zu Quoka scheint fehlerhaft zu sein";
    QTest::newRow("empty list with a message")
        << 200 << QByteArray(R"({"ServiceResult":{"QwsMediaUploadResultSet":{"QwsMedia":[]}},"message":"Zu groß"})")
        << "Zu groß";
    QTest::newRow("nothing usable") << 200 << QByteArray(R"({"ServiceResult":{"ServiceInfo":{}}})") << "";
}

void TestQuokaClient::pictureAnswers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QString, error);
    m_server->on("POST", "/api/UploadMedia", StandInReply::json(reply, status));
    QString path = picture("p.png", transparentPng(30, 10));
    QString mediaId = QStringLiteral("vorher");
    auto quoka = client();
    QVERIFY(!quoka->SendImage(path, mediaId));
    QCOMPARE(mediaId, QString("vorher"));
    QVERIFY2(error.isEmpty() ? quoka->GetLastErrorMessage().isEmpty() : quoka->GetLastErrorMessage().startsWith(error),
             qPrintable(quoka->GetLastErrorMessage()));
    QVERIFY(path.startsWith(m_db->getImageTempPath())); // the prepared file
    // Transparent parts went white.
    QVERIFY(qGray(uploadedPicture(lastTo("UploadMedia")).pixel(1, 1)) > 240);
}

// ---- look-ups ----

void TestQuokaClient::categories()
{
    StandInReply reply = StandInReply::json(R"({"ServiceResult":{"Categories":[
        {"catpathno":"03_0100","catpathname":"Haus &amp; Garten"},{"catpathno":"04","catpathname":"Autos"}]}})");
    reply.gzip = true;
    m_server->on("GET", "/api/GetCategoryMatches", reply);
    auto quoka = client();
    const QList<CategoryMatchItem *> items = quoka->GetMatchCategories(QStringLiteral("Kinder wagen ü"));
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(0)->id + QLatin1Char('|') + items.at(0)->path + QLatin1Char('|') + items.at(0)->attributes,
             QString("03_0100|Haus & Garten|"));
    qDeleteAll(items);
    const RecordedRequest request = lastTo("GetCategoryMatches");
    QCOMPARE(queryKeys(request), (QStringList{"application", "userid", "search", "output"}));
    QCOMPARE(queryValue(request, "userid"), QString("cat4u7x2z"));
    QCOMPARE(request.query.queryItemValue("search", QUrl::FullyEncoded), QString("Kinder%20wagen%20%C3%BC%20"));

    m_server->on("GET", "/api/GetCategoryMatches", StandInReply::json("<html>"));
    QVERIFY(quoka->GetMatchCategories(QStringLiteral("x")).isEmpty());
    QCOMPARE(quoka->GetLastErrorMessage(), QString("Die Kategorienvorschläge konnten nicht gelesen werden."));
    m_server->on("GET", "/api/GetCategoryMatches", StandInReply::json("{}", 500));
    auto fresh = client();
    QVERIFY(fresh->GetMatchCategories(QStringLiteral("x")).isEmpty());
    QVERIFY(fresh->GetLastErrorMessage().isEmpty());
}

void TestQuokaClient::zipZones()
{
    m_server->on("GET", "/web/services/qai/qac/get_city_info.php", StandInReply::json(kZones));
    auto quoka = client();
    const QList<QuokaZipCodeInfo> zones = quoka->getZipZones(QStringLiteral("10115"));
    QCOMPARE(zones.size(), 2);
    QCOMPARE(zones.at(0).suburb_id + zones.at(1).suburb_id, QString("34"));
    QCOMPARE(zones.at(0).geo_klat, QString("52.53"));
    QCOMPARE(zones.at(1).geo_klat, QString("52.54"));
    const RecordedRequest request = m_server->lastRequest();
    QCOMPARE(queryKeys(request), (QStringList{"country", "type", "enc", "act"}));

    QString cityId = QStringLiteral("behalten");
    QString cityName, zipCodeId, suburbName, flag, suburbId, displayText;
    m_server->on("GET", "/web/services/qai/qac/get_city_info.php",
                 StandInReply::json(R"({"result_set":[{"city_name":"Berlin","suburb_id":"3"}]})"));
    QVERIFY(quoka->GetAxData("10115", cityId, cityName, zipCodeId, suburbName, flag, suburbId, displayText));
    QCOMPARE(cityId, QString("behalten"));
    QCOMPARE(cityName + suburbId + flag, QString("Berlin31"));

    m_server->on("GET", "/web/services/qai/qac/get_city_info.php", StandInReply::json("kaputt"));
    QVERIFY(quoka->getZipZones(QStringLiteral("1")).isEmpty());
    QCOMPARE(quoka->GetLastErrorMessage(), QString("Die Daten zur Postleitzahl konnten nicht abgerufen werden"));
    m_server->on("GET", "/web/services/qai/qac/get_city_info.php", StandInReply::json(R"({"result_set":[]})"));
    QVERIFY(!quoka->GetAxData("1", cityId, cityName, zipCodeId, suburbName, flag, suburbId, displayText));
}

// ---- inbox ----

void TestQuokaClient::inbox()
{
    m_server->on("GET", "/api/InboxGetConversationList", StandInReply::json(StandInServer::fixture("quoka_inbox.json")));
    auto quoka = client();
    const QList<ConversationItem *> items = quoka->GetMyConversations();
    const auto release = qScopeGuard([&items] { qDeleteAll(items); });
    QVERIFY(quoka->GetLastErrorMessage().isEmpty());
    QCOMPARE(items.size(), 3);
    const RecordedRequest request = lastTo("InboxGetConversationList");
    QCOMPARE(queryKeys(request),
             (QStringList{"application", "userid", "cusno", "securitykey", "limit", "olderthan", "output"}));
    QCOMPARE(queryValue(request, "securitykey"), QString("sk 1"));
    QCOMPARE(queryValue(request, "limit"), QString("30"));

    // A conversation is known by its key: a number is read as its digits; without a readable key
    // (blank, a fraction, none) there is no conversation to keep.
    const ConversationItem *first = items.at(0);
    QCOMPARE(first->conversationId, QString("c-1"));
    QCOMPARE(first->adPic.value(), QString("https://img.example/ad1.jpg"));
    QCOMPARE(first->adTitle.value(), QString("Fahrrad &amp; Helm"));
    QCOMPARE(first->adState.value(), QString("active"));
    QCOMPARE(first->adno.value(), QString("123456"));
    QCOMPARE(first->created.value(), QDateTime::fromSecsSinceEpoch(1588320000));
    QCOMPARE(first->fromTitle.value(), QString("Nachricht von Eva"));
    QCOMPARE(first->updated.value(), QDateTime::fromSecsSinceEpoch(1588323600));
    QCOMPARE(first->latestMessage.value(), QString("Ist es noch da?"));
    QCOMPARE(first->boundness, QString("OUTBOUND"));

    // Numbers given as text are read; what the list did not give is not read, never 0 or the epoch.
    const ConversationItem *second = items.at(1);
    QCOMPARE(second->adno.value(), QString("987"));
    QCOMPARE(second->created.state(), FieldState::Absent);
    QCOMPARE(second->updated.value(), QDateTime::fromSecsSinceEpoch(1588400000));
    QCOMPARE(second->boundness, QString("OUTBOUND"));
    QCOMPARE(second->adPic.state(), FieldState::Absent);
    const ConversationItem *third = items.at(2);
    QCOMPARE(third->conversationId, QString("42"));
    QCOMPARE(third->adno.state(), FieldState::OtherType);
    QCOMPARE(third->created.value(), QDateTime::fromSecsSinceEpoch(1588320000));
    QCOMPARE(third->latestMessage.state(), FieldState::Absent);
    QCOMPARE(third->boundness, QString("INBOUND")); // a writer not told is the partner

    // Numbers no clock or ad number reaches are not read.
    m_server->on("GET", "/api/InboxGetConversationList",
                 StandInReply::json(R"({"ServiceResult":{"ConversationListResult":{"conversation":[
                     {"conversationId":"c-9","adno":1e300,"created":-1e300,"updated":1e300},
                     {"conversationId":"c-10","adno":3000000000,"created":1e19}]}}})"));
    const QList<ConversationItem *> far = quoka->GetMyConversations();
    const auto releaseFar = qScopeGuard([&far] { qDeleteAll(far); });
    QCOMPARE(far.size(), 2);
    QCOMPARE(far.first()->adno.state(), FieldState::OtherType);
    QCOMPARE(far.last()->adno.value(), QString("3000000000"));
    for (const ConversationItem *item : far)
        QCOMPARE(item->created.state(), FieldState::OtherType);
    QCOMPARE(far.first()->updated.state(), FieldState::OtherType);

    const QList<QPair<QByteArray, QString>> others{
        {R"({"ServiceResult":{"ConversationListResult":{"conversation":[]}}})", ""},
        {"[1]", ""},
        {"kaputt", "Die Nachrichten konnten nicht abgerufen werden"},
        {R"({"ServiceResult":{}})", "Einstiegspunkt Nachrichten nicht gefunden"}};
    for (const auto &other : others) {
        m_server->on("GET", "/api/InboxGetConversationList", StandInReply::json(other.first));
        QVERIFY(quoka->GetMyConversations().isEmpty());
        QCOMPARE(quoka->GetLastErrorMessage(), other.second);
    }
    m_server->clearRequests();
    auto noSession = client(QByteArray());
    QVERIFY(noSession->GetMyConversations().isEmpty());
    QCOMPARE(noSession->GetLastErrorMessage(), QString("Keine Informationen zum Token vorhanden"));
    QCOMPARE(m_server->requestCount(), 0);
}

// A byte that is no UTF-8 in one text of an answer costs that character, not the answer.
void TestQuokaClient::badBytesCostOnlyTheirCharacters()
{
    m_server->setFallback([](const RecordedRequest &request) {
        if (request.path == QLatin1String("/api/CustCenterGetAdList"))
            return StandInReply::json(request.query.queryItemValue("offset") == QLatin1String("0")
                                          ? QByteArray(R"({"ServiceResult":{"AdResultSet":{"pagecount":1,"AdResult":[
                                                {"adnumber":"100","headline":"Rad )" "\xff" R"( Helm","Actions":[]}]}}})")
                                          : QByteArray(R"({"ServiceResult":{"AdResultSet":{"pagecount":1,"AdResult":[]}}})"));
        return StandInReply::json(R"({"ServiceResult":{"ConversationListResult":{"conversation":[
            {"conversationId":"c-1","latestMessage":{"message":"Noch )" "\xfe" R"(da?"}}]}}})");
    });
    auto quoka = client();
    const QList<ListedAd> ads = quoka->GetMyAds({});
    QCOMPARE(ads.size(), 1);
    QCOMPARE(ads.first().title.value(), QStringLiteral("Rad ") + QChar(0xFFFD) + QStringLiteral(" Helm"));
    const QList<ConversationItem *> items = quoka->GetMyConversations();
    const auto releaseItems = qScopeGuard([&items] { qDeleteAll(items); });
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first()->latestMessage.value(), QStringLiteral("Noch ") + QChar(0xFFFD) + QStringLiteral("da?"));
}

void TestQuokaClient::messages()
{
    m_server->on("GET", "/api/InboxGetConversationMessages",
                 StandInReply::json(StandInServer::fixture("quoka_messages.json")));
    const QString base = m_server->url(QStringLiteral("/files"));
    const QByteArray photo = jpegWithOrientation(8, 6, 0);
    m_server->setFallback([base, photo](const RecordedRequest &request) {
        if (request.path == QLatin1String("/api/InboxGetAttachmentUrl")) {
            const QString name = request.query.queryItemValue(QStringLiteral("attachment[]"), QUrl::FullyDecoded);
            return StandInReply::json(QString(R"({"ServiceResult":{"AttachmentUrlResult":{"attachments":[{"url":"%1/%2?k=a+b="}]}}})")
                                          .arg(base, name)
                                          .toUtf8());
        }
        if (request.path == QLatin1String("/files/photo.JPG"))
            return StandInReply::text(photo);
        return StandInReply::text("", 404);
    });
    const QString folder = m_db->getCurrentMessageImageDir();
    const QString existing = Api_Quoka::attachmentFileName(base + QStringLiteral("/schon-da.png?k=a+b="),
                                                           QStringLiteral("schon-da.png"));
    QVERIFY(writeFile(folder + existing, "ALT"));

    auto quoka = client();
    const QString text = quoka->GetMyConversationsText(QStringLiteral("c 1"));
    const RecordedRequest request = lastTo("InboxGetConversationMessages");
    QCOMPARE(queryKeys(request), (QStringList{"application", "userid", "cusno", "securitykey", "limit",
                                              "conversationid", "olderthan", "output"}));
    QCOMPARE(queryValue(request, "conversationid"), QString("c 1"));

    const QJsonArray messages = QJsonDocument::fromJson(text.toUtf8()).object().value("messages").toArray();
    QCOMPARE(messages.size(), 3);
    const QJsonObject first = messages.at(0).toObject();
    QCOMPARE(first.keys(), (QStringList{"attachments", "boundness", "cid", "receivedDate", "textShort",
                                        "textShortTrimmed", "type", "unread"}));
    QCOMPARE(first.value("boundness").toString(), QString("INBOUND"));
    QCOMPARE(first.value("type").toString(), QString("MESSAGE"));
    QCOMPARE(first.value("textShort").toString(), QString("Hallo\r\n\r\nnoch da?"));
    QCOMPARE(first.value("textShortTrimmed").toString(), first.value("textShort").toString());
    QCOMPARE(first.value("receivedDate").toString(),
             QDateTime::fromSecsSinceEpoch(1588320000).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    QCOMPARE(first.value("cid").toString(), QString("c 1"));
    QCOMPARE(first.value("unread").toInt(-1), 0);
    // Only the picture with a preview that could be fetched is attached, stored once under its name rule.
    const QJsonArray attachments = first.value("attachments").toArray();
    QCOMPARE(attachments.size(), 1);
    const QString stored = attachments.at(0).toObject().value("url").toString();
    QCOMPARE(stored, Statics::HashString(base + QStringLiteral("/photo.JPG?ka_b")) + QStringLiteral(".JPG"));
    QCOMPARE(attachments.at(0).toObject().value("title").toString(), QString("photo.JPG"));
    QFile file(folder + stored);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), photo);

    const QJsonObject second = messages.at(1).toObject();
    QCOMPARE(second.value("boundness").toString(), QString("OUTBOUND"));
    QCOMPARE(second.value("attachments").toArray().at(0).toObject().value("url").toString(), existing);
    QCOMPARE(m_server->requestsTo(QStringLiteral("/files/schon-da.png")).size(), 0);
    // A message that gives no time and no text is kept without them, never with made-up ones; a
    // writer not told is the partner.
    const QJsonObject third = messages.at(2).toObject();
    QCOMPARE(third.keys(), (QStringList{"attachments", "boundness", "cid", "type", "unread"}));
    QCOMPARE(third.value("boundness").toString(), QString("INBOUND"));
    QCOMPARE(third.value("attachments").toArray().size(), 0);
    QCOMPARE(m_server->requestsTo(QStringLiteral("/api/InboxGetAttachmentUrl")).size(), 3);

    m_server->on("GET", "/api/InboxGetConversationMessages",
                 StandInReply::json(R"({"ServiceResult":{"ConversationMessagesResult":{"message":[]}}})"));
    QCOMPARE(QJsonDocument::fromJson(quoka->GetMyConversationsText(QStringLiteral("c")).toUtf8()).object(),
             (QJsonObject{{"messages", QJsonArray()}}));
    m_server->on("GET", "/api/InboxGetConversationMessages", StandInReply::json("[]"));
    QVERIFY(quoka->GetMyConversationsText(QStringLiteral("c")).isEmpty());
    QCOMPARE(quoka->GetLastErrorMessage(), QString("Konnte Nachrichteninhalt nicht lesen"));
    m_server->on("GET", "/api/InboxGetConversationMessages", StandInReply::json("{}"));
    QVERIFY(quoka->GetMyConversationsText(QStringLiteral("c")).isEmpty());
    QCOMPARE(quoka->GetLastErrorMessage(), QString("Einstiegspunkt Nachrichtentexte nicht gefunden"));

    // A name that would lead into another folder is never a file name.
    QVERIFY(Api_Quoka::attachmentFileName(QStringLiteral("u"), QStringLiteral("x/../../y")).isEmpty());
    QVERIFY(Api_Quoka::attachmentFileName(QStringLiteral("u"), QStringLiteral("ohnepunkt"))
                .endsWith(QLatin1String(".ohnepunkt")));
}

void TestQuokaClient::replies()
{
    const QString png = m_dir->path() + QStringLiteral("/BILD.PNG");
    QVERIFY(writeFile(png, transparentPng(4, 4)));
    m_server->on("POST", "/api/InboxUploadMedia",
                 StandInReply::json(R"({"ServiceResult":{"InboxUploadMediaResultSet":{"InboxMedia":[{"path":"/up/1 +.png"}]}}})"));
    m_server->on("GET", "/api/InboxReplyConversation", StandInReply::json(R"({"ServiceResult":{"ServiceInfo":{"ResultCode":1}}})"));
    auto quoka = client();
    const QString text = QStringLiteral("Grüße & 5+5 ok");
    const ReplyPictures pictures = ReplyPictures::check({png}, QStringLiteral("Quoka"));
    QVERIFY(quoka->ResponseToMessage(QStringLiteral("ignoriert"), QStringLiteral("conv-1"), text, pictures));
    const RecordedRequest reply = lastTo("InboxReplyConversation");
    QCOMPARE(queryKeys(reply), (QStringList{"application", "userid", "cusno", "securitykey", "attachment[]",
                                            "conversationid", "message", "sessionid", "output"}));
    QCOMPARE(queryValue(reply, "attachment[]"), QString("/up/1 +.png"));
    QCOMPARE(queryValue(reply, "conversationid"), QString("conv-1"));
    QCOMPARE(queryValue(reply, "message"), text);
    QVERIFY(reply.query.queryItemValue("message", QUrl::FullyEncoded).startsWith("Gr%C3%BC%C3%9Fe%20%26%205%2B5"));

    const RecordedRequest upload = lastTo("InboxUploadMedia");
    QCOMPARE(queryKeys(upload), (QStringList{"application", "userid", "output"}));
    QCOMPARE(upload.header("User-Agent"), QByteArray("Quoka Kleinanzeigen/6.7.4.3 CFNetwork/887 Darwin/17.0.0"));
    const QByteArray contentType = upload.header("Content-Type");
    const QByteArray boundary = contentType.mid(contentType.indexOf("boundary=") + 9).replace("\"", "");
    const QList<Part> parts = multipartParts(upload.body, boundary);
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts.at(0).disposition, QByteArray(R"(form-data; name="name")"));
    QCOMPARE(parts.at(0).body, QByteArray("BILD.PNG"));
    QCOMPARE(parts.at(1).disposition, QByteArray(R"(form-data; name="file"; filename="BILD.PNG")"));
    QCOMPARE(parts.at(1).contentType, QByteArray("image/png"));

    // Two replies carry two session ids.
    const QString firstSession = queryValue(reply, "sessionid");
    QVERIFY(QRegularExpression("^[0-9A-F-]{36}$").match(firstSession).hasMatch());
    QVERIFY(quoka->ResponseToMessage(QString(), QStringLiteral("conv-1"), QStringLiteral("x"), {}));
    QVERIFY(queryValue(lastTo("InboxReplyConversation"), "sessionid") != firstSession);
    QVERIFY(!queryKeys(lastTo("InboxReplyConversation")).contains(QStringLiteral("attachment[]")));

    // A picture that does not get up keeps the reply back.
    m_server->clearRequests();
    m_server->on("POST", "/api/InboxUploadMedia",
                 StandInReply::json(R"({"ServiceResult":{"InboxUploadMediaResultSet":{"InboxMedia":[]}}})"));
    QVERIFY(!quoka->ResponseToMessage(QString(), QStringLiteral("conv-1"), QStringLiteral("x"), pictures));
    QCOMPARE(quoka->GetLastErrorMessage(), QString("Das Bild BILD.PNG konnte nicht hochgeladen werden"));
    QCOMPARE(m_server->requestsTo(QStringLiteral("/api/InboxReplyConversation")).size(), 0);
    m_server->on("POST", "/api/InboxUploadMedia", StandInReply::json(R"({"ServiceResult":{}})"));
    QVERIFY(!quoka->ResponseToMessage(QString(), QStringLiteral("conv-1"), QStringLiteral("x"), pictures));
    QCOMPARE(quoka->GetLastErrorMessage(), QString("Konnte den Einstiegspunkt für den Bildupload nicht finden"));

    m_server->on("GET", "/api/InboxReplyConversation",
                 StandInReply::json(R"({"ServiceResult":{"ServiceInfo":{"ResultCode":0,"ResultMessage":"Gesperrt"}}})"));
    QVERIFY(!quoka->ResponseToMessage(QString(), QStringLiteral("conv-1"), QStringLiteral("x"), {}));
    QCOMPARE(quoka->GetLastErrorMessage(), QString("Quoka hat die Nachricht nicht angenommen: Gesperrt"));
    m_server->on("GET", "/api/InboxReplyConversation", StandInReply::json(R"({"ServiceResult":{}})"));
    QVERIFY(!quoka->ResponseToMessage(QString(), QStringLiteral("conv-1"), QStringLiteral("x"), {}));
    QCOMPARE(quoka->GetLastErrorMessage(), QString("Einstiegspunkt Nachrichtentexte nicht gefunden"));
}

void TestQuokaClient::deletion()
{
    m_server->on("GET", "/api/InboxDeleteConversation",
                 StandInReply::json(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"ERR","ResultCode":12,"ResultMessage":"Unbekannt"}}})"));
    auto noSession = client(QByteArray());
    QVERIFY(!noSession->DeleteConversation(QStringLiteral("c-1")));
    QCOMPARE(noSession->GetLastErrorMessage(), QString("Unbekannt (12)"));
    const RecordedRequest request = lastTo("InboxDeleteConversation");
    QCOMPARE(queryKeys(request),
             (QStringList{"application", "securitykey", "userid", "cusno", "conversationid[]", "output"}));
    QCOMPARE(request.header("Accept"), QByteArray("*              *"));
    QCOMPARE(noSession->statusCode, 200);

    m_server->on("GET", "/api/InboxDeleteConversation", StandInReply::json(kOk));
    QVERIFY(client()->DeleteConversation(QStringLiteral("c-1")));
    m_server->on("GET", "/api/InboxDeleteConversation", StandInReply::text("", 500));
    auto failing = client();
    QVERIFY(!failing->DeleteConversation(QStringLiteral("c-1")));
    QVERIFY(failing->GetLastErrorMessage().startsWith(QStringLiteral("Die Nachricht konnte nicht gelöscht werden: ")));
    QCOMPARE(failing->statusCode, 500);
}

QTEST_GUILESS_MAIN(TestQuokaClient)
#include "testquokaclient.moc"
