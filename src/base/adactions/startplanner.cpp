#include "adactions/startplanner.h"

#include "adactions/adpostings.h"
#include "common/shownerror.h"
#include "storage/dbfunc.h"

#include <QMap>

namespace {

constexpr int kScheduled = -3;

const char kClearPostings[] =
    "totalviewcount=0, totalwatchcount=0, messagecount=0, messageunread=0, watchcount=0, viewcount=0, "
    "marktdeviewcount=0, kalaydoviewcount=0, quokaviewcount=0, quokawatchcount=0, itemid='', features='', state='', "
    "kalaydostate='', kalaydoid='', marktdeid='', marktdestate='', quokaid='', quokaidmod='', quokastate=''";

} // namespace

StartPlanner::StartPlanner(const AdActionContext &context)
    : m_context(context)
    , m_db(context.db)
{
}

QDateTime StartPlanner::nextFullHour(const QDateTime &time)
{
    const qint64 hour = time.toSecsSinceEpoch() / 3600 * 3600;
    QDateTime next = QDateTime::fromSecsSinceEpoch(hour + 3600);
    if (next < QDateTime::currentDateTime())
        next = QDateTime::fromSecsSinceEpoch(hour + 7200);
    return next;
}

bool StartPlanner::plan(const QStringList &ids, QDateTime start, int minutes)
{
    QStringList moved;
    QStringList stayed;
    QMap<int, int> counts;
    const bool started = m_db->beginWork();
    bool ok = true;
    for (const QString &id : ids) {
        const QVariant key = Dbfunc::idValue(id);
        const DbRead<DbRows> read = m_db->select(QStringLiteral("SELECT folder, folderactive FROM items WHERE id=?"), {key});
        // Unread, the whole plan is refused: the unit ends without a change.
        if (!read.ok()) {
            ok = false;
            break;
        }
        const DbRow ad = read->value(0);
        const QString time = start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (minutes > 0)
            start = start.addSecs(qint64(minutes) * 60);
        // A vanished ad is passed over; the others keep their times.
        if (ad.isEmpty())
            continue;
        ok = m_db->executeSQL(QStringLiteral("UPDATE ip_items_platforms SET ip_itemid='', ip_state='', "
                                             "ip_itemid_modid='', ip_viewcount=0, ip_watchcount=0, ip_commentcount=0, "
                                             "ip_enddate='', ip_starttime='' WHERE ip_parentid=?"),
                              {key});
        const int folder = ad.value(QStringLiteral("folder")).toInt();
        if (ok && folder == kScheduled) {
            ok = m_db->executeSQL(QStringLiteral("UPDATE items SET %1, planning=? WHERE id=?").arg(QLatin1String(kClearPostings)),
                                  {time, key});
            stayed << id;
        } else if (ok) {
            ok = m_db->executeSQL(QStringLiteral("UPDATE items SET %1, folder=-3, folderold=?, planning=? WHERE id=?")
                                      .arg(QLatin1String(kClearPostings)),
                                  {folder, time, key});
            moved << id;
            counts[counterFolderOf(folder, ad.value(QStringLiteral("folderactive")).toInt())] -= 1;
            counts[kScheduled] += 1;
        }
        if (!ok)
            break;
    }
    if (!m_db->endWork(started, ok)) {
        m_context.notifier->message(tr("Die Startzeiten konnten nicht gespeichert werden: %1").arg(shownError(Dbfunc::failureCause(m_db->lastError))), 2);
        return false;
    }
    m_context.rows->removeAds(moved);
    m_context.rows->refreshAds(stayed);
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        m_context.counters->changeCount(it.key(), it.value());
    return true;
}
