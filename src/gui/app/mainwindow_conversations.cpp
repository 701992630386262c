// The conversations panel in place of the ad list: its construction, showing
// and hiding it, and the window's action states while it is shown.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "adlist/foldermodel.h"
#include "adlist/foldernode.h"
#include "common/counttext.h"
#include "conversations/conversationpopup.h"
#include "conversations/conversations.h"

#include <QLayout>
#include <QListWidget>

void MainWindow::initConversations()
{
    m_conversations = new Conversations(this);
    m_conversations->setBackFolderHidden();
    connect(m_conversations, &Conversations::DoMessagesNow, this, &MainWindow::triggerDoMessage);
    connect(m_conversations, &Conversations::sendaddNewsItem, this, [this](const NewsItem &item) { addNewsItem(item); });
    connect(m_conversations, &Conversations::UpdateButtons, this, &MainWindow::UpdateButtons);
    connect(m_conversations, &Conversations::readFailed, this, [this](const QString &text) { updateStatusBar(text, 0, 0); });
    connect(m_conversations, &Conversations::backToFolder, this, [this](int folderId) {
        if (!folderModel())
            return;
        folderModel()->selectFolderWithId(folderId);
        ClickCurrentFolder();
    });
    connect(m_conversations, &Conversations::popUpRequested, this,
            [this](const QString &id) { ConversationPopUp::ShowPopUp(m_db, this, id); });
    m_conversations->GetItemWidget()->setFont(ui->itemlist->font());
    if (m_folderModel)
        m_folderModel->setConversationList(m_conversations->GetItemWidget());
    ui->widget_2->layout()->addWidget(m_conversations);
    m_conversations->hide();
}

bool MainWindow::conversationsShown() const
{
    return m_conversations && !m_conversations->isHidden();
}

void MainWindow::hideConversations()
{
    if (m_conversations)
        m_conversations->hide();
}

void MainWindow::ShowConversationen(bool load, FolderNode *node)
{
    if (!m_conversations)
        return;
    ui->FilterWidget->hide();
    ui->splitter->hide();
    m_conversations->setBackFolderHidden();
    m_conversations->show();
    if (load && node)
        m_conversations->loadData(node->id == -4 ? 0 : node->id, QString(), false);
    ui->widget_3->hide();
    ui->SearchBarWidget->hide();
    UpdateButtons();
}

void MainWindow::updateButtonsForConversations()
{
    const QListWidget *list = m_conversations->GetItemWidget();
    const int n = list->selectedItems().size();
    for (QAction *action : {ui->actionKonversationen_zur_Anzeige, ui->actionHochladen, ui->actionStartzeit_planen,
                            ui->actionAls_Vorlage, ui->actionVerl_ngern, ui->actionSuchen_und_ersetzen}) {
        action->setVisible(false);
        action->setEnabled(false);
    }
    for (QAction *action : {ui->actionAnfrage_stellen, ui->actionDiesen_Anbieter_berwachen,
                            ui->actionAnzeige_auf_Aktualit_t_pr_fen, ui->actionAls_gesehen_markieren})
        action->setVisible(false);
    for (QAction *action : {ui->actionPausieren, ui->actionBeenden}) {
        action->setVisible(true);
        action->setEnabled(false);
    }
    ui->actionL_schen->setVisible(true);
    ui->actionL_schen->setText(tr("Archivieren"));
    ui->actionL_schen->setIcon(QIcon(QStringLiteral(":/smallimages/images/Open-folder-full_blue.png")));
    ui->actionL_schen->setEnabled(n >= 1 && !m_conversations->IsArchivModus());
    ui->actionAuswahl_l_schen_und_neu_einlesen->setVisible(true);
    ui->actionAuswahl_l_schen_und_neu_einlesen->setEnabled(n >= 1);
    for (QAction *action : {ui->actionKopieren, ui->actionAusschneiden, ui->actionEinf_gen, ui->actionStatistik,
                            ui->actioneBay_KleinanzeigenReset, ui->actionmarkt_deReset, ui->actionQuokaReset,
                            ui->actionshpock, ui->actionwillhaben})
        action->setEnabled(false);
    ui->actionExportieren->setEnabled(n >= 1);
    showSummary(countText(list->count(), tr("%1 Nachricht, %2 markiert"), tr("%1 Nachrichten, %2 markiert"))
                    .arg(n));
}
