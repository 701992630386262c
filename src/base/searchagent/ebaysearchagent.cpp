#include "searchagent/ebaysearchagent.h"

#include "adlist/agentfolder.h"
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
    const DbRows agents = db->selectLossy(QStringLiteral("SELECT * FROM searchquery WHERE active = 1 ORDER BY id"));
    bool ignoreRead = false;
    bool duplicatesRead = false;
    const QStringList globalIgnore = wordList(db->getOptionLossy(QStringLiteral("globalignore"), QString(), &ignoreRead));
    const bool noDuplicates =
        db->getOptionLossy(QStringLiteral("a_noduplicate"), QStringLiteral("0"), &duplicatesRead) == QLatin1String("1");
    // Unfiltered, hits the seller excluded would be stored and announced.
    if (!ignoreRead || !duplicatesRead) {
        qWarning() << "No search agent runs this round: its options could not be read";
        return 0;
    }

    QList<NewHit> found;
    QStringList notices;
    for (const DbRow &agent : agents) {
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
        QString notice = tr("Suchagent %1").arg(name) + QStringLiteral("§§§")
                         + (hits.size() == 1 ? db->selectOneLossy(QStringLiteral("SELECT title FROM items WHERE id = ?"),
                                                             {hits.first().id})
                                             : tr("%1 neue Treffer").arg(hits.size()));
        const QString sound = agent.value(QStringLiteral("soundfile")).toString().trimmed();
        if (!sound.isEmpty())
            notice += QStringLiteral("§§§") + sound;
        notices << notice;
    }
    if (found.isEmpty())
        return 0;
    // A click on the notice opens this address.
    db->setOption(QStringLiteral("lastsearchagenturl"), found.size() == 1 ? found.first().url : QString());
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
    if (db->selectCountLossy(QStringLiteral("SELECT id FROM items_trash WHERE itemid = ? AND folder = ?"),
                        {hit.itemid, folder})
        > 0)
        return 0;
    const QString stored = noDuplicates
                               ? QStringLiteral("SELECT id FROM items WHERE itemid = ? AND folderold = -5")
                               : QStringLiteral("SELECT id FROM items WHERE itemid = ? AND folder = ?");
    const QVariantList storedValues = noDuplicates ? QVariantList{hit.itemid} : QVariantList{hit.itemid, folder};
    if (db->selectCountLossy(stored, storedValues) > 0)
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
    const DbRows rows = db->selectLossy(QStringLiteral("SELECT * FROM items WHERE id = ?"), {hitId});
    if (rows.isEmpty())
        return;
    const DbRow &hit = rows.first();
    const int newsId = db->insertSql(
        QStringLiteral("INSERT INTO itemshistory (price,pricetype,indate,textinfo,title,platform,infotype,itemid) "
                       "VALUES (?,?,?,?,?,?,'newsearch',?)"),
        {hit.value(QStringLiteral("price")).toInt(), hit.value(QStringLiteral("pricetype")).toInt(),
         m_clock().toString(QLatin1String(kDateFormat)), tr("Neuer Treffer im Suchagenten %1").arg(agentName),
         hit.value(QStringLiteral("title")).toString(), QStringLiteral(""),
         QString::number(hitId)});
    if (newsId <= 0)
        return;
    const QList<NewsItem> news = db->selectNewsLossy(QStringLiteral("id=") + QString::number(newsId));
    if (news.isEmpty())
        return;
    NewsItem item = news.first();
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
    if (db->selectCountLossy(QStringLiteral("SELECT id FROM items WHERE id = ? AND messageunread <> 0"), {rowId}) == 0)
        return;
    if (db->executeSQL(QStringLiteral("UPDATE items SET messageunread = 0 WHERE id = ?"), {rowId}))
        emit ChangeFolderCount(fromFolder, -1, false);
}
