#pragma once

#include "adactions/adactioncontext.h"
#include "adactions/adpostings.h"
#include "adactions/marketplaceclients.h"

#include <QCoreApplication>
#include <QDateTime>

#include <functional>

class IApi;

// The frame of the actions that call a marketplace for each posting of the selected ads
// (pause and resume, end, extend): the posting's account, one client per call, and
// the records a successful call leaves.
class PostingAction
{
    Q_DECLARE_TR_FUNCTIONS(PostingAction)

public:
    explicit PostingAction(const AdActionContext &context);
    virtual ~PostingAction() = default;

    // Where "now" comes from; tests set a clock of their own.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

protected:
    struct Account
    {
        bool found = false;
        DbRow row;
        QString id;
        QString platform;
        Marketplace marketplace = Marketplace::None;
    };
    struct CallResult
    {
        bool made = false; // a client was there to ask
        bool ok = false;
        QString error;
    };

    // The posting's account; a missing one leaves the "xfail" entry with the ad number.
    Account accountOf(const Posting &posting, const QString &title, const QString &query);
    // One call on a client made for it; the client is deleted right after, whatever the outcome.
    CallResult call(const Account &account, const Posting &posting, const std::function<bool(IApi &)> &operation);
    // An ad whose postings could not be read is left as it is; the seller reads why in an
    // entry of the action's failure type, as for a failed call.
    void tellUnread(const SelectedAd &ad, const QString &failType, const QString &error);
    // The error text with the ad's password taken out.
    static QString withoutAdPassword(QString error, const Posting &posting);
    // The state change of a successful call with its work and statistics entries, in one unit of work.
    bool recordSuccess(const QString &adId, const Posting &posting, const Account &account, const QString &workText,
                       const QString &actionWord, const std::function<bool()> &writeState);

    QDateTime now() const { return m_clock(); }
    QString nowText() const;
    bool cancelled() const { return m_context.notifier->cancelRequested(); }

    AdActionContext m_context;
    Dbfunc *m_db = nullptr;

private:
    std::function<QDateTime()> m_clock;
};
