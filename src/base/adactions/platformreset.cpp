#include "adactions/platformreset.h"

#include "common/shownerror.h"
#include "storage/dbfunc.h"

#include <QDebug>
#include "storage/platformid.h"

namespace {

struct Columns
{
    const char *state;
    const char *reset;
    const char *relist;
};

Columns columnsOf(PlatformReset::Target target)
{
    switch (target) {
    case PlatformReset::Target::EbayKl:
        return {"state", "ebay_active=0, state='', itemid='', features=''", "ebay_active=1"};
    case PlatformReset::Target::MarktDe:
        return {"marktdestate", "marktde_active=0, marktdestate='', marktdeid=''", "marktde_active=1"};
    case PlatformReset::Target::Quoka:
        return {"quokastate", "quoka_active=0, quokastate='', quokaid='', quokaidmod=''", "quoka_active=1"};
    default:
        return {nullptr, nullptr, nullptr};
    }
}

bool isRowTarget(PlatformReset::Target target)
{
    return target == PlatformReset::Target::Shpock || target == PlatformReset::Target::Willhaben;
}

QString rowType(PlatformReset::Target target)
{
    return target == PlatformReset::Target::Shpock ? PlatformId::shpock() : PlatformId::willhaben();
}

} // namespace

PlatformReset::PlatformReset(const AdActionContext &context)
    : m_context(context)
    , m_db(context.db)
{
}

DbRead<bool> PlatformReset::anyStillListed(const QStringList &ids, Target target) const
{
    for (const QString &id : ids) {
        DbRead<QString> read = DbRead<QString>::failed(QString());
        if (isRowTarget(target)) {
            // Any willhaben type counts here, as the marketplace's older rows do.
            const QString pattern = target == Target::Shpock ? PlatformId::shpock() : QStringLiteral("willhaben%");
            const DbRead<DbRows> rows = m_db->select(QStringLiteral("SELECT ip_state FROM ip_items_platforms WHERE "
                                                                    "ip_parentid=? AND ip_platformtype LIKE ?"),
                                                     {Dbfunc::idValue(id), pattern});
            read = rows.ok() ? DbRead<QString>::read(rows->value(0).value(QStringLiteral("ip_state")).toString())
                             : rows.failedAs<QString>();
        } else {
            read = m_db->selectOne(QStringLiteral("SELECT %1 FROM items WHERE id=?").arg(QLatin1String(columnsOf(target).state)),
                                   {Dbfunc::idValue(id)});
        }
        if (!read.ok()) {
            qWarning() << "The state of ad" << id << "could not be read:" << read.error();
            return read.failedAs<bool>();
        }
        const QString &state = read.value();
        if (state.contains(QLatin1String("ACTIVE")) || state.contains(QLatin1String("PAUSE"))
            || state.contains(QLatin1String("PENDING")))
            return DbRead<bool>::read(true);
    }
    return DbRead<bool>::read(false);
}

bool PlatformReset::reset(const QStringList &ids, Target target, bool relist)
{
    const bool started = m_db->beginWork();
    bool ok = true;
    for (const QString &id : ids) {
        const QVariant key = Dbfunc::idValue(id);
        if (isRowTarget(target)) {
            const QString type = rowType(target);
            ok = m_db->executeSQL(QStringLiteral("UPDATE ip_items_platforms SET ip_active=?, ip_state='', ip_itemid='' "
                                                 "WHERE ip_parentid=? AND ip_platformtype=?"),
                                  {relist ? 1 : 0, key, type});
        } else {
            const Columns columns = columnsOf(target);
            ok = m_db->executeSQL(QStringLiteral("UPDATE items SET %1 WHERE id=?").arg(QLatin1String(columns.reset)), {key})
                 && (!relist
                     || m_db->executeSQL(QStringLiteral("UPDATE items SET %1 WHERE id=?").arg(QLatin1String(columns.relist)),
                                         {key}));
        }
        if (!ok)
            break;
    }
    if (!m_db->endWork(started, ok)) {
        m_context.notifier->message(tr("Die Anzeigen konnten nicht zurückgesetzt werden: %1").arg(shownError(Dbfunc::failureCause(m_db->lastError))), 2);
        return false;
    }
    m_context.rows->refreshAds(ids);
    return true;
}
