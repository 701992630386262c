// The category chooser with its trees, suggestions and attribute forms of every
// marketplace, and the folder category dialog, against the stand-in relay.
#include "categories/categories.h"
#include "categories/foldercategoryset.h"
#include "marketplaces/categorymatchitem.h"
#include "messagerecorder.h"
#include "standinserver.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"
#include "storagetesthelpers.h"
#include "support/widgetlookup.h"
#include "testdatadir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

#include <memory>

using Row = QMap<QString, QVariant>;

namespace {
const QString kEbay = QStringLiteral("ebay kleinanzeigen");

QString today()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

QTreeWidget *treeOf(Categories *chooser)
{
    return requireChild<QTreeWidget>(chooser, QStringLiteral("treeWidget"));
}

// The note over the tree about an older list: shown and wrapped, so none of it is cut off.
QString standNote(Categories *chooser)
{
    const auto *note = requireChild<QLabel>(chooser, QStringLiteral("StandNote"));
    return !note->isHidden() && note->wordWrap() ? note->text() : QString();
}

QTreeWidget *suggestionsOf(Categories *chooser)
{
    return requireChild<QTreeWidget>(chooser, QStringLiteral("FavoriteTree"));
}

QTreeWidgetItem *itemWithId(Categories *chooser, const QString &id)
{
    for (QTreeWidgetItemIterator it(treeOf(chooser)); *it; ++it) {
        if ((*it)->data(0, Qt::UserRole).toString() == id)
            return *it;
    }
    return nullptr;
}

void select(Categories *chooser, const QString &id)
{
    QTreeWidgetItem *item = itemWithId(chooser, id);
    QVERIFY2(item, qPrintable(id));
    treeOf(chooser)->setCurrentItem(item);
}

QVBoxLayout *formOf(Categories *chooser)
{
    return requireChild<QVBoxLayout>(chooser, QStringLiteral("verticalLayout_2"));
}

// The form in display order: "L:" and a caption's text, or an input's class and
// name ("*" when required); a date pair as "[switch QDateEdit:name]", a stretch as "~".
QStringList describe(QLayout *layout)
{
    QStringList parts;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QWidget *widget = item->widget()) {
            if (auto *label = qobject_cast<QLabel *>(widget))
                parts << QStringLiteral("L:") + label->text();
            else if (qobject_cast<QCheckBox *>(widget) && widget->accessibleName().isEmpty())
                parts << QStringLiteral("switch");
            else
                parts << QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(':')
                             + widget->accessibleName() + (widget->property("req").isValid() ? "*" : "");
        } else if (QLayout *nested = item->layout()) {
            parts << QLatin1Char('[') + describe(nested).join(QLatin1Char(' ')) + QLatin1Char(']');
        } else if (item->spacerItem()) {
            parts << QStringLiteral("~");
        }
    }
    return parts;
}

template <typename T>
T *input(Categories *chooser, const QString &name)
{
    for (T *widget : chooser->findChildren<T *>()) {
        if (widget->accessibleName() == name)
            return widget;
    }
    qFatal("no input %s", qPrintable(name));
    return nullptr;
}

QStringList comboTexts(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}
}

class TestCategories : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // tree and chooser
    void fileTreeSelectsTheStoredCategory();
    void groupSelectionClearsTheId();
    void keepEntryAndUnknownId();
    void missingCategoryFile();
    void shpockFileByCompanyAccount_data();
    void shpockFileByCompanyAccount();
    void ebayTreeThroughTheClient();
    void ebayTreeWithoutAccount();
    void wheelAndEscape();

    // eBay Kleinanzeigen form and the attribute string
    void ebayFormWidgets();
    void attributeStringRoundTrip_data();
    void attributeStringRoundTrip();
    void requiredAttributes_data();
    void requiredAttributes();
    void enteredAttributesFollowTheCategory();
    void ebayMetadataOncePerDay();
    void dependentLists();
    void dateSwitch();
    void wageSpinBoxWritesZero();
    void savedStringKeptUntilAFormStands();

    // MarktDe, willhaben and Shpock forms
    void marktDeFormWidgets();
    void marktDeEmptyAndFailedAnswers();
    void willhabenForm();
    void willhabenNeedsPickUpOrShipping();
    void shpockForm();

    // suggestions
    void suggestionsFillAndClick();
    void otherMarketplacesAskTheirServices();

    // folder category dialog
    void folderDialogTabs();
    void folderDialogNothingChosenWritesNothing();
    void folderDialogQuokaChoice();
    void folderDialogStoredDefaultsApplied();
    void folderDialogPlatformRows();
    void folderDialogResetAndHelp();

private:
    Categories *chooser(const QString &platform, const QString &id, const QString &attributes = QString(),
                        QWidget *host = nullptr);
    void addEbayAccount();
    int addAd(const Row &values);

    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_db;
    std::unique_ptr<MessageRecorder> m_messages;
    StandInServer m_server;
    QList<QPointer<QWidget>> m_widgets;
    QStringList m_opened;

public slots:
    void openUrl(const QUrl &url) { m_opened << url.toString(); }
};

void TestCategories::initTestCase()
{
    m_dir.reset(new TestDataDir);
    resetStorageState();
    m_db.reset(new Dbfunc(m_dir->dataPath()));
    qApp->setProperty("avapiurl", m_server.url(QStringLiteral("/relay")));
    qApp->setProperty("willhabenurl", m_server.url(QStringLiteral("/wh")));
    qApp->setProperty("helpurl", QStringLiteral("https://help.example"));
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
}

void TestCategories::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    m_db.reset();
    resetStorageState();
    m_dir.reset();
}

void TestCategories::init()
{
    for (const char *table : {"items", "ip_items_platforms", "accounts", "folders", "itemstofolders", "options"})
        QVERIFY(m_db->executeSQL(QStringLiteral("DELETE FROM ") + table));
    for (const QString &file : QDir(m_db->getCurrentDataDir()).entryList({QStringLiteral("*.json")}))
        QFile::remove(m_db->getCurrentDataDir() + file);
    QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2")).clear();
    m_server.reset();
    m_server.clearRequests();
    const QByteArray tree = StandInServer::fixture(QStringLiteral("categories/tree.json"));
    for (const char *file : {"marktdecats.json", "quokacats.json", "shpock.json", "shpock_plus.json", "willhaben.json"})
        m_server.on("GET", QStringLiteral("/relay/") + QLatin1String(file), StandInReply::json(tree));
    m_server.on("GET", QStringLiteral("/relay/categories.php"), StandInReply::json(tree));
    m_server.on("GET", QStringLiteral("/relay/metadata.php"),
                StandInReply::json(StandInServer::fixture(QStringLiteral("categories/ebay_metadata.json"))));
    m_messages.reset(new MessageRecorder);
    m_opened.clear();
}

void TestCategories::cleanup()
{
    for (const QPointer<QWidget> &widget : qAsConst(m_widgets))
        delete widget.data();
    m_widgets.clear();
    m_messages.reset();
}

// A chooser whose tree has been loaded (one second after it was made).
Categories *TestCategories::chooser(const QString &platform, const QString &id, const QString &attributes,
                                    QWidget *host)
{
    auto *made = new Categories(m_db.get(), id, attributes, platform, host);
    m_widgets << made;
    QTreeWidget *tree = treeOf(made);
    if (!QTest::qWaitFor([tree] { return tree->headerItem()->text(0) != QLatin1String("Lade..."); }, 5000))
        qFatal("the category tree did not load");
    return made;
}

void TestCategories::addEbayAccount()
{
    QVERIFY(m_db->insertSqlClean({{"platform", PlatformId::ebayKleinanzeigen()},
                                  {"username", "anna@example.org"},
                                  {"active", 1},
                                  {"token", "{\"userIdToken\" : \"tok-9\"}"}},
                                 "accounts") > 0);
}

int TestCategories::addAd(const Row &values)
{
    const int id = m_db->insertSqlClean(values, "items");
    if (id <= 0)
        qFatal("insert failed: %s", qPrintable(m_db->lastError));
    return id;
}

// ---- tree and chooser ----

void TestCategories::fileTreeSelectsTheStoredCategory()
{
    Categories *quoka = chooser(QStringLiteral("Quoka"), QStringLiteral("221"));
    QTreeWidget *tree = treeOf(quoka);
    QCOMPARE(tree->headerItem()->text(0), QStringLiteral("Wähle eine Kategorie..."));
    QCOMPARE(tree->topLevelItemCount(), 3);
    QStringList top;
    for (int i = 0; i < 3; ++i)
        top << tree->topLevelItem(i)->text(0);
    QCOMPARE(top, QStringList({"Auto", "Bücher", "Zuhause"}));
    QTreeWidgetItem *home = tree->topLevelItem(2);
    QCOMPARE(home->child(0)->text(0), QStringLiteral("Garten"));
    QCOMPARE(home->child(1)->child(0)->text(0), QStringLiteral("Stühle"));

    // Three levels down: selected, its parent and grandparent opened.
    QCOMPARE(tree->selectedItems().size(), 1);
    QCOMPARE(tree->selectedItems().first()->text(0), QStringLiteral("Stühle"));
    QVERIFY(home->isExpanded());
    QVERIFY(home->child(1)->isExpanded());
    QCOMPARE(quoka->getSelectedCategory(), QStringLiteral("221"));
    QCOMPARE(quoka->getSelectedCategoryText(), QStringLiteral("Zuhause > Möbel > Stühle"));
    // Quoka has no attribute form, and the host never enabled the trees.
    QCOMPARE(formOf(quoka)->count(), 0);
    QVERIFY(!tree->isEnabled());
    QVERIFY(!suggestionsOf(quoka)->isEnabled());
    QCOMPARE(suggestionsOf(quoka)->headerItem()->text(0), QStringLiteral("Kategorienvorschläge"));
    QCOMPARE(m_server.requestsTo(QStringLiteral("/relay/quokacats.json")).size(), 1);

    // A second chooser the same day reads the file.
    chooser(QStringLiteral("quoka"), QString());
    QCOMPARE(m_server.requestsTo(QStringLiteral("/relay/quokacats.json")).size(), 1);
    QCOMPARE(m_messages->messages, QStringList());
}

void TestCategories::groupSelectionClearsTheId()
{
    Categories *quoka = chooser(QStringLiteral("Quoka"), QString());
    quoka->setCatEnabled(true);
    select(quoka, QStringLiteral("222"));
    QCOMPARE(quoka->getSelectedCategory(), QStringLiteral("222"));
    QVERIFY(treeOf(quoka)->isEnabled());
    select(quoka, QStringLiteral("220"));
    QCOMPARE(quoka->getSelectedCategory(), QString());
    QCOMPARE(quoka->getSelectedCategoryText(), QStringLiteral("Zuhause > Möbel > Tische"));
}

void TestCategories::keepEntryAndUnknownId()
{
    Categories *keep = chooser(QStringLiteral("willhaben.at"), QStringLiteral("NONE"));
    QTreeWidget *tree = treeOf(keep);
    QCOMPARE(tree->topLevelItemCount(), 4);
    // Sorted in among the categories by its text.
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("-- Keine Änderung vornehmen --"));
    QCOMPARE(tree->currentItem(), tree->topLevelItem(0));
    QCOMPARE(keep->getSelectedCategory(), QStringLiteral("NONE"));
    QCOMPARE(formOf(keep)->count(), 0);

    Categories *unknown = chooser(QStringLiteral("Quoka"), QStringLiteral("999"));
    QVERIFY(treeOf(unknown)->selectedItems().isEmpty());
    QCOMPARE(unknown->getSelectedCategory(), QStringLiteral("999"));
}

void TestCategories::missingCategoryFile()
{
    m_server.on("GET", QStringLiteral("/relay/marktdecats.json"), StandInReply::text("nope", 404));
    Categories *markt = chooser(PlatformId::marktDe(), QStringLiteral("NONE"));
    QCOMPARE(treeOf(markt)->headerItem()->text(0), QStringLiteral("Keine Kategorien verfügbar..."));
    QCOMPARE(treeOf(markt)->topLevelItemCount(), 0);
    // The cause is the service's, not a missing internet connection, and the advice follows it.
    QCOMPARE(m_messages->messages,
             QStringList({"Die Kategorien für MarktDe konnten nicht geladen werden (127.0.0.1 antwortet mit "
                          "HTTP-Status 404: nope). Bitte öffne die Kategorienauswahl später noch einmal."}));
    QCOMPARE(m_messages->kinds, QList<int>({1}));
    m_messages->messages.clear();
    m_server.on("GET", QStringLiteral("/relay/quokacats.json"), StandInReply::text("<html>Wartung</html>"));
    QCOMPARE(treeOf(chooser(QStringLiteral("Quoka"), QString()))->topLevelItemCount(), 0);
    QCOMPARE(m_messages->messages,
             QStringList({"Die Kategorien für Quoka konnten nicht geladen werden (Die Antwort des Dienstes ist keine "
                          "Liste der Kategorien). Bitte öffne die Kategorienauswahl später noch einmal."}));

    // Offline with an earlier day's file: that file serves, and the header says how old it is.
    m_messages->messages.clear();
    const QString file = m_db->getCurrentDataDir() + QStringLiteral("marktdecats.json");
    {
        QFile earlier(file);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write(StandInServer::fixture(QStringLiteral("categories/tree.json")));
        earlier.close();
        QVERIFY(earlier.open(QIODevice::ReadWrite));
        QVERIFY(earlier.setFileTime(QDateTime(QDate(2024, 3, 5), QTime(10, 0)), QFileDevice::FileModificationTime));
    }
    Categories *offline = chooser(PlatformId::marktDe(), QString());
    QCOMPARE(treeOf(offline)->topLevelItemCount(), 3);
    QCOMPARE(treeOf(offline)->headerItem()->text(0), QStringLiteral("Wähle eine Kategorie..."));
    QCOMPARE(standNote(offline), QStringLiteral("Stand 05.03.2024, keine neuen Kategorien erhalten"));
    QVERIFY(m_messages->messages.isEmpty());
}

void TestCategories::shpockFileByCompanyAccount_data()
{
    QTest::addColumn<int>("company");
    QTest::addColumn<QString>("file");
    QTest::newRow("private account") << 0 << "shpock.json";
    QTest::newRow("company account") << 1 << "shpock_plus.json";
}

void TestCategories::shpockFileByCompanyAccount()
{
    QFETCH(int, company);
    QFETCH(QString, file);
    QVERIFY(m_db->insertSqlClean({{"platform", PlatformId::shpock()}, {"username", "s"}, {"iscompany", company}},
                                 "accounts") > 0);
    Categories *shpock = chooser(QStringLiteral("shpock"), QString());
    QCOMPARE(m_server.requestsTo(QStringLiteral("/relay/") + file).size(), 1);
    QCOMPARE(m_server.requestCount(), 1);
    QVERIFY(QFile::exists(m_db->getCurrentDataDir() + file));
    // Shpock makes no suggestions: its list stays hidden whatever is asked.
    QVERIFY(suggestionsOf(shpock)->isHidden());
    shpock->loadSuccCategories(QStringLiteral("Rad"));
    QVERIFY(suggestionsOf(shpock)->isHidden());
}

void TestCategories::ebayTreeThroughTheClient()
{
    addEbayAccount();
    Categories *ebay = chooser(kEbay, QStringLiteral("110"));
    QCOMPARE(treeOf(ebay)->topLevelItemCount(), 3);
    QCOMPARE(ebay->getSelectedCategoryText(), QStringLiteral("Auto > Reifen"));
    QVERIFY(standNote(ebay).isEmpty());
    QCOMPARE(m_server.requestsTo(QStringLiteral("/relay/categories.php")).size(), 1);
    QCOMPARE(m_db->getOption(QStringLiteral("catref")).valueOr(QString()), today());
    QVERIFY(m_db->getOption(QStringLiteral("ebayklcats")).valueOr(QString()).contains(QLatin1String("Reifen")));
    // The account's token value goes with the relay request.
    const QList<RecordedRequest> asked = m_server.requestsTo(QStringLiteral("/relay/categories.php"));
    QVERIFY(asked.first().headers.values().contains("tok-9"));

    chooser(kEbay, QString());
    QCOMPARE(m_server.requestsTo(QStringLiteral("/relay/categories.php")).size(), 1);

    // Another day's document is fetched again; a failed fetch stores nothing, and the
    // earlier document serves, with its day in the header.
    QVERIFY2(m_db->setOption(QStringLiteral("catref"), QStringLiteral("2001-01-01")), qPrintable(m_db->lastError));
    m_server.on("GET", QStringLiteral("/relay/categories.php"), StandInReply::text("busy", 503));
    Categories *failed = chooser(kEbay, QStringLiteral("110"));
    QCOMPARE(treeOf(failed)->topLevelItemCount(), 3);
    QCOMPARE(failed->getSelectedCategoryText(), QStringLiteral("Auto > Reifen"));
    QCOMPARE(standNote(failed), QStringLiteral("Stand 01.01.2001, keine neuen Kategorien erhalten"));
    QCOMPARE(m_db->getOption(QStringLiteral("catref")).valueOr(QString()), QStringLiteral("2001-01-01"));
}

void TestCategories::ebayTreeWithoutAccount()
{
    Categories *ebay = chooser(kEbay, QStringLiteral("NONE"));
    QCOMPARE(treeOf(ebay)->headerItem()->text(0), QStringLiteral("Kein aktives Konto gefunden"));
    QCOMPARE(treeOf(ebay)->topLevelItemCount(), 0);
    QCOMPARE(m_server.requestCount(), 0);
}

void TestCategories::wheelAndEscape()
{
    addEbayAccount();
    QDialog host;
    auto *layout = new QVBoxLayout(&host);
    Categories *ebay = chooser(kEbay, QStringLiteral("222"), QStringLiteral("condition=used"), &host);
    layout->addWidget(ebay);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    auto *condition = input<QComboBox>(ebay, QStringLiteral("condition"));
    QWheelEvent wheel(QPointF(5, 5), condition->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(condition, &wheel);
    QCOMPARE(condition->currentIndex(), 2);

    QTest::keyClick(ebay, Qt::Key_Escape);
    QVERIFY(host.isVisible());
    QVERIFY(ebay->isVisible());
}

// ---- eBay Kleinanzeigen form and the attribute string ----

void TestCategories::ebayFormWidgets()
{
    addEbayAccount();
    Categories *ebay = chooser(kEbay, QStringLiteral("222"));
    QCOMPARE(describe(formOf(ebay)),
             QStringList({"L:<b><u>Attribute für die Kategorie Tische</u></b>",
                          "L:Farbe", "QLineEdit:color",
                          "L:<b>Kilometer *</b>", "QSpinBox:km*",
                          "L:Größe", "QDoubleSpinBox:size",
                          "QCheckBox:shipping",
                          "L:<b>Zustand *</b>", "QComboBox:condition*",
                          "L:Baujahr", "[switch QDateEdit:year]",
                          "L:Erstzulassung", "[switch QDateEdit:since]",
                          "L:<b>Fahrzeug &amp; Co</b>",
                          "L:<b>Marke *</b>", "QComboBox:brand*", "L:Modell*", "QComboBox:model",
                          "L:<b>Hinweis *</b>", "QLineEdit:note*",
                          "L:Extras",
                          "L:Unbekannt",
                          "~"}));
    QCOMPARE(input<QCheckBox>(ebay, QStringLiteral("shipping"))->text(), QStringLiteral("Versand*"));
    // Choices without a label are left out.
    QCOMPARE(comboTexts(input<QComboBox>(ebay, QStringLiteral("condition"))),
             QStringList({"Bitte wählen", "Neu", "Gebraucht"}));
    QCOMPARE(input<QDateEdit>(ebay, QStringLiteral("year"))->displayFormat(), QStringLiteral("yyyy"));
    QCOMPARE(input<QDateEdit>(ebay, QStringLiteral("year"))->minimumDate(), QDate(1950, 1, 1));
    QCOMPARE(input<QDateEdit>(ebay, QStringLiteral("since"))->displayFormat(), QStringLiteral("MM/yyyy"));
    QCOMPARE(input<QDoubleSpinBox>(ebay, QStringLiteral("size"))->decimals(), 1);
    QCOMPARE(input<QSpinBox>(ebay, QStringLiteral("km"))->maximum(), 9999999);
    // The dependent list whose parent is not in the form is never shown.
    for (const QComboBox *box : ebay->findChildren<QComboBox *>())
        QVERIFY(box->accessibleName() != QLatin1String("orphan"));
    QCOMPARE(m_server.lastRequest().query.queryItemValue(QStringLiteral("id")), QStringLiteral("222"));
    QCOMPARE(m_messages->messages, QStringList());
}

void TestCategories::attributeStringRoundTrip_data()
{
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("written");
    QTest::newRow("line edit") << "color=rot" << "color=rot";
    QTest::newRow("line edit trimmed") << "color= rot " << "color=rot";
    QTest::newRow("line edit only blanks") << "color=   " << "";
    QTest::newRow("first entry of a name") << "color=a|color=b" << "color=a";
    QTest::newRow("value with equals sign") << "color=x=y" << "color=x=y";
    QTest::newRow("value with a bar splits") << "color=rot|blau" << "color=rot";
    QTest::newRow("spin box") << "km=120" << "km=120";
    QTest::newRow("spin box at 0 writes nothing") << "km=0" << "";
    QTest::newRow("spin box unreadable") << "km=viel" << "";
    QTest::newRow("double spin box") << "size=65.5" << "size=65.5";
    QTest::newRow("double spin box six digits") << "size=12345.67" << "size=12345.7";
    QTest::newRow("double spin box large") << "size=1000000" << "size=1e+06";
    QTest::newRow("check box") << "shipping=1" << "shipping=1";
    QTest::newRow("check box other value") << "shipping=yes" << "";
    QTest::newRow("check box later 1") << "shipping=0|shipping=1" << "shipping=1";
    QTest::newRow("list") << "condition=used" << "condition=used";
    QTest::newRow("list last marked") << "condition=new|condition=used" << "condition=used";
    QTest::newRow("list unknown value") << "condition=broken" << "";
    QTest::newRow("list choice without label") << "condition=hidden" << "";
    QTest::newRow("year") << "year=2019" << "year=2019";
    QTest::newRow("year first filled") << "year=|year=2019" << "year=2019";
    QTest::newRow("month") << "since=2021-03" << "since=2021-03";
    QTest::newRow("month invalid") << "since=2021-13" << "";
    QTest::newRow("dependent list") << "brand=vw|model=polo" << "brand=vw|model=polo";
    QTest::newRow("dependent value of another parent") << "brand=bmw|model=polo" << "brand=bmw";
    QTest::newRow("unknown names vanish") << "foo=bar" << "";
    QTest::newRow("all in form order") << "model=golf|note=x|brand=vw|year=2000|since=1999-12|condition=new|"
                                          "shipping=1|size=2.5|km=7|color=grün"
                                       << "color=grün|km=7|size=2.5|shipping=1|condition=new|year=2000|since=1999-12|"
                                          "brand=vw|note=x|model=golf";
}

void TestCategories::attributeStringRoundTrip()
{
    QFETCH(QString, saved);
    QFETCH(QString, written);
    addEbayAccount();
    Categories *ebay = chooser(kEbay, QStringLiteral("222"), saved);
    QCOMPARE(ebay->saveAll(), written);
}

void TestCategories::requiredAttributes_data()
{
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("message");
    QTest::newRow("list before any heading") << "" << "ebay kleinanzeigen: condition";
    QTest::newRow("list after a heading") << "condition=new" << "ebay kleinanzeigen: <b>Fahrzeug &amp; Co</b>";
    QTest::newRow("line edit after a heading") << "condition=new|brand=vw" << "ebay kleinanzeigen: <b>Fahrzeug &amp; Co</b>";
    QTest::newRow("line edit of blanks") << "condition=new|brand=vw|note=  " << "ebay kleinanzeigen: <b>Fahrzeug &amp; Co</b>";
    // A required number at 0 is not refused; only lists and line edits are checked.
    QTest::newRow("complete") << "condition=new|brand=vw|note=x" << "";
}

void TestCategories::requiredAttributes()
{
    QFETCH(QString, saved);
    QFETCH(QString, message);
    addEbayAccount();
    QCOMPARE(chooser(kEbay, QStringLiteral("222"), saved)->saveAllCheck(), message);
}

void TestCategories::enteredAttributesFollowTheCategory()
{
    addEbayAccount();
    Categories *ebay = chooser(kEbay, QStringLiteral("222"), QStringLiteral("color=rot"));
    input<QLineEdit>(ebay, QStringLiteral("color"))->setText(QStringLiteral("blau"));
    select(ebay, QStringLiteral("221"));
    QCOMPARE(ebay->getSelectedCategory(), QStringLiteral("221"));
    QCOMPARE(input<QLineEdit>(ebay, QStringLiteral("color"))->text(), QStringLiteral("rot"));
    input<QLineEdit>(ebay, QStringLiteral("color"))->setText(QStringLiteral("gelb"));
    select(ebay, QStringLiteral("222"));
    QCOMPARE(input<QLineEdit>(ebay, QStringLiteral("color"))->text(), QStringLiteral("blau"));
    select(ebay, QStringLiteral("221"));
    QCOMPARE(input<QLineEdit>(ebay, QStringLiteral("color"))->text(), QStringLiteral("gelb"));
    QCOMPARE(ebay->saveAll(), QStringLiteral("color=gelb"));
}

void TestCategories::ebayMetadataOncePerDay()
{
    addEbayAccount();
    Categories *ebay = chooser(kEbay, QStringLiteral("222"));
    select(ebay, QStringLiteral("221"));
    select(ebay, QStringLiteral("222"));
    QCOMPARE(m_server.requestsTo(QStringLiteral("/relay/metadata.php")).size(), 2);
    QCOMPARE(m_db->getOption(QStringLiteral("attr_ref_222")).valueOr(QString()), today());

    // The next day: asked again.
    QVERIFY2(m_db->setOption(QStringLiteral("attr_ref_222"), QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy-MM-dd"))),
             qPrintable(m_db->lastError));
    select(ebay, QStringLiteral("221"));
    select(ebay, QStringLiteral("222"));
    QCOMPARE(m_server.requestsTo(QStringLiteral("/relay/metadata.php")).size(), 3);

    // A stored answer without metadata is replaced at the next selection of the same day.
    QVERIFY2(m_db->setOption(QStringLiteral("attr_ref_222_data"), QStringLiteral("Fehler")),
             qPrintable(m_db->lastError));
    select(ebay, QStringLiteral("221"));
    select(ebay, QStringLiteral("222"));
    QCOMPARE(m_server.requestsTo(QStringLiteral("/relay/metadata.php")).size(), 4);
    QVERIFY(m_db->getOption(QStringLiteral("attr_ref_222_data")).valueOr(QString()).contains(QLatin1String("declaredType")));

    // No answer: a message that says why and no form.
    m_server.on("GET", QStringLiteral("/relay/metadata.php"), StandInReply::text("", 500));
    select(ebay, QStringLiteral("110"));
    QCOMPARE(formOf(ebay)->count(), 0);
    QCOMPARE(m_messages->messages,
             QStringList({"Fehler beim Holen der Attribute (127.0.0.1 antwortet mit HTTP-Status 500)"}));
    QVERIFY(m_db->getOption(QStringLiteral("attr_ref_110")).valueOr(QString()).isEmpty());
}

void TestCategories::dependentLists()
{
    addEbayAccount();
    Categories *ebay = chooser(kEbay, QStringLiteral("222"), QStringLiteral("brand=vw|model=polo"));
    auto *brand = input<QComboBox>(ebay, QStringLiteral("brand"));
    auto *model = input<QComboBox>(ebay, QStringLiteral("model"));
    QVERIFY(model->isEnabled());
    QCOMPARE(comboTexts(model), QStringList({"Bitte wählen", "Golf", "Polo"}));
    QCOMPARE(model->currentText(), QStringLiteral("Polo"));

    brand->setCurrentIndex(brand->findData(QStringLiteral("audi")));
    QCOMPARE(model->count(), 0);
    QVERIFY(!model->isEnabled());
    brand->setCurrentIndex(brand->findData(QStringLiteral("bmw")));
    QCOMPARE(comboTexts(model), QStringList({"Bitte wählen", "X3"}));
    QCOMPARE(model->currentIndex(), 0);
    QVERIFY(model->isEnabled());
    // Back to the saved parent: the saved choice returns.
    brand->setCurrentIndex(brand->findData(QStringLiteral("vw")));
    QCOMPARE(model->currentText(), QStringLiteral("Polo"));
}

void TestCategories::dateSwitch()
{
    addEbayAccount();
    Categories *ebay = chooser(kEbay, QStringLiteral("222"), QStringLiteral("year=2019"));
    auto *year = input<QDateEdit>(ebay, QStringLiteral("year"));
    QVERIFY(year->isEnabled());
    QCOMPARE(year->date(), QDate(2019, 1, 1));
    auto *since = input<QDateEdit>(ebay, QStringLiteral("since"));
    QVERIFY(!since->isEnabled());
    QCOMPARE(ebay->saveAll(), QStringLiteral("year=2019"));

    QList<QCheckBox *> switches;
    for (QCheckBox *box : ebay->findChildren<QCheckBox *>()) {
        if (box->accessibleName().isEmpty())
            switches << box;
    }
    QCOMPARE(switches.size(), 2);
    for (QCheckBox *box : qAsConst(switches))
        box->setChecked(!box->isChecked());
    QVERIFY(!year->isEnabled());
    QVERIFY(since->isEnabled());
    since->setDate(QDate(2021, 3, 9));
    QCOMPARE(ebay->saveAll(), QStringLiteral("since=2021-03"));
}

void TestCategories::wageSpinBoxWritesZero()
{
    addEbayAccount();
    m_server.on("GET", QStringLiteral("/relay/metadata.php"),
                StandInReply::json(R"({"ad":{"declaredType":"x","value":{"attributes":{"attribute":[
                    {"name":"job.wage","type":"LONG","localized-label":"Lohn"},
                    {"name":"hours","type":"INTEGER","localized-label":"Stunden"},
                    {"name":"rate","type":"FLOAT","localized-label":"Satz"},
                    {"name":"x.wage.rate","type":"FLOAT","localized-label":"Satz"},
                    {"name":"from","type":"DATE","localized-label":"Ab","date-type":"DAY"}]}}}})"));
    Categories *ebay = chooser(kEbay, QStringLiteral("222"), QStringLiteral("from=2020-01-01"));
    QCOMPARE(ebay->saveAll(), QStringLiteral("job.wage=0|x.wage.rate=0"));
    // An unknown date form is named, and the input keeps its default form (not pre-filled).
    QCOMPARE(m_messages->messages, QStringList({"Datumsformat nicht erkannt: DAY"}));
    auto *from = input<QDateEdit>(ebay, QStringLiteral("from"));
    QVERIFY(!from->isEnabled());
    from->setEnabled(true);
    from->setDate(QDate(2020, 2, 3));
    QCOMPARE(ebay->saveAll(), QStringLiteral("job.wage=0|x.wage.rate=0|from=2020-02-03"));
}

// A chooser whose tree is not there (no account, a failed load, or before the
// first second) must not wipe the attributes it was given.
void TestCategories::savedStringKeptUntilAFormStands()
{
    Categories *ebay = chooser(kEbay, QStringLiteral("222"), QStringLiteral("color=rot|km=5"));
    QCOMPARE(treeOf(ebay)->topLevelItemCount(), 0);
    QCOMPARE(ebay->saveAll(), QStringLiteral("color=rot|km=5"));
    auto *early = new Categories(m_db.get(), QStringLiteral("222"), QStringLiteral("a=1"), kEbay, nullptr);
    m_widgets << early;
    QCOMPARE(early->saveAll(), QStringLiteral("a=1"));
}

// ---- MarktDe, willhaben and Shpock forms ----

void TestCategories::marktDeFormWidgets()
{
    m_server.on("GET", QStringLiteral("/relay/marktdecats.json"),
                StandInReply::json(R"({"category":{"value":{"category":[
                    {"id":"1903000000","localized-name":{"value":"Konzerte"}},
                    {"id":"1102000000","localized-name":{"value":"Wohnungen"}}]}}})"));
    const QString answer = QString::fromUtf8(StandInServer::fixture(QStringLiteral("categories/marktde_attributes.json")));
    for (const char *id : {"1903000000", "1102000000"}) {
        QVERIFY2(m_db->setOption(QStringLiteral("attr_ref_m_") + QLatin1String(id), today()),
                 qPrintable(m_db->lastError));
        QVERIFY2(m_db->setOption(QStringLiteral("attr_ref_m_") + QLatin1String(id) + QStringLiteral("_data"), answer),
                 qPrintable(m_db->lastError));
    }
    const QString saved = QStringLiteral("attr_eventcontact_name=Eva|attr_rooms=11|attr_coldRent=12|"
                                         "attr_balcony=true|attr_balcony=false|attr_pets=yes|attr_health_2=1|"
                                         "attr_heating=oil|attr_birth=01.02.2020");
    Categories *markt = chooser(PlatformId::marktDe(), QStringLiteral("1903000000"), saved);
    QCOMPARE(describe(formOf(markt)),
             QStringList({"L:<b>Kontakt Name (nicht sichtbar) *</b>", "QLineEdit:attr_eventcontact_name",
                          "L:<b>Kontakt Adresse (nicht sichtbar) *</b>", "QLineEdit:attr_eventcontact_address",
                          "L:<b>Titel*</b>", "QLineEdit:attr_title",
                          "L:Zimmer (1-10)", "QSpinBox:attr_rooms",
                          "L:Etage", "QSpinBox:attr_floor",
                          "L:<b>Kaltmiete*</b> (in €) *", "QDoubleSpinBox:attr_coldRent",
                          "L:Wohnfläche (10-1e+07) (in m²) *", "QDoubleSpinBox:attr_livingSpace",
                          "L:Heizung", "QComboBox:attr_heating",
                          "L:Balkon", "QComboBox:attr_balcony",
                          "L:Haustiere", "QComboBox:attr_pets",
                          "L:Wurfdatum", "QLineEdit:attr_birth", "L:Format 01.01.2020",
                          "L:<b>Gesundheit *</b>", "QCheckBox:attr_health_0", "QCheckBox:attr_health_1",
                          "QCheckBox:attr_health_2", "QCheckBox:attr_health_3", "QCheckBox:attr_health_4",
                          "L:<b>Beginn*</b>", "QLineEdit:attr_startdatetime_events", "L:Format 01.01.2020 14:30",
                          "L:Unbekannt",
                          "~"}));
    QCOMPARE(comboTexts(input<QComboBox>(markt, QStringLiteral("attr_balcony"))),
             QStringList({"keine Angabe", "Ja", "Nein"}));
    QCOMPARE(input<QComboBox>(markt, QStringLiteral("attr_balcony"))->currentText(), QStringLiteral("Nein"));
    QCOMPARE(input<QSpinBox>(markt, QStringLiteral("attr_rooms"))->minimum(), 1);
    QCOMPARE(input<QDoubleSpinBox>(markt, QStringLiteral("attr_coldRent"))->value(), 12.0);
    QCOMPARE(input<QCheckBox>(markt, QStringLiteral("attr_health_2"))->text(), QStringLiteral("Tierarztcheck"));
    // No input of a MarktDe form is required by the check.
    QCOMPARE(markt->saveAllCheck(), QString());
    QCOMPARE(markt->saveAll(), QStringLiteral("attr_eventcontact_name=Eva|attr_rooms=10|attr_coldRent=12|"
                                              "attr_livingSpace=10|attr_heating=oil|attr_balcony=false|"
                                              "attr_pets=yes|attr_birth=01.02.2020|attr_health_2=1"));

    // An ordinary category has no contact inputs; no price lock outside the editor.
    select(markt, QStringLiteral("1102000000"));
    QCOMPARE(describe(formOf(markt)).first(), QStringLiteral("L:<b>Titel*</b>"));
    QCOMPARE(m_messages->messages, QStringList());
}

void TestCategories::marktDeEmptyAndFailedAnswers()
{
    m_server.on("GET", QStringLiteral("/relay/marktdecats.json"),
                StandInReply::json(R"({"category":{"value":{"category":[
                    {"id":"1102000000","localized-name":{"value":"Wohnungen"}}]}}})"));
    // Today's stored answer lacks the attributes: asked again; nothing comes, so the message and no form.
    QVERIFY2(m_db->setOption(QStringLiteral("attr_ref_m_1102000000"), today()), qPrintable(m_db->lastError));
    QVERIFY2(m_db->setOption(QStringLiteral("attr_ref_m_1102000000_data"), QStringLiteral("Fehler")),
             qPrintable(m_db->lastError));
    Categories *markt = chooser(PlatformId::marktDe(), QStringLiteral("1102000000"));
    QCOMPARE(formOf(markt)->count(), 0);
    QCOMPARE(m_messages->messages, QStringList({"Fehler beim Holen der Attribute"}));
    QCOMPARE(m_db->getOption(QStringLiteral("attr_ref_m_1102000000_data")).valueOr(QString()), QString());
}

void TestCategories::willhabenForm()
{
    m_server.on("GET", QStringLiteral("/wh/ajax/categorytree/pathfromroot/69/222"),
                StandInReply::json(StandInServer::fixture(QStringLiteral("categories/willhaben_path.json"))));
    // "Farbe=47115" holds "=4711" but names another list: Zustand stays unchosen.
    Categories *willhaben = chooser(PlatformId::willhaben(), QStringLiteral("222"),
                                    QStringLiteral("2537=1|Farbe=47115|5001=0"));
    QCOMPARE(describe(formOf(willhaben)),
             QStringList({"L:<b>Übergabe*</b>", "QCheckBox:2536", "QCheckBox:2537",
                          "L:<b>Zustand</b>", "QComboBox:Zustand",
                          "L:<b>Farbe</b>", "QComboBox:Farbe",
                          "L:<b>Garantie</b>", "QCheckBox:5001",
                          "L:<b>Sonstiges</b>",
                          "~"}));
    QCOMPARE(comboTexts(input<QComboBox>(willhaben, QStringLiteral("Zustand"))),
             QStringList({"Bitte wählen", "Neu", "Gebraucht"}));
    QCOMPARE(input<QComboBox>(willhaben, QStringLiteral("Zustand"))->currentIndex(), 0);
    QCOMPARE(input<QComboBox>(willhaben, QStringLiteral("Farbe"))->currentText(), QStringLiteral("Rot"));
    QCOMPARE(input<QCheckBox>(willhaben, QStringLiteral("2537"))->text(), QStringLiteral("Versand"));
    QCOMPARE(willhaben->saveAll(), QStringLiteral("2537=1|Farbe=47115"));
    const RecordedRequest request = m_server.lastRequest();
    QCOMPARE(request.query.queryItemValue(QStringLiteral("isAnimalPermitted")), QStringLiteral("false"));
    QCOMPARE(request.header("Accept"), QByteArray("application/json"));

    // Its own name and tree id select a choice; every selection asks again.
    Categories *second = chooser(PlatformId::willhaben(), QStringLiteral("222"), QStringLiteral("Zustand=4712"));
    QCOMPARE(input<QComboBox>(second, QStringLiteral("Zustand"))->currentText(), QStringLiteral("Gebraucht"));
    m_server.on("GET", QStringLiteral("/wh/ajax/categorytree/pathfromroot/69/221"),
                StandInReply::json(StandInServer::fixture(QStringLiteral("categories/willhaben_path.json"))));
    // A path without the category leaves only the stretch.
    select(second, QStringLiteral("221"));
    QCOMPARE(describe(formOf(second)), QStringList({"~"}));
    select(second, QStringLiteral("222"));
    QCOMPARE(m_server.requestsTo(QStringLiteral("/wh/ajax/categorytree/pathfromroot/69/222")).size(), 3);
    // An error page gives no form at all, and no message.
    select(second, QStringLiteral("110"));
    QCOMPARE(formOf(second)->count(), 0);
    QCOMPARE(m_messages->messages, QStringList());
    // No answer at all: the message, and the check names the failed load, not missing input.
    m_server.on("GET", QStringLiteral("/wh/ajax/categorytree/pathfromroot/69/221"), StandInReply::json(""));
    select(second, QStringLiteral("221"));
    QCOMPARE(m_messages->messages, QStringList({"Fehler beim Holen der Attribute"}));
    const QString failed = QStringLiteral("Die Attribute der willhaben-Kategorie konnten nicht geladen werden "
                                          "(Internetverbindung prüfen). Wähle die Kategorie erneut, sobald die "
                                          "Verbindung wieder steht.");
    QCOMPARE(second->attributesFailure(), failed);
    QCOMPARE(second->saveAllCheck(), failed);
    // A form that loads again clears it.
    select(second, QStringLiteral("222"));
    QCOMPARE(second->attributesFailure(), QString());
}

void TestCategories::willhabenNeedsPickUpOrShipping()
{
    m_server.on("GET", QStringLiteral("/wh/ajax/categorytree/pathfromroot/69/222"),
                StandInReply::json(StandInServer::fixture(QStringLiteral("categories/willhaben_path.json"))));
    const QString refusal = QStringLiteral("Du hast weder Abholung noch Versand aktiviert, eine von beiden muss "
                                           "gewählt werden");
    Categories *willhaben = chooser(PlatformId::willhaben(), QStringLiteral("222"), QStringLiteral("Zustand=4711"));
    QCOMPARE(willhaben->saveAllCheck(), refusal);
    input<QCheckBox>(willhaben, QStringLiteral("2536"))->setChecked(true);
    QCOMPARE(willhaben->saveAllCheck(), QString());
    QCOMPARE(willhaben->saveAll(), QStringLiteral("2536=1|Zustand=4711"));
    // The rule holds for the willhaben chooser only.
    QCOMPARE(chooser(QStringLiteral("Quoka"), QString())->saveAllCheck(), QString());
}

void TestCategories::shpockForm()
{
    m_server.on("GET", QStringLiteral("/relay/shpock_attr.php"),
                StandInReply::json(StandInServer::fixture(QStringLiteral("categories/marktde_attributes.json"))));
    Categories *shpock = chooser(QStringLiteral("shpock"), QStringLiteral("222"), QStringLiteral("attr_title=Tisch"));
    QCOMPARE(describe(formOf(shpock)).mid(0, 2), QStringList({"L:<b>Titel*</b>", "QLineEdit:attr_title"}));
    // A number whose range starts above 0 always writes at least its minimum.
    QCOMPARE(shpock->saveAll(), QStringLiteral("attr_title=Tisch|attr_rooms=1|attr_livingSpace=10"));
    QCOMPARE(m_server.lastRequest().query.queryItemValue(QStringLiteral("cat")), QStringLiteral("222"));

    m_server.on("GET", QStringLiteral("/relay/shpock_attr.php"), StandInReply::json("[]"));
    select(shpock, QStringLiteral("221"));
    QCOMPARE(formOf(shpock)->count(), 0);
    QCOMPARE(m_messages->messages, QStringList());
    m_server.on("GET", QStringLiteral("/relay/shpock_attr.php"), StandInReply::json(""));
    select(shpock, QStringLiteral("110"));
    QCOMPARE(m_messages->messages, QStringList({"Fehler beim Holen der Attribute"}));

    // An event category answered with "[]" gets no form: its contact inputs belong to the drawn form.
    m_server.on("GET", QStringLiteral("/relay/shpock.json"),
                StandInReply::json(R"({"category":{"value":{"category":[
                    {"id":"1903000000","localized-name":{"value":"Konzerte"}}]}}})"));
    QFile::remove(m_db->getCurrentDataDir() + QStringLiteral("shpock.json"));
    m_server.on("GET", QStringLiteral("/relay/shpock_attr.php"), StandInReply::json("[]"));
    QCOMPARE(formOf(chooser(QStringLiteral("shpock"), QStringLiteral("1903000000")))->count(), 0);
    m_server.on("GET", QStringLiteral("/relay/shpock_attr.php"), StandInReply::json("{}"));
    QCOMPARE(describe(formOf(chooser(QStringLiteral("shpock"), QStringLiteral("1903000000")))).size(), 5);
}

// ---- suggestions ----

void TestCategories::suggestionsFillAndClick()
{
    addEbayAccount();
    m_server.on("GET", QStringLiteral("/relay/ad_match_categories.php"),
                StandInReply::json(R"([{"categoryId":221,"subtitle":"Zuhause > Möbel > Stühle","attributes":{"color":"grün"}},
                                       {"categoryId":110,"subtitle":"Auto > Reifen"}])"));
    Categories *ebay = chooser(kEbay, QString());
    ebay->loadSuccCategories(QStringLiteral("Stuhl"));
    QTreeWidget *list = suggestionsOf(ebay);
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("Zuhause > Möbel > Stühle"));
    QPointer<CategoryMatchItem> first = list->topLevelItem(0)->data(1, Qt::UserRole).value<CategoryMatchItem *>();
    QVERIFY(first);

    // A click takes the suggested category and its preset into the tree and the form.
    emit list->itemClicked(list->topLevelItem(0), 0);
    QCOMPARE(ebay->getSelectedCategory(), QStringLiteral("221"));
    QCOMPARE(ebay->getSelectedCategoryText(), QStringLiteral("Zuhause > Möbel > Stühle"));
    QCOMPARE(treeOf(ebay)->selectedItems().first()->text(0), QStringLiteral("Stühle"));
    QCOMPARE(input<QLineEdit>(ebay, QStringLiteral("color"))->text(), QStringLiteral("grün"));
    QVERIFY(treeOf(ebay)->isEnabled());

    // New suggestions replace the old ones, whose records are freed with them.
    m_server.on("GET", QStringLiteral("/relay/ad_match_categories.php"),
                StandInReply::json(R"([{"categoryId":300,"subtitle":"Bücher"}])"));
    ebay->loadSuccCategories(QStringLiteral("Buch"));
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("Bücher"));
    QVERIFY(first.isNull());
    // A failed request leaves the list empty and shown.
    m_server.on("GET", QStringLiteral("/relay/ad_match_categories.php"), StandInReply::text("", 500));
    ebay->loadSuccCategories(QStringLiteral("Buch"));
    QCOMPARE(list->topLevelItemCount(), 0);
    QVERIFY(!list->isHidden());
}

void TestCategories::otherMarketplacesAskTheirServices()
{
    qApp->setProperty("marktdeapiurl", m_server.url(QStringLiteral("/m")));
    qApp->setProperty("timeserviceurl", m_server.url(QStringLiteral("/maker")));
    qApp->setProperty("quokaapiurl", m_server.url(QStringLiteral("/q")));
    m_server.on("GET", QStringLiteral("/maker/adverdo_v2/v2_gettime.php"), StandInReply::text("1700000000"));
    QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    settings.setValue(QStringLiteral("marktde/partnerSecret"), QStringLiteral("secret"));
    settings.setValue(QStringLiteral("quoka/categoryUserId"), QStringLiteral("cat4u7x2z"));
    for (const QString &platform : {PlatformId::marktDe(), QStringLiteral("Quoka"), PlatformId::willhaben()})
        QVERIFY(m_db->insertSqlClean({{"platform", platform}, {"username", "a@b.de"}, {"active", 1}}, "accounts") > 0);
    m_server.on("POST", QStringLiteral("/m/webservice/rest/v3/json/getSuggestedCategories"),
                StandInReply::json(R"({"result":{"categories":[{"isLeaf":true,"categoryId":221,"fullName":["Möbel","Stühle"]}]}})"));
    m_server.on("GET", QStringLiteral("/q/GetCategoryMatches"),
                StandInReply::json(R"({"ServiceResult":{"Categories":[{"catpathno":"222","catpathname":"Tische &amp; Bänke"}]}})"));

    Categories *markt = chooser(PlatformId::marktDe(), QString());
    markt->loadSuccCategories(QStringLiteral("Stuhl"));
    QCOMPARE(suggestionsOf(markt)->topLevelItemCount(), 1);
    QCOMPARE(suggestionsOf(markt)->topLevelItem(0)->text(0), QStringLiteral("Möbel > Stühle"));
    Categories *quoka = chooser(QStringLiteral("Quoka"), QString());
    quoka->loadSuccCategories(QStringLiteral("Tisch"));
    QCOMPARE(suggestionsOf(quoka)->topLevelItem(0)->text(0), QStringLiteral("Tische & Bänke"));
    // willhaben offers only the suggestions that end in a leaf.
    m_server.on("GET", QStringLiteral("/wh/iad/ajax/bapinput/category/suggestions"),
                StandInReply::json(R"({"suggestions":[
                    {"pathToLeafNode":true,"categoryPath":[{"name":"Haus","treeId":1},{"name":"Lampen","treeId":4711}]},
                    {"pathToLeafNode":false,"categoryPath":[{"name":"Haus","treeId":1}]}]})"));
    Categories *willhaben = chooser(PlatformId::willhaben(), QString());
    willhaben->loadSuccCategories(QStringLiteral("Lampe"));
    QCOMPARE(suggestionsOf(willhaben)->topLevelItemCount(), 1);
    QCOMPARE(suggestionsOf(willhaben)->topLevelItem(0)->text(0), QStringLiteral("Haus - Lampen"));
    QCOMPARE(m_server.requestsTo(QStringLiteral("/wh/iad/ajax/bapinput/category/suggestions"))
                 .first()
                 .query.queryItemValue(QStringLiteral("title")),
             QStringLiteral("Lampe"));

    // A MarktDe category without a stored form asks the service for its attributes.
    m_server.on("POST", QStringLiteral("/m/webservice/rest/v3/json/getGenericAttributes"), StandInReply::json("[]"));
    select(markt, QStringLiteral("221"));
    QCOMPARE(m_server.requestsTo(QStringLiteral("/m/webservice/rest/v3/json/getGenericAttributes")).size(), 1);
}

// ---- folder category dialog ----

void TestCategories::folderDialogTabs()
{
    QVERIFY(m_db->insertSqlClean({{"platform", "Quoka"}, {"username", "q"}}, "accounts") > 0);
    QVERIFY(m_db->insertSqlClean({{"platform", PlatformId::willhaben()}, {"username", "w"}}, "accounts") > 0);
    QVERIFY(m_db->insertSqlClean({{"id", 5}, {"foldername", "Tische"}, {"modul", -10}}, "folders") > 0);
    auto *dialog = new FolderCategorySet(nullptr, 5, QString(), QStringLiteral("Tische"));
    m_widgets << dialog;
    auto *tabs = requireChild<QTabWidget>(dialog, QStringLiteral("tabWidget"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Kategoriezuweisung für diesen Ordner"));
    QList<bool> enabled;
    for (int i = 0; i < tabs->count(); ++i)
        enabled << tabs->isTabEnabled(i);
    QCOMPARE(enabled, QList<bool>({false, false, true, false, true}));
    // The eBay chooser exists at once, even on its disabled tab; the others when first shown.
    QCOMPARE(dialog->findChildren<Categories *>().size(), 1);
    tabs->setCurrentWidget(requireChild<QWidget>(dialog, QStringLiteral("tabQuoka")));
    tabs->setCurrentIndex(0);
    tabs->setCurrentWidget(requireChild<QWidget>(dialog, QStringLiteral("tabQuoka")));
    const QList<Categories *> choosers = dialog->findChildren<Categories *>();
    QCOMPARE(choosers.size(), 2);
    QVERIFY(requireChild<QWidget>(dialog, QStringLiteral("tabQuoka"))->isAncestorOf(choosers.last()));
    QVERIFY(treeOf(choosers.last())->isEnabled());
}

void TestCategories::folderDialogNothingChosenWritesNothing()
{
    QVERIFY(m_db->insertSqlClean({{"id", 5}, {"foldername", "Tische"}, {"modul", -10}}, "folders") > 0);
    const int ad = addAd({{"title", "Tisch"}, {"folder", 5}, {"categoryid", "77"}, {"attribute", "a=1"}});
    auto *dialog = new FolderCategorySet(nullptr, 5, QString(), QStringLiteral("Tische"));
    m_widgets << dialog;
    dialog->accept();
    QCOMPARE(dialog->result(), 1);
    const Row folder = m_db->select("SELECT * FROM folders WHERE id=5").value().value(0);
    for (const char *column : {"cat_ebay", "cat_text_ebay", "attr_ebay", "cat_quoka", "cat_text_quoka",
                               "cat_willhaben", "cat_shpock", "cat_markt"})
        QVERIFY2(folder.value(QLatin1String(column)).toString().isEmpty(), column);
    const Row row = m_db->select("SELECT * FROM items WHERE id=?", {ad}).value().value(0);
    QCOMPARE(row.value("categoryid").toString(), QStringLiteral("77"));
    QCOMPARE(row.value("attribute").toString(), QStringLiteral("a=1"));
    QCOMPARE(m_db->selectCount("SELECT ip_id FROM ip_items_platforms").value(), 0);
    QVERIFY(QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2")).contains("FolderCategorySet/geometry"));
}

void TestCategories::folderDialogQuokaChoice()
{
    QVERIFY(m_db->insertSqlClean({{"platform", "Quoka"}, {"username", "q"}}, "accounts") > 0);
    QVERIFY(m_db->insertSqlClean({{"id", 5}, {"foldername", "Tische"}, {"modul", -10}}, "folders") > 0);
    const int a = addAd({{"title", "A"}, {"folder", 5}, {"quokacatid", "1"}, {"categoryid", "77"}});
    const int b = addAd({{"title", "B"}, {"folder", 5}});
    const int other = addAd({{"title", "C"}, {"folder", -10}, {"quokacatid", "1"}});
    auto *dialog = new FolderCategorySet(nullptr, 5, QString(), QStringLiteral("Tische"));
    m_widgets << dialog;
    requireChild<QTabWidget>(dialog, QStringLiteral("tabWidget"))
        ->setCurrentWidget(requireChild<QWidget>(dialog, QStringLiteral("tabQuoka")));
    Categories *quoka = dialog->findChildren<Categories *>().last();
    QTRY_VERIFY(treeOf(quoka)->topLevelItemCount() > 0);
    select(quoka, QStringLiteral("222"));
    dialog->accept();
    QCOMPARE(dialog->result(), 1);

    const Row folder = m_db->select("SELECT * FROM folders WHERE id=5").value().value(0);
    QCOMPARE(folder.value("cat_quoka").toString(), QStringLiteral("222"));
    QCOMPARE(folder.value("cat_text_quoka").toString(), QStringLiteral("Zuhause > Möbel > Tische"));
    QCOMPARE(folder.value("attr_quoka").toString(), QString());
    QVERIFY(folder.value("cat_ebay").toString().isEmpty());
    for (int ad : {a, b})
        QCOMPARE(m_db->selectOne("SELECT quokacatid FROM items WHERE id=?", {ad}).value(), QStringLiteral("222"));
    QCOMPARE(m_db->selectOne("SELECT quokacatid FROM items WHERE id=?", {other}).value(), QStringLiteral("1"));
    QCOMPARE(m_db->selectOne("SELECT categoryid FROM items WHERE id=?", {a}).value(), QStringLiteral("77"));
}

void TestCategories::folderDialogStoredDefaultsApplied()
{
    // A shop folder with a stored eBay default whose tab is never touched, and a
    // category text with a quote.
    QVERIFY(m_db->insertSqlClean({{"id", 6}, {"foldername", "Schuhe"}, {"modul", -33}, {"externalid", "uid1_12"},
                                  {"cat_ebay", "161"}, {"cat_text_ebay", "Kinder's Welt"}, {"attr_ebay", "a=1|b=x'y"},
                                  {"cat_markt", "m1"}, {"cat_text_markt", "Markt's"}},
                                 "folders") > 0);
    QVERIFY(m_db->executeSQL("INSERT INTO itemstofolders (item_id, folder_id) VALUES (?, ?)", {"EXT-1", "uid1_12"}));
    const int own = addAd({{"title", "A"}, {"folder", 6}});
    const int shop = addAd({{"title", "B"}, {"folder", -9}, {"externalid", "EXT-1"}});
    const int other = addAd({{"title", "C"}, {"folder", -9}, {"externalid", "EXT-2"}, {"categoryid", "5"}});
    auto *dialog = new FolderCategorySet(nullptr, 6, QStringLiteral("uid1_12"), QStringLiteral("Schuhe"));
    m_widgets << dialog;
    dialog->accept();
    for (int ad : {own, shop}) {
        const Row row = m_db->select("SELECT * FROM items WHERE id=?", {ad}).value().value(0);
        QCOMPARE(row.value("categoryid").toString(), QStringLiteral("161"));
        QCOMPARE(row.value("attribute").toString(), QStringLiteral("a=1|b=x'y"));
        QCOMPARE(row.value("marktdecatid").toString(), QStringLiteral("m1"));
    }
    QCOMPARE(m_db->selectOne("SELECT categoryid FROM items WHERE id=?", {other}).value(), QStringLiteral("5"));
    const Row folder = m_db->select("SELECT * FROM folders WHERE id=6").value().value(0);
    QCOMPARE(folder.value("cat_text_ebay").toString(), QStringLiteral("Kinder's Welt"));
    QCOMPARE(folder.value("cat_text_markt").toString(), QStringLiteral("Markt's"));
    QCOMPARE(folder.value("attr_ebay").toString(), QStringLiteral("a=1|b=x'y"));
}

void TestCategories::folderDialogPlatformRows()
{
    QVERIFY(m_db->insertSqlClean({{"id", 6}, {"foldername", "Schuhe"}, {"modul", -33}, {"externalid", "uid1_12"},
                                  {"cat_willhaben", "222"}, {"cat_text_willhaben", "Kinder's Welt"},
                                  {"attr_willhaben", "2536=1"}},
                                 "folders") > 0);
    QVERIFY(m_db->executeSQL("INSERT INTO itemstofolders (item_id, folder_id) VALUES (?, ?)", {"EXT-1", "uid1_12"}));
    const int own = addAd({{"title", "A"}, {"folder", 6}});
    const int shop = addAd({{"title", "B"}, {"folder", -9}, {"externalid", "EXT-1"}});
    QVERIFY(m_db->insertSqlClean({{"ip_parentid", own}, {"ip_platformtype", PlatformId::willhaben()},
                                  {"ip_active", 1}, {"ip_catid", "1"}, {"ip_itemid", "w-1"}},
                                 "ip_items_platforms") > 0);
    for (int round = 0; round < 2; ++round) {
        {
            FolderCategorySet dialog(nullptr, 6, QStringLiteral("uid1_12"), QStringLiteral("Schuhe"));
            dialog.accept();
            QCOMPARE(dialog.result(), 1);
        }
        // Its own connection goes once the event loop has run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QCOMPARE(m_db->selectCount("SELECT ip_id FROM ip_items_platforms").value(), 2);
    const Row created = m_db->select("SELECT * FROM ip_items_platforms WHERE ip_parentid=?", {shop}).value().value(0);
    QCOMPARE(created.value("ip_platformtype").toString(), PlatformId::willhaben());
    QCOMPARE(created.value("ip_active").toInt(), 0);
    QCOMPARE(created.value("ip_catid").toString(), QStringLiteral("222"));
    QCOMPARE(created.value("ip_cattext").toString(), QStringLiteral("Kinder's Welt"));
    QCOMPARE(created.value("ip_catattr").toString(), QStringLiteral("2536=1"));
    const Row updated = m_db->select("SELECT * FROM ip_items_platforms WHERE ip_parentid=?", {own}).value().value(0);
    QCOMPARE(updated.value("ip_active").toInt(), 1);
    QCOMPARE(updated.value("ip_itemid").toString(), QStringLiteral("w-1"));
    QCOMPARE(updated.value("ip_catid").toString(), QStringLiteral("222"));
    // No items column is set for willhaben.
    QCOMPARE(m_db->selectOne("SELECT categoryid FROM items WHERE id=?", {own}).value(), QString(""));
}

void TestCategories::folderDialogResetAndHelp()
{
    QVERIFY(m_db->insertSqlClean({{"id", 5}, {"foldername", "Tische"}, {"modul", -10}, {"cat_ebay", "161"},
                                  {"cat_text_ebay", "Auto"}, {"attr_ebay", "a=1"}, {"cat_quoka", "9"},
                                  {"cat_willhaben", "7"}},
                                 "folders") > 0);
    const int ad = addAd({{"title", "A"}, {"folder", 5}, {"categoryid", "3"}});
    auto *dialog = new FolderCategorySet(nullptr, 5, QString(), QStringLiteral("Tische"));
    m_widgets << dialog;
    auto *buttons = requireChild<QDialogButtonBox>(dialog, QStringLiteral("buttonBox"));
    buttons->button(QDialogButtonBox::Help)->click();
    QCOMPARE(m_opened, QStringList({"https://help.example/help-autokat"}));
    buttons->button(QDialogButtonBox::Reset)->click();
    QCOMPARE(dialog->result(), 3);
    const Row folder = m_db->select("SELECT * FROM folders WHERE id=5").value().value(0);
    for (const char *column : {"cat_ebay", "cat_quoka", "cat_willhaben"})
        QVERIFY2(folder.value(QLatin1String(column)).toString().isEmpty(), column);
    QCOMPARE(folder.value("cat_text_ebay").toString(), QStringLiteral("Auto"));
    QCOMPARE(folder.value("attr_ebay").toString(), QStringLiteral("a=1"));
    QCOMPARE(m_db->selectOne("SELECT categoryid FROM items WHERE id=?", {ad}).value(), QStringLiteral("3"));
    QVERIFY(!QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2")).contains("FolderCategorySet/geometry"));

    auto *cancelled = new FolderCategorySet(nullptr, 5, QString(), QStringLiteral("Tische"));
    m_widgets << cancelled;
    cancelled->reject();
    QCOMPARE(cancelled->result(), 0);
    QVERIFY(QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2")).contains("FolderCategorySet/geometry"));
}

QTEST_MAIN(TestCategories)
#include "testcategories.moc"
