#pragma once

#include "app/makersite.h"

#include <QDialog>
#include <QString>

#include <memory>

class Dbfunc;

namespace Ui {
class Support;
}

// Sends a support request to the maker's ticket service, on request with the
// latest daily log, and remembers the address of an accepted ticket.
class Support : public QDialog
{
    Q_OBJECT
public:
    explicit Support(QWidget *parent, const QString &ticketHost = QString::fromLatin1(MakerSite::TicketHost));
    ~Support() override;

    // The address to prefill: the last ticket's, else the first eBay Kleinanzeigen
    // user name when it looks like an e-mail address.
    static QString prefillEmail(const QString &lastSupportMail, const QString &firstEbayUserName);
    // The facts about the installation the message editor starts with.
    static QString prefillMessage(bool networkEdition);

    void setSupportAddress(const QString &address) { m_supportAddress = address; }

public slots:
    void accept() override;

private:
    void setInputEnabled(bool enabled);

    Ui::Support *ui;
    std::unique_ptr<Dbfunc> m_db;
    QString m_ticketHost;
    QString m_supportAddress = QString::fromLatin1(MakerSite::SupportMail);
};
