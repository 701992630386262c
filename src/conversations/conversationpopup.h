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
    // the program is open; connects it to the main window.
    static void ShowPopUp(Dbfunc *db, QWidget *mainWindow, QString id);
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
    Dbfunc *m_db;
    QString m_id;
};
