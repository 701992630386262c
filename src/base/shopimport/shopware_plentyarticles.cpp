// The plentymarkets article import.
#include "shopimport/shopware.h"

bool Shopware::GetArticlesFromPlenty(Dbfunc &, int, int, int, int)
{
    return true;
}
