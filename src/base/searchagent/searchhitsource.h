#pragma once

#include "searchagent/searchresult.h"

#include <QList>

// Where the search agent takes the hits of one search address from.
class SearchHitSource
{
public:
    virtual ~SearchHitSource() = default;
    // The hits the address shows now; empty when it cannot be read.
    virtual QList<SearchResult> search(const QString &address) = 0;
};
