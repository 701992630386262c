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
