// The Shopware article import: the article list page by page, a new ad for an article
// without an offline ad, and for the ads an article already has its shop link, stock,
// stamp and (with the overwrite flag) texts and price, the stock actions and the queueing.
//
// A page is read first (requests, downloads, marketplace actions), then written as one
// unit of work, each article on a savepoint of its own.
#include "shopimport/articlestore.h"
#include "shopimport/shopjson.h"
#include "shopimport/shopware.h"

#include "common/outsidefield.h"
#include "common/pagedumps.h"
#include "common/listingpage.h"
#include "common/pageguard.h"
#include "common/statics.h"
#include "workers/threadhelper.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonArray>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>

namespace {

constexpr int kPageSize = 50;

bool appDown()
{
    return ThreadHelper::isAppDown();
}

bool succeeded(const QJsonObject &answer)
{
    const FieldRead<bool> success = OutsideField::flag(answer, QStringLiteral("success"));
    return success.ok() && success.value();
}

// An article's id in the list: a whole number.
FieldRead<qint64> articleId(const QJsonValue &entry)
{
    return OutsideField::whole(ShopJson::member(entry, QStringLiteral("id")));
}

// A field of the article's main variant.
FieldRead<QJsonValue> mainDetail(const QJsonObject &object, const char *key)
{
    return OutsideField::at(object, {QStringLiteral("mainDetail"), QLatin1String(key)});
}

// A name piece from the shop reduced to what a file name inside the picture folder may hold.
QString fileNamePiece(const QString &text)
{
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_.-]"));
    QString piece = text;
    piece.replace(other, QStringLiteral("_"));
    return piece.left(120);
}

// One ad of the article that needs work, with what is written for it.
struct AdWork
{
    DbRow row;
    QMap<QString, QVariant> columns; // the update of step 4
    bool queue = false;
    bool priceOnly = false;
    int newPrice = -1;
};

// One article of a page, as the reading prepares it.
struct Article
{
    QJsonObject entry;
    QString id;
    QString externalId;
    FieldRead<bool> active = FieldRead<bool>::absent();
    FieldRead<QString> stamp = FieldRead<QString>::absent();
    FieldRead<int> listedStock = FieldRead<int>::absent();
    int offlineAd = 0; // the id of its offline ad, 0 when none
    // The fields that could not be read: its ads keep what they hold of them, a new article
    // without its title, price or stock is not imported.
    ShopJson::UnreadFields unread;

    // new ad
    bool makeNew = false;
    QString name;
    // Texts a new ad is written with where the shop leaves them out: empty, never null.
    QString title = QStringLiteral("");
    QString description = QStringLiteral("");
    QString sku = QStringLiteral("");
    QString shopLink;
    int price = -1;
    int stock = 0;
    QString mainCategory;
    QStringList furtherCategories;
    int asked = -1;            // its pictures, as the store numbers them
    QList<bool> mainPictures;  // per picture asked for: the shop's main picture
    QStringList pictures;
    bool cut = false;          // the program's end came before all its pictures were asked for

    // existing ads
    bool linkCategories = false;
    QStringList linkedCategories;
    QString hasOnlineSince; // set: the offline ads are marked as having an online copy
    bool markOnline = false;
    QList<AdWork> ads;
    bool ended = false; // the article's steps stopped early
};

class ShopwareImport
{
public:
    ShopwareImport(Shopware &worker, Dbfunc &db, ArticleStore &store, const QJsonObject &manufacturers,
                   const QJsonObject &propertyGroups, bool linkRun)
        : w(worker)
        , db(db)
        , store(store)
        , m_manufacturers(manufacturers)
        , m_propertyGroups(propertyGroups)
        , m_linkRun(linkRun)
    {
    }

    // Reads and writes one page; false, with the worker's lastError set, when its rows did not stand.
    bool importPage(const QJsonArray &entries, int total);
    bool stopped = false;

private:
    // Absent where the article lists no price.
    FieldRead<int> priceOf(const QJsonObject &details, bool capTax) const;
    FieldRead<QString> titleOf(const QJsonObject &details) const;
    FieldRead<QString> descriptionOf(const QJsonObject &entry, const QJsonObject &details, const QString &title) const;
    // Asks for the article's pictures; once fetched, its files with the main picture first.
    void askPictures(Article &article, const QJsonObject &details);
    QStringList picturesOf(const Article &article) const;
    void readNew(Article &article);
    void readExisting(Article &article, const DbRows &rows);
    QJsonObject details(Article &article, QString &cache, bool &failed);
    bool writeNew(Article &article);
    bool writeExisting(Article &article);

    Shopware &w;
    Dbfunc &db;
    ArticleStore &store;
    QJsonObject m_manufacturers;
    QJsonObject m_propertyGroups;
    bool m_linkRun;
    int m_counter = 0;
    QSet<QString> m_handled;
    QStringList m_reports;

public:
    int withoutId = 0; // listed articles without a readable id
};

FieldRead<int> ShopwareImport::priceOf(const QJsonObject &details, bool capTax) const
{
    // Without a readable tax rate no gross price can be told.
    const FieldRead<double> taxRate = OutsideField::decimal(OutsideField::at(details, {QStringLiteral("tax"), QStringLiteral("tax")}));
    const FieldRead<QJsonArray> prices = ShopJson::optionalArray(mainDetail(details, "prices"));
    if (!prices.ok())
        return FieldRead<int>::otherType();
    if (prices.value().isEmpty())
        return FieldRead<int>::absent();
    if (!taxRate.ok())
        return FieldRead<int>::otherType();
    const double rate = capTax ? qMin(taxRate.value(), 19.0) : taxRate.value();
    const double factor = (rate + 100) / 100;
    const auto gross = [factor](double amount) { return Statics::WholePrice(amount * factor, true, false); };
    const QString group = w.fixText.contains(QLatin1String("PRICEGROUP["))
        ? Statics::getstr(w.fixText, QStringLiteral("PRICEGROUP["), QStringLiteral("]"))
        : QString();
    FieldRead<int> price = FieldRead<int>::absent();
    bool any = false;
    for (const QJsonValue &value : prices.value()) {
        // A price entry that can't be read leaves the price unread: another one may be the price.
        const FieldRead<QJsonObject> entry = OutsideField::object(value);
        const FieldRead<double> amount =
            entry.ok() ? OutsideField::decimal(entry.value(), QStringLiteral("price")) : FieldRead<double>::otherType();
        const FieldRead<QString> key = entry.ok() ? ShopJson::optionalText(entry.value().value(QStringLiteral("customerGroupKey")))
                                                  : FieldRead<QString>::otherType();
        if (!amount.ok() || !key.ok())
            return FieldRead<int>::otherType();
        if (!any)
            price = gross(amount.value());
        any = true;
        if (key.value() == QLatin1String("EK"))
            price = gross(amount.value());
        if (!group.isNull() && key.value() == group) {
            const FieldRead<QJsonValue> discountValue =
                OutsideField::at(entry.value(), {QStringLiteral("customerGroup"), QStringLiteral("discount")});
            const FieldRead<double> discount = discountValue.state() == FieldState::Absent
                ? FieldRead<double>::read(0)
                : OutsideField::decimal(discountValue);
            if (!discount.ok())
                return FieldRead<int>::otherType();
            price = gross(discount.value() > 0 ? amount.value() - discount.value() * (amount.value() / 100)
                                               : amount.value());
            break;
        }
    }
    return price;
}

FieldRead<QString> ShopwareImport::titleOf(const QJsonObject &details) const
{
    const FieldRead<QString> name = ShopJson::title(details.value(QLatin1String("name")));
    if (!name.ok())
        return name;
    const QString title = name.value();
    const bool front = w.fixText.contains(QLatin1String("ADDMANUTOFRONT[]"));
    const bool back = w.fixText.contains(QLatin1String("ADDMANUTOBACK[]"));
    const FieldRead<qint64> supplier = OutsideField::whole(details, QStringLiteral("supplierId"));
    if ((!front && !back) || !supplier.ok())
        return name;
    // Without the shop's manufacturers the title can't be made as the interface says; a
    // manufacturer whose id or name can't be read names none.
    const FieldRead<QJsonArray> manufacturers = OutsideField::array(m_manufacturers, QStringLiteral("data"));
    if (!manufacturers.ok())
        return FieldRead<QString>::otherType();
    for (const QJsonValue &value : manufacturers.value()) {
        const FieldRead<QJsonObject> manufacturer = OutsideField::object(value);
        if (!manufacturer.ok())
            continue;
        const FieldRead<qint64> id = OutsideField::whole(manufacturer.value(), QStringLiteral("id"));
        const FieldRead<QString> manufacturerName = OutsideField::text(manufacturer.value(), QStringLiteral("name"));
        if (!id.ok() || id.value() != supplier.value() || !manufacturerName.ok())
            continue;
        return FieldRead<QString>::read(front ? manufacturerName.value() + QLatin1Char(' ') + title
                                              : title + QLatin1Char(' ') + manufacturerName.value());
    }
    return name;
}

FieldRead<QString> ShopwareImport::descriptionOf(const QJsonObject &entry, const QJsonObject &details,
                                                 const QString &title) const
{
    const FieldRead<QString> stated = ShopJson::optionalText(details.value(QLatin1String("descriptionLong")));
    if (!stated.ok())
        return stated;
    QString description = w.fixText.contains(QLatin1String("SKIPDESCRIPTION[]")) ? QStringLiteral("") : stated.value();
    if (!w.generateShopwareDescription(description, entry, details, m_propertyGroups))
        return FieldRead<QString>::otherType();
    description.replace(QStringLiteral("[title]"), title);
    const FieldRead<QString> sku = ShopJson::optionalText(mainDetail(details, "number"));
    if (sku.ok())
        description.replace(QStringLiteral("[sku]"), sku.value());
    return FieldRead<QString>::read(description);
}

void ShopwareImport::askPictures(Article &article, const QJsonObject &details)
{
    // The addresses of the article's pictures, asked for side by side. A picture whose media id,
    // address or name can't be read is left out.
    const FieldRead<QJsonArray> listed = ShopJson::optionalArray(details.value(QLatin1String("images")));
    QList<QJsonObject> images;
    QStringList media;
    for (const QJsonValue &value : listed.ok() ? listed.value() : QJsonArray()) {
        const FieldRead<QJsonObject> image = OutsideField::object(value);
        const FieldRead<qint64> mediaId =
            image.ok() ? OutsideField::whole(image.value(), QStringLiteral("mediaId")) : FieldRead<qint64>::otherType();
        if (!mediaId.ok())
            continue;
        images << image.value();
        media << w.shopwareUrl(QStringLiteral("media/") + QString::number(mediaId.value()));
    }
    QList<ArticleStore::Picture> pictures;
    const auto take = [&](int index, const QString &answer) {
        if (!w.requestFailure.isEmpty())
            w.lastError = w.requestFailure;
        if (!w.requestFailure.isEmpty() || answer.isEmpty()) {
            qInfo().noquote() << "Shopware picture not listed:" << w.lastError;
            return;
        }
        const QJsonObject &image = images.at(index);
        const FieldRead<QString> url =
            OutsideField::text(OutsideField::at(w.GetJsonObjectFromString(answer), {QStringLiteral("data"), QStringLiteral("path")}));
        const FieldRead<QString> path = ShopJson::optionalText(image.value(QLatin1String("path")));
        const FieldRead<QString> extension = ShopJson::optionalText(image.value(QLatin1String("extension")));
        if (!url.ok() || !path.ok() || !extension.ok()) {
            qInfo().noquote() << "Shopware picture without a readable address left out";
            return;
        }
        const QString file = w.uid + QLatin1Char('_') + article.id + QLatin1Char('_') + fileNamePiece(path.value())
            + QLatin1Char('.') + fileNamePiece(extension.value());
        pictures << ArticleStore::Picture{url.value(), file};
        const FieldRead<int> main = ShopJson::count(image.value(QLatin1String("main")));
        article.mainPictures << (main.ok() && main.value() == 1);
    };
    // Cut short by the program's end: the article waits for the next pass.
    article.cut = !w.shopRequests(media, w.shopwareHeaders(), Shopware::kShopwareTimeoutSeconds, take);
    article.asked = store.askPictures(pictures, false);
}

QStringList ShopwareImport::picturesOf(const Article &article) const
{
    QStringList files;
    const QStringList arrived = store.pictureSlots(article.asked);
    for (int i = 0; i < arrived.size(); ++i) {
        if (arrived.at(i).isEmpty())
            continue;
        if (article.mainPictures.value(i))
            files.prepend(arrived.at(i));
        else
            files.append(arrived.at(i));
    }
    if (w.fixText.contains(QLatin1String("MAINIMAGE["))) {
        const int n = Statics::getstr(w.fixText, QStringLiteral("MAINIMAGE["), QStringLiteral("]")).toInt();
        if (n >= 1 && n <= files.size())
            files.move(n - 1, 0);
    }
    return files;
}

void ShopwareImport::readNew(Article &article)
{
    const QString answer = w.createRequest(QStringLiteral("articles/") + article.id);
    if (answer.isEmpty()) {
        qWarning().noquote() << "Shopware article" << article.id << "not read:" << w.lastError;
        article.ended = true;
        return;
    }
    const QJsonObject object = w.GetJsonObjectFromString(answer);
    const FieldRead<QJsonObject> data = OutsideField::object(object, QStringLiteral("data"));
    if (!succeeded(object) || !data.ok()) {
        qWarning().noquote() << "Shopware article" << article.id << "without success" << w.lastError;
        return;
    }
    const QJsonObject &details = data.value();
    ShopJson::UnreadFields &unread = article.unread;
    article.name = article.id;
    unread.take(titleOf(details), ShopJson::titleField(), article.title);
    OutsideField::text(details, QStringLiteral("name")).assignTo(article.name);
    QStringList categoryIds;
    if (!unread.take(ShopJson::ids(details.value(QLatin1String("categories")), QStringLiteral("id")),
                     ShopJson::categoriesField(), categoryIds)) {
        // Without its categories the article has no folder to go to.
        m_reports << ShopJson::unreadReport(article.name, unread, false, false);
        article.ended = true;
        return;
    }
    if (categoryIds.isEmpty()) {
        article.ended = true;
        return;
    }
    for (int i = 0; i < categoryIds.size(); ++i) {
        if (i == 0)
            article.mainCategory = categoryIds.at(i);
        else
            article.furtherCategories << categoryIds.at(i);
    }
    const FieldRead<int> price = priceOf(details, true);
    if (price.state() == FieldState::Absent) {
        // Never offered without a price: the article waits until the shop gives it one.
        m_reports << Shopware::tr("Der Artikel %1 hat keinen Preis und wurde nicht eingelesen").arg(article.name);
        qWarning().noquote() << "Shopware article" << article.id << "has no price";
        return;
    }
    unread.take(price, ShopJson::priceField(), article.price);
    unread.take(ShopJson::count(mainDetail(details, "inStock")), ShopJson::stockField(), article.stock);
    if (ShopJson::missesKey(unread)) {
        m_reports << ShopJson::unreadReport(article.name, unread, false);
        return;
    }
    article.makeNew = true;
    if (store.folderOf(article.mainCategory) == 0)
        return; // reported while writing, after its links are stored
    article.shopLink = w.shopUrl + QStringLiteral("/index.php?sViewport=detail&sArticle=") + article.id;
    article.shopLink.replace(QStringLiteral("/api/"), QStringLiteral("/"));
    unread.take(ShopJson::optionalText(mainDetail(details, "number")), QStringLiteral("Artikelnummer"), article.sku);
    askPictures(article, details);
    unread.take(descriptionOf(article.entry, details, article.title), ShopJson::descriptionField(), article.description);
    if (unread.any())
        m_reports << ShopJson::unreadReport(article.name, unread, false);
}

QJsonObject ShopwareImport::details(Article &article, QString &cache, bool &failed)
{
    failed = false;
    if (cache.isEmpty()) {
        cache = w.createRequest(QStringLiteral("articles/") + article.id);
        if (cache.isEmpty()) {
            qWarning().noquote() << "Shopware article" << article.id << "not read:" << w.lastError;
            failed = true;
            return QJsonObject();
        }
    }
    const QJsonObject object = w.GetJsonObjectFromString(cache);
    const FieldRead<QJsonObject> data = OutsideField::object(object, QStringLiteral("data"));
    if (!succeeded(object) || !data.ok()) {
        failed = true;
        return QJsonObject();
    }
    return data.value();
}

void ShopwareImport::readExisting(Article &article, const DbRows &rows)
{
    QString cache;
    bool failed = false;
    // The links of a new ad were stored with it.
    if (m_linkRun && article.offlineAd > 0) {
        const QJsonObject data = details(article, cache, failed);
        if (failed && cache.isEmpty()) {
            article.ended = true;
            return;
        }
        if (!failed) {
            // Categories that can't be read leave the links as they are, for a later run; the first
            // is the main one.
            QStringList categories;
            article.linkCategories = article.unread.take(
                ShopJson::ids(data.value(QLatin1String("categories")), QStringLiteral("id")),
                ShopJson::categoriesField(), categories);
            article.linkedCategories = categories.mid(1);
        }
    }

    // Only an article the shop says is inactive has its ads ended.
    if (w.noStockAction == 4 && article.active.ok() && !article.active.value()) {
        for (const DbRow &row : rows) {
            const int folder = row.value(QStringLiteral("folder")).toInt();
            if (folder == -9 || folder == -7)
                w.doAction(db, 3, row.value(QStringLiteral("id")).toString());
        }
        return;
    }

    bool online = false;
    QSet<QString> acted;
    ShopJson::UnreadFields &unread = article.unread;
    for (const DbRow &row : rows) {
        const int folder = row.value(QStringLiteral("folder")).toInt();
        const bool onlineFolder = folder == -9 || folder == -7;
        // A stamp or a listed stock that can't be read tells nothing of a change: the details do.
        const bool stampDiffers =
            article.stamp.ok() && row.value(QStringLiteral("external_change")).toString() != article.stamp.value();
        if (!stampDiffers && article.stamp.ok() && article.listedStock.ok()
            && row.value(QStringLiteral("quantity")).toInt() == article.listedStock.value()
            && !(onlineFolder && article.listedStock.value() < 1 && w.noStockAction == 3))
            continue;
        const QJsonObject data = details(article, cache, failed);
        if (failed)
            continue;
        AdWork work;
        work.row = row;
        // What can't be read is not written: the ad keeps what it holds.
        const FieldRead<QString> number = ShopJson::optionalText(mainDetail(data, "number"));
        if (number.ok()) {
            QString searchLink = w.shopUrl + QStringLiteral("/search?sSearch=") + number.value();
            searchLink.replace(QStringLiteral("/api/"), QStringLiteral("/"));
            work.columns.insert(QStringLiteral("shopurl"), searchLink);
        } else {
            unread.note(QStringLiteral("Artikelnummer"));
        }
        const FieldRead<int> stock = ShopJson::count(mainDetail(data, "inStock"));
        if (stock.ok())
            work.columns.insert(QStringLiteral("quantity"), stock.value());
        else
            unread.note(ShopJson::stockField());
        const FieldRead<int> price = priceOf(data, false);
        if (price.state() == FieldState::OtherType)
            unread.note(ShopJson::priceField());
        work.newPrice = price.ok() ? price.value() : -1;
        const bool overwrite = w.shopwareOverwrite == QLatin1String("1");
        if (overwrite) {
            const FieldRead<QString> title = titleOf(data);
            if (title.ok())
                work.columns.insert(QStringLiteral("title"), title.value());
            else
                unread.note(ShopJson::titleField());
            const FieldRead<QString> description =
                descriptionOf(article.entry, data, title.ok() ? title.value() : row.value(QStringLiteral("title")).toString());
            if (description.ok())
                work.columns.insert(QStringLiteral("desc"), description.value());
            else
                unread.note(ShopJson::descriptionField());
        }
        if (article.stamp.ok())
            work.columns.insert(QStringLiteral("external_change"), article.stamp.value());

        bool ended = false;
        if (onlineFolder && !row.value(QStringLiteral("externalid")).toString().isEmpty()) {
            if (!online) {
                article.markOnline = true;
                article.hasOnlineSince = row.value(QStringLiteral("starttime")).toString();
            }
            // The rows hold the folders of before the actions: an ad is acted on once per article.
            const auto act = [&](int action, const QList<int> &folders) {
                int found = 0;
                for (const DbRow &other : rows) {
                    if (!folders.contains(other.value(QStringLiteral("folder")).toInt()))
                        continue;
                    ++found;
                    const QString id = other.value(QStringLiteral("id")).toString();
                    if (!acted.contains(id)) {
                        acted.insert(id);
                        w.doAction(db, action, id);
                    }
                }
                return found;
            };
            // A stock that can't be read moves no ad.
            const int known = stock.ok() ? stock.value() : 0;
            if (!stock.ok())
                qInfo().noquote() << "Shopware article" << article.id << "without a readable stock: no stock action";
            else if (w.noStockAction == 1 && known >= 1 && folder == -7)
                act(2, {-7});
            else if (w.noStockAction == 1 && known <= 0 && folder == -9)
                act(1, {-9});
            else if (w.noStockAction == 3 && known <= 0)
                ended = act(3, {-7, -9}) > 0;
            online = true;
        }
        // Without any price in the shop the stored price stays.
        const int storedPrice = row.value(QStringLiteral("price")).toInt();
        const bool priceDiffers = work.newPrice >= 0 && overwrite && storedPrice != work.newPrice;
        work.queue = !ended && onlineFolder && (stampDiffers || priceDiffers);
        work.priceOnly = !work.queue && priceDiffers;
        if (work.queue && work.newPrice < 0)
            work.newPrice = storedPrice;
        article.ads << work;
    }
    if (!article.ads.isEmpty() && unread.any())
        m_reports << ShopJson::unreadReport(article.name.isEmpty() ? article.id : article.name, unread, true);
}

bool ShopwareImport::writeNew(Article &article)
{
    ArticleStore::Placement placement;
    if (!store.placeFolders(article.externalId, article.mainCategory, article.furtherCategories, placement))
        return false;
    if (placement.mainFolder == 0) {
        qWarning().noquote() << Shopware::tr("Kategorie konnte nicht gefunden werden: %1").arg(article.mainCategory);
        article.ended = true;
        return true;
    }
    QMap<QString, QVariant> columns = store.pictureColumns(article.pictures, false);
    const QMap<QString, QVariant> accounts = store.targetAccountColumns();
    for (auto it = accounts.cbegin(); it != accounts.cend(); ++it)
        columns.insert(it.key(), it.value());
    columns.insert(QStringLiteral("shopurl"), article.shopLink);
    columns.insert(QStringLiteral("title"), article.title);
    // Without a stamp the next run compares the stock and the details.
    columns.insert(QStringLiteral("external_change"), article.stamp.ok() ? article.stamp.value() : QStringLiteral(""));
    columns.insert(QStringLiteral("sku"), article.sku);
    columns.insert(QStringLiteral("desc"), article.description);
    columns.insert(QStringLiteral("externalid"), article.externalId);
    columns.insert(QStringLiteral("folder"), placement.mainFolder);
    columns.insert(QStringLiteral("price"), article.price);
    columns.insert(QStringLiteral("pricetype"), 0);
    columns.insert(QStringLiteral("quantity"), article.stock);
    const int id = store.insertAd(columns);
    if (id <= 0 || !store.addPlatformRows(id) || !store.applyCategoryDefaults(placement.mainFolder, id))
        return false;
    store.count(placement.mainFolder, 1);
    for (const int folder : qAsConst(placement.furtherFolders))
        store.count(folder, 1);
    return store.addNewAdEntry(article.price, article.name, QStringLiteral("newshopware"), id);
}

bool ShopwareImport::writeExisting(Article &article)
{
    if (article.linkCategories) {
        ArticleStore::Placement placement;
        if (!store.placeFolders(article.externalId, QString(), article.linkedCategories, placement, true))
            return false;
    }
    if (article.markOnline
        && !db.executeSQL(QStringLiteral("UPDATE items SET hasonline=1, hasonlinesince=? WHERE externalid=? AND "
                                         "folder > 0 AND (hasonline<>1 OR hasonlinesince<>?)"),
                          {article.hasOnlineSince, article.externalId, article.hasOnlineSince}))
        return false;
    for (const AdWork &work : qAsConst(article.ads)) {
        const int id = work.row.value(QStringLiteral("id")).toInt();
        if (!store.update(work.columns, QStringLiteral("id=?"), {id}))
            return false;
        if (work.queue && !store.queueOnlineCopy(work.row, {{QStringLiteral("price"), work.newPrice}}))
            return false;
        if (work.priceOnly && !store.update({{QStringLiteral("price"), work.newPrice}}, QStringLiteral("id=?"), {id}))
            return false;
    }
    return true;
}

bool ShopwareImport::importPage(const QJsonArray &entries, int total)
{
    QList<Article> page;
    QVariantList ids;
    for (const QJsonValue &value : entries) {
        // An article without a readable id is neither imported nor matched with an ad.
        const FieldRead<qint64> id = articleId(value);
        if (!id.ok()) {
            ++withoutId;
            continue;
        }
        Article article;
        article.entry = OutsideField::object(value).value();
        article.id = QString::number(id.value());
        // An article listed again, on this page or an earlier one, is taken once.
        if (m_handled.contains(article.id))
            continue;
        m_handled.insert(article.id);
        article.externalId = store.externalId(article.id);
        article.active = OutsideField::flag(article.entry, QStringLiteral("active"));
        article.stamp = OutsideField::text(article.entry, QStringLiteral("changed"));
        article.listedStock = ShopJson::count(mainDetail(article.entry, "inStock"));
        ids << article.externalId;
        page << article;
    }
    if (page.isEmpty())
        return true;

    // Every ad of the page's articles in one read.
    QMap<QString, DbRows> ads;
    const QString marks = QStringLiteral("?") + QStringLiteral(",?").repeated(ids.size() - 1);
    // Unread, every article of the page would pass for new.
    const DbRead<DbRows> storedAds =
        db.select(QStringLiteral("SELECT * FROM items WHERE externalid IN (%1) ORDER BY id").arg(marks), ids);
    if (!storedAds.ok())
        return w.articlesUnread(storedAds.error());
    for (const DbRow &row : *storedAds)
        ads[row.value(QStringLiteral("externalid")).toString()] << row;

    // Requests, downloads and marketplace actions before the unit.
    int read = 0;
    for (Article &article : page) {
        if (appDown()) {
            stopped = true;
            break;
        }
        ++m_counter;
        emit w.getStatus(Shopware::tr("%1 Artikel (%2/%3)").arg(w.name).arg(m_counter).arg(total), total, m_counter);
        const DbRows rows = ads.value(article.externalId);
        for (const DbRow &row : rows) {
            const int folder = row.value(QStringLiteral("folder")).toInt();
            const int old = row.value(QStringLiteral("folderold")).toInt();
            if (folder > 0 || folder == -3 || (folder == -2 && old != -9 && old != -7)) {
                article.offlineAd = row.value(QStringLiteral("id")).toInt();
                break;
            }
        }
        // Only an article the shop says is active, and with stock where the rule asks for it.
        const bool mayMakeNew = article.active.ok() && article.active.value()
            && ((w.noStockAction != 1 && w.noStockAction != 3)
                || (article.listedStock.ok() && article.listedStock.value() >= 1));
        if (article.offlineAd == 0 && mayMakeNew)
            readNew(article);
        if (!article.ended) {
            readExisting(article, rows);
            // Its stock actions may have been cut short: the article waits for the next start.
            if (appDown()) {
                stopped = true;
                break;
            }
        }
        ++read;
    }
    page = page.mid(0, read);
    // The page's pictures side by side. The program's end leaves the articles from the first one
    // it cut short for the next pass, which reads them again: none is stored with pictures missing.
    const bool fetched = store.fetchPictures([] { return appDown(); });
    for (int i = 0; i < page.size(); ++i) {
        const Article &article = page.at(i);
        if (article.cut || (!fetched && article.asked >= 0 && !store.picturesComplete(article.asked))) {
            page.erase(page.begin() + i, page.end());
            stopped = true;
            break;
        }
    }
    for (Article &article : page) {
        if (article.asked >= 0)
            article.pictures = picturesOf(article);
    }

    store.beginPage();
    for (Article &article : page) {
        if (!article.makeNew && article.ads.isEmpty() && !article.linkCategories && !article.markOnline)
            continue;
        store.beginArticle();
        bool ok = true;
        if (article.makeNew)
            ok = writeNew(article);
        if (ok && !article.ended)
            ok = writeExisting(article);
        store.endArticle(ok, Shopware::tr("Der Artikel %1 konnte nicht gespeichert werden: %2")
                                 .arg(article.name.isEmpty() ? article.id : article.name, db.lastError));
    }
    const bool stored = store.endPage();
    for (const QString &report : qAsConst(m_reports))
        w.sendErrorAsEmit(report, &db);
    m_reports.clear();
    return stored;
}

} // namespace

bool Shopware::GetArticles(const QString &, Dbfunc &db, int ebay, int marktde, int quoka, int kalaydo, int shpock,
                           int willhaben)
{
    const QJsonObject manufacturers = GetJsonObjectFromString(createRequest(QStringLiteral("manufacturers/")));
    const QJsonObject propertyGroups = GetJsonObjectFromString(createRequest(QStringLiteral("propertyGroups/")));
    const QString linkOption = uid + QStringLiteral("_catref");
    // The option is set only once the run got through, so a failed first run records the links later.
    lastError = QStringLiteral("");
    QString linked;
    if (!readRunOption(db, linkOption, linked))
        return false;
    const bool linkRun = linked.isEmpty();

    const QString countAnswer = createRequest(QStringLiteral("articles?limit=1"));
    if (!lastError.isEmpty() || countAnswer.isEmpty())
        return false;
    const QJsonObject count = GetJsonObjectFromString(countAnswer);
    if (!lastError.isEmpty())
        return false;
    if (!succeeded(count)) {
        lastError = tr("Die Rückgabe war nicht erfolgreich");
        return false;
    }
    // A count that is none tells nothing of the articles, least of all that there are none.
    qint64 total = 0;
    if (!statedCount(count.value(QLatin1String("total")), total)) {
        lastError = tr("Die Antwort des Shops nennt keine lesbare Anzahl der Artikel.");
        return false;
    }
    const int pages = int(qMin<qint64>(total / kPageSize, PageGuard::kMaxShopItems));

    ArticleStore store(*this, db, uid);
    store.prepare();
    store.setAccounts(ebay, marktde, quoka, kalaydo, shpock, willhaben);
    ShopwareImport import(*this, db, store, manufacturers, propertyGroups, linkRun);
    const auto tellWithoutId = qScopeGuard([&] {
        if (import.withoutId > 0)
            store.tell(ShopJson::withoutIdReport(import.withoutId));
        store.sendTold();
    });
    bool stopped = false;
    // The count feeds the progress and tells an empty page from the list's end: a shop may name
    // more articles than it sends.
    PageGuard guard("Shopware", PageGuard::kMaxShopItems);
    PageDumps dumps(db, QStringLiteral("shopware/articles_page_"), QStringLiteral(".json"));
    for (int page = 1; page <= pages + 1; ++page) {
        if (appDown() || import.stopped) {
            stopped = true;
            break;
        }
        const QString answer = createRequest(QStringLiteral("articles?limit=%1&start=%2").arg(kPageSize).arg((page - 1) * kPageSize));
        dumps.add(page, answer);
        const QJsonObject object = GetJsonObjectFromString(answer);
        // A page that cannot be read is skipped, but a few in a row end the walk: a shop that
        // fails every page would otherwise be asked as often as its count says.
        // A page without its articles is no empty page.
        const FieldRead<QJsonArray> data = OutsideField::array(object, QStringLiteral("data"));
        if (!lastError.isEmpty() || !succeeded(object) || !data.ok()) {
            if (!lastError.isEmpty())
                qWarning().noquote() << "Shopware page" << page << "not read:" << lastError;
            else
                qWarning().noquote() << "Page " << page << " is corrupt";
            dumps.failed();
            if (!guard.failed(lastError))
                return walkCutShort(guard);
            continue;
        }
        const QJsonArray &entries = data.value();
        // An empty page ends the list only past the shop's count; before it, the articles past
        // it are unread. Articles read already, each time with another field, would never end it.
        QStringList ids;
        for (const QJsonValue &entry : entries) {
            const FieldRead<qint64> id = articleId(entry);
            if (id.ok())
                ids << QString::number(id.value());
        }
        if (!guard.more(entries.size(), qint64(page - 1) * kPageSize < total) || !guard.bringsNew(ids)) {
            if (!guard.cutShort())
                break;
            dumps.failed();
            return walkCutShort(guard);
        }
        if (!import.importPage(entries, int(qMin<qint64>(total, PageGuard::kMaxShopItems))))
            return false;
    }
    if (stopped)
        return lastError.isEmpty();
    // Past the shop's count, or on an empty page beyond it: the list's end. A page passed over
    // leaves it incomplete.
    guard.reachedEnd();
    if (!guard.complete())
        return walkCutShort(guard);
    // Unstored, the next pass links the offline ads once more.
    if (linkRun && !db.setOption(linkOption, QStringLiteral("true")))
        qWarning().noquote() << "Shopware: the end of the link run was not stored:" << db.lastError;
    return lastError.isEmpty();
}
