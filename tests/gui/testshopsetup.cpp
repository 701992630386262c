// The shop interface set-up dialogs: the common frame (target accounts, uid,
// re-read reset, help), the WooCommerce and bridge dialog, Shopware, Magento and
// Afterbuy, each checked against the stand-in server before it stores a row.
#include "compressedbody.h"
#include "messagerecorder.h"
#include "shopimport/setupafterbuy.h"
#include "shopimport/setupmagento.h"
#include "shopimport/setupshopware.h"
#include "shopimport/setupwoocommerce.h"
#include "shopimport/shopware.h"
#include "standinserver.h"
#include "storage/cryptkeys.h"
#include "storage/dbfunc.h"
#include "storage/simplecrypt.h"
#include "support/widgetlookup.h"
#include "testdatadir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QXmlStreamReader>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {
// Records the addresses the desktop would open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

const QByteArray kHtmlPage = "<html><head><meta name=\"x\"></head><body>permalink description parent products "
                             "<CallStatus>Fehler</CallStatus></body></html>";

std::unique_ptr<ShopSetupDialog> makeDialog(const QString &which, int id = 0)
{
    if (which == QLatin1String("shopware"))
        return std::make_unique<SetupShopware>(id, nullptr);
    if (which == QLatin1String("magento"))
        return std::make_unique<SetupMagento>(id, nullptr);
    if (which == QLatin1String("afterbuy"))
        return std::make_unique<SetupAfterbuy>(id, nullptr);
    if (which == QLatin1String("woocommerce"))
        return std::make_unique<SetupWooCommerce>(id, nullptr, QStringLiteral("woocommerce"), QString());
    return std::make_unique<SetupWooCommerce>(id, nullptr, QStringLiteral("individual"), which);
}

// The path each dialog's check asks.
QString checkPath(const QString &which)
{
    if (which == QLatin1String("shopware"))
        return QStringLiteral("/api/categories");
    if (which == QLatin1String("magento"))
        return QStringLiteral("/rest/V1/store/storeConfigs");
    if (which == QLatin1String("afterbuy"))
        return QStringLiteral("/afterbuy/ABInterface.aspx");
    if (which == QLatin1String("woocommerce"))
        return QStringLiteral("/wp-json/wc/v3/products");
    return QStringLiteral("/api_gambio.php");
}

void setText(QObject *dialog, const char *name, const QString &text)
{
    requireChild<QLineEdit>(dialog, QLatin1String(name))->setText(text);
}

// Fills the credentials of a dialog and chooses the first eBay account.
void fill(ShopSetupDialog *dialog, const QString &which, const QString &shop)
{
    if (which == QLatin1String("shopware") || which == QLatin1String("magento")) {
        setText(dialog, "ExtApiShopName", QStringLiteral("Mein Shop"));
        setText(dialog, "ExtapiUrl", shop);
        setText(dialog, "ExtapiToken", QStringLiteral("ge+heim"));
        if (which == QLatin1String("shopware"))
            setText(dialog, "ExtapiUsername", QStringLiteral("api"));
    } else if (which == QLatin1String("afterbuy")) {
        setText(dialog, "InterfaceName", QStringLiteral("Mein Shop"));
        setText(dialog, "PartnerID", QStringLiteral("77"));
        setText(dialog, "PartnerPassword", QStringLiteral("partner<&>"));
        setText(dialog, "Username", QStringLiteral("haendler"));
        setText(dialog, "Passwort", QStringLiteral("ge+heim"));
    } else {
        setText(dialog, "InterfaceName", QStringLiteral("Mein Shop"));
        setText(dialog, "ShopUrl", shop);
        setText(dialog, "ConsumerKey", QStringLiteral("kunde"));
        setText(dialog, "ConsumerSecret", QStringLiteral("ge+heim"));
    }
    requireChild<QComboBox>(dialog, QStringLiteral("accountEbayBox"))->setCurrentIndex(1);
}

// Text as the user types it, which marks the document changed.
void typeInto(QPlainTextEdit *edit, const QString &text)
{
    edit->textCursor().insertText(text);
}

QStringList disabledInputs(QWidget *dialog)
{
    QStringList disabled;
    if (!dialog->isEnabled())
        disabled << QStringLiteral("dialog");
    for (QWidget *input : dialog->findChildren<QWidget *>()) {
        auto *box = qobject_cast<QComboBox *>(input);
        if (box && box->count() < 2)
            continue; // a marketplace without accounts offers nothing to choose
        if ((qobject_cast<QLineEdit *>(input) || box) && !input->isEnabled())
            disabled << input->objectName();
    }
    if (!requireChild<QDialogButtonBox>(dialog, QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->isEnabled())
        disabled << QStringLiteral("Ok");
    return disabled;
}
} // namespace

class TestShopSetup : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    // the frame
    void targetAccountRequired_data();
    void targetAccountRequired();
    void newUidAndReread();
    void removedAccountIsNoTarget();
    void helpOpensOnlyWebAddresses();

    // WooCommerce and the bridge kinds
    void bridgeChecks_data();
    void bridgeChecks();
    void wooCommerceEmptyShop();
    void failedChecks_data();
    void failedChecks();
    void relayedRefusalShownShort();
    void oversizedAnswerNamed();
    void checkNamesTheCause_data();
    void checkNamesTheCause();

    // Shopware, Magento, Afterbuy
    void shopwareCheckAndStore();
    void magentoWithoutMediaUrl();
    void magentoStoresToken();
    void afterbuyErrorsAndStore();
    void afterbuyReset();
    void failedWriteKeepsDialogOpen();

private:
    Dbfunc &db() { return *m_main; }
    int addAccount(const QString &name, const QString &platform)
    {
        return db().insertSql(QStringLiteral("INSERT INTO accounts (accountname, platform, active) VALUES (?, ?, 1)"),
                              {name, platform});
    }
    int addItem(const QString &externalId, int folder)
    {
        return db().insertSqlClean({{QStringLiteral("title"), externalId},
                                    {QStringLiteral("folder"), folder},
                                    {QStringLiteral("externalid"), externalId},
                                    {QStringLiteral("external_change"), QStringLiteral("2020-05-05 10:00:00")}},
                                   QStringLiteral("items"));
    }

    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_main;
    std::unique_ptr<StandInServer> m_server;
    int m_ebay = 0;
};

void TestShopSetup::init()
{
    m_dir.reset(new TestDataDir);
    QDir().mkpath(m_dir->dataPath());
    m_main.reset(new Dbfunc(m_dir->dataPath()));
    // WooCommerce is only asked over https.
    m_server.reset(new StandInServer(StandInServer::Transport::Tls));
    qApp->setProperty("avapiurl", m_server->url(QString()));
    qApp->setProperty("afterbuyurl", m_server->url(QString()));
    qApp->setProperty("helpurl", QStringLiteral("https://hilfe.example"));
    ShopSetupDialog::setCheckTimeout(2);
    Shopware::setTimeoutFunction([](int) { return 2; });
    m_ebay = addAccount(QStringLiteral("Laden"), QStringLiteral("eBay Kleinanzeigen"));
}

void TestShopSetup::cleanup()
{
    DialogRunner::clear();
    Shopware::setTimeoutFunction(nullptr);
    ShopSetupDialog::setCheckTimeout(30);
    m_server.reset();
    m_main.reset();
    Dbfunc::Close();
    m_dir.reset();
}

void TestShopSetup::targetAccountRequired_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("message");
    const QString frame = QStringLiteral("Du musst unter „Zielkonten und Datenquellen“ mindestens ein Zielkonto festlegen");
    QTest::newRow("WooCommerce") << "woocommerce" << frame;
    QTest::newRow("Gambio") << "Gambio" << frame;
    QTest::newRow("Shopware") << "shopware" << "Du musst mindestens ein Zielkonto festlegen";
    QTest::newRow("Magento") << "magento" << frame;
    QTest::newRow("Afterbuy") << "afterbuy" << frame;
}

void TestShopSetup::targetAccountRequired()
{
    QFETCH(QString, which);
    QFETCH(QString, message);
    MessageRecorder recorder;

    // with an account but none chosen
    auto dialog = makeDialog(which);
    fill(dialog.get(), which, m_server->url(QString()));
    requireChild<QComboBox>(dialog.get(), QStringLiteral("accountEbayBox"))->setCurrentIndex(0);
    dialog->accept();
    QCOMPARE(recorder.messages, QStringList{message});

    // without any account every list is disabled, shows only the placeholder, and OK says
    // that an account has to be set up first
    QVERIFY(db().executeSQL(QStringLiteral("DELETE FROM accounts")));
    dialog.reset(); // one dialog of a kind at a time, as in the program
    dialog = makeDialog(which);
    for (QComboBox *box : dialog->findChildren<QComboBox *>(QRegularExpression(QStringLiteral("^account")))) {
        QCOMPARE(box->count(), 1);
        QCOMPARE(box->itemText(0), QStringLiteral("- Bitte auswählen -"));
        QVERIFY(!box->isEnabled());
    }
    dialog->accept();
    QCOMPARE(recorder.messages.size(), 2);
    QCOMPARE(recorder.messages.last(),
             QStringLiteral("Es ist noch kein Marktplatz-Konto eingerichtet. Richte zuerst ein Marktplatz-Konto ein, "
                            "dann kannst Du es hier als Zielkonto festlegen."));
    QCOMPARE(m_server->requestCount(), 0);
    QCOMPARE(db().selectCount(QStringLiteral("SELECT id FROM extapis")).value(), 0);
    QVERIFY(dialog->result() != QDialog::Accepted);
}

void TestShopSetup::newUidAndReread()
{
    MessageRecorder recorder;
    m_server->on("*", QStringLiteral("/wp-json/wc/v3/products"), StandInReply::json("[]"));
    auto dialog = makeDialog(QStringLiteral("woocommerce"));
    fill(dialog.get(), QStringLiteral("woocommerce"), m_server->url(QString()));
    requireChild<QCheckBox>(dialog.get(), QStringLiteral("OverwriteData"))->setChecked(true);
    dialog->accept();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    const QString uid = db().selectOne(QStringLiteral("SELECT extapis_uid FROM extapis")).value();
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(uid).hasMatch(), qPrintable(uid));
    const int id = db().selectOne(QStringLiteral("SELECT id FROM extapis")).value().toInt();

    const int own = addItem(uid + QStringLiteral("_1"), -9);
    const int other = addItem(QStringLiteral("fremd_1"), 5);
    // unchanged: closes without a question
    dialog.reset(); // one dialog of a kind at a time, as in the program
    dialog = makeDialog(QStringLiteral("woocommerce"), id);
    dialog->accept();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QVERIFY(recorder.messages.isEmpty());

    // a changed correction text with overwriting on asks, and "Ja" sets back this interface's ads only
    dialog.reset(); // one dialog of a kind at a time, as in the program
    dialog = makeDialog(QStringLiteral("woocommerce"), id);
    typeInto(requireChild<QPlainTextEdit>(dialog.get(), QStringLiteral("FixText")), QStringLiteral("NOVAT[]"));
    dialog->accept();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(recorder.messages.size(), 1);
    QVERIFY(recorder.messages.first().startsWith(QStringLiteral("Soll ich das Änderungsdatum")));
    QCOMPARE(db().selectOne(QStringLiteral("SELECT external_change FROM items WHERE id=?"), {own}).value(),
             QStringLiteral("2001-01-01 14:00:00"));
    QCOMPARE(db().selectOne(QStringLiteral("SELECT external_change FROM items WHERE id=?"), {other}).value(),
             QStringLiteral("2020-05-05 10:00:00"));
    QCOMPARE(db().selectOne(QStringLiteral("SELECT extapis_uid FROM extapis")).value(), uid);
    QCOMPARE(db().selectCount(QStringLiteral("SELECT id FROM extapis")).value(), 1);
}

void TestShopSetup::removedAccountIsNoTarget()
{
    MessageRecorder recorder;
    const int id = db().insertSql(QStringLiteral("INSERT INTO extapis (extapis_uid, extapis_name, extapis_type, "
                                                 "extapis_field1, extapis_account_ebay) VALUES ('u', 'W', 'woocommerce', "
                                                 "'http://shop', ?)"),
                                  {m_ebay + 100});
    auto dialog = makeDialog(QStringLiteral("woocommerce"), id);
    QCOMPARE(requireChild<QComboBox>(dialog.get(), QStringLiteral("accountEbayBox"))->currentIndex(), 0);
    dialog->accept();
    QCOMPARE(recorder.messages, QStringList{QStringLiteral("Du musst unter „Zielkonten und Datenquellen“ mindestens "
                                                           "ein Zielkonto festlegen")});
    QCOMPARE(m_server->requestCount(), 0);
}

void TestShopSetup::helpOpensOnlyWebAddresses()
{
    UrlRecorder urls;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &urls, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "open");
    auto gambio = makeDialog(QStringLiteral("Gambio"));
    QMetaObject::invokeMethod(gambio.get(), "on_buttonBox_helpRequested");
    auto shopware = makeDialog(QStringLiteral("shopware"));
    QMetaObject::invokeMethod(shopware.get(), "on_buttonBox_helpRequested");
    qApp->setProperty("helpurl", QStringLiteral("file:///etc"));
    QMetaObject::invokeMethod(gambio.get(), "on_buttonBox_helpRequested");
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(urls.opened, (QList<QUrl>{QUrl(QStringLiteral("https://hilfe.example/help-gambio")),
                                       QUrl(QStringLiteral("https://hilfe.example/help-shopware"))}));
}

void TestShopSetup::bridgeChecks_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fields");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("fixText");

    QTest::newRow("Gambio") << "Gambio" << "/api_gambio.php?testonly=1"
                            << "modul=articles&page=1&username=kunde&password=ge%2Bheim&url=URL"
                            << QByteArray(R"([{"description":"x"}])") << "REMOVEHTML[]";
    QTest::newRow("PrestaShop") << "PrestaShop" << "/api_prestashop.php" << "modul=articles&page=1&username=kunde&url=URL"
                                << QByteArray("[]") << "REMOVEHTML[]";
    QTest::newRow("EuroStocks") << "eurostocks" << "/api_eurostocks.php?testonly=1"
                                << "modul=articles&page=1&username=kunde&password=ge%2Bheim&url=URL"
                                << QByteArray(R"({"description":1})") << "";
    QTest::newRow("Shopware 6") << "shopware6" << "/api_shopware_6.php?testonly=1"
                                << "modul=categories&page=1&username=kunde&password=ge%2Bheim&url=URL"
                                << QByteArray(R"([{"parent":0}])") << "REMOVEHTML[]";
    QTest::newRow("shopify") << "shopify" << "/api_shopify.php"
                             << "modul=articles&page=1&test=1&username=kunde&password=ge%2Bheim&url=URL"
                             << QByteArray(R"({"products":[]})") << "REMOVEHTML[]";
    QTest::newRow("tricoma") << "tricoma" << "/api_tricoma.php" << "modul=categories&username=kunde&url=URL"
                             << QByteArray(R"([{"parent":0}])") << "REMOVEHTML[]";
}

void TestShopSetup::bridgeChecks()
{
    QFETCH(QString, title);
    QFETCH(QString, path);
    QFETCH(QString, fields);
    QFETCH(QByteArray, answer);
    QFETCH(QString, fixText);
    MessageRecorder recorder;
    m_server->on("*", QUrl(path).path(), StandInReply::json(answer));

    const QString shop = QStringLiteral("http://shop");
    auto dialog = makeDialog(title);
    fill(dialog.get(), title, shop + QLatin1Char('/'));
    dialog->accept();
    QCOMPARE(recorder.messages, QStringList());
    QCOMPARE(dialog->result(), int(QDialog::Accepted));

    const RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(QString::fromLatin1(request.target), path);
    QCOMPARE(request.header("content-type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(QString::fromLatin1(request.body),
             QString(fields).replace(QLatin1String("URL"), QString::fromLatin1(QUrl::toPercentEncoding(shop))));

    const DbRow row = db().select(QStringLiteral("SELECT * FROM extapis")).value().first();
    QCOMPARE(row.value("extapis_type").toString(), QStringLiteral("individual"));
    QCOMPARE(row.value("extapis_field1").toString(), shop + QLatin1Char('[') + title + QLatin1Char(']'));
    QCOMPARE(row.value("extapis_fixtext").toString(), fixText);
    QCOMPARE(row.value("extapis_field2").toString(), QStringLiteral("kunde"));
    // the password is kept as the shop import reads it: scrambled
    QCOMPARE(Shopware::shopSecret(row.value("extapis_field3").toString()), QStringLiteral("ge+heim"));
    QVERIFY(row.value("extapis_field3").toString() != QLatin1String("ge+heim"));
    QCOMPARE(row.value("extapis_account_ebay").toInt(), m_ebay);

    // reopened without the tag; stored again with one tag only
    dialog.reset(); // one dialog of a kind at a time, as in the program
    dialog = makeDialog(title, row.value("id").toInt());
    QCOMPARE(requireChild<QLineEdit>(dialog.get(), QStringLiteral("ShopUrl"))->text(), shop);
    QCOMPARE(requireChild<QLineEdit>(dialog.get(), QStringLiteral("ConsumerSecret"))->text(), QStringLiteral("ge+heim"));
    dialog->accept();
    QCOMPARE(db().selectOne(QStringLiteral("SELECT extapis_field1 FROM extapis")).value(),
             shop + QLatin1Char('[') + title + QLatin1Char(']'));
}

void TestShopSetup::wooCommerceEmptyShop()
{
    MessageRecorder recorder;
    m_server->on("*", QStringLiteral("/wp-json/wc/v3/products"), StandInReply::json("[]"));
    auto dialog = makeDialog(QStringLiteral("woocommerce"));
    fill(dialog.get(), QStringLiteral("woocommerce"), m_server->url(QString()));
    dialog->accept();
    QCOMPARE(recorder.messages, QStringList());
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    const RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.query.queryItemValue(QStringLiteral("consumer_key")), QStringLiteral("kunde"));
    QCOMPARE(request.query.queryItemValue(QStringLiteral("consumer_secret"), QUrl::FullyDecoded), QStringLiteral("ge+heim"));
    QCOMPARE(request.query.queryItemValue(QStringLiteral("per_page")), QStringLiteral("1"));
    const DbRow row = db().select(QStringLiteral("SELECT * FROM extapis")).value().first();
    QCOMPARE(row.value("extapis_type").toString(), QStringLiteral("woocommerce"));
    // the consumer key is a credential too: scrambled, and read back by the shop import
    QVERIFY(row.value("extapis_field2").toString() != QLatin1String("kunde"));
    QCOMPARE(Shopware::shopSecret(row.value("extapis_field2").toString()), QStringLiteral("kunde"));
    QCOMPARE(row.value("extapis_field4").toString(), QStringLiteral("v3"));
    QCOMPARE(row.value("extapis_field5").toString(), QStringLiteral("1"));
    QCOMPARE(row.value("extapis_fixtext").toString(), QStringLiteral("REMOVEHTML[]"));
}

void TestShopSetup::failedChecks_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("reply");
    QTest::addColumn<QString>("message");

    const QString credentials =
        QStringLiteral("Die Zugangsdaten scheinen nicht richtig zu sein, bitte überprüfen und erneut probieren");
    const QString account = QStringLiteral("Das Konto scheint nicht gültig zu sein: ");
    const QString afterbuy = QStringLiteral("Afterbuy hat keine gültige Antwort gesendet");
    // A refusal or no answer names its cause; an answer that only is not the expected one keeps the dialog's text.
    const QString refused = QStringLiteral("127.0.0.1 lehnt die Zugangsdaten ab (HTTP-Status 401)");
    const QString late = QStringLiteral("Zeitüberschreitung: 127.0.0.1 hat nicht rechtzeitig geantwortet");
    const QList<QStringList> dialogs{{"woocommerce", credentials, refused, late},
                                     {"Gambio", credentials, refused, late},
                                     {"shopware", account, account + refused, account + late},
                                     {"magento", account, account + refused, account + late},
                                     {"afterbuy", afterbuy, refused, late}};
    const char *replies[] = {"HTML page", "401", "stalled"};
    for (const QStringList &dialog : dialogs)
        for (int reply = 0; reply < 3; ++reply)
            QTest::addRow("%s %s", qPrintable(dialog.first()), replies[reply]) << dialog.first() << reply << dialog.at(1 + reply);
}

void TestShopSetup::failedChecks()
{
    QFETCH(QString, which);
    QFETCH(int, reply);
    QFETCH(QString, message);
    MessageRecorder recorder;
    const StandInReply answers[] = {StandInReply::text(kHtmlPage),
                                    StandInReply::json(R"({"name":"x","description":"x","entity":1})", 401),
                                    StandInReply::stalled()};
    m_server->on("*", checkPath(which), answers[reply]);

    auto dialog = makeDialog(which);
    fill(dialog.get(), which, m_server->url(QString()));
    dialog->accept();
    QCOMPARE(m_server->requestCount(), 1);
    QCOMPARE(recorder.messages.size(), 1);
    QVERIFY2(recorder.messages.first().startsWith(message), qPrintable(recorder.messages.first()));
    QVERIFY(dialog->result() != QDialog::Accepted);
    QCOMPARE(db().selectCount(QStringLiteral("SELECT id FROM extapis")).value(), 0);
    QCOMPARE(disabledInputs(dialog.get()), QStringList());
}

// The relay hands on the shop's refusal with the shop's whole page: the box names the refusal
// in its first line, not the page.
void TestShopSetup::relayedRefusalShownShort()
{
    MessageRecorder recorder;
    m_server->on("*", checkPath(QStringLiteral("Gambio")),
                 StandInReply::text("403: Forbidden\n" + kHtmlPage.repeated(40)));
    auto dialog = makeDialog(QStringLiteral("Gambio"));
    fill(dialog.get(), QStringLiteral("Gambio"), m_server->url(QString()));
    dialog->accept();
    QCOMPARE(recorder.messages, QStringList{QStringLiteral("Meldung von Gambio: 403: Forbidden\u2026")});
    QVERIFY(dialog->result() != QDialog::Accepted);
    QCOMPARE(db().selectCount(QStringLiteral("SELECT id FROM extapis")).value(), 0);
}

// A compressed answer that would inflate to a gigabyte: the dialog stays, says why, stores nothing.
void TestShopSetup::oversizedAnswerNamed()
{
    MessageRecorder recorder;
    m_server->on("*", checkPath(QStringLiteral("woocommerce")),
                 StandInReply::json(gzipOfZeros(qint64(1024) * 1024 * 1024)).withHeader("Content-Encoding", "gzip"));
    auto dialog = makeDialog(QStringLiteral("woocommerce"));
    fill(dialog.get(), QStringLiteral("woocommerce"), m_server->url(QString()));
    dialog->accept();
    QCOMPARE(recorder.messages.size(), 1);
    QVERIFY2(recorder.messages.first().contains(QStringLiteral("größer als 32 MB")), qPrintable(recorder.messages.first()));
    QVERIFY(dialog->result() != QDialog::Accepted);
    QCOMPARE(db().selectCount(QStringLiteral("SELECT id FROM extapis")).value(), 0);
}

void TestShopSetup::checkNamesTheCause_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("shop"); // http or untrusted
    QTest::addColumn<QStringList>("told"); // parts of the message

    QTest::newRow("WooCommerce over http")
        << "woocommerce" << "http" << QStringList{"Der Shop muss über https erreichbar sein", "https://"};
    const QStringList certificate{"Zertifikat von 127.0.0.1", "selbst ausgestellt",
                                  "vom System als vertrauenswürdig anerkannt"};
    for (const char *which : {"woocommerce", "Gambio", "shopware", "magento", "afterbuy"})
        QTest::addRow("%s, certificate not trusted", which) << which << "untrusted" << certificate;
}

// The check tells why a shop could not be asked, and stores nothing.
void TestShopSetup::checkNamesTheCause()
{
    QFETCH(QString, which);
    QFETCH(QString, shop);
    QFETCH(QStringList, told);
    MessageRecorder recorder;
    m_server->setFallback([](const RecordedRequest &) { return StandInReply::json("[]"); });
    StandInServer untrusted(StandInServer::Transport::UntrustedTls);
    untrusted.setFallback([](const RecordedRequest &) { return StandInReply::json("[]"); });
    QString address = untrusted.url(QString());
    if (shop == QLatin1String("http"))
        address = QStringLiteral("http://127.0.0.1:%1").arg(m_server->port());
    qApp->setProperty("avapiurl", address);
    qApp->setProperty("afterbuyurl", address);

    auto dialog = makeDialog(which);
    fill(dialog.get(), which, address);
    dialog->accept();
    QCOMPARE(recorder.messages.size(), 1);
    for (const QString &part : told)
        QVERIFY2(recorder.messages.first().contains(part), qPrintable(recorder.messages.first()));
    QVERIFY(dialog->result() != QDialog::Accepted);
    QCOMPARE(db().selectCount(QStringLiteral("SELECT id FROM extapis")).value(), 0);
    // Nothing reached a shop: the keys were not sent over http, and TLS stopped at the certificate.
    QCOMPARE(m_server->requestCount() + untrusted.requestCount(), 0);
}

void TestShopSetup::shopwareCheckAndStore()
{
    MessageRecorder recorder;
    m_server->on("*", QStringLiteral("/api/categories"), StandInReply::json(R"({"success":true,"data":[]})"));
    const QString shop = m_server->url(QStringLiteral("/"));
    QStringList uids;
    for (int round = 0; round < 2; ++round) {
        auto dialog = makeDialog(QStringLiteral("shopware"));
        fill(dialog.get(), QStringLiteral("shopware"), shop);
        dialog->accept();
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
    }
    QCOMPARE(recorder.messages, QStringList());
    const RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.header("authorization"), "Basic " + QByteArray("api:ge+heim").toBase64());

    const DbRows rows = db().select(QStringLiteral("SELECT * FROM extapis ORDER BY id")).value();
    QCOMPARE(rows.size(), 2);
    for (const DbRow &row : rows) {
        QCOMPARE(row.value("extapis_type").toString(), QStringLiteral("shopware"));
        QCOMPARE(row.value("extapis_field1").toString(), shop); // stored as typed
        QCOMPARE(row.value("extapis_field6").toString(), QStringLiteral("5"));
        QCOMPARE(row.value("extapis_nostockaction").toInt(), 2);
        const QString key = row.value("extapis_field3").toString();
        QVERIFY(key != QLatin1String("ge+heim"));
        QCOMPARE(SimpleCrypt(CryptKeys::shopKey()).decryptToString(key), QStringLiteral("ge+heim"));
    }
    QVERIFY(rows.at(0).value("extapis_uid") != rows.at(1).value("extapis_uid"));

    // a stored 0 reads as pausing and is written back as 1; a changed correction text resets the ads
    const int id = rows.first().value("id").toInt();
    const QString uid = rows.first().value("extapis_uid").toString();
    QVERIFY(db().executeSQL(QStringLiteral("UPDATE extapis SET extapis_nostockaction=0, extapis_lastrefresh='2024-01-01' "
                                           "WHERE id=?"),
                            {id}));
    const int own = addItem(uid + QStringLiteral("_7"), 3);
    auto dialog = makeDialog(QStringLiteral("shopware"), id);
    QCOMPARE(requireChild<QComboBox>(dialog.get(), QStringLiteral("QuantityInfo"))->currentIndex(), 1);
    QCOMPARE(requireChild<QLineEdit>(dialog.get(), QStringLiteral("ExtapiToken"))->text(), QStringLiteral("ge+heim"));
    typeInto(requireChild<QPlainTextEdit>(dialog.get(), QStringLiteral("FixText")), QStringLiteral("NOVAT[]"));
    dialog->accept();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(recorder.messages.size(), 1);
    QVERIFY(recorder.messages.first().startsWith(QStringLiteral("Ich setze das Änderungsdatum")));
    QCOMPARE(db().selectOne(QStringLiteral("SELECT extapis_nostockaction FROM extapis WHERE id=?"), {id}).value(),
             QStringLiteral("1"));
    QCOMPARE(db().selectOne(QStringLiteral("SELECT extapis_lastrefresh FROM extapis WHERE id=?"), {id}).value(),
             QStringLiteral("1981-01-01"));
    QCOMPARE(db().selectOne(QStringLiteral("SELECT external_change FROM items WHERE id=?"), {own}).value(),
             QStringLiteral("2001-01-01 14:00:00"));
    QCOMPARE(db().selectOne(QStringLiteral("SELECT extapis_uid FROM extapis WHERE id=?"), {id}).value(), uid);
}

void TestShopSetup::magentoWithoutMediaUrl()
{
    MessageRecorder recorder;
    m_server->on("*", QStringLiteral("/rest/V1/store/storeConfigs"), StandInReply::json(R"([{"id":1}])"));
    auto dialog = makeDialog(QStringLiteral("magento"));
    fill(dialog.get(), QStringLiteral("magento"), m_server->url(QString()));
    dialog->accept();
    QCOMPARE(recorder.messages, QStringList{QStringLiteral("Das Konto scheint nicht gültig zu sein: Der Standardbildpfad "
                                                           "konnte nicht ermittelt werden")});
    QCOMPARE(m_server->lastRequest().header("authorization"), QByteArray("Bearer ge+heim"));
    QCOMPARE(db().selectCount(QStringLiteral("SELECT id FROM extapis")).value(), 0);
    QVERIFY(dialog->result() != QDialog::Accepted);
}

void TestShopSetup::magentoStoresToken()
{
    MessageRecorder recorder;
    m_server->on("*", QStringLiteral("/rest/V1/store/storeConfigs"),
                 StandInReply::json(R"([{"id":1,"base_media_url":"http://shop/media/"}])"));
    auto dialog = makeDialog(QStringLiteral("magento"));
    fill(dialog.get(), QStringLiteral("magento"), m_server->url(QString()));
    requireChild<QRadioButton>(dialog.get(), QStringLiteral("descIndividual"))->setChecked(true);
    requireChild<QPlainTextEdit>(dialog.get(), QStringLiteral("descText"))->setPlainText(QStringLiteral("[[title]]"));
    requireChild<QComboBox>(dialog.get(), QStringLiteral("StockField"))->setCurrentIndex(2);
    dialog->accept();
    QCOMPARE(recorder.messages, QStringList());
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    const DbRow row = db().select(QStringLiteral("SELECT * FROM extapis")).value().first();
    QCOMPARE(row.value("extapis_type").toString(), QStringLiteral("magento"));
    QCOMPARE(row.value("extapis_field9").toString(), QStringLiteral("-8"));
    QCOMPARE(row.value("extapis_field4").toString(), QStringLiteral("[[title]]"));
    QCOMPARE(row.value("extapis_nostockaction").toInt(), -8);
    QCOMPARE(SimpleCrypt(CryptKeys::shopKey()).decryptToString(row.value("extapis_field3").toString()),
             QStringLiteral("ge+heim"));
    QVERIFY(row.value("extapis_field3").toString() != QLatin1String("ge+heim"));

    // reopened: individual text enabled, the token unscrambled
    dialog.reset(); // one dialog of a kind at a time, as in the program
    dialog = makeDialog(QStringLiteral("magento"), row.value("id").toInt());
    QVERIFY(requireChild<QPlainTextEdit>(dialog.get(), QStringLiteral("descText"))->isEnabled());
    QCOMPARE(requireChild<QLineEdit>(dialog.get(), QStringLiteral("ExtapiToken"))->text(), QStringLiteral("ge+heim"));
    QCOMPARE(requireChild<QComboBox>(dialog.get(), QStringLiteral("StockField"))->currentIndex(), 2);

    // a token stored as typed by an older version shows as it stands
    QVERIFY(db().executeSQL(QStringLiteral("UPDATE extapis SET extapis_field3='alt-token'")));
    dialog.reset();
    dialog = makeDialog(QStringLiteral("magento"), row.value("id").toInt());
    QCOMPARE(requireChild<QLineEdit>(dialog.get(), QStringLiteral("ExtapiToken"))->text(), QStringLiteral("alt-token"));
}

void TestShopSetup::afterbuyErrorsAndStore()
{
    MessageRecorder recorder;
    auto dialog = makeDialog(QStringLiteral("afterbuy"));
    auto *ok = requireChild<QDialogButtonBox>(dialog.get(), QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok);
    QVERIFY(!ok->isEnabled());
    fill(dialog.get(), QStringLiteral("afterbuy"), QString());
    QVERIFY(ok->isEnabled());
    setText(dialog.get(), "Passwort", QString());
    QVERIFY(!ok->isEnabled());
    setText(dialog.get(), "Passwort", QStringLiteral("ge+heim"));

    m_server->enqueue("*", QStringLiteral("/afterbuy/ABInterface.aspx"),
                      StandInReply::text("<Afterbuy><CallStatus>Error</CallStatus><Result><ErrorList>"
                                         "<Error><ErrorLongDescription>Partner unbekannt</ErrorLongDescription></Error>"
                                         "<Error><ErrorLongDescription>Passwort falsch</ErrorLongDescription></Error>"
                                         "</ErrorList></Result></Afterbuy>"));
    dialog->accept();
    QCOMPARE(recorder.messages, QStringList{QStringLiteral("Partner unbekannt\rPasswort falsch")});
    QCOMPARE(recorder.kinds, QList<int>{1});
    QCOMPARE(db().selectCount(QStringLiteral("SELECT id FROM extapis")).value(), 0);

    m_server->on("*", QStringLiteral("/afterbuy/ABInterface.aspx"),
                 StandInReply::text("<Afterbuy><CallStatus>Success</CallStatus></Afterbuy>"));
    dialog->accept();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    const RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.header("content-type"), QByteArray("application/xml"));
    QCOMPARE(request.header("user-agent"), QByteArray("Adverdo V2"));
    QXmlStreamReader xml(request.body);
    QMap<QString, QString> sent;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() != QLatin1String("Request")
            && xml.name() != QLatin1String("AfterbuyGlobal"))
            sent.insert(xml.name().toString(), xml.readElementText());
    QVERIFY(!xml.hasError());
    QCOMPARE(sent.value("PartnerPassword"), QStringLiteral("partner<&>"));
    QCOMPARE(sent.value("CallName"), QStringLiteral("GetShopCatalogs"));
    QCOMPARE(sent.value("MaxCatalogs"), QStringLiteral("200"));

    const DbRow row = db().select(QStringLiteral("SELECT * FROM extapis")).value().first();
    QCOMPARE(row.value("extapis_type").toString(), QStringLiteral("afterbuy"));
    QCOMPARE(SimpleCrypt(CryptKeys::settingsKey()).decryptToString(row.value("extapis_field2").toString()),
             QStringLiteral("partner<&>"));
    QCOMPARE(SimpleCrypt(CryptKeys::settingsKey()).decryptToString(row.value("extapis_field4").toString()),
             QStringLiteral("ge+heim"));
    QCOMPARE(row.value("extapis_field9").toString(), QStringLiteral("-10"));

    // a stored -8 comes back as -8
    QVERIFY(db().executeSQL(QStringLiteral("UPDATE extapis SET extapis_nostockaction=-8")));
    dialog.reset(); // one dialog of a kind at a time, as in the program
    dialog = makeDialog(QStringLiteral("afterbuy"), row.value("id").toInt());
    QCOMPARE(requireChild<QComboBox>(dialog.get(), QStringLiteral("StockField"))->currentData().toInt(), -8);
    QCOMPARE(requireChild<QLineEdit>(dialog.get(), QStringLiteral("PartnerPassword"))->text(), QStringLiteral("partner<&>"));
}

void TestShopSetup::afterbuyReset()
{
    QVERIFY(db().executeSQL(QStringLiteral("INSERT INTO extapis (extapis_uid, extapis_name, extapis_type) "
                                           "VALUES ('abc', 'AB', 'afterbuy')")));
    const int id = db().selectOne(QStringLiteral("SELECT id FROM extapis")).value().toInt();
    const int article = addItem(QStringLiteral("abc_1"), 4);
    const int online = addItem(QStringLiteral("abc_2"), -9);
    const int other = addItem(QStringLiteral("xyz_1"), 4);

    MessageRecorder recorder;
    auto unsaved = makeDialog(QStringLiteral("afterbuy"));
    auto *buttons = requireChild<QDialogButtonBox>(unsaved.get(), QStringLiteral("buttonBox"));
    buttons->button(QDialogButtonBox::Reset)->click();
    QCOMPARE(recorder.messages,
             QStringList{QStringLiteral("Diese Funktion ist nur für bereits gespeicherte Schnittstellen verfügbar")});

    unsaved.reset();
    auto dialog = makeDialog(QStringLiteral("afterbuy"), id);
    requireChild<QDialogButtonBox>(dialog.get(), QStringLiteral("buttonBox"))->button(QDialogButtonBox::Reset)->click();
    QCOMPARE(recorder.messages.size(), 3);
    QVERIFY(recorder.messages.at(1).startsWith(QStringLiteral("Achtung! Willst Du wirklich")));
    QVERIFY(recorder.messages.at(2).startsWith(QStringLiteral("Alle Artikel der Schnittstelle wurden gelöscht")));
    QCOMPARE(db().selectCount(QStringLiteral("SELECT id FROM items WHERE id=?"), {article}).value(), 0);
    QCOMPARE(db().selectCount(QStringLiteral("SELECT id FROM items WHERE id=?"), {online}).value(), 1);
    QCOMPARE(db().selectCount(QStringLiteral("SELECT id FROM items WHERE id=?"), {other}).value(), 1);
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
}

void TestShopSetup::failedWriteKeepsDialogOpen()
{
    MessageRecorder recorder;
    m_server->on("*", QStringLiteral("/afterbuy/ABInterface.aspx"),
                 StandInReply::text("<Afterbuy><CallStatus>Success</CallStatus></Afterbuy>"));
    auto dialog = makeDialog(QStringLiteral("afterbuy"));
    fill(dialog.get(), QStringLiteral("afterbuy"), QString());
    // The table reads as before but refuses the new row.
    QVERIFY(db().executeSQL(QStringLiteral("CREATE TRIGGER refuseinterface BEFORE INSERT ON extapis "
                                           "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    dialog->accept();
    QCOMPARE(recorder.messages.size(), 1);
    QVERIFY2(recorder.messages.first().startsWith(QStringLiteral("Schnittstelle konnte nicht angelegt werden: ")),
             qPrintable(recorder.messages.first()));
    QVERIFY(dialog->result() != QDialog::Accepted);
    QCOMPARE(dialog->interfaceId(), 0);
}

QTEST_MAIN(TestShopSetup)
#include "testshopsetup.moc"
