#pragma once

#include <QMutex>
#include <QNetworkCookieJar>
#include <QString>

// A cookie jar bound to a file in the data directory, so web-login sessions
// outlive the program. Loads the file when made, saves it when destroyed.
class PersistentCookieJar : public QNetworkCookieJar
{
public:
    PersistentCookieJar(QObject *parent, QString fileName);
    ~PersistentCookieJar() override;

    // The session file of a marketplace login, named after the platform prefix
    // ("shpock_", "willhaben_nx_") and the user name, never the password, so the
    // name gives nothing away and survives a password change. Everyone who reads
    // or writes a session asks here.
    static QString sessionFileName(const QString &platformPrefix, const QString &user);

    void load();
    void save();

    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const override;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url) override;

private:
    QString filePath() const;

    mutable QMutex mutex;
    QString fileName;
};
