#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QWebSocket;
class QWebSocketServer;

// A chat server on 127.0.0.1 as the community client meets it: a plain
// WebSocket at "/api/v4/websocket" that records the text frames it receives,
// pushes event frames to its clients and can drop them. It runs on the thread
// that made it (the client's socket works asynchronously there as well).
class ChatServerStandIn : public QObject
{
    Q_OBJECT
public:
    ChatServerStandIn();
    ~ChatServerStandIn() override;

    quint16 port() const;
    // "ws://127.0.0.1:<port>/api/v4/websocket"
    QString socketUrl() const;

    int clientCount() const { return m_clients.size(); }
    int connectionCount() const { return m_connections; }
    QStringList receivedFrames() const { return m_frames; }
    QStringList requestPaths() const { return m_paths; }

    // Sends one frame to every connected client.
    void sendToAll(const QString &frame);
    // An event frame as the server pushes it: {"event": ..., "data": ..., "seq": n}.
    void sendEvent(const QString &event, const QString &dataJson);
    // A "posted" event; the post is nested as JSON text inside the data.
    void sendPost(const QString &senderName, const QString &postId, const QString &channelId, const QString &userId,
                  const QString &message, const QString &type = QString());
    // Closes every client connection from the server side.
    void dropClients();

signals:
    void frameReceived(QString frame);
    void clientConnected();

private:
    QWebSocketServer *m_server;
    QList<QWebSocket *> m_clients;
    QStringList m_frames;
    QStringList m_paths;
    int m_connections = 0;
    int m_seq = 0;
};
