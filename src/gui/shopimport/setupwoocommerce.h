#pragma once

#include "shopimport/shopsetupdialog.h"

// Set-up of the simple shop interfaces: kind "woocommerce", or "individual"
// for the shop bridge; a shop title names the shop system an "individual"
// interface serves and is kept in square brackets behind the shop address.
class SetupWooCommerce : public ShopSetupDialog
{
    Q_OBJECT
public:
    SetupWooCommerce(int id, QWidget *parent, QString kind, QString shopTitle);

protected:
    QString storedAddress(const QString &shown) const override;
    QString shownAddress(const QString &stored) const override;

private:
    QString m_shopTitle;
};
