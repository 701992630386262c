#include "looplateness.h"
#include "sanitizedtime.h"
#include "storagetesthelpers.h"
#include "templatedatabase.h"
#include "testdatadir.h"
#include "throwawaymariadb.h"
#include "widgetlookup.h"
#include "windowbudget.h"
#include "windowtesthelpers.h"

#include "adactions/markeredit.h"
#include "app/appresources.h"
#include "app/mainwindow.h"
#include "app/supportact.h"
#include "categories/foldercategoryset.h"
#include "common/dialogrunner.h"
#include "common/inputdialog.h"
#include "conversations/conversations.h"
#include "csvimport/csvimport.h"
#include "editor/additem.h"
#include "settings/settingspassword.h"
#include "storage/busydatabase.h"
#include "storage/dbfunc.h"
#include "storage/keptoptions.h"
#include "storage/serverreachability.h"
#include "storage/serverwatch.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QSqlDatabase>
#include <QSemaphore>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <atomic>
#include <memory>
#include <optional>

namespace {

// Another connection of the same file: "BEGIN EXCLUSIVE" keeps every other reader and writer
// out, "BEGIN IMMEDIATE" only the writers.
class FileHold
{
public:
    FileHold(const QString &file, const QString &statement)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name());
        db.setDatabaseName(file);
        m_held = QFile::exists(file) && db.open() && QSqlQuery(db).exec(statement);
        if (m_held)
            m_budget.emplace();
    }
    ~FileHold() { release(); }
    FileHold(const FileHold &) = delete;
    FileHold &operator=(const FileHold &) = delete;

    bool held() const { return m_held; }
    void release()
    {
        if (!QSqlDatabase::contains(name()))
            return;
        {
            QSqlDatabase db = QSqlDatabase::database(name(), false);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(name());
        m_budget.reset();
    }

private:
    static QString name() { return QStringLiteral("otherprogram"); }
    bool m_held = false;
    std::optional<WindowBudget::Real> m_budget;
};

// Answers every dialog: message boxes are recorded and confirmed, any other dialog is closed.
class BoxRecorder
{
public:
    BoxRecorder()
    {
        DialogRunner::setHandler([this](QDialog *dialog) {
            if (dialog->findChild<QLabel *>(QStringLiteral("ContentLabel"))) {
                texts << boxText(dialog);
                return int(QDialog::Accepted);
            }
            return int(QDialog::Rejected);
        });
    }
    ~BoxRecorder() { DialogRunner::clear(); }
    QString joined() const { return texts.join(QLatin1Char('\n')); }
    QStringList texts;
};

QString statusLine(MainWindow &window)
{
    return window.findChild<QLabel *>(QStringLiteral("StatusInfoLabel"))->text();
}

int filterButtons(MainWindow &window)
{
    return window.findChild<QWidget *>(QStringLiteral("widget_3"))->findChildren<QToolButton *>().size();
}

const QFile::Permissions kAnyoneButOwner = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
    | QFile::WriteOther | QFile::ExeOther;

QString stored(const QString &sql)
{
    Dbfunc db(true, QStringLiteral("TestBusyWindowCheck"));
    return storedValue(&db, sql);
}

} // namespace

class TestBusyWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void busyFileLeavesEverythingAsItWas_data();
    void busyFileLeavesEverythingAsItWas();
    void refusedWritesAreTold_data();
    void refusedWritesAreTold();
    void choiceRefusedAtTheEndIsStoredByALaterStart_data();
    void choiceRefusedAtTheEndIsStoredByALaterStart();
    void keptFileCarriesOnlyTheWindowsChoices_data();
    void keptFileCarriesOnlyTheWindowsChoices();
    void serverThatStopsAnsweringLeavesTheWindowAnswering();

private:
    static QString databaseFile(MainWindow &window)
    {
        return window.database()->getCurrentDataDir() + Dbfunc::getDatabaseName();
    }
    // A window started on the seeded file, past its first-start questions.
    std::unique_ptr<MainWindow> startWindow();

    std::unique_ptr<TemplateDatabase> m_template;
    std::unique_ptr<TestDataDir> m_dir;
    int m_folder = 0;
    int m_ad = 0;
};

void TestBusyWindow::initTestCase()
{
    initAppResources();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
}

void TestBusyWindow::init()
{
    m_dir = std::make_unique<TestDataDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(m_template->copyIntoDataFolder());
    {
        Dbfunc db{QString()};
        QVERIFY(db.setOption(QStringLiteral("acceptpriv"), QStringLiteral("1")));
        m_folder = db.insertSql(QStringLiteral("INSERT INTO folders (foldername, folderparentid, modul, cat_ebay) "
                                               "VALUES ('Werkzeug', -10, -10, '4711')"));
        QVERIFY(m_folder > 0);
        m_ad = db.insertSql(QStringLiteral("INSERT INTO items (title, folder, marker) VALUES ('Bohrmaschine', ?, 0)"),
                            {m_folder});
        QVERIFY(m_ad > 0);
        QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO marker (markername, markercolor, markermodul, markersort) "
                                             "VALUES ('Eilig', '#ff0000', 0, 0)")));
        QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO itemshistory (price,pricetype,indate,textinfo,title,platform,"
                                             "infotype,itemid) VALUES (0,0,?,'Text','Gestern','','info','')"),
                              {QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))}));
    }
    Dbfunc::Close();
}

void TestBusyWindow::cleanup()
{
    DialogRunner::clear();
    m_dir.reset();
}

std::unique_ptr<MainWindow> TestBusyWindow::startWindow()
{
    auto window = std::make_unique<MainWindow>();
    // Without an account the settings open by themselves shortly after the start.
    BoxRecorder quiet;
    QTest::qWait(MainWindow::kFirstSettingsDelayMs + 300);
    waitForList(*window);
    return window;
}

// Another program holds the file while the seller acts: nothing shown is emptied, nothing is
// written from a default, and the action says in German why it did not happen.
void TestBusyWindow::busyFileLeavesEverythingAsItWas_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("account bar read again") << QStringLiteral("accounts");
    QTest::newRow("template folder deleted") << QStringLiteral("delete folder");
    QTest::newRow("marker editor opened") << QStringLiteral("markers");
    QTest::newRow("folder categories opened and confirmed") << QStringLiteral("folder categories");
    QTest::newRow("ad opened in the editor") << QStringLiteral("editor");
    QTest::newRow("CSV import opened") << QStringLiteral("csv import");
    QTest::newRow("folder clicked while the messages are shown") << QStringLiteral("from messages");
}

void TestBusyWindow::busyFileLeavesEverythingAsItWas()
{
    QFETCH(QString, action);
    const std::unique_ptr<MainWindow> window = startWindow();
    const int buttonsBefore = filterButtons(*window);
    clickFolder(*window, m_folder);
    if (action == QLatin1String("from messages"))
        clickFolder(*window, -4);
    BoxRecorder boxes;
    FileHold hold(databaseFile(*window), QStringLiteral("BEGIN EXCLUSIVE"));
    QVERIFY(hold.held());

    QString told;
    std::unique_ptr<QDialog> dialog;
    if (action == QLatin1String("accounts")) {
        window->loadAccounts();
        QCOMPARE(filterButtons(*window), buttonsBefore);
        told = statusLine(*window);
    } else if (action == QLatin1String("delete folder")) {
        window->findChild<QAction *>(QStringLiteral("actionKategorieL_schen"))->trigger();
        QVERIFY(window->folderModel()->findFolderWithId(m_folder));
        told = statusLine(*window);
    } else if (action == QLatin1String("markers")) {
        auto *editor = new MarkerEdit(window.get(), window->database(), 0);
        dialog.reset(editor);
        QVERIFY(!requireChild<QWidget>(editor, QStringLiteral("frame"))->isEnabled());
        told = requireChild<QListWidget>(editor, QStringLiteral("listWidget"))->item(0)->text();
    } else if (action == QLatin1String("folder categories")) {
        auto *categories = new FolderCategorySet(window.get(), m_folder, QString(), QStringLiteral("Werkzeug"));
        dialog.reset(categories);
        QVERIFY(!requireChild<QTabWidget>(categories, QStringLiteral("tabWidget"))->isEnabled());
        QVERIFY(!requireChild<QDialogButtonBox>(categories, QStringLiteral("buttonBox"))
                     ->button(QDialogButtonBox::Ok)
                     ->isEnabled());
        told = requireChild<QLabel>(categories, QStringLiteral("label"))->text();
    } else if (action == QLatin1String("editor")) {
        auto *editor = new AddItem(window->database(), m_folder, window.get(), {QString::number(m_ad)}, false);
        dialog.reset(editor);
        QVERIFY(editor->isClosedWhileLoading());
        told = boxes.joined();
    } else if (action == QLatin1String("csv import")) {
        auto *import = new CsvImport(m_folder, window.get());
        dialog.reset(import);
        QTRY_VERIFY(!boxes.texts.isEmpty());
        QVERIFY(!requireChild<QDialogButtonBox>(import, QStringLiteral("buttonBox"))
                     ->button(QDialogButtonBox::Ok)
                     ->isEnabled());
        QVERIFY(!requireChild<QWidget>(import, QStringLiteral("toolButton"))->isEnabled());
        told = boxes.joined();
    } else if (action == QLatin1String("from messages")) {
        // The folder's list could not be read: the messages stay, and toolbar, status bar and
        // tree follow them.
        FolderModel *model = window->folderModel();
        window->on_treeView_clicked(model->indexOfNode(model->findFolderWithId(m_folder)));
        QVERIFY(!window->conversations()->isHidden());
        QCOMPARE(window->findChild<QAction *>(QStringLiteral("actionL_schen"))->text(), QStringLiteral("Archivieren"));
        QVERIFY2(window->statusBar()->currentMessage().contains(QStringLiteral("Nachrichten")),
                 qPrintable(window->statusBar()->currentMessage()));
        const QModelIndex current = window->findChild<QTreeView *>(QStringLiteral("treeView"))->currentIndex();
        QCOMPARE(static_cast<FolderNode *>(current.internalPointer())->id, -4);
        told = statusLine(*window);
    }
    QVERIFY2(told.contains(QStringLiteral("Datenbank belegt")), qPrintable(told));

    hold.release();
    // Confirmed once the file is free again, a locked form still stores nothing.
    if (action == QLatin1String("folder categories"))
        dialog->accept();
    dialog.reset();
    QCOMPARE(stored(QStringLiteral("SELECT cat_ebay FROM folders WHERE id=%1").arg(m_folder)), QStringLiteral("4711"));
    QCOMPARE(stored(QStringLiteral("SELECT title FROM items WHERE id=%1").arg(m_ad)), QStringLiteral("Bohrmaschine"));
    QCOMPARE(stored(QStringLiteral("SELECT markername FROM marker WHERE markermodul=0")), QStringLiteral("Eilig"));
}

// Writes refused while another program holds the file for writing: each is told, and what the
// window shows follows only a write that was stored.
void TestBusyWindow::refusedWritesAreTold_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("told");
    QTest::newRow("activity list emptied")
        << QStringLiteral("clear news") << QStringLiteral("Die Aktivitäten konnten nicht geleert werden.");
    QTest::newRow("old settings password upgraded")
        << QStringLiteral("password") << QStringLiteral("Das Passwort konnte nicht in die sichere Form umgestellt werden");
}

void TestBusyWindow::refusedWritesAreTold()
{
    QFETCH(QString, action);
    QFETCH(QString, told);
    // The old unsalted form of the settings password, as an older version stored it.
    const QString legacy =
        QString::fromLatin1(QCryptographicHash::hash("geheim", QCryptographicHash::Md5).toHex());
    if (action == QLatin1String("password")) {
        {
            Dbfunc db{QString()};
            QVERIFY(db.setOption(QStringLiteral("setuppw"), legacy));
        }
        Dbfunc::Close();
        QVERIFY(SettingsPassword::isLegacy(legacy));
    }
    const std::unique_ptr<MainWindow> window = startWindow();
    const int newsBefore = window->newsModel()->rowCount();
    QVERIFY(newsBefore > 0);
    BoxRecorder boxes;
    FileHold hold(databaseFile(*window), QStringLiteral("BEGIN IMMEDIATE"));
    QVERIFY(hold.held());

    QString shown;
    if (action == QLatin1String("clear news")) {
        window->findChild<QAction *>(QStringLiteral("actionListe_leeren"))->trigger();
        QCOMPARE(window->newsModel()->rowCount(), newsBefore);
        shown = boxes.joined();
    } else {
        // The support window asks for the password when it is confirmed.
        DialogRunner::setHandler([](QDialog *dialog) {
            if (qobject_cast<InputDialog *>(dialog)) {
                requireChild<QLineEdit>(dialog, QStringLiteral("lineEdit"))->setText(QStringLiteral("geheim"));
                requireChild<QLineEdit>(dialog, QStringLiteral("lineEdit_2"))->setText(QStringLiteral("geheim"));
            } else if (qobject_cast<SupportAct *>(dialog)) {
                requireChild<QLineEdit>(dialog, QStringLiteral("KeyField"))->setText(QStringLiteral("supporttest"));
                requireChild<QLineEdit>(dialog, QStringLiteral("ValField"))->setText(QStringLiteral("42"));
            }
            dialog->accept();
            return dialog->result();
        });
        window->findChild<QAction *>(QStringLiteral("actionSupportanweisung"))->trigger();
        DialogRunner::clear();
        shown = statusLine(*window);
    }
    QVERIFY2(shown.contains(told), qPrintable(shown + QLatin1Char('|') + boxes.joined()));
    // A refused change is told with the window's sentence for a file another program holds.
    QVERIFY2(shown.contains(QStringLiteral("Datenbank belegt")) || shown.contains(BusyDatabase::notice(QStringLiteral("database is locked"), false)),
             qPrintable(shown));
    hold.release();
    if (action == QLatin1String("clear news"))
        QVERIFY(!stored(QStringLiteral("SELECT title FROM itemshistory WHERE title='Gestern'")).isEmpty());
    else
        QCOMPARE(stored(QStringLiteral("SELECT optionvalue FROM options WHERE optionname='setuppw'")), legacy);
}

void TestBusyWindow::choiceRefusedAtTheEndIsStoredByALaterStart_data()
{
    QTest::addColumn<QString>("nextStart");
    QTest::newRow("next start on a free file stores it") << "free";
    QTest::newRow("next start held too keeps it for the one after") << "held";
    QTest::newRow("a newer choice of the next run wins") << "newer";
}

// The seller makes the toolbar small while another program holds the file and ends the program
// before the file is free again: the choice is kept in the data folder, shown and stored by a
// later start, and the kept file goes once it is stored. A start whose writes are refused too
// keeps it again at its end; a choice made anew before the kept one was stored wins.
void TestBusyWindow::choiceRefusedAtTheEndIsStoredByALaterStart()
{
    QFETCH(QString, nextStart);
    const QString sql = QStringLiteral("SELECT optionvalue FROM options WHERE optionname='toolbarstyle'");
    const QString before = stored(sql);
    QVERIFY(before != QLatin1String("2"));
    QString dataDir;
    QString file;
    {
        std::unique_ptr<MainWindow> window = startWindow();
        dataDir = window->database()->getCurrentDataDir();
        file = databaseFile(*window);
        BoxRecorder boxes;
        FileHold hold(file, QStringLiteral("BEGIN EXCLUSIVE"));
        QVERIFY(hold.held());
        auto *small = window->findChild<QAction *>(QStringLiteral("actionToolbar_verkleinern"));
        QVERIFY(!small->isChecked());
        small->trigger();
        QVERIFY2(window->statusBar()->currentMessage().contains(QStringLiteral("sobald es geht")),
                 qPrintable(window->statusBar()->currentMessage()));
        window.reset(); // the end, with the file still held
    }
    const QString kept = dataDir + QLatin1String(KeptOptions::kFileName);
    QCOMPARE(KeptOptions::read(dataDir).value_or(QMap<QString, QString>()).value(QStringLiteral("toolbarstyle")), QStringLiteral("2"));
    // Like every file of the data folder, the seller's alone.
    QCOMPARE(QFileInfo(kept).permissions() & kAnyoneButOwner, QFile::Permissions());
    QCOMPARE(stored(sql), before);

    BoxRecorder boxes;
    const auto smallShown = [](MainWindow &window) {
        return window.findChild<QAction *>(QStringLiteral("actionToolbar_verkleinern"))->isChecked();
    };
    if (nextStart == QLatin1String("held")) {
        // Another program writes while the next start reads: the start goes through, its writes not.
        FileHold hold(file, QStringLiteral("BEGIN IMMEDIATE"));
        QVERIFY(hold.held());
        QTimer guard; // a start that waited for the hold would never end
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [&hold] { hold.release(); });
        guard.start(20000);
        {
            MainWindow window;
            QVERIFY(hold.held());
            QVERIFY(smallShown(window));
            QTRY_VERIFY_WITH_TIMEOUT(window.statusBar()->currentMessage().contains(QStringLiteral("sobald es geht")),
                                     15000);
        }
        QVERIFY2(guard.isActive(), "the start waited for the hold");
        hold.release();
        QCOMPARE(KeptOptions::read(dataDir).value_or(QMap<QString, QString>()).value(QStringLiteral("toolbarstyle")), QStringLiteral("2"));
        QCOMPARE(stored(sql), before);
    }
    MainWindow window;
    QVERIFY(!window.startAborted());
    QVERIFY(smallShown(window));
    QString expected = QStringLiteral("2");
    if (nextStart == QLatin1String("newer")) {
        // The start's writes wait for the check of the file, the seller does not.
        QVERIFY(QFile::exists(kept));
        window.findChild<QAction *>(QStringLiteral("actionToolbar_verkleinern"))->trigger();
        QVERIFY(!smallShown(window));
        expected = QStringLiteral("1");
    }
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(kept), 15000);
    QCOMPARE(stored(sql), expected);
    QVERIFY(!window.statusBar()->currentMessage().contains(QStringLiteral("sobald es geht")));
}

void TestBusyWindow::keptFileCarriesOnlyTheWindowsChoices_data()
{
    QTest::addColumn<QString>("kept");
    QTest::newRow("a file of 61,679 names") << "big";
    QTest::newRow("a kept consent of 0 where 1 is stored") << "consent";
    QTest::newRow("another installation id than the stored one") << "appuid";
    QTest::newRow("the data path and a name not on the list") << "foreign";
}

// The kept-options file holds what the window itself keeps there: its fixed names, each with a
// value of its option's kind. Anything else in it is left out and told once in the log; a kept
// value of the consent or the installation's id never replaces the stored one; the start stays
// quick whatever the file holds, and the file goes once its content is dealt with.
void TestBusyWindow::keptFileCarriesOnlyTheWindowsChoices()
{
    QFETCH(QString, kept);
    const QString storedId = QStringLiteral("5c7e1b1e-2b0c-4a4e-9a51-1f0b7d6c9e01");
    {
        Dbfunc db{QString()};
        QVERIFY(db.setOption(QStringLiteral("appuid"), storedId));
    }
    Dbfunc::Close();
    QJsonObject file;
    QString expectedToolbar = stored(QStringLiteral("SELECT optionvalue FROM options WHERE optionname='toolbarstyle'"));
    int leftOut = 0;
    if (kept == QLatin1String("big")) {
        for (int i = 0; i < 61679; ++i)
            file.insert(QStringLiteral("junk%1").arg(i), QStringLiteral("1"));
        leftOut = 61679;
    } else if (kept == QLatin1String("consent")) {
        file.insert(QStringLiteral("acceptpriv"), QStringLiteral("0"));
        leftOut = 1;
    } else if (kept == QLatin1String("appuid")) {
        file.insert(QStringLiteral("appuid"), QStringLiteral("0e3f6a52-7a43-4d2f-8a6e-2f4c1d9b7a10"));
    } else {
        file.insert(QStringLiteral("datapath"), m_dir->filePath(QStringLiteral("elsewhere")));
        file.insert(QStringLiteral("setuppw"), QStringLiteral("x"));
        leftOut = 2;
    }
    if (kept != QLatin1String("consent") && kept != QLatin1String("appuid")) {
        file.insert(QStringLiteral("toolbarstyle"), QStringLiteral("2"));
        expectedToolbar = QStringLiteral("2");
    }
    const QString dataDir = Dbfunc::dataFolderFor(QString());
    const QString path = dataDir + QLatin1String(KeptOptions::kFileName);
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QVERIFY(out.write(QJsonDocument(file).toJson(QJsonDocument::Compact)) > 0);
    }
    const QString countAll = QStringLiteral("SELECT count(*) FROM options");
    const int optionsBefore = stored(countAll).toInt();
    const QString foreignNames = QStringLiteral("SELECT group_concat(optionname || '=' || optionvalue) FROM options "
                                                "WHERE optionname IN ('setuppw', 'datapath')");
    const QString foreignBefore = stored(foreignNames);

    LogCapture log;
    QStringList dialogs;
    DialogRunner::setHandler([&dialogs](QDialog *dialog) {
        dialogs << QString::fromLatin1(dialog->metaObject()->className());
        return int(QDialog::Rejected);
    });
    QElapsedTimer clock;
    clock.start();
    MainWindow window;
    const qint64 took = clock.elapsed();
    QVERIFY(!window.startAborted());
    QVERIFY2(took < 5000, qPrintable(QString::number(took)));
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(path), 15000);
    DialogRunner::clear();
    QVERIFY2(!dialogs.contains(QStringLiteral("PrivacyDialog")) && !dialogs.contains(QStringLiteral("ConfirmDialog")),
             qPrintable(dialogs.join(QLatin1Char(','))));

    QCOMPARE(log.count(QStringLiteral("Kept options: left out")), leftOut > 0 ? 1 : 0);
    if (leftOut > 0)
        QCOMPARE(log.count(QStringLiteral("Kept options: left out %1 entries").arg(leftOut)), 1);
    QCOMPARE(stored(QStringLiteral("SELECT count(*) FROM options WHERE optionname LIKE 'junk%'")), QStringLiteral("0"));
    QVERIFY2(stored(countAll).toInt() <= optionsBefore + 3, qPrintable(stored(countAll)));
    QCOMPARE(stored(QStringLiteral("SELECT optionvalue FROM options WHERE optionname='acceptpriv'")), QStringLiteral("1"));
    QCOMPARE(stored(QStringLiteral("SELECT optionvalue FROM options WHERE optionname='appuid'")), storedId);
    QCOMPARE(qApp->property("appUID").toString(), storedId.toUpper());
    QCOMPARE(stored(foreignNames), foreignBefore);
    QCOMPARE(stored(QStringLiteral("SELECT optionvalue FROM options WHERE optionname='toolbarstyle'")), expectedToolbar);
}

// The network edition's server stops answering for 15 s (its process stopped, its connections
// open, as a machine that hangs): the window's statements give up within a blink, the seller
// hears in German that the server is unreachable, and the window answers throughout. A choice
// made meanwhile is stored once the server goes on; a worker's unit waits within its own bound
// and stands whole afterwards.
void TestBusyWindow::serverThatStopsAnsweringLeavesTheWindowAnswering()
{
    if (!ThrowawayMariaDb::available())
        QSKIP("MariaDB server programs not installed");
    // A server of this test's own: no other test's statements stop with it.
    ThrowawayMariaDb server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    const MySqlTestEnv env = server.env();
    writeMysqlSetup(Dbfunc::dataFolderFor(QString()), env.host, env.port, env.user, env.password, env.database, true);
    int folder = 0;
    {
        Dbfunc db{QString()};
        QVERIFY2(db.isMysql && db.openOutcome().ok(), qPrintable(db.openOutcome().error()));
        QVERIFY(db.setOption(QStringLiteral("acceptpriv"), QStringLiteral("1")));
        folder = db.insertSql(QStringLiteral("INSERT INTO folders (foldername, folderparentid, modul) "
                                             "VALUES ('Werkzeug', -10, -10)"));
        QVERIFY(folder > 0);
    }
    Dbfunc::Close();
    const QString toolbarSql = QStringLiteral("SELECT optionvalue FROM options WHERE optionname='toolbarstyle'");
    {
        std::unique_ptr<MainWindow> window = startWindow();
        QVERIFY(window->database()->isMysql);
        clickFolder(*window, folder);
        QVERIFY(stored(toolbarSql) != QLatin1String("2"));
        BoxRecorder boxes;
        const auto click = [&window](int id) {
            FolderModel *model = window->folderModel();
            const QModelIndex index = model->indexOfNode(model->findFolderWithId(id));
            window->findChild<QTreeView *>(QStringLiteral("treeView"))->setCurrentIndex(index);
            window->on_treeView_clicked(index);
        };

        // A worker's connection, opened before the server stops.
        std::atomic<bool> workerStood{false};
        std::atomic<qint64> workerMs{0};
        QSemaphore workerReady;
        QSemaphore workerGo;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            QString connection;
            {
                Dbfunc db(true, QStringLiteral("HungWorker"));
                connection = db.connectionName();
                workerReady.release();
                workerGo.acquire();
                QElapsedTimer clock;
                clock.start();
                const bool started = db.beginWork();
                const bool written =
                    db.executeSQL(QStringLiteral("INSERT INTO options (optionname, optionvalue) VALUES ('hung1', '1')"))
                    && db.executeSQL(QStringLiteral("INSERT INTO options (optionname, optionvalue) VALUES ('hung2', '2')"));
                workerStood = db.endWork(started, written);
                workerMs = clock.elapsed();
            }
            QSqlDatabase::removeDatabase(connection);
        }));
        worker->start();
        workerReady.acquire();

        WindowBudget::Real real; // the window waits as the seller's does
        ServerWatch::resetLongestStatement();
        LoopLateness lateness;
        lateness.start();
        QVERIFY(server.pause());
        workerGo.release();
        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(200, window.get(), [&click, folder] { click(folder); });
        QTimer::singleShot(1500, window.get(), [&click] { click(-9); });
        QTimer::singleShot(3000, window.get(), [&window] {
            window->findChild<QAction *>(QStringLiteral("actionToolbar_verkleinern"))->trigger();
        });
        QTimer::singleShot(6000, window.get(), [&click, folder] { click(folder); });
        QTimer::singleShot(9000, window.get(), [&click] { click(-9); });
        QEventLoop hung;
        QTimer::singleShot(15000, &hung, &QEventLoop::quit);
        hung.exec();
        lateness.stop();
        const int waited = ServerWatch::longestStatementMs();
        QVERIFY(server.resume());
        const QString figures =
            QStringLiteral("server stopped 15 s: longest block %1 ms (%2 ms processor time in one turn), longest wait "
                           "for the server in one statement %3 ms")
                .arg(lateness.longest())
                .arg(lateness.longestWork())
                .arg(waited);
        qInfo().noquote() << figures;
        QVERIFY2(boxes.joined().contains(ServerReachability::lostText()), qPrintable(boxes.joined()));
        QVERIFY2(window->findChild<QAction *>(QStringLiteral("actionToolbar_verkleinern"))->isChecked(),
                 "the choice is shown at once");
        QVERIFY2(waited + lateness.longestWork() < sanitizedTimeBound(100), qPrintable(figures));
        QVERIFY2(lateness.longest() < sanitizedTimeBound(250), qPrintable(figures));

        // Once the server goes on, the choice made meanwhile is stored; the worker's unit stands.
        QTRY_COMPARE_WITH_TIMEOUT(stored(toolbarSql), QStringLiteral("2"), 15000);
        QVERIFY(worker->wait(20000));
        QVERIFY2(workerStood, qPrintable(QString::number(workerMs)));
        QCOMPARE(stored(QStringLiteral("SELECT count(*) FROM options WHERE optionname IN ('hung1', 'hung2')")),
                 QStringLiteral("2"));
    }
    resetStorageState();
}

QTEST_MAIN(TestBusyWindow)
#include "testbusywindow.moc"
