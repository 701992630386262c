#include "app/aboutdialog.h"
#include "ui_aboutdialog.h"
#include "app/version.h"

#include <QCoreApplication>

AboutDialog::AboutDialog(QWidget *parent, Dbfunc *db)
    : QDialog(parent)
    , ui(new Ui::AboutDialog)
{
    Q_UNUSED(db)
    ui->setupUi(this);
    // Name and version are plain program values, but the label is rich text: escape them anyway.
    QString text = ui->QtBaseLabel->text();
    text.replace(QStringLiteral("APPVERSION"),
                 QCoreApplication::applicationVersion().toHtmlEscaped() + QStringLiteral(" (") + QLatin1String(Version::BetaBuild) + QLatin1Char(')'));
    text.replace(QStringLiteral("APPNAME"), QCoreApplication::applicationName().toHtmlEscaped());
    ui->QtBaseLabel->setText(text);
}

AboutDialog::~AboutDialog()
{
    delete ui;
}
