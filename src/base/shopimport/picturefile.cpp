#include "shopimport/picturefile.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>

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

QByteArray pictureFormat(const QByteArray &bytes, QImage *decoded,
                         const std::function<QSize(const QSize &, const QByteArray &)> &scaledTo)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return QByteArray();
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (format.isEmpty())
        return QByteArray();
    if (scaledTo && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        const QSize size = scaledTo(reader.size(), format.toLower());
        if (!size.isEmpty())
            reader.setScaledSize(size);
    }
    // Read into the caller's picture: a reader reuses its memory when size and format match.
    QImage own;
    QImage &image = decoded ? *decoded : own;
    if (!reader.read(&image) || image.isNull())
        return QByteArray();
    return format.toLower();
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
