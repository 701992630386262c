#pragma once

#include "shopimport/shopsetupdialog.h"

// Set-up of one Shopware 5 interface.
class SetupShopware : public ShopSetupDialog
{
    Q_OBJECT
public:
    SetupShopware(int id, QWidget *parent);
};
