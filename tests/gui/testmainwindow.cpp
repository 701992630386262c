#include "heldfile.h"
#include "looplateness.h"
#include "messagerecorder.h"
#include "otherprogramhold.h"
#include "sanitizedtime.h"
#include "standinserver.h"
#include "storagetesthelpers.h"
#include "templatedatabase.h"
#include "testdatadir.h"
#include "windowtesthelpers.h"

#include "app/aboutdialog.h"
#include "app/appresources.h"
#include "app/betadialog.h"
#include "app/support.h"
#include "app/supportact.h"
#include "csvimport/csvimport.h"
#include "common/inputdialog.h"
#include "common/inputtextdialog.h"
#include "settings/settingspassword.h"
#include "settings/setup.h"
#include "app/foldercompressor.h"
#include "adlist/adlistitem.h"
#include "adlist/itemlistwidget.h"
#include "app/mainwindow.h"
#include "common/newslistitemmodel.h"
#include "app/privacydialog.h"
#include "app/signalbridge.h"
#include "common/dialogrunner.h"
#include "widgetlookup.h"
#include "common/flowlayout.h"
#include "common/wholetexttips.h"
#include "common/statics.h"
#include "storage/busydatabase.h"
#include "storage/dbfunc.h"
#include "storage/lockwaits.h"
#include "storage/newsitem.h"
#include "storage/serverreachability.h"
#include "storage/usernotice.h"
#include "programlog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSplitter>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeView>
#include <QStatusBar>
#include <QThreadPool>
#include <QMutex>
#include <QToolBar>
#include <QTreeWidget>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {
// Pool threads of the window (the TLS check among them) log while the test runs.
QMutex s_messagesLock;
QStringList s_messages;
QtMessageHandler s_previousHandler = nullptr;

QStringList recordedMessages()
{
    QMutexLocker lock(&s_messagesLock);
    return s_messages;
}

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        QMutexLocker lock(&s_messagesLock);
        s_messages << text;
    }
    if (s_previousHandler)
        s_previousHandler(type, context, text);
}

// Runs `handle` on the next modal widget as soon as one is shown (modal dialogs block the test otherwise).
void onNextModal(QObject *context, const std::function<void(QWidget *)> &handle)
{
    auto *timer = new QTimer(context);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, context, [timer, clock, handle] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal && clock->elapsed() < 5000)
            return;
        timer->stop();
        timer->deleteLater();
        if (modal)
            handle(modal);
    });
    timer->start(10);
}

QSettings appSettings()
{
    return QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
}

// Options as the user left them before this start (the consent among them).
void storeOptions(const QMap<QString, QString> &options)
{
    {
        Dbfunc db{QString()};
        for (auto it = options.cbegin(); it != options.cend(); ++it)
            QVERIFY2(db.setOption(it.key(), it.value()), qPrintable(db.lastError));
    }
    Dbfunc::Close();
}

// The data folder, without its final slash.
QString dataFolderPath()
{
    QString dataDir;
    {
        Dbfunc db{QString()};
        dataDir = db.getCurrentDataDir();
    }
    Dbfunc::Close();
    dataDir.chop(1);
    return dataDir;
}

QString readOption(MainWindow &window, const QString &name)
{
    return window.database()->getOption(name).valueOr(QStringLiteral("<none>"));
}

// The program writes its messages into its log once it is open.
QString logOf(MainWindow &window)
{
    return programLog(window.database()->getCurrentLogDir());
}

// The text of the next message box, answered with OK.
} // namespace

// Collects the addresses the window hands to the desktop.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formLoadsWithEverySlotBound();
    void recordsCrossThreads();
    void databaseCleanUpFromTheMenu();
    void backupFromTheMenuWritesAnArchive();
    void restoreCommandRecordsOnlyAFinishedUnpack_data();
    void restoreCommandRecordsOnlyAFinishedUnpack();
    void pendingRestoreAtNextStart_data();
    void pendingRestoreAtNextStart();
    void backupOrRestoreThatCannotReadOrNote_data();
    void backupOrRestoreThatCannotReadOrNote();
    void consentRefusedEndsTheStart();
    void consentAskedUntilGiven_data();
    void consentAskedUntilGiven();
    void installationIdAndWorkstationName();
    void temporaryPicturesGoInBatches();
    void smallToolbarStoredAtStart();
    void formHasObjectsWithTheirTexts_data();
    void formHasObjectsWithTheirTexts();
    void menusInOrder();
    void widgetTreeNamesTheParts();

    void aboutBoxShowsVersionAndCloses_data();
    void aboutBoxShowsVersionAndCloses();

    void geometryAndSplittersSurviveARestart();
    void folderTreeShowsItsNamesAtFirstStart();
    void cutTextsReadWholeAt1024x768();
    void closeSetsAppDown();
    void windowAnswersWhileAnotherProgramHoldsTheFile();

    void toolbarToggleFollowsState();
    void statusbarToggleFollowsState();
    void smallToolbarSwitchesButtonStyle();
    void textSizeStepsStayInRange_data();
    void textSizeStepsStayInRange();
    void statusProgress_data();
    void statusProgress();
    void syncStateCaptions();
    void windowIsOpenDisablesModalEntries_data();
    void windowIsOpenDisablesModalEntries();
    void desktopAddresses_data();
    void desktopAddresses();

    void trayMessageOpensTheHitOnce();
    void trayClickShowsHiddenWindow();
    void minimiseIntoTray();

    void privacyDialogModes();

    void commandOpensItsDialog_data();
    void commandOpensItsDialog();
    void importFeedsTheWindow_data();
    void importFeedsTheWindow();
    void programEndDuringAnImport_data();
    void programEndDuringAnImport();
    void noticeWaitsForTheImportQuestion_data();
    void noticeWaitsForTheImportQuestion();
    void betaCommandWaitsForAnOpenDialog();
    void updateNoticeOncePerRun();
    void endLeavesNoAccountCheckBehind();
    void newerBetaOpensTheBetaDialog();
    void supportActAsksTheSettingsPassword_data();
    void supportActAsksTheSettingsPassword();
    void settingsNotificationsReachTheWindow();
    void settingsThatStayedLockedChangeNothing_data();
    void settingsThatStayedLockedChangeNothing();
    void sqlWindowAsksTheSettingsPassword_data();
    void sqlWindowAsksTheSettingsPassword();

private:
    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<TemplateDatabase> m_template;
    QString m_templateDb;
};

void TestMainWindow::initTestCase()
{
    initAppResources();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
    m_templateDb = m_template->file();
}

void TestMainWindow::init()
{
    m_dir = std::make_unique<TestDataDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(m_template->copyIntoDataFolder());
    storeOptions({{QStringLiteral("acceptpriv"), QStringLiteral("1")}});
    // The program's own log handler replaces ours at every start.
    qInstallMessageHandler(nullptr);
    s_previousHandler = qInstallMessageHandler(recordMessage);
    QMutexLocker lock(&s_messagesLock);
    s_messages.clear();
}

void TestMainWindow::cleanup()
{
    DialogRunner::clear();
    m_dir.reset();
}

void TestMainWindow::formLoadsWithEverySlotBound()
{
    MainWindow window;
    QVERIFY(!window.startAborted());
    const QString log = logOf(window);
    QVERIFY2(log.contains(QStringLiteral("Current Version")), qPrintable(log));
    QVERIFY2(!log.contains(QStringLiteral("No matching signal")), qPrintable(log));
    QVERIFY(recordedMessages().filter(QStringLiteral("No matching signal")).isEmpty());
    QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
    QVERIFY(window.windowTitle().contains(QStringLiteral("Version 2.1.046")));
}

void TestMainWindow::recordsCrossThreads()
{
    MainWindow window;
    for (const char *name : {"NewsItem", "AccountItem", "AdItem"})
        QVERIFY2(QMetaType::type(name) != QMetaType::UnknownType, name);
}

void TestMainWindow::databaseCleanUpFromTheMenu()
{
    MainWindow window;
    Dbfunc *db = window.database();
    QVERIFY(db->executeSQL(QStringLiteral("INSERT INTO itemstofolders (item_id, folder_id) VALUES ('1','gone')")));
    MessageRecorder recorder;
    window.findChild<QAction *>("actionDatenbank_aufr_umen")->trigger();
    QCOMPARE(db->select(QStringLiteral("SELECT * FROM itemstofolders WHERE folder_id='gone'")).value().size(), 0);
    // Storage's notices appear in the program's own message dialog.
    const QStringList notices = recorder.messages;
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.first().startsWith(QStringLiteral("Die Datenbank wurde erfolgreich aufgeräumt")),
             qPrintable(notices.first()));
}

void TestMainWindow::backupFromTheMenuWritesAnArchive()
{
    const QString backups = m_dir->filePath(QStringLiteral("backups"));
    storeOptions({{QStringLiteral("backuppath_linux"), backups}});
    MainWindow window;
    MessageRecorder recorder;
    window.findChild<QAction *>("actionDatenbank_sichern")->trigger();
    auto *status = window.findChild<QLabel *>("StatusInfoLabel");
    QTRY_VERIFY_WITH_TIMEOUT(status->text().endsWith(QStringLiteral("Backup beendet")), 30000);

    const QString archive = FolderCompressor::datedBackupFolder(backups + QLatin1Char('/'), QDate::currentDate())
        + QStringLiteral("Adverdo.backup");
    // The start and the end are told in the window.
    QTRY_COMPARE(recorder.messages.size(), 2);
    QCOMPARE(recorder.messages.last(), QStringLiteral("Das Backup wurde hier erstellt: ") + archive);
    QCOMPARE(recorder.kinds.last(), 0);
    QVERIFY(QFileInfo(archive).size() > 0);
    const QString unpacked = m_dir->filePath(QStringLiteral("unpacked"));
    FolderCompressor reader(archive, unpacked);
    QVERIFY(reader.decompressFolder(archive, unpacked));
    QVERIFY(QFileInfo(QDir(unpacked).filePath(Dbfunc::getDatabaseName())).size() > 0);
}

void TestMainWindow::restoreCommandRecordsOnlyAFinishedUnpack_data()
{
    QTest::addColumn<bool>("sound");
    QTest::newRow("sound archive") << true;
    QTest::newRow("archive with a path outside") << false;
}

void TestMainWindow::restoreCommandRecordsOnlyAFinishedUnpack()
{
    QFETCH(bool, sound);
    const QString archive = m_dir->filePath(QStringLiteral("chosen.backup"));
    {
        QFile file(archive);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QDataStream out(&file);
        out << (sound ? QStringLiteral("/notes.txt") : QStringLiteral("/../escaped.txt")) << qCompress("kept");
    }
    MainWindow window;
    QString dialogTitle;
    DialogRunner::setHandler([&dialogTitle, &archive](QDialog *dialog) {
        if (auto *files = qobject_cast<QFileDialog *>(dialog)) {
            dialogTitle = files->windowTitle();
            files->selectFile(archive);
        }
        return int(QDialog::Accepted);
    });
    window.findChild<QAction *>("actionDatenbank_wiederherstellen")->trigger();
    // The command quits the application; outside a running exec() that would end every later modal loop
    // at once, so one short exec() takes the quit request up.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();

    QCOMPARE(dialogTitle, QStringLiteral("Datensicherung laden"));
    QString dataDir = window.database()->getCurrentDataDir();
    dataDir.chop(1);
    const QString restoreDir = dataDir + QStringLiteral("_bk");
    QCOMPARE(window.database()->getOption(QStringLiteral("RESTOREMODE")).valueOr(QString()), sound ? restoreDir : QString());
    if (sound)
        QVERIFY(QFile::exists(restoreDir + QStringLiteral("/notes.txt")));
    QVERIFY(!QFile::exists(dataDir + QStringLiteral("_bk/../escaped.txt")));
}

void TestMainWindow::pendingRestoreAtNextStart_data()
{
    QTest::addColumn<bool>("complete");
    QTest::newRow("unpacked completely") << true;
    QTest::newRow("unpack broke off") << false;
}

void TestMainWindow::pendingRestoreAtNextStart()
{
    QFETCH(bool, complete);
    const QString dataDir = dataFolderPath();
    const QString restoreDir = dataDir + QStringLiteral("_bk");
    QVERIFY(QDir().mkpath(restoreDir));
    QVERIFY(QFile::copy(m_templateDb, QDir(restoreDir).filePath(Dbfunc::getDatabaseName())));
    {
        Dbfunc restored{restoreDir};
        QVERIFY2(restored.setOption(QStringLiteral("acceptpriv"), QStringLiteral("1")), qPrintable(restored.lastError));
        QVERIFY2(restored.setOption(QStringLiteral("fromBackup"), QStringLiteral("yes")),
                 qPrintable(restored.lastError));
    }
    Dbfunc::Close();
    if (complete)
        QVERIFY(QFile(QDir(restoreDir).filePath(FolderCompressor::completeMarkerName())).open(QIODevice::WriteOnly));
    QVERIFY(QFile(dataDir + QStringLiteral("/current.txt")).open(QIODevice::WriteOnly));
    storeOptions({{QStringLiteral("RESTOREMODE"), restoreDir}});

    QStringList asked;
    DialogRunner::setHandler([&asked](QDialog *dialog) {
        asked << dialog->windowTitle();
        return int(QDialog::Accepted);
    });
    MainWindow window;
    QVERIFY(!window.startAborted());
    QVERIFY(window.database()->getOption(QStringLiteral("RESTOREMODE")).valueOr(QString()).isEmpty());
    QCOMPARE(window.database()->getCurrentDataDir(), dataDir + QLatin1Char('/'));
    QCOMPARE(asked.size(), 2);
    if (complete) {
        QCOMPARE(readOption(window, QStringLiteral("fromBackup")), QStringLiteral("yes"));
        QVERIFY(QFile::exists(dataDir + QStringLiteral("_old/current.txt")));
        QVERIFY(!QFile::exists(dataDir + QStringLiteral("/current.txt")));
        QVERIFY(!QDir(restoreDir).exists());
    } else {
        QCOMPARE(readOption(window, QStringLiteral("fromBackup")), QStringLiteral("<none>"));
        QVERIFY(QFile::exists(dataDir + QStringLiteral("/current.txt")));
        QVERIFY(!QDir(dataDir + QStringLiteral("_old")).exists());
        QVERIFY(QDir(restoreDir).exists());
    }
}

void TestMainWindow::backupOrRestoreThatCannotReadOrNote_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("option"); // that can't be read (nor written) meanwhile
    QTest::addColumn<QString>("told");   // how the box begins
    QTest::newRow("backup, its folder unread")
        << "backup" << "backuppath_linux" << "Das Backup wurde nicht erstellt, der Backuppfad konnte nicht gelesen werden";
    QTest::newRow("restore command, its note refused")
        << "restore" << "RESTOREMODE" << "Die Wiederherstellung konnte nicht vorgemerkt werden";
    QTest::newRow("pending restore, its note unread at start")
        << "pending" << "RESTOREMODE" << "Die vorgemerkte Wiederherstellung konnte nicht gelesen werden";
}

// A backup or restore whose option can't be read or noted says so and leaves nothing half done:
// no archive where none was chosen, no unpacked copy that no start would take, no data swapped
// for a restore that was not read; the pending restore is offered again once its note reads.
void TestMainWindow::backupOrRestoreThatCannotReadOrNote()
{
    QFETCH(QString, step);
    QFETCH(QString, option);
    QFETCH(QString, told);
    const QString backups = m_dir->filePath(QStringLiteral("backups"));
    const QString dataDir = dataFolderPath();
    const QString restoreDir = dataDir + QStringLiteral("_bk");
    const QString archive = m_dir->filePath(QStringLiteral("chosen.backup"));
    if (step == QLatin1String("backup")) {
        storeOptions({{QStringLiteral("backuppath_linux"), backups}});
    } else if (step == QLatin1String("restore")) {
        QFile file(archive);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QDataStream out(&file);
        out << QStringLiteral("/notes.txt") << qCompress("kept");
    } else {
        QVERIFY(QDir().mkpath(restoreDir));
        QVERIFY(QFile::copy(m_templateDb, QDir(restoreDir).filePath(Dbfunc::getDatabaseName())));
        QVERIFY(QFile(QDir(restoreDir).filePath(FolderCompressor::completeMarkerName())).open(QIODevice::WriteOnly));
        QVERIFY(QFile(dataDir + QStringLiteral("/current.txt")).open(QIODevice::WriteOnly));
        storeOptions({{QStringLiteral("RESTOREMODE"), restoreDir}});
    }
    const QString holderName = QStringLiteral("unreadable_holder");
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), holderName);
        holder.setDatabaseName(dataDir + QLatin1Char('/') + Dbfunc::getDatabaseName());
        QVERIFY(holder.open());
        std::unique_ptr<UnreadableOptions> unreadable;
        const auto makeUnreadable = [&] { unreadable = std::make_unique<UnreadableOptions>(holder, QStringList{option}); };
        QStringList boxes;
        // The pending restore's note turns unreadable while its question is open: read at the
        // start, unread once the seller agreed.
        DialogRunner::setHandler([&](QDialog *dialog) {
            if (auto *files = qobject_cast<QFileDialog *>(dialog)) {
                files->selectFile(archive);
                return int(QDialog::Accepted);
            }
            boxes << boxText(dialog);
            if (step == QLatin1String("pending") && !unreadable
                && boxes.last().contains(QStringLiteral("Ich stelle nun die Daten wieder her")))
                makeUnreadable();
            return int(QDialog::Accepted);
        });
        std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>();
        QVERIFY(!window->startAborted());
        if (step == QLatin1String("backup")) {
            makeUnreadable();
            window->findChild<QAction *>("actionDatenbank_sichern")->trigger();
        } else if (step == QLatin1String("restore")) {
            makeUnreadable();
            window->findChild<QAction *>("actionDatenbank_wiederherstellen")->trigger();
        }
        QVERIFY(unreadable);
        unreadable.reset();

        QVERIFY2(boxes.filter(told).size() == 1, qPrintable(boxes.join(QLatin1Char('|'))));
        QVERIFY2(boxes.filter(QStringLiteral("erfolgreich")).isEmpty(), qPrintable(boxes.join(QLatin1Char('|'))));
        if (step == QLatin1String("backup")) {
            QVERIFY(!QDir(backups).exists());
        } else if (step == QLatin1String("restore")) {
            QCOMPARE(readOption(*window, QStringLiteral("RESTOREMODE")), QStringLiteral("<none>"));
            QVERIFY(!QDir(restoreDir).exists());
        } else {
            QCOMPARE(window->database()->getCurrentDataDir(), dataDir + QLatin1Char('/'));
            QVERIFY(QFile::exists(dataDir + QStringLiteral("/current.txt")));
            QVERIFY(!QDir(dataDir + QStringLiteral("_old")).exists());
            QVERIFY(QDir(restoreDir).exists());
            // The note stands: the next start offers the restore again.
            QCOMPARE(readOption(*window, QStringLiteral("RESTOREMODE")), restoreDir);
        }
        window.reset();
        holder.close();
    }
    QSqlDatabase::removeDatabase(holderName);
}

void TestMainWindow::consentRefusedEndsTheStart()
{
    storeOptions({{QStringLiteral("acceptpriv"), QStringLiteral("0")}});
    QString asked;
    DialogRunner::setHandler([&asked](QDialog *dialog) {
        asked = dialog->objectName();
        return int(QDialog::Rejected);
    });
    MainWindow window;
    QCOMPARE(asked, QStringLiteral("PrivacyDialog"));
    QVERIFY(window.startAborted());
    QCOMPARE(readOption(window, QStringLiteral("acceptpriv")), QStringLiteral("0"));
    QCOMPARE(readOption(window, QStringLiteral("appuid")), QStringLiteral("<none>"));
}

void TestMainWindow::consentAskedUntilGiven_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("asked");
    QTest::newRow("given") << "1" << false;
    QTest::newRow("yes is not given") << "yes" << true;
    QTest::newRow("true is not given") << "true" << true;
}

void TestMainWindow::consentAskedUntilGiven()
{
    QFETCH(QString, stored);
    QFETCH(bool, asked);
    storeOptions({{QStringLiteral("acceptpriv"), stored}});
    int dialogs = 0;
    DialogRunner::setHandler([&dialogs](QDialog *) {
        ++dialogs;
        return int(QDialog::Accepted);
    });
    MainWindow window;
    QVERIFY(!window.startAborted());
    QCOMPARE(dialogs, asked ? 1 : 0);
    QCOMPARE(readOption(window, QStringLiteral("acceptpriv")), QStringLiteral("1"));
}

void TestMainWindow::installationIdAndWorkstationName()
{
    QString firstId;
    {
        MainWindow window;
        firstId = readOption(window, QStringLiteral("appuid"));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(firstId)
                    .hasMatch());
        QCOMPARE(qApp->property("appUID").toString(), firstId.toUpper());
        const QString localName = Statics::HashString(Statics::GetComputerNameFromPC());
        QCOMPARE(readOption(window, QStringLiteral("localName")), localName);
        QCOMPARE(qApp->property("localName").toString(), localName);
        QCOMPARE(qApp->property("currentDataPath").toString(), window.database()->getCurrentDataDir());
    }
    MainWindow again;
    QCOMPARE(readOption(again, QStringLiteral("appuid")), firstId);
}

void TestMainWindow::temporaryPicturesGoInBatches()
{
    QString temp;
    QString profiles;
    {
        Dbfunc db{QString()};
        temp = db.getImageTempPath();
        profiles = db.getCurrentProfilImagesDir();
    }
    Dbfunc::Close();
    for (int i = 0; i < 1500; ++i)
        QFile(QDir(temp).filePath(QStringLiteral("pic%1.jpg").arg(i))).open(QIODevice::WriteOnly);
    for (const char *name : {"profileimg_42.png", "avatar.png"})
        QFile(QDir(profiles).filePath(QLatin1String(name))).open(QIODevice::WriteOnly);

    {
        MainWindow window;
        QCOMPARE(QDir(temp).entryList(QDir::Files).size(), 1500 - MainWindow::MaxTempFilesPerStart);
        QCOMPARE(QDir(profiles).entryList(QDir::Files), QStringList{QStringLiteral("avatar.png")});
    }
    MainWindow next;
    QCOMPARE(QDir(temp).entryList(QDir::Files).size(), 0);
}

void TestMainWindow::smallToolbarStoredAtStart()
{
    storeOptions({{QStringLiteral("toolbarstyle"), QStringLiteral("2")}});
    MainWindow window;
    auto *toolBar = window.findChild<QToolBar *>("mainToolBar");
    QCOMPARE(toolBar->iconSize(), QSize(16, 16));
    QCOMPARE(toolBar->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    QVERIFY(window.findChild<QAction *>("actionToolbar_verkleinern")->isChecked());
}

void TestMainWindow::formHasObjectsWithTheirTexts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<bool>("enabled");

    // As the window starts: Active shown, nothing selected.
    QTest::newRow("new ad") << "actionNeue_Anzeige" << "Neue Anzeige..." << "Ctrl+N" << true;
    QTest::newRow("delete") << "actionL_schen" << "Auswahl löschen" << "Del" << false;
    QTest::newRow("end or sold") << "actionBeenden" << "Beenden / Verkauft" << "Ctrl+S" << false;
    QTest::newRow("inquiry") << "actionAnfrage_stellen" << "Anfrage stellen" << "Ctrl+S" << false;
    QTest::newRow("quit") << "actionBeenden_2" << "Beenden" << "Ctrl+Q" << true;
    QTest::newRow("bigger text") << "actionSchriftgr_e_vergr_ern" << "Schriftgröße vergrößern" << "Ctrl++" << true;
    QTest::newRow("about") << "action_ber_Adverdo" << "Über Adverdo" << "" << true;
    QTest::newRow("template") << "actionAls_Vorlage" << "Als Vorlage" << "Ctrl+Shift+C" << false;
    QTest::newRow("statistics") << "actionStatistik" << "Statistik" << "" << false;
    QTest::newRow("stock filter") << "actionBestand_0_nicht_online" << "Bestand > 0 (nicht online)" << "" << true;
    QTest::newRow("green") << "actionGr_n" << "Grün" << "Ctrl+3" << false;
}

void TestMainWindow::formHasObjectsWithTheirTexts()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, shortcut);
    QFETCH(bool, enabled);

    MainWindow window;
    auto *action = window.findChild<QAction *>(name);
    QVERIFY2(action, qPrintable(name));
    QCOMPARE(action->text(), text);
    QCOMPARE(action->shortcut().toString(), shortcut);
    QCOMPARE(action->isEnabled(), enabled);
}

void TestMainWindow::menusInOrder()
{
    MainWindow window;
    QStringList titles;
    for (QAction *entry : window.menuBar()->actions())
        titles << entry->text();
    QCOMPARE(titles, (QStringList{"Datei", "Bearbeiten", "Ansicht", "Extras", "Hilfe"}));

    const QList<QAction *> file = window.findChild<QMenu *>("menuDatei")->actions();
    QCOMPARE(file.last()->objectName(), QStringLiteral("actionBeenden_2"));
    QVERIFY(file.at(file.size() - 2)->isSeparator());
    QCOMPARE(window.findChild<QAction *>("actionBeenden_2")->shortcutContext(), Qt::ApplicationShortcut);

    auto *maintenance = window.findChild<QMenu *>("menuWartung");
    QVERIFY(maintenance);
    QCOMPARE(maintenance->actions().last()->objectName(), QStringLiteral("actionSQL_Befehl_ausf_hren"));

    auto *toolBar = window.findChild<QToolBar *>("mainToolBar");
    QCOMPARE(toolBar->actions().first()->objectName(), QStringLiteral("actionNeue_Anzeige"));
    QVERIFY(toolBar->actions().last()->isSeparator());
    QVERIFY(!toolBar->isMovable());
}

// Other parts of the program reach these widgets by name.
void TestMainWindow::widgetTreeNamesTheParts()
{
    const QList<QPair<const char *, const char *>> widgets = {
        {"MainAlertWidget", "QWidget"}, {"MainAlertLabel", "QLabel"}, {"MainAlertAbortButton", "QPushButton"},
        {"splitter_3", "QSplitter"}, {"splitter_2", "QSplitter"}, {"splitter", "QSplitter"},
        {"treeView", "QTreeView"}, {"CommunityView", "QTreeView"}, {"widget_3", "QWidget"},
        {"showUnread", "QCheckBox"}, {"showMarkOrQuestion", "QCheckBox"}, {"OnlyAvail", "QCheckBox"},
        {"OnlyNotAvail", "QCheckBox"}, {"SearchBarWidget", "QWidget"}, {"Limitor", "QComboBox"},
        {"SearchBarWidgetEdit", "QLineEdit"}, {"SearchBarWidgetDescBox", "QCheckBox"},
        {"FilterWidget", "QWidget"}, {"FilterWidgetText", "QLabel"}, {"itemlist", "ItemListWidget"},
        {"RightActWidget", "QWidget"}, {"newslist", "QListView"}, {"StatusFrame", "QFrame"},
        {"progressTotal", "QProgressBar"}, {"StatusInfoLabel", "QLabel"}, {"mainToolBar", "QToolBar"},
        {"statusBar", "QStatusBar"}, {"communityDock", "QDockWidget"}, {"commLayOut", "QGridLayout"},
        {"gridLayout_4", "QGridLayout"}};
    MainWindow window;
    for (const auto &entry : widgets) {
        QObject *object = window.findChild<QObject *>(QLatin1String(entry.first));
        QVERIFY2(object, entry.first);
        QVERIFY2(object->inherits(entry.second), entry.first);
    }
    // The quick filters sit in a wrapping layout in place of the form's row.
    auto *flow = dynamic_cast<FlowLayout *>(window.findChild<QWidget *>("widget_3")->layout());
    QVERIFY(flow);
    // The form's four widgets, then the account bar's filter and reset buttons.
    QCOMPARE(flow->count(), 6);
    auto *limit = window.findChild<QComboBox *>("Limitor");
    QCOMPARE(limit->count(), 4);
    QCOMPARE(limit->currentData().toInt(), 200);
    QCOMPARE(limit->itemData(3).toInt(), 0);
    QCOMPARE(window.findChild<QLineEdit *>("SearchBarWidgetEdit")->placeholderText(),
             QStringLiteral("Suchst Du etwas?"));
    QVERIFY(window.findChild<QWidget *>("MainAlertWidget")->isHidden());
    QVERIFY(window.findChild<QWidget *>("FilterWidget")->isHidden());
}

void TestMainWindow::aboutBoxShowsVersionAndCloses_data()
{
    QTest::addColumn<int>("button");
    QTest::newRow("ok") << int(QDialogButtonBox::Ok);
    QTest::newRow("cancel") << int(QDialogButtonBox::Cancel);
}

void TestMainWindow::aboutBoxShowsVersionAndCloses()
{
    QFETCH(int, button);
    MainWindow window;
    window.show();

    QString shownText;
    bool seen = false;
    onNextModal(this, [&](QWidget *modal) {
        seen = true;
        QCOMPARE(modal->objectName(), QStringLiteral("AboutDialog"));
        shownText = modal->findChild<QLabel *>("QtBaseLabel")->text();
        modal->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::StandardButton(button))->click();
    });
    window.findChild<QAction *>("action_ber_Adverdo")->trigger();

    QVERIFY(seen);
    QVERIFY2(shownText.contains(QStringLiteral(">Adverdo<")), qPrintable(shownText));
    QVERIFY2(shownText.contains(QStringLiteral("Version 2.1.046 (2.1.046.20)")), qPrintable(shownText));
    QVERIFY(!shownText.contains(QStringLiteral("APP")));
    QTRY_VERIFY(window.findChildren<AboutDialog *>().isEmpty());
}

void TestMainWindow::geometryAndSplittersSurviveARestart()
{
    QByteArray savedSplitter;
    QList<int> savedSizes;
    QRect savedGeometry;
    {
        MainWindow window;
        window.show();
        window.setGeometry(40, 50, 1000, 640);
        auto *split = window.findChild<QSplitter *>("splitter_3");
        split->setSizes({320, 680});
        window.findChild<QSplitter *>("splitter")->setSizes({500, 300});
        QCoreApplication::processEvents();
        savedSplitter = split->saveState();
        savedSizes = split->sizes();
        savedGeometry = window.geometry();
        QVERIFY(window.close());
    }
    QSettings settings = appSettings();
    for (const char *key : {"MainWindow/geometry", "MainWindow/windowState", "splitter/geometry",
                            "splitter_2/geometry", "splitter_3/geometry"})
        QVERIFY2(!settings.value(QLatin1String(key)).toByteArray().isEmpty(), key);
    // The compact list keeps no header state.
    QVERIFY(!settings.contains(QStringLiteral("itemlist/columns")));

    MainWindow again;
    again.show();
    QCoreApplication::processEvents();
    QCOMPARE(again.geometry().size(), savedGeometry.size());
    QCOMPARE(again.findChild<QSplitter *>("splitter_3")->saveState(), savedSplitter);
    QCOMPARE(again.findChild<QSplitter *>("splitter_3")->sizes(), savedSizes);
}

// Without a stored width the tree is first as wide as its top-level names with their counts.
void TestMainWindow::folderTreeShowsItsNamesAtFirstStart()
{
    {
        Dbfunc db{QString()};
        QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO folders (id, foldername, folderparentid, modul) VALUES "
                                             "(11, 'Ordner 03 Gartenmöbel und Zubehör', -10, -10)")));
        QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO items (title, folder) WITH RECURSIVE n(x) AS (SELECT 1 "
                                             "UNION ALL SELECT x+1 FROM n WHERE x<1234) SELECT 'A', 11 FROM n")));
    }
    QVERIFY(!appSettings().contains(QStringLiteral("splitter_3/geometry")));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *tree = window.findChild<QTreeView *>(QStringLiteral("treeView"));
    QAbstractItemModel *model = tree->model();
    QStringList cut;
    QStringList shown;
    // A row's text is cut where the row, as its delegate lays it out, does not fit the view.
    QStyleOptionViewItem option;
    option.initFrom(tree);
    option.decorationSize = tree->iconSize();
    option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    const auto check = [&](const QModelIndex &index) {
        shown << index.data().toString();
        const int rowEnd = tree->visualRect(index).left() + tree->itemDelegate()->sizeHint(option, index).width();
        if (rowEnd > tree->viewport()->width())
            cut << index.data().toString();
    };
    // The marketplace, its system folders and the folders in those.
    const std::function<void(const QModelIndex &, int)> walk = [&](const QModelIndex &parent, int depth) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            check(index);
            if (depth < 2)
                walk(index, depth + 1);
        }
    };
    walk(QModelIndex(), 0);
    QVERIFY2(shown.contains(QStringLiteral("Ordner 03 Gartenmöbel und Zubehör (1234)")),
             qPrintable(shown.join(QLatin1String(", "))));
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1String(", "))));
    // The list keeps the larger part.
    const QList<int> sizes = window.findChild<QSplitter *>("splitter_3")->sizes();
    QVERIFY2(sizes.at(0) < sizes.at(1), qPrintable(QString::number(sizes.at(0))));
}

// At the smallest size the window is made for, a folder name or count, a button or a search field
// may be cut; whatever is cut reads whole in the tooltip over it.
void TestMainWindow::cutTextsReadWholeAt1024x768()
{
    {
        Dbfunc db{QString()};
        QVERIFY(db.executeSQL(QStringLiteral("INSERT INTO folders (id, foldername, folderparentid, modul) VALUES "
                                             "(11, 'Ordner 03 Gartenmöbel und Zubehör aus dem Lager am Stadtrand', "
                                             "-10, -10)")));
    }
    WholeTextTips tips;
    qApp->installEventFilter(&tips);
    const auto guard = qScopeGuard([&tips] { qApp->removeEventFilter(&tips); });
    MainWindow window;
    window.resize(1024, 768);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.folderModel()->ChangeFolderCount(-2, 4, true, false);
    const auto tipOver = [](QWidget *target, const QPoint &at) {
        QToolTip::hideText();
        QHelpEvent event(QEvent::ToolTip, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &event);
        if (!QToolTip::isVisible())
            return QString();
        QTextDocument document;
        document.setHtml(QToolTip::text());
        return document.toPlainText();
    };

    auto *tree = window.findChild<QTreeView *>(QStringLiteral("treeView"));
    tree->expandAll();
    QAbstractItemModel *model = tree->model();
    QStyleOptionViewItem option;
    option.initFrom(tree);
    option.decorationSize = tree->iconSize();
    option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    QStringList cut;
    QStringList unreadable;
    const std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            walk(index);
            tree->scrollTo(index);
            const QRect rect = tree->visualRect(index);
            if (rect.isEmpty())
                continue;
            const QString text = index.data().toString();
            if (rect.left() + tree->itemDelegate()->sizeHint(option, index).width() <= tree->viewport()->width())
                continue;
            cut << text;
            if (tipOver(tree->viewport(), rect.center()) != text)
                unreadable << text;
        }
    };
    walk(QModelIndex());
    QVERIFY2(cut.contains(QStringLiteral("Ordner 03 Gartenmöbel und Zubehör aus dem Lager am Stadtrand")),
             qPrintable(cut.join(QLatin1String(", "))));
    QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QLatin1String(", "))));

    window.ShowConversationen(false, nullptr);
    QWidget *conversations = window.findChild<QWidget *>(QStringLiteral("ButtonBlock"))->window();
    QVERIFY(conversations == &window);
    for (QPushButton *button : window.findChildren<QPushButton *>()) {
        if (!button->isVisibleTo(&window) || button->text().isEmpty() || button->width() >= button->sizeHint().width())
            continue;
        const QString text = QString(button->text()).remove(QLatin1Char('&'));
        QCOMPARE(tipOver(button, button->rect().center()), text);
    }
    auto *search = window.findChild<QLineEdit *>(QStringLiteral("SearchByConv"));
    QVERIFY(search->isVisibleTo(&window));
    if (search->fontMetrics().horizontalAdvance(search->placeholderText()) > search->width())
        QCOMPARE(tipOver(search, search->rect().center()), search->placeholderText());
}

void TestMainWindow::closeSetsAppDown()
{
    MainWindow window;
    window.show();
    QCOMPARE(qApp->property("AppDown").toInt(), 0);
    QElapsedTimer clock;
    clock.start();
    window.close();
    QCOMPARE(qApp->property("AppDown").toInt(), 1);
    // No worker ran, so nothing to wait for.
    QVERIFY(clock.elapsed() < 1000);
    QVERIFY(logOf(window).contains(QStringLiteral("[Info] Bye")));
}

// Another program holds the database file for a minute. The window keeps answering all the
// while: the seller opens the settings and clicks folders, and no turn of the event loop takes
// long meanwhile. The end, quit under the hold, waits for the workers only within the end's grace.
void TestMainWindow::windowAnswersWhileAnotherProgramHoldsTheFile()
{
    if (!OtherProgramHold::available())
        QSKIP("sqlite3 shell not installed");
    constexpr int kHoldMs = 60000;
    MainWindow window;
    QVERIFY(!window.startAborted());
    window.show();
    waitForList(window);
    QStringList opened;
    QStringList told;
    DialogRunner::setHandler([&opened, &told](QDialog *dialog) {
        opened << QString::fromLatin1(dialog->metaObject()->className());
        for (const QLabel *label : dialog->findChildren<QLabel *>())
            told << label->text();
        return int(QDialog::Rejected);
    });
    const auto click = [&window](int id) {
        FolderModel *model = window.folderModel();
        const QModelIndex index = model->indexOfNode(model->findFolderWithId(id));
        window.findChild<QTreeView *>(QStringLiteral("treeView"))->setCurrentIndex(index);
        window.on_treeView_clicked(index);
    };
    const auto openSettings = [&window] { window.findChild<QAction *>("actionEinstellungen")->trigger(); };
    // The seller's steps, `gapMs` apart, and what they set going; the longest block of the loop
    // and the most processor time the window's thread spent in one turn.
    const auto act = [&](int gapMs) {
        LoopLateness lateness;
        lateness.start();
        QTimer::singleShot(gapMs / 4, &window, openSettings);
        QTimer::singleShot(gapMs, &window, [&click] { click(-9); });
        QTimer::singleShot(2 * gapMs, &window, [&click] { click(-7); });
        QTimer::singleShot(3 * gapMs, &window, [&click] { click(-9); });
        QTimer::singleShot(4 * gapMs, &window, openSettings);
        QEventLoop acting;
        QTimer::singleShot(6 * gapMs, &acting, &QEventLoop::quit);
        acting.exec();
        lateness.stop();
        return std::make_pair(lateness.longest(), lateness.longestWork());
    };
    QTest::qWait(2000); // the start's own steps (the first run's settings) are done
    // The same steps with the file free: what they cost on this machine as it is right now.
    const qint64 alone = act(500).first;
    opened.clear();
    told.clear();

    OtherProgramHold hold;
    QVERIFY(hold.start(window.database()->getCurrentDataDir() + Dbfunc::getDatabaseName()));
    QElapsedTimer held;
    held.start();
    LockWaits::resetLongestTurnWait();
    const auto [longest, actingWork] = act(2000);
    QVERIFY2(opened.count(QStringLiteral("Setup")) >= 2, qPrintable(opened.join(QLatin1Char('|'))));
    // The settings that could not be read say so in German, never in the driver's words.
    QVERIFY2(!told.filter(QStringLiteral("Datenbank belegt")).isEmpty(), qPrintable(told.join(QLatin1Char('|'))));
    QVERIFY2(told.filter(QStringLiteral("database is locked")).isEmpty(), qPrintable(told.join(QLatin1Char('|'))));

    // The rest of the minute the window's timers and workers go on under the hold.
    LoopLateness idling;
    idling.start();
    QEventLoop idle;
    QTimer::singleShot(kHoldMs - 3000 - int(held.elapsed()), &idle, &QEventLoop::quit);
    idle.exec();
    idling.stop();
    QElapsedTimer quit;
    quit.start();
    window.close();
    const qint64 quitMs = quit.elapsed();
    QVERIFY(held.elapsed() < kHoldMs + 1000);
    hold.release();

    const QString figures =
        QStringLiteral("longest block %1 ms acting (%2 ms without the hold, %3 ms processor time in one turn), %4 ms "
                       "idle (ended %5 ms into it, %6 ms processor time in one turn), longest wait for the file in "
                       "one turn %7 ms, quit %8 ms")
            .arg(longest)
            .arg(alone)
            .arg(actingWork)
            .arg(idling.longest())
            .arg(idling.longestEnded())
            .arg(idling.longestWork())
            .arg(LockWaits::longestTurnWait())
            .arg(quitMs);
    qInfo().noquote() << figures;
    // No turn of the window's loop waited for the file longer than its budget (a sleep may overrun
    // it a little on a busy machine); a wait per statement would block for seconds.
    QVERIFY2(LockWaits::longestTurnWait() <= BusyDatabase::kWindowWaitMs + 25, qPrintable(figures));
    // Beyond the wait, a turn costs its own work (building the settings dialog, locked with its
    // reason, is the most): the block the window itself makes stays under 100 ms. Both maxima
    // together bound any one turn; the processor time leaves out what a machine busy with other
    // programs adds by not running the thread, which the wall-clock bound allows for.
    QVERIFY2(LockWaits::longestTurnWait() + actingWork < sanitizedTimeBound(100), qPrintable(figures));
    QVERIFY2(LockWaits::longestTurnWait() + idling.longestWork() < sanitizedTimeBound(100), qPrintable(figures));
    QVERIFY2(longest < sanitizedTimeBound(250), qPrintable(figures));
    QVERIFY2(idling.longest() < 250, qPrintable(figures));
    // The end does not wait for the file: the workers stop between two waits.
    QVERIFY2(quitMs < LockWaits::kEndGraceMs + 1500, qPrintable(figures));
}

void TestMainWindow::toolbarToggleFollowsState()
{
    MainWindow window;
    window.show();
    auto *toolBar = window.findChild<QToolBar *>("mainToolBar");
    auto *toggle = window.findChild<QAction *>("actionToolbar_anzeigen_2");
    QVERIFY(toggle->isChecked());
    toggle->trigger();
    QVERIFY(toolBar->isHidden());
    QVERIFY(!toggle->isChecked());
    toggle->trigger();
    QVERIFY(!toolBar->isHidden());
    QVERIFY(toggle->isChecked());
}

void TestMainWindow::statusbarToggleFollowsState()
{
    MainWindow window;
    auto *toggle = window.findChild<QAction *>("actionStatusbar_anzeigen");
    QVERIFY(toggle->isChecked());
    toggle->trigger();
    QVERIFY(window.statusBar()->isHidden());
    QVERIFY(!toggle->isChecked());
}

void TestMainWindow::smallToolbarSwitchesButtonStyle()
{
    MainWindow window;
    auto *toolBar = window.findChild<QToolBar *>("mainToolBar");
    auto *small = window.findChild<QAction *>("actionToolbar_verkleinern");
    const QSize iconSize = toolBar->iconSize();
    small->trigger();
    QCOMPARE(toolBar->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    QVERIFY(small->isChecked());
    QCOMPARE(readOption(window, QStringLiteral("toolbarstyle")), QStringLiteral("2"));
    small->trigger();
    QCOMPARE(toolBar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QVERIFY(!small->isChecked());
    QCOMPARE(readOption(window, QStringLiteral("toolbarstyle")), QStringLiteral("1"));
    if (QFontMetrics(window.findChild<QWidget *>("treeView")->font()).height() <= 16)
        QCOMPARE(toolBar->iconSize(), iconSize);
}

void TestMainWindow::textSizeStepsStayInRange_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("message");

    QTest::newRow("5 up") << 5 << "actionSchriftgr_e_vergr_ern" << 6 << "";
    QTest::newRow("6 up refused") << 6 << "actionSchriftgr_e_vergr_ern" << 6
                                  << "Das ist zu groß, kann man kaum noch lesen";
    QTest::newRow("0 down") << 0 << "actionSchriftgr_e_verkleinern" << -1 << "";
    QTest::newRow("-5 down") << -5 << "actionSchriftgr_e_verkleinern" << -6 << "";
    QTest::newRow("-6 down refused") << -6 << "actionSchriftgr_e_verkleinern" << -6
                                     << "Das ist zu klein, kann man kaum noch lesen";
}

void TestMainWindow::textSizeStepsStayInRange()
{
    QFETCH(int, start);
    QFETCH(QString, action);
    QFETCH(int, expected);
    QFETCH(QString, message);

    // Declared before the window: a dialog of its end still finds the list.
    QStringList shown;
    MainWindow window;
    qApp->setProperty("TextSizeSteps", start);
    DialogRunner::setHandler([&shown](QDialog *dialog) {
        // A start without accounts opens the settings after a moment; the community
        // messages reloaded for the new size wait for their answer in a local loop,
        // where that moment may come under load.
        if (qobject_cast<Setup *>(dialog))
            return int(QDialog::Rejected);
        shown << dialogSummary(dialog);
        return int(QDialog::Accepted);
    });
    window.findChild<QAction *>(action)->trigger();
    QCOMPARE(qApp->property("TextSizeSteps").toInt(), expected);
    // Compared as one text, so a failure shows every dialog that came.
    QCOMPARE(shown.join(QStringLiteral(" | ")), message);
    const QString stored = readOption(window, QStringLiteral("ts_") + qApp->property("localName").toString());
    QCOMPARE(stored, message.isEmpty() ? QString::number(expected) : QStringLiteral("<none>"));
}

void TestMainWindow::statusProgress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("labelShown");
    QTest::addColumn<bool>("barShown");

    QTest::newRow("running") << "Lade Anzeigen" << 10 << 4 << true << true;
    QTest::newRow("dots hide the label") << "..." << 10 << 4 << false << true;
    QTest::newRow("done") << "Fertig" << 10 << 10 << true << false;
    QTest::newRow("idle") << "" << 10 << 0 << false << false;
    // A refresh round ends at 100 of 100 with its last text: a cut stays readable.
    QTest::newRow("round cut") << "Der Abgleich der Anzeigen ist unvollständig bei Konto 1, Einzelheiten in den Aktivitäten"
                               << 100 << 100 << true << false;
    QTest::newRow("round complete") << "" << 100 << 100 << false << false;
    // A read that could not run is told without a bar.
    QTest::newRow("text without progress") << "Die Anzeigen konnten nicht gelesen werden" << 0 << 0 << true << false;
}

// Seen as the seller sees it: a label inside a hidden frame is not shown, whatever its own flag.
void TestMainWindow::statusProgress()
{
    QFETCH(QString, text);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(bool, labelShown);
    QFETCH(bool, barShown);

    MainWindow window;
    window.updateStatusBar(QStringLiteral("Lade Anzeigen"), 10, 3);
    window.updateStatusBar(text, maximum, value);
    auto *label = window.findChild<QLabel *>("StatusInfoLabel");
    auto *bar = window.findChild<QProgressBar *>("progressTotal");
    QCOMPARE(label->isVisibleTo(&window), labelShown);
    QCOMPARE(bar->isVisibleTo(&window), barShown);
    QCOMPARE(window.findChild<QWidget *>("StatusFrame")->isVisibleTo(&window), labelShown || barShown);
    QVERIFY(label->text().endsWith(QStringLiteral(" Uhr - ") + text));
    QCOMPARE(bar->maximum(), maximum);
    QCOMPARE(bar->value(), value);
}

void TestMainWindow::syncStateCaptions()
{
    MainWindow window;
    auto *refresh = window.findChild<QAction *>("actionAlle_Konten_aktualisieren");
    window.recAdsSyncStatus(true);
    QCOMPARE(refresh->text(), QStringLiteral("Alle Konten aktualisieren (läuft...)"));
    QVERIFY(!refresh->isEnabled());
    window.recAdsSyncStatus(false);
    QCOMPARE(refresh->text(), QStringLiteral("Alle Konten aktualisieren"));
    QVERIFY(refresh->isEnabled());

    auto *sync = window.findChild<QAction *>("actionSchnittstelle_synchronisieren");
    window.setIsInSyncState(true);
    QCOMPARE(sync->text(), QStringLiteral("Schnittstelle synchronisieren (läuft...)"));
    QVERIFY(!sync->isEnabled());
}

void TestMainWindow::windowIsOpenDisablesModalEntries_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("dialog");
    QTest::newRow("privacy") << "actionDatenschutz" << "PrivacyDialog";
    QTest::newRow("sql window") << "actionSQL_Befehl_ausf_hren" << "InputTextDialog";
}

void TestMainWindow::windowIsOpenDisablesModalEntries()
{
    QFETCH(QString, action);
    QFETCH(QString, dialog);
    MainWindow window;
    window.show();
    auto *about = window.findChild<QAction *>("action_ber_Adverdo");
    bool disabledMeanwhile = false;
    QString shown;
    onNextModal(this, [&](QWidget *modal) {
        shown = modal->objectName();
        disabledMeanwhile = !about->isEnabled() && qApp->property("windowIsOpen").toInt() == 1;
        qobject_cast<QDialog *>(modal)->reject();
    });
    window.findChild<QAction *>(action)->trigger();
    QCOMPARE(shown, dialog);
    QVERIFY(disabledMeanwhile);
    QVERIFY(about->isEnabled());
    QCOMPARE(qApp->property("windowIsOpen").toInt(), 0);
}

void TestMainWindow::desktopAddresses_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("suffix");

    QTest::newRow("data folder") << "actionDatenverzeichnis_ffnen" << "file" << "";
    QTest::newRow("web site") << "actionWebseite" << "https" << "";
    QTest::newRow("help") << "actionHilfe_zum_Adverdo" << "https" << "/help";
}

void TestMainWindow::desktopAddresses()
{
    QFETCH(QString, action);
    QFETCH(QString, scheme);
    QFETCH(QString, suffix);

    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    MainWindow window;
    window.findChild<QAction *>(action)->trigger();
    QDesktopServices::unsetUrlHandler(scheme);

    QCOMPARE(recorder.urls.size(), 1);
    const QUrl expected = scheme == QLatin1String("file")
        ? QUrl::fromLocalFile(window.database()->getCurrentDataDir())
        : QUrl(qApp->property("helpurl").toString() + suffix);
    QCOMPARE(recorder.urls.first(), expected);
}

void TestMainWindow::trayMessageOpensTheHitOnce()
{
    storeOptions({{QStringLiteral("lastsearchagenturl"), QStringLiteral("https://kleinanzeigen.test/s-anzeige/1")}});
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    MainWindow window;
    window.showMinimized();
    window.messageClickedOnBaloon();
    QCOMPARE(recorder.urls, QList<QUrl>{QUrl(QStringLiteral("https://kleinanzeigen.test/s-anzeige/1"))});
    QCOMPARE(readOption(window, QStringLiteral("lastsearchagenturl")), QStringLiteral("<none>"));
    QVERIFY(window.isMinimized());
    window.messageClickedOnBaloon();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(recorder.urls.size(), 1);
    QVERIFY(!window.isMinimized());
}

void TestMainWindow::trayClickShowsHiddenWindow()
{
    MainWindow window;
    window.showHide(QSystemTrayIcon::Trigger);
    QVERIFY(window.isVisible());
    window.showMinimized();
    QTRY_VERIFY(window.isMinimized());
    // A click while the window is visible (even minimised) is left to the tray itself.
    window.showHide(QSystemTrayIcon::Trigger);
    QVERIFY(window.isMinimized());
    window.restoreWin();
    QVERIFY(!window.isMinimized());

    window.hide();
    window.showHide(QSystemTrayIcon::DoubleClick);
    QVERIFY(!window.isVisible());
}

void TestMainWindow::minimiseIntoTray()
{
    {
        MainWindow window;
        window.show();
        window.minimizeToTray = true;
        window.showMinimized();
        QTRY_VERIFY(!window.isVisible());
    }
    MainWindow stays;
    stays.show();
    stays.showMinimized();
    QTest::qWait(400);
    QVERIFY(stays.isVisible());
}

void TestMainWindow::privacyDialogModes()
{
    PrivacyDialog consent(nullptr, false);
    auto *buttons = consent.findChild<QDialogButtonBox *>("buttonBox");
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    QCOMPARE(ok->text(), QStringLiteral("Einverstanden"));
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Auf keinen Fall"));
    QCOMPARE(buttons->button(QDialogButtonBox::Help)->text(), QStringLiteral("Drucken"));
    QVERIFY(!ok->isEnabled());
    auto *box = consent.findChild<QCheckBox *>("checkBox");
    box->setChecked(true);
    QVERIFY(ok->isEnabled());
    box->setChecked(false);
    QVERIFY(!ok->isEnabled());
    QCOMPARE(consent.size(), QSize(800, 500));

    PrivacyDialog view(nullptr, true);
    auto *viewButtons = view.findChild<QDialogButtonBox *>("buttonBox");
    QVERIFY(viewButtons->button(QDialogButtonBox::Ok)->isEnabled());
    QCOMPARE(viewButtons->button(QDialogButtonBox::Ok)->text(), QStringLiteral("OK"));
    QVERIFY(!viewButtons->button(QDialogButtonBox::Cancel));
    QVERIFY(view.findChild<QCheckBox *>("checkBox")->isHidden());
}

void TestMainWindow::commandOpensItsDialog_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("dialogClass");
    QTest::newRow("import") << "actionImportieren" << QString::fromLatin1(CsvImport::staticMetaObject.className());
    QTest::newRow("beta") << "actionAuf_Update_berpr_fen" << QString::fromLatin1(BetaDialog::staticMetaObject.className());
    QTest::newRow("support") << "actionSupport" << QString::fromLatin1(Support::staticMetaObject.className());
    QTest::newRow("support instruction")
        << "actionSupportanweisung" << QString::fromLatin1(SupportAct::staticMetaObject.className());
    QTest::newRow("settings") << "actionEinstellungen" << QString::fromLatin1(Setup::staticMetaObject.className());
}

// Each command runs its dialog while the window counts as busy, and frees the window afterwards.
void TestMainWindow::commandOpensItsDialog()
{
    QFETCH(QString, action);
    QFETCH(QString, dialogClass);
    MainWindow window;
    qApp->setProperty("helpurl", QStringLiteral("http://127.0.0.1:9"));
    QStringList opened;
    QList<int> busy;
    DialogRunner::setHandler([&](QDialog *dialog) {
        opened << QString::fromLatin1(dialog->metaObject()->className());
        busy << qApp->property("windowIsOpen").toInt();
        return int(QDialog::Rejected);
    });
    window.findChild<QAction *>(action)->trigger();
    QCOMPARE(opened, QStringList{dialogClass});
    QCOMPARE(busy, QList<int>{1});
    QCOMPARE(qApp->property("windowIsOpen").toInt(), 0);
    QVERIFY(window.findChild<QAction *>("actionAuf_Update_berpr_fen")->isEnabled());
}

void TestMainWindow::importFeedsTheWindow_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("import ran") << int(QDialog::Accepted);
    QTest::newRow("cancelled") << int(QDialog::Rejected);
}

// What the import dialog reports reaches the folder counters and the feed; an import
// that ran to its end refills the list.
void TestMainWindow::importFeedsTheWindow()
{
    QFETCH(int, answer);
    MainWindow window;
    clickFolder(window, -10);
    auto *list = window.findChild<ItemListWidget *>(QStringLiteral("itemlist"));
    const int rowsBefore = list->topLevelItemCount();
    const int feedBefore = window.newsModel()->rowCount();
    DialogRunner::setHandler([&](QDialog *dialog) {
        auto *import = qobject_cast<CsvImport *>(dialog);
        if (!import)
            return int(QDialog::Rejected);
        requireWritten(window.database()->insertSqlClean({{QStringLiteral("title"), QStringLiteral("Importiert")},
                                                          {QStringLiteral("folder"), -10}},
                                                         QStringLiteral("items")) > 0, *window.database());
        emit import->changeFolderCount(-10, 42, true);
        NewsItem entry;
        entry.id = 990;
        entry.infotype = QStringLiteral("csvimport");
        entry.title = QStringLiteral("Import");
        entry.indate = QDateTime::currentDateTime();
        emit import->sendaddNewsItem(entry);
        return answer;
    });
    window.findChild<QAction *>(QStringLiteral("actionImportieren"))->trigger();
    QTRY_COMPARE(window.folderModel()->findFolderWithId(-10)->count, 42);
    waitForList(window);
    QCOMPARE(window.newsModel()->rowCount(), feedBefore + 1);
    QCOMPARE(list->topLevelItemCount(), rowsBefore + (answer == QDialog::Accepted ? 1 : 0));
}

void TestMainWindow::programEndDuringAnImport_data()
{
    QTest::addColumn<bool>("signal");
    QTest::newRow("termination signal") << true;
    QTest::newRow("quit command") << false;
}

// The program ends while a long import runs in its dialog, as main() ends it: the event loop
// returns, then the window is destroyed. The run stops at a row, the feed names what went in
// before the database closes, and the end stays clean.
void TestMainWindow::programEndDuringAnImport()
{
    QFETCH(bool, signal);
    constexpr int kRows = 100000;
    constexpr int kRefused = 50000;
    QByteArray content = "title;account\n";
    for (int i = 1; i <= kRows; ++i)
        content += "Anzeige " + QByteArray::number(i) + ";0\n";
    const QString path = m_dir->filePath(QStringLiteral("long.csv"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // The run waits at the refused row for the question whether to stop: the end comes then,
    // however slow the machine.
    {
        Dbfunc db{QString()};
        QVERIFY(db.executeSQL(QStringLiteral("CREATE TRIGGER refuse_row BEFORE INSERT ON items WHEN NEW.title='Anzeige %1' "
                                             "BEGIN SELECT RAISE(ABORT, 'refused row'); END")
                                  .arg(kRefused)));
    }
    Dbfunc::Close();
    SignalBridge::installTerminationHandler();

    auto owner = std::make_unique<MainWindow>();
    MainWindow *window = owner.get();
    QVERIFY(!window->startAborted());
    window->show();
    const QString dataDir = window->database()->getCurrentDataDir();
    const QString logFile = Statics::LogFilePath(window->database()->getCurrentLogDir());
    QPointer<CsvImport> import;
    bool ended = false;
    DialogRunner::setHandler([&](QDialog *dialog) {
        auto *csv = qobject_cast<CsvImport *>(dialog);
        if (!csv && import && dialog->windowTitle() == QLatin1String("Importfehler")) {
            if (signal)
                ::kill(::getpid(), SIGTERM);
            else
                window->findChild<QAction *>(QStringLiteral("actionBeenden_2"))->trigger();
            // Cancel stands disabled once the end reached the import.
            const QPushButton *cancel =
                import->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Cancel);
            ended = QTest::qWaitFor([cancel] { return !cancel->isEnabled(); });
            return int(QDialog::Rejected); // "go on"
        }
        if (!csv)
            return int(QDialog::Rejected); // same-name columns: assigned below
        import = csv;
        csv->onOpenFile(path);
        QMap<int, QComboBox *> boxes;
        for (QComboBox *box : csv->findChildren<QComboBox *>())
            if (box->property("column").isValid())
                boxes.insert(box->property("column").toInt(), box);
        boxes.value(0)->setCurrentIndex(boxes.value(0)->findData(QStringLiteral("title")));
        boxes.value(1)->setCurrentIndex(boxes.value(1)->findData(QStringLiteral("account")));
        QTimer::singleShot(0, csv, &CsvImport::on_buttonBox_accepted);
        return csv->exec(); // modal, as the program runs it
    });
    QTimer::singleShot(0, window, [window] { window->findChild<QAction *>(QStringLiteral("actionImportieren"))->trigger(); });
    bool hung = false;
    QTimer bound;
    bound.setSingleShot(true);
    connect(&bound, &QTimer::timeout, qApp, [&hung] {
        hung = true;
        QApplication::quit();
    });
    bound.start(120000);
    QApplication::exec();
    bound.stop();
    // The dialog and its run are gone with the event loop, before the window's end begins.
    const bool importGone = !import;
    owner.reset();
    QVERIFY(!hung);
    QVERIFY(ended);
    QVERIFY(importGone);

    QFile log(logFile);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    // The run's end was heard while the window and its database were whole.
    const int noted = logged.indexOf(QStringLiteral("Notification: Import abgebrochen"));
    QVERIFY(noted > 0);
    QVERIFY(logged.indexOf(QStringLiteral("Close  \"mainconnection\""), noted) > noted);
    QVERIFY(QFile::exists(dataDir + Dbfunc::getDatabaseName() + QStringLiteral(".clean")));
    {
        Dbfunc db{QString()};
        const DbRows notes = db.select(QStringLiteral("SELECT title, textinfo FROM itemshistory WHERE title LIKE 'Import%'")).value();
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes.first().value(QStringLiteral("title")).toString(), QStringLiteral("Import abgebrochen"));
        QCOMPARE(db.selectCount(QStringLiteral("SELECT id FROM items WHERE title LIKE 'Anzeige %'")).value(), kRefused - 1);
        QCOMPARE(notes.first().value(QStringLiteral("textinfo")).toString(),
                 QStringLiteral("Es wurden %1 Anzeigen importiert, 0 aktualisiert und 0 geplant").arg(kRefused - 1));
    }
    Dbfunc::Close();
}

void TestMainWindow::betaCommandWaitsForAnOpenDialog()
{
    MainWindow window;
    qApp->setProperty("helpurl", QStringLiteral("https://adverdo.test"));
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    int shown = 0;
    DialogRunner::setHandler([&](QDialog *) {
        ++shown;
        return int(QDialog::Accepted);
    });
    qApp->setProperty("windowIsOpen", 1);
    window.on_actionAuf_Update_berpr_fen_triggered();
    QCOMPARE(shown, 0);
    qApp->setProperty("windowIsOpen", 0);
    window.on_actionAuf_Update_berpr_fen_triggered();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(shown, 1);
    // Accepting asks for the page about the current version.
    QCOMPARE(recorder.urls, QList<QUrl>{QUrl(QStringLiteral("https://adverdo.test/was-passiert-im-adverdo-aktuell"))});
}

namespace {
// Answers the password question with the same text in both fields.
int typePassword(QDialog *dialog, const QString &typed)
{
    dialog->findChild<QLineEdit *>("lineEdit")->setText(typed);
    dialog->findChild<QLineEdit *>("lineEdit_2")->setText(typed);
    dialog->accept();
    return dialog->result();
}

QString standInBase(const StandInServer &server)
{
    QString base = server.url(QString());
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}
} // namespace

void TestMainWindow::updateNoticeOncePerRun()
{
    StandInServer server;
    server.on("GET", QStringLiteral("/downloads/mac/appcast.xml"),
              StandInReply::text("<item><enclosure sparkle:version=\"9.9.9\"/></item>"));
    MainWindow window;
    qApp->setProperty("helpurl", standInBase(server));
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "open");
    MessageRecorder messages;
    window.InitUpdater();
    window.InitUpdater();
    QCOMPARE(server.requestsTo(QStringLiteral("/downloads/mac/appcast.xml")).size(), 2);
    QCOMPARE(messages.messages.size(), 1);
    QVERIFY(messages.messages.first().startsWith(QStringLiteral("Ein neues Update ist verfügbar!")));
    const QUrl downloadPage(standInBase(server) + QStringLiteral("/adverdo-fuer-linux"));
    QCOMPARE(recorder.urls, QList<QUrl>{downloadPage});

    // Every check that finds the update leaves an activity entry; a double-click opens the download page.
    const DbRows entries = window.database()->select(
        QStringLiteral("SELECT title, textinfo, platform, itemid FROM itemshistory WHERE infotype='update'")).value();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.first().value("title").toString(), QStringLiteral("Ein neues Update ist verfügbar"));
    QCOMPARE(entries.first().value("textinfo").toString(),
             QStringLiteral("Version 9.9.9 ist verfügbar, Deine ist 2.1.046, klick mich doppelt für mehr Infos."));
    QCOMPARE(entries.first().value("platform").toString() + entries.first().value("itemid").toString(), QString());
    NewsListItemModel *feed = window.newsModel();
    QModelIndex shown;
    for (int row = 0; row < feed->rowCount(); ++row)
        if (feed->GetItem(feed->index(row, 0))->infotype == QLatin1String("update"))
            shown = feed->index(row, 0);
    QVERIFY(shown.isValid());
    window.on_newslist_doubleClicked(shown);
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QCOMPARE(recorder.urls, (QList<QUrl>{downloadPage, downloadPage}));
}

void TestMainWindow::noticeWaitsForTheImportQuestion_data()
{
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("text"); // how the box that tells it begins
    QTest::newRow("server not reachable") << "lost" << ServerReachability::lostText();
    QTest::newRow("server reachable again") << "back" << ServerReachability::backText();
    QTest::newRow("backup finished") << "backup" << "Das Backup wurde hier erstellt: ";
    QTest::newRow("update found") << "update" << "Ein neues Update ist verfügbar!";
    QTest::newRow("storage notice") << "storage" << "Hinweis der Datenbank";
}

// A box the program opens by itself never covers the question the import waits on, where the
// seller's click would land on it: it opens once the question is answered and the import closed.
void TestMainWindow::noticeWaitsForTheImportQuestion()
{
    QFETCH(QString, notice);
    QFETCH(QString, text);
    const QString path = m_dir->filePath(QStringLiteral("refused.csv"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("title;account\nAnzeige 1;0\nAnzeige 2;0\nAnzeige 3;0\n");
    }
    {
        Dbfunc db{QString()};
        QVERIFY(db.executeSQL(QStringLiteral("CREATE TRIGGER refuse_row BEFORE INSERT ON items WHEN NEW.title='Anzeige 2' "
                                             "BEGIN SELECT RAISE(ABORT, 'refused row'); END")));
        QVERIFY2(db.setOption(QStringLiteral("backuppath_linux"), m_dir->filePath(QStringLiteral("backups"))),
                 qPrintable(db.lastError));
    }
    Dbfunc::Close();
    StandInServer server;
    server.on("GET", QStringLiteral("/downloads/mac/appcast.xml"),
              StandInReply::text("<item><enclosure sparkle:version=\"9.9.9\"/></item>"));
    UrlRecorder pages;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &pages, "open");
    const auto unsetPages = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); });

    MainWindow window;
    qApp->setProperty("helpurl", standInBase(server));
    auto *status = window.findChild<QLabel *>("StatusInfoLabel");
    // The notice comes while the question waits, and has reached the window before it is answered.
    const std::function<void()> arrive = [&] {
        if (notice == QLatin1String("lost") || notice == QLatin1String("back")) {
            QVERIFY(QMetaObject::invokeMethod(&window, "serverReachabilityChanged", Qt::DirectConnection,
                                              Q_ARG(bool, notice == QLatin1String("back"))));
        } else if (notice == QLatin1String("backup")) {
            window.findChild<QAction *>("actionDatenbank_sichern")->trigger();
            // The end's status comes just before the end itself.
            QVERIFY(QTest::qWaitFor([status] { return status->text().endsWith(QStringLiteral("Backup beendet")); }, 30000));
        } else if (notice == QLatin1String("update")) {
            window.InitUpdater();
        } else {
            UserNotice::show(UserNotice::Information, text);
        }
        QTest::qWait(200);
    };

    bool asking = false;
    QStringList overQuestion;
    QStringList afterQuestion;
    DialogRunner::setHandler([&](QDialog *dialog) {
        if (auto *csv = qobject_cast<CsvImport *>(dialog)) {
            csv->onOpenFile(path);
            for (QComboBox *box : csv->findChildren<QComboBox *>()) {
                const QVariant column = box->property("column");
                if (column.isValid())
                    box->setCurrentIndex(box->findData(column.toInt() == 0 ? QStringLiteral("title") : QStringLiteral("account")));
            }
            QTimer::singleShot(0, csv, &CsvImport::on_buttonBox_accepted);
            return csv->exec();
        }
        const QLabel *content = dialog->findChild<QLabel *>(QStringLiteral("ContentLabel"));
        const QString shown = content ? content->text() : QString::fromLatin1(dialog->metaObject()->className());
        if (asking) {
            overQuestion << shown;
            return int(QDialog::Accepted);
        }
        if (dialog->windowTitle() != QLatin1String("Importfehler")) {
            afterQuestion << shown;
            return int(QDialog::Rejected);
        }
        asking = true;
        arrive();
        asking = false;
        return int(QDialog::Accepted); // stop the import
    });
    window.findChild<QAction *>(QStringLiteral("actionImportieren"))->trigger();

    QVERIFY2(overQuestion.filter(text).isEmpty(), qPrintable(overQuestion.join(QLatin1Char('|'))));
    QTRY_COMPARE(afterQuestion.filter(text).size(), 1);
    // The import's own word on where it stopped came first, while its dialog was open.
    const auto indexOf = [&afterQuestion](const QString &start) {
        for (int i = 0; i < afterQuestion.size(); ++i) {
            if (afterQuestion.at(i).startsWith(start))
                return i;
        }
        return -1;
    };
    QVERIFY2(indexOf(QStringLiteral("Der Import wurde abgebrochen")) >= 0
                 && indexOf(QStringLiteral("Der Import wurde abgebrochen")) < indexOf(text),
             qPrintable(afterQuestion.join(QLatin1Char('|'))));
    QTest::qWait(300);
    QCOMPARE(afterQuestion.filter(text).size(), 1);
}

void TestMainWindow::endLeavesNoAccountCheckBehind()
{
    // The account service never answers: the window ends while its check is out.
    StandInServer server;
    const QString path = QStringLiteral("/community/v2_checkaccount.php");
    server.on("POST", path, StandInReply::stalled());
    const QVariant oldBase = qApp->property("avapiurl");
    qApp->setProperty("avapiurl", standInBase(server));
    const auto restore = qScopeGuard([&oldBase] { qApp->setProperty("avapiurl", oldBase); });
    {
        MainWindow window;
        QTRY_COMPARE(server.requestsTo(path).size(), 1);
    }
    // The application's end waits for the global pool: nothing of the check may
    // be left there to wait out its 30 s time-out.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
}

void TestMainWindow::newerBetaOpensTheBetaDialog()
{
    StandInServer server;
    server.on("GET", QStringLiteral("/downloads/mac/appcast.xml"),
              StandInReply::text("<item><enclosure sparkle:version=\"1.0.0\"/></item>"));
    server.on("GET", QStringLiteral("/downloads/linux/monday-feed.php"),
              StandInReply::text("<currentbeta>2.1.046.99</currentbeta>"));
    MainWindow window;
    qApp->setProperty("helpurl", standInBase(server));
    qApp->setProperty("getmebeta", QStringLiteral("1"));
    qApp->setProperty("betashown", QVariant());
    QStringList opened;
    DialogRunner::setHandler([&](QDialog *dialog) {
        // Without an account the settings open by themselves once the start is done.
        if (dialog->objectName() != QLatin1String("Setup"))
            opened << QString::fromLatin1(dialog->metaObject()->className());
        return int(QDialog::Rejected);
    });
    window.InitUpdater();
    QVERIFY(opened.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(opened, QStringList{QStringLiteral("BetaDialog")}, 5000);
    qApp->setProperty("getmebeta", QStringLiteral("0"));
    qApp->setProperty("betashown", QVariant());
}

void TestMainWindow::supportActAsksTheSettingsPassword_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("written");
    const QString md5 = QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayLiteral("geheim"), QCryptographicHash::Md5).toHex());
    QTest::newRow("no password") << QString() << QString() << true;
    QTest::newRow("right password") << SettingsPassword::hash(QStringLiteral("geheim")) << "geheim" << true;
    QTest::newRow("wrong password") << SettingsPassword::hash(QStringLiteral("geheim")) << "falsch" << false;
    QTest::newRow("old md5 value") << md5 << "geheim" << true;
}

void TestMainWindow::supportActAsksTheSettingsPassword()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, written);
    storeOptions({{QStringLiteral("setuppw"), stored}});
    MainWindow window;
    int asked = 0;
    QList<int> warnings;
    DialogRunner::setHandler([&](QDialog *dialog) {
        if (qobject_cast<InputDialog *>(dialog)) {
            ++asked;
            return typePassword(dialog, typed);
        }
        if (qobject_cast<SupportAct *>(dialog)) {
            dialog->findChild<QLineEdit *>("KeyField")->setText(QStringLiteral("supporttest"));
            dialog->findChild<QLineEdit *>("ValField")->setText(QStringLiteral("42"));
            dialog->accept();
            return dialog->result();
        }
        warnings << 1;
        return int(QDialog::Accepted);
    });
    window.findChild<QAction *>("actionSupportanweisung")->trigger();
    QCOMPARE(asked, stored.isEmpty() ? 0 : 1);
    QCOMPARE(readOption(window, QStringLiteral("supporttest")), written ? QStringLiteral("42") : QStringLiteral("<none>"));
    QCOMPARE(warnings.size(), written ? 0 : 1);
    const QString after = readOption(window, QStringLiteral("setuppw"));
    QVERIFY(!SettingsPassword::isLegacy(after) || !written);
    if (!stored.isEmpty())
        QVERIFY(SettingsPassword::verify(QStringLiteral("geheim"), after));
}

void TestMainWindow::settingsNotificationsReachTheWindow()
{
    MainWindow window;
    DialogRunner::setHandler([](QDialog *dialog) {
        if (auto *setup = qobject_cast<Setup *>(dialog))
            emit setup->sendNotification(QStringLiteral("Konto§§§angelegt"));
        return int(QDialog::Rejected);
    });
    window.findChild<QAction *>("actionEinstellungen")->trigger();
    const QString log = logOf(window);
    QVERIFY2(log.contains(QStringLiteral("Notification: Konto")), qPrintable(log));
}

void TestMainWindow::settingsThatStayedLockedChangeNothing_data()
{
    QTest::addColumn<bool>("held");
    QTest::newRow("file free") << false;
    QTest::newRow("file held") << true;
}

// Settings that could not be read while open changed nothing: the window reads nothing again
// after them (each read would only fail under the hold, and the bar would call the accounts
// unreadable); settings that were read hand the community name on.
void TestMainWindow::settingsThatStayedLockedChangeNothing()
{
    QFETCH(bool, held);
    storeOptions({{QStringLiteral("CommunityName"), QStringLiteral("Erna42")}});
    MainWindow window;
    QSignalSpy nickname(&window, &MainWindow::SendNewUsernameToComm);
    QString reason;
    DialogRunner::setHandler([&reason](QDialog *dialog) {
        if (auto *label = dialog->findChild<QLabel *>(QStringLiteral("ReadLockReason")))
            reason = label->text();
        return int(QDialog::Rejected);
    });
    auto *status = window.findChild<QLabel *>(QStringLiteral("StatusInfoLabel"));
    const QString statusBefore = status->text();
    std::unique_ptr<HeldFile> hold;
    if (held)
        hold = std::make_unique<HeldFile>(window.database()->getCurrentDataDir() + Dbfunc::getDatabaseName());
    window.findChild<QAction *>("actionEinstellungen")->trigger();
    hold.reset();
    QCOMPARE(reason.endsWith(QStringLiteral("Datenbank belegt")), held);
    QCOMPARE(status->text(), statusBefore);
    QCOMPARE(nickname.count(), held ? 0 : 1);
}

void TestMainWindow::sqlWindowAsksTheSettingsPassword_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("run");
    QTest::addColumn<bool>("readable");
    QTest::newRow("right password") << "geheim" << true << true;
    QTest::newRow("wrong password") << "falsch" << false << true;
    // A password that could not be read guards as one that is set.
    QTest::newRow("password unreadable") << "" << false << false;
}

void TestMainWindow::sqlWindowAsksTheSettingsPassword()
{
    QFETCH(QString, typed);
    QFETCH(bool, run);
    QFETCH(bool, readable);
    storeOptions({{QStringLiteral("setuppw"), SettingsPassword::hash(QStringLiteral("geheim"))}});
    MainWindow window;
    int asked = 0;
    DialogRunner::setHandler([&](QDialog *dialog) {
        if (qobject_cast<InputDialog *>(dialog)) {
            ++asked;
            return typePassword(dialog, typed);
        }
        if (qobject_cast<InputTextDialog *>(dialog)) {
            dialog->findChild<QPlainTextEdit *>("plainTextEdit")
                ->setPlainText(QStringLiteral("INSERT INTO options (optionname, optionvalue) VALUES ('sqltest','1')"));
            dialog->accept();
            return dialog->result();
        }
        return int(QDialog::Accepted);
    });
    {
        std::unique_ptr<UnreadableOptions> unreadable;
        if (!readable)
            unreadable = std::make_unique<UnreadableOptions>(window.database()->database(), QStringList{"setuppw"});
        window.findChild<QAction *>("actionSQL_Befehl_ausf_hren")->trigger();
    }
    QCOMPARE(asked, readable ? 1 : 0);
    QCOMPARE(readOption(window, QStringLiteral("sqltest")), run ? QStringLiteral("1") : QStringLiteral("<none>"));
}

QTEST_MAIN(TestMainWindow)
#include "testmainwindow.moc"
