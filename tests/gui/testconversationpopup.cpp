// The conversation pop-up: one window per conversation kept by the main window, its
// thread and reply, notes, deletion and blocking through the page's actions, the writing
// flag, the failure text and the notices on the private MariaDB server; the picture
// label that keeps the aspect ratio.
#include "fakereplyclient.h"
#include "messagerecorder.h"
#include "storagetesthelpers.h"
#include "support/mysqltestenv.h"
#include "support/templatedatabase.h"
#include "support/testdatadir.h"

#include "app/appresources.h"
#include "app/mainwindow.h"
#include "common/clicklabel.h"
#include "common/dialogrunner.h"
#include "common/statics.h"
#include "conversations/aspectratiopixmaplabel.h"
#include "conversations/conversationpopup.h"
#include "conversations/conversations.h"
#include "conversations/messageth.h"
#include "storage/dbfunc.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <functional>
#include <memory>

namespace {
using Row = QMap<QString, QVariant>;

QString thread(const QString &text)
{
    return QStringLiteral("{\"messages\":[{\"boundness\":\"INBOUND\",\"type\":\"MESSAGE\",\"textShort\":\"%1\","
                          "\"receivedDate\":\"2024-01-01 10:00:00\"}]}")
        .arg(text);
}

void fill(Dbfunc &db)
{
    const auto S = [](const char *text) { return QString::fromUtf8(text); };
    QVERIFY2(db.setOption(S("acceptpriv"), S("1")), qPrintable(db.lastError));
    QVERIFY(db.insertSqlClean({{S("id"), 1}, {S("accountname"), S("Anna")}, {S("platform"), S("Shpock")},
                               {S("username"), S("anna@x")}},
                              S("accounts"))
            > 0);
    for (const auto &conversation : {std::make_tuple(6, "Bank", "Noch da? <b>sofort</b>"),
                                     std::make_tuple(8, "Tisch", "Preis?")}) {
        const Row row{{S("id"), std::get<0>(conversation)}, {S("account"), 1},
                      {S("adtitle"), S(std::get<1>(conversation))}, {S("adid"), S("A1")},
                      {S("buyername"), S("Bert")}, {S("sellername"), S("Anna")}, {S("boundness"), S("INBOUND")},
                      {S("platform"), S("Shpock")}, {S("role"), S("seller")}, {S("textshort"), S("")},
                      {S("useridbuyer"), S("b-%1").arg(std::get<0>(conversation))},
                      {S("receiveddate"), S("2024-01-01 10:00:00")},
                      {S("jsontextdata"), thread(S(std::get<2>(conversation)))}};
        QVERIFY2(db.insertSqlClean(row, S("conversationsx")) > 0, qPrintable(db.lastError));
    }
    QVERIFY(db.executeSQL(S("INSERT INTO conversationsx_notes (parentid, note, created) "
                            "VALUES (6, 'Kommt Freitag', '2024-01-02 10:00:00')")));
}

// Answers every question with yes.
void agreeToAll()
{
    DialogRunner::setHandler([](QDialog *) { return int(QDialog::Accepted); });
}

void prepare(const std::function<void(Dbfunc &)> &fillDb)
{
    {
        Dbfunc db{QString()};
        fillDb(db);
    }
    Dbfunc::Close();
}

QString threadText(ConversationPopUp *popUp)
{
    QStringList texts;
    for (QLabel *label : popUp->page()->messageLabels)
        texts << label->text();
    return texts.join(QLatin1Char('|'));
}

// Answers the note dialog: its text replaced, or the delete box ticked.
void answerNoteDialog(const QString &text, bool remove, QString *title)
{
    DialogRunner::setHandler([=](QDialog *dialog) {
        *title = dialog->windowTitle();
        if (remove)
            dialog->findChild<QCheckBox *>(QStringLiteral("RemoveCheckBox"))->setChecked(true);
        else
            dialog->findChild<QPlainTextEdit *>()->setPlainText(text);
        return int(QDialog::Accepted);
    });
}

ClickLabel *noteLabel(ConversationPopUp *popUp)
{
    for (QLabel *label : popUp->page()->messageLabels)
        if (auto *note = qobject_cast<ClickLabel *>(label))
            return note;
    return nullptr;
}
} // namespace

class TestConversationPopUp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pictureLabelKeepsTheAspectRatio_data();
    void pictureLabelKeepsTheAspectRatio();
    void onePopUpPerConversation();
    void nothingWhileAModalWindowIsOpen();
    void unreadableConversationReportsTheFailure();
    void noteIsChangedAndDeleted();
    void deletionAndBlockingCloseTheWindow();
    void writingFlagFollowsTheReply();
    void noticesOnTheServer();

private:
    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<TemplateDatabase> m_template;
};

void TestConversationPopUp::initTestCase()
{
    initAppResources();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
}

void TestConversationPopUp::init()
{
    m_dir = std::make_unique<TestDataDir>();
    QVERIFY(m_template->copyIntoDataFolder());
    qApp->setProperty("windowIsOpen", 0);
    qApp->setProperty("i_write_a_message", 0);
    DialogRunner::setHandler([](QDialog *) { return int(QDialog::Rejected); });
}

void TestConversationPopUp::cleanup()
{
    DialogRunner::clear();
    MessageTh::setClientFactory({});
    resetStorageState();
    m_dir.reset();
}

void TestConversationPopUp::pictureLabelKeepsTheAspectRatio_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("label");
    QTest::addColumn<QSize>("shown");
    QTest::addColumn<int>("heightFor300");
    QTest::newRow("landscape in a square") << QSize(400, 200) << QSize(200, 200) << QSize(200, 100) << 150;
    QTest::newRow("portrait in a square") << QSize(200, 400) << QSize(200, 200) << QSize(100, 200) << 600;
    QTest::newRow("enlarged to a wide label") << QSize(40, 30) << QSize(400, 100) << QSize(133, 100) << 225;
    QTest::newRow("same ratio") << QSize(300, 150) << QSize(600, 300) << QSize(600, 300) << 150;
    QTest::newRow("one pixel high") << QSize(1000, 10) << QSize(50, 50) << QSize(50, 1) << 3;
}

void TestConversationPopUp::pictureLabelKeepsTheAspectRatio()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, label);
    QFETCH(QSize, shown);
    QFETCH(int, heightFor300);
    AspectRatioPixmapLabel view;
    view.show();
    QCOMPARE(view.minimumSize(), QSize(1, 1));
    QVERIFY(!view.hasHeightForWidth());
    view.resize(label);
    QPixmap pixmap(picture);
    pixmap.fill(Qt::red);
    view.setPixmap(pixmap);
    QVERIFY(view.hasHeightForWidth());
    QCOMPARE(view.pixmap(Qt::ReturnByValue).size(), shown);
    QCOMPARE(view.heightForWidth(300), heightFor300);
    QCOMPARE(view.sizeHint(), QSize(label.width(), view.heightForWidth(label.width())));
    // A resize scales the kept original again, not the shown copy.
    view.resize(label * 2);
    QCOMPARE(view.pixmap(Qt::ReturnByValue).size(), pixmap.size().scaled(label * 2, Qt::KeepAspectRatio));
}

void TestConversationPopUp::onePopUpPerConversation()
{
    prepare(fill);
    MainWindow window;
    Dbfunc *db = window.database();
    ConversationPopUp::ShowPopUp(db, &window, QStringLiteral("6"));
    QCOMPARE(window.popUps().size(), 1);
    ConversationPopUp *popUp = window.popUps().first();
    QCOMPARE(popUp, ConversationPopUp::find(QStringLiteral("6")));
    QCOMPARE(popUp->windowTitle(), QStringLiteral("Bank"));
    QVERIFY(popUp->isVisible());
    // The thread as the page draws it, the partner's markup as plain text, and no list.
    QVERIFY(threadText(popUp).contains(QStringLiteral("Noch da? &lt;b&gt;sofort&lt;/b&gt;")));
    QVERIFY(threadText(popUp).contains(QStringLiteral("Kommt Freitag")));
    QVERIFY(popUp->page()->GetItemWidget()->isHidden());
    QCOMPARE(popUp->page()->GetCurrentSelectedId(), QStringLiteral("6"));

    // A second call raises and reloads the open window.
    QVERIFY(db->executeSQL(QStringLiteral("UPDATE conversationsx SET adtitle = 'Gartenbank' WHERE id = 6")));
    ConversationPopUp::ShowPopUp(db, &window, QStringLiteral("6"));
    QCOMPARE(window.popUps(), QList<ConversationPopUp *>{popUp});
    QCOMPARE(popUp->windowTitle(), QStringLiteral("Gartenbank"));
    QVERIFY(db->executeSQL(QStringLiteral("UPDATE conversationsx SET adtitle = 'Bank' WHERE id = 6")));
    ConversationPopUp::RefreshPopUp(db, &window, QStringLiteral("6"));
    QCOMPARE(popUp->windowTitle(), QStringLiteral("Bank"));

    ConversationPopUp::ShowPopUp(db, &window, QStringLiteral("8"));
    QCOMPARE(window.popUps().size(), 2);
    QVERIFY(threadText(window.popUps().last()).contains(QStringLiteral("Preis?")));
    // The main page keeps its own connection beside the pop-ups' pages.
    window.conversations()->loadData(0, QString(), true);
    QCOMPARE(window.conversations()->GetItemWidget()->count(), 2);

    // A closed window leaves the list.
    popUp->close();
    QTRY_COMPARE(window.popUps().size(), 1);
    QCOMPARE(window.popUps().first()->conversationId(), QStringLiteral("8"));
    delete window.popUps().first();
    QVERIFY(window.popUps().isEmpty());
    // A page without its list leaves the user's split alone.
    const QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    QVERIFY(!settings.contains(QStringLiteral("conv_splitter/geometry")));
}

void TestConversationPopUp::nothingWhileAModalWindowIsOpen()
{
    prepare(fill);
    MainWindow window;
    qApp->setProperty("windowIsOpen", 1);
    ConversationPopUp::ShowPopUp(window.database(), &window, QStringLiteral("6"));
    QVERIFY(window.popUps().isEmpty());
    QVERIFY(!ConversationPopUp::find(QStringLiteral("6")));
}

void TestConversationPopUp::unreadableConversationReportsTheFailure()
{
    prepare(fill);
    MainWindow window;
    MessageRecorder recorder;
    ConversationPopUp::ShowPopUp(window.database(), &window, QStringLiteral("77"));
    QVERIFY(window.popUps().isEmpty());
    QVERIFY(!ConversationPopUp::find(QStringLiteral("77")));
    QCOMPARE(recorder.messages,
             QStringList{QStringLiteral("Das Nachrichtenfenster konnte aufgrund eines Fehlers nicht geöffnet werden")});
}

void TestConversationPopUp::noteIsChangedAndDeleted()
{
    prepare(fill);
    MainWindow window;
    Dbfunc *db = window.database();
    ConversationPopUp::ShowPopUp(db, &window, QStringLiteral("6"));
    ConversationPopUp *popUp = window.popUps().value(0);
    QVERIFY(popUp);
    QSignalSpy updates(popUp, &ConversationPopUp::UpdateAMessage);
    ClickLabel *note = noteLabel(popUp);
    QVERIFY(note);
    const QString noteId = note->property("myid").toString();

    QString title;
    answerNoteDialog(QStringLiteral("Kommt Samstag <i>spät</i>"), false, &title);
    emit note->doubleClicked(noteId);
    QCOMPARE(title, QStringLiteral("Notiz ändern"));
    QCOMPARE(db->selectOne(QStringLiteral("SELECT note FROM conversationsx_notes WHERE id = ?"), {noteId}).value(),
             QStringLiteral("Kommt Samstag <i>spät</i>"));
    QVERIFY(threadText(popUp).contains(QStringLiteral("Kommt Samstag &lt;i&gt;spät&lt;/i&gt;")));
    QCOMPARE(updates.size(), 1);

    // The redrawn note answers the double click as well.
    note = noteLabel(popUp);
    QVERIFY(note);
    answerNoteDialog(QString(), true, &title);
    emit note->doubleClicked(noteId);
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM conversationsx_notes WHERE parentid = 6")).value(), 0);
    QVERIFY(!noteLabel(popUp));
    QCOMPARE(updates.size(), 2);

    // Cancelled: nothing changes.
    QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO conversationsx_notes (parentid, note) VALUES (6, 'Neu')")));
    popUp->reload();
    DialogRunner::setHandler([](QDialog *) { return int(QDialog::Rejected); });
    emit noteLabel(popUp)->doubleClicked(noteLabel(popUp)->property("myid").toString());
    QCOMPARE(db->selectOne(QStringLiteral("SELECT note FROM conversationsx_notes WHERE parentid = 6")).value(),
             QStringLiteral("Neu"));
    QCOMPARE(updates.size(), 2);
    delete popUp;
}

void TestConversationPopUp::deletionAndBlockingCloseTheWindow()
{
    prepare(fill);
    MainWindow window;
    Dbfunc *db = window.database();
    ConversationPopUp::ShowPopUp(db, &window, QStringLiteral("6"));
    ConversationPopUp::ShowPopUp(db, &window, QStringLiteral("8"));
    QCOMPARE(window.popUps().size(), 2);
    ConversationPopUp *blocked = window.popUps().at(0);
    ConversationPopUp *deleted = window.popUps().at(1);
    QSignalSpy blockedLeft(blocked, &ConversationPopUp::RemoveAMessage);
    QSignalSpy deletedLeft(deleted, &ConversationPopUp::RemoveAMessage);

    // Refused at the question: nothing happens.
    QTest::mouseClick(deleted->findChild<QPushButton *>(QStringLiteral("pushButton_2")), Qt::LeftButton);
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM conversationsx WHERE id = 8")).value(), 1);
    QVERIFY(deleted->isVisible());

    agreeToAll();
    QTest::mouseClick(deleted->findChild<QPushButton *>(QStringLiteral("pushButton_2")), Qt::LeftButton);
    QCOMPARE(db->selectCount(QStringLiteral("SELECT id FROM conversationsx WHERE id = 8")).value(), 0);
    QTRY_COMPARE(deletedLeft.size(), 1);
    QCOMPARE(deletedLeft.first().first().toString(), QStringLiteral("8"));

    blocked->findChild<QWidget *>(QStringLiteral("frame_2"))->setEnabled(true);
    QTest::mouseClick(blocked->findChild<QPushButton *>(QStringLiteral("ButtonBlock")), Qt::LeftButton);
    QCOMPARE(db->selectOne(QStringLiteral("SELECT folder FROM conversationsx WHERE id = 6")).value(), QStringLiteral("-50"));
    QVERIFY(db->isBlackListed(QStringLiteral("b-6"), QStringLiteral("Shpock")).value());
    QTRY_COMPARE(blockedLeft.size(), 1);
    QTRY_VERIFY(window.popUps().isEmpty());
}

void TestConversationPopUp::writingFlagFollowsTheReply()
{
    prepare(fill);
    FakeMarketplace market;
    market.succeed = false;
    market.error = QStringLiteral("abgelehnt");
    MessageTh::setClientFactory([&market](const Row &, Dbfunc *) -> IApi * { return new FakeReplyClient(market); });
    MainWindow window;
    ConversationPopUp::ShowPopUp(window.database(), &window, QStringLiteral("6"));
    ConversationPopUp *popUp = window.popUps().value(0);
    QVERIFY(popUp);
    const auto writing = [] { return qApp->property("i_write_a_message").toInt(); };
    popUp->findChild<QWidget *>(QStringLiteral("frame_2"))->setEnabled(true);
    auto *field = popUp->findChild<QPlainTextEdit *>(QStringLiteral("messageField"));
    QCOMPARE(writing(), 0);

    QTest::keyClicks(field, QStringLiteral("Ja"));
    QCOMPARE(writing(), 1);
    // Sent through the page's reply worker; refused, and the flag is back at 0.
    QTest::mouseClick(popUp->findChild<QPushButton *>(QStringLiteral("pushButton")), Qt::LeftButton);
    QCOMPARE(writing(), 0);
    // Waits for the worker's result, not just the reply: the worker still reads the refusal from
    // the marketplace and stores it after that, and the marketplace dies with this function.
    QListWidgetItem *row = popUp->page()->GetItemWidget()->item(0);
    QVERIFY(row);
    QTRY_COMPARE_WITH_TIMEOUT(row->data(Conversations::kLastErrorRole).toString(), QStringLiteral("abgelehnt"),
                              10000);
    QCOMPARE(market.replies(), 1);
    QCOMPARE(market.texts, QStringList{QStringLiteral("Ja")});

    popUp->findChild<QWidget *>(QStringLiteral("frame_2"))->setEnabled(true);
    QTest::keyClicks(field, QStringLiteral("!"));
    QCOMPARE(writing(), 1);
    popUp->close();
    QCOMPARE(writing(), 0);
    QTRY_VERIFY(window.popUps().isEmpty());
}

void TestConversationPopUp::noticesOnTheServer()
{
    const MySqlTestEnv env = MySqlTestEnv::fromEnvironment();
    MYSQL_REQUIRE_OR_SKIP(env);
    const QString name = env.createScratchDatabase(QStringLiteral("adv_popup_sync"));
    QVERIFY(!name.isEmpty());
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/');
    writeMysqlSetup(dataDir, env.host, env.port, env.user, env.password, name, true);
    prepare([](Dbfunc &db) {
        QVERIFY(db.isMysql);
        fill(db);
    });
    FakeMarketplace market;
    MessageTh::setClientFactory([&market](const Row &, Dbfunc *) -> IApi * { return new FakeReplyClient(market); });
    MainWindow window;
    QVERIFY(!window.startAborted());
    Dbfunc *db = window.database();
    // Another workstation seen a moment ago takes the notices.
    QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO clients (pcname, lastupdate) VALUES ('anderer', "
                                          "DATE_FORMAT(NOW(), '%Y-%m-%d %H:%i:%s'))")));
    const auto notices = [db] {
        QStringList actions;
        for (const DbRow &row : db->select(QStringLiteral("SELECT action FROM clients_info WHERE pcname = 'anderer' "
                                                          "ORDER BY id")).value())
            actions << row.value(QStringLiteral("action")).toString();
        return actions;
    };

    ConversationPopUp::ShowPopUp(db, &window, QStringLiteral("6"));
    ConversationPopUp *popUp = window.popUps().value(0);
    QVERIFY(popUp);
    QSignalSpy wake(popUp, &ConversationPopUp::DoMessagesNow);
    popUp->findChild<QWidget *>(QStringLiteral("frame_2"))->setEnabled(true);
    popUp->findChild<QPlainTextEdit *>(QStringLiteral("messageField"))->setPlainText(QStringLiteral("Ja, noch da"));
    QTest::mouseClick(popUp->findChild<QPushButton *>(QStringLiteral("pushButton")), Qt::LeftButton);
    QVERIFY(wake.wait(10000));
    QCOMPARE(notices(), QStringList{QStringLiteral("convmarker:6:0")});

    QString title;
    answerNoteDialog(QStringLiteral("Abholung"), false, &title);
    ClickLabel *note = noteLabel(popUp);
    QVERIFY(note);
    emit note->doubleClicked(note->property("myid").toString());
    QCOMPARE(notices(), (QStringList{QStringLiteral("convmarker:6:0"), QStringLiteral("convmarker:6:0")}));

    agreeToAll();
    popUp->findChild<QWidget *>(QStringLiteral("frame_2"))->setEnabled(true);
    QTest::mouseClick(popUp->findChild<QPushButton *>(QStringLiteral("ButtonBlock")), Qt::LeftButton);
    QCOMPARE(notices().mid(2), QStringList{QStringLiteral("convmove:6:-50")});
    QTRY_VERIFY(window.popUps().isEmpty());

    ConversationPopUp::ShowPopUp(db, &window, QStringLiteral("8"));
    QVERIFY(window.popUps().value(0));
    QTest::mouseClick(window.popUps().first()->findChild<QPushButton *>(QStringLiteral("pushButton_2")),
                      Qt::LeftButton);
    QCOMPARE(notices().mid(3), QStringList{QStringLiteral("convremove:8:0")});
    QTRY_VERIFY(window.popUps().isEmpty());
}

QTEST_MAIN(TestConversationPopUp)
#include "testconversationpopup.moc"
