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
// The last second a stored time can show ("9999-12-31 23:59:59").
constexpr double kLastSecond = 253402300799.0;

// Quoka's times are Unix seconds (a fraction is cut); a number no clock shows is not read.
FieldRead<QDateTime> unixSeconds(const QJsonValue &value)
{
    return OutsideField::decimal(value).then([](double seconds) {
        if (!(seconds >= 0 && seconds <= kLastSecond))
            return FieldRead<QDateTime>::otherType();
        return FieldRead<QDateTime>::read(QDateTime::fromSecsSinceEpoch(qint64(seconds), Qt::LocalTime));
    });
}

// A conversation's or a message's key: its text, or a JSON number's digits; a blank one names nothing.
FieldRead<QString> keyOf(const QJsonObject &object, const QString &member)
{
    return OutsideField::text(object, member).then([](const QString &key) {
        return key.trimmed().isEmpty() ? FieldRead<QString>::otherType() : FieldRead<QString>::read(key);
    });
}

// An ad number, given as a number or as its digits: its digits; 0 and below name no ad.
FieldRead<QString> adNumber(const QJsonValue &value)
{
    return OutsideField::whole(value).then([](qint64 number) {
        return number > 0 ? FieldRead<QString>::read(QString::number(number)) : FieldRead<QString>::otherType();
    });
}

// Who wrote a message: the user where Quoka's isFromMe says so; a writer not told is the partner.
QString boundnessOf(const QJsonObject &message)
{
    const FieldRead<bool> fromMe = OutsideField::flag(message, QStringLiteral("isFromMe"));
    return fromMe.ok() && fromMe.value() ? QStringLiteral("OUTBOUND") : QStringLiteral("INBOUND");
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
    const FieldRead<QJsonObject> result =
        OutsideField::object(OutsideField::at(document.object(), {QStringLiteral("ServiceResult")}));
    const FieldRead<QJsonArray> list = OutsideField::array(
        OutsideField::at(document.object(),
                         {QStringLiteral("ServiceResult"), QStringLiteral("ConversationListResult"), QStringLiteral("conversation")}));
    if (!list.ok()) {
        lastError = tr("Einstiegspunkt Nachrichten nicht gefunden");
        // Quoka's own answer without the inbox turns the session away, unless it is away itself.
        const FieldRead<QString> message = OutsideField::text(OutsideField::at(
            document.object(), {QStringLiteral("ServiceResult"), QStringLiteral("ServiceInfo"), QStringLiteral("ResultMessage")}));
        const bool resultGiven = result.ok() && !result.value().isEmpty();
        sessionRefused = resultGiven
            && !(message.ok() && message.value().contains(QLatin1String("maintenance"), Qt::CaseInsensitive));
        return items;
    }
    for (const QJsonValue &value : list.value()) {
        const FieldRead<QJsonObject> read = OutsideField::object(value);
        // A conversation without its key can be neither asked for nor found again: it is left out.
        const FieldRead<QString> key = read.then([](const QJsonObject &conversation) {
            return keyOf(conversation, QStringLiteral("conversationId"));
        });
        if (!key.ok()) {
            qWarning() << "Quoka inbox: a conversation without a readable key is skipped";
            continue;
        }
        const QJsonObject &conversation = read.value();
        auto *item = new ConversationItem;
        item->conversationId = key.value();
        item->adPic = OutsideField::text(conversation, QStringLiteral("adPic"));
        item->adTitle = OutsideField::text(conversation, QStringLiteral("adTitle"));
        item->adState = OutsideField::text(conversation, QStringLiteral("adState"));
        item->adno = adNumber(conversation.value(QStringLiteral("adno")));
        item->created = unixSeconds(conversation.value(QStringLiteral("created")));
        item->fromTitle = OutsideField::text(conversation, QStringLiteral("fromTitle"));
        item->updated = unixSeconds(conversation.value(QStringLiteral("updated")));
        const FieldRead<QJsonObject> latest = OutsideField::object(conversation, QStringLiteral("latestMessage"));
        item->latestMessage = latest.then(
            [](const QJsonObject &message) { return OutsideField::text(message, QStringLiteral("message")); });
        if (latest.ok())
            item->boundness = boundnessOf(latest.value());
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
    const FieldRead<QJsonArray> list = OutsideField::array(OutsideField::at(
        document.object(),
        {QStringLiteral("ServiceResult"), QStringLiteral("ConversationMessagesResult"), QStringLiteral("message")}));
    if (!list.ok()) {
        lastError = tr("Einstiegspunkt Nachrichtentexte nicht gefunden");
        return QString();
    }

    const QString folder = database ? database->getCurrentMessageImageDir() : QString();
    QJsonArray messages;
    for (const QJsonValue &value : list.value()) {
        const FieldRead<QJsonObject> read = OutsideField::object(value);
        if (!read.ok())
            continue;
        const QJsonObject &message = read.value();
        // A member the message did not give is left out, never written as "" (the window shows none).
        QJsonObject stored;
        stored.insert(QStringLiteral("boundness"), boundnessOf(message));
        stored.insert(QStringLiteral("type"), QStringLiteral("MESSAGE"));
        const FieldRead<QString> text = OutsideField::text(message, QStringLiteral("message"));
        if (text.ok()) {
            const QString collapsed = QString(text.value()).replace(QLatin1String("\r\n\r\n"), QLatin1String("\r\n"));
            stored.insert(QStringLiteral("textShort"), collapsed);
            stored.insert(QStringLiteral("textShortTrimmed"), collapsed);
        }
        const FieldRead<QDateTime> created = unixSeconds(message.value(QStringLiteral("created")));
        if (created.ok())
            stored.insert(QStringLiteral("receivedDate"), created.value().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        stored.insert(QStringLiteral("cid"), conversationId);
        stored.insert(QStringLiteral("unread"), 0);
        // An attachment is known by its message's id: without one it can be neither asked for nor named.
        const FieldRead<QString> messageId = keyOf(message, QStringLiteral("messageId"));
        const FieldRead<QJsonArray> attachmentList = OutsideField::array(message, QStringLiteral("attachments"));
        QJsonArray attachments;
        for (const QJsonValue &attachmentValue : attachmentList.ok() ? attachmentList.value() : QJsonArray()) {
            const FieldRead<QJsonObject> attachment = OutsideField::object(attachmentValue);
            const FieldRead<QString> nameRead = attachment.then(
                [](const QJsonObject &object) { return keyOf(object, QStringLiteral("name")); });
            const FieldRead<QString> thumb = attachment.then(
                [](const QJsonObject &object) { return OutsideField::text(object, QStringLiteral("thumbUrl")); });
            if (!nameRead.ok() || !thumb.ok())
                continue;
            if (!messageId.ok()) {
                qWarning() << "Quoka: an attachment of a message without a readable id is skipped";
                continue;
            }
            const QString &name = nameRead.value();
            const QString &id = messageId.value();
            // Only a picture is kept; the name is the one the window looks for. The attachment
            // is known by its message and name: its address is asked for once in a run.
            const AttachmentPictures::Settled settled = AttachmentPictures::settle(
                PlatformId::quoka() + QLatin1Char(':') + id + QLatin1Char('/') + name, folder, QString(),
                [this, &id, &name] { return getBigImageUrlFromAttachment(id, name); },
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
    const FieldRead<QJsonArray> attachments = OutsideField::array(OutsideField::at(
        document.object(),
        {QStringLiteral("ServiceResult"), QStringLiteral("AttachmentUrlResult"), QStringLiteral("attachments")}));
    if (!attachments.ok() || attachments.value().isEmpty())
        return QString();
    const FieldRead<QString> url = OutsideField::object(attachments.value().first()).then([](const QJsonObject &first) {
        return OutsideField::text(first, QStringLiteral("url"));
    });
    return url.ok() ? url.value() : QString();
}

bool Api_Quoka::ResponseToMessage(const QString &conversationId, const QString &conversationKey,
                                  const QString &message, const QStringList &pictureFiles)
{
    Q_UNUSED(conversationId)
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
    for (const QString &file : pictureFiles) {
        if (!QFile::exists(file))
            continue;
        // A reply goes out with all its pictures or not at all.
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
    const FieldRead<QJsonObject> info = OutsideField::object(
        OutsideField::at(document.object(), {QStringLiteral("ServiceResult"), QStringLiteral("ServiceInfo")}));
    if (!info.ok()) {
        lastError = tr("Einstiegspunkt Nachrichtentexte nicht gefunden");
        return false;
    }
    const FieldRead<qint64> code = OutsideField::whole(info.value(), QStringLiteral("ResultCode"));
    if (code.ok() && code.value() == 1)
        return true;
    const FieldRead<QString> reasonRead = OutsideField::text(info.value(), QStringLiteral("ResultMessage"));
    const QString reason = reasonRead.ok() ? reasonRead.value() : QString();
    qInfo() << "Fail to send Message, result:"
            << (code.ok() ? QString::number(code.value()) : QStringLiteral("(none)")) << reason;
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
    const FieldRead<QJsonValue> resultSet =
        OutsideField::at(answer, {QStringLiteral("ServiceResult"), QStringLiteral("InboxUploadMediaResultSet")});
    if (!resultSet.ok()) {
        lastError = tr("Konnte den Einstiegspunkt für den Bildupload nicht finden");
        if (database)
            PageDumps::writeDump(database->getCurrentLogDir() + QStringLiteral("last_message_image_upload_quoka.log"),
                                 lenientUtf8(reply.body));
        return false;
    }
    const FieldRead<QJsonArray> media = OutsideField::array(OutsideField::object(resultSet).then(
        [](const QJsonObject &set) { return OutsideField::at(set, {QStringLiteral("InboxMedia")}); }));
    // A reply names the uploaded picture by its path: without one it would go out without it.
    const FieldRead<QString> uploaded = media.ok() && !media.value().isEmpty()
        ? OutsideField::object(media.value().first()).then([](const QJsonObject &first) {
              return keyOf(first, QStringLiteral("path"));
          })
        : FieldRead<QString>::absent();
    if (!uploaded.ok())
        return false;
    path = uploaded.value();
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
