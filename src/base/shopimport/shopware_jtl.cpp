// JTL-Wawi: the database connection, the category import, the ad text and the article
// import. Everything read from JTL-Wawi is read before a unit of work begins, so no
// statement to the outside database runs while the program's database is locked.
#include "shopimport/articlestore.h"
#include "shopimport/interfacefolders.h"
#include "shopimport/shopjson.h"
#include "shopimport/shopware.h"

#include "adlist/foldernode.h"
#include "common/statics.h"
#include "storage/aditem.h"
#include "workers/threadhelper.h"

#include <QDate>
#include <QDebug>
#include <QScopeGuard>
#include <QSet>

#include <memory>

namespace {

constexpr int kPageSize = 50;
constexpr int kMaxJtlPictures = 19;

QString value(const DbRow &row, const char *column)
{
    return row.value(QLatin1String(column)).toString();
}

int number(const DbRow &row, const char *column)
{
    return row.value(QLatin1String(column)).toInt();
}

void fillTags(QString &text, const AdItem &item, bool vatBeforeNet)
{
    text.replace(QLatin1String("[id]"), item.id);
    text.replace(QLatin1String("[desc]"), item.desc);
    text.replace(QLatin1String("[sku]"), item.sku);
    text.replace(QLatin1String("[title]"), item.title);
    text.replace(QLatin1String("[price]"), item.grossprice);
    if (vatBeforeNet) {
        text.replace(QLatin1String("[vat]"), item.vat);
        text.replace(QLatin1String("[netprice]"), item.netprice);
    } else {
        text.replace(QLatin1String("[netprice]"), item.netprice);
        text.replace(QLatin1String("[vat]"), item.vat);
    }
    text.replace(QLatin1String("[childs]"), item.childs);
}

// The text between the markers is a heading, shown only above existing property lines.
void fillPropertyBlock(QString &text, const QString &open, const QString &close, const QString &properties)
{
    const QString inner = Statics::getstr(text, open, close);
    text.replace(open + inner + close, properties.isEmpty() ? QString() : inner + QLatin1Char('\n') + properties);
}

void collapse(QString &text, const QString &run, const QString &shorter)
{
    while (text.contains(run))
        text.replace(run, shorter);
}

// One article of a page, with everything read before the page's unit.
struct JtlArticle
{
    std::shared_ptr<AdItem> item;
    // What the reader could not read: the ads keep it, a new article without its title, price or
    // stock is not imported.
    ShopJson::UnreadFields unread;
    QString externalId;
    QString description;
    bool known = false;
    bool skipped = false; // a new article without stock under a stock mode
    DbRows lookup;        // the article ad rows
    DbRows rows;          // every row of the external id, when texts are rewritten
    QList<bool> changed;  // per row
};

class JtlImport
{
public:
    JtlImport(Shopware &worker, Dbfunc &db, ArticleStore &store)
        : w(worker)
        , db(db)
        , store(store)
    {
    }

    // Reads what the article needs and keeps it for the next unit; false when the JTL-Wawi
    // database failed.
    bool add(JtlArticle article);
    // Writes the articles kept so far as one unit; false when the unit did not stand.
    bool flush();
    // Writes once enough articles wait: every commit waits for the disk.
    bool flushWhenFull() { return m_pending.size() < ArticleStore::kUnitArticles || flush(); }

    int failedArticles = 0;
    bool incomplete = false; // an article was not read whole: the stamp stays, so it is read again

private:
    void readPictures(AdItem &item);
    bool prepare(JtlArticle &article);
    bool writeNew(JtlArticle &article);
    bool writeKnown(JtlArticle &article);

    Shopware &w;
    Dbfunc &db;
    ArticleStore &store;
    QList<JtlArticle> m_pending;
};

void JtlImport::readPictures(AdItem &item)
{
    db.getJtlImages(item.id.toInt(), item, w.uid, w.pictureSource, w.pictureAccount, &w.refusedPictures());
    QString rest = w.fixText;
    while (rest.contains(QLatin1String("ADDIMAGE[")) && item.images.size() < kMaxJtlPictures) {
        const QString address = Statics::getstr(rest, QStringLiteral("ADDIMAGE["), QStringLiteral("]"));
        const QStringList stored = store.downloadPictures(
            {ArticleStore::Picture{address, Statics::HashString(address + item.id) + QStringLiteral(".jpg")}}, true);
        item.images << stored;
        rest = rest.mid(rest.indexOf(QLatin1String("ADDIMAGE[")) + 9);
    }
}

bool JtlImport::add(JtlArticle article)
{
    if (!prepare(article))
        return false;
    // The program's end stops the downloads: an article read meanwhile may miss pictures, and
    // the next run reads it again.
    if (!ThreadHelper::isAppDown())
        m_pending << article;
    return true;
}

bool JtlImport::prepare(JtlArticle &article)
{
    AdItem &item = *article.item;
    article.description = Shopware::jtlAdText(item, w.headerText, w.fixText);
    // The changed test compares the title as it is stored.
    item.title = ArticleStore::shopText(item.title);
    article.externalId = store.externalId(item.id);
    // Unread, the article is neither new nor known: it waits for the next run, whose refresh
    // stamp this run then does not write.
    const auto unread = [this, &article](const QString &error) {
        qWarning().noquote() << "JTL article" << article.externalId << "not read now:" << error;
        ++failedArticles;
        return false;
    };
    DbRead<DbRows> lookup = db.select(QStringLiteral("SELECT external_change, id ,quantity, folder, externalid FROM items "
                                                     "WHERE externalid=? AND (folder > 0 OR (folder = -2 AND folderold <> "
                                                     "-9 AND folderold <> -7 AND folderold<>-8) OR folder = -3) ORDER BY id"),
                                      {article.externalId});
    if (!lookup.ok())
        return unread(lookup.error());
    article.lookup = lookup.take();
    article.known = !article.lookup.isEmpty();
    if (article.unread.any()) {
        incomplete = true;
        store.tell(ShopJson::unreadReport(item.title.isEmpty() ? item.id : item.title, article.unread, article.known));
    }
    if (!article.known) {
        article.skipped = ShopJson::missesKey(article.unread)
            || (item.quantity <= 0 && (w.noStockAction == -9 || w.noStockAction == -8));
        if (!article.skipped)
            readPictures(item);
        return !db.jtlFailed;
    }
    if (w.overwriteAll != 1)
        return true;
    DbRead<DbRows> rows = db.select(QStringLiteral("SELECT * FROM items WHERE externalid=? ORDER BY id"), {article.externalId});
    if (!rows.ok())
        return unread(rows.error());
    article.rows = rows.take();
    bool anyChanged = false;
    for (const DbRow &row : qAsConst(article.rows)) {
        // What could not be read changes nothing.
        const QString stamp = value(row, "external_change");
        const bool changed = (!stamp.isEmpty() && stamp != item.external_change)
            || (!article.unread.contains(ShopJson::priceField()) && number(row, "price") != item.price)
            || (!article.unread.contains(ShopJson::titleField()) && value(row, "title") != item.title);
        article.changed << changed;
        anyChanged = anyChanged || changed;
    }
    if (anyChanged)
        readPictures(item);
    return !db.jtlFailed;
}

bool JtlImport::writeNew(JtlArticle &article)
{
    const AdItem &item = *article.item;
    QStringList further;
    for (const int category : item.catids)
        further << QString::number(category);
    ArticleStore::Placement placement;
    if (!store.placeFolders(article.externalId, QString::number(item.folder), further, placement))
        return false;
    QMap<QString, QVariant> columns = store.pictureColumns(item.images, false);
    columns.insert(QStringLiteral("external_change"), item.external_change);
    columns.insert(QStringLiteral("title"), item.title);
    columns.insert(QStringLiteral("quantity"), item.quantity);
    columns.insert(QStringLiteral("sku"), item.sku);
    columns.insert(QStringLiteral("desc"), article.description);
    columns.insert(QStringLiteral("externalid"), article.externalId);
    columns.insert(QStringLiteral("folder"), placement.mainFolder);
    columns.insert(QStringLiteral("price"), item.price);
    columns.insert(QStringLiteral("pricetype"), 0);
    const QMap<QString, QVariant> accounts = store.targetAccountColumns();
    for (auto it = accounts.cbegin(); it != accounts.cend(); ++it)
        columns.insert(it.key(), it.value());
    const int id = store.insertAd(columns);
    if (id <= 0 || !store.addPlatformRows(id) || !store.applyCategoryDefaults(placement.mainFolder, id))
        return false;
    for (const int folder : qAsConst(placement.furtherFolders))
        store.count(folder, 1);
    store.count(placement.mainFolder, 1);
    if (!store.addNewAdEntry(item.price, item.title, QStringLiteral("newjtl"), id))
        return false;
    return !w.addNewAuto || store.queueNewAd(id, placement.mainFolder);
}

bool JtlImport::writeKnown(JtlArticle &article)
{
    const AdItem &item = *article.item;
    if (!article.unread.contains(ShopJson::stockField())
        && !db.executeSQL(QStringLiteral("UPDATE items SET quantity=? WHERE externalid=? AND quantity<>?"),
                          {item.quantity, article.externalId, item.quantity}))
        return false;
    QStringList further;
    for (const int category : item.catids)
        further << QString::number(category);
    ArticleStore::Placement placement;
    if (!store.uncountLinks(article.externalId)
        || !store.placeFolders(article.externalId, QString::number(item.folder), further, placement, true))
        return false;
    // Ads waiting in the outbox or scheduled stay where they are.
    for (const DbRow &row : qAsConst(article.lookup)) {
        const int folder = number(row, "folder");
        if (folder <= 0 || placement.mainFolder <= 0 || folder == placement.mainFolder)
            continue;
        if (!db.executeSQL(QStringLiteral("UPDATE items SET folder = ? WHERE id = ?"),
                           {placement.mainFolder, row.value(QStringLiteral("id"))}))
            return false;
        store.count(folder, -1);
        store.count(placement.mainFolder, 1);
        qInfo() << "Hauptordner korrigiert";
    }
    if (w.overwriteAll != 1)
        return true;
    for (int i = 0; i < article.rows.size(); ++i) {
        const DbRow &row = article.rows.at(i);
        const QVariant id = row.value(QStringLiteral("id"));
        if (!article.changed.at(i)) {
            if (value(row, "external_change") != item.external_change
                && !store.update({{QStringLiteral("external_change"), item.external_change}}, QStringLiteral("id=?"),
                                 {id}))
                return false;
            continue;
        }
        QMap<QString, QVariant> columns = store.pictureColumns(item.images, true);
        columns.insert(QStringLiteral("external_change"), item.external_change);
        if (!article.unread.contains(ShopJson::titleField()))
            columns.insert(QStringLiteral("title"), item.title);
        columns.insert(QStringLiteral("desc"), article.description);
        columns.insert(QStringLiteral("sku"), item.sku);
        if (!article.unread.contains(ShopJson::priceField()))
            columns.insert(QStringLiteral("price"), item.price);
        if (!store.update(columns, QStringLiteral("id=?"), {id}))
            return false;
        const int folder = number(row, "folder");
        if ((folder == -9 || folder == -7) && !store.queueOnlineCopy(row))
            return false;
    }
    return true;
}

bool JtlImport::flush()
{
    if (m_pending.isEmpty())
        return true;
    store.beginPage();
    for (JtlArticle &article : m_pending) {
        if (article.skipped)
            continue;
        store.beginArticle();
        const bool written = article.known ? writeKnown(article) : writeNew(article);
        if (!written)
            ++failedArticles;
        store.endArticle(written, Shopware::tr("Der Artikel %1 konnte nicht gespeichert werden: %2")
                                      .arg(article.item->sku, db.lastError));
    }
    m_pending.clear();
    return store.endPage();
}

} // namespace

bool Shopware::connectJtl(Dbfunc &db, const QString &connection)
{
    return db.connectToJtl(connection, QString());
}

void Shopware::closeJtl(Dbfunc &db)
{
    db.closeJtl();
}

QString Shopware::jtlAdText(AdItem &item, const QString &descriptionTemplate, const QString &fixText)
{
    const bool withDescription = descriptionTemplate.contains(QLatin1String("[desc]"));
    const bool withVariants = descriptionTemplate.contains(QLatin1String("[childs]"));
    if (fixText.contains(QLatin1String("IGNOREPROPERTIES")))
        item.properties.clear();
    QString text = descriptionTemplate;
    fillTags(text, item, false);
    fillPropertyBlock(text, QStringLiteral("[properties]"), QStringLiteral("[/properties]"), item.properties);
    if (!withDescription)
        text += item.desc;
    Statics::FixIt(text, item.sku, fixText);
    fillTags(text, item, true);
    fillPropertyBlock(text, QStringLiteral("[properties]"), QStringLiteral("[/properties]"), item.properties);
    fillPropertyBlock(text, QStringLiteral("$properties$"), QStringLiteral("$/properties$"), item.properties);
    text.replace(QLatin1String("<br/>"), QLatin1String("\n"));
    collapse(text, QStringLiteral("\n\n\n"), QStringLiteral("\n\n"));
    collapse(text, QStringLiteral("\r\r\r"), QStringLiteral("\r\r"));
    collapse(text, QStringLiteral("\r\n\r\n\r\n"), QStringLiteral("\r\n\r\n"));
    if (!withVariants && !item.childs.isEmpty() && !fixText.contains(QLatin1String("HIDEVARIANTS[]")))
        text += QStringLiteral("\n\nVarianten:\n") + item.childs;
    if (fixText.contains(QLatin1String("ADDTOTITLE[")))
        item.title += QLatin1Char(' ')
            + Statics::getstr(fixText, QStringLiteral("ADDTOTITLE["), QStringLiteral("]")).trimmed();
    Statics::FixItRep(text, item.sku, fixText);
    return text;
}

bool Shopware::GetCategoriesFromJtl(Dbfunc &db)
{
    lastError = QStringLiteral("");
    InterfaceFolders folders(db, uid, InterfaceFolders::jtl());
    if (!openInterfaceFolders(db, folders))
        return false;
    db.jtlFailed = false;
    QStringList categoryIds;
    QList<FolderNode *> nodes = db.getJtlCategories(rootCategory, categoryIds);
    const auto freeNodes = qScopeGuard([&nodes] { qDeleteAll(nodes); });
    // Without a complete category list every folder would count as deleted.
    if (db.jtlFailed || categoryIds.isEmpty()) {
        lastError = db.jtlFailed ? tr("Die Kategorien konnten nicht aus JTL-Wawi gelesen werden: %1").arg(db.jtlError)
                                 : tr("JTL-Wawi hat keine Kategorien geliefert");
        return false;
    }
    const bool started = db.beginWork();
    bool ok = folders.removeDeletedCategories(QSet<QString>(categoryIds.cbegin(), categoryIds.cend()));
    for (const FolderNode *node : qAsConst(nodes)) {
        if (!ok)
            break;
        ok = folders.store(QString::number(node->id), QString::number(node->modul), node->name) > 0;
    }
    if (!ok) {
        if (!db.endWork(started, false))
            qWarning().noquote() << "JTL folders: the unit could not be rolled back:" << db.lastError;
        folders.takeRequests();
        lastError = tr("Die Ordner der Schnittstelle konnten nicht gespeichert werden: %1").arg(db.lastError);
        return false;
    }
    return commitFolders(db, folders, started);
}

bool Shopware::repairJtlFolders(Dbfunc &db)
{
    const DbRead<DbRows> rowsRead =
        db.select(QStringLiteral("SELECT externalid, id FROM items WHERE externalid LIKE ? ESCAPE '!' AND folder > 0 "
                                 "ORDER BY id"),
                  {Dbfunc::likeLiteral(uid + QLatin1Char('_')) + QLatin1Char('%')});
    if (!rowsRead.ok()) {
        lastError = tr("Die Ordner der Schnittstelle konnten nicht gelesen werden: %1").arg(rowsRead.error());
        return false;
    }
    const DbRows &rows = *rowsRead;
    // The categories first: nothing is read from JTL-Wawi while the unit holds the database.
    db.jtlFailed = false;
    QList<QStringList> categories;
    for (int i = 0; i < rows.size(); ++i) {
        emit getStatus(tr("Korrigiere Kategorien (%1/%2)").arg(i).arg(rows.size()), rows.size(), i);
        const QStringList parts = value(rows.at(i), "externalid").split(QLatin1Char('_'));
        categories << db.getJtlArticleCat(parts.value(1));
        if (db.jtlFailed) {
            lastError = tr("Die Kategorien konnten nicht aus JTL-Wawi gelesen werden: %1").arg(db.jtlError);
            return false;
        }
    }
    InterfaceFolders folders(db, uid, InterfaceFolders::jtl());
    if (!folders.load()) {
        lastError = tr("Die Ordner der Schnittstelle konnten nicht gelesen werden: %1").arg(db.lastError);
        return false;
    }
    const bool started = db.beginWork();
    bool ok = true;
    for (int i = 0; i < rows.size() && ok; ++i) {
        const QString externalId = value(rows.at(i), "externalid");
        const QString articleId = externalId.split(QLatin1Char('_')).value(1);
        ok = db.executeSQL(QStringLiteral("DELETE FROM itemstofolders WHERE item_id=?"), {externalId});
        bool mainFound = false;
        for (const QString &category : categories.at(i)) {
            const int folder = mainFound ? 0 : folders.folderId(category);
            if (folder > 0) {
                ok = ok && db.executeSQL(QStringLiteral("UPDATE items SET folder = ? WHERE id = ? AND folder <> ?"),
                                         {folder, rows.at(i).value(QStringLiteral("id")), folder});
                mainFound = true;
            } else {
                ok = ok && db.executeSQL(QStringLiteral("INSERT INTO itemstofolders (folder_id,item_id) VALUES (?,?)"),
                                         {folders.externalId(category), uid + QLatin1Char('_') + articleId});
            }
        }
        if (!mainFound)
            qWarning().noquote() << "no main category for" << value(rows.at(i), "id");
    }
    if (!db.endWork(started, ok)) {
        lastError = tr("Die Ordner der Schnittstelle konnten nicht gespeichert werden: %1").arg(db.lastError);
        return false;
    }
    // A counter that could not be counted keeps its number: the tree counts again when shown.
    const DbRead<DbRows> countedFolders =
        db.select(QStringLiteral("SELECT id, externalid FROM folders WHERE externalid <> '' ORDER BY id"));
    if (!countedFolders.ok())
        qWarning().noquote() << "JTL folders: the counters were not counted:" << countedFolders.error();
    for (const DbRow &folder : countedFolders.ok() ? *countedFolders : DbRows()) {
        // The value of each count, not its number of result rows (always one).
        const DbRead<QString> ads = db.selectOne(QStringLiteral("SELECT count(*) AS M FROM items WHERE folder = ?"),
                                                 {folder.value(QStringLiteral("id"))});
        const DbRead<QString> links = db.selectOne(QStringLiteral("SELECT count(*) AS M FROM itemstofolders WHERE folder_id = ?"),
                                                   {folder.value(QStringLiteral("externalid"))});
        if (!ads.ok() || !links.ok()) {
            qWarning().noquote() << "JTL folders: a counter was not counted:" << (ads.ok() ? links.error() : ads.error());
            continue;
        }
        emit ChangeFolderCount(number(folder, "id"), ads->toInt() + links->toInt(), true);
    }
    emit getStatus(tr("Erledigt"), 100, 100);
    return true;
}

bool Shopware::GetArticlesFromJtl(Dbfunc &db, int ebay, int marktde, int quoka, int kalaydo, int shpock, int willhaben)
{
    QString ignore;
    QString fix;
    if (!readRunOption(db, QStringLiteral("ignorejtl"), ignore) || !readRunOption(db, QStringLiteral("fixjtl"), fix))
        return false;
    // A one-time request whose option stays set would be carried out again at every pass.
    const auto cleared = [this, &db](const QString &option) {
        if (db.setOption(option, QString()))
            return true;
        lastError = tr("Die Einstellung %1 konnte nicht zurückgesetzt werden (%2)")
                        .arg(option, Dbfunc::failureCause(db.lastError));
        return false;
    };
    if (ignore == QLatin1String("1"))
        return cleared(QStringLiteral("ignorejtl"));
    if (fix == QLatin1String("1"))
        return cleared(QStringLiteral("fixjtl")) && repairJtlFolders(db);
    // Articles changed while the run goes on are read again by the next one.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    ArticleStore store(*this, db, uid);
    store.prepare();
    store.setAccounts(ebay, marktde, quoka, kalaydo, shpock, willhaben);

    const QVariantList uidPattern{Dbfunc::likeLiteral(uid + QLatin1Char('_')) + QLatin1Char('%')};
    const auto unread = [this](const DbRead<DbRows> &read) { return articlesUnread(read.error()); };
    QMap<QString, QString> knownStamps;
    const DbRead<DbRows> known = db.select(QStringLiteral("SELECT externalid,external_change,quantity,id FROM items WHERE "
                                                          "externalid LIKE ? ESCAPE '!' AND (folder > 0 OR (folder = -2 AND "
                                                          "folderold <> -9 AND folderold <> -7 AND folderold<>-8) OR "
                                                          "folder = -3) ORDER BY id"),
                                           uidPattern);
    const DbRead<DbRows> categoryRows =
        db.select(QStringLiteral("SELECT externalid FROM folders WHERE externalid LIKE ? ESCAPE '!' ORDER BY id"), uidPattern);
    if (!known.ok())
        return unread(known);
    if (!categoryRows.ok())
        return unread(categoryRows);
    for (const DbRow &row : *known) {
        const QString key = Statics::getstr(value(row, "externalid"), QStringLiteral("_"), QString());
        const QString stamp = value(row, "external_change") + QString::number(number(row, "quantity"));
        knownStamps.insert(key, knownStamps.contains(key) ? knownStamps.value(key) + QLatin1Char(',') + stamp : stamp);
    }
    QList<int> categories;
    for (const DbRow &row : *categoryRows) {
        const QStringList parts = value(row, "externalid").split(QLatin1Char('_'));
        const int category = parts.size() == 2 ? parts.at(1).toInt() : 0;
        if (category != 0)
            categories << category;
    }

    db.jtlFailed = false;
    const auto readFailed = [this, &db] {
        if (!db.jtlFailed)
            return false;
        lastError = tr("JTL-Wawi konnte nicht gelesen werden: %1").arg(db.jtlError);
        return true;
    };
    QMap<int, int> stock;
    const int stockCount = db.getJTLStockCount();
    if (!fixText.contains(QLatin1String("SKIPSTOCK"))) {
        int position = 0;
        for (int step = kPageSize;; step += kPageSize) {
            const bool more = db.getJtlStock(position, stock);
            emit getStatus(tr("Aktualisiere JTL Lager (%1/%2)").arg(step).arg(stockCount), stockCount, step);
            if (!more)
                break;
        }
    }
    if (readFailed())
        return false;
    lastError = QStringLiteral("");
    const int pages = db.getJtlArticlesTotalCount(categories, fixText) / kPageSize;
    qInfo() << "JTL Total" << pages;

    Dbfunc::JtlArticleQuery query;
    query.priceSource = priceSource;
    query.descriptionSource = descriptionSource;
    query.titleSource = titleSource;
    query.roundDown = roundDown;
    query.noVariants = noVariants;
    query.lastImportDay = lastRefresh;
    query.directives = fixText;
    JtlImport import(*this, db, store);
    Dbfunc::JtlUnread notRead;
    // What could not be read is told however the run ends.
    const auto tellUnread = qScopeGuard([&] {
        if (notRead.withoutId > 0)
            store.tell(ShopJson::withoutIdReport(notRead.withoutId));
        store.sendTold();
    });
    QMap<QString, int> cursors;
    QSet<QString> read;
    bool more = true;
    for (int page = 0; more;) {
        // Stopped by the program's end: what was read is kept, and the stamp stays for the rest.
        if (ThreadHelper::isAppDown())
            return import.flush();
        emit getStatus(tr("Aktualisiere JTL (%1/%2)").arg(page).arg(pages), pages, page);
        QList<std::shared_ptr<AdItem>> items;
        for (AdItem *item : db.getJtlArticles(query, categories, cursors, knownStamps, more, stock, &notRead))
            items << std::shared_ptr<AdItem>(item);
        ++page;
        emit getStatus(tr("Aktualisiere JTL (%1/%2)").arg(page).arg(pages), pages, page);
        // The pages read before stay; the stamp does not move, so the next run reads the rest.
        if (readFailed()) {
            import.flush();
            return false;
        }
        for (const std::shared_ptr<AdItem> &item : qAsConst(items)) {
            if (ThreadHelper::isAppDown())
                break;
            if (read.contains(item->id))
                continue;
            read.insert(item->id);
            JtlArticle article;
            article.item = item;
            static const QMap<QString, QString> kFields{{QStringLiteral("title"), ShopJson::titleField()},
                                                        {QStringLiteral("price"), ShopJson::priceField()},
                                                        {QStringLiteral("quantity"), ShopJson::stockField()}};
            for (const QString &field : notRead.fields.value(item->id))
                article.unread.note(kFields.value(field, field));
            if (!import.add(article) && readFailed()) {
                import.flush();
                return false;
            }
        }
        if (!import.flushWhenFull())
            return false;
        qInfo() << "read" << 0 << "has total" << pages * kPageSize;
    }
    if (!import.flush())
        return false;

    // The stock pass: the quantities in one unit, then the marketplace actions.
    const DbRead<DbRows> adsRead = db.select(QStringLiteral("SELECT id, quantity, externalid, folder FROM items WHERE "
                                                            "externalid LIKE ? ESCAPE '!' ORDER BY id"),
                                             uidPattern);
    if (!adsRead.ok())
        return unread(adsRead);
    const DbRows &ads = *adsRead;
    QList<QPair<int, QString>> actions;
    const bool started = db.beginWork();
    bool ok = true;
    for (int i = 0; i < ads.size() && ok; ++i) {
        const DbRow &ad = ads.at(i);
        if (i % 100 == 0 || i == ads.size() - 1)
            emit getStatus(tr("Bestände JTL (%1/%2)").arg(i).arg(ads.size()), ads.size(), i);
        const QStringList parts = value(ad, "externalid").split(QLatin1Char('_'));
        if (parts.size() < 2 || !stock.contains(parts.at(1).toInt()))
            continue;
        const int quantity = stock.value(parts.at(1).toInt());
        if (number(ad, "quantity") != quantity)
            ok = db.executeSQL(QStringLiteral("UPDATE items SET quantity = ? WHERE id=?"),
                               {quantity, ad.value(QStringLiteral("id"))});
        const int folder = number(ad, "folder");
        if (noStockAction == -9 && quantity <= 0 && folder == -9)
            actions << qMakePair(1, value(ad, "id"));
        else if (noStockAction == -9 && quantity >= 1 && folder == -7)
            actions << qMakePair(2, value(ad, "id"));
        else if (noStockAction == -8 && quantity <= 0 && (folder == -9 || folder == -7))
            actions << qMakePair(3, value(ad, "id"));
    }
    if (!db.endWork(started, ok)) {
        lastError = tr("Die Bestände konnten nicht gespeichert werden: %1").arg(db.lastError);
        return false;
    }
    for (const auto &action : qAsConst(actions))
        doAction(db, action.first, action.second);

    // An article that did not go in, or was not read whole, is read again by the next run.
    if (import.failedArticles == 0 && !import.incomplete && notRead.withoutId == 0)
        store.writeRefreshStamp(today);
    if (!fixText.contains(QLatin1String("SKIPSTOCK"))) {
        emit getStatus(tr("Fertig"), 100, 100);
        return true;
    }
    return repairJtlFolders(db);
}
