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

// PictureStore::format(), thumbnailFormat() and nameForFormat() under their shop names: shops
// answer a missing picture with an error page as often as with an error code, and a picture
// judged unfit before decoding (too many pixels, data cut short) is no picture either.
[[nodiscard]] QByteArray pictureFormat(const QByteArray &bytes);
[[nodiscard]] QByteArray thumbnailFormat(const QByteArray &bytes, QImage *decoded, int orientation);
QString nameForFormat(const QString &name, const QByteArray &format);

} // namespace PictureFile
