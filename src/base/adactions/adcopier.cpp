#include "adactions/adcopier.h"

#include "common/shownerror.h"
#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QDateTime>
#include <QMap>

namespace {

QString now() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

const char kResetPlatforms[] = "UPDATE ip_items_platforms SET ip_enddate='', ip_starttime='', ip_state='', ip_itemid='', "
                               "ip_itemid_modid='', ip_watchcount=0, ip_viewcount=0%1 WHERE ip_parentid=?";

// What every copy loses: its postings, states, counters and planning.
const char kResetPostings[] =
    "keywords='', readin=?, state='', kalaydostate='', marktdestate='', quokastate='', watchcount=0, viewcount=0, "
    "marktdeviewcount=0, kalaydoviewcount=0, quokaviewcount=0, quokawatchcount=0, parentad=0, kalaydoid='', "
    "marktdeid='', itemid='', features='', quokaid='', quokaidmod='', messagecount=0, messageunread=0, hasonline=0, "
    "hasonlinesince='', enddate='', starttime='', planning='', seourl=''";

bool isSold(const DbRow &ad)
{
    return !ad.value(QStringLiteral("sale_on")).toString().isEmpty()
           || !ad.value(QStringLiteral("sale_datetime")).toString().isEmpty();
}

} // namespace

AdCopier::AdCopier(const AdActionContext &context)
    : m_context(context)
    , m_db(context.db)
{
}

int AdCopier::duplicate(const QString &sourceId)
{
    const int newId = m_db->DuplicateRow(QStringLiteral("items"), QStringLiteral("id"), sourceId, QString(), QString());
    if (newId > 0)
        Statics::addWorkEntry(m_db, QString::number(newId), tr("wurde aus Datensatz ID %1 dupliziert").arg(sourceId));
    return newId;
}

// A sold ad carries its buyer in its contact columns; a copy is nobody's sale.
bool AdCopier::clearBuyer(const QString &newId, bool sold)
{
    if (!sold)
        return true;
    return m_db->executeSQL(QStringLiteral("UPDATE items SET myname='', street='', myphone='', postalcode='', "
                                           "sale_on='', sale_convid=0, sale_datetime='', sale_pay_datetime='', "
                                           "sale_ship_datetime='', sale_ship_country='', sale_price=0 WHERE id=?"),
                            {Dbfunc::idValue(newId)});
}

AdCopier::Result AdCopier::paste(const QStringList &sourceIds, bool cut, int folder)
{
    Result result;
    const int total = sourceIds.size();
    m_context.notifier->progress(tr("Füge Datensätze aus Zwischenablage ein..."), total, 0);
    const DbRead<DbRows> presetRows = m_db->select(QStringLiteral("SELECT * FROM folders WHERE id=?"), {folder});
    // Unread, the copies would miss the folder's categories: nothing is pasted.
    if (!presetRows.ok()) {
        failed();
        return {{}, false};
    }
    const DbRow presets = presetRows->value(0);
    QMap<int, int> counts;
    const bool started = m_db->beginWork();
    bool ok = true;
    int i = 0;
    for (const QString &sourceId : sourceIds) {
        m_context.notifier->progress(tr("Füge Datensätze aus Zwischenablage ein..."), total, i++);
        const DbRead<DbRows> sourceRows = m_db->select(
            QStringLiteral("SELECT folder, sale_on, sale_datetime FROM items WHERE id=?"), {Dbfunc::idValue(sourceId)});
        // Unread, the source is not taken as vanished: the whole paste fails.
        if (!sourceRows.ok()) {
            ok = false;
            break;
        }
        const DbRow source = sourceRows->value(0);
        const int newNumber = source.isEmpty() ? 0 : duplicate(sourceId);
        // A vanished source gives no copy and loses nothing.
        if (newNumber <= 0)
            continue;
        const QString newId = QString::number(newNumber);
        const QVariant id = newNumber;
        for (const auto &[column, preset] : {std::pair<const char *, const char *>{"categoryid", "cat_ebay"},
                                             {"marktdecatid", "cat_markt"},
                                             {"quokacatid", "cat_quoka"}}) {
            const QString value = presets.value(QLatin1String(preset)).toString();
            if (ok && !value.isEmpty())
                ok = m_db->executeSQL(QStringLiteral("UPDATE items SET %1=? WHERE id=?").arg(QLatin1String(column)),
                                      {value, id});
        }
        ok = ok && m_db->executeSQL(QString::fromLatin1(kResetPlatforms).arg(QStringLiteral(", ip_commentcount=0")), {id})
             && m_db->executeSQL(QStringLiteral("UPDATE items SET ") + QLatin1String(kResetPostings)
                                     + QStringLiteral(", totalviewcount=0, totalwatchcount=0, folder=?, "
                                                      "externalid='', quantity=0, sale_on='', sale_convid=0, "
                                                      "sale_datetime='', sale_pay_datetime='', sale_ship_datetime='', "
                                                      "sale_price=0 WHERE id=?"),
                                 {now(), folder, id})
             && clearBuyer(newId, isSold(source));
        if (ok && cut) {
            ok = m_db->executeSQL(QStringLiteral("DELETE FROM items WHERE id=?"), {Dbfunc::idValue(sourceId)});
            counts[source.value(QStringLiteral("folder")).toInt()] -= 1;
        }
        if (!ok)
            break;
        result.newIds << newId;
        counts[folder] += 1;
    }
    if (!m_db->endWork(started, ok)) {
        failed();
        return {{}, false};
    }
    m_context.notifier->progress(tr("Füge Datensätze aus Zwischenablage ein..."), total, total);
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (it.value() != 0)
            m_context.counters->changeCount(it.key(), it.value());
    }
    return result;
}

AdCopier::Result AdCopier::templates(const QStringList &sourceIds, int target)
{
    Result result;
    const bool started = m_db->beginWork();
    bool ok = true;
    for (const QString &sourceId : sourceIds) {
        const DbRead<DbRows> sourceRows = m_db->select(QStringLiteral("SELECT sale_on, sale_datetime FROM items WHERE id=?"),
                                                       {Dbfunc::idValue(sourceId)});
        if (!sourceRows.ok()) {
            ok = false;
            break;
        }
        const DbRow source = sourceRows->value(0);
        const int newNumber = source.isEmpty() ? 0 : duplicate(sourceId);
        if (newNumber <= 0)
            continue;
        const QVariant id = newNumber;
        ok = m_db->executeSQL(QStringLiteral("UPDATE items SET ") + QLatin1String(kResetPostings)
                                  + QStringLiteral(", folder=? WHERE id=?"),
                              {now(), target, id})
             && m_db->executeSQL(QString::fromLatin1(kResetPlatforms).arg(QString()), {id})
             && clearBuyer(QString::number(newNumber), isSold(source));
        if (!ok)
            break;
        result.newIds << QString::number(newNumber);
    }
    if (!m_db->endWork(started, ok)) {
        failed();
        return {{}, false};
    }
    if (!result.newIds.isEmpty())
        m_context.counters->changeCount(target, result.newIds.size());
    return result;
}

void AdCopier::failed()
{
    m_context.notifier->message(tr("Die Anzeigen konnten nicht kopiert werden: %1").arg(shownError(Dbfunc::failureCause(m_db->lastError))), 2);
}
