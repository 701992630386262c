#include "common/statics.h"

#include "storage/dbfunc.h"

namespace {

using Row = QMap<QString, QVariant>;

const int kActive = -9;
const int kPaused = -7;
const int kEnded = -8;

struct Slot
{
    const char *state;
    const char *flag;
};

// The marketplace slots of one row, in the order they are tried.
const Slot kSlots[] = {
    {"state", "ebay_active"},
    {"marktdestate", "marktde_active"},
    {"quokastate", "quoka_active"},
    {"ip_state", "ip_active"},
};

QString field(const Row &row, const char *name)
{
    return row.value(QLatin1String(name)).toString();
}

bool hasSlotWith(const Row &row, const QString &word)
{
    for (const Slot &slot : kSlots) {
        if (field(row, slot.state).contains(word) && row.value(QLatin1String(slot.flag)).toInt() == 1)
            return true;
    }
    return false;
}

bool allGoneOrEmpty(const Row &row)
{
    for (const Slot &slot : kSlots) {
        const QString state = field(row, slot.state);
        if (!state.isEmpty() && state != QLatin1String("DELETED"))
            return false;
    }
    return true;
}

// "ACTIVE_3" counts down to "ACTIVE_2", "ACTIVE_1" to "ACTIVE"; false when there is nothing to count.
bool countDown(const QString &state, QString &next)
{
    const QStringList parts = state.split(QLatin1Char('_'));
    if (parts.size() != 2)
        return false;
    const int number = parts.at(1).toInt();
    next = number > 1 ? parts.at(0) + QLatin1Char('_') + QString::number(number - 1) : parts.at(0);
    return true;
}

} // namespace

void Statics::MoveAdsToCorrectFolders(Dbfunc *db, bool fixEbayState, bool fixMarktdeState,
                                      bool fixIpState, bool fixQuokaState)
{
    // Postings whose account is gone can no longer be on the marketplace.
    db->executeSQL(QStringLiteral("UPDATE items SET `state` = 'DELETED' WHERE (folder = -9 OR folder = -7) AND ebay_active = 1 AND account NOT IN (SELECT id FROM accounts)"));
    db->executeSQL(QStringLiteral("UPDATE items SET `marktdestate` = 'DELETED' WHERE (folder = -9 OR folder = -7) AND marktde_active = 1 AND account_marktde NOT IN (SELECT id FROM accounts)"));
    db->executeSQL(QStringLiteral("UPDATE items SET `quokastate` = 'DELETED' WHERE (folder = -9 OR folder = -7) AND quoka_active = 1 AND account_quoka NOT IN (SELECT id FROM accounts)"));

    const QList<Row> rows = db->select(QStringLiteral(
        "SELECT id, folder, state, ebay_active, marktdestate, marktde_active, quokastate, quoka_active, "
        "ip_items_platforms.ip_state, ip_items_platforms.ip_active, ip_items_platforms.ip_id "
        "FROM items left join ip_items_platforms ON items.id = ip_items_platforms.ip_parentid "
        "WHERE folder IN (-7,-8,-9)"));

    QMap<QString, int> current;
    QMap<QString, QString> asRead;
    QMap<QString, int> target; // keyed by text: written in text order of the ids

    for (const Row &row : rows) {
        const QString id = field(row, "id");
        const int folder = row.value(QStringLiteral("folder")).toInt();
        if (!current.contains(id)) {
            current.insert(id, folder);
            asRead.insert(id, QString::number(folder));
        }
        if (allGoneOrEmpty(row) && (folder == kActive || folder == kPaused)) {
            target[id] = kEnded;
            current[id] = kEnded;
        }
        if (fixEbayState && field(row, "state").contains(QLatin1Char('_')))
            FixAndUpdateState(db, QStringLiteral("state"), field(row, "state"), id);
        if (fixMarktdeState && field(row, "marktdestate").contains(QLatin1Char('_')))
            FixAndUpdateState(db, QStringLiteral("marktdestate"), field(row, "marktdestate"), id);
        if (fixQuokaState && field(row, "quokastate").contains(QLatin1Char('_')))
            FixAndUpdateState(db, QStringLiteral("quokastate"), field(row, "quokastate"), id);
        if (fixIpState && field(row, "ip_state").contains(QLatin1Char('_')))
            FixAndUpdateStateIpTable(db, QStringLiteral("ip_state"), field(row, "ip_state"), field(row, "ip_id"));
    }
    // Paused is tried last, so it wins over active, and both win over ended.
    for (const auto &pass : {std::make_pair(QStringLiteral("ACTIVE"), kActive),
                             std::make_pair(QStringLiteral("PAUSED"), kPaused)}) {
        for (const Row &row : rows) {
            const QString id = field(row, "id");
            if (hasSlotWith(row, pass.first) && current.value(id) != pass.second) {
                target[id] = pass.second;
                current[id] = pass.second;
            }
        }
    }
    for (auto it = target.constBegin(); it != target.constEnd(); ++it) {
        if (QString::number(it.value()) != asRead.value(it.key()))
            db->executeSQL(QStringLiteral("UPDATE items SET folder = ") + QString::number(it.value())
                           + QStringLiteral(" WHERE id = ") + QString::number(it.key().toLongLong()));
    }

    // Stored ads whose listed copies have all left the active and paused folders.
    const QList<Row> stale = db->select(QStringLiteral(
        "SELECT id FROM items WHERE hasonline = 1 AND folder > 0 AND id NOT IN "
        "(SELECT parentad FROM items WHERE folder = -9 OR folder = -7)"));
    for (const Row &row : stale)
        db->executeSQL(QStringLiteral("UPDATE items SET hasonline = 0 WHERE id = ")
                       + QString::number(row.value(QStringLiteral("id")).toLongLong()));
}

void Statics::FixAndUpdateState(Dbfunc *db, const QString &column, const QString &state, const QString &id)
{
    QString next;
    if (!countDown(state, next))
        return;
    // The state comes from the marketplace: it is bound, never pasted into the statement.
    db->updateSqlClean({{column, next}}, QStringLiteral("items"), QStringLiteral("id=") + QString::number(id.toLongLong()));
}

void Statics::FixAndUpdateStateIpTable(Dbfunc *db, const QString &column, const QString &state, const QString &ipId)
{
    QString next;
    if (!countDown(state, next))
        return;
    db->updateSqlClean({{column, next}}, QStringLiteral("ip_items_platforms"),
                       QStringLiteral("ip_id=") + QString::number(ipId.toLongLong()));
}
