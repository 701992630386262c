#pragma once

#include "workers/workerloop.h"

#include <QStringList>

// The community user-list worker: polls who is online and reports users coming
// and going, the header and the community's system message to the main window.
// Lives on a thread of its own.
class CommunityThread : public WorkerLoop
{
    Q_OBJECT
public:
    CommunityThread(QString nickname, bool active);

    static constexpr int kPollSeconds = 300;

    QString nickname() const { return m_nickname; }

    // The icon resource and the display name of a user-list name with its system suffix.
    static QString iconFor(const QString &listedName);
    static QString displayName(const QString &listedName);

public slots:
    // Polls until the shut-down.
    void doWork();
    void updateUsername(QString const &nickname);

private slots:
    void refreshUserList();
    // A user went offline (told by the chat socket); the list follows at the next poll.
    void userOffline(QString userId);

signals:
    void setNewHeader(QString text);
    void finished();
    void mainAlert(QString messageid, QString message);
    // itemName: the user's name, "|||" and the chat user id; icon: a picture resource.
    void addCommunityItem(QString itemName, QString icon);
    void removeCommunityItem(QString itemName);

protected:
    void runPass() override;

private:
    QString m_nickname;
    QString m_lastAnswer;
    QStringList m_onlineUsers;
};
