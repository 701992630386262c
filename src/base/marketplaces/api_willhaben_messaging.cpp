#include "marketplaces/api_willhaben.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {
QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString timestamp()
{
    return QString::number(QDateTime::currentSecsSinceEpoch());
}

bool delivered(int status)
{
    return status == 200 || status == 201 || status == 204;
}
} // namespace

QString Api_Willhaben::GetConversations()
{
    const QString root = baseUrl();
    return downloadJson(root + QStringLiteral("/webapi/mcp/api/hal/") + encoded(uuid) + QStringLiteral("/conversations/?ts=")
                            + timestamp() + QStringLiteral("&size=12&presenceStatus=true"),
                        root + QStringLiteral("/iad/myprofile/chat"), QString(), false);
}

QString Api_Willhaben::GetConversationText(const QString &conversationId, bool *repaired)
{
    const QString root = baseUrl();
    return downloadJson(root + QStringLiteral("/webapi/mcp/api/hal/") + encoded(uuid) + QStringLiteral("/conversations/")
                            + encoded(conversationId) + QStringLiteral("/messages?ts=") + timestamp()
                            + QStringLiteral("&order=asc"),
                        root + QStringLiteral("/iad/myprofile/chat/id/") + encoded(conversationId), QString(), false,
                        repaired);
}

QString Api_Willhaben::GetAttachment(const QString &objectPath, const QString &conversationId)
{
    const QString root = baseUrl();
    return downloadJson(root + QStringLiteral("/webapi/mcp/api/hal/") + encoded(uuid)
                            + QStringLiteral("/attachments/access/url?objectPath=") + encoded(objectPath),
                        root + QStringLiteral("/iad/myprofile/chat/id/") + encoded(conversationId), QString(), false);
}

bool Api_Willhaben::ResponseToMessage(const QString &clientMessageId, const QString &conversationId,
                                      const QString &text, const ReplyPictures &pictures)
{
    QJsonObject reply{{QStringLiteral("attachments"), QJsonArray()},
                      {QStringLiteral("text"), text},
                      {QStringLiteral("type"), QStringLiteral("ApiTextMessage")}};
    if (!clientMessageId.isEmpty())
        reply.insert(QStringLiteral("clientMessageId"), clientMessageId);
    // willhaben answers carry no pictures: a reply with pictures does not go without them.
    if (pictures.refused() || !pictures.isEmpty()) {
        lastError = pictures.refused() ? pictures.refusal()
                                       : tr("willhaben nimmt in Antworten keine Bilder an, die Nachricht wurde nicht gesendet");
        return false;
    }
    if (!loginIfNeeded(false))
        return false;
    const QString root = baseUrl();
    // A message goes out once: had willhaben taken it, a second request would be a second message.
    downloadJson(root + QStringLiteral("/webapi/mcp/api/hal/") + encoded(uuid) + QStringLiteral("/conversations/")
                     + encoded(conversationId) + QStringLiteral("/messages"),
                 root + QStringLiteral("/iad/myprofile/chat/id/") + encoded(conversationId),
                 QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Indented)), false, nullptr,
                 SendOnce::Sending::Once);
    if (delivered(statusCode))
        return true;
    lastError = tr("Die Nachricht kann im Moment nicht gesendet werden");
    // The answer may repeat the message: only the status goes to the log.
    qWarning() << "willhaben message could not be sent, status" << statusCode;
    return false;
}

bool Api_Willhaben::DeleteConversation(const QString &conversationId)
{
    if (!loginIfNeeded(false))
        return false;
    const QString answer =
        downloadJson(messagingUrl() + QStringLiteral("/messaging-proxy/v1//api/hal/") + encoded(uuid)
                         + QStringLiteral("/conversations/") + encoded(conversationId),
                     baseUrl() + QStringLiteral("/iad/myprofile/chat/id/") + encoded(conversationId), QString(), true);
    if (delivered(statusCode))
        return true;
    // A failed request leaves its own reason; an answer that came is the reason otherwise.
    if (!answer.isEmpty())
        lastError = answer;
    qWarning() << "willhaben conversation could not be deleted, status" << statusCode;
    return false;
}
