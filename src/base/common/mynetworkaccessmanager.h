#pragma once

#include <QNetworkAccessManager>

// The network manager of every request of the program: each answer is bounded (see ReplyBody).
class MyNetworkAccessManager : public QNetworkAccessManager
{
public:
    explicit MyNetworkAccessManager(QObject *parent = nullptr) : QNetworkAccessManager(parent) {}

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData = nullptr) override;
};
