#pragma once

#include <QSize>
#include <QtGlobal>

class QImage;

// JPEG pictures decoded by libjpeg itself rather than through the image reader: the reader
// decodes a JPEG whose data end early (or break off and go on) without an error, its rest
// filled in grey, where libjpeg tells such damage as a warning that only its caller sees. The
// picture comes out as the reader makes it: grey as Grayscale8, any other as RGB32.
namespace JpegDecoder {

enum class Outcome {
    Whole,      // every block decoded from data of its own
    Cut,        // the data end early: blocks were filled in
    Damaged,    // the data break off, or go on in a way the format does not allow
    Unreadable, // not decoded at all (an unsupported kind of JPEG, a broken header, beyond its memory)
    Ended,      // the program's end stopped it
};

// The eighths of its size (1 to 8) a JPEG of `size` decodes at for a picture of `scaledSize`:
// the smallest not below it; 8 for an invalid `scaledSize`.
int eighthsFor(const QSize &size, const QSize &scaledSize);
// The size a JPEG of `size` decodes to at `eighths`.
QSize sizeAt(const QSize &size, int eighths);

// Decodes the JPEG of `size` bytes at `data` into `image` at `eighths` of its size. A `quality`
// below 50 decodes faster and a little coarser, as the image reader does; -1 is the reader's
// default. libjpeg's own memory (coefficients, rows, tables) is held to `ownBytes`: a decode
// that would need more is Unreadable. A picture of the size and format made that `image` holds
// (not shared) is written over rather than made anew. `image` is null unless the outcome is
// Whole. Arithmetic-coded data whose end comes in the middle of rows that carried data are Cut,
// as Huffman-coded ones are; the program's end (DecodeBudget::ending()) stops a decode between
// two rows.
Outcome decode(const uchar *data, qint64 size, int eighths, int quality, qint64 ownBytes, QImage *image);

} // namespace JpegDecoder
