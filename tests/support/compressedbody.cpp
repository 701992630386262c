#include "compressedbody.h"

#include <zlib.h>

QByteArray gzipped(const QByteArray &data)
{
    z_stream zs = {};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&zs, uLong(data.size()))) + 32, Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(int(zs.total_out));
    deflateEnd(&zs);
    return out;
}

namespace {

// Deflates `count` bytes of the data (zeros, mostly) into `packed`, with the flush asked for.
void packZeros(z_stream &stream, const QByteArray &zeros, qint64 count, int flush, QByteArray &packed)
{
    char out[64 * 1024];
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
    stream.avail_in = uInt(count);
    do {
        stream.next_out = reinterpret_cast<Bytef *>(out);
        stream.avail_out = sizeof out;
        deflate(&stream, flush);
        packed.append(out, int(sizeof out - stream.avail_out));
    } while (stream.avail_out == 0);
}

} // namespace

QByteArray gzipOfZeros(qint64 size)
{
    z_stream stream = {};
    // 16 + 15: a gzip header around a deflate stream with a 32 KB window.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + 15, 9, Z_DEFAULT_STRATEGY);
    const QByteArray zeros(1024 * 1024, '\0');
    QByteArray packed;
    qint64 left = size;
    do {
        const int chunk = int(qMin<qint64>(left, zeros.size()));
        left -= chunk;
        packZeros(stream, zeros, chunk, left > 0 ? Z_NO_FLUSH : Z_FINISH, packed);
    } while (left > 0);
    deflateEnd(&stream);
    return packed;
}

QByteArray gzipOfRepeated(const QByteArray &head, const QByteArray &block, qint64 count, const QByteArray &tail)
{
    // Raw deflate: each part ends on a full flush, so nothing after it refers back; the gzip
    // header and trailer are put around it here.
    z_stream stream = {};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    QByteArray packed("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    packZeros(stream, head, head.size(), Z_FULL_FLUSH, packed);
    QByteArray packedBlock;
    packZeros(stream, block, block.size(), Z_FULL_FLUSH, packedBlock);
    for (qint64 i = 0; i < count; ++i)
        packed += packedBlock;
    packZeros(stream, tail, tail.size(), Z_FINISH, packed);
    deflateEnd(&stream);

    const auto crcOf = [](const QByteArray &data) {
        return crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()));
    };
    uLong crc = crcOf(head);
    const uLong blockCrc = crcOf(block);
    for (qint64 i = 0; i < count; ++i)
        crc = crc32_combine(crc, blockCrc, block.size());
    crc = crc32_combine(crc, crcOf(tail), tail.size());
    const quint32 size = quint32(head.size() + count * block.size() + tail.size());
    for (const quint32 value : {quint32(crc), size}) {
        for (int shift = 0; shift < 32; shift += 8)
            packed += char(value >> shift);
    }
    return packed;
}

QByteArray zlibOfZeros(qint64 size)
{
    z_stream stream = {};
    // -15: a raw deflate stream; the zlib header and check value are put around it here.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    const QByteArray zeros(1024 * 1024, '\0');
    QByteArray packed("\x78\xDA", 2);
    if (size >= zeros.size()) {
        QByteArray megabyte;
        packZeros(stream, zeros, zeros.size(), Z_FULL_FLUSH, megabyte);
        for (qint64 i = 0; i < size / zeros.size(); ++i)
            packed += megabyte;
    }
    packZeros(stream, zeros, size % zeros.size(), Z_FINISH, packed);
    deflateEnd(&stream);
    // Adler-32 of zeros: the first sum stays 1, the second counts the bytes.
    const quint32 check = quint32(size % 65521) << 16 | 1;
    for (int shift = 24; shift >= 0; shift -= 8)
        packed += char(check >> shift);
    return packed;
}
