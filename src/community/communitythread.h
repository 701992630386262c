#pragma once

#include "storage/workerloop.h"

// The community user-list worker: polls who is online and reports users coming
// and going to the main window's user list. Lives on a thread of its own.
class CommunityThread : public WorkerLoop
{
    Q_OBJECT
public:
    CommunityThread(QString nickname, bool active);

    static constexpr int kPollSeconds = 300;

    QString nickname() const { return m_nickname; }

public slots:
    // Polls until the shut-down.
    void doWork();
    void updateUsername(QString const &nickname);
    // A user went offline (told by the chat socket).
    void userOffline(QString name);

signals:
    void setNewHeader(QString text);
    // itemName: the user's name, "|||" and the chat user id; icon: a picture resource.
    void addCommunityItem(QString itemName, QString icon);
    void removeCommunityItem(QString itemName);
    void mainAlert(QString messageid, QString message);

private:
    QString m_nickname;
    bool m_active;
};
