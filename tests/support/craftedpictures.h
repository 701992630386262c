#pragma once

// Pictures that mislead a decoder: small files whose headers claim sizes that take gigabytes to
// decode, and pictures cut short, which decode without an error. Also pictures of noise, whose
// bytes are mostly coded data, so that a cut lands in them; and the growth of the process's
// peak memory over a stretch of a test.

#include <QByteArray>
#include <QList>
#include <QString>

namespace CraftedPictures {

// A whole, valid greyscale PNG of that size, all black: under a megabyte for 30,000 × 30,000.
QByteArray pngBomb(int width, int height);
// A whole, valid PNG of that size, all zeros, of any bit depth and colour type (0 grey, 2 RGB,
// 4 grey and alpha, 6 RGBA), interlaced when asked: 7000 × 7000 in 16-bit RGBA is 381 KB.
QByteArray pngOfZeros(int width, int height, int bitDepth, int colourType, bool interlaced = false);
// The PNG with its image data cut in half, its chunks whole and its end chunk in place.
QByteArray pngCutInItsData(const QByteArray &png);
// The JPEG cut in half, its end marker appended.
QByteArray jpegCutWithItsEnd(const QByteArray &jpeg);
// A valid grey progressive JPEG whose first AC scan is repeated `acScans` times, each time as
// end-of-band runs over every block: 81 bytes a scan at 7000 × 7000, each costing the decoder a
// pass over all blocks.
QByteArray repeatedScans(int width, int height, int acScans);
// As repeatedScans(), with as many scans as make the file `bytes` long (within a scan).
QByteArray repeatedScansOfSize(int width, int height, qint64 bytes);
// A JPEG of that size, of a gradient (small as JPEGs go), progressive when asked; `tag` goes
// into a comment, so that pictures made alike differ in their bytes.
QByteArray gradientJpeg(int width, int height, bool progressive, const QByteArray &tag = QByteArray());
// A run-length coded 8-bit bitmap of that size whose runs jump from row to row up to its last
// and end there, every pixel the first colour: about 1.2 KB.
QByteArray rleBitmap(int width, int height);
// A run-length coded 8-bit bitmap of that size whose runs fill `rows` rows and end the picture.
QByteArray rleBitmapCut(int width, int height, int rows);
// A PNG of 16 × 16 carrying `chunks` compressed texts of their own names, each inflating to
// `inflated` bytes.
QByteArray pngWithTexts(int chunks, qint64 inflated);
// The PNG made `size` bytes long by a chunk of no kind a decoder knows, before its end.
QByteArray pngPaddedTo(const QByteArray &png, qint64 size);
// The kinds of the PNG's chunks, in order.
QList<QByteArray> pngChunks(const QByteArray &png);
// A lossless WebP of that size whose pixels take no bits at all: 32 bytes.
QByteArray losslessWebp(int width, int height);
// A JPEG made by libjpeg itself, as a camera or cjpeg makes one: a photo-like gradient with fine
// noise in it, its brightness sampled `wide` and `high` times as often as its colour (1 and 1:
// 4:4:4; 2 and 2: 4:2:0), or grey, or in CMYK; progressive or not, coded in Huffman or arithmetic
// codes, with a restart marker after every `restartRows` rows of blocks, its lower half one
// colour when asked.
struct JpegMaking
{
    bool progressive = false;
    int wide = 1;
    int high = 1;
    bool grey = false;
    bool cmyk = false;
    bool arithmetic = false;
    int restartRows = 0;
    bool flatLowerHalf = false;
    int quality = 92;
};
QByteArray madeJpeg(int width, int height, const JpegMaking &making);
// The JPEG without its last `scans` scans, its end marker in place: cut between two scans.
QByteArray jpegWithoutLastScans(const QByteArray &jpeg, int scans);
// A GIF of one pixel whose logical screen claims width × height: the decoder makes the screen.
QByteArray gifBomb(int width, int height);
// An icon file whose one picture is the PNG.
QByteArray icoWith(const QByteArray &png);
// A JPEG of noise.
QByteArray noisyJpeg(int width, int height);
// A PNG of noise.
QByteArray noisyPng(int width, int height);
// A GIF of noise in 256 colours.
QByteArray noisyGif(int width, int height);

// Files that are no picture an ad can carry, each made to hurt a reader that takes it for one.
// A gzip'd SVG whose comment inflates to `inflated` bytes: about a thousandth of it packed.
QByteArray svgzBomb(qint64 inflated);
// An SVG declaring 100 × 100 whose picture is the PNG, embedded.
QByteArray svgEmbedding(const QByteArray &png);
// An SVG declaring 100 × 100 whose picture is the file at `path`.
QByteArray svgNaming(const QString &path);
// A TIFF whose header claims width × height of 8-bit grey; its data are a few bytes.
QByteArray tiffClaiming(int width, int height);
// A bitmap whose header claims width × height at 24 bits; its rows are missing.
QByteArray bmpClaiming(int width, int height);
// A text page that starts with "BM", as a bitmap does.
QByteArray textStartingLikeABitmap();

// One file of the table every road that stores or decodes a picture is tried with.
struct Crafted
{
    QString name;     // the file's name, as a server or the seller's disk has it
    QByteArray bytes;
    QString format;   // the format it is taken as; empty: refused
    QString reason;   // the German reason of a refusal
};
// The five formats an ad can carry (a PNG among them under a JPEG's name, a run-length coded
// bitmap of 1.2 KB), and files that are no such picture, too large or too costly to decode,
// or that do not decode whole: an SVGZ bomb of about 1.5 MB, an SVG of 100 × 100 embedding a
// 20,000² PNG, an SVG whose picture is the file `privateFile`, a 30 MB JPEG, TIFF, icon and
// bitmap files with giant headers, an HTML page and a text page starting as a bitmap does, a
// progressive JPEG of 7000² whose AC scan is repeated 15,000 times, a PNG of 7000² in 16-bit
// RGBA, a PNG cut in its data that still ends with its end chunk and a JPEG cut in half with its
// end marker appended.
QList<Crafted> everyRoad(const QString &privateFile);

// What a server may answer for the pictures of one ad, in this order: a PNG claiming
// 30,000 × 30,000 ("bomb.png"), a real JPEG ("real.jpg"), a JPEG cut in half ("half.jpg"), an
// HTML page ("page.html"), a GIF whose screen claims 16,000 × 16,000 ("screen.gif") and a real
// PNG under a JPEG's name ("other.jpg"). Only the second and the last are fit.
struct Served
{
    QString name;
    QByteArray bytes;
};
QList<Served> unfitAmongFit();
// The seller's text of the four unfit ones of unfitAmongFit(), as a pass tells them.
QString unfitAmongFitText();

} // namespace CraftedPictures

// The growth of the process's peak resident memory since construction, in MiB. The peak is
// set back to the present where the system allows; otherwise the earlier peak is the start.
class PeakMemoryGrowth
{
public:
    PeakMemoryGrowth();
    qint64 mebibytes() const;

private:
    qint64 m_start = 0; // kB
};
