// The CSV import without its dialog: new ads and updates, aborts, failed rows, Cancel,
// pictures, the marketplace follow-up and the translation-file tool.
#include "adactionstestkit.h"
#include "clienttestkit.h"
#include "craftedpictures.h"
#include "mysqltestenv.h"
#include "nospacetowrite.h"
#include "standinserver.h"
#include "storagetesthelpers.h"
#include "testdatadir.h"
#include "throwawaymariadb.h"
#include "unreadabletable.h"

#include "common/counttext.h"
#include "common/picturecheck.h"
#include "common/statics.h"
#include "csvimport/csvimportrun.h"
#include "storage/cryptkeys.h"
#include "storage/dbfunc.h"
#include "storage/simplecrypt.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using Row = QMap<QString, QVariant>;
using Mapping = QList<QPair<int, QString>>;

namespace {

const QDateTime kNow(QDate(2024, 5, 1), QTime(10, 20, 30));
const QString kStamp = QStringLiteral("20240501102030");
const QString kHost = Statics::GetComputerNameFromPC();

// What the run asked and showed, with the answers the test gave.
struct Recorder
{
    QStringList messages; // "kind|text"
    QStringList questions;
    QList<bool> answers; // taken in turn; No when none is left
    QStringList openedLogs;
    int cancelAfterRows = -1;
    int cancelChecks = 0;
    std::function<void(int check)> beforeRow; // told at every check for Cancel, from 0
    int rowChecks = 0;

    CsvImportRun::Callbacks callbacks()
    {
        CsvImportRun::Callbacks callbacks;
        callbacks.message = [this](const QString &text, int kind) { messages << QString::number(kind) + '|' + text; };
        callbacks.question = [this](const QString &, const QString &text) {
            questions << text;
            return answers.isEmpty() ? false : answers.takeFirst();
        };
        callbacks.cancelRequested = [this] {
            if (beforeRow)
                beforeRow(rowChecks++);
            return cancelAfterRows >= 0 && cancelChecks++ > cancelAfterRows;
        };
        callbacks.openLog = [this](const QString &path) { openedLogs << path; };
        return callbacks;
    }
};

} // namespace

// The history's line on a run that imported `count` new ads and nothing else.
static QString importedText(int count)
{
    return countText(count, QStringLiteral("Es wurde %1 Anzeige importiert, 0 aktualisiert und 0 geplant"),
                     QStringLiteral("Es wurden %1 Anzeigen importiert, 0 aktualisiert und 0 geplant"));
}

class TestCsvImportRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void threeNewAds();
    void priceTextsAreReadOrRefused_data();
    void priceTextsAreReadOrRefused();
    void newAdFields_data();
    void newAdFields();
    void accountCheck_data();
    void accountCheck();
    void updateMatchesTheKeyExactly_data();
    void updateMatchesTheKeyExactly();
    void updateStoresWhatTheStorageStores_data();
    void updateStoresWhatTheStorageStores();
    void changedRunningAdGoesBackToTheOutbox_data();
    void everyRowComparesItsOwnAd_data();
    void everyRowComparesItsOwnAd();
    void batchedUpdatesMatchRowByRow();
    void changedRunningAdGoesBackToTheOutbox();
    void abortKeepsTheRowsBefore_data();
    void abortKeepsTheRowsBefore();
    void failedRowIsAskedAbout_data();
    void failedRowIsAskedAbout();
    void cancelKeepsTheRowsWritten_data();
    void cancelKeepsTheRowsWritten();
    void summarySaysWhetherTheEndWasReached_data();
    void summarySaysWhetherTheEndWasReached();
    void goingOnWritesALostUnitAgain_data();
    void goingOnWritesALostUnitAgain();
    void pictures_data();
    void pictures();
    void craftedPicturesOnBothRoads_data();
    void craftedPicturesOnBothRoads();
    void thumbnailOfTheFirstPictureKept_data();
    void thumbnailOfTheFirstPictureKept();
    void updatedAdTakesItsPicture();
    void updateReplacesPictures_data();
    void updateReplacesPictures();
    void refusedPicturesLeaveNoTrace();
    void followUpOnTheRelay_data();
    void followUpOnTheRelay();
    void followUpInAccountOrder();
    void followUpLeavesAnActionTakenMeanwhile();
    void endKeepsTheQueuedAction_data();
    void endKeepsTheQueuedAction();
    void unreadableAdKeepsTheQueuedAction();
    void translationFile();
    void modesZeroAndTwoOnMysql();
    void stopAfterALostUnitOnMysql_data();
    void stopAfterALostUnitOnMysql();

private:
    QString writeCsv(const QString &content, const QString &name = QStringLiteral("import.csv"));
    CsvImportSettings settingsFor(const QString &path, const Mapping &mapping, int mode = 0) const;
    std::unique_ptr<CsvImportRun> makeRun(Recorder &recorder, Dbfunc *db = nullptr, MarketplaceClients *clients = nullptr);
    int addAd(const Row &values, Dbfunc *db = nullptr);
    // The storage on a new database of the test server, in place of the test's own; null where it fails.
    std::unique_ptr<Dbfunc> openScratchMysql(const MySqlTestEnv &env, const QString &name, const TestDataDir &dir);
    QString value(int id, const QString &column);

    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_db;
};

void TestCsvImportRun::initTestCase()
{
    qRegisterMetaType<NewsItem>("NewsItem");
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_dir = std::make_unique<TestDataDir>();
    resetStorageState();
    m_db = std::make_unique<Dbfunc>(m_dir->dataPath());
}

void TestCsvImportRun::cleanupTestCase()
{
    m_db.reset();
    resetStorageState();
    m_dir.reset();
}

void TestCsvImportRun::init()
{
    for (const char *table : {"items", "accounts", "itemshistory", "items_work", "folders"})
        QVERIFY(m_db->executeSQL(QStringLiteral("DELETE FROM ") + table));
    QVERIFY(m_db->executeSQL(QStringLiteral("DROP TRIGGER IF EXISTS refuse_bad")));
    QVERIFY(m_db->insertSqlClean({{"id", 1}, {"platform", "eBay Kleinanzeigen"}, {"username", "user1"},
                                  {"password", SimpleCrypt(CryptKeys::accountKey()).encryptToString("geheim")},
                                  {"token", "{\"userIdToken\" : \"tok-1\"}"}},
                                 QStringLiteral("accounts"))
            > 0);
}

QString TestCsvImportRun::writeCsv(const QString &content, const QString &name)
{
    const QString path = QDir(name).isAbsolute() ? name : m_dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(content.toUtf8());
    return path;
}

CsvImportSettings TestCsvImportRun::settingsFor(const QString &path, const Mapping &mapping, int mode) const
{
    CsvImportSettings settings;
    settings.filePath = path;
    settings.separator = QStringLiteral(";");
    settings.textDelimiter = QStringLiteral("\"");
    settings.mode = mode;
    settings.updateField = QStringLiteral("sku");
    settings.accountId = 1;
    settings.mapping = mapping;
    settings.targetFolderId = 7;
    return settings;
}

std::unique_ptr<CsvImportRun> TestCsvImportRun::makeRun(Recorder &recorder, Dbfunc *db, MarketplaceClients *clients)
{
    auto run = std::make_unique<CsvImportRun>(db ? db : m_db.get(), clients);
    run->setCallbacks(recorder.callbacks());
    run->setClock([] { return kNow; });
    return run;
}

std::unique_ptr<Dbfunc> TestCsvImportRun::openScratchMysql(const MySqlTestEnv &env, const QString &name,
                                                          const TestDataDir &dir)
{
    const QString database = env.createScratchDatabase(name);
    if (database.isEmpty())
        return nullptr;
    QDir().mkpath(dir.dataPath());
    writeMysqlSetup(dir.dataPath(), env.host, env.port, env.user, env.password, database, false);
    m_db.reset();
    resetStorageState();
    auto db = std::make_unique<Dbfunc>(dir.dataPath());
    return db->isMysql ? std::move(db) : nullptr;
}

int TestCsvImportRun::addAd(const Row &values, Dbfunc *db)
{
    const int id = (db ? db : m_db.get())->insertSqlClean(values, QStringLiteral("items"));
    if (id <= 0)
        qFatal("insert failed");
    return id;
}

QString TestCsvImportRun::value(int id, const QString &column)
{
    return m_db->selectOne(QStringLiteral("SELECT ") + column + QStringLiteral(" FROM items WHERE id=?"), {id}).value();
}

// ---- new ads ----

void TestCsvImportRun::threeNewAds()
{
    const QString path = writeCsv("title;price\nTisch;12,50\nStuhl;3\nLampe;\n");
    Recorder recorder;
    auto run = makeRun(recorder);
    QSignalSpy counts(run.get(), &CsvImportRun::changeFolderCount);
    QSignalSpy notes(run.get(), &CsvImportRun::sendNotification);
    QCOMPARE(run->run(settingsFor(path, {{0, "title"}, {1, "price"}})), CsvImportRun::Outcome::Finished);

    const DbRows ads = m_db->select(QStringLiteral("SELECT title, price, folder, account FROM items ORDER BY id")).value();
    QCOMPARE(ads.size(), 3);
    QStringList stored;
    for (const auto &ad : ads)
        stored << QStringList{ad.value("title").toString(), ad.value("price").toString(), ad.value("folder").toString(),
                              ad.value("account").toString()}
                      .join('/');
    QCOMPARE(stored, QStringList({"Tisch/13/7/1", "Stuhl/3/7/1", "Lampe/0/7/1"}));
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes.first().first().toString(),
             QStringLiteral("Import abgeschlossen§§§Es wurden 3 Anzeigen importiert, 0 aktualisiert und 0 geplant"));
    // The follow-up's absolute counters, then the target folder's change.
    QCOMPARE(counts.last(), QVariantList({7, 3, false}));
    QVERIFY(recorder.messages.isEmpty());
}

void TestCsvImportRun::priceTextsAreReadOrRefused_data()
{
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("stored"); // null: the row is refused
    QTest::addColumn<QString>("reason"); // of a refused row, as the question names it

    const QString euro = QString::fromUtf8("\u20ac");
    QTest::newRow("comma and euro sign") << "12,50 " + euro << "13" << "";
    QTest::newRow("decimal point") << "12.50" << "13" << "";
    QTest::newRow("thousands and cents") << "1.234,56" << "1235" << "";
    QTest::newRow("whole with dash") << "12,-" << "12" << "";
    QTest::newRow("negotiable after the number") << "50 VB" << "50" << "";
    QTest::newRow("empty") << "" << "0" << "";
    QTest::newRow("negotiable word") << "VB" << "0" << "";
    QTest::newRow("give away word") << "Zu verschenken" << "0" << "";
    QTest::newRow("exponent") << "1e3" << QString()
                              << QString::fromUtf8("Der Preis \u201e1e3\u201c hat einen Exponenten");
    QTest::newRow("minus sign") << "-5" << QString() << QString::fromUtf8("Der Preis \u201e-5\u201c ist negativ");
    QTest::newRow("beyond the column") << "99999999999" << QString()
                                       << QString::fromUtf8("Der Preis \u201e99999999999\u201c ist zu groß für das Preisfeld");
    QTest::newRow("point before three digits") << "1.234" << QString()
                                               << QString::fromUtf8("Der Preis \u201e1.234\u201c ist mehrdeutig");
    QTest::newRow("no number") << "auf Anfrage" << QString()
                               << QString::fromUtf8("Der Preis \u201eauf Anfrage\u201c ist keine Zahl");
}

// A price that would be stored as another one refuses its row, for a new ad and for an update,
// with the line and the reason; the rows after it go on.
void TestCsvImportRun::priceTextsAreReadOrRefused()
{
    QFETCH(QString, price);
    QFETCH(QString, stored);
    QFETCH(QString, reason);
    for (const int mode : {0, 1}) {
        QVERIFY(m_db->executeSQL(QStringLiteral("DELETE FROM items")));
        if (mode == 1) {
            addAd({{"sku", "S1"}, {"title", "Tisch"}, {"price", 7}, {"folder", 5}});
            addAd({{"sku", "S2"}, {"title", "Stuhl"}, {"price", 1}, {"folder", 5}});
        }
        const QString path = writeCsv("sku;title;price\nS1;Tisch;" + price + "\nS2;Stuhl;3\n");
        Recorder recorder;
        auto run = makeRun(recorder);
        QCOMPARE(run->run(settingsFor(path, {{0, "sku"}, {1, "title"}, {2, "price"}}, mode)),
                 CsvImportRun::Outcome::Finished);
        const QString table = m_db->selectOne(QStringLiteral("SELECT price FROM items WHERE sku='S1'")).value();
        QCOMPARE(m_db->selectOne(QStringLiteral("SELECT price FROM items WHERE sku='S2'")).value(), QStringLiteral("3"));
        if (stored.isNull()) {
            QCOMPARE(table, mode == 1 ? QStringLiteral("7") : QString());
            QCOMPARE(recorder.questions.size(), 1);
            const QString question = recorder.questions.first();
            QVERIFY2(question.startsWith(QStringLiteral("Beim Import sind Fehler aufgetreten, aktuell in der Zeile 2 (")
                                         + reason),
                     qPrintable(question));
            QCOMPARE(mode == 1 ? run->counts().updated : run->counts().imported, 1);
        } else {
            QCOMPARE(table, stored);
            QVERIFY(recorder.questions.isEmpty());
        }
    }
}

void TestCsvImportRun::newAdFields_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("checked"); // columns read back
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("notification"); // imported/updated/planned

    QTest::newRow("German start time plans the ad")
        << "planning" << "24.12.2024 18:30" << "planning,folder,folderold" << "2024-12-24 18:30:00/-3/7" << "0/0/1";
    QTest::newRow("start time with seconds") << "planning" << "24.12.2024 18:30:15" << "planning,folder"
                                             << "2024-12-24 18:30:15/-3" << "0/0/1";
    QTest::newRow("a date alone is no start time")
        << "planning" << "2024-12-24" << "planning,folder,folderold" << "/7/0" << "1/0/0";
    QTest::newRow("category prefix removed") << "categoryid" << "categoryId=123" << "categoryid" << "123" << "1/0/0";
    QTest::newRow("styles, classes and HTML removed")
        << "desc" << "<p style=\"color:red\" class=\"big\">Hallo</p>%0d%0a" << "desc" << "Hallo" << "1/0/0";
    QTest::newRow("plain description stays as it is, line breaks too")
        << "desc" << "  Gut   erhalten;\n\tAbholung \n" << "desc" << "  Gut   erhalten;\n\tAbholung \n" << "1/0/0";
    QTest::newRow("<br> and </p> become line breaks")
        << "desc" << "<p>Eins<br>Zwei</p>\n<p>Drei &amp; vier<br/>\nf&uuml;nf &#8364;</p>" << "desc"
        << "Eins\nZwei\nDrei & vier\nfünf €" << "1/0/0";
    QTest::newRow("an entity is decoded") << "desc" << "Tisch &amp; Stuhl" << "desc" << "Tisch & Stuhl" << "1/0/0";
    // Text without markup takes a shorter way to the same result.
    QTest::newRow("quotes and percent signs without markup stay")
        << "desc" << "Maße 10\" x 5\", 100% Baumwolle" << "desc" << "Maße 10\" x 5\", 100% Baumwolle" << "1/0/0";
    QTest::newRow("an attribute outside a tag goes") << "desc" << "Farbe style=\"rot\" blau%0d%0a" << "desc"
                                                     << "Farbe blau" << "1/0/0";
    QTest::newRow("< and & that are no markup stay")
        << "desc" << "3 < 5 & 7 > 2; A&B" << "desc" << "3 < 5 & 7 > 2; A&B" << "1/0/0";
    QTest::newRow("the text's own non-breaking space stays")
        << "desc" << QString("1\u00a0m  lang") << "desc" << QString("1\u00a0m  lang") << "1/0/0";
    QTest::newRow("an id from the file is not taken") << "id" << "777" << "id" << "" << "1/0/0";
}

void TestCsvImportRun::newAdFields()
{
    QFETCH(QString, column);
    QFETCH(QString, cell);
    QFETCH(QString, checked);
    QFETCH(QString, expected);
    QFETCH(QString, notification);

    const QString path = writeCsv("title;" + column + "\nTisch;\"" + QString(cell).replace("\"", "\"\"") + "\"\n");
    Recorder recorder;
    auto run = makeRun(recorder);
    QSignalSpy counts(run.get(), &CsvImportRun::changeFolderCount);
    QCOMPARE(run->run(settingsFor(path, {{0, "title"}, {1, column}})), CsvImportRun::Outcome::Finished);

    const DbRows ads = m_db->select(QStringLiteral("SELECT * FROM items")).value();
    QCOMPARE(ads.size(), 1);
    QStringList values;
    for (const QString &name : checked.split(','))
        values << ads.first().value(name).toString();
    if (column == QLatin1String("id"))
        QVERIFY(values.first() != cell);
    else
        QCOMPARE(values.join('/'), expected);
    const QStringList parts = notification.split('/');
    QCOMPARE(run->counts().imported, parts.at(0).toInt());
    QCOMPARE(run->counts().planned, parts.at(2).toInt());
    if (parts.at(2) == QLatin1String("1"))
        QCOMPARE(counts.last(), QVariantList({-3, 1, false}));
}

void TestCsvImportRun::accountCheck_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("accountMapped");
    QTest::addColumn<bool>("runs");

    QTest::newRow("new ads need an account") << 0 << false << false;
    QTest::newRow("updates with new ads too") << 2 << false << false;
    QTest::newRow("an account column will do") << 0 << true << true;
    QTest::newRow("updates only need none") << 1 << false << true;
}

void TestCsvImportRun::accountCheck()
{
    QFETCH(int, mode);
    QFETCH(bool, accountMapped);
    QFETCH(bool, runs);

    const QString path = writeCsv("sku;account\nS1;1\n");
    Mapping mapping{{0, "sku"}};
    if (accountMapped)
        mapping.append({1, "account"});
    CsvImportSettings settings = settingsFor(path, mapping, mode);
    settings.accountId = 0;
    Recorder recorder;
    auto run = makeRun(recorder);
    QSignalSpy notes(run.get(), &CsvImportRun::sendNotification);
    const CsvImportRun::Outcome outcome = run->run(settings);
    QCOMPARE(outcome == CsvImportRun::Outcome::Finished, runs);
    if (!runs) {
        QCOMPARE(outcome, CsvImportRun::Outcome::NotStarted);
        QCOMPARE(recorder.messages, QStringList({"1|Es wurde kein Konto zugewiesen, außerdem ist auch kein Feld als "
                                                 "Konto zugeordnet. Vorlagen müssen ein Konto beinhalten"}));
        QCOMPARE(notes.size(), 0);
    }
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM items")).value(), runs && mode == 0 ? 1 : 0);
}

// ---- updates ----

void TestCsvImportRun::updateMatchesTheKeyExactly_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("titles"); // of all ads afterwards, by id
    QTest::addColumn<QString>("counts");     // imported/updated/planned

    QTest::newRow("mode 2, A_1 beside AB1 makes an ad") << 2 << "A_1" << QStringList{"Alt", "Neu"} << "1/0/0";
    QTest::newRow("mode 2, AB1 updates") << 2 << "AB1" << QStringList{"Neu"} << "0/1/0";
    QTest::newRow("mode 2, other case makes an ad") << 2 << "ab1" << QStringList{"Alt", "Neu"} << "1/0/0";
    QTest::newRow("mode 1, A_1 is skipped") << 1 << "A_1" << QStringList{"Alt"} << "0/0/0";
    QTest::newRow("mode 1, empty key is skipped") << 1 << "" << QStringList{"Alt"} << "0/0/0";
    QTest::newRow("mode 0 never updates") << 0 << "AB1" << QStringList{"Alt", "Neu"} << "1/0/0";
}

void TestCsvImportRun::updateMatchesTheKeyExactly()
{
    QFETCH(int, mode);
    QFETCH(QString, key);
    QFETCH(QStringList, titles);
    QFETCH(QString, counts);

    const int existing = addAd({{"sku", "AB1"}, {"title", "Alt"}, {"folder", 5}});
    // A mapped id is never written, neither into a new ad nor over the matched one.
    const QString path = writeCsv("id;sku;title;price\n" + QString::number(existing + 100) + ";" + key + ";Neu;12,50\n");
    Recorder recorder;
    auto run = makeRun(recorder);
    QCOMPARE(run->run(settingsFor(path, {{0, "id"}, {1, "sku"}, {2, "title"}, {3, "price"}}, mode)),
             CsvImportRun::Outcome::Finished);

    QStringList stored;
    for (const auto &ad : m_db->select(QStringLiteral("SELECT id, title, price FROM items ORDER BY id")).value())
        stored << ad.value("title").toString();
    QCOMPARE(stored, titles);
    QCOMPARE(value(existing, "id"), QString::number(existing));
    QCOMPARE(QStringLiteral("%1/%2/%3").arg(run->counts().imported).arg(run->counts().updated).arg(run->counts().planned),
             counts);
    if (run->counts().updated)
        QCOMPARE(value(existing, "price"), QStringLiteral("13"));
}

// An updated ad holds each value as the storage's own update of that value leaves it:
// the same stored type, no null for empty text, 0 for an empty number.
void TestCsvImportRun::updateStoresWhatTheStorageStores_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("cell");

    QTest::newRow("empty in an integer column") << "quantity" << "";
    QTest::newRow("number in an integer column") << "quantity" << "7";
    QTest::newRow("beyond 32 bits in an integer column") << "quantity" << "99999999999";
    QTest::newRow("text in an integer column") << "quantity" << "X-2";
    QTest::newRow("empty in a text column") << "postalcode" << "";
    QTest::newRow("leading zero in a text column") << "postalcode" << "01067";
    QTest::newRow("umlauts and emoji") << "title" << QString("Größe \U0001F600 €");
}

void TestCsvImportRun::updateStoresWhatTheStorageStores()
{
    QFETCH(QString, column);
    QFETCH(QString, cell);

    const Row start{{"title", "Alt"}, {"quantity", 3}, {"postalcode", "50667"}, {"folder", 5}};
    Row imported = start;
    imported.insert("sku", "S1");
    Row stored = start;
    stored.insert("sku", "S2");
    const int importedId = addAd(imported);
    const int storedId = addAd(stored);
    const QString path = writeCsv("sku;" + column + "\nS1;" + cell + "\n");
    Recorder recorder;
    auto run = makeRun(recorder);
    QCOMPARE(run->run(settingsFor(path, {{0, "sku"}, {1, column}}, 1)), CsvImportRun::Outcome::Finished);
    QCOMPARE(run->counts().updated, 1);
    QVERIFY(m_db->updateSqlClean({{column, cell}}, QStringLiteral("items"), "id=" + QString::number(storedId)));

    const QString read = "quote(" + column + ") || '/' || typeof(" + column + ")";
    QCOMPARE(value(importedId, read), value(storedId, read));
    QVERIFY(!value(importedId, read).isEmpty());
}

void TestCsvImportRun::changedRunningAdGoesBackToTheOutbox_data()
{
    QTest::addColumn<Row>("ad");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("expected"); // folder/folderold/do_update_ebay/pcname
    QTest::addColumn<QList<QVariantList>>("counters");

    const Row running{{"sku", "S1"}, {"title", "Alt"}, {"folder", -9}, {"itemid", "1001"}, {"state", "ACTIVE"},
                      {"ebay_active", 1}, {"account", 1}, {"quantity", 1}};
    Row inActiveFolder = running;
    inActiveFolder.insert("folderactive", 12);
    Row paused = running;
    paused.insert("folder", -7);
    paused.insert("state", "PAUSED");
    Row notOnEbay = running;
    notOnEbay.insert("ebay_active", 0);

    QTest::newRow("new title") << running << "title" << "Neu" << "-2/-9/1/" + kHost
                               << QList<QVariantList>{{-2, 1, false}, {-9, -1, false}};
    QTest::newRow("shown in a folder of Aktiv") << inActiveFolder << "price" << "20" << "-2/-9/1/" + kHost
                                                << QList<QVariantList>{{-2, 1, false}, {12, -1, false}};
    QTest::newRow("paused ad") << paused << "title" << "Neu" << "-2/-7/1/" + kHost
                               << QList<QVariantList>{{-2, 1, false}, {-7, -1, false}};
    QTest::newRow("quantity alone changes nothing there") << running << "quantity" << "5" << "-9/0/0/"
                                                          << QList<QVariantList>{};
    QTest::newRow("not on eBay Kleinanzeigen") << notOnEbay << "title" << "Neu" << "-9/0/0/" << QList<QVariantList>{};
}

void TestCsvImportRun::changedRunningAdGoesBackToTheOutbox()
{
    QFETCH(Row, ad);
    QFETCH(QString, column);
    QFETCH(QString, cell);
    QFETCH(QString, expected);
    QFETCH(QList<QVariantList>, counters);

    const int id = addAd(ad);
    const QString path = writeCsv("sku;" + column + "\nS1;" + cell + "\n");
    Recorder recorder;
    auto run = makeRun(recorder);
    QSignalSpy counts(run.get(), &CsvImportRun::changeFolderCount);
    QCOMPARE(run->run(settingsFor(path, {{0, "sku"}, {1, column}}, 1)), CsvImportRun::Outcome::Finished);
    QCOMPARE(QStringList({value(id, "folder"), value(id, "folderold"), value(id, "do_update_ebay"), value(id, "pcname")})
                 .join('/'),
             expected);
    QCOMPARE(run->counts().updated, 1);
    QList<QVariantList> relative;
    for (const QVariantList &signal : counts) {
        if (!signal.at(2).toBool())
            relative << signal;
    }
    QCOMPARE(relative, counters);
}

// Ads read one after another in a run: each row's update compares the ad its key found.
void TestCsvImportRun::everyRowComparesItsOwnAd_data()
{
    QTest::addColumn<bool>("runningFirst");

    QTest::newRow("running ad first") << true;
    QTest::newRow("running ad second") << false;
}

void TestCsvImportRun::everyRowComparesItsOwnAd()
{
    QFETCH(bool, runningFirst);

    const int running = addAd({{"sku", "S1"}, {"title", "Alt"}, {"folder", -9}, {"itemid", "1001"}, {"state", "ACTIVE"},
                               {"ebay_active", 1}, {"account", 1}});
    const int draft = addAd({{"sku", "S2"}, {"title", "Alt"}, {"folder", 5}});
    const QString path = writeCsv(runningFirst ? "sku;title\nS1;Neu\nS2;Neu\n" : "sku;title\nS2;Neu\nS1;Neu\n");
    Recorder recorder;
    auto run = makeRun(recorder);
    QCOMPARE(run->run(settingsFor(path, {{0, "sku"}, {1, "title"}}, 1)), CsvImportRun::Outcome::Finished);
    QCOMPARE(run->counts().updated, 2);
    QCOMPARE(value(running, "folder") + '/' + value(draft, "folder"), QStringLiteral("-2/5"));
}

// Updates written several ads per statement store what the same rows store one by one
// (each row in a unit of its own): running ads among them still go back to the outbox, a
// key shared by two ads updates both, a key twice updates its ad twice, new keys make ads.
void TestCsvImportRun::batchedUpdatesMatchRowByRow()
{
    QString content = QStringLiteral("sku;title;price;desc;quantity\n");
    for (int i = 1; i <= 500; ++i) {
        // S1 to S10 come twice, S255 a second time soon after the first, every 100th key is new
        const QString sku = i % 100 == 50 ? QStringLiteral("NEU%1").arg(i)
            : i == 260                    ? QStringLiteral("S255")
                                          : QStringLiteral("S%1").arg(i % 490);
        content += QStringLiteral("%1;Titel %2;%3,50;\"Zeile 1\nZeile <b>%2</b>\";%4\n").arg(sku).arg(i).arg(i % 7 ? i : 0).arg(i % 5);
    }
    const QString path = writeCsv(content);
    const QSet<int> running{3, 64, 65, 130, 201, 300};
    const auto seed = [&] {
        QVERIFY(m_db->executeSQL(QStringLiteral("DELETE FROM items")));
        for (int n = 0; n < 490; ++n) {
            Row ad{{"sku", QStringLiteral("S%1").arg(n)}, {"title", "Alt"}, {"price", 1}, {"folder", n % 3 ? 5 : -10}};
            if (running.contains(n))
                ad = Row{{"sku", ad.value("sku")}, {"title", "Alt"}, {"folder", -9}, {"itemid", 1000 + n},
                         {"state", "ACTIVE"}, {"ebay_active", 1}, {"account", 1}};
            addAd(ad);
            if (n == 100 || n == 150)
                addAd(ad); // a key held by two ads
        }
    };
    const auto imported = [&](int unitSize, QList<QVariantList> &counters, QString &counts, QStringList &ads) {
        seed();
        Recorder recorder;
        auto run = makeRun(recorder);
        run->setUnitSize(unitSize);
        QSignalSpy spy(run.get(), &CsvImportRun::changeFolderCount);
        const auto outcome = run->run(settingsFor(path, {{0, "sku"}, {1, "title"}, {2, "price"}, {3, "desc"},
                                                         {4, "quantity"}}, 2));
        QCOMPARE(outcome, CsvImportRun::Outcome::Finished);
        QVERIFY(recorder.questions.isEmpty());
        counters = spy;
        counts = QStringLiteral("%1/%2").arg(run->counts().imported).arg(run->counts().updated);
        for (DbRow ad : m_db->select(QStringLiteral("SELECT * FROM items ORDER BY id")).value()) {
            ad.remove(QStringLiteral("id"));
            QStringList values;
            for (const QVariant &value : qAsConst(ad))
                values << value.toString();
            ads << values.join('|');
        }
    };
    QList<QVariantList> batchedCounters;
    QList<QVariantList> oneByOneCounters;
    QString batchedCounts;
    QString oneByOneCounts;
    QStringList batched;
    QStringList oneByOne;
    imported(20000, batchedCounters, batchedCounts, batched);
    imported(1, oneByOneCounters, oneByOneCounts, oneByOne);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(batched.size(), 492 + 5);
    QCOMPARE(batched, oneByOne);
    QCOMPARE(batchedCounts, QStringLiteral("5/495"));
    QCOMPARE(batchedCounts, oneByOneCounts);
    QCOMPARE(batchedCounters, oneByOneCounters);
    // The comparison holds something: the running ads went back, the later row of a key won.
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM items WHERE folder=-2 AND do_update_ebay=1")).value(), 6);
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM items WHERE sku='S100' AND title='Titel 100'")).value(), 2);
    QStringList later;
    for (const char *sku : {"S5", "S255", "S260"})
        later << m_db->selectOne(QStringLiteral("SELECT title FROM items WHERE sku=?"), {QLatin1String(sku)}).value();
    QCOMPARE(later, QStringList({"Titel 495", "Titel 260", "Alt"}));
}

// ---- aborts, failures and Cancel ----

void TestCsvImportRun::abortKeepsTheRowsBefore_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("kept");
    QTest::addColumn<QList<QVariantList>>("counters");

    const QString taken =
        QStringLiteral("\n\nDer Import wurde abgebrochen. %1 Zeilen wurden übernommen, die übrigen nicht.");
    const QString takenOne =
        QStringLiteral("\n\nDer Import wurde abgebrochen. 1 Zeile wurde übernommen, die übrigen nicht.");
    QTest::newRow("row shorter than a mapped column")
        << "title;sku;price\nEins;S1;1\nZwei;S2;2\nDrei\nVier;S4;4\n" << 0
        << "2|Schwerer Fehler! Die Spaltenanzahl der Zeile 4 stimmen nicht mit der Kopfzeile überein.\nSpalten "
           "Zeile: 1, Zugriffsversuch auf Spalte: 2, Spalten Kopf: 3"
               + taken.arg(2)
        << 2 << QList<QVariantList>{{7, 2, false}};
    QTest::newRow("the line named as the file counts it, after a multi-line cell")
        << "title;sku;price\n\"Eins\nmehr\";S1;1\nDrei\n" << 0
        << "2|Schwerer Fehler! Die Spaltenanzahl der Zeile 4 stimmen nicht mit der Kopfzeile überein.\nSpalten "
           "Zeile: 1, Zugriffsversuch auf Spalte: 2, Spalten Kopf: 3"
               + takenOne
        << 1 << QList<QVariantList>{{7, 1, false}};
    QTest::newRow("row longer than the header")
        << "title;sku;price\nEins;S1;1\nZwei;7;X-2;5\nDrei;S3;3\n" << 0
        << "2|Schwerer Fehler! Die Zeile 3 hat mehr Spalten als die Kopfzeile.\nSpalten Zeile: 4, Spalten Kopf: 3"
               + takenOne
        << 1 << QList<QVariantList>{{7, 1, false}};
    QTest::newRow("quote never closed: nothing imported")
        << "title;sku;price\nEins;S1;1\nA3;\"offen;1\nA4;S4;4\n" << 0
        << "2|Die Datei wurde nicht importiert: Das Feld, das in Zeile 3 mit \" beginnt, wird nie geschlossen." << 0
        << QList<QVariantList>{};
    QTest::newRow("field too large: nothing imported")
        << "title;sku;price\nEins;S1;1\nZwei;" + QString(QtCSV::Reader::kMaxFieldLength + 1, 'x') + ";2\n" << 0
        << "2|Die Datei wurde nicht importiert: Das Feld, das in Zeile 3 beginnt, ist länger als 2097152 Zeichen."
        << 0 << QList<QVariantList>{};
    QTest::newRow("update key not assigned") << "title;sku;price\nEins;S1;1\n" << 1
                                             << "2|Das zu aktualisierende Feld wurde nicht gefunden" + taken.arg(0) << 0
                                             << QList<QVariantList>{};
}

void TestCsvImportRun::abortKeepsTheRowsBefore()
{
    QFETCH(QString, content);
    QFETCH(int, mode);
    QFETCH(QString, message);
    QFETCH(int, kept);
    QFETCH(QList<QVariantList>, counters);

    const QString path = writeCsv(content);
    Mapping mapping{{0, "title"}, {2, "price"}};
    if (mode == 0)
        mapping.insert(1, {1, "sku"});
    Recorder recorder;
    auto run = makeRun(recorder);
    QSignalSpy notes(run.get(), &CsvImportRun::sendNotification);
    QSignalSpy counts(run.get(), &CsvImportRun::changeFolderCount);
    QCOMPARE(run->run(settingsFor(path, mapping, mode)), CsvImportRun::Outcome::Aborted);
    QCOMPARE(recorder.messages, QStringList{message});
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM items")).value(), kept);
    // The history hears of the stop with the rows that went in.
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes.first().first().toString(),
             "Import abgebrochen§§§" + importedText(kept));
    // The folder counts the ads that stay; the follow-up's counters do not run.
    QCOMPARE(QList<QVariantList>(counts), counters);
}

void TestCsvImportRun::failedRowIsAskedAbout_data()
{
    QTest::addColumn<int>("rows");           // titles 1 to rows, each on line title + 1
    QTest::addColumn<QList<int>>("refused"); // titles the database refuses
    QTest::addColumn<QString>("raise");      // how it refuses them
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QList<int>>("askedLines");
    QTest::addColumn<int>("storedUpTo"); // the titles stored: 1 to this, less the refused ones

    // New ads, then the same rows as updates of ads whose key is their title.
    for (const bool update : {false, true}) {
        const char *kind = update ? "update: " : "new: ";
        QTest::addRow("%sNo goes on", kind) << 3 << QList<int>{2} << "ABORT" << QList<bool>{false} << QList<int>{3} << 3;
        QTest::addRow("%sYes stops, the run still ends", kind)
            << 3 << QList<int>{2} << "ABORT" << QList<bool>{true} << QList<int>{3} << 1;
        QTest::addRow("%srefused rows among many, No goes on", kind)
            << 200 << QList<int>{70, 150} << "ABORT" << QList<bool>{false, false} << QList<int>{71, 151} << 200;
        QTest::addRow("%sYes at a refused row among many stops there", kind)
            << 200 << QList<int>{70, 150} << "ABORT" << QList<bool>{true} << QList<int>{71} << 69;
        // FAIL keeps what the statement wrote before the refused row.
        QTest::addRow("%sa refusal that keeps the statement's earlier rows", kind)
            << 200 << QList<int>{70} << "FAIL" << QList<bool>{false} << QList<int>{71} << 200;
    }
}

void TestCsvImportRun::failedRowIsAskedAbout()
{
    QFETCH(int, rows);
    QFETCH(QList<int>, refused);
    QFETCH(QString, raise);
    QFETCH(QList<bool>, answers);
    QFETCH(QList<int>, askedLines);
    QFETCH(int, storedUpTo);
    const bool update = QByteArray(QTest::currentDataTag()).startsWith("update");

    QStringList titles;
    for (int title : refused)
        titles << QString::number(title);
    QVERIFY(m_db->executeSQL(QStringLiteral("CREATE TRIGGER refuse_bad BEFORE ") + (update ? "UPDATE" : "INSERT")
                             + QStringLiteral(" ON items WHEN NEW.title IN ('") + titles.join("','")
                             + QStringLiteral("') BEGIN SELECT RAISE(") + raise + QStringLiteral(", 'refused row'); END")));
    QString content = QStringLiteral("title\n");
    QStringList expected;
    for (int i = 1; i <= rows; ++i) {
        content += QString::number(i) + '\n';
        if (update)
            addAd({{"sku", QString::number(i)}, {"title", "alt"}, {"folder", 5}});
        if (i <= storedUpTo && !refused.contains(i))
            expected << QString::number(i);
        else if (update)
            expected << QStringLiteral("alt");
    }
    const QString path = writeCsv(content);
    Recorder recorder;
    recorder.answers = answers;
    auto run = makeRun(recorder);
    QSignalSpy notes(run.get(), &CsvImportRun::sendNotification);
    CsvImportSettings settings = settingsFor(path, update ? Mapping{{0, "sku"}, {0, "title"}} : Mapping{{0, "title"}},
                                             update ? 1 : 0);
    // A Yes ends the run early: the window then says how many rows went in.
    QCOMPARE(run->run(settings), answers.contains(true) ? CsvImportRun::Outcome::Stopped
                                                        : CsvImportRun::Outcome::Finished);

    QCOMPARE(recorder.questions.size(), askedLines.size());
    for (int i = 0; i < askedLines.size(); ++i) {
        const QString prefix = QStringLiteral("Beim Import sind Fehler aufgetreten, aktuell in der Zeile %1 (")
                                   .arg(askedLines.at(i));
        QVERIFY2(recorder.questions.at(i).startsWith(prefix), qPrintable(recorder.questions.at(i)));
        QVERIFY(recorder.questions.at(i).contains("refused row"));
    }
    QStringList stored;
    for (const auto &ad : m_db->select(QStringLiteral("SELECT title FROM items ORDER BY id")).value())
        stored << ad.value("title").toString();
    QCOMPARE(stored, expected);
    const int written = expected.size() - expected.count(QStringLiteral("alt"));
    QCOMPARE(update ? run->counts().updated : run->counts().imported, written);
    QCOMPARE(notes.size(), 1);
}

void TestCsvImportRun::cancelKeepsTheRowsWritten_data()
{
    QTest::addColumn<int>("mode");

    QTest::newRow("new ads") << 0;
    QTest::newRow("updates") << 1;
}

void TestCsvImportRun::cancelKeepsTheRowsWritten()
{
    QFETCH(int, mode);

    QString content = QStringLiteral("title\n");
    for (int i = 1; i <= 1000; ++i) {
        content += QStringLiteral("Anzeige %1\n").arg(i);
        if (mode == 1)
            addAd({{"sku", QStringLiteral("Anzeige %1").arg(i)}, {"title", "alt"}, {"folder", 5}});
    }
    const QString path = writeCsv(content);
    Recorder recorder;
    recorder.cancelAfterRows = 500; // the header row is checked too
    auto run = makeRun(recorder);
    QSignalSpy notes(run.get(), &CsvImportRun::sendNotification);
    const Mapping mapping = mode == 1 ? Mapping{{0, "sku"}, {0, "title"}} : Mapping{{0, "title"}};
    QCOMPARE(run->run(settingsFor(path, mapping, mode)), CsvImportRun::Outcome::Cancelled);
    const int kept = m_db->selectCount(mode == 1 ? QStringLiteral("SELECT id FROM items WHERE title <> 'alt'")
                                                 : QStringLiteral("SELECT id FROM items")).value();
    QVERIFY2(kept >= 495 && kept <= 505, qPrintable(QString::number(kept)));
    QCOMPARE(mode == 1 ? run->counts().updated : run->counts().imported, kept);
    QCOMPARE(notes.size(), 1);
}

void TestCsvImportRun::summarySaysWhetherTheEndWasReached_data()
{
    QTest::addColumn<int>("refused");         // the title the database refuses, 0 for none
    QTest::addColumn<QList<bool>>("answers"); // to the question about it
    QTest::addColumn<int>("cancelAfter");     // rows checked before Cancel, -1 for none
    QTest::addColumn<QString>("line101");     // in place of title 100
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("complete");

    using O = CsvImportRun::Outcome;
    QTest::newRow("reaches the end") << 0 << QList<bool>{} << -1 << "" << int(O::Finished) << true;
    QTest::newRow("a refused row, No goes on to the end")
        << 100 << QList<bool>{false} << -1 << "" << int(O::Finished) << true;
    QTest::newRow("Cancel") << 0 << QList<bool>{} << 150 << "" << int(O::Cancelled) << false;
    QTest::newRow("a stop at a line") << 0 << QList<bool>{} << -1 << "Anzeige 100;X" << int(O::Aborted) << false;
    QTest::newRow("Yes to the question") << 100 << QList<bool>{true} << -1 << "" << int(O::Stopped) << false;
    QTest::newRow("a file that can't be read")
        << 0 << QList<bool>{} << -1 << "\"Anzeige 100" << int(O::Aborted) << false;
}

// The history and the tray hear whether the run went through the file: a run that ended
// early says so, with the rows it committed.
void TestCsvImportRun::summarySaysWhetherTheEndWasReached()
{
    QFETCH(int, refused);
    QFETCH(QList<bool>, answers);
    QFETCH(int, cancelAfter);
    QFETCH(QString, line101);
    QFETCH(int, outcome);
    QFETCH(bool, complete);

    if (refused > 0) {
        QVERIFY(m_db->executeSQL(QStringLiteral("CREATE TRIGGER refuse_bad BEFORE INSERT ON items WHEN "
                                                "NEW.title='Anzeige %1' BEGIN SELECT RAISE(ABORT, 'refused row'); "
                                                "END")
                                     .arg(refused)));
    }
    QString content = QStringLiteral("title\n");
    for (int i = 1; i <= 300; ++i)
        content += (i == 100 && !line101.isEmpty() ? line101 : QStringLiteral("Anzeige %1").arg(i)) + '\n';
    Recorder recorder;
    recorder.answers = answers;
    recorder.cancelAfterRows = cancelAfter;
    auto run = makeRun(recorder);
    QSignalSpy notes(run.get(), &CsvImportRun::sendNotification);
    QCOMPARE(int(run->run(settingsFor(writeCsv(content), {{0, "title"}}))), outcome);

    const int stored = m_db->selectCount(QStringLiteral("SELECT id FROM items")).value();
    QCOMPARE(run->counts().imported, stored);
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes.first().first().toString(),
             (complete ? QStringLiteral("Import abgeschlossen") : QStringLiteral("Import abgebrochen"))
                 + QStringLiteral("§§§") + importedText(stored));
}

void TestCsvImportRun::goingOnWritesALostUnitAgain_data()
{
    QTest::addColumn<bool>("mysql"); // the server goes away; else no file may grow, as on a full disk
    QTest::addColumn<int>("mode");

    QTest::newRow("SQLite, disk full: new ads") << false << 0;
    QTest::newRow("SQLite, disk full: updates") << false << 1;
    QTest::newRow("MariaDB, server gone and back: new ads") << true << 0;
    QTest::newRow("MariaDB, server gone and back: updates") << true << 1;
}

// The database takes nothing for a while in the middle of a unit of work, and the user
// goes on once it takes writes again: the unit it rolled back is written again, so every
// line before the one named is stored, once, and the counts are those of the database.
void TestCsvImportRun::goingOnWritesALostUnitAgain()
{
    QFETCH(bool, mysql);
    QFETCH(int, mode);

    std::unique_ptr<ThrowawayMariaDb> server;
    TestDataDir dir;
    std::unique_ptr<Dbfunc> scratch;
    const auto back = qScopeGuard([this, &scratch] {
        if (!scratch)
            return;
        scratch.reset();
        resetStorageState();
        m_db = std::make_unique<Dbfunc>(m_dir->dataPath());
    });
    Dbfunc *db = m_db.get();
    if (mysql) {
        if (!ThrowawayMariaDb::available())
            QSKIP("MariaDB server programs not installed");
        server = std::make_unique<ThrowawayMariaDb>();
        QVERIFY2(server->start(), qPrintable(server->error()));
        scratch = openScratchMysql(server->env(), QStringLiteral("adv_csvagain"), dir);
        QVERIFY(scratch);
        db = scratch.get();
    }

    constexpr int kRows = 600;
    QString content = QStringLiteral("title;sku\n");
    for (int i = 1; i <= kRows; ++i) {
        content += QStringLiteral("Anzeige %1;S%1\n").arg(i);
        if (mode == 1)
            addAd({{"sku", QStringLiteral("S%1").arg(i)}, {"title", "alt"}, {"folder", 5}}, db);
    }
    std::unique_ptr<NoSpaceToWrite> full;
    Recorder recorder;
    // Before line 281 the database goes, in the middle of a unit of 100 rows and after a
    // batch of 64 new ads or updates on SQLite.
    recorder.beforeRow = [&](int check) {
        if (check != 280)
            return;
        if (server)
            server->stop();
        else
            full = std::make_unique<NoSpaceToWrite>();
    };
    QStringList asked;
    bool wasBack = true;
    const auto takeBack = [&] {
        full.reset();
        if (server && !server->isRunning())
            QVERIFY2(server->start(), qPrintable(server->error()));
        QTRY_VERIFY_WITH_TIMEOUT(db->select(QStringLiteral("SELECT 1 AS one")).ok(),
                                 3 * Dbfunc::kReopenPauseMs + 5000);
        // No unit of the run is open while it asks: this one is the outermost.
        const bool outermost = db->beginWork();
        QVERIFY(db->endWork(outermost, true));
        QVERIFY(outermost);
        wasBack = true;
    };
    auto run = makeRun(recorder, db);
    run->setUnitSize(100);
    CsvImportRun::Callbacks callbacks = recorder.callbacks();
    callbacks.question = [&](const QString &, const QString &text) {
        asked << text;
        wasBack = false;
        takeBack();
        return !wasBack || asked.size() > 20; // No, once the database is back
    };
    run->setCallbacks(callbacks);
    QSignalSpy notes(run.get(), &CsvImportRun::sendNotification);
    const Mapping mapping = mode == 1 ? Mapping{{0, "title"}, {1, "sku"}} : Mapping{{0, "title"}};
    QCOMPARE(run->run(settingsFor(writeCsv(content), mapping, mode)), CsvImportRun::Outcome::Finished);

    QVERIFY(!asked.isEmpty());
    QVERIFY2(asked.size() <= 20, qPrintable(asked.join('\n')));
    // A line named may be missing, as a refused row is; every other line is stored once.
    QSet<int> named;
    for (const QString &text : qAsConst(asked)) {
        static const QRegularExpression line(QStringLiteral("in der Zeile (\\d+) \\("));
        const QRegularExpressionMatch match = line.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        named << match.captured(1).toInt();
    }
    QMap<int, int> times; // title number -> times stored
    for (const auto &ad : db->select(QStringLiteral("SELECT title FROM items")).value())
        times[ad.value("title").toString().section(' ', 1).toInt()] += 1;
    times.remove(0); // "alt"
    for (int i = 1; i <= kRows; ++i) {
        const int line = i + 1;
        const int expected = times.value(i);
        QVERIFY2(expected == 1 || (expected == 0 && named.contains(line)),
                 qPrintable(QStringLiteral("line %1 stored %2 times; asked: %3")
                                .arg(line)
                                .arg(expected)
                                .arg(asked.join('\n'))));
    }
    QCOMPARE(mode == 1 ? run->counts().updated : run->counts().imported, int(times.size()));
    QCOMPARE(notes.size(), 1);
    QVERIFY2(notes.first().first().toString().startsWith(QStringLiteral("Import abgeschlossen")),
             qPrintable(notes.first().first().toString()));
}

// ---- pictures ----

void TestCsvImportRun::pictures_data()
{
    QTest::addColumn<QString>("cell");    // "@" stands for the stand-in server's address
    QTest::addColumn<bool>("fetched");    // the CSV came from an address
    QTest::addColumn<QString>("expected"); // stored in image; empty where nothing was taken
    QTest::addColumn<QString>("reason");   // the feed's reason for a picture not taken

    const QString none;
    QTest::newRow("name beside the CSV") << "bild1.jpg" << false << kStamp + "_%1_1.jpg" << none;
    QTest::newRow("web address with a query") << "@/pics/a.jpg?x=1" << false << kStamp + "_%1_1.jpg" << none;
    QTest::newRow("web address that fails") << "@/pics/missing.jpg" << false << none
                                            << "missing.jpg: Das Bild konnte nicht geladen werden";
    QTest::newRow("local file that is no picture") << "notes.jpg" << false << none
                                                   << "notes.jpg: Die Datei ist kein Bild";
    QTest::newRow("local picture cut short") << "cut.jpg" << false << none << "cut.jpg: Das Bild ist unvollständig";
    // Each chunk or segment whole and the end mark in place: only decoding finds the rest missing.
    QTest::newRow("local png cut in its data, its end chunk kept")
        << "cutdata.png" << false << none << "cutdata.png: Das Bild kann nicht gelesen werden";
    QTest::newRow("local jpeg cut, its end marker appended")
        << "cutend.jpg" << false << none << "cutend.jpg: Das Bild ist unvollständig";
    QTest::newRow("local picture claiming 30000 x 30000")
        << "bomb.png" << false << none << "bomb.png: Das Bild ist mit 30000 × 30000 Pixeln zu groß";
    QTest::newRow("missing local file") << "fehlt.jpg" << false << none << "fehlt.jpg: Die Datei fehlt";
    QTest::newRow("system file in a fetched CSV")
        << "/etc/hostname" << true << none << "hostname: Eine Datei aus dem Netz nennt nur Bilder mit Webadresse";
    QTest::newRow("name beside a fetched CSV")
        << "bild1.jpg" << true << none << "bild1.jpg: Eine Datei aus dem Netz nennt nur Bilder mit Webadresse";
    QTest::newRow("web address in a fetched CSV") << "@/pics/a.jpg" << true << kStamp + "_%1_1.jpg" << none;
}

void TestCsvImportRun::pictures()
{
    QFETCH(QString, cell);
    QFETCH(bool, fetched);
    QFETCH(QString, expected);
    QFETCH(QString, reason);

    StandInServer server;
    const QByteArray picture = ClientTestKit::jpegWithOrientation(40, 20, 0);
    server.on("GET", "/pics/a.jpg", StandInReply::text(picture).withHeader("Content-Type", "image/jpeg"));
    cell.replace('@', server.url(QString()));
    const QString folder = fetched ? m_db->getCurrentDataDir() : m_dir->path() + QStringLiteral("/");
    const QString name = fetched ? QFileInfo(CsvImportRun::fetchedFilePath(folder, "http://example.org/x")).fileName()
                                 : QStringLiteral("import.csv");
    const QByteArray noisy = CraftedPictures::noisyJpeg(640, 480);
    for (const auto &file : {qMakePair(QStringLiteral("bild1.jpg"), picture),
                             qMakePair(QStringLiteral("notes.jpg"), QByteArray("not a picture\n")),
                             qMakePair(QStringLiteral("cut.jpg"), noisy.left(noisy.size() / 2)),
                             qMakePair(QStringLiteral("cutdata.png"),
                                       CraftedPictures::pngCutInItsData(CraftedPictures::noisyPng(200, 150))),
                             qMakePair(QStringLiteral("cutend.jpg"), CraftedPictures::jpegCutWithItsEnd(noisy)),
                             qMakePair(QStringLiteral("bomb.png"), CraftedPictures::pngBomb(30000, 30000))}) {
        QFile out(folder + file.first);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file.second);
    }

    const QString path = writeCsv("title;image\nTisch;" + cell + "\n", folder + name);
    Recorder recorder;
    auto run = makeRun(recorder);
    QCOMPARE(run->run(settingsFor(path, {{0, "title"}, {1, "image"}})), CsvImportRun::Outcome::Finished);

    const DbRow ad = m_db->select(QStringLiteral("SELECT id, image, image_thumb FROM items")).value().value(0);
    const QString id = ad.value("id").toString();
    // A picture not taken is not named: its cell's address or path is gone from the ad.
    QCOMPARE(ad.value("image").toString(), expected.isEmpty() ? QString() : expected.arg(id));
    const DbRows entries = m_db->select(QStringLiteral("SELECT title, textinfo FROM itemshistory WHERE title='CSV-Import'")).value();
    QCOMPARE(entries.size(), reason.isEmpty() ? 0 : 1);
    if (!reason.isEmpty())
        QCOMPARE(entries.first().value("textinfo").toString(), "1 Bild nicht übernommen: " + reason);
    if (!expected.isEmpty()) {
        QVERIFY(QFile::exists(m_db->getCurrentAdImageDir() + expected.arg(id)));
        QCOMPARE(ad.value("image_thumb").toString(), "thumb_" + expected.arg(id));
        QVERIFY(QFile::exists(m_db->getCurrentAdImageDirThumbs() + "thumb_" + expected.arg(id)));
    } else {
        QCOMPARE(ad.value("image_thumb").toString(), QString());
    }
    if (cell.contains("/pics/a.jpg?x=1")) {
        const QStringList downloaded = QDir(m_db->getImageTempPath()).entryList({"*.jpg"});
        QVERIFY2(!downloaded.isEmpty(), "downloaded into tmpimages/ with its suffix");
    }
}

void TestCsvImportRun::craftedPicturesOnBothRoads_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    // A picture of the seller's disk that no picture from outside may name.
    const QString privateFile = m_dir->filePath("private.png");
    QFile file(privateFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ClientTestKit::jpegWithOrientation(40, 20, 0));
    file.close();
    for (const CraftedPictures::Crafted &crafted : CraftedPictures::everyRoad(privateFile))
        QTest::newRow(qPrintable(crafted.name)) << crafted.name << crafted.bytes << crafted.reason;
}

// The same file named beside the CSV and by a web address: taken on both roads exactly when it
// is a picture an ad can carry, refused on both with its reason otherwise, quickly and in little
// memory.
void TestCsvImportRun::craftedPicturesOnBothRoads()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const bool fit = reason.isEmpty();
    {
        QFile out(m_dir->filePath(name));
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(bytes), qint64(bytes.size()));
    }
    StandInServer server;
    server.on("GET", "/pics/" + name, StandInReply::text(bytes).withHeader("Content-Type", "image/jpeg"));
    const QString path = writeCsv("title;image;image2\nTisch;" + name + ";" + server.url("/pics/" + name) + "\n");
    QElapsedTimer clock;
    clock.start();
    const PeakMemoryGrowth memory;

    Recorder recorder;
    auto run = makeRun(recorder);
    QCOMPARE(run->run(settingsFor(path, {{0, "title"}, {1, "image"}, {2, "image2"}})), CsvImportRun::Outcome::Finished);

    const DbRow ad = m_db->select(QStringLiteral("SELECT image, image2 FROM items")).value().value(0);
    QCOMPARE(ad.value("image").toString().isEmpty(), !fit);
    QCOMPARE(ad.value("image2").toString().isEmpty(), !fit);
    const DbRows entries = m_db->select(QStringLiteral("SELECT textinfo FROM itemshistory WHERE title='CSV-Import'")).value();
    QCOMPARE(entries.size(), fit ? 0 : 1);
    if (!fit)
        QCOMPARE(entries.first().value("textinfo").toString(),
                 "2 Bilder nicht übernommen: " + name + ": " + reason + "; " + name + ": " + reason);
    QVERIFY2(memory.mebibytes() < 100, qPrintable(QString::number(memory.mebibytes())));
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
}

void TestCsvImportRun::thumbnailOfTheFirstPictureKept_data()
{
    QTest::addColumn<QString>("first"); // "@" stands for the stand-in server's address
    QTest::addColumn<QString>("reason");

    QTest::newRow("local png cut in its data") << "cut.png" << "cut.png: Das Bild kann nicht gelesen werden";
    QTest::newRow("local jpeg cut, its end marker appended") << "cut.jpg" << "cut.jpg: Das Bild ist unvollständig";
    QTest::newRow("png cut in its data from an address") << "@/pics/cut.png"
                                                         << "cut.png: Das Bild kann nicht gelesen werden";
}

// A first picture that does not decode whole is refused on either road, and the ad's thumbnail
// is made of the first picture kept.
void TestCsvImportRun::thumbnailOfTheFirstPictureKept()
{
    QFETCH(QString, first);
    QFETCH(QString, reason);
    const QByteArray cutPng = CraftedPictures::pngCutInItsData(CraftedPictures::noisyPng(200, 150));
    StandInServer server;
    server.on("GET", "/pics/cut.png", StandInReply::text(cutPng));
    first.replace('@', server.url(QString()));
    for (const auto &file : {qMakePair(QStringLiteral("cut.png"), cutPng),
                             qMakePair(QStringLiteral("cut.jpg"),
                                       CraftedPictures::jpegCutWithItsEnd(CraftedPictures::noisyJpeg(640, 480))),
                             qMakePair(QStringLiteral("whole.jpg"), ClientTestKit::jpegWithOrientation(40, 20, 0))}) {
        QFile out(m_dir->filePath(file.first));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file.second);
    }
    const QString path = writeCsv("title;image;image2\nTisch;" + first + ";whole.jpg\n");
    Recorder recorder;
    auto run = makeRun(recorder);
    QCOMPARE(run->run(settingsFor(path, {{0, "title"}, {1, "image"}, {2, "image2"}})), CsvImportRun::Outcome::Finished);

    const DbRow ad = m_db->select(QStringLiteral("SELECT id, image, image2, image_thumb FROM items")).value().value(0);
    const QString kept = kStamp + "_" + ad.value("id").toString() + "_1.jpg";
    QCOMPARE(ad.value("image").toString(), kept);
    QCOMPARE(ad.value("image2").toString(), QString());
    QCOMPARE(ad.value("image_thumb").toString(), "thumb_" + kept);
    QVERIFY(QFile::exists(m_db->getCurrentAdImageDirThumbs() + "thumb_" + kept));
    const DbRows entries = m_db->select(QStringLiteral("SELECT textinfo FROM itemshistory WHERE title='CSV-Import'")).value();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().value("textinfo").toString(), "1 Bild nicht übernommen: " + reason);
}

// Of twelve pictures ten are unfit or missing: the two taken fill the first two columns in
// their order, the others name nothing, nothing refused stays in tmpimages/, and the feed
// names the refusals once for the run.
void TestCsvImportRun::refusedPicturesLeaveNoTrace()
{
    StandInServer server;
    const QByteArray real = ClientTestKit::jpegWithOrientation(40, 20, 0);
    const QByteArray noisy = CraftedPictures::noisyJpeg(640, 480);
    const QByteArray png = CraftedPictures::pngBomb(30000, 30000);
    server.on("GET", "/pics/real1.jpg", StandInReply::text(real).withHeader("Content-Type", "image/jpeg"));
    server.on("GET", "/pics/bomb.png", StandInReply::text(png).withHeader("Content-Type", "image/png"));
    server.on("GET", "/pics/half.jpg", StandInReply::text(noisy.left(noisy.size() / 2)));
    server.on("GET", "/pics/page.jpg", StandInReply::text("<html><body>Nicht gefunden</body></html>"));
    server.on("GET", "/pics/screen.gif", StandInReply::text(CraftedPictures::gifBomb(16000, 16000)));
    server.on("GET", "/pics/real2.jpg", StandInReply::text(noisy).withHeader("Content-Type", "image/jpeg"));
    const QString at = server.url("/pics/");
    QStringList cells{at + "real1.jpg", at + "bomb.png"};
    for (int n = 0; n < 2; ++n)
        cells << at + "half.jpg" << at + "page.jpg" << at + "screen.gif" << at + "missing.jpg";
    cells << at + "real2.jpg";
    QCOMPARE(cells.size(), 11);
    cells.insert(10, at + "bomb.png");
    QStringList header{"title"};
    Mapping mapping{{0, "title"}};
    for (int n = 1; n <= cells.size(); ++n) {
        const QString column = n == 1 ? QStringLiteral("image") : QStringLiteral("image%1").arg(n);
        header << column;
        mapping << qMakePair(n, column);
    }
    const QString path = writeCsv(header.join(';') + "\nTisch;" + cells.join(';') + "\nStuhl;" + cells.join(';') + "\n");
    Recorder recorder;
    auto run = makeRun(recorder);
    QCOMPARE(run->run(settingsFor(path, mapping)), CsvImportRun::Outcome::Finished);

    const DbRows ads = m_db->select(QStringLiteral("SELECT * FROM items ORDER BY id")).value();
    QCOMPARE(ads.size(), 2);
    for (const DbRow &ad : ads) {
        const QString id = ad.value("id").toString();
        QCOMPARE(ad.value("image").toString(), kStamp + "_" + id + "_1.jpg");
        QCOMPARE(ad.value("image2").toString(), kStamp + "_" + id + "_2.jpg");
        for (int n = 3; n <= 20; ++n)
            QVERIFY2(ad.value(QStringLiteral("image%1").arg(n)).toString().isEmpty(), qPrintable(QString::number(n)));
        QCOMPARE(ad.value("image_thumb").toString(), "thumb_" + kStamp + "_" + id + "_1.jpg");
        QCOMPARE(QImageReader(m_db->getCurrentAdImageDir() + kStamp + "_" + id + "_2.jpg").size(), QSize(640, 480));
    }
    // Nothing refused stays in tmpimages/: what is left there is a whole picture.
    const QString temp = m_db->getImageTempPath();
    for (const QString &file : QDir(temp).entryList(QDir::Files)) {
        PictureCheck::Reader reader(temp + file);
        QVERIFY2(!PictureCheck::judge(reader).isEmpty(), qPrintable(file));
    }
    const DbRows entries = m_db->select(QStringLiteral("SELECT textinfo FROM itemshistory WHERE title='CSV-Import'")).value();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().value("textinfo").toString(),
             QString("20 Bilder nicht übernommen: bomb.png: Das Bild ist mit 30000 × 30000 Pixeln zu groß; "
                     "half.jpg: Das Bild ist unvollständig; page.jpg: Die Datei ist kein Bild; …"));
}

void TestCsvImportRun::updateReplacesPictures_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<QStringList>("runs");     // the row's cells after the key, one update run each
    QTest::addColumn<bool>("namedElsewhere");   // another ad names old3.jpg
    QTest::addColumn<QStringList>("pictures"); // image, image2, image3 afterwards; %1 the ad's id
    QTest::addColumn<QString>("thumbnail");
    QTest::addColumn<QStringList>("gone");     // files no longer there; "thumbs/" the thumbnail folder
    QTest::addColumn<QStringList>("kept");

    const QString taken3 = kStamp + "_%1_3.jpg";
    const QString taken1 = kStamp + "_%1_1.jpg";
    const QStringList olds{"old1.jpg", "old2.jpg", "thumbs/thumb_old1.jpg"};
    QTest::newRow("only image3: the thumbnail stays, the replaced picture goes")
        << "sku;image3" << QStringList{"bild3.jpg"} << false << QStringList{"old1.jpg", "old2.jpg", taken3}
        << "thumb_old1.jpg" << QStringList{"old3.jpg", "thumbs/thumb_old3.jpg"} << olds + QStringList{taken3};
    QTest::newRow("only image3, refused in a later update: the thumbnail still stays")
        << "sku;image3" << QStringList{"bild3.jpg", "notes.jpg"} << false << QStringList{"old1.jpg", "old2.jpg", ""}
        << "thumb_old1.jpg" << QStringList{"old3.jpg", taken3} << olds;
    QTest::newRow("an empty image3 empties the column and the picture goes")
        << "sku;image3" << QStringList{""} << false << QStringList{"old1.jpg", "old2.jpg", ""} << "thumb_old1.jpg"
        << QStringList{"old3.jpg"} << olds;
    QTest::newRow("a replaced picture another ad names stays")
        << "sku;image3" << QStringList{"bild3.jpg"} << true << QStringList{"old1.jpg", "old2.jpg", taken3}
        << "thumb_old1.jpg" << QStringList() << olds + QStringList{"old3.jpg", taken3};
    QTest::newRow("image and image3: the thumbnail follows the new first picture")
        << "sku;image;image3" << QStringList{"bild1.jpg;bild3.jpg"} << false
        << QStringList{taken1, "old2.jpg", taken3} << "thumb_" + taken1
        << QStringList{"old1.jpg", "old3.jpg", "thumbs/thumb_old1.jpg"} << QStringList{"old2.jpg", taken1, taken3};
    QTest::newRow("the names the ad holds keep their pictures")
        << "sku;image;image3" << QStringList{"old1.jpg;old3.jpg"} << false
        << QStringList{"old1.jpg", "old2.jpg", "old3.jpg"} << "thumb_old1.jpg" << QStringList()
        << olds + QStringList{"old3.jpg"};
}

// An update takes the pictures its row names; the ad's thumbnail changes only where the row
// names the first picture, and a picture file the ad no longer names goes unless another ad
// names it.
void TestCsvImportRun::updateReplacesPictures()
{
    QFETCH(QString, header);
    QFETCH(QStringList, runs);
    QFETCH(bool, namedElsewhere);
    QFETCH(QStringList, pictures);
    QFETCH(QString, thumbnail);
    QFETCH(QStringList, gone);
    QFETCH(QStringList, kept);
    const QString folder = m_db->getCurrentAdImageDir();
    const QString thumbs = m_db->getCurrentAdImageDirThumbs();
    const QByteArray picture = ClientTestKit::jpegWithOrientation(40, 20, 0);
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    };
    for (const char *name : {"old1.jpg", "old2.jpg", "old3.jpg"})
        write(folder + QLatin1String(name), picture);
    for (const char *name : {"thumb_old1.jpg", "thumb_old3.jpg"})
        write(thumbs + QLatin1String(name), picture);
    for (const char *name : {"bild1.jpg", "bild3.jpg"})
        write(m_dir->filePath(QLatin1String(name)), picture);
    write(m_dir->filePath("notes.jpg"), "not a picture\n");
    const int id = addAd({{"sku", "S1"}, {"title", "Alt"}, {"folder", 5}, {"image", "old1.jpg"}, {"image2", "old2.jpg"},
                          {"image3", "old3.jpg"}, {"image_thumb", "thumb_old1.jpg"}});
    if (namedElsewhere)
        addAd({{"sku", "S2"}, {"title", "Andere"}, {"folder", 5}, {"image", "old3.jpg"}});
    Mapping mapping;
    const QStringList columns = header.split(';');
    for (int i = 0; i < columns.size(); ++i)
        mapping << qMakePair(i, columns.at(i));

    for (const QString &cells : runs) {
        const QString path = writeCsv(header + "\nS1;" + cells + "\n", m_dir->filePath("update.csv"));
        Recorder recorder;
        auto run = makeRun(recorder);
        QCOMPARE(run->run(settingsFor(path, mapping, 1)), CsvImportRun::Outcome::Finished);
        QCOMPARE(run->counts().updated, 1);
    }

    const QString ad = QString::number(id);
    QCOMPARE((QStringList{value(id, "image"), value(id, "image2"), value(id, "image3")}),
             QStringList(pictures).replaceInStrings("%1", ad));
    QCOMPARE(value(id, "image_thumb"), QString(thumbnail).replace("%1", ad));
    const auto where = [&](QString file) {
        file.replace("%1", ad);
        return file.startsWith("thumbs/") ? thumbs + file.mid(7) : folder + file;
    };
    for (const QString &file : gone)
        QVERIFY2(!QFile::exists(where(file)), qPrintable(file));
    for (const QString &file : kept)
        QVERIFY2(QFile::exists(where(file)), qPrintable(file));
}

// ---- the marketplace follow-up ----

// An updated ad takes the picture of a later picture column under that column's number.
void TestCsvImportRun::updatedAdTakesItsPicture()
{
    const int id = addAd({{"sku", "S1"}, {"title", "Alt"}, {"folder", 5}});
    QFile out(m_dir->filePath("bild3.jpg"));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(ClientTestKit::jpegWithOrientation(40, 20, 0));
    out.close();
    const QString path = writeCsv("sku;title;image3\nS1;Neu;bild3.jpg\n", m_dir->filePath("update.csv"));
    Recorder recorder;
    auto run = makeRun(recorder);
    QCOMPARE(run->run(settingsFor(path, {{0, "sku"}, {1, "title"}, {2, "image3"}}, 1)),
             CsvImportRun::Outcome::Finished);
    QCOMPARE(run->counts().updated, 1);
    const QString stored = kStamp + QStringLiteral("_%1_3.jpg").arg(id);
    QCOMPARE(value(id, "title") + '/' + value(id, "image3"), "Neu/" + stored);
    QVERIFY(QFile::exists(m_db->getCurrentAdImageDir() + stored));
}

void TestCsvImportRun::followUpOnTheRelay_data()
{
    QTest::addColumn<int>("folder");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("relay");    // answer of the relay
    QTest::addColumn<QString>("expected"); // folder/state afterwards
    QTest::addColumn<QString>("history");  // infotype|text
    QTest::addColumn<QString>("work");     // statistics action
    QTest::addColumn<QString>("failure");  // line of the import log
    QTest::addColumn<QString>("refused");  // the column whose writes the database refuses

    QTest::newRow("pause") << -9 << "10" << "OK" << "-7/PAUSED"
                           << "pause|Die Anzeige wurde auf eBay Kleinanzeigen pausiert" << "pause" << "" << "";
    QTest::newRow("end refused") << -9 << "55" << "gesperrt" << "-9/ACTIVE"
                                 << "endfail|Die Anzeige konnte nicht auf eBay Kleinanzeigen beendet werden" << ""
                                 << "Die Anzeige konnte auf eBay Kleinanzeigen nicht beendet werden" << "";
    QTest::newRow("end of a paused ad") << -7 << "55" << "OK" << "-7/PAUSED"
                                        << "pausefail|Der Status der Anzeige konnte nicht auf eBay Kleinanzeigen "
                                           "geändert werden"
                                        << "" << "Die Anzeige hat nicht den richtigen Status" << "";
    QTest::newRow("code without action") << -9 << "12" << "OK" << "-9/ACTIVE" << "" << "" << "" << "";
    QTest::newRow("new state refused") << -9 << "10" << "OK" << "-9/ACTIVE" << "" << ""
                                       << "Die Anzeige wurde auf eBay Kleinanzeigen geändert, der neue Status konnte "
                                          "aber nicht gespeichert werden (Datenträger voll)"
                                       << "state";
    QTest::newRow("re-filing refused") << -9 << "10" << "OK" << "-9/PAUSED"
                                       << "pause|Die Anzeige wurde auf eBay Kleinanzeigen pausiert" << "pause"
                                       << "Die Anzeigen konnten nicht in die Ordner ihres Status verschoben werden "
                                          "(Datenträger voll)"
                                       << "folder";
}

void TestCsvImportRun::followUpOnTheRelay()
{
    QFETCH(int, folder);
    QFETCH(QString, code);
    QFETCH(QString, relay);
    QFETCH(QString, expected);
    QFETCH(QString, history);
    QFETCH(QString, work);
    QFETCH(QString, failure);
    QFETCH(QString, refused);

    StandInServer server;
    QCoreApplication::instance()->setProperty("avapiurl", server.url(QStringLiteral("/relay")));
    for (const char *action : {"/relay/ad_pause.php", "/relay/ad_resume.php", "/relay/ad_end.php"})
        server.on("GET", action, StandInReply::text(relay.toUtf8()));
    // Filed in a user folder of "Aktiv", whose counter follows when the ad leaves it.
    QVERIFY(m_db->insertSqlClean({{"id", 12}, {"foldername", "Kunden"}, {"folderparentid", -9}, {"modul", -9}},
                                 QStringLiteral("folders"))
            > 0);
    const int id = addAd({{"sku", "S1"}, {"title", "Sofa"}, {"folder", folder}, {"folderactive", 12}, {"account", 1},
                          {"ebay_active", 1}, {"itemid", "2001"}, {"state", folder == -9 ? "ACTIVE" : "PAUSED"}});
    const QString path = writeCsv("sku;canextend\nS1;" + code + "\n");
    const auto dropRefusal = qScopeGuard([this] { QVERIFY(m_db->executeSQL(QStringLiteral("DROP TRIGGER IF EXISTS refuse"))); });
    if (!refused.isEmpty())
        QVERIFY(m_db->executeSQL(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF %1 ON items WHEN OLD.%1 <> NEW.%1 "
                                                "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")
                                     .arg(refused)));
    Recorder recorder;
    auto run = makeRun(recorder);
    QSignalSpy news(run.get(), &CsvImportRun::sendaddNewsItem);
    QSignalSpy counts(run.get(), &CsvImportRun::changeFolderCount);
    QCOMPARE(run->run(settingsFor(path, {{0, "sku"}, {1, "canextend"}}, 1)), CsvImportRun::Outcome::Finished);
    QCoreApplication::instance()->setProperty("avapiurl", QVariant());

    QCOMPARE(value(id, "folder") + "/" + value(id, "state"), expected);
    QCOMPARE(value(id, "canextend"), code == "12" ? QStringLiteral("12") : QStringLiteral("0"));
    QStringList entries;
    for (const auto &entry : m_db->select(QStringLiteral("SELECT infotype, textinfo, itemid FROM itemshistory")).value())
        entries << entry.value("infotype").toString() + '|' + entry.value("textinfo").toString();
    QCOMPARE(entries, history.isEmpty() ? QStringList() : QStringList{history});
    QCOMPARE(news.size(), entries.size());
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT theaction FROM items_work WHERE itemid='2001'")).value(), work);
    // No marketplace call without an action, nor for an ad in the wrong state.
    QCOMPARE(server.requestCount() > 0, code != "12" && !failure.contains("richtigen Status"));
    // The three absolute counters always follow, and those of the user folders of "Aktiv",
    // one the ad left at 0.
    QList<QVariantList> absolute;
    for (const QVariantList &signal : counts) {
        if (signal.at(2).toBool())
            absolute << QVariantList{signal.at(0)};
    }
    QCOMPARE(absolute, QList<QVariantList>({{-9}, {-8}, {-7}, {12}}));
    QCOMPARE(counts.last(), QVariantList({12, expected.startsWith(QLatin1String("-9/")) ? 1 : 0, true}));

    if (failure.isEmpty()) {
        QCOMPARE(recorder.openedLogs, QStringList());
        QCOMPARE(QDir(m_db->getCurrentLogDir()).entryList({"importlog_*"}), QStringList());
        return;
    }
    QCOMPARE(recorder.openedLogs,
             QStringList{m_db->getCurrentLogDir() + "importlog_2024-05-01_10-20-30.log"});
    QFile log(recorder.openedLogs.first());
    QVERIFY(log.open(QIODevice::ReadOnly));
    // A re-filing that did not stand concerns every ad of the import, not this one.
    const QString line = refused == QLatin1String("folder") ? failure : "Sofa (" + QString::number(id) + "): " + failure;
    const bool done = relay == QLatin1String("OK") && server.requestCount() > 0;
    QCOMPARE(QString::fromUtf8(log.readAll()), "Success: " + QString::number(done ? 1 : 0)
                                                   + "\r\nFails: 1\r\n\r\nList of fails\r\n" + QString(55, '=') + "\r\n"
                                                   + line);
    QVERIFY(log.remove());
}

void TestCsvImportRun::followUpInAccountOrder()
{
    QVERIFY(m_db->insertSqlClean({{"id", 2}, {"platform", "quoka"}, {"username", "q"}}, QStringLiteral("accounts")) > 0);
    QVERIFY(m_db->insertSqlClean({{"id", 4}, {"platform", "shpock"}, {"username", "s"}}, QStringLiteral("accounts"))
            > 0);
    const int both = addAd({{"title", "Beide"}, {"folder", -9}, {"canextend", 10}, {"account", 3}, {"ebay_active", 1},
                            {"itemid", "E1"}, {"account_quoka", 2}, {"quoka_active", 1}, {"quokaid", "Q1"},
                            {"quokaidmod", "geheim"}, {"state", "ACTIVE"}, {"quokastate", "ACTIVE"}});
    QVERIFY(m_db->insertSqlClean({{"id", 3}, {"platform", "eBay Kleinanzeigen"}, {"username", "e"}},
                                 QStringLiteral("accounts"))
            > 0);
    const int gone = addAd({{"title", "Weg"}, {"folder", -9}, {"canextend", 10}, {"account", 9}, {"ebay_active", 1},
                            {"itemid", "E9"}, {"state", "ACTIVE"}});
    const int shpock = addAd({{"title", "Shpock"}, {"folder", -9}, {"canextend", 10}, {"account_marktde", 4},
                              {"marktde_active", 1}, {"marktdeid", "M4"}, {"state", "ACTIVE"}});

    FakeClients clients;
    Recorder recorder;
    auto run = makeRun(recorder, nullptr, &clients);
    run->doPauseAndResume({QString::number(both), QString::number(gone), QString::number(shpock)});

    QCOMPARE(clients.calls, QStringList({"PauseAd:2:Q1|||geheim", "PauseAd:3:E1"}));
    QCOMPARE(value(both, "state") + "/" + value(both, "quokastate") + "/" + value(both, "folder"),
             QStringLiteral("PAUSED/PAUSED/-7"));
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM items_work WHERE theaction='pause'")).value(), 2);
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT itemid FROM items_work WHERE account='2'")).value(), QStringLiteral("Q1"));
    QCOMPARE(recorder.openedLogs.size(), 1);
    QFile log(recorder.openedLogs.first());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split("\r\n");
    QCOMPARE(lines.mid(0, 2), QStringList({"Success: 2", "Fails: 2"}));
    QCOMPARE(lines.mid(5), QStringList({"Weg (" + QString::number(gone) + "): Das Konto zur Anzeige ist nicht mehr vorhanden",
                                        "Shpock (" + QString::number(shpock)
                                            + "): Fehlende Plattform-Die Plattform shpock wird derzeit nicht unterstützt"}));
    QVERIFY(log.remove());
}

// The listing worker took the queued pause after the follow-up read the ad: the follow-up
// leaves it to the worker.
void TestCsvImportRun::followUpLeavesAnActionTakenMeanwhile()
{
    QVERIFY(m_db->insertSqlClean({{"id", 3}, {"platform", "eBay Kleinanzeigen"}, {"username", "e"}},
                                 QStringLiteral("accounts"))
            > 0);
    const int id = addAd({{"title", "Sofa"}, {"folder", -9}, {"canextend", 10}, {"account", 3}, {"ebay_active", 1},
                          {"itemid", "E1"}, {"state", "ACTIVE"}});
    FakeClients clients;
    Recorder recorder;
    auto run = makeRun(recorder, nullptr, &clients);
    CsvImportRun::Callbacks callbacks = recorder.callbacks();
    // Told between reading the ad and taking its action.
    callbacks.progress = [this, id](int value, int) {
        if (value == 1)
            QVERIFY(m_db->executeSQL(QStringLiteral("UPDATE items SET canextend = 0 WHERE id=?"), {id}));
    };
    run->setCallbacks(callbacks);
    run->doPauseAndResume({QString::number(id)});

    QCOMPARE(clients.calls, QStringList());
    QCOMPARE(value(id, "state") + "/" + value(id, "folder"), QStringLiteral("ACTIVE/-9"));
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM itemshistory")).value(), 0);
    QCOMPARE(recorder.openedLogs, QStringList());
}

void TestCsvImportRun::endKeepsTheQueuedAction_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("running"); // the end comes while the call runs, else before the follow-up

    const QPair<int, const char *> actions[] = {{10, "pause"}, {11, "resume"}, {55, "end"}};
    for (const auto &action : actions) {
        QTest::addRow("%s, call running", action.second) << action.first << true;
        QTest::addRow("%s, end begun before", action.second) << action.first << false;
    }
}

// A call the program's end cancels is no refusal: the action stays queued, with no failure
// entry and no import log, and a later run carries it out once.
void TestCsvImportRun::endKeepsTheQueuedAction()
{
    QFETCH(int, code);
    QFETCH(bool, running);
    const QString path = code == 10 ? "/relay/ad_pause.php" : code == 11 ? "/relay/ad_resume.php" : "/relay/ad_end.php";
    const int folder = code == 11 ? -7 : -9;
    const QString state = code == 11 ? "PAUSED" : "ACTIVE";
    StandInServer server;
    server.on("GET", path, StandInReply::stalled());
    QCoreApplication::instance()->setProperty("avapiurl", server.url(QStringLiteral("/relay")));
    const auto restore = qScopeGuard([] {
        QCoreApplication::instance()->setProperty("AppDown", 0);
        QCoreApplication::instance()->setProperty("avapiurl", QVariant());
    });
    const int id = addAd({{"title", "Sofa"}, {"folder", folder}, {"canextend", code}, {"account", 1},
                          {"ebay_active", 1}, {"itemid", "2001"}, {"state", state}});
    Recorder recorder;
    auto run = makeRun(recorder);
    QSignalSpy news(run.get(), &CsvImportRun::sendaddNewsItem);

    // The end begins as the shell begins it: once the call reached the relay, or before.
    if (running)
        connect(&server, &StandInServer::requestReceived, this, [] { QCoreApplication::instance()->setProperty("AppDown", 1); },
                Qt::QueuedConnection);
    else
        QCoreApplication::instance()->setProperty("AppDown", 1);
    run->doPauseAndResume({QString::number(id)});
    QCOMPARE(server.requestsTo(path).size(), running ? 1 : 0);
    QCOMPARE(value(id, "canextend"), QString::number(code));
    QCOMPARE(value(id, "state") + "/" + value(id, "folder"), state + "/" + QString::number(folder));
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM itemshistory")).value(), 0);
    QCOMPARE(news.size(), 0);
    QCOMPARE(recorder.openedLogs, QStringList());

    server.disconnect(this);
    QCoreApplication::instance()->setProperty("AppDown", 0);
    server.on("GET", path, StandInReply::text("OK"));
    server.clearRequests();
    run->doPauseAndResume({QString::number(id)});
    QCOMPARE(server.requestsTo(path).size(), 1);
    QCOMPARE(value(id, "canextend"), QStringLiteral("0"));
    QCOMPARE(value(id, "state"), code == 10 ? QStringLiteral("PAUSED") : code == 11 ? QStringLiteral("ACTIVE")
                                                                                    : QStringLiteral("DELETED"));
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT group_concat(infotype) FROM itemshistory")).value(),
             code == 10 ? QStringLiteral("pause") : code == 11 ? QStringLiteral("resume") : QStringLiteral("end"));
    QCOMPARE(recorder.openedLogs, QStringList());
}

// The ad can't be read: its action is not taken, nothing is asked of the marketplace, the import
// log says why, and the next run carries it out.
void TestCsvImportRun::unreadableAdKeepsTheQueuedAction()
{
    StandInServer server;
    server.on("GET", "/relay/ad_pause.php", StandInReply::text("OK"));
    QCoreApplication::instance()->setProperty("avapiurl", server.url(QStringLiteral("/relay")));
    const auto restore = qScopeGuard([] { QCoreApplication::instance()->setProperty("avapiurl", QVariant()); });
    const int id = addAd({{"title", "Sofa"}, {"folder", -9}, {"canextend", 10}, {"account", 1}, {"ebay_active", 1},
                          {"itemid", "2001"}, {"state", "ACTIVE"}});
    Recorder recorder;
    auto run = makeRun(recorder);
    {
        UnreadableTable unreadable(m_db->database(), QStringLiteral("items"));
        run->doPauseAndResume({QString::number(id)});
    }
    QVERIFY(server.requestsTo("/relay/ad_pause.php").isEmpty());
    QCOMPARE(value(id, "canextend"), QStringLiteral("10"));
    QCOMPARE(recorder.openedLogs.size(), 1);
    QFile log(recorder.openedLogs.first());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(log.readAll()).contains(QStringLiteral("Die Anzeige konnte nicht gelesen werden")));

    run->doPauseAndResume({QString::number(id)});
    QCOMPARE(server.requestsTo("/relay/ad_pause.php").size(), 1);
    QCOMPARE(value(id, "canextend"), QStringLiteral("0"));
}

// ---- the translation-file tool ----

void TestCsvImportRun::translationFile()
{
    const QString target = m_db->getCurrentDataDir() + "transalate.csv";
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(500, 'x'));
    old.close();
    const QString source = writeCsv("<?xml version=\"1.0\"?><TS><context><message><source>Hallo</source></message>"
                                    "<message><source>Sag \"Ja\"</source></message>"
                                    "<message><source>Hallo</source></message></context></TS>",
                                    "TranslationExample_en.ts");
    CsvImportRun::doTranslateFile(source, m_db->getCurrentDataDir());
    QFile written(target);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("\"Hallo\";\n\"Sag \"\"Ja\"\"\";\n"));
}

// ---- the network edition ----

void TestCsvImportRun::modesZeroAndTwoOnMysql()
{
    const MySqlTestEnv env = MySqlTestEnv::fromEnvironment();
    MYSQL_REQUIRE_OR_SKIP(env);
    TestDataDir dir;
    auto db = openScratchMysql(env, QStringLiteral("adv_csvimport"), dir);
    QVERIFY(db);

    Recorder recorder;
    auto run = makeRun(recorder, db.get());
    const QString first = writeCsv("sku;title;price;desc\nA_1;Tisch;12,50;<b>Holz</b>\nAB1;Stuhl;3;\n");
    QCOMPARE(run->run(settingsFor(first, {{0, "sku"}, {1, "title"}, {2, "price"}, {3, "desc"}}, 0)),
             CsvImportRun::Outcome::Finished);
    QCOMPARE(run->counts().imported, 2);

    const QString second = writeCsv("sku;title;price\nAB1;Sessel;40\nA_2;Bank;5\nA_2;Bank 2;6\n");
    QCOMPARE(run->run(settingsFor(second, {{0, "sku"}, {1, "title"}, {2, "price"}}, 2)), CsvImportRun::Outcome::Finished);
    QCOMPARE(run->counts().imported, 1);
    QCOMPARE(run->counts().updated, 2);
    QStringList stored;
    for (const auto &ad : db->select(QStringLiteral("SELECT sku, title, price, `desc` FROM items ORDER BY id")).value())
        stored << QStringList{ad.value("sku").toString(), ad.value("title").toString(), ad.value("price").toString(),
                              ad.value("desc").toString()}
                      .join('/');
    QCOMPARE(stored, QStringList({"A_1/Tisch/13/Holz", "AB1/Sessel/40/", "A_2/Bank 2/6/"}));
    QVERIFY(recorder.messages.isEmpty());
    QVERIFY(recorder.questions.isEmpty());

    db.reset();
    resetStorageState();
    m_db = std::make_unique<Dbfunc>(m_dir->dataPath());
}

void TestCsvImportRun::stopAfterALostUnitOnMysql_data()
{
    QTest::addColumn<bool>("stop"); // the answer to the question about the lost unit

    QTest::newRow("No writes the unit again") << false;
    QTest::newRow("Yes stops") << true;
}

// The server drops the connection inside a unit of work, and the next line has a field too
// many. The question names that line; going on writes the lost unit's rows again before the
// stop, stopping leaves them out. The stop names only the rows committed.
void TestCsvImportRun::stopAfterALostUnitOnMysql()
{
    QFETCH(bool, stop);
    const MySqlTestEnv env = MySqlTestEnv::fromEnvironment();
    MYSQL_REQUIRE_OR_SKIP(env);
    TestDataDir dir;
    auto db = openScratchMysql(env, QStringLiteral("adv_csvstop"), dir);
    const auto back = qScopeGuard([this] {
        resetStorageState();
        m_db = std::make_unique<Dbfunc>(m_dir->dataPath());
    });
    QVERIFY(db);

    QString content = QStringLiteral("title;price\n");
    for (int i = 1; i <= 500; ++i)
        content += QStringLiteral("Anzeige %1;%1%2\n").arg(i).arg(i == 250 ? ";X" : "");
    const QString connectionId = db->selectOne(QStringLiteral("SELECT CONNECTION_ID()")).value();
    Recorder recorder;
    recorder.answers = {stop};
    // Before line 251 (check 250, the header being check 0) the connection goes, and with it
    // the unit that is open.
    recorder.beforeRow = [&env, &connectionId](int check) {
        if (check == 250)
            QVERIFY(env.killConnection(connectionId));
    };
    auto run = makeRun(recorder, db.get());
    run->setUnitSize(100);
    QSignalSpy notes(run.get(), &CsvImportRun::sendNotification);
    QCOMPARE(run->run(settingsFor(writeCsv(content), {{0, "title"}, {1, "price"}})), CsvImportRun::Outcome::Aborted);
    db.reset();

    Dbfunc check(true, QStringLiteral("CsvStopCheck"));
    const int stored = check.selectCount(QStringLiteral("SELECT id FROM items")).value();
    QCOMPARE(check.selectCount(QStringLiteral("SELECT DISTINCT title FROM items")).value(), stored);
    if (stop)
        QVERIFY2(stored < 249, qPrintable(QString::number(stored)));
    else
        QCOMPARE(stored, 249);
    QCOMPARE(run->counts().imported, stored);
    QCOMPARE(recorder.questions.size(), 1);
    QVERIFY2(recorder.questions.first().startsWith(
                 QStringLiteral("Beim Import sind Fehler aufgetreten, aktuell in der Zeile 251 (")),
             qPrintable(recorder.questions.first()));
    QCOMPARE(recorder.messages.size(), 1);
    QVERIFY2(recorder.messages.first().startsWith("2|Schwerer Fehler! Die Zeile 251 hat mehr Spalten")
                 && recorder.messages.first().endsWith(
                     countText(stored, "Der Import wurde abgebrochen. %1 Zeile wurde übernommen, die übrigen nicht.",
                               "Der Import wurde abgebrochen. %1 Zeilen wurden übernommen, die übrigen nicht.")),
             qPrintable(recorder.messages.first()));
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes.first().first().toString(),
             "Import abgebrochen§§§" + importedText(stored));
}

QTEST_GUILESS_MAIN(TestCsvImportRun)
#include "testcsvimportrun.moc"
