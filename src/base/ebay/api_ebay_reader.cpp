// The listing reader of the eBay client: the page count, one page of listings with
// the details of the new ones, and the price directives of the correction text.
#include "ebay/api_ebay.h"

#include "common/listingpage.h"
#include "common/numberrange.h"
#include "common/mynetworkaccessmanager.h"
#include "common/outsidefield.h"
#include "common/pageguard.h"
#include "common/statics.h"
#include "workers/threadhelper.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLocale>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

bool acknowledged(const QString &reply)
{
    return reply.contains(QLatin1String("<Ack>Succ")) || reply.contains(QLatin1String("<Ack>Warning"));
}

// The whole-number value of a directive such as MINPRICE[20]; 0 when there is none.
int directiveValue(const QString &text, const QString &directive)
{
    if (!text.contains(directive))
        return 0;
    return Statics::getstr(text, directive, QStringLiteral("]")).toInt();
}

// Descriptions come HTML-escaped inside the XML text.
QString unescapedDescription(QString text)
{
    static const QList<QPair<QString, QString>> entities{
        {QStringLiteral("&quot;"), QStringLiteral("\"")}, {QStringLiteral("&gt;"), QStringLiteral(">")},
        {QStringLiteral("&lt;"), QStringLiteral("<")},    {QStringLiteral("&euro;"), QStringLiteral("€")},
        {QStringLiteral("&uuml;"), QStringLiteral("ü")},  {QStringLiteral("&Uuml;"), QStringLiteral("Ü")},
        {QStringLiteral("&auml;"), QStringLiteral("ä")},  {QStringLiteral("&Auml;"), QStringLiteral("Ä")},
        {QStringLiteral("&ouml;"), QStringLiteral("ö")},  {QStringLiteral("&Ouml;"), QStringLiteral("Ö")},
        {QStringLiteral("&szlig;"), QStringLiteral("ß")}};
    for (const auto &entity : entities)
        text.replace(entity.first, entity.second);
    return text;
}

// One listing of a page of GetSellerList; its numbers as read, or not.
struct Listing
{
    QString id;
    FieldRead<double> startPrice = FieldRead<double>::absent();
    QString startTime;
    FieldRead<int> duration = FieldRead<int>::absent();
    FieldRead<qint64> quantity = FieldRead<qint64>::absent();
    FieldRead<qint64> quantitySold = FieldRead<qint64>::absent();
    QString site;
    QString categoryId;

    // What it still has to sell; unread where a quantity can't be read.
    FieldRead<int> left() const
    {
        int number = 0;
        if (!quantity.ok() || !quantitySold.ok()
            || !wholeNumberOf(double(quantity.value() - quantitySold.value()), number))
            return FieldRead<int>::otherType();
        return FieldRead<int>::read(number);
    }
};

} // namespace

QSet<QString> ListingClaims::claim(const QStringList &ids)
{
    QMutexLocker lock(&m_mutex);
    QSet<QString> fresh;
    for (const QString &id : ids) {
        if (!m_claimed.contains(id)) {
            m_claimed.insert(id);
            fresh.insert(id);
        }
    }
    return fresh;
}

void Api_Ebay::setReader(int page, const QString &interfaceUid, const QSet<QString> &knownExternalIds,
                         bool germanyOnly, const QString &site, const QString &from, const QString &to,
                         const QStringList &skippedCategories, const QString &correctionText,
                         const std::shared_ptr<ListingClaims> &pageClaims)
{
    if (pageClaims)
        claims = pageClaims;
    pageNumber = page;
    uid = interfaceUid;
    knownIds = knownExternalIds;
    onlyGermany = germanyOnly;
    siteId = site;
    endTimeFrom = from;
    endTimeTo = to;
    skipCats = skippedCategories;
    fixText = correctionText;
}

FieldRead<int> Api_Ebay::durationDays(QString text)
{
    for (const char *prefix : {"Days_", "DAYS_", "Day_", "DAY_"})
        text.remove(QLatin1String(prefix));
    text.replace(QLatin1String("GTC"), QLatin1String("30"));
    const FieldRead<qint64> days = OutsideField::wholeText(text);
    int number = 0;
    if (!days.ok() || days.value() < 0 || !wholeNumberOf(double(days.value()), number))
        return days.state() == FieldState::Absent ? FieldRead<int>::absent() : FieldRead<int>::otherType();
    return FieldRead<int>::read(number);
}

int Api_Ebay::discountedPrice(int price, double startPrice, const QString &correctionText)
{
    QString rest = correctionText;
    const QString marker = QStringLiteral("DISCOUNT[");
    while (rest.contains(marker)) {
        const QStringList parts = Statics::getstr(rest, marker, QStringLiteral("]")).split(QLatin1Char('|'));
        if (parts.size() == 3) {
            QString amountText = parts.at(0);
            const bool percent = amountText.contains(QLatin1Char('%'));
            amountText.remove(QLatin1Char('%'));
            const double amount = Statics::FixPriceToDouble(amountText);
            const double lowest = Statics::FixPriceToDouble(parts.at(1));
            const double highest = Statics::FixPriceToDouble(parts.at(2));
            if (lowest <= startPrice && startPrice <= highest) {
                const double newPrice = percent ? (100 - amount) * (startPrice / 100) : startPrice - amount;
                // A discount beyond the price gives none: the price stays.
                const FieldRead<int> discounted =
                    Statics::WholePrice(QLocale::c().toDouble(QString::number(newPrice, 'g', 6)), true, false);
                if (discounted.ok())
                    price = discounted.value();
                else
                    qWarning().noquote() << "eBay discount leaves no price, the price stays";
            }
        }
        rest = Statics::getstr(rest, marker, QString());
    }
    return price;
}

int Api_Ebay::getMyeBaySellingPageCount(QString site, QString time1, QString time2)
{
    const QString reply =
        call(manager, QStringLiteral("GetSellerList"), QStringLiteral("967"), site, [&](QXmlStreamWriter &xml) {
            xml.writeTextElement(QStringLiteral("ErrorLanguage"), QStringLiteral("de_DE"));
            xml.writeTextElement(QStringLiteral("IncludeWatchCount"), QStringLiteral("false"));
            xml.writeTextElement(QStringLiteral("EndTimeFrom"), time1);
            xml.writeTextElement(QStringLiteral("EndTimeTo"), time2);
            xml.writeStartElement(QStringLiteral("Pagination"));
            xml.writeTextElement(QStringLiteral("EntriesPerPage"), QString::number(kListingsPerPage));
            xml.writeTextElement(QStringLiteral("PageNumber"), QStringLiteral("1"));
            xml.writeEndElement();
            xml.writeTextElement(QStringLiteral("OutputSelector"), QStringLiteral("PaginationResult.TotalNumberOfPages"));
            xml.writeTextElement(QStringLiteral("OutputSelector"), QStringLiteral("ItemArray.Item.ItemID"));
        });
    if (reply.contains(QLatin1String("<Ack>Failure</Ack>")))
        lastError = longMessage(reply);
    else if (lastError.isEmpty() && !acknowledged(reply))
        lastError = tr("Die Antwort von eBay konnte nicht gelesen werden.");
    if (!lastError.isEmpty()) {
        qWarning().noquote() << "eBay page count:" << lastError;
        return 0;
    }
    qint64 pages = -1;
    QXmlStreamReader xml(reply);
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("TotalNumberOfPages"))
            continue;
        const QString stated = xml.readElementText();
        // A count that is none says nothing of the listing, least of all that it is empty.
        if (!statedCount(stated, pages)) {
            lastError = tr("Die Antwort von eBay nennt keine lesbare Seitenzahl (%1).").arg(stated.left(40));
            return 0;
        }
    }
    if (xml.hasError())
        lastError = xml.errorString();
    else if (pages < 0)
        lastError = tr("Die Antwort von eBay nennt keine Seitenzahl.");
    if (!lastError.isEmpty()) {
        qWarning().noquote() << "eBay page count:" << lastError;
        return 0;
    }
    // 50 listings to a page: a count beyond what any account holds would start a reader per page.
    if (pages > PageGuard::kMaxItems / kListingsPerPage) {
        qWarning() << "eBay page count" << pages << "refused";
        lastError = tr("Die Antwort von eBay nennt %1 Seiten; so viele Anzeigen hat kein Konto.").arg(pages);
        return 0;
    }
    return int(pages);
}

void Api_Ebay::getMyeBaySelling()
{
    auto *run = new MyNetworkAccessManager;
    const QString reply =
        call(run, QStringLiteral("GetSellerList"), QStringLiteral("967"), siteId, [this](QXmlStreamWriter &xml) {
            xml.writeTextElement(QStringLiteral("ErrorLanguage"), QStringLiteral("de_DE"));
            xml.writeTextElement(QStringLiteral("WarningLevel"), QStringLiteral("High"));
            xml.writeTextElement(QStringLiteral("DetailLevel"), QStringLiteral("ReturnAll"));
            xml.writeTextElement(QStringLiteral("IncludeWatchCount"), QStringLiteral("true"));
            xml.writeTextElement(QStringLiteral("EndTimeFrom"), endTimeFrom);
            xml.writeTextElement(QStringLiteral("EndTimeTo"), endTimeTo);
            xml.writeStartElement(QStringLiteral("Pagination"));
            xml.writeTextElement(QStringLiteral("EntriesPerPage"), QString::number(kListingsPerPage));
            xml.writeTextElement(QStringLiteral("PageNumber"), QString::number(pageNumber));
            xml.writeEndElement();
            for (const char *selector :
                 {"PaginationResult.TotalNumberOfEntries", "PaginationResult.TotalNumberOfPages", "ItemArray.Item.ItemID",
                  "ItemArray.Item.StartPrice", "ItemArray.Item.ListingDetails.StartTime",
                  "ItemArray.Item.ListingDuration", "ItemArray.Item.SellingStatus.QuantitySold",
                  "ItemArray.Item.Quantity", "ItemArray.Item.Site", "ItemArray.Item.PrimaryCategory.CategoryID"})
                xml.writeTextElement(QStringLiteral("OutputSelector"), QLatin1String(selector));
        });
    if (!acknowledged(reply)) {
        const QString message = longMessage(reply);
        // Without an answer of eBay the network's reason is the only one there is.
        emit sendAnError(message.isEmpty() ? lastError : message);
        if (!message.isEmpty())
            lastError = message;
        else if (lastError.isEmpty())
            lastError = tr("Die Antwort von eBay konnte nicht gelesen werden.");
    }
    if (!lastError.isEmpty()) {
        delete run;
        emit sendPageFailed(pageNumber, lastError);
        emit rdone();
        emit finished();
        return;
    }
    QList<AdItem> full;
    QList<AdItem> quantities;
    QStringList listed;
    bool statesMore = true;
    qint64 statedEntries = -1;
    bool stopped = false;
    const bool whole = readPage(reply, full, quantities, listed, statesMore, statedEntries, run, stopped);
    delete run;
    if (!stopped) {
        emit sendAdItems(full, uid);
        emit sendQuantityOnly(quantities, uid);
        if (whole)
            emit sendPageListed(listed, statesMore, statedEntries);
        else
            emit sendPageFailed(pageNumber, lastError);
    }
    // Also after a stop at shut-down: the worker's wait for its readers ends with it.
    emit rdone();
    emit finished();
}

bool Api_Ebay::readPage(const QString &reply, QList<AdItem> &full, QList<AdItem> &quantities, QStringList &listed,
                        bool &statesMore, qint64 &statedEntries, MyNetworkAccessManager *network, bool &stopped)
{
    // The page is read whole before any detail is asked for: a page that is none, or that
    // repeats another, costs no detail request.
    QString statedPagesText;
    QString statedEntriesText;
    bool paginated = false;
    int withoutId = 0;
    QList<Listing> listings;
    Listing listing;
    QXmlStreamReader xml(reply);
    while (!xml.atEnd() && !xml.hasError()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const auto name = xml.name();
            // Every listing starts afresh: a value of the one before must not carry over.
            if (name == QLatin1String("Item"))
                listing = Listing();
            else if (name == QLatin1String("ItemID"))
                listing.id = xml.readElementText();
            else if (name == QLatin1String("StartPrice"))
                listing.startPrice = OutsideField::decimalText(xml.readElementText());
            else if (name == QLatin1String("StartTime"))
                listing.startTime = xml.readElementText();
            else if (name == QLatin1String("ListingDuration"))
                listing.duration = durationDays(xml.readElementText());
            else if (name == QLatin1String("Quantity"))
                listing.quantity = OutsideField::wholeText(xml.readElementText());
            else if (name == QLatin1String("QuantitySold"))
                listing.quantitySold = OutsideField::wholeText(xml.readElementText());
            else if (name == QLatin1String("Site"))
                listing.site = xml.readElementText();
            else if (name == QLatin1String("CategoryID"))
                listing.categoryId = xml.readElementText();
            else if (name == QLatin1String("PaginationResult"))
                paginated = true;
            else if (name == QLatin1String("TotalNumberOfPages"))
                statedPagesText = xml.readElementText();
            else if (name == QLatin1String("TotalNumberOfEntries"))
                statedEntriesText = xml.readElementText();
            continue;
        }
        if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("Item")) {
            if (!listing.id.trimmed().isEmpty())
                listed << listing.id;
            else
                ++withoutId;
            listings << listing;
        }
    }
    const bool broken = xml.hasError();
    if (broken) {
        // A broken page: what was read stays, but the worker must not take the run as complete.
        lastError = xml.errorString();
        qWarning().noquote() << "eBay listing page" << pageNumber << "unreadable:" << lastError;
        emit sendAnError(lastError);
    } else {
        qint64 statedPages = -1;
        // The listing's pagination is what makes the answer a page of it.
        if (!paginated)
            lastError = tr("Die Antwort von eBay enthält die Liste nicht.");
        else if ((!statedPagesText.isNull() && !statedCount(statedPagesText, statedPages))
                 || (!statedEntriesText.isNull() && !statedCount(statedEntriesText, statedEntries)))
            lastError = tr("Die Antwort von eBay nennt keine lesbare Anzahl.");
        if (!lastError.isEmpty()) {
            qWarning().noquote() << "eBay listing page" << pageNumber << "is no page:" << lastError;
            return false;
        }
        if (statedPages >= 0 || statedEntries >= 0)
            statesMore = pageNumber <= statedPages || statedEntries > qint64(pageNumber - 1) * kListingsPerPage;
    }

    // A listing that can't be read whole: the worker takes no ad for vanished in this run and
    // tells the seller why.
    const auto notWhole = [this](const QString &why) {
        qWarning().noquote() << "eBay listing page" << pageNumber << "not read whole:" << why;
        emit sendAnError(why);
    };
    // A listing without its id may be any of the seller's.
    if (withoutId > 0)
        notWhole(tr("Anzeigen ohne lesbare Nummer: %1").arg(withoutId));
    const int minPrice = directiveValue(fixText, QStringLiteral("MINPRICE["));
    const int maxPrice = directiveValue(fixText, QStringLiteral("MAXPRICE["));
    const QSet<QString> claimed = claims->claim(listed);
    for (const Listing &read : qAsConst(listings)) {
        const QString externalId = uid + QLatin1Char('_') + read.id;
        if (read.id.trimmed().isEmpty() || skipCats.contains(read.categoryId)) {
            // skipped
        } else if (knownIds.contains(externalId)) {
            // A quantity that can't be read leaves the ads' quantity as it is.
            const FieldRead<int> left = read.left();
            if (!left.ok()) {
                notWhole(tr("Anzeige %1: Menge nicht lesbar").arg(read.id));
                continue;
            }
            AdItem item;
            item.id = read.id;
            item.quantity = left.value();
            quantities << item;
        } else if (claimed.contains(read.id)) {
            // A listing another page named first is read in full by that page's reader. One whose
            // price, quantity or duration can't be read is not taken this run.
            const FieldRead<int> left = read.left();
            if (!left.ok() || !read.startPrice.ok() || !read.duration.ok()) {
                notWhole(tr("Anzeige %1: Preis, Menge oder Laufzeit nicht lesbar").arg(read.id));
                continue;
            }
            const double startPrice = read.startPrice.value();
            bool take = !(onlyGermany && read.site != QLatin1String("Germany"));
            if (minPrice != 0 && startPrice > 0 && minPrice > startPrice)
                take = false;
            if (maxPrice != 0 && startPrice > maxPrice)
                take = false;
            if (take) {
                AdItem item;
                item.id = read.id;
                item.starttime = Statics::FixDateTimeOrDefault(read.startTime, QDateTime::currentDateTime());
                item.enddate = item.starttime.addDays(read.duration.value());
                item.quantity = left.value();
                if (getItem(&item, network)) {
                    item.price = discountedPrice(item.price, startPrice, fixText);
                    full << item;
                }
            }
        }
        if (ThreadHelper::isAppDown()) {
            stopped = true;
            return false;
        }
    }
    return !broken;
}

bool Api_Ebay::getItem(AdItem *item, MyNetworkAccessManager *network)
{
    const QString reply =
        call(network, QStringLiteral("GetItem"), QStringLiteral("967"), QStringLiteral("77"), [item](QXmlStreamWriter &xml) {
            xml.writeTextElement(QStringLiteral("ErrorLanguage"), QStringLiteral("de_DE"));
            xml.writeTextElement(QStringLiteral("WarningLevel"), QStringLiteral("High"));
            xml.writeTextElement(QStringLiteral("ItemID"), item->id);
            xml.writeTextElement(QStringLiteral("IncludeCrossPromotion"), QStringLiteral("false"));
            for (const char *selector :
                 {"Item.Description", "Item.SKU", "Item.PictureDetails", "Item.Title", "Item.SellingStatus.CurrentPrice",
                  "Item.PrimaryCategory", "Item.ItemSpecifics", "Item.ConditionDisplayName",
                  "Item.ProductListingDetails.EAN"})
                xml.writeTextElement(QStringLiteral("OutputSelector"), QLatin1String(selector));
            xml.writeTextElement(QStringLiteral("DetailLevel"), QStringLiteral("ReturnAll"));
            xml.writeTextElement(QStringLiteral("IncludeItemSpecifics"), QStringLiteral("true"));
        });
    if (!acknowledged(reply)) {
        const QString message = longMessage(reply);
        emit sendAnError(message.isEmpty() ? lastError : message);
        if (!message.isEmpty())
            lastError = message;
        else if (lastError.isEmpty())
            lastError = tr("Die Antwort von eBay konnte nicht gelesen werden.");
    }
    if (!lastError.isEmpty())
        return false;

    QString ack = QStringLiteral("Failure");
    QString message;
    FieldRead<int> price = FieldRead<int>::absent();
    QString specificName;
    QStringList specificLines;
    bool inSpecifics = false;
    QXmlStreamReader xml(reply);
    while (!xml.atEnd() && !xml.hasError()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("ItemSpecifics"))
            inSpecifics = false;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("ItemSpecifics")) {
            inSpecifics = true;
        } else if (name == QLatin1String("Ack")) {
            ack = xml.readElementText();
        } else if (name == QLatin1String("LongMessage")) {
            message = xml.readElementText();
        } else if (name == QLatin1String("Description")) {
            item->desc = unescapedDescription(xml.readElementText());
        } else if (name == QLatin1String("PictureURL")) {
            item->images << xml.readElementText();
        } else if (name == QLatin1String("SKU")) {
            item->sku = xml.readElementText();
        } else if (name == QLatin1String("ConditionDisplayName")) {
            item->condition = xml.readElementText();
        } else if (name == QLatin1String("EAN")) {
            item->ean = xml.readElementText();
        } else if (name == QLatin1String("Title")) {
            item->title = xml.readElementText();
        } else if (name == QLatin1String("CurrentPrice")) {
            price = Statics::WholePrice(OutsideField::decimalText(xml.readElementText()), true, false);
        } else if (name == QLatin1String("CategoryID")) {
            item->catid = xml.readElementText();
        } else if (name == QLatin1String("CategoryName")) {
            QString category = xml.readElementText();
            if (category.size() > 30)
                category = QStringLiteral("...") + category.right(50);
            item->catname = category;
        } else if (inSpecifics && name == QLatin1String("Name")) {
            specificName = xml.readElementText();
        } else if (inSpecifics && name == QLatin1String("Value")) {
            const QString value = xml.readElementText();
            item->specifics.insert(specificName, value);
            specificLines << specificName + QStringLiteral(": ") + value;
        }
    }
    if (!xml.hasError()) {
        item->specifics.insert(QStringLiteral("ItemSpecifics"), specificLines.join(QLatin1Char('\r')));
        item->specifics.insert(QStringLiteral("Title"), item->title);
    } else {
        qWarning() << "Error Type:" << xml.error();
        qWarning() << "Error String:" << xml.errorString();
        qWarning() << "Line Number:" << xml.lineNumber();
        qWarning() << "Column Number:" << xml.columnNumber();
        qWarning() << "Char. Offset:" << xml.characterOffset();
        qWarning() << "Qualified Name:" << xml.qualifiedName();
        lastError = xml.errorString();
        emit sendAnError(lastError);
    }
    if (ack == QLatin1String("Failure"))
        lastError = message;
    if (!lastError.isEmpty())
        return false;
    // A listing without its title or price is not taken this run; the seller hears why.
    if (item->title.trimmed().isEmpty() || !price.ok()) {
        const QString missing = tr("Anzeige %1: %2 nicht lesbar")
                                    .arg(item->id, item->title.trimmed().isEmpty() ? tr("Titel") : tr("Preis"));
        qWarning().noquote() << "eBay listing" << item->id << "not read whole";
        emit sendAnError(missing);
        return false;
    }
    item->price = price.value();
    return true;
}
