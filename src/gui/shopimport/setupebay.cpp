#include "shopimport/setupebay.h"

#include "ui_setupebay.h"

#include "common/shownerror.h"
#include "common/statics.h"
#include "ebay/api_ebay.h"
#include "storage/cryptkeys.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QPushButton>
#include <QUrl>

namespace {
const char kDateFormat[] = "yyyy-MM-dd HH:mm:ss";
}

SetupEbay::SetupEbay(int id, QWidget *parent)
    : ShopSetupDialog(parent)
    , ui(new Ui::SetupEbay)
    , m_sessionId(Api_Ebay::getUidForSession())
{
    ui->setupUi(this);
    Statics::FixLineStyle(ui->line);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &SetupEbay::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &SetupEbay::reject);

    Dbfunc db(true, QStringLiteral("SetupEbay"));
    ui->IgnoreHtml->setChecked(true);
    ui->NurDE->setChecked(true);
    ui->HtmlReplacer->setPlainText(
        QStringLiteral("$title$\n\n[ItemSpecifics]\n\nBei Interesse können Sie Kontakt mit mir aufnehmen."));
    setAccountBoxes({ui->accountEbayBox, ui->accountMarktBox, ui->accountQuokaBox, ui->accountShpockBox,
                     ui->accountWillhabenBox});

    const DbRow row = readRow(db, id);
    if (!row.isEmpty()) {
        auto text = [&row](const char *column) { return row.value(QLatin1String(column)).toString(); };
        ui->StopSoldAds->setChecked(text("extapis_nostockaction").toInt() == -8);
        ui->TokenData->setText(unscrambled(text("extapis_field1"), CryptKeys::shopKey()));
        ui->Ebayname->setText(text("extapis_name"));
        ui->TokenExpire->setText(text("extapis_field2"));
        ui->HtmlReplacer->setPlainText(text("extapis_field4"));
        ui->NurDE->setChecked(text("extapis_field5") == QLatin1String("1"));
        ui->IgnoreHtml->setChecked(!ui->HtmlReplacer->toPlainText().trimmed().isEmpty());
        ui->FixText->setPlainText(text("extapis_fixtext"));
        ui->inFolder->setChecked(text("extapis_field3") != QLatin1String("false"));
        presetAccounts(row);
        m_id = id;
    }
    ui->HtmlReplacer->setEnabled(ui->IgnoreHtml->isChecked());
    ui->tabWidget->setCurrentIndex(0);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!ui->TokenData->text().isEmpty());
    ui->Ebayname->setFocus();
}

SetupEbay::~SetupEbay()
{
    delete ui;
}

void SetupEbay::on_GenerateNewToken_clicked()
{
    Statics::showMessage(this,
                         tr("Ich öffne nun den Browser, logge Dich bei eBay ein und klicke auf - Zustimmen -, komm "
                            "dann zurück und klicke auf - Generierten Token abholen -"),
                         0);
    Api_Ebay client(ui->Ebayname->text(), true, this);
    const QUrl address(client.getAuthUrl(m_sessionId));
    if (address.isEmpty()) {
        Statics::showMessage(this, shownError(client.getLastFail()), 1);
        return;
    }
    // The sign-in page carries the session id: plain http would show it to the path.
    if (address.scheme().toLower() != QLatin1String("https")) {
        qWarning().noquote() << "eBay sign-in page refused, not https:" << address.host();
        Statics::showMessage(this, tr("Die eBay Anmeldeseite muss über https erreichbar sein."), 1);
        return;
    }
    // The session id stays out of the log: it is what the token is fetched with.
    qInfo().noquote() << "Opening the eBay sign-in page at" << address.host();
    QDesktopServices::openUrl(address);
    ui->GetNewToken->setEnabled(true);
    ui->GenerateNewToken->setEnabled(false);
}

void SetupEbay::on_GetNewToken_clicked()
{
    Api_Ebay client(ui->Ebayname->text(), true, this);
    const EbayTokenItem item = client.fetchToken(m_sessionId, ui->Ebayname->text());
    if (item.failed) {
        Statics::showMessage(this,
                             item.errorText.isEmpty() ? tr("Der Token konnte nicht von eBay abgeholt werden.")
                                                      : item.errorText,
                             1);
        return;
    }
    ui->GetNewToken->setEnabled(false);
    ui->TokenExpire->setText(item.expiry.toString(QLatin1String(kDateFormat)));
    ui->TokenData->setText(item.token);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(true);
    Statics::showMessage(this, tr("Geschafft! Klicke nun auf Zielkonten und Datenquellen für die Feinabstimmung"), 0);
}

void SetupEbay::on_IgnoreHtml_stateChanged(int)
{
    ui->HtmlReplacer->setEnabled(ui->IgnoreHtml->isChecked());
}

void SetupEbay::accept()
{
    if (!checkTargetAccount(targetAccountMessage()))
        return;
    if (ui->Ebayname->text().isEmpty()) {
        Statics::showMessage(this, tr("Du musst einen eBay-Namen angeben"), 1);
        return;
    }
    if (ui->TokenData->text().isEmpty()) {
        Statics::showMessage(this, tr("Du hast noch keinen Token angefordert"), 1);
        return;
    }
    ui->buttonBox->setEnabled(false);
    QCoreApplication::processEvents();
    Dbfunc db(true, QStringLiteral("SetupEbay"));
    if (!ui->IgnoreHtml->isChecked())
        ui->HtmlReplacer->clear();
    QVariantMap values;
    values.insert(QStringLiteral("extapis_name"), ui->Ebayname->text());
    values.insert(QStringLiteral("extapis_field1"), scrambled(ui->TokenData->text(), CryptKeys::shopKey()));
    values.insert(QStringLiteral("extapis_field2"), ui->TokenExpire->text());
    values.insert(QStringLiteral("extapis_field3"), ui->inFolder->isChecked() ? QString() : QStringLiteral("false"));
    values.insert(QStringLiteral("extapis_field4"), ui->HtmlReplacer->toPlainText());
    values.insert(QStringLiteral("extapis_field5"), ui->NurDE->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    values.insert(QStringLiteral("extapis_nostockaction"), ui->StopSoldAds->isChecked() ? -8 : 0);
    values.insert(QStringLiteral("extapis_fixtext"), ui->FixText->toPlainText());
    values.insert(QStringLiteral("extapis_type"), QStringLiteral("eBay"));
    addAccountValues(values);
    if (m_id <= 0)
        values.insert(QStringLiteral("extapis_uid"), newUid(db, ui->Ebayname->text()));
    const bool written = writeRow(db, values, tr("Schnittstelle konnte nicht angelegt werden: %1"),
                                  tr("Schnittstelle konnte nicht aktualisiert werden: %1"), 0);
    ui->buttonBox->setEnabled(true);
    if (written)
        done(QDialog::Accepted);
}

void SetupEbay::on_buttonBox_helpRequested()
{
    openHelp(helpUrl(QStringLiteral("/hilfe-zur-ebay-api-anbindung")));
}
