#include "marketplaces/api_ebay_kleinanzeigen.h"

#include "common/outsidefield.h"
#include "common/picturecheck.h"
#include "common/picturestore.h"
#include "common/refusedpictures.h"
#include "common/replybody.h"
#include "marketplaces/conversationanswer.h"
#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QDebug>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <QUrl>
#include <QUrlQuery>

namespace {
const int kReplyPictureWidth = 1200;
const int kMaxExtensionLength = 8;
} // namespace

QString Api_Ebay_Kleinanzeigen::GetConversations(int size, int page)
{
    return relayText(QStringLiteral("/conversations.php?page=%1&size=%2").arg(page - 1).arg(size));
}

QString Api_Ebay_Kleinanzeigen::AttachmentFileName(const QString &url, const QString &title)
{
    const QString lastPart = title.split(QLatin1Char('.')).last();
    QString extension;
    for (const QChar c : lastPart) {
        if (extension.size() >= kMaxExtensionLength)
            break;
        if (c.unicode() < 128 && c.isLetterOrNumber())
            extension += c;
    }
    return Statics::HashString(url) + QLatin1Char('.') + extension;
}

QString Api_Ebay_Kleinanzeigen::GetConversationText(QString conversationId, ConversationAnswer *notes)
{
    const QString body =
        relayText(QStringLiteral("/conversation_text.php?id=") + conversationId, notes ? &notes->repaired : nullptr);
    if (!lastError.isEmpty() || !body.contains(QLatin1String("id"))) {
        qWarning() << "GetConversationText has no id Info" << lastError;
        // Conversation texts are personal; only their size goes into the log.
        qInfo() << "Answer of" << body.size() << "characters";
        return QString();
    }

    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8());
    const FieldRead<QJsonArray> messages = OutsideField::array(OutsideField::at(document.object(), {QStringLiteral("messages")}));
    if (messages.ok()) {
        const QString folder = database->getCurrentMessageImageDir();
        for (const QJsonValue &message : messages.value()) {
            const FieldRead<QJsonArray> attachments = OutsideField::object(message).then(
                [](const QJsonObject &object) { return OutsideField::array(object, QStringLiteral("attachments")); });
            for (const QJsonValue &attachment : attachments.ok() ? attachments.value() : QJsonArray()) {
                const FieldRead<QJsonObject> attachmentObject = OutsideField::object(attachment);
                const FieldRead<QString> urlRead = attachmentObject.then(
                    [](const QJsonObject &object) { return OutsideField::text(object, QStringLiteral("url")); });
                // An attachment without its address can't be fetched; the window names it by none.
                if (!urlRead.ok() || urlRead.value().trimmed().isEmpty())
                    continue;
                const QString &url = urlRead.value();
                const FieldRead<QString> titleRead = attachmentObject.then(
                    [](const QJsonObject &object) { return OutsideField::text(object, QStringLiteral("title")); });
                const QString title = titleRead.ok() ? titleRead.value() : QString();
                const QString localName = AttachmentFileName(url, title);
                // Refused once in this run: neither fetched nor told again.
                if (QFile::exists(folder + localName) || RefusedPictures::isRemembered(url))
                    continue;
                // The seller knows an attachment by its title.
                const QString source = title.isEmpty() ? url : title;
                RefusedPictures *refused = notes ? notes->refused : nullptr;
                QByteArray bytes;
                const PictureStore::Fetched fetched = FetchAttachment(url, &bytes);
                if (fetched == PictureStore::Fetched::Failed) {
                    qDebug() << "Download Attachment fails :(";
                    if (notes)
                        notes->picturesMissing = true;
                    continue;
                }
                if (fetched == PictureStore::Fetched::TooLarge) {
                    if (refused)
                        refused->note(source, PictureCheck::tooLargeText());
                    RefusedPictures::remember(url, PictureCheck::tooLargeText());
                    continue;
                }
                // Only a picture is kept, under the name the window looks for.
                if (PictureStore::store(bytes, source, folder, localName, PictureStore::Naming::Kept, refused).refused)
                    RefusedPictures::remember(url, QString());
            }
        }
    }
    return body;
}

PictureStore::Fetched Api_Ebay_Kleinanzeigen::FetchAttachment(const QString &url, QByteArray *body)
{
    const int question = url.indexOf(QLatin1Char('?'));
    const QString query = question < 0 ? QString() : url.mid(question + 1);
    const Answer answer =
        relayRequest(QStringLiteral("/attachment.php?") + query, nullptr, 30000, true, PictureCheck::kMaxBytes);
    if (answer.tooLarge)
        return PictureStore::Fetched::TooLarge;
    if (answer.failed)
        return PictureStore::Fetched::Failed;
    *body = answer.body;
    return PictureStore::Fetched::Ok;
}

bool Api_Ebay_Kleinanzeigen::ResponseToMessage(const QString &conversationId, const QString &longConversationId,
                                               const QString &text, const QStringList &imageFiles)
{
    Q_UNUSED(longConversationId)
    lastError.clear();
    QJsonObject object;
    object.insert(QStringLiteral("message"), text);
    object.insert(QStringLiteral("cid"), conversationId);
    QJsonArray images;

    QString safeId = conversationId;
    for (const QChar c : {QLatin1Char(':'), QLatin1Char('/'), QLatin1Char('\\'), QLatin1Char('&')})
        safeId.replace(c, QLatin1Char('_'));

    for (int i = 0; i < imageFiles.size(); ++i) {
        const QString &path = imageFiles.at(i);
        if (!QFile::exists(path)) {
            lastError = tr("Das Bild %1 existiert nicht").arg(path);
            return false;
        }
        PictureCheck::Reader reader(path);
        reader.setQuality(95);
        const PictureCheck::Decoded decoded = PictureCheck::read(reader);
        const QImage &image = decoded.picture();

        // Unique names: two replies into one conversation may be converted at the same time.
        QTemporaryFile temporary(database->getImageTempPath() + safeId + QLatin1Char('_') + QString::number(i)
                                 + QLatin1String("_XXXXXX.jpg"));
        temporary.setAutoRemove(false);
        if (!temporary.open())
            continue;
        const bool saved = image.width() <= kReplyPictureWidth
            ? image.save(&temporary, "JPEG")
            : image.scaled(kReplyPictureWidth, kReplyPictureWidth, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                  .save(&temporary, "JPEG");
        temporary.close();
        if (!saved) {
            temporary.remove();
            continue;
        }
        QFile file(temporary.fileName());
        if (file.open(QIODevice::ReadOnly))
            images.append(QString::fromLatin1(file.readAll().toBase64()));
    }
    object.insert(QStringLiteral("images"), images);

    const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Indented);
    // A message goes out once: had the relay taken it, a second request would be a second message.
    return relayAction(QStringLiteral("/respond.php"), &body, 60000, Sending::Once);
}

bool Api_Ebay_Kleinanzeigen::DeleteConversation(QString conversationId)
{
    return relayAction(QStringLiteral("/conversation_delete.php?id=") + conversationId);
}

bool Api_Ebay_Kleinanzeigen::BlockUser(const QString &conversationId, bool reportToMarketplace)
{
    QList<QPair<QString, QString>> items{{QStringLiteral("id"), conversationId}};
    if (reportToMarketplace)
        items.append({QStringLiteral("spam"), QStringLiteral("1")});
    const QByteArray body = formBody(items);
    return relayAction(QStringLiteral("/conversation_block.php"), &body);
}

bool Api_Ebay_Kleinanzeigen::SendFeedback(const QString &rating, const QString &adId, const QString &otherUserId,
                                          const QString &ownUserId)
{
    // Each value encoded on its own: an id can't add or change a field of the request.
    QUrlQuery query;
    for (const auto &field : {qMakePair(QStringLiteral("id"), adId), qMakePair(QStringLiteral("other"), otherUserId),
                              qMakePair(QStringLiteral("myuserid"), ownUserId), qMakePair(QStringLiteral("how"), rating)})
        query.addQueryItem(field.first, QString::fromLatin1(QUrl::toPercentEncoding(field.second)));
    return relayAction(QStringLiteral("/feedback.php?") + query.toString(QUrl::FullyEncoded));
}

bool Api_Ebay_Kleinanzeigen::SendQuestion(QString text, QString contactName, QString contactPhone, QString adId,
                                          QString postalCode, QString street)
{
    const QByteArray body = formBody({{QStringLiteral("message"), text},
                                      {QStringLiteral("adid"), adId},
                                      {QStringLiteral("contactname"), contactName},
                                      {QStringLiteral("contactphone"), contactPhone},
                                      {QStringLiteral("postalcode"), postalCode},
                                      {QStringLiteral("street"), street}});
    return relayAction(QStringLiteral("/sendquestion.php"), &body, 30000, Sending::Once);
}
