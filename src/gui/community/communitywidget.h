#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class Community;
class Dbfunc;
class QLabel;
class QLayout;
namespace Ui {
class CommunityWidget;
}

// One channel of the community chat: a column of message bubbles and the input
// below it. The public channel (empty channel id) lives in the main window's
// dock, each private chat in a floating window of its own. Every instance sees
// every event of the connection and keeps those of its own channel.
class CommunityWidget : public QWidget
{
    Q_OBJECT
public:
    CommunityWidget(Dbfunc *db, QWidget *parent, const QString &channelId, Community *community);
    ~CommunityWidget() override;

    using QWidget::setFont;

    QString channelId() const { return m_channelId; }
    Community *community() const { return m_community; }
    QWidget *chatWindow() const { return m_chatWindow; }
    void setChatWindow(QWidget *window) { m_chatWindow = window; }
    QWidget *mainWindow() const { return m_mainWindow; }
    // Whether the dock of the public channel is shown; kept by the main window.
    bool dockShown() const { return m_dockShown; }
    void setDockShown(bool shown) { m_dockShown = shown; }
    QList<QWidget *> bubbles() const { return m_bubbles; }

    void setTitle(const QString &title);
    void setMain(QWidget *mainWindow);
    // The chat text size: the base size plus the application property TextSizeSteps.
    void setFont();
    // Removes every bubble and renders the channel anew.
    void clearAll();
    static void removeW(QLayout *layout);

    // Chat text from outside made ready for a rich-text label: escaped, links
    // only from http and https addresses, smileys, the link colour filled in.
    static QString prepareText(const QString &text, const QString &colour, bool live);
    // The cache file of a user's profile picture.
    static QString profileImageFile(const QString &folder, const QString &userId);

public slots:
    void refresh();
    void sendMessageNow();
    void newMessageFromSocket(QString from, QString message, QString createdAt, QString channelId, QString messageId,
                              QString userId);
    void deleteMessageFromSocket(QString messageId);
    void editMessageFromSocket(QString messageId, QString text);
    void userEditedFromSocket(QString userId);

private slots:
    void moveScrollBarToBottom(int min, int max);
    void on_textEdit_textChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void addBubble(const QString &messageId, const QString &userId, const QString &senderName,
                   const QString &timeText, const QString &preparedText, bool picturesOn);
    QWidget *bubbleOf(const QString &messageId) const;
    void removeAllBubbles();
    // The user's picture in the bubble, fetched when it is not kept yet and decoded on a picture
    // thread; with `onlyDownload` (or no bubble) only fetched.
    void setCommunityImage(QWidget *bubble, const QString &userId, bool onlyDownload);
    void showCommunityImage(QLabel *label, const QString &file);
    bool picturesOn() const;
    static QString ownUserId();

    Ui::CommunityWidget *ui;
    QString m_channelId;
    QWidget *m_chatWindow = nullptr;
    QWidget *m_mainWindow = nullptr;
    Community *m_community;
    Dbfunc *m_db;
    QList<QWidget *> m_bubbles;
    // The same bubbles by message id: a long channel finds its bubble without a walk.
    QHash<QString, QWidget *> m_bubbleById;
    // The users whose pictures are being fetched, with the labels waiting for them (null: none).
    QHash<QString, QList<QPointer<QLabel>>> m_fetching;
    QString m_lastAnswer;
    QString m_lastSenderId;
    QString m_lastSocketMessageId;
    int m_baseFontSize = 0;
    bool m_dockShown = false;
    QString m_ownBubbleColour;
    QString m_ownTextColour;
    QString m_otherBubbleColour;
    QString m_otherTextColour;
};
