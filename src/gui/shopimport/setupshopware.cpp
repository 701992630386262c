#include "shopimport/setupshopware.h"

#include "storage/cryptkeys.h"

SetupShopware::SetupShopware(int id, QWidget *parent)
    : ShopSetupDialog(id, parent, QStringLiteral("shopware"), tr("Shopware 5 Schnittstelle"), CryptKeys::shopKey())
{
    load();
}
