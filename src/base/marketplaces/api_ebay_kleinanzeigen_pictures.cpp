#include "marketplaces/api_ebay_kleinanzeigen.h"

#include "common/jsonparse.h"
#include "common/outsidefield.h"
#include "common/picturecheck.h"
#include "common/statics.h"
#include "marketplaces/answerfields.h"
#include "marketplaces/uploadpicture.h"
#include "storage/dbfunc.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const int kUploadWidth = 1200;
const int kUploadJpegQuality = 95;
} // namespace

QString Api_Ebay_Kleinanzeigen::PreparePicture(const QString &path, QString *error)
{
    // A GIF goes as it is; only its bytes make it one, not its name.
    if (path.size() > 4 && path.right(4).toLower() == QLatin1String(".gif") && PictureCheck::fileFormat(path) == "gif")
        return path;

    // Transparent parts become white, as JPEG has no alpha. Held while the picture is worked on:
    // its memory counts in the decode budget meanwhile.
    const UploadPicture::Upright upright = UploadPicture::upright(path, true, -1, UploadPicture::Beside(), kUploadWidth);
    if (!upright.ok()) {
        if (error)
            *error = upright.refusal();
        return QString();
    }
    const QImage prepared = UploadPicture::limited(upright.picture(), kUploadWidth);

    const QString target = database->getImageTempPath()
        + Statics::HashString(path + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
        + QLatin1String(".jpg");
    prepared.save(target, "JPEG", kUploadJpegQuality);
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
    lastError = tr("Die Antwort von eBay Kleinanzeigen auf das Bild nennt keine Bildadresse");
    return false;
}
