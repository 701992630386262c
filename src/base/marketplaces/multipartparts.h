#pragma once

#include "marketplaces/blockinghttp.h"

#include <QByteArray>
#include <QHttpPart>
#include <QJsonObject>
#include <QString>

class QHttpMultiPart;
class QNetworkAccessManager;
class QNetworkRequest;

// Form-data parts of the marketplace clients' picture uploads.
namespace MultipartParts {

QHttpPart text(const QString &name, const QString &value);
// A part that streams the file at path under its file name; the owner keeps the file open.
QHttpPart file(const QString &field, const QString &path, const QByteArray &contentType, QHttpMultiPart *owner);
// "image/png" when the path names a PNG anywhere, else "image/jpeg".
QByteArray pictureType(const QString &path);

// Posts a picture as the parts "name" (its file name) and "file", with the
// multipart writer's own boundary, and waits for the answer.
BlockingHttp::Result postNamedFile(QNetworkAccessManager &manager, const QNetworkRequest &request,
                                   const QString &path, int timeoutMs);
// The answer object of such an upload; false with the reason for the user when
// the request failed or the answer is no JSON object.
bool uploadAnswer(const BlockingHttp::Result &reply, const QString &path, QJsonObject &answer, QString &error);

} // namespace MultipartParts
