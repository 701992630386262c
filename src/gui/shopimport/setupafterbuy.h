#pragma once

#include "shopimport/shopsetupdialog.h"

class QAbstractButton;

namespace Ui {
class SetupAfterbuy;
}

// Set-up of one Afterbuy interface: the four credentials are tried with a call to
// the Afterbuy interface before anything is stored; both passwords are kept
// scrambled. Reset deletes the articles the interface has read so far.
class SetupAfterbuy : public ShopSetupDialog
{
    Q_OBJECT
public:
    SetupAfterbuy(int id, QWidget *parent);
    ~SetupAfterbuy() override;

    bool checkAllOk() const;
    bool testInterface();
    // The error descriptions of an Afterbuy answer, one a line.
    static QString getErrors(const QString &answer);
    // The request of the test call.
    QString testRequest() const;

public slots:
    void accept() override;
    void on_PartnerID_textChanged(const QString &);
    void on_PartnerPassword_textChanged(const QString &);
    void on_Username_textChanged(const QString &);
    void on_Passwort_textChanged(const QString &);
    void on_buttonBox_helpRequested();
    void on_buttonBox_clicked(QAbstractButton *button);

private:
    void updateOk();

    Ui::SetupAfterbuy *ui;
    QString m_uid;
    QString m_lastError;
    Dbfunc *m_db;
};
