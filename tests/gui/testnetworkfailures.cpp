#include "base/ekclienttestkit.h"
#include "clienttestkit.h"
#include "standinserver.h"
#include "storagetesthelpers.h"
#include "templatedatabase.h"
#include "testdatadir.h"

#include "app/appresources.h"
#include "app/betadialog.h"
#include "app/mainwindow.h"
#include "common/dialogrunner.h"
#include "common/newslistitemmodel.h"
#include "common/statics.h"
#include "community/community.h"
#include "community/communitywidget.h"
#include "csvimport/csvimport.h"
#include "marketplaces/api_marktde.h"
#include "marketplaces/blockinghttp.h"
#include "settings/setup.h"
#include "storage/dbfunc.h"
#include "storage/newsitem.h"
#include "workers/ebaykl_lister.h"
#include "workers/threadhelper.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QAction>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QSettings>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// How the peer fails: answers with an error status, closes the connection without an
// answer, never answers, or nothing listens at all.
enum class Fault { Status500, Status404, Dropped, Hangs, Refused };

// A road from a request to what the seller reads of its failure; gets the base address.
using Road = std::function<QString(const QString &base)>;

QString labelsOf(QDialog *dialog)
{
    QStringList texts;
    for (const QLabel *label : dialog->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts.join(QLatin1Char('\n'));
}

// The texts of the message boxes shown while the road runs.
QString boxesDuring(const std::function<void()> &run)
{
    QStringList told;
    DialogRunner::setHandler([&told](QDialog *dialog) {
        told << labelsOf(dialog);
        return int(QDialog::Rejected);
    });
    run();
    DialogRunner::setHandler([](QDialog *) { return int(QDialog::Rejected); });
    return told.join(QLatin1Char('\n'));
}

QString newestFailureEntry(MainWindow &window)
{
    NewsListItemModel *feed = window.newsModel();
    for (int row = 0; row < feed->rowCount(); ++row) {
        const NewsItem *item = feed->GetItem(feed->index(row, 0));
        if (item && item->textinfo.contains(QLatin1String("Bildupload")))
            return item->textinfo;
    }
    return QString();
}

QString scrambled(const QString &plain)
{
    return EkTestEnvironment::scrambled(plain);
}

} // namespace

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Road)

class TestNetworkFailures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sellerReadsTheCause_data();
    void sellerReadsTheCause();

private:
    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<TemplateDatabase> m_template;
};

void TestNetworkFailures::initTestCase()
{
    initAppResources();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
    // The listing worker's first pass follows its start wait; here it starts at once.
    EbayKl_Lister::setWaitFunction([](EbayKl_Lister::Wait kind, int seconds, bool &shutdown, bool &runNow) {
        ThreadHelper::WaitSeconds(kind == EbayKl_Lister::Wait::First ? 0 : seconds, shutdown, runNow);
    });
}

void TestNetworkFailures::init()
{
    m_dir = std::make_unique<TestDataDir>();
    QVERIFY(m_template->copyIntoDataFolder());
    {
        Dbfunc db{QString()};
        QVERIFY2(db.setOption(QStringLiteral("acceptpriv"), QStringLiteral("1")), qPrintable(db.lastError));
    }
    Dbfunc::Close();
    qApp->setProperty("avapiurl", QStringLiteral("http://127.0.0.1:%1").arg(ClientTestKit::closedPort()));
    DialogRunner::setHandler([](QDialog *) { return int(QDialog::Rejected); });
    // A window of an earlier row ended the program's workers: each row runs as a program that runs.
    qApp->setProperty("AppDown", 0);
}

void TestNetworkFailures::cleanup()
{
    DialogRunner::clear();
    Dbfunc::Close();
    m_dir.reset();
}

void TestNetworkFailures::sellerReadsTheCause_data()
{
    QTest::addColumn<Road>("road");
    QTest::addColumn<QString>("path"); // the one the stand-in fails on
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("cause"); // German, in what the seller reads

    // A queued ad whose picture the relay refuses: the feed's error entry.
    const Road posting = [](const QString &base) {
        qApp->setProperty("avapiurl", base + QStringLiteral("/relay"));
        {
            Dbfunc db{QString()};
            requireWritten(db.executeSQL(QStringLiteral("INSERT INTO accounts (accountname, platform, username, password) "
                                                        "VALUES ('Erna', 'eBay Kleinanzeigen', 'erna@example.org', '')")),
                           db);
            QImage(40, 30, QImage::Format_RGB32).save(db.getCurrentAdImageDir() + QStringLiteral("rad.png"), "PNG");
            requireWritten(db.insertSqlClean({{"title", "Rad"}, {"desc", "Gut erhalten"}, {"price", 25}, {"folder", -2},
                                              {"folderold", -9}, {"pcname", Statics::GetComputerNameFromPC()}, {"is_edit", 0},
                                              {"account", 1}, {"ebay_active", 1}, {"categoryid", "161"},
                                              {"postalcode", "10115 [3331]"}, {"image", "rad.png"}},
                                             QStringLiteral("items")) > 0, db);
        }
        Dbfunc::Close();
        MainWindow window;
        window.show();
        emit window.DoListNow(true);
        QString entry;
        QElapsedTimer clock;
        clock.start();
        while ((entry = newestFailureEntry(window)).isEmpty() && clock.elapsed() < 20000)
            QTest::qWait(50);
        window.close();
        return entry;
    };
    const Road pictureUpload = [](const QString &base) {
        qApp->setProperty("avapiurl", base + QStringLiteral("/relay"));
        Dbfunc db{QString()};
        EkTestClient client(QStringLiteral("erna"), scrambled(QStringLiteral("pw")), QStringLiteral("tok"), &db);
        client.timeoutDivisor = 200; // 60 s become 300 ms
        const QString path = db.getCurrentAdImageDir() + QStringLiteral("p.png");
        QImage(20, 20, QImage::Format_RGB32).save(path, "PNG");
        QString thumbnail, canonical;
        client.SendImageToEbayApi(path, thumbnail, canonical);
        return client.GetLastErrorMessage();
    };
    const Road marktDeAds = [](const QString &base) {
        qApp->setProperty("marktdeapiurl", base + QStringLiteral("/m"));
        QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"))
            .setValue(QStringLiteral("marktde/partnerSecret"), QStringLiteral("geheim"));
        Dbfunc db{QString()};
        Api_MarktDe client(QStringLiteral("erna@example.org"), scrambled(QStringLiteral("pw")), &db);
        (void)client.GetMyAds(1);
        return client.GetLastErrorMessage();
    };
    const Road chatAccount = [](const QString &base) {
        return Community::requestAccount(base, QStringLiteral("erna"), QStringLiteral("pw"), QStringLiteral("linux"))
            .message;
    };
    const Road chatMessage = [](const QString &base) {
        qApp->setProperty("avapiurl", base + QStringLiteral("/relay"));
        Dbfunc db{QString()};
        requireWritten(db.setOption(QStringLiteral("CommunityName"), QStringLiteral("erna")), db);
        Community community;
        CommunityWidget chat(&db, nullptr, QString(), &community);
        chat.findChild<QTextEdit *>(QStringLiteral("textEdit"))->setPlainText(QStringLiteral("hallo"));
        return boxesDuring([&chat] { chat.sendMessageNow(); });
    };
    // The channel of a private chat is asked beside the window: the box comes once it failed.
    const Road privateChat = [](const QString &base) {
        qApp->setProperty("avapiurl", base + QStringLiteral("/relay"));
        {
            Dbfunc db{QString()};
            requireWritten(db.setOption(QStringLiteral("private_accepted"), QStringLiteral("1")), db);
        }
        Dbfunc::Close();
        QStringList told;
        DialogRunner::setHandler([&told](QDialog *dialog) {
            told << labelsOf(dialog);
            return int(QDialog::Rejected);
        });
        MainWindow window;
        if (!QMetaObject::invokeMethod(&window, "addCommunityItem", Qt::DirectConnection,
                                       Q_ARG(QString, QStringLiteral("Bert|||2")), Q_ARG(QString, QString())))
            return QStringLiteral("no user list");
        auto *users = window.findChild<QTreeView *>(QStringLiteral("CommunityView"));
        users->selectionModel()->select(users->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
        window.findChild<QAction *>(QStringLiteral("actionPrivate_Nachricht_senden"))->trigger();
        QElapsedTimer clock;
        clock.start();
        while (told.isEmpty() && clock.elapsed() < 10000)
            QTest::qWait(20);
        DialogRunner::setHandler([](QDialog *) { return int(QDialog::Rejected); });
        return told.join(QLatin1Char('\n'));
    };
    // Signing in to the chat uploads the chosen picture; the account check itself succeeds.
    const Road profilePicture = [](const QString &base) {
        StandInServer service;
        service.on("POST", "/relay/community/v2_checkaccount.php",
                   StandInReply::json(R"({"Ack":"Success","UserId":7,"Token":"tk"})"));
        qApp->setProperty("avapiurl", service.url(QStringLiteral("/relay")));
        qApp->setProperty("helpurl", base);
        Dbfunc db{QString()};
        const QString picture = db.getCurrentDataDir() + QStringLiteral("ich.png");
        QImage(16, 16, QImage::Format_RGB32).save(picture, "PNG");
        Community community;
        Setup dialog(nullptr, &community);
        dialog.findChild<QLineEdit *>(QStringLiteral("communityUsername"))->setText(QStringLiteral("erna"));
        dialog.findChild<QLineEdit *>(QStringLiteral("communityPassword"))->setText(QStringLiteral("pw"));
        QMetaObject::invokeMethod(&dialog, "handleFileSaveAsBeforeCloseSelectedProfile", Qt::DirectConnection,
                                  Q_ARG(QString, picture));
        return boxesDuring(
            [&dialog] { dialog.findChild<QPushButton *>(QStringLiteral("ConnectCommunityUser"))->click(); });
    };
    const Road csvFromUrl = [](const QString &base) {
        CsvImport dialog(5, nullptr);
        dialog.findChild<QLineEdit *>(QStringLiteral("URLField"))->setText(base + QStringLiteral("/export.csv"));
        return boxesDuring([&dialog] { dialog.findChild<QToolButton *>(QStringLiteral("toolButtonURL"))->click(); });
    };
    const Road betaFeed = [](const QString &base) {
        Dbfunc db{QString()};
        BetaDialog dialog(nullptr, &db, base);
        dialog.loadUpdates();
        return dialog.findChild<QLabel *>(QStringLiteral("infoLabel"))->text();
    };
    const Road shopJson = [](const QString &base) {
        QString failure;
        Statics::HttpGetJson(base + QStringLiteral("/wp-json/wc/v3/products"), QString(), {}, 5, nullptr, &failure);
        return failure;
    };
    const Road marketplaceRequest = [](const QString &base) {
        QNetworkAccessManager manager;
        return BlockingHttp::send(manager, QNetworkRequest(QUrl(base + QStringLiteral("/api"))), nullptr, 300).errorText;
    };

    const QString refused = QStringLiteral("die Verbindung wurde abgelehnt");
    const QString cutShort = QStringLiteral("wurde unterbrochen, bevor die Antwort vollständig war");
    const QString late = QStringLiteral("Zeitüberschreitung: 127.0.0.1 hat nicht rechtzeitig geantwortet");
    QTest::newRow("posting, picture upload, feed entry: status") << posting << "/relay/sendimage.php" << Fault::Status500
                                                                 << "127.0.0.1 antwortet mit HTTP-Status 500";
    QTest::newRow("picture upload: dropped") << pictureUpload << "/relay/sendimage.php" << Fault::Dropped << cutShort;
    QTest::newRow("picture upload: no answer") << pictureUpload << "/relay/sendimage.php" << Fault::Hangs << late;
    QTest::newRow("picture upload: refused") << pictureUpload << "" << Fault::Refused << refused;
    QTest::newRow("markt.de own ads: status") << marktDeAds << "*" << Fault::Status500 << "HTTP-Status 500";
    QTest::newRow("markt.de own ads: dropped") << marktDeAds << "*" << Fault::Dropped << cutShort;
    QTest::newRow("chat account check: status") << chatAccount << "/community/v2_checkaccount.php"
                                                << Fault::Status500 << "HTTP-Status 500";
    QTest::newRow("chat account check: refused") << chatAccount << "" << Fault::Refused << refused;
    QTest::newRow("chat message: status") << chatMessage << "/relay/community/v2_send.php" << Fault::Status500
                                          << "HTTP-Status 500";
    QTest::newRow("chat message: refused") << chatMessage << "" << Fault::Refused << refused;
    QTest::newRow("private chat: dropped") << privateChat << "/relay/adverdo_v2/v2_getdirectmessagechannel.php"
                                           << Fault::Dropped << cutShort;
    QTest::newRow("private chat: refused") << privateChat << "" << Fault::Refused << refused;
    QTest::newRow("profile picture upload: status") << profilePicture << "/adverdo_v2/v2_setuserimage.php"
                                                    << Fault::Status500 << "HTTP-Status 500";
    QTest::newRow("profile picture upload: refused") << profilePicture << "" << Fault::Refused << refused;
    QTest::newRow("CSV import from an address: status") << csvFromUrl << "/export.csv" << Fault::Status404
                                                        << "HTTP-Status 404";
    QTest::newRow("CSV import from an address: refused") << csvFromUrl << "" << Fault::Refused << refused;
    QTest::newRow("beta feed: dropped") << betaFeed << "/downloads/linux/monday-feed.php" << Fault::Dropped
                                        << cutShort;
    QTest::newRow("shop request: dropped") << shopJson << "/wp-json/wc/v3/products" << Fault::Dropped << cutShort;
    QTest::newRow("marketplace request: no answer") << marketplaceRequest << "/api" << Fault::Hangs << late;
}

// Every failed request a seller reads of names its cause in German; Qt's English error
// texts (and the JSON parser's about an empty answer) stay in the log.
void TestNetworkFailures::sellerReadsTheCause()
{
    QFETCH(Road, road);
    QFETCH(QString, path);
    QFETCH(Fault, fault);
    QFETCH(QString, cause);

    StandInServer server;
    QString base = server.url(QString());
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    StandInReply reply;
    switch (fault) {
    case Fault::Status500:
        reply = StandInReply::text("<html><body>Internal Server Error</body></html>", 500);
        break;
    case Fault::Status404:
        reply = StandInReply::text("Not Found", 404);
        break;
    case Fault::Dropped:
        reply = StandInReply::dropped();
        break;
    case Fault::Hangs:
        reply = StandInReply::stalled();
        break;
    case Fault::Refused:
        base = QStringLiteral("http://127.0.0.1:%1").arg(ClientTestKit::closedPort());
        break;
    }
    if (path == QLatin1String("*"))
        server.setFallback([reply](const RecordedRequest &) { return reply; });
    else if (!path.isEmpty())
        server.on("*", path, reply);

    const QString shown = road(base);
    QVERIFY2(shown.contains(cause), qPrintable(shown));
    static const QRegularExpression english(
        QStringLiteral("\\b(Error|error|transferring|replied|Connection|connection|refused|Operation|canceled|closed|"
                       "illegal|Unknown|timed|not found)\\b"));
    QVERIFY2(!english.match(shown).hasMatch(), qPrintable(shown));
}

QTEST_MAIN(TestNetworkFailures)
#include "testnetworkfailures.moc"
