#pragma once

#include <QImage>
#include <QString>

class Dbfunc;

// Steps that the MarktDe, kalaydo and Quoka postings share when they prepare
// an ad's text and pictures for the marketplace.
namespace ListingPrep {

// An HTML description as plain text: list starts and ends become two line
// feeds, items one, and the first link element its address.
QString plainFromHtml(QString html);

// The picture turned upright by its EXIF orientation, laid onto white when
// asked (JPEG has no transparency); a null image when it cannot be decoded.
QImage uprightPicture(const QString &path, bool onWhite);

// The picture reduced to fit maxWidth x maxWidth when it is wider than maxWidth.
QImage limitedWidth(const QImage &image, int maxWidth);

// Where a prepared upload picture goes: the temporary picture folder, named by
// the local time as "yyyyMMddHHmmss.jpg". Each picture is uploaded before the
// next one is written, so a shared name within one second does no harm.
QString tempPicturePath(Dbfunc *db);

} // namespace ListingPrep
