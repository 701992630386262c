#include "marketplaces/api_shpock.h"

#include "common/jsonparse.h"
#include "common/loggableurl.h"
#include "common/outsidefield.h"
#include "marketplaces/answerfields.h"
#include "marketplaces/multipartbody.h"
#include "marketplaces/uploadpicture.h"
#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QUrl>

namespace {
const QByteArray kBoundary = QByteArrayLiteral("Boundary+4DA39D755048D91B");
constexpr int kUploadTimeoutMs = 30000;
// The plus road sends up to ten pictures in one request.
constexpr int kPlusUploadTimeoutMs = 180000;
constexpr int kPageUploadTimeoutMs = 60000;
constexpr int kUploadWidth = 1000;
constexpr int kUploadQuality = 80;
constexpr int kReaderQuality = 97;
} // namespace

QString Api_Shpock::preparePicture(const QString &source, const QString &suffix, int readerQuality, int maxWidth,
                                   int jpegQuality, bool whiteBackground, QString &error)
{
    const QString target = UploadPicture::temporaryTarget(database, suffix);
    UploadPicture::Options options;
    options.readerQuality = readerQuality;
    options.whiteBackground = whiteBackground;
    options.maxWidth = maxWidth;
    options.jpegQuality = jpegQuality;
    return UploadPicture::prepare(source, target, options, error) ? target : QString();
}

BlockingHttp::Result Api_Shpock::postPictures(const QString &url, const QString &body, const QByteArray &map,
                                              const QStringList &files, int timeoutMs, SendOnce::Sending sending)
{
    MultipartBody multipart(kBoundary);
    multipart.addField(QStringLiteral("operations"), body.toUtf8());
    multipart.addField(QStringLiteral("map"), map);
    for (int i = 0; i < files.size(); ++i) {
        QFile file(files.at(i));
        const QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        multipart.addFile(QString::number(i + 1), QFileInfo(files.at(i)).fileName(), QByteArrayLiteral("image/jpeg"),
                          data);
    }
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("User-Agent", QCoreApplication::instance()->property("browseragent").toString().toUtf8());
    request.setRawHeader("Content-Type", multipart.contentType());
    if (sending == SendOnce::Sending::Once)
        SendOnce::mark(request);
    m_networkError.clear();
    const QByteArray data = multipart.body();
    return BlockingHttp::send(*manager, request, &data, timeoutMs);
}

QString Api_Shpock::callApiWithImages(const QString &url, const QString &body, const QStringList &pictures,
                                      SendOnce::Sending sending)
{
    const QByteArray map = plusAccount ? QByteArrayLiteral("{\"1\": [\"variables.files.0\"]}")
                                       : QByteArrayLiteral("{\"1\": [\"variables.upload\"]}");
    QStringList files;
    if (!pictures.isEmpty()) {
        // An unreadable picture stops here: a listing without its picture is no listing.
        QString error;
        const QString prepared = preparePicture(database ? database->getCurrentAdImageDir() + pictures.first() : pictures.first(),
                                                QString(), kReaderQuality, kUploadWidth, kUploadQuality, false, error);
        if (prepared.isEmpty()) {
            lastError = tr("Das Bild(%1) %2 konnte nicht geladen werden: %3").arg(1).arg(pictures.first(), error);
            return QString();
        }
        files << prepared;
    }
    return answerOf(postPictures(url, body, map, files, kUploadTimeoutMs, sending), url);
}

QString Api_Shpock::callApiWithImagesPlus(const QString &url, const QString &body, const QStringList &pictures,
                                          SendOnce::Sending sending)
{
    QStringList members;
    for (int n = 1; n <= pictures.size(); ++n)
        members << QStringLiteral("\"%1\": [\"variables.files.%2\"]").arg(n).arg(n - 1);
    const QByteArray map = (QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}')).toUtf8();

    QStringList files;
    const QString folder = database ? database->getCurrentAdImageDir() : QString();
    for (int i = 0; i < pictures.size(); ++i) {
        const QString path = folder + pictures.at(i);
        const QString shown = QFile::exists(path) ? QFileInfo(path).fileName() : path;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            lastError = tr("Das Bild(%1) %2 konnte nicht gelesen werden").arg(i + 1).arg(shown);
            qWarning() << "shpock picture unreadable" << file.errorString();
            return QString();
        }
        file.close();
        QString error;
        const QString prepared =
            preparePicture(path, QString::number(i), -1, kUploadWidth, kUploadQuality, false, error);
        if (prepared.isEmpty()) {
            lastError = tr("Das Bild(%1) %2 konnte nicht geladen werden: %3").arg(i + 1).arg(shown, error);
            return QString();
        }
        files << prepared;
    }

    const BlockingHttp::Result result = postPictures(url, body, map, files, kPlusUploadTimeoutMs, sending);
    m_refusal = !result.ok() && result.status > 0 ? result.body : QByteArray();
    if (!result.ok()) {
        qWarning() << "shpock api network fail" << result.networkError << result.errorText << loggableUrl(url)
                   << "status" << result.status << loggableExcerpt(result.body);
        statusCode = result.status;
        m_networkError = result.errorText;
        lastError = networkFailure();
        return QString();
    }
    if (result.status > 0)
        statusCode = result.status;
    return lenientUtf8(result.body);
}

QString Api_Shpock::callApiMoreImages(const QString &url, const QString &body, QString file)
{
    QString error;
    const QString prepared = preparePicture(database ? database->getCurrentAdImageDir() + file : file, QString(),
                                            kReaderQuality, 0, -1, false, error);
    if (prepared.isEmpty()) {
        lastError = tr("Das Bild %1 konnte nicht hochgeladen werden").arg(file);
        return QString();
    }
    return answerOf(postPictures(url, body, QByteArrayLiteral("{\"1\": [\"variables.imageInput.file\"]}"), {prepared},
                                 kUploadTimeoutMs),
                    url);
}

bool Api_Shpock::SendImage(QString &picture, const QString &itemId)
{
    QString error;
    const QString prepared = preparePicture(picture, QString(), -1, 0, -1, true, error);
    if (prepared.isEmpty()) {
        lastError = tr("Das Bild %1 konnte nicht hochgeladen werden").arg(picture);
        return false;
    }
    picture = prepared;
    QFile file(prepared);
    const QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();
    const QString name = QFileInfo(prepared).fileName();
    MultipartBody multipart;
    multipart.addField(QStringLiteral("name"), name.toUtf8());
    multipart.addFile(QStringLiteral("file"), name, QByteArrayLiteral("image/jpeg"), data);

    QNetworkRequest request{QUrl(baseUrl() + QStringLiteral("/upload/item/")
                                 + QString::fromLatin1(QUrl::toPercentEncoding(itemId)) + QLatin1Char('/'))};
    request.setRawHeader("Referer", (baseUrl() + QStringLiteral("/my/sell/")).toUtf8());
    request.setRawHeader("User-Agent", QCoreApplication::instance()->property("browseragent").toString().toUtf8());
    request.setRawHeader("Content-Type", multipart.contentType());
    const QByteArray body = multipart.body();
    const BlockingHttp::Result result = BlockingHttp::send(*manager, request, &body, kPageUploadTimeoutMs);
    if (!result.ok()) {
        lastError =
            tr("Das Bild %1 konnte nicht hochgeladen werden, Netzwerkfehler: %2").arg(prepared, result.errorText);
        return false;
    }
    const QJsonDocument document = QJsonDocument::fromJson(result.body);
    if (!document.isObject()) {
        lastError = tr("Die Antwort beim Bildupload scheint fehlerhaft zu sein, Antwort: %1").arg(result.errorText);
        return false;
    }
    const QJsonObject answer = document.object();
    const FieldRead<bool> success = OutsideField::flag(answer, QStringLiteral("success"));
    const FieldRead<QString> media = OutsideField::id(answer, QStringLiteral("media_id"));
    // A picture taken without a number it can be named by is no picture of the ad.
    if (success.ok() && success.value() && media.ok()) {
        picture = media.value();
        return true;
    }
    lastError.clear();
    for (const QJsonObject &error : AnswerFields::objects(answer, {QStringLiteral("errors")})) {
        const FieldRead<qint64> code = OutsideField::whole(error, QStringLiteral("code"));
        lastError += (code.ok() ? QString::number(code.value()) : QStringLiteral("0")) + QStringLiteral(": ")
                     + AnswerFields::shownText(error, {QStringLiteral("message")}) + QLatin1Char('\r');
    }
    if (lastError.isEmpty())
        lastError = lenientUtf8(result.body);
    return false;
}
