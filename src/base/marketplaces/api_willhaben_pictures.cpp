#include "marketplaces/api_willhaben.h"

#include "common/loggableurl.h"
#include "marketplaces/multipartbody.h"
#include "marketplaces/uploadpicture.h"
#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {
const QByteArray kBoundary = QByteArrayLiteral("Boundary+4DA39D755048D91B");
constexpr int kUploadTimeoutMs = 30000;
constexpr int kUploadWidth = 1024;
constexpr int kReaderQuality = 97;

// The prepared JPEG's bytes, or nothing when the picture could not be read.
QByteArray preparedPicture(Dbfunc *db, const QString &path, bool whiteBackground, QString &target)
{
    UploadPicture::Options options;
    options.readerQuality = kReaderQuality;
    options.whiteBackground = whiteBackground;
    options.maxWidth = kUploadWidth;
    options.fitSquare = false; // a wider picture is sent at the limit
    target = UploadPicture::temporaryTarget(db);
    QString error;
    if (!UploadPicture::prepare(path, target, options, error)) {
        qWarning() << "willhaben picture unreadable" << path << error;
        return QByteArray();
    }
    QFile file(target);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

bool Api_Willhaben::postUpload(QNetworkRequest request, const MultipartBody &multipart, const QString &failure,
                               QByteArray &answer)
{
    request.setRawHeader("Content-Type", multipart.contentType());
    const QByteArray body = multipart.body();
    const BlockingHttp::Result result = BlockingHttp::send(*manager, request, &body, kUploadTimeoutMs);
    answer = result.body;
    if (!result.ok()) {
        qWarning() << "willhaben image upload fail" << result.errorText << "status" << result.status
                   << loggableExcerpt(result.body);
        statusCode = 404;
        lastError = failure;
        return false;
    }
    if (result.status > 0)
        statusCode = result.status;
    return true;
}

bool Api_Willhaben::UploadImages(const QString &adId, const QStringList &pictures)
{
    const QString folder = database ? database->getCurrentAdImageDir() : QString();
    for (const QString &entry : pictures) {
        const QString path = folder + entry.section(QLatin1Char('\\'), -1);
        if (!QFile::exists(path)) {
            qWarning() << "Image" << path << "not found";
            continue;
        }
        const QString failure = tr("Das Bild %1 konnte nicht hochgeladen werden").arg(entry);
        QString target;
        const QByteArray jpeg = preparedPicture(database, path, true, target);
        if (jpeg.isEmpty()) {
            lastError = failure;
            return false;
        }
        const QString name = QFileInfo(target).fileName();
        MultipartBody multipart(kBoundary);
        multipart.addField(QStringLiteral("upload"), "true");
        multipart.addField(QStringLiteral("userAction"), "uploadImage");
        multipart.addField(QStringLiteral("image1"), name.toUtf8());
        multipart.addField(QStringLiteral("imageTitle1"), QByteArray());
        multipart.addFile(QStringLiteral("image1"), name, QByteArrayLiteral("image/jpeg"), jpeg);

        QNetworkRequest request{QUrl(baseUrl() + QStringLiteral("/iad/uploadimage?adId=")
                                     + QString::fromLatin1(QUrl::toPercentEncoding(adId))
                                     + QStringLiteral("&verticalId=5"))};
        request.setRawHeader("User-Agent", QCoreApplication::instance()->property("browseragent").toString().toUtf8());
        request.setRawHeader("Accept", "application/xml, text/xml, */*; q=0.01");
        request.setRawHeader("x-requested-with", "XMLHttpRequest");
        QByteArray answer;
        if (!postUpload(request, multipart, failure, answer))
            return false;
        // The thumbnail address in the answer is the only sign that the picture arrived.
        if (!answer.contains("thumbnailUrl")) {
            lastError = failure;
            return false;
        }
    }
    return true;
}

bool Api_Willhaben::UploadAttachment(const QString &uploadUrl, const QString &xmcH, const QString &accessKeyId,
                                     const QString &jwt, const QString &picture, const QString &referer)
{
    const QString path = picture.section(QLatin1Char('\\'), -1);
    if (!QFile::exists(path)) {
        qWarning() << "Image" << path << "not found";
        return false;
    }
    const QUrl root(baseUrl());
    const QByteArray origin = root.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toEncoded();
    const QByteArray agent = QCoreApplication::instance()->property("browseragent").toString().toUtf8();

    QNetworkRequest preflight{QUrl(uploadUrl)};
    preflight.setRawHeader("User-Agent", agent);
    preflight.setRawHeader("Accept", "*/*");
    preflight.setRawHeader("Accept-Language", "de-DE,de;q=0.9,en-US;q=0.8,en;q=0.7");
    preflight.setRawHeader("Access-Control-Request-Method", "POST");
    preflight.setRawHeader("Access-Control-Request-Headers", "x-mc-web-hostname");
    preflight.setRawHeader("Origin", origin);
    preflight.setRawHeader("Referer", referer.toUtf8());
    BlockingHttp::send(*manager, preflight, nullptr, kUploadTimeoutMs, QByteArrayLiteral("OPTIONS"));

    QString target;
    const QByteArray jpeg = preparedPicture(database, path, false, target);
    const QString failure = tr("Das Bild %1 konnte nicht hochgeladen werden").arg(target);
    if (jpeg.isEmpty()) {
        lastError = failure;
        return false;
    }
    MultipartBody multipart(kBoundary);
    multipart.addField(QStringLiteral("x-mc-h"), xmcH.toUtf8());
    multipart.addField(QStringLiteral("AccessKeyId"), accessKeyId.toUtf8());
    multipart.addField(QStringLiteral("jwt"), jwt.toUtf8());
    multipart.addField(QStringLiteral("Content-Type"), "image/jpeg");
    multipart.addFile(QStringLiteral("file"), QStringLiteral("blob"), QByteArrayLiteral("image/jpeg"), jpeg);

    QNetworkRequest request{QUrl(uploadUrl)};
    request.setRawHeader("User-Agent", agent);
    request.setRawHeader("Accept", "application/json, text/plain, */*");
    request.setRawHeader("Accept-Language", "de-DE,de;q=0.9,en-US;q=0.8,en;q=0.7");
    request.setRawHeader("X-MC-Web-Hostname", root.host().toUtf8());
    request.setRawHeader("Origin", origin);
    request.setRawHeader("Referer", referer.toUtf8());
    QByteArray answer;
    if (!postUpload(request, multipart, failure, answer))
        return false;
    if (statusCode != 200 && statusCode != 201) {
        lastError = failure;
        return false;
    }
    return true;
}
