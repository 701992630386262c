#include "editor/additem.h"

#include "adactions/outboxqueue.h"
#include "adlist/adrowstyle.h"
#include "common/outsidetext.h"
#include "common/statics.h"
#include "marketplaces/api_marktde.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"
#include "ui_additem.h"

#include <QSet>

namespace {
// A combo box entry by its item data read as an integer; -1 when there is none.
int entryOf(const QComboBox *list, const QVariant &value)
{
    const int wanted = value.toInt();
    for (int i = 0; i < list->count(); ++i) {
        if (list->itemData(i).toInt() == wanted)
            return i;
    }
    return -1;
}

bool isOnline(const QVariant &active, const QString &state)
{
    return active.toInt() == 1 && (state.contains(QLatin1String("ACTIVE")) || state == QLatin1String("PAUSED"));
}
}

void AddItem::loadEditData()
{
    hasQuokaId = false;
    hasWillhabenId = false;
    loading = true;
    if (itemIds.size() == 1)
        loadSingle(itemIds.first());
    else if (itemIds.isEmpty())
        loadNew();
    else
        loadBatch();
    loading = false;
    if (closedWhileLoading)
        return;

    for (QComboBox *list : {ui->account, ui->account_marktde, ui->account_quoka, ui->account_gebraucht,
                            ui->account_shpock, ui->account_willhaben, ui->account_locanto}) {
        if (list->currentIndex() < 0 && list->count() > 0)
            list->setCurrentIndex(0);
    }
    on_title_textChanged(QString());
}

void AddItem::loadSingle(const QString &id)
{
    ui->pricetype_3->hide();
    ui->pricetype_4->hide();
    const DbRead<DbRows> read = db->select(QStringLiteral("SELECT * FROM items WHERE id=?"), {Dbfunc::idValue(id)});
    if (!read.ok()) {
        refuseUnread(read.error());
        return;
    }
    const DbRows &rows = read.value();
    if (rows.isEmpty()) {
        Statics::showMessage(this, tr("Der Datensatz ist nicht mehr vorhanden"), 0);
        closedWhileLoading = true;
        emit RemoveMeFromList(this);
        done(0);
        return;
    }
    const DbRow &row = rows.first();
    QString platformError;
    const auto platformRow = [&](const QString &platform) {
        const DbRead<DbRows> found =
            db->select(QStringLiteral("SELECT * FROM ip_items_platforms WHERE ip_platformtype LIKE ? AND ip_parentid = ?"),
                       {platform, Dbfunc::idValue(id)});
        if (!found.ok() && platformError.isEmpty())
            platformError = found.error().isEmpty() ? QStringLiteral("?") : found.error();
        return !found.ok() || found.value().isEmpty() ? DbRow() : found.value().first();
    };
    const DbRow gebraucht = platformRow(PlatformId::gebraucht());
    const DbRow shpock = platformRow(PlatformId::shpock());
    const DbRow locanto = platformRow(PlatformId::locanto());
    const DbRow willhaben = platformRow(PlatformId::willhaben());
    if (!platformError.isEmpty()) {
        refuseUnread(platformError);
        return;
    }
    const auto text = [&](const char *column) { return row.value(QLatin1String(column)).toString(); };
    const auto chooseAccount = [](QComboBox *list, const QVariant &value) { list->setCurrentIndex(entryOf(list, value)); };

    if (!text("quokaid").isEmpty()) {
        hasQuokaId = true;
        setOutsideText(ui->quoka_active, ui->quoka_active->text() + QStringLiteral(" (%1)"), {text("quokaid")});
    }
    ui->TrackingEdit->setText(text("keywords"));
    ebayCatAttr = text("attribute");
    marktdeCatAttr = text("marktdecatattr");
    ebayCatId = text("categoryid");
    ebayCatText = text("category");
    marktdeCatId = text("marktdecatid");
    quokaCatId = text("quokacatid");
    chooseAccount(ui->account, row.value(QStringLiteral("account")));
    chooseAccount(ui->account_marktde, row.value(QStringLiteral("account_marktde")));
    chooseAccount(ui->account_quoka, row.value(QStringLiteral("account_quoka")));
    struct PlatformPreset
    {
        const DbRow *row;
        QString *id;
        QString *text;
        QString *attributes;
        QComboBox *account;
    };
    const QList<PlatformPreset> presets{
        {&gebraucht, &gebrauchtCatId, &gebrauchtCatText, &gebrauchtCatAttr, ui->account_gebraucht},
        {&shpock, &shpockCatId, &shpockCatText, &shpockCatAttr, ui->account_shpock},
        {&locanto, &locantoCatId, &locantoCatText, &locantoCatAttr, ui->account_locanto},
        {&willhaben, &willhabenCatId, &willhabenCatText, &willhabenCatAttr, ui->account_willhaben}};
    for (const PlatformPreset &preset : presets) {
        if (preset.row->isEmpty())
            continue;
        *preset.id = preset.row->value(QStringLiteral("ip_catid")).toString();
        *preset.text = preset.row->value(QStringLiteral("ip_cattext")).toString();
        chooseAccount(preset.account, preset.row->value(QStringLiteral("ip_account")));
        *preset.attributes = preset.row->value(QStringLiteral("ip_catattr")).toString();
    }
    if (!shpock.isEmpty())
        ui->ShpockTitle->setText(shpock.value(QStringLiteral("ip_title")).toString());
    const QString willhabenId = willhaben.value(QStringLiteral("ip_itemid")).toString();
    if (!willhabenId.isEmpty()) {
        hasWillhabenId = true;
        setOutsideText(ui->willhaben_active, ui->willhaben_active->text() + QStringLiteral(" (%1)"), {willhabenId});
    }
    const int marker = entryOf(ui->Marker, row.value(QStringLiteral("marker")));
    if (marker >= 0)
        ui->Marker->setCurrentIndex(marker);
    ui->desc->setPlainText(text("desc"));
    ui->desc->document()->setModified(false);
    ui->price->setText(QString::number(row.value(QLatin1String(saleMode ? "sale_price" : "price")).toInt()));
    ui->land->setText(text("sale_ship_country"));
    const int priceType = row.value(QStringLiteral("pricetype")).toInt();
    const QList<QRadioButton *> types{ui->pricetype_0, ui->pricetype_1, ui->pricetype_2, ui->pricetype_3, ui->pricetype_4};
    if (priceType >= 0 && priceType < types.size() && !text("pricetype").isEmpty())
        types[priceType]->setChecked(true);
    ui->myname->setText(text("myname").trimmed());
    ui->myphone->setText(text("myphone").trimmed());

    const QString postal = text("postalcode").trimmed();
    if (!postal.contains(QLatin1Char('['))) {
        ui->postalcode->setText(postal);
    } else {
        pendingPlace = Statics::getstr(postal, QStringLiteral("["), QStringLiteral("]")).trimmed();
        ui->postalcode->setText(Statics::getstr(postal, QString(), QStringLiteral("[")).trimmed());
        selectStoredPlace(pendingPlace);
    }
    ui->street->setText(text("street").trimmed());
    if (saleMode) {
        const int sold = ui->city->findText(text("sale_on"), Qt::MatchExactly);
        ui->city->setCurrentIndex(sold > 0 ? sold : 0);
    }
    const int adType = row.value(QStringLiteral("adtype")).toInt();
    const int company = row.value(QStringLiteral("company")).toInt();
    ui->adtype->setCurrentIndex(adType != 0 || (company != 0 && company != 1) ? 1 : 0);
    ui->DisableAutoExtend->setChecked(row.value(QStringLiteral("disableextend")).toInt() == 1);
    const int shipping = ui->ShipOptionQuoka->findData(text("shippingprovided"));
    if (shipping >= 0)
        ui->ShipOptionQuoka->setCurrentIndex(shipping);
    ui->notes->setPlainText(text("notes"));
    ui->AutoResponder->setPlainText(text("autoresponder"));
    const QList<QLineEdit *> free{ui->free01, ui->free02, ui->free03, ui->free04, ui->free05};
    for (int i = 0; i < free.size(); ++i)
        free[i]->setText(row.value(QStringLiteral("free_0%1").arg(i + 1)).toString());
    ui->sku->setText(text("sku"));
    GenerateImages(row);
    if (row.value(QStringLiteral("ebay_active")).toInt() == 1)
        ui->ebay_active->setChecked(true);
    if (row.value(QStringLiteral("marktde_active")).toInt() == 1)
        ui->marktde_active->setChecked(true);
    if (row.value(QStringLiteral("quoka_active")).toInt() == 1)
        ui->quoka_active->setChecked(true);
    ui->ShipOptionQuoka->setEnabled(row.value(QStringLiteral("quoka_active")).toInt() == 1);
    const QList<QPair<const DbRow *, QCheckBox *>> platformBoxes{{&gebraucht, ui->gebraucht_active},
                                                                 {&shpock, ui->shpock_active},
                                                                 {&locanto, ui->locanto_active},
                                                                 {&willhaben, ui->willhaben_active}};
    for (const auto &platform : platformBoxes) {
        if (!platform.first->isEmpty() && platform.first->value(QStringLiteral("ip_active")).toInt() == 1)
            platform.second->setChecked(true);
    }
    ui->title->setText(text("title"));

    struct Lock
    {
        QCheckBox *box;
        QComboBox *account;
        bool *changeable;
        bool online;
    };
    const auto rowOnline = [](const DbRow &platform) {
        return !platform.isEmpty() &&
               isOnline(platform.value(QStringLiteral("ip_active")), platform.value(QStringLiteral("ip_state")).toString());
    };
    const QList<Lock> locks{
        {ui->ebay_active, ui->account, &ebayChangeable, isOnline(row.value(QStringLiteral("ebay_active")), text("state"))},
        {ui->marktde_active, ui->account_marktde, &marktdeChangeable,
         isOnline(row.value(QStringLiteral("marktde_active")), text("marktdestate"))},
        {ui->quoka_active, ui->account_quoka, &quokaChangeable,
         isOnline(row.value(QStringLiteral("quoka_active")), text("quokastate"))},
        {ui->gebraucht_active, ui->account_gebraucht, &gebrauchtChangeable, rowOnline(gebraucht)},
        {ui->shpock_active, ui->account_shpock, &shpockChangeable, rowOnline(shpock)},
        {ui->willhaben_active, ui->account_willhaben, &willhabenChangeable, rowOnline(willhaben)},
        {ui->locanto_active, ui->account_locanto, &locantoChangeable, rowOnline(locanto)}};
    const int folder = row.value(QStringLiteral("folder")).toInt();
    const bool posted = folder == -9 || folder == -7 || folder == -2;
    for (const Lock &lock : locks) {
        if (posted && lock.online) {
            lock.box->setEnabled(false);
            lock.account->setEnabled(false);
        } else {
            if (posted)
                *lock.changeable = true;
            lock.account->setEnabled(lock.box->isChecked());
        }
    }
    if (posted) {
        adtypeLocked = true;
        ui->adtype->setEnabled(false);
    }
    targetFolderId = folder;

    // Why a held or failed ad waits, whole: its row in the list has room for a line of it.
    const QString status = text("lasterror").trimmed();
    if (AdRowStyle::showsStatus(folder) && AdRowStyle::isErrorStatus(status)) {
        const bool held = row.value(QStringLiteral("is_edit")).toInt() == OutboxQueue::kResultUnknown;
        ui->statusLabel->setText(wrappableText((held ? tr("Angehalten: %1") : tr("Fehlgeschlagen: %1")).arg(status), false));
        ui->statusFrame->show();
    }

    // MarktDe takes a price only in its price categories.
    if (!marktdeCatId.isEmpty() && !Api_MarktDe::isPriceOK(marktdeCatId))
        setPrice(false);

    const QList<QPair<QComboBox *, QCheckBox *>> empties{
        {ui->account, ui->ebay_active},          {ui->account_gebraucht, ui->gebraucht_active},
        {ui->account_shpock, ui->shpock_active}, {ui->account_locanto, ui->locanto_active},
        {ui->account_willhaben, ui->willhaben_active}, {ui->account_marktde, ui->marktde_active},
        {ui->account_quoka, ui->quoka_active}};
    for (const auto &platform : empties) {
        if (platform.first->count() == 0)
            platform.second->setChecked(false);
    }
    ui->ShipOptionQuoka->setEnabled(ui->quoka_active->isChecked());
    if (ui->myname->text().isEmpty() && ui->myphone->text().isEmpty() && ui->street->text().isEmpty() &&
        ui->postalcode->text().isEmpty())
        ui->showContact->setChecked(false);
    if (ui->marktde_active->isChecked()) {
        ui->pricetype_3->show();
        ui->pricetype_4->show();
    }
}

void AddItem::loadNew()
{
    ui->pricetype_3->hide();
    ui->pricetype_4->hide();
    ui->showContact->setChecked(false);
    GenerateImages(QMap<QString, QVariant>());
    ui->ebay_active->setChecked(ui->account->count() > 0);
    ui->account->setEnabled(true);
    const QList<QPair<QCheckBox *, QComboBox *>> others{
        {ui->marktde_active, ui->account_marktde},   {ui->quoka_active, ui->account_quoka},
        {ui->gebraucht_active, ui->account_gebraucht}, {ui->shpock_active, ui->account_shpock},
        {ui->locanto_active, ui->account_locanto},   {ui->willhaben_active, ui->account_willhaben}};
    for (const auto &platform : others) {
        platform.first->setChecked(false);
        platform.second->setEnabled(false);
    }
    targetFolderId = (folderId == -10 || folderId > 0) ? folderId : -10;

    struct Preset
    {
        const char *category;
        const char *attributes;
        QString *id;
        QString *attr;
        QComboBox *account;
        QCheckBox *box;
    };
    QString quokaAttr;
    const QList<Preset> presets{
        {"cat_markt", "attr_markt", &marktdeCatId, &marktdeCatAttr, ui->account_marktde, ui->marktde_active},
        {"cat_quoka", nullptr, &quokaCatId, nullptr, ui->account_quoka, ui->quoka_active},
        {"cat_shpock", "attr_shpock", &shpockCatId, &shpockCatAttr, ui->account_shpock, ui->shpock_active},
        {"cat_gebraucht", "attr_gebraucht", &gebrauchtCatId, &gebrauchtCatAttr, ui->account_gebraucht,
         ui->gebraucht_active},
        {"cat_willhaben", "attr_willhaben", &willhabenCatId, &willhabenCatAttr, ui->account_willhaben,
         ui->willhaben_active}};
    QSet<qint64> seen;
    qint64 folder = targetFolderId;
    // The nearest folder with a preset wins; a folder seen twice ends the walk.
    while (!seen.contains(folder)) {
        seen.insert(folder);
        const DbRead<DbRows> read = db->select(QStringLiteral("SELECT * FROM folders WHERE id=?"), {folder});
        // A new ad without the folder's presets would be saved without the categories the seller set for it.
        if (!read.ok()) {
            refuseUnread(read.error());
            return;
        }
        if (read.value().isEmpty())
            break;
        const DbRow &row = read.value().first();
        folder = row.value(QStringLiteral("folderparentid")).toLongLong();
        if (ebayCatId.isEmpty() && ebayCatAttr.isEmpty()) {
            ebayCatId = row.value(QStringLiteral("cat_ebay")).toString();
            ebayCatAttr = row.value(QStringLiteral("attr_ebay")).toString();
        }
        for (const Preset &preset : presets) {
            const QString category = row.value(QLatin1String(preset.category)).toString();
            const bool free = preset.id->isEmpty() && (!preset.attr || preset.attr->isEmpty());
            if (category.isEmpty() || !free)
                continue;
            *preset.id = category;
            if (preset.attr)
                *preset.attr = row.value(QLatin1String(preset.attributes)).toString();
            if (preset.account->count() > 0) {
                preset.account->setCurrentIndex(0);
                preset.box->setChecked(true);
            }
        }
    }
    ui->ShipOptionQuoka->setEnabled(ui->quoka_active->isChecked());
}

void AddItem::loadBatch()
{
    ui->price->setToolTip(tr("Du kannst Preisanpassungen mit z.B. +1 oder -1 machen, auch prozentual mit -10%"));
    ui->DisableAutoExtend->setTristate(true);
    ui->DisableAutoExtend->setCheckState(Qt::PartiallyChecked);
    ui->showContact->setText(
        tr("Kontaktdaten entfernen. Es werden automatisch die beim Konto hinterlegten Kontaktdaten verwendet"));
    ui->showContact->setChecked(false);
    ui->ShipOptionQuoka->insertItem(0, tr("-- Keine Änderung --"), 0);
    ui->ShipOptionQuoka->setCurrentIndex(0);
    const QList<QCheckBox *> boxes{ui->ebay_active,    ui->marktde_active, ui->quoka_active,    ui->gebraucht_active,
                                   ui->shpock_active, ui->locanto_active, ui->willhaben_active};
    for (QCheckBox *box : boxes) {
        box->setTristate(true);
        box->setCheckState(Qt::PartiallyChecked);
    }
    ebayChangeable = marktdeChangeable = quokaChangeable = gebrauchtChangeable = shpockChangeable =
        locantoChangeable = willhabenChangeable = true;
    GenerateImages(QMap<QString, QVariant>());
    ui->bundleFrame->show();
    ui->pricetype_none->setChecked(true);
    for (QComboBox *list : {ui->account, ui->account_marktde, ui->account_quoka, ui->account_gebraucht,
                            ui->account_shpock, ui->account_locanto, ui->account_willhaben, ui->adtype}) {
        list->insertItem(0, tr("-- Keine Änderung --"), 0);
        list->setCurrentIndex(0);
    }
    if (folderId == -9 || folderId == -7) {
        adtypeLocked = true;
        ui->adtype->setEnabled(false);
    }
    ebayCatId = marktdeCatId = quokaCatId = gebrauchtCatId = shpockCatId = locantoCatId = willhabenCatId =
        QStringLiteral("NONE");
}
