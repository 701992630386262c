#pragma once

#include "shopimport/shopsetupdialog.h"

// Set-up of one Afterbuy interface.
class SetupAfterbuy : public ShopSetupDialog
{
    Q_OBJECT
public:
    SetupAfterbuy(int id, QWidget *parent);
};
