// The statistics dialog, the sale form and the main window's maintenance launchers, offscreen.
#include "messagerecorder.h"
#include "standinserver.h"
#include "storagetesthelpers.h"
#include "templatedatabase.h"
#include "testdatadir.h"
#include "windowtesthelpers.h"

#include "adlist/adlistitem.h"
#include "adlist/itemlistwidget.h"
#include "app/appresources.h"
#include "app/mainwindow.h"
#include "common/dialogrunner.h"
#include "storage/dbfunc.h"
#include "tools/imagecleaner.h"
#include "tools/sale.h"
#include "tools/statistics.h"

#include <QAction>
#include <QBarCategoryAxis>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QLabel>
#include <QLineSeries>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QValueAxis>
#include <QtTest>

#include <memory>

using namespace QtCharts;
using Row = QMap<QString, QVariant>;

namespace {

const char *const kCountLabels[] = {"Stat_Insert", "Stat_AdsRefresh", "Stat_Paused",       "Stat_Resumed",
                                    "Stat_Deleted", "Stat_Extended",  "Stat_QuestionSend", "Stat_Responded"};

// The eight counts in label order, joined by ",".
QString counts(const Statistics &dialog)
{
    QStringList values;
    for (const char *name : kCountLabels)
        values << dialog.findChild<QLabel *>(QLatin1String(name))->text();
    return values.join(QLatin1Char(','));
}

QList<QPointF> points(const Statistics &dialog, int series)
{
    QChartView *view = dialog.findChild<QChartView *>();
    if (!view)
        return {};
    return static_cast<QLineSeries *>(view->chart()->series().at(series))->points();
}

QStringList categories(const Statistics &dialog)
{
    QChartView *view = dialog.findChild<QChartView *>();
    const auto axes = view->chart()->axes(Qt::Horizontal);
    return axes.isEmpty() ? QStringList() : static_cast<QBarCategoryAxis *>(axes.constFirst())->categories();
}

// The range of the chart's count axis, "min…max".
QString countRange(const Statistics &dialog)
{
    const auto axes = dialog.findChild<QChartView *>()->chart()->axes(Qt::Vertical);
    const auto *counts = axes.isEmpty() ? nullptr : qobject_cast<QValueAxis *>(axes.constFirst());
    return counts ? QStringLiteral("%1…%2").arg(counts->min()).arg(counts->max()) : QString();
}

QString itemsDump(Dbfunc &db)
{
    QStringList rows;
    for (const auto &row : db.select(QStringLiteral("SELECT * FROM items ORDER BY id")).value()) {
        QStringList values;
        for (const QVariant &value : row)
            values << value.toString();
        rows << values.join(QLatin1Char('|'));
    }
    return rows.join(QLatin1Char('\n'));
}

void touch(const QString &path)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
}

} // namespace

class TestTools : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void statisticsCountsPerRangeAndAccount();
    void statisticsDatesAndTabs();
    void statisticsChartOfOneAd();
    void statisticsFailedQueries();

    void saleListsTheAdsAndStoresNothing();
    void saleInItsDock();

    void statisticsFromTheMenu();
    void pictureCleanUpFromTheMenu();
    void maintenanceJobEndsWithTheListRead();

private:
    void insert(const QString &table, const Row &values);
    void prepareWindowStart();

    std::unique_ptr<TemplateDatabase> m_template;
    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_db;
    StandInServer m_server;
};

void TestTools::initTestCase()
{
    initAppResources();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
}

void TestTools::init()
{
    m_dir = std::make_unique<TestDataDir>();
    QVERIFY(m_template->copyIntoDataFolder());
    m_db = std::make_unique<Dbfunc>(QString());
    QVERIFY2(m_db->openOutcome().ok(), qPrintable(m_db->openOutcome().error()));
    m_server.reset();
    // Nothing the window asks for leaves the machine.
    qApp->setProperty("avapiurl", m_server.url(QStringLiteral("/relay")));
}

void TestTools::cleanup()
{
    DialogRunner::clear();
    m_db.reset();
    resetStorageState();
    m_dir.reset();
}

void TestTools::insert(const QString &table, const Row &values)
{
    QVERIFY2(m_db->insertSqlClean(values, table) > 0, qPrintable(table + QStringLiteral(": ") + m_db->lastError));
}

// ---- statistics ----

void TestTools::statisticsCountsPerRangeAndAccount()
{
    insert("accounts", {{"id", 1}, {"accountname", "Zora"}, {"username", "z@example.de"}});
    insert("accounts", {{"id", 2}, {"accountname", "  "}, {"username", "anna@example.de"}});
    insert("accounts", {{"id", 3}, {"accountname", "Bert"}, {"username", "b@example.de"}});
    const QList<std::tuple<int, const char *, const char *>> journal{
        {1, "2024-03-01 00:00:01", "insert"}, {1, "2024-03-05 10:00:00", "insert"},
        {2, "2024-03-06 10:00:00", "pause"},  {2, "2024-03-07 10:00:00", "stop"},
        {1, "2024-03-31 23:59:59", "answer"}, {1, "2024-03-12 10:00:00", "other"},
        {1, "2024-04-01 00:00:00", "insert"}, {2, "2024-02-29 23:00:00", "pause"}};
    for (const auto &[account, indate, action] : journal)
        insert("items_work", {{"account", account}, {"indate", indate}, {"itemid", "1"}, {"theaction", action}});

    Statistics dialog(QStringLiteral("1"), nullptr);
    auto *accounts = dialog.findChild<QComboBox *>(QStringLiteral("AccountBox"));
    QStringList names;
    for (int i = 0; i < accounts->count(); ++i)
        names << accounts->itemText(i) + QLatin1Char('=') + accounts->itemData(i).toString();
    // Sorted by the stored name; a blank name shows the user name.
    QCOMPARE(names, QStringList({"Alle Konten=0", "anna@example.de=2", "Bert=3", "Zora=1"}));
    // The current month shows nothing of this journal.
    QCOMPARE(counts(dialog), QStringLiteral("0,0,0,0,0,0,0,0"));

    dialog.findChild<QDateEdit *>(QStringLiteral("DateFrom"))->setDate(QDate(2024, 3, 1));
    dialog.findChild<QDateEdit *>(QStringLiteral("DateTo"))->setDate(QDate(2024, 3, 31));
    QCOMPARE(counts(dialog), QStringLiteral("2,0,1,0,1,0,0,1"));
    accounts->setCurrentIndex(1);
    QCOMPARE(counts(dialog), QStringLiteral("0,0,1,0,1,0,0,0"));
    accounts->setCurrentIndex(3);
    QCOMPARE(counts(dialog), QStringLiteral("2,0,0,0,0,0,0,1"));
    accounts->setCurrentIndex(0);
    QCOMPARE(counts(dialog), QStringLiteral("2,0,1,0,1,0,0,1"));
}

void TestTools::statisticsDatesAndTabs()
{
    insert("items_work", {{"account", 1}, {"indate", "2024-05-20 10:00:00"}, {"itemid", "1"}, {"theaction", "refresh"}});
    QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2")).remove(QStringLiteral("Statistics/geometry"));
    Statistics dialog(QStringLiteral("1"), nullptr);
    auto *from = dialog.findChild<QDateEdit *>(QStringLiteral("DateFrom"));
    auto *to = dialog.findChild<QDateEdit *>(QStringLiteral("DateTo"));
    const QDate today = QDate::currentDate();
    QCOMPARE(from->date(), QDate(today.year(), today.month(), 1));
    QCOMPARE(to->date(), QDate(today.year(), today.month(), today.daysInMonth()));

    // The end cannot lie before the start: move the start back first.
    from->setDate(QDate(2024, 5, 1));
    to->setDate(QDate(2024, 5, 10));
    QCOMPARE(to->date(), QDate(2024, 5, 10));
    QCOMPARE(counts(dialog), QStringLiteral("0,0,0,0,0,0,0,0"));
    // A start after the end pushes the end along and counts again.
    from->setDate(QDate(2024, 5, 20));
    QCOMPARE(to->date(), QDate(2024, 5, 20));
    QCOMPARE(counts(dialog), QStringLiteral("0,1,0,0,0,0,0,0"));

    auto *tabs = dialog.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QCOMPARE(tabs->currentIndex(), 0);
    tabs->setCurrentIndex(1);
    QVERIFY(!from->isEnabled() && !to->isEnabled());
    QVERIFY(!dialog.findChild<QComboBox *>(QStringLiteral("AccountBox"))->isEnabled());
    tabs->setCurrentIndex(0);
    QVERIFY(from->isEnabled() && to->isEnabled());

    dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(dialog.result(), 1);
    QVERIFY(QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2")).contains(QStringLiteral("Statistics/geometry")));
}

void TestTools::statisticsChartOfOneAd()
{
    insert("items", {{"id", 7}, {"title", "Sofa"}, {"itemid", ""}, {"marktdeid", "M1"}, {"quokaid", "Q1"}});
    const QList<std::tuple<const char *, const char *, int, int>> readings{
        {"M1", "2024-03-01 10:00:00", 10, 1}, {"Q1", "2024-03-02 10:00:00", 15, 2},
        {"M1", "2024-03-02 10:00:00", 99, 9}, {"M1", "2024-03-04 10:00:00", 15, 3},
        {"X9", "2024-03-03 10:00:00", 50, 5}};
    for (const auto &[itemid, indate, views, watchers] : readings)
        insert("items_stats", {{"itemid", itemid}, {"indate", indate}, {"viewcount", views}, {"watchcount", watchers}});

    Statistics dialog(QStringLiteral("7"), nullptr);
    // Visitors gained per reading after the start point; the repeated time stamp is skipped.
    QCOMPARE(points(dialog, 0), QList<QPointF>({{0, 0}, {1, 10}, {2, 5}, {3, 0}}));
    QCOMPARE(points(dialog, 1), QList<QPointF>({{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
    QCOMPARE(categories(dialog), QStringList({"Los", "0T", "1T", "3T"}));
    QChartView *view = dialog.findChild<QChartView *>();
    QCOMPARE(view->parentWidget(), dialog.findChild<QWidget *>(QStringLiteral("tab_2")));
    QCOMPARE(view->chart()->title(), QStringLiteral("Besucher- und Beobachterverlauf ausgewählter Anzeigen"));
    QCOMPARE(view->chart()->series().at(0)->name(), QStringLiteral("Besucher eBay"));
    QCOMPARE(view->chart()->series().at(1)->name(), QStringLiteral("Beobachter eBay"));

    // An id that is no ad and an ad without any marketplace id draw only the start point.
    insert("items", {{"id", 8}, {"title", "Neu"}});
    // No start label then, and the counts run from 0 to 1, not around zero.
    for (const QString &id : {QStringLiteral("8"), QStringLiteral("999")}) {
        Statistics empty(id, nullptr);
        QCOMPARE(points(empty, 0), QList<QPointF>({{0, 0}}));
        QCOMPARE(categories(empty), QStringList());
        QCOMPARE(countRange(empty), QStringLiteral("0…1"));
    }
    QCOMPARE(countRange(dialog), QStringLiteral("0…10"));
}

void TestTools::statisticsFailedQueries()
{
    insert("items", {{"id", 7}, {"title", "Sofa"}, {"itemid", "E1"}});
    QVERIFY(m_db->executeSQL(QStringLiteral("DROP TABLE items_work")));
    QVERIFY(m_db->executeSQL(QStringLiteral("DROP TABLE items_stats")));
    MessageRecorder recorder;
    Statistics dialog(QStringLiteral("7"), nullptr);
    dialog.findChild<QDateEdit *>(QStringLiteral("DateFrom"))->setDate(QDate(2024, 3, 1));
    // Counts that could not be read are no zeros, and no chart stands for readings that were not read.
    QCOMPARE(counts(dialog), QStringLiteral("–,–,–,–,–,–,–,–"));
    QVERIFY(!dialog.findChild<QChartView *>());
    QVERIFY(!recorder.messages.isEmpty());
    for (const QString &message : qAsConst(recorder.messages))
        QVERIFY2(message.startsWith(QStringLiteral("Die Statistik kann gerade nicht gelesen werden")), qPrintable(message));
}

// ---- sale ----

void TestTools::saleListsTheAdsAndStoresNothing()
{
    insert("items", {{"id", 1}, {"title", "Sofa"}, {"price", 100}});
    insert("items", {{"id", 2}, {"title", "Tisch"}, {"price", 40}});
    insert("items", {{"id", 3}, {"title", "Lampe"}, {"price", 0}});
    QVERIFY(m_db->executeSQL(QStringLiteral("DELETE FROM items WHERE id=2")));
    const QString before = itemsDump(*m_db);

    Sale sale(nullptr, 100, {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    auto *articles = sale.findChild<QTreeWidget *>(QStringLiteral("ArticleList"));
    QCOMPARE(articles->topLevelItemCount(), 2);
    QCOMPARE(articles->topLevelItem(0)->text(0) + articles->topLevelItem(0)->text(1), QStringLiteral("1Sofa"));
    QCOMPARE(articles->topLevelItem(1)->text(0) + articles->topLevelItem(1)->text(1), QStringLiteral("1Lampe"));
    QCOMPARE(articles->headerItem()->text(0) + QLatin1Char('|') + articles->headerItem()->text(1),
             QStringLiteral("Menge|Artikel"));
    QCOMPARE(sale.findChild<QSpinBox *>(QStringLiteral("PaymentPrice"))->value(), 100);

    auto *payment = sale.findChild<QComboBox *>(QStringLiteral("PaymentBox"));
    QCOMPARE(payment->count(), 7);
    QCOMPARE(payment->itemText(2), QStringLiteral("Vorkasse / Überweisung"));
    QCOMPARE(payment->itemData(4).toInt(), 4);
    QCOMPARE(payment->itemText(6), QStringLiteral("Zahlungsmethoden bearbeiten..."));
    QVERIFY(!payment->itemData(6).isValid());
    auto *shipping = sale.findChild<QComboBox *>(QStringLiteral("ShippingBox"));
    QCOMPARE(shipping->count(), 8);
    QCOMPARE(shipping->itemData(5).toInt(), 5);
    QCOMPARE(shipping->itemText(7), QStringLiteral("Versandmethoden bearbeiten..."));
    auto *buyers = sale.findChild<QComboBox *>(QStringLiteral("BuyerBox"));
    QCOMPARE(buyers->count(), 4);
    QVERIFY(buyers->isEditable());
    QCOMPARE(buyers->itemText(0), QStringLiteral("- Käufer wählen -"));

    auto *buttons = sale.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    QVERIFY(!ok->isEnabled());
    // The controls have no behaviour of their own: nothing opens, nothing is written.
    payment->setCurrentIndex(6);
    shipping->setCurrentIndex(7);
    sale.findChild<QPushButton *>(QStringLiteral("CustomerNewButton"))->click();
    buttons->button(QDialogButtonBox::Help)->click();
    sale.findChild<QCheckBox *>(QStringLiteral("checkBox"))->setChecked(true);
    ok->click();
    QCOMPARE(sale.result(), 0);
    QCOMPARE(itemsDump(*m_db), before);
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM items_work")).value(), 0);
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM itemshistory")).value(), 0);

    Sale noPrice(nullptr, 0, {QStringLiteral("3")});
    QCOMPARE(noPrice.findChild<QSpinBox *>(QStringLiteral("PaymentPrice"))->value(), 0);
}

void TestTools::saleInItsDock()
{
    insert("items", {{"id", 1}, {"title", "Sofa"}});
    QMainWindow window;
    window.show();
    QPointer<QDockWidget> dock = Sale::showInDock(&window, 12, {QStringLiteral("1")});
    QVERIFY(dock);
    QCOMPARE(dock->windowTitle(), QStringLiteral("Verkauf"));
    QVERIFY(dock->isFloating());
    QVERIFY(dock->isVisible());
    QCOMPARE(dock->allowedAreas(), Qt::NoDockWidgetArea);
    QVERIFY(!(dock->features() & QDockWidget::DockWidgetMovable));
    auto *sale = qobject_cast<Sale *>(dock->widget());
    QVERIFY(sale);
    QCOMPARE(sale->findChild<QTreeWidget *>(QStringLiteral("ArticleList"))->topLevelItemCount(), 1);
    // Cancel ends the form and its dock.
    sale->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Cancel)->click();
    QTRY_VERIFY(dock.isNull());
}

// ---- main window ----

// The window starts without accounts: the settings it then opens are answered with Cancel.
void TestTools::prepareWindowStart()
{
    QVERIFY2(m_db->setOption(QStringLiteral("acceptpriv"), QStringLiteral("1")), qPrintable(m_db->lastError));
    m_db.reset();
    Dbfunc::Close();
}

void TestTools::statisticsFromTheMenu()
{
    insert("items", {{"id", 5}, {"folder", -9}, {"title", "Sofa"}, {"itemid", "E5"}});
    insert("items_stats", {{"itemid", "E5"}, {"indate", "2024-03-01 10:00:00"}, {"viewcount", 4}});
    prepareWindowStart();
    QStringList opened;
    DialogRunner::setHandler([&opened](QDialog *dialog) {
        if (auto *statistics = qobject_cast<Statistics *>(dialog)) {
            opened << QStringLiteral("%1:%2:%3:%4")
                          .arg(qApp->property("windowIsOpen").toInt())
                          .arg(points(*statistics, 0).size())
                          .arg(statistics->testAttribute(Qt::WA_DeleteOnClose))
                          .arg(statistics->windowModality() == Qt::WindowModal);
        }
        return int(QDialog::Rejected);
    });
    MainWindow window;
    QVERIFY(!window.startAborted());
    clickFolder(window, -9);
    auto *list = window.findChild<ItemListWidget *>(QStringLiteral("itemlist"));
    QCOMPARE(list->topLevelItemCount(), 1);
    QAction *action = window.findChild<QAction *>(QStringLiteral("actionStatistik"));

    list->clearSelection();
    action->trigger();
    QVERIFY(opened.isEmpty());
    list->topLevelItem(0)->setSelected(true);
    action->trigger();
    // The chart of the selected ad: the start point and its one reading.
    QCOMPARE(opened, QStringList({"1:2:1:1"}));
    QCOMPARE(qApp->property("windowIsOpen").toInt(), 0);
}

void TestTools::pictureCleanUpFromTheMenu()
{
    const QString pictures = m_db->getCurrentAdImageDir();
    touch(pictures + QStringLiteral("used.jpg"));
    touch(pictures + QStringLiteral("unused.jpg"));
    insert("items", {{"id", 5}, {"folder", -9}, {"title", "Sofa"}, {"image", "used.jpg"}});
    QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/Desktop")));
    prepareWindowStart();
    QStringList messages;
    DialogRunner::setHandler([&messages](QDialog *dialog) {
        if (const QLabel *content = dialog->findChild<QLabel *>(QStringLiteral("ContentLabel")))
            messages << content->text();
        return int(QDialog::Rejected);
    });
    MainWindow window;
    QSignalSpy tray(&window, &MainWindow::trayMessage);
    QAction *action = window.findChild<QAction *>(QStringLiteral("actionNicht_mehr_genutzte_Bilder_aufr_umen"));
    action->trigger();
    QVERIFY(!action->isEnabled());
    QCOMPARE(messages, QStringList({"Die nicht mehr genutzten Bilder werden im Hintergrund aufgeräumt. Vermeide es "
                                    "solange, neue Anzeigen anzulegen oder zu importieren."}));
    QTRY_COMPARE(tray.size(), 1);
    QCOMPARE(tray.at(0).at(0).toString(), QStringLiteral("Aufräumen"));
    QCOMPARE(tray.at(0).at(1).toString(),
             QStringLiteral("1 unnötige Datei wurde nach %1 verschoben").arg(ImageCleaner::trashFolder()));
    // No tray offscreen: where the pictures went shows in the feed.
    QCOMPARE(newestFeedEntry(window),
             QStringLiteral("Aufräumen|1 unnötige Datei wurde nach %1 verschoben").arg(ImageCleaner::trashFolder()));
    QVERIFY(QFile::exists(ImageCleaner::trashFolder() + QStringLiteral("/unused.jpg")));
    QVERIFY(QFile::exists(pictures + QStringLiteral("used.jpg")));
    QTRY_VERIFY(action->isEnabled());
}

void TestTools::maintenanceJobEndsWithTheListRead()
{
    insert("items", {{"id", 1}, {"folder", -10}, {"title", "Vorlage"}, {"categoryid", "161"}});
    insert("items", {{"id", 2}, {"folder", -9}, {"title", "Kopie"}, {"parentad", 1}, {"categoryid", "80"}});
    insert("items", {{"id", 3}, {"folder", -9}, {"title", "Eigene"}});
    prepareWindowStart();
    DialogRunner::setHandler([](QDialog *) { return int(QDialog::Rejected); });
    MainWindow window;
    clickFolder(window, -9);
    auto *list = window.findChild<ItemListWidget *>(QStringLiteral("itemlist"));
    QCOMPARE(list->topLevelItemCount(), 2);
    QAction *action = window.findChild<QAction *>(QStringLiteral("actionPlattformkategorien_der_Vorlagen_bernehmen"));
    QAction *skuAction = window.findChild<QAction *>(QStringLiteral("actionSKU_Verbindungen_herstellen"));

    ImageCleaner *job = window.newMaintenanceJob(ImageCleaner::TakeTemplateCategories, QString());
    QSignalSpy finished(job, &ImageCleaner::finished);
    QVERIFY(!action->isEnabled());
    QVERIFY(skuAction->isEnabled());
    job->startOnThread();
    QTRY_COMPARE(finished.size(), 1);
    // The copy went to the outbox and left the list once the job had written it.
    QTRY_COMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->topLevelItem(0)->data(0, Qt::UserRole + 13).toString(), QStringLiteral("3"));
    QVERIFY(action->isEnabled());
}

QTEST_MAIN(TestTools)
#include "testtools.moc"
