#include "chatserverstandin.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>
#include <QWebSocketServer>

ChatServerStandIn::ChatServerStandIn()
    : m_server(new QWebSocketServer(QStringLiteral("chat stand-in"), QWebSocketServer::NonSecureMode, this))
{
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket *client = m_server->nextPendingConnection()) {
            ++m_connections;
            m_paths << client->requestUrl().path();
            m_clients << client;
            connect(client, &QWebSocket::textMessageReceived, this, [this](const QString &frame) {
                m_frames << frame;
                emit frameReceived(frame);
            });
            connect(client, &QWebSocket::disconnected, this, [this, client] {
                m_clients.removeAll(client);
                client->deleteLater();
            });
            emit clientConnected();
        }
    });
}

ChatServerStandIn::~ChatServerStandIn()
{
    for (QWebSocket *client : qAsConst(m_clients))
        client->abort();
    m_server->close();
}

quint16 ChatServerStandIn::port() const
{
    return m_server->serverPort();
}

QString ChatServerStandIn::socketUrl() const
{
    return QStringLiteral("ws://127.0.0.1:%1/api/v4/websocket").arg(port());
}

void ChatServerStandIn::sendToAll(const QString &frame)
{
    for (QWebSocket *client : qAsConst(m_clients))
        client->sendTextMessage(frame);
}

void ChatServerStandIn::sendEvent(const QString &event, const QString &dataJson)
{
    sendToAll(QStringLiteral("{\"event\": \"%1\", \"data\": %2, \"seq\": %3}").arg(event, dataJson).arg(++m_seq));
}

void ChatServerStandIn::sendPost(const QString &senderName, const QString &postId, const QString &channelId,
                                 const QString &userId, const QString &message, const QString &type)
{
    const QJsonObject post{{QStringLiteral("id"), postId},
                           {QStringLiteral("channel_id"), channelId},
                           {QStringLiteral("user_id"), userId},
                           {QStringLiteral("message"), message},
                           {QStringLiteral("type"), type}};
    const QJsonObject data{
        {QStringLiteral("sender_name"), senderName},
        {QStringLiteral("post"), QString::fromUtf8(QJsonDocument(post).toJson(QJsonDocument::Compact))}};
    sendEvent(QStringLiteral("posted"), QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)));
}

void ChatServerStandIn::dropClients()
{
    const QList<QWebSocket *> clients = m_clients;
    for (QWebSocket *client : clients)
        client->close(QWebSocketProtocol::CloseCodeGoingAway);
}
