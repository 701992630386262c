#include "csvimport/reader.h"

#include "csvimport/reader_p.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

#include <cstring>
#include <functional>
#include <memory>

namespace QtCSV {

namespace {

constexpr qint64 kChunkBytes = 1 << 20;
const ushort kLineFeed = '\n';

// Splits decoded text into rows in one pass: each cell is cut out of the buffer once
// (a copy only where doubled delimiters or a chunk border split it). Carriage returns
// are dropped as they come in, so CR LF files read like LF files.
class Scanner
{
public:
    Scanner(QIODevice &device, QTextCodec *codec, const QString &separator, const QString &textDelimiter,
            int maxFieldLength)
        : m_device(device)
        , m_decoder(codec->makeDecoder())
        , m_separator(separator)
        , m_delimiter(textDelimiter)
        , m_maxField(maxFieldLength)
    {
    }

    Reader::Status run(const ReaderPrivate::RowSink &sink)
    {
        QStringList row;
        while (ensure(1)) {
            const int rowLine = m_line;
            if (m_buf.at(m_pos).unicode() == kLineFeed) {
                // A blank line outside a cell is an empty row.
                ++m_pos;
                ++m_line;
                row.clear();
                if (!sink(row, rowLine))
                    return m_status;
                continue;
            }
            row.clear();
            End end = End::Separator;
            while (end == End::Separator) {
                const int fieldLine = m_line;
                QString value;
                end = !m_delimiter.isEmpty() && matches(0, m_delimiter) ? quotedField(value) : plainField(value);
                if (end == End::Failed) {
                    m_status.line = fieldLine;
                    return m_status;
                }
                row.append(std::move(value));
            }
            if (!sink(row, rowLine))
                break;
        }
        return m_status;
    }

private:
    enum class End { Separator, Row, Failed };

    // Makes `count` characters from the position on available; false where the file ends first.
    bool ensure(int count)
    {
        while (m_buf.size() - m_pos < count) {
            if (m_atEnd)
                return false;
            readMore();
        }
        return true;
    }

    void readMore()
    {
        // What the cell so far holds of the buffer is kept before the buffer moves.
        if (m_segment >= 0) {
            m_field.append(m_buf.constData() + m_segment, m_pos - m_segment);
            m_segment = 0;
        }
        m_buf.remove(0, m_pos);
        m_pos = 0;
        const QByteArray bytes = m_device.read(kChunkBytes);
        if (bytes.isEmpty()) {
            m_atEnd = true;
            return;
        }
        QString text = m_decoder->toUnicode(bytes);
        if (text.contains(QLatin1Char('\r')))
            text.remove(QLatin1Char('\r'));
        m_buf.append(text);
    }

    bool matches(int offset, const QString &needle)
    {
        if (!ensure(offset + needle.size()))
            return false;
        return std::memcmp(m_buf.constData() + m_pos + offset, needle.constData(),
                           size_t(needle.size()) * sizeof(QChar))
            == 0;
    }

    bool atRowEnd(int offset)
    {
        return !ensure(offset + 1) || m_buf.at(m_pos + offset).unicode() == kLineFeed;
    }

    void beginField()
    {
        m_field.clear();
        m_segment = m_pos;
    }

    // The cell's text up to the position; false when it is longer than allowed.
    bool takeField(QString &value)
    {
        const int length = m_pos - m_segment;
        if (m_field.size() + length > m_maxField) {
            m_status.error = Reader::Error::FieldTooLarge;
            return false;
        }
        if (m_field.isEmpty()) {
            value = m_buf.mid(m_segment, length);
        } else {
            m_field.append(m_buf.constData() + m_segment, length);
            value = std::move(m_field);
            m_field = QString();
        }
        m_segment = -1;
        return true;
    }

    bool tooLong() const { return m_field.size() > m_maxField; }

    End plainField(QString &value)
    {
        beginField();
        const ushort separator = m_separator.at(0).unicode();
        End end = End::Row;
        while (true) {
            const QChar *data = m_buf.constData();
            const int size = m_buf.size();
            int p = m_pos;
            while (p < size && data[p].unicode() != separator && data[p].unicode() != kLineFeed)
                ++p;
            m_pos = p;
            if (p == size) {
                if (tooLong()) {
                    m_status.error = Reader::Error::FieldTooLarge;
                    return End::Failed;
                }
                if (!ensure(1))
                    break;
                continue;
            }
            if (data[p].unicode() == kLineFeed)
                break;
            if (matches(0, m_separator)) {
                end = End::Separator;
                break;
            }
            ++m_pos;
        }
        if (!takeField(value))
            return End::Failed;
        if (end == End::Separator)
            m_pos += m_separator.size();
        else
            skipLineFeed();
        // Outside a delimited cell a closing delimiter is dropped and doubled ones are one.
        if (!m_delimiter.isEmpty() && value.contains(m_delimiter)) {
            if (value.endsWith(m_delimiter))
                value.chop(m_delimiter.size());
            value.replace(m_delimiter + m_delimiter, m_delimiter);
        }
        return end;
    }

    End quotedField(QString &value)
    {
        m_pos += m_delimiter.size();
        beginField();
        const ushort delimiter = m_delimiter.at(0).unicode();
        while (true) {
            const QChar *data = m_buf.constData();
            const int size = m_buf.size();
            int p = m_pos;
            for (; p < size; ++p) {
                const ushort c = data[p].unicode();
                if (c == delimiter)
                    break;
                if (c == kLineFeed)
                    ++m_line;
            }
            m_pos = p;
            if (p == size) {
                if (tooLong()) {
                    m_status.error = Reader::Error::FieldTooLarge;
                    return End::Failed;
                }
                if (!ensure(1)) {
                    m_status.error = Reader::Error::UnterminatedQuote;
                    return End::Failed;
                }
                continue;
            }
            if (!matches(0, m_delimiter)) {
                ++m_pos;
                continue;
            }
            const int after = m_delimiter.size();
            if (matches(after, m_delimiter)) {
                // A doubled delimiter stands for one.
                m_pos += after;
                if (!takeField(value))
                    return End::Failed;
                m_field = std::move(value);
                m_pos += after;
                m_segment = m_pos;
                continue;
            }
            if (atRowEnd(after)) {
                if (!takeField(value))
                    return End::Failed;
                m_pos += after;
                skipLineFeed();
                return End::Row;
            }
            if (matches(after, m_separator)) {
                if (!takeField(value))
                    return End::Failed;
                m_pos += after + m_separator.size();
                // A separator right after a closed cell at the end of the line adds no empty cell.
                if (atRowEnd(0)) {
                    skipLineFeed();
                    return End::Row;
                }
                return End::Separator;
            }
            // A delimiter inside the cell that neither closes it nor is doubled stays as text.
            m_pos += after;
        }
    }

    void skipLineFeed()
    {
        if (ensure(1) && m_buf.at(m_pos).unicode() == kLineFeed) {
            ++m_pos;
            ++m_line;
        }
    }

    QIODevice &m_device;
    std::unique_ptr<QTextDecoder> m_decoder;
    const QString m_separator;
    const QString m_delimiter;
    const int m_maxField;
    QString m_buf;
    int m_pos = 0;
    bool m_atEnd = false;
    int m_line = 1;
    QString m_field;    // the cell so far where it could not be cut in one piece
    int m_segment = -1; // where the cell's uncopied part starts in the buffer, or -1
    Reader::Status m_status;
};

} // namespace

Reader::Status Reader::read(const QString &filePath, AbstractProcessor &processor, const QString &separator,
                            const QString &textDelimiter, QTextCodec *codec, int maxFieldLength)
{
    Status status;
    status.error = Error::CannotOpen;
    if (!ReaderPrivate::checkParams(filePath, separator))
        return status;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "read" << "Error - can't open file:" << filePath;
        return status;
    }
    QString charset;
    if (codec) {
        charset = QString::fromLatin1(codec->name());
    } else {
        codec = ReaderPrivate::detectCodec(file, &charset);
        if (!codec) {
            qDebug() << "read" << "Error - can't read file:" << filePath;
            return status;
        }
    }
    status = ReaderPrivate::scan(file, codec, separator, textDelimiter, maxFieldLength,
                                 [&processor](QStringList &row, int line) {
                                     processor.m_line = line;
                                     return processor.process(row);
                                 });
    status.charset = charset;
    return status;
}

Reader::Table Reader::readTable(const QString &filePath, const QString &separator, const QString &textDelimiter,
                                QTextCodec *codec)
{
    ReadToListProcessor processor;
    Table table;
    table.status = read(filePath, processor, separator, textDelimiter, codec);
    table.rows = std::move(processor.data);
    table.lines = std::move(processor.lines);
    return table;
}

QList<QStringList> Reader::readToList(const QString &filePath, const QString &separator,
                                      const QString &textDelimiter, QTextCodec *codec)
{
    return readTable(filePath, separator, textDelimiter, codec).rows;
}

namespace ReaderPrivate {

bool checkParams(const QString &filePath, const QString &separator)
{
    if (separator.isEmpty()) {
        qDebug() << "checkParams" << "Error - separator could not be empty";
        return false;
    }
    if (filePath.isEmpty()) {
        qDebug() << "checkParams" << "Error - file path is empty";
        return false;
    }
    const QFileInfo info(filePath);
    if (!info.isAbsolute() || info.isDir() || !info.exists()) {
        qDebug() << "checkParams" << "Error - wrong file path:" << filePath;
        return false;
    }
    if (info.suffix() != QLatin1String("csv"))
        qDebug() << "CheckFile" << "Warning - file suffix is not .csv";
    return true;
}

bool isValidUtf8(QIODevice &device)
{
    int need = 0; // continuation bytes still to come
    uchar low = 0x80;
    uchar high = 0xBF;
    while (true) {
        const QByteArray chunk = device.read(kChunkBytes);
        if (chunk.isEmpty())
            break;
        const auto *bytes = reinterpret_cast<const uchar *>(chunk.constData());
        const int size = chunk.size();
        for (int i = 0; i < size; ++i) {
            const uchar b = bytes[i];
            if (need == 0) {
                if (b < 0x80)
                    continue;
                low = 0x80;
                high = 0xBF;
                if (b >= 0xC2 && b <= 0xDF) {
                    need = 1;
                } else if (b >= 0xE0 && b <= 0xEF) {
                    need = 2;
                    low = b == 0xE0 ? 0xA0 : 0x80; // no overlong forms
                    high = b == 0xED ? 0x9F : 0xBF; // no surrogates
                } else if (b >= 0xF0 && b <= 0xF4) {
                    need = 3;
                    low = b == 0xF0 ? 0x90 : 0x80;
                    high = b == 0xF4 ? 0x8F : 0xBF;
                } else {
                    return false;
                }
                continue;
            }
            if (b < low || b > high)
                return false;
            low = 0x80;
            high = 0xBF;
            --need;
        }
    }
    return need == 0;
}

Reader::Status scan(QIODevice &device, QTextCodec *codec, const QString &separator, const QString &textDelimiter,
                    int maxFieldLength, const RowSink &sink)
{
    return Scanner(device, codec, separator, textDelimiter, maxFieldLength).run(sink);
}

QTextCodec *detectCodec(QIODevice &device, QString *charset)
{
    const QByteArray head = device.peek(4);
    // Only a byte order mark tells UTF-16 and UTF-32; the decoders drop the mark.
    if (QTextCodec *marked = QTextCodec::codecForUtfText(head, nullptr)) {
        *charset = QString::fromLatin1(marked->name());
        return marked;
    }
    const qint64 start = device.pos();
    const bool utf8 = isValidUtf8(device);
    if (!device.seek(start))
        return nullptr;
    *charset = utf8 ? QStringLiteral("UTF-8") : QStringLiteral("Windows-1252");
    return QTextCodec::codecForName(utf8 ? "UTF-8" : "Windows-1252");
}

} // namespace ReaderPrivate
} // namespace QtCSV
