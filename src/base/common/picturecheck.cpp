#include "common/picturecheck.h"

#include "common/jpegdecoder.h"
#include "common/thumbnail.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QIODevice>
#include <QImage>
#include <QImageReader>
#include <QPair>
#include <QVarLengthArray>
#include <QVector>
#include <QtEndian>

#include <zlib.h>

#include <cstring>
#include <functional>

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#endif
#include <utility>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// A file is read in pieces of this size, the program's end looked at between them.
constexpr qint64 kReadPiece = kMiB;
// What a decoder takes beyond its rows whatever the picture: tables, pools, the inflater.
constexpr qint64 kDecoderTables = 2 * kMiB;

quint16 little16(const uchar *p)
{
    return qFromLittleEndian<quint16>(p);
}

qint32 little32(const uchar *p)
{
    return qFromLittleEndian<qint32>(p);
}

quint32 little24(const uchar *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16;
}

quint16 big16(const uchar *p)
{
    return qFromBigEndian<quint16>(p);
}

quint32 big32(const uchar *p)
{
    return qFromBigEndian<quint32>(p);
}

struct Extent
{
    qint64 width = -1;
    qint64 height = -1;
    bool valid() const { return width > 0 && height > 0; }
    qint64 pixels() const { return width * height; }
};

} // namespace

// What a look at a file's bytes finds before anything of it is decoded.
struct PictureCheck::Reader::Walk
{
    bool header = true;     // the header is one of its format (a text page may start as a bitmap does)
    Extent extent;          // the picture the decoder makes
    int bytesPerPixel = 4;  // of the picture as the decoder makes it
    qint64 besideBytes = 0; // what the decoder keeps beside the picture, at whatever size it decodes
    qint64 scans = 1;
    qint64 scanBlocks = 0;  // the blocks the scans of a JPEG decode, each scan its own
    bool complete = false;  // the data reach the end their format marks
    QString refusal;        // a refusal of the format's own
    // A JPEG's components and their tallest sampling: its rows at the size it decodes at.
    int components = 1;
    int tallest = 1;
    // The parts of the bytes the decoder reads, (offset, length); empty: all of them.
    QVector<QPair<qint64, qint64>> parts;
    // The memory decoding the whole picture takes.
    qint64 decodeBytes() const { return extent.pixels() * bytesPerPixel + besideBytes; }
};

namespace {

using Walk = PictureCheck::Reader::Walk;

// A JPEG's frame header, scans and end. Segments are stepped over by their length, as an EXIF
// block may hold a whole small JPEG with an end marker of its own; coded data hold no marker,
// every 0xFF in them being followed by 0x00 or a restart marker. Bytes after the end marker
// (some cameras append data there) do not count. The data are complete when the end marker
// follows a frame and scans that give every component, and in a progressive frame every
// coefficient of it to its last bit: a progressive file cut between two scans decodes without
// a word, its last refinements missing.
//
// A scan costs a pass over the blocks of its components, whatever its bytes: scans of a few
// bytes each can make a small file cost minutes. A JPEG whose first scan leaves out a component,
// or a progressive one, keeps every coefficient of the picture (two bytes each) while it decodes,
// at whatever size it decodes; so does libjpeg a colour profile it is given, which is copied twice
// on its way to the picture.
Walk walkJpeg(const uchar *data, qint64 size)
{
    Walk walk;
    walk.scans = 0;
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) {
        walk.header = false;
        return walk;
    }
    struct Component
    {
        int id;
        qint64 blocks;
        quint64 finished; // the coefficients given to their last bit
        bool scanned;
    };
    QVarLengthArray<Component, 4> components;
    bool frame = false;
    bool progressive = false;
    bool lossless = false;
    qint64 profile = 0;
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
            bool given = frame && walk.scans > 0;
            for (const Component &component : qAsConst(components))
                given = given && component.scanned && (lossless || !progressive || component.finished == ~quint64(0));
            walk.complete = given;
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
            lossless = marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF;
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
                components.append(Component{segment[6 + 3 * i], unitsWide * wide * unitsHigh * high, 0, false});
            }
            walk.bytesPerPixel = count == 1 ? 1 : 4;
            walk.components = qMax(1, count);
            walk.tallest = tallest;
        } else if (marker == 0xDA && room >= 1) {
            ++walk.scans;
            const int inScan = segment[0];
            // Spectral selection and successive approximation, after the components.
            const int spectral = 1 + 2 * inScan;
            const int first = room > spectral ? segment[spectral] : 0;
            const int last = room > spectral + 1 ? qMin(63, int(segment[spectral + 1])) : 63;
            const int low = room > spectral + 2 ? segment[spectral + 2] & 15 : 0;
            quint64 given = 0;
            for (int k = first; k <= last; ++k)
                given |= quint64(1) << k;
            qint64 blocks = 0;
            for (int i = 0; i < inScan && 1 + 2 * i < room; ++i) {
                for (Component &component : components) {
                    if (component.id != segment[1 + 2 * i])
                        continue;
                    blocks += component.blocks;
                    component.scanned = true;
                    if (low == 0)
                        component.finished |= given;
                }
            }
            walk.scanBlocks += blocks + PictureCheck::kScanOverheadBlocks;
            if (walk.scans == 1 && (progressive || inScan < components.size())) {
                for (const Component &component : qAsConst(components))
                    walk.besideBytes += component.blocks * 64 * 2;
            }
        } else if (marker == 0xE2 && room >= 14 && std::memcmp(segment, "ICC_PROFILE\0", 12) == 0) {
            profile += room - 14;
        }
        at += length;
    }
    // Kept by libjpeg, put together by it and copied into the picture's colour space.
    walk.besideBytes += 3 * profile;
    return walk;
}

// The inflated size of the zlib stream, counted up to `bound` (one more when beyond it).
qint64 inflatedSize(const uchar *data, qint64 size, qint64 bound)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit(&stream) != Z_OK)
        return bound + 1;
    stream.next_in = const_cast<Bytef *>(data);
    stream.avail_in = uInt(qMin<qint64>(size, 0x7FFFFFFF));
    uchar scratch[16384];
    qint64 made = 0;
    for (;;) {
        stream.next_out = scratch;
        stream.avail_out = sizeof scratch;
        const int status = inflate(&stream, Z_NO_FLUSH);
        made += qint64(sizeof scratch) - stream.avail_out;
        if (made > bound || status != Z_OK)
            break;
    }
    inflateEnd(&stream);
    return qMin(made, bound + 1);
}

// A PNG's header: a first chunk IHDR of 13 bytes with a bit depth its colour type allows. Its
// data end with the end chunk, found chunk by chunk, every chunk whole. The picture is made as
// the image reader makes it: 16-bit colour with 8 bytes a pixel, 16-bit grey with 2 (8 with a
// transparent colour), 8-bit colour with 4, grey and palettes with 1; libpng keeps two rows
// beside it.
//
// What a PNG carries beside its picture (texts, compressed or not, colour profiles, EXIF data,
// suggested palettes) is bounded in chunks and inflated bytes, and the decoder sees none of it but
// the first colour profile: libpng would keep every text, and the image reader copy it into the
// picture and from there into every picture made of it. Chunks the decoder does not know are left
// out as well; what it reads are the chunks that make the picture.
Walk walkPng(const uchar *data, qint64 size)
{
    Walk walk;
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
    int metadataChunks = 0;
    qint64 metadataBytes = 0;
    qint64 profile = 0;
    QVarLengthArray<quint32, 8> seen;
    const auto keep = [&walk](qint64 from, qint64 length) {
        if (!walk.parts.isEmpty() && walk.parts.last().first + walk.parts.last().second == from)
            walk.parts.last().second += length;
        else
            walk.parts.append(qMakePair(from, length));
    };
    keep(0, 8);
    qint64 at = 8;
    while (size - at >= 12) {
        const qint64 length = big32(data + at);
        if (length > 0x7FFFFFFF || length > size - at - 12)
            break;
        const uchar *type = data + at + 4;
        const uchar *body = data + at + 8;
        const quint32 name = big32(type);
        const auto is = [type](const char *kind) { return std::memcmp(type, kind, 4) == 0; };
        const bool first = !seen.contains(name);
        if (first)
            seen.append(name);
        bool kept = false;
        if (is("IEND")) {
            keep(at, 12);
            walk.complete = true;
            break;
        }
        if (is("tEXt") || is("zTXt") || is("iTXt") || is("iCCP") || is("eXIf") || is("sPLT")) {
            ++metadataChunks;
            const void *zero = std::memchr(body, 0, size_t(qMin<qint64>(length, 80)));
            const qint64 keyword = zero ? static_cast<const uchar *>(zero) - body : length;
            qint64 inflated = length;
            const qint64 left = qMax<qint64>(0, PictureCheck::kMaxPngMetadataBytes - metadataBytes);
            if ((is("zTXt") || is("iCCP")) && keyword + 2 <= length) {
                inflated = inflatedSize(body + keyword + 2, length - keyword - 2, left);
            } else if (is("iTXt") && keyword + 3 <= length && body[keyword + 1] == 1) {
                // Language and translated keyword, each ending with a zero, before the text.
                qint64 text = keyword + 3;
                for (int ends = 0; ends < 2 && text < length; ++text)
                    ends += body[text] == 0 ? 1 : 0;
                inflated = inflatedSize(body + text, length - text, left);
            }
            metadataBytes += inflated;
            if (is("iCCP") && first) {
                profile = inflated;
                kept = true;
            }
        } else if (is("IHDR") || is("PLTE") || is("IDAT")) {
            kept = first || !is("IHDR");
        } else if (is("tRNS") || is("gAMA") || is("cHRM") || is("sRGB") || is("pHYs")) {
            kept = first;
            transparentColour = transparentColour || is("tRNS");
        } else {
            // A critical chunk of no known kind stays, for the decoder to refuse.
            kept = (type[0] & 0x20) == 0;
        }
        if (kept)
            keep(at, 12 + length);
        at += 12 + length;
    }
    if (metadataChunks > PictureCheck::kMaxPngMetadataChunks || metadataBytes > PictureCheck::kMaxPngMetadataBytes)
        walk.refusal = QCoreApplication::translate("PictureCheck", "Das Bild enthält zu viele Zusatzdaten");
    if (depth == 16)
        walk.bytesPerPixel = colour == 0 && !transparentColour ? 2 : 8;
    else
        walk.bytesPerPixel = colour == 2 || colour == 4 || colour == 6 ? 4 : 1;
    // Two rows of the widest pixels libpng makes, the colour profile inflated and copied; its
    // inflater and tables are a few dozen kilobytes.
    walk.besideBytes = 2 * (walk.extent.width * 8 + 1) + 2 * profile;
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
// pixels; a file that just lacks the trailer after its last whole block is forgiven. A first
// frame to be put back when it ends has its place kept in a picture of its own beside.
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
    bool filled = false;
    int disposal = 0;
    while (at < size) {
        const uchar kind = data[at++];
        if (kind == 0x3B) {
            walk.complete = frame && filled;
            return walk;
        }
        if (kind == 0x21) {
            // A graphic control extension tells how the frame after it goes.
            if (size - at >= 3 && data[at] == 0xF9 && data[at + 1] >= 1)
                disposal = (data[at + 2] >> 2) & 7;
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
                walk.besideBytes = (disposal == 3 ? frameWidth * frameHeight * 4 : 0) + kDecoderTables;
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

// Whether the runs of a run-length coded bitmap, from `at`, reach its last row before the end of
// the picture (or of the data): the decoder leaves every row after an early end empty.
bool runsReachTheTop(const uchar *data, qint64 size, qint64 at, qint64 height, bool fourBits)
{
    qint64 row = 0;
    while (size - at >= 2) {
        const int count = data[at];
        const int code = data[at + 1];
        at += 2;
        if (count > 0)
            continue;
        if (code == 0) {
            if (++row >= height)
                return true;
        } else if (code == 1) {
            return row >= height - 1;
        } else if (code == 2) {
            if (size - at < 2)
                return false;
            // The decoder stops a jump at the last row.
            row = qMin(height - 1, row + data[at + 1]);
            at += 2;
        } else {
            // Pixels as they stand, in words.
            const qint64 bytes = fourBits ? (code + 1) / 2 : code;
            at += (bytes + 1) & ~qint64(1);
        }
    }
    return false;
}

// A bitmap's header, sanity-checked: the text of a page that starts with "BM" names no sizes.
// Its rows take as many bytes as they need, or (run-length coded) go on in runs up to its last
// row. The decoder makes a picture of up to 8 bits a pixel with a byte a pixel, deeper ones with 4.
Walk walkBmp(const uchar *data, qint64 size)
{
    Walk walk;
    walk.header = false;
    if (size < 26)
        return walk;
    const qint64 offset = quint32(little32(data + 10));
    const qint64 header = quint32(little32(data + 14));
    int bits = 0;
    quint32 compression = 0;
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
    const qint64 row = (walk.extent.width * bits + 31) / 32 * 4;
    walk.besideBytes = row + kDecoderTables;
    if (offset > size)
        return walk;
    if (compression == 1 || compression == 2)
        walk.complete = walk.extent.valid() && runsReachTheTop(data, size, offset, walk.extent.height, compression == 2);
    else
        walk.complete = row > 0 && walk.extent.height <= (size - offset) / row;
    return walk;
}

// A WebP file is as long as its RIFF header says, its chunks whole within it. The picture is
// the canvas of an extended file, or its one image, in 32 bits a pixel; the image reader reads
// the whole file into a buffer of its own first. libwebp decodes a lossless image into a whole
// picture of its own beside, and keeps a lossy one's transparency in planes of its own. An
// animated file is drawn frame by frame onto a canvas, which is copied when the picture is.
Walk walkWebp(const uchar *data, qint64 size)
{
    Walk walk;
    if (size < 20) {
        walk.header = false;
        return walk;
    }
    const qint64 end = qMin(qint64(quint32(little32(data + 4))) + 8, size);
    walk.complete = qint64(quint32(little32(data + 4))) + 8 <= size;
    Extent canvas;
    Extent image;
    bool extended = false;
    bool animated = false;
    bool lossless = false;
    bool transparent = false;
    // The image chunks from `at` to `last`: the first image found ends the look.
    std::function<bool(qint64, qint64)> imageIn;
    imageIn = [&](qint64 at, qint64 last) {
        while (last - at >= 8) {
            const uchar *chunk = data + at;
            const qint64 length = quint32(little32(chunk + 4));
            if (length > last - at - 8) {
                walk.complete = false;
                return false;
            }
            const uchar *payload = chunk + 8;
            if (std::memcmp(chunk, "VP8 ", 4) == 0 && length >= 10 && payload[3] == 0x9D && payload[4] == 0x01
                && payload[5] == 0x2A) {
                image = Extent{little16(payload + 6) & 0x3FFF, little16(payload + 8) & 0x3FFF};
                return true;
            }
            if (std::memcmp(chunk, "VP8L", 4) == 0 && length >= 5 && payload[0] == 0x2F) {
                const quint32 bits = quint32(little32(payload + 1));
                image = Extent{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
                lossless = true;
                return true;
            }
            if (std::memcmp(chunk, "ALPH", 4) == 0) {
                transparent = true;
            } else if (std::memcmp(chunk, "VP8X", 4) == 0 && length >= 10) {
                extended = true;
                animated = payload[0] & 0x02;
                canvas = Extent{qint64(little24(payload + 4)) + 1, qint64(little24(payload + 7)) + 1};
            } else if (std::memcmp(chunk, "ANMF", 4) == 0 && length >= 16) {
                if (imageIn(at + 8 + 16, at + 8 + length))
                    return true;
            }
            at += 8 + length + (length & 1);
        }
        return false;
    };
    if (!imageIn(12, end))
        walk.complete = false;
    walk.extent = extended ? canvas : image;
    const qint64 frame = image.valid() ? image.pixels() : 0;
    const qint64 own = lossless ? 4 * (frame + 32 * image.width) : 64 * qMax<qint64>(0, image.width) + (transparent ? 5 * frame : 0);
    walk.besideBytes = size + own + (animated ? 4 * (qMax<qint64>(0, walk.extent.pixels()) + frame) : 0) + kDecoderTables;
    return walk;
}

Walk walkOf(const QByteArray &format, const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const qint64 size = bytes.size();
    if (format == "jpeg")
        return walkJpeg(data, size);
    if (format == "png")
        return walkPng(data, size);
    if (format == "gif")
        return walkGif(data, size);
    if (format == "bmp")
        return walkBmp(data, size);
    return walkWebp(data, size);
}

// Memory of its own for a file's bytes, given back to the system as soon as it goes: the
// allocator would keep a freed block of a picture file's size for the thread that made it, each
// picture thread one more beside the budget.
std::shared_ptr<void> ownMemory(qint64 size)
{
    const size_t length = size_t(qMax<qint64>(1, size));
#ifdef Q_OS_UNIX
    void *memory = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory != MAP_FAILED)
        return std::shared_ptr<void>(memory, [length](void *at) { ::munmap(at, length); });
#endif
    return std::shared_ptr<void>(::operator new(length), [](void *at) { ::operator delete(at); });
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

QString changedText()
{
    return QCoreApplication::translate("PictureCheck", "Die Bilddatei wurde beim Lesen verändert");
}

qint64 mebibytesUp(qint64 bytes)
{
    return (bytes + kMiB - 1) / kMiB;
}

// The rows libjpeg works on at the width it decodes to, for each component: its sampled rows,
// the context around them and the upsampled ones, at most a few dozen.
qint64 jpegRowBytes(const Walk &walk, const QSize &decoded)
{
    return qint64(walk.components) * decoded.width() * (32 * walk.tallest + 32) + kDecoderTables;
}

// What decoding the picture at `decoded` costs: the picture at that size, what the decoder
// keeps beside it, and a JPEG's rows.
qint64 decodeCost(const Walk &walk, const QByteArray &format, const QSize &decoded)
{
    if (format != "jpeg")
        return walk.decodeBytes();
    return qint64(decoded.width()) * decoded.height() * walk.bytesPerPixel + walk.besideBytes
        + jpegRowBytes(walk, decoded);
}

// Whether the picture may be decoded at all, judged from its bytes and what decoding it at the
// size it runs costs, with `beside` of the caller's.
bool fits(const Walk &walk, qint64 cost, QString *error)
{
    if (!walk.header)
        return refuse(error, PictureCheck::notAPictureText());
    const Extent &extent = walk.extent;
    if (!extent.valid())
        return refuse(error, QCoreApplication::translate("PictureCheck", "Das Bild nennt keine Größe"));
    if (extent.pixels() > PictureCheck::kMaxPixels)
        return refuse(error, QCoreApplication::translate("PictureCheck", "Das Bild ist mit %1 × %2 Pixeln zu groß")
                                 .arg(extent.width)
                                 .arg(extent.height));
    if (!walk.refusal.isEmpty())
        return refuse(error, walk.refusal);
    if (cost > PictureCheck::kMaxDecodeBytes)
        return refuse(error, QCoreApplication::translate("PictureCheck",
                                                         "Das Bild braucht entpackt %1 MB Speicher, mehr als die "
                                                         "erlaubten %2 MB")
                                 .arg(mebibytesUp(cost))
                                 .arg(PictureCheck::kMaxDecodeBytes / kMiB));
    if (walk.scanBlocks > PictureCheck::kMaxScanBlocks)
        return refuse(error, QCoreApplication::translate("PictureCheck", "Das Bild ist in %1 Durchgängen gespeichert, "
                                                                         "sein Entpacken würde zu lange dauern")
                                 .arg(walk.scans));
    if (!walk.complete)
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

// The parts of a picture's bytes a decoder reads, as one file: a PNG without the chunks it is
// not to see. Reads nothing once the program ends, so that a decoder meets the end of its data
// and finishes at once.
class PictureDevice : public QIODevice
{
public:
    PictureDevice(const QByteArray &bytes, const QVector<QPair<qint64, qint64>> &parts)
        : m_bytes(bytes)
        , m_parts(parts)
    {
        if (m_parts.isEmpty())
            m_parts.append(qMakePair(qint64(0), qint64(bytes.size())));
        for (const auto &part : qAsConst(m_parts))
            m_size += part.second;
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }
    bool seek(qint64 position) override
    {
        if (position < 0 || position > m_size)
            return false;
        m_at = position;
        return QIODevice::seek(position);
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (DecodeBudget::ending())
            return -1;
        qint64 done = 0;
        qint64 start = 0;
        for (const auto &part : qAsConst(m_parts)) {
            if (done >= maxSize)
                break;
            const qint64 from = m_at + done - start;
            if (from < part.second) {
                const qint64 take = qMin(part.second - from, maxSize - done);
                std::memcpy(data + done, m_bytes.constData() + part.first + from, size_t(take));
                done += take;
            }
            start += part.second;
        }
        m_at += done;
        return done;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray &m_bytes;
    QVector<QPair<qint64, qint64>> m_parts;
    qint64 m_size = 0;
    qint64 m_at = 0;
};

} // namespace

QImage PictureCheck::scaled(QImage picture, const QSize &size)
{
    return scaledDown(std::move(picture), size);
}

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

QByteArray PictureCheck::fileFormat(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        refuse(error, unreadableText());
        return QByteArray();
    }
    if (file.size() > kMaxBytes) {
        refuse(error, tooLargeText());
        return QByteArray();
    }
    const QByteArray format = formatOf(file.read(kHeadBytes));
    if (format.isEmpty())
        refuse(error, notAPictureText());
    return format;
}

PictureCheck::Reader::Reader(const QString &path, Room room)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_refusal = unreadableText();
        return;
    }
    // Judged by its size and its head before its memory is waited for.
    const qint64 size = file.size();
    if (size > kMaxBytes) {
        m_refusal = tooLargeText();
        return;
    }
    if (formatOf(file.read(kHeadBytes)).isEmpty()) {
        m_refusal = notAPictureText();
        return;
    }
    if (room == Room::Wait)
        m_held = std::make_shared<DecodeBudget::Reservation>(size, DecodeBudget::Share::Files);
    else
        m_held = DecodeBudget::Reservation::counted(size, DecodeBudget::Share::Files);
    if (m_held->ended()) {
        m_refusal = endedText();
        return;
    }
    if (!file.seek(0)) {
        m_refusal = unreadableText();
        return;
    }
    // Read into memory, never mapped: a mapped file that another program shortens kills the
    // program where a decoder reads past the new end. Whatever the file does meanwhile, what
    // is judged and decoded is what was read.
    m_memory = ownMemory(size);
    char *bytes = static_cast<char *>(m_memory.get());
    qint64 done = 0;
    while (done < size) {
        if (DecodeBudget::ending()) {
            m_refusal = endedText();
            return;
        }
        const qint64 got = file.read(bytes + done, qMin(kReadPiece, size - done));
        if (got <= 0)
            break;
        done += got;
    }
    char more = 0;
    if (done == size && file.read(&more, 1) > 0) {
        m_refusal = changedText();
        return;
    }
    m_held->shrink(done);
    m_bytes = QByteArray::fromRawData(bytes, int(done));
    m_format = formatOf(m_bytes.left(kHeadBytes));
    if (m_format.isEmpty()) {
        m_refusal = notAPictureText();
        return;
    }
    m_walk = std::make_unique<Walk>(walkOf(m_format, m_bytes));
}

PictureCheck::Reader::Reader(const QByteArray &bytes, DecodeBudget::Held held)
    : m_bytes(bytes)
    , m_held(std::move(held))
{
    if (bytes.size() > kMaxBytes) {
        m_refusal = tooLargeText();
        return;
    }
    if (!m_held)
        m_held = DecodeBudget::Reservation::counted(bytes.size(), DecodeBudget::Share::Files);
    m_format = formatOf(bytes.left(kHeadBytes));
    if (m_format.isEmpty()) {
        m_refusal = notAPictureText();
        return;
    }
    m_walk = std::make_unique<Walk>(walkOf(m_format, m_bytes));
}

PictureCheck::Reader::~Reader() = default;

QSize PictureCheck::Reader::size() const
{
    if (!m_walk || !m_walk->extent.valid() || m_walk->extent.width > 0x7FFFFFFF || m_walk->extent.height > 0x7FFFFFFF)
        return QSize();
    return QSize(int(m_walk->extent.width), int(m_walk->extent.height));
}

int PictureCheck::Reader::orientation() const
{
    return m_format == "jpeg" ? Thumbnail::exifOrientation(m_bytes) : 0;
}

QString PictureCheck::notAPictureText()
{
    return QCoreApplication::translate("PictureCheck", "Die Datei ist kein Bild");
}

QString PictureCheck::endedText()
{
    return QCoreApplication::translate("PictureCheck", "Das Bild wurde nicht geprüft, das Programm wird beendet");
}

QString PictureCheck::tooLargeText()
{
    return QCoreApplication::translate("PictureCheck", "Das Bild ist größer als %1 MB").arg(kMaxBytes / kMiB);
}

// The decode of read() and judge().
class PictureCheck::Decoding
{
public:
    // `picture` receives the picture, `share` the budget its memory holds once the decode's own
    // working memory is given back.
    static bool decode(Reader &reader, qint64 beside, QImage *picture, QString *error, DecodeBudget::Held *share)
    {
        // The reason reaches the seller: a German one rather than the reader's.
        const auto refused = [picture, error](const QString &reason) {
            *picture = QImage();
            return refuse(error, reason);
        };
        if (!reader.pinned())
            return refused(reader.refusal());
        const Walk &walk = *reader.m_walk;
        const QByteArray format = reader.format();
        const QSize whole = reader.size();
        const QSize scaled = reader.scaledSize();
        const bool jpeg = format == "jpeg";
        const int eighths = jpeg && whole.isValid() ? JpegDecoder::eighthsFor(whole, scaled) : 8;
        const QSize decoded = jpeg && whole.isValid() ? JpegDecoder::sizeAt(whole, eighths) : whole;
        const qint64 cost = decodeCost(walk, format, decoded) + qMax<qint64>(0, beside);
        QString why;
        if (!fits(walk, cost, &why))
            return refused(why);
        if (DecodeBudget::ending())
            return refused(endedText());
        *share = std::make_shared<DecodeBudget::Reservation>(cost + scalingBytes(decoded, scaled));
        if ((*share)->ended())
            return refused(endedText());

        if (jpeg) {
            // The eighths go into a picture the thread keeps when they are scaled the rest of the way.
            const bool after = scaled.isValid() && scaled != decoded;
            thread_local QImage eighthsPicture;
            QImage &target = after ? eighthsPicture : *picture;
            const qint64 own = walk.besideBytes + jpegRowBytes(walk, decoded);
            const JpegDecoder::Outcome outcome = JpegDecoder::decode(
                reinterpret_cast<const uchar *>(reader.bytes().constData()), reader.bytes().size(), eighths,
                reader.quality(), own, &target);
            if (outcome != JpegDecoder::Outcome::Whole) {
                qWarning().noquote() << "JPEG not decoded whole, outcome" << int(outcome);
                switch (outcome) {
                case JpegDecoder::Outcome::Cut:
                    return refused(incompleteText());
                case JpegDecoder::Outcome::Damaged:
                    return refused(QCoreApplication::translate("PictureCheck", "Das Bild ist beschädigt"));
                case JpegDecoder::Outcome::Ended:
                    return refused(endedText());
                default:
                    return refused(unreadableText());
                }
            }
            if (after) {
                *picture = scaledDown(target, scaled);
                if (target.sizeInBytes() > PictureCheck::kKeptBytes)
                    target = QImage();
            }
        } else {
            // Decoded whole and scaled here, the same way for every format, by the format's own
            // decoder alone: no other is ever chosen or asked.
            PictureDevice device(reader.bytes(), walk.parts);
            QImageReader decoder(&device, format);
            decoder.setDecideFormatFromContent(false);
            decoder.setAutoDetectImageFormat(false);
            if (!decoder.read(picture) || picture->isNull())
                return refused(DecodeBudget::ending() ? endedText() : unreadableText());
            if (scaled.isValid() && picture->size() != scaled)
                *picture = scaledDown(std::move(*picture), scaled);
        }
        (*share)->shrink(picture->sizeInBytes() + qMax<qint64>(0, beside));
        return true;
    }

    static Decoded read(Reader &reader, qint64 beside)
    {
        Decoded decoded;
        if (!decode(reader, beside, &decoded.m_picture, &decoded.m_refusal, &decoded.m_share))
            decoded.m_share.reset();
        return decoded;
    }
};

PictureCheck::Decoded PictureCheck::read(Reader &reader, qint64 beside)
{
    return Decoding::read(reader, beside);
}

void PictureCheck::dropExtras(QByteArray &bytes)
{
    if (formatOf(bytes.left(kHeadBytes)) != "png")
        return;
    const Walk walk = walkPng(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size());
    if (!walk.complete || walk.parts.isEmpty())
        return;
    if (walk.parts.size() == 1 && walk.parts.first().first == 0 && walk.parts.first().second == bytes.size())
        return;
    // The parts keep their order, each moved no further than to the front.
    char *at = bytes.data();
    qint64 to = 0;
    for (const auto &part : walk.parts) {
        std::memmove(at + to, at + part.first, size_t(part.second));
        to += part.second;
    }
    bytes.truncate(int(to));
}

QByteArray PictureCheck::judge(Reader &reader, QString *error)
{
    if (!reader.pinned()) {
        refuse(error, reader.refusal());
        return QByteArray();
    }
    if (reader.format() == "jpeg") {
        // An eighth reads all the data a whole decode reads. Nobody looks at the picture: the
        // faster transform and plain upsampling do.
        const QSize size = reader.size();
        if (size.isValid())
            reader.setScaledSize(JpegDecoder::sizeAt(size, 1));
        reader.setQuality(0);
    }
    thread_local QImage judged;
    DecodeBudget::Held share;
    const bool fit = Decoding::decode(reader, 0, &judged, error, &share);
    // Given back before its share of the budget is.
    if (judged.sizeInBytes() > kKeptBytes)
        judged = QImage();
    return fit ? reader.format() : QByteArray();
}
