#include "shopimport/setupebay.h"

#include "storage/cryptkeys.h"

SetupEbay::SetupEbay(int id, QWidget *parent)
    : ShopSetupDialog(id, parent, QStringLiteral("ebay"), tr("eBay Schnittstelle"), CryptKeys::shopKey())
{
    load();
}
