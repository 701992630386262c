// The XML ad feeds written after every pass.
#include "shopimport/shopware.h"

void Shopware::willhaben_feed(Dbfunc &) {}

void Shopware::global_feed(Dbfunc &) {}
