#include "community/community.h"

#include "common/loggableurl.h"
#include "common/mynetworkaccessmanager.h"
#include "common/secretvalues.h"
#include "common/statics.h"
#include "community/communityservice.h"
#include "storage/cryptkeys.h"
#include "storage/simplecrypt.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QVariant>

namespace {
// The chat server of the community; the application property "communitysocketurl" replaces it.
const char *const kDefaultSocketUrl = "ws://community.adverdo.de:8065/api/v4/websocket";

QJsonObject objectOfText(const QString &text, bool *ok)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    *ok = error.error == QJsonParseError::NoError && document.isObject();
    return document.object();
}

QString failureText()
{
    return Community::tr("Account kann nicht geprüft werden, der Service scheint ein Problem zu haben");
}
} // namespace

Community::Community(QObject *parent)
    : QObject(parent)
    , m_socket(QString(), QWebSocketProtocol::Version13, nullptr)
{
    const QString configured = QCoreApplication::instance()->property("communitysocketurl").toString();
    m_socketUrl = configured.isEmpty() ? QString::fromLatin1(kDefaultSocketUrl) : configured;
    connect(&m_socket, &QWebSocket::connected, this, &Community::onConnected);
    connect(&m_socket, &QWebSocket::disconnected, this, &Community::onDisConnected);
    connect(&m_socket, &QWebSocket::sslErrors, this, &Community::onSslErrors);
    connect(&m_socket, &QWebSocket::pong, this, &Community::onPong);
    connect(&m_socket, &QWebSocket::stateChanged, this, &Community::onStateChanged);
    connect(&m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, &Community::onError);
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &Community::onTextMessageReceived);
    QTimer::singleShot(kFirstPingMs, this, &Community::SendPing);
}

Community::~Community()
{
    m_socket.close(QWebSocketProtocol::CloseCodeNormal, QString());
}

bool Community::CheckAccount(QString user, QString password, QString os)
{
    return applyAccount(requestAccount(CommunityService::baseUrl(), user, password, os));
}

namespace {
QString accountCheckUrl(const QString &serviceBase)
{
    return serviceBase + QStringLiteral("/community/v2_checkaccount.php");
}

CommunityService::Form accountCheckForm(const QString &user, const QString &password, const QString &os)
{
    return {{QStringLiteral("username"), user}, {QStringLiteral("password"), password}, {QStringLiteral("os"), os}};
}
} // namespace

Community::AccountAnswer Community::requestAccount(const QString &serviceBase, const QString &user,
                                                   const QString &password, const QString &os)
{
    QString failure;
    const QString reply
        = CommunityService::postTo(accountCheckUrl(serviceBase), accountCheckForm(user, password, os), &failure);
    return accountAnswer(reply, failure, user, password, os);
}

void Community::requestAccountLater(const QString &serviceBase, const QString &user, const QString &password,
                                    const QString &os, const std::function<void(const AccountAnswer &)> &done)
{
    if (!m_accountChecks)
        m_accountChecks = new MyNetworkAccessManager(this);
    QNetworkReply *reply
        = CommunityService::postLater(*m_accountChecks, accountCheckUrl(serviceBase), accountCheckForm(user, password, os));
    connect(reply, &QNetworkReply::finished, this, [reply, user, password, os, done] {
        reply->deleteLater();
        QString failure;
        const QString text = Statics::FormReplyText(reply, &failure);
        done(accountAnswer(text, failure, user, password, os));
    });
}

void Community::dropAccountChecks()
{
    if (!m_accountChecks)
        return;
    // Their answers are of no use any more: nothing is called back.
    for (QNetworkReply *reply : m_accountChecks->findChildren<QNetworkReply *>())
        reply->disconnect(this);
    delete m_accountChecks;
    m_accountChecks = nullptr;
}

Community::AccountAnswer Community::accountAnswer(const QString &reply, const QString &failure, const QString &user,
                                                  const QString &password, const QString &os)
{
    AccountAnswer result;
    result.user = user;
    result.password = password;
    result.os = os;

    // No answer at all: its cause, not the parser's complaint about nothing.
    if (!failure.isEmpty()) {
        result.message = failureText() + QStringLiteral(": ") + failure;
        return result;
    }

    QString parseError;
    const QJsonObject answer = Statics::GetJsonObjectFromString(reply, parseError);
    if (!parseError.isEmpty()) {
        result.message = failureText() + QStringLiteral(": ") + parseError;
        // The answer of a broken service is worth a look, but never the session in it.
        if (!reply.contains(QLatin1String("Token")))
            qWarning().noquote() << "Community account check answered:" << loggableExcerpt(reply, 500);
        return result;
    }
    if (answer.value(QStringLiteral("Ack")).toString() != QLatin1String("Success")) {
        result.message = answer.contains(QStringLiteral("Message")) ? answer.value(QStringLiteral("Message")).toString()
                                                                    : failureText();
        return result;
    }
    result.accepted = true;
    result.userId = answer.value(QStringLiteral("UserId")).toVariant();
    result.token = answer.value(QStringLiteral("Token")).toString();
    result.mainChannelId = answer.value(QStringLiteral("MainChannelId")).toVariant().toString();
    return result;
}

bool Community::applyAccount(const AccountAnswer &answer)
{
    m_userName = answer.user;
    m_password = answer.password;
    m_os = answer.os;
    m_message = answer.message;
    if (!answer.accepted)
        return false;
    QCoreApplication::instance()->setProperty("socketUserid", answer.userId);
    QCoreApplication::instance()->setProperty("communityToken", answer.token);
    closeSocket();
    CreateWebSocket(answer.token, answer.mainChannelId);
    return true;
}

bool Community::CreateWebSocket(const QString &token, const QString &mainChannelId)
{
    m_token = token;
    m_mainChannelId = mainChannelId;
    m_socket.open(QUrl(m_socketUrl));
    return true;
}

void Community::closeSocket()
{
    m_socket.close(QWebSocketProtocol::CloseCodeNormal, QString());
}

QString Community::authenticationChallenge(const QString &token)
{
    // The token as a JSON string, quotes and escapes included.
    QString quoted = QString::fromUtf8(QJsonDocument(QJsonArray{token}).toJson(QJsonDocument::Compact));
    quoted = quoted.mid(1, quoted.size() - 2);
    return QStringLiteral("{ \"seq\": 1, \"action\": \"authentication_challenge\", \"data\": { \"token\": ") + quoted
           + QStringLiteral(" } }");
}

void Community::onConnected()
{
    qInfo() << "we are connected";
    m_socket.sendTextMessage(authenticationChallenge(m_token));
    emit weAreOnlineNow();
}

void Community::onDisConnected()
{
    qInfo() << "we are disconnected";
}

void Community::onTextMessageReceived(QString message)
{
    if (message.contains(QLatin1String("[DC-N]")))
        return;
    bool ok = false;
    const QJsonObject frame = objectOfText(message, &ok);
    if (!ok || !frame.contains(QStringLiteral("event")))
        return;
    const QString event = frame.value(QStringLiteral("event")).toString();
    const QJsonObject data = frame.value(QStringLiteral("data")).toObject();

    if (event == QLatin1String("posted") && data.contains(QStringLiteral("post"))) {
        handlePosted(data);
    } else if (event == QLatin1String("post_deleted") && data.contains(QStringLiteral("post"))) {
        const QJsonObject post = objectOfText(data.value(QStringLiteral("post")).toString(), &ok);
        if (ok)
            emit deleteMessage(post.value(QStringLiteral("id")).toString());
    } else if (event == QLatin1String("post_edited") && data.contains(QStringLiteral("post"))) {
        const QJsonObject post = objectOfText(data.value(QStringLiteral("post")).toString(), &ok);
        if (ok)
            emit editMessage(post.value(QStringLiteral("id")).toString(), post.value(QStringLiteral("message")).toString());
    } else if (event == QLatin1String("user_updated") && data.contains(QStringLiteral("user"))) {
        emit userEdited(data.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString());
    } else if (event == QLatin1String("status_change") && data.contains(QStringLiteral("status"))) {
        if (data.value(QStringLiteral("status")).toString() == QLatin1String("offline"))
            emit userOffline(data.value(QStringLiteral("user_id")).toString());
    }
}

void Community::handlePosted(const QJsonObject &data)
{
    // The time of arrival: the server's post time is not shown.
    const QString createdAt = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm"));
    QString from = data.value(QStringLiteral("sender_name")).toString();
    if (from == QLatin1String("service"))
        from = QStringLiteral("#Support");
    bool ok = false;
    const QJsonObject post = objectOfText(data.value(QStringLiteral("post")).toString(), &ok);
    if (!ok || !post.value(QStringLiteral("type")).toString().isEmpty())
        return;
    const QString message = post.value(QStringLiteral("message")).toString();
    const QString messageId = post.value(QStringLiteral("id")).toString();
    QString channelId = post.value(QStringLiteral("channel_id")).toString();
    const QString userId = post.value(QStringLiteral("user_id")).toString();
    // The public channel is the empty channel id everywhere in the chat.
    if (channelId == m_mainChannelId)
        channelId.clear();
    emit newMessage(from, message, createdAt, channelId, messageId, userId);
    if (!channelId.isEmpty())
        emit showChatPopUp(channelId, tr("Privatchat"), true);
}

void Community::SendPing()
{
    const bool haveAccount = !m_userName.isEmpty() && !m_password.isEmpty();
    int next = kPingMs;
    if (m_socket.state() != QAbstractSocket::UnconnectedState) {
        if (haveAccount) {
            m_socket.ping(QByteArrayLiteral("Beep"));
            if (QCoreApplication::instance()->property("AppDown").toInt() == 1)
                return;
        }
    } else if (haveAccount) {
        tryAReconnect();
        next = kReconnectPingMs;
    }
    QTimer::singleShot(next, this, &Community::SendPing);
}

void Community::tryAReconnect()
{
    if (m_reconnecting)
        return;
    qInfo() << "Try to reconnect with check account";
    closeSocket();
    // The check runs beside the window, which must not stand still while the
    // service is away; the answer is taken over here.
    m_reconnecting = true;
    requestAccountLater(CommunityService::baseUrl(), m_userName, m_password, m_os, [this](const AccountAnswer &answer) {
        m_reconnecting = false;
        applyAccount(answer);
    });
}

void Community::onSslErrors(QList<QSslError> errors)
{
    // Certificate checks stay on: a secured chat server must prove who it is.
    for (const QSslError &error : errors)
        qWarning().noquote() << "Community TLS error:" << error.errorString();
}

void Community::onPong(quint64 elapsedTime, QByteArray payload)
{
    Q_UNUSED(elapsedTime)
    Q_UNUSED(payload)
}

void Community::onStateChanged(QAbstractSocket::SocketState state)
{
    qInfo() << "Socketstate" << state;
}

void Community::onError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        qWarning() << "connection error" << "The connection was refused by the peer (or timed out)";
        break;
    case QAbstractSocket::RemoteHostClosedError:
        qWarning() << "connection error" << "disconnect";
        break;
    case QAbstractSocket::HostNotFoundError:
        qWarning() << "connection error" << "The host address was not found";
        break;
    case QAbstractSocket::NetworkError:
        qWarning() << "connection error" << "An error occurred with the network";
        break;
    default:
        qWarning() << "connection error" << "undefine error";
        qWarning() << "error is ......." << int(error);
        break;
    }
}

QString Community::scramblePassword(const QString &password)
{
    if (password.isEmpty())
        return QString();
    SimpleCrypt crypt(CryptKeys::settingsKey());
    return crypt.encryptToString(password);
}

QString Community::unscramblePassword(const QString &stored)
{
    if (stored.isEmpty())
        return QString();
    SimpleCrypt crypt(CryptKeys::settingsKey());
    const QString plain = crypt.decryptToString(stored);
    const QString password = crypt.lastError() == SimpleCrypt::ErrorNoError ? plain : stored;
    SecretValues::addSecret(password);
    return password;
}
