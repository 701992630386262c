#include "common/statics.h"

#include "common/exif.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTransform>

namespace {
const int kThumbWidth = 160;
const int kThumbHeight = 100;
const int kFallbackJpegQuality = 80;
}

int Statics::GetExifOrientation(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray bytes = file.readAll();
    easyexif::EXIFInfo info;
    const int code = info.parseFrom(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                    unsigned(bytes.size()));
    return code == easyexif::PARSE_EXIF_SUCCESS ? info.Orientation : 0;
}

QImage Statics::TurnByExifOrientation(const QImage &image, int orientation)
{
    int degrees = 0;
    if (orientation == 6)
        degrees = 90;
    else if (orientation == 8)
        degrees = 270;
    else if (orientation == 3)
        degrees = 180;
    if (degrees == 0)
        return image;
    return image.transformed(QTransform().rotate(degrees), Qt::FastTransformation);
}

QString Statics::CreateThumb(const QString &path, const QString &thumbDir)
{
    if (!QFile::exists(path))
        return path;

    const int orientation = GetExifOrientation(path);
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    QImage image = TurnByExifOrientation(reader.read(), orientation);
    if (image.isNull()) {
        qWarning() << "Can't load Image " << path;
        return path;
    }

    const QImage thumb = image.scaled(kThumbWidth, kThumbHeight, Qt::KeepAspectRatio,
                                      Qt::SmoothTransformation);
    const QString fileName = QStringLiteral("thumb_") + QFileInfo(path).fileName();
    const QString target = thumbDir + fileName;
    if (!thumb.save(target) && !thumb.save(target, "JPEG", kFallbackJpegQuality)) {
        // Callers store what we return; a name without a file would show as a broken picture.
        qWarning() << "Can't save thumbnail" << target;
        return path;
    }
    return fileName;
}
