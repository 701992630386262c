#pragma once

#include "csvimport/reader.h"

class QTextStream;

namespace QtCSV {

// What carries from one line to the next: false while a delimited cell goes on in the next line.
struct ElementInfo
{
    bool isEnded = true;
};

class ReadToListProcessor : public Reader::AbstractProcessor
{
public:
    bool process(const QStringList &elements) override
    {
        data.append(elements);
        return true;
    }
    QList<QStringList> data;
};

// The reader's steps, apart so that the line splitting can be driven without a file.
namespace ReaderPrivate {

bool checkParams(const QString &filePath, const QString &separator);
bool read(const QString &filePath, Reader::AbstractProcessor &processor, const QString &separator,
          const QString &textDelimiter, QTextCodec *codec);
// Reads the rows of an open stream; the stream's codec is set by the caller.
void readStream(QTextStream &stream, Reader::AbstractProcessor &processor, const QString &separator,
                const QString &textDelimiter);
QStringList splitElements(const QString &line, const QString &separator, const QString &textDelimiter,
                          ElementInfo &info);
int findMiddleElementPositioin(const QString &line, int startPos, const QString &separator,
                               const QString &textDelimiter);
bool isElementLast(const QString &line, int startPos, const QString &separator, const QString &textDelimiter);
QStringList removeTextDelimiters(const QStringList &elements, const QString &textDelimiter);

} // namespace ReaderPrivate
} // namespace QtCSV
