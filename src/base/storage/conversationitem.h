#pragma once

#include <QDateTime>
#include <QString>

// The header of one buyer conversation as a marketplace lists it.
class ConversationItem
{
public:
    ConversationItem() = default;

    QString conversationId;
    QString adPic;
    QString adTitle;
    QString adState;
    QString adno;
    QDateTime created;
    QString fromTitle;
    QDateTime updated;
    QString latestMessage;
    QString boundness = QStringLiteral("INBOUND");
};
