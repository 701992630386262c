#include "shopimport/setupafterbuy.h"

#include "ui_setupafterbuy.h"

#include "common/shownerror.h"
#include "marketplaces/blockinghttp.h"
#include "common/statics.h"
#include "storage/cryptkeys.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {
void selectData(QComboBox *box, int value)
{
    const int index = box->findData(value);
    if (index >= 0)
        box->setCurrentIndex(index);
}
} // namespace

SetupAfterbuy::SetupAfterbuy(int id, QWidget *parent)
    : ShopSetupDialog(parent)
    , ui(new Ui::SetupAfterbuy)
    , m_db(new Dbfunc(true, QStringLiteral("SetupAfterbuy")))
{
    ui->setupUi(this);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &SetupAfterbuy::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &SetupAfterbuy::reject);
    Statics::FixLineStyle(ui->line);
    Statics::FixLineStyle(ui->line_2);
    setAccountBoxes({ui->accountEbayBox, ui->accountMarktBox, ui->accountQuokaBox, ui->accountShpockBox});
    ui->DescField->addItem(tr("Kurzbeschreibung"), -10);
    ui->DescField->addItem(tr("Beschreibung"), -9);
    ui->PriceField->addItem(tr("Verkaufspreis"), 0);
    ui->PriceField->addItem(tr("Händlerpreis"), 1);
    ui->PriceField->addItem(tr("Einkaufspreis"), 2);
    addStockCodes(ui->StockField);
    ui->UseStockQuantityFrom->addItem(tr("Lagerbestand"), -10);
    ui->UseStockQuantityFrom->addItem(tr("Auktionsbestand"), -9);

    const DbRow row = readRow(*m_db, id);
    if (!row.isEmpty()) {
        auto text = [&row](const char *column) { return row.value(QLatin1String(column)).toString(); };
        auto code = [&text](const char *column) {
            const int value = text(column).toInt();
            return value == 0 ? -10 : value;
        };
        ui->InterfaceName->setText(text("extapis_name"));
        ui->PartnerID->setText(text("extapis_field1"));
        ui->PartnerPassword->setText(unscrambled(text("extapis_field2"), CryptKeys::settingsKey()));
        ui->Username->setText(text("extapis_field3"));
        ui->Passwort->setText(unscrambled(text("extapis_field4"), CryptKeys::settingsKey()));
        m_uid = text("extapis_uid");
        presetAccounts(row);
        selectData(ui->DescField, code("extapis_field9"));
        selectData(ui->PriceField, text("extapis_field8").toInt());
        selectData(ui->UseStockQuantityFrom, code("extapis_field5"));
        // a stored -8 stays -8: ending ads without stock is a choice of its own
        selectData(ui->StockField, code("extapis_nostockaction"));
        m_id = id;
    }
    updateOk();
    ui->InterfaceName->setFocus();
    adjustSize();
    setFixedSize(size());
}

SetupAfterbuy::~SetupAfterbuy()
{
    delete m_db;
    delete ui;
}

bool SetupAfterbuy::checkAllOk() const
{
    return !ui->PartnerID->text().isEmpty() && !ui->PartnerPassword->text().isEmpty()
        && !ui->Username->text().isEmpty() && !ui->Passwort->text().isEmpty();
}

void SetupAfterbuy::updateOk()
{
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(checkAllOk());
}

void SetupAfterbuy::on_PartnerID_textChanged(const QString &)
{
    updateOk();
}

void SetupAfterbuy::on_PartnerPassword_textChanged(const QString &)
{
    updateOk();
}

void SetupAfterbuy::on_Username_textChanged(const QString &)
{
    updateOk();
}

void SetupAfterbuy::on_Passwort_textChanged(const QString &)
{
    updateOk();
}

QString SetupAfterbuy::testRequest() const
{
    QString body;
    QXmlStreamWriter xml(&body);
    xml.writeStartDocument(QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("Request"));
    xml.writeStartElement(QStringLiteral("AfterbuyGlobal"));
    xml.writeTextElement(QStringLiteral("PartnerID"), ui->PartnerID->text());
    xml.writeTextElement(QStringLiteral("PartnerPassword"), ui->PartnerPassword->text());
    xml.writeTextElement(QStringLiteral("UserID"), ui->Username->text());
    xml.writeTextElement(QStringLiteral("UserPassword"), ui->Passwort->text());
    xml.writeTextElement(QStringLiteral("CallName"), QStringLiteral("GetShopCatalogs"));
    xml.writeTextElement(QStringLiteral("DetailLevel"), QStringLiteral("0"));
    xml.writeTextElement(QStringLiteral("ErrorLanguage"), QStringLiteral("DE"));
    xml.writeEndElement();
    xml.writeTextElement(QStringLiteral("MaxCatalogs"), QStringLiteral("200"));
    xml.writeEndElement();
    xml.writeEndDocument();
    body.replace(QLatin1String("<?xml version=\"1.0\"?>"), QLatin1String("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
    return body;
}

bool SetupAfterbuy::testInterface()
{
    QString failure;
    const QString answer = Statics::HttpGetJson(
        BlockingHttp::baseUrl("afterbuyurl", QStringLiteral("https://api.afterbuy.de"))
            + QStringLiteral("/afterbuy/ABInterface.aspx"),
        testRequest(),
        {{QStringLiteral("Content-Type"), QStringLiteral("application/xml")},
         {QStringLiteral("User-Agent"), QStringLiteral("Adverdo V2")}},
        checkTimeout(), nullptr, &failure);
    if (answer.contains(QLatin1String("<CallStatus>Success</CallStatus>")))
        return true;
    m_lastError = getErrors(answer);
    if (m_lastError.isEmpty())
        m_lastError = failure;
    return false;
}

QString SetupAfterbuy::getErrors(const QString &answer)
{
    QStringList errors;
    QXmlStreamReader xml(answer);
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("ErrorLongDescription"))
            errors << xml.readElementText();
    }
    return errors.join(QLatin1Char('\r'));
}

void SetupAfterbuy::accept()
{
    if (!checkTargetAccount(targetAccountMessage()))
        return;
    if (ui->InterfaceName->text().isEmpty()) {
        Statics::showMessage(this, tr("Bitte gib Deiner Schnittstelle eine Bezeichnung"), 0);
        ui->InterfaceName->setFocus();
        return;
    }
    bool passed;
    {
        setEnabled(false);
        ShopCheckRunning running;
        QCoreApplication::processEvents();
        passed = testInterface();
        setEnabled(true);
    }
    if (!passed) {
        // a failure without a description (no answer at all) still needs a sentence
        Statics::showMessage(this,
                             m_lastError.isEmpty() ? tr("Afterbuy hat keine gültige Antwort gesendet, bitte die Zugangsdaten prüfen und erneut probieren")
                                                   : shownError(m_lastError),
                             1);
        return;
    }
    QVariantMap values;
    values.insert(QStringLiteral("extapis_field9"), QString::number(ui->DescField->currentData().toInt()));
    values.insert(QStringLiteral("extapis_field8"), QString::number(ui->PriceField->currentData().toInt()));
    values.insert(QStringLiteral("extapis_nostockaction"), ui->StockField->currentData().toInt());
    values.insert(QStringLiteral("extapis_name"), ui->InterfaceName->text());
    values.insert(QStringLiteral("extapis_field1"), ui->PartnerID->text());
    values.insert(QStringLiteral("extapis_field2"), scrambled(ui->PartnerPassword->text(), CryptKeys::settingsKey()));
    values.insert(QStringLiteral("extapis_field3"), ui->Username->text());
    values.insert(QStringLiteral("extapis_field4"), scrambled(ui->Passwort->text(), CryptKeys::settingsKey()));
    values.insert(QStringLiteral("extapis_field5"), QString::number(ui->UseStockQuantityFrom->currentData().toInt()));
    values.insert(QStringLiteral("extapis_type"), QStringLiteral("afterbuy"));
    addAccountValues(values);
    if (m_id <= 0)
        values.insert(QStringLiteral("extapis_uid"), newUid(*m_db, ui->InterfaceName->text()));
    if (!writeRow(*m_db, values, tr("Schnittstelle konnte nicht angelegt werden: %1"),
                  tr("Schnittstelle konnte nicht aktualisiert werden: %1"), 0))
        return;
    done(QDialog::Accepted);
}

void SetupAfterbuy::on_buttonBox_clicked(QAbstractButton *button)
{
    if (ui->buttonBox->buttonRole(button) != QDialogButtonBox::ResetRole)
        return;
    if (m_uid.isEmpty()) {
        Statics::showMessage(this, tr("Diese Funktion ist nur für bereits gespeicherte Schnittstellen verfügbar"), 0);
        return;
    }
    if (!Statics::showQuestionDialog(
            this, tr("Zurücksetzen aller Artikel"),
            tr("Achtung! Willst Du wirklich alle bereits eingelesenen Artikel dieser Schnittstelle löschen?")))
        return;
    if (!m_db->executeSQL(QStringLiteral("DELETE FROM items WHERE folder > 0 AND externalid LIKE ?"),
                          {m_uid + QLatin1Char('%')})) {
        Statics::showMessage(this, tr("Die Artikel konnten nicht gelöscht werden: %1").arg(shownError(Dbfunc::failureCause(m_db->lastError))), 2);
        return;
    }
    Statics::showMessage(this,
                         tr("Alle Artikel der Schnittstelle wurden gelöscht, bitte starte das Programm neu und warte "
                            "den nächsten Abgleich ab"),
                         0);
    done(QDialog::Rejected);
}

void SetupAfterbuy::on_buttonBox_helpRequested()
{
    openHelp(helpWikiUrl(QStringLiteral("/afterbuy-anbindung")));
}
