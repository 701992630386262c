#pragma once

#include "shopimport/shopsetupdialog.h"

// Set-up of one eBay interface.
class SetupEbay : public ShopSetupDialog
{
    Q_OBJECT
public:
    SetupEbay(int id, QWidget *parent);
};
