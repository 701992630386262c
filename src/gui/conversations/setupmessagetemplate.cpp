#include "conversations/setupmessagetemplate.h"
#include "ui_setupmessagetemplate.h"

#include "common/readlock.h"
#include "common/shownerror.h"
#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QApplication>
#include <QPushButton>

SetupMessageTemplate::SetupMessageTemplate(QWidget *parent, int templateId)
    : QDialog(parent)
    , ui(new Ui::SetupMessageTemplate)
    , m_db(new Dbfunc(true, QStringLiteral("SetupMessageTemplate")))
    , m_id(templateId)
{
    ui->setupUi(this);
    // Filled with what could be read, the form would store a template for all accounts or an
    // empty text over the stored one.
    m_lock = new ReadLock(tr("Die Vorlage kann gerade nicht gelesen werden"),
                          {ui->messagename, ui->messagetext, ui->separator, ui->accountComboBox},
                          ui->buttonBox->button(QDialogButtonBox::Ok), [this](QString &error) { return load(error); },
                          this);
    m_lock->placeAbove(ui->buttonBox);
    m_lock->load();
}

bool SetupMessageTemplate::load(QString &error)
{
    const DbRead<DbRows> accounts =
        m_db->select(QStringLiteral("SELECT id,username,accountname,platform FROM accounts ORDER BY username ASC"));
    const DbRead<DbRows> rows = !accounts.ok() ? accounts
        : m_id != 0 ? m_db->select(QStringLiteral("SELECT * FROM messagetemplates WHERE id=?"), {m_id})
                    : DbRead<DbRows>::read({});
    if (!rows.ok()) {
        error = rows.error();
        return false;
    }
    ui->accountComboBox->clear();
    ui->accountComboBox->addItem(QStringLiteral("Für alle Konten"), 0);
    for (const DbRow &account : accounts.value()) {
        QString name = account.value(QStringLiteral("accountname")).toString();
        if (name.isEmpty())
            name = account.value(QStringLiteral("username")).toString();
        ui->accountComboBox->addItem(name, account.value(QStringLiteral("id")).toInt());
    }
    if (rows->isEmpty())
        return true;
    const DbRow &row = rows->first();
    ui->messagename->setText(row.value(QStringLiteral("messagename")).toString());
    ui->messagetext->setPlainText(row.value(QStringLiteral("messagetext")).toString());
    ui->separator->setChecked(row.value(QStringLiteral("separator")).toInt() == 1);
    const QString account = row.value(QStringLiteral("account")).toString();
    for (int entry = 0; entry < ui->accountComboBox->count(); ++entry) {
        if (ui->accountComboBox->itemData(entry).toString() == account) {
            ui->accountComboBox->setCurrentIndex(entry);
            break;
        }
    }
    return true;
}

SetupMessageTemplate::~SetupMessageTemplate()
{
    delete m_db;
    delete ui;
}

void SetupMessageTemplate::accept()
{
    if (m_lock->isLocked())
        return;
    const QString name = ui->messagename->text().trimmed();
    if (name.isEmpty()) {
        Statics::showMessage(this, tr("Bitte eine Bezeichnung für die Vorlage angeben"), 0);
        return;
    }
    const QString text = ui->messagetext->toPlainText();
    if (text.trimmed().isEmpty()) {
        Statics::showMessage(this, tr("Bitte einen Text für die Vorlage angeben"), 0);
        return;
    }
    // Bound values: quotes in name or text are stored as typed.
    const QVariantList values{ui->separator->isChecked() ? 1 : 0, ui->accountComboBox->currentData().toInt(), name, text};
    const bool ok = m_id != 0
        ? m_db->executeSQL(QStringLiteral("UPDATE messagetemplates SET `separator`=?, account=?, messagename=?, "
                                          "messagetext=? WHERE id=?"),
                           values + QVariantList{m_id})
        : m_db->insertSql(QStringLiteral("INSERT INTO messagetemplates (`separator`,account,messagename,messagetext) "
                                         "VALUES (?, ?, ?, ?)"),
                          values)
            > 0;
    if (!ok) {
        Statics::showMessage(this, tr("Die Vorlage konnte nicht gespeichert werden, Fehler:") + QLatin1Char(' ') + shownError(Dbfunc::failureCause(m_db->lastError)),
                             0);
        return;
    }
    done(QDialog::Accepted);
}

void SetupMessageTemplate::on_buttonBox_helpRequested()
{
    Statics::openUrl(qApp->property("helpurl").toString() + QStringLiteral("/nachrichten"), QString());
}
