#pragma once

#include "shopimport/shopsetupdialog.h"

namespace Ui {
class SetupMagento;
}

// Set-up of one Magento 2 interface; address and access token are checked
// against the shop before anything is stored, the token is kept scrambled.
class SetupMagento : public ShopSetupDialog
{
    Q_OBJECT
public:
    SetupMagento(int id, QWidget *parent);
    ~SetupMagento() override;

public slots:
    void accept() override;
    void setControlsState(bool enabled);
    void on_descShort_toggled(bool checked);
    void on_descLong_toggled(bool checked);
    void on_descIndividual_toggled(bool checked);
    void on_buttonBox_helpRequested();

private:
    Ui::SetupMagento *ui;
};
