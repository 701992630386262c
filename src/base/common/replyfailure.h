#pragma once

#include <QByteArray>
#include <QString>

class QNetworkReply;

// Why a request to a shop or service failed, in German for the user: no connection,
// no answer in time, a certificate the system does not trust, or an error status
// with the service's own message. Shared by the shop set-up checks and the shop walks.
namespace ReplyFailure {

// Remembers the certificate faults of the reply's handshake; call before it runs.
void watch(QNetworkReply *reply);

// The cause of a finished reply that failed (empty when it did not): body is its answer.
QString text(const QNetworkReply *reply, const QByteArray &body);

// The pieces, for callers that know the cause themselves.
QString timeoutText(const QString &host);
QString certificateText(const QString &host, const QString &faults);
QString statusText(const QString &host, int status, const QByteArray &body);

// The service's own message in an error answer ("message", "error", "errors" of a JSON
// answer, or a short plain text), bounded; empty when it names none.
QString serviceMessage(const QByteArray &body);

// A successful answer that is not the JSON expected: names the start of what came.
QString unreadableText(const QString &answer);

} // namespace ReplyFailure
