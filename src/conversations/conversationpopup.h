#pragma once

#include "storage/newsitem.h"

#include <QWidget>

class Dbfunc;

// The floating window of one buyer conversation. One window per conversation
// id; opening it again shows, raises and reloads the open one.
class ConversationPopUp : public QWidget
{
    Q_OBJECT
public:
    ConversationPopUp(Dbfunc *db, const QString &id);

    QString conversationId() const { return m_id; }
    void reload();

    // Opens (or raises) the window of the conversation unless a modal window of
    // the program is open; connects a new window to the main window's slots.
    template<typename Window>
    static void ShowPopUp(Dbfunc *db, Window *mainWindow, QString id)
    {
        ConversationPopUp *popUp = openOrRaise(db, id);
        if (!popUp)
            return;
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

signals:
    void DoMessagesNow(bool now);
    void sendNotification(QString text);
    void UpdateAMessage(QString id);
    void RemoveAMessage(QString id);
    void sendaddNewsItem(NewsItem item);

private:
    // A new window for the conversation, or null when a modal window is open or
    // the conversation's window was open already (it is shown, raised and reloaded).
    static ConversationPopUp *openOrRaise(Dbfunc *db, const QString &id);

    Dbfunc *m_db;
    QString m_id;
};
