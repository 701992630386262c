// The account dialog's OK: checks, browser logins, credential check, storing
// and the follow-up steps.
#include "settings/setupaccount.h"

#include "ui_setupaccount.h"

#include "common/dialogrunner.h"
#include "common/persistentcookiejar.h"
#include "common/readlock.h"
#include "common/shownerror.h"
#include "common/statics.h"
#include "marketplaces/shpocklogindialog.h"
#include "marketplaces/willhabenlogindialog.h"
#include "storage/accountdatabase.h"
#include "storage/accountitem.h"
#include "storage/platformid.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QTextDocument>

namespace {
constexpr int kImpressMax = 65500;
const QString kReQueueCondition = QStringLiteral(
    " WHERE folder=-9 AND account=? AND ebay_active=1 AND itemid<>'' AND (state LIKE 'ACTIVE%' OR state LIKE 'PAUSED%')");
} // namespace

QString SetupAccount::reQueueStatement()
{
    return QStringLiteral("UPDATE items SET do_update_ebay=1, folder=-2, pcname=?, folderold=-9, is_edit=0")
           + kReQueueCondition;
}

QString SetupAccount::reQueueSelectStatement()
{
    return QStringLiteral("SELECT folderactive FROM items") + kReQueueCondition;
}

void SetupAccount::setBusy(bool busy)
{
    ui->tabWidget->setEnabled(!busy);
    ui->buttonBox->setEnabled(!busy);
    if (busy)
        QApplication::processEvents();
}

int SetupAccount::runBrowserLogin(bool shpock, QNetworkCookieJar *jar, const QString &user, const QString &password)
{
    QDialog *login = shpock ? static_cast<QDialog *>(new ShpockLoginDialog(this, jar, user, password))
                            : static_cast<QDialog *>(new WillhabenLoginDialog(this, jar, user, password));
    login->setWindowModality(Qt::WindowModal);
    const int result = DialogRunner::exec(login);
    // Gone before the jar, so no late cookie reaches a freed jar.
    delete login;
    return result;
}

bool SetupAccount::browserLogin(bool shpock)
{
    const QString name = shpock ? QStringLiteral("shpock") : QStringLiteral("willhaben");
    // Where the browser can't open, the login dialog says why at once; no promise of a browser
    // comes before it, and the session of an earlier login stays.
    const bool browser = BrowserLoginDialog::browserCanRun();
    if (browser)
        Statics::showMessage(this,
                             tr("Es öffnet sich nun der Browser, logge Dich bei %1 ein, hake \"Angemeldet bleiben\" an, "
                                "um vorerst eingeloggt zu bleiben. Nach erfolgreichem Login schließt sich das Fenster "
                                "automatisch")
                                 .arg(name),
                             0);
    const QString user = ui->_username->text();
    const QString fileName = PersistentCookieJar::sessionFileName(
        shpock ? QStringLiteral("shpock_") : QStringLiteral("willhaben_nx_"), user);
    const QString path = qApp->property("currentDataPath").toString() + fileName;
    if (browser && !qApp->property("currentDataPath").toString().isEmpty() && QFile::exists(path)) {
        qInfo() << "delete old session file of" << name;
        QFile::remove(path);
    }
    auto *jar = new PersistentCookieJar(nullptr, fileName);
    const int result = runBrowserLogin(shpock, jar, user, ui->_password->text());
    delete jar; // writes the session file
    return result == 1;
}

void SetupAccount::accept()
{
    if (m_lock->isLocked())
        return;
    const int idBefore = m_account->id;
    const bool shpock = isPlatform(PlatformId::shpock());
    const bool willhaben = isPlatform(PlatformId::willhaben());
    const bool ebay = isPlatform(PlatformId::ebayKleinanzeigen());
    const QString partnerId = ui->PartnerId->text();

    if (idBefore == 0) {
        // Exact comparison: a user name with "_" or "%" is no pattern.
        const DbRead<DbRows> same = m_db->select(
            QStringLiteral("SELECT id FROM accounts WHERE platform=? AND username=?"), {m_platform, ui->_username->text()});
        if (!same.ok()) {
            Statics::showMessage(this,
                                 tr("Konto wurde nicht gespeichert, Fehlermeldung:") + QLatin1Char(' ')
                                     + shownError(Dbfunc::failureCause(same.error())),
                                 2);
            return;
        }
        if (!same->isEmpty()) {
            Statics::showMessage(this, tr("Ein Konto mit gleichen Daten existiert bereits"), 0);
            return;
        }
    }
    setBusy(true);

    bool error = false;
    auto fail = [this, &error](const QString &text) {
        Statics::showMessage(this, text, 0);
        error = true;
    };
    if (shpock && ui->_city->count() == 0)
        fail(tr("Die Angabe eines ungefähren Standorts ist Pflicht, versuche ihn über Deine Straße zu finden"));
    if (shpock && ui->CurrencyBox->currentIndex() == 0)
        fail(tr("Wähle bitte eine Währung aus, die als Standard für Deine Anzeigen gilt"));
    if (willhaben && ui->_myphone->text().isEmpty())
        fail(tr("Die Telefonnummer ist eine Pflichtangabe auf ") + PlatformId::willhaben());
    if (ebay && ui->_footer->toPlainText().contains(QLatin1Char('@')))
        fail(tr("Die Fußzeile darf keine E-Mailadresse enthalten, ein Impressum muss ggf. unter \"Geschäftliches\""));
    if (!error && ui->_username->text().trimmed().isEmpty())
        fail(partnerId.isEmpty() ? tr("Bitte einen Benutzernamen oder E-Mailadresse angeben")
                                 : tr("Bitte eine E-Mailadresse angeben"));
    if (!error && partnerId.isEmpty() && ui->_impress->toPlainText().size() > kImpressMax)
        fail(tr("Das Impressum darf max. 65500 Zeichen haben"));
    if (!error && ui->_password->text().trimmed().isEmpty() && !(willhaben && !partnerId.isEmpty()))
        fail(tr("Bitte Passwort angeben"));
    if (!error && ui->_myname->text().trimmed().isEmpty() && !shpock && !isPlatform(PlatformId::locanto()))
        fail(tr("Bitte einen Namen angeben"));
    if (!error && ui->_postalcode->text().trimmed().isEmpty() && !shpock)
        fail(tr("Bitte eine Postleitzahl angeben"));

    if (ui->CompanyAccount->isChecked() && ui->_impress->toPlainText().isEmpty() && !error
        && isPlatform(PlatformId::quoka()) && partnerId.isEmpty()) {
        Statics::showMessage(this,
                             tr("Als gewerblicher Anbieter unterliegst Du unter anderem einer Impressum Pflicht! Eine "
                                "Unterlassung kann zur Abmahnung führen, hinterlege es in den geschäftlichen Angaben"),
                             1);
        setBusy(false);
        ui->tabWidget->setCurrentWidget(ui->ImpressTab);
        ui->_impress->setFocus();
        return;
    }
    if (error) {
        setBusy(false);
        return;
    }

    QString token;
    if (ui->IsActive->isChecked()) {
        if (shpock && !ui->CompanyAccount->isChecked()) {
            if (!browserLogin(true)) {
                setBusy(false);
                return;
            }
        } else if (m_platform.contains(QLatin1String("willhaben")) && partnerId.isEmpty()) {
            // Without a session the account could not work: a failed login stores nothing.
            if (!browserLogin(false)) {
                setBusy(false);
                return;
            }
        }
        if (partnerId.isEmpty() && !shpock && !willhaben && !validateAccount(token)) {
            setBusy(false);
            return;
        }
    }

    if (ui->_accountname->text().trimmed().isEmpty()) {
        const QString user = ui->_username->text();
        ui->_accountname->setText(user.contains(QLatin1Char('@')) ? user.section(QLatin1Char('@'), 0, 0) : QString());
    }
    // The account and the times of its last refresh stand together.
    const QString refreshed =
        QDateTime::currentDateTime().addDays(-5).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const bool started = m_db->beginWork();
    bool stored = saveDataToAccount(m_account, token);
    if (stored) {
        const QString id = QString::number(m_account->id);
        stored = m_db->setOption(QStringLiteral("adrefresh_") + id, refreshed)
            && m_db->setOption(QStringLiteral("adrefreshx_") + id, refreshed);
    }
    if (!m_db->endWork(started, stored)) {
        // Rolled back: a new account has no id yet, and OK again stores it anew.
        m_account->id = idBefore;
        Statics::showMessage(this, tr("Konto wurde nicht gespeichert, Fehlermeldung:") + QLatin1Char(' ') + shownError(Dbfunc::failureCause(m_db->lastError)),
                             2);
        setBusy(false);
        return;
    }

    if (!partnerId.isEmpty())
        openInBrowser(qApp->property("helpurl").toString() + QStringLiteral("/help-willhaben-shops?tk=")
                      + Statics::HashString(partnerId));

    if (idBefore != 0 && ebay
        && (ui->_footer->document()->isModified() || ui->_impress->document()->isModified())
        && Statics::showQuestionDialog(this, tr("Änderungen übernehmen"),
                                       tr("Es wurden Änderungen an der Signatur vorgenommen. Sollen alle aktiven "
                                          "Anzeigen in den Ausgang gelegt und auf den Plattformen aktualisiert "
                                          "werden?"))) {
        // The main window runs these after the settings dialog closed, with the bound values.
        qApp->setProperty("doupdateebay", reQueueStatement());
        qApp->setProperty("doupdateebayvalues", QVariantList{Statics::GetComputerNameFromPC(), m_account->id});
        qApp->setProperty("doupdateebayselect", reQueueSelectStatement());
        qApp->setProperty("doupdateebayselectvalues", QVariantList{m_account->id});
    }
    setBusy(false);
    done(QDialog::Accepted);
}
