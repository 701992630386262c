#include "shopimport/setupjtl.h"

#include "storage/cryptkeys.h"

SetupJtl::SetupJtl(int id, QWidget *parent)
    : ShopSetupDialog(id, parent, QStringLiteral("jtl"), tr("JTL Wawi Schnittstelle"), CryptKeys::shopKey())
{
    load();
}
