#pragma once

// Pictures for tests of picture handling: a two-coloured image that shows a
// turn, encoded bytes, and hand-made EXIF blocks placed into a JPEG.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QtEndian>

namespace {

// A picture whose top half is red and bottom half blue, so a turn shows.
inline QImage twoColourImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width, height / 2, Qt::red);
    painter.fillRect(0, height / 2, width, height - height / 2, Qt::blue);
    return image;
}

inline QByteArray encode(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

template <typename T>
inline void putNumber(QByteArray &out, T v, bool intel)
{
    char b[sizeof(T)];
    if (intel)
        qToLittleEndian(v, b);
    else
        qToBigEndian(v, b);
    out.append(b, int(sizeof(T)));
}

inline void put16(QByteArray &out, quint16 v, bool intel) { putNumber(out, v, intel); }
inline void put32(QByteArray &out, quint32 v, bool intel) { putNumber(out, v, intel); }

struct Entry
{
    quint16 tag;
    quint16 type;
    quint32 count;
    quint32 value; // SHORT values sit left-justified in the value field
};

// An EXIF block: header, TIFF header and one IFD0 with the given entries.
inline QByteArray exifBlock(const QList<Entry> &entries, bool intel = true,
                     quint32 ifdOffset = 8, const QByteArray &tail = QByteArray())
{
    QByteArray out("Exif\0\0", 6);
    out += intel ? "II" : "MM";
    put16(out, 42, intel);
    put32(out, ifdOffset, intel);
    put16(out, quint16(entries.size()), intel);
    for (const Entry &e : entries) {
        put16(out, e.tag, intel);
        put16(out, e.type, intel);
        put32(out, e.count, intel);
        if (e.type == 3 && e.count == 1) {
            put16(out, quint16(e.value), intel);
            put16(out, 0, intel);
        } else {
            put32(out, e.value, intel);
        }
    }
    put32(out, 0, intel); // no next directory
    return out + tail;
}

inline QByteArray orientationBlock(quint16 orientation, bool intel = true)
{
    return exifBlock({{0x0112, 3, 1, orientation}}, intel);
}

// Puts an APP1 segment holding the block right behind the start-of-image marker.
inline QByteArray withApp1(const QByteArray &jpeg, const QByteArray &block)
{
    QByteArray out = jpeg.left(2);
    out += "\xFF\xE1";
    QByteArray length;
    put16(length, quint16(block.size() + 2), false);
    return out + length + block + jpeg.mid(2);
}

} // namespace
