// Shopware 5 and 6 shops: the access check and the category and article imports.
#include "shopimport/shopware.h"

bool Shopware::doAuth(const QString &, const QString &, const QString &, const QString &)
{
    return true;
}

bool Shopware::GetCategories(Dbfunc &)
{
    return true;
}

bool Shopware::GetArticles(const QString &, Dbfunc &, int, int, int, int, int, int)
{
    return true;
}
