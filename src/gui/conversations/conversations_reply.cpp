// Sending replies: one reply worker per selected conversation, and its result back
// into the list row.
#include "conversations/conversations.h"
#include "ui_conversations.h"

#include "common/statics.h"
#include "conversations/messageth.h"
#include "marketplaces/replypictures.h"
#include "common/dialogrunner.h"
#include "storage/dbfunc.h"

#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>

#include <algorithm>
#include <iterator>

namespace {
// Suffixes of pictures, also of kinds no marketplace takes in a reply.
const char *const kPictureSuffixes[] = {"jpg", "jpeg", "png", "bmp", "gif", "webp", "heic", "heif"};

// What a file chooser calls the format.
QString formatLabel(const QByteArray &format)
{
    if (format == "bmp")
        return QStringLiteral("Bitmaps");
    if (format == "webp")
        return QStringLiteral("WebP");
    return QString::fromLatin1(format.toUpper());
}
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

QList<QByteArray> Conversations::replyFormats() const
{
    // Every format any marketplace takes; a row that names no marketplace narrows nothing, the
    // check before sending judges its pictures by its account.
    QList<QByteArray> formats = ReplyPictures::anyFormats();
    bool first = true;
    for (const QListWidgetItem *item : ui->messagelist->selectedItems()) {
        const QString platform = item->data(kPlatformRole).toString();
        if (platform.isEmpty())
            continue;
        const QList<QByteArray> taken = ReplyPictures::formatsOf(platform);
        if (first)
            formats = taken;
        else
            formats.erase(std::remove_if(formats.begin(), formats.end(),
                                         [&taken](const QByteArray &format) { return !taken.contains(format); }),
                          formats.end());
        first = false;
    }
    return formats;
}

void Conversations::on_toolButton_clicked()
{
    if (ui->messagelist->selectedItems().isEmpty())
        return;
    // Only the kinds of pictures the reply can carry are offered.
    const QList<QByteArray> formats = replyFormats();
    if (formats.isEmpty()) {
        Statics::showMessage(this, tr("Antworten auf diese Unterhaltung können keine Bilder enthalten"), 1);
        return;
    }
    QStringList all;
    QStringList each;
    for (const QByteArray &format : formats) {
        QStringList patterns;
        for (const QString &suffix : ReplyPictures::suffixesOf({format}))
            patterns << QStringLiteral("*.") + suffix;
        all << patterns;
        each << formatLabel(format) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    QFileDialog dialog(this, tr("Bilder auswählen"), QString(),
                       tr("Alle Bildformate") + QStringLiteral(" (") + all.join(QLatin1Char(' ')) + QStringLiteral(");;")
                           + each.join(QStringLiteral(";;")));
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
    // A picture of a kind the reply cannot carry is told at once, not only when it is sent.
    const QList<QByteArray> formats = replyFormats();
    const QStringList sendable = ReplyPictures::suffixesOf(formats);
    if (!std::any_of(sendable.cbegin(), sendable.cend(), [&suffix](const QString &known) { return suffix.contains(known); })) {
        QStringList names;
        for (const QByteArray &format : formats)
            names << QString::fromLatin1(format.toUpper());
        Statics::showMessage(this,
                             formats.isEmpty()
                                 ? tr("%1 kann nicht gesendet werden: Antworten auf diese Unterhaltung können keine "
                                      "Bilder enthalten").arg(f)
                                 : tr("%1 kann nicht gesendet werden: diese Antwort kann nur Bilder im Format %2 "
                                      "enthalten").arg(f, names.join(QStringLiteral(", "))),
                             1);
        return;
    }
    setAttachmentFiles(attachmentFiles + QStringList{f});
}
