#pragma once

#include "shopimport/shopsetupdialog.h"

// Set-up of one JTL Wawi interface.
class SetupJtl : public ShopSetupDialog
{
    Q_OBJECT
public:
    SetupJtl(int id, QWidget *parent);
};
