#pragma once

#include "common/decodebudget.h"
#include "common/replybody.h"

#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <memory>

class QIODevice;

// Pictures from outside (shop downloads, import files, attachments, the user's own files) are
// judged before they are decoded. A file of a few hundred kilobytes can claim a size whose
// decoding takes gigabytes, or repeat its data in so many passes that decoding it takes
// minutes; and a picture cut short decodes without an error, its rest grey. Only the formats
// an ad can carry are read at all, each by its own decoder chosen from the leading bytes: the
// image reader's own detection would hand an SVG, a TIFF or an icon file to decoders that
// inflate, parse or follow whatever the file names.
//
// One judgement holds on every road: read() and judge() look at the file's header and block
// structure before anything is decoded, then decode the picture whole and refuse it where the
// decoder met data that end early or break off. Decodes take their memory from the
// process-wide DecodeBudget, the picture's part of it held as long as its Decoded lives.
namespace PictureCheck {

// Far above any real product photo; a picture beyond it is refused as no picture is.
constexpr qint64 kMaxPixels = 50 * 1000 * 1000;
// The largest picture file taken, from the network or from the seller's disk.
constexpr qint64 kMaxBytes = ReplyBody::kPictureLimit;
// The most memory the decoding of one picture may take: the decoded picture (every pixel at the
// bytes the decoder makes of it, 16-bit channels and alpha counted) and what the decoder keeps
// beside it (all coefficients of a JPEG stored in several scans). All pictures decoded side by
// side share this much.
constexpr qint64 kMaxDecodeBytes = DecodeBudget::kBytes;
// The most work the scans of a JPEG may cost, in blocks decoded: 64 passes over every block of
// a grey picture of kMaxPixels. A scan costs a pass over the blocks of its components, however
// few bytes it has: a progressive file of a megabyte can hold 15,000 scans.
constexpr qint64 kMaxScanBlocks = 64 * (kMaxPixels / 64);
// What a scan costs beside its blocks.
constexpr qint64 kScanOverheadBlocks = 64;
// Pictures a thread keeps for its next decode, as long as they are no larger than this: making
// a large picture anew costs little beside decoding it, and keeping it would hold memory
// outside the decode budget.
constexpr qint64 kKeptBytes = 4 * 1024 * 1024;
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

// The reason given for data that are no picture at all.
QString notAPictureText();
// The reason given for a picture larger than kMaxBytes.
QString tooLargeText();

// What read() made of a picture: the picture, or the German reason it was refused. While it
// lives it holds the picture's memory in the decode budget: keep it while working with a large
// picture, so that the decodes of other threads wait for that memory.
class Decoded
{
public:
    bool ok() const { return !m_picture.isNull(); }
    // Null when it was refused.
    const QImage &picture() const { return m_picture; }
    // Empty when it was not.
    const QString &refusal() const { return m_refusal; }

private:
    friend Decoded read(QImageReader &reader);
    QImage m_picture;
    QString m_refusal;
    std::shared_ptr<DecodeBudget::Reservation> m_share;
};

// Decodes the reader's picture where it is fit: pinned to a format an ad can carry (pin() is
// called here as well), a header that is one of that format, no more than kMaxPixels,
// kMaxDecodeBytes and kMaxScanBlocks, data that reach the end their format marks, and a decode
// that found every part of the picture in them. The decode waits for its memory in the decode
// budget. The reader's scaled size is honoured by every format (a JPEG decodes at eighths of
// its size, then is scaled the rest of the way); its quality by a JPEG. The reader stands on a
// file or a buffer.
[[nodiscard]] Decoded read(QImageReader &reader);
// The format of the reader's picture where read() takes it, judged as cheaply as the format
// allows (a JPEG decoded at an eighth, which reads all its data as a whole decode does); empty
// with the German reason in `error` when it is refused.
[[nodiscard]] QByteArray judge(QImageReader &reader, QString *error = nullptr);

} // namespace PictureCheck
