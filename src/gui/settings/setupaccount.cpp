// The account dialog: shaping the form per platform, record and form, field
// slots and the location look-up.
#include "settings/setupaccount.h"

#include "ui_setupaccount.h"

#include "common/outsidetext.h"
#include "common/readlock.h"
#include "common/statics.h"
#include "settings/accountformlists.h"
#include "storage/accountdatabase.h"
#include "storage/accountitem.h"
#include "storage/cryptkeys.h"
#include "storage/platformid.h"
#include "storage/simplecrypt.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTextDocument>

#include <optional>

namespace {
constexpr int kImpressMax = 65500;

void fill(QComboBox *box, const AccountFormLists::Entries &entries)
{
    box->clear();
    for (const auto &entry : entries)
        box->addItem(entry.first, entry.second);
}

void selectData(QComboBox *box, const QString &data)
{
    const int index = box->findData(data);
    box->setCurrentIndex(index >= 0 ? index : 0);
}
} // namespace

SetupAccount::SetupAccount(const QString &platform, const QString &accountId, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_SetupAccount)
    , m_db(new AccountDatabase(QStringLiteral("SetupAccount")))
    , m_platform(platform)
{
    m_lookup = new LocationLookup(m_db, this);
    connect(m_lookup, &LocationLookup::placesFound, this, &SetupAccount::takePlaces);

    ui->setupUi(this);
    Statics::FixLineStyle(ui->AccountLine);

    const bool quoka = isPlatform(PlatformId::quoka());
    const bool shpock = isPlatform(PlatformId::shpock());
    const bool willhaben = isPlatform(PlatformId::willhaben());
    const bool ebay = isPlatform(PlatformId::ebayKleinanzeigen());

    fill(ui->CurrencyBox, AccountFormLists::currencies());
    if (quoka) {
        fill(ui->CurrencyBox, AccountFormLists::shippingPreselection());
        ui->CurrencyBox->setCurrentIndex(0);
        ui->CurrencyLabel->setText(tr("Versandvorauswahl"));
    }
    ui->TokenButton->hide();

    // Replaced by the stored one once it was read.
    m_account = new AccountItem;
    m_account->platform = m_platform;

    if (!shpock && !quoka) {
        removeRow(ui->CurrencyBox);
        removeRow(ui->CurrencyLabel);
    }

    fill(ui->_country, AccountFormLists::countries());
    if (willhaben) {
        fill(ui->_country, AccountFormLists::willhabenCountries());
        ui->_myname->setMaxLength(35);
    }
    ui->WohnsitzBox->clear();
    for (int i = 0; i < ui->_country->count(); ++i)
        ui->WohnsitzBox->addItem(ui->_country->itemText(i), ui->_country->itemText(i));

    if (willhaben) {
        ui->CountryLabel->show();
        ui->_country->show();
        ui->PhoneLabel->setText(ui->PhoneLabel->text() + QStringLiteral(" *"));
    } else {
        for (QWidget *widget : {static_cast<QWidget *>(ui->CountryLabel), static_cast<QWidget *>(ui->_country),
                                static_cast<QWidget *>(ui->PartnerId), static_cast<QWidget *>(ui->PartnerIdLabel),
                                static_cast<QWidget *>(ui->PartnerIdLabelInfo)})
            widget->hide();
    }

    if (!ebay && !quoka)
        ui->tabWidget->removeTab(1);

    ui->CompanyAccount->setVisible(quoka || shpock);
    if (shpock) {
        ui->CompanyAccount->setText(tr("Ich habe ein gewerbliches shpock+ Konto"));
    }
    if (quoka) {
        ui->StreetLabel->hide();
        ui->_street->hide();
        ui->_myphone->setPlaceholderText(tr("Die Nummer muss bei Quoka online in den Kontakten sein"));
    }
    if (shpock) {
        ui->_street->setPlaceholderText(tr("Bitte gib Deine Adresse oder Straße  an"));
        for (QWidget *widget :
             {static_cast<QWidget *>(ui->ContactHeaderLabel), static_cast<QWidget *>(ui->NameLabel),
              static_cast<QWidget *>(ui->ZipLabel), static_cast<QWidget *>(ui->PhoneLabel),
              static_cast<QWidget *>(ui->_myname), static_cast<QWidget *>(ui->_postalcode),
              static_cast<QWidget *>(ui->_myphone), static_cast<QWidget *>(ui->AccountLine)})
            removeRow(widget);
        ui->StreetAddInfo->show();
        ui->CityLabel->setText(tr("Standort *"));
        ui->StreetLabel->setText(tr("Suchbegriff"));
        ui->Wohnsitz->show();
        ui->WohnsitzBox->show();
    } else {
        for (QWidget *widget : {static_cast<QWidget *>(ui->StandOrtLine), static_cast<QWidget *>(ui->StreetAddInfo),
                                static_cast<QWidget *>(ui->Wohnsitz), static_cast<QWidget *>(ui->WohnsitzBox)})
            removeRow(widget);
    }
    if (isPlatform(PlatformId::locanto())) {
        removeRow(ui->_myname);
        removeRow(ui->NameLabel);
    }
    for (QWidget *widget : {static_cast<QWidget *>(ui->TokenButton), static_cast<QWidget *>(ui->CompanyAccount),
                            static_cast<QWidget *>(ui->PhoneLabel), static_cast<QWidget *>(ui->_myphone)})
        if (widget->isHidden())
            removeRow(widget);

    ui->tabWidget->setCurrentIndex(0);
    if (!shpock)
        ui->buttonBox->button(QDialogButtonBox::Help)->hide();
    // An existing account is shown only as stored: taken as a new one while it can't be read, OK
    // would store the empty form beside it.
    m_lock = new ReadLock(tr("Das Konto kann gerade nicht gelesen werden"), {ui->tabWidget},
                          ui->buttonBox->button(QDialogButtonBox::Ok),
                          [this, accountId](QString &error) { return loadStored(accountId, error); }, this);
    m_lock->placeAbove(ui->tabWidget);
    m_lock->load();
    adjustSize();
}

bool SetupAccount::loadStored(const QString &accountId, QString &error)
{
    const bool ebay = isPlatform(PlatformId::ebayKleinanzeigen());
    std::optional<AccountItem> stored;
    if (!accountId.isEmpty()) {
        DbRead<std::optional<AccountItem>> read = m_db->SelectAccount(accountId);
        if (!read.ok()) {
            error = read.error();
            return false;
        }
        stored = read.take();
    }
    if (ebay) {
        const OptionRead maxLength = m_db->getOption(QStringLiteral("ebaymaxlegth"));
        if (!maxLength.ok()) {
            error = maxLength.error();
            return false;
        }
        const QString length = maxLength.valueOr(QStringLiteral("65"));
        if (length == QLatin1String("255") || length == QLatin1String("200"))
            ui->_myname->setMaxLength(100);
    }
    // An account deleted meanwhile is taken as a new one, so nothing typed is lost.
    if (stored)
        *m_account = *stored;
    m_account->platform = m_platform;
    loadDataFromAccount(m_account);

    if (ebay) {
        QString token = m_account->token;
        token.remove(QLatin1Char(' '));
        const QString userId =
            Statics::getstr(token, QStringLiteral("\"id\":"), QStringLiteral(",")).remove(QLatin1Char('"'));
        if (!userId.trimmed().isEmpty())
            setOutsideText(ui->label_11, ui->label_11->text() + QStringLiteral(" (Id: %1)"), {userId});
    }
    if (isPlatform(PlatformId::quoka()) && ui->_username->text().isEmpty() && ui->_password->text().isEmpty())
        ui->CompanyAccount->setChecked(true);
    if (isPlatform(PlatformId::shpock()))
        ui->CompanyAccount->setChecked(m_account->iscompany);
    if (isPlatform(PlatformId::willhaben()))
        ui->PartnerId->setFocus();
    else
        ui->_username->setFocus();
    on_PartnerId_textChanged(QString());
    ui->_footer->document()->setModified(false);
    ui->_impress->document()->setModified(false);
    return true;
}

SetupAccount::~SetupAccount()
{
    delete m_lookup;
    delete m_account;
    delete m_db;
    delete ui;
}

void SetupAccount::removeRow(QWidget *widget)
{
    widget->hide();
    ui->formLayout->removeWidget(widget);
}

// ---- record and form ----

void SetupAccount::loadDataFromAccount(AccountItem *account)
{
    if (account->id == 0)
        return;
    m_loading = true;
    selectData(ui->_country, account->country);
    if (isPlatform(PlatformId::shpock()))
        selectData(ui->WohnsitzBox, account->country);
    selectData(ui->CurrencyBox, account->currency);
    ui->_username->setText(account->username);
    ui->_accountname->setText(account->accountname);
    ui->_password->setText(account->password);
    ui->_street->setText(account->street);
    ui->_myname->setText(account->myname);
    ui->_myphone->setText(account->myphone);
    if (isPlatform(PlatformId::willhaben()))
        ui->PartnerId->setText(account->extradata);

    const int open = account->postalcode.indexOf(QLatin1Char('['));
    if (open >= 0) {
        const int close = account->postalcode.indexOf(QLatin1Char(']'), open);
        const QString city = account->postalcode.mid(open + 1, close < 0 ? -1 : close - open - 1).trimmed();
        m_pendingCity = city;
        ui->_postalcode->setText(account->postalcode.left(open).trimmed());
        const int index = ui->_city->findData(city);
        if (index >= 0)
            ui->_city->setCurrentIndex(index);
    } else {
        ui->_postalcode->setText(account->postalcode);
    }
    m_loadedPostalCode = ui->_postalcode->text();
    m_loadedPostalValue = account->postalcode;
    m_loadedCity = account->citylong;

    ui->_impress->setPlainText(account->impress);
    ui->_footer->setPlainText(account->footer);
    ui->_sign->setPlainText(account->signtext);
    ui->AutoResponderText->setPlainText(account->autoresponder);
    ui->IsActive->setChecked(account->active);
    ui->CompanyAccount->setChecked(account->iscompany);
    m_platform = account->platform;

    if (isPlatform(PlatformId::shpock())) {
        ui->_city->clear();
        QString shown = account->citylong;
        const QStringList parts = account->citylong.split(QLatin1Char('|'));
        if (account->citylong.contains(QLatin1Char('|')) && parts.size() > 1)
            shown = parts.at(1);
        ui->_city->addItem(shown, account->citylong);
        ui->_street->clear();
    }
    if (!ui->_password->text().isEmpty()) {
        SimpleCrypt crypt(CryptKeys::accountKey());
        ui->_password->setText(crypt.decryptToString(ui->_password->text()));
    }
    m_loading = false;
}

QString SetupAccount::cityData() const
{
    return ui->_city->count() > 0 && ui->_city->currentIndex() >= 0 ? ui->_city->currentData().toString() : QString();
}

bool SetupAccount::saveDataToAccount(AccountItem *account, const QString &token)
{
    SimpleCrypt crypt(CryptKeys::accountKey());
    account->username = ui->_username->text();
    account->accountname = ui->_accountname->text();
    account->password = crypt.encryptToString(ui->_password->text());
    account->street = ui->_street->text();
    account->myname = ui->_myname->text();
    account->myphone = ui->_myphone->text();

    const QString postalCode = ui->_postalcode->text();
    const QString city = cityData();
    if (!isPlatform(PlatformId::shpock()) && ui->_city->count() > 1 && !city.isEmpty())
        account->postalcode = postalCode + QLatin1Char('[') + city + QLatin1Char(']');
    else
        account->postalcode = postalCode;
    account->citylong = city;
    // A look-up that has not answered (offline, slow service) must not wipe the
    // stored place of an unchanged postal code.
    if (ui->_city->count() == 0 && account->id != 0 && !m_loadedPostalCode.isEmpty()
        && postalCode == m_loadedPostalCode) {
        account->postalcode = m_loadedPostalValue;
        account->citylong = m_loadedCity;
    }

    if (ui->CurrencyBox->currentIndex() >= 0)
        account->currency = ui->CurrencyBox->currentData().toString();
    account->country = ui->_country->currentData().toString();
    if (isPlatform(PlatformId::shpock()))
        account->country = ui->WohnsitzBox->currentData().toString();
    if (isPlatform(PlatformId::willhaben()))
        account->extradata = ui->PartnerId->text();
    account->active = ui->IsActive->isChecked();
    account->iscompany = ui->CompanyAccount->isChecked();
    account->impress = ui->_impress->toPlainText();
    account->footer = ui->_footer->toPlainText();
    account->signtext = ui->_sign->toPlainText();
    account->autoresponder = ui->AutoResponderText->toPlainText();
    account->platform = m_platform;
    account->token = token;
    account->hasshop = 0;
    return m_db->SaveOrUpdateAccount(account);
}

// ---- field slots ----

void SetupAccount::on__impress_textChanged()
{
    ui->ImpressLabel->setText(tr("Impressum (Wenn Gewerblich) - (%1/%2 Zeichen)")
                                  .arg(ui->_impress->toPlainText().size())
                                  .arg(QString::number(kImpressMax)));
}

void SetupAccount::on__myname_textChanged(const QString &text)
{
    Q_UNUSED(text)
    ui->NameLabel->setText(tr("Name") + QStringLiteral(" (%1/%2) *").arg(ui->_myname->text().size())
                                            .arg(ui->_myname->maxLength()));
}

void SetupAccount::on_buttonBox_helpRequested()
{
    if (isPlatform(PlatformId::shpock()))
        openInBrowser(qApp->property("helpurl").toString() + QStringLiteral("/help-shpock"));
}

void SetupAccount::openInBrowser(const QString &url)
{
    Statics::openUrl(url, Statics::getBrowserPath(m_db));
}

void SetupAccount::on_PartnerId_textChanged(const QString &text)
{
    Q_UNUSED(text) // the field's own text counts, also when called by hand
    const QString partnerId = ui->PartnerId->text();
    if (!partnerId.isEmpty()) {
        ui->UsernameLabel->setText(tr("E-Mail *"));
        ui->_password->setEnabled(false);
        ui->_password->clear();
        ui->_password->setPlaceholderText(tr("Keine Eingabe erforderlich"));
        ui->_accountname->setText(partnerId);
    } else {
        ui->_username->setEnabled(true);
        ui->_password->setEnabled(true);
        ui->_username->setPlaceholderText(QString());
        ui->_password->setPlaceholderText(QString());
        ui->UsernameLabel->setText(isPlatform(PlatformId::willhaben()) ? tr("Benutzername *") : tr("E-Mail *"));
    }
}

// ---- location look-up ----

void SetupAccount::on__postalcode_textChanged(const QString &text)
{
    ui->_city->clear();
    ui->_city->setEnabled(false);
    m_lookup->cancel();
    if (!m_loading)
        m_pendingCity.clear();

    if (m_platform.toLower().contains(QLatin1String("willhaben"))) {
        m_lookup->lookUpWillhaben(ui->_country->currentData(Qt::UserRole).toString(), ui->_postalcode->text(),
                                  m_loading);
        return;
    }
    if (text.size() != 5)
        return;
    // An unread copy is asked of the marketplace like an empty one: its answer fills the list.
    const DbRead<QList<LocationLookup::Place>> cached = m_lookup->cachedPlaces(text);
    if (!cached.ok() || cached->isEmpty()) {
        m_lookup->lookUpRelay(ui->_postalcode->text(), m_loading);
        return;
    }
    fillCity(cached.value());
    ui->_city->setEnabled(ui->_city->count() > 1);
}

void SetupAccount::on__street_textChanged(const QString &text)
{
    if (m_loading || text.size() <= 2 || m_platform.toLower() != QLatin1String("shpock"))
        return;
    ui->_city->clear();
    ui->_city->setEnabled(false);
    // The place search needs no session, so no client logs in for it.
    m_lookup->searchShpock(ui->WohnsitzBox->currentText() + QLatin1Char(' ') + text, false);
}

void SetupAccount::takePlaces(LocationLookup::Source source, const QList<LocationLookup::Place> &places)
{
    ui->_city->clear();
    fillCity(places);
    ui->_city->setEnabled(source == LocationLookup::Willhaben ? ui->_city->count() > 0 : ui->_city->count() > 1);
}

void SetupAccount::fillCity(const QList<LocationLookup::Place> &places)
{
    for (const LocationLookup::Place &place : places)
        ui->_city->addItem(place.name, place.id);
    if (!m_pendingCity.isEmpty()) {
        const int index = ui->_city->findData(m_pendingCity);
        if (index >= 0)
            ui->_city->setCurrentIndex(index);
        m_pendingCity.clear();
    }
}
