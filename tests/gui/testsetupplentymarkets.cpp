// The plentymarkets interface dialog against a stand-in shop: the address rule, the
// sign-in and its tokens, clients and sales prices, the paged category load with its
// call limits and scratch rows, and what saving writes and keeps.
#include "messagerecorder.h"
#include "mysqltestenv.h"
#include "shopimport/setupplentymarkets.h"
#include "standinserver.h"
#include "storagetesthelpers.h"
#include "support/widgetlookup.h"
#include "testdatadir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>

Q_DECLARE_METATYPE(StandInReply)

namespace {
QByteArray json(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

QJsonObject category(int id, const QJsonValue &parent, const QString &name, const QString &lang = "de")
{
    QJsonObject entry{{"id", id}, {"details", QJsonArray{QJsonObject{{"lang", lang}, {"name", name}}}}};
    if (!parent.isUndefined())
        entry.insert("parentCategoryId", parent);
    return entry;
}

// One answer page of the category listing; an undefined mark leaves "isLastPage" out.
StandInReply categoryPage(const QJsonArray &entries, const QJsonValue &last, int lastPage = 3)
{
    QJsonObject page{{"entries", entries}, {"lastPageNumber", lastPage}};
    if (!last.isUndefined())
        page.insert("isLastPage", last);
    return StandInReply::json(json(page));
}

QString plain(const QVariant &scrambled)
{
    return SimpleCrypt(CryptKeys::shopKey()).decryptToString(scrambled.toString());
}

QString scramble(const QString &text)
{
    return SimpleCrypt(CryptKeys::shopKey()).encryptToString(text);
}

// The tree as lines: two blanks per level, then the text.
QStringList treeLines(const QTreeWidget *tree)
{
    QStringList lines;
    std::function<void(const QTreeWidgetItem *, int)> walk = [&](const QTreeWidgetItem *item, int depth) {
        lines << QString(depth * 2, QLatin1Char(' ')) + item->text(0);
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return lines;
}
} // namespace

class TestSetupPlentymarkets : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void addressRule_data();
    void addressRule();
    void newInterfaceSignsInAndSaves();
    void httpAddressSignsInOverHttps();
    void failedSignIn_data();
    void failedSignIn();
    void clientsAndSalesPrices();
    void clientListErrors_data();
    void clientListErrors();
    void categoryPagesBuildTree();
    void unreadableFieldsAreLeftOut();
    void callLimits_data();
    void callLimits();
    void unendingCategoryListingEnds_data();
    void unendingCategoryListingEnds();
    void closingDuringWaitEndsLoad();
    void editRoundTripAndReread();
    void onTheServer();

private:
    Dbfunc &db() { return *m_main; }
    QLineEdit *edit(QObject *dialog, const char *name) { return requireChild<QLineEdit>(dialog, QLatin1String(name)); }
    QComboBox *combo(QObject *dialog, const char *name) { return requireChild<QComboBox>(dialog, QLatin1String(name)); }
    QPushButton *ok(QObject *dialog)
    {
        return requireChild<QDialogButtonBox>(dialog, QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok);
    }
    QTabWidget *tabs(QObject *dialog) { return requireChild<QTabWidget>(dialog, QStringLiteral("tabWidget")); }
    QTreeWidget *tree(QObject *dialog) { return requireChild<QTreeWidget>(dialog, QStringLiteral("CatTree")); }
    // An interface row with a stored token and client; more columns as given.
    int storedRow(const QVariantMap &columns = {});
    int scratchRows() { return db().selectCount(QStringLiteral("SELECT catid FROM cat_tree_temp")).value(); }

    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_main;
    std::unique_ptr<StandInServer> m_server;
    QList<int> m_waits;
    int m_account = 0;
};

void TestSetupPlentymarkets::init()
{
    m_dir.reset(new TestDataDir);
    QDir().mkpath(m_dir->dataPath());
    m_main.reset(new Dbfunc(m_dir->dataPath()));
    // The sign-in goes over https only: the stand-in speaks TLS with a certificate this process trusts.
    m_server.reset(new StandInServer(StandInServer::Transport::Tls));
    m_server->on("GET", "/rest/webstores",
                 StandInReply::json(json(QJsonArray{
                     QJsonObject{{"storeIdentifier", 1234}, {"configuration", QJsonObject{{"name", "Hauptshop"}}}},
                     QJsonObject{{"storeIdentifier", 5678}, {"configuration", QJsonObject{{"name", "Zweitshop"}}}}})));
    m_server->on("POST", "/rest/login",
                 StandInReply::json(R"({"accessToken":"ACC-1","refreshToken":"REF-1","expiresIn":86400})"));
    ShopSetupDialog::setCheckTimeout(5);
    m_waits.clear();
    SetupPlentymarkets::setWaitFunction([this](int seconds) {
        m_waits << seconds;
        return 1;
    });
    m_account = m_main->insertSql(QStringLiteral("INSERT INTO accounts (accountname, platform, active) VALUES (?, ?, 1)"),
                                  {QStringLiteral("Laden"), QStringLiteral("eBay Kleinanzeigen")});
}

void TestSetupPlentymarkets::cleanup()
{
    SetupPlentymarkets::setWaitFunction(nullptr);
    ShopSetupDialog::setCheckTimeout(30);
    m_server.reset();
    m_main.reset();
    resetStorageState();
    m_dir.reset();
}

int TestSetupPlentymarkets::storedRow(const QVariantMap &columns)
{
    QVariantMap row{{"extapis_name", "plenty"},
                    {"extapis_type", "plentymarkets"},
                    {"extapis_uid", "uid-p"},
                    {"extapis_field1", m_server->url(QString())},
                    {"extapis_field3", scramble("anna|||geheim")},
                    {"extapis_field4", scramble("TOK")},
                    {"extapis_field12", "5678"},
                    {"extapis_account_ebay", m_account}};
    for (auto it = columns.cbegin(); it != columns.cend(); ++it)
        row.insert(it.key(), it.value());
    return db().insertSqlClean(row, QStringLiteral("extapis"));
}

void TestSetupPlentymarkets::addressRule_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("address");
    QTest::newRow("bare host") << "shop.example" << "https://shop.example";
    QTest::newRow("trailing slash") << "shop.example/" << "https://shop.example";
    QTest::newRow("only one slash removed") << "shop.example//" << "https://shop.example/";
    QTest::newRow("http replaced") << "http://shop" << "https://shop";
    QTest::newRow("http in capitals") << "HTTP://shop/" << "https://shop";
    QTest::newRow("https kept") << "https://shop/" << "https://shop";
    QTest::newRow("https in capitals kept") << "HTTPS://Shop" << "HTTPS://Shop";
    QTest::newRow("blanks") << "  shop.example  " << "https://shop.example";
    QTest::newRow("https inside the host") << "myhttpsshop.de" << "https://myhttpsshop.de";
}

void TestSetupPlentymarkets::addressRule()
{
    QFETCH(QString, typed);
    QFETCH(QString, address);
    QCOMPARE(SetupPlentymarkets::baseAddress(typed), address);
}

void TestSetupPlentymarkets::newInterfaceSignsInAndSaves()
{
    MessageRecorder recorder;
    LogCapture log;
    SetupPlentymarkets dialog(0, nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Schnittstelle zu plentymarkets"));
    QVERIFY(!ok(&dialog)->isEnabled());
    auto *signIn = requireChild<QPushButton>(&dialog, QStringLiteral("GetTokenButton"));
    QVERIFY(!signIn->isEnabled());
    QVERIFY(!tabs(&dialog)->isTabEnabled(1) && !tabs(&dialog)->isTabEnabled(2));
    QVERIFY(!combo(&dialog, "Mandant")->isEnabled());
    QCOMPARE(edit(&dialog, "AttrName")->text(), QStringLiteral("Merkmale:"));
    QCOMPARE(combo(&dialog, "StockField")->currentData().toInt(), -10);
    QCOMPARE(combo(&dialog, "StockField")->itemText(2), QStringLiteral("Artikel ohne Bestand beenden"));

    edit(&dialog, "DomainName")->setText(m_server->url(QStringLiteral("/")));
    edit(&dialog, "Username")->setText(QStringLiteral("u"));
    QVERIFY(!signIn->isEnabled());
    edit(&dialog, "Password")->setText(QStringLiteral("p"));
    QVERIFY(signIn->isEnabled());
    dialog.on_GetTokenButton_clicked();

    const QList<RecordedRequest> logins = m_server->requestsTo(QStringLiteral("/rest/login"));
    QCOMPARE(logins.size(), 1);
    QCOMPARE(logins.first().body, QByteArray(R"({"username": "u", "password": "p"})"));
    QCOMPARE(edit(&dialog, "DomainName")->text(), m_server->url(QString()));
    QCOMPARE(edit(&dialog, "Token")->text(), QStringLiteral("ACC-1"));
    const QDateTime expiry = QDateTime::fromString(edit(&dialog, "TokenExp")->text(), "yyyy-MM-dd HH:mm:ss");
    QVERIFY(qAbs(expiry.secsTo(QDateTime::currentDateTime().addDays(1))) < 60);
    QVERIFY(ok(&dialog)->isEnabled());
    for (const char *name : {"DomainName", "Username", "Password"})
        QVERIFY2(!edit(&dialog, name)->isEnabled(), name);
    QVERIFY(!signIn->isEnabled());
    // typing does not bring the sign-in back
    edit(&dialog, "Username")->setText(QStringLiteral("x"));
    QVERIFY(!signIn->isEnabled());
    edit(&dialog, "Username")->setText(QStringLiteral("u"));

    // the clients, with the new token
    const QList<RecordedRequest> stores = m_server->requestsTo(QStringLiteral("/rest/webstores"));
    QCOMPARE(stores.size(), 1);
    QCOMPARE(stores.first().header("Authorization"), QByteArray("Bearer ACC-1"));
    QCOMPARE(combo(&dialog, "Mandant")->count(), 2);
    QCOMPARE(combo(&dialog, "Mandant")->itemText(1), QStringLiteral("Zweitshop"));
    QVERIFY(combo(&dialog, "Mandant")->isEnabled());
    QVERIFY(tabs(&dialog)->isTabEnabled(1) && tabs(&dialog)->isTabEnabled(2));

    // the checks, in their order
    dialog.accept();
    combo(&dialog, "accountEbayBox")->setCurrentIndex(1);
    dialog.accept();
    QCOMPARE(recorder.messages,
             (QStringList{QStringLiteral("Du musst unter \"Zielkonten und Datenquellen\" mindestens ein Zielkonto festlegen"),
                          QStringLiteral("Bitte gebe Deiner Schnittstelle eine Bezeichnung")}));
    QCOMPARE(recorder.kinds, (QList<int>{0, 0}));
    QCOMPARE(db().selectCount(QStringLiteral("SELECT id FROM extapis")).value(), 0);

    edit(&dialog, "InterfaceName")->setText(QStringLiteral("Mein plenty"));
    combo(&dialog, "Mandant")->setCurrentIndex(1);
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const DbRows rows = db().select(QStringLiteral("SELECT * FROM extapis")).value();
    QCOMPARE(rows.size(), 1);
    const DbRow &row = rows.first();
    QCOMPARE(row.value("extapis_type").toString(), QStringLiteral("plentymarkets"));
    QCOMPARE(row.value("extapis_name").toString(), QStringLiteral("Mein plenty"));
    QCOMPARE(row.value("extapis_field1").toString(), m_server->url(QString()));
    QCOMPARE(row.value("extapis_field2").toString(), QString());
    // the shop worker reads login and tokens scrambled
    QVERIFY(!row.value("extapis_field3").toString().contains(QLatin1String("|||")));
    QCOMPARE(plain(row.value("extapis_field3")), QStringLiteral("u|||p"));
    QCOMPARE(plain(row.value("extapis_field4")), QStringLiteral("ACC-1"));
    QCOMPARE(plain(row.value("extapis_field5")), QStringLiteral("REF-1"));
    QCOMPARE(row.value("extapis_field6").toString(), edit(&dialog, "TokenExp")->text());
    QCOMPARE(row.value("extapis_field7").toString(), QStringLiteral("Merkmale:"));
    QCOMPARE(row.value("extapis_field8").toString(), QStringLiteral("-10"));
    QCOMPARE(row.value("extapis_field9").toString(), QStringLiteral("-10"));
    QCOMPARE(row.value("extapis_field10").toString(), QStringLiteral("-10"));
    QCOMPARE(row.value("extapis_field12").toString(), QStringLiteral("5678"));
    QCOMPARE(row.value("extapis_field15").toString(), QStringLiteral("0"));
    QCOMPARE(row.value("extapis_nostockaction").toInt(), -10);
    QCOMPARE(row.value("extapis_account_ebay").toInt(), m_account);
    QCOMPARE(row.value("extapis_lastrefresh").toString(), QString());
    QCOMPARE(row.value("extapis_active").toInt(), 1);
    QCOMPARE(row.value("extapis_uid").toString().size(), 32);
    QCOMPARE(log.count(QStringLiteral("ACC-1")) + log.count(QStringLiteral("REF-1")), 0);
}

void TestSetupPlentymarkets::httpAddressSignsInOverHttps()
{
    SetupPlentymarkets dialog(0, nullptr);
    QString typed = m_server->url(QString());
    typed.replace(QLatin1String("https://"), QLatin1String("http://"));
    edit(&dialog, "DomainName")->setText(typed);
    edit(&dialog, "Username")->setText(QStringLiteral("u"));
    edit(&dialog, "Password")->setText(QStringLiteral("p"));
    dialog.on_GetTokenButton_clicked();
    QCOMPARE(m_server->requestsTo(QStringLiteral("/rest/login")).size(), 1);
    QCOMPARE(edit(&dialog, "DomainName")->text(), m_server->url(QString()));
    QCOMPARE(edit(&dialog, "Token")->text(), QStringLiteral("ACC-1"));
}

void TestSetupPlentymarkets::failedSignIn_data()
{
    QTest::addColumn<StandInReply>("reply");
    QTest::addColumn<QString>("message");
    const QString unchecked = QStringLiteral("Prüfung war nicht erfolgreich, bitte Angaben überprüfen");
    StandInReply html = StandInReply::text("<html><body><h1>Anmeldung</h1></body></html>");
    html.headers = {{"Content-Type", "text/html"}};
    QTest::newRow("html page") << html << unchecked;
    QTest::newRow("no answer") << StandInReply::stalled()
                               << "Zeitüberschreitung: 127.0.0.1 hat nicht rechtzeitig geantwortet";
    QTest::newRow("error object") << StandInReply::json(R"({"error":"invalid_credentials"})", 401)
                                  << "127.0.0.1 lehnt die Zugangsdaten ab (HTTP-Status 401): invalid_credentials";
    QTest::newRow("null token") << StandInReply::json(R"({"accessToken":null})") << "Der Token wurde nicht zurückgegeben";
}

void TestSetupPlentymarkets::failedSignIn()
{
    QFETCH(StandInReply, reply);
    QFETCH(QString, message);
    ShopSetupDialog::setCheckTimeout(1);
    MessageRecorder recorder;
    SetupPlentymarkets dialog(storedRow(), nullptr);
    QVERIFY(ok(&dialog)->isEnabled());
    m_server->enqueue("POST", "/rest/login", reply);
    dialog.on_GetTokenButton_clicked();
    QCOMPARE(recorder.messages, QStringList{message});
    QCOMPARE(recorder.kinds, QList<int>{1});
    // a loaded token does not make up for the failed sign-in
    QVERIFY(!ok(&dialog)->isEnabled());
    QCOMPARE(edit(&dialog, "Token")->text(), QStringLiteral("TOK"));
    QVERIFY(edit(&dialog, "Username")->isEnabled());
    QVERIFY(requireChild<QPushButton>(&dialog, QStringLiteral("GetTokenButton"))->isEnabled());

    // the user can try again
    dialog.on_GetTokenButton_clicked();
    QCOMPARE(edit(&dialog, "Token")->text(), QStringLiteral("ACC-1"));
    QVERIFY(ok(&dialog)->isEnabled());
}

void TestSetupPlentymarkets::clientsAndSalesPrices()
{
    MessageRecorder recorder;
    m_server->on("GET", "/rest/items/sales_prices", StandInReply::json(R"({"entries":[{"id":7},{"id":9},{"id":11}]})"));
    m_server->enqueue("GET", "/rest/items/sales_prices/7/names", StandInReply::text(""));
    m_server->on("GET", "/rest/items/sales_prices/7/names",
                 StandInReply::json(R"([{"lang":"en","nameExternal":"Retail","salesPriceId":7},)"
                                    R"({"lang":"de","nameExternal":"Händlerpreis","salesPriceId":7},)"
                                    R"({"lang":"de","nameExternal":"zweiter","salesPriceId":7}])"));
    m_server->on("GET", "/rest/items/sales_prices/9/names",
                 StandInReply::json(R"([{"lang":"de","nameExternal":"Aktion","salesPriceId":9}])"));
    m_server->on("GET", "/rest/items/sales_prices/11/names",
                 StandInReply::json(R"([{"lang":"fr","nameExternal":"Promo","salesPriceId":11}])"));
    SetupPlentymarkets dialog(storedRow({{"extapis_field8", "7"}}), nullptr);

    // the stored client is current; the stored price waits as a placeholder
    QComboBox *clients = combo(&dialog, "Mandant");
    QCOMPARE(clients->count(), 2);
    QCOMPARE(clients->currentText(), QStringLiteral("Zweitshop"));
    QCOMPARE(clients->currentData().toInt(), 5678);
    QComboBox *prices = combo(&dialog, "PriceField");
    QCOMPARE(prices->count(), 2);
    QCOMPARE(prices->currentText(), QStringLiteral("Unbekanntes Feld"));
    QCOMPARE(prices->currentData().toInt(), 7);

    // the first showing fails on the names and is tried again on the next
    tabs(&dialog)->setCurrentIndex(1);
    QCOMPARE(recorder.messages, QStringList{QStringLiteral("Preistypen konnte nicht abgerufen werden, Token gültig?")});
    QCOMPARE(recorder.kinds, QList<int>{1});
    tabs(&dialog)->setCurrentIndex(0);
    tabs(&dialog)->setCurrentIndex(1);
    QCOMPARE(recorder.messages.size(), 1);
    QStringList texts;
    for (int i = 0; i < prices->count(); ++i)
        texts << prices->itemText(i) + QLatin1Char('=') + prices->itemData(i).toString();
    QCOMPARE(texts, (QStringList{"Standard Endkundenpreis=-10", "Händlerpreis=7", "Aktion=9"}));
    QCOMPARE(prices->currentText(), QStringLiteral("Händlerpreis"));
    const QList<RecordedRequest> calls = m_server->requestsTo(QStringLiteral("/rest/items/sales_prices"));
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls.last().header("Authorization"), QByteArray("Bearer TOK"));

    // listed once per dialog
    tabs(&dialog)->setCurrentIndex(0);
    tabs(&dialog)->setCurrentIndex(1);
    QCOMPARE(m_server->requestsTo(QStringLiteral("/rest/items/sales_prices")).size(), 2);

    // without a token neither list is read
    SetupPlentymarkets empty(0, nullptr);
    empty.on_tabWidget_currentChanged(1);
    empty.on_tabWidget_currentChanged(2);
    QCOMPARE(recorder.messages.mid(1),
             (QStringList{"Für die Optionsauswahl wird ein aktiver Account benötigt. Fordere zuerst einen Token an",
                          "Für die Kategorienauswahl wird ein aktiver Account benötigt. Fordere zuerst einen Token an"}));
}

void TestSetupPlentymarkets::clientListErrors_data()
{
    QTest::addColumn<StandInReply>("reply");
    QTest::addColumn<QString>("error");
    QTest::newRow("token expired") << StandInReply::json(R"({"error":"Unauthenticated."})", 401)
                                   << "Der hinterlegte Token ist nicht mehr gültig. Autorisiere das Konto neu";
    QTest::newRow("not json") << StandInReply::text("<b>Wartung</b>")
                              << "Die Antwort des Shops ist nicht lesbar (erhalten: \"<b>Wartung</b>\")";
    QTest::newRow("server error") << StandInReply::json(R"({"message":"Wartungsarbeiten"})", 503)
                                  << "127.0.0.1 antwortet mit HTTP-Status 503: Wartungsarbeiten";
}

void TestSetupPlentymarkets::clientListErrors()
{
    QFETCH(StandInReply, reply);
    QFETCH(QString, error);
    m_server->on("GET", "/rest/webstores", reply);
    SetupPlentymarkets dialog(storedRow(), nullptr);
    auto *label = requireChild<QLabel>(&dialog, QStringLiteral("ErrorLabel"));
    QVERIFY(!label->isHidden());
    QVERIFY2(label->text().startsWith(error), qPrintable(label->text()));
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QVERIFY(!tabs(&dialog)->isTabEnabled(1) && !tabs(&dialog)->isTabEnabled(2));
    // the stored client survives the failed listing
    QCOMPARE(combo(&dialog, "Mandant")->currentText(), QStringLiteral("Unbekannter Mandant"));
    QCOMPARE(combo(&dialog, "Mandant")->currentData().toInt(), 5678);
}

void TestSetupPlentymarkets::categoryPagesBuildTree()
{
    m_server->enqueue("GET", "/rest/categories",
                      categoryPage({category(1, QJsonValue::Null, "Werkzeug"), category(2, 0, "Garden", "en"),
                                    category(3, 1, "Bohrer")},
                                   false));
    m_server->enqueue("GET", "/rest/categories",
                      categoryPage({category(4, 3, "Akku"), category(5, 99, "Waise"), category(8, 1, "Ä's Sägen")},
                                   false));
    m_server->enqueue("GET", "/rest/categories", categoryPage({category(6, QJsonValue::Undefined, "Angebote")}, true));
    SetupPlentymarkets dialog(storedRow({{"extapis_field2", "3"}}), nullptr);
    tabs(&dialog)->setCurrentIndex(2);

    const QList<RecordedRequest> pages = m_server->requestsTo(QStringLiteral("/rest/categories"));
    QCOMPARE(pages.size(), 3);
    for (int n = 0; n < 3; ++n) {
        QCOMPARE(pages.at(n).query.queryItemValue("page"), QString::number(n + 1));
        QCOMPARE(pages.at(n).query.queryItemValue("plentyId"), QStringLiteral("5678"));
        QCOMPARE(pages.at(n).query.queryItemValue("itemsPerPage"), QStringLiteral("50"));
        QCOMPARE(pages.at(n).header("Authorization"), QByteArray("Bearer TOK"));
    }
    QCOMPARE(treeLines(tree(&dialog)), (QStringList{"Alle Kategorien synchronisieren", "Angebote", "Werkzeug",
                                                    "  Bohrer", "    Akku", "  Ä's Sägen"}));
    QCOMPARE(scratchRows(), 0);
    QVERIFY(requireChild<QWidget>(&dialog, QStringLiteral("progressBar"))->isHidden());
    // a category walk that ended well leaves no page dumps behind
    QVERIFY(!QFile::exists(db().getCurrentLogDir() + "plenty_categories_3.json"));

    // only highlighted: the stored category stays chosen until another item is made current
    QTreeWidgetItem *all = tree(&dialog)->topLevelItem(0);
    QVERIFY(all->isSelected());
    QCOMPARE(tree(&dialog)->selectedItems().size(), 1);
    QCOMPARE(dialog.chosenCategory(), QStringLiteral("3"));
    tree(&dialog)->setCurrentItem(tree(&dialog)->topLevelItem(2)->child(1));
    QCOMPARE(dialog.chosenCategory(), QStringLiteral("8"));
    tree(&dialog)->setCurrentItem(all);
    QCOMPARE(dialog.chosenCategory(), QString());

    // read once per dialog
    tabs(&dialog)->setCurrentIndex(0);
    tabs(&dialog)->setCurrentIndex(2);
    QCOMPARE(m_server->requestsTo(QStringLiteral("/rest/categories")).size(), 3);
}

// A client, a price or a category whose id can't be read is left out, never listed as 0 (for a
// category, the top of the tree); a name that can't be read names nothing; a page without its
// entries cuts the list.
void TestSetupPlentymarkets::unreadableFieldsAreLeftOut()
{
    MessageRecorder recorder;
    m_server->on("GET", "/rest/webstores",
                 StandInReply::json(json(QJsonArray{
                     QJsonObject{{"configuration", QJsonObject{{"name", "Ohne Nummer"}}}},
                     QJsonObject{{"storeIdentifier", "x1"}, {"configuration", QJsonObject{{"name", "Text"}}}},
                     QJsonObject{{"storeIdentifier", "4321"}, {"configuration", QJsonObject{{"name", QJsonArray{7}}}}},
                     QJsonObject{{"storeIdentifier", 5678}, {"configuration", QJsonObject{{"name", "Zweitshop"}}}}})));
    m_server->on("GET", "/rest/items/sales_prices",
                 StandInReply::json(R"({"entries":[{"id":"sieben"},{"name":"ohne"},{"id":"9"}]})"));
    m_server->on("GET", "/rest/items/sales_prices/9/names",
                 StandInReply::json(R"([{"lang":"de","nameExternal":"Kaputt","salesPriceId":"neun"},)"
                                    R"({"lang":"de","nameExternal":["A"],"salesPriceId":9},)"
                                    R"({"lang":"de","nameExternal":"Aktion","salesPriceId":"9"}])"));
    QJsonObject noId = category(1, 0, "Ohne Nummer");
    noId.remove("id");
    QJsonObject textId = category(1, 0, "Textnummer");
    textId.insert("id", "eins");
    QJsonObject badParent = category(7, 0, "Elternlos");
    badParent.insert("parentCategoryId", QJsonArray{1});
    QJsonObject badName = category(8, 0, "x");
    badName.insert("details", QJsonArray{QJsonObject{{"lang", "de"}, {"name", QJsonObject{{"de", "x"}}}}});
    m_server->enqueue("GET", "/rest/categories",
                      categoryPage({noId, textId, badParent, badName, category(2, QJsonValue::Null, "Werkzeug"),
                                    category(3, "2", "Bohrer")},
                                   false));
    m_server->enqueue("GET", "/rest/categories", StandInReply::json(R"({"isLastPage":true,"lastPageNumber":2})"));
    SetupPlentymarkets dialog(storedRow(), nullptr);

    QComboBox *clients = combo(&dialog, "Mandant");
    QStringList listed;
    for (int i = 0; i < clients->count(); ++i)
        listed << clients->itemText(i) + QLatin1Char('=') + clients->itemData(i).toString();
    QCOMPARE(listed, (QStringList{"4321=4321", "Zweitshop=5678"}));

    tabs(&dialog)->setCurrentIndex(1);
    QCOMPARE(m_server->requestsTo(QStringLiteral("/rest/items/sales_prices/0/names")).size(), 0);
    QComboBox *prices = combo(&dialog, "PriceField");
    QStringList names;
    for (int i = 0; i < prices->count(); ++i)
        names << prices->itemText(i) + QLatin1Char('=') + prices->itemData(i).toString();
    QCOMPARE(names, (QStringList{"Standard Endkundenpreis=-10", "Aktion=9"}));
    QCOMPARE(recorder.messages, QStringList());

    // the page without entries is no empty last page: the list is cut after the first
    tabs(&dialog)->setCurrentIndex(2);
    QCOMPARE(treeLines(tree(&dialog)),
             (QStringList{"Alle Kategorien synchronisieren", "Werkzeug", "  Bohrer"}));
    QCOMPARE(recorder.messages.size(), 1);
    QVERIFY2(recorder.messages.first().startsWith(
                 QStringLiteral("Die Liste von plentymarkets-Kategorien wurde nach 2 Seiten abgebrochen: Seite 2 konnte nicht gelesen werden")),
             qPrintable(recorder.messages.first()));
    QCOMPARE(scratchRows(), 0);
}

void TestSetupPlentymarkets::callLimits_data()
{
    QTest::addColumn<QList<StandInReply>>("replies");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QList<int>>("waits");
    QTest::addColumn<bool>("limitMessage");

    const StandInReply first = categoryPage({category(1, 0, "Werkzeug")}, false, 2);
    const StandInReply last = categoryPage({category(2, 0, "Zubehör")}, true, 2);
    auto with = [](StandInReply reply, const QList<QPair<QByteArray, QByteArray>> &headers) {
        for (const auto &header : headers)
            reply.withHeader(header.first, header.second);
        return reply;
    };
    QTest::newRow("no long-period calls left")
        << QList<StandInReply>{with(first, {{"X-Plenty-Global-Short-Period-Calls-Left", "0"},
                                            {"X-Plenty-Global-Short-Period-Decay", "5"},
                                            {"X-Plenty-Global-Long-Period-Calls-Left", "0"}})}
        << 1 << QList<int>{} << true;
    QTest::newRow("long-period calls unknown")
        << QList<StandInReply>{with(first, {{"X-Plenty-Global-Short-Period-Calls-Left", "40"}})} << 1 << QList<int>{}
        << true;
    QTest::newRow("few short-period calls restart the load")
        << QList<StandInReply>{with(first, {{"X-Plenty-Global-Short-Period-Calls-Left", "8"},
                                            {"X-Plenty-Global-Long-Period-Calls-Left", "500"}}),
                               first, last}
        << 3 << QList<int>{62} << false;
    QTest::newRow("short period used up waits its decay first")
        << QList<StandInReply>{with(first, {{"X-Plenty-Global-Short-Period-Calls-Left", "0"},
                                            {"X-Plenty-Global-Short-Period-Decay", "7"},
                                            {"X-Plenty-Global-Long-Period-Calls-Left", "500"}}),
                               first, last}
        << 3 << QList<int>{7, 62} << false;
    const StandInReply slow = with(last, {{"X-Plenty-Global-Short-Period-Calls-Left", "3"},
                                          {"X-Plenty-Global-Long-Period-Calls-Left", "500"}});
    QTest::newRow("restarts are bounded") << QList<StandInReply>{first, slow, first, slow, first, slow, first, slow,
                                                                 first, slow}
                                          << 8 << QList<int>{62, 62, 62, 62} << false;
}

void TestSetupPlentymarkets::callLimits()
{
    QFETCH(QList<StandInReply>, replies);
    QFETCH(int, requests);
    QFETCH(QList<int>, waits);
    QFETCH(bool, limitMessage);
    MessageRecorder recorder;
    for (const StandInReply &reply : replies)
        m_server->enqueue("GET", "/rest/categories", reply);
    SetupPlentymarkets dialog(storedRow(), nullptr);
    tabs(&dialog)->setCurrentIndex(2);
    QCOMPARE(m_server->requestsTo(QStringLiteral("/rest/categories")).size(), requests);
    QCOMPARE(m_waits, waits);
    if (limitMessage) {
        QCOMPARE(recorder.messages,
                 QStringList{"Du hast die max. Anzahl an plentymarkets-API-Aufrufen für heute überschritten"});
        QCOMPARE(recorder.kinds, QList<int>{0});
        // the pages read so far still make the tree
        QCOMPARE(treeLines(tree(&dialog)), (QStringList{"Alle Kategorien synchronisieren", "Werkzeug"}));
    } else {
        QCOMPARE(recorder.messages, QStringList());
        QCOMPARE(treeLines(tree(&dialog)), (QStringList{"Alle Kategorien synchronisieren", "Werkzeug", "Zubehör"}));
    }
    QCOMPARE(scratchRows(), 0);
    QVERIFY(ok(&dialog)->isEnabled());
}

void TestSetupPlentymarkets::unendingCategoryListingEnds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("message"); // what the user is told, empty for nothing
    // Cut short: the tree may lack categories, and the user is told how far the list came.
    const QString cut = QStringLiteral("Die Liste von plentymarkets-Kategorien wurde nach 2 Seiten abgebrochen: ");
    QTest::newRow("same page again") << "repeat" << 2 << QStringList{"Alle Kategorien synchronisieren", "Werkzeug"}
                                     << cut + "die Antwort wiederholt sich oder endet nicht.";
    QTest::newRow("same category, each time with another name")
        << "renamed" << 2 << QStringList{"Alle Kategorien synchronisieren", "Werkzeug 1"}
        << cut + "die Antwort wiederholt sich oder endet nicht.";
    QTest::newRow("error object after a page")
        << "error" << 2 << QStringList{"Alle Kategorien synchronisieren", "Werkzeug"}
        << cut + "Seite 2 konnte nicht gelesen werden. Grund: Too many requests";
    QTest::newRow("empty page while the list is not at its last")
        << "empty" << 2 << QStringList{"Alle Kategorien synchronisieren", "Werkzeug"}
        << cut + "Seite 2 war leer, obwohl die Liste weitere Einträge nennt.";
    QTest::newRow("page count reached") << "count" << 3 << QStringList{"Alle Kategorien synchronisieren", "Kat 1",
                                                                         "Kat 2", "Kat 3"}
                                        << QString();
    QTest::newRow("no answer") << "stalled" << 1 << QStringList{"Alle Kategorien synchronisieren"}
                               << "Zeitüberschreitung: 127.0.0.1 hat nicht rechtzeitig geantwortet";
}

void TestSetupPlentymarkets::unendingCategoryListingEnds()
{
    QFETCH(QString, kind);
    QFETCH(int, requests);
    QFETCH(QStringList, lines);
    QFETCH(QString, message);
    ShopSetupDialog::setCheckTimeout(1);
    MessageRecorder recorder;
    // none of these pages says it is the last one
    m_server->setFallback([kind](const RecordedRequest &request) {
        const int page = request.query.queryItemValue("page").toInt();
        if (kind == QLatin1String("stalled"))
            return StandInReply::stalled();
        if (kind == QLatin1String("count"))
            return categoryPage({category(page, 0, QStringLiteral("Kat %1").arg(page))}, QJsonValue::Undefined, 3);
        if (kind == QLatin1String("error") && page > 1)
            return StandInReply::json(R"({"error":"Too many requests"})", 200);
        if (kind == QLatin1String("empty") && page > 1)
            return categoryPage({}, false, 0);
        // a walk that does not end on its own ends here, far beyond what the test allows
        if (kind == QLatin1String("renamed"))
            return page > 40 ? StandInReply::json(R"({"error":"Too many requests"})", 200)
                             : categoryPage({category(1, 0, QStringLiteral("Werkzeug %1").arg(page))},
                                            QJsonValue::Undefined, 0);
        return categoryPage({category(1, 0, "Werkzeug")}, QJsonValue::Undefined, 0);
    });
    SetupPlentymarkets dialog(storedRow(), nullptr);
    tabs(&dialog)->setCurrentIndex(2);
    QCOMPARE(m_server->requestsTo(QStringLiteral("/rest/categories")).size(), requests);
    QCOMPARE(treeLines(tree(&dialog)), lines);
    QCOMPARE(scratchRows(), 0);
    QCOMPARE(recorder.messages, message.isEmpty() ? QStringList() : QStringList{message});
}

void TestSetupPlentymarkets::closingDuringWaitEndsLoad()
{
    MessageRecorder recorder;
    m_server->on("GET", "/rest/categories",
                 categoryPage({category(1, 0, "Werkzeug")}, false, 5)
                     .withHeader("X-Plenty-Global-Short-Period-Calls-Left", "2")
                     .withHeader("X-Plenty-Global-Long-Period-Calls-Left", "100"));
    SetupPlentymarkets dialog(storedRow(), nullptr);
    dialog.show();
    bool eventsRan = false;
    // the dialog stays alive while it waits: its events run, Cancel ends the load
    SetupPlentymarkets::setWaitFunction([&](int) {
        QTimer::singleShot(0, &dialog, [&] {
            eventsRan = true;
            dialog.reject();
        });
        return 60000;
    });
    QElapsedTimer clock;
    clock.start();
    tabs(&dialog)->setCurrentIndex(2);
    QVERIFY(eventsRan);
    QVERIFY(clock.elapsed() < 30000);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(m_server->requestsTo(QStringLiteral("/rest/categories")).size(), 1);
    QCOMPARE(scratchRows(), 0);
    QCOMPARE(recorder.messages, QStringList());
}

void TestSetupPlentymarkets::editRoundTripAndReread()
{
    MessageRecorder recorder;
    m_server->on("GET", "/rest/webstores", StandInReply::json("[]"));
    const int id = storedRow({{"extapis_field2", "17"},
                              {"extapis_field3", scramble("anna|||geheim|||rest")},
                              {"extapis_field4", "plain-token"},
                              {"extapis_field5", scramble("REF")},
                              {"extapis_field6", "2030-01-01 00:00:00"},
                              {"extapis_field7", "Eigenschaften"},
                              {"extapis_field8", "0"},
                              {"extapis_field9", "-9"},
                              {"extapis_field10", "12"},
                              {"extapis_field11", "1,2"},
                              {"extapis_field12", "42"},
                              {"extapis_field13", "3"},
                              {"extapis_field15", "1"},
                              {"extapis_nostockaction", -8},
                              {"extapis_overwrite_all", 1},
                              {"extapis_do_vb", 1},
                              {"extapis_fixtext", "alt"},
                              {"extapis_lastrefresh", "2024-01-01"}});
    const int item = db().insertSqlClean({{"title", "Bohrer"},
                                          {"externalid", "uid-p_1"},
                                          {"external_change", "2024-05-05 10:00:00"}},
                                         QStringLiteral("items"));
    QVERIFY(item > 0);

    {
        SetupPlentymarkets dialog(id, nullptr);
        QVERIFY(ok(&dialog)->isEnabled());
        QCOMPARE(edit(&dialog, "Username")->text(), QStringLiteral("anna"));
        QCOMPARE(edit(&dialog, "Password")->text(), QStringLiteral("geheim"));
        QCOMPARE(edit(&dialog, "Token")->text(), QStringLiteral("plain-token"));
        QCOMPARE(edit(&dialog, "TokenExp")->text(), QStringLiteral("2030-01-01 00:00:00"));
        QCOMPARE(edit(&dialog, "MarkerList")->text(), QStringLiteral("1,2"));
        QCOMPARE(combo(&dialog, "PriceField")->currentData().toInt(), -10);
        QCOMPARE(combo(&dialog, "DescField")->currentData().toInt(), -9);
        QCOMPARE(combo(&dialog, "NameField")->currentText(), QStringLiteral("Unbekanntes Feld"));
        QCOMPARE(combo(&dialog, "StockField")->currentData().toInt(), -8);
        QCOMPARE(combo(&dialog, "Mandant")->currentText(), QStringLiteral("Unbekannter Mandant"));
        QVERIFY(requireChild<QCheckBox>(&dialog, QStringLiteral("extapis_overwrite_all"))->isChecked());
        QVERIFY(requireChild<QCheckBox>(&dialog, QStringLiteral("DoVB"))->isChecked());
        QVERIFY(requireChild<QCheckBox>(&dialog, QStringLiteral("ReadHaupt"))->isChecked());
        QCOMPARE(combo(&dialog, "accountEbayBox")->currentData().toInt(), m_account);

        combo(&dialog, "DescField")->setCurrentIndex(3);
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    QCOMPARE(recorder.messages, QStringList{"Ich setze das Änderungsdatum der Anzeigen zurück damit deren Inhalte neu "
                                            "eingelesen werden. Die Änderungen sind nach der nächsten Synchronisierung "
                                            "sichtbar"});
    DbRow row = db().select(QStringLiteral("SELECT * FROM extapis")).value().first();
    QCOMPARE(row.value("extapis_uid").toString(), QStringLiteral("uid-p"));
    QCOMPARE(plain(row.value("extapis_field3")), QStringLiteral("anna|||geheim"));
    // a token stored in the clear by an older version is scrambled now
    QCOMPARE(plain(row.value("extapis_field4")), QStringLiteral("plain-token"));
    QCOMPARE(plain(row.value("extapis_field5")), QStringLiteral("REF"));
    QCOMPARE(row.value("extapis_field2").toString(), QStringLiteral("17"));
    QCOMPARE(row.value("extapis_field7").toString(), QStringLiteral("Eigenschaften"));
    QCOMPARE(row.value("extapis_field8").toString(), QStringLiteral("-10"));
    QCOMPARE(row.value("extapis_field9").toString(), QStringLiteral("-7"));
    QCOMPARE(row.value("extapis_field10").toString(), QStringLiteral("12"));
    QCOMPARE(row.value("extapis_field12").toString(), QStringLiteral("42"));
    QCOMPARE(row.value("extapis_field13").toString(), QStringLiteral("3"));
    QCOMPARE(row.value("extapis_field15").toString(), QStringLiteral("1"));
    QCOMPARE(row.value("extapis_nostockaction").toInt(), -8);
    QCOMPARE(row.value("extapis_do_vb").toInt(), 1);
    QCOMPARE(row.value("extapis_lastrefresh").toString(), QStringLiteral("1981-01-01"));
    QCOMPARE(db().selectOne(QStringLiteral("SELECT external_change FROM items WHERE id=?"), {item}).value(),
             QStringLiteral("2001-01-01 14:00:00"));

    // without overwriting and with the correction text untouched nothing is set back
    QVERIFY(db().executeSQL(QStringLiteral("UPDATE items SET external_change='2024-05-05 10:00:00'")));
    {
        SetupPlentymarkets dialog(id, nullptr);
        requireChild<QCheckBox>(&dialog, QStringLiteral("extapis_overwrite_all"))->setChecked(false);
        combo(&dialog, "DescField")->setCurrentIndex(0);
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    QCOMPARE(recorder.messages.size(), 1);
    row = db().select(QStringLiteral("SELECT * FROM extapis")).value().first();
    QCOMPARE(row.value("extapis_lastrefresh").toString(), QString());
    QCOMPARE(row.value("extapis_field9").toString(), QStringLiteral("-10"));
    QCOMPARE(db().selectOne(QStringLiteral("SELECT external_change FROM items WHERE id=?"), {item}).value(),
             QStringLiteral("2024-05-05 10:00:00"));

    // an edited correction text alone sets the ads back
    {
        SetupPlentymarkets dialog(id, nullptr);
        requireChild<QPlainTextEdit>(&dialog, QStringLiteral("FixText"))->insertPlainText(QStringLiteral("neu "));
        dialog.accept();
    }
    QCOMPARE(recorder.messages.size(), 2);
    QCOMPARE(db().selectOne(QStringLiteral("SELECT extapis_lastrefresh FROM extapis")).value(), QStringLiteral("1981-01-01"));

    // a failed save keeps the dialog open
    QVERIFY(db().executeSQL(QStringLiteral("CREATE TRIGGER refuseinterface BEFORE UPDATE ON extapis "
                                           "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    SetupPlentymarkets failing(id, nullptr);
    edit(&failing, "InterfaceName")->setText(QStringLiteral("x"));
    edit(&failing, "Token")->setText(QStringLiteral("t"));
    combo(&failing, "accountEbayBox")->setCurrentIndex(1);
    failing.accept();
    QVERIFY(failing.result() != QDialog::Accepted);
    QVERIFY(recorder.messages.last().startsWith(QLatin1String("Schnittstelle konnte nicht aktualisiert werden: ")));
}

void TestSetupPlentymarkets::onTheServer()
{
    const MySqlTestEnv env = MySqlTestEnv::fromEnvironment();
    MYSQL_REQUIRE_OR_SKIP(env);
    m_main.reset();
    resetStorageState();
    const QString database = env.createScratchDatabase(QStringLiteral("adv_plentysetup"));
    QVERIFY(!database.isEmpty());
    writeMysqlSetup(m_dir->dataPath(), env.host, env.port, env.user, env.password, database, true);
    m_main.reset(new Dbfunc(m_dir->dataPath()));
    QVERIFY(m_main->isMysql);
    m_account = m_main->insertSql(QStringLiteral("INSERT INTO accounts (accountname, platform, active) VALUES (?, ?, 1)"),
                                  {QStringLiteral("Laden"), QStringLiteral("eBay Kleinanzeigen")});
    MessageRecorder recorder;
    // a name longer than the scratch column and one with quotes reach the tree as sent
    const QString longName = QString(300, QLatin1Char('x'));
    m_server->enqueue("GET", "/rest/categories",
                      categoryPage({category(1, 0, "Werkzeug"), category(2, 1, "O'Neill \"Pro\""),
                                    category(3, 1, longName)},
                                   true));
    SetupPlentymarkets dialog(storedRow(), nullptr);
    tabs(&dialog)->setCurrentIndex(2);
    QCOMPARE(recorder.messages, QStringList());
    QCOMPARE(treeLines(tree(&dialog)), (QStringList{"Alle Kategorien synchronisieren", "Werkzeug",
                                                    "  O'Neill \"Pro\"", "  " + longName.left(255)}));
    QCOMPARE(scratchRows(), 0);
    tree(&dialog)->setCurrentItem(tree(&dialog)->topLevelItem(1)->child(0));
    edit(&dialog, "InterfaceName")->setText(QStringLiteral("O'Neill"));
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(db().selectOne(QStringLiteral("SELECT extapis_field2 FROM extapis WHERE extapis_name=?"), {"O'Neill"}).value(),
             QStringLiteral("2"));
}

QTEST_MAIN(TestSetupPlentymarkets)
#include "testsetupplentymarkets.moc"
