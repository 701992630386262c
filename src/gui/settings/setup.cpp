#include "settings/setup.h"

#include "ui_setup.h"

#include "common/pictureloader.h"
#include "common/readlock.h"
#include "common/shownerror.h"
#include "common/statics.h"
#include "community/community.h"
#include "settings/settingspassword.h"
#include "storage/accountdatabase.h"
#include "storage/accountitem.h"
#include "storage/cryptkeys.h"
#include "storage/dbfunc.h"
#include "storage/simplecrypt.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QPixmap>
#include <QSettings>
#include <QStandardPaths>

namespace {
QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

QString linkColor(const QWidget *widget)
{
    return widget->palette().color(QPalette::WindowText).name();
}

// An option the dialog shows: every one was read before; one that was not is a fault of the
// dialog, never its fallback.
QString readOption(const QHash<QString, OptionRead> &options, const QString &name, const QString &fallback)
{
    return options.value(name, OptionRead::failed(QStringLiteral("option not read: ") + name)).valueOr(fallback);
}
} // namespace

Setup::Setup(QWidget *parent, Community *community)
    : QDialog(parent)
    , community(community)
    , ui(new Ui_Setup)
    , db(new AccountDatabase(QStringLiteral("Setup")))
{
    ui->setupUi(this);

    for (QFrame *line : {ui->line, ui->line_2, ui->line_3, ui->line_4, ui->line_5, ui->line_6, ui->line_7, ui->line_8,
                         ui->line_10, ui->line_11, ui->line_12, ui->line_14, ui->line_15, ui->line_16, ui->line_17,
                         ui->line_18})
        Statics::FixLineStyle(line);
    Statics::FixLineStyleHori(ui->line_9);

    const int fontHeight = QFontMetrics(ui->treeWidget->font()).height();
    if (fontHeight > 16)
        ui->treeWidget->setIconSize(QSize(fontHeight + 2, fontHeight + 2));

    ui->MySQLLabel->setText(QStringLiteral("<html><head/><body><p>") + tr("Adverdo mit MySQL nutzen")
                            + QStringLiteral(" (<a href=\"%1/help-mysql\"><span style=\"text-decoration: underline; "
                                             "color: %2;\">")
                                  .arg(qApp->property("helpurl").toString().toHtmlEscaped(), linkColor(ui->MySQLLabel))
                            + tr("Hilfe") + QStringLiteral("</span></a>) </p></body></html>"));

    ui->NewLocantoAccount->hide();
    ui->NewGebrauchtAccount->hide();
    ui->progressBar->hide();

    ui->ModDataFolder->setText(db->getCurrentDataDir().chopped(1));
    ui->tabWidget->setCurrentIndex(0);

    for (const auto &entry : scaleEntries()) {
        // 100 % is stored as the integer 1, as the start-up reads it.
        const QVariant data = entry.second == 1.0 ? QVariant(1) : QVariant(entry.second);
        ui->UseScale->addItem(entry.first, data);
    }

    ui->treeWidget->setHeaderLabels({tr("Bezeichnung")});
    ui->messageList->setHeaderLabels({tr("Vorlagenname"), tr("Vorlagentext")});
    ui->ApiExtList->setHeaderLabels({tr("Bezeichnung"), tr("Typ")});
    ui->MakroList->setHeaderLabels({tr("Kürzel"), tr("Text")});

    ui->DarkStyle->hide();
    readNetworkFile();

    ui->NewMarktdeAccount->hide();
    ui->NewQuokaAccount->hide();
    ui->pushButton_2->hide();
    ui->NewKijijiItAccount->hide();
    ui->NewShpockAccount->hide();

    double scale = QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"))
                       .value(QStringLiteral("UseScale"), 1)
                       .toDouble();
    if (scale <= 0)
        scale = 1;
    int scaleIndex = -1;
    for (int i = 0; i < ui->UseScale->count(); ++i) {
        if (qFuzzyCompare(ui->UseScale->itemData(i).toDouble(), scale))
            scaleIndex = i;
    }
    ui->UseScale->setCurrentIndex(scaleIndex);

    const QString country = qApp->property("Country").toString();
    if (country == QLatin1String("Germany")) {
        ui->NewMarktdeAccount->show();
        ui->NewQuokaAccount->show();
        ui->NewShpockAccount->show();
        ui->pushButton_2->show();
    } else if (country == QLatin1String("Italy")) {
        ui->NewKijijiItAccount->show();
    }

    if (!community)
        ui->CommunityTab->setEnabled(false);

    // Until everything the form shows was read it stays locked: filled with defaults it would
    // store them over the seller's settings, and an unread password would leave it open.
    ui->PasswordFrame->hide();
    m_lock = new ReadLock(tr("Die Einstellungen können gerade nicht gelesen werden"), {ui->tabWidget},
                          ui->buttonBox->button(QDialogButtonBox::Ok), [this](QString &error) { return load(error); },
                          this);
    m_lock->placeAbove(ui->PasswordFrame);
    connect(m_lock, &ReadLock::unlocked, this, &Setup::afterLoad);
    m_lock->load();
    adjustSize();
    setFixedSize(size());
}

bool Setup::load(QString &error)
{
    // Read first, shown after: a form half filled from the database and half with defaults
    // would show the defaults as stored.
    OptionValues options;
    const DbRead<QList<AccountItem>> accounts = readAccounts();
    DbRead<DbRows> templates = accounts.failedAs<DbRows>();
    DbRead<DbRows> shortCuts = templates;
    DbRead<DbRows> interfaces = templates;
    if (accounts.ok()) {
        templates = db->select(QStringLiteral("SELECT * FROM messagetemplates ORDER BY messagename ASC"));
        shortCuts = templates.ok() ? db->select(QStringLiteral("SELECT * FROM textshortcuts ORDER BY shortcut ASC")) : templates;
        interfaces = shortCuts.ok() ? db->select(QStringLiteral("SELECT * FROM extapis ORDER BY extapis_name ASC")) : shortCuts;
    }
    const bool listsRead = interfaces.ok();
    if (!listsRead) {
        error = interfaces.error();
        return false;
    }
    if (!readStoredOptions(options, error))
        return false;

    ready = false;
    showAccounts(accounts.value());
    showTemplates(templates.value());
    showShortCuts(shortCuts.value());
    showExtApis(interfaces.value());
    showOptions(options);
    if (community)
        fillCommunityPage(options);
    ready = true;
    return true;
}

bool Setup::readStoredOptions(OptionValues &options, QString &error)
{
    QStringList names{QStringLiteral("currentLanguage"), QStringLiteral("ownbrowserpath"),
                      QStringLiteral("ownbrowserpath_linux"), QStringLiteral("setuppw"),
                      QStringLiteral("DelIfOlder7Days"), QStringLiteral("KillTemplate"),
                      QStringLiteral("ShowDesktopNoti"), QStringLiteral("ExtendAds"), QStringLiteral("InTray"),
                      QStringLiteral("AllFolders"), QStringLiteral("AllFoldersActive"), QStringLiteral("auto_sync"),
                      popUpOptionName(), QStringLiteral("ebaymaxlegth"), QStringLiteral("PopUpConversationsOld"),
                      QStringLiteral("backuppath"), QStringLiteral("backuppath_linux"), QStringLiteral("EmailNotify"),
                      QStringLiteral("EmailTarget"), QStringLiteral("AgentSound"), QStringLiteral("MessageSound"),
                      QStringLiteral("ShowAccountList"), QStringLiteral("ExtSyncMin")};
    if (community)
        names << QStringLiteral("CommunityName") << QStringLiteral("CommunityPassword")
              << QStringLiteral("private_accepted") << QStringLiteral("CommunityPics");
    // The first that can't be read ends the reading: the others would each wait as long.
    for (const QString &name : qAsConst(names)) {
        OptionRead read = db->getOption(name);
        if (!read.ok()) {
            error = read.error();
            return false;
        }
        options.insert(name, read);
    }
    return true;
}

void Setup::afterLoad()
{
    m_read = true;
    if (!ui->ProtectWithPassword->property("password").toString().isEmpty()) {
        ui->tabWidget->setEnabled(false);
        ui->PasswordFrame->show();
        ui->buttonBox->setEnabled(false);
        ui->UnlockPassword->setFocus();
    } else {
        ui->PasswordFrame->hide();
    }
    on_tabWidget_currentChanged(ui->tabWidget->currentIndex());
}

Setup::~Setup()
{
    delete db;
    delete ui;
}

QList<QPair<QString, double>> Setup::scaleEntries()
{
    return {{QStringLiteral("Darstellungsskalierung 100%"), 1.0},  {QStringLiteral("Darstellungsskalierung 95%"), 0.95},
            {QStringLiteral("Darstellungsskalierung 90%"), 0.9},   {QStringLiteral("Darstellungsskalierung 85%"), 0.85},
            {QStringLiteral("Darstellungsskalierung 80%"), 0.8},   {QStringLiteral("Darstellungsskalierung 75%"), 0.75},
            {QStringLiteral("Darstellungsskalierung System"), 0.5}};
}

QString Setup::popUpKeyOfThisComputer()
{
    return QStringLiteral("PUC_") + Statics::HashString(QHostInfo::localHostName());
}

QString Setup::networkFilePath()
{
    return db->getCurrentDataDir() + QStringLiteral("mysql.setup");
}

QString Setup::popUpOptionName() const
{
    return db->isMysql ? popUpKeyOfThisComputer() : QStringLiteral("PopUpConversations");
}

void Setup::showOptions(const OptionValues &options)
{
    auto option = [&options](const QString &name, const QString &fallback) {
        return readOption(options, name, fallback);
    };
    auto isOn = [&option](const char *name, const char *fallback) {
        return option(QLatin1String(name), QLatin1String(fallback)) == QLatin1String("1");
    };

    const QString language = option(QStringLiteral("currentLanguage"), QString());
    ui->SelectLanguage->clear();
    ui->SelectLanguage->addItem(tr("Sprache des Betriebssystems automatisch wählen"), QString());
    ui->SelectLanguage->addItem(tr("Deutsch"), QStringLiteral("de_DE"));
    ui->SelectLanguage->addItem(tr("Englisch"), QStringLiteral("en_EN"));
    ui->SelectLanguage->addItem(tr("Niederländisch"), QStringLiteral("nl_NL"));
    languageIndexAtOpen = 0;
    if (language == QLatin1String("de_DE"))
        languageIndexAtOpen = 1;
    else if (language == QLatin1String("en_EN") || language == QLatin1String("en_US"))
        languageIndexAtOpen = 2;
    else if (language == QLatin1String("nl_NL"))
        languageIndexAtOpen = 3;
    ui->SelectLanguage->setCurrentIndex(languageIndexAtOpen);

    QString browser = option(QStringLiteral("ownbrowserpath"), QString());
    const QString browserLinux = option(QStringLiteral("ownbrowserpath_linux"), QString());
    if (!browserLinux.isEmpty())
        browser = browserLinux;
    ui->OwnBrowserPath->setText(browser);
    ui->UseDefaultBrowser->setEnabled(!browser.isEmpty());
    ui->OwnBrowserTest->setEnabled(!browser.isEmpty());

    const QString password = option(QStringLiteral("setuppw"), QString());
    ui->ProtectWithPassword->setProperty("password", password);
    ui->ProtectWithPassword->setChecked(!password.isEmpty());

    ui->DelIfOlder7Days->setChecked(isOn("DelIfOlder7Days", "0"));
    ui->KillTemplate->setChecked(isOn("KillTemplate", "0"));
    ui->DesktopNotification->setChecked(isOn("ShowDesktopNoti", "1"));
    ui->ExtendAds->setChecked(isOn("ExtendAds", "1"));
    ui->InTray->setChecked(isOn("InTray", "0"));
    ui->AllFolders->setChecked(isOn("AllFolders", "0"));
    ui->AllFoldersActive->setChecked(isOn("AllFoldersActive", "0"));
    ui->AutoSync->setChecked(isOn("auto_sync", "1"));

    ui->PopUpConversations->setChecked(option(popUpOptionName(), QStringLiteral("1")) == QLatin1String("1"));

    const QString maxLength = option(QStringLiteral("ebaymaxlegth"), QStringLiteral("65"));
    ui->eBayPremium->setChecked(maxLength == QLatin1String("255") || maxLength == QLatin1String("200"));

    ui->PopUpConversationsOld->setEnabled(ui->PopUpConversations->isChecked());
    ui->PopUpConversationsOld->setChecked(ui->PopUpConversations->isChecked() && isOn("PopUpConversationsOld", "0"));

    QString backup = option(QStringLiteral("backuppath"),
                            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                + QStringLiteral("/Adverdo_Backups"));
    const QString backupLinux = option(QStringLiteral("backuppath_linux"), QString());
    if (!backupLinux.isEmpty())
        backup = backupLinux;
    ui->BackupPath->setText(backup);

    ui->EmailNotify->setChecked(isOn("EmailNotify", "0"));
    on_EmailNotify_toggled(ui->EmailNotify->isChecked());
    ui->EmailTarget->setText(option(QStringLiteral("EmailTarget"), QString()));

    ui->SearchAgentSound->setText(option(QStringLiteral("AgentSound"), QString()));
    ui->PlayAgentSound->setEnabled(!ui->SearchAgentSound->text().isEmpty());
    ui->DeleteSound->setEnabled(!ui->SearchAgentSound->text().isEmpty());
    ui->MessageSound->setText(option(QStringLiteral("MessageSound"), QString()));
    ui->PlayMessageSound->setEnabled(!ui->MessageSound->text().isEmpty());
    ui->DeleteMessageSound->setEnabled(!ui->MessageSound->text().isEmpty());

    ui->ShowAccounts->setChecked(isOn("ShowAccountList", "1"));

    ui->ExternalApisTab->setEnabled(true);
    ui->ExtSyncMin->setValue(option(QStringLiteral("ExtSyncMin"), QStringLiteral("60")).toInt());
}

void Setup::readNetworkFile()
{
    QSettings file(networkFilePath(), QSettings::IniFormat);
    SimpleCrypt crypt(CryptKeys::settingsKey());
    ui->MySQLDatabaseName->setText(file.value(QStringLiteral("database"), QString()).toString());
    ui->MySQLHostName->setText(replaceFormerHostedHost(file.value(QStringLiteral("hostname"), QString()).toString()));
    ui->MySQLPassword->setText(crypt.decryptToString(file.value(QStringLiteral("password"), QString()).toString()));
    ui->MySQLPort->setValue(file.value(QStringLiteral("port"), 3306).toInt());
    ui->MySQLUsername->setText(file.value(QStringLiteral("username"), QString()).toString());
    ui->MySQLSyncWorkstation->setChecked(file.value(QStringLiteral("syncworkstation"), false).toBool());
    ui->MySQLActive->setChecked(file.value(QStringLiteral("active"), false).toBool());
    ui->MySQLImagePath->setText(file.value(QStringLiteral("imagepath"), QString()).toString());
    ui->MySQLUploadLocalData->setEnabled(db->isMysql);
    ui->MySQLDownloadToLocal->setEnabled(db->isMysql);
    on_MySQLActive_stateChanged(0);
}

void Setup::fillCommunityPage(const OptionValues &options)
{
    auto option = [&options](const QString &name, const QString &fallback) {
        return readOption(options, name, fallback);
    };
    ui->communityUsername->setText(option(QStringLiteral("CommunityName"), QString()));
    ui->communityPassword->setText(Community::unscramblePassword(option(QStringLiteral("CommunityPassword"), QString())));
    // Set while not ready: the toggles store nothing yet.
    ui->privateChat->blockSignals(true);
    ui->CommunityPics->blockSignals(true);
    ui->privateChat->setChecked(option(QStringLiteral("private_accepted"), QStringLiteral("0")) == QLatin1String("1"));
    ui->communityUsername->setFocus();
    ui->CommunityPics->setChecked(option(QStringLiteral("CommunityPics"), QStringLiteral("1")) == QLatin1String("1"));
    ui->privateChat->blockSignals(false);
    ui->CommunityPics->blockSignals(false);

    const QString imageFile = db->getCurrentDataDir() + QStringLiteral("comimage");
    if (QFile::exists(imageFile))
        showProfileImage(imageFile);
    ui->LinkToWebsite->setText(QStringLiteral("<a style=\"color: %1\" href=\"%2/privacy-policy/\">")
                                   .arg(linkColor(ui->label_6), qApp->property("helpurl").toString().toHtmlEscaped())
                               + tr("Datenschutzbestimmungen") + QStringLiteral("</a>"));
}

void Setup::showProfileImage(const QString &file)
{
    ui->ProfilImage->setProperty("shownFile", file);
    PictureLoader::load(file, QSize(), false, this, [this, file](const PictureLoader::Decoded &decoded) {
        // A file chosen meanwhile is the one to show.
        if (!decoded.image.isNull() && ui->ProfilImage->property("shownFile").toString() == file)
            ui->ProfilImage->setPixmap(QPixmap::fromImage(decoded.image));
    });
}

void Setup::setTabToTemplates()
{
    ui->tabWidget->setCurrentWidget(ui->MessageTab);
}

bool Setup::getMinimizeToTray() const
{
    return ui->InTray->isChecked();
}

void Setup::showMessage(const QString &text, int kind)
{
    Statics::showMessage(this, text, kind);
}

bool Setup::askQuestion(const QString &title, const QString &text)
{
    return Statics::showQuestionDialog(window(), title, text);
}

void Setup::on_tabWidget_currentChanged(int index)
{
    for (QTreeWidget *list : {ui->messageList, ui->MakroList}) {
        const int w0 = list->columnWidth(0);
        const int w1 = list->columnWidth(1);
        const int width = list->width();
        if (w0 + w1 + 24 >= width)
            list->setColumnWidth(1, width - w0 - 25);
    }
    ui->buttonBox->button(QDialogButtonBox::Ok)
        ->setEnabled(!m_lock->isLocked() && index != ui->tabWidget->indexOf(ui->CommunityTab));
}

void Setup::accept()
{
    if (m_lock->isLocked())
        return;
    if (ui->MySQLActive->isChecked()) {
        QString error;
        if (!testMySql(error)) {
            showMessage(error, 1);
            return;
        }
    }
    if (ui->EmailNotify->isChecked()) {
        const QString target = ui->EmailTarget->text();
        if (target.isEmpty() || !target.contains(QLatin1Char('@')) || !target.contains(QLatin1Char('.'))) {
            showMessage(tr("Du musst eine gültige E-Mail-Adresse für E-Mailbenachrichtigungen angeben"), 1);
            return;
        }
    }
    // Every option stands, or none does and the dialog stays open to try again.
    if (!writeOptions()) {
        showMessage(tr("Die Einstellungen konnten nicht gespeichert werden: %1")
                        .arg(shownError(Dbfunc::failureCause(db->lastError)).toHtmlEscaped()),
                    2);
        return;
    }
    qApp->setProperty("ebaymaxlegth", ui->eBayPremium->isChecked() ? 200 : 65);

    if (ui->ModDataFolder->accessibleDescription() == QLatin1String("modified"))
        showMessage(tr("Bitte starte neu, um die Datenverzeichnisänderung zu aktivieren."), 0);

    // A stored factor that matches no entry is kept as it is.
    if (ui->UseScale->currentIndex() >= 0)
        QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"))
            .setValue(QStringLiteral("UseScale"), ui->UseScale->currentData());

    if (ui->SelectLanguage->currentIndex() != languageIndexAtOpen)
        showMessage(tr("Die Sprache wird beim nächsten Neustart geändert"), 0);

    writeNetworkFile();
    if (ui->MySQLSyncWorkstation->isChecked())
        qApp->setProperty("mysqlsyncworkstation", true);
    else
        qApp->setProperty("mysqlsyncworkstation", QVariant());

    if (!db->isMysql && ui->MySQLActive->isChecked())
        showMessage(tr("Starte den Adverdo neu, um die MySQL Datenbank zu nutzen"), 0);
    if (db->isMysql && !ui->MySQLActive->isChecked())
        showMessage(tr("Starte den Adverdo neu, um zurück auf die lokale Datenbank zu wechseln"), 0);
    done(QDialog::Accepted);
}

bool Setup::writeOptions()
{
    const QString password = ui->ProtectWithPassword->property("password").toString();
    QList<QPair<QString, QString>> options{
        {QStringLiteral("EmailNotify"), flag(ui->EmailNotify->isChecked())},
        {QStringLiteral("EmailTarget"), ui->EmailTarget->text()},
        {QStringLiteral("AgentSound"), ui->SearchAgentSound->text()},
        {QStringLiteral("MessageSound"), ui->MessageSound->text()},
        {QStringLiteral("ExtSyncMin"), QString::number(ui->ExtSyncMin->value())},
        {QStringLiteral("ebaymaxlegth"), ui->eBayPremium->isChecked() ? QStringLiteral("200") : QStringLiteral("65")},
        {QStringLiteral("setuppw"), ui->ProtectWithPassword->isChecked() ? password : QString()},
        {QStringLiteral("ShowAccountList"), flag(ui->ShowAccounts->isChecked())},
        {QStringLiteral("AllFolders"), flag(ui->AllFolders->isChecked())},
        {QStringLiteral("AllFoldersActive"), flag(ui->AllFoldersActive->isChecked())},
        {QStringLiteral("InTray"), flag(ui->InTray->isChecked())},
        {QStringLiteral("ExtendAds"), flag(ui->ExtendAds->isChecked())},
        {QStringLiteral("ShowDesktopNoti"), flag(ui->DesktopNotification->isChecked())},
        {popUpOptionName(), flag(ui->PopUpConversations->isChecked())},
        {QStringLiteral("PopUpConversationsOld"),
         flag(ui->PopUpConversationsOld->isChecked() && ui->PopUpConversationsOld->isEnabled())},
        {QStringLiteral("DelIfOlder7Days"), flag(ui->DelIfOlder7Days->isChecked())},
        {QStringLiteral("KillTemplate"), flag(ui->KillTemplate->isChecked())},
        {QStringLiteral("auto_sync"), flag(ui->AutoSync->isChecked())},
        {QStringLiteral("ownbrowserpath_linux"), ui->OwnBrowserPath->text()},
        {QStringLiteral("backuppath_linux"), ui->BackupPath->text()},
        {QStringLiteral("currentLanguage"), ui->SelectLanguage->currentData().toString()}};
    if (ui->ModDataFolder->accessibleDescription() == QLatin1String("modified"))
        options.append({QStringLiteral("datapath"), ui->ModDataFolder->text()});
    const bool started = db->beginWork();
    bool ok = true;
    for (const auto &option : qAsConst(options))
        ok = ok && db->setOption(option.first, option.second);
    return db->endWork(started, ok);
}

void Setup::writeNetworkFile()
{
    const QString path = networkFilePath();
    {
        QSettings file(path, QSettings::IniFormat);
        SimpleCrypt crypt(CryptKeys::settingsKey());
        file.setValue(QStringLiteral("hostname"), ui->MySQLHostName->text());
        file.setValue(QStringLiteral("port"), ui->MySQLPort->value());
        file.setValue(QStringLiteral("username"), ui->MySQLUsername->text());
        file.setValue(QStringLiteral("password"), crypt.encryptToString(ui->MySQLPassword->text()));
        file.setValue(QStringLiteral("database"), ui->MySQLDatabaseName->text());
        file.setValue(QStringLiteral("active"), ui->MySQLActive->isChecked());
        file.setValue(QStringLiteral("syncworkstation"), ui->MySQLSyncWorkstation->isChecked());
        file.setValue(QStringLiteral("imagepath"), ui->MySQLImagePath->text());
        file.sync();
    }
    // It holds the server's credentials.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
