// The shop bridge's article import: the pages of the bridge script or its relay
// connector, a new ad for each new article, for known articles the quantity, the
// stock actions and, when the article changed, the rewrite of its ads; after the
// last page the ads of articles the shop no longer delivers are taken back.
#include "shopimport/articlestore.h"
#include "shopimport/shopjson.h"
#include "shopimport/shopware.h"
#include "shopimport/storedarticles.h"

#include "adactions/outboxqueue.h"
#include "common/outsidefield.h"
#include "common/pagedumps.h"
#include "common/pageguard.h"
#include "common/statics.h"
#include "storage/platformid.h"
#include "workers/threadhelper.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QScopeGuard>
#include <QSet>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

const char *const kOnlineAds = "(folder = -9 OR folder = -7)";

using ShopJson::optionalText;

// The article's id, as a text or a whole number; none where it can't be read.
FieldRead<QString> articleIdOf(const QJsonValue &article)
{
    return ShopJson::id(ShopJson::member(article, QStringLiteral("id")));
}

// Whole currency units, rounded up from the first decimal, of the price with six significant
// digits: a million stays a million.
FieldRead<int> wholePrice(const FieldRead<double> &price)
{
    if (!price.ok())
        return Statics::WholePrice(price, true, false);
    const double magnitude = std::abs(price.value());
    const int digits = magnitude >= 1 ? int(std::floor(std::log10(magnitude))) + 1 : 1;
    const int decimals = qBound(0, 6 - digits, 6);
    const double factor = std::pow(10.0, decimals);
    return Statics::WholePrice(std::round(price.value() * factor) / factor, true, false);
}

// Letters, digits, ".", "_" and "-": a file name that stays in its folder.
QString fileNamePart(const QString &text)
{
    QString result;
    for (const QChar c : text) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('_')
            || c == QLatin1Char('-'))
            result += c;
    }
    return result;
}

// The suffix of a picture address: kept when it names a picture type, "_" otherwise.
QString pictureSuffix(const QString &url)
{
    QString suffix = url.mid(url.lastIndexOf(QLatin1Char('.')) + 1);
    if (suffix.contains(QLatin1Char('?')))
        suffix = suffix.left(suffix.indexOf(QLatin1Char('?')));
    const QString lower = suffix.toLower();
    for (const char *known : {"jpg", "png", "jpeg", "bmp", "gif"}) {
        if (lower.contains(QLatin1String(known)))
            return fileNamePart(suffix);
    }
    return QStringLiteral("_");
}

// The value of a directive "WORD[value]" of the fix-text; present tells whether it stands there.
QString directive(const QString &fixText, const char *word, bool *present = nullptr)
{
    const QString opening = QLatin1String(word) + QLatin1Char('[');
    if (present)
        *present = fixText.contains(opening);
    return Statics::getstr(fixText, opening, QStringLiteral("]"));
}

void collapseBlankLines(QString &text)
{
    while (text.contains(QLatin1String("\n\n\n")))
        text.replace(QLatin1String("\n\n\n"), QLatin1String("\n\n"));
}

// One article of a page, as the reading before the page's unit prepares it.
struct Article
{
    enum class Road { Skip, DropLinks, New, Known };

    QJsonObject json;
    QString id;
    QString externalId;
    QString name; // as delivered; its id where that can't be read
    Road road = Road::Skip;
    StoredArticles::Article stored; // what its rows hold; a known article has its local ad there
    // The fields that could not be read: a known article's ads keep what they hold of them, a new
    // article with an unread title, price or stock is not imported.
    ShopJson::UnreadFields unread;
    int quantity = 0;
    bool manageStock = false;
    double shopPrice = 0; // as delivered
    int price = 0;
    QString stamp;
    bool stampRead = false;
    QString mainCategory; // empty: none
    QStringList furtherCategories;
    bool relink = false;
    bool rewrite = false;
    QMap<QString, QVariant> columns; // what a new ad or the rewrite writes
    int asked = -1;                  // its pictures, as the store numbers them
    QList<bool> emptyPlaces;         // per picture asked for: an empty address that clears its place

    // The stock an ad shows: an article whose stock the shop does not keep counts as one.
    int adQuantity() const { return manageStock ? quantity : 1; }
};

class BridgeImport
{
public:
    BridgeImport(Shopware &worker, Dbfunc &db, ArticleStore &store, const DbRow &interfaceRow, bool categoryReset)
        : w(worker)
        , db(db)
        , store(store)
        , m_shpock(interfaceRow.value(QStringLiteral("extapis_account_shpock")).toInt())
        , m_willhaben(interfaceRow.value(QStringLiteral("extapis_account_willhabenat")).toInt())
        , m_categoryReset(categoryReset)
    {
        // Read while the first page is fetched.
        m_stored.startRead(db, store.externalId(QString()), w.noStockAction == 1 || w.noStockAction == 2);
    }

    // Reads a page's articles, runs the stock actions of known ones and writes them with the
    // pages before once enough are waiting; while the stored rows are still read, the page
    // waits for them. False, with the worker's lastError set, when the rows did not stand.
    bool importPage(const QJsonArray &articles);
    // The next request goes on from the page's last article that names one.
    void takeCursor(const QJsonArray &articles);
    // Takes the waiting pages and writes the articles read so far as one unit.
    bool flush();
    // Takes back the ads of articles not delivered in this run. False when they cannot be read.
    bool sweep();

    QSet<QString> seen; // external ids delivered in this run
    int withoutId = 0;  // articles delivered without a readable id: nothing is taken back then
    QString cursor = QStringLiteral("0");

private:
    void read(Article &article);
    void build(Article &article, bool rewrite);
    // Asks for the article's pictures; their columns once they were fetched.
    void askPictures(Article &article);
    QMap<QString, QVariant> pictureColumns(const Article &article);
    void stockActions(const Article &article);
    bool writeNew(Article &article);
    bool writeKnown(Article &article);
    bool quantityChanged(const Article &article) const;
    bool unwritten(const Article &article) const;
    bool importNow(const QJsonArray &articles);
    bool writePending();
    int folderFor(const ArticleStore::Placement &placement) const;
    DbRead<bool> platformHasCategory(int adId);

    Shopware &w;
    Dbfunc &db;
    ArticleStore &store;
    int m_shpock = 0;
    int m_willhaben = 0;
    bool m_categoryReset = false;
    StoredArticles m_stored;
    QList<Article> m_pending; // read, to be written
    // Pages that came while the stored rows were still read beside the requests, in order.
    WaitingPages m_waiting{[this](const QJsonArray &page) { return importNow(page); }};
};

int BridgeImport::folderFor(const ArticleStore::Placement &placement) const
{
    // An article without a category folder goes into the interface's own folder.
    return placement.mainFolder > 0 ? placement.mainFolder : store.folderOf(QStringLiteral("0"));
}

void BridgeImport::read(Article &article)
{
    const QJsonObject &json = article.json;
    ShopJson::UnreadFields &unread = article.unread;
    article.name = article.id;
    unread.take(ShopJson::title(json.value(QLatin1String("name"))), ShopJson::titleField(), article.name);
    // The stock counts only where the shop keeps it.
    if (unread.take(ShopJson::optionalFlag(json.value(QLatin1String("manage_stock"))), ShopJson::stockField(),
                    article.manageStock)
        && article.manageStock)
        unread.take(ShopJson::count(json.value(QLatin1String("quantity"))), ShopJson::stockField(), article.quantity);
    const FieldRead<double> price = OutsideField::decimal(json, QStringLiteral("price"));
    if (unread.take(wholePrice(price), ShopJson::priceField(), article.price))
        article.shopPrice = price.value();
    // A change stamp that can't be read tells of no change, and is not written.
    article.stampRead = OutsideField::text(json, QStringLiteral("date_modified")).assignTo(article.stamp);
    const auto tell = [&] {
        if (unread.any())
            store.tell(ShopJson::unreadReport(article.name, unread, article.road == Article::Road::Known));
    };
    // The categories matter only where the article's folders are written; an article whose
    // categories can't be read keeps its folders, a new one goes into the interface's folder.
    const auto readCategories = [&article, &json, &unread] {
        QStringList categories;
        if (unread.take(ShopJson::ids(json.value(QLatin1String("categories")), QStringLiteral("id")),
                        ShopJson::categoriesField(), categories)
            && !categories.isEmpty()) {
            article.mainCategory = categories.takeFirst();
            article.furtherCategories = categories;
        }
    };

    if (article.road == Article::Road::Known) {
        article.relink = m_categoryReset;
        article.rewrite = w.overwriteAll == 1
            && ((!unread.contains(ShopJson::priceField()) && article.stored.price != article.price)
                || (article.stampRead && article.stored.change != article.stamp));
        if (article.relink || article.rewrite)
            readCategories();
        if (article.relink && unread.contains(ShopJson::categoriesField()))
            article.relink = false;
        if (article.rewrite)
            build(article, true);
        tell();
        return;
    }
    const FieldRead<QString> status = OutsideField::text(json, QStringLiteral("status"));
    if (!w.anyStatus
        && (!status.ok() || (status.value() != QLatin1String("publish") && status.value() != QLatin1String("private"))))
        return;
    // A new article needs its title, price and stock.
    if (ShopJson::missesKey(unread)) {
        tell();
        return;
    }
    readCategories();
    if ((w.noStockAction == 1 || w.noStockAction == 2) && article.quantity <= 0 && article.manageStock)
        return;
    // From here on the article's old category links go, also when a price limit keeps it out.
    article.road = Article::Road::DropLinks;
    const int minimum = directive(w.fixText, "MINPRICE").toInt();
    const int maximum = directive(w.fixText, "MAXPRICE").toInt();
    if ((minimum > 0 && article.shopPrice < minimum) || (maximum > 0 && article.shopPrice >= maximum))
        return;
    article.road = Article::Road::New;
    build(article, false);
    tell();
}

void BridgeImport::build(Article &article, bool rewrite)
{
    const QJsonObject &json = article.json;
    const QString &fixText = w.fixText;
    ShopJson::UnreadFields &unread = article.unread;
    QString sku;
    unread.take(optionalText(json.value(QLatin1String("sku"))), QStringLiteral("Artikelnummer"), sku);
    QMap<QString, QVariant> &columns = article.columns;
    askPictures(article);

    const FieldRead<QString> shortDescription = optionalText(json.value(QLatin1String("short_description")));
    const FieldRead<QString> longDescription = optionalText(json.value(QLatin1String("description")));
    QString description;
    if (!shortDescription.ok() || !longDescription.ok())
        unread.note(ShopJson::descriptionField());
    else if (w.descriptionSource == 1 && !longDescription.value().trimmed().isEmpty())
        description = Statics::FixHtml(longDescription.value());
    else
        description = Statics::FixHtml(shortDescription.value());
    if (fixText.contains(QLatin1String("SKIPDESCRIPTION[]")))
        description = QStringLiteral("");
    if (rewrite)
        collapseBlankLines(description);
    Statics::FixIt(description, sku, fixText);
    collapseBlankLines(description);

    QString title = Statics::FixHtml(article.name);
    bool present = false;
    const QString addition = directive(fixText, "ADDTOTITLE", &present);
    if (present)
        title += QLatin1Char(' ') + addition.trimmed();
    const QString insertion = directive(fixText, "INSERTTOTITLE", &present);
    if (present)
        title = insertion + title;

    // What could not be read is not written: a known article's ads keep it.
    const auto column = [&](const QString &field, const QString &name, const QVariant &value) {
        if (!unread.contains(field))
            columns.insert(name, value);
    };
    if (!rewrite || !fixText.contains(QLatin1String("IGNORETITLE[]")))
        column(ShopJson::titleField(), QStringLiteral("title"), title);
    if (!rewrite || !fixText.contains(QLatin1String("IGNOREDESC[]")))
        column(ShopJson::descriptionField(), QStringLiteral("desc"), description);
    column(QStringLiteral("Artikelnummer"), QStringLiteral("sku"), sku);
    column(ShopJson::stockField(), QStringLiteral("quantity"), article.adQuantity());
    column(ShopJson::priceField(), QStringLiteral("price"), article.price);
    columns.insert(QStringLiteral("currency"), QStringLiteral("EUR"));
    if (article.stampRead)
        columns.insert(QStringLiteral("external_change"), article.stamp);
    else if (!rewrite)
        columns.insert(QStringLiteral("external_change"), QStringLiteral(""));
    const FieldRead<int> priceType = ShopJson::count(json.value(QLatin1String("pricetype")));
    if (priceType.ok())
        columns.insert(QStringLiteral("pricetype"), priceType.value());
    else if (priceType.state() == FieldState::OtherType)
        unread.note(QStringLiteral("Preisart"));
    if (!priceType.ok() && !rewrite)
        columns.insert(QStringLiteral("pricetype"), article.price == 0 ? 1 : 0);

    // The further fields are written where the article names them; one that can't be read stays.
    QStringList texts{QStringLiteral("attribute"), QStringLiteral("marktdecatattr"), QStringLiteral("quokacatattr"),
                      QStringLiteral("free_01"),   QStringLiteral("free_02"),        QStringLiteral("free_03"),
                      QStringLiteral("free_04"),   QStringLiteral("free_05"),        QStringLiteral("categoryid"),
                      QStringLiteral("marktdecatid"), QStringLiteral("quokacatid")};
    if (!rewrite)
        texts << QStringLiteral("seourl") << QStringLiteral("notes");
    const auto named = [&](const QString &key, const QString &column) {
        if (!json.contains(key))
            return;
        // A category id that is null names none: the column stays as it is.
        const bool category = key.endsWith(QLatin1String("catid")) || key == QLatin1String("categoryid");
        const FieldRead<QString> value = category ? OutsideField::text(json.value(key)) : optionalText(json.value(key));
        if (value.state() == FieldState::Absent)
            return;
        if (value.ok())
            columns.insert(column, value.value());
        else
            unread.note(key);
    };
    for (const QString &key : qAsConst(texts))
        named(key, key);
    if (json.contains(QLatin1String("marker"))) {
        const FieldRead<int> marker = ShopJson::count(json.value(QLatin1String("marker")));
        if (marker.ok())
            columns.insert(QStringLiteral("marker"), marker.value());
        else
            unread.note(QStringLiteral("marker"));
    }
    static const struct
    {
        const char *key;
        const char *column;
        const char *directive;
    } kContacts[] = {{"contactname", "myname", "CONTACTNAME"},
                     {"contactstreet", "street", "CONTACTSTREET"},
                     {"contactphone", "myphone", "CONTACTPHONE"},
                     {"postalcode", "postalcode", "POSTALCODE"}};
    for (const auto &contact : kContacts) {
        named(QLatin1String(contact.key), QLatin1String(contact.column));
        const QString value = directive(fixText, contact.directive, &present);
        if (present)
            columns.insert(QLatin1String(contact.column), value);
    }
}

void BridgeImport::askPictures(Article &article)
{
    // The places in order: a picture, or an empty address that clears its place.
    QList<ArticleStore::Picture> pictures;
    const QString idPart = fileNamePart(article.id);
    // Pictures that can't be read are not written: a known article's ads keep theirs.
    const FieldRead<QJsonArray> images = ShopJson::optionalArray(article.json.value(QLatin1String("images")));
    QStringList urls;
    for (const QJsonValue &image : images.ok() ? images.value() : QJsonArray()) {
        const FieldRead<QJsonObject> object = OutsideField::object(image);
        const FieldRead<QString> url =
            object.ok() ? optionalText(object.value().value(QStringLiteral("src"))) : FieldRead<QString>::otherType();
        if (!url.ok())
            break;
        urls << url.value();
    }
    if (!images.ok() || urls.size() < images.value().size()) {
        article.unread.note(QStringLiteral("Bilder"));
        article.asked = -1;
        return;
    }
    for (const QString &url : qAsConst(urls)) {
        pictures << ArticleStore::Picture{url, url.isEmpty() ? QString()
                                                             : idPart + QLatin1Char('_')
                                                   + Statics::HashString(w.uid + url) + QLatin1Char('.')
                                                   + pictureSuffix(url)};
    }
    const QString opening = QStringLiteral("ADDIMAGE[");
    for (int at = w.fixText.indexOf(opening); at >= 0; at = w.fixText.indexOf(opening, at + opening.size())) {
        const QString url = Statics::getstr(w.fixText.mid(at), opening, QStringLiteral("]"));
        if (!url.isEmpty())
            pictures << ArticleStore::Picture{url, Statics::HashString(url + article.id) + QStringLiteral(".jpg")};
    }
    article.emptyPlaces.clear();
    for (const ArticleStore::Picture &picture : qAsConst(pictures))
        article.emptyPlaces << picture.url.isEmpty();
    article.asked = store.askPictures(pictures, false, true);
}

QMap<QString, QVariant> BridgeImport::pictureColumns(const Article &article)
{
    // A picture that did not arrive takes no place; at most kMaxPictures places were taken.
    const QStringList files = store.pictureSlots(article.asked);
    QStringList filled;
    QString thumbSource;
    for (int i = 0; i < files.size() && filled.size() < ArticleStore::kMaxPictures; ++i) {
        if (article.emptyPlaces.value(i)) {
            filled << QStringLiteral(""); // bound as text: the column takes no NULL
            continue;
        }
        if (files.at(i).isEmpty())
            continue;
        filled << files.at(i);
        if (thumbSource.isEmpty())
            thumbSource = files.at(i);
    }
    QMap<QString, QVariant> columns;
    for (int i = 0; i < filled.size(); ++i)
        columns.insert(ArticleStore::pictureColumn(i + 1), filled.at(i));
    if (!thumbSource.isEmpty())
        columns.insert(QStringLiteral("image_thumb"), store.thumbnailOf(thumbSource));
    return columns;
}

void BridgeImport::stockActions(const Article &article)
{
    if (article.unread.contains(ShopJson::stockField()) || !article.manageStock
        || (w.noStockAction != 1 && w.noStockAction != 2))
        return;
    for (const StoredArticles::OnlineAd &ad : article.stored.online) {
        const int folder = ad.folder;
        int action = 0;
        if (w.noStockAction == 1 && article.quantity <= 0 && folder == -9)
            action = 1;
        else if (w.noStockAction == 1 && article.quantity > 0 && folder == -7)
            action = 2;
        else if (w.noStockAction == 2 && article.quantity <= 0)
            action = 3;
        if (action > 0)
            w.doAction(db, action, QString::number(ad.id));
    }
}

DbRead<bool> BridgeImport::platformHasCategory(int adId)
{
    QStringList platforms;
    if (m_shpock >= 1)
        platforms << PlatformId::shpock();
    if (m_willhaben >= 1)
        platforms << PlatformId::willhaben();
    if (platforms.isEmpty())
        return DbRead<bool>::read(false);
    const DbRead<int> count =
        db.selectCount(QStringLiteral("SELECT ip_id FROM ip_items_platforms WHERE ip_parentid=? AND "
                                      "ip_platformtype IN (?%1) AND ip_catid <> ''")
                           .arg(platforms.size() > 1 ? QStringLiteral(",?") : QString()),
                       QVariantList{adId} + QVariantList(platforms.cbegin(), platforms.cend()));
    return count.ok() ? DbRead<bool>::read(*count > 0) : count.failedAs<bool>();
}

bool BridgeImport::writeNew(Article &article)
{
    ArticleStore::Placement placement;
    if (article.road == Article::Road::DropLinks)
        return store.placeFolders(article.externalId, QString(), {}, placement);
    if (!store.placeFolders(article.externalId, article.mainCategory, article.furtherCategories, placement))
        return false;
    const int folder = folderFor(placement);
    QMap<QString, QVariant> columns = article.columns;
    const QMap<QString, QVariant> accounts = store.targetAccountColumns();
    for (auto it = accounts.cbegin(); it != accounts.cend(); ++it)
        columns.insert(it.key(), it.value());
    columns.insert(QStringLiteral("externalid"), article.externalId);
    columns.insert(QStringLiteral("folder"), folder);
    const int id = store.insertAd(columns);
    if (id <= 0 || !store.addPlatformRows(id) || !store.applyCategoryDefaults(folder, id))
        return false;
    store.count(folder, 1);
    for (const int further : qAsConst(placement.furtherFolders))
        store.count(further, 1);
    if (!store.addNewAdEntry(0, article.name, QStringLiteral("newindividual"), id))
        return false;
    if (!w.addNewAuto)
        return true;
    // Unknown, the new ad would wait in its folder though a marketplace has its category.
    const DbRead<bool> otherCategory = platformHasCategory(id);
    return otherCategory.ok() && store.queueNewAd(id, folder, *otherCategory);
}

bool BridgeImport::quantityChanged(const Article &article) const
{
    return !article.unread.contains(ShopJson::stockField()) && article.stored.quantityDiffers(article.adQuantity());
}

bool BridgeImport::unwritten(const Article &article) const
{
    return article.road == Article::Road::Skip
        || (article.road == Article::Road::Known && !article.relink && !article.rewrite && !quantityChanged(article));
}

bool BridgeImport::writeKnown(Article &article)
{
    // Every ad of the article takes the shop's stock; ads that have it are not written again.
    if (quantityChanged(article)
        && !db.executeSQL(QStringLiteral("UPDATE items SET quantity = ? WHERE externalid=? AND quantity <> ?"),
                          {article.adQuantity(), article.externalId, article.adQuantity()}))
        return false;
    if (!article.relink && !article.rewrite)
        return true;

    // Its folders stay where its categories could not be read.
    const bool placed = !article.unread.contains(ShopJson::categoriesField());
    ArticleStore::Placement placement;
    if (placed
        && (!store.uncountLinks(article.externalId)
            || !store.placeFolders(article.externalId, article.mainCategory, article.furtherCategories, placement,
                                   true)))
        return false;
    if (!article.rewrite)
        return true;

    if (!store.update(article.columns, QStringLiteral("externalid=?"), {article.externalId}))
        return false;
    const int folder = placed ? folderFor(placement) : 0;
    const int adFolder = article.stored.folder;
    if (placed && adFolder > 0 && adFolder != folder) {
        if (!db.executeSQL(QStringLiteral("UPDATE items SET folder = ? WHERE externalid=? AND folder > 0"),
                           {folder, article.externalId}))
            return false;
        store.count(adFolder, -1);
        store.count(folder, 1);
    }

    // Queued ads are refreshed for the listing worker, online ones queued for an update. One whose
    // posting left without an answer waits for the seller: it may be online already.
    const DbRead<DbRows> queued =
        db.select(QStringLiteral("SELECT * FROM items WHERE externalid=? AND folder = -2 AND is_edit <> ?"),
                  {article.externalId, OutboxQueue::kResultUnknown});
    const DbRead<DbRows> online =
        db.select(QStringLiteral("SELECT * FROM items WHERE externalid=? AND %1").arg(QLatin1String(kOnlineAds)),
                  {article.externalId});
    if (!queued.ok() || !online.ok())
        return false;
    for (const DbRow &ad : *online) {
        if (!store.queueOnlineCopy(ad))
            return false;
    }
    for (const DbRow &ad : *queued) {
        QMap<QString, QVariant> columns = ArticleStore::updateFlagColumns(ad);
        columns.insert(QStringLiteral("pcname"), Statics::GetComputerNameFromPC());
        columns.insert(QStringLiteral("do_update"), 0);
        columns.insert(QStringLiteral("lasterror"), OutboxQueue::newListingStatus());
        columns.insert(QStringLiteral("is_edit"), 0);
        const QVariant id = ad.value(QStringLiteral("id"));
        if (!store.update(columns, QStringLiteral("id=?"), {id})
            || !db.executeSQL(QStringLiteral("UPDATE ip_items_platforms SET ip_do_update=1 WHERE ip_active=1 AND "
                                             "ip_parentid=?"),
                              {id}))
            return false;
    }
    return true;
}

void BridgeImport::takeCursor(const QJsonArray &articles)
{
    for (const QJsonValue &value : articles) {
        const FieldRead<QJsonObject> article = OutsideField::object(value);
        const FieldRead<QString> orgId =
            article.ok() ? OutsideField::text(article.value(), QStringLiteral("org_id")) : FieldRead<QString>::absent();
        orgId.assignTo(cursor);
    }
}

bool BridgeImport::importPage(const QJsonArray &articles)
{
    return m_waiting.add(articles, m_stored);
}

bool BridgeImport::importNow(const QJsonArray &articles)
{
    QList<Article> page;
    for (const QJsonValue &value : articles) {
        // An article without a readable id is neither imported nor matched with an ad.
        const FieldRead<QString> id = articleIdOf(value);
        if (!id.ok()) {
            ++withoutId;
            continue;
        }
        Article article;
        article.json = OutsideField::object(value).value();
        article.id = id.value();
        article.externalId = store.externalId(article.id);
        // An article delivered again, on this page or an earlier one, is taken once.
        if (seen.contains(article.externalId))
            continue;
        seen.insert(article.externalId);
        page << article;
    }
    if (page.isEmpty())
        return true;

    // The local ads and the online ads of the page's articles, from the pass's one read.
    m_stored.wait();

    // Downloads, side by side for the whole page, and the stock actions, which talk to the
    // marketplaces, run before the unit. The shut-down leaves the articles from the first whose
    // downloads it cut short for the next start.
    for (Article &article : page) {
        article.stored = m_stored.take(article.externalId);
        if (article.stored.hasAd)
            article.road = Article::Road::Known;
        read(article);
    }
    int prepared = page.size();
    if (!store.fetchPictures([] { return ThreadHelper::isAppDown(); })) {
        for (int i = 0; i < prepared; ++i) {
            if (page.at(i).asked >= 0 && !store.picturesComplete(page.at(i).asked)) {
                prepared = i;
                break;
            }
        }
    }
    page.erase(page.begin() + prepared, page.end());
    for (Article &article : page) {
        if (article.asked >= 0) {
            const QMap<QString, QVariant> pictures = pictureColumns(article);
            for (auto it = pictures.cbegin(); it != pictures.cend(); ++it)
                article.columns.insert(it.key(), it.value());
        }
        if (article.road == Article::Road::Known)
            stockActions(article);
        // An unchanged article has nothing left to do.
        if (!unwritten(article))
            m_pending << article;
    }

    return m_pending.size() < ArticleStore::kUnitArticles || writePending();
}

bool BridgeImport::flush()
{
    return m_waiting.flush() && writePending();
}

bool BridgeImport::writePending()
{
    // Nothing to write, as in a pass over an unchanged shop: no unit at all.
    if (m_pending.isEmpty())
        return true;
    store.beginPage();
    for (Article &article : m_pending) {
        store.beginArticle();
        const bool written = article.road == Article::Road::Known ? writeKnown(article) : writeNew(article);
        store.endArticle(written, Shopware::tr("Der Artikel %1 konnte nicht gespeichert werden: %2")
                                      .arg(article.name, db.lastError));
    }
    m_pending.clear();
    return store.endPage();
}

bool BridgeImport::sweep()
{
    struct Ad
    {
        QVariant id;
        int folder;
        int folderOld;
    };
    // Rows added since the pass's read belong to articles of this pass: without an article
    // beyond those, nothing vanished.
    if (!m_stored.anyBeyond(seen))
        return true;
    QList<Ad> vanished;
    QSqlQuery query(db.database());
    if (!db.selectQuery(query,
                        QStringLiteral("SELECT id, externalid, folder, folderold FROM items WHERE externalid LIKE ? "
                                       "ESCAPE '!'"),
                        {Dbfunc::likeLiteral(w.uid + QLatin1Char('_')) + QLatin1Char('%')})) {
        w.lastError = db.lastError;
        qWarning().noquote() << db.lastError << "at individual export";
        return false;
    }
    while (query.next()) {
        if (!seen.contains(query.value(1).toString()))
            vanished << Ad{query.value(0), query.value(2).toInt(), query.value(3).toInt()};
    }
    query.finish();
    if (vanished.isEmpty())
        return true;

    // Each write stands alone and only while the row is still as it was read: an ad the seller
    // moved meanwhile stays where it was moved, and a refused write is told after the page.
    const auto write = [this](const QString &sql, const QVariantList &values, const QVariant &id) {
        store.beginArticle();
        int changed = 0;
        const bool ok = db.executeSQL(sql, values, &changed);
        store.endArticle(ok, Shopware::tr("Die Anzeige %1 zu einem nicht mehr vorhandenen Artikel konnte nicht "
                                          "geändert werden: %2")
                                 .arg(id.toString(), db.lastError));
        return ok && changed > 0;
    };

    // Queued ads go back to where they came from, and are taken back from there below.
    store.beginPage();
    for (Ad &ad : vanished) {
        if (ad.folder != -2
            || !write(QStringLiteral("UPDATE items SET folder=folderold WHERE id=? AND folder=-2"), {ad.id}, ad.id))
            continue;
        store.count(-2, -1);
        store.count(ad.folderOld, 1);
        ad.folder = ad.folderOld;
    }
    if (!store.endPage())
        return false;

    // An online ad stays linked to the article until its end went through.
    QVariantList ended;
    for (const Ad &ad : qAsConst(vanished)) {
        if (ad.folder != -9 && ad.folder != -7)
            continue;
        const QString id = ad.id.toString();
        if (!w.doAction(db, 3, id))
            continue;
        // An end not seen stored counts as not done: the ad stays linked and is tried again.
        const DbRead<QString> folder = db.selectOne(QStringLiteral("SELECT folder FROM items WHERE id=?"), {ad.id});
        if (!folder.ok())
            qWarning().noquote() << "The end of ad" << id << "could not be read back:" << folder.error();
        else if (*folder == QLatin1String("-8"))
            ended << ad.id;
    }

    store.beginPage();
    for (const QVariant &id : qAsConst(ended))
        write(QStringLiteral("UPDATE items SET externalid = '', quantity = 0 WHERE id=?"), {id}, id);
    for (const Ad &ad : qAsConst(vanished)) {
        if (ad.folder <= 0 && ad.folder != -3)
            continue;
        if (write(QStringLiteral("DELETE FROM items WHERE id=? AND folder=?"), {ad.id, ad.folder}, ad.id))
            store.count(ad.folder, -1);
    }
    return store.endPage();
}

} // namespace

bool Shopware::GetArticlesFromIndividual(Dbfunc &db)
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
    QString reset;
    if (!readRunOption(db, QStringLiteral("catreset"), reset))
        return false;
    ArticleStore store(*this, db, uid);
    store.prepare();
    const DbRow &row = rows.first();
    const auto account = [&row](const char *column) { return row.value(QLatin1String(column)).toInt(); };
    store.setAccounts(account("extapis_account_ebay"), account("extapis_account_marktde"),
                      account("extapis_account_quoka"), account("extapis_account_kalaydo"),
                      account("extapis_account_shpock"), account("extapis_account_willhabenat"));
    BridgeImport import(*this, db, store, row, reset == QLatin1String("1"));
    // What could not be read is told however the walk ends.
    const auto tellUnread = qScopeGuard([&] {
        if (import.withoutId > 0)
            store.tell(ShopJson::withoutIdReport(import.withoutId));
        store.sendTold();
    });

    const QString articles = QStringLiteral("articles");
    const BridgeConnector *connector = bridgeConnector(shopUrl, articles);
    const QString tag = connector ? QLatin1String(connector->tag) : QString();
    const QString dumpPrefix = tag == QLatin1String("[SHOPWARE6]") ? QStringLiteral("shopware6_")
        : tag == QLatin1String("[TRICOMA]")                      ? QStringLiteral("tricoma_")
                                                                 : QString();
    PageDumps dumps(dumpPrefix.isEmpty() ? QString() : db.getCurrentLogDir(), dumpPrefix, QStringLiteral(".log"),
                    PageDumps::everyPage(db));
    const auto finished = [this] { emit getStatus(tr("Schnittstellenabgleich"), 100, 100); };

    int page = 1;
    QString previous = QStringLiteral("-");
    PageGuard guard("Eigene Schnittstelle", PageGuard::kMaxShopItems);
    guard.nameListing(tr("Die Liste der eigenen Schnittstelle"));
    // One page ahead: once a page's cursor is read the next page travels while the page is
    // compared and written.
    SentRequest next;
    const auto appDown = [] { return ThreadHelper::isAppDown(); };
    while (true) {
        // A run cut short by the shut-down keeps what it read and takes nothing back.
        if (appDown()) {
            qInfo() << "Bridge import stopped by the shut-down";
            finished();
            return import.flush();
        }
        emit getStatus(tr("Schnittstellenabgleich Seite %1").arg(page), 2 * page, page);
        const QString pageText = QString::number(page);
        if (!next.isSent())
            next = sendBridgeRequest(articles, pageText, import.cursor);
        QString answer = shopAnswer(next);
        for (int retry = 0; answer.isEmpty() && tag == QLatin1String("[PRESTASHOP]") && retry < 2; ++retry) {
            qInfo() << "try again in 3 seconds";
            // The pause follows the time-outs, so tests that shorten those shorten it too.
            QThread::msleep(unsigned(replyTimeout(3)) * 1000);
            answer = bridgeRequest(articles, pageText, import.cursor);
        }
        dumps.add(page, answer);
        // A bridge that ignores the page number sends the same answer again: the list is complete.
        if (answer == previous) {
            guard.reachedEnd();
            break;
        }
        previous = answer;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8(), &error);
        const FieldRead<QJsonArray> listed = error.error == QJsonParseError::NoError && document.isArray()
            ? FieldRead<QJsonArray>::read(document.array())
            : FieldRead<QJsonArray>::otherType();
        if (!listed.ok()) {
            // The pages read before stay; past the first page the list is cut there.
            const QString reason = unusableReply(answer);
            dumps.failed();
            import.flush();
            finished();
            return walkPageFailed(guard, page == 1, reason,
                                  tr("Artikel können nicht eingelesen werden: %1").arg(reason));
        }
        const QJsonArray &list = listed.value();
        // The bridge names no count: an empty page is its end. Articles read already, each time
        // with another field, would never end the list. It is incomplete then: what was read
        // stays, nothing is taken back.
        QStringList ids;
        for (const QJsonValue &article : list) {
            const FieldRead<QString> id = articleIdOf(article);
            if (id.ok())
                ids << id.value();
        }
        if (!guard.more(list.size(), false) || !guard.bringsNew(ids)) {
            if (!guard.cutShort())
                break;
            dumps.failed();
            finished();
            return import.flush() && walkCutShort(guard);
        }
        ++page;
        import.takeCursor(list);
        if (!appDown())
            next = sendBridgeRequest(articles, QString::number(page), import.cursor);
        if (!import.importPage(list)) {
            finished();
            return false;
        }
    }
    finished();
    if (!import.flush())
        return false;
    // Without a single article delivered nothing is taken back: a shop that answers with an
    // empty list may just be down. Only a list read to its end tells what vanished, and only
    // where every article in it could be told by its id.
    if (import.seen.isEmpty() || !guard.complete() || import.withoutId > 0)
        return true;
    return import.sweep();
}
