// Advert pictures of the MarktDe and kalaydo service: prepared, uploaded one by
// one as temporary images, then attached to the advert in one call.
#include "marketplaces/formserviceclient.h"

#include "common/outsidefield.h"
#include "marketplaces/uploadpicture.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const int kMaxUploadWidth = 1500;
const int kReaderQuality = 97;
}

QString FormServiceClient::CreateTemporaryAdvertImage(const QString &path)
{
    if (!ready())
        return QString();
    // MarktDe lays transparent parts onto white; kalaydo sends the picture as decoded.
    const UploadPicture::Upright picture =
        UploadPicture::upright(path, !isKalaydo(), kReaderQuality, UploadPicture::Beside(), kMaxUploadWidth);
    const QString prepared = database ? UploadPicture::temporaryTarget(database) : QString();
    if (!picture.ok() || prepared.isEmpty()
        || !UploadPicture::limited(picture.picture(), kMaxUploadWidth).save(prepared, "JPG")) {
        lastError = tr("Das Bild %1 konnte nicht vorbereitet werden").arg(QFileInfo(path).fileName());
        return QString();
    }

    QJsonObject result;
    if (!pictureUpload(QStringLiteral("createTemporaryAdvertImage"), prepared, QByteArrayLiteral("image/jpeg"), {},
                       result))
        return QString();
    const FieldRead<QJsonArray> imageIds = OutsideField::array(result, QStringLiteral("imageIds"));
    if (imageIds.state() == FieldState::Absent) {
        lastError = tr("Die Antwort nennt keine Bildnummern");
        return QString();
    }
    QString id;
    if (imageIds.ok() && !imageIds.value().isEmpty())
        (void)OutsideField::id(imageIds.value().first()).assignTo(id);
    return id;
}

bool FormServiceClient::SetAdvertImages(const QString &advertId, const QStringList &imageIds)
{
    lastError.clear();
    if (!ready())
        return false;
    Fields fields{{QStringLiteral("advertId"), advertId}};
    for (const QString &imageId : imageIds)
        fields << qMakePair(QStringLiteral("imageUUID"), imageId);
    const BlockingHttp::Result reply = formCall(QStringLiteral("setAdvertImages"), fields);
    // kalaydo judges the body that came with an error status as well.
    if (isKalaydo())
        lastError = reply.errorText;
    const QString text = reply.ok() || isKalaydo() ? answerText(reply) : QString();
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject()) {
        lastError = tr("Bilder konnten nicht gesetzt werden, Antwort ungültig");
        return false;
    }
    const QJsonObject answer = document.object();
    if (hasFault(answer)) {
        lastError = faultText(answer);
        return false;
    }
    if (answer.contains(QLatin1String("result")))
        return true;
    lastError = tr("Unbekannter Fehler beim Setzen der Bilder");
    return false;
}
