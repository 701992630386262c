#include "community/communitythread.h"

#include "common/counttext.h"
#include "common/statics.h"
#include "community/communityservice.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QVariant>

CommunityThread::CommunityThread(QString nickname, bool active)
    : WorkerLoop(QStringLiteral("CommunityThread"), kPollSeconds, false)
    , m_nickname(nickname)
{
    // Kept for callers of the old signature; the worker polls either way.
    Q_UNUSED(active)
}

void CommunityThread::doWork()
{
    refreshUserList();
}

void CommunityThread::refreshUserList()
{
    runPasses();
    emit finished();
}

void CommunityThread::updateUsername(QString const &nickname)
{
    m_nickname = nickname;
    wakeUp();
}

void CommunityThread::userOffline(QString userId)
{
    qInfo().noquote() << userId << "User offline";
}

QString CommunityThread::iconFor(const QString &listedName)
{
    if (listedName.contains(QLatin1String("- windows")) || listedName.contains(QLatin1String("- unknown")))
        return QStringLiteral(":/smallimages/images/windows.png");
    if (listedName.contains(QLatin1String(" - osx")))
        return QStringLiteral(":/smallimages/images/apple.png");
    if (listedName.contains(QLatin1String(" - ios")))
        return QStringLiteral(":/smallimages/images/Iphone.png");
    if (listedName.contains(QLatin1String(" - android")))
        return QStringLiteral(":/smallimages/images/Mobile.png");
    if (listedName.contains(QLatin1String(" - linux")))
        return QStringLiteral(":/smallimages/images/icon-linux.png");
    return QStringLiteral(":/smallimages/images/Portrait.png");
}

QString CommunityThread::displayName(const QString &listedName)
{
    QString name = listedName;
    for (const char *suffix : {" - windows", " - linux", " - osx", " - unknown", " - ios", " - android"})
        name.remove(QLatin1String(suffix));
    return name;
}

void CommunityThread::runPass()
{
    const QString answer = CommunityService::post(QStringLiteral("/community/v2_getuserlist.php"),
                                                  {{QStringLiteral("token"),
                                                    QCoreApplication::instance()->property("communityToken").toString()}});
    if (answer == m_lastAnswer)
        return;
    m_lastAnswer = answer;

    QString parseError;
    const QJsonObject json = Statics::GetJsonObjectFromString(answer, parseError);
    if (parseError.isEmpty()) {
        QSet<QString> seen;
        const QJsonArray users = json.value(QStringLiteral("userlist")).toArray();
        for (const QJsonValue &user : users) {
            const QJsonObject entry = user.toObject();
            const QString listed = entry.value(QStringLiteral("n")).toString();
            const QString name = displayName(listed);
            seen.insert(name);
            if (m_onlineUsers.contains(name))
                continue;
            emit addCommunityItem(name + QStringLiteral("|||") + entry.value(QStringLiteral("id")).toVariant().toString(),
                                  iconFor(listed));
            m_onlineUsers << name;
        }
        if (json.contains(QStringLiteral("systemmessageid")))
            emit mainAlert(json.value(QStringLiteral("systemmessageid")).toVariant().toString(),
                           json.value(QStringLiteral("systemmessage")).toString());
        for (int i = m_onlineUsers.size() - 1; i >= 0; --i) {
            if (seen.contains(m_onlineUsers.at(i)))
                continue;
            emit removeCommunityItem(m_onlineUsers.at(i));
            m_onlineUsers.removeAt(i);
        }
    }
    emit setNewHeader(countText(m_onlineUsers.size(), tr("%1 Nutzer gerade online"), tr("%1 Nutzer gerade online")));
}
