#include "shopimport/feeddocument.h"

#include <QRegularExpression>

namespace {

// Characters XML 1.0 does not allow at all are dropped.
QString xmlText(const QString &text)
{
    QString clean;
    clean.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u >= 0x20 || u == '\t' || u == '\n' || u == '\r')
            clean += c;
    }
    return clean;
}

} // namespace

bool FeedDocument::open(const QString &path, const QString &root)
{
    QFile::remove(path);
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return false;
    m_file.write("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n");
    m_writer.setDevice(&m_file);
    m_writer.setCodec("UTF-8");
    m_writer.setAutoFormatting(false);
    m_writer.writeStartElement(root);
    m_writer.writeCharacters(QStringLiteral("\n"));
    return true;
}

void FeedDocument::indent(int depth)
{
    m_writer.writeCharacters(QString(depth, QLatin1Char('\t')));
}

void FeedDocument::element(int depth, const QString &tag, const QString &value, bool cdata, const char *lineEnd)
{
    indent(depth);
    m_writer.writeStartElement(tag);
    if (cdata)
        m_writer.writeCDATA(xmlText(value));
    else
        m_writer.writeCharacters(xmlText(value));
    m_writer.writeEndElement();
    m_writer.writeCharacters(QLatin1String(lineEnd));
}

void FeedDocument::emptyElement(int depth, const QString &tag)
{
    indent(depth);
    m_writer.writeEmptyElement(tag);
    m_writer.writeCharacters(QStringLiteral("\n"));
}

void FeedDocument::start(int depth, const QString &tag, const char *lineEnd)
{
    indent(depth);
    m_writer.writeStartElement(tag);
    m_writer.writeCharacters(QLatin1String(lineEnd));
}

void FeedDocument::end(int depth, const char *lineEnd)
{
    indent(depth);
    m_writer.writeEndElement();
    m_writer.writeCharacters(QLatin1String(lineEnd));
}

void FeedDocument::pictures(int depth, const QStringList &urls)
{
    start(depth, QStringLiteral("PICTURES"));
    for (const QString &url : urls) {
        start(depth + 1, QStringLiteral("PICTURE"));
        element(depth + 2, QStringLiteral("PICTUREURL"), url, false);
        end(depth + 1);
    }
    end(depth);
}

QString FeedDocument::finish()
{
    m_writer.writeEndElement();
    m_file.flush();
    m_file.seek(0);
    QByteArray bytes = m_file.readAll();
    m_file.close();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return QString::fromUtf8(bytes);
}

QString FeedDocument::tagName(const QString &text)
{
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_-]"));
    QString tag = text;
    tag.replace(QLatin1Char(' '), QLatin1Char('_'));
    tag.remove(other);
    if (tag.isEmpty() || !(tag.at(0).isLetter() || tag.at(0) == QLatin1Char('_')))
        return QString();
    return tag;
}
