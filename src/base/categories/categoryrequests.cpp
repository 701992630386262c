#include "categories/categoryrequests.h"

#include "common/statics.h"
#include "marketplaces/api_ebay_kleinanzeigen.h"
#include "marketplaces/api_marktde.h"
#include "marketplaces/api_quoka.h"
#include "marketplaces/api_willhaben.h"
#include "marketplaces/categorymatchitem.h"
#include "storage/accountdatabase.h"
#include "storage/accountitem.h"
#include "storage/platformid.h"

#include <QDebug>
#include <QCoreApplication>
#include <QMap>
#include <QUrl>

namespace {
const int kTimeoutSeconds = 30;

// A category id as one segment or query value of an address.
QString urlPart(const QString &id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QString suggestionFilter(CategoryRequests::Market market)
{
    switch (market) {
    case CategoryRequests::Market::EbayKleinanzeigen:
        return QStringLiteral("platform LIKE 'eBay Kleinanzeigen' AND active = 1");
    case CategoryRequests::Market::Quoka:
        return QStringLiteral("platform LIKE 'Quoka' AND active = 1");
    case CategoryRequests::Market::Willhaben:
        return QStringLiteral("platform LIKE '%1' AND active = 1").arg(PlatformId::willhaben());
    case CategoryRequests::Market::MarktDe:
        return QStringLiteral("platform LIKE '%1' AND active = 1").arg(PlatformId::marktDe());
    default:
        return QString();
    }
}
}

CategoryRequests::Market CategoryRequests::marketOf(const QString &platform)
{
    const QString lower = platform.toLower();
    if (lower == PlatformId::ebayKleinanzeigen().toLower())
        return Market::EbayKleinanzeigen;
    if (lower == PlatformId::marktDe().toLower())
        return Market::MarktDe;
    if (lower == PlatformId::quoka().toLower())
        return Market::Quoka;
    if (lower == PlatformId::shpock().toLower())
        return Market::Shpock;
    if (lower == PlatformId::willhaben().toLower())
        return Market::Willhaben;
    return Market::Other;
}

bool CategoryRequests::firstAccount(const QString &filter, AccountItem &account)
{
    AccountDatabase accounts(QStringLiteral("Categories"));
    const DbRead<QList<AccountItem>> found = accounts.SelectAccounts(filter);
    if (!found.ok())
        qWarning() << "The accounts for the categories could not be read:" << found.error();
    if (!found.ok() || found->isEmpty())
        return false;
    account = found->first();
    return true;
}

QString CategoryRequests::ebayToken(const AccountItem &account)
{
    return Statics::GetTokenFromString(account.token);
}

QString CategoryRequests::ebayCategories(const QString &user, const QString &password, const QString &token)
{
    Api_Ebay_Kleinanzeigen client(user, password, token, nullptr);
    return client.GetCategories();
}

QString CategoryRequests::ebayMetaData(const QString &user, const QString &password, const QString &token,
                                       const QString &categoryId, QString *failure)
{
    Api_Ebay_Kleinanzeigen client(user, password, token, nullptr);
    const QString answer = client.GetMetaData(urlPart(categoryId));
    if (failure)
        *failure = client.GetLastErrorMessage();
    return answer;
}

QString CategoryRequests::marktDeGenericAttributes(const QString &categoryId, Dbfunc *db)
{
    // The attributes belong to the category, not to an account: no user is needed.
    Api_MarktDe client(QString(), QString(), db);
    return client.GetGenericAttributes(categoryId);
}

QString CategoryRequests::willhabenCategoryPath(const QString &categoryId)
{
    const QString url = Api_Willhaben::baseUrl() + QStringLiteral("/ajax/categorytree/pathfromroot/69/")
                        + urlPart(categoryId) + QStringLiteral("?isAnimalPermitted=false");
    return Statics::HttpGetJson(url, QString(), {{QStringLiteral("Accept"), QStringLiteral("application/json")}},
                                kTimeoutSeconds, nullptr);
}

QString CategoryRequests::shpockAttributes(const QString &categoryId)
{
    const QString url = QCoreApplication::instance()->property("avapiurl").toString() + QStringLiteral("/shpock_attr.php?cat=")
                        + urlPart(categoryId);
    return Statics::HttpGet(url, nullptr, kTimeoutSeconds, false);
}

QList<CategoryMatchItem *> CategoryRequests::suggestions(Market market, const QString &text, Dbfunc *db,
                                                         bool &hasAccount)
{
    hasAccount = false;
    const QString filter = suggestionFilter(market);
    AccountItem account;
    if (filter.isEmpty() || !firstAccount(filter, account))
        return {};
    hasAccount = true;
    switch (market) {
    case Market::EbayKleinanzeigen:
        return ebayKleinanzeigenSuggestions(account, text);
    case Market::MarktDe:
        return marktDeSuggestions(account, text, db);
    case Market::Quoka:
        return quokaSuggestions(account, text, db);
    case Market::Willhaben:
        return willhabenSuggestions(account, text, db);
    default:
        return {};
    }
}

QList<CategoryMatchItem *> CategoryRequests::ebayKleinanzeigenSuggestions(const AccountItem &account,
                                                                          const QString &text)
{
    Api_Ebay_Kleinanzeigen client(account.username, account.password, ebayToken(account), nullptr);
    return client.GetMatchCategories(text);
}

QList<CategoryMatchItem *> CategoryRequests::marktDeSuggestions(const AccountItem &account, const QString &text,
                                                                Dbfunc *db)
{
    Api_MarktDe client(account.username, account.password, db);
    return client.GetMatchCategories(text);
}

QList<CategoryMatchItem *> CategoryRequests::quokaSuggestions(const AccountItem &account, const QString &text,
                                                              Dbfunc *db)
{
    Api_Quoka client(account.username, account.password, account.token, db);
    return client.GetMatchCategories(text);
}

QList<CategoryMatchItem *> CategoryRequests::willhabenSuggestions(const AccountItem &account, const QString &text,
                                                                  Dbfunc *db)
{
    Api_Willhaben client(account.username, account.password, account.extradata, account.token, db);
    return client.GetMatchCategories(text);
}
