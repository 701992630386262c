#include "marketplaces/api_kalaydo.h"

#include "common/loggableurl.h"
#include "common/outsidefield.h"
#include "marketplaces/answerfields.h"
#include "marketplaces/multipartparts.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

namespace {
const int kPageTimeoutMs = 30000;
const int kUploadTimeoutMs = 60000;

QByteArray browserAgent()
{
    return QCoreApplication::instance() ? QCoreApplication::instance()->property("browseragent").toString().toUtf8() : QByteArray();
}
} // namespace

Api_Kalaydo::Api_Kalaydo(const QString &userEmail, const QString &encipheredPassword, Dbfunc *db)
    : FormServiceClient(Service::Kalaydo, userEmail, encipheredPassword, db, baseUrl(),
                        QStringLiteral("kalaydo/clientSecret"))
{
}

QString Api_Kalaydo::baseUrl()
{
    return BlockingHttp::baseUrl("kalaydoapiurl", QStringLiteral("https://api.kalaydo.de"));
}

QString Api_Kalaydo::webUrl()
{
    return BlockingHttp::baseUrl("kalaydourl", QStringLiteral("https://www.kalaydo.de"));
}

QString Api_Kalaydo::HttpGet(const QString &url, QUrlQuery *query, const QString &referer)
{
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setRawHeader("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    request.setRawHeader("User-Agent", browserAgent());
    request.setRawHeader("Accept-Language", "de");
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    if (!referer.isEmpty())
        request.setRawHeader("Referer", referer.toUtf8());

    // Each value is encoded once and whole, "+" included.
    const QByteArray body = query ? BlockingHttp::formBody(query->queryItems(QUrl::FullyDecoded)) : QByteArray();
    const BlockingHttp::Result reply = BlockingHttp::send(*manager, request, query ? &body : nullptr, kPageTimeoutMs);
    if (reply.status == 0) {
        qWarning() << "StatusCode is not Valid for URL" << loggableUrl(url);
        return QString();
    }
    if (!reply.ok()) {
        const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply.networkError);
        qWarning() << (name ? name : "UnknownNetworkError") << "Fail to read" << loggableUrl(url) << "with Status Code"
                   << reply.status;
        return QString();
    }
    return answerText(reply);
}

QString Api_Kalaydo::GetTokenData()
{
    return HttpGet(webUrl() + QStringLiteral("/benutzer/profilbearbeiten.htm"), nullptr, QString());
}

bool Api_Kalaydo::SendImage(QString &path, const QString &referer)
{
    QNetworkRequest request(QUrl(webUrl() + QStringLiteral("/editAdvertImage.ajx"), QUrl::TolerantMode));
    request.setRawHeader("Referer", referer.toUtf8());
    request.setRawHeader("User-Agent", browserAgent());
    const BlockingHttp::Result reply = MultipartParts::postNamedFile(*manager, request, path, kUploadTimeoutMs);
    QJsonObject answer;
    if (!MultipartParts::uploadAnswer(reply, path, answer, lastError))
        return false;
    const FieldRead<QString> result = OutsideField::text(answer, QStringLiteral("result"));
    if (result.ok()) {
        path = result.value();
        return true;
    }
    if (OutsideField::at(answer, {QStringLiteral("errors"), QStringLiteral("messages")}).ok()) {
        lastError = AnswerFields::texts(answer, {QStringLiteral("errors"), QStringLiteral("messages")})
                        .join(QLatin1Char('\r'));
        return false;
    }
    qWarning() << "kalaydo picture upload answered without result, bytes:" << reply.body.size();
    lastError = tr("Konnte den Einstiegspunkt für den Bildupload nicht finden");
    return false;
}
