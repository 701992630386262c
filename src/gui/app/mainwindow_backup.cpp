// Backup and restore of the data directory, and the swap of a waiting restore at start-up.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"
#include "app/foldercompressor.h"
#include "app/instancelock.h"
#include "common/dialogrunner.h"
#include "common/noticegate.h"
#include "common/shownerror.h"
#include "common/statics.h"
#include "storage/databasedamage.h"
#include "storage/dbfunc.h"

#include <QApplication>
#include <QDate>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QTimer>
#include <QtConcurrent>

#include <memory>
#include <utility>

namespace {
QString withoutFinalSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}
} // namespace

DbRead<QString> MainWindow::backupFolder() const
{
    const OptionRead path = m_db->getOption(QStringLiteral("backuppath"));
    if (!path.ok())
        return DbRead<QString>::failed(path.error());
    const OptionRead linuxPath = m_db->getOption(QStringLiteral("backuppath_linux"));
    if (!linuxPath.ok())
        return DbRead<QString>::failed(linuxPath.error());
    return DbRead<QString>::read(FolderCompressor::backupFolder(path.valueOr(QString()), linuxPath.valueOr(QString())));
}

namespace {
// Why the restore's note for the next start could not be changed, for a box.
QString unchangedNote(const QString &error)
{
    return QCoreApplication::translate("MainWindow", "Die Vormerkung der Wiederherstellung konnte nicht geändert werden "
                                                     "(%1).")
        .arg(shownError(Dbfunc::failureCause(error)));
}
} // namespace

// Connects a job's progress and notifications to the window and starts it on its own thread.
void MainWindow::startCompressor(FolderCompressor *job, bool restore)
{
    connect(job, &FolderCompressor::sendNotification, this, &MainWindow::sendNotification);
    connect(job, &FolderCompressor::getStatus, this, &MainWindow::updateStatusBar);
    job->startOnThread(restore);
}

void MainWindow::on_actionDatenbank_sichern_triggered()
{
    // A backup goes only where the seller chose, never to a default put in for a path that could not be read.
    const DbRead<QString> chosen = backupFolder();
    if (!chosen.ok()) {
        Statics::showMessage(this,
                             tr("Das Backup wurde nicht erstellt, der Backuppfad konnte nicht gelesen werden (%1). Bitte "
                                "versuche es gleich noch einmal.")
                                 .arg(shownError(Dbfunc::failureCause(chosen.error()))),
                             1);
        return;
    }
    const QString folder = FolderCompressor::datedBackupFolder(chosen.value(), QDate::currentDate());
    if (!QDir().mkpath(folder)) {
        Statics::showMessage(this, tr("Der Backuppfad \"%1\" konnte nicht angelegt werden").arg(folder), 2);
        return;
    }
    const QString archive = folder + FolderCompressor::nextArchiveName(folder);
    showInformation(tr("Das Backup wird im Hintergrund erstellt, Du erhältst eine Nachricht, sobald der Vorgang "
                       "abgeschlossen wurde."));
    ui->StatusFrame->hide();

    const QString dataDir = m_db->getCurrentDataDir();
    auto *job = new FolderCompressor(dataDir, archive);
    if (m_db->isMysql)
        job->setDumpConnection(m_db->connectionName());
    else
        job->setDatabaseFile(dataDir + Dbfunc::getDatabaseName());
    // The end is told in the window as well: the desktop notification may be off or missed.
    auto note = std::make_shared<QString>();
    connect(job, &FolderCompressor::sendNotification, this, [note](const QString &text) { *note = text; });
    connect(job, &FolderCompressor::jobDone, this, [this, note](bool ok) {
        const QStringList parts = note->split(QStringLiteral("§§§"));
        NoticeGate::instance()->showMessage(this, parts.value(1, *note), ok ? 0 : 2);
    });
    startCompressor(job, false);
}

// Asks for an archive and unpacks it into a new folder beside the data folder. The folder
// when it was unpacked completely, otherwise empty (a failed unpack was told already).
QString MainWindow::unpackBackup(QWidget *parent, bool toWindow)
{
    // Only where the dialog starts: unread, it starts in its own default folder.
    const DbRead<QString> chosen = backupFolder();
    auto *ask = new QFileDialog(parent, tr("Datensicherung laden"), chosen.ok() ? withoutFinalSlash(chosen.value()) : QString(),
                                tr("Adverdo Sicherung") + QStringLiteral(" (*.backup)"));
    ask->setFileMode(QFileDialog::ExistingFile);
    ask->setAcceptMode(QFileDialog::AcceptOpen);
    QString archive;
    if (DialogRunner::exec(ask) == QDialog::Accepted && !ask->selectedFiles().isEmpty())
        archive = ask->selectedFiles().constFirst();
    delete ask;
    if (archive.isEmpty())
        return QString();

    const QString restoreDir
        = FolderCompressor::nextFreeFolder(withoutFinalSlash(m_db->getCurrentDataDir()), QStringLiteral("_bk"));
    auto *job = new FolderCompressor(archive, restoreDir);
    bool ok = false;
    QEventLoop wait;
    connect(job, &FolderCompressor::jobDone, this, [&ok](bool done) { ok = done; });
    connect(job, &FolderCompressor::finished, &wait, &QEventLoop::quit);
    if (toWindow)
        startCompressor(job, true);
    else
        job->startOnThread(true); // before the form exists there is no status bar to tell
    wait.exec();
    if (!ok && !toWindow)
        Statics::showMessage(nullptr, tr("Die Wiederherstellung ist fehlgeschlagen"), 2);
    return ok ? restoreDir : QString();
}

void MainWindow::on_actionDatenbank_wiederherstellen_triggered()
{
    const QString restoreDir = unpackBackup(this, true);
    if (restoreDir.isEmpty())
        return;
    // Not noted, the next start would not swap the backup in: the program then goes on as it is,
    // and the unpacked copy no start would take goes again.
    const DbOutcome noted = m_db->storeOption(QStringLiteral("RESTOREMODE"), restoreDir);
    if (!noted.ok()) {
        if (!QDir(restoreDir).removeRecursively())
            qWarning().noquote() << "Restore: the unpacked copy in" << restoreDir << "could not be removed";
        Statics::showMessage(this,
                             tr("Die Wiederherstellung konnte nicht vorgemerkt werden: %1")
                                 .arg(shownError(Dbfunc::failureCause(noted.error())).toHtmlEscaped()),
                             2);
        return;
    }
    showInformation(tr("Die Daten wurden temporär wieder hergestellt, bitte starte den %1 neu.")
                        .arg(QCoreApplication::applicationName()));
    QCoreApplication::quit();
}

// A damaged database can't take the restore command's note for the next start: the unpacked
// backup is swapped in at once, and the damaged folder is moved aside as it is.
bool MainWindow::restoreOverDamagedData()
{
    const QString restoreDir = unpackOverDamagedData(false);
    return !restoreDir.isEmpty() && swapInRestore(restoreDir);
}

QString MainWindow::unpackOverDamagedData(bool running)
{
    if (m_db->isMysql
        || !Statics::showQuestionDialog(running ? this : nullptr, tr("Wiederherstellung"),
                                        tr("Möchtest Du jetzt eine Datensicherung wiederherstellen? Die defekte "
                                           "Datenbank bleibt dabei unverändert erhalten.")))
        return QString();
    return running ? unpackBackup(this, true) : unpackBackup(nullptr, false);
}

void MainWindow::holdForDatabaseCheck()
{
    m_checkPending = m_db && !m_db->isMysql && m_db->damageCheckSkipped();
}

void MainWindow::startHeldDatabaseCheck()
{
    if (m_checkPending && m_damageCheckTries == 0)
        checkDatabaseInBackground();
}

void MainWindow::checkDatabaseInBackground()
{
    if (!m_db || m_db->isMysql || !m_db->damageCheckSkipped() || m_damageCheck.isRunning() || m_workersStopped)
        return;
    m_checkPending = true;
    ++m_damageCheckTries;
    const QString file = m_db->getCurrentDataDir() + Dbfunc::getDatabaseName();
    const std::shared_ptr<std::atomic_bool> stop = m_stopDamageCheck;
    m_damageCheck = QtConcurrent::run([file, stop] {
        const DatabaseDamage::FileCheck check = DatabaseDamage::checkFile(file, *stop);
        if (check.outcome == DatabaseDamage::FileCheck::Damaged)
            DatabaseDamage::report(check.text);
        else if (check.outcome == DatabaseDamage::FileCheck::Sound)
            qInfo() << "Database check done";
        return check;
    });
    if (m_damageCheckWatcher)
        m_damageCheckWatcher->setFuture(m_damageCheck);
}

void MainWindow::damageCheckEnded()
{
    const DatabaseDamage::FileCheck check = m_damageCheck.result();
    if (check.outcome != DatabaseDamage::FileCheck::NotRun || DatabaseDamage::writesStopped()) {
        databaseChecked();
        return;
    }
    if (m_workersStopped)
        return;
    if (m_damageCheckTries < kDamageCheckTries) {
        QTimer::singleShot(kDamageCheckPauseMs << (m_damageCheckTries - 1), this,
                           &MainWindow::checkDatabaseInBackground);
        return;
    }
    qWarning().noquote() << "Database check given up after" << m_damageCheckTries << "tries:" << check.text;
    NoticeGate::instance()->showMessage(
        this,
        tr("Adverdo konnte die Datenbank im Datenverzeichnis %1 nicht prüfen (%2). Ohne Prüfung startet kein Abgleich "
           "im Hintergrund. Bitte beende Adverdo und starte es dann neu.")
            .arg(QDir::toNativeSeparators(m_db->getCurrentDataDir()), check.text),
        2);
}

void MainWindow::whenDatabaseChecked(std::function<void()> step)
{
    if (m_checkPending)
        m_afterCheck << std::move(step);
    else
        step();
}

void MainWindow::databaseChecked()
{
    if (!m_checkPending || m_workersStopped || m_damageCheckTries == 0 || !m_damageCheck.isFinished())
        return;
    // Between the tries of a check that could not run the file is not known to be sound.
    if (!DatabaseDamage::writesStopped() && m_damageCheck.result().outcome == DatabaseDamage::FileCheck::NotRun)
        return;
    // The held steps write, and on the local file a write waits while the list's read holds it:
    // the window would wait with it, up to the busy timeout. They follow the read's end instead.
    if (!DatabaseDamage::writesStopped() && listLoading())
        return;
    m_checkPending = false;
    disconnect(this, &MainWindow::listLoaded, this, &MainWindow::databaseChecked);
    const QList<std::function<void()>> steps = std::exchange(m_afterCheck, {});
    if (DatabaseDamage::writesStopped()) {
        // Nothing more goes into the damaged file, and the settings don't open before it is told.
        databaseDamageFound();
        return;
    }
    for (const auto &step : steps)
        step();
}

void MainWindow::databaseDamageFound()
{
    if (!damageUntold())
        return;
    // Met by a worker or a check, not asked for: it waits for a dialog the user is answering.
    NoticeGate::instance()->run(this, [this] { tellDatabaseDamage(); }, QStringLiteral("databasedamage"));
}

// A restore swapped in since the damage was met starts afresh.
bool MainWindow::damageUntold() const
{
    return !m_damageTold && DatabaseDamage::writesStopped() && m_db && !m_db->isMysql;
}

// The damaged database can't take the note of a pending restore either: the unpacked backup
// waits until the program has ended and closed every connection.
void MainWindow::tellDatabaseDamage()
{
    if (!damageUntold())
        return;
    reportDamagedDatabase();
    const QString restoreDir = unpackOverDamagedData(true);
    if (restoreDir.isEmpty())
        return;
    m_restoreAtEnd = restoreDir;
    showInformation(tr("Die Daten wurden temporär wieder hergestellt, bitte starte den %1 neu.")
                        .arg(QCoreApplication::applicationName()));
    QCoreApplication::quit();
}

void MainWindow::swapInAtEnd(const QString &dataDir)
{
    // The lock file must not travel with the old data.
    m_locks.clear();
    const PendingRestoreResult result = performPendingRestore(dataDir, m_restoreAtEnd);
    switch (result.outcome) {
    case PendingRestoreResult::Swapped:
        qInfo().noquote() << "Restore swapped in; the damaged data was moved to" << result.oldDataDir;
        break;
    case PendingRestoreResult::RestoreMoveFailed:
        // No data folder at all would start empty: the damaged one goes back, the next start offers the restore again.
        if (!QDir().rename(result.oldDataDir, withoutFinalSlash(dataDir)))
            qWarning().noquote() << "Restore: cannot move" << result.oldDataDir << "back to" << dataDir;
        break;
    default:
        qWarning().noquote() << "Restore not swapped in, the unpacked backup stays in" << m_restoreAtEnd;
        break;
    }
}

// Swaps a waiting restore folder in before anything else uses the data. False when the start has to end.
bool MainWindow::doRestore()
{
    if (!Statics::showQuestionDialog(nullptr, tr("Wiederherstellung"),
                                     tr("Ich stelle nun die Daten wieder her, kann ich beginnen?"))) {
        const DbOutcome cleared = m_db->storeOption(QStringLiteral("RESTOREMODE"), QString());
        if (!cleared.ok())
            Statics::showMessage(nullptr,
                                 unchangedNote(cleared.error()) + QLatin1Char(' ')
                                     + tr("Die Wiederherstellung wird beim nächsten Start wieder angeboten."),
                                 1);
        return true;
    }
    const OptionRead noted = m_db->getOption(QStringLiteral("RESTOREMODE"));
    if (!noted.ok()) {
        Statics::showMessage(nullptr,
                             tr("Die vorgemerkte Wiederherstellung konnte nicht gelesen werden (%1). Ich arbeite mit den "
                                "bisherigen Daten weiter, die Wiederherstellung wird beim nächsten Start wieder "
                                "angeboten.")
                                 .arg(shownError(Dbfunc::failureCause(noted.error()))),
                             2);
        return true;
    }
    const QString restoreDir = noted.valueOr(QString());
    // Cleared before the swap, so a swap that fails is not tried again at every start.
    const DbOutcome cleared = m_db->storeOption(QStringLiteral("RESTOREMODE"), QString());
    if (!cleared.ok())
        Statics::showMessage(nullptr,
                             unchangedNote(cleared.error()) + QLatin1Char(' ')
                                 + tr("Gelingt die Wiederherstellung jetzt nicht, wird sie beim nächsten Start wieder "
                                      "angeboten."),
                             1);
    if (!QDir(restoreDir).exists()) {
        Statics::showMessage(nullptr,
                             tr("Die Wiederherstellung scheint nicht mehr vorhanden zu sein, ich arbeite normal weiter, "
                                "wiederhole die Rücksicherung"),
                             2);
        return true;
    }

    return swapInRestore(restoreDir);
}

// Moves the data folder aside for the unpacked one and opens it. False when the start has to end.
bool MainWindow::swapInRestore(const QString &restoreDir)
{
    const QString dataDir = m_db->getCurrentDataDir();
    Dbfunc::Close();
    delete m_db;
    m_db = nullptr;
    // The lock file must not travel with the old data; the data folder is locked again below.
    m_locks.clear();
    const PendingRestoreResult result = performPendingRestore(dataDir, restoreDir);

    switch (result.outcome) {
    case PendingRestoreResult::RestoreMoveFailed:
        m_splash->hide();
        Statics::showMessage(nullptr,
                             tr("Es gab ein Problem beim umbenennen des Ordners %1 in %2, bitte prüfe manuell, was zu "
                                "tun ist")
                                 .arg(restoreDir, withoutFinalSlash(dataDir)),
                             2);
        abortStart();
        return false;
    case PendingRestoreResult::DataMoveFailed:
        Statics::showMessage(
            nullptr, tr("Konnte aktuelles Verzeichnis nicht umbenennen, Wiederherstellung wird abgebrochen"), 2);
        break;
    case PendingRestoreResult::RestoreMissing:
        Statics::showMessage(nullptr,
                             tr("Die Wiederherstellung scheint nicht mehr vorhanden zu sein, ich arbeite normal weiter, "
                                "wiederhole die Rücksicherung"),
                             2);
        break;
    case PendingRestoreResult::RestoreIncomplete:
        Statics::showMessage(nullptr,
                             tr("Die Sicherung wurde nicht vollständig entpackt, ich stelle sie deshalb nicht wieder "
                                "her. Deine bisherigen Daten bleiben unverändert, der Ordner %1 bleibt erhalten. "
                                "Wiederhole die Rücksicherung.")
                                 .arg(restoreDir),
                             2);
        break;
    case PendingRestoreResult::Swapped:
        break;
    }

    if (!lockDataFolder(Dbfunc::dataFolderFor(dataDir)))
        return false;
    m_damageTold = false;
    // The main constructor, so a restored older database is upgraded to the current schema.
    if (!openMainDatabase(dataDir))
        return false;
    if (!m_db->openOutcome().ok())
        return recoverFromDatabaseFailure(m_db->openOutcome().error(), false);
    if (result.outcome == PendingRestoreResult::Swapped) {
        const QString done = tr("Die Wiederherstellung war erfolgreich. Die bisherigen Daten wurden nach %1 verschoben")
                                 .arg(result.oldDataDir);
        // The restored data may carry a note of their own; one left would offer the restore again.
        const DbOutcome cleared = m_db->storeOption(QStringLiteral("RESTOREMODE"), QString());
        if (cleared.ok())
            Statics::showMessage(nullptr, done, 0);
        else
            Statics::showMessage(nullptr,
                                 done + QLatin1Char('\n') + unchangedNote(cleared.error()) + QLatin1Char(' ')
                                     + tr("Beim nächsten Start meldet Adverdo deshalb, dass die Wiederherstellung nicht "
                                          "mehr vorhanden ist."),
                                 2);
    }
    return true;
}
