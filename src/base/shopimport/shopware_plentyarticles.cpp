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
#include <QSet>
#include <QTextDocument>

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

// The values of one active variation, as the reading hands them to the writing.
struct Variation
{
    QString itemKey;
    QString externalId;
    QString itemName;
    QString title;
    QString description;
    QString sku;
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
    int priceOf(const QJsonObject &variation, int start, bool fallback, bool roundUp) const;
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
    return answer.contains(QStringLiteral("isLastPage")) ? QString() : w.unusableReply(reply);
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
        const QJsonValue lastPage = answer.value(QStringLiteral("isLastPage"));
        const bool last = lastPage.isNull() || lastPage.toBool();
        if (!answer.contains(QStringLiteral("entries"))) {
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
        total = answer.value(QStringLiteral("totalsCount")).toInt();
        const QJsonArray entries = answer.value(QStringLiteral("entries")).toArray();
        // A page without entries ends the listing where it says it is the last; before that
        // the rows past it are unread. A page that only repeats stock rows read already cuts it
        // too: summed twice they would be wrong.
        if (!guard.more(entries.size(), !last)) {
            if (guard.cutShort())
                dumps.failed();
            break;
        }
        QStringList rows;
        for (const QJsonValue &value : entries) {
            const QJsonObject entry = value.toObject();
            rows << ShopJson::idText(entry.value(QStringLiteral("itemId"))) + QLatin1Char('_')
                    + ShopJson::idText(entry.value(QStringLiteral("variationId"))) + QLatin1Char('_')
                    + ShopJson::idText(entry.value(QStringLiteral("warehouseId")));
        }
        if (!guard.bringsNew(rows)) {
            dumps.failed();
            break;
        }
        for (const QJsonValue &value : entries) {
            const QJsonObject entry = value.toObject();
            const int quantity = entry.contains(QStringLiteral("stockNet"))
                ? entry.value(QStringLiteral("stockNet")).toInt()
                : entry.value(QStringLiteral("stockPhysical")).toInt();
            const QString itemId = ShopJson::idText(entry.value(QStringLiteral("itemId")));
            stock[itemId] += quantity;
            const int variationId = entry.value(QStringLiteral("variationId")).toInt();
            if (variationId > 0)
                stock[itemId + QLatin1Char('_') + QString::number(variationId)] += quantity;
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
        const QJsonValue lastPage = answer.value(QStringLiteral("isLastPage"));
        const bool last = lastPage.isNull() || lastPage.toBool();
        if (!answer.contains(QStringLiteral("entries"))) {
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
        const int total = answer.value(QStringLiteral("totalsCount")).toInt();
        const QJsonArray entries = answer.value(QStringLiteral("entries")).toArray();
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
        for (const QJsonValue &value : entries)
            ids << ShopJson::idText(value.toObject().value(QStringLiteral("id")));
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
            ok = readItem(value.toObject(), work);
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
    // A page passed over on the way leaves the listing incomplete.
    complete = guard.complete();
    return complete || w.walkCutShort(guard);
}

bool PlentyImport::readItem(const QJsonObject &item, PageWork &work)
{
    const QString itemId = ShopJson::idText(item.value(QStringLiteral("id")));
    if (m_handled.contains(itemId))
        return true;
    m_handled.insert(itemId);
    const auto passes = [&item](const QString &filter, const char *member) {
        if (filter.isEmpty())
            return true;
        const QJsonValue flag = item.value(QLatin1String(member));
        if (flag.isNull() || flag.isUndefined())
            return false;
        const QString text = ShopJson::idText(flag);
        for (const QString &part : filter.split(QLatin1Char(','))) {
            if (!part.isEmpty() && part == text)
                return true;
        }
        return false;
    };
    if (!passes(w.markerList1, "flagOne") || !passes(w.markerList2, "flagTwo"))
        return true;
    const QJsonValue texts = item.value(QStringLiteral("texts"));
    if (!texts.isArray() || texts.toArray().isEmpty())
        return true;
    bool anyActive = false;
    for (const QJsonValue &variation : item.value(QStringLiteral("variations")).toArray())
        anyActive = anyActive || variation.toObject().value(QStringLiteral("isActive")).toBool();
    if (!anyActive) {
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
    if (!answer.contains(QStringLiteral("entries")))
        return true;
    return readVariations(item, itemId, answer.value(QStringLiteral("entries")).toArray(), work);
}

int PlentyImport::priceOf(const QJsonObject &variation, int start, bool fallback, bool roundUp) const
{
    const QJsonArray prices = variation.value(QStringLiteral("variationSalesPrices")).toArray();
    if (prices.isEmpty())
        return start;
    int found = start;
    for (const QJsonValue &value : prices) {
        const QJsonObject price = value.toObject();
        if (w.priceSource == -10 || w.priceSource == 0
            || price.value(QStringLiteral("salesPriceId")).toInt() == w.priceSource) {
            found = Statics::FixPrice(numberText(price.value(QStringLiteral("price")).toDouble()), roundUp, false)
                        .toInt();
            break;
        }
    }
    if (found != 0 || !fallback)
        return found;
    return Statics::FixPrice(numberText(prices.first().toObject().value(QStringLiteral("price")).toDouble()), false,
                             false)
        .toInt();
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
    for (const QJsonValue &value : variation.value(QStringLiteral("variationAttributeValues")).toArray()) {
        const QJsonObject attribute = value.toObject();
        const QString valueId = ShopJson::idText(attribute.value(QStringLiteral("valueId")));
        const QString attributeId = ShopJson::idText(attribute.value(QStringLiteral("attributeId")));
        QString valueText;
        QString attributeText;
        if (!names(m_valueNames, QStringLiteral("attribute_values/") + valueId + QStringLiteral("/names"), valueText)
            || !names(m_attributeNames, QStringLiteral("attributes/") + attributeId + QStringLiteral("/names/de"),
                      attributeText))
            return false;
        const QJsonObject attributeName = w.GetJsonObjectFromString(attributeText);
        if (!w.lastError.isEmpty())
            return false;
        const QString heading = attributeName.value(QStringLiteral("name")).toString();
        const QJsonArray values = w.GetJsonArrayFromString(valueText);
        if (!w.lastError.isEmpty())
            return false;
        for (const QJsonValue &entry : values) {
            const QJsonObject name = entry.toObject();
            if (name.value(QStringLiteral("lang")).toString() != QLatin1String("de"))
                continue;
            valueNames << name.value(QStringLiteral("name")).toString().trimmed();
            if (lines)
                *lines << (heading + QStringLiteral(": ") + name.value(QStringLiteral("name")).toString()).trimmed();
        }
    }
    return true;
}

int stockOf(const QJsonObject &variation)
{
    int stock = 0;
    for (const QJsonValue &value : variation.value(QStringLiteral("stock")).toArray()) {
        const QJsonObject entry = value.toObject();
        stock += entry.contains(QStringLiteral("netStock")) ? entry.value(QStringLiteral("netStock")).toInt()
                                                            : entry.value(QStringLiteral("physicalStock")).toInt();
    }
    return stock;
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
    bool hasMain = false;
    for (const QJsonValue &entry : entries)
        hasMain = hasMain || entry.toObject().value(QStringLiteral("isMain")).toBool();
    if (!hasMain)
        return true;
    const bool roundUp = w.fixText.contains(QLatin1String("ROUNDUP[]"));
    const QJsonObject texts = item.value(QStringLiteral("texts")).toArray().first().toObject();
    const auto text = [&texts](const char *member) { return texts.value(QLatin1String(member)).toString(); };
    QString itemName = text(w.nameSource == -9 ? "name2" : w.nameSource == -8 ? "name3" : "name1");
    if (itemName.isEmpty())
        itemName = text("name1");
    QString description;
    switch (w.descriptionSource) {
    case -10:
        description = text("shortDescription");
        break;
    case -8:
        description = text("technicalData");
        break;
    case -7:
        description = text("description") + QStringLiteral("\r\n\r\n") + text("technicalData");
        break;
    default:
        description = text("description");
    }
    if (description.isEmpty())
        description = text("shortDescription");
    if (description.isEmpty())
        description = text("description");
    if (description.contains(QLatin1String("</")))
        description = plainText(description);

    const bool withAttributes = !w.plentyAttribute.isEmpty();
    int running = 0;
    for (const QJsonValue &entry : entries) {
        const QJsonObject variation = entry.toObject();
        if (!variation.value(QStringLiteral("isActive")).toBool())
            continue;
        Variation v;
        v.count = entries.size();
        v.stock = stockOf(variation);
        v.itemKey = variation.value(QStringLiteral("isMain")).toBool()
            ? itemId
            : itemId + QLatin1Char('_') + ShopJson::idText(variation.value(QStringLiteral("id")));
        v.externalId = store.externalId(v.itemKey);
        for (const QJsonValue &category : variation.value(QStringLiteral("variationCategories")).toArray())
            v.categories << ShopJson::idText(category.toObject().value(QStringLiteral("categoryId")));
        v.sku = variation.value(QStringLiteral("number")).toString();
        v.itemName = itemName;
        v.title = itemName;
        v.description = description;
        v.item = item;
        v.variation = variation;
        running = priceOf(variation, running, true, roundUp);
        if (withAttributes && variation.contains(QStringLiteral("variationAttributeValues"))) {
            QStringList valueNames;
            if (!attributeNames(variation, valueNames, &v.attributeLines))
                return false;
            for (const QString &valueName : qAsConst(valueNames))
                v.title += QLatin1Char(' ') + valueName;
        }
        if (v.count > 1) {
            for (int i = 1; i < entries.size(); ++i) {
                const QJsonObject further = entries.at(i).toObject();
                const int price = priceOf(further, 0, false, roundUp);
                if (price >= 1 && (running == 0 || running > price))
                    running = price;
                QStringList valueNames;
                if (!attributeNames(further, valueNames, nullptr))
                    return false;
                QString label = itemName;
                for (const QString &valueName : qAsConst(valueNames))
                    label += QLatin1Char(' ') + valueName;
                if (stockOf(further) > 0)
                    v.availableLines << label + QStringLiteral(": ") + QString::number(price) + QStringLiteral("€");
            }
        }
        v.price = running;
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
                if (it.value().isString()) {
                    value = it.value().toString();
                    value.remove(QStringLiteral("<br>"));
                    value.remove(QStringLiteral("</br>"));
                    value.remove(QStringLiteral("<br/>"));
                } else if (it.value().isDouble()) {
                    value = numberText(it.value().toDouble());
                } else {
                    continue;
                }
                v.description.replace(QLatin1Char('[') + it.key() + QLatin1Char(']'), value);
            }
        }
    }
    Statics::FixItRep(v.description, v.sku, fix);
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
    QJsonArray source = v.variation.value(QStringLiteral("images")).toArray();
    if (source.isEmpty())
        source = v.item.value(QStringLiteral("itemImages")).toArray();
    ShopJson::sortByIntMember(source, QStringLiteral("position"));
    QList<ArticleStore::Picture> pictures;
    for (int i = m_skipFirstPicture ? 1 : 0; i < source.size(); ++i) {
        const QJsonObject image = source.at(i).toObject();
        pictures << ArticleStore::Picture{
            image.value(QStringLiteral("url")).toString(),
            PictureFile::reducedFileName(v.externalId + QLatin1Char('_')
                                         + image.value(QStringLiteral("cleanImageName")).toString())};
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
        if (!v.rows.isEmpty() || (stockRule && v.stock <= 0) || v.categories.isEmpty()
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
    for (const DbRow &row : qAsConst(v.rows)) {
        const int id = row.value(QStringLiteral("id")).toInt();
        const int folder = row.value(QStringLiteral("folder")).toInt();
        const QString title = row.value(QStringLiteral("title")).toString();
        const QString description = row.value(QStringLiteral("desc")).toString();
        // A title cut by a marketplace still counts as the same: only its first 65 characters are compared.
        const bool changed = row.value(QStringLiteral("price")).toInt() != v.price
            || title.left(65) != v.title.left(65) || description != v.description;
        if (w.overwriteAll == 1 && changed) {
            QMap<QString, QVariant> columns;
            if (row.value(QStringLiteral("price")).toString() != QString::number(v.price))
                columns.insert(QStringLiteral("price"), v.price);
            if (title != v.title)
                columns.insert(QStringLiteral("title"), v.title);
            if (description != v.description)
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
        if (!*interfaceFolder)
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
