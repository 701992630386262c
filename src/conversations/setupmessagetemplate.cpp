#include "conversations/setupmessagetemplate.h"

#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>

SetupMessageTemplate::SetupMessageTemplate(QWidget *parent, int templateId)
    : QDialog(parent)
    , m_db(new Dbfunc(true, QStringLiteral("MessageTemplate")))
    , m_id(templateId)
    , m_name(new QLineEdit(this))
    , m_text(new QPlainTextEdit(this))
    , m_account(new QComboBox(this))
    , m_separator(new QCheckBox(tr("Trennlinie"), this))
{
    setWindowTitle(tr("Vorlage"));
    m_name->setObjectName(QStringLiteral("TemplateName"));
    m_text->setObjectName(QStringLiteral("TemplateText"));
    m_account->setObjectName(QStringLiteral("TemplateAccount"));
    m_separator->setObjectName(QStringLiteral("TemplateSeparator"));
    m_name->setMaxLength(150);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &SetupMessageTemplate::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SetupMessageTemplate::reject);
    auto *form = new QFormLayout(this);
    form->addRow(tr("Bezeichnung"), m_name);
    form->addRow(tr("Text"), m_text);
    form->addRow(tr("Konto"), m_account);
    form->addRow(QString(), m_separator);
    form->addRow(buttons);

    m_account->addItem(tr("Für alle Konten"), 0);
    const DbRows accounts = m_db->select(QStringLiteral("SELECT id, accountname FROM accounts ORDER BY accountname"));
    for (const DbRow &account : accounts)
        m_account->addItem(account.value(QStringLiteral("accountname")).toString(), account.value(QStringLiteral("id")));

    if (m_id != 0) {
        const DbRows rows = m_db->select(QStringLiteral("SELECT * FROM messagetemplates WHERE id=?"), {m_id});
        if (!rows.isEmpty()) {
            m_name->setText(rows.first().value(QStringLiteral("messagename")).toString());
            m_text->setPlainText(rows.first().value(QStringLiteral("messagetext")).toString());
            const int index = m_account->findData(rows.first().value(QStringLiteral("account")).toInt());
            m_account->setCurrentIndex(qMax(0, index));
            m_separator->setChecked(rows.first().value(QStringLiteral("separator")).toInt() == 1);
        }
    }
}

SetupMessageTemplate::~SetupMessageTemplate()
{
    delete m_db;
}

void SetupMessageTemplate::showMessage(const QString &text, int kind)
{
    Statics::showMessage(this, text, kind);
}

void SetupMessageTemplate::accept()
{
    if (m_name->text().trimmed().isEmpty()) {
        showMessage(tr("Bitte eine Bezeichnung für die Vorlage angeben"), 0);
        return;
    }
    if (m_text->toPlainText().trimmed().isEmpty()) {
        showMessage(tr("Bitte einen Text für die Vorlage angeben"), 0);
        return;
    }
    const QVariantList values{m_name->text(), m_text->toPlainText(), m_account->currentData().toInt(),
                              m_separator->isChecked() ? 1 : 0};
    const bool ok = m_id != 0
        ? m_db->executeSQL(QStringLiteral("UPDATE messagetemplates SET messagename=?, messagetext=?, account=?, "
                                          "`separator`=? WHERE id=?"),
                           values + QVariantList{m_id})
        : m_db->executeSQL(QStringLiteral("INSERT INTO messagetemplates (messagename, messagetext, account, `separator`) "
                                          "VALUES (?, ?, ?, ?)"),
                           values);
    if (!ok) {
        showMessage(tr("Die Vorlage konnte nicht gespeichert werden, Fehler:") + QLatin1Char(' ') + m_db->lastError, 2);
        return;
    }
    done(QDialog::Accepted);
}
