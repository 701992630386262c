// Menu commands that belong to the main window frame itself.
#include "app/mainwindow.h"
#include "adlist/adlistitem.h"
#include "ui_mainwindow.h"
#include "app/aboutdialog.h"
#include "app/privacydialog.h"
#include "common/dialogrunner.h"
#include "common/statics.h"
#include "community/communitywidget.h"
#include "conversations/conversations.h"
#include "common/inputtextdialog.h"
#include "storage/dbfunc.h"
#include "tools/imagecleaner.h"
#include "tools/statistics.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QUrl>

namespace {
// Text size steps run from -6 to +6.
constexpr int kMaxTextSizeStep = 6;
} // namespace

void MainWindow::on_action_ber_Adverdo_triggered()
{
    auto *about = new AboutDialog(this, nullptr);
    about->setWindowModality(Qt::WindowModal);
    DialogRunner::exec(about);
    about->deleteLater();
}

void MainWindow::on_actionToolbar_anzeigen_2_triggered()
{
    ui->mainToolBar->setHidden(!ui->mainToolBar->isHidden());
    ui->actionToolbar_anzeigen_2->setChecked(!ui->mainToolBar->isHidden());
}

void MainWindow::on_actionStatusbar_anzeigen_triggered()
{
    ui->statusBar->setHidden(!ui->statusBar->isHidden());
    ui->actionStatusbar_anzeigen->setChecked(!ui->statusBar->isHidden());
}

void MainWindow::on_actionToolbar_verkleinern_triggered()
{
    const int lineHeight = QFontMetrics(ui->treeView->font()).height();
    if (lineHeight > 16)
        ui->mainToolBar->setIconSize(QSize(lineHeight + 2, lineHeight + 2));
    const bool small = ui->actionToolbar_verkleinern->isChecked();
    ui->mainToolBar->setToolButtonStyle(small ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonTextUnderIcon);
    storeWindowOption(QStringLiteral("toolbarstyle"), small ? QStringLiteral("2") : QStringLiteral("1"));
    ui->actionToolbar_verkleinern->setChecked(small);
}

void MainWindow::on_actionSchriftgr_e_vergr_ern_triggered()
{
    changeTextSize(1);
}

void MainWindow::on_actionSchriftgr_e_verkleinern_triggered()
{
    changeTextSize(-1);
}

void MainWindow::changeTextSize(int step)
{
    const int steps = qApp->property("TextSizeSteps").toInt();
    if (steps + step > kMaxTextSizeStep) {
        showInformation(tr("Das ist zu groß, kann man kaum noch lesen"));
        return;
    }
    if (steps + step < -kMaxTextSizeStep) {
        showInformation(tr("Das ist zu klein, kann man kaum noch lesen"));
        return;
    }
    qApp->setProperty("TextSizeSteps", steps + step);
    storeWindowOption(QStringLiteral("ts_") + qApp->property("localName").toString(), QString::number(steps + step));
    if (m_conversations) {
        if (step > 0) {
            QWidget *view = m_conversations->GetScrollArea();
            QFont font = view->font();
            font.setPointSize(font.pointSize() + 1);
            view->setFont(font);
        } else {
            m_conversations->SetThisFont();
        }
        m_conversations->loadData(m_conversations->currentFolder, QString(), false);
    }
    if (m_communityWidget) {
        m_communityWidget->setFont();
        m_communityWidget->clearAll();
    }
}

void MainWindow::on_actionDatenverzeichnis_ffnen_triggered()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_db->getCurrentDataDir()));
}

void MainWindow::on_actionWebseite_triggered()
{
    openInBrowser(qApp->property("helpurl").toString());
}

void MainWindow::on_actionHilfe_zum_Adverdo_triggered()
{
    openInBrowser(qApp->property("helpurl").toString() + QStringLiteral("/help"));
}

void MainWindow::openInBrowser(const QString &url)
{
    Statics::openUrl(url, Statics::getBrowserPath(m_db));
}

void MainWindow::on_actionDatenschutz_triggered()
{
    const OptionRead stored = m_db->getOption(QStringLiteral("acceptpriv"));
    if (!stored.ok()) {
        reportUnread(tr("Die Datenschutz-Einstellung konnte nicht gelesen werden"), stored.error());
        return;
    }
    const bool accepted = stored.valueOr(QStringLiteral("0")) == QLatin1String("1");
    auto *privacy = new PrivacyDialog(this, accepted);
    privacy->setAttribute(Qt::WA_DeleteOnClose);
    runFramedDialog(privacy);
}

void MainWindow::on_actionSQL_Befehl_ausf_hren_triggered()
{
    auto *sqlWindow = new InputTextDialog(this, QString(), false, false);
    sqlWindow->setSqlConnection(m_db->connectionName());
    sqlWindow->setAccessCheck([this] { return askSettingsPassword(); });
    sqlWindow->setAttribute(Qt::WA_DeleteOnClose);
    runFramedDialog(sqlWindow);
}

void MainWindow::on_actionStatistik_triggered()
{
    const QList<AdListItem *> selected = ui->itemlist->selectedItems();
    if (selected.isEmpty())
        return;
    auto *statistics = new Statistics(selected.constFirst()->data(0, Qt::UserRole + 13).toString(), this);
    statistics->setAttribute(Qt::WA_DeleteOnClose);
    runFramedDialog(statistics);
}

void MainWindow::on_actionNicht_mehr_genutzte_Bilder_aufr_umen_triggered()
{
    ui->actionNicht_mehr_genutzte_Bilder_aufr_umen->setEnabled(false);
    showInformation(tr("Die nicht mehr genutzten Bilder werden im Hintergrund aufgeräumt. Vermeide es solange, neue "
                       "Anzeigen anzulegen oder zu importieren."));
    newMaintenanceJob(ImageCleaner::CleanFiles, QString())->startOnThread();
}

ImageCleaner *MainWindow::newMaintenanceJob(int mode, const QString &text)
{
    ++m_runningMaintenanceJobs[mode];
    if (QAction *action = maintenanceAction(mode))
        action->setEnabled(false);
    auto *job = new ImageCleaner(mode, text);
    connect(job, &ImageCleaner::sendNotification, this, &MainWindow::sendNotification);
    connect(job, &ImageCleaner::getStatus, this, &MainWindow::updateStatusBar);
    connect(job, &ImageCleaner::finished, this, [this, mode] { maintenanceJobEnded(mode); });
    return job;
}

void MainWindow::maintenanceJobEnded(int mode)
{
    --m_runningMaintenanceJobs[mode];
    reenableMenuItemsAfterFinish();
    // The job has committed its changes before it ended.
    if (ImageCleaner::changesAds(mode))
        reloadUnlessBlocked();
}

// The entries that start a maintenance job; the online check has its own enable rules.
QAction *MainWindow::maintenanceAction(int mode) const
{
    switch (mode) {
    case ImageCleaner::CleanFiles:
        return ui->actionNicht_mehr_genutzte_Bilder_aufr_umen;
    case ImageCleaner::MarkMissingPictures:
        return ui->actionAnzeigen_mit_fehlenden_Bildern_markieren;
    case ImageCleaner::ConnectSkus:
        return ui->actionSKU_Verbindungen_herstellen;
    case ImageCleaner::CheckDuplicates:
        return ui->actionDubletten_Finder;
    case ImageCleaner::TakeTemplateCategories:
        return ui->actionPlattformkategorien_der_Vorlagen_bernehmen;
    default:
        return nullptr;
    }
}

void MainWindow::on_actionDatenbank_aufr_umen_triggered()
{
    // Reports its result to the user itself.
    m_db->CleanDb();
}

// Each maintenance entry is usable again once no job of its kind runs.
void MainWindow::reenableMenuItemsAfterFinish()
{
    for (int mode : {ImageCleaner::CleanFiles, ImageCleaner::MarkMissingPictures, ImageCleaner::ConnectSkus,
                     ImageCleaner::CheckDuplicates, ImageCleaner::TakeTemplateCategories})
        maintenanceAction(mode)->setEnabled(m_runningMaintenanceJobs.value(mode) <= 0);
}

// Runs a modal dialog of the window; meanwhile pop-ups and the update notice wait.
void MainWindow::runFramedDialog(QDialog *dialog)
{
    qApp->setProperty("windowIsOpen", 1);
    UpdateButtons();
    dialog->setWindowModality(Qt::WindowModal);
    DialogRunner::exec(dialog);
    qApp->setProperty("windowIsOpen", 0);
    UpdateButtons();
}

void MainWindow::showInformation(const QString &text)
{
    Statics::showMessage(this, text, 0);
}
