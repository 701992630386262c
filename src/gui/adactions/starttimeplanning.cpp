#include "adactions/starttimeplanning.h"
#include "ui_starttimeplanning.h"

#include "adactions/startplanner.h"
#include "common/statics.h"

#include <QCoreApplication>

StartTimePlanning::StartTimePlanning(QStringList ids, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::StartTimePlanning>())
{
    ui->setupUi(this);
    Statics::FixLineStyle(ui->line);
    Statics::FixLineStyle(ui->line_2);
    // The label after the box reads with its number.
    connect(ui->MinutesBox, qOverload<int>(&QSpinBox::valueChanged), this, [this](int minutes) {
        ui->label_3->setText(minutes == 1 ? tr("Minute Abstand zwischen den Anzeigen")
                                          : tr("Minuten Abstand zwischen den Anzeigen"));
    });
    ui->MinutesBox->setValue(15);
    ui->MinutesBox->setEnabled(ids.size() > 1);
    ui->DateBox->setDateTime(nextfullhour(QDateTime::currentDateTime()));
    adjustSize();
    setFixedSize(size());
}

StartTimePlanning::~StartTimePlanning() = default;

QDateTime StartTimePlanning::nextfullhour(const QDateTime &time) { return StartPlanner::nextFullHour(time); }

QDateTime StartTimePlanning::start() const { return ui->DateBox->dateTime(); }

int StartTimePlanning::minutes() const { return ui->MinutesBox->isEnabled() ? ui->MinutesBox->value() : 0; }

void StartTimePlanning::on_buttonBox_helpRequested()
{
    Statics::openUrl(qApp->property("helpurl").toString() + QStringLiteral("/help-planning"), QString());
}
