#include "common/statics.h"

#include "storage/dbfunc.h"
#include "storage/writeunits.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace {

const int kActive = -9;
const int kPaused = -7;
const int kEnded = -8;

// The marketplace slots of one line, in the order they are tried: eBay Kleinanzeigen, MarktDe,
// Quoka and the platform row.
constexpr int kSlots = 4;

// One line of the read: a posted ad with one of its platform rows, or with none.
struct Line
{
    QString id;
    int folder = 0;
    QString states[kSlots];
    int flags[kSlots] = {};
    QString ipId;
    QString ipPlatform;
};

// Read by position: an ad has dozens of columns, and there are as many lines as ads.
const char kLines[] = "SELECT id, folder, state, ebay_active, marktdestate, marktde_active, quokastate, quoka_active, "
                      "ip_items_platforms.ip_state, ip_items_platforms.ip_active, ip_items_platforms.ip_id, "
                      "ip_items_platforms.ip_platformtype "
                      "FROM items left join ip_items_platforms ON items.id = ip_items_platforms.ip_parentid "
                      "WHERE folder IN (-7,-8,-9)";

// False when the lines could not be read whole: a short read would file too few ads.
bool readLines(Dbfunc *db, QList<Line> &lines)
{
    QSqlQuery query(db->database());
    if (!db->selectQuery(query, QLatin1String(kLines), {}))
        return false;
    while (query.next()) {
        Line line;
        line.id = query.value(0).toString();
        line.folder = query.value(1).toInt();
        for (int slot = 0; slot < kSlots; ++slot) {
            line.states[slot] = query.value(2 + 2 * slot).toString();
            line.flags[slot] = query.value(3 + 2 * slot).toInt();
        }
        line.ipId = query.value(10).toString();
        line.ipPlatform = query.value(11).toString();
        lines << line;
    }
    if (query.lastError().isValid()) {
        qWarning().noquote() << "Re-filing: the posted ads could not be read whole:" << query.lastError().text();
        return false;
    }
    return true;
}

bool hasSlotWith(const Line &line, const QString &word)
{
    for (int slot = 0; slot < kSlots; ++slot) {
        if (line.states[slot].contains(word) && line.flags[slot] == 1)
            return true;
    }
    return false;
}

bool allGoneOrEmpty(const Line &line)
{
    for (const QString &state : line.states) {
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

struct GoneAccount
{
    const char *state;
    const char *flag;
    const char *account;
};

const GoneAccount kGoneAccounts[] = {
    {"state", "ebay_active", "account"},
    {"marktdestate", "marktde_active", "account_marktde"},
    {"quokastate", "quoka_active", "account_quoka"},
};

// The ids a query reads; false when it could not run (select tells it by its error text).
bool readIds(Dbfunc *db, const QString &sql, QVariantList &ids)
{
    const DbRead<DbRows> rows = db->select(sql);
    if (!rows.ok()) {
        qWarning().noquote() << "Re-filing: a read failed:" << rows.error();
        return false;
    }
    ids.reserve(rows->size());
    for (const DbRow &row : rows.value())
        ids << row.value(QStringLiteral("id")).toLongLong();
    return true;
}

// The counted-down states, gathered by statement, state as read and new state: one statement for
// all rows that get the same value. A row read twice (one line per platform row) is written
// once; a row whose state changed since it was read is left as it is.
class CountDowns
{
public:
    // `table` and `keyColumn` name the row, `column` the state counted down.
    void add(const char *table, const char *keyColumn, const char *column, const QString &state, const QString &key)
    {
        QString next;
        if (!state.contains(QLatin1Char('_')) || !countDown(state, next))
            return;
        const QString name = QLatin1String(column) + QLatin1Char('\n') + state;
        auto it = m_groups.find(name);
        if (it == m_groups.end()) {
            // The state comes from the marketplace: it is bound, never pasted into the statement.
            const QString sql = QStringLiteral("UPDATE %1 SET %2 = ? WHERE %2 = ? AND %3 IN (%4)")
                                    .arg(QLatin1String(table), QLatin1String(column), QLatin1String(keyColumn),
                                         QStringLiteral("%1"));
            it = m_groups.insert(name, Group{sql, next, state, {}, {}});
            m_order << name;
        }
        const qlonglong number = key.toLongLong();
        if (!it->seen.contains(number)) {
            it->seen.insert(number);
            it->keys << number;
        }
    }

    bool write(WriteUnits &units) const
    {
        for (const QString &name : m_order) {
            const Group &group = m_groups[name];
            if (!units.executeIds(group.sql, {group.next, group.asRead}, group.keys))
                return false;
        }
        return true;
    }

private:
    struct Group
    {
        QString sql;
        QString next;
        QString asRead;
        QVariantList keys;
        QSet<qlonglong> seen;
    };
    QHash<QString, Group> m_groups;
    QStringList m_order;
};

} // namespace

bool Statics::MoveAdsToCorrectFolders(Dbfunc *db, bool fixEbayState, bool fixMarktdeState,
                                      const QStringList &fixIpStates, bool fixQuokaState, int *moved)
{
    // Counted as units commit, so it outlives them.
    int uncounted = 0;
    int *changed = moved ? moved : &uncounted;
    *changed = 0;
    // Every write goes in short units, so other connections write meanwhile and the program's end
    // stops the re-filing between two of them; the next call takes it up again. So every write
    // names the row as it was read: a change made in between stands.
    WriteUnits units(*db);

    // Postings whose account is gone can no longer be on the marketplace.
    for (const GoneAccount &gone : kGoneAccounts) {
        const QString where = QStringLiteral("(folder = -9 OR folder = -7) AND ") + QLatin1String(gone.flag)
            + QStringLiteral(" = 1 AND ") + QLatin1String(gone.account) + QStringLiteral(" NOT IN (SELECT id FROM accounts)");
        QVariantList ids;
        if (!readIds(db, QStringLiteral("SELECT id FROM items WHERE ") + where, ids))
            return false;
        if (!units.executeIds(QStringLiteral("UPDATE items SET `") + QLatin1String(gone.state)
                                  + QStringLiteral("` = 'DELETED' WHERE id IN (%1) AND ") + where,
                              {}, ids))
            return false;
    }

    QList<Line> lines;
    if (!readLines(db, lines))
        return false;
    struct Filing
    {
        int asRead;
        int current;
    };
    QHash<QString, Filing> filed;
    QMap<QString, int> target; // keyed by text: written in text order of the ids
    CountDowns countDowns;

    for (const Line &line : lines) {
        auto filing = filed.find(line.id);
        if (filing == filed.end())
            filing = filed.insert(line.id, Filing{line.folder, line.folder});
        if (allGoneOrEmpty(line) && (line.folder == kActive || line.folder == kPaused)) {
            target[line.id] = kEnded;
            filing->current = kEnded;
        }
        if (fixEbayState)
            countDowns.add("items", "id", "state", line.states[0], line.id);
        if (fixMarktdeState)
            countDowns.add("items", "id", "marktdestate", line.states[1], line.id);
        if (fixQuokaState)
            countDowns.add("items", "id", "quokastate", line.states[2], line.id);
        if (!line.ipPlatform.isEmpty() && fixIpStates.contains(line.ipPlatform, Qt::CaseInsensitive))
            countDowns.add("ip_items_platforms", "ip_id", "ip_state", line.states[3], line.ipId);
    }
    if (!countDowns.write(units))
        return false;

    // Paused is tried last, so it wins over active, and both win over ended.
    for (const auto &pass : {std::make_pair(QStringLiteral("ACTIVE"), kActive),
                             std::make_pair(QStringLiteral("PAUSED"), kPaused)}) {
        for (const Line &line : lines) {
            Filing &filing = filed[line.id];
            if (hasSlotWith(line, pass.first) && filing.current != pass.second) {
                target[line.id] = pass.second;
                filing.current = pass.second;
            }
        }
    }
    // Runs of ids with the same move, in the order above, one statement per chunk. Only a row
    // still in the folder it was read in moves.
    QVariantList run;
    int runFolder = 0;
    int runFrom = 0;
    const auto writeRun = [&]() {
        const bool ok = units.executeIds(QStringLiteral("UPDATE items SET folder = ? WHERE folder = ? AND id IN (%1)"),
                                         {runFolder, runFrom}, run, changed);
        run.clear();
        return ok;
    };
    for (auto it = target.constBegin(); it != target.constEnd(); ++it) {
        const int from = filed.value(it.key()).asRead;
        if (it.value() == from)
            continue;
        if ((it.value() != runFolder || from != runFrom) && !run.isEmpty() && !writeRun())
            return false;
        runFolder = it.value();
        runFrom = from;
        run << it.key().toLongLong();
    }
    if (!run.isEmpty() && !writeRun())
        return false;

    // Stored ads whose listed copies have all left the active and paused folders; the condition
    // is asked again as each row is written.
    const QString staleWhere = QStringLiteral(
        "hasonline = 1 AND folder > 0 AND id NOT IN (SELECT parentad FROM items WHERE folder = -9 OR folder = -7)");
    QVariantList stale;
    if (!readIds(db, QStringLiteral("SELECT id FROM items WHERE ") + staleWhere, stale))
        return false;
    if (!units.executeIds(QStringLiteral("UPDATE items SET hasonline = 0 WHERE id IN (%1) AND ") + staleWhere, {}, stale))
        return false;
    return units.finish();
}
