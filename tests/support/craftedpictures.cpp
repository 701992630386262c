#include "craftedpictures.h"

#include "compressedbody.h"
#include "exiffixtures.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPair>
#include <QtEndian>

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
// jpeglib.h wants the standard types it names declared before it.
#include <jpeglib.h>

#include <utility>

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

void putLittleAt(QByteArray &out, int at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = char(value >> (8 * i));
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

// Bits written most significant first, as JPEG's coded data are, a 0xFF byte followed by a zero.
class JpegBits
{
public:
    void put(quint32 value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            m_byte = quint8(m_byte << 1 | ((value >> i) & 1));
            if (++m_count == 8)
                flush();
        }
    }
    // The last byte filled up with ones.
    QByteArray take()
    {
        if (m_count > 0)
            put(0xFF, 8 - m_count);
        return std::exchange(m_bytes, QByteArray());
    }

private:
    void flush()
    {
        m_bytes += char(m_byte);
        if (m_byte == 0xFF)
            m_bytes += '\0';
        m_byte = 0;
        m_count = 0;
    }
    QByteArray m_bytes;
    quint8 m_byte = 0;
    int m_count = 0;
};

QByteArray jpegSegment(quint8 marker, const QByteArray &data)
{
    const int length = data.size() + 2;
    return QByteArray("\xFF", 1) + char(marker) + char(length >> 8) + char(length & 0xFF) + data;
}

// A Huffman table of the symbols given, each with a code as long as its entry in `lengths`.
QByteArray huffmanTable(quint8 classAndId, const QList<QPair<int, quint8>> &codes)
{
    QByteArray counts(16, '\0');
    QByteArray symbols;
    for (const auto &code : codes) {
        counts[code.first - 1] = char(counts.at(code.first - 1) + 1);
        symbols += char(code.second);
    }
    return jpegSegment(0xC4, char(classAndId) + counts + symbols);
}

// The parts of repeatedScans(): everything up to the AC scans, one AC scan, the end.
struct ScanParts
{
    QByteArray head;
    QByteArray scan;
};

ScanParts repeatedScanParts(int width, int height)
{
    const qint64 blocks = qint64((width + 7) / 8) * ((height + 7) / 8);
    // End-of-band runs of 32,767 blocks (EOB14 and 14 bits), the rest in one shorter run.
    const qint64 rest = blocks % 32767;
    int restBits = 0;
    while (rest >> (restBits + 1))
        ++restBits;
    QByteArray head("\xFF\xD8", 2);
    head += jpegSegment(0xDB, QByteArray(1, '\0') + QByteArray(64, '\1'));
    QByteArray frame("\x08", 1);
    frame += char(height >> 8) + QByteArray(1, char(height & 0xFF)) + char(width >> 8) + char(width & 0xFF);
    frame += QByteArray("\x01\x01\x11\x00", 4); // one grey component
    head += jpegSegment(0xC2, frame);
    // DC: every difference zero, one bit a block. AC: the two runs, two bits each.
    head += huffmanTable(0x00, {{1, 0x00}});
    const quint8 restSymbol = rest > 0 && restBits < 14 ? quint8(restBits << 4) : 0x01;
    head += huffmanTable(0x10, {{2, 0xE0}, {2, restSymbol}});
    head += jpegSegment(0xDA, QByteArray("\x01\x01\x00\x00\x00\x00", 6));
    JpegBits dc;
    for (qint64 i = 0; i < blocks; ++i)
        dc.put(0, 1);
    head += dc.take();
    JpegBits ac;
    for (qint64 left = blocks; left > 0;) {
        const qint64 run = qMin<qint64>(left, 32767);
        int bits = 0;
        while (run >> (bits + 1))
            ++bits;
        ac.put(bits == 14 ? 0 : 1, 2);
        ac.put(quint32(run - (qint64(1) << bits)), bits);
        left -= run;
    }
    return {head, jpegSegment(0xDA, QByteArray("\x01\x01\x00\x01\x3F\x00", 6)) + ac.take()};
}

QImage noise(int width, int height, quint32 state)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, nextNoise(state));
    }
    return image;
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

QByteArray CraftedPictures::pngOfZeros(int width, int height, int bitDepth, int colourType, bool interlaced)
{
    QByteArray header;
    putBig32(header, quint32(width));
    putBig32(header, quint32(height));
    header += char(bitDepth);
    header += char(colourType);
    header += QByteArray(2, '\0');
    header += char(interlaced ? 1 : 0);
    const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    // Each row of each pass: its filter byte and its pixels; a pass without pixels has no rows.
    const auto rowsOf = [&](int left, int step, int top, int down) {
        const qint64 columns = width > left ? (width - left + step - 1) / step : 0;
        const qint64 rows = height > top ? (height - top + down - 1) / down : 0;
        return columns == 0 ? 0 : rows * (1 + (columns * channels * bitDepth + 7) / 8);
    };
    qint64 raw = 0;
    if (interlaced) {
        const int passes[7][4] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                  {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
        for (const auto &pass : passes)
            raw += rowsOf(pass[0], pass[1], pass[2], pass[3]);
    } else {
        raw = rowsOf(0, 1, 0, 1);
    }
    QByteArray png("\x89PNG\r\n\x1A\n", 8);
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", zlibOfZeros(raw));
    putChunk(png, "IEND", QByteArray());
    return png;
}

QByteArray CraftedPictures::pngCutInItsData(const QByteArray &png)
{
    QByteArray before;
    QByteArray data;
    for (int at = 8; at + 12 <= png.size();) {
        const int length = int(qFromBigEndian<quint32>(png.constData() + at));
        const QByteArray type = png.mid(at + 4, 4);
        if (type == "IDAT")
            data += png.mid(at + 8, length);
        else if (type != "IEND" && data.isEmpty())
            before += png.mid(at, length + 12);
        at += length + 12;
    }
    QByteArray cut = png.left(8) + before;
    putChunk(cut, "IDAT", data.left(data.size() / 2));
    putChunk(cut, "IEND", QByteArray());
    return cut;
}

QByteArray CraftedPictures::jpegCutWithItsEnd(const QByteArray &jpeg)
{
    return jpeg.left(jpeg.size() / 2) + QByteArray("\xFF\xD9", 2);
}

QByteArray CraftedPictures::repeatedScans(int width, int height, int acScans)
{
    const ScanParts parts = repeatedScanParts(width, height);
    return parts.head + parts.scan.repeated(acScans) + QByteArray("\xFF\xD9", 2);
}

QByteArray CraftedPictures::repeatedScansOfSize(int width, int height, qint64 bytes)
{
    const ScanParts parts = repeatedScanParts(width, height);
    const qint64 scans = (bytes - parts.head.size() - 2) / parts.scan.size();
    return repeatedScans(width, height, int(qMax<qint64>(0, scans)));
}

QByteArray CraftedPictures::gradientJpeg(int width, int height, bool progressive, const QByteArray &tag)
{
    QImage image(width, height, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, width, height);
        gradient.setColorAt(0, QColor(200, 120, 40));
        gradient.setColorAt(1, QColor(30, 90, 180));
        painter.fillRect(image.rect(), gradient);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    if (tag.isEmpty())
        return bytes;
    return bytes.left(2) + jpegSegment(0xFE, tag) + bytes.mid(2);
}

QByteArray CraftedPictures::rleBitmap(int width, int height)
{
    QByteArray bmp("BM", 2);
    putLittle(bmp, 14 + 40 + 1024 + 2, 4);
    putLittle(bmp, 0, 4);
    putLittle(bmp, 14 + 40 + 1024, 4);
    putLittle(bmp, 40, 4);
    putLittle(bmp, quint32(width), 4);
    putLittle(bmp, quint32(height), 4);
    putLittle(bmp, 1, 2);
    putLittle(bmp, 8, 2);
    putLittle(bmp, 1, 4); // run-length coded
    putLittle(bmp, 2, 4);
    putLittle(bmp, 2835, 4);
    putLittle(bmp, 2835, 4);
    putLittle(bmp, 256, 4);
    putLittle(bmp, 0, 4);
    for (int i = 0; i < 256; ++i)
        putLittle(bmp, quint32(i * 0x010101), 4);
    // Jumps of up to 255 rows to the last, and the end of the picture there.
    QByteArray runs;
    for (int row = 0; row < height - 1; row += 255)
        runs += QByteArray("\x00\x02\x00", 3) + char(qMin(255, height - 1 - row));
    runs += QByteArray("\x00\x01", 2);
    putLittleAt(bmp, 2, quint32(bmp.size() + runs.size()));
    putLittleAt(bmp, 34, quint32(runs.size()));
    return bmp + runs;
}

QByteArray CraftedPictures::rleBitmapCut(int width, int height, int rows)
{
    QByteArray bmp = rleBitmap(width, height);
    bmp.chop(bmp.size() - (14 + 40 + 1024));
    QByteArray runs;
    for (int row = 0; row < rows; ++row) {
        for (int left = width; left > 0; left -= 255)
            runs += char(qMin(255, left)) + QByteArray(1, char(row % 256));
        runs += QByteArray("\x00\x00", 2);
    }
    runs += QByteArray("\x00\x01", 2);
    putLittleAt(bmp, 2, quint32(bmp.size() + runs.size()));
    putLittleAt(bmp, 34, quint32(runs.size()));
    return bmp + runs;
}

QByteArray CraftedPictures::pngWithTexts(int chunks, qint64 inflated)
{
    // Behind the header, where a decoder reads them before the picture's data.
    QByteArray png = encode(twoColourImage(16, 16), "PNG");
    const int header = 8 + 25;
    QByteArray texts;
    // Letters, not zeros: a text of zeros ends at its first byte for a reader.
    const QByteArray packed = qCompress(QByteArray(int(inflated), 'A'), 9).mid(4);
    for (int i = 0; i < chunks; ++i)
        putChunk(texts, "zTXt", "Comment " + QByteArray::number(i + 1) + QByteArray(1, '\0') + QByteArray(1, '\0') + packed);
    return png.left(header) + texts + png.mid(header);
}

QByteArray CraftedPictures::pngPaddedTo(const QByteArray &png, qint64 size)
{
    const int end = png.size() - 12;
    QByteArray pad;
    putChunk(pad, "pdNg", QByteArray(int(qMax<qint64>(0, size - png.size() - 12)), '\x55'));
    return png.left(end) + pad + png.mid(end);
}

QList<QByteArray> CraftedPictures::pngChunks(const QByteArray &png)
{
    QList<QByteArray> kinds;
    for (int at = 8; at + 12 <= png.size();) {
        kinds << png.mid(at + 4, 4);
        at += int(qFromBigEndian<quint32>(png.constData() + at)) + 12;
    }
    return kinds;
}

QByteArray CraftedPictures::losslessWebp(int width, int height)
{
    // Bits least significant first, as the lossless format writes them.
    QByteArray stream;
    quint64 bits = 0;
    int count = 0;
    const auto put = [&](quint32 value, int length) {
        bits |= quint64(value) << count;
        count += length;
        for (; count >= 8; count -= 8, bits >>= 8)
            stream += char(bits & 0xFF);
    };
    put(0x2F, 8);
    put(quint32(width - 1), 14);
    put(quint32(height - 1), 14);
    put(0, 1); // no alpha
    put(0, 3); // version
    put(0, 1); // no transform
    put(0, 1); // no colour cache
    put(0, 1); // one set of codes for the whole picture
    // Green, red, blue and alpha each one symbol of eight bits, distances one of a bit: a code
    // of one symbol takes no bits, so no pixel does.
    for (const quint32 symbol : {0x60u, 0x90u, 0xC0u, 0xFFu}) {
        put(1, 1); // simple
        put(0, 1); // one symbol
        put(1, 1); // of eight bits
        put(symbol, 8);
    }
    put(1, 1);
    put(0, 1);
    put(0, 1);
    put(0, 1);
    if (count > 0)
        put(0, 8 - count);
    if (stream.size() % 2)
        stream += '\0';
    QByteArray webp("RIFF", 4);
    putLittle(webp, quint32(4 + 8 + stream.size()), 4);
    webp += "WEBPVP8L";
    putLittle(webp, quint32(stream.size()), 4);
    return webp + stream;
}

QByteArray CraftedPictures::madeJpeg(int width, int height, const JpegMaking &making)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    const int channels = making.grey ? 1 : making.cmyk ? 4 : 3;
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = channels;
    info.in_color_space = making.grey ? JCS_GRAYSCALE : making.cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, making.quality, TRUE);
    info.comp_info[0].h_samp_factor = making.wide;
    info.comp_info[0].v_samp_factor = making.high;
    info.arith_code = making.arithmetic ? TRUE : FALSE;
    info.restart_in_rows = making.restartRows;
    if (making.progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    QByteArray row(width * channels, '\0');
    quint32 state = 777;
    while (info.next_scanline < info.image_height) {
        const int y = int(info.next_scanline);
        const bool flat = making.flatLowerHalf && y >= height / 2;
        for (int x = 0; x < width; ++x) {
            const int grain = flat ? 0 : int(nextNoise(state) % 13) - 6;
            const int values[4] = {40 + 170 * x / width, 200 - 120 * y / height, 90 + 60 * (x + y) / (width + height),
                                   30 + 50 * y / height};
            for (int c = 0; c < channels; ++c)
                row[channels * x + c] = char(qBound(0, values[c] + grain, 255));
        }
        JSAMPROW line = reinterpret_cast<JSAMPROW>(row.data());
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const QByteArray jpeg(reinterpret_cast<const char *>(buffer), int(size));
    std::free(buffer);
    return jpeg;
}

QByteArray CraftedPictures::jpegWithoutLastScans(const QByteArray &jpeg, int scans)
{
    // The starts of the scans, found as the decoder finds them: coded data hold no marker.
    QList<int> starts;
    for (int at = jpeg.indexOf("\xFF\xDA"); at >= 0; at = jpeg.indexOf("\xFF\xDA", at + 2))
        starts << at;
    return jpeg.left(starts.value(starts.size() - scans, jpeg.size() - 2)) + QByteArray("\xFF\xD9", 2);
}

QByteArray CraftedPictures::textStartingLikeABitmap()
{
    return QByteArray("BMW 320d Touring, Ersatzteile aus Teilschlachtung: Scheinwerfer links, Spiegel, "
                      "Felgen 17 Zoll. Abholung in Bremen oder Versand gegen Aufpreis.\n");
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
    return encode(noise(width, height, 12345), "JPEG");
}

QByteArray CraftedPictures::noisyPng(int width, int height)
{
    return encode(noise(width, height, 4242), "PNG");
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
            {QStringLiteral("page.jpg"), QByteArray("<html><body>Nicht gefunden</body></html>"), QString(), notAPicture},
            {QStringLiteral("page.bmp"), textStartingLikeABitmap(), QString(), notAPicture},
            {QStringLiteral("runs.bmp"), rleBitmap(4000, 3000), QStringLiteral("bmp"), QString()},
            {QStringLiteral("scans.jpg"), repeatedScans(7000, 7000, 15000), QString(),
             QStringLiteral("Das Bild ist in 15001 Durchgängen gespeichert, sein Entpacken würde zu lange dauern")},
            {QStringLiteral("deep.png"), pngOfZeros(7000, 7000, 16, 6), QString(),
             QStringLiteral("Das Bild braucht entpackt 374 MB Speicher, mehr als die erlaubten 200 MB")},
            {QStringLiteral("cut.png"), pngCutInItsData(noisyPng(48, 32)), QString(),
             QStringLiteral("Das Bild kann nicht gelesen werden")},
            {QStringLiteral("cut.jpg"), jpegCutWithItsEnd(noisyJpeg(640, 480)), QString(),
             QStringLiteral("Das Bild ist unvollständig")}};
}

PeakMemoryGrowth::PeakMemoryGrowth()
{
    {
        // Written through at once: the peak read below is the one after the reset.
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (reset.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            reset.write("5");
    }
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
    return QStringLiteral("4 Bilder nicht übernommen: bomb.png: Das Bild ist mit 30000 × 30000 Pixeln zu groß; "
                          "half.jpg: Das Bild ist unvollständig; page.html: Die Datei ist kein Bild; …");
}
