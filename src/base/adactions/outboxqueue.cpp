#include "adactions/outboxqueue.h"

#include "adactions/adpostings.h"
#include "common/counttext.h"
#include "common/shownerror.h"
#include "common/statics.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"

#include <QDebug>
#include <QMap>
#include <QSet>

namespace {

constexpr int kOutbox = -2;

// Stock actions of a shop interface that keep ads without stock off the marketplaces.
bool refusesWithoutStock(const QString &type, const QString &code)
{
    if (type == QLatin1String("jtl"))
        return code == QLatin1String("-9") || code == QLatin1String("-8");
    if (type == QLatin1String("shopware"))
        return code == QLatin1String("1") || code == QLatin1String("3");
    return false;
}

} // namespace

OutboxQueue::OutboxQueue(const AdActionContext &context)
    : m_context(context)
    , m_db(context.db)
{
}

OutboxQueue::Branch OutboxQueue::branchFor(int folder, int folderKind)
{
    if (folderKind == -33 || folderKind == -10 || folder == -3 || folder == -8)
        return Branch::NewListing;
    if (folder == -9 || folder == -7)
        return Branch::Update;
    if (folder == kOutbox)
        return Branch::Again;
    return Branch::None;
}

QString OutboxQueue::newListingStatus()
{
    return QStringLiteral("WILLSEND") + tr("Wird demnächst inseriert/aktualisiert...");
}

QString OutboxQueue::updateStatus()
{
    return QStringLiteral("WILLSEND") + tr("Wird demnächst aktualisiert...");
}

int OutboxQueue::queue(const QStringList &adIds, int folder, int folderKind)
{
    switch (branchFor(folder, folderKind)) {
    case Branch::NewListing:
        return queueNew(adIds, folder, folderKind);
    case Branch::Update:
        return queueUpdates(adIds);
    case Branch::Again:
        return queueAgain(adIds);
    case Branch::None:
        break;
    }
    return 0;
}

int OutboxQueue::queueNew(const QStringList &adIds, int folder, int folderKind)
{
    DbRows interfaces;
    if (folderKind == -33) {
        DbRead<DbRows> read =
            m_db->select(QStringLiteral("SELECT extapis_uid, extapis_nostockaction, extapis_type FROM extapis"));
        // Unread, which ads lack their stock is unknown: none is queued.
        if (!read.ok()) {
            reportFailures(adIds.size());
            return 0;
        }
        interfaces = read.take();
    }
    const QString workstation = Statics::GetComputerNameFromPC();
    Tally tally;
    QStringList ids;
    QMap<int, int> counts;
    for (const QString &id : adIds) {
        const DbRead<DbRows> found = m_db->select(QStringLiteral("SELECT * FROM items WHERE id=?"), {Dbfunc::idValue(id)});
        if (!found.ok()) {
            ++tally.failed;
            continue;
        }
        if (found->isEmpty()) {
            qWarning().noquote() << "Ad with id" << id << "not found";
            continue;
        }
        const DbRow &ad = found->first();
        if (withoutStock(ad, interfaces)) {
            ++tally.withoutStock;
            continue;
        }
        const DbRead<bool> without = withoutMarketplace(ad);
        if (!without.ok()) {
            ++tally.failed;
            continue;
        }
        if (without.value()) {
            ++tally.withoutMarketplace;
            continue;
        }
        const int own = ad.value(QStringLiteral("folder")).toInt();
        // A scheduled ad goes back where it was before it was planned.
        const int from = folder == -3 ? ad.value(QStringLiteral("folderold")).toInt() : own;

        // The platform rows and the ad are reset together or not at all.
        const bool started = m_db->beginWork();
        bool ok = m_db->executeSQL(QStringLiteral("UPDATE ip_items_platforms SET ip_itemid='', ip_state='', "
                                                  "ip_itemid_modid='', ip_viewcount=0, ip_watchcount=0, "
                                                  "ip_commentcount=0, ip_enddate='', ip_starttime='' WHERE ip_parentid=?"),
                                   {Dbfunc::idValue(id)});
        ok = ok
             && m_db->executeSQL(
                 QStringLiteral("UPDATE items SET totalviewcount=0, totalwatchcount=0, planning='', messagecount=0, "
                                "messageunread=0, watchcount=0, viewcount=0, marktdeviewcount=0, kalaydoviewcount=0, "
                                "quokaviewcount=0, quokawatchcount=0, lasterror=?, folder=-2, pcname=?, is_edit=0, "
                                "itemid='', features='', state='', kalaydostate='', kalaydoid='', marktdeid='', "
                                "marktdestate='', quokaid='', quokaidmod='', quokastate='', folderold=? WHERE id=?"),
                 {newListingStatus(), workstation, from, Dbfunc::idValue(id)});
        if (!m_db->endWork(started, ok)) {
            ++tally.failed;
            continue;
        }
        ids << id;
        counts[counterFolderOf(own, ad.value(QStringLiteral("folderactive")).toInt())] -= 1;
        counts[kOutbox] += 1;
    }
    moved(ids, counts);

    if (tally.withoutMarketplace == 0 && !ids.isEmpty())
        m_context.notifier->tray(tr("Anzeigen im Ausgang"),
                                 ids.size() == 1 ? tr("Die ausgewählte Anzeige wurde in den Anzeigenausgang verschoben "
                                                      "und wird demnächst inseriert")
                                                 : tr("Die ausgewählten Anzeigen wurden in den Anzeigenausgang "
                                                      "verschoben und werden demnächst inseriert"));
    else if (tally.withoutMarketplace == 1)
        m_context.notifier->message(tr("Die ausgewählte Anzeige hat keine aktive Plattform, bitte füge diese hinzu"), 1);
    else if (tally.withoutMarketplace > 1)
        m_context.notifier->message(
            tr("Mehrere ausgewählte Anzeigen haben keine aktive Plattform, bitte füge diese hinzu"), 1);
    if (tally.withoutStock == 1)
        m_context.notifier->message(tr("Eine Anzeige hat keinen Bestand und wurde ignoriert"), 1);
    else if (tally.withoutStock > 1)
        m_context.notifier->message(
            tr("%1 Anzeigen haben keinen Bestand und wurden ignoriert").arg(tally.withoutStock), 1);
    reportFailures(tally.failed);
    return ids.size();
}

// Only the first interface whose id the ad's external id names counts.
bool OutboxQueue::withoutStock(const DbRow &ad, const DbRows &interfaces) const
{
    const QString externalId = ad.value(QStringLiteral("externalid")).toString();
    for (const DbRow &api : interfaces) {
        if (!externalId.contains(api.value(QStringLiteral("extapis_uid")).toString() + QLatin1Char('_')))
            continue;
        return refusesWithoutStock(api.value(QStringLiteral("extapis_type")).toString(),
                                   api.value(QStringLiteral("extapis_nostockaction")).toString())
               && ad.value(QStringLiteral("quantity")).toInt() < 1;
    }
    return false;
}

DbRead<bool> OutboxQueue::withoutMarketplace(const DbRow &ad)
{
    const DbRead<int> rows = m_db->selectCount(QStringLiteral("SELECT ip_id FROM ip_items_platforms WHERE ip_parentid=? "
                                                              "AND ip_active=1"),
                                               {ad.value(QStringLiteral("id"))});
    if (!rows.ok())
        return rows.failedAs<bool>();
    return DbRead<bool>::read(rows.value() == 0 && ad.value(QStringLiteral("ebay_active")).toInt() == 0
           && ad.value(QStringLiteral("marktde_active")).toInt() == 0
           && ad.value(QStringLiteral("quoka_active")).toInt() == 0);
}

int OutboxQueue::queueUpdates(const QStringList &adIds)
{
    const QString workstation = Statics::GetComputerNameFromPC();
    QStringList ids;
    QMap<int, int> counts;
    int failed = 0;
    for (const QString &id : adIds) {
        const DbRead<DbRows> found =
            m_db->select(QStringLiteral("SELECT folder, folderactive FROM items WHERE id=?"), {Dbfunc::idValue(id)});
        if (!found.ok()) {
            ++failed;
            continue;
        }
        if (found->isEmpty()) {
            qWarning().noquote() << "Ad with id" << id << "not found";
            continue;
        }
        const int own = found->first().value(QStringLiteral("folder")).toInt();
        // The ad numbers stay: the worker sends the changed content to the running ads.
        if (!m_db->executeSQL(QStringLiteral("UPDATE items SET lasterror=?, is_edit=0, folder=-2, pcname=?, folderold=?, "
                                             "do_update_ebay=1, do_update_quoka=1, do_update_marktde=1 WHERE id=?"),
                              {updateStatus(), workstation, own, Dbfunc::idValue(id)})) {
            ++failed;
            continue;
        }
        ids << id;
        counts[counterFolderOf(own, found->first().value(QStringLiteral("folderactive")).toInt())] -= 1;
        counts[kOutbox] += 1;
    }
    moved(ids, counts);
    if (!ids.isEmpty())
        m_context.notifier->tray(tr("Anzeigen im Ausgang"),
                                 ids.size() == 1 ? tr("Die ausgewählte Anzeige wird demnächst aktualisiert")
                                                 : tr("Die ausgewählten Anzeigen werden demnächst aktualisiert"));
    reportFailures(failed);
    return ids.size();
}

int OutboxQueue::queueAgain(const QStringList &adIds)
{
    const QString workstation = Statics::GetComputerNameFromPC();
    int queued = 0;
    int failed = 0;
    for (const QString &id : adIds) {
        // Taking this workstation's name also takes over ads another workstation queued.
        if (!m_db->executeSQL(QStringLiteral("UPDATE items SET lasterror=?, is_edit=0, pcname=? WHERE id=?"),
                              {newListingStatus(), workstation, Dbfunc::idValue(id)})) {
            ++failed;
            continue;
        }
        m_context.rows->setAdStatus(id, newListingStatus());
        ++queued;
    }
    if (queued > 0)
        m_context.notifier->tray(tr("Anzeigen im Ausgang"), queued == 1
                                     ? tr("Die ausgewählte Anzeige wird demnächst inseriert")
                                     : tr("Die ausgewählten Anzeigen werden demnächst inseriert"));
    reportFailures(failed);
    return queued;
}

std::optional<QStringList> OutboxQueue::heldUnknown(const QStringList &adIds) const
{
    // The held ones are few; the outbox is read by its folder, not by each selected ad.
    const DbRead<DbRows> rows =
        m_db->select(QStringLiteral("SELECT id FROM items WHERE folder=? AND is_edit=?"), {kOutbox, kResultUnknown});
    if (!rows.ok())
        return std::nullopt;
    QSet<QString> held;
    for (const DbRow &row : rows.value())
        held.insert(row.value(QStringLiteral("id")).toString());
    QStringList found;
    for (const QString &id : adIds) {
        if (held.contains(id))
            found << id;
    }
    return found;
}

void OutboxQueue::moved(const QStringList &ids, const QMap<int, int> &counts)
{
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        m_context.counters->changeCount(it.key(), it.value());
    m_context.rows->removeAds(ids);
}

void OutboxQueue::reportFailures(int failed)
{
    if (failed > 0)
        m_context.notifier->message(countText(failed, tr("%1 Anzeige konnte nicht in den Anzeigenausgang gelegt werden: %2"),
                                              tr("%1 Anzeigen konnten nicht in den Anzeigenausgang gelegt werden: %2"))
                                        .arg(shownError(Dbfunc::failureCause(m_db->lastError))),
                                    2);
}

bool OutboxQueue::repost(const QString &marketplaceId, const QString &platform)
{
    const QString lower = platform.toLower();
    QString column;
    QString reset;
    if (lower == QLatin1String("ebay kleinanzeigen")) {
        column = QStringLiteral("itemid");
        reset = QStringLiteral("itemid='', features='', state='', viewcount=0, watchcount=0");
    } else if (lower == PlatformId::marktDe()) {
        column = QStringLiteral("marktdeid");
        reset = QStringLiteral("marktdeid='', marktdestate='', marktdeviewcount=0");
    } else if (lower == QLatin1String("quoka")) {
        column = QStringLiteral("quokaid");
        reset = QStringLiteral("quokaidmod='', quokaid='', quokastate='', quokaviewcount=0, quokawatchcount=0");
    } else {
        return false;
    }
    if (marketplaceId.isEmpty())
        return false;
    const DbRead<DbRows> found = m_db->select(
        QStringLiteral("SELECT id, folder, folderactive FROM items WHERE %1=? ORDER BY id LIMIT 1").arg(column),
        {marketplaceId});
    if (!found.ok()) {
        m_context.notifier->message(tr("Die Anzeige konnte nicht neu eingestellt werden: %1")
                                        .arg(shownError(Dbfunc::failureCause(found.error()))),
                                    2);
        return false;
    }
    if (found->isEmpty())
        return false;
    const DbRow &ad = found->first();
    const QString id = ad.value(QStringLiteral("id")).toString();
    const int own = ad.value(QStringLiteral("folder")).toInt();
    // folderold is the ad's own folder: the list shows "Aktiv" also for its sub-folders.
    if (!m_db->executeSQL(QStringLiteral("UPDATE items SET is_edit=0, %1, folder=-2, pcname=?, folderold=? WHERE id=?")
                              .arg(reset),
                          {Statics::GetComputerNameFromPC(), own, Dbfunc::idValue(id)})) {
        m_context.notifier->message(tr("Die Anzeige konnte nicht neu eingestellt werden: %1").arg(shownError(Dbfunc::failureCause(m_db->lastError))), 2);
        return false;
    }
    moved({id}, {{counterFolderOf(own, ad.value(QStringLiteral("folderactive")).toInt()), -1}, {kOutbox, 1}});
    return true;
}
