#include "searchagent/ebaysearchagent.h"

#include "adlist/agentfolder.h"
#include "common/counttext.h"
#include "conversations/marktde_conversations.h"
#include "searchagent/searchhitsource.h"
#include "storage/dbfunc.h"

#include <QDebug>

namespace {
const char kDateFormat[] = "yyyy-MM-dd HH:mm:ss";

// A stored word list: "," between the words, spaces around them ignored.
QStringList wordList(const QString &stored)
{
    QStringList words;
    for (const QString &word : stored.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!word.trimmed().isEmpty())
            words << word.trimmed();
    return words;
}

QStringList addressesOf(QString stored)
{
    stored.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList addresses;
    for (const QString &line : stored.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.trimmed().isEmpty())
            addresses << line.trimmed();
    return addresses;
}
} // namespace

EbaySearchAgent::EbaySearchAgent(QObject *mainWindow)
    : WorkerLoop(QStringLiteral("EbaySearchAgent"), kWaitSeconds)
    , m_clock([] { return QDateTime::currentDateTime(); })
{
    Q_UNUSED(mainWindow)
}

EbaySearchAgent::~EbaySearchAgent() = default;

void EbaySearchAgent::doWork()
{
    runPasses();
    emit finished();
}

void EbaySearchAgent::DoSearchNow(bool)
{
    wakeUp();
}

void EbaySearchAgent::runPass()
{
    // Viewer workstations leave the searches to the syncing one.
    if (db() && MarktDe_Conversations::maySync())
        runRound(db());
}

bool EbaySearchAgent::isDue(const QString &lastExecute, int syncSteps, const QDateTime &now)
{
    const QDateTime last = QDateTime::fromString(lastExecute.trimmed(), QLatin1String(kDateFormat));
    if (!last.isValid())
        return true;
    return last.secsTo(now) / 60 >= syncSteps;
}

int EbaySearchAgent::runRound(Dbfunc *db)
{
    const QDateTime now = m_clock();
    const DbRead<DbRows> agents = db->select(QStringLiteral("SELECT * FROM searchquery WHERE active = 1 ORDER BY id"));
    const OptionRead ignoreRead = db->getOption(QStringLiteral("globalignore"));
    const OptionRead duplicatesRead = db->getOption(QStringLiteral("a_noduplicate"));
    // Unfiltered, hits the seller excluded would be stored and announced.
    if (!agents.ok() || !ignoreRead.ok() || !duplicatesRead.ok()) {
        qWarning() << "No search agent runs this round: its agents or options could not be read:"
                   << (agents.ok() ? (ignoreRead.ok() ? duplicatesRead.error() : ignoreRead.error()) : agents.error());
        return 0;
    }
    const QStringList globalIgnore = wordList(ignoreRead.valueOr(QString()));
    const bool noDuplicates = duplicatesRead.valueOr(QStringLiteral("0")) == QLatin1String("1");

    QList<NewHit> found;
    QStringList notices;
    for (const DbRow &agent : agents.value()) {
        if (!isDue(agent.value(QStringLiteral("lastexecute")).toString(),
                   agent.value(QStringLiteral("syncsteps")).toInt(), now))
            continue;
        // Stamped before the search, so a search that keeps failing waits its interval too.
        if (!db->executeSQL(QStringLiteral("UPDATE searchquery SET lastexecute = ? WHERE id = ?"),
                            {now.toString(QLatin1String(kDateFormat)), agent.value(QStringLiteral("id")).toInt()}))
            continue;
        const QList<NewHit> hits = runAgent(db, agent, globalIgnore, noDuplicates);
        found << hits;
        if (hits.isEmpty() || agent.value(QStringLiteral("hasread")).toInt() != 1)
            continue;
        const QString name = agent.value(QStringLiteral("title")).toString();
        QString what = countText(hits.size(), tr("%1 neuer Treffer"), tr("%1 neue Treffer"));
        if (hits.size() == 1) {
            // Unread, the notice names the hit by the count alone.
            const DbRead<QString> title =
                db->selectOne(QStringLiteral("SELECT title FROM items WHERE id = ?"), {hits.first().id});
            if (title.ok())
                what = title.value();
            else
                qWarning() << "Search agent: the title of hit" << hits.first().id << "could not be read:" << title.error();
        }
        QString notice = tr("Suchagent %1").arg(name) + QStringLiteral("§§§") + what;
        const QString sound = agent.value(QStringLiteral("soundfile")).toString().trimmed();
        if (!sound.isEmpty())
            notice += QStringLiteral("§§§") + sound;
        notices << notice;
    }
    if (found.isEmpty())
        return 0;
    // A click on the notice opens this address.
    if (!db->setOption(QStringLiteral("lastsearchagenturl"), found.size() == 1 ? found.first().url : QString()))
        // The notice still comes; a click on it opens the list instead of the one hit.
        qWarning() << "Search agent: the address of the new hit could not be stored:" << db->lastError;
    for (const QString &notice : qAsConst(notices))
        emit sendNotification(notice);
    return found.size();
}

QList<EbaySearchAgent::NewHit> EbaySearchAgent::runAgent(Dbfunc *db, const DbRow &agent,
                                                         const QStringList &globalIgnore, bool noDuplicates)
{
    QList<NewHit> hits;
    if (!m_source)
        return hits;
    const int folder = AgentFolder::folderIdOf(agent.value(QStringLiteral("id")).toInt());
    const QStringList ignore = globalIgnore + wordList(agent.value(QStringLiteral("ignorekeywords")).toString());
    const QString name = agent.value(QStringLiteral("title")).toString();
    for (const QString &address : addressesOf(agent.value(QStringLiteral("ownurl")).toString())) {
        for (const SearchResult &hit : m_source->search(address)) {
            const int id = storeHit(db, hit, folder, ignore, noDuplicates);
            if (id <= 0)
                continue;
            hits << NewHit{id, hit.url};
            emit ChangeFolderCount(folder, 1, false);
            announce(db, id, name, folder);
        }
    }
    qDebug().noquote() << "Search agent" << agent.value(QStringLiteral("id")).toInt() << "new hits:" << hits.size();
    return hits;
}

int EbaySearchAgent::storeHit(Dbfunc *db, const SearchResult &hit, int folder, const QStringList &ignore,
                              bool noDuplicates)
{
    if (hit.itemid.trimmed().isEmpty())
        return 0;
    for (const QString &word : ignore)
        if (hit.title.contains(word, Qt::CaseInsensitive))
            return 0;
    // The user removed it from this folder before.
    const DbRead<int> removed =
        db->selectCount(QStringLiteral("SELECT id FROM items_trash WHERE itemid = ? AND folder = ?"), {hit.itemid, folder});
    const QString stored = noDuplicates
                               ? QStringLiteral("SELECT id FROM items WHERE itemid = ? AND folderold = -5")
                               : QStringLiteral("SELECT id FROM items WHERE itemid = ? AND folder = ?");
    const QVariantList storedValues = noDuplicates ? QVariantList{hit.itemid} : QVariantList{hit.itemid, folder};
    const DbRead<int> present = removed.ok() ? db->selectCount(stored, storedValues) : removed;
    // Unread, "not there" would store it twice or bring back one the seller removed: the hit
    // waits for the next search.
    if (!present.ok()) {
        qWarning() << "Search agent: hit" << hit.itemid << "left for the next search, its check could not run:"
                   << present.error();
        return 0;
    }
    if (removed.value() > 0 || present.value() > 0)
        return 0;
    const QMap<QString, QVariant> row{
        {QStringLiteral("itemid"), hit.itemid},
        {QStringLiteral("title"), hit.title},
        {QStringLiteral("seourl"), hit.url},
        {QStringLiteral("desc"), hit.description},
        {QStringLiteral("postalcode"), hit.postalcode},
        {QStringLiteral("image"), hit.picture},
        {QStringLiteral("price"), hit.price},
        {QStringLiteral("pricetype"), hit.pricetype},
        {QStringLiteral("folder"), folder},
        {QStringLiteral("folderold"), -5},
        {QStringLiteral("messageunread"), 1},
        {QStringLiteral("state"), QStringLiteral("ACTIVE")},
        {QStringLiteral("readin"), m_clock().toString(QLatin1String(kDateFormat))},
    };
    const int id = db->insertSqlClean(row, QStringLiteral("items"));
    if (id <= 0)
        qWarning() << "Search agent hit not stored:" << db->lastError;
    return id;
}

void EbaySearchAgent::announce(Dbfunc *db, int hitId, const QString &agentName, int folder)
{
    // The whole row: it holds the counters the ad list shows, too.
    const DbRead<DbRows> rows = db->select(QStringLiteral("SELECT * FROM items WHERE id = ?"), {hitId});
    if (!rows.ok()) {
        // Stored and counted; the entry is left out, the folder shows the hit.
        qWarning() << "Search agent: hit" << hitId << "not announced, it could not be read:" << rows.error();
        return;
    }
    if (rows->isEmpty())
        return;
    const DbRow &hit = rows->first();
    FeedEntry entry;
    entry.type = QStringLiteral("newsearch");
    entry.title = hit.value(QStringLiteral("title")).toString();
    entry.text = tr("Neuer Treffer im Suchagenten %1").arg(agentName);
    entry.itemId = QString::number(hitId);
    entry.indate = m_clock().toString(QLatin1String(kDateFormat));
    entry.price = hit.value(QStringLiteral("price")).toInt();
    entry.priceType = hit.value(QStringLiteral("pricetype")).toInt();
    const int newsId = db->addFeedEntry(entry);
    if (newsId <= 0)
        return;
    const DbRead<QList<NewsItem>> news = db->selectNews(QStringLiteral("id=") + QString::number(newsId));
    if (!news.ok())
        qWarning() << "Search agent: the entry of hit" << hitId << "is shown at the next start:" << news.error();
    if (!news.ok() || news->isEmpty())
        return;
    NewsItem item = news->first();
    item.row = hit;
    emit sendaddNewsItem(item, QString::number(folder));
}

void EbaySearchAgent::doSetReaded(QString id, int fromFolder)
{
    // Arrives while the worker waits, so its connection is open.
    if (db())
        markRead(db(), id, fromFolder);
}

void EbaySearchAgent::markRead(Dbfunc *db, const QString &id, int fromFolder)
{
    // Only a row id: the value reaches the statement bound, never as text of it.
    bool numeric = false;
    const qlonglong rowId = id.trimmed().toLongLong(&numeric);
    if (!numeric) {
        qWarning() << "Search agent hit id is no number";
        return;
    }
    const DbRead<int> unread =
        db->selectCount(QStringLiteral("SELECT id FROM items WHERE id = ? AND messageunread <> 0"), {rowId});
    if (!unread.ok())
        qWarning() << "Search agent: hit" << rowId << "stays unread, it could not be read:" << unread.error();
    // Counted down only for a hit that was unread: the folder's count stays right.
    if (!unread.ok() || unread.value() == 0)
        return;
    if (db->executeSQL(QStringLiteral("UPDATE items SET messageunread = 0 WHERE id = ?"), {rowId}))
        emit ChangeFolderCount(fromFolder, -1, false);
}
