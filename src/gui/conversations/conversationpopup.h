#pragma once

#include "storage/newsitem.h"

#include <QWidget>

class Conversations;
class Dbfunc;

// The floating window of one buyer conversation. One window per conversation
// id; opening it again shows, raises and reloads the open one. It holds a
// conversations page without its list, so the thread, the reply with its
// templates and drop targets, notes, rating, deletion and blocking are the page's
// own; a conversation deleted or blocked here closes its window.
class ConversationPopUp : public QWidget
{
    Q_OBJECT
public:
    // `mainWindow` takes the reply entries and holds the folder counters.
    ConversationPopUp(Dbfunc *db, const QString &id, QWidget *mainWindow = nullptr);
    ~ConversationPopUp() override;

    QString conversationId() const { return m_id; }
    Conversations *page() const { return m_page; }
    // Reads the conversation afresh; false when it cannot be read.
    bool reload();

    // Opens (or raises) the window of the conversation unless a modal window of
    // the program is open; a new window joins the main window's list of pop-ups
    // and is connected to its slots.
    template<typename Window>
    static void ShowPopUp(Dbfunc *db, Window *mainWindow, QString id)
    {
        if (modalWindowOpen())
            return;
        for (ConversationPopUp *open : mainWindow->popUps()) {
            if (open->conversationId() == id) {
                open->raiseAndReload();
                return;
            }
        }
        ConversationPopUp *popUp = create(db, mainWindow, id);
        if (!popUp)
            return;
        mainWindow->keepPopUp(popUp);
        connect(popUp, &ConversationPopUp::DoMessagesNow, mainWindow, &Window::SlotForDoMessageNow);
        connect(popUp, &ConversationPopUp::sendNotification, mainWindow, &Window::sendNotification);
        connect(popUp, &ConversationPopUp::UpdateAMessage, mainWindow, &Window::doUpdateAMessage);
        connect(popUp, &ConversationPopUp::RemoveAMessage, mainWindow, &Window::doRemoveAMessage);
        connect(popUp, &ConversationPopUp::sendaddNewsItem, mainWindow,
                [mainWindow](const NewsItem &item) { mainWindow->addNewsItem(item); });
        popUp->show();
        popUp->raise();
    }
    // Reloads the window of the conversation when one is open.
    static void RefreshPopUp(Dbfunc *db, QWidget *mainWindow, QString id);
    // Opens (or raises) the floating private chat window of a chat channel.
    static void ShowChatPopUp(Dbfunc *db, QWidget *mainWindow, QString channelId, QString title, bool forceOpen);
    static ConversationPopUp *find(const QString &id);

public slots:
    // Changes or deletes the note with this row id.
    void noteLabelDoubleClicked(QString noteId);
    // Deletes the conversation for good, here and on its marketplace.
    void on_pushButton_2_clicked();
    // The reply worker's activity entries, handed on to the main window.
    void addNewsItem(NewsItem item);

signals:
    void DoMessagesNow(bool now);
    void sendNotification(QString text);
    void UpdateAMessage(QString id);
    void RemoveAMessage(QString id);
    void sendaddNewsItem(NewsItem item);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    static bool modalWindowOpen();
    // A new window, or null (with the failure reported) when the conversation cannot be shown.
    static ConversationPopUp *create(Dbfunc *db, QWidget *mainWindow, const QString &id);
    static void setWriting(bool writing);
    void raiseAndReload();
    void afterChange();
    // Other workstations show the change, too.
    void postMarker();
    void ratingSent(bool wasOffered);
    void conversationLeft();

    Dbfunc *m_db;
    QString m_id;
    Conversations *m_page = nullptr;
    bool m_readable = false;
    QString m_unreadError; // why the last reload could not read the conversation
    bool m_ratingOffered = false;
};
