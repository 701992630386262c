#pragma once

#include <QString>

// Steps that the MarktDe, kalaydo and Quoka postings share when they prepare
// an ad's text for the marketplace; pictures are prepared by UploadPicture.
namespace ListingPrep {

// An HTML description as plain text: list starts and ends become two line
// feeds, items one, and the first link element its address.
QString plainFromHtml(QString html);

} // namespace ListingPrep
