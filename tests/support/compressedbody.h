#pragma once

#include <QByteArray>

// A gzip stream of `size` zero bytes, packed block by block: a few kilobytes that inflate
// to any size, as a hostile server would send them.
QByteArray gzipOfZeros(qint64 size);
