#include "marketplaces/shpocklogindialog.h"

#include "ui_shpocklogindialog.h"

#include <QPushButton>

ShpockLoginDialog::ShpockLoginDialog(QWidget *parent, QNetworkCookieJar *cookieJar, const QString &email,
                                     const QString &password, const QString &host)
    : BrowserLoginDialog(parent, cookieJar, email, password)
    , ui(new Ui::ShpockLoginDialog)
{
    ui->setupUi(this);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(tr("Ich bin eingeloggt!"));
    ui->buttonBox->button(QDialogButtonBox::Help)->setText(tr("Login ausfüllen"));
    const QUrl root(host);
    QUrl site;
    site.setScheme(root.scheme());
    site.setHost(root.host());
    site.setPort(root.port());
    startBrowser(ui->widget, ui->gridLayout_2, site, QUrl(host + QStringLiteral("/profile/selling")));
}

ShpockLoginDialog::~ShpockLoginDialog()
{
    delete ui;
}

void ShpockLoginDialog::fillForm()
{
    runScript(setterScript(QStringLiteral("loginEmail"), QStringLiteral("loginPassword"),
                           QStringLiteral("loginPersistent"), email, password));
    qInfo() << "Login send!";
}

void ShpockLoginDialog::on_buttonBox_helpRequested()
{
    fillForm();
}

void ShpockLoginDialog::accept()
{
    QDialog::accept();
}

void ShpockLoginDialog::handlePage(const QString &html)
{
    fillForm();
    if (html.contains(QLatin1String("logout?")))
        accept();
}
