#include "editor/additem.h"

#include "marketplaces/api_ebay_kleinanzeigen.h"
#include "marketplaces/locationlookup.h"
#include "storage/dbfunc.h"
#include "ui_additem.h"

#include <QDebug>
#include <QTimer>

namespace {
const int kPostalCodeLength = 5;
}

void AddItem::on_postalcode_textChanged(const QString &text)
{
    if (saleMode)
        return;
    ui->city->clear();
    ui->city->setEnabled(false);
    if (text.length() != kPostalCodeLength)
        return;
    // While the editor is being built it never waits for the relay: a code the cache
    // does not know is asked once the editor is up.
    lookUpPostalCode(text, !loading);
}

void AddItem::lookUpPostalCode(const QString &code, bool mayAsk)
{
    const DbRead<DbRows> read = db->select(QStringLiteral("SELECT zipname,zipid FROM ziplist WHERE zipcode=?"), {code});
    // A cache that could not be read is asked past: the places come from the service, and are not cached twice.
    const bool cacheRead = read.ok();
    if (!cacheRead)
        qWarning().noquote() << "Postal code cache could not be read:" << read.error();
    const DbRows cached = cacheRead ? read.value() : DbRows();
    if (!cached.isEmpty()) {
        for (const DbRow &row : cached)
            ui->city->addItem(row.value(QStringLiteral("zipname")).toString(), row.value(QStringLiteral("zipid")).toString());
        ui->city->setEnabled(cached.size() > 1);
        return;
    }
    if (!mayAsk) {
        QTimer::singleShot(0, this, [this, code]() {
            if (ui->postalcode->text() != code || ui->city->count() > 0)
                return;
            lookUpPostalCode(code, true);
            selectStoredPlace(pendingPlace);
        });
        return;
    }

    const QString answer = Api_Ebay_Kleinanzeigen::GetZipCitys(ui->postalcode->text());
    if (answer.isEmpty())
        return;
    bool parsed = false;
    QString error;
    // A place without a readable number or position is left out, never offered as place 0.
    const QList<LocationLookup::RelayPlace> places = LocationLookup::parseRelayAnswer(answer.toUtf8(), parsed, error);
    if (!parsed) {
        qWarning().noquote() << "Json Fehler bei Postleitzahlabfrage: " + error;
        return;
    }
    // The request waited in an event loop: the field may hold another code by now.
    const bool stillShown = ui->postalcode->text() == code;
    if (stillShown)
        ui->city->clear();
    for (const LocationLookup::RelayPlace &place : places) {
        if (stillShown)
            ui->city->addItem(place.name, place.id);
        // Only a cache: a place not kept is asked for again next time.
        if (cacheRead
            && !db->executeSQL(QStringLiteral("INSERT INTO ziplist (zipname,zipid,zipcode,ziplat,ziplng) VALUES (?,?,?,?,?)"),
                               {place.name, place.id.toLongLong(), code.trimmed(), place.lat, place.lng}))
            qWarning().noquote() << "Postal code place not cached:" << db->lastError;
    }
    if (stillShown)
        ui->city->setEnabled(ui->city->count() > 1);
}

void AddItem::selectStoredPlace(const QString &locationId)
{
    if (locationId.isEmpty())
        return;
    for (int i = 0; i < ui->city->count(); ++i) {
        if (ui->city->itemData(i).toString() == locationId) {
            ui->city->setCurrentIndex(i);
            return;
        }
    }
}
