#include "adlist/editcategory.h"

#include "ui_editcategory.h"

EditCategory::EditCategory(QWidget *parent, QString name) : QDialog(parent), ui(new Ui::EditCategory)
{
    ui->setupUi(this);
    ui->CategoryName->setText(name);
    ui->CategoryName->setFocus();
    if (!name.isEmpty()) {
        ui->label_2->setText(tr("Kategorie umbenennen"));
        ui->CategoryName->selectAll();
    }
}

EditCategory::~EditCategory()
{
    delete ui;
}

QString EditCategory::GetFolderName() const
{
    return ui->CategoryName->text();
}
