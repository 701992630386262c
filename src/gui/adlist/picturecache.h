#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

// Pictures the list painters draw, read once and then kept: painting runs on every
// scroll and hover and must not touch the disk. GUI thread only.
class PictureCache
{
public:
    PictureCache() = delete;

    // A picture file (the format taken from its content), scaled down to fit `box`
    // when it is larger; a null pixmap when it cannot be read, which is kept too.
    static QPixmap file(const QString &path, const QSize &box);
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
