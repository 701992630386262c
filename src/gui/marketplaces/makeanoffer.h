#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class MakeAnOffer;
}

// Asks the seller for a counter-offer in a Shpock conversation: an amount and
// an optional comment. The caller sends them when the dialog is accepted.
class MakeAnOffer : public QDialog
{
    Q_OBJECT
public:
    MakeAnOffer(QWidget *parent, double preset);
    ~MakeAnOffer() override;

    double getOffer() const;
    QString getComment() const;

private:
    Ui::MakeAnOffer *ui;
};
