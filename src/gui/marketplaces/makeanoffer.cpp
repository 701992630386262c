#include "marketplaces/makeanoffer.h"

#include "ui_makeanoffer.h"

MakeAnOffer::MakeAnOffer(QWidget *parent, double preset)
    : QDialog(parent)
    , ui(new Ui::MakeAnOffer)
{
    ui->setupUi(this);
    ui->offerVal->setValue(preset);
}

MakeAnOffer::~MakeAnOffer()
{
    delete ui;
}

double MakeAnOffer::getOffer() const
{
    return ui->offerVal->value();
}

QString MakeAnOffer::getComment() const
{
    return ui->offerComment->text();
}
