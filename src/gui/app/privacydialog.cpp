#include "app/privacydialog.h"
#include "ui_privacydialog.h"

#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

PrivacyDialog::PrivacyDialog(QWidget *parent, bool viewOnly)
    : QDialog(parent)
    , ui(new Ui::PrivacyDialog)
{
    ui->setupUi(this);
    QFile text(QStringLiteral(":/texts/texts/privacy.html"));
    if (text.open(QIODevice::ReadOnly))
        ui->textEdit->setHtml(QString::fromUtf8(text.readAll()));

    ui->buttonBox->button(QDialogButtonBox::Help)->setText(tr("Drucken"));
    QPushButton *ok = ui->buttonBox->button(QDialogButtonBox::Ok);
    if (viewOnly) {
        ok->setText(tr("OK"));
        ok->setEnabled(true);
        ui->buttonBox->removeButton(ui->buttonBox->button(QDialogButtonBox::Cancel));
        ui->checkBox->hide();
    } else {
        ok->setText(tr("Einverstanden"));
        ok->setEnabled(false);
        ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(tr("Auf keinen Fall"));
    }
    setFixedSize(size());
}

PrivacyDialog::~PrivacyDialog()
{
    delete ui;
}

void PrivacyDialog::on_checkBox_stateChanged(int state)
{
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(state == Qt::Checked);
}

void PrivacyDialog::on_buttonBox_helpRequested()
{
    QPrinter printer(QPrinter::ScreenResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        ui->textEdit->document()->print(&printer);
}
