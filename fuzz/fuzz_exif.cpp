// Feeds arbitrary bytes to the EXIF reader; any read outside the buffer trips the sanitizers.
#include "common/exif.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    easyexif::EXIFInfo info;
    info.parseFrom(data, unsigned(size));
    if (size > 0)
        info.parseFromEXIFSegment(data, unsigned(size));
    return 0;
}
