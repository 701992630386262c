#include "craftedpictures.h"

#include "compressedbody.h"
#include "exiffixtures.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPair>
#include <QtEndian>

#include <zlib.h>

namespace {

void putBig32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

void putLittle(QByteArray &out, quint32 value, int count)
{
    for (int i = 0; i < count; ++i)
        out += char(value >> (8 * i));
}

void putChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    putBig32(png, quint32(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    png += typed;
    putBig32(png, quint32(crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size()))));
}

// The pseudo-random numbers of the noise pictures: the same pictures every run.
quint32 nextNoise(quint32 &state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

qint64 statusKilobytes(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

} // namespace

QByteArray CraftedPictures::pngBomb(int width, int height)
{
    QByteArray header;
    putBig32(header, quint32(width));
    putBig32(header, quint32(height));
    header += QByteArray("\x08\x00\x00\x00\x00", 5); // 8-bit grey, no interlace
    QByteArray png("\x89PNG\r\n\x1A\n", 8);
    putChunk(png, "IHDR", header);
    // Each row: its filter byte (none) and a zero byte per pixel.
    putChunk(png, "IDAT", zlibOfZeros(qint64(height) * (width + 1)));
    putChunk(png, "IEND", QByteArray());
    return png;
}

QByteArray CraftedPictures::gifBomb(int width, int height)
{
    QByteArray gif("GIF89a", 6);
    putLittle(gif, quint32(width), 2);
    putLittle(gif, quint32(height), 2);
    gif += QByteArray("\x80\x00\x00\xff\xff\xff\x00\x00\x00", 9); // two colours
    gif += QByteArray("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b", 16);
    return gif;
}

QByteArray CraftedPictures::icoWith(const QByteArray &png)
{
    QByteArray ico("\x00\x00\x01\x00\x01\x00", 6);
    ico += QByteArray("\x00\x00\x00\x00\x01\x00\x20\x00", 8); // "256" wide and high, 32 bits
    putLittle(ico, quint32(png.size()), 4);
    putLittle(ico, 22, 4);
    return ico + png;
}

QByteArray CraftedPictures::noisyJpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, nextNoise(state));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

QByteArray CraftedPictures::noisyGif(int width, int height)
{
    quint32 state = 54321;
    QByteArray gif("GIF89a", 6);
    putLittle(gif, quint32(width), 2);
    putLittle(gif, quint32(height), 2);
    gif += QByteArray("\xf7\x00\x00", 3);
    for (int i = 0; i < 768; ++i)
        gif += char(nextNoise(state));
    gif += ',';
    putLittle(gif, 0, 4);
    putLittle(gif, quint32(width), 2);
    putLittle(gif, quint32(height), 2);
    gif += QByteArray("\x00\x08", 2); // no own colours; codes of 8-bit pixels
    // Nine-bit codes only: a clear code every 250 pixels keeps the table from needing ten bits.
    QByteArray coded;
    quint32 bits = 0;
    int count = 0;
    const auto put = [&](quint32 code) {
        bits |= code << count;
        count += 9;
        for (; count >= 8; count -= 8, bits >>= 8)
            coded += char(bits);
    };
    for (int i = 0; i < width * height; ++i) {
        if (i % 250 == 0)
            put(256);
        put(nextNoise(state) & 0xFF);
    }
    put(257);
    if (count > 0)
        coded += char(bits);
    for (int at = 0; at < coded.size(); at += 255) {
        const QByteArray block = coded.mid(at, 255);
        gif += char(block.size());
        gif += block;
    }
    return gif + QByteArray("\x00\x3b", 2);
}

QByteArray CraftedPictures::svgzBomb(qint64 inflated)
{
    const QByteArray head("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\"><!--");
    const QByteArray tail("--><rect width=\"100\" height=\"100\"/></svg>");
    const QByteArray block(1024 * 1024, 'A');
    const qint64 blocks = qMax<qint64>(1, (inflated - head.size() - tail.size()) / block.size());
    return gzipOfRepeated(head, block, blocks, tail);
}

QByteArray CraftedPictures::svgEmbedding(const QByteArray &png)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "width=\"100\" height=\"100\"><image width=\"100\" height=\"100\" xlink:href=\"data:image/png;base64,"
        + png.toBase64() + "\"/></svg>";
}

QByteArray CraftedPictures::svgNaming(const QString &path)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "width=\"100\" height=\"100\"><image width=\"100\" height=\"100\" xlink:href=\""
        + path.toUtf8().toPercentEncoding("/") + "\"/></svg>";
}

QByteArray CraftedPictures::tiffClaiming(int width, int height)
{
    // Little-endian TIFF, its one directory right behind the header.
    QByteArray tiff("II*\x00", 4);
    putLittle(tiff, 8, 4);
    const QList<QPair<quint16, quint32>> entries{{256, quint32(width)}, {257, quint32(height)}, {258, 8}, {259, 1},
                                                 {262, 1},  {273, 0},  {278, quint32(height)}, {279, 16}};
    const quint32 data = 8 + 2 + 12 * quint32(entries.size()) + 4;
    putLittle(tiff, quint32(entries.size()), 2);
    for (const auto &entry : entries) {
        putLittle(tiff, entry.first, 2);
        putLittle(tiff, 4, 2); // LONG
        putLittle(tiff, 1, 4);
        putLittle(tiff, entry.first == 273 ? data : entry.second, 4);
    }
    putLittle(tiff, 0, 4);
    return tiff + QByteArray(16, '\0');
}

QByteArray CraftedPictures::bmpClaiming(int width, int height)
{
    QByteArray bmp("BM", 2);
    putLittle(bmp, 54 + 64, 4);
    putLittle(bmp, 0, 4);
    putLittle(bmp, 54, 4);
    putLittle(bmp, 40, 4);
    putLittle(bmp, quint32(width), 4);
    putLittle(bmp, quint32(height), 4);
    putLittle(bmp, 1, 2);
    putLittle(bmp, 24, 2);
    putLittle(bmp, 0, 4);
    putLittle(bmp, 0, 4);
    putLittle(bmp, 2835, 4);
    putLittle(bmp, 2835, 4);
    putLittle(bmp, 0, 4);
    putLittle(bmp, 0, 4);
    return bmp + QByteArray(64, '\0');
}

QList<CraftedPictures::Crafted> CraftedPictures::everyRoad(const QString &privateFile)
{
    const QString notAPicture = QStringLiteral("Die Datei ist kein Bild");
    const QImage image = twoColourImage(64, 48);
    return {{QStringLiteral("photo.jpg"), noisyJpeg(64, 48), QStringLiteral("jpeg"), QString()},
            {QStringLiteral("photo.png"), encode(image, "PNG"), QStringLiteral("png"), QString()},
            {QStringLiteral("photo.gif"), noisyGif(64, 48), QStringLiteral("gif"), QString()},
            {QStringLiteral("photo.webp"), encode(image, "WEBP"), QStringLiteral("webp"), QString()},
            {QStringLiteral("photo.bmp"), encode(image, "BMP"), QStringLiteral("bmp"), QString()},
            {QStringLiteral("other.jpg"), encode(image, "PNG"), QStringLiteral("png"), QString()},
            {QStringLiteral("bomb.svgz"), svgzBomb(1500LL * 1024 * 1024), QString(), notAPicture},
            {QStringLiteral("giant.svg"), svgEmbedding(pngBomb(20000, 20000)), QString(), notAPicture},
            {QStringLiteral("private.svg"), svgNaming(privateFile), QString(), notAPicture},
            // A small photo with 30 MB behind its end marker: only its size makes it unfit.
            {QStringLiteral("large.jpg"), noisyJpeg(64, 48) + QByteArray(30 * 1000 * 1000, '\0'), QString(),
             QStringLiteral("Das Bild ist größer als 20 MB")},
            {QStringLiteral("giant.tif"), tiffClaiming(100000, 100000), QString(), notAPicture},
            {QStringLiteral("giant.ico"), icoWith(pngBomb(30000, 30000)), QString(), notAPicture},
            {QStringLiteral("giant.bmp"), bmpClaiming(100000, 100000), QString(),
             QStringLiteral("Das Bild ist mit 100000 × 100000 Pixeln zu groß")},
            {QStringLiteral("page.jpg"), QByteArray("<html><body>Nicht gefunden</body></html>"), QString(), notAPicture}};
}

PeakMemoryGrowth::PeakMemoryGrowth()
{
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (reset.open(QIODevice::WriteOnly))
        reset.write("5");
    m_start = statusKilobytes("VmHWM");
}

qint64 PeakMemoryGrowth::mebibytes() const
{
    return (statusKilobytes("VmHWM") - m_start) / 1024;
}

QList<CraftedPictures::Served> CraftedPictures::unfitAmongFit()
{
    return {{QStringLiteral("bomb.png"), pngBomb(30000, 30000)},
            {QStringLiteral("real.jpg"), noisyJpeg(64, 48)},
            {QStringLiteral("half.jpg"), noisyJpeg(640, 480).left(20000)},
            {QStringLiteral("page.html"), QByteArray("<html><body>Nicht gefunden</body></html>")},
            {QStringLiteral("screen.gif"), gifBomb(16000, 16000)},
            {QStringLiteral("other.jpg"), encode(twoColourImage(40, 30), "PNG")}};
}

QString CraftedPictures::unfitAmongFitText()
{
    return QStringLiteral("4 Bild(er) nicht übernommen: bomb.png: Das Bild ist mit 30000 × 30000 Pixeln zu groß; "
                          "half.jpg: Das Bild ist unvollständig; page.html: Die Datei ist kein Bild; …");
}
