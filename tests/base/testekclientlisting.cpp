#include "ekclienttestkit.h"
#include "craftedpictures.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QXmlStreamReader>
#include <QtTest>

namespace {
const QString kUser = QStringLiteral("seller@example.de");
const QByteArray kUploaded = R"({"picture":{"value":{"link":[)"
                             R"({"rel":"thumbnail","href":"https://img.example/t/1.JPG"},)"
                             R"({"rel":"canonicalUrl","href":"https://img.example/c/1.JPG"}]}}})";

using Row = QMap<QString, QVariant>;

Row fixtureAd()
{
    return Row{{"title", "Fahrrad 28 Zoll"},
               {"desc", "Gut <b>erhalten</b>, &nbsp;kaum gefahren"},
               {"myname", "Eva Muster"},
               {"street", "Domweg 1"},
               {"myphone", " 0171 123 "},
               {"categoryid", "217"},
               {"pricetype", 1},
               {"price", 150},
               {"adtype", 0},
               {"impress", ""},
               {"footer", ""},
               {"attribute", "fahrraeder.art=herren|fahrraeder.type=city"},
               {"itemid", ""}};
}

// A JPEG whose EXIF block says "turn by 90 degrees" (orientation 6), top half red.
QByteArray turnedJpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter(&image).fillRect(0, 0, width, height / 2, Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    static const char exif[] = "Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0";
    const QByteArray block(exif, int(sizeof(exif)) - 1);
    QByteArray app1("\xFF\xE1", 2);
    app1.append(char((block.size() + 2) >> 8)).append(char((block.size() + 2) & 0xFF));
    return jpeg.left(2) + app1 + block + jpeg.mid(2);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray pngBytes(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The picture that an upload request carried.
QImage sentImage(const RecordedRequest &request)
{
    const QString base64 = QJsonDocument::fromJson(request.body).object().value("image").toString();
    return QImage::fromData(QByteArray::fromBase64(base64.toLatin1()));
}

// The text of the first element of that name in an ad document.
QString elementText(const QByteArray &document, const QString &name)
{
    QXmlStreamReader reader(document);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.qualifiedName() == name)
            return reader.readElementText();
    }
    return QStringLiteral("<none>");
}
} // namespace

class TestEkClientListing : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fixDescription_data();
    void fixDescription();
    void fixDescriptionEndsOnStrayCommentEnd();
    void attributes_data();
    void attributes();

    void documentMatchesGoldenFile();
    void titleCannotLeaveItsElement();
    void priceTypes_data();
    void priceTypes();
    void titleLimit_data();
    void titleLimit();
    void contactFallbacks();
    void commercialUpdate();
    void footerAddedOnce();
    void shortCutsExpanded();
    void horseAccessories();
    void pictureLimit_data();
    void pictureLimit();
    void twoFailedUploadsPostNothing();
    void secondUploadAttemptSucceeds();
    void listingAnswers_data();
    void listingAnswers();

    void turnedPhotoSentUprightAndNarrow();
    void gifSentUnchanged();
    void transparentPngOnWhite();
    void narrowTallPictureNotScaled();
    void uploadAnswers_data();
    void uploadAnswers();
    void missingPictureNotSent();
    void unfitPictureNotSent_data();
    void unfitPictureNotSent();

private:
    QString adImage(const QString &name, const QByteArray &bytes);
    QByteArray listedDocument(const Row &row, bool expectOk = true);

    StandInServer m_server;
    std::unique_ptr<EkTestEnvironment> m_env;
    std::unique_ptr<EkTestClient> m_client;
};

void TestEkClientListing::init()
{
    m_env = std::make_unique<EkTestEnvironment>(m_server);
    m_client = m_env->client(kUser, QStringLiteral("pw"));
    // A posting reads the seller's text shortcuts: none stored is a read that ran.
    QVERIFY(m_env->db->executeSQL(QStringLiteral("CREATE TABLE IF NOT EXISTS textshortcuts (shortcut TEXT, mtext TEXT)")));
    m_server.on("POST", "/relay/sendimage.php", StandInReply::json(kUploaded));
    m_server.on("POST", "/relay/listad.php", StandInReply::json(R"({"ad":{"value":{"id":"1001"}}})"));
}

void TestEkClientListing::cleanup()
{
    m_client.reset();
    m_env.reset();
}

QString TestEkClientListing::adImage(const QString &name, const QByteArray &bytes)
{
    writeFile(m_env->db->getCurrentAdImageDir() + name, bytes);
    return name;
}

QByteArray TestEkClientListing::listedDocument(const Row &row, bool expectOk)
{
    QString adId;
    const bool ok = m_client->ListAd(row, adId, QStringLiteral("3331"), QString());
    if (ok != expectOk)
        qWarning() << "ListAd gave" << ok << m_client->GetLastErrorMessage();
    const QList<RecordedRequest> listings = m_server.requestsTo("/relay/listad.php");
    return listings.isEmpty() ? QByteArray() : listings.last().body;
}

void TestEkClientListing::fixDescription_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::newRow("line breaks in any case") << "a<BR>b<br/>c<Br />d" << "a\r\nb\r\nc\r\nd";
    QTest::newRow("paragraphs") << "<P>eins</P><p>zwei</p>" << "eins\r\n\r\nzwei\r\n\r\n";
    QTest::newRow("emphasis only in lower case") << "<b>x</b><STRONG>y</STRONG><i>z</i><CENTER>w</CENTER>"
                                                  << "x<STRONG>y</STRONG>z<CENTER>w</CENTER>";
    QTest::newRow("span with style removed") << "<span style=\"color:red\">rot</span>" << "rot";
    QTest::newRow("plain span keeps its opening tag") << "<span>x</span><font>y</font>" << "<span>x<font>y";
    QTest::newRow("inline attributes") << "<div style=\"a\" class=\"b\">x</div>" << "<div>x</div>";
    QTest::newRow("images and tables") << "<img src=\"a.jpg\"><table border=1><tr class=\"r\"><td>a</td></tr></table>"
                                       << "a  \n";
    QTest::newRow("plain table") << "<table><tr><td>a</td><td>b</td></tr></table>" << "a  b  \n";
    QTest::newRow("comments") << "a<!-- eins -->b<!--zwei-->c" << "abc";
    QTest::newRow("marker") << "Text [AV:123] Ende" << "Text  Ende";
    QTest::newRow("encoded line break and word") << "x%0d%0aZizadov" << "xEIGENSCHAFTEN";
    QTest::newRow("entities") << "a&nbsp;b&amp;c" << "a b&amp;c";
    QTest::newRow("unclosed tag prefix") << "a <img b" << "a <img b";
}

void TestEkClientListing::fixDescription()
{
    QFETCH(QString, input);
    QFETCH(QString, output);
    m_client->FixDescription(input);
    QCOMPARE(input, output);
}

void TestEkClientListing::fixDescriptionEndsOnStrayCommentEnd()
{
    QString text = QStringLiteral("a --> b <!-- c");
    m_client->FixDescription(text);
    QCOMPARE(text, QString("a --> b <!-- c"));
    text = QStringLiteral("x --> <!-- y --> z <!-- w");
    m_client->FixDescription(text);
    QCOMPARE(text, QString("x -->  z <!-- w"));
}

void TestEkClientListing::attributes_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("xml");
    auto element = [](const QString &name, const QString &value) {
        return QStringLiteral("<attr:attribute name=\"%1\"><attr:value>%2</attr:value></attr:attribute>")
            .arg(name, value);
    };
    QTest::newRow("plain") << QStringList{"a.b=c"} << element("a.b", "c");
    QTest::newRow("month and year")
        << QStringList{"autos.ezdate=2015-06"} << element("autos.ez", "2015") + element("autos.ezm", "06");
    QTest::newRow("date without hyphen") << QStringList{"haus_mieten.verfuegbardate=2015"}
                                         << element("haus_mieten.verfuegbary", "") + element("haus_mieten.verfuegbarm", "");
    QTest::newRow("no equals sign skipped") << QStringList{"ohne", "", "x=1"} << element("x", "1");
    QTest::newRow("two equals signs") << QStringList{"x=1=2"} << element("x", "1");
    QTest::newRow("names case-sensitive") << QStringList{"Autos.ezdate=2015-06"} << element("Autos.ezdate", "2015-06");
    QTest::newRow("markup in a value stays text") << QStringList{"x=</attr:value><evil/>"}
                                                  << element("x", "&lt;/attr:value&gt;&lt;evil/&gt;");
}

void TestEkClientListing::attributes()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, xml);
    QString text = QStringLiteral("<start>");
    m_client->FillAttributesToApi(entries, text);
    QCOMPARE(text, "<start>" + xml);
}

void TestEkClientListing::documentMatchesGoldenFile()
{
    Row row = fixtureAd();
    row.insert("image", adImage("bike.png", pngBytes(QImage(40, 30, QImage::Format_RGB32))));
    QString adId;
    QVERIFY(m_client->ListAd(row, adId, QStringLiteral("3331"), QString()));
    QCOMPARE(adId, QString("1001"));
    const RecordedRequest request = m_server.lastRequest();
    QCOMPARE(request.path, QString("/relay/listad.php"));
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.body, StandInServer::fixture("ekclient_ad.xml"));
    QCOMPARE(m_client->timeouts, (QList<int>{60000, 60000}));
}

void TestEkClientListing::titleCannotLeaveItsElement()
{
    Row row = fixtureAd();
    row["title"] = "Neu]]><ad:price>1</ad:price>";
    row["attribute"] = "x=\"/><evil a=\"";
    const QByteArray document = listedDocument(row);
    QCOMPARE(elementText(document, "ad:title"), QString("Neu]]><ad:price>1</ad:price>"));
    QXmlStreamReader reader(document);
    int prices = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.qualifiedName() == QLatin1String("ad:price"))
            ++prices;
        QVERIFY(reader.qualifiedName() != QLatin1String("evil"));
    }
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    QCOMPARE(prices, 1);
}

void TestEkClientListing::priceTypes_data()
{
    QTest::addColumn<int>("priceType");
    QTest::addColumn<QVariant>("price");
    QTest::addColumn<QString>("priceElement");
    const QString head = QStringLiteral("<ad:price><types:price-type><types:value>%1</types:value></types:price-type>");
    QTest::newRow("negotiable without price") << 1 << QVariant(0) << head.arg("PLEASE_CONTACT") + "</ad:price>";
    QTest::newRow("fixed price zero") << 0 << QVariant(0)
                                      << head.arg("SPECIFIED_AMOUNT") + "<types:amount>0</types:amount></ad:price>";
    QTest::newRow("fixed price empty") << 0 << QVariant(QString())
                                       << head.arg("SPECIFIED_AMOUNT") + "<types:amount></types:amount></ad:price>";
    QTest::newRow("free") << 2 << QVariant(10) << head.arg("FREE") + "</ad:price>";
    QTest::newRow("swap") << 3 << QVariant(10) << head.arg("SPECIFIED_AMOUNT") + "</ad:price>";
}

void TestEkClientListing::priceTypes()
{
    QFETCH(int, priceType);
    QFETCH(QVariant, price);
    QFETCH(QString, priceElement);
    Row row = fixtureAd();
    row["pricetype"] = priceType;
    row["price"] = price;
    const QByteArray document = listedDocument(row);
    QVERIFY2(document.contains(priceElement.toUtf8()), document.constData());
}

void TestEkClientListing::titleLimit_data()
{
    QTest::addColumn<QVariant>("limit");
    QTest::addColumn<int>("sent");
    QTest::newRow("unset") << QVariant() << 65;
    QTest::newRow("65") << QVariant(65) << 65;
    QTest::newRow("premium") << QVariant(200) << 80;
}

void TestEkClientListing::titleLimit()
{
    QFETCH(QVariant, limit);
    QFETCH(int, sent);
    QCoreApplication::instance()->setProperty("ebaymaxlegth", limit);
    Row row = fixtureAd();
    const QString title = QString(79, QChar(0x00E4)) + QLatin1Char('Z');
    row["title"] = title;
    QCOMPARE(elementText(listedDocument(row), "ad:title"), title.left(sent));
}

void TestEkClientListing::contactFallbacks()
{
    Row row = fixtureAd();
    row["myname"] = "";
    row["accountmyname"] = "  Konto Name ";
    row["street"] = " Hof 2 ";
    row["myphone"] = "";
    row["accountmyphone"] = " 0221 ";
    const QByteArray document = listedDocument(row);
    QVERIFY(document.contains("<ad:contact-name><![CDATA[Konto Name]]></ad:contact-name>"));
    QVERIFY(document.contains("<ad:contactName><![CDATA[Konto Name]]></ad:contactName>"));
    QVERIFY(document.contains("<ad:street><![CDATA[ Hof 2 ]]></ad:street>"));
    QVERIFY(document.contains("<ad:phone><![CDATA[0221]]></ad:phone>"));
}

void TestEkClientListing::commercialUpdate()
{
    Row row = fixtureAd();
    row["itemid"] = "555";
    row["impress"] = "Firma GmbH";
    m_server.on("POST", "/relay/listad.php", StandInReply::text("OK"));
    QString adId;
    QVERIFY(m_client->ListAd(row, adId, QStringLiteral("3331"), QString()));
    QCOMPARE(adId, QString("555"));
    QByteArray document = m_server.lastRequest().body;
    QVERIFY(document.endsWith("</ad:ad><ITEMID>555</ITEMID>"));
    QVERIFY(document.contains("<ad:value>COMMERCIAL</ad:value></ad:poster-type>"
                              "<ad:imprint><![CDATA[Firma GmbH]]></ad:imprint><ad:user-profile>"));

    // An imprint passed in wins over the row's.
    QVERIFY(m_client->ListAd(row, adId, QStringLiteral("3331"), QStringLiteral("Andere AG")));
    document = m_server.lastRequest().body;
    QVERIFY(document.contains("<ad:imprint><![CDATA[Andere AG]]></ad:imprint>"));
}

void TestEkClientListing::footerAddedOnce()
{
    Row row = fixtureAd();
    row["desc"] = "Text";
    row["footer"] = "Gruß";
    // Compared as bytes: an XML reader would fold the CR LF pairs.
    QVERIFY(listedDocument(row).contains(QString("<ad:description><![CDATA[Text\r\n\r\nGruß]]>").toUtf8()));
    row["desc"] = "Text Gruß";
    QVERIFY(listedDocument(row).contains(QString("<ad:description><![CDATA[Text Gruß]]>").toUtf8()));
}

void TestEkClientListing::shortCutsExpanded()
{
    QVERIFY(m_env->db->executeSQL(
        QStringLiteral("INSERT INTO textshortcuts (shortcut, mtext) VALUES ('gruss', 'Viele Grüße')")));
    Row row = fixtureAd();
    row["title"] = "Rad $categoryid$";
    row["desc"] = "Text";
    row["footer"] = "$gruss$";
    const QByteArray document = listedDocument(row);
    QVERIFY(document.contains("<ad:title><![CDATA[Rad 217]]></ad:title>"));
    QVERIFY(document.contains(QString("<![CDATA[Text\r\n\r\nViele Grüße]]>").toUtf8()));
}

void TestEkClientListing::horseAccessories()
{
    Row row = fixtureAd();
    row["attribute"] = "zubehoer.art=pferde";
    const QByteArray document = listedDocument(row);
    QVERIFY(document.contains("<attr:attributes><attr:attribute name=\"zubehoer.art\"><attr:value>pferde</attr:value>"
                              "</attr:attribute><attr:attribute name=\"zubehoer.type\"><attr:value>zubehoer"
                              "</attr:value></attr:attribute><attr:attribute name=\"zubehoer.versand\">"
                              "<attr:value>ja</attr:value></attr:attribute></attr:attributes>"));
}

void TestEkClientListing::pictureLimit_data()
{
    QTest::addColumn<QVariant>("limit");
    QTest::addColumn<int>("sent");
    QTest::newRow("standard") << QVariant() << 20;
    QTest::newRow("premium") << QVariant(200) << 25;
}

void TestEkClientListing::pictureLimit()
{
    QFETCH(QVariant, limit);
    QFETCH(int, sent);
    QCoreApplication::instance()->setProperty("ebaymaxlegth", limit);
    // GIFs travel unconverted, which keeps this test quick.
    const QString name = adImage("p.gif", "GIF89a");
    Row row = fixtureAd();
    row["image"] = name;
    row["image1"] = "keine-datei.gif";
    for (int n = 2; n <= 25; ++n)
        row[QStringLiteral("image%1").arg(n)] = name;
    const QByteArray document = listedDocument(row);
    QCOMPARE(m_server.requestsTo("/relay/sendimage.php").size(), sent);
    QCOMPARE(document.count("<pic:picture>"), sent);
}

void TestEkClientListing::twoFailedUploadsPostNothing()
{
    m_server.on("POST", "/relay/sendimage.php", StandInReply::json(R"({"errmsg":"zu groß"})"));
    Row row = fixtureAd();
    row["image"] = adImage("p.gif", "GIF89a");
    QString adId = QStringLiteral("old");
    QVERIFY(!m_client->ListAd(row, adId, QStringLiteral("3331"), QString()));
    QCOMPARE(adId, QString("old"));
    QCOMPARE(m_client->GetLastErrorMessage(), QString("eBay Kl.: zu groß"));
    QCOMPARE(m_client->pauses, 1);
    QCOMPARE(m_server.requestsTo("/relay/sendimage.php").size(), 2);
    QVERIFY(m_server.requestsTo("/relay/listad.php").isEmpty());
}

void TestEkClientListing::secondUploadAttemptSucceeds()
{
    m_server.enqueue("POST", "/relay/sendimage.php", StandInReply::text("", 502));
    Row row = fixtureAd();
    row["image"] = adImage("p.gif", "GIF89a");
    QString adId;
    QVERIFY(m_client->ListAd(row, adId, QStringLiteral("3331"), QString()));
    QCOMPARE(adId, QString("1001"));
    QCOMPARE(m_client->pauses, 1);
    // The first attempt's error is left for the caller to see.
    QVERIFY(m_client->GetLastErrorMessage().startsWith("Die Antwort beim Bildupload scheint fehlerhaft zu sein"));
}

void TestEkClientListing::listingAnswers_data()
{
    QTest::addColumn<QString>("itemId");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("adId");
    QTest::addColumn<QString>("error");
    QTest::newRow("new ad") << "" << 200 << QByteArray(R"({"ad":{"value":{"id":"77"}}})") << true << "77" << "";
    QTest::newRow("numeric id") << "" << 200 << QByteArray(R"({"ad":{"value":{"id":77}}})") << true << "77" << "";
    // An answer without a reason names the cause and what to do; a new ad may be online all the same.
    const QString online = QStringLiteral("Die Anzeige ist vielleicht trotzdem online: bitte im Konto prüfen, bevor Du "
                                          "sie erneut einstellst.");
    QTest::newRow("OK for a new ad is no id")
        << "" << 200 << QByteArray("OK") << false << "old"
        << "Die Antwort von eBay Kleinanzeigen auf das Inserieren ist unlesbar (vielleicht wegen Wartungsarbeiten). " + online;
    QTest::newRow("maintenance page for a change")
        << "555" << 200 << QByteArray("Wartungsarbeiten") << false << "old"
        << "Die Antwort von eBay Kleinanzeigen auf die Änderung ist unlesbar (vielleicht wegen Wartungsarbeiten). Bitte "
           "versuche es später noch einmal.";
    QTest::newRow("update") << "555" << 200 << QByteArray("OK") << true << "555" << "";
    QTest::newRow("no ad container") << "" << 200 << QByteArray(R"({"x":1})") << false << "old"
                                     << "Die Antwort von eBay Kleinanzeigen auf das Inserieren nennt keine Anzeige. " + online;
    QTest::newRow("no id") << "" << 200 << QByteArray(R"({"ad":{"value":{}}})") << false << "old"
                           << "Die Antwort von eBay Kleinanzeigen auf das Inserieren nennt keine Anzeigennummer. " + online;
    QTest::newRow("message and code") << "" << 200
                                      << QByteArray("<api-base-error><message>Kategorie falsch</message>"
                                                    "<code>CAT</code></api-base-error>")
                                      << false << "old" << "Kategorie falsch (CAT)";
    QTest::newRow("debug message wins") << "" << 200
                                        << QByteArray("<message>m</message><debug-message>UNKNOWN_ID 3331"
                                                      "</debug-message>")
                                        << false << "old" << "UNKNOWN_ID 3331";
    QTest::newRow("deleted by the marketplace")
        << "555" << 200 << QByteArray("<message>ADMIN_DELETED</message>") << false << "old"
        << "Die Anzeige wurde auf eBay Kl. gelöscht und kann nicht aktualisiert werden";
    QTest::newRow("description too long") << "" << 200 << QByteArray("<message>maxlength exceeded</message>")
                                          << false << "old" << "Anzeigentext zu lang, 28 Zeichen, 4000 erlaubt";
    QTest::newRow("limit reached") << "" << 200 << QByteArray("<message>Ab jetzt fallen Kosten an</message>")
                                   << false << "old"
                                   << "Du hast Dein Limit von 50 Anzeigen in 30 Tagen erreicht, jede weitere ist "
                                      "kostenpflichtig";
}

void TestEkClientListing::listingAnswers()
{
    QFETCH(QString, itemId);
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(bool, ok);
    QFETCH(QString, adId);
    QFETCH(QString, error);
    m_server.on("POST", "/relay/listad.php", StandInReply::text(answer, status));
    Row row = fixtureAd();
    row["itemid"] = itemId;
    QString id = QStringLiteral("old");
    QCOMPARE(m_client->ListAd(row, id, QStringLiteral("3331"), QString()), ok);
    QCOMPARE(id, adId);
    QCOMPARE(m_client->GetLastErrorMessage(), error);
}

void TestEkClientListing::turnedPhotoSentUprightAndNarrow()
{
    const QString path = m_env->dir.filePath("photo.jpg");
    writeFile(path, turnedJpeg(4000, 3000));
    QString thumbnail, canonical;
    QVERIFY(m_client->SendImageToEbayApi(path, thumbnail, canonical));
    QCOMPARE(thumbnail, QString("https://img.example/t/1.JPG"));
    QCOMPARE(canonical, QString("https://img.example/c/1.JPG"));
    const RecordedRequest request = m_server.lastRequest();
    QCOMPARE(request.path, QString("/relay/sendimage.php"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    const QImage sent = sentImage(request);
    QCOMPARE(sent.size(), QSize(900, 1200));
    // Turned clockwise: the red top half is now on the right.
    QVERIFY(qRed(sent.pixel(850, 600)) > 200 && qBlue(sent.pixel(850, 600)) < 60);
    QVERIFY(qBlue(sent.pixel(50, 600)) > 200 && qRed(sent.pixel(50, 600)) < 60);
    QCOMPARE(m_client->timeouts, QList<int>{60000});
}

void TestEkClientListing::gifSentUnchanged()
{
    const QByteArray gif = QByteArrayLiteral("GIF89a\x01\x00\x01\x00not really");
    const QString path = m_env->dir.filePath("anim.GIF");
    writeFile(path, gif);
    QString thumbnail, canonical;
    QVERIFY(m_client->SendImageToEbayApi(path, thumbnail, canonical));
    const QString base64 = QJsonDocument::fromJson(m_server.lastRequest().body).object().value("image").toString();
    QCOMPARE(QByteArray::fromBase64(base64.toLatin1()), gif);
}

void TestEkClientListing::transparentPngOnWhite()
{
    QImage image(20, 10, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // PNG data behind a JPEG name: the reader goes by the content.
    const QString path = m_env->dir.filePath("clear.jpg");
    writeFile(path, pngBytes(image));
    QString thumbnail, canonical;
    QVERIFY(m_client->SendImageToEbayApi(path, thumbnail, canonical));
    const QImage sent = sentImage(m_server.lastRequest());
    QCOMPARE(sent.size(), QSize(20, 10));
    QVERIFY(qRed(sent.pixel(5, 5)) > 245 && qGreen(sent.pixel(5, 5)) > 245 && qBlue(sent.pixel(5, 5)) > 245);
}

void TestEkClientListing::narrowTallPictureNotScaled()
{
    const QString path = m_env->dir.filePath("tall.png");
    writeFile(path, pngBytes(QImage(1000, 3000, QImage::Format_RGB32)));
    QString thumbnail, canonical;
    QVERIFY(m_client->SendImageToEbayApi(path, thumbnail, canonical));
    const QString base64 = QJsonDocument::fromJson(m_server.lastRequest().body).object().value("image").toString();
    const QByteArray sent = QByteArray::fromBase64(base64.toLatin1());
    QVERIFY(sent.startsWith("\xFF\xD8"));
    QCOMPARE(QImage::fromData(sent).size(), QSize(1000, 3000));
}

void TestEkClientListing::uploadAnswers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("thumbnail");
    QTest::addColumn<QString>("error");
    QTest::newRow("links") << 200 << kUploaded << true << "https://img.example/t/1.JPG" << "";
    QTest::newRow("no link array") << 200 << QByteArray(R"({"picture":{"value":{}}})") << true << "before" << "";
    QTest::newRow("refused") << 200 << QByteArray(R"({"errmsg":"Format"})") << false << "before"
                             << "eBay Kl.: Format";
    QTest::newRow("picture without value") << 200 << QByteArray(R"({"picture":{}})") << false << "before"
                                           << "Die Antwort von eBay Kleinanzeigen auf das Bild nennt keine Bildadresse";
    QTest::newRow("marketplace message") << 200 << QByteArray("<message>Bild zu klein</message>") << false
                                         << "before" << "Bildupload fehlgeschlagen: Bild zu klein";
    QTest::newRow("server error") << 500 << QByteArray("<message>x</message>") << false << "before"
                                  << "Die Antwort beim Bildupload scheint fehlerhaft zu sein, Antwort: *";
}

void TestEkClientListing::uploadAnswers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(bool, ok);
    QFETCH(QString, thumbnail);
    QFETCH(QString, error);
    m_server.on("POST", "/relay/sendimage.php", StandInReply::json(answer, status));
    const QString path = m_env->dir.filePath("p.gif");
    writeFile(path, "GIF89a");
    QString thumb = QStringLiteral("before");
    QString canonical = QStringLiteral("before");
    QCOMPARE(m_client->SendImageToEbayApi(path, thumb, canonical), ok);
    QCOMPARE(thumb, thumbnail);
    if (error.endsWith('*')) {
        QVERIFY(m_client->GetLastErrorMessage().startsWith(error.chopped(1)));
        QVERIFY(m_client->GetLastErrorMessage().size() > error.size());
    } else {
        QCOMPARE(m_client->GetLastErrorMessage(), error);
    }
}

void TestEkClientListing::missingPictureNotSent()
{
    const QString path = m_env->dir.filePath("weg.jpg");
    QString thumbnail, canonical;
    QVERIFY(!m_client->SendImageToEbayApi(path, thumbnail, canonical));
    QCOMPARE(m_client->GetLastErrorMessage(), QString("Das Bild %1 existiert nicht").arg(path));
    QCOMPARE(m_server.requestCount(), 0);
}

void TestEkClientListing::unfitPictureNotSent_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    const QString notAPicture = QStringLiteral("Die Datei ist kein Bild");
    QTest::newRow("svg naming a file of the disk, under a gif's name")
        << "anim.gif" << CraftedPictures::svgNaming("/etc/hostname") << notAPicture;
    QTest::newRow("svg embedding a giant") << "photo.jpg" << CraftedPictures::svgEmbedding(CraftedPictures::pngBomb(20000, 20000))
                                           << notAPicture;
    QTest::newRow("30 MB") << "large.jpg" << CraftedPictures::noisyJpeg(64, 48) + QByteArray(30 * 1000 * 1000, '\0')
                           << "Das Bild ist größer als 20 MB";
}

// A stored file that is no picture an ad can carry is neither decoded nor sent as it is.
void TestEkClientListing::unfitPictureNotSent()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const QString path = m_env->dir.filePath(name);
    writeFile(path, bytes);
    const PeakMemoryGrowth memory;
    QString thumbnail, canonical;
    QVERIFY(!m_client->SendImageToEbayApi(path, thumbnail, canonical));
    QCOMPARE(m_client->GetLastErrorMessage(), QString("Das Bild %1 kann nicht hochgeladen werden: %2").arg(name, reason));
    QCOMPARE(m_server.requestCount(), 0);
    QVERIFY2(memory.mebibytes() < 100, qPrintable(QString::number(memory.mebibytes())));
}

QTEST_GUILESS_MAIN(TestEkClientListing)
#include "testekclientlisting.moc"
