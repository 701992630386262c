#include "adactions/editedads.h"

#include "adactions/outboxqueue.h"
#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QDebug>

EditedAds::EditedAds(const AdActionContext &context)
    : m_context(context)
    , m_db(context.db)
{
}

bool EditedAds::hasPendingChanges(const DbRows &rows)
{
    for (const DbRow &row : rows) {
        for (const char *flag : {"ip_do_update", "do_update_ebay", "do_update_marktde", "do_update_quoka"}) {
            if (row.value(QLatin1String(flag)).toInt() == 1)
                return true;
        }
    }
    return false;
}

int EditedAds::settle(const QStringList &ids, int folder, int counterFolder)
{
    const bool running = folder == -9 || folder == -7;
    const QString workstation = Statics::GetComputerNameFromPC();
    const QString queued = OutboxQueue::newListingStatus();
    QStringList moved;
    QStringList kept;
    QStringList queuedAgain;
    int count = 0;
    for (const QString &id : ids) {
        const DbRead<DbRows> read = m_db->select(QStringLiteral("SELECT * FROM items LEFT JOIN ip_items_platforms ON "
                                                                "items.id = ip_items_platforms.ip_parentid WHERE items.id=?"),
                                                 {Dbfunc::idValue(id)});
        // Unread, the ad stays where it is as the list shows it.
        if (!read.ok()) {
            qWarning() << "Edited ad" << id << "not queued, it could not be read:" << read.error();
            kept << id;
            continue;
        }
        const DbRows &rows = read.value();
        if (rows.isEmpty())
            continue;
        if (running && hasPendingChanges(rows)) {
            if (!m_db->executeSQL(QStringLiteral("UPDATE items SET do_update=0, lasterror=?, is_edit=0, folder=-2, "
                                                 "pcname=?, folderold=? WHERE id=?"),
                                  {queued, workstation, rows.first().value(QStringLiteral("folder")).toInt(),
                                   Dbfunc::idValue(id)})) {
                kept << id;
                continue;
            }
            moved << id;
            m_context.counters->changeCount(counterFolder, -1);
            m_context.counters->changeCount(-2, 1);
            ++count;
            continue;
        }
        kept << id;
        // A posting whose answer was lost stays held: only "Erneut probieren" sends it again, after asking.
        int queuedRows = 0;
        if (folder == -2
            && m_db->executeSQL(QStringLiteral("UPDATE items SET lasterror=?, is_edit=0 WHERE id=? AND is_edit<>?"),
                                {queued, Dbfunc::idValue(id), OutboxQueue::kResultUnknown}, &queuedRows)
            && queuedRows > 0) {
            queuedAgain << id;
            ++count;
        }
    }
    m_context.rows->removeAds(moved);
    m_context.rows->refreshAds(kept);
    for (const QString &id : qAsConst(queuedAgain))
        m_context.rows->setAdStatus(id, queued);
    if (count > 0 && running)
        m_context.notifier->tray(tr("Anzeigen jetzt im Ausgang"),
                                 count == 1 ? tr("Die ausgewählte Anzeige wurde zur Aktualisierung in den "
                                                 "Anzeigenausgang verschoben")
                                            : tr("Die ausgewählten Anzeigen wurden zur Aktualisierung in den "
                                                 "Anzeigenausgang verschoben"));
    else if (count > 0 && folder == -2)
        m_context.notifier->tray(tr("Anzeigen werden aktualisiert"),
                                 count == 1 ? tr("Die ausgewählte Anzeige wurde erneut zur Aktualisierung hinzugefügt")
                                            : tr("Die ausgewählten Anzeigen wurden erneut zur Aktualisierung "
                                                 "hinzugefügt"));
    return count;
}
