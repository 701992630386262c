// The actions on selected conversations: archiving, deletion, blocking, markers,
// notes, rating and the small ones. The work is ConversationActions'; these slots
// ask the questions, take the selection and apply the outcome to the list.
#include "conversations/conversations.h"
#include "ui_conversations.h"

#include "adactions/markeredit.h"
#include "adlist/foldermodel.h"
#include "common/dialogrunner.h"
#include "common/inputdialog.h"
#include "common/inputtextdialog.h"
#include "common/shownerror.h"
#include "common/statics.h"
#include "conversations/conversationactions.h"
#include "storage/dbfunc.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QUrl>

namespace {

// Holds pop-up windows back while one of the page's dialogs is open, also when it is left early.
class WindowOpen
{
public:
    WindowOpen() { qApp->setProperty("windowIsOpen", 1); }
    ~WindowOpen() { qApp->setProperty("windowIsOpen", 0); }
    WindowOpen(const WindowOpen &) = delete;
    WindowOpen &operator=(const WindowOpen &) = delete;
};

QStringList idsOf(const QList<QListWidgetItem *> &items)
{
    QStringList ids;
    for (const QListWidgetItem *item : items)
        ids << item->data(Conversations::kIdRole).toString();
    return ids;
}

} // namespace

ConversationRef Conversations::refOf(const QListWidgetItem *item)
{
    ConversationRef ref;
    ref.id = item->data(kIdRole).toString();
    ref.account = item->data(kAccountRole).toString();
    ref.cid = item->data(kCidRole).toString();
    ref.folder = item->data(kFolderRole).toInt();
    ref.unread = item->data(kUnreadRole).toInt();
    ref.dateText = item->data(kDateRole).toString();
    return ref;
}

void Conversations::changeCounters(const QMap<int, int> &counters)
{
    auto *model = m_mainWindow ? m_mainWindow->findChild<FolderModel *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!model)
        return;
    for (auto it = counters.cbegin(); it != counters.cend(); ++it)
        model->ChangeFolderCount(it.key(), it.value(), false, false);
}

void Conversations::runSelectionPass(const std::function<ConversationOutcome(const QList<ConversationRef> &)> &action,
                                     bool disablePage, const QString &refusedText)
{
    QListWidget *list = ui->messagelist;
    const QList<QListWidgetItem *> selected = list->selectedItems();
    QList<ConversationRef> refs;
    int firstRow = -1;
    for (QListWidgetItem *item : selected) {
        refs << refOf(item);
        if (firstRow < 0)
            firstRow = list->row(item);
    }
    if (disablePage)
        setEnabled(false);
    const ConversationOutcome outcome = action(refs);
    if (disablePage)
        setEnabled(true);

    const int scroll = list->verticalScrollBar()->value();
    const bool autoScroll = list->hasAutoScroll();
    list->setAutoScroll(false);
    removeRows(outcome.finished);
    list->verticalScrollBar()->setValue(scroll);
    if (!outcome.finished.isEmpty())
        Statics::SelectNextAfterRemoveListView(list, firstRow);
    list->setAutoScroll(autoScroll);
    changeCounters(outcome.counters);
    emit UpdateButtons();

    if (!outcome.stored)
        Statics::showMessage(this,
                             tr("Die Änderung konnte nicht gespeichert werden: %1").arg(shownError(outcome.storeError).toHtmlEscaped()),
                             2);
    if (!outcome.refused.isEmpty() && !refusedText.isEmpty()) {
        QStringList lines;
        for (const auto &refused : outcome.refused)
            lines << refused.first.toHtmlEscaped()
                    + (refused.second.isEmpty() ? QString() : QStringLiteral(": ") + refused.second.toHtmlEscaped());
        Statics::showMessage(this, refusedText + QStringLiteral("<br><br>") + lines.join(QStringLiteral("<br>")), 1);
    }
}

void Conversations::removeRows(const QStringList &ids)
{
    if (ids.isEmpty())
        return;
    const QSet<QString> leaving(ids.cbegin(), ids.cend());
    QListWidget *list = ui->messagelist;
    // Neighbouring rows go out together, from the bottom up, with the view updated once.
    list->setUpdatesEnabled(false);
    for (int row = list->count() - 1; row >= 0;) {
        if (!leaving.contains(list->item(row)->data(kIdRole).toString())) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && leaving.contains(list->item(first - 1)->data(kIdRole).toString()))
            --first;
        list->model()->removeRows(first, row - first + 1);
        row = first - 1;
    }
    list->setUpdatesEnabled(true);
}

void Conversations::on_actionArchivieren_triggered()
{
    const bool restore = IsArchivModus();
    runSelectionPass([this, restore](const QList<ConversationRef> &rows) {
        return ConversationActions(m_db).archive(rows, restore);
    },
                     true, tr("Diese Konversationen wurden archiviert, die Plattform hat das Löschen aber abgelehnt:"));
}

void Conversations::on_actionKonversation_dauerhaft_l_schen_triggered()
{
    if (!Statics::showQuestionDialog(this, tr("Bestätigung"),
                                     tr("Dauerhaft löschen heißt, sowohl im Adverdo als auch auf der jeweiligen "
                                        "Plattform. Die Konversation ist damit nicht wieder herstellbar, bist Du sicher?")))
        return;
    const bool archived = IsArchivModus();
    runSelectionPass([this, archived](const QList<ConversationRef> &rows) {
        return ConversationActions(m_db).deletePermanently(rows, archived);
    },
                     true, tr("Diese Konversationen wurden gelöscht, die Plattform hat das Löschen aber abgelehnt:"));
}

void Conversations::on_actionBlockieren_triggered()
{
    if (!Statics::showQuestionDialog(this, tr("Blockieren bestätigen"),
                                     tr("Diese Aktion kann nicht rückgängig gemacht werden, bist Du Dir sicher?")))
        return;
    const bool report = Statics::showQuestionDialog(
        this, tr("Nutzer melden"), tr("Möchtest Du diesen Benutzer zusätzlich der jeweiligen Plattform melden?"));
    const auto blockAnyway = [this](const QString &error) {
        return Statics::showQuestionDialog(
            this, tr("Nachricht blockieren"),
            tr("Die Nachricht kann nicht blockiert werden (%1), soll ich sie hier dennoch archivieren?")
                .arg(shownError(error).toHtmlEscaped()));
    };
    runSelectionPass([this, report, blockAnyway](const QList<ConversationRef> &rows) {
        return ConversationActions(m_db).block(rows, report, blockAnyway);
    },
                     false, QString());
}

void Conversations::on_ButtonBlock_clicked()
{
    on_actionBlockieren_triggered();
}

// ---- markers ----

void Conversations::SetMarker(int value)
{
    const QList<QListWidgetItem *> selected = ui->messagelist->selectedItems();
    if (selected.isEmpty())
        return;
    if (!ConversationActions(m_db).setMarker(idsOf(selected), value))
        return;
    emit ui->messagelist->model()->layoutAboutToBeChanged();
    for (QListWidgetItem *item : selected)
        item->setData(kMarkerRole, value);
    emit ui->messagelist->model()->layoutChanged();
}

void Conversations::on_actionRot_triggered()
{
    SetMarker(1);
}

void Conversations::on_actionBlau_triggered()
{
    SetMarker(2);
}

void Conversations::on_actionGr_n_triggered()
{
    SetMarker(3);
}

void Conversations::on_actionLila_triggered()
{
    SetMarker(4);
}

void Conversations::on_actionGelb_triggered()
{
    SetMarker(5);
}

void Conversations::on_actionKeine_Markierung_triggered()
{
    SetMarker(0);
}

void Conversations::on_ownmarker_triggered()
{
    QObject *entry = sender();
    if (entry && qstrcmp(entry->metaObject()->className(), "QAction") == 0)
        SetMarker(entry->property("id").toInt());
}

void Conversations::on_actionMarker_bearbeiten_triggered()
{
    WindowOpen open;
    auto *editor = new MarkerEdit(this, m_db, 1);
    editor->setWindowModality(Qt::WindowModal);
    DialogRunner::exec(editor);
    editor->deleteLater();
    setIndividualMarkers();
}

// ---- notes ----

void Conversations::on_addNote_clicked()
{
    const QList<QListWidgetItem *> selected = ui->messagelist->selectedItems();
    if (selected.isEmpty())
        return;
    if (ConversationActions(m_db).addNote(idsOf(selected), ui->messageField->toPlainText()).isEmpty()) {
        Statics::showMessage(this, tr("Die Notiz konnte nicht gespeichert werden: %1").arg(shownError(Dbfunc::failureCause(m_db->lastError)).toHtmlEscaped()),
                             2);
        return;
    }
    for (QListWidgetItem *item : selected)
        item->setData(kDraftRole, QString());
    ui->messageField->clear();
    ui->messageField->setFocus();
    on_messagelist_itemSelectionChanged();
}

void Conversations::noteLabelDoubleClicked(QString myid)
{
    QLabel *bubble = nullptr;
    for (QLabel *label : qAsConst(messageLabels)) {
        const QVariant id = label->property("myid");
        if (id.isValid() && id.toString() == myid) {
            bubble = label;
            break;
        }
    }
    if (!bubble || !bubble->property("textonly").isValid() || !bubble->property("date").isValid())
        return;
    WindowOpen open;
    auto *dialog = new InputTextDialog(this, bubble->property("textonly").toString(), true, true);
    dialog->setWindowTitle(tr("Notiz ändern"));
    dialog->setWindowModality(Qt::WindowModal);
    const bool accepted = DialogRunner::exec(dialog) == QDialog::Accepted;
    const QString text = dialog->getText();
    const bool remove = dialog->doDelete();
    dialog->deleteLater();
    if (!accepted)
        return;
    ConversationActions actions(m_db);
    if (remove) {
        if (!actions.deleteNote(myid))
            return;
        messageLabels.removeAll(bubble);
        delete bubble;
        return;
    }
    if (!actions.changeNote(myid, text))
        return;
    QString shown = text.toHtmlEscaped();
    shown.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    shown.replace(QLatin1Char('\r'), QStringLiteral("<br>"));
    bubble->setText(QStringLiteral("<div style=\"font-size: ") + QString::number(ui->scrollArea->font().pointSize())
                    + QStringLiteral("pt\"><b>") + tr("Deine Notiz") + QStringLiteral("</b><br/><br/>") + shown
                    + QStringLiteral("<p style=\"text-align: right\"><small>") + bubble->property("date").toString()
                    + QStringLiteral("</small></p></div>"));
    bubble->setProperty("textonly", text);
}

void Conversations::on_actionHinweis_zur_Nachricht_triggered()
{
    const QList<QListWidgetItem *> selected = ui->messagelist->selectedItems();
    if (selected.isEmpty())
        return;
    WindowOpen open;
    auto *dialog = new InputDialog(this, tr("Hinweis zu ausgewählten Nachrichten"), tr("Dein Hinweis"),
                                   selected.first()->data(kFixedNoteRole).toString(),
                                   ConversationActions::kFixedNoteLength, false);
    dialog->setWindowModality(Qt::WindowModal);
    const bool accepted = DialogRunner::exec(dialog) == QDialog::Accepted;
    const QString text = dialog->getText().left(ConversationActions::kFixedNoteLength);
    dialog->deleteLater();
    if (!accepted || !ConversationActions(m_db).setFixedNote(idsOf(selected), text))
        return;
    emit ui->messagelist->model()->layoutAboutToBeChanged();
    for (QListWidgetItem *item : selected)
        item->setData(kFixedNoteRole, text);
    emit ui->messagelist->model()->layoutChanged();
}

// ---- partner rating ----

void Conversations::on_SendFeedback_clicked()
{
    const QString id = firstSelectedId();
    if (id.isEmpty())
        return;
    ui->frame_2->setEnabled(false);
    QCoreApplication::processEvents();
    ConversationActions::Grade grade = ConversationActions::Grade::Excellent;
    if (ui->FeedbackMittelmaessig->isChecked())
        grade = ConversationActions::Grade::Middling;
    else if (ui->FeedbackRichtigSchlecht->isChecked())
        grade = ConversationActions::Grade::Bad;
    const ConversationActions::Rating rating = ConversationActions(m_db).rate(id, grade);
    ui->frame_2->setEnabled(true);
    if (rating.missingConversation || rating.missingAccount) {
        Statics::showMessage(this, shownError(rating.error), 2);
        return;
    }
    if (!rating.sent) {
        Statics::showMessage(this,
                             tr("Deine Bewertung konnte nicht gesendet werden, wurde ggf. schon bewertet? (Fehler: %1 %2)")
                                 .arg(shownError(rating.error).toHtmlEscaped(), QString::number(rating.httpCode)),
                             1);
        return;
    }
    ui->FeedbackFrame->hide();
    ui->FeedbackLine->hide();
    Statics::showMessage(this, tr("Deine Bewertung wurde erfolgreich gesendet"), 0);
}

// ---- small actions ----

void Conversations::on_actionAnzeige_im_Browser_aufrufen_triggered()
{
    const QString browser = Statics::getBrowserPath(m_db);
    for (const QListWidgetItem *item : ui->messagelist->selectedItems()) {
        const QString adId = item->data(kAdIdRole).toString();
        if (adId.trimmed().isEmpty())
            continue;
        const QString address = ConversationActions::adAddress(item->data(kPlatformRole).toString(), adId);
        if (!address.isEmpty())
            Statics::openUrl(address, browser);
    }
}

void Conversations::on_actionTexte_neu_einlesen_triggered()
{
    const QList<QListWidgetItem *> selected = ui->messagelist->selectedItems();
    if (!selected.isEmpty() && !ConversationActions(m_db).rereadTexts(idsOf(selected))) {
        Statics::showMessage(this, tr("Die Änderung konnte nicht gespeichert werden: %1").arg(shownError(Dbfunc::failureCause(m_db->lastError)).toHtmlEscaped()),
                             2);
        return;
    }
    Statics::showMessage(this, tr("Die Nachrichtentexte werden mit dem nächsten Abgleich neu eingelesen"), 0);
    emit DoMessagesNow(true);
    on_messagelist_itemSelectionChanged();
}

void Conversations::on_PrintButton_clicked()
{
    const QString path = m_db->getCurrentPdfDir() + QStringLiteral("_temp.html");
    Statics::WriteLogFile(path, printDocument);
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}
