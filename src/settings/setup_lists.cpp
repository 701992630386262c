// The list pages of the settings dialog: message templates, text short-cuts, shop interfaces.
#include "settings/setup.h"

#include "ui_setup.h"

#include "storage/dbfunc.h"

namespace {
// Fills a list from rows, keeping the selected row (by id) or choosing the first.
void fillList(QTreeWidget *list, const DbRows &rows, const QString &first, const QString &second)
{
    QString remembered;
    if (!list->selectedItems().isEmpty())
        remembered = list->selectedItems().first()->data(0, Qt::UserRole).toString();
    list->clear();
    for (const DbRow &row : rows) {
        const QString id = row.value(QStringLiteral("id")).toString();
        if (remembered.isEmpty())
            remembered = id;
        auto *item = new QTreeWidgetItem;
        item->setText(0, row.value(first).toString());
        item->setText(1, row.value(second).toString().simplified());
        item->setData(0, Qt::UserRole, id);
        list->addTopLevelItem(item);
        if (id == remembered)
            item->setSelected(true);
    }
    list->resizeColumnToContents(0);
}
} // namespace

void Setup::loadTempaltes()
{
    fillList(ui->messageList, db->select(QStringLiteral("SELECT * FROM messagetemplates ORDER BY messagename")),
             QStringLiteral("messagename"), QStringLiteral("messagetext"));
}

void Setup::loadShortCuts()
{
    fillList(ui->MakroList, db->select(QStringLiteral("SELECT * FROM textshortcuts ORDER BY shortcut")),
             QStringLiteral("shortcut"), QStringLiteral("mtext"));
}

void Setup::loadExtApis()
{
    fillList(ui->ApiExtList, db->select(QStringLiteral("SELECT * FROM extapis ORDER BY extapis_name")),
             QStringLiteral("extapis_name"), QStringLiteral("extapis_type"));
}

void Setup::on_messageList_itemSelectionChanged()
{
    const bool selected = !ui->messageList->selectedItems().isEmpty();
    ui->messageButtonEdit->setEnabled(selected);
    ui->messageButtonDelete->setEnabled(selected);
}

void Setup::on_MakroList_itemSelectionChanged()
{
    const bool selected = !ui->MakroList->selectedItems().isEmpty();
    ui->MakroEditButton->setEnabled(selected);
    ui->MakroDeleteButton->setEnabled(selected);
}

void Setup::on_ApiExtList_itemSelectionChanged()
{
    const bool selected = !ui->ApiExtList->selectedItems().isEmpty();
    ui->EditExtApiButton->setEnabled(selected);
    ui->ExtStateButton->setEnabled(selected);
    ui->DeleteExtApiButton->setEnabled(selected);
}
