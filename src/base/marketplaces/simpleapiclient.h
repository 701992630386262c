#pragma once

#include "marketplaces/blockinghttp.h"
#include "marketplaces/iapi.h"

#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>

class Dbfunc;
class QNetworkAccessManager;

// Common frame of the MarktDe, Quoka, Shpock and willhaben clients: the
// deciphered credentials, one network manager per client, the last error and
// the ad actions these clients do not offer yet.
class SimpleApiClient : public QObject, public IApi
{
    Q_OBJECT
public:
    // encipheredPassword is the account row's scrambled password.
    SimpleApiClient(const QString &user, const QString &encipheredPassword, Dbfunc *db);
    ~SimpleApiClient() override;

    // It may quote a peer's echo of a request: wherever the caller keeps or shows it, no secret
    // the program knows goes with it.
    QString GetLastErrorMessage() override;

    bool PauseAd(const QString &adId) override;
    bool ResumeAd(const QString &adId) override;
    bool DeleteAd(const QString &adId) override;
    bool ExtendAd(const QString &adId, QString &newEnd) override;
    bool ResponseToMessage(const QString &conversationId, const QString &longConversationId, const QString &text,
                           const ReplyPictures &pictures) override;

protected:
    QNetworkRequest request(const QString &url, const QByteArray &contentType) const;
    BlockingHttp::Result get(const QString &url, int timeoutMs = 30000);
    BlockingHttp::Result post(const QString &url, const QByteArray &contentType, const QByteArray &body,
                              int timeoutMs = 30000);
    bool notOffered();

    QString userName;
    QString password;
    QString lastError;
    Dbfunc *database = nullptr; // borrowed, may be null
    QNetworkAccessManager *manager = nullptr;
};
