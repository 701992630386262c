#pragma once

#include <QAbstractSocket>
#include <QList>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QVariant>
#include <QWebSocket>

#include <functional>

class QJsonObject;
class QNetworkAccessManager;

// The program's one connection to the user community chat: checks the
// community account at the maker's account service, keeps the WebSocket to the
// chat server authenticated and alive, and turns the server's events into signals.
class Community : public QObject
{
    Q_OBJECT
public:
    // What the account service answered, with the credentials it was asked with.
    struct AccountAnswer
    {
        bool accepted = false;
        QString message;
        QVariant userId;
        QString token;
        QString mainChannelId;
        QString user;
        QString password;
        QString os;
    };

    static constexpr int kFirstPingMs = 120000;
    static constexpr int kPingMs = 60000;
    static constexpr int kReconnectPingMs = 120000;

    explicit Community(QObject *parent = nullptr);
    ~Community() override;

    // The request alone, with no application state touched: safe on any thread.
    static AccountAnswer requestAccount(const QString &serviceBase, const QString &user, const QString &password,
                                        const QString &os);
    // The same sent without waiting on this object's thread (no pool thread, so the
    // program's end never waits for the service); done gets the answer there.
    void requestAccountLater(const QString &serviceBase, const QString &user, const QString &password,
                             const QString &os, const std::function<void(const AccountAnswer &)> &done);
    // Abandons the checks still out: their done is never called.
    void dropAccountChecks();
    // Takes an answer over on the GUI thread: the credentials for reconnects and
    // the message always; on success the session properties and a new socket.
    bool applyAccount(const AccountAnswer &answer);

    // Asks the account service; true when it accepted the account, and the socket
    // is then (re)opened. On success the application properties "socketUserid"
    // and "communityToken" hold the session.
    virtual bool CheckAccount(QString user, QString password, QString os);
    // Stores the session and opens the socket; the outcome arrives as signals.
    bool CreateWebSocket(const QString &token, const QString &mainChannelId);

    // The service's message or the error of the last check; empty after a clean success.
    QString message() const { return m_message; }
    QString lastError() const { return m_message; }
    QString token() const { return m_token; }
    QString mainChannelId() const { return m_mainChannelId; }
    QString socketUrl() const { return m_socketUrl; }
    QAbstractSocket::SocketState socketState() const { return m_socket.state(); }
    const QWebSocket *webSocket() const { return &m_socket; }

    // The community password is stored scrambled in the option "CommunityPassword";
    // a value stored in the clear by an older version still reads back.
    static QString scramblePassword(const QString &password);
    static QString unscramblePassword(const QString &stored);

    // The first text frame on a new socket.
    static QString authenticationChallenge(const QString &token);

signals:
    void newMessage(QString from, QString message, QString createdAt, QString channelId, QString messageId,
                    QString userId);
    void weAreOnlineNow();
    // A post arrived in a chat channel other than the public one.
    void showChatPopUp(QString id, QString title, bool forceOpen);
    void deleteMessage(QString messageId);
    void editMessage(QString messageId, QString text);
    void userEdited(QString userId);
    void userOffline(QString userId);

private slots:
    void SendPing();
    void onConnected();
    void onDisConnected();
    void onTextMessageReceived(QString message);
    void onSslErrors(QList<QSslError> errors);
    void onPong(quint64 elapsedTime, QByteArray payload);
    void onStateChanged(QAbstractSocket::SocketState state);
    void onError(QAbstractSocket::SocketError error);
    void tryAReconnect();

protected:
    QString m_message;

private:
    static AccountAnswer accountAnswer(const QString &reply, const QString &failure, const QString &user,
                                       const QString &password, const QString &os);
    void handlePosted(const QJsonObject &data);
    void closeSocket();

    QWebSocket m_socket;
    QString m_token;
    QString m_mainChannelId;
    QString m_socketUrl;
    QString m_userName;
    QString m_password;
    QString m_os;
    bool m_reconnecting = false;
    QNetworkAccessManager *m_accountChecks = nullptr;
};
