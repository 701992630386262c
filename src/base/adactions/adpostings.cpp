#include "adactions/adpostings.h"

#include <QDebug>
#include <QMap>
#include <QStringList>

namespace {

struct ColumnPlace
{
    Posting::Place place;
    const char *account;
    const char *active;
    const char *number;
    const char *state;
    const char *endDate;
};

// The column marketplaces first, then the row's own marketplace.
const ColumnPlace kPlaces[] = {
    {Posting::Place::Ebay, "account", "ebay_active", "itemid", "state", "enddate"},
    {Posting::Place::MarktDe, "account_marktde", "marktde_active", "marktdeid", "marktdestate", "marktdeenddate"},
    {Posting::Place::Kalaydo, "account_kalaydo", "kalaydo_active", "kalaydoid", "kalaydostate", "kalaydoenddate"},
    {Posting::Place::Quoka, "account_quoka", "quoka_active", "quokaid", "quokastate", "quokaenddate"},
    {Posting::Place::Row, "ip_account", "ip_active", "ip_itemid", "ip_state", "ip_enddate"},
};

const ColumnPlace &columnsOf(Posting::Place place)
{
    for (const ColumnPlace &column : kPlaces) {
        if (column.place == place)
            return column;
    }
    return kPlaces[4];
}

} // namespace

QString Posting::stateColumn() const
{
    return QLatin1String(columnsOf(place).state);
}

QString Posting::endDateColumn() const
{
    return QLatin1String(columnsOf(place).endDate);
}

QString Posting::numberColumn() const
{
    return QLatin1String(columnsOf(place).number);
}

DbRead<AdPostings> AdPostings::read(Dbfunc *db, const QString &adId, bool withKalaydo)
{
    AdPostings result;
    // The platform rows in the order they were added, whatever plan the database picks.
    DbRead<DbRows> read = db->select(QStringLiteral("SELECT * FROM items left join ip_items_platforms ON "
                                                    "items.id = ip_items_platforms.ip_parentid WHERE id=? "
                                                    "ORDER BY ip_items_platforms.ip_id"),
                                     {Dbfunc::idValue(adId)});
    if (!read.ok()) {
        qWarning() << "The postings of ad" << adId << "could not be read:" << read.error();
        return read.failedAs<AdPostings>();
    }
    result.rows = read.take();
    // The column postings repeat in every joined row: each is taken once, with the first.
    QStringList keys;
    for (int i = 0; i < result.rows.size(); ++i) {
        const DbRow &row = result.rows.at(i);
        QMap<int, Posting> jobs;
        for (const ColumnPlace &column : kPlaces) {
            if (column.place == Posting::Place::Kalaydo && !withKalaydo)
                continue;
            const QString account = row.value(QLatin1String(column.account)).toString();
            const QString number = row.value(QLatin1String(column.number)).toString();
            const QString key = account + QLatin1Char('-') + number;
            if (account.toInt() <= 0 || row.value(QLatin1String(column.active)).toInt() != 1 || number.isEmpty()
                || keys.contains(key))
                continue;
            keys << key;
            Posting posting;
            posting.place = column.place;
            posting.accountId = account.toInt();
            posting.adNumber = number;
            posting.clientId = number;
            if (column.place == Posting::Place::Quoka)
                posting.clientId = number + QStringLiteral("|||") + row.value(QStringLiteral("quokaidmod")).toString();
            if (column.place == Posting::Place::Row)
                posting.rowId = row.value(QStringLiteral("ip_id"));
            posting.resultRow = i;
            // One job per account and row: a later one on the same account replaces it.
            jobs.insert(posting.accountId, posting);
        }
        result.postings << jobs.values();
    }
    return DbRead<AdPostings>::read(std::move(result));
}

int counterFolderOf(int folder, int folderActive)
{
    return folder == -9 && folderActive > 0 ? folderActive : folder;
}
