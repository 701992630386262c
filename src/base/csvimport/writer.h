#pragma once

#include <QString>
#include <QStringList>

class QIODevice;
class QTextCodec;

namespace QtCSV {

class AbstractData;

// Writes a table as CSV text into a file.
class Writer
{
public:
    enum WriteMode
    {
        REWRITE = 0,
        APPEND
    };

    Writer() = delete;

    static bool write(const QString &filePath, const AbstractData &data,
                      const QString &separator = QStringLiteral(","),
                      const QString &textDelimiter = QStringLiteral("\""),
                      const WriteMode &mode = REWRITE,
                      const QStringList &header = QStringList(),
                      const QStringList &footer = QStringList(),
                      QTextCodec *codec = nullptr);

private:
    static bool appendToFile(const QString &filePath, const AbstractData &data,
                             const QString &separator, const QString &textDelimiter,
                             const QStringList &header, const QStringList &footer,
                             QTextCodec *codec);
    static bool overwriteFile(const QString &filePath, const AbstractData &data, const QString &separator,
                              const QString &textDelimiter, const QStringList &header, const QStringList &footer,
                              QTextCodec *codec);
    static bool writeContent(QIODevice &device, const AbstractData &data, const QString &separator,
                             const QString &textDelimiter, const QStringList &header, const QStringList &footer,
                             QTextCodec *codec);
    static QString formatLine(const QStringList &cells, const QString &separator,
                              const QString &textDelimiter);
};

} // namespace QtCSV
