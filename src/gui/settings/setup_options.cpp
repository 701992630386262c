// The small settings of the dialog: sounds, e-mail, pop-ups, browser, folders,
// help, community profile and the password lock.
#include "settings/setup.h"

#include "ui_setup.h"

#include "common/dialogrunner.h"
#include "common/outsidetext.h"
#include "common/shownerror.h"
#include "common/statics.h"
#include "community/community.h"
#include "common/inputdialog.h"
#include "settings/settingspassword.h"
#include "storage/dbfunc.h"

#include <QApplication>
#include <QCheckBox>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace {
constexpr qint64 kMaxProfileImageBytes = 99999;
constexpr int kUploadTimeoutMs = 100000;
constexpr int kUnlockDelayMs = 500;

QString existingFolderOrEmpty(const QString &folder)
{
    return !folder.isEmpty() && QDir(folder).exists() ? folder : QString();
}

// The folder a file chooser opens in: the one used last, where it can be read. Only a
// starting point, so an unread one starts in the chooser's own.
QString lastFolder(Dbfunc *db, const QString &option)
{
    const OptionRead read = db->getOption(option);
    return read.ok() ? existingFolderOrEmpty(read.valueOr(QString())) : QString();
}

// Remembers the folder a file was chosen from; the next chooser merely starts elsewhere
// when it could not be stored.
void rememberFolder(Dbfunc *db, const QString &option, const QString &folder)
{
    if (!db->setOption(option, folder))
        qWarning().noquote() << "Option" << option << "could not be stored:" << db->lastError;
}
} // namespace

// ---- notification sounds ----

void Setup::openSoundChooser(const char *handler)
{
    auto *dialog = new QFileDialog(this, tr("Sound laden"),
                                   lastFolder(db, QStringLiteral("lastSoundDir")),
                                   tr("Alle Soundformate") + QStringLiteral(" (*.wav);;WAV (*.wav)"));
    dialog->setWindowTitle(tr("Wähle einen Sound aus"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, SIGNAL(fileSelected(QString)), this, handler);
    dialog->open();
}

void Setup::on_SelectSoundOption_clicked()
{
    openSoundChooser(SLOT(handleFileSaveAsBeforeCloseSelected(QString)));
}

void Setup::on_SelectMessageSound_clicked()
{
    openSoundChooser(SLOT(handleFileSaveAsBeforeCloseSelectedMessage(QString)));
}

bool Setup::takeOverSound(const QString &file, QLineEdit *field, QToolButton *play, QToolButton *remove)
{
    if (file.isEmpty() || !QFile::exists(file))
        return false;
    const QFileInfo source(file);
    // Only a WAV name: the data folder also holds the database and the program's own files.
    if (source.suffix().compare(QLatin1String("wav"), Qt::CaseInsensitive) != 0) {
        showMessage(tr("Bitte wähle eine WAV-Datei als Benachrichtigungston aus"), 0);
        return false;
    }
    const QString target = db->getCurrentDataDir() + source.fileName();
    const QFileInfo targetInfo(target);
    const bool alreadyThere = targetInfo.exists() && targetInfo.canonicalFilePath() == source.canonicalFilePath();
    if (!alreadyThere) {
        if (QFile::exists(target))
            QFile::remove(target);
        if (!QFile::copy(file, target))
            return false;
    }
    rememberFolder(db, QStringLiteral("lastSoundDir"), source.absolutePath());
    field->setText(source.fileName());
    play->setEnabled(true);
    remove->setEnabled(true);
    return true;
}

void Setup::handleFileSaveAsBeforeCloseSelected(const QString &file)
{
    takeOverSound(file, ui->SearchAgentSound, ui->PlayAgentSound, ui->DeleteSound);
}

void Setup::handleFileSaveAsBeforeCloseSelectedMessage(const QString &file)
{
    takeOverSound(file, ui->MessageSound, ui->PlayMessageSound, ui->DeleteMessageSound);
}

void Setup::on_PlayAgentSound_clicked()
{
    emit sendNotification(tr("Testsignal") + QStringLiteral("§§§") + tr("Dies ist eine Testnachricht mit Ton")
                          + QStringLiteral("§§§") + db->getCurrentDataDir() + ui->SearchAgentSound->text());
}

void Setup::on_PlayMessageSound_clicked()
{
    emit sendNotification(tr("Testsignal") + QStringLiteral("§§§") + tr("Dies ist eine Testnachricht mit Ton")
                          + QStringLiteral("§§§") + db->getCurrentDataDir() + ui->MessageSound->text());
}

void Setup::clearSound(QLineEdit *field, QToolButton *play, QToolButton *remove)
{
    play->setEnabled(false);
    remove->setEnabled(false);
    field->clear();
}

void Setup::on_DeleteSound_clicked()
{
    clearSound(ui->SearchAgentSound, ui->PlayAgentSound, ui->DeleteSound);
}

void Setup::on_DeleteMessageSound_clicked()
{
    clearSound(ui->MessageSound, ui->PlayMessageSound, ui->DeleteMessageSound);
}

void Setup::on_EmailNotify_toggled(bool checked)
{
    ui->EmailTarget->setEnabled(checked);
}

void Setup::on_PopUpConversations_toggled(bool checked)
{
    ui->PopUpConversationsOld->setEnabled(checked);
}

// ---- browser ----

void Setup::on_OwnBrowserSelect_clicked()
{
    auto *dialog = new QFileDialog(
        this, tr("Browser auswählen"),
        lastFolder(db, QStringLiteral("lastBrowserSelectDir")),
        tr("Alle Dateien") + QStringLiteral(" (*.*)"));
    dialog->setWindowTitle(tr("Wähle Deinen Browser aus"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::fileSelected, this, &Setup::handleBrowserSelect);
    dialog->open();
}

void Setup::handleBrowserSelect(const QString &file)
{
    ui->OwnBrowserPath->setText(file);
    ui->OwnBrowserPath->setModified(true);
    ui->UseDefaultBrowser->setEnabled(true);
    ui->OwnBrowserTest->setEnabled(true);
    rememberFolder(db, QStringLiteral("lastBrowserSelectDir"), QFileInfo(file).absolutePath());
}

void Setup::on_UseDefaultBrowser_clicked()
{
    ui->OwnBrowserPath->clear();
    ui->UseDefaultBrowser->setEnabled(false);
    ui->OwnBrowserTest->setEnabled(false);
}

void Setup::on_OwnBrowserPath_textChanged(const QString &text)
{
    ui->OwnBrowserPath->setModified(true);
    ui->UseDefaultBrowser->setEnabled(!text.isEmpty());
    ui->OwnBrowserTest->setEnabled(!text.isEmpty());
}

void Setup::on_OwnBrowserTest_clicked()
{
    const QString home = qApp->property("helpurl").toString();
    const QString command = ui->OwnBrowserPath->text() + QStringLiteral(" \"") + home + QLatin1Char('"');
    showMessage(tr("Ich führe folgenden Befehl aus:\n%1").arg(command), 0);
    Statics::openUrl(home, ui->OwnBrowserPath->text());
}

// ---- folders and help ----

void Setup::on_BackupPathButton_clicked()
{
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Zielverzeichnis für Datensicherungen auswählen"),
                                                             ui->ModDataFolder->text(),
                                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (!folder.isEmpty())
        ui->BackupPath->setText(folder);
}

void Setup::on_ModDataFolderButton_clicked()
{
    showMessage(tr("Vor der Änderung des Pfades sollten alle Daten bereits am Zielort vorhanden sein, falls nicht, "
                   "breche ab und klicke auf Hilfe - Datenverzeichnis öffnen. Kopiere den Inhalt zuvor an den "
                   "gewünschten Ort"),
                0);
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Datenpfad öffnen"), ui->ModDataFolder->text(),
                                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (folder.isEmpty())
        return;
    if (!QFile::exists(folder + QLatin1Char('/') + Dbfunc::getDatabaseName())) {
        showMessage(tr("Die Daten konnten im ausgewählten Verzeichnis nicht gefunden werden"), 1);
        return;
    }
    ui->ModDataFolder->setText(folder);
    ui->ModDataFolder->setAccessibleDescription(QStringLiteral("modified"));
}

void Setup::on_HelpButton_clicked()
{
    QDesktopServices::openUrl(QUrl(qApp->property("helpurl").toString() + QStringLiteral("/help-makros")));
}

// ---- community ----

void Setup::storeCommunitySwitch(QCheckBox *box, const QString &option, bool checked)
{
    if (db->setOption(option, checked ? QStringLiteral("1") : QStringLiteral("0")))
        return;
    // The box shows what stands.
    const QSignalBlocker quiet(box);
    box->setChecked(!checked);
    showMessage(tr("Die Einstellung konnte nicht gespeichert werden: %1")
                    .arg(shownError(Dbfunc::failureCause(db->lastError)).toHtmlEscaped()),
                2);
}

void Setup::on_CommunityPics_toggled(bool checked)
{
    storeCommunitySwitch(ui->CommunityPics, QStringLiteral("CommunityPics"), checked);
}

void Setup::on_privateChat_toggled(bool checked)
{
    storeCommunitySwitch(ui->privateChat, QStringLiteral("private_accepted"), checked);
}

void Setup::on_ProfilBild_clicked()
{
    auto *dialog = new QFileDialog(this, tr("Bilddatei laden"), QString(),
                                   tr("Alle Bildformate")
                                       + QStringLiteral(" (*.jpg *.jpeg *.png);;JPEG (*.jpg *.jpeg);;PNG (*.png)"));
    dialog->setWindowTitle(tr("Wähle ein Bild aus"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::fileSelected, this, &Setup::handleFileSaveAsBeforeCloseSelectedProfile);
    dialog->open();
}

void Setup::handleFileSaveAsBeforeCloseSelectedProfile(const QString &file)
{
    ui->ProfilInfoLabel->setStyleSheet(QStringLiteral("color: gray"));
    ui->ProfilInfoLabel->setText(tr("Optimale Auflösung: 128x128, die Bildgröße darf 100kb nicht übersteigen."));
    if (file.isEmpty() || !QFile::exists(file))
        return;
    const QFileInfo info(file);
    if (info.size() > kMaxProfileImageBytes) {
        ui->ProfilInfoLabel->setStyleSheet(QStringLiteral("color: red"));
        ui->ProfilInfoLabel->setText(tr("Das Bild ist größer als 100kb, wähle ein anderes aus"));
        return;
    }
    setOutsideText(ui->ProfilBild, QStringLiteral("%1"), {info.fileName()});
    ui->ProfilBild->setAccessibleName(file);
    showProfileImage(file);
}

void Setup::on_ConnectCommunityUser_clicked()
{
    if (!community)
        return;
    ui->tabWidget->setEnabled(false);
    QApplication::processEvents();

    const QString name = ui->communityUsername->text();
    const QString password = ui->communityPassword->text();
    const bool ok = community->CheckAccount(name, password, Statics::GetOSName());
    if (!ok || !community->message().isEmpty()) {
        showMessage(shownError(community->message()), 1);
        ui->tabWidget->setEnabled(true);
        return;
    }
    // Name and password stand together; refused, the dialog stays open with what was typed.
    const bool started = db->beginWork();
    const bool stored = db->setOption(QStringLiteral("CommunityName"), name)
        && db->setOption(QStringLiteral("CommunityPassword"), Community::scramblePassword(password));
    if (!db->endWork(started, stored)) {
        showMessage(tr("Die Community-Anmeldung konnte nicht gespeichert werden: %1")
                        .arg(shownError(Dbfunc::failureCause(db->lastError)).toHtmlEscaped()),
                    2);
        ui->tabWidget->setEnabled(true);
        return;
    }

    const QString picture = ui->ProfilBild->accessibleName();
    QFile file(picture);
    if (!picture.isEmpty() && file.open(QIODevice::ReadOnly)) {
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("userid"), qApp->property("socketUserid").toString());
        form.addQueryItem(QStringLiteral("token"), qApp->property("communityToken").toString());
        // Base64 carries '+' and '/', which a form field must carry encoded.
        form.addQueryItem(QStringLiteral("image"), QString::fromLatin1(QUrl::toPercentEncoding(
                                                       QString::fromLatin1(file.readAll().toBase64()))));
        file.close();
        QString failure;
        const QString answer = Statics::HttpGet(
            qApp->property("helpurl").toString() + QStringLiteral("/adverdo_v2/v2_setuserimage.php"), &form,
            kUploadTimeoutMs / 1000, false, &failure); // HttpGet counts seconds
        if (answer == QLatin1String("SUCCESS")) {
            const QString stored = db->getCurrentDataDir() + QStringLiteral("comimage");
            if (QFile::exists(stored))
                QFile::remove(stored);
            QFile::copy(picture, stored);
        } else {
            const QString reason = failure.isEmpty()
                ? Statics::getstr(answer, QStringLiteral("\"message\":\""), QStringLiteral("\","))
                : failure;
            showMessage(tr("Das Bild konnte nicht hochgeladen werden: %1").arg(shownError(reason)), 0);
        }
    }
    ui->tabWidget->setEnabled(true);
    // Signing in closes the dialog like OK, so the other changes made in it are kept.
    accept();
}

// ---- password lock ----

bool Setup::askNewPassword(QString &password)
{
    auto *dialog = new InputDialog(this, tr("Passworteingabe"), tr("Bitte Passwort eingeben"), QString(), 50, true);
    dialog->setWindowModality(Qt::WindowModal);
    const bool accepted = DialogRunner::exec(dialog) == QDialog::Accepted;
    if (accepted)
        password = dialog->getText();
    dialog->deleteLater();
    return accepted;
}

void Setup::on_ProtectWithPassword_stateChanged(int state)
{
    if (!ready)
        return;
    if (state == Qt::Checked) {
        QString password;
        if (askNewPassword(password))
            ui->ProtectWithPassword->setProperty("password", SettingsPassword::hash(password));
    } else {
        ui->ProtectWithPassword->setProperty("password", QString());
    }
}

void Setup::on_UnlockPassword_returnPressed()
{
    ui->PasswordFrame->setEnabled(false);
    QTimer::singleShot(kUnlockDelayMs, this, &Setup::on_UnlockButton_clicked);
}

void Setup::on_UnlockButton_clicked()
{
    const QString typed = ui->UnlockPassword->text();
    const QString stored = ui->ProtectWithPassword->property("password").toString();
    if (!SettingsPassword::verify(typed, stored)) {
        showMessage(tr("Das eingegebene Passwort war leider nicht richtig"), 1);
        done(QDialog::Rejected);
        return;
    }
    if (SettingsPassword::isLegacy(stored)) {
        // The old unsalted form is replaced as soon as it has been used once.
        // Not stored, the old form stays in use and is replaced the next time.
        const QString upgraded = SettingsPassword::hash(typed);
        if (db->setOption(QStringLiteral("setuppw"), upgraded))
            ui->ProtectWithPassword->setProperty("password", upgraded);
        else
            qWarning().noquote() << "The settings password could not be stored in its new form:" << db->lastError;
    }
    ui->UnlockPassword->clear();
    ui->PasswordFrame->setEnabled(true);
    ui->PasswordFrame->hide();
    ui->tabWidget->setEnabled(true);
    ui->buttonBox->setEnabled(true);
}

void Setup::on_UnlockCancelButton_clicked()
{
    done(QDialog::Rejected);
}
