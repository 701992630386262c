// The conversations panel in the real main window: the folder click, the list
// query, row upkeep from the feed and from other workstations, and the action states.
#include "fakereplyclient.h"
#include "messagerecorder.h"
#include "storagetesthelpers.h"
#include "unreadabletable.h"
#include "windowtesthelpers.h"
#include "support/mysqltestenv.h"
#include "support/widgetlookup.h"
#include "support/templatedatabase.h"
#include "support/testdatadir.h"

#include "adlist/foldermodel.h"
#include "adlist/foldernode.h"
#include "adlist/picturecache.h"
#include "app/appresources.h"
#include "adlist/adlistitem.h"
#include "adlist/itemlistwidget.h"
#include "app/mainwindow.h"
#include "common/dialogrunner.h"
#include "common/comboboxex.h"
#include "common/statics.h"
#include "conversations/condelegate.h"
#include "conversations/conframe.h"
#include "conversations/conwidget.h"
#include "conversations/messageth.h"
#include "conversations/conversationpopup.h"
#include "conversations/conversationlistquery.h"
#include "conversations/conversations.h"
#include "storage/dbfunc.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QJsonArray>
#include <QSettings>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <tuple>
#include <memory>

namespace {

using Row = QMap<QString, QVariant>;

QString messagesJson(const QString &text)
{
    return QStringLiteral("{\"messages\":[{\"boundness\":\"INBOUND\",\"type\":\"MESSAGE\",\"textShort\":\"%1\","
                          "\"receivedDate\":\"2024-01-01 10:00:00\"}]}")
        .arg(text);
}

void insertConversation(Dbfunc &db, Row row)
{
    const auto S = [](const char *text) { return QString::fromUtf8(text); };
    for (const char *column : {"adtitle", "buyername", "sellername", "adid", "boundness", "textshort", "jsontextdata",
                               "platform", "role"})
        if (!row.contains(S(column)))
            row.insert(S(column), QString());
    if (!row.contains(S("account")))
        row.insert(S("account"), 1);
    QVERIFY2(db.insertSqlClean(row, S("conversationsx")) > 0, qPrintable(db.lastError));
}

// Two accounts, a message sub-folder "Wichtig" (3), and conversations in the
// inbox (0 and -4), the sub-folder, the archive, the spam folder and of a removed account.
void fill(Dbfunc &db)
{
    const auto S = [](const char *text) { return QString::fromUtf8(text); };
    QVERIFY2(db.setOption(S("acceptpriv"), S("1")), qPrintable(db.lastError));
    QVERIFY(db.insertSqlClean({{S("id"), 1}, {S("accountname"), S("Anna")}, {S("platform"), S("eBay Kleinanzeigen")},
                               {S("username"), S("anna@x")}},
                              S("accounts")) > 0);
    QVERIFY(db.insertSqlClean({{S("id"), 2}, {S("accountname"), S("Bert")}, {S("platform"), S("Quoka")},
                               {S("username"), S("bert@x")}},
                              S("accounts")) > 0);
    QVERIFY(db.insertSqlClean({{S("id"), 3}, {S("foldername"), S("Wichtig")}, {S("folderparentid"), -4}, {S("modul"), -4}},
                              S("folders")) > 0);
    insertConversation(db, {{S("id"), 1}, {S("adtitle"), S("Sofa")}, {S("buyername"), S("O'Brien")},
                            {S("adid"), S("A1")}, {S("boundness"), S("INBOUND")},
                            {S("receiveddate"), S("2024-01-01 10:00:00")},
                            {S("jsontextdata"), messagesJson(S("Abholung im Treppenhaus <b>bitte</b>, Straße öffnen"))}});
    insertConversation(db, {{S("id"), 2}, {S("account"), 2}, {S("adtitle"), S("Tisch")}, {S("buyername"), S("Paul 100%")},
                            {S("sellername"), S("Jürgen ÄRMEL")},
                            {S("adid"), S("A2")}, {S("boundness"), S("OUTBOUND")},
                            {S("receiveddate"), S("2024-01-02 10:00:00")}});
    insertConversation(db, {{S("id"), 3}, {S("folder"), 3}, {S("adtitle"), S("Lampe")}, {S("adid"), S("A1")},
                            {S("receiveddate"), S("2024-01-03 10:00:00")}});
    insertConversation(db, {{S("id"), 4}, {S("archiv"), 1}, {S("adtitle"), S("Stuhl")}, {S("adid"), S("A1")},
                            {S("receiveddate"), S("2024-01-05 10:00:00")}});
    insertConversation(db, {{S("id"), 5}, {S("account"), 99}, {S("adtitle"), S("Waise")},
                            {S("receiveddate"), S("2024-01-06 10:00:00")}});
    insertConversation(db, {{S("id"), 6}, {S("folder"), -4}, {S("adtitle"), S("Bank")}, {S("unread"), 1},
                            {S("sellername"), S("an_na")},
                            {S("marker"), 2}, {S("boundness"), S("INBOUND")}, {S("textshort"), S("Noch da?")},
                            {S("receiveddate"), S("2024-01-04 10:00:00")}});
    insertConversation(db, {{S("id"), 7}, {S("folder"), -50}, {S("adtitle"), S("Spam")},
                            {S("receiveddate"), S("2024-01-07 10:00:00")}});
    QVERIFY(db.executeSQL(S("INSERT INTO conversationsx_notes (parentid, note) VALUES (2, 'Kommt Freitag')")));
}

void prepare(const std::function<void(Dbfunc &)> &fillDb)
{
    {
        Dbfunc db{QString()};
        fillDb(db);
    }
    Dbfunc::Close();
}

QString listedIds(const QListWidget *list)
{
    QStringList ids;
    for (int row = 0; row < list->count(); ++row)
        ids << list->item(row)->data(Conversations::kIdRole).toString();
    return ids.join(QLatin1Char(','));
}

QString listedIds(MainWindow &window)
{
    return listedIds(window.conversations()->GetItemWidget());
}

QAction *actionOf(MainWindow &window, const char *name)
{
    return window.findChild<QAction *>(QLatin1String(name));
}

NewsItem newsEntry(int id, const QString &type, const QString &conversation)
{
    NewsItem item;
    item.id = id;
    item.infotype = type;
    item.itemid = conversation;
    item.title = QStringLiteral("Nachricht");
    item.indate = QDateTime::currentDateTime();
    return item;
}

} // namespace

class TestConversations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listQueryFilters_data();
    void listQueryFilters();
    void rowDates_data();
    void rowDates();
    void rowData();
    void markerBackgrounds_data();
    void markerBackgrounds();
    void rowPicturesAreReadOnce();
    void messageFolderClickShowsThePanel();
    void firstShowGivesTheMessageViewRoom();
    void panelActionStates();
    void messageFolderDeletion_data();
    void messageFolderDeletion();
    void accountBarStaysHiddenWithThePanel_data();
    void accountBarStaysHiddenWithThePanel();
    void exportTakesTheSelectedConversations();
    void boxesAndSearchReloadTheFolder();
    void feedEntriesKeepRowsUpToDate();
    void selectedIdAndMessageView();
    void noPopUpForTheShownConversation();
    void textShortcutsInTheReplyField_data();
    void textShortcutsInTheReplyField();
    void templateWithUnreadShortcutsStaysOut();
    void textSizeStepsReachTheMessageView();
    void workstationActionsOnTheServer();
    void limitBoxFollowsTheCount_data();
    void limitBoxFollowsTheCount();
    void failedListQueryIsTriedAgain();
    void formWidgetsAndActions();
    void listMenuOpensOnRowsOnly();
    void ownMarkersInTheMarkerMenu();
    void blockListHoldsPopUpsBack();
    void sendingReplies();

private:
    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<TemplateDatabase> m_template;
};

void TestConversations::initTestCase()
{
    initAppResources();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
}

void TestConversations::init()
{
    m_dir = std::make_unique<TestDataDir>();
    QVERIFY(m_template->copyIntoDataFolder());
    qApp->setProperty("windowIsOpen", 0);
    DialogRunner::setHandler([](QDialog *) { return int(QDialog::Rejected); });
}

void TestConversations::cleanup()
{
    DialogRunner::clear();
    resetStorageState();
    m_dir.reset();
}

void TestConversations::listQueryFilters_data()
{
    QTest::addColumn<int>("folder");
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("inText");
    QTest::addColumn<bool>("archive");
    QTest::addColumn<int>("account");
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("ids");
    QTest::addColumn<QString>("expected");
    QTest::newRow("inbox lists folders 0 and -4, newest first") << 0 << "" << false << false << 0 << 0 << "" << "6,2,1";
    QTest::newRow("sub-folder") << 3 << "" << false << false << 0 << 0 << "" << "3";
    QTest::newRow("spam") << -50 << "" << false << false << 0 << 0 << "" << "7";
    QTest::newRow("archive") << 0 << "" << false << true << 0 << 0 << "" << "4";
    QTest::newRow("account") << 0 << "" << false << false << 2 << 0 << "" << "2";
    QTest::newRow("unanswered") << 0 << "" << false << false << 0 << 1 << "" << "6,1";
    QTest::newRow("answered") << 0 << "" << false << false << 0 << 2 << "" << "2";
    QTest::newRow("unread") << 0 << "" << false << false << 0 << 3 << "" << "6";
    QTest::newRow("marked") << 0 << "" << false << false << 0 << 4 << "" << "6";
    QTest::newRow("name with a quote") << 0 << "O'Brien" << false << false << 0 << 0 << "" << "1";
    QTest::newRow("quote matching nothing") << 0 << "x' OR '1'='1" << false << false << 0 << 0 << "" << "";
    QTest::newRow("percent sign matches itself") << 0 << "%" << false << false << 0 << 0 << "" << "2";
    QTest::newRow("underscore matches itself") << 0 << "_" << false << false << 0 << 0 << "" << "6";
    QTest::newRow("percent sign with the texts") << 0 << "%" << true << false << 0 << 0 << "" << "2";
    QTest::newRow("a removed account's conversation") << 0 << "Waise" << false << false << 0 << 0 << "" << "";
    QTest::newRow("blank search is none") << 0 << "   " << false << false << 0 << 0 << "" << "6,2,1";
    QTest::newRow("message text only with in-text") << 0 << "Treppenhaus" << false << false << 0 << 0 << "" << "";
    QTest::newRow("message text") << 0 << "Treppenhaus" << true << false << 0 << 0 << "" << "1";
    QTest::newRow("note") << 0 << "Freitag" << true << false << 0 << 0 << "" << "2";
    QTest::newRow("last short text") << 0 << "Noch da" << true << false << 0 << 0 << "" << "6";
    QTest::newRow("Ü finds ü") << 0 << "JÜRGEN" << false << false << 0 << 0 << "" << "2";
    QTest::newRow("ä finds Ä") << 0 << "ärmel" << false << false << 0 << 0 << "" << "2";
    QTest::newRow("Ö finds ö in the texts") << 0 << "ÖFFNEN" << true << false << 0 << 0 << "" << "1";
    QTest::newRow("ß in the texts") << 0 << "STRAßE" << true << false << 0 << 0 << "" << "1";
    QTest::newRow("one conversation") << 3 << "Sofa" << false << true << 2 << 3 << "c.id = 3" << "3";
    QTest::newRow("one ad, archived and in sub-folders too")
        << 0 << "nichts" << false << false << 0 << 1 << "'A1'" << "4,3,1";
}

void TestConversations::listQueryFilters()
{
    QFETCH(int, folder);
    QFETCH(QString, search);
    QFETCH(bool, inText);
    QFETCH(bool, archive);
    QFETCH(int, account);
    QFETCH(int, filter);
    QFETCH(QString, ids);
    QFETCH(QString, expected);
    prepare(fill);
    MainWindow window;
    QVERIFY(!window.startAborted());
    Conversations *panel = window.conversations();
    QVERIFY(panel);
    panel->findChild<QLineEdit *>(QStringLiteral("SearchByConv"))->setText(search);
    panel->findChild<QCheckBox *>(QStringLiteral("SearchByConvInText"))->setChecked(inText);
    panel->findChild<QCheckBox *>(QStringLiteral("ShowArchiv"))->setChecked(archive);
    auto *accounts = panel->findChild<QComboBox *>(QStringLiteral("accountBox"));
    accounts->setCurrentIndex(accounts->findData(account));
    auto *filters = panel->findChild<QComboBox *>(QStringLiteral("filterbox"));
    filters->setCurrentIndex(filters->findData(filter));
    panel->loadData(folder, ids, false);
    QCOMPARE(listedIds(window), expected);
    QCOMPARE(panel->currentFolder, folder);
}

void TestConversations::rowDates_data()
{
    QTest::addColumn<QString>("received");
    QTest::addColumn<QString>("expected");
    QTest::newRow("today") << "2024-03-05 14:07:00" << "14:07 Uhr";
    QTest::newRow("yesterday") << "2024-03-04 14:07:00" << "Gestern, 14:07 Uhr";
    QTest::newRow("earlier") << "2024-02-29 09:00:00" << "29.02.24";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("malformed") << "05.03.2024" << "";
    QTest::newRow("no such day") << "2024-02-30 10:00:00" << "";
    QTest::newRow("no such hour") << "2024-03-05 24:00:00" << "";
    QTest::newRow("signs in the numbers") << "2024-+3-05 14:07:00" << "";
    QTest::newRow("longer") << "2024-03-05 14:07:00.5" << "";
}

void TestConversations::rowDates()
{
    QFETCH(QString, received);
    QFETCH(QString, expected);
    QCOMPARE(Conversations::dateText(received, QDate(2024, 3, 5)), expected);
}

void TestConversations::rowData()
{
    prepare(fill);
    MainWindow window;
    Conversations *panel = window.conversations();
    const auto S = [](const char *text) { return QString::fromUtf8(text); };
    // willhaben rows name the partner by the seller side; the ad reference is the part after the bar.
    Row row{{S("id"), 11},          {S("platform"), S("willhaben.at")}, {S("buyername"), S("A")},
            {S("sellername"), S("B")}, {S("adid"), S("1234|5678")},     {S("accountname"), QString()},
            {S("username"), S("user")}, {S("folder"), 3},                 {S("unread"), 1}};
    QListWidgetItem item;
    panel->UpdateListItem(&item, row);
    QCOMPARE(item.data(Conversations::kLastErrorRole).toString(), QString());
    item.setData(Conversations::kDraftRole, S("Entwurf"));
    item.setData(Conversations::kSendingRole, S("unterwegs"));
    item.setData(Conversations::kDraftFilesRole, S("a.png||b.png"));
    item.setData(Conversations::kLastErrorRole, S("Gesperrt"));
    panel->UpdateListItem(&item, row);
    QCOMPARE(item.data(Conversations::kBuyerRole).toString(), S("B"));
    QCOMPARE(item.data(Conversations::kSellerRole).toString(), S("B"));
    QCOMPARE(item.data(Conversations::kAccountLabelRole).toString(), S("user - 5678"));
    QCOMPARE(item.data(Conversations::kIdRole).toString(), S("11"));
    QCOMPARE(item.data(Conversations::kFolderRole).toInt(), 3);
    QCOMPARE(item.data(Conversations::kUnreadRole).toInt(), 1);
    // A refresh keeps the reply state that lives only in the list: draft, reply in flight,
    // draft attachments, and a send error the store does not know.
    QCOMPARE(item.data(Conversations::kDraftRole).toString(), S("Entwurf"));
    QCOMPARE(item.data(Conversations::kSendingRole).toString(), S("unterwegs"));
    QCOMPARE(item.data(Conversations::kDraftFilesRole).toString(), S("a.png||b.png"));
    QCOMPARE(item.data(Conversations::kLastErrorRole).toString(), S("Gesperrt"));
    // An error the store keeps is shown.
    row.insert(S("lasterror"), S("Zeitüberschreitung"));
    panel->UpdateListItem(&item, row);
    QCOMPARE(item.data(Conversations::kLastErrorRole).toString(), S("Zeitüberschreitung"));
    // A picture that is not in the message picture folder gives no path.
    row.insert(S("adimage"), S("/elsewhere/missing.jpg"));
    row.insert(S("platform"), S("Quoka"));
    row.insert(S("accountname"), S("Shop"));
    row.insert(S("adid"), S("1234|"));
    panel->UpdateListItem(&item, row);
    QCOMPARE(item.data(Qt::DecorationRole).toString(), QString());
    QCOMPARE(item.data(Conversations::kBuyerRole).toString(), S("A"));
    QCOMPARE(item.data(Conversations::kAccountLabelRole).toString(), S("Shop - "));
}

void TestConversations::markerBackgrounds_data()
{
    QTest::addColumn<int>("marker");
    QTest::addColumn<QString>("ownColours");
    QTest::addColumn<bool>("painted");
    QTest::addColumn<bool>("whiteText");
    QTest::newRow("red") << 1 << "" << true << false;
    QTest::newRow("yellow") << 5 << "" << true << false;
    QTest::newRow("own marker, dark colour") << 107 << "|106=#00ff00|107=#ff0000|" << true << true;
    QTest::newRow("own marker without a colour") << 107 << "|108=#ff0000|" << false << false;
    QTest::newRow("own marker, no colour name") << 107 << "|107=nichts|" << false << false;
    QTest::newRow("none") << 0 << "|0=#ff0000|" << false << false;
}

void TestConversations::markerBackgrounds()
{
    QFETCH(int, marker);
    QFETCH(QString, ownColours);
    QFETCH(bool, painted);
    QFETCH(bool, whiteText);
    qApp->setProperty("markerColors_1", ownColours);
    QColor top;
    QColor bottom;
    QCOMPARE(condelegate::markerColors(marker, top, bottom), painted);
    if (painted)
        QCOMPARE(condelegate::textOn(top) == QColor(Qt::white), whiteText);
    qApp->setProperty("markerColors_1", QVariant());
}

void TestConversations::rowPicturesAreReadOnce()
{
    PictureCache::clearFiles();
    const QString path = m_dir->dataPath() + QStringLiteral("sofa.jpg");
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(path, "PNG"));
    QListWidget list;
    list.resize(600, 400);
    auto *painter = new condelegate(&list);
    for (int i = 0; i < 50; ++i) {
        auto *item = new QListWidgetItem(&list);
        item->setData(Qt::DecorationRole, path);
        item->setData(Qt::UserRole + 6, QString::number(i));
    }
    QStyleOptionViewItem option;
    option.initFrom(&list);
    const QModelIndex first = list.model()->index(0, 0);
    option.rect = QRect(QPoint(0, 0), QSize(600, painter->sizeHint(option, first).height()));
    QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
    const int before = PictureCache::fileReads();
    for (int pass = 0; pass < 2; ++pass) {
        for (int row = 0; row < list.count(); ++row) {
            QPainter p(&image);
            painter->paint(&p, option, list.model()->index(row, 0));
        }
    }
    QCOMPARE(PictureCache::fileReads() - before, 1);
    // Decoded on a picture thread once, then drawn from the cache.
    QSignalSpy loaded(PictureCache::notifier(), &PictureCacheSignals::fileLoaded);
    QVERIFY(loaded.wait());
    QPainter p(&image);
    painter->paint(&p, option, first);
    QCOMPARE(PictureCache::fileReads() - before, 1);
}

// Without a saved split the list's size hint used to take nearly all the width and
// cut the reply area's texts.
void TestConversations::firstShowGivesTheMessageViewRoom()
{
    prepare(fill);
    QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2")).remove(QStringLiteral("conv_splitter/geometry"));
    MainWindow window;
    QVERIFY(!window.startAborted());
    window.resize(1400, 900);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    clickFolder(window, -4);
    auto *list = requireChild<QWidget>(window.conversations(), QStringLiteral("messagelist"));
    auto *right = requireChild<QWidget>(window.conversations(), QStringLiteral("splitter_2"));
    QTRY_VERIFY(right->width() > 0);
    QVERIFY2(right->width() > right->minimumWidth() + 100, qPrintable(QString::number(right->width())));
    QVERIFY(list->width() >= list->minimumWidth());
}

void TestConversations::messageFolderClickShowsThePanel()
{
    prepare(fill);
    MainWindow window;
    QVERIFY(!window.startAborted());
    Conversations *panel = window.conversations();
    QVERIFY(panel);
    QVERIFY(panel->isHidden());
    // The drop handler of the folder tree takes rows out of the panel's list.
    QCOMPARE(window.folderModel()->conversationList(), panel->GetItemWidget());
    auto *adArea = window.findChild<QWidget *>(QStringLiteral("splitter"));

    clickFolder(window, -4);
    QVERIFY(!panel->isHidden());
    QVERIFY(adArea->isHidden());
    QVERIFY(window.findChild<QWidget *>(QStringLiteral("SearchBarWidget"))->isHidden());
    QCOMPARE(panel->currentFolder, 0);
    QCOMPARE(listedIds(window), QStringLiteral("6,2,1"));
    // The newest is selected; the account of a removed account's conversation lists nothing.
    QCOMPARE(panel->GetCurrentSelectedId(), QStringLiteral("6"));
    // Every row draws, the selected, the unread and the marked one among them.
    QVERIFY(!panel->GetItemWidget()->grab().isNull());

    clickFolder(window, 3);
    QCOMPARE(listedIds(window), QStringLiteral("3"));

    clickFolder(window, -9);
    QVERIFY(panel->isHidden());
    QVERIFY(!adArea->isHidden());
}

void TestConversations::messageFolderDeletion_data()
{
    QTest::addColumn<int>("folder");
    QTest::addColumn<bool>("panelShown");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QString>("refusal"); // a piece of the warning, empty when none comes
    QTest::newRow("holds a conversation") << 3 << true << false << "Enthaltene Nachrichten: 1, davon archiviert: 0";
    QTest::newRow("holds only an archived one") << 9 << true << false << "Enthaltene Nachrichten: 1, davon archiviert: 1";
    QTest::newRow("holds a sub-folder") << 10 << true << false << "Unterordner";
    QTest::newRow("empty") << 8 << true << true << "";
    QTest::newRow("empty, ad list shown instead") << 8 << false << true << "";
    QTest::newRow("holds a conversation, ad list shown instead")
        << 3 << false << false << "Enthaltene Nachrichten: 1, davon archiviert: 0";
}

// Message folders are deleted from the conversations panel as from the ad list, and only when
// nothing is left in them.
void TestConversations::messageFolderDeletion()
{
    QFETCH(int, folder);
    QFETCH(bool, panelShown);
    QFETCH(bool, removed);
    QFETCH(QString, refusal);
    prepare([](Dbfunc &db) {
        fill(db);
        for (const auto &f : {std::make_tuple(8, "Leer", -4), std::make_tuple(9, "Erledigt", -4),
                              std::make_tuple(10, "Oben", -4), std::make_tuple(11, "Unten", 10)})
            QVERIFY(db.insertSqlClean({{QStringLiteral("id"), std::get<0>(f)},
                                       {QStringLiteral("foldername"), QString::fromUtf8(std::get<1>(f))},
                                       {QStringLiteral("folderparentid"), std::get<2>(f)},
                                       {QStringLiteral("modul"), -4}},
                                      QStringLiteral("folders"))
                    > 0);
        insertConversation(db, {{QStringLiteral("id"), 8}, {QStringLiteral("folder"), 9}, {QStringLiteral("archiv"), 1},
                                {QStringLiteral("adtitle"), QStringLiteral("Alt")},
                                {QStringLiteral("receiveddate"), QStringLiteral("2024-01-08 10:00:00")}});
    });
    MainWindow window;
    if (panelShown) {
        clickFolder(window, folder);
    } else {
        clickFolder(window, -9);
        // A right click makes the folder current without opening it.
        auto *tree = window.findChild<QTreeView *>(QStringLiteral("treeView"));
        tree->setCurrentIndex(window.folderModel()->indexOfNode(window.folderModel()->findFolderWithId(folder)));
    }
    MessageRecorder shown;
    actionOf(window, "actionKategorieL_schen")->trigger();
    QTRY_VERIFY(!window.adListLocked());
    QCOMPARE(window.database()->selectCount(QStringLiteral("SELECT id FROM folders WHERE id=?"), {folder}).value(),
             removed ? 0 : 1);
    QCOMPARE(window.folderModel()->findFolderWithId(folder) == nullptr, removed);
    if (refusal.isEmpty()) {
        // Only the confirmation was asked.
        QCOMPARE(shown.messages.size(), 1);
        QCOMPARE(shown.kinds, QList<int>{0});
    } else {
        QCOMPARE(shown.messages.size(), 1);
        QCOMPARE(shown.kinds, QList<int>{1});
        QVERIFY2(shown.messages.first().contains(refusal), qPrintable(shown.messages.first()));
    }
}

void TestConversations::accountBarStaysHiddenWithThePanel_data()
{
    QTest::addColumn<int>("accounts");
    QTest::newRow("two accounts") << 2;
    // The bar still holds "Filtern" and the reset: it comes back after the panel as well.
    QTest::newRow("one account") << 1;
    QTest::newRow("no account") << 0;
}

void TestConversations::accountBarStaysHiddenWithThePanel()
{
    QFETCH(int, accounts);
    prepare([accounts](Dbfunc &db) {
        fill(db);
        QVERIFY(db.executeSQL(QStringLiteral("DELETE FROM accounts WHERE id > ?"), {accounts}));
    });
    MainWindow window;
    window.show();
    auto *bar = window.findChild<QWidget *>(QStringLiteral("widget_3"));
    clickFolder(window, -9);
    QVERIFY(bar->isVisible());
    clickFolder(window, -4);
    QVERIFY(bar->isHidden());
    window.loadAccounts();
    QVERIFY(bar->isHidden());
    clickFolder(window, -9);
    QVERIFY(bar->isVisible());
}

void TestConversations::exportTakesTheSelectedConversations()
{
    prepare([](Dbfunc &db) {
        fill(db);
        QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO items (id, title, folder) VALUES (70, 'Anzeige', -9)")));
    });
    MainWindow window;
    clickFolder(window, -9);
    window.findChild<ItemListWidget *>(QStringLiteral("itemlist"))->selectAll();
    clickFolder(window, -4);
    QListWidget *list = window.conversations()->GetItemWidget();
    list->clearSelection();
    for (int row = 0; row < list->count(); ++row)
        list->item(row)->setSelected(list->item(row)->data(Conversations::kIdRole).toInt() != 2);
    const QString target = m_dir->filePath(QStringLiteral("nachrichten.json"));
    QStringList messages;
    DialogRunner::setHandler([&](QDialog *dialog) {
        if (auto *files = qobject_cast<QFileDialog *>(dialog)) {
            files->selectFile(target);
            return int(QDialog::Accepted);
        }
        messages << dialog->objectName();
        return int(QDialog::Accepted);
    });
    actionOf(window, "actionExportieren")->trigger();
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
    QVERIFY(!written.contains(QStringLiteral("ads")));
    QStringList titles;
    for (const QJsonValue &record : written.value(QStringLiteral("messages")).toArray())
        titles << record.toObject().value(QStringLiteral("adtitle")).toString();
    titles.sort();
    QCOMPARE(titles, (QStringList{QStringLiteral("Bank"), QStringLiteral("Sofa")}));
    QCOMPARE(messages.size(), 1);
}

void TestConversations::panelActionStates()
{
    prepare(fill);
    MainWindow window;
    clickFolder(window, -4);
    Conversations *panel = window.conversations();
    QAction *remove = actionOf(window, "actionL_schen");
    QCOMPARE(remove->text(), QStringLiteral("Archivieren"));
    QVERIFY(remove->isVisible());
    QVERIFY(remove->isEnabled());
    QVERIFY(!actionOf(window, "actionHochladen")->isVisible());
    QVERIFY(!actionOf(window, "actionAnfrage_stellen")->isVisible());
    QVERIFY(actionOf(window, "actionPausieren")->isVisible());
    QVERIFY(!actionOf(window, "actionPausieren")->isEnabled());
    QVERIFY(!actionOf(window, "actionKopieren")->isEnabled());
    QVERIFY(actionOf(window, "actionExportieren")->isEnabled());
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("3 Nachrichten, 1 markiert"));

    window.on_actionAlles_markieren_triggered();
    QCOMPARE(panel->GetItemWidget()->selectedItems().size(), 3);
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("3 Nachrichten, 3 markiert"));

    panel->GetItemWidget()->clearSelection();
    QVERIFY(!remove->isEnabled());
    QVERIFY(!actionOf(window, "actionAuswahl_l_schen_und_neu_einlesen")->isEnabled());

    // In archive mode nothing can be archived again.
    QTest::mouseClick(panel->findChild<QCheckBox *>(QStringLiteral("ShowArchiv")), Qt::LeftButton);
    QCOMPARE(listedIds(window), QStringLiteral("4"));
    QCOMPARE(panel->GetItemWidget()->selectedItems().size(), 1);
    QVERIFY(!remove->isEnabled());

    // Back to an ad folder: the ad list's own states return.
    clickFolder(window, -9);
    QVERIFY(!remove->isVisible());
    QVERIFY(actionOf(window, "actionHochladen")->isVisible());
}

void TestConversations::boxesAndSearchReloadTheFolder()
{
    prepare(fill);
    MainWindow window;
    Conversations *panel = window.conversations();
    auto *filters = panel->findChild<QComboBox *>(QStringLiteral("filterbox"));
    // Before the first load a box change queries nothing.
    filters->setCurrentIndex(filters->findData(3));
    QCOMPARE(panel->GetItemWidget()->count(), 0);
    filters->setCurrentIndex(0);

    clickFolder(window, -4);
    filters->setCurrentIndex(filters->findData(2));
    QCOMPARE(listedIds(window), QStringLiteral("2"));
    filters->setCurrentIndex(0);
    auto *search = panel->findChild<QLineEdit *>(QStringLiteral("SearchByConv"));
    // Typing alone does not search; Return does, and clearing lists the folder again.
    QTest::keyClicks(search, QStringLiteral("Tisch"));
    QCOMPARE(listedIds(window), QStringLiteral("6,2,1"));
    QTest::keyClick(search, Qt::Key_Return);
    QCOMPARE(listedIds(window), QStringLiteral("2"));
    search->clear();
    QCOMPARE(listedIds(window), QStringLiteral("6,2,1"));

    // The account box lists every account, eBay Kleinanzeigen shortened.
    auto *accounts = panel->findChild<QComboBox *>(QStringLiteral("accountBox"));
    QCOMPARE(accounts->itemText(accounts->findData(1)), QStringLiteral("Anna (eBay Kl.)"));
    QCOMPARE(accounts->itemText(accounts->findData(2)), QStringLiteral("Bert (Quoka)"));
    accounts->setCurrentIndex(accounts->findData(2));
    QCOMPARE(listedIds(window), QStringLiteral("2"));
    // A rebuild keeps the chosen account without reloading.
    panel->loadAccounts();
    QCOMPARE(accounts->currentData().toInt(), 2);
    QCOMPARE(panel->accountNames.value(QStringLiteral("1")), QStringLiteral("Anna"));
}

void TestConversations::feedEntriesKeepRowsUpToDate()
{
    prepare(fill);
    MainWindow window;
    Dbfunc *db = window.database();
    Conversations *panel = window.conversations();
    clickFolder(window, -4);
    QCOMPARE(panel->GetCurrentSelectedId(), QStringLiteral("6"));

    // A new conversation goes to the top of the inbox, whatever its date; the selection stays.
    insertConversation(*db, {{QStringLiteral("id"), 8}, {QStringLiteral("adtitle"), QStringLiteral("Neu")},
                             {QStringLiteral("receiveddate"), QStringLiteral("2020-01-01 10:00:00")}});
    window.addNewsItem(newsEntry(9101, QStringLiteral("newmessage"), QStringLiteral("8")));
    QCOMPARE(listedIds(window), QStringLiteral("8,6,2,1"));
    QCOMPARE(panel->GetCurrentSelectedId(), QStringLiteral("6"));

    // A listed conversation that is not the selected one moves up, with its unsent reply.
    QListWidget *list = panel->GetItemWidget();
    list->item(3)->setData(Conversations::kDraftRole, QStringLiteral("Halb geschrieben"));
    list->item(3)->setData(Conversations::kDraftFilesRole, QStringLiteral("a.png"));
    window.addNewsItem(newsEntry(9102, QStringLiteral("newmessage"), QStringLiteral("1")));
    QCOMPARE(listedIds(window), QStringLiteral("1,8,6,2"));
    QCOMPARE(list->item(0)->data(Conversations::kDraftRole).toString(), QStringLiteral("Halb geschrieben"));
    QCOMPARE(list->item(0)->data(Conversations::kDraftFilesRole).toString(), QStringLiteral("a.png"));
    // The selected one stays in place.
    window.addNewsItem(newsEntry(9103, QStringLiteral("newmessage"), QStringLiteral("6")));
    QCOMPARE(listedIds(window), QStringLiteral("1,8,6,2"));
    // An entry for a conversation that is not stored changes nothing.
    window.addNewsItem(newsEntry(9104, QStringLiteral("newmessage"), QStringLiteral("77")));
    QCOMPARE(listedIds(window), QStringLiteral("1,8,6,2"));

    // An answer re-reads the row.
    QVERIFY(db->executeSQL(QStringLiteral("UPDATE conversationsx SET adtitle='Tisch neu' WHERE id=2")));
    window.addNewsItem(newsEntry(9105, QStringLiteral("answer"), QStringLiteral("2")));
    QCOMPARE(panel->GetItemWidget()->item(3)->text(), QStringLiteral("Tisch neu"));

    // A pop-up's change and removal reach the panel too.
    QVERIFY(db->executeSQL(QStringLiteral("UPDATE conversationsx SET marker=2 WHERE id=8")));
    window.doUpdateAMessage(QStringLiteral("8"));
    QCOMPARE(panel->GetItemWidget()->item(1)->data(Conversations::kMarkerRole).toInt(), 2);
    window.doRemoveAMessage(QStringLiteral("8"));
    QCOMPARE(listedIds(window), QStringLiteral("1,6,2"));

    // In a sub-folder an unlisted conversation is not inserted.
    clickFolder(window, 3);
    insertConversation(*db, {{QStringLiteral("id"), 9}, {QStringLiteral("adtitle"), QStringLiteral("Noch neuer")}});
    window.addNewsItem(newsEntry(9106, QStringLiteral("newmessage"), QStringLiteral("9")));
    QCOMPARE(listedIds(window), QStringLiteral("3"));
}

void TestConversations::selectedIdAndMessageView()
{
    prepare(fill);
    MainWindow window;
    Conversations *panel = window.conversations();
    QCOMPARE(panel->GetCurrentSelectedId(), QStringLiteral("0"));
    clickFolder(window, -4);
    QListWidget *list = panel->GetItemWidget();
    list->clearSelection();
    QCOMPARE(panel->GetCurrentSelectedId(), QStringLiteral("0"));

    list->item(2)->setSelected(true);
    QCOMPARE(panel->GetCurrentSelectedId(), QStringLiteral("1"));
    // The partner's text is shown as written, markup included.
    QCOMPARE(panel->messageLabels.size(), 1);
    QVERIFY(panel->messageLabels.first()->text().contains(QStringLiteral("Abholung im Treppenhaus &lt;b&gt;bitte&lt;/b&gt;")));
}

void TestConversations::noPopUpForTheShownConversation()
{
    prepare([](Dbfunc &db) {
        fill(db);
        QVERIFY2(db.setOption(QStringLiteral("PopUpConversations"), QStringLiteral("1")), qPrintable(db.lastError));
    });
    MainWindow window;
    clickFolder(window, -4);
    QCOMPARE(window.conversations()->GetCurrentSelectedId(), QStringLiteral("6"));
    window.messageRefresh(QStringLiteral("6"));
    QVERIFY(!ConversationPopUp::find(QStringLiteral("6")));
    window.messageRefresh(QStringLiteral("2"));
    QVERIFY(ConversationPopUp::find(QStringLiteral("2")));
    // With the ad list shown the panel's selection does not count.
    clickFolder(window, -9);
    window.messageRefresh(QStringLiteral("6"));
    QVERIFY(ConversationPopUp::find(QStringLiteral("6")));
    for (const char *id : {"2", "6"})
        delete ConversationPopUp::find(QLatin1String(id));
}

void TestConversations::textShortcutsInTheReplyField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("result");
    QTest::newRow("word at the start") << "mfg" << "Mit freundlichen Grüßen";
    QTest::newRow("word after a space") << "Danke mfg" << "Danke Mit freundlichen Grüßen";
    QTest::newRow("stored in capitals") << "gruss" << "Viele Grüße";
    QTest::newRow("space at the line start stays") << " mfg" << " Mit freundlichen Grüßen";
    QTest::newRow("no short-cut") << "hallo" << "hallo\n";
    QTest::newRow("line start") << "" << "\n";
    QTest::newRow("a word with a space is never found") << "a b" << "a b\n";
    QTest::newRow("empty short-cut rows are ignored") << "Danke " << "Danke \n";
}

void TestConversations::textShortcutsInTheReplyField()
{
    QFETCH(QString, typed);
    QFETCH(QString, result);
    prepare([](Dbfunc &db) {
        fill(db);
        const QString sql = QStringLiteral("INSERT INTO textshortcuts (shortcut, mtext) VALUES (?, ?)");
        QVERIFY(db.executeSQL(sql, {QStringLiteral("mfg"), QStringLiteral("Mit freundlichen Grüßen")}));
        QVERIFY(db.executeSQL(sql, {QStringLiteral("GRUSS"), QStringLiteral("Viele Grüße")}));
        QVERIFY(db.executeSQL(sql, {QStringLiteral("a b"), QStringLiteral("nie")}));
        QVERIFY(db.executeSQL(sql, {QString(), QStringLiteral("leer")}));
    });
    MainWindow window;
    Conversations *panel = window.conversations();
    panel->findChild<QWidget *>(QStringLiteral("frame_2"))->setEnabled(true);
    auto *field = panel->findChild<QPlainTextEdit *>(QStringLiteral("messageField"));
    field->setPlainText(typed);
    field->moveCursor(QTextCursor::End);
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(field->toPlainText(), result);
}

// A template whose shortcuts could not be read is not put into the reply: unfilled, the codes
// would reach the buyer. The reply field stays as it was and the window says why.
void TestConversations::templateWithUnreadShortcutsStaysOut()
{
    prepare([](Dbfunc &db) {
        fill(db);
        QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO messagetemplates (messagename, messagetext, account) VALUES "
                                             "('Dank', 'Danke! $gruss$', 0)")));
        QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO textshortcuts (shortcut, mtext) VALUES ('gruss', 'Anna')")));
    });
    MainWindow window;
    Conversations *panel = window.conversations();
    clickFolder(window, -4);
    QListWidget *list = panel->GetItemWidget();
    list->setCurrentRow(2);
    QCOMPARE(panel->GetCurrentSelectedId(), QStringLiteral("1"));
    panel->SetTemplates(QStringLiteral("1"));
    auto *templates = panel->findChild<ComboBoxEx *>(QStringLiteral("templateBox"));
    const int chosen = templates->findText(QStringLiteral("Dank"));
    QVERIFY(chosen > 0);
    auto *field = panel->findChild<QPlainTextEdit *>(QStringLiteral("messageField"));
    field->setPlainText(QStringLiteral("Hallo"));
    QSignalSpy told(panel, &Conversations::readFailed);
    {
        UnreadableTable unreadable(window.database()->database(), QStringLiteral("textshortcuts"));
        templates->setCurrentIndex(chosen);
    }
    QCOMPARE(field->toPlainText(), QStringLiteral("Hallo"));
    QCOMPARE(templates->currentIndex(), 0);
    QVERIFY(told.wait(2000));
    QVERIFY2(told.first().first().toString().startsWith(
                 QStringLiteral("Die Vorlage wurde nicht eingefügt, die Textkürzel konnten nicht gelesen werden")),
             qPrintable(told.first().first().toString()));

    // Readable again, the template goes in with the shortcut filled.
    templates->setCurrentIndex(chosen);
    QVERIFY2(field->toPlainText().contains(QStringLiteral("Danke! Anna")), qPrintable(field->toPlainText()));
}

void TestConversations::textSizeStepsReachTheMessageView()
{
    prepare(fill);
    qApp->setProperty("TextSizeSteps", 0);
    MainWindow window;
    Conversations *panel = window.conversations();
    const int base = panel->baseFontSize;
    window.on_actionSchriftgr_e_vergr_ern_triggered();
    window.on_actionSchriftgr_e_vergr_ern_triggered();
    QCOMPARE(panel->GetScrollArea()->font().pointSize(), base + 2);
    window.on_actionSchriftgr_e_verkleinern_triggered();
    QCOMPARE(qApp->property("TextSizeSteps").toInt(), 1);
    QCOMPARE(panel->GetScrollArea()->font().pointSize(), base + 1);
    QCOMPARE(panel->findChild<QWidget *>(QStringLiteral("messageField"))->font().pointSize(), base + 1);
    qApp->setProperty("TextSizeSteps", 0);
}

void TestConversations::workstationActionsOnTheServer()
{
    const MySqlTestEnv env = MySqlTestEnv::fromEnvironment();
    MYSQL_REQUIRE_OR_SKIP(env);
    const QString name = env.createScratchDatabase(QStringLiteral("adv_conv_sync"));
    QVERIFY(!name.isEmpty());
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/');
    writeMysqlSetup(dataDir, env.host, env.port, env.user, env.password, name, true);
    prepare([](Dbfunc &db) {
        QVERIFY(db.isMysql);
        fill(db);
    });

    MainWindow window;
    QVERIFY(!window.startAborted());
    Dbfunc *db = window.database();
    clickFolder(window, -4);
    QCOMPARE(listedIds(window), QStringLiteral("6,2,1"));

    const QString me = Statics::GetComputerNameFromPC();
    QVERIFY(db->executeSQL(QStringLiteral("UPDATE conversationsx SET marker=2 WHERE id=2")));
    for (const QString &action : {QStringLiteral("convremove:1:0"), QStringLiteral("xconvmarker:2:2"),
                                  QStringLiteral("convmove:6:0"), QStringLiteral("convmove:77:3")})
        QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO clients_info (pcname, action) VALUES (?, ?)"), {me, action}));
    window.ReCheck();
    // Moved into the folder that is shown: the row stays.
    QCOMPARE(listedIds(window), QStringLiteral("6,2"));
    QCOMPARE(window.conversations()->GetItemWidget()->item(1)->data(Conversations::kMarkerRole).toInt(), 2);
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM clients_info WHERE pcname = ?"), {me}).value(), 0);

    QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO clients_info (pcname, action) VALUES (?, 'convmove:6:3')"), {me}));
    window.ReCheck();
    QCOMPARE(listedIds(window), QStringLiteral("2"));
}

void TestConversations::limitBoxFollowsTheCount_data()
{
    QTest::addColumn<int>("conversations");
    QTest::addColumn<bool>("shown");
    QTest::newRow("150") << 150 << false;
    QTest::newRow("151") << 151 << true;
}

void TestConversations::limitBoxFollowsTheCount()
{
    QFETCH(int, conversations);
    QFETCH(bool, shown);
    prepare([conversations](Dbfunc &db) {
        fill(db);
        // The inbox holds three already.
        const bool started = db.beginWork();
        for (int i = 0; i < conversations - 3; ++i)
            QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO conversationsx (account, adtitle, receiveddate) VALUES "
                                                 "(1, 'Mehr', '2023-06-01 10:00:00')")));
        QVERIFY(db.endWork(started, true));
    });
    MainWindow window;
    Conversations *panel = window.conversations();
    clickFolder(window, -4);
    auto *limit = panel->findChild<QComboBox *>(QStringLiteral("Limitor"));
    QCOMPARE(panel->GetItemWidget()->count(), 150);
    QCOMPARE(!limit->isHidden(), shown);
    limit->setCurrentIndex(limit->findData(300));
    QCOMPARE(panel->GetItemWidget()->count(), conversations);
}

void TestConversations::failedListQueryIsTriedAgain()
{
    prepare(fill);
    MainWindow window;
    Conversations *panel = window.conversations();
    Dbfunc *db = window.database();
    QVERIFY(db->executeSQL(QStringLiteral("ALTER TABLE conversationsx RENAME TO conversationsx_away")));
    panel->loadData(0, QString(), false);
    QCOMPARE(listedIds(window), QString());
    QVERIFY(panel->lastListQuery.isEmpty());
    QVERIFY(db->executeSQL(QStringLiteral("ALTER TABLE conversationsx_away RENAME TO conversationsx")));
    // The same unforced load runs again.
    panel->loadData(0, QString(), false);
    QCOMPARE(listedIds(window), QStringLiteral("6,2,1"));
    QVERIFY(!panel->lastListQuery.isEmpty());
}

void TestConversations::formWidgetsAndActions()
{
    prepare(fill);
    MainWindow window;
    Conversations *panel = window.conversations();
    const QList<QPair<const char *, const char *>> buttons{
        {"FeedbackExzellent", "Exzellent"}, {"FeedbackMittelmaessig", "Geht so"}, {"FeedbackRichtigSchlecht", "Schlecht"},
        {"SendFeedback", "Senden"},         {"toolButton", "Anhang"},            {"DelAttachButton", ""},
        {"addNote", "Als Notiz"},           {"ButtonBlock", "Blockieren"},        {"PrintButton", "Drucken"},
        {"pushButton", "Absenden"}};
    for (const auto &button : buttons) {
        auto *widget = panel->findChild<QAbstractButton *>(QLatin1String(button.first));
        QVERIFY2(widget, button.first);
        QCOMPARE(widget->text(), QString::fromUtf8(button.second));
    }
    QVERIFY(panel->findChild<QRadioButton *>(QStringLiteral("FeedbackExzellent"))->isChecked());
    QVERIFY(panel->findChild<QFrame *>(QStringLiteral("FeedbackFrame")));
    QVERIFY(panel->findChild<QFrame *>(QStringLiteral("FeedbackLine")));
    QVERIFY(qobject_cast<ConWidget *>(panel->findChild<QWidget *>(QStringLiteral("scrollAreaWidgetContents"))));
    QVERIFY(qobject_cast<ConFrame *>(panel->findChild<QWidget *>(QStringLiteral("frame_2"))));
    auto *remove = panel->findChild<QPushButton *>(QStringLiteral("DelAttachButton"));
    QVERIFY(remove->isHidden() && !remove->isEnabled());
    QCOMPARE(remove->toolTip(), QStringLiteral("Ausgewählte Anhänge löschen"));

    auto *templates = panel->findChild<ComboBoxEx *>(QStringLiteral("templateBox"));
    QVERIFY(templates);
    QCOMPARE(templates->maxVisibleItems(), 50);
    QCOMPARE(templates->count(), 3);
    QCOMPARE(templates->currentText(), QStringLiteral("Text aus Vorlage wählen..."));
    QCOMPARE(templates->itemData(2).toString(), QStringLiteral("edittemplates"));
    QCOMPARE(templates->itemText(2), QStringLiteral("Vorlagen bearbeiten"));

    const QList<QPair<const char *, QPair<const char *, const char *>>> actions{
        {"actionRot", {"Rot", "Ctrl+1"}},
        {"actionBlau", {"Blau", "Ctrl+2"}},
        {"actionGr_n", {"Grün", "Ctrl+3"}},
        {"actionLila", {"Lila", "Ctrl+4"}},
        {"actionGelb", {"Gelb", "Ctrl+5"}},
        {"actionKeine_Markierung", {"Keine Markierung", "Ctrl+0"}},
        {"actionBlockieren", {"Blockieren", "Ctrl+B"}},
        {"actionArchivieren", {"Archivieren", ""}},
        {"actionAnzeige_im_Browser_aufrufen", {"Anzeige im Browser aufrufen", "Ctrl+O"}},
        {"actionKonversation_dauerhaft_l_schen", {"Konversation dauerhaft löschen", ""}},
        {"actionMarker_bearbeiten", {"Marker bearbeiten", ""}},
        {"actionTexte_neu_einlesen", {"Texte neu einlesen", ""}},
        {"actionHinweis_zur_Nachricht", {"Hinweis zur Nachricht...", ""}}};
    QStringList menuTexts;
    for (const QAction *action : panel->listMenu->actions())
        menuTexts << action->text();
    QCOMPARE(menuTexts, QStringList({"Blockieren", "Archivieren", "Anzeige im Browser aufrufen", "", "Markierung", "",
                                     "Konversation dauerhaft löschen", "", "Hinweis zur Nachricht..."}));
    QStringList markerTexts;
    for (const QAction *action : panel->markerMenu->actions())
        markerTexts << action->text();
    QCOMPARE(markerTexts,
             QStringList({"Rot", "Blau", "Grün", "Lila", "Gelb", "", "Keine Markierung", "", "Marker bearbeiten"}));
    const QList<QAction *> onTheList = panel->GetItemWidget()->actions();
    for (const auto &expected : actions) {
        auto *action = panel->findChild<QAction *>(QLatin1String(expected.first));
        QVERIFY2(action, expected.first);
        QCOMPARE(action->text(), QString::fromUtf8(expected.second.first));
        QCOMPARE(action->shortcut().toString(), QString::fromUtf8(expected.second.second));
        // Short-cuts act on the list; re-reading texts is in no menu.
        QCOMPARE(onTheList.contains(action), qstrcmp(expected.first, "actionTexte_neu_einlesen") != 0);
    }
    QCOMPARE(panel->ownBubbleColor, QStringLiteral("#6a8db5"));
    QCOMPARE(panel->ownTextColor, QStringLiteral("#ffffff"));
}

void TestConversations::listMenuOpensOnRowsOnly()
{
    prepare(fill);
    MainWindow window;
    window.resize(1200, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Conversations *panel = window.conversations();
    clickFolder(window, -4);
    QListWidget *list = panel->GetItemWidget();
    const QRect lastRow = list->visualItemRect(list->item(list->count() - 1));
    QVERIFY(lastRow.isValid());

    emit list->customContextMenuRequested(QPoint(lastRow.center().x(), lastRow.bottom() + 10));
    QVERIFY(!panel->listMenu->isVisible());

    list->clearSelection();
    emit list->customContextMenuRequested(lastRow.center());
    QTRY_VERIFY(panel->listMenu->isVisible());
    // Without a selection the actions on rows are off; the others keep their state.
    QVERIFY(!panel->findChild<QAction *>(QStringLiteral("actionRot"))->isEnabled());
    QVERIFY(!panel->findChild<QAction *>(QStringLiteral("actionArchivieren"))->isEnabled());
    QVERIFY(panel->findChild<QAction *>(QStringLiteral("actionHinweis_zur_Nachricht"))->isEnabled());
    panel->listMenu->hide();

    list->item(0)->setSelected(true);
    emit list->customContextMenuRequested(lastRow.center());
    QTRY_VERIFY(panel->listMenu->isVisible());
    QVERIFY(panel->findChild<QAction *>(QStringLiteral("actionBlockieren"))->isEnabled());
    panel->listMenu->hide();
}

void TestConversations::ownMarkersInTheMarkerMenu()
{
    prepare([](Dbfunc &db) {
        fill(db);
        const QString sql = QStringLiteral("INSERT INTO marker (id, markername, markercolor, markermodul, markersort) "
                                           "VALUES (?, ?, ?, ?, ?)");
        QVERIFY(db.executeSQL(sql, {2, QStringLiteral("Später"), QStringLiteral("#00ff00"), 1, 1}));
        QVERIFY(db.executeSQL(sql, {1, QStringLiteral("Wichtig"), QStringLiteral("#ff0000"), 1, 0}));
        QVERIFY(db.executeSQL(sql, {3, QStringLiteral("Anzeige"), QStringLiteral("#0000ff"), 0, 0}));
    });
    MainWindow window;
    Conversations *panel = window.conversations();
    const auto texts = [panel] {
        QStringList names;
        for (const QAction *action : panel->markerMenu->actions())
            names << action->text();
        return names;
    };
    const QStringList expected{"Rot",  "Blau", "Grün", "Lila", "Gelb", "Wichtig", "Später", "", "Keine Markierung", "",
                               "Marker bearbeiten"};
    QCOMPARE(texts(), expected);
    QCOMPARE(qApp->property("markerColors_1").toString(), QStringLiteral("|101=#ff0000|,|102=#00ff00|"));
    QAction *own = panel->markerMenu->actions().at(5);
    QCOMPARE(own->property("id").toInt(), 101);
    QCOMPARE(own->property("color").toString(), QStringLiteral("#ff0000"));
    // A rebuild replaces the entries, leaving none behind.
    panel->setIndividualMarkers();
    QCOMPARE(texts(), expected);
    QVERIFY(window.database()->executeSQL(QStringLiteral("DELETE FROM marker")));
    panel->setIndividualMarkers();
    QCOMPARE(texts(), QStringList({"Rot", "Blau", "Grün", "Lila", "Gelb", "", "Keine Markierung", "", "Marker bearbeiten"}));
    QCOMPARE(qApp->property("markerColors_1").toString(), QString());
}

void TestConversations::blockListHoldsPopUpsBack()
{
    prepare(fill);
    MainWindow window;
    Conversations *panel = window.conversations();
    QString title;
    int openWhileShown = -1;
    DialogRunner::setHandler([&](QDialog *dialog) {
        title = dialog->windowTitle();
        openWhileShown = qApp->property("windowIsOpen").toInt();
        return int(QDialog::Rejected);
    });
    QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("BlockListButton")), Qt::LeftButton);
    QCOMPARE(title, QStringLiteral("Blockierte Nutzer"));
    QCOMPARE(openWhileShown, 1);
    QCOMPARE(qApp->property("windowIsOpen").toInt(), 0);
}

void TestConversations::sendingReplies()
{
    prepare(fill);
    FakeMarketplace market;
    MessageTh::setClientFactory([&market](const Row &, Dbfunc *) -> IApi * { return new FakeReplyClient(market); });
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Conversations *panel = window.conversations();
    clickFolder(window, -4);
    QListWidget *list = panel->GetItemWidget();
    QCOMPARE(listedIds(window), QStringLiteral("6,2,1"));
    list->setCurrentRow(2);
    QCOMPARE(panel->GetCurrentSelectedId(), QStringLiteral("1"));
    panel->findChild<QWidget *>(QStringLiteral("frame_2"))->setEnabled(true);
    auto *field = panel->findChild<QPlainTextEdit *>(QStringLiteral("messageField"));

    {
        // A blank reply is refused before anything starts.
        MessageRecorder recorder;
        field->setPlainText(QStringLiteral("  \n"));
        QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("pushButton")), Qt::LeftButton);
        QCOMPARE(recorder.messages, QStringList{"Bitte eine Nachricht eingeben, so ganz ohne wird das nichts"});
        QCOMPARE(market.created, 0);
    }

    field->setPlainText(QStringLiteral("Ja, noch da"));
    QApplication::setActiveWindow(&window);
    field->setFocus();
    QSignalSpy wake(panel, &Conversations::DoMessagesNow);
    QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(list->item(2)->data(Conversations::kSendingRole).toString(), QStringLiteral("Ja, noch da"));
    QVERIFY(wake.wait(10000));
    QCOMPARE(market.texts, QStringList{"Ja, noch da"});
    // The row is read again from the store, its reply state cleared; the view shows the empty draft.
    QCOMPARE(field->toPlainText(), QString());
    QListWidgetItem *row = list->item(2);
    QCOMPARE(row->data(Conversations::kIdRole).toString(), QStringLiteral("1"));
    QCOMPARE(row->data(Conversations::kSendingRole).toString(), QString());
    QCOMPARE(row->data(Conversations::kDraftRole).toString(), QString());
    QCOMPARE(row->data(Conversations::kBoundnessRole).toString(), QStringLiteral("OUTBOUND"));
    QCOMPARE(row->data(Conversations::kTextRole).toString(), QStringLiteral("Ja, noch da"));

    // A refused reply keeps the draft and shows the error in the row.
    {
        QMutexLocker lock(&market.mutex);
        market.succeed = false;
        market.error = QStringLiteral("Gesperrt");
    }
    list->setCurrentRow(2);
    // The message view opens the reply area for a shown conversation.
    panel->findChild<QWidget *>(QStringLiteral("frame_2"))->setEnabled(true);
    field->setFocus();
    field->setPlainText(QStringLiteral("Hallo?"));
    QTest::keyClick(field, Qt::Key_Enter, Qt::ControlModifier);
    QTRY_COMPARE(list->item(2)->data(Conversations::kLastErrorRole).toString(), QStringLiteral("Gesperrt"));
    QCOMPARE(list->item(2)->data(Conversations::kSendingRole).toString(), QString());
    QCOMPARE(list->item(2)->data(Conversations::kDraftRole).toString(), QStringLiteral("Hallo?"));
    QCOMPARE(wake.size(), 1);
    MessageTh::setClientFactory({});
}

QTEST_MAIN(TestConversations)
#include "testconversations.moc"
