#pragma once

#include <QtGlobal>

class QImage;
class QImageReader;
class QString;

// Pictures from outside (shop downloads, import files, attachments, the user's own files) are
// judged before they are decoded. A file of a few hundred kilobytes can claim a size whose
// decoding takes gigabytes, and a picture cut short decodes without an error, its rest grey.
namespace PictureCheck {

// Far above any real product photo; a picture beyond it is refused as no picture is.
constexpr qint64 kMaxPixels = 50 * 1000 * 1000;

// Whether the reader's picture may be decoded: its format is known, its header claims no more
// than kMaxPixels for the picture decoding makes, and its data reach the end their format marks
// (a JPEG its end marker, a PNG its end chunk, a GIF its trailer, a BMP all its rows). Reads only
// the header through the reader; the data are looked at in place (a file mapped, not loaded).
// The reader stands on a file or a buffer; `error` receives the reason of a refusal.
bool admits(QImageReader &reader, QString *error = nullptr);

// The reason given for data that are no picture at all.
QString notAPictureText();

// The reader's picture where admits() lets it be decoded, else a null picture; `error` receives
// the reason when nothing was decoded.
QImage read(QImageReader &reader, QString *error = nullptr);

} // namespace PictureCheck
