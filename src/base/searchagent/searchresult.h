#pragma once

#include <QString>

// One hit of a search agent as its search address showed it.
struct SearchResult
{
    QString itemid;      // the marketplace's id of the ad
    QString title;
    QString url;         // the hit's own web address
    QString description;
    QString postalcode;
    QString picture;     // file name in the search-agent picture folder, if any
    int price = 0;
    int pricetype = 0;
};
