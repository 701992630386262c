#pragma once

#include "shopimport/shopsetupdialog.h"

namespace Ui {
class SetupEbay;
}

// Set-up of one eBay interface. The token comes in two steps: the sign-in page in
// the browser for a session id made once per dialog, then the fetch of the token
// eBay issued for that session. Saving makes no request; the token is kept scrambled.
class SetupEbay : public ShopSetupDialog
{
    Q_OBJECT
public:
    SetupEbay(int id, QWidget *parent);
    ~SetupEbay() override;

    QString sessionId() const { return m_sessionId; }

public slots:
    void accept() override;
    void on_GenerateNewToken_clicked();
    void on_GetNewToken_clicked();
    void on_IgnoreHtml_stateChanged(int state);
    void on_buttonBox_helpRequested();

private:
    Ui::SetupEbay *ui;
    QString m_sessionId;
};
