// Menu commands that hand over to a dialog or job of their own: export, import,
// update notice and beta channel, support, settings.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"
#include "adlist/foldermodel.h"
#include "adlist/foldernode.h"
#include "app/adexport.h"
#include "app/adimport.h"
#include "app/betadialog.h"
#include "app/support.h"
#include "app/supportact.h"
#include "app/updatechecker.h"
#include "app/version.h"
#include "common/dialogrunner.h"
#include "common/shownerror.h"
#include "common/statics.h"
#include "common/inputdialog.h"
#include "common/noticegate.h"
#include "conversations/conversations.h"
#include "csvimport/csvimport.h"
#include "settings/settingspassword.h"
#include "settings/setup.h"
#include "storage/dbfunc.h"

#include <QApplication>
#include <QDesktopServices>
#include <QTimer>
#include <QUrl>

namespace {
constexpr int kBetaDialogDelayMs = 1000;
constexpr int kTrayMessageMs = 10000;
} // namespace

void MainWindow::on_actionExportieren_triggered()
{
    // While the conversations page is shown its selection goes, not the hidden ad list's.
    AdExport(m_db, &Statics::exportData)
        .run(this, ui->itemlist, conversationsShown() ? m_conversations->GetItemWidget() : nullptr);
}

int MainWindow::selectedFolderId() const
{
    const QModelIndex current = ui->treeView->currentIndex();
    if (!current.isValid() || !qobject_cast<const FolderModel *>(ui->treeView->model()))
        return 0;
    return static_cast<const FolderNode *>(current.internalPointer())->id;
}

void MainWindow::on_actionImportieren_triggered()
{
    const auto wire = [this](CsvImport *dialog) {
        connect(dialog, &CsvImport::sendaddNewsItem, this, [this](const NewsItem &item) { addNewsItem(item); });
        connect(dialog, &CsvImport::sendNotification, this, &MainWindow::sendNotification);
        if (m_folderModel)
            connect(
                dialog, &CsvImport::changeFolderCount, m_folderModel,
                [this](int folder, int change, bool setCount) { m_folderModel->ChangeFolderCount(folder, change, setCount); },
                Qt::QueuedConnection);
    };
    AdImport::run(this, selectedFolderId(), wire, [this] { reloadData(QString()); }, [this] { UpdateButtons(); });
}

UpdateChecker *MainWindow::updater()
{
    if (!m_updater) {
        m_updater = new UpdateChecker(qApp->property("helpurl").toString(), QString::fromLatin1(Version::App),
                                      UpdateChecker::betaBuild(), this);
        connect(m_updater, &UpdateChecker::updateFound, this, &MainWindow::showUpdateNotice);
        connect(m_updater, &UpdateChecker::betaFound, this, [this] {
            QTimer::singleShot(kBetaDialogDelayMs, this, [this] {
                NoticeGate::instance()->run(this, [this] { on_actionAuf_Update_berpr_fen_triggered(); },
                                            QStringLiteral("beta"));
            });
        });
    }
    return m_updater;
}

void MainWindow::InitUpdater()
{
    if (m_workersStopped)
        return;
    updater()->check();
}

void MainWindow::showUpdateNotice(const QString &offered, const QString &current, bool firstInRun)
{
    if (firstInRun) {
        // Found by the timer: the box waits for a dialog the user is answering, the page for the box.
        NoticeGate::instance()->run(
            this,
            [this] {
                Statics::showMessage(nullptr,
                                     tr("Ein neues Update ist verfügbar! Ich öffne im Hintergrund die Download Seite, "
                                        "lade und installiere die aktuelle Version"),
                                     0);
                QDesktopServices::openUrl(QUrl(updater()->downloadPageUrl()));
            },
            QStringLiteral("update"));
    }
    if (m_trayIcon)
        m_trayIcon->showMessage(tr("Ein neues Update ist verfügbar"),
                                tr("Version ist %1, Deine ist %2. Bitte aktualisieren.").arg(offered, current),
                                QSystemTrayIcon::Information, kTrayMessageMs);
    // Every workstation finds the update itself: the entry is not passed to the server.
    addHistoryEntry(QStringLiteral("update"), tr("Ein neues Update ist verfügbar"),
                    tr("Version %1 ist verfügbar, Deine ist %2, klick mich doppelt für mehr Infos.").arg(offered, current),
                    QString(), false);
}

void MainWindow::on_actionAuf_Update_berpr_fen_triggered()
{
    const QVariant open = qApp->property("windowIsOpen");
    if (open.isValid() && open.toInt() == 1)
        return;
    qApp->setProperty("windowIsOpen", 1);
    UpdateButtons();
    auto *beta = new BetaDialog(this, m_db, qApp->property("helpurl").toString());
    beta->setWindowModality(Qt::WindowModal);
    const int result = DialogRunner::exec(beta);
    beta->deleteLater();
    qApp->setProperty("windowIsOpen", 0);
    UpdateButtons();
    ui->actionAuf_Update_berpr_fen->setEnabled(true);
    if (result == QDialog::Accepted)
        QDesktopServices::openUrl(QUrl(updater()->currentVersionPageUrl()));
}

void MainWindow::on_actionSupport_triggered()
{
    auto *support = new Support(this);
    support->setAttribute(Qt::WA_DeleteOnClose);
    runFramedDialog(support);
}

void MainWindow::on_actionSupportanweisung_triggered()
{
    auto *act = new SupportAct(this);
    act->setAccessCheck([this] { return askSettingsPassword(); });
    act->setAttribute(Qt::WA_DeleteOnClose);
    runFramedDialog(act);
}

// The settings password guards the windows that can change any option or row.
bool MainWindow::askSettingsPassword()
{
    const OptionRead read = m_db->getOption(QStringLiteral("setuppw"));
    // A password that could not be read guards as one that is set.
    if (!read.ok()) {
        Statics::showMessage(this,
                             tr("Die Einstellungen können gerade nicht gelesen werden (%1). Bitte versuche es gleich "
                                "noch einmal.")
                                 .arg(shownError(Dbfunc::failureCause(read.error()))),
                             1);
        return false;
    }
    const QString stored = read.valueOr(QString());
    if (stored.isEmpty())
        return true;
    auto *dialog = new InputDialog(this, tr("Passworteingabe"), tr("Bitte Passwort eingeben"), QString(), 50, true);
    dialog->setWindowModality(Qt::WindowModal);
    const bool accepted = DialogRunner::exec(dialog) == QDialog::Accepted;
    const QString typed = accepted ? dialog->getText() : QString();
    dialog->deleteLater();
    if (!accepted)
        return false;
    if (!SettingsPassword::verify(typed, stored)) {
        Statics::showMessage(this, tr("Das eingegebene Passwort war leider nicht richtig"), 1);
        return false;
    }
    // The old unsalted form is replaced as soon as it has been used once; the next use tries again.
    if (SettingsPassword::isLegacy(stored) && !m_db->setOption(QStringLiteral("setuppw"), SettingsPassword::hash(typed)))
        updateStatusBar(tr("Das Passwort konnte nicht in die sichere Form umgestellt werden (%1).")
                            .arg(shownError(Dbfunc::failureCause(m_db->lastError))),
                        0, 0);
    return true;
}
