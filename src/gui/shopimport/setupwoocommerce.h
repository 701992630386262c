#pragma once

#include "shopimport/shopsetupdialog.h"

namespace Ui {
class SetupWooCommerce;
}

// Set-up of a WooCommerce interface (kind "woocommerce") or of a shop bridge
// (kind "individual"): the own bridge script, or with a shop title one of the
// shop systems reached through the relay. The title is kept as a tag in square
// brackets behind the shop address.
class SetupWooCommerce : public ShopSetupDialog
{
    Q_OBJECT
public:
    SetupWooCommerce(int id, QWidget *parent, QString kind, QString title);
    ~SetupWooCommerce() override;

    QString kind() const { return m_kind; }
    QString title() const { return m_title; }

public slots:
    void accept() override;
    void on_buttonBox_helpRequested();

private:
    // The connection test of the kind and title; true when the shop answered as expected.
    // False when the shop did not pass; m_checkFailure then names why the request failed.
    bool testConnection(QString &answer);
    void loadRow(const DbRow &row);
    void setTitleLabels();

    QString m_kind;
    QString m_title;
    bool m_propertiesAtStart = true;
    bool m_overwriteAtStart = false;
    int m_descriptionAtStart = 0;
    QString m_uid;
    QString m_checkFailure;
    Ui::SetupWooCommerce *ui;
    Dbfunc *m_db;
};
