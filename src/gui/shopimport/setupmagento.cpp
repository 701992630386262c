#include "shopimport/setupmagento.h"

#include "storage/cryptkeys.h"

SetupMagento::SetupMagento(int id, QWidget *parent)
    : ShopSetupDialog(id, parent, QStringLiteral("magento"), tr("Magento Schnittstelle"), CryptKeys::shopKey())
{
    load();
}
