// The accounts page of the settings dialog.
#include "settings/setup.h"

#include "ui_setup.h"

#include "common/shownerror.h"
#include "settings/accountremover.h"
#include "settings/setupaccount.h"
#include "storage/accountdatabase.h"
#include "storage/accountitem.h"
#include "storage/platformid.h"

QString Setup::platformIcon(const QString &platform)
{
    const QString lower = platform.toLower();
    if (platform == PlatformId::ebayKleinanzeigen())
        return QStringLiteral(":/smallimages/images/favicon_ebaykl.png");
    if (lower == PlatformId::marktDe())
        return QStringLiteral(":/smallimages/images/favicon_markt32.png");
    if (lower == QLatin1String("quoka"))
        return QStringLiteral(":/smallimages/images/quoka_icon.jpg");
    if (lower.contains(QLatin1String("kijiji")))
        return QStringLiteral(":/smallimages/images/kijiji.png");
    if (lower.contains(PlatformId::gebraucht()))
        return QStringLiteral(":/smallimages/images/gebraucht_logo.png");
    if (lower.contains(QLatin1String("shpock")))
        return QStringLiteral(":/smallimages/images/shpock.png");
    if (lower.contains(QLatin1String("locanto")))
        return QStringLiteral(":/smallimages/images/locanto.ico");
    if (lower.contains(PlatformId::willhaben()))
        return QStringLiteral(":/smallimages/images/willhaben_logo.png");
    return QString();
}

DbRead<QList<AccountItem>> Setup::readAccounts()
{
    return db->SelectAccounts(QStringLiteral("ORDER BY platform, accountname ASC"));
}

void Setup::loadAccounts()
{
    const DbRead<QList<AccountItem>> list = readAccounts();
    if (list.ok())
        showAccounts(list.value());
    else
        tellListUnread(list.error());
}

void Setup::showAccounts(const QList<AccountItem> &list)
{
    QString remembered;
    if (!ui->treeWidget->selectedItems().isEmpty())
        remembered = ui->treeWidget->selectedItems().first()->text(4);
    ui->treeWidget->clear();

    for (const AccountItem &account : list) {
        const QString id = QString::number(account.id);
        if (remembered.isEmpty())
            remembered = id;
        auto *row = new QTreeWidgetItem;
        row->setText(0, account.accountname);
        const QString icon = platformIcon(account.platform);
        if (!icon.isEmpty())
            row->setIcon(0, QIcon(icon));
        row->setText(1, QString());
        row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        row->setText(2, account.platform);
        row->setText(3, account.username);
        row->setText(4, id);
        if (!account.active) {
            QFont font = row->font(0);
            font.setStrikeOut(true);
            font.setItalic(true);
            row->setFont(0, font);
            row->setFont(1, font);
        }
        ui->treeWidget->addTopLevelItem(row);
        if (id == remembered)
            row->setSelected(true);
    }
    for (int column = 0; column < ui->treeWidget->columnCount(); ++column)
        ui->treeWidget->resizeColumnToContents(column);
}

void Setup::on_treeWidget_itemSelectionChanged()
{
    const bool selected = !ui->treeWidget->selectedItems().isEmpty();
    ui->pushButton->setEnabled(selected);
    ui->deleteButton->setEnabled(selected);
}

void Setup::on_deleteButton_clicked()
{
    const QList<QTreeWidgetItem *> selected = ui->treeWidget->selectedItems();
    if (selected.isEmpty())
        return;
    const QString name = selected.first()->text(0);
    if (!askQuestion(tr("Löschen bestätigen"), tr("Soll das Konto - %1 - wirklich gelöscht werden?").arg(name)))
        return;
    if (!askQuestion(tr("Übertragung bestätigen"),
                     tr("Achtung! Die bestehenden Anzeigen von - %1 - werden in die gelöschten verschoben und das "
                        "Konto entfernt. Dennoch löschen?")
                         .arg(name)))
        return;

    AccountRemover remover(db);
    if (!remover.remove(selected.first()->text(4))) {
        showMessage(tr("Konto wurde nicht gelöscht") + QStringLiteral(": ") + shownError(remover.error()), 1);
        return;
    }
    loadAccounts();
    modifications = true;
    emit accountRemoved(remover.activeCount(), remover.pausedCount(), remover.endedCount());
}

void Setup::newAccount(const QString &platform)
{
    if (runRecordDialog(new SetupAccount(platform, QString(), this))) {
        loadAccounts();
        modifications = true;
    }
}

void Setup::on_pushButton_2_clicked()
{
    newAccount(PlatformId::ebayKleinanzeigen());
}

void Setup::on_NewMarktdeAccount_clicked()
{
    newAccount(PlatformId::marktDe());
}

void Setup::on_NewQuokaAccount_clicked()
{
    newAccount(PlatformId::quoka());
}

void Setup::on_NewKijijiItAccount_clicked()
{
    newAccount(PlatformId::kijiji());
}

void Setup::on_NewGebrauchtAccount_clicked()
{
    newAccount(PlatformId::gebraucht());
}

void Setup::on_NewShpockAccount_clicked()
{
    newAccount(PlatformId::shpock());
}

void Setup::on_NewLocantoAccount_clicked()
{
    newAccount(PlatformId::locanto());
}

void Setup::on_NewWillhabenAccount_clicked()
{
    newAccount(PlatformId::willhaben());
}

void Setup::on_pushButton_clicked()
{
    const QList<QTreeWidgetItem *> selected = ui->treeWidget->selectedItems();
    if (selected.isEmpty())
        return;
    if (runRecordDialog(new SetupAccount(selected.first()->text(2), selected.first()->text(4), this))) {
        modifications = true;
        loadAccounts();
    }
}

void Setup::on_treeWidget_doubleClicked(const QModelIndex &)
{
    on_pushButton_clicked();
}
