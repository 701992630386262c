#pragma once

#include <QByteArray>

// The body as a server sends it with "Content-Encoding: gzip".
QByteArray gzipped(const QByteArray &data);

// A gzip stream of `size` zero bytes, packed block by block: a few kilobytes that inflate
// to any size, as a hostile server would send them.
QByteArray gzipOfZeros(qint64 size);

// A gzip stream of `head`, `block` repeated `count` times and `tail`, made in milliseconds
// however large: the block is packed once and its packed bytes repeated.
QByteArray gzipOfRepeated(const QByteArray &head, const QByteArray &block, qint64 count, const QByteArray &tail);

// A zlib stream of `size` zero bytes, made in milliseconds however large: the packed first
// megabyte is repeated, as a full flush leaves nothing after it referring back.
QByteArray zlibOfZeros(qint64 size);
