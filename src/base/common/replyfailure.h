#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

// Why a request failed, in German for the user: no connection, no answer in time, a
// certificate the system does not trust, an answer cut short or too large, or an error
// status with the service's own message. Every failure a user reads is named here; Qt's
// own (English) error texts belong in the log only.
namespace ReplyFailure {

// Remembers the certificate faults of the reply's handshake; call before it runs.
void watch(QNetworkReply *reply);

// The cause of a finished reply that failed (empty when it did not): body is its answer.
QString text(const QNetworkReply *reply, const QByteArray &body);

// The cause from the error and the answer's status (0 when none came), for callers
// without a QNetworkReply.
QString cause(QNetworkReply::NetworkError error, const QString &host, int status = 0,
              const QByteArray &body = QByteArray());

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
