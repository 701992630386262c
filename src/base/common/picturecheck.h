#pragma once

#include "common/decodebudget.h"
#include "common/replybody.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

// Pictures from outside (shop downloads, import files, attachments, the user's own files) are
// judged before they are decoded. A file of a few hundred kilobytes can claim a size whose
// decoding takes gigabytes, repeat its data in so many passes that decoding it takes minutes, or
// carry texts that inflate to gigabytes beside its pixels; and a picture cut short decodes
// without an error, its rest grey. Only the formats an ad can carry are read at all, each by its
// own decoder chosen from the leading bytes: the image reader's own detection would hand an SVG,
// a TIFF or an icon file to decoders that inflate, parse or follow whatever the file names.
//
// One judgement holds on every road: a picture is read into memory whole (never mapped: another
// program may cut the file meanwhile), its header and block structure are looked at before
// anything is decoded, what the decode costs at the size it runs is judged and reserved, and the
// picture is decoded from those bytes alone and refused where the decoder met data that end
// early or break off. The memory comes from the process-wide DecodeBudget: the file's bytes
// from its files' share, the decode's from its decoders' share, the picture's part held as long
// as its Decoded lives.
namespace PictureCheck {

class Decoding;

// Far above any real product photo; a picture beyond it is refused as no picture is.
constexpr qint64 kMaxPixels = 50 * 1000 * 1000;
// The largest picture file taken, from the network or from the seller's disk.
constexpr qint64 kMaxBytes = ReplyBody::kPictureLimit;
// The most memory the decoding of one picture may take at the size it is decoded at: the
// decoded picture (every pixel at the bytes the decoder makes of it, 16-bit channels and alpha
// counted), what the decoder keeps beside it (all coefficients of a JPEG stored in several scans,
// a WebP decoder's own full picture, libpng's rows, a colour profile) and the copies a caller
// makes while it holds the picture. All pictures decoded side by side share this much.
constexpr qint64 kMaxDecodeBytes = DecodeBudget::kBytes;
// The most work the scans of a JPEG may cost, in blocks decoded: 64 passes over every block of
// a grey picture of kMaxPixels. A scan costs a pass over the blocks of its components, however
// few bytes it has: a progressive file of a megabyte can hold 15,000 scans.
constexpr qint64 kMaxScanBlocks = 64 * (kMaxPixels / 64);
// What a scan costs beside its blocks.
constexpr qint64 kScanOverheadBlocks = 64;
// The most a PNG may carry beside its picture in texts, colour profiles, EXIF data and suggested
// palettes, in chunks and in bytes once inflated: far above what cameras and editors write. The
// decoder never sees any of them but the first colour profile.
constexpr int kMaxPngMetadataChunks = 256;
constexpr qint64 kMaxPngMetadataBytes = 8 * 1024 * 1024;
// Pictures a thread keeps for its next decode, as long as they are no larger than this: making
// a large picture anew costs little beside decoding it, and keeping it would hold memory
// outside the decode budget.
constexpr qint64 kKeptBytes = 4 * 1024 * 1024;
// How many leading bytes formatOf() looks at.
constexpr int kHeadBytes = 12;

// The format the leading bytes name, as the image reader names it: "jpeg", "png", "gif",
// "webp" or "bmp"; empty for anything else, whatever a name or an answer's type claims.
QByteArray formatOf(const QByteArray &head);
// The format of the file at `path` by its leading bytes alone, which is all that is read of it:
// empty, with the German reason in `error`, when it cannot be read, is larger than kMaxBytes or
// holds none of the formats an ad can carry.
QByteArray fileFormat(const QString &path, QString *error = nullptr);

// A picture's bytes in memory, with what its header and structure say, ready to be judged and
// decoded by read() or judge(). Nothing of it asks a decoder.
class Reader
{
public:
    // How a file's bytes take their room in the files' share: waiting for it, or counted at once
    // (for a caller holding a lock that those who would free the room need).
    enum class Room { Wait, Count };
    // Reads the file whole, after waiting for room in the files' share of the decode budget: a
    // file larger than kMaxBytes is not read, one that grows while it is read is refused, one
    // shortened is taken as far as it was read. The program's end stops the read.
    explicit Reader(const QString &path, Room room = Room::Wait);
    // Bytes in memory already. `held` is their reservation in the files' share where the caller
    // made one (a download's); otherwise they are counted there now.
    explicit Reader(const QByteArray &bytes, DecodeBudget::Held held = DecodeBudget::Held());
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // Whether the bytes are one of the formats an ad can carry; the reason when not.
    bool pinned() const { return !m_format.isEmpty(); }
    QString refusal() const { return m_refusal; }
    QByteArray format() const { return m_format; }
    // The size the picture's header claims; invalid when it names none.
    QSize size() const;
    // The size the picture is wanted at: a JPEG decodes at the eighths not below it, every
    // picture is scaled the rest of the way. Invalid (the default): its own size.
    void setScaledSize(const QSize &size) { m_scaled = size; }
    QSize scaledSize() const { return m_scaled; }
    // A quality below 50 decodes a JPEG faster and a little coarser; -1 is the default.
    void setQuality(int quality) { m_quality = quality; }
    int quality() const { return m_quality; }
    // The EXIF orientation the bytes carry, 0 when none.
    int orientation() const;
    // The bytes read, as long as the reader lives.
    const QByteArray &bytes() const { return m_bytes; }

    struct Walk;

private:
    friend class Decoding;
    QByteArray m_bytes;
    std::shared_ptr<void> m_memory; // a file's bytes, which m_bytes names
    DecodeBudget::Held m_held;
    QByteArray m_format;
    QString m_refusal;
    QSize m_scaled;
    int m_quality = -1;
    std::unique_ptr<Walk> m_walk;
};

// The picture scaled smoothly to `size`. The smooth scaling works on pictures of 32 or 64 bits:
// one of fewer (grey, a palette) is first thinned in its own format to twice the size, so that
// no copy of the whole picture in 32 bits is made.
QImage scaled(QImage picture, const QSize &size);

// The reason given for data that are no picture at all.
QString notAPictureText();
// The reason given for a picture larger than kMaxBytes.
QString tooLargeText();
// The reason given where the program's end stopped the read or the decode: the picture was not
// judged, and is neither kept nor refused.
QString endedText();

// What read() made of a picture: the picture, or the German reason it was refused. While it
// lives it holds the picture's memory in the decode budget: keep it while working with a large
// picture, so that the decodes of other threads wait for that memory.
class Decoded
{
public:
    bool ok() const { return !m_picture.isNull(); }
    // Null when it was refused.
    const QImage &picture() const { return m_picture; }
    // Takes the picture out, so that it can be changed in place (its memory stays counted as
    // long as this lives).
    QImage take() { return std::move(m_picture); }
    // Empty when it was not.
    const QString &refusal() const { return m_refusal; }

private:
    friend class Decoding;
    QImage m_picture;
    QString m_refusal;
    DecodeBudget::Held m_share;
};

// Decodes the reader's picture where it is fit: a format an ad can carry, a header that is one
// of that format, no more than kMaxPixels and kMaxScanBlocks, data that reach the end their
// format marks, no more than kMaxDecodeBytes for the decode at the size it runs together with
// `beside` (the bytes the caller makes beside the picture while it holds it: a turned copy), and
// a decode that found every part of the picture in its data. The decode waits for its memory in
// the decode budget, and is stopped by the program's end.
[[nodiscard]] Decoded read(Reader &reader, qint64 beside = 0);
// The format of the reader's picture where read() takes it, judged as cheaply as the format
// allows (a JPEG decoded at an eighth, which reads all its data as a whole decode does); empty
// with the German reason in `error` when it is refused.
[[nodiscard]] QByteArray judge(Reader &reader, QString *error = nullptr);
// Leaves of a PNG only what its decoder reads, in place: its texts, EXIF data and chunks of
// unknown kinds are never stored with it, nor carried on into any copy made of it. Other formats
// stay as they are.
void dropExtras(QByteArray &bytes);

} // namespace PictureCheck
