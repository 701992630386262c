#pragma once

#include "shopimport/shopsetupdialog.h"

namespace Ui {
class SetupShopware;
}

// Set-up of one Shopware 5 interface; the API key is checked against the shop
// before anything is stored, and kept scrambled.
class SetupShopware : public ShopSetupDialog
{
    Q_OBJECT
public:
    SetupShopware(int id, QWidget *parent);
    ~SetupShopware() override;

public slots:
    void accept() override;
    void setControlsState(bool enabled);
    void on_buttonBox_helpRequested();

private:
    Ui::SetupShopware *ui;
};
