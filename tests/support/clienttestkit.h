#pragma once

// Helpers for the tests of the smaller marketplace clients: reading back what
// the stand-in server received, and pictures with and without EXIF data.

#include "storage/cryptkeys.h"
#include "storage/simplecrypt.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrl>

namespace ClientTestKit {

using Form = QList<QPair<QString, QString>>;

inline QString scrambled(const QString &plain)
{
    return SimpleCrypt(CryptKeys::accountKey()).encryptToString(plain);
}

// A form body split into its fields, in order, each decoded once.
inline Form decodeForm(const QByteArray &body)
{
    Form form;
    if (body.isEmpty())
        return form;
    for (const QByteArray &pair : body.split('&')) {
        const int equals = pair.indexOf('=');
        form << qMakePair(QUrl::fromPercentEncoding(pair.left(equals)),
                          equals < 0 ? QString() : QUrl::fromPercentEncoding(pair.mid(equals + 1)));
    }
    return form;
}

inline QStringList fieldNames(const Form &form)
{
    QStringList names;
    for (const auto &field : form)
        names << field.first;
    return names;
}

// The first value of a field; a null text when the field is absent.
inline QString fieldValue(const Form &form, const QString &name)
{
    for (const auto &field : form) {
        if (field.first == name)
            return field.second.isNull() ? QStringLiteral("") : field.second;
    }
    return QString();
}

struct Part
{
    QByteArray disposition;
    QByteArray contentType;
    QByteArray body;
};

// The parts of a multipart body with the given boundary.
inline QList<Part> multipartParts(const QByteArray &body, const QByteArray &boundary)
{
    QList<Part> parts;
    const QByteArray marker = "--" + boundary;
    int position = body.indexOf(marker);
    while (position >= 0) {
        const int start = position + marker.size();
        if (body.mid(start, 2) == "--")
            break;
        const int next = body.indexOf(marker, start);
        if (next < 0)
            break;
        const QByteArray chunk = body.mid(start + 2, next - start - 4); // without the CRLF pairs around it
        const int headerEnd = chunk.indexOf("\r\n\r\n");
        Part part;
        for (const QByteArray &line : chunk.left(headerEnd).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (trimmed.toLower().startsWith("content-disposition:"))
                part.disposition = trimmed.mid(20).trimmed();
            else if (trimmed.toLower().startsWith("content-type:"))
                part.contentType = trimmed.mid(13).trimmed();
        }
        part.body = chunk.mid(headerEnd + 4);
        parts << part;
        position = next;
    }
    return parts;
}

// A port on this machine on which nobody listens.
inline quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

inline QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

// A JPEG whose top half is red and bottom half blue, with an EXIF block
// carrying the orientation (none when 0).
inline QByteArray jpegWithOrientation(int width, int height, int orientation)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter(&image).fillRect(0, 0, width, height / 2, Qt::red);
    const QByteArray jpeg = encoded(image, "JPEG");
    if (orientation == 0)
        return jpeg;
    QByteArray block("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 32);
    block[24] = char(orientation);
    QByteArray app1("\xFF\xE1", 2);
    app1.append(char((block.size() + 2) >> 8)).append(char((block.size() + 2) & 0xFF));
    return jpeg.left(2) + app1 + block + jpeg.mid(2);
}

// A PNG that is transparent except for a green square in its middle.
inline QByteArray transparentPng(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter(&image).fillRect(width / 4, height / 4, width / 2, height / 2, Qt::green);
    return encoded(image, "PNG");
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace ClientTestKit
