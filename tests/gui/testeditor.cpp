// The ad editor: its modes, account lists, field handlers and change marks, the
// picture slots, the per-platform rows and the postal code look-up.
#include "support/widgetlookup.h"
#include "editor/additem.h"
#include "editor/picturewidget.h"
#include "adlist/picturecache.h"

#include "categories/categories.h"
#include "common/picturecheck.h"
#include "common/picturestore.h"
#include "craftedpictures.h"
#include "helddecode.h"
#include "messagerecorder.h"
#include "standinserver.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"
#include "storagetesthelpers.h"
#include "testdatadir.h"

#include <QAccessible>
#include <QBuffer>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSettings>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QtEndian>
#include <QtTest>

#include <memory>

using Row = QMap<QString, QVariant>;

namespace {
QImage twoColourImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width, height / 2, Qt::red);
    painter.fillRect(0, height / 2, width, height - height / 2, Qt::blue);
    return image;
}

// A JPEG with an EXIF block holding only the orientation (Intel byte order).
QByteArray jpegWithOrientation(const QImage &image, quint16 orientation)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    QByteArray block("Exif\0\0II", 8);
    const auto put16 = [&block](quint16 v) { char b[2]; qToLittleEndian(v, b); block.append(b, 2); };
    const auto put32 = [&block](quint32 v) { char b[4]; qToLittleEndian(v, b); block.append(b, 4); };
    put16(42); put32(8); put16(1);
    put16(0x0112); put16(3); put32(1); put16(orientation); put16(0);
    put32(0);
    QByteArray length;
    length.append(char((block.size() + 2) >> 8)).append(char((block.size() + 2) & 0xff));
    return jpeg.left(2) + QByteArray("\xFF\xE1", 2) + length + block + jpeg.mid(2);
}

bool isMarked(const QWidget *widget)
{
    return widget->accessibleDescription() == QLatin1String("modified");
}
}

class TestEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void modes_data();
    void modes();
    void markerEntries();
    void accountLists();
    void accountListsInSaleMode();
    void quokaShippingPreselection();
    void textShortCuts_data();
    void textShortCuts();
    void sizeAndFreeFieldNames();
    void newAdFreesItselfWhenClosed();
    void cancelAsksBeforeDroppingInput_data();
    void cancelAsksBeforeDroppingInput();
    void missingAdClosesTheEditor();
    void loadEditData_data();
    void loadEditData();
    void statusOfAHeldOrFailedAd_data();
    void statusOfAHeldOrFailedAd();

    void titleLimits_data();
    void titleLimits();
    void counters();
    void textTools_data();
    void textTools();
    void setPriceAndPriceRule();
    void activationToggles();
    void changeMarksInBatchMode();
    void windowTitles();

    void pictureSlotCount_data();
    void pictureSlotCount();
    void picturesTabLoadsOnFirstShowing();
    void pictureDrop_data();
    void pictureDrop();
    void droppedPictureDataLeaveTheWindowAnswering();
    void pictureMovesAndSwapsAreMarked();
    void pictureDeleteMovesUp();
    void pictureExifOrientation();
    void pictureLargeFileIsDecodedScaled();
    void loadSeveralFiles();
    void chosenFilesAreJudged_data();
    void chosenFilesAreJudged();

    void platformRowNewAndUpdate();
    void platformRowKeepsQuotes();
    void platformRowBundle();

    void marketTabsCreateChoosers();
    void choosersFollowTheEditor();
    void historyTab();

    void postalCodeFromCache();
    void postalCodeFromRelay();
    void postalCodeRelayErrors();

    void checks_data();
    void checks();
    void saveNewAd();
    void saveNewAdAllOrNothing();
    void editPrice_data();
    void editPrice();
    void editKeepsMissingPictureNames();
    void editHistoryAndFlags();
    void editOfVanishedAdStaysOpen();
    void batchPriceAndQuestion();
    void batchPicturesByPosition();
    void batchRefusesBadPriceAndIsAllOrNothing();

private:
    AddItem *open(int folder, const QStringList &ids, bool templateFlag = false);
    int addAccount(const QString &platform, const QString &name, const QString &currency = QString());
    int addAd(const Row &values);
    QString writeImage(const QString &name, const QImage &image);
    int count(const QString &sql, const QVariantList &values = {}) { return m_db->selectOne(sql, values).value().toInt(); }
    template <typename T>
    T *field(AddItem *editor, const char *name)
    {
        return requireChild<T>(editor, QLatin1String(name));
    }

    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_db;
    std::unique_ptr<MessageRecorder> m_messages;
    QList<QPointer<AddItem>> m_editors;
};

void TestEditor::initTestCase()
{
    m_dir.reset(new TestDataDir);
    resetStorageState();
    m_db.reset(new Dbfunc(m_dir->dataPath()));
}

void TestEditor::cleanupTestCase()
{
    m_db.reset();
    resetStorageState();
    m_dir.reset();
}

void TestEditor::init()
{
    for (const char *table : {"items", "ip_items_platforms", "accounts", "folders", "whatwedo", "ziplist", "marker",
                              "textshortcuts"})
        QVERIFY(m_db->executeSQL(QStringLiteral("DELETE FROM ") + table));
    qApp->setProperty("ebaymaxlegth", QVariant());
    QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2")).clear();
    m_messages.reset(new MessageRecorder);
}

void TestEditor::cleanup()
{
    for (const QPointer<AddItem> &editor : qAsConst(m_editors))
        delete editor.data();
    m_editors.clear();
    m_messages.reset();
}

AddItem *TestEditor::open(int folder, const QStringList &ids, bool templateFlag)
{
    auto *editor = new AddItem(m_db.get(), folder, nullptr, ids, templateFlag);
    m_editors << editor;
    return editor;
}

int TestEditor::addAccount(const QString &platform, const QString &name, const QString &currency)
{
    Row row{{"platform", platform}, {"accountname", name}, {"username", name + "@example.org"}, {"active", 1}};
    if (!currency.isNull())
        row.insert("currency", currency);
    const int id = m_db->insertSqlClean(row, "accounts");
    if (id <= 0)
        qFatal("account insert failed: %s", qPrintable(m_db->lastError));
    return id;
}

int TestEditor::addAd(const Row &values)
{
    const int id = m_db->insertSqlClean(values, "items");
    if (id <= 0)
        qFatal("insert failed: %s", qPrintable(m_db->lastError));
    return id;
}

QString TestEditor::writeImage(const QString &name, const QImage &image)
{
    const QString path = m_dir->filePath(name);
    if (!image.save(path))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// ---- frame and modes ----

void TestEditor::modes_data()
{
    QTest::addColumn<int>("folder");
    QTest::addColumn<int>("ads");
    QTest::addColumn<bool>("templateFlag");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("historyEnabled");
    QTest::addColumn<bool>("bundle");
    QTest::addColumn<int>("firstMarker");
    QTest::addColumn<int>("postalLength");
    QTest::addColumn<bool>("saleWidgets");
    QTest::addColumn<QString>("firstAccount");

    QTest::newRow("new ad") << -10 << 0 << false << "Neue Anzeige" << false << false << 0 << 5 << false << "Anna";
    QTest::newRow("single edit") << -10 << 1 << false << "Bearbeiten: Rad" << true << false << 0 << 5 << false << "Anna";
    QTest::newRow("batch") << -10 << 2 << false << "Mehrere Anzeigen gebündelt bearbeiten" << true << true << -1 << 5
                           << false << "-- Keine Änderung --";
    QTest::newRow("sale, folder -21") << -21 << 1 << false << "Verkauf bearbeiten" << true << false << 0 << 150 << true
                                      << "Anna";
    QTest::newRow("sale folder -6") << -6 << 1 << false << "Verkauf bearbeiten" << true << false << 0 << 150 << true
                                    << "Anna";
    QTest::newRow("sold folder -20 is no sale mode") << -20 << 1 << false << "Bearbeiten: Rad" << true << false << 0
                                                     << 5 << false << "Anna";
    QTest::newRow("template in a sale folder") << -21 << 1 << true << "Bearbeiten: Rad" << true << false << 0 << 5
                                               << false << "Anna";
}

void TestEditor::modes()
{
    QFETCH(int, folder);
    QFETCH(int, ads);
    addAccount(PlatformId::ebayKleinanzeigen(), "Zoe");
    addAccount(PlatformId::ebayKleinanzeigen(), "Anna");
    QStringList ids;
    for (int i = 0; i < ads; ++i)
        ids << QString::number(addAd({{"title", "Rad"}, {"folder", folder}, {"price", 25}}));
    QFETCH(bool, templateFlag);
    AddItem *editor = open(folder, ids, templateFlag);
    QFETCH(QString, title);
    QCOMPARE(editor->windowTitle(), title);
    QFETCH(bool, historyEnabled);
    QCOMPARE(field<QWidget>(editor, "tabHistorie")->isEnabled(), historyEnabled);
    QFETCH(bool, bundle);
    QCOMPARE(field<QFrame>(editor, "bundleFrame")->isVisibleTo(editor), bundle);
    QFETCH(int, firstMarker);
    QCOMPARE(field<QComboBox>(editor, "Marker")->itemData(0).toInt(), firstMarker);
    QFETCH(int, postalLength);
    QCOMPARE(field<QLineEdit>(editor, "postalcode")->maxLength(), postalLength);
    QFETCH(bool, saleWidgets);
    const bool sale = saleWidgets;
    QCOMPARE(field<QLineEdit>(editor, "land")->isHidden(), !sale);
    QCOMPARE(field<QLineEdit>(editor, "TrackingEdit")->isHidden(), !sale);
    QCOMPARE(field<QComboBox>(editor, "adtype")->isVisibleTo(editor), !sale);
    QCOMPARE(field<QRadioButton>(editor, "pricetype_0")->isVisibleTo(editor), !sale);
    QCOMPARE(field<QWidget>(editor, "UploadLabel")->isVisibleTo(editor), false);
    QCOMPARE(field<QWidget>(editor, "pricetype_none")->isVisibleTo(editor), false);
    QFETCH(QString, firstAccount);
    QCOMPARE(field<QComboBox>(editor, "account")->itemText(0), firstAccount);
    auto *tabs = field<QTabWidget>(editor, "tabWidget");
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->indexOf(field<QWidget>(editor, "ebayKlPage")) >= 0, !sale);
    if (sale) {
        QCOMPARE(field<QLabel>(editor, "CityLabel")->text(), QStringLiteral("Verkauft auf"));
        QCOMPARE(field<QComboBox>(editor, "city")->itemText(1), PlatformId::ebayKleinanzeigen());
        QCOMPARE(field<QComboBox>(editor, "TrackingEditSource")->count(), 9);
        QCOMPARE(field<QLineEdit>(editor, "myname")->maxLength(), 100);
    } else {
        QCOMPARE(field<QLineEdit>(editor, "myname")->maxLength(), 30);
    }
    if (ads > 1) {
        QCOMPARE(field<QCheckBox>(editor, "ebay_active")->checkState(), Qt::PartiallyChecked);
        QCOMPARE(field<QCheckBox>(editor, "DisableAutoExtend")->checkState(), Qt::PartiallyChecked);
        QVERIFY(field<QRadioButton>(editor, "pricetype_none")->isChecked());
        QCOMPARE(editor->ebayCatId, QStringLiteral("NONE"));
        QCOMPARE(field<QLineEdit>(editor, "title")->maxLength(), 255);
        QVERIFY(field<QLabel>(editor, "TitleInfo")->isVisibleTo(editor));
    }
}

void TestEditor::markerEntries()
{
    QVERIFY(m_db->insertSqlClean({{"id", 7}, {"markername", "Später"}, {"markersort", 1}, {"markermodul", 0}}, "marker") > 0);
    QVERIFY(m_db->insertSqlClean({{"id", 1}, {"markername", "Zuerst"}, {"markersort", 0}, {"markermodul", 0}}, "marker") > 0);
    QVERIFY(m_db->insertSqlClean({{"id", 3}, {"markername", "Agent"}, {"markersort", 0}, {"markermodul", -5}}, "marker") > 0);
    auto *markers = field<QComboBox>(open(-10, {}), "Marker");
    QStringList texts;
    QList<int> values;
    for (int i = 0; i < markers->count(); ++i) {
        texts << markers->itemText(i);
        values << markers->itemData(i).toInt();
    }
    QCOMPARE(texts, QStringList({"Keine Markierung", "Rot", "Blau", "Grün", "Lila", "Gelb", "Zuerst", "Später"}));
    QCOMPARE(values, QList<int>({0, 1, 2, 3, 4, 5, 101, 107}));
    QCOMPARE(markers->currentIndex(), 0);
}

void TestEditor::accountLists()
{
    const int zoe = addAccount(PlatformId::ebayKleinanzeigen(), "Zoe");
    const int anna = addAccount(PlatformId::ebayKleinanzeigen(), "Anna");
    addAccount("QUOKA", "Quoka groß");
    addAccount("ebay kleinanzeigen", "klein geschrieben");
    addAccount(PlatformId::kalaydo(), "Kalaydo");
    const int inactive = m_db->insertSqlClean({{"platform", PlatformId::shpock()}, {"accountname", ""},
                                               {"username", "nur@user.de"}, {"active", 0}}, "accounts");
    AddItem *editor = open(-10, {});
    auto *ebay = field<QComboBox>(editor, "account");
    QCOMPARE(ebay->count(), 2);
    QCOMPARE(ebay->itemText(0), QStringLiteral("Anna"));
    QCOMPARE(ebay->itemData(0).toInt(), anna);
    QCOMPARE(ebay->itemData(1).toInt(), zoe);
    QCOMPARE(field<QComboBox>(editor, "account_quoka")->count(), 1);
    auto *shpock = field<QComboBox>(editor, "account_shpock");
    QCOMPARE(shpock->count(), 1);
    QCOMPARE(shpock->itemText(0), QStringLiteral("nur@user.de"));
    QCOMPARE(shpock->itemData(0).toInt(), inactive);
    QCOMPARE(editor->getCurrentShpockAccountId(), inactive);
    auto *tabs = field<QTabWidget>(editor, "tabWidget");
    QStringList pages;
    for (int i = 0; i < tabs->count(); ++i)
        pages << tabs->widget(i)->objectName();
    QCOMPARE(pages, QStringList({"tab", "tabPics", "ebayKlPage", "TabQuoka", "tabShpock", "optionalTab", "tabHistorie"}));
    // A removed page keeps its widgets for the rest of the editor.
    QVERIFY(field<QComboBox>(editor, "account_marktde"));
}

void TestEditor::accountListsInSaleMode()
{
    addAccount(PlatformId::ebayKleinanzeigen(), "Anna");
    const int id = addAd({{"title", "Rad"}, {"folder", -21}});
    AddItem *editor = open(-21, {QString::number(id)});
    auto *tabs = field<QTabWidget>(editor, "tabWidget");
    QCOMPARE(tabs->indexOf(field<QWidget>(editor, "ebayKlPage")), -1);
    QCOMPARE(field<QComboBox>(editor, "account")->count(), 1);
}

void TestEditor::quokaShippingPreselection()
{
    addAccount("Quoka", "Laden", "ps");
    AddItem *editor = open(-10, {});
    QCOMPARE(field<QComboBox>(editor, "ShipOptionQuoka")->currentData().toString(), QStringLiteral("pickship"));

    const int id = addAd({{"title", "Rad"}, {"folder", -10}, {"shippingprovided", "ship"}});
    AddItem *edit = open(-10, {QString::number(id)});
    QCOMPARE(field<QComboBox>(edit, "ShipOptionQuoka")->currentData().toString(), QStringLiteral("ship"));
}

void TestEditor::textShortCuts_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("word at line end, other case") << "Danke MFG" << "Danke Mit freundlichen Grüßen";
    QTest::newRow("blank and word") << " mfg" << " Mit freundlichen Grüßen";
    QTest::newRow("longer word: line break") << "xmfg" << "xmfg\n";
    QTest::newRow("trailing blank: line break") << "mfg " << "mfg \n";
    QTest::newRow("empty replacement removes the word") << "weg leer" << "weg ";
}

void TestEditor::textShortCuts()
{
    QVERIFY(m_db->insertSqlClean({{"shortcut", "mfg"}, {"mtext", "Mit freundlichen Grüßen"}}, "textshortcuts") > 0);
    QVERIFY(m_db->insertSqlClean({{"shortcut", "leer"}, {"mtext", ""}}, "textshortcuts") > 0);
    AddItem *editor = open(-10, {});
    for (const char *name : {"desc", "notes", "AutoResponder"}) {
        auto *edit = field<QPlainTextEdit>(editor, name);
        QFETCH(QString, before);
        edit->setPlainText(before);
        edit->moveCursor(QTextCursor::End);
        QTest::keyClick(edit, Qt::Key_Return);
        QFETCH(QString, after);
        QCOMPARE(edit->toPlainText(), after);
    }
}

void TestEditor::sizeAndFreeFieldNames()
{
    {
        AddItem *editor = open(-10, {});
        QCOMPARE(editor->size(), QSize(800, 600));
        editor->resize(1000, 700);
        field<QLineEdit>(editor, "Free02Label")->setText("Farbe");
        editor->reject();
    }
    QCOMPARE(m_db->getOption("free02name").valueOr(QString()), QStringLiteral("Farbe"));
    QCOMPARE(m_db->getOption("free01name").valueOr("nichts"), QStringLiteral("nichts"));
    AddItem *again = open(-10, {});
    QCOMPARE(again->size(), QSize(1000, 700));
    QCOMPARE(field<QLineEdit>(again, "Free02Label")->text(), QStringLiteral("Farbe"));
    QCOMPARE(field<QLineEdit>(again, "Free01Label")->focusPolicy(), Qt::ClickFocus);
}

void TestEditor::newAdFreesItselfWhenClosed()
{
    QPointer<AddItem> editor = open(-10, {});
    QSignalSpy removed(editor.data(), &AddItem::RemoveMeFromList);
    editor->show();
    editor->reject();
    QCOMPARE(removed.count(), 1);
    QTRY_VERIFY(editor.isNull());

    const int id = addAd({{"title", "Rad"}, {"folder", -10}});
    auto *parent = new QWidget;
    QPointer<AddItem> edit = new AddItem(m_db.get(), -10, parent, {QString::number(id)}, false);
    QVERIFY(!edit->testAttribute(Qt::WA_DeleteOnClose));
    delete parent;
}

// Cancel on typed input asks first; "Nein" keeps the editor and its input, an untouched
// editor closes without a question.
void TestEditor::cancelAsksBeforeDroppingInput_data()
{
    QTest::addColumn<bool>("edit");
    QTest::newRow("new ad") << false;
    QTest::newRow("edited ad") << true;
}

void TestEditor::cancelAsksBeforeDroppingInput()
{
    QFETCH(bool, edit);
    const QStringList ids = edit ? QStringList{QString::number(addAd({{"title", "Rad"}, {"folder", -10}}))} : QStringList();
    QPointer<AddItem> editor = open(-10, ids);
    editor->show();
    QSignalSpy closed(editor.data(), &AddItem::RemoveMeFromList);
    QStringList asked;
    int answer = QDialog::Rejected;
    DialogRunner::setHandler([&](QDialog *dialog) {
        asked << requireChild<QLabel>(dialog, QStringLiteral("ContentLabel"))->text();
        return answer;
    });
    field<QLineEdit>(editor, "title")->end(false);
    QTest::keyClicks(field<QLineEdit>(editor, "title"), QStringLiteral(" neu"));
    editor->reject();
    QCOMPARE(asked, QStringList{"Deine Eingaben wurden noch nicht gespeichert. Sollen sie verworfen werden?"});
    QCOMPARE(closed.count(), 0);
    QVERIFY(editor->isVisible());
    QCOMPARE(field<QLineEdit>(editor, "title")->text(), edit ? QStringLiteral("Rad neu") : QStringLiteral(" neu"));

    answer = QDialog::Accepted;
    editor->reject();
    QCOMPARE(closed.count(), 1);
    QCOMPARE(asked.size(), 2);

    // Untouched: no question.
    asked.clear();
    AddItem *untouched = open(-10, ids);
    untouched->show();
    untouched->reject();
    QVERIFY(asked.isEmpty());
}

void TestEditor::missingAdClosesTheEditor()
{
    AddItem *editor = open(-10, {"4711"});
    QVERIFY(editor->isClosedWhileLoading());
    QCOMPARE(editor->result(), 0);
    QCOMPARE(m_messages->messages, QStringList({"Der Datensatz ist nicht mehr vorhanden"}));
}

// Rows: the ad (none: a new ad), its platform rows, the folders, the folder the
// editor opens on; then expected enabled and checked states, texts (a line edit's
// text or a list's current text), chosen accounts and category presets.
void TestEditor::loadEditData_data()
{
    QTest::addColumn<QVariantMap>("item");
    QTest::addColumn<QVariantList>("platforms");
    QTest::addColumn<QVariantList>("folders");
    QTest::addColumn<int>("folder");
    QTest::addColumn<QVariantMap>("enabled");
    QTest::addColumn<QVariantMap>("checked");
    QTest::addColumn<QVariantMap>("texts");
    QTest::addColumn<QVariantMap>("accounts");
    QTest::addColumn<QVariantMap>("presets");
    QTest::addColumn<int>("target");

    const QVariantMap ad{{"title", "Rad"}, {"folder", -9}, {"account", 11}, {"account_marktde", 12}};
    const auto with = [](QVariantMap row, const QVariantMap &more) {
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            row.insert(it.key(), it.value());
        return row;
    };
    const QVariantMap shpockRow{{"ip_platformtype", PlatformId::shpock()}, {"ip_account", 13}, {"ip_active", 1},
                                {"ip_catid", "s7"}, {"ip_cattext", "Fahrräder"}, {"ip_title", "Rad kurz"}};
    const QVariantMap willhabenRow{{"ip_platformtype", PlatformId::willhaben()}, {"ip_account", 14}, {"ip_active", 1},
                                   {"ip_itemid", "w99"}};

    QTest::newRow("live on eBay: locked")
        << with(ad, {{"ebay_active", 1}, {"state", "ACTIVE"}}) << QVariantList() << QVariantList() << -9
        << QVariantMap{{"ebay_active", false}, {"account", false}, {"marktde_active", true}, {"adtype", false}}
        << QVariantMap{{"ebay_active", true}} << QVariantMap() << QVariantMap{{"account", 11}}
        << QVariantMap{{"ebayChangeable", false}, {"marktdeChangeable", true}} << -9;
    QTest::newRow("exactly PAUSED counts as live")
        << with(ad, {{"ebay_active", 1}, {"state", "PAUSED"}}) << QVariantList() << QVariantList() << -9
        << QVariantMap{{"ebay_active", false}, {"account", false}} << QVariantMap() << QVariantMap()
        << QVariantMap() << QVariantMap{{"ebayChangeable", false}} << -9;
    QTest::newRow("paused by the user: free")
        << with(ad, {{"ebay_active", 1}, {"state", "PAUSED_BY_USER"}, {"marktde_active", 1},
                     {"marktdestate", "ACTIVE_PENDING"}})
        << QVariantList() << QVariantList() << -7
        << QVariantMap{{"ebay_active", true}, {"account", true}, {"marktde_active", false}, {"account_marktde", false}}
        << QVariantMap{{"ebay_active", true}, {"marktde_active", true}} << QVariantMap()
        << QVariantMap{{"account", 11}, {"account_marktde", 12}}
        << QVariantMap{{"ebayChangeable", true}, {"marktdeChangeable", false}} << -9;
    QTest::newRow("live in an ordinary folder: free")
        << with(ad, {{"folder", -10}, {"ebay_active", 1}, {"state", "ACTIVE"}}) << QVariantList() << QVariantList()
        << -10 << QVariantMap{{"ebay_active", true}, {"account", true}, {"adtype", true}}
        << QVariantMap{{"ebay_active", true}} << QVariantMap() << QVariantMap()
        << QVariantMap{{"ebayChangeable", false}} << -10;
    QTest::newRow("platform rows: Shpock live, willhaben paused")
        << with(ad, {{"ebay_active", 0}})
        << QVariantList{with(shpockRow, {{"ip_state", "ACTIVE"}}), with(willhabenRow, {{"ip_state", "PAUSED_EXPIRED"}})}
        << QVariantList() << -9
        << QVariantMap{{"shpock_active", false}, {"account_shpock", false}, {"willhaben_active", true},
                       {"account_willhaben", true}, {"ebay_active", true}, {"account", false}}
        << QVariantMap{{"shpock_active", true}, {"willhaben_active", true}, {"ebay_active", false}}
        << QVariantMap{{"ShpockTitle", "Rad kurz"}, {"willhaben_active", "Plattform aktiv (w99)"}}
        << QVariantMap{{"account_shpock", 13}, {"account_willhaben", 14}}
        << QVariantMap{{"shpockCatId", "s7"}, {"shpockCatText", "Fahrräder"}, {"shpockChangeable", false},
                       {"willhabenChangeable", true}, {"hasWillhabenId", true}}
        << -9;

    const QVariantMap here{{"title", "Rad"}, {"folder", -10}};
    QTest::newRow("postal code with its place")
        << with(here, {{"postalcode", " 10115[3] "}}) << QVariantList() << QVariantList() << -10 << QVariantMap()
        << QVariantMap{{"showContact", true}} << QVariantMap{{"postalcode", "10115"}, {"city", "Wedding"}}
        << QVariantMap() << QVariantMap() << -10;
    QTest::newRow("postal code with an unknown place")
        << with(here, {{"postalcode", "10115[4711]"}}) << QVariantList() << QVariantList() << -10 << QVariantMap()
        << QVariantMap{{"showContact", true}} << QVariantMap{{"postalcode", "10115"}, {"city", "Mitte"}}
        << QVariantMap() << QVariantMap() << -10;
    QTest::newRow("no contact data")
        << here << QVariantList() << QVariantList() << -10 << QVariantMap() << QVariantMap{{"showContact", false}}
        << QVariantMap{{"postalcode", ""}} << QVariantMap() << QVariantMap() << -10;

    const QVariantMap parent{{"id", 5}, {"foldername", "Sport"}, {"folderparentid", 0}, {"cat_ebay", "80"},
                             {"attr_ebay", "farbe=rot"}, {"cat_markt", "161"}, {"attr_markt", "zustand=neu"},
                             {"cat_shpock", "s1"}, {"cat_quoka", "q1"}};
    const QVariantMap child{{"id", 6}, {"foldername", "Räder"}, {"folderparentid", 5}, {"cat_shpock", "s2"},
                            {"attr_shpock", "typ=mtb"}};
    QTest::newRow("new ad: presets from the folder and its parent")
        << QVariantMap() << QVariantList() << QVariantList{parent, child} << 6
        << QVariantMap{{"account_marktde", true}, {"account_shpock", true}, {"account_willhaben", false}}
        << QVariantMap{{"ebay_active", true}, {"marktde_active", true}, {"shpock_active", true},
                       {"willhaben_active", false}, {"showContact", false}}
        << QVariantMap() << QVariantMap{{"account_marktde", 12}, {"account_shpock", 13}}
        << QVariantMap{{"ebayCatId", "80"}, {"ebayCatAttr", "farbe=rot"}, {"marktdeCatId", "161"},
                       {"marktdeCatAttr", "zustand=neu"}, {"shpockCatId", "s2"}, {"shpockCatAttr", "typ=mtb"},
                       {"quokaCatId", "q1"}, {"willhabenCatId", ""}}
        << 6;
    QTest::newRow("new ad: a folder chain that loops ends")
        << QVariantMap() << QVariantList()
        << QVariantList{with(parent, {{"folderparentid", 6}}), with(child, {{"cat_ebay", "81"}})} << 6
        << QVariantMap() << QVariantMap{{"shpock_active", true}} << QVariantMap() << QVariantMap()
        << QVariantMap{{"ebayCatId", "81"}, {"ebayCatAttr", ""}, {"shpockCatId", "s2"}} << 6;
    QTest::newRow("new ad outside a user folder")
        << QVariantMap() << QVariantList() << QVariantList{parent} << -3 << QVariantMap{{"account", true}}
        << QVariantMap{{"marktde_active", false}} << QVariantMap() << QVariantMap()
        << QVariantMap{{"marktdeCatId", ""}} << -10;
}

void TestEditor::loadEditData()
{
    QFETCH(QVariantMap, item);
    QFETCH(QVariantList, platforms);
    QFETCH(QVariantList, folders);
    QFETCH(int, folder);
    qApp->setProperty("avapiurl", QStringLiteral("http://127.0.0.1:9")); // nothing may be asked
    QVERIFY(m_db->executeSQL("INSERT INTO ziplist (zipid,zipcode,ziplat,ziplng,zipname) VALUES (2,'10115','52','13','Mitte')"));
    QVERIFY(m_db->executeSQL("INSERT INTO ziplist (zipid,zipcode,ziplat,ziplng,zipname) VALUES (3,'10115','52','13','Wedding')"));
    const QList<QPair<int, QString>> fixedAccounts{{11, PlatformId::ebayKleinanzeigen()}, {12, PlatformId::marktDe()},
                                              {13, PlatformId::shpock()}, {14, PlatformId::willhaben()}};
    for (const auto &account : fixedAccounts) {
        const Row row{{"id", account.first}, {"platform", account.second}, {"accountname", account.second},
                      {"username", "konto@example.org"}, {"active", 1}};
        QVERIFY(m_db->insertSqlClean(row, "accounts") > 0);
    }
    for (const QVariant &row : qAsConst(folders))
        QVERIFY(m_db->insertSqlClean(row.toMap(), "folders") > 0);
    QStringList ids;
    if (!item.isEmpty()) {
        const int id = addAd(item);
        ids << QString::number(id);
        for (const QVariant &platform : qAsConst(platforms)) {
            Row row = platform.toMap();
            row.insert("ip_parentid", id);
            QVERIFY(m_db->insertSqlClean(row, "ip_items_platforms") > 0);
        }
    }
    AddItem *editor = open(folder, ids);

    QFETCH(QVariantMap, enabled);
    for (auto it = enabled.cbegin(); it != enabled.cend(); ++it)
        QVERIFY2(field<QWidget>(editor, qPrintable(it.key()))->isEnabled() == it.value().toBool(), qPrintable(it.key()));
    QFETCH(QVariantMap, checked);
    for (auto it = checked.cbegin(); it != checked.cend(); ++it)
        QVERIFY2(field<QCheckBox>(editor, qPrintable(it.key()))->isChecked() == it.value().toBool(), qPrintable(it.key()));
    QFETCH(QVariantMap, texts);
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        QWidget *widget = field<QWidget>(editor, qPrintable(it.key()));
        QString text;
        if (auto *list = qobject_cast<QComboBox *>(widget))
            text = list->currentText();
        else if (auto *line = qobject_cast<QLineEdit *>(widget))
            text = line->text();
        else if (auto *box = qobject_cast<QAbstractButton *>(widget))
            text = box->text();
        QCOMPARE(text, it.value().toString());
    }
    QFETCH(QVariantMap, accounts);
    for (auto it = accounts.cbegin(); it != accounts.cend(); ++it)
        QCOMPARE(field<QComboBox>(editor, qPrintable(it.key()))->currentData().toInt(), it.value().toInt());

    const QMap<QString, QVariant> members{
        {"ebayCatId", editor->ebayCatId},         {"ebayCatAttr", editor->ebayCatAttr},
        {"marktdeCatId", editor->marktdeCatId},   {"marktdeCatAttr", editor->marktdeCatAttr},
        {"quokaCatId", editor->quokaCatId},       {"shpockCatId", editor->shpockCatId},
        {"shpockCatText", editor->shpockCatText}, {"shpockCatAttr", editor->shpockCatAttr},
        {"willhabenCatId", editor->willhabenCatId}, {"hasWillhabenId", editor->hasWillhabenId},
        {"ebayChangeable", editor->ebayChangeable}, {"marktdeChangeable", editor->marktdeChangeable},
        {"shpockChangeable", editor->shpockChangeable}, {"willhabenChangeable", editor->willhabenChangeable}};
    QFETCH(QVariantMap, presets);
    for (auto it = presets.cbegin(); it != presets.cend(); ++it) {
        QVERIFY2(members.contains(it.key()), qPrintable(it.key()));
        QCOMPARE(members.value(it.key()).toString(), it.value().toString());
    }
    QFETCH(int, target);
    QCOMPARE(editor->targetFolderId, target);
}

void TestEditor::statusOfAHeldOrFailedAd_data()
{
    QTest::addColumn<int>("folder");
    QTest::addColumn<int>("isEdit");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("fromTemplate");
    QTest::addColumn<QString>("shown"); // empty: no status shown

    const QString lost = QStringLiteral("eBay Kl: Das Inserieren wurde gesendet, die Antwort von www.example.org blieb "
                                        "aus. Die Anzeige ist vielleicht online: bitte im Konto prüfen, bevor Du "
                                        "sie erneut einstellst. Sie wird nicht von selbst noch einmal gesendet.");
    const QString refused = QStringLiteral("Quoka: Anzeige konnte nicht inseriert werden (<b>Kategorie</b> & Bild "
                                           "fehlen: https://www.example.org/hilfe/anzeigen/kategorien/fehlende-angaben"
                                           "/pflichtfelder-und-bilder.html)");
    QTest::newRow("held after a lost answer") << -2 << 2 << lost << false << "Angehalten: " + lost;
    QTest::newRow("failed, outside text as it came") << -2 << 1 << refused << false << "Fehlgeschlagen: " + refused;
    QTest::newRow("waiting in the outbox") << -2 << 0 << "WILLSENDWird demnächst inseriert/aktualisiert..." << false
                                           << QString();
    QTest::newRow("left over on an online ad") << -9 << 0 << refused << false << QString();
    QTest::newRow("a new ad from a held one") << -2 << 2 << lost << true << QString();
}

void TestEditor::statusOfAHeldOrFailedAd()
{
    QFETCH(int, folder);
    QFETCH(int, isEdit);
    QFETCH(QString, status);
    QFETCH(bool, fromTemplate);
    QFETCH(QString, shown);
    const int id = addAd({{"title", "Rad"}, {"folder", folder}, {"is_edit", isEdit}, {"lasterror", status}});
    AddItem *editor = open(folder, {QString::number(id)}, fromTemplate);
    if (fromTemplate)
        editor->resetEditItems();
    const auto *label = field<QLabel>(editor, "statusLabel");
    QCOMPARE(label->isVisibleTo(editor), !shown.isEmpty());
    if (shown.isEmpty())
        return;
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->text().remove(QChar(0x200B)), shown);
    // A long word (an address) breaks in the label rather than widen the editor.
    QString longest;
    for (const QString &word : shown.split(QLatin1Char(' ')))
        longest = word.size() > longest.size() ? word : longest;
    if (longest.size() > 50)
        QVERIFY(label->minimumSizeHint().width() < label->fontMetrics().horizontalAdvance(longest));
}

// ---- field handlers ----

void TestEditor::titleLimits_data()
{
    QTest::addColumn<QString>("checked"); // e eBay, m MarktDe, q Quoka, g gebraucht, s Shpock, l Locanto, w willhaben
    QTest::addColumn<QVariant>("ebayLimit");
    QTest::addColumn<int>("titleLength");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("info");

    QTest::newRow("nothing checked") << "" << QVariant() << 100 << 255 << false;
    QTest::newRow("Shpock only") << "s" << QVariant() << 40 << 45 << false;
    QTest::newRow("Shpock and eBay, short") << "se" << QVariant() << 45 << 65 << false;
    QTest::newRow("Shpock and eBay, past 45") << "se" << QVariant() << 46 << 65 << true;
    QTest::newRow("Shpock and eBay 200") << "se" << QVariant(200) << 60 << 200 << true;
    QTest::newRow("Locanto only") << "l" << QVariant() << 54 << 54 << false;
    QTest::newRow("gebraucht") << "g" << QVariant() << 80 << 80 << false;
    QTest::newRow("Quoka") << "q" << QVariant() << 100 << 100 << false;
    QTest::newRow("MarktDe wins") << "msq" << QVariant() << 120 << 255 << true;
    QTest::newRow("willhaben wins") << "we" << QVariant() << 70 << 255 << true;
    QTest::newRow("eBay limit below 45") << "e" << QVariant(30) << 31 << 45 << true;
    QTest::newRow("eBay limit below 45, short") << "e" << QVariant(30) << 30 << 45 << false;
    QTest::newRow("cut when the limit drops") << "q" << QVariant() << 90 << 100 << false;
}

void TestEditor::titleLimits()
{
    QFETCH(QVariant, ebayLimit);
    qApp->setProperty("ebaymaxlegth", ebayLimit);
    AddItem *editor = open(-10, {});
    QFETCH(QString, checked);
    const QList<QPair<QChar, const char *>> boxes{{'e', "ebay_active"},    {'m', "marktde_active"},
                                                  {'q', "quoka_active"},   {'g', "gebraucht_active"},
                                                  {'s', "shpock_active"},  {'l', "locanto_active"},
                                                  {'w', "willhaben_active"}};
    for (const auto &box : boxes)
        field<QCheckBox>(editor, box.second)->setChecked(checked.contains(box.first));
    auto *title = field<QLineEdit>(editor, "title");
    QFETCH(int, titleLength);
    title->setText(QString(titleLength, QLatin1Char('a')));
    QFETCH(int, limit);
    QCOMPARE(title->maxLength(), limit);
    QCOMPARE(title->text().length(), qMin(titleLength, limit));
    QFETCH(bool, info);
    QCOMPARE(field<QLabel>(editor, "TitleInfo")->isVisibleTo(editor), info);
    QCOMPARE(field<QLabel>(editor, "TitleLabel")->text(),
             QStringLiteral("Titel (%1/%2) *").arg(qMin(titleLength, limit)).arg(limit));
    QCOMPARE(field<QRadioButton>(editor, "pricetype_3")->isVisibleTo(editor), checked.contains('m'));

    if (QTest::currentDataTag() == QLatin1String("cut when the limit drops")) {
        field<QCheckBox>(editor, "quoka_active")->setChecked(false);
        field<QCheckBox>(editor, "shpock_active")->setChecked(true);
        QCOMPARE(title->text().length(), 45);
    }
}

void TestEditor::counters()
{
    AddItem *editor = open(-10, {});
    field<QPlainTextEdit>(editor, "desc")->setPlainText("Hallo Welt");
    QCOMPARE(field<QLabel>(editor, "DescLabel")->text(), QStringLiteral("Beschreibung (10 Zeichen) *"));
    field<QPlainTextEdit>(editor, "desc")->clear();
    QCOMPARE(field<QLabel>(editor, "DescLabel")->text(), QStringLiteral("Beschreibung *"));
    field<QLineEdit>(editor, "myname")->setText("Anna");
    QCOMPARE(field<QLabel>(editor, "NameLabel")->text(), QStringLiteral("Name (4/30)"));
    field<QLineEdit>(editor, "myphone")->setText("0123");
    QCOMPARE(field<QLabel>(editor, "PhoneLabel")->text(), QStringLiteral("Telefon (4/25)"));
    auto *own = field<QLineEdit>(editor, "ShpockTitle");
    own->setText(QString(50, 'x'));
    QCOMPARE(own->text().length(), 45);
    QCOMPARE(field<QLabel>(editor, "ShpockTitleLabel")->text(), QStringLiteral("Eigener Titel (45/45)"));
}

void TestEditor::textTools_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("expected");
    QTest::newRow("capitals in the selection only") << "AllesGross" << "abc def ghi" << 4 << 7 << "abc DEF ghi";
    QTest::newRow("capitals across lines") << "AllesGross" << "ab\ncd" << 0 << 5 << "AB\nCD";
    QTest::newRow("bullets around an empty line") << "Bullets" << "eins\n\nzwei" << 0 << 10 << "• eins\n\n• zwei";
    QTest::newRow("bullet on a bullet") << "Bullets" << "• x" << 0 << 3 << "• • x";
    QTest::newRow("no selection, no change") << "Bullets" << "eins" << 2 << 2 << "eins";
}

void TestEditor::textTools()
{
    AddItem *editor = open(-10, {});
    auto *desc = field<QPlainTextEdit>(editor, "desc");
    QFETCH(QString, text);
    desc->setPlainText(text);
    QTextCursor cursor = desc->textCursor();
    QFETCH(int, from);
    cursor.setPosition(from);
    QFETCH(int, to);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    desc->setTextCursor(cursor);
    QFETCH(QString, tool);
    field<QPushButton>(editor, tool.toLatin1().constData())->click();
    QFETCH(QString, expected);
    QCOMPARE(desc->toPlainText(), expected);
}

void TestEditor::setPriceAndPriceRule()
{
    AddItem *editor = open(-10, {});
    editor->setPrice(false);
    for (const char *name : {"price", "pricetype_0", "pricetype_1", "pricetype_2", "pricetype_3", "pricetype_4"})
        QVERIFY2(!field<QWidget>(editor, name)->isEnabled(), name);
    QVERIFY(field<QWidget>(editor, "pricetype_none")->isEnabled());
    editor->setPrice(true);
    QVERIFY(field<QWidget>(editor, "price")->isEnabled());

    addAccount(PlatformId::marktDe(), "Markt");
    // MarktDe takes a price only in its price categories (1801000000 is one).
    const int noPrice = addAd({{"title", "Rad"}, {"folder", -10}, {"marktdecatid", "1102000000"}, {"marktde_active", 1}});
    AddItem *locked = open(-10, {QString::number(noPrice)});
    QVERIFY(!field<QWidget>(locked, "price")->isEnabled());
    QVERIFY(field<QWidget>(locked, "pricetype_3")->isVisibleTo(locked));
    const int withPrice = addAd({{"title", "Auto"}, {"folder", -10}, {"marktdecatid", "1801000000"}});
    QVERIFY(field<QWidget>(open(-10, {QString::number(withPrice)}), "price")->isEnabled());
    const int noCategory = addAd({{"title", "Neu"}, {"folder", -10}, {"marktde_active", 1}});
    QVERIFY(field<QWidget>(open(-10, {QString::number(noCategory)}), "price")->isEnabled());
}

void TestEditor::activationToggles()
{
    addAccount(PlatformId::ebayKleinanzeigen(), "Anna");
    addAccount("Quoka", "Laden");
    AddItem *editor = open(-10, {});
    auto *quoka = field<QCheckBox>(editor, "quoka_active");
    quoka->setChecked(true);
    QVERIFY(field<QComboBox>(editor, "account_quoka")->isEnabled());
    QVERIFY(field<QComboBox>(editor, "ShipOptionQuoka")->isEnabled());
    quoka->setChecked(false);
    QVERIFY(!field<QComboBox>(editor, "account_quoka")->isEnabled());
    QVERIFY(!field<QComboBox>(editor, "ShipOptionQuoka")->isEnabled());

    // An ad online on eBay Kleinanzeigen keeps its account.
    const int id = addAd({{"title", "Rad"}, {"folder", -9}, {"ebay_active", 1}, {"state", "ACTIVE_2"}});
    AddItem *online = open(-9, {QString::number(id)});
    auto *ebay = field<QCheckBox>(online, "ebay_active");
    QVERIFY(!ebay->isEnabled());
    QVERIFY(!field<QComboBox>(online, "account")->isEnabled());
    QVERIFY(!online->ebayChangeable);
    QVERIFY(online->quokaChangeable);
    QVERIFY(!field<QComboBox>(online, "adtype")->isEnabled());
    ebay->setChecked(false);
    QVERIFY(!field<QComboBox>(online, "account")->isEnabled());
    ebay->setChecked(true);
    QVERIFY(!field<QComboBox>(online, "account")->isEnabled());

    // Contact panel follows its box outside batch mode.
    auto *contact = field<QCheckBox>(editor, "showContact");
    contact->setChecked(true);
    QVERIFY(field<QWidget>(editor, "contactPanel")->isVisibleTo(editor));
    contact->setChecked(false);
    QVERIFY(!field<QWidget>(editor, "contactPanel")->isVisibleTo(editor));
}

void TestEditor::changeMarksInBatchMode()
{
    const QString a = QString::number(addAd({{"title", "A"}, {"folder", -10}}));
    const QString b = QString::number(addAd({{"title", "B"}, {"folder", -10}}));
    AddItem *batch = open(-10, {a, b});
    QTest::keyClicks(field<QLineEdit>(batch, "price"), "+10%");
    QTest::keyClicks(field<QLineEdit>(batch, "sku"), "S1");
    field<QPlainTextEdit>(batch, "AutoResponder")->setPlainText("Danke");
    QVERIFY(isMarked(field<QLineEdit>(batch, "price")));
    QVERIFY(isMarked(field<QLineEdit>(batch, "sku")));
    QVERIFY(isMarked(field<QPlainTextEdit>(batch, "AutoResponder")));
    QCOMPARE(field<QPlainTextEdit>(batch, "AutoResponder")->palette().color(QPalette::Base), QColor(255, 255, 214));
    QVERIFY(!isMarked(field<QLineEdit>(batch, "title")));
    // The program setting a line edit is no user edit.
    field<QLineEdit>(batch, "street")->setText("Weg 1");
    QVERIFY(!isMarked(field<QLineEdit>(batch, "street")));

    // Batch contact box: checked removes the contact data, so the fields lock.
    auto *contact = field<QCheckBox>(batch, "showContact");
    contact->setChecked(true);
    QVERIFY(!field<QLineEdit>(batch, "myname")->isEnabled());
    contact->setChecked(false);
    QVERIFY(field<QLineEdit>(batch, "myname")->isEnabled());

    AddItem *single = open(-10, {a});
    QTest::keyClicks(field<QLineEdit>(single, "title"), "x");
    QTest::keyClicks(field<QLineEdit>(single, "price"), "1");
    QVERIFY(!isMarked(field<QLineEdit>(single, "title")));
    QVERIFY(!isMarked(field<QLineEdit>(single, "price")));
}

void TestEditor::windowTitles()
{
    const int id = addAd({{"title", "Rad"}, {"folder", -10}});
    AddItem *editor = open(-10, {QString::number(id)});
    editor->resetEditItems();
    QCOMPARE(editor->windowTitle(), QStringLiteral("Aus Vorlage: Rad"));
    QVERIFY(editor->itemIds.isEmpty());
    field<QLineEdit>(editor, "title")->clear();
    QCOMPARE(editor->windowTitle(), QStringLiteral("Aus Vorlage"));

    // willhaben takes no wanted ads.
    addAccount(PlatformId::willhaben(), "Wien");
    AddItem *fresh = open(-10, {});
    field<QComboBox>(fresh, "adtype")->setCurrentIndex(1);
    field<QCheckBox>(fresh, "willhaben_active")->setChecked(true);
    QCOMPARE(field<QComboBox>(fresh, "adtype")->currentIndex(), 0);
    QVERIFY(!field<QComboBox>(fresh, "adtype")->isEnabled());
    QCOMPARE(m_messages->messages.size(), 1);
    QVERIFY(m_messages->messages.first().endsWith(QStringLiteral("Ich ändere den Anzeigentyp auf „Ich biete an“")));
    QCOMPARE(AddItem::setZeroIfEmpty(""), QStringLiteral("0"));
    QCOMPARE(AddItem::setZeroIfEmpty("12"), QStringLiteral("12"));
}

// ---- pictures ----

void TestEditor::pictureSlotCount_data()
{
    QTest::addColumn<QVariant>("property");
    QTest::addColumn<int>("cells");
    QTest::newRow("unset") << QVariant() << 20;
    QTest::newRow("199") << QVariant(199) << 20;
    QTest::newRow("200") << QVariant(200) << 40;
}

void TestEditor::pictureSlotCount()
{
    QFETCH(QVariant, property);
    qApp->setProperty("ebaymaxlegth", property);
    AddItem *editor = open(-10, {});
    QFETCH(int, cells);
    QCOMPARE(editor->pictureWidgets.size(), cells);
    QCOMPARE(editor->pictureWidgets.first()->size(), QSize(170, 210));
}

void TestEditor::picturesTabLoadsOnFirstShowing()
{
    const QString folder = m_db->getCurrentAdImageDir();
    QVERIFY(twoColourImage(40, 30).save(folder + "one.png"));
    QVERIFY(twoColourImage(40, 30).save(folder + "two.png"));
    const int id = addAd({{"title", "Rad"}, {"folder", -10}, {"image", "one.png"}, {"image2", "C:\\alt\\two.png"},
                          {"image3", "fehlt.png"}});
    AddItem *editor = open(-10, {QString::number(id)});
    QCOMPARE(m_messages->messages.size(), 1);
    QVERIFY(m_messages->messages.first().contains("Das Bild " + folder + "fehlt.png ist nicht vorhanden"));
    QCOMPARE(m_messages->kinds.first(), 1);
    QList<PictureWidget *> &cells = editor->pictureWidgets;
    QCOMPARE(cells[0]->imagePath, folder + "one.png");
    QCOMPARE(cells[1]->imagePath, folder + "two.png");
    QVERIFY(cells[2]->imagePath.isEmpty());
    QVERIFY(cells[2]->property("NOTFOUND").toBool());
    QVERIFY(cells[0]->shownImage().isNull()); // nothing decoded yet

    auto *tabs = field<QTabWidget>(editor, "tabWidget");
    tabs->setCurrentWidget(field<QWidget>(editor, "tabPics"));
    QCOMPARE(cells[0]->imagePath, folder + "one.png");
    QTRY_VERIFY(!cells[0]->shownImage().isNull());
    QTRY_VERIFY(!cells[1]->shownImage().isNull());
    QVERIFY(!cells[2]->property("NOTFOUND").isValid());
    QVERIFY(!cells[2]->shownImage().isNull()); // the not-found placeholder
    QVERIFY(!cells[3]->findChild<QWidget *>("deleteButton")->isVisibleTo(cells[3]));

    // Batch mode leaves empty cells untouched.
    const int other = addAd({{"title", "B"}, {"folder", -10}});
    AddItem *batch = open(-10, {QString::number(id), QString::number(other)});
    field<QTabWidget>(batch, "tabWidget")->setCurrentWidget(field<QWidget>(batch, "tabPics"));
    QVERIFY(batch->pictureWidgets[0]->shownImage().isNull());
    QVERIFY(batch->pictureWidgets[0]->findChild<QWidget *>("deleteButton")->isVisibleTo(batch->pictureWidgets[0]));
}

void TestEditor::pictureDrop_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("taken");
    QTest::newRow("local file") << "local" << true;
    QTest::newRow("remote address") << "remote" << false;
    QTest::newRow("raw image data") << "raw" << true;
    QTest::newRow("missing local file") << "missing" << false;
}

void TestEditor::pictureDrop()
{
    AddItem *editor = open(-10, {});
    PictureWidget *slot = editor->pictureWidgets[4];
    const QString file = writeImage("drop.png", twoColourImage(60, 40));
    QMimeData mime;
    QFETCH(QString, kind);
    if (kind == "local")
        mime.setUrls({QUrl::fromLocalFile(file)});
    else if (kind == "remote")
        mime.setUrls({QUrl("https://example.org/bild.jpg")});
    else if (kind == "missing")
        mime.setUrls({QUrl::fromLocalFile(m_dir->filePath("nicht-da.png"))});
    else
        mime.setImageData(twoColourImage(60, 40));
    QFETCH(bool, taken);
    // A file or picture data are judged and decoded on a picture thread and placed when they come.
    QSignalSpy chosen(slot, &PictureWidget::chosen);
    QCOMPARE(slot->getImagesFromMimeData(&mime), taken);
    if (taken) {
        QVERIFY(chosen.wait());
        QCOMPARE(chosen.first().first().toInt(), 1);
    }
    QCOMPARE(slot->shownImage().isNull(), !taken);
    QCOMPARE(isMarked(slot), taken);
    QCOMPARE(slot->imagePath.isEmpty(), !taken);
    if (kind == "local")
        QCOMPARE(slot->imagePath, file);
    if (kind == "raw") {
        // Kept as a file, so saving takes it like any other picture.
        QVERIFY(QFile::exists(slot->imagePath));
        QCOMPARE(QImage(slot->imagePath).size(), QSize(60, 40));
    }
}

// Dropped picture data are judged and kept as a file on a picture thread, then decoded there:
// the window goes on answering, and the slot fills in once the picture comes.
void TestEditor::droppedPictureDataLeaveTheWindowAnswering()
{
    AddItem *editor = open(-10, {});
    PictureWidget *slot = editor->pictureWidgets[1];
    const QString folder = m_db->getImageTempPath();
    HeldDecode held([folder](const QString &path) { return path.startsWith(folder); });
    QMimeData data;
    data.setData("image/jpeg", CraftedPictures::noisyJpeg(640, 480));
    QSignalSpy chosen(slot, &PictureWidget::chosen);
    QVERIFY(slot->getImagesFromMimeData(&data));
    // Kept already, so judged: its decode waits on a picture thread while the window answers.
    QTRY_COMPARE(held.reached(), 1);
    QCOMPARE(held.onWindowThread(), 0);
    QVERIFY(slot->imagePath.isEmpty());
    QVERIFY(slot->shownImage().isNull());
    QVERIFY(chosen.isEmpty());

    held.release();
    QVERIFY(chosen.wait());
    QCOMPARE(chosen.first().first().toInt(), 1);
    QVERIFY2(slot->imagePath.startsWith(folder) && slot->imagePath.endsWith(".jpg"), qPrintable(slot->imagePath));
    QVERIFY(!slot->shownImage().isNull());
    QVERIFY(isMarked(slot));
}

void TestEditor::pictureMovesAndSwapsAreMarked()
{
    const int a = addAd({{"title", "A"}, {"folder", -10}});
    const int b = addAd({{"title", "B"}, {"folder", -10}});
    AddItem *batch = open(-10, {QString::number(a), QString::number(b)});
    QList<PictureWidget *> &cells = batch->pictureWidgets;
    const QString x = writeImage("x.png", twoColourImage(30, 30));
    const QString y = writeImage("y.png", twoColourImage(30, 30));
    cells[1]->setImage(x);
    cells[4]->setImage(y);
    QVERIFY(!isMarked(cells[1]));

    QMimeData swap;
    swap.setData("internal", x.toUtf8());
    QVERIFY(cells[4]->getImagesFromMimeData(&swap));
    QCOMPARE(cells[4]->imagePath, x);
    QCOMPARE(cells[1]->imagePath, y);
    QVERIFY(isMarked(cells[1]) && isMarked(cells[4]));

    QMimeData move;
    move.setData("internal", y.toUtf8());
    QVERIFY(cells[5]->getImagesFromMimeData(&move));
    QCOMPARE(cells[5]->imagePath, y);
    QVERIFY(cells[1]->imagePath.isEmpty());
    QVERIFY(isMarked(cells[5]));

    // A slot of another editor, and a drop on itself, change nothing.
    QMimeData foreign;
    foreign.setData("internal", QByteArray("/anderswo/z.png"));
    QVERIFY(!cells[7]->getImagesFromMimeData(&foreign));
    QMimeData self;
    self.setData("internal", y.toUtf8());
    QVERIFY(!cells[5]->getImagesFromMimeData(&self));
    QVERIFY(!isMarked(cells[7]));
}

void TestEditor::pictureDeleteMovesUp()
{
    AddItem *editor = open(-10, {});
    QList<PictureWidget *> &cells = editor->pictureWidgets;
    QStringList files;
    for (const char *name : {"w.png", "x.png", "y.png", "z.png"})
        files << writeImage(name, twoColourImage(20, 20));
    for (int i = 0; i < 4; ++i)
        cells[i]->setImage(files[i]);
    cells[1]->findChild<QToolButton *>("deleteButton")->click();
    QCOMPARE(cells[0]->imagePath, files[0]);
    QCOMPARE(cells[1]->imagePath, files[2]);
    QCOMPARE(cells[2]->imagePath, files[3]);
    QVERIFY(cells[3]->imagePath.isEmpty());
    QVERIFY(!isMarked(cells[0]));
    QVERIFY(isMarked(cells[1]) && isMarked(cells[2]) && isMarked(cells[3]));

    // Several URLs fill the empty cells in order, the target keeps its picture.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(files[0]), QUrl("http://example.org/a.jpg"), QUrl::fromLocalFile(files[1])});
    QSignalSpy chosen(cells[0], &PictureWidget::chosen);
    QVERIFY(cells[0]->getImagesFromMimeData(&mime));
    QVERIFY(chosen.wait());
    QCOMPARE(chosen.first().first().toInt(), 2);
    QCOMPARE(cells[0]->imagePath, files[0]);
    QCOMPARE(cells[3]->imagePath, files[0]);
    QCOMPARE(cells[4]->imagePath, files[1]);
    QVERIFY(cells[5]->imagePath.isEmpty());
}

void TestEditor::pictureExifOrientation()
{
    AddItem *editor = open(-10, {});
    PictureWidget *slot = editor->pictureWidgets.first();
    const QString path = m_dir->filePath("turned.jpg");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(jpegWithOrientation(twoColourImage(60, 40), 6));
    file.close();
    slot->setImage(path);
    QTRY_VERIFY(!slot->shownImage().isNull());
    QImage shown = slot->shownImage();
    QCOMPARE(shown.size(), QSize(40, 60));
    // Turned clockwise: the red top half now stands on the right.
    QVERIFY(qRed(shown.pixel(35, 30)) > 200);
    QVERIFY(qBlue(shown.pixel(5, 30)) > 200);

    // A picture without EXIF data stands as it is.
    const QString png = writeImage("plain.png", twoColourImage(60, 40));
    slot->setImage(png);
    QTRY_COMPARE(slot->shownImage().size(), QSize(60, 40));
}

void TestEditor::pictureLargeFileIsDecodedScaled()
{
    AddItem *editor = open(-10, {});
    field<QTabWidget>(editor, "tabWidget")->setCurrentWidget(field<QWidget>(editor, "tabPics"));
    PictureWidget *slot = editor->pictureWidgets.first();
    const QString path = writeImage("big.jpg", twoColourImage(3000, 2000));
    slot->setImage(path);
    QTRY_VERIFY(!slot->shownImage().isNull());
    const QImage shown = slot->shownImage();
    QVERIFY2(shown.width() <= 170 && shown.height() <= 210, qPrintable(QString("%1x%2").arg(shown.width()).arg(shown.height())));
    QVERIFY(shown.width() >= 100);
    QCOMPARE(slot->imagePath, path);
}

void TestEditor::loadSeveralFiles()
{
    AddItem *editor = open(-10, {});
    QList<PictureWidget *> &cells = editor->pictureWidgets;
    const QString a = writeImage("a.png", twoColourImage(20, 20));
    cells[0]->setImage(a);
    cells[2]->setImage(a);
    QStringList files;
    for (int i = 0; i < 30; ++i)
        files << a;
    QSignalSpy chosen(cells[0], &PictureWidget::chosen);
    editor->handleFileSaveAsBeforeCloseSelected(files);
    QVERIFY(chosen.wait());
    for (PictureWidget *slot : cells)
        QCOMPARE(slot->imagePath, a);
    QVERIFY(!isMarked(cells[0]) && isMarked(cells[1]) && isMarked(cells[19]));
    QCOMPARE(m_db->getOption("lastMultiDir").valueOr(QString()), QFileInfo(a).absolutePath());
    editor->on_removeFilesButton_clicked();
    for (PictureWidget *slot : cells) {
        QVERIFY(slot->imagePath.isEmpty());
        QVERIFY(isMarked(slot));
    }
}

void TestEditor::chosenFilesAreJudged_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    const QString privateFile = writeImage("private.png", twoColourImage(60, 40));
    for (const CraftedPictures::Crafted &crafted : CraftedPictures::everyRoad(privateFile))
        QTest::newRow(qPrintable(crafted.name)) << crafted.name << crafted.bytes << crafted.reason;
}

// The seller's own choice of a file, by the file dialog, several at once or dropped, and the
// list's pictures: only a picture an ad can carry is taken or shown, quickly and in little
// memory; a refused one leaves its slot as it was and is told with its reason.
void TestEditor::chosenFilesAreJudged()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const bool fit = reason.isEmpty();
    const QString path = m_dir->filePath(name);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }
    AddItem *editor = open(-10, {});
    QList<PictureWidget *> &cells = editor->pictureWidgets;
    QElapsedTimer clock;
    clock.start();
    const PeakMemoryGrowth memory;

    // Each choice is judged on a picture thread; the next waits for it, as a seller would.
    QSignalSpy chosenFirst(cells[0], &PictureWidget::chosen);
    QSignalSpy chosenThird(cells[2], &PictureWidget::chosen);
    cells[0]->handleFileSaveAsBeforeCloseSelected(path);
    QVERIFY(chosenFirst.wait(20000));
    editor->handleFileSaveAsBeforeCloseSelected({path});
    QVERIFY(chosenFirst.wait(20000));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    QVERIFY(cells[2]->getImagesFromMimeData(&mime));
    QVERIFY(chosenThird.wait(20000));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(cells[i]->imagePath, fit ? path : QString());
        QCOMPARE(isMarked(cells[i]), fit);
        QCOMPARE(cells[i]->shownImage().isNull(), !fit);
    }
    const QString told = "1 Bild nicht übernommen: " + name + ": " + reason;
    QCOMPARE(m_messages->messages, fit ? QStringList() : (QStringList() << told << told << told));
    PictureCache::clearFiles();
    bool loading = false;
    QVERIFY(PictureCache::file(path, QSize(160, 100), &loading).isNull());
    QVERIFY(loading);
    QSignalSpy loaded(PictureCache::notifier(), &PictureCacheSignals::fileLoaded);
    QVERIFY(loaded.wait(20000));
    QCOMPARE(PictureCache::file(path, QSize(160, 100), &loading).isNull(), !fit);
    QVERIFY(!loading);

    // The same bytes dropped as picture data, as another program offers them: kept as they came
    // when fit, under the name of their format, otherwise told as dropped data.
    m_messages->messages.clear();
    QMimeData data;
    data.setData("image/png", bytes);
    QSignalSpy chosenFourth(cells[3], &PictureWidget::chosen);
    QVERIFY(cells[3]->getImagesFromMimeData(&data));
    QVERIFY(chosenFourth.wait(20000));
    QCOMPARE(cells[3]->shownImage().isNull(), !fit);
    QCOMPARE(isMarked(cells[3]), fit);
    if (fit) {
        QFile kept(cells[3]->imagePath);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), bytes);
        QCOMPARE(QFileInfo(kept).suffix(), QFileInfo(PictureStore::nameForFormat(name, PictureCheck::formatOf(bytes)))
                                                .suffix());
    }
    QCOMPARE(m_messages->messages,
             fit ? QStringList() : QStringList{"1 Bild nicht übernommen: Gezogenes Bild: " + reason});

    QVERIFY2(memory.mebibytes() < 100, qPrintable(QString::number(memory.mebibytes())));
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
}

// ---- per-platform rows ----

void TestEditor::platformRowNewAndUpdate()
{
    const int id = addAd({{"title", "Rad"}, {"folder", -10}});
    const QString ad = QString::number(id);
    AddItem *editor = open(-10, {});
    const auto row = [&]() {
        return m_db->select("SELECT * FROM ip_items_platforms WHERE ip_parentid=?", {id}).value().value(0);
    };
    const auto history = [&]() {
        QStringList texts;
        for (const Row &entry : m_db->select("SELECT infotext FROM whatwedo WHERE dbid=? ORDER BY id", {id}).value())
            texts << entry.value("infotext").toString();
        return texts;
    };
    QVERIFY(editor->updateExtPlatformData("shpock", "c1", "Pfad", "a=1", 3, false, ad, false, "Eigen"));
    QCOMPARE(row().value("ip_active").toInt(), 0);
    QCOMPARE(row().value("ip_do_update").toInt(), 0);
    QCOMPARE(row().value("ip_title").toString(), QStringLiteral("Eigen"));
    QVERIFY(history().isEmpty());

    // Switching on and changing the category: two entries in order, one mark.
    QVERIFY(editor->updateExtPlatformData("shpock", "c2", "Pfad 2", "a=1", 3, true, ad, false, "Eigen"));
    QCOMPARE(history(), QStringList({"Anzeige für shpock wurde aktiviert", "Kategorie für shpock wurde geändert"}));
    QCOMPARE(row().value("ip_do_update").toInt(), 1);

    QVERIFY(m_db->executeSQL("UPDATE ip_items_platforms SET ip_do_update=0"));
    QVERIFY(editor->updateExtPlatformData("shpock", "c2", "Pfad 2", "a=1", 3, true, ad, false, "Eigen"));
    QCOMPARE(history().size(), 2);
    QCOMPARE(row().value("ip_do_update").toInt(), 0);
    QVERIFY(editor->updateExtPlatformData("shpock", "c2", "Pfad 2", "a=2", 3, true, ad, false, "Neu"));
    QCOMPARE(history().mid(2), QStringList({"Attribute für shpock wurden geändert",
                                            "Separater Titel für shpock wurde geändert"}));
    QCOMPARE(row().value("ip_do_update").toInt(), 1);

    // Switching off: no entry, the mark stays as it was.
    QVERIFY(m_db->executeSQL("UPDATE ip_items_platforms SET ip_do_update=0"));
    QVERIFY(editor->updateExtPlatformData("shpock", "c9", "Pfad 9", "", 3, false, ad, true, "Neu"));
    QCOMPARE(row().value("ip_active").toInt(), 0);
    QCOMPARE(row().value("ip_do_update").toInt(), 0);
    QCOMPARE(history().size(), 4);
}

void TestEditor::platformRowKeepsQuotes()
{
    const int id = addAd({{"title", "Rad"}, {"folder", -10}});
    AddItem *editor = open(-10, {});
    const QString path = QStringLiteral("Kinder's Welt > Räder 'klein'");
    const QString attributes = QStringLiteral("farbe=rot'); DROP TABLE items; --|größe=M");
    QVERIFY(editor->updateExtPlatformData(PlatformId::willhaben(), "c'1", path, attributes, 2, true,
                                          QString::number(id), false, QString()));
    Row row = m_db->select("SELECT * FROM ip_items_platforms WHERE ip_parentid=?", {id}).value().value(0);
    QCOMPARE(row.value("ip_cattext").toString(), path);
    QCOMPARE(row.value("ip_catid").toString(), QStringLiteral("c'1"));
    QCOMPARE(row.value("ip_catattr").toString(), attributes);
    QCOMPARE(row.value("ip_platformtype").toString(), PlatformId::willhaben());

    QVERIFY(editor->updateExtPlatformData(PlatformId::willhaben(), "c'2", path + "'", attributes, 2, true,
                                          QString::number(id), false, QString()));
    row = m_db->select("SELECT * FROM ip_items_platforms WHERE ip_parentid=?", {id}).value().value(0);
    QCOMPARE(row.value("ip_cattext").toString(), path + "'");
    QCOMPARE(count("SELECT COUNT(*) FROM items"), 1);
}

void TestEditor::platformRowBundle()
{
    addAccount(PlatformId::shpock(), "Eins");
    const int second = addAccount(PlatformId::shpock(), "Zwei");
    const int a = addAd({{"title", "A"}, {"folder", -10}});
    const int b = addAd({{"title", "B"}, {"folder", -10}});
    AddItem *batch = open(-10, {QString::number(a), QString::number(b)});
    auto *account = field<QComboBox>(batch, "account_shpock");
    auto *active = field<QCheckBox>(batch, "shpock_active");
    const auto row = [&](int id) {
        return m_db->select("SELECT * FROM ip_items_platforms WHERE ip_parentid=?", {id}).value().value(0);
    };

    // No row yet: created inactive and marked; keep values change nothing else.
    QVERIFY(batch->updateExtPlatformDataBundle("shpock", "NONE", "", "", account, active, QString::number(a), false, "x"));
    QCOMPARE(row(a).value("ip_active").toInt(), 0);
    QCOMPARE(row(a).value("ip_do_update").toInt(), 1);
    QCOMPARE(m_db->select("SELECT infotext FROM whatwedo").value(), QList<Row>());

    // Checked box activates and logs; a new account and attributes are written, the category kept.
    QVERIFY(m_db->executeSQL("UPDATE ip_items_platforms SET ip_do_update=0, ip_catid='alt'"));
    active->setCheckState(Qt::Checked);
    account->setCurrentIndex(account->findData(second));
    QVERIFY(batch->updateExtPlatformDataBundle("shpock", "NONE", "", "k=v", account, active, QString::number(a), false, ""));
    Row now = row(a);
    QCOMPARE(now.value("ip_active").toInt(), 1);
    QCOMPARE(now.value("ip_account").toInt(), second);
    QCOMPARE(now.value("ip_catattr").toString(), QStringLiteral("k=v"));
    QCOMPARE(now.value("ip_catid").toString(), QStringLiteral("alt"));
    QCOMPARE(now.value("ip_do_update").toInt(), 1);
    QCOMPARE(count("SELECT COUNT(*) FROM whatwedo WHERE infotext='Anzeige für shpock wurde aktiviert'"), 1);

    // Everything at "keep" with force update still marks an active row.
    QVERIFY(m_db->executeSQL("UPDATE ip_items_platforms SET ip_do_update=0"));
    active->setCheckState(Qt::PartiallyChecked);
    account->setCurrentIndex(0);
    QVERIFY(batch->updateExtPlatformDataBundle("shpock", "NONE", "", "", account, active, QString::number(a), true, ""));
    QCOMPARE(row(a).value("ip_do_update").toInt(), 1);
    QCOMPARE(row(a).value("ip_account").toInt(), second);
}

// ---- marketplace tabs and history ----

void TestEditor::marketTabsCreateChoosers()
{
    addAccount(PlatformId::ebayKleinanzeigen(), "Anna");
    addAccount(PlatformId::marktDe(), "Markt");
    addAd({{"title", "Alt"}, {"folder", -10}, {"categoryid", "161"}, {"marktdecatid", "m'42"}});
    AddItem *editor = open(-10, {});
    auto *tabs = field<QTabWidget>(editor, "tabWidget");
    // MarktDe before any eBay category: no guess.
    editor->ebayCatId.clear();
    tabs->setCurrentWidget(field<QWidget>(editor, "tabMarktDe"));
    auto *chooser = editor->findChild<Categories *>();
    QVERIFY(chooser);
    QVERIFY(chooser->getSelectedCategory().isEmpty());
    delete chooser;

    AddItem *second = open(-10, {});
    second->ebayCatId = "161";
    field<QTabWidget>(second, "tabWidget")->setCurrentWidget(field<QWidget>(second, "tabMarktDe"));
    QCOMPARE(second->marktdeCatId, QStringLiteral("m'42"));
    const QList<Categories *> choosers = second->findChildren<Categories *>();
    QCOMPARE(choosers.size(), 1);
    QCOMPARE(choosers.first()->getSelectedCategory(), QStringLiteral("m'42"));
    QVERIFY(!requireChild<QWidget>(choosers.first(), "treeWidget")->isEnabled()); // MarktDe is off

    // Batch: keep entry, enabled, no guess.
    const int a = addAd({{"title", "A"}, {"folder", -10}, {"categoryid", "161"}});
    const int b = addAd({{"title", "B"}, {"folder", -10}});
    AddItem *batch = open(-10, {QString::number(a), QString::number(b)});
    field<QTabWidget>(batch, "tabWidget")->setCurrentWidget(field<QWidget>(batch, "tabMarktDe"));
    Categories *keep = batch->findChild<Categories *>();
    QCOMPARE(keep->getSelectedCategory(), QStringLiteral("NONE"));
    QVERIFY(requireChild<QWidget>(keep, "treeWidget")->isEnabled());
    // Today's category file: the tree loads without asking the relay.
    QFile file(m_db->getCurrentDataDir() + "marktdecats.json");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"category":{"value":{"category":[{"id":"1","localized-name":{"value":"Möbel"}}]}}})");
    file.close();
    keep->loadCats();
    auto *tree = requireChild<QTreeWidget>(keep, "treeWidget");
    QCOMPARE(tree->currentItem()->text(0), QStringLiteral("-- Keine Änderung vornehmen --"));
    QVERIFY(file.remove());
}

// The MarktDe category decides on the price inputs; the chosen Shpock account on the Shpock tree.
void TestEditor::choosersFollowTheEditor()
{
    const auto writeTree = [this](const QString &file, const QByteArray &leaves) {
        QFile out(m_db->getCurrentDataDir() + file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(R"({"category":{"value":{"category":[)" + leaves + "]}}}");
    };
    writeTree("marktdecats.json", R"({"id":"1801000000","localized-name":{"value":"Jobs"}},
                                      {"id":"1102000000","localized-name":{"value":"Möbel"}})");
    writeTree("shpock.json", R"({"id":"s1","localized-name":{"value":"Privat"}})");
    writeTree("shpock_plus.json", R"({"id":"s2","localized-name":{"value":"Händler"}})");
    addAccount(PlatformId::marktDe(), "Markt");
    const int shop = addAccount(PlatformId::shpock(), "Laden");
    QVERIFY(m_db->executeSQL("UPDATE accounts SET iscompany=1 WHERE id=?", {shop}));

    AddItem *editor = open(-10, {});
    auto *tabs = field<QTabWidget>(editor, "tabWidget");
    tabs->setCurrentWidget(field<QWidget>(editor, "tabMarktDe"));
    Categories *markt = editor->findChild<Categories *>();
    markt->loadCats();
    auto *tree = requireChild<QTreeWidget>(markt, "treeWidget");
    const auto pick = [tree](const QString &id) {
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            if (tree->topLevelItem(i)->data(0, Qt::UserRole).toString() == id)
                tree->setCurrentItem(tree->topLevelItem(i));
        }
    };
    // Only MarktDe's price categories take a price.
    pick("1102000000");
    QVERIFY(!field<QWidget>(editor, "price")->isEnabled());
    pick("1801000000");
    QVERIFY(field<QWidget>(editor, "price")->isEnabled());

    tabs->setCurrentWidget(field<QWidget>(editor, "tabShpock"));
    Categories *shpock = nullptr;
    for (Categories *chooser : editor->findChildren<Categories *>()) {
        if (chooser != markt)
            shpock = chooser;
    }
    QVERIFY(shpock);
    shpock->loadCats();
    QCOMPARE(requireChild<QTreeWidget>(shpock, "treeWidget")->topLevelItem(0)->text(0), QStringLiteral("Händler"));
    for (const char *file : {"marktdecats.json", "shpock.json", "shpock_plus.json"})
        QFile::remove(m_db->getCurrentDataDir() + QLatin1String(file));
}

void TestEditor::historyTab()
{
    const int a = addAd({{"title", "A"}, {"folder", -10}});
    const int b = addAd({{"title", "B"}, {"folder", -10}});
    for (const auto &entry : QList<QPair<int, QString>>{{a, "2026-01-02 10:00:00"}, {b, "2026-03-04 11:30:00"},
                                                        {a, "2026-02-01 09:15:00"}})
        QVERIFY(m_db->insertSqlClean({{"dbid", entry.first}, {"indate", entry.second}, {"infotext", "T " + entry.second}},
                                     "whatwedo") > 0);
    AddItem *batch = open(-10, {QString::number(a), QString::number(b)});
    field<QTabWidget>(batch, "tabWidget")->setCurrentWidget(field<QWidget>(batch, "tabHistorie"));
    auto *list = field<QTreeWidget>(batch, "HistorieWidget");
    QCOMPARE(list->topLevelItemCount(), 3);
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("04.03.2026 11:30"));
    QCOMPARE(list->topLevelItem(2)->text(0), QStringLiteral("02.01.2026 10:00"));
    QCOMPARE(list->headerItem()->text(1), QStringLiteral("Aktion"));
}

// ---- postal code ----

void TestEditor::postalCodeFromCache()
{
    QVERIFY(m_db->executeSQL("INSERT INTO ziplist (zipid,zipcode,ziplat,ziplng,zipname) VALUES (1,'01067','51','13','Dresden')"));
    QVERIFY(m_db->executeSQL("INSERT INTO ziplist (zipid,zipcode,ziplat,ziplng,zipname) VALUES (2,'10115','52','13','Mitte')"));
    QVERIFY(m_db->executeSQL("INSERT INTO ziplist (zipid,zipcode,ziplat,ziplng,zipname) VALUES (3,'10115','52','13','Wedding')"));
    qApp->setProperty("avapiurl", QStringLiteral("http://127.0.0.1:9")); // nothing may be asked
    AddItem *editor = open(-10, {});
    auto *postal = field<QLineEdit>(editor, "postalcode");
    auto *city = field<QComboBox>(editor, "city");
    postal->setText("0106");
    QCOMPARE(city->count(), 0);
    QVERIFY(!city->isEnabled());
    postal->setText("01067");
    QCOMPARE(city->count(), 1);
    QCOMPARE(city->currentText(), QStringLiteral("Dresden"));
    QVERIFY(!city->isEnabled());
    postal->setText("10115");
    QCOMPARE(city->count(), 2);
    QVERIFY(city->isEnabled());
    postal->setText("1011");
    QCOMPARE(city->count(), 0);

    // A stored place is chosen again when the ad is loaded.
    const int id = addAd({{"title", "Rad"}, {"folder", -10}, {"postalcode", "10115[3]"}});
    AddItem *edit = open(-10, {QString::number(id)});
    QCOMPARE(field<QLineEdit>(edit, "postalcode")->text(), QStringLiteral("10115"));
    QCOMPARE(field<QComboBox>(edit, "city")->currentText(), QStringLiteral("Wedding"));
}

void TestEditor::postalCodeFromRelay()
{
    StandInServer server;
    qApp->setProperty("avapiurl", server.baseUrl().toString());
    server.on("GET", "/ebay_zip.php",
              StandInReply::json("[{\"id\":4711,\"name\":\"Bad Ort'heim\",\"lat\":51.0504,\"lng\":13.737262},"
                                 "{\"id\":4712,\"name\":\"Neudorf\",\"lat\":50.5,\"lng\":12.25}]"));
    AddItem *editor = open(-10, {});
    auto *city = field<QComboBox>(editor, "city");
    field<QLineEdit>(editor, "postalcode")->setText("09123");
    QCOMPARE(city->count(), 2);
    QVERIFY(city->isEnabled());
    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(server.lastRequest().query.queryItemValue("zipCode"), QStringLiteral("09123"));
    const QList<Row> rows = m_db->select("SELECT * FROM ziplist ORDER BY zipid").value();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].value("zipname").toString(), QStringLiteral("Bad Ort'heim"));
    QCOMPARE(rows[0].value("zipid").toInt(), 4711);
    QCOMPARE(rows[0].value("ziplng").toString(), QStringLiteral("13.7373"));

    // The second time the cache answers.
    field<QLineEdit>(editor, "postalcode")->setText("0912");
    field<QLineEdit>(editor, "postalcode")->setText("09123");
    QCOMPARE(city->count(), 2);
    QCOMPARE(server.requestCount(), 1);

    // Sale mode never looks up.
    const int id = addAd({{"title", "Rad"}, {"folder", -21}});
    AddItem *sale = open(-21, {QString::number(id)});
    field<QLineEdit>(sale, "postalcode")->setText("55555");
    QCOMPARE(server.requestCount(), 1);
}

void TestEditor::postalCodeRelayErrors()
{
    StandInServer server;
    qApp->setProperty("avapiurl", server.baseUrl().toString());
    server.enqueue("GET", "/ebay_zip.php", StandInReply::text("<html>Fehler</html>"));
    server.enqueue("GET", "/ebay_zip.php", StandInReply::json("[]"));
    server.enqueue("GET", "/ebay_zip.php", StandInReply::json("{\"id\":1}"));
    AddItem *editor = open(-10, {});
    auto *postal = field<QLineEdit>(editor, "postalcode");
    auto *city = field<QComboBox>(editor, "city");
    {
        LogCapture log;
        postal->setText("11111");
        QCOMPARE(log.count("Json Fehler bei Postleitzahlabfrage: "), 1);
    }
    QCOMPARE(city->count(), 0);
    postal->setText("22222");
    QCOMPARE(city->count(), 0);
    postal->setText("33333");
    QCOMPARE(city->count(), 0);
    QVERIFY(!city->isEnabled());
    QCOMPARE(m_db->select("SELECT zipname, zipcode FROM ziplist").value(), QList<Row>());
}

// ---- checking and saving ----

void TestEditor::checks_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("desc");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("extra"); // s: Shpock with "Verhandeln", n: no eBay category, g: only gebraucht
    QTest::addColumn<QString>("message");

    QTest::newRow("blank title") << "   " << "Text" << "5" << "" << "Bitte einen Titel für die Anzeige angeben";
    QTest::newRow("decimal comma before the description") << "Rad" << "" << "12,50" << ""
                                                           << "Bitte nur voll Beträge als Preis angeben";
    QTest::newRow("blank description") << "Rad" << "  " << "5" << "" << "Bitte eine Beschreibung für die Anzeige angeben";
    QTest::newRow("at sign") << "Rad" << "schreib an a@b" << "5" << ""
                             << "Das @ Zeichen ist in Beschreibungen nicht erlaubt, auch wenn keine E-Mailadresse dahinter liegt";
    QTest::newRow("Shpock note") << "Rad" << "Text" << "" << "s"
                                 << "Wenn Du 0,00 als Preis angibst, wird die Anzeige auf shpock als „Zu verschenken“ angezeigt.";
    QTest::newRow("price change on a new ad") << "Rad" << "Text" << "+10%" << ""
                                              << "Bitte den Preis als ganze Zahl angeben";
    QTest::newRow("eBay category 0") << "Rad" << "Text" << "5" << "n" << "Es wurde noch keine Kategorie für eBay Kl. ausgewählt";
    QTest::newRow("only gebraucht") << "Rad" << "Text" << "5" << "g" << "Bitte mindestens für eine Plattform Angaben machen";
}

void TestEditor::checks()
{
    addAccount(PlatformId::ebayKleinanzeigen(), "Anna");
    addAccount(PlatformId::shpock(), "Shop");
    addAccount(PlatformId::gebraucht(), "Geb");
    AddItem *editor = open(-10, {});
    QSignalSpy closed(editor, &AddItem::RemoveMeFromList);
    QFETCH(QString, title);
    QFETCH(QString, desc);
    QFETCH(QString, price);
    QFETCH(QString, extra);
    field<QLineEdit>(editor, "title")->setText(title);
    field<QPlainTextEdit>(editor, "desc")->setPlainText(desc);
    field<QLineEdit>(editor, "price")->setText(price);
    editor->ebayCatId = extra == "n" ? "0" : "161";
    editor->shpockCatId = "s1";
    editor->gebrauchtCatId = "g1";
    if (extra == "s") {
        field<QCheckBox>(editor, "shpock_active")->setChecked(true);
        field<QRadioButton>(editor, "pricetype_1")->setChecked(true);
    }
    if (extra == "g") {
        field<QCheckBox>(editor, "ebay_active")->setChecked(false);
        field<QCheckBox>(editor, "gebraucht_active")->setChecked(true);
    }
    editor->accept();
    QFETCH(QString, message);
    QCOMPARE(m_messages->messages, QStringList({message}));
    QCOMPARE(closed.count(), 0);
    QCOMPARE(count("SELECT COUNT(*) FROM items"), 0);
}

void TestEditor::saveNewAd()
{
    const int account = addAccount(PlatformId::ebayKleinanzeigen(), "Anna");
    const int shop = addAccount(PlatformId::shpock(), "Shop");
    AddItem *editor = open(-10, {});
    QSignalSpy created(editor, &AddItem::neueanzeige);
    QSignalSpy closed(editor, &AddItem::RemoveMeFromList);
    field<QLineEdit>(editor, "title")->setText("  Rad 'Blitz'  ");
    field<QPlainTextEdit>(editor, "desc")->setPlainText("Gut'; DROP TABLE items; --");
    field<QLineEdit>(editor, "price")->setText("25");
    field<QCheckBox>(editor, "shpock_active")->setChecked(true);
    field<QLineEdit>(editor, "ShpockTitle")->setText("Kurz");
    editor->ebayCatId = "161";
    editor->ebayCatText = "Kinder's Welt > Räder";
    editor->shpockCatId = "s'1";
    editor->shpockCatText = "Sport's";
    const QString outside = writeImage("Mein Foto (1).JPG", twoColourImage(50, 40));
    const QString inside = m_db->getCurrentAdImageDir() + "drin.png";
    QVERIFY(twoColourImage(50, 40).save(inside));
    editor->pictureWidgets[0]->imagePath = outside;
    editor->pictureWidgets[2]->imagePath = inside;
    editor->accept();
    QCOMPARE(m_messages->messages, QStringList());
    QCOMPARE(closed.count(), 1);
    QCOMPARE(created.count(), 1);
    const int id = created.first().at(0).toInt();
    QCOMPARE(created.first().at(1).toInt(), -10);
    const Row row = m_db->select("SELECT * FROM items WHERE id=?", {id}).value().value(0);
    QCOMPARE(row.value("title").toString(), QStringLiteral("Rad 'Blitz'"));
    QCOMPARE(row.value("desc").toString(), QStringLiteral("Gut'; DROP TABLE items; --"));
    QCOMPARE(row.value("category").toString(), QStringLiteral("Kinder's Welt > Räder"));
    QCOMPARE(row.value("price").toInt(), 25);
    QCOMPARE(row.value("account").toInt(), account);
    QCOMPARE(row.value("folder").toInt(), -10);
    QCOMPARE(row.value("do_update").toInt(), 1);
    QVERIFY(row.value("image").toString().endsWith("_MeinFoto1.JPG"));
    QVERIFY(QFile::exists(m_db->getCurrentAdImageDir() + row.value("image").toString()));
    QCOMPARE(row.value("image2").toString(), QStringLiteral("drin.png"));
    QVERIFY(row.value("image3").toString().isEmpty());
    QVERIFY(!row.value("image_thumb").toString().isEmpty());
    const Row shpock = m_db->select("SELECT * FROM ip_items_platforms WHERE ip_parentid=? AND ip_platformtype='shpock'", {id}).value().value(0);
    QCOMPARE(shpock.value("ip_cattext").toString(), QStringLiteral("Sport's"));
    QCOMPARE(shpock.value("ip_account").toInt(), shop);
    QCOMPARE(shpock.value("ip_title").toString(), QStringLiteral("Kurz"));
    QCOMPARE(count("SELECT COUNT(*) FROM ip_items_platforms WHERE ip_parentid=?", {id}), 4);
    QCOMPARE(m_db->selectOne("SELECT infotext FROM whatwedo WHERE dbid=?", {id}).value(), QStringLiteral("wurde neu erstellt"));
}

void TestEditor::saveNewAdAllOrNothing()
{
    addAccount(PlatformId::ebayKleinanzeigen(), "Anna");
    AddItem *editor = open(-10, {});
    QSignalSpy closed(editor, &AddItem::RemoveMeFromList);
    field<QLineEdit>(editor, "title")->setText("Rad");
    field<QPlainTextEdit>(editor, "desc")->setPlainText("Text");
    editor->ebayCatId = "161";
    QVERIFY(m_db->executeSQL("ALTER TABLE ip_items_platforms RENAME TO ip_items_platforms_away"));
    editor->accept();
    QVERIFY(m_db->executeSQL("ALTER TABLE ip_items_platforms_away RENAME TO ip_items_platforms"));
    QCOMPARE(m_messages->messages.size(), 1);
    QVERIFY(m_messages->messages.first().startsWith("Die Daten für gebraucht konnten nicht gespeichert werden: "));
    QCOMPARE(closed.count(), 0);
    QCOMPARE(count("SELECT COUNT(*) FROM items"), 0);
    QCOMPARE(count("SELECT COUNT(*) FROM whatwedo"), 0);

    // The same editor saves once the table is back.
    editor->accept();
    QCOMPARE(closed.count(), 1);
    QCOMPARE(count("SELECT COUNT(*) FROM items"), 1);
}

void TestEditor::editPrice_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("stored"); // -1: refused
    QTest::addColumn<QString>("message");
    const QString change = QStringLiteral("Bitte als Preis eine ganze Zahl oder eine Änderung wie +10, -5 oder -10% angeben");
    QTest::newRow("added amount") << "+10" << 110 << "";
    QTest::newRow("percentage off") << "-10%" << 90 << "";
    QTest::newRow("percentage on") << "+5%" << 105 << "";
    QTest::newRow("absolute") << "10" << 10 << "";
    QTest::newRow("garbage after a sign") << "-1 --" << -1 << change;
    QTest::newRow("statement in the price") << "+0, title='x'" << -1 << "Bitte nur voll Beträge als Preis angeben";
    QTest::newRow("statement without a comma") << "+0 title='x'" << -1 << change;
    QTest::newRow("lone plus") << "+" << -1 << change;
    QTest::newRow("percentage without sign") << "10%" << -1 << change;
}

void TestEditor::editPrice()
{
    addAccount(PlatformId::ebayKleinanzeigen(), "Anna");
    const int id = addAd({{"title", "Rad"}, {"desc", "Text"}, {"folder", -10}, {"price", 100}, {"categoryid", "161"}});
    AddItem *editor = open(-10, {QString::number(id)});
    QSignalSpy closed(editor, &AddItem::RemoveMeFromList);
    QFETCH(QString, typed);
    field<QLineEdit>(editor, "price")->setText(typed);
    editor->accept();
    QFETCH(int, stored);
    QFETCH(QString, message);
    if (stored < 0) {
        QCOMPARE(m_messages->messages, QStringList({message}));
        QCOMPARE(closed.count(), 0);
        QCOMPARE(m_db->selectOne("SELECT price FROM items WHERE id=?", {id}).value(), QStringLiteral("100"));
        QCOMPARE(m_db->selectOne("SELECT title FROM items WHERE id=?", {id}).value(), QStringLiteral("Rad"));
    } else {
        QCOMPARE(m_messages->messages, QStringList());
        QCOMPARE(closed.count(), 1);
        QCOMPARE(m_db->selectOne("SELECT price FROM items WHERE id=?", {id}).value().toDouble(), double(stored));
    }
}

void TestEditor::editKeepsMissingPictureNames()
{
    const QString folder = m_db->getCurrentAdImageDir();
    QVERIFY(twoColourImage(20, 20).save(folder + "a.png"));
    QVERIFY(twoColourImage(20, 20).save(folder + "c.png"));
    const int id = addAd({{"title", "Rad"}, {"desc", "Text"}, {"folder", -10}, {"image", "a.png"},
                          {"image2", "fehlt.png"}, {"image3", "c.png"}});
    AddItem *editor = open(-10, {QString::number(id)});
    editor->accept();
    const Row row = m_db->select("SELECT * FROM items WHERE id=?", {id}).value().value(0);
    QCOMPARE(row.value("image").toString(), QStringLiteral("a.png"));
    QCOMPARE(row.value("image2").toString(), QStringLiteral("fehlt.png"));
    QCOMPARE(row.value("image3").toString(), QStringLiteral("c.png"));

    // Removed by the user: gone.
    AddItem *again = open(-10, {QString::number(id)});
    again->pictureWidgets[1]->findChild<QToolButton *>("deleteButton")->click();
    again->accept();
    const Row after = m_db->select("SELECT * FROM items WHERE id=?", {id}).value().value(0);
    QCOMPARE(after.value("image2").toString(), QStringLiteral("c.png"));
    QVERIFY(after.value("image3").toString().isEmpty());
}

void TestEditor::editHistoryAndFlags()
{
    addAccount(PlatformId::ebayKleinanzeigen(), "Anna");
    addAccount(PlatformId::marktDe(), "Markt");
    const int id = addAd({{"title", "Rad"}, {"desc", "Text"}, {"folder", -10}, {"categoryid", "161"},
                          {"marktdecatid", "m1"}, {"ebay_active", 1}, {"marktde_active", 1}, {"quoka_active", 0}});
    AddItem *notesOnly = open(-10, {QString::number(id)});
    field<QPlainTextEdit>(notesOnly, "notes")->setPlainText("nur eine Notiz");
    notesOnly->accept();
    QCOMPARE(count("SELECT COUNT(*) FROM whatwedo"), 0);
    QCOMPARE(m_db->selectOne("SELECT do_update_ebay FROM items WHERE id=?", {id}).value(), QStringLiteral("0"));

    AddItem *editor = open(-10, {QString::number(id)});
    field<QLineEdit>(editor, "title")->setText("Rad neu");
    editor->accept();
    QCOMPARE(m_db->selectOne("SELECT infotext FROM whatwedo WHERE dbid=?", {id}).value(), QStringLiteral("Titel wurde geändert"));
    QCOMPARE(m_db->selectOne("SELECT do_update_ebay FROM items WHERE id=?", {id}).value(), QStringLiteral("1"));
    QCOMPARE(m_db->selectOne("SELECT do_update_marktde FROM items WHERE id=?", {id}).value(), QStringLiteral("1"));
    QCOMPARE(m_db->selectOne("SELECT do_update_quoka FROM items WHERE id=?", {id}).value(), QStringLiteral("0"));
}

void TestEditor::editOfVanishedAdStaysOpen()
{
    const int id = addAd({{"title", "Rad"}, {"desc", "Text"}, {"folder", -10}});
    AddItem *editor = open(-10, {QString::number(id)});
    QSignalSpy closed(editor, &AddItem::RemoveMeFromList);
    QVERIFY(m_db->executeSQL("DELETE FROM items"));
    editor->accept();
    QCOMPARE(m_messages->messages,
             QStringList({"Datensatz konnte nicht gespeichert werden: Der Datensatz ist nicht mehr vorhanden"}));
    QCOMPARE(closed.count(), 0);
    QCOMPARE(count("SELECT COUNT(*) FROM ip_items_platforms"), 0);
}

void TestEditor::batchPriceAndQuestion()
{
    QStringList ids;
    for (int price : {100, 200, 40})
        ids << QString::number(addAd({{"title", "A"}, {"desc", "Text"}, {"folder", -10}, {"price", price},
                                      {"image_thumb", "thumb_a.png"}}));
    AddItem *batch = open(-10, ids);
    QSignalSpy closed(batch, &AddItem::RemoveMeFromList);
    QTest::keyClicks(field<QLineEdit>(batch, "price"), "-5%");
    batch->accept();
    QCOMPARE(closed.count(), 1);
    QCOMPARE(m_messages->messages.size(), 1);
    QVERIFY(m_messages->messages.first().contains("Preisänderung: -5%"));
    QList<double> prices;
    for (const Row &row : m_db->select("SELECT price FROM items ORDER BY id").value())
        prices << row.value("price").toDouble();
    QCOMPARE(prices, QList<double>({95, 190, 38}));
    QCOMPARE(count("SELECT COUNT(*) FROM whatwedo WHERE infotext='wurde gebündelt geändert'"), 3);
    QCOMPARE(count("SELECT COUNT(*) FROM whatwedo WHERE infotext='Preis wurde geändert'"), 3);
    // Pictures untouched: the list picture stays.
    QCOMPARE(m_db->selectOne("SELECT image_thumb FROM items WHERE id=?", {ids.first().toInt()}).value(), QStringLiteral("thumb_a.png"));
}

void TestEditor::batchPicturesByPosition()
{
    const QString folder = m_db->getCurrentAdImageDir();
    for (const char *name : {"a1.png", "a2.png", "b1.png", "b2.png"})
        QVERIFY(twoColourImage(20, 20).save(folder + name));
    const int a = addAd({{"title", "A"}, {"desc", "T"}, {"folder", -10}, {"image", "a1.png"}, {"image2", "a2.png"}});
    const int b = addAd({{"title", "B"}, {"desc", "T"}, {"folder", -10}, {"image", "b1.png"}, {"image2", "b2.png"}});
    AddItem *batch = open(-10, {QString::number(a), QString::number(b)});
    QList<PictureWidget *> &cells = batch->pictureWidgets;
    const QString x = writeImage("neu x.png", twoColourImage(20, 20));
    cells[3]->setImage(x);
    // Moved into slot 3 by drag: both positions marked, so slot 3 is written and slot 4 emptied.
    QMimeData move;
    move.setData("internal", x.toUtf8());
    QVERIFY(cells[2]->getImagesFromMimeData(&move));
    cells[1]->setModified(); // slot 2 removed by the user
    batch->accept();
    for (int id : {a, b}) {
        const Row row = m_db->select("SELECT * FROM items WHERE id=?", {id}).value().value(0);
        QCOMPARE(row.value("image").toString(), id == a ? QStringLiteral("a1.png") : QStringLiteral("b1.png"));
        QVERIFY(row.value("image2").toString().isEmpty());
        QVERIFY(row.value("image3").toString().endsWith("_neux.png"));
        QVERIFY(row.value("image4").toString().isEmpty());
    }
    QVERIFY(m_messages->messages.first().contains("Bild 2 entfernen"));
}

void TestEditor::batchRefusesBadPriceAndIsAllOrNothing()
{
    const int a = addAd({{"title", "A"}, {"desc", "T"}, {"folder", -10}, {"price", 10}});
    const int b = addAd({{"title", "B"}, {"desc", "T"}, {"folder", -10}, {"price", 20}});
    AddItem *batch = open(-10, {QString::number(a), QString::number(b)});
    QSignalSpy closed(batch, &AddItem::RemoveMeFromList);
    QTest::keyClicks(field<QLineEdit>(batch, "price"), "-1 --");
    batch->accept();
    QCOMPARE(m_messages->messages,
             QStringList({"Bitte als Preis eine ganze Zahl oder eine Änderung wie +10, -5 oder -10% angeben"}));

    // One of the ads vanished: no ad is changed.
    field<QLineEdit>(batch, "price")->setText("");
    QTest::keyClicks(field<QLineEdit>(batch, "price"), "+5");
    QVERIFY(m_db->executeSQL("DELETE FROM items WHERE id=?", {b}));
    batch->accept();
    QCOMPARE(closed.count(), 0);
    QCOMPARE(m_db->selectOne("SELECT price FROM items WHERE id=?", {a}).value(), QStringLiteral("10"));
    QCOMPARE(count("SELECT COUNT(*) FROM whatwedo"), 0);
    QVERIFY(m_messages->messages.last().startsWith("Datensatz konnte nicht gespeichert werden: "));
}

QTEST_MAIN(TestEditor)
#include "testeditor.moc"
