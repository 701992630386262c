#pragma once

#include "conversations/conversationactions.h"
#include "conversations/conversationdocument.h"
#include "storage/newsitem.h"

#include <QDate>
#include <QMap>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>

class Api_Shpock;
class Dbfunc;
class QJsonObject;
class QLabel;
class QLayout;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QModelIndex;
class QPoint;
class QShortcut;
class SaveAsMenu;

namespace Ui {
class Conversations;
}

// The conversations page that the main window shows in place of the ad list:
// the conversation list of one message folder with its filters, and the message
// view of the selected conversation. Its implementation is split by family:
// conversations.cpp (page, boxes, menus, small operations), conversations_list.cpp
// (list load, row upkeep, row data), conversations_messages.cpp (message view),
// conversations_offers.cpp (offer display and Shpock offer actions),
// conversations_reply.cpp (the reply composer), conversations_templates.cpp
// (reply templates), conversations_actions.cpp (the actions on selected rows,
// whose work ConversationActions does). The stored form of a conversation and
// its converters are widget-free, in ConversationDocument.
class Conversations : public QWidget
{
    Q_OBJECT
public:
    // Item data roles of a list row.
    static constexpr int kTextRole = Qt::UserRole + 1;        // 257 latest message text
    static constexpr int kBuyerRole = Qt::UserRole + 2;       // 258
    static constexpr int kSellerRole = Qt::UserRole + 3;      // 259
    static constexpr int kRoleRole = Qt::UserRole + 4;        // 260 the account's part
    static constexpr int kDateRole = Qt::UserRole + 5;        // 261
    static constexpr int kIdRole = Qt::UserRole + 6;          // 262 conversation id
    static constexpr int kPlatformRole = Qt::UserRole + 7;    // 263
    static constexpr int kUnreadRole = Qt::UserRole + 8;      // 264
    static constexpr int kBoundnessRole = Qt::UserRole + 9;   // 265
    static constexpr int kAdIdRole = Qt::UserRole + 10;       // 266
    static constexpr int kViewsRole = Qt::UserRole + 11;      // 267
    static constexpr int kWatchersRole = Qt::UserRole + 12;   // 268
    static constexpr int kPriceRole = Qt::UserRole + 13;      // 269
    static constexpr int kPriceTypeRole = Qt::UserRole + 14;  // 270
    static constexpr int kFolderRole = Qt::UserRole + 15;     // 271
    static constexpr int kMarkerRole = Qt::UserRole + 16;     // 272
    static constexpr int kAccountRole = Qt::UserRole + 17;    // 273
    static constexpr int kCidRole = Qt::UserRole + 18;        // 274
    static constexpr int kDraftRole = Qt::UserRole + 19;      // 275 unsent reply
    static constexpr int kAccountLabelRole = Qt::UserRole + 20; // 276
    static constexpr int kCidLongRole = Qt::UserRole + 21;    // 277
    static constexpr int kFixedNoteRole = Qt::UserRole + 22;  // 278
    static constexpr int kSendingRole = Qt::UserRole + 25;    // 281 reply in flight
    static constexpr int kLastErrorRole = Qt::UserRole + 26;  // 282
    static constexpr int kDraftFilesRole = Qt::UserRole + 99; // 355 attachments of the unsent reply

    // Each page needs a connection name of its own: a second page under the same
    // name would close the first one's connection. `mainWindow` (default: the parent)
    // takes the reply entries and holds the folder counters.
    explicit Conversations(QWidget *parent, const QString &connectionName = QStringLiteral("Conversations"),
                           QWidget *mainWindow = nullptr);
    ~Conversations() override;

    // ---- operations of the main window (conversations.cpp) ----
    QListWidget *GetItemWidget() const;
    QWidget *GetScrollArea() const;
    void setBackFolderHidden();
    void setBackFolder(int folder);
    bool IsArchivModus() const;
    void SetThisFont();
    void SendSelectAll();
    void loadAccounts();
    QString GetCurrentSelectedId() const;
    // Empties a layout, deleting its widgets.
    static void removeW(QLayout *layout);

    // ---- the stored form of a conversation (ConversationDocument) ----
    static QString ConvertToEbay(const QString &json, const QString &accountId, Dbfunc *db)
    {
        return ConversationDocument::ConvertToEbay(json, accountId, db);
    }
    static QString ConvertWillhabenAtToEbay(const QString &json, QString &lastBoundness)
    {
        return ConversationDocument::ConvertWillhabenAtToEbay(json, lastBoundness);
    }

    // ---- list load and row upkeep (conversations_list.cpp) ----
    void loadData(int folder, QString ids, bool force);
    void findAndUpdate(const QString &id);
    void findAndRemove(const QString &id);
    void FindOrAdd(QString id, bool moveToTop);
    void UpdateListItem(QListWidgetItem *item, QMap<QString, QVariant> row);
    // The date column of a row: the time today, "Gestern, " and the time
    // yesterday, the short date before.
    static QString dateText(const QString &received, const QDate &today);
    // Account name (or user name) and the ad reference.
    static QString accountLabel(const QMap<QString, QVariant> &row);

    // ---- message view (conversations_messages.cpp) ----
    void rebuildMessages();
    // The message text as bubble markup: escaped, links made, line breaks
    // (" <br>" in the full rendering, "<br>" in the re-rendering).
    static QString prepareMessageText(const QString &stored, bool full);

    // ---- reply templates (conversations_templates.cpp) ----
    // Fills the template box with the templates of all accounts and of this one.
    void SetTemplates(QString accountId);

    // Folder of the last list load: 0 the messages root, -1 before the first load.
    int currentFolder = -1;
    QString lastListQuery;
    int baseFontSize = 0;
    // The submenu "Markierung" of the list menu.
    QMenu *markerMenu = nullptr;
    // Background and text colour of the user's own message bubbles.
    QString ownBubbleColor;
    QString ownTextColor;
    // Short-cut word to its text, for the reply field.
    QMap<QString, QString> textShortcuts;
    QMap<QString, QString> accountNames;
    // The context menu of the conversation list.
    QMenu *listMenu = nullptr;
    // Amount of the latest offer received.
    double lastOfferAmount = 0;
    // Account of the shown conversation, for the templates.
    int templateAccountId = 0;
    // Pictures attached to the reply being written.
    QStringList attachmentFiles;
    // What the message view shows: its labels, and one save menu per picture.
    QList<QLabel *> messageLabels;
    QList<SaveAsMenu *> attachmentMenus;
    // The shown thread as a printable HTML document.
    QString printDocument;

signals:
    void DoMessagesNow(bool now);
    void UpdateButtons();
    void sendaddNewsItem(NewsItem item);
    // The main window shows this folder of the ad list again.
    void backToFolder(int folderId);
    // The main window opens the conversation in its own window.
    void popUpRequested(const QString &id);
    // A read the page needed could not run; the German text says what stays as it was and why.
    void readFailed(const QString &text);

public slots:
    void on_BackToAd_clicked();
    void on_BlockListButton_clicked();
    void on_messagelist_customContextMenuRequested(const QPoint &position);
    void on_messagelist_doubleClicked(const QModelIndex &index);
    void on_messagelist_itemSelectionChanged();
    void on_ShowArchiv_clicked();
    void on_Limitor_currentIndexChanged(int index);
    void on_accountBox_currentIndexChanged(int index);
    void on_filterbox_currentIndexChanged(int index);
    void searchby_returnPressed();
    void searchby_textChanged(const QString &text);
    void focusDown();
    // Rebuilds the user's own markers in the marker menu and their colour table.
    void setIndividualMarkers();

    // ---- sending replies (conversations_reply.cpp) ----
    void on_pushButton_clicked();
    void messageSendDone(bool wasSuccess, QString errorResult, QString conversationId);
    // A file dropped on the message view or the reply area.
    void hasADrop(QString f);
    void on_messageField_textChanged();
    void on_toolButton_clicked();
    void on_DelAttachButton_clicked();

    // ---- offers and deals (conversations_offers.cpp) ----
    void makeAnOffer();
    void acceptOffer();
    void acceptDeal();

    // ---- reply templates (conversations_templates.cpp) ----
    void on_templateBox_currentIndexChanged(int index);

    // ---- actions on the selected rows (conversations_actions.cpp) ----
    // Archives, or in archive mode restores; the main window's delete action lands here too.
    void on_actionArchivieren_triggered();
    void on_actionKonversation_dauerhaft_l_schen_triggered();
    void on_actionBlockieren_triggered();
    void on_ButtonBlock_clicked();
    void SetMarker(int value);
    void on_actionRot_triggered();
    void on_actionBlau_triggered();
    void on_actionGr_n_triggered();
    void on_actionLila_triggered();
    void on_actionGelb_triggered();
    void on_actionKeine_Markierung_triggered();
    void on_actionMarker_bearbeiten_triggered();
    void on_addNote_clicked();
    void noteLabelDoubleClicked(QString myid);
    void on_actionHinweis_zur_Nachricht_triggered();
    void on_SendFeedback_clicked();
    void on_actionAnzeige_im_Browser_aufrufen_triggered();
    void on_actionTexte_neu_einlesen_triggered();
    void on_PrintButton_clicked();

public:
    // Sets the marker of an own-marker entry (the sending action's property "id").
    void on_ownmarker_triggered();

protected:
    // Return after a short-cut word in the reply field puts in the word's text.
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void openMessageLink(const QString &link);

private:
    // Logs a read that could not run and tells it through readFailed, after the event loop
    // turned: a page still being built is connected by then.
    void tellUnread(const QString &what, const QString &error);
    // What one rendering of the thread carries from message to message.
    struct ThreadState
    {
        bool full = true;
        QMap<QString, QVariant> conversation;
        bool accountExists = false;
        bool firstMessage = true;
        QString ownSender;
        QString fontSize;
        QList<qlonglong> placedNotes;
        QString lastSpecialKind;
        QString lastSpecialDirection;
        bool sold = false;
        bool cancelled = false;
        bool ownStepAccepted = false;
    };
    // The full rendering, or the re-rendering for new messages that leaves the reply area alone.
    void renderThread(bool full);
    void markRead(QListWidgetItem *item, const QMap<QString, QVariant> &row, bool full);
    void addMessage(const QJsonObject &message, ThreadState &state);
    void placeNote(const QMap<QString, QVariant> &note, ThreadState &state);
    void addPictures(const QJsonObject &message, const QString &bubbleStyle, const ThreadState &state);
    // Shows the attachment picture in its label once a picture thread has decoded it; one that
    // cannot be decoded takes its label, menu and printed picture away.
    void fillInPicture(QLabel *label, SaveAsMenu *menu, const QString &path, const QString &printed, bool full);
    // The local copy of an attachment in the message picture folder; empty when there is none.
    QString attachmentPath(const QJsonObject &attachment) const;
    QLabel *addThreadLabel(QLabel *label, const QString &style, const QString &text, bool links);
    void addHint(const QString &text, const QString &style);
    QString fontSizeText() const;
    static QString appendedStoredText(const QJsonObject &message);
    void showAttachmentButtons();
    void setAttachmentFiles(const QStringList &files);
    // The picture formats the marketplaces of all selected conversations take in a reply.
    QList<QByteArray> replyFormats() const;
    static bool offerKind(const QJsonObject &message);
    void offerBookkeeping(const QJsonObject &message, ThreadState &state);
    void offerBubble(const QJsonObject &message, ThreadState &state, const QString &senderLink, QString &style,
                     QString &sender, QString &text);
    void addOfferOnlyLabel(const QJsonObject &document, ThreadState &state);
    void addEndControls(const ThreadState &state);
    QMap<QString, QVariant> offerAccount(QListWidgetItem *&item);
    Api_Shpock *shpockClientOf(const QMap<QString, QVariant> &account);
    void offerAction(bool deal);
    void appendOfferStep(QListWidgetItem *item, const QString &text, const QString &type, double amount, bool accepted);

    static ConversationRef refOf(const QListWidgetItem *item);
    // The frame of an action on the selected rows: runs it, takes its finished rows out of
    // the list in one go, selects the row now at the first one's place and applies the counters.
    void runSelectionPass(const std::function<ConversationOutcome(const QList<ConversationRef> &)> &action,
                          bool disablePage, const QString &refusedText);
    void removeRows(const QStringList &ids);
    void changeCounters(const QMap<int, int> &counters);

    QListWidgetItem *findRow(const QString &id) const;
    // The conversation's row; empty where there is none or it could not be read (that is told).
    QMap<QString, QVariant> readRow(const QString &id);
    QString firstSelectedId() const;
    void reloadCurrent();
    // UpdateListItem with the day the date texts count from.
    void fillItem(QListWidgetItem *item, const QMap<QString, QVariant> &row, const QDate &today);
    void buildListMenu();
    void setThemeColors();

    QShortcut *m_sendOnReturn = nullptr;
    QShortcut *m_sendOnEnter = nullptr;
    // The parent: it takes the activity entries of the replies (addNewsItem(NewsItem)).
    QWidget *m_mainWindow;
    bool m_fillingBoxes = true;
    bool m_hasLoaded = false;
    Ui::Conversations *ui;
    Dbfunc *m_db;
};
