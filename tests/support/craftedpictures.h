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
// A GIF of one pixel whose logical screen claims width × height: the decoder makes the screen.
QByteArray gifBomb(int width, int height);
// An icon file whose one picture is the PNG.
QByteArray icoWith(const QByteArray &png);
// A JPEG of noise.
QByteArray noisyJpeg(int width, int height);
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

// One file of the table every road that stores or decodes a picture is tried with.
struct Crafted
{
    QString name;     // the file's name, as a server or the seller's disk has it
    QByteArray bytes;
    QString format;   // the format it is taken as; empty: refused
    QString reason;   // the German reason of a refusal
};
// The five formats an ad can carry (a PNG among them under a JPEG's name), and files that are
// no such picture or too large: an SVGZ bomb of about 1.5 MB, an SVG of 100 × 100 embedding a
// 20,000² PNG, an SVG whose picture is the file `privateFile`, a 30 MB JPEG, TIFF, icon and
// bitmap files with giant headers and an HTML page.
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
