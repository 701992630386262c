#pragma once

#include <QDialog>

namespace Ui {
class EditCategory;
}

// Asks for a folder name; it neither checks nor stores it.
class EditCategory : public QDialog
{
    Q_OBJECT
public:
    EditCategory(QWidget *parent, QString name);
    ~EditCategory() override;

    QString GetFolderName() const;

private:
    Ui::EditCategory *ui;
};
