// The WooCommerce article import.
#include "shopimport/shopware.h"

bool Shopware::GetArticlesFromWooCommerce(Dbfunc &)
{
    return true;
}
