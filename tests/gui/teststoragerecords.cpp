#include "messagerecorder.h"
#include "storagetesthelpers.h"
#include "testdatadir.h"

#include "common/counttext.h"
#include "common/pageguard.h"
#include "common/refusedpictures.h"
#include "common/statics.h"
#include "storage/accountdatabase.h"
#include "storage/accountitem.h"
#include "storage/aditem.h"
#include "storage/conversationitem.h"
#include "storage/cryptkeys.h"
#include "storage/dbfunc.h"
#include "storage/newsitem.h"
#include "storage/simplecrypt.h"
#include "storage/usernotice.h"
#include "workers/threadhelper.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {
const QString kEuro = QStringLiteral("\u20AC");

// A worker loop on its own thread that waits with the shared wait step.
class WaitingWorker : public QObject
{
    Q_OBJECT
public:
    bool stop = false;
    bool wakeFlag = false;
    qint64 elapsedMs = -1;

public slots:
    void runLoop(int seconds)
    {
        QElapsedTimer timer;
        timer.start();
        ThreadHelper::WaitSeconds(seconds, stop, wakeFlag);
        elapsedMs = timer.elapsed();
        emit finished();
    }
    void wake() { wakeFlag = true; }

signals:
    void finished();
};
} // namespace

class TestStorageRecords : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newsIcon_data();
    void newsIcon();
    void newsCleanText_data();
    void newsCleanText();
    void newsPriceText_data();
    void newsPriceText();
    void newsDefaultsAndCopies();
    void selectNewsFilters();

    void adAndConversationDefaults();

    void waitSecondsAtOnce_data();
    void waitSecondsAtOnce();
    void waitSecondsSleepsOnce();
    void workerEndsItsWait_data();
    void workerEndsItsWait();

    void accountRoundTrip();
    void accountReadRules();

    void sizeText_data();
    void sizeText();
    void cleanDbRemovesAndReports();

private:
    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_main;
};

void TestStorageRecords::init()
{
    m_dir.reset(new TestDataDir);
    resetStorageState();
    qApp->setProperty("AppDown", 0);
}

void TestStorageRecords::cleanup()
{
    m_main.reset();
    resetStorageState();
    qApp->setProperty("AppDown", 0);
    m_dir.reset();
}

void TestStorageRecords::newsIcon_data()
{
    QTest::addColumn<QString>("infotype");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("icon");
    const QString del = QStringLiteral(":/image32/images32/delete-file.png");
    const QList<QPair<QString, QString>> plain = {
        {"visitors", ":/image32/images32/Eye.png"},
        {"backup", ":/image32/images32/Maintenance.png"},
        {"backupfail", ":/image32/images32/Prohibit.png"},
        {"update", ":/image32/images32/Order.png"},
        {"sync", ":/image32/images32/Order.png"},
        {"extend", ":/image32/images32/Go-into.png"},
        {"isendmessage", ":/image32/images32/paper-plane.png"},
        {"newad", ":/image32/images32/Wizard.png"},
        {"newindividual", ":/image32/images32/box.png"},
        {"isokfolder", ":/smallimages/images/folder_green.png"},
        {"editad", ":/image32/images32/Open-folder-accept.png"},
        {"warning", ":/image32/images32/Warning.png"},
        {"newaderror", del}, {"removeitem", del},
        {"end", ":/image32/images32/Open-folder-delete.png"},
        {"extendfail", del}, {"xfail", del}, {"endfail", del},
        {"pause", ":/image32/images32/Pause.png"}, {"pausefail", del},
        {"resume", ":/image32/images32/Continue.png"}, {"resumefail", del},
        {"newmessage", ":/image32/images32/Mailbox.png"},
        {"newsearch", ":/image32/images32/Analysis.png"},
        {"newshopware", ":/smallimages/images/sw-icon_blue32.png"},
        {"newjtl", ":/smallimages/images/jtl.png"},
        {"newebay", ":/smallimages/images/ebaybag.png"},
        {"newplentymarkets", ":/smallimages/images/plentymarkets_logo_400x400.png"},
        {"newafterbuy", ":/smallimages/images/AB_okay.png"},
        {"newmagento", ":/smallimages/images/magento-logo-png.png"},
        {"gebraucht", ":/smallimages/images/gebraucht_logo.png"},
        {"shpock", ":/smallimages/images/shpock.png"},
        {"sale", ":/smallimages/images/budget.png"},
        {"answer", ":/svg/images512/paper-plane_512.png"},
        {"progress", ":/smallimages/images/Clock.png"},
        {"info", ":/smallimages/images/Bulb32.png"},
        {"newwoocommerce", ":/smallimages/images/woocommerce.png"},
        {"refreshad", ":/image32/images32/Order.png"},
        {"Visitors", ""}, {"", ""}, {"unknown", ""},
    };
    for (const auto &pair : plain)
        QTest::newRow(qPrintable(pair.first.isEmpty() ? QStringLiteral("(empty)") : pair.first))
            << pair.first << QString() << pair.second;
    QTest::newRow("watchers, fewer") << "watchers" << "1 weniger WATCHNEG" << ":/image32/images32/Prohibit.png";
    QTest::newRow("watchers, more") << "watchers" << "1 mehr" << ":/smallimages/images32/Star.png";
    QTest::newRow("negative text on another type") << "visitors" << "WATCHNEG" << ":/image32/images32/Eye.png";
}

void TestStorageRecords::newsIcon()
{
    QFETCH(QString, infotype);
    QFETCH(QString, text);
    QFETCH(QString, icon);
    NewsItem item;
    item.infotype = infotype;
    item.textinfo = text;
    QCOMPARE(item.GetImageUrl(), icon);
}

namespace {
// The text of a listing that stated `total` entries, read `pages` pages holding `read` distinct
// ones, and ended on an empty page.
QString listingText(qint64 total, int pages, int read)
{
    PageGuard guard("Quoka");
    guard.statesTotal(total);
    for (int page = 1; page < pages; ++page) {
        guard.admit(QByteArray::number(page));
        const int items = page <= read ? 1 : 0;
        if (items > 0)
            guard.bringsNew({QString::number(page)});
        guard.more(items, true);
    }
    guard.admit(QByteArray("end"));
    guard.more(0, total < 0);
    return guard.cutShortText();
}

QString refusedText(int pictures)
{
    RefusedPictures refused;
    for (int n = 1; n <= pictures; ++n)
        refused.note(QStringLiteral("p%1.jpg").arg(n), QStringLiteral("zu groß"));
    return refused.text();
}
} // namespace

// The feed shows an entry as stored: a count of 1 stays a figure, and every text that holds a
// count reads in the number the count asks for, as the workers store them.
void TestStorageRecords::newsCleanText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clean");
    QTest::newRow("watchers fewer") << "Die Anzeige hat 1 Beobachter weniger auf shpockWATCHNEG"
                                    << "Die Anzeige hat 1 Beobachter weniger auf shpock";
    QTest::newRow("listing cut on an empty first page")
        << listingText(-1, 1, 0)
        << "Die Liste von Quoka wurde nach 1 Seite abgebrochen: Seite 1 war leer, obwohl die Liste weitere Einträge "
           "nennt.";
    QTest::newRow("listing cut on an empty second page")
        << listingText(-1, 2, 1)
        << "Die Liste von Quoka wurde nach 2 Seiten abgebrochen: Seite 2 war leer, obwohl die Liste weitere Einträge "
           "nennt.";
    QTest::newRow("listing of one entry, none read") << listingText(1, 1, 0)
                                                      << "Die Liste von Quoka ist unvollständig: sie nennt 1 Eintrag, "
                                                         "gelesen wurden 0.";
    QTest::newRow("listing of two entries, one read") << listingText(2, 2, 1)
                                                       << "Die Liste von Quoka ist unvollständig: sie nennt 2 Einträge, "
                                                          "gelesen wurde 1.";
    QTest::newRow("listing of three entries, two read") << listingText(3, 3, 2)
                                                         << "Die Liste von Quoka ist unvollständig: sie nennt 3 "
                                                            "Einträge, gelesen wurden 2.";
    QTest::newRow("one picture refused") << refusedText(1) << "1 Bild nicht übernommen: p1.jpg: zu groß";
    QTest::newRow("two pictures refused") << refusedText(2)
                                          << "2 Bilder nicht übernommen: p1.jpg: zu groß; p2.jpg: zu groß";
    QTest::newRow("one new visitor") << CounterText::newVisitors(1, QStringLiteral("Quoka"))
                                     << "Die Anzeige hat 1 neuen Besucher auf Quoka";
    QTest::newRow("two new visitors") << CounterText::newVisitors(2, QStringLiteral("Quoka"))
                                      << "Die Anzeige hat 2 neue Besucher auf Quoka";
    QTest::newRow("one new watcher") << CounterText::newWatchers(1, QStringLiteral("eBay Kleinanzeigen"))
                                     << "Die Anzeige hat 1 neuen Beobachter auf eBay Kleinanzeigen";
    QTest::newRow("two watchers fewer") << CounterText::fewerWatchers(2, QStringLiteral("shpock"))
                                        << "Die Anzeige hat 2 Beobachter weniger auf shpock";
    QTest::newRow("no page") << countText(0, "nach %1 Seite", "nach %1 Seiten") << "nach 0 Seiten";
    QTest::newRow("crlf runs") << "a\r\n\r\nb" << "a, b";
    QTest::newRow("lf runs") << "a\n\n\nb" << "a, b";
    QTest::newRow("cr alone") << "a\rb" << "a, b";
    QTest::newRow("html cut") << "x<p class=\"y\">more</p>" << "x";
    QTest::newRow("empty") << "" << "";
}

void TestStorageRecords::newsCleanText()
{
    QFETCH(QString, text);
    QFETCH(QString, clean);
    NewsItem item;
    item.textinfo = text;
    QCOMPARE(item.GetCleanTextInfo(), clean);
}

void TestStorageRecords::newsPriceText_data()
{
    QTest::addColumn<int>("price");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("currency");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << 0 << 0 << "CHF" << "";
    QTest::newRow("euro") << 5 << 0 << kEuro << QString("5 " + kEuro);
    QTest::newRow("empty currency") << 5 << 0 << "" << QString("5 " + kEuro);
    QTest::newRow("francs") << 5 << 0 << "CHF" << "5 CHF";
    QTest::newRow("negotiable") << 25 << 1 << kEuro << QString("25 " + kEuro + " VB");
    QTest::newRow("give away") << 0 << 2 << kEuro << "Zu verschenken";
    QTest::newRow("swap") << 3 << 3 << kEuro << "Tauschen";
    QTest::newRow("best price") << 3 << 4 << kEuro << "Bester Preis";
}

void TestStorageRecords::newsPriceText()
{
    QFETCH(int, price);
    QFETCH(int, type);
    QFETCH(QString, currency);
    QFETCH(QString, text);
    NewsItem item;
    item.price = price;
    item.pricetype = type;
    item.currency = currency;
    QCOMPARE(item.GetPriceText(), text);
}

void TestStorageRecords::newsDefaultsAndCopies()
{
    NewsItem item;
    QCOMPARE(item.id, 0);
    QCOMPARE(item.price, 0);
    QVERIFY(item.indate.isNull());
    QCOMPARE(item.currency, kEuro);
    QVERIFY(item.row.isEmpty() && item.title.isEmpty());

    item.row.insert(QStringLiteral("title"), QStringLiteral("a"));
    NewsItem copy(item);
    NewsItem assigned;
    assigned.CopyFrom(item);
    copy.row.insert(QStringLiteral("title"), QStringLiteral("b"));
    QCOMPARE(item.row.value("title").toString(), QStringLiteral("a"));
    QCOMPARE(assigned.row.value("title").toString(), QStringLiteral("a"));
    QVERIFY(QMetaType::type("NewsItem") == 0 || qRegisterMetaType<NewsItem>("NewsItem") != 0);
}

void TestStorageRecords::selectNewsFilters()
{
    m_main.reset(new Dbfunc(m_dir->dataPath()));
    for (int i = 1; i <= 3; ++i)
        QVERIFY(m_main->executeSQL(QStringLiteral("INSERT INTO itemshistory (id, indate, itemid, title, price, pricetype, "
                                                  "platform, currency, textinfo, infotype) VALUES (%1, '2024-01-0%1 10:00:00', "
                                                  "'9', 'T%1', %1, 0, 'shpock', '', 'x', 'newad')").arg(i)));
    QCOMPARE(m_main->selectNews(QString()).value().size(), 3);
    const QList<NewsItem> one = m_main->selectNews(QStringLiteral("id=2")).value();
    QCOMPARE(one.size(), 1);
    QCOMPARE(one.first().title, QStringLiteral("T2"));
    QCOMPARE(one.first().indate, QDateTime(QDate(2024, 1, 2), QTime(10, 0)));
    QCOMPARE(one.first().currency, QString());
    QCOMPARE(one.first().price, 2);
    const QList<NewsItem> ordered = m_main->selectNews(QStringLiteral("ORDER BY datetime(indate) DESC LIMIT 100")).value();
    QCOMPARE(ordered.size(), 3);
    QCOMPARE(ordered.first().id, 3);
    QVERIFY(!m_main->selectNews(QStringLiteral("order by indate")).ok());
}

void TestStorageRecords::adAndConversationDefaults()
{
    AdItem ad;
    QVERIFY(ad.offer);
    QVERIFY(!ad.canextend);
    QCOMPARE(ad.price + ad.pricetype + ad.quantity + ad.viewcount + ad.watchcount + ad.folder, 0);
    QVERIFY(ad.starttime.isNull() && ad.enddate.isNull());
    QVERIFY(ad.id.isNull() && ad.images.isEmpty() && ad.specifics.isEmpty() && ad.catids.isEmpty());
    ad.images << QStringLiteral("a.jpg");
    ad.specifics.insert(QStringLiteral("Farbe"), QStringLiteral("rot"));
    AdItem copy(ad);
    copy.images << QStringLiteral("b.jpg");
    copy.specifics.insert(QStringLiteral("Farbe"), QStringLiteral("blau"));
    QCOMPARE(ad.images.size(), 1);
    QCOMPARE(ad.specifics.value("Farbe"), QStringLiteral("rot"));

    // Nothing of a conversation is read until its list says it.
    ConversationItem conversation;
    QVERIFY(conversation.conversationId.isEmpty());
    QCOMPARE(conversation.boundness, QStringLiteral("INBOUND"));
    QVERIFY(!conversation.created.ok() && !conversation.updated.ok() && !conversation.adno.ok());
}

void TestStorageRecords::waitSecondsAtOnce_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QVariant>("appDown");
    QTest::addColumn<bool>("wakeBefore");
    QTest::addColumn<bool>("stopAfter");
    QTest::addColumn<bool>("wakeAfter");
    QTest::newRow("negative ignores shutdown") << -1 << QVariant(1) << true << false << true;
    QTest::newRow("shutdown first, wake stays") << 30 << QVariant(1) << true << true << true;
    QTest::newRow("wake cleared") << 30 << QVariant(0) << true << false << false;
    QTest::newRow("wake with other AppDown") << 30 << QVariant(2) << true << false << false;
}

void TestStorageRecords::waitSecondsAtOnce()
{
    QFETCH(int, seconds);
    QFETCH(QVariant, appDown);
    QFETCH(bool, wakeBefore);
    QFETCH(bool, stopAfter);
    QFETCH(bool, wakeAfter);
    qApp->setProperty("AppDown", appDown);
    bool stop = false;
    bool wake = wakeBefore;
    QElapsedTimer timer;
    timer.start();
    ThreadHelper::WaitSeconds(seconds, stop, wake);
    QVERIFY(timer.elapsed() < 100);
    QCOMPARE(stop, stopAfter);
    QCOMPARE(wake, wakeAfter);
}

void TestStorageRecords::waitSecondsSleepsOnce()
{
    for (const QVariant &value : {QVariant(0), QVariant(QStringLiteral("text")), QVariant()}) {
        qApp->setProperty("AppDown", value);
        bool stop = false;
        bool wake = false;
        QElapsedTimer timer;
        timer.start();
        ThreadHelper::WaitSeconds(0, stop, wake);
        QVERIFY(timer.elapsed() >= 990 && timer.elapsed() < 1800);
        QVERIFY(!stop && !wake);
    }
}

void TestStorageRecords::workerEndsItsWait_data()
{
    QTest::addColumn<bool>("shutdown");
    QTest::addColumn<int>("afterMs");
    QTest::addColumn<int>("withinMs");
    QTest::newRow("queued wake-up") << false << 300 << 2500;
    QTest::newRow("shutdown") << true << 1300 << 500;
}

void TestStorageRecords::workerEndsItsWait()
{
    QFETCH(bool, shutdown);
    QFETCH(int, afterMs);
    QFETCH(int, withinMs);
    QThread thread;
    auto *worker = new WaitingWorker;
    worker->moveToThread(&thread);
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    thread.start();
    QSignalSpy finished(worker, &WaitingWorker::finished);
    QMetaObject::invokeMethod(worker, "runLoop", Qt::QueuedConnection, Q_ARG(int, 30));
    QTest::qWait(afterMs);
    QElapsedTimer timer;
    timer.start();
    if (shutdown)
        qApp->setProperty("AppDown", 1);
    else
        QMetaObject::invokeMethod(worker, "wake", Qt::QueuedConnection);
    QVERIFY(finished.wait(5000));
    QVERIFY(timer.elapsed() < withinMs);
    QCOMPARE(worker->stop, shutdown);
    QVERIFY(!worker->wakeFlag);
    thread.quit();
    thread.wait();
}

void TestStorageRecords::accountRoundTrip()
{
    m_main.reset(new Dbfunc(m_dir->dataPath()));
    AccountDatabase store(QStringLiteral("Test"));
    QVERIFY(store.connectionName().startsWith(QLatin1String("account_Test_")));
    AccountItem item = sampleAccount();
    QVERIFY(store.SaveOrUpdateAccount(&item));
    QVERIFY(item.id > 0);
    std::unique_ptr<AccountItem> loaded(storedAccount(store, QString::number(item.id)));
    QVERIFY(loaded);
    compareAccounts(*loaded, item);

    // A plain password is never stored as it is.
    item.password = QStringLiteral("klartext");
    item.active = false;
    QVERIFY(store.SaveOrUpdateAccount(&item));
    const QString stored = store.selectOne(QStringLiteral("SELECT password FROM accounts WHERE id=%1").arg(item.id)).value();
    QVERIFY(stored != QLatin1String("klartext"));
    QCOMPARE(SimpleCrypt(CryptKeys::accountKey()).decryptToString(stored), QStringLiteral("klartext"));
    QCOMPARE(store.SelectAccounts(QStringLiteral("active=0")).value().size(), 1);
    QVERIFY(store.SelectAccount(QStringLiteral("999")).value() == std::nullopt);
}

void TestStorageRecords::accountReadRules()
{
    m_main.reset(new Dbfunc(m_dir->dataPath()));
    AccountDatabase store(QStringLiteral("Rules"));
    QVERIFY(store.executeSQL(QStringLiteral(
        "INSERT INTO accounts (id, active, accountname, platform, username, iscompany, token) VALUES "
        "(1, 2, 'b', 'gebraucht.de', 'u1', 0, '{\"is_merchant\": true}'), "
        "(2, 1, 'a', 'Gebraucht.de', 'u2', 1, '{\"is_merchant\":false}'), "
        "(3, 1, '', 'Quoka', 'u3', 1, '')")));
    const QList<AccountItem> byName = store.SelectAccounts(QStringLiteral("ORDER BY accountname ASC")).value();
    QCOMPARE(byName.size(), 3);
    QCOMPARE(byName.at(0).username, QStringLiteral("u3"));
    QCOMPARE(byName.at(0).GetDisplayName(), QStringLiteral("u3"));
    QCOMPARE(byName.at(1).GetDisplayName(), QStringLiteral("a"));
    QVERIFY(!byName.at(1).iscompany);
    QVERIFY(byName.at(2).iscompany);
    QVERIFY(!byName.at(2).active);
    QVERIFY(!store.SelectAccounts(QStringLiteral("order by accountname")).ok());
    QCOMPARE(store.SelectAccounts(QStringLiteral("platform LIKE 'Quoka' AND active = 1")).value().size(), 1);
}

void TestStorageRecords::sizeText_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("500") << qint64(500) << "500.0 Bytes";
    QTest::newRow("1023") << qint64(1023) << "1023.0 Bytes";
    QTest::newRow("1024") << qint64(1024) << "1.0 kB";
    QTest::newRow("1536") << qint64(1536) << "1.0 kB";
    QTest::newRow("1 MiB") << qint64(1048576) << "1.0 MB";
    QTest::newRow("5 million") << qint64(5000000) << "4.0 MB";
    QTest::newRow("stays in GB") << qint64(5000000000000) << "4656.0 GB";
}

void TestStorageRecords::sizeText()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(Dbfunc::sizeText(bytes), text);
}

void TestStorageRecords::cleanDbRemovesAndReports()
{
    m_main.reset(new Dbfunc(m_dir->dataPath()));
    Dbfunc &db = *m_main;
    QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO folders (id, foldername, externalid) VALUES (1, 'a', 'shop_1'), (2, 'b', '')")));
    QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO itemstofolders (item_id, folder_id) VALUES ('i1', 'shop_1'), "
                                         "('i2', 'gone'), ('i3', 'gone'), ('i4', 'Shop_1')")));
    QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO accounts (id, username) VALUES (5, 'Anna@Example.org')")));
    QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO conversationsx (id, account, email) VALUES (1, 99, 'ANNA@example.org'), "
                                         "(2, 99, ''), (3, 5, 'other@example.org'), (4, 98, 'nobody@example.org')")));
    for (int i = 0; i < 200; ++i)
        QVERIFY2(db.executeSQL(QStringLiteral("INSERT INTO whatwedo (dbid, infotext) VALUES (1, '%1')").arg(QString(200, QLatin1Char('x')))),
                 qPrintable(db.lastError));
    QVERIFY2(db.executeSQL(QStringLiteral("DELETE FROM whatwedo")), qPrintable(db.lastError));

    LogCapture log;
    Statics::installUserNotices();
    MessageRecorder messages;
    db.CleanDb();
    UserNotice::setHandler(UserNotice::Handler());
    QCOMPARE(messages.messages.size(), 1);
    QCOMPARE(messages.kinds, QList<int>{0});
    const QString shownText = messages.messages.first();

    QCOMPARE(db.selectCount(QStringLiteral("SELECT item_id FROM itemstofolders")).value(), 1);
    QVERIFY(log.count(QStringLiteral("Gelöschte falsche Kategorien: 3")) == 1);
    QCOMPARE(db.selectOne(QStringLiteral("SELECT account FROM conversationsx WHERE id=1")).value(), QStringLiteral("5"));
    QCOMPARE(db.selectOne(QStringLiteral("SELECT account FROM conversationsx WHERE id=2")).value(), QStringLiteral("99"));
    QCOMPARE(db.selectOne(QStringLiteral("SELECT account FROM conversationsx WHERE id=4")).value(), QStringLiteral("98"));
    QVERIFY2(shownText.startsWith(QStringLiteral("Die Datenbank wurde erfolgreich aufgeräumt, vorherige Größe: ")),
             qPrintable(shownText));
    QVERIFY(shownText.contains(QLatin1String(" kB, danach ")));
}

QTEST_MAIN(TestStorageRecords)
#include "teststoragerecords.moc"
