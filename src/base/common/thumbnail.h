#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

class QImage;

// The small pictures of the ad list, made from a picture already read into memory: a
// download that was decoded to check it needs no second read for its thumbnail.
namespace Thumbnail {

// The EXIF orientation of a picture's bytes, 0 when they carry none.
int exifOrientation(const QByteArray &bytes);
// The size to decode a picture of `original` size at, so that its thumbnail needs no further
// scaling: decoding at that size is far cheaper than the whole picture. Invalid for an
// invalid size.
QSize decodeSize(const QSize &original, int orientation);
// The name of the thumbnail of the picture file named `fileName`: "thumb_<fileName>".
QString nameFor(const QString &fileName);
// Writes the thumbnail of the decoded picture, turned by its orientation, under nameFor(fileName)
// into thumbDir; the name written, empty when it could not be written.
QString save(const QImage &picture, int orientation, const QString &fileName, const QString &thumbDir);

} // namespace Thumbnail
