#include "common/exif.h"

namespace easyexif {

namespace {

// Every position and size is held in 64 bits, so no sum of an offset and a
// count taken from the file can wrap around.
using Size = uint64_t;

uint16_t parse16(const unsigned char *p, bool intel)
{
    return intel ? uint16_t(p[0] | (p[1] << 8)) : uint16_t((p[0] << 8) | p[1]);
}

uint32_t parse32(const unsigned char *p, bool intel)
{
    if (intel)
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16)
               | (uint32_t(p[3]) << 24);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8)
           | uint32_t(p[3]);
}

const uint16_t kInvalidTag = 0xFF;

struct IFEntry
{
    uint16_t tag = kInvalidTag;
    uint16_t format = 0;
    uint32_t length = 0;
    uint32_t data = 0;
    // Only the first value of a SHORT entry is ever used; decoding no more keeps a
    // crafted file with huge counts cheap.
    bool hasShort = false;
    uint16_t firstShort = 0;
};

// Size in bytes of one value of the types whose values are decoded.
Size valueSize(uint16_t format)
{
    switch (format) {
    case 1: // BYTE
    case 2: // ASCII
        return 1;
    case 3: // SHORT
        return 2;
    case 4: // LONG
        return 4;
    case 5: // RATIONAL
        return 8;
    default:
        return 0;
    }
}

bool knownFormat(uint16_t format)
{
    return (format >= 1 && format <= 5) || format == 7 || format == 9 || format == 10;
}

void parseIFEntryHeader(const unsigned char *buf, bool intel, IFEntry &entry)
{
    entry.tag = parse16(buf, intel);
    entry.format = parse16(buf + 2, intel);
    entry.length = parse32(buf + 4, intel);
    entry.data = parse32(buf + 8, intel);
}

// Reads the entry at pos of the block; base is where the TIFF structure starts.
IFEntry parseIFEntry(const unsigned char *buf, Size pos, bool intel, Size base, Size len)
{
    IFEntry entry;
    if (pos > len || len - pos < 12)
        return entry;
    parseIFEntryHeader(buf + pos, intel, entry);
    if (!knownFormat(entry.format)) {
        entry.tag = kInvalidTag;
        return entry;
    }
    const Size size = valueSize(entry.format);
    if (size == 0)
        return entry;
    const Size total = size * Size(entry.length);
    Size valuePos = pos + 8;
    if (total > 4) {
        valuePos = base + Size(entry.data);
        if (valuePos > len || len - valuePos < total) {
            entry.tag = kInvalidTag;
            return entry;
        }
    }
    if (entry.format == 3 && entry.length > 0) {
        entry.hasShort = true;
        entry.firstShort = parse16(buf + valuePos, intel);
    }
    return entry;
}

// A directory's count and its 12-byte entries plus the link behind them fit into the block.
bool directoryFits(const unsigned char *buf, Size pos, bool intel, Size len)
{
    const Size count = parse16(buf + pos, intel);
    return pos + 6 + 12 * count <= len;
}

} // namespace

void EXIFInfo::clear()
{
    ByteAlign = 0;
    Orientation = 0;
}

int EXIFInfo::parseFrom(const unsigned char *buf, unsigned len)
{
    if (!buf || len <= 3)
        return PARSE_EXIF_ERROR_NO_JPEG;
    if (buf[0] != 0xFF || buf[1] != 0xD8)
        return PARSE_EXIF_ERROR_NO_JPEG;

    // Ignore whatever trails the end-of-image marker.
    while (len > 2) {
        if (buf[len - 2] == 0xFF && buf[len - 1] == 0xD9)
            break;
        --len;
    }
    if (len <= 2)
        return PARSE_EXIF_ERROR_NO_JPEG;

    clear();

    Size offs = 0;
    for (; offs < Size(len) - 1; ++offs) {
        if (buf[offs] == 0xFF && buf[offs + 1] == 0xE1)
            break;
    }
    if (offs + 4 > len)
        return PARSE_EXIF_ERROR_NO_EXIF;
    offs += 2;
    const Size sectionLength = Size(buf[offs] << 8) | buf[offs + 1];
    if (offs + sectionLength > len || sectionLength < 16)
        return PARSE_EXIF_ERROR_CORRUPT;
    offs += 2;
    return parseFromEXIFSegment(buf + offs, unsigned(len - offs));
}

int EXIFInfo::parseFromEXIFSegment(const unsigned char *buf, unsigned len)
{
    static const unsigned char header[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (!buf || len < 6)
        return PARSE_EXIF_ERROR_NO_EXIF;
    for (int i = 0; i < 6; ++i) {
        if (buf[i] != header[i])
            return PARSE_EXIF_ERROR_NO_EXIF;
    }
    if (len < 14)
        return PARSE_EXIF_ERROR_CORRUPT;

    const Size length = len;
    const Size tiffStart = 6;
    bool intel;
    if (buf[6] == 'I' && buf[7] == 'I')
        intel = true;
    else if (buf[6] == 'M' && buf[7] == 'M')
        intel = false;
    else
        return PARSE_EXIF_ERROR_UNKNOWN_BYTEALIGN;
    ByteAlign = intel ? 1 : 0;
    if (parse16(buf + 8, intel) != 0x2a)
        return PARSE_EXIF_ERROR_CORRUPT;
    const Size firstIfd = parse32(buf + 10, intel);

    Size pos = tiffStart + firstIfd;
    if (pos >= length || pos + 2 > length)
        return PARSE_EXIF_ERROR_CORRUPT;
    if (!directoryFits(buf, pos, intel, length))
        return PARSE_EXIF_ERROR_CORRUPT;
    const Size entries = parse16(buf + pos, intel);
    pos += 2;

    bool hasExifIfd = false;
    bool hasGpsIfd = false;
    Size exifIfd = 0;
    Size gpsIfd = 0;
    for (Size j = 0; j < entries; ++j, pos += 12) {
        const IFEntry entry = parseIFEntry(buf, pos, intel, tiffStart, length);
        switch (entry.tag) {
        case 0x0112:
            if (entry.hasShort)
                Orientation = entry.firstShort;
            break;
        case 0x8769:
            hasExifIfd = true;
            exifIfd = tiffStart + entry.data;
            break;
        case 0x8825:
            hasGpsIfd = true;
            gpsIfd = tiffStart + entry.data;
            break;
        default:
            break;
        }
    }

    if (hasExifIfd && exifIfd + 4 <= length && !directoryFits(buf, exifIfd, intel, length))
        return PARSE_EXIF_ERROR_CORRUPT;

    if (!hasGpsIfd || gpsIfd + 4 > length)
        return PARSE_EXIF_SUCCESS;
    return directoryFits(buf, gpsIfd, intel, length) ? PARSE_EXIF_SUCCESS
                                                     : PARSE_EXIF_ERROR_CORRUPT;
}

} // namespace easyexif
