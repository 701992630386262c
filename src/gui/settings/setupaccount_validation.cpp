// The account dialog's credential check and the completion of contact data.
#include "settings/setupaccount.h"

#include "ui_setupaccount.h"

#include "common/shownerror.h"
#include "common/statics.h"
#include "marketplaces/api_ebay_kleinanzeigen.h"
#include "marketplaces/api_marktde.h"
#include "marketplaces/api_quoka.h"
#include "marketplaces/api_willhaben.h"
#include "storage/accountdatabase.h"
#include "storage/cryptkeys.h"
#include "storage/platformid.h"
#include "storage/simplecrypt.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace {
QString encipheredTrimmed(const QString &password)
{
    SimpleCrypt crypt(CryptKeys::accountKey());
    return crypt.encryptToString(password.trimmed());
}

// The value of an HTML form field: from its name marker to the next ">", then
// the text between value=" and the next double quote.
QString formValue(const QString &html, const QString &field)
{
    const QString tag = Statics::getstr(html, QStringLiteral("name=\"") + field, QStringLiteral(">"));
    return Statics::getstr(tag, QStringLiteral("value=\""), QStringLiteral("\""));
}

// The cell of an administration table row found by its label.
QString rowValue(const QString &html, const QString &label)
{
    QString cell = Statics::getstr(html, label, QStringLiteral("</tr>"));
    cell = Statics::getstr(cell, QStringLiteral("<td"), QStringLiteral("</td>"));
    return Statics::getstr(cell, QStringLiteral(">"), QString());
}
} // namespace

bool SetupAccount::validateAccount(QString &answer)
{
    const QString platform = m_platform.toLower();
    const bool ebay = platform == PlatformId::ebayKleinanzeigen().toLower();
    if (ebay && ui->_username->text() == m_lastUser && ui->_password->text() == m_lastPassword && m_attempts == 3) {
        Statics::showMessage(this,
                             tr("Die Zugangsdaten wurden nicht verändert und bereits als ungültig zurückgewiesen. "
                                "Prüfe Deine Eingabe."),
                             2);
        return false;
    }
    m_lastUser = ui->_username->text();
    m_lastPassword = ui->_password->text();
    ++m_attempts;

    const QString user = ui->_username->text().trimmed();
    const QString password = encipheredTrimmed(ui->_password->text());
    std::unique_ptr<IApi> client;
    const bool quoka = platform == PlatformId::quoka().toLower();
    if (ebay)
        client.reset(new Api_Ebay_Kleinanzeigen(user, password, QString(), nullptr));
    else if (platform == PlatformId::marktDe())
        client.reset(new Api_MarktDe(user, password, nullptr));
    else if (quoka)
        client.reset(new Api_Quoka(user, password, QString(), m_db));
    if (!client) {
        Statics::showMessage(this, tr("Ungültiger Kontentyp"), 2);
        return false;
    }

    bool commercial = false;
    if (client->ValidateAccount(answer, commercial, false))
        return true;
    QString message = shownError(client->GetLastErrorMessage());
    if (!quoka && answer.contains(QLatin1String("Unknown user")))
        message = tr("Benutzername oder Passwort falsch, bitte prüfe Deine Eingaben");
    client.reset();
    Statics::showMessage(this, message, 1);
    return false;
}

void SetupAccount::on__password_editingFinished()
{
    if (!ui->_username->text().isEmpty() && !ui->_password->text().isEmpty())
        tryToCompleteData(m_platform);
}

void SetupAccount::on__username_editingFinished()
{
    if (ui->_username->text().isEmpty() || ui->_password->text().isEmpty())
        return;
    tryToCompleteData(m_platform);
    if (ui->_accountname->text().isEmpty()) {
        const QString user = ui->_username->text();
        ui->_accountname->setText(user.contains(QLatin1Char('@')) ? user.section(QLatin1Char('@'), 0, 0) : user);
    }
}

void SetupAccount::on_TokenButton_clicked()
{
    // The button is never shown; the hint stays empty.
    Q_UNUSED(m_tokenHint)
}

void SetupAccount::tryToCompleteData(const QString &platform)
{
    if (ui->_username->text().isEmpty() || ui->_password->text().isEmpty() || !ui->_postalcode->text().isEmpty())
        return;
    // The clients wait in a local event loop; a second editing-finished meanwhile must not start another.
    if (m_completing)
        return;
    m_completing = true;
    const QString lower = platform.toLower();
    if (lower == PlatformId::ebayKleinanzeigen().toLower())
        tryToCompleteEbayData();
    else if (lower == PlatformId::marktDe())
        tryToCompleteMarktDeData();
    else if (lower == PlatformId::quoka().toLower())
        tryToCompleteQuokaData();
    else if (lower == PlatformId::willhaben())
        tryToCompleteWillhabenData();
    m_completing = false;
}

void SetupAccount::tryToCompleteMarktDeData()
{
}

void SetupAccount::tryToCompleteQuokaData()
{
}

void SetupAccount::tryToCompleteEbayData()
{
    Api_Ebay_Kleinanzeigen client(ui->_username->text().trimmed(), encipheredTrimmed(ui->_password->text()),
                                  QString(), nullptr);
    QString answer;
    bool commercial = false;
    if (client.ValidateAccount(answer, commercial, true))
        applyEbayProfile(answer);
}

void SetupAccount::applyEbayProfile(const QString &answer)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()
        || !document.object().value(QStringLiteral("preferences")).isObject())
        return;
    const QJsonObject preferences = document.object().value(QStringLiteral("preferences")).toObject();
    if (preferences.contains(QStringLiteral("contactName")) && ui->_myname->text().isEmpty())
        ui->_myname->setText(preferences.value(QStringLiteral("contactName")).toString());
    if (preferences.contains(QStringLiteral("phoneNumber")) && ui->_myphone->text().isEmpty())
        ui->_myphone->setText(preferences.value(QStringLiteral("phoneNumber")).toVariant().toString());
    if (preferences.contains(QStringLiteral("imprint")) && ui->_impress->toPlainText().isEmpty())
        ui->_impress->setPlainText(preferences.value(QStringLiteral("imprint")).toString());
    if (!preferences.contains(QStringLiteral("address")))
        return;
    const QJsonObject address = preferences.value(QStringLiteral("address")).toObject();
    if (ui->_street->text().isEmpty() && address.contains(QStringLiteral("street")))
        ui->_street->setText(address.value(QStringLiteral("street")).toString());
    const QJsonObject location = address.value(QStringLiteral("location")).toObject();
    if (ui->_postalcode->text().isEmpty() && location.contains(QStringLiteral("name"))) {
        const QStringList parts = location.value(QStringLiteral("name")).toString().split(QLatin1Char(' '));
        if (parts.size() >= 2)
            ui->_postalcode->setText(parts.first());
    }
}

void SetupAccount::tryToCompleteWillhabenData()
{
    const QString user = ui->_username->text().trimmed();
    // The hash is hex, but "_" is a wildcard of LIKE: match it literally. Left in place, the
    // old session would answer for the account typed now: the completion is skipped then.
    if (!m_db->executeSQL(QStringLiteral("DELETE FROM options WHERE optionname LIKE ? ESCAPE '!'"),
                          {Statics::HashString(user) + QStringLiteral("!_t%")})) {
        qWarning().noquote() << "The old willhaben session could not be removed, no completion:" << m_db->lastError;
        return;
    }
    Api_Willhaben client(user, encipheredTrimmed(ui->_password->text()), ui->PartnerId->text(), QString(), m_db);
    QString answer;
    bool commercial = false;
    if (!client.ValidateAccount(answer, commercial, true))
        return;
    applyWillhabenUserData(client.GetUserData());
}

void SetupAccount::applyWillhabenUserData(const QString &data)
{
    const QString partnerId = ui->PartnerId->text();
    if (!partnerId.isEmpty()) {
        const QString company = rowValue(data, QStringLiteral("Firmenname"));
        if (!company.isEmpty())
            ui->_myname->setText(company);
        const QString phone = rowValue(data, QStringLiteral("Telefon")).trimmed();
        if (!phone.isEmpty())
            ui->_myphone->setText(phone);
        QString address = rowValue(data, QStringLiteral("Firmenadresse")).trimmed();
        address.remove(QLatin1Char('\r'));
        address.remove(QLatin1Char('\n'));
        while (address.contains(QLatin1String("  ")))
            address.replace(QLatin1String("  "), QLatin1String(" "));
        address.replace(QLatin1String(" , "), QLatin1String(","));
        address.replace(QLatin1String(", "), QLatin1String(","));
        address.replace(QLatin1String(" ,"), QLatin1String(","));
        const QStringList parts = address.split(QLatin1Char(','));
        if (!parts.isEmpty())
            ui->_street->setText(parts.at(0));
        if (parts.size() >= 2) {
            const int blank = parts.at(1).indexOf(QLatin1Char(' '));
            ui->_postalcode->setText(blank < 0 ? QString() : parts.at(1).left(blank));
        }
        QString country;
        if (address.contains(QLatin1String("Deutschland")))
            country = QStringLiteral("Deutschland");
        else if (address.contains(QLatin1String("sterreich")))
            country = QStringLiteral("Österreich");
        else if (address.contains(QLatin1String("Schweiz")))
            country = QStringLiteral("Schweiz");
        const int index = country.isEmpty() ? -1 : ui->_country->findText(country);
        if (index >= 0)
            ui->_country->setCurrentIndex(index);
        ui->_accountname->setText(partnerId);
        return;
    }

    // Private accounts: the user interface answers in JSON; an HTML profile form is read as well.
    QString firstName;
    QString lastName;
    QString postalCode;
    QString phone;
    QString countryId;
    const QJsonDocument document = QJsonDocument::fromJson(data.toUtf8());
    if (document.isObject()) {
        const QJsonObject user = document.object();
        firstName = user.value(QStringLiteral("firstName")).toString();
        lastName = user.value(QStringLiteral("lastName")).toString();
        postalCode = user.value(QStringLiteral("addressPostcode")).toVariant().toString();
        phone = user.value(QStringLiteral("telephone")).toVariant().toString();
        countryId = user.value(QStringLiteral("countryId")).toVariant().toString();
    } else {
        firstName = formValue(data, QStringLiteral("firstName"));
        lastName = formValue(data, QStringLiteral("lastName"));
        postalCode = formValue(data, QStringLiteral("addressPostcode"));
        phone = formValue(data, QStringLiteral("telephone"));
        const QString select = Statics::getstr(data, QStringLiteral("name=\"countryId"), QStringLiteral("</select>"));
        for (const QString &option : select.split(QStringLiteral("</option>"))) {
            if (option.contains(QLatin1String("selected"))) {
                countryId = QString::number(
                    Statics::getstr(option, QStringLiteral("value=\""), QStringLiteral("\"")).toInt());
                break;
            }
        }
    }
    const QString name = (firstName + QLatin1Char(' ') + lastName).trimmed();
    if (!name.isEmpty())
        ui->_myname->setText(name);
    if (!postalCode.trimmed().isEmpty())
        ui->_postalcode->setText(postalCode.trimmed());
    if (!phone.trimmed().isEmpty())
        ui->_myphone->setText(phone.trimmed());
    const int index = countryId.isEmpty() ? -1 : ui->_country->findData(countryId);
    if (index >= 0)
        ui->_country->setCurrentIndex(index);
}
