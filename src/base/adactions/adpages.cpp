#include "adactions/adpages.h"

#include "storage/dbfunc.h"
#include "storage/platformid.h"

#include <QDebug>

namespace {

QString stripped(QString id) { return id.remove(QStringLiteral("S_")); }

QString text(const DbRow &row, const char *column) { return row.value(QLatin1String(column)).toString(); }

int number(const DbRow &row, const char *column) { return row.value(QLatin1String(column)).toInt(); }

// The ad's row; an ad that could not be read opens no page (empty, with a log line).
DbRow adRow(Dbfunc *db, const QString &id)
{
    const DbRead<DbRows> read = db->select(QStringLiteral("SELECT * FROM items WHERE id=?"), {Dbfunc::idValue(id)});
    if (!read.ok()) {
        qWarning() << "The pages of ad" << id << "are not opened, it could not be read:" << read.error();
        return {};
    }
    return read->value(0);
}

} // namespace

AdPages::AdPages(Dbfunc *db, Hosts hosts)
    : m_db(db)
    , m_hosts(std::move(hosts))
{
}

QStringList AdPages::hitLink(const DbRow &hit, bool withPostingsFallback) const
{
    const QString seoUrl = text(hit, "seourl");
    const bool ebay = number(hit, "ebay_active") == 1;
    if (seoUrl.contains(QLatin1String("||")))
        return {seoUrl.left(seoUrl.indexOf(QLatin1String("||")))};
    if (!seoUrl.isEmpty() && !ebay)
        return {seoUrl};
    if (ebay) {
        QString link = seoUrl.isEmpty() ? m_hosts.ebayKl + QStringLiteral("/s-anzeige/adId/") + stripped(text(hit, "itemid"))
                                        : seoUrl;
        if (!link.contains(QLatin1String("https://")))
            link = m_hosts.ebayKl + seoUrl;
        return {link};
    }
    if (withPostingsFallback)
        return {};
    QStringList links;
    if (number(hit, "marktde_active") == 1 && !text(hit, "marktdeid").isEmpty())
        links << m_hosts.marktDe + QStringLiteral("/x/x/a/") + stripped(text(hit, "marktdeid")) + QLatin1Char('/');
    if (number(hit, "quoka_active") == 1 && !text(hit, "quokaid").isEmpty())
        links << m_hosts.quoka + QStringLiteral("/a/a/c0a") + text(hit, "quokaid") + QStringLiteral("/seite.html");
    return links;
}

QStringList AdPages::hitLinks(const QStringList &ids) const
{
    QStringList links;
    for (const QString &id : ids) {
        const DbRow hit = adRow(m_db, id);
        if (!hit.isEmpty())
            links << hitLink(hit, false);
    }
    return links;
}

QStringList AdPages::postingPages(const DbRow &ad) const
{
    QStringList links;
    if (number(ad, "ebay_active") == 1 && !text(ad, "itemid").isEmpty())
        links << m_hosts.ebayKl + QStringLiteral("/s-anzeige/adId/") + stripped(text(ad, "itemid"));
    if (number(ad, "marktde_active") == 1 && !text(ad, "marktdeid").isEmpty())
        links << m_hosts.marktDe + QStringLiteral("/x/x/a/") + stripped(text(ad, "marktdeid")) + QLatin1Char('/');
    if (number(ad, "quoka_active") == 1 && !text(ad, "quokaid").isEmpty())
        links << m_hosts.quoka + QStringLiteral("/a/a/c0a") + text(ad, "quokaid") + QStringLiteral("/seite.html");
    const DbRead<DbRows> rows =
        m_db->select(QStringLiteral("SELECT * FROM ip_items_platforms WHERE ip_parentid=?"), {ad.value(QStringLiteral("id"))});
    if (!rows.ok()) {
        qWarning() << "The other marketplaces of ad" << text(ad, "id") << "could not be read:" << rows.error();
        return links;
    }
    for (const DbRow &row : rows.value()) {
        const QString itemId = text(row, "ip_itemid");
        if (number(row, "ip_active") != 1 || itemId.isEmpty())
            continue;
        const QString type = text(row, "ip_platformtype");
        if (type == PlatformId::gebraucht())
            links << m_hosts.gebraucht + QStringLiteral("/x/x-") + itemId;
        else if (type == PlatformId::shpock())
            links << m_hosts.shpock + QStringLiteral("/i/") + itemId + QLatin1Char('/');
        else if (type == PlatformId::willhaben())
            links << m_hosts.willhaben + QStringLiteral("/iad/object?adId=") + itemId;
    }
    return links;
}

QStringList AdPages::pages(const QStringList &ids, int folder, int folderKind, bool *refused) const
{
    if (refused)
        *refused = false;
    QStringList links;
    for (const QString &id : ids) {
        const DbRow ad = adRow(m_db, id);
        if (ad.isEmpty())
            continue;
        if (folderKind == -33) {
            const QString seoUrl = text(ad, "seourl");
            if (seoUrl.contains(QLatin1String("http"))) {
                links << seoUrl;
                continue;
            }
            const QStringList parts = text(ad, "externalid").split(QLatin1Char('_'));
            if (parts.size() >= 2) {
                const DbRead<QString> kind = m_db->selectOne(
                    QStringLiteral("SELECT extapis_type FROM extapis WHERE extapis_uid=?"), {parts.first()});
                if (!kind.ok()) {
                    qWarning() << "The shop of ad" << id << "could not be read:" << kind.error();
                    continue;
                }
                if (kind.value() != QLatin1String("eBay")) {
                    if (refused)
                        *refused = true;
                    return links;
                }
                links << m_hosts.ebay + QStringLiteral("/itm/") + parts.at(1);
                continue;
            }
        } else if (isAgentFolder(folder, folderKind)) {
            const QStringList own = hitLink(ad, true);
            if (!own.isEmpty()) {
                links << own;
                continue;
            }
        }
        links << postingPages(ad);
    }
    return links;
}
