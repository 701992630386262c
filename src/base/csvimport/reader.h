#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

class QTextCodec;

namespace QtCSV {

// Reads CSV files: a cell enclosed in the text delimiter may hold separators, doubled
// delimiters and line breaks.
class Reader
{
public:
    enum class Error {
        None,
        CannotOpen,
        UnterminatedQuote, // a delimited cell never closes; `line` is where it opened
        FieldTooLarge,     // a cell longer than kMaxFieldLength; `line` is where it starts
    };

    // How a read went, and the character set the file was read in.
    struct Status
    {
        Error error = Error::None;
        int line = 0; // 1-based, as an editor counts the lines of the file
        QString charset;
    };

    // Receives the rows the reader completes, one call per row, in file order; false stops the read.
    class AbstractProcessor
    {
    public:
        virtual ~AbstractProcessor() = default;
        virtual bool process(const QStringList &elements) = 0;
        // The file line (1-based) the row being handed over starts on.
        int line() const { return m_line; }

    private:
        friend class Reader;
        int m_line = 0;
    };

    struct Table
    {
        QList<QStringList> rows;
        QVector<int> lines; // the file line each row starts on
        Status status;
    };

    // Longer cells are refused: no column of an ad holds that much, and memory stays bounded.
    static constexpr int kMaxFieldLength = 2 * 1024 * 1024;

    Reader() = delete;

    // Without a codec the file's own is taken: UTF-16/32 by its byte order mark, UTF-8 where
    // the bytes are valid UTF-8, Windows-1252 otherwise.
    static Status read(const QString &filePath, AbstractProcessor &processor, const QString &separator,
                       const QString &textDelimiter, QTextCodec *codec = nullptr,
                       int maxFieldLength = kMaxFieldLength);
    static Table readTable(const QString &filePath, const QString &separator = QStringLiteral(","),
                           const QString &textDelimiter = QStringLiteral("\""), QTextCodec *codec = nullptr);
    // All rows of the file; an empty list when the file cannot be read.
    static QList<QStringList> readToList(const QString &filePath, const QString &separator = QStringLiteral(","),
                                         const QString &textDelimiter = QStringLiteral("\""),
                                         QTextCodec *codec = nullptr);
};

} // namespace QtCSV
