// The mailbox of the MarktDe and kalaydo service: threads, messages with their
// pictures, thread actions and replies with pictures.
#include "marketplaces/formserviceclient.h"

#include "common/outsidefield.h"
#include "common/picturestore.h"
#include "common/statics.h"
#include "marketplaces/conversationanswer.h"
#include "marketplaces/multipartparts.h"
#include "storage/dbfunc.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const char kMessageLimit[] = "500";

// Picture addresses of the received messages.
QStringList answerPictureUrls(const QString &answer)
{
    QStringList urls;
    const FieldRead<QJsonArray> instances = OutsideField::array(OutsideField::at(
        QJsonDocument::fromJson(answer.toUtf8()).object(), {QStringLiteral("result"), QStringLiteral("messageInstances")}));
    for (const QJsonValue &instance : instances.ok() ? instances.value() : QJsonArray()) {
        const FieldRead<QJsonObject> message = OutsideField::object(
            OutsideField::object(instance).then([](const QJsonObject &object) {
                return OutsideField::at(object, {QStringLiteral("message")});
            }));
        if (message.ok())
            urls << FormServiceClient::messagePictureUrls(message.value());
    }
    return urls;
}
} // namespace

QStringList FormServiceClient::messagePictureUrls(const QJsonObject &message)
{
    QStringList urls;
    const FieldRead<QJsonArray> images = OutsideField::array(message, QStringLiteral("images"));
    for (const QJsonValue &image : images.ok() ? images.value() : QJsonArray()) {
        const FieldRead<QJsonArray> formats = OutsideField::object(image).then(
            [](const QJsonObject &object) { return OutsideField::array(object, QStringLiteral("formats")); });
        const FieldRead<QString> url = formats.ok() && !formats.value().isEmpty()
            ? OutsideField::object(formats.value().last()).then([](const QJsonObject &format) {
                  return OutsideField::text(format, QStringLiteral("url"));
              })
            : FieldRead<QString>::absent();
        if (url.ok())
            urls << url.value();
    }
    return urls;
}

QString FormServiceClient::messagePictureName(const QString &url)
{
    const QString extension = url.section(QLatin1Char('.'), -1);
    // The extension comes from outside; it must not lead into another folder.
    if (extension.contains(QLatin1Char('/')) || extension.contains(QLatin1Char('\\')) || !url.contains(QLatin1Char('.')))
        return QString();
    return Statics::HashString(url) + QLatin1Char('.') + extension;
}

QString FormServiceClient::GetConversations()
{
    return rawCall(QStringLiteral("getMailboxThreads"),
                   {{QStringLiteral("email"), userEmail},
                    {QStringLiteral("password"), password},
                    {QStringLiteral("threadState"), QStringLiteral("UNTRASHED")},
                    {QStringLiteral("messageState"), QStringLiteral("ALL")},
                    {QStringLiteral("page"), QStringLiteral("0")},
                    {QStringLiteral("limit"), QLatin1String(kMessageLimit)}});
}

QString FormServiceClient::GetConversationText(const QString &threadId, ConversationAnswer *notes)
{
    const QString answer = rawCall(QStringLiteral("getMailboxThreadMessages"),
                                   {{QStringLiteral("email"), userEmail},
                                    {QStringLiteral("password"), password},
                                    {QStringLiteral("threadId"), threadId},
                                    {QStringLiteral("limit"), QLatin1String(kMessageLimit)}},
                                   notes ? &notes->repaired : nullptr);
    if (!lastError.isEmpty() || !answer.contains(QLatin1String("messageInstances"))) {
        qWarning() << "GetConversationText has no messageInstances Info";
        return QString();
    }
    const QString folder = database ? database->getCurrentMessageImageDir() : QString();
    if (folder.isEmpty())
        return answer;
    for (const QString &url : answerPictureUrls(answer)) {
        const QString name = messagePictureName(url);
        if (name.isEmpty())
            continue;
        // The window finds the picture by this name: it is kept whatever the format.
        if (QFile::exists(folder + name))
            continue;
        const PictureStore::Stored stored =
            PictureStore::download(url, folder, name, PictureStore::Naming::Kept, notes ? notes->refused : nullptr);
        if (notes && !stored.ok() && !stored.refused)
            notes->picturesMissing = true;
    }
    return answer;
}

bool FormServiceClient::ExecuteMailboxThreadAction(const QString &threadId, const QString &action)
{
    lastError.clear();
    if (!ready())
        return false;
    const BlockingHttp::Result reply = formCall(QStringLiteral("executeMailboxThreadAction"),
                                                {{QStringLiteral("email"), userEmail},
                                                 {QStringLiteral("password"), password},
                                                 {QStringLiteral("threadId"), threadId},
                                                 {QStringLiteral("action"), action}});
    const QJsonDocument document = QJsonDocument::fromJson(reply.ok() ? answerText(reply).toUtf8() : QByteArray());
    if (!document.isObject()) {
        lastError = tr("Aktion konnte nicht gesetzt werden, Antwort ungültig");
        return false;
    }
    if (hasFault(document.object())) {
        lastError = faultText(document.object());
        return false;
    }
    return true;
}

QString FormServiceClient::CreateTemporaryMailboxMessageImage(const QString &path)
{
    if (!ready())
        return QString();
    QJsonObject result;
    if (!pictureUpload(QStringLiteral("createTemporaryMailboxMessageImage"), path, MultipartParts::pictureType(path),
                       {{QStringLiteral("email"), userEmail}, {QStringLiteral("password"), password}}, result))
        return QString();
    // A reply names the uploaded picture by its id: without one it would go out without it.
    const FieldRead<QString> imageId = OutsideField::text(result, QStringLiteral("imageId"));
    return imageId.ok() && !imageId.value().trimmed().isEmpty() ? imageId.value() : QString();
}

bool FormServiceClient::ResponseToMessage(const QString &threadId, const QString &longConversationId,
                                          const QString &text, const QStringList &imageFiles)
{
    Q_UNUSED(longConversationId)
    // An upload that fails without a reason must not show an older one.
    lastError.clear();
    if (!ready())
        return false;
    // A reply goes out with all its pictures or not at all.
    QStringList imageIds;
    for (const QString &file : imageFiles) {
        const QString imageId = CreateTemporaryMailboxMessageImage(file);
        if (imageId.isEmpty()) {
            if (lastError.isEmpty())
                lastError = tr("Das Bild %1 konnte nicht hochgeladen werden").arg(QFileInfo(file).fileName());
            return false;
        }
        imageIds << imageId;
    }
    lastError.clear();
    Fields fields{{QStringLiteral("email"), userEmail},
                  {QStringLiteral("password"), password},
                  {QStringLiteral("threadId"), threadId},
                  {QStringLiteral("message"), text}};
    for (const QString &imageId : imageIds)
        fields << qMakePair(QStringLiteral("imageUUID"), imageId);
    QJsonObject answer;
    // A message goes out once: had the service taken it, a second request would be a second message.
    return readAnswer(formCall(QStringLiteral("submitMailboxMessage"), fields, SendOnce::Sending::Once), answer);
}
