#include "adactions/adpauser.h"

#include "marketplaces/iapi.h"

#include <QDebug>

namespace {

constexpr int kActive = -9;
constexpr int kPaused = -7;

bool pausesHere(Marketplace marketplace)
{
    // Shpock has nothing to pause.
    return marketplace == Marketplace::EbayKleinanzeigen || marketplace == Marketplace::MarktDe
           || marketplace == Marketplace::Quoka || marketplace == Marketplace::Willhaben;
}

} // namespace

int AdPauser::run(const QList<SelectedAd> &ads)
{
    QStringList moved;
    int handled = 0;
    for (const SelectedAd &ad : ads) {
        if (cancelled())
            break;
        const bool pause = ad.folder == kActive;
        m_context.notifier->progress(pause ? tr("Reserviere %1...").arg(ad.title) : tr("Setze %1 fort...").arg(ad.title),
                                     ads.size(), ++handled);
        if (!pause && ad.folder != kPaused)
            continue;
        const DbRead<AdPostings> read = AdPostings::read(m_db, ad.id);
        if (!read.ok()) {
            tellUnread(ad, pause ? QStringLiteral("pausefail") : QStringLiteral("resumefail"), read.error());
            continue;
        }
        const AdPostings &postings = read.value();
        if (!postings.found())
            continue;

        bool success = false;
        for (const Posting &posting : postings.postings) {
            const Account account =
                accountOf(posting, ad.title, QStringLiteral("SELECT * FROM accounts WHERE id=?"));
            if (!account.found || !pausesHere(account.marketplace))
                continue;
            const CallResult result = call(account, posting, [&](IApi &client) {
                return pause ? client.PauseAd(posting.clientId) : client.ResumeAd(posting.clientId);
            });
            if (!result.made)
                continue;
            if (!result.ok) {
                qWarning().noquote() << (pause ? "Pausing" : "Resuming") << "ad" << ad.id << "on" << account.platform
                                     << "failed:" << result.error;
                m_context.notifier->activity(
                    pause ? QStringLiteral("pausefail") : QStringLiteral("resumefail"), ad.title,
                    (pause ? tr("Reservieren auf %1 fehlgeschlagen: %2") : tr("Fortsetzen auf %1 fehlgeschlagen: %2"))
                        .arg(account.platform, result.error),
                    ad.id);
                continue;
            }
            const QString state = pause ? QStringLiteral("PAUSED") : QStringLiteral("ACTIVE");
            recordSuccess(ad.id, posting, account,
                          pause ? tr("wurde auf %1 manuell reserviert") : tr("wurde auf %1 manuell fortgesetzt"),
                          pause ? QStringLiteral("pause") : QStringLiteral("resume"), [&] {
                              if (posting.inRow())
                                  return m_db->executeSQL(QStringLiteral("UPDATE ip_items_platforms SET ip_state=? "
                                                                         "WHERE ip_id=?"),
                                                          {state, posting.rowId});
                              return m_db->executeSQL(QStringLiteral("UPDATE items SET ") + posting.stateColumn()
                                                          + QStringLiteral("=? WHERE id=?"),
                                                      {state, Dbfunc::idValue(ad.id)});
                          });
            m_context.notifier->activity(pause ? QStringLiteral("pause") : QStringLiteral("resume"), ad.title,
                                         (pause ? tr("Die Anzeige wurde auf %1 reserviert")
                                                : tr("Die Anzeige wurde auf %1 fortgesetzt"))
                                             .arg(account.platform),
                                         ad.id);
            success = true;
        }
        if (!success)
            continue;

        // The marketplace took it: the ad follows into the other folder, the window after the database.
        const int target = pause ? kPaused : kActive;
        if (!m_db->executeSQL(QStringLiteral("UPDATE items SET folder=? WHERE id=?"), {target, Dbfunc::idValue(ad.id)})) {
            qWarning().noquote() << "Ad" << ad.id << "stays in folder" << ad.folder << ":" << m_db->lastError;
            continue;
        }
        const int folder = postings.ad().value(QStringLiteral("folder")).toInt();
        const int folderActive = postings.ad().value(QStringLiteral("folderactive")).toInt();
        m_context.counters->changeCount(counterFolderOf(folder, folderActive), -1);
        m_context.counters->changeCount(counterFolderOf(target, folderActive), 1);
        moved << ad.id;
    }
    m_context.rows->removeAds(moved);
    m_context.notifier->progress(cancelled() ? tr("Abgebrochen") : tr("Fertig"), 100, 100);
    return moved.size();
}
