#include "shopimport/setupplentymarkets.h"

#include "storage/cryptkeys.h"

SetupPlentymarkets::SetupPlentymarkets(int id, QWidget *parent)
    : ShopSetupDialog(id, parent, QStringLiteral("plentymarkets"), tr("plentymarkets Schnittstelle"), CryptKeys::shopKey())
{
    load();
}
