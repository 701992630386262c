#include "community/communitythread.h"

CommunityThread::CommunityThread(QString nickname, bool active)
    : WorkerLoop(QStringLiteral("CommunityThread"), kPollSeconds, false)
    , m_nickname(nickname)
    , m_active(active)
{
}

void CommunityThread::doWork()
{
    if (m_active)
        runPasses();
}

void CommunityThread::updateUsername(QString const &nickname)
{
    m_nickname = nickname;
}

void CommunityThread::userOffline(QString name)
{
    emit removeCommunityItem(name);
}
