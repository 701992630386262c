#include "conversations/picturedrop.h"

#include <QMimeData>
#include <QUrl>

namespace PictureDrop {

bool acceptable(const QMimeData *data)
{
    return data && (data->hasImage() || data->hasFormat(QStringLiteral("text/uri-list"))
                    || data->hasFormat(QStringLiteral("internal")));
}

QStringList paths(const QMimeData *data)
{
    if (data->hasImage() || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    if (urls.size() == 1) {
        const QString path = urls.first().path(QUrl::FullyDecoded);
        if (path.contains(QLatin1String("http:")) || path.contains(QLatin1String("https:")))
            return {path};
        return {urls.first().toLocalFile()};
    }
    QStringList result;
    for (const QUrl &url : urls)
        result << url.toLocalFile();
    return result;
}

} // namespace PictureDrop
