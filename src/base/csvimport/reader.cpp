#include "csvimport/reader.h"

#include "csvimport/reader_p.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>
#include <QTextStream>

namespace QtCSV {

namespace {
const QChar kLineFeed = QLatin1Char('\n');

// How many positions in a row, stepping back from `from` to no lower than `lowest`,
// begin with the delimiter. An odd count closes a cell, an even one is doubled delimiters.
int delimitersBackwards(const QString &line, int from, int lowest, const QString &textDelimiter)
{
    int count = 0;
    for (int i = from; i >= lowest && i >= 0; --i) {
        if (!QStringRef(&line, i, line.size() - i).startsWith(textDelimiter))
            break;
        ++count;
    }
    return count;
}
} // namespace

QList<QStringList> Reader::readToList(const QString &filePath, const QString &separator,
                                      const QString &textDelimiter, QTextCodec *codec)
{
    ReadToListProcessor processor;
    if (!ReaderPrivate::read(filePath, processor, separator, textDelimiter, codec))
        return QList<QStringList>();
    return processor.data;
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

bool read(const QString &filePath, Reader::AbstractProcessor &processor, const QString &separator,
          const QString &textDelimiter, QTextCodec *codec)
{
    if (!checkParams(filePath, separator))
        return false;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << "read" << "Error - can't open file:" << filePath;
        return false;
    }
    QTextStream stream(&file);
    stream.setCodec(codec ? codec : QTextCodec::codecForName("UTF-8"));
    readStream(stream, processor, separator, textDelimiter);
    file.close();
    return true;
}

void readStream(QTextStream &stream, Reader::AbstractProcessor &processor, const QString &separator,
                const QString &textDelimiter)
{
    ElementInfo info;
    QStringList pending;
    QString line;
    while (stream.readLineInto(&line)) {
        QStringList cells = splitElements(line, separator, textDelimiter, info);
        if (info.isEnded) {
            if (pending.isEmpty()) {
                processor.process(cells);
                continue;
            }
            if (!cells.isEmpty()) {
                pending.last().append(cells.takeFirst());
                pending.append(cells);
            }
            processor.process(pending);
            pending.clear();
        } else if (!cells.isEmpty()) {
            if (pending.isEmpty()) {
                pending = cells;
            } else {
                pending.last().append(cells.takeFirst());
                pending.append(cells);
            }
        }
    }
    // A delimited cell that was never closed still gives its row.
    if (!info.isEnded && !pending.isEmpty())
        processor.process(pending);
}

QStringList splitElements(const QString &line, const QString &separator, const QString &textDelimiter,
                          ElementInfo &info)
{
    if (separator.isEmpty()) {
        info.isEnded = true;
        return QStringList{line};
    }
    if (line.isEmpty()) {
        // Inside a delimited cell a blank line is a line break of that cell.
        return info.isEnded ? QStringList() : QStringList{QString(kLineFeed)};
    }

    QStringList cells;
    const int length = line.size();
    const int stepOver = textDelimiter.size() + separator.size();
    int pos = 0;
    while (pos < length) {
        if (!info.isEnded) {
            const int end = findMiddleElementPositioin(line, pos, separator, textDelimiter);
            if (end >= 0) {
                cells << kLineFeed + line.mid(pos, end - pos);
                info.isEnded = true;
                pos = end + stepOver;
                continue;
            }
            if (isElementLast(line, pos, separator, textDelimiter)) {
                cells << kLineFeed + line.mid(pos, length - pos - textDelimiter.size());
                info.isEnded = true;
            } else {
                cells << kLineFeed + line.mid(pos);
            }
            break;
        }
        if (!textDelimiter.isEmpty() && QStringRef(&line, pos, length - pos).startsWith(textDelimiter)) {
            pos += textDelimiter.size();
            const int end = findMiddleElementPositioin(line, pos, separator, textDelimiter);
            if (end >= 0) {
                cells << line.mid(pos, end - pos);
                pos = end + stepOver;
                continue;
            }
            if (isElementLast(line, pos, separator, textDelimiter)) {
                cells << line.mid(pos, length - pos - textDelimiter.size());
            } else {
                cells << line.mid(pos);
                info.isEnded = false;
            }
            break;
        }
        const int next = line.indexOf(separator, pos);
        if (next < 0) {
            cells << line.mid(pos);
            break;
        }
        cells << line.mid(pos, next - pos);
        if (next == length - separator.size())
            cells << QString(QLatin1String(""));
        pos = next + separator.size();
    }
    return removeTextDelimiters(cells, textDelimiter);
}

int findMiddleElementPositioin(const QString &line, int startPos, const QString &separator,
                               const QString &textDelimiter)
{
    if (line.isEmpty() || startPos < 0 || startPos >= line.size() || separator.isEmpty()
        || textDelimiter.isEmpty())
        return -1;
    const QString closing = textDelimiter + separator;
    int from = startPos;
    while (true) {
        const int hit = line.indexOf(closing, from);
        if (hit < 0)
            return -1;
        if (delimitersBackwards(line, hit, startPos, textDelimiter) % 2 == 1)
            return hit;
        from = hit + closing.size();
    }
}

bool isElementLast(const QString &line, int startPos, const QString &separator, const QString &textDelimiter)
{
    if (line.isEmpty() || startPos < 0 || separator.isEmpty() || textDelimiter.isEmpty()
        || !line.endsWith(textDelimiter))
        return false;
    return delimitersBackwards(line, line.size() - 1, startPos, textDelimiter) % 2 == 1;
}

QStringList removeTextDelimiters(const QStringList &elements, const QString &textDelimiter)
{
    if (elements.isEmpty() || textDelimiter.isEmpty())
        return elements;
    const QString doubled = textDelimiter + textDelimiter;
    QStringList cleaned = elements;
    for (QString &cell : cleaned) {
        if (cell.startsWith(textDelimiter))
            cell.remove(0, textDelimiter.size());
        if (cell.endsWith(textDelimiter))
            cell.chop(textDelimiter.size());
        if (cell.contains(doubled))
            cell.replace(doubled, textDelimiter);
    }
    return cleaned;
}

} // namespace ReaderPrivate
} // namespace QtCSV
