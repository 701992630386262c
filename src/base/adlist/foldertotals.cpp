#include "adlist/foldertotals.h"

#include "storage/dbfunc.h"

namespace FolderTotals {

namespace {

// Adds the counted rows to `counts`; false when the read failed.
bool addCounted(Dbfunc &db, const QString &sql, const char *key, QMap<int, int> &counts)
{
    const DbRead<DbRows> rows = db.select(sql);
    if (!rows.ok())
        return false;
    for (const DbRow &row : rows.value())
        counts.insert(row.value(QLatin1String(key)).toInt(), row.value(QStringLiteral("M")).toInt());
    return true;
}

} // namespace

QMap<int, int> systemFolders(Dbfunc &db)
{
    QMap<int, int> counts{{-9, 0}, {-8, 0}, {-7, 0}, {-2, 0}};
    if (!addCounted(db,
                    QStringLiteral("SELECT folder,count(id) AS M FROM items WHERE (folder=-9 AND folderactive=0) OR "
                                   "folder=-8 OR folder=-7 OR folder=-2 GROUP BY folder"),
                    "folder", counts))
        return {};
    return counts;
}

QMap<int, int> activeUserFolders(Dbfunc &db)
{
    QMap<int, int> counts;
    const DbRead<DbRows> folders = db.select(QStringLiteral("SELECT id FROM folders WHERE modul=-9"));
    if (!folders.ok())
        return {};
    for (const DbRow &folder : folders.value())
        counts.insert(folder.value(QStringLiteral("id")).toInt(), 0);
    if (!addCounted(db,
                    QStringLiteral("SELECT folderactive,count(id) AS M FROM items WHERE (folder=-9 AND folderactive>0) "
                                   "GROUP BY folderactive"),
                    "folderactive", counts))
        return {};
    return counts;
}

} // namespace FolderTotals
