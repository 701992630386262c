#include "conversations/questiondialog.h"

#include "common/statics.h"
#include "marketplaces/api_ebay_kleinanzeigen.h"
#include "storage/dbfunc.h"

#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>

QuestionDialog::QuestionDialog(QString itemid, QString platform, QString id, QString title, QWidget *parent)
    : QDialog(parent),
      m_db(new Dbfunc(true, QStringLiteral("QuestionDialog_%1").arg(quintptr(this)))),
      m_itemId(std::move(itemid)),
      m_platform(std::move(platform)),
      m_id(std::move(id)),
      m_title(std::move(title)),
      m_accounts(new QComboBox(this)),
      m_text(new QPlainTextEdit(this)),
      m_name(new QLineEdit(this)),
      m_phone(new QLineEdit(this))
{
    setObjectName(QStringLiteral("QuestionDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Anfrage zu %1").arg(m_title));
    const QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    resize(settings.value(QStringLiteral("QuestionDialogWidth"), 500).toInt(),
           settings.value(QStringLiteral("QuestionDialogHeight"), 430).toInt());
    m_accounts->setObjectName(QStringLiteral("Accounts"));
    m_text->setObjectName(QStringLiteral("QuestionText"));
    const DbRows accounts =
        m_db->select(QStringLiteral("SELECT id, accountname, myname FROM accounts WHERE platform=?"), {m_platform});
    for (const DbRow &account : accounts) {
        m_accounts->addItem(account.value(QStringLiteral("accountname")).toString(),
                            account.value(QStringLiteral("id")));
        if (m_name->text().isEmpty())
            m_name->setText(account.value(QStringLiteral("myname")).toString());
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Senden"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QuestionDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QuestionDialog::reject);
    auto *form = new QFormLayout(this);
    form->addRow(tr("Konto:"), m_accounts);
    form->addRow(tr("Deine Frage:"), m_text);
    form->addRow(tr("Name:"), m_name);
    form->addRow(tr("Telefon:"), m_phone);
    form->addRow(buttons);
}

QuestionDialog::~QuestionDialog()
{
    delete m_db;
}

void QuestionDialog::accept()
{
    if (m_text->toPlainText().trimmed().isEmpty()) {
        Statics::showMessage(this, tr("Bitte gib Deine Frage ein."), 0);
        return;
    }
    const DbRow account = m_db->select(QStringLiteral("SELECT * FROM accounts WHERE id=?"),
                                       {m_accounts->currentData().toInt()})
                              .value(0);
    if (account.isEmpty()) {
        Statics::showMessage(this, tr("Bitte wähle ein Konto."), 0);
        return;
    }
    if (!send(account))
        return;
    const QString askedAt = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    m_db->executeSQL(QStringLiteral("UPDATE items SET questionsend=1, questionsenddate=?, questionsfromac=? WHERE id=?"),
                     {askedAt, account.value(QStringLiteral("accountname")).toString(), Dbfunc::idValue(m_id)});
    emit neueanfrage(m_id.toInt(), m_title, m_itemId);
    emit RemoveMeFromList(this);
    QDialog::accept();
}

void QuestionDialog::reject()
{
    emit RemoveMeFromList(this);
    QDialog::reject();
}

bool QuestionDialog::send(const QMap<QString, QVariant> &account)
{
    if (m_platform != QLatin1String("eBay Kleinanzeigen")) {
        Statics::showMessage(this, tr("Anfragen für diese Plattform werden derzeit noch nicht unterstüzt"), 0);
        return false;
    }
    Api_Ebay_Kleinanzeigen client(account.value(QStringLiteral("username")).toString(),
                                  account.value(QStringLiteral("password")).toString(),
                                  account.value(QStringLiteral("token")).toString(), m_db);
    const bool sent = client.SendQuestion(m_text->toPlainText(), m_name->text(), m_phone->text(),
                                          QString(m_itemId).remove(QStringLiteral("S_")),
                                          account.value(QStringLiteral("postalcode")).toString(),
                                          account.value(QStringLiteral("street")).toString());
    if (!sent)
        Statics::showMessage(this, tr("Die Anfrage konnte nicht gesendet werden: %1").arg(client.GetLastErrorMessage()),
                             2);
    return sent;
}
