#include "common/picturecheck.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QtEndian>

#include <cstring>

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
};

// A JPEG ends with its end marker. Segments are stepped over by their length, as an EXIF block
// may hold a whole small JPEG with an end marker of its own; coded data hold no marker, every
// 0xFF in them being followed by 0x00 or a restart marker. Bytes after the end marker (some
// cameras append data there) do not count.
bool jpegComplete(const uchar *data, qint64 size)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    qint64 at = 2;
    while (at < size) {
        const auto *next = static_cast<const uchar *>(std::memchr(data + at, 0xFF, size_t(size - at)));
        if (!next)
            return false;
        at = next - data + 1;
        while (at < size && data[at] == 0xFF)
            ++at;
        if (at >= size)
            return false;
        const uchar marker = data[at++];
        if (marker == 0xD9)
            return true;
        // A stuffed zero, TEM, the restart markers and SOI have no length.
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue;
        if (size - at < 2)
            return false;
        at += (data[at] << 8) | data[at + 1];
    }
    return false;
}

// A PNG ends with its end chunk, found chunk by chunk.
bool pngComplete(const uchar *data, qint64 size)
{
    qint64 at = 8;
    while (size - at >= 12) {
        if (std::memcmp(data + at + 4, "IEND", 4) == 0)
            return true;
        at += 12 + qint64(big32(data + at));
    }
    return false;
}

// What a walk through a file's blocks finds: the size the decoder makes, and whether the data
// reach the end their format marks.
struct Walk
{
    Extent extent;
    bool complete = false;
};

// The decoder makes the first frame as large as the logical screen, or as the frame's extent
// where the screen claims too little. Its data are complete when every block is, up to the
// trailer; a file that just lacks the trailer after its last whole block is forgiven.
Walk walkGif(const uchar *data, qint64 size)
{
    Walk walk;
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
    while (at < size) {
        const uchar kind = data[at++];
        if (kind == 0x3B) {
            walk.complete = frame;
            return walk;
        }
        if (kind == 0x21) {
            ++at; // the extension's label
            if (!passBlocks())
                return walk;
        } else if (kind == 0x2C) {
            if (size - at < 10)
                return walk;
            if (!frame) {
                walk.extent.width = qMax(screenWidth, qint64(little16(data + at)) + little16(data + at + 4));
                walk.extent.height = qMax(screenHeight, qint64(little16(data + at + 2)) + little16(data + at + 6));
            }
            frame = true;
            const uchar flags = data[at + 8];
            at += 9;
            if (flags & 0x80)
                at += 3 << ((flags & 7) + 1);
            ++at; // the code size
            if (!passBlocks())
                return walk;
        } else {
            return walk;
        }
    }
    walk.complete = frame && at == size;
    return walk;
}

// A bitmap's header: its size and how much of the file its rows take.
struct BmpHeader
{
    Extent extent;
    qint64 offset = 0;
    int bits = 0;
    quint32 compression = 0;
    qint64 coded = 0;
    bool valid = false;
};

BmpHeader bmpHeader(const uchar *data, qint64 size)
{
    BmpHeader bmp;
    if (size < 26)
        return bmp;
    bmp.offset = quint32(little32(data + 10));
    const qint64 header = quint32(little32(data + 14));
    if (header == 12) {
        bmp.extent = Extent{little16(data + 18), little16(data + 20)};
        bmp.bits = little16(data + 24);
    } else {
        if (size < 38)
            return bmp;
        bmp.extent = Extent{qAbs(qint64(little32(data + 18))), qAbs(qint64(little32(data + 22)))};
        bmp.bits = little16(data + 28);
        bmp.compression = quint32(little32(data + 30));
        bmp.coded = quint32(little32(data + 34));
    }
    bmp.valid = true;
    return bmp;
}

// A bitmap holds all its rows: as many bytes as its rows take, or (run-length coded) as its
// header gives.
bool bmpComplete(const uchar *data, qint64 size)
{
    const BmpHeader bmp = bmpHeader(data, size);
    if (!bmp.valid || bmp.offset > size)
        return false;
    const qint64 room = size - bmp.offset;
    if (bmp.compression == 1 || bmp.compression == 2)
        return bmp.coded <= room;
    const qint64 row = (bmp.extent.width * bmp.bits + 31) / 32 * 4;
    return row > 0 && bmp.extent.height <= room / row;
}

// A WebP file is as long as its RIFF header says.
bool webpComplete(const uchar *data, qint64 size)
{
    return size >= 12 && qint64(quint32(little32(data + 4))) + 8 <= size;
}

Extent extentOf(QImageReader &reader, const QByteArray &format, const ReaderBytes &bytes)
{
    if (format == "gif")
        return walkGif(bytes.data(), bytes.size()).extent;
    // Read from the header here: the decoder's idea of a damaged one is no bound.
    if (format == "bmp")
        return bmpHeader(bytes.data(), bytes.size()).extent;
    const QSize size = reader.size();
    return Extent{size.width(), size.height()};
}

bool complete(const QByteArray &format, const ReaderBytes &bytes)
{
    const uchar *data = bytes.data();
    const qint64 size = bytes.size();
    if (format == "jpeg")
        return jpegComplete(data, size);
    if (format == "png")
        return pngComplete(data, size);
    if (format == "gif")
        return walkGif(data, size).complete;
    if (format == "bmp")
        return bmpComplete(data, size);
    if (format == "webp")
        return webpComplete(data, size);
    return false;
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

bool PictureCheck::admits(QImageReader &reader, QString *error)
{
    // The reason reaches the seller: a German one rather than the reader's.
    if (!pin(reader, error))
        return false;
    const QByteArray format = reader.format();
    const ReaderBytes bytes(reader.device());
    if (!bytes.data())
        return refuse(error, unreadableText());
    const Extent extent = extentOf(reader, format, bytes);
    if (!extent.valid())
        return refuse(error, QCoreApplication::translate("PictureCheck", "Das Bild nennt keine Größe"));
    if (extent.width * extent.height > kMaxPixels)
        return refuse(error, QCoreApplication::translate("PictureCheck", "Das Bild ist mit %1 × %2 Pixeln zu groß")
                                 .arg(extent.width)
                                 .arg(extent.height));
    if (!complete(format, bytes))
        return refuse(error, QCoreApplication::translate("PictureCheck", "Das Bild ist unvollständig"));
    return true;
}

QImage PictureCheck::read(QImageReader &reader, QString *error)
{
    if (!admits(reader, error))
        return QImage();
    const QImage image = reader.read();
    if (image.isNull() && error)
        *error = reader.errorString();
    return image;
}
