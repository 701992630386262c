// Reply templates: the template box of the reply area and what choosing an entry does.
#include "conversations/conversations.h"
#include "ui_conversations.h"

#include "common/dialogrunner.h"
#include "common/statics.h"
#include "settings/setup.h"
#include "storage/dbfunc.h"

#include <memory>

void Conversations::SetTemplates(QString accountId)
{
    ui->templateBox->clear();
    ui->templateBox->addItem(tr("Text aus Vorlage wählen..."), QString());
    ui->templateBox->insertSeparator(1);
    const DbRows templates = m_db->selectLossy(
        QStringLiteral("SELECT * FROM messagetemplates WHERE account = 0 OR account = ? ORDER BY messagename ASC"),
        {accountId.toLongLong()});
    for (const DbRow &entry : templates) {
        ui->templateBox->addItem(entry.value(QStringLiteral("messagename")).toString(),
                                 entry.value(QStringLiteral("messagetext")).toString());
        if (entry.value(QStringLiteral("separator")).toInt() == 1)
            ui->templateBox->insertSeparator(ui->templateBox->count());
    }
    ui->templateBox->insertSeparator(ui->templateBox->count());
    ui->templateBox->addItem(tr("Vorlagen bearbeiten"), QStringLiteral("edittemplates"));
}

void Conversations::on_templateBox_currentIndexChanged(int index)
{
    QString text = ui->templateBox->itemData(index).toString();
    if (text == QLatin1String("edittemplates")) {
        std::unique_ptr<Setup> setup(new Setup(this, nullptr));
        setup->setTabToTemplates();
        setup->setWindowModality(Qt::WindowModal);
        DialogRunner::exec(setup.get());
        setup.reset();
        SetTemplates(QString::number(templateAccountId));
        return;
    }
    if (text.isEmpty())
        return;
    const QList<QListWidgetItem *> selected = ui->messagelist->selectedItems();
    if (selected.size() == 1) {
        const DbRows conversations = m_db->selectLossy(QStringLiteral("SELECT * FROM conversationsx WHERE id=?"),
                                                  {Dbfunc::idValue(selected.first()->data(kIdRole).toString())});
        if (!conversations.isEmpty()) {
            const QString adId = conversations.first().value(QStringLiteral("adid")).toString();
            // The ad goes first: a placeholder naming a column of both takes the ad's value.
            const DbRows ads =
                m_db->selectLossy(QStringLiteral("SELECT * FROM items WHERE itemid=? OR marktdeid=?"), {adId, adId});
            if (!ads.isEmpty())
                Statics::ReplaceShortCuts(ads.first(), text, m_db);
            Statics::ReplaceShortCuts(conversations.first(), text, m_db);
        }
    }
    if (ui->messageField->toPlainText().trimmed().isEmpty())
        ui->messageField->setPlainText(text);
    else
        ui->messageField->textCursor().insertText(text);
    ui->templateBox->setCurrentIndex(0);
}
