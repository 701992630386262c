#pragma once

#include <cstdint>

namespace easyexif {

enum ExifParseResult
{
    PARSE_EXIF_SUCCESS = 0,
    PARSE_EXIF_ERROR_NO_JPEG = 1982,
    PARSE_EXIF_ERROR_NO_EXIF = 1983,
    PARSE_EXIF_ERROR_UNKNOWN_BYTEALIGN = 1984,
    PARSE_EXIF_ERROR_CORRUPT = 1985
};

// What one parse found in the EXIF block of a JPEG held in memory. It takes
// bytes and returns a code, so it has no Qt in it and can be fuzzed on its own.
class EXIFInfo
{
public:
    EXIFInfo() { clear(); }

    // The whole JPEG file; 0 on success, else one of the error codes.
    int parseFrom(const unsigned char *buf, unsigned len);
    // The EXIF block just behind the APP1 length field, with the length of the rest of the file.
    int parseFromEXIFSegment(const unsigned char *buf, unsigned len);
    void clear();

    char ByteAlign;       // 1 Intel (II), 0 Motorola (MM)
    uint16_t Orientation; // 1 upright, 3, 6, 8 turned; 2, 4, 5, 7 mirrored; 0 none
};

} // namespace easyexif
