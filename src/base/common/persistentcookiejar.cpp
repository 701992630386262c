#include "common/persistentcookiejar.h"

#include "common/statics.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkCookie>
#include <QSaveFile>

PersistentCookieJar::PersistentCookieJar(QObject *parent, QString fileName)
    : QNetworkCookieJar(parent)
    , fileName(std::move(fileName))
{
    load();
}

PersistentCookieJar::~PersistentCookieJar()
{
    save();
}

// Read anew every time: the data directory is settled during start-up.
// Empty while it is not known, so no session lands in the working folder.
QString PersistentCookieJar::filePath() const
{
    const QString dataPath = QCoreApplication::instance()
                                 ? QCoreApplication::instance()->property("currentDataPath").toString()
                                 : QString();
    return dataPath.isEmpty() ? QString() : dataPath + fileName;
}

void PersistentCookieJar::load()
{
    const QString path = filePath();
    if (path.isEmpty() || !QFile::exists(path))
        return;
    QMutexLocker lock(&mutex);
    QFile file(path);
    QByteArray content;
    if (file.open(QIODevice::ReadOnly))
        content = file.readAll();
    setAllCookies(QNetworkCookie::parseCookies(content));
}

void PersistentCookieJar::save()
{
    const QString path = filePath();
    if (path.isEmpty())
        return;
    QMutexLocker lock(&mutex);
    QByteArray content;
    for (const QNetworkCookie &cookie : allCookies())
        content += cookie.toRawForm(QNetworkCookie::Full) + '\n';
    // Written whole or not at all; the sessions are for this user's eyes only.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(content);
    file.commit();
}

QList<QNetworkCookie> PersistentCookieJar::cookiesForUrl(const QUrl &url) const
{
    QMutexLocker lock(&mutex);
    return QNetworkCookieJar::cookiesForUrl(url);
}

bool PersistentCookieJar::setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url)
{
    QMutexLocker lock(&mutex);
    return QNetworkCookieJar::setCookiesFromUrl(cookieList, url);
}

QString PersistentCookieJar::sessionFileName(const QString &platformPrefix, const QString &user)
{
    return Statics::HashString(platformPrefix + user.trimmed().toLower()) + QStringLiteral("_cookie");
}
