#include "app/supportact.h"

#include "common/shownerror.h"
#include "common/statics.h"
#include "storage/dbfunc.h"
#include "ui_supportact.h"

SupportAct::SupportAct(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::SupportAct)
{
    ui->setupUi(this);
    Statics::FixLineStyle(ui->line);
    Statics::FixLineStyle(ui->line_2);
    adjustSize();
}

SupportAct::~SupportAct()
{
    delete ui;
}

void SupportAct::accept()
{
    if (m_accessCheck && !m_accessCheck())
        return;
    // The name goes in exactly as typed; only a name of blanks alone is dropped.
    if (!ui->KeyField->text().trimmed().isEmpty()) {
        Dbfunc db(true, QStringLiteral("xxxx"));
        if (!db.setOption(ui->KeyField->text(), ui->ValField->text())) {
            Statics::showMessage(this,
                                 tr("Die Einstellung konnte nicht gespeichert werden: %1")
                                     .arg(shownError(db.lastError).toHtmlEscaped()),
                                 2);
            return;
        }
    }
    QDialog::accept();
}
