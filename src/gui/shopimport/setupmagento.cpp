#include "shopimport/setupmagento.h"

#include "ui_setupmagento.h"

#include "common/shownerror.h"
#include "common/statics.h"
#include "shopimport/magento.h"
#include "storage/cryptkeys.h"

#include <QCoreApplication>
#include <QPushButton>

SetupMagento::SetupMagento(int id, QWidget *parent)
    : ShopSetupDialog(parent)
    , ui(new Ui::SetupMagento)
{
    ui->setupUi(this);
    Statics::FixLineStyle(ui->line);
    Statics::FixLineStyle(ui->line_2);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &SetupMagento::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &SetupMagento::reject);
    setAccountBoxes({ui->accountEbayBox, ui->accountMarktBox, ui->accountQuokaBox, ui->accountShpockBox,
                     ui->accountWillhabenBox});
    addStockCodes(ui->StockField);

    Dbfunc db(true, QStringLiteral("SetupMagento"));
    const DbRow row = readRow(db, id);
    if (!row.isEmpty()) {
        auto text = [&row](const char *column) { return row.value(QLatin1String(column)).toString(); };
        ui->ExtapiUrl->setText(text("extapis_field1"));
        ui->ExtApiShopName->setText(text("extapis_name"));
        ui->ExtapiToken->setText(unscrambled(text("extapis_field3"), CryptKeys::shopKey()));
        ui->FixText->setPlainText(text("extapis_fixtext"));
        presetAccounts(row);
        int stock = text("extapis_nostockaction").toInt();
        if (stock == 0)
            stock = -10;
        const int index = ui->StockField->findData(stock);
        if (index >= 0)
            ui->StockField->setCurrentIndex(index);
        else if (stock > 0)
            ui->StockField->addItem(tr("Unbekanntes Feld"), stock);
        const int description = text("extapis_field9").toInt();
        if (description == 0 || description == -10)
            ui->descShort->setChecked(true);
        else if (description == -9)
            ui->descLong->setChecked(true);
        else
            ui->descIndividual->setChecked(true);
        ui->descText->setPlainText(text("extapis_field4"));
        m_id = id;
    }
    ui->descText->setEnabled(ui->descIndividual->isChecked());
    // wide enough to show every page's title
    widenForTabs(ui->tabWidget);
    ui->tabWidget->setCurrentIndex(0);
    ui->ExtApiShopName->setFocus();
}

SetupMagento::~SetupMagento()
{
    delete ui;
}

void SetupMagento::setControlsState(bool enabled)
{
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(enabled);
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setEnabled(enabled);
    setAccountBoxesEnabled(enabled);
    for (QWidget *widget : {static_cast<QWidget *>(ui->ExtApiShopName), static_cast<QWidget *>(ui->ExtapiUrl),
                            static_cast<QWidget *>(ui->ExtapiToken), static_cast<QWidget *>(ui->StockField),
                            static_cast<QWidget *>(ui->descShort), static_cast<QWidget *>(ui->descLong),
                            static_cast<QWidget *>(ui->descIndividual)})
        widget->setEnabled(enabled);
    ui->descText->setEnabled(enabled && ui->descIndividual->isChecked());
}

void SetupMagento::on_descShort_toggled(bool)
{
    ui->descText->setEnabled(ui->descIndividual->isChecked());
}

void SetupMagento::on_descLong_toggled(bool)
{
    ui->descText->setEnabled(ui->descIndividual->isChecked());
}

void SetupMagento::on_descIndividual_toggled(bool)
{
    ui->descText->setEnabled(ui->descIndividual->isChecked());
}

void SetupMagento::accept()
{
    if (!checkTargetAccount(targetAccountMessage()))
        return;
    setControlsState(false);
    bool written = false;
    {
        ShopCheckRunning running;
        QCoreApplication::processEvents();
        Magento check(ui->ExtapiUrl->text(), ui->ExtapiToken->text(), checkTimeout());
        if (!check.doAuth()) {
            Statics::showMessage(this, tr("Das Konto scheint nicht gültig zu sein: %1").arg(shownError(check.lastError)), 0);
        } else {
            Dbfunc db(true, QStringLiteral("SetupMagento"));
            QVariantMap values;
            values.insert(QStringLiteral("extapis_nostockaction"), ui->StockField->currentData().toInt());
            values.insert(QStringLiteral("extapis_field9"), ui->descShort->isChecked() ? QStringLiteral("-10")
                                                            : ui->descLong->isChecked() ? QStringLiteral("-9")
                                                                                        : QStringLiteral("-8"));
            values.insert(QStringLiteral("extapis_field1"), ui->ExtapiUrl->text());
            values.insert(QStringLiteral("extapis_name"), ui->ExtApiShopName->text());
            values.insert(QStringLiteral("extapis_field3"), scrambled(ui->ExtapiToken->text(), CryptKeys::shopKey()));
            values.insert(QStringLiteral("extapis_field4"), ui->descText->toPlainText());
            values.insert(QStringLiteral("extapis_fixtext"), ui->FixText->toPlainText());
            values.insert(QStringLiteral("extapis_type"), QStringLiteral("magento"));
            addAccountValues(values);
            if (m_id <= 0)
                values.insert(QStringLiteral("extapis_uid"), newUid(db, ui->ExtapiUrl->text()));
            written = writeRow(db, values, tr("Schnittstelle konnte nicht angelegt werden: %1"),
                               tr("Schnittstelle konnte nicht aktualisiert werden: %1"), 0);
        }
    }
    setControlsState(true);
    if (written)
        done(QDialog::Accepted);
}

void SetupMagento::on_buttonBox_helpRequested()
{
    openHelp(helpWikiUrl(QStringLiteral("/magento-anbindung")));
}
