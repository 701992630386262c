#include "editor/additem.h"

#include "adlist/picturecache.h"
#include "categories/categories.h"
#include "common/shownerror.h"
#include "common/statics.h"
#include "common/thumbnail.h"
#include "editor/picturewidget.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"
#include "ui_additem.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>

namespace {
int pictureColumns()
{
    const QVariant value = qApp->property("ebaymaxlegth");
    return value.isValid() && value.toInt() >= 200 ? 40 : 20;
}

QString pictureColumn(int n)
{
    return n == 1 ? QStringLiteral("image") : QStringLiteral("image%1").arg(n);
}

bool categoryMissing(const QString &id)
{
    return id.isEmpty() || id == QLatin1String("0");
}

// The name a picture from outside gets in the ad picture folder.
QString cleanedPictureName(const QString &fileName)
{
    QString name = fileName;
    name.replace(QLatin1Char('.'), QStringLiteral("AAAA"));
    name.remove(QLatin1Char(' '));
    name.remove(QRegularExpression(QStringLiteral("[^a-zA-Z\\d\\s]")));
    name.replace(QStringLiteral("AAAA"), QStringLiteral("."));
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")) + QLatin1Char('_') + name;
}

// A price as typed: a whole number, or a change (+10, -5, +10%, -10%).
struct PriceInput
{
    bool valid = false;
    bool relative = false;
    bool percent = false;
    qlonglong amount = 0; // the number, with its sign for a change
};

PriceInput parsePrice(const QString &text, bool changeAllowed)
{
    PriceInput price;
    static const QRegularExpression number(QStringLiteral("^\\d{1,12}$"));
    static const QRegularExpression change(QStringLiteral("^([+-])(\\d{1,12})(%?)$"));
    if (number.match(text).hasMatch()) {
        price.valid = true;
        price.amount = text.toLongLong();
        return price;
    }
    const QRegularExpressionMatch match = change.match(text);
    if (!changeAllowed || !match.hasMatch())
        return price;
    price.valid = price.relative = true;
    price.percent = !match.captured(3).isEmpty();
    price.amount = match.captured(2).toLongLong() * (match.captured(1) == QLatin1String("-") ? -1 : 1);
    return price;
}

// An added amount or a percentage applied to each ad's own price; the number is bound.
bool changePrice(Dbfunc *db, const QString &column, const PriceInput &price, const QString &condition)
{
    const QString cast = db->isMysql ? QStringLiteral("DECIMAL") : QStringLiteral("FLOAT");
    const QString change = price.percent ? QStringLiteral("%1=ROUND((CAST(%1 AS %2)/100)*(100+?))").arg(column, cast)
                                         : QStringLiteral("%1=%1+?").arg(column);
    return db->executeSQL(QStringLiteral("UPDATE items SET ") + change + QStringLiteral(" WHERE ") + condition,
                          {price.amount});
}

// One ad's UPDATE with its rows before and after; false with the reason when it failed.
bool updateAdRow(Dbfunc *db, const QString &id, const QMap<QString, QVariant> &values, const QString &priceColumn,
                 const PriceInput &price, DbRow &before, DbRow &after, QString &error)
{
    const QVariantList key{Dbfunc::idValue(id)};
    const QString condition = QStringLiteral("id=") + QString::number(id.toLongLong());
    const DbRead<DbRows> rows = db->select(QStringLiteral("SELECT * FROM items WHERE id = ?"), key);
    if (!rows.ok()) {
        error = Dbfunc::failureCause(rows.error());
        return false;
    }
    if (rows.value().isEmpty()) {
        error = AddItem::tr("Der Datensatz ist nicht mehr vorhanden");
        return false;
    }
    before = rows.value().first();
    bool written = values.isEmpty() || db->updateSqlClean(values, QStringLiteral("items"), condition);
    if (written && price.relative)
        written = changePrice(db, priceColumn, price, condition);
    if (!written) {
        error = Dbfunc::failureCause(db->lastError);
        return false;
    }
    const DbRead<DbRows> stored = db->select(QStringLiteral("SELECT * FROM items WHERE id = ?"), key);
    if (!stored.ok()) {
        error = Dbfunc::failureCause(stored.error());
        return false;
    }
    after = stored.value().value(0);
    return true;
}

// Runs a save as one transaction: the window changes only after the database did.
class Transaction
{
public:
    explicit Transaction(Dbfunc *db)
        : m_connection(db->database())
        , m_open(m_connection.transaction())
    {
    }
    ~Transaction()
    {
        if (m_open)
            m_connection.rollback();
    }
    bool isOpen() const { return m_open; }
    bool commit()
    {
        m_open = false;
        if (m_connection.commit())
            return true;
        m_connection.rollback();
        return false;
    }
    QString error() const { return m_connection.lastError().text(); }

private:
    QSqlDatabase &m_connection;
    bool m_open;
};
}

bool AddItem::saveAd()
{
    if (isBatch())
        return saveBatch();
    if (!checkSingleAd())
        return false;
    if (itemIds.isEmpty())
        return checkNewAd() && saveNewAd();
    return saveEditedAd(itemIds.first());
}

bool AddItem::checkSingleAd()
{
    if (ui->title->text().trimmed().isEmpty()) {
        showMessage(tr("Bitte einen Titel für die Anzeige angeben"), 1);
        return false;
    }
    if (ui->price->text().toInt() == 0 && ui->shpock_active->isChecked() && ui->pricetype_1->isChecked()) {
        showMessage(tr("Wenn Du 0,00 als Preis angibst, wird die Anzeige auf shpock als „Zu verschenken“ angezeigt."), 0);
        return false;
    }
    if (ui->price->text().contains(QLatin1Char('.')) || ui->price->text().contains(QLatin1Char(','))) {
        showMessage(tr("Bitte nur voll Beträge als Preis angeben"), 1);
        return false;
    }
    if (ui->desc->toPlainText().trimmed().isEmpty()) {
        showMessage(tr("Bitte eine Beschreibung für die Anzeige angeben"), 1);
        return false;
    }
    if (ui->desc->toPlainText().contains(QLatin1Char('@'))) {
        showMessage(tr("Das @ Zeichen ist in Beschreibungen nicht erlaubt, auch wenn keine E-Mailadresse dahinter liegt"), 1);
        return false;
    }
    if (ui->price->text().trimmed().isEmpty())
        ui->price->setText(QStringLiteral("0"));
    const PriceInput price = parsePrice(ui->price->text().trimmed(), !itemIds.isEmpty() && !saleMode);
    if (!price.valid) {
        showMessage(itemIds.isEmpty() || saleMode
                        ? tr("Bitte den Preis als ganze Zahl angeben")
                        : tr("Bitte als Preis eine ganze Zahl oder eine Änderung wie +10, -5 oder -10% angeben"),
                    1);
        return false;
    }
    return takeChooserValues();
}

bool AddItem::takeChooserValues()
{
    struct Chooser
    {
        Categories *chooser;
        QCheckBox *box;
        QString *id;
        QString *attributes;
        QString *text;
    };
    const QList<Chooser> choosers{{ebayCategories, ui->ebay_active, &ebayCatId, &ebayCatAttr, &ebayCatText},
                                  {marktdeCategories, ui->marktde_active, &marktdeCatId, &marktdeCatAttr, nullptr},
                                  {quokaCategories, ui->quoka_active, &quokaCatId, nullptr, nullptr},
                                  {gebrauchtCategories, ui->gebraucht_active, &gebrauchtCatId, &gebrauchtCatAttr, nullptr},
                                  {shpockCategories, ui->shpock_active, &shpockCatId, &shpockCatAttr, nullptr},
                                  {willhabenCategories, ui->willhaben_active, &willhabenCatId, &willhabenCatAttr, nullptr},
                                  {locantoCategories, ui->locanto_active, &locantoCatId, &locantoCatAttr, nullptr}};
    for (const Chooser &entry : choosers) {
        if (!entry.chooser || !entry.box->isChecked())
            continue;
        if (entry.attributes) {
            const QString failure = entry.chooser->attributesFailure();
            if (!failure.isEmpty()) {
                showMessage(failure, 1);
                return false;
            }
            const QString missing = entry.chooser->saveAllCheck();
            if (!missing.isEmpty()) {
                showMessage(tr("Es wurden nicht alle Pflichtattribute ausgefüllt: %1").arg(missing), 1);
                return false;
            }
            *entry.attributes = entry.chooser->saveAll();
        }
        *entry.id = entry.chooser->getSelectedCategory();
        if (entry.text)
            *entry.text = entry.chooser->getSelectedCategoryText();
    }
    return true;
}

bool AddItem::checkCategories(bool newAd)
{
    struct Check
    {
        QCheckBox *box;
        const QString *id;
        QString name;
    };
    QList<Check> checks{{ui->ebay_active, &ebayCatId,
                         newAd ? ui->tabWidget->tabText(ui->tabWidget->indexOf(ui->ebayKlPage)) : tr("eBay Kleinanzeigen")},
                        {ui->marktde_active, &marktdeCatId, QStringLiteral("MarktDe")},
                        {ui->quoka_active, &quokaCatId, QStringLiteral("Quoka")},
                        {ui->gebraucht_active, &gebrauchtCatId, QStringLiteral("gebraucht")},
                        {ui->shpock_active, &shpockCatId, QStringLiteral("shpock")}};
    const Check willhaben{ui->willhaben_active, &willhabenCatId, QStringLiteral("willhaben")};
    const Check locanto{ui->locanto_active, &locantoCatId, QStringLiteral("Locanto")};
    checks << (newAd ? willhaben : locanto) << (newAd ? locanto : willhaben);
    for (const Check &check : checks) {
        if (check.box->isChecked() && categoryMissing(*check.id)) {
            showMessage((newAd ? tr("Es wurde noch keine Kategorie für %1 ausgewählt")
                               : tr("Es wurde noch keine Kategorie für %1 ausgewählt"))
                            .arg(check.name),
                        1);
            return false;
        }
    }
    return true;
}

bool AddItem::checkNewAd()
{
    if (!checkCategories(true))
        return false;
    const bool anyPlatform = ui->ebay_active->isChecked() || ui->marktde_active->isChecked() ||
                             ui->quoka_active->isChecked() || ui->shpock_active->isChecked() ||
                             ui->willhaben_active->isChecked() || ui->locanto_active->isChecked();
    if (!anyPlatform) {
        showMessage(tr("Bitte mindestens für eine Plattform Angaben machen"), 1);
        return false;
    }
    return true;
}

bool AddItem::collectPictures(bool newAd, QStringList &names, QString &thumb)
{
    const QString folder = db->getCurrentAdImageDir();
    const int columns = qMin(pictureColumns(), int(pictureWidgets.size()));
    for (PictureWidget *slot : qAsConst(pictureWidgets)) {
        if (names.size() >= columns)
            break;
        QString path = slot->imagePath;
        if (path.isEmpty()) {
            // A stored picture that is only missing at the moment keeps its place, unless the user changed the slot.
            const QString stored = slot->property("storedImage").toString();
            if (!newAd && !stored.isEmpty() && !slot->isModified())
                names << QFileInfo(stored).fileName();
            continue;
        }
        if (!QFile::exists(path)) {
            if (newAd) {
                showMessage(tr("Das Bild %1 existiert nicht, bitte entfernen oder tauschen").arg(path), 0);
                return false;
            }
            if (QFileInfo(path).absolutePath() + QLatin1Char('/') == folder)
                names << QFileInfo(path).fileName();
            continue;
        }
        if (QFileInfo(path).absolutePath() + QLatin1Char('/') != folder) {
            const QString target = folder + cleanedPictureName(QFileInfo(path).fileName());
            QFile::remove(target);
            if (!QFile::copy(path, target)) {
                showMessage(newAd ? tr("Konnte Bild %1 nicht kopieren, bitte entfernen oder tauschen").arg(path)
                                  : tr("Konnte Bild %1 nicht kopieren").arg(path),
                            2);
                return false;
            }
            qInfo().noquote() << "Picture copied to" << target;
            path = target;
        }
        names << QFileInfo(path).fileName();
        if (thumb.isEmpty()) {
            // Made on a picture thread: the row names it at once, the list shows it once it is there.
            thumb = Thumbnail::nameFor(QFileInfo(path).fileName());
            PictureCache::makeThumbnail(path, db->getCurrentAdImageDirThumbs());
        }
    }
    return true;
}

QString AddItem::postalCodeValue() const
{
    QString value = ui->postalcode->text().trimmed();
    if (ui->city->isEnabled() && ui->city->currentIndex() >= 0 && !saleMode)
        value += QLatin1Char('[') + ui->city->currentData().toString() + QLatin1Char(']');
    return value;
}

int AddItem::priceTypeValue() const
{
    const QList<QRadioButton *> types{ui->pricetype_0, ui->pricetype_1, ui->pricetype_2, ui->pricetype_3, ui->pricetype_4};
    for (int i = 0; i < types.size(); ++i) {
        if (types[i]->isChecked())
            return i;
    }
    return 0;
}

bool AddItem::writePlatformRows(const QString &id, bool newAd, bool forceUpdate)
{
    struct Platform
    {
        QString platform;
        QString *categoryId;
        QString *categoryText;
        QString *attributes;
        QComboBox *account;
        QCheckBox *active;
        QString ownTitle;
        QString name;
    };
    QList<Platform> platforms;
    if (newAd)
        platforms << Platform{PlatformId::gebraucht(), &gebrauchtCatId, &gebrauchtCatText, &gebrauchtCatAttr,
                              ui->account_gebraucht, ui->gebraucht_active, QString(), QStringLiteral("gebraucht")};
    platforms << Platform{PlatformId::shpock(), &shpockCatId, &shpockCatText, &shpockCatAttr, ui->account_shpock,
                          ui->shpock_active, ui->ShpockTitle->text(), QStringLiteral("shpock")}
              << Platform{PlatformId::willhaben(), &willhabenCatId, &willhabenCatText, &willhabenCatAttr,
                          ui->account_willhaben, ui->willhaben_active, QString(), QStringLiteral("willhaben")};
    if (newAd)
        platforms << Platform{PlatformId::locanto(), &locantoCatId, &locantoCatText, &locantoCatAttr,
                              ui->account_locanto, ui->locanto_active, QString(), QStringLiteral("Locanto")};
    for (const Platform &platform : platforms) {
        const int account = setZeroIfEmpty(platform.account->currentData().toString()).toInt();
        if (!updateExtPlatformData(platform.platform, *platform.categoryId, *platform.categoryText,
                                   *platform.attributes, account, platform.active->isChecked(), id, forceUpdate,
                                   platform.ownTitle)) {
            showMessage(tr("Die Daten für %1 konnten nicht gespeichert werden: %2").arg(platform.name, shownError(Dbfunc::failureCause(db->lastError))), 2);
            return false;
        }
    }
    return true;
}

QMap<QString, QVariant> AddItem::commonValues() const
{
    QMap<QString, QVariant> values;
    values.insert(QStringLiteral("marker"), ui->Marker->currentData().toInt());
    values.insert(QStringLiteral("title"), ui->title->text().trimmed());
    values.insert(QStringLiteral("keywords"), ui->TrackingEdit->text());
    values.insert(QStringLiteral("categoryid"), ebayCatId);
    values.insert(QStringLiteral("category"), ebayCatText);
    values.insert(QStringLiteral("marktdecatid"), marktdeCatId);
    values.insert(QStringLiteral("quokacatid"), quokaCatId);
    values.insert(QStringLiteral("desc"), ui->desc->toPlainText().trimmed());
    values.insert(QStringLiteral("adtype"), ui->adtype->currentData().toInt());
    values.insert(QStringLiteral("company"), ui->adtype->currentData().toInt() == 2 ? 1 : 0);
    values.insert(QStringLiteral("account"), setZeroIfEmpty(ui->account->currentData().toString()).toInt());
    values.insert(QStringLiteral("account_marktde"), setZeroIfEmpty(ui->account_marktde->currentData().toString()).toInt());
    values.insert(QStringLiteral("account_quoka"), setZeroIfEmpty(ui->account_quoka->currentData().toString()).toInt());
    values.insert(QStringLiteral("notes"), ui->notes->toPlainText().trimmed());
    values.insert(QStringLiteral("autoresponder"), ui->AutoResponder->toPlainText().trimmed());
    const QList<QLineEdit *> free{ui->free01, ui->free02, ui->free03, ui->free04, ui->free05};
    for (int i = 0; i < free.size(); ++i)
        values.insert(QStringLiteral("free_0%1").arg(i + 1), free[i]->text().trimmed());
    values.insert(QStringLiteral("sku"), ui->sku->text().trimmed());
    values.insert(QStringLiteral("pricetype"), priceTypeValue());
    values.insert(QStringLiteral("disableextend"), ui->DisableAutoExtend->isChecked() ? 1 : 0);
    values.insert(QStringLiteral("shippingprovided"), ui->ShipOptionQuoka->currentData().toString());
    values.insert(QStringLiteral("ebay_active"), ui->ebay_active->isChecked() ? 1 : 0);
    values.insert(QStringLiteral("marktde_active"), ui->marktde_active->isChecked() ? 1 : 0);
    values.insert(QStringLiteral("quoka_active"), ui->quoka_active->isChecked() ? 1 : 0);
    return values;
}

bool AddItem::saveNewAd()
{
    QStringList pictures;
    QString thumb;
    if (!collectPictures(true, pictures, thumb))
        return false;

    const auto chooserAttributes = [](Categories *chooser, const QString &preset) {
        return chooser ? chooser->saveAll() : preset;
    };
    QMap<QString, QVariant> row = commonValues();
    row.insert(QStringLiteral("image_thumb"), thumb);
    row.insert(QStringLiteral("folder"), targetFolderId);
    row.insert(QStringLiteral("attribute"), chooserAttributes(ebayCategories, ebayCatAttr));
    row.insert(QStringLiteral("marktdecatattr"), chooserAttributes(marktdeCategories, marktdeCatAttr));
    row.insert(QLatin1String(saleMode ? "sale_price" : "price"), ui->price->text().trimmed().toLongLong());
    row.insert(QStringLiteral("postalcode"), postalCodeValue());
    row.insert(QStringLiteral("sale_on"), saleMode ? ui->city->currentText() : QString());
    row.insert(QStringLiteral("myname"), ui->myname->text().trimmed());
    row.insert(QStringLiteral("myphone"), ui->myphone->text().trimmed());
    row.insert(QStringLiteral("street"), ui->street->text().trimmed());
    row.insert(QStringLiteral("readin"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    for (int n = 1; n <= pictureColumns(); ++n)
        row.insert(pictureColumn(n), pictures.value(n - 1));
    row.insert(QStringLiteral("do_update"), 1);

    // The ad, its marketplace rows and its history entry go in together or not at all.
    Transaction transaction(db);
    const int id = db->insertSqlClean(row, QStringLiteral("items"));
    if (id <= 0) {
        showMessage(tr("Datensatz konnte nicht gespeichert werden: %1").arg(shownError(Dbfunc::failureCause(db->lastError))), 2);
        return false;
    }
    const QString idText = QString::number(id);
    Statics::addWorkEntry(db, idText, tr("wurde neu erstellt"));
    if (!writePlatformRows(idText, true, false))
        return false;
    if (!transaction.commit()) {
        showMessage(tr("Datensatz konnte nicht gespeichert werden: %1").arg(shownError(transaction.error())), 2);
        return false;
    }
    newItemId = id;
    return true;
}

// History entries and update flags of one saved ad; true when a shared field changed.
bool AddItem::writeHistory(const QString &id, const DbRow &old, const DbRow &now, bool batch, bool *written)
{
    *written = true;
    const auto differs = [&](const QString &column) { return old.value(column).toString() != now.value(column).toString(); };
    const QString condition = QStringLiteral("id=") + QString::number(id.toLongLong());
    if (now.isEmpty())
        return false;
    bool general = false;
    const QPair<QString, QString> title{QStringLiteral("title"), tr("Titel wurde geändert")};
    const QPair<QString, QString> autoresponder{QStringLiteral("autoresponder"), tr("Autoresponder wurde geändert")};
    QList<QPair<QString, QString>> shared{{QStringLiteral("desc"), tr("Beschreibung wurde geändert")},
                                          {QStringLiteral("price"), tr("Preis wurde geändert")},
                                          {QStringLiteral("sale_price"), tr("Verkaufspreis wurde geändert")},
                                          {QStringLiteral("pricetype"), tr("Preistyp wurde geändert")},
                                          {QStringLiteral("adtype"), tr("Angebotstyp wurde geändert")},
                                          {QStringLiteral("myname"), tr("Kontaktname wurde geändert")},
                                          {QStringLiteral("myphone"), tr("Kontakt - Telefon wurde geändert")},
                                          {QStringLiteral("street"), tr("Straße wurde geändert")},
                                          {QStringLiteral("postalcode"), tr("Postleitzahl wurde geändert")}};
    if (batch) {
        shared.prepend(title);
        shared.append(autoresponder);
    } else {
        shared.insert(3, {QStringLiteral("sale_ship_country"), tr("Verkaufsland wurde geändert")});
        shared.prepend(autoresponder);
        shared.prepend(title);
    }
    for (int n = 1; n <= 20; ++n)
        shared.append({pictureColumn(n), tr("%1 wurde geändert").arg(pictureColumn(n))});
    for (const auto &field : shared) {
        if (!differs(field.first))
            continue;
        if (!batch && field.first == QLatin1String("desc") && !ui->desc->document()->isModified())
            continue;
        Statics::addWorkEntry(db, id, field.second);
        general = true;
    }
    struct Market
    {
        const char *active;
        QString name;
        QStringList columns;
        const char *flag;
    };
    const QList<Market> markets{
        {"ebay_active", QStringLiteral("eBay Kleinanzeigen"), {"ebay_active", "attribute", "categoryid"}, "do_update_ebay"},
        {"quoka_active", QStringLiteral("Quoka"), {"quoka_active", "quokacatattr", "quokacatid", "shippingprovided"},
         "do_update_quoka"},
        {"marktde_active", QStringLiteral("MarktDe"), {"marktde_active", "marktdecatattr", "marktdecatid"},
         "do_update_marktde"}};
    const QStringList texts{tr("Anzeige für %1 aktiviert"), tr("Attribute für %1 wurden geändert"),
                            tr("Kategorie für %1 wurde geändert"),
                            batch ? tr("Versandoption für %1 geändert") : tr("Versandoption für %1 wurde geändert")};
    for (const Market &market : markets) {
        if (now.value(QLatin1String(market.active)).toInt() != 1)
            continue;
        bool changed = false;
        for (int i = 0; i < market.columns.size(); ++i) {
            if (differs(market.columns[i])) {
                Statics::addWorkEntry(db, id, texts[i].arg(market.name));
                changed = true;
            }
        }
        if ((changed || general)
            && !db->executeSQL(QStringLiteral("UPDATE items SET %1=1 WHERE ").arg(QLatin1String(market.flag)) + condition)) {
            *written = false;
            return general;
        }
    }
    return general;
}

bool AddItem::saveEditedAd(const QString &id)
{
    if (ui->price->text().contains(QLatin1Char('.')) || ui->price->text().contains(QLatin1Char(','))) {
        showMessage(tr("Bitte nur volle Beträge als Preis angeben"), 1);
        return false;
    }
    if (!checkCategories(false))
        return false;
    QStringList pictures;
    QString thumb;
    if (!collectPictures(false, pictures, thumb))
        return false;

    const QString priceColumn = QLatin1String(saleMode ? "sale_price" : "price");
    const PriceInput price = parsePrice(ui->price->text().trimmed(), !saleMode);
    QMap<QString, QVariant> values = commonValues();
    if (!price.relative)
        values.insert(priceColumn, price.amount);
    const bool contact = ui->showContact->isChecked();
    values.insert(QStringLiteral("myname"), contact ? ui->myname->text().trimmed() : QString());
    values.insert(QStringLiteral("myphone"), contact ? ui->myphone->text().trimmed() : QString());
    values.insert(QStringLiteral("street"), contact ? ui->street->text().trimmed() : QString());
    values.insert(QStringLiteral("postalcode"), contact ? postalCodeValue() : QString());
    values.insert(QStringLiteral("sale_ship_country"), ui->land->text());
    if (saleMode && ui->city->count() > 0)
        values.insert(QStringLiteral("sale_on"), ui->city->currentText());
    const int columns = qMin(pictureColumns(), int(pictureWidgets.size()));
    for (int n = 1; n <= columns; ++n)
        values.insert(pictureColumn(n), pictures.value(n - 1));
    values.insert(QStringLiteral("image_thumb"), thumb);
    values.insert(QStringLiteral("attribute"), ebayCatAttr);
    values.insert(QStringLiteral("marktdecatattr"), marktdeCatAttr);

    const QString condition = QStringLiteral("id=") + QString::number(id.toLongLong());
    Transaction transaction(db);
    DbRow old;
    DbRow now;
    QString error;
    if (!updateAdRow(db, id, values, priceColumn, price, old, now, error)) {
        showMessage(tr("Datensatz konnte nicht gespeichert werden: %1").arg(shownError(error)), 2);
        return false;
    }

    const QString sku = now.value(QStringLiteral("sku")).toString();
    const int folder = now.value(QStringLiteral("folder")).toInt();
    if (!sku.isEmpty() && now.value(QStringLiteral("externalid")).toString().isEmpty() && (folder == -9 || folder == -7)) {
        const DbRead<DbRows> shop = db->select(QStringLiteral("SELECT externalid, quantity FROM items WHERE sku = ? AND "
                                                              "folder > 0 AND externalid IS NOT NULL AND externalid <> ''"),
                                               {sku});
        const bool linked =
            shop.ok()
            && (shop.value().isEmpty()
                || db->executeSQL(QStringLiteral("UPDATE items SET quantity = ?, externalid = ?, external_change = "
                                                 "'2001-01-01 00:00:00' WHERE ") + condition,
                                  {shop.value().first().value(QStringLiteral("quantity")).toInt(),
                                   shop.value().first().value(QStringLiteral("externalid")).toString()}));
        if (!linked) {
            showMessage(tr("Datensatz konnte nicht gespeichert werden: %1")
                            .arg(shownError(Dbfunc::failureCause(shop.ok() ? db->lastError : shop.error()))),
                        2);
            return false;
        }
    }

    bool marked = true;
    const bool general = writeHistory(id, old, now, false, &marked);
    if (!marked) {
        showMessage(tr("Datensatz konnte nicht gespeichert werden: %1").arg(shownError(Dbfunc::failureCause(db->lastError))), 2);
        return false;
    }
    if (!writePlatformRows(id, false, general))
        return false;
    if (!transaction.commit()) {
        showMessage(tr("Datensatz konnte nicht gespeichert werden: %1").arg(shownError(transaction.error())), 2);
        return false;
    }
    return true;
}

bool AddItem::saveBatch()
{
    // Categories and attributes of the choosers that were opened.
    struct Chooser
    {
        Categories *chooser;
        QString *id;
        QString *attributes;
        QString *text;
    };
    const QList<Chooser> choosers{{ebayCategories, &ebayCatId, &ebayCatAttr, &ebayCatText},
                                  {marktdeCategories, &marktdeCatId, &marktdeCatAttr, nullptr},
                                  {quokaCategories, &quokaCatId, nullptr, nullptr},
                                  {gebrauchtCategories, &gebrauchtCatId, &gebrauchtCatAttr, nullptr},
                                  {shpockCategories, &shpockCatId, &shpockCatAttr, nullptr},
                                  {willhabenCategories, &willhabenCatId, &willhabenCatAttr, nullptr},
                                  {locantoCategories, &locantoCatId, &locantoCatAttr, nullptr}};
    bool attributesSet = false;
    for (const Chooser &entry : choosers) {
        if (!entry.chooser)
            continue;
        *entry.id = entry.chooser->getSelectedCategory();
        if (entry.text)
            *entry.text = entry.chooser->getSelectedCategoryText();
        if (entry.attributes) {
            *entry.attributes = entry.chooser->saveAll();
            attributesSet = attributesSet || !entry.attributes->isEmpty();
        }
    }
    if (attributesSet &&
        !Statics::showQuestionDialog(this, tr("Anzeigenmerkmale bearbeiten"),
                                     tr("Du hast Anzeigenmerkmale hinzugefügt. Beim gebündelten Bearbeiten werden dadurch "
                                        "bereits bestehende Angaben bei allen ausgewählten Anzeigen überschrieben. Weiter machen?")))
        return false;

    const auto marked = [](const QWidget *widget) { return widget->accessibleDescription() == QLatin1String("modified"); };
    QMap<QString, QVariant> values;
    QStringList lines;
    if (ebayCategories && !ebayCatAttr.isEmpty())
        values.insert(QStringLiteral("attribute"), ebayCatAttr);
    if (marktdeCategories && !marktdeCatAttr.isEmpty())
        values.insert(QStringLiteral("marktdecatattr"), marktdeCatAttr);
    if (ui->Marker->currentIndex() > 0) {
        values.insert(QStringLiteral("marker"), ui->Marker->currentData().toInt());
        lines << tr("Markierung: %1").arg(ui->Marker->currentText());
    }
    if (marked(ui->title)) {
        values.insert(QStringLiteral("title"), ui->title->text().trimmed());
        lines << tr("Neuer Titel: %1").arg(ui->title->text().trimmed());
    }
    if (marked(ui->desc)) {
        values.insert(QStringLiteral("desc"), ui->desc->toPlainText().trimmed());
        lines << tr("Beschreibung");
    }
    if (marked(ui->land)) {
        lines << tr("Änderung Verkaufsland: %1").arg(ui->land->text());
        values.insert(QStringLiteral("sale_ship_country"), ui->land->text());
    }
    const QString priceColumn = QLatin1String(saleMode ? "sale_price" : "price");
    PriceInput price;
    if (marked(ui->price)) {
        price = parsePrice(ui->price->text().trimmed(), true);
        if (!price.valid) {
            showMessage(tr("Bitte als Preis eine ganze Zahl oder eine Änderung wie +10, -5 oder -10% angeben"), 1);
            return false;
        }
        lines << tr("Preisänderung: %1").arg(ui->price->text().trimmed());
        if (!price.relative)
            values.insert(priceColumn, price.amount);
    }
    const bool removeContact = ui->showContact->isChecked();
    if (!removeContact && marked(ui->postalcode)) {
        values.insert(QStringLiteral("postalcode"), postalCodeValue());
        lines << tr("Die Postleitzahl: %1").arg(postalCodeValue());
    }
    if (saleMode && ui->city->currentIndex() > 0) {
        values.insert(QStringLiteral("sale_on"), ui->city->currentText());
        lines << tr("Die Plattform, auf der verkauft wurde: %1").arg(ui->city->currentText());
    }
    if (ui->adtype->currentIndex() > 0) {
        values.insert(QStringLiteral("adtype"), ui->adtype->currentData().toInt());
        values.insert(QStringLiteral("company"), ui->adtype->currentData().toInt() == 2 ? 1 : 0);
        lines << tr("Der Anzeigentyp: %1").arg(ui->adtype->currentText());
    }
    if (ui->account->currentIndex() > 0) {
        values.insert(QStringLiteral("account"), ui->account->currentData().toInt());
        lines << tr("Das eBay Kleinanzeigen Konto auf %1 ändern").arg(ui->account->currentText().section(QLatin1Char('('), 0, 0));
    }
    if (ui->account_marktde->currentIndex() > 0) {
        values.insert(QStringLiteral("account_marktde"), ui->account_marktde->currentData().toInt());
        lines << tr("Das MarktDe Konto auf %1 ändern").arg(ui->account_marktde->currentText());
    }
    if (ui->account_quoka->currentIndex() > 0) {
        values.insert(QStringLiteral("account_quoka"), ui->account_quoka->currentData().toInt());
        lines << tr("Das Quoka Konto auf %1 ändern").arg(ui->account_quoka->currentText());
    }
    if (marked(ui->notes)) {
        values.insert(QStringLiteral("notes"), ui->notes->toPlainText().trimmed());
        lines << tr("Die Notizen");
    }
    if (marked(ui->AutoResponder)) {
        values.insert(QStringLiteral("autoresponder"), ui->AutoResponder->toPlainText().trimmed());
        lines << tr("Der Autoresponder-Text");
    }
    if (marked(ui->TrackingEdit)) {
        values.insert(QStringLiteral("keywords"), ui->TrackingEdit->text().trimmed());
        lines << tr("Das Trackingnummernfeld auf %2").arg(ui->TrackingEdit->text());
    }
    const QList<QPair<QLineEdit *, QLineEdit *>> free{{ui->free01, ui->Free01Label}, {ui->free02, ui->Free02Label},
                                                      {ui->free03, ui->Free03Label}, {ui->free04, ui->Free04Label},
                                                      {ui->free05, ui->Free05Label}};
    for (int i = 0; i < free.size(); ++i) {
        if (!marked(free[i].first))
            continue;
        values.insert(QStringLiteral("free_0%1").arg(i + 1), free[i].first->text().trimmed());
        lines << tr("Das Freifeld %1 auf %2").arg(free[i].second->text(), free[i].first->text());
    }
    if (removeContact) {
        for (const char *column : {"myname", "myphone", "street", "postalcode"})
            values.insert(QLatin1String(column), QString());
        lines << tr("Adresse wird entfernt");
    } else {
        const QList<QPair<QLineEdit *, QPair<const char *, QString>>> contact{
            {ui->myname, {"myname", tr("Den Kontaktnamen auf %1")}},
            {ui->myphone, {"myphone", tr("Die Telefonnummer auf %1")}},
            {ui->street, {"street", tr("Die Straße auf %1")}}};
        for (const auto &entry : contact) {
            if (!marked(entry.first))
                continue;
            values.insert(QLatin1String(entry.second.first), entry.first->text().trimmed());
            lines << entry.second.second.arg(entry.first->text().trimmed());
        }
    }
    if (marked(ui->sku)) {
        values.insert(QStringLiteral("sku"), ui->sku->text().trimmed());
        lines << tr("Die SKU auf %1").arg(ui->sku->text().trimmed());
    }
    if (!ui->pricetype_none->isChecked()) {
        values.insert(QStringLiteral("pricetype"), priceTypeValue());
        lines << tr("Der Preistyp");
    }
    if (ui->DisableAutoExtend->checkState() != Qt::PartiallyChecked) {
        const bool off = ui->DisableAutoExtend->checkState() == Qt::Checked;
        values.insert(QStringLiteral("disableextend"), off ? 1 : 0);
        lines << (off ? tr("Die automatische Verlängerung deaktivieren") : tr("Die automatische Verlängerung aktivieren"));
    }
    if (ui->ShipOptionQuoka->currentIndex() > 0) {
        values.insert(QStringLiteral("shippingprovided"), ui->ShipOptionQuoka->currentData().toString());
        lines << tr("Versandoption Quoka auf %1 ändern").arg(ui->ShipOptionQuoka->currentText());
    }
    const QList<QPair<QCheckBox *, QString>> boxes{{ui->ebay_active, QStringLiteral("eBay Kleinanzeigen")},
                                                   {ui->marktde_active, QStringLiteral("MarktDe")},
                                                   {ui->quoka_active, QStringLiteral("Quoka")}};
    for (const auto &box : boxes) {
        if (box.first->checkState() == Qt::PartiallyChecked)
            continue;
        const bool on = box.first->checkState() == Qt::Checked;
        values.insert(box.first->objectName(), on ? 1 : 0);
        lines << (on ? tr("Die Plattform %1 aktivieren") : tr("Die Plattform %1 deaktivieren")).arg(box.second);
    }
    if (ebayCatId != QLatin1String("NONE")) {
        values.insert(QStringLiteral("categoryid"), ebayCatId);
        values.insert(QStringLiteral("category"), ebayCatText);
        lines << tr("Die eBay Kleinanzeigen Kategorie");
    }
    if (marktdeCatId != QLatin1String("NONE")) {
        values.insert(QStringLiteral("marktdecatid"), marktdeCatId);
        lines << tr("Die MarktDe Kategorie");
    }
    if (quokaCatId != QLatin1String("NONE")) {
        values.insert(QStringLiteral("quokacatid"), quokaCatId);
        lines << tr("Die Quoka Kategorie");
    }
    const QString folder = db->getCurrentAdImageDir();
    bool picturesChanged = false;
    for (int k = 1; k <= pictureWidgets.size() && k <= pictureColumns(); ++k) {
        PictureWidget *slot = pictureWidgets[k - 1];
        if (!slot->isModified())
            continue;
        if (slot->imagePath.isEmpty()) {
            values.insert(pictureColumn(k), QString());
            lines << tr("Bild %1 entfernen").arg(k);
            picturesChanged = true;
            continue;
        }
        if (!QFile::exists(slot->imagePath))
            continue;
        if (QFileInfo(slot->imagePath).absolutePath() + QLatin1Char('/') != folder) {
            const QString target = folder + cleanedPictureName(QFileInfo(slot->imagePath).fileName());
            QFile::remove(target);
            if (!QFile::copy(slot->imagePath, target)) {
                // The column keeps its picture; a name without a file would lose it.
                showMessage(tr("Konnte Bild %1 nicht kopieren").arg(slot->imagePath), 2);
                continue;
            }
            slot->imagePath = target;
        }
        const QString name = QFileInfo(slot->imagePath).fileName();
        values.insert(pictureColumn(k), name);
        lines << tr("Bild %1 auf: %2").arg(k).arg(name);
        picturesChanged = true;
    }
    // The list picture is made anew from the first picture once the pictures changed.
    if (picturesChanged)
        values.insert(QStringLiteral("image_thumb"), QString());

    if (!lines.isEmpty() &&
        !Statics::showQuestionDialog(this, tr("Gebündelt bearbeiten"),
                                     tr("Die folgenden Änderungen werden durchgeführt:\n\n%1\n\nWeiter machen?")
                                         .arg(lines.join(QLatin1Char('\n')))))
        return false;

    // Every selected ad or none.
    Transaction transaction(db);
    for (const QString &id : qAsConst(itemIds)) {
        DbRow before;
        DbRow after;
        QString error;
        if (!updateAdRow(db, id, values, priceColumn, price, before, after, error)) {
            showMessage(tr("Datensatz konnte nicht gespeichert werden: %1").arg(shownError(error)), 2);
            return false;
        }
        bool marked = true;
        const bool general = writeHistory(id, before, after, true, &marked);
        if (!marked) {
            showMessage(tr("Datensatz konnte nicht gespeichert werden: %1").arg(shownError(Dbfunc::failureCause(db->lastError))), 2);
            return false;
        }
        Statics::addWorkEntry(db, id, tr("wurde gebündelt geändert"));
        if (!updateExtPlatformDataBundle(PlatformId::shpock(), shpockCatId, shpockCatText, shpockCatAttr,
                                         ui->account_shpock, ui->shpock_active, id, general, QString())) {
            showMessage(tr("Die Daten für %1 konnten nicht gespeichert werden: %2").arg(QStringLiteral("shpock"), shownError(Dbfunc::failureCause(db->lastError))), 2);
            return false;
        }
        if (!updateExtPlatformDataBundle(PlatformId::willhaben(), willhabenCatId, willhabenCatText, willhabenCatAttr,
                                         ui->account_willhaben, ui->willhaben_active, id, general, QString())) {
            showMessage(tr("Die Daten für %1 konnten nicht gespeichert werden: %2").arg(QStringLiteral("willhaben"), shownError(Dbfunc::failureCause(db->lastError))), 2);
            return false;
        }
    }
    if (!transaction.commit()) {
        showMessage(tr("Datensatz konnte nicht gespeichert werden: %1").arg(shownError(transaction.error())), 2);
        return false;
    }
    return true;
}
