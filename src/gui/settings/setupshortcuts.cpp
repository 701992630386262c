#include "settings/setupshortcuts.h"

#include "ui_setupshortcuts.h"

#include "common/shownerror.h"
#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QPushButton>

SetupShortCuts::SetupShortCuts(QWidget *parent, Dbfunc *db, int id)
    : QDialog(parent)
    , ui(new Ui::SetupShortCuts)
    , m_db(db)
    , m_id(id)
{
    ui->setupUi(this);
    if (m_id != 0) {
        const DbRows rows = m_db->selectLossy(QStringLiteral("SELECT * FROM textshortcuts WHERE id=?"), {m_id});
        if (!rows.isEmpty()) {
            ui->ShortCutName->setText(rows.first().value(QStringLiteral("shortcut")).toString());
            ui->ShortCutText->setPlainText(rows.first().value(QStringLiteral("mtext")).toString());
        }
    }
    checkButtons();
}

SetupShortCuts::~SetupShortCuts()
{
    delete ui;
}

void SetupShortCuts::checkButtons()
{
    ui->buttonBox->button(QDialogButtonBox::Ok)
        ->setEnabled(!ui->ShortCutName->text().isEmpty() && !ui->ShortCutText->toPlainText().isEmpty());
}

void SetupShortCuts::on_ShortCutName_textChanged(const QString &)
{
    checkButtons();
}

void SetupShortCuts::on_ShortCutText_textChanged()
{
    checkButtons();
}

void SetupShortCuts::showMessage(const QString &text, int kind)
{
    Statics::showMessage(this, text, kind);
}

void SetupShortCuts::accept()
{
    const QVariantList values{ui->ShortCutName->text(), ui->ShortCutText->toPlainText()};
    const bool ok = m_id != 0
        ? m_db->executeSQL(QStringLiteral("UPDATE textshortcuts SET shortcut=?, mtext=? WHERE id=?"),
                           values + QVariantList{m_id})
        : m_db->executeSQL(QStringLiteral("INSERT INTO textshortcuts (shortcut, mtext) VALUES (?, ?)"), values);
    if (!ok) {
        showMessage(tr("Das Makro konnte nicht gespeichert werden: %1").arg(shownError(Dbfunc::failureCause(m_db->lastError))), 1);
        return;
    }
    done(QDialog::Accepted);
}
