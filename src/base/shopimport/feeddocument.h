#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <QXmlStreamWriter>

// One XML ad feed file: the byte-order mark and declaration, the root element, and one
// element per line, indented with tabs by depth. Values go through the XML writer, so
// the document stays well-formed whatever the ads hold.
class FeedDocument
{
public:
    // Replaces the file; false when it cannot be written.
    bool open(const QString &path, const QString &root);
    // <tag>value</tag> on a line of its own; `cdata` wraps the value in CDATA sections.
    void element(int depth, const QString &tag, const QString &value, bool cdata, const char *lineEnd = "\n");
    // <tag/> on a line of its own.
    void emptyElement(int depth, const QString &tag);
    void start(int depth, const QString &tag, const char *lineEnd = "\n");
    void end(int depth, const char *lineEnd = "\n");
    // One PICTURE with its PICTUREURL per address, inside PICTURES.
    void pictures(int depth, const QStringList &urls);
    // Closes the root and gives the whole text as written (without the byte-order mark).
    QString finish();

    // A tag made of the letters, digits, "_" and "-" of a text (blanks become "_"); empty
    // when nothing of it is left or it does not begin with a letter or "_".
    static QString tagName(const QString &text);

private:
    void indent(int depth);

    QFile m_file;
    QXmlStreamWriter m_writer;
};
