// The account dialog: the form per platform, record and form, the credential
// check, the data completion, the location look-up and OK.
#include "unreadabletable.h"
#include "support/widgetlookup.h"
#include "settings/setupaccount.h"

#include "common/dialogrunner.h"
#include "common/persistentcookiejar.h"
#include "common/statics.h"
#include "marketplaces/api_willhaben.h"
#include "marketplaces/locationlookup.h"
#include "settings/setup.h"
#include "standinserver.h"
#include "storagetesthelpers.h"
#include "storage/accountdatabase.h"
#include "storage/accountitem.h"
#include "storage/cryptkeys.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"
#include "storage/simplecrypt.h"
#include "testdatadir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

#include <unistd.h>

namespace {
// Answers the browser login and records the pages it would open.
class TestAccountDialog : public SetupAccount
{
public:
    using SetupAccount::SetupAccount;
    int loginResult = 1;
    QStringList logins;
    QStringList opened;
    QList<QNetworkCookie> sessionCookies; // what the page leaves in the jar

protected:
    int runBrowserLogin(bool shpock, QNetworkCookieJar *jar, const QString &user, const QString &) override
    {
        logins << (shpock ? QStringLiteral("shpock:") : QStringLiteral("willhaben:")) + user;
        for (const QNetworkCookie &cookie : sessionCookies)
            jar->insertCookie(cookie);
        return loginResult;
    }
    void openInBrowser(const QString &url) override { opened << url; }
};

// Switches the built-in browser's sandbox off (so it runs even as root) or leaves it on, for
// one test; the environment is as before afterwards.
class BrowserSandbox
{
public:
    explicit BrowserSandbox(bool off)
    {
        for (const char *name : {"QTWEBENGINE_DISABLE_SANDBOX", "QTWEBENGINE_CHROMIUM_FLAGS"}) {
            if (qEnvironmentVariableIsSet(name))
                m_before.insert(name, qgetenv(name));
            qunsetenv(name);
        }
        if (off)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    ~BrowserSandbox()
    {
        for (const char *name : {"QTWEBENGINE_DISABLE_SANDBOX", "QTWEBENGINE_CHROMIUM_FLAGS"}) {
            if (m_before.contains(name))
                qputenv(name, m_before.value(name));
            else
                qunsetenv(name);
        }
    }
    BrowserSandbox(const BrowserSandbox &) = delete;
    BrowserSandbox &operator=(const BrowserSandbox &) = delete;

private:
    QMap<QByteArray, QByteArray> m_before;
};

QString scrambled(const QString &plain)
{
    SimpleCrypt crypt(CryptKeys::accountKey());
    return crypt.encryptToString(plain);
}

QString unscrambled(const QString &stored)
{
    SimpleCrypt crypt(CryptKeys::accountKey());
    return crypt.decryptToString(stored);
}

const QStringList kRowWidgets{QStringLiteral("PartnerId"),    QStringLiteral("CurrencyBox"),
                              QStringLiteral("WohnsitzBox"),  QStringLiteral("CompanyAccount"),
                              QStringLiteral("_myname"),      QStringLiteral("_street"),
                              QStringLiteral("_myphone"),     QStringLiteral("_country"),
                              QStringLiteral("_postalcode"),  QStringLiteral("StreetAddInfo"),
                              QStringLiteral("TokenButton")};
} // namespace

class TestSetupAccount : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void formPerPlatform_data();
    void formPerPlatform();
    void labelsFollowTheFields();
    void ebayUserIdBehindHeading();

    void roundTrip_data();
    void roundTrip();
    void newAccountDefaults();

    void validation_data();
    void validation();
    void fourthUnchangedAttemptStaysLocal();

    void ebayCompletion();
    void willhabenBusinessCompletion();
    void willhabenPrivateCompletion();

    void postalCodeLookUp();
    void willhabenLookUp();
    void shpockStreetSearch();

    void acceptChecks_data();
    void acceptChecks();
    void duplicateComparesExactly();
    void browserLogins();
    void asRootNoBrowserPromise();
    void footerChangeLeavesBoundStatements();

    void accountsPageOpensDialog();

private:
    int storeAccount(AccountItem item);
    std::unique_ptr<TestAccountDialog> open(const QString &platform, int id = 0);
    template<typename T>
    T *child(QObject *dialog, const QString &name)
    {
        return requireChild<T>(dialog, name);
    }
    void answerMessages(bool questionAnswer = true);

    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_main;
    std::unique_ptr<StandInServer> m_server;
    QStringList m_messages;
    QList<int> m_kinds;
    QStringList m_questions;
};

void TestSetupAccount::init()
{
    m_dir.reset(new TestDataDir);
    QDir().mkpath(m_dir->dataPath());
    m_server.reset(new StandInServer);
    qApp->setProperty("mysqlhostname", QVariant());
    qApp->setProperty("helpurl", QStringLiteral("https://help.example"));
    qApp->setProperty("avapiurl", m_server->url(QStringLiteral("/relay")));
    qApp->setProperty("zipserviceurl", m_server->url(QStringLiteral("/maker")));
    qApp->setProperty("shpockapiurl", m_server->url(QStringLiteral("/shpock")));
    qApp->setProperty("willhabenurl", m_server->url(QStringLiteral("/wh")));
    qApp->setProperty("marktdeapiurl", m_server->url(QStringLiteral("/marktde")));
    qApp->setProperty("timeserviceurl", m_server->url(QStringLiteral("/maker")));
    m_server->on("GET", "/maker/adverdo_v2/v2_gettime.php", StandInReply::text("1700000000"));
    QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"))
        .setValue(QStringLiteral("marktde/partnerSecret"), QStringLiteral("partner-secret"));
    QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"))
        .setValue(QStringLiteral("quoka/apiUserId"), QStringLiteral("adv7q2k9m4x"));
    qApp->setProperty("quokaapiurl", m_server->url(QStringLiteral("/quoka")));
    qApp->setProperty("currentDataPath", m_dir->dataPath());
    for (const char *name : {"doupdateebay", "doupdateebayvalues", "doupdateebayselect", "doupdateebayselectvalues"})
        qApp->setProperty(name, QVariant());
    m_main.reset(new Dbfunc(m_dir->dataPath()));
    m_messages.clear();
    m_kinds.clear();
    m_questions.clear();
    answerMessages();
}

void TestSetupAccount::cleanup()
{
    DialogRunner::clear();
    m_server.reset();
    m_main.reset();
    Dbfunc::Close();
    m_dir.reset();
}

void TestSetupAccount::answerMessages(bool questionAnswer)
{
    DialogRunner::clear();
    DialogRunner::setHandler([this, questionAnswer](QDialog *dialog) {
        const QLabel *content = dialog->findChild<QLabel *>(QStringLiteral("ContentLabel"));
        const QLabel *header = dialog->findChild<QLabel *>(QStringLiteral("HeaderLabel"));
        const QString text = content ? content->text() : QString();
        if (!dialog->windowTitle().isEmpty()) {
            m_questions << dialog->windowTitle() + QLatin1Char('|') + text;
            return int(questionAnswer ? QDialog::Accepted : QDialog::Rejected);
        }
        const QString head = header ? header->text() : QString();
        m_messages << text;
        m_kinds << (head.contains(QLatin1String("Fehlerhinweis")) ? 2 : head.contains(QLatin1String("Warnung")) ? 1 : 0);
        return int(QDialog::Accepted);
    });
}

int TestSetupAccount::storeAccount(AccountItem item)
{
    AccountDatabase accounts(QStringLiteral("test"));
    if (!accounts.SaveOrUpdateAccount(&item))
        qFatal("account not stored");
    return item.id;
}

std::unique_ptr<TestAccountDialog> TestSetupAccount::open(const QString &platform, int id)
{
    return std::unique_ptr<TestAccountDialog>(
        new TestAccountDialog(platform, id ? QString::number(id) : QString(), nullptr));
}

// ---- form ----

void TestSetupAccount::formPerPlatform_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("maxOption");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("tabs");
    QTest::addColumn<QString>("userLabel");
    QTest::addColumn<QString>("cityLabel");
    QTest::addColumn<int>("nameLimit");
    QTest::addColumn<QString>("firstCountry");
    QTest::addColumn<bool>("help");

    const QStringList common{QStringLiteral("_myname"), QStringLiteral("_street"), QStringLiteral("_myphone"),
                             QStringLiteral("_postalcode")};
    QTest::newRow("eBay Kleinanzeigen") << PlatformId::ebayKleinanzeigen() << "65" << common << 4 << "E-Mail *"
                                        << "Ort" << 30 << "Deutschland" << false;
    QTest::newRow("eBay Kleinanzeigen premium")
        << PlatformId::ebayKleinanzeigen() << "200" << common << 4 << "E-Mail *" << "Ort" << 100 << "Deutschland"
        << false;
    QTest::newRow("eBay Kleinanzeigen premium 255")
        << PlatformId::ebayKleinanzeigen() << "255" << common << 4 << "E-Mail *" << "Ort" << 100 << "Deutschland"
        << false;
    QTest::newRow("Quoka") << PlatformId::quoka() << "200"
                           << QStringList{"CurrencyBox", "CompanyAccount", "_myname", "_myphone", "_postalcode"} << 4
                           << "E-Mail *" << "Ort" << 30 << "Deutschland" << false;
    QTest::newRow("shpock") << PlatformId::shpock() << "65"
                            << QStringList{"CurrencyBox", "WohnsitzBox", "CompanyAccount", "_street", "StreetAddInfo"}
                            << 3 << "E-Mail *" << "Standort *" << 30 << "Deutschland" << true;
    QTest::newRow("willhaben") << PlatformId::willhaben() << "65"
                               << QStringList{"PartnerId", "_myname", "_street", "_myphone", "_country",
                                              "_postalcode"}
                               << 3 << "Benutzername *" << "Ort" << 35 << "Österreich" << false;
    QTest::newRow("locanto") << PlatformId::locanto() << "65"
                             << QStringList{"_street", "_myphone", "_postalcode"} << 3 << "E-Mail *" << "Ort" << 30
                             << "Deutschland" << false;
    for (const QString &platform : {PlatformId::marktDe(), PlatformId::gebraucht(), PlatformId::kijiji(),
                                    PlatformId::kalaydo()})
        QTest::newRow(qPrintable(platform)) << platform << "200" << common << 3 << "E-Mail *" << "Ort" << 30
                                            << "Deutschland" << false;
}

void TestSetupAccount::formPerPlatform()
{
    QFETCH(QString, platform);
    QFETCH(QString, maxOption);
    QFETCH(QStringList, shown);
    QFETCH(int, tabs);
    QFETCH(QString, userLabel);
    QFETCH(QString, cityLabel);
    QFETCH(int, nameLimit);
    QFETCH(QString, firstCountry);
    QFETCH(bool, help);

    QVERIFY(m_main->setOption(QStringLiteral("ebaymaxlegth"), maxOption));
    auto dialog = open(platform);
    QStringList visible;
    for (const QString &name : kRowWidgets)
        if (!child<QWidget>(dialog.get(), name)->isHidden())
            visible << name;
    QCOMPARE(visible, shown);
    auto *tabWidget = child<QTabWidget>(dialog.get(), "tabWidget");
    QCOMPARE(tabWidget->count(), tabs);
    QCOMPARE(tabWidget->indexOf(child<QWidget>(dialog.get(), "ImpressTab")) == 1, tabs == 4);
    QCOMPARE(child<QLabel>(dialog.get(), "UsernameLabel")->text(), userLabel);
    QCOMPARE(child<QLabel>(dialog.get(), "CityLabel")->text(), cityLabel);
    QCOMPARE(child<QLineEdit>(dialog.get(), "_myname")->maxLength(), nameLimit);
    QCOMPARE(child<QComboBox>(dialog.get(), "_country")->itemText(0), firstCountry);
    QCOMPARE(!child<QDialogButtonBox>(dialog.get(), "buttonBox")->button(QDialogButtonBox::Help)->isHidden(), help);

    auto *currency = child<QComboBox>(dialog.get(), "CurrencyBox");
    auto *company = child<QCheckBox>(dialog.get(), "CompanyAccount");
    if (platform == PlatformId::quoka()) {
        QCOMPARE(child<QLabel>(dialog.get(), "CurrencyLabel")->text(), QString("Versandvorauswahl"));
        QCOMPARE(currency->count(), 4);
        QCOMPARE(currency->itemData(3).toString(), QString("ps"));
        QVERIFY(company->isChecked()); // a new Quoka account starts commercial
    }
    if (platform == PlatformId::shpock()) {
        QCOMPARE(company->text(), QString("Ich habe ein gewerbliches shpock+ Konto"));
        QCOMPARE(child<QLabel>(dialog.get(), "StreetLabel")->text(), QString("Suchbegriff"));
        QCOMPARE(child<QLineEdit>(dialog.get(), "_street")->placeholderText(),
                 QString("Bitte gib Deine Adresse oder Straße  an"));
        QCOMPARE(currency->itemData(1).toString(), QString("eur"));
        dialog->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Help)->click();
        QCOMPARE(dialog->opened, QStringList{"https://help.example/help-shpock"});
    }
    if (platform == PlatformId::willhaben()) {
        QCOMPARE(child<QComboBox>(dialog.get(), "_country")->count(), 16);
        QCOMPARE(child<QLabel>(dialog.get(), "PhoneLabel")->text(), QString("Telefon *"));
    }
    QCOMPARE(child<QComboBox>(dialog.get(), "WohnsitzBox")->count(),
             child<QComboBox>(dialog.get(), "_country")->count());
}

void TestSetupAccount::labelsFollowTheFields()
{
    auto dialog = open(PlatformId::ebayKleinanzeigen());
    auto *name = child<QLineEdit>(dialog.get(), "_myname");
    name->setText(QStringLiteral("Erika Mustermann"));
    QCOMPARE(child<QLabel>(dialog.get(), "NameLabel")->text(), QString("Name (16/30) *"));
    name->clear();
    QCOMPARE(child<QLabel>(dialog.get(), "NameLabel")->text(), QString("Name (0/30) *"));
    child<QPlainTextEdit>(dialog.get(), "_impress")->setPlainText(QStringLiteral("x"));
    child<QPlainTextEdit>(dialog.get(), "_impress")->clear();
    QCOMPARE(child<QLabel>(dialog.get(), "ImpressLabel")->text(), QString("Impressum (Wenn Gewerblich) - (0/65500 Zeichen)"));

    // willhaben: a partner id needs no password and turns the user name into an e-mail address
    auto willhaben = open(PlatformId::willhaben());
    child<QLineEdit>(willhaben.get(), "_password")->setText(QStringLiteral("secret"));
    child<QLineEdit>(willhaben.get(), "PartnerId")->setText(QStringLiteral("P-77"));
    QVERIFY(!child<QLineEdit>(willhaben.get(), "_password")->isEnabled());
    QVERIFY(child<QLineEdit>(willhaben.get(), "_password")->text().isEmpty());
    QCOMPARE(child<QLineEdit>(willhaben.get(), "_accountname")->text(), QString("P-77"));
    QCOMPARE(child<QLabel>(willhaben.get(), "UsernameLabel")->text(), QString("E-Mail *"));
    child<QLineEdit>(willhaben.get(), "PartnerId")->clear();
    QVERIFY(child<QLineEdit>(willhaben.get(), "_password")->isEnabled());
    QCOMPARE(child<QLabel>(willhaben.get(), "UsernameLabel")->text(), QString("Benutzername *"));
}

void TestSetupAccount::ebayUserIdBehindHeading()
{
    AccountItem item;
    item.platform = PlatformId::ebayKleinanzeigen();
    item.username = QStringLiteral("a@b.de");
    item.token = QStringLiteral("{\"id\": \"123456\", \"x\":1}");
    const int withComma = storeAccount(item);
    item.token = QStringLiteral("{\"id\": 99}");
    const int withoutComma = storeAccount(item);
    QCOMPARE(child<QLabel>(open(item.platform, withComma).get(), "label_11")->text(), QString("Zugangsdaten (Id: 123456)"));
    QCOMPARE(child<QLabel>(open(item.platform, withoutComma).get(), "label_11")->text(), QString("Zugangsdaten"));
}

// ---- record and form ----

void TestSetupAccount::roundTrip_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("postalcode");
    QTest::addColumn<QString>("citylong");
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("currency");
    QTest::addColumn<QString>("extradata");

    QTest::newRow("eBay Kleinanzeigen with city") << PlatformId::ebayKleinanzeigen() << "10115[4711]" << "4711"
                                                  << "-13" << "" << "org";
    QTest::newRow("Quoka shipping") << PlatformId::quoka() << "10115[4712]" << "4712" << "-137" << "ps" << "";
    QTest::newRow("shpock location") << PlatformId::shpock() << "" << "52.5, 13.4|Berlin Mitte" << "Schweiz"
                                     << "chf" << "";
    // The look-up has not answered when OK is pressed: the stored place stays.
    QTest::newRow("willhaben before the look-up answered") << PlatformId::willhaben() << "1010[900]" << "900"
                                                           << "-141" << "" << "";
}

void TestSetupAccount::roundTrip()
{
    QFETCH(QString, platform);
    QFETCH(QString, postalcode);
    QFETCH(QString, citylong);
    QFETCH(QString, country);
    QFETCH(QString, currency);
    QFETCH(QString, extradata);

    QVERIFY(m_main->executeSQL(QStringLiteral("INSERT INTO ziplist (zipname,zipid,zipcode,ziplat,ziplng) VALUES "
                                      "('Berlin Mitte',4711,'10115','52.5','13.4'),('Berlin Wedding',4712,'10115','52.5','13.3')")));
    m_server->on("GET", "/maker/adverdo_v2/v2_getwillhaben_zip.php",
                 StandInReply::text("900=Wien"));
    m_server->setFallback([](const RecordedRequest &) { return StandInReply::stalled(); });

    AccountItem stored = sampleAccount();
    stored.platform = platform;
    stored.street = QStringLiteral("Hauptstr. 1");
    stored.postalcode = postalcode;
    stored.currency = currency;
    stored.password = scrambled(QStringLiteral(" pass wörd "));
    stored.extradata = extradata;
    stored.country = country;
    stored.citylong = citylong;
    stored.id = storeAccount(stored);

    auto dialog = open(platform, stored.id);
    if (platform != PlatformId::shpock())
        QCOMPARE(child<QLineEdit>(dialog.get(), "_postalcode")->text(), postalcode.section('[', 0, 0));
    QCOMPARE(child<QLineEdit>(dialog.get(), "_password")->text(), QString(" pass wörd "));

    AccountItem saved;
    saved.id = stored.id;
    saved.extradata = extradata;
    QVERIFY(dialog->saveDataToAccount(&saved, QStringLiteral("tok")));
    const std::unique_ptr<AccountItem> reread(storedAccount(AccountDatabase(QStringLiteral("check")), QString::number(stored.id)));
    for (const AccountItem *item : {&saved, reread.get()}) {
        QCOMPARE(item->platform, stored.platform);
        QCOMPARE(item->accountname, stored.accountname);
        QCOMPARE(item->footer, stored.footer);
        QCOMPARE(item->myname, stored.myname);
        QCOMPARE(item->myphone, stored.myphone);
        QCOMPARE(item->street, platform == PlatformId::shpock() ? QString() : stored.street); // the search term is not kept
        QCOMPARE(item->postalcode, stored.postalcode);
        QCOMPARE(item->citylong, stored.citylong);
        QCOMPARE(item->impress, stored.impress);
        QCOMPARE(item->signtext, stored.signtext);
        QCOMPARE(item->currency, stored.currency);
        QCOMPARE(item->username, stored.username);
        QCOMPARE(unscrambled(item->password), QString(" pass wörd "));
        QCOMPARE(item->iscompany, stored.iscompany);
        QCOMPARE(item->active, stored.active);
        QCOMPARE(item->extradata, stored.extradata);
        QCOMPARE(item->autoresponder, stored.autoresponder);
        QCOMPARE(item->country, stored.country);
        QCOMPARE(item->token, QString("tok"));
        QCOMPARE(item->hasshop, 0);
    }
}

void TestSetupAccount::newAccountDefaults()
{
    auto dialog = open(PlatformId::willhaben());
    AccountItem item;
    child<QLineEdit>(dialog.get(), "_username")->setText(QStringLiteral("neu"));
    QVERIFY(dialog->saveDataToAccount(&item, QString()));
    QVERIFY(item.id > 0);
    QCOMPARE(item.country, QString("-141"));
    QCOMPARE(item.currency, QString());
    QVERIFY(item.active);

    // one cached place: stored as the postal code alone
    QVERIFY(m_main->executeSQL(QStringLiteral("INSERT INTO ziplist (zipname,zipid,zipcode) VALUES ('Potsdam',55,'14467')")));
    auto ebay = open(PlatformId::ebayKleinanzeigen());
    child<QLineEdit>(ebay.get(), "_postalcode")->setText(QStringLiteral("14467"));
    AccountItem second;
    QVERIFY(ebay->saveDataToAccount(&second, QString()));
    QCOMPARE(second.postalcode, QString("14467"));
    QCOMPARE(second.citylong, QString("55"));
    QCOMPARE(second.country, QString("-137"));
}

// ---- credential check ----

void TestSetupAccount::validation_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("kind");

    QTest::newRow("eBay accepted") << PlatformId::ebayKleinanzeigen() << "/relay/validate_account.php"
                                   << QByteArray(R"({"accountType":"PRIVATE"})") << true << "" << -1;
    QTest::newRow("eBay unknown user") << PlatformId::ebayKleinanzeigen() << "/relay/validate_account.php"
                                       << QByteArray("<message>Unknown user x</message>") << false
                                       << "Benutzername oder Passwort falsch, bitte prüfe Deine Eingaben" << 1;
    QTest::newRow("eBay other refusal") << PlatformId::ebayKleinanzeigen() << "/relay/validate_account.php"
                                        << QByteArray("<message>Konto gesperrt</message>") << false << "Konto gesperrt"
                                        << 1;
    const QString marktDe = QStringLiteral("/marktde/webservice/rest/v3/json/validateLogin");
    QTest::newRow("MarktDe accepted") << PlatformId::marktDe() << marktDe
                                      << QByteArray(R"({"result":{"userId":17,"isCommercial": false}})") << true << ""
                                      << -1;
    QTest::newRow("MarktDe refused") << PlatformId::marktDe() << marktDe
                                     << QByteArray(R"({"fault":{"systemMessage":"Passwort falsch"}})") << false
                                     << "Passwort falsch" << 1;
    const QString quoka = QStringLiteral("/quoka/CustCenterAuthenticate");
    QTest::newRow("Quoka accepted")
        << PlatformId::quoka() << quoka
        << QByteArray(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK"},"AuthenticateResult":{"cusno":"C1","elmid":3,"securitykey":"k"}}})")
        << true << "" << -1;
    QTest::newRow("Quoka keeps its own text")
        << PlatformId::quoka() << quoka
        << QByteArray(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"ERROR","ResultMessageUser":"Unknown user oder falsches Passwort"}}})")
        << false << "Unknown user oder falsches Passwort" << 1;
    QTest::newRow("Quoka: OK inside a message is no success")
        << PlatformId::quoka() << quoka
        << QByteArray(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"ERROR","ResultMessageUser":"Kein \"OK\" für Dich"}}})")
        << false << "Kein \"OK\" für Dich" << 1;
    QTest::newRow("gebraucht has no client") << PlatformId::gebraucht() << "" << QByteArray() << false
                                             << "Ungültiger Kontentyp" << 2;
}

void TestSetupAccount::validation()
{
    QFETCH(QString, platform);
    QFETCH(QString, path);
    QFETCH(QByteArray, answer);
    QFETCH(bool, accepted);
    QFETCH(QString, message);
    QFETCH(int, kind);

    if (!path.isEmpty()) {
        m_server->on("GET", path, StandInReply::json(answer));
        m_server->on("POST", path, StandInReply::json(answer));
    }
    auto dialog = open(platform);
    child<QLineEdit>(dialog.get(), "_username")->setText(QStringLiteral(" user+1@example.de "));
    child<QLineEdit>(dialog.get(), "_password")->setText(QStringLiteral(" p&ss=1 "));
    QString token;
    QCOMPARE(dialog->validateAccount(token), accepted);
    if (accepted) {
        QCOMPARE(token, QString::fromUtf8(answer));
        QVERIFY(m_messages.isEmpty());
    } else {
        QCOMPARE(m_messages, QStringList{message});
        QCOMPARE(m_kinds, QList<int>{kind});
    }
    if (path.isEmpty())
        return;
    const RecordedRequest request = m_server->lastRequest();
    if (request.method == "POST") {
        // user text reaches the form encoded and trimmed
        const QUrlQuery form(QString::fromUtf8(request.body));
        QVERIFY(form.hasQueryItem(QStringLiteral("password")));
        QCOMPARE(form.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded), QString("p&ss=1"));
    } else if (platform == PlatformId::quoka()) {
        QCOMPARE(request.query.queryItemValue(QStringLiteral("identifier"), QUrl::FullyDecoded),
                 QString("user+1@example.de"));
        QCOMPARE(request.query.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded), QString("p&ss=1"));
    } else {
        QCOMPARE(request.header("USERNAME"), QByteArray("user+1@example.de"));
    }
}

void TestSetupAccount::fourthUnchangedAttemptStaysLocal()
{
    m_server->on("GET", "/relay/validate_account.php", StandInReply::json("<message>Unknown user</message>"));
    auto dialog = open(PlatformId::ebayKleinanzeigen());
    auto *user = child<QLineEdit>(dialog.get(), "_username");
    auto *password = child<QLineEdit>(dialog.get(), "_password");
    user->setText(QStringLiteral("a@b.de"));
    password->setText(QStringLiteral("falsch"));
    QString token;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        QVERIFY(!dialog->validateAccount(token));
        QCOMPARE(m_server->requestsTo(QStringLiteral("/relay/validate_account.php")).size(), attempt);
    }
    QVERIFY(!dialog->validateAccount(token));
    QCOMPARE(m_server->requestsTo(QStringLiteral("/relay/validate_account.php")).size(), 3);
    QCOMPARE(m_messages.last(),
             QString("Die Zugangsdaten wurden nicht verändert und bereits als ungültig zurückgewiesen. Prüfe Deine Eingabe."));
    QCOMPARE(m_kinds.last(), 2);

    password->setText(QStringLiteral("anders"));
    QVERIFY(!dialog->validateAccount(token));
    QCOMPARE(m_server->requestsTo(QStringLiteral("/relay/validate_account.php")).size(), 4);
    QVERIFY(!dialog->validateAccount(token)); // counter past 3: sent again
    QCOMPARE(m_server->requestsTo(QStringLiteral("/relay/validate_account.php")).size(), 5);
}

// ---- completion ----

void TestSetupAccount::ebayCompletion()
{
    m_server->on("GET", "/relay/validate_account.php",
                 StandInReply::json(R"({"accountType":"PRIVATE","preferences":{"contactName":"Erika","phoneNumber":"0301",
                   "imprint":"Impressum","address":{"street":"Weg 2","location":{"name":"10117 Berlin"}}}})"));
    m_server->on("GET", "/relay/ebay_zip.php", StandInReply::json(R"([{"id":300,"name":"Berlin","lat":52.5,"lng":13.4}])"));
    auto dialog = open(PlatformId::ebayKleinanzeigen());
    child<QLineEdit>(dialog.get(), "_myname")->setText(QStringLiteral("Selbst getippt"));
    child<QLineEdit>(dialog.get(), "_username")->setText(QStringLiteral("erika@example.de"));
    child<QLineEdit>(dialog.get(), "_password")->setText(QStringLiteral("pw"));
    QMetaObject::invokeMethod(child<QLineEdit>(dialog.get(), "_username"), "editingFinished");

    QCOMPARE(m_server->lastRequest().query.queryItemValue("fromSetup"), QString("1"));
    QCOMPARE(child<QLineEdit>(dialog.get(), "_myname")->text(), QString("Selbst getippt"));
    QCOMPARE(child<QLineEdit>(dialog.get(), "_myphone")->text(), QString("0301"));
    QCOMPARE(child<QPlainTextEdit>(dialog.get(), "_impress")->toPlainText(), QString("Impressum"));
    QCOMPARE(child<QLineEdit>(dialog.get(), "_street")->text(), QString("Weg 2"));
    QCOMPARE(child<QLineEdit>(dialog.get(), "_postalcode")->text(), QString("10117"));
    QCOMPARE(child<QLineEdit>(dialog.get(), "_accountname")->text(), QString("erika"));
    // the postal code started the look-up
    QTRY_COMPARE(child<QComboBox>(dialog.get(), "_city")->count(), 1);

    // a known postal code is never completed
    const int before = m_server->requestCount();
    QMetaObject::invokeMethod(child<QLineEdit>(dialog.get(), "_password"), "editingFinished");
    QCOMPARE(m_server->requestCount(), before);

    // a location name without a blank sets no postal code
    auto second = open(PlatformId::ebayKleinanzeigen());
    second->applyEbayProfile(R"({"preferences":{"address":{"location":{"name":"Berlin"}}}})");
    QVERIFY(child<QLineEdit>(second.get(), "_postalcode")->text().isEmpty());
}

void TestSetupAccount::willhabenBusinessCompletion()
{
    QVERIFY(m_main->setOption(Statics::HashString(QStringLiteral("shop@example.at")) + QStringLiteral("_token"), "x"));
    QVERIFY(m_main->setOption(QStringLiteral("other_token"), "y"));
    m_server->on("POST", "/wh/iad/admin", StandInReply::text("<td>Firmenadresse</td>"));
    m_server->on("GET", "/wh/iad/admin",
                 StandInReply::text("<tr><th>Firmenname</th><td class=\"v\">Laden GmbH</td></tr>"
                                    "<tr><th>Telefon</th><td> +43 1 234 </td></tr>"
                                    "<tr><th>Firmenadresse</th><td>Ring  1 ,\r\n 1010   Wien , Österreich</td></tr>"));
    m_server->setFallback([](const RecordedRequest &) { return StandInReply::text(""); });
    auto dialog = open(PlatformId::willhaben());
    child<QComboBox>(dialog.get(), "_country")->setCurrentIndex(1);
    child<QLineEdit>(dialog.get(), "PartnerId")->setText(QStringLiteral("P-1"));
    child<QLineEdit>(dialog.get(), "_username")->setText(QStringLiteral("shop@example.at"));
    // the partner login needs no password, but the completion waits for one
    child<QLineEdit>(dialog.get(), "_password")->setEnabled(true);
    child<QLineEdit>(dialog.get(), "_password")->setText(QStringLiteral("pw"));
    dialog->tryToCompleteData(dialog->platform());

    QCOMPARE(child<QLineEdit>(dialog.get(), "_myname")->text(), QString("Laden GmbH"));
    QCOMPARE(child<QLineEdit>(dialog.get(), "_myphone")->text(), QString("+43 1 234"));
    QCOMPARE(child<QLineEdit>(dialog.get(), "_street")->text(), QString("Ring 1"));
    QCOMPARE(child<QLineEdit>(dialog.get(), "_postalcode")->text(), QString("1010"));
    QCOMPARE(child<QComboBox>(dialog.get(), "_country")->currentText(), QString("Österreich"));
    QCOMPARE(child<QLineEdit>(dialog.get(), "_accountname")->text(), QString("P-1"));
    QVERIFY(m_main->getOption(Statics::HashString(QStringLiteral("shop@example.at")) + QStringLiteral("_token")).valueOr("")
                .isEmpty());
    QCOMPARE(m_main->getOption(QStringLiteral("other_token")).valueOr(""), QString("y"));
}

void TestSetupAccount::willhabenPrivateCompletion()
{
    auto dialog = open(PlatformId::willhaben());
    auto *country = child<QComboBox>(dialog.get(), "_country");
    country->setCurrentIndex(2);
    dialog->applyWillhabenUserData(
        "<input name=\"firstName\" value=\"Max\"><input name=\"lastName\" value=\"Muster\">"
        "<input name=\"addressPostcode\" value=\" 8010 \"><input name=\"telephone\" value=\"0664\">"
        "<select name=\"countryId\"><option value=\"-141\">A</option><option value=\"-137\">D</option></select>");
    QCOMPARE(child<QLineEdit>(dialog.get(), "_myname")->text(), QString("Max Muster"));
    QCOMPARE(child<QLineEdit>(dialog.get(), "_postalcode")->text(), QString("8010"));
    QCOMPARE(child<QLineEdit>(dialog.get(), "_myphone")->text(), QString("0664"));
    QCOMPARE(country->currentIndex(), 2); // no option selected: unchanged

    dialog->applyWillhabenUserData(
        "<select name=\"countryId\"><option value=\"-141\">A</option><option value=\"-137\" selected>D</option></select>");
    QCOMPARE(country->currentText(), QString("Deutschland"));
    dialog->applyWillhabenUserData(R"({"firstName":"Anna","lastName":"Berg","countryId":-13})");
    QCOMPARE(child<QLineEdit>(dialog.get(), "_myname")->text(), QString("Anna Berg"));
    QCOMPARE(country->currentText(), QString("Schweiz"));
}

// ---- location look-up ----

void TestSetupAccount::postalCodeLookUp()
{
    m_server->on("GET", "/relay/ebay_zip.php",
                 StandInReply::json(R"([{"id":"8001","name":"München","lat":48.1371234,"lng":11.5753822}])"));
    auto dialog = open(PlatformId::ebayKleinanzeigen());
    auto *postal = child<QLineEdit>(dialog.get(), "_postalcode");
    auto *city = child<QComboBox>(dialog.get(), "_city");
    dialog->locationLookup()->setDebounceMs(50);

    postal->setText(QStringLiteral("8033"));
    QTest::qWait(150);
    QCOMPARE(m_server->requestCount(), 0);
    QVERIFY(!city->isEnabled());

    // typing quickly: only the last code is asked
    postal->setText(QStringLiteral("80330"));
    postal->setText(QStringLiteral("80331"));
    QTRY_COMPARE(city->count(), 1);
    QCOMPARE(m_server->requestCount(), 1);
    QCOMPARE(m_server->lastRequest().query.queryItemValue("zipCode"), QString("80331"));
    QCOMPARE(city->itemText(0), QString("München"));
    QCOMPARE(city->itemData(0).toString(), QString("8001"));
    QVERIFY(!city->isEnabled());
    const DbRows cached = m_main->select(QStringLiteral("SELECT * FROM ziplist WHERE zipid=8001")).value();
    QCOMPARE(cached.size(), 1);
    QCOMPARE(cached.first().value("ziplat").toString(), QString("48.1371"));

    // now served from the cache
    postal->setText(QStringLiteral("8033"));
    postal->setText(QStringLiteral("80331"));
    QCOMPARE(city->count(), 1);
    QTest::qWait(120);
    QCOMPARE(m_server->requestCount(), 1);

    QVERIFY(m_main->executeSQL(QStringLiteral("INSERT INTO ziplist (zipname,zipid,zipcode) VALUES ('A',1,'12345'),('B',2,'12345')")));
    postal->setText(QStringLiteral("12345"));
    QCOMPARE(city->count(), 2);
    QVERIFY(city->isEnabled());

    // an unreadable answer adds nothing
    m_server->on("GET", "/relay/ebay_zip.php", StandInReply::text("kaputt"));
    postal->setText(QStringLiteral("99999"));
    QTRY_COMPARE(m_server->requestCount(), 2);
    QTest::qWait(50);
    QCOMPARE(city->count(), 0);

    // a cache that could not be read is no empty one and no "no place": the marketplace is asked
    m_server->on("GET", "/relay/ebay_zip.php", StandInReply::json(R"([{"id":301,"name":"Cottbus","lat":51.7,"lng":14.3}])"));
    {
        UnreadableTable unreadable(m_main->database(), QStringLiteral("ziplist"));
        postal->setText(QStringLiteral("12345"));
        QTRY_COMPARE(m_server->requestCount(), 3);
        QTRY_COMPARE(city->count(), 1);
    }
    QCOMPARE(city->itemText(0), QStringLiteral("Cottbus"));
}

void TestSetupAccount::willhabenLookUp()
{
    m_server->on("GET", "/maker/adverdo_v2/v2_getwillhaben_zip.php",
                 StandInReply::text("11=Wien Innere Stadt||nothing||3=a=b||12=Wien Leopoldstadt||"));
    auto dialog = open(PlatformId::willhaben());
    dialog->locationLookup()->setDebounceMs(10);
    auto *city = child<QComboBox>(dialog.get(), "_city");
    child<QLineEdit>(dialog.get(), "_postalcode")->setText(QStringLiteral("1&0"));
    QTRY_COMPARE(city->count(), 2);
    QVERIFY(city->isEnabled());
    QCOMPARE(city->itemText(1), QString("Wien Leopoldstadt"));
    QCOMPARE(city->itemData(1).toString(), QString("12"));
    const RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.query.queryItemValue("country"), QString("-141"));
    QCOMPARE(request.query.queryItemValue("zip", QUrl::FullyDecoded), QString("1&0"));
}

void TestSetupAccount::shpockStreetSearch()
{
    const QString longName(101, QLatin1Char('x'));
    m_server->on("POST", "/shpock/graphql",
                 StandInReply::json(QString(R"({"data":{"locationSearch":[
                    {"displayName":"B","geocodeResult":"{\"lat\":\"52.5\",\"lon\":\"13.4\",\"display_name\":\"Berlin\"}"},
                    {"displayName":"x","geocodeResult":"{\"lat\":\"1\",\"lon\":\"2\",\"display_name\":\"%1\"}"}]}})")
                                        .arg(longName)
                                        .toUtf8()));
    auto dialog = open(PlatformId::shpock());
    dialog->locationLookup()->setDebounceMs(10);
    auto *street = child<QLineEdit>(dialog.get(), "_street");
    auto *city = child<QComboBox>(dialog.get(), "_city");
    street->setText(QStringLiteral("ab"));
    QTest::qWait(60);
    QCOMPARE(m_server->requestCount(), 0);
    street->setText(QStringLiteral("abc"));
    QTRY_COMPARE(city->count(), 2);
    QVERIFY(city->isEnabled());
    QCOMPARE(city->itemText(0), QString("Berlin"));
    QCOMPARE(city->itemData(0).toString(), QString("52.5, 13.4|Berlin"));
    QCOMPARE(city->itemText(1), longName.left(100) + "...");
    QVERIFY(m_server->lastRequest().body.contains(R"("variables":{"search":"Deutschland abc"})"));

    // loading a stored account starts no search and shows the stored place
    AccountItem item;
    item.platform = PlatformId::shpock();
    item.username = QStringLiteral("s@x.de");
    item.street = QStringLiteral("Lange Straße");
    item.citylong = QStringLiteral("1, 2|Hamburg");
    item.country = QStringLiteral("Schweiz");
    const int id = storeAccount(item);
    const int before = m_server->requestCount();
    auto stored = open(PlatformId::shpock(), id);
    QTest::qWait(60);
    QCOMPARE(m_server->requestCount(), before);
    QCOMPARE(child<QComboBox>(stored.get(), "_city")->currentText(), QString("Hamburg"));
    QCOMPARE(child<QComboBox>(stored.get(), "WohnsitzBox")->currentText(), QString("Schweiz"));
    QVERIFY(child<QLineEdit>(stored.get(), "_street")->text().isEmpty());
}

// ---- OK ----

void TestSetupAccount::acceptChecks_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QVariantMap>("fields");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("stored");

    const QVariantMap ready{{"_username", "neu@example.de"}, {"_password", "pw"}, {"_myname", "N"},
                            {"_postalcode", "1234"}, {"IsActive", false}};
    auto with = [&ready](const QVariantMap &changes) {
        QVariantMap fields = ready;
        for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
            fields.insert(it.key(), it.value());
        return fields;
    };
    QTest::newRow("inactive account stored") << PlatformId::ebayKleinanzeigen() << ready << QStringList() << true;
    QTest::newRow("no user name") << PlatformId::ebayKleinanzeigen() << with({{"_username", "  "}})
                                  << QStringList{"Bitte einen Benutzernamen oder E-Mailadresse angeben"} << false;
    QTest::newRow("only the first of the later checks")
        << PlatformId::ebayKleinanzeigen() << with({{"_password", " "}, {"_myname", ""}, {"_postalcode", ""}})
        << QStringList{"Bitte Passwort angeben"} << false;
    QTest::newRow("footer with address blocks the later checks")
        << PlatformId::ebayKleinanzeigen() << with({{"_footer", "mail@me.de"}, {"_myname", ""}})
        << QStringList{"Die Fußzeile darf keine E-Mailadresse enthalten, ein Impressum gehört ggf. unter „Geschäftlich“"}
        << false;
    QTest::newRow("imprint 65500 passes") << PlatformId::ebayKleinanzeigen() << with({{"_impress", QString(65500, 'i')}})
                                          << QStringList() << true;
    QTest::newRow("imprint 65501 fails") << PlatformId::ebayKleinanzeigen() << with({{"_impress", QString(65501, 'i')}})
                                         << QStringList{"Das Impressum darf max. 65500 Zeichen haben"} << false;
    QTest::newRow("no postal code") << PlatformId::ebayKleinanzeigen() << with({{"_postalcode", " "}})
                                    << QStringList{"Bitte eine Postleitzahl angeben"} << false;
    QTest::newRow("locanto needs no name") << PlatformId::locanto() << with({{"_myname", ""}}) << QStringList() << true;
    QTest::newRow("shpock: both location and currency")
        << PlatformId::shpock() << ready
        << QStringList{"Die Angabe eines ungefähren Standorts ist Pflicht, versuche ihn über Deine Straße zu finden",
                       "Wähle bitte eine Währung aus, die als Standard für Deine Anzeigen gilt"}
        << false;
    QTest::newRow("willhaben phone") << PlatformId::willhaben() << ready
                                     << QStringList{"Die Telefonnummer ist eine Pflichtangabe auf willhaben.at"} << false;
    QTest::newRow("Quoka commercial without imprint")
        << PlatformId::quoka() << ready
        << QStringList{"Als gewerblicher Anbieter unterliegst Du unter anderem einer Impressumspflicht! Eine "
                       "Unterlassung kann zur Abmahnung führen, hinterlege es in den geschäftlichen Angaben"}
        << false;
    QTest::newRow("gebraucht active cannot be validated")
        << PlatformId::gebraucht() << with({{"IsActive", true}}) << QStringList{"Ungültiger Kontentyp"} << false;
}

void TestSetupAccount::acceptChecks()
{
    QFETCH(QString, platform);
    QFETCH(QVariantMap, fields);
    QFETCH(QStringList, messages);
    QFETCH(bool, stored);

    auto dialog = open(platform);
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        QWidget *widget = child<QWidget>(dialog.get(), it.key());
        if (auto *edit = qobject_cast<QLineEdit *>(widget))
            edit->setText(it.value().toString());
        else if (auto *text = qobject_cast<QPlainTextEdit *>(widget))
            text->setPlainText(it.value().toString());
        else if (auto *box = qobject_cast<QCheckBox *>(widget))
            box->setChecked(it.value().toBool());
    }
    dialog->accept();
    QCOMPARE(m_messages, messages);
    QCOMPARE(dialog->result() == QDialog::Accepted, stored);
    QCOMPARE(m_main->selectCount(QStringLiteral("SELECT id FROM accounts")).value(), stored ? 1 : 0);
    QVERIFY(child<QTabWidget>(dialog.get(), "tabWidget")->isEnabled());
    QVERIFY(dialog->logins.isEmpty());
    if (platform == PlatformId::quoka())
        QCOMPARE(child<QTabWidget>(dialog.get(), "tabWidget")->currentWidget()->objectName(), QString("ImpressTab"));
    if (stored) {
        const std::unique_ptr<AccountItem> item(storedAccount(AccountDatabase(QStringLiteral("c")),
            QString::number(dialog->account()->id)));
        QCOMPARE(item->accountname, QString("neu"));
        QVERIFY(item->token.isEmpty());
        QVERIFY(!m_main->getOption(QStringLiteral("adrefresh_") + QString::number(item->id)).valueOr("").isEmpty());
        QVERIFY(!m_main->getOption(QStringLiteral("adrefreshx_") + QString::number(item->id)).valueOr("").isEmpty());
    }
}

void TestSetupAccount::duplicateComparesExactly()
{
    AccountItem existing;
    existing.platform = PlatformId::ebayKleinanzeigen();
    existing.username = QStringLiteral("a_b@x.de");
    const int id = storeAccount(existing);

    auto fillAndAccept = [this](TestAccountDialog *dialog, const QString &user) {
        child<QLineEdit>(dialog, "_username")->setText(user);
        child<QLineEdit>(dialog, "_password")->setText(QStringLiteral("pw"));
        child<QLineEdit>(dialog, "_myname")->setText(QStringLiteral("N"));
        child<QLineEdit>(dialog, "_postalcode")->setText(QStringLiteral("1234"));
        child<QCheckBox>(dialog, "IsActive")->setChecked(false);
        dialog->accept();
    };
    auto same = open(PlatformId::ebayKleinanzeigen());
    fillAndAccept(same.get(), QStringLiteral("a_b@x.de"));
    QCOMPARE(m_messages, QStringList{"Ein Konto mit gleichen Daten existiert bereits"});
    QVERIFY(same->result() != QDialog::Accepted);

    m_messages.clear();
    for (const QString &user : {QStringLiteral("axb@x.de"), QStringLiteral("A_B@x.de")}) {
        auto other = open(PlatformId::ebayKleinanzeigen());
        fillAndAccept(other.get(), user);
        QVERIFY2(other->result() == QDialog::Accepted, qPrintable(user));
    }
    auto edit = open(PlatformId::ebayKleinanzeigen(), id);
    fillAndAccept(edit.get(), QStringLiteral("a_b@x.de"));
    QCOMPARE(edit->result(), int(QDialog::Accepted));
    QVERIFY(m_messages.isEmpty());
}

void TestSetupAccount::browserLogins()
{
    const BrowserSandbox sandbox(true);
    const QString sessionName = PersistentCookieJar::sessionFileName(QStringLiteral("willhaben_nx_"), "Wh@x.at ");
    QCOMPARE(sessionName, PersistentCookieJar::sessionFileName(QStringLiteral("willhaben_nx_"), "wh@x.at"));
    QVERIFY(sessionName.endsWith("_cookie"));
    QVERIFY(!sessionName.contains("wh@x.at"));
    QFile old(m_dir->dataPath() + sessionName);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("Set-Cookie: old=1; Domain=www.willhaben.at; Path=/\n");
    old.close();

    auto fill = [this](TestAccountDialog *dialog, const QString &user) {
        child<QLineEdit>(dialog, "_username")->setText(user);
        child<QLineEdit>(dialog, "_password")->setText(QStringLiteral("pw"));
        child<QLineEdit>(dialog, "_myname")->setText(QStringLiteral("N"));
        child<QLineEdit>(dialog, "_myphone")->setText(QStringLiteral("0664"));
        child<QLineEdit>(dialog, "_postalcode")->setText(QStringLiteral("1010"));
    };
    auto failed = open(PlatformId::willhaben());
    fill(failed.get(), QStringLiteral("wh@x.at"));
    failed->loginResult = 0;
    failed->accept();
    QCOMPARE(failed->logins, QStringList{"willhaben:wh@x.at"});
    QVERIFY(failed->result() != QDialog::Accepted);
    QCOMPARE(m_main->selectCount(QStringLiteral("SELECT id FROM accounts")).value(), 0);
    QVERIFY(!QFile(m_dir->dataPath() + sessionName).exists() || !QFile(m_dir->dataPath() + sessionName).size());
    QVERIFY(m_messages.first().contains("logge Dich bei willhaben ein"));

    auto succeeded = open(PlatformId::willhaben());
    fill(succeeded.get(), QStringLiteral("wh@x.at"));
    QNetworkCookie session("sid", "abc");
    session.setDomain(QStringLiteral("127.0.0.1"));
    session.setPath(QStringLiteral("/"));
    session.setExpirationDate(QDateTime::currentDateTime().addDays(1));
    succeeded->sessionCookies = {session};
    succeeded->accept();
    QCOMPARE(succeeded->result(), int(QDialog::Accepted));
    QCOMPARE(m_server->requestCount(), 0); // no validation for willhaben

    // the client finds the session the login left, under the same name
    m_server->on("GET", "/wh/webapi/iad/user/me", StandInReply::json(R"({"id": 1, "uuid": "u-5"})"));
    Api_Willhaben client(QStringLiteral("WH@x.at"), scrambled(QStringLiteral("pw")), QString(), QString(), m_main.get());
    QString answer;
    bool commercial = true;
    QVERIFY(client.ValidateAccount(answer, commercial, false));
    QVERIFY(!commercial);
    QCOMPARE(client.token(), QString("u-5"));
    QCOMPARE(m_server->lastRequest().header("Cookie"), QByteArray("sid=abc"));

    // a partner id: no password, no login, and the shop help page opens
    auto shop = open(PlatformId::willhaben());
    fill(shop.get(), QStringLiteral("shop@x.at"));
    child<QLineEdit>(shop.get(), "PartnerId")->setText(QStringLiteral("P-9"));
    shop->accept();
    QCOMPARE(shop->result(), int(QDialog::Accepted));
    QVERIFY(shop->logins.isEmpty());
    QCOMPARE(shop->opened, QStringList{"https://help.example/help-willhaben-shops?tk=" + Statics::HashString("P-9")});

    // shpock: a refused login stores nothing; shpock+ needs none
    QVERIFY(m_main->executeSQL(QStringLiteral("DELETE FROM accounts")));
    auto shpock = open(PlatformId::shpock());
    fill(shpock.get(), QStringLiteral("s@x.de"));
    auto *city = child<QComboBox>(shpock.get(), "_city");
    city->addItem(QStringLiteral("Berlin"), QStringLiteral("1, 2|Berlin"));
    child<QComboBox>(shpock.get(), "CurrencyBox")->setCurrentIndex(1);
    shpock->loginResult = 0;
    shpock->accept();
    QCOMPARE(shpock->logins, QStringList{"shpock:s@x.de"});
    QVERIFY(shpock->result() != QDialog::Accepted);
    child<QCheckBox>(shpock.get(), "CompanyAccount")->setChecked(true);
    shpock->accept();
    QCOMPARE(shpock->logins.size(), 1);
    QCOMPARE(shpock->result(), int(QDialog::Accepted));
    const std::unique_ptr<AccountItem> item(storedAccount(AccountDatabase(QStringLiteral("c")),
        QString::number(shpock->account()->id)));
    QCOMPARE(item->country, QString("Deutschland"));
    QCOMPARE(item->citylong, QString("1, 2|Berlin"));
    QCOMPARE(item->postalcode, QString("1010"));
    QCOMPARE(item->currency, QString("eur"));
}

// As root the login dialog refuses at once: no word of a browser opening comes before that,
// and the session an earlier login left stays.
void TestSetupAccount::asRootNoBrowserPromise()
{
    if (geteuid() != 0)
        QSKIP("the browser refuses root only");
    const BrowserSandbox sandbox(false);
    const QString session =
        m_dir->dataPath() + PersistentCookieJar::sessionFileName(QStringLiteral("willhaben_nx_"), "wh@x.at");
    QFile old(session);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("Set-Cookie: old=1; Domain=www.willhaben.at; Path=/\n");
    old.close();

    auto dialog = open(PlatformId::willhaben());
    child<QLineEdit>(dialog.get(), "_username")->setText(QStringLiteral("wh@x.at"));
    child<QLineEdit>(dialog.get(), "_password")->setText(QStringLiteral("pw"));
    child<QLineEdit>(dialog.get(), "_myname")->setText(QStringLiteral("N"));
    child<QLineEdit>(dialog.get(), "_myphone")->setText(QStringLiteral("0664"));
    child<QLineEdit>(dialog.get(), "_postalcode")->setText(QStringLiteral("1010"));
    dialog->loginResult = 0; // as the refusing login dialog ends
    dialog->accept();
    QCOMPARE(dialog->logins, QStringList{"willhaben:wh@x.at"});
    QVERIFY(dialog->result() != QDialog::Accepted);
    QVERIFY2(m_messages.filter("Browser").isEmpty(), qPrintable(m_messages.join('|')));
    QVERIFY(QFileInfo(session).size() > 0);
}

void TestSetupAccount::footerChangeLeavesBoundStatements()
{
    AccountItem item;
    item.platform = PlatformId::ebayKleinanzeigen();
    item.username = QStringLiteral("e@x.de");
    item.password = scrambled(QStringLiteral("pw"));
    item.myname = QStringLiteral("N");
    item.postalcode = QStringLiteral("1234");
    item.footer = QStringLiteral("alt");
    const int id = storeAccount(item);

    auto onlySign = open(item.platform, id);
    child<QPlainTextEdit>(onlySign.get(), "_sign")->insertPlainText(QStringLiteral("neu"));
    onlySign->accept();
    QCOMPARE(onlySign->result(), int(QDialog::Accepted));
    QVERIFY(m_questions.isEmpty());

    answerMessages(false);
    auto declined = open(item.platform, id);
    child<QPlainTextEdit>(declined.get(), "_footer")->insertPlainText(QStringLiteral("neu"));
    declined->accept();
    QCOMPARE(declined->result(), int(QDialog::Accepted));
    QCOMPARE(m_questions.size(), 1);
    QVERIFY(m_questions.first().startsWith("Änderungen übernehmen|Es wurden Änderungen an der Signatur"));
    QVERIFY(!qApp->property("doupdateebay").isValid());

    answerMessages(true);
    qApp->setProperty("localName", QVariant());
    auto accepted = open(item.platform, id);
    child<QPlainTextEdit>(accepted.get(), "_impress")->insertPlainText(QStringLiteral("Firma'; DROP"));
    accepted->accept();
    QCOMPARE(accepted->result(), int(QDialog::Accepted));
    QCOMPARE(qApp->property("doupdateebay").toString(), SetupAccount::reQueueStatement());
    QCOMPARE(qApp->property("doupdateebayselect").toString(), SetupAccount::reQueueSelectStatement());
    QCOMPARE(qApp->property("doupdateebayvalues").toList(),
             (QVariantList{Statics::GetComputerNameFromPC(), id}));
    QCOMPARE(qApp->property("doupdateebayselectvalues").toList(), QVariantList{id});

    // the statements run as the main window will run them
    QVERIFY(m_main->executeSQL(QStringLiteral("INSERT INTO items (title,folder,account,ebay_active,itemid,state) VALUES "
                                      "('a',-9,?,1,'77','ACTIVE'),('b',-9,?,1,'','ACTIVE')"),
                       {id, id}));
    QCOMPARE(m_main->select(SetupAccount::reQueueSelectStatement(), {id}).value().size(), 1);
    QVERIFY(m_main->executeSQL(SetupAccount::reQueueStatement(), {Statics::GetComputerNameFromPC(), id}));
    QCOMPARE(m_main->selectOne(QStringLiteral("SELECT folder FROM items WHERE title='a'")).value(), QString("-2"));
    QCOMPARE(m_main->selectOne(QStringLiteral("SELECT folder FROM items WHERE title='b'")).value(), QString("-9"));

    // a new account never asks
    m_questions.clear();
    auto fresh = open(item.platform);
    child<QLineEdit>(fresh.get(), "_username")->setText(QStringLiteral("z@x.de"));
    child<QLineEdit>(fresh.get(), "_password")->setText(QStringLiteral("pw"));
    child<QLineEdit>(fresh.get(), "_myname")->setText(QStringLiteral("N"));
    child<QLineEdit>(fresh.get(), "_postalcode")->setText(QStringLiteral("1234"));
    child<QCheckBox>(fresh.get(), "IsActive")->setChecked(false);
    child<QPlainTextEdit>(fresh.get(), "_footer")->setPlainText(QStringLiteral("x"));
    fresh->accept();
    QVERIFY(m_questions.isEmpty());
}

// ---- accounts page ----

void TestSetupAccount::accountsPageOpensDialog()
{
    AccountItem item;
    item.platform = PlatformId::quoka();
    item.username = QStringLiteral("q@x.de");
    item.accountname = QStringLiteral("Quoka Konto");
    const int id = storeAccount(item);

    QStringList seen;
    DialogRunner::clear();
    DialogRunner::setHandler([&seen](QDialog *dialog) {
        auto *account = qobject_cast<SetupAccount *>(dialog);
        if (!account)
            return int(QDialog::Accepted);
        seen << account->platform() + QLatin1Char('|') + QString::number(account->account()->id);
        return int(QDialog::Rejected);
    });
    Setup setup(nullptr, nullptr);
    setup.findChild<QPushButton *>("NewShpockAccount")->click();
    setup.findChild<QPushButton *>("NewWillhabenAccount")->click();
    setup.findChild<QPushButton *>("pushButton")->click();
    QCOMPARE(seen, (QStringList{"shpock|0", "willhaben.at|0", "Quoka|" + QString::number(id)}));
    QVERIFY(!setup.hasModifications());
}

QTEST_MAIN(TestSetupAccount)
#include "testsetupaccount.moc"
