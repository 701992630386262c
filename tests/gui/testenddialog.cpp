// The end dialog's rules, its buyer list, and recording a sale by dropping an ended ad.
#include "windowtesthelpers.h"
#include "support/widgetlookup.h"
#include "adlistfixture.h"
#include "storagetesthelpers.h"
#include "support/testdatadir.h"

#include "adactions/endad.h"
#include "adlist/foldermodel.h"
#include "adlist/foldernode.h"
#include "adlist/adlistitem.h"
#include "adlist/itemlistwidget.h"
#include "app/appresources.h"
#include "app/mainwindow.h"
#include "common/dialogrunner.h"
#include "conversations/conversationpopup.h"
#include "storage/dbfunc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

const QStringList kPlatformBoxes{QStringLiteral("EndEbay"), QStringLiteral("EndMarkt"), QStringLiteral("EndQuoka"),
                                 QStringLiteral("EndShpock"), QStringLiteral("EndWillhaben")};

// Flags as letters: E eBay Kleinanzeigen, M MarktDe, K kalaydo, W willhaben, S Shpock, Q Quoka.
std::unique_ptr<EndAd> makeDialog(const QString &flags, int mode, int conversationId = 0,
                                  const QStringList &ids = {}, QWidget *parent = nullptr, int price = 0)
{
    const auto has = [&flags](char c) { return flags.contains(QLatin1Char(c)); };
    return std::make_unique<EndAd>(parent, has('E'), has('M'), has('K'), has('W'), has('S'), has('Q'), price,
                                   conversationId, ids, mode);
}

template<typename T>
T *child(QObject *dialog, const QString &name)
{
    return requireChild<T>(dialog, name);
}

QCheckBox *box(QObject *dialog, const QString &name) { return child<QCheckBox>(dialog, name); }

bool okEnabled(QObject *dialog)
{
    return child<QDialogButtonBox>(dialog, QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->isEnabled();
}

QString shownBoxes(QObject *dialog)
{
    QStringList names;
    for (const QString &name : kPlatformBoxes) {
        if (!box(dialog, name)->isHidden())
            names << name;
    }
    return names.join(QLatin1Char(','));
}

QString saleEntries(QObject *dialog)
{
    auto *combo = child<QComboBox>(dialog, QStringLiteral("SaleOn"));
    QStringList entries;
    for (int i = 0; i < combo->count(); ++i)
        entries << combo->itemText(i) + QLatin1Char('=') + combo->itemData(i).toString();
    return entries.join(QLatin1Char('|'));
}

void prepareWindowDatabase()
{
    {
        Dbfunc db{QString()};
        AdListFixture::fill(db);
        QVERIFY2(db.setOption(QStringLiteral("acceptpriv"), QStringLiteral("1")), qPrintable(db.lastError));
        // The ended ad "Bank" (5) ran on eBay Kleinanzeigen; a buyer wrote about it.
        QVERIFY(db.executeSQL(QStringLiteral("UPDATE items SET price=120, ebay_active=1, itemid='S_500', "
                                             "myphone='0171' WHERE id=5")));
        AdListFixture::insert(db, QStringLiteral("conversationsx"),
                              {{QStringLiteral("id"), 40}, {QStringLiteral("adid"), QStringLiteral("S_500")},
                               {QStringLiteral("buyername"), QStringLiteral("Max")},
                               {QStringLiteral("platform"), QStringLiteral("eBay Kleinanzeigen")},
                               {QStringLiteral("receiveddate"), QStringLiteral("2021-05-01 10:00:00")}});
    }
    Dbfunc::Close();
}

QStringList s_messages;
void recordMessages()
{
    s_messages.clear();
    DialogRunner::setHandler([](QDialog *dialog) {
        QStringList texts;
        for (const QLabel *label : dialog->findChildren<QLabel *>())
            texts << label->text();
        s_messages << texts.join(QLatin1Char(' '));
        return int(QDialog::Accepted);
    });
}

int count(MainWindow &window, int folder)
{
    return window.folderModel()->findFolderWithId(folder)->count;
}

QString shownIds(MainWindow &window)
{
    auto *list = window.findChild<ItemListWidget *>(QStringLiteral("itemlist"));
    QStringList ids;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        ids << list->topLevelItem(i)->data(0, Qt::UserRole + 13).toString();
    return ids.join(QLatin1Char(','));
}

void showFolder(MainWindow &window, int id)
{
    FolderModel *model = window.folderModel();
    const QModelIndex index = model->indexOfNode(model->findFolderWithId(id));
    window.findChild<QTreeView *>(QStringLiteral("treeView"))->setCurrentIndex(index);
    window.on_treeView_clicked(index);
    waitForList(window);
}

// Drops ads, given as "id|folder" entries, onto a folder of the window's tree; returns the dialog it opened.
EndAd *dropOnto(MainWindow &window, const QByteArray &ads, int folder)
{
    QMimeData mime;
    mime.setData(QStringLiteral("application/x-itemlist"), ads);
    FolderModel *model = window.folderModel();
    const QModelIndex target = model->indexOfNode(model->findFolderWithId(folder));
    const QList<EndAd *> before = window.findChildren<EndAd *>();
    if (!model->dropMimeData(&mime, Qt::MoveAction, -1, -1, target))
        return nullptr;
    for (EndAd *dialog : window.findChildren<EndAd *>()) {
        if (!before.contains(dialog))
            return dialog;
    }
    return nullptr;
}

} // namespace

class TestEndDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void widgetsByCaller_data();
    void widgetsByCaller();
    void updateOk_data();
    void updateOk();
    void saleRowsFollowTheBoxes_data();
    void saleRowsFollowTheBoxes();
    void gettersAfterOk();
    void dateLabels_data();
    void dateLabels();
    void conversationListFromStore();

    void dropAskesForTheSale_data();
    void dropAskesForTheSale();
    void cancelLeavesTheAd();
    void refusedWriteChangesNothing();
    void twoDialogsForOneAdEachAnswerTheirOwn();

private:
    void openMainDatabase();
    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_db;
};

void TestEndDialog::initTestCase()
{
    initAppResources();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
}

void TestEndDialog::init()
{
    m_dir = std::make_unique<TestDataDir>();
    QVERIFY(m_dir->isValid());
    recordMessages();
}

void TestEndDialog::cleanup()
{
    DialogRunner::clear();
    m_db.reset();
    resetStorageState();
    m_dir.reset();
}

// The dialog reads conversations through a connection of its own to this database.
void TestEndDialog::openMainDatabase()
{
    m_db = std::make_unique<Dbfunc>(m_dir->dataPath());
}

void TestEndDialog::widgetsByCaller_data()
{
    QTest::addColumn<QString>("flags");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("conversationId");
    QTest::addColumn<bool>("fromPopUp");
    QTest::addColumn<QString>("boxes");
    QTest::addColumn<bool>("question");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("sale");
    QTest::addColumn<QString>("entries");

    const QString elsewhere = QStringLiteral("Anderweitig verkauft=");
    QTest::newRow("on no marketplace") << "" << 0 << 0 << false << "" << false << true << false << elsewhere;
    QTest::newRow("only Quoka") << "Q" << 0 << 0 << false << "EndQuoka" << true << true << false
                                << "auf Quoka=Quoka|" + elsewhere;
    QTest::newRow("everywhere") << "EMKWSQ" << 0 << 0 << false
                                << "EndEbay,EndMarkt,EndQuoka,EndShpock,EndWillhaben" << true << true << false
                                << "auf eBay Kleinanzeigen=eBay Kleinanzeigen|auf markt.de=markt.de|auf kalaydo=kalaydo|"
                                   "auf Quoka=Quoka|auf shpock=shpock|auf willhaben=willhaben|"
                                       + elsewhere;
    // kalaydo has no box but still asks the question, so nothing can be chosen.
    QTest::newRow("only kalaydo") << "K" << 0 << 0 << false << "" << true << false << false
                                  << "auf kalaydo=kalaydo|" + elsewhere;
    QTest::newRow("already ended") << "ES" << -8 << 0 << false << "" << false << true << true
                                   << "auf eBay Kleinanzeigen=eBay Kleinanzeigen|auf shpock=shpock|" + elsewhere;
    QTest::newRow("conversation pop-up") << "EW" << 0 << 7 << true << "" << false << true << false
                                         << "auf eBay Kleinanzeigen=eBay Kleinanzeigen|auf willhaben=willhaben|"
                                                + elsewhere;
}

void TestEndDialog::widgetsByCaller()
{
    QFETCH(QString, flags);
    QFETCH(int, mode);
    QFETCH(int, conversationId);
    QFETCH(bool, fromPopUp);
    QFETCH(QString, boxes);
    QFETCH(bool, question);
    QFETCH(bool, ok);
    QFETCH(bool, sale);
    QFETCH(QString, entries);
    openMainDatabase();
    std::unique_ptr<ConversationPopUp> popUp;
    if (fromPopUp)
        popUp = std::make_unique<ConversationPopUp>(m_db.get(), QString::number(conversationId));
    auto dialog = makeDialog(flags, mode, conversationId, {QStringLiteral("S_1")}, popUp.get(), 35);

    QCOMPARE(dialog->windowTitle(), QStringLiteral("Anzeigen beenden"));
    QCOMPARE(shownBoxes(dialog.get()), boxes);
    QCOMPARE(!child<QLabel>(dialog.get(), QStringLiteral("label"))->isHidden(), question);
    QCOMPARE(okEnabled(dialog.get()), ok);
    QCOMPARE(dialog->isSale(), sale);
    QCOMPARE(saleEntries(dialog.get()), entries);
    QCOMPARE(child<QSpinBox>(dialog.get(), QStringLiteral("IsSalePrice"))->value(), 35);
    QCOMPARE(dialog->getConversationId(), conversationId);
    QCOMPARE(dialog->getCountry(), QStringLiteral("Deutschland"));
    // A conversation given by the caller leaves the list empty; otherwise only the placeholder.
    QCOMPARE(child<QTreeWidget>(dialog.get(), QStringLiteral("treeWidget"))->topLevelItemCount(),
             conversationId == 0 ? 1 : 0);
    QVERIFY(child<QTreeWidget>(dialog.get(), QStringLiteral("treeWidget"))->isHidden());
    // The size is fixed.
    QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
}

void TestEndDialog::updateOk_data()
{
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("ends");

    QTest::newRow("the one box unticked") << "Q" << QStringList{"EndQuoka"} << false << "EMSW";
    QTest::newRow("then sold") << "Q" << QStringList{"EndQuoka", "IsSale"} << true << "EMSW";
    QTest::newRow("one of two still ticked") << "EQ" << QStringList{"EndQuoka"} << true << "EMSW";
    QTest::newRow("kalaydo only, sold") << "K" << QStringList{"IsSale"} << true << "EMQSW";
    QTest::newRow("do not end, sold") << "E" << QStringList{"IsSale", "NotEndPlease"} << true << "";
    // Unticking the sale hides "do not end" but keeps it ticked: every box stays disabled.
    QTest::newRow("do not end, sale taken back") << "E" << QStringList{"IsSale", "NotEndPlease", "IsSale"} << false
                                                 << "";
    QTest::newRow("do not end undone") << "E" << QStringList{"IsSale", "NotEndPlease", "NotEndPlease", "IsSale"}
                                       << true << "EMQSW";
}

void TestEndDialog::updateOk()
{
    QFETCH(QString, flags);
    QFETCH(QStringList, clicks);
    QFETCH(bool, ok);
    QFETCH(QString, ends);
    openMainDatabase();
    auto dialog = makeDialog(flags, 0);
    for (const QString &name : clicks)
        box(dialog.get(), name)->click();
    QCOMPARE(okEnabled(dialog.get()), ok);
    // Hidden boxes keep their tick and read true; the callers combine them with their flags.
    QString got;
    if (dialog->doEndEbay())
        got += QLatin1Char('E');
    if (dialog->doEndMarkt())
        got += QLatin1Char('M');
    if (dialog->doEndQuoka())
        got += QLatin1Char('Q');
    if (dialog->doEndShpock())
        got += QLatin1Char('S');
    if (dialog->doEndWillhaben())
        got += QLatin1Char('W');
    QCOMPARE(got, ends);
    QCOMPARE(dialog->doNotEnd(), clicks.count(QStringLiteral("NotEndPlease")) % 2 == 1);
}

void TestEndDialog::saleRowsFollowTheBoxes_data()
{
    QTest::addColumn<bool>("sale");
    QTest::addColumn<bool>("ship");
    QTest::newRow("nothing") << false << false;
    QTest::newRow("shipped but not sold") << false << true;
    QTest::newRow("sold, collected") << true << false;
    QTest::newRow("sold and shipped") << true << true;
}

void TestEndDialog::saleRowsFollowTheBoxes()
{
    QFETCH(bool, sale);
    QFETCH(bool, ship);
    openMainDatabase();
    auto dialog = makeDialog(QStringLiteral("E"), 0);
    box(dialog.get(), QStringLiteral("IsSale"))->setChecked(sale);
    box(dialog.get(), QStringLiteral("Verschicken"))->setChecked(ship);
    QCOMPARE(!child<QWidget>(dialog.get(), QStringLiteral("ShippingWidget"))->isHidden(), sale && ship);
    for (const char *name : {"SaleOn", "Verschicken", "NotEndPlease"})
        QCOMPARE(!child<QWidget>(dialog.get(), QLatin1String(name))->isHidden(), sale);
    for (const char *name : {"IsSalePrice", "SaleOn", "Empf", "TrackingEdit", "NotEndPlease"})
        QCOMPARE(child<QWidget>(dialog.get(), QLatin1String(name))->isEnabled(), sale);
    QCOMPARE(dialog->holtAb(), !ship);
    QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
}

void TestEndDialog::gettersAfterOk()
{
    openMainDatabase();
    auto dialog = makeDialog(QStringLiteral("EQ"), 0, 0, {}, nullptr, 80);
    QSignalSpy accepted(dialog.get(), &QDialog::accepted);
    // Not sold: no price, but the first marketplace entry is still given.
    QCOMPARE(dialog->getSalePrice(), 0);
    QCOMPARE(dialog->getSaleOn(), QStringLiteral("eBay Kleinanzeigen"));

    box(dialog.get(), QStringLiteral("IsSale"))->click();
    box(dialog.get(), QStringLiteral("Verschicken"))->click();
    child<QComboBox>(dialog.get(), QStringLiteral("SaleOn"))->setCurrentIndex(2);
    child<QSpinBox>(dialog.get(), QStringLiteral("IsSalePrice"))->setValue(95);
    const QStringList edits{QStringLiteral("Empf"), QStringLiteral("Street"), QStringLiteral("Zip"),
                            QStringLiteral("City"), QStringLiteral("Country"), QStringLiteral("TrackingEdit")};
    for (const QString &name : edits)
        child<QLineEdit>(dialog.get(), name)->setText(name + QStringLiteral(" <b>&"));
    child<QDialogButtonBox>(dialog.get(), QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();

    QCOMPARE(accepted.count(), 1);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QVERIFY(dialog->isSale());
    QCOMPARE(dialog->getSalePrice(), 95);
    QCOMPARE(dialog->getSaleOn(), QString(""));
    QVERIFY(!dialog->holtAb());
    QVERIFY(!dialog->doNotEnd());
    const SaleRecord record = dialog->saleRecord();
    QCOMPARE(QStringList({dialog->getEmpf(), dialog->getStreet(), dialog->getZip(), dialog->getCity(),
                          dialog->getCountry(), dialog->getTracking()}),
             QStringList({record.recipient, record.street, record.zip, record.city, record.country, record.tracking}));
    QCOMPARE(dialog->getEmpf(), QStringLiteral("Empf <b>&"));
    QCOMPARE(dialog->getTracking(), QStringLiteral("TrackingEdit <b>&"));
    QCOMPARE(record.salePrice, 95);
    QCOMPARE(record.conversationId, 0);
}

void TestEndDialog::dateLabels_data()
{
    QTest::addColumn<int>("daysAgo");
    QTest::addColumn<QString>("label");
    QTest::newRow("today") << 0 << "Heute, 14:05";
    QTest::newRow("yesterday") << 1 << "Gestern, 14:05";
    QTest::newRow("day before yesterday") << 2 << "Vorgestern, 14:05";
    QTest::newRow("three days ago") << 3 << "07.03.2024 14:05";
}

void TestEndDialog::dateLabels()
{
    QFETCH(int, daysAgo);
    QFETCH(QString, label);
    const QDate today(2024, 3, 10);
    const QDateTime received(today.addDays(-daysAgo), QTime(14, 5));
    QCOMPARE(EndAd::dateLabel(received, today), label);
}

void TestEndDialog::conversationListFromStore()
{
    openMainDatabase();
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    struct Row
    {
        int id;
        const char *adid;
        const char *buyer;
        QString received;
    };
    const Row rows[] = {{3, "S_1", "<b>Eva</b>", today + QStringLiteral(" 14:05:00")},
                        {4, "a'b", "Olaf", QStringLiteral("2021-01-02 08:30:00")},
                        {5, "other", "Nina", QStringLiteral("2023-01-01 08:00:00")}};
    for (const Row &row : rows)
        AdListFixture::insert(*m_db, QStringLiteral("conversationsx"),
                              {{QStringLiteral("id"), row.id}, {QStringLiteral("adid"), QLatin1String(row.adid)},
                               {QStringLiteral("buyername"), QString::fromUtf8(row.buyer)},
                               {QStringLiteral("platform"), QStringLiteral("shpock")},
                               {QStringLiteral("receiveddate"), row.received}});

    // Repeated ids and an apostrophe do no harm.
    auto dialog = makeDialog(QStringLiteral("E"), 0, 0, {QStringLiteral("S_1"), QStringLiteral("a'b"),
                                                         QStringLiteral("S_1")});
    auto *list = child<QTreeWidget>(dialog.get(), QStringLiteral("treeWidget"));
    QCOMPARE(list->topLevelItemCount(), 3);
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = list->topLevelItem(i);
        texts << QStringList{row->text(0), row->text(1), row->text(2), row->text(3)}.join(QLatin1Char('/'));
    }
    QCOMPARE(texts, QStringList({QStringLiteral("-/-/-/0"), QStringLiteral("Heute, 14:05/<b>Eva</b>/shpock/3"),
                                 QStringLiteral("02.01.2021 08:30/Olaf/shpock/4")}));
    QCOMPARE(list->headerItem()->text(1), QStringLiteral("Interessent"));
    // The placeholder is preselected, and the list waits for the sale box.
    QVERIFY(list->topLevelItem(0)->isSelected());
    QVERIFY(list->isHidden());
    QCOMPARE(dialog->getConversationId(), 0);

    box(dialog.get(), QStringLiteral("IsSale"))->click();
    QVERIFY(!list->isHidden());
    QVERIFY(list->isEnabled());
    QVERIFY(!child<QLabel>(dialog.get(), QStringLiteral("treeWidgetLabe"))->isHidden());
    list->setCurrentItem(list->topLevelItem(2));
    QCOMPARE(dialog->getConversationId(), 4);
    QCOMPARE(dialog->saleRecord().conversationId, 4);
    list->setCurrentItem(list->topLevelItem(0));
    QCOMPARE(dialog->getConversationId(), 0);

    // Nobody wrote about these ads: only the placeholder, never shown.
    auto quiet = makeDialog(QStringLiteral("E"), -8, 0, {QStringLiteral("nobody")});
    auto *quietList = child<QTreeWidget>(quiet.get(), QStringLiteral("treeWidget"));
    QCOMPARE(quietList->topLevelItemCount(), 1);
    QVERIFY(quiet->isSale());
    QVERIFY(quietList->isHidden());
}

void TestEndDialog::dropAskesForTheSale_data()
{
    QTest::addColumn<int>("folder");
    QTest::addColumn<bool>("paid");
    QTest::addColumn<bool>("shipped");
    QTest::newRow("awaiting payment") << -6 << false << false;
    QTest::newRow("awaiting pick-up") << -24 << false << false;
    QTest::newRow("paid, to ship") << -21 << true << false;
    QTest::newRow("completed") << -22 << true << true;
    QTest::newRow("cancelled") << -23 << false << false;
}

void TestEndDialog::dropAskesForTheSale()
{
    QFETCH(int, folder);
    QFETCH(bool, paid);
    QFETCH(bool, shipped);
    prepareWindowDatabase();
    MainWindow window;
    QVERIFY(!window.startAborted());
    showFolder(window, -8);
    QCOMPARE(shownIds(window), QStringLiteral("5"));
    const int ended = count(window, -8);
    const int sold = count(window, folder);

    QPointer<EndAd> dialog = dropOnto(window, "5|-8", folder);
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Bank"));
    QVERIFY(dialog->isSale());
    QCOMPARE(child<QSpinBox>(dialog, QStringLiteral("IsSalePrice"))->value(), 120);
    QCOMPARE(dialog->getSaleOn(), QStringLiteral("eBay Kleinanzeigen"));
    // The buyer who wrote about the ad is offered.
    QCOMPARE(child<QTreeWidget>(dialog, QStringLiteral("treeWidget"))->topLevelItemCount(), 2);
    // Nothing moves before the answer.
    QCOMPARE(window.database()->selectOne(QStringLiteral("SELECT folder FROM items WHERE id=5")).value(), QStringLiteral("-8"));

    box(dialog, QStringLiteral("Verschicken"))->click();
    child<QLineEdit>(dialog, QStringLiteral("Empf"))->setText(QStringLiteral("Max Muster"));
    child<QLineEdit>(dialog, QStringLiteral("Street"))->setText(QStringLiteral("Weg 1"));
    child<QLineEdit>(dialog, QStringLiteral("Zip"))->setText(QStringLiteral("12345"));
    child<QLineEdit>(dialog, QStringLiteral("City"))->setText(QStringLiteral("Ort"));
    child<QLineEdit>(dialog, QStringLiteral("TrackingEdit"))->setText(QStringLiteral("TR'9"));
    auto *list = child<QTreeWidget>(dialog, QStringLiteral("treeWidget"));
    list->setCurrentItem(list->topLevelItem(1));
    child<QDialogButtonBox>(dialog, QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();

    const DbRow ad = window.database()->select(QStringLiteral("SELECT * FROM items WHERE id=5")).value().first();
    const auto text = [&ad](const char *column) { return ad.value(QLatin1String(column)).toString(); };
    QCOMPARE(text("folder").toInt(), folder);
    QCOMPARE(text("folderold"), QStringLiteral("-8"));
    QCOMPARE(text("myname"), QStringLiteral("Max Muster"));
    QCOMPARE(text("street"), QStringLiteral("Weg 1"));
    QCOMPARE(text("postalcode"), QStringLiteral("12345 Ort"));
    QCOMPARE(text("keywords"), QStringLiteral("TR'9"));
    QCOMPARE(text("myphone"), QString(""));
    QCOMPARE(text("sale_price"), QStringLiteral("120"));
    QCOMPARE(text("sale_on"), QStringLiteral("eBay Kleinanzeigen"));
    QCOMPARE(text("sale_convid"), QStringLiteral("40"));
    QCOMPARE(text("sale_ship_country"), QStringLiteral("Deutschland"));
    const QDateTime saleTime = QDateTime::fromString(text("sale_datetime"), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY(qAbs(saleTime.secsTo(QDateTime::currentDateTime())) < 60);
    QCOMPARE(!text("sale_pay_datetime").isEmpty(), paid);
    QCOMPARE(!text("sale_ship_datetime").isEmpty(), shipped);
    QCOMPARE(window.database()->selectOne(QStringLiteral("SELECT infotext FROM whatwedo WHERE dbid='5'")).value(),
             QStringLiteral("wurde auf eBay Kleinanzeigen für 120 verkauft"));

    QCOMPARE(count(window, -8), qMax(0, ended - 1));
    QCOMPARE(count(window, folder), sold + 1);
    QCOMPARE(shownIds(window), QString());
    QTRY_VERIFY(dialog.isNull());
    QVERIFY(s_messages.isEmpty());
}

void TestEndDialog::cancelLeavesTheAd()
{
    prepareWindowDatabase();
    MainWindow window;
    showFolder(window, -8);
    const int ended = count(window, -8);
    QPointer<EndAd> dialog = dropOnto(window, "5|-8", -21);
    QVERIFY(dialog);
    child<QDialogButtonBox>(dialog, QStringLiteral("buttonBox"))->button(QDialogButtonBox::Cancel)->click();
    QTRY_VERIFY(dialog.isNull());
    QCOMPARE(window.database()->selectOne(QStringLiteral("SELECT folder||'/'||sale_price||'/'||myphone FROM items "
                                                         "WHERE id=5")).value(),
             QStringLiteral("-8/0/0171"));
    QCOMPARE(count(window, -8), ended);
    QCOMPARE(shownIds(window), QStringLiteral("5"));
}

void TestEndDialog::refusedWriteChangesNothing()
{
    prepareWindowDatabase();
    MainWindow window;
    Dbfunc *db = window.database();
    QVERIFY(db->executeSQL(QStringLiteral("CREATE TRIGGER refuse_sale BEFORE UPDATE OF folder ON items WHEN "
                                          "NEW.id=5 BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    showFolder(window, -8);
    const int ended = count(window, -8);
    const int paid = count(window, -21);
    QPointer<EndAd> dialog = dropOnto(window, "5|-8", -21);
    QVERIFY(dialog);
    child<QLineEdit>(dialog, QStringLiteral("Empf"))->setText(QStringLiteral("Max"));
    dialog->accept();

    QCOMPARE(s_messages.size(), 1);
    QVERIFY2(s_messages.first().contains(QStringLiteral("Verkauf")), qPrintable(s_messages.first()));
    QCOMPARE(db->selectOne(QStringLiteral("SELECT folder||'/'||myname||'/'||sale_price FROM items WHERE id=5")).value(),
             QStringLiteral("-8//0"));
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM whatwedo WHERE dbid='5'")).value(), 0);
    QCOMPARE(count(window, -8), ended);
    QCOMPARE(count(window, -21), paid);
    QCOMPARE(shownIds(window), QStringLiteral("5"));
    QTRY_VERIFY(dialog.isNull());
}

void TestEndDialog::twoDialogsForOneAdEachAnswerTheirOwn()
{
    prepareWindowDatabase();
    MainWindow window;
    showFolder(window, -8);
    const int ended = count(window, -8);
    const int paid = count(window, -21);
    const int done = count(window, -22);
    QPointer<EndAd> first = dropOnto(window, "5|-8", -21);
    QPointer<EndAd> second = dropOnto(window, "5|-8", -22);
    QVERIFY(first && second && first != second);

    // The older dialog answers first: its own target counts, not the newest dialog's.
    first->accept();
    QCOMPARE(window.database()->selectOne(QStringLiteral("SELECT folder FROM items WHERE id=5")).value(), QStringLiteral("-21"));
    QVERIFY(second);
    // Sold after all? The move stands, with no price.
    box(second, QStringLiteral("IsSale"))->click();
    second->accept();
    QCOMPARE(window.database()->selectOne(QStringLiteral("SELECT folder||'/'||folderold||'/'||sale_price||'/'||sale_on "
                                                         "FROM items WHERE id=5")).value(),
             QStringLiteral("-22/-21/0/eBay Kleinanzeigen"));
    // The ad left "Beendet" once; the paid stage got it and gave it on.
    QCOMPARE(count(window, -8), qMax(0, ended - 1));
    QCOMPARE(count(window, -21), paid);
    QCOMPARE(count(window, -22), done + 1);
    QTRY_VERIFY(first.isNull() && second.isNull());
}

QTEST_MAIN(TestEndDialog)
#include "testenddialog.moc"
