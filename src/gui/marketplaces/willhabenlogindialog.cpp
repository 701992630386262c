#include "marketplaces/willhabenlogindialog.h"

#include "ui_willhabenlogindialog.h"

#include <QPushButton>

WillhabenLoginDialog::WillhabenLoginDialog(QWidget *parent, QNetworkCookieJar *cookieJar, const QString &email,
                                           const QString &password, const QString &host)
    : BrowserLoginDialog(parent, cookieJar, email, password)
    , ui(new Ui::WillhabenLoginDialog)
{
    ui->setupUi(this);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(tr("Login vollständig"));
    const QUrl login(host + QStringLiteral("/iad/myprofile/login"));
    startBrowser(ui->widget, ui->gridLayout_2, login, login);
}

WillhabenLoginDialog::~WillhabenLoginDialog()
{
    delete ui;
}

void WillhabenLoginDialog::handlePage(const QString &html)
{
    if (!loginSent && html.contains(QLatin1String("rememberMe"))) {
        runScript(setterScript(QStringLiteral("email"), QStringLiteral("password"), QStringLiteral("rememberMe"), email,
                               password));
        runScript(QStringLiteral("document.getElementById('rememberMe').checked = true; "
                                 "document.getElementById('email').value = ")
                  + scriptLiteral(email) + QStringLiteral("; document.getElementById('password').value = ")
                  + scriptLiteral(password) + QStringLiteral(";"));
        loginSent = true;
    }
    if (html.contains(QLatin1String("logout?")) || html.contains(QLatin1String("aria-label=\"Ausloggen\"")))
        accept();
}
