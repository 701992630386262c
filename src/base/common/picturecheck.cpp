#include "common/picturecheck.h"

#include "common/jpegdecoder.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QVarLengthArray>
#include <QtEndian>

#include <cstring>
#include <utility>

namespace {

// The largest file read whole where it cannot be mapped.
constexpr qint64 kMaxReadBytes = PictureCheck::kMaxBytes;

quint16 little16(const uchar *p)
{
    return qFromLittleEndian<quint16>(p);
}

qint32 little32(const uchar *p)
{
    return qFromLittleEndian<qint32>(p);
}

quint32 big32(const uchar *p)
{
    return qFromBigEndian<quint32>(p);
}

// The bytes the reader reads, looked at where they are: a buffer's own, a file mapped.
class ReaderBytes
{
public:
    explicit ReaderBytes(QIODevice *device)
    {
        if (auto *buffer = qobject_cast<QBuffer *>(device)) {
            m_data = reinterpret_cast<const uchar *>(buffer->data().constData());
            m_size = buffer->data().size();
        } else if (auto *file = qobject_cast<QFile *>(device)) {
            const qint64 size = file->size();
            if (size <= 0)
                return;
            m_mapped = file->map(0, size);
            if (m_mapped) {
                m_file = file;
                m_data = m_mapped;
                m_size = size;
            } else if (size <= kMaxReadBytes) {
                // A file system that does not map: read on the side, the reader's position untouched.
                QFile copy(file->fileName());
                if (copy.open(QIODevice::ReadOnly))
                    m_copy = copy.read(size);
                m_data = reinterpret_cast<const uchar *>(m_copy.constData());
                m_size = m_copy.size();
            }
        }
    }
    ~ReaderBytes()
    {
        if (m_file)
            m_file->unmap(m_mapped);
    }
    ReaderBytes(const ReaderBytes &) = delete;
    ReaderBytes &operator=(const ReaderBytes &) = delete;

    const uchar *data() const { return m_data; }
    qint64 size() const { return m_size; }

private:
    const uchar *m_data = nullptr;
    qint64 m_size = 0;
    QFile *m_file = nullptr;
    uchar *m_mapped = nullptr;
    QByteArray m_copy;
};

struct Extent
{
    qint64 width = -1;
    qint64 height = -1;
    bool valid() const { return width > 0 && height > 0; }
    qint64 pixels() const { return width * height; }
};

// What a look at a file's bytes finds before anything of it is decoded.
struct Judged
{
    bool header = true;    // the header is one of its format (a text page may start as a bitmap does)
    Extent extent;         // the picture the decoder makes
    int bytesPerPixel = 4; // of the picture as the decoder makes it
    qint64 besideBytes = 0; // what the decoder keeps beside the picture
    qint64 scans = 1;
    qint64 scanBlocks = 0; // the blocks the scans of a JPEG decode, each scan its own
    bool complete = false; // the data reach the end their format marks
    // The memory decoding the whole picture takes.
    qint64 decodeBytes() const { return extent.pixels() * bytesPerPixel + besideBytes; }
};

quint16 big16(const uchar *p)
{
    return qFromBigEndian<quint16>(p);
}

// A JPEG's frame header, scans and end. Segments are stepped over by their length, as an EXIF
// block may hold a whole small JPEG with an end marker of its own; coded data hold no marker,
// every 0xFF in them being followed by 0x00 or a restart marker. Bytes after the end marker
// (some cameras append data there) do not count. The data are complete when the end marker
// follows a frame and a scan.
//
// A scan costs a pass over the blocks of its components, whatever its bytes: scans of a few
// bytes each can make a small file cost minutes. A JPEG whose first scan leaves out a component,
// or a progressive one, keeps every coefficient of the picture (two bytes each) while it decodes.
Judged walkJpeg(const uchar *data, qint64 size)
{
    Judged walk;
    walk.scans = 0;
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) {
        walk.header = false;
        return walk;
    }
    struct Component
    {
        int id;
        qint64 blocks;
    };
    QVarLengthArray<Component, 4> components;
    bool frame = false;
    bool progressive = false;
    qint64 at = 2;
    while (at < size) {
        const auto *next = static_cast<const uchar *>(std::memchr(data + at, 0xFF, size_t(size - at)));
        if (!next)
            break;
        at = next - data + 1;
        while (at < size && data[at] == 0xFF)
            ++at;
        if (at >= size)
            break;
        const uchar marker = data[at++];
        if (marker == 0xD9) {
            walk.complete = frame && walk.scans > 0;
            break;
        }
        // A stuffed zero, TEM, the restart markers and SOI have no length.
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue;
        if (size - at < 2)
            break;
        const qint64 length = big16(data + at);
        const uchar *segment = data + at + 2;
        const qint64 room = qMin(length, size - at) - 2;
        const bool frameHeader = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frameHeader && !frame && room >= 6) {
            frame = true;
            progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            walk.extent = Extent{big16(segment + 3), big16(segment + 1)};
            const int count = segment[5];
            int widest = 1;
            int tallest = 1;
            for (int i = 0; i < count && 6 + 3 * i + 2 < room; ++i) {
                widest = qMax(widest, segment[7 + 3 * i] >> 4);
                tallest = qMax(tallest, segment[7 + 3 * i] & 15);
            }
            // As libjpeg lays them out: whole units of a component's sampling in blocks.
            const qint64 unitsWide = (walk.extent.width + 8 * widest - 1) / (8 * widest);
            const qint64 unitsHigh = (walk.extent.height + 8 * tallest - 1) / (8 * tallest);
            for (int i = 0; i < count && 6 + 3 * i + 2 < room; ++i) {
                const int wide = qMax(1, segment[7 + 3 * i] >> 4);
                const int high = qMax(1, segment[7 + 3 * i] & 15);
                components.append(Component{segment[6 + 3 * i], unitsWide * wide * unitsHigh * high});
            }
            walk.bytesPerPixel = count == 1 ? 1 : 4;
        } else if (marker == 0xDA && room >= 1) {
            ++walk.scans;
            const int inScan = segment[0];
            qint64 blocks = 0;
            for (int i = 0; i < inScan && 1 + 2 * i < room; ++i) {
                for (const Component &component : qAsConst(components)) {
                    if (component.id == segment[1 + 2 * i])
                        blocks += component.blocks;
                }
            }
            walk.scanBlocks += blocks + PictureCheck::kScanOverheadBlocks;
            if (walk.scans == 1 && (progressive || inScan < components.size())) {
                for (const Component &component : qAsConst(components))
                    walk.besideBytes += component.blocks * 64 * 2;
            }
        }
        at += length;
    }
    return walk;
}

// A PNG's header: a first chunk IHDR of 13 bytes with a bit depth its colour type allows. Its
// data end with the end chunk, found chunk by chunk. The picture is made as the image reader
// makes it: 16-bit colour with 8 bytes a pixel, 16-bit grey with 2 (8 with a transparent
// colour), 8-bit colour with 4, grey and palettes with 1.
Judged walkPng(const uchar *data, qint64 size)
{
    Judged walk;
    if (size < 8 + 25 || big32(data + 8) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0) {
        walk.header = false;
        return walk;
    }
    walk.extent = Extent{big32(data + 16), big32(data + 20)};
    const int depth = data[24];
    const int colour = data[25];
    const bool depthFits = colour == 0   ? depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16
                           : colour == 3 ? depth == 1 || depth == 2 || depth == 4 || depth == 8
                           : colour == 2 || colour == 4 || colour == 6 ? depth == 8 || depth == 16
                                                                       : false;
    if (!depthFits || data[28] > 1) {
        walk.header = false;
        return walk;
    }
    bool transparentColour = false;
    qint64 at = 8;
    while (size - at >= 12) {
        if (std::memcmp(data + at + 4, "IEND", 4) == 0) {
            walk.complete = true;
            break;
        }
        if (std::memcmp(data + at + 4, "tRNS", 4) == 0)
            transparentColour = true;
        at += 12 + qint64(big32(data + at));
    }
    if (depth == 16)
        walk.bytesPerPixel = colour == 0 && !transparentColour ? 2 : 8;
    else
        walk.bytesPerPixel = colour == 2 || colour == 4 || colour == 6 ? 4 : 1;
    return walk;
}

// Whether the LZW codes of a GIF frame, in sub-blocks from `at`, give its `pixels` before they
// end: a frame cut at a sub-block's end decodes without an error, its rest left empty.
bool lzwFills(const uchar *data, qint64 size, qint64 at, int rootBits, qint64 pixels)
{
    if (rootBits < 1 || rootBits > 11)
        return false;
    const int clear = 1 << rootBits;
    const int end = clear + 1;
    int codeBits = rootBits + 1;
    int next = clear + 2;
    int previous = -1;
    // The length of the string each code stands for.
    quint16 lengths[4096];
    for (int i = 0; i < clear; ++i)
        lengths[i] = 1;
    qint64 made = 0;
    quint32 bits = 0;
    int held = 0;
    int blockLeft = 0;
    while (made < pixels) {
        while (held < codeBits) {
            if (blockLeft == 0) {
                if (at >= size || data[at] == 0)
                    return false;
                blockLeft = data[at++];
            }
            if (at >= size)
                return false;
            bits |= quint32(data[at++]) << held;
            held += 8;
            --blockLeft;
        }
        const int code = int(bits & ((1u << codeBits) - 1));
        bits >>= codeBits;
        held -= codeBits;
        if (code == clear) {
            codeBits = rootBits + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end)
            return false;
        int length = 1;
        if (previous >= 0) {
            if (code < next)
                length = lengths[code];
            else if (code == next)
                length = lengths[previous] + 1;
            else
                return false;
            if (next < 4096) {
                lengths[next] = quint16(lengths[previous] + 1);
                if (++next == 1 << codeBits && codeBits < 12)
                    ++codeBits;
            }
        } else if (code >= clear) {
            return false;
        }
        made += length;
        previous = code;
    }
    return true;
}

// The decoder makes the first frame as large as the logical screen, or as the frame's extent
// where the screen claims too little, in 32 bits a pixel; it decodes no other frame. Its data
// are complete when every block is, up to the trailer, and the first frame's codes give all its
// pixels; a file that just lacks the trailer after its last whole block is forgiven.
Judged walkGif(const uchar *data, qint64 size)
{
    Judged walk;
    if (size < 13)
        return walk;
    const qint64 screenWidth = little16(data + 6);
    const qint64 screenHeight = little16(data + 8);
    qint64 at = 13;
    if (data[10] & 0x80)
        at += 3 << ((data[10] & 7) + 1);
    // Sub-blocks: a length byte and as many bytes each, up to a length of 0.
    const auto passBlocks = [&] {
        while (at < size) {
            const int length = data[at++];
            if (length == 0)
                return true;
            at += length;
        }
        return false;
    };
    bool frame = false;
    bool filled = false;
    while (at < size) {
        const uchar kind = data[at++];
        if (kind == 0x3B) {
            walk.complete = frame && filled;
            return walk;
        }
        if (kind == 0x21) {
            ++at; // the extension's label
            if (!passBlocks())
                return walk;
        } else if (kind == 0x2C) {
            if (size - at < 10)
                return walk;
            const qint64 frameWidth = little16(data + at + 4);
            const qint64 frameHeight = little16(data + at + 6);
            const bool first = !frame;
            if (first) {
                walk.extent.width = qMax(screenWidth, qint64(little16(data + at)) + frameWidth);
                walk.extent.height = qMax(screenHeight, qint64(little16(data + at + 2)) + frameHeight);
            }
            frame = true;
            const uchar flags = data[at + 8];
            at += 9;
            if (flags & 0x80)
                at += 3 << ((flags & 7) + 1);
            if (at >= size)
                return walk;
            const int rootBits = data[at++];
            if (first)
                filled = lzwFills(data, size, at, rootBits, frameWidth * frameHeight);
            if (!passBlocks())
                return walk;
        } else {
            return walk;
        }
    }
    walk.complete = frame && filled && at == size;
    return walk;
}

// A bitmap's header, sanity-checked: the text of a page that starts with "BM" names no sizes.
// Its rows take as many bytes as they need, or (run-length coded) as the header gives. The
// decoder makes a picture of up to 8 bits a pixel with a byte a pixel, deeper ones with 4.
Judged walkBmp(const uchar *data, qint64 size)
{
    Judged walk;
    walk.header = false;
    if (size < 26)
        return walk;
    const qint64 offset = quint32(little32(data + 10));
    const qint64 header = quint32(little32(data + 14));
    int bits = 0;
    quint32 compression = 0;
    qint64 coded = 0;
    if (header == 12) {
        walk.extent = Extent{little16(data + 18), little16(data + 20)};
        if (little16(data + 22) != 1)
            return walk;
        bits = little16(data + 24);
    } else if (header == 40 || header == 52 || header == 56 || header == 64 || header == 108 || header == 124) {
        if (size < 14 + 40)
            return walk;
        walk.extent = Extent{qAbs(qint64(little32(data + 18))), qAbs(qint64(little32(data + 22)))};
        if (little16(data + 26) != 1)
            return walk;
        bits = little16(data + 28);
        compression = quint32(little32(data + 30));
        coded = quint32(little32(data + 34));
    } else {
        return walk;
    }
    const bool bitsFit = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    const bool codingFits = compression == 0 || (compression == 1 && bits == 8) || (compression == 2 && bits == 4)
        || (compression == 3 && (bits == 16 || bits == 32));
    if (!bitsFit || !codingFits || offset < 14 + header)
        return walk;
    walk.header = true;
    walk.bytesPerPixel = bits <= 8 ? 1 : 4;
    if (offset > size)
        return walk;
    const qint64 room = size - offset;
    if (compression == 1 || compression == 2) {
        walk.complete = coded <= room;
    } else {
        const qint64 row = (walk.extent.width * bits + 31) / 32 * 4;
        walk.complete = row > 0 && walk.extent.height <= room / row;
    }
    return walk;
}

// A WebP file is as long as its RIFF header says. An animated one is drawn frame by frame onto a
// canvas of its size: the frame's picture beside it.
Judged walkWebp(QImageReader &reader, const uchar *data, qint64 size)
{
    Judged walk;
    const QSize extent = reader.size();
    walk.extent = Extent{extent.width(), extent.height()};
    walk.complete = size >= 12 && qint64(quint32(little32(data + 4))) + 8 <= size;
    const bool animated = size >= 21 && std::memcmp(data + 12, "VP8X", 4) == 0 && (data[20] & 0x02);
    if (animated && walk.extent.valid())
        walk.besideBytes = walk.extent.pixels() * 4;
    return walk;
}

Judged walkOf(QImageReader &reader, const QByteArray &format, const ReaderBytes &bytes)
{
    const uchar *data = bytes.data();
    const qint64 size = bytes.size();
    if (format == "jpeg")
        return walkJpeg(data, size);
    if (format == "png")
        return walkPng(data, size);
    if (format == "gif")
        return walkGif(data, size);
    if (format == "bmp")
        return walkBmp(data, size);
    return walkWebp(reader, data, size);
}

bool refuse(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

QString unreadableText()
{
    return QCoreApplication::translate("PictureCheck", "Das Bild kann nicht gelesen werden");
}

QString incompleteText()
{
    return QCoreApplication::translate("PictureCheck", "Das Bild ist unvollständig");
}

qint64 mebibytesUp(qint64 bytes)
{
    return (bytes + 1024 * 1024 - 1) / (1024 * 1024);
}

// Whether the picture may be decoded at all, judged from its bytes alone.
bool fits(const Judged &judged, QString *error)
{
    if (!judged.header)
        return refuse(error, PictureCheck::notAPictureText());
    const Extent &extent = judged.extent;
    if (!extent.valid())
        return refuse(error, QCoreApplication::translate("PictureCheck", "Das Bild nennt keine Größe"));
    if (extent.pixels() > PictureCheck::kMaxPixels)
        return refuse(error, QCoreApplication::translate("PictureCheck", "Das Bild ist mit %1 × %2 Pixeln zu groß")
                                 .arg(extent.width)
                                 .arg(extent.height));
    if (judged.decodeBytes() > PictureCheck::kMaxDecodeBytes)
        return refuse(error, QCoreApplication::translate("PictureCheck",
                                                         "Das Bild braucht entpackt %1 MB Speicher, mehr als die "
                                                         "erlaubten %2 MB")
                                 .arg(mebibytesUp(judged.decodeBytes()))
                                 .arg(PictureCheck::kMaxDecodeBytes / (1024 * 1024)));
    if (judged.scanBlocks > PictureCheck::kMaxScanBlocks)
        return refuse(error, QCoreApplication::translate("PictureCheck", "Das Bild ist in %1 Durchgängen gespeichert, "
                                                                         "sein Entpacken würde zu lange dauern")
                                 .arg(judged.scans));
    if (!judged.complete)
        return refuse(error, incompleteText());
    return true;
}

// The smooth scaling works on pictures of 32 or 64 bits, premultiplied. A picture that is not
// is turned so in place where its depth allows; one of fewer bits (grey, a palette) is first
// thinned in its own format to twice the size, so that no copy of the whole picture in 32 bits
// is made.
QImage scaledDown(QImage image, const QSize &size)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64_Premultiplied:
        break;
    case QImage::Format_ARGB32:
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
        break;
    case QImage::Format_RGBA64:
        image.convertTo(QImage::Format_RGBA64_Premultiplied);
        break;
    default:
        if (image.width() > 2 * size.width() || image.height() > 2 * size.height())
            image = image.scaled(qMin(image.width(), 2 * size.width()), qMin(image.height(), 2 * size.height()),
                                 Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// What a decode at `decoded` size scaled to `scaled` takes beside the picture's whole decode:
// the pictures the scaling makes, at most 32 bits (a 64-bit picture's: 64) a pixel, and the
// thinned copy of one of fewer bits.
qint64 scalingBytes(const QSize &decoded, const QSize &scaled)
{
    if (!scaled.isValid() || scaled == decoded)
        return 0;
    return 3 * 8 * qint64(scaled.width()) * scaled.height();
}

// No reader has a decoder of this name: a reader pinned to it reads nothing.
const char kNoFormat[] = "x-refused";

} // namespace

QByteArray PictureCheck::formatOf(const QByteArray &head)
{
    if (head.startsWith("\xFF\xD8\xFF"))
        return QByteArrayLiteral("jpeg");
    if (head.startsWith("\x89PNG\r\n\x1A\n"))
        return QByteArrayLiteral("png");
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return QByteArrayLiteral("gif");
    if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return QByteArrayLiteral("webp");
    if (head.startsWith("BM"))
        return QByteArrayLiteral("bmp");
    return QByteArray();
}

bool PictureCheck::pin(QImageReader &reader, QString *error)
{
    // Whatever comes next, the reader chooses no decoder of its own: neither by the content nor
    // by the file's name, nor by trying other names beside a missing file.
    reader.setDecideFormatFromContent(false);
    reader.setAutoDetectImageFormat(false);
    reader.setFormat(kNoFormat);
    QIODevice *device = reader.device();
    if (!device || (!device->isOpen() && !device->open(QIODevice::ReadOnly)))
        return refuse(error, unreadableText());
    // Judged by its size before anything of it is read: a file of the disk may be of any size.
    if (device->size() > kMaxBytes)
        return refuse(error, tooLargeText());
    // The head of the file, wherever a reader asked before has left the device.
    QByteArray head;
    if (device->isSequential() || device->pos() == 0) {
        head = device->peek(kHeadBytes);
    } else {
        const qint64 at = device->pos();
        if (device->seek(0))
            head = device->read(kHeadBytes);
        device->seek(at);
    }
    const QByteArray format = formatOf(head);
    if (format.isEmpty())
        return refuse(error, notAPictureText());
    reader.setFormat(format);
    return true;
}

PictureCheck::Reader::Reader(const QString &path)
    : QImageReader(path)
{
    m_pinned = pin(*this, &m_refusal);
}

PictureCheck::Reader::Reader(QIODevice *device)
    : QImageReader(device)
{
    m_pinned = pin(*this, &m_refusal);
}

QString PictureCheck::notAPictureText()
{
    return QCoreApplication::translate("PictureCheck", "Die Datei ist kein Bild");
}

QString PictureCheck::tooLargeText()
{
    return QCoreApplication::translate("PictureCheck", "Das Bild ist größer als %1 MB").arg(kMaxBytes / (1024 * 1024));
}

namespace {

// The decode of read() and judge(): `picture` receives the picture, `share` the budget its
// memory holds once the decode's own working memory is given back.
bool decodeInto(QImageReader &reader, QImage *picture, QString *error,
                std::shared_ptr<DecodeBudget::Reservation> *share)
{
    // The reason reaches the seller: a German one rather than the reader's.
    const auto refused = [picture, error](const QString &reason) {
        *picture = QImage();
        return refuse(error, reason);
    };
    if (!PictureCheck::pin(reader, error)) {
        *picture = QImage();
        return false;
    }
    const QByteArray format = reader.format();
    const ReaderBytes bytes(reader.device());
    if (!bytes.data())
        return refused(unreadableText());
    const Judged judged = walkOf(reader, format, bytes);
    QString why;
    if (!fits(judged, &why))
        return refused(why);
    const QSize whole(int(judged.extent.width), int(judged.extent.height));
    const QSize scaled = reader.scaledSize();

    if (format == "jpeg") {
        const int eighths = JpegDecoder::eighthsFor(whole, scaled);
        const QSize decoded = JpegDecoder::sizeAt(whole, eighths);
        const qint64 decodedPixels = qint64(decoded.width()) * decoded.height();
        *share = std::make_shared<DecodeBudget::Reservation>(decodedPixels * judged.bytesPerPixel + judged.besideBytes
                                                             + scalingBytes(decoded, scaled));
        // The eighths go into a picture the thread keeps when they are scaled the rest of the way.
        const bool after = scaled.isValid() && scaled != decoded;
        thread_local QImage eighthsPicture;
        QImage &target = after ? eighthsPicture : *picture;
        const JpegDecoder::Outcome outcome =
            JpegDecoder::decode(bytes.data(), bytes.size(), eighths, reader.quality(), &target);
        if (outcome != JpegDecoder::Outcome::Whole) {
            qWarning().noquote() << "JPEG not decoded whole, outcome" << int(outcome);
            switch (outcome) {
            case JpegDecoder::Outcome::Cut:
                return refused(incompleteText());
            case JpegDecoder::Outcome::Damaged:
                return refused(QCoreApplication::translate("PictureCheck", "Das Bild ist beschädigt"));
            default:
                return refused(unreadableText());
            }
        }
        if (after) {
            *picture = target.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            if (target.sizeInBytes() > PictureCheck::kKeptBytes)
                target = QImage();
        }
    } else {
        *share = std::make_shared<DecodeBudget::Reservation>(judged.decodeBytes() + scalingBytes(whole, scaled));
        // Decoded whole and scaled here, the same way for every format.
        reader.setScaledSize(QSize());
        const bool decoded = reader.read(picture) && !picture->isNull();
        reader.setScaledSize(scaled);
        if (!decoded)
            return refused(unreadableText());
        if (scaled.isValid() && picture->size() != scaled)
            *picture = scaledDown(std::move(*picture), scaled);
    }
    (*share)->shrink(picture->sizeInBytes());
    return true;
}

} // namespace

PictureCheck::Decoded PictureCheck::read(QImageReader &reader)
{
    Decoded decoded;
    if (!decodeInto(reader, &decoded.m_picture, &decoded.m_refusal, &decoded.m_share))
        decoded.m_share.reset();
    return decoded;
}

QByteArray PictureCheck::judge(QImageReader &reader, QString *error)
{
    if (!pin(reader, error))
        return QByteArray();
    if (reader.format() == "jpeg") {
        // An eighth reads all the data a whole decode reads. Nobody looks at the picture: the
        // faster transform and plain upsampling do.
        const QSize size = reader.size();
        if (size.isValid())
            reader.setScaledSize(JpegDecoder::sizeAt(size, 1));
        reader.setQuality(0);
    }
    thread_local QImage judged;
    std::shared_ptr<DecodeBudget::Reservation> share;
    const bool fit = decodeInto(reader, &judged, error, &share);
    // Given back before its share of the budget is.
    if (judged.sizeInBytes() > kKeptBytes)
        judged = QImage();
    return fit ? reader.format() : QByteArray();
}
