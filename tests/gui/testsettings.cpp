// The settings dialog: option round trips, the network file, the password lock,
// the account delete and the notification sounds.
#include "messagerecorder.h"
#include "support/widgetlookup.h"
#include "settings/setup.h"
#include "settings/settingspassword.h"

#include "community/community.h"
#include "common/dialogrunner.h"
#include "conversations/blocklist.h"
#include "conversations/setupmessagetemplate.h"
#include "mysqltestenv.h"
#include "searchagent/searchagentsetup.h"
#include "throwawaymariadb.h"
#include "settings/setupaccount.h"
#include "settings/setupshortcuts.h"
#include "shopimport/setupwoocommerce.h"
#include "standinserver.h"
#include "storage/dbfunc.h"
#include "storage/simplecrypt.h"
#include "storage/cryptkeys.h"
#include "heldfile.h"
#include "storagetesthelpers.h"
#include "testdatadir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSqlQuery>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {
// Answers the dialog's questions and password prompt in place of the user.
class TestSetup : public Setup
{
public:
    using Setup::Setup;
    // Message boxes are answered and recorded while the dialog lives.
    MessageRecorder recorder;
    QStringList &messages = recorder.messages;
    QList<int> &kinds = recorder.kinds;
    bool answer = true;
    QString newPassword;
    QStringList questions;

protected:
    bool askQuestion(const QString &title, const QString &text) override
    {
        questions << title + QLatin1Char('|') + text;
        return answer;
    }
    bool askNewPassword(QString &password) override
    {
        password = newPassword;
        return !newPassword.isNull();
    }
};

QVariant widgetValue(QWidget *widget)
{
    if (auto *box = qobject_cast<QCheckBox *>(widget))
        return box->isChecked();
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        return edit->text();
    if (auto *spin = qobject_cast<QSpinBox *>(widget))
        return spin->value();
    if (auto *combo = qobject_cast<QComboBox *>(widget))
        return combo->currentIndex();
    return QVariant();
}

void changeWidget(QWidget *widget, const QString &action)
{
    if (action.isEmpty())
        return;
    if (auto *box = qobject_cast<QCheckBox *>(widget))
        box->setChecked(!box->isChecked());
    else if (auto *edit = qobject_cast<QLineEdit *>(widget))
        edit->setText(action);
    else if (auto *spin = qobject_cast<QSpinBox *>(widget))
        spin->setValue(action.toInt());
    else if (auto *combo = qobject_cast<QComboBox *>(widget))
        combo->setCurrentIndex(action.toInt());
}
} // namespace

class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void optionRoundTrip_data();
    void optionRoundTrip();
    void olderPopUpsOnlyWithPopUps();
    void emailAddressRefused_data();
    void emailAddressRefused();
    void refusedWritesKeepTheFormOpen();
    void scale_data();
    void scale();
    void networkFile();
    void systemDatabaseNameRefused();
    void communityPageAndOk();

    void passwordHashForms();
    void passwordSetAndUnlock();
    void wrongPasswordCloses();
    void legacyPasswordUpgraded();
    void passwordRemoved();
    void unreadableOptionsLockTheFormAndStoreNothing_data();
    void unreadableOptionsLockTheFormAndStoreNothing();
    void heldFileLocksTheFormAndRefusesTheSave();
    void refusedCommunityWrites_data();
    void refusedCommunityWrites();
    void recordDialogsUnreadWhileHeld_data();
    void recordDialogsUnreadWhileHeld();
    void mainDialogsOnTheServer_data();
    void mainDialogsOnTheServer();

    void accountDelete();
    void accountDeleteRollsBack();

    void soundTakeOver();

    void shortCutsPage();
    void templatesPage();
    void shopInterfacesPage();
    void shopSetupDialogs_data();
    void shopSetupDialogs();
    void shopSetupUnknownTag();
    void communitySignIn_data();
    void communitySignIn();

private:
    std::unique_ptr<TestSetup> open(Community *community = nullptr);
    Dbfunc &db() { return *m_main; }
    template<typename T>
    T *child(QObject *dialog, const char *name)
    {
        return requireChild<T>(dialog, QLatin1String(name));
    }

    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_main;
    Community m_community;
};

void TestSettings::init()
{
    m_dir.reset(new TestDataDir);
    QDir().mkpath(m_dir->dataPath());
    qApp->setProperty("mysqlhostname", QVariant());
    qApp->setProperty("helpurl", QStringLiteral("http://127.0.0.1:9"));
    qApp->setProperty("Country", QStringLiteral("Germany"));
    m_main.reset(new Dbfunc(m_dir->dataPath()));
    QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2")).remove(QStringLiteral("UseScale"));
}

void TestSettings::cleanup()
{
    DialogRunner::clear();
    m_main.reset();
    Dbfunc::Close();
    m_dir.reset();
}

std::unique_ptr<TestSetup> TestSettings::open(Community *community)
{
    return std::unique_ptr<TestSetup>(new TestSetup(nullptr, community ? community : &m_community));
}

void TestSettings::optionRoundTrip_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QVariant>("shown");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("writtenKey");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QVariant>("reopened");

    auto flagRow = [](const char *tag, const char *option, const char *widget, const char *stored, bool shown) {
        QTest::newRow(tag) << QString::fromLatin1(option) << QString::fromLatin1(stored) << QString::fromLatin1(widget)
                           << QVariant(shown) << QStringLiteral("toggle") << QString::fromLatin1(option)
                           << (shown ? QStringLiteral("0") : QStringLiteral("1")) << QVariant(!shown);
    };
    flagRow("ExtendAds default on", "ExtendAds", "ExtendAds", "", true);
    flagRow("auto_sync off", "auto_sync", "AutoSync", "0", false);
    flagRow("ShowAccountList default on", "ShowAccountList", "ShowAccounts", "", true);
    flagRow("ShowDesktopNoti", "ShowDesktopNoti", "DesktopNotification", "1", true);
    flagRow("InTray default off", "InTray", "InTray", "", false);
    flagRow("DelIfOlder7Days", "DelIfOlder7Days", "DelIfOlder7Days", "1", true);
    flagRow("KillTemplate", "KillTemplate", "KillTemplate", "0", false);
    flagRow("AllFolders", "AllFolders", "AllFolders", "", false);
    flagRow("AllFoldersActive", "AllFoldersActive", "AllFoldersActive", "1", true);
    flagRow("PopUpConversations", "PopUpConversations", "PopUpConversations", "1", true);

    QTest::newRow("premium 255 stays premium as 200")
        << "ebaymaxlegth" << "255" << "eBayPremium" << QVariant(true) << "" << "ebaymaxlegth" << "200" << QVariant(true);
    QTest::newRow("premium switched on")
        << "ebaymaxlegth" << "65" << "eBayPremium" << QVariant(false) << "toggle" << "ebaymaxlegth" << "200"
        << QVariant(true);
    QTest::newRow("premium switched off")
        << "ebaymaxlegth" << "200" << "eBayPremium" << QVariant(true) << "toggle" << "ebaymaxlegth" << "65"
        << QVariant(false);
    QTest::newRow("sync pause below 15") << "ExtSyncMin" << "7" << "ExtSyncMin" << QVariant(15) << "" << "ExtSyncMin"
                                         << "15" << QVariant(15);
    QTest::newRow("sync pause not a number") << "ExtSyncMin" << "abc" << "ExtSyncMin" << QVariant(15) << ""
                                             << "ExtSyncMin" << "15" << QVariant(15);
    QTest::newRow("sync pause changed") << "ExtSyncMin" << "" << "ExtSyncMin" << QVariant(60) << "240" << "ExtSyncMin"
                                        << "240" << QVariant(240);
    QTest::newRow("en_US reads as English") << "currentLanguage" << "en_US" << "SelectLanguage" << QVariant(2) << ""
                                            << "currentLanguage" << "en_EN" << QVariant(2);
    QTest::newRow("language chosen") << "currentLanguage" << "" << "SelectLanguage" << QVariant(0) << "3"
                                     << "currentLanguage" << "nl_NL" << QVariant(3);
    QTest::newRow("address kept while notices are off")
        << "EmailTarget" << "" << "EmailTarget" << QVariant(QString()) << "no address" << "EmailTarget"
        << "no address" << QVariant(QStringLiteral("no address"));
    QTest::newRow("old browser key moves to the linux key")
        << "ownbrowserpath" << "/usr/bin/old" << "OwnBrowserPath" << QVariant(QStringLiteral("/usr/bin/old")) << ""
        << "ownbrowserpath_linux" << "/usr/bin/old" << QVariant(QStringLiteral("/usr/bin/old"));
    QTest::newRow("backup folder") << "backuppath_linux" << "/tmp/b" << "BackupPath"
                                   << QVariant(QStringLiteral("/tmp/b")) << "/tmp/c" << "backuppath_linux" << "/tmp/c"
                                   << QVariant(QStringLiteral("/tmp/c"));
    QTest::newRow("agent sound") << "AgentSound" << "ping.wav" << "SearchAgentSound"
                                 << QVariant(QStringLiteral("ping.wav")) << "" << "AgentSound" << "ping.wav"
                                 << QVariant(QStringLiteral("ping.wav"));
}

void TestSettings::optionRoundTrip()
{
    QFETCH(QString, option);
    QFETCH(QString, stored);
    QFETCH(QString, widget);
    QFETCH(QVariant, shown);
    QFETCH(QString, change);
    QFETCH(QString, writtenKey);
    QFETCH(QString, written);
    QFETCH(QVariant, reopened);

    if (!stored.isEmpty())
        QVERIFY(db().setOption(option, stored));
    {
        auto dialog = open();
        QWidget *w = child<QWidget>(dialog.get(), widget.toLatin1().constData());
        QCOMPARE(widgetValue(w), shown);
        changeWidget(w, change);
        dialog->accept();
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        if (option == QLatin1String("currentLanguage"))
            QCOMPARE(dialog->messages.size(), change.isEmpty() ? 0 : 1);
    }
    QCOMPARE(db().getOption(writtenKey).valueOr(QStringLiteral("<none>")), written);
    auto again = open();
    QCOMPARE(widgetValue(child<QWidget>(again.get(), widget.toLatin1().constData())), reopened);
}

void TestSettings::olderPopUpsOnlyWithPopUps()
{
    QVERIFY(db().setOption(QStringLiteral("PopUpConversations"), QStringLiteral("0")));
    QVERIFY(db().setOption(QStringLiteral("PopUpConversationsOld"), QStringLiteral("1")));
    auto dialog = open();
    auto *old = child<QCheckBox>(dialog.get(), "PopUpConversationsOld");
    QVERIFY(!old->isEnabled());
    old->setChecked(true);
    dialog->accept();
    QCOMPARE(db().getOption(QStringLiteral("PopUpConversationsOld")).valueOr(QString()), QStringLiteral("0"));
    dialog.reset();

    auto again = open();
    child<QCheckBox>(again.get(), "PopUpConversations")->setChecked(true);
    QVERIFY(child<QCheckBox>(again.get(), "PopUpConversationsOld")->isEnabled());
}

void TestSettings::emailAddressRefused_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("empty") << QString();
    QTest::newRow("no at") << QStringLiteral("name.example.org");
    QTest::newRow("no dot") << QStringLiteral("name@example");
}

void TestSettings::emailAddressRefused()
{
    QFETCH(QString, address);
    QVERIFY(db().setOption(QStringLiteral("KillTemplate"), QStringLiteral("0")));
    auto dialog = open();
    child<QCheckBox>(dialog.get(), "EmailNotify")->setChecked(true);
    QVERIFY(child<QLineEdit>(dialog.get(), "EmailTarget")->isEnabled());
    child<QLineEdit>(dialog.get(), "EmailTarget")->setText(address);
    child<QCheckBox>(dialog.get(), "KillTemplate")->setChecked(true);
    dialog->accept();
    QCOMPARE(dialog->messages,
             QStringList{QStringLiteral("Du musst eine gültige E-Mail-Adresse für E-Mailbenachrichtigungen angeben")});
    QCOMPARE(dialog->kinds, QList<int>{1});
    QVERIFY(dialog->result() != QDialog::Accepted);
    QCOMPARE(db().getOption(QStringLiteral("KillTemplate")).valueOr(QString()), QStringLiteral("0"));
    QCOMPARE(db().getOption(QStringLiteral("EmailNotify")).valueOr(QStringLiteral("0")), QStringLiteral("0"));
}

// The options are stored together or not at all: refused, the dialog says so and stays open,
// and a second OK stores them once the database takes them.
void TestSettings::refusedWritesKeepTheFormOpen()
{
    QVERIFY(db().setOption(QStringLiteral("ExtendAds"), QStringLiteral("1")));
    QVERIFY(db().setOption(QStringLiteral("KillTemplate"), QStringLiteral("0")));
    QVERIFY(db().executeSQL(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON options WHEN NEW.optionname = "
                                           "'KillTemplate' BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")));
    auto dialog = open();
    child<QCheckBox>(dialog.get(), "ExtendAds")->setChecked(false);
    child<QCheckBox>(dialog.get(), "KillTemplate")->setChecked(true);
    dialog->accept();
    QVERIFY(dialog->result() != QDialog::Accepted);
    QCOMPARE(dialog->kinds, QList<int>{2});
    QVERIFY2(dialog->messages.value(0).startsWith(QStringLiteral("Die Einstellungen konnten nicht gespeichert werden")),
             qPrintable(dialog->messages.value(0)));
    QCOMPARE(db().getOption(QStringLiteral("ExtendAds")).valueOr(QString()), QStringLiteral("1"));

    QVERIFY(db().executeSQL(QStringLiteral("DROP TRIGGER refuse")));
    dialog->accept();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(db().getOption(QStringLiteral("ExtendAds")).valueOr(QString()), QStringLiteral("0"));
    QCOMPARE(db().getOption(QStringLiteral("KillTemplate")).valueOr(QString()), QStringLiteral("1"));
}

void TestSettings::scale_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("choose");
    QTest::addColumn<double>("written");
    QTest::newRow("unset is 100%") << QVariant() << 0 << -1 << 1.0;
    QTest::newRow("0 is 100%") << QVariant(0) << 0 << -1 << 1.0;
    QTest::newRow("negative is 100%") << QVariant(-2) << 0 << -1 << 1.0;
    QTest::newRow("90%") << QVariant(0.9) << 2 << -1 << 0.9;
    QTest::newRow("system chosen") << QVariant(1) << 0 << 6 << 0.5;
    QTest::newRow("unknown value kept") << QVariant(0.33) << -1 << -1 << 0.33;
}

void TestSettings::scale()
{
    QFETCH(QVariant, stored);
    QFETCH(int, index);
    QFETCH(int, choose);
    QFETCH(double, written);
    if (stored.isValid())
        QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2")).setValue(QStringLiteral("UseScale"), stored);
    auto dialog = open();
    auto *box = child<QComboBox>(dialog.get(), "UseScale");
    QCOMPARE(box->count(), 7);
    QCOMPARE(box->currentIndex(), index);
    if (choose >= 0)
        box->setCurrentIndex(choose);
    dialog->accept();
    QCOMPARE(QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2")).value(QStringLiteral("UseScale")).toDouble(),
             written);
}

void TestSettings::networkFile()
{
    const QString path = m_dir->dataPath() + QStringLiteral("mysql.setup");
    {
        QSettings file(path, QSettings::IniFormat);
        file.setValue(QStringLiteral("hostname"), QStringLiteral("mysql.adverdo-cloud.de"));
        file.setValue(QStringLiteral("port"), 3307);
        file.setValue(QStringLiteral("password"), SimpleCrypt(CryptKeys::settingsKey()).encryptToString(QStringLiteral("s3cret")));
    }
    {
        auto dialog = open();
        QCOMPARE(child<QLineEdit>(dialog.get(), "MySQLHostName")->text(), QStringLiteral("mysql.adverdo.de"));
        QCOMPARE(child<QLineEdit>(dialog.get(), "MySQLPassword")->text(), QStringLiteral("s3cret"));
        QCOMPARE(child<QSpinBox>(dialog.get(), "MySQLPort")->value(), 3307);
        QVERIFY(!child<QLineEdit>(dialog.get(), "MySQLHostName")->isEnabled());
        QVERIFY(!child<QPushButton>(dialog.get(), "MySQLUploadLocalData")->isEnabled());
        child<QLineEdit>(dialog.get(), "MySQLDatabaseName")->setText(QStringLiteral("shop"));
        child<QLineEdit>(dialog.get(), "MySQLUsername")->setText(QStringLiteral("anna"));
        child<QLineEdit>(dialog.get(), "MySQLPassword")->setText(QStringLiteral("n3u"));
        child<QCheckBox>(dialog.get(), "MySQLSyncWorkstation")->setChecked(true);
        dialog->accept();
        QCOMPARE(qApp->property("mysqlsyncworkstation"), QVariant(true));
    }
    QSettings file(path, QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("hostname")).toString(), QStringLiteral("mysql.adverdo.de"));
    QCOMPARE(file.value(QStringLiteral("database")).toString(), QStringLiteral("shop"));
    QCOMPARE(file.value(QStringLiteral("active")).toBool(), false);
    const QString scrambled = file.value(QStringLiteral("password")).toString();
    QVERIFY(!scrambled.contains(QLatin1String("n3u")));
    QCOMPARE(SimpleCrypt(CryptKeys::settingsKey()).decryptToString(scrambled), QStringLiteral("n3u"));
    QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

    auto again = open();
    QCOMPARE(child<QLineEdit>(again.get(), "MySQLUsername")->text(), QStringLiteral("anna"));
    QVERIFY(child<QCheckBox>(again.get(), "MySQLSyncWorkstation")->isChecked());
    child<QCheckBox>(again.get(), "MySQLActive")->setChecked(true);
    QVERIFY(child<QLineEdit>(again.get(), "MySQLHostName")->isEnabled());
    QVERIFY(child<QToolButton>(again.get(), "MySQLImagePathSelect")->isEnabled());
    QVERIFY(!child<QPushButton>(again.get(), "MySQLUploadLocalData")->isEnabled());
}

void TestSettings::systemDatabaseNameRefused()
{
    auto dialog = open();
    child<QCheckBox>(dialog.get(), "MySQLActive")->setChecked(true);
    child<QLineEdit>(dialog.get(), "MySQLDatabaseName")->setText(QStringLiteral("MySQL"));
    QString error;
    QVERIFY(!dialog->testMySql(error));
    QVERIFY(error.startsWith(QLatin1String("Der Datenbankname darf nicht MySQL lauten")));
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("connectionTest")));
    dialog->accept();
    QCOMPARE(dialog->messages, QStringList{error});
    QVERIFY(!QFile::exists(m_dir->dataPath() + QStringLiteral("mysql.setup")));
}

void TestSettings::communityPageAndOk()
{
    auto dialog = std::unique_ptr<TestSetup>(new TestSetup(nullptr, nullptr));
    QVERIFY(!child<QWidget>(dialog.get(), "CommunityTab")->isEnabled());
    dialog->setTabToTemplates();
    auto *tabs = child<QTabWidget>(dialog.get(), "tabWidget");
    QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("MessageTab"));
    QPushButton *ok = child<QDialogButtonBox>(dialog.get(), "buttonBox")->button(QDialogButtonBox::Ok);
    tabs->setCurrentWidget(child<QWidget>(dialog.get(), "CommunityTab"));
    QVERIFY(!ok->isEnabled());
    tabs->setCurrentIndex(1);
    QVERIFY(ok->isEnabled());
    dialog.reset();

    auto withCommunity = open();
    QVERIFY(child<QWidget>(withCommunity.get(), "CommunityTab")->isEnabled());
    child<QCheckBox>(withCommunity.get(), "privateChat")->setChecked(true);
    QCOMPARE(db().getOption(QStringLiteral("private_accepted")).valueOr(QString()), QStringLiteral("1"));
}

void TestSettings::passwordHashForms()
{
    const QString stored = SettingsPassword::hash(QStringLiteral("geheim"));
    QVERIFY(stored.startsWith(QLatin1String("pbkdf2-sha256$")));
    QVERIFY(stored != SettingsPassword::hash(QStringLiteral("geheim")));  // salted
    QVERIFY(SettingsPassword::verify(QStringLiteral("geheim"), stored));
    QVERIFY(!SettingsPassword::verify(QStringLiteral("Geheim"), stored));
    QVERIFY(!SettingsPassword::isLegacy(stored));
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash("geheim", QCryptographicHash::Md5).toHex());
    QVERIFY(SettingsPassword::isLegacy(md5));
    QVERIFY(SettingsPassword::verify(QStringLiteral("geheim"), md5));
    QVERIFY(!SettingsPassword::verify(QStringLiteral("other"), md5));
    QVERIFY(!SettingsPassword::verify(QString(), QString()));
    QVERIFY(!SettingsPassword::verify(QStringLiteral("x"), QStringLiteral("pbkdf2-sha256$0$AA==$AA==")));
}

void TestSettings::passwordSetAndUnlock()
{
    {
        auto dialog = open();
        QVERIFY(child<QFrame>(dialog.get(), "PasswordFrame")->isHidden());
        dialog->newPassword = QStringLiteral("geheim");
        child<QCheckBox>(dialog.get(), "ProtectWithPassword")->setChecked(true);
        dialog->accept();
    }
    const QString stored = db().getOption(QStringLiteral("setuppw")).valueOr(QString());
    QVERIFY(stored.startsWith(QLatin1String("pbkdf2-sha256$")));
    QVERIFY(SettingsPassword::verify(QStringLiteral("geheim"), stored));

    auto dialog = open();
    QVERIFY(!child<QFrame>(dialog.get(), "PasswordFrame")->isHidden());
    // The lock bar speaks the seller's language.
    QCOMPARE(child<QLabel>(dialog.get(), "label_12")->text(), QStringLiteral("Passwort"));
    QVERIFY(!child<QWidget>(dialog.get(), "tabWidget")->isEnabled());
    QVERIFY(!child<QWidget>(dialog.get(), "buttonBox")->isEnabled());
    child<QLineEdit>(dialog.get(), "UnlockPassword")->setText(QStringLiteral("geheim"));
    QMetaObject::invokeMethod(dialog.get(), "on_UnlockButton_clicked");
    QVERIFY(child<QFrame>(dialog.get(), "PasswordFrame")->isHidden());
    QVERIFY(child<QWidget>(dialog.get(), "tabWidget")->isEnabled());
    QVERIFY(child<QWidget>(dialog.get(), "buttonBox")->isEnabled());
    QVERIFY(dialog->messages.isEmpty());
    QCOMPARE(db().getOption(QStringLiteral("setuppw")).valueOr(QString()), stored);
}

void TestSettings::wrongPasswordCloses()
{
    QVERIFY(db().setOption(QStringLiteral("setuppw"), SettingsPassword::hash(QStringLiteral("geheim"))));
    auto dialog = open();
    dialog->setResult(-1);
    child<QLineEdit>(dialog.get(), "UnlockPassword")->setText(QStringLiteral("falsch"));
    QMetaObject::invokeMethod(dialog.get(), "on_UnlockPassword_returnPressed");
    QVERIFY(!child<QFrame>(dialog.get(), "PasswordFrame")->isEnabled());
    QTRY_COMPARE(dialog->result(), int(QDialog::Rejected));
    QCOMPARE(dialog->messages, QStringList{QStringLiteral("Das eingegebene Passwort war leider nicht richtig")});
    QCOMPARE(dialog->kinds, QList<int>{1});
}

void TestSettings::legacyPasswordUpgraded()
{
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash("geheim", QCryptographicHash::Md5).toHex());
    QVERIFY(db().setOption(QStringLiteral("setuppw"), md5));
    {
        auto dialog = open();
        QVERIFY(!child<QFrame>(dialog.get(), "PasswordFrame")->isHidden());
        child<QLineEdit>(dialog.get(), "UnlockPassword")->setText(QStringLiteral("geheim"));
        QMetaObject::invokeMethod(dialog.get(), "on_UnlockButton_clicked");
        QVERIFY(child<QWidget>(dialog.get(), "tabWidget")->isEnabled());
        // Upgraded at once, even when the dialog is then cancelled.
        dialog->reject();
    }
    const QString stored = db().getOption(QStringLiteral("setuppw")).valueOr(QString());
    QVERIFY(stored.startsWith(QLatin1String("pbkdf2-sha256$")));
    QVERIFY(SettingsPassword::verify(QStringLiteral("geheim"), stored));
    // The next OK keeps the upgraded value.
    auto dialog = open();
    child<QLineEdit>(dialog.get(), "UnlockPassword")->setText(QStringLiteral("geheim"));
    QMetaObject::invokeMethod(dialog.get(), "on_UnlockButton_clicked");
    dialog->accept();
    QCOMPARE(db().getOption(QStringLiteral("setuppw")).valueOr(QString()), stored);
}

void TestSettings::unreadableOptionsLockTheFormAndStoreNothing_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("the settings password") << "setuppw";
    QTest::newRow("the extension of ads") << "ExtendAds";
    QTest::newRow("the language") << "currentLanguage";
    QTest::newRow("a community option") << "CommunityPics";
}

// An option of the form can't be read: the form would show its default, store it on OK and, for
// the password, stand open. It stays locked, says why, and OK stores nothing; once the option
// reads again, "Erneut versuchen" shows the stored values and, with a password, its lock.
void TestSettings::unreadableOptionsLockTheFormAndStoreNothing()
{
    QFETCH(QString, option);
    const bool withPassword = option == QLatin1String("setuppw");
    if (withPassword)
        QVERIFY(db().setOption(QStringLiteral("setuppw"), SettingsPassword::hash(QStringLiteral("geheim"))));
    QVERIFY(db().setOption(QStringLiteral("ExtendAds"), QStringLiteral("0")));
    QVERIFY(db().setOption(QStringLiteral("currentLanguage"), QStringLiteral("de_DE")));
    QVERIFY(db().setOption(QStringLiteral("CommunityPics"), QStringLiteral("0")));
    const QString password = db().getOption(QStringLiteral("setuppw")).valueOr(QString());
    auto unreadable = std::make_unique<UnreadableOptions>(db().database(), QStringList{option});
    auto dialog = open();
    QPushButton *ok = child<QDialogButtonBox>(dialog.get(), "buttonBox")->button(QDialogButtonBox::Ok);
    QVERIFY(!child<QWidget>(dialog.get(), "tabWidget")->isEnabled());
    QVERIFY(!ok->isEnabled());
    QVERIFY(child<QFrame>(dialog.get(), "PasswordFrame")->isHidden());
    QVERIFY2(child<QLabel>(dialog.get(), "ReadLockReason")
                 ->text()
                 .startsWith(QStringLiteral("Die Einstellungen können gerade nicht gelesen werden: ")),
             qPrintable(child<QLabel>(dialog.get(), "ReadLockReason")->text()));
    QCOMPARE(child<QComboBox>(dialog.get(), "SelectLanguage")->count(), 0);
    dialog->setTabToTemplates();
    QVERIFY(!ok->isEnabled());
    dialog->accept();
    QVERIFY(dialog->result() != QDialog::Accepted);
    unreadable.reset();
    QCOMPARE(db().getOption(QStringLiteral("setuppw")).valueOr(QString()), password);
    QCOMPARE(db().getOption(QStringLiteral("ExtendAds")).valueOr(QString()), QStringLiteral("0"));
    QCOMPARE(db().getOption(QStringLiteral("currentLanguage")).valueOr(QString()), QStringLiteral("de_DE"));

    child<QPushButton>(dialog.get(), "ReadLockRetry")->click();
    QVERIFY(child<QWidget>(dialog.get(), "ReadLock")->isHidden());
    QCOMPARE(child<QFrame>(dialog.get(), "PasswordFrame")->isHidden(), !withPassword);
    QCOMPARE(child<QWidget>(dialog.get(), "tabWidget")->isEnabled(), !withPassword);
    QVERIFY(!child<QCheckBox>(dialog.get(), "ExtendAds")->isChecked());
    QVERIFY(!child<QCheckBox>(dialog.get(), "CommunityPics")->isChecked());
    QCOMPARE(child<QComboBox>(dialog.get(), "SelectLanguage")->currentData().toString(), QStringLiteral("de_DE"));
    QVERIFY(dialog->messages.isEmpty());
}

// Another program holds the file while the settings open: the Konten tab lists no account as if
// none were stored, the language shows no default, OK stores nothing. Once free, "Erneut
// versuchen" shows them; held again at OK, the dialog stays open with the edit and says why.
void TestSettings::heldFileLocksTheFormAndRefusesTheSave()
{
    const int account = db().insertSql(
        QStringLiteral("INSERT INTO accounts (accountname, platform, active) VALUES ('Laden', 'Quoka', 1)"), {});
    QVERIFY(account > 0);
    QVERIFY(db().setOption(QStringLiteral("currentLanguage"), QStringLiteral("de_DE")));
    QVERIFY(db().setOption(QStringLiteral("ExtendAds"), QStringLiteral("1")));
    const QString file = db().getCurrentDataDir() + Dbfunc::getDatabaseName();
    auto hold = std::make_unique<HeldFile>(file);
    auto dialog = open();
    QPushButton *ok = child<QDialogButtonBox>(dialog.get(), "buttonBox")->button(QDialogButtonBox::Ok);
    QVERIFY(!child<QWidget>(dialog.get(), "tabWidget")->isEnabled());
    QVERIFY(!ok->isEnabled());
    QCOMPARE(child<QLabel>(dialog.get(), "ReadLockReason")->text(),
             QStringLiteral("Die Einstellungen können gerade nicht gelesen werden: Datenbank belegt"));
    dialog->accept();
    dialog->reject();
    hold.reset();
    QCOMPARE(db().getOption(QStringLiteral("currentLanguage")).valueOr(QString()), QStringLiteral("de_DE"));

    child<QPushButton>(dialog.get(), "ReadLockRetry")->click();
    QVERIFY(ok->isEnabled());
    auto *accounts = child<QTreeWidget>(dialog.get(), "treeWidget");
    QCOMPARE(accounts->topLevelItemCount(), 1);
    QCOMPARE(accounts->topLevelItem(0)->text(4), QString::number(account));
    QCOMPARE(child<QComboBox>(dialog.get(), "SelectLanguage")->currentData().toString(), QStringLiteral("de_DE"));

    child<QCheckBox>(dialog.get(), "ExtendAds")->setChecked(false);
    hold = std::make_unique<HeldFile>(file);
    dialog->accept();
    QVERIFY(dialog->result() != QDialog::Accepted);
    QCOMPARE(dialog->messages,
             QStringList{"Die Einstellungen konnten nicht gespeichert werden: Datenbank belegt"});
    QVERIFY(!child<QCheckBox>(dialog.get(), "ExtendAds")->isChecked());
    hold.reset();
    dialog->accept();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(db().getOption(QStringLiteral("ExtendAds")).valueOr(QString()), QStringLiteral("0"));
    QCOMPARE(db().getOption(QStringLiteral("currentLanguage")).valueOr(QString()), QStringLiteral("de_DE"));
}

void TestSettings::recordDialogsUnreadWhileHeld_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("field"); // the line edit that shows the stored record
    QTest::addColumn<QString>("stored");
    QTest::newRow("short-cut") << "shortcut" << "ShortCutName" << "mfg";
    QTest::newRow("reply template") << "template" << "messagename" << "Gruß";
    QTest::newRow("account") << "account" << "_username" << "anna@example.org";
}

// A record dialog opened while another program holds the file shows no empty record and can't
// store one (over the stored one, or as a second account); once free, "Erneut versuchen" shows it.
void TestSettings::recordDialogsUnreadWhileHeld()
{
    QFETCH(QString, kind);
    QFETCH(QString, field);
    QFETCH(QString, stored);
    const int shortCut =
        db().insertSql(QStringLiteral("INSERT INTO textshortcuts (shortcut, mtext) VALUES ('mfg', 'Mit Gruß')"), {});
    const int reply = db().insertSql(
        QStringLiteral("INSERT INTO messagetemplates (messagename, messagetext) VALUES ('Gruß', 'Hallo')"), {});
    const int account = db().insertSql(QStringLiteral("INSERT INTO accounts (accountname, platform, username, active) "
                                                      "VALUES ('Laden', 'Quoka', 'anna@example.org', 1)"),
                                       {});
    QVERIFY(shortCut > 0 && reply > 0 && account > 0);
    const QString file = db().getCurrentDataDir() + Dbfunc::getDatabaseName();
    MessageRecorder recorder;
    auto hold = std::make_unique<HeldFile>(file);
    std::unique_ptr<QDialog> dialog;
    if (kind == QLatin1String("shortcut"))
        dialog.reset(new SetupShortCuts(nullptr, &db(), shortCut));
    else if (kind == QLatin1String("template"))
        dialog.reset(new SetupMessageTemplate(nullptr, reply));
    else
        dialog.reset(new SetupAccount(QStringLiteral("Quoka"), QString::number(account), nullptr));
    QPushButton *ok = child<QDialogButtonBox>(dialog.get(), "buttonBox")->button(QDialogButtonBox::Ok);
    QVERIFY(!ok->isEnabled());
    QVERIFY(!child<QLineEdit>(dialog.get(), qPrintable(field))->isEnabled());
    QVERIFY2(child<QLabel>(dialog.get(), "ReadLockReason")->text().endsWith(QStringLiteral(": Datenbank belegt")),
             qPrintable(child<QLabel>(dialog.get(), "ReadLockReason")->text()));
    dialog->accept();
    QVERIFY(dialog->result() != QDialog::Accepted);
    QVERIFY(recorder.messages.isEmpty());
    hold.reset();
    QCOMPARE(db().selectCount(QStringLiteral("SELECT id FROM accounts")).value(), 1);

    child<QPushButton>(dialog.get(), "ReadLockRetry")->click();
    QVERIFY(ok->isEnabled());
    QCOMPARE(child<QLineEdit>(dialog.get(), qPrintable(field))->text(), stored);
}

void TestSettings::mainDialogsOnTheServer_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<bool>("outage"); // else another client holds the options table
    for (const char *dialog : {"search agents", "block list", "settings"}) {
        QTest::addRow("%s, outage", dialog) << dialog << true;
        QTest::addRow("%s, table lock", dialog) << dialog << false;
    }
}

// On the network edition the three main dialogs opened during an outage or under another client's
// lock of the options table stay locked with the German cause and store nothing; once the server
// answers, a retry shows the stored values; a save refused the same way keeps the dialog open
// with the edit, and goes through once the server takes it.
void TestSettings::mainDialogsOnTheServer()
{
    QFETCH(QString, dialog);
    QFETCH(bool, outage);
    if (!ThrowawayMariaDb::available())
        QSKIP("MariaDB server programs not installed");
    ThrowawayMariaDb server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    const MySqlTestEnv env = server.env();
    const QString holderName = QStringLiteral("lock_holder");
    QSqlDatabase holder;
    auto holderRuns = [&holder](const QString &sql) {
        QSqlQuery query(holder);
        const bool ran = query.exec(sql);
        if (!ran)
            qWarning().noquote() << sql << "failed:" << query.lastError().text();
        return ran;
    };
    QVERIFY(env.open(holderName));
    holder = QSqlDatabase::database(holderName);
    // The server's own wait for a table lock is a day; a session opened from now on waits two seconds.
    QVERIFY(holderRuns(QStringLiteral("SET GLOBAL lock_wait_timeout = 2")));
    holder = QSqlDatabase();
    m_main.reset();
    Dbfunc::Close(); // ends every connection, the holder's too
    writeMysqlSetup(m_dir->dataPath(), env.host, env.port, env.user, env.password, env.database, false);
    m_main.reset(new Dbfunc(m_dir->dataPath()));
    QVERIFY2(db().isMysql && db().lastError.isEmpty(), qPrintable(db().lastError));
    QVERIFY(env.open(holderName));
    holder = QSqlDatabase::database(holderName);
    QVERIFY(db().setOption(QStringLiteral("globalignore"), QStringLiteral("defekt")));
    QVERIFY(db().setOption(QStringLiteral("spamfilter"), QStringLiteral("kaufe alles")));
    QVERIFY(db().setOption(QStringLiteral("currentLanguage"), QStringLiteral("de_DE")));
    const QString cause = outage ? QStringLiteral("Datenbankserver nicht erreichbar") : QStringLiteral("Datenbank belegt");
    auto fault = [&] {
        if (outage)
            server.stop();
        else
            QVERIFY(holderRuns(QStringLiteral("LOCK TABLES options WRITE")));
    };
    auto mend = [&] {
        if (outage)
            QVERIFY2(server.start(), qPrintable(server.error()));
        else
            QVERIFY(holderRuns(QStringLiteral("UNLOCK TABLES")));
    };

    MessageRecorder recorder;
    fault();
    std::unique_ptr<QDialog> shown;
    QStringList *messages = &recorder.messages;
    if (dialog == QLatin1String("search agents")) {
        shown.reset(new SearchAgentSetup(nullptr, &db()));
    } else if (dialog == QLatin1String("block list")) {
        shown.reset(new BlockList(nullptr));
    } else {
        auto *settings = new TestSetup(nullptr, &m_community);
        messages = &settings->messages;
        shown.reset(settings);
    }
    QPushButton *ok = shown->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    QVERIFY(!ok->isEnabled());
    const QString reason = child<QLabel>(shown.get(), "ReadLockReason")->text();
    QVERIFY2(reason.endsWith(QStringLiteral(": ") + cause), qPrintable(reason));
    shown->accept();
    QVERIFY(shown->result() != QDialog::Accepted);

    // Read on the test's connection, which may have to be opened again after the outage first.
    auto stored = [this](const QString &name) {
        OptionRead read = db().getOption(name);
        for (int i = 0; !read.ok() && i < 50; ++i) {
            QTest::qWait(100);
            read = db().getOption(name);
        }
        return read.ok() ? read.valueOr(QString()) : QStringLiteral("<unread>");
    };
    mend();
    auto *retry = child<QPushButton>(shown.get(), "ReadLockRetry");
    QTRY_VERIFY_WITH_TIMEOUT((retry->click(), ok->isEnabled()), 3 * Dbfunc::kReopenPauseMs);
    QCOMPARE(stored(QStringLiteral("globalignore")), QStringLiteral("defekt"));
    QCOMPARE(stored(QStringLiteral("spamfilter")), QStringLiteral("kaufe alles"));
    QCOMPARE(stored(QStringLiteral("currentLanguage")), QStringLiteral("de_DE"));

    QString option;
    QString edited;
    if (auto *agents = qobject_cast<SearchAgentSetup *>(shown.get())) {
        auto *ignore = agents->findChild<QPlainTextEdit *>();
        QCOMPARE(ignore->toPlainText(), QStringLiteral("defekt"));
        ignore->setPlainText(QStringLiteral("defekt\nbastler"));
        option = QStringLiteral("globalignore");
        edited = QStringLiteral("defekt,bastler");
    } else if (qobject_cast<BlockList *>(shown.get())) {
        auto *filter = child<QPlainTextEdit>(shown.get(), "plainTextEdit");
        QCOMPARE(filter->toPlainText(), QStringLiteral("kaufe alles"));
        filter->setPlainText(QStringLiteral("kaufe alles\ngewinn"));
        option = QStringLiteral("spamfilter");
        edited = QStringLiteral("kaufe alles\ngewinn");
    } else {
        auto *language = child<QComboBox>(shown.get(), "SelectLanguage");
        QCOMPARE(language->currentData().toString(), QStringLiteral("de_DE"));
        language->setCurrentIndex(3);
        option = QStringLiteral("currentLanguage");
        edited = QStringLiteral("nl_NL");
    }
    const QString before = stored(option);
    fault();
    ok->click();
    QVERIFY(shown->result() != QDialog::Accepted);
    QVERIFY2(messages->size() == 1 && messages->first().endsWith(QStringLiteral(": ") + cause),
             qPrintable(messages->join(QLatin1Char('|'))));
    mend();
    QCOMPARE(stored(option), before);
    // A connection that sat idle across the restart is reopened before the write.
    QTRY_VERIFY_WITH_TIMEOUT((ok->click(), shown->result() == QDialog::Accepted), 3 * Dbfunc::kReopenPauseMs);
    QCOMPARE(stored(option), edited);
    shown.reset();
    holder = QSqlDatabase();
    m_main.reset();
    resetStorageState();
}

void TestSettings::refusedCommunityWrites_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("control");
    QTest::newRow("pictures switch") << "CommunityPics" << "CommunityPics";
    QTest::newRow("private chat switch") << "private_accepted" << "privateChat";
    QTest::newRow("sign-in") << "CommunityPassword" << "ConnectCommunityUser";
}

// A community write the database refuses is told, never passed over: a switch goes back to what
// is stored, a sign-in keeps the dialog open with what was typed and stores neither half.
void TestSettings::refusedCommunityWrites()
{
    QFETCH(QString, option);
    QFETCH(QString, control);
    StandInServer server;
    server.on("POST", "/relay/community/v2_checkaccount.php",
              StandInReply::json(R"({"Ack":"Success","UserId":7,"Token":"tk"})"));
    qApp->setProperty("avapiurl", server.url(QStringLiteral("/relay")));
    QVERIFY(db().setOption(QStringLiteral("CommunityPics"), QStringLiteral("1")));
    QVERIFY(db().setOption(QStringLiteral("private_accepted"), QStringLiteral("0")));
    QVERIFY(db().setOption(QStringLiteral("CommunityName"), QStringLiteral("alt")));
    for (const char *when : {"INSERT", "UPDATE"})
        QVERIFY(db().executeSQL(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON options WHEN NEW.optionname = "
                                               "'%2' BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")
                                    .arg(QLatin1String(when), option)));
    auto dialog = open();
    if (auto *box = qobject_cast<QCheckBox *>(requireChild<QWidget>(dialog.get(), control))) {
        const bool before = box->isChecked();
        box->setChecked(!before);
        QCOMPARE(box->isChecked(), before);
        QCOMPARE(dialog->messages, QStringList{"Die Einstellung konnte nicht gespeichert werden: Datenträger voll"});
    } else {
        child<QLineEdit>(dialog.get(), "communityUsername")->setText(QStringLiteral("anna_b"));
        child<QLineEdit>(dialog.get(), "communityPassword")->setText(QStringLiteral("geheim1"));
        child<QPushButton>(dialog.get(), "ConnectCommunityUser")->click();
        QVERIFY(dialog->result() != QDialog::Accepted);
        QCOMPARE(dialog->messages,
                 QStringList{"Die Community-Anmeldung konnte nicht gespeichert werden: Datenträger voll"});
        QCOMPARE(child<QLineEdit>(dialog.get(), "communityUsername")->text(), QStringLiteral("anna_b"));
        QVERIFY(child<QWidget>(dialog.get(), "tabWidget")->isEnabled());
    }
    QCOMPARE(dialog->kinds, QList<int>{2});
    QCOMPARE(db().getOption(QStringLiteral("CommunityPics")).valueOr(QString()), QStringLiteral("1"));
    QCOMPARE(db().getOption(QStringLiteral("private_accepted")).valueOr(QString()), QStringLiteral("0"));
    QCOMPARE(db().getOption(QStringLiteral("CommunityName")).valueOr(QString()), QStringLiteral("alt"));
}

void TestSettings::passwordRemoved()
{
    QVERIFY(db().setOption(QStringLiteral("setuppw"), SettingsPassword::hash(QStringLiteral("geheim"))));
    {
        auto dialog = open();
        child<QLineEdit>(dialog.get(), "UnlockPassword")->setText(QStringLiteral("geheim"));
        QMetaObject::invokeMethod(dialog.get(), "on_UnlockButton_clicked");
        child<QCheckBox>(dialog.get(), "ProtectWithPassword")->setChecked(false);
        dialog->accept();
    }
    QCOMPARE(db().getOption(QStringLiteral("setuppw")).valueOr(QStringLiteral("<none>")), QStringLiteral("<none>"));
    {
        // Ticking without entering a password stores none.
        auto dialog = open();
        QVERIFY(child<QFrame>(dialog.get(), "PasswordFrame")->isHidden());
        child<QCheckBox>(dialog.get(), "ProtectWithPassword")->setChecked(true);
        dialog->accept();
    }
    QCOMPARE(db().getOption(QStringLiteral("setuppw")).valueOr(QStringLiteral("<none>")), QStringLiteral("<none>"));
}

namespace {
int addAccount(Dbfunc &db, const QString &name, const QString &platform)
{
    return db.insertSql(QStringLiteral("INSERT INTO accounts (accountname, platform, active) VALUES (?, ?, 1)"),
                        {name, platform});
}

int addAd(Dbfunc &db, const QString &title, int folder, const QVariantMap &values)
{
    QVariantMap row = values;
    row.insert(QStringLiteral("title"), title);
    row.insert(QStringLiteral("folder"), folder);
    return db.insertSqlClean(row, QStringLiteral("items"));
}

QString adValue(Dbfunc &db, int id, const QString &column)
{
    return db.selectOne(QStringLiteral("SELECT %1 FROM items WHERE id=?").arg(column), {id}).value();
}

void selectAccount(QTreeWidget *list, int id)
{
    list->clearSelection();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(4) == QString::number(id))
            list->topLevelItem(i)->setSelected(true);
    }
}
} // namespace

void TestSettings::accountDelete()
{
    const int ebay = addAccount(db(), QStringLiteral("Laden"), QStringLiteral("eBay Kleinanzeigen"));
    const int shpock = addAccount(db(), QStringLiteral("Flohmarkt"), QStringLiteral("shpock"));
    const int other = addAccount(db(), QStringLiteral("Anderes"), QStringLiteral("eBay Kleinanzeigen"));
    const QVariantMap onEbay{{QStringLiteral("account"), ebay}, {QStringLiteral("state"), QStringLiteral("ACTIVE")},
                             {QStringLiteral("itemid"), QStringLiteral("123")}, {QStringLiteral("ebay_active"), 1}};
    const int active = addAd(db(), QStringLiteral("aktiv"), -9, onEbay);
    const int outbox = addAd(db(), QStringLiteral("ausgang"), -2, onEbay);
    const QVariantMap onOther{{QStringLiteral("account"), other}, {QStringLiteral("state"), QStringLiteral("ACTIVE")},
                              {QStringLiteral("itemid"), QStringLiteral("9")}, {QStringLiteral("ebay_active"), 1}};
    const int untouched = addAd(db(), QStringLiteral("anderes"), -9, onOther);
    // Ads that live on shpock only: one with a paused listing of another account, one without.
    const int paused = addAd(db(), QStringLiteral("pausiert"), -7, {});
    const int bare = addAd(db(), QStringLiteral("ohne"), -9, {});
    const int shpockAd = addAd(db(), QStringLiteral("shpock"), -9, {});
    auto addListing = [this](int parent, int account, const QString &state) {
        return db().insertSql(QStringLiteral("INSERT INTO ip_items_platforms (ip_parentid, ip_account, ip_platformtype, "
                                             "ip_active, ip_itemid, ip_state) VALUES (?, ?, 'shpock', 1, 'x1', ?)"),
                              {parent, account, state});
    };
    addListing(paused, 0, QStringLiteral("PAUSED_2"));
    const int listing = addListing(shpockAd, shpock, QStringLiteral("ACTIVE"));
    QVERIFY(db().executeSQL(QStringLiteral("INSERT INTO extapis (extapis_name, extapis_account_ebay, extapis_account_shpock) "
                                   "VALUES ('shop', ?, ?)"),
                    {ebay, shpock}));

    auto dialog = open();
    auto *list = child<QTreeWidget>(dialog.get(), "treeWidget");
    QCOMPARE(list->topLevelItemCount(), 3);
    QCOMPARE(list->selectedItems().size(), 1);

    // Declined: nothing changes.
    selectAccount(list, ebay);
    dialog->answer = false;
    QMetaObject::invokeMethod(dialog.get(), "on_deleteButton_clicked");
    QCOMPARE(db().selectCount(QStringLiteral("SELECT id FROM accounts")).value(), 3);
    QVERIFY(!dialog->hasModifications());

    dialog->answer = true;
    QMetaObject::invokeMethod(dialog.get(), "on_deleteButton_clicked");
    QCOMPARE(dialog->questions.size(), 3);
    QVERIFY(dialog->questions.last().startsWith(QStringLiteral("Übertragung bestätigen|Achtung! Die bestehenden Anzeigen von - Laden -")));
    QVERIFY(dialog->messages.isEmpty());
    QVERIFY(dialog->hasModifications());
    QCOMPARE(list->topLevelItemCount(), 2);
    QVERIFY(list->selectedItems().isEmpty());

    QCOMPARE(adValue(db(), active, QStringLiteral("state")), QStringLiteral("DELETED"));
    QCOMPARE(adValue(db(), active, QStringLiteral("itemid")), QString());
    QCOMPARE(adValue(db(), active, QStringLiteral("account")), QStringLiteral("0"));
    QCOMPARE(adValue(db(), active, QStringLiteral("ebay_active")), QStringLiteral("0"));
    QCOMPARE(adValue(db(), active, QStringLiteral("folder")), QStringLiteral("-8"));
    QCOMPARE(adValue(db(), outbox, QStringLiteral("state")), QStringLiteral("ACTIVE"));
    QCOMPARE(adValue(db(), outbox, QStringLiteral("account")), QStringLiteral("0"));
    QCOMPARE(adValue(db(), outbox, QStringLiteral("folder")), QStringLiteral("-2"));
    QCOMPARE(adValue(db(), untouched, QStringLiteral("account")), QString::number(other));
    QCOMPARE(adValue(db(), untouched, QStringLiteral("folder")), QStringLiteral("-9"));
    QCOMPARE(adValue(db(), paused, QStringLiteral("folder")), QStringLiteral("-7"));
    QCOMPARE(adValue(db(), bare, QStringLiteral("folder")), QStringLiteral("-8"));
    QCOMPARE(adValue(db(), shpockAd, QStringLiteral("folder")), QStringLiteral("-9"));
    QCOMPARE(db().selectOne(QStringLiteral("SELECT extapis_account_ebay FROM extapis")).value(), QStringLiteral("0"));
    QCOMPARE(db().selectOne(QStringLiteral("SELECT extapis_account_shpock FROM extapis")).value(), QString::number(shpock));

    // The shpock account: its listing is gone, and the ad without any listing ends.
    selectAccount(list, shpock);
    QMetaObject::invokeMethod(dialog.get(), "on_deleteButton_clicked");
    QCOMPARE(db().selectOne(QStringLiteral("SELECT ip_state FROM ip_items_platforms WHERE ip_id=?"), {listing}).value(),
             QStringLiteral("DELETED"));
    QCOMPARE(db().selectOne(QStringLiteral("SELECT ip_account FROM ip_items_platforms WHERE ip_id=?"), {listing}).value(),
             QStringLiteral("0"));
    QCOMPARE(adValue(db(), shpockAd, QStringLiteral("folder")), QStringLiteral("-8"));
    QCOMPARE(adValue(db(), paused, QStringLiteral("folder")), QStringLiteral("-7"));
    QCOMPARE(db().selectOne(QStringLiteral("SELECT extapis_account_shpock FROM extapis")).value(), QStringLiteral("0"));
}

void TestSettings::accountDeleteRollsBack()
{
    const int ebay = addAccount(db(), QStringLiteral("Laden"), QStringLiteral("eBay Kleinanzeigen"));
    const int ad = addAd(db(), QStringLiteral("aktiv"), -9,
                         {{QStringLiteral("account"), ebay}, {QStringLiteral("state"), QStringLiteral("ACTIVE")}});
    // The last step of the delete fails: nothing before it may stay.
    QVERIFY(db().executeSQL(QStringLiteral("INSERT INTO extapis (extapis_name, extapis_account_ebay) VALUES ('shop', ?)"),
                            {ebay}));
    QVERIFY(db().executeSQL(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON extapis BEGIN SELECT "
                                           "RAISE(ABORT, 'refused'); END")));
    auto dialog = open();
    selectAccount(child<QTreeWidget>(dialog.get(), "treeWidget"), ebay);
    QMetaObject::invokeMethod(dialog.get(), "on_deleteButton_clicked");
    QCOMPARE(dialog->messages.size(), 1);
    QVERIFY(dialog->messages.first().startsWith(QStringLiteral("Konto wurde nicht gelöscht: ")));
    QCOMPARE(dialog->kinds, QList<int>{1});
    QVERIFY(!dialog->hasModifications());
    QCOMPARE(db().selectCount(QStringLiteral("SELECT id FROM accounts")).value(), 1);
    QCOMPARE(adValue(db(), ad, QStringLiteral("state")), QStringLiteral("ACTIVE"));
    QCOMPARE(adValue(db(), ad, QStringLiteral("folder")), QStringLiteral("-9"));
}

void TestSettings::soundTakeOver()
{
    const QString source = m_dir->filePath(QStringLiteral("ding.wav"));
    {
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("RIFF-new");
    }
    {
        QFile old(m_dir->dataPath() + QStringLiteral("ding.wav"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("RIFF-old");
    }
    auto dialog = open();
    QSignalSpy sent(dialog.get(), &Setup::sendNotification);
    QMetaObject::invokeMethod(dialog.get(), "handleFileSaveAsBeforeCloseSelected", Q_ARG(QString, source));
    QCOMPARE(child<QLineEdit>(dialog.get(), "SearchAgentSound")->text(), QStringLiteral("ding.wav"));
    QVERIFY(child<QToolButton>(dialog.get(), "PlayAgentSound")->isEnabled());
    QFile copied(m_dir->dataPath() + QStringLiteral("ding.wav"));
    QVERIFY(copied.open(QIODevice::ReadOnly));
    QCOMPARE(copied.readAll(), QByteArray("RIFF-new"));
    copied.close();
    QCOMPARE(db().getOption(QStringLiteral("lastSoundDir")).valueOr(QString()), m_dir->path());

    // The file already in the data folder is kept as it is.
    QMetaObject::invokeMethod(dialog.get(), "handleFileSaveAsBeforeCloseSelectedMessage",
                              Q_ARG(QString, m_dir->dataPath() + QStringLiteral("ding.wav")));
    QCOMPARE(child<QLineEdit>(dialog.get(), "MessageSound")->text(), QStringLiteral("ding.wav"));
    QVERIFY(copied.open(QIODevice::ReadOnly));
    QCOMPARE(copied.readAll(), QByteArray("RIFF-new"));
    copied.close();

    QMetaObject::invokeMethod(dialog.get(), "on_PlayMessageSound_clicked");
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().first().toString(), QStringLiteral("Testsignal§§§Dies ist eine Testnachricht mit Ton§§§")
                                                  + m_dir->dataPath() + QStringLiteral("ding.wav"));

    // A name that is not a sound never replaces the program's data.
    const QString database = m_dir->filePath(Dbfunc::getDatabaseName());
    QVERIFY(QFile::copy(source, database));
    const qint64 sizeBefore = QFileInfo(m_dir->dataPath() + Dbfunc::getDatabaseName()).size();
    QMetaObject::invokeMethod(dialog.get(), "handleFileSaveAsBeforeCloseSelected", Q_ARG(QString, database));
    QCOMPARE(QFileInfo(m_dir->dataPath() + Dbfunc::getDatabaseName()).size(), sizeBefore);
    QCOMPARE(child<QLineEdit>(dialog.get(), "SearchAgentSound")->text(), QStringLiteral("ding.wav"));
    QCOMPARE(dialog->messages.size(), 1);

    QMetaObject::invokeMethod(dialog.get(), "on_DeleteSound_clicked");
    QVERIFY(child<QLineEdit>(dialog.get(), "SearchAgentSound")->text().isEmpty());
    QVERIFY(!child<QToolButton>(dialog.get(), "DeleteSound")->isEnabled());
    QVERIFY(QFile::exists(m_dir->dataPath() + QStringLiteral("ding.wav")));
}

void TestSettings::shortCutsPage()
{
    QVERIFY(db().executeSQL(QStringLiteral("INSERT INTO textshortcuts (shortcut, mtext) VALUES ('zz', 'Ende')")));
    QVERIFY(db().executeSQL(QStringLiteral("INSERT INTO textshortcuts (shortcut, mtext) VALUES ('gruss', ?)"),
                            {QStringLiteral("Viele\nGrüße\r\nAnna")}));
    auto dialog = open();
    auto *list = child<QTreeWidget>(dialog.get(), "MakroList");
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("gruss"));
    QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("Viele Grüße  Anna"));
    QVERIFY(list->topLevelItem(0)->isSelected());
    QVERIFY(child<QPushButton>(dialog.get(), "MakroEditButton")->isEnabled());

    // A new short-cut with a quote: OK only once both fields hold something, a blank included.
    bool okBeforeText = true;
    DialogRunner::setHandler([&okBeforeText](QDialog *editor) {
        auto *ok = editor->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok);
        editor->findChild<QLineEdit *>(QStringLiteral("ShortCutName"))->setText(QStringLiteral("it's"));
        okBeforeText = ok->isEnabled();
        editor->findChild<QPlainTextEdit *>(QStringLiteral("ShortCutText"))->setPlainText(QStringLiteral(" "));
        if (!ok->isEnabled())
            return int(QDialog::Rejected);
        editor->findChild<QPlainTextEdit *>(QStringLiteral("ShortCutText"))->setPlainText(QStringLiteral("O'Neill"));
        editor->accept();
        return editor->result();
    });
    QMetaObject::invokeMethod(dialog.get(), "on_MakroNewButton_clicked");
    DialogRunner::clear();
    QVERIFY(!okBeforeText);
    QCOMPARE(db().selectOne(QStringLiteral("SELECT mtext FROM textshortcuts WHERE shortcut=?"), {QStringLiteral("it's")}).value(),
             QStringLiteral("O'Neill"));
    QCOMPARE(list->topLevelItemCount(), 3);
    QCOMPARE(list->selectedItems().first()->text(0), QStringLiteral("gruss"));

    // Editing keeps the line breaks in the table.
    DialogRunner::setHandler([](QDialog *editor) {
        auto *text = editor->findChild<QPlainTextEdit *>(QStringLiteral("ShortCutText"));
        text->setPlainText(text->toPlainText() + QStringLiteral("\nPS"));
        editor->accept();
        return editor->result();
    });
    QMetaObject::invokeMethod(dialog.get(), "on_MakroEditButton_clicked");
    DialogRunner::clear();
    QVERIFY(db().selectOne(QStringLiteral("SELECT mtext FROM textshortcuts WHERE shortcut='gruss'")).value().endsWith(QLatin1String("Anna\nPS")));

    QMetaObject::invokeMethod(dialog.get(), "on_MakroDeleteButton_clicked");
    QCOMPARE(dialog->questions.last(),
             QStringLiteral("Löschen bestätigen|Soll das ausgewählte Makros endgültig gelöscht werden?"));
    QCOMPARE(list->topLevelItemCount(), 2);
    QVERIFY(list->selectedItems().isEmpty());
    QVERIFY(!child<QPushButton>(dialog.get(), "MakroDeleteButton")->isEnabled());
    QCOMPARE(db().selectCount(QStringLiteral("SELECT id FROM textshortcuts WHERE shortcut='gruss'")).value(), 0);
}

void TestSettings::templatesPage()
{
    auto dialog = open();
    auto *list = child<QTreeWidget>(dialog.get(), "messageList");
    QCOMPARE(list->topLevelItemCount(), 0);
    QVERIFY(!child<QPushButton>(dialog.get(), "messageButtonEdit")->isEnabled());

    // An empty name is refused inside the template dialog; a cancelled dialog stores nothing.
    DialogRunner::setHandler([](QDialog *editor) {
        editor->findChild<QPlainTextEdit *>(QStringLiteral("messagetext"))->setPlainText(QStringLiteral("Hallo"));
        DialogRunner::setNextAnswer(QDialog::Accepted); // the refusal message
        editor->accept();
        return editor->result() == QDialog::Accepted ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
    QMetaObject::invokeMethod(dialog.get(), "on_messageButtonNew_clicked");
    DialogRunner::clear();
    QCOMPARE(db().selectCount(QStringLiteral("SELECT id FROM messagetemplates")).value(), 0);

    for (const QString &name : {QStringLiteral("Versand"), QStringLiteral("Abholung")}) {
        DialogRunner::setHandler([name](QDialog *editor) {
            editor->findChild<QLineEdit *>(QStringLiteral("messagename"))->setText(name);
            editor->findChild<QPlainTextEdit *>(QStringLiteral("messagetext"))->setPlainText(QStringLiteral("Text\nzwei"));
            editor->accept();
            return editor->result();
        });
        QMetaObject::invokeMethod(dialog.get(), "on_messageButtonNew_clicked");
        DialogRunner::clear();
    }
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("Abholung"));
    QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("Text zwei"));
    // The first template stored stays the selected one.
    QCOMPARE(list->selectedItems().first()->text(0), QStringLiteral("Versand"));
    QVERIFY(child<QPushButton>(dialog.get(), "messageButtonDelete")->isEnabled());

    dialog->answer = false;
    QMetaObject::invokeMethod(dialog.get(), "on_messageButtonDelete_clicked");
    QCOMPARE(list->topLevelItemCount(), 2);
    dialog->answer = true;
    QMetaObject::invokeMethod(dialog.get(), "on_messageButtonDelete_clicked");
    QCOMPARE(list->topLevelItemCount(), 1);
    QVERIFY(list->selectedItems().isEmpty());
    QCOMPARE(db().selectOne(QStringLiteral("SELECT messagename FROM messagetemplates")).value(), QStringLiteral("Abholung"));
}

void TestSettings::shopInterfacesPage()
{
    auto addApi = [this](const QString &uid, const QString &name, const QString &type, const QString &field1) {
        return db().insertSql(QStringLiteral("INSERT INTO extapis (extapis_uid, extapis_name, extapis_type, extapis_field1) "
                                             "VALUES (?, ?, ?, ?)"),
                              {uid, name, type, field1});
    };
    addApi(QStringLiteral("1"), QStringLiteral("Eins"), QStringLiteral("individual"), QStringLiteral("https://a.example[Gambio]"));
    addApi(QStringLiteral("12"), QStringLiteral("Zwölf"), QStringLiteral("jtl"), QString());
    for (const QString &uid : {QStringLiteral("1"), QStringLiteral("12")}) {
        QVERIFY(db().executeSQL(QStringLiteral("INSERT INTO folders (foldername, folderparentid, modul, externalid) "
                                               "VALUES ('Shop', -33, -33, ?)"),
                                {uid + QStringLiteral("_0")}));
        QVERIFY(db().executeSQL(QStringLiteral("INSERT INTO itemstofolders (item_id, folder_id) VALUES ('a', ?)"),
                                {uid + QStringLiteral("_3")}));
    }
    const int imported1 = addAd(db(), QStringLiteral("import 1"), 3, {{QStringLiteral("externalid"), QStringLiteral("1_5")}});
    const int imported12 = addAd(db(), QStringLiteral("import 12"), 3, {{QStringLiteral("externalid"), QStringLiteral("12_5")}});
    const int running = addAd(db(), QStringLiteral("läuft"), -9,
                              {{QStringLiteral("externalid"), QStringLiteral("1_7")}, {QStringLiteral("quantity"), 5}});

    auto dialog = open();
    QSignalSpy renamed(dialog.get(), &Setup::renameExtFolder);
    QSignalSpy removed(dialog.get(), &Setup::removeExtFolder);
    auto *list = child<QTreeWidget>(dialog.get(), "ApiExtList");
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("Gambio"));
    QVERIFY(list->topLevelItem(0)->isSelected());
    auto *state = child<QPushButton>(dialog.get(), "ExtStateButton");
    QCOMPARE(state->text(), QStringLiteral("Deaktivieren"));

    QMetaObject::invokeMethod(dialog.get(), "on_ExtStateButton_clicked");
    QCOMPARE(db().selectOne(QStringLiteral("SELECT extapis_active FROM extapis WHERE extapis_uid='1'")).value(), QStringLiteral("0"));
    QCOMPARE(renamed.size(), 1);
    QCOMPARE(renamed.first(), (QList<QVariant>{QStringLiteral("1_0"), QStringLiteral("Eins (Inaktiv)")}));
    QVERIFY(list->topLevelItem(0)->font(2).strikeOut());
    QCOMPARE(state->text(), QStringLiteral("Aktivieren"));
    QVERIFY(!dialog->hasInterfaceModifications());

    // The button deletes an interface, and says so.
    QCOMPARE(child<QPushButton>(dialog.get(), "DeleteExtApiButton")->text(), QStringLiteral("Schnittstelle löschen"));
    QMetaObject::invokeMethod(dialog.get(), "on_DeleteExtApiButton_clicked");
    QVERIFY(dialog->hasInterfaceModifications());
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.first().first().toString(), QStringLiteral("1"));
    QCOMPARE(list->topLevelItemCount(), 1);
    // Interface "12" keeps everything of its own.
    QCOMPARE(db().selectCount(QStringLiteral("SELECT id FROM items WHERE id=?"), {imported1}).value(), 0);
    QCOMPARE(adValue(db(), imported12, QStringLiteral("externalid")), QStringLiteral("12_5"));
    QCOMPARE(adValue(db(), running, QStringLiteral("externalid")), QString());
    QCOMPARE(adValue(db(), running, QStringLiteral("quantity")), QStringLiteral("0"));
    QCOMPARE(db().selectOne(QStringLiteral("SELECT externalid FROM folders WHERE modul=-33")).value(), QStringLiteral("12_0"));
    QCOMPARE(db().selectOne(QStringLiteral("SELECT folder_id FROM itemstofolders")).value(), QStringLiteral("12_3"));
}

void TestSettings::shopSetupDialogs_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("dialogClass");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("listed");

    QTest::newRow("Shopware 5") << "AddExtApi_Shopware" << "SetupShopware" << "shopware" << "" << "shopware";
    QTest::newRow("Magento") << "AddExtApi_Magento" << "SetupMagento" << "magento" << "" << "magento";
    QTest::newRow("eBay") << "AddExtApi_Ebay" << "SetupEbay" << "ebay" << "" << "ebay";
    QTest::newRow("JTL") << "AddExtApi_Jtl" << "SetupJtl" << "jtl" << "" << "jtl";
    QTest::newRow("plentymarkets") << "AddExtApi_Plenty" << "SetupPlentymarkets" << "plentymarkets" << ""
                                   << "plentymarkets";
    QTest::newRow("Afterbuy") << "AddExtApi_Afterbuy" << "SetupAfterbuy" << "afterbuy" << "" << "afterbuy";
    QTest::newRow("WooCommerce") << "AddExtApi_WooCommerce" << "SetupWooCommerce" << "woocommerce" << ""
                                 << "woocommerce";
    QTest::newRow("own bridge") << "AddExtApi_Own" << "SetupWooCommerce" << "individual" << "" << "individual";
    QTest::newRow("Gambio") << "AddExtApi_Gambio" << "SetupWooCommerce" << "individual" << "Gambio" << "Gambio";
    QTest::newRow("PrestaShop") << "AddExtApi_Prestashop" << "SetupWooCommerce" << "individual" << "PrestaShop"
                                << "PrestaShop";
    QTest::newRow("shopify") << "AddExApi_Shopify" << "SetupWooCommerce" << "individual" << "shopify" << "shopify";
    QTest::newRow("tricoma") << "AddExtApi_Tricoma" << "SetupWooCommerce" << "individual" << "tricoma" << "tricoma";
    QTest::newRow("Shopware 6") << "AddExtApi_Shopware_6" << "SetupWooCommerce" << "individual" << "shopware6"
                                << "shopware6";
    QTest::newRow("EuroStocks") << "AddExApi_EuroStocks" << "SetupWooCommerce" << "individual" << "eurostocks"
                                << "eurostocks";
}

void TestSettings::shopSetupDialogs()
{
    QFETCH(QString, button);
    QFETCH(QString, dialogClass);
    QFETCH(QString, type);
    QFETCH(QString, tag);
    QFETCH(QString, listed);

    auto dialog = open();
    QStringList seen;
    int answer = QDialog::Rejected;
    DialogRunner::setHandler([&](QDialog *opened) {
        QString kind;
        if (auto *woo = qobject_cast<SetupWooCommerce *>(opened))
            kind = woo->kind() + QLatin1Char('/') + woo->title();
        seen << QString::fromLatin1(opened->metaObject()->className()) + QLatin1Char('|') + kind;
        return answer;
    });
    const QString kind = dialogClass == QLatin1String("SetupWooCommerce")
        ? (type == QLatin1String("woocommerce") ? QStringLiteral("woocommerce/") : "individual/" + tag)
        : QString();

    // a cancelled add leaves the list alone
    auto *list = child<QTreeWidget>(dialog.get(), "ApiExtList");
    child<QPushButton>(dialog.get(), qPrintable(button))->click();
    QCOMPARE(seen, QStringList{dialogClass + QLatin1Char('|') + kind});
    QVERIFY(!dialog->hasInterfaceModifications());

    // the row as its dialog stores it opens the same dialog again for editing
    const QString address = tag.isEmpty() ? QStringLiteral("https://shop.example") : "https://shop.example[" + tag + "]";
    QVERIFY(db().insertSql(QStringLiteral("INSERT INTO extapis (extapis_uid, extapis_name, extapis_type, extapis_field1) "
                                          "VALUES ('u1', 'Mein Shop', ?, ?)"),
                           {type, address})
            > 0);
    answer = QDialog::Accepted;
    child<QPushButton>(dialog.get(), qPrintable(button))->click();
    QVERIFY(dialog->hasInterfaceModifications());
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->topLevelItem(0)->text(1), listed);
    list->topLevelItem(0)->setSelected(true);
    child<QPushButton>(dialog.get(), "EditExtApiButton")->click();
    QCOMPARE(seen.size(), 3);
    QCOMPARE(seen.last(), dialogClass + QLatin1Char('|') + kind);
}

void TestSettings::shopSetupUnknownTag()
{
    auto dialog = open();
    int opened = 0;
    DialogRunner::setHandler([&](QDialog *) {
        ++opened;
        return int(QDialog::Accepted);
    });
    QVERIFY(db().insertSql(QStringLiteral("INSERT INTO extapis (extapis_uid, extapis_name, extapis_type, extapis_field1) "
                                          "VALUES ('u1', 'Fremd', 'individual', 'https://shop.example[Oxid]')"))
            > 0);
    dialog.reset();
    dialog = open();
    auto *list = child<QTreeWidget>(dialog.get(), "ApiExtList");
    QCOMPARE(list->topLevelItemCount(), 1);
    list->topLevelItem(0)->setSelected(true);
    child<QPushButton>(dialog.get(), "EditExtApiButton")->click();
    QCOMPARE(opened, 0);
}

void TestSettings::communitySignIn_data()
{
    QTest::addColumn<QByteArray>("checkAnswer");
    QTest::addColumn<QByteArray>("uploadAnswer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("pictureKept");

    QTest::newRow("signed in and picture uploaded")
        << QByteArray(R"({"Ack":"Success","UserId":7,"Token":"tk+/1","MainChannelId":"c"})") << QByteArray("SUCCESS")
        << "" << true << true;
    QTest::newRow("picture refused")
        << QByteArray(R"({"Ack":"Success","UserId":7,"Token":"tk+/1"})")
        << QByteArray(R"({"message":"zu groß","x":1})") << "Das Bild konnte nicht hochgeladen werden: zu groß" << true
        << false;
    // A long answer is cut to a readable length.
    QTest::newRow("picture refused at length")
        << QByteArray(R"({"Ack":"Success","UserId":7,"Token":"tk+/1"})")
        << QByteArray(R"({"message":"Zu groß. )" + QByteArray(400, 'x') + R"(","x":1})")
        << QStringLiteral("Das Bild konnte nicht hochgeladen werden: Zu groß. ") + QString(151, QLatin1Char('x'))
               + QChar(0x2026)
        << true << false;
    QTest::newRow("name taken") << QByteArray(R"({"Ack":"Failure","Message":"Name vergeben"})") << QByteArray()
                                << "Name vergeben" << false << false;
    QTest::newRow("service without message") << QByteArray(R"({"Ack":"Failure"})") << QByteArray()
                                             << "Account kann nicht geprüft werden, der Service scheint ein Problem zu haben"
                                             << false << false;
}

void TestSettings::communitySignIn()
{
    QFETCH(QByteArray, checkAnswer);
    QFETCH(QByteArray, uploadAnswer);
    QFETCH(QString, message);
    QFETCH(bool, signedIn);
    QFETCH(bool, pictureKept);

    StandInServer server;
    server.on("POST", "/relay/community/v2_checkaccount.php", StandInReply::json(checkAnswer));
    server.on("POST", "/adverdo_v2/v2_setuserimage.php", StandInReply::text(uploadAnswer));
    qApp->setProperty("avapiurl", server.url(QStringLiteral("/relay")));
    qApp->setProperty("helpurl", server.url(QString()));

    const QString picture = m_dir->filePath(QStringLiteral("me.png"));
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(picture));
    QFile pictureFile(picture);
    QVERIFY(pictureFile.open(QIODevice::ReadOnly));
    const QByteArray pictureBytes = pictureFile.readAll();

    auto dialog = open();
    child<QLineEdit>(dialog.get(), "communityUsername")->setText(QStringLiteral("anna_b"));
    child<QLineEdit>(dialog.get(), "communityPassword")->setText(QStringLiteral("p&ss+wort"));
    dialog->handleFileSaveAsBeforeCloseSelectedProfile(picture);
    child<QPushButton>(dialog.get(), "ConnectCommunityUser")->click();

    const QList<RecordedRequest> checks = server.requestsTo(QStringLiteral("/relay/community/v2_checkaccount.php"));
    QCOMPARE(checks.size(), 1);
    const QUrlQuery form(QString::fromUtf8(checks.first().body));
    QCOMPARE(form.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded), QString("anna_b"));
    QCOMPARE(form.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded), QString("p&ss+wort"));
    QVERIFY(!form.queryItemValue(QStringLiteral("os")).isEmpty());

    QCOMPARE(dialog->messages, message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(dialog->result() == QDialog::Accepted, signedIn);
    QCOMPARE(db().getOption(QStringLiteral("CommunityName")).valueOr(QString()), signedIn ? QString("anna_b") : QString());
    if (signedIn) {
        QCOMPARE(qApp->property("communityToken").toString(), QString("tk+/1"));
        const QString stored = db().getOption(QStringLiteral("CommunityPassword")).valueOr(QString());
        QVERIFY(stored != QLatin1String("p&ss+wort"));
        QCOMPARE(Community::unscramblePassword(stored), QString("p&ss+wort"));
        const QList<RecordedRequest> uploads = server.requestsTo(QStringLiteral("/adverdo_v2/v2_setuserimage.php"));
        QCOMPARE(uploads.size(), 1);
        const QUrlQuery upload(QString::fromUtf8(uploads.first().body));
        QCOMPARE(upload.queryItemValue(QStringLiteral("userid")), QString("7"));
        QCOMPARE(upload.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded), QString("tk+/1"));
        QCOMPARE(QByteArray::fromBase64(upload.queryItemValue(QStringLiteral("image"), QUrl::FullyDecoded).toLatin1()),
                 pictureBytes);
    } else {
        QCOMPARE(server.requestsTo(QStringLiteral("/adverdo_v2/v2_setuserimage.php")).size(), 0);
    }
    QCOMPARE(QFile::exists(m_dir->dataPath() + QStringLiteral("comimage")), pictureKept);
}

QTEST_MAIN(TestSettings)
#include "testsettings.moc"
