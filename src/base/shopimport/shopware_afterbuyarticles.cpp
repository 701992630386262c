// The Afterbuy article import.
#include "shopimport/shopware.h"

bool Shopware::GetArticlesFromAfterbuy(const QString &, Dbfunc &, int, int, int, int, int)
{
    return true;
}
