#include "common/replyfailure.h"

#include "common/jsonparse.h"
#include "common/replybody.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSslError>
#include <QStringList>
#include <QVariant>

namespace {
const char kFaultsProperty[] = "adverdoCertificateFaults";
const char kWatchedProperty[] = "adverdoFailureWatched";
// Longest service message shown; an error page can be large.
constexpr int kMessageLimit = 300;
constexpr int kXmlScanLimit = 64 * 1024;

QString tr(const char *text)
{
    return QCoreApplication::translate("ReplyFailure", text);
}

QString certificateFault(const QSslError &error)
{
    switch (error.error()) {
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
        return tr("selbst ausgestellt");
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
    case QSslError::InvalidCaCertificate:
        return tr("Aussteller nicht vertrauenswürdig");
    case QSslError::CertificateExpired:
        return tr("abgelaufen");
    case QSslError::CertificateNotYetValid:
        return tr("noch nicht gültig");
    case QSslError::HostNameMismatch:
        return tr("für einen anderen Namen ausgestellt");
    case QSslError::CertificateRevoked:
        return tr("zurückgezogen");
    case QSslError::CertificateBlacklisted:
        return tr("gesperrt");
    default:
        return tr("ungültig");
    }
}

QString bounded(QString text)
{
    text = text.simplified();
    if (text.size() > kMessageLimit)
        text = text.left(kMessageLimit) + QStringLiteral(" …");
    return text;
}

// The text of the first element of that name ("<name>" or with a namespace prefix), CDATA and
// the common entities resolved; empty when there is none.
QString elementText(const QString &xml, const QString &name)
{
    const QRegularExpression element(QStringLiteral("<(?:[A-Za-z_][\\w.-]*:)?%1>(.*?)</(?:[A-Za-z_][\\w.-]*:)?%1>")
                                         .arg(QRegularExpression::escape(name)),
                                     QRegularExpression::DotMatchesEverythingOption);
    QString text = element.match(xml).captured(1).trimmed();
    if (text.startsWith(QLatin1String("<![CDATA[")) && text.endsWith(QLatin1String("]]>")))
        return text.mid(9, text.size() - 12).trimmed();
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&apos;"), QLatin1String("'"));
    return text.replace(QLatin1String("&amp;"), QLatin1String("&"));
}

// An XML answer's own reason: its message, with its code when it names one.
QString xmlMessage(const QString &xml)
{
    // Only the start is looked at: an error answer names its reason early.
    const QString head = xml.left(kXmlScanLimit);
    QString message = elementText(head, QStringLiteral("message"));
    if (message.isEmpty())
        message = elementText(head, QStringLiteral("debug-message"));
    if (message.isEmpty())
        return QString();
    const QString code = elementText(head, QStringLiteral("code"));
    return code.isEmpty() || code.size() > 60 ? message : message + QStringLiteral(" (") + code + QLatin1Char(')');
}

QString messageOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    const QJsonObject object = value.toObject();
    for (const char *key : {"message", "detail", "title", "error_description"}) {
        const QJsonValue inner = object.value(QLatin1String(key));
        if (inner.isString() && !inner.toString().trimmed().isEmpty())
            return inner.toString();
    }
    return QString();
}
} // namespace

namespace ReplyFailure {

void watch(QNetworkReply *reply)
{
    // Watched where the request is sent and again where it is awaited: once is enough.
    if (reply->property(kWatchedProperty).toBool())
        return;
    reply->setProperty(kWatchedProperty, true);
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply](const QList<QSslError> &errors) {
        QStringList faults = reply->property(kFaultsProperty).toStringList();
        for (const QSslError &error : errors) {
            const QString fault = certificateFault(error);
            if (!faults.contains(fault))
                faults << fault;
        }
        reply->setProperty(kFaultsProperty, faults);
    });
}

QString text(const QNetworkReply *reply, const QByteArray &body)
{
    const QString host = reply->url().host();
    const QStringList faults = reply->property(kFaultsProperty).toStringList();
    if (!faults.isEmpty())
        return certificateText(host, faults.join(QStringLiteral(", ")));
    // Cut off past its limit: aborted, which must not read as a time-out.
    if (ReplyBody::tooLarge(reply))
        return ReplyBody::tooLargeText(ReplyBody::limit(reply->request()));
    return cause(reply->error(), host, reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), body);
}

QString cause(QNetworkReply::NetworkError error, const QString &host, int status, const QByteArray &body)
{
    switch (error) {
    case QNetworkReply::NoError:
        return QString();
    case QNetworkReply::OperationCanceledError: // the reply time-out closes a hanging request
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return timeoutText(host);
    case QNetworkReply::SslHandshakeFailedError:
        return certificateText(host, tr("keine sichere Verbindung möglich"));
    case QNetworkReply::ConnectionRefusedError:
        return tr("Keine Verbindung zu %1: die Verbindung wurde abgelehnt (Adresse und Port prüfen)").arg(host);
    default:
        break;
    }
    if (status >= 400)
        return statusText(host, status, body);
    switch (error) {
    case QNetworkReply::HostNotFoundError:
        return tr("Keine Verbindung zu %1: der Server wurde nicht gefunden (Internetverbindung und Adresse prüfen)")
            .arg(host);
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ContentReSendError: // closed after a request that goes out only once
        return tr("Die Verbindung zu %1 wurde unterbrochen, bevor die Antwort vollständig war").arg(host);
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
        return tr("Keine Verbindung zu %1 (Internetverbindung prüfen)").arg(host);
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::UnknownProxyError:
        return tr("Keine Verbindung zu %1 über den Proxy (Proxy-Einstellungen prüfen)").arg(host);
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return tr("Der Proxy lehnt die Verbindung zu %1 ohne Anmeldung ab (Proxy-Einstellungen prüfen)").arg(host);
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return tr("%1 leitet die Anfrage unzulässig weiter").arg(host);
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return tr("Die Adresse von %1 wird nicht unterstützt").arg(host);
    default:
        // A status below 400 with an error, or a broken answer.
        if (status > 0)
            return tr("%1 antwortet mit HTTP-Status %2").arg(host).arg(status);
        return tr("Die Antwort von %1 ist fehlerhaft").arg(host);
    }
}

QString timeoutText(const QString &host)
{
    return tr("Zeitüberschreitung: %1 hat nicht rechtzeitig geantwortet").arg(host);
}

QString certificateText(const QString &host, const QString &faults)
{
    return tr("Das Zertifikat von %1 wird nicht anerkannt (%2). Das Zertifikat muss vom System als "
              "vertrauenswürdig anerkannt sein.")
        .arg(host, faults);
}

QString statusText(const QString &host, int status, const QByteArray &body)
{
    const QString message = serviceMessage(body);
    if (status == 401 || status == 403) {
        if (message.isEmpty())
            return tr("%1 lehnt die Zugangsdaten ab (HTTP-Status %2)").arg(host).arg(status);
        return tr("%1 lehnt die Zugangsdaten ab (HTTP-Status %2): %3").arg(host).arg(status).arg(message);
    }
    if (message.isEmpty())
        return tr("%1 antwortet mit HTTP-Status %2").arg(host).arg(status);
    return tr("%1 antwortet mit HTTP-Status %2: %3").arg(host).arg(status).arg(message);
}

QString serviceMessage(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError) {
        const QJsonObject object = document.object();
        QString message = messageOf(object);
        if (message.isEmpty())
            message = messageOf(object.value(QStringLiteral("error")));
        if (message.isEmpty())
            message = messageOf(object.value(QStringLiteral("errors")).toArray().at(0));
        return bounded(message);
    }
    const QString plain = lenientUtf8(body).trimmed();
    // An XML error answer names its reason in a message element; an HTML error page says
    // nothing a user could act on.
    if (plain.startsWith(QLatin1Char('<')))
        return bounded(xmlMessage(plain));
    if (plain.isEmpty() || plain.size() > kMessageLimit)
        return QString();
    return bounded(plain);
}

QString unreadableText(const QString &answer)
{
    const QString start = answer.simplified().left(60);
    if (start.isEmpty())
        return tr("Der Shop hat eine leere Antwort geschickt");
    return tr("Die Antwort des Shops ist nicht lesbar (erhalten: „%1“)").arg(start);
}

} // namespace ReplyFailure
