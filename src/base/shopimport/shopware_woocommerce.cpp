// WooCommerce categories: read page by page through the shop's REST interface,
// stored from the top of the tree once the list is complete.
#include "shopimport/interfacefolders.h"
#include "shopimport/shopjson.h"
#include "shopimport/shopware.h"

#include "common/listingpage.h"
#include "common/outsidefield.h"
#include "common/pageguard.h"
#include "common/statics.h"

#include <QDebug>
#include <QSet>
#include <QUrl>

QString Shopware::wooCommerceUrl(const QString &pathAndQuery) const
{
    // Key and secret are the only authentication; encoded, so no character of theirs ends the query.
    return shopUrl + QStringLiteral("/wp-json/wc/") + apiVersion + pathAndQuery
        + (pathAndQuery.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?"))
        + QStringLiteral("consumer_key=") + QString::fromLatin1(QUrl::toPercentEncoding(apiUser))
        + QStringLiteral("&consumer_secret=") + QString::fromLatin1(QUrl::toPercentEncoding(apiSecret));
}

bool Shopware::GetCategoriesFromWooCommerce(Dbfunc &db)
{
    lastError = QStringLiteral("");
    InterfaceFolders folders(db, uid, InterfaceFolders::wooCommerce());
    if (!openInterfaceFolders(db, folders))
        return false;
    int totalPages = 2;
    bool totalReported = false;
    QString previous;
    QJsonArray collected;
    QSet<QString> listed;
    PageGuard guard("WooCommerce", PageGuard::kMaxShopItems);
    // Once the shop states its page count, the pages up to the last travel side by side.
    PagesAhead pages(
        *this,
        [this](int page) {
            return wooCommerceUrl(QStringLiteral("/products/categories?per_page=100&orderby=id&order=asc&page=")
                                  + QString::number(page));
        },
        120);
    while (true) {
        const int page = pages.page();
        // A shop without a page count, or one that grew meanwhile, may bring more pages than said.
        const int shownTotal = qMax(totalPages, page);
        emit getStatus(tr("Lese Kategorien (%1/%2)").arg(page).arg(shownTotal), shownTotal, page);
        QMap<QString, QString> headers;
        QJsonValue value;
        const QString reply = pages.take(&headers, &value);
        if (headers.contains(QStringLiteral("X-WP-TotalPages"))) {
            // A page count that is none tells nothing of where the list ends.
            qint64 stated = 0;
            if (!statedCount(headers.value(QStringLiteral("X-WP-TotalPages")), stated))
                return walkPageFailed(guard, page == 1,
                                      tr("Der Shop nennt keine lesbare Seitenzahl (%1).")
                                          .arg(headers.value(QStringLiteral("X-WP-TotalPages")).left(40)));
            totalPages = int(qMin<qint64>(stated, PageGuard::kMaxShopItems));
            totalReported = true;
            pages.stated(totalPages);
        }
        // A shop that answers every page number with the same list has sent it all.
        if (!reply.isEmpty() && reply == previous) {
            guard.reachedEnd();
            break;
        }
        previous = reply;
        // Also a time-out: the list would be incomplete, and nothing of it is stored.
        const FieldRead<QJsonArray> listedPage = OutsideField::array(value);
        if (!listedPage.ok())
            return walkPageFailed(guard, page == 1, unusableReply(reply));
        const QJsonArray &list = listedPage.value();
        // A page without categories ends the list, unless the shop's page count names more.
        if (!guard.more(list.size(), totalReported && page <= totalPages)) {
            if (guard.cutShort())
                return walkCutShort(guard);
            break;
        }
        QStringList ids;
        for (const QJsonValue &category : list) {
            // A category listed again (pages that shifted meanwhile) is taken once; one without a
            // readable id is left out.
            const FieldRead<QString> id = ShopJson::id(ShopJson::member(category, QStringLiteral("id")));
            if (!id.ok()) {
                qWarning().noquote() << "WooCommerce category without a readable id left out";
                continue;
            }
            ids << id.value();
            if (!listed.contains(id.value())) {
                listed.insert(id.value());
                collected.append(category);
            }
        }
        // Only the categories read already, each time with another count: the list would never end.
        if (!guard.bringsNew(ids))
            return walkCutShort(guard);
        if (totalReported && page >= totalPages) {
            guard.reachedEnd();
            break;
        }
        // Past the page count stated, or without one: one page ahead.
        pages.sendNext();
    }
    emit getStatus(tr("Lese Kategorien (%1/%2)").arg(100).arg(100), 100, 100);
    const bool started = db.beginWork();
    FillFromParentWooCommerce(folders, collected, 0);
    return commitFolders(db, folders, started);
}

void Shopware::FillFromParentWooCommerce(InterfaceFolders &folders, const QJsonArray &list, int parent)
{
    // A category whose id, parent or name can't be read leaves its folder as it is (and its
    // children where they are); a category without parent is one at the top.
    QList<qint64> ids;
    QList<qint64> parents;
    QStringList names;
    for (const QJsonValue &value : list) {
        const FieldRead<QJsonObject> category = OutsideField::object(value);
        if (!category.ok())
            continue;
        const FieldRead<qint64> id = OutsideField::whole(category.value(), QStringLiteral("id"));
        const QJsonValue parentValue = category.value().value(QStringLiteral("parent"));
        const FieldRead<qint64> parentId = parentValue.isUndefined() || parentValue.isNull()
            ? FieldRead<qint64>::read(0)
            : OutsideField::whole(parentValue);
        const FieldRead<QString> name = OutsideField::text(category.value(), QStringLiteral("name"));
        if (!id.ok() || !parentId.ok() || !name.ok()) {
            qWarning().noquote() << "WooCommerce category not read whole, its folder stays";
            continue;
        }
        ids << id.value();
        parents << parentId.value();
        names << name.value();
    }
    for (const int index : categoryTreeOrder(ids, parents, parent))
        folders.store(QString::number(ids.at(index)), QString::number(parents.at(index)),
                      Statics::FixHtml(names.at(index)));
}
