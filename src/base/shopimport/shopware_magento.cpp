// Magento: the category and article imports.
#include "shopimport/shopware.h"

bool Shopware::GetCategoriesFromMagento(Dbfunc &)
{
    return true;
}

bool Shopware::GetArticlesFromMagento(Dbfunc &, int, int, int, int, int, int)
{
    return true;
}
