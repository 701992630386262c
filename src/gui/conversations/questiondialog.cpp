#include "conversations/questiondialog.h"

#include "common/readlock.h"
#include "common/requestwatch.h"
#include "common/shownerror.h"
#include "common/statics.h"
#include "conversations/messageth.h"
#include "marketplaces/api_ebay_kleinanzeigen.h"
#include "marketplaces/api_quoka.h"
#include "marketplaces/api_willhaben.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>

namespace {
QString lastAccountOption(const QString &platform)
{
    return QStringLiteral("questionaccount_") + platform;
}
} // namespace

QuestionDialog::QuestionDialog(QString itemid, QString platform, QString id, QString title, QWidget *parent)
    : QDialog(parent),
      m_db(std::make_shared<Dbfunc>(true, QStringLiteral("QuestionDialog_%1").arg(quintptr(this)))),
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
    m_name->setObjectName(QStringLiteral("SenderName"));
    m_phone->setObjectName(QStringLiteral("SenderPhone"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_sendButton = buttons->button(QDialogButtonBox::Ok);
    m_sendButton->setText(tr("Senden"));
    m_sendButton->setObjectName(QStringLiteral("SendButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QuestionDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QuestionDialog::reject);
    m_lock = new ReadLock(tr("Die Konten können gerade nicht gelesen werden"), {m_accounts, m_text, m_name, m_phone},
                          m_sendButton, [this](QString &error) { return load(error); }, this);
    auto *form = new QFormLayout(this);
    form->addRow(m_lock);
    form->addRow(tr("Konto:"), m_accounts);
    form->addRow(tr("Deine Frage:"), m_text);
    form->addRow(tr("Name:"), m_name);
    form->addRow(tr("Telefon:"), m_phone);
    form->addRow(buttons);
    m_lock->load();
}

bool QuestionDialog::load(QString &error)
{
    const DbRead<DbRows> accounts =
        m_db->select(QStringLiteral("SELECT id, accountname, myname FROM accounts WHERE platform=?"), {m_platform});
    const OptionRead last = accounts.ok() ? m_db->getOption(lastAccountOption(m_platform)) : OptionRead::failed(accounts.error());
    if (!last.ok()) {
        error = last.error();
        return false;
    }
    m_accounts->clear();
    for (const DbRow &account : accounts.value()) {
        m_accounts->addItem(account.value(QStringLiteral("accountname")).toString(),
                            account.value(QStringLiteral("id")));
        if (m_name->text().isEmpty())
            m_name->setText(account.value(QStringLiteral("myname")).toString());
    }
    const int index = m_accounts->findData(last.valueOr(QString()).toInt());
    if (index >= 0)
        m_accounts->setCurrentIndex(index);
    return true;
}

QuestionDialog::~QuestionDialog() = default;

void QuestionDialog::accept()
{
    if (m_sending || m_lock->isLocked())
        return;
    if (m_text->toPlainText().trimmed().isEmpty()) {
        Statics::showMessage(this, tr("Bitte gib Deine Frage ein."), 0);
        return;
    }
    // Sent with what could not be read, the question would go out through no account or with
    // its short-cuts left empty.
    const DbRead<DbRows> accounts =
        m_db->select(QStringLiteral("SELECT * FROM accounts WHERE id=?"), {m_accounts->currentData().toInt()});
    const DbRead<DbRows> items = accounts.ok()
        ? m_db->select(QStringLiteral("SELECT * FROM items WHERE id=?"), {Dbfunc::idValue(m_id)})
        : accounts;
    const auto refuseUnread = [this](const QString &error) {
        Statics::showMessage(this,
                             tr("Die Anfrage wurde nicht gesendet, die Daten können gerade nicht gelesen werden: %1")
                                 .arg(shownError(Dbfunc::failureCause(error))),
                             1);
    };
    if (!items.ok()) {
        refuseUnread(items.error());
        return;
    }
    const DbRow account = accounts->value(0);
    if (account.isEmpty()) {
        Statics::showMessage(this, tr("Bitte wähle ein Konto."), 0);
        return;
    }
    QString text = m_text->toPlainText();
    // Unfilled, the question would reach the seller with the shortcut codes in it.
    QString unread;
    if (!Statics::ReplaceShortCuts(items->value(0), text, m_db.get(), &unread)) {
        refuseUnread(unread);
        return;
    }

    // The send waits in a local event loop, so the user can still type, close the
    // window or press the button again meanwhile: lock the form until it is back.
    setSending(true);
    const QPointer<QuestionDialog> self(this);
    const std::shared_ptr<Dbfunc> db = m_db;
    QString error;
    bool sent = false;
    {
        const RequestWatch::NoConnectionProbe probe;
        sent = send(account, text, error);
        // The question may have reached the seller: not to be sent again before the user looked.
        if (!sent && probe.answerLost())
            error = MessageTh::lostAnswerText();
    }
    if (!self)
        return;
    setSending(false);

    if (sent) {
        const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const QString accountId = account.value(QStringLiteral("id")).toString();
        // Sent: the mark, the account to offer next time and the statistics stand together. Not
        // stored, the seller is told; the dialog closes all the same, the question went out.
        const bool started = db->beginWork();
        const bool marked =
            db->executeSQL(QStringLiteral("UPDATE items SET questionsend=1, questionsenddate=?, questionsfromac=? WHERE id=?"),
                           {now, account.value(QStringLiteral("accountname")).toString(), Dbfunc::idValue(m_id)})
            && db->setOption(lastAccountOption(m_platform), accountId)
            && db->addStat(accountId, m_itemId, QStringLiteral("question"), now);
        if (db->endWork(started, marked))
            emit neueanfrage(m_id.toInt(), m_title, m_itemId);
        else
            Statics::showMessage(m_closeWhenSent ? nullptr : this,
                                 tr("Die Anfrage wurde gesendet, konnte aber nicht vermerkt werden: %1")
                                     .arg(shownError(Dbfunc::failureCause(db->lastError))),
                                 1);
        if (!self)
            return;
    } else {
        if (error.isEmpty())
            error = tr("Die Anfrage konnte nicht gesendet werden");
        // A window closed meanwhile is hidden; the notice must not hang on it.
        Statics::showMessage(m_closeWhenSent ? nullptr : this, shownError(error), 0);
        if (!self)
            return;
        if (!m_closeWhenSent)
            return;
    }
    if (m_closeWhenSent) {
        finishClose();
        return;
    }
    emit RemoveMeFromList(this);
    QDialog::accept();
}

void QuestionDialog::reject()
{
    if (m_sending) {
        // Closing now would delete the dialog under the running send; finish afterwards.
        m_closeWhenSent = true;
        hide();
        return;
    }
    emit RemoveMeFromList(this);
    QDialog::reject();
}

void QuestionDialog::closeEvent(QCloseEvent *event)
{
    if (m_sending) {
        event->ignore();
        reject();
        return;
    }
    QDialog::closeEvent(event);
}

void QuestionDialog::finishClose()
{
    emit RemoveMeFromList(this);
    deleteLater();
}

void QuestionDialog::setSending(bool sending)
{
    m_sending = sending;
    m_sendButton->setEnabled(!sending);
    m_accounts->setEnabled(!sending);
    m_text->setReadOnly(sending);
    m_name->setReadOnly(sending);
    m_phone->setReadOnly(sending);
}

bool QuestionDialog::send(const QMap<QString, QVariant> &account, const QString &text, QString &error)
{
    const QString user = account.value(QStringLiteral("username")).toString();
    const QString password = account.value(QStringLiteral("password")).toString();
    const QString token = account.value(QStringLiteral("token")).toString();
    if (m_platform == PlatformId::quoka()) {
        Api_Quoka client(user, password, token, m_db.get());
        const bool sent = client.SendQuestion(m_itemId, m_name->text(), text);
        error = client.GetLastErrorMessage();
        return sent;
    }
    if (m_platform == PlatformId::willhaben()) {
        Api_Willhaben client(user, password, QString(), token, m_db.get());
        const bool sent = client.SendQuestion(text, url);
        error = client.GetLastErrorMessage();
        return sent;
    }
    if (m_platform == PlatformId::ebayKleinanzeigen()) {
        Api_Ebay_Kleinanzeigen client(user, password, token, m_db.get());
        const bool sent = client.SendQuestion(text, m_name->text(), m_phone->text(), QString(m_itemId).remove(QStringLiteral("S_")),
                                              account.value(QStringLiteral("postalcode")).toString(),
                                              account.value(QStringLiteral("street")).toString());
        error = client.GetLastErrorMessage();
        return sent;
    }
    error = tr("Anfragen für diese Plattform werden derzeit noch nicht unterstützt");
    return false;
}
