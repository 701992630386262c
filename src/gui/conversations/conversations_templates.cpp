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
    const DbRead<DbRows> templates = m_db->select(
        QStringLiteral("SELECT * FROM messagetemplates WHERE account = 0 OR account = ? ORDER BY messagename ASC"),
        {accountId.toLongLong()});
    // Unread, the box keeps the templates it had.
    if (!templates.ok()) {
        tellUnread(tr("Die Vorlagen konnten nicht gelesen werden"), templates.error());
        return;
    }
    ui->templateBox->clear();
    ui->templateBox->addItem(tr("Text aus Vorlage wählen..."), QString());
    ui->templateBox->insertSeparator(1);
    for (const DbRow &entry : templates.value()) {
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
        const DbRead<DbRows> conversations = m_db->select(QStringLiteral("SELECT * FROM conversationsx WHERE id=?"),
                                                          {Dbfunc::idValue(selected.first()->data(kIdRole).toString())});
        const QString adId = conversations.ok() && !conversations.value().isEmpty()
                                 ? conversations.value().first().value(QStringLiteral("adid")).toString()
                                 : QString();
        const DbRead<DbRows> ads =
            adId.isEmpty() ? DbRead<DbRows>::read({})
                           : m_db->select(QStringLiteral("SELECT * FROM items WHERE itemid=? OR marktdeid=?"), {adId, adId});
        // A template whose placeholders could not be filled in is not put into the reply.
        if (!conversations.ok() || !ads.ok()) {
            tellUnread(tr("Die Vorlage wurde nicht eingefügt, die Konversation konnte nicht gelesen werden"),
                       conversations.ok() ? ads.error() : conversations.error());
            ui->templateBox->setCurrentIndex(0);
            return;
        }
        if (!conversations.value().isEmpty()) {
            // The ad goes first: a placeholder naming a column of both takes the ad's value.
            QString error;
            const bool filled = (ads.value().isEmpty() || Statics::ReplaceShortCuts(ads.value().first(), text, m_db, &error))
                                && Statics::ReplaceShortCuts(conversations.value().first(), text, m_db, &error);
            if (!filled) {
                tellUnread(tr("Die Vorlage wurde nicht eingefügt, die Textkürzel konnten nicht gelesen werden"), error);
                ui->templateBox->setCurrentIndex(0);
                return;
            }
        }
    }
    if (ui->messageField->toPlainText().trimmed().isEmpty())
        ui->messageField->setPlainText(text);
    else
        ui->messageField->textCursor().insertText(text);
    ui->templateBox->setCurrentIndex(0);
}
