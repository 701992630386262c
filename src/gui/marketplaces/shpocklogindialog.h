#pragma once

#include "marketplaces/browserlogindialog.h"

namespace Ui {
class ShpockLoginDialog;
}

// Logs a Shpock account in inside the embedded browser; fills the form on
// every page and on "Login ausfüllen".
class ShpockLoginDialog : public BrowserLoginDialog
{
    Q_OBJECT
public:
    static QString defaultHost() { return QStringLiteral("https://www.shpock.com"); }

    ShpockLoginDialog(QWidget *parent, QNetworkCookieJar *cookieJar, const QString &email, const QString &password,
                      const QString &host = defaultHost());
    ~ShpockLoginDialog() override;

public slots:
    void on_buttonBox_helpRequested();
    void accept() override;

protected:
    void handlePage(const QString &html) override;

private:
    void fillForm();

    Ui::ShpockLoginDialog *ui;
};
