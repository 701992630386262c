#include "settings/setupshortcuts.h"

#include "ui_setupshortcuts.h"

#include "common/readlock.h"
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
    // Shown empty while it can't be read, OK would store the empty text over the stored one.
    m_lock = new ReadLock(tr("Das Makro kann gerade nicht gelesen werden"), {ui->ShortCutName, ui->ShortCutText},
                          ui->buttonBox->button(QDialogButtonBox::Ok), [this](QString &error) { return load(error); },
                          this);
    m_lock->placeAbove(ui->buttonBox);
    if (m_lock->load())
        checkButtons();
}

bool SetupShortCuts::load(QString &error)
{
    if (m_id == 0)
        return true;
    const DbRead<DbRows> rows = m_db->select(QStringLiteral("SELECT * FROM textshortcuts WHERE id=?"), {m_id});
    if (!rows.ok()) {
        error = rows.error();
        return false;
    }
    if (!rows->isEmpty()) {
        ui->ShortCutName->setText(rows->first().value(QStringLiteral("shortcut")).toString());
        ui->ShortCutText->setPlainText(rows->first().value(QStringLiteral("mtext")).toString());
    }
    return true;
}

SetupShortCuts::~SetupShortCuts()
{
    delete ui;
}

void SetupShortCuts::checkButtons()
{
    ui->buttonBox->button(QDialogButtonBox::Ok)
        ->setEnabled((!m_lock || !m_lock->isLocked()) && !ui->ShortCutName->text().isEmpty()
                     && !ui->ShortCutText->toPlainText().isEmpty());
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
    if (m_lock->isLocked())
        return;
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
