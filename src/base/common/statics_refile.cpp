#include "common/statics.h"

#include "storage/dbfunc.h"
#include "storage/writeunits.h"

#include <QHash>
#include <QSet>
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
};

// Read by position: an ad has dozens of columns, and there are as many lines as ads.
const char kLines[] = "SELECT id, folder, state, ebay_active, marktdestate, marktde_active, quokastate, quoka_active, "
                      "ip_items_platforms.ip_state, ip_items_platforms.ip_active, ip_items_platforms.ip_id "
                      "FROM items left join ip_items_platforms ON items.id = ip_items_platforms.ip_parentid "
                      "WHERE folder IN (-7,-8,-9)";

QList<Line> readLines(Dbfunc *db)
{
    QList<Line> lines;
    QSqlQuery query(db->database());
    if (!db->selectQuery(query, QLatin1String(kLines), {}))
        return lines;
    while (query.next()) {
        Line line;
        line.id = query.value(0).toString();
        line.folder = query.value(1).toInt();
        for (int slot = 0; slot < kSlots; ++slot) {
            line.states[slot] = query.value(2 + 2 * slot).toString();
            line.flags[slot] = query.value(3 + 2 * slot).toInt();
        }
        line.ipId = query.value(10).toString();
        lines << line;
    }
    return lines;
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

QVariantList idsOf(const DbRows &rows)
{
    QVariantList ids;
    ids.reserve(rows.size());
    for (const DbRow &row : rows)
        ids << row.value(QStringLiteral("id")).toLongLong();
    return ids;
}

// The counted-down states, gathered by statement and new state: one statement for all rows
// that get the same value. A row read twice (one line per platform row) is written once.
class CountDowns
{
public:
    // `table` and `keyColumn` name the row, `column` the state counted down.
    void add(const char *table, const char *keyColumn, const char *column, const QString &state, const QString &key)
    {
        QString next;
        if (!state.contains(QLatin1Char('_')) || !countDown(state, next))
            return;
        const QString name = QLatin1String(column) + QLatin1Char('\n') + next;
        auto it = m_groups.find(name);
        if (it == m_groups.end()) {
            // The state comes from the marketplace: it is bound, never pasted into the statement.
            const QString sql = QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 IN (%4)")
                                    .arg(QLatin1String(table), QLatin1String(column), QLatin1String(keyColumn),
                                         QStringLiteral("%1"));
            it = m_groups.insert(name, Group{sql, next, {}, {}});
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
            if (!units.executeIds(group.sql, {group.next}, group.keys))
                return false;
        }
        return true;
    }

private:
    struct Group
    {
        QString sql;
        QString next;
        QVariantList keys;
        QSet<qlonglong> seen;
    };
    QHash<QString, Group> m_groups;
    QStringList m_order;
};

} // namespace

void Statics::MoveAdsToCorrectFolders(Dbfunc *db, bool fixEbayState, bool fixMarktdeState,
                                      bool fixIpState, bool fixQuokaState)
{
    // Every write goes in short units, so other threads write meanwhile and the program's end
    // stops the re-filing between two of them; the next round takes it up again.
    WriteUnits units(*db);

    // Postings whose account is gone can no longer be on the marketplace.
    for (const GoneAccount &gone : kGoneAccounts) {
        const QString where = QStringLiteral("(folder = -9 OR folder = -7) AND ") + QLatin1String(gone.flag)
            + QStringLiteral(" = 1 AND ") + QLatin1String(gone.account) + QStringLiteral(" NOT IN (SELECT id FROM accounts)");
        const QVariantList ids = idsOf(db->select(QStringLiteral("SELECT id FROM items WHERE ") + where));
        if (!units.executeIds(QStringLiteral("UPDATE items SET `") + QLatin1String(gone.state)
                                  + QStringLiteral("` = 'DELETED' WHERE id IN (%1) AND ") + where,
                              {}, ids))
            return;
    }

    const QList<Line> lines = readLines(db);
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
        if (fixIpState)
            countDowns.add("ip_items_platforms", "ip_id", "ip_state", line.states[3], line.ipId);
    }
    if (!countDowns.write(units))
        return;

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
    // Runs of ids with the same folder, in the order above, one statement per chunk.
    QVariantList run;
    int runFolder = 0;
    const auto writeRun = [&]() {
        const bool ok = units.executeIds(QStringLiteral("UPDATE items SET folder = ? WHERE id IN (%1)"), {runFolder}, run);
        run.clear();
        return ok;
    };
    for (auto it = target.constBegin(); it != target.constEnd(); ++it) {
        if (it.value() == filed.value(it.key()).asRead)
            continue;
        if (it.value() != runFolder && !run.isEmpty() && !writeRun())
            return;
        runFolder = it.value();
        run << it.key().toLongLong();
    }
    if (!run.isEmpty() && !writeRun())
        return;

    // Stored ads whose listed copies have all left the active and paused folders.
    const QVariantList stale = idsOf(db->select(QStringLiteral(
        "SELECT id FROM items WHERE hasonline = 1 AND folder > 0 AND id NOT IN "
        "(SELECT parentad FROM items WHERE folder = -9 OR folder = -7)")));
    if (!units.executeIds(QStringLiteral("UPDATE items SET hasonline = 0 WHERE id IN (%1)"), {}, stale))
        return;
    units.finish();
}
