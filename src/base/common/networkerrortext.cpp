#include "common/networkerrortext.h"

#include <QCoreApplication>
#include <QNetworkReply>

QString networkErrorText(const QNetworkReply *reply)
{
    switch (reply->error()) {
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
        return QCoreApplication::translate("NetworkErrorText", "Keine Verbindung zu %1 (Internetverbindung prüfen)")
            .arg(reply->url().host());
    default:
        return reply->errorString();
    }
}
