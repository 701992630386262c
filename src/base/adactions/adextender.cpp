#include "adactions/adextender.h"

#include "common/statics.h"
#include "marketplaces/iapi.h"

#include <QDebug>

namespace {

bool extendsHere(Marketplace marketplace)
{
    return marketplace == Marketplace::EbayKleinanzeigen || marketplace == Marketplace::MarktDe
           || marketplace == Marketplace::Quoka;
}

} // namespace

int AdExtender::run(const QList<SelectedAd> &ads)
{
    int extended = 0;
    int attempts = 0;
    int handled = 0;
    for (const SelectedAd &ad : ads) {
        if (cancelled())
            break;
        m_context.notifier->progress(tr("Verlängere %1...").arg(ad.title), ads.size(), ++handled);
        const DbRead<AdPostings> read = AdPostings::read(m_db, ad.id);
        if (!read.ok()) {
            // Counted as an attempt: "nothing is due" would not be true.
            ++attempts;
            tellUnread(ad, QStringLiteral("extendfail"), read.error());
            continue;
        }
        const AdPostings &postings = read.value();
        for (const Posting &posting : postings.postings) {
            const Account account = accountOf(posting, ad.title, QStringLiteral("SELECT * FROM accounts WHERE id=?"));
            // Shpock and willhaben postings have nothing to extend.
            if (!account.found || !extendsHere(account.marketplace) || posting.inRow())
                continue;
            const DbRow &row = postings.rows.at(posting.resultRow);
            const QDateTime current = now();
            // No readable end date counts as far away: such a posting is never extended.
            const QDateTime end = Statics::FixDateTimeOrDefault(row.value(posting.endDateColumn()).toString(),
                                                                current.addDays(1000));
            const qint64 daysLeft = current.daysTo(end);
            if (daysLeft > kDueDays) {
                qInfo().noquote() << "Still runs longer on" << account.platform << ":" << daysLeft << "days";
                continue;
            }
            QString newEnd;
            const CallResult result =
                call(account, posting, [&](IApi &client) { return client.ExtendAd(posting.clientId, newEnd); });
            if (!result.made)
                continue;
            ++attempts;
            const QString title = row.value(QStringLiteral("title")).toString();
            if (!result.ok) {
                m_context.notifier->activity(QStringLiteral("extendfail"), title,
                                             tr("Die Anzeige konnte auf %1 nicht verlängert werden").arg(account.platform),
                                             ad.id);
                continue;
            }
            recordSuccess(ad.id, posting, account, tr("wurde auf %1 manuell verlängert"), QStringLiteral("extend"), [&] {
                // A client that gives no date keeps the old one.
                if (newEnd.isEmpty())
                    return m_db->executeSQL(QStringLiteral("UPDATE items SET canextend=0, lasterror='' WHERE id=?"),
                                            {Dbfunc::idValue(ad.id)});
                return m_db->executeSQL(QStringLiteral("UPDATE items SET canextend=0, lasterror='', ")
                                            + posting.endDateColumn() + QStringLiteral("=? WHERE id=?"),
                                        {newEnd, Dbfunc::idValue(ad.id)});
            });
            m_context.rows->refreshAd(ad.id);
            m_context.notifier->activity(QStringLiteral("extend"), title,
                                         tr("Die Anzeige wurde auf %1 verlängert").arg(account.platform), ad.id);
            ++extended;
        }
    }
    // Said only when nothing was due: failed calls have their own entries.
    if (attempts == 0 && !cancelled())
        m_context.notifier->activity(QStringLiteral("info"), tr("Anzeige verlängern"),
                                     tr("Derzeit muss keine der ausgewählten Anzeigen verlängert werden"), QString());
    m_context.notifier->progress(cancelled() ? tr("Abgebrochen") : tr("Fertig"), 100, 100);
    return extended;
}
