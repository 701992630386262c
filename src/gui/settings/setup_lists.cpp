// The list pages of the settings dialog: message templates, text short-cuts, shop interfaces.
#include "settings/setup.h"

#include "ui_setup.h"

#include "common/dialogrunner.h"
#include "common/shownerror.h"
#include "conversations/setupmessagetemplate.h"
#include "settings/setupshortcuts.h"
#include "shopimport/shopsetupdialog.h"
#include "storage/dbfunc.h"

#include <QDebug>
#include <QSqlError>

namespace {
// Fills a list from rows, keeping the selected row (by the id in column 2) or choosing the first.
void fillList(QTreeWidget *list, const DbRows &rows, const QString &first, const QString &second)
{
    QString remembered;
    if (!list->selectedItems().isEmpty())
        remembered = list->selectedItems().first()->text(2);
    list->clear();
    for (const DbRow &row : rows) {
        const QString id = row.value(QStringLiteral("id")).toString();
        if (remembered.isEmpty())
            remembered = id;
        auto *item = new QTreeWidgetItem;
        item->setText(0, row.value(first).toString());
        QString text = row.value(second).toString();
        text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        item->setText(1, text);
        item->setText(2, id);
        list->addTopLevelItem(item);
        if (id == remembered)
            item->setSelected(true);
    }
    for (int column = 0; column < list->columnCount(); ++column)
        list->resizeColumnToContents(column);
    const int w0 = list->columnWidth(0);
    if (w0 + list->columnWidth(1) + 24 >= list->width())
        list->setColumnWidth(1, list->width() - w0 - 25);
}

int selectedId(QTreeWidget *list)
{
    return list->selectedItems().isEmpty() ? -1 : list->selectedItems().first()->text(2).toInt();
}
} // namespace

bool Setup::runRecordDialog(QDialog *dialog)
{
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    return DialogRunner::exec(dialog) == QDialog::Accepted;
}

// ---- message templates ----

void Setup::tellListUnread(const QString &error)
{
    // The list stays as it was: emptied, it would show the records as gone.
    showMessage(tr("Die Liste konnte gerade nicht neu gelesen werden: %1")
                    .arg(shownError(Dbfunc::failureCause(error)).toHtmlEscaped()),
                1);
}

void Setup::showTemplates(const DbRows &rows)
{
    fillList(ui->messageList, rows, QStringLiteral("messagename"), QStringLiteral("messagetext"));
}

void Setup::reloadList(const QString &sql, void (Setup::*show)(const DbRows &))
{
    const DbRead<DbRows> rows = db->select(sql);
    if (rows.ok())
        (this->*show)(rows.value());
    else
        tellListUnread(rows.error());
}

void Setup::loadTempaltes()
{
    reloadList(QStringLiteral("SELECT * FROM messagetemplates ORDER BY messagename ASC"), &Setup::showTemplates);
}

void Setup::on_messageList_itemSelectionChanged()
{
    const bool selected = !ui->messageList->selectedItems().isEmpty();
    ui->messageButtonEdit->setEnabled(selected);
    ui->messageButtonDelete->setEnabled(selected);
}

void Setup::on_messageButtonNew_clicked()
{
    if (runRecordDialog(new SetupMessageTemplate(this, 0)))
        loadTempaltes();
}

void Setup::on_messageList_doubleClicked(const QModelIndex &)
{
    const int id = selectedId(ui->messageList);
    if (id >= 0 && runRecordDialog(new SetupMessageTemplate(this, id)))
        loadTempaltes();
}

void Setup::on_messageButtonEdit_clicked()
{
    on_messageList_doubleClicked(QModelIndex());
}

void Setup::on_messageButtonDelete_clicked()
{
    const int id = selectedId(ui->messageList);
    if (id < 0 || !askQuestion(tr("Löschen bestätigen"), tr("Soll die ausgewählte Vorlage endgültig gelöscht werden?")))
        return;
    if (db->executeSQL(QStringLiteral("DELETE FROM messagetemplates WHERE id=?"), {id}))
        loadTempaltes();
    else
        showMessage(tr("Die ausgewählte Vorlage konnte nicht gelöscht werden, Fehlermeldung:") + QLatin1Char(' ')
                        + shownError(Dbfunc::failureCause(db->lastError)),
                    0);
}

// ---- text short-cuts ----

void Setup::showShortCuts(const DbRows &rows)
{
    fillList(ui->MakroList, rows, QStringLiteral("shortcut"), QStringLiteral("mtext"));
    ui->MakroList->show();
}

void Setup::loadShortCuts()
{
    reloadList(QStringLiteral("SELECT * FROM textshortcuts ORDER BY shortcut ASC"), &Setup::showShortCuts);
}

void Setup::on_MakroList_itemSelectionChanged()
{
    const bool selected = !ui->MakroList->selectedItems().isEmpty();
    ui->MakroEditButton->setEnabled(selected);
    ui->MakroDeleteButton->setEnabled(selected);
}

void Setup::on_MakroNewButton_clicked()
{
    if (runRecordDialog(new SetupShortCuts(this, db, 0)))
        loadShortCuts();
}

void Setup::on_MakroEditButton_clicked()
{
    const int id = selectedId(ui->MakroList);
    if (id >= 0 && runRecordDialog(new SetupShortCuts(this, db, id)))
        loadShortCuts();
}

void Setup::on_MakroList_itemDoubleClicked(QTreeWidgetItem *, int)
{
    on_MakroEditButton_clicked();
}

void Setup::on_MakroDeleteButton_clicked()
{
    const int id = selectedId(ui->MakroList);
    if (id < 0 || !askQuestion(tr("Löschen bestätigen"), tr("Soll das ausgewählte Makros endgültig gelöscht werden?")))
        return;
    if (db->executeSQL(QStringLiteral("DELETE FROM textshortcuts WHERE id=?"), {id}))
        loadShortCuts();
    else
        showMessage(tr("Das ausgewählten Makros konnte nicht gelöscht werden, Fehlermeldung: %1").arg(shownError(Dbfunc::failureCause(db->lastError))), 0);
}

// ---- shop interfaces ----

namespace {
constexpr int kIdRole = Qt::UserRole + 100;
constexpr int kActiveRole = Qt::UserRole + 101;
constexpr int kUidRole = Qt::UserRole + 102;

QString extApiIcon(const QString &type)
{
    static const QMap<QString, QString> icons{
        {QStringLiteral("shopware"), QStringLiteral(":/smallimages/images/sw-icon_blue32.png")},
        {QStringLiteral("ebay"), QStringLiteral(":/smallimages/images/ebaybag.png")},
        {QStringLiteral("jtl"), QStringLiteral(":/smallimages/images/jtl.png")},
        {QStringLiteral("plentymarkets"), QStringLiteral(":/smallimages/images/plentymarkets_logo_400x400.png")},
        {QStringLiteral("afterbuy"), QStringLiteral(":/smallimages/images/afterbuy_fav.png")},
        {QStringLiteral("magento"), QStringLiteral(":/smallimages/images/magento-logo-png.png")},
        {QStringLiteral("woocommerce"), QStringLiteral(":/smallimages/images/woocommerce.png")},
        {QStringLiteral("individual"), QStringLiteral(":/image32/images32/box.png")}};
    return icons.value(type.toLower());
}

void setInactiveLook(QTreeWidgetItem *item, bool inactive)
{
    QFont font = item->font(0);
    font.setStrikeOut(inactive);
    font.setItalic(inactive);
    for (int column = 0; column < 3; ++column)
        item->setFont(column, font);
}

// Matches the external ids of one interface only: "<uid>_..." and never "<uid>2_...".
QString ownIdsPattern(const QString &uid)
{
    QString escaped = uid;
    escaped.replace(QLatin1Char('!'), QLatin1String("!!"))
        .replace(QLatin1Char('%'), QLatin1String("!%"))
        .replace(QLatin1Char('_'), QLatin1String("!_"));
    return escaped + QStringLiteral("!_%");
}
} // namespace

void Setup::loadExtApis()
{
    reloadList(QStringLiteral("SELECT * FROM extapis ORDER BY extapis_name ASC"), &Setup::showExtApis);
}

void Setup::showExtApis(const DbRows &rows)
{
    QString remembered;
    if (!ui->ApiExtList->selectedItems().isEmpty())
        remembered = ui->ApiExtList->selectedItems().first()->text(2);
    ui->ApiExtList->clear();
    for (const DbRow &row : rows) {
        const QString id = row.value(QStringLiteral("id")).toString();
        if (remembered.isEmpty())
            remembered = id;
        const QString type = row.value(QStringLiteral("extapis_type")).toString();
        QString shown = type;
        const QString address = row.value(QStringLiteral("extapis_field1")).toString();
        const int open = address.indexOf(QLatin1Char('['));
        const int close = open >= 0 ? address.indexOf(QLatin1Char(']'), open) : -1;
        if (type == QLatin1String("individual") && close > open)
            shown = address.mid(open + 1, close - open - 1);
        auto *item = new QTreeWidgetItem;
        item->setText(0, row.value(QStringLiteral("extapis_name")).toString());
        const QString icon = extApiIcon(type);
        if (!icon.isEmpty())
            item->setIcon(0, QIcon(icon));
        item->setText(1, shown);
        item->setText(2, id);
        item->setData(0, kIdRole, id);
        item->setData(0, kActiveRole, row.value(QStringLiteral("extapis_active")).toInt());
        item->setData(0, kUidRole, row.value(QStringLiteral("extapis_uid")).toString());
        if (row.value(QStringLiteral("extapis_active")).toInt() == 0)
            setInactiveLook(item, true);
        ui->ApiExtList->addTopLevelItem(item);
        if (id == remembered)
            item->setSelected(true);
    }
    for (int column = 0; column < ui->ApiExtList->columnCount(); ++column)
        ui->ApiExtList->resizeColumnToContents(column);
    ui->ApiExtList->show();
}

void Setup::on_ApiExtList_itemSelectionChanged()
{
    const QList<QTreeWidgetItem *> selected = ui->ApiExtList->selectedItems();
    ui->EditExtApiButton->setEnabled(!selected.isEmpty());
    ui->ExtStateButton->setEnabled(!selected.isEmpty());
    ui->DeleteExtApiButton->setEnabled(!selected.isEmpty());
    if (!selected.isEmpty())
        ui->ExtStateButton->setText(selected.first()->data(0, kActiveRole).toInt() != 0 ? tr("Deaktivieren")
                                                                                          : tr("Aktivieren"));
}

void Setup::on_ExtStateButton_clicked()
{
    const QList<QTreeWidgetItem *> selected = ui->ApiExtList->selectedItems();
    if (selected.isEmpty())
        return;
    QTreeWidgetItem *item = selected.first();
    const QVariant id = Dbfunc::idValue(item->data(0, kIdRole).toString());
    const QString uid = item->data(0, kUidRole).toString();
    const bool switchOff = item->data(0, kActiveRole).toInt() != 0;
    if (!db->executeSQL(QStringLiteral("UPDATE extapis SET extapis_active=? WHERE id=?"), {switchOff ? 0 : 1, id})) {
        showMessage(tr("Die Schnittstelle konnte nicht umgeschaltet werden: %1")
                        .arg(shownError(Dbfunc::failureCause(db->lastError)).toHtmlEscaped()),
                    1);
        return;
    }
    item->setData(0, kActiveRole, switchOff ? 0 : 1);
    setInactiveLook(item, switchOff);
    const DbRead<QString> root = db->selectOne(
        QStringLiteral("SELECT externalid FROM folders WHERE folderparentid = -33 AND externalid LIKE ? ESCAPE '!'"),
        {ownIdsPattern(uid)});
    // The folder's name only tells the state; it follows on the next switch or start.
    if (!root.ok())
        qWarning().noquote() << "The folder of interface" << uid << "could not be read:" << root.error();
    else if (!root->isEmpty())
        emit renameExtFolder(*root, switchOff ? item->text(0) + QLatin1Char(' ') + tr("(Inaktiv)") : item->text(0));
    ui->ExtStateButton->setText(switchOff ? tr("Aktivieren") : tr("Deaktivieren"));
}

bool Setup::removeExtApiData(const QString &uid, const QVariant &id, QString &message)
{
    const QVariantList own{ownIdsPattern(uid)};
    struct Step
    {
        QString sql;
        QString failure;
        bool withId;
    };
    const QList<Step> steps{
        {QStringLiteral("DELETE FROM items WHERE externalid LIKE ? ESCAPE '!' AND (folder > 0)"),
         tr("Konnte die Artikel nicht löschen, ich breche ab: %1"), false},
        {QStringLiteral("DELETE FROM folders WHERE modul=-33 AND externalid LIKE ? ESCAPE '!'"),
         tr("Konnte die Ordner nicht löschen, ich breche ab: %1"), false},
        {QStringLiteral("DELETE FROM itemstofolders WHERE folder_id LIKE ? ESCAPE '!'"),
         tr("Konnte die Ordnerzuordnungen nicht löschen, ich breche ab: %1"), false},
        {QStringLiteral("UPDATE items SET externalid = '', quantity = 0 WHERE externalid LIKE ? ESCAPE '!' AND "
                        "(folder = -8 OR folder = -7 OR folder = -9 OR folder = -2 OR folder = -3)"),
         tr("Die Schnittstelle konnte nicht gelöscht werden: %1"), false},
        {QStringLiteral("DELETE FROM extapis WHERE id=?"), tr("Die Schnittstelle konnte nicht gelöscht werden: %1"), true},
    };
    // All or nothing: a half-deleted interface would leave articles without their folders.
    QSqlDatabase &connection = db->database();
    if (!connection.transaction()) {
        message = tr("Die Schnittstelle konnte nicht gelöscht werden: %1").arg(shownError(Dbfunc::failureCause(connection.lastError().text())));
        return false;
    }
    for (const Step &step : steps) {
        if (!db->executeSQL(step.sql, step.withId ? QVariantList{id} : own)) {
            message = step.failure.arg(shownError(Dbfunc::failureCause(db->lastError)));
            connection.rollback();
            return false;
        }
    }
    if (!connection.commit()) {
        message = tr("Die Schnittstelle konnte nicht gelöscht werden: %1").arg(shownError(Dbfunc::failureCause(connection.lastError().text())));
        connection.rollback();
        return false;
    }
    return true;
}

void Setup::on_DeleteExtApiButton_clicked()
{
    const QList<QTreeWidgetItem *> selected = ui->ApiExtList->selectedItems();
    if (selected.isEmpty())
        return;
    const QVariant id = Dbfunc::idValue(selected.first()->text(2));
    const DbRead<DbRows> rows = db->select(QStringLiteral("SELECT * FROM extapis WHERE id = ?"), {id});
    if (!rows.ok()) {
        showMessage(tr("Die Schnittstelle konnte gerade nicht gelesen werden: %1")
                        .arg(shownError(Dbfunc::failureCause(rows.error())).toHtmlEscaped()),
                    1);
        return;
    }
    if (rows->isEmpty())
        return;
    if (!askQuestion(tr("Löschen bestätigen"),
                     tr("Ich lösche die Schnittstelle und alle eingelesenen Artikel (Nicht die aktiven). Die "
                        "Verbindungen der aktiven Anzeigen werden getrennt. Soll ich fortfahren?")))
        return;
    const QString uid = rows->first().value(QStringLiteral("extapis_uid")).toString();
    QString message;
    if (!removeExtApiData(uid, id, message)) {
        showMessage(message, 0);
        return;
    }
    loadExtApis();
    interfaceModifications = true;
    showMessage(tr("Die Schnittstelle wurde gelöscht. Solltest Du diese neu einrichten, kannst Du über Hilfe, Wartung, "
                   "SKU Verbindungen herstellen die aktiven Artikel wieder mit den neu eingelesenen verbinden"),
                0);
    emit removeExtFolder(uid);
}

// ---- shop interface set-up ----

QDialog *Setup::shopSetupDialog(const QString &kind, int id)
{
    return ShopSetupDialog::create(kind, id, this);
}

void Setup::runShopSetup(QDialog *dialog)
{
    if (dialog && runRecordDialog(dialog)) {
        loadExtApis();
        interfaceModifications = true;
    }
}

void Setup::on_AddExtApi_Shopware_clicked()
{
    runShopSetup(shopSetupDialog(QStringLiteral("shopware"), 0));
}

void Setup::on_AddExtApi_Magento_clicked()
{
    runShopSetup(shopSetupDialog(QStringLiteral("magento"), 0));
}

void Setup::on_AddExtApi_Ebay_clicked()
{
    runShopSetup(shopSetupDialog(QStringLiteral("ebay"), 0));
}

void Setup::on_AddExtApi_Jtl_clicked()
{
    runShopSetup(shopSetupDialog(QStringLiteral("jtl"), 0));
}

void Setup::on_AddExtApi_Plenty_clicked()
{
    runShopSetup(shopSetupDialog(QStringLiteral("plentymarkets"), 0));
}

void Setup::on_AddExtApi_Afterbuy_clicked()
{
    runShopSetup(shopSetupDialog(QStringLiteral("afterbuy"), 0));
}

void Setup::on_AddExtApi_WooCommerce_clicked()
{
    runShopSetup(shopSetupDialog(QStringLiteral("woocommerce"), 0));
}

void Setup::on_AddExtApi_Own_clicked()
{
    runShopSetup(shopSetupDialog(QStringLiteral("individual"), 0));
}

void Setup::on_AddExtApi_Gambio_clicked()
{
    runShopSetup(shopSetupDialog(QStringLiteral("Gambio"), 0));
}

void Setup::on_AddExtApi_Prestashop_clicked()
{
    runShopSetup(shopSetupDialog(QStringLiteral("PrestaShop"), 0));
}

void Setup::on_AddExApi_Shopify_clicked()
{
    runShopSetup(shopSetupDialog(QStringLiteral("shopify"), 0));
}

void Setup::on_AddExtApi_Tricoma_clicked()
{
    runShopSetup(shopSetupDialog(QStringLiteral("tricoma"), 0));
}

void Setup::on_AddExtApi_Shopware_6_clicked()
{
    runShopSetup(shopSetupDialog(QStringLiteral("shopware6"), 0));
}

void Setup::on_AddExApi_EuroStocks_clicked()
{
    runShopSetup(shopSetupDialog(QStringLiteral("eurostocks"), 0));
}

void Setup::on_EditExtApiButton_clicked()
{
    const QList<QTreeWidgetItem *> selected = ui->ApiExtList->selectedItems();
    if (selected.isEmpty())
        return;
    runShopSetup(shopSetupDialog(selected.first()->text(1), selected.first()->text(2).toInt()));
}

void Setup::on_ApiExtList_doubleClicked(const QModelIndex &)
{
    on_EditExtApiButton_clicked();
}
