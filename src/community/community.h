#pragma once

#include <QObject>
#include <QString>

// The community chat client. For now it only checks (or creates) the user's
// community account at the maker's account service.
class Community : public QObject
{
    Q_OBJECT
public:
    explicit Community(QObject *parent = nullptr);

    // Asks the account service; true when it accepted the account. On success the
    // application properties "socketUserid" and "communityToken" hold the session.
    virtual bool CheckAccount(QString user, QString password, QString os);
    // The service's message or the error of the last check; empty after a clean success.
    QString message() const { return m_message; }

    // The community password is stored scrambled in the option "CommunityPassword";
    // a value stored in the clear by an older version still reads back.
    static QString scramblePassword(const QString &password);
    static QString unscramblePassword(const QString &stored);

protected:
    QString m_message;
};
