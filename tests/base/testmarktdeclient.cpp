// The MarktDe and kalaydo clients against the stand-in web service: the request
// frame, account check, own ads, status actions, postings with their pictures,
// category suggestions and the mailbox.
#include "clienttestkit.h"
#include "common/statics.h"
#include "marketplaces/api_kalaydo.h"
#include "marketplaces/api_marktde.h"
#include "marketplaces/categorymatchitem.h"
#include "standinserver.h"
#include "storage/dbfunc.h"
#include "storagetesthelpers.h"
#include "templatedatabase.h"
#include "testdatadir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

#include <memory>

using namespace ClientTestKit;
using Row = QMap<QString, QVariant>;

namespace {
const QByteArray kBoundary = "Boundary+4DA39D755048D91B";
const QString kPassword = QStringLiteral("a+b%41&=#ü");
const QByteArray kChanged = R"({"result":{"changeMyAdvertsResults":[{"status":"SUCCESS","message":""}]}})";

// A field with the expected value, or no such field when the expectation is invalid.
void expectField(const Form &form, const QString &name, const QVariant &expected)
{
    if (!expected.isValid()) {
        QVERIFY2(!fieldNames(form).contains(name), qPrintable(name));
        return;
    }
    QVERIFY2(fieldNames(form).contains(name), qPrintable(name));
    QCOMPARE(fieldValue(form, name), expected.toString());
}

QByteArray changeAnswer(const QByteArray &status, const QByteArray &message)
{
    return R"({"result":{"changeMyAdvertsResults":[{"status":")" + status + R"(","message":")" + message + R"("}]}})";
}
} // namespace

class TestMarktDeClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requestFrame();
    void timeStamp_data();
    void timeStamp();
    void missingSecret();
    void validation_data();
    void validation();
    void unreachableService_data();
    void unreachableService();
    void ownAds();
    void statusActions_data();
    void statusActions();
    void extendAndActivate();

    void priceRule_data();
    void priceRule();
    void postingPrice_data();
    void postingPrice();
    void postingFields_data();
    void postingFields();
    void postingFieldOrder_data();
    void postingFieldOrder();
    void postingAnswers_data();
    void postingAnswers();
    void postingPictures();
    void pictureUploadFailure_data();
    void pictureUploadFailure();
    void preparedPicture_data();
    void preparedPicture();
    void pictureAnswers_data();
    void pictureAnswers();
    void setAdvertImages_data();
    void setAdvertImages();

    void suggestions();
    void suggestionFailures_data();
    void suggestionFailures();
    void genericAttributes();

    void mailboxLists();
    void conversationPictures();
    void threadActions_data();
    void threadActions();
    void replies();
    void nothingSecretInTheLog();

private:
    std::unique_ptr<FormServiceClient> client(bool kalaydo, const QString &user = QStringLiteral("seller@example.de"));
    QString method(bool kalaydo, const QString &name) const;
    Form formOf(bool kalaydo, const QString &name) const;
    RecordedRequest lastTo(bool kalaydo, const QString &name) const;
    Row postingRow(bool kalaydo) const;
    QString picture(const QString &name, const QByteArray &bytes) const;
    QImage uploadedImage(const RecordedRequest &request) const;

    std::unique_ptr<TemplateDatabase> m_template;
    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_db;
    std::unique_ptr<StandInServer> m_server;
    QString m_timePath;
};

void TestMarktDeClient::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
}

void TestMarktDeClient::init()
{
    static int round = 0;
    m_dir.reset(new TestDataDir);
    QVERIFY(m_template->copyIntoDataFolder());
    m_server.reset(new StandInServer);
    QCoreApplication::instance()->setProperty("marktdeapiurl", m_server->url(QStringLiteral("/m")));
    QCoreApplication::instance()->setProperty("kalaydoapiurl", m_server->url(QStringLiteral("/k")));
    QCoreApplication::instance()->setProperty("kalaydourl", m_server->url(QStringLiteral("/kweb")));
    // A time service address of its own per test, so no stamp is carried over.
    const QString timeBase = QStringLiteral("/maker%1").arg(++round);
    QCoreApplication::instance()->setProperty("timeserviceurl", m_server->url(timeBase));
    m_timePath = timeBase + QStringLiteral("/adverdo_v2/v2_gettime.php");
    m_server->on("GET", m_timePath, StandInReply::text("1700000000"));
    QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    settings.setValue(QStringLiteral("marktde/partnerSecret"), QStringLiteral("MarktSecret45"));
    settings.setValue(QStringLiteral("kalaydo/clientSecret"), QStringLiteral("KalaydoSecret39"));
    m_db.reset(new Dbfunc(QString()));
}

void TestMarktDeClient::cleanup()
{
    m_server.reset();
    m_db.reset();
    resetStorageState();
    m_dir.reset();
}

std::unique_ptr<FormServiceClient> TestMarktDeClient::client(bool kalaydo, const QString &user)
{
    if (kalaydo)
        return std::make_unique<Api_Kalaydo>(user, scrambled(kPassword), m_db.get());
    return std::make_unique<Api_MarktDe>(user, scrambled(kPassword), m_db.get());
}

QString TestMarktDeClient::method(bool kalaydo, const QString &name) const
{
    return (kalaydo ? QStringLiteral("/k") : QStringLiteral("/m")) + QStringLiteral("/webservice/rest/v3/json/") + name;
}

RecordedRequest TestMarktDeClient::lastTo(bool kalaydo, const QString &name) const
{
    const QList<RecordedRequest> requests = m_server->requestsTo(method(kalaydo, name));
    return requests.isEmpty() ? RecordedRequest() : requests.last();
}

Form TestMarktDeClient::formOf(bool kalaydo, const QString &name) const
{
    return decodeForm(lastTo(kalaydo, name).body);
}

Row TestMarktDeClient::postingRow(bool kalaydo) const
{
    const QString prefix = kalaydo ? QStringLiteral("kalaydo") : QStringLiteral("marktde");
    return Row{{"title", "Fahrrad"},
               {"desc", "Gut erhalten"},
               {"footer", ""},
               {"adtype", 0},
               {"token", ""},
               {"iscompany", 0},
               {prefix + "catid", "1801000000"},
               {prefix + "catattr", ""},
               {"pricetype", 0},
               {"price", "25"},
               {"postalcode", "10115"},
               {"accountpostalcode", "20095"},
               {"street", " Weg 1 "},
               {"accountstreet", "Konto 2"},
               {"myphone", ""},
               {"accountmyphone", " 0301 "}};
}

QString TestMarktDeClient::picture(const QString &name, const QByteArray &bytes) const
{
    const QString path = m_db->getCurrentAdImageDir() + name;
    if (!writeFile(path, bytes))
        qWarning() << "picture not written" << path;
    return path;
}

QImage TestMarktDeClient::uploadedImage(const RecordedRequest &request) const
{
    const QList<Part> parts = multipartParts(request.body, kBoundary);
    return parts.isEmpty() ? QImage() : QImage::fromData(parts.first().body);
}

// ---- frame ----

void TestMarktDeClient::requestFrame()
{
    m_server->on("POST", method(false, "validateLogin"), StandInReply::json(R"({"result":{"userId":7}})"));
    auto marktDe = client(false, QStringLiteral(" Seller+Shop@Example.DE\r\n"));
    QString answer;
    bool commercial = true;
    QVERIFY(marktDe->ValidateAccount(answer, commercial, false));

    const RecordedRequest request = lastTo(false, "validateLogin");
    const Form form = decodeForm(request.body);
    QCOMPARE(fieldNames(form), (QStringList{"authId", "authToken", "authTimestamp", "authUserEmail",
                                            "authUserPassword", "email", "password"}));
    QCOMPARE(fieldValue(form, "authId"), QString("adverdo"));
    QCOMPARE(fieldValue(form, "authTimestamp"), QString("1700000000"));
    const QString token = fieldValue(form, "authToken");
    QVERIFY(QRegularExpression("^[0-9a-f]{40}$").match(token).hasMatch());
    QCOMPARE(token, QString::fromLatin1(
                        QCryptographicHash::hash("MarktSecret451700000000", QCryptographicHash::Sha1).toHex()));
    QCOMPARE(fieldValue(form, "authUserEmail"), QString("seller+shop@example.de"));
    QVERIFY(request.body.contains("seller%2Bshop%40example.de"));
    // The password arrives as typed: nothing in it is taken for an encoding.
    QCOMPARE(fieldValue(form, "authUserPassword"), kPassword);
    QCOMPARE(fieldValue(form, "password"), kPassword);
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(request.header("User-Agent"), QByteArray("Adverdo"));
    QCOMPARE(request.header("Accept-Language"), QByteArray("de-de"));
    QCOMPARE(request.header("Accept"), QByteArray("*/*"));

    // A second client within minutes carries the stamp forward instead of asking again.
    auto kalaydo = client(true);
    QVERIFY(!kalaydo->ValidateAccount(answer, commercial, false));
    QCOMPARE(m_server->requestsTo(m_timePath).size(), 1);
    const QString later = fieldValue(formOf(true, "validateLogin"), "authTimestamp");
    QVERIFY2(later.toLongLong() - 1700000000LL <= 2, qPrintable(later));
}

void TestMarktDeClient::timeStamp_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("stamp");
    QTest::newRow("ten digits") << QByteArray("1712345678\n") << "1712345678";
    QTest::newRow("empty") << QByteArray() << "0";
    QTest::newRow("not a number") << QByteArray("<html>down</html>") << "0";
}

void TestMarktDeClient::timeStamp()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, stamp);
    m_server->on("GET", m_timePath, StandInReply::text(answer));
    m_server->on("POST", method(false, "getMyAdverts"), StandInReply::json("{}"));
    auto marktDe = client(false);
    (void)marktDe->GetMyAds(1);
    QCOMPARE(fieldValue(formOf(false, "getMyAdverts"), "authTimestamp"), stamp);
    // Only a number is carried forward; a failed fetch is tried again by the next client.
    client(false).reset();
    QCOMPARE(m_server->requestsTo(m_timePath).size(), stamp == QLatin1String("0") ? 2 : 1);
}

void TestMarktDeClient::missingSecret()
{
    QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2")).remove(QStringLiteral("marktde/partnerSecret"));
    auto marktDe = client(false);
    QString answer;
    bool commercial = false;
    QVERIFY(!marktDe->ValidateAccount(answer, commercial, false));
    QCOMPARE(marktDe->GetLastErrorMessage(),
             QString("Für MarktDe ist kein Zugangsschlüssel eingerichtet (Einstellung „marktde/partnerSecret“)."));
    QVERIFY(!marktDe->PauseAd("1"));
    QVERIFY(marktDe->GetConversations().isEmpty());
    QVERIFY(!marktDe->GetLastErrorMessage().isEmpty());
    QCOMPARE(m_server->requestCount(), 0);
}

// ---- account check and own ads ----

void TestMarktDeClient::validation_data()
{
    QTest::addColumn<bool>("kalaydo");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("callerAnswer");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("commercial");
    QTest::addColumn<QString>("error");

    const QByteArray commercialBlank = R"({"result":{"userId":5,"isCommercial": true}})";
    const QByteArray commercialTight = R"({"result":{"userId":5,"isCommercial":true}})";
    QTest::newRow("MarktDe commercial") << false << 200 << commercialBlank << "" << true << true << "";
    QTest::newRow("MarktDe commercial without blank") << false << 200 << commercialTight << "" << true << false << "";
    QTest::newRow("MarktDe fault with error status")
        << false << 401 << QByteArray(R"({"fault":{"systemMessage":"Falsches Passwort"}})") << "" << false << false
        << "Falsches Passwort";
    QTest::newRow("MarktDe refused keeps the caller's commercial token")
        << false << 200 << QByteArray(R"({"result":null})") << R"({"isCommercial": true})" << false << true << "";
    QTest::newRow("MarktDe without user id") << false << 200 << QByteArray(R"({"result":{}})") << "" << false << false
                                             << "";
    QTest::newRow("MarktDe not JSON") << false << 200 << QByteArray("<html/>") << "" << false << false
                                      << "Die Zugangsdaten zu MarktDe konnten nicht geprüft werden";
    QTest::newRow("MarktDe not an object") << false << 200 << QByteArray("[1]") << "" << false << false
                                           << "Die Zugangsdaten zu MarktDe konnten nicht geprüft werden";
    QTest::newRow("kalaydo commercial") << true << 200 << commercialTight << "" << true << true << "";
    QTest::newRow("kalaydo fault") << true << 200 << QByteArray(R"({"fault":{"systemMessage":"Gesperrt"}})") << ""
                                   << false << false << "Gesperrt";
    QTest::newRow("kalaydo error status") << true << 500 << commercialTight << "" << false << false
                                          << "Die Zugangsdaten zu kalaydo konnten nicht geprüft werden";
}

void TestMarktDeClient::validation()
{
    QFETCH(bool, kalaydo);
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QString, callerAnswer);
    QFETCH(bool, valid);
    QFETCH(bool, commercial);
    QFETCH(QString, error);

    m_server->on("POST", method(kalaydo, "validateLogin"), StandInReply::json(reply, status));
    auto api = client(kalaydo);
    QString answer = callerAnswer;
    bool isCommercial = false;
    QCOMPARE(api->ValidateAccount(answer, isCommercial, false), valid);
    QCOMPARE(answer, valid ? QString::fromUtf8(reply) : callerAnswer);
    QCOMPARE(isCommercial, commercial);
    QCOMPARE(api->GetLastErrorMessage(), error);
}

void TestMarktDeClient::unreachableService_data()
{
    QTest::addColumn<bool>("kalaydo");
    QTest::addColumn<QString>("checkError");
    QTest::newRow("MarktDe") << false << "Keine Verbindung zu 127.0.0.1: die Verbindung wurde abgelehnt (Adresse und Port prüfen)";
    QTest::newRow("kalaydo") << true << "Die Zugangsdaten zu kalaydo konnten nicht geprüft werden";
}

void TestMarktDeClient::unreachableService()
{
    QFETCH(bool, kalaydo);
    QFETCH(QString, checkError);
    const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    QCoreApplication::instance()->setProperty(kalaydo ? "kalaydoapiurl" : "marktdeapiurl", closed);
    auto api = client(kalaydo);

    // Nothing was confirmed: the check fails and no token comes back.
    QString answer;
    bool commercial = false;
    QVERIFY(!api->ValidateAccount(answer, commercial, false));
    QVERIFY(answer.isEmpty());
    QCOMPARE(api->GetLastErrorMessage(), checkError);

    QVERIFY(!api->PauseAd("1"));
    QCOMPARE(api->GetLastErrorMessage(), QString("Aktion konnte nicht gesetzt werden, Antwort ungültig"));
    const ListingRead unread = api->GetMyAds(1);
    QVERIFY(!unread.ok());
    QCOMPARE(unread.cause(),
             QString("Keine Verbindung zu 127.0.0.1: die Verbindung wurde abgelehnt (Adresse und Port prüfen)"));
    QCOMPARE(api->GetLastErrorMessage(), unread.cause());
    QVERIFY(api->ValidateAdExists("1"));
    QCOMPARE(api->GetLastErrorMessage(),
             QString("ValidateAdExists: Aktion konnte nicht gesetzt werden, Antwort ungültig"));
}

void TestMarktDeClient::ownAds()
{
    const QByteArray page = R"({"result":{"totalResultsCount":450,"myAdverts":[{"advertId":"A1"}]}})";
    for (bool kalaydo : {false, true}) {
        m_server->on("POST", method(kalaydo, "getMyAdverts"), StandInReply::json(page));
        auto api = client(kalaydo);
        const ListingRead first = api->GetMyAds(1);
        QVERIFY(first.ok());
        QCOMPARE(first.page().statedTotal(), 450);
        QCOMPARE(first.page().entries().size(), 1);
        QCOMPARE(fieldValue(formOf(kalaydo, "getMyAdverts"), "offset"), QString("0"));
        (void)api->GetMyAds(3);
        const Form form = formOf(kalaydo, "getMyAdverts");
        QCOMPARE(fieldNames(form).mid(5),
                 (QStringList{"stateFilter", "stateFilter", "stateFilter", "limit", "offset"}));
        QCOMPARE(form.at(5).second + form.at(6).second + form.at(7).second, QString("ACTIVEPAUSEDDELAYED"));
        QCOMPARE(fieldValue(form, "limit"), QString(kalaydo ? "100" : "200"));
        QCOMPARE(fieldValue(form, "offset"), QString(kalaydo ? "200" : "400"));
    }

    auto marktDe = client(false);
    m_server->on("POST", method(false, "getAdvert"), StandInReply::json(R"({"result":{"advertId":"A1"}})"));
    QCOMPARE(marktDe->GetMyAdsDetail("A1"), QString(R"({"result":{"advertId":"A1"}})"));
    Form form = formOf(false, "getAdvert");
    QCOMPARE(fieldNames(form).mid(5), (QStringList{"advertId", "plainText", "myAdvert"}));
    QCOMPARE(fieldValue(form, "myAdvert"), QString("true"));

    // Only a null result says the advert is gone; doubtful answers count as "exists".
    const QList<QPair<QByteArray, bool>> answers{{R"({"result":null})", false},
                                                 {R"({"result":{"advertId":"A1"}})", true},
                                                 {R"({"fault":{"systemMessage":"x"}})", true},
                                                 {"[]", true}};
    for (const auto &answer : answers) {
        m_server->on("POST", method(false, "getAdvert"), StandInReply::json(answer.first));
        QCOMPARE(marktDe->ValidateAdExists("A1"), answer.second);
        QVERIFY(marktDe->GetLastErrorMessage().isEmpty());
    }
    QCOMPARE(fieldValue(formOf(false, "getAdvert"), "myAdvert"), QString("false"));
}

// ---- status actions ----

void TestMarktDeClient::statusActions_data()
{
    QTest::addColumn<bool>("kalaydo");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("done");
    QTest::addColumn<QString>("error");

    QTest::newRow("pause") << false << "pause" << kChanged << "PAUSE" << true << "";
    QTest::newRow("resume refused") << false << "resume" << changeAnswer("ERROR", "Nicht pausiert") << "REACTIVATE"
                                    << false << "Nicht pausiert";
    QTest::newRow("lower-case success is a failure")
        << false << "pause" << changeAnswer("success", "ok") << "PAUSE" << false << "ok";
    QTest::newRow("end of an unknown advert") << false << "delete" << changeAnswer("ERROR", "Anzeige ist unbekannt")
                                              << "DEACTIVATE" << true << "";
    QTest::newRow("kalaydo: unknown advert is a failure")
        << true << "delete" << changeAnswer("ERROR", "Anzeige ist unbekannt") << "DEACTIVATE" << false
        << "Anzeige ist unbekannt";
    QTest::newRow("kalaydo: ended already") << true << "delete"
                                            << changeAnswer("ERROR", "geht nicht, weil sie schon beendet ist")
                                            << "DEACTIVATE" << true << "";
    QTest::newRow("last element counts")
        << false << "pause"
        << QByteArray(R"({"result":{"changeMyAdvertsResults":[{"status":"SUCCESS"},{"status":"ERROR","message":"x"}]}})")
        << "PAUSE" << false << "x";
    QTest::newRow("empty result list")
        << false << "delete" << QByteArray(R"({"result":{"changeMyAdvertsResults":[]}})") << "DEACTIVATE" << false << "";
    QTest::newRow("fault") << false << "resume" << QByteArray(R"({"fault":{"systemMessage":"x"}})") << "REACTIVATE"
                           << false << "Aktion konnte nicht gesetzt werden, Antwort ungültig";
}

void TestMarktDeClient::statusActions()
{
    QFETCH(bool, kalaydo);
    QFETCH(QString, operation);
    QFETCH(QByteArray, reply);
    QFETCH(QString, action);
    QFETCH(bool, done);
    QFETCH(QString, error);

    m_server->on("POST", method(kalaydo, "changeMyAdverts"), StandInReply::json(reply));
    auto api = client(kalaydo);
    const bool result = operation == QLatin1String("pause") ? api->PauseAd("A 7")
        : operation == QLatin1String("resume")              ? api->ResumeAd("A 7")
                                                            : api->DeleteAd("A 7");
    QCOMPARE(result, done);
    QCOMPARE(api->GetLastErrorMessage(), error);
    const Form form = formOf(kalaydo, "changeMyAdverts");
    QCOMPARE(fieldNames(form).mid(5), (QStringList{"advertId", "action"}));
    QCOMPARE(fieldValue(form, "advertId"), QString("A 7"));
    QCOMPARE(fieldValue(form, "action"), action);
}

void TestMarktDeClient::extendAndActivate()
{
    auto marktDe = client(false);
    m_server->on("POST", method(false, "changeMyAdverts"), StandInReply::json(kChanged));
    QString end = QStringLiteral("unverändert");
    const QDateTime before = QDateTime::currentDateTime().addDays(60).addSecs(-1);
    QVERIFY(marktDe->ExtendAd("A1", end));
    const QDateTime newEnd = QDateTime::fromString(end, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY2(newEnd >= before && newEnd <= QDateTime::currentDateTime().addDays(60), qPrintable(end));
    QCOMPARE(fieldValue(formOf(false, "changeMyAdverts"), "action"), QString("EXTEND"));

    m_server->on("POST", method(false, "changeMyAdverts"), StandInReply::json(changeAnswer("ERROR", "zu früh")));
    end = QStringLiteral("unverändert");
    QVERIFY(!marktDe->ExtendAd("A1", end));
    QCOMPARE(end, QString("unverändert"));

    // kalaydo judges an extension's answer even when it came with an error status.
    auto kalaydo = client(true);
    m_server->on("POST", method(true, "changeMyAdverts"), StandInReply::json(kChanged, 500));
    QVERIFY(kalaydo->ExtendAd("A1", end));
    QVERIFY(!kalaydo->PauseAd("A1"));

    // MarktDe's activation keeps an earlier step's text; kalaydo's starts afresh.
    for (bool isKalaydo : {false, true}) {
        auto api = client(isKalaydo);
        m_server->on("POST", method(isKalaydo, "changeMyAdverts"), StandInReply::json(changeAnswer("ERROR", "alt")));
        m_server->on("POST", method(isKalaydo, "activateAdvert"), StandInReply::json(R"({"result":{}})"));
        QVERIFY(!api->PauseAd("A1"));
        QVERIFY(api->ActivateAd("A1"));
        QCOMPARE(api->GetLastErrorMessage(), QString(isKalaydo ? "" : "alt"));
        QCOMPARE(fieldNames(formOf(isKalaydo, "activateAdvert")).mid(5), QStringList{"advertId"});
        m_server->on("POST", method(isKalaydo, "activateAdvert"), StandInReply::json(R"({"fault":{"x":1}})"));
        QVERIFY(!api->ActivateAd("A1"));
        QCOMPARE(api->GetLastErrorMessage(), QString(isKalaydo ? R"({"fault":{"x":1}})" : "alt"));
        m_server->on("POST", method(isKalaydo, "activateAdvert"), StandInReply::json("kaputt"));
        QVERIFY(!api->ActivateAd("A1"));
        QCOMPARE(api->GetLastErrorMessage(), QString("Anzeige konnte nicht aktiviert werden, Antwort ungültig"));
    }
}

// ---- posting ----

void TestMarktDeClient::priceRule_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<bool>("price");
    QTest::addColumn<bool>("hourly");
    QTest::newRow("listed") << "1801000000" << true << false;
    QTest::newRow("listed, last of its group") << "1303190000" << true << false;
    QTest::newRow("gap in the numbering") << "1815000000" << false << false;
    QTest::newRow("child of a listed id") << "1801010000" << false << false;
    QTest::newRow("unlisted") << "1102000000" << false << false;
    QTest::newRow("empty") << "" << false << false;
    QTest::newRow("hourly rate") << "1713050000" << false << true;
}

void TestMarktDeClient::priceRule()
{
    QFETCH(QString, category);
    QFETCH(bool, price);
    QFETCH(bool, hourly);
    QCOMPARE(Api_MarktDe::isPriceOK(category), price);
    QCOMPARE(Api_Kalaydo::isPriceOK(category), price);
    QCOMPARE(Api_MarktDe::isStundenSatzOK(category), hourly);
}

void TestMarktDeClient::postingPrice_data()
{
    QTest::addColumn<bool>("kalaydo");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<int>("priceType");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("sentPrice"); // null: not sent
    QTest::addColumn<QString>("sentType");

    const QString priced = QStringLiteral("1801000000");
    QTest::newRow("fixed") << false << priced << "" << 0 << "25" << "25" << "EXT";
    QTest::newRow("fixed at 0") << false << priced << "" << 0 << "0" << QString() << "EXT";
    QTest::newRow("0.00 is a price text") << false << priced << "" << 0 << "0.00" << "0.00" << "EXT";
    QTest::newRow("negotiable") << false << priced << "" << 1 << "30" << "30" << "VB";
    QTest::newRow("give away") << false << priced << "" << 2 << "30" << QString() << "ZV";
    QTest::newRow("swap") << false << priced << "" << 3 << "30" << QString() << "TA";
    QTest::newRow("best price") << false << priced << "" << 4 << "30" << QString() << "BA";
    QTest::newRow("type 5") << false << priced << "" << 5 << "30" << "30" << "STD";
    QTest::newRow("unknown type is fixed") << false << priced << "" << 9 << "30" << "30" << "EXT";
    QTest::newRow("unlisted category") << false << "1102000000" << "" << 0 << "25" << QString() << QString();
    QTest::newRow("child of a listed id") << false << "1801010000" << "" << 0 << "25" << QString() << QString();
    QTest::newRow("rooms") << false << priced << "numberOfrooms=3" << 0 << "25" << QString() << QString();
    QTest::newRow("floor") << false << priced << "x=1|attr_floor=2" << 0 << "25" << QString() << QString();
    QTest::newRow("kalaydo: rooms do not matter") << true << priced << "numberOfrooms=3" << 0 << "25" << "25" << "EXT";
    QTest::newRow("kalaydo: unlisted category") << true << "1102000000" << "" << 1 << "25" << QString() << QString();
}

void TestMarktDeClient::postingPrice()
{
    QFETCH(bool, kalaydo);
    QFETCH(QString, category);
    QFETCH(QString, attributes);
    QFETCH(int, priceType);
    QFETCH(QString, price);
    QFETCH(QString, sentPrice);
    QFETCH(QString, sentType);

    const QString prefix = kalaydo ? QStringLiteral("kalaydo") : QStringLiteral("marktde");
    Row row = postingRow(kalaydo);
    row[prefix + "catid"] = category;
    row[prefix + "catattr"] = attributes;
    row["pricetype"] = priceType;
    row["price"] = price;
    m_server->on("POST", method(kalaydo, "createAdvert"), StandInReply::json(R"({"result":{"advertId":"N1"}})"));
    m_server->on("POST", method(kalaydo, "activateAdvert"), StandInReply::json(R"({"result":{}})"));
    QVERIFY(client(kalaydo)->AddOrUpdateItem(row));
    const Form form = formOf(kalaydo, "createAdvert");
    expectField(form, "price", sentPrice.isNull() ? QVariant() : QVariant(sentPrice));
    expectField(form, "priceType", sentType.isNull() ? QVariant() : QVariant(sentType));
    QCOMPARE(fieldValue(form, "categoryId"), category);
}

void TestMarktDeClient::postingFields_data()
{
    QTest::addColumn<bool>("kalaydo");
    QTest::addColumn<QVariantMap>("changes");
    QTest::addColumn<QVariantMap>("expected"); // an invalid value: the field is not sent

    const QString longTitle = QString(300, QLatin1Char('x'));
    QTest::newRow("long title") << false << QVariantMap{{"title", longTitle}}
                                << QVariantMap{{"subject", QString(255, QLatin1Char('x'))}};
    QTest::newRow("placeholders before the cut")
        << false << QVariantMap{{"title", "Rad $lang$"}, {"lang", QString(260, QLatin1Char('y'))}}
        << QVariantMap{{"subject", QStringLiteral("Rad ") + QString(251, QLatin1Char('y'))}};
    QTest::newRow("plain text keeps list markers") << false << QVariantMap{{"desc", "a [ul] b"}}
                                                   << QVariantMap{{"body", "a [ul] b"}};
    QTest::newRow("HTML list") << false << QVariantMap{{"desc", "<ul><li>A</li><li>B</li></ul>"}}
                               << QVariantMap{{"body", "\n\n\nA\n\nB\n\n\n"}};
    QTest::newRow("first link becomes its address")
        << false
        << QVariantMap{{"desc", R"(<p>Siehe <a href="https://x.de/1">hier</a> und <a href="https://x.de/2">da</a></p>)"}}
        << QVariantMap{{"body", "Siehe https://x.de/1 und da"}};
    QTest::newRow("footer once") << false << QVariantMap{{"desc", "Text\r\n\r\nGruß"}, {"footer", "Gruß"}}
                                 << QVariantMap{{"body", "Text\r\n\r\nGruß"}};
    QTest::newRow("placeholders in the footer") << false << QVariantMap{{"desc", "Text"}, {"footer", "Gruß $title$"}}
                                                << QVariantMap{{"body", "Text\r\n\r\nGruß Fahrrad"}};
    QTest::newRow("private offer") << false << QVariantMap{} << QVariantMap{{"advertType", "P"}};
    QTest::newRow("commercial offer") << false << QVariantMap{{"token", R"({"isCommercial": true})"}}
                                      << QVariantMap{{"advertType", "GW"}};
    QTest::newRow("commercial without blank") << false << QVariantMap{{"token", R"({"isCommercial":true})"}}
                                              << QVariantMap{{"advertType", "P"}};
    QTest::newRow("request") << false << QVariantMap{{"adtype", 1}, {"token", R"({"isCommercial": true})"}}
                             << QVariantMap{{"advertType", "G"}};
    QTest::newRow("other ad type") << false << QVariantMap{{"adtype", 2}} << QVariantMap{{"advertType", "P"}};
    QTest::newRow("kalaydo company") << true << QVariantMap{{"iscompany", 1}, {"token", R"({"isCommercial": true})"}}
                                     << QVariantMap{{"advertType", "GW"}};
    QTest::newRow("kalaydo token does not count")
        << true << QVariantMap{{"token", R"({"isCommercial": true})"}} << QVariantMap{{"advertType", "P"}};
    QTest::newRow("location id") << false << QVariantMap{{"postalcode", "10115 [4711]"}}
                                 << QVariantMap{{"locationId", "4711"}, {"zipcode", "10115"}};
    QTest::newRow("location without closing bracket") << false << QVariantMap{{"postalcode", "10115[47"}}
                                                      << QVariantMap{{"locationId", ""}, {"zipcode", "10115"}};
    QTest::newRow("account's postal code") << false << QVariantMap{{"postalcode", "  "}}
                                           << QVariantMap{{"locationId", QVariant()}, {"zipcode", "20095"}};
    QTest::newRow("street and phone") << false << QVariantMap{}
                                      << QVariantMap{{"street", "Weg 1"}, {"phone", "0301"}, {"email", "seller@example.de"}};
    QTest::newRow("account's street") << false << QVariantMap{{"street", " "}, {"myphone", " 0170 "}}
                                      << QVariantMap{{"street", "Konto 2"}, {"phone", "0170"}};
}

void TestMarktDeClient::postingFields()
{
    QFETCH(bool, kalaydo);
    QFETCH(QVariantMap, changes);
    QFETCH(QVariantMap, expected);

    Row row = postingRow(kalaydo);
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        row[it.key()] = it.value();
    m_server->on("POST", method(kalaydo, "createAdvert"), StandInReply::json(R"({"result":{"advertId":"N1"}})"));
    m_server->on("POST", method(kalaydo, "activateAdvert"), StandInReply::json(R"({"result":{}})"));
    auto api = client(kalaydo);
    QVERIFY(api->AddOrUpdateItem(row));
    const Form form = formOf(kalaydo, "createAdvert");
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
        expectField(form, it.key(), it.value());
}

void TestMarktDeClient::postingFieldOrder_data()
{
    QTest::addColumn<bool>("kalaydo");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QVariantMap>("attributes");

    const QStringList auth{"authId", "authToken", "authTimestamp", "authUserEmail", "authUserPassword"};
    const QStringList tail{"email", "activation", "omitActivationCheck"};
    QTest::newRow("MarktDe")
        << false
        << auth + QStringList{"advertId", "subject", "body", "advertType", "categoryId", "price", "priceType",
                              "locationId", "zipcode", "street", "phone", "colour", "size", "attr_health"} + tail
        << QVariantMap{{"colour", "rot"}, {"size", "a"}, {"attr_health", "1,4"}};
    QTest::newRow("kalaydo")
        << true
        << auth + QStringList{"advertId", "subject", "colour", "attr_health_1", "attr_health_3", "attr_health_4",
                              "size", "body", "advertType", "categoryId", "price", "priceType", "locationId",
                              "zipcode", "street", "phone"} + tail
        << QVariantMap{{"colour", "rot"}, {"attr_health_3", "0"}, {"attr_health", QVariant()}};
}

void TestMarktDeClient::postingFieldOrder()
{
    QFETCH(bool, kalaydo);
    QFETCH(QStringList, names);
    QFETCH(QVariantMap, attributes);

    const QString prefix = kalaydo ? QStringLiteral("kalaydo") : QStringLiteral("marktde");
    Row row = postingRow(kalaydo);
    row[prefix + "id"] = "E5";
    row[prefix + "catattr"] = "colour=rot|attr_health_1=1|attr_health_3=0|attr_health_4=1|broken|size=a=b";
    row["postalcode"] = "10115[9]";
    m_server->on("POST", method(kalaydo, "editAdvert"), StandInReply::json(R"({"result":{}})"));
    auto api = client(kalaydo);
    QVERIFY(api->AddOrUpdateItem(row));
    QCOMPARE(api->postedAdvertId, QString("E5"));
    const Form form = formOf(kalaydo, "editAdvert");
    QCOMPARE(fieldNames(form), names);
    QCOMPARE(fieldValue(form, "advertId"), QString("E5"));
    QCOMPARE(fieldValue(form, "activation"), QString("prebooked"));
    QCOMPARE(fieldValue(form, "omitActivationCheck"), QString("false"));
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it)
        expectField(form, it.key(), it.value());
    // An edit is not activated again.
    QCOMPARE(m_server->requestsTo(method(kalaydo, "activateAdvert")).size(), 0);
}

void TestMarktDeClient::postingAnswers_data()
{
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("activation");
    QTest::addColumn<bool>("posted");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("advertId");

    const QByteArray activated = R"({"result":{}})";
    QTest::newRow("new advert") << "" << QByteArray(R"({"fault":null,"result":{"advertId":"N1"}})") << activated
                                << true << "" << "N1";
    QTest::newRow("no advert id") << "" << QByteArray(R"({"result":{}})") << activated << false
                                  << "Keine Anzeigennummer gefunden" << "";
    QTest::newRow("user messages")
        << ""
        << QByteArray(R"({"fault":{"systemMessage":"s","errors":[{"userMessage":"Titel fehlt"},{"userMessage":"Preis fehlt"}]},"systemMessage":"Gesamt"})")
        << activated << false << "Titel fehltPreis fehlt.Gesamt" << "";
    QTest::newRow("plain fault") << "" << QByteArray(R"({"fault":{"systemMessage":"x"}})") << activated << false
                                 << "Fehler" << "";
    QTest::newRow("not JSON") << "" << QByteArray("<html>") << activated << false
                              << "Anzeige konnte nicht gesendet werden, Antwort ungültig" << "";
    QTest::newRow("edit") << "E9" << QByteArray(R"({"result":{}})") << activated << true << "" << "E9";
    // A refused edit is reported, even when the advert is still there unchanged.
    QTest::newRow("edit refused") << "E9"
                                  << QByteArray(R"({"fault":{"systemMessage":"Advert cannot be edited","errors":[{"userMessage":"Nicht änderbar"}]}})")
                                  << activated << false << "Nicht änderbar" << "E9";
    // The created advert's id comes back, so a second attempt edits instead of posting twice.
    QTest::newRow("activation fails") << "" << QByteArray(R"({"result":{"advertId":"N2"}})")
                                      << QByteArray("kaputt") << false
                                      << "Anzeige konnte nicht aktiviert werden, Antwort ungültig" << "N2";
}

void TestMarktDeClient::postingAnswers()
{
    QFETCH(QString, existing);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, activation);
    QFETCH(bool, posted);
    QFETCH(QString, error);
    QFETCH(QString, advertId);

    Row row = postingRow(false);
    row["marktdeid"] = existing;
    m_server->on("POST", method(false, existing.isEmpty() ? "createAdvert" : "editAdvert"), StandInReply::json(reply));
    m_server->on("POST", method(false, "activateAdvert"), StandInReply::json(activation));
    m_server->on("POST", method(false, "getAdvert"), StandInReply::json(R"({"fault":null,"result":{}})"));
    auto marktDe = client(false);
    QCOMPARE(marktDe->AddOrUpdateItem(row), posted);
    QCOMPARE(marktDe->GetLastErrorMessage(), error);
    QCOMPARE(marktDe->postedAdvertId, advertId);
    QCOMPARE(m_server->requestsTo(method(false, "getAdvert")).size(), 0);
    if (existing.isEmpty() && !advertId.isEmpty())
        QCOMPARE(fieldValue(formOf(false, "activateAdvert"), "advertId"), advertId);
}

void TestMarktDeClient::postingPictures()
{
    const QString first = picture("eins.jpg", jpegWithOrientation(3000, 1000, 6));
    picture("drei.png", transparentPng(40, 40));
    Row row = postingRow(false);
    row["image"] = QStringLiteral("C:\\alt\\eins.jpg"); // a stored path from elsewhere finds the file by its name
    row["image2"] = QStringLiteral("fehlt.jpg");
    row["image3"] = QStringLiteral("drei.png");
    row["image13"] = QStringLiteral("eins.jpg"); // beyond the twelve slots
    m_server->on("POST", method(false, "createAdvert"), StandInReply::json(R"({"result":{"advertId":"N1"}})"));
    m_server->enqueue("POST", method(false, "createTemporaryAdvertImage"),
                      StandInReply::json(R"({"result":{"imageIds":["I1","I0"]}})"));
    m_server->enqueue("POST", method(false, "createTemporaryAdvertImage"),
                      StandInReply::json(R"({"result":{"imageIds":["I2"]}})"));
    m_server->on("POST", method(false, "setAdvertImages"), StandInReply::json(R"({"result":null})"));
    m_server->on("POST", method(false, "activateAdvert"), StandInReply::json(R"({"result":{}})"));
    auto marktDe = client(false, QStringLiteral("seller+1@example.de"));
    QVERIFY2(marktDe->AddOrUpdateItem(row), qPrintable(marktDe->GetLastErrorMessage()));
    QVERIFY(QFile::exists(first));

    const QList<RecordedRequest> uploads = m_server->requestsTo(method(false, "createTemporaryAdvertImage"));
    QCOMPARE(uploads.size(), 2);
    QCOMPARE(uploads.first().header("Content-Type"), QByteArray("multipart/form-data; boundary=") + kBoundary);
    const QList<Part> parts = multipartParts(uploads.first().body, kBoundary);
    QCOMPARE(parts.size(), 6);
    QVERIFY(QRegularExpression(R"(^form-data; name="attachment"; filename="\d{14}\.jpg"$)")
                .match(QString::fromUtf8(parts.at(0).disposition))
                .hasMatch());
    QCOMPARE(parts.at(0).contentType, QByteArray("image/jpeg"));
    QStringList names;
    for (const Part &part : parts.mid(1))
        names << QString::fromUtf8(part.disposition);
    QCOMPARE(names, (QStringList{R"(form-data; name="authId")", R"(form-data; name="authToken")",
                                 R"(form-data; name="authTimestamp")", R"(form-data; name="authUserEmail")",
                                 R"(form-data; name="authUserPassword")"}));
    QCOMPARE(parts.at(1).body, QByteArray("adverdo"));
    QCOMPARE(parts.at(4).body, QByteArray("seller+1@example.de"));
    QCOMPARE(QString::fromUtf8(parts.at(5).body), kPassword);

    // Turned upright by its EXIF orientation, and not scaled as it is now 1000 pixels wide.
    const QImage upright = uploadedImage(uploads.first());
    QCOMPARE(upright.size(), QSize(1000, 3000));
    QVERIFY(qRed(upright.pixel(900, 100)) > 200 && qBlue(upright.pixel(100, 100)) > 200);
    // Transparent parts became white.
    const QImage flat = uploadedImage(uploads.last());
    QVERIFY(qGray(flat.pixel(2, 2)) > 240);

    const Form images = formOf(false, "setAdvertImages");
    QCOMPARE(fieldNames(images).mid(5), (QStringList{"advertId", "imageUUID", "imageUUID"}));
    QCOMPARE(images.at(5).second + images.at(6).second + images.at(7).second, QString("N1I1I2"));
    QCOMPARE(fieldValue(formOf(false, "activateAdvert"), "advertId"), QString("N1"));
}

void TestMarktDeClient::pictureUploadFailure_data()
{
    QTest::addColumn<bool>("kalaydo");
    QTest::addColumn<bool>("posted");
    QTest::addColumn<QString>("error");
    QTest::newRow("MarktDe stops") << false << false << "Bilder konnten nicht hochgeladen werden: zu groß";
    QTest::newRow("kalaydo skips the picture") << true << true << "";
}

void TestMarktDeClient::pictureUploadFailure()
{
    QFETCH(bool, kalaydo);
    QFETCH(bool, posted);
    QFETCH(QString, error);

    picture("a.jpg", jpegWithOrientation(20, 20, 0));
    Row row = postingRow(kalaydo);
    row["image"] = QStringLiteral("a.jpg");
    row["image2"] = QStringLiteral("a.jpg");
    m_server->on("POST", method(kalaydo, "createAdvert"), StandInReply::json(R"({"result":{"advertId":"N3"}})"));
    m_server->enqueue("POST", method(kalaydo, "createTemporaryAdvertImage"),
                      StandInReply::json(R"({"fault":{"systemMessage":"zu groß"}})"));
    m_server->on("POST", method(kalaydo, "createTemporaryAdvertImage"),
                 StandInReply::json(R"({"result":{"imageIds":["I9"]}})"));
    m_server->on("POST", method(kalaydo, "setAdvertImages"), StandInReply::json(R"({"result":{}})"));
    m_server->on("POST", method(kalaydo, "activateAdvert"), StandInReply::json(R"({"result":{}})"));
    auto api = client(kalaydo);
    QCOMPARE(api->AddOrUpdateItem(row), posted);
    QCOMPARE(api->GetLastErrorMessage(), error);
    QCOMPARE(api->postedAdvertId, QString("N3"));
    QCOMPARE(m_server->requestsTo(method(kalaydo, "createTemporaryAdvertImage")).size(), kalaydo ? 2 : 1);
    QCOMPARE(m_server->requestsTo(method(kalaydo, "activateAdvert")).size(), kalaydo ? 1 : 0);
    if (kalaydo)
        QCOMPARE(fieldValue(formOf(true, "setAdvertImages"), "imageUUID"), QString("I9"));
}

void TestMarktDeClient::preparedPicture_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("sent");
    QTest::newRow("wide, upright") << QSize(3000, 1000) << 1 << QSize(1500, 500);
    QTest::newRow("wide, turned and still too wide") << QSize(4000, 2000) << 6 << QSize(750, 1500);
    QTest::newRow("turned by 180") << QSize(300, 100) << 3 << QSize(300, 100);
    QTest::newRow("tall, not scaled") << QSize(1200, 5000) << 0 << QSize(1200, 5000);
    QTest::newRow("turned by 270") << QSize(1600, 200) << 8 << QSize(200, 1600);
    QTest::newRow("exactly 1500 wide") << QSize(1500, 200) << 1 << QSize(1500, 200);
    QTest::newRow("one pixel wider") << QSize(1501, 200) << 1 << QSize(1500, 199);
}

void TestMarktDeClient::preparedPicture()
{
    QFETCH(QSize, size);
    QFETCH(int, orientation);
    QFETCH(QSize, sent);
    const QString path = picture("p.jpg", jpegWithOrientation(size.width(), size.height(), orientation));
    m_server->on("POST", method(false, "createTemporaryAdvertImage"),
                 StandInReply::json(R"({"result":{"imageIds":["I1"]}})"));
    auto marktDe = client(false);
    QCOMPARE(marktDe->CreateTemporaryAdvertImage(path), QString("I1"));
    const QImage image = uploadedImage(lastTo(false, "createTemporaryAdvertImage"));
    QCOMPARE(image.size(), sent);
    if (orientation == 3) // red was on top; turned by 180 degrees it is at the bottom
        QVERIFY(qRed(image.pixel(150, 90)) > 200);
}

void TestMarktDeClient::pictureAnswers_data()
{
    QTest::addColumn<bool>("kalaydo");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("imageId");
    QTest::addColumn<QString>("error");

    QTest::newRow("first of two ids") << false << 200 << QByteArray(R"({"result":{"imageIds":["I1","I2"]}})") << "I1"
                                      << "alt";
    QTest::newRow("null fault") << false << 200 << QByteArray(R"({"fault":null,"result":{"imageIds":["I3"]}})") << "I3"
                                << "alt";
    QTest::newRow("fault") << false << 200 << QByteArray(R"({"fault":{"systemMessage":"zu groß"}})") << ""
                           << "zu groß";
    QTest::newRow("not JSON") << false << 200 << QByteArray("<html>") << "" << "Parserfehler";
    QTest::newRow("not an object") << false << 200 << QByteArray("[]") << "" << "alt";
    QTest::newRow("empty id list") << false << 200 << QByteArray(R"({"result":{"imageIds":[]}})") << "" << "alt";
    QTest::newRow("no id list") << false << 200 << QByteArray(R"({"result":{}})") << "" << "Die Antwort nennt keine Bildnummern";
    QTest::newRow("error status") << true << 500 << QByteArray(R"({"result":{"imageIds":["I4"]}})") << ""
                                  << "127.0.0.1 antwortet mit HTTP-Status 500";
}

void TestMarktDeClient::pictureAnswers()
{
    QFETCH(bool, kalaydo);
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QString, imageId);
    QFETCH(QString, error);

    const QString path = picture("p.png", transparentPng(20, 10));
    m_server->on("POST", method(kalaydo, "createTemporaryAdvertImage"), StandInReply::json(reply, status));
    m_server->on("POST", method(kalaydo, "changeMyAdverts"), StandInReply::json(changeAnswer("ERROR", "alt")));
    auto api = client(kalaydo);
    api->PauseAd("x"); // leaves "alt", which the upload does not clear
    QCOMPARE(api->CreateTemporaryAdvertImage(path), imageId);
    QVERIFY2(api->GetLastErrorMessage().startsWith(error), qPrintable(api->GetLastErrorMessage()));
    if (kalaydo) // kalaydo keeps transparent parts as decoded
        QVERIFY(qGray(uploadedImage(lastTo(true, "createTemporaryAdvertImage")).pixel(1, 1)) < 60);
}

void TestMarktDeClient::setAdvertImages_data()
{
    QTest::addColumn<bool>("kalaydo");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("set");
    QTest::addColumn<QString>("error");

    QTest::newRow("null result") << false << 200 << QByteArray(R"({"result":null})") << true << "";
    QTest::newRow("fault") << false << 200 << QByteArray(R"({"fault":{"systemMessage":"nein"}})") << false << "nein";
    QTest::newRow("no result") << false << 200 << QByteArray("{}") << false
                               << "Unbekannter Fehler beim Setzen der Bilder";
    QTest::newRow("error status") << false << 500 << QByteArray(R"({"result":{}})") << false
                                  << "Bilder konnten nicht gesetzt werden, Antwort ungültig";
    QTest::newRow("kalaydo reads the error answer") << true << 500 << QByteArray(R"({"result":{}})") << true
                                                    << "127.0.0.1 antwortet mit HTTP-Status 500";
}

void TestMarktDeClient::setAdvertImages()
{
    QFETCH(bool, kalaydo);
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(bool, set);
    QFETCH(QString, error);

    m_server->on("POST", method(kalaydo, "setAdvertImages"), StandInReply::json(reply, status));
    auto api = client(kalaydo);
    QCOMPARE(api->SetAdvertImages("A1", {"I1", "I2", "I3"}), set);
    QVERIFY2(error.isEmpty() ? api->GetLastErrorMessage().isEmpty() : api->GetLastErrorMessage().startsWith(error),
             qPrintable(api->GetLastErrorMessage()));
    QCOMPARE(fieldNames(formOf(kalaydo, "setAdvertImages")).mid(5),
             (QStringList{"advertId", "imageUUID", "imageUUID", "imageUUID"}));
}

// ---- categories ----

void TestMarktDeClient::suggestions()
{
    m_server->on("POST", method(false, "getSuggestedCategories"),
                 StandInReply::json(R"({"result":{"categories":[
                     {"isLeaf":true,"categoryId":1801000000,"fullName":["Autos","Kombi"]},
                     {"isLeaf":false,"categoryId":18,"fullName":["Autos"]},
                     {"categoryId":17,"fullName":["ohne Blatt"]},
                     {"isLeaf":true,"categoryId":"42","fullName":["Text-Id"]},
                     {"isLeaf":true,"categoryId":4.5,"fullName":[]},
                     {"isLeaf":true,"categoryId":1801000000,"fullName":["Autos","Kombi"]}]}})"));
    auto marktDe = client(false);
    const QList<CategoryMatchItem *> items = marktDe->GetMatchCategories(QStringLiteral("Golf Kombi"));
    QStringList seen;
    for (CategoryMatchItem *item : items)
        seen << item->id + QLatin1Char('|') + item->path + QLatin1Char('|') + item->attributes;
    qDeleteAll(items);
    // A number given as digits is read; one that is none leaves the category out, never as 0.
    QCOMPARE(seen, (QStringList{"1801000000|Autos > Kombi|", "42|Text-Id|", "1801000000|Autos > Kombi|"}));
    QVERIFY(marktDe->GetLastErrorMessage().isEmpty());
    const Form form = formOf(false, "getSuggestedCategories");
    QCOMPARE(fieldNames(form).mid(5), (QStringList{"subject", "body"}));
    QCOMPARE(fieldValue(form, "body"), QString("Golf Kombi"));

    // kalaydo: every element of its own answer form, gzip-compressed, entities decoded.
    StandInReply compressed = StandInReply::json(R"({"ServiceResult":{"Categories":[
        {"catpathno":"03_01","catpathname":"Haus &amp; Garten"},{"catpathno":7,"catpathname":"Zahl"}]}})");
    compressed.gzip = true;
    m_server->on("POST", method(true, "getSuggestedCategories"), compressed);
    auto kalaydo = client(true);
    const QList<CategoryMatchItem *> kalaydoItems = kalaydo->GetMatchCategories(QStringLiteral("Tisch"));
    QCOMPARE(kalaydoItems.size(), 2);
    QCOMPARE(kalaydoItems.at(0)->id + kalaydoItems.at(0)->path, QString("03_01Haus & Garten"));
    QCOMPARE(kalaydoItems.at(1)->id, QString("7")); // a number given as a JSON number is its digits
    qDeleteAll(kalaydoItems);
    QCOMPARE(fieldNames(formOf(true, "getSuggestedCategories")).mid(5),
             (QStringList{"subject", "body", "limit", "forAdvertCreation", "onlyLeaf"}));
}

void TestMarktDeClient::suggestionFailures_data()
{
    QTest::addColumn<bool>("kalaydo");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("error");

    QTest::newRow("error status") << false << 500 << QByteArray(R"({"result":{}})")
                                  << "Aktion konnte nicht gesetzt werden, Antwort ungültig";
    QTest::newRow("not an object") << false << 200 << QByteArray("[]")
                                   << "Kategorien konnten nicht gelesen werden, Antwort ungültig";
    QTest::newRow("fault") << false << 200 << QByteArray(R"({"fault":{"systemMessage":"x"}})") << "";
    QTest::newRow("no leaf") << false << 200 << QByteArray(R"({"result":{"categories":[{"isLeaf":false}]}})") << "";
    QTest::newRow("kalaydo error status") << true << 500 << QByteArray("{}") << "";
    QTest::newRow("kalaydo not JSON") << true << 200 << QByteArray("<html>") << "Die Kategorienvorschläge konnten nicht gelesen werden.";
    QTest::newRow("kalaydo not an object") << true << 200 << QByteArray("[]") << "";
}

void TestMarktDeClient::suggestionFailures()
{
    QFETCH(bool, kalaydo);
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QString, error);
    m_server->on("POST", method(kalaydo, "getSuggestedCategories"), StandInReply::json(reply, status));
    auto api = client(kalaydo);
    QVERIFY(api->GetMatchCategories(QStringLiteral("x")).isEmpty());
    QCOMPARE(api->GetLastErrorMessage(), error);
}

void TestMarktDeClient::genericAttributes()
{
    auto marktDe = client(false);
    for (const QByteArray &reply : {QByteArray("[]"), QByteArray(R"({"fault":{"systemMessage":"x"}})")}) {
        m_server->on("POST", method(false, "getGenericAttributes"), StandInReply::json(reply));
        QCOMPARE(marktDe->GetGenericAttributes(QStringLiteral("1801000000")), QString::fromUtf8(reply));
        QVERIFY(marktDe->GetLastErrorMessage().isEmpty());
    }
    const Form form = formOf(false, "getGenericAttributes");
    QCOMPARE(fieldNames(form).mid(5), (QStringList{"categoryId", "forAdvertCreation"}));
    QCOMPARE(fieldValue(form, "forAdvertCreation"), QString("true"));
    m_server->on("POST", method(false, "getGenericAttributes"), StandInReply::json("{}", 503));
    QVERIFY(marktDe->GetGenericAttributes(QStringLiteral("1")).isEmpty());
    QVERIFY(!marktDe->GetLastErrorMessage().isEmpty());
}

// ---- mailbox ----

void TestMarktDeClient::mailboxLists()
{
    const QByteArray fault = R"({"fault":{"systemMessage":"x"}})";
    m_server->on("POST", method(false, "getMailboxThreads"), StandInReply::json(fault));
    auto marktDe = client(false);
    QCOMPARE(marktDe->GetConversations(), QString::fromUtf8(fault));
    QVERIFY(marktDe->GetLastErrorMessage().isEmpty());
    const Form form = formOf(false, "getMailboxThreads");
    QCOMPARE(fieldNames(form).mid(5),
             (QStringList{"email", "password", "threadState", "messageState", "page", "limit"}));
    QCOMPARE(fieldValue(form, "password"), kPassword);
    QCOMPARE(fieldValue(form, "threadState") + fieldValue(form, "messageState") + fieldValue(form, "page")
                 + fieldValue(form, "limit"),
             QString("UNTRASHEDALL0500"));

    m_server->on("POST", method(false, "getMailboxThreads"), StandInReply::json("{}", 500));
    QVERIFY(marktDe->GetConversations().isEmpty());
    QVERIFY(!marktDe->GetLastErrorMessage().isEmpty());
}

void TestMarktDeClient::conversationPictures()
{
    const QString third = m_server->url(QStringLiteral("/pics/drei.JPG"));
    // An address whose "extension" holds a slash would name a path in another folder.
    const QString odd = m_server->url(QStringLiteral("/pics/ohne"));
    const QByteArray answer = QString(R"({"result":{"messageInstances":[
        {"message":{"text":"Hallo","images":[
            {"formats":[{"url":"%1/eins.jpg"},{"url":"%1/zwei.jpg"},{"url":"%2"}]},
            {"formats":[]},
            {"formats":[{"url":"%3"}]}]}},
        {"message":{"text":"ohne Bild"}},
        {"other":{}}]}})")
                                  .arg(m_server->url(QStringLiteral("/pics")), third, odd)
                                  .toUtf8();
    m_server->on("POST", method(false, "getMailboxThreadMessages"), StandInReply::json(answer));
    const QByteArray jpeg = jpegWithOrientation(8, 6, 0);
    m_server->on("GET", "/pics/drei.JPG", StandInReply::text(jpeg));
    auto marktDe = client(false);
    QCOMPARE(marktDe->GetConversationText(QStringLiteral("4711")), QString::fromUtf8(answer));
    const QString stored = m_db->getCurrentMessageImageDir() + Statics::HashString(third) + QStringLiteral(".JPG");
    QFile file(stored);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), jpeg);
    QCOMPARE(QDir(m_db->getCurrentMessageImageDir()).entryList(QDir::Files).size(), 1);
    QCOMPARE(fieldNames(formOf(false, "getMailboxThreadMessages")).mid(5),
             (QStringList{"email", "password", "threadId", "limit"}));

    // A picture is fetched once.
    marktDe->GetConversationText(QStringLiteral("4711"));
    QCOMPARE(m_server->requestsTo("/pics/drei.JPG").size(), 1);
    QCOMPARE(m_server->requestsTo("/pics/ohne").size(), 0);
    QCOMPARE(m_server->requestsTo("/pics/zwei.jpg").size(), 0);

    // A fault holds no message list: empty, and no error of the client's own.
    m_server->on("POST", method(false, "getMailboxThreadMessages"), StandInReply::json(R"({"fault":{"x":1}})"));
    QVERIFY(marktDe->GetConversationText(QStringLiteral("4711")).isEmpty());
    QVERIFY(marktDe->GetLastErrorMessage().isEmpty());
}

void TestMarktDeClient::threadActions_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("done");
    QTest::addColumn<QString>("error");
    QTest::newRow("null fault") << 200 << QByteArray(R"({"fault":null})") << true << "";
    QTest::newRow("fault") << 200 << QByteArray(R"({"fault":{"systemMessage":"gesperrt"}})") << false << "gesperrt";
    QTest::newRow("not JSON") << 200 << QByteArray("x") << false << "Aktion konnte nicht gesetzt werden, Antwort ungültig";
    QTest::newRow("error status") << 500 << QByteArray("{}") << false
                                  << "Aktion konnte nicht gesetzt werden, Antwort ungültig";
}

void TestMarktDeClient::threadActions()
{
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(bool, done);
    QFETCH(QString, error);
    m_server->on("POST", method(true, "executeMailboxThreadAction"), StandInReply::json(reply, status));
    auto kalaydo = client(true);
    QCOMPARE(kalaydo->ExecuteMailboxThreadAction(QStringLiteral("12"), QStringLiteral("BLOCK")), done);
    QCOMPARE(kalaydo->GetLastErrorMessage(), error);
    const Form form = formOf(true, "executeMailboxThreadAction");
    QCOMPARE(fieldNames(form).mid(5), (QStringList{"email", "password", "threadId", "action"}));
    QCOMPARE(fieldValue(form, "action"), QString("BLOCK"));
}

void TestMarktDeClient::replies()
{
    QDir().mkpath(m_dir->path() + "/bilder.png");
    const QString png = m_dir->path() + "/Foto.PNG";
    const QString jpeg = m_dir->path() + "/bilder.png/foto.jpg";
    QVERIFY(writeFile(png, transparentPng(4, 4)));
    QVERIFY(writeFile(jpeg, jpegWithOrientation(4, 4, 0)));
    m_server->on("POST", method(false, "submitMailboxMessage"), StandInReply::json("{}"));
    m_server->enqueue("POST", method(false, "createTemporaryMailboxMessageImage"),
                      StandInReply::json(R"({"result":{"imageId":"M1"}})"));
    m_server->enqueue("POST", method(false, "createTemporaryMailboxMessageImage"),
                      StandInReply::json(R"({"result":{"imageId":"M2"}})"));
    auto marktDe = client(false, QStringLiteral("a+b@example.de"));

    QVERIFY(marktDe->ResponseToMessage(QStringLiteral("12"), QStringLiteral("lang"), QStringLiteral("Hallo & tschüss"), {}));
    Form form = formOf(false, "submitMailboxMessage");
    QCOMPARE(fieldNames(form).mid(5), (QStringList{"email", "password", "threadId", "message"}));
    QCOMPARE(fieldValue(form, "message"), QString("Hallo & tschüss"));

    const ReplyPictures pictures = ReplyPictures::check({png, jpeg}, QStringLiteral("markt.de"));
    QVERIFY(marktDe->ResponseToMessage(QStringLiteral("12"), QString(), QStringLiteral("Bilder"), pictures));
    form = formOf(false, "submitMailboxMessage");
    QCOMPARE(fieldNames(form).mid(9), (QStringList{"imageUUID", "imageUUID"}));
    QCOMPARE(form.at(9).second + form.at(10).second, QString("M1M2"));
    const QList<RecordedRequest> uploads = m_server->requestsTo(method(false, "createTemporaryMailboxMessageImage"));
    QCOMPARE(uploads.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QList<Part> parts = multipartParts(uploads.at(i).body, kBoundary);
        QCOMPARE(parts.size(), 8);
        QCOMPARE(parts.at(0).contentType, QByteArray("image/png")); // a ".png" anywhere in the path
        QCOMPARE(parts.at(0).disposition, i == 0 ? QByteArray(R"(form-data; name="attachment"; filename="Foto.PNG")")
                                                 : QByteArray(R"(form-data; name="attachment"; filename="foto.jpg")"));
        QCOMPARE(parts.at(4).body, QByteArray("a+b@example.de"));
        QCOMPARE(parts.at(6).disposition, QByteArray(R"(form-data; name="email")"));
        QCOMPARE(parts.at(6).body, QByteArray("a+b@example.de"));
        QCOMPARE(QString::fromUtf8(parts.at(7).body), kPassword);
    }

    // The second picture fails: nothing is sent.
    m_server->clearRequests();
    m_server->enqueue("POST", method(false, "createTemporaryMailboxMessageImage"),
                      StandInReply::json(R"({"result":{"imageId":"M3"}})"));
    m_server->enqueue("POST", method(false, "createTemporaryMailboxMessageImage"),
                      StandInReply::json(R"({"fault":{"systemMessage":"Bild zu groß"}})"));
    QVERIFY(!marktDe->ResponseToMessage(QStringLiteral("12"), QString(), QStringLiteral("x"), pictures));
    QCOMPARE(marktDe->GetLastErrorMessage(), QString("Bild zu groß"));
    QCOMPARE(m_server->requestsTo(method(false, "submitMailboxMessage")).size(), 0);

    m_server->on("POST", method(false, "submitMailboxMessage"), StandInReply::json(R"({"fault":{"systemMessage":"zu"}})"));
    QVERIFY(!marktDe->ResponseToMessage(QStringLiteral("12"), QString(), QStringLiteral("x"), {}));
    QCOMPARE(marktDe->GetLastErrorMessage(), QString("zu"));
}

void TestMarktDeClient::nothingSecretInTheLog()
{
    const QByteArray refusal = R"({"fault":{"systemMessage":"nein","errors":[{"userMessage":"Nein"}]},"result":{"tokenSecret":"T0K3N"}})";
    m_server->on("POST", method(false, "validateLogin"), StandInReply::json(refusal, 401));
    m_server->on("POST", method(false, "createAdvert"), StandInReply::json(refusal));
    LogCapture log;
    auto marktDe = client(false);
    QString answer;
    bool commercial = false;
    QVERIFY(!marktDe->ValidateAccount(answer, commercial, false));
    QVERIFY(!marktDe->AddOrUpdateItem(postingRow(false)));
    const QString all = log.lines().join(QLatin1Char('\n'));
    QVERIFY(!all.contains(kPassword));
    QVERIFY(!all.contains(QLatin1String("T0K3N")));
    QVERIFY(!all.contains(QLatin1String("MarktSecret45")));
}

QTEST_GUILESS_MAIN(TestMarktDeClient)
#include "testmarktdeclient.moc"
