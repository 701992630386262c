#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// The request cycle of the smaller marketplace clients: send on the client's
// own manager (with its cookie jar), wait in a local loop of the calling thread
// until the reply or the time-out, hand back the body.
class BlockingHttp
{
public:
    struct Result
    {
        QByteArray body;
        int status = 0;     // 0 when no HTTP answer came
        QString errorText;  // empty on success
        int networkError = 0; // QNetworkReply::NetworkError, 0 on success
        QList<QPair<QByteArray, QByteArray>> headers; // raw reply headers in order
        bool tooLarge = false; // cut off past its size limit; errorText names the limit
        QString cause; // German reason of a failure, error statuses with the service's message included
        bool ok() const { return errorText.isEmpty(); }
    };

    BlockingHttp() = delete;

    // GET when body is null, POST otherwise; a given verb (such as "DELETE") replaces either.
    static Result send(QNetworkAccessManager &manager, const QNetworkRequest &request, const QByteArray *body,
                       int timeoutMs, const QByteArray &verb = QByteArray());
    // Waits for a reply already sent (a multipart post, say) in the same way and reads it; the reply is released.
    static Result await(QNetworkReply *reply, int timeoutMs);
    // An x-www-form-urlencoded body; every key and value is encoded whole.
    static QByteArray formBody(const QList<QPair<QString, QString>> &fields);
    // A base address from an application property, or the default when the property is unset.
    static QString baseUrl(const char *property, const QString &defaultBase);
};
