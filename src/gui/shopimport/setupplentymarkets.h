#pragma once

#include "shopimport/shopsetupdialog.h"

// Set-up of one plentymarkets interface.
class SetupPlentymarkets : public ShopSetupDialog
{
    Q_OBJECT
public:
    SetupPlentymarkets(int id, QWidget *parent);
};
