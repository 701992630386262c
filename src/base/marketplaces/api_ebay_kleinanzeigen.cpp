#include "marketplaces/api_ebay_kleinanzeigen.h"

#include "common/jsonparse.h"
#include "common/marketplacehosts.h"
#include "common/mynetworkaccessmanager.h"
#include "common/loggableurl.h"
#include "common/replyfailure.h"
#include "common/replybody.h"
#include "common/replytimeout.h"
#include "common/requestwatch.h"
#include "common/secretvalues.h"
#include "common/statics.h"
#include "storage/cryptkeys.h"
#include "storage/dbfunc.h"
#include "storage/simplecrypt.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkReply>
#include <QSettings>
#include <QThread>
#include <QUrlQuery>

namespace {
const char kDefaultAppCredential[] = "Vm5SZXhQcUx0OWJXa2NG";
const char kDefaultInterfaceBase[] = "https://api.kleinanzeigen.de";

QString withoutLineBreaks(QString text)
{
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text.trimmed();
}

QString sha1Base64(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toBase64());
}

QString appProperty(const char *name)
{
    return QCoreApplication::instance() ? QCoreApplication::instance()->property(name).toString() : QString();
}

// The plain password goes only where nobody can read along: to the relay over
// HTTPS, whose certificate Qt checks, or to this machine itself.
bool mayCarryPlainPassword(const QUrl &url)
{
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.host() == QLatin1String("localhost"))
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}
} // namespace

Api_Ebay_Kleinanzeigen::Api_Ebay_Kleinanzeigen(const QString &user, const QString &storedPassword,
                                               const QString &loginToken, Dbfunc *db)
    : QObject(nullptr)
{
    lastError.clear();
    appUserAgent = QStringLiteral("Kleinanzeigen/11.5.1 (iPhone; iOS 13.3.1; Scale/2.00)");
    appAcceptLanguage = QStringLiteral("de-DE;q=1, en-GB;q=0.9");
    appAuthorization = QStringLiteral("Basic ") + appCredential();
    ecgVersion = QStringLiteral("1.16");
    ecgUserAgent = QStringLiteral("ebayk-iphone-app-116243");

    if (loginToken.isEmpty())
        qWarning() << "TOKEN IS EMPTY!!!!!!!!!!!";

    manager = new MyNetworkAccessManager();
    token = loginToken;
    userName = withoutLineBreaks(user);

    SimpleCrypt crypt(CryptKeys::accountKey());
    password = withoutLineBreaks(crypt.decryptToString(storedPassword.trimmed()));
    passwordHash = sha1Base64(password);
    SecretValues::addLogin(userName);
    SecretValues::addSecret(password);
    SecretValues::addSecret(passwordHash);
    SecretValues::addSecret(token);

    if (db) {
        database = db;
        ownsDatabase = false;
    } else {
        database = new Dbfunc(true, QStringLiteral("Api_Ebay_Kleinanzeigen"));
        ownsDatabase = true;
    }
}

Api_Ebay_Kleinanzeigen::~Api_Ebay_Kleinanzeigen()
{
    if (ownsDatabase)
        delete database;
    delete manager;
}

QString Api_Ebay_Kleinanzeigen::appCredential()
{
    const QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    QString value = settings.value(QStringLiteral("ebaykl/appCredential")).toString().trimmed();
    if (value.isEmpty())
        value = QLatin1String(kDefaultAppCredential);
    SecretValues::addSecret(value);
    return value;
}

QString Api_Ebay_Kleinanzeigen::relayBaseUrl()
{
    return appProperty("avapiurl");
}

QString Api_Ebay_Kleinanzeigen::interfaceBaseUrl()
{
    const QString base = appProperty("ebayklapiurl");
    return base.isEmpty() ? QLatin1String(kDefaultInterfaceBase) : base;
}

QString Api_Ebay_Kleinanzeigen::webBaseUrl()
{
    const QString base = appProperty("ebayklweburl");
    return base.isEmpty() ? QLatin1String(MarketplaceHosts::EbayKlHome) : base;
}

QNetworkRequest Api_Ebay_Kleinanzeigen::createRequestForUs(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QString(QCoreApplication::applicationName() + QLatin1Char(' ')
                              + QCoreApplication::applicationVersion())
                          .toLatin1());
    request.setRawHeader("Accept-Language", appAcceptLanguage.toLatin1());
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
    request.setRawHeader("Accept", "*/*");
    request.setRawHeader("TOKEN", token.toLatin1());
    request.setRawHeader("USERNAME", userName.toLatin1());
    request.setRawHeader("PASSWORD", passwordHash.toLatin1());
    if (mayCarryPlainPassword(url))
        request.setRawHeader("PASSWORD2", password.toLatin1());
    else
        qWarning() << "The relay address is not HTTPS, the plain password is left out";
    return request;
}

QNetworkRequest Api_Ebay_Kleinanzeigen::createRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/xml"));
    request.setHeader(QNetworkRequest::UserAgentHeader, appUserAgent.toUtf8());
    request.setRawHeader("Authorization", appAuthorization.toUtf8());
    request.setRawHeader("x-ecg-ver", ecgVersion.toUtf8());
    request.setRawHeader("x-ecg-user-agent", ecgUserAgent.toUtf8());
    request.setRawHeader("Accept-Language", appAcceptLanguage.toUtf8());
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
    request.setRawHeader("Accept", "*/*");
    request.setRawHeader("x-ecg-authorization-user", "email=\"" + userName.toUtf8() + "\", password=\""
                                                         + sha1Base64(password).toLatin1() + '"');
    request.setRawHeader("X-EBAYK-APP", appProperty("appUID").toUtf8());
    return request;
}

QString Api_Ebay_Kleinanzeigen::GetLastErrorMessage()
{
    // It may quote the relay's echo of a request: wherever the caller keeps or shows it, no
    // secret the program knows goes with it.
    return SecretValues::mask(lastError);
}

int Api_Ebay_Kleinanzeigen::replyTimeout(int milliseconds) const
{
    return milliseconds;
}

void Api_Ebay_Kleinanzeigen::pauseBeforeRetry()
{
    // Two seconds, cut short by the end of the program.
    for (int slice = 0; slice < 20 && !RequestWatch::cancelled(); ++slice)
        QThread::msleep(100);
}

QNetworkReply *Api_Ebay_Kleinanzeigen::sendAndWait(const QNetworkRequest &request, const QByteArray *postBody,
                                                   int timeoutMs)
{
    QEventLoop loop;
    connect(manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    QNetworkReply *reply = postBody ? manager->post(request, *postBody) : manager->get(request);
    ReplyTimeout::set(reply, replyTimeout(timeoutMs));
    ReplyFailure::watch(reply);
    // finished() of the manager may belong to another reply of this thread; wait for ours.
    while (!reply->isFinished())
        loop.exec();
    return reply;
}

Api_Ebay_Kleinanzeigen::Answer Api_Ebay_Kleinanzeigen::relayRequest(const QString &pathAndQuery,
                                                                    const QByteArray *postBody, int timeoutMs,
                                                                    bool clearError, qint64 bodyLimit,
                                                                    Sending sending)
{
    if (clearError)
        lastError.clear();
    const QUrl url(relayBaseUrl() + pathAndQuery, QUrl::TolerantMode);
    QNetworkRequest request = createRequestForUs(url);
    if (bodyLimit > 0)
        ReplyBody::setLimit(request, bodyLimit);
    if (sending == Sending::Once)
        SendOnce::mark(request);
    QNetworkReply *reply = sendAndWait(request, postBody, timeoutMs);

    Answer answer;
    const ReplyBody::Body body = ReplyBody::read(reply);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!body.ok() || reply->error() != QNetworkReply::NoError) {
        answer.failed = true;
        answer.tooLarge = !body.ok() && ReplyBody::tooLarge(reply);
        answer.errorText = body.ok() ? ReplyFailure::text(reply, body.bytes) : body.error;
        if (body.ok() && status.isValid())
            answer.refusal = body.bytes;
        lastError = answer.errorText;
        qWarning().noquote() << "Relay request" << loggableUrl(url) << "failed:" << loggableText(reply->errorString());
    } else {
        answer.body = body.bytes;
    }
    if (status.isValid())
        lastStatusCode = status.toInt();
    reply->deleteLater();
    return answer;
}

QString Api_Ebay_Kleinanzeigen::relayText(const QString &pathAndQuery, bool *repaired)
{
    return lenientUtf8(relayRequest(pathAndQuery, nullptr, 30000).body, repaired);
}

bool Api_Ebay_Kleinanzeigen::relayAction(const QString &pathAndQuery, const QByteArray *postBody, int timeoutMs,
                                         Sending sending)
{
    const Answer answer = relayRequest(pathAndQuery, postBody, timeoutMs, true, 0, sending);
    if (answer.failed)
        return false;
    const QString body = lenientUtf8(answer.body);
    if (body == QLatin1String("OK"))
        return true;
    lastError = body;
    return false;
}

QByteArray Api_Ebay_Kleinanzeigen::formBody(const QList<QPair<QString, QString>> &items)
{
    QUrlQuery query;
    for (const auto &item : items)
        query.addQueryItem(item.first, item.second);
    return query.toString().replace(QLatin1Char('+'), QLatin1String("%2B")).toUtf8();
}
