#include "csvimport/writer.h"

#include "csvimport/abstractdata.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTextCodec>
#include <QTextStream>

namespace QtCSV {

namespace {
const int kChunkSize = 1000;
const int kTempNameAttempts = 100;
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

    // Rewrite through a temporary file, so a failed write leaves the old file intact.
    const QString tempName = createTempFileName();
    if (tempName.isEmpty()) {
        qDebug() << "write" << "Error - failed to create unique name for temp file";
        return false;
    }
    bool ok = appendToFile(tempName, data, separator, textDelimiter, header, footer, codec);
    if (ok) {
        if (QFile::exists(filePath) && !QFile::remove(filePath)) {
            qDebug() << "write" << "Error - failed to remove file";
            ok = false;
        } else if (!QFile::copy(tempName, filePath)) {
            qDebug() << "write" << "Error - failed to copy temp file to" << filePath;
            ok = false;
        }
    }
    QFile::remove(tempName);
    return ok;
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
    QTextStream stream(&file);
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
    file.close();
    return stream.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
}

QString Writer::createTempFileName()
{
    const QString base = QDir::tempPath() + QStringLiteral("/qtcsv_")
                         + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('_');
    for (int i = 0; i < kTempNameAttempts; ++i) {
        const QString name = base + QString::number(QRandomGenerator::global()->generate())
                             + QStringLiteral(".csv");
        if (!QFile::exists(name))
            return name;
    }
    return QString();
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
