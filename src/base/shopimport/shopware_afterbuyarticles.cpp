// The Afterbuy article import: the shop products page by page, a new ad for each new
// product with pictures, and for known products price, quantity and change stamp, the
// stock actions and the re-queueing of online ads whose price changed.
#include "shopimport/articlestore.h"
#include "shopimport/picturefile.h"
#include "shopimport/shopjson.h"
#include "shopimport/shopware.h"

#include "common/listingpage.h"
#include "common/numberrange.h"
#include "common/outsidefield.h"
#include "common/pagedumps.h"
#include "common/pageguard.h"
#include "common/statics.h"
#include "workers/threadhelper.h"

#include <QDate>
#include <QTime>
#include <QDebug>
#include <QScopeGuard>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextDocument>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <memory>

namespace {

constexpr int kProductsPerPage = 100;
constexpr int kRetrySeconds = 5;
constexpr int kMaxDescription = 65000;

// Pictures on these outside image hosts are not taken.
const char *const kSkippedHosts[] = {"ebayimg.", "ebaystatic."};

// One Product element of an answer, as read: the texts of its elements, the numbers read later.
struct Product
{
    QString id;
    QString number;
    QString title;
    QString shortDescription;
    QString description;
    QString quantity;
    QString selling;
    QString dealer;
    QString buyer;
    QString modDate;     // as stored; empty where it is no date
    QString statedDate;  // as the shop gave it
    QStringList catalogs;
    QStringList pictureUrls;
};

struct Page
{
    QList<Product> products;
    int totalPages = -1; // -1: the answer did not say
    bool countless = false; // the answer gave a page count that is none
    QString statedPages;    // the page count as the answer gave it
};

bool skippedHost(const QString &url)
{
    for (const char *host : kSkippedHosts) {
        if (url.contains(QLatin1String(host)))
            return true;
    }
    return false;
}

void addPicture(Product &product, const QString &url)
{
    if (!url.isEmpty() && product.pictureUrls.size() < ArticleStore::kMaxPictures && !skippedHost(url))
        product.pictureUrls << url;
}

// "dd.MM.yyyy HH:mm:ss" as "yyyy-MM-dd HH:mm:ss"; empty when it is no such date. Read by hand:
// every product has one, and the format-driven parser costs more than a page's writes.
QString storedDate(const QString &modDate)
{
    const QString text = modDate.trimmed();
    static const QString shape = QStringLiteral("00.00.0000 00:00:00");
    if (text.size() != shape.size())
        return QStringLiteral("");
    for (int i = 0; i < shape.size(); ++i) {
        if (shape.at(i) == QLatin1Char('0') ? !text.at(i).isDigit() || text.at(i).unicode() > '9'
                                            : text.at(i) != shape.at(i))
            return QStringLiteral("");
    }
    const QDate date(text.midRef(6, 4).toInt(), text.midRef(3, 2).toInt(), text.midRef(0, 2).toInt());
    const QTime time(text.midRef(11, 2).toInt(), text.midRef(14, 2).toInt(), text.midRef(17, 2).toInt());
    if (!date.isValid() || !time.isValid())
        return QStringLiteral("");
    return text.mid(6, 4) + QLatin1Char('-') + text.mid(3, 2) + QLatin1Char('-') + text.left(2) + QLatin1Char(' ')
        + text.mid(11);
}

// A price element's text in whole units, rounded up from the first decimal; absent where the
// element is missing or empty.
FieldRead<int> wholeUnits(const QString &price)
{
    return Statics::WholePrice(OutsideField::decimalText(price), true, false);
}

// Reads the products of one answer. An answer that breaks off as XML keeps the products
// completed before the break.
Page readPage(const QString &answer, int stockSource)
{
    Page page;
    QXmlStreamReader reader(answer);
    bool inProduct = false;
    bool inPicture = false;
    bool inChildren = false;
    Product product;
    const QString quantityElement = stockSource == -9 ? QStringLiteral("AuctionQuantity") : QStringLiteral("Quantity");
    while (!reader.atEnd() && !reader.hasError()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QString element = reader.name().toString();
            if (element == QLatin1String("TotalNumberOfPages")) {
                // A page count that is none tells nothing of where the list ends.
                const QString stated = reader.readElementText(QXmlStreamReader::SkipChildElements);
                qint64 count = 0;
                page.countless = !statedCount(stated, count);
                page.statedPages = stated.trimmed().left(40);
                page.totalPages = int(qMin<qint64>(count, PageGuard::kMaxShopItems));
                continue;
            }
            if (element == QLatin1String("Product")) {
                product = Product();
                inProduct = true;
                continue;
            }
            if (element == QLatin1String("ProductPicture") || inPicture) {
                inPicture = true;
                if (element == QLatin1String("Childs"))
                    inChildren = true;
            }
            if (!inProduct)
                continue;
            const auto text = [&reader] { return reader.readElementText(QXmlStreamReader::SkipChildElements); };
            if (element == QLatin1String("ProductID")) {
                product.id = text();
            } else if (element == QLatin1String("Anr")) {
                product.number = text();
            } else if (element == QLatin1String("ModDate")) {
                product.statedDate = text();
                product.modDate = storedDate(product.statedDate);
            } else if (element == QLatin1String("Name")) {
                const QString name = text();
                if (product.title.isEmpty())
                    product.title = name;
            } else if (element == QLatin1String("ShortDescription")) {
                product.shortDescription = text();
            } else if (element == quantityElement) {
                product.quantity = text();
            } else if (element == QLatin1String("SellingPrice")) {
                product.selling = text();
            } else if (element == QLatin1String("DealerPrice")) {
                product.dealer = text();
            } else if (element == QLatin1String("BuyerPrice")) {
                product.buyer = text();
            } else if (element == QLatin1String("CrossCatalogID") || element == QLatin1String("CatalogID")) {
                const QString catalog = text().trimmed();
                if (!catalog.isEmpty() && catalog != QLatin1String("0") && !product.catalogs.contains(catalog))
                    product.catalogs << catalog;
            } else if (element == QLatin1String("Description")) {
                const QString description = text();
                if (product.description.isEmpty())
                    product.description = description;
            } else if (element == QLatin1String("ImageLargeURL") || (inPicture && element == QLatin1String("Url"))) {
                addPicture(product, text());
            } else if (element.contains(QLatin1String("FreeValue")) || element.contains(QLatin1String("CustomLabel"))) {
                const QString link = text();
                const QString lower = link.toLower();
                if (lower.contains(QLatin1String("http"))
                    && (lower.contains(QLatin1String(".jpg")) || lower.contains(QLatin1String(".png"))))
                    addPicture(product, link);
            }
        } else if (token == QXmlStreamReader::EndElement) {
            const QStringRef element = reader.name();
            if (!inChildren && element == QLatin1String("ProductPicture"))
                inPicture = false;
            else if (inChildren && inPicture && element == QLatin1String("Childs"))
                inChildren = false;
            else if (element == QLatin1String("Product") && inProduct) {
                page.products << product;
                inProduct = false;
            }
        }
    }
    if (reader.hasError())
        qWarning().noquote() << "Afterbuy answer broke off:" << reader.errorString();
    return page;
}

QString plainDescription(const QString &description)
{
    const QString lower = description.toLower();
    static const char *const kMarkup[] = {"</p>", "<br", "</table>", "<img>", "</span>"};
    for (const char *markup : kMarkup) {
        if (lower.contains(QLatin1String(markup))) {
            QTextDocument document;
            document.setHtml(description);
            return document.toPlainText();
        }
    }
    return description;
}

// One product of a page, with what the reading before the page's unit found out.
struct Article
{
    Product product;
    QString externalId;
    // What could not be read: the ads keep it, a new product without its title, price or stock
    // is not imported.
    ShopJson::UnreadFields unread;
    bool stampRead = true;
    int price = 0;
    int quantity = 0;
    bool create = false;
    int asked = -1;       // its pictures, as the store numbers them
    QStringList pictures; // files stored for a new ad
    struct Row
    {
        DbRow row;
        bool changed = false;
        bool ended = false;     // the stock action ended it
        int folderNow = 0;      // after a stock action
    };
    QList<Row> rows;
};

class AfterbuyImport
{
public:
    AfterbuyImport(Shopware &worker, Dbfunc &db, ArticleStore &store)
        : w(worker)
        , db(db)
        , store(store)
    {
    }

    // Prepares one page's products and writes them with the pages before once enough are
    // waiting; false when the rows did not stand.
    bool importPage(const QList<Product> &products);
    // Writes the products prepared so far as one unit.
    bool flush();

    QString failure; // the last product that could not be stored
    int withoutId = 0; // products without an id

private:
    FieldRead<int> priceOf(const Product &product) const;
    // False when a stock action's outcome could not be read: the rest of the page waits.
    bool prepare(Article &article);
    // False when the ad's folder after the action could not be read (logged).
    bool stockAction(Article::Row &row, int quantity);
    bool writeNew(Article &article);
    bool writeKnown(const Article &article);

    Shopware &w;
    Dbfunc &db;
    ArticleStore &store;
    QSet<QString> m_handled;
    QList<Article> m_pending; // prepared, not yet written
    std::unique_ptr<QSqlQuery> m_update;
    QString m_writeError; // why a write failed, when the database did not say
};

FieldRead<int> AfterbuyImport::priceOf(const Product &product) const
{
    const FieldRead<int> selling = wholeUnits(product.selling);
    const FieldRead<int> chosen = w.priceSource == 1 ? wholeUnits(product.dealer)
        : w.priceSource == 2                         ? wholeUnits(product.buyer)
                                                     : selling;
    // A chosen price that is not set (missing or 0) falls back to the selling price.
    if (w.priceSource > 0 && (chosen.state() == FieldState::Absent || (chosen.ok() && chosen.value() == 0)))
        return selling;
    return chosen;
}

bool AfterbuyImport::prepare(Article &article)
{
    const Product &product = article.product;
    ShopJson::UnreadFields &unread = article.unread;
    unread.take(priceOf(product), ShopJson::priceField(), article.price);
    FieldRead<qint64> quantity = OutsideField::wholeText(product.quantity);
    int stock = 0;
    if (quantity.ok() && !wholeNumberOf(double(quantity.value()), stock))
        quantity = FieldRead<qint64>::otherType();
    if (quantity.ok())
        article.quantity = stock;
    else
        unread.note(ShopJson::stockField());
    if (product.title.isEmpty())
        unread.note(ShopJson::titleField());
    // A change stamp that is no date is none: the ads keep theirs.
    article.stampRead = product.statedDate.trimmed().isEmpty() || !product.modDate.isEmpty();
    const bool stockRule = w.noStockAction == -9 || w.noStockAction == -8;
    bool blocked = false;
    for (const Article::Row &row : qAsConst(article.rows)) {
        const int folder = row.row.value(QStringLiteral("folder")).toInt();
        const int old = row.row.value(QStringLiteral("folderold")).toInt();
        if (folder > 0 || folder == -3 || (folder == -2 && old != -9 && old != -7))
            blocked = true;
    }
    article.create = !blocked && !product.pictureUrls.isEmpty() && !ShopJson::missesKey(unread)
        && (article.quantity > 0 || !stockRule);
    if (article.create) {
        QList<ArticleStore::Picture> pictures;
        for (QString url : product.pictureUrls) {
            if (!url.contains(QLatin1Char('.')))
                url += QStringLiteral(".jpg");
            pictures << ArticleStore::Picture{url, PictureFile::reduced(w.uid + QLatin1Char('_') + product.id)
                                                       + QLatin1Char('_') + Statics::HashString(url) + QLatin1Char('.')
                                                       + PictureFile::extensionOf(url)};
        }
        article.asked = store.askPictures(pictures, false);
    }
    const bool priceRead = !unread.contains(ShopJson::priceField());
    const bool quantityRead = !unread.contains(ShopJson::stockField());
    for (Article::Row &row : article.rows) {
        const DbRow &ad = row.row;
        // Without a change stamp the product counts as changed when its price or quantity did;
        // what could not be read changes nothing.
        row.changed = product.modDate.isEmpty()
            ? (priceRead && ad.value(QStringLiteral("price")).toInt() != article.price)
                || (quantityRead && ad.value(QStringLiteral("quantity")).toInt() != article.quantity)
            : ad.value(QStringLiteral("external_change")).toString() != product.modDate;
        row.folderNow = ad.value(QStringLiteral("folder")).toInt();
        if (row.changed && quantityRead && !stockAction(row, article.quantity))
            return false;
    }
    if (unread.any())
        store.tell(ShopJson::unreadReport(product.title.isEmpty() ? product.id : product.title, unread,
                                          !article.rows.isEmpty()));
    return true;
}

bool AfterbuyImport::stockAction(Article::Row &row, int quantity)
{
    const int folder = row.folderNow;
    int action = 0;
    if (quantity <= 0 && w.noStockAction == -9 && folder == -9)
        action = 1;
    else if (quantity <= 0 && w.noStockAction == -8 && (folder == -9 || folder == -7))
        action = 3;
    else if (quantity > 0 && w.noStockAction == -9 && folder == -7)
        action = 2;
    if (action == 0)
        return true;
    const QString id = row.row.value(QStringLiteral("id")).toString();
    w.doAction(db, action, id);
    row.ended = action == 3;
    const DbRead<QString> folderNow = db.selectOne(QStringLiteral("SELECT folder FROM items WHERE id=?"), {Dbfunc::idValue(id)});
    if (!folderNow.ok()) {
        qWarning().noquote() << "Afterbuy: where ad" << id << "lies after its stock action could not be read:"
                             << folderNow.error();
        return false;
    }
    row.folderNow = folderNow->toInt();
    return true;
}

bool AfterbuyImport::writeNew(Article &article)
{
    const Product &product = article.product;
    ArticleStore::Placement placement;
    if (!store.placeFolders(article.externalId, product.catalogs.value(0), product.catalogs.mid(1), placement))
        return false;
    const int folder = placement.mainFolder > 0 ? placement.mainFolder : store.folderOf(QStringLiteral("xxx"));
    if (folder <= 0) {
        m_writeError = Shopware::tr("Kein Ordner für den Artikel");
        return false;
    }
    QMap<QString, QVariant> columns = store.pictureColumns(article.pictures, false);
    const QMap<QString, QVariant> accounts = store.targetAccountColumns();
    for (auto it = accounts.cbegin(); it != accounts.cend(); ++it)
        columns.insert(it.key(), it.value());
    const QString text = w.descriptionSource == -9 ? plainDescription(product.description) : product.shortDescription;
    columns.insert(QStringLiteral("title"), product.title);
    columns.insert(QStringLiteral("quantity"), article.quantity);
    columns.insert(QStringLiteral("sku"), product.number);
    columns.insert(QStringLiteral("external_change"), product.modDate);
    columns.insert(QStringLiteral("desc"), text.left(kMaxDescription));
    columns.insert(QStringLiteral("externalid"), article.externalId);
    columns.insert(QStringLiteral("folder"), folder);
    columns.insert(QStringLiteral("price"), article.price);
    columns.insert(QStringLiteral("pricetype"), 0);
    const int id = store.insertAd(columns);
    if (id <= 0 || !store.addPlatformRows(id) || !store.applyCategoryDefaults(folder, id))
        return false;
    store.count(folder, 1);
    for (const int further : qAsConst(placement.furtherFolders))
        store.count(further, 1);
    const FieldRead<int> selling = wholeUnits(product.selling);
    return store.addNewAdEntry(selling.ok() ? selling.value() : article.price, product.title,
                               QStringLiteral("newafterbuy"), id);
}

bool AfterbuyImport::writeKnown(const Article &article)
{
    for (const Article::Row &row : article.rows) {
        if (!row.changed)
            continue;
        const DbRow &ad = row.row;
        const int id = ad.value(QStringLiteral("id")).toInt();
        // A changed row differs in one of the three at least. The statement is prepared once:
        // compiling an UPDATE of the wide items table with its triggers costs more than running it.
        if (!m_update || m_update->driver() != db.database().driver()) {
            m_update = std::make_unique<QSqlQuery>(db.database());
            if (!m_update->prepare(QStringLiteral("UPDATE items SET price=?, external_change=?, quantity=? WHERE id=?"))) {
                m_writeError = m_update->lastError().text();
                m_update.reset();
                return false;
            }
        }
        // What could not be read is written back as the ad holds it.
        m_update->bindValue(0, article.unread.contains(ShopJson::priceField()) ? ad.value(QStringLiteral("price"))
                                                                               : QVariant(article.price));
        m_update->bindValue(1, article.stampRead ? QVariant(article.product.modDate)
                                                 : ad.value(QStringLiteral("external_change")));
        m_update->bindValue(2, article.unread.contains(ShopJson::stockField()) ? ad.value(QStringLiteral("quantity"))
                                                                               : QVariant(article.quantity));
        m_update->bindValue(3, id);
        if (!m_update->exec()) {
            m_writeError = m_update->lastError().text();
            return false;
        }
        const int folder = ad.value(QStringLiteral("folder")).toInt();
        if (row.ended || article.unread.contains(ShopJson::priceField())
            || ad.value(QStringLiteral("price")).toString() == QString::number(article.price)
            || (folder != -7 && folder != -9))
            continue;
        // A stock action moved it already: the outbox takes it from there.
        if (row.folderNow != folder) {
            store.count(row.folderNow, -1);
            store.count(folder, 1);
        }
        if (!store.queueOnlineCopy(ad))
            return false;
    }
    return true;
}

bool AfterbuyImport::importPage(const QList<Product> &products)
{
    QList<Article> page;
    QVariantList ids;
    for (const Product &product : products) {
        // A product without an id is neither imported nor matched; one listed again, on this page
        // or an earlier one, is taken once.
        if (product.id.trimmed().isEmpty()) {
            ++withoutId;
            continue;
        }
        if (m_handled.contains(product.id))
            continue;
        m_handled.insert(product.id);
        Article article;
        article.product = product;
        article.externalId = store.externalId(product.id);
        ids << article.externalId;
        page << article;
    }
    if (page.isEmpty())
        return true;

    // The ads of the page's products in one read.
    QMap<QString, DbRows> ads;
    const QString marks = QStringLiteral("?") + QStringLiteral(",?").repeated(ids.size() - 1);
    // Unread, every product of the page would pass for new.
    const DbRead<DbRows> stored = db.select(QStringLiteral("SELECT id, externalid, folder, folderold, folderactive, "
                                                           "price, quantity, external_change, ebay_active, marktde_active, "
                                                           "kalaydo_active, quoka_active FROM items WHERE externalid IN "
                                                           "(%1) ORDER BY id")
                                                .arg(marks),
                                            ids);
    if (!stored.ok())
        return w.articlesUnread(stored.error());
    for (const DbRow &row : *stored)
        ads[row.value(QStringLiteral("externalid")).toString()] << row;
    // Downloads (side by side for the page) and stock actions talk to the outside: they run
    // before the page's unit. The shut-down leaves the products not prepared yet for the next start.
    int prepared = 0;
    for (Article &article : page) {
        if (ThreadHelper::isAppDown())
            break;
        for (const DbRow &row : ads.value(article.externalId))
            article.rows << Article::Row{row};
        // A product whose ad could not be read after its stock action waits for the next pass
        // with the rest of the page, as does one whose action the end of the program cut short.
        if (!prepare(article) || ThreadHelper::isAppDown())
            break;
        ++prepared;
    }
    if (!store.fetchPictures([] { return ThreadHelper::isAppDown(); })) {
        // Downloads cut short: a new ad is made next time, with all its pictures.
        for (int i = 0; i < prepared; ++i) {
            if (page.at(i).create && !store.picturesComplete(page.at(i).asked)) {
                prepared = i;
                break;
            }
        }
    }
    for (int i = 0; i < prepared; ++i) {
        if (page.at(i).create)
            page[i].pictures = store.picturesOf(page.at(i).asked);
    }
    m_pending << page.mid(0, prepared);
    return m_pending.size() < ArticleStore::kUnitArticles || flush();
}

bool AfterbuyImport::flush()
{
    if (m_pending.isEmpty())
        return true;
    store.beginPage();
    for (Article &article : m_pending) {
        bool changed = article.create;
        for (const Article::Row &row : qAsConst(article.rows))
            changed = changed || row.changed;
        if (!changed)
            continue;
        store.beginArticle();
        bool written = true;
        QString error;
        m_writeError.clear();
        if (article.create) {
            written = writeNew(article);
            if (!written) {
                error = Shopware::tr("Afterbuy-Abgleich - Datenbankfehler: %1")
                            .arg(m_writeError.isEmpty() ? db.lastError : m_writeError);
                failure = error;
            }
        }
        if (written)
            written = writeKnown(article);
        if (!written && error.isEmpty())
            error = Shopware::tr("Der Artikel %1 konnte nicht gespeichert werden: %2")
                        .arg(article.product.title, m_writeError.isEmpty() ? db.lastError : m_writeError);
        store.endArticle(written, error);
    }
    m_pending.clear();
    return store.endPage();
}

} // namespace

bool Shopware::GetArticlesFromAfterbuy(const QString &, Dbfunc &db, int ebay, int marktde, int quoka, int kalaydo,
                                       int shpock)
{
    lastError = QStringLiteral("");
    ArticleStore store(*this, db, uid);
    store.prepare();
    store.setAccounts(ebay, marktde, quoka, kalaydo, shpock, 0);
    AfterbuyImport import(*this, db, store);
    // What could not be read is told however the walk ends.
    const auto tellUnread = qScopeGuard([&] {
        if (import.withoutId > 0)
            store.tell(ShopJson::withoutIdReport(import.withoutId));
        store.sendTold();
    });
    int totalPages = 1;
    bool counted = false; // the shop named its page count
    PageGuard guard("Afterbuy", PageGuard::kMaxShopItems);
    PageDumps dumps(db, QStringLiteral("afterbuy_page_"), QStringLiteral(".xml"));
    const auto finished = [this] { emit getStatus(tr("Afterbuy abgeschlossen"), 100, 100); };
    for (int page = 1; page <= totalPages; ++page) {
        // Stopped by the shut-down: what was read is kept.
        if (ThreadHelper::isAppDown())
            break;
        emit getStatus(tr("Abgleich Afterbuy (%1/%2)").arg(page).arg(totalPages), totalPages, page);
        const auto request = [page](QXmlStreamWriter &xml) {
            xml.writeTextElement(QStringLiteral("PaginationEnabled"), QStringLiteral("1"));
            xml.writeTextElement(QStringLiteral("MaxShopItems"), QString::number(kProductsPerPage));
            xml.writeTextElement(QStringLiteral("PageNumber"), QString::number(page));
        };
        QString answer = afterbuyCall(QStringLiteral("GetShopProducts"), 0, request);
        if (answer.isEmpty() && !ThreadHelper::isAppDown()) {
            // One more try after a short pause; the shut-down ends the pause.
            bool shutdown = false;
            bool wake = false;
            wait(Wait::CallLimit, kRetrySeconds, shutdown, wake);
            if (!shutdown)
                answer = afterbuyCall(QStringLiteral("GetShopProducts"), 0, request);
        }
        dumps.add(page + 1, answer);
        if (!answer.contains(QLatin1String("<CallStatus>Success</CallStatus>"))) {
            // A request cut off by the shut-down is no failure of the shop.
            if (ThreadHelper::isAppDown())
                break;
            // The pages read before stay.
            dumps.failed();
            import.flush();
            const QString reason = getXmlErrors(answer);
            qWarning().noquote() << "Afterbuy error" << reason << "answer of" << answer.size() << "characters";
            finished();
            return walkPageFailed(guard, page == 1, reason);
        }
        const Page read = readPage(answer, stockSource);
        if (read.countless) {
            dumps.failed();
            import.flush();
            finished();
            return walkPageFailed(guard, page == 1, tr("Afterbuy nennt keine lesbare Seitenzahl (%1).").arg(read.statedPages));
        }
        if (read.totalPages >= 0) {
            totalPages = read.totalPages;
            counted = true;
        }
        // The page count is the shop's word: a page without products ends the walk where the
        // count has no more pages; before that, and on a page with no product not read already,
        // the walk is cut.
        QStringList ids;
        for (const Product &product : read.products) {
            if (!product.id.trimmed().isEmpty())
                ids << product.id;
        }
        if (!guard.more(read.products.size(), counted && page <= totalPages) || !guard.bringsNew(ids)) {
            if (!guard.cutShort())
                break;
            dumps.failed();
            const bool kept = import.flush();
            finished();
            return kept && walkCutShort(guard);
        }
        if (!import.importPage(read.products))
            return false;
    }
    if (!import.flush())
        return false;
    finished();
    // A product that could not be stored makes the run fail, after all pages were read.
    lastError = import.failure;
    return lastError.isEmpty();
}
