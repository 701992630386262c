// Quoka: the inbox, the messages of a conversation with their pictures, replies
// with pictures and the deletion of a conversation.
#include "marketplaces/api_quoka.h"

#include "common/attachmentpictures.h"
#include "common/jsonparse.h"
#include "common/numberrange.h"
#include "common/pagedumps.h"
#include "common/statics.h"
#include "marketplaces/conversationanswer.h"
#include "marketplaces/multipartparts.h"
#include "storage/conversationitem.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUuid>

#include <limits>

namespace {
const int kUploadTimeoutMs = 60000;

// Quoka's times are Unix seconds; a missing one reads as the epoch.
QDateTime fromUnixSeconds(const QJsonValue &value)
{
    const qint64 seconds = value.isDouble() ? truncatedOr(value.toDouble(), 0) : 0;
    return QDateTime::fromSecsSinceEpoch(qint64(quint32(seconds)), Qt::LocalTime);
}

QString wholeNumberText(const QJsonValue &value)
{
    int number = 0;
    if (!value.isDouble() || !wholeNumberOf(value.toDouble(), number))
        return QStringLiteral("0");
    return QString::number(number);
}

const char *networkErrorName(int error)
{
    const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return name ? name : "UnknownNetworkError";
}
} // namespace

QString Api_Quoka::attachmentFileName(const QString &url, const QString &name)
{
    const QString extension = name.contains(QLatin1Char('.')) ? name.section(QLatin1Char('.'), -1) : name;
    // The name comes from outside; it must not lead into another folder.
    if (extension.contains(QLatin1Char('/')) || extension.contains(QLatin1Char('\\')))
        return QString();
    QString key = url;
    key.remove(QLatin1Char('='));
    key.replace(QLatin1Char('+'), QLatin1Char('_'));
    return Statics::HashString(key) + QLatin1Char('.') + extension;
}

QList<ConversationItem *> Api_Quoka::GetMyConversations()
{
    QList<ConversationItem *> items;
    sessionRefused = false;
    SetSecurity();
    if (!lastError.isEmpty()) {
        sessionRefused = true;
        return items;
    }
    if (!hasSetting(apiUserId(), QStringLiteral("quoka/apiUserId")))
        return items;
    const BlockingHttp::Result reply = appGet(QStringLiteral("InboxGetConversationList"),
                                              {{QStringLiteral("application"), QStringLiteral("quoka")},
                                               {QStringLiteral("userid"), apiUserId()},
                                               {QStringLiteral("cusno"), cusno},
                                               {QStringLiteral("securitykey"), securitykey},
                                               {QStringLiteral("limit"), QStringLiteral("30")},
                                               {QStringLiteral("olderthan"), QString()},
                                               {QStringLiteral("output"), QStringLiteral("json")}});
    // A status, a page of HTML, no answer at all: the host is in trouble, not the session.
    sessionRefused = reply.status == 401 || reply.status == 403;
    QJsonDocument document;
    if (!readJson(reply, tr("Die Nachrichten konnten nicht abgerufen werden"), document))
        return items;
    if (!document.isObject())
        return items;
    const QJsonObject result = document.object().value(QStringLiteral("ServiceResult")).toObject();
    const QJsonObject list = result.value(QStringLiteral("ConversationListResult")).toObject();
    if (!list.contains(QLatin1String("conversation"))) {
        lastError = tr("Einstiegspunkt Nachrichten nicht gefunden");
        // Quoka's own answer without the inbox turns the session away, unless it is away itself.
        const QString message = result.value(QStringLiteral("ServiceInfo")).toObject().value(QStringLiteral("ResultMessage")).toString();
        sessionRefused = !result.isEmpty() && !message.contains(QLatin1String("maintenance"), Qt::CaseInsensitive);
        return items;
    }
    for (const QJsonValue &value : list.value(QStringLiteral("conversation")).toArray()) {
        const QJsonObject conversation = value.toObject();
        auto *item = new ConversationItem;
        item->conversationId = conversation.value(QStringLiteral("conversationId")).toString();
        item->adPic = conversation.value(QStringLiteral("adPic")).toString();
        item->adTitle = conversation.value(QStringLiteral("adTitle")).toString();
        item->adState = conversation.value(QStringLiteral("adState")).toString();
        item->adno = wholeNumberText(conversation.value(QStringLiteral("adno")));
        item->created = fromUnixSeconds(conversation.value(QStringLiteral("created")));
        item->fromTitle = conversation.value(QStringLiteral("fromTitle")).toString();
        item->updated = fromUnixSeconds(conversation.value(QStringLiteral("updated")));
        const QJsonObject latest = conversation.value(QStringLiteral("latestMessage")).toObject();
        item->latestMessage = latest.value(QStringLiteral("message")).toString();
        if (latest.value(QStringLiteral("isFromMe")) == QJsonValue(true))
            item->boundness = QStringLiteral("OUTBOUND");
        items << item;
    }
    return items;
}

QString Api_Quoka::GetMyConversationsText(const QString &conversationId, ConversationAnswer *notes)
{
    SetSecurity();
    if (!lastError.isEmpty())
        return QString();
    if (!hasSetting(apiUserId(), QStringLiteral("quoka/apiUserId")))
        return QString();
    const BlockingHttp::Result reply = appGet(QStringLiteral("InboxGetConversationMessages"),
                                              {{QStringLiteral("application"), QStringLiteral("quoka")},
                                               {QStringLiteral("userid"), apiUserId()},
                                               {QStringLiteral("cusno"), cusno},
                                               {QStringLiteral("securitykey"), securitykey},
                                               {QStringLiteral("limit"), QStringLiteral("50")},
                                               {QStringLiteral("conversationid"), conversationId},
                                               {QStringLiteral("olderthan"), QString()},
                                               {QStringLiteral("output"), QStringLiteral("json")}});
    QJsonDocument document;
    if (!readJson(reply, tr("Die Nachrichten konnten nicht abgerufen werden"), document,
                  notes ? &notes->repaired : nullptr))
        return QString();
    if (!document.isObject()) {
        lastError = tr("Konnte Nachrichteninhalt nicht lesen");
        return QString();
    }
    const QJsonObject result = document.object()
                                   .value(QStringLiteral("ServiceResult"))
                                   .toObject()
                                   .value(QStringLiteral("ConversationMessagesResult"))
                                   .toObject();
    if (!result.contains(QLatin1String("message"))) {
        lastError = tr("Einstiegspunkt Nachrichtentexte nicht gefunden");
        return QString();
    }

    const QString folder = database ? database->getCurrentMessageImageDir() : QString();
    QJsonArray messages;
    for (const QJsonValue &value : result.value(QStringLiteral("message")).toArray()) {
        const QJsonObject message = value.toObject();
        QJsonObject stored;
        stored.insert(QStringLiteral("boundness"), message.value(QStringLiteral("isFromMe")) == QJsonValue(true)
                                                       ? QStringLiteral("OUTBOUND")
                                                       : QStringLiteral("INBOUND"));
        stored.insert(QStringLiteral("type"), QStringLiteral("MESSAGE"));
        const QString text =
            message.value(QStringLiteral("message")).toString().replace(QLatin1String("\r\n\r\n"), QLatin1String("\r\n"));
        stored.insert(QStringLiteral("textShort"), text);
        stored.insert(QStringLiteral("textShortTrimmed"), text);
        stored.insert(QStringLiteral("receivedDate"), fromUnixSeconds(message.value(QStringLiteral("created")))
                                                          .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        stored.insert(QStringLiteral("cid"), conversationId);
        stored.insert(QStringLiteral("unread"), 0);
        QJsonArray attachments;
        for (const QJsonValue &attachmentValue : message.value(QStringLiteral("attachments")).toArray()) {
            const QJsonObject attachment = attachmentValue.toObject();
            if (!attachment.contains(QLatin1String("thumbUrl")) || !attachment.contains(QLatin1String("name")))
                continue;
            const QString name = attachment.value(QStringLiteral("name")).toString();
            const QString messageId = message.value(QStringLiteral("messageId")).toString();
            // Only a picture is kept; the name is the one the window looks for. The attachment
            // is known by its message and name: its address is asked for once in a run.
            const AttachmentPictures::Settled settled = AttachmentPictures::settle(
                PlatformId::quoka() + QLatin1Char(':') + messageId + QLatin1Char('/') + name, folder, QString(),
                [this, &messageId, &name] { return getBigImageUrlFromAttachment(messageId, name); },
                [&name](const QString &url) { return attachmentFileName(url, name); },
                [this](const QString &address, QByteArray *bytes) { return fetchFromApi(address, bytes); },
                notes ? notes->refused : nullptr);
            if (notes && settled.missing)
                notes->picturesMissing = true;
            if (settled.file.isEmpty() || settled.missing)
                continue;
            attachments.append(QJsonObject{{QStringLiteral("url"), settled.file}, {QStringLiteral("title"), name}});
        }
        stored.insert(QStringLiteral("attachments"), attachments);
        messages.append(stored);
    }
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("messages"), messages}}).toJson(QJsonDocument::Indented));
}

QString Api_Quoka::getBigImageUrlFromAttachment(const QString &messageId, const QString &attachmentName)
{
    if (!hasSetting(apiUserId(), QStringLiteral("quoka/apiUserId")))
        return QString();
    const BlockingHttp::Result reply = appGet(QStringLiteral("InboxGetAttachmentUrl"),
                                              {{QStringLiteral("application"), QStringLiteral("quoka")},
                                               {QStringLiteral("userid"), apiUserId()},
                                               {QStringLiteral("cusno"), cusno},
                                               {QStringLiteral("securitykey"), securitykey},
                                               {QStringLiteral("messageid"), messageId},
                                               {QStringLiteral("attachment[]"), attachmentName},
                                               {QStringLiteral("output"), QStringLiteral("json")}},
                                              QByteArrayLiteral("image/*;q=0.8"));
    if (!reply.ok()) {
        qDebug() << "getBigImageUrlFromAttachment error:" << networkErrorName(reply.networkError);
        return QString();
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(lenientUtf8(reply.body).toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        lastError = tr("Das Bild des Anhangs konnte nicht geladen werden: %1").arg(reply.errorText);
        return QString();
    }
    const QJsonArray attachments = document.object()
                                       .value(QStringLiteral("ServiceResult"))
                                       .toObject()
                                       .value(QStringLiteral("AttachmentUrlResult"))
                                       .toObject()
                                       .value(QStringLiteral("attachments"))
                                       .toArray();
    return attachments.isEmpty() ? QString() : attachments.first().toObject().value(QStringLiteral("url")).toString();
}

bool Api_Quoka::ResponseToMessage(const QString &conversationId, const QString &conversationKey,
                                  const QString &message, const ReplyPictures &pictures)
{
    Q_UNUSED(conversationId)
    if (pictures.refused()) {
        lastError = pictures.refusal();
        return false;
    }
    SetSecurity();
    if (!lastError.isEmpty())
        return false;
    lastError.clear();
    if (!hasSetting(apiUserId(), QStringLiteral("quoka/apiUserId")))
        return false;
    const QString sessionId = QUuid::createUuid().toString().toUpper().remove(QLatin1Char('{')).remove(QLatin1Char('}'));

    Query query{{QStringLiteral("application"), QStringLiteral("quoka")},
                {QStringLiteral("userid"), apiUserId()},
                {QStringLiteral("cusno"), cusno},
                {QStringLiteral("securitykey"), securitykey}};
    // A reply goes out with all its pictures or not at all.
    for (const QString &file : pictures.files()) {
        QString uploaded = file;
        if (!SendMessageAttachment(uploaded)) {
            if (lastError.isEmpty())
                lastError = tr("Das Bild %1 konnte nicht hochgeladen werden").arg(QFileInfo(file).fileName());
            return false;
        }
        query << qMakePair(QStringLiteral("attachment[]"), uploaded);
    }
    query << Query{{QStringLiteral("conversationid"), conversationKey},
                   {QStringLiteral("message"), message},
                   {QStringLiteral("sessionid"), sessionId},
                   {QStringLiteral("output"), QStringLiteral("json")}};
    // A message goes out once: had Quoka taken it, a second request would be a second message.
    const BlockingHttp::Result reply =
        appGet(QStringLiteral("InboxReplyConversation"), query, QByteArrayLiteral("*/*"), SendOnce::Sending::Once);
    QJsonDocument document;
    if (!readJson(reply, tr("Die Nachrichten konnten nicht gesendet werden"), document))
        return false;
    if (!document.isObject()) {
        lastError = tr("Konnte Nachrichteninhalt nicht lesen");
        return false;
    }
    const QJsonObject result = document.object().value(QStringLiteral("ServiceResult")).toObject();
    if (!result.contains(QLatin1String("ServiceInfo"))) {
        lastError = tr("Einstiegspunkt Nachrichtentexte nicht gefunden");
        return false;
    }
    const QJsonObject info = result.value(QStringLiteral("ServiceInfo")).toObject();
    const QJsonValue code = info.value(QStringLiteral("ResultCode"));
    if (code.isDouble() && code.toDouble() == 1.0)
        return true;
    const QString reason = info.value(QStringLiteral("ResultMessage")).toString();
    qInfo() << "Fail to send Message, result:" << code.toVariant().toString() << reason;
    lastError = reason.isEmpty() ? tr("Quoka hat die Nachricht nicht angenommen")
                                 : tr("Quoka hat die Nachricht nicht angenommen: %1").arg(reason);
    return false;
}

bool Api_Quoka::SendMessageAttachment(QString &path)
{
    if (!hasSetting(apiUserId(), QStringLiteral("quoka/apiUserId")))
        return false;
    QNetworkRequest request = appRequest(QStringLiteral("InboxUploadMedia"),
                                         {{QStringLiteral("application"), QStringLiteral("quoka")},
                                          {QStringLiteral("userid"), apiUserId()},
                                          {QStringLiteral("output"), QStringLiteral("json")}});
    request.setRawHeader("User-Agent", "Quoka Kleinanzeigen/6.7.4.3 CFNetwork/887 Darwin/17.0.0");
    request.setRawHeader("Accept-Encoding", QByteArray());
    const BlockingHttp::Result reply = MultipartParts::postNamedFile(*manager, request, path, kUploadTimeoutMs);
    QJsonObject answer;
    if (!MultipartParts::uploadAnswer(reply, path, answer, lastError))
        return false;
    const QJsonObject result = answer.value(QStringLiteral("ServiceResult")).toObject();
    if (!result.contains(QLatin1String("InboxUploadMediaResultSet"))) {
        lastError = tr("Konnte den Einstiegspunkt für den Bildupload nicht finden");
        if (database)
            PageDumps::writeDump(database->getCurrentLogDir() + QStringLiteral("last_message_image_upload_quoka.log"),
                                 lenientUtf8(reply.body));
        return false;
    }
    const QJsonArray media =
        result.value(QStringLiteral("InboxUploadMediaResultSet")).toObject().value(QStringLiteral("InboxMedia")).toArray();
    if (media.isEmpty())
        return false;
    path = media.first().toObject().value(QStringLiteral("path")).toString();
    return true;
}

bool Api_Quoka::DeleteConversation(const QString &conversationId)
{
    // A broken session is no reason to stop: the marketplace answers for itself.
    SetSecurity();
    if (!hasSetting(apiUserId(), QStringLiteral("quoka/apiUserId")))
        return false;
    const BlockingHttp::Result reply = appGet(QStringLiteral("InboxDeleteConversation"),
                                              {{QStringLiteral("application"), QStringLiteral("quoka")},
                                               {QStringLiteral("securitykey"), securitykey},
                                               {QStringLiteral("userid"), apiUserId()},
                                               {QStringLiteral("cusno"), cusno},
                                               {QStringLiteral("conversationid[]"), conversationId},
                                               {QStringLiteral("output"), QStringLiteral("json")}},
                                              QByteArrayLiteral("*              *"));
    if (!reply.ok())
        lastError = reply.errorText;
    if (reply.status != 0)
        statusCode = reply.status;
    return resultStateOk(reply, tr("Die Nachricht konnte nicht gelöscht werden: %1"));
}
