#include "shopimport/picturefile.h"

#include "common/picturecheck.h"
#include "common/thumbnail.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QtMath>

namespace PictureFile {

QString reduced(const QString &part)
{
    QString result = part;
    for (QChar &c : result) {
        const ushort u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-'
            || u == '_';
        if (!plain)
            c = QLatin1Char('_');
    }
    return result;
}

QString extensionOf(const QString &url)
{
    const int dot = url.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QStringLiteral("jpg");
    QString extension = url.mid(dot + 1);
    const int query = extension.indexOf(QLatin1Char('?'));
    if (query >= 0)
        extension.truncate(query);
    static const QRegularExpression suffix(QStringLiteral("^[A-Za-z0-9]{1,5}$"));
    return suffix.match(extension).hasMatch() ? extension : QStringLiteral("jpg");
}

QString reducedFileName(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return reduced(name);
    return reduced(name.left(dot)) + QLatin1Char('.') + reduced(name.mid(dot + 1));
}

namespace {

// The smallest size of eighths of `size` (as libjpeg decodes while it reads, at no cost of its
// own) at least as large as `wanted`: the same choice Qt's JPEG reader makes for a scaled size.
QSize jpegEighths(const QSize &size, const QSize &wanted)
{
    const double factor = qMin(double(size.width()) / wanted.width(), double(size.height()) / wanted.height());
    const int eighths = qBound(1, qCeil(8 / factor), 8);
    return QSize((size.width() * eighths + 7) / 8, (size.height() * eighths + 7) / 8);
}

QByteArray decodedFormat(const QByteArray &bytes, QImage *decoded, bool thumbnail, int orientation)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return QByteArray();
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format().toLower();
    if (format.isEmpty() || !PictureCheck::admits(reader))
        return QByteArray();
    // Only JPEG decodes a smaller size for less; other formats decode whole and would pay for
    // a scaling on top, so they are scaled only where the thumbnail needs it anyway.
    const bool jpeg = format == "jpeg";
    const QSize size = reader.size();
    const QSize thumb = thumbnail ? Thumbnail::decodeSize(size, orientation) : QSize();
    if (!thumb.isEmpty()) {
        if (jpeg)
            reader.setScaledSize(jpegEighths(size, thumb));
        else if (reader.supportsOption(QImageIOHandler::ScaledSize))
            reader.setScaledSize(thumb);
    } else if (!thumbnail && jpeg && !size.isEmpty()) {
        reader.setScaledSize(QSize((size.width() + 7) / 8, (size.height() + 7) / 8));
        // Nobody sees the checked picture: the faster transform and plain upsampling do.
        reader.setQuality(0);
    }
    // Read into a picture kept for the thread or the caller's: a reader reuses its memory when
    // size and format match, where freeing it each time would hand it back to the system.
    thread_local QImage eighths;
    QImage own;
    QImage &target = decoded ? *decoded : own;
    const bool scaleAfter = jpeg && !thumb.isEmpty();
    QImage &image = scaleAfter ? eighths : target;
    if (!reader.read(&image) || image.isNull())
        return QByteArray();
    // Eighths are scaled the rest of the way to the size the whole picture's thumbnail has:
    // scaling the eighths into the thumbnail's box instead could round a side differently.
    if (scaleAfter)
        target = image.size() == thumb ? image : image.scaled(thumb, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return format;
}

} // namespace

QByteArray pictureFormat(const QByteArray &bytes, QImage *decoded)
{
    return decodedFormat(bytes, decoded, false, 0);
}

QByteArray thumbnailFormat(const QByteArray &bytes, QImage *decoded, int orientation)
{
    return decodedFormat(bytes, decoded, true, orientation);
}

QString nameForFormat(const QString &name, const QByteArray &format)
{
    const QString wanted = format == "jpeg" ? QStringLiteral("jpg") : QString::fromLatin1(format);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    if (extension == wanted || (wanted == QLatin1String("jpg") && extension == QLatin1String("jpeg"))
        || (wanted == QLatin1String("tiff") && extension == QLatin1String("tif")))
        return name;
    return (dot < 0 ? name : name.left(dot)) + QLatin1Char('.') + wanted;
}

} // namespace PictureFile
