#include "marketplaces/api_ebay_kleinanzeigen.h"

#include "common/jsonparse.h"
#include "common/outsidefield.h"
#include "common/picturecheck.h"
#include "common/statics.h"
#include "marketplaces/answerfields.h"
#include "storage/dbfunc.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

namespace {
const int kUploadWidth = 1200;
const int kUploadJpegQuality = 95;
} // namespace

QString Api_Ebay_Kleinanzeigen::PreparePicture(const QString &path, QString *error)
{
    PictureCheck::Reader reader(path);
    // A GIF goes as it is; only its bytes make it one, not its name.
    if (path.size() > 4 && path.right(4).toLower() == QLatin1String(".gif") && reader.pinned()
        && reader.format() == "gif")
        return path;

    const int orientation = Statics::GetExifOrientation(path);
    // Held while the picture is worked on: its memory counts in the decode budget meanwhile.
    const PictureCheck::Decoded decoded = PictureCheck::read(reader);
    if (!decoded.ok()) {
        if (error)
            *error = decoded.refusal();
        return QString();
    }
    const QImage &source = decoded.picture();

    // Transparent parts become white, as JPEG has no alpha.
    QImage flat(source.size(), QImage::Format_ARGB32);
    flat.fill(Qt::white);
    QPainter(&flat).drawImage(0, 0, source);
    QImage upright = Statics::TurnByExifOrientation(flat, orientation);
    if (upright.width() > kUploadWidth)
        upright = upright.scaled(kUploadWidth, kUploadWidth, Qt::KeepAspectRatio, Qt::SmoothTransformation);

    const QString target = database->getImageTempPath()
        + Statics::HashString(path + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
        + QLatin1String(".jpg");
    upright.save(target, "JPEG", kUploadJpegQuality);
    return target;
}

bool Api_Ebay_Kleinanzeigen::SendImageToEbayApi(const QString &path, QString &thumbnail, QString &canonical)
{
    if (!QFile::exists(path)) {
        lastError = tr("Das Bild %1 existiert nicht").arg(path);
        return false;
    }

    QJsonObject upload;
    QString refusal;
    const QString prepared = PreparePicture(path, &refusal);
    if (prepared.isEmpty()) {
        lastError = tr("Das Bild %1 kann nicht hochgeladen werden: %2").arg(QFileInfo(path).fileName(), refusal);
        return false;
    }
    QFile file(prepared);
    if (file.open(QIODevice::ReadOnly))
        upload.insert(QStringLiteral("image"), QString::fromLatin1(file.readAll().toBase64()));
    file.close();
    const QByteArray request = QJsonDocument(upload).toJson(QJsonDocument::Compact);

    // The last error is kept here: a listing reports the error of a first failed attempt.
    const Answer answer = relayRequest(QStringLiteral("/sendimage.php"), &request, 60000, false);
    const QString body = lenientUtf8(answer.body);
    const QJsonDocument document = QJsonDocument::fromJson(answer.body);
    if (!document.isObject()) {
        lastError = tr("Die Antwort beim Bildupload scheint fehlerhaft zu sein, Antwort: %1").arg(answer.errorText);
        if (body.contains(QLatin1String("<message>")) && body.contains(QLatin1String("</message>")))
            lastError = tr("Bildupload fehlgeschlagen: %1")
                            .arg(Statics::getstr(body, QStringLiteral("<message>"), QStringLiteral("</message>")));
        return false;
    }

    const QJsonObject object = document.object();
    if (OutsideField::at(object, {QStringLiteral("picture"), QStringLiteral("value")}).ok()) {
        for (const QJsonObject &link :
             AnswerFields::objects(object, {QStringLiteral("picture"), QStringLiteral("value"), QStringLiteral("link")})) {
            const QString rel = AnswerFields::shownText(link, {QStringLiteral("rel")});
            const QString href = AnswerFields::shownText(link, {QStringLiteral("href")});
            if (rel == QLatin1String("thumbnail"))
                thumbnail = href;
            else if (rel == QLatin1String("canonicalUrl"))
                canonical = href;
        }
        return true;
    }
    if (object.contains(QLatin1String("errmsg"))) {
        lastError = QStringLiteral("eBay Kl.: ") + AnswerFields::shownText(object, {QStringLiteral("errmsg")});
        return false;
    }
    lastError = QStringLiteral("thumbnailUrl not found in response");
    return false;
}
