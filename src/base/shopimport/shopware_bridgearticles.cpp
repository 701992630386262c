// The shop bridge's article import.
#include "shopimport/shopware.h"

bool Shopware::GetArticlesFromIndividual(Dbfunc &)
{
    return true;
}
