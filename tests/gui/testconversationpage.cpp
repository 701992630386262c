// The actions of the conversations page in the real main window: the questions
// they ask, the dialogs they open, and what the list, the counters and the
// store show afterwards. The work itself is tested in testconversationactions.
#include "clienttestkit.h"
#include "heldfile.h"
#include "messagerecorder.h"
#include "storagetesthelpers.h"
#include "windowtesthelpers.h"
#include "support/standinserver.h"
#include "support/templatedatabase.h"
#include "support/testdatadir.h"

#include "adlist/foldermodel.h"
#include "adlist/foldernode.h"
#include "app/appresources.h"
#include "app/mainwindow.h"
#include "common/clicklabel.h"
#include "common/dialogrunner.h"
#include "common/inputdialog.h"
#include "common/inputtextdialog.h"
#include "conversations/blocklist.h"
#include "conversations/conversations.h"
#include "storage/dbfunc.h"

#include <QAction>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

using Row = QMap<QString, QVariant>;

class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

// Answers the program's dialogs in place of the user: the yes/no and notice boxes
// by the queued answers (yes when none is left), every other dialog by `other`.
struct Answers
{
    QStringList titles;
    QStringList texts;
    QList<bool> yes;
    std::function<int(QDialog *)> other = [](QDialog *) { return int(QDialog::Rejected); };

    void install()
    {
        DialogRunner::setHandler([this](QDialog *dialog) {
            const auto *header = dialog->findChild<QLabel *>(QStringLiteral("HeaderLabel"));
            const auto *content = dialog->findChild<QLabel *>(QStringLiteral("ContentLabel"));
            if (!header || !content)
                return other(dialog);
            titles << header->text();
            texts << content->text();
            const bool answer = yes.isEmpty() ? true : yes.takeFirst();
            return int(answer ? QDialog::Accepted : QDialog::Rejected);
        });
    }
};

QString listedIds(MainWindow &window)
{
    QStringList ids;
    const QListWidget *list = window.conversations()->GetItemWidget();
    for (int row = 0; row < list->count(); ++row)
        ids << list->item(row)->data(Conversations::kIdRole).toString();
    return ids.join(QLatin1Char(','));
}

void selectIds(MainWindow &window, const QStringList &ids)
{
    QListWidget *list = window.conversations()->GetItemWidget();
    list->clearSelection();
    for (int row = 0; row < list->count(); ++row)
        if (ids.contains(list->item(row)->data(Conversations::kIdRole).toString()))
            list->item(row)->setSelected(true);
}

int counterOf(MainWindow &window, int folder)
{
    const FolderNode *node = window.folderModel()->findFolderWithId(folder);
    return node ? node->count : -1;
}

// What the folder's counter must show: its unread, not archived conversations of existing accounts.
int unreadIn(MainWindow &window, int folder)
{
    return window.database()->selectCount(
        QStringLiteral("SELECT id FROM conversationsx WHERE unread=1 AND archiv=0 AND folder IN (?, ?) AND account IN "
                       "(SELECT id FROM accounts)"),
        {folder, folder == -4 ? 0 : folder}).value();
}

// An eBay Kleinanzeigen account (1), a Quoka account (2), a willhaben account (3) and
// conversations in the inbox (0), its sub-folder 3 and the spam folder, newest first by id.
void fill(Dbfunc &db)
{
    QVERIFY2(db.setOption(QStringLiteral("acceptpriv"), QStringLiteral("1")), qPrintable(db.lastError));
    const QList<QPair<int, QString>> accounts{{1, "eBay Kleinanzeigen"}, {2, "Quoka"}, {3, "willhaben.at"}};
    for (const auto &account : accounts)
        QVERIFY(db.insertSqlClean({{"id", account.first}, {"accountname", account.second}, {"platform", account.second},
                                   {"username", "erna@x"}, {"password", ClientTestKit::scrambled("geheim")}},
                                  QStringLiteral("accounts"))
                > 0);
    QVERIFY(db.insertSqlClean({{"id", 3}, {"foldername", "Wichtig"}, {"folderparentid", -4}, {"modul", -4}},
                              QStringLiteral("folders"))
            > 0);
    const auto add = [&db](int id, int account, const Row &extra) {
        Row row{{"id", id},         {"account", account},         {"adtitle", QStringLiteral("Sofa %1").arg(id)},
                {"buyername", "Bea"}, {"sellername", "Erna"},       {"role", "seller"},
                {"useridbuyer", "b1"}, {"useridseller", "s1"},      {"cid", QStringLiteral("c%1").arg(id)},
                {"adid", "77"},     {"boundness", "INBOUND"},     {"textshort", "Noch da?"},
                {"platform", account == 2 ? "Quoka" : "eBay Kleinanzeigen"},
                {"jsontextdata", "{\"messages\":[]}"},
                {"receiveddate", QStringLiteral("2024-01-%1 10:00:00").arg(id, 2, 10, QLatin1Char('0'))}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            row.insert(it.key(), it.value());
        QVERIFY2(db.insertSqlClean(row, QStringLiteral("conversationsx")) > 0, qPrintable(db.lastError));
    };
    add(1, 1, {{"unread", 1}});
    add(2, 1, {{"cid", "c-refuse"}, {"buyername", "Udo"}, {"useridbuyer", "b2"}});
    add(3, 2, {{"cidlong", "q-long"}, {"adid", "123"}, {"unread", 1}});
    add(4, 1, {{"unread", 1}, {"ratingPossible", 1}, {"adid", "A1"}});
    add(5, 1, {{"folder", -50}, {"unread", 1}});
}

// The main window on screen with the inbox shown, and the answers to its dialogs.
struct ShownPage
{
    MainWindow window;
    Conversations *panel = window.conversations();
    Answers answers;

    ShownPage()
    {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        answers.install();
        clickFolder(window, -4);
    }
};

void prepare(const std::function<void(Dbfunc &)> &fillDb)
{
    {
        Dbfunc db{QString()};
        fillDb(db);
    }
    Dbfunc::Close();
}

} // namespace

class TestConversationPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void archivingFromTheDeleteAction();
    void deletionAsksFirst();
    void blockingAsksThreeQuestions();
    void markers();
    void notesThroughDialogs();
    void rating();
    void openingAds();
    void rereadingAndPrinting();
    void blockList();
    void blockListUnreadOrRefusedWhileHeld();

private:
    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<TemplateDatabase> m_template;
    std::unique_ptr<StandInServer> m_server;
};

void TestConversationPage::initTestCase()
{
    initAppResources();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
}

void TestConversationPage::init()
{
    m_dir = std::make_unique<TestDataDir>();
    QVERIFY(m_template->copyIntoDataFolder());
    qApp->setProperty("windowIsOpen", 0);
    m_server = std::make_unique<StandInServer>();
    qApp->setProperty("avapiurl", m_server->url(QStringLiteral("/relay")));
    qApp->setProperty("quokaapiurl", m_server->url(QStringLiteral("/q")));
    QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2")).setValue("quoka/apiUserId", "app-1");
    m_server->setFallback([](const RecordedRequest &request) {
        if (request.path.startsWith(QLatin1String("/q/")))
            return StandInReply::json(R"({"ServiceResult":{"ServiceInfo":{"ResultState":"OK"}}})");
        const bool refuse = request.query.toString().contains(QLatin1String("refuse")) || request.body.contains("refuse");
        return StandInReply::text(refuse ? "Nicht erlaubt" : "OK");
    });
    DialogRunner::setHandler([](QDialog *) { return int(QDialog::Rejected); });
}

void TestConversationPage::cleanup()
{
    DialogRunner::clear();
    m_server.reset();
    resetStorageState();
    m_dir.reset();
}

void TestConversationPage::archivingFromTheDeleteAction()
{
    prepare(fill);
    MainWindow window;
    Answers answers;
    answers.install();
    clickFolder(window, -4);
    QCOMPARE(listedIds(window), QStringLiteral("4,3,2,1"));
    // The view shows (and reads) the first selected row; the unread 3 stays unread.
    selectIds(window, {"4", "3", "2"});
    QCOMPARE(counterOf(window, -4), unreadIn(window, -4));
    auto *remove = window.findChild<QAction *>(QStringLiteral("actionL_schen"));
    QVERIFY(remove->isEnabled());
    remove->trigger();

    QCOMPARE(listedIds(window), QStringLiteral("1"));
    QCOMPARE(window.conversations()->GetCurrentSelectedId(), QStringLiteral("1"));
    QCOMPARE(m_server->requestsTo(QStringLiteral("/relay/conversation_delete.php")).size(), 2);
    QCOMPARE(m_server->requestsTo(QStringLiteral("/q/InboxDeleteConversation")).size(), 1);
    // No question; one notice names the conversation whose marketplace refused.
    QCOMPARE(answers.texts.size(), 1);
    QVERIFY(answers.texts.first().contains(QLatin1String("Udo (Sofa 2)")));
    QVERIFY(answers.texts.first().contains(QLatin1String("Nicht erlaubt")));
    QCOMPARE(counterOf(window, -4), unreadIn(window, -4));

    // The archive view restores, without any marketplace call.
    m_server->clearRequests();
    window.conversations()->findChild<QCheckBox *>(QStringLiteral("ShowArchiv"))->click();
    QCOMPARE(listedIds(window), QStringLiteral("4,3,2"));
    auto *archive = window.conversations()->findChild<QAction *>(QStringLiteral("actionArchivieren"));
    QCOMPARE(archive->text(), QStringLiteral("Wiederherstellen"));
    selectIds(window, {"4", "3"});
    QVERIFY(!remove->isEnabled());
    archive->trigger();
    QCOMPARE(listedIds(window), QStringLiteral("2"));
    QCOMPARE(m_server->requestsTo(QStringLiteral("/relay/conversation_delete.php")).size(), 0);
    QCOMPARE(m_server->requestsTo(QStringLiteral("/q/InboxDeleteConversation")).size(), 0);
    QCOMPARE(counterOf(window, -4), unreadIn(window, -4));
    QCOMPARE(unreadIn(window, -4), 1);
    QCOMPARE(window.database()->selectCount(QStringLiteral("SELECT id FROM conversationsx WHERE archiv=1")).value(), 1);
}

void TestConversationPage::deletionAsksFirst()
{
    prepare(fill);
    MainWindow window;
    Answers answers;
    answers.install();
    clickFolder(window, -4);
    selectIds(window, {"1"});
    const QString date = window.conversations()->GetItemWidget()->item(3)->data(Conversations::kDateRole).toString();
    auto *action = window.conversations()->findChild<QAction *>(QStringLiteral("actionKonversation_dauerhaft_l_schen"));
    answers.yes = {false};
    action->trigger();
    QCOMPARE(answers.titles, QStringList{"<h3>Bestätigung</h3>"});
    QCOMPARE(listedIds(window), QStringLiteral("4,3,2,1"));
    QCOMPARE(m_server->requestsTo(QStringLiteral("/relay/conversation_delete.php")).size(), 0);

    answers.yes = {true};
    action->trigger();
    QCOMPARE(listedIds(window), QStringLiteral("4,3,2"));
    Dbfunc *db = window.database();
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM conversationsx WHERE id=1")).value(), 0);
    const QString trash = QString::fromLatin1(
        QCryptographicHash::hash((QStringLiteral("c1") + date).toUtf8(), QCryptographicHash::Md5).toHex());
    QCOMPARE(db->selectOne(QStringLiteral("SELECT messageid FROM message_trash")).value(), trash);
}

void TestConversationPage::blockingAsksThreeQuestions()
{
    prepare(fill);
    MainWindow window;
    Answers answers;
    answers.install();
    clickFolder(window, -4);
    selectIds(window, {"2", "1"});
    const int spam = counterOf(window, -50);
    // Sure, no report; the refused one (2) is blocked here all the same.
    answers.yes = {true, false, true};
    window.conversations()->findChild<QPushButton *>(QStringLiteral("ButtonBlock"))->click();
    QCOMPARE(answers.titles, QStringList({"<h3>Blockieren bestätigen</h3>", "<h3>Nutzer melden</h3>",
                                          "<h3>Nachricht blockieren</h3>"}));
    QCOMPARE(answers.texts.last(),
             QStringLiteral("Die Nachricht kann nicht blockiert werden (Nicht erlaubt), soll ich sie hier dennoch archivieren?"));
    const QList<RecordedRequest> blocks = m_server->requestsTo(QStringLiteral("/relay/conversation_block.php"));
    QCOMPARE(blocks.size(), 2);
    QCOMPARE(blocks.first().body, QByteArray("id=c-refuse"));
    QCOMPARE(listedIds(window), QStringLiteral("4,3"));
    Dbfunc *db = window.database();
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM conversationsx WHERE folder=-50")).value(), 3);
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM blacklist_conversation")).value(), 2);
    // The unread one leaves the inbox's counter for the spam folder's (the view then reads the row it selects).
    QCOMPARE(counterOf(window, -50), spam + 1);
    QCOMPARE(counterOf(window, -50), unreadIn(window, -50));
    QCOMPARE(counterOf(window, -4), unreadIn(window, -4));

    // "No" to the first question asks nothing more.
    answers.titles.clear();
    answers.yes = {false};
    selectIds(window, {"3"});
    window.conversations()->findChild<QAction *>(QStringLiteral("actionBlockieren"))->trigger();
    QCOMPARE(answers.titles.size(), 1);
    QCOMPARE(listedIds(window), QStringLiteral("4,3"));
}

void TestConversationPage::markers()
{
    prepare([](Dbfunc &db) {
        fill(db);
        QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO marker (id, markername, markercolor, markermodul, markersort) "
                                             "VALUES (7, 'Abholung', '#ff0000', 1, 0)")));
    });
    MainWindow window;
    Conversations *panel = window.conversations();
    clickFolder(window, -4);
    QCOMPARE(qApp->property("markerColors_1").toString(), QStringLiteral("|107=#ff0000|"));
    const QList<QAction *> entries = panel->markerMenu->actions();
    const int yellow = entries.indexOf(panel->findChild<QAction *>(QStringLiteral("actionGelb")));
    QCOMPARE(entries.at(yellow + 1)->text(), QStringLiteral("Abholung"));

    selectIds(window, {"4", "1"});
    entries.at(yellow + 1)->trigger();
    Dbfunc *db = window.database();
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM conversationsx WHERE marker=107")).value(), 2);
    QCOMPARE(panel->GetItemWidget()->item(0)->data(Conversations::kMarkerRole).toInt(), 107);
    panel->findChild<QAction *>(QStringLiteral("actionBlau"))->trigger();
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM conversationsx WHERE marker=2")).value(), 2);
    panel->GetItemWidget()->clearSelection();
    panel->findChild<QAction *>(QStringLiteral("actionRot"))->trigger();
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM conversationsx WHERE marker=1")).value(), 0);

    // The editor runs for the conversations' set, holding pop-ups back; its entries are read again.
    int openWhileShown = -1;
    QString editorClass;
    DialogRunner::setHandler([&](QDialog *dialog) {
        openWhileShown = qApp->property("windowIsOpen").toInt();
        editorClass = QString::fromLatin1(dialog->metaObject()->className());
        return int(QDialog::Rejected);
    });
    QVERIFY(db->executeSQL(QStringLiteral("UPDATE marker SET markername='Versand'")));
    panel->findChild<QAction *>(QStringLiteral("actionMarker_bearbeiten"))->trigger();
    QCOMPARE(editorClass, QStringLiteral("MarkerEdit"));
    QCOMPARE(openWhileShown, 1);
    QCOMPARE(qApp->property("windowIsOpen").toInt(), 0);
    QCOMPARE(panel->markerMenu->actions().at(yellow + 1)->text(), QStringLiteral("Versand"));
    QCOMPARE(panel->markerMenu->actions().size(), entries.size());
}

void TestConversationPage::notesThroughDialogs()
{
    prepare(fill);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Conversations *panel = window.conversations();
    Dbfunc *db = window.database();
    clickFolder(window, -4);
    auto *field = panel->findChild<QPlainTextEdit *>(QStringLiteral("messageField"));

    panel->GetItemWidget()->clearSelection();
    field->setPlainText(QStringLiteral("bleibt"));
    panel->on_addNote_clicked();
    QCOMPARE(field->toPlainText(), QStringLiteral("bleibt"));
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM conversationsx_notes")).value(), 0);

    selectIds(window, {"3", "1"});
    field->setPlainText(QStringLiteral("Kommt Freitag"));
    QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("addNote")), Qt::LeftButton);
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM conversationsx_notes WHERE note='Kommt Freitag' AND "
                                            "parentid IN (1, 3)")).value(),
             2);
    QCOMPARE(field->toPlainText(), QString());

    // Changing a note from its bubble.
    selectIds(window, {"1"});
    const QString noteId = db->selectOne(QStringLiteral("SELECT id FROM conversationsx_notes WHERE parentid=1")).value();
    const auto bubble = [panel, &noteId]() -> QLabel * {
        for (QLabel *label : panel->messageLabels)
            if (label->property("myid").toString() == noteId)
                return label;
        return nullptr;
    };
    QVERIFY(bubble());
    QString title;
    int openWhileShown = -1;
    DialogRunner::setHandler([&](QDialog *dialog) {
        title = dialog->windowTitle();
        openWhileShown = qApp->property("windowIsOpen").toInt();
        dialog->findChild<QPlainTextEdit *>()->setPlainText(QStringLiteral("a\nb <i>"));
        return int(QDialog::Accepted);
    });
    emit static_cast<ClickLabel *>(bubble())->doubleClicked(noteId);
    QCOMPARE(title, QStringLiteral("Notiz ändern"));
    QCOMPARE(openWhileShown, 1);
    QCOMPARE(qApp->property("windowIsOpen").toInt(), 0);
    QCOMPARE(db->selectOne(QStringLiteral("SELECT note FROM conversationsx_notes WHERE id=?"), {noteId}).value(),
             QStringLiteral("a\nb <i>"));
    QVERIFY(bubble()->text().contains(QLatin1String("a<br>b &lt;i&gt;")));

    // Rejected: nothing changes, pop-ups are let through again.
    DialogRunner::setHandler([](QDialog *) { return int(QDialog::Rejected); });
    panel->noteLabelDoubleClicked(noteId);
    QCOMPARE(qApp->property("windowIsOpen").toInt(), 0);
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM conversationsx_notes")).value(), 2);

    DialogRunner::setHandler([](QDialog *dialog) {
        dialog->findChild<QCheckBox *>()->setChecked(true);
        return int(QDialog::Accepted);
    });
    panel->noteLabelDoubleClicked(noteId);
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM conversationsx_notes WHERE id=?"), {noteId}).value(), 0);
    QVERIFY(!bubble());

    // The fixed note: opened with the first row's, cut to 255 characters by the dialog, written to every row.
    selectIds(window, {"3", "1"});
    QString shown;
    int maxLength = 0;
    DialogRunner::setHandler([&](QDialog *dialog) {
        auto *line = dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit"));
        shown = line->text();
        maxLength = line->maxLength();
        line->clear();
        QTest::keyClicks(line, QStringLiteral("O'Hara ") + QString(300, QLatin1Char('x')));
        return int(QDialog::Accepted);
    });
    panel->findChild<QAction *>(QStringLiteral("actionHinweis_zur_Nachricht"))->trigger();
    QCOMPARE(shown, QString());
    QCOMPARE(maxLength, 255);
    const QString expected = (QStringLiteral("O'Hara ") + QString(300, QLatin1Char('x'))).left(255);
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM conversationsx WHERE fixednote=?"), {expected}).value(), 2);
    QCOMPARE(panel->GetItemWidget()->item(1)->data(Conversations::kFixedNoteRole).toString(), expected);
    QCOMPARE(qApp->property("windowIsOpen").toInt(), 0);
}

void TestConversationPage::rating()
{
    prepare(fill);
    ShownPage page;
    MainWindow &window = page.window;
    Conversations *panel = page.panel;
    Answers &answers = page.answers;
    selectIds(window, {"4"});
    auto *bar = panel->findChild<QFrame *>(QStringLiteral("FeedbackFrame"));
    QVERIFY(bar->isVisible());
    panel->findChild<QRadioButton *>(QStringLiteral("FeedbackMittelmaessig"))->setChecked(true);

    m_server->enqueue("GET", QStringLiteral("/relay/feedback.php"), StandInReply::text("schon bewertet", 200));
    auto *send = panel->findChild<QPushButton *>(QStringLiteral("SendFeedback"));
    QTest::mouseClick(send, Qt::LeftButton);
    QCOMPARE(answers.texts.size(), 1);
    QVERIFY(answers.texts.first().contains(QLatin1String("(Fehler: schon bewertet 200)")));
    QVERIFY(bar->isVisible());

    QTest::mouseClick(send, Qt::LeftButton);
    const QList<RecordedRequest> sent = m_server->requestsTo(QStringLiteral("/relay/feedback.php"));
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.last().query.queryItemValue(QStringLiteral("how")), QStringLiteral("0.5"));
    QCOMPARE(answers.texts.last(), QStringLiteral("Deine Bewertung wurde erfolgreich gesendet"));
    QVERIFY(!bar->isVisible());
    QCOMPARE(window.database()->selectOne(QStringLiteral("SELECT ratingPossible FROM conversationsx WHERE id=4")).value(),
             QStringLiteral("0"));
    selectIds(window, {"1"});
    selectIds(window, {"4"});
    QVERIFY(!bar->isVisible());
}

void TestConversationPage::openingAds()
{
    prepare([](Dbfunc &db) {
        fill(db);
        QVERIFY(db.executeSQL(QStringLiteral("UPDATE conversationsx SET adid='12\"3' WHERE id=1")));
    });
    qApp->setProperty("ebayklweburl", QStringLiteral("https://kleinanzeigen.test"));
    qApp->setProperty("quokaweburl", QStringLiteral("https://quoka.test"));
    MainWindow window;
    clickFolder(window, -4);
    selectIds(window, {"3", "1"});
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    auto *open = window.conversations()->findChild<QAction *>(QStringLiteral("actionAnzeige_im_Browser_aufrufen"));
    open->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(recorder.urls, QList<QUrl>({QUrl(QStringLiteral("https://quoka.test/a/a/c0a123/seite.html")),
                                         QUrl(QStringLiteral("https://kleinanzeigen.test/s-anzeige/x/12%223"))}));

    // A browser of the user's own gets the address as one argument of its own.
    const QString script = m_dir->filePath(QStringLiteral("browser.sh"));
    const QString out = m_dir->filePath(QStringLiteral("args.txt"));
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\" >> '%1'; done\n").arg(out).toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY2(window.database()->setOption(QStringLiteral("ownbrowserpath_linux"), script),
             qPrintable(window.database()->lastError));
    selectIds(window, {"1"});
    open->trigger();
    const auto written = [&out] {
        QFile args(out);
        return args.open(QIODevice::ReadOnly) ? QString::fromUtf8(args.readAll()) : QString();
    };
    QTRY_COMPARE(written(), QStringLiteral("[https://kleinanzeigen.test/s-anzeige/x/12%223]\n"));
    for (const char *name : {"ebayklweburl", "quokaweburl"})
        qApp->setProperty(name, QVariant());
}

void TestConversationPage::rereadingAndPrinting()
{
    prepare(fill);
    ShownPage page;
    MainWindow &window = page.window;
    Conversations *panel = page.panel;
    Answers &answers = page.answers;
    selectIds(window, {"3", "1"});
    QSignalSpy wake(panel, &Conversations::DoMessagesNow);
    panel->findChild<QAction *>(QStringLiteral("actionTexte_neu_einlesen"))->trigger();
    QCOMPARE(answers.texts, QStringList{"Die Nachrichtentexte werden mit dem nächsten Abgleich neu eingelesen"});
    QCOMPARE(wake.size(), 1);
    QCOMPARE(window.database()->selectCount(
                 QStringLiteral("SELECT id FROM conversationsx WHERE receiveddate='2001-01-01 00:00:00'")).value(),
             2);

    selectIds(window, {"4"});
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("PrintButton")), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    const QString path = window.database()->getCurrentPdfDir() + QStringLiteral("_temp.html");
    QCOMPARE(recorder.urls, QList<QUrl>{QUrl::fromLocalFile(path)});
    QFile printed(path);
    QVERIFY(printed.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(printed.readAll()), panel->printDocument);
}

void TestConversationPage::blockList()
{
    prepare([](Dbfunc &db) {
        fill(db);
        const QString sql = QStringLiteral("INSERT INTO blacklist_conversation (blacklist_userid, blacklist_username, "
                                           "blacklist_platform, blacklist_datetime) VALUES (?, ?, 'Quoka', ?)");
        QVERIFY(db.executeSQL(sql, {"u1", "Anna", "2024-03-01 10:00:00"}));
        QVERIFY(db.executeSQL(sql, {"u2", "Bert", "2024-03-01 12:00:00"}));
        QVERIFY(db.executeSQL(sql, {"u3", "Cleo", "kaputt"}));
        QVERIFY(db.executeSQL(sql, {"u4", "Dora", "2023-01-01 09:00:00"}));
        QVERIFY(db.setOption(QStringLiteral("spamfilter"), QStringLiteral("gewinn\r\n Kredit")));
    });
    MainWindow window;
    Conversations *panel = window.conversations();
    Dbfunc *db = window.database();
    QStringList names;
    QStringList dates;
    QString selectedName;
    QString filterShown;
    QStringList questions;
    bool firstRun = true;
    DialogRunner::setHandler([&](QDialog *dialog) -> int {
        if (auto *header = dialog->findChild<QLabel *>(QStringLiteral("HeaderLabel"))) {
            questions << header->text();
            return QDialog::Accepted;
        }
        auto *tree = dialog->findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
        auto *filter = dialog->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit"));
        if (!firstRun) {
            filter->setPlainText(QStringLiteral("neu"));
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
            return dialog->result();
        }
        for (int row = 0; row < tree->topLevelItemCount(); ++row) {
            names << tree->topLevelItem(row)->text(1);
            dates << tree->topLevelItem(row)->text(0);
        }
        selectedName = tree->selectedItems().value(0) ? tree->selectedItems().first()->text(1) : QString();
        filterShown = filter->toPlainText();
        // Three blocks lifted with one question.
        tree->clearSelection();
        for (int row = 0; row < 3; ++row)
            tree->topLevelItem(row)->setSelected(true);
        dialog->findChild<QAction *>(QStringLiteral("actionBlockade_aufheben"))->trigger();
        filter->setPlainText(QStringLiteral("verworfen"));
        QTest::keyClick(dialog, Qt::Key_Escape);
        return dialog->result();
    });
    auto *button = panel->findChild<QPushButton *>(QStringLiteral("BlockListButton"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(names, QStringList({"Cleo", "Bert", "Anna", "Dora"}));
    QCOMPARE(dates, QStringList({"", "01.03.2024", "01.03.2024", "01.01.2023"}));
    QCOMPARE(selectedName, QStringLiteral("Dora"));
    QVERIFY(filterShown.startsWith(QLatin1String("gewinn")) && filterShown.endsWith(QLatin1String("\n Kredit")));
    QCOMPARE(questions, QStringList{"<h3>Blockade der markierten Nutzer aufheben</h3>"});
    QCOMPARE(db->selectOne(QStringLiteral("SELECT group_concat(blacklist_username) FROM blacklist_conversation")).value(),
             QStringLiteral("Dora"));
    QCOMPARE(db->getOption(QStringLiteral("spamfilter")).valueOr(QString()), QStringLiteral("gewinn\r\n Kredit"));
    QCOMPARE(qApp->property("windowIsOpen").toInt(), 0);

    firstRun = false;
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(db->getOption(QStringLiteral("spamfilter")).valueOr(QString()), QStringLiteral("neu"));

    // One block: its user name in the question.
    questions.clear();
    BlockList dialog(panel);
    auto *tree = dialog.findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
    QCOMPARE(tree->topLevelItemCount(), 1);
    tree->topLevelItem(0)->setSelected(true);
    dialog.on_actionBlockade_aufheben_triggered();
    QCOMPARE(questions, QStringList{"<h3>Blockade von Dora aufheben</h3>"});
    QCOMPARE(tree->topLevelItemCount(), 0);
}

// Another program holds the file while the block list opens: no empty filter is shown as the
// stored one, and OK can't store it. Once free, "Erneut versuchen" shows list and filter. Held
// again at OK, the dialog stays open with the edit and says why in German.
void TestConversationPage::blockListUnreadOrRefusedWhileHeld()
{
    Dbfunc main{QString()};
    QVERIFY(main.executeSQL(QStringLiteral("INSERT INTO blacklist_conversation (blacklist_userid, blacklist_username, "
                                           "blacklist_platform, blacklist_datetime) VALUES ('u1', 'Anna', 'Quoka', "
                                           "'2024-03-01 10:00:00')")));
    QVERIFY(main.setOption(QStringLiteral("spamfilter"), QStringLiteral("kaufe alles")));
    const QString file = main.getCurrentDataDir() + Dbfunc::getDatabaseName();
    MessageRecorder recorder;
    auto hold = std::make_unique<HeldFile>(file);
    BlockList dialog(nullptr);
    auto *tree = dialog.findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
    auto *filter = dialog.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit"));
    QPushButton *ok = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    QVERIFY(!dialog.findChild<QWidget *>(QStringLiteral("tabWidget"))->isEnabled());
    QVERIFY(!ok->isEnabled());
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("ReadLockReason"))->text(),
             QStringLiteral("Die Blockliste und der Spamfilter können gerade nicht gelesen werden: Datenbank belegt"));
    dialog.accept();
    QVERIFY(dialog.result() != QDialog::Accepted);
    dialog.reject();
    hold.reset();
    QCOMPARE(main.getOption(QStringLiteral("spamfilter")).valueOr(QString()), QStringLiteral("kaufe alles"));

    dialog.findChild<QPushButton *>(QStringLiteral("ReadLockRetry"))->click();
    QVERIFY(ok->isEnabled());
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(filter->toPlainText(), QStringLiteral("kaufe alles"));

    filter->setPlainText(QStringLiteral("kaufe alles\ngewinn"));
    hold = std::make_unique<HeldFile>(file);
    ok->click();
    QVERIFY(dialog.result() != QDialog::Accepted);
    QCOMPARE(recorder.messages, QStringList{"Der Spamfilter konnte nicht gespeichert werden: Datenbank belegt"});
    QCOMPARE(filter->toPlainText(), QStringLiteral("kaufe alles\ngewinn"));
    hold.reset();
    ok->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(main.getOption(QStringLiteral("spamfilter")).valueOr(QString()), QStringLiteral("kaufe alles\ngewinn"));
}

QTEST_MAIN(TestConversationPage)
#include "testconversationpage.moc"
