#include "shopimport/articlestore.h"

#include "adactions/outboxqueue.h"
#include "common/statics.h"
#include "shopimport/shopware.h"
#include "storage/platformid.h"

#include <QDebug>
#include <QFile>

#include <algorithm>
#include <utility>

namespace {

// The preset columns of folders with their attribute columns, in the order they are applied.
const QPair<const char *, const char *> kPresets[] = {
    {"cat_ebay", "attr_ebay"},   {"cat_markt", "attr_markt"},     {"cat_quoka", "attr_quoka"},
    {"cat_kalaydo", "attr_kalaydo"}, {"cat_shpock", "attr_shpock"}, {"cat_willhaben", "attr_willhaben"},
};

// The shop texts among an ad's columns.
void cleanTexts(QMap<QString, QVariant> &columns)
{
    for (const char *column : {"title", "desc"}) {
        const auto it = columns.find(QLatin1String(column));
        if (it != columns.end() && it->type() == QVariant::String)
            *it = ArticleStore::shopText(it->toString());
    }
}

} // namespace

ArticleStore::ArticleStore(Shopware &worker, Dbfunc &db, const QString &uid)
    : m_worker(worker)
    , m_db(db)
    , m_uid(uid)
    , m_folders(db, uid, InterfaceFolders::wooCommerce())
{
}

void ArticleStore::prepare()
{
    // The savepoint of every article keeps its page copies in memory, not in a file of its own.
    if (!m_db.isMysql && !m_db.executeSQL(QStringLiteral("PRAGMA temp_store=MEMORY")))
        qWarning().noquote() << "Article savepoints keep their copies in a file:" << m_db.lastError;
}

bool ArticleStore::folderState()
{
    if (m_folderState == FolderState::Read)
        return true;
    // Failed once, failed for the pass: no article is filed, or its pictures skipped, on what
    // another moment's read would say.
    if (m_folderState == FolderState::Failed) {
        m_db.lastError = m_folderError;
        return false;
    }
    m_folderState = FolderState::Failed;
    if (!m_folders.load()) {
        m_folderError = m_db.lastError;
        qWarning().noquote() << "Interface folders not read:" << m_folderError;
        return false;
    }
    QStringList columns;
    for (const auto &preset : kPresets)
        columns << QLatin1String(preset.first);
    DbRead<QSet<QString>> presets = presetColumnsInUse(m_db, columns);
    // The articles that have folder links: the others need no delete of their links.
    m_linked.clear();
    const DbRead<DbRows> links =
        m_db.select(QStringLiteral("SELECT item_id FROM itemstofolders WHERE item_id LIKE ? ESCAPE '!'"),
                    {Dbfunc::likeLiteral(m_uid + QLatin1Char('_')) + QLatin1Char('%')});
    if (!presets.ok() || !links.ok()) {
        m_folderError = presets.ok() ? links.error() : presets.error();
        m_db.lastError = m_folderError;
        qWarning().noquote() << "Interface folders not read:" << m_folderError;
        return false;
    }
    m_presetColumns = presets.take();
    for (const DbRow &link : *links)
        m_linked.insert(link.value(QStringLiteral("item_id")).toString());
    m_folderState = FolderState::Read;
    return true;
}

int ArticleStore::folderOf(const QString &categoryId)
{
    return folderState() ? m_folders.folderId(categoryId) : 0;
}

DbRead<QSet<QString>> ArticleStore::presetColumnsInUse(Dbfunc &db, const QStringList &columns)
{
    // One pass over the folders for all columns; the names come from our own list.
    QSet<QString> inUse;
    if (columns.isEmpty())
        return DbRead<QSet<QString>>::read(inUse);
    QStringList tests;
    for (const QString &column : columns)
        tests << QStringLiteral("MAX(CASE WHEN %1 IS NOT NULL AND %1 <> '' THEN 1 ELSE 0 END) AS used_%1").arg(column);
    const DbRead<DbRows> rows =
        db.select(QStringLiteral("SELECT ") + tests.join(QLatin1Char(',')) + QStringLiteral(" FROM folders"));
    if (!rows.ok())
        return rows.failedAs<QSet<QString>>();
    for (const QString &column : columns) {
        if (!rows->isEmpty() && rows->first().value(QStringLiteral("used_") + column).toInt() == 1)
            inUse.insert(column);
    }
    return DbRead<QSet<QString>>::read(inUse);
}

DbRead<DbRows> ArticleStore::accountRows(Dbfunc &db, const QString &uid)
{
    // A pass needs no more of the row, which is wide.
    return db.select(QStringLiteral("SELECT extapis_account_ebay, extapis_account_marktde, extapis_account_quoka, "
                                    "extapis_account_kalaydo, extapis_account_shpock, extapis_account_willhabenat "
                                    "FROM extapis WHERE extapis_uid=?"),
                     {uid});
}

void ArticleStore::setAccounts(int ebay, int marktde, int quoka, int kalaydo, int shpock, int willhaben)
{
    m_ebay = ebay;
    m_marktde = marktde;
    m_quoka = quoka;
    m_kalaydo = kalaydo;
    m_shpock = shpock;
    m_willhaben = willhaben;
}

void ArticleStore::beginPage()
{
    m_news.clear();
    m_counts.clear();
    m_failures.clear();
    // The pictures the rows will name go to the disk while the rows are written.
    if (m_downloads)
        m_downloads->startSync();
    m_started = m_db.beginWork();
    m_pageBroken.clear();
}

bool ArticleStore::endPage()
{
    // The rows name the page's picture files: those reach the disk first.
    if (m_downloads)
        m_downloads->syncWritten();
    // An article whose savepoint failed could not be undone alone: the page goes whole.
    if (!m_pageBroken.isEmpty()) {
        const QString cause = m_pageBroken;
        if (!m_db.endWork(m_started, false))
            qWarning().noquote() << "The broken page could not be rolled back:" << m_db.lastError;
        m_worker.lastError = Shopware::tr("Die Artikel konnten nicht gespeichert werden: %1").arg(cause);
        return false;
    }
    if (!m_db.endWork(m_started, true)) {
        m_worker.lastError = Shopware::tr("Die Artikel konnten nicht gespeichert werden: %1").arg(m_db.lastError);
        return false;
    }
    if (!m_news.isEmpty()) {
        QStringList ids;
        for (const int id : qAsConst(m_news))
            ids << QString::number(id);
        // Unread, the entries show when the activity list is next read.
        const DbRead<QList<NewsItem>> news =
            m_db.selectNews(QStringLiteral("id IN (") + ids.join(QLatin1Char(',')) + QStringLiteral(") ORDER BY id"));
        if (news.ok())
            for (const NewsItem &item : *news)
                emit m_worker.sendaddNewsItem(item);
    }
    // One change per folder and page: the tree repaints once for it.
    QList<int> order;
    QMap<int, int> sums;
    for (const auto &change : qAsConst(m_counts)) {
        if (!sums.contains(change.first))
            order << change.first;
        sums[change.first] += change.second;
    }
    for (const int folder : qAsConst(order)) {
        if (sums.value(folder) != 0)
            emit m_worker.ChangeFolderCount(folder, sums.value(folder), false);
    }
    for (const QString &failure : qAsConst(m_failures))
        m_worker.sendErrorAsEmit(failure, &m_db);
    sendTold();
    m_news.clear();
    m_counts.clear();
    m_failures.clear();
    // The page's pictures are in its rows now.
    if (m_downloads)
        m_downloads->clear();
    // Without its folders no new or changed article can be filed: the pass ends here.
    if (m_folderState == FolderState::Failed) {
        m_worker.lastError = Shopware::tr("Die Artikel konnten nicht gespeichert werden: %1").arg(m_folderError);
        return false;
    }
    return true;
}

void ArticleStore::tell(const QString &report)
{
    qWarning().noquote() << report;
    m_told << report;
}

void ArticleStore::sendTold()
{
    for (const QString &report : std::exchange(m_told, {}))
        m_worker.sendErrorAsEmit(report, &m_db);
}

void ArticleStore::beginArticle()
{
    m_articleStart = Pending{int(m_news.size()), int(m_counts.size()), int(m_failures.size())};
    m_linkChanges.clear();
    if (!m_db.executeSQL(QStringLiteral("SAVEPOINT article")))
        pageBroken();
}

void ArticleStore::pageBroken()
{
    if (m_pageBroken.isEmpty())
        m_pageBroken = m_db.lastError.isEmpty() ? QStringLiteral("savepoint failed") : m_db.lastError;
    qWarning().noquote() << "Article savepoint failed, the page is not stored:" << m_pageBroken;
}

void ArticleStore::endArticle(bool ok, const QString &failure)
{
    if (ok) {
        if (!m_db.executeSQL(QStringLiteral("RELEASE SAVEPOINT article")))
            pageBroken();
        return;
    }
    if (!m_db.executeSQL(QStringLiteral("ROLLBACK TO SAVEPOINT article"))
        || !m_db.executeSQL(QStringLiteral("RELEASE SAVEPOINT article")))
        pageBroken();
    m_news = m_news.mid(0, m_articleStart.news);
    m_counts = m_counts.mid(0, m_articleStart.counts);
    for (auto it = m_linkChanges.crbegin(); it != m_linkChanges.crend(); ++it) {
        if (it->second)
            m_linked.remove(it->first);
        else
            m_linked.insert(it->first);
    }
    qWarning().noquote() << failure;
    m_failures << failure;
}

bool ArticleStore::placeFolders(const QString &externalId, const QString &mainCategory,
                                const QStringList &furtherCategories, Placement &placement, bool countFurther)
{
    if (!folderState())
        return false;
    if (m_linked.contains(externalId)) {
        if (!m_db.executeSQL(QStringLiteral("DELETE FROM itemstofolders WHERE item_id=?"), {externalId}))
            return false;
        m_linked.remove(externalId);
        m_linkChanges << qMakePair(externalId, false);
    }
    placement = Placement();
    for (const QString &category : furtherCategories) {
        if (!m_db.executeSQL(QStringLiteral("INSERT INTO itemstofolders (folder_id,item_id) VALUES (?,?)"),
                             {this->externalId(category), externalId}))
            return false;
        if (!m_linked.contains(externalId)) {
            m_linked.insert(externalId);
            m_linkChanges << qMakePair(externalId, true);
        }
        const int folder = folderOf(category);
        if (folder > 0) {
            placement.furtherFolders << folder;
            if (countFurther)
                count(folder, 1);
        }
    }
    placement.mainFolder = mainCategory.isEmpty() ? 0 : folderOf(mainCategory);
    return true;
}

bool ArticleStore::uncountLinks(const QString &externalId)
{
    if (!folderState())
        return false;
    if (!m_linked.contains(externalId))
        return true;
    const DbRead<DbRows> links =
        m_db.select(QStringLiteral("SELECT folder_id FROM itemstofolders WHERE item_id = ?"), {externalId});
    if (!links.ok())
        return false;
    for (const DbRow &link : *links) {
        const int folder = m_folders.folderIdOf(link.value(QStringLiteral("folder_id")).toString());
        if (folder > 0)
            count(folder, -1);
    }
    return true;
}

QMap<QString, QVariant> ArticleStore::targetAccountColumns() const
{
    QMap<QString, QVariant> columns;
    const auto target = [&columns](int account, const char *accountColumn, const char *activeColumn) {
        if (account >= 1)
            columns.insert(QLatin1String(accountColumn), account);
        columns.insert(QLatin1String(activeColumn), account >= 1 ? 1 : 0);
    };
    target(m_ebay, "account", "ebay_active");
    target(m_marktde, "account_marktde", "marktde_active");
    target(m_quoka, "account_quoka", "quoka_active");
    target(m_kalaydo, "account_kalaydo", "kalaydo_active");
    return columns;
}

bool ArticleStore::addPlatformRows(int adId)
{
    for (const auto &platform : {qMakePair(PlatformId::shpock(), m_shpock), qMakePair(PlatformId::willhaben(), m_willhaben)}) {
        if (platform.second > 0
            && !m_db.executeSQL(QStringLiteral("INSERT INTO ip_items_platforms (ip_platformtype,ip_parentid, "
                                               "ip_account, ip_active) VALUES (?,?,?,1)"),
                                {platform.first, adId, platform.second}))
            return false;
    }
    return true;
}

bool ArticleStore::applyCategoryDefaults(int mainFolder, int adId)
{
    if (!folderState())
        return false;
    for (const auto &preset : kPresets) {
        if (m_presetColumns.contains(QLatin1String(preset.first))
            && !Statics::getFixedCategory(QLatin1String(preset.first), QLatin1String(preset.second),
                                          QString::number(mainFolder), &m_db, QString::number(adId)))
            return false;
    }
    return true;
}

void ArticleStore::count(int folder, int change)
{
    // Folder 0 is no folder: an ad there is counted nowhere.
    if (folder != 0)
        m_counts << qMakePair(folder, change);
}

bool ArticleStore::addNewAdEntry(int price, const QString &title, const QString &infotype, int adId)
{
    const int id = m_db.insertSqlClean({{QStringLiteral("price"), price},
                                        {QStringLiteral("pricetype"), 0},
                                        {QStringLiteral("indate"), m_stamp.now()},
                                        {QStringLiteral("textinfo"), Shopware::tr("Der Artikel wurde neu eingelesen")},
                                        {QStringLiteral("title"), shopText(title)},
                                        {QStringLiteral("platform"), QStringLiteral("")},
                                        {QStringLiteral("infotype"), infotype},
                                        {QStringLiteral("itemid"), QString::number(adId)}},
                                       QStringLiteral("itemshistory"));
    if (id <= 0)
        return false;
    m_news << id;
    return true;
}

bool ArticleStore::queueNewAd(int adId, int mainFolder, bool otherCategory)
{
    // Without a category the ad waits in its folder.
    if (!otherCategory) {
        const DbRead<QString> category = m_db.selectOne(QStringLiteral("SELECT categoryid FROM items WHERE id=?"), {adId});
        if (!category.ok())
            return false;
        if (category->isEmpty())
            return true;
    }
    if (!m_db.executeSQL(QStringLiteral("UPDATE items SET lasterror=?, is_edit=0, folder=-2, pcname=?, folderold=? "
                                        "WHERE id=?"),
                         {OutboxQueue::updateStatus(), Statics::GetComputerNameFromPC(), mainFolder, adId}))
        return false;
    count(-2, 1);
    count(mainFolder, -1);
    return true;
}

QMap<QString, QVariant> ArticleStore::updateFlagColumns(const DbRow &ad)
{
    QMap<QString, QVariant> columns;
    static const QPair<const char *, const char *> kFlags[] = {{"ebay_active", "do_update_ebay"},
                                                               {"marktde_active", "do_update_marktde"},
                                                               {"kalaydo_active", "do_update_kalaydo"},
                                                               {"quoka_active", "do_update_quoka"}};
    for (const auto &flag : kFlags) {
        if (ad.value(QLatin1String(flag.first)).toInt() == 1)
            columns.insert(QLatin1String(flag.second), 1);
    }
    return columns;
}

bool ArticleStore::queueOnlineCopy(const DbRow &copy, const QMap<QString, QVariant> &extra)
{
    const auto value = [&copy](const char *column) { return copy.value(QLatin1String(column)).toInt(); };
    QMap<QString, QVariant> columns = updateFlagColumns(copy);
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        columns.insert(it.key(), it.value());
    columns.insert(QStringLiteral("do_update"), 0);
    columns.insert(QStringLiteral("lasterror"), OutboxQueue::newListingStatus());
    columns.insert(QStringLiteral("is_edit"), 0);
    columns.insert(QStringLiteral("folder"), -2);
    columns.insert(QStringLiteral("pcname"), Statics::GetComputerNameFromPC());
    columns.insert(QStringLiteral("folderold"), value("folder"));
    if (!update(columns, QStringLiteral("id=?"), {value("id")})
        || !m_db.executeSQL(QStringLiteral("UPDATE ip_items_platforms SET ip_do_update=1 WHERE ip_active=1 AND "
                                           "ip_parentid=?"),
                            {value("id")}))
        return false;
    count(-2, 1);
    const int active = value("folderactive");
    count(active != 0 && active != -9 ? active : value("folder"), -1);
    return true;
}

bool ArticleStore::writeRefreshStamp(const QString &day)
{
    return m_db.executeSQL(QStringLiteral("UPDATE extapis SET extapis_lastrefresh = ? WHERE extapis_uid=?"),
                           {day, m_uid});
}

PictureDownloads &ArticleStore::downloads()
{
    if (!m_downloads)
        m_downloads = std::make_unique<PictureDownloads>(m_db.getCurrentAdImageDir(), m_db.getCurrentAdImageDirThumbs(),
                                                         kMaxPictures, &m_worker.refusedPictures());
    return *m_downloads;
}

QStringList ArticleStore::downloadPictures(const QList<Picture> &pictures, bool overwrite,
                                           const std::function<bool()> &stop)
{
    // Its caller decides which picture the thumbnail shows.
    const int asked = downloads().add(pictures, overwrite, false);
    fetchPictures(stop);
    return picturesOf(asked);
}

int ArticleStore::askPictures(const QList<Picture> &pictures, bool overwrite, bool emptyTakesPlace)
{
    return downloads().add(pictures, overwrite, true, emptyTakesPlace);
}

void ArticleStore::startPictures()
{
    downloads().start(Shopware::replyTimeout(120));
}

bool ArticleStore::fetchPictures(const std::function<bool()> &stop, int upTo)
{
    return downloads().run(stop, Shopware::replyTimeout(120), upTo);
}

QStringList ArticleStore::picturesOf(int asked) const
{
    return m_downloads ? m_downloads->stored(asked) : QStringList();
}

QStringList ArticleStore::pictureSlots(int asked) const
{
    return m_downloads ? m_downloads->files(asked) : QStringList();
}

bool ArticleStore::picturesComplete(int asked) const
{
    return m_downloads && m_downloads->finished(asked);
}

QString ArticleStore::thumbnailOf(const QString &file)
{
    const QString made = m_downloads ? m_downloads->thumbnailOf(file) : QString();
    return made.isEmpty() ? Statics::CreateThumb(m_db.getCurrentAdImageDir() + file, m_db.getCurrentAdImageDirThumbs())
                          : made;
}

QString ArticleStore::pictureColumn(int number)
{
    return number == 1 ? QStringLiteral("image") : QStringLiteral("image") + QString::number(number);
}

QMap<QString, QVariant> ArticleStore::pictureColumns(const QStringList &files, bool emptyRest)
{
    QMap<QString, QVariant> columns;
    for (int i = 0; i < files.size() && i < kMaxPictures; ++i)
        columns.insert(pictureColumn(i + 1), files.at(i));
    if (!files.isEmpty())
        columns.insert(QStringLiteral("image_thumb"), thumbnailOf(files.first()));
    if (emptyRest) {
        for (int i = files.size(); i < kMaxPictures; ++i)
            columns.insert(pictureColumn(i + 1), QStringLiteral(""));
        if (files.isEmpty())
            columns.insert(QStringLiteral("image_thumb"), QStringLiteral(""));
    }
    return columns;
}

QString ArticleStore::shopText(const QString &text)
{
    const auto dropped = [](QChar c) {
        return c.category() == QChar::Other_Control && c != QLatin1Char('\n') && c != QLatin1Char('\r')
            && c != QLatin1Char('\t');
    };
    if (std::none_of(text.cbegin(), text.cend(), dropped))
        return text;
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (!dropped(c))
            result += c;
    }
    return result;
}

int ArticleStore::insertAd(QMap<QString, QVariant> columns)
{
    cleanTexts(columns);
    return m_db.insertSqlClean(columns, QStringLiteral("items"));
}

bool ArticleStore::update(const QMap<QString, QVariant> &changes, const QString &where, const QVariantList &whereValues)
{
    if (changes.isEmpty())
        return true;
    QMap<QString, QVariant> columns = changes;
    cleanTexts(columns);
    QStringList assignments;
    QVariantList values;
    for (auto it = columns.cbegin(); it != columns.cend(); ++it) {
        assignments << QLatin1Char('`') + it.key() + QStringLiteral("`=?");
        values << (it.value().type() == QVariant::String && it.value().toString().isNull() ? QVariant(QStringLiteral(""))
                                                                                           : it.value());
    }
    return m_db.executeSQL(QStringLiteral("UPDATE items SET ") + assignments.join(QLatin1Char(',')) +
                               QStringLiteral(" WHERE ") + where,
                           values + whereValues);
}
