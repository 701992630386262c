#include "shopimport/picturefile.h"

#include "common/picturestore.h"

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

QByteArray pictureFormat(const QByteArray &bytes)
{
    return PictureStore::format(bytes);
}

QByteArray thumbnailFormat(const QByteArray &bytes, QImage *decoded, int orientation)
{
    return PictureStore::thumbnailFormat(bytes, decoded, orientation);
}

QString nameForFormat(const QString &name, const QByteArray &format)
{
    return PictureStore::nameForFormat(name, format);
}

} // namespace PictureFile
