#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "adactions/endad.h"
#include "adactions/salerecord.h"
#include "adlist/foldermodel.h"
#include "common/statics.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"

#include "adlist/adlistitem.h"

void MainWindow::showEndWindowForDeleted(const QString &id, int targetFolder)
{
    const DbRead<DbRows> read = m_db->select(QStringLiteral("SELECT * FROM items left join ip_items_platforms ON "
                                                            "items.id = ip_items_platforms.ip_parentid WHERE id=?"),
                                             {Dbfunc::idValue(id)});
    if (!read.ok()) {
        reportUnread(tr("Die Anzeige konnte nicht gelesen werden, das Fenster zum Beenden bleibt zu"), read.error());
        return;
    }
    const DbRows &rows = read.value();
    if (rows.isEmpty())
        return;

    bool onEbay = false;
    bool onMarkt = false;
    bool onQuoka = false;
    bool onShpock = false;
    bool onWillhaben = false;
    QStringList adIds;
    for (const auto &row : rows) {
        const auto value = [&row](const char *column) { return row.value(QLatin1String(column)); };
        if (value("ebay_active").toInt() == 1) {
            adIds << value("itemid").toString();
            onEbay = true;
        }
        if (value("marktde_active").toInt() == 1) {
            adIds << value("marktdeid").toString();
            onMarkt = true;
        }
        if (value("quoka_active").toInt() == 1) {
            adIds << value("quokaid").toString();
            onQuoka = true;
        }
        if (value("ip_account").toInt() > 0 && value("ip_active").toInt() == 1) {
            const QString platform = value("ip_platformtype").toString().toLower();
            if (platform == PlatformId::shpock()) {
                adIds << value("ip_itemid").toString();
                onShpock = true;
            } else if (platform == PlatformId::willhaben()) {
                adIds << value("ip_itemid").toString();
                onWillhaben = true;
            }
        }
    }
    const int price = rows.first().value(QStringLiteral("price")).toInt();

    auto *dialog = new EndAd(this, onEbay, onMarkt, false, onWillhaben, onShpock, onQuoka, price, 0, adIds, -8);
    m_saleDialog = dialog;
    dialog->setProperty("internalId", id);
    dialog->setProperty("targetFolder", targetFolder);
    connect(dialog, &QDialog::rejected, this, &MainWindow::showEndWindowForDeletedCanceled);
    connect(dialog, &QDialog::accepted, this, &MainWindow::showEndWindowForDeletedAccepted);
    dialog->setWindowTitle(rows.first().value(QStringLiteral("title")).toString());
    dialog->setWindowFlags(dialog->windowFlags() | Qt::WindowStaysOnTopHint);
    dialog->show();
}

// Several sale dialogs may be open at once: the answer belongs to the one that sent it.
EndAd *MainWindow::answeredSaleDialog()
{
    if (auto *dialog = qobject_cast<EndAd *>(sender()))
        return dialog;
    return m_saleDialog.data();
}

void MainWindow::showEndWindowForDeletedAccepted()
{
    EndAd *dialog = answeredSaleDialog();
    if (!dialog)
        return;
    const QString id = dialog->property("internalId").toString();
    const int target = dialog->property("targetFolder").toInt();
    bool isNumber = false;
    const qint64 adId = id.toLongLong(&isNumber);
    int fromFolder = 0;
    if (!isNumber || !dialog->saleRecord().moveIntoSaleFolder(m_db, adId, target, &fromFolder)) {
        dialog->deleteLater();
        Statics::showMessage(this, tr("Der Verkauf konnte nicht gespeichert werden, die Anzeige bleibt, wo sie war."), 2);
        return;
    }
    dialog->deleteLater();
    m_folderModel->ChangeFolderCount(fromFolder, -1, false, false);
    m_folderModel->ChangeFolderCount(target, 1, false, false);
    if (AdListItem *row = IsItemWithIdHere(id))
        delete ui->itemlist->takeTopLevelItem(ui->itemlist->indexOfTopLevelItem(row));
}

void MainWindow::showEndWindowForDeletedCanceled()
{
    if (EndAd *dialog = answeredSaleDialog())
        dialog->deleteLater();
}
