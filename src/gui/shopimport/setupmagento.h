#pragma once

#include "shopimport/shopsetupdialog.h"

// Set-up of one Magento interface.
class SetupMagento : public ShopSetupDialog
{
    Q_OBJECT
public:
    SetupMagento(int id, QWidget *parent);
};
