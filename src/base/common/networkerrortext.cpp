#include "common/networkerrortext.h"

#include "common/sendonce.h"

#include <QNetworkReply>

namespace {
bool isConnectionError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // the reply time-out closes a hanging request
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}
} // namespace

bool metNoConnection(const QNetworkReply *reply)
{
    // A request that left found a connection: what became of it is not known.
    return isConnectionError(reply->error()) && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
        && !SendOnce::left(reply);
}
