#include "adactions/postingaction.h"

#include "common/statics.h"
#include "marketplaces/iapi.h"

#include <QDebug>
#include <QRegularExpression>

PostingAction::PostingAction(const AdActionContext &context)
    : m_context(context)
    , m_db(context.db)
    , m_clock([] { return QDateTime::currentDateTime(); })
{
}

QString PostingAction::nowText() const
{
    return now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

PostingAction::Account PostingAction::accountOf(const Posting &posting, const QString &title, const QString &query)
{
    Account account;
    const DbRead<DbRows> read = m_db->select(query, {posting.accountId});
    // Unread, the account is not taken as gone: the posting is left as it is, with the reason.
    if (!read.ok()) {
        m_context.notifier->activity(QStringLiteral("xfail"), title,
                                     tr("Das Konto zur Anzeige konnte nicht gelesen werden (%1), bitte erneut versuchen")
                                         .arg(Dbfunc::failureCause(read.error())),
                                     posting.adNumber);
        return account;
    }
    const DbRows &rows = read.value();
    if (rows.isEmpty()) {
        m_context.notifier->activity(
            QStringLiteral("xfail"), title,
tr("Das Konto zur Anzeige ist nicht mehr vorhanden"), posting.adNumber);
        return account;
    }
    account.found = true;
    account.row = rows.first();
    account.id = account.row.value(QStringLiteral("id")).toString();
    account.platform = account.row.value(QStringLiteral("platform")).toString();
    account.marketplace = MarketplaceClients::marketplaceOf(account.platform);
    return account;
}

void PostingAction::tellUnread(const SelectedAd &ad, const QString &failType, const QString &error)
{
    qWarning().noquote() << "Ad" << ad.id << "left as it is, its postings could not be read:" << error;
    m_context.notifier->activity(failType, ad.title,
                                 tr("Die Anzeige konnte nicht gelesen werden (%1) und blieb unverändert, bitte erneut "
                                    "versuchen")
                                     .arg(Dbfunc::failureCause(error)),
                                 ad.id);
}

PostingAction::CallResult PostingAction::call(const Account &account, const Posting &posting,
                                              const std::function<bool(IApi &)> &operation)
{
    CallResult result;
    std::unique_ptr<IApi> client = m_context.clients->create(account.marketplace, account.row, m_db);
    if (!client)
        return result;
    result.made = true;
    result.ok = operation(*client);
    if (!result.ok)
        result.error = withoutAdPassword(client->GetLastErrorMessage(), posting);
    return result;
}

// Error texts reach the activity list and the log; Quoka's may quote the ad key or the
// request address, both of which carry the ad's password.
QString PostingAction::withoutAdPassword(QString error, const Posting &posting)
{
    if (posting.clientId != posting.adNumber)
        error.replace(posting.clientId, posting.adNumber);
    static const QRegularExpression passwordField(QStringLiteral("(password=)[^&\\s]*"),
                                                  QRegularExpression::CaseInsensitiveOption);
    return error.replace(passwordField, QStringLiteral("\\1***"));
}

bool PostingAction::recordSuccess(const QString &adId, const Posting &posting, const Account &account,
                                  const QString &workText, const QString &actionWord,
                                  const std::function<bool()> &writeState)
{
    const bool started = m_db->beginWork();
    bool ok = writeState();
    if (ok) {
        Statics::addWorkEntry(m_db, adId, workText.arg(account.platform));
        ok = m_db->addStat(account.id, posting.adNumber, actionWord, nowText());
    }
    if (!m_db->endWork(started, ok)) {
        qWarning().noquote() << "The" << actionWord << "of ad" << adId << "was not stored:" << m_db->lastError;
        return false;
    }
    return true;
}
