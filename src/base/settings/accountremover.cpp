#include "settings/accountremover.h"

#include "adlist/foldertotals.h"

#include "storage/dbfunc.h"
#include "storage/platformid.h"

#include <QSqlError>

AccountRemover::AccountRemover(Dbfunc *db)
    : m_db(db)
{
}

bool AccountRemover::run(const QString &sql, const QVariantList &values)
{
    if (m_db->executeSQL(sql, values))
        return true;
    m_error = m_db->lastError.isEmpty() ? m_db->database().lastError().text() : m_db->lastError;
    return false;
}

bool AccountRemover::detachListings(const QString &platform, const QVariant &id)
{
    // Listings in the active, paused and ended folders are gone with the account;
    // elsewhere (outbox, scheduled, templates, own folders) the ad only loses the account.
    struct Columns
    {
        QString platform;
        QString clearListing;
        QString account;
        QString active;
    };
    static const QList<Columns> itemColumns{
        {PlatformId::ebayKleinanzeigen().toLower(), QStringLiteral("state='DELETED', itemid=''"),
         QStringLiteral("account"), QStringLiteral("ebay_active")},
        {PlatformId::marktDe(), QStringLiteral("marktdestate='DELETED', marktdeid=''"),
         QStringLiteral("account_marktde"), QStringLiteral("marktde_active")},
        {PlatformId::quoka().toLower(), QStringLiteral("quokastate='DELETED', quokaid='', quokaidmod=''"),
         QStringLiteral("account_quoka"), QStringLiteral("quoka_active")},
    };
    for (const Columns &c : itemColumns) {
        if (platform != c.platform)
            continue;
        const QString live = QStringLiteral(" AND (folder = -9 OR folder = -7 OR folder = -8)");
        const QString other = QStringLiteral(" AND (folder <> -9 AND folder <> -7 AND folder <> -8)");
        return run(QStringLiteral("UPDATE items SET %1, %2=0, %3=0 WHERE %2 = ?").arg(c.clearListing, c.account, c.active)
                       + live,
                   {id})
            && run(QStringLiteral("UPDATE items SET %1=0, %2=0 WHERE %1 = ?").arg(c.account, c.active) + other, {id});
    }
    if (platform == PlatformId::gebraucht() || platform == PlatformId::shpock() || platform == PlatformId::willhaben())
        return run(QStringLiteral("UPDATE ip_items_platforms SET ip_state='DELETED', ip_itemid='', ip_itemid_modid='', "
                                  "ip_account=0, ip_active=0 WHERE ip_account = ?"),
                   {id});
    return true;
}

bool AccountRemover::endAdsWithoutListing()
{
    const DbRead<DbRows> ads = m_db->select(QStringLiteral(
        "SELECT id FROM items WHERE (state='DELETED' OR state IS NULL OR state='') AND (marktdestate='DELETED' OR "
        "marktdestate IS NULL OR marktdestate='') AND (quokastate='DELETED' OR quokastate IS NULL OR quokastate='') "
        "AND (folder=-9 OR folder=-7)"));
    if (!ads.ok()) {
        m_error = ads.error();
        return false;
    }
    for (const DbRow &ad : ads.value()) {
        const QVariant adId = ad.value(QStringLiteral("id"));
        // A paused listing ("PAUSED_2" and the like) is as live as an active one.
        const DbRead<DbRows> count = m_db->select(
            QStringLiteral("SELECT count(*) AS M FROM ip_items_platforms WHERE ip_active=1 AND (ip_state LIKE "
                           "'ACTIVE%' OR ip_state LIKE 'PAUSED%' OR ip_state = '') AND ip_itemid<>'' AND ip_parentid=?"),
            {adId});
        if (!count.ok() || count->isEmpty()) {
            m_error = count.ok() ? m_db->database().lastError().text() : count.error();
            return false;
        }
        if (count->first().value(QStringLiteral("M")).toInt() == 0
            && !run(QStringLiteral("UPDATE items SET folder = -8 WHERE id=?"), {adId}))
            return false;
    }
    return true;
}

bool AccountRemover::remove(const QString &accountId)
{
    m_error.clear();
    const QVariant id = Dbfunc::idValue(accountId);
    QSqlDatabase &db = m_db->database();
    if (!db.transaction()) {
        m_error = db.lastError().text();
        return false;
    }
    const DbRead<DbRows> account = m_db->select(QStringLiteral("SELECT * FROM accounts WHERE id=?"), {id});
    bool ok = account.ok() && !account->isEmpty();
    if (!ok)
        m_error = account.ok() ? m_db->database().lastError().text() : account.error();
    ok = ok && run(QStringLiteral("DELETE FROM accounts WHERE id=?"), {id});
    ok = ok && detachListings(account->value(0).value(QStringLiteral("platform")).toString().toLower(), id);
    ok = ok && endAdsWithoutListing();
    static const QStringList links{QStringLiteral("extapis_account_ebay"),       QStringLiteral("extapis_account_marktde"),
                                   QStringLiteral("extapis_account_quoka"),      QStringLiteral("extapis_account_gebrauchtde"),
                                   QStringLiteral("extapis_account_shpock"),     QStringLiteral("extapis_account_willhabenat")};
    for (const QString &column : links)
        ok = ok && run(QStringLiteral("UPDATE extapis SET %1=0 WHERE %1=?").arg(column), {id});
    if (!ok || !db.commit()) {
        if (m_error.isEmpty())
            m_error = db.lastError().text();
        db.rollback();
        return false;
    }
    // Counted as the tree counts them: "Aktiv" without the ads of its user folders.
    const QMap<int, int> counts = FolderTotals::systemFolders(*m_db);
    m_active = counts.value(-9);
    m_paused = counts.value(-7);
    m_ended = counts.value(-8);
    return true;
}
