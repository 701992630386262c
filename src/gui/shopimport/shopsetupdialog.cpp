#include "shopimport/shopsetupdialog.h"

#include "common/statics.h"
#include "storage/dbfunc.h"
#include "storage/simplecrypt.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QUuid>

ShopSetupDialog::ShopSetupDialog(int id, QWidget *parent, const QString &kind, const QString &title,
                                 unsigned long long key)
    : QDialog(parent)
    , m_id(id)
    , m_kind(kind)
    , m_key(key)
    , m_db(new Dbfunc(true, QStringLiteral("ShopSetup")))
{
    setWindowTitle(title);
    auto *form = new QFormLayout(this);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("InterfaceName"));
    m_name->setMaxLength(150);
    m_address = new QLineEdit(this);
    m_address->setObjectName(QStringLiteral("ShopAddress"));
    m_user = new QLineEdit(this);
    m_user->setObjectName(QStringLiteral("ShopUser"));
    m_secret = new QLineEdit(this);
    m_secret->setObjectName(QStringLiteral("ShopSecret"));
    m_secret->setEchoMode(QLineEdit::Password);
    m_active = new QCheckBox(tr("Schnittstelle ist aktiv"), this);
    m_active->setObjectName(QStringLiteral("InterfaceActive"));
    m_active->setChecked(true);
    form->addRow(tr("Bezeichnung *"), m_name);
    form->addRow(tr("Adresse"), m_address);
    form->addRow(tr("Benutzer"), m_user);
    form->addRow(tr("Schlüssel / Passwort"), m_secret);
    form->addRow(QString(), m_active);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ShopSetupDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ShopSetupDialog::reject);
    form->addRow(buttons);
}

ShopSetupDialog::~ShopSetupDialog()
{
    delete m_db;
}

void ShopSetupDialog::load()
{
    if (m_id <= 0)
        return;
    const DbRows rows = m_db->select(QStringLiteral("SELECT * FROM extapis WHERE id=?"), {m_id});
    if (rows.isEmpty()) {
        m_id = 0; // gone meanwhile: stored as a new interface
        return;
    }
    const DbRow &row = rows.first();
    m_name->setText(row.value(QStringLiteral("extapis_name")).toString());
    m_address->setText(shownAddress(row.value(QStringLiteral("extapis_field1")).toString()));
    m_user->setText(row.value(QStringLiteral("extapis_field2")).toString());
    const QString secret = row.value(QStringLiteral("extapis_field3")).toString();
    if (!secret.isEmpty()) {
        SimpleCrypt crypt(m_key);
        m_secret->setText(crypt.decryptToString(secret));
    }
    m_active->setChecked(row.value(QStringLiteral("extapis_active")).toInt() != 0);
}

void ShopSetupDialog::accept()
{
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        Statics::showMessage(this, tr("Bitte eine Bezeichnung für die Schnittstelle angeben"), 0);
        return;
    }
    SimpleCrypt crypt(m_key);
    const QString secret = m_secret->text().isEmpty() ? QString() : crypt.encryptToString(m_secret->text());
    const QVariantList values{name, m_kind, storedAddress(m_address->text().trimmed()), m_user->text().trimmed(),
                              secret, m_active->isChecked() ? 1 : 0};
    bool stored;
    if (m_id > 0) {
        stored = m_db->executeSQL(QStringLiteral("UPDATE extapis SET extapis_name=?, extapis_type=?, extapis_field1=?, "
                                                 "extapis_field2=?, extapis_field3=?, extapis_active=? WHERE id=?"),
                                  values + QVariantList{m_id});
    } else {
        const int id = m_db->insertSql(
            QStringLiteral("INSERT INTO extapis (extapis_name, extapis_type, extapis_field1, extapis_field2, "
                           "extapis_field3, extapis_active, extapis_uid, extapis_lastrefresh) VALUES (?,?,?,?,?,?,?,'')"),
            values + QVariantList{QUuid::createUuid().toString(QUuid::Id128)});
        stored = id > 0;
        if (stored)
            m_id = id;
    }
    if (!stored) {
        Statics::showMessage(this, tr("Die Schnittstelle konnte nicht gespeichert werden: %1").arg(m_db->lastError), 2);
        return;
    }
    QDialog::accept();
}
