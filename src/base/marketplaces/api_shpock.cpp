#include "marketplaces/api_shpock.h"

#include "common/jsonparse.h"
#include "common/loggableurl.h"
#include "common/outsidefield.h"
#include "common/persistentcookiejar.h"
#include "common/replybody.h"
#include "common/statics.h"
#include "marketplaces/answerfields.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {
constexpr int kCallTimeoutMs = 30000;
constexpr int kPictureTimeoutMs = 10000;
// A redirect chain longer than this is a loop of the host, not a page.
constexpr int kMaxRedirects = 10;

QByteArray browserAgent()
{
    return QCoreApplication::instance() ? QCoreApplication::instance()->property("browseragent").toString().toUtf8() : QByteArray();
}

// An absolute Location as it stands, a path below the web host otherwise.
QString redirectTarget(const QString &location, const QString &base)
{
    return QUrl(location).isRelative() ? base + location : location;
}
} // namespace

Api_Shpock::Api_Shpock(const QString &user, const QString &encipheredPassword, int loginFlag, Dbfunc *db,
                       QNetworkCookieJar *jar)
    : SimpleApiClient(user, encipheredPassword, db)
    , plusAccount(loginFlag == 1)
    , loggedIn(true)
{
    // The manager owns the jar; the session file is written back when the client goes.
    if (jar)
        manager->setCookieJar(jar);
    else
        manager->setCookieJar(
            new PersistentCookieJar(nullptr, PersistentCookieJar::sessionFileName(QStringLiteral("shpock_"), userName)));
    if (!jar && plusAccount)
        doLogin(); // a failure stays visible in lastError and loggedIn
}

Api_Shpock::~Api_Shpock() = default;

QString Api_Shpock::baseUrl()
{
    return BlockingHttp::baseUrl("shpockapiurl", QStringLiteral("https://www.shpock.com"));
}

QString Api_Shpock::plusUrl()
{
    return BlockingHttp::baseUrl("shpockplusurl", QStringLiteral("https://plus.shpock.com"));
}

QString Api_Shpock::imageUrl()
{
    return BlockingHttp::baseUrl("shpockimageurl", QStringLiteral("https://m1.secondhandapp.at"));
}

bool Api_Shpock::PauseAd(const QString &)
{
    return true;
}

bool Api_Shpock::ResumeAd(const QString &adId)
{
    return PauseAd(adId);
}

bool Api_Shpock::ExtendAd(const QString &, QString &)
{
    return true;
}

bool Api_Shpock::ValidateAccount(QString &answer, bool &isCommercial, bool fromSetup)
{
    Q_UNUSED(fromSetup)
    answer.clear();
    const bool ok = doLogin();
    isCommercial = false;
    return ok;
}

QString Api_Shpock::JsonEncodeAString(const QString &text)
{
    QString encoded;
    encoded.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': encoded += QLatin1String("\\\""); break;
        case '\\': encoded += QLatin1String("\\\\"); break;
        case '\b': encoded += QLatin1String("\\b"); break;
        case '\f': encoded += QLatin1String("\\f"); break;
        case '\n': encoded += QLatin1String("\\n"); break;
        case '\r': encoded += QLatin1String("\\r"); break;
        case '\t': encoded += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                encoded += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                encoded += c;
        }
    }
    return encoded;
}

QString Api_Shpock::fillTemplate(const QString &text, const QList<QPair<QString, QString>> &values)
{
    QString filled;
    filled.reserve(text.size());
    int at = 0;
    while (at < text.size()) {
        bool replaced = false;
        if (text.at(at) == QLatin1Char('$')) {
            for (const auto &value : values) {
                if (text.midRef(at, value.first.size()) == value.first) {
                    filled += value.second;
                    at += value.first.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            filled += text.at(at++);
    }
    return filled;
}

QNetworkRequest Api_Shpock::jsonRequest(const QString &url) const
{
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("User-Agent", browserAgent());
    request.setRawHeader("Content-Type", "application/json");
    return request;
}

QString Api_Shpock::answerOf(const BlockingHttp::Result &result, const QString &url, bool *repaired)
{
    if (repaired)
        *repaired = false;
    m_refusal = !result.ok() && result.status > 0 ? result.body : QByteArray();
    if (!result.ok()) {
        // The request body stays out of the log: it may hold the password or a message.
        qWarning() << "shpock api network fail" << result.errorText << loggableUrl(url) << "status" << result.status
                   << loggableExcerpt(result.body);
        // The status the host answered with; 0 when no answer came.
        statusCode = result.status;
        m_networkError = result.errorText;
        return QString();
    }
    if (result.status > 0)
        statusCode = result.status;
    return lenientUtf8(result.body, repaired);
}

QString Api_Shpock::networkFailure() const
{
    // Without an answer there is no status to name.
    if (statusCode <= 0)
        return tr("Netzwerkfehler: %1").arg(m_networkError);
    return tr("Netzwerkfehler - %1: %2").arg(statusCode).arg(m_networkError);
}

QString Api_Shpock::callApi(const QString &url, const QString &body, bool *repaired, SendOnce::Sending sending)
{
    m_networkError.clear();
    const QByteArray data = body.toUtf8();
    QNetworkRequest request = jsonRequest(url);
    if (sending == SendOnce::Sending::Once)
        SendOnce::mark(request);
    return answerOf(BlockingHttp::send(*manager, request, &data, kCallTimeoutMs), url, repaired);
}

bool Api_Shpock::readAnswer(const QString &answer, QJsonObject &object)
{
    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8());
    if (!document.isObject()) {
        // An answer that never came would leave no text at all.
        lastError = answer.isEmpty() && !m_networkError.isEmpty() ? networkFailure() : answer;
        return false;
    }
    lastError.clear();
    object = document.object();
    return true;
}

bool Api_Shpock::checkAnswer(const QString &answer, QJsonObject &data)
{
    QJsonObject object;
    if (!readAnswer(answer, object))
        return false;
    const QList<QJsonObject> errors = AnswerFields::objects(object, {QStringLiteral("errors")});
    if (!errors.isEmpty()) {
        for (const QJsonObject &error : errors)
            lastError += AnswerFields::shownText(error, {QStringLiteral("message")}) + QLatin1Char('\r');
        return false;
    }
    const FieldRead<QJsonObject> read = OutsideField::object(object, QStringLiteral("data"));
    data = read.ok() ? read.value() : QJsonObject();
    return true;
}

bool Api_Shpock::doLogin()
{
    if (!plusAccount)
        return true;
    const QString body = fillTemplate(QCoreApplication::instance()->property("shpock_Login").toString(),
                                      {{QStringLiteral("$username$"), JsonEncodeAString(userName)},
                                       {QStringLiteral("$password$"), JsonEncodeAString(password)}});
    const QString answer = callApi(plusGraphQlUrl(), body);
    QJsonObject data;
    if (!checkAnswer(answer, data))
        return false;
    if (answer.contains(QLatin1String("InvalidCredentials"))) {
        lastError = tr("Die Zugangsdaten sind ungültig");
        loggedIn = false;
        return false;
    }
    if (data.contains(QLatin1String("login"))) {
        loggedIn = true;
        return true;
    }
    lastError = answer;
    return false;
}

bool Api_Shpock::loginIfNeeded()
{
    return loggedIn || doLogin();
}

QString Api_Shpock::downloadUrl(const QString &url, const QString &referer)
{
    return downloadUrl(url, referer, kMaxRedirects);
}

QString Api_Shpock::downloadUrl(const QString &url, const QString &referer, int redirectsLeft)
{
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("User-Agent", browserAgent());
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    if (!referer.isEmpty())
        request.setRawHeader("Referer", referer.toUtf8());
    const BlockingHttp::Result result = BlockingHttp::send(*manager, request, nullptr, kCallTimeoutMs);
    if (!result.ok()) {
        qWarning() << "shpock network fail" << result.errorText << loggableUrl(url);
        statusCode = result.status;
        return QString();
    }
    const QString page = lenientUtf8(result.body);
    if (result.status > 0)
        statusCode = result.status;
    for (const auto &header : result.headers) {
        if (header.first != "Location")
            continue;
        const QString target = redirectTarget(QString::fromUtf8(header.second), baseUrl());
        if (target == url)
            continue;
        if (redirectsLeft <= 0) {
            qWarning() << "shpock redirects without end at" << loggableUrl(url);
            break;
        }
        return downloadUrl(target, url, redirectsLeft - 1);
    }
    return page;
}

bool Api_Shpock::fetchFile(const QString &url, const QString &referer, QByteArray *body, bool *tooLarge)
{
    return fetchFile(url, referer, body, tooLarge, kMaxRedirects);
}

bool Api_Shpock::fetchFile(const QString &url, const QString &referer, QByteArray *body, bool *tooLarge,
                           int redirectsLeft)
{
    QNetworkRequest request{QUrl(url)};
    ReplyBody::setLimit(request, ReplyBody::kPictureLimit);
    request.setRawHeader("Accept", "image/webp,image/apng,image/*,*/*;q=0.8");
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
    request.setRawHeader("User-Agent", browserAgent());
    if (!referer.isEmpty())
        request.setRawHeader("Referer", referer.toUtf8());
    const BlockingHttp::Result result = BlockingHttp::send(*manager, request, nullptr, kPictureTimeoutMs);
    if (tooLarge)
        *tooLarge = result.tooLarge;
    if (!result.ok()) {
        qWarning() << "Error while downloading " + loggableUrl(url) + ", return: "
                          + QString::fromLatin1(
                              QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(result.networkError));
        return false;
    }
    if (result.status != 200)
        qInfo() << "http result" << result.status;
    for (const auto &header : result.headers) {
        if (header.first != "Location" || QString::fromUtf8(header.second) == url)
            continue;
        if (redirectsLeft <= 0) {
            qWarning() << "shpock redirects without end at" << loggableUrl(url);
            return false;
        }
        return fetchFile(QString::fromUtf8(header.second), referer, body, tooLarge, redirectsLeft - 1);
    }
    if (body)
        *body = result.body;
    return true;
}

QString Api_Shpock::GetUserId()
{
    const QString page = downloadUrl(baseUrl() + QStringLiteral("/de-de"), QString());
    userId = Statics::getstr(page, QStringLiteral("SessionUser:"), QStringLiteral("\""));
    return userId;
}
