#include "common/mynetworkaccessmanager.h"

#include "common/loggableurl.h"
#include "common/replybody.h"
#include "common/requestwatch.h"
#include "common/secretvalues.h"
#include "common/sendonce.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {

// The credential of an Authorization header: after its scheme ("Basic" also as the name and
// password it encodes), or the secret fields of its name="value" list.
void addAuthorization(const QString &value)
{
    static const QRegularExpression scheme(QStringLiteral(R"(^([\w-]+)\s+([^\s,="]+=*)$)"));
    static const QRegularExpression field(QStringLiteral(R"re(([\w-]+)\s*=\s*(?:"([^"]*)"|([^\s,;]*)))re"));
    const QRegularExpressionMatch credential = scheme.match(value);
    if (credential.hasMatch()) {
        SecretValues::addSecret(credential.captured(2));
        if (credential.captured(1).compare(QLatin1String("basic"), Qt::CaseInsensitive) == 0) {
            const QString pair = QString::fromUtf8(QByteArray::fromBase64(credential.captured(2).toLatin1()));
            const int colon = pair.indexOf(QLatin1Char(':'));
            if (colon > 0) {
                SecretValues::addLogin(pair.left(colon));
                SecretValues::addSecret(pair.mid(colon + 1));
            }
        }
        return;
    }
    bool fields = false;
    for (auto it = field.globalMatch(value); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString text = match.captured(2) + match.captured(3);
        fields = true;
        if (isSecretName(match.captured(1)))
            SecretValues::addSecret(text);
        else
            SecretValues::addLogin(text);
    }
    if (!fields)
        SecretValues::addSecret(value);
}

// What a request carries to open an account becomes known by its value, so that an answer
// repeating it in another form is masked too. Tokens that arrive while the program runs (a
// renewed access token, a session cookie) are learnt here, where they are used.
void addCredentials(const QNetworkRequest &request, QNetworkCookieJar *jar)
{
    for (const QByteArray &rawName : request.rawHeaderList()) {
        const QString name = QString::fromLatin1(rawName);
        const QString value = QString::fromUtf8(request.rawHeader(rawName)).trimmed();
        if (name.compare(QLatin1String("cookie"), Qt::CaseInsensitive) == 0) {
            for (const QNetworkCookie &cookie : QNetworkCookie::parseCookies(value.toUtf8().replace(';', '\n'))) {
                if (isSecretName(QString::fromUtf8(cookie.name())))
                    SecretValues::addSecret(QString::fromUtf8(cookie.value()));
            }
        } else if (name.contains(QLatin1String("authorization"), Qt::CaseInsensitive)) {
            addAuthorization(value);
        } else if (isSecretName(name)) {
            SecretValues::addSecret(value);
        }
    }
    if (jar) {
        for (const QNetworkCookie &cookie : jar->cookiesForUrl(request.url())) {
            if (isSecretName(QString::fromUtf8(cookie.name())))
                SecretValues::addSecret(QString::fromUtf8(cookie.value()));
        }
    }
    // Query fields named as secrets; a short value is left to the rules, which find it by its name.
    for (const auto &item : QUrlQuery(request.url()).queryItems(QUrl::FullyDecoded)) {
        if (item.second.size() >= SecretValues::kAnywhere && isSecretName(item.first))
            SecretValues::addSecret(item.second);
    }
    SecretValues::addLogin(request.url().userName());
    SecretValues::addSecret(request.url().password());
}

} // namespace

QNetworkReply *MyNetworkAccessManager::createRequest(Operation op, const QNetworkRequest &request,
                                                     QIODevice *outgoingData)
{
    // Asking for gzip ourselves keeps Qt from inflating without a bound; the body is
    // inflated within its limit when it is read.
    addCredentials(request, cookieJar());
    QNetworkRequest bounded(request);
    ReplyBody::prepare(bounded);
    // A request that creates something on the peer is not sent a second time by Qt itself. Qt
    // asks nothing before it sends a GET again, so a marked one carries an empty body to guard.
    QIODevice *body = outgoingData;
    if (SendOnce::isMarked(bounded) && (outgoingData || op == GetOperation)) {
        body = SendOnce::guard(outgoingData);
        if (!outgoingData) {
            op = CustomOperation;
            bounded.setAttribute(QNetworkRequest::CustomVerbAttribute, QByteArrayLiteral("GET"));
        }
    }
    QNetworkReply *reply = QNetworkAccessManager::createRequest(op, bounded, body);
    if (body != outgoingData)
        SendOnce::adopt(reply, body);
    ReplyBody::watch(reply);
    RequestWatch::track(reply);
    return reply;
}
