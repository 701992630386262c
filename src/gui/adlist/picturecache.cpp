#include "adlist/picturecache.h"

#include "common/pictureloader.h"
#include "common/statics.h"
#include "common/thumbnail.h"

#include <QAbstractItemView>
#include <QCache>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QPixmapCache>
#include <QSet>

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

// The files on their way from a picture thread, each with the ticket of its request: an answer
// whose file was forgotten meanwhile (or asked for again) is not taken.
struct Loading
{
    QHash<QString, quint64> files;
    quint64 lastTicket = 0;
    QSet<QString> thumbnails; // being made
};

Loading &loading()
{
    static Loading state;
    return state;
}

// Forgets the picture file at every size it was read at.
void forgetFile(const QString &path)
{
    const QString prefix = path + QLatin1Char('|');
    const QList<QString> keys = files().keys();
    for (const QString &key : keys) {
        if (key.startsWith(prefix))
            files().remove(key);
    }
    Loading &state = loading();
    for (auto it = state.files.begin(); it != state.files.end();) {
        if (it.key().startsWith(prefix))
            it = state.files.erase(it);
        else
            ++it;
    }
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

QString fileKey(const QString &path, const QSize &box)
{
    return path + QLatin1Char('|') + sizeKey(box);
}

} // namespace

PictureCacheSignals *PictureCache::notifier()
{
    // Never deleted: the answers of the picture threads arrive through it until the end.
    static PictureCacheSignals *const made = new PictureCacheSignals;
    return made;
}

void PictureCache::repaintOnLoad(QAbstractItemView *view)
{
    if (view)
        QObject::connect(notifier(), &PictureCacheSignals::fileLoaded, view, [view] { view->viewport()->update(); });
}

QPixmap PictureCache::file(const QString &path, const QSize &box, bool *loadingNow)
{
    const QString key = fileKey(path, box);
    if (loadingNow)
        *loadingNow = false;
    if (const QPixmap *known = files().object(key))
        return *known;
    if (loadingNow)
        *loadingNow = true;
    Loading &state = loading();
    if (state.files.contains(key))
        return QPixmap();
    const quint64 ticket = ++state.lastTicket;
    state.files.insert(key, ticket);
    ++reads();
    releaseFilesAtExit();
    PictureLoader::load(path, box, false, notifier(), [path, key, ticket](const PictureLoader::Decoded &decoded) {
        Loading &now = loading();
        if (now.files.value(key) != ticket)
            return;
        now.files.remove(key);
        auto *picture = new QPixmap(QPixmap::fromImage(decoded.image));
        files().insert(key, picture, qMax(1, picture->width() * picture->height() * 4 / 1024));
        emit notifier()->fileLoaded(path);
    });
    return QPixmap();
}

void PictureCache::makeThumbnail(const QString &picture, const QString &folder, bool copyFirst)
{
    const QString thumbnail = folder + Thumbnail::nameFor(QFileInfo(picture).fileName());
    Loading &state = loading();
    if (state.thumbnails.contains(thumbnail))
        return;
    state.thumbnails.insert(thumbnail);
    PictureLoader::run<bool>(
        notifier(),
        [picture, folder, thumbnail, copyFirst] {
            if (copyFirst && !QFile::copy(picture, thumbnail))
                return false;
            Statics::CreateThumb(picture, folder);
            return true;
        },
        [thumbnail](bool) {
            loading().thumbnails.remove(thumbnail);
            forgetFile(thumbnail);
            emit notifier()->fileLoaded(thumbnail);
        });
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
    loading().files.clear();
}
