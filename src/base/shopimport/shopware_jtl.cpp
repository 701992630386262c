// JTL-Wawi: the database connection and the category and article imports.
#include "shopimport/shopware.h"

bool Shopware::connectJtl(Dbfunc &, const QString &)
{
    return true;
}

void Shopware::closeJtl(Dbfunc &) {}

bool Shopware::GetCategoriesFromJtl(Dbfunc &)
{
    return true;
}

bool Shopware::GetArticlesFromJtl(Dbfunc &, int, int, int, int, int, int)
{
    return true;
}
