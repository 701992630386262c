// The message view of the conversations panel and what hangs off it: the rendered
// thread, the printable document, offers, the reply composer with its drops, the
// Shpock offer actions, the reply templates and the attachment save menu.
#include "craftedpictures.h"
#include "fakereplyclient.h"
#include "helddecode.h"
#include "messagerecorder.h"
#include "storagetesthelpers.h"
#include "windowtesthelpers.h"
#include "support/standinserver.h"
#include "support/templatedatabase.h"
#include "support/testdatadir.h"

#include "adlist/picturecache.h"
#include "app/appresources.h"
#include "app/mainwindow.h"
#include "common/clicklabel.h"
#include "common/dialogrunner.h"
#include "common/pictureloader.h"
#include "common/statics.h"
#include "conversations/aspectratiopixmaplabel.h"
#include "conversations/conframe.h"
#include "conversations/conversations.h"
#include "conversations/conwidget.h"
#include "conversations/messageth.h"
#include "conversations/picturedrop.h"
#include "conversations/saveasmenu.h"
#include "conversations/setupmessagetemplate.h"
#include "storage/cryptkeys.h"
#include "storage/dbfunc.h"
#include "storage/simplecrypt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <limits>
#include <memory>

namespace {

using Row = QMap<QString, QVariant>;

QJsonObject message(const QString &boundness, const QString &type, const QString &text, const QString &date,
                    const QJsonObject &extra = {})
{
    QJsonObject result{{"boundness", boundness}, {"type", type}, {"textShort", text}, {"receivedDate", date}};
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

QString document(const QJsonArray &messages, const QJsonObject &extra = {})
{
    QJsonObject result = extra;
    result.insert("messages", messages);
    return QString::fromUtf8(QJsonDocument(result).toJson());
}

void addConversation(Dbfunc &db, Row row)
{
    for (const char *column : {"adtitle", "buyername", "sellername", "adid", "boundness", "textshort", "jsontextdata",
                               "platform", "role", "cid", "cidlong"})
        if (!row.contains(QLatin1String(column)))
            row.insert(QLatin1String(column), QString());
    if (!row.contains("account"))
        row.insert("account", 1);
    if (!row.contains("receiveddate"))
        row.insert("receiveddate", "2024-01-01 10:00:00");
    QVERIFY2(db.insertSqlClean(row, "conversationsx") > 0, qPrintable(db.lastError));
}

// Account 1 (eBay Kleinanzeigen, "Anna"), account 2 (a private Shpock account), and the
// fixture thread: conversation 1 with three messages, two notes and one picture, unread
// in the inbox; conversation 2, newer and read, is the one shown first.
void fill(Dbfunc &db)
{
    QVERIFY2(db.setOption("acceptpriv", "1"), qPrintable(db.lastError));
    QVERIFY(db.insertSqlClean({{"id", 1}, {"accountname", "Anna"}, {"platform", "eBay Kleinanzeigen"}, {"username", "anna@x"}},
                              "accounts") > 0);
    SimpleCrypt crypt(CryptKeys::accountKey());
    QVERIFY(db.insertSqlClean({{"id", 2}, {"accountname", QString()}, {"platform", "shpock"}, {"username", "s@x.de"},
                               {"password", crypt.encryptToString(QStringLiteral("pw"))}, {"iscompany", 0}},
                              "accounts") > 0);
    const QJsonArray thread{
        message("INBOUND", "MESSAGE", "Hallo <b>x</b>", "2024-01-01 10:00:00",
                {{"attachments", QJsonArray{QJsonObject{{"url", "https://pics.example/1"}, {"title", "bild.jpg"}}}}}),
        message("OUTBOUND", "MESSAGE", "Antwort\r\nzwei", "2024-01-02 10:00:00"),
        message("INBOUND", "MESSAGE", "<script>alert(1)</script> https://example.org/x", "2024-01-03 10:00:00")};
    addConversation(db, {{"id", 1}, {"unread", 1}, {"adtitle", "Sofa <i>"}, {"adid", "123|456"}, {"role", "seller"},
                         {"platform", "eBay Kleinanzeigen"}, {"buyername", "Käufer"}, {"cid", "c1"},
                         {"receiveddate", "2024-01-03 10:00:00"}, {"jsontextdata", document(thread)}});
    addConversation(db, {{"id", 2}, {"adtitle", "Tisch"}, {"receiveddate", "2024-01-04 10:00:00"},
                         {"jsontextdata", document({message("INBOUND", "MESSAGE", "Noch da?", "2024-01-04 10:00:00")})}});
    QVERIFY(db.executeSQL("INSERT INTO conversationsx_notes (parentid, note, created) VALUES "
                          "(1, 'Notiz & eins', '2024-01-01 12:00:00'), (1, 'Notiz zwei', '2024-01-05 08:00:00')"));
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString folder = db.getCurrentMessageImageDir();
    QDir().mkpath(folder);
    QVERIFY(picture.save(folder + "/" + Statics::HashString("https://pics.example/1") + ".jpg", "JPG"));
}

void prepare(const std::function<void(Dbfunc &)> &fillDb)
{
    {
        Dbfunc db{QString()};
        fillDb(db);
    }
    Dbfunc::Close();
}

QListWidgetItem *rowOf(Conversations *panel, const QString &id)
{
    QListWidget *list = panel->GetItemWidget();
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->data(Conversations::kIdRole).toString() == id)
            return list->item(row);
    return nullptr;
}

void show(Conversations *panel, const QString &id)
{
    QListWidgetItem *item = rowOf(panel, id);
    QVERIFY2(item, qPrintable(id));
    panel->GetItemWidget()->setCurrentItem(item);
}

template<typename T>
T *child(QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning() << "missing" << name;
    return found;
}

QStringList buttonTexts(Conversations *panel, bool *enabled = nullptr)
{
    QStringList texts;
    for (QPushButton *button : panel->GetScrollArea()->findChildren<QPushButton *>()) {
        texts << button->text();
        if (enabled)
            *enabled = button->isEnabled();
    }
    return texts;
}

QJsonArray storedMessages(Dbfunc &db, const QString &id)
{
    const QString json = db.selectOne("SELECT jsontextdata FROM conversationsx WHERE id=?", {id.toLongLong()}).value();
    return QJsonDocument::fromJson(json.toUtf8()).object().value("messages").toArray();
}

QString euro(double amount)
{
    return QLocale().toCurrencyString(amount);
}

QMimeData *urlData(const QList<QUrl> &urls)
{
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}

} // namespace

class TestMessageView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fixtureThread();
    void slowPictureLeavesTheWindowAnswering();
    void undecodablePictureLeavesNoTrace();
    void rebuildLeavesTheReplyAreaAlone();
    void emptySelectionAndDrafts();
    void offers_data();
    void offers();
    void offerAmountBelongsToItsThread();
    void composerChecks();
    void failedReplyKeepsItsAttachments();
    void dropTargets();
    void droppedFiles();
    void attachmentChooserAndRemoval();
    void picturesTheReplyCanCarry_data();
    void picturesTheReplyCanCarry();
    void shpockActions();
    void templatesBox();
    void templateDialog();
    void saveMenu();

private:
    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<TemplateDatabase> m_template;
};

void TestMessageView::initTestCase()
{
    initAppResources();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
    // Currency texts follow the default locale; the data rows need it too.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

void TestMessageView::init()
{
    m_dir = std::make_unique<TestDataDir>();
    QVERIFY(m_template->copyIntoDataFolder());
    qApp->setProperty("windowIsOpen", 0);
    DialogRunner::setHandler([](QDialog *) { return int(QDialog::Rejected); });
}

void TestMessageView::cleanup()
{
    MessageTh::setClientFactory({});
    DialogRunner::clear();
    resetStorageState();
    m_dir.reset();
}

void TestMessageView::fixtureThread()
{
    prepare(fill);
    MainWindow window;
    Conversations *panel = window.conversations();
    clickFolder(window, -4);
    QCOMPARE(panel->GetCurrentSelectedId(), QStringLiteral("2"));
    FolderNode *inbox = window.folderModel()->findFolderWithId(-4);
    inbox->count = 5;
    QSignalSpy buttons(panel, &Conversations::UpdateButtons);

    show(panel, "1");
    QCOMPARE(buttons.size(), 1);
    // Read: stored first, then the list row and the counter.
    QCOMPARE(window.database()->selectOne("SELECT unread FROM conversationsx WHERE id=1").value(), QStringLiteral("0"));
    QCOMPARE(rowOf(panel, "1")->data(Conversations::kUnreadRole).toInt(), 0);
    QCOMPARE(inbox->count, 4);

    // Bubble, picture, first note (before the later message), bubble, bubble, the late note.
    const QList<QLabel *> &labels = panel->messageLabels;
    QCOMPARE(labels.size(), 6);
    QVERIFY(qobject_cast<AspectRatioPixmapLabel *>(labels.at(1)));
    QVERIFY(qobject_cast<ClickLabel *>(labels.at(2)));
    QVERIFY(qobject_cast<ClickLabel *>(labels.at(5)));
    QCOMPARE(labels.at(2)->property("textonly").toString(), QStringLiteral("Notiz & eins"));
    QCOMPARE(labels.at(2)->property("date").toString(), QStringLiteral("01.01.2024 12:00"));
    QVERIFY(labels.at(5)->text().contains("Notiz zwei"));

    const QString first = labels.at(0)->text();
    QVERIFY(first.contains("Hallo &lt;b&gt;x&lt;/b&gt;"));
    QVERIFY(first.contains(" über eBay Kleinanzeigen"));
    QVERIFY(first.contains("Käufer"));
    QVERIFY(first.contains("Anzeigennummer: 456"));
    QVERIFY(first.contains("01.01.2024 10:00 Uhr"));
    QCOMPARE(labels.at(0)->styleSheet(), QStringLiteral(".QLabel { background-color: white; color: black; border-radius: 10px;}"));
    QCOMPARE(labels.at(0)->property("datetime").toString(), QStringLiteral("2024-01-01 10:00:00"));
    QCOMPARE(labels.at(1)->styleSheet(), labels.at(0)->styleSheet());
    QTRY_VERIFY(!labels.at(1)->property("pixmap").value<QPixmap>().isNull());
    QCOMPARE(panel->attachmentMenus.size(), 1);
    QCOMPARE(panel->attachmentMenus.first()->filePath,
             QDir(window.database()->getCurrentMessageImageDir()).absolutePath() + "/"
                 + Statics::HashString("https://pics.example/1") + ".jpg");

    const QString own = labels.at(3)->text();
    QVERIFY(own.contains("<b>Du über „Anna“</b>"));
    QVERIFY(own.contains("Antwort <br> <br>zwei"));
    QVERIFY(!own.contains("Anzeigennummer"));
    QVERIFY(labels.at(3)->styleSheet().startsWith(".QLabel { margin-left:25px; background-color: " + panel->ownBubbleColor));

    const QString last = labels.at(4)->text();
    QVERIFY(last.contains("&lt;script&gt;alert(1)&lt;/script&gt;"));
    QVERIFY(last.contains("<a href=\"https://example.org/x\">"));
    QVERIFY(!last.contains("<script"));

    // The print document: escaped, pictures before their message, own bubbles on white.
    const QString print = panel->printDocument;
    QVERIFY(print.startsWith("<html><head><meta charset=\"utf-8\"><body><div style=\"margin: 20px\"><h2 align=center>"
                             "Nachrichtenverlauf zu<br/><small>Sofa &lt;i&gt; (Anzeigennummer: 123|456)</small></h2>"));
    QVERIFY(print.endsWith("</div></body></html>"));
    QVERIFY(!print.contains("<script"));
    QVERIFY(print.contains("Notiz &amp; eins"));
    QVERIFY(print.contains("background-color: rgb(245, 244, 247)"));
    QVERIFY(print.contains("background-color: rgb(255, 248, 190)"));
    QVERIFY(print.indexOf("<img alt=\"\" src=\"file://") < print.indexOf("Hallo &lt;b&gt;"));
    QVERIFY(print.contains("01.01.2024 10:00 Uhr"));
    if (panel->ownBubbleColor == QLatin1String("#6a8db5"))
        QVERIFY(print.contains("background-color: #fff; color: #000000"));

    // A row that is not unread leaves the counter alone.
    show(panel, "2");
    show(panel, "1");
    QCOMPARE(inbox->count, 4);
}

namespace {
// Puts `bytes` in place of the fixture thread's picture file; its path.
QString replaceFixturePicture(MainWindow &window, const QByteArray &bytes)
{
    const QString path = QDir(window.database()->getCurrentMessageImageDir()).absolutePath() + "/"
        + Statics::HashString("https://pics.example/1") + ".jpg";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qWarning() << "fixture picture not written" << path;
    return path;
}
} // namespace

// A conversation whose picture takes long to decode opens while the window goes on answering:
// the picture's frame stands empty and fills in once a picture thread has decoded it.
void TestMessageView::slowPictureLeavesTheWindowAnswering()
{
    prepare(fill);
    MainWindow window;
    Conversations *panel = window.conversations();
    clickFolder(window, -4);
    const QString path = replaceFixturePicture(window, CraftedPictures::noisyJpeg(3000, 2000));
    HeldDecode held(path);

    // The quickest of three openings, each reading the picture anew: a busy machine may hold the
    // window's thread now and then, a decode on it would hold every opening.
    qint64 quickest = std::numeric_limits<qint64>::max();
    for (int opening = 0; opening < 3; ++opening) {
        show(panel, "2");
        PictureCache::clearFiles();
        QElapsedTimer clock;
        clock.start();
        qint64 answered = -1;
        QTimer::singleShot(0, [&] { answered = clock.elapsed(); });
        show(panel, "1");
        QTRY_VERIFY(answered >= 0);
        quickest = qMin(quickest, answered);
    }
    QVERIFY2(quickest < 50, qPrintable(QString::number(quickest)));
    QCOMPARE(held.onWindowThread(), 0);
    const QList<QLabel *> &labels = panel->messageLabels;
    QCOMPARE(labels.size(), 6);
    QLabel *picture = labels.at(1);
    QVERIFY(qobject_cast<AspectRatioPixmapLabel *>(picture));
    QTest::qWait(100);
    QVERIFY(picture->pixmap(Qt::ReturnByValue).isNull());

    held.release();
    QTRY_VERIFY(!picture->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(picture->pixmap(Qt::ReturnByValue).width(), 640);
    QVERIFY(panel->printDocument.contains("<img alt=\"\" src=\"file://"));
}

// A picture that turns out not to decode takes its empty frame, its save menu and its place in
// the printed thread away again.
void TestMessageView::undecodablePictureLeavesNoTrace()
{
    prepare(fill);
    MainWindow window;
    Conversations *panel = window.conversations();
    clickFolder(window, -4);
    replaceFixturePicture(window, QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(5000, 'x'));
    PictureCache::clearFiles();
    show(panel, "1");
    QTRY_COMPARE(panel->messageLabels.size(), 5);
    for (QLabel *label : qAsConst(panel->messageLabels))
        QVERIFY(!qobject_cast<AspectRatioPixmapLabel *>(label));
    QVERIFY(panel->attachmentMenus.isEmpty());
    QVERIFY(!panel->printDocument.contains("<img"));
    QVERIFY(panel->printDocument.contains("Hallo &lt;b&gt;"));
}

void TestMessageView::rebuildLeavesTheReplyAreaAlone()
{
    prepare(fill);
    MainWindow window;
    Conversations *panel = window.conversations();
    clickFolder(window, -4);
    show(panel, "1");
    auto *field = child<QPlainTextEdit>(panel, "messageField");
    field->setPlainText("Ich tippe noch");
    QSignalSpy buttons(panel, &Conversations::UpdateButtons);
    panel->rebuildMessages();
    QCOMPARE(buttons.size(), 0);
    QCOMPARE(field->toPlainText(), QStringLiteral("Ich tippe noch"));
    QCOMPARE(panel->messageLabels.size(), 6);
    QVERIFY(qobject_cast<QLabel *>(panel->messageLabels.at(2)) && !qobject_cast<ClickLabel *>(panel->messageLabels.at(2)));
    QVERIFY(!panel->messageLabels.at(0)->text().contains("Anzeigennummer"));
    QVERIFY(panel->messageLabels.at(3)->text().contains("Antwort<br><br>zwei"));
    QVERIFY(panel->printDocument.startsWith("<html><head><meta charset=\"utf-8\"></head><body>"));
}

void TestMessageView::emptySelectionAndDrafts()
{
    prepare(fill);
    MainWindow window;
    Conversations *panel = window.conversations();
    clickFolder(window, -4);
    QListWidget *list = panel->GetItemWidget();
    rowOf(panel, "1")->setData(Conversations::kDraftRole, "Entwurf");
    rowOf(panel, "1")->setData(Conversations::kDraftFilesRole, "/x/a.png||");
    show(panel, "1");
    auto *field = child<QPlainTextEdit>(panel, "messageField");
    auto *attach = child<QPushButton>(panel, "toolButton");
    auto *remove = child<QPushButton>(panel, "DelAttachButton");
    auto *frame = child<QWidget>(panel, "frame_2");
    QCOMPARE(field->toPlainText(), QStringLiteral("Entwurf"));
    QCOMPARE(attach->text(), QStringLiteral("Anhang (2)"));
    QVERIFY(remove->isEnabled());
    QVERIFY(frame->isEnabled());
    const QString print = panel->printDocument;

    // A reply in flight keeps the frame closed and ends the thread with the notice.
    rowOf(panel, "1")->setData(Conversations::kSendingRole, "Entwurf");
    panel->on_messagelist_itemSelectionChanged();
    QVERIFY(!frame->isEnabled());
    QCOMPARE(panel->messageLabels.last()->text(), QStringLiteral("<b>Antwort wird gerade gesendet...</b>"));

    QSignalSpy buttons(panel, &Conversations::UpdateButtons);
    list->clearSelection();
    QCOMPARE(buttons.size(), 1);
    QVERIFY(field->toPlainText().isEmpty());
    QCOMPARE(attach->text(), QStringLiteral("Anhang"));
    QVERIFY(!remove->isEnabled());
    QVERIFY(panel->messageLabels.isEmpty());
    QVERIFY(!frame->isEnabled());
    QCOMPARE(panel->printDocument, print);
}

void TestMessageView::offers_data()
{
    QTest::addColumn<QString>("cid");
    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("frameShown");
    const QJsonObject fifty{{"offer", 50}};
    const QString when = "2024-01-01 10:00:00";
    const QJsonObject inboundOffer = message("INBOUND", "mo", "", when, fifty);
    QTest::newRow("inbound offer")
        << "OFFER" << document({inboundOffer}) << QStringList{"Angebot von " + euro(50) + " annehmen", "Gegenangebot machen"}
        << true << false;
    QTest::newRow("own acceptance") << "offer" << document({inboundOffer, message("OUTBOUND", "ao", "", when, fifty)})
                                    << QStringList{"Deal abbrechen!"} << true << false;
    QTest::newRow("own acceptance, accepted")
        << "OFFER"
        << document({inboundOffer, message("OUTBOUND", "ao", "", when, {{"offer", 50}, {"accepted", 1}})})
        << QStringList{"Deal abbrechen!"} << false << false;
    QTest::newRow("partner accepted") << "OFFER" << document({message("INBOUND", "ao", "", when, fifty)})
                                      << QStringList{"Deal bestätigen!"} << true << false;
    QTest::newRow("sold") << "OFFER" << document({inboundOffer, message("INBOUND", "cdc", "", when)}) << QStringList()
                          << true << true;
    QTest::newRow("cancelled") << "OFFER" << document({message("INBOUND", "ca_dc", "", when)}) << QStringList() << true
                               << false;
    QTest::newRow("no offer conversation") << "c9" << document({inboundOffer}) << QStringList() << true << true;
    QTest::newRow("offer only") << "c9"
                                << document({}, {{"paymentAnalyticsData", QJsonObject{{"itemPriceInEuroCent", 12000}}}})
                                << QStringList() << true << false;
}

void TestMessageView::offers()
{
    QFETCH(QString, cid);
    QFETCH(QString, json);
    QFETCH(QStringList, buttons);
    QFETCH(bool, enabled);
    QFETCH(bool, frameShown);
    prepare([&](Dbfunc &db) {
        fill(db);
        addConversation(db, {{"id", 9}, {"account", 2}, {"platform", "shpock"}, {"cid", cid}, {"role", "seller"},
                             {"receiveddate", "2024-02-01 10:00:00"}, {"jsontextdata", json}});
    });
    MainWindow window;
    Conversations *panel = window.conversations();
    clickFolder(window, -4);
    QCOMPARE(panel->GetCurrentSelectedId(), QStringLiteral("9"));
    bool active = true;
    QCOMPARE(buttonTexts(panel, &active), buttons);
    if (!buttons.isEmpty())
        QCOMPARE(active, enabled);
    QCOMPARE(!panel->findChild<QWidget *>("frame_2")->isHidden(), frameShown);
    if (QTest::currentDataTag() == QLatin1String("inbound offer")) {
        QVERIFY(panel->messageLabels.first()->text().contains("hat Dir ein Angebot über " + euro(50) + " gemacht"));
        QCOMPARE(panel->lastOfferAmount, 50.0);
        // The default locale's currency form: comma decimals, two places, the sign after the amount.
        QVERIFY(euro(50).startsWith("50,00") && euro(50).endsWith(QStringLiteral("€")));
    }
    if (QTest::currentDataTag() == QLatin1String("offer only"))
        QVERIFY(panel->messageLabels.first()->text().contains("ein Angebot über 120 EUR erhalten"));
}

void TestMessageView::offerAmountBelongsToItsThread()
{
    prepare([](Dbfunc &db) {
        fill(db);
        addConversation(db, {{"id", 9}, {"account", 2}, {"cid", "OFFER"}, {"receiveddate", "2024-02-01 10:00:00"},
                             {"jsontextdata", document({message("INBOUND", "mo", "", "2024-01-01 10:00:00", {{"offer", 50}})})}});
        addConversation(db, {{"id", 10}, {"account", 2}, {"cid", "OFFER"}, {"receiveddate", "2024-01-31 10:00:00"},
                             {"jsontextdata", document({message("INBOUND", "MESSAGE", "Hallo", "2024-01-01 10:00:00")})}});
    });
    MainWindow window;
    Conversations *panel = window.conversations();
    clickFolder(window, -4);
    QCOMPARE(panel->lastOfferAmount, 50.0);
    show(panel, "10");
    QCOMPARE(buttonTexts(panel), (QStringList{"Angebot von " + euro(0) + " annehmen", "Gegenangebot machen"}));
    QCOMPARE(panel->lastOfferAmount, 0.0);
}

void TestMessageView::composerChecks()
{
    prepare([](Dbfunc &db) {
        fill(db);
        for (int id = 20; id < 26; ++id)
            addConversation(db, {{"id", id}, {"adtitle", "Mehr"}, {"receiveddate", "2023-01-01 10:00:00"},
                                 {"jsontextdata", document({message("INBOUND", "MESSAGE", "?", "2023-01-01 10:00:00")})}});
    });
    FakeMarketplace market;
    MessageTh::setClientFactory([&market](const Row &, Dbfunc *) -> IApi * { return new FakeReplyClient(market); });
    MainWindow window;
    Conversations *panel = window.conversations();
    clickFolder(window, -4);
    QListWidget *list = panel->GetItemWidget();
    auto *field = child<QPlainTextEdit>(panel, "messageField");
    QStringList asked;
    DialogRunner::setHandler([&asked](QDialog *dialog) {
        asked << dialog->metaObject()->className();
        return int(QDialog::Rejected);
    });
    // Six rows ask first; No sends nothing. Five rows do not ask.
    list->clearSelection();
    for (int row = 0; row < 6; ++row)
        list->item(row)->setSelected(true);
    field->setPlainText("An alle");
    panel->on_pushButton_clicked();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(market.created, 0);
    QVERIFY(list->item(0)->data(Conversations::kSendingRole).toString().isEmpty());

    list->item(5)->setSelected(false);
    field->setPlainText("An fünf");
    QSignalSpy wake(panel, &Conversations::DoMessagesNow);
    panel->on_pushButton_clicked();
    QCOMPARE(asked.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(wake.size(), 5, 20000);
    QCOMPARE(market.texts, (QStringList{"An fünf", "An fünf", "An fünf", "An fünf", "An fünf"}));
    for (int row = 0; row < 5; ++row) {
        QVERIFY(list->item(row)->data(Conversations::kSendingRole).toString().isEmpty());
        QVERIFY(list->item(row)->data(Conversations::kDraftRole).toString().isEmpty());
    }
    // Typing stores the draft in the first selected row only.
    field->setPlainText("Nur hier");
    const QList<QListWidgetItem *> selected = list->selectedItems();
    QCOMPARE(selected.first()->data(Conversations::kDraftRole).toString(), QStringLiteral("Nur hier"));
    QVERIFY(selected.at(1)->data(Conversations::kDraftRole).toString().isEmpty());
}

void TestMessageView::failedReplyKeepsItsAttachments()
{
    prepare(fill);
    FakeMarketplace market;
    market.succeed = false;
    market.error = "Gesperrt";
    MessageTh::setClientFactory([&market](const Row &, Dbfunc *) -> IApi * { return new FakeReplyClient(market); });
    MainWindow window;
    Conversations *panel = window.conversations();
    clickFolder(window, -4);
    show(panel, "1");
    const QString picture = m_dir->dataPath() + "anhang.png";
    QImage(4, 4, QImage::Format_RGB32).save(picture);
    panel->hasADrop(picture);
    auto *field = child<QPlainTextEdit>(panel, "messageField");
    field->setPlainText("Mit Bild");
    QSignalSpy wake(panel, &Conversations::DoMessagesNow);
    panel->on_pushButton_clicked();
    QTRY_COMPARE(rowOf(panel, "1")->data(Conversations::kLastErrorRole).toString(), QStringLiteral("Gesperrt"));
    QCOMPARE(market.files, QList<QStringList>{QStringList{picture}});
    QCOMPARE(rowOf(panel, "1")->data(Conversations::kDraftFilesRole).toString(), picture);
    QCOMPARE(panel->attachmentFiles, QStringList{picture});
    QCOMPARE(field->toPlainText(), QStringLiteral("Mit Bild"));
    QCOMPARE(child<QPushButton>(panel, "toolButton")->text(), QStringLiteral("Anhang (1)"));
    QVERIFY(child<QWidget>(panel, "frame_2")->isEnabled());
    QCOMPARE(wake.size(), 0);
}

void TestMessageView::dropTargets()
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.jpg"), b = dir.filePath("b.png"), c = dir.filePath("c.gif");
    ConFrame frame;
    ConWidget widget;
    for (QWidget *target : {static_cast<QWidget *>(&frame), static_cast<QWidget *>(&widget)}) {
        QSignalSpy drops(target, SIGNAL(hasADrop(QString)));
        const auto drop = [&](QMimeData *data) {
            QDropEvent event(QPointF(1, 1), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
            if (target == &frame)
                PictureDrop::drop(&event, &frame);
            else
                PictureDrop::drop(&event, &widget);
            const bool accepted = event.isAccepted();
            delete data;
            return accepted;
        };
        QVERIFY(drop(urlData({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(c)})));
        QCOMPARE(drops.size(), 3);
        QCOMPARE(drops.at(0).at(0).toString(), a);
        QCOMPARE(drops.at(2).at(0).toString(), c);
        drops.clear();
        QVERIFY(drop(urlData({QUrl("https://proxy.example/http://pics.example/a.jpg")})));
        QCOMPARE(drops.takeFirst().at(0).toString(), QStringLiteral("/http://pics.example/a.jpg"));
        QVERIFY(drop(urlData({QUrl("https://pics.example/a.jpg")})));
        QCOMPARE(drops.takeFirst().at(0).toString(), QString());
        auto *image = new QMimeData;
        image->setImageData(QImage(2, 2, QImage::Format_RGB32));
        image->setUrls({QUrl::fromLocalFile(a)});
        QVERIFY(drop(image));
        auto *internal = new QMimeData;
        internal->setData("internal", "3");
        QVERIFY(drop(internal));
        QCOMPARE(drops.size(), 0);
        auto *text = new QMimeData;
        text->setText("nur Text");
        QDragEnterEvent refused(QPoint(1, 1), Qt::CopyAction, text, Qt::LeftButton, Qt::NoModifier);
        PictureDrop::enter(&refused, target);
        QVERIFY(!refused.isAccepted());
        QDragEnterEvent taken(QPoint(1, 1), Qt::CopyAction, internal = new QMimeData, Qt::LeftButton, Qt::NoModifier);
        internal->setData("internal", "3");
        PictureDrop::enter(&taken, target);
        QVERIFY(taken.isAccepted());
        delete internal;
        delete text;
    }
}

void TestMessageView::droppedFiles()
{
    prepare(fill);
    MainWindow window;
    Conversations *panel = window.conversations();
    clickFolder(window, -4);
    QListWidget *list = panel->GetItemWidget();
    list->item(0)->setSelected(true);
    list->item(1)->setSelected(true);
    const QString folder = m_dir->dataPath();
    QStringList files;
    for (const char *name : {"a.JPG", "b.pngx", "c.gif", "d.pdf"}) {
        QFile file(folder + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        files << file.fileName();
    }
    MessageRecorder recorder;
    QSignalSpy drops(child<ConWidget>(panel, "scrollAreaWidgetContents"), &ConWidget::hasADrop);
    // Drops on the message view reach the page through the drop target's signal.
    std::unique_ptr<QMimeData> data(
        urlData({QUrl::fromLocalFile(files.at(0)), QUrl::fromLocalFile(files.at(1)), QUrl::fromLocalFile(files.at(2))}));
    child<ConWidget>(panel, "scrollAreaWidgetContents")->getImagesFromMimeData(data.get());
    QCOMPARE(drops.size(), 3);
    panel->hasADrop(files.at(0));
    panel->hasADrop(folder + "fehlt.jpg");
    panel->hasADrop(files.at(3));
    QCOMPARE(recorder.messages,
             QStringList{files.at(3) + " ist keine Bilddatei, andere Formate können nicht als Anhang gesendet werden"});
    QCOMPARE(panel->attachmentFiles, files.mid(0, 3));
    const QString joined = files.mid(0, 3).join("||");
    QCOMPARE(list->item(0)->data(Conversations::kDraftFilesRole).toString(), joined);
    QCOMPARE(list->item(1)->data(Conversations::kDraftFilesRole).toString(), joined);
    QCOMPARE(child<QPushButton>(panel, "toolButton")->text(), QStringLiteral("Anhang (3)"));
}

void TestMessageView::attachmentChooserAndRemoval()
{
    prepare(fill);
    MainWindow window;
    Conversations *panel = window.conversations();
    clickFolder(window, -4);
    QListWidget *list = panel->GetItemWidget();
    list->item(0)->setSelected(true);
    list->item(1)->setSelected(true);
    const QString picture = m_dir->dataPath() + "x.jpg";
    QImage(4, 4, QImage::Format_RGB32).save(picture);
    QString filter;
    DialogRunner::setHandler([&](QDialog *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        if (!files)
            return int(QDialog::Rejected);
        filter = files->nameFilters().join(";;") + "|" + files->windowTitle();
        files->selectFile(picture);
        return int(QDialog::Accepted);
    });
    panel->on_toolButton_clicked();
    panel->on_toolButton_clicked();
    // Only the kinds a reply can carry: no HEIF photo, which nothing here reads.
    QCOMPARE(filter, QStringLiteral("Alle Bildformate (*.jpg *.jpeg *.png *.bmp *.gif *.webp);;JPEG (*.jpg *.jpeg);;"
                                    "PNG (*.png);;Bitmaps (*.bmp);;GIF (*.gif);;WebP (*.webp)|Bilder auswählen"));
    // The chooser adds a file chosen twice twice.
    QCOMPARE(panel->attachmentFiles, (QStringList{picture, picture}));
    DialogRunner::setHandler([](QDialog *) { return int(QDialog::Rejected); });
    panel->on_toolButton_clicked();
    QCOMPARE(panel->attachmentFiles.size(), 2);
    panel->on_DelAttachButton_clicked();
    QVERIFY(panel->attachmentFiles.isEmpty());
    QVERIFY(list->item(0)->data(Conversations::kDraftFilesRole).toString().isEmpty());
    QVERIFY(list->item(1)->data(Conversations::kDraftFilesRole).toString().isEmpty());
    QVERIFY(child<QPushButton>(panel, "DelAttachButton")->isHidden());
}

void TestMessageView::picturesTheReplyCanCarry_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("filter"); // empty: no chooser opens
    QTest::addColumn<QString>("told");   // what the seller reads on dropping a phone's HEIF photo
    QTest::newRow("eBay Kleinanzeigen")
        << "eBay Kleinanzeigen"
        << "Alle Bildformate (*.jpg *.jpeg *.png *.bmp *.gif *.webp);;JPEG (*.jpg *.jpeg);;PNG (*.png);;Bitmaps (*.bmp);;"
           "GIF (*.gif);;WebP (*.webp)"
        << "%1 kann nicht gesendet werden: diese Antwort kann nur Bilder im Format JPEG, PNG, BMP, GIF, WEBP enthalten";
    QTest::newRow("markt.de") << "markt.de" << "Alle Bildformate (*.jpg *.jpeg *.png);;JPEG (*.jpg *.jpeg);;PNG (*.png)"
                              << "%1 kann nicht gesendet werden: diese Antwort kann nur Bilder im Format JPEG, PNG enthalten";
    QTest::newRow("Shpock") << "shpock" << ""
                            << "%1 kann nicht gesendet werden: Antworten auf diese Unterhaltung können keine Bilder "
                               "enthalten";
}

// The chooser offers only the kinds of pictures the conversation's marketplace takes in a reply,
// and a dropped picture of another kind is refused at once.
void TestMessageView::picturesTheReplyCanCarry()
{
    QFETCH(QString, platform);
    QFETCH(QString, filter);
    QFETCH(QString, told);
    prepare([&platform](Dbfunc &db) {
        fill(db);
        addConversation(db, {{"id", 9}, {"platform", platform}, {"adtitle", "Lampe"}, {"receiveddate", "2024-02-01 10:00:00"},
                             {"jsontextdata", document({message("INBOUND", "MESSAGE", "Hallo", "2024-02-01 10:00:00")})}});
    });
    MainWindow window;
    Conversations *panel = window.conversations();
    clickFolder(window, -4);
    panel->GetItemWidget()->clearSelection();
    rowOf(panel, "9")->setSelected(true);
    QString offered;
    QStringList messages;
    DialogRunner::setHandler([&](QDialog *dialog) {
        if (auto *files = qobject_cast<QFileDialog *>(dialog))
            offered = files->nameFilters().join(";;");
        else
            messages << boxText(dialog);
        return int(QDialog::Rejected);
    });
    panel->on_toolButton_clicked();
    QCOMPARE(offered, filter);
    QCOMPARE(messages, filter.isEmpty() ? QStringList{"Antworten auf diese Unterhaltung können keine Bilder enthalten"}
                                        : QStringList());
    messages.clear();
    const QString photo = m_dir->dataPath() + "foto.heic";
    QFile heif(photo);
    QVERIFY(heif.open(QIODevice::WriteOnly));
    heif.write(QByteArray("\0\0\0\x18" "ftypheic", 12));
    heif.close();
    panel->hasADrop(photo);
    QCOMPARE(messages, QStringList{told.arg(photo)});
    QVERIFY(panel->attachmentFiles.isEmpty());
}

void TestMessageView::shpockActions()
{
    StandInServer server;
    qApp->setProperty("shpockapiurl", server.url("/shp"));
    qApp->setProperty("shpockplusurl", server.url("/plus"));
    qApp->setProperty("shpock_ActMakeOffer",
                      R"({"query":"ActMakeOffer","variables":{"itemId":"$itemid$","offer":$offer$,"actId":"$actid$","message":$message$,"groupId":"$groupid$"}})");
    qApp->setProperty("shpock_ActAcceptOffer",
                      R"({"query":"ActAcceptOffer","variables":{"itemId":"$itemid$","actId":"$actid$","message":$message$,"groupId":"$groupid$"}})");
    prepare([](Dbfunc &db) {
        fill(db);
        QJsonObject offer = message("INBOUND", "mo", "", "2024-01-01 10:00:00", {{"offer", 100}});
        offer.insert("cid", "o1");
        addConversation(db, {{"id", 9}, {"account", 2}, {"platform", "shpock"}, {"cid", "OFFER"}, {"cidlong", "offer_g7"},
                             {"adid", "it3"}, {"role", "seller"}, {"receiveddate", "2024-02-01 10:00:00"},
                             {"jsontextdata", document({offer})}});
    });
    MainWindow window;
    Dbfunc *db = window.database();
    Conversations *panel = window.conversations();
    clickFolder(window, -4);
    QCOMPARE(panel->GetCurrentSelectedId(), QStringLiteral("9"));
    rowOf(panel, "9")->setData(Conversations::kDraftRole, "Entwurf");

    // A cancelled dialog sends nothing.
    panel->makeAnOffer();
    QCOMPARE(server.requestCount(), 0);

    server.on("POST", "/shp/graphql", StandInReply::json(R"({"data":{"actMakeOffer":{}}})"));
    DialogRunner::setHandler([](QDialog *dialog) {
        dialog->findChild<QDoubleSpinBox *>("offerVal")->setValue(120);
        dialog->findChild<QLineEdit *>("offerComment")->setText("ok");
        return int(QDialog::Accepted);
    });
    panel->makeAnOffer();
    const QJsonArray messages = storedMessages(*db, "9");
    QCOMPARE(messages.size(), 2);
    const QJsonObject step = messages.last().toObject();
    QCOMPARE(step.value("type").toString(), QStringLiteral("mo"));
    QCOMPARE(step.value("offer").toDouble(), 120.0);
    QCOMPARE(step.value("textShort").toString(), QStringLiteral("ok"));
    QCOMPARE(step.value("boundness").toString(), QStringLiteral("OUTBOUND"));
    QVERIFY(!step.contains("accepted"));
    QVERIFY(rowOf(panel, "9")->data(Conversations::kDraftRole).toString().isEmpty());
    QVERIFY(panel->messageLabels.last()->text().contains("hast ein Angebot über " + euro(120) + " gemacht"));

    // A refusal shows the client's text and stores nothing.
    server.on("POST", "/shp/graphql", StandInReply::json(R"({"errors":[{"message":"zu spät"}]})"));
    MessageRecorder recorder;
    panel->acceptOffer();
    QCOMPARE(recorder.messages.size(), 1);
    QVERIFY(recorder.messages.first().startsWith("zu spät"));
    QCOMPARE(storedMessages(*db, "9").size(), 2);

    // One whose answer was lost went out once, may have arrived, and stores nothing.
    server.on("POST", "/shp/graphql", StandInReply::dropped());
    server.clearRequests();
    panel->acceptOffer();
    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(recorder.messages.last(), QStringLiteral("Gesendet, aber nicht bestätigt: ob es ankam, ist unbekannt. Bitte "
                                                      "in der Unterhaltung nachsehen, bevor Du es erneut versuchst."));
    QCOMPARE(storedMessages(*db, "9").size(), 2);

    server.on("POST", "/shp/graphql", StandInReply::json(R"({"data":{"actAcceptOffer":1}})"));
    panel->acceptOffer();
    const QJsonObject accepted = storedMessages(*db, "9").last().toObject();
    QCOMPARE(accepted.value("type").toString(), QStringLiteral("ao"));
    QCOMPARE(accepted.value("offer").toDouble(), 100.0);
    QCOMPARE(accepted.value("accepted").toInt(), 1);
    QCOMPARE(accepted.value("textShort").toString(),
             "Du hast das Angebot über " + euro(100) + " akzeptiert, Dein Partner muss den Deal noch bestätigen");
    bool active = true;
    QCOMPARE(buttonTexts(panel, &active), QStringList{"Deal abbrechen!"});
    QVERIFY(!active);
}

void TestMessageView::templatesBox()
{
    prepare([](Dbfunc &db) {
        fill(db);
        for (int id : {7, 8})
            QVERIFY(db.insertSqlClean({{"id", id}, {"accountname", QString("K%1").arg(id)}, {"platform", "eBay Kleinanzeigen"},
                                       {"username", QString("k%1@x").arg(id)}},
                                      "accounts") > 0);
        const QString sql = "INSERT INTO messagetemplates (account, messagename, messagetext, `separator`) VALUES (?, ?, ?, ?)";
        QVERIFY(db.executeSQL(sql, {0, "B alle", "Zu $TITLE$ von $buyername$ $price$", 1}));
        QVERIFY(db.executeSQL(sql, {7, "A sieben", "Sieben", 0}));
        QVERIFY(db.executeSQL(sql, {8, "C acht", "Acht", 0}));
        addConversation(db, {{"id", 30}, {"account", 7}, {"adid", "E7"}, {"buyername", "Bea"}, {"price", "5"},
                             {"receiveddate", "2024-03-01 10:00:00"}});
        addConversation(db, {{"id", 31}, {"account", 7}, {"adid", "E7"}, {"receiveddate", "2023-03-01 10:00:00"}});
        Row ad{{"title", "Lampe"}, {"itemid", "E7"}, {"price", "12"}};
        QVERIFY(db.insertSqlClean(ad, "items") > 0);
    });
    MainWindow window;
    Conversations *panel = window.conversations();
    clickFolder(window, -4);
    QCOMPARE(panel->GetCurrentSelectedId(), QStringLiteral("30"));
    QCOMPARE(panel->templateAccountId, 7);
    auto *box = child<QComboBox>(panel, "templateBox");
    QStringList entries;
    for (int index = 0; index < box->count(); ++index)
        entries << (box->itemData(index, Qt::AccessibleDescriptionRole).toString() == "separator" ? "--" : box->itemText(index));
    QCOMPARE(entries, (QStringList{"Text aus Vorlage wählen...", "--", "A sieben", "B alle", "--", "--", "Vorlagen bearbeiten"}));
    QCOMPARE(box->currentIndex(), 0);

    auto *field = child<QPlainTextEdit>(panel, "messageField");
    field->setPlainText(" \n ");
    box->setCurrentIndex(3);
    QCOMPARE(field->toPlainText(), QStringLiteral("Zu Lampe von Bea 12"));
    QCOMPARE(box->currentIndex(), 0);
    // Text present: inserted at the cursor.
    field->setPlainText("Hallo ");
    field->moveCursor(QTextCursor::End);
    box->setCurrentIndex(2);
    QCOMPARE(field->toPlainText(), QStringLiteral("Hallo Sieben"));
    // Two rows selected: the placeholders stay.
    rowOf(panel, "31")->setSelected(true);
    field->clear();
    box->setCurrentIndex(3);
    QCOMPARE(field->toPlainText(), QStringLiteral("Zu $TITLE$ von $buyername$ $price$"));

    // The edit entry opens the settings and rebuilds the box whatever they answer.
    QStringList opened;
    DialogRunner::setHandler([&opened](QDialog *dialog) {
        opened << dialog->metaObject()->className();
        return int(QDialog::Rejected);
    });
    QVERIFY(window.database()->executeSQL("DELETE FROM messagetemplates WHERE account=7"));
    box->setCurrentIndex(box->count() - 1);
    QCOMPARE(opened, QStringList{"Setup"});
    QCOMPARE(box->count(), 6);
    QCOMPARE(box->currentIndex(), 0);
}

void TestMessageView::templateDialog()
{
    prepare([](Dbfunc &db) {
        fill(db);
        QVERIFY(db.executeSQL("INSERT INTO messagetemplates (id, account, messagename, messagetext) VALUES (5, 99, 'Alt', 'x')"));
    });
    MainWindow window;
    Dbfunc *db = window.database();
    {
        MessageRecorder recorder;
        SetupMessageTemplate dialog(nullptr, 0);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Vorlage bearbeiten"));
        auto *accounts = child<QComboBox>(&dialog, "accountComboBox");
        QCOMPARE(accounts->itemText(0), QStringLiteral("Für alle Konten"));
        QCOMPARE(accounts->itemText(1), QStringLiteral("Anna"));
        QCOMPARE(accounts->itemText(2), QStringLiteral("s@x.de"));
        child<QLineEdit>(&dialog, "messagename")->setText("   ");
        dialog.accept();
        child<QLineEdit>(&dialog, "messagename")->setText("  O'Neil ");
        dialog.accept();
        QCOMPARE(recorder.messages, (QStringList{"Bitte eine Bezeichnung für die Vorlage angeben",
                                                 "Bitte einen Text für die Vorlage angeben"}));
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        child<QPlainTextEdit>(&dialog, "messagetext")->setPlainText(" it's ");
        accounts->setCurrentIndex(2);
        child<QCheckBox>(&dialog, "separator")->setChecked(true);
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    const DbRows stored = db->select("SELECT * FROM messagetemplates WHERE messagename='O''Neil'").value();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().value("messagetext").toString(), QStringLiteral(" it's "));
    QCOMPARE(stored.first().value("account").toInt(), 2);
    QCOMPARE(stored.first().value("separator").toInt(), 1);

    SetupMessageTemplate edit(nullptr, stored.first().value("id").toInt());
    QCOMPARE(child<QLineEdit>(&edit, "messagename")->text(), QStringLiteral("O'Neil"));
    QCOMPARE(child<QComboBox>(&edit, "accountComboBox")->currentIndex(), 2);
    QVERIFY(child<QCheckBox>(&edit, "separator")->isChecked());
    // A template of a removed account opens for all accounts and is stored so.
    SetupMessageTemplate orphan(nullptr, 5);
    QCOMPARE(child<QComboBox>(&orphan, "accountComboBox")->currentIndex(), 0);
    orphan.accept();
    QCOMPARE(db->selectOne("SELECT account FROM messagetemplates WHERE id=5").value(), QStringLiteral("0"));
}

void TestMessageView::saveMenu()
{
    QTemporaryDir dir;
    const QString source = dir.filePath("anhang.jpg");
    QImage picture(3, 3, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QVERIFY(picture.save(source, "JPG"));
    QWidget page;
    SaveAsMenu menu;
    menu.filePath = source;
    menu.dialogParent = &page;
    QCOMPARE(menu.actions().size(), 1);
    QCOMPARE(menu.actions().first()->text(), QStringLiteral("Anhang speichern..."));

    menu.actionSave();
    auto *dialog = page.findChild<QFileDialog *>();
    QVERIFY(dialog);
    QCOMPARE(dialog->defaultSuffix(), QStringLiteral("jpg"));
    QCOMPARE(dialog->directory().absolutePath(), QDir::home().absolutePath());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Wo soll ich den Anhang speichern?"));
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    dialog->close();

    // An existing target is replaced (the dialog asked before); a failed copy is told.
    const QString target = dir.filePath("ziel.jpg");
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("alt");
    old.close();
    menu.handleFileSaveAsBeforeCloseSelected(target);
    QFile copied(target);
    QVERIFY(copied.open(QIODevice::ReadOnly));
    QFile original(source);
    QVERIFY(original.open(QIODevice::ReadOnly));
    QCOMPARE(copied.readAll(), original.readAll());
    MessageRecorder recorder;
    menu.handleFileSaveAsBeforeCloseSelected(dir.filePath("fehlt/ziel.jpg"));
    QCOMPARE(recorder.messages, QStringList{"Der Anhang konnte nicht gespeichert werden."});
}

QTEST_MAIN(TestMessageView)
#include "testmessageview.moc"
