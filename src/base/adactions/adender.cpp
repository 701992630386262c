#include "adactions/adender.h"

#include "marketplaces/iapi.h"
#include "storage/platformid.h"

#include <QDebug>

namespace {

constexpr int kEnded = -8;

bool endChosen(Marketplace marketplace, const AdEnder::Choices &choices)
{
    switch (marketplace) {
    case Marketplace::EbayKleinanzeigen:
        return choices.ebay;
    case Marketplace::MarktDe:
        return choices.marktDe;
    case Marketplace::Quoka:
        return choices.quoka;
    case Marketplace::Shpock:
        return choices.shpock;
    case Marketplace::Willhaben:
        return choices.willhaben;
    case Marketplace::None:
        break;
    }
    return false;
}

} // namespace

bool AdEnder::hasSpecialOptions(const QList<SelectedAd> &ads)
{
    for (const SelectedAd &ad : ads) {
        const QString features = ad.features.toLower();
        for (const char *word : {"top", "bump", "highli", "gall"}) {
            if (features.contains(QLatin1String(word)))
                return true;
        }
    }
    return false;
}

AdEnder::Survey AdEnder::survey(const QList<SelectedAd> &ads)
{
    Survey survey;
    for (const SelectedAd &ad : ads) {
        const DbRead<AdPostings> read = AdPostings::read(m_db, ad.id);
        if (!read.ok()) {
            survey.unread = read.error();
            return survey;
        }
        for (const DbRow &row : read->rows) {
            const auto text = [&row](const char *column) { return row.value(QLatin1String(column)).toString(); };
            const auto running = [&](const char *active, const char *number, bool &flag) {
                if (row.value(QLatin1String(active)).toInt() == 1 && !text(number).isEmpty()) {
                    survey.adNumbers << text(number);
                    flag = true;
                }
            };
            running("ebay_active", "itemid", survey.ebay);
            running("marktde_active", "marktdeid", survey.marktDe);
            running("quoka_active", "quokaid", survey.quoka);
            if (row.value(QStringLiteral("ip_account")).toInt() <= 0)
                continue;
            const QString platform = text("ip_platformtype").toLower();
            if (platform == PlatformId::shpock())
                running("ip_active", "ip_itemid", survey.shpock);
            else if (platform == PlatformId::willhaben())
                running("ip_active", "ip_itemid", survey.willhaben);
        }
    }
    return survey;
}

int AdEnder::run(const QList<SelectedAd> &ads, const Choices &choices)
{
    QStringList filed;
    QStringList notStored;
    int handled = 0;
    for (const SelectedAd &ad : ads) {
        if (cancelled())
            break;
        const DbRead<AdPostings> read = AdPostings::read(m_db, ad.id);
        if (!read.ok()) {
            tellUnread(ad, QStringLiteral("endfail"), read.error());
            continue;
        }
        const AdPostings &postings = read.value();
        if (!postings.found())
            continue;
        m_context.notifier->progress(tr("Beende %1...").arg(postings.adValue("title")), ads.size(), ++handled);

        const Outcome outcome = endPostings(ad, postings, choices);
        if (outcome.fullyEnded()) {
            if (fileAsEnded(ad, postings, choices)) {
                filed << ad.id;
                continue;
            }
            notStored << ad.title;
        } else if (choices.sale && !recordOnCopy(ad, choices)) {
            notStored << ad.title;
        }
        const int parent = postings.ad().value(QStringLiteral("parentad")).toInt();
        // The touch only tells the other workstations to show the template anew.
        if (parent > 0 && !m_db->executeSQL(QStringLiteral("UPDATE items SET marker = marker WHERE id=?"), {parent}))
            qWarning() << "The template" << parent << "of an ended ad could not be marked changed:" << m_db->lastError;
        m_context.rows->refreshAd(ad.id);
    }
    m_context.rows->removeAds(filed);
    m_context.notifier->progress(cancelled() ? tr("Abgebrochen") : tr("Beenden abgeschlossen"), 100, 100);
    if (!notStored.isEmpty())
        m_context.notifier->message(tr("Das Ergebnis konnte für diese Anzeigen nicht gespeichert werden: %1")
                                        .arg(notStored.join(QStringLiteral(", "))),
                                    2);
    return filed.size();
}

AdEnder::Outcome AdEnder::endPostings(const SelectedAd &ad, const AdPostings &postings, const Choices &choices)
{
    Outcome outcome;
    const int parent = postings.ad().value(QStringLiteral("parentad")).toInt();
    for (const Posting &posting : postings.postings) {
        const Account account = accountOf(posting, ad.title, QStringLiteral("SELECT * FROM accounts WHERE id=?"));
        if (!account.found || account.marketplace == Marketplace::None)
            continue;
        if (!endChosen(account.marketplace, choices)) {
            outcome.passedOver = true;
            continue;
        }
        const CallResult result =
            call(account, posting, [&](IApi &client) { return client.DeleteAd(posting.clientId); });
        if (!result.made)
            continue;
        if (!result.ok) {
            m_context.notifier->activity(
                QStringLiteral("endfail"), ad.title,
                tr("Beenden auf %1 fehlgeschlagen: %2").arg(account.platform, result.error), posting.adNumber);
            outcome.failed = true;
            continue;
        }
        const bool stored = recordSuccess(
            ad.id, posting, account, tr("wurde auf %1 manuell beendet"), QStringLiteral("stop"), [&] {
                const bool ok =
                    posting.inRow()
                        ? m_db->executeSQL(QStringLiteral("UPDATE ip_items_platforms SET ip_enddate=?, "
                                                          "ip_state='DELETED', ip_itemid='' WHERE ip_id=?"),
                                           {nowText(), posting.rowId})
                        : m_db->executeSQL(QStringLiteral("UPDATE items SET %1=?, %2='DELETED', %3='' WHERE id=?")
                                               .arg(posting.endDateColumn(), posting.stateColumn(),
                                                    posting.numberColumn()),
                                           {nowText(), Dbfunc::idValue(ad.id)});
                return ok
                       && (parent <= 0
                           || m_db->executeSQL(QStringLiteral("UPDATE items SET hasonline=0 WHERE id=?"), {parent}));
            });
        m_context.notifier->activity(QStringLiteral("end"), ad.title,
                                     tr("Die Anzeige wurde auf %1 beendet").arg(account.platform), posting.adNumber);
        // Ended on the marketplace but still recorded as online: not filed as ended.
        if (stored)
            outcome.ended = true;
        else
            outcome.failed = true;
    }
    return outcome;
}

// The ad ended everywhere it ran: into "Beendet", with a sale price on into the sold stage.
bool AdEnder::fileAsEnded(const SelectedAd &ad, const AdPostings &postings, const Choices &choices)
{
    const int target = choices.sale && choices.record.salePrice > 0 ? choices.soldFolder : kEnded;
    const int parent = postings.ad().value(QStringLiteral("parentad")).toInt();
    const bool started = m_db->beginWork();
    bool ok = m_db->executeSQL(QStringLiteral("UPDATE items SET folder=? WHERE id=?"), {target, Dbfunc::idValue(ad.id)});
    if (ok && choices.sale)
        ok = choices.record.write(m_db, ad.id.toLongLong(), {}, now());
    // The neutral update lets the schema's trigger count the parent's online copies anew.
    if (ok && parent > 0)
        ok = m_db->executeSQL(QStringLiteral("UPDATE items SET hasonline=0 WHERE id=?"), {parent})
             && m_db->executeSQL(QStringLiteral("UPDATE items SET marker = marker WHERE id=?"), {parent});
    if (!m_db->endWork(started, ok)) {
        qWarning().noquote() << "Ended ad" << ad.id << "could not be filed:" << m_db->lastError;
        return false;
    }
    const int folder = postings.ad().value(QStringLiteral("folder")).toInt();
    m_context.counters->changeCount(counterFolderOf(folder, postings.ad().value(QStringLiteral("folderactive")).toInt()),
                                    -1);
    m_context.counters->changeCount(target, 1);
    return true;
}

// Sold but still running somewhere: a copy in the sold stage takes the sale.
bool AdEnder::recordOnCopy(const SelectedAd &ad, const Choices &choices)
{
    const bool started = m_db->beginWork();
    const int copy = m_db->DuplicateRow(QStringLiteral("items"), QStringLiteral("id"), ad.id, QString(), QString());
    bool ok = copy > 0;
    if (ok)
        ok = m_db->executeSQL(
            QStringLiteral("UPDATE items SET readin=?, state='', kalaydostate='', marktdestate='', quokastate='', "
                           "watchcount=0, viewcount=0, marktdeviewcount=0, kalaydoviewcount=0, quokaviewcount=0, "
                           "quokawatchcount=0, parentad=0, kalaydoid='', marktdeid='', itemid='', features='', "
                           "quokaid='', quokaidmod='', messagecount=0, messageunread=0, hasonline=0, "
                           "hasonlinesince='', enddate='', starttime='', planning='', seourl='', folder=? WHERE id=?"),
            {nowText(), choices.soldFolder, copy});
    if (ok)
        ok = m_db->executeSQL(QStringLiteral("UPDATE ip_items_platforms SET ip_enddate='', ip_starttime='', "
                                             "ip_state='', ip_itemid='', ip_itemid_modid='', ip_watchcount=0, "
                                             "ip_viewcount=0 WHERE ip_parentid=?"),
                              {copy});
    if (ok)
        ok = choices.record.write(m_db, copy, {}, now());
    if (!m_db->endWork(started, ok)) {
        qWarning().noquote() << "The sale of ad" << ad.id << "could not be stored on a copy:" << m_db->lastError;
        return false;
    }
    m_context.counters->changeCount(choices.soldFolder, 1);
    return true;
}
