#pragma once

#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>

class QAbstractItemView;

// Tells the views that a picture file of the cache came in or changed: they paint again.
class PictureCacheSignals : public QObject
{
    Q_OBJECT
signals:
    void fileLoaded(const QString &path);
};

// Pictures the list painters draw, read once and then kept: painting runs on every
// scroll and hover and must not touch the disk. GUI thread only.
class PictureCache
{
public:
    PictureCache() = delete;

    // A picture file (the format taken from its content), scaled down to fit `box`
    // when it is larger; a null pixmap when it cannot be read, which is kept too.
    // The first ask starts its decoding on a picture thread and answers a null pixmap with
    // `loading` set; notifier() tells fileLoaded() once it is in.
    static QPixmap file(const QString &path, const QSize &box, bool *loading = nullptr);
    static PictureCacheSignals *notifier();
    // The view paints again whenever a picture file comes in, for as long as it lives.
    static void repaintOnLoad(QAbstractItemView *view);
    // Makes the thumbnail of the picture file `picture` in `folder` (as Statics::CreateThumb
    // does) on a picture thread, unless it is being made; its file is read anew afterwards.
    // With `copyFirst` the picture is first copied under the thumbnail's name, which then
    // stands for it should no thumbnail come of it.
    static void makeThumbnail(const QString &picture, const QString &folder, bool copyFirst = false);
    // A compiled-in picture from the application's pixmap cache under `key`.
    static QPixmap resource(const QString &path, const QString &key);
    // A compiled-in picture scaled to fit `size` (keeping its aspect ratio); with
    // `onlyShrink` a smaller picture keeps its own size.
    static QPixmap resource(const QString &path, const QSize &size, bool onlyShrink = false);
    // How often a picture file was read since the start (for checks of the cache).
    static int fileReads();
    // Forgets the picture files, for instance after thumbnails were written anew.
    static void clearFiles();
};
