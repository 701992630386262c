#pragma once

#include "csvimport/reader.h"

#include <functional>

class QIODevice;
class QTextCodec;

namespace QtCSV {

class ReadToListProcessor : public Reader::AbstractProcessor
{
public:
    bool process(const QStringList &elements) override
    {
        data.append(elements);
        lines.append(line());
        return true;
    }
    QList<QStringList> data;
    QVector<int> lines;
};

// The reader's steps, apart so that they can be driven without a file.
namespace ReaderPrivate {

bool checkParams(const QString &filePath, const QString &separator);
// True when the bytes from the device's position on are valid UTF-8.
bool isValidUtf8(QIODevice &device);
// The codec of an open device and its name: a byte order mark first, then UTF-8 or Windows-1252.
QTextCodec *detectCodec(QIODevice &device, QString *charset);

// Receives each completed row with the file line it starts on; false stops the read.
using RowSink = std::function<bool(QStringList &row, int line)>;
// Splits the text of an open device into rows, as Reader::read does for a file.
Reader::Status scan(QIODevice &device, QTextCodec *codec, const QString &separator, const QString &textDelimiter,
                    int maxFieldLength, const RowSink &sink);

} // namespace ReaderPrivate
} // namespace QtCSV
