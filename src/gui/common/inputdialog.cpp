#include "common/inputdialog.h"

#include "common/statics.h"
#include "ui_inputdialog.h"

InputDialog::InputDialog(QWidget *parent, const QString &title, const QString &labelText, const QString &text,
                         int maxLength, bool password)
    : QDialog(parent)
    , ui(new Ui::InputDialog)
{
    ui->setupUi(this);
    ui->label->setText(labelText);
    ui->lineEdit->setText(text);
    ui->lineEdit->setMaxLength(maxLength);
    if (password) {
        ui->lineEdit->setEchoMode(QLineEdit::Password);
        ui->label_2->setText(tr("Passwort wiederholen"));
    } else {
        ui->label_2->hide();
        ui->lineEdit_2->hide();
    }
    setWindowTitle(title);
    adjustSize();
    ui->lineEdit->setFocus();
}

InputDialog::~InputDialog()
{
    delete ui;
}

QString InputDialog::getText() const
{
    return ui->lineEdit->text();
}

void InputDialog::accept()
{
    if (!ui->lineEdit_2->isHidden()
        && (ui->lineEdit->text().isEmpty() || ui->lineEdit->text() != ui->lineEdit_2->text())) {
        Statics::showMessage(this, tr("Die Passwörter stimmen nicht überein, bitte prüfen"), 1);
        return;
    }
    QDialog::accept();
}
