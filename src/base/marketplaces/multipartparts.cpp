#include "marketplaces/multipartparts.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace MultipartParts {

QHttpPart text(const QString &name, const QString &value)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QString(QStringLiteral("form-data; name=\"") + name + QLatin1Char('"')).toUtf8());
    part.setBody(value.toUtf8());
    return part;
}

QHttpPart file(const QString &field, const QString &path, const QByteArray &contentType, QHttpMultiPart *owner)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QString(QStringLiteral("form-data; name=\"") + field + QStringLiteral("\"; filename=\"")
                           + QFileInfo(path).fileName() + QLatin1Char('"'))
                       .toUtf8());
    part.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // Streamed into the request rather than read into memory.
    auto *body = new QFile(path, owner);
    if (!body->open(QIODevice::ReadOnly))
        qWarning() << "Upload picture can't be read:" << QFileInfo(path).fileName();
    part.setBodyDevice(body);
    return part;
}

QByteArray pictureType(const QString &path)
{
    return path.toLower().contains(QLatin1String(".png")) ? QByteArrayLiteral("image/png")
                                                          : QByteArrayLiteral("image/jpeg");
}

BlockingHttp::Result postNamedFile(QNetworkAccessManager &manager, const QNetworkRequest &request,
                                   const QString &path, int timeoutMs)
{
    auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    multiPart->append(text(QStringLiteral("name"), QFileInfo(path).fileName()));
    multiPart->append(file(QStringLiteral("file"), path, pictureType(path), multiPart));
    QNetworkReply *reply = manager.post(request, multiPart);
    multiPart->setParent(reply);
    return BlockingHttp::await(reply, timeoutMs);
}

bool uploadAnswer(const BlockingHttp::Result &reply, const QString &path, QJsonObject &answer, QString &error)
{
    if (!reply.ok()) {
        error = QCoreApplication::translate("MultipartParts",
                                            "Das Bild %1 konnte nicht hochgeladen werden, Netzwerkfehler: %2")
                    .arg(path, reply.errorText);
        return false;
    }
    const QJsonDocument document = QJsonDocument::fromJson(reply.body);
    if (!document.isObject()) {
        error = QCoreApplication::translate("MultipartParts",
                                            "Die Antwort beim Bildupload scheint fehlerhaft zu sein, Antwort: %1")
                    .arg(reply.errorText);
        return false;
    }
    answer = document.object();
    return true;
}

} // namespace MultipartParts
