#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class Support;
}

// Sends a support request to the maker's ticket service, on request with the
// latest daily log. The caller stores the address of an accepted ticket
// (option `lastSupportMail`) when ticketSent() arrives.
class Support : public QDialog
{
    Q_OBJECT
public:
    Support(QWidget *parent, const QString &ticketHost, const QString &email, bool networkEdition,
            const QString &logDir);
    ~Support() override;

    // The address to prefill: the last ticket's, else the first eBay Kleinanzeigen
    // user name when it looks like an e-mail address.
    static QString prefillEmail(const QString &lastSupportMail, const QString &firstEbayUserName);

    void setSupportAddress(const QString &address) { m_supportAddress = address; }

public slots:
    void accept() override;

signals:
    void ticketSent(const QString &email);

protected:
    // kind 0 information, 1 warning, 2 error
    virtual void showMessage(const QString &text, int kind);

private:
    void setInputEnabled(bool enabled);

    Ui::Support *ui;
    QString m_ticketHost;
    QString m_logDir;
    QString m_supportAddress = QStringLiteral("support@adverdo.de");
};
