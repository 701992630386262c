#include "shopimport/setupshopware.h"

#include "ui_setupshopware.h"

#include "common/shownerror.h"
#include "common/statics.h"
#include "shopimport/shopware.h"
#include "storage/cryptkeys.h"

#include <QCoreApplication>
#include <QPushButton>

namespace {
// QuantityInfo index -> stored stock action
const int kStockCodes[] = {2, 1, 3, 4};

int stockIndex(int code)
{
    switch (code) {
    case 0: // the table's default means pausing
    case 1:
        return 1;
    case 3:
        return 2;
    case 4:
        return 3;
    default:
        return 0;
    }
}
} // namespace

SetupShopware::SetupShopware(int id, QWidget *parent)
    : ShopSetupDialog(parent)
    , ui(new Ui::SetupShopware)
{
    ui->setupUi(this);
    Statics::FixLineStyle(ui->line);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &SetupShopware::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &SetupShopware::reject);
    setAccountBoxes({ui->accountEbayBox, ui->accountMarktBox, ui->accountQuokaBox, ui->accountShpockBox,
                     ui->accountWillhabenBox});
    ui->QuantityInfo->addItem(tr("Bestände ignorieren"));
    ui->QuantityInfo->addItem(tr("Anzeigen ohne Bestand pausieren und bei Bestand fortsetzen"));
    ui->QuantityInfo->addItem(tr("Anzeigen ohne Bestand beenden"));
    ui->QuantityInfo->addItem(tr("Bestände ignorieren, Anzeigen bei inaktivem Status beenden"));

    Dbfunc db(true, QStringLiteral("SetupShopware"));
    const DbRow row = readRow(db, id);
    if (!row.isEmpty()) {
        auto text = [&row](const char *column) { return row.value(QLatin1String(column)).toString(); };
        ui->ExtapiUrl->setText(text("extapis_field1"));
        ui->ExtApiShopName->setText(text("extapis_name"));
        ui->ExtapiUsername->setText(text("extapis_field2"));
        ui->priceUpdate->setChecked(text("extapis_field4") == QLatin1String("1"));
        ui->OptionalText->setPlainText(text("extapis_field5"));
        ui->ExtapiToken->setText(unscrambled(text("extapis_field3"), CryptKeys::shopKey()));
        ui->FixText->setPlainText(text("extapis_fixtext"));
        presetAccounts(row);
        ui->QuantityInfo->setCurrentIndex(stockIndex(text("extapis_nostockaction").toInt()));
        m_id = id;
    }
    ui->FixText->document()->setModified(false);
    ui->ExtApiShopName->setFocus();
    ui->tabWidget->setCurrentIndex(0);
    adjustSize();
    setFixedSize(size());
}

SetupShopware::~SetupShopware()
{
    delete ui;
}

void SetupShopware::setControlsState(bool enabled)
{
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(enabled);
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setEnabled(enabled);
    setAccountBoxesEnabled(enabled);
    for (QWidget *widget : {static_cast<QWidget *>(ui->ExtapiToken), static_cast<QWidget *>(ui->ExtapiUrl),
                            static_cast<QWidget *>(ui->ExtapiUsername), static_cast<QWidget *>(ui->ExtApiShopName),
                            static_cast<QWidget *>(ui->QuantityInfo), static_cast<QWidget *>(ui->priceUpdate)})
        widget->setEnabled(enabled);
}

void SetupShopware::accept()
{
    if (!checkTargetAccount(tr("Du musst mindestens ein Zielkonto festlegen")))
        return;
    setControlsState(false);
    bool written = false;
    {
        ShopCheckRunning running;
        QCoreApplication::processEvents();
        Shopware check;
        if (!check.doAuth(ui->ExtapiUrl->text(), ui->ExtapiUsername->text(), ui->ExtapiToken->text(),
                          QStringLiteral("5"))) {
            Statics::showMessage(this, tr("Das Konto scheint nicht gültig zu sein: %1").arg(shownError(check.lastError)), 0);
        } else {
            Dbfunc db(true, QStringLiteral("SetupShopware"));
            QVariantMap values;
            values.insert(QStringLiteral("extapis_nostockaction"), kStockCodes[qBound(0, ui->QuantityInfo->currentIndex(), 3)]);
            values.insert(QStringLiteral("extapis_field1"), ui->ExtapiUrl->text());
            values.insert(QStringLiteral("extapis_field2"), ui->ExtapiUsername->text());
            values.insert(QStringLiteral("extapis_name"), ui->ExtApiShopName->text());
            values.insert(QStringLiteral("extapis_field3"), scrambled(ui->ExtapiToken->text(), CryptKeys::shopKey()));
            values.insert(QStringLiteral("extapis_field4"),
                          ui->priceUpdate->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
            values.insert(QStringLiteral("extapis_field5"), ui->OptionalText->toPlainText());
            values.insert(QStringLiteral("extapis_field6"), QStringLiteral("5"));
            values.insert(QStringLiteral("extapis_fixtext"), ui->FixText->toPlainText());
            values.insert(QStringLiteral("extapis_type"), QStringLiteral("shopware"));
            addAccountValues(values);
            const bool update = m_id > 0;
            const DbRow before = readRow(db, m_id);
            if (!update)
                values.insert(QStringLiteral("extapis_uid"), newUid(db, ui->ExtapiUrl->text()));
            written = writeRow(db, values, tr("Schnittstelle konnte nicht angelegt werden: %1"),
                               tr("Schnittstelle konnte nicht aktualisiert werden: %1"), 0);
            const bool fixTextChanged = ui->FixText->document()->isModified();
            if (written && update && !before.isEmpty() && (ui->priceUpdate->isChecked() || fixTextChanged)) {
                const bool optionalChanged = before.value(QStringLiteral("extapis_field5")).toString()
                    != ui->OptionalText->toPlainText();
                if (optionalChanged || fixTextChanged)
                    announceReread(db, before);
            }
        }
    }
    setControlsState(true);
    if (written)
        done(QDialog::Accepted);
}

void SetupShopware::on_buttonBox_helpRequested()
{
    openHelp(helpUrl(QStringLiteral("/help-shopware")));
}
