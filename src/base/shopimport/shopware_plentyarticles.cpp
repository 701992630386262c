// The plentymarkets article import: the token renewal, the stock listing, the item
// listing with its variations, the values of each active variation and the ads made
// or kept in step from them, and the end of the pass with the stock actions.
//
// Each item page is read first (variation and name requests, picture downloads) and then
// written as one unit of work, every variation on a savepoint of its own.
#include "shopimport/articlestore.h"
#include "shopimport/picturefile.h"
#include "shopimport/shopjson.h"
#include "shopimport/shopware.h"

#include "common/loggableurl.h"
#include "common/outsidefield.h"
#include "common/pagedumps.h"
#include "common/pageguard.h"
#include "common/statics.h"
#include "workers/threadhelper.h"
#include "storage/writeunits.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QLocale>
#include <QScopeGuard>
#include <QSet>
#include <QTextDocument>

#include <limits>

namespace {

constexpr int kTokenTimeoutSeconds = 30;
constexpr int kPageTimeoutSeconds = 90;
constexpr int kStockTimeoutSeconds = 30;
constexpr int kVariationTimeoutSeconds = 60;
constexpr int kNamesTimeoutSeconds = 30;
constexpr int kReadChunk = 400; // external ids per read of their ads
const QString kNeverRefreshed = QStringLiteral("1981-01-01");

bool appDown()
{
    return ThreadHelper::isAppDown();
}

// A JSON number as the shop's texts write it: at most six significant digits.
QString numberText(double value)
{
    return QString::number(value, 'g', 6);
}

// Whether the page says it is the last; unread where that can't be read.
FieldRead<bool> lastPageOf(const QJsonObject &answer)
{
    const FieldRead<bool> last = OutsideField::flag(answer, QStringLiteral("isLastPage"));
    // A null counts as the last page.
    return last.state() == FieldState::Absent && answer.contains(QStringLiteral("isLastPage"))
        ? FieldRead<bool>::read(true)
        : last;
}

// The values of one active variation, as the reading hands them to the writing.
struct Variation
{
    // What could not be read: the variation's ads keep it; a new variation without its title,
    // price or stock is not imported.
    ShopJson::UnreadFields unread;
    QString itemKey;
    QString externalId;
    QString itemName;
    // Texts a new ad is written with where the shop leaves them out: empty, never null.
    QString title = QStringLiteral("");
    QString description = QStringLiteral("");
    QString sku = QStringLiteral("");
    int price = 0;
    int stock = 0;
    QStringList categories;
    QStringList attributeLines;
    QStringList availableLines;
    int count = 0;
    QJsonObject item;
    QJsonObject variation;

    // Filled before the page's unit.
    DbRows rows;         // its ads
    int asked = -1;       // its pictures and the added ones, as the store numbers them
    int extraAsked = -1;
    QStringList pictures; // files stored for a new ad
};

// One step of a page's unit: the variations to write, and the items without an active
// variation whose main ad's quantity goes to 0.
struct PageWork
{
    QList<Variation> variations;
    QStringList emptied; // external ids
};

class PlentyImport
{
public:
    PlentyImport(Shopware &worker, Dbfunc &db, ArticleStore &store, bool skipFirstPicture)
        : w(worker)
        , db(db)
        , store(store)
        , m_skipFirstPicture(skipFirstPicture)
    {
        m_headers.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + w.apiToken);
    }

    // The stock listing pass; false (lastError set) on a failure.
    bool stockListing();
    // The item listing; false (lastError set) on a failure. `complete` tells whether it ran to
    // the last page.
    bool itemListing(bool &complete);
    // The stock actions of a complete pass.
    void stockActions();

    bool itemsSeen = false;
    QString writeFailure; // the last variation that could not be stored
    int withoutId = 0;    // items without a readable id: the stamp stays
    bool incomplete = false; // a variation not read whole: the stamp stays, so it is read again

private:
    QString get(const QString &url, int timeoutSeconds, QMap<QString, QString> &headers);
    // Why a page of a listing cannot be read, empty when it can: no object, or one that does
    // not say whether it is the last page.
    QString unreadPage(const QString &reply, const QJsonObject &answer) const;
    // Reads one item into the page's work; false ends the listing (lastError set).
    bool readItem(const QJsonObject &item, PageWork &work);
    bool readVariations(const QJsonObject &item, const QString &itemId, const QJsonArray &entries, PageWork &work);
    bool attributeNames(const QJsonObject &variation, QStringList &names, QStringList *lines);
    bool names(QHash<QString, QString> &cache, const QString &key, QString &text);
    // Unread where the prices can't be read.
    FieldRead<int> priceOf(const QJsonObject &variation, int start, bool fallback, bool roundUp) const;
    void composeTexts(Variation &v) const;
    // False (lastError set) when the page's ads could not be read.
    bool preparePage(PageWork &work);
    QList<ArticleStore::Picture> picturesOf(const Variation &v) const;
    bool writePage(PageWork &work);
    bool writeKnown(Variation &v);
    bool writeNew(Variation &v);
    DbRead<bool> isInterfaceFolder(int folder);

    Shopware &w;
    Dbfunc &db;
    ArticleStore &store;
    bool m_skipFirstPicture;
    QMap<QString, QString> m_headers;
    int m_calls = 0;
    QHash<QString, QString> m_valueNames;
    QHash<QString, QString> m_attributeNames;
    QHash<int, bool> m_interfaceFolders;
    QSet<QString> m_handled; // items of this run, each taken once
};

// Why a page that says whether it is the last, but holds no entries, could not be read.
QString withoutEntries()
{
    return Shopware::tr("Die Antwort enthält die Einträge der Liste nicht.");
}

QString PlentyImport::get(const QString &url, int timeoutSeconds, QMap<QString, QString> &headers)
{
    return w.shopRequest(url, QString(), m_headers, timeoutSeconds, &headers);
}

QString PlentyImport::unreadPage(const QString &reply, const QJsonObject &answer) const
{
    if (!w.lastError.isEmpty()) {
        qWarning().noquote() << "plentymarkets Fehler";
        qWarning().noquote() << loggableExcerpt(reply, 500);
        return w.lastError;
    }
    // A page that can't say whether it is the last is no page of the listing.
    return answer.contains(QStringLiteral("isLastPage")) && lastPageOf(answer).ok() ? QString()
                                                                                     : w.unusableReply(reply);
}

bool PlentyImport::stockListing()
{
    QMap<QString, int> stock;
    int entriesRead = 0;
    int total = 0;
    PageGuard guard("plentymarkets-Bestand", PageGuard::kMaxShopItems);
    PageDumps dumps(db, QStringLiteral("plentymarkets_stock_"), QStringLiteral(".json"));
    bool stopped = false; // by the program's end
    for (int page = 1;; ++page) {
        if (appDown()) {
            stopped = true;
            break;
        }
        QString url = w.shopUrl + QStringLiteral("/rest/stockmanagement/stock?lang=de&itemsPerPage=100&page=")
            + QString::number(page);
        if (!w.lastRefresh.isEmpty())
            url += QStringLiteral("&updatedAtFrom=") + w.lastRefresh + QStringLiteral("T00:00:00%2B00:00");
        QMap<QString, QString> headers;
        const QString reply = get(url, kStockTimeoutSeconds, headers);
        dumps.add(page, reply);
        if (w.plentyCallRule(headers) < 0) {
            dumps.failed();
            return false;
        }
        const QJsonObject answer = w.GetJsonObjectFromString(reply);
        const QString unread = unreadPage(reply, answer);
        if (!unread.isEmpty()) {
            qWarning().noquote() << "Stock Page" << page << "is corrupt";
            dumps.failed();
            if (page == 1) {
                w.lastError = unread;
                return false;
            }
            // The quantities read before stay; the listing is cut there.
            guard.stopFailedNext(unread);
            break;
        }
        const bool last = lastPageOf(answer).value();
        const FieldRead<QJsonArray> listed = OutsideField::array(answer, QStringLiteral("entries"));
        if (!listed.ok()) {
            qWarning().noquote() << "Page" << page << "is corrupt";
            dumps.failed();
            // A last page without its entries leaves them unread. Pages without entries, one
            // after the other, would never reach the last one.
            if (last)
                guard.stopFailedNext(withoutEntries());
            if (last || !guard.failed(withoutEntries()))
                break;
            continue;
        }
        // The total only feeds the progress.
        ShopJson::count(answer.value(QStringLiteral("totalsCount"))).assignTo(total);
        const QJsonArray &entries = listed.value();
        // A page without entries ends the listing where it says it is the last; before that
        // the rows past it are unread. A page that only repeats stock rows read already cuts it
        // too: summed twice they would be wrong.
        if (!guard.more(entries.size(), !last)) {
            if (guard.cutShort())
                dumps.failed();
            break;
        }
        // A stock row whose item, variation or quantity can't be read would make its item's sum
        // another one: such a page is a page that failed, and the listing is cut there.
        struct Row
        {
            QString itemId;
            qint64 variationId;
            int quantity;
        };
        QList<Row> read;
        QStringList rows;
        for (const QJsonValue &value : entries) {
            const FieldRead<QJsonObject> entry = OutsideField::object(value);
            if (!entry.ok())
                break;
            const QJsonObject &object = entry.value();
            const FieldRead<QString> itemId = ShopJson::id(object.value(QStringLiteral("itemId")));
            const QJsonValue variationValue = object.value(QStringLiteral("variationId"));
            const FieldRead<qint64> variationId = variationValue.isUndefined() || variationValue.isNull()
                ? FieldRead<qint64>::read(0)
                : OutsideField::whole(variationValue);
            const FieldRead<QString> warehouse = ShopJson::optionalText(object.value(QStringLiteral("warehouseId")));
            const FieldRead<int> quantity = ShopJson::count(object.contains(QStringLiteral("stockNet"))
                                                                ? object.value(QStringLiteral("stockNet"))
                                                                : object.value(QStringLiteral("stockPhysical")));
            if (!itemId.ok() || !variationId.ok() || !warehouse.ok() || !quantity.ok())
                break;
            rows << itemId.value() + QLatin1Char('_') + QString::number(variationId.value()) + QLatin1Char('_')
                    + warehouse.value();
            read << Row{itemId.value(), variationId.value(), quantity.value()};
        }
        if (read.size() < entries.size()) {
            qWarning().noquote() << "Stock page" << page << "holds a row that can't be read";
            dumps.failed();
            guard.stopFailedNext(Shopware::tr("Ein Bestandseintrag ist nicht lesbar."));
            break;
        }
        if (!guard.bringsNew(rows)) {
            dumps.failed();
            break;
        }
        for (const Row &row : qAsConst(read)) {
            stock[row.itemId] += row.quantity;
            if (row.variationId > 0)
                stock[row.itemId + QLatin1Char('_') + QString::number(row.variationId)] += row.quantity;
            ++entriesRead;
        }
        emit w.getStatus(Shopware::tr("%1 Mengen (%2/%3)").arg(w.name).arg(entriesRead).arg(total), total,
                         entriesRead);
        if (last) {
            guard.reachedEnd();
            break;
        }
    }
    // Only quantities that differ are written, in short units: what the program's end leaves
    // out is read again next pass.
    WriteUnits units(db);
    int index = 0;
    for (auto it = stock.cbegin(); it != stock.cend(); ++it, ++index) {
        emit w.getStatus(Shopware::tr("%1 Mengen aktualisieren (%2/%3)").arg(w.name).arg(index).arg(stock.size()),
                         total, index);
        if (!units.execute(QStringLiteral("UPDATE items SET quantity=? WHERE externalid=? AND quantity<>?"),
                           {it.value(), store.externalId(it.key()), it.value()}))
            break;
    }
    // Cut short by the program's end, the pass ends at its next step.
    if (!units.finish() && units.failed()) {
        w.lastError = Shopware::tr("Die Artikel konnten nicht gespeichert werden: %1").arg(db.lastError);
        return false;
    }
    // The quantities read stay. Cut short, or with a page passed over, the listing leaves
    // changes unread: the pass ends before the stamp could move past them.
    if (guard.cutShort() || (!stopped && !guard.complete()))
        return w.walkCutShort(guard);
    return true;
}

bool PlentyImport::itemListing(bool &complete)
{
    complete = false;
    int itemsRead = 0;
    PageGuard guard("plentymarkets", PageGuard::kMaxShopItems);
    PageDumps dumps(db, QStringLiteral("plentymarkets_"), QStringLiteral(".json"));
    for (int page = 1;; ++page) {
        if (appDown())
            return true;
        QString url = w.shopUrl
            + QStringLiteral("/rest/items?with=variations,itemImages,itemProperties&lang=de&itemsPerPage=100&page=")
            + QString::number(page);
        if (!w.markerList2.isEmpty() && !w.markerList2.contains(QLatin1Char(',')))
            url += QStringLiteral("&flagTwo=") + w.markerList2;
        if (!w.markerList1.isEmpty() && !w.markerList1.contains(QLatin1Char(',')))
            url += QStringLiteral("&flagOne=") + w.markerList1;
        ++m_calls;
        if (!w.lastRefresh.isEmpty())
            url += QStringLiteral("&updatedBetween=") + w.lastRefresh;
        QMap<QString, QString> headers;
        const QString reply = get(url, kPageTimeoutSeconds, headers);
        dumps.add(page, reply);
        if (reply.contains(QLatin1String("\"error\""))) {
            dumps.failed();
            return w.walkPageFailed(guard, page == 1,
                                    Shopware::tr("Die Zugangsdaten sind falsch oder der Token ist abgelaufen"));
        }
        if (w.plentyCallRule(headers) < 0) {
            dumps.failed();
            return false;
        }
        const QJsonObject answer = w.GetJsonObjectFromString(reply);
        const QString unread = unreadPage(reply, answer);
        if (!unread.isEmpty()) {
            qWarning().noquote() << "Page" << page << "is corrupt";
            dumps.failed();
            return w.walkPageFailed(guard, page == 1, unread);
        }
        const bool last = lastPageOf(answer).value();
        const FieldRead<QJsonArray> listed = OutsideField::array(answer, QStringLiteral("entries"));
        if (!listed.ok()) {
            qWarning().noquote() << "Page" << page << "is corrupt";
            dumps.failed();
            // A last page without its entries leaves them unread. Pages without entries, one
            // after the other, would never reach the last one.
            if (last) {
                guard.stopFailedNext(withoutEntries());
                return w.walkCutShort(guard);
            }
            if (!guard.failed(withoutEntries()))
                return w.walkCutShort(guard);
            continue;
        }
        // The total only feeds the progress.
        int total = 0;
        ShopJson::count(answer.value(QStringLiteral("totalsCount"))).assignTo(total);
        const QJsonArray &entries = listed.value();
        // A page without entries ends the listing where it says it is the last; before that
        // the items past it are unread, and the stamp stays.
        if (!guard.more(entries.size(), !last)) {
            if (!guard.cutShort())
                break;
            dumps.failed();
            return w.walkCutShort(guard);
        }
        // A listing that never says "last" ends where it brings no item not read already; the
        // stamp then stays, so the next pass reads the items again.
        QStringList ids;
        for (const QJsonValue &value : entries) {
            const FieldRead<QString> id = ShopJson::id(ShopJson::member(value, QStringLiteral("id")));
            if (id.ok())
                ids << id.value();
        }
        if (!guard.bringsNew(ids)) {
            dumps.failed();
            return w.walkCutShort(guard);
        }
        PageWork work;
        bool ok = true;
        bool stopped = false;
        for (const QJsonValue &value : entries) {
            if (appDown()) {
                itemsSeen = true;
                stopped = true;
                break;
            }
            ++itemsRead;
            emit w.getStatus(Shopware::tr("%1 Artikel (%2/%3)").arg(w.name).arg(itemsRead).arg(total), total,
                             itemsRead);
            const FieldRead<QJsonObject> item = OutsideField::object(value);
            ok = readItem(item.ok() ? item.value() : QJsonObject(), work);
            itemsSeen = true;
            if (!ok)
                break;
        }
        // The items read before a failure or a stop are written all the same.
        const QString failure = w.lastError;
        if (!preparePage(work) || !writePage(work))
            return false;
        if (!ok) {
            w.lastError = failure;
            return false;
        }
        // Also an end that came during the page's pictures: the variations it cut are read again.
        if (stopped || appDown())
            return true;
        if (last) {
            guard.reachedEnd();
            break;
        }
    }
    // A page passed over on the way leaves the listing incomplete; so does an item that could not
    // be told by its id, which the stamp must not pass by.
    complete = guard.complete() && withoutId == 0 && !incomplete;
    return guard.complete() || w.walkCutShort(guard);
}

bool PlentyImport::readItem(const QJsonObject &item, PageWork &work)
{
    // An item without a readable id is neither imported nor matched with an ad.
    const FieldRead<QString> id = ShopJson::id(item.value(QStringLiteral("id")));
    if (!id.ok()) {
        ++withoutId;
        return true;
    }
    const QString &itemId = id.value();
    if (m_handled.contains(itemId))
        return true;
    m_handled.insert(itemId);
    const auto passes = [&item](const QString &filter, const char *member) {
        if (filter.isEmpty())
            return true;
        const FieldRead<QString> flag = ShopJson::id(item.value(QLatin1String(member)));
        if (!flag.ok())
            return false;
        for (const QString &part : filter.split(QLatin1Char(','))) {
            if (!part.isEmpty() && part == flag.value())
                return true;
        }
        return false;
    };
    if (!passes(w.markerList1, "flagOne") || !passes(w.markerList2, "flagTwo"))
        return true;
    const FieldRead<QJsonArray> texts = OutsideField::array(item, QStringLiteral("texts"));
    if (!texts.ok() || texts.value().isEmpty())
        return true;
    // An item is emptied only where every variation says it is inactive.
    bool anyActive = false;
    bool allRead = true;
    const FieldRead<QJsonArray> variations = ShopJson::optionalArray(item.value(QStringLiteral("variations")));
    for (const QJsonValue &variation : variations.ok() ? variations.value() : QJsonArray()) {
        const FieldRead<QJsonObject> object = OutsideField::object(variation);
        const FieldRead<bool> active =
            object.ok() ? OutsideField::flag(object.value(), QStringLiteral("isActive")) : FieldRead<bool>::otherType();
        allRead = allRead && active.ok();
        anyActive = anyActive || (active.ok() && active.value());
    }
    if (!variations.ok())
        allRead = false;
    if (!anyActive && allRead) {
        work.emptied << store.externalId(itemId);
        return true;
    }
    QMap<QString, QString> headers;
    const QString reply = get(w.shopUrl
                                  + QStringLiteral("/rest/items/variations?with=variationSalesPrices,variationCategories,"
                                                   "variationAttributeValues,variationSkus,images,stock,"
                                                   "variationWarehouses&lang=de&itemId=")
                                  + itemId,
                              kVariationTimeoutSeconds, headers);
    ++m_calls;
    const int rule = w.plentyCallRule(headers);
    if (rule < 0)
        return false;
    if (rule > 0)
        qInfo().noquote() << "sleep" << Statics::CheckShopwareThrotteling(&headers) << "seconds... calls" << m_calls
                          << "total";
    const QJsonObject answer = w.GetJsonObjectFromString(reply);
    if (!w.lastError.isEmpty())
        return false;
    const FieldRead<QJsonArray> entries = OutsideField::array(answer, QStringLiteral("entries"));
    if (!entries.ok())
        return true;
    return readVariations(item, itemId, entries.value(), work);
}

FieldRead<int> PlentyImport::priceOf(const QJsonObject &variation, int start, bool fallback, bool roundUp) const
{
    // A price of six significant digits in whole units; any entry that can't be read leaves the
    // price unread.
    const auto whole = [](const QJsonObject &price, bool up) {
        const FieldRead<double> amount = OutsideField::decimal(price, QStringLiteral("price"));
        return amount.ok() ? Statics::WholePrice(QLocale::c().toDouble(numberText(amount.value())), up, false)
                           : Statics::WholePrice(amount, up, false);
    };
    const FieldRead<QJsonArray> listed = ShopJson::optionalArray(variation.value(QStringLiteral("variationSalesPrices")));
    if (!listed.ok())
        return FieldRead<int>::otherType();
    const QJsonArray &prices = listed.value();
    if (prices.isEmpty())
        return FieldRead<int>::read(start);
    QList<QJsonObject> entries;
    for (const QJsonValue &value : prices) {
        const FieldRead<QJsonObject> price = OutsideField::object(value);
        if (!price.ok())
            return FieldRead<int>::otherType();
        entries << price.value();
    }
    FieldRead<int> found = FieldRead<int>::read(start);
    for (const QJsonObject &price : qAsConst(entries)) {
        const FieldRead<qint64> id = OutsideField::whole(price, QStringLiteral("salesPriceId"));
        if (w.priceSource == -10 || w.priceSource == 0 || (id.ok() && id.value() == w.priceSource)) {
            found = whole(price, roundUp);
            break;
        }
    }
    if (!found.ok() || found.value() != 0 || !fallback)
        return found;
    return whole(entries.first(), false);
}

bool PlentyImport::names(QHash<QString, QString> &cache, const QString &key, QString &text)
{
    const auto cached = cache.constFind(key);
    if (cached != cache.cend()) {
        text = *cached;
        return true;
    }
    const QString url = w.shopUrl + QStringLiteral("/rest/items/") + key;
    QMap<QString, QString> headers;
    text = get(url, kNamesTimeoutSeconds, headers);
    const int rule = w.plentyCallRule(headers);
    if (rule < 0)
        return false;
    // After a wait the answer may be the refusal: it is asked once more.
    if (rule > 0)
        text = get(url, kNamesTimeoutSeconds, headers);
    cache.insert(key, text);
    ++m_calls;
    return true;
}

bool PlentyImport::attributeNames(const QJsonObject &variation, QStringList &valueNames, QStringList *lines)
{
    // An attribute whose ids or names can't be read is left out of the title and the lines.
    const FieldRead<QJsonArray> attributes =
        ShopJson::optionalArray(variation.value(QStringLiteral("variationAttributeValues")));
    for (const QJsonValue &value : attributes.ok() ? attributes.value() : QJsonArray()) {
        const FieldRead<QJsonObject> attribute = OutsideField::object(value);
        const FieldRead<qint64> valueIdRead =
            attribute.ok() ? OutsideField::whole(attribute.value(), QStringLiteral("valueId")) : FieldRead<qint64>::otherType();
        const FieldRead<qint64> attributeIdRead = attribute.ok()
            ? OutsideField::whole(attribute.value(), QStringLiteral("attributeId"))
            : FieldRead<qint64>::otherType();
        if (!valueIdRead.ok() || !attributeIdRead.ok())
            continue;
        const QString valueId = QString::number(valueIdRead.value());
        const QString attributeId = QString::number(attributeIdRead.value());
        QString valueText;
        QString attributeText;
        if (!names(m_valueNames, QStringLiteral("attribute_values/") + valueId + QStringLiteral("/names"), valueText)
            || !names(m_attributeNames, QStringLiteral("attributes/") + attributeId + QStringLiteral("/names/de"),
                      attributeText))
            return false;
        const QJsonObject attributeName = w.GetJsonObjectFromString(attributeText);
        if (!w.lastError.isEmpty())
            return false;
        const FieldRead<QString> heading = ShopJson::optionalText(attributeName.value(QStringLiteral("name")));
        const QJsonArray values = w.GetJsonArrayFromString(valueText);
        if (!w.lastError.isEmpty())
            return false;
        for (const QJsonValue &entry : values) {
            const FieldRead<QJsonObject> name = OutsideField::object(entry);
            if (!name.ok())
                continue;
            const FieldRead<QString> lang = OutsideField::text(name.value(), QStringLiteral("lang"));
            const FieldRead<QString> text = OutsideField::text(name.value(), QStringLiteral("name"));
            if (!lang.ok() || lang.value() != QLatin1String("de") || !text.ok())
                continue;
            valueNames << text.value().trimmed();
            if (lines && heading.ok())
                *lines << (heading.value() + QStringLiteral(": ") + text.value()).trimmed();
        }
    }
    return true;
}

// The sum of a variation's warehouse stocks; unread where one of them can't be read.
FieldRead<int> stockOf(const QJsonObject &variation)
{
    const FieldRead<QJsonArray> warehouses = ShopJson::optionalArray(variation.value(QStringLiteral("stock")));
    if (!warehouses.ok())
        return FieldRead<int>::otherType();
    qint64 stock = 0;
    for (const QJsonValue &value : warehouses.value()) {
        const FieldRead<QJsonObject> entry = OutsideField::object(value);
        if (!entry.ok())
            return FieldRead<int>::otherType();
        const QJsonObject &object = entry.value();
        const FieldRead<int> quantity = ShopJson::count(object.contains(QStringLiteral("netStock"))
                                                            ? object.value(QStringLiteral("netStock"))
                                                            : object.value(QStringLiteral("physicalStock")));
        if (!quantity.ok())
            return FieldRead<int>::otherType();
        stock += quantity.value();
    }
    return stock > std::numeric_limits<int>::max() || stock < std::numeric_limits<int>::min()
        ? FieldRead<int>::otherType()
        : FieldRead<int>::read(int(stock));
}

QString plainText(QString description)
{
    description.replace(QStringLiteral("<li>"), QStringLiteral("<li> - "));
    description.replace(QStringLiteral("<tr"), QStringLiteral("<br/><tr"));
    QTextDocument document;
    document.setHtml(description);
    description = document.toPlainText();
    description.replace(QStringLiteral("\r \r "), QStringLiteral("\r\r"));
    description.replace(QStringLiteral("\n \n "), QStringLiteral("\n\n"));
    description.replace(QStringLiteral("\r\n \r\n "), QStringLiteral("\r\n\r\n"));
    while (description.contains(QLatin1String("\r\n\r\n\r\n")))
        description.replace(QStringLiteral("\r\n\r\n\r\n"), QStringLiteral("\r\n\r\n"));
    return description;
}

bool PlentyImport::readVariations(const QJsonObject &item, const QString &itemId, const QJsonArray &entries,
                                  PageWork &work)
{
    // The variations as objects; one that is none is left out.
    QList<QJsonObject> variations;
    bool hasMain = false;
    for (const QJsonValue &entry : entries) {
        const FieldRead<QJsonObject> variation = OutsideField::object(entry);
        if (!variation.ok())
            continue;
        variations << variation.value();
        const FieldRead<bool> main = OutsideField::flag(variation.value(), QStringLiteral("isMain"));
        hasMain = hasMain || (main.ok() && main.value());
    }
    if (!hasMain)
        return true;
    const bool roundUp = w.fixText.contains(QLatin1String("ROUNDUP[]"));
    // The texts of the item; readItem made sure there is a first one.
    const FieldRead<QJsonObject> textsRead = OutsideField::object(OutsideField::array(item, QStringLiteral("texts")).value().first());
    const QJsonObject texts = textsRead.ok() ? textsRead.value() : QJsonObject();
    ShopJson::UnreadFields itemUnread;
    if (!textsRead.ok())
        itemUnread.note(ShopJson::titleField());
    // A text the item leaves out is empty; one of another type leaves its field unread.
    const auto text = [&texts, &itemUnread](const char *member, const QString &field) {
        QString value;
        itemUnread.take(ShopJson::optionalText(texts.value(QLatin1String(member))), field, value);
        return value;
    };
    // The chosen name, else the first; without either the item has no title.
    FieldRead<QString> name = ShopJson::title(texts.value(QLatin1String(w.nameSource == -9   ? "name2"
                                                                        : w.nameSource == -8 ? "name3"
                                                                                             : "name1")));
    if (!name.ok())
        name = ShopJson::title(texts.value(QLatin1String("name1")));
    QString itemName;
    itemUnread.take(name, ShopJson::titleField(), itemName);
    QString description;
    const QString descriptionField = ShopJson::descriptionField();
    switch (w.descriptionSource) {
    case -10:
        description = text("shortDescription", descriptionField);
        break;
    case -8:
        description = text("technicalData", descriptionField);
        break;
    case -7:
        description = text("description", descriptionField) + QStringLiteral("\r\n\r\n") + text("technicalData", descriptionField);
        break;
    default:
        description = text("description", descriptionField);
    }
    if (description.isEmpty())
        description = text("shortDescription", descriptionField);
    if (description.isEmpty())
        description = text("description", descriptionField);
    if (description.contains(QLatin1String("</")))
        description = plainText(description);

    const bool withAttributes = !w.plentyAttribute.isEmpty();
    FieldRead<int> running = FieldRead<int>::read(0);
    for (const QJsonObject &variation : qAsConst(variations)) {
        const FieldRead<bool> active = OutsideField::flag(variation, QStringLiteral("isActive"));
        if (!active.ok() || !active.value())
            continue;
        const FieldRead<bool> main = OutsideField::flag(variation, QStringLiteral("isMain"));
        const FieldRead<QString> variationId = ShopJson::id(variation.value(QStringLiteral("id")));
        // A variation that can't be told by its id is neither imported nor matched.
        if (!main.ok() || (!main.value() && !variationId.ok())) {
            ++withoutId;
            continue;
        }
        Variation v;
        v.unread = itemUnread;
        v.count = entries.size();
        v.unread.take(stockOf(variation), ShopJson::stockField(), v.stock);
        v.itemKey = main.value() ? itemId : itemId + QLatin1Char('_') + variationId.value();
        v.externalId = store.externalId(v.itemKey);
        v.unread.take(ShopJson::ids(variation.value(QStringLiteral("variationCategories")), QStringLiteral("categoryId")),
                      ShopJson::categoriesField(), v.categories);
        v.unread.take(ShopJson::optionalText(variation.value(QStringLiteral("number"))), QStringLiteral("Artikelnummer"), v.sku);
        v.itemName = itemName;
        v.title = itemName;
        v.description = description;
        v.item = item;
        v.variation = variation;
        running = running.ok() ? priceOf(variation, running.value(), true, roundUp) : running;
        if (withAttributes && variation.contains(QStringLiteral("variationAttributeValues"))) {
            QStringList valueNames;
            if (!attributeNames(variation, valueNames, &v.attributeLines))
                return false;
            for (const QString &valueName : qAsConst(valueNames))
                v.title += QLatin1Char(' ') + valueName;
        }
        if (v.count > 1) {
            for (int i = 1; i < entries.size(); ++i) {
                // A further variation whose price can't be read is left out of the lines; the
                // lowest price is then unread too.
                const FieldRead<QJsonObject> further = OutsideField::object(entries.at(i));
                if (!further.ok())
                    continue;
                const FieldRead<int> price = priceOf(further.value(), 0, false, roundUp);
                if (!price.ok()) {
                    running = price;
                    continue;
                }
                if (running.ok() && price.value() >= 1 && (running.value() == 0 || running.value() > price.value()))
                    running = price;
                QStringList valueNames;
                if (!attributeNames(further.value(), valueNames, nullptr))
                    return false;
                QString label = itemName;
                for (const QString &valueName : qAsConst(valueNames))
                    label += QLatin1Char(' ') + valueName;
                const FieldRead<int> furtherStock = stockOf(further.value());
                if (furtherStock.ok() && furtherStock.value() > 0)
                    v.availableLines << label + QStringLiteral(": ") + QString::number(price.value()) + QStringLiteral("€");
            }
        }
        v.unread.take(running, ShopJson::priceField(), v.price);
        composeTexts(v);
        work.variations << v;
    }
    return true;
}

void PlentyImport::composeTexts(Variation &v) const
{
    const QString &fix = w.fixText;
    const bool removeHtml = fix.contains(QLatin1String("REMOVEHTML[]"));
    if (!v.attributeLines.isEmpty()) {
        QString block = w.plentyAttribute + QStringLiteral("\n\n") + v.attributeLines.join(QLatin1Char('\n'))
            + QStringLiteral("\n\n\n");
        if (removeHtml)
            block.replace(QStringLiteral("\n"), QStringLiteral("<br>"));
        v.description = block + v.description;
    }
    if (!v.availableLines.isEmpty()) {
        QString block = QStringLiteral("\n\nVerfügbare Variationen:\n\n") + v.availableLines.join(QLatin1Char('\n'))
            + QStringLiteral("\n\n");
        if (removeHtml)
            block.replace(QStringLiteral("\n"), QStringLiteral("<br>"));
        if (!fix.contains(QLatin1String("SKIPVARINDESC[]")))
            v.description += block;
    }
    Statics::FixIt(v.description, v.sku, fix);
    v.description.replace(QStringLiteral("$externalid$"), v.itemKey);
    if (v.description.contains(QLatin1Char('['))) {
        for (const QJsonObject *object : {&v.item, &v.variation}) {
            for (auto it = object->constBegin(); it != object->constEnd(); ++it) {
                QString value;
                const FieldRead<double> number = OutsideField::decimal(it.value());
                if (it.value().isString()) {
                    value = OutsideField::text(it.value()).value();
                    value.remove(QStringLiteral("<br>"));
                    value.remove(QStringLiteral("</br>"));
                    value.remove(QStringLiteral("<br/>"));
                } else if (number.ok()) {
                    value = numberText(number.value());
                } else {
                    continue;
                }
                v.description.replace(QLatin1Char('[') + it.key() + QLatin1Char(']'), value);
            }
        }
    }
    Statics::FixItRep(v.description, v.sku, fix);
    // A title that names a price or a stock that could not be read is unread itself.
    const bool pricedTitle = (v.count > 1 && !fix.contains(QLatin1String("SKIPVARPRICE[]")))
        || v.title.contains(QLatin1String("$price$"));
    if ((pricedTitle && v.unread.contains(ShopJson::priceField()))
        || (v.title.contains(QLatin1String("$quantity$")) && v.unread.contains(ShopJson::stockField())))
        v.unread.note(ShopJson::titleField());
    if (v.count > 1 && !fix.contains(QLatin1String("SKIPVARPRICE[]")))
        v.title = v.itemName + QStringLiteral(" ab ") + QString::number(v.price) + QStringLiteral("€*");
    if (fix.contains(QLatin1String("ADDTOTITLE[")) && v.count < 2)
        v.title += QLatin1Char(' ') + Statics::getstr(fix, QStringLiteral("ADDTOTITLE["), QStringLiteral("]")).trimmed();
    if (fix.contains(QLatin1String("INSERTTOTITLE[")) && v.count < 2)
        v.title = Statics::getstr(fix, QStringLiteral("INSERTTOTITLE["), QStringLiteral("]")).trimmed()
            + QLatin1Char(' ') + v.title;
    v.title.replace(QStringLiteral("$price$"), QString::number(v.price));
    v.title.replace(QStringLiteral("$quantity$"), QString::number(v.stock));
    // The changed test compares the texts as they are stored.
    v.title = ArticleStore::shopText(v.title);
    v.description = ArticleStore::shopText(v.description);
}

QList<ArticleStore::Picture> PlentyImport::picturesOf(const Variation &v) const
{
    // A picture whose address or name can't be read is left out.
    const FieldRead<QJsonArray> own = ShopJson::optionalArray(v.variation.value(QStringLiteral("images")));
    QJsonArray source = own.ok() ? own.value() : QJsonArray();
    if (source.isEmpty()) {
        const FieldRead<QJsonArray> item = ShopJson::optionalArray(v.item.value(QStringLiteral("itemImages")));
        source = item.ok() ? item.value() : QJsonArray();
    }
    ShopJson::sortByIntMember(source, QStringLiteral("position"));
    QList<ArticleStore::Picture> pictures;
    for (int i = m_skipFirstPicture ? 1 : 0; i < source.size(); ++i) {
        const FieldRead<QJsonObject> image = OutsideField::object(source.at(i));
        const FieldRead<QString> url =
            image.ok() ? OutsideField::text(image.value(), QStringLiteral("url")) : FieldRead<QString>::otherType();
        const FieldRead<QString> name =
            image.ok() ? ShopJson::optionalText(image.value().value(QStringLiteral("cleanImageName")))
                       : FieldRead<QString>::otherType();
        if (!url.ok() || !name.ok())
            continue;
        pictures << ArticleStore::Picture{
            url.value(), PictureFile::reducedFileName(v.externalId + QLatin1Char('_') + name.value())};
    }
    return pictures;
}

bool PlentyImport::preparePage(PageWork &work)
{
    // The ads of the page's variations, a chunk of external ids per read.
    QHash<QString, DbRows> ads;
    for (int from = 0; from < work.variations.size(); from += kReadChunk) {
        QVariantList ids;
        for (int i = from; i < qMin(from + kReadChunk, int(work.variations.size())); ++i)
            ids << work.variations.at(i).externalId;
        const QString marks = QStringLiteral("?") + QStringLiteral(",?").repeated(ids.size() - 1);
        // Unread, every variation of the page would pass for new.
        const DbRead<DbRows> rows =
            db.select(QStringLiteral("SELECT id, externalid, folder, folderactive, price, title, `desc`, quantity, "
                                     "ebay_active, marktde_active, kalaydo_active, quoka_active FROM items "
                                     "WHERE externalid IN (%1) ORDER BY id")
                          .arg(marks),
                      ids);
        if (!rows.ok())
            return w.articlesUnread(rows.error());
        for (const DbRow &row : *rows)
            ads[row.value(QStringLiteral("externalid")).toString()] << row;
    }
    const bool stockRule = w.noStockAction == -9 || w.noStockAction == -8;
    // Downloads run before the unit, side by side for the page; files already there count as stored.
    QList<int> asked;
    for (int i = 0; i < work.variations.size(); ++i) {
        Variation &v = work.variations[i];
        v.rows = ads.value(v.externalId);
        if (!v.rows.isEmpty() || ShopJson::missesKey(v.unread) || (stockRule && v.stock <= 0) || v.categories.isEmpty()
            || store.folderOf(v.categories.first()) <= 0)
            continue;
        v.asked = store.askPictures(picturesOf(v), false);
        asked << i;
    }
    if (asked.isEmpty())
        return true;
    // The program's end leaves the variations from the first one it cut short for the next pass,
    // which reads them again: none is stored with pictures missing.
    const auto cutShort = [&](int Variation::*pictures) {
        for (int n = 0; n < asked.size(); ++n) {
            const int i = asked.at(n);
            if (!store.picturesComplete(work.variations.at(i).*pictures)) {
                work.variations.erase(work.variations.begin() + i, work.variations.end());
                asked.erase(asked.begin() + n, asked.end());
                return;
            }
        }
    };
    if (!store.fetchPictures([] { return appDown(); }))
        cutShort(&Variation::asked);
    // The added pictures fill what the shop's own left free.
    for (const int i : qAsConst(asked)) {
        Variation &v = work.variations[i];
        v.pictures = store.picturesOf(v.asked);
        QString rest = w.fixText;
        QList<ArticleStore::Picture> extra;
        while (rest.contains(QLatin1String("ADDIMAGE[")) && v.pictures.size() + extra.size() < ArticleStore::kMaxPictures) {
            const QString url = Statics::getstr(rest, QStringLiteral("ADDIMAGE["), QStringLiteral("]"));
            extra << ArticleStore::Picture{url, Statics::HashString(url + v.itemKey) + QStringLiteral(".jpg")};
            rest = rest.mid(rest.indexOf(QLatin1String("ADDIMAGE[")) + int(qstrlen("ADDIMAGE[")));
        }
        v.extraAsked = store.askPictures(extra, false);
    }
    if (!store.fetchPictures())
        cutShort(&Variation::extraAsked);
    for (const int i : qAsConst(asked)) {
        Variation &v = work.variations[i];
        v.pictures << store.picturesOf(v.extraAsked);
        v.pictures = v.pictures.mid(0, ArticleStore::kMaxPictures);
    }
    return true;
}

DbRead<bool> PlentyImport::isInterfaceFolder(int folder)
{
    const auto known = m_interfaceFolders.constFind(folder);
    if (known != m_interfaceFolders.cend())
        return DbRead<bool>::read(*known);
    const DbRead<QString> externalId = db.selectOne(QStringLiteral("SELECT externalid FROM folders WHERE id=?"), {folder});
    if (!externalId.ok())
        return externalId.failedAs<bool>();
    m_interfaceFolders.insert(folder, !externalId->isEmpty());
    return DbRead<bool>::read(!externalId->isEmpty());
}

bool PlentyImport::writeKnown(Variation &v)
{
    QStringList keys;
    for (const QString &category : qAsConst(v.categories))
        keys << store.externalId(category);
    QStringList categories = v.categories;
    // What could not be read is neither compared nor written: the ads keep it.
    const bool priceRead = !v.unread.contains(ShopJson::priceField());
    const bool titleRead = !v.unread.contains(ShopJson::titleField());
    const bool descriptionRead = !v.unread.contains(ShopJson::descriptionField());
    for (const DbRow &row : qAsConst(v.rows)) {
        const int id = row.value(QStringLiteral("id")).toInt();
        const int folder = row.value(QStringLiteral("folder")).toInt();
        const QString title = row.value(QStringLiteral("title")).toString();
        const QString description = row.value(QStringLiteral("desc")).toString();
        // A title cut by a marketplace still counts as the same: only its first 65 characters are compared.
        const bool changed = (priceRead && row.value(QStringLiteral("price")).toInt() != v.price)
            || (titleRead && title.left(65) != v.title.left(65)) || (descriptionRead && description != v.description);
        if (w.overwriteAll == 1 && changed) {
            QMap<QString, QVariant> columns;
            if (priceRead && row.value(QStringLiteral("price")).toString() != QString::number(v.price))
                columns.insert(QStringLiteral("price"), v.price);
            if (titleRead && title != v.title)
                columns.insert(QStringLiteral("title"), v.title);
            if (descriptionRead && description != v.description)
                columns.insert(QStringLiteral("desc"), v.description);
            if (!store.update(columns, QStringLiteral("id=?"), {id}))
                return false;
            if ((folder == -9 || folder == -7) && !store.queueOnlineCopy(row))
                return false;
        }
        if (folder <= 0)
            continue;
        const DbRead<bool> interfaceFolder = isInterfaceFolder(folder);
        if (!interfaceFolder.ok())
            return false;
        // Its folders stay where its categories could not be read.
        if (!*interfaceFolder || v.unread.contains(ShopJson::categoriesField()))
            continue;
        if (!categories.isEmpty()) {
            const QString category = categories.takeFirst();
            const int target = store.folderOf(category);
            if (target <= 0) {
                qWarning().noquote() << "plenty" << store.externalId(category) << "not found";
            } else if (target != folder) {
                store.count(folder, -1);
                store.count(target, 1);
                if (!db.executeSQL(QStringLiteral("UPDATE items SET folder=? WHERE id=?"), {target, id}))
                    return false;
            }
        }
        const QString externalId = row.value(QStringLiteral("externalid")).toString();
        QSet<QString> linked;
        const DbRead<DbRows> links =
            db.select(QStringLiteral("SELECT folder_id FROM itemstofolders WHERE item_id=?"), {externalId});
        if (!links.ok())
            return false;
        for (const DbRow &link : *links) {
            const QString linkedFolder = link.value(QStringLiteral("folder_id")).toString();
            linked.insert(linkedFolder);
            if (keys.contains(linkedFolder))
                continue;
            if (!db.executeSQL(QStringLiteral("DELETE FROM itemstofolders WHERE item_id=? AND folder_id=?"),
                               {externalId, linkedFolder}))
                return false;
            const DbRead<QString> gone =
                db.selectOne(QStringLiteral("SELECT id FROM folders WHERE externalid=?"), {linkedFolder});
            if (!gone.ok())
                return false;
            if (gone->toInt() > 0)
                store.count(gone->toInt(), -1);
        }
        for (const QString &category : qAsConst(categories)) {
            const QString key = store.externalId(category);
            if (linked.contains(key))
                continue;
            if (!db.executeSQL(QStringLiteral("INSERT INTO itemstofolders (folder_id,item_id) VALUES (?,?)"),
                               {key, externalId}))
                return false;
            linked.insert(key);
            const int added = store.folderOf(category);
            if (added > 0)
                store.count(added, 1);
        }
    }
    // Every ad of the variation takes its stock; ads that have it already are not written.
    if (v.unread.contains(ShopJson::stockField()))
        return true;
    bool differs = false;
    for (const DbRow &row : qAsConst(v.rows))
        differs = differs || row.value(QStringLiteral("quantity")).toInt() != v.stock;
    return !differs
        || db.executeSQL(QStringLiteral("UPDATE items SET quantity=? WHERE externalid=? AND quantity<>?"),
                         {v.stock, v.externalId, v.stock});
}

bool PlentyImport::writeNew(Variation &v)
{
    ArticleStore::Placement placement;
    if (!store.placeFolders(v.externalId, v.categories.value(0), v.categories.mid(1), placement))
        return false;
    if (placement.mainFolder <= 0) {
        qWarning().noquote() << Shopware::tr("Kategorie konnte nicht gefunden werden: %1").arg(v.categories.value(0));
        return true;
    }
    QMap<QString, QVariant> columns = store.pictureColumns(v.pictures, false);
    const QMap<QString, QVariant> accounts = store.targetAccountColumns();
    for (auto it = accounts.cbegin(); it != accounts.cend(); ++it)
        columns.insert(it.key(), it.value());
    columns.insert(QStringLiteral("quantity"), v.stock);
    columns.insert(QStringLiteral("title"), v.title);
    columns.insert(QStringLiteral("sku"), v.sku);
    columns.insert(QStringLiteral("desc"), v.description);
    columns.insert(QStringLiteral("externalid"), v.externalId);
    columns.insert(QStringLiteral("folder"), placement.mainFolder);
    columns.insert(QStringLiteral("price"), v.price);
    columns.insert(QStringLiteral("pricetype"), w.doVb ? 1 : 0);
    const int id = store.insertAd(columns);
    if (id <= 0 || !store.applyCategoryDefaults(placement.mainFolder, id))
        return false;
    store.count(placement.mainFolder, 1);
    for (const int further : qAsConst(placement.furtherFolders))
        store.count(further, 1);
    return store.addNewAdEntry(v.price, v.title, QStringLiteral("newplentymarkets"), id);
}

bool PlentyImport::writePage(PageWork &work)
{
    if (work.variations.isEmpty() && work.emptied.isEmpty())
        return true;
    const bool stockRule = w.noStockAction == -9 || w.noStockAction == -8;
    store.beginPage();
    for (const QString &externalId : qAsConst(work.emptied)) {
        if (!db.executeSQL(QStringLiteral("UPDATE items SET quantity=0 WHERE externalid=? AND quantity<>0"),
                           {externalId})) {
            writeFailure = Shopware::tr("plentymarkets-Abgleich - Datenbankfehler: %1").arg(db.lastError);
            qWarning().noquote() << writeFailure;
        }
    }
    for (Variation &v : work.variations) {
        if (v.unread.any()) {
            incomplete = true;
            store.tell(ShopJson::unreadReport(v.itemName.isEmpty() ? v.itemKey : v.itemName, v.unread, !v.rows.isEmpty()));
        }
        // A new variation needs its title, price and stock.
        if (v.rows.isEmpty() && ShopJson::missesKey(v.unread))
            continue;
        if (v.rows.isEmpty() && stockRule && v.stock <= 0)
            continue;
        store.beginArticle();
        const bool written = v.rows.isEmpty() ? writeNew(v) : writeKnown(v);
        QString failure;
        if (!written) {
            failure = Shopware::tr("plentymarkets-Abgleich - Datenbankfehler: %1").arg(db.lastError);
            writeFailure = failure;
        }
        store.endArticle(written, failure);
    }
    return store.endPage();
}

void PlentyImport::stockActions()
{
    const QString like = Dbfunc::likeLiteral(store.externalId(QString())) + QLatin1Char('%');
    const auto act = [this, &like](const QString &condition, int action) {
        const DbRead<DbRows> ads =
            db.select(QStringLiteral("SELECT id, folder FROM items WHERE externalid LIKE ? ESCAPE '!' AND ") + condition,
                      {like});
        if (!ads.ok()) {
            qWarning().noquote() << "plenty stock actions not run now:" << ads.error();
            return;
        }
        for (const DbRow &ad : *ads)
            w.doAction(db, action, ad.value(QStringLiteral("id")).toString());
    };
    if (w.noStockAction == -8) {
        act(QStringLiteral("quantity <= 0 AND (folder = -9 OR folder = -7)"), 3);
    } else if (w.noStockAction == -9) {
        act(QStringLiteral("quantity <= 0 AND folder = -9"), 1);
        act(QStringLiteral("quantity > 0 AND folder = -7"), 2);
    }
}

} // namespace

bool Shopware::renewPlentyToken(Dbfunc &db)
{
    // Built, not pasted: the token is written as a JSON text, whatever it holds.
    QString token = QString::fromUtf8(QJsonDocument(QJsonArray{refreshToken}).toJson(QJsonDocument::Compact));
    token = token.mid(1, token.size() - 2);
    const QString body = QStringLiteral("{ \"refresh_token\": ") + token + QLatin1Char('}');
    const QString reply = shopRequest(shopUrl + QStringLiteral("/rest/login/refresh"), body,
                                      {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + apiToken}},
                                      kTokenTimeoutSeconds);
    const QString failed =
        tr("Der Token für die Schnittstelle %1 konnte nicht erneuert werden, bitte in den Einstellungen generieren.")
            .arg(name);
    if (reply.isEmpty()) {
        lastError = failed;
        return false;
    }
    const QJsonObject answer = GetJsonObjectFromString(reply);
    if (!lastError.isEmpty())
        return false;
    PlentyTokens tokens;
    if (!readPlentyTokens(answer, tokens)) {
        lastError = failed;
        return false;
    }
    apiToken = tokens.access;
    if (!tokens.refresh.isNull())
        refreshToken = tokens.refresh;
    // The shop takes the old refresh token back with the renewal: one not stored is lost.
    if (!db.executeSQL(QStringLiteral("UPDATE extapis SET extapis_field4=?, extapis_field5=?, extapis_field6=? "
                                      "WHERE extapis_uid=?"),
                       {scrambledShopSecret(apiToken), scrambledShopSecret(refreshToken), tokens.expiry, uid}))
        sendErrorAsEmit(tr("Der erneuerte Token der Schnittstelle %1 konnte nicht gespeichert werden (%2). Schlägt "
                           "der nächste Abgleich fehl, bitte in den Einstellungen neu generieren.")
                            .arg(name, Dbfunc::failureCause(db.lastError)),
                        &db);
    lastError = QStringLiteral("");
    return true;
}

int Shopware::plentyCallRule(const QMap<QString, QString> &replyHeaders)
{
    QMap<QString, QString> headers = replyHeaders;
    const int verdict = Statics::CheckShopwareThrotteling(&headers);
    if (verdict < 0) {
        lastError = tr("Keine freien API-Aufrufe in der plentymarkets-Anbindung");
        return -1;
    }
    if (verdict == 0)
        return 0;
    bool shutdown = false;
    wait(Wait::CallLimit, verdict + 2, shutdown);
    if (shutdown) {
        lastError = tr("Die Synchronisation wurde beim Beenden abgebrochen");
        return -1;
    }
    return 1;
}

bool Shopware::GetArticlesFromPlenty(Dbfunc &db, int ebay, int marktde, int quoka, int kalaydo)
{
    lastError = QStringLiteral("");
    QString firstPicture;
    if (!readRunOption(db, QStringLiteral("plentypic1"), firstPicture))
        return false;
    const bool skipFirstPicture = firstPicture == QLatin1String("ignore");
    if (!renewPlentyToken(db))
        return false;
    ArticleStore store(*this, db, uid);
    store.prepare();
    store.setAccounts(ebay, marktde, quoka, kalaydo, 0, 0);
    PlentyImport import(*this, db, store, skipFirstPicture);
    // What could not be read is told however the pass ends.
    const auto tellUnread = qScopeGuard([&] {
        if (import.withoutId > 0)
            store.tell(ShopJson::withoutIdReport(import.withoutId));
        store.sendTold();
    });
    if (lastRefresh != kNeverRefreshed && (noStockAction == -9 || noStockAction == -8) && !import.stockListing())
        return false;
    bool complete = false;
    const bool listed = import.itemListing(complete);
    // A variation that could not be stored fails the pass, after the rest was written.
    if (lastError.isEmpty())
        lastError = import.writeFailure;
    if (!listed)
        return false;
    // Only a pass that read every page moves the stamp on and acts on stock.
    if (!import.itemsSeen || !lastError.isEmpty() || !complete) {
        qInfo().noquote() << (import.itemsSeen ? "true" : "false") << lastError;
        return lastError.isEmpty();
    }
    if (!store.writeRefreshStamp(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")))) {
        lastError = tr("Die Artikel konnten nicht gespeichert werden: %1").arg(db.lastError);
        return false;
    }
    import.stockActions();
    return lastError.isEmpty();
}
