#include "common/loggableurl.h"

QString loggableUrl(const QUrl &url)
{
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

QString loggableUrl(const QString &url)
{
    return loggableUrl(QUrl(url, QUrl::TolerantMode));
}
