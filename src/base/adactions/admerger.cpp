#include "adactions/admerger.h"

#include "storage/dbfunc.h"

#include <QDebug>
#include "storage/platformid.h"

namespace {

// The columns of each column marketplace that move with its posting, account first.
const QStringList kMarktDe{"account_marktde", "marktdeid",        "marktde_active", "marktdecatid",
                           "marktdecattext",  "marktdecatattr",   "marktdestate",   "marktdeviewcount",
                           "marktdeenddate",  "marktdestarttime"};
const QStringList kEbayKl{"account", "ebay_active", "itemid", "categoryid", "category",
                          "attribute", "viewcount", "watchcount", "state"};
const QStringList kQuoka{"account_quoka",   "quoka_active",    "quokaid",       "quokaidmod",
                         "quokacatid",      "quokacattext",    "quokacatattr",  "quokastate",
                         "quokaviewcount",  "quokawatchcount", "quokaenddate",  "quokastarttime"};

} // namespace

AdMerger::AdMerger(Dbfunc *db)
    : m_db(db)
{
}

DbRead<QString> AdMerger::conflict(const QStringList &ids, bool *missing) const
{
    *missing = false;
    bool marktDe = false, ebayKl = false, quoka = false, gebraucht = false, shpock = false, willhaben = false;
    for (const QString &id : ids) {
        const DbRead<DbRows> read = m_db->select(
            QStringLiteral("SELECT ebay_active, marktde_active, quoka_active FROM items WHERE id=?"), {Dbfunc::idValue(id)});
        // Unread, no conflict is known: the merge is not offered.
        if (!read.ok()) {
            qWarning() << "Ad" << id << "to merge could not be read:" << read.error();
            return read.failedAs<QString>();
        }
        const DbRow ad = read->value(0);
        if (ad.isEmpty()) {
            *missing = true;
            return DbRead<QString>::read(QString());
        }
        const bool adMarktDe = ad.value(QStringLiteral("marktde_active")).toInt() == 1;
        const bool adEbayKl = ad.value(QStringLiteral("ebay_active")).toInt() == 1;
        const bool adQuoka = ad.value(QStringLiteral("quoka_active")).toInt() == 1;
        if (marktDe && adMarktDe)
            return DbRead<QString>::read(PlatformId::marktDe());
        if (ebayKl && adEbayKl)
            return DbRead<QString>::read(QStringLiteral("kleinanzeigen"));
        if (quoka && adQuoka)
            return DbRead<QString>::read(QStringLiteral("Quoka"));
        const DbRead<DbRows> rows = m_db->select(QStringLiteral("SELECT ip_platformtype FROM ip_items_platforms WHERE "
                                                                "ip_parentid=? AND ip_active=1"),
                                                 {Dbfunc::idValue(id)});
        if (!rows.ok()) {
            qWarning() << "The marketplaces of ad" << id << "to merge could not be read:" << rows.error();
            return rows.failedAs<QString>();
        }
        for (const DbRow &row : rows.value()) {
            const QString stored = row.value(QStringLiteral("ip_platformtype")).toString();
            const QString type = stored.toLower();
            if ((gebraucht && type == PlatformId::gebraucht()) || (shpock && type == PlatformId::shpock())
                || (willhaben && type == PlatformId::willhaben()))
                return DbRead<QString>::read(stored);
            gebraucht = gebraucht || type == PlatformId::gebraucht();
            shpock = shpock || type == PlatformId::shpock();
            willhaben = willhaben || type == PlatformId::willhaben();
        }
        marktDe = marktDe || adMarktDe;
        ebayKl = ebayKl || adEbayKl;
        quoka = quoka || adQuoka;
    }
    return DbRead<QString>::read(QString());
}

DbRead<QList<QPair<QString, QString>>> AdMerger::candidates(const QStringList &ids, bool *missing) const
{
    using List = QList<QPair<QString, QString>>;
    *missing = false;
    List list;
    for (const QString &id : ids) {
        const DbRead<DbRows> read = m_db->select(QStringLiteral("SELECT * FROM items WHERE id=?"), {Dbfunc::idValue(id)});
        if (!read.ok())
            return read.failedAs<List>();
        if (read->isEmpty()) {
            *missing = true;
            break;
        }
        const DbRow &ad = read->first();
        QString unread;
        QStringList labels;
        for (const auto &[prefix, account, active] :
             {std::tuple<const char *, const char *, const char *>{"eK: ", "account", "ebay_active"},
              {"m: ", "account_marktde", "marktde_active"},
              {"Q: ", "account_quoka", "quoka_active"}}) {
            const QVariant accountId = ad.value(QLatin1String(account));
            if (accountId.toInt() < 1 || ad.value(QLatin1String(active)).toInt() != 1)
                continue;
            const DbRead<DbRows> found =
                m_db->select(QStringLiteral("SELECT accountname FROM accounts WHERE id=?"), {accountId});
            if (!found.ok() && unread.isEmpty())
                unread = found.error();
            if (found.ok() && !found->isEmpty())
                labels << QLatin1String(prefix) + found->first().value(QStringLiteral("accountname")).toString();
        }
        const DbRead<DbRows> rows = m_db->select(QStringLiteral("SELECT i.ip_platformtype, a.accountname FROM "
                                                                "ip_items_platforms i, accounts a WHERE i.ip_parentid=? "
                                                                "AND i.ip_active=1 AND a.id=i.ip_account"),
                                                 {Dbfunc::idValue(id)});
        // A label left short would hide what the ad brings along: it is not offered.
        if (!unread.isEmpty())
            return DbRead<List>::failed(unread);
        if (!rows.ok())
            return rows.failedAs<List>();
        for (const DbRow &row : rows.value()) {
            const QString type = row.value(QStringLiteral("ip_platformtype")).toString();
            const QString name = row.value(QStringLiteral("accountname")).toString();
            if (type == PlatformId::gebraucht())
                labels << QStringLiteral("g: ") + name;
            else if (type == PlatformId::shpock())
                labels << QStringLiteral("sh: ") + name;
            else if (type == PlatformId::willhaben())
                labels << QStringLiteral("w: ") + name;
        }
        list << qMakePair(QLatin1Char('(') + labels.join(QStringLiteral(", ")) + QStringLiteral(") ")
                              + ad.value(QStringLiteral("title")).toString(),
                          id);
    }
    return DbRead<List>::read(list);
}

bool AdMerger::takeOver(const QString &mainId, const DbRow &other, const QStringList &columns)
{
    QStringList assignments;
    QVariantList values;
    for (const QString &column : columns) {
        assignments << column + QStringLiteral("=?");
        const QVariant value = other.value(column);
        // NOT NULL columns take an empty text for a missing value.
        values << (value.isNull() ? QVariant(QString()) : value);
    }
    values << Dbfunc::idValue(mainId);
    return m_db->executeSQL(QStringLiteral("UPDATE items SET ") + assignments.join(QStringLiteral(", "))
                                + QStringLiteral(" WHERE id=?"),
                            values);
}

QStringList AdMerger::merge(const QString &mainId, const QStringList &otherIds, bool *ok)
{
    QStringList merged;
    const bool started = m_db->beginWork();
    bool good = true;
    for (const QString &id : otherIds) {
        if (id == mainId)
            continue;
        const DbRead<DbRows> read = m_db->select(QStringLiteral("SELECT * FROM items WHERE id=?"), {Dbfunc::idValue(id)});
        // Unread, the merge fails as a whole.
        if (!read.ok()) {
            good = false;
            break;
        }
        const DbRow other = read->value(0);
        // An ad gone meanwhile gives nothing and loses nothing.
        if (other.isEmpty())
            continue;
        bool gave = false;
        for (const auto &[flag, columns] : {std::pair<const char *, const QStringList *>{"marktde_active", &kMarktDe},
                                            {"ebay_active", &kEbayKl},
                                            {"quoka_active", &kQuoka}}) {
            if (good && other.value(QLatin1String(flag)).toInt() > 0) {
                good = takeOver(mainId, other, *columns);
                gave = gave || good;
            }
        }
        const DbRead<DbRows> rows = m_db->select(QStringLiteral("SELECT ip_platformtype, ip_id FROM ip_items_platforms "
                                                                "WHERE ip_parentid=? AND ip_active=1"),
                                                 {Dbfunc::idValue(id)});
        if (!rows.ok()) {
            good = false;
            break;
        }
        for (const DbRow &row : rows.value()) {
            if (!good)
                break;
            const QString type = row.value(QStringLiteral("ip_platformtype")).toString();
            // An ad keeps one row per marketplace: the brought one replaces the main ad's.
            if (!type.isEmpty())
                good = m_db->executeSQL(QStringLiteral("DELETE FROM ip_items_platforms WHERE ip_parentid=? AND "
                                                       "ip_platformtype=?"),
                                        {Dbfunc::idValue(mainId), type});
            good = good
                   && m_db->executeSQL(QStringLiteral("UPDATE ip_items_platforms SET ip_parentid=? WHERE ip_id=?"),
                                       {Dbfunc::idValue(mainId), row.value(QStringLiteral("ip_id"))});
            gave = gave || good;
        }
        if (!good)
            break;
        // An ad that gave nothing stays as it is.
        if (gave) {
            good = m_db->executeSQL(QStringLiteral("DELETE FROM items WHERE id=?"), {Dbfunc::idValue(id)});
            merged << id;
        }
        if (!good)
            break;
    }
    *ok = m_db->endWork(started, good);
    return *ok ? merged : QStringList();
}
