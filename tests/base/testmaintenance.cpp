// The maintenance worker's jobs on a fresh database per test, with HOME in a temporary folder
// and the relay played by the stand-in server.
#include "mysqltestenv.h"
#include "standinserver.h"
#include "storagetesthelpers.h"
#include "templatedatabase.h"
#include "testdatadir.h"
#include "unreadabletable.h"

#include "common/statics.h"
#include "common/thumbnail.h"
#include "storage/dbfunc.h"
#include "tools/imagecleaner.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <memory>

using Row = QMap<QString, QVariant>;

namespace {

// The pause of the online check is counted, with the number of requests made before it.
class PacedCleaner : public ImageCleaner
{
public:
    PacedCleaner(int mode, const QString &text, StandInServer *server)
        : ImageCleaner(mode, text)
        , m_server(server)
    {
    }
    QList<int> pausesAfterRequests;

protected:
    void sleepSeconds(int seconds) override
    {
        QCOMPARE(seconds, 4);
        pausesAfterRequests << m_server->requestCount();
    }

private:
    StandInServer *m_server;
};

// What a job sent, recorded while it ran on the test's thread.
struct JobRecord
{
    QStringList notifications;
    QList<QVariantList> statuses;
    QList<QVariantList> adResults;
    int canCheck = 0;
    int finished = 0;
};

JobRecord runJob(ImageCleaner &job)
{
    QSignalSpy notifications(&job, &ImageCleaner::sendNotification);
    QSignalSpy statuses(&job, &ImageCleaner::getStatus);
    QSignalSpy adResults(&job, &ImageCleaner::setAdIsOk);
    QSignalSpy canCheck(&job, &ImageCleaner::setCanCheckAds);
    QSignalSpy finished(&job, &ImageCleaner::finished);
    job.work();
    JobRecord record;
    for (const QVariantList &args : qAsConst(notifications))
        record.notifications << args.at(0).toString();
    record.statuses = statuses;
    record.adResults = adResults;
    record.canCheck = canCheck.size();
    record.finished = finished.size();
    return record;
}

JobRecord runJob(int mode, const QString &text = QString())
{
    ImageCleaner job(mode, text);
    return runJob(job);
}

void savePicture(const QString &path)
{
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QVERIFY2(picture.save(path, "JPEG"), qPrintable(path));
}

void touch(const QString &path)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write("x");
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

QString relayAd(const QByteArray &state, const QByteArray &price)
{
    return QString::fromUtf8(R"({"ad":{"value":{"ad-status":{"value":")" + state + R"("})"
                             + (price.isEmpty() ? QByteArray() : ",\"price\":" + price) + "}}}");
}

} // namespace

class TestMaintenance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cleanMovesUnusedFilesAndOldLogs();
    void cleanKeepsPicturesInUseAndTheirThumbnails_data();
    void cleanKeepsPicturesInUseAndTheirThumbnails();
    void cleanMovesNothingWhenTheNamesCannotBeRead();
    void cleanWithoutDesktopFolder();
    void cleanStopsMovingAtShutDown();

    void markAdsWithMissingPictures();
    void connectSkusByTitlePrefix();
    void duplicatesPerAccountIgnoringCase();
    void duplicatesClearEarlierMarks();
    void templateCategoriesQueueRunningCopies();
    void failedUnitChangesNothing_data();
    void failedUnitChangesNothing();
    void unreadRowsChangeNothing_data();
    void unreadRowsChangeNothing();

    void onlineCheck_data();
    void onlineCheck();
    void onlineCheckPacing_data();
    void onlineCheckPacing();
    void onlineCheckWithoutAccount();

    void unknownModeDoesNothing();
    void jobOnItsOwnThreadDeletesItselfAndItsThread();

    void jobsOnTheServer();

private:
    int addAd(Row values);
    QString adValue(int id, const QString &column);
    void addRelayAccount();
    QString trash() const { return QDir::homePath() + QStringLiteral("/Desktop/Adverdo_Trash"); }

    std::unique_ptr<TemplateDatabase> m_template;
    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_db;
    StandInServer m_server;
};

void TestMaintenance::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
}

void TestMaintenance::init()
{
    m_dir = std::make_unique<TestDataDir>();
    QVERIFY(m_template->copyIntoDataFolder());
    m_db = std::make_unique<Dbfunc>(QString());
    QVERIFY2(m_db->openOutcome().ok(), qPrintable(m_db->openOutcome().error()));
    QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/Desktop")));
    m_server.reset();
    QCoreApplication::instance()->setProperty("avapiurl", m_server.url(QStringLiteral("/relay")));
    QCoreApplication::instance()->setProperty("appUID", QStringLiteral("install-42"));
    QCoreApplication::instance()->setProperty("AppDown", 0);
}

void TestMaintenance::cleanup()
{
    m_db.reset();
    resetStorageState();
    m_dir.reset();
}

int TestMaintenance::addAd(Row values)
{
    if (!values.contains(QStringLiteral("title")))
        values.insert(QStringLiteral("title"), QStringLiteral("Anzeige"));
    const int id = m_db->insertSqlClean(values, QStringLiteral("items"));
    if (id <= 0)
        qFatal("insert failed: %s", qPrintable(m_db->lastError));
    return id;
}

QString TestMaintenance::adValue(int id, const QString &column)
{
    return m_db->selectOne(QStringLiteral("SELECT %1 FROM items WHERE id=%2").arg(column).arg(id)).value();
}

void TestMaintenance::addRelayAccount()
{
    QVERIFY(m_db->insertSqlClean({{"platform", "eBay Kleinanzeigen"},
                                  {"username", "seller@example.de"},
                                  {"password", "scrambled"},
                                  {"token", R"({"userIdToken" : "tok-1"})"},
                                  {"active", 1}},
                                 QStringLiteral("accounts"))
            > 0);
}

// ---- mode 0 ----

void TestMaintenance::cleanMovesUnusedFilesAndOldLogs()
{
    const QString pictures = m_db->getCurrentAdImageDir();
    const QString agents = m_db->getCurrentAgentImageDir();
    const QString thumbs = m_db->getCurrentAdImageDirThumbs();
    const QString logs = m_db->getCurrentLogDir();
    for (const char *name : {"a.jpg", "b.jpg", "c.png", "d.jpg", "e.png", "notes.doc"})
        touch(pictures + QLatin1String(name));
    touch(agents + QStringLiteral("hit.jpg"));
    touch(thumbs + QStringLiteral("thumb_a.jpg"));
    touch(thumbs + QStringLiteral("thumb_old.jpg"));
    const QString today = QStringLiteral("Adverdo_") + QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd"));
    const QString yesterday =
        QStringLiteral("Adverdo_") + QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy_MM_dd"));
    for (const QString &name : {today + ".log", yesterday + ".log", QStringLiteral("page.htm"),
                                QStringLiteral("reply.json"), QStringLiteral("import.txt")})
        touch(logs + name);
    // A name already in the trash keeps the file where it is.
    QVERIFY(QDir().mkpath(trash()));
    touch(trash() + QStringLiteral("/e.png"));

    // In use: any picture column of any row, whatever its folder, and a conversation's picture.
    addAd({{"folder", -8}, {"image", "a.jpg"}, {"image_thumb", "thumb_a.jpg"}});
    addAd({{"folder", -10}, {"image7", "c.png"}});
    addAd({{"folder", -5}, {"image20", "hit.jpg"}});
    QVERIFY(m_db->executeSQL(QStringLiteral("INSERT INTO conversationsx (adimage) VALUES ('d.jpg')")));

    const JobRecord job = runJob(ImageCleaner::CleanFiles);
    QCOMPARE(filesIn(pictures), QStringList({"a.jpg", "c.png", "d.jpg", "e.png", "notes.doc"}));
    QCOMPARE(filesIn(agents), QStringList({"hit.jpg"}));
    QCOMPARE(filesIn(thumbs), QStringList({"thumb_a.jpg"}));
    QCOMPARE(filesIn(logs), QStringList({today + ".log"}));
    QCOMPARE(filesIn(trash()), QStringList({yesterday + ".log", "b.jpg", "e.png", "import.txt", "page.htm",
                                            "reply.json", "thumb_old.jpg"}));
    const QString done = QStringLiteral("6 unnötige Dateien wurden nach %1 verschoben").arg(trash());
    QCOMPARE(job.notifications, QStringList({"Aufräumen§§§" + done}));
    QCOMPARE(job.finished, 1);
    QCOMPARE(job.statuses.constFirst(), QVariantList({"Räume auf...", 100, 0}));
    QCOMPARE(job.statuses.constLast(), QVariantList({done, 100, 100}));
    QVERIFY(job.statuses.contains(QVariantList({"Prüfe b.jpg...", 5, 1})));
}

void TestMaintenance::cleanKeepsPicturesInUseAndTheirThumbnails_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("folder");
    QTest::addColumn<bool>("agentPicture");
    QTest::addColumn<QString>("stored"); // "<pictures>" stands for the ad picture folder

    QTest::newRow("first picture") << "items" << "image" << -9 << false << "p.jpg";
    QTest::newRow("second picture") << "items" << "image2" << -9 << false << "p.jpg";
    QTest::newRow("twentieth picture") << "items" << "image20" << -10 << false << "p.jpg";
    QTest::newRow("21st picture of an import") << "items" << "image21" << -9 << false << "p.jpg";
    QTest::newRow("40th picture of an import") << "items" << "image40" << -8 << false << "p.jpg";
    QTest::newRow("thumbnail column holding the picture's path")
        << "items" << "image_thumb" << 4 << false << "<pictures>p.jpg";
    QTest::newRow("picture stored with a Windows path")
        << "items" << "image" << -9 << false << "C:\\Users\\x\\Adverdo\\adimages\\p.jpg";
    QTest::newRow("search-agent hit") << "items" << "image" << -5 << true << "p.jpg";
    QTest::newRow("conversation") << "conversationsx" << "adimage" << 0 << false << "p.jpg";
}

// A picture named anywhere stays, and so does its thumbnail, made as the list and the
// editor make it; an unused picture goes with the thumbnail the shop import made of it.
void TestMaintenance::cleanKeepsPicturesInUseAndTheirThumbnails()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(int, folder);
    QFETCH(bool, agentPicture);
    QFETCH(QString, stored);
    const QString pictures = m_db->getCurrentAdImageDir();
    const QString agents = m_db->getCurrentAgentImageDir();
    const QString thumbs = m_db->getCurrentAdImageDirThumbs();
    const QString used = (agentPicture ? agents : pictures) + QStringLiteral("p.jpg");
    savePicture(used);
    QCOMPARE(Statics::CreateThumb(used, thumbs), QStringLiteral("thumb_p.jpg"));
    savePicture(pictures + QStringLiteral("u.jpg"));
    const QImage unused(pictures + QStringLiteral("u.jpg"));
    QCOMPARE(Thumbnail::save(unused, 0, QStringLiteral("u.jpg"), thumbs), QStringLiteral("thumb_u.jpg"));

    stored.replace(QStringLiteral("<pictures>"), pictures);
    Row row{{column, stored}};
    if (table == QLatin1String("items"))
        row.insert(QStringLiteral("folder"), folder);
    QVERIFY2(m_db->insertSqlClean(row, table) > 0, qPrintable(m_db->lastError));

    const JobRecord job = runJob(ImageCleaner::CleanFiles);
    QCOMPARE(filesIn(pictures), agentPicture ? QStringList() : QStringList({"p.jpg"}));
    QCOMPARE(filesIn(agents), agentPicture ? QStringList({"p.jpg"}) : QStringList());
    QCOMPARE(filesIn(thumbs), QStringList({"thumb_p.jpg"}));
    QCOMPARE(filesIn(trash()), QStringList({"thumb_u.jpg", "u.jpg"}));
    QCOMPARE(job.notifications,
             QStringList({QStringLiteral("Aufräumen§§§2 unnötige Dateien wurden nach %1 verschoben").arg(trash())}));
}

void TestMaintenance::cleanMovesNothingWhenTheNamesCannotBeRead()
{
    const QString pictures = m_db->getCurrentAdImageDir();
    for (const char *name : {"a.jpg", "b.jpg"})
        touch(pictures + QLatin1String(name));
    addAd({{"folder", -9}, {"image", "a.jpg"}});
    QVERIFY(m_db->executeSQL(QStringLiteral("DROP TABLE conversationsx")));

    const JobRecord job = runJob(ImageCleaner::CleanFiles);
    QCOMPARE(filesIn(pictures), QStringList({"a.jpg", "b.jpg"}));
    QCOMPARE(filesIn(trash()), QStringList());
    QCOMPARE(job.notifications.size(), 1);
    QVERIFY2(job.notifications.constFirst().contains("nicht gelesen"), qPrintable(job.notifications.constFirst()));
    QCOMPARE(job.finished, 1);
}

// A desktop folder that does not exist yet is made, with the trash folder in it; the
// notification and the last status line say where the files went.
void TestMaintenance::cleanWithoutDesktopFolder()
{
    touch(m_db->getCurrentAdImageDir() + QStringLiteral("b.jpg"));
    QVERIFY(QDir(QDir::homePath() + QStringLiteral("/Desktop")).removeRecursively());
    const JobRecord job = runJob(ImageCleaner::CleanFiles);
    const QString done = QStringLiteral("1 unnötige Datei wurde nach %1 verschoben").arg(trash());
    QCOMPARE(job.notifications, QStringList({"Aufräumen§§§" + done}));
    QCOMPARE(job.statuses.constLast(), QVariantList({done, 100, 100}));
    QCOMPARE(job.finished, 1);
    QCOMPARE(filesIn(trash()), QStringList({"b.jpg"}));

    // Where no folder can be made, the job says so and moves nothing.
    touch(m_db->getCurrentAdImageDir() + QStringLiteral("c.jpg"));
    QVERIFY(QDir(QDir::homePath() + QStringLiteral("/Desktop")).removeRecursively());
    touch(QDir::homePath() + QStringLiteral("/Desktop"));
    const JobRecord refused = runJob(ImageCleaner::CleanFiles);
    QCOMPARE(refused.notifications,
             QStringList({QStringLiteral("Aufräumen§§§Der Ordner %1 kann nicht angelegt werden, daher wurde nichts "
                                         "verschoben")
                              .arg(trash())}));
    QCOMPARE(filesIn(m_db->getCurrentAdImageDir()), QStringList({"c.jpg"}));
}

void TestMaintenance::cleanStopsMovingAtShutDown()
{
    touch(m_db->getCurrentAdImageDir() + QStringLiteral("b.jpg"));
    QCoreApplication::instance()->setProperty("AppDown", 1);
    const JobRecord job = runJob(ImageCleaner::CleanFiles);
    QCoreApplication::instance()->setProperty("AppDown", 0);
    QCOMPARE(filesIn(m_db->getCurrentAdImageDir()), QStringList({"b.jpg"}));
    QCOMPARE(job.notifications, QStringList({"Aufräumen§§§Es gab keine unnötigen Daten, nichts wurde verschoben"}));
    QCOMPARE(job.finished, 1);
}

// ---- modes 1, 2, 5, 7 ----

void TestMaintenance::markAdsWithMissingPictures()
{
    touch(m_db->getCurrentAdImageDir() + QStringLiteral("there.jpg"));
    const int missing = addAd({{"folder", -9}, {"image", "gone.jpg"}});
    const int missingEnded = addAd({{"folder", -8}, {"image", "gone2.jpg"}, {"marker", 2}});
    const int noPicture = addAd({{"folder", -7}, {"image", ""}});
    const int userFolder = addAd({{"folder", 3}, {"image", "gone.jpg"}});
    const int presentYellow = addAd({{"folder", -9}, {"image", "there.jpg"}, {"marker", 5}});
    const int presentRed = addAd({{"folder", -7}, {"image", "there.jpg"}, {"marker", 1}});

    const JobRecord job = runJob(ImageCleaner::MarkMissingPictures);
    QCOMPARE(adValue(missing, "marker"), QStringLiteral("5"));
    QCOMPARE(adValue(missingEnded, "marker"), QStringLiteral("5"));
    QCOMPARE(adValue(noPicture, "marker"), QStringLiteral("0"));
    QCOMPARE(adValue(userFolder, "marker"), QStringLiteral("0"));
    QCOMPARE(adValue(presentYellow, "marker"), QStringLiteral("5"));
    QCOMPARE(adValue(presentRed, "marker"), QStringLiteral("1"));
    QCOMPARE(job.notifications,
             QStringList({"Anzeigenmarkierung§§§2 Anzeigen mit fehlenden Bildern wurden \"GELB\" markiert"}));
    QCOMPARE(job.statuses.constLast(), QVariantList({"Suche beendet", 100, 100}));
    QCOMPARE(job.finished, 1);
}

void TestMaintenance::connectSkusByTitlePrefix()
{
    const int firstTemplate = addAd({{"folder", 4}, {"title", "Sofa rot groß"}, {"externalid", "uid1_7"},
                                     {"quantity", 3}, {"starttime", "2024-02-03 10:00:00"}});
    const int secondTemplate = addAd({{"folder", 4}, {"title", "Sofa blau"}, {"externalid", "uid1_8"}, {"quantity", 1}});
    addAd({{"folder", 4}, {"title", "Tisch ohne Artikel"}, {"externalid", ""}});
    const int running = addAd({{"folder", -9}, {"title", "sofa"}});
    const int ended = addAd({{"folder", -8}, {"title", "Sofa blau"}});
    const int alone = addAd({{"folder", -7}, {"title", "Tisch"}});
    const int templateAd = addAd({{"folder", -10}, {"title", "Sofa"}});

    const JobRecord job = runJob(ImageCleaner::ConnectSkus);
    QCOMPARE(job.notifications, QStringList({"Zuordnung beendet§§§2 Anzeigen wurden erfolgreich zugeordnet"}));
    // The prefix ignores letter case; of two templates the first one wins.
    QCOMPARE(adValue(running, "externalid"), QStringLiteral("uid1_7"));
    QCOMPARE(adValue(running, "parentad"), QString::number(firstTemplate));
    QCOMPARE(adValue(running, "quantity"), QStringLiteral("3"));
    QCOMPARE(adValue(ended, "externalid"), QStringLiteral("uid1_8"));
    QCOMPARE(adValue(ended, "parentad"), QString::number(secondTemplate));
    QCOMPARE(adValue(firstTemplate, "hasonline"), QStringLiteral("1"));
    QCOMPARE(adValue(alone, "externalid"), QString());
    QCOMPARE(adValue(alone, "parentad"), QStringLiteral("0"));
    QCOMPARE(adValue(templateAd, "parentad"), QStringLiteral("0"));
    QCOMPARE(job.finished, 1);
}

void TestMaintenance::duplicatesPerAccountIgnoringCase()
{
    const int a = addAd({{"folder", -9}, {"account", 1}, {"title", "Sofa grün"}});
    const int b = addAd({{"folder", -9}, {"account", 1}, {"title", "SOFA GRÜN"}});
    const int c = addAd({{"folder", -9}, {"account", 1}, {"title", "sofa grün"}});
    const int otherAccount = addAd({{"folder", -9}, {"account", 2}, {"title", "Sofa grün"}});
    const int paused = addAd({{"folder", -7}, {"account", 1}, {"title", "Sofa grün"}});
    const int single = addAd({{"folder", -9}, {"account", 1}, {"title", "Tisch"}});

    const JobRecord job = runJob(ImageCleaner::CheckDuplicates);
    for (int id : {a, b, c})
        QCOMPARE(adValue(id, "paypal"), QStringLiteral("5"));
    for (int id : {otherAccount, paused, single})
        QCOMPARE(adValue(id, "paypal"), QStringLiteral("0"));
    QCOMPARE(job.notifications,
             QStringList({"Dubletten-Finder§§§2 Anzeigen sind mögliche Dubletten, rufe den Filter \"Mögliche "
                          "Dubletten\" auf und prüfe die Ergebnisse"}));
    QCOMPARE(job.statuses.constFirst(), QVariantList({"Suche Dubletten...", 100, 0}));
    QCOMPARE(job.finished, 1);
}

void TestMaintenance::duplicatesClearEarlierMarks()
{
    const int marked = addAd({{"folder", -9}, {"account", 1}, {"title", "Sofa"}, {"paypal", 5}});
    const int otherValue = addAd({{"folder", -8}, {"account", 1}, {"title", "Sofa"}, {"paypal", 1}});
    const JobRecord job = runJob(ImageCleaner::CheckDuplicates);
    QCOMPARE(adValue(marked, "paypal"), QStringLiteral("0"));
    QCOMPARE(adValue(otherValue, "paypal"), QStringLiteral("1"));
    QCOMPARE(job.notifications,
             QStringList({"Dubletten-Finder§§§Es wurden keine Dubletten gefunden, alles in Ordnung!"}));
}

void TestMaintenance::templateCategoriesQueueRunningCopies()
{
    const int tpl = addAd({{"folder", -10}, {"categoryid", "161"}, {"attribute", "art='sofa'"}});
    const int running = addAd({{"folder", -9}, {"parentad", tpl}, {"categoryid", "80"}, {"is_edit", 1}});
    const int reserved = addAd({{"folder", -7}, {"parentad", tpl}, {"categoryid", "161"}, {"attribute", "art='sofa'"}});
    const int orphan = addAd({{"folder", -9}, {"parentad", 99999}, {"categoryid", "80"}});
    const int ended = addAd({{"folder", -8}, {"parentad", tpl}, {"categoryid", "80"}});

    const JobRecord job = runJob(ImageCleaner::TakeTemplateCategories);
    for (const auto &[id, oldFolder] : {std::pair<int, int>{running, -9}, {reserved, -7}}) {
        QCOMPARE(adValue(id, "categoryid"), QStringLiteral("161"));
        QCOMPARE(adValue(id, "attribute"), QStringLiteral("art='sofa'"));
        QCOMPARE(adValue(id, "folder"), QStringLiteral("-2"));
        QCOMPARE(adValue(id, "folderold"), QString::number(oldFolder));
        QCOMPARE(adValue(id, "do_update_ebay"), QStringLiteral("1"));
        QCOMPARE(adValue(id, "is_edit"), QStringLiteral("0"));
    }
    QCOMPARE(adValue(orphan, "folder"), QStringLiteral("-9"));
    QCOMPARE(adValue(orphan, "categoryid"), QStringLiteral("80"));
    QCOMPARE(adValue(ended, "folder"), QStringLiteral("-8"));
    QVERIFY(job.notifications.isEmpty());
    QCOMPARE(job.statuses.constLast(), QVariantList({"Suche beendet", 100, 100}));
    QCOMPARE(job.finished, 1);
}

void TestMaintenance::failedUnitChangesNothing_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("column");
    QTest::newRow("missing pictures") << int(ImageCleaner::MarkMissingPictures) << "marker";
    QTest::newRow("SKU links") << int(ImageCleaner::ConnectSkus) << "parentad";
    QTest::newRow("duplicates") << int(ImageCleaner::CheckDuplicates) << "paypal";
    QTest::newRow("template categories") << int(ImageCleaner::TakeTemplateCategories) << "folder";
}

// One refused row rolls the whole job back: no half-done state, and the notification says so.
void TestMaintenance::failedUnitChangesNothing()
{
    QFETCH(int, mode);
    QFETCH(QString, column);
    // Two running ads that every job changes, one ad with an earlier duplicate mark, and a trigger
    // that refuses any change of the second running ad.
    const int tpl = addAd({{"folder", 4}, {"title", "Sofa rot"}, {"externalid", "uid1_7"}, {"categoryid", "161"}});
    const Row running{{"folder", -9}, {"title", "Sofa"}, {"account", 1}, {"image", "gone.jpg"}, {"parentad", tpl}};
    addAd(running);
    const int refusing = addAd(running);
    addAd({{"folder", -8}, {"paypal", 5}});
    QVERIFY(m_db->executeSQL(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON items WHEN old.id = %1 BEGIN "
                                            "SELECT RAISE(ABORT, 'refused'); END")
                                 .arg(refusing)));
    QStringList before;
    for (const auto &row : m_db->select(QStringLiteral("SELECT ") + column + QStringLiteral(" FROM items ORDER BY id")).value())
        before << row.first().toString();

    const JobRecord job = runJob(mode);
    QStringList after;
    for (const auto &row : m_db->select(QStringLiteral("SELECT ") + column + QStringLiteral(" FROM items ORDER BY id")).value())
        after << row.first().toString();
    QCOMPARE(after, before);
    QCOMPARE(job.notifications.size(), 1);
    QVERIFY2(job.notifications.constFirst().contains("nicht"), qPrintable(job.notifications.constFirst()));
    QCOMPARE(job.finished, 1);
}

void TestMaintenance::unreadRowsChangeNothing_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("table"); // unreadable while the job runs
    QTest::addColumn<QString>("told");  // what the notification says, after the cause
    QTest::newRow("missing pictures") << int(ImageCleaner::MarkMissingPictures) << "items"
                                      << "Anzeigenmarkierung§§§Die Anzeigen konnten nicht gelesen werden (|), daher "
                                         "wurde nichts markiert";
    QTest::newRow("SKU links") << int(ImageCleaner::ConnectSkus) << "items"
                               << "Zuordnung beendet§§§Die Anzeigen konnten nicht gelesen werden (|), daher wurde "
                                  "nichts zugeordnet";
    QTest::newRow("duplicates") << int(ImageCleaner::CheckDuplicates) << "items"
                                << "Dubletten-Finder§§§Die Anzeigen konnten nicht gelesen werden (|), daher wurde "
                                   "nichts markiert, die bisherigen Markierungen bleiben";
    QTest::newRow("template categories") << int(ImageCleaner::TakeTemplateCategories) << "items"
                                         << "Plattformkategorien§§§Die Anzeigen konnten nicht gelesen werden (|), "
                                            "daher wurde nichts übernommen";
    QTest::newRow("online check without its accounts")
        << int(ImageCleaner::CheckAdsRunning) << "accounts"
        << "Die Konten konnten nicht gelesen werden (|), daher wurde nichts geprüft";
}

// A job whose rows could not be read takes them for no rows: it changes nothing, asks the relay
// nothing, and says it read nothing rather than that there was nothing to do.
void TestMaintenance::unreadRowsChangeNothing()
{
    QFETCH(int, mode);
    QFETCH(QString, table);
    QFETCH(QString, told);
    const int tpl = addAd({{"folder", 4}, {"title", "Sofa rot"}, {"externalid", "uid1_7"}, {"categoryid", "161"}});
    addAd({{"folder", -9}, {"title", "Sofa"}, {"account", 1}, {"image", "gone.jpg"}, {"parentad", tpl}});
    addAd({{"folder", -9}, {"title", "SOFA"}, {"account", 1}, {"parentad", tpl}});
    addAd({{"folder", -8}, {"title", "Tisch"}, {"paypal", 5}, {"itemid", "111"}, {"state", "PAUSED"}});
    addRelayAccount();
    m_server.on("GET", QStringLiteral("/relay/adsdetails.php"), StandInReply::json(relayAd("DELETED", {}).toUtf8()));
    const DbRows before = m_db->select(QStringLiteral("SELECT * FROM items ORDER BY id")).value();

    JobRecord job;
    {
        const UnreadableTable unreadable(m_db->database(), table);
        job = runJob(mode, QStringLiteral("111|||Tisch"));
    }
    QCOMPARE(m_db->select(QStringLiteral("SELECT * FROM items ORDER BY id")).value(), before);
    QCOMPARE(m_server.requestCount(), 0);
    QCOMPARE(job.notifications.size(), 1);
    const QString notice = job.notifications.constFirst();
    const QStringList around = told.split(QLatin1Char('|'));
    QVERIFY2(notice.startsWith(around.first()) && notice.endsWith(around.last())
                 && notice.size() > told.size() - 1,
             qPrintable(notice));
    QVERIFY(job.adResults.isEmpty());
    QCOMPARE(job.finished, 1);
}

// ---- mode 3 ----

void TestMaintenance::onlineCheck_data()
{
    QTest::addColumn<QString>("itemId");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("state");     // stored afterwards
    QTest::addColumn<QString>("price");     // stored afterwards
    QTest::addColumn<QString>("priceType"); // stored afterwards
    QTest::addColumn<QString>("result");    // setAdIsOk: "ok|price", "gone", or "" for none

    const QString fixed = QStringLiteral(R"({"amount":{"value":12.5},"price-type":{"value":"SPECIFIED_AMOUNT"}})");
    QTest::newRow("active, fixed price") << "111" << 200 << relayAd("ACTIVE", fixed.toUtf8()) << "ACTIVE" << "12.5"
                                         << "0" << "ok|12.5";
    QTest::newRow("paused, to be agreed")
        << "111" << 200 << relayAd("PAUSED", R"({"amount":{"value":40},"price-type":{"value":"PLEASE_CONTACT"}})")
        << "ACTIVE" << "40" << "1" << "ok|40";
    QTest::newRow("delayed without price") << "111" << 200 << relayAd("DELAYED", "") << "ACTIVE" << "0" << "0" << "ok|0";
    QTest::newRow("free") << "111" << 200 << relayAd("ACTIVE", R"({"price-type":{"value":"FREE"}})") << "ACTIVE"
                          << "0" << "2" << "ok|0";
    QTest::newRow("unknown price type")
        << "111" << 200 << relayAd("ACTIVE", R"({"amount":{"value":7},"price-type":{"value":"SWAP"}})") << "ACTIVE"
        << "7" << "0" << "ok|7";
    QTest::newRow("search hit") << "S_111" << 200 << relayAd("ACTIVE", fixed.toUtf8()) << "ACTIVE" << "12.5" << "0"
                                << "ok|12.5";
    QTest::newRow("deleted") << "111" << 200 << relayAd("DELETED", fixed.toUtf8()) << "DELETEDAGENT" << "99" << "1"
                             << "gone";
    QTest::newRow("no state") << "111" << 200 << QStringLiteral(R"({"error":"unknown"})") << "DELETEDAGENT" << "99"
                              << "1" << "gone";
    // An outage says nothing about the ad.
    QTest::newRow("relay fails") << "111" << 503 << QStringLiteral("down") << "PAUSED" << "99" << "1" << "";
    QTest::newRow("no JSON") << "111" << 200 << QStringLiteral("<html>") << "PAUSED" << "99" << "1" << "";
    QTest::newRow("JSON array") << "111" << 200 << QStringLiteral("[1]") << "PAUSED" << "99" << "1" << "";
}

void TestMaintenance::onlineCheck()
{
    QFETCH(QString, itemId);
    QFETCH(int, status);
    QFETCH(QString, answer);
    QFETCH(QString, state);
    QFETCH(QString, price);
    QFETCH(QString, priceType);
    QFETCH(QString, result);
    addRelayAccount();
    const int hit = addAd({{"folder", -5}, {"itemid", itemId}, {"state", "PAUSED"}, {"price", 99}, {"pricetype", 1}});
    const int other = addAd({{"folder", -5}, {"itemid", "222"}, {"state", "PAUSED"}, {"price", 5}});
    m_server.on("GET", QStringLiteral("/relay/adsdetails.php"), StandInReply::json(answer.toUtf8(), status));

    LogCapture log;
    const JobRecord job = runJob(ImageCleaner::CheckAdsRunning, itemId + QStringLiteral("|||Sofa"));
    QCOMPARE(m_server.requestCount(), 1);
    QCOMPARE(m_server.lastRequest().query.queryItemValue(QStringLiteral("id")), QStringLiteral("111"));
    QCOMPARE(adValue(hit, "state"), state);
    QCOMPARE(adValue(hit, "price"), price);
    QCOMPARE(adValue(hit, "pricetype"), priceType);
    QCOMPARE(adValue(other, "state"), QStringLiteral("PAUSED"));
    if (result.isEmpty()) {
        QVERIFY(job.adResults.isEmpty());
        QCOMPARE(job.notifications, QStringList({"1 von 1 ausgewählten Anzeige konnte nicht auf Aktualität geprüft "
                                                 "werden, ihr Status bleibt unverändert"}));
    } else {
        const bool ok = result.startsWith(QLatin1String("ok|"));
        QCOMPARE(job.adResults, QList<QVariantList>({{ok, itemId, ok ? result.mid(3) : QString()}}));
        QCOMPARE(job.notifications, QStringList({"Alle ausgewählten Anzeigen wurden auf Aktualität geprüft"}));
    }
    QCOMPARE(log.count(QStringLiteral("Preistyp ist")), QTest::currentDataTag() == QByteArray("unknown price type") ? 1 : 0);
    QCOMPARE(job.statuses.constFirst(), QVariantList({"Prüfe Sofa", 1, 0}));
    QCOMPARE(job.statuses.constLast(), QVariantList({"Fertig", 100, 100}));
    QCOMPARE(job.canCheck, 1);
    QCOMPARE(job.finished, 1);
}

void TestMaintenance::onlineCheckPacing_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<QList<int>>("pausesAfter");
    QTest::newRow("20") << 20 << QList<int>{};
    QTest::newRow("21") << 21 << QList<int>{20};
    QTest::newRow("42") << 42 << QList<int>{20, 41};
}

void TestMaintenance::onlineCheckPacing()
{
    QFETCH(int, entries);
    QFETCH(QList<int>, pausesAfter);
    addRelayAccount();
    m_server.on("GET", QStringLiteral("/relay/adsdetails.php"), StandInReply::json(relayAd("ACTIVE", "").toUtf8()));
    QStringList text;
    for (int i = 0; i < entries; ++i)
        text << QStringLiteral("%1|||Anzeige %1").arg(i);
    PacedCleaner job(ImageCleaner::CheckAdsRunning, text.join(QStringLiteral("§§§")), &m_server);
    const JobRecord record = runJob(job);
    QCOMPARE(job.pausesAfterRequests, pausesAfter);
    QCOMPARE(record.adResults.size(), entries);
}

void TestMaintenance::onlineCheckWithoutAccount()
{
    const int hit = addAd({{"folder", -5}, {"itemid", "111"}, {"state", "PAUSED"}});
    QVERIFY(m_db->insertSqlClean({{"platform", "eBay Kleinanzeigen"}, {"username", "off"}, {"active", 0}},
                                 QStringLiteral("accounts"))
            > 0);
    const JobRecord job = runJob(ImageCleaner::CheckAdsRunning, QStringLiteral("111|||Sofa"));
    QCOMPARE(m_server.requestCount(), 0);
    QCOMPARE(adValue(hit, "state"), QStringLiteral("PAUSED"));
    QCOMPARE(job.notifications, QStringList({"Es ist kein aktives Konto vorhanden"}));
    QCOMPARE(job.statuses, QList<QVariantList>({{"Fertig", 100, 100}}));
    QCOMPARE(job.canCheck, 1);
    QCOMPARE(job.finished, 1);
}

// ---- frame ----

void TestMaintenance::unknownModeDoesNothing()
{
    const int ad = addAd({{"folder", -9}, {"paypal", 5}});
    const JobRecord job = runJob(4);
    QVERIFY(job.notifications.isEmpty());
    QVERIFY(job.statuses.isEmpty());
    QCOMPARE(job.finished, 0);
    QCOMPARE(adValue(ad, "paypal"), QStringLiteral("5"));
}

void TestMaintenance::jobOnItsOwnThreadDeletesItselfAndItsThread()
{
    addAd({{"folder", -9}, {"account", 1}, {"title", "Sofa"}});
    addAd({{"folder", -9}, {"account", 1}, {"title", "sofa"}});
    QPointer<ImageCleaner> job = new ImageCleaner(ImageCleaner::CheckDuplicates, QString());
    QSignalSpy notifications(job.data(), &ImageCleaner::sendNotification);
    QPointer<QThread> thread = job->startOnThread();
    QVERIFY(thread);
    QTRY_VERIFY(job.isNull());
    QTRY_VERIFY(thread.isNull());
    QCOMPARE(notifications.size(), 1);
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM items WHERE paypal=5")).value(), 2);
}

// The statements of the jobs on the network edition's server, whose strict mode refuses
// a decimal text in the integer price column.
void TestMaintenance::jobsOnTheServer()
{
    const MySqlTestEnv env = MySqlTestEnv::fromEnvironment();
    MYSQL_REQUIRE_OR_SKIP(env);
    const QString name = env.createScratchDatabase(QStringLiteral("adv_maintenance"));
    QVERIFY(!name.isEmpty());
    m_db.reset();
    resetStorageState();
    writeMysqlSetup(m_dir->dataPath(), env.host, env.port, env.user, env.password, name, false);
    m_db = std::make_unique<Dbfunc>(m_dir->dataPath());
    QVERIFY2(m_db->isMysql && m_db->openOutcome().ok(), qPrintable(m_db->openOutcome().error()));

    const int tpl = addAd({{"folder", 4}, {"title", "Sofa rot"}, {"externalid", "uid1_7"}, {"quantity", 2},
                           {"categoryid", "161"}, {"attribute", "a='b'"}});
    const int a = addAd({{"folder", -9}, {"title", "Sofa"}, {"account", 1}});
    const int b = addAd({{"folder", -9}, {"title", "SOFA"}, {"account", 1}});
    const int hit = addAd({{"folder", -5}, {"itemid", "S_111"}, {"state", "PAUSED"}});
    addRelayAccount();

    runJob(ImageCleaner::ConnectSkus);
    QCOMPARE(adValue(a, "parentad"), QString::number(tpl));
    QCOMPARE(adValue(a, "externalid"), QStringLiteral("uid1_7"));
    runJob(ImageCleaner::CheckDuplicates);
    QCOMPARE(adValue(a, "paypal") + adValue(b, "paypal"), QStringLiteral("55"));
    runJob(ImageCleaner::TakeTemplateCategories);
    QCOMPARE(adValue(a, "folder"), QStringLiteral("-2"));
    QCOMPARE(adValue(a, "attribute"), QStringLiteral("a='b'"));

    m_server.on("GET", QStringLiteral("/relay/adsdetails.php"),
                StandInReply::json(relayAd("ACTIVE", R"({"amount":{"value":12.75}})").toUtf8()));
    const JobRecord job = runJob(ImageCleaner::CheckAdsRunning, QStringLiteral("S_111|||Sofa"));
    // The integer column rounds the amount; the list shows it as the relay gave it.
    QCOMPARE(job.adResults, QList<QVariantList>({{true, "S_111", "12.75"}}));
    QCOMPARE(adValue(hit, "state"), QStringLiteral("ACTIVE"));
    QCOMPARE(adValue(hit, "price"), QStringLiteral("13"));
}

QTEST_GUILESS_MAIN(TestMaintenance)
#include "testmaintenance.moc"
