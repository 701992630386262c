#include "app/support.h"

#include "app/supportticket.h"
#include "app/updatechecker.h"
#include "common/statics.h"
#include "storage/dbfunc.h"
#include "ui_support.h"

#include <QDate>
#include <QDebug>
#include <QFile>
#include <QSysInfo>

Support::Support(QWidget *parent, const QString &ticketHost)
    : QDialog(parent)
    , ui(new Ui::Support)
    , m_db(new Dbfunc(true, QStringLiteral("Support")))
    , m_ticketHost(ticketHost)
{
    ui->setupUi(this);
    Statics::FixLineStyle(ui->line);

    // Only a help for the seller: unread, the address field stays empty to be filled in.
    const OptionRead lastRead = m_db->getOption(QStringLiteral("lastSupportMail"));
    const QString last = lastRead.ok() ? lastRead.valueOr(QString()) : QString();
    QString ebayUser;
    if (lastRead.ok() && last.isEmpty()) {
        const DbRead<DbRows> ebay =
            m_db->select(QStringLiteral("SELECT username FROM accounts WHERE platform LIKE 'ebay kleinanzeigen'"));
        if (ebay.ok() && !ebay.value().isEmpty())
            ebayUser = ebay.value().first().value(QStringLiteral("username")).toString();
    }
    const QString email = prefillEmail(last, ebayUser);
    if (!email.isEmpty())
        ui->lineEdit->setText(email);
    ui->plainTextEdit->setPlainText(prefillMessage(m_db->isMysql));
    QTextCursor cursor = ui->plainTextEdit->textCursor();
    cursor.setPosition(0);
    ui->plainTextEdit->setTextCursor(cursor);
    ui->plainTextEdit->setFocus();
    if (parent)
        setMinimumSize(parent->width() / 3, parent->height() / 2);
    adjustSize();
    setFixedSize(size());
}

Support::~Support()
{
    delete ui;
}

QString Support::prefillMessage(bool networkEdition)
{
    QStringList lines{QString(), QString(), QString(), tr("Informationen für den Support:"),
                      tr("Mein Betriebssystem: ") + QStringLiteral("Linux ") + QSysInfo::productVersion()};
    if (networkEdition)
        lines << tr("Ich nutze MySQL als Datenbank");
    lines << QString() << tr("Beta: ") + UpdateChecker::betaBuild();
    return lines.join(QStringLiteral("\r\n"));
}

QString Support::prefillEmail(const QString &lastSupportMail, const QString &firstEbayUserName)
{
    if (!lastSupportMail.isEmpty())
        return lastSupportMail;
    return firstEbayUserName.contains(QLatin1Char('@')) ? firstEbayUserName : QString();
}

void Support::setInputEnabled(bool enabled)
{
    ui->lineEdit->setEnabled(enabled);
    ui->plainTextEdit->setEnabled(enabled);
    ui->checkBox->setEnabled(enabled);
    ui->buttonBox->setEnabled(enabled);
}

void Support::accept()
{
    setInputEnabled(false);
    QCoreApplication::processEvents();

    QString description = ui->plainTextEdit->toPlainText();
    if (ui->checkBox->isChecked()) {
        QFile log(SupportTicket::logFileFor(m_db->getCurrentLogDir(), QDate::currentDate()));
        if (log.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = log.readAll();
            description = SupportTicket::description(description, &bytes);
        }
    }
    const QString email = ui->lineEdit->text();
    if (SupportTicket(m_ticketHost).send(SupportTicket::body(email, description))) {
        QString thanks = tr("Vielen Dank für Deine Nachricht, wir bearbeiten diese und melden uns schnellstmöglich bei Dir");
        if (!m_db->setOption(QStringLiteral("lastSupportMail"), email)) {
            qWarning().noquote() << "Support address not stored:" << m_db->lastError;
            thanks += QLatin1Char('\n') + tr("Deine E-Mail-Adresse konnte nicht für das nächste Mal gespeichert werden.");
        }
        Statics::showMessage(this, thanks, 0);
        QDialog::accept();
        return;
    }
    Statics::showMessage(this, tr("Es tut mir leid, die Nachricht konnte nicht gesendet werden. Bitte nutze unsere Support-E-Mail-Adresse: ")
                             + m_supportAddress,
                         1);
    setInputEnabled(true);
}
