#include "adlist/folderremoval.h"

#include "adlist/agentfolder.h"
#include "storage/dbfunc.h"
#include "storage/idchunks.h"

#include <QSet>

namespace FolderRemoval {

namespace {

QVariantList foldersBelow(Dbfunc &db, int id, int kind, bool *ok)
{
    QVariantList ids;
    for (int folder : db.folderWithChilds(id, kind, ok))
        ids << folder;
    return ids;
}

// Steps from one (folder, folderactive) pair of the counters' index to the next by index look-ups
// alone: a handful per pair in use, however many ads share it.
const char kUsedPairsWalk[] =
    "WITH RECURSIVE used(folder, folderactive) AS ("
    " SELECT folder, folderactive FROM (SELECT folder, folderactive FROM items ORDER BY folder, folderactive LIMIT 1)"
    " UNION ALL"
    " SELECT CASE WHEN EXISTS (SELECT 1 FROM items AS i WHERE i.folder = u.folder AND i.folderactive > u.folderactive)"
    "  THEN u.folder ELSE (SELECT min(i.folder) FROM items AS i WHERE i.folder > u.folder) END,"
    "  coalesce((SELECT min(i.folderactive) FROM items AS i WHERE i.folder = u.folder AND i.folderactive > u.folderactive),"
    "   (SELECT min(i.folderactive) FROM items AS i"
    "    WHERE i.folder = (SELECT min(j.folder) FROM items AS j WHERE j.folder > u.folder)))"
    " FROM used AS u WHERE u.folder IS NOT NULL)"
    " SELECT folder, folderactive FROM used WHERE folderactive <> 0";

} // namespace

DbRead<DbRows> usedUserFolders(Dbfunc &db)
{
    // A scan of the whole index took a tenth of a second at a million ads, on the window's thread;
    // the walk costs by the pairs in use. The server keeps its own plan.
    if (db.isMysql)
        return db.select(QStringLiteral("SELECT DISTINCT folder, folderactive FROM items WHERE folderactive<>0"));
    return db.select(QString::fromLatin1(kUsedPairsWalk));
}

// Read from the counters' index alone.
int activeCount(Dbfunc &db, bool *ok)
{
    const DbRead<QString> count = db.selectOne(QStringLiteral("SELECT count(*) FROM items WHERE folder=-9 AND folderactive=0"));
    *ok = count.ok() && !count->isEmpty();
    return *ok ? count->toInt() : 0;
}

Result remove(Dbfunc &db, int id, int group)
{
    Result result;
    bool ok = true;
    const auto run = [&db, &ok](const QString &sql, const QVariantList &values) {
        ok = ok && db.executeSQL(sql, values);
    };
    switch (group) {
    case -5:
        run(QStringLiteral("DELETE FROM searchquery WHERE id=?"), {AgentFolder::agentIdOf(id)});
        run(QStringLiteral("DELETE FROM items WHERE folder=?"), {id});
        break;
    case -1: {
        const QVariantList folders = foldersBelow(db, id, group, &ok);
        QVariantList agents;
        QVariantList hits;
        if (ok) {
            const DbRows rows =
                IdChunks::select(db, QStringLiteral("SELECT id FROM searchquery WHERE folder IN (%1)"), folders, &ok);
            for (const DbRow &row : rows) {
                const int agent = row.value(QStringLiteral("id")).toInt();
                agents << agent;
                hits << AgentFolder::folderIdOf(agent);
            }
        }
        ok = ok && IdChunks::execute(db, QStringLiteral("DELETE FROM items WHERE folder IN (%1)"), {}, hits)
            && IdChunks::execute(db, QStringLiteral("DELETE FROM searchquery WHERE id IN (%1)"), {}, agents)
            && IdChunks::execute(db, QStringLiteral("DELETE FROM folders WHERE id IN (%1)"), {}, folders);
        break;
    }
    case -9: {
        // Ads of every state keep the user folder they return to; none may keep one that is gone.
        const QVariantList folders = foldersBelow(db, id, group, &ok);
        ok = ok && IdChunks::execute(db, QStringLiteral("DELETE FROM folders WHERE id IN (%1)"), {}, folders)
            && IdChunks::execute(db, QStringLiteral("UPDATE items SET folderactive=0 WHERE folderactive IN (%1)"), {},
                                 folders);
        if (ok)
            result.activeCount = activeCount(db, &ok);
        break;
    }
    case -33:
        ok = db.deleteFolderWithChilds(QString::number(id));
        // The interfaces read their folders again in the next shop round.
        run(QStringLiteral("UPDATE extapis SET extapis_lastrefresh = '1999-01-01'"), {});
        break;
    default:
        run(QStringLiteral("DELETE FROM folders WHERE id=?"), {id});
    }
    result.ok = ok;
    return result;
}

bool returnLostActiveAds(Dbfunc &db, bool *changed)
{
    *changed = false;
    bool ok = false;
    const QList<int> tree = db.folderWithChilds(-9, -9, &ok);
    if (!ok)
        return false;
    QSet<int> shown(tree.cbegin(), tree.cend());
    shown.remove(-9); // "Aktiv" itself is folderactive 0
    // Each folder's user folders in use, from the counters' index alone: at a hundred thousand
    // ads a read of the rows themselves would hold the start up.
    const DbRead<DbRows> used = usedUserFolders(db);
    if (!used.ok())
        return false;
    QSet<int> folders;
    QSet<int> lost;
    for (const DbRow &row : used.value()) {
        const int userFolder = row.value(QStringLiteral("folderactive")).toInt();
        if (shown.contains(userFolder))
            continue;
        folders.insert(row.value(QStringLiteral("folder")).toInt());
        lost.insert(userFolder);
    }
    if (lost.isEmpty())
        return true;
    QVariantList inFolders;
    for (int folder : qAsConst(folders))
        inFolders << folder;
    QVariantList lostIds;
    for (int folder : qAsConst(lost))
        lostIds << folder;
    // Both lists name the index's columns, so only the lost ads are looked up.
    const QString sql = QStringLiteral("UPDATE items SET folderactive=0 WHERE folder IN (")
        + IdChunks::placeholders(inFolders.size()) + QStringLiteral(") AND folderactive IN (%1)");
    const bool started = db.beginWork();
    *changed = db.endWork(started, IdChunks::execute(db, sql, inFolders, lostIds));
    return *changed;
}

int adsInFolderTree(Dbfunc &db, int id)
{
    bool ok = false;
    const QVariantList folders = foldersBelow(db, id, Dbfunc::kAnyKind, &ok);
    int ads = 0;
    const DbRows counts =
        IdChunks::select(db, QStringLiteral("SELECT count(*) AS n FROM items WHERE folder IN (%1)"), folders, &ok);
    for (const DbRow &row : counts)
        ads += row.value(QStringLiteral("n")).toInt();
    return ads;
}

} // namespace FolderRemoval
