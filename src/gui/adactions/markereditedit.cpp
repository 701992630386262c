#include "adactions/markereditedit.h"
#include "ui_markereditedit.h"

#include "common/dialogrunner.h"
#include "common/statics.h"

#include <QColorDialog>
#include <QPushButton>

MarkerEditEdit::MarkerEditEdit(QWidget *parent, QString name, QColor color)
    : QDialog(parent)
    , ui(std::make_unique<Ui::MarkerEditEdit>())
{
    ui->setupUi(this);
    Statics::FixLineStyle(ui->line);
    setSwatch(color);
    adjustSize();
    setFixedSize(size());
    ui->ColorName->setFocus();
    // A new marker starts without a name, so Ok waits for one.
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
    ui->ColorName->setText(name);
}

MarkerEditEdit::~MarkerEditEdit() = default;

QString MarkerEditEdit::getName() const { return ui->ColorName->text(); }

QColor MarkerEditEdit::getColor() const { return ui->ColorWidget->palette().color(QPalette::Window); }

void MarkerEditEdit::setSwatch(const QColor &colour)
{
    QPalette palette = ui->ColorWidget->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(colour, Qt::SolidPattern));
    ui->ColorWidget->setPalette(palette);
}

void MarkerEditEdit::on_SelectColor_clicked()
{
    // Run like every dialog of the program, so nothing blocks where no one can answer.
    auto *dialog = new QColorDialog(getColor(), this);
    const bool chosen = DialogRunner::exec(dialog) == QDialog::Accepted;
    const QColor colour = dialog->currentColor();
    dialog->deleteLater();
    if (chosen && colour.isValid() && colour != getColor())
        setSwatch(colour);
}

void MarkerEditEdit::on_ColorName_textChanged(const QString &text)
{
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!text.isEmpty());
}
