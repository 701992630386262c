#include "app/mainwindow.h"
#include "ui_mainwindow.h"
#include "app/version.h"
#include "app/instancelock.h"
#include "adlist/adlistloader.h"
#include "adlist/adlistrefresh.h"
#include "app/privacydialog.h"
#include "app/signalbridge.h"
#include "common/confirmdialog.h"
#include "common/dialogrunner.h"
#include "common/flowlayout.h"
#include "common/noticegate.h"
#include "common/shownerror.h"
#include "common/statics.h"
#include "common/translators.h"
#include "community/community.h"
#include "storage/accountitem.h"
#include "storage/aditem.h"
#include "storage/busydatabase.h"
#include "storage/cleanendrecord.h"
#include "storage/databasedamage.h"
#include "storage/dbfunc.h"
#include "storage/keptoptions.h"
#include "storage/lockwaits.h"
#include "storage/newsitem.h"
#include "storage/serverwatch.h"
#include "workers/threadhelper.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QBackingStore>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QDebug>
#include <QEventLoop>
#include <QMenu>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QSettings>
#include <QSplashScreen>
#include <QLocale>
#include <QStandardItemModel>
#include <QUuid>
#include <QTime>
#include <QTimer>
#include <QtConcurrent>

#include <cstdlib>

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , m_community(new Community)
{
    // Whatever the window's thread reads or writes waits for another's lock only briefly: the
    // window keeps answering while another program holds the file.
    LockWaits::budgetPerTurn(BusyDatabase::kWindowWaitMs);
    m_splash = new QSplashScreen(QPixmap(QStringLiteral(":/image32/images32/loadload.jpg")));
    m_splash->show();
    splashMessage(tr("Warte kurz, Adverdo startet..."));

    qApp->setProperty("browseragent",
                      QStringLiteral("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_14_6) AppleWebKit/537.36 "
                                     "(KHTML, like Gecko) Chrome/80.0.3987.132 Safari/537.36"));
    qApp->setProperty("helpurl", QStringLiteral("https://www.adverdo.de"));
    // A service base set before the window is built (a test's stand-in server) is kept.
    if (qApp->property("avapiurl").toString().isEmpty())
        qApp->setProperty("avapiurl", QStringLiteral("https://api.adverdo.de"));
    qApp->setProperty("ebaymaxlegth", 65);

    std::srand(unsigned(QTime::currentTime().msec()));
    registerMetaTypes();
    Statics::installUserNotices();

    // Loading the TLS library takes a while: it loads on a pool thread while the start goes on,
    // and the start waits for the answer before anything goes online.
    QFuture<bool> sslSupported = QtConcurrent::run(&Statics::ValidateSslSupport);

    QApplication::setWindowIcon(QIcon(QStringLiteral(":/image32/images32/Organization_128.png")));
    splashMessage(tr("Lade Grundeinstellungen..."));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(Version::App));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Adverdo"));
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qApp->setProperty("AppDown", 0);
    qApp->setProperty("TextSizeSteps", 0);
    qApp->setProperty("windowIsOpen", 0);

    createTrayIcon();
    if (SignalBridge *bridge = SignalBridge::instance())
        connect(bridge, &SignalBridge::terminationRequested, this, &MainWindow::requestEndDuringStart);

    // Questions before the database is read (a damaged file, a pending restore) come in the
    // system's language; the chosen one replaces it once the log is set up.
    m_translators = std::make_unique<Translators>(Translators::languageFor(QString(), QLocale::system().name()));
    if (!openDatabase())
        return;
    answerDisplay();

    if (!startOption(QStringLiteral("RESTOREMODE"), QString()).isEmpty() && !doRestore())
        return;
    if (m_startAborted)
        return;
    // From here on a statement of this thread waits for a server that stopped answering only
    // briefly: it is cut, the window goes on, and the server is told unreachable.
    if (m_db->isMysql)
        ServerWatch::start();
    holdForDatabaseCheck();
    // A file that could not be read is not removed as if stored; the end replaces it only with
    // what this run has to keep.
    const auto kept = KeptOptions::read(m_db->getCurrentDataDir());
    m_keptOptions = kept.value_or(QMap<QString, QString>());
    // A file read goes once what it kept is stored, also one that held nothing of the window's.
    m_keptFileLeft = kept && QFile::exists(m_db->getCurrentDataDir() + QLatin1String(KeptOptions::kFileName));
    m_keptOptionsRead = true;
    whenDatabaseChecked([this] {
        m_db->runDeferredSchemaStep();
        if (m_db->damageCheckSkipped()) {
            const DbOutcome test = writeTestRow();
            if (!test.ok())
                qWarning() << "Test write after the database check failed:" << test.error();
        }
        applyKeptOptions();
    });
    Statics::InitLogger(Statics::LogFilePath(m_db->getCurrentLogDir()));

    const QString language =
        Translators::languageFor(startOption(QStringLiteral("currentLanguage"), QString()), QLocale::system().name());
    m_translators.reset();
    m_translators = std::make_unique<Translators>(language);

    if (!askPrivacyConsent())
        return;
    qInfo() << "Current Version" << Version::App << "Beta" << Version::BetaBuild;

    QString appUid = startOption(QStringLiteral("appuid"), QString());
    if (appUid.isEmpty()) {
        appUid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        whenDatabaseChecked([this, appUid] { setOption(QStringLiteral("appuid"), appUid); });
    }
    qApp->setProperty("appUID", appUid.toUpper());
    const QString localName = Statics::HashString(Statics::GetComputerNameFromPC());
    whenDatabaseChecked([this, localName] { setOption(QStringLiteral("localName"), localName); });
    qApp->setProperty("localName", localName);
    qApp->setProperty("currentDataPath", m_db->getCurrentDataDir());

    const int workstationSteps = startOption(QStringLiteral("ts_") + localName, QStringLiteral("0")).toInt();
    qApp->setProperty("TextSizeSteps",
                      workstationSteps > 0
                          ? workstationSteps
                          : startOption(QStringLiteral("ts_") + appUid.toUpper(), QStringLiteral("0")).toInt());
    if (m_startAborted)
        return;

    // The start's writes come first: a write waits while the folder read holds the file. On a
    // file still being checked they come after the check and after the list's read.
    whenDatabaseChecked([this] {
        if (!m_db->isMysql || qApp->property("mysqlsyncworkstation").toBool()) {
            splashMessage(tr("Räume Datenbank auf..."));
            qInfo() << "clean up...";
            startCleanUp(QStringLiteral(
                "DELETE FROM itemstofolders WHERE item_id NOT IN (SELECT externalid FROM items WHERE folder > 0)"));
            startCleanUp(
                QStringLiteral("DELETE FROM itemstofolders WHERE folder_id NOT IN (SELECT externalid FROM folders)"));
        }
        // Only today's entries are kept from one start to the next.
        startCleanUp(QStringLiteral("DELETE FROM itemshistory WHERE indate NOT LIKE ?"),
                     {QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('%')});
        // Actions other workstations left for this one are void after a restart.
        startCleanUp(QStringLiteral("DELETE FROM clients_info WHERE pcname = ?"), {Statics::GetComputerNameFromPC()});
        returnLostActiveAds();
    });
    startFolderRead();

    answerDisplay();
    ui->setupUi(this);
    adjustForm();

    buildFilterMenu();
    setIndividualMarkersFilter();
    setWindowTitle(tr("Adverdo V2 - Version %1").arg(QCoreApplication::applicationVersion()));
    if (m_db->isMysql)
        fixWindowTitleToMySql();

    if (startOption(QStringLiteral("RightActWidget"), QString()) == QLatin1String("hidden"))
        ui->RightActWidget->hide();
    ui->actionAktivit_ten_anzeigen->setChecked(!ui->RightActWidget->isHidden());

    qApp->setProperty("getmebeta", startOption(QStringLiteral("getmebeta"), QStringLiteral("0")));
    const QString maxLength = startOption(QStringLiteral("ebaymaxlegth"), QStringLiteral("65"));
    if (!maxLength.isEmpty())
        qApp->setProperty("ebaymaxlegth", maxLength.toInt());

    qRegisterMetaType<QList<QPersistentModelIndex>>("QList<QPersistentModelIndex>");
    qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>("QAbstractItemModel::LayoutChangeHint");

    auto *communityModel = new QStandardItemModel(this);
    communityModel->setHorizontalHeaderLabels({tr("Aktualisiere...")});
    ui->CommunityView->setModel(communityModel);

    connect(qApp, &QGuiApplication::applicationStateChanged, this, &MainWindow::handleApplicationStateChanged);
    readSettings();
    ui->actionToolbar_anzeigen_2->setChecked(!ui->mainToolBar->isHidden());
    ui->actionStatusbar_anzeigen->setChecked(!ui->statusBar->isHidden());

    initCommunityDock();

    if (m_startAborted)
        return;
    if (startOption(QStringLiteral("DelIfOlder7Days"), QStringLiteral("0")) == QLatin1String("1")) {
        const bool late = m_checkPending;
        whenDatabaseChecked([this, late] {
            CleanSearchAgent();
            if (late) // the list was read before
                reloadData(QString());
        });
    }
    splashMessage(tr("Lade Ordnerstruktur..."));
    initFolderTree();
    splashMessage(tr("Lade Aktivitäten..."));
    initNewsList();
    splashMessage(tr("Lade Anzeigenübersicht..."));
    initItemList();

    splashMessage(tr("Lade Community..."));
    splashMessage(tr("Lade Nachrichtenbereich..."));
    initConversations();
    removeTemporaryFiles();

    splashMessage(tr("Starte Zeitsteuerung..."));
    // The stored sort is written back only where there is none yet: a write would wait for the folder read.
    const QString storedSort = startOption(QStringLiteral("folderXsort"), QString());
    if (m_startAborted)
        return;
    setSort(storedSort.isEmpty() ? 1 : storedSort.toInt(), false);
    if (storedSort.isEmpty()) {
        const QString sortOption = AdListQuery::sortOptionName(m_currentFolder, m_currentFolderGroup);
        whenDatabaseChecked([this, sortOption] { setOption(sortOption, QStringLiteral("1")); });
    }
    // The start folder's list is read in the background from here, beside the rest of the start
    // (the folder tree's own reads, the community): it needs no more than the stored sort and the
    // accounts. The window's thread writes nothing after this in the start; a write would wait for the read.
    reloadData(QString());
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::showHide);

    if (!sslSupported.result()) {
        Statics::showMessage(nullptr, tr("Die SSL Unterstützung ist nicht verfügbar, bitte wende Dich an den Support"),
                             0);
        abortStart();
        return;
    }
    splashMessage(tr("Trete Community bei..."));
    InitComThread();
    // The splash answers the display between the last steps too.
    answerDisplay();
    // The tree stands before the workstation's pending actions and the workers may change it.
    finishFolderTree();
    answerDisplay();
    ReCheck();
    QTimer::singleShot(2000, this, &MainWindow::checkWaitingPopups);
    UpdateButtons();

    // Without accounts the first run goes to the settings; no update check then. The workers
    // and the settings write: on a file still being checked they wait for its answer, and a
    // damaged file is told before anything else opens.
    whenDatabaseChecked([this] {
        // An unread count (-1) is no first run: the workers read their accounts themselves and
        // skip what they cannot read, where the first-run settings would offer a new account.
        if (accountCount() != 0) {
            splashMessage(tr("Los geht's..."));
            InitThreads();
            QTimer::singleShot(kUpdaterStartDelayMs, this, &MainWindow::InitUpdater);
        } else {
            QTimer::singleShot(kFirstSettingsDelayMs, this, [this] {
                NoticeGate::instance()->run(this, [this] { on_actionEinstellungen_triggered(); },
                                            QStringLiteral("firstsettings"));
            });
        }
    });
    if (m_db->isMysql)
        watchServerReachability();

    // Damage met during the start is told once the window stands, like damage met later.
    connect(DatabaseDamage::instance(), &DatabaseDamage::found, this, &MainWindow::databaseDamageFound,
            Qt::QueuedConnection);
    if (DatabaseDamage::writesStopped())
        QTimer::singleShot(0, this, &MainWindow::databaseDamageFound);
    // Watched only now: the held steps need the finished window.
    if (m_checkPending) {
        m_damageCheckWatcher = new QFutureWatcher<DatabaseDamage::FileCheck>(this);
        connect(m_damageCheckWatcher, &QFutureWatcher<DatabaseDamage::FileCheck>::finished, this,
                &MainWindow::damageCheckEnded);
        // The check reads the whole file: beside the start folder's read it would slow that read
        // down, and the held steps wait for the read's end anyway.
        connect(this, &MainWindow::listLoaded, this, &MainWindow::startHeldDatabaseCheck);
        if (!listLoading())
            startHeldDatabaseCheck();
        if (m_damageCheckTries > 0)
            m_damageCheckWatcher->setFuture(m_damageCheck);
        // Queued: a load started when the last one ended keeps the held steps waiting.
        connect(this, &MainWindow::listLoaded, this, &MainWindow::databaseChecked, Qt::QueuedConnection);
    }
    m_starting = false;
    // The drawing memory is written before show(), with the display answered between: written
    // while the window is shown, it held the first answer as long again.
    create();
    touchDrawingMemory();
    answerDisplay();
}

// The window's drawing memory is written once before the window appears: the memory is new, and
// its first writes (a page fault each few kilobytes) cost the window's first paint a score of
// milliseconds while the seller already waits for the window to answer.
void MainWindow::touchDrawingMemory()
{
    QBackingStore *store = backingStore();
    if (!store || !windowHandle())
        return;
    store->resize(size());
    const QRect all(QPoint(0, 0), size());
    store->beginPaint(all);
    if (QPaintDevice *device = store->paintDevice()) {
        QPainter painter(device);
        painter.fillRect(all, palette().window());
    }
    store->endPaint();
}

// Step 8 to 10 of the start: the main database, a stored data folder, a test write.
// Each data folder is locked before its database is opened: a refused start writes nothing.
// Every decision to recover is made from the opening, read or write that failed just then.
bool MainWindow::openDatabase()
{
    splashMessage(tr("Konfiguriere Datenbank..."));
    if (!lockDataFolder(Dbfunc::dataFolderFor(QString())))
        return false;
    if (!openMainDatabase(QString()))
        return false;
    if (!m_db->openOutcome().ok() && !recoverFromDatabaseFailure(m_db->openOutcome().error(), true))
        return false;

    const OptionRead storedPath = startRead(QStringLiteral("datapath"));
    if (m_startAborted)
        return false;
    if (!storedPath.ok())
        return recoverFromDatabaseFailure(storedPath.error(), false);
    QString dataPath = storedPath.valueOr(QString());
    while (!dataPath.isEmpty() && !QDir(dataPath).exists()) {
        auto *ask = new ConfirmDialog(
            this, tr("Schwerwiegender Fehler beim Datenpfad"),
            tr("Der hinterlegte Datenpfad „%1“ ist nicht vorhanden. Klicke auf Wiederholen, um die Verbindung "
               "erneut herzustellen. Ein Klick auf „Abbrechen“ nutzt das Standardverzeichnis und setzt die "
               "Einstellung zurück")
                .arg(dataPath),
            false, 2, true);
        ask->setWindowModality(Qt::WindowModal);
        ask->setAttribute(Qt::WA_DeleteOnClose);
        if (DialogRunner::exec(ask) != QDialog::Accepted) {
            Statics::showMessage(nullptr,
                                 tr("Der Datenpfad wurde auf den Standard zurückgesetzt. Prüfe ggf. Deine Einstellungen."),
                                 0);
            const DbOutcome reset = m_db->storeOption(QStringLiteral("datapath"), QString());
            if (!reset.ok())
                Statics::showMessage(nullptr,
                                     tr("Die Einstellung konnte nicht gespeichert werden (%1), Adverdo fragt beim "
                                        "nächsten Start noch einmal.")
                                         .arg(shownError(Dbfunc::failureCause(reset.error()))),
                                     2);
            dataPath.clear();
        }
    }
    if (!dataPath.isEmpty()) {
        if (!lockDataFolder(Dbfunc::dataFolderFor(dataPath)))
            return false;
        delete m_db;
        m_db = nullptr;
        Dbfunc::Close();
        if (!openMainDatabase(dataPath))
            return false;
        if (!m_db->openOutcome().ok())
            return recoverFromDatabaseFailure(m_db->openOutcome().error(), false);
    }

    // A file whose check waits takes its test row with the start's other writes.
    while (!m_db->damageCheckSkipped()) {
        const DbOutcome test = writeTestRow();
        if (test.ok())
            break;
        if (!mayWaitFor(test.error()))
            return recoverFromDatabaseFailure(test.error(), false);
        if (!waitForDatabase(test.error(), m_db->isMysql))
            return false;
    }
    return true;
}

// Opens the main database; while another program or workstation holds it, or the database
// server can't be reached, the start waits with the splash saying so and goes on by itself once
// it answers. False when the start ended meanwhile; an opening that failed otherwise is left
// in the object's outcome for the caller.
bool MainWindow::openMainDatabase(const QString &dataPath)
{
    while (true) {
        m_db = new Dbfunc(dataPath);
        const QString error = m_db->openOutcome().error();
        const bool outage = m_db->isMysql && !m_db->openOutcome().ok() && mayWaitFor(error);
        if (!BusyDatabase::is(error) && !outage)
            return true;
        const bool network = m_db->isMysql;
        delete m_db;
        m_db = nullptr;
        Dbfunc::Close();
        if (!waitForDatabase(error, network))
            return false;
    }
}

// Busy and unreachable pass; damage or a refusal of the file do not.
bool MainWindow::mayWaitFor(const QString &error)
{
    return BusyDatabase::is(error) || Dbfunc::failureCause(error) == tr("Datenbankserver nicht erreichbar");
}

bool MainWindow::waitForDatabase(const QString &error, bool network)
{
    const QString text = BusyDatabase::is(error)
        ? (network ? tr("Die Datenbank wird gerade von einem anderen Arbeitsplatz benutzt – Adverdo wartet …")
                   : tr("Die Datenbank wird gerade von einem anderen Programm benutzt – Adverdo wartet …"))
        : tr("%1 – Adverdo wartet …").arg(Dbfunc::failureCause(error));
    if (text != m_startWaitText) {
        m_startWaitText = text;
        qInfo().noquote() << "The start waits for the database:" << error;
    }
    if (m_splash) {
        m_splash->show();
        m_splashPainted.invalidate();
        splashMessage(text);
    }
    QEventLoop pause;
    QTimer::singleShot(kStartWaitStepMs, &pause, &QEventLoop::quit);
    // The seller may end the program while it waits (the tray's "Beenden", a session's end).
    connect(this, &MainWindow::endRequestedDuringStart, &pause, &QEventLoop::quit);
    pause.exec();
    if (!ThreadHelper::isAppDown() && !m_endRequested)
        return true;
    qInfo() << "The start ended while it waited for the database";
    abortStart();
    return false;
}

OptionRead MainWindow::startRead(const QString &name)
{
    while (!m_startAborted) {
        OptionRead read = m_db->getOption(name);
        if (read.ok() || !mayWaitFor(read.error()))
            return read;
        if (!waitForDatabase(read.error(), m_db->isMysql))
            break;
    }
    return OptionRead::failed(QStringLiteral("the start ended"));
}

QString MainWindow::startOption(const QString &name, const QString &defaultValue)
{
    // A choice the last run could not store is newer than the stored one; the consent and the
    // installation's id only fill in where none is stored.
    const auto kept = m_keptOptions.constFind(name);
    if (kept != m_keptOptions.cend() && !KeptOptions::onlyWhereNoneStored(name))
        return kept.value();
    const OptionRead read = startRead(name);
    if (read.ok())
        return read.stored() || kept == m_keptOptions.cend() ? read.valueOr(defaultValue) : kept.value();
    if (!m_startAborted) {
        // Damage is told once the window stands; a setting of the window's look is shown as new.
        qWarning() << "Option" << name << "shown with its default at this start:" << read.error();
    }
    return defaultValue;
}

void MainWindow::startCleanUp(const QString &sql, const QVariantList &values)
{
    const DbOutcome done = m_db->write(sql, values);
    if (!done.ok())
        qWarning() << "Clean-up of the start refused, repeated at the next start:" << done.error();
}

DbOutcome MainWindow::writeTestRow()
{
    const DbOutcome added =
        m_db->write(QStringLiteral("INSERT INTO options (optionname, optionvalue) VALUES ('TestTest','Test')"));
    if (!added.ok())
        return added;
    return m_db->write(QStringLiteral("DELETE FROM options WHERE optionname='TestTest'"));
}

// Tells why the database can't be used, with the message that fits the fault `error`. True when
// a backup took the place of a damaged database and the start goes on; false when it ends.
bool MainWindow::recoverFromDatabaseFailure(const QString &error, bool atOpen)
{
    m_splash->hide();
    if (error.contains(QLatin1String("malformed"))) {
        reportDamagedDatabase();
        if (restoreOverDamagedData()) {
            m_splash->show();
            return true;
        }
    } else if (!m_db->readOnlyReason.isEmpty()) {
        reportUnwritableFolder(m_db->getCurrentDataDir(), m_db->readOnlyReason);
    } else if (error.contains(QLatin1String("readonly database"))) {
        reportUnwritableFolder(m_db->getCurrentDataDir(), error);
    } else {
        Statics::showMessage(
            nullptr,
            tr("Es konnte keine Verbindung zur Datenbank hergestellt werden (%1)").arg(shownError(Dbfunc::failureCause(error))),
            2);
        if (atOpen && m_db->isMysql)
            on_actionDatenverzeichnis_ffnen_triggered();
    }
    abortStart();
    return false;
}

void MainWindow::reportUnwritableFolder(const QString &dataDir, const QString &reason)
{
    qWarning() << "Cannot write in the data folder" << dataDir << ":" << reason;
    Statics::showMessage(nullptr,
                         tr("Adverdo kann im Datenverzeichnis %1 nicht schreiben (%2). Bitte prüfe, ob dort Platz frei "
                            "ist und Du Schreibrechte hast, und starte Adverdo dann neu.")
                             .arg(QDir::toNativeSeparators(dataDir), shownError(Dbfunc::failureCause(reason))),
                         2);
}

void MainWindow::reportFailedChange(const QString &what, const QString &error)
{
    const QString why = BusyDatabase::is(error) ? BusyDatabase::notice(error, m_db && m_db->isMysql)
                                              : tr("Grund: %1").arg(shownError(Dbfunc::failureCause(error)));
    Statics::showMessage(this, what + QLatin1Char(' ') + why.toHtmlEscaped(), 2);
}

bool MainWindow::lockDataFolder(const QString &dataDir)
{
    for (const auto &held : m_locks) {
        if (QDir(held->dataDir()) == QDir(dataDir))
            return true;
    }
    auto lock = std::make_unique<InstanceLock>(dataDir);
    if (lock->tryLock()) {
        m_locks.push_back(std::move(lock));
        return true;
    }
    m_splash->hide();
    if (lock->heldElsewhere()) {
        qWarning() << "Adverdo is already running on" << dataDir;
        Statics::showMessage(nullptr,
                             tr("Adverdo läuft bereits mit diesem Datenverzeichnis (%1). Bitte arbeite im geöffneten "
                                "Programmfenster weiter.")
                                 .arg(QDir::toNativeSeparators(dataDir)),
                             1);
    } else {
        reportUnwritableFolder(dataDir, lock->writeError());
    }
    abortStart();
    return false;
}

bool MainWindow::askPrivacyConsent()
{
    if (startOption(QStringLiteral("acceptpriv"), QStringLiteral("0")) == QLatin1String("1"))
        return true;
    if (m_startAborted)
        return false;
    m_splash->hide();
    auto *consent = new PrivacyDialog(nullptr, false);
    consent->setAttribute(Qt::WA_DeleteOnClose);
    if (DialogRunner::exec(consent) != QDialog::Accepted) {
        abortStart();
        return false;
    }
    whenDatabaseChecked([this] { setOption(QStringLiteral("acceptpriv"), QStringLiteral("1")); });
    m_splash->show();
    return true;
}

// Left-overs of the last run: community profile pictures and, a batch per start, temporary pictures.
void MainWindow::removeTemporaryFiles()
{
    const QString profiles = m_db->getCurrentProfilImagesDir();
    const QStringList profileFiles = QDir(profiles).entryList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QString &file : profileFiles) {
        if (!file.contains(QLatin1String("profileimg_")))
            continue;
        qInfo() << "Remove tmp profile" << profiles << file;
        QFile::remove(QDir(profiles).filePath(file));
    }

    splashMessage(tr("Räume auf..."));
    const QString temp = m_db->getImageTempPath();
    if (temp.isEmpty())
        return;
    int removed = 0;
    QDirIterator files(temp, QDir::Files | QDir::NoDotAndDotDot);
    while (files.hasNext() && removed < MaxTempFilesPerStart) {
        QFile::remove(files.next());
        ++removed;
    }
}

void MainWindow::requestEndDuringStart()
{
    // Once the window stands, ending goes through its own close.
    if (!m_starting || m_startAborted)
        return;
    m_endRequested = true;
    emit endRequestedDuringStart();
}

void MainWindow::abortStart()
{
    m_startAborted = true;
    if (m_splash)
        m_splash->hide();
}

void MainWindow::splashMessage(const QString &text)
{
    // Steps held for the database check may run once the window stands and the splash is gone.
    if (!m_splash)
        return;
    // A repaint costs more than most steps of the start: the splash follows at most every 50 ms.
    // The display's requests are answered after every step all the same: the splash is a window
    // of this program, and one that does not answer for a tenth of a second reads as hung.
    if (!m_splashPainted.isValid() || m_splashPainted.elapsed() >= kSplashRepaintMs) {
        m_splashPainted.start();
        m_splash->showMessage(text, Qt::AlignHCenter | Qt::AlignBottom, QColor(255, 255, 255));
    }
    answerDisplay();
}

// While the splash stands, the start's steps answer the display between them.
void MainWindow::answerDisplay()
{
    if (m_splash)
        QCoreApplication::processEvents();
}

MainWindow::~MainWindow()
{
    if (m_db)
        keepPendingOptions();
    // A window destroyed without closing still ends its workers before the database.
    stopWorkers();
    ServerWatch::stop();
    // A list read still running holds a connection of its own; it ends before the data closes.
    delete m_listLoader;
    m_listLoader = nullptr;
    delete m_listRefresh;
    m_listRefresh = nullptr;
    *m_stopDamageCheck = true;
    m_damageCheck.waitForFinished();
    // A start that ended early may leave the folder read running on its connection.
    m_storedFolders.waitForFinished();
    m_folderCounts.waitForFinished();
    m_followRead.waitForFinished();
    delete m_splash;
    delete ui;
    // A worker that outlived the shut-down bound may still use its connection.
    if (m_db && m_workersEnded) {
        // Only a start that went through ends cleanly; a refused or damaged file stays unrecorded,
        // so the next start checks it in full.
        const bool damaged = DatabaseDamage::writesStopped();
        const QString dataDir = m_db->getCurrentDataDir();
        const QString localFile
            = m_startAborted || m_db->isMysql || damaged ? QString() : dataDir + Dbfunc::getDatabaseName();
        Dbfunc::Close();
        delete m_db;
        m_db = nullptr;
        if (!localFile.isEmpty())
            CleanEndRecord::write(localFile);
        if (!m_restoreAtEnd.isEmpty())
            swapInAtEnd(dataDir);
    }
    delete m_community;
    LockWaits::endTurnBudget();
}

void MainWindow::registerMetaTypes()
{
    // Workers hand these records to the window through queued connections.
    qRegisterMetaType<NewsItem>("NewsItem");
    qRegisterMetaType<AccountItem>("AccountItem");
    qRegisterMetaType<AdItem>("AdItem");
}

void MainWindow::createTrayIcon()
{
    m_trayMenu = new QMenu(this);
    m_trayIcon = new QSystemTrayIcon(this);
    m_trayIcon->setIcon(QIcon(QStringLiteral(":/image32/images32/icon_Adverdo.png")));
    // Until the form stands, this is how the seller ends a start that waits for the database.
    m_startQuit = m_trayMenu->addAction(tr("Beenden"), this, &MainWindow::requestEndDuringStart);
    m_trayIcon->setContextMenu(m_trayMenu);
    m_trayIcon->setToolTip(QCoreApplication::applicationName());
    m_trayIcon->setVisible(true);
    connect(m_trayIcon, &QSystemTrayIcon::messageClicked, this, &MainWindow::messageClickedOnBaloon);
}

void MainWindow::adjustForm()
{
    const int lineHeight = QFontMetrics(ui->treeView->font()).height();
    if (lineHeight > 16)
        ui->mainToolBar->setIconSize(QSize(lineHeight + 2, lineHeight + 2));
    if (startOption(QStringLiteral("toolbarstyle"), QStringLiteral("1")) == QLatin1String("2")) {
        ui->mainToolBar->setIconSize(QSize(16, 16));
        ui->mainToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        ui->actionToolbar_verkleinern->setChecked(true);
    }

    minimizeToTray = startOption(QStringLiteral("InTray"), QStringLiteral("0")) == QLatin1String("1");
    delete m_startQuit;
    m_startQuit = nullptr;
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(ui->actionBeenden_2);

    ui->MainAlertWidget->hide();
    const QPalette pal = QApplication::palette();
    ui->MainAlertWidget->setStyleSheet(QStringLiteral("#MainAlertWidget { background-color: %1; }")
                                           .arg(pal.color(QPalette::Highlight).name()));
    ui->MainAlertLabel->setStyleSheet(QStringLiteral("color: %1; background-color: %2;")
                                          .arg(pal.color(QPalette::HighlightedText).name(),
                                               pal.color(QPalette::Highlight).name()));

    // The quick filters wrap into further rows on a narrow window; the account buttons join them later.
    delete ui->widget_3->layout();
    m_quickFilterLayout = new FlowLayout(6, 4, 4);
    ui->widget_3->setLayout(m_quickFilterLayout);
    for (QWidget *box : {static_cast<QWidget *>(ui->showUnread), static_cast<QWidget *>(ui->showMarkOrQuestion),
                         static_cast<QWidget *>(ui->OnlyAvail), static_cast<QWidget *>(ui->OnlyNotAvail)}) {
        box->hide();
        box->setMinimumHeight(20);
        m_quickFilterLayout->addWidget(box);
    }
    ui->FilterWidget->hide();

    ui->Limitor->addItem(tr("200 Anzeigen"), 200);
    ui->Limitor->addItem(tr("500 Anzeigen"), 500);
    ui->Limitor->addItem(tr("1000 Anzeigen"), 1000);
    ui->Limitor->addItem(tr("Alle Anzeigen"), 0);
    const int limitIndex =
        ui->Limitor->findData(startOption(QStringLiteral("sagent_limit"), QStringLiteral("200")).toInt());
    if (limitIndex >= 0)
        ui->Limitor->setCurrentIndex(limitIndex);
    ui->Limitor->hide();

    ui->splitter->setCollapsible(ui->splitter->indexOf(ui->RightActWidget), false);
    ui->splitter_3->setCollapsible(ui->splitter_3->indexOf(ui->widget), false);
    ui->mainToolBar->setFont(ui->treeView->font());
    ui->widget_3->setFont(ui->treeView->font());

    setContextMenuPolicy(Qt::NoContextMenu);
    ui->menuDatei->addSeparator();
    ui->menuDatei->addAction(ui->actionBeenden_2);
    ui->mainToolBar->addSeparator();

    layout()->setSpacing(0);
    layout()->setContentsMargins(0, 0, 0, 0);
    ui->widget_2->layout()->setSpacing(0);
    ui->RightActWidget->layout()->setSpacing(0);
    ui->StatusFrame->hide();
    // Shown only while an action on selected ads runs.
    ui->StatusCancelButton->hide();
    ui->SearchBarWidget->setMinimumHeight(ui->SearchBarWidgetEdit->sizeHint().height() + 10);
}

void MainWindow::buildFilterMenu()
{
    m_filterMenu = new QMenu(this);
    QMenu *markers = m_filterMenu->addMenu(tr("Markierung"));
    markers->addActions({ui->actionFilterRot, ui->actionFilterBlau, ui->actionFilterGr_n, ui->actionFilterLila,
                         ui->actionFilterGelb});
    markers->addSeparator();
    markers->addAction(ui->actionOhne_Markierung);
    m_filterMenu->addSeparator();
    m_filterMenu->addActions({ui->actionMit_Nachrichten, ui->actionMit_Beobachter});
    m_filterMenu->addSeparator();
    m_filterMenu->addActions({ui->actionFilterNoch_nicht_online, ui->actionFilterBereits_online});
    m_filterMenu->addSeparator();
    m_filterMenu->addActions({ui->actionBestand_0, ui->actionBestand_0_nicht_online, ui->actionBestand_1,
                              ui->actionOhne_Verbindung});
    m_filterMenu->addSeparator();
    m_filterMenu->addActions({ui->actionAnzeigen_mit_Sonderoptionen, ui->actionInaktive_Plattformen,
                              ui->actionM_gliche_Dubletten});
}

void MainWindow::readSettings()
{
    QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    const auto restore = [&settings](const char *key, const std::function<void(const QByteArray &)> &apply) {
        const QVariant value = settings.value(QLatin1String(key));
        if (value.isValid())
            apply(value.toByteArray());
    };
    restore("MainWindow/geometry", [this](const QByteArray &v) { restoreGeometry(v); });
    restore("MainWindow/windowState", [this](const QByteArray &v) { restoreState(v, 0); });
    // Without a stored width the folder tree is first made as wide as its names need.
    m_fitFolderTree = !settings.contains(QStringLiteral("splitter_3/geometry"));
    restore("splitter_3/geometry", [this](const QByteArray &v) { ui->splitter_3->restoreState(v); });
    restore("splitter_2/geometry", [this](const QByteArray &v) { ui->splitter_2->restoreState(v); });
    restore("splitter/geometry", [this](const QByteArray &v) { ui->splitter->restoreState(v); });
}

// A setting the seller changed is written; one refused while another holds the database is
// tried again shortly, the window going on meanwhile, so the latest value of each stands.
void MainWindow::setOption(const QString &name, const QString &value)
{
    m_keptOptions.remove(name);
    m_fillOnly.remove(name);
    m_pendingOptions.insert(name, value);
    storePendingOptions();
}

// A value the last run kept for the consent or the installation's id fills in where none is
// stored and never replaces a stored one; the window's other choices are stored as they are.
DbOutcome MainWindow::storePending(const QString &name, const QString &value)
{
    if (!m_fillOnly.contains(name))
        return m_db->storeOption(name, value);
    const OptionRead stored = m_db->getOption(name);
    if (!stored.ok())
        return DbOutcome::failed(stored.error());
    if (stored.stored()) {
        qInfo() << "Kept option" << name << "left, the stored one stands";
        return DbOutcome::done();
    }
    return m_db->storeOption(name, value);
}

void MainWindow::storePendingOptions()
{
    QString error;
    for (auto it = m_pendingOptions.begin(); it != m_pendingOptions.end();) {
        const DbOutcome stored = storePending(it.key(), it.value());
        if (stored.ok()) {
            m_fillOnly.remove(it.key());
            it = m_pendingOptions.erase(it);
            continue;
        }
        error = stored.error();
        if (!mayWaitFor(error)) {
            qWarning() << "Option" << it.key() << "could not be stored:" << error;
            m_fillOnly.remove(it.key());
            it = m_pendingOptions.erase(it);
            continue;
        }
        ++it;
    }
    // The last run's file goes once all it kept is stored (or was set anew and stored).
    if (m_pendingOptions.isEmpty() && m_keptOptionsApplied && m_keptFileLeft) {
        if (KeptOptions::write(m_db->getCurrentDataDir(), {}))
            m_keptFileLeft = false;
        else
            qWarning() << "Kept options stored, their file could not be removed";
    }
    if (!error.isEmpty())
        retryPendingOptions(error);
}

void MainWindow::applyKeptOptions()
{
    m_keptOptionsApplied = true;
    for (auto it = m_keptOptions.cbegin(); it != m_keptOptions.cend(); ++it) {
        if (m_pendingOptions.contains(it.key()))
            continue;
        m_pendingOptions.insert(it.key(), it.value());
        if (KeptOptions::onlyWhereNoneStored(it.key()))
            m_fillOnly.insert(it.key());
    }
    m_keptOptions.clear();
    storePendingOptions();
}

// Tried once more; what is still refused goes into the data folder's file, with what the last
// run kept and this one did not get to, and the next start stores it.
void MainWindow::keepPendingOptions()
{
    for (auto it = m_pendingOptions.begin(); it != m_pendingOptions.end();) {
        if (storePending(it.key(), it.value()).ok())
            it = m_pendingOptions.erase(it);
        else
            ++it;
    }
    // A start that ended before it read the file leaves it as it was.
    if (!m_keptOptionsRead)
        return;
    QMap<QString, QString> keep = m_keptOptions;
    for (auto it = m_pendingOptions.cbegin(); it != m_pendingOptions.cend(); ++it)
        keep.insert(it.key(), it.value());
    if (keep.isEmpty() && !m_keptFileLeft)
        return;
    if (!KeptOptions::write(m_db->getCurrentDataDir(), keep)) {
        qWarning() << "Options not stored at the end could not be kept for the next start:" << keep.keys();
        return;
    }
    if (!keep.isEmpty())
        qInfo() << "Options not stored at the end kept for the next start:" << keep.keys();
}

void MainWindow::retryPendingOptions(const QString &error)
{
    if (!mayWaitFor(error)) {
        statusBar()->showMessage(tr("Eine Einstellung konnte nicht gespeichert werden (%1).")
                                     .arg(shownError(Dbfunc::failureCause(error))));
        return;
    }
    statusBar()->showMessage(
        (BusyDatabase::is(error) ? BusyDatabase::notice(error, m_db->isMysql) : Dbfunc::failureCause(error))
        + QLatin1Char(' ') + tr("Die Einstellung wird gespeichert, sobald es geht."));
    QTimer::singleShot(kOptionRetryMs, this, [this] {
        if (!m_pendingOptions.isEmpty())
            storePendingOptions();
    });
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Closing here rather than with QSplashScreen::finish, which would wait up to a second for the window.
    if (m_splash) {
        m_splash->close();
        m_splash->deleteLater();
        m_splash = nullptr;
    }
    if (m_fitFolderTree && m_folderModel) {
        m_fitFolderTree = false;
        fitFolderTreeWidth();
    }
    // The start-up smoke test waits for this line.
    qInfo() << "Main window shown";
}
