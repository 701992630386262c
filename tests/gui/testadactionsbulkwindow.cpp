// The bulk actions from the main window: deleting, cutting and pasting, saved edits,
// search and replace, opening pages in the browser, and the marker manager.
#include "adlistfixture.h"
#include "adlist/adlistitem.h"
#include "adrowhelpers.h"
#include "storagetesthelpers.h"
#include "support/testdatadir.h"
#include "support/widgetlookup.h"
#include "windowtesthelpers.h"

#include "adactions/markeredit.h"
#include "adactions/markereditedit.h"
#include "adactions/searchandreplace.h"
#include "adlist/itemlistwidget.h"
#include "app/appresources.h"
#include "app/mainwindow.h"
#include "common/dialogrunner.h"
#include "editor/additem.h"
#include "storage/dbfunc.h"

#include <QAction>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

void prepareDatabase(const std::function<void(Dbfunc &)> &more = {})
{
    {
        Dbfunc db{QString()};
        AdListFixture::fill(db);
        QVERIFY2(db.setOption(QStringLiteral("acceptpriv"), QStringLiteral("1")), qPrintable(db.lastError));
        if (more)
            more(db);
    }
    Dbfunc::Close();
}

QAction *action(MainWindow &window, const char *name)
{
    return requireChild<QAction>(&window, QString::fromLatin1(name));
}

QString adValue(MainWindow &window, int id, const char *column)
{
    return storedValue(window.database(), QStringLiteral("SELECT %1 FROM items WHERE id=?").arg(QLatin1String(column)),
                                          {id});
}

} // namespace

class TestAdActionsBulkWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void deleteEndedAd();
    void deletionChangesTheWindowOnceItStood_data();
    void deletionChangesTheWindowOnceItStood();
    void statusLineCountsTheRowsShown();
    void cutAndPaste();
    void savedEditMovesOnlyChangedAds();
    void refreshOfManyRowsTouchesOnlyTheirRows();
    void doubleClickOpensTheEditor();
    void searchAndReplaceQueuesRunningAds();
    void searchAndReplaceRefreshesRowsInPlace();
    void browserGetsOneArgumentPerLink();
    void markerManagerOrderNameAndColour();
    void onlineCheckResultsReachTheRows();

private:
    std::unique_ptr<MainWindow> openWindow(int folder);
    std::unique_ptr<TestDataDir> m_dir;
    QStringList m_dialogs;
    // Answers dialogs of one class; everything else is accepted.
    QMap<QString, std::function<int(QDialog *)>> m_answers;
};

void TestAdActionsBulkWindow::initTestCase()
{
    initAppResources();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
}

void TestAdActionsBulkWindow::init()
{
    m_dir = std::make_unique<TestDataDir>();
    QVERIFY(m_dir->isValid());
    m_dialogs.clear();
    m_answers.clear();
    DialogRunner::setHandler([this](QDialog *dialog) {
        const QString name = QString::fromLatin1(dialog->metaObject()->className());
        QStringList texts;
        for (const QLabel *label : dialog->findChildren<QLabel *>())
            texts << label->text();
        m_dialogs << name + QLatin1Char(':') + texts.join(QLatin1Char(' '));
        if (m_answers.contains(name))
            return m_answers.value(name)(dialog);
        return int(QDialog::Accepted);
    });
}

void TestAdActionsBulkWindow::cleanup()
{
    DialogRunner::clear();
    resetStorageState();
    m_dir.reset();
}

std::unique_ptr<MainWindow> TestAdActionsBulkWindow::openWindow(int folder)
{
    auto window = std::make_unique<MainWindow>();
    clickFolder(*window, folder);
    return window;
}

void TestAdActionsBulkWindow::deleteEndedAd()
{
    prepareDatabase();
    auto window = openWindow(-8);
    QCOMPARE(shownIds(*window), QStringList{"5"});
    const int ended = count(*window, -8);
    window->copiedAds = QStringList{"5", "8"};
    selectAds(*window, {"5"});
    action(*window, "actionL_schen")->trigger();
    QVERIFY(m_dialogs.join('\n').contains("Sollen die ausgewählten Anzeigen wirklich endgültig gelöscht werden?"));
    QTRY_VERIFY_WITH_TIMEOUT(!window->adListLocked(), 20000);
    QVERIFY(shownIds(*window).isEmpty());
    QCOMPARE(count(*window, -8), ended - 1);
    QCOMPARE(adValue(*window, 5, "id"), QString());
    QCOMPARE(window->copiedAds, QStringList{"8"});
    QVERIFY(adList(*window)->isEnabled());
}

void TestAdActionsBulkWindow::deletionChangesTheWindowOnceItStood_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("committed") << false;
    QTest::newRow("refused by the database") << true;
}

// The deletion runs in the background: the list keeps its rows until the database changed,
// and a refusal leaves rows, counters and pictures as they were.
void TestAdActionsBulkWindow::deletionChangesTheWindowOnceItStood()
{
    QFETCH(bool, refused);
    QString thumbs;
    prepareDatabase([&](Dbfunc &db) {
        QVERIFY(db.executeSQL(QStringLiteral("UPDATE items SET image='p5.jpg' WHERE id=5")));
        QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO items (id, folder, title, image) VALUES (20, -8, 'Sofa', "
                                             "'p20.jpg')")));
        // A template shows the same picture: its thumbnail stays.
        QVERIFY(db.executeSQL(QStringLiteral("UPDATE items SET image='p20.jpg' WHERE id=8")));
        if (refused)
            QVERIFY(db.executeSQL(QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON items WHEN old.id=20 "
                                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
        thumbs = db.getCurrentAdImageDirThumbs();
        QVERIFY(QDir().mkpath(thumbs));
        for (const char *name : {"thumb_p5.jpg", "thumb_p20.jpg"})
            QVERIFY(QFile(thumbs + QLatin1String(name)).open(QIODevice::WriteOnly));
    });
    auto window = openWindow(-8);
    const auto shown = [&window] {
        QStringList ids = shownIds(*window);
        ids.sort();
        return ids;
    };
    const QStringList both{QStringLiteral("20"), QStringLiteral("5")};
    QCOMPARE(shown(), both);
    const int ended = count(*window, -8);
    selectAds(*window, both);
    action(*window, "actionL_schen")->trigger();
    // The unit runs on its own connection; the window has not changed yet.
    QVERIFY(window->adListLocked());
    QCOMPARE(shown(), both);
    QCOMPARE(count(*window, -8), ended);
    QTRY_VERIFY_WITH_TIMEOUT(!window->adListLocked(), 20000);

    if (refused) {
        QCOMPARE(shown(), both);
        QCOMPARE(count(*window, -8), ended);
        QCOMPARE(adValue(*window, 5, "id"), QStringLiteral("5"));
        QCOMPARE(adValue(*window, 20, "id"), QStringLiteral("20"));
        QVERIFY(m_dialogs.join('\n').contains("Die Anzeigen konnten nicht gelöscht werden"));
        QVERIFY(QFile::exists(thumbs + QStringLiteral("thumb_p5.jpg")));
    } else {
        QVERIFY(shownIds(*window).isEmpty());
        QCOMPARE(count(*window, -8), ended - 2);
        QCOMPARE(adValue(*window, 5, "id"), QString());
        QCOMPARE(adValue(*window, 20, "id"), QString());
        QCOMPARE(adValue(*window, 8, "id"), QStringLiteral("8"));
        // The pictures go after the deletion, off the window's thread.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(thumbs + QStringLiteral("thumb_p5.jpg")), 20000);
    }
    QVERIFY(QFile::exists(thumbs + QStringLiteral("thumb_p20.jpg")));
}

// The count and totals follow the rows that are shown, also when rows leave, and stay
// when the pointer leaves a menu entry.
void TestAdActionsBulkWindow::statusLineCountsTheRowsShown()
{
    prepareDatabase([](Dbfunc &db) { QVERIFY(db.executeSQL(QStringLiteral("UPDATE items SET price=70 WHERE id=5"))); });
    auto window = openWindow(-8);
    QStatusBar *bar = window->statusBar();
    adList(*window)->clearSelection();
    QTRY_COMPARE(bar->currentMessage(), QStringLiteral("1 Anzeige, 0 markiert  |  Gesamtwert: 70€, markiert: 0€"));
    selectAds(*window, {"5"});
    QTRY_COMPARE(bar->currentMessage(), QStringLiteral("1 Anzeige, 1 markiert  |  Gesamtwert: 70€, markiert: 70€"));
    action(*window, "actionL_schen")->trigger();
    QTRY_COMPARE(bar->currentMessage(), QStringLiteral("0 Anzeigen, 0 markiert  |  Gesamtwert: 0€, markiert: 0€"));
    // Leaving a menu entry sends an empty status tip.
    QStatusTipEvent leave{QString()};
    QCoreApplication::sendEvent(window.get(), &leave);
    QCOMPARE(bar->currentMessage(), QStringLiteral("0 Anzeigen, 0 markiert  |  Gesamtwert: 0€, markiert: 0€"));
    QStatusTipEvent hover{QStringLiteral("Hilfe")};
    QCoreApplication::sendEvent(window.get(), &hover);
    QCOMPARE(bar->currentMessage(), QStringLiteral("Hilfe"));
}

// Cut ads leave their folder when pasted; the pasted copies join the end of the list, selected.
void TestAdActionsBulkWindow::cutAndPaste()
{
    prepareDatabase();
    auto window = openWindow(-8);
    selectAds(*window, {"5"});
    action(*window, "actionAusschneiden")->trigger();
    QCOMPARE(window->cutAds, QStringList{"5"});
    const int ended = count(*window, -8);
    clickFolder(*window, 4);
    const QStringList before = shownIds(*window);
    const int templates = count(*window, 4);
    QVERIFY(action(*window, "actionEinf_gen")->isEnabled());
    action(*window, "actionEinf_gen")->trigger();
    // The copies are made in the background: list, tree and actions are locked until they stood.
    QVERIFY(window->adListLocked());
    // The unit waits for the write lock, which a worker at idle priority may hold for seconds under load.
    QTRY_VERIFY_WITH_TIMEOUT(!window->adListLocked(), 20000);

    const QStringList after = shownIds(*window);
    QCOMPARE(after.size(), before.size() + 1);
    QCOMPARE(after.mid(0, before.size()), before);
    const int copy = after.last().toInt();
    QVERIFY(adList(*window)->topLevelItem(after.size() - 1)->isSelected());
    QCOMPARE(adValue(*window, copy, "title"), QStringLiteral("Bank"));
    QCOMPARE(adValue(*window, copy, "folder"), QStringLiteral("4"));
    // The folder's category preset reaches the copy.
    QCOMPARE(adValue(*window, copy, "categoryid"), QStringLiteral("161"));
    QCOMPARE(adValue(*window, 5, "id"), QString());
    QCOMPARE(count(*window, 4), templates + 1);
    QCOMPARE(count(*window, -8), ended - 1);
    QVERIFY(window->cutAds.isEmpty());
    QVERIFY(!action(*window, "actionEinf_gen")->isEnabled());
}

// Of two edited running ads only the one with a change for a marketplace goes into the
// outbox; the other keeps its row, which is refreshed and not rebuilt.
void TestAdActionsBulkWindow::savedEditMovesOnlyChangedAds()
{
    prepareDatabase([](Dbfunc &db) {
        QVERIFY(db.executeSQL(QStringLiteral("UPDATE items SET do_update_ebay=1 WHERE id=1")));
    });
    auto window = openWindow(-9);
    QVERIFY(shownIds(*window).contains("17"));
    AdListItem *kept = window->IsItemWithIdHere(QStringLiteral("17"));
    const int active = count(*window, -9);
    const int outbox = count(*window, -2);
    // The editor saves a new title for the ad that stays.
    m_answers.insert(QStringLiteral("AddItem"), [&](QDialog *) {
        requireWritten(window->database()->executeSQL(QStringLiteral("UPDATE items SET title='Sofa neu' WHERE id=17")),
                       *window->database());
        return int(QDialog::Accepted);
    });
    QSignalSpy woken(window.get(), &MainWindow::DoListNow);
    QSignalSpy trays(window.get(), &MainWindow::trayMessage);
    selectAds(*window, {"1", "17"});
    action(*window, "actionAnzeige_bearbeiten")->trigger();

    QVERIFY(!shownIds(*window).contains("1"));
    QCOMPARE(window->IsItemWithIdHere(QStringLiteral("17")), kept);
    QCOMPARE(kept->text(0), QStringLiteral("Sofa neu"));
    QCOMPARE(count(*window, -9), active - 1);
    QCOMPARE(count(*window, -2), outbox + 1);
    QCOMPARE(adValue(*window, 1, "folder") + "|" + adValue(*window, 1, "folderold"), QStringLiteral("-2|-9"));
    QVERIFY(adValue(*window, 1, "lasterror").startsWith("WILLSEND"));
    QCOMPARE(adValue(*window, 17, "folder"), QStringLiteral("-9"));
    QCOMPARE(woken.size(), 1);
    QCOMPARE(trays.value(0).value(0).toString(), QStringLiteral("Anzeigen jetzt im Ausgang"));
    QCOMPARE(qApp->property("windowIsOpen").toInt(), 0);
}

// Many rows refilled at once: exactly the listed ones of the given ids, each with its
// own platform rows, and the same row objects stay in place.
void TestAdActionsBulkWindow::refreshOfManyRowsTouchesOnlyTheirRows()
{
    prepareDatabase([](Dbfunc &db) {
        QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO items (id, folder, title) VALUES (18, -9, 'Sessel')")));
    });
    auto window = openWindow(-9);
    const QStringList before = shownIds(*window);
    QVERIFY(before.contains("1") && before.contains("17") && before.contains("18"));
    AdListItem *sofa = window->IsItemWithIdHere(QStringLiteral("1"));
    AdListItem *luxus = window->IsItemWithIdHere(QStringLiteral("17"));
    QVERIFY(sofa->data(0, Qt::UserRole + 150).toString().contains("sh="));
    QVERIFY(!luxus->data(0, Qt::UserRole + 150).toString().contains("sh="));
    Dbfunc *db = window->database();
    QVERIFY(db->executeSQL(QStringLiteral("UPDATE items SET title=title || ' neu' WHERE id IN (1, 5, 17, 18)")));
    QVERIFY(db->executeSQL(QStringLiteral("UPDATE ip_items_platforms SET ip_state='PAUSED' WHERE ip_parentid=1 "
                                          "AND ip_platformtype='shpock'")));

    // Ad 5 lives in another folder, ad 404 nowhere.
    window->refreshAdRows({"17", "404", "1", "5"});

    QCOMPARE(shownIds(*window), before);
    QCOMPARE(window->IsItemWithIdHere(QStringLiteral("1")), sofa);
    QCOMPARE(sofa->text(0), QStringLiteral("Sofa neu"));
    QCOMPARE(luxus->text(0), QStringLiteral("Sofa 'Luxus' neu"));
    QCOMPARE(window->IsItemWithIdHere(QStringLiteral("18"))->text(0), QStringLiteral("Sessel"));
    QVERIFY(sofa->data(0, Qt::UserRole + 150).toString().contains("=PAUSED="));
    QVERIFY(!luxus->data(0, Qt::UserRole + 150).toString().contains("sh="));
}

void TestAdActionsBulkWindow::doubleClickOpensTheEditor()
{
    prepareDatabase();
    auto window = openWindow(-2);
    selectAds(*window, {"7"});
    QStringList editedIds;
    m_answers.insert(QStringLiteral("AddItem"), [&](QDialog *) { return int(QDialog::Rejected); });
    window->on_itemlist_doubleClicked(QModelIndex());
    QCOMPARE(m_dialogs.size(), 1);
    QVERIFY(m_dialogs.first().startsWith("AddItem:"));
    // Cancelled: the outbox ad keeps its status.
    QCOMPARE(adValue(*window, 7, "lasterror"), QString());

    m_answers.insert(QStringLiteral("AddItem"), [&](QDialog *) { return int(QDialog::Accepted); });
    window->on_itemlist_doubleClicked(QModelIndex());
    QVERIFY(adValue(*window, 7, "lasterror").startsWith("WILLSEND"));
    QVERIFY(window->IsItemWithIdHere("7")->data(0, Qt::UserRole + 20).toString().startsWith("WILLSEND"));
}

// Only the running ads whose text changed are logged, marked and queued; the search
// ignores case as the dialog's box says by default; the count of changed ads is shown.
void TestAdActionsBulkWindow::searchAndReplaceQueuesRunningAds()
{
    prepareDatabase([](Dbfunc &db) {
        QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO items (id, folder, title) VALUES (18, -9, 'Sessel')")));
    });
    auto window = openWindow(-9);
    const int active = count(*window, -9);
    const int outbox = count(*window, -2);
    m_answers.insert(QStringLiteral("SearchAndReplace"), [](QDialog *dialog) {
        auto *fields = dialog->findChild<QListWidget *>(QStringLiteral("FieldSelectList"));
        for (const char *entry : {"Titel", "Beschreibung"})
            fields->findItems(QLatin1String(entry), Qt::MatchExactly).first()->setCheckState(Qt::Checked);
        dialog->findChild<QPlainTextEdit *>(QStringLiteral("SearchTextField"))->setPlainText(QStringLiteral("SOFA"));
        dialog->findChild<QPlainTextEdit *>(QStringLiteral("ReplaceTextField"))->setPlainText(QStringLiteral("Couch"));
        dialog->accept();
        return dialog->result();
    });
    QSignalSpy trays(window.get(), &MainWindow::trayMessage);
    selectAds(*window, {"1", "17", "18"});
    action(*window, "actionSuchen_und_ersetzen")->trigger();
    QTRY_COMPARE(trays.size(), 1);

    QVERIFY(!window->adListLocked() && adList(*window)->isEnabled());
    QCOMPARE(adValue(*window, 17, "title"), QStringLiteral("Couch 'Luxus'"));
    QCOMPARE(adValue(*window, 1, "folder") + "|" + adValue(*window, 1, "do_update_ebay"), QStringLiteral("-2|1"));
    QCOMPARE(adValue(*window, 18, "folder") + "|" + adValue(*window, 18, "do_update_ebay"), QStringLiteral("-9|0"));
    QCOMPARE(shownIds(*window), QStringList{"18"});
    QCOMPARE(count(*window, -9), active - 2);
    QCOMPARE(count(*window, -2), outbox + 2);
    QCOMPARE(trays.value(0).value(0).toString(), QStringLiteral("Anzeigenupdate"));
    QVERIFY(trays.value(0).value(1).toString().startsWith(QStringLiteral("2 von 3 Anzeigen geändert")));
    QCOMPARE(window->database()->selectCount(QStringLiteral("SELECT id FROM whatwedo WHERE infotext LIKE '%Feld Titel'")).value(),
             2);
    QCOMPARE(window->database()->selectCount(QStringLiteral("SELECT id FROM whatwedo WHERE dbid=18")).value(), 0);
}

// Outside the running folders the changed ads stay: their rows, made off the window's
// thread, reach the same row objects; an ad without the text keeps its row untouched.
void TestAdActionsBulkWindow::searchAndReplaceRefreshesRowsInPlace()
{
    prepareDatabase();
    auto window = openWindow(4);
    AdListItem *muster = window->IsItemWithIdHere(QStringLiteral("9"));
    AdListItem *schuh = window->IsItemWithIdHere(QStringLiteral("15"));
    QVERIFY(muster && schuh);
    const QStringList before = shownIds(*window);
    m_answers.insert(QStringLiteral("SearchAndReplace"), [](QDialog *dialog) {
        auto *fields = dialog->findChild<QListWidget *>(QStringLiteral("FieldSelectList"));
        fields->findItems(QStringLiteral("Titel"), Qt::MatchExactly).first()->setCheckState(Qt::Checked);
        dialog->findChild<QPlainTextEdit *>(QStringLiteral("SearchTextField"))->setPlainText(QStringLiteral("MUSTER"));
        dialog->findChild<QPlainTextEdit *>(QStringLiteral("ReplaceTextField"))->setPlainText(QStringLiteral("Probe"));
        dialog->accept();
        return dialog->result();
    });
    QSignalSpy trays(window.get(), &MainWindow::trayMessage);
    selectAds(*window, {"9", "15"});
    action(*window, "actionSuchen_und_ersetzen")->trigger();
    QTRY_COMPARE(trays.size(), 1);

    QCOMPARE(shownIds(*window), before);
    QCOMPARE(window->IsItemWithIdHere(QStringLiteral("9")), muster);
    QCOMPARE(muster->text(0), QStringLiteral("Probe 1"));
    QCOMPARE(schuh->text(0), QStringLiteral("Schuh verknüpft"));
    QCOMPARE(adValue(*window, 9, "folder"), QStringLiteral("4"));
    QCOMPARE(trays.value(0).value(0).toString(), QStringLiteral("Suchen und Ersetzen"));
    QCOMPARE(trays.value(0).value(1).toString(), QStringLiteral("1 von 2 Anzeigen geändert"));
    // No tray offscreen: the result shows in the feed.
    QCOMPARE(newestFeedEntry(*window), QStringLiteral("Suchen und Ersetzen|1 von 2 Anzeigen geändert"));
    // The list was locked meanwhile; its actions are back, "Alles markieren" among them.
    QVERIFY(action(*window, "actionAlles_markieren")->isEnabled());
}

// The browser gets each page as one argument of its own (the blank stays inside it); a
// stored file link opens nothing.
void TestAdActionsBulkWindow::browserGetsOneArgumentPerLink()
{
    const QString record = m_dir->filePath(QStringLiteral("opened.txt"));
    const QString browser = m_dir->filePath(QStringLiteral("browser.sh"));
    {
        QFile script(browser);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"[$a]\" >> '%1'; done\n")
                         .arg(record)
                         .toUtf8());
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
    }
    prepareDatabase([&](Dbfunc &db) {
        QVERIFY2(db.setOption(QStringLiteral("ownbrowserpath_linux"), browser), qPrintable(db.lastError));
        QVERIFY(db.executeSQL(QStringLiteral("UPDATE items SET ebay_active=1, itemid='S_42 x' WHERE id=1")));
        QVERIFY(db.executeSQL(QStringLiteral("UPDATE items SET seourl='file:///etc/passwd', ebay_active=0 WHERE id=10")));
        QVERIFY(db.executeSQL(QStringLiteral("UPDATE items SET seourl='https://hit.test/a b', ebay_active=0 WHERE id=11")));
    });
    // Each page starts a browser of its own; they may finish in any order.
    const auto opened = [&record] {
        QFile file(record);
        QStringList lines = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(
                                                                 QLatin1Char('\n'), Qt::SkipEmptyParts)
                                                           : QStringList();
        lines.sort();
        return lines;
    };
    auto window = openWindow(-9);
    selectAds(*window, {"1"});
    action(*window, "actionIm_Browser_anzeigen")->trigger();
    QTRY_COMPARE(opened(), QStringList({"[https://www.kleinanzeigen.de/s-anzeige/adId/42 x]",
                                        "[https://www.shpock.com/i/55/]"}));
    QFile::remove(record);

    // A file link of a hit is refused; the hit's web page goes through.
    clickFolder(*window, -998);
    selectAds(*window, {"10", "11"});
    action(*window, "actionIm_Browser_anzeigen")->trigger();
    QTRY_COMPARE(opened(), QStringList{"[https://hit.test/a b]"});
    // Nothing more follows.
    QTest::qWait(300);
    QCOMPARE(opened(), QStringList{"[https://hit.test/a b]"});
}

void TestAdActionsBulkWindow::markerManagerOrderNameAndColour()
{
    prepareDatabase();
    auto window = openWindow(-9);
    Dbfunc *db = window->database();
    // Each new marker gets a name and a colour in the small dialog.
    QStringList names{"Dunkel", "Gelb", "Mitte"};
    QList<QColor> colours{QColor(0, 0, 139), QColor(255, 255, 0), QColor(128, 128, 128)};
    m_answers.insert(QStringLiteral("MarkerEditEdit"), [&](QDialog *dialog) {
        auto *ok = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("ColorName"));
        if (names.isEmpty())
            return int(QDialog::Rejected);
        if (!name->text().isEmpty())
            return int(QDialog::Rejected);
        if (ok->isEnabled())
            return int(QDialog::Rejected); // a new marker starts without a name
        name->setText(names.takeFirst());
        dialog->findChild<QPushButton *>(QStringLiteral("SelectColor"))->click();
        return ok->isEnabled() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
    m_answers.insert(QStringLiteral("QColorDialog"), [&](QDialog *dialog) {
        static_cast<QColorDialog *>(dialog)->setCurrentColor(colours.takeFirst());
        return int(QDialog::Accepted);
    });
    MarkerEdit editor(window.get(), db, 0);
    auto *list = editor.findChild<QListWidget *>(QStringLiteral("listWidget"));
    const auto button = [&](const char *name) { return editor.findChild<QPushButton *>(QLatin1String(name)); };
    QCOMPARE(list->count(), 0);
    QVERIFY(button("NewMarker")->isEnabled());
    QVERIFY(!button("EditMarker")->isEnabled() && !button("DelMarker")->isEnabled());
    for (int i = 0; i < 3; ++i)
        button("NewMarker")->click();
    const auto order = [&] {
        return db->select(QStringLiteral("SELECT markername, markersort, markercolor FROM marker WHERE markermodul=0 "
                                         "ORDER BY markersort")).value();
    };
    QCOMPARE(order().size(), 3);
    QCOMPARE(order().at(1).value("markername").toString(), QStringLiteral("Gelb"));
    QCOMPARE(order().at(1).value("markercolor").toString(), QStringLiteral("#ffff00"));
    // Light markers keep the palette's text colour, dark ones get white text.
    QCOMPARE(list->item(0)->foreground().color(), QColor(Qt::white));
    QVERIFY(list->item(1)->foreground().color() != QColor(Qt::white));

    // The last one moves to the top; every position is written.
    list->setCurrentRow(2);
    QVERIFY(!button("MoveDownButton")->isEnabled());
    button("MoveUpButton")->click();
    button("MoveUpButton")->click();
    QVERIFY(!button("MoveUpButton")->isEnabled());
    QStringList names2;
    for (const auto &row : order())
        names2 << row.value("markername").toString() + row.value("markersort").toString();
    QCOMPARE(names2, QStringList({"Mitte0", "Dunkel1", "Gelb2"}));

    // Renaming in the small dialog; Cancel there changes nothing.
    m_answers.insert(QStringLiteral("MarkerEditEdit"), [](QDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("ColorName"))->setText(QStringLiteral("Eilig"));
        return int(QDialog::Accepted);
    });
    list->setCurrentRow(1);
    button("EditMarker")->click();
    QCOMPARE(list->item(1)->text(), QStringLiteral("Eilig"));
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM marker WHERE markername='Eilig' AND markercolor='#00008b'")).value(), 1);
    m_answers.insert(QStringLiteral("MarkerEditEdit"), [](QDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("ColorName"))->setText(QStringLiteral("Nie"));
        return int(QDialog::Rejected);
    });
    list->setCurrentRow(1);
    button("EditMarker")->click();
    QCOMPARE(list->item(1)->text(), QStringLiteral("Eilig"));

    // Deleting the middle one frees its ads and leaves the others' positions as they were.
    const QString eilig = storedValue(db, QStringLiteral("SELECT id FROM marker WHERE markername='Eilig'"));
    QVERIFY(db->executeSQL(QStringLiteral("UPDATE items SET marker=? WHERE id=5"), {eilig.toInt() + 100}));
    list->setCurrentRow(1);
    button("DelMarker")->click();
    QVERIFY(m_dialogs.last().contains("Möchtest Du den Marker - Eilig - wirklich löschen?"));
    QCOMPARE(adValue(*window, 5, "marker"), QStringLiteral("0"));
    QCOMPARE(list->count(), 2);
    QStringList left;
    for (const auto &row : order())
        left << row.value("markersort").toString();
    QCOMPARE(left, QStringList({"0", "2"}));
}

void TestAdActionsBulkWindow::onlineCheckResultsReachTheRows()
{
    prepareDatabase([](Dbfunc &db) {
        QVERIFY(db.executeSQL(QStringLiteral("UPDATE items SET itemid='S_111', price=9 WHERE id IN (10, 11)")));
    });
    auto window = openWindow(-998);
    AdListItem *first = window->IsItemWithIdHere(QStringLiteral("10"));
    AdListItem *second = window->IsItemWithIdHere(QStringLiteral("11"));
    const int firstRow = adList(*window)->indexOfTopLevelItem(first);
    AdListItem *top = firstRow < adList(*window)->indexOfTopLevelItem(second) ? first : second;
    AdListItem *other = top == first ? second : first;
    window->setAdIsOk(false, QStringLiteral("S_111"), QString());
    QCOMPARE(top->data(0, Qt::UserRole + 25).toString(), QStringLiteral("DELETEDAGENT"));
    QCOMPARE(top->data(0, Qt::UserRole + 4).toString(), QStringLiteral("9"));
    window->setAdIsOk(true, QStringLiteral("S_111"), QStringLiteral("12.5"));
    QCOMPARE(top->data(0, Qt::UserRole + 25).toString(), QStringLiteral("ACTIVE"));
    QCOMPARE(top->data(0, Qt::UserRole + 4).toString(), QStringLiteral("12.5"));
    // Only the first row with the id takes the result.
    QVERIFY(other->data(0, Qt::UserRole + 25).toString() != QStringLiteral("ACTIVE"));
    // A result for a hit the list does not show changes nothing.
    window->setAdIsOk(true, QStringLiteral("S_999"), QStringLiteral("1"));
    QCOMPARE(other->data(0, Qt::UserRole + 4).toString(), QStringLiteral("9"));
}

QTEST_MAIN(TestAdActionsBulkWindow)
#include "testadactionsbulkwindow.moc"
