// Feeds arbitrary text to the CSV reader under each separator and delimiter it meets in
// use, multi-character ones included; a read outside a line or a loop that never ends trips
// the sanitizers or the fuzzer's time-out.
#include "csvimport/reader_p.h"

#include <QByteArray>
#include <QTextCodec>
#include <QTextStream>

#include <cstddef>
#include <cstdint>

namespace {

class Discard : public QtCSV::Reader::AbstractProcessor
{
public:
    bool process(const QStringList &elements) override
    {
        cells += elements.size();
        return true;
    }
    int cells = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const char *const separators[] = {",", ";", "\t", "||"};
    static const char *const delimiters[] = {"\"", "", "'", "##"};
    const uint8_t choice = data[0];
    const QString separator = QString::fromLatin1(separators[choice & 3]);
    const QString delimiter = QString::fromLatin1(delimiters[(choice >> 2) & 3]);
    QByteArray bytes(reinterpret_cast<const char *>(data + 1), int(size - 1));
    QTextStream stream(&bytes, QIODevice::ReadOnly);
    stream.setCodec(QTextCodec::codecForName("UTF-8"));
    Discard processor;
    QtCSV::ReaderPrivate::readStream(stream, processor, separator, delimiter);
    return 0;
}
