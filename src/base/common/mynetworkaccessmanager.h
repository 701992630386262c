#pragma once

#include <QNetworkAccessManager>

// The network manager of the form requests and of several marketplace clients.
class MyNetworkAccessManager : public QNetworkAccessManager
{
public:
    MyNetworkAccessManager() = default;

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData = nullptr) override;
};
