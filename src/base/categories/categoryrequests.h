#pragma once

#include <QList>
#include <QString>

class AccountItem;
class CategoryMatchItem;
class Dbfunc;

// What the category chooser asks of the marketplaces and the relay service:
// category documents, attribute metadata and category suggestions. Each request
// blocks in a local event loop of the calling thread.
class CategoryRequests
{
public:
    CategoryRequests() = delete;

    // The marketplaces the chooser knows, told apart by the platform name its hosts pass.
    enum class Market { EbayKleinanzeigen, MarktDe, Quoka, Shpock, Willhaben, Other };
    static Market marketOf(const QString &platform);

    // ---- accounts ----
    // The first account that the filter selects; false when there is none.
    static bool firstAccount(const QString &filter, AccountItem &account);
    // The eBay Kleinanzeigen token value the client wants, cut out of the stored token text.
    static QString ebayToken(const AccountItem &account);

    // ---- category documents and attribute metadata ----
    static QString ebayCategories(const QString &user, const QString &password, const QString &token);
    // Failure (when given) names why the request failed, empty when it did not.
    static QString ebayMetaData(const QString &user, const QString &password, const QString &token,
                                const QString &categoryId, QString *failure = nullptr);
    static QString marktDeGenericAttributes(const QString &categoryId, Dbfunc *db);
    // The category path from the root as willhaben's public category service answers it.
    static QString willhabenCategoryPath(const QString &categoryId);
    // The Shpock attributes of the category in the generic-attribute layout.
    static QString shpockAttributes(const QString &categoryId);

    // ---- suggestions ----
    // The suggestions of the marketplace for the text, asked with its first active
    // account. hasAccount tells whether there was one to ask with; the caller owns the records.
    static QList<CategoryMatchItem *> suggestions(Market market, const QString &text, Dbfunc *db, bool &hasAccount);
    static QList<CategoryMatchItem *> ebayKleinanzeigenSuggestions(const AccountItem &account, const QString &text);
    static QList<CategoryMatchItem *> marktDeSuggestions(const AccountItem &account, const QString &text, Dbfunc *db);
    static QList<CategoryMatchItem *> quokaSuggestions(const AccountItem &account, const QString &text, Dbfunc *db);
    static QList<CategoryMatchItem *> willhabenSuggestions(const AccountItem &account, const QString &text,
                                                          Dbfunc *db);
};
