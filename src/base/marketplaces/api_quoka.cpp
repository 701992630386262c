#include "marketplaces/api_quoka.h"

#include "common/jsonparse.h"
#include "common/loggableurl.h"
#include "common/marketplacehosts.h"
#include "common/numberrange.h"
#include "common/outsidefield.h"
#include "common/picturecheck.h"
#include "common/replybody.h"
#include "common/secretvalues.h"
#include "common/statics.h"
#include "marketplaces/answerfields.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>

namespace {
const int kRequestTimeoutMs = 30000;
// A redirect chain longer than this is a loop of the web host, not a page.
const int kMaxRedirects = 10;

QString setting(const QString &key)
{
    const QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    return settings.value(key).toString().trimmed();
}

QByteArray browserAgent()
{
    return QCoreApplication::instance() ? QCoreApplication::instance()->property("browseragent").toString().toUtf8() : QByteArray();
}
} // namespace

Api_Quoka::Api_Quoka(const QString &user, const QString &encipheredPassword, const QString &storedLoginAnswer,
                     Dbfunc *db)
    : SimpleApiClient(user, encipheredPassword, db)
    , sessionAnswer(storedLoginAnswer)
{
    userName = QString(user).remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).trimmed();
}

QString Api_Quoka::baseUrl()
{
    return BlockingHttp::baseUrl("quokaapiurl", QStringLiteral("https://api.quoka.de"));
}

QString Api_Quoka::webUrl()
{
    return BlockingHttp::baseUrl("quokaweburl", QLatin1String(MarketplaceHosts::QuokaHome));
}

QString Api_Quoka::apiUserId()
{
    const QString value = setting(QStringLiteral("quoka/apiUserId"));
    SecretValues::addSecret(value);
    return value;
}

QString Api_Quoka::categoryUserId()
{
    return setting(QStringLiteral("quoka/categoryUserId"));
}

QString Api_Quoka::mailValidationText()
{
    return setting(QStringLiteral("quoka/mailValidation"));
}

bool Api_Quoka::hasSetting(const QString &value, const QString &key)
{
    if (!value.isEmpty())
        return true;
    lastError = tr("Für Quoka ist keine Kennung eingerichtet (Einstellung „%1“).").arg(key);
    return false;
}

QByteArray Api_Quoka::encodedQuery(const Query &query)
{
    QByteArray text;
    for (const auto &item : query) {
        if (!text.isEmpty())
            text += '&';
        text += item.first.toUtf8() + '=' + QUrl::toPercentEncoding(item.second);
    }
    return text;
}

QNetworkRequest Api_Quoka::appRequest(const QString &operation, const Query &query, const QByteArray &accept) const
{
    QByteArray address = baseUrl().toUtf8() + '/' + operation.toUtf8();
    if (!query.isEmpty())
        address += '?' + encodedQuery(query);
    QNetworkRequest request(QUrl::fromEncoded(address, QUrl::TolerantMode));
    request.setRawHeader("User-Agent", userAgent.toUtf8());
    request.setRawHeader("Accept", accept);
    request.setRawHeader("Accept-Language", "de-de");
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
    return request;
}

BlockingHttp::Result Api_Quoka::appGet(const QString &operation, const Query &query, const QByteArray &accept,
                                       SendOnce::Sending sending)
{
    QNetworkRequest request = appRequest(operation, query, accept);
    if (sending == SendOnce::Sending::Once)
        SendOnce::mark(request);
    return BlockingHttp::send(*manager, request, nullptr, kRequestTimeoutMs);
}

bool Api_Quoka::readJson(const BlockingHttp::Result &reply, const QString &parseFailure, QJsonDocument &document,
                         bool *repaired)
{
    if (!reply.ok()) {
        lastError = reply.errorText;
        return false;
    }
    QJsonParseError parseError;
    document = QJsonDocument::fromJson(lenientUtf8(reply.body, repaired).toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        lastError = parseFailure;
        return false;
    }
    return true;
}

bool Api_Quoka::resultStateOk(const BlockingHttp::Result &reply, const QString &parseFailure, bool withCode)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        const QString reason = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                             : tr("Die Rückgabe ist kein Objekt");
        lastError = parseFailure.arg(reason);
        return false;
    }
    const FieldRead<QJsonObject> read = OutsideField::object(
        OutsideField::at(document.object(), {QStringLiteral("ServiceResult"), QStringLiteral("ServiceInfo")}));
    const QJsonObject info = read.ok() ? read.value() : QJsonObject();
    const FieldRead<QString> state = OutsideField::text(info, QStringLiteral("ResultState"));
    if (state.ok() && state.value() == QLatin1String("OK"))
        return true;
    const QString message = AnswerFields::shownText(info, {QStringLiteral("ResultMessage")});
    qWarning() << "Quoka did not accept the request:" << message;
    lastError = tr("Die Rückgabe konnte nicht gelesen werden");
    if (withCode
        && (info.contains(QLatin1String("ResultCode")) || info.contains(QLatin1String("ResultMessage"))
            || info.contains(QLatin1String("ResultMessageUser"))))
        lastError = refusalText(info);
    return false;
}

QString Api_Quoka::refusalMessage(const QJsonObject &info)
{
    for (const QString &key : {QStringLiteral("ResultMessageUser"), QStringLiteral("ResultMessage")}) {
        const FieldRead<QString> message = OutsideField::text(info, key);
        if (message.ok() && !message.value().trimmed().isEmpty())
            return message.value().trimmed();
    }
    return QString();
}

QString Api_Quoka::refusalText(const QJsonObject &info)
{
    const FieldRead<QString> read = OutsideField::text(info, QStringLiteral("ResultCode"));
    const QString code = read.ok() ? read.value().trimmed() : QString();
    const QString message = refusalMessage(info);
    if (message.isEmpty())
        return code.isEmpty() ? tr("Quoka hat abgelehnt, ohne einen Grund zu nennen")
                              : tr("Quoka hat abgelehnt, ohne einen Grund zu nennen (Code %1)").arg(code);
    return code.isEmpty() ? message : message + QStringLiteral(" (") + code + QLatin1Char(')');
}

void Api_Quoka::SetSecurity()
{
    lastError.clear();
    if (sessionAnswer.isEmpty()) {
        lastError = tr("Keine Informationen zum Token vorhanden");
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(sessionAnswer.toUtf8());
    if (!document.isObject()) {
        lastError = tr("Die Antwort auf die Sicherheitsabfrage scheint fehlerhaft zu sein");
        return;
    }
    const FieldRead<QJsonValue> authenticated =
        OutsideField::at(document.object(), {QStringLiteral("ServiceResult"), QStringLiteral("AuthenticateResult")});
    if (authenticated.state() != FieldState::Absent) {
        const FieldRead<QJsonObject> read = OutsideField::object(authenticated);
        const QJsonObject authenticate = read.ok() ? read.value() : QJsonObject();
        // What the session lacks goes out empty (its number as 0): Quoka refuses such a request,
        // and a listing it refuses is a failed page.
        cusno.clear();
        securitykey.clear();
        (void)OutsideField::id(authenticate, QStringLiteral("cusno")).assignTo(cusno);
        (void)OutsideField::id(authenticate, QStringLiteral("securitykey")).assignTo(securitykey);
        const FieldRead<qint64> element = OutsideField::whole(authenticate, QStringLiteral("elmid"));
        elmid = QString::number(element.ok() ? element.value() : 0);
        SecretValues::addSecret(cusno);
        SecretValues::addSecret(securitykey);
        return;
    }
    lastError = sessionAnswer.contains(QLatin1String("Service in maintenance"))
        ? tr("Quoka wird gerade gewartet, bitte versuche es später noch einmal")
        : tr("Die Anmeldung bei Quoka ist ungültig, bitte das Konto in den Einstellungen bearbeiten und speichern");
}

QString Api_Quoka::GetTokenData()
{
    m_transportError.clear();
    if (!hasSetting(apiUserId(), QStringLiteral("quoka/apiUserId")))
        return QString();
    const BlockingHttp::Result reply = appGet(QStringLiteral("CustCenterAuthenticate"),
                                              {{QStringLiteral("application"), QStringLiteral("quoka")},
                                               {QStringLiteral("userid"), apiUserId()},
                                               {QStringLiteral("output"), QStringLiteral("xml")},
                                               {QStringLiteral("identifier"), userName},
                                               {QStringLiteral("password"), password},
                                               {QStringLiteral("deviceid"), QString()},
                                               {QStringLiteral("output"), QStringLiteral("json")}});
    if (!reply.ok()) {
        m_transportError = reply.errorText;
        return QString();
    }
    // The answer holds the session key: it is kept, never logged.
    sessionAnswer = lenientUtf8(reply.body);
    return sessionAnswer;
}

bool Api_Quoka::ValidateAccount(QString &answer, bool &isCommercial, bool fromSetup)
{
    Q_UNUSED(isCommercial)
    Q_UNUSED(fromSetup)
    lastError.clear();
    const QString text = GetTokenData();
    if (text.isEmpty()) {
        if (lastError.isEmpty())
            lastError = m_transportError.isEmpty() ? tr("Die Zugangsdaten zu Quoka konnten nicht geprüft werden")
                                                   : m_transportError;
        return false;
    }
    // Only the result state counts; an "OK" inside a message text does not.
    const QJsonObject whole = QJsonDocument::fromJson(text.toUtf8()).object();
    const FieldRead<QJsonObject> result = OutsideField::object(whole, QStringLiteral("ServiceResult"));
    const QJsonObject serviceResult = result.ok() ? result.value() : QJsonObject();
    const FieldRead<QJsonObject> read = OutsideField::object(serviceResult, QStringLiteral("ServiceInfo"));
    const QJsonObject info = read.ok() ? read.value() : QJsonObject();
    const FieldRead<QString> state = OutsideField::text(info, QStringLiteral("ResultState"));
    if (state.ok() && state.value() == QLatin1String("OK")) {
        answer = text;
        return true;
    }
    for (const QJsonObject &place : {info, serviceResult, whole}) {
        if (place.contains(QLatin1String("ResultMessageUser"))) {
            lastError = AnswerFields::shownText(place, {QStringLiteral("ResultMessageUser")});
            break;
        }
    }
    // The refusal may repeat the login; it stays out of the log.
    qWarning() << "Quoka login refused";
    return false;
}

QString Api_Quoka::downloadUrl(const QString &url, const QString &referer)
{
    return downloadUrl(url, referer, kMaxRedirects);
}

QString Api_Quoka::downloadUrl(const QString &url, const QString &referer, int redirectsLeft)
{
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setRawHeader("User-Agent", browserAgent());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    if (!referer.isEmpty())
        request.setRawHeader("Referer", referer.toUtf8());
    const BlockingHttp::Result reply = BlockingHttp::send(*manager, request, nullptr, kRequestTimeoutMs);
    if (!reply.ok()) {
        qWarning() << "Quoka network fail" << reply.errorText << loggableUrl(url);
        statusCode = 404;
        return QString();
    }
    for (const auto &header : reply.headers) {
        if (header.first != "Location")
            continue;
        const QString target =
            QUrl(url, QUrl::TolerantMode).resolved(QUrl(QString::fromUtf8(header.second), QUrl::TolerantMode)).toString();
        if (target == url)
            break;
        if (redirectsLeft <= 0) {
            qWarning() << "Too many redirects from" << loggableUrl(url);
            statusCode = 404;
            return QString();
        }
        return downloadUrl(target, url, redirectsLeft - 1);
    }
    statusCode = reply.status;
    return lenientUtf8(reply.body);
}

PictureStore::Fetched Api_Quoka::fetchFromApi(const QString &url, QByteArray *body)
{
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
    request.setRawHeader("User-Agent", userAgent.toUtf8());
    request.setRawHeader("Accept", "image/*;q=0.8");
    request.setRawHeader("Accept-Language", "de-de");
    // A picture, bounded as pictures are, not as pages.
    ReplyBody::setLimit(request, PictureCheck::kMaxBytes);
    const BlockingHttp::Result reply = BlockingHttp::send(*manager, request, nullptr, kRequestTimeoutMs);
    if (reply.tooLarge)
        return PictureStore::Fetched::TooLarge;
    if (!reply.ok()) {
        const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply.networkError);
        qDebug() << "Error while downloading" << loggableUrl(url) << ", return:" << (name ? name : "UnknownNetworkError");
        return PictureStore::Fetched::Failed;
    }
    *body = reply.body;
    return PictureStore::Fetched::Ok;
}

QString Api_Quoka::getFieldValue(const QString &html, const QString &name)
{
    const QString tag = Statics::getstr(html, QStringLiteral("name=\"") + name + QLatin1Char('"'), QStringLiteral(">"));
    return Statics::getstr(tag, QStringLiteral("value=\""), QStringLiteral("\""));
}

QStringList Api_Quoka::getFailMessages(const QString &html)
{
    static const QString marker = QStringLiteral("class=\"t-err\"");
    QStringList messages;
    int position = html.indexOf(marker);
    while (position >= 0) {
        const int start = position + marker.size();
        const int end = html.indexOf(QLatin1String("</"), start);
        const QString element = end < 0 ? QString() : html.mid(start, end - start);
        const int close = element.indexOf(QLatin1Char('>'));
        const QString text = close < 0 ? QString() : element.mid(close + 1);
        if (!text.isEmpty())
            messages << text;
        position = html.indexOf(marker, start);
    }
    return messages;
}
