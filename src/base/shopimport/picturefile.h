#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

class QImage;

// Names of shop pictures in the ad picture folder. Parts of a name come from the shop
// (article ids, picture names), so they are reduced to harmless characters: a name never
// leaves the folder or names another file.
namespace PictureFile {

// The text with every character but letters, digits, "-" and "_" turned into "_".
QString reduced(const QString &part);
// The extension of a picture URL (after its last ".", before a "?"), "jpg" when it has
// none or one that is no short run of letters and digits.
QString extensionOf(const QString &url);
// A file name from the shop: its stem and its extension each reduced, joined by one ".".
QString reducedFileName(const QString &name);

// The format of bytes that decode as a picture ("jpeg", "png", ...), empty for anything
// else: shops answer a missing picture with an error page as often as with an error code. A
// picture judged unfit before decoding (too many pixels, data cut short) is no picture either.
// `decoded`, when given, receives the picture. A JPEG is decoded only at an eighth, which
// still reads all its data as a full decode does, at a fraction of the cost.
QByteArray pictureFormat(const QByteArray &bytes, QImage *decoded = nullptr);
// As pictureFormat(), `decoded` receiving the picture for its thumbnail: where the format
// can decode small, at exactly the size the whole picture's thumbnail has (before the turn by
// `orientation`); a JPEG at the smallest eighths not below it, scaled the rest of the way.
QByteArray thumbnailFormat(const QByteArray &bytes, QImage *decoded, int orientation);
// The name with the extension of the format: kept as it is when its extension already
// names the format (in any case, "jpg" or "jpeg"), otherwise the extension replaced or added.
QString nameForFormat(const QString &name, const QByteArray &format);

} // namespace PictureFile
