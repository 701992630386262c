#pragma once

#include "common/marketplacehosts.h"

#include <QMap>
#include <QStringList>
#include <QVariant>

class Dbfunc;

// The web pages of ads: where each posting of an own ad, a search-agent hit or a shop
// article can be seen. Only the database is read.
class AdPages
{
public:
    struct Hosts
    {
        QString ebayKl = QLatin1String(MarketplaceHosts::EbayKlHome);
        QString marktDe = QLatin1String(MarketplaceHosts::MarktDeHome);
        QString quoka = QLatin1String(MarketplaceHosts::QuokaHome);
        QString gebraucht = QLatin1String(MarketplaceHosts::GebrauchtHome);
        QString shpock = QLatin1String(MarketplaceHosts::ShpockHome);
        QString willhaben = QLatin1String(MarketplaceHosts::WillhabenHome);
        QString ebay = QStringLiteral("https://www.ebay.de");
    };

    AdPages(Dbfunc *db, Hosts hosts);

    // The links of search-agent hits, for the clipboard.
    QStringList hitLinks(const QStringList &ids) const;

    // The pages of the ads as the folder shows them. An article of a shop interface
    // that has no page ends the list there: `refused` is then set.
    QStringList pages(const QStringList &ids, int folder, int folderKind, bool *refused) const;

    static bool isAgentFolder(int folder, int folderKind) { return folder == -5 || folderKind == -5 || folderKind == -1; }

private:
    // Empty when the hit has no page of its own and its postings decide.
    QStringList hitLink(const QMap<QString, QVariant> &hit, bool withPostingsFallback) const;
    QStringList postingPages(const QMap<QString, QVariant> &ad) const;

    Dbfunc *m_db;
    Hosts m_hosts;
};
