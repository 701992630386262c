#include "marketplaces/simpleapiclient.h"

#include "common/mynetworkaccessmanager.h"
#include "common/secretvalues.h"
#include "storage/cryptkeys.h"
#include "storage/simplecrypt.h"

#include <QNetworkAccessManager>

SimpleApiClient::SimpleApiClient(const QString &user, const QString &encipheredPassword, Dbfunc *db)
    : QObject(nullptr)
    , userName(user.trimmed())
    , database(db)
    , manager(new MyNetworkAccessManager)
{
    SimpleCrypt crypt(CryptKeys::accountKey());
    password = crypt.decryptToString(encipheredPassword.trimmed());
    SecretValues::addLogin(userName);
    SecretValues::addSecret(password);
}

SimpleApiClient::~SimpleApiClient()
{
    delete manager;
}

bool SimpleApiClient::notOffered()
{
    lastError = tr("Diese Aktion wird für diese Plattform noch nicht unterstützt");
    return false;
}

bool SimpleApiClient::PauseAd(const QString &)
{
    return notOffered();
}

bool SimpleApiClient::ResumeAd(const QString &)
{
    return notOffered();
}

bool SimpleApiClient::DeleteAd(const QString &)
{
    return notOffered();
}

bool SimpleApiClient::ExtendAd(const QString &, QString &)
{
    return notOffered();
}

QString SimpleApiClient::GetLastErrorMessage()
{
    return SecretValues::mask(lastError);
}

bool SimpleApiClient::ResponseToMessage(const QString &, const QString &, const QString &, const ReplyPictures &)
{
    return notOffered();
}

QNetworkRequest SimpleApiClient::request(const QString &url, const QByteArray &contentType) const
{
    QNetworkRequest request{QUrl(url)};
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
    request.setRawHeader("Accept-Language", "de-DE,de;q=0.9");
    return request;
}

BlockingHttp::Result SimpleApiClient::get(const QString &url, int timeoutMs)
{
    return BlockingHttp::send(*manager, request(url, QByteArray()), nullptr, timeoutMs);
}

BlockingHttp::Result SimpleApiClient::post(const QString &url, const QByteArray &contentType, const QByteArray &body,
                                           int timeoutMs)
{
    return BlockingHttp::send(*manager, request(url, contentType), &body, timeoutMs);
}
