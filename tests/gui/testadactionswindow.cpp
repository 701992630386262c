// The ad actions from the main window: the slots read the selection, lock the window
// while the marketplaces are asked, and change rows, counters and the activity list.
#include "adactionstestkit.h"
#include "adlistfixture.h"
#include "adrowhelpers.h"
#include "storagetesthelpers.h"
#include "support/testdatadir.h"
#include "support/widgetlookup.h"
#include "unreadabletable.h"
#include "windowtesthelpers.h"

#include "adactions/endad.h"
#include "adactions/outboxqueue.h"
#include "adlist/itemlistdelegate.h"
#include "adlist/itemlistwidget.h"
#include "app/appresources.h"
#include "app/mainwindow.h"
#include "common/dialogrunner.h"
#include "storage/dbfunc.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <memory>

namespace {

// The fixture, with ads 1 and 17 running on eBay Kleinanzeigen; ad 1 also on Shpock.
void prepareDatabase()
{
    {
        Dbfunc db{QString()};
        AdListFixture::fill(db);
        QVERIFY2(db.setOption(QStringLiteral("acceptpriv"), QStringLiteral("1")), qPrintable(db.lastError));
        QVERIFY(db.executeSQL(QStringLiteral("UPDATE items SET ebay_active=1, itemid='S_'||id, state='ACTIVE', "
                                             "account=1 WHERE id IN (1, 17)")));
    }
    Dbfunc::Close();
}

} // namespace

class TestAdActionsWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void queueEndedAds();
    void tryAgainAsksBeforeSendingAHeldPosting_data();
    void tryAgainAsksBeforeSendingAHeldPosting();
    void pauseLocksTheWindowWhileAsking();
    void endWithSaleFromTheDialog();
    void endDialogCancelledChangesNothing();
    void extendRefreshesTheRow();
    void cancelButtonStopsTheRun();
    void repostFromTheBadge();
    void unreadPostingsRefuseWithTheCause_data();
    void unreadPostingsRefuseWithTheCause();

private:
    std::unique_ptr<MainWindow> openWindow(int folder);
    std::unique_ptr<TestDataDir> m_dir;
    FakeClients *m_clients = nullptr;
    QStringList m_questions;
    int m_answer = QDialog::Accepted;
};

void TestAdActionsWindow::initTestCase()
{
    initAppResources();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
}

void TestAdActionsWindow::init()
{
    m_dir = std::make_unique<TestDataDir>();
    QVERIFY(m_dir->isValid());
    m_questions.clear();
    m_answer = QDialog::Accepted;
    // Questions and messages are answered with m_answer (yes, unless a test says otherwise); their
    // texts are kept.
    DialogRunner::setHandler([this](QDialog *dialog) {
        QStringList texts;
        for (const QLabel *label : dialog->findChildren<QLabel *>())
            texts << label->text();
        m_questions << texts.join(QLatin1Char(' '));
        return m_answer;
    });
    prepareDatabase();
}

void TestAdActionsWindow::cleanup()
{
    DialogRunner::clear();
    resetStorageState();
    m_dir.reset();
}

std::unique_ptr<MainWindow> TestAdActionsWindow::openWindow(int folder)
{
    auto window = std::make_unique<MainWindow>();
    auto clients = std::make_unique<FakeClients>();
    m_clients = clients.get();
    window->setMarketplaceClients(std::move(clients));
    clickFolder(*window, folder);
    return window;
}

void TestAdActionsWindow::queueEndedAds()
{
    auto window = openWindow(-8);
    QCOMPARE(shownIds(*window), QStringList{"5"});
    const int ended = count(*window, -8);
    const int outbox = count(*window, -2);
    selectAds(*window, {"5"});
    QSignalSpy wake(window.get(), &MainWindow::DoListNow);
    QSignalSpy tray(window.get(), &MainWindow::trayMessage);

    window->on_actionHochladen_triggered();

    QCOMPARE(storedValue(window->database(), QStringLiteral("SELECT folder||'/'||folderold FROM items WHERE id=5")),
             QStringLiteral("-2/-8"));
    QVERIFY(shownIds(*window).isEmpty());
    QCOMPARE(count(*window, -8), ended - 1);
    QCOMPARE(count(*window, -2), outbox + 1);
    QCOMPARE(wake.size(), 1);
    QCOMPARE(wake.first().first().toBool(), true);
    QCOMPARE(tray.size(), 1);
    QVERIFY(m_questions.isEmpty());
}

void TestAdActionsWindow::tryAgainAsksBeforeSendingAHeldPosting_data()
{
    QTest::addColumn<bool>("held");   // ad 7's posting went out, its answer was lost
    QTest::addColumn<bool>("confirm"); // the seller's answer to the question
    QTest::newRow("held, sent again") << true << true;
    QTest::newRow("held, left") << true << false;
    QTest::newRow("nothing held") << false << false;
}

// "Erneut probieren" on an ad whose posting may be online already asks first, naming the risk of
// a second ad; declined, that ad stays held while the others of the selection are queued.
void TestAdActionsWindow::tryAgainAsksBeforeSendingAHeldPosting()
{
    QFETCH(bool, held);
    QFETCH(bool, confirm);
    {
        Dbfunc db{QString()};
        // Ad 5 failed before; ad 7 failed or is held.
        QVERIFY(db.executeSQL(QStringLiteral("UPDATE items SET folder=-2, folderold=-8, is_edit=1, lasterror='Fehler' "
                                             "WHERE id=5")));
        QVERIFY(db.executeSQL(QStringLiteral("UPDATE items SET is_edit=?, lasterror='Antwort blieb aus' WHERE id=7"),
                              {held ? OutboxQueue::kResultUnknown : 1}));
    }
    Dbfunc::Close();
    m_answer = confirm ? QDialog::Accepted : QDialog::Rejected;
    auto window = openWindow(-2);
    selectAds(*window, {"5", "7"});

    window->on_actionHochladen_triggered();

    const auto state = [&window](const char *id) {
        return storedValue(window->database(),
                           QStringLiteral("SELECT is_edit||'|'||lasterror FROM items WHERE id=%1").arg(id));
    };
    const QString queued = QStringLiteral("0|") + OutboxQueue::newListingStatus();
    QCOMPARE(state("5"), queued);
    QCOMPARE(m_questions.size(), held ? 1 : 0);
    if (!held) {
        QCOMPARE(state("7"), queued);
        return;
    }
    QVERIFY2(m_questions.first().contains(QStringLiteral("zweimal online")), qPrintable(m_questions.first()));
    QCOMPARE(state("7"), confirm ? queued : QStringLiteral("2|Antwort blieb aus"));
}

void TestAdActionsWindow::pauseLocksTheWindowWhileAsking()
{
    auto window = openWindow(-9);
    QCOMPARE(shownIds(*window).size(), 2);
    const QString first = QStringLiteral("1");
    const QString other = QStringLiteral("17");
    const int active = count(*window, -9);
    const int paused = count(*window, -7);
    selectAds(*window, {first});
    bool lockedDuringCall = false;
    m_clients->duringCall = [&] {
        lockedDuringCall = window->adActionRunning && !adList(*window)->isEnabled()
                           && !requireChild<QWidget>(window.get(), QStringLiteral("treeView"))->isEnabled();
    };

    window->on_actionPausieren_triggered();

    QVERIFY(lockedDuringCall);
    QCOMPARE(m_clients->calls, QStringList{"PauseAd:1:S_" + first});
    QCOMPARE(storedValue(window->database(),
                         QStringLiteral("SELECT folder||'/'||state FROM items WHERE id=?"), {first}),
             QStringLiteral("-7/PAUSED"));
    QCOMPARE(storedValue(window->database(),
                         QStringLiteral("SELECT platform FROM itemshistory WHERE infotype='pause'")),
             first);
    QCOMPARE(shownIds(*window), QStringList{other});
    // The row that moved up is the current one; the window is free again.
    QCOMPARE(adList(*window)->selectedItems().size(), 1);
    QCOMPARE(adList(*window)->selectedItems().first()->data(0, Qt::UserRole + 13).toString(), other);
    QVERIFY(!window->adActionRunning);
    QVERIFY(adList(*window)->isEnabled());
    QCOMPARE(count(*window, -9), active - 1);
    QCOMPARE(count(*window, -7), paused + 1);
}

void TestAdActionsWindow::endWithSaleFromTheDialog()
{
    auto window = openWindow(-9);
    selectAds(*window, {"1"});
    const int sold = count(*window, -6);
    int presetPrice = -1;
    QString boxes;
    DialogRunner::setHandler([&](QDialog *dialog) {
        auto *end = qobject_cast<EndAd *>(dialog);
        if (!end)
            return int(QDialog::Rejected);
        presetPrice = requireChild<QSpinBox>(end, QStringLiteral("IsSalePrice"))->value();
        for (const char *name : {"EndEbay", "EndMarkt", "EndQuoka", "EndShpock", "EndWillhaben"}) {
            if (!requireChild<QCheckBox>(end, QLatin1String(name))->isHidden())
                boxes += QString::fromLatin1(name) + QLatin1Char(' ');
        }
        requireChild<QCheckBox>(end, QStringLiteral("IsSale"))->click();
        requireChild<QSpinBox>(end, QStringLiteral("IsSalePrice"))->setValue(90);
        requireChild<QCheckBox>(end, QStringLiteral("Verschicken"))->click();
        requireChild<QLineEdit>(end, QStringLiteral("Empf"))->setText(QStringLiteral("Max"));
        return int(QDialog::Accepted);
    });

    window->on_actionBeenden_triggered();

    QCOMPARE(presetPrice, 100);
    QCOMPARE(boxes, QStringLiteral("EndEbay EndShpock "));
    QCOMPARE(m_clients->calls, QStringList({"DeleteAd:1:S_1", "DeleteAd:3:55"}));
    QCOMPARE(storedValue(window->database(), QStringLiteral("SELECT folder||'/'||myname||'/'||sale_price||'/'||itemid "
                                                            "FROM items WHERE id=1")),
             QStringLiteral("-6/Max/90/"));
    QVERIFY(!shownIds(*window).contains("1"));
    QCOMPARE(count(*window, -6), sold + 1);
    QCOMPARE(window->database()->selectCount(QStringLiteral("SELECT id FROM itemshistory WHERE infotype='end'")).value(), 2);
    QVERIFY(requireChild<QLabel>(window.get(), QStringLiteral("StatusInfoLabel"))
                ->text()
                .endsWith(QStringLiteral("Beenden abgeschlossen")));
    QVERIFY(!window->adActionRunning);
    QCOMPARE(qApp->property("windowIsOpen").toInt(), 0);
}

void TestAdActionsWindow::endDialogCancelledChangesNothing()
{
    auto window = openWindow(-9);
    selectAds(*window, {"1"});
    DialogRunner::setHandler([](QDialog *) { return int(QDialog::Rejected); });
    window->on_actionBeenden_triggered();
    QVERIFY(m_clients->calls.isEmpty());
    QVERIFY(shownIds(*window).contains("1"));
    QCOMPARE(storedValue(window->database(), QStringLiteral("SELECT folder FROM items WHERE id=1")),
             QStringLiteral("-9"));
}

void TestAdActionsWindow::extendRefreshesTheRow()
{
    auto window = openWindow(-9);
    QVERIFY(window->database()->executeSQL(QStringLiteral("UPDATE items SET enddate=? WHERE id=1"),
                                           {QDateTime::currentDateTime().addDays(3).toString("yyyy-MM-dd HH:mm:ss")}));
    selectAds(*window, {"1"});

    window->on_actionVerl_ngern_triggered();

    QCOMPARE(m_clients->calls, QStringList{"ExtendAd:1:S_1"});
    QCOMPARE(storedValue(window->database(), QStringLiteral("SELECT enddate FROM items WHERE id=1")),
             QStringLiteral("2030-01-01 12:00:00"));
    QVERIFY(shownIds(*window).contains("1"));
    QVERIFY(window->IsItemWithIdHere("1")->data(0, Qt::UserRole + 6).toString().contains(QStringLiteral("01.01.2030")));
    QCOMPARE(storedValue(window->database(),
                         QStringLiteral("SELECT platform FROM itemshistory WHERE infotype='extend'")),
             QStringLiteral("1"));
}

void TestAdActionsWindow::cancelButtonStopsTheRun()
{
    auto window = openWindow(-9);
    selectAds(*window, {"1", "17"});
    auto *cancel = requireChild<QPushButton>(window.get(), QStringLiteral("StatusCancelButton"));
    QVERIFY(cancel->isHidden());
    bool shownDuringCall = false;
    m_clients->duringCall = [&] {
        shownDuringCall = !cancel->isHidden();
        cancel->click();
    };

    window->on_actionPausieren_triggered();

    QVERIFY(shownDuringCall);
    QCOMPARE(m_clients->calls.size(), 1);
    QCOMPARE(shownIds(*window).size(), 1);
    QVERIFY(cancel->isHidden());
    QCOMPARE(window->database()->selectCount(QStringLiteral("SELECT id FROM items WHERE folder=-7 AND id IN (1, 17)")).value(),
             1);
}

void TestAdActionsWindow::repostFromTheBadge()
{
    auto window = openWindow(-9);
    QVERIFY(window->database()->executeSQL(
        QStringLiteral("UPDATE items SET state='DELETED', features='TOPAD', viewcount=3 WHERE id=1")));
    const int outbox = count(*window, -2);
    auto *painter = qobject_cast<ItemListDelegate *>(adList(*window)->itemDelegate());
    QVERIFY(painter);

    emit painter->askReinsert(QStringLiteral("S_1"), QStringLiteral("eBay Kleinanzeigen"));

    QTRY_VERIFY(!shownIds(*window).contains("1"));
    QCOMPARE(m_questions.size(), 1);
    QVERIFY2(m_questions.first().contains(QStringLiteral("nicht mehr aktiv")), qPrintable(m_questions.first()));
    QCOMPARE(storedValue(window->database(), QStringLiteral("SELECT folder||'/'||itemid||'/'||features||'/'||viewcount "
                                                            "FROM items WHERE id=1")),
             QStringLiteral("-2///0"));
    QCOMPARE(count(*window, -2), outbox + 1);
}

void TestAdActionsWindow::unreadPostingsRefuseWithTheCause_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("told"); // in a box, or else in the status line
    QTest::addColumn<bool>("box");
    QTest::newRow("reset Shpock") << "reset" << "Die Anzeige wurde nicht zurückgesetzt, ihr Status konnte nicht "
                                                "gelesen werden"
                                  << true;
    QTest::newRow("end") << "end" << "Die Anzeigen konnten nicht gelesen werden, das Beenden wurde nicht begonnen"
                         << false;
    QTest::newRow("merge") << "merge" << "Die Anzeigen konnten nicht gelesen werden, sie wurden nicht zusammengeführt"
                           << false;
}

// Actions that read the ads' postings before they ask: unread, nothing is asked, called or
// changed, and the seller reads that they could not be read, not that an ad still runs or is gone.
void TestAdActionsWindow::unreadPostingsRefuseWithTheCause()
{
    QFETCH(QString, action);
    QFETCH(QString, told);
    QFETCH(bool, box);
    auto window = openWindow(-9);
    selectAds(*window, action == QLatin1String("merge") ? QStringList{"1", "17"} : QStringList{"1"});
    const QString before = storedValue(window->database(), QStringLiteral("SELECT group_concat(folder||'/'||itemid) "
                                                                          "FROM items WHERE id IN (1, 17)"));
    {
        UnreadableTable unreadable(window->database()->database(), QStringLiteral("ip_items_platforms"));
        if (action == QLatin1String("reset"))
            window->on_actionshpock_triggered();
        else if (action == QLatin1String("end"))
            window->on_actionBeenden_triggered();
        else
            window->on_actionZusammenf_hren_triggered();
    }
    const QString status = requireChild<QLabel>(window.get(), QStringLiteral("StatusInfoLabel"))->text();
    if (box) {
        QCOMPARE(m_questions.size(), 1);
        QVERIFY2(m_questions.first().contains(told), qPrintable(m_questions.first()));
        QVERIFY(!m_questions.first().contains(QStringLiteral("noch aktiv")));
    } else {
        QVERIFY2(m_questions.isEmpty(), qPrintable(m_questions.join(QLatin1Char('|'))));
        QVERIFY2(status.contains(told), qPrintable(status));
    }
    QVERIFY(m_clients->calls.isEmpty());
    QCOMPARE(storedValue(window->database(), QStringLiteral("SELECT group_concat(folder||'/'||itemid) FROM items "
                                                            "WHERE id IN (1, 17)")),
             before);
    QCOMPARE(storedValue(window->database(), QStringLiteral("SELECT ip_itemid FROM ip_items_platforms WHERE "
                                                            "ip_parentid=1 AND ip_platformtype='shpock'")),
             QStringLiteral("55"));
}

QTEST_MAIN(TestAdActionsWindow)
#include "testadactionswindow.moc"
