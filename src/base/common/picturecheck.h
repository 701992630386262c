#pragma once

#include "common/replybody.h"

#include <QByteArray>
#include <QImageReader>
#include <QString>

class QImage;
class QIODevice;

// Pictures from outside (shop downloads, import files, attachments, the user's own files) are
// judged before they are decoded. A file of a few hundred kilobytes can claim a size whose
// decoding takes gigabytes, and a picture cut short decodes without an error, its rest grey.
// Only the formats an ad can carry are read at all, each by its own decoder chosen from the
// leading bytes: the image reader's own detection would hand an SVG, a TIFF or an icon file to
// decoders that inflate, parse or follow whatever the file names.
namespace PictureCheck {

// Far above any real product photo; a picture beyond it is refused as no picture is.
constexpr qint64 kMaxPixels = 50 * 1000 * 1000;
// The largest picture file taken, from the network or from the seller's disk.
constexpr qint64 kMaxBytes = ReplyBody::kPictureLimit;
// How many leading bytes formatOf() looks at.
constexpr int kHeadBytes = 12;

// The format the leading bytes name, as the image reader names it: "jpeg", "png", "gif",
// "webp" or "bmp"; empty for anything else, whatever a name or an answer's type claims.
QByteArray formatOf(const QByteArray &head);

// Pins the reader to the format its device's leading bytes name and turns the reader's own
// detection off, by content and by file name alike, so that no other decoder is ever chosen
// or asked. Call it before anything else asks the reader. False, with the German reason in
// `error`, when the device cannot be opened, is larger than kMaxBytes or holds none of the
// formats an ad can carry: the reader then reads nothing.
bool pin(QImageReader &reader, QString *error = nullptr);

// An image reader pinned by pin() as it is made, so that nothing can ask it first.
class Reader : public QImageReader
{
public:
    explicit Reader(const QString &path);
    explicit Reader(QIODevice *device);
    // Whether pin() took it; the reason when not.
    bool pinned() const { return m_pinned; }
    QString refusal() const { return m_refusal; }

private:
    bool m_pinned = false;
    QString m_refusal;
};

// Whether the reader's picture may be decoded: it is pinned to one of the formats an ad can
// carry (pin() is called here as well), its header claims no more
// than kMaxPixels for the picture decoding makes, and its data reach the end their format marks
// (a JPEG its end marker, a PNG its end chunk, a GIF its trailer, a BMP all its rows, a WebP
// the length its RIFF header gives). Reads only
// the header through the reader; the data are looked at in place (a file mapped, not loaded).
// The reader stands on a file or a buffer; `error` receives the reason of a refusal.
bool admits(QImageReader &reader, QString *error = nullptr);

// The reason given for data that are no picture at all.
QString notAPictureText();
// The reason given for a picture larger than kMaxBytes.
QString tooLargeText();

// The reader's picture where admits() lets it be decoded, else a null picture; `error` receives
// the reason when nothing was decoded.
QImage read(QImageReader &reader, QString *error = nullptr);

} // namespace PictureCheck
