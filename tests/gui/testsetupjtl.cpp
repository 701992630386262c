// The JTL-Wawi interface dialog: the ODBC connection string, the connection test over the
// SQLite stand-in of a Wawi (the SQLite ODBC driver registered as "SQL Server"), the
// lists and the category tree read from it, and what a save writes.
#include "jtlfixture.h"
#include "messagerecorder.h"
#include "shopimport/setupjtl.h"
#include "storage/cryptkeys.h"
#include "storage/dbfunc.h"
#include "storage/simplecrypt.h"
#include "support/widgetlookup.h"
#include "testdatadir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

class TestSetupJtl : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void connectionString_data();
    void connectionString();
    void newInterfaceDefaults();
    void testFillsListsAndSaves();
    void failedTestMasksPasswordAndLocks();
    void manualStringStoredAsOneLine();
    void editRestoresCodesAndResetsAds();
    void largeCategoryTree();

private:
    template <typename T>
    T *child(QObject *dialog, const char *name)
    {
        return requireChild<T>(dialog, QLatin1String(name));
    }
    void fillServer(SetupJtl &dialog, const QString &password = QStringLiteral("ge;he}im"));
    bool tabEnabled(SetupJtl &dialog, const char *page)
    {
        auto *tabs = child<QTabWidget>(&dialog, "tabWidget");
        return tabs->isTabEnabled(tabs->indexOf(child<QWidget>(&dialog, page)));
    }
    bool okEnabled(SetupJtl &dialog)
    {
        return child<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Ok)->isEnabled();
    }
    QStringList treeTexts(QTreeWidget *tree);

    QTemporaryDir m_odbc;
    QString m_skip;
    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_main;
    std::unique_ptr<JtlFixture> m_jtl;
    int m_account = 0;
};

void TestSetupJtl::initTestCase()
{
    QVERIFY(m_odbc.isValid());
    if (!JtlFixture::registerDriver(m_odbc.path(), &m_skip) && qEnvironmentVariable("CI") == QLatin1String("true"))
        QFAIL(qPrintable(QStringLiteral("ODBC test driver missing under CI: ") + m_skip));
}

void TestSetupJtl::init()
{
    m_dir.reset(new TestDataDir);
    QDir().mkpath(m_dir->dataPath());
    m_main.reset(new Dbfunc(m_dir->dataPath()));
    m_account = m_main->insertSql(
        QStringLiteral("INSERT INTO accounts (accountname, platform, active) VALUES (?, ?, 1)"),
        {QStringLiteral("Laden"), QStringLiteral("eBay Kleinanzeigen")});
    if (QByteArray(QTest::currentTestFunction()).startsWith("connectionString"))
        return;
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(QStringLiteral("ODBC test driver missing: run the tests through scripts/test.sh (") + m_skip
                         + QLatin1Char(')')));
    m_jtl = std::make_unique<JtlFixture>(m_dir->dataPath() + QStringLiteral("/wawi.sqlite"));
    QVERIFY2(m_jtl->isValid(), qPrintable(m_jtl->lastError()));
    // two text free fields, one numeric, two customer groups, picture platforms, eBay users, shops
    const QList<QVariantList> attributes{{11, 0, "a", 12, "A", 1, 0, 1},
                                         {12, 1, "b", 3, "A", 1, 0, 2},
                                         {13, 0, "c", 10, "B", 1, 0, 1},
                                         {14, 0, "d", 12, "B", 1, 1, 1}};
    for (const QVariantList &row : attributes)
        QVERIFY(m_jtl->exec(QStringLiteral("INSERT INTO tAttribut VALUES (?,?,?,?,?,?,?,?)"), row));
    QVERIFY(m_jtl->exec(QStringLiteral("INSERT INTO tAttributSprache VALUES (11,0,'Material'),(12,1,'Farbe'),"
                                       "(13,0,'Sonderpreis'),(14,0,'Gesperrt')")));
    QVERIFY(m_jtl->exec(QStringLiteral("INSERT INTO tKundenGruppe (kKundenGruppe,cName) VALUES (1,'Endkunden'),"
                                       "(2,'Haendler')")));
    QVERIFY(m_jtl->exec(QStringLiteral("INSERT INTO tPlattform VALUES (1,'Alle'),(2,'Shop'),(30,'eBay'),(7,'Amazon')")));
    for (int platform : {1, 2, 30, 7})
        m_jtl->addPicture(1, platform, 1, "x", platform);
    QVERIFY(m_jtl->exec(QStringLiteral("INSERT INTO ebay_user VALUES (5,'ebayer'),(6,'zweiter')")));
    QVERIFY(m_jtl->exec(QStringLiteral("INSERT INTO tShop VALUES (3,'Webshop')")));
    m_jtl->addCategory(100, 0, QStringLiteral("Kleidung"));
    m_jtl->addCategory(101, 100, QStringLiteral("Hosen"));
    m_jtl->addCategory(102, 101, QStringLiteral("Jeans"));
    m_jtl->addCategory(200, 0, QStringLiteral("Schuhe"));
}

void TestSetupJtl::cleanup()
{
    m_jtl.reset();
    m_main.reset();
    Dbfunc::Close();
    m_dir.reset();
}

void TestSetupJtl::fillServer(SetupJtl &dialog, const QString &password)
{
    child<QLineEdit>(&dialog, "InstanceName")->setText(QStringLiteral("Wawi"));
    child<QLineEdit>(&dialog, "Hostname")->setText(QStringLiteral("127.0.0.1"));
    child<QLineEdit>(&dialog, "Databasename")->setText(m_jtl->file());
    child<QComboBox>(&dialog, "AuthType")->setCurrentIndex(1);
    child<QLineEdit>(&dialog, "Username")->setText(QStringLiteral("sa"));
    child<QLineEdit>(&dialog, "Password")->setText(password);
    child<QComboBox>(&dialog, "accountEbayBox")->setCurrentIndex(1);
}

QStringList TestSetupJtl::treeTexts(QTreeWidget *tree)
{
    QStringList texts;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        QString indent;
        for (QTreeWidgetItem *up = (*it)->parent(); up; up = up->parent())
            indent += QLatin1Char('-');
        texts << indent + (*it)->text(0);
    }
    return texts;
}

void TestSetupJtl::connectionString_data()
{
    QTest::addColumn<bool>("manual");
    QTest::addColumn<int>("access");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("windows account") << false << 0 << "pw" << ""
                                     << "DRIVER={SQL Server};SERVER=srv\\INST;DATABASE=eazybusiness;"
                                        "Trusted_Connection=True;Port=1433";
    QTest::newRow("user and password") << false << 1 << "pw" << ""
                                       << "DRIVER={SQL Server};SERVER=srv\\INST;DATABASE=eazybusiness;Uid=sa;Pwd=pw;"
                                          "Port=1433";
    QTest::newRow("password with ; and }") << false << 1 << "a;b}c" << ""
                                           << "DRIVER={SQL Server};SERVER=srv\\INST;DATABASE=eazybusiness;Uid=sa;"
                                              "Pwd={a;b}}c};Port=1433";
    QTest::newRow("manual over lines") << true << 1 << "pw" << "  DRIVER={SQL Server};\r\nSERVER=x;\nDATABASE=y  \n"
                                       << "DRIVER={SQL Server};SERVER=x;DATABASE=y";
    QTest::newRow("data source name") << true << 0 << "" << "Wawi-DSN" << "Wawi-DSN";
}

void TestSetupJtl::connectionString()
{
    QFETCH(bool, manual);
    QFETCH(int, access);
    QFETCH(QString, password);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    SetupJtl dialog(0, nullptr);
    child<QLineEdit>(&dialog, "Hostname")->setText(QStringLiteral("srv\\INST"));
    child<QComboBox>(&dialog, "AuthType")->setCurrentIndex(access);
    child<QLineEdit>(&dialog, "Username")->setText(QStringLiteral("sa"));
    child<QLineEdit>(&dialog, "Password")->setText(password);
    child<QPlainTextEdit>(&dialog, "ConnectionString")->setPlainText(text);
    if (manual)
        child<QRadioButton>(&dialog, "ConnectionType_2")->setChecked(true);
    QCOMPARE(dialog.buildConnectionString(), expected);
    // manual mode leaves only the text box to type in
    QCOMPARE(child<QLineEdit>(&dialog, "Hostname")->isEnabled(), !manual);
    QCOMPARE(child<QLineEdit>(&dialog, "Password")->isEnabled(), !manual && access == 1);
    QCOMPARE(child<QPlainTextEdit>(&dialog, "ConnectionString")->isEnabled(), manual);
}

void TestSetupJtl::newInterfaceDefaults()
{
    MessageRecorder recorder;
    SetupJtl dialog(0, nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("JTL-Wawi-Schnittstelle"));
    QCOMPARE(child<QLineEdit>(&dialog, "Databasename")->text(), QStringLiteral("eazybusiness"));
    QCOMPARE(child<QSpinBox>(&dialog, "Port")->value(), 1433);
    QCOMPARE(child<QSpinBox>(&dialog, "Port")->maximum(), 100000);
    QVERIFY(!child<QLineEdit>(&dialog, "Username")->isEnabled());
    QVERIFY(child<QCheckBox>(&dialog, "NoVariants")->isChecked());
    QVERIFY(child<QCheckBox>(&dialog, "Overwrite")->isChecked());
    QVERIFY(child<QComboBox>(&dialog, "ImagesFromAccount")->isHidden());
    QVERIFY(!okEnabled(dialog));
    QVERIFY(!tabEnabled(dialog, "tab_2"));
    QVERIFY(!tabEnabled(dialog, "tabCat"));
    QVERIFY(child<QLabel>(&dialog, "ErrorLabel")->isHidden());

    // the checks, in their order
    dialog.accept();
    child<QLineEdit>(&dialog, "InstanceName")->setText(QStringLiteral("Wawi"));
    child<QComboBox>(&dialog, "accountEbayBox")->setCurrentIndex(1);
    dialog.accept();
    QCOMPARE(recorder.messages,
             (QStringList{QStringLiteral("Du musst eine Schnittstellenbezeichnung angeben"),
                          QStringLiteral("Vor dem Speichern muss ein erfolgreicher Verbindungstest durchgeführt werden")}));
    QCOMPARE(m_main->selectCount(QStringLiteral("SELECT id FROM extapis")).value(), 0);
}

void TestSetupJtl::testFillsListsAndSaves()
{
    MessageRecorder recorder;
    SetupJtl dialog(0, nullptr);
    fillServer(dialog);
    dialog.on_ConnectionTestButton_clicked();
    QCOMPARE(recorder.messages,
             QStringList{QStringLiteral("Die Verbindung zur SQL Datenbank wurde erfolgreich hergestellt")});
    QVERIFY(okEnabled(dialog));
    QVERIFY(tabEnabled(dialog, "tab_2"));
    QVERIFY(tabEnabled(dialog, "tabCat"));
    auto *prices = child<QComboBox>(&dialog, "PriceField");
    auto *descriptions = child<QComboBox>(&dialog, "DescField");
    auto *titles = child<QComboBox>(&dialog, "TitleField");
    auto *pictures = child<QComboBox>(&dialog, "ImagesFrom");
    auto counts = [&] {
        return QList<int>{prices->count(), descriptions->count(), titles->count(), pictures->count()};
    };
    QCOMPARE(counts(), (QList<int>{6, 10, 3, 4}));
    QCOMPARE(prices->itemData(4).toInt(), 13);
    QCOMPARE(prices->itemData(5).toInt(), 500002);
    QCOMPARE(titles->itemText(2), QStringLiteral("Farbe"));
    QVERIFY(pictures->findData(1) == 0 && pictures->findData(30) > 0 && pictures->findData(2) > 0);
    // a second test adds nothing twice
    dialog.doConnectionTest(false);
    QCOMPARE(counts(), (QList<int>{6, 10, 3, 4}));

    // eBay pictures offer the Wawi's eBay users, shop pictures its shops
    auto *accounts = child<QComboBox>(&dialog, "ImagesFromAccount");
    pictures->setCurrentIndex(pictures->findData(2));
    QCOMPARE(accounts->count(), 2);
    QCOMPARE(accounts->itemText(1), QStringLiteral("Webshop"));
    pictures->setCurrentIndex(pictures->findData(30));
    QVERIFY(!accounts->isHidden());
    QCOMPARE(accounts->count(), 3);
    accounts->setCurrentIndex(accounts->findData(6));

    // the tree is read when its page is shown
    auto *tabs = child<QTabWidget>(&dialog, "tabWidget");
    auto *tree = child<QTreeWidget>(&dialog, "CatTree");
    tabs->setCurrentWidget(child<QWidget>(&dialog, "tabCat"));
    QCOMPARE(treeTexts(tree), (QStringList{"Alle Kategorien synchronisieren", "Kleidung", "-Hosen", "--Jeans", "Schuhe"}));
    QCOMPARE(tree->selectedItems().first()->text(0), QStringLiteral("Alle Kategorien synchronisieren"));
    QTreeWidgetItem *hosen = tree->topLevelItem(1)->child(0);
    tree->clearSelection();
    hosen->setSelected(true);
    dialog.on_CatTree_clicked(QModelIndex());

    child<QPlainTextEdit>(&dialog, "ConnectionString")->setPlainText(QStringLiteral("ignored in server mode"));
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const DbRow row = m_main->select(QStringLiteral("SELECT * FROM extapis")).value().first();
    QCOMPARE(row.value("extapis_type").toString(), QStringLiteral("jtl"));
    QCOMPARE(row.value("extapis_field7").toString(), QString());
    QCOMPARE(row.value("extapis_field6").toString(), QStringLiteral("1"));
    QCOMPARE(row.value("extapis_field10").toInt(), 101);
    QCOMPARE(row.value("extapis_field13").toInt(), 30);
    QCOMPARE(row.value("extapis_field14").toInt(), 6);
    QCOMPARE(row.value("extapis_field8").toInt(), -10);
    QCOMPARE(row.value("extapis_nostockaction").toInt(), -10);
    QCOMPARE(row.value("extapis_overwrite_all").toInt(), 1);
    QCOMPARE(row.value("extapis_field15").toString(), QStringLiteral("1"));
    QCOMPARE(row.value("extapis_account_ebay").toInt(), m_account);
    QVERIFY(row.value("extapis_field5").toString() != QLatin1String("ge;he}im"));
    QCOMPARE(SimpleCrypt(CryptKeys::shopKey()).decryptToString(row.value("extapis_field5").toString()),
             QStringLiteral("ge;he}im"));
    QVERIFY(!row.value("extapis_uid").toString().isEmpty());
}

void TestSetupJtl::failedTestMasksPasswordAndLocks()
{
    MessageRecorder recorder;
    SetupJtl dialog(0, nullptr);
    fillServer(dialog, QStringLiteral("Ge{heim};1"));
    dialog.on_ConnectionTestButton_clicked();
    QVERIFY(okEnabled(dialog));
    child<QLineEdit>(&dialog, "Databasename")->setText(QStringLiteral("/no/such/dir/wawi.db"));
    dialog.on_ConnectionTestButton_clicked();
    auto *label = child<QLabel>(&dialog, "ErrorLabel");
    QVERIFY(!label->isHidden());
    const QString shown = label->text().remove(QChar(0x200B)); // without its break places
    QVERIFY2(shown.startsWith(QLatin1String("Es konnte keine Verbindung zur SQL-Datenbank hergestellt werden: ")),
             qPrintable(shown));
    QVERIFY2(!shown.contains(QLatin1String("heim")), qPrintable(shown));
    QVERIFY2(shown.contains(QLatin1String("Pwd=*****;Port=1433")), qPrintable(shown));
    QVERIFY(!okEnabled(dialog));
    QVERIFY(!tabEnabled(dialog, "tab_2"));
    QVERIFY(!tabEnabled(dialog, "tabCat"));
    QCOMPARE(recorder.messages.size(), 1); // only the first test's success
}

void TestSetupJtl::manualStringStoredAsOneLine()
{
    MessageRecorder recorder;
    auto dialog = std::make_unique<SetupJtl>(0, nullptr);
    fillServer(*dialog);
    child<QRadioButton>(dialog.get(), "ConnectionType_2")->setChecked(true);
    child<QPlainTextEdit>(dialog.get(), "ConnectionString")
        ->setPlainText(QStringLiteral("  DRIVER={SQL Server};\nSERVER=127.0.0.1;\r\nDATABASE=%1  ").arg(m_jtl->file()));
    dialog->doConnectionTest(false);
    QVERIFY(okEnabled(*dialog));
    dialog->accept();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    dialog.reset(); // one dialog of a kind at a time, as in the program
    const DbRow row = m_main->select(QStringLiteral("SELECT * FROM extapis")).value().first();
    QCOMPARE(row.value("extapis_field7").toString(),
             QStringLiteral("DRIVER={SQL Server};SERVER=127.0.0.1;DATABASE=%1").arg(m_jtl->file()));

    // reopened in manual mode, tested silently on opening
    SetupJtl reopened(row.value("id").toInt(), nullptr);
    QVERIFY(child<QRadioButton>(&reopened, "ConnectionType_2")->isChecked());
    QVERIFY(okEnabled(reopened));
    QCOMPARE(recorder.messages, QStringList());

    // a save that fails keeps the dialog open with what was typed
    QVERIFY(m_main->executeSQL(QStringLiteral("CREATE TRIGGER refuseinterface BEFORE UPDATE ON extapis "
                                           "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    reopened.accept();
    QCOMPARE(recorder.messages.size(), 1);
    QVERIFY2(recorder.messages.first().startsWith(QLatin1String("Schnittstelle konnte nicht aktualisiert werden: ")),
             qPrintable(recorder.messages.first()));
    QVERIFY(reopened.result() != QDialog::Accepted);
}

void TestSetupJtl::editRestoresCodesAndResetsAds()
{
    MessageRecorder recorder;
    const QVariantMap values{{"extapis_name", "Wawi"},
                             {"extapis_type", "jtl"},
                             {"extapis_uid", "jtluid"},
                             {"extapis_field1", "127.0.0.1"},
                             {"extapis_field2", "1433"},
                             {"extapis_field3", m_jtl->file()},
                             {"extapis_field4", "sa"},
                             {"extapis_field5", "alt"}, // stored as typed by an older version
                             {"extapis_field6", "1"},
                             {"extapis_field8", "500002"},
                             {"extapis_field9", "11"},
                             {"extapis_field13", "30"},
                             {"extapis_field14", "5"},
                             {"extapis_field16", "999"},
                             {"extapis_nostockaction", -8},
                             {"extapis_overwrite_all", 0},
                             {"extapis_account_ebay", m_account},
                             {"extapis_lastrefresh", "2024-01-01"}};
    const int id = m_main->insertSqlClean(values, QStringLiteral("extapis"));
    QVERIFY(id > 0);
    const int ad = m_main->insertSqlClean({{QStringLiteral("title"), QStringLiteral("a")},
                                           {QStringLiteral("externalid"), QStringLiteral("jtluid_1")},
                                           {QStringLiteral("external_change"), QStringLiteral("2020-05-05 10:00:00")}},
                                          QStringLiteral("items"));
    QVERIFY(ad > 0);

    auto dialog = std::make_unique<SetupJtl>(id, nullptr);
    QVERIFY(okEnabled(*dialog));
    QCOMPARE(child<QLineEdit>(dialog.get(), "Password")->text(), QStringLiteral("alt"));
    QCOMPARE(child<QComboBox>(dialog.get(), "PriceField")->currentData().toInt(), 500002);
    QCOMPARE(child<QComboBox>(dialog.get(), "DescField")->currentText(), QStringLiteral("Material"));
    QCOMPARE(child<QComboBox>(dialog.get(), "TitleField")->currentIndex(), -1); // a field that is gone
    QCOMPARE(child<QComboBox>(dialog.get(), "ImagesFromAccount")->currentText(), QStringLiteral("ebayer"));
    QCOMPARE(child<QComboBox>(dialog.get(), "StockField")->currentData().toInt(), -8);
    QVERIFY(!child<QCheckBox>(dialog.get(), "Overwrite")->isChecked());

    // without Overwrite and untouched corrections a new price code resets nothing
    child<QComboBox>(dialog.get(), "PriceField")->setCurrentIndex(1);
    dialog->accept();
    QCOMPARE(recorder.messages, QStringList());
    QCOMPARE(m_main->select(QStringLiteral("SELECT external_change FROM items")).value().first().value("external_change").toString(),
             QStringLiteral("2020-05-05 10:00:00"));
    DbRow row = m_main->select(QStringLiteral("SELECT * FROM extapis")).value().first();
    QCOMPARE(row.value("extapis_field16").toInt(), 0);
    QCOMPARE(row.value("extapis_uid").toString(), QStringLiteral("jtluid"));

    // with Overwrite a new picture account reads the ads again
    dialog.reset();
    dialog = std::make_unique<SetupJtl>(id, nullptr);
    child<QCheckBox>(dialog.get(), "Overwrite")->setChecked(true);
    auto *accounts = child<QComboBox>(dialog.get(), "ImagesFromAccount");
    accounts->setCurrentIndex(accounts->findData(6));
    dialog->accept();
    QCOMPARE(recorder.messages.size(), 1);
    QVERIFY2(recorder.messages.first().startsWith(QStringLiteral("Ich setze das Änderungsdatum der Anzeigen zurück")),
             qPrintable(recorder.messages.first()));
    row = m_main->select(QStringLiteral("SELECT * FROM extapis")).value().first();
    QCOMPARE(row.value("extapis_field14").toInt(), 6);
    QCOMPARE(row.value("extapis_lastrefresh").toString(), QStringLiteral("1981-01-01"));
    QCOMPARE(m_main->select(QStringLiteral("SELECT external_change FROM items")).value().first().value("external_change").toString(),
             QStringLiteral("2001-01-01 14:00:00"));
}

void TestSetupJtl::largeCategoryTree()
{
    // 100 main categories with 99 subcategories each
    QVERIFY(m_jtl->exec(QStringLiteral("DELETE FROM tkategorie")));
    QVERIFY(m_jtl->exec(QStringLiteral("DELETE FROM tKategorieSprache")));
    QVERIFY(m_jtl->begin());
    for (int main = 1; main <= 100; ++main) {
        m_jtl->addCategory(main * 1000, 0, QStringLiteral("K%1").arg(main));
        for (int sub = 1; sub < 100; ++sub)
            m_jtl->addCategory(main * 1000 + sub, main * 1000, QStringLiteral("U%1").arg(sub));
    }
    QVERIFY(m_jtl->commit());
    SetupJtl dialog(0, nullptr);
    fillServer(dialog);
    dialog.doConnectionTest(false);
    dialog.loadJtlCategories(57003);
    auto *tree = child<QTreeWidget>(&dialog, "CatTree");
    QCOMPARE(tree->topLevelItemCount(), 101);
    int items = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        ++items;
    QCOMPARE(items, 10001);
    QCOMPARE(tree->selectedItems().size(), 1);
    QCOMPARE(tree->selectedItems().first()->data(0, Qt::UserRole).toInt(), 57003);
}

QTEST_MAIN(TestSetupJtl)
#include "testsetupjtl.moc"
