#include "editor/additem.h"

#include "storage/accountdatabase.h"
#include "storage/accountitem.h"
#include "storage/platformid.h"
#include "ui_additem.h"

#include <QCoreApplication>

#include <memory>

void AddItem::loadAccounts()
{
    const QList<QComboBox *> lists{ui->account,           ui->account_marktde, ui->account_quoka,  ui->account_gebraucht,
                                   ui->account_shpock,    ui->account_willhaben, ui->account_locanto};
    for (QComboBox *list : lists)
        list->clear();

    QList<QWidget *> pages{ui->ebayKlPage, ui->tabMarktDe, ui->TabQuoka, ui->tabGebraucht,
                           ui->tabShpock,  ui->tabWillhaben, ui->tabLocanto};
    QVector<bool> listed(lists.size(), false);
    std::unique_ptr<AccountDatabase> accounts(new AccountDatabase(QStringLiteral("AddItem")));
    const DbRead<QList<AccountItem>> read = unreadAtOpen.isEmpty()
                                                ? accounts->SelectAccounts(QStringLiteral("ORDER BY accountname ASC"))
                                                : DbRead<QList<AccountItem>>::failed(unreadAtOpen);
    if (!read.ok())
        noteUnread(read.error());
    for (const AccountItem &account : read.ok() ? read.value() : QList<AccountItem>()) {
        const QString lower = account.platform.toLower();
        int target = -1;
        if (account.platform == PlatformId::ebayKleinanzeigen() || lower == PlatformId::kijiji().toLower())
            target = 0;
        else if (lower == PlatformId::marktDe())
            target = 1;
        else if (lower == QLatin1String("quoka"))
            target = 2;
        else if (lower == PlatformId::gebraucht())
            target = 3;
        else if (lower == PlatformId::shpock())
            target = 4;
        else if (lower == PlatformId::willhaben())
            target = 5;
        else if (lower == PlatformId::locanto().toLower())
            target = 6;
        if (target < 0)
            continue;
        lists[target]->addItem(account.GetDisplayName(), account.id);
        listed[target] = true;
        if (target == 2)
            qApp->setProperty(QStringLiteral("quoka_ship_%1").arg(account.id).toUtf8().constData(), account.currency);
    }
    for (int i = 0; i < pages.size(); ++i) {
        if (!listed[i] || saleMode) {
            const int index = ui->tabWidget->indexOf(pages[i]);
            if (index >= 0)
                ui->tabWidget->removeTab(index);
        }
    }
    if (listed[2] && itemIds.isEmpty())
        on_account_quoka_currentIndexChanged(0);
}
