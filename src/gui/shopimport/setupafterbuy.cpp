#include "shopimport/setupafterbuy.h"

#include "storage/cryptkeys.h"

SetupAfterbuy::SetupAfterbuy(int id, QWidget *parent)
    : ShopSetupDialog(id, parent, QStringLiteral("afterbuy"), tr("Afterbuy Schnittstelle"), CryptKeys::settingsKey())
{
    load();
}
