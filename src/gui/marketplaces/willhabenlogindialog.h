#pragma once

#include "marketplaces/browserlogindialog.h"

namespace Ui {
class WillhabenLoginDialog;
}

// Logs a willhaben account in inside the embedded browser; fills the form once.
class WillhabenLoginDialog : public BrowserLoginDialog
{
    Q_OBJECT
public:
    static QString defaultHost() { return QStringLiteral("https://www.willhaben.at"); }

    WillhabenLoginDialog(QWidget *parent, QNetworkCookieJar *cookieJar, const QString &email, const QString &password,
                         const QString &host = defaultHost());
    ~WillhabenLoginDialog() override;

protected:
    void handlePage(const QString &html) override;

private:
    Ui::WillhabenLoginDialog *ui;
};
