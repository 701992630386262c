#include "adlist/picturecache.h"

#include "common/picturecheck.h"

#include <QCache>
#include <QCoreApplication>
#include <QImage>
#include <QPixmapCache>

// The list pictures live in resource collections of the static library, which
// register only when asked to.
static void registerListPictures()
{
    Q_INIT_RESOURCE(adlisticons);
    Q_INIT_RESOURCE(imagesmallressource);
    Q_INIT_RESOURCE(dialogicons);
}

namespace {

void ensurePictures()
{
    static const bool registered = [] {
        registerListPictures();
        return true;
    }();
    Q_UNUSED(registered);
}

// Thumbnails are at most a few ten kilobytes; the limit keeps a few thousand of them.
constexpr int kFileCacheKilobytes = 64 * 1024;

QCache<QString, QPixmap> &files()
{
    static QCache<QString, QPixmap> cache(kFileCacheKilobytes);
    return cache;
}

// Pixmaps must go before the application object does.
void releaseFilesAtExit()
{
    static const bool added = [] {
        qAddPostRoutine(&PictureCache::clearFiles);
        return true;
    }();
    Q_UNUSED(added);
}

int &reads()
{
    static int count = 0;
    return count;
}

QString sizeKey(const QSize &size)
{
    return QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height());
}

QPixmap fitted(const QPixmap &picture, const QSize &box)
{
    if (picture.isNull() || !box.isValid())
        return picture;
    if (picture.width() <= box.width() && picture.height() <= box.height())
        return picture;
    return picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

QPixmap PictureCache::file(const QString &path, const QSize &box)
{
    const QString key = path + QLatin1Char('|') + sizeKey(box);
    if (const QPixmap *known = files().object(key))
        return *known;
    ++reads();
    releaseFilesAtExit();
    PictureCheck::Reader reader(path);
    const QImage image = PictureCheck::read(reader).picture();
    auto *picture = new QPixmap(fitted(QPixmap::fromImage(image), box));
    const int cost = qMax(1, picture->width() * picture->height() * 4 / 1024);
    const QPixmap result = *picture;
    files().insert(key, picture, cost);
    return result;
}

QPixmap PictureCache::resource(const QString &path, const QString &key)
{
    ensurePictures();
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        picture.load(path);
        QPixmapCache::insert(key, picture);
    }
    return picture;
}

QPixmap PictureCache::resource(const QString &path, const QSize &size, bool onlyShrink)
{
    ensurePictures();
    const QString key = path + QLatin1Char('_') + sizeKey(size) + (onlyShrink ? QStringLiteral("_fit") : QString());
    QPixmap picture;
    if (QPixmapCache::find(key, &picture))
        return picture;
    picture.load(path);
    if (onlyShrink)
        picture = fitted(picture, size);
    else if (!picture.isNull() && size.isValid())
        picture = picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmapCache::insert(key, picture);
    return picture;
}

int PictureCache::fileReads()
{
    return reads();
}

void PictureCache::clearFiles()
{
    files().clear();
}
