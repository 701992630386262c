#include "common/statics.h"

#include "common/jsonparse.h"
#include "common/loggableurl.h"
#include "common/marketplacehosts.h"
#include "common/mynetworkaccessmanager.h"
#include "common/replybody.h"
#include "common/replyfailure.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QSslSocket>
#include <QThread>
#include <QThreadStorage>
#include <QTimer>
#include <QUrlQuery>

#include <zlib.h>

#include <memory>

namespace {

const char BrowserAgent[] = "Mozilla/5.0 (Windows; U; Windows NT 6.1; en-US) AppleWebKit/534.20 "
                            "(KHTML, like Gecko) Chrome/11.0.672.2 Safari/534.20";

// A redirect chain longer than this is taken as a loop.
const int MaxRedirects = 5;

// The body within the reply's limit; past it, empty with a log line.
QByteArray readBody(QNetworkReply *reply, QString *failure = nullptr, bool inflate = true)
{
    ReplyBody::Body body = ReplyBody::read(reply, inflate);
    if (failure)
        *failure = body.error;
    return body.bytes;
}

// Replies are decoded as UTF-8, every byte of them.
QString decodeBody(const QByteArray &body)
{
    return lenientUtf8(body);
}

const char *errorName(QNetworkReply::NetworkError error)
{
    const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return name ? name : "UnknownNetworkError";
}

// The Referer of form requests: every request not aimed at one of the other
// marketplaces carries the eBay Kleinanzeigen home page.
bool wantsEbayKlReferer(const QString &url)
{
    for (const char *other : {MarketplaceHosts::KalaydoDomain, "shpock", "willhaben", MarketplaceHosts::MarktDeDomain,
                              MarketplaceHosts::QuokaDomain, MarketplaceHosts::GebrauchtDomain})
        if (url.contains(QLatin1String(other)))
            return false;
    return true;
}

QString tooManyRedirects(const QString &url)
{
    return ReplyFailure::cause(QNetworkReply::TooManyRedirectsError, QUrl(url, QUrl::TolerantMode).host());
}

// A Location value may be relative to the address it came from.
QString resolvedLocation(const QString &base, const QString &location)
{
    return QUrl(base, QUrl::TolerantMode).resolved(QUrl(location, QUrl::TolerantMode)).toString();
}

// Waits for the reply in a local loop. Returns false when the time-out (seconds,
// negative for none) or the program's end ended the wait; the reply is then aborted
// (and scheduled for deletion unless the program ends).
bool waitForReply(QNetworkReply *reply, int timeout)
{
    // Once the application object is being destroyed Qt delivers no more events, not
    // even the time-out's: a request still waiting then (a pool task at the program's
    // end) would wait for ever and hold up that end. So the wait checks for it itself,
    // woken at least every quarter second.
    QEventLoop loop;
    QTimer watch;
    watch.start(250);
    const QDeadlineTimer deadline(timeout >= 0 ? qint64(timeout) * 1000 : -1);
    while (!reply->isFinished()) {
        if (!QCoreApplication::instance() || deadline.hasExpired()) {
            reply->abort();
            return false;
        }
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The manager of a thread, deleted when the thread ends. The main thread's goes with the
// application object instead, as its thread storage is never cleaned up.
struct ThreadManager
{
    ~ThreadManager() { delete manager.data(); }
    QPointer<MyNetworkAccessManager> manager;
};

QThreadStorage<ThreadManager *> threadManagers;
thread_local int callsInFlight = 0;

// The manager of one blocking call. The calls of a thread share one manager, so they
// reuse its open connections and TLS sessions instead of a handshake each. Each call
// still starts with an empty cookie jar, as cookies of one service's answers must not
// reach another caller's requests. A call made while another one of the same thread
// waits (from its event loop) gets a manager of its own, so it keeps its jar to itself.
class CallManager
{
public:
    CallManager()
    {
        if (callsInFlight++ > 0) {
            m_own.reset(new MyNetworkAccessManager);
            return;
        }
        if (!threadManagers.hasLocalData())
            threadManagers.setLocalData(new ThreadManager);
        QPointer<MyNetworkAccessManager> &shared = threadManagers.localData()->manager;
        if (!shared) {
            QCoreApplication *app = QCoreApplication::instance();
            shared = new MyNetworkAccessManager(app && app->thread() == QThread::currentThread() ? app : nullptr);
        }
        shared->setCookieJar(new QNetworkCookieJar);
        m_shared = shared;
    }
    ~CallManager() { --callsInFlight; }
    CallManager(const CallManager &) = delete;
    CallManager &operator=(const CallManager &) = delete;

    MyNetworkAccessManager *operator->() const { return m_own ? m_own.get() : m_shared; }

private:
    std::unique_ptr<MyNetworkAccessManager> m_own;
    MyNetworkAccessManager *m_shared = nullptr;
};

// A reply of a blocking call goes when the call returns: the shared manager lives on, so
// nothing else would free it on a thread without an event loop of its own.
using OwnedReply = std::unique_ptr<QNetworkReply>;

QNetworkRequest formRequest(const QString &url)
{
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(BrowserAgent));
    if (wantsEbayKlReferer(url))
        request.setRawHeader("Referer", QByteArray(MarketplaceHosts::EbayKlHome));
    return request;
}

// Failures on the eBay Kleinanzeigen web pages are routine and handled by their callers.
bool isQuietUrl(const QString &url)
{
    return url.contains(QLatin1String(MarketplaceHosts::EbayKlHome));
}

// The body of a finished form reply; false (and a log line, and the user's text in failure) on a failure.
bool readFormReply(QNetworkReply *reply, const QString &url, QString *body, QString *failure)
{
    const bool quiet = isQuietUrl(url);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() != QNetworkReply::NoError || ReplyBody::tooLarge(reply))
        *failure = ReplyFailure::text(reply, readBody(reply, nullptr, false));
    if (!status.isValid()) {
        if (reply->error() == QNetworkReply::OperationCanceledError) {
            // The transfer time-out of a request sent without waiting.
            if (!quiet)
                qWarning() << "HTTP Timeout by" << loggableUrl(url);
        } else if (!quiet) {
            qWarning() << "StatusCode is not Valid for URL" << loggableUrl(url);
        }
        return false;
    }
    if (reply->error() != QNetworkReply::NoError) {
        if (!quiet)
            qWarning() << errorName(reply->error()) << "Fail to read" << loggableUrl(url) << "with Status Code"
                       << status.toInt();
        return false;
    }
    *body = decodeBody(readBody(reply, failure));
    return failure->isEmpty();
}

// The Location values of an answer, in their order.
QStringList locationsOf(const QNetworkReply *reply, bool trimmedNames)
{
    QStringList locations;
    for (const auto &header : reply->rawHeaderPairs())
        if ((trimmedNames ? header.first.trimmed() : header.first) == "Location")
            locations << QString::fromUtf8(header.second);
    return locations;
}

// One form request. The call's manager and reply are gone before a redirect is followed,
// so the next hop uses the thread's manager again.
bool sendForm(const QString &url, QUrlQuery *postData, int timeout, QString *body, QStringList *locations,
              QString *failure)
{
    CallManager manager;
    const QNetworkRequest request = formRequest(url);
    const OwnedReply reply(postData ? manager->post(request, postData->query(QUrl::FullyEncoded).toUtf8())
                                    : manager->get(request));
    ReplyFailure::watch(reply.get());
    if (!waitForReply(reply.get(), timeout)) {
        if (!isQuietUrl(url))
            qWarning() << "HTTP Timeout by" << loggableUrl(url);
        *failure = ReplyFailure::timeoutText(request.url().host());
        return false;
    }
    if (!readFormReply(reply.get(), url, body, failure))
        return false;
    *locations = locationsOf(reply.get(), true);
    return true;
}

QString httpGet(const QString &url, QUrlQuery *postData, int timeout, bool follow, int depth, QString *failure)
{
    QString body;
    QStringList locations;
    if (!sendForm(url, postData, timeout, &body, &locations, failure))
        return QString();
    for (const QString &location : qAsConst(locations)) {
        qInfo() << "Location" << loggableUrl(location);
        const QString target = resolvedLocation(url, location);
        if (follow && target != url) {
            if (depth >= MaxRedirects) {
                qWarning() << "Too many redirects from" << loggableUrl(url);
                *failure = tooManyRedirects(url);
                return QString();
            }
            return httpGet(target, postData, timeout, true, depth + 1, failure);
        }
    }
    return body;
}

// One download request: false (with the user's text in failure) on a failure, otherwise the
// answer's status, body and Location values.
bool fetch(const QString &url, const QString &referrer, int timeout, qint64 maxBytes, int *status, QByteArray *body,
           QStringList *locations, QString *failure)
{
    CallManager manager;
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(BrowserAgent));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    if (!referrer.isEmpty())
        request.setRawHeader("Referer", referrer.toUtf8());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(MaxRedirects);
    ReplyBody::setLimit(request, maxBytes);

    const OwnedReply reply(manager->get(request));
    ReplyFailure::watch(reply.get());
    if (!waitForReply(reply.get(), timeout)) {
        qWarning() << "Error while downloading" << loggableUrl(url) << ", return:"
                   << errorName(QNetworkReply::TimeoutError);
        *failure = ReplyFailure::timeoutText(request.url().host());
        return false;
    }
    if (reply->error() != QNetworkReply::NoError) {
        qWarning() << "Error while downloading" << loggableUrl(url) << ", return:" << errorName(reply->error());
        *failure = ReplyFailure::text(reply.get(), readBody(reply.get(), nullptr, false));
        return false;
    }
    *body = readBody(reply.get(), failure);
    if (!failure->isEmpty())
        return false;
    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (*status != 200)
        qInfo() << "http result" << *status;
    *locations = locationsOf(reply.get(), false);
    return true;
}

// The body of a successful answer, redirects followed; false (with the user's text in failure) on a failure.
bool downloadBytes(const QString &url, const QString &referrer, int timeout, qint64 maxBytes, int depth,
                   QByteArray *body, QString *failure)
{
    int status = 0;
    QStringList locations;
    if (!fetch(url, referrer, timeout, maxBytes, &status, body, &locations, failure))
        return false;
    if (!locations.isEmpty()) {
        if (depth >= MaxRedirects) {
            qWarning() << "Too many redirects from" << loggableUrl(url);
            *failure = tooManyRedirects(url);
            return false;
        }
        return downloadBytes(resolvedLocation(url, locations.first()), QString(), timeout, maxBytes, depth + 1, body,
                             failure);
    }
    // Only a successful answer is a download; an error page is not saved.
    if (status >= 200 && status <= 299)
        return true;
    *failure = ReplyFailure::statusText(QUrl(url, QUrl::TolerantMode).host(), status, QByteArray());
    return false;
}

} // namespace

QString Statics::HttpGet(QString url, QUrlQuery *postData, int timeout, bool follow, QString *failure)
{
    QString ignored;
    QString &text = failure ? *failure : ignored;
    text.clear();
    return httpGet(url, postData, timeout, follow, 0, &text);
}

QNetworkRequest Statics::JsonRequest(const QString &url, const QMap<QString, QString> &headers)
{
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Adverdo"));
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    return request;
}

QString Statics::HttpGetJson(QString url, QString body, QMap<QString, QString> headers, int timeout,
                             QMap<QString, QString> *replyHeaders, QString *failure)
{
    if (replyHeaders)
        replyHeaders->clear();
    if (failure)
        failure->clear();

    CallManager manager;
    const QNetworkRequest request = JsonRequest(url, headers);

    const OwnedReply reply(body.isEmpty() ? manager->get(request) : manager->post(request, body.toUtf8()));
    ReplyFailure::watch(reply.get());
    if (!waitForReply(reply.get(), timeout)) {
        qWarning() << "HTTP Timeout by" << loggableUrl(url);
        if (failure)
            *failure = ReplyFailure::timeoutText(request.url().host());
        return QString();
    }
    if (ReplyBody::tooLarge(reply.get())) {
        if (failure)
            *failure = ReplyBody::tooLargeText(ReplyBody::limit(reply->request()));
        return QString();
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        qWarning() << "No HTTP answer from" << loggableUrl(url) << errorName(reply->error());
        if (failure)
            *failure = ReplyFailure::text(reply.get(), QByteArray());
        return QString();
    }
    if (reply->error() != QNetworkReply::NoError) {
        const QByteArray raw = readBody(reply.get(), nullptr, false);
        const QString answer = decodeBody(raw);
        if (failure)
            *failure = ReplyFailure::text(reply.get(), raw);
        // Service answers may carry tokens or personal data: only their size is logged.
        qWarning() << errorName(reply->error()) << "Fail to read" << loggableUrl(url) << "with Status Code"
                   << status.toInt() << "Response:" << answer.size() << "characters";
        return answer;
    }
    QString readFailure;
    const QString answer = decodeBody(readBody(reply.get(), &readFailure));
    if (!readFailure.isEmpty()) {
        if (failure)
            *failure = readFailure;
        return QString();
    }
    if (replyHeaders) {
        replyHeaders->clear();
        for (const auto &header : reply->rawHeaderPairs())
            replyHeaders->insert(QString::fromUtf8(header.first.trimmed()), QString::fromUtf8(header.second.trimmed()));
    }
    for (const auto &header : reply->rawHeaderPairs())
        if (header.first.trimmed() == "Location")
            qInfo() << "Location" << loggableUrl(QString::fromUtf8(header.second));
    return answer;
}

QNetworkReply *Statics::PostForm(QNetworkAccessManager &manager, const QString &url, const QUrlQuery &postData,
                                 int timeout)
{
    QNetworkRequest request = formRequest(url);
    if (timeout >= 0)
        request.setTransferTimeout(timeout * 1000);
    QNetworkReply *reply = manager.post(request, postData.query(QUrl::FullyEncoded).toUtf8());
    ReplyFailure::watch(reply);
    return reply;
}

QString Statics::FormReplyText(QNetworkReply *reply, QString *failure)
{
    QString body;
    QString ignored;
    QString &text = failure ? *failure : ignored;
    text.clear();
    return readFormReply(reply, reply->request().url().toString(), &body, &text) ? body : QString();
}

bool Statics::DownloadURL(QString url, QString fileName, bool overwrite, QString referrer, int timeout,
                          qint64 maxBytes, QString *failure)
{
    QString ignored;
    QString &text = failure ? *failure : ignored;
    text.clear();
    if (!overwrite && QFile::exists(fileName))
        return true;
    QByteArray body;
    if (!downloadBytes(url, referrer, timeout, maxBytes, 0, &body, &text))
        return false;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || (file.write(body), !file.commit())) {
        qWarning() << "Can't write response to file" << fileName << file.errorString();
        text = QCoreApplication::translate("Statics", "Die Datei %1 kann nicht geschrieben werden").arg(fileName);
        return false;
    }
    return true;
}

bool Statics::DownloadBytes(QString url, QByteArray *body, QString referrer, int timeout, qint64 maxBytes,
                            QString *failure)
{
    body->clear();
    QString ignored;
    QString &text = failure ? *failure : ignored;
    text.clear();
    const bool ok = downloadBytes(url, referrer, timeout, maxBytes, 0, body, &text);
    if (!ok)
        body->clear();
    return ok;
}

QByteArray Statics::uncompressBa(const QByteArray &data, qint64 maxSize, bool *tooLarge)
{
    if (tooLarge)
        *tooLarge = false;
    if (data.size() <= 4)
        return QByteArray();

    z_stream stream = {};
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    // 32 + 15: zlib or gzip header detected automatically, 32 KB window.
    if (inflateInit2(&stream, 32 + 15) != Z_OK)
        return QByteArray();

    QByteArray result;
    const int blockSize = 64 * 1024;
    char block[blockSize];
    do {
        stream.next_out = reinterpret_cast<Bytef *>(block);
        stream.avail_out = blockSize;
        const int rc = inflate(&stream, Z_NO_FLUSH);
        if (rc == Z_MEM_ERROR || rc == Z_DATA_ERROR || rc == Z_NEED_DICT) {
            inflateEnd(&stream);
            return QByteArray();
        }
        const int produced = blockSize - int(stream.avail_out);
        // Checked before the block is kept: nothing past the limit is held.
        if (result.size() + qint64(produced) > maxSize) {
            inflateEnd(&stream);
            if (tooLarge)
                *tooLarge = true;
            return QByteArray();
        }
        result.append(block, produced);
    } while (stream.avail_out == 0);
    inflateEnd(&stream);
    return result;
}

int Statics::CheckShopwareThrotteling(QMap<QString, QString> *replyHeaders)
{
    const QString shortKey = QStringLiteral("X-Plenty-Global-Short-Period-Calls-Left");
    const QString decayKey = QStringLiteral("X-Plenty-Global-Short-Period-Decay");
    const QString longKey = QStringLiteral("X-Plenty-Global-Long-Period-Calls-Left");
    if (!replyHeaders || !replyHeaders->contains(shortKey))
        return 0;
    const int longLeft = replyHeaders->value(longKey).toInt();
    if (longLeft <= 0)
        return -1;
    if (replyHeaders->value(shortKey).toInt() <= 10) {
        if (replyHeaders->contains(decayKey)) {
            qInfo() << "Long left" << longLeft;
            qInfo() << "Sleep" << replyHeaders->value(decayKey).toInt() << "to wait for next free calls";
        }
        return 60;
    }
    return 0;
}

bool Statics::ValidateSslSupport()
{
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    const bool supported = QSslSocket::supportsSsl();
    if (supported) {
        qInfo() << "SSL Support is active";
        qInfo() << "sslLibraryBuildVersion:" << QSslSocket::sslLibraryBuildVersionString();
        qInfo() << "sslLibraryVersionNumber:" << QSslSocket::sslLibraryVersionNumber();
    }
    return supported;
}
