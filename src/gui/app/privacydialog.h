#pragma once

#include <QDialog>

namespace Ui {
class PrivacyDialog;
}

// Terms of use and privacy statement: asks for consent, or only shows them.
class PrivacyDialog : public QDialog
{
    Q_OBJECT
public:
    PrivacyDialog(QWidget *parent, bool viewOnly);
    ~PrivacyDialog() override;

private slots:
    void on_checkBox_stateChanged(int state);
    void on_buttonBox_helpRequested();

private:
    Ui::PrivacyDialog *ui;
};
