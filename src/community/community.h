#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

// The community chat client. For now it only checks (or creates) the user's
// community account at the maker's account service.
class Community : public QObject
{
    Q_OBJECT
public:
    // What the account service answered.
    struct AccountAnswer
    {
        bool accepted = false;
        QString message;
        QVariant userId;
        QString token;
    };

    explicit Community(QObject *parent = nullptr);

    // The request alone, with no application state touched: safe on any thread.
    static AccountAnswer requestAccount(const QString &serviceBase, const QString &user, const QString &password,
                                        const QString &os);
    // Takes an answer over: the session properties on success, the message always.
    bool applyAccount(const AccountAnswer &answer);

    // Asks the account service; true when it accepted the account. On success the
    // application properties "socketUserid" and "communityToken" hold the session.
    virtual bool CheckAccount(QString user, QString password, QString os);
    // The service's message or the error of the last check; empty after a clean success.
    QString message() const { return m_message; }

    // The community password is stored scrambled in the option "CommunityPassword";
    // a value stored in the clear by an older version still reads back.
    static QString scramblePassword(const QString &password);
    static QString unscramblePassword(const QString &stored);

signals:
    // A post arrived in a chat channel other than the public one.
    void showChatPopUp(QString channelId, QString title, bool forceOpen);
    void userOffline(QString name);

protected:
    QString m_message;
};
