#include "common/thumbnail.h"

#include "common/exif.h"
#include "common/statics.h"

#include <QDebug>
#include <QImage>

namespace {
const int kThumbWidth = 160;
const int kThumbHeight = 100;
const int kFallbackJpegQuality = 80;
}

int Thumbnail::exifOrientation(const QByteArray &bytes)
{
    easyexif::EXIFInfo info;
    const int code = info.parseFrom(reinterpret_cast<const unsigned char *>(bytes.constData()), unsigned(bytes.size()));
    return code == easyexif::PARSE_EXIF_SUCCESS ? info.Orientation : 0;
}

QSize Thumbnail::decodeSize(const QSize &original, int orientation)
{
    if (original.isEmpty())
        return QSize();
    // A quarter turn swaps the sides: the thumbnail's box applies to the turned picture.
    const bool quarter = orientation == 6 || orientation == 8;
    const QSize turned = quarter ? original.transposed() : original;
    const QSize thumb = turned.scaled(kThumbWidth, kThumbHeight, Qt::KeepAspectRatio);
    return quarter ? thumb.transposed() : thumb;
}

QString Thumbnail::nameFor(const QString &fileName)
{
    return QStringLiteral("thumb_") + fileName;
}

QString Thumbnail::save(const QImage &picture, int orientation, const QString &fileName, const QString &thumbDir)
{
    const QImage image = Statics::TurnByExifOrientation(picture, orientation);
    if (image.isNull())
        return QString();
    const QImage thumb = image.scaled(kThumbWidth, kThumbHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QString name = nameFor(fileName);
    const QString target = thumbDir + name;
    if (!thumb.save(target) && !thumb.save(target, "JPEG", kFallbackJpegQuality)) {
        qWarning() << "Can't save thumbnail" << target;
        return QString();
    }
    return name;
}
