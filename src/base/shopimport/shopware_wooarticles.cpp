// The WooCommerce article import: the product list page by page, a new ad for each
// new product, and for known products the quantity, the stock actions and, when the
// product changed, the rewrite of its ads.
#include "shopimport/articlestore.h"
#include "shopimport/picturedownloads.h"
#include "shopimport/shopjson.h"
#include "shopimport/shopware.h"
#include "shopimport/storedarticles.h"

#include "common/outsidefield.h"
#include "common/pagedumps.h"
#include "common/listingpage.h"
#include "common/pageguard.h"
#include "common/statics.h"
#include "storage/unitunwind.h"
#include "workers/threadhelper.h"

#include <QDebug>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QHash>
#include <QSet>
#include <QUrl>
#include <QVector>

#include <algorithm>
#include <deque>
#include <iterator>
#include <vector>
#include <exception>

namespace {

constexpr int kPageTimeoutSeconds = 120;
constexpr int kVariationTimeoutSeconds = 30;

using ShopJson::optionalText;

// One product of a page, as the reading before the page's unit prepares it.
struct Product
{
    QJsonObject json;
    QString id;
    QString externalId;
    QString name; // the product's name, its id where that can't be read
    bool known = false;
    StoredArticles::Article stored; // what its rows hold; a known product has its article ad there
    // The fields that could not be read: a known product's ads keep what they hold of them, a new
    // product with an unread title, price or stock is not imported.
    ShopJson::UnreadFields unread;
    // Texts a new product is written with where the shop leaves them out: empty, never null.
    QString title = QStringLiteral("");
    QString description = QStringLiteral("");
    QString sku = QStringLiteral("");
    QString permalink = QStringLiteral("");
    QString stamp = QStringLiteral(""); // date_modified
    bool stampRead = false;
    int price = 0;
    int quantity = 0;
    bool manageStock = false;
    int stock = 0;
    QString mainCategory; // empty: none
    QStringList furtherCategories;
    QJsonArray images;
    bool skipped = false; // a new product that is not published, or not read whole
    // The answers of its variation requests, in the order of its "variations".
    struct Variation
    {
        bool read = false;
        bool managed = false;
        int stock = 0;
        QString failure; // why the answer could not be read, or its stock
    };
    QVector<Variation> variations;
    bool rewrite = false;
    bool writePictures = false;
    int asked = -1;       // its pictures, as the store numbers them
    QStringList pictures; // the files stored
    bool ok = true;       // false: an exception ended it
};

class WooCommerceImport
{
public:
    WooCommerceImport(Shopware &worker, Dbfunc &db, ArticleStore &store)
        : w(worker)
        , db(db)
        , store(store)
        , m_variationRequests(worker, {}, kVariationTimeoutSeconds, Shopware::SideBySide::ParsedJson)
    {
        // Read while the first page is fetched.
        m_stored.startRead(db, store.externalId(QString()), w.noStockAction == 1 || w.noStockAction == 2);
    }

    // Reads one page's products, runs their stock actions and writes them with the pages before
    // once enough are waiting; while the stored rows are still read, the page's own are looked up.
    // False, with the worker's lastError set, when the rows did not stand.
    // `ids` are the products' ids, as ShopJson::id() reads them; a product without one is left out.
    bool importPage(const QJsonArray &products, const QStringList &ids);
    // Writes the products read so far as the last units.
    bool flush();

    QSet<QString> handled; // products of this run, each taken once

private:
    // A page's products, as the reading prepares them once their variations are in.
    struct Page
    {
        std::vector<Product> products;
        QList<QPair<int, int>> owners; // product and variation of each variation request
        int first = 0;                 // the number of its first variation request
    };
    // A new product that is not published is left out.
    bool skippedNew(const Product &product) const;
    // Asks for the variations of the page's products that are read.
    void askVariations(Page &page);
    // Reads the page's products once their variations are in; none when the program's end cut
    // the variation requests short.
    void readPage(Page &page);
    // Reads the pages whose variations are on their way, oldest first: all of them, or those
    // whose variations are in, waiting for the oldest one's only while too many pages wait.
    void readWaiting(bool all);
    void read(Product &product);
    void takePictures(Product &product);
    // The quantity, unread where the product's stock or, for a known product, one of its managed
    // variations could not be read.
    FieldRead<int> quantityWithVariations(const Product &product, bool known);
    // Unread where the chosen description text is.
    FieldRead<QString> description(const QJsonObject &json, const QString &sku) const;
    QList<ArticleStore::Picture> pictures(const Product &product, bool known) const;
    void stockActions(const Product &product);
    bool writeNew(Product &product);
    bool writeKnown(Product &product);
    bool quantityChanged(const Product &product) const;
    bool unwritten(const Product &product) const;
    // Waits for the pictures of the next unit's products (those read first), runs their stock
    // actions and keeps those with something to write.
    void finishReading();
    bool writePending();

    Shopware &w;
    Dbfunc &db;
    ArticleStore &store;
    StoredArticles m_stored;
    std::vector<Product> m_read; // read, their pictures on the way
    // The first m_unit products read make a whole unit, their pictures asked for below
    // m_unitAsked; 0: less than a unit read.
    int m_unit = 0;
    int m_unitAsked = -1;
    std::vector<Product> m_pending; // read, to be written
    // The variation requests of every page, side by side across the pages: a page waits for its
    // own while the next pages are requested and read.
    Shopware::SideBySide m_variationRequests;
    // Pages whose variations are on their way, in the order read; bounded, the products of
    // each held in memory.
    static constexpr int kMaxWaiting = PictureDownloads::kParallel;
    std::deque<Page> m_waiting;
};

FieldRead<QString> WooCommerceImport::description(const QJsonObject &json, const QString &sku) const
{
    const FieldRead<QString> chosen = optionalText(json.value(w.descriptionSource == 1 ? QStringLiteral("description")
                                                                                      : QStringLiteral("short_description")));
    if (!chosen.ok())
        return chosen;
    QString text = chosen.value();
    if (w.withProperties) {
        // A property whose parts can't be read is left out of the lines.
        const QString separator = w.fixText.contains(QLatin1String("REMOVEHTML[")) ? QStringLiteral("<br>")
                                                                                   : QStringLiteral("\r\n");
        const FieldRead<QJsonArray> attributes = OutsideField::array(json, QStringLiteral("attributes"));
        if (attributes.ok() && !attributes.value().isEmpty())
            text += separator + Shopware::tr("Eigenschaften");
        for (const QJsonValue &value : attributes.ok() ? attributes.value() : QJsonArray()) {
            const FieldRead<QJsonObject> attribute = OutsideField::object(value);
            if (!attribute.ok())
                continue;
            const FieldRead<bool> visible = OutsideField::flag(attribute.value(), QStringLiteral("visible"));
            const FieldRead<QString> name = OutsideField::text(attribute.value(), QStringLiteral("name"));
            if (!visible.ok() || !visible.value() || !name.ok())
                continue;
            QStringList options;
            const FieldRead<QJsonArray> listed = ShopJson::optionalArray(attribute.value().value(QStringLiteral("options")));
            for (const QJsonValue &option : listed.ok() ? listed.value() : QJsonArray()) {
                const FieldRead<QString> optionText = OutsideField::text(option);
                if (optionText.ok())
                    options << optionText.value();
            }
            text += separator + name.value() + QStringLiteral(": ") + options.join(QStringLiteral(", "));
        }
        const FieldRead<QString> weight = OutsideField::text(json, QStringLiteral("weight"));
        if (weight.ok() && !weight.value().isEmpty())
            text += separator + QStringLiteral("Gewicht: ") + weight.value() + QStringLiteral("kg");
        const FieldRead<QJsonObject> dimensions = OutsideField::object(json, QStringLiteral("dimensions"));
        if (dimensions.ok()) {
            static const QPair<const char *, const char *> kSides[] = {
                {"length", "Länge: "}, {"width", "Breite: "}, {"height", "Höhe: "}};
            for (const auto &side : kSides) {
                const FieldRead<QString> size = OutsideField::text(dimensions.value(), QLatin1String(side.first));
                if (size.ok() && !size.value().isEmpty())
                    text += separator + QString::fromUtf8(side.second) + size.value() + QStringLiteral("cm");
            }
        }
    }
    Statics::FixIt(text, sku, w.fixText);
    return FieldRead<QString>::read(text);
}

bool WooCommerceImport::skippedNew(const Product &product) const
{
    if (product.known || w.anyStatus)
        return false;
    // Without a status the product counts as published; a status that can't be read as not.
    const FieldRead<QString> status = OutsideField::text(product.json, QStringLiteral("status"));
    return status.state() == FieldState::OtherType || (status.ok() && status.value() != QLatin1String("publish"));
}

void WooCommerceImport::askVariations(Page &page)
{
    QStringList urls;
    for (int p = 0; p < int(page.products.size()); ++p) {
        Product &product = page.products[p];
        if (skippedNew(product))
            continue;
        // A list of variations that can't be read is none; one without a readable id is not asked
        // for and counts as a variation that could not be read.
        const FieldRead<QJsonArray> listed = ShopJson::optionalArray(product.json.value(QLatin1String("variations")));
        const QJsonArray variations = listed.ok() ? listed.value() : QJsonArray();
        product.variations.resize(variations.size());
        for (int v = 0; v < variations.size(); ++v) {
            const FieldRead<QString> id = ShopJson::id(variations.at(v));
            if (!id.ok()) {
                product.variations[v].failure = Shopware::tr("Die Variante hat keine lesbare Kennung");
                continue;
            }
            urls << w.wooCommerceUrl(QStringLiteral("/products/") + QString::fromLatin1(QUrl::toPercentEncoding(product.id))
                                     + QStringLiteral("/variations/")
                                     + QString::fromLatin1(QUrl::toPercentEncoding(id.value())));
            page.owners << qMakePair(p, v);
        }
    }
    page.first = m_variationRequests.add(urls);
}

void WooCommerceImport::readPage(Page &page)
{
    const auto hand = [&](int number, const Shopware::SideBySide::Answer &answer) {
        const QPair<int, int> owner = page.owners.at(number - page.first);
        Product::Variation &variation = page.products[owner.first].variations[owner.second];
        const FieldRead<QJsonObject> answered = OutsideField::object(answer.json);
        if (!answered.ok()) {
            variation.failure = w.unusableReply(answer.text);
            return;
        }
        const QJsonObject &object = answered.value();
        // "parent": the variation follows the product's stock, not a stock of its own.
        const QJsonValue manage = object.value(QLatin1String("manage_stock"));
        const FieldRead<bool> managed = manage == QJsonValue(QStringLiteral("parent"))
            ? FieldRead<bool>::read(false)
            : ShopJson::optionalFlag(manage);
        const FieldRead<int> stock = ShopJson::count(object.value(QLatin1String("stock_quantity")));
        if (!managed.ok() || (managed.value() && !stock.ok())) {
            variation.failure = Shopware::tr("Die Lagerangaben der Variante sind nicht lesbar");
            return;
        }
        variation.read = true;
        variation.managed = managed.value();
        variation.stock = managed.value() ? stock.value() : 0;
    };
    const bool answered = m_variationRequests.take(page.first + page.owners.size(), hand);
    // The page's pictures then download side by side while the next pages are requested and
    // read, and the unit waits for them before it begins. The shut-down leaves the products not
    // read yet for the next start, and all of the page when it cut the variations short.
    int prepared = 0;
    for (Product &product : page.products) {
        if (!answered || ThreadHelper::isAppDown())
            break;
        try {
            read(product);
        } catch (const std::exception &) {
            qWarning().noquote() << (product.known ? "Exception Update by id" : "Exception by id") << product.id;
            product.ok = false;
        }
        if (ThreadHelper::isAppDown())
            break;
        ++prepared;
    }
    store.startPictures();
    std::move(page.products.begin(), page.products.begin() + prepared, std::back_inserter(m_read));
    if (m_unit == 0 && int(m_read.size()) >= ArticleStore::kUnitArticles) {
        m_unit = int(m_read.size());
        m_unitAsked = store.nextAsked();
    }
}

void WooCommerceImport::readWaiting(bool all)
{
    while (!m_waiting.empty()) {
        const Page &oldest = m_waiting.front();
        // Read once its variations are in; waited for only when too many pages wait behind it.
        if (!all && int(m_waiting.size()) <= kMaxWaiting && !m_variationRequests.answered(oldest.first + oldest.owners.size()))
            return;
        Page page = std::move(m_waiting.front());
        m_waiting.pop_front();
        readPage(page);
    }
}

FieldRead<int> WooCommerceImport::quantityWithVariations(const Product &product, bool known)
{
    if (product.unread.contains(ShopJson::stockField()))
        return FieldRead<int>::otherType();
    const FieldRead<int> base = FieldRead<int>::read(product.manageStock ? product.stock : 1);
    if (product.variations.isEmpty())
        return base;
    int sum = 0;
    bool managed = false;
    bool failed = false;
    for (const Product::Variation &variation : product.variations) {
        if (!variation.read) {
            w.lastError = Shopware::tr("Artikelvarianten können nicht eingelesen werden: %1").arg(variation.failure);
            qWarning().noquote() << w.lastError;
            failed = true;
            continue;
        }
        if (variation.managed) {
            managed = true;
            sum += variation.stock;
        }
    }
    if (!managed)
        return base;
    // A known product keeps its quantity while a variation is missing from the sum.
    return known && failed ? FieldRead<int>::otherType() : FieldRead<int>::read(sum);
}

QList<ArticleStore::Picture> WooCommerceImport::pictures(const Product &product, bool known) const
{
    QList<ArticleStore::Picture> result;
    // Files are named after the product: an id that is no number names none.
    static const QRegularExpression number(QStringLiteral("^[0-9]+$"));
    if (!number.match(product.id).hasMatch())
        return result;
    static const QRegularExpression suffix(QStringLiteral("^[A-Za-z0-9]{1,5}$"));
    for (const QJsonValue &value : product.images) {
        const FieldRead<QJsonObject> image = OutsideField::object(value);
        const FieldRead<QString> src = image.ok() ? OutsideField::text(image.value(), QStringLiteral("src"))
                                                  : FieldRead<QString>::otherType();
        if (!src.ok())
            continue;
        QString url = src.value();
        if (!known && !url.contains(QLatin1String("://")) && url.size() > 1 && url.startsWith(QLatin1Char('/')))
            url = w.shopUrl + url;
        if (url.isEmpty() || !url.contains(QLatin1String("://")))
            continue;
        QString extension = url.mid(url.lastIndexOf(QLatin1Char('.')) + 1);
        extension = extension.left(extension.indexOf(QLatin1Char('?')));
        if (!suffix.match(extension).hasMatch())
            extension = QStringLiteral("jpg");
        result << ArticleStore::Picture{url, product.id + QLatin1Char('_') + Statics::HashString(w.uid + url)
                                                 + QLatin1Char('.') + extension};
    }
    return result;
}

void WooCommerceImport::read(Product &product)
{
    const QJsonObject &json = product.json;
    ShopJson::UnreadFields &unread = product.unread;
    product.name = product.id;
    unread.take(ShopJson::title(json.value(QLatin1String("name"))), ShopJson::titleField(), product.name);
    unread.take(optionalText(json.value(QLatin1String("sku"))), QStringLiteral("Artikelnummer"), product.sku);
    unread.take(optionalText(json.value(QLatin1String("permalink"))), QStringLiteral("Link"), product.permalink);
    // A change stamp that can't be read tells of no change, and is not written.
    product.stampRead = OutsideField::text(json, QStringLiteral("date_modified")).assignTo(product.stamp);
    // The stock counts only where the shop keeps it.
    const FieldRead<bool> manageStock = ShopJson::optionalFlag(json.value(QLatin1String("manage_stock")));
    if (unread.take(manageStock, ShopJson::stockField(), product.manageStock) && product.manageStock)
        unread.take(ShopJson::count(json.value(QLatin1String("stock_quantity"))), ShopJson::stockField(), product.stock);
    unread.take(ShopJson::price(json.value(QLatin1String("price"))), ShopJson::priceField(), product.price);
    unread.take(ShopJson::optionalArray(json.value(QLatin1String("images"))), QStringLiteral("Bilder"), product.images);
    if (!product.known) {
        product.skipped = skippedNew(product);
        if (product.skipped)
            return;
    } else {
        // Changed: another change stamp in the shop, or another whole-number price.
        product.rewrite = w.overwriteAll == 1
            && ((product.stampRead && product.stored.change != product.stamp)
                || (!unread.contains(ShopJson::priceField()) && product.stored.price != product.price));
    }
    const FieldRead<int> quantity = quantityWithVariations(product, product.known);
    unread.take(quantity, ShopJson::stockField(), product.quantity);
    // A new product needs its title, price and stock; a known one keeps what its ads hold of them.
    const auto tell = qScopeGuard([&] {
        if (unread.any())
            store.tell(ShopJson::unreadReport(product.name, unread, product.known));
    });
    if (!product.known && ShopJson::missesKey(unread)) {
        product.skipped = true;
        return;
    }
    if (product.known && !product.rewrite)
        return;
    // The categories matter only where the product's folders are written.
    // Where they can't be read, a new product goes into the interface's root folder and a known
    // one keeps its folders.
    QStringList categories;
    if (unread.take(ShopJson::ids(json.value(QLatin1String("categories")), QStringLiteral("id")),
                    ShopJson::categoriesField(), categories)
        && !categories.isEmpty()) {
        product.mainCategory = categories.takeFirst();
        product.furtherCategories = categories;
    }
    product.title = product.name;
    if (w.fixText.contains(QLatin1String("ADDTOTITLE[")))
        product.title += QLatin1Char(' ')
            + Statics::getstr(w.fixText, QStringLiteral("ADDTOTITLE["), QStringLiteral("]")).trimmed();
    const FieldRead<QString> description = this->description(json, product.sku);
    if (unread.take(description, ShopJson::descriptionField(), product.description))
        product.description.replace(QStringLiteral("§title§"), product.name);
    product.asked = store.askPictures(pictures(product, product.known), true);
}

void WooCommerceImport::takePictures(Product &product)
{
    product.pictures = store.picturesOf(product.asked);
    // A known product's pictures are rewritten when some arrived, or when the shop has none left;
    // not when its list of pictures could not be read.
    product.writePictures = !product.known
        || (!product.unread.contains(QStringLiteral("Bilder")) && (!product.pictures.isEmpty() || product.images.isEmpty()));
}

void WooCommerceImport::stockActions(const Product &product)
{
    if (product.unread.contains(ShopJson::stockField()) || !product.manageStock
        || (w.noStockAction != 1 && w.noStockAction != 2))
        return;
    for (const StoredArticles::OnlineAd &copy : product.stored.online) {
        const int folder = copy.folder;
        int action = 0;
        if (product.stock <= 0 && w.noStockAction == 1 && folder == -9)
            action = 1;
        else if (product.stock > 0 && w.noStockAction == 1 && folder == -7)
            action = 2;
        else if (product.stock <= 0 && w.noStockAction == 2)
            action = 3;
        if (action > 0)
            w.doAction(db, action, QString::number(copy.id));
    }
}

bool WooCommerceImport::writeNew(Product &product)
{
    ArticleStore::Placement placement;
    if (!store.placeFolders(product.externalId, product.mainCategory, product.furtherCategories, placement))
        return false;
    QMap<QString, QVariant> columns = store.pictureColumns(product.pictures, false);
    const QMap<QString, QVariant> accounts = store.targetAccountColumns();
    for (auto it = accounts.cbegin(); it != accounts.cend(); ++it)
        columns.insert(it.key(), it.value());
    columns.insert(QStringLiteral("title"), product.title);
    columns.insert(QStringLiteral("desc"), product.description);
    columns.insert(QStringLiteral("free_01"), product.permalink);
    columns.insert(QStringLiteral("sku"), product.sku);
    columns.insert(QStringLiteral("externalid"), product.externalId);
    columns.insert(QStringLiteral("folder"), placement.mainFolder);
    columns.insert(QStringLiteral("pricetype"), 0);
    columns.insert(QStringLiteral("quantity"), product.quantity);
    columns.insert(QStringLiteral("price"), product.price);
    columns.insert(QStringLiteral("currency"), QStringLiteral("EUR"));
    columns.insert(QStringLiteral("external_change"), product.stamp);
    const int id = store.insertAd(columns);
    if (id <= 0 || !store.addPlatformRows(id) || !store.applyCategoryDefaults(placement.mainFolder, id))
        return false;
    store.count(placement.mainFolder, 1);
    for (const int folder : qAsConst(placement.furtherFolders))
        store.count(folder, 1);
    if (!store.addNewAdEntry(0, product.name, QStringLiteral("newwoocommerce"), id))
        return false;
    const bool withoutStock = (w.noStockAction == 1 || w.noStockAction == 2) && product.manageStock && product.stock < 1;
    return !w.addNewAuto || withoutStock || store.queueNewAd(id, placement.mainFolder);
}

bool WooCommerceImport::quantityChanged(const Product &product) const
{
    return !product.unread.contains(ShopJson::stockField()) && product.stored.quantityDiffers(product.quantity);
}

bool WooCommerceImport::unwritten(const Product &product) const
{
    return !product.ok || product.skipped || (product.known && !product.rewrite && !quantityChanged(product));
}

bool WooCommerceImport::writeKnown(Product &product)
{
    // Every row of the article takes the shop's quantity; rows that have it are not written again.
    if (quantityChanged(product)
        && !db.executeSQL(QStringLiteral("UPDATE items SET quantity = ? WHERE externalid=? AND quantity <> ?"),
                          {product.quantity, product.externalId, product.quantity}))
        return false;
    if (!product.rewrite)
        return true;

    // Its folders stay where its categories could not be read.
    const bool placed = !product.unread.contains(ShopJson::categoriesField());
    ArticleStore::Placement placement;
    if (placed
        && (!store.uncountLinks(product.externalId)
            || !store.placeFolders(product.externalId, product.mainCategory, product.furtherCategories, placement,
                                   true)))
        return false;

    // What could not be read stays as the ads hold it.
    QMap<QString, QVariant> columns;
    if (product.writePictures)
        columns = store.pictureColumns(product.pictures, true);
    const auto column = [&](const QString &field, const char *name, const QVariant &value) {
        if (!product.unread.contains(field))
            columns.insert(QLatin1String(name), value);
    };
    column(ShopJson::titleField(), "title", product.title);
    column(ShopJson::descriptionField(), "desc", product.description);
    column(QStringLiteral("Artikelnummer"), "sku", product.sku);
    column(QStringLiteral("Link"), "free_01", product.permalink);
    column(ShopJson::stockField(), "quantity", product.quantity);
    column(ShopJson::priceField(), "price", product.price);
    columns.insert(QStringLiteral("currency"), QStringLiteral("EUR"));
    if (product.stampRead)
        columns.insert(QStringLiteral("external_change"), product.stamp);
    if (!store.update(columns, QStringLiteral("externalid=?"), {product.externalId}))
        return false;

    const int adFolder = product.stored.folder;
    if (placed && adFolder > 0 && adFolder != placement.mainFolder) {
        if (!db.executeSQL(QStringLiteral("UPDATE items SET folder = ? WHERE externalid=? AND folder > 0"),
                           {placement.mainFolder, product.externalId}))
            return false;
        store.count(adFolder, -1);
        store.count(placement.mainFolder, 1);
    }
    const DbRead<DbRows> copies =
        db.select(QStringLiteral("SELECT * FROM items WHERE (folder = -9 OR folder = -7) AND externalid=?"),
                  {product.externalId});
    if (!copies.ok())
        return false;
    for (const DbRow &copy : *copies) {
        if (!store.queueOnlineCopy(copy))
            return false;
    }
    return true;
}

bool WooCommerceImport::importPage(const QJsonArray &products, const QStringList &ids)
{
    std::vector<Product> page;
    page.reserve(size_t(products.size()));
    for (int i = 0; i < products.size(); ++i) {
        // A product listed again, on this page or an earlier one, is taken once.
        const QString &id = ids.at(i);
        if (id.isEmpty() || handled.contains(id))
            continue;
        handled.insert(id);
        Product product;
        // Read with its id.
        product.json = OutsideField::object(products.at(i)).value();
        product.id = id;
        product.externalId = store.externalId(id);
        page.push_back(std::move(product));
    }
    if (page.empty())
        return true;

    // While the whole read still runs, the page's own rows are looked up: its pictures start now,
    // not once every stored row was read.
    bool lookedUp = false;
    if (m_stored.reading()) {
        QStringList externalIds;
        for (const Product &product : page)
            externalIds << product.externalId;
        lookedUp = m_stored.lookUp(externalIds);
    }
    if (!lookedUp)
        m_stored.wait();
    for (Product &product : page) {
        product.stored = m_stored.take(product.externalId);
        product.known = product.stored.hasAd;
    }

    // The page's variations are asked for at once. The pages before are read once their own are
    // in, while those of the pages after them travel, so the requests keep every slot busy
    // across the pages; a page that asks for none is read at once when no page waits before it.
    Page next;
    next.products = std::move(page);
    askVariations(next);
    if (next.owners.isEmpty() && m_waiting.empty())
        readPage(next);
    else
        m_waiting.push_back(std::move(next));
    readWaiting(false);
    // A unit is written once the next one is read (never more than two wait): the next unit's
    // pictures download while its rows are written.
    return int(m_read.size()) - m_unit < ArticleStore::kUnitArticles || writePending();
}

void WooCommerceImport::finishReading()
{
    // A shut-down that cuts the downloads short leaves the products from the first one it cut
    // for the next start.
    const auto appDown = [] { return ThreadHelper::isAppDown(); };
    const int count = m_unit > 0 ? m_unit : int(m_read.size());
    // The interface folders are read while the unit's pictures download, not by its first new
    // or rewritten article once the unit has begun; a unit without one leaves them unread.
    const auto filed = [](const Product &product) {
        return product.ok && !product.skipped && (!product.known || product.rewrite);
    };
    if (std::any_of(m_read.cbegin(), m_read.cbegin() + count, filed))
        store.readFolders();
    if (!store.fetchPictures(appDown, m_unit > 0 ? m_unitAsked : -1)) {
        for (int i = 0; i < count; ++i) {
            if (m_read.at(i).asked >= 0 && !store.picturesComplete(m_read.at(i).asked)) {
                m_read.erase(m_read.begin() + i, m_read.end());
                break;
            }
        }
    }
    const auto unitEnd = m_read.begin() + qMin(count, int(m_read.size()));
    std::vector<Product> unit(std::make_move_iterator(m_read.begin()), std::make_move_iterator(unitEnd));
    m_read.erase(m_read.begin(), unitEnd);
    m_unit = 0;
    if (int(m_read.size()) >= ArticleStore::kUnitArticles) {
        m_unit = int(m_read.size());
        m_unitAsked = store.nextAsked();
    }
    // Then the stock actions, which talk to the marketplaces: outside the unit as well.
    for (Product &product : unit) {
        if (product.asked >= 0)
            takePictures(product);
        if (!product.ok || !product.known)
            continue;
        try {
            const UnitUnwind unwind(db);
            stockActions(product);
        } catch (const std::exception &) {
            qWarning().noquote() << "Exception Update by id" << product.id;
            product.ok = false;
        }
    }
    // An unchanged product has nothing left to do.
    for (Product &product : unit) {
        if (!unwritten(product))
            m_pending.push_back(std::move(product));
    }
}

bool WooCommerceImport::flush()
{
    readWaiting(true);
    // The last unit and the one read before it.
    do {
        if (!writePending())
            return false;
    } while (!m_read.empty());
    return true;
}

bool WooCommerceImport::writePending()
{
    // Every stored row is read before the first is written (the stock actions write too).
    m_stored.wait();
    finishReading();
    // Nothing to write, as in a pass over an unchanged shop: no unit at all.
    if (m_pending.empty())
        return true;
    store.beginPage();
    for (Product &product : m_pending) {
        store.beginArticle();
        bool written = false;
        try {
            const UnitUnwind unwind(db);
            written = product.known ? writeKnown(product) : writeNew(product);
        } catch (const std::exception &) {
            qWarning().noquote() << (product.known ? "Exception Update by id" : "Exception by id") << product.id;
        }
        store.endArticle(written, Shopware::tr("Der Artikel %1 konnte nicht gespeichert werden: %2")
                                      .arg(product.name, db.lastError));
    }
    m_pending.clear();
    return store.endPage();
}

} // namespace

bool Shopware::GetArticlesFromWooCommerce(Dbfunc &db)
{
    const DbRead<DbRows> accountRead = ArticleStore::accountRows(db, uid);
    if (!accountRead.ok()) {
        lastError = tr("Die Schnittstelle konnte nicht gelesen werden (%1), der Abgleich folgt beim nächsten Mal")
                        .arg(Dbfunc::failureCause(accountRead.error()));
        return false;
    }
    const DbRows &rows = *accountRead;
    if (rows.isEmpty())
        return false;
    QString filter = QStringLiteral("status=any");
    if (fixText.contains(QLatin1String("CATEGORY[")))
        filter += QStringLiteral("&category=")
            + QString::fromLatin1(QUrl::toPercentEncoding(
                Statics::getstr(fixText, QStringLiteral("CATEGORY["), QStringLiteral("]"))));
    const auto pageUrl = [&](int number) {
        return wooCommerceUrl(QStringLiteral("/products?") + filter + QStringLiteral("&lang=de&per_page=50&page=")
                              + QString::number(number));
    };
    // The pages travel ahead of the walk: the first one while the pass is set up, the next while
    // the current one is compared and written, and once the shop states its page count, the
    // pages up to the empty one after the last side by side, each parsed on its way.
    PagesAhead pages(*this, pageUrl, kPageTimeoutSeconds, 1, 1);

    const DbRow &row = rows.first();
    ArticleStore store(*this, db, uid);
    store.prepare();
    const auto account = [&row](const char *column) { return row.value(QLatin1String(column)).toInt(); };
    store.setAccounts(account("extapis_account_ebay"), account("extapis_account_marktde"),
                      account("extapis_account_quoka"), account("extapis_account_kalaydo"),
                      account("extapis_account_shpock"), account("extapis_account_willhabenat"));
    WooCommerceImport import(*this, db, store);
    int withoutId = 0;
    // What could not be read is told however the walk ends.
    const auto tellUnread = qScopeGuard([&] {
        if (withoutId > 0)
            store.tell(ShopJson::withoutIdReport(withoutId));
        store.sendTold();
    });
    int totalPages = 2;
    bool totalStated = false;
    PageGuard guard("WooCommerce", PageGuard::kMaxShopItems);
    PageDumps dumps(db, QStringLiteral("woocommerce_products_"), QStringLiteral(".log"));
    for (int dump = 1;; ++dump) {
        // Stopped by the shut-down: what was read is kept.
        if (ThreadHelper::isAppDown())
            return import.flush();
        const int page = pages.page();
        QMap<QString, QString> headers;
        QJsonValue value;
        const QString reply = pages.take(&headers, &value);
        // The end came while the page was awaited: as before it, what was read is kept.
        if (ThreadHelper::isAppDown())
            return import.flush();
        dumps.add(dump, reply);
        if (headers.contains(QStringLiteral("X-WP-TotalPages"))) {
            // A page count that is none tells nothing of where the list ends.
            qint64 stated = 0;
            if (!statedCount(headers.value(QStringLiteral("X-WP-TotalPages")), stated)) {
                const QString reason = tr("Der Shop nennt keine lesbare Seitenzahl (%1).")
                                           .arg(headers.value(QStringLiteral("X-WP-TotalPages")).left(40));
                dumps.failed();
                import.flush();
                return walkPageFailed(guard, page == 1, reason, tr("Artikel können nicht eingelesen werden: %1").arg(reason));
            }
            totalPages = int(qMin<qint64>(stated, PageGuard::kMaxShopItems));
            totalStated = true;
            // Should this page end the walk after all, the pages on their way are dropped unanswered.
            pages.stated(totalPages);
        }
        const int shownTotal = qMax(totalPages, page);
        emit getStatus(tr("Lese Artikel (%1/%2)").arg(page).arg(shownTotal), shownTotal, page);
        const FieldRead<QJsonArray> listed = OutsideField::array(value);
        if (!listed.ok()) {
            // The pages read before stay; past the first page the walk is cut there.
            const QString reason = unusableReply(reply);
            dumps.failed();
            import.flush();
            return walkPageFailed(guard, page == 1, reason,
                                  tr("Artikel können nicht eingelesen werden: %1").arg(reason));
        }
        const QJsonArray &products = listed.value();
        // A page without products is the list's end past the shop's page count; before it the
        // products past it are unread. A shop that ignores the page number sends the same
        // products again, maybe with new stamps: the walk ends there, cut short.
        // A product without a readable id is neither imported nor matched with an ad.
        QStringList ids;
        QStringList readIds;
        for (const QJsonValue &product : products) {
            const FieldRead<QString> id = ShopJson::id(ShopJson::member(product, QStringLiteral("id")));
            ids << (id.ok() ? id.value() : QString());
            if (id.ok())
                readIds << id.value();
            else
                ++withoutId;
        }
        if (!guard.more(products.size(), totalStated && page <= totalPages) || !guard.bringsNew(readIds)) {
            if (!guard.cutShort())
                return import.flush();
            dumps.failed();
            return import.flush() && walkCutShort(guard);
        }
        // Past the page count stated, or without one: one page ahead.
        pages.sendNext();
        if (!import.importPage(products, ids))
            return false;
    }
}
