#pragma once

#include <QDialog>

class Dbfunc;

namespace Ui {
class AboutDialog;
}

// Program icon, name and version with the beta build.
class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    AboutDialog(QWidget *parent, Dbfunc *db);
    ~AboutDialog() override;

private:
    Ui::AboutDialog *ui;
};
