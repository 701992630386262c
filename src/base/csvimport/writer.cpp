#include "csvimport/writer.h"

#include "csvimport/abstractdata.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextCodec>
#include <QTextStream>

namespace QtCSV {

namespace {
const int kChunkSize = 1000;
}

bool Writer::write(const QString &filePath, const AbstractData &data, const QString &separator,
                   const QString &textDelimiter, const WriteMode &mode,
                   const QStringList &header, const QStringList &footer, QTextCodec *codec)
{
    if (filePath.isEmpty()) {
        qDebug() << "write" << "Error - empty path to file";
        return false;
    }
    if (data.isEmpty()) {
        qDebug() << "write" << "Error - empty data";
        return false;
    }
    const QFileInfo info(filePath);
    if (!info.isAbsolute() || info.isDir()) {
        qDebug() << "write" << "Error - wrong file path/name:" << filePath;
        return false;
    }
    if (info.suffix() != QLatin1String("csv"))
        qDebug() << "CheckFile" << "Warning - file suffix is not .csv";

    if (mode == APPEND)
        return appendToFile(filePath, data, separator, textDelimiter, header, footer, codec);
    return overwriteFile(filePath, data, separator, textDelimiter, header, footer, codec);
}

// Written beside the target and renamed over it at the end: a failed write leaves
// the old file as it was, and nothing of the attempt behind.
bool Writer::overwriteFile(const QString &filePath, const AbstractData &data, const QString &separator,
                           const QString &textDelimiter, const QStringList &header, const QStringList &footer,
                           QTextCodec *codec)
{
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qDebug() << "overwriteFile" << "Error - can't open file:" << filePath;
        return false;
    }
    if (!writeContent(file, data, separator, textDelimiter, header, footer, codec) || !file.commit()) {
        file.cancelWriting();
        qDebug() << "overwriteFile" << "Error - failed to write file" << filePath;
        return false;
    }
    return true;
}

bool Writer::appendToFile(const QString &filePath, const AbstractData &data,
                          const QString &separator, const QString &textDelimiter,
                          const QStringList &header, const QStringList &footer,
                          QTextCodec *codec)
{
    QFile file(filePath);
    if (!file.open(QIODevice::Append | QIODevice::Text)) {
        qDebug() << "appendToFile" << "Error - can't open file:" << filePath;
        return false;
    }
    const bool ok = writeContent(file, data, separator, textDelimiter, header, footer, codec);
    file.close();
    return ok && file.error() == QFileDevice::NoError;
}

bool Writer::writeContent(QIODevice &device, const AbstractData &data, const QString &separator,
                          const QString &textDelimiter, const QStringList &header, const QStringList &footer,
                          QTextCodec *codec)
{
    QTextStream stream(&device);
    if (codec)
        stream.setCodec(codec);
    stream.setGenerateByteOrderMark(false);

    if (!header.isEmpty())
        stream << formatLine(header, separator, textDelimiter);
    const int rows = data.rowCount();
    for (int start = 0; start < rows; start += kChunkSize) {
        const int end = qMin(rows, start + kChunkSize);
        QString chunk;
        for (int row = start; row < end; ++row)
            chunk += formatLine(data.rowValues(row), separator, textDelimiter);
        stream << chunk;
    }
    if (!footer.isEmpty())
        stream << formatLine(footer, separator, textDelimiter);
    stream.flush();
    return stream.status() == QTextStream::Ok;
}

QString Writer::formatLine(const QStringList &cells, const QString &separator,
                           const QString &textDelimiter)
{
    QStringList out;
    out.reserve(cells.size());
    for (const QString &cell : cells) {
        if (!textDelimiter.isEmpty()) {
            QString value = cell;
            value.replace(textDelimiter, textDelimiter + textDelimiter);
            out << textDelimiter + value + textDelimiter;
        } else if ((!separator.isEmpty() && cell.contains(separator))
                   || cell.contains(QLatin1Char('\r')) || cell.contains(QLatin1Char('\n'))) {
            out << QLatin1Char('"') + cell + QLatin1Char('"');
        } else {
            out << cell;
        }
    }
    return out.join(separator) + QLatin1Char('\n');
}

} // namespace QtCSV
