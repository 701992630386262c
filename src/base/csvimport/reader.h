#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QTextCodec;

namespace QtCSV {

// Reads CSV files: a cell enclosed in the text delimiter may hold separators, doubled
// delimiters and line breaks.
class Reader
{
public:
    // Receives the rows the reader completes, one call per row, in file order.
    class AbstractProcessor
    {
    public:
        virtual ~AbstractProcessor() = default;
        virtual bool process(const QStringList &elements) = 0;
    };

    Reader() = delete;

    // All rows of the file; an empty list when the file cannot be read.
    static QList<QStringList> readToList(const QString &filePath, const QString &separator = QStringLiteral(","),
                                         const QString &textDelimiter = QStringLiteral("\""),
                                         QTextCodec *codec = nullptr);
};

} // namespace QtCSV
