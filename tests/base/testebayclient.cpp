// The eBay Trading API client: request frame, sign-in and token, the user's site,
// the listing readers on their own threads and the sold list.
#include "common/mynetworkaccessmanager.h"
#include "ebay/api_ebay.h"
#include "ebaytestkit.h"
#include "standinserver.h"
#include "testdatadir.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(StandInReply)

namespace {

using Listing = EbayStandIn::Listing;

// What one reader run sent, gathered on the test thread.
struct ReaderRun
{
    QList<AdItem> full;
    QList<AdItem> quantities;
    QStringList errors;
    int done = 0;
};

} // namespace

class TestEbayClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sessionIdAndSignInPage();
    void missingRegistrationSendsNothing();
    void fetchToken_data();
    void fetchToken();
    void tokenRequestIsWellFormedXml();
    void usersSite_data();
    void usersSite();
    void discount_data();
    void discount();
    void duration_data();
    void duration();
    void readerSortsListings();
    void readerDirectives_data();
    void readerDirectives();
    void brokenPageReportsAndEnds_data();
    void brokenPageReportsAndEnds();
    void itemDetails();
    void soldListPages();
    void soldListEnds_data();
    void soldListEnds();
    void pageCount();
    void endlessListsEnd();

private:
    ReaderRun runReader(const QString &fixText = QString(), bool onlyGermany = false,
                        const QSet<QString> &known = {}, const QStringList &skipped = {});

    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<StandInServer> m_server;
    std::unique_ptr<EbayStandIn> m_ebay;
};

void TestEbayClient::initTestCase()
{
    qRegisterMetaType<AdItem>();
    qRegisterMetaType<QList<AdItem>>();
}

void TestEbayClient::init()
{
    m_dir = std::make_unique<TestDataDir>();
    m_server = std::make_unique<StandInServer>();
    m_ebay = std::make_unique<EbayStandIn>(*m_server);
    EbayStandIn::setRegistration();
    QCoreApplication::instance()->setProperty("AppDown", 0);
    // A stalled answer fails after a moment.
    Api_Ebay::setTimeoutFunction([](int) { return 1000; });
}

void TestEbayClient::cleanup()
{
    Api_Ebay::setTimeoutFunction(nullptr);
    m_ebay.reset();
    m_server.reset();
    m_dir.reset();
}

ReaderRun TestEbayClient::runReader(const QString &fixText, bool onlyGermany, const QSet<QString> &known,
                                    const QStringList &skipped)
{
    ReaderRun run;
    auto *reader = new Api_Ebay(QStringLiteral("token"), false);
    reader->setReader(3, QStringLiteral("uid1"), known, onlyGermany, QStringLiteral("77"), QStringLiteral("from"),
                      QStringLiteral("to"), skipped, fixText, std::make_shared<ListingClaims>());
    auto *thread = new QThread;
    reader->moveToThread(thread);
    connect(thread, &QThread::started, reader, &Api_Ebay::getMyeBaySelling);
    connect(reader, &Api_Ebay::sendAdItems, this, [&run](const QList<AdItem> &items, const QString &uid) {
        QCOMPARE(uid, QStringLiteral("uid1"));
        run.full = items;
    });
    connect(reader, &Api_Ebay::sendQuantityOnly, this,
            [&run](const QList<AdItem> &items, const QString &) { run.quantities = items; });
    connect(reader, &Api_Ebay::sendAnError, this, [&run](const QString &error) { run.errors << error; });
    connect(reader, &Api_Ebay::rdone, this, [&run] { ++run.done; });
    connect(reader, &Api_Ebay::finished, thread, &QThread::quit);
    connect(reader, &Api_Ebay::finished, reader, &QObject::deleteLater);
    thread->start();
    // A run that never ends shows in the callers' checks of `done`.
    const bool ended = QTest::qWaitFor([&run] { return run.done > 0; }, 10000);
    Q_UNUSED(ended)
    thread->wait(10000);
    delete thread;
    return run;
}

void TestEbayClient::sessionIdAndSignInPage()
{
    const QString first = Api_Ebay::getUidForSession();
    QCOMPARE(first.size(), 36);
    QCOMPARE(first, first.toUpper());
    QVERIFY(!first.contains(QLatin1Char('{')) && !first.contains(QLatin1Char('}')));
    QVERIFY(first != Api_Ebay::getUidForSession());

    Api_Ebay client(QStringLiteral("user"), true);
    const QString url = client.getAuthUrl(first);
    QVERIFY(url.contains(QLatin1String("/ws/eBayISAPI.dll?SignIn&runame=Adverdo-RuName")));
    QVERIFY(url.endsWith(QStringLiteral("&sid=") + first));
    QCOMPARE(m_server->requestCount(), 0);
}

void TestEbayClient::missingRegistrationSendsNothing()
{
    EbayStandIn::setRegistration(false);
    Api_Ebay client(QStringLiteral("user"), true);
    const EbayTokenItem token = client.fetchToken(QStringLiteral("SID"), QStringLiteral("user"));
    QVERIFY(token.failed);
    QVERIFY(token.errorText.contains(QLatin1String("Zugangsdaten")));
    QVERIFY(client.getAuthUrl(QStringLiteral("SID")).isEmpty());
    QVERIFY(client.getLastFail().contains(QLatin1String("ebay/ruName")));
    QCOMPARE(client.getSoldList(30), QStringList());
    QVERIFY(!client.getLastFail().isEmpty());
    QCOMPARE(m_server->requestCount(), 0);
}

void TestEbayClient::fetchToken_data()
{
    QTest::addColumn<QString>("ack");
    QTest::addColumn<QString>("inner");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("expiryDays"); // -1: no expiry

    QTest::newRow("success, unreadable expiry")
        << "Success" << "<eBayAuthToken>TOKEN1</eBayAuthToken><HardExpirationTime>bald</HardExpirationTime>" << false
        << "TOKEN1" << 365;
    QTest::newRow("success, no expiry") << "Success" << "<eBayAuthToken>TOKEN2</eBayAuthToken>" << false << "TOKEN2"
                                        << -1;
    QTest::newRow("warning is a failure")
        << "Warning" << "<eBayAuthToken>TOKEN3</eBayAuthToken><Errors><LongMessage>Achtung</LongMessage></Errors>"
        << true << "" << -1;
    QTest::newRow("failure") << "Failure" << "<Errors><LongMessage>Sitzung abgelaufen</LongMessage></Errors>" << true
                             << "" << -1;
}

void TestEbayClient::fetchToken()
{
    QFETCH(QString, ack);
    QFETCH(QString, inner);
    QFETCH(bool, failed);
    QFETCH(QString, token);
    QFETCH(int, expiryDays);
    m_ebay->enqueue(QStringLiteral("FetchToken"), EbayStandIn::xml(QStringLiteral("FetchToken"), ack, inner));

    Api_Ebay client(QStringLiteral("user"), true);
    const EbayTokenItem item = client.fetchToken(QStringLiteral("SID-1"), QStringLiteral("Müller & Söhne"));
    QCOMPARE(item.failed, failed);
    QCOMPARE(item.token, token);
    if (failed)
        QVERIFY(!item.errorText.isEmpty());
    if (expiryDays < 0)
        QVERIFY(item.expiry.isNull());
    else
        QVERIFY(qAbs(QDateTime::currentDateTime().addDays(expiryDays).secsTo(item.expiry)) < 60);
}

void TestEbayClient::tokenRequestIsWellFormedXml()
{
    m_ebay->enqueue(QStringLiteral("FetchToken"),
                    EbayStandIn::xml(QStringLiteral("FetchToken"), QStringLiteral("Success"),
                                     QStringLiteral("<eBayAuthToken>T</eBayAuthToken>")));
    Api_Ebay client(QStringLiteral("user"), true);
    QVERIFY(!client.fetchToken(QStringLiteral("SID-1"), QStringLiteral("Müller & <Söhne>")).failed);
    QVERIFY(client.getLastFail().isEmpty());

    const QList<RecordedRequest> calls = m_ebay->calls(QStringLiteral("FetchToken"));
    QCOMPARE(calls.size(), 1);
    const RecordedRequest &request = calls.first();
    QCOMPARE(request.header("X-EBAY-API-SITEID"), QByteArray("77"));
    QCOMPARE(request.header("X-EBAY-API-COMPATIBILITY-LEVEL"), QByteArray("967"));
    QCOMPARE(request.header("X-EBAY-API-DEV-NAME"), QByteArray("dev-id"));
    QCOMPARE(request.header("X-EBAY-API-CERT-NAME"), QByteArray("cert-id"));
    // The user name arrives whole: read back by an XML reader, not by text search.
    QXmlStreamReader xml(request.body);
    QString user;
    QString secret;
    bool token = false;
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("Username"))
            user = xml.readElementText();
        else if (xml.name() == QLatin1String("SecretID"))
            secret = xml.readElementText();
        else if (xml.name() == QLatin1String("eBayAuthToken"))
            token = true;
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(user, QStringLiteral("Müller & <Söhne>"));
    QCOMPARE(secret, QStringLiteral("SID-1"));
    QVERIFY(!token);
}

void TestEbayClient::usersSite_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("id");
    for (const auto &pair : QList<QPair<const char *, const char *>>{{"Germany", "77"},
                                                                      {"US", "0"},
                                                                      {"Switzerland", "193"},
                                                                      {"UK", "3"},
                                                                      {"Spain", "186"},
                                                                      {"Austria", "16"},
                                                                      {"Canada", "77"},
                                                                      {"", "77"}})
        QTest::newRow(pair.first[0] ? pair.first : "empty") << pair.first << pair.second;
}

void TestEbayClient::usersSite()
{
    QFETCH(QString, site);
    QFETCH(QString, id);
    m_ebay->enqueue(QStringLiteral("GetUser"),
                    EbayStandIn::xml(QStringLiteral("GetUser"), QStringLiteral("Success"),
                                     QStringLiteral("<User><Site>%1</Site></User>").arg(site)));
    Api_Ebay client(QStringLiteral("token"), true);
    QCOMPARE(client.getUsersSiteId(), id);
    QVERIFY(client.getLastFail().isEmpty());
    QCOMPARE(m_ebay->calls(QStringLiteral("GetUser")).size(), 1);
}

void TestEbayClient::discount_data()
{
    QTest::addColumn<QString>("fixText");
    QTest::addColumn<double>("startPrice");
    QTest::addColumn<int>("price");

    QTest::newRow("percent") << "DISCOUNT[10%|0|100]" << 50.0 << 45;
    QTest::newRow("amount") << "DISCOUNT[5|20|30]" << 25.0 << 20;
    QTest::newRow("outside the range") << "DISCOUNT[5|20|30]" << 31.0 << 99;
    QTest::newRow("two parts are skipped") << "DISCOUNT[5|20]" << 25.0 << 99;
    QTest::newRow("last match wins") << "DISCOUNT[10%|0|100] DISCOUNT[20|0|100]" << 50.0 << 30;
    QTest::newRow("cents round up") << "DISCOUNT[10%|0|100]" << 9.99 << 9;
}

void TestEbayClient::discount()
{
    QFETCH(QString, fixText);
    QFETCH(double, startPrice);
    QFETCH(int, price);
    QCOMPARE(Api_Ebay::discountedPrice(99, startPrice, fixText), price);
}

void TestEbayClient::duration_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("days");
    QTest::newRow("days") << "Days_7" << 7;
    QTest::newRow("upper") << "DAYS_10" << 10;
    QTest::newRow("good till cancelled") << "GTC" << 30;
    // Read as no days at all, a listing would end as it starts.
    QTest::newRow("no number") << "Weeks_2" << -1;
    QTest::newRow("none") << "" << -1;
}

void TestEbayClient::duration()
{
    QFETCH(QString, text);
    QFETCH(int, days);
    const FieldRead<int> read = Api_Ebay::durationDays(text);
    QCOMPARE(read.ok() ? read.value() : -1, days);
}

void TestEbayClient::readerSortsListings()
{
    Listing known{QStringLiteral("111"), 5, 5};
    Listing fresh{QStringLiteral("222"), 4, 1};
    fresh.duration = QStringLiteral("GTC");
    Listing skipped{QStringLiteral("333"), 2, 0};
    skipped.category = QStringLiteral("999");
    Listing austrian{QStringLiteral("444"), 2, 0};
    austrian.site = QStringLiteral("Austria");
    Listing knownAustrian{QStringLiteral("555"), 3, 1};
    knownAustrian.site = QStringLiteral("Austria");
    m_ebay->enqueue(QStringLiteral("GetSellerList"), EbayStandIn::sellerPage({known, fresh, skipped, austrian, knownAustrian}));
    m_ebay->detailsById();

    const ReaderRun run = runReader(QString(), true,
                                    {QStringLiteral("uid1_111"), QStringLiteral("uid1_333"), QStringLiteral("uid1_555")},
                                    {QStringLiteral("999")});
    QCOMPARE(run.errors, QStringList());
    QCOMPARE(run.full.size(), 1);
    const AdItem &item = run.full.first();
    QCOMPARE(item.id, QStringLiteral("222"));
    QCOMPARE(item.quantity, 3);
    QCOMPARE(item.title, QStringLiteral("Titel 222"));
    QCOMPARE(item.price, 13);
    QCOMPARE(item.starttime.daysTo(item.enddate), 30);
    QCOMPARE(run.quantities.size(), 2);
    QCOMPARE(run.quantities.at(0).id, QStringLiteral("111"));
    QCOMPARE(run.quantities.at(0).quantity, 0);
    QCOMPARE(run.quantities.at(1).id, QStringLiteral("555"));
    QCOMPARE(run.quantities.at(1).quantity, 2);

    // Details only for the one new listing; the page went out with its number.
    const QList<RecordedRequest> details = m_ebay->calls(QStringLiteral("GetItem"));
    QCOMPARE(details.size(), 1);
    QVERIFY(details.first().body.contains("<ItemID>222</ItemID>"));
    QVERIFY(m_ebay->calls(QStringLiteral("GetSellerList")).first().body.contains("<PageNumber>3</PageNumber>"));
}

void TestEbayClient::readerDirectives_data()
{
    QTest::addColumn<QString>("fixText");
    QTest::addColumn<QString>("startPrice");
    QTest::addColumn<bool>("taken");

    QTest::newRow("below the minimum") << "MINPRICE[20]" << "10.0" << false;
    QTest::newRow("no start price passes the minimum") << "MINPRICE[20]" << "0" << true;
    QTest::newRow("above the maximum") << "MAXPRICE[100]" << "150.0" << false;
    QTest::newRow("at the maximum") << "MAXPRICE[100]" << "100.0" << true;
}

void TestEbayClient::readerDirectives()
{
    QFETCH(QString, fixText);
    QFETCH(QString, startPrice);
    QFETCH(bool, taken);
    Listing listing{QStringLiteral("777")};
    listing.price = startPrice;
    m_ebay->enqueue(QStringLiteral("GetSellerList"), EbayStandIn::sellerPage({listing}));
    m_ebay->detailsById();
    const ReaderRun run = runReader(fixText);
    QCOMPARE(run.full.size(), taken ? 1 : 0);
    QCOMPARE(m_ebay->calls(QStringLiteral("GetItem")).size(), taken ? 1 : 0);
}

void TestEbayClient::brokenPageReportsAndEnds_data()
{
    QTest::addColumn<StandInReply>("page");
    QTest::addColumn<int>("listings");

    // The first listing is whole, the page breaks off in the second.
    const QByteArray whole = EbayStandIn::sellerPage({Listing{QStringLiteral("1")}, Listing{QStringLiteral("2")}}).body;
    QTest::newRow("malformed") << StandInReply::text(whole.left(whole.indexOf("<ItemID>2")) + "<Item<</ItemArray>")
                               << 1;
    QTest::newRow("html error page") << StandInReply::text("<html><body><h1>Service Unavailable</h1></body></html>")
                                     << 0;
    QTest::newRow("server error") << StandInReply::text("<html>Fehler</html>", 500) << 0;
    QTest::newRow("stalled") << StandInReply::stalled() << 0;
    QTest::newRow("failure") << EbayStandIn::failure(QStringLiteral("GetSellerList"), QStringLiteral("Token ungültig"))
                             << 0;
}

void TestEbayClient::brokenPageReportsAndEnds()
{
    QFETCH(StandInReply, page);
    QFETCH(int, listings);
    m_ebay->enqueue(QStringLiteral("GetSellerList"), page);
    m_ebay->detailsById();
    const ReaderRun run = runReader();
    QVERIFY(!run.errors.isEmpty());
    QCOMPARE(run.done, 1);
    QCOMPARE(run.full.size(), listings);
    QCOMPARE(run.quantities.size(), 0);
}

void TestEbayClient::itemDetails()
{
    const QString longName = QString(60, QLatin1Char('k'));
    const QString extra = QStringLiteral(
        "<ConditionDisplayName>Neu</ConditionDisplayName><ProductListingDetails><EAN>4006381333931</EAN>"
        "</ProductListingDetails><PictureDetails><PictureURL>http://p/1.jpg</PictureURL><PictureURL>http://p/2.jpg"
        "</PictureURL></PictureDetails><ItemSpecifics><NameValueList><Name>Farbe</Name><Value>rot</Value>"
        "<Value>blau</Value></NameValueList><NameValueList><Name>Marke</Name><Value>Acme</Value></NameValueList>"
        "</ItemSpecifics>");
    QString reply = QString::fromUtf8(EbayStandIn::itemDetails(QStringLiteral("9"), extra).body);
    reply.replace(QLatin1String("Kategorie:Unter"), longName);
    m_ebay->enqueue(QStringLiteral("GetItem"), StandInReply::text(reply.toUtf8()));

    MyNetworkAccessManager manager;
    Api_Ebay client(QStringLiteral("token"), false);
    AdItem item;
    item.id = QStringLiteral("9");
    QVERIFY(client.getItem(&item, &manager));
    QCOMPARE(item.desc, QStringLiteral("Beschreibung \"9\""));
    QCOMPARE(item.catname, QStringLiteral("...") + longName.right(50));
    QCOMPARE(item.images, (QStringList{QStringLiteral("http://p/1.jpg"), QStringLiteral("http://p/2.jpg")}));
    QCOMPARE(item.condition, QStringLiteral("Neu"));
    QCOMPARE(item.ean, QStringLiteral("4006381333931"));
    QCOMPARE(item.sku, QStringLiteral("SKU-9"));
    QCOMPARE(item.specifics.value(QStringLiteral("Farbe")), QStringLiteral("blau"));
    QCOMPARE(item.specifics.value(QStringLiteral("ItemSpecifics")),
             QStringLiteral("Farbe: rot\rFarbe: blau\rMarke: Acme"));
    QCOMPARE(item.specifics.value(QStringLiteral("Title")), QStringLiteral("Titel 9"));
}

void TestEbayClient::soldListPages()
{
    auto page = [](const QString &transactions) {
        return EbayStandIn::xml(
            QStringLiteral("GetMyeBaySelling"), QStringLiteral("Success"),
            QStringLiteral("<SoldList><OrderTransactionArray>%1</OrderTransactionArray><PaginationResult>"
                           "<TotalNumberOfPages>3</TotalNumberOfPages></PaginationResult></SoldList>")
                .arg(transactions));
    };
    auto sold = [](const char *id, const QString &quantities) {
        return QStringLiteral("<OrderTransaction><Transaction><Item><ItemID>%1</ItemID>%2</Item></Transaction>"
                              "</OrderTransaction>")
            .arg(QLatin1String(id), quantities);
    };
    const QString soldOut = QStringLiteral("<Quantity>3</Quantity><SellingStatus><QuantitySold>3</QuantitySold>"
                                           "</SellingStatus>");
    const QString left = QStringLiteral("<Quantity>3</Quantity><SellingStatus><QuantitySold>2</QuantitySold>"
                                        "</SellingStatus>");
    m_ebay->enqueue(QStringLiteral("GetMyeBaySelling"), page(sold("A", soldOut) + sold("B", left)));
    m_ebay->enqueue(QStringLiteral("GetMyeBaySelling"), page(sold("C", QString()) + sold("A", soldOut)));
    m_ebay->enqueue(QStringLiteral("GetMyeBaySelling"), page(QString()));

    Api_Ebay client(QStringLiteral("token"), true);
    QSignalSpy status(&client, &Api_Ebay::getStatus);
    // A sale whose quantities can't be read is not taken for sold out.
    QCOMPARE(client.getSoldList(30), (QStringList{QStringLiteral("A"), QStringLiteral("A")}));
    QVERIFY(client.getLastFail().isEmpty());
    const QList<RecordedRequest> calls = m_ebay->calls(QStringLiteral("GetMyeBaySelling"));
    QCOMPARE(calls.size(), 3);
    QVERIFY(calls.at(2).body.contains("<PageNumber>3</PageNumber>"));
    QVERIFY(calls.at(0).body.contains("<DurationInDays>30</DurationInDays>"));
    QCOMPARE(calls.at(0).header("X-EBAY-API-COMPATIBILITY-LEVEL"), QByteArray("1119"));
    QCOMPARE(status.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(status.at(i).at(0).toString(), QStringLiteral("Lese verkaufte eBay Artikel %1/3").arg(i + 1));
        QCOMPARE(status.at(i).at(1).toInt(), 3);
        QCOMPARE(status.at(i).at(2).toInt(), i + 1);
    }
}

void TestEbayClient::soldListEnds_data()
{
    QTest::addColumn<QString>("shape");     // what the pages hold, by page number
    QTest::addColumn<int>("requests");
    QTest::addColumn<QStringList>("sold");  // the ids returned
    QTest::addColumn<QString>("told");      // the failure, empty for a list read to its end
    const QString repeats = QStringLiteral("Die Liste von eBay (verkaufte Artikel) wurde nach %1 Seiten abgebrochen: "
                                           "die Antwort wiederholt sich oder endet nicht.");
    QTest::newRow("the same sale on a million pages, each with another stamp")
        << "same" << 2 << QStringList{"A", "A"} << repeats.arg(2);
    QTest::newRow("a new sale on each of a million pages: a bound on the requests")
        << "new" << 500 << QStringList() << repeats.arg(500);
    QTest::newRow("an empty page while more are stated")
        << "empty" << 2 << QStringList{"A"}
        << "Die Liste von eBay (verkaufte Artikel) wurde nach 2 Seiten abgebrochen: Seite 2 war leer, obwohl die "
           "Liste weitere Einträge nennt.";
    QTest::newRow("a failing page after the first")
        << "failing" << 2 << QStringList{"A"}
        << "Die Liste von eBay (verkaufte Artikel) wurde nach 2 Seiten abgebrochen: Seite 2 konnte nicht gelesen "
           "werden. Grund: Zu viele Aufrufe";
    QTest::newRow("the first page fails") << "first" << 1 << QStringList() << "Zu viele Aufrufe";
    // The transaction tells a further sale of a listing from a page sent again.
    QTest::newRow("a further sale of a listing read already") << "further" << 3 << QStringList{"A", "A", "A"} << "";
}

void TestEbayClient::soldListEnds()
{
    QFETCH(QString, shape);
    QFETCH(int, requests);
    QFETCH(QStringList, sold);
    QFETCH(QString, told);
    m_ebay->handler(QStringLiteral("GetMyeBaySelling"), [shape](const RecordedRequest &request) {
        const QString body = QString::fromUtf8(request.body);
        const int from = body.indexOf(QLatin1String("<PageNumber>")) + 12;
        const int page = body.mid(from, body.indexOf(QLatin1String("</PageNumber>")) - from).toInt();
        const auto sale = [](const QString &item, const QString &transaction) {
            return QStringLiteral("<OrderTransaction><Transaction><Item><ItemID>%1</ItemID><Quantity>1</Quantity>"
                                  "<SellingStatus><QuantitySold>1</QuantitySold></SellingStatus></Item>"
                                  "<TransactionID>%2</TransactionID></Transaction></OrderTransaction>")
                .arg(item, transaction);
        };
        QString sales;
        int pages = 1000000;
        if ((shape == QLatin1String("failing") && page > 1) || shape == QLatin1String("first"))
            return EbayStandIn::failure(QStringLiteral("GetMyeBaySelling"), QStringLiteral("Zu viele Aufrufe"));
        if (shape == QLatin1String("same")) {
            sales = sale(QStringLiteral("A"), QStringLiteral("T1"));
        } else if (shape == QLatin1String("new")) {
            // Sales of other buyers, not sold out: the listing keeps stock.
            sales = QStringLiteral("<OrderTransaction><Transaction><Item><ItemID>%1</ItemID><Quantity>5</Quantity>"
                                   "</Item><TransactionID>T%1</TransactionID></Transaction></OrderTransaction>")
                        .arg(page);
        } else if (shape == QLatin1String("further")) {
            sales = sale(QStringLiteral("A"), QStringLiteral("T%1").arg(page));
            pages = 3;
        } else if (page == 1) {
            sales = sale(QStringLiteral("A"), QStringLiteral("T1"));
        }
        return EbayStandIn::xml(
            QStringLiteral("GetMyeBaySelling"), QStringLiteral("Success"),
            QStringLiteral("<Timestamp>%1</Timestamp><SoldList><OrderTransactionArray>%2</OrderTransactionArray>"
                           "<PaginationResult><TotalNumberOfPages>%3</TotalNumberOfPages></PaginationResult>"
                           "</SoldList>")
                .arg(page)
                .arg(sales)
                .arg(pages));
    });
    Api_Ebay client(QStringLiteral("token"), true);
    QCOMPARE(client.getSoldList(30), sold);
    QCOMPARE(client.getLastFail(), told);
    QCOMPARE(m_ebay->calls(QStringLiteral("GetMyeBaySelling")).size(), requests);
}

void TestEbayClient::pageCount()
{
    m_ebay->enqueue(QStringLiteral("GetSellerList"), EbayStandIn::sellerPage({}, 20));
    m_ebay->enqueue(QStringLiteral("GetSellerList"),
                    EbayStandIn::failure(QStringLiteral("GetSellerList"), QStringLiteral("Ungültiger Token")));
    Api_Ebay client(QStringLiteral("token"), true);
    QCOMPARE(client.getMyeBaySellingPageCount(QStringLiteral("16"), QStringLiteral("a"), QStringLiteral("b")), 20);
    QCOMPARE(m_ebay->calls(QStringLiteral("GetSellerList")).first().header("X-EBAY-API-SITEID"), QByteArray("16"));
    QCOMPARE(client.getMyeBaySellingPageCount(QStringLiteral("77"), QStringLiteral("a"), QStringLiteral("b")), 0);
    QCOMPARE(client.getLastFail(), QStringLiteral("Ungültiger Token"));
}

// Answers that promise a million pages: the sold list stops at the first repeat, and a page
// count no account reaches starts no reader at all; both say so.
void TestEbayClient::endlessListsEnd()
{
    m_ebay->standing(QStringLiteral("GetMyeBaySelling"),
                     EbayStandIn::xml(QStringLiteral("GetMyeBaySelling"), QStringLiteral("Success"),
                                      QStringLiteral("<Item><ItemID>A</ItemID><Quantity>1</Quantity></Item>"
                                                     "<TotalNumberOfPages>1000000</TotalNumberOfPages>")));
    Api_Ebay client(QStringLiteral("token"), true);
    client.getSoldList(30);
    QCOMPARE(m_ebay->calls(QStringLiteral("GetMyeBaySelling")).size(), 2);
    QVERIFY(client.getLastFail().contains(QLatin1String("abgebrochen")));

    m_ebay->enqueue(QStringLiteral("GetSellerList"), EbayStandIn::sellerPage({}, 1000000));
    Api_Ebay counter(QStringLiteral("token"), true);
    QCOMPARE(counter.getMyeBaySellingPageCount(QStringLiteral("77"), QStringLiteral("a"), QStringLiteral("b")), 0);
    QVERIFY(counter.getLastFail().contains(QLatin1String("1000000")));
}

QTEST_GUILESS_MAIN(TestEbayClient)
#include "testebayclient.moc"
