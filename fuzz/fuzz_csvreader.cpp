// Feeds arbitrary text to the CSV reader under each separator and delimiter it meets in
// use, multi-character ones included; a read outside a line or a loop that never ends trips
// the sanitizers or the fuzzer's time-out.
#include "csvimport/reader_p.h"

#include <QBuffer>
#include <QByteArray>
#include <QStringList>
#include <QTextCodec>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const char *const separators[] = {",", ";", "\t", "||"};
    static const char *const delimiters[] = {"\"", "", "'", "##"};
    const uint8_t choice = data[0];
    const QString separator = QString::fromLatin1(separators[choice & 3]);
    const QString delimiter = QString::fromLatin1(delimiters[(choice >> 2) & 3]);
    // A small cell limit lets short inputs reach the refusal of long cells too.
    const int maxField = choice & 16 ? 16 : QtCSV::Reader::kMaxFieldLength;
    QByteArray bytes(reinterpret_cast<const char *>(data + 1), int(size - 1));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // The character set is found as for a file read without a codec.
    QString charset;
    QTextCodec *codec = QtCSV::ReaderPrivate::detectCodec(buffer, &charset);
    if (!codec)
        return 0;
    QtCSV::ReaderPrivate::scan(buffer, codec, separator, delimiter, maxField, [](QStringList &, int) { return true; });
    return 0;
}
