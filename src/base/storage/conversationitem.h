#pragma once

#include "common/outsidefield.h"

#include <QDateTime>
#include <QString>

// The header of one buyer conversation as a marketplace lists it. Every field but the key is as
// the list gave it: a field it did not give with its type was not read, and is never written over
// what is stored. A conversation without a readable key is no item at all.
class ConversationItem
{
public:
    ConversationItem() = default;

    QString conversationId;
    FieldRead<QString> adPic = FieldRead<QString>::absent();
    FieldRead<QString> adTitle = FieldRead<QString>::absent();
    FieldRead<QString> adState = FieldRead<QString>::absent();
    FieldRead<QString> adno = FieldRead<QString>::absent(); // the ad's number as its digits
    FieldRead<QDateTime> created = FieldRead<QDateTime>::absent();
    FieldRead<QString> fromTitle = FieldRead<QString>::absent();
    FieldRead<QDateTime> updated = FieldRead<QDateTime>::absent();
    FieldRead<QString> latestMessage = FieldRead<QString>::absent();
    // The latest message's writer: "OUTBOUND" where the list says it is the user, else the partner.
    QString boundness = QStringLiteral("INBOUND");
};
