// Feeds arbitrary bytes to the picture check as a download meets it and as its thumbnail is
// made: the walks of headers and blocks, the count of a GIF frame's codes and the decoders
// behind them. A read outside the bytes trips the sanitizers; whatever the check admits decodes
// within the fuzzer's time and memory limits.
#include "common/picturestore.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The image reader finds its decoders through the application.
    static int argc = 1;
    static char name[] = "fuzz_pictures";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    // Not copied: the check looks at the input's own bytes.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    QString reason;
    (void)PictureStore::format(bytes, &reason);
    QImage thumbnail;
    (void)PictureStore::thumbnailFormat(bytes, &thumbnail, 6, &reason);
    return 0;
}
