// Magento: the category import and the article import through the REST client.
#include "shopimport/articlestore.h"
#include "shopimport/interfacefolders.h"
#include "shopimport/magento.h"
#include "shopimport/shopware.h"

#include "adlist/foldernode.h"
#include "common/pageguard.h"
#include "common/statics.h"
#include "storage/aditem.h"
#include "workers/threadhelper.h"

#include <QDate>
#include <QDebug>
#include <QScopeGuard>

#include <memory>
#include <vector>

namespace {

// One product of a page, as the reading before the page's unit prepares it.
struct MagentoProduct
{
    std::unique_ptr<AdItem> item;
    // What of it could not be read: a known product's ads keep it, a new product without its
    // title, price, stock or SKU is not imported.
    ShopJson::UnreadFields unread;
    QString externalId;
    bool known = false;
    DbRow ad;
    bool skipped = false;
    int listedQuantity = 0;   // the list's quantity, which a new ad starts with
    bool writeQuantity = false;
    int asked = -1;           // its pictures, as the store numbers them
    QStringList pictures;     // the files stored
    QString title;
    QString description;
};

class MagentoImport
{
public:
    MagentoImport(Shopware &worker, Dbfunc &db, ArticleStore &store, Magento &client)
        : w(worker)
        , db(db)
        , store(store)
        , client(client)
    {
    }

    // Reads one page's products and runs their stock actions; writes them with the pages before once
    // enough are waiting. False, with the worker's lastError set, when the rows did not stand.
    bool importPage(std::vector<Magento::Product> &records, int total, int &running);
    // Writes the products read so far as one unit.
    bool flush();

    bool cut = false;        // a shut-down cut downloads short: products were left for the next run
    bool incomplete = false; // a product was not read whole: the next run reads it again

private:
    bool stockCoding() const { return w.noStockAction == -9 || w.noStockAction == -8; }
    QList<ArticleStore::Picture> pictures(const AdItem &item) const;
    void askPictures(MagentoProduct &product);
    void readNew(MagentoProduct &product);
    void readKnown(MagentoProduct &product);
    void stockActions(const MagentoProduct &product);
    bool writeNew(MagentoProduct &product);
    bool writeKnown(MagentoProduct &product);
    void buildTexts(MagentoProduct &product) const;

    Shopware &w;
    Dbfunc &db;
    ArticleStore &store;
    Magento &client;
    std::vector<MagentoProduct> m_pending; // read, not yet written
};

bool appDown()
{
    return ThreadHelper::isAppDown();
}

int directive(const QString &rules, const QString &name)
{
    return rules.contains(name) ? Statics::getstr(rules, name, QStringLiteral("]")).trimmed().toInt() : 0;
}

QList<ArticleStore::Picture> MagentoImport::pictures(const AdItem &item) const
{
    QList<ArticleStore::Picture> result;
    for (const QString &address : item.images) {
        // Every picture over https, with single slashes in its path.
        QString url = address;
        url.replace(QStringLiteral("//"), QStringLiteral("/"));
        url.replace(QStringLiteral("http:/"), QStringLiteral("http://"));
        url.replace(QStringLiteral("https:/"), QStringLiteral("https://"));
        url.replace(QStringLiteral("http:"), QStringLiteral("https:"));
        const QString lower = url.toLower();
        QString extension = QStringLiteral(".jpg");
        if (!lower.contains(QLatin1String(".jpg")) && !lower.contains(QLatin1String(".jpeg"))) {
            if (lower.contains(QLatin1String(".png")))
                extension = QStringLiteral(".png");
            else if (lower.contains(QLatin1String(".gif")))
                extension = QStringLiteral(".gif");
        }
        result << ArticleStore::Picture{url, Statics::HashString(w.uid + address) + extension};
    }
    return result;
}

void MagentoImport::buildTexts(MagentoProduct &product) const
{
    const AdItem &item = *product.item;
    QString text;
    if (w.descriptionSource == -9) {
        text = item.desc;
    } else if (w.descriptionSource == -8) {
        text = w.descriptionTemplate;
        text.replace(QStringLiteral("[[short_description]]"), item.shortdesc);
        text.replace(QStringLiteral("[[description]]"), item.desc);
        text.replace(QStringLiteral("[[title]]"), item.title);
    } else {
        text = item.shortdesc;
    }
    Statics::FixIt(text, item.sku, w.fixText);
    for (auto it = item.specifics.cbegin(); it != item.specifics.cend(); ++it) {
        text.replace(QStringLiteral("[[") + it.key() + QStringLiteral("]]"), it.value());
        text.replace(QLatin1Char('[') + it.key() + QLatin1Char(']'), it.value());
    }
    product.title = item.title;
    if (text.contains(QLatin1String("FIXTITLE[["))) {
        const QString inner = Statics::getstr(text, QStringLiteral("FIXTITLE[["), QStringLiteral("]]"));
        QString title = inner;
        title.remove(QStringLiteral("Title (kurz): "));
        title.remove(QStringLiteral("Teilenummer: "));
        while (title.contains(QLatin1String("  ")))
            title.replace(QStringLiteral("  "), QStringLiteral(" "));
        text.remove(QStringLiteral("FIXTITLE[[") + inner + QStringLiteral("]]"));
        product.title = title;
    }
    // Placeholders that named no attribute of the product go.
    while (true) {
        const int open = text.indexOf(QLatin1String("[["));
        const int close = open < 0 ? -1 : text.indexOf(QLatin1String("]]"), open);
        if (close < 0)
            break;
        text.remove(text.mid(open, close + 2 - open));
    }
    product.description = text;
}

void MagentoImport::readNew(MagentoProduct &product)
{
    AdItem &item = *product.item;
    if (ShopJson::missesKey(product.unread) || product.unread.contains(QStringLiteral("Artikelnummer"))) {
        product.skipped = true;
        return;
    }
    const int minimum = directive(w.fixText, QStringLiteral("MINPRICE["));
    const int maximum = directive(w.fixText, QStringLiteral("MAXPRICE["));
    int stock = 0;
    product.skipped = item.quantity == 0 || (minimum > 0 && item.price < minimum)
        || (maximum > 0 && item.price > maximum)
        || (stockCoding() && client.GetStock(item.sku, stock) && stock < 1);
    if (product.skipped)
        return;
    product.listedQuantity = item.quantity;
    client.GetArticleDetails(&item);
    askPictures(product);
    buildTexts(product);
}

void MagentoImport::readKnown(MagentoProduct &product)
{
    AdItem &item = *product.item;
    // Without its SKU the product's stock and details can't be asked for.
    const bool withSku = !product.unread.contains(QStringLiteral("Artikelnummer"));
    bool stockRead = !product.unread.contains(ShopJson::stockField());
    if (stockCoding()) {
        int stock = 0;
        stockRead = withSku && client.GetStock(item.sku, stock);
        if (stockRead) {
            item.quantity = stock;
            product.unread.drop(ShopJson::stockField());
        } else {
            product.unread.note(ShopJson::stockField());
        }
    }
    if (withSku && product.ad.value(QStringLiteral("image")).toString().isEmpty()) {
        client.GetArticleDetails(&item, &product.unread);
        askPictures(product);
    }
    if (product.unread.contains(ShopJson::stockField()))
        stockRead = false;
    if (!stockRead)
        return;
    const int stored = product.ad.value(QStringLiteral("quantity")).toInt();
    const int folder = product.ad.value(QStringLiteral("folder")).toInt();
    if (item.quantity == stored)
        product.writeQuantity = w.noStockAction == -9 && folder == (stored < 1 ? -9 : -7);
    else
        product.writeQuantity = true;
}

void MagentoImport::stockActions(const MagentoProduct &product)
{
    if (!product.writeQuantity)
        return;
    const int quantity = product.item->quantity;
    const int folder = product.ad.value(QStringLiteral("folder")).toInt();
    int action = 0;
    QString folders;
    if (quantity < 1 && w.noStockAction == -9 && folder == -9) {
        action = 1;
        folders = QStringLiteral("folder=-9");
    } else if (quantity < 1 && w.noStockAction == -8 && (folder == -9 || folder == -7)) {
        action = 3;
        folders = QStringLiteral("(folder=-9 OR folder=-7)");
    } else if (quantity > 0 && w.noStockAction == -9 && folder == -7) {
        action = 2;
        folders = QStringLiteral("folder=-7");
    }
    if (action == 0)
        return;
    const DbRead<DbRows> rows =
        db.select(QStringLiteral("SELECT id,folder FROM items WHERE externalid=? AND ") + folders, {product.externalId});
    if (!rows.ok()) {
        qWarning().noquote() << "Magento: the stock action of" << product.externalId << "is not run now:" << rows.error();
        return;
    }
    for (const DbRow &row : *rows)
        w.doAction(db, action, row.value(QStringLiteral("id")).toString());
}

bool MagentoImport::writeNew(MagentoProduct &product)
{
    const AdItem &item = *product.item;
    QStringList further;
    for (int i = 1; i < item.catids.size(); ++i)
        further << QString::number(item.catids.at(i));
    ArticleStore::Placement placement;
    if (!store.placeFolders(product.externalId, item.catids.isEmpty() ? QString() : QString::number(item.catids.first()),
                            further, placement))
        return false;
    const QString productPage = client.baseUrl + QStringLiteral("/index.php/catalog/product/view/id/") + item.id;
    QMap<QString, QVariant> columns = store.pictureColumns(product.pictures, false);
    const QMap<QString, QVariant> accounts = store.targetAccountColumns();
    for (auto it = accounts.cbegin(); it != accounts.cend(); ++it)
        columns.insert(it.key(), it.value());
    columns.insert(QStringLiteral("free_01"), productPage);
    columns.insert(QStringLiteral("seourl"), productPage);
    columns.insert(QStringLiteral("title"), product.title.left(255));
    columns.insert(QStringLiteral("quantity"), product.listedQuantity);
    columns.insert(QStringLiteral("sku"), item.sku);
    columns.insert(QStringLiteral("desc"), product.description);
    columns.insert(QStringLiteral("externalid"), product.externalId);
    columns.insert(QStringLiteral("folder"), placement.mainFolder);
    columns.insert(QStringLiteral("price"), item.price);
    columns.insert(QStringLiteral("pricetype"), 0);
    const int id = store.insertAd(columns);
    if (id <= 0) {
        w.lastError = Shopware::tr("Magento-Abgleich - Datenbankfehler: %1").arg(db.lastError);
        return false;
    }
    if (!store.addPlatformRows(id) || !store.applyCategoryDefaults(placement.mainFolder, id))
        return false;
    store.count(placement.mainFolder, 1);
    for (const int folder : qAsConst(placement.furtherFolders))
        store.count(folder, 1);
    return store.addNewAdEntry(item.price, product.title.left(255), QStringLiteral("newmagento"), id);
}

bool MagentoImport::writeKnown(MagentoProduct &product)
{
    const AdItem &item = *product.item;
    // The article ad and every online copy; no update is queued for the marketplaces. A price
    // that could not be read stays.
    if (!product.unread.contains(ShopJson::priceField()) && item.price != product.ad.value(QStringLiteral("price")).toInt()
        && !db.executeSQL(QStringLiteral("UPDATE items SET price=? WHERE externalid=?"),
                          {item.price, product.externalId}))
        return false;
    if (!product.pictures.isEmpty()
        && !store.update(store.pictureColumns(product.pictures, false), QStringLiteral("externalid=?"),
                         {product.externalId}))
        return false;
    return !product.writeQuantity
        || db.executeSQL(QStringLiteral("UPDATE items SET quantity=? WHERE externalid=? AND quantity<>?"),
                         {item.quantity, product.externalId, item.quantity});
}

bool MagentoImport::importPage(std::vector<Magento::Product> &records, int total, int &running)
{
    std::vector<MagentoProduct> page;
    QVariantList ids;
    for (Magento::Product &record : records) {
        MagentoProduct product;
        product.item = std::move(record.item);
        product.unread = record.unread;
        product.externalId = store.externalId(product.item->id);
        ids << product.externalId;
        page.push_back(std::move(product));
    }
    records.clear();
    if (page.empty())
        return true;
    QString marks = QStringLiteral("?") + QStringLiteral(",?").repeated(ids.size() - 1);
    QMap<QString, DbRow> ads;
    // Unread, every article of the page would pass for new.
    const DbRead<DbRows> stored = db.select(QStringLiteral("SELECT id, externalid, price, image, quantity, folder FROM "
                                                           "items WHERE externalid IN (%1) ORDER BY id")
                                                .arg(marks),
                                            ids);
    if (!stored.ok())
        return w.articlesUnread(stored.error());
    for (const DbRow &row : *stored) {
        const QString external = row.value(QStringLiteral("externalid")).toString();
        if (!ads.contains(external))
            ads.insert(external, row);
    }

    // Requests and downloads first, then the stock actions, which talk to the marketplaces.
    int handled = 0;
    for (MagentoProduct &product : page) {
        if (appDown())
            break;
        ++running;
        emit w.getStatus(Shopware::tr("Aktualisiere Magento Artikel (%1/%2)").arg(running).arg(total), total, running);
        product.known = ads.contains(product.externalId);
        product.ad = ads.value(product.externalId);
        if (product.known) {
            readKnown(product);
            stockActions(product);
            // Its stock action may have been cut short: the product waits for the next run.
            if (appDown())
                break;
        } else {
            readNew(product);
        }
        if (product.unread.any()) {
            incomplete = true;
            // A new product without its SKU is not imported either: nothing of it can be asked for.
            store.tell(ShopJson::unreadReport(product.item->title.isEmpty() ? product.item->id : product.item->title,
                                              product.unread, product.known,
                                              !ShopJson::missesKey(product.unread)
                                                  && !product.unread.contains(QStringLiteral("Artikelnummer"))));
        }
        ++handled;
    }

    for (int i = 0; i < handled; ++i)
        m_pending.push_back(std::move(page[size_t(i)]));
    return int(m_pending.size()) < ArticleStore::kUnitArticles || flush();
}

void MagentoImport::askPictures(MagentoProduct &product)
{
    // Fetched while the next articles are read; the unit waits for them.
    product.asked = store.askPictures(pictures(*product.item), false);
    store.startPictures();
}

bool MagentoImport::flush()
{
    if (m_pending.empty())
        return true;
    // A shut-down that cuts the downloads short leaves the products from the first one it cut
    // for the next run, which reads them again.
    if (!store.fetchPictures(appDown)) {
        for (size_t i = 0; i < m_pending.size(); ++i) {
            if (m_pending[i].asked >= 0 && !store.picturesComplete(m_pending[i].asked)) {
                m_pending.erase(m_pending.begin() + std::ptrdiff_t(i), m_pending.end());
                cut = true;
                break;
            }
        }
    }
    for (MagentoProduct &product : m_pending) {
        if (product.asked >= 0)
            product.pictures = store.picturesOf(product.asked);
    }
    store.beginPage();
    for (MagentoProduct &product : m_pending) {
        if (product.skipped)
            continue;
        store.beginArticle();
        const bool written = product.known ? writeKnown(product) : writeNew(product);
        store.endArticle(written, w.lastError.isEmpty()
                                      ? Shopware::tr("Magento-Abgleich - Datenbankfehler: %1").arg(db.lastError)
                                      : w.lastError);
        w.lastError.clear();
    }
    m_pending.clear();
    return store.endPage();
}

} // namespace

bool Shopware::GetCategoriesFromMagento(Dbfunc &db)
{
    lastError = QStringLiteral("");
    InterfaceFolders folders(db, uid, InterfaceFolders::magento());
    if (!openInterfaceFolders(db, folders))
        return false;
    Magento client(shopUrl, apiToken, replyTimeout(Magento::kDefaultTimeoutSeconds));
    QList<FolderNode *> nodes;
    if (!client.GetCategories(&nodes)) {
        qDeleteAll(nodes);
        // Without the shop's categories the articles would land in no folder: they wait for the next pass.
        lastError = client.lastError.isEmpty() ? tr("Die Kategorien konnten nicht gelesen werden") : client.lastError;
        return false;
    }
    const bool started = db.beginWork();
    for (const FolderNode *node : qAsConst(nodes))
        folders.store(QString::number(node->id), QString::number(node->modul), node->name);
    qDeleteAll(nodes);
    return commitFolders(db, folders, started);
}

bool Shopware::GetArticlesFromMagento(Dbfunc &db, int ebay, int marktde, int quoka, int kalaydo, int shpock,
                                      int willhaben)
{
    Magento client(shopUrl, apiToken, replyTimeout(Magento::kDefaultTimeoutSeconds));
    if (!client.doAuth()) {
        // The token stays out of the log.
        qWarning().noquote() << "Can't auth magento" << client.lastError;
        lastError = client.lastError;
        return false;
    }
    lastError = QStringLiteral("");
    // Products changed while the run goes on are read again by the next one.
    const QString started = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    ArticleStore store(*this, db, uid);
    store.prepare();
    store.setAccounts(ebay, marktde, quoka, kalaydo, shpock, willhaben);
    MagentoImport import(*this, db, store, client);
    int total = 0;
    int count = 0;
    int running = 0;
    bool more = true;
    int withoutId = 0;
    // What could not be read is told however the walk ends.
    const auto tellUnread = qScopeGuard([&] {
        if (withoutId > 0)
            store.tell(ShopJson::withoutIdReport(withoutId));
        store.sendTold();
    });
    PageGuard guard("Magento", PageGuard::kMaxShopItems);
    for (int page = 1; more; ++page) {
        std::vector<Magento::Product> records;
        if (!client.GetArticles(&records, more, page, total, count, lastRefresh, fixText, &withoutId)) {
            // The pages read before stay; the stamp does not move, so this run's products come again.
            const QString reason =
                client.lastError.isEmpty() ? tr("Die Artikel konnten nicht gelesen werden") : client.lastError;
            import.flush();
            return walkPageFailed(guard, page == 1, reason);
        }
        // An empty page while the shop's total is not reached, or products read already, each
        // time with another stamp: the list would never end. What was read is stored; the stamp
        // stays, so the next run reads those products again.
        QStringList ids;
        for (const Magento::Product &record : records)
            ids << record.item->id;
        if (!guard.more(int(records.size()), more) || !guard.bringsNew(ids)) {
            if (guard.cutShort())
                return import.flush() && walkCutShort(guard);
            // Emptied, or the last page of a total that shrank: the list ends here.
            break;
        }
        if (!more)
            guard.reachedEnd();
        if (!import.importPage(records, total, running))
            return false;
        // A run cut short by the shut-down leaves the stamp, so its products are read again.
        if (ThreadHelper::isAppDown())
            return import.flush();
    }
    if (!import.flush())
        return false;
    // Products left for the next run, or not read whole, keep the stamp where it was.
    if (!import.cut && !import.incomplete && withoutId == 0 && guard.complete())
        store.writeRefreshStamp(started);
    return true;
}
