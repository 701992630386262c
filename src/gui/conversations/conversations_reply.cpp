// Sending replies: one reply worker per selected conversation, and its result back
// into the list row.
#include "conversations/conversations.h"
#include "ui_conversations.h"

#include "common/statics.h"
#include "conversations/messageth.h"
#include "common/dialogrunner.h"
#include "storage/dbfunc.h"

#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>

#include <algorithm>
#include <iterator>

namespace {
const char *const kPictureSuffixes[] = {"jpg", "jpeg", "png", "bmp", "gif", "heic"};
} // namespace

void Conversations::on_pushButton_clicked()
{
    const QString text = ui->messageField->toPlainText();
    if (text.trimmed().isEmpty()) {
        Statics::showMessage(this, tr("Bitte eine Nachricht eingeben, so ganz ohne wird das nichts"), 1);
        return;
    }
    const QList<QListWidgetItem *> selected = ui->messagelist->selectedItems();
    if (selected.size() > 5
        && !Statics::showQuestionDialog(this, tr("Mehrfachmarkierung"),
                                        tr("Du hast mehrere Nachrichten markiert. Alle erhalten die identische "
                                           "Antwort. Ist das gewollt?")))
        return;
    if (selected.isEmpty())
        return;
    ui->frame_2->setEnabled(false);
    for (QListWidgetItem *item : selected) {
        item->setData(kDraftRole, text);
        item->setData(kSendingRole, text);
        item->setData(kLastErrorRole, QString());
        auto *worker = new MessageTh(item->data(kIdRole).toString(), text, attachmentFiles, MessageTh::isViewer());
        connect(worker, &MessageTh::done, this, &Conversations::messageSendDone);
        MessageTh::start(worker, m_mainWindow);
    }
    on_messagelist_itemSelectionChanged();
}

void Conversations::messageSendDone(bool wasSuccess, QString errorResult, QString conversationId)
{
    QListWidgetItem *item = findRow(conversationId);
    const auto focusWhenCurrent = [this, &conversationId] {
        QListWidgetItem *current = ui->messagelist->currentItem();
        if (!ui->messagelist->selectedItems().isEmpty() && current
            && current->data(kIdRole).toString() == conversationId)
            ui->messageField->setFocus();
    };
    if (!wasSuccess) {
        if (item) {
            item->setData(kSendingRole, QString());
            item->setData(kLastErrorRole, errorResult);
            if (!ui->messagelist->selectedItems().isEmpty() && item == ui->messagelist->currentItem())
                on_messagelist_itemSelectionChanged();
        }
        focusWhenCurrent();
        return;
    }
    // The other workstations then show the reply with their next full read.
    if (!m_db->addInfoToClients(QStringLiteral("convmarker:") + conversationId + QStringLiteral(":0")))
        qWarning().noquote() << "Other workstations not told of the reply:" << m_db->lastError;
    if (item) {
        for (int role : {kSendingRole, kLastErrorRole, kDraftRole, kDraftFilesRole})
            item->setData(role, QString());
    }
    findAndUpdate(conversationId);
    focusWhenCurrent();
    emit DoMessagesNow(true);
}

void Conversations::on_messageField_textChanged()
{
    const QList<QListWidgetItem *> selected = ui->messagelist->selectedItems();
    if (!selected.isEmpty())
        selected.first()->setData(kDraftRole, ui->messageField->toPlainText());
}

void Conversations::setAttachmentFiles(const QStringList &files)
{
    attachmentFiles = files;
    showAttachmentButtons();
    const QString joined = files.join(QStringLiteral("||"));
    for (QListWidgetItem *item : ui->messagelist->selectedItems())
        item->setData(kDraftFilesRole, joined);
}

void Conversations::on_toolButton_clicked()
{
    QFileDialog dialog(this, tr("Bilder auswählen"), QString(),
                       tr("Alle Bildformate")
                           + QStringLiteral(" (*.jpg *.jpeg *.png *.heic *.bmp);;JPEG (*.jpg *.jpeg);;PNG (*.png);;"
                                            "HEIF (*.heic);;Bitmaps (*.bmp)"));
    dialog.setObjectName(QStringLiteral("AttachmentChooser"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (DialogRunner::exec(&dialog) != QDialog::Accepted)
        return;
    const QStringList chosen = dialog.selectedFiles();
    if (!chosen.isEmpty())
        setAttachmentFiles(attachmentFiles + chosen);
}

void Conversations::on_DelAttachButton_clicked()
{
    setAttachmentFiles({});
}

void Conversations::hasADrop(QString f)
{
    if (!QFileInfo::exists(f) || attachmentFiles.contains(f))
        return;
    const QString suffix = f.section(QLatin1Char('.'), -1).toLower();
    const bool picture = f.contains(QLatin1Char('.'))
        && std::any_of(std::begin(kPictureSuffixes), std::end(kPictureSuffixes),
                       [&suffix](const char *known) { return suffix.contains(QLatin1String(known)); });
    if (!picture) {
        Statics::showMessage(this,
                             tr("%1 ist keine Bilddatei, andere Formate können nicht als Anhang gesendet werden").arg(f), 1);
        return;
    }
    setAttachmentFiles(attachmentFiles + QStringList{f});
}
