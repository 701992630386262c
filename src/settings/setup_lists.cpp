// The list pages of the settings dialog: message templates, text short-cuts, shop interfaces.
#include "settings/setup.h"

#include "ui_setup.h"

#include "common/dialogrunner.h"
#include "conversations/setupmessagetemplate.h"
#include "settings/setupshortcuts.h"
#include "storage/dbfunc.h"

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

void Setup::loadTempaltes()
{
    fillList(ui->messageList, db->select(QStringLiteral("SELECT * FROM messagetemplates ORDER BY messagename ASC")),
             QStringLiteral("messagename"), QStringLiteral("messagetext"));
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
                        + db->lastError,
                    0);
}

// ---- text short-cuts ----

void Setup::loadShortCuts()
{
    fillList(ui->MakroList, db->select(QStringLiteral("SELECT * FROM textshortcuts ORDER BY shortcut ASC")),
             QStringLiteral("shortcut"), QStringLiteral("mtext"));
    ui->MakroList->show();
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
        showMessage(tr("Das ausgewählten Makros konnte nicht gelöscht werden, Fehlermeldung: %1").arg(db->lastError), 0);
}

// ---- shop interfaces ----

void Setup::loadExtApis()
{
    fillList(ui->ApiExtList, db->select(QStringLiteral("SELECT * FROM extapis ORDER BY extapis_name")),
             QStringLiteral("extapis_name"), QStringLiteral("extapis_type"));
}

void Setup::on_ApiExtList_itemSelectionChanged()
{
    const bool selected = !ui->ApiExtList->selectedItems().isEmpty();
    ui->EditExtApiButton->setEnabled(selected);
    ui->ExtStateButton->setEnabled(selected);
    ui->DeleteExtApiButton->setEnabled(selected);
}
